// @vitest-environment jsdom
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

const notes = vi.hoisted(() => ({ shown: [] as [string, string][], focused: false, permitted: true }));
vi.mock("@/look/notify", () => ({
  showDesktopNotification: async (title: string, body: string) => {
    notes.shown.push([title, body]);
    return notes.permitted;
  },
  windowFocused: () => notes.focused,
}));
vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { readSessionsOverview } from "@/agent/api/sessions";
import { markPrompted } from "@/agent/api/session-groups";
import { useAppStore } from "@/store";
import { sessionNotifications } from "./session-notifications";

type Raw = Record<string, unknown>;
let counter = 0;

/** Publishes an overview with one device "local" holding the given sessions. */
function publish(...sessions: Raw[]) {
  useAppStore.getState().applySessions(
    readSessionsOverview({
      devices: [{ node: "local", thisDevice: true, projects: [], sessions: sessions.map((s) => ({ agent: "codex", state: "running", ...s })) }],
    }),
  );
}

beforeAll(() => {
  vi.useFakeTimers();
  sessionNotifications();
  publish(); // the first overview only records
});

beforeEach(() => {
  notes.shown.length = 0;
  notes.focused = false;
  notes.permitted = true;
  counter += 1;
  useAppStore.setState({ screen: "network", openSession: null });
});

const id = () => `s${counter}`;

describe("session notifications", () => {
  it("needs you: only when it still waits 10 s later", async () => {
    publish({ identifier: id(), title: "Fix it" });
    publish({ identifier: id(), title: "Fix it", awaitingPermission: true });
    await vi.advanceTimersByTimeAsync(9_999);
    expect(notes.shown).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(notes.shown).toEqual([["Codex needs you", "Waiting for your permission on This device · Fix it"]]);

    const brief = `${id()}-brief`;
    publish({ identifier: brief });
    publish({ identifier: brief, awaitingInput: true });
    await vi.advanceTimersByTimeAsync(5_000);
    publish({ identifier: brief });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(notes.shown).toHaveLength(1);
  });

  it("finished: once per 30 s, only for sessions prompted here", async () => {
    markPrompted("local", id());
    const finish = async () => {
      publish({ identifier: id(), working: true, workspace: "/home/u/proj" });
      publish({ identifier: id(), working: false, workspace: "/home/u/proj" });
    };
    await finish();
    await vi.advanceTimersByTimeAsync(20_000);
    await finish();
    expect(notes.shown).toEqual([["Codex finished", "Done on This device · proj — open it to read the answer"]]);
    await vi.advanceTimersByTimeAsync(10_000);
    await finish();
    expect(notes.shown).toHaveLength(2);

    publish({ identifier: "never-prompted", working: true });
    publish({ identifier: "never-prompted", working: false });
    expect(notes.shown).toHaveLength(2);
  });

  it("stopped: only when prompted or opened here, with the reason or a default", () => {
    publish({ identifier: id() });
    publish({ identifier: id(), state: "failed" });
    expect(notes.shown).toEqual([]);

    const opened = `${id()}-opened`;
    useAppStore.setState({ openSession: { node: "local", identifier: opened } });
    publish({ identifier: opened, parentIdentifier: "p", label: "tests" });
    publish({ identifier: opened, parentIdentifier: "p", label: "tests", state: "failed" });
    expect(notes.shown).toEqual([['Sub-agent "tests" stopped', "It ended unexpectedly — on This device"]]);
  });

  it("says nothing about the session on screen in a focused window", () => {
    markPrompted("local", id());
    notes.focused = true;
    useAppStore.setState({ screen: "session", openSession: { node: "local", identifier: id() } });
    publish({ identifier: id(), working: true });
    publish({ identifier: id(), working: false });
    expect(notes.shown).toEqual([]);
  });

  it.each([
    [15_000, true, "session"],
    [25_000, true, "network"],
    [15_000, false, "network"],
  ])("focusing the window %i ms after a notification (shown: %s) shows %s", async (after, permitted, screen) => {
    notes.permitted = permitted;
    markPrompted("local", id());
    publish({ identifier: id(), working: true });
    publish({ identifier: id(), working: false });
    expect(notes.shown).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(after);
    window.dispatchEvent(new Event("focus"));
    expect(useAppStore.getState().screen).toBe(screen);
  });
});
