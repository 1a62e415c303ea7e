import { availabilityOf, errorMessage } from "@/agent/errors";
import {
  fetchGatewayKeys,
  fetchIntegrations,
  fetchModelDirectory,
  fetchRuntimes,
} from "@/agent/api/catalog";
import type { CatalogSlice } from "../state/catalog";
import type { AppState, SliceCreator } from "../types";

export type { CatalogSlice } from "../state/catalog";

export const createCatalogSlice: SliceCreator<CatalogSlice> = (set) => {
  async function load<T>(
    fetcher: () => Promise<T>,
    onValue: (value: T) => Partial<AppState>,
    availabilityField: "runtimesAvailability" | "modelsAvailability" | "keysAvailability" | "integrationsAvailability",
  ): Promise<void> {
    try {
      const value = await fetcher();
      set({ ...onValue(value), [availabilityField]: "ready" });
    } catch (error) {
      set({ [availabilityField]: availabilityOf(error), useFailure: errorMessage(error, "the daemon did not answer") });
    }
  }
  return {
    runtimes: [],
    runtimesAvailability: "loading",
    modelDirectory: null,
    modelsAvailability: "loading",
    gatewayKeys: [],
    keysAvailability: "loading",
    integrations: [],
    integrationsAvailability: "loading",
    useFailure: null,
    applyRuntimes(list) {
      set({ runtimes: list, runtimesAvailability: "ready" });
    },
    applyModelDirectory(directory) {
      set({ modelDirectory: directory, modelsAvailability: "ready" });
    },
    applyIntegrations(list) {
      set({ integrations: list, integrationsAvailability: "ready" });
    },
    loadRuntimes: () => load(fetchRuntimes, (runtimes) => ({ runtimes }), "runtimesAvailability"),
    loadModels: () => load(fetchModelDirectory, (modelDirectory) => ({ modelDirectory }), "modelsAvailability"),
    loadGatewayKeys: () => load(fetchGatewayKeys, (gatewayKeys) => ({ gatewayKeys }), "keysAvailability"),
    loadIntegrations: () => load(fetchIntegrations, (integrations) => ({ integrations }), "integrationsAvailability"),
  };
};
