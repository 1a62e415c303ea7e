import { rememberSecret } from "@/problems/secrets";
import { agentGetJson, agentPostJson, agentRequest } from "../client";
import { isObject, readObject, readText } from "../read";
import { readAgentStatus, type AgentStatus } from "./fleet";

export interface LoginState {
  phase: string;
  authorizeUrl: string;
  userCode: string;
  verificationUri: string;
  verificationUriComplete: string;
  failureReason: string;
}

export const emptyLogin: LoginState = {
  phase: "",
  authorizeUrl: "",
  userCode: "",
  verificationUri: "",
  verificationUriComplete: "",
  failureReason: "",
};

export type PrivacySettings = Record<string, unknown>;

export interface RelayUsage {
  state?: string;
  peers?: number;
  peersOnRelayNow?: number;
  bytes?: number;
  spaceBytes?: number;
  allowanceBytes?: number;
  paths?: { path: string; hostname: string }[];
  [key: string]: unknown;
}

export function readLoginState(value: unknown): LoginState {
  const o = readObject(value);
  return {
    phase: readText(o.phase),
    authorizeUrl: readText(o.authorizeUrl),
    userCode: readText(o.userCode),
    verificationUri: readText(o.verificationUri),
    verificationUriComplete: readText(o.verificationUriComplete),
    failureReason: readText(o.failureReason),
  };
}

export async function beginLoginRequest(): Promise<LoginState> {
  return readLoginState(JSON.parse(await agentPostJson("/api/login", {})));
}

export async function fetchLogin(): Promise<LoginState> {
  return readLoginState(await agentGetJson("/api/login"));
}

export async function enrollWithAccount(hostname: string, role: string): Promise<AgentStatus> {
  return readAgentStatus(JSON.parse(await agentPostJson("/api/enroll", { hostname, role })));
}

export async function enrollWithKey(controlUrl: string, authenticationKey: string, hostname: string): Promise<AgentStatus> {
  rememberSecret(authenticationKey);
  return readAgentStatus(JSON.parse(await agentPostJson("/api/enroll", { controlUrl, authenticationKey, hostname })));
}

export async function resetDevice(scope: "everything" | "disconnect"): Promise<void> {
  await agentPostJson("/api/reset", { scope });
}

export async function fetchPrivacy(): Promise<PrivacySettings> {
  return readObject(await agentGetJson("/api/privacy"));
}

export async function updatePrivacy(change: PrivacySettings): Promise<PrivacySettings> {
  const text = await agentRequest("/api/privacy", {
    method: "PUT",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(change),
  });
  return readObject(JSON.parse(text));
}

/** The relay usage as the agent sends it; no reader stands between. */
export async function fetchRelayUsage(): Promise<RelayUsage> {
  const answer = await agentGetJson("/api/relay-usage");
  return isObject(answer) ? (answer as RelayUsage) : {};
}

/**
 * Saves privacy switches: sends the keys whose flags in `next` differ from `held`, the settings as
 * the agent last answered them, and answers the settings the agent holds afterwards. Nothing to
 * send sends nothing.
 */
export async function savePrivacy(held: PrivacySettings, next: PrivacySettings): Promise<PrivacySettings> {
  const changed = Object.fromEntries(Object.entries(next).filter(([key, flag]) => !Object.is(held[key], flag)));
  if (Object.keys(changed).length === 0) return held;
  return updatePrivacy(changed);
}
