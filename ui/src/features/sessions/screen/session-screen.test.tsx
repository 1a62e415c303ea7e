// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
const opened = vi.hoisted(() => [] as string[]);
vi.mock("@/features/files", async (original) => ({
  ...(await original<typeof import("@/features/files")>()),
  openExternalUrl: async (url: string) => {
    opened.push(url);
    return null;
  },
}));
vi.mock("../terminal/terminal-view", () => ({ TerminalView: ({ identifier }: { identifier: string }) => <div>terminal {identifier}</div> }));

import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { readSessionsOverview } from "@/agent/api/sessions";
import { TooltipProvider } from "@/kit";
import { resetAppStore, useAppStore } from "@/store";
import { streamOf, type StreamRecord } from "../testing/streams";
import { SessionScreen } from "./session-screen";

Element.prototype.scrollIntoView = () => undefined;

const session = (identifier: string, extra: Record<string, unknown> = {}) => ({
  identifier,
  kind: "agent",
  agent: "claude-code",
  workspace: "/home/ada/atlas",
  state: "running",
  startedAt: "2025-05-01T10:00:00Z",
  ...extra,
});

function overview(sessions: Record<string, unknown>[], device: Record<string, unknown> = {}) {
  return readSessionsOverview({
    devices: [
      { node: "studio", thisDevice: true, online: true, canAttachFiles: true, canResume: true, hasHistory: true, sessions, ...device },
      { node: "laptop", online: true, sessions: [session("r1", { node: "laptop", ports: [8080] })] },
    ],
  });
}

const records = (...texts: string[]): StreamRecord[] =>
  texts.map((text, i) => ({
    sequence: i + 1,
    kind: "agent-update",
    data: { type: "update", update: { sessionUpdate: "agent_message_chunk", messageId: `m${i}`, content: { type: "text", text } } },
  }));

function show(node: string, identifier: string, sessions: Record<string, unknown>[], device: Record<string, unknown> = {}) {
  useAppStore.setState({ sessions: overview(sessions, device), openSession: { node, identifier }, screen: "session" });
  return render(
    <TooltipProvider>
      <SessionScreen />
    </TooltipProvider>,
  );
}

beforeEach(() => {
  resetAppStore();
  opened.length = 0;
});

afterEach(cleanup);

describe("the session screen's header", () => {
  it("finds a session opened as local through this device, and follows it compactly from the start", async () => {
    const agent = mockAgent({ "GET /api/sessions/local/s1/events?from=0&compact=1": streamOf(records("Hello from the agent."), null) });
    show("local", "s1", [session("s1", { title: "Tidy the tray" })]);
    await screen.findByText("Hello from the agent.");
    const header = screen.getByRole("banner");
    expect(within(header).getByRole("heading").textContent).toBe("Tidy the tray");
    within(header).getByText("Claude Code");
    within(header).getByText("on this device");
    expect(agent.paths()[0]).toBe("GET /api/sessions/local/s1/events?from=0&compact=1");
  });

  it("leads a sub-agent back to its main session, with the family's pills", async () => {
    mockAgent({});
    show("studio", "s2", [session("s1", { title: "Main work" }), session("s2", { parentIdentifier: "s1", label: "Test writer", working: true })]);
    const header = screen.getByRole("banner");
    within(header).getByText("sub-agent of Main · Claude Code");
    const pills = screen.getByRole("navigation", { name: "Main session and sub-agents" });
    expect(within(pills).getAllByRole("button").map((b) => b.textContent)).toEqual(["Main", "Test writer"]);
    expect(within(pills).getByRole("button", { name: "Test writer" }).getAttribute("aria-current")).toBe("page");
    fireEvent.click(within(header).getByRole("button", { name: "Main" }));
    expect(useAppStore.getState().openSession).toEqual({ node: "studio", identifier: "s1" });
    await waitFor(() => within(screen.getByRole("banner")).getByText("Main ·"));
  });

  it.each([
    [{ state: "exited", interrupted: true }, "interrupted"],
    [{ state: "killed" }, "ended"],
    [{ state: "exited" }, "exited"],
  ])("marks a session that does not run: %o", (extra, badge) => {
    mockAgent({});
    show("studio", "s1", [session("s1", extra)]);
    within(screen.getByRole("banner")).getByText(badge);
    expect(screen.queryByRole("button", { name: "End session" })).toBeNull();
  });

  it("ends a running session and shows a failure beside the button", async () => {
    const agent = mockAgent({ "DELETE /api/sessions/studio/s1": json({ error: "the device is offline" }, 502) });
    show("studio", "s1", [session("s1")]);
    fireEvent.click(screen.getByRole("button", { name: "End session" }));
    fireEvent.click(screen.getByRole("button", { name: "End session" }));
    await screen.findByText("the device is offline");
    expect(agent.paths().filter((path) => path === "DELETE /api/sessions/studio/s1")).toHaveLength(1);
    expect((screen.getByRole("button", { name: "End session" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("shows a terminal session in the terminal view", () => {
    mockAgent({});
    show("studio", "t1", [session("t1", { kind: "terminal" })]);
    screen.getByText("terminal t1");
    expect(screen.queryByRole("button", { name: /Files/ })).toBeNull();
  });

  it("waits for the overview to hold a session before drawing it as a terminal or a conversation", async () => {
    const agent = mockAgent({ "GET /api/sessions/studio/s9/events?from=0&compact=1": streamOf(records("Started."), null) });
    show("studio", "s9", [session("s1")]);
    expect(screen.queryByText("terminal s9")).toBeNull();
    expect(screen.queryByTestId("conversation")).toBeNull();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(agent.paths()).toEqual([]);
    act(() => useAppStore.setState({ sessions: overview([session("s1"), session("s9")]) }));
    await screen.findByText("Started.");
    expect(screen.queryByText("terminal s9")).toBeNull();
    // Gone from the overview again (forgotten on another device): it is not taken for a terminal.
    act(() => useAppStore.setState({ sessions: overview([session("s1")]) }));
    expect(screen.queryByText("terminal s9")).toBeNull();
  });

  it("opens another session with a header of its own: no pull request, push summary or failure carries over", async () => {
    mockAgent({
      "GET /api/sessions/studio/s1/github": { branch: "dark", pushed: true, pullRequest: "https://github.com/ada/atlas/pull/41", pullRequestState: "OPEN" },
      "GET /api/sessions/studio/s2/github": () => new Promise(() => undefined),
      "DELETE /api/sessions/studio/s1": json({ error: "the device is offline" }, 502),
    });
    show("studio", "s1", [session("s1", { repository: "ada/atlas" }), session("s2", { repository: "ada/other" })]);
    await screen.findByText("Pull request #41");
    fireEvent.click(screen.getByRole("button", { name: "End session" }));
    await screen.findByText("the device is offline");
    act(() => useAppStore.getState().showSession({ node: "studio", identifier: "s2" }));
    await waitFor(() => expect(screen.queryByText("Pull request #41")).toBeNull());
    expect(screen.queryByText("the device is offline")).toBeNull();
  });
});

describe("ports and pull requests", () => {
  it("opens a port of this device directly, and another device's through a tunnel", async () => {
    const agent = mockAgent({ "POST /api/tunnels": { url: "http://127.0.0.1:40001" } });
    show("studio", "s1", [session("s1", { ports: [5173] })]);
    const button = screen.getByRole("button", { name: ":5173" });
    expect(button.getAttribute("title")).toBe("The server Claude Code started on port 5173");
    fireEvent.click(button);
    await waitFor(() => expect(opened).toEqual(["http://localhost:5173"]));
    cleanup();
    show("laptop", "r1", []);
    fireEvent.click(screen.getByRole("button", { name: ":8080" }));
    await waitFor(() => expect(opened).toEqual(["http://localhost:5173", "http://127.0.0.1:40001"]));
    expect(agent.bodyOf("POST /api/tunnels")).toEqual({ node: "laptop", forwardable: "session:r1:8080" });
  });

  it.each([
    [{ branch: "dark", baseBranch: "main", repository: "ada/atlas", commits: 2, uncommitted: 1 }, "Push and open pull request", "2 commits and 1 uncommitted file on dark, into main of ada/atlas"],
    [
      { branch: "dark", baseBranch: "main", repository: "ada/atlas", commits: 1, pullRequest: "https://github.com/ada/atlas/pull/41", pullRequestState: "OPEN" },
      "Push to the pull request",
      "1 commit on dark, into main of ada/atlas",
    ],
    [
      { branch: "dark", pushed: true, pullRequest: "https://github.com/ada/atlas/pull/41", pullRequestState: "OPEN" },
      "Pull request #41",
      "https://github.com/ada/atlas/pull/41",
    ],
    [{ branch: "dark", baseBranch: "main" }, "dark · no changes yet", "dark from main"],
  ])("shows the pull request state %#", async (state, text, title) => {
    mockAgent({ "GET /api/sessions/studio/s1/github": state });
    show("studio", "s1", [session("s1", { repository: "ada/atlas" })]);
    const shown = await screen.findByText(text);
    expect(shown.closest("[title]")?.getAttribute("title")).toBe(title);
  });

  it("publishes with the session's title and opens the new pull request", async () => {
    const agent = mockAgent({
      "GET /api/sessions/studio/s1/github": { branch: "dark", baseBranch: "main", repository: "ada/atlas", commits: 1 },
      "POST /api/sessions/studio/s1/github/publish": { branch: "dark", pushed: true, pullRequest: "https://github.com/ada/atlas/pull/42", pullRequestState: "OPEN" },
    });
    show("studio", "s1", [session("s1", { repository: "ada/atlas", title: "Dark mode" })]);
    fireEvent.click(await screen.findByRole("button", { name: "Push and open pull request" }));
    await screen.findByText("Pull request #42");
    expect(agent.bodyOf("POST /api/sessions/studio/s1/github/publish")).toEqual({ title: "Dark mode" });
    expect(opened).toEqual(["https://github.com/ada/atlas/pull/42"]);
  });
});

describe("the session's body", () => {
  it("invites the first message while nothing happened yet", async () => {
    mockAgent({ "GET /api/sessions/studio/s1/events?from=0&compact=1": () => new Promise(() => undefined) });
    show("studio", "s1", [session("s1")]);
    screen.getByText("Claude Code is ready. Tell it what to do — it works in this session’s folder and asks before it acts.");
  });

  it.each([
    ["can be continued: the composer takes it up", { canContinue: true }, "Continue"],
    ["cannot be continued: the reason stays at the bottom", {}, null],
  ])("after the session ended and %s", async (_, extra, button) => {
    mockAgent({ "GET /api/sessions/studio/s1/events?from=0&compact=1": streamOf(records("Done."), "the session ended") });
    show("studio", "s1", [session("s1", { state: "exited", ...extra })]);
    await screen.findByText("Done.");
    const conversation = screen.getByTestId("conversation");
    expect(within(conversation).queryByText("the session ended") === null).toBe(button !== null);
    expect(screen.queryByRole("button", { name: "Continue" }) !== null).toBe(button !== null);
  });

  it("takes dropped files into the composer while it can send", async () => {
    const capabilities = {
      sequence: 1,
      kind: "agent-update",
      data: { type: "session", agentCapabilities: { promptCapabilities: { image: true, embeddedContext: true } } },
    };
    mockAgent({ "GET /api/sessions/studio/s1/events?from=0&compact=1": streamOf([capabilities], null) });
    show("studio", "s1", [session("s1")]);
    await screen.findByRole("button", { name: "Attach files" });
    const conversation = screen.getByTestId("conversation");
    const file = new File(["hello"], "notes.txt", { type: "text/plain" });
    const dataTransfer = { types: ["Files"], files: [file], dropEffect: "none" };
    fireEvent.dragOver(conversation, { dataTransfer });
    screen.getByText("Drop to attach to your message");
    fireEvent.drop(conversation, { dataTransfer });
    await screen.findByRole("button", { name: "Remove notes.txt" });
    expect(screen.queryByText("Drop to attach to your message")).toBeNull();
  });

  async function showDroppable() {
    const capabilities = {
      sequence: 1,
      kind: "agent-update",
      data: { type: "session", agentCapabilities: { promptCapabilities: { image: true, embeddedContext: true } } },
    };
    mockAgent({ "GET /api/sessions/studio/s1/events?from=0&compact=1": streamOf([capabilities, ...records("First answer.")].map((r, i) => ({ ...r, sequence: i + 1 })), null) });
    show("studio", "s1", [session("s1")]);
    await screen.findByRole("button", { name: "Attach files" });
    await screen.findByText("First answer.");
    return { conversation: screen.getByTestId("conversation"), inner: screen.getByText("First answer.") };
  }
  const overlay = () => screen.queryByText("Drop to attach to your message");
  const files = (...list: File[]) => ({ types: ["Files"], files: list, dropEffect: "none" });

  it.each([
    ["it leaves the column from an element inside it", (inner: Element) => fireEvent.dragLeave(inner, { dataTransfer: files() })],
    ["it is cancelled with Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["it is dropped somewhere else", () => fireEvent.drop(window, { dataTransfer: files() })],
    ["it ends", () => fireEvent.dragEnd(window)],
  ])("hides the drop overlay when %s", async (_, end) => {
    const { conversation, inner } = await showDroppable();
    fireEvent.dragEnter(conversation, { dataTransfer: files() });
    fireEvent.dragEnter(inner, { dataTransfer: files() });
    fireEvent.dragLeave(conversation, { dataTransfer: files() });
    fireEvent.dragOver(inner, { dataTransfer: files() });
    expect(overlay()).not.toBeNull();
    end(inner);
    expect(overlay()).toBeNull();
  });

  it("measures dropped files before reading them", async () => {
    const { conversation } = await showDroppable();
    const huge = new File(["x"], "dump.bin", { type: "application/octet-stream" });
    Object.defineProperty(huge, "size", { value: 900 * 1_048_576 });
    const read = vi.spyOn(huge, "arrayBuffer");
    fireEvent.drop(conversation, { dataTransfer: files(huge) });
    await screen.findByText("dump.bin is 900 MB — a message carries files up to 4 MB");
    expect(read).not.toHaveBeenCalled();
  });
});
