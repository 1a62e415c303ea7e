import { createContext, useContext } from "react";
import type { SessionDevice } from "@/agent/api/sessions";

/** What the session's device can do, from its entry in the sessions overview (`hasHistory`: the
 *  device keeps blobs and whole histories to fetch). */
export type SessionAbilities = Pick<
  SessionDevice,
  "canAttachFiles" | "canQueue" | "canDequeue" | "canConfigure" | "canElicit" | "hasHistory" | "canReadFiles" | "canResume"
>;

export const noAbilities: SessionAbilities = {
  canAttachFiles: false,
  canQueue: false,
  canDequeue: false,
  canConfigure: false,
  canElicit: false,
  hasHistory: false,
  canReadFiles: false,
  canResume: false,
};

export function abilitiesOf(device: SessionDevice | null | undefined): SessionAbilities {
  if (!device) return noAbilities;
  return {
    canAttachFiles: device.canAttachFiles,
    canQueue: device.canQueue,
    canDequeue: device.canDequeue,
    canConfigure: device.canConfigure,
    canElicit: device.canElicit,
    hasHistory: device.hasHistory,
    canReadFiles: device.canReadFiles,
    canResume: device.canResume,
  };
}

/** What the file viewer shows: a file on the session's device, or content already in the page. */
export type FileSource =
  | { kind: "file"; node: string; identifier: string; path: string }
  | ({ kind: "inline"; name: string; mimeType: string } & ({ text: string } | { bytes: Uint8Array } | { base64: string }));

export interface SessionContextValue {
  node: string;
  identifier: string;
  abilities: SessionAbilities;
  agentName: string;
  /** The session's folder. */
  workspace: string;
  openFile(path: string): void;
  preview(source: FileSource): void;
  /** Scrolls to a tool card and opens it. */
  showTool(toolCallId: string): void;
}

const nothing = () => undefined;

export const outsideSession: SessionContextValue = {
  node: "",
  identifier: "",
  abilities: noAbilities,
  agentName: "The agent",
  workspace: "",
  openFile: nothing,
  preview: nothing,
  showTool: nothing,
};

/** The session body provides it; give it a value that keeps its identity while nothing changes,
 *  or every item of the conversation draws again. */
export const SessionContext = createContext<SessionContextValue>(outsideSession);

export function useSessionContext(): SessionContextValue {
  return useContext(SessionContext);
}
