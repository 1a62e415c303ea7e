// The application's own update: check every six hours and when the agent asks, install what is
// found at once, and restart when the agent demands it or the user chooses to.
import { useSyncExternalStore } from "react";
import { BridgeChannel, insideNativeShell, invoke, relaunch } from "@/bridge";
import { reportAppUpdate } from "@/agent/api/fleet";
import { useAppStore } from "@/store";

export type UpdaterState =
  | { phase: "checking" }
  | { phase: "current" }
  | { phase: "available"; version: string }
  | { phase: "downloading"; version: string; percent: number }
  | { phase: "ready"; version: string }
  | { phase: "manual" }
  | { phase: "unsigned" }
  | { phase: "unreachable"; reason: string }
  | { phase: "signature"; reason: string }
  | { phase: "failed"; reason: string };

export const updateCheckIntervalMs = 21_600_000;

interface PendingUpdate {
  rid: number;
  version: string;
}

type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number } }
  | { event: "Progress"; data?: { chunkLength?: number } }
  | { event: "Finished" };

let state: UpdaterState = { phase: "checking" };
let pending: PendingUpdate | null = null;
let install: Promise<void> | null = null;
const listeners = new Set<() => void>();
let started = false;
let stopForTests: (() => void) | null = null;

export function updaterState(): UpdaterState {
  return state;
}

/** What the agent hears of a state; null for a copy that updates by other means. */
export function updatePhaseReport(s: UpdaterState): { phase: string; reason: string } | null {
  switch (s.phase) {
    case "checking":
    case "current":
    case "ready":
      return { phase: s.phase, reason: "" };
    case "available":
    case "downloading":
      return { phase: "downloading", reason: "" };
    case "unsigned":
      return { phase: "failed", reason: "this build of the app cannot update itself (it carries no updater key)" };
    case "unreachable":
      return { phase: "failed", reason: `the update feed did not answer: ${s.reason}` };
    case "signature":
      return { phase: "failed", reason: `the update's signature did not verify: ${s.reason}` };
    case "failed":
      return { phase: "failed", reason: s.reason };
    case "manual":
      return null;
  }
}

function setUpdaterState(next: UpdaterState): void {
  state = next;
  for (const listener of [...listeners]) listener();
  const report = updatePhaseReport(next);
  if (report && insideNativeShell()) void reportAppUpdate(report.phase, report.reason).catch(() => undefined);
}

const textOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function classifyUpdateError(error: unknown): UpdaterState {
  const reason = textOf(error);
  if (/signature|minisign|pubkey|public key/i.test(reason)) return { phase: "signature", reason };
  if (/network|dns|connect|resolve|timed out|timeout|sending request|unreachable|offline|fetch/i.test(reason)) {
    return { phase: "unreachable", reason };
  }
  return { phase: "failed", reason };
}

async function selfUpdateAllowed(): Promise<boolean> {
  const agent = navigator.userAgent;
  if (!agent.includes("Linux") || agent.includes("Android")) return true;
  try {
    return (await invoke<unknown>("installed_as_appimage")) === true;
  } catch {
    return false;
  }
}

async function updaterKeyGate(): Promise<boolean> {
  try {
    return (await invoke<unknown>("updater_key_present")) !== false;
  } catch {
    return true;
  }
}

function readUpdate(value: unknown): PendingUpdate | null {
  if (value === null || typeof value !== "object") return null;
  const record = value as Record<string, unknown>;
  if (typeof record.rid !== "number") return null;
  return { rid: record.rid, version: typeof record.version === "string" ? record.version : "" };
}

function dropPending(): void {
  const old = pending;
  pending = null;
  // The shell holds the found update until it is installed or closed.
  if (old) void invoke("plugin:resources|close", { rid: old.rid }).catch(() => undefined);
}

export async function checkForUpdate(): Promise<void> {
  if (!insideNativeShell()) {
    setUpdaterState({ phase: "current" });
    return;
  }
  if (install) return;
  // A copy that may not update itself is told apart before "checking" goes out, so the agent is
  // not left believing a check runs that never ends.
  if (!(await selfUpdateAllowed())) {
    setUpdaterState({ phase: "manual" });
    return;
  }
  if (install) return;
  setUpdaterState({ phase: "checking" });
  if (!(await updaterKeyGate())) {
    setUpdaterState({ phase: "unsigned" });
    return;
  }
  let found: PendingUpdate | null;
  try {
    found = readUpdate(await invoke<unknown>("plugin:updater|check", {}));
  } catch (error) {
    if (install) return;
    dropPending();
    setUpdaterState(classifyUpdateError(error));
    return;
  }
  // An install that began while this check ran owns the state now.
  if (install) return;
  dropPending();
  pending = found;
  setUpdaterState(found ? { phase: "available", version: found.version } : { phase: "current" });
}

async function runInstall(update: PendingUpdate): Promise<void> {
  let downloaded = 0;
  let total = 0;
  setUpdaterState({ phase: "downloading", version: update.version, percent: 0 });
  const channel = new BridgeChannel<DownloadEvent>((event) => {
    if (event.event === "Started") {
      total = Number(event.data?.contentLength ?? 0) || 0;
    } else if (event.event === "Progress") {
      downloaded += Number(event.data?.chunkLength ?? 0) || 0;
      const percent = total > 0 ? Math.min(100, Math.round((downloaded / total) * 100)) : 0;
      if (state.phase !== "downloading" || state.percent !== percent) {
        setUpdaterState({ phase: "downloading", version: update.version, percent });
      }
    }
  });
  let outcome: UpdaterState;
  try {
    await invoke("plugin:updater|download_and_install", { rid: update.rid, onEvent: channel, headers: [] });
    if (pending === update) pending = null;
    outcome = { phase: "ready", version: update.version };
  } catch (error) {
    outcome = classifyUpdateError(error);
  }
  // The install is over before anyone hears of its outcome, so a restart it leads to may run.
  install = null;
  setUpdaterState(outcome);
}

export function installUpdate(): Promise<void> {
  if (!pending || install) return Promise.resolve();
  install = runInstall(pending);
  return install;
}

/** Restarts into the installed update. While an install is writing the package the restart
 *  waits for it, and runs only when the install succeeded. */
export async function restartApp(): Promise<void> {
  if (install) {
    await install;
    if (state.phase !== "ready") return;
  }
  try {
    await relaunch();
  } catch (error) {
    setUpdaterState({ phase: "failed", reason: textOf(error) });
  }
}

function updateDemanded(): boolean {
  const update = useAppStore.getState().status?.update;
  return update?.required === true || update?.requested === true;
}

function autoAdvance(): void {
  if (state.phase === "available") void installUpdate();
  else if (state.phase === "ready" && updateDemanded()) void restartApp();
}

export function startUpdater(): void {
  if (started) return;
  started = true;
  listeners.add(autoAdvance);
  void checkForUpdate();
  const timer = setInterval(() => void checkForUpdate(), updateCheckIntervalMs);
  let requested = useAppStore.getState().status?.update?.requested === true;
  const unsubscribe = useAppStore.subscribe((store) => {
    const now = store.status?.update?.requested === true;
    if (now && !requested) {
      if (state.phase === "current" || state.phase === "unreachable" || state.phase === "failed") void checkForUpdate();
      else autoAdvance();
    }
    requested = now;
  });
  stopForTests = () => {
    clearInterval(timer);
    unsubscribe();
  };
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useUpdater() {
  const current = useSyncExternalStore(subscribe, updaterState);
  const required = useAppStore((s) => s.status?.update?.required === true);
  return { state: current, check: checkForUpdate, install: installUpdate, restart: restartApp, required };
}

/** Puts the machine back to its first state; for tests. */
export function resetUpdaterForTests(): void {
  stopForTests?.();
  stopForTests = null;
  state = { phase: "checking" };
  pending = null;
  install = null;
  listeners.clear();
  started = false;
}
