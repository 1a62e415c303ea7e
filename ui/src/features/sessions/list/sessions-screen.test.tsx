// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { mockAgent } from "@/agent/api/testing/mock-agent";
import { readSessionsOverview } from "@/agent/api/sessions";
import { readStoredGrouping, sessionGroupingKey } from "@/agent/api/session-groups";
import { TooltipProvider } from "@/kit";
import { resetAppStore, useAppStore } from "@/store";
import { SessionsScreen } from "./sessions-screen";

const ago = (hours: number) => new Date(Date.now() - hours * 3_600_000).toISOString();
const host = { online: true, supported: true, enabled: true, remoteAvailable: true };

const fixture = {
  devices: [
    {
      node: "studio",
      thisDevice: true,
      ...host,
      canResume: true,
      sessions: [
        { identifier: "a1", kind: "agent", agent: "claude-code", workspace: "/w/atlas", state: "running", title: "Dark mode", ports: [5173], attachedClients: 2, startedAt: ago(1) },
        { identifier: "a2", kind: "agent", agent: "codex", workspace: "/w/site", state: "exited", canContinue: true, reason: "the session ended", startedAt: ago(30), endedAt: ago(29) },
        { identifier: "t1", kind: "terminal", agent: "shell", workspace: "/w", state: "exited", startedAt: ago(50), endedAt: ago(49), callerName: "Ada’s phone" },
      ],
    },
    {
      node: "laptop",
      ...host,
      sessions: [
        { identifier: "b1", kind: "agent", agent: "codex", workspace: "/u/site", state: "running", startedAt: ago(5) },
        { identifier: "b2", kind: "agent", agent: "codex", workspace: "/u/site", state: "running", awaitingInput: true, parentIdentifier: "b1", label: "Docs", startedAt: ago(4) },
      ],
    },
    { node: "build-box", supported: true, enabled: true, online: false, sessions: [{ identifier: "c1", kind: "agent", agent: "claude-code", workspace: "/srv", state: "exited", interrupted: true }] },
  ],
};

function show(overview: unknown = fixture, availability: "ready" | "missing" | "failed" = "ready") {
  useAppStore.setState({ sessions: readSessionsOverview(overview), sessionsAvailability: availability });
  return render(
    <TooltipProvider>
      <SessionsScreen />
    </TooltipProvider>,
  );
}

const row = (id: string) => screen.getByTestId(`session-row-${id}`);

beforeEach(() => {
  resetAppStore();
  localStorage.clear();
});

afterEach(cleanup);

describe("the sessions screen", () => {
  it("puts the group whose family waits for the user first and marks devices", () => {
    mockAgent({});
    show();
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toEqual(["laptop", "studio", "build-box"]);
    within(screen.getByRole("region", { name: "studio" })).getByText("This device");
    within(screen.getByRole("region", { name: "build-box" })).getByText("offline");
    within(row("laptop/b2")).getByText("Waiting for you");
    within(row("laptop/b1")).getByText("Main");
    within(row("laptop/b2")).getByText("sub-agent · Codex");
  });

  it.each([
    ["studio/a1", "Open", "running · 2 watching", false],
    ["studio/a2", "Continue", "the session ended · yesterday", true],
    ["studio/t1", "Transcript", /^exited · .+ · started from Ada’s phone$/, true],
    ["build-box/c1", "Transcript", "interrupted — its device's Quillmar stopped", true],
  ])("offers %s to %s", (id, action, state, deletable) => {
    mockAgent({});
    show();
    within(row(id)).getByRole("button", { name: action });
    within(row(id)).getByText(state);
    expect(within(row(id)).queryByRole("button", { name: "Delete from history" }) !== null).toBe(deletable);
  });

  it("continues an ended agent session and opens a running one", () => {
    mockAgent({});
    show();
    const resume = within(row("studio/a2")).getByRole("button", { name: "Continue" });
    expect(resume.getAttribute("title")).toBe("Open it and send a message — Codex takes the conversation up again");
    fireEvent.click(resume);
    expect(useAppStore.getState()).toMatchObject({ screen: "session", openSession: { node: "studio", identifier: "a2" } });
  });

  it("keeps the grouping across a reload", () => {
    mockAgent({});
    show();
    fireEvent.mouseDown(screen.getByRole("tab", { name: "By project" }));
    expect(localStorage.getItem(sessionGroupingKey)).toBe("project");
    cleanup();
    // A reload builds the store afresh, which reads the stored grouping.
    resetAppStore();
    useAppStore.setState({ sessionGrouping: readStoredGrouping() });
    show();
    expect(screen.getByRole("tab", { name: "By project" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toContain("atlas");
  });

  it("shows the new-session form for a new terminal", () => {
    mockAgent({ "GET /api/sessions/local/folders": { path: "/home/ada" } });
    show();
    fireEvent.click(screen.getByRole("button", { name: "New terminal" }));
    screen.getByTestId("new-session-form");
    expect(screen.getByRole("tab", { name: "Terminal" }).getAttribute("aria-selected")).toBe("true");
  });

  it("names no tab panel that is never drawn", () => {
    mockAgent({ "GET /api/sessions/local/folders": { path: "/home/ada" } });
    const dangling = () =>
      screen.getAllByRole("tab").filter((tab) => {
        const controls = tab.getAttribute("aria-controls");
        return controls !== null && document.getElementById(controls) === null;
      });
    show();
    expect(screen.getAllByRole("tab")).toHaveLength(2);
    expect(dangling()).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "New session" }));
    expect(screen.getAllByRole("tab").length).toBeGreaterThanOrEqual(2);
    expect(dangling()).toEqual([]);
  });

  it("tells an older agent to update, and loads the sessions while they are not ready", async () => {
    const agent = mockAgent({ "GET /api/sessions": new Response("404 page not found", { status: 404 }) });
    show(fixture, "failed");
    await waitFor(() => expect(agent.paths()).toContain("GET /api/sessions"));
    await screen.findByText("This device’s Quillmar is older than sessions — update it to start agents on your other devices.");
  });

  it.each([
    [
      "devices that take sessions",
      { devices: [{ node: "local", thisDevice: true, ...host }, { node: "laptop", ...host }] },
      "Start an agent on This device, laptop and drive it from here — or from your phone.",
      false,
    ],
    [
      "no device that takes sessions",
      { devices: [{ node: "local", thisDevice: true, supported: true, online: true, remoteAvailable: true }] },
      "Set up the computer you want to work on — sessions allowed, a coding agent — and it appears here.",
      true,
    ],
  ])("without sessions, on %s", (_, overview, text, noHost) => {
    mockAgent({});
    show(overview);
    screen.getByText("No sessions yet");
    screen.getByText(text);
    expect((screen.getByRole("button", { name: "New session" }) as HTMLButtonElement).disabled).toBe(noHost);
    expect((screen.getByRole("button", { name: "New terminal" }) as HTMLButtonElement).disabled).toBe(noHost);
    expect(screen.queryByRole("button", { name: "Set up this computer" }) !== null).toBe(noHost);
  });

  it("says why other devices cannot start sessions here", () => {
    mockAgent({});
    show({ devices: [{ node: "local", thisDevice: true, ...host, remoteAvailable: false, unavailableReason: "sessions are off for other devices" }] });
    screen.getByText("Your other devices can’t start sessions on this one — sessions are off for other devices.");
    fireEvent.click(screen.getByRole("button", { name: "Set up this computer" }));
  });

  it("lists 10,000 sessions drawing only the rows near the screen, newest first", async () => {
    // jsdom lays nothing out: every element is 80 px high and the window shows 800 px.
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(80);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this === document.documentElement ? 800 : 80;
    });
    mockAgent({});
    const sessions = Array.from({ length: 10_000 }, (_, i) => ({
      identifier: `s${i}`,
      kind: "agent",
      agent: "codex",
      workspace: "/w/site",
      state: "exited",
      title: `Session ${String(i).padStart(5, "0")}`,
      startedAt: ago(10_000 - i),
      endedAt: ago(10_000 - i),
    }));
    show({ devices: [{ node: "studio", thisDevice: true, ...host, sessions }] });
    await waitFor(() => expect(screen.getAllByTestId(/^session-row-/).length).toBeGreaterThan(0));
    const rows = screen.getAllByTestId(/^session-row-/);
    expect(rows.length).toBeLessThan(100);
    expect(rows[0]!.textContent).toContain("Session 09999");
    expect(rows[1]!.textContent).toContain("Session 09998");
    vi.restoreAllMocks();
  });
});
