import type { Capability } from "@/agent/api/fleet";
import type { RemoteNodeManager } from "@/agent/api/node-manager";

export interface PlanEntry {
  modality: string;
  name: string;
  gigabytes: number;
}

export interface StartPlan {
  modality: string;
  model: string;
  modelFileName: string;
  fits: boolean;
  refusal: string;
  displaces: PlanEntry[];
  stopFirst: PlanEntry[];
  requiredGigabytes: number;
  usableGigabytes: number;
  downloadGigabytes: number;
  estimatedMinutes: number;
  summary: string;
}

interface FlowBase {
  target: Capability;
  /** Which request owns the flow; an older loop never writes a newer flow. */
  run: number;
}

export type StartFlow =
  | (FlowBase & { phase: "planning" })
  | (FlowBase & { phase: "confirm"; prognosis: StartPlan; costs: string[] })
  | (FlowBase & { phase: "refused"; prognosis: StartPlan; stopping: string | null; stopFailure: string | null })
  | (FlowBase & { phase: "starting"; note: string })
  | (FlowBase & { phase: "failed"; reason: string });

/** Model start flows and another device's management panel. */
export interface StartFlowsSlice {
  startFlows: Record<string, StartFlow>;
  managedNode: RemoteNodeManager | null;
  managedNodeVersion: number;
  planStart(capability: Capability): Promise<void>;
  confirmStart(modality: string): Promise<void>;
  stopAndReplan(modality: string, entry: PlanEntry): Promise<void>;
  dismissStart(modality: string): void;
  toggleNodeManagement(host: string): void;
}
