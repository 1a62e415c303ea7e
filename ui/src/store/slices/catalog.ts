import { availabilityOf, errorMessage } from "@/agent/errors";
import {
  fetchGatewayKeys,
  fetchIntegrations,
  fetchModelDirectory,
  fetchRuntimes,
} from "@/agent/api/catalog";
import type { CatalogSlice } from "../state/catalog";
import { keepSame } from "../shared";
import type { AppState, SliceCreator } from "../types";

export type { CatalogSlice } from "../state/catalog";

type AvailabilityField = "runtimesAvailability" | "modelsAvailability" | "keysAvailability" | "integrationsAvailability";

export const createCatalogSlice: SliceCreator<CatalogSlice> = (set, get) => {
  // Reads and live updates are stamped in the order they begin; a list shows the newest, so the
  // answer of a read that began before what the list shows now (a later read's answer, or a live
  // update) is not used.
  let clock = 0;
  const shownAt: Record<AvailabilityField, number> = {
    runtimesAvailability: 0,
    modelsAvailability: 0,
    keysAvailability: 0,
    integrationsAvailability: 0,
  };
  const take = (field: AvailabilityField, stamp: number, change: Partial<AppState>) => {
    if (stamp < shownAt[field]) return;
    shownAt[field] = stamp;
    set(change);
  };

  function loader<T>(fetcher: () => Promise<T>, onValue: (value: T) => Partial<AppState>, field: AvailabilityField) {
    return async () => {
      const stamp = ++clock;
      try {
        const value = await fetcher();
        const change = onValue(value);
        const now = get();
        for (const key of Object.keys(change) as (keyof AppState)[]) (change as Record<string, unknown>)[key] = keepSame(now[key], change[key]);
        take(field, stamp, { ...change, [field]: "ready" });
      } catch (error) {
        take(field, stamp, { [field]: availabilityOf(error), useFailure: errorMessage(error, "the daemon did not answer") });
      }
    };
  }
  const live = (field: AvailabilityField, change: Partial<AppState>) => take(field, ++clock, { ...change, [field]: "ready" });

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
      live("runtimesAvailability", { runtimes: list });
    },
    applyModelDirectory(directory) {
      live("modelsAvailability", { modelDirectory: directory });
    },
    applyIntegrations(list) {
      live("integrationsAvailability", { integrations: list });
    },
    loadRuntimes: loader(fetchRuntimes, (runtimes) => ({ runtimes }), "runtimesAvailability"),
    loadModels: loader(fetchModelDirectory, (modelDirectory) => ({ modelDirectory }), "modelsAvailability"),
    loadGatewayKeys: loader(fetchGatewayKeys, (gatewayKeys) => ({ gatewayKeys }), "keysAvailability"),
    loadIntegrations: loader(fetchIntegrations, (integrations) => ({ integrations }), "integrationsAvailability"),
  };
};
