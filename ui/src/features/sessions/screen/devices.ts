import type { Session, SessionDevice, SessionsOverview } from "@/agent/api/sessions";
import { abilitiesOf, type SessionAbilities } from "../views";

/** The device of a node in the overview; "local" names this device when no entry carries it. */
export function deviceOfNode(overview: SessionsOverview | null, node: string): SessionDevice | undefined {
  const devices = overview?.devices ?? [];
  return devices.find((device) => device.node === node) ?? (node === "local" ? devices.find((device) => device.thisDevice) : undefined);
}

export function sessionOf(device: SessionDevice | undefined, identifier: string): Session | null {
  return device?.sessions.find((session) => session.identifier === identifier) ?? null;
}

const knownAbilities = new Map<string, SessionAbilities>();

/** The device's abilities as one object per combination of flags, so that a new overview with the
 *  same flags gives the very same object and the conversation does not draw again. */
export function stableAbilities(device: SessionDevice | undefined): SessionAbilities {
  const abilities = abilitiesOf(device);
  const key = Object.values(abilities).map(Number).join("");
  const known = knownAbilities.get(key);
  if (known) return known;
  knownAbilities.set(key, abilities);
  return abilities;
}
