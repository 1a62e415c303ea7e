// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BRIDGE_GLOBAL, BridgeChannel, insideNativeShell, invoke } from "./core";

let handlers: Map<number, (data: unknown) => void>;
let unregistered: number[];

beforeEach(() => {
  handlers = new Map();
  unregistered = [];
  let next = 100;
  Object.defineProperty(window, BRIDGE_GLOBAL, {
    configurable: true,
    value: {
      invoke: vi.fn(() => Promise.resolve("answer")),
      transformCallback: (fn: (d: unknown) => void) => {
        handlers.set(next, fn);
        return next++;
      },
      unregisterCallback: (id: number) => unregistered.push(id),
    },
  });
});
afterEach(() => {
  delete (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL];
});

describe("BridgeChannel", () => {
  it.each([
    ["in order", [{ i: 0 }, { i: 1 }, { i: 2 }, { end: 3 }], [0, 1, 2], true],
    ["1, 0, 2", [{ i: 1 }, { i: 0 }, { i: 2 }, { end: 3 }], [0, 1, 2], true],
    ["end marker before the last value", [{ i: 1 }, { i: 0 }, { end: 3 }, { i: 2 }], [0, 1, 2], true],
    ["end marker first", [{ end: 2 }, { i: 1 }, { i: 0 }], [0, 1], true],
    ["a gap holds later values back", [{ i: 0 }, { i: 2 }, { i: 3 }], [0], false],
    ["empty channel", [{ end: 0 }], [], true],
    ["a repeated index is dropped", [{ i: 0 }, { i: 0 }, { end: 1 }], [0], true],
  ])("%s", (_, records, delivered, ended) => {
    const got: number[] = [];
    const channel = new BridgeChannel<number>((v) => got.push(v));
    const receive = handlers.get(channel.id)!;
    for (const r of records) {
      receive("end" in r ? { end: true, index: r.end } : { message: r.i, index: r.i });
    }
    expect(got).toEqual(delivered);
    expect(unregistered.includes(channel.id)).toBe(ended);
  });

  it("keeps going after a handler throws and re-throws later", async () => {
    const errors: unknown[] = [];
    const spy = vi.spyOn(globalThis, "queueMicrotask").mockImplementation((fn) => {
      try {
        fn();
      } catch (e) {
        errors.push(e);
      }
    });
    const got: number[] = [];
    const channel = new BridgeChannel<number>((v) => {
      got.push(v);
      if (v === 0) throw new Error("handler failed");
    });
    const receive = handlers.get(channel.id)!;
    receive({ message: 0, index: 0 });
    receive({ message: 1, index: 1 });
    expect(got).toEqual([0, 1]);
    expect(errors).toHaveLength(1);
    spy.mockRestore();
  });

  it("serialises as a channel reference inside arguments", () => {
    const channel = new BridgeChannel();
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":"__CHANNEL__:${channel.id}"}`);
  });
});

describe("outside the shell", () => {
  it("says so and never sends a command", async () => {
    const g = (window as unknown as Record<string, { invoke: () => unknown }>)[BRIDGE_GLOBAL]!;
    delete (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL];
    expect(insideNativeShell()).toBe(false);
    await expect(invoke("quit_app")).rejects.toThrow("not running inside the native shell");
    expect(g.invoke).not.toHaveBeenCalled();
  });
});
