// A scripted stand-in for the browser's fetch: answers agent requests from a
// table of routes and records each request. Tests mock "@/bridge" so the
// client uses the browser path.
import { vi } from "vitest";

export interface Recorded {
  method: string;
  path: string;
  body: unknown;
  signal: AbortSignal | null;
}

export type RouteAnswer = Response | unknown | ((body: unknown, call: Recorded) => Response | unknown | Promise<Response | unknown>);

const base = "http://127.0.0.1:36121";

export function json(value: unknown, status = 200): Response {
  return new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });
}

export function mockAgent(routes: Record<string, RouteAnswer> = {}) {
  const calls: Recorded[] = [];
  const table = { ...routes };
  const fetchMock = vi.fn(async (input: string | URL | Request, init?: RequestInit) => {
    const url = String(input instanceof Request ? input.url : input);
    const path = url.startsWith(base) ? url.slice(base.length) : url;
    const method = (init?.method ?? "GET").toUpperCase();
    let body: unknown = undefined;
    if (typeof init?.body === "string") {
      try {
        body = JSON.parse(init.body);
      } catch {
        body = init.body;
      }
    }
    const call: Recorded = { method, path, body, signal: init?.signal ?? null };
    calls.push(call);
    // As the browser's fetch does, an already aborted request fails at once.
    if (init?.signal?.aborted) throw new DOMException("the request was aborted", "AbortError");
    const answer = table[`${method} ${path}`];
    if (answer === undefined) return new Response("404 page not found", { status: 404 });
    const value = typeof answer === "function" ? await (answer as (b: unknown, c: Recorded) => unknown)(body, call) : answer;
    if (value instanceof Response) return value.clone();
    if (value instanceof Error) throw value;
    return json(value);
  });
  vi.stubGlobal("fetch", fetchMock);
  return {
    calls,
    route(key: string, answer: RouteAnswer) {
      table[key] = answer;
    },
    paths: () => calls.map((c) => `${c.method} ${c.path}`),
    bodyOf: (key: string) => calls.find((c) => `${c.method} ${c.path}` === key)?.body,
  };
}
