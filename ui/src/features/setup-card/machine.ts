// What the setup card needs of a machine, and the texts it derives from it.
import {
  downloadJobSettled,
  type DownloadJob,
  type Downloads,
  type Inventory,
  type MediaOption,
  type ModalitySetup,
  type Runner,
  type Setup,
  type SetupProgress,
} from "@/agent/api/local-models";
import { byteSize } from "@/look/display";

type ErrorCallback = (message: string) => void;

/**
 * One machine the card acts on: this device over the store, or another device
 * through its node manager. Both mirror the same records and run the same actions.
 */
export interface Machine {
  setup: Setup | null;
  downloads: Downloads | null;
  runners: Runner[];
  inventory: Inventory;
  chosenSetupModels: Record<string, string>;
  beginModalitySetup(modality: string, model?: string): Promise<void>;
  downloadModel(modality: string, model: string, onError?: ErrorCallback): Promise<void>;
  cancelDownload(modality: string, model: string, onError?: ErrorCallback): Promise<void>;
  dismissDownloads(modality: string): Promise<void>;
  stopServing(modality: string, onError?: ErrorCallback): Promise<void>;
  dismissSetup(modality: string): Promise<void>;
  watchModalitySetup(modality: string): Promise<void>;
}

/** Runs a machine action that tells its failure through a callback, failing with that text instead,
 *  so that a user action (`useAction`) can show it on its line. */
export async function failingWith(act: (onError: ErrorCallback) => Promise<void>): Promise<void> {
  let failure: string | null = null;
  await act((message) => (failure ??= message));
  if (failure !== null) throw new Error(failure);
}

/** The media modalities a setup card is made for. */
export type SetupCardModality = "image" | "video" | "3d" | "music" | "voice" | "speechToText";

export function setupOptionsFor(setup: Setup | null, modality: string): MediaOption[] {
  if (!setup) return [];
  const hardware = setup.hardware;
  switch (modality) {
    case "image":
      return hardware.imageOptions;
    case "video":
      return hardware.videoOptions;
    case "speechToText":
      return hardware.speechToTextOptions;
    case "3d":
      return hardware.threeDimensionalOptions;
    case "music":
      return hardware.musicOptions;
    case "voice":
      return hardware.voiceOptions;
    default:
      return [];
  }
}

/** The per-modality entry of a setup; video shares the image engine and so its entry. */
export function modalitySetupOf(setup: Setup, modality: string): ModalitySetup {
  switch (modality) {
    case "speechToText":
      return setup.speechToText;
    case "3d":
      return setup.threeDimensional;
    case "music":
      return setup.music;
    case "voice":
      return setup.voice;
    default:
      return setup.image;
  }
}

export function runnerOf(machine: Pick<Machine, "runners">, modality: string): Runner | null {
  return machine.runners.find((runner) => runner.modality === modality) ?? null;
}

export function jobsOf(machine: Pick<Machine, "downloads">, modality: string): DownloadJob[] {
  return machine.downloads?.downloadJobs.filter((job) => job.modality === modality) ?? [];
}

export function isSettingUp(progress: SetupProgress | undefined): boolean {
  const phase = progress?.phase ?? "";
  return phase === "engine" || phase === "model" || phase === "starting";
}

/** The option chosen first: the first recommended downloadable one, else the last downloadable one. */
export function defaultChoice(downloadable: MediaOption[]): string {
  const recommended = downloadable.find((option) => option.recommended);
  return (recommended ?? downloadable[downloadable.length - 1])?.identifier ?? "";
}

function receivedOfTotal(files: { receivedBytes: number; totalBytes: number }[]): string {
  const received = files.reduce((sum, file) => sum + file.receivedBytes, 0);
  const total = files.reduce((sum, file) => sum + file.totalBytes, 0);
  return total > 0 ? `${byteSize(received)} of ${byteSize(total)}` : byteSize(received);
}

/** How far a running download job has come. */
export function jobProgress(machine: Pick<Machine, "downloads">, modality: string, job: DownloadJob): string {
  if (job.phase === "engine") return `engine — ${job.enginePercent}%`;
  const files = (machine.downloads?.models ?? []).filter(
    (file) => file.modality === modality && job.fileNames.includes(file.fileName),
  );
  if (files.some((file) => file.state === "queued") && !files.some((file) => file.state === "downloading")) {
    return "waiting for a download slot";
  }
  return receivedOfTotal(files);
}

/** The line of a setup under way. */
export function setupProgressText(machine: Pick<Machine, "downloads">, modality: string, progress: SetupProgress): string {
  if (progress.phase === "engine") return `downloading the engine — ${progress.enginePercent}%`;
  if (progress.phase === "model") {
    // Files of a separate download job have their own line; only the setup's own files count here.
    const jobFiles = new Set(
      jobsOf(machine, modality)
        .filter((job) => !downloadJobSettled(job))
        .flatMap((job) => job.fileNames),
    );
    const files = (machine.downloads?.models ?? []).filter(
      (file) =>
        file.modality === modality &&
        (file.state === "downloading" || file.state === "queued") &&
        !jobFiles.has(file.fileName),
    );
    const name = progress.modelFileName !== "" ? progress.modelFileName : "the model";
    return `downloading ${name} — ${receivedOfTotal(files)}`;
  }
  return progress.modelFileName !== "" ? `starting ${progress.modelFileName}…` : "starting the model…";
}

export type ChooserAction =
  | { label: string; kind: "none" }
  | { label: string; kind: "setup" | "download"; identifier: string };

/** The label and action of the chooser's button for the chosen option. */
export function chooserAction(
  chosen: MediaOption | null,
  jobs: DownloadJob[],
  serving: boolean,
  engineBytes: number,
): ChooserAction {
  if (!chosen) return { label: "Choose a model", kind: "none" };
  if (jobs.some((job) => job.model === chosen.identifier && !downloadJobSettled(job))) {
    return { label: `Downloading ${chosen.name}…`, kind: "none" };
  }
  const identifier = chosen.identifier;
  if (chosen.installed) {
    return { label: serving ? `Switch to ${chosen.name}` : `Start serving ${chosen.name}`, kind: "setup", identifier };
  }
  const size = (serving ? 0 : engineBytes) + Math.round(chosen.downloadGigabytes * 1_000_000_000);
  return { label: `Download ${chosen.name} (${byteSize(size)})`, kind: "download", identifier };
}
