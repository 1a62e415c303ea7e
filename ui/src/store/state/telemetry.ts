import type { Telemetry } from "@/agent/api/local-models";

export interface TelemetrySlice {
  telemetry: Telemetry | null;
  showGpuStatusBar: boolean;
  setShowGpuStatusBar(flag: boolean): void;
  setGpuSelection(indices: number[], onError?: (message: string) => void): Promise<void>;
}
