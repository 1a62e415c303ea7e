import { create } from "zustand";
import type { AppState } from "./types";
import { createNavigationSlice } from "./slices/navigation";
import { createFleetSlice } from "./slices/fleet";
import { createStartFlowsSlice } from "./slices/start-flows";
import { createChatSlice } from "./slices/chat";
import { createGenerationSlice } from "./slices/generation";
import { createLocalModelsSlice } from "./slices/local-models";
import { createTelemetrySlice } from "./slices/telemetry";
import { createAccountSlice } from "./slices/account";
import { createCatalogSlice } from "./slices/catalog";
import { createSessionsSlice } from "./slices/sessions";

export type { AppState, SliceCreator } from "./types";

export const useAppStore = create<AppState>()((...a) => ({
  ...createNavigationSlice(...a),
  ...createFleetSlice(...a),
  ...createStartFlowsSlice(...a),
  ...createChatSlice(...a),
  ...createGenerationSlice(...a),
  ...createLocalModelsSlice(...a),
  ...createTelemetrySlice(...a),
  ...createAccountSlice(...a),
  ...createCatalogSlice(...a),
  ...createSessionsSlice(...a),
}));

/** Puts the store back to its first state; for tests. */
export function resetAppStore(): void {
  useAppStore.setState(useAppStore.getInitialState(), true);
}
