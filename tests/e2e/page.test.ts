// The real application under Xvfb, driven by WebKitWebDriver, connecting its
// page to the TypeScript fake agent through the shell: the page's requests must
// go through the shell's HTTP bridge and carry the control token.
import { type StdioOptions } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Driver, Groups, readUntil as until, waitForLine } from "../support/webdriver/driver";
import { appBinary as app, repoRoot as repo, installedAgentVersion } from "../support/webdriver/harness";

const agentUrl = "http://127.0.0.1:36121";
const driverPort = 4000 + (process.pid % 1000);
const token = "e2e-page-token";

const groups = new Groups();
const wd = new Driver(driverPort);
// Every child's output is piped, so the fake agent can be heard saying it listens.
const piped: StdioOptions = ["ignore", "pipe", "inherit"];
let home = "";

describe("the page inside the application", () => {
  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), "quillmar-page-e2e-"));
    mkdirSync(join(home, ".quillmar"), { recursive: true });
    writeFileSync(join(home, ".quillmar", "control-token"), `${token}\n`);

    const fakeAgent = groups.start(join(repo, "tests/node_modules/.bin/tsx"), [join(repo, "tests/support/fake-agent/main.ts")], process.env, piped);
    await waitForLine(fakeAgent, "fake agent listening");
    // The shell leaves a running agent alone when its version is that of the agent installed beside it.
    const version = installedAgentVersion();
    const state = (await (await fetch(`${agentUrl}/__control/state`)).json()) as { status: Record<string, unknown> };
    await fetch(`${agentUrl}/__control/state`, {
      method: "POST",
      body: JSON.stringify({ requireToken: token, status: { ...state.status, daemonVersion: version } }),
    });

    const display = await groups.display();
    groups.start("dbus-run-session", ["--", "WebKitWebDriver", `--port=${driverPort}`], { ...process.env, DISPLAY: display, HOME: home }, piped);
    await until(
      () => wd.answers(),
      (ok) => ok,
    );
    await wd.open(app);
  });

  afterAll(async () => {
    await wd.close();
    groups.end();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  it("connects through the shell with the control token and shows the main layout", async () => {
    const view = await until(
      () => wd.script<string | null>('return document.querySelector("[data-view]")?.getAttribute("data-view") ?? null'),
      (v) => v === "main",
    );
    expect(view).toBe("main");
    const log = (await (await fetch(`${agentUrl}/__control/requests`)).json()) as { path: string; authorization: string | null }[];
    const fromPage = log.filter((r) => r.path === "/api/events" || r.path === "/api/conversations");
    expect(fromPage.length).toBeGreaterThan(0);
    expect(fromPage.every((r) => r.authorization === `Bearer ${token}`)).toBe(true);
  });
});
