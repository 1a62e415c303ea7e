// @vitest-environment jsdom
// The scripts the shell injects into the page, run as the page would run them.
import bridgeScript from "../../../src/shell/bridge/scripts/bridge.js?raw";
import linksScript from "../../../src/shell/plugins/opener/links.js?raw";
import messageBoxesScript from "../../../src/shell/plugins/dialog/message_boxes.js?raw";
import notificationsScript from "../../../src/shell/plugins/notification/notifications.js?raw";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const scripts: Record<string, string> = {
  "bridge/scripts/bridge.js": bridgeScript,
  "plugins/opener/links.js": linksScript,
  "plugins/dialog/message_boxes.js": messageBoxesScript,
  "plugins/notification/notifications.js": notificationsScript,
};
const source = (path: string) => scripts[path]!;
const KEY = "k".repeat(64);

type Global = {
  invoke: (cmd: string, args?: unknown, options?: { headers?: Record<string, string> }) => Promise<unknown>;
  ipc?: (message: unknown) => void;
  callbacks: Map<number, unknown>;
  runCallback: (id: number, data: unknown) => void;
  transformCallback: (fn: (d: unknown) => void, once?: boolean) => number;
};

let sent: { url: string; init: RequestInit }[] = [];
let answer: () => Promise<Response>;

function loadBridge(origin = window.location.origin): Global | undefined {
  delete (window as unknown as Record<string, unknown>).__QUILLMAR__;
  const script = source("bridge/scripts/bridge.js").replaceAll("@ORIGIN@", origin).replaceAll("@INVOKE_KEY@", KEY);
  // Each load gets a fresh global: the script defines it as non-configurable, so use a new window
  // property slot by evaluating in a scope whose `window` is a proxy of the real one.
  const scope = Object.create(window) as Window & Record<string, unknown>;
  Object.defineProperty(scope, "top", { value: scope });
  Object.defineProperty(scope, "location", { value: window.location });
  Object.defineProperty(scope, "crypto", { value: globalThis.crypto });
  Object.defineProperty(scope, "fetch", {
    value: (url: string, init: RequestInit) => {
      sent.push({ url, init });
      return answer();
    },
    writable: true,
  });
  new Function("window", "document", script)(scope, document);
  return scope.__QUILLMAR__ as Global | undefined;
}

function reply(body: BodyInit, type: string, status: "ok" | "error" = "ok"): Promise<Response> {
  return Promise.resolve(new Response(body, { headers: { "Content-Type": type, "Quillmar-Response": status } }));
}

beforeEach(() => {
  sent = [];
  answer = () => reply("null", "application/json");
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the bridge script", () => {
  it("installs itself only in the top frame of the app's own origin", () => {
    expect(loadBridge("quillmar://localhost")).toBeUndefined();
    expect(loadBridge()).toBeDefined();
  });

  it("encodes arguments as JSON or raw bytes with the call's headers", async () => {
    const g = loadBridge()!;
    const channel = { __quillmarToIpc: () => "__CHANNEL__:7" };
    await g.invoke("plugin:x|y", { m: new Map([["a", 1]]), u: new Uint8Array([1, 2]), b: new Uint8Array([3]).buffer, c: channel }, {
      // A caller's header never doubles one of the bridge's own.
      headers: { path: "%2Fa", "content-type": "text/plain", "quillmar-callback": "1" },
    });
    await g.invoke("plugin:fs|write_file", new Uint8Array([9, 8, 7]).subarray(1));
    await g.invoke("raw", [1, 2, 300]);
    await g.invoke("noargs");

    const [json, typed, array, none] = sent;
    expect(json!.url).toBe("ipc://localhost/plugin%3Ax%7Cy");
    expect(JSON.parse(json!.init.body as string)).toEqual({ m: { a: 1 }, u: [1, 2], b: [3], c: "__CHANNEL__:7" });
    const headers = new Headers(json!.init.headers);
    expect(headers.get("Content-Type")).toBe("application/json");
    expect(headers.get("Quillmar-Invoke-Key")).toBe(KEY);
    expect(headers.get("path")).toBe("%2Fa");
    expect(Number(headers.get("Quillmar-Callback"))).toBeGreaterThanOrEqual(0);
    expect(headers.get("Quillmar-Callback")).toMatch(/^\d+$/);
    expect(headers.get("Quillmar-Callback")).not.toBe(headers.get("Quillmar-Error"));
    expect(json!.init.method).toBe("POST");

    expect(new Headers(typed!.init.headers).get("Content-Type")).toBe("application/octet-stream");
    expect([...new Uint8Array(typed!.init.body as ArrayBuffer)]).toEqual([8, 7]);
    expect([...new Uint8Array(array!.init.body as ArrayBuffer)]).toEqual([1, 2, 44]);
    expect(none!.init.body).toBe("{}");
    expect(g.callbacks.size).toBe(0);
  });

  it.each([
    ["application/json", '{"a":1}', "ok", { resolved: { a: 1 } }],
    ["application/json; charset=utf-8", '"text"', "ok", { resolved: "text" }],
    ["text/plain", "plain", "ok", { resolved: "plain" }],
    ["application/json", '"Command x not found"', "error", { rejected: "Command x not found" }],
    ["application/octet-stream", "\u0001\u0002", "ok", { bytes: [1, 2] }],
  ])("decodes a %s answer with status %s", async (type, body, status, expected) => {
    answer = () => reply(body as string, type as string, status as "ok" | "error");
    const g = loadBridge()!;
    const outcome = await g.invoke("cmd").then(
      (value) => (value instanceof ArrayBuffer ? { bytes: [...new Uint8Array(value)] } : { resolved: value }),
      (error: unknown) => ({ rejected: error }),
    );
    expect(outcome).toEqual(expected);
    expect(g.callbacks.size).toBe(0);
  });

  it("queues calls made before ipc exists and sends them in order once it appears", async () => {
    vi.useFakeTimers();
    const g = loadBridge()!;
    const ipc = g.ipc!;
    delete g.ipc;
    const first = g.invoke("first");
    const second = g.invoke("second");
    await vi.advanceTimersByTimeAsync(200);
    expect(sent).toHaveLength(0);
    g.ipc = ipc;
    await vi.advanceTimersByTimeAsync(60);
    expect(sent.map((s) => s.url)).toEqual(["ipc://localhost/first", "ipc://localhost/second"]);
    await Promise.all([first, second]);
  });

  it("falls back to script messages for good once the scheme fails", async () => {
    answer = () => Promise.reject(new TypeError("blocked"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const posted: Record<string, unknown>[] = [];
    const listener = () => posted.push(JSON.parse(document.documentElement.getAttribute("data-quillmar-ipc")!));
    document.addEventListener("quillmar-ipc", listener);
    const g = loadBridge()!;
    const pending = g.invoke("agent_control_token", { a: 1 });
    await vi.waitFor(() => expect(posted).toHaveLength(1));
    const pendingWrite = g.invoke("plugin:fs|write_file", new Uint8Array([5]));
    await vi.waitFor(() => expect(posted).toHaveLength(2));
    const pendingRaw = posted.length;
    document.removeEventListener("quillmar-ipc", listener);

    expect(sent).toHaveLength(1);
    expect(pendingRaw).toBe(2);
    expect(posted[0]).toMatchObject({ cmd: "agent_control_token", payload: { a: 1 }, rawBody: false, invokeKey: KEY });
    expect(posted[0]!.options).toMatchObject({ customProtocolIpcBlocked: true });
    expect(posted[1]).toMatchObject({ cmd: "plugin:fs|write_file", payload: [5], rawBody: true });
    expect(document.documentElement.hasAttribute("data-quillmar-ipc")).toBe(false);
    expect(warn).toHaveBeenCalledTimes(1);
    g.runCallback(posted[0]!.callback as number, "token");
    await expect(pending).resolves.toBe("token");
    g.runCallback(posted[1]!.error as number, "denied");
    await expect(pendingWrite).rejects.toBe("denied");
    // Each answer takes both of its call's callbacks with it.
    expect(g.callbacks.size).toBe(0);
  });

  it("only warns for an answer to a callback that no longer exists", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const g = loadBridge()!;
    expect(() => g.runCallback(12345, "late")).not.toThrow();
    expect(warn).toHaveBeenCalledOnce();
  });
});

describe("the page shims", () => {
  function withBridge(answers: (cmd: string, args: unknown) => unknown) {
    const calls: { cmd: string; args: unknown }[] = [];
    const scope = Object.create(window) as Window & Record<string, unknown>;
    Object.defineProperty(scope, "__QUILLMAR__", {
      value: {
        invoke: (cmd: string, args: unknown) => {
          calls.push({ cmd, args });
          return Promise.resolve(answers(cmd, args));
        },
      },
    });
    return { calls, scope };
  }

  it.each([
    ["Ok", true],
    ["Cancel", false],
    ["ok", false],
    ["Yes", false],
    [null, false],
  ])("confirm answers %s as %s", async (button, expected) => {
    const { calls, scope } = withBridge(() => button);
    new Function("window", source("plugins/dialog/message_boxes.js"))(scope);
    await expect((scope.confirm as unknown as (t: string) => Promise<boolean>)("sure?")).resolves.toBe(expected);
    expect(calls).toEqual([{ cmd: "plugin:dialog|message", args: { message: "sure?", buttons: "OkCancel" } }]);
    await (scope.alert as unknown as (t: string) => Promise<unknown>)("hi");
    expect(calls[1]).toEqual({ cmd: "plugin:dialog|message", args: { message: "hi" } });
  });

  it.each([
    // href, target, modifiers, button, prevented before, opened
    ["https://example.com/a", "_blank", {}, 0, false, true],
    ["http://example.com/a", "", { ctrlKey: true }, 0, false, true],
    ["mailto:a@example.com", "", { shiftKey: true }, 0, false, true],
    ["tel:+123", "_blank", {}, 0, false, true],
    ["https://example.com/a", "", {}, 0, false, false],
    ["https://example.com/a", "_blank", { metaKey: true }, 0, false, false],
    ["https://example.com/a", "_blank", { altKey: true }, 0, false, false],
    ["https://example.com/a", "_blank", {}, 1, false, false],
    ["https://example.com/a", "_blank", {}, 0, true, false],
    ["file:///etc/hosts", "_blank", {}, 0, false, false],
    ["javascript:void(0)", "_blank", {}, 0, false, false],
  ])("link %s target=%s %o button %i prevented=%s opens externally: %s", (href, target, modifiers, button, prevented, opens) => {
    const { calls, scope } = withBridge(() => null);
    const listeners: EventListener[] = [];
    const doc = { addEventListener: (_: string, l: EventListener) => listeners.push(l) };
    new Function("window", "document", source("plugins/opener/links.js"))(scope, doc);
    const a = document.createElement("a");
    a.href = href as string;
    a.target = target as string;
    const event = new MouseEvent("click", { button: button as number, cancelable: true, ...(modifiers as object) });
    if (prevented) event.preventDefault();
    Object.defineProperty(event, "target", { value: a });
    listeners.forEach((l) => l(event));
    expect(calls.length > 0).toBe(opens);
    if (opens) expect(calls[0]).toEqual({ cmd: "plugin:opener|open_url", args: { url: new URL(href as string).href } });
    expect(event.defaultPrevented).toBe(opens || (prevented as boolean));
  });

  it.each([
    [true, "granted"],
    [false, "denied"],
    [null, "default"],
  ])("Notification.permission starts from is_permission_granted %s", async (granted, permission) => {
    const { scope } = withBridge((cmd) => (cmd === "plugin:notification|is_permission_granted" ? granted : "prompt"));
    new Function("window", source("plugins/notification/notifications.js"))(scope);
    const N = scope.Notification as unknown as { permission: string; requestPermission: () => Promise<string> };
    await vi.waitFor(() => expect(N.permission).toBe(permission));
    await expect(N.requestPermission()).resolves.toBe("default");
    expect(N.permission).toBe("default");
  });

  it("creating a Notification sends notify with frozen options, and permission is read-only", () => {
    const { calls, scope } = withBridge(() => true);
    new Function("window", source("plugins/notification/notifications.js"))(scope);
    const N = scope.Notification as unknown as new (t: string, o?: object) => { options: object };
    const n = new N("Done", { body: "All good" });
    expect(calls[1]).toEqual({ cmd: "plugin:notification|notify", args: { options: { body: "All good", title: "Done" } } });
    expect(Object.isFrozen(n.options)).toBe(true);
    expect(() => {
      (N as unknown as { permission: string }).permission = "granted";
    }).toThrow();
  });
});
