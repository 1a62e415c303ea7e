import type { SliceCreator } from "../types";

// The telemetry fields and actions are added here.
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface TelemetrySlice {}

export const createTelemetrySlice: SliceCreator<TelemetrySlice> = () => ({});
