import type { SliceCreator } from "../types";

// The catalog fields and actions are added here.
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface CatalogSlice {}

export const createCatalogSlice: SliceCreator<CatalogSlice> = () => ({});
