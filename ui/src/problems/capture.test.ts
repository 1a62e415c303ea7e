// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

const bridge = vi.hoisted(() => ({ crash: null as unknown, version: "1.4.0" as unknown }));
vi.mock("@/bridge", () => ({
  insideNativeShell: () => true,
  pluginFetch: vi.fn(async () => {
    throw new TypeError("the agent is down");
  }),
  invoke: vi.fn(async (command: string) => {
    if (command === "take_window_crash") return bridge.crash;
    if (command === "plugin:app|version") return bridge.version;
    if (command === "agent_control_token") return null;
    throw new Error(`unexpected ${command}`);
  }),
}));

import { problemOutboxKey } from "./outbox";

const stored = () => JSON.parse(localStorage.getItem(problemOutboxKey) ?? "[]") as { text: string; location: string; appVersion: string }[];

beforeEach(() => {
  vi.resetModules();
  localStorage.clear();
});

async function install(): Promise<void> {
  const capture = await import("./capture");
  capture.installCrashCapture();
  capture.installCrashCapture();
}

describe("crash capture", () => {
  // Runs first: every later install adds its own window listeners.
  it("keeps uncaught errors and rejections queued while the agent is down", async () => {
    bridge.crash = null;
    await install();
    window.dispatchEvent(new ErrorEvent("error", { error: new SyntaxError("bad token"), message: "ignored" }));
    window.dispatchEvent(new ErrorEvent("error", { message: "Script error." }));
    const rejection = new Event("unhandledrejection") as Event & { reason?: unknown };
    rejection.reason = { code: 3 };
    window.dispatchEvent(rejection);
    await vi.waitFor(() =>
      expect(stored().map((r) => [r.location, r.text])).toEqual([
        ["window", "SyntaxError: bad token"],
        ["window", "Script error."],
        ["window: unhandled rejection", '{"code":3}'],
      ]),
    );
  });

  it.each([
    ["a crash note", "panicked at window.cpp:12", [{ text: "panicked at window.cpp:12", location: "window: crash", appVersion: "1.4.0" }]],
    ["a note of only blanks", "  \n ", []],
    ["no note", null, []],
  ])("reports %s from the native side", async (_n, note, expected) => {
    bridge.crash = note;
    await install();
    await vi.waitFor(() => expect(stored()).toEqual(expected));
  });
});
