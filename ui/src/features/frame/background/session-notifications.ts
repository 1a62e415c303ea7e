import type { Session, SessionDevice, SessionsOverview } from "@/agent/api/sessions";
import { deviceLabel, needsUser, projectOf, sessionKey, wasPrompted } from "@/agent/api/session-groups";
import { agentDisplayName } from "@/look/display";
import { showDesktopNotification, windowFocused } from "@/look/notify";
import { useAppStore } from "@/store";

export const needsYouDelayMs = 10_000;
export const finishedGapMs = 30_000;
export const reopenWindowMs = 20_000;

interface Condition {
  needs: boolean;
  working: boolean;
  state: string;
}

const unseen: Condition = { needs: false, working: false, state: "running" };

function find(overview: SessionsOverview | null, node: string, identifier: string) {
  for (const device of overview?.devices ?? []) {
    if (device.node !== node) continue;
    const session = device.sessions.find((s) => s.identifier === identifier);
    if (session) return { device, session };
  }
  return null;
}

function who(session: Session): string {
  if (session.parentIdentifier === "") return agentDisplayName(session.agent);
  return `Sub-agent "${session.label !== "" ? session.label : agentDisplayName(session.agent)}"`;
}

function where(device: SessionDevice, session: Session): string {
  const label = deviceLabel(device);
  if (session.title !== "") return `${label} · ${session.title}`;
  const project = projectOf(device, session).name;
  return project !== "" ? `${label} · ${project}` : label;
}

let started = false;

/** Raises desktop notifications when a session needs the user, finishes or stops. */
export function sessionNotifications(): void {
  if (started) return;
  started = true;
  const conditions = new Map<string, Condition>();
  const lastFinished = new Map<string, number>();
  const opened = new Set<string>();
  let lastNotified: { node: string; identifier: string; time: number } | null = null;
  let examinedOnce = false;

  const notify = (device: SessionDevice, session: Session, kind: string, body: string) => {
    const s = useAppStore.getState();
    const showing =
      s.screen === "session" && s.openSession?.node === device.node && s.openSession.identifier === session.identifier;
    if (windowFocused() && showing) return;
    // Focusing the window opens the session only when the user was told about it.
    void showDesktopNotification(`${who(session)} ${kind}`, body).then((shown) => {
      if (shown) lastNotified = { node: device.node, identifier: session.identifier, time: Date.now() };
    });
  };

  const examine = (overview: SessionsOverview) => {
    const first = !examinedOnce;
    examinedOnce = true;
    for (const device of overview.devices) {
      for (const session of device.sessions) {
        const key = sessionKey(device.node, session.identifier);
        const before = conditions.get(key) ?? unseen;
        const needs = needsUser(session);
        // Most sessions of an overview have not changed; they cost one look-up.
        if (before.needs === needs && before.working === session.working && before.state === session.state) continue;
        const now: Condition = { needs, working: session.working, state: session.state };
        conditions.set(key, now);
        if (first) continue;
        const prompted = wasPrompted(device.node, session.identifier);

        if (now.needs && !before.needs) {
          setTimeout(() => {
            const found = find(useAppStore.getState().sessions, device.node, session.identifier);
            if (!found || !needsUser(found.session)) return;
            const what = found.session.awaitingPermission ? "permission" : "answer";
            notify(found.device, found.session, "needs you", `Waiting for your ${what} on ${where(found.device, found.session)}`);
          }, needsYouDelayMs);
        }
        if (before.working && !now.working && !now.needs && now.state === "running" && prompted) {
          const last = lastFinished.get(key);
          if (last === undefined || Date.now() - last >= finishedGapMs) {
            lastFinished.set(key, Date.now());
            notify(device, session, "finished", `Done on ${where(device, session)} — open it to read the answer`);
          }
        }
        if (before.state === "running" && now.state === "failed" && (prompted || opened.has(key))) {
          const reason = session.reason !== "" ? session.reason : "It ended unexpectedly";
          notify(device, session, "stopped", `${reason} — on ${deviceLabel(device)}`);
        }
      }
    }
  };

  let previous = useAppStore.getState();
  useAppStore.subscribe((state) => {
    const before = previous;
    previous = state;
    if (state.openSession !== before.openSession && state.openSession) {
      opened.add(sessionKey(state.openSession.node, state.openSession.identifier));
    }
    if (state.sessions !== before.sessions && state.sessions) examine(state.sessions);
  });

  window.addEventListener("focus", () => {
    const last = lastNotified;
    lastNotified = null;
    if (last && Date.now() - last.time <= reopenWindowMs) {
      useAppStore.getState().showSession({ node: last.node, identifier: last.identifier });
    }
  });
}
