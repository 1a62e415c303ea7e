// Runtimes and devices in the real application against the fake agent's fleet: a runtime is
// installed and started on this device, another device's screen shows its readings, and while the
// window is closed to the tray the screen asks for no reading (the week, once a minute, may go on).
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { deviceFleet, macHost, serverHost } from "../support/fake-agent/areas/devices";
import { clickTrayEntry, readTrayMenu, trayRegistrations } from "../support/desktop-bus/tray-menu";
import {
  fakeAgentControl,
  findButton,
  openScreen,
  openSettingsPage,
  startAppWithFakeAgent,
  type AppWithFakeAgent,
} from "../support/webdriver/app-with-fake-agent";
import { AppSession, Desktop, buildDir, sleep, until, type Proc } from "../support/webdriver/harness";

const token = "models-e2e-token";
const watcherProgram = join(buildDir, "tests/support/desktop-bus/quillmar-fake-sni-watcher");
const x11Close = join(buildDir, "tests/support/desktop-bus/quillmar-x11-close");

interface Logged {
  method: string;
  path: string;
  query: Record<string, string>;
  authorization: string | null;
  body: string;
}

let stack: AppWithFakeAgent;
let desktop: Desktop;
let app: AppSession;
let watcher: Proc;

const requests = async () => (await fakeAgentControl("requests")) as Logged[];
const clearRequests = () => fetch("http://127.0.0.1:36121/__control/requests", { method: "DELETE" });

const mainScreen = () => app.execute<string | null>('return document.querySelector("main")?.dataset.screen ?? null');
const pageText = () => app.execute<string>("return document.querySelector('main')?.textContent ?? ''");

const button = (name: string, within = "body") => findButton(app, name, within, 10_000);

/** Opens a device's screen from the network map. */
async function openDevice(host: string): Promise<void> {
  await openScreen(app, "Network");
  // The map draws each device as a focusable group of shapes named by its host name and what it
  // shows; a click on it is what a pointer does.
  const opened = await until(
    () =>
      app.execute<boolean>(
        `const square = [...document.querySelectorAll('[role=button][aria-label]')].find((e) => e.getAttribute('aria-label').startsWith(arguments[0]));
         square?.dispatchEvent(new MouseEvent('click', { bubbles: true }));
         return square !== undefined;`,
        `${host}, `,
      ),
    (found) => found,
  );
  expect(opened).toBe(true);
  expect(await until(mainScreen, (s) => s === "device")).toBe("device");
}

function mainWindowId(): string | undefined {
  const tree = spawnSync("xwininfo", ["-root", "-tree"], { env: desktop.env(), encoding: "utf8" }).stdout;
  return /^\s+(0x[0-9a-f]+) "Quillmar"/m.exec(tree)?.[1];
}

function mapped(): boolean {
  const id = mainWindowId();
  return id !== undefined && spawnSync("xwininfo", ["-id", id], { env: desktop.env(), encoding: "utf8" }).stdout.includes("IsViewable");
}

beforeAll(async () => {
  desktop = await Desktop.start();
  watcher = desktop.spawn(watcherProgram, []);
  await watcher.waitForOutput("watcher ready");
  stack = await startAppWithFakeAgent(token, deviceFleet(), { desktop });
  app = stack.app;
}, 90_000);

afterAll(async () => {
  await (stack ?? desktop)?.close();
});

describe("runtimes and devices in the application", () => {
  it("installs a runtime on this device and starts it", async () => {
    await openSettingsPage(app, "Runtimes");
    expect(await until(mainScreen, (s) => s === "runners")).toBe("runners");
    await clearRequests();

    await app.click(await button("Install", '[data-testid="runtime-vllm"]'));
    await app.click(await button("Run install", '[data-testid="install-plan-dialog"]'));
    // The dialog follows the install it started until the agent reports it done.
    await button("Done", '[data-testid="install-plan-dialog"]');
    const install = (await requests()).filter((r) => r.path === "/api/providers/vllm/install");
    expect(install).toHaveLength(1);
    expect(install[0]).toMatchObject({ method: "POST", body: "{}", authorization: `Bearer ${token}` });
    expect((await requests()).filter((r) => r.method === "GET" && r.path === "/api/providers").length).toBeGreaterThanOrEqual(2);
    await app.click(await button("Done", '[data-testid="install-plan-dialog"]'));

    expect(await until(pageText, (t) => t.includes("Installed, not running"))).toContain("Installed, not running");
    await app.click(await button("Start", '[data-testid="runtime-vllm"]'));
    const card = () => app.execute<string>("return document.querySelector('[data-testid=runtime-vllm]')?.textContent ?? ''");
    expect(await until(card, (t) => t.startsWith("vLLMRunning"))).toMatch(/^vLLMRunning/);
    const start = (await requests()).find((r) => r.path === "/api/providers/vllm/start");
    expect(start).toMatchObject({ method: "POST", body: "{}" });
  });

  it("opens another device's screen, which stops asking for readings while the window is closed to the tray", async () => {
    await openDevice(macHost);
    expect(await until(pageText, (t) => t.includes("16 cores"))).toContain("Mine · online · v2.17.5 · Apple M3 Max");

    const readingPath = `/api/nodes/${encodeURIComponent(macHost)}/telemetry`;
    const readings = async () => (await requests()).filter((r) => r.path === readingPath && r.query.history === undefined);
    await clearRequests();
    expect((await until(readings, (list) => list.length >= 2, 10_000)).length).toBeGreaterThanOrEqual(2);

    // Closed to the tray, the window hides; the process and its page live on.
    expect(await until(mapped, (m) => m)).toBe(true);
    spawnSync(x11Close, [mainWindowId()!], { env: desktop.env() });
    expect(await until(mapped, (m) => !m)).toBe(false);
    expect(await until(() => app.execute<string>("return document.visibilityState"), (v) => v === "hidden", 10_000)).toBe("hidden");
    await sleep(500);
    await clearRequests();
    await sleep(7_000);
    expect(await readings()).toEqual([]);

    // Opened again from the tray, the readings come back.
    const item = trayRegistrations(watcher.output)[0]!;
    const open = readTrayMenu(desktop.env(), item).find((entry) => entry.label === "Open Quillmar")!;
    clickTrayEntry(desktop.env(), item, open);
    expect(await until(mapped, (m) => m)).toBe(true);
    expect((await until(readings, (list) => list.length >= 1, 10_000)).length).toBeGreaterThanOrEqual(1);
  });

  it("asks a slow agent to remove another device once, however quickly the confirmation is pressed", async () => {
    const path = `/api/nodes/${serverHost}/reset`;
    await fakeAgentControl("respond", { method: "POST", path, status: 200, json: { ok: true }, delayMs: 3_000 });
    await openDevice(serverHost);
    const expand = await until(
      () => app.execute<boolean>(`const row = [...document.querySelectorAll("button")].find((b) => b.textContent.startsWith("Models and serving")); row?.click(); return row !== undefined;`),
      (found) => found,
    );
    expect(expand).toBe(true);
    await app.execute("arguments[0].click()", await button("Remove from account"));
    const yes = await button(`Yes, remove ${serverHost}`);
    await clearRequests();
    // Three presses before the page has drawn the first one's answer, then one more once it has.
    await app.execute("arguments[0].click(); arguments[0].click(); arguments[0].click();", yes);
    expect(await until(() => app.execute<boolean>("return arguments[0].disabled", yes), (d) => d)).toBe(true);
    await app.execute("arguments[0].click();", yes);
    await sleep(3_500);
    expect((await requests()).filter((r) => r.method === "POST" && r.path === path)).toHaveLength(1);
  });
});
