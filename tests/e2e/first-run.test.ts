// A new device in the real application against the fake agent: sign-in through the browser,
// naming the computer, the setup guide's first step; then the user page's desktop switches,
// which write and remove the login entry and the applications-menu entry on disk.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fakeAgentControl as control, startAppWithFakeAgent, type AppWithFakeAgent } from "../support/webdriver/app-with-fake-agent";
import { until } from "../support/webdriver/driver";
import { Desktop, repoRoot, type AppSession, type ElementRef } from "../support/webdriver/harness";

const token = "e2e-first-run-token";

let stack: AppWithFakeAgent;
let desktop: Desktop;
let app: AppSession;

const paths = {
  opened: () => join(desktop.dirs.home, "opened.log"),
  appImage: () => join(desktop.dirs.home, "Quillmar Beta.AppImage"),
  autostart: () => join(desktop.dirs.config, "autostart", "Quillmar.desktop"),
  menuEntry: () => join(desktop.dirs.data, "applications", "Quillmar.desktop"),
  menuIcon: () => join(desktop.dirs.data, "icons", "hicolor", "128x128", "apps", "quillmar-desktop.png"),
};

type Logged = { method: string; path: string; authorization: string | null; body: string };
const requests = async () => (await control("requests")) as Logged[];

const view = () => app.execute<string | null>('return document.querySelector("[data-view]")?.getAttribute("data-view") ?? null');

async function expectView(wanted: string, timeoutMs = 20_000): Promise<void> {
  expect(await until(async () => (await view()) === wanted, timeoutMs), `view ${wanted}, still ${await view()}`).toBe(true);
}

/** The element matching a selector whose accessible text is `name` (or begins with it), found by a script in the page. */
async function element(selector: string, name: string, prefix = false): Promise<ElementRef> {
  const script = `return [...document.querySelectorAll(${JSON.stringify(selector)})].find((el) => {
    const text = (el.getAttribute("aria-label") ?? el.textContent ?? "").trim();
    return ${prefix} ? text.startsWith(${JSON.stringify(name)}) : text === ${JSON.stringify(name)};
  }) ?? null;`;
  let found: ElementRef | null = null;
  await until(async () => (found = await app.execute<ElementRef | null>(script)) !== null, 20_000);
  if (found === null) throw new Error(`no ${selector} named ${JSON.stringify(name)}`);
  return found;
}

async function click(selector: string, name: string, prefix = false): Promise<void> {
  await app.click(await element(selector, name, prefix));
}

/** Types into a field, replacing what it held, as keys the user presses. */
async function type(selector: string, text: string): Promise<void> {
  const field = await app.execute<ElementRef>(`const field = document.querySelector(${JSON.stringify(selector)});
    field.focus(); field.select(); return field;`);
  await app.type(field, text);
}

const pageText = () => app.execute<string>("return document.body.innerText");

function validate(file: string): { status: number | null; output: string } {
  const run = spawnSync("desktop-file-validate", [file], { encoding: "utf8" });
  return { status: run.status, output: `${run.stdout}${run.stderr}` };
}

describe("first run in the application", () => {
  beforeAll(async () => {
    desktop = await Desktop.start();
    const home = desktop.dirs.home;
    // An earlier launch made the first-run choice of start at login, so only the user page
    // creates or removes the login entry here.
    mkdirSync(join(desktop.dirs.config, "ai.quillmar.desktop"), { recursive: true });
    writeFileSync(join(desktop.dirs.config, "ai.quillmar.desktop", "start-at-login-chosen"), "off\n");
    // A fake AppImage and its mounted bundle with one icon.
    const appdir = join(home, "mnt");
    mkdirSync(join(appdir, "usr/share/icons/hicolor/128x128/apps"), { recursive: true });
    writeFileSync(join(appdir, "usr/share/icons/hicolor/128x128/apps/quillmar-desktop.png"), "png");
    writeFileSync(paths.appImage(), "ELF");

    stack = await startAppWithFakeAgent(
      token,
      {
        status: { enrolled: false, hostname: "studio", accountName: "", role: "", overlayAddress: "" },
        loginPhases: ["waiting", "ready"],
        sessionsOverview: {
          policy: { enabled: false, agents: [], workspaceRoots: [], approvals: "commands" },
          devices: [{ node: "studio", thisDevice: true, online: true, supported: true, enabled: false, remoteAvailable: true }],
        },
      },
      {
        desktop,
        // The first view waits for the agent's first answer, which a loaded machine may delay.
        view: "signIn",
        viewTimeoutMs: 45_000,
        env: { APPIMAGE: paths.appImage(), APPDIR: appdir, QUILLMAR_TEST_OPENER_LOG: paths.opened() },
      },
    );
    app = stack.app;
  }, 90_000);

  afterAll(async () => {
    await (stack ?? desktop)?.close();
  });

  it("signs a new device in, names it and opens the setup guide at its first step", async () => {
    await expectView("signIn");
    await click("button", "Sign in");
    // The sign-in page goes to the system browser through the shell's opener.
    expect(await until(() => existsSync(paths.opened()))).toBe(true);
    expect(readFileSync(paths.opened(), "utf8")).toContain("https://id.example.com/device?code=WXYZ-1234");

    await expectView("onboarding");
    await element("button", "Connect this computer");
    await type("#computer-name", "Zoë’s studio");
    await click("button", "Connect this computer");
    await expectView("setupGuide");
    await element("section", "Let your other devices start work here");
    expect(await pageText()).toContain("Get Zoë’s studio ready to work on from anywhere");

    // The first step: a folder sessions may start in, which also switches sessions on.
    await type('input[aria-label="Folder"]', "~/code");
    await click("button", "Add");
    expect(await until(async () => (await requests()).some((r) => r.method === "PUT" && r.path === "/api/sessions/policy"))).toBe(true);

    const log = await requests();
    const enroll = log.filter((r) => r.path === "/api/enroll");
    expect(enroll.map((r) => JSON.parse(r.body) as unknown)).toEqual([{ hostname: "Zoë’s studio", role: "both" }]);
    const policy = log.find((r) => r.path === "/api/sessions/policy")!;
    expect(JSON.parse(policy.body)).toMatchObject({ enabled: true, workspaceRoots: ["~/code"] });
    const fromPage = log.filter((r) => ["/api/login", "/api/enroll", "/api/setup", "/api/sessions/policy"].includes(r.path));
    expect(fromPage.length).toBeGreaterThan(3);
    expect(fromPage.every((r) => r.authorization === `Bearer ${token}`)).toBe(true);
  });

  it("writes the login entry when start at login goes on, valid for the desktop, and removes it when off", async () => {
    await click("button", "Go to Sessions");
    await expectView("main");
    await click("button", "Settings", true);
    await element("h1", "User");
    // The cards that read from the agent or the shell appear one by one; clicks wait until the
    // page stops moving under the pointer.
    await element("h2", "What this computer shares");
    await element("div", "Relay");
    await element("span", "Show in the applications menu");
    mkdirSync(join(repoRoot, "ui/test-artifacts"), { recursive: true });
    writeFileSync(join(repoRoot, "ui/test-artifacts/user-page-app-dark.png"), await app.screenshot());

    expect(existsSync(paths.autostart())).toBe(false);
    await click("button", "Turn on");
    await element("button", "Turn off");
    expect(existsSync(paths.autostart())).toBe(true);
    expect(readFileSync(paths.autostart(), "utf8")).toMatch(/^Exec=.*--hidden/m);
    expect(validate(paths.autostart())).toEqual({ status: 0, output: "" });

    await click("button", "Turn off");
    await element("button", "Turn on");
    expect(existsSync(paths.autostart())).toBe(false);
  });

  it("adds the running AppImage to the applications menu and takes it away again", async () => {
    const toggle = 'button[role="switch"][aria-labelledby="menu-entry-title"]';
    const checked = () => app.execute<string | null>(`return document.querySelector(${JSON.stringify(toggle)})?.getAttribute("aria-checked") ?? null`);
    expect(await until(async () => (await checked()) === "false")).toBe(true);

    await click(toggle, "");
    expect(await until(() => existsSync(paths.menuEntry()))).toBe(true);
    expect(await checked()).toBe("true");
    expect(readFileSync(paths.menuEntry(), "utf8")).toContain(`Exec="${paths.appImage()}"`);
    expect(existsSync(paths.menuIcon())).toBe(true);
    expect(validate(paths.menuEntry()).status).toBe(0);

    await click(toggle, "");
    expect(await until(() => !existsSync(paths.menuEntry()))).toBe(true);
    expect(existsSync(paths.menuIcon())).toBe(false);
    expect(await checked()).toBe("false");
  });
});
