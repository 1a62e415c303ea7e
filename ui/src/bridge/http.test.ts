import { describe, expect, it } from "vitest";
import { createPluginFetch, REQUEST_CANCELLED, type ClientConfig, type InvokeFn } from "./http";

type Call = { cmd: string; args: Record<string, unknown> };

// A stand-in for the native plugin: answers each command from a script and records every call.
// Body reads are answered from a queue of chunks; a read with nothing queued waits until the test
// pushes one.
function fakeNative(opts: { status?: number; statusText?: string; headers?: [string, string][]; url?: string } = {}) {
  const calls: Call[] = [];
  const chunks: Array<Uint8Array | Error> = [];
  let waiting: ((chunk: Uint8Array | Error) => void) | null = null;
  const failures = new Map<string, unknown>();
  const gates = new Map<string, Promise<void>>();

  const invoke: InvokeFn = async <T,>(cmd: string, args?: unknown) => {
    calls.push({ cmd, args: (args ?? {}) as Record<string, unknown> });
    const gate = gates.get(cmd);
    if (gate) await gate;
    if (failures.has(cmd)) throw failures.get(cmd);
    switch (cmd) {
      case "plugin:http|fetch":
        return 7 as T;
      case "plugin:http|fetch_send":
        return {
          status: opts.status ?? 200,
          statusText: opts.statusText ?? "OK",
          url: opts.url ?? "http://127.0.0.1:36121/api/events",
          headers: opts.headers ?? [["content-type", "text/event-stream"]],
          rid: 8,
        } as T;
      case "plugin:http|fetch_read_body": {
        const next = chunks.shift() ?? (await new Promise<Uint8Array | Error>((resolve) => (waiting = resolve)));
        if (next instanceof Error) throw next.message;
        return next.buffer.slice(next.byteOffset, next.byteOffset + next.byteLength) as T;
      }
      default:
        return null as T;
    }
  };
  const push = (chunk: Uint8Array | Error) => {
    if (waiting) {
      const w = waiting;
      waiting = null;
      w(chunk);
    } else chunks.push(chunk);
  };
  return {
    invoke,
    calls,
    count: (cmd: string) => calls.filter((c) => c.cmd === cmd).length,
    config: () => calls.find((c) => c.cmd === "plugin:http|fetch")?.args.clientConfig as ClientConfig,
    piece: (text: string) => push(Uint8Array.from([...new TextEncoder().encode(text), 0])),
    end: () => push(Uint8Array.of(1)),
    fail: (text: string) => push(new Error(text)),
    failCommand: (cmd: string, error: unknown) => failures.set(cmd, error),
    hold: (cmd: string) => {
      let open!: () => void;
      gates.set(cmd, new Promise<void>((r) => (open = r)));
      return () => open();
    },
  };
}

const URL_ = "http://127.0.0.1:36121/api/events";
const text = (b: Uint8Array | undefined) => new TextDecoder().decode(b);

describe("pluginFetch request record", () => {
  it.each([
    {
      name: "POST without a body sends no data",
      init: { method: "POST" },
      data: null,
      headers: [] as [string, string][],
    },
    {
      name: "a text body becomes bytes and brings its content type",
      init: { method: "POST", body: "hi" },
      data: [104, 105],
      headers: [["content-type", "text/plain;charset=UTF-8"]] as [string, string][],
    },
    {
      name: "the caller's headers are never overwritten",
      init: {
        method: "PUT",
        body: "{}",
        headers: { "Content-Type": "application/json", Authorization: "Bearer tok" },
      },
      data: [123, 125],
      headers: [
        ["authorization", "Bearer tok"],
        ["content-type", "application/json"],
      ] as [string, string][],
    },
    {
      name: "a Headers object is read, not changed",
      init: { method: "POST", body: "x", headers: new Headers({ authorization: "Bearer a" }) },
      data: [120],
      headers: [
        ["authorization", "Bearer a"],
        ["content-type", "text/plain;charset=UTF-8"],
      ] as [string, string][],
    },
  ])("$name", async ({ init, data, headers }) => {
    const native = fakeNative({ status: 204 });
    const before = init.headers instanceof Headers ? [...init.headers] : undefined;
    await createPluginFetch(native.invoke)(URL_, init);
    const config = native.config();
    expect(config.method).toBe(init.method);
    expect(config.url).toBe(URL_);
    expect(config.data).toEqual(data);
    expect(config.headers).toEqual(headers);
    if (init.headers instanceof Headers) expect([...init.headers]).toEqual(before);
  });

  it("passes the plugin's own options through and keeps them out of the request", async () => {
    const native = fakeNative({ status: 204 });
    await createPluginFetch(native.invoke)("http://127.0.0.1:36121", {
      maxRedirections: 0,
      connectTimeout: 1500,
      danger: { acceptInvalidCerts: true },
    });
    expect(native.config()).toMatchObject({
      url: "http://127.0.0.1:36121/",
      maxRedirections: 0,
      connectTimeout: 1500,
      danger: { acceptInvalidCerts: true },
    });
    expect(native.config()).not.toHaveProperty("proxy");
  });
});

describe("pluginFetch answers", () => {
  // 101 and 103 never reach the page: the native side answers only final statuses.
  it.each([204, 205, 304])(
    "status %i has no body and frees the native one",
    async (status) => {
      const native = fakeNative({ status });
      const res = await createPluginFetch(native.invoke)(URL_);
      expect(res.body).toBeNull();
      expect(await res.text()).toBe("");
      expect(native.count("plugin:http|fetch_cancel_body")).toBe(1);
      expect(native.count("plugin:http|fetch_read_body")).toBe(0);
    },
  );

  it("a 4xx is an answer, not an error", async () => {
    const native = fakeNative({ status: 404, statusText: "Not Found", headers: [["x-why", "gone"]] });
    const res = createPluginFetch(native.invoke)(URL_);
    native.piece("nope");
    native.end();
    const r = await res;
    expect(r.status).toBe(404);
    expect(r.ok).toBe(false);
    expect(r.statusText).toBe("Not Found");
    expect(await r.text()).toBe("nope");
  });

  it("the body streams piece by piece while the native stream is open", async () => {
    const native = fakeNative();
    const res = await createPluginFetch(native.invoke)(URL_);
    const reader = res.body!.getReader();
    native.piece("data: 1\n\n");
    expect(text((await reader.read()).value)).toBe("data: 1\n\n");
    // A piece whose last data byte is 1 is still data: only the flag byte counts.
    native.piece("\u0001");
    expect((await reader.read()).value).toEqual(Uint8Array.of(1));
    native.end();
    expect((await reader.read()).done).toBe(true);
    expect(native.count("plugin:http|fetch_cancel_body")).toBe(0);
  });

  it("url and headers are the answered ones, read-only, and survive a clone", async () => {
    const native = fakeNative({
      url: "http://127.0.0.1:36121/final",
      headers: [
        ["content-type", "application/json"],
        ["set-cookie", "a=1"],
      ],
      status: 204,
    });
    const res = await createPluginFetch(native.invoke)(URL_);
    for (const r of [res, res.clone(), res.clone().clone()]) {
      expect(r.url).toBe("http://127.0.0.1:36121/final");
      expect(r.headers.get("content-type")).toBe("application/json");
      expect(r.headers.get("set-cookie")).toBe("a=1");
      expect(() => r.headers.set("content-type", "x")).toThrow(TypeError);
      expect(() => {
        (r as { url: string }).url = "http://elsewhere/";
      }).toThrow(TypeError);
    }
  });

  it("a refusal or network failure rejects with the plugin's text", async () => {
    const native = fakeNative();
    native.failCommand("plugin:http|fetch", "url not allowed on the configured scope: http://evil/");
    await expect(createPluginFetch(native.invoke)("http://evil/")).rejects.toBe(
      "url not allowed on the configured scope: http://evil/",
    );
  });

  it("a failed read errors the stream and cancels the body once", async () => {
    const native = fakeNative();
    const res = await createPluginFetch(native.invoke)(URL_);
    const reader = res.body!.getReader();
    native.fail("error reading the response body");
    await expect(reader.read()).rejects.toBe("error reading the response body");
    await reader.cancel().catch(() => {});
    expect(native.count("plugin:http|fetch_cancel_body")).toBe(1);
  });
});

describe("pluginFetch cancellation", () => {
  it("an already aborted signal rejects without any command", async () => {
    const native = fakeNative();
    const controller = new AbortController();
    controller.abort();
    await expect(createPluginFetch(native.invoke)(URL_, { signal: controller.signal })).rejects.toThrow(
      REQUEST_CANCELLED,
    );
    expect(native.calls).toEqual([]);
  });

  it("aborting while waiting for the answer cancels the request", async () => {
    const native = fakeNative();
    const release = native.hold("plugin:http|fetch_send");
    const controller = new AbortController();
    const res = createPluginFetch(native.invoke)(URL_, { signal: controller.signal });
    await new Promise((r) => setTimeout(r, 0));
    controller.abort();
    release();
    await expect(res).rejects.toThrow(REQUEST_CANCELLED);
    expect(native.calls.filter((c) => c.cmd === "plugin:http|fetch_cancel")).toEqual([
      { cmd: "plugin:http|fetch_cancel", args: { rid: 7 } },
    ]);
    // The answer that still came is freed rather than leaked.
    expect(native.count("plugin:http|fetch_cancel_body")).toBe(1);
  });

  it("aborting mid-body errors the stream and cancels the body exactly once", async () => {
    const native = fakeNative();
    const controller = new AbortController();
    const res = await createPluginFetch(native.invoke)(URL_, { signal: controller.signal });
    const reader = res.body!.getReader();
    native.piece("data: 1\n\n");
    expect(text((await reader.read()).value)).toBe("data: 1\n\n");
    const pending = reader.read();
    controller.abort();
    await expect(pending).rejects.toThrow(REQUEST_CANCELLED);
    await reader.cancel().catch(() => {});
    controller.abort();
    native.fail(REQUEST_CANCELLED); // the native side answers the waiting read
    await new Promise((r) => setTimeout(r, 0));
    expect(native.calls.filter((c) => c.cmd === "plugin:http|fetch_cancel_body")).toEqual([
      { cmd: "plugin:http|fetch_cancel_body", args: { rid: 8 } },
    ]);
  });

  it("the reader cancelling the stream cancels the body; aborting after the end does not", async () => {
    const native = fakeNative();
    const controller = new AbortController();
    const res = await createPluginFetch(native.invoke)(URL_, { signal: controller.signal });
    const reader = res.body!.getReader();
    await reader.cancel();
    expect(native.count("plugin:http|fetch_cancel_body")).toBe(1);

    const finished = fakeNative();
    const later = new AbortController();
    const done = await createPluginFetch(finished.invoke)(URL_, { signal: later.signal });
    finished.piece("x");
    finished.end();
    expect(await done.text()).toBe("x");
    later.abort();
    expect(finished.count("plugin:http|fetch_cancel_body")).toBe(0);
  });

  it.each([
    {
      name: "the reader cancelling resolves the cancel",
      stop: (reader: ReadableStreamDefaultReader<Uint8Array>) => expect(reader.cancel()).resolves.toBeUndefined(),
    },
    {
      name: "aborting errors the stream with the cancellation only",
      stop: (reader: ReadableStreamDefaultReader<Uint8Array>, controller: AbortController) => {
        controller.abort();
        return expect(reader.read()).rejects.toThrow(REQUEST_CANCELLED);
      },
    },
  ])("stopping while a read is outstanding frees the body at once: $name", async ({ stop }) => {
    const native = fakeNative();
    const controller = new AbortController();
    const res = await createPluginFetch(native.invoke)(URL_, { signal: controller.signal });
    const reader = res.body!.getReader();
    native.piece("a");
    await reader.read();
    // The stream asks for the next piece by itself once its queue is empty.
    await new Promise((r) => setTimeout(r, 0));
    expect(native.count("plugin:http|fetch_read_body")).toBe(2);
    await stop(reader, controller);
    // Freed before the native side has answered the outstanding read.
    expect(native.count("plugin:http|fetch_cancel_body")).toBe(1);
    // That read's cancellation answer reaches nobody: no second error and no unhandled rejection.
    native.fail(REQUEST_CANCELLED);
    await new Promise((r) => setTimeout(r, 0));
    expect(native.count("plugin:http|fetch_cancel_body")).toBe(1);
    expect(native.count("plugin:http|fetch_read_body")).toBe(2);
  });

  it("a signal shared by many requests cancels only the one still running when it fires", async () => {
    // A session stream reconnects with the view's signal: attempts that ended, whatever way,
    // leave nothing on it, so leaving the view cancels the live attempt alone.
    const native = fakeNative();
    const controller = new AbortController();
    const pluginFetch = createPluginFetch(native.invoke);
    const ended = await pluginFetch(URL_, { signal: controller.signal });
    native.end();
    await ended.text();
    native.failCommand("plugin:http|fetch_send", "error sending request for url: refused");
    await expect(pluginFetch(URL_, { signal: controller.signal })).rejects.toBe(
      "error sending request for url: refused",
    );
    native.failCommand("plugin:http|fetch_send", "error sending request for url: refused");
    await expect(pluginFetch(URL_, { signal: controller.signal })).rejects.toBe(
      "error sending request for url: refused",
    );
    const stopped = await createPluginFetch(fakeNative().invoke)(URL_, { signal: controller.signal });
    await stopped.body!.cancel();
    const live = fakeNative();
    const release = live.hold("plugin:http|fetch_send");
    const running = createPluginFetch(live.invoke)(URL_, { signal: controller.signal });
    await new Promise((r) => setTimeout(r, 0));

    controller.abort();
    release();
    await expect(running).rejects.toThrow(REQUEST_CANCELLED);
    expect(native.count("plugin:http|fetch_cancel")).toBe(0);
    expect(native.count("plugin:http|fetch_cancel_body")).toBe(0);
    expect(live.count("plugin:http|fetch_cancel")).toBe(1);
  });

  it("errors of the cancel commands are ignored", async () => {
    const native = fakeNative();
    native.failCommand("plugin:http|fetch_cancel_body", "unknown body id 8");
    const controller = new AbortController();
    const res = await createPluginFetch(native.invoke)(URL_, { signal: controller.signal });
    const reading = res.text();
    controller.abort();
    await expect(reading).rejects.toThrow(REQUEST_CANCELLED);
  });
});
