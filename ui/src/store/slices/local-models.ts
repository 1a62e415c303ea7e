import type { SliceCreator } from "../types";

// Setup, downloads, runners and installed models add their fields and actions here.
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface LocalModelsSlice {}

export const createLocalModelsSlice: SliceCreator<LocalModelsSlice> = () => ({});
