import type { SliceCreator } from "../types";

// The sessions overview, tunnels, the open session and grouping add their fields and actions here.
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface SessionsSlice {}

export const createSessionsSlice: SliceCreator<SessionsSlice> = () => ({});
