import { errorMessage } from "@/agent/errors";
import { selectGpus, type Telemetry } from "@/agent/api/local-models";
import type { SliceCreator } from "../types";

export interface TelemetrySlice {
  telemetry: Telemetry | null;
  showGpuStatusBar: boolean;
  setShowGpuStatusBar(flag: boolean): void;
  setGpuSelection(indices: number[], onError?: (message: string) => void): Promise<void>;
}

export const createTelemetrySlice: SliceCreator<TelemetrySlice> = (set) => ({
  telemetry: null,
  showGpuStatusBar: true,
  setShowGpuStatusBar(flag) {
    set({ showGpuStatusBar: flag });
  },
  async setGpuSelection(indices, onError) {
    try {
      set({ telemetry: await selectGpus(indices) });
    } catch (error) {
      onError?.(errorMessage(error, "could not change the GPU selection"));
    }
  },
});
