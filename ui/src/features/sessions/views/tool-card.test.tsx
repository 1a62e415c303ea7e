// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { mockAgent } from "@/agent/api/testing/mock-agent";
import { terminalOutputLimit, type ToolItem, type ToolTerminal } from "@/transcript";
import { noAbilities } from "./context";
import { ToolCallCard, followWholeOutput } from "./tool-card";
import { itemStateKey, ViewStates, ViewStateScope } from "./view-state";
import { renderInSession } from "./testing/render";
import { workspace } from "./testing/sample-session";

afterEach(cleanup);

const tool = (fields: Partial<ToolItem>): ToolItem => ({
  kind: "tool",
  key: "0",
  id: "t1",
  name: "",
  title: "Tool",
  toolKind: "",
  status: "completed",
  locations: [],
  rawInput: null,
  rawOutput: null,
  content: [],
  terminal: null,
  parentToolCallId: "",
  quillmarTool: "",
  detail: "",
  path: "",
  command: "",
  subagent: "",
  ...fields,
});

const terminal = (fields: Partial<ToolTerminal> = {}): ToolTerminal => ({
  cwd: workspace,
  output: "",
  truncated: false,
  outputBlob: null,
  exited: false,
  exitCode: null,
  signal: "",
  ...fields,
});

const command = (fields: Partial<ToolItem>) =>
  tool({ name: "Bash", title: "npm test", command: "npm test", rawInput: { command: "npm test" }, status: "in_progress", terminal: terminal(), ...fields });

const toggle = (name: string | RegExp = /npm test|Tool/) => screen.getByRole("button", { name, expanded: undefined });
const isOpen = () => toggle().getAttribute("aria-expanded") === "true";

describe("opening by itself", () => {
  it("opens a running command and closes it when it ends well", () => {
    const { rerender } = renderInSession(<ToolCallCard item={command({})} />);
    expect(isOpen()).toBe(true);
    screen.getByText("Waiting for output…");
    rerender(<ToolCallCard item={command({ status: "completed", terminal: terminal({ exited: true, exitCode: 0, output: "ok\n" }) })} />);
    expect(isOpen()).toBe(false);
  });

  it("stays open and shows the exit code when the command fails", () => {
    const { rerender } = renderInSession(<ToolCallCard item={command({ status: "pending" })} />);
    expect(isOpen()).toBe(false);
    rerender(<ToolCallCard item={command({ status: "in_progress" })} />);
    expect(isOpen()).toBe(true);
    rerender(<ToolCallCard item={command({ status: "completed", terminal: terminal({ exited: true, exitCode: 2, output: "boom" }) })} />);
    expect(isOpen()).toBe(true);
    expect(screen.getAllByText("exit 2")).toHaveLength(2);
  });

  it("leaves a card the user toggled alone", () => {
    const { rerender } = renderInSession(<ToolCallCard item={command({})} />);
    fireEvent.click(toggle());
    fireEvent.click(toggle());
    expect(isOpen()).toBe(true);
    rerender(<ToolCallCard item={command({ status: "completed", terminal: terminal({ exited: true, exitCode: 0 }) })} />);
    expect(isOpen()).toBe(true);
  });

  it("opens when focused and scrolls to the card each time the counter grows", () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    const item = tool({ rawInput: { path: "a" } });
    const { rerender } = renderInSession(<ToolCallCard item={item} focused={0} />);
    expect(isOpen()).toBe(false);
    rerender(<ToolCallCard item={item} focused={1} />);
    expect(isOpen()).toBe(true);
    fireEvent.click(toggle());
    rerender(<ToolCallCard item={item} focused={2} />);
    expect(isOpen()).toBe(true);
    expect(scroll).toHaveBeenCalledTimes(2);
    expect(scroll).toHaveBeenCalledWith({ behavior: "smooth", block: "center" });
  });
});

describe("drawn again", () => {
  it("finds a loaded whole output kept up to date while its card was not drawn", () => {
    const states = new ViewStates();
    const all = Array.from({ length: 40_000 }, (_, i) => `line ${i}\n`).join("");
    const window = (end: number) => all.slice(Math.max(0, end - terminalOutputLimit), end);
    const blob = { quillmarBlob: "run-1", bytes: 70_000, preview: "" };
    states.set(itemStateKey("7", "whole"), { blob: "run-1", text: all.slice(0, 70_000), seen: window(70_000) });
    // The command writes on, 30,000 characters an update, more than its output keeps in all.
    for (let end = 100_000; end <= 250_000; end += 30_000) {
      followWholeOutput(states, { ...command({ terminal: terminal({ output: window(end), truncated: true, outputBlob: blob }) }), key: "7" });
    }
    expect((states.get(itemStateKey("7", "whole")) as { text: string }).text).toBe(all.slice(0, 250_000));
  });

  it("keeps its open state and does not scroll back to itself for a request it already followed", () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    const states = new ViewStates();
    const item = tool({ rawInput: { path: "a" } });
    const card = (focused: number) => (
      <ViewStateScope states={states} name="7">
        <ToolCallCard item={item} focused={focused} />
      </ViewStateScope>
    );
    const first = renderInSession(card(1));
    expect(isOpen()).toBe(true);
    expect(scroll).toHaveBeenCalledTimes(1);
    first.unmount();
    renderInSession(card(1));
    expect(isOpen()).toBe(true);
    expect(scroll).toHaveBeenCalledTimes(1);
  });
});

describe("the header", () => {
  it.each([
    ["a read of the workspace itself shows .", tool({ toolKind: "read", title: "Read", path: workspace }), "."],
    ["a path inside it shows relative", tool({ toolKind: "read", title: "Read", path: `${workspace}/src/a.ts` }), "src/a.ts"],
  ])("%s", (_name, item, shown) => {
    const openFile = vi.fn();
    renderInSession(<ToolCallCard item={item} />, { openFile });
    fireEvent.click(screen.getByRole("button", { name: shown }));
    expect(openFile).toHaveBeenCalledWith(item.path);
  });

  it("shows the path as text without file reading, and a command's detail for execute tools", () => {
    renderInSession(<ToolCallCard item={tool({ toolKind: "read", title: "Read", path: "/x/a.ts", detail: "/x/a.ts" })} />, { abilities: noAbilities });
    expect(screen.queryByRole("button", { name: "/x/a.ts" })).toBeNull();
    screen.getByText("/x/a.ts");
    cleanup();
    renderInSession(<ToolCallCard item={tool({ name: "Bash", title: "Run", path: "/x", command: "ls -la", detail: "ls -la" })} />);
    expect(screen.queryByRole("button", { name: "/x" })).toBeNull();
    screen.getByText("ls -la");
  });

  it("shows own tools under their label, a stopped word, change counts and a sub-agent button only where one can open", () => {
    const onOpen = vi.fn();
    const item = tool({
      title: "mcp__quillmar__start_subagent",
      quillmarTool: "start_subagent",
      status: "cancelled",
      subagent: "0123456789abcdef",
      content: [{ type: "diff", path: "a", oldText: "1\n2\n", newText: "1\n3\n4\n" }],
    });
    const { rerender } = renderInSession(<ToolCallCard item={item} onOpenSubagent={onOpen} />);
    screen.getByText("Quillmar · Start a sub-agent");
    screen.getByText("stopped");
    expect(screen.getAllByText("+2")[0]!.parentElement!.textContent).toBe("+2 −1");
    fireEvent.click(screen.getByRole("button", { name: "Open sub-agent" }));
    expect(onOpen).toHaveBeenCalledWith("0123456789abcdef");
    rerender(<ToolCallCard item={item} />);
    expect(screen.queryByRole("button", { name: "Open sub-agent" })).toBeNull();
  });

  it("cannot open a card with nothing to show", () => {
    renderInSession(<ToolCallCard item={tool({ title: "Think" })} />);
    expect(screen.getByRole("button", { name: "Think" })).toHaveProperty("disabled", true);
  });
});

describe("the body", () => {
  it("cleans terminal output and shows how the command ended", () => {
    renderInSession(
      <ToolCallCard
        item={command({
          status: "failed",
          terminal: terminal({ output: "\u001b[31mfail\u001b[0m\r\n50%\r75%\r100%\n", exited: true, exitCode: null, signal: "SIGKILL" }),
        })}
      />,
    );
    fireEvent.click(toggle());
    expect(screen.getByText(/fail/).textContent).toBe("fail\n100%\n");
    screen.getByText("killed by SIGKILL");
    screen.getByText("npm test", { selector: "div" });
  });

  it("loads the whole output of a truncated terminal on request", async () => {
    const agent = mockAgent({ "GET /api/sessions/local/s-atlas/blobs/out-1": new Response("first line\n...\nlast line\n") });
    const item = command({
      status: "completed",
      terminal: terminal({ output: "last line\n", truncated: true, outputBlob: { quillmarBlob: "out-1", bytes: 300_000, preview: "" }, exited: true, exitCode: 1 }),
    });
    renderInSession(<ToolCallCard item={item} />);
    fireEvent.click(toggle());
    screen.getByText("Earlier output not shown.");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Show all 293 KB" })));
    await screen.findByText(/first line/);
    expect(screen.queryByText("Earlier output not shown.")).toBeNull();
    expect(agent.paths()).toEqual(["GET /api/sessions/local/s-atlas/blobs/out-1"]);
  });

  it("keeps a loaded whole output following the command, and drops it when a new blob replaces it", async () => {
    const agent = mockAgent({
      "GET /api/sessions/local/s-atlas/blobs/follow-1": new Response("line 1\nline 2\n"),
      "GET /api/sessions/local/s-atlas/blobs/follow-2": new Response("line 1\nline 2\nline 3\nline 4\n"),
    });
    const running = (output: string, blob: string) =>
      command({ terminal: terminal({ output, truncated: true, outputBlob: { quillmarBlob: blob, bytes: 100_000, preview: "line 1\n" } }) });
    const shown = () => document.querySelector("pre")!.textContent;
    const { rerender } = renderInSession(<ToolCallCard item={running("line 1\n", "follow-1")} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Show all 98 KB" })));
    await screen.findByText(/line 2/);
    // What the running command writes next is added to the whole output.
    rerender(<ToolCallCard item={running("line 1\nline 3\n", "follow-1")} />);
    expect(shown()).toBe("line 1\nline 2\nline 3\n");
    // A new blob of the whole output: the old text goes, and the new one is loaded, as it was asked for.
    rerender(<ToolCallCard item={running("line 1\n", "follow-2")} />);
    expect(shown()).toBe("line 1\n");
    await screen.findByText(/line 4/);
    expect(shown()).toBe("line 1\nline 2\nline 3\nline 4\n");
    expect(agent.paths()).toEqual(["GET /api/sessions/local/s-atlas/blobs/follow-1", "GET /api/sessions/local/s-atlas/blobs/follow-2"]);
  });

  it("shows the input with blobs as preview and size, the raw output, and locations as chips", () => {
    const openFile = vi.fn();
    const item = tool({
      name: "Grep",
      title: "grep theme",
      rawInput: { pattern: "theme", script: { quillmarBlob: "b", bytes: 4096, preview: "#!/bin/sh" } },
      rawOutput: { matches: 2 },
      locations: [
        { path: `${workspace}/src/a.ts`, line: 3 },
        { path: `${workspace}/src/b.ts`, line: null },
      ],
    });
    renderInSession(<ToolCallCard item={item} />, { openFile });
    fireEvent.click(toggle("grep theme"));
    fireEvent.click(screen.getByRole("button", { name: "src/a.ts:3" }));
    expect(openFile).toHaveBeenCalledWith(`${workspace}/src/a.ts`);
    screen.getByRole("button", { name: "src/b.ts" });
    fireEvent.click(screen.getByRole("button", { name: "Input" }));
    screen.getByText(/"script": "#!\/bin\/sh… \(4096 bytes\)"/);
    fireEvent.click(screen.getByRole("button", { name: "Raw output" }));
    screen.getByText(/"matches": 2/);
  });

  it("shows a plain tool's text output, but not beside its diff", () => {
    renderInSession(<ToolCallCard item={tool({ title: "Search", content: [{ type: "content", block: { type: "text", text: "```\nfound 3\n```" } }] })} />);
    fireEvent.click(toggle("Search"));
    expect(screen.getByText("found 3").tagName).toBe("PRE");
    cleanup();
    renderInSession(
      <ToolCallCard
        item={tool({
          title: "Write",
          content: [
            { type: "content", block: { type: "text", text: "wrote it" } },
            { type: "diff", path: "a.txt", oldText: null, newText: "x\n" },
          ],
        })}
      />,
    );
    fireEvent.click(toggle("Write"));
    expect(screen.queryByText("wrote it")).toBeNull();
    screen.getByText("new file");
  });
});
