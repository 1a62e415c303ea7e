import { errorMessage } from "@/agent/errors";
import { apiPath } from "@/agent/path";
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
  localPrefix,
  refreshSetupCatalog,
  setupBusy,
  startModelDownload,
  stopRunner,
} from "@/agent/api/local-models";
import { agentPostJson, sleep } from "@/agent/client";
import { modalityLabel } from "@/look/display";
import { errorText } from "@/look/error-text";
import { notifyQuietly } from "../shared";
import type { LocalModelsSlice } from "../state/local-models";
import type { SliceCreator } from "../types";

export type { DoneCallback, ErrorCallback, LocalModelsSlice } from "../state/local-models";
export { notifyQuietly } from "../shared";

export const setupWatchPeriod = 1_200;

/** The line an action's failure shows: the agent's own sentence, else the fallback. */
function failureLine(error: unknown, fallback: string): string {
  return errorText(errorMessage(error, fallback));
}

// Modalities whose setup is being followed; one watch per modality at a time.
const watched = new Set<string>();

async function orNull<T>(load: () => Promise<T>): Promise<T | null> {
  try {
    return await load();
  } catch {
    return null;
  }
}

export const createLocalModelsSlice: SliceCreator<LocalModelsSlice> = (set, get) => ({
  setup: null,
  downloads: null,
  runners: [],
  installedModels: [],
  installedGroups: [],
  ungroupedModels: [],
  chosenSetupModels: {},
  catalogRefreshing: false,
  async refreshSetup() {
    const setup = await orNull(() => fetchSetup());
    const downloads = await orNull(() => fetchDownloads());
    const runners = await orNull(() => fetchRunners());
    set({ setup, downloads: downloads ?? get().downloads, runners: runners ?? [] });
  },
  async refreshModels() {
    const inventory = (await orNull(() => fetchInventory())) ?? emptyInventory;
    const downloads = await orNull(() => fetchDownloads());
    set({
      installedModels: inventory.models,
      installedGroups: inventory.groups,
      ungroupedModels: inventory.ungrouped,
      downloads: downloads ?? get().downloads,
    });
  },
  async refreshModelCatalog() {
    if (get().catalogRefreshing) return;
    set({ catalogRefreshing: true });
    try {
      await refreshSetupCatalog();
    } catch {
      // A failed catalog refresh leaves the old catalog.
    } finally {
      set({ catalogRefreshing: false });
    }
    await get().refreshModels();
    await get().refreshSetup();
  },
  async beginModalitySetup(modality, model = "") {
    set({ chosenSetupModels: { ...get().chosenSetupModels, [modality]: model } });
    try {
      await beginSetup(modality, model);
    } catch {
      // The watch below shows what the device did.
    }
    void get().watchModalitySetup(modality);
  },
  async downloadModel(modality, model, onError) {
    set({ chosenSetupModels: { ...get().chosenSetupModels, [modality]: model } });
    try {
      await startModelDownload(modality, model);
    } catch (error) {
      onError?.(failureLine(error, "could not start the download"));
    }
    void get().watchModalitySetup(modality);
  },
  async cancelDownload(modality, model, onError) {
    try {
      await cancelModelDownload(modality, model);
    } catch (error) {
      onError?.(failureLine(error, "could not cancel the download"));
    }
    await get().refreshModels();
  },
  async dismissDownloads(modality) {
    try {
      await dismissDownloadsRequest(modality);
    } catch {
      // Nothing to show; the next refresh tells.
    }
    await get().refreshModels();
  },
  async stopServing(modality, onError) {
    try {
      await stopRunner(modality);
    } catch (error) {
      onError?.(errorMessage(error, "could not stop serving"));
    }
    await get().refresh();
    await get().refreshSetup();
  },
  async stopServingOn(host, modality, done) {
    const local = host === get().status?.hostname;
    let failure: string | null = null;
    try {
      const path = local ? apiPath`/api/runners/${modality}/stop` : apiPath`/api/nodes/${host}/runners/${modality}/stop`;
      await agentPostJson(path, {});
    } catch (error) {
      failure = errorMessage(error, `could not stop serving on ${host}`);
    }
    done?.(failure);
    await get().refresh();
    await get().refreshSetup();
  },
  async dismissSetup(modality) {
    try {
      await dismissSetupRequest(modality);
    } catch {
      // The next refresh shows what stayed.
    }
    await get().refreshSetup();
  },
  async watchModalitySetup(modality) {
    if (watched.has(modality)) return;
    watched.add(modality);
    let lastPhase: string;
    try {
      for (;;) {
        await sleep(setupWatchPeriod);
        const setup = await orNull(() => fetchSetup(localPrefix));
        const downloads = await orNull(() => fetchDownloads(localPrefix));
        set({ ...(setup ? { setup } : {}), ...(downloads ? { downloads } : {}) });
        if (!downloads) continue;
        lastPhase = downloads.setups[modality]?.phase ?? "";
        if (!setupBusy(downloads, modality)) break;
      }
    } finally {
      watched.delete(modality);
    }
    const label = modalityLabel(modality);
    if (lastPhase === "ready") {
      await get().refresh();
      notifyQuietly(`${label} is ready`, "Set up on this machine and serving now.");
    } else if (lastPhase === "failed") {
      const reason = get().downloads?.setups[modality]?.failureReason ?? "";
      notifyQuietly(`${label} setup failed`, reason !== "" ? reason : "Open Models for the reason.");
    }
    await get().refreshSetup();
    await get().refreshModels();
  },
  async deleteModelGroup(modality, model, onError) {
    try {
      await deleteModelGroupRequest(modality, model);
    } catch (error) {
      onError?.(failureLine(error, "could not remove the model"));
    }
    await get().refreshModels();
    await get().refreshSetup();
  },
  async deleteModel(modality, fileName, onError) {
    try {
      await deleteModelFile(modality, fileName);
    } catch (error) {
      onError?.(failureLine(error, "could not remove the model"));
    }
    await get().refreshModels();
  },
});
