import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const bridge = vi.hoisted(() => ({
  inside: false,
  invoke: vi.fn<(cmd: string) => Promise<unknown>>(),
  pluginFetch: vi.fn<(url: string, init?: RequestInit) => Promise<Response>>(),
}));
vi.mock("@/bridge", () => ({
  insideNativeShell: () => bridge.inside,
  invoke: (cmd: string) => bridge.invoke(cmd),
  pluginFetch: (url: string, init?: RequestInit) => bridge.pluginFetch(url, init),
}));

import {
  accessRequest,
  agentFetch,
  agentGetJson,
  agentPostJson,
  agentRequest,
  catalogRequest,
  fetchSessionBytes,
  getControlToken,
  resetControlToken,
  sessionsRequest,
  toolServersRequest,
} from "./client";
import { AccessError, AgentHttpError, MissingEndpointError, availabilityOf, errorMessage } from "./errors";

type Answer = { status?: number; body?: string; headers?: Record<string, string> };
const browserFetch = vi.fn<(url: string, init?: RequestInit) => Promise<Response>>();

function answer({ status = 200, body = "", headers }: Answer = {}): Response {
  const nullBody = status === 204 || body === "";
  return new Response(nullBody ? null : body, { status, headers });
}

function sentHeaders(mock: typeof browserFetch, call = 0): Headers {
  return new Headers(mock.mock.calls[call]?.[1]?.headers);
}

beforeEach(() => {
  resetControlToken();
  bridge.inside = false;
  bridge.invoke.mockReset();
  bridge.pluginFetch.mockReset();
  browserFetch.mockReset();
  vi.stubGlobal("fetch", browserFetch);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("control token and transport", () => {
  it("outside the shell uses the browser's fetch, sends no token and never calls the bridge", async () => {
    browserFetch.mockResolvedValue(answer({ body: "{}" }));
    await agentGetJson("/api/status");
    expect(browserFetch.mock.calls[0]?.[0]).toBe("http://127.0.0.1:36121/api/status");
    expect(sentHeaders(browserFetch).has("Authorization")).toBe(false);
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(bridge.pluginFetch).not.toHaveBeenCalled();
  });

  it("asks again while the token is null, then keeps the first text for good", async () => {
    bridge.inside = true;
    bridge.invoke.mockResolvedValueOnce(null).mockResolvedValueOnce("tok-1").mockResolvedValue("tok-2");
    bridge.pluginFetch.mockImplementation(async () => answer({ body: "{}" }));
    await agentGetJson("/api/status");
    await agentGetJson("/api/status");
    await agentGetJson("/api/status");
    const auth = bridge.pluginFetch.mock.calls.map((c) => new Headers(c[1]?.headers).get("Authorization"));
    expect(auth).toEqual([null, "Bearer tok-1", "Bearer tok-1"]);
    expect(bridge.invoke).toHaveBeenCalledTimes(2);
    expect(bridge.invoke).toHaveBeenCalledWith("agent_control_token");
  });

  it("shares one pending native call between concurrent callers, and a failed call counts as null", async () => {
    bridge.inside = true;
    let settle: (v: unknown) => void = () => undefined;
    bridge.invoke.mockImplementationOnce(() => new Promise((r) => (settle = r)));
    const both = Promise.all([getControlToken(), getControlToken()]);
    settle("abc");
    expect(await both).toEqual(["abc", "abc"]);
    expect(bridge.invoke).toHaveBeenCalledTimes(1);

    resetControlToken();
    bridge.invoke.mockRejectedValueOnce("Command agent_control_token not found").mockResolvedValueOnce("later");
    expect(await getControlToken()).toBeNull();
    expect(await getControlToken()).toBe("later");
  });

  it("keeps a caller's own Authorization header", async () => {
    bridge.inside = true;
    bridge.invoke.mockResolvedValue("tok");
    bridge.pluginFetch.mockResolvedValue(answer());
    await agentFetch("http://127.0.0.1:36121/v1/models", { headers: { Authorization: "Bearer user-key" } });
    expect(new Headers(bridge.pluginFetch.mock.calls[0]?.[1]?.headers).get("Authorization")).toBe("Bearer user-key");
  });

  it.each([
    ["another host", "http://example.com/api/status"],
    ["another port", "http://127.0.0.1:8080/api/status"],
    ["not a URL", "api/status"],
  ])("never sends the token to %s", async (_what, url) => {
    bridge.inside = true;
    bridge.invoke.mockResolvedValue("tok");
    bridge.pluginFetch.mockResolvedValue(answer());
    await agentFetch(url);
    expect(new Headers(bridge.pluginFetch.mock.calls[0]?.[1]?.headers).has("Authorization")).toBe(false);
  });
});

describe("core helper", () => {
  it("answers text, reads an empty 200 as null JSON and sends JSON bodies", async () => {
    browserFetch.mockResolvedValueOnce(answer({ status: 200, body: "" }));
    expect(await agentGetJson("/api/x")).toBeNull();
    browserFetch.mockResolvedValueOnce(answer({ status: 200, body: "ok" }));
    expect(await agentPostJson("/api/y", { a: 1 })).toBe("ok");
    const init = browserFetch.mock.calls[1]?.[1];
    expect(init?.method).toBe("POST");
    expect(init?.body).toBe('{"a":1}');
    expect(sentHeaders(browserFetch, 1).get("Content-Type")).toBe("application/json");
  });

  it("raises with status, path and body on a failing status", async () => {
    browserFetch.mockResolvedValue(answer({ status: 503, body: '{"error":"busy"}' }));
    const error = await agentRequest("/api/status").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AgentHttpError);
    expect((error as AgentHttpError).message).toBe('agent answered 503 on /api/status: {"error":"busy"}');
    expect((error as AgentHttpError).status).toBe(503);
  });

  it("aborts a request that outlives its time-out", async () => {
    vi.useFakeTimers();
    browserFetch.mockImplementation(
      (_url, init) =>
        new Promise((_resolve, reject) => {
          init?.signal?.addEventListener("abort", () => reject(init.signal?.reason));
        }),
    );
    const pending = agentRequest("/api/slow", {}, 1_000).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(999);
    expect(browserFetch.mock.calls[0]?.[1]?.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(errorMessage(await pending, "")).toBe("the agent did not answer in time");
  });
});

describe("json helpers map failures", () => {
  type Helper = (method: string, path: string) => Promise<unknown>;
  const helpers: [string, Helper][] = [
    ["catalog", (m, p) => catalogRequest(m, p)],
    ["sessions", (m, p) => sessionsRequest(m, p)],
    ["tool servers", (m, p) => toolServersRequest(m, p)],
  ];

  it.each(helpers)("%s: 404 without JSON means the endpoint is missing", async (_name, helper) => {
    browserFetch.mockResolvedValue(answer({ status: 404, body: "404 page not found" }));
    const error = await helper("GET", "/api/runtimes").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(MissingEndpointError);
    expect((error as Error).message).toBe("this Quillmar daemon has no /api/runtimes yet — update it");
    expect(availabilityOf(error)).toBe("missing");
  });

  it.each(helpers)("%s: 404 with an error text is an ordinary failure", async (_name, helper) => {
    browserFetch.mockResolvedValue(answer({ status: 404, body: '{"error":"no such runtime"}' }));
    const error = await helper("GET", "/api/runtimes/x").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AgentHttpError);
    expect((error as AgentHttpError).message).toBe("no such runtime");
    expect(availabilityOf(error)).toBe("failed");
  });

  const nested = '{"error":{"message":"quota"}}';
  it.each([
    ["catalog", helpers[0]![1], nested, "quota"],
    ["sessions", helpers[1]![1], nested, nested],
    ["tool servers", helpers[2]![1], nested, nested],
    ["catalog", helpers[0]![1], "", "the daemon answered 500"],
    ["sessions", helpers[1]![1], "plain words", "plain words"],
  ])("%s: body %s gives the message %s", async (_name, helper, body, message) => {
    browserFetch.mockResolvedValue(answer({ status: 500, body }));
    const error = await helper("POST", "/api/x").catch((e: unknown) => e);
    expect((error as AgentHttpError).message).toBe(message);
    expect((error as AgentHttpError).status).toBe(500);
  });

  it("reads an unparsable success body as null", async () => {
    browserFetch.mockResolvedValue(answer({ status: 200, body: "not json" }));
    expect(await catalogRequest("GET", "/api/x")).toBeNull();
  });
});

describe("time-outs per helper", () => {
  const cases: [string, () => Promise<unknown>, number][] = [
    ["catalog GET", () => catalogRequest("GET", "/api/models"), 30_000],
    ["catalog POST", () => catalogRequest("POST", "/api/models", {}), 120_000],
    ["sessions GET", () => sessionsRequest("GET", "/api/sessions"), 30_000],
    ["sessions DELETE", () => sessionsRequest("DELETE", "/api/sessions/a/b"), 60_000],
    ["sessions own value", () => sessionsRequest("POST", "/api/sessions", {}, 5_000), 5_000],
    ["tool servers GET", () => toolServersRequest("GET", "/api/tool-servers"), 30_000],
    ["tool-server registry", () => toolServersRequest("GET", "/api/tool-servers/registry?q=x"), 120_000],
    ["tool servers PUT", () => toolServersRequest("PUT", "/api/tool-servers/x", {}), 120_000],
    ["access", () => accessRequest("GET", "/api/access"), 30_000],
    ["session blob", () => fetchSessionBytes("/api/sessions/a/b/blobs/c", 60_000), 60_000],
  ];
  it.each(cases)("%s waits %i ms", async (_name, call, limit) => {
    vi.useFakeTimers();
    browserFetch.mockImplementation(
      (_url, init) =>
        new Promise((_resolve, reject) => {
          init?.signal?.addEventListener("abort", () => reject(new Error("aborted")));
        }),
    );
    const pending = call().catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(limit - 1);
    expect(browserFetch.mock.calls[0]?.[1]?.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(browserFetch.mock.calls[0]?.[1]?.signal?.aborted).toBe(true);
    await pending;
  });
});

describe("access and bytes", () => {
  it.each([
    [409, '{"error":"confirm leaving","spaces":2}', "confirm leaving", { error: "confirm leaving", spaces: 2 }],
    [403, "", "the device answered 403", {}],
    [500, '{"error":{"x":1}}', "the device answered 500", { error: { x: 1 } }],
  ])("access %i with %s", async (status, body, message, parsed) => {
    browserFetch.mockResolvedValue(answer({ status, body }));
    const error = await accessRequest("POST", "/api/spaces/leave").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AccessError);
    expect((error as AccessError).message).toBe(message);
    expect((error as AccessError).status).toBe(status);
    expect((error as AccessError).body).toEqual(parsed);
  });

  it("access reads an empty success as an empty object", async () => {
    browserFetch.mockResolvedValue(answer({ status: 200 }));
    expect(await accessRequest("DELETE", "/api/grants/x")).toEqual({});
  });

  it("session bytes answer bytes and content type; a missing endpoint names the path without its query", async () => {
    browserFetch.mockResolvedValueOnce(answer({ body: "hi", headers: { "content-type": "text/plain" } }));
    const got = await fetchSessionBytes("/api/sessions/n/s/files?path=a", 120_000);
    expect(Array.from(got.bytes)).toEqual([104, 105]);
    expect(got.contentType).toBe("text/plain");
    browserFetch.mockResolvedValueOnce(answer({ status: 404 }));
    const error = await fetchSessionBytes("/api/sessions/n/s/files?path=a", 1).catch((e: unknown) => e);
    expect((error as Error).message).toBe("this Quillmar daemon has no /api/sessions/n/s/files yet — update it");
  });
});

describe("errorMessage", () => {
  it.each([
    [new Error("boom"), "boom"],
    [new Error(""), "fallback"],
    ["a text", "fallback"],
    [null, "fallback"],
  ])("of %s", (error, expected) => {
    expect(errorMessage(error, "fallback")).toBe(expected);
  });
});
