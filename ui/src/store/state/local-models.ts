import type { Downloads, ModelFile, ModelGroup, Runner, Setup } from "@/agent/api/local-models";

export type ErrorCallback = (message: string) => void;
export type DoneCallback = (error: string | null) => void;

export interface LocalModelsSlice {
  setup: Setup | null;
  downloads: Downloads | null;
  runners: Runner[];
  installedModels: ModelFile[];
  installedGroups: ModelGroup[];
  ungroupedModels: ModelFile[];
  chosenSetupModels: Record<string, string>;
  catalogRefreshing: boolean;
  refreshSetup(): Promise<void>;
  refreshModels(): Promise<void>;
  refreshModelCatalog(): Promise<void>;
  beginModalitySetup(modality: string, model?: string): Promise<void>;
  downloadModel(modality: string, model: string, onError?: ErrorCallback): Promise<void>;
  cancelDownload(modality: string, model: string, onError?: ErrorCallback): Promise<void>;
  dismissDownloads(modality: string): Promise<void>;
  stopServing(modality: string, onError?: ErrorCallback): Promise<void>;
  stopServingOn(host: string, modality: string, done?: DoneCallback): Promise<void>;
  dismissSetup(modality: string): Promise<void>;
  watchModalitySetup(modality: string): Promise<void>;
  deleteModelGroup(modality: string, model: string, onError?: ErrorCallback): Promise<void>;
  deleteModel(modality: string, fileName: string, onError?: ErrorCallback): Promise<void>;
}
