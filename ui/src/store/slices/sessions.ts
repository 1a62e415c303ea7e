import { availabilityOf } from "@/agent/errors";
import {
  fetchSessions,
  fetchTunnels,
  forgetSessionRequest,
} from "@/agent/api/sessions";
import { readStoredGrouping, storeGrouping } from "@/agent/api/session-groups";
import type { SessionsSlice } from "../state/sessions";
import type { SliceCreator } from "../types";

export type { SessionReference, SessionsSlice } from "../state/sessions";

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
    set({ sessions: overview, sessionsAvailability: "ready" });
  },
  applyTunnels(tunnels) {
    set({ tunnels });
  },
  async loadSessions() {
    try {
      get().applySessions(await fetchSessions());
    } catch (error) {
      set({ sessionsAvailability: availabilityOf(error) });
    }
  },
  async loadTunnels() {
    try {
      set({ tunnels: await fetchTunnels() });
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
