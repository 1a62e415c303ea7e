// The frame of the real application against the fake agent: the sidebar leads to every screen
// and settings page, the tray menu follows what the page reports (read over the session bus as a
// panel reads it), and the unreachable screen fills the window while the agent is gone and gives
// way to the main layout once it is back.
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { readTrayMenu, trayRegistrations, type TrayEntry } from "../support/desktop-bus/tray-menu";
import {
  openScreen,
  openSettingsPage,
  startAppWithFakeAgent,
  startFakeAgent,
  type AppWithFakeAgent,
} from "../support/webdriver/app-with-fake-agent";
import { AppSession, Desktop, buildDir, installedAgentVersion, until, type Proc } from "../support/webdriver/harness";

const token = "frame-e2e-token";
const watcherProgram = join(buildDir, "tests/support/desktop-bus/quillmar-fake-sni-watcher");

let stack: AppWithFakeAgent;
let desktop: Desktop;
let app: AppSession;
let watcher: Proc;
let agent: Proc;

/** A model serving and one session running on this device. */
const agentState = {
  runners: [{ modality: "chat", modelIdentifier: "qwen3:8b", status: { state: "healthy" } }],
  sessionsOverview: {
    policy: { enabled: true, agents: ["claude-code"], terminalAllowed: true, approvals: "commands" },
    devices: [
      {
        node: "local",
        thisDevice: true,
        online: true,
        supported: true,
        enabled: true,
        agents: ["claude-code"],
        sessions: [{ identifier: "s1", kind: "agent", agent: "claude-code", workspace: "/home/ada/my_repo", state: "running", callerName: "" }],
      },
    ],
  },
};

const view = () => app.execute<string | null>('return document.querySelector("[data-view]")?.getAttribute("data-view") ?? null');
const screenFailed = () => app.execute<boolean>("return document.querySelector('main').textContent.includes('This screen stopped working')");
const mainScreen = () => app.execute<string | null>('return document.querySelector("main")?.dataset.screen ?? null');
const menuLabels = () => {
  const item = trayRegistrations(watcher.output)[0];
  return item ? readTrayMenu(desktop.env(), item).map((entry: TrayEntry) => entry.label) : [];
};

beforeAll(async () => {
  desktop = await Desktop.start();
  watcher = desktop.spawn(watcherProgram, []);
  await watcher.waitForOutput("watcher ready");
  stack = await startAppWithFakeAgent(token, agentState, { desktop });
  ({ app, agent } = stack);
}, 90_000);

afterAll(async () => {
  await (stack ?? desktop)?.close();
});

describe("the frame of the application", () => {
  it("reports the agent to the tray, whose menu offers to end the running session", async () => {
    expect(await until(view, (v) => v === "main")).toBe("main");
    const labels = await until(menuLabels, (l) => l.includes("End every session here and turn sessions off"));
    expect(labels).toEqual([
      `Quillmar is running · ${installedAgentVersion()}`,
      "Serving Chat — qwen3:8b",
      "",
      "This device is driving Claude Code in my_repo",
      "End every session here and turn sessions off",
      "",
      "Open Quillmar",
      "Quit Quillmar",
    ]);
  });

  it("leads from the sidebar to every screen and settings page", async () => {
    const entries: [string, string][] = [
      ["Agent sessions", "sessions"],
      ["Chat", "chat"],
      ["ComfyUI", "templates"],
      ["Quillmar media", "image"],
      ["Gallery", "gallery"],
      ["Network", "network"],
    ];
    for (const [name, screen] of entries) {
      await openScreen(app, name);
      expect(await until(mainScreen, (s) => s === screen, 5_000)).toBe(screen);
      expect(await screenFailed()).toBe(false);
    }
    await openScreen(app, "Settings");
    expect(await until(mainScreen, (s) => s === "settings", 5_000)).toBe("settings");
    const pages: [string, string][] = [
      ["API keys", "apiKeys"],
      ["Devices", "devices"],
      ["Access & sharing", "access"],
      ["Hardware", "hardware"],
      ["Tools", "tools"],
      ["Runtimes", "runners"],
      ["Models", "models"],
      ["Playground", "playground"],
      ["Appearance", "appearance"],
      ["Feedback", "feedback"],
      ["User", "settings"],
    ];
    for (const [name, screen] of pages) {
      await openSettingsPage(app, name);
      expect(await until(mainScreen, (s) => s === screen, 5_000)).toBe(screen);
      expect(await screenFailed()).toBe(false);
    }
  });

  it("fills the window while the agent is gone, tells the tray, and comes back with the agent", async () => {
    await agent.stop();
    expect(await until(view, (v) => v === "unreachable")).toBe("unreachable");
    const box = await app.execute<{ width: number; height: number; innerWidth: number; innerHeight: number }>(
      `const box = document.querySelector('[data-view="unreachable"]').firstElementChild.getBoundingClientRect();
       return { width: box.width, height: box.height, innerWidth, innerHeight };`,
    );
    expect([box.width, box.height]).toEqual([box.innerWidth, box.innerHeight]);
    const actions = await app.execute<string[]>("return [...document.querySelectorAll('button')].map((b) => b.textContent)");
    expect(actions).toEqual(["Register or repair the service", "Open ~/.quillmar", "Save problem report"]);
    expect((await until(menuLabels, (l) => l[0] === "Quillmar is not running here"))[0]).toBe("Quillmar is not running here");

    agent = await startFakeAgent(desktop, token, agentState);
    expect(await until(view, (v) => v === "main")).toBe("main");
    expect((await until(menuLabels, (l) => l[0]?.startsWith("Quillmar is running") === true))[0]).toMatch(/^Quillmar is running/);
  });
});
