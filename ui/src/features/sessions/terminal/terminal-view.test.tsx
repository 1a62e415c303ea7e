// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
const outside = vi.hoisted(() => ({ opened: [] as string[], copied: [] as string[] }));
vi.mock("@/features/files", () => ({
  openExternalUrl: async (url: string) => {
    outside.opened.push(url);
    return null;
  },
  copyText: async (text: string) => {
    outside.copied.push(text);
    return true;
  },
}));

// The emulator itself draws into a real browser only; here a stand-in records what the view asks of it.
const emulators = vi.hoisted(() => [] as FakeTerminal[]);
interface FakeTerminal {
  options: { linkHandler: { activate(event: unknown, uri: string): void }; theme: Record<string, string> };
  textarea?: HTMLTextAreaElement;
  written: string[];
  resets: number;
  cols: number;
  rows: number;
  selection: string;
  cleared: number;
  disposed: boolean;
  data?: (text: string) => void;
  keys?: (event: KeyboardEvent) => boolean;
}
vi.mock("@xterm/xterm", () => ({
  Terminal: class {
    written: string[] = [];
    resets = 0;
    cols = 80;
    rows = 24;
    selection = "";
    cleared = 0;
    disposed = false;
    data?: (text: string) => void;
    keys?: (event: KeyboardEvent) => boolean;
    constructor(public options: unknown) {
      emulators.push(this as unknown as FakeTerminal);
    }
    textarea?: HTMLTextAreaElement;
    loadAddon() {}
    open(element: HTMLElement) {
      this.textarea = document.createElement("textarea");
      element.appendChild(this.textarea);
    }
    focus() {
      this.textarea?.focus();
    }
    write(bytes: Uint8Array) {
      this.written.push(new TextDecoder().decode(bytes));
    }
    reset() {
      this.resets++;
      this.written = [];
    }
    attachCustomKeyEventHandler(handler: (event: KeyboardEvent) => boolean) {
      this.keys = handler;
    }
    onData(handler: (text: string) => void) {
      this.data = handler;
      return { dispose() {} };
    }
    onBinary() {
      return { dispose() {} };
    }
    hasSelection() {
      return this.selection !== "";
    }
    getSelection() {
      return this.selection;
    }
    clearSelection() {
      this.cleared++;
      this.selection = "";
    }
    dispose() {
      this.disposed = true;
    }
  },
}));
vi.mock("@xterm/addon-fit", () => ({ FitAddon: class { fit() {} } }));

import { endLine, openStream, recordLine, streamOf, type OpenStream } from "../testing/streams";
import { TerminalView, lightPalette, selectionColour } from "./terminal-view";

const events = "/api/sessions/studio/t1/events";
let observed: ((entries: { contentRect: { width: number; height: number } }[]) => void) | null = null;
const requests: { path: string; body: unknown }[] = [];
let streams: (() => Response)[] = [];

function serve(...answers: (() => Response)[]) {
  streams = answers;
}

const output = (sequence: number, text: string) => ({ sequence, kind: "output", data: text });

beforeEach(() => {
  vi.useFakeTimers();
  emulators.length = 0;
  requests.length = 0;
  outside.opened.length = 0;
  outside.copied.length = 0;
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(callback: typeof observed) {
        observed = callback;
      }
      observe() {}
      disconnect() {
        observed = null;
      }
    },
  );
  let next = 0;
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: string, init?: RequestInit) => {
      const path = String(input).slice("http://127.0.0.1:36121".length);
      if (path.startsWith(events)) {
        requests.push({ path, body: null });
        return streams[Math.min(next++, streams.length - 1)]!();
      }
      requests.push({ path, body: JSON.parse(String(init?.body)) });
      return new Response("{}", { status: 200 });
    }),
  );
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const posted = (action: string) => requests.filter((r) => r.path === `/api/sessions/studio/t1/${action}`).map((r) => r.body);
const emulator = () => emulators[0]!;

describe("a terminal session", () => {
  it("writes the output records, sends its size at the start and the typed keys in batches", async () => {
    let live: OpenStream | null = null;
    serve(() => {
      live = openStream();
      return live.response;
    });
    render(<TerminalView node="studio" identifier="t1" />);
    await settle();
    live!.send(output(1, "$ "), { sequence: 2, kind: "exited-soon", data: "x" }, { sequence: 3, kind: "resync", data: "" }, output(3, "ls\r\n"));
    await settle();
    expect(emulator().written).toEqual(["$ ", "ls\r\n"]);
    expect(posted("resize")).toEqual([{ columns: 80, rows: 24 }]);

    for (const ch of "echo hi\r") emulator().data!(ch);
    expect(posted("input")).toEqual([]);
    await wait(10);
    expect(posted("input")).toEqual([{ data: btoa("echo hi\r") }]);
  });

  it("follows again after 1 s from the last sequence when the connection closes, keeping the screen", async () => {
    serve(
      () => streamOf([output(1, "one "), output(2, "two ")], null),
      () => streamOf([output(3, "three")], null),
      () => openStream().response,
    );
    render(<TerminalView node="studio" identifier="t1" />);
    await settle();
    await wait(1000);
    await wait(1000);
    expect(requests.filter((r) => r.path.startsWith(events)).map((r) => r.path)).toEqual([
      `${events}?from=0`,
      `${events}?from=2`,
      `${events}?from=3`,
    ]);
    expect(emulator().written.join("")).toBe("one two three");
    expect(emulator().resets).toBe(0);
  });

  it("starts the screen over when the service no longer holds its output, and stops for good at the session's end", async () => {
    serve(
      () => streamOf([output(1, "old")], null),
      () => streamOf([], "outside the replay window"),
      () => new Response(recordLine(output(1, "replayed")) + endLine(), { status: 200 }),
    );
    render(<TerminalView node="studio" identifier="t1" />);
    await settle();
    await wait(1000);
    expect(emulator().resets).toBe(1);
    expect(emulator().written).toEqual(["replayed"]);
    expect(screen.getByText("the session ended")).toBeTruthy();
    await wait(5000);
    expect(requests.filter((r) => r.path.startsWith(events))).toHaveLength(3);
  });

  it("stops at a replay-window reason while still at the start", async () => {
    serve(() => streamOf([], "outside the replay window"));
    render(<TerminalView node="studio" identifier="t1" />);
    await settle();
    expect(screen.getByText("outside the replay window")).toBeTruthy();
  });

  it("sends one size 80 ms after resizing stops", async () => {
    serve(() => openStream().response);
    render(<TerminalView node="studio" identifier="t1" />);
    await settle();
    act(() => observed!([{ contentRect: { width: 800, height: 600 } }]));
    for (let width = 700; width > 400; width -= 50) {
      emulator().cols = width / 10;
      act(() => observed!([{ contentRect: { width, height: 600 } }]));
      await wait(40);
    }
    expect(posted("resize")).toHaveLength(1);
    await wait(40);
    expect(posted("resize")).toEqual([{ columns: 80, rows: 24 }, { columns: 45, rows: 24 }]);
  });

  it("sends a size that settled after the start with the first report", async () => {
    serve(() => openStream().response);
    render(<TerminalView node="studio" identifier="t1" />);
    await settle();
    expect(posted("resize")).toEqual([{ columns: 80, rows: 24 }]);
    // The area was laid out after the start: the first fit gives another size.
    emulator().cols = 132;
    emulator().rows = 40;
    act(() => observed!([{ contentRect: { width: 1320, height: 800 } }]));
    await wait(80);
    expect(posted("resize")).toEqual([
      { columns: 80, rows: 24 },
      { columns: 132, rows: 40 },
    ]);
  });

  it("lets the keyboard out with Ctrl+Tab and Ctrl+Shift+Tab, and says so in its description", async () => {
    serve(() => openStream().response);
    render(
      <>
        <button type="button">End session</button>
        <TerminalView node="studio" identifier="t1" />
        <button type="button">After</button>
      </>,
    );
    await settle();
    const input = emulator().textarea!;
    expect(document.activeElement).toBe(input);
    const description = document.getElementById(input.getAttribute("aria-describedby") ?? "");
    expect(description?.textContent).toBe(
      "Every key goes to the terminal. Ctrl+Tab moves the focus to the next control of the window, Ctrl+Shift+Tab to the previous one.",
    );
    // jsdom lays nothing out; every control counts as shown.
    const shown = vi.spyOn(HTMLElement.prototype, "getClientRects").mockReturnValue([{}] as unknown as DOMRectList);
    const press = (shiftKey: boolean) => {
      const event = new KeyboardEvent("keydown", { key: "Tab", ctrlKey: true, shiftKey, cancelable: true });
      expect(emulator().keys!(event)).toBe(false);
      expect(event.defaultPrevented).toBe(true);
    };
    press(true);
    expect(document.activeElement?.textContent).toBe("End session");
    input.focus();
    press(false);
    expect(document.activeElement?.textContent).toBe("After");
    expect(emulator().keys!(new KeyboardEvent("keydown", { key: "Tab" }))).toBe(true);
    shown.mockRestore();
  });

  it("takes a light palette in the light scheme, and follows the scheme when it changes", async () => {
    let light = true;
    const listeners: (() => void)[] = [];
    vi.stubGlobal("matchMedia", () => ({
      get matches() {
        return light;
      },
      addEventListener: (_: string, listener: () => void) => listeners.push(listener),
      removeEventListener: () => undefined,
    }));
    serve(() => openStream().response);
    render(<TerminalView node="studio" identifier="t1" />);
    await settle();
    expect(emulator().options.theme).toMatchObject(lightPalette);
    light = false;
    for (const listener of listeners) listener();
    expect(emulator().options.theme.yellow).toBeUndefined();
  });

  it("sends what is still queued when it goes, and lets go of the emulator", async () => {
    serve(() => openStream().response);
    const { unmount } = render(<TerminalView node="studio" identifier="t1" />);
    await settle();
    emulator().data!("q");
    unmount();
    await settle();
    expect(posted("input")).toEqual([{ data: btoa("q") }]);
    expect(emulator().disposed).toBe(true);
  });

  it("opens only web links, copies a selection with Ctrl+C and takes its colours from the page", async () => {
    serve(() => openStream().response);
    render(<TerminalView node="studio" identifier="t1" />);
    await settle();
    const links = emulator().options.linkHandler;
    for (const uri of ["https://example.com/docs", "file:///etc/passwd", "javascript:alert(1)"]) links.activate({}, uri);
    await settle();
    expect(outside.opened).toEqual(["https://example.com/docs"]);

    emulator().selection = "npm test";
    const event = new KeyboardEvent("keydown", { key: "c", ctrlKey: true, cancelable: true });
    expect(emulator().keys!(event)).toBe(false);
    expect(event.defaultPrevented).toBe(true);
    await settle();
    expect(outside.copied).toEqual(["npm test"]);
    expect(emulator().cleared).toBe(1);
    expect([selectionColour("#60a5fa"), selectionColour("rgb(1,2,3)"), selectionColour("#abc")]).toEqual(["#60a5fa55", "#60a5fa55", "#60a5fa55"]);
    expect(selectionColour("#3b82f6")).toBe("#3b82f655");
  });
});
