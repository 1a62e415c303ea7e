import { accessRequest } from "../client";
import { readObject } from "../read";

// Access answers are used as they come: the settings page reads them directly.

export interface SpaceInUse {
  user: string;
  name: string;
  inUse: boolean;
  devices: number;
  openSessions: { title: string; agent: string; node: string }[];
}

export interface AccessStanding {
  live: boolean;
  privacy?: "private" | "open";
  assignedTo: string;
  people: number;
}

export interface Grant {
  id: string;
  subjectKind: string;
  subjectId: string;
  resource: { kind: string; name: string } | null;
  permissions: string[];
  expiresAt: string;
}

export interface AccessOverview {
  spaces: {
    spaceId: string;
    name: string;
    role: string;
    rules: { defaultPreset: string; membersMayShare: boolean };
    members: { userId: string; name: string; role: string }[];
  }[];
  devices: {
    nodeId: string;
    name: string;
    personal: boolean;
    spaceId: string;
    spaceName: string;
    assignedUserId?: string;
    privacy?: "open" | "private";
    grants: Grant[];
  }[];
}

export const rolePresets = ["user", "operator", "developer", "admin"] as const;
export type RolePreset = (typeof rolePresets)[number];

export type AccessAction =
  | { action: "rules"; spaceId: string; defaultPreset: string; membersMayShare: boolean }
  | { action: "machine"; spaceId: string; nodeId: string; assignedUserId: string | null; privacy: "open" | "private" }
  | ({ action: "grant"; nodeId: string; subject: { kind: "person" | "space"; id: string }; expiresAt: string | null } & (
      | { preset: RolePreset }
      | { permissions: ["storage.read", "storage.write"]; resource: { kind: "folder"; name: string } }
    ))
  | { action: "revoke"; grantId: string };

function spacesOf(answer: unknown): SpaceInUse[] {
  const spaces = readObject(answer).spaces;
  return Array.isArray(spaces) ? (spaces as SpaceInUse[]) : [];
}

export async function getSpacesInUse(): Promise<SpaceInUse[]> {
  return spacesOf(await accessRequest("GET", "/api/spaces-in-use"));
}

/** A space with open sessions may refuse with an `AccessError` of status 409; resend with `confirm` true. */
export async function setSpaceInUse(user: string, inUse: boolean, confirm = false): Promise<SpaceInUse[]> {
  return spacesOf(await accessRequest("PUT", "/api/spaces-in-use", { user, inUse, confirm }));
}

export async function getAccess(): Promise<AccessOverview> {
  return (await accessRequest("GET", "/api/access")) as AccessOverview;
}

export async function changeAccess(action: AccessAction): Promise<unknown> {
  return accessRequest("POST", "/api/access", action);
}

export async function getAccessList(): Promise<AccessStanding> {
  return (await accessRequest("GET", "/api/access-list")) as AccessStanding;
}
