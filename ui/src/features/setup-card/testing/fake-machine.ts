// A machine for the card's unit tests: fixed records, actions that only record their calls.
import { vi } from "vitest";
import { emptyInventory, readDownloads, readRunner, readSetup } from "@/agent/api/local-models";
import type { Machine } from "../machine";
import { setupJson } from "./fixtures";

export interface FakeMachine extends Machine {
  beginModalitySetup: ReturnType<typeof vi.fn<Machine["beginModalitySetup"]>>;
  downloadModel: ReturnType<typeof vi.fn<Machine["downloadModel"]>>;
  cancelDownload: ReturnType<typeof vi.fn<Machine["cancelDownload"]>>;
  dismissDownloads: ReturnType<typeof vi.fn<Machine["dismissDownloads"]>>;
  stopServing: ReturnType<typeof vi.fn<Machine["stopServing"]>>;
  dismissSetup: ReturnType<typeof vi.fn<Machine["dismissSetup"]>>;
  watchModalitySetup: ReturnType<typeof vi.fn<Machine["watchModalitySetup"]>>;
}

/** A machine whose actions only record their calls. */
export function fakeMachine(
  parts: { setup?: unknown; downloads?: unknown; runners?: unknown[]; chosenSetupModels?: Record<string, string> } = {},
): FakeMachine {
  return {
    setup: parts.setup === null ? null : readSetup(parts.setup ?? setupJson()),
    downloads: parts.downloads === undefined ? null : readDownloads(parts.downloads),
    runners: (parts.runners ?? []).map(readRunner),
    inventory: emptyInventory,
    chosenSetupModels: parts.chosenSetupModels ?? {},
    beginModalitySetup: vi.fn(async () => {}),
    downloadModel: vi.fn(async () => {}),
    cancelDownload: vi.fn(async () => {}),
    dismissDownloads: vi.fn(async () => {}),
    stopServing: vi.fn(async () => {}),
    dismissSetup: vi.fn(async () => {}),
    watchModalitySetup: vi.fn(async () => {}),
  };
}

