// Model start flows and another device's management panel.
import { agentPostJson, sleep } from "@/agent/client";
import { errorMessage } from "@/agent/errors";
import { apiPath } from "@/agent/path";
import { readList, readNumber, readObject, readText, readFlag } from "@/agent/read";
import { beginSetup, nodePrefix, setupBusy, type Downloads, type SetupProgress } from "@/agent/api/local-models";
import { managerFor, nodeManagers, RemoteNodeManager } from "@/agent/api/node-manager";
import type { Capability } from "@/agent/api/fleet";
import { capabilityKindOf, modalityLabel } from "@/look/display";
import { slotOf } from "../shared";
import type { PlanEntry, StartFlow, StartFlowsSlice, StartPlan } from "../state/start-flows";
import type { SliceCreator } from "../types";

export type { PlanEntry, StartFlow, StartFlowsSlice, StartPlan } from "../state/start-flows";

export const startWatchPeriod = 1_200;
const idleRoundsToLeave = 3;

function readPlanEntry(value: unknown): PlanEntry {
  const o = readObject(value);
  const pick = (lower: string, upper: string) => (o[lower] !== undefined ? o[lower] : o[upper]);
  return {
    modality: readText(pick("modality", "Modality")),
    name: readText(pick("name", "Name")),
    gigabytes: readNumber(pick("gigabytes", "Gigabytes")),
  };
}

export function readStartPlan(value: unknown): StartPlan {
  const o = readObject(value);
  return {
    modality: readText(o.modality),
    model: readText(o.model),
    modelFileName: readText(o.modelFileName),
    fits: readFlag(o.fits),
    refusal: readText(o.refusal),
    displaces: readList(o.displaces, readPlanEntry),
    stopFirst: readList(o.stopFirst, readPlanEntry),
    requiredGigabytes: readNumber(o.requiredGigabytes),
    usableGigabytes: readNumber(o.usableGigabytes),
    downloadGigabytes: readNumber(o.downloadGigabytes),
    estimatedMinutes: readNumber(o.estimatedMinutes),
    summary: readText(o.summary),
  };
}

export function planCosts(plan: StartPlan): string[] {
  const costs: string[] = [];
  if (plan.downloadGigabytes > 0) {
    costs.push(`downloads ${plan.downloadGigabytes.toFixed(1)} GB`);
    if (plan.estimatedMinutes > 0) costs.push(`takes about ${plan.estimatedMinutes} min`);
  }
  for (const entry of plan.displaces) costs.push(`stops ${entry.name} (${modalityLabel(entry.modality)})`);
  return costs;
}

export function setupNote(progress: SetupProgress | null | undefined): string {
  const name = progress && progress.modelFileName !== "" ? progress.modelFileName : "the model";
  switch (progress?.phase) {
    case "engine":
      return `downloading the engine — ${Math.round(progress.enginePercent)}%`;
    case "model":
      return `downloading ${name}…`;
    case "starting":
      return `starting ${name}…`;
    default:
      return "setting up";
  }
}

export async function requestStartPlan(modality: string, model: string, host: string | null): Promise<StartPlan> {
  const path = host === null ? apiPath`/api/setup/${modality}/plan` : apiPath`/api/nodes/${host}/setup/${modality}/plan`;
  return readStartPlan(JSON.parse(await agentPostJson(path, { model })));
}

let runCounter = 0;

export const createStartFlowsSlice: SliceCreator<StartFlowsSlice> = (set, get) => {
  const isThisDevice = (capability: Capability) => capability.node === get().status?.hostname;

  const managerOf = (host: string): RemoteNodeManager => {
    const managed = get().managedNode;
    if (managed && managed.hostname === host) return managed;
    return nodeManagers.get(host) ?? managerFor(host, () => undefined, () => void get().refresh());
  };

  const flowOf = (modality: string) => get().startFlows[modality];
  const owns = (modality: string, run: number) => flowOf(modality)?.run === run;
  const putFlow = (modality: string, flow: StartFlow) => set({ startFlows: { ...get().startFlows, [modality]: flow } });
  const removeFlow = (modality: string) => {
    const flows = { ...get().startFlows };
    delete flows[modality];
    set({ startFlows: flows });
  };

  async function startTarget(modality: string, target: Capability, run: number): Promise<void> {
    putFlow(modality, { phase: "starting", target, run, note: "setting up" });
    const local = isThisDevice(target);
    const manager = local ? null : managerOf(target.node);
    try {
      if (manager) {
        manager.chosenSetupModels = { ...manager.chosenSetupModels, [modality]: target.identifier };
        await beginSetup(modality, target.identifier, nodePrefix(target.node));
        void manager.watchModalitySetup(modality);
      } else {
        set({ chosenSetupModels: { ...get().chosenSetupModels, [modality]: target.identifier } });
        await beginSetup(modality, target.identifier);
        void get().watchModalitySetup(modality);
      }
    } catch (error) {
      if (owns(modality, run)) {
        putFlow(modality, { phase: "failed", target, run, reason: errorMessage(error, `${target.node} refused the start`) });
      }
      return;
    }

    let seenBusy = false;
    let idle = 0;
    for (;;) {
      await sleep(startWatchPeriod);
      if (!owns(modality, run)) return;
      const downloads: Downloads | null = manager ? manager.downloads : get().downloads;
      const progress = downloads?.setups[modality];
      if (setupBusy(downloads, modality)) {
        seenBusy = true;
        idle = 0;
        putFlow(modality, { phase: "starting", target, run, note: setupNote(progress) });
        continue;
      }
      if (progress?.phase === "failed") {
        const reason = progress.failureReason !== "" ? progress.failureReason : "the start failed";
        putFlow(modality, { phase: "failed", target, run, reason });
        return;
      }
      idle += 1;
      if (seenBusy || idle >= idleRoundsToLeave) break;
    }

    await get().refresh();
    if (!owns(modality, run)) return;
    const kind = capabilityKindOf(modality);
    const candidates = get().capabilities.filter((c) => c.node === target.node && c.kind === kind);
    const chosen = candidates.find((c) => c.identifier === target.identifier) ?? candidates[0];
    const slot = slotOf(modality);
    if (slot && chosen) get().selectCapability(slot, chosen);
    removeFlow(modality);
  }

  return {
    startFlows: {},
    managedNode: null,
    managedNodeVersion: 0,

    async planStart(capability) {
      const modality = capability.modality;
      if (modality === "") return;
      const run = ++runCounter;
      putFlow(modality, { phase: "planning", target: capability, run });
      let plan: StartPlan;
      try {
        plan = await requestStartPlan(modality, capability.identifier, isThisDevice(capability) ? null : capability.node);
      } catch (error) {
        if (owns(modality, run)) {
          putFlow(modality, {
            phase: "failed",
            target: capability,
            run,
            reason: errorMessage(error, `${capability.node} could not plan the start`),
          });
        }
        return;
      }
      if (!owns(modality, run)) return;
      if (!plan.fits) {
        putFlow(modality, { phase: "refused", target: capability, run, prognosis: plan, stopping: null, stopFailure: null });
        return;
      }
      const costs = planCosts(plan);
      if (costs.length === 0) {
        await startTarget(modality, capability, run);
        return;
      }
      putFlow(modality, { phase: "confirm", target: capability, run, prognosis: plan, costs });
    },

    async confirmStart(modality) {
      const flow = flowOf(modality);
      if (flow?.phase !== "confirm") return;
      await startTarget(modality, flow.target, flow.run);
    },

    async stopAndReplan(modality, entry) {
      const flow = flowOf(modality);
      if (flow?.phase !== "refused") return;
      const { target, run } = flow;
      putFlow(modality, { ...flow, stopping: entry.modality, stopFailure: null });
      await get().stopServingOn(target.node, entry.modality, (error) => {
        const now = flowOf(modality);
        if (now?.phase !== "refused" || now.run !== run) return;
        if (error === null) void get().planStart(target);
        else putFlow(modality, { ...now, stopping: null, stopFailure: error });
      });
    },

    dismissStart(modality) {
      if (flowOf(modality)) removeFlow(modality);
    },

    toggleNodeManagement(host) {
      const managed = get().managedNode;
      if (managed && managed.hostname === host) {
        set({ managedNode: null });
        return;
      }
      const bump = () => set({ managedNodeVersion: get().managedNodeVersion + 1 });
      const manager = managerFor(host, bump, () => void get().refresh());
      manager.notify = bump;
      set({ managedNode: manager });
      void manager.refresh();
    },
  };
};
