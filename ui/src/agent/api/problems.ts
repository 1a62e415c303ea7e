import { agentBaseUrl, agentFetch, agentRequest, problemReportTimeout, shortPostTimeout } from "../client";

export type Delivery = "answered" | "unreachable";

export interface ProblemAnswer {
  sent?: boolean;
  reason?: string;
  [key: string]: unknown;
}

const surface = "desktop";

function jsonPost(body: unknown): RequestInit {
  return { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
}

/** POST /api/problems through the core helper; the feedback page reads the answer. */
export async function sendProblem(kind: string, text: string, appVersion: string): Promise<unknown> {
  const answer = await agentRequest("/api/problems", jsonPost({ kind, text, appVersion, surface }), problemReportTimeout);
  return JSON.parse(answer) as unknown;
}

async function postWithDeadline(path: string, body: unknown, timeoutMs: number): Promise<Response> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const response = await agentFetch(agentBaseUrl + path, { ...jsonPost(body), signal: controller.signal });
    return response;
  } finally {
    clearTimeout(timer);
  }
}

export async function sendFeedback(title: string, body: string, appVersion: string): Promise<unknown> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), problemReportTimeout);
  let status: number;
  let text: string;
  try {
    const response = await agentFetch(agentBaseUrl + "/api/feedback", {
      ...jsonPost({ title, body, appVersion, surface }),
      signal: controller.signal,
    });
    status = response.status;
    text = await response.text();
  } finally {
    clearTimeout(timer);
  }
  if (status === 404) {
    const joined = [title, body].filter((part) => part !== "").join("\n\n");
    return sendProblem("feature", joined, appVersion);
  }
  if (status < 200 || status > 299) throw new Error(`agent answered ${status} on /api/feedback: ${text}`);
  return JSON.parse(text) as unknown;
}

/** Any HTTP answer counts as delivered; only a request that failed to go through is "unreachable". */
async function deliver(path: string, body: unknown): Promise<Delivery> {
  try {
    const response = await postWithDeadline(path, body, shortPostTimeout);
    // Drain the body so the connection is released; its content is not read.
    await response.text().catch(() => "");
    return "answered";
  } catch {
    return "unreachable";
  }
}

export function sendScreenProblem(text: string, location: string, appVersion: string): Promise<Delivery> {
  return deliver("/api/problems", { kind: "screen", text, location, appVersion, surface });
}

export function sendUsageEvents(events: unknown[]): Promise<Delivery> {
  return deliver("/api/analytics", { surface, events });
}
