import { insideNativeShell, invoke, pluginFetch } from "@/bridge";
import { AccessError, AgentHttpError, MissingEndpointError, missingEndpointText } from "./errors";
import { isObject, readObject } from "./read";

export const agentBaseUrl = "http://127.0.0.1:36121";

export const coreTimeout = 30_000;
export const transcribeTimeout = 300_000;
export const problemReportTimeout = 90_000;
export const shortPostTimeout = 30_000;
export const sessionBlobTimeout = 60_000;
export const sessionFileTimeout = 120_000;

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// One page-wide slot. A text answer stays for the page's life; a null answer
// empties the slot again so that the next request asks the native side anew
// (the token file may appear once the agent has started).
let tokenMemo: Promise<string | null> | null = null;

export function getControlToken(): Promise<string | null> {
  if (tokenMemo) return tokenMemo;
  const first: Promise<string | null> = insideNativeShell()
    ? invoke<unknown>("agent_control_token").then(
        (value) => (typeof value === "string" && value.trim() !== "" ? value.trim() : null),
        () => null,
      )
    : Promise.resolve(null);
  const memo = first.then((value) => {
    if (value === null && tokenMemo === memo) tokenMemo = null;
    return value;
  });
  tokenMemo = memo;
  return memo;
}

/** Forgets the token; only tests need this. */
export function resetControlToken(): void {
  tokenMemo = null;
}

function sameOriginAsAgent(url: string): boolean {
  try {
    return new URL(url).origin === agentBaseUrl;
  } catch {
    return false;
  }
}

/** The one gate of all agent traffic. */
export async function agentFetch(url: string, init: RequestInit = {}): Promise<Response> {
  const token = await getControlToken();
  const headers = new Headers(init.headers);
  // The token only ever goes to the agent itself, never to an address a
  // caller may have taken from data.
  if (token !== null && !headers.has("Authorization") && sameOriginAsAgent(url)) {
    headers.set("Authorization", `Bearer ${token}`);
  }
  const request: RequestInit = { ...init, headers };
  return insideNativeShell() ? pluginFetch(url, request) : fetch(url, request);
}

interface Deadline {
  signal: AbortSignal;
  clear(): void;
}

/** Combines the caller's signal with an abort after `timeoutMs` (none when null). */
function deadline(callerSignal: AbortSignal | null | undefined, timeoutMs: number | null): Deadline {
  const controller = new AbortController();
  const forward = () => controller.abort(callerSignal?.reason);
  if (callerSignal) {
    if (callerSignal.aborted) forward();
    else callerSignal.addEventListener("abort", forward, { once: true });
  }
  const timer =
    timeoutMs === null
      ? undefined
      : setTimeout(
          () => controller.abort(new DOMException("the agent did not answer in time", "TimeoutError")),
          timeoutMs,
        );
  return {
    signal: controller.signal,
    clear() {
      if (timer !== undefined) clearTimeout(timer);
      callerSignal?.removeEventListener("abort", forward);
    },
  };
}

interface RawAnswer {
  status: number;
  ok: boolean;
  text: string;
}

async function sendForText(path: string, init: RequestInit, timeoutMs: number | null): Promise<RawAnswer> {
  const limit = deadline(init.signal, timeoutMs);
  try {
    const response = await agentFetch(agentBaseUrl + path, { ...init, signal: limit.signal });
    const text = await response.text();
    return { status: response.status, ok: response.status >= 200 && response.status <= 299, text };
  } finally {
    limit.clear();
  }
}

function parseOrNull(text: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

/** The core helper: answers the body text, raises on a status outside 200-299. */
export async function agentRequest(path: string, init: RequestInit = {}, timeoutMs: number | null = coreTimeout): Promise<string> {
  const answer = await sendForText(path, init, timeoutMs);
  if (!answer.ok) {
    throw new AgentHttpError(
      `agent answered ${answer.status} on ${path}: ${answer.text}`,
      answer.status,
      readObject(parseOrNull(answer.text)),
    );
  }
  return answer.text;
}

export async function agentGetJson<T = unknown>(path: string): Promise<T | null> {
  const text = await agentRequest(path, { method: "GET" });
  return text === "" ? null : (JSON.parse(text) as T);
}

function jsonInit(method: string, body: unknown): RequestInit {
  return { method, headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
}

export function agentPostJson(path: string, body: unknown): Promise<string> {
  return agentRequest(path, jsonInit("POST", body));
}

export function agentPatchJson(path: string, body: unknown): Promise<string> {
  return agentRequest(path, jsonInit("PATCH", body));
}

export function agentDelete(path: string): Promise<string> {
  return agentRequest(path, { method: "DELETE" });
}

function bodyInit(method: string, body: unknown): RequestInit {
  return body === undefined ? { method } : jsonInit(method, body);
}

type ErrorText = (parsed: unknown, raw: string, status: number) => string;

const catalogErrorText: ErrorText = (parsed, raw, status) => {
  const body = readObject(parsed);
  if (typeof body.error === "string" && body.error !== "") return body.error;
  if (isObject(body.error) && typeof body.error.message === "string" && body.error.message !== "") {
    return body.error.message;
  }
  return raw !== "" ? raw : `the daemon answered ${status}`;
};

const plainErrorText: ErrorText = (parsed, raw, status) => {
  const body = readObject(parsed);
  if (typeof body.error === "string" && body.error !== "") return body.error;
  return raw !== "" ? raw : `the daemon answered ${status}`;
};

async function jsonRequest(
  method: string,
  path: string,
  body: unknown,
  timeoutMs: number,
  errorText: ErrorText,
): Promise<unknown> {
  const answer = await sendForText(path, bodyInit(method, body), timeoutMs);
  const parsed = parseOrNull(answer.text);
  if (!answer.ok) {
    if (answer.status === 404 && parsed === null) throw new MissingEndpointError(missingEndpointText(path));
    throw new AgentHttpError(errorText(parsed, answer.text, answer.status), answer.status, readObject(parsed));
  }
  return parsed;
}

const isGet = (method: string) => method.toUpperCase() === "GET";

export function catalogRequest(method: string, path: string, body?: unknown): Promise<unknown> {
  return jsonRequest(method, path, body, isGet(method) ? 30_000 : 120_000, catalogErrorText);
}

export function sessionsRequest(method: string, path: string, body?: unknown, timeoutMs?: number): Promise<unknown> {
  const limit = timeoutMs ?? (isGet(method) ? 30_000 : 60_000);
  return jsonRequest(method, path, body, limit, plainErrorText);
}

export function toolServersRequest(method: string, path: string, body?: unknown): Promise<unknown> {
  const limit = isGet(method) && !path.includes("registry") ? 30_000 : 120_000;
  return jsonRequest(method, path, body, limit, plainErrorText);
}

export async function accessRequest(method: string, path: string, body?: unknown): Promise<unknown> {
  const answer = await sendForText(path, bodyInit(method, body), 30_000);
  const parsed: unknown = answer.text === "" ? {} : JSON.parse(answer.text);
  if (!answer.ok) {
    const error = readObject(parsed).error;
    const message = typeof error === "string" ? error : `the device answered ${answer.status}`;
    throw new AccessError(message, answer.status, parsed);
  }
  return parsed;
}

export interface SessionBytes {
  bytes: Uint8Array;
  contentType: string;
}

export async function fetchSessionBytes(path: string, timeoutMs: number): Promise<SessionBytes> {
  const limit = deadline(undefined, timeoutMs);
  try {
    const response = await agentFetch(agentBaseUrl + path, { method: "GET", signal: limit.signal });
    if (response.status < 200 || response.status > 299) {
      let raw = "";
      try {
        raw = await response.text();
      } catch {
        raw = "";
      }
      const parsed = parseOrNull(raw);
      if (response.status === 404 && parsed === null) {
        throw new MissingEndpointError(missingEndpointText(path.split("?")[0] ?? path));
      }
      throw new AgentHttpError(plainErrorText(parsed, raw, response.status), response.status, readObject(parsed));
    }
    const bytes = new Uint8Array(await response.arrayBuffer());
    return { bytes, contentType: response.headers.get("content-type") ?? "" };
  } finally {
    limit.clear();
  }
}
