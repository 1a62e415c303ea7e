// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { readAgentStatus, readConversationSummary } from "@/agent/api/fleet";
import { readSessionsOverview } from "@/agent/api/sessions";
import { mockAgent } from "@/agent/api/testing/mock-agent";
import { TooltipProvider } from "@/kit/tooltip";
import { resetAppStore, useAppStore } from "@/store";
import { AppSidebar, SettingsFrame } from "./index";
import { sectionOfScreen } from "./sections";
import { readCollapsedSections, readSidebarWidth, sidebarCollapsedKey, sidebarWidthKey } from "./sidebar-storage";

beforeEach(() => {
  resetAppStore();
  localStorage.clear();
  mockAgent();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const showSidebar = () =>
  render(
    <TooltipProvider>
      <AppSidebar />
    </TooltipProvider>,
  );

/** Opens a row's "More" menu the way a pointer does. */
function openMenu(button: HTMLElement) {
  fireEvent.pointerDown(button, { button: 0, ctrlKey: false, pointerType: "mouse" });
}

/** Chooses a menu item; its dialog opens on the next turn of the event loop. */
async function choose(name: string) {
  fireEvent.click(await screen.findByRole("menuitem", { name }));
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

describe("stored sidebar choices", () => {
  it.each<[string | null, number]>([
    ["199", 256],
    ["441", 256],
    ["abc", 256],
    ["", 256],
    [null, 256],
    ["200", 200],
    ["440", 440],
    ["312.5", 312.5],
  ])("a stored width of %j gives %d", (stored, width) => {
    if (stored !== null) localStorage.setItem(sidebarWidthKey, stored);
    expect(readSidebarWidth()).toBe(width);
  });

  it.each(["null", "5", "[true]", "{broken", '"text"'])("a collapsed value of %j expands every section", (stored) => {
    localStorage.setItem(sidebarCollapsedKey, stored);
    expect(readCollapsedSections()).toEqual({});
  });

  it("keeps the defaults when storage throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(readSidebarWidth()).toBe(256);
    expect(readCollapsedSections()).toEqual({});
  });
});

describe("resizing", () => {
  it("follows the pointer within the limits and stores the width only when let go", () => {
    showSidebar();
    const handle = screen.getByRole("separator", { name: "Resize the sidebar" });
    const nav = screen.getByRole("navigation", { name: "Sidebar" });
    fireEvent.pointerDown(handle, { clientX: 256, pointerId: 1 });
    fireEvent.pointerMove(window, { clientX: 1000, pointerId: 1 });
    expect(nav.style.width).toBe("440px");
    expect(handle.getAttribute("aria-valuenow")).toBe("440");
    fireEvent.pointerMove(window, { clientX: -500, pointerId: 1 });
    expect(nav.style.width).toBe("200px");
    fireEvent.pointerMove(window, { clientX: 300, pointerId: 1 });
    expect(localStorage.getItem(sidebarWidthKey)).toBeNull();
    fireEvent.pointerUp(window, { pointerId: 1 });
    expect(localStorage.getItem(sidebarWidthKey)).toBe("300");
    fireEvent.pointerMove(window, { clientX: 400, pointerId: 1 });
    expect(nav.style.width).toBe("300px");
  });

  it.each<[string, () => void, string]>([
    ["ArrowLeft", () => fireEvent.keyDown(screen.getByRole("separator"), { key: "ArrowLeft" }), "200"],
    ["ArrowRight", () => fireEvent.keyDown(screen.getByRole("separator"), { key: "ArrowRight" }), "224"],
    ["a double click", () => fireEvent.doubleClick(screen.getByRole("separator")), "256"],
  ])("%s commits a width", (_name, act, stored) => {
    localStorage.setItem(sidebarWidthKey, "208");
    showSidebar();
    act();
    expect(localStorage.getItem(sidebarWidthKey)).toBe(stored);
    expect(screen.getByRole("navigation", { name: "Sidebar" }).style.width).toBe(`${stored}px`);
  });
});

describe("sections", () => {
  it.each([
    ["device", "network"],
    ["session", "sessions"],
    ["speechToText", "studio"],
    ["feedback", "settings"],
    ["somewhere", "sessions"],
  ])("%s belongs to %s", (key, section) => {
    expect(sectionOfScreen(key)).toBe(section);
  });

  it("opens each section's screen, marks the current one and refreshes", async () => {
    useAppStore.setState({ screen: "device", composingSession: true, studioScreen: "music" });
    const calls = mockAgent().calls;
    showSidebar();
    expect(screen.getByRole("button", { name: "Network" }).getAttribute("aria-current")).toBe("page");

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Agent sessions" })));
    expect(useAppStore.getState()).toMatchObject({ screen: "sessions", composingSession: false });
    expect(calls.some((call) => call.path === "/api/status")).toBe(true);
    expect(screen.getByRole("button", { name: "Agent sessions" }).getAttribute("aria-current")).toBe("page");
    expect(screen.getByRole("button", { name: "Network" }).getAttribute("aria-current")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Media" }));
    expect(useAppStore.getState().screen).toBe("music");
    expect(screen.getByRole("button", { name: "Quillmar media" }).getAttribute("aria-current")).toBe("page");
    fireEvent.click(screen.getByRole("button", { name: "Gallery" }));
    expect(useAppStore.getState().screen).toBe("gallery");
    // The last of the six media tabs is remembered only while one of them was open last.
    fireEvent.click(screen.getByRole("button", { name: "Quillmar media" }));
    expect(useAppStore.getState().screen).toBe("image");

    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(useAppStore.getState().screen).toBe("settings");
    useAppStore.setState({ screen: "hardware" });
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(useAppStore.getState().screen).toBe("hardware");
  });

  it("collapses a section, keeping the choice, and shows the device's name under Settings", () => {
    useAppStore.setState({ status: readAgentStatus({ enrolled: true, hostname: "studio-pc", accountName: "" }) });
    showSidebar();
    // Named by its own text, which is all its text; the caption describes it.
    const settings = screen.getByRole("button", { name: "Settings", description: "studio-pc" });
    expect(settings.textContent).toBe("Settings");
    expect(screen.getByRole("button", { name: "Gallery" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Collapse Media" }));
    expect(screen.queryByRole("button", { name: "Gallery" })).toBeNull();
    expect(screen.getByRole("button", { name: "Expand Media" }).getAttribute("aria-expanded")).toBe("false");
    expect(JSON.parse(localStorage.getItem(sidebarCollapsedKey)!)).toEqual({ studio: true });
    cleanup();
    showSidebar();
    expect(screen.queryByRole("button", { name: "Gallery" })).toBeNull();
  });

  it.each<[string, Record<string, unknown>, string]>([
    ["account name", { accountName: "ada", hostname: "h" }, "ada"],
    ["host name", { hostname: "h" }, "h"],
    ["nothing known", {}, "not connected"],
  ])("the Settings caption shows the %s", (_name, status, caption) => {
    useAppStore.setState({ status: readAgentStatus(status) });
    showSidebar();
    const settings = screen.getByRole("button", { name: "Settings" });
    expect(settings.getAttribute("aria-describedby")).toBe(screen.getByText(caption).id);
  });

  it("leaves the sessions' actions and list out for an agent without sessions, and loads them otherwise", async () => {
    const agent = mockAgent({ "GET /api/sessions": { devices: [] } });
    showSidebar();
    await act(async () => undefined);
    expect(agent.paths()).toContain("GET /api/sessions");
    expect(screen.getByText("Agents and terminals you start on any device appear here.")).toBeTruthy();
    act(() => useAppStore.setState({ sessionsAvailability: "missing" }));
    expect(screen.queryByRole("button", { name: "New session" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Group and clear" })).toBeNull();
    expect(screen.queryByText("Agents and terminals you start on any device appear here.")).toBeNull();
  });
});

describe("chat list", () => {
  const conversation = (fields: Record<string, unknown>) =>
    readConversationSummary({ Identifier: "c1", Node: "desk", Capability: "llama/qwen3-8b", ...fields });

  beforeEach(() => {
    useAppStore.setState({
      conversations: [conversation({ Title: "Trip plans" }), conversation({ Identifier: "c2", Preview: "hello there" })],
    });
  });

  it("names rows by title, else preview, with the model and device", () => {
    showSidebar();
    expect(screen.getByTitle("Trip plans").textContent).toBe("Trip plansqwen3-8b · desk");
    expect(screen.getByTitle("hello there")).toBeTruthy();
    act(() =>
      useAppStore.setState({ conversations: [conversation({})], chatSession: { conversationIdentifier: "c1" } as never }),
    );
    expect(screen.getByText("answering…").parentElement!.textContent).toBe("New chatanswering…");
  });

  it.each<[string, (field: HTMLElement) => void, unknown[]]>([
    ["Escape", (field) => fireEvent.keyDown(field, { key: "Escape" }), []],
    ["an unchanged text", (field) => fireEvent.keyDown(field, { key: "Enter" }), []],
    ["a blur with the same text", (field) => fireEvent.blur(field), []],
    [
      "Enter on an emptied field",
      (field) => {
        fireEvent.change(field, { target: { value: "   " } });
        fireEvent.keyDown(field, { key: "Enter" });
      },
      [{ title: "" }],
    ],
    [
      "Enter that picks a word of an input method, then Enter",
      (field) => {
        fireEvent.change(field, { target: { value: "旅行" } });
        fireEvent.keyDown(field, { key: "Enter", isComposing: true });
        fireEvent.keyDown(field, { key: "Enter", keyCode: 229 });
        fireEvent.change(field, { target: { value: "旅行の計画" } });
        fireEvent.keyDown(field, { key: "Enter" });
      },
      [{ title: "旅行の計画" }],
    ],
    [
      "Enter on a new name",
      (field) => {
        fireEvent.change(field, { target: { value: "  Holiday  " } });
        fireEvent.keyDown(field, { key: "Enter" });
        fireEvent.blur(field);
      },
      [{ title: "Holiday" }],
    ],
  ])("renaming with %s", async (_name, finish, bodies) => {
    const agent = mockAgent({ "PATCH /api/conversations/c1": {} });
    showSidebar();
    openMenu(within(screen.getByTitle("Trip plans").parentElement!).getByRole("button", { name: "More" }));
    await choose("Rename");
    const field = screen.getByRole("textbox", { name: "Name" });
    expect(document.activeElement).toBe(field);
    await act(async () => finish(field));
    expect(agent.calls.filter((call) => call.method === "PATCH").map((call) => call.body)).toEqual(bodies);
  });

  it("shows a failed rename above the list", async () => {
    mockAgent({ "PATCH /api/conversations/c1": new Response('{"error":"title too long"}', { status: 400 }) });
    showSidebar();
    openMenu(within(screen.getByTitle("Trip plans").parentElement!).getByRole("button", { name: "More" }));
    await choose("Rename");
    const field = screen.getByRole("textbox", { name: "Name" });
    fireEvent.change(field, { target: { value: "x" } });
    await act(async () => fireEvent.keyDown(field, { key: "Enter" }));
    expect(screen.getByText("Could not rename: title too long")).toBeTruthy();
  });

  it("deletes after confirming", async () => {
    const agent = mockAgent({ "DELETE /api/conversations/c1": {} });
    showSidebar();
    openMenu(within(screen.getByTitle("Trip plans").parentElement!).getByRole("button", { name: "More" }));
    await choose("Delete");
    const dialog = screen.getByRole("dialog", { name: "Delete this chat?" });
    expect(dialog.textContent).toContain("“Trip plans” and its messages are removed from this device for good.");
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Delete" })));
    expect(agent.paths()).toContain("DELETE /api/conversations/c1");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByTitle("Trip plans")).toBeNull();
  });
});

describe("sessions list", () => {
  const session = (identifier: string, fields: Record<string, unknown> = {}) => ({
    identifier,
    agent: "claude-code",
    workspace: "/home/u/proj",
    state: "exited",
    startedAt: "2024-01-01T00:00:00Z",
    ...fields,
  });
  const overview = () =>
    readSessionsOverview({
      devices: [
        {
          node: "local",
          thisDevice: true,
          online: true,
          supported: true,
          enabled: true,
          sessions: [
            session("run", { state: "running", awaitingInput: true, title: "Fix the build" }),
            session("a"),
            session("b", { interrupted: true }),
          ],
        },
        { node: "laptop", online: false, sessions: [session("c", { workspace: "/w/site" })] },
      ],
    });

  it("groups by device with tones and details", () => {
    useAppStore.setState({ sessions: overview(), sessionsAvailability: "ready" });
    showSidebar();
    const row = screen.getByTitle("Fix the build · proj");
    expect(row.textContent).toBe("Fix the build · projwaiting for you");
    expect(screen.getByText("laptop · offline")).toBeTruthy();
    expect(screen.getByTitle("Claude Code · site").textContent).toMatch(/^Claude Code · siteended /);
    expect(screen.getAllByText("interrupted")).toHaveLength(1);
    fireEvent.click(row);
    expect(useAppStore.getState()).toMatchObject({ screen: "session", openSession: { node: "local", identifier: "run" } });
  });

  it("clears ended sessions one by one and keeps the dialog open with what failed", async () => {
    useAppStore.setState({ sessions: overview(), sessionsAvailability: "ready" });
    const agent = mockAgent({
      "POST /api/sessions/local/a/forget": {},
      "POST /api/sessions/local/b/forget": {},
      "POST /api/sessions/laptop/c/forget": new Response('{"error":"device offline"}', { status: 502 }),
    });
    showSidebar();
    openMenu(screen.getByRole("button", { name: "Group and clear" }));
    await choose("Clear ended sessions");
    const dialog = screen.getByRole("dialog", { name: "Clear 3 ended sessions?" });
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Clear" })));
    expect(agent.paths().filter((path) => path.endsWith("/forget"))).toEqual([
      "POST /api/sessions/local/a/forget",
      "POST /api/sessions/local/b/forget",
      "POST /api/sessions/laptop/c/forget",
    ]);
    expect(within(dialog).getByText("laptop: device offline")).toBeTruthy();
    expect(screen.queryByTitle("Claude Code · proj")).toBeNull();
  });

  it("refuses to delete a running session and starts new ones only on a ready device", async () => {
    useAppStore.setState({ sessions: overview(), sessionsAvailability: "ready" });
    showSidebar();
    expect(screen.getByRole("button", { name: "New session" })).toHaveProperty("disabled", false);
    openMenu(within(screen.getByTitle("Fix the build · proj").parentElement!).getByRole("button", { name: "More" }));
    const item = await screen.findByRole("menuitem", { name: "Delete from history" });
    expect(item.getAttribute("aria-disabled")).toBe("true");
    expect(item.title).toBe("End the session first");
    cleanup();
    useAppStore.setState({ sessions: readSessionsOverview({ devices: [{ node: "local", online: true, supported: true }] }) });
    showSidebar();
    expect(screen.getByRole("button", { name: "New session" })).toHaveProperty("disabled", true);
  });
});

describe("Settings frame", () => {
  it.each([
    ["loading", false],
    ["missing", false],
    ["failed", false],
    ["ready", true],
  ] as const)("with integrations %s the Agents row is listed: %s", (availability, listed) => {
    mockAgent({ "GET /api/integrations": new Promise(() => undefined) });
    useAppStore.setState({ integrationsAvailability: availability, screen: "hardware" });
    render(<SettingsFrame>page</SettingsFrame>);
    const nav = screen.getByRole("navigation", { name: "Settings" });
    expect(within(nav).queryByRole("button", { name: "Agents" }) !== null).toBe(listed);
    expect(within(nav).getByRole("button", { name: "Hardware" }).getAttribute("aria-current")).toBe("page");
    expect(within(nav).getAllByRole("button")).toHaveLength(listed ? 12 : 11);
  });

  it("asks for integrations while they are loading and moves between pages", async () => {
    const agent = mockAgent({ "GET /api/integrations": { integrations: [] } });
    useAppStore.setState({ screen: "settings" });
    render(<SettingsFrame>page</SettingsFrame>);
    await act(async () => undefined);
    expect(agent.paths()).toContain("GET /api/integrations");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "API keys" })));
    expect(useAppStore.getState().screen).toBe("apiKeys");
    expect(agent.paths()).toContain("GET /api/status");
  });
});

describe("long lists", () => {
  // jsdom lays nothing out: every row is 40 px high and the window shows 600 px of the sidebar.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(40);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this === document.documentElement ? 600 : 40;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  const titles = () => [...document.querySelectorAll<HTMLElement>("nav button.row-button[title]")].map((button) => button.title);

  it("draws a screenful of 3,000 sessions, in the grouping's order and with its exact titles", async () => {
    const devices = ["local", "laptop", "studio"].map((node, d) => ({
      node,
      thisDevice: node === "local",
      online: true,
      sessions: Array.from({ length: 1_000 }, (_, i) => ({
        identifier: `s${i}`,
        agent: "codex",
        workspace: `/home/u/p${i % 5}`,
        state: i % 3 === 0 ? "running" : "exited",
        parentIdentifier: i % 10 === 9 ? `s${i - 1}` : "",
        title: `Task ${d}-${i}`,
        startedAt: new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString(),
      })),
    }));
    const sessions = readSessionsOverview({ devices });
    useAppStore.setState({ sessions, sessionsAvailability: "ready" });
    showSidebar();
    await act(async () => {});
    const drawn = titles();
    expect(drawn.length).toBeGreaterThan(10);
    expect(drawn.length).toBeLessThan(60);
    // The same rows, in the same order, as the whole list would show first.
    const { groupSessions } = await import("@/agent/api/session-groups");
    const { sessionRowTitle } = await import("./sessions-list");
    const all = groupSessions(sessions, "device").flatMap((group) => group.entries.map((entry) => sessionRowTitle(entry, "device")));
    expect(drawn).toEqual(all.slice(0, drawn.length));
    expect(screen.getByText("This device")).toBeTruthy();
  });

  it("draws a screenful of 3,000 stored chats, in order and with their exact titles", async () => {
    const conversations = Array.from({ length: 3_000 }, (_, i) =>
      readConversationSummary({ Identifier: `c${i}`, Node: "studio", Capability: "llama/qwen3-8b", Title: i % 2 === 0 ? `Chat ${i}` : "" }),
    );
    useAppStore.setState({ conversations, sessionsAvailability: "missing" });
    showSidebar();
    await act(async () => {});
    const drawn = titles();
    expect(drawn.length).toBeGreaterThan(10);
    expect(drawn.length).toBeLessThan(60);
    expect(drawn.slice(0, 4)).toEqual(["Chat 0", "New chat", "Chat 2", "New chat"]);
    expect(screen.getAllByText("qwen3-8b · studio").length).toBe(drawn.length);
  });
});
