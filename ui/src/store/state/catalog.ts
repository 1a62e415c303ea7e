import type { Availability } from "@/agent/errors";
import type { GatewayKey, Integration, ModelDirectory, Runtime } from "@/agent/api/catalog";

export interface CatalogSlice {
  runtimes: Runtime[];
  runtimesAvailability: Availability;
  modelDirectory: ModelDirectory | null;
  modelsAvailability: Availability;
  gatewayKeys: GatewayKey[];
  keysAvailability: Availability;
  integrations: Integration[];
  integrationsAvailability: Availability;
  useFailure: string | null;
  applyRuntimes(list: Runtime[]): void;
  applyModelDirectory(directory: ModelDirectory): void;
  applyIntegrations(list: Integration[]): void;
  loadRuntimes(): Promise<void>;
  loadModels(): Promise<void>;
  loadGatewayKeys(): Promise<void>;
  loadIntegrations(): Promise<void>;
}
