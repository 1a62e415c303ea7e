import { availabilityOf } from "@/agent/errors";
import {
  fetchSessions,
  fetchTunnels,
  forgetSessionRequest,
} from "@/agent/api/sessions";
import { readStoredGrouping, storeGrouping } from "@/agent/api/session-groups";
import { latestGate } from "@/kit/actions";
import type { SessionsSlice } from "../state/sessions";
import type { SliceCreator } from "../types";

export type { SessionReference, SessionsSlice } from "../state/sessions";

// The newest word on the sessions and the forwards wins: an update from the live channel, or a
// later read, makes the answer of a read that was under way before it count for nothing.
const sessionsGate = latestGate();
const tunnelsGate = latestGate();

export const createSessionsSlice: SliceCreator<SessionsSlice> = (set, get) => ({
  sessions: null,
  sessionsAvailability: "loading",
  tunnels: null,
  openSession: null,
  composingSession: false,
  newSessionKind: "agent",
  newSessionNode: null,
  sessionGrouping: readStoredGrouping(),
  applySessions(overview) {
    sessionsGate.begin();
    set({ sessions: overview, sessionsAvailability: "ready" });
  },
  applyTunnels(tunnels) {
    tunnelsGate.begin();
    set({ tunnels });
  },
  async loadSessions() {
    const ticket = sessionsGate.begin();
    try {
      const overview = await fetchSessions();
      if (sessionsGate.isCurrent(ticket)) set({ sessions: overview, sessionsAvailability: "ready" });
    } catch (error) {
      if (sessionsGate.isCurrent(ticket)) set({ sessionsAvailability: availabilityOf(error) });
    }
  },
  async loadTunnels() {
    const ticket = tunnelsGate.begin();
    try {
      const tunnels = await fetchTunnels();
      if (tunnelsGate.isCurrent(ticket)) set({ tunnels });
    } catch {
      // Kept as it was; the next load or channel update brings it.
    }
  },
  showSession(reference) {
    set({ openSession: reference, screen: "session", composingSession: false });
  },
  startNewSession(kind = "agent", node) {
    set({ screen: "sessions", composingSession: true, newSessionKind: kind, newSessionNode: node ?? null });
  },
  closeNewSession() {
    set({ composingSession: false });
  },
  setSessionGrouping(grouping) {
    storeGrouping(grouping);
    set({ sessionGrouping: grouping });
  },
  async forgetSession(session) {
    await forgetSessionRequest(session.node, session.identifier);
    const state = get();
    const open = state.openSession;
    if (open && open.node === session.node && open.identifier === session.identifier && state.screen === "session") {
      set({ openSession: null, screen: "sessions" });
    }
    const overview = get().sessions;
    if (!overview) return;
    const device = overview.devices.find((d) => d.sessions.includes(session) || d.sessions.some((s) => s.node === session.node && s.identifier === session.identifier));
    if (!device?.thisDevice) return;
    set({
      sessions: {
        ...overview,
        devices: overview.devices.map((d) =>
          d === device ? { ...d, sessions: d.sessions.filter((s) => !(s.node === session.node && s.identifier === session.identifier)) } : d,
        ),
      },
    });
  },
});
