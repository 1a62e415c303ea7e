import { errorMessage } from "@/agent/errors";
import { selectGpus } from "@/agent/api/local-models";
import type { TelemetrySlice } from "../state/telemetry";
import type { SliceCreator } from "../types";

export type { TelemetrySlice } from "../state/telemetry";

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
