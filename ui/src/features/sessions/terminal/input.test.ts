import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { InputBatcher, ResizeSender, binaryBytes, terminalKey, textBytes, type KeyLike } from "./input";

const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("typed input", () => {
  it("goes out at most once per 10 ms, the first key of a batch starting the wait", async () => {
    const sent: string[] = [];
    const batcher = new InputBatcher(async (bytes) => void sent.push(text(bytes)));
    batcher.push(textBytes("l"));
    await vi.advanceTimersByTimeAsync(6);
    batcher.push(textBytes("s"));
    await vi.advanceTimersByTimeAsync(3);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toEqual(["ls"]);
    batcher.push(textBytes("\r"));
    await vi.advanceTimersByTimeAsync(10);
    expect(sent).toEqual(["ls", "\r"]);
  });

  it("sends a long paste in one request", async () => {
    const send = vi.fn<(bytes: Uint8Array) => Promise<void>>(async () => undefined);
    const batcher = new InputBatcher(send);
    const paste = "x".repeat(20_000);
    for (const ch of paste) batcher.push(textBytes(ch));
    await vi.advanceTimersByTimeAsync(10);
    expect(send).toHaveBeenCalledTimes(1);
    expect(text(send.mock.calls[0]![0])).toBe(paste);
  });

  it("keeps batches in order behind a slow request, and goes on after a failed one", async () => {
    const arrived: string[] = [];
    const slow = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
    const batcher = new InputBatcher(async (bytes) => {
      const batch = text(bytes);
      if (batch === "a") await slow(500);
      if (batch === "b") throw new Error("the agent is unreachable");
      arrived.push(batch);
    });
    for (const batch of ["a", "b", "c"]) {
      batcher.push(textBytes(batch));
      await vi.advanceTimersByTimeAsync(10);
    }
    expect(arrived).toEqual([]);
    await vi.advanceTimersByTimeAsync(500);
    expect(arrived).toEqual(["a", "c"]);
  });

  it("sends what is queued at once when flushed", async () => {
    const send = vi.fn(async () => undefined);
    const batcher = new InputBatcher(send);
    batcher.push(textBytes("exit"));
    batcher.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(send).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(50);
    expect(send).toHaveBeenCalledTimes(1);
  });

  it("carries binary input as one byte per character and text as UTF-8", () => {
    expect([...binaryBytes("\x1b[M\u00ff\u0141")]).toEqual([0x1b, 0x5b, 0x4d, 0xff, 0x41]);
    expect([...textBytes("é")]).toEqual([0xc3, 0xa9]);
  });
});

describe("the terminal's size", () => {
  it("is sent once, 80 ms after resizing stops", async () => {
    const send = vi.fn();
    const sender = new ResizeSender(send);
    for (let i = 0; i < 10; i++) {
      sender.changed();
      await vi.advanceTimersByTimeAsync(30);
    }
    expect(send).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(49);
    expect(send).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(send).toHaveBeenCalledTimes(1);
    sender.changed();
    sender.cancel();
    await vi.advanceTimersByTimeAsync(200);
    expect(send).toHaveBeenCalledTimes(1);
  });
});

describe("copy, paste and leaving keys", () => {
  const press = (key: string, mods: Partial<KeyLike> = {}): KeyLike => ({
    type: "keydown",
    key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  const shell = { toEmulator: true, copy: false, clearSelection: false, leave: null };
  const nothing = { toEmulator: false, copy: false, clearSelection: false, leave: null };

  it.each([
    ["Ctrl+C with a selection on Linux copies and clears it", press("c", { ctrlKey: true }), false, true, { toEmulator: false, copy: true, clearSelection: true, leave: null }],
    ["Ctrl+C without a selection interrupts", press("c", { ctrlKey: true }), false, false, shell],
    ["Ctrl+Shift+C with a selection copies and keeps it", press("C", { ctrlKey: true, shiftKey: true }), false, true, { toEmulator: false, copy: true, clearSelection: false, leave: null }],
    ["Ctrl+Shift+C without a selection does nothing", press("C", { ctrlKey: true, shiftKey: true }), false, false, nothing],
    ["Ctrl+V is left to the browser's paste", press("v", { ctrlKey: true }), false, false, nothing],
    ["Ctrl+Alt+C goes to the emulator", press("c", { ctrlKey: true, altKey: true }), false, true, shell],
    ["a key release goes to the emulator", { ...press("c", { ctrlKey: true }), type: "keyup" }, false, true, shell],
    ["Ctrl+D goes to the shell", press("d", { ctrlKey: true }), false, false, shell],
    ["Cmd+C with a selection on macOS copies and keeps it", press("c", { metaKey: true }), true, true, { toEmulator: false, copy: true, clearSelection: false, leave: null }],
    ["Cmd+C without a selection on macOS does nothing", press("c", { metaKey: true }), true, false, nothing],
    ["Ctrl+C on macOS goes to the shell", press("c", { ctrlKey: true }), true, true, shell],
    ["Tab goes to the shell", press("Tab"), false, false, shell],
    ["Shift+Tab goes to the shell", press("Tab", { shiftKey: true }), false, false, shell],
    ["Escape goes to the shell", press("Escape"), false, false, shell],
    ["Ctrl+Tab leaves for the next control", press("Tab", { ctrlKey: true }), false, true, { ...nothing, leave: "next" }],
    ["Ctrl+Shift+Tab leaves for the previous control", press("Tab", { ctrlKey: true, shiftKey: true }), false, false, { ...nothing, leave: "previous" }],
    ["Ctrl+Tab on macOS leaves too", press("Tab", { ctrlKey: true }), true, false, { ...nothing, leave: "next" }],
    ["the release of Ctrl+Tab reaches nobody", { ...press("Tab", { ctrlKey: true }), type: "keyup" }, false, false, nothing],
  ])("%s", (_, event, mac, selection, decision) => {
    expect(terminalKey(event, mac, selection)).toEqual(decision);
  });
});
