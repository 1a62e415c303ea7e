// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";

const channel = vi.hoisted(() => ({
  onList: null as null | ((list: unknown) => void),
  onUnsupported: null as null | (() => void),
  stopped: 0,
}));
vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
vi.mock("@/agent/api/tool-servers", async (original) => {
  const real = await original<typeof import("@/agent/api/tool-servers")>();
  return {
    ...real,
    subscribeToolServers: (onList: (list: unknown) => void, onUnsupported: () => void) => {
      channel.onList = onList;
      channel.onUnsupported = onUnsupported;
      return { stop: () => void channel.stopped++ };
    },
  };
});

import { readToolServer, readToolServerList } from "@/agent/api/tool-servers";
import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { parsePairs, splitLines, statusLine } from "./tool-text";
import { ToolsScreen } from "./tools-screen";

type Json = Record<string, unknown>;

const server = (over: Json) => ({
  identifier: "files",
  displayName: "Files",
  origin: "curated",
  transport: { type: "stdio", command: "quillmar", arguments: ["mcp", "files"] },
  installed: true,
  removable: true,
  ...over,
});

const servers = () => [
  server({ running: true, listed: true, toolCount: 1 }),
  server({ identifier: "notes", displayName: "Notes search", origin: "wiki", enabled: false, transport: { type: "http", url: "https://notes.example.com/mcp" } }),
  server({
    identifier: "io.github.acme/search",
    displayName: "Acme search",
    origin: "registry",
    installed: false,
    unverified: true,
    publisher: "acme",
    package: { registryType: "npm", identifier: "@acme/search-mcp", version: "1.4.2" },
    installPlan: { available: true, steps: [{ display: "npm install --prefix ~/.quillmar/tools @acme/search-mcp@1.4.2" }] },
    licence: "MIT",
    licenceNote: "free to use",
  }),
  server({ identifier: "shell", displayName: "Shell", state: "failed", failureReason: "exited with status 127", outputTail: "sh: notes-mcp: not found", shared: true, requiresRuntime: "ollama", runtimeDisplayName: "Ollama", runtimeReady: false }),
];

function fixture(list: Json = { toolServers: servers() }) {
  const state = { list };
  const agent = mockAgent({
    "GET /api/tool-servers": () => state.list,
    "PUT /api/tool-servers/files": { toolServer: server({}) },
    "PUT /api/tool-servers/notes": { toolServer: server({}) },
    "POST /api/tool-servers/files/stop": { toolServer: server({}) },
    "DELETE /api/tool-servers/files": json({}),
    "POST /api/tool-servers/io.github.acme%2Fsearch/install": {},
  });
  return { agent, state };
}

async function show() {
  await act(async () => void render(<ToolsScreen />));
}
const card = (name: string) => screen.getByRole("article", { name });
const listLoads = (agent: ReturnType<typeof mockAgent>) => agent.paths().filter((p) => p === "GET /api/tool-servers").length;

beforeEach(() => {
  channel.onList = null;
  channel.onUnsupported = null;
  channel.stopped = 0;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("text helpers", () => {
  it.each([
    ["a\r\n  b  \n\n\t\nc", ["a", "b", "c"]],
    ["", []],
  ])("splits %j into its lines", (text, lines) => expect(splitLines(text)).toEqual(lines));

  it.each([
    ["TOKEN=abc\n=skipped\nno separator\nURL=https://x/?a=b\n  SPACED = v  \nTOKEN=later", "=", { TOKEN: "later", URL: "https://x/?a=b", SPACED: "v" }],
    ["Authorization: Bearer x:y\n: nothing\nX-Team:blue", ":", { Authorization: "Bearer x:y", "X-Team": "blue" }],
    ["__proto__=polluted", "=", JSON.parse('{"__proto__":"polluted"}')],
  ])("reads the pairs of %j", (text, separator, pairs) => {
    const read = parsePairs(text, separator);
    expect(JSON.stringify(read)).toBe(JSON.stringify(pairs));
    expect(({} as Json).polluted).toBeUndefined();
  });

  it.each([
    [{ running: true, listed: true, toolCount: 1 }, "Running · 1 tool · quillmar mcp files"],
    [{ state: "failed", listed: true, toolCount: 3 }, "Stopped after repeated failures · 3 tools · quillmar mcp files"],
    [{ state: "restarting", toolCount: 3 }, "Restarting · quillmar mcp files"],
    [{ transport: { type: "http", url: "https://x/mcp" } }, "Ready — starts when an agent uses it · https://x/mcp"],
    [{ enabled: false, transport: { command: "" } }, "Off"],
    [{ installed: false }, "Not installed · quillmar mcp files"],
  ])("states %j", (over, line) => expect(statusLine(readToolServer(server(over)))).toBe(line));
});

describe("the tools page", () => {
  it.each([
    ["an agent without tool servers", () => new Response("404 page not found", { status: 404 }), "This device’s Quillmar is older than tool servers — update it to add and share them here."],
    ["a failing load", () => json({ error: "busy" }, 500), "Looking at this device…"],
    ["a load under way", () => new Promise(() => {}), "Looking at this device…"],
  ])("shows %s", async (_name, answer, text) => {
    mockAgent({ "GET /api/tool-servers": answer });
    await show();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("draws each server's state, origin, badges and notes", async () => {
    fixture();
    await show();
    const files = card("Files");
    expect(within(files).getByRole("img", { name: "Running" })).toBeTruthy();
    expect(within(files).getByText("Curated")).toBeTruthy();
    expect(within(files).getByRole("switch", { name: "On" }).getAttribute("aria-checked")).toBe("true");

    const notes = card("Notes search");
    expect(within(notes).getByText("Custom")).toBeTruthy();
    expect(within(notes).getByText("Off · https://notes.example.com/mcp").getAttribute("title")).toBe("https://notes.example.com/mcp");
    expect(within(notes).getByRole("switch", { name: "Share with this space" }).hasAttribute("disabled")).toBe(true);

    const acme = card("Acme search");
    expect(within(acme).getByText("MCP Registry")).toBeTruthy();
    expect(within(acme).getByText("Unverified · acme").getAttribute("title")).toBe("The registry verified who published it, not what it does");
    expect(within(acme).getByText("@acme/search-mcp 1.4.2")).toBeTruthy();
    expect(within(acme).getByText("MIT — free to use")).toBeTruthy();
    expect(within(acme).queryByRole("switch")).toBeNull();

    const shell = card("Shell");
    expect(within(shell).getByText("Shared. Every device in this space can use it — including its file and command tools, running as you.")).toBeTruthy();
    expect(within(shell).getByText("Needs Ollama running")).toBeTruthy();
    expect(within(shell).getByText("exited with status 127").getAttribute("title")).toBe("sh: notes-mcp: not found");
  });

  it("sends each action, reloads after it, and shows a failure in place of the failure reason", async () => {
    const { agent } = fixture();
    await show();
    await act(async () => fireEvent.click(within(card("Files")).getByRole("button", { name: "Stop" })));
    await act(async () => fireEvent.click(within(card("Files")).getByRole("switch", { name: "On" })));
    await act(async () => fireEvent.click(within(card("Files")).getByRole("switch", { name: "Share with this space" })));
    await act(async () => fireEvent.click(within(card("Notes search")).getByRole("switch", { name: "On" })));
    await act(async () => fireEvent.click(within(card("Files")).getByRole("button", { name: "Remove" })));
    const changes = agent.calls.filter((c) => c.method !== "GET").map((c) => [`${c.method} ${c.path}`, c.body]);
    expect(changes).toEqual([
      ["POST /api/tool-servers/files/stop", {}],
      ["PUT /api/tool-servers/files", { enabled: false }],
      ["PUT /api/tool-servers/files", { shared: true }],
      ["PUT /api/tool-servers/notes", { enabled: true }],
      ["DELETE /api/tool-servers/files", undefined],
    ]);
    expect(listLoads(agent)).toBe(6);

    agent.route("DELETE /api/tool-servers/shell", json({ error: "the server is in use" }, 409));
    await act(async () => fireEvent.click(within(card("Shell")).getByRole("button", { name: "Remove" })));
    expect(within(card("Shell")).getByText("the server is in use")).toBeTruthy();
    expect(within(card("Shell")).queryByText("exited with status 127")).toBeNull();
  });

  it("installs from the plan dialog and reloads every 1.5 s while an install runs without a live channel", async () => {
    const { agent, state } = fixture();
    await show();
    fireEvent.click(within(card("Acme search")).getByRole("button", { name: "Install" }));
    const dialog = screen.getByRole("dialog", { name: "Install Acme search" });
    expect(within(dialog).getByText("Quillmar will run this as you, with no administrator rights, pinned to this version:")).toBeTruthy();
    expect(within(dialog).getByText("MIT — free to use.")).toBeTruthy();

    vi.useFakeTimers();
    state.list = { toolServers: servers().map((s) => (s.identifier === "io.github.acme/search" ? { ...s, install: { phase: "running", step: 1, stepCount: 1 } } : s)) };
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Run install" })));
    expect(agent.bodyOf("POST /api/tool-servers/io.github.acme%2Fsearch/install")).toEqual({});
    const loads = listLoads(agent);
    await act(async () => void (await vi.advanceTimersByTimeAsync(3_100)));
    expect(listLoads(agent)).toBe(loads + 2);

    // A live channel takes over; the reloads stop.
    await act(async () => channel.onList?.(readToolServerList(state.list)));
    await act(async () => void (await vi.advanceTimersByTimeAsync(6_000)));
    expect(listLoads(agent)).toBe(loads + 2);
  });

  it("keeps a list from the channel when a reload sent before it answers after it", async () => {
    const { agent, state } = fixture();
    let answer: () => void = () => {};
    agent.route("GET /api/tool-servers", () => new Promise((done) => (answer = () => done(state.list))));
    await show();
    await act(async () => channel.onList?.(readToolServerList({ toolServers: [server({ displayName: "Files (new)" })] })));
    await act(async () => answer());
    expect(screen.getByRole("article", { name: "Files (new)" })).toBeTruthy();
    expect(screen.queryByRole("article", { name: "Acme search" })).toBeNull();
  });

  it("takes every channel payload as the list and stops listening when left", async () => {
    fixture();
    const view = await act(async () => render(<ToolsScreen />));
    await act(async () =>
      channel.onList?.(
        readToolServerList({
          toolServers: [server({ displayName: "Files (new)" })],
          fleetToolServers: [
            { hostname: "laptop", computer: "Zoë’s laptop", identifier: "git", displayName: "Git", toolCount: 1, online: true },
            { hostname: "nas", identifier: "photos", toolCount: 4, online: false },
          ],
        }),
      ),
    );
    expect(screen.getByRole("article", { name: "Files (new)" })).toBeTruthy();
    const fleet = screen.getByRole("region", { name: "Shared by your other devices" });
    expect(fleet.textContent).toContain("Git on Zoë’s laptop · 1 tool");
    expect(fleet.textContent).toContain("photos on nas · 4 tools · offline");
    expect(within(fleet).getByRole("img", { name: "Offline" })).toBeTruthy();
    view.unmount();
    expect(channel.stopped).toBe(1);
  });
});

const registryEntry = (over: Json = {}) => ({
  name: "io.github.acme/search",
  title: "Acme search",
  version: "1.4.2",
  publisher: "acme",
  description: '<img src=x onerror="alert(1)"> Searches **everything**.',
  options: [
    {
      index: 0,
      kind: "package",
      supported: true,
      installCommand: "npm install @acme/search-mcp@1.4.2",
      command: "search-mcp",
      arguments: ["--root", "{ROOT}"],
      missingArguments: ["ROOT"],
      environment: [
        { name: "ACME_KEY", required: true, secret: true, description: "your key" },
        { name: "ACME_REGION", required: true, default: "eu" },
        { name: "ACME_DEBUG", description: "1 for logs" },
      ],
      headers: [{ name: "X-Team", description: "team name" }],
    },
    { index: 1, kind: "remote", transport: "streamable-http", url: "https://mcp.acme.dev/mcp", supported: true },
    { index: 2, kind: "package", registryType: "pypi", identifier: "acme-search", supported: false, refusal: "Python packages are not supported yet" },
  ],
  ...over,
});

describe("adding a tool server", () => {
  async function openDialog(routes: Record<string, unknown> = {}) {
    const { agent } = fixture();
    for (const [key, answer] of Object.entries(routes)) agent.route(key, answer);
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Add tool server" }));
    return { agent, dialog: screen.getByRole("dialog", { name: "Add a tool server" }) };
  }

  it("searches the registry and adds an option with what it needs", async () => {
    const { agent, dialog } = await openDialog({
      "GET /api/tool-servers/registry?search=acme%20search": { servers: [registryEntry(), registryEntry({ title: "Old", version: "0.9.0", added: true })] },
      "GET /api/tool-servers/registry?search=": { servers: [] },
      "POST /api/tool-servers": { toolServer: server({}) },
    });
    await act(async () => fireEvent.submit(within(dialog).getByRole("search")));
    expect(within(dialog).getByText("Nothing matches.")).toBeTruthy();
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Search the official MCP Registry" }), { target: { value: "  acme search " } });
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Search" })));

    const entry = within(dialog).getByRole("article", { name: "Acme search" });
    expect(within(entry).getByText('<img src=x onerror="alert(1)"> Searches **everything**.')).toBeTruthy();
    expect(entry.querySelector("img")).toBeNull();
    expect(within(entry).getByText("npm install @acme/search-mcp@1.4.2, then runs search-mcp --root {ROOT}")).toBeTruthy();
    expect(within(entry).getByText("streamable-http · https://mcp.acme.dev/mcp")).toBeTruthy();
    expect(within(entry).getByText("pypi acme-search — Python packages are not supported yet")).toBeTruthy();
    expect(within(entry).getAllByRole("button", { name: "Add" })).toHaveLength(2);
    expect(within(within(dialog).getByRole("article", { name: "Old" })).getByText("Added")).toBeTruthy();
    expect(within(within(dialog).getByRole("article", { name: "Old" })).queryByRole("button", { name: "Add" })).toBeNull();

    fireEvent.click(within(entry).getAllByRole("button", { name: "Add" })[0]!);
    const form = within(entry).getByRole("group", { name: "Option to add" });
    const key = within(form).getByLabelText("ACME_KEY * (environment)") as HTMLInputElement;
    expect(key.type).toBe("password");
    expect((within(form).getByLabelText("ACME_REGION * (environment)") as HTMLInputElement).placeholder).toBe("eu");
    const args = within(form).getByLabelText("Arguments, one per line (needs: ROOT)") as HTMLTextAreaElement;
    expect(args.value).toBe("--root\n{ROOT}");
    const add = within(form).getByRole("button", { name: "Add to this device" });
    expect(add.hasAttribute("disabled")).toBe(true);
    fireEvent.change(key, { target: { value: "sk-acme-1234567890" } });
    fireEvent.change(within(form).getByLabelText("X-Team (header)"), { target: { value: "blue" } });
    fireEvent.change(args, { target: { value: "--root\n/srv/docs\n" } });
    const loads = listLoads(agent);
    await act(async () => fireEvent.click(add));
    expect(agent.bodyOf("POST /api/tool-servers")).toEqual({
      registry: { name: "io.github.acme/search", version: "1.4.2", option: 0, environment: { ACME_KEY: "sk-acme-1234567890" }, headers: { "X-Team": "blue" }, arguments: ["--root", "/srv/docs"] },
    });
    expect(within(entry).getByText("Added")).toBeTruthy();
    expect(within(entry).queryByRole("group")).toBeNull();
    expect(listLoads(agent)).toBe(loads + 1);
    expect(screen.getByRole("dialog", { name: "Add a tool server" })).toBeTruthy();
  });

  it("sends no arguments for an option that misses none, and shows a refused add", async () => {
    const { agent, dialog } = await openDialog({
      "GET /api/tool-servers/registry?search=": { servers: [registryEntry()] },
      "POST /api/tool-servers": json({ error: "the registry is unreachable" }, 502),
    });
    await act(async () => fireEvent.submit(within(dialog).getByRole("search")));
    fireEvent.click(within(dialog).getAllByRole("button", { name: "Add" })[1]!);
    expect(within(dialog).getByText("Nothing to fill in.")).toBeTruthy();
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Add to this device" })));
    expect(agent.bodyOf("POST /api/tool-servers")).toEqual({ registry: { name: "io.github.acme/search", version: "1.4.2", option: 1, environment: {}, headers: {} } });
    expect(within(dialog).getByText("the registry is unreachable")).toBeTruthy();
  });

  it("imports the servers other apps configured and shows what was refused", async () => {
    const candidates = [
      { identifier: "claude:git", client: "Claude Desktop", name: "git", path: "~/.config/Claude/claude_desktop_config.json", transport: { command: "uvx", arguments: ["mcp-server-git"] }, package: { identifier: "mcp-server-git", version: "0.6.2" }, pinnedNow: true, installCommand: "uv tool install mcp-server-git==0.6.2", warnings: ["It reads every repository you open."] },
      { identifier: "cursor:db", client: "Cursor", name: "db", path: "~/.cursor/mcp.json", transport: { type: "http", url: "https://db.local/mcp" }, disabled: true },
      { identifier: "code:files", client: "VS Code", name: "files", path: "~/.vscode/mcp.json", transport: { command: "files-mcp" }, alreadyAdded: true },
      { identifier: "codex:sh", client: "Codex", name: "sh", path: "~/.codex/config.toml", transport: { command: "bash" }, refusal: "a plain shell is not a tool server" },
    ];
    const { agent, dialog } = await openDialog({
      "POST /api/tool-servers/import/scan": { notes: ["Cursor's project files were not read."], candidates },
      "POST /api/tool-servers/import": { added: [], refused: { "cursor:db": "the address does not answer" } },
    });
    fireEvent.mouseDown(within(dialog).getByRole("tab", { name: "Import" }), { button: 0 });
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Scan this device" })));
    expect(within(dialog).getByText("Cursor's project files were not read.")).toBeTruthy();
    expect(within(dialog).getByText("mcp-server-git 0.6.2 — pinned to today's version · installs with uv tool install mcp-server-git==0.6.2")).toBeTruthy();
    expect(within(dialog).getByText("Off in Cursor")).toBeTruthy();
    expect(within(dialog).getByRole("checkbox", { name: "files" }).hasAttribute("disabled")).toBe(true);
    expect(within(dialog).getByRole("checkbox", { name: "sh" }).hasAttribute("disabled")).toBe(true);
    expect(within(dialog).getByRole("button", { name: "Import selected" }).hasAttribute("disabled")).toBe(true);

    fireEvent.click(within(dialog).getByRole("checkbox", { name: "db" }));
    fireEvent.click(within(dialog).getByRole("checkbox", { name: "git" }));
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Import 2 selected" })));
    expect(agent.bodyOf("POST /api/tool-servers/import")).toEqual({ candidates: ["cursor:db", "claude:git"] });
    expect(agent.paths().filter((p) => p === "POST /api/tool-servers/import/scan")).toHaveLength(2);
    expect(within(dialog).getByText("the address does not answer")).toBeTruthy();
    expect(within(dialog).getByRole("button", { name: "Import selected" })).toBeTruthy();

    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Scan again" })));
    expect(within(dialog).queryByText("the address does not answer")).toBeNull();
  });

  it.each([
    [
      "a command",
      [["Name", " Notes "], ["Command", " /usr/local/bin/notes-mcp "], ["Arguments, one per line", "--db\n ~/notes.db \n"], ["Environment, NAME=value per line (kept on this device)", "NOTES_KEY=a=b\n=x\nDEBUG"]],
      { displayName: "Notes", transport: { type: "stdio", command: "/usr/local/bin/notes-mcp", arguments: ["--db", "~/notes.db"], environment: { NOTES_KEY: "a=b" } } },
    ],
    [
      "an address",
      [["Name", "Wiki"], ["Address", "https://wiki.example.com/mcp "], ["Headers, Name: value per line (kept on this device)", "Authorization: Bearer abc\nbroken"]],
      { displayName: "Wiki", transport: { type: "http", url: "https://wiki.example.com/mcp", headers: { Authorization: "Bearer abc" } } },
    ],
  ])("adds %s by hand and closes the dialog", async (kind, fields, custom) => {
    const { agent, dialog } = await openDialog({ "POST /api/tool-servers": { toolServer: server({}) } });
    fireEvent.mouseDown(within(dialog).getByRole("tab", { name: "Custom" }), { button: 0 });
    if (kind === "an address") fireEvent.click(within(dialog).getByRole("button", { name: "An address" }));
    const add = within(dialog).getByRole("button", { name: "Add" });
    // The name and the command or address come first: until both are filled, nothing can be added.
    fields.forEach(([label, value], index) => {
      expect(add.hasAttribute("disabled")).toBe(index < 2);
      fireEvent.change(within(dialog).getByLabelText(label!), { target: { value } });
    });
    expect(add.hasAttribute("disabled")).toBe(false);
    await act(async () => fireEvent.click(add));
    expect(agent.bodyOf("POST /api/tool-servers")).toEqual({ custom });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });
});
