// The store's shape. Each slice's fields and actions are declared under
// `state/`, apart from the code that builds them, so that a slice can be
// written against the whole state without importing any other slice.
import type { StateCreator } from "zustand";
import type { NavigationSlice } from "./state/navigation";
import type { FleetSlice } from "./state/fleet";
import type { StartFlowsSlice } from "./state/start-flows";
import type { ChatSlice } from "./state/chat";
import type { GenerationSlice } from "./state/generation";
import type { LocalModelsSlice } from "./state/local-models";
import type { TelemetrySlice } from "./state/telemetry";
import type { AccountSlice } from "./state/account";
import type { CatalogSlice } from "./state/catalog";
import type { SessionsSlice } from "./state/sessions";

export type AppState = NavigationSlice &
  FleetSlice &
  StartFlowsSlice &
  ChatSlice &
  GenerationSlice &
  LocalModelsSlice &
  TelemetrySlice &
  AccountSlice &
  CatalogSlice &
  SessionsSlice;

/** Every slice is written against the whole state, so actions can read and set any field. */
export type SliceCreator<T> = StateCreator<AppState, [], [], T>;

export type SetState = (partial: Partial<AppState>) => void;
export type GetState = () => AppState;

export type { NavigationSlice, MediaScreen } from "./state/navigation";
export type { FleetSlice, SelectionSlot } from "./state/fleet";
export type { StartFlowsSlice, StartFlow, StartPlan, PlanEntry } from "./state/start-flows";
export type { ChatSlice, ChatRun, ChatEntry, ChatTurn, ChatTool } from "./state/chat";
export type {
  GenerationSlice,
  GenerationSlot,
  GenerationSlotName,
  GeneratedImage,
  GeneratedClip,
  GeneratedModel,
  GeneratedTrack,
  GeneratedSpeech,
  Transcription,
} from "./state/generation";
export type { LocalModelsSlice, ErrorCallback, DoneCallback } from "./state/local-models";
export type { TelemetrySlice } from "./state/telemetry";
export type { AccountSlice, Done } from "./state/account";
export type { CatalogSlice } from "./state/catalog";
export type { SessionsSlice, SessionReference } from "./state/sessions";
