import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("@/bridge", () => ({
  insideNativeShell: () => false,
  invoke: vi.fn(),
  pluginFetch: vi.fn(),
}));

import {
  createStreamHandle,
  decodeBase64,
  encodeBase64,
  followSessionEvents,
  postStream,
  readEventStream,
  subscribeEvents,
} from "./events";
import { resetControlToken } from "./client";

const encoder = new TextEncoder();

/** A body that delivers the given chunks and then ends, or stays open when `open`. */
function scriptedBody(chunks: (string | Uint8Array)[], open = false): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(typeof chunk === "string" ? encoder.encode(chunk) : chunk);
      if (!open) controller.close();
    },
  });
}

async function collect(chunks: (string | Uint8Array)[]): Promise<[string, unknown][]> {
  const events: [string, unknown][] = [];
  await readEventStream(scriptedBody(chunks), (name, value) => events.push([name, value]));
  return events;
}

const browserFetch = vi.fn<(url: string, init?: RequestInit) => Promise<Response>>();

beforeEach(() => {
  resetControlToken();
  browserFetch.mockReset();
  vi.stubGlobal("fetch", browserFetch);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("line reader", () => {
  it("keeps a character split across chunks and a line split across chunks whole", async () => {
    const bytes = encoder.encode('event: token\ndata: {"text":"né"}\n');
    const cut = bytes.indexOf(0xc3) + 1; // inside the two bytes of é
    expect(await collect([bytes.slice(0, 9), bytes.slice(9, cut), bytes.slice(cut)])).toEqual([
      ["token", { text: "né" }],
    ]);
  });

  it.each([
    ["CRLF line ends", 'event: a\r\ndata: 1\r\n', [["a", 1]]],
    ["bad JSON is skipped and resets the name", "event: a\ndata: {oops\nevent: b\ndata: 2\n", [["b", 2]]],
    ["a second data line has no name", "event: a\ndata: 1\ndata: 2\n", [["a", 1], ["", 2]]],
    ["no blank after the colon is ignored", "event: a\ndata:1\ndata: 3\n", [["a", 3]]],
    ["comments, ids and retry lines are ignored", ": hi\nid: 4\nretry: 10\n\ndata: 5\n", [["", 5]]],
    ["a last line without LF still counts", "event: end\ndata: {}", [["end", {}]]],
  ])("%s", async (_name, text, expected) => {
    expect(await collect([text])).toEqual(expected);
  });

  it("goes on after a handler throws", async () => {
    const seen: unknown[] = [];
    await readEventStream(scriptedBody(["data: 1\ndata: 2\n"]), (_n, v) => {
      seen.push(v);
      if (v === 1) throw new Error("handler failed");
    });
    expect(seen).toEqual([1, 2]);
  });
});

describe("POST stream", () => {
  it.each([
    ["an error text", new Response('{"error":"model busy"}', { status: 409 }), "model busy"],
    ["no error text", new Response("nope", { status: 502 }), "the agent answered 502"],
    ["201 is not 200", new Response("", { status: 201 }), "the agent answered 201"],
    ["no body", new Response(null, { status: 200 }), "the agent sent no stream"],
  ])("reports a failure with %s", async (_name, response, error) => {
    browserFetch.mockResolvedValue(response);
    expect(await postStream("/api/chat", {}, createStreamHandle(), () => undefined)).toEqual({
      cancelled: false,
      error,
    });
  });

  it("delivers events and sends JSON", async () => {
    browserFetch.mockResolvedValue(new Response(scriptedBody(["event: token\ndata: \"hi\"\n"]), { status: 200 }));
    const events: unknown[] = [];
    const outcome = await postStream("/api/chat", { message: "x" }, createStreamHandle(), (n, v) => events.push([n, v]));
    expect(outcome).toEqual({ cancelled: false, error: null });
    expect(events).toEqual([["token", "hi"]]);
    const init = browserFetch.mock.calls[0]?.[1];
    expect(init?.method).toBe("POST");
    expect(init?.body).toBe('{"message":"x"}');
  });

  it("tells a network cut from a user's cancel", async () => {
    const cut = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(encoder.encode("data: 1\n"));
        controller.error(new TypeError("network connection lost"));
      },
    });
    browserFetch.mockResolvedValueOnce(new Response(cut, { status: 200 }));
    expect(await postStream("/api/chat", {}, createStreamHandle(), () => undefined)).toEqual({
      cancelled: false,
      error: "network connection lost",
    });

    const handle = createStreamHandle();
    browserFetch.mockImplementationOnce(async (_url, init) => {
      if (init?.signal?.aborted) throw new DOMException("aborted", "AbortError");
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          init?.signal?.addEventListener("abort", () => controller.error(new DOMException("aborted", "AbortError")));
        },
      });
      return new Response(body, { status: 200 });
    });
    const pending = postStream("/api/chat", {}, handle, () => undefined);
    await vi.waitFor(() => expect(browserFetch).toHaveBeenCalledTimes(2));
    handle.cancel();
    expect(await pending).toEqual({ cancelled: true, error: null });
  });

  it("a failure without a message reads as unreachable", async () => {
    browserFetch.mockRejectedValue(new Error(""));
    expect((await postStream("/api/generate", {}, createStreamHandle(), () => undefined)).error).toBe(
      "the agent is unreachable",
    );
  });
});

function sse(events: [string, unknown][]): string {
  return events.map(([name, value]) => `event: ${name}\ndata: ${JSON.stringify(value)}\n\n`).join("");
}

describe("channel subscription", () => {
  it("asks for the channels, applies the snapshot and only newer deltas of the same boot", async () => {
    browserFetch.mockResolvedValueOnce(
      new Response(
        scriptedBody(
          [
            sse([
              ["snapshot", { bootId: "b1", sequence: 5, channels: { node: { n: 1 }, fleet: { f: 1 } } }],
              ["delta", { bootId: "b1", sequence: 5, channel: "node", payload: "same sequence" }],
              ["delta", { bootId: "b1", sequence: 6, channel: "node", payload: "applied" }],
              ["delta", { bootId: "b0", sequence: 9, channel: "node", payload: "old boot" }],
              ["delta", { bootId: "b1", sequence: 4, channel: "node", payload: "older" }],
              ["snapshot", { bootId: "b2", sequence: 1, channels: { node: "restarted" } }],
              ["delta", { bootId: "b2", sequence: 2, channel: "fleet", payload: "after restart" }],
              ["other", { ignored: true }],
            ]),
          ],
          true,
        ),
        { status: 200 },
      ),
    );
    const seen: [string, unknown][] = [];
    const reach: boolean[] = [];
    const sub = subscribeEvents(["node", "fleet"], {
      onChannel: (c, p) => seen.push([c, p]),
      onReachability: (r) => reach.push(r),
    });
    await vi.waitFor(() => expect(seen).toHaveLength(5));
    sub.stop();
    expect(browserFetch.mock.calls[0]?.[0]).toBe("http://127.0.0.1:36121/api/events?channels=node,fleet");
    expect(seen).toEqual([
      ["node", { n: 1 }],
      ["fleet", { f: 1 }],
      ["node", "applied"],
      ["node", "restarted"],
      ["fleet", "after restart"],
    ]);
    expect(reach).toEqual([true]);
  });

  it("leaves the query out when no channel is named", async () => {
    browserFetch.mockResolvedValueOnce(new Response(scriptedBody([], true), { status: 200 }));
    const sub = subscribeEvents([], { onChannel: () => undefined });
    await vi.waitFor(() => expect(browserFetch).toHaveBeenCalled());
    sub.stop();
    expect(browserFetch.mock.calls[0]?.[0]).toBe("http://127.0.0.1:36121/api/events");
  });

  it.each([404, 405, 400])("answers %i once with onUnsupported and never again", async (status) => {
    vi.useFakeTimers();
    browserFetch.mockResolvedValue(new Response("", { status }));
    const onUnsupported = vi.fn();
    const onReachability = vi.fn();
    subscribeEvents(["node"], { onChannel: () => undefined, onUnsupported, onReachability });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(onUnsupported).toHaveBeenCalledTimes(1);
    expect(onReachability).not.toHaveBeenCalled();
    expect(browserFetch).toHaveBeenCalledTimes(1);
  });

  it("backs off 500, 1000, 2000, 4000, 5000, 5000 ms on failures and resets after a connection", async () => {
    vi.useFakeTimers();
    const attemptsAt: number[] = [];
    let succeedOn = 7;
    browserFetch.mockImplementation(async () => {
      attemptsAt.push(Date.now());
      if (attemptsAt.length === succeedOn) {
        succeedOn = -1;
        return new Response(scriptedBody([]), { status: 200 }); // connects, then closes normally
      }
      if (attemptsAt.length % 2 === 0) throw new TypeError("connection refused");
      return new Response("", { status: 503 });
    });
    const reach: boolean[] = [];
    const start = Date.now();
    const sub = subscribeEvents(["node"], { onChannel: () => undefined, onReachability: (r) => reach.push(r) });
    await vi.advanceTimersByTimeAsync(30_000);
    sub.stop();
    const gaps = attemptsAt.map((t, i) => t - (i === 0 ? start : attemptsAt[i - 1]!));
    expect(gaps.slice(0, 9)).toEqual([0, 500, 1000, 2000, 4000, 5000, 5000, 500, 1000]);
    expect(reach.slice(0, 8)).toEqual([false, false, false, false, false, false, true, false]);
  });

  it("stop during the back-off ends the loop before the next attempt, without callbacks", async () => {
    vi.useFakeTimers();
    browserFetch.mockResolvedValue(new Response("", { status: 500 }));
    const onReachability = vi.fn();
    const sub = subscribeEvents(["node"], { onChannel: () => undefined, onReachability });
    await vi.advanceTimersByTimeAsync(100);
    sub.stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(browserFetch).toHaveBeenCalledTimes(1);
    expect(onReachability).toHaveBeenCalledTimes(1);
  });

  it("stop while connected aborts the request and reports nothing", async () => {
    browserFetch.mockImplementation(async (_url, init) => {
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          init?.signal?.addEventListener("abort", () => controller.error(new DOMException("aborted", "AbortError")));
        },
      });
      return new Response(body, { status: 200 });
    });
    const reach: boolean[] = [];
    const sub = subscribeEvents(["node"], { onChannel: () => undefined, onReachability: (r) => reach.push(r) });
    await vi.waitFor(() => expect(reach).toEqual([true]));
    sub.stop();
    await new Promise((r) => setTimeout(r, 20));
    expect(browserFetch.mock.calls[0]?.[1]?.signal?.aborted).toBe(true);
    expect(reach).toEqual([true]);
    expect(browserFetch).toHaveBeenCalledTimes(1);
  });
});

describe("session stream", () => {
  const signal = () => new AbortController().signal;

  it.each([
    [0, true, "?from=0&compact=1"],
    [0, false, "?from=0"],
    [12, true, "?from=12"],
  ])("from %i with compact %s asks for %s", async (from, compact, query) => {
    browserFetch.mockResolvedValue(new Response(scriptedBody([sse([["end", {}]])]), { status: 200 }));
    await followSessionEvents("my node", "s/1", from, signal(), () => undefined, () => undefined, compact);
    expect(browserFetch.mock.calls[0]?.[0]).toBe(`http://127.0.0.1:36121/api/sessions/my%20node/s%2F1/events${query}`);
  });

  it("decodes data events and ends with the end event's reason", async () => {
    browserFetch.mockResolvedValue(
      new Response(
        scriptedBody([
          sse([
            ["", { sequence: 3, kind: "stdout", data: encodeBase64(encoder.encode("hello")) }],
            ["", { data: "" }],
            ["end", { reason: "exited with 0" }],
          ]),
        ]),
        { status: 200 },
      ),
    );
    const data: [number, string, string][] = [];
    const ends: string[] = [];
    await followSessionEvents("n", "s", 0, signal(), (e) => data.push([e.sequence, e.kind, new TextDecoder().decode(e.data)]), (r) => ends.push(r));
    expect(data).toEqual([
      [3, "stdout", "hello"],
      [0, "", ""],
    ]);
    expect(ends).toEqual(["exited with 0"]);
  });

  it.each([
    ["an end without reason", new Response(scriptedBody([sse([["end", {}]])]), { status: 200 }), "the session ended"],
    ["a body that just stops", new Response(scriptedBody(["data: {}\n"]), { status: 200 }), "the connection to this device's Quillmar closed"],
    ["an error answer", new Response('{"error":"no such session"}', { status: 404 }), "no such session"],
    ["a bare failing status", new Response("", { status: 502 }), "the daemon answered 502"],
  ])("%s", async (_name, response, reason) => {
    browserFetch.mockResolvedValue(response);
    const ends: string[] = [];
    await followSessionEvents("n", "s", 1, signal(), () => undefined, (r) => ends.push(r));
    expect(ends).toEqual([reason]);
  });

  it("refuses a dot-dot identifier without sending anything", async () => {
    await expect(followSessionEvents("n", "..", 0, signal(), () => undefined, () => undefined)).rejects.toThrow();
    expect(browserFetch).not.toHaveBeenCalled();
  });

  it("rejects on a transport failure so the consumer can reconnect", async () => {
    browserFetch.mockRejectedValue(new TypeError("connection refused"));
    await expect(followSessionEvents("n", "s", 0, signal(), () => undefined, () => undefined)).rejects.toThrow(
      "connection refused",
    );
  });
});

describe("base64", () => {
  it("round-trips bytes in large slices and reads the empty text as no bytes", () => {
    const bytes = new Uint8Array(100_000).map((_v, i) => (i * 7) % 256);
    let binary = "";
    for (const byte of bytes) binary += String.fromCharCode(byte);
    const text = encodeBase64(bytes);
    expect(text).toBe(btoa(binary));
    const back = decodeBase64(text);
    expect(back.length).toBe(bytes.length);
    expect(back.findIndex((byte, i) => byte !== bytes[i])).toBe(-1);
    expect(decodeBase64("")).toEqual(new Uint8Array(0));
  });
});
