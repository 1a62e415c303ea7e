import type { AccessAction, AccessOverview, AccessStanding, Grant, RolePreset, SpaceInUse } from "@/agent/api/access";
import { localDateTime, plural } from "@/look/display";

/** Sends one access change; answers whether it went through. */
export type ChangeAccess = (build: () => AccessAction) => Promise<boolean>;

export type AccessSpace = AccessOverview["spaces"][number];
export type AccessDevice = AccessOverview["devices"][number];

export const presetLabels: Record<RolePreset, string> = {
  user: "User: see it, use its models",
  operator: "Operator: also manage models and agents",
  developer: "Developer: also terminal, agents, folders, ports",
  admin: "Admin: everything",
};

/** The entries of an answer's list that are records at all; the access answers come unread. */
export function records<T>(list: unknown): T[] {
  return Array.isArray(list) ? (list.filter((item) => typeof item === "object" && item !== null && !Array.isArray(item)) as T[]) : [];
}

/** An access overview with its lists made safe to walk. */
export function tidyOverview(overview: unknown): { spaces: AccessSpace[]; devices: AccessDevice[] } {
  const o = typeof overview === "object" && overview !== null ? (overview as Partial<AccessOverview>) : {};
  return {
    spaces: records<AccessSpace>(o.spaces).map((space) => ({ ...space, members: records(space.members) })),
    devices: records<AccessDevice>(o.devices).map((device) => ({ ...device, grants: records(device.grants) })),
  };
}

export interface Choice {
  value: string;
  label: string;
}

/** The options of a select, with the current value added first when none of them holds it,
 *  so that a select never shows one value while a save would send another. */
export function withCurrent(options: Choice[], current: string, label: (value: string) => string = (v) => v): Choice[] {
  return options.some((option) => option.value === current) ? options : [{ value: current, label: label(current) }, ...options];
}

export function presetLabel(value: string): string {
  return Object.prototype.hasOwnProperty.call(presetLabels, value) ? presetLabels[value as RolePreset] : value;
}

export function spaceMachinesText(space: SpaceInUse): string {
  let text = `${space.devices} machine${space.devices === 1 ? "" : "s"}`;
  const open = space.openSessions?.length ?? 0;
  if (open > 0) text += ` · ${open} ${plural(open, "session", "sessions")} open`;
  return text;
}

export function spaceName(space: Pick<SpaceInUse, "name" | "user">): string {
  return space.name !== "" && space.name !== undefined ? space.name : space.user;
}

export function stopUsingText(openSessions: SpaceInUse["openSessions"]): string {
  const count = openSessions.length;
  // The agent may refuse without naming the sessions; a count of none would read wrong.
  if (count === 0) {
    return "Stopping this disconnects the open sessions in this space. They keep running there, and you can pick them up again when you use this space again. Are you sure?";
  }
  const list = openSessions.map((s) => `${s.title !== "" && s.title !== undefined ? s.title : s.agent} on ${s.node}`).join(", ");
  return `Stopping this disconnects ${count} open session${count === 1 ? "" : "s"} (${list}). They keep running there, and you can pick them up again when you use this space again. Are you sure?`;
}

export function standingText(standing: AccessStanding): string {
  if (standing.privacy === "private") {
    const who = standing.assignedTo ? standing.assignedTo : "the person it is assigned to";
    return `A company machine, private to ${who}: the space's admins manage its runners, models and settings, but not its terminal, files or sessions.`;
  }
  if (standing.privacy === "open") {
    return `A company machine${standing.assignedTo ? ` assigned to ${standing.assignedTo}` : ""}, open to the space's admins.`;
  }
  const people = typeof standing.people === "number" ? standing.people : 0;
  return `Shared with ${people}${people === 1 ? " person" : " people"}.`;
}

/** Who may be given access to a device, as "person:{userId}" or "space:{spaceId}" options. */
export function grantSubjects(device: AccessDevice, spaces: AccessSpace[]): Choice[] {
  if (device.personal) {
    const people = new Map<string, string>();
    for (const space of spaces) for (const member of space.members) people.set(member.userId, member.name);
    const subjects: Choice[] = [...people].map(([userId, name]) => ({ value: `person:${userId}`, label: name }));
    for (const space of spaces) {
      if (space.rules?.membersMayShare === true) subjects.push({ value: `space:${space.spaceId}`, label: `Everyone in ${space.name}` });
    }
    return subjects;
  }
  const own = spaces.find((space) => space.spaceId === device.spaceId);
  const members = (own?.members ?? []).filter((member) => member.role === "member");
  return [
    { value: `space:${device.spaceId}`, label: `Everyone in ${device.spaceName}` },
    ...members.map((member) => ({ value: `person:${member.userId}`, label: member.name })),
  ];
}

export function grantSubjectName(grant: Grant, spaces: AccessSpace[]): string {
  if (grant.subjectKind === "space") {
    const space = spaces.find((s) => s.spaceId === grant.subjectId);
    return `Everyone in ${space ? space.name : "a space"}`;
  }
  for (const space of spaces) {
    const member = space.members.find((m) => m.userId === grant.subjectId);
    if (member) return member.name;
  }
  return "someone";
}

export function grantText(grant: Grant, spaces: AccessSpace[]): string {
  const what = grant.resource ? `${grant.resource.kind} ${grant.resource.name}` : (grant.permissions ?? []).join(", ");
  let text = `${grantSubjectName(grant, spaces)} · ${what}`;
  if (grant.expiresAt) text += ` · until ${localDateTime(grant.expiresAt)}`;
  return text;
}

export interface GrantForm {
  subject: string;
  preset: RolePreset;
  folder: string;
  /** The value of a local date-and-time field, empty for no end. */
  until: string;
}

export const incompleteEndText = "the end date is incomplete — give a date and a time, or clear it for no end";

export function grantAction(nodeId: string, form: GrantForm): AccessAction {
  const colon = form.subject.indexOf(":");
  const kind = form.subject.slice(0, colon) === "space" ? "space" : "person";
  const subject = { kind, id: form.subject.slice(colon + 1) } as const;
  if (form.until !== "" && /^\d{4,}-\d{2}-\d{2}$/.test(form.until.trim())) throw new Error(incompleteEndText);
  const end = form.until !== "" ? new Date(form.until) : null;
  // A date that does not read must never turn into a grant without end.
  if (end !== null && Number.isNaN(end.getTime())) throw new Error("the end date is not a valid time");
  const expiresAt = end !== null ? end.toISOString() : null;
  const folder = form.folder.trim();
  if (folder !== "") {
    return {
      action: "grant",
      nodeId,
      subject,
      permissions: ["storage.read", "storage.write"],
      resource: { kind: "folder", name: folder },
      expiresAt,
    };
  }
  return { action: "grant", nodeId, subject, preset: form.preset, expiresAt };
}
