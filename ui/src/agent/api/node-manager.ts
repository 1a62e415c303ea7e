import { sleep } from "../client";
import { errorMessage } from "../errors";
import {
  beginSetup,
  cancelModelDownload,
  deleteModelFile,
  deleteModelGroupRequest,
  dismissDownloadsRequest,
  dismissSetupRequest,
  emptyInventory,
  fetchDownloads,
  fetchInventory,
  fetchRunners,
  fetchSetup,
  fetchTelemetry,
  nodePrefix,
  refreshSetupCatalog,
  resetNode,
  selectGpus,
  setupBusy,
  startModelDownload,
  stopRunner,
  type Downloads,
  type Inventory,
  type Runner,
  type Setup,
  type Telemetry,
} from "./local-models";

export const nodeWatchPeriod = 1_500;

type ErrorCallback = (message: string) => void;

/** Mirrors and drives another device of the network through the local agent. */
export class RemoteNodeManager {
  setup: Setup | null = null;
  downloads: Downloads | null = null;
  runners: Runner[] = [];
  inventory: Inventory = emptyInventory;
  telemetry: Telemetry | null = null;
  chosenSetupModels: Record<string, string> = {};
  lastError: string | null = null;
  refreshing = false;
  errorFromRefresh = false;
  readonly watching = new Set<string>();
  private readonly prefix: string;

  constructor(
    readonly hostname: string,
    public notify: () => void,
    public onServingChanged: () => void,
  ) {
    this.prefix = nodePrefix(hostname);
  }

  private fail(error: unknown): void {
    this.lastError = errorMessage(error, "the node did not answer");
    this.errorFromRefresh = false;
    this.notify();
  }

  private clearActionError(): void {
    if (!this.errorFromRefresh) this.lastError = null;
  }

  async refresh(): Promise<void> {
    this.refreshing = true;
    this.notify();
    try {
      this.setup = await fetchSetup(this.prefix);
      this.downloads = await fetchDownloads(this.prefix);
      this.runners = await fetchRunners(this.prefix);
      this.inventory = await fetchInventory(this.prefix);
      if (this.errorFromRefresh) {
        this.lastError = null;
        this.errorFromRefresh = false;
      }
    } catch (error) {
      this.lastError = errorMessage(error, "the node did not answer");
      this.errorFromRefresh = true;
    }
    try {
      this.telemetry = await fetchTelemetry(this.prefix);
    } catch {
      this.telemetry = null;
    }
    this.refreshing = false;
    this.notify();
  }

  async beginModalitySetup(modality: string, model = ""): Promise<void> {
    this.clearActionError();
    this.chosenSetupModels = { ...this.chosenSetupModels, [modality]: model };
    try {
      await beginSetup(modality, model, this.prefix);
    } catch (error) {
      this.fail(error);
    }
    void this.watchModalitySetup(modality);
    await this.refresh();
  }

  async downloadModel(modality: string, model: string, onError?: ErrorCallback): Promise<void> {
    this.chosenSetupModels = { ...this.chosenSetupModels, [modality]: model };
    try {
      await startModelDownload(modality, model, this.prefix);
    } catch (error) {
      onError?.(errorMessage(error, "could not start the download"));
    }
    void this.watchModalitySetup(modality);
    await this.refresh();
  }

  async cancelDownload(modality: string, model: string, onError?: ErrorCallback): Promise<void> {
    try {
      await cancelModelDownload(modality, model, this.prefix);
    } catch (error) {
      onError?.(errorMessage(error, "could not cancel the download"));
    }
    await this.refresh();
  }

  async dismissDownloads(modality: string): Promise<void> {
    try {
      await dismissDownloadsRequest(modality, this.prefix);
    } catch {
      // The next refresh shows what stayed.
    }
    await this.refresh();
  }

  async stopServing(modality: string, onError?: ErrorCallback): Promise<void> {
    try {
      await stopRunner(modality, this.prefix);
    } catch (error) {
      onError?.(errorMessage(error, "could not stop serving"));
    }
    await this.refresh();
    this.onServingChanged();
  }

  async dismissSetup(modality: string): Promise<void> {
    this.clearActionError();
    try {
      await dismissSetupRequest(modality, this.prefix);
    } catch (error) {
      this.fail(error);
    }
    await this.refresh();
  }

  async watchModalitySetup(modality: string): Promise<void> {
    if (this.watching.has(modality)) return;
    this.watching.add(modality);
    let lastPhase: string;
    try {
      for (;;) {
        await sleep(nodeWatchPeriod);
        let setup: Setup;
        let downloads: Downloads;
        try {
          setup = await fetchSetup(this.prefix);
          downloads = await fetchDownloads(this.prefix);
        } catch {
          continue;
        }
        this.setup = setup;
        this.downloads = downloads;
        this.notify();
        lastPhase = downloads.setups[modality]?.phase ?? "";
        if (!setupBusy(downloads, modality)) break;
      }
    } finally {
      this.watching.delete(modality);
    }
    if (lastPhase === "ready") this.onServingChanged();
    await this.refresh();
  }

  async deleteModelGroup(modality: string, model: string, onError?: ErrorCallback): Promise<void> {
    try {
      await deleteModelGroupRequest(modality, model, this.prefix);
    } catch (error) {
      onError?.(errorMessage(error, "could not remove the model"));
    }
    await this.refresh();
  }

  async deleteModel(modality: string, fileName: string, onError?: ErrorCallback): Promise<void> {
    try {
      await deleteModelFile(modality, fileName, this.prefix);
    } catch (error) {
      onError?.(errorMessage(error, "could not remove the model"));
    }
    await this.refresh();
  }

  async refreshCatalog(): Promise<void> {
    try {
      await refreshSetupCatalog(this.prefix);
    } catch {
      // The old catalog stays.
    }
    await this.refresh();
  }

  async setGpuSelection(indices: number[], onError?: ErrorCallback): Promise<void> {
    try {
      this.telemetry = await selectGpus(indices, this.prefix);
      this.notify();
    } catch (error) {
      onError?.(errorMessage(error, "could not change the GPU selection"));
    }
  }

  async removeFromAccount(done: (error: string | null) => void): Promise<void> {
    try {
      await resetNode(this.hostname);
      done(null);
    } catch (error) {
      done(errorMessage(error, `could not remove ${this.hostname}`));
    } finally {
      this.onServingChanged();
    }
  }
}

/** One manager per host for the life of the page. */
export const nodeManagers = new Map<string, RemoteNodeManager>();

export function managerFor(host: string, notify: () => void, onServingChanged: () => void): RemoteNodeManager {
  let manager = nodeManagers.get(host);
  if (!manager) {
    manager = new RemoteNodeManager(host, notify, onServingChanged);
    nodeManagers.set(host, manager);
  }
  return manager;
}
