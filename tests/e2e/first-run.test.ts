// A new device in the real application against the fake agent: sign-in through the browser,
// naming the computer, the setup guide's first step; then the user page's desktop switches,
// which write and remove the login entry and the applications-menu entry on disk.
import { spawnSync, type ChildProcess, type StdioOptions } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Driver, Groups, until } from "../support/webdriver/driver";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const app = process.env.QUILLMAR_APP ?? join(resolve(repo, process.env.QUILLMAR_BUILD_DIR ?? "build/test"), "src/lib/quillmar-desktop");
const agentUrl = "http://127.0.0.1:36121";
const driverPort = 4600 + (process.pid % 1000);
const token = "e2e-first-run-token";
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

const groups = new Groups();
const wd = new Driver(driverPort);
const piped: StdioOptions = ["ignore", "pipe", "inherit"];
let home = "";

const paths = {
  opened: () => join(home, "opened.log"),
  autostart: () => join(home, "config", "autostart", "Quillmar.desktop"),
  menuEntry: () => join(home, "data", "applications", "Quillmar.desktop"),
  menuIcon: () => join(home, "data", "icons", "hicolor", "128x128", "apps", "quillmar-desktop.png"),
};

function waitForLine(child: ChildProcess, text: string): Promise<void> {
  return new Promise((ready, fail) => {
    let seen = "";
    child.stdout?.on("data", (chunk: Buffer) => {
      seen += chunk.toString();
      if (seen.includes(text)) ready();
    });
    child.once("exit", (code) => fail(new Error(`${String(child.spawnfile)} exited with ${code}`)));
  });
}

async function control(path: string, body?: unknown): Promise<unknown> {
  const response = await fetch(`${agentUrl}/__control/${path}`, {
    method: body === undefined ? "GET" : "POST",
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return text === "" ? null : (JSON.parse(text) as unknown);
}

type Logged = { method: string; path: string; authorization: string | null; body: string };
const requests = async () => (await control("requests")) as Logged[];

const view = () => wd.script<string | null>('return document.querySelector("[data-view]")?.getAttribute("data-view") ?? null');

async function expectView(wanted: string, timeoutMs = 20_000): Promise<void> {
  expect(await until(async () => (await view()) === wanted, timeoutMs), `view ${wanted}, still ${await view()}`).toBe(true);
}

/** The element matching a selector whose accessible text is `name` (or begins with it), found by a script in the page. */
async function element(selector: string, name: string, prefix = false): Promise<{ [ELEMENT]: string }> {
  const script = `return [...document.querySelectorAll(${JSON.stringify(selector)})].find((el) => {
    const text = (el.getAttribute("aria-label") ?? el.textContent ?? "").trim();
    return ${prefix} ? text.startsWith(${JSON.stringify(name)}) : text === ${JSON.stringify(name)};
  }) ?? null;`;
  let found: { [ELEMENT]: string } | null = null;
  await until(async () => (found = await wd.script<{ [ELEMENT]: string } | null>(script)) !== null, 20_000);
  if (found === null) throw new Error(`no ${selector} named ${JSON.stringify(name)}`);
  return found;
}

async function click(selector: string, name: string, prefix = false): Promise<void> {
  const target = await element(selector, name, prefix);
  const answer = (await wd.request("POST", `/session/${wd.session}/element/${target[ELEMENT]}/click`, {})) as { error?: string; message?: string } | null;
  if (answer?.error) throw new Error(`clicking ${JSON.stringify(name)}: ${answer.error} ${answer.message ?? ""}`);
}

/** Types into a field, replacing what it held, as keys the user presses. */
async function type(selector: string, text: string): Promise<void> {
  const field = await wd.script<{ [ELEMENT]: string }>(`const field = document.querySelector(${JSON.stringify(selector)});
    field.focus(); field.select(); return field;`);
  await wd.request("POST", `/session/${wd.session}/element/${field[ELEMENT]}/value`, { text });
}

const pageText = () => wd.script<string>("return document.body.innerText");

function validate(file: string): { status: number | null; output: string } {
  const run = spawnSync("desktop-file-validate", [file], { encoding: "utf8" });
  return { status: run.status, output: `${run.stdout}${run.stderr}` };
}

describe("first run in the application", () => {
  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), "quillmar-first-run-e2e-"));
    mkdirSync(join(home, ".quillmar"), { recursive: true });
    writeFileSync(join(home, ".quillmar", "control-token"), `${token}\n`);
    // An earlier launch made the first-run choice of start at login, so only the user page
    // creates or removes the login entry here.
    mkdirSync(join(home, "config", "ai.quillmar.desktop"), { recursive: true });
    writeFileSync(join(home, "config", "ai.quillmar.desktop", "start-at-login-chosen"), "off\n");
    // A fake AppImage and its mounted bundle with one icon.
    const appdir = join(home, "mnt");
    mkdirSync(join(appdir, "usr/share/icons/hicolor/128x128/apps"), { recursive: true });
    writeFileSync(join(appdir, "usr/share/icons/hicolor/128x128/apps/quillmar-desktop.png"), "png");
    writeFileSync(join(home, "Quillmar Beta.AppImage"), "ELF");

    const fakeAgent = groups.start(join(repo, "tests/node_modules/.bin/tsx"), [join(repo, "tests/support/fake-agent/main.ts")], process.env, piped);
    await waitForLine(fakeAgent, "fake agent listening");
    // The shell leaves a running agent alone when its version is that of the agent installed beside it.
    const installed = join(dirname(app), "quillmar");
    const version = existsSync(installed) ? spawnSync(installed, ["version"], { encoding: "utf8" }).stdout.split("\n")[0]?.trim() : undefined;
    await control("state", {
      requireToken: token,
      status: { enrolled: false, daemonVersion: version ?? "2.17.5", hostname: "studio", accountName: "", role: "", overlayAddress: "" },
      loginPhases: ["waiting", "ready"],
      sessionsOverview: {
        policy: { enabled: false, agents: [], workspaceRoots: [], approvals: "commands" },
        devices: [{ node: "studio", thisDevice: true, online: true, supported: true, enabled: false, remoteAvailable: true }],
      },
    });

    const display = await groups.display();
    groups.start("dbus-run-session", ["--", "WebKitWebDriver", `--port=${driverPort}`], {
      ...process.env,
      DISPLAY: display,
      HOME: home,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CONFIG_HOME: join(home, "config"),
      APPIMAGE: join(home, "Quillmar Beta.AppImage"),
      APPDIR: appdir,
      QUILLMAR_TEST_OPENER_LOG: paths.opened(),
    }, piped);
    await until(() => wd.answers());
    await wd.open(app);
  });

  afterAll(async () => {
    await wd.close();
    groups.end();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  it("signs a new device in, names it and opens the setup guide at its first step", async () => {
    // The first view waits for the agent's first answer, which a loaded machine may delay.
    await expectView("signIn", 45_000);
    await until(async () => await wd.script<boolean>('return document.querySelector("[data-testid=connecting-veil]") === null'));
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
    mkdirSync(join(repo, "ui/test-artifacts"), { recursive: true });
    const shot = (await wd.request("GET", `/session/${wd.session}/screenshot`)) as string;
    writeFileSync(join(repo, "ui/test-artifacts/user-page-app-dark.png"), Buffer.from(shot, "base64"));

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
    const checked = () => wd.script<string | null>(`return document.querySelector(${JSON.stringify(toggle)})?.getAttribute("aria-checked") ?? null`);
    expect(await until(async () => (await checked()) === "false")).toBe(true);

    await click(toggle, "");
    expect(await until(() => existsSync(paths.menuEntry()))).toBe(true);
    expect(await checked()).toBe("true");
    expect(readFileSync(paths.menuEntry(), "utf8")).toContain(`Exec="${join(home, "Quillmar Beta.AppImage")}"`);
    expect(existsSync(paths.menuIcon())).toBe(true);
    expect(validate(paths.menuEntry()).status).toBe(0);

    await click(toggle, "");
    expect(await until(() => !existsSync(paths.menuEntry()))).toBe(true);
    expect(existsSync(paths.menuIcon())).toBe(false);
    expect(await checked()).toBe("false");
  });
});
