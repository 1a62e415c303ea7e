import type { Availability } from "@/agent/errors";
import type { Session, SessionsOverview, Tunnels } from "@/agent/api/sessions";
import type { SessionGrouping } from "@/agent/api/session-groups";

export interface SessionReference {
  node: string;
  identifier: string;
}

export interface SessionsSlice {
  sessions: SessionsOverview | null;
  sessionsAvailability: Availability;
  tunnels: Tunnels | null;
  openSession: SessionReference | null;
  composingSession: boolean;
  newSessionKind: "agent" | "terminal";
  newSessionNode: string | null;
  sessionGrouping: SessionGrouping;
  applySessions(overview: SessionsOverview): void;
  applyTunnels(tunnels: Tunnels): void;
  loadSessions(): Promise<void>;
  loadTunnels(): Promise<void>;
  showSession(reference: SessionReference): void;
  startNewSession(kind?: "agent" | "terminal", node?: string): void;
  closeNewSession(): void;
  setSessionGrouping(grouping: SessionGrouping): void;
  forgetSession(session: Session): Promise<void>;
}
