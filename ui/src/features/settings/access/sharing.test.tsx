// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";

const shell = vi.hoisted(() => ({ picked: null as string | null, opened: [] as string[] }));
vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
vi.mock("@/features/files", () => ({
  pickDirectory: async () => shell.picked,
  openExternalUrl: async (url: string) => {
    shell.opened.push(url);
    return null;
  },
}));

import { readSessionsOverview } from "@/agent/api/sessions";
import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { resetAppStore, useAppStore } from "@/store";
import { AccessSharingScreen } from "./access-screen";
import { portDigits } from "./ports-cards";

type Json = Record<string, unknown>;

function fixture(policy: Json, over: { devices?: Json[]; tunnels?: Json; integrations?: Json[] } = {}) {
  const state = {
    sessions: {
      policy,
      devices: over.devices ?? [{ node: "studio", thisDevice: true, remoteAvailable: true, sessions: [] }],
    } as Json,
    tunnels: over.tunnels ?? { published: [], offered: [], forwards: [] },
    integrations: over.integrations ?? [
      { identifier: "claude-code", installed: true },
      { identifier: "my-agent", installed: true },
      { identifier: "codex", installed: false },
    ],
  };
  const agent = mockAgent({
    "GET /api/spaces-in-use": { spaces: [] },
    "GET /api/access-list": { live: false },
    "GET /api/access": { spaces: [], devices: [] },
    "GET /api/sessions": () => state.sessions,
    "PUT /api/sessions/policy": (body: unknown) => {
      state.sessions = { ...state.sessions, policy: body };
      return body;
    },
    "GET /api/tunnels": () => state.tunnels,
    "GET /api/integrations": () => ({ integrations: state.integrations }),
    "POST /api/ports": { ok: true },
    "POST /api/sessions/terminate-all": { terminated: 2 },
  });
  return { agent, state };
}

async function show() {
  await act(async () => void render(<AccessSharingScreen />));
}
const card = () => screen.getByRole("region", { name: "Sessions on this device" });
const puts = (agent: ReturnType<typeof mockAgent>) => agent.calls.filter((c) => c.method === "PUT").map((c) => c.body);

beforeEach(() => {
  resetAppStore();
  shell.picked = null;
  shell.opened = [];
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const narrow = { enabled: true, agents: ["claude-code"], terminalAllowed: false, workspaceRoots: ["~/code"], autoApproveFromRemote: false, approvals: "commands" };

/** Holds every PUT of the policy until the test answers it: `answer(true)` keeps it, `answer(false)` refuses it. */
function holdSaves(agent: ReturnType<typeof mockAgent>, state: { sessions: Json }) {
  const waiting: ((kept: boolean) => void)[] = [];
  agent.route(
    "PUT /api/sessions/policy",
    (body: unknown) =>
      new Promise((done) =>
        waiting.push((kept) => {
          if (!kept) return done(json({ error: "the policy is locked" }, 423));
          state.sessions = { ...state.sessions, policy: body };
          done(body);
        }),
      ),
  );
  return async (kept: boolean) => {
    await waitFor(() => expect(waiting.length).toBeGreaterThan(0));
    await act(async () => waiting.shift()!(kept));
  };
}

describe("two quick changes of the policy", () => {
  const wide = { ...narrow, terminalAllowed: true };
  const checked = (name: string) => within(card()).getByRole("checkbox", { name }).getAttribute("aria-checked");

  it.each([
    ["both kept", true, { terminalAllowed: false, autoApproveFromRemote: true }],
    ["the first refused", false, { terminalAllowed: true, autoApproveFromRemote: true }],
  ])("%s: the second goes out after the first's answer, on top of it", async (_name, firstKept, final) => {
    const { agent, state } = fixture(wide);
    const answer = holdSaves(agent, state);
    await show();
    await act(async () => fireEvent.click(within(card()).getByRole("checkbox", { name: "A plain terminal" })));
    await act(async () => fireEvent.click(within(card()).getByRole("checkbox", { name: "Let them switch an agent to approve its own actions" })));
    // Both show at once, and only the first is on its way.
    expect([checked("A plain terminal"), checked("Let them switch an agent to approve its own actions")]).toEqual(["false", "true"]);
    expect(puts(agent)).toEqual([{ ...wide, allowedDevices: [], terminalAllowed: false }]);

    await answer(firstKept);
    await waitFor(() => expect(puts(agent)).toHaveLength(2));
    expect(puts(agent)[1]).toEqual({ ...wide, allowedDevices: [], ...final });
    await answer(true);
    await waitFor(() => expect(state.sessions.policy).toMatchObject(final));
    await waitFor(() => expect(checked("A plain terminal")).toBe(String(final.terminalAllowed)));
    expect(checked("Let them switch an agent to approve its own actions")).toBe("true");
    expect(within(card()).queryByText("the policy is locked") !== null).toBe(!firstKept);
  });

  it("adds an agent and a folder on top of each other", async () => {
    const { agent, state } = fixture(narrow);
    const answer = holdSaves(agent, state);
    await show();
    await act(async () => fireEvent.click(within(card()).getByRole("checkbox", { name: "my-agent" })));
    fireEvent.change(within(card()).getByRole("textbox", { name: "Folder" }), { target: { value: "~/work" } });
    await act(async () => fireEvent.click(within(card()).getByRole("button", { name: "Add" })));
    await answer(true);
    await answer(true);
    await waitFor(() => expect(puts(agent)).toHaveLength(2));
    expect(puts(agent)[1]).toMatchObject({ agents: ["claude-code", "my-agent"], workspaceRoots: ["~/code", "~/work"] });
  });
});

describe("the sessions policy", () => {
  it("shows nothing before the policy is known", async () => {
    mockAgent({ "GET /api/sessions": () => new Promise(() => {}) });
    await show();
    expect(screen.queryByRole("region", { name: "Sessions on this device" })).toBeNull();
  });

  it.each([
    ["Allow sessions from my other devices", "switch", { enabled: false }],
    ["Sessions may start in any folder on this computer", "switch", { anyFolder: true }],
    ["A plain terminal", "checkbox", { terminalAllowed: true }],
    ["Let them switch an agent to approve its own actions", "checkbox", { autoApproveFromRemote: true }],
    ["Claude Code", "checkbox", { agents: [] }],
    ["my-agent", "checkbox", { agents: ["claude-code", "my-agent"] }],
  ])("%s saves the policy as received with that one change", async (name, role, change) => {
    const { agent } = fixture(narrow);
    await show();
    await act(async () => fireEvent.click(within(card()).getByRole(role as "switch", { name })));
    await waitFor(() => expect(puts(agent)).toHaveLength(1));
    expect(puts(agent)[0]).toEqual({ ...narrow, allowedDevices: [], ...change });
    await waitFor(() => expect(agent.paths().filter((p) => p === "GET /api/sessions")).toHaveLength(2));
  });

  it("turns no widening switch on by loading, reloading or defaulting", async () => {
    const { agent, state } = fixture({ enabled: true });
    await show();
    const widening = () =>
      [
        within(card()).getByRole("switch", { name: "Sessions may start in any folder on this computer" }),
        within(card()).getByRole("checkbox", { name: "A plain terminal" }),
        within(card()).getByRole("checkbox", { name: "Let them switch an agent to approve its own actions" }),
      ].map((control) => control.getAttribute("aria-checked"));
    expect(widening()).toEqual(["false", "false", "false"]);

    // A live update and a reload bring the same policy again; an odd value reads as off.
    state.sessions = { ...state.sessions, policy: { enabled: true, anyFolder: "yes", terminalAllowed: 1, autoApproveFromRemote: null } };
    await act(async () => useAppStore.getState().applySessions(readSessionsOverview(state.sessions)));
    await act(async () => useAppStore.getState().loadSessions());
    expect(widening()).toEqual(["false", "false", "false"]);
    expect(puts(agent)).toEqual([]);

    // Changing something else sends them as they were, and leaves the absent one absent.
    await act(async () => fireEvent.click(within(card()).getByRole("switch", { name: "Allow sessions from my other devices" })));
    await waitFor(() => expect(puts(agent)).toHaveLength(1));
    const sent = puts(agent)[0] as Json;
    expect([sent.terminalAllowed, sent.autoApproveFromRemote, "anyFolder" in sent, sent.enabled]).toEqual([false, false, false, false]);
  });

  it.each([
    ["an empty name removes the account", { ...narrow, guestAccount: "guest" }, "   ", (sent: Json) => expect("guestAccount" in sent).toBe(false)],
    ["a name is saved trimmed", narrow, "  quillmar-guest ", (sent: Json) => expect(sent.guestAccount).toBe("quillmar-guest")],
  ])("guest account: %s", async (_name, policy, typed, check) => {
    const { agent } = fixture(policy);
    await show();
    const field = within(card()).getByLabelText("Run other people’s sessions as this account (optional)");
    const save = within(field.parentElement!).getByRole("button", { name: "Save" });
    expect(save.hasAttribute("disabled")).toBe(true);
    fireEvent.change(field, { target: { value: typed } });
    await act(async () => fireEvent.click(save));
    await waitFor(() => expect(puts(agent)).toHaveLength(1));
    check(puts(agent)[0] as Json);
  });

  it("adds folders: the first also turns sessions on, a listed one saves the policy unchanged, the picker fills the field", async () => {
    const { agent } = fixture({ ...narrow, enabled: false, workspaceRoots: [] });
    await show();
    expect(within(card()).getByText("Your own folders sessions may also start in (optional)")).toBeTruthy();
    const field = within(card()).getByRole("textbox", { name: "Folder" }) as HTMLInputElement;
    const add = within(card()).getByRole("button", { name: "Add" });
    expect(add.hasAttribute("disabled")).toBe(true);

    shell.picked = "/home/ada/src/Ölprojekt";
    await act(async () => fireEvent.click(within(card()).getByRole("button", { name: "Choose…" })));
    expect(field.value).toBe("/home/ada/src/Ölprojekt");
    await act(async () => fireEvent.click(add));
    await waitFor(() => expect(puts(agent)).toHaveLength(1));
    expect(puts(agent)[0]).toMatchObject({ enabled: true, workspaceRoots: ["/home/ada/src/Ölprojekt"] });
    expect(field.value).toBe("");

    // Cancelling the picker keeps the text.
    fireEvent.change(field, { target: { value: " /home/ada/src/Ölprojekt " } });
    shell.picked = null;
    await act(async () => fireEvent.click(within(card()).getByRole("button", { name: "Choose…" })));
    expect(field.value).toBe(" /home/ada/src/Ölprojekt ");
    await waitFor(() => expect(within(card()).getByText("/home/ada/src/Ölprojekt")).toBeTruthy());
    await act(async () => fireEvent.click(add));
    await waitFor(() => expect(puts(agent)).toHaveLength(2));
    expect(puts(agent)[1]).toEqual(puts(agent)[0]);

    await act(async () => fireEvent.click(within(card()).getByRole("button", { name: "Remove" })));
    await waitFor(() => expect(puts(agent)).toHaveLength(3));
    expect(puts(agent)[2]).toMatchObject({ enabled: true, workspaceRoots: [] });
  });

  it("heads the folders for any folder, warns when sessions cannot be reached, ends running sessions", async () => {
    const { agent } = fixture(
      { ...narrow, anyFolder: true },
      {
        devices: [
          {
            node: "studio",
            thisDevice: true,
            remoteAvailable: false,
            unavailableReason: "the relay is not reachable",
            sessions: [{ identifier: "a", state: "running" }, { identifier: "b", state: "ended" }, { identifier: "c", state: "running" }],
          },
        ],
        integrations: [],
      },
    );
    await show();
    expect(within(card()).getByText("Folders where your projects are looked for")).toBeTruthy();
    expect(within(card()).getByText("Your other devices can’t start sessions here yet: the relay is not reachable.")).toBeTruthy();
    expect(within(card()).getByText("No coding agent is installed on this device yet — see Agents.")).toBeTruthy();
    expect(within(card()).getByText("2 sessions running here now")).toBeTruthy();
    await act(async () => fireEvent.click(within(card()).getByRole("button", { name: "End all and turn off" })));
    expect(agent.bodyOf("POST /api/sessions/terminate-all")).toEqual({});
    agent.route("POST /api/sessions/terminate-all", json({ error: "one would not stop" }, 500));
    await act(async () => fireEvent.click(within(card()).getByRole("button", { name: "End all and turn off" })));
    expect(within(card()).getByText("one would not stop")).toBeTruthy();
  });

  it("shows a failed save under the card", async () => {
    const { agent } = fixture(narrow);
    agent.route("PUT /api/sessions/policy", json({ error: "the policy is locked" }, 423));
    await show();
    await act(async () => fireEvent.click(within(card()).getByRole("checkbox", { name: "A plain terminal" })));
    await waitFor(() => expect(within(card()).getByText("the policy is locked")).toBeTruthy());
  });
});

describe("ports", () => {
  const tunnels = {
    published: [{ port: 3000, label: "" }, { port: 5173, label: "vite dev" }],
    offered: [
      { identifier: "published:3000", port: 3000, label: "" },
      { identifier: "session:abc:8080", port: 8080, label: "next dev in shop" },
    ],
    forwards: [
      { node: "laptop", forwardable: "session:x:4000", label: "", url: "http://127.0.0.1:41000" },
      { node: "nas-box", forwardable: "published:9000", label: "grafana", url: "http://127.0.0.1:41001" },
    ],
  };

  it.each([
    ["12a3b4", "1234"],
    ["８０80", "80"],
    ["-1.5e3", "153"],
  ])("keeps only the digits of %s", (typed, kept) => expect(portDigits(typed)).toBe(kept));

  it("lists published ports once and other offers, publishes and stops offering", async () => {
    const { agent } = fixture(narrow, { tunnels });
    await show();
    const offered = screen.getByRole("region", { name: "Ports this device offers" });
    const rows = within(offered).getAllByRole("row").slice(1).map((row) => Array.from((row as HTMLTableRowElement).cells).map((c) => c.textContent));
    expect(rows).toEqual([
      ["3000", "—", ""],
      ["5173", "vite dev", ""],
      ["8080", "next dev in shop", ""],
    ]);

    const port = within(offered).getByRole("textbox", { name: "Port" }) as HTMLInputElement;
    const publish = within(offered).getByRole("button", { name: "Publish" });
    expect(publish.hasAttribute("disabled")).toBe(true);
    fireEvent.change(port, { target: { value: "8a0b8c1" } });
    expect(port.value).toBe("8081");
    fireEvent.change(within(offered).getByRole("textbox", { name: "Label" }), { target: { value: "  staging  " } });
    await act(async () => fireEvent.click(publish));
    expect(agent.bodyOf("POST /api/ports")).toEqual({ port: 8081, label: "staging" });
    expect(port.value).toBe("");

    agent.route("DELETE /api/ports/5173", json({ ok: true }));
    const reloads = () => agent.paths().filter((p) => p === "GET /api/tunnels").length;
    const before = reloads();
    await act(async () => fireEvent.click(within(offered).getAllByRole("button", { name: "Stop offering it" })[1]!));
    expect(reloads()).toBe(before + 1);
    agent.route("DELETE /api/ports/3000", json({ error: "a session still uses it" }, 409));
    await act(async () => fireEvent.click(within(offered).getAllByRole("button", { name: "Stop offering it" })[0]!));
    expect(within(offered).getByText("a session still uses it")).toBeTruthy();
    expect(reloads()).toBe(before + 1);
  });

  it("opens and closes ports forwarded from other devices, ignoring a failed close", async () => {
    const { agent } = fixture(narrow, { tunnels });
    await show();
    const forwarded = screen.getByRole("region", { name: "Open here from other devices" });
    expect(within(forwarded).getByText("session:x:4000")).toBeTruthy();
    expect(within(forwarded).getByText("on nas-box")).toBeTruthy();
    fireEvent.click(within(forwarded).getAllByRole("button", { name: "Open" })[1]!);
    await waitFor(() => expect(shell.opened).toEqual(["http://127.0.0.1:41001/"]));
    agent.route("POST /api/tunnels/close", json({ error: "gone" }, 500));
    const before = agent.paths().filter((p) => p === "GET /api/tunnels").length;
    await act(async () => fireEvent.click(within(forwarded).getAllByRole("button", { name: "Close" })[0]!));
    expect(agent.bodyOf("POST /api/tunnels/close")).toEqual({ key: "laptop/session:x:4000" });
    expect(agent.paths().filter((p) => p === "GET /api/tunnels").length).toBe(before + 1);
    expect(within(forwarded).queryByText("gone")).toBeNull();
  });

  it.each(["javascript:alert(1)", "data:text/html,<b>x</b>", "file:///etc/passwd", "ipc://localhost/quit_app", " not an address"])(
    "never hands the forward's address %j to the opener",
    async (url) => {
      fixture(narrow, { tunnels: { ...tunnels, forwards: [{ node: "laptop", forwardable: "session:x:4000", label: "", url }] } });
      await show();
      const open = within(screen.getByRole("region", { name: "Open here from other devices" })).getByRole("button", { name: "Open" });
      expect(open.hasAttribute("disabled")).toBe(true);
      await act(async () => fireEvent.click(open));
      expect(shell.opened).toEqual([]);
    },
  );

  it("shows no forwarded card without forwards", async () => {
    fixture(narrow);
    await show();
    expect(screen.queryByRole("region", { name: "Open here from other devices" })).toBeNull();
  });
});
