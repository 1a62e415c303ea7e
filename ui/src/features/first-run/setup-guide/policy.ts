import { useCallback, useState } from "react";
import { updateSessionPolicy, type SessionDevice, type SessionPolicy, type SessionsOverview } from "@/agent/api/sessions";
import { errorMessage } from "@/agent/errors";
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

export function removeWorkspaceRoot(policy: SessionPolicy, folder: string): SessionPolicy {
  if (!policy.workspaceRoots.includes(folder)) return policy;
  return { ...policy, workspaceRoots: policy.workspaceRoots.filter((root) => root !== folder) };
}

/** Saves a whole session policy and reloads the sessions; a failure becomes `failure`, never a rejection. */
export function useSessionPolicySaver() {
  const [failure, setFailure] = useState<string | null>(null);
  const save = useCallback(async (policy: SessionPolicy) => {
    setFailure(null);
    try {
      await updateSessionPolicy(policy);
    } catch (error) {
      setFailure(errorMessage(error, "could not save the session settings"));
      return;
    }
    await useAppStore.getState().loadSessions();
  }, []);
  return { save, failure, setFailure };
}
