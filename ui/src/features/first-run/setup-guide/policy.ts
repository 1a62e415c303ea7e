import { useCallback, useState, useSyncExternalStore } from "react";
import { updateSessionPolicy, type SessionDevice, type SessionPolicy, type SessionsOverview } from "@/agent/api/sessions";
import { errorMessage } from "@/agent/errors";
import { SaveQueue, useMounted } from "@/kit/actions";
import { useAppStore } from "@/store";

/** Sessions are reachable when they are on and this device's entry does not say otherwise. */
export function sessionsReady(enabled: boolean, remoteAvailable: boolean | undefined): boolean {
  return enabled && remoteAvailable !== false;
}

export function thisSessionDevice(sessions: SessionsOverview | null): SessionDevice | undefined {
  return sessions?.devices.find((device) => device.thisDevice);
}

export function deviceReadyForSessions(device: SessionDevice): boolean {
  return device.supported && device.enabled && device.online;
}

export function addWorkspaceRoot(policy: SessionPolicy, text: string): SessionPolicy {
  const folder = text.trim();
  if (folder === "" || policy.workspaceRoots.includes(folder)) return policy;
  // The first folder is what switches sessions on.
  const enabled = policy.workspaceRoots.length === 0 ? true : policy.enabled;
  return { ...policy, enabled, workspaceRoots: [...policy.workspaceRoots, folder] };
}

/** The policy with an agent allowed or not. */
export function withAgent(policy: SessionPolicy, identifier: string, on: boolean): SessionPolicy {
  if (policy.agents.includes(identifier) === on) return policy;
  return { ...policy, agents: on ? [...policy.agents, identifier] : policy.agents.filter((agent) => agent !== identifier) };
}

export function removeWorkspaceRoot(policy: SessionPolicy, folder: string): SessionPolicy {
  if (!policy.workspaceRoots.includes(folder)) return policy;
  return { ...policy, workspaceRoots: policy.workspaceRoots.filter((root) => root !== folder) };
}

const failureText = (error: unknown) => errorMessage(error, "could not save the session settings");

async function savePolicy(next: SessionPolicy): Promise<SessionPolicy> {
  const kept = await updateSessionPolicy(next);
  // The reload runs before the next save goes out, so no answer of it can land on a newer save.
  await useAppStore.getState().loadSessions();
  return kept;
}

// One queue for every editor of the policy on the page (two steps of the setup guide, the sharing
// card, the new-session form, the Agents page): their saves go out one after another, each carrying
// every change made so far. It follows the store's policy; a fresh one starts once the store has
// forgotten the policy and nothing waits to be saved.
let shared: { queue: SaveQueue<SessionPolicy>; stop: () => void } | null = null;

function policyQueue(): SaveQueue<SessionPolicy> {
  if (shared === null) {
    const queue = new SaveQueue<SessionPolicy>(useAppStore.getState().sessions?.policy ?? null, savePolicy, failureText);
    const stop = useAppStore.subscribe((state) => {
      const policy = state.sessions?.policy ?? null;
      queue.receive(policy);
      if (policy === null && !queue.snapshot().busy && shared?.queue === queue) {
        shared.stop();
        shared = null;
      }
    });
    shared = { queue, stop };
  }
  return shared.queue;
}

/** The fields of `next` that differ from `before`, applied to `current`; a field `next` lacks is removed. */
function carryChanges(current: SessionPolicy, before: SessionPolicy, next: SessionPolicy): SessionPolicy {
  const result: Record<string, unknown> = { ...current };
  const from = before as unknown as Record<string, unknown>;
  const to = next as unknown as Record<string, unknown>;
  for (const key of new Set([...Object.keys(from), ...Object.keys(to)])) {
    if (Object.is(from[key], to[key])) continue;
    if (key in to) result[key] = to[key];
    else delete result[key];
  }
  return result as unknown as SessionPolicy;
}

/**
 * This device's session policy as the controls show it (the store's, with every change not yet
 * answered applied) and the way to change it: `change(edit)` applies the edit to the newest policy,
 * changes still being saved included, and saves it after the saves before it; the sessions reload
 * after each save. A failed save puts its changes back and its text becomes `failure`.
 * `save(policy)` takes a whole policy made from the store's: the fields it changed are applied the same way.
 */
export function useSessionPolicySaver() {
  const queue = policyQueue();
  const state = useSyncExternalStore(queue.subscribe, queue.snapshot);
  const [failure, setFailure] = useState<string | null>(null);
  const mounted = useMounted();
  const change = useCallback(
    async (edit: (current: SessionPolicy) => SessionPolicy) => {
      setFailure(null);
      const saved = await queue.change(edit);
      if (!saved && mounted()) setFailure(queue.snapshot().error);
      return saved;
    },
    [queue, mounted],
  );
  const save = useCallback(
    async (next: SessionPolicy) => {
      const before = useAppStore.getState().sessions?.policy ?? null;
      await change((current) => (before === null ? next : carryChanges(current, before, next)));
    },
    [change],
  );
  return { policy: state.value, busy: state.busy, change, save, failure, setFailure };
}
