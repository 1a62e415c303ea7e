import type { StateCreator } from "zustand";
import type { NavigationSlice } from "./slices/navigation";
import type { FleetSlice } from "./slices/fleet";
import type { ChatSlice } from "./slices/chat";
import type { GenerationSlice } from "./slices/generation";
import type { LocalModelsSlice } from "./slices/local-models";
import type { TelemetrySlice } from "./slices/telemetry";
import type { AccountSlice } from "./slices/account";
import type { CatalogSlice } from "./slices/catalog";
import type { SessionsSlice } from "./slices/sessions";

export type AppState = NavigationSlice &
  FleetSlice &
  ChatSlice &
  GenerationSlice &
  LocalModelsSlice &
  TelemetrySlice &
  AccountSlice &
  CatalogSlice &
  SessionsSlice;

/** Every slice is written against the whole state, so actions can read and set any field. */
export type SliceCreator<T> = StateCreator<AppState, [], [], T>;
