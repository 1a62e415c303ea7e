// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

type Answer = (args: Record<string, unknown>) => unknown;
const shell = vi.hoisted(() => ({
  inside: true,
  answers: {} as Record<string, Answer>,
  written: [] as { path: string; text: string }[],
}));
vi.mock("@/bridge", () => {
  const invoke = async (cmd: string, args: Record<string, unknown> = {}) => {
    const answer = shell.answers[cmd];
    if (!answer) throw new Error(`unexpected ${cmd}`);
    return answer(args);
  };
  return {
    insideNativeShell: () => shell.inside,
    invoke,
    pluginFetch: vi.fn(),
    homeDir: () => invoke("home"),
    join: async (...paths: string[]) => paths.join("/"),
    openPath: (path: string) => invoke("openPath", { path }),
    saveDialog: () => invoke("save"),
    writeFile: async (path: string, data: Uint8Array) => {
      if (shell.answers.write) await invoke("write", { path });
      shell.written.push({ path, text: new TextDecoder().decode(data) });
    },
  };
});

import { resetAppStore } from "@/store";
import { AgentUnreachableScreen } from "./unreachable-screen";

/** An answer that the test releases. */
function held(value: unknown) {
  let release: () => void = () => undefined;
  const answer = () => new Promise((resolve) => (release = () => resolve(value)));
  return { answer, release: () => release() };
}

beforeEach(() => {
  resetAppStore();
  shell.inside = true;
  shell.written.length = 0;
  shell.answers = {
    home: () => "/home/ada",
    openPath: () => null,
    save: () => "/tmp/report.json",
    agent_control_token: () => "secret-token",
    "plugin:app|version": () => "2.17.5",
    ensure_agent_running: () => false,
  };
});
afterEach(cleanup);

const button = (name: string) => screen.getByRole("button", { name });

describe("the unreachable screen", () => {
  it("shows only its two texts outside the shell", () => {
    shell.inside = false;
    const { container } = render(<AgentUnreachableScreen />);
    expect(screen.getByRole("heading", { name: "The Quillmar background service is not reachable" })).toBeTruthy();
    expect(container.textContent).toContain("repairing it re-registers the daemon this app carries and starts it.");
    expect(screen.queryAllByRole("button")).toEqual([]);
  });

  it.each<[string, Answer, string]>([
    ["started", () => true, "started — the daemon answers now"],
    ["still down", () => false, "the daemon still does not answer"],
    ["a failed call", () => Promise.reject(new Error("no agent executable found")), "repair failed: no agent executable found"],
    ["a failed call with a text", () => Promise.reject("worker gone"), "repair failed: worker gone"],
  ])("a repair that ends %s says so", async (_name, answer, message) => {
    shell.answers.ensure_agent_running = answer;
    render(<AgentUnreachableScreen />);
    await act(async () => fireEvent.click(button("Register or repair the service")));
    expect(screen.getByText(message)).toBeTruthy();
  });

  it("while repairing, keeps the folder open to the user but not the report", async () => {
    const repair = held(false);
    shell.answers.ensure_agent_running = repair.answer;
    render(<AgentUnreachableScreen />);
    fireEvent.click(button("Register or repair the service"));
    expect(button("Repairing…")).toHaveProperty("disabled", true);
    expect(button("Save problem report")).toHaveProperty("disabled", true);
    expect(button("Open ~/.quillmar")).toHaveProperty("disabled", false);
    await act(async () => repair.release());
    expect(button("Save problem report")).toHaveProperty("disabled", false);
  });

  it("saves a report that carries the last repair's outcome and never the token", async () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("TestAgent/1.0 (X11; Linux)");
    render(<AgentUnreachableScreen />);
    await act(async () => fireEvent.click(button("Register or repair the service")));
    await act(async () => fireEvent.click(button("Save problem report")));
    expect(screen.getByText("saved")).toBeTruthy();
    const [file] = shell.written;
    expect(file?.path).toBe("/tmp/report.json");
    const report = JSON.parse(file!.text) as Record<string, unknown>;
    expect(Object.keys(report)).toEqual([
      "savedAt",
      "problem",
      "appVersion",
      "platform",
      "daemonAddress",
      "controlTokenFilePresent",
      "lastRepairOutcome",
    ]);
    expect(report).toMatchObject({
      problem: "the Quillmar daemon did not answer on loopback",
      appVersion: "2.17.5",
      platform: "TestAgent/1.0 (X11; Linux)",
      daemonAddress: "http://127.0.0.1:36121",
      controlTokenFilePresent: true,
      lastRepairOutcome: "the daemon still does not answer",
    });
    expect(report.savedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(file!.text).not.toContain("secret-token");
    expect(file!.text).toContain('\n  "problem"');
  });

  it.each<[string, Partial<Record<string, Answer>>, string | null, boolean | null]>([
    ["a cancelled save shows nothing", { save: () => null }, null, null],
    ["a refused write shows its reason", { write: () => Promise.reject("path outside the scope") }, "path outside the scope", null],
    ["a missing token file is reported as absent", { agent_control_token: () => null }, "saved", false],
    ["a failing token question is reported as absent", { agent_control_token: () => Promise.reject("no") }, "saved", false],
  ])("%s", async (_name, answers, message, tokenPresent) => {
    Object.assign(shell.answers, answers);
    const { container } = render(<AgentUnreachableScreen />);
    await act(async () => fireEvent.click(button("Save problem report")));
    const lines = [...container.querySelectorAll("p")].map((p) => p.textContent);
    expect(lines.slice(1)).toEqual(message === null ? [] : [message]);
    if (tokenPresent !== null) expect(JSON.parse(shell.written[0]!.text)).toMatchObject({ controlTokenFilePresent: tokenPresent });
  });

  it("opens the product folder, and shows why it could not", async () => {
    const opened: unknown[] = [];
    shell.answers.openPath = (args) => void opened.push(args.path);
    render(<AgentUnreachableScreen />);
    await act(async () => fireEvent.click(button("Open ~/.quillmar")));
    expect(opened).toEqual(["/home/ada/.quillmar"]);
    shell.answers.openPath = () => Promise.reject(new Error("no file manager"));
    await act(async () => fireEvent.click(button("Open ~/.quillmar")));
    expect(screen.getByText("no file manager")).toBeTruthy();
  });
});
