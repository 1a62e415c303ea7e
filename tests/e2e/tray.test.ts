// The tray of the real application under Xvfb, on a private session bus with a fake
// StatusNotifierWatcher: the exported menu (com.canonical.dbusmenu GetLayout), the picture file
// and its pixels, clicks on "open", "quit" and "stop-sessions", closing to the tray and back
// without a reload, "--hidden" with and without a tray, and the first-run start-at-login entry
// with its marker.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { clickTrayEntry, readTrayMenu, trayIconName, type TrayEntry } from "../support/desktop-bus/tray-menu";
import { startXvfb } from "../support/webdriver/driver";
import { appBinary as app, repoRoot as repo, buildDir as build, installedAgentVersion } from "../support/webdriver/harness";

const busFakes = join(build, "tests/support/desktop-bus");
const watcherProgram = join(busFakes, "quillmar-fake-sni-watcher");
const noIndicatorShim = join(busFakes, "libquillmar-no-indicator.so");
const x11Close = join(busFakes, "quillmar-x11-close");
const busConfig = join(repo, "tests/support/desktop-bus/session.conf");
const agentUrl = "http://127.0.0.1:36121";

// Everything one run of the application needs, torn down after each test.
interface Desk {
  root: string;
  env: NodeJS.ProcessEnv;
  watcher: ChildProcess;
  registrations: { name: string; path: string }[];
  children: ChildProcess[];
}

let desk: Desk | undefined;

function sleep(ms: number): Promise<void> {
  return new Promise((r) => setTimeout(r, ms));
}

async function until<T>(read: () => T | Promise<T>, ok: (value: T) => boolean, timeoutMs = 20_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await read();
    if (ok(value) || Date.now() > end) return value;
    await sleep(150);
  }
}

function lines(child: ChildProcess, onLine: (line: string) => void): void {
  let rest = "";
  child.stdout?.on("data", (chunk: Buffer) => {
    rest += chunk.toString();
    const parts = rest.split("\n");
    rest = parts.pop() ?? "";
    parts.forEach(onLine);
  });
}

// Fake panel programs: the portal answers `portal` (1 dark, 2 light), gsettings its default.
function writePanelPrograms(bin: string, portal: 1 | 2): void {
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, "gdbus"), `#!/bin/sh\n[ "$1" = call ] && case "$*" in *color-scheme*) printf '(<<uint32 ${portal}>>,)\\n'; exit 0;; esac\nexec /usr/bin/gdbus "$@"\n`);
  writeFileSync(join(bin, "gsettings"), "#!/bin/sh\nprintf \"'default'\\n\"\n");
  chmodSync(join(bin, "gdbus"), 0o755);
  chmodSync(join(bin, "gsettings"), 0o755);
}

async function openDesk(portal: 1 | 2 = 1): Promise<Desk> {
  const root = mkdtempSync(join(tmpdir(), "quillmar-tray-e2e-"));
  const home = join(root, "home");
  const runtime = join(root, "run");
  mkdirSync(home, { recursive: true });
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  writePanelPrograms(join(root, "bin"), portal);

  const children: ChildProcess[] = [];
  const { child: xvfb, display } = await startXvfb();
  children.push(xvfb);

  const daemon = spawn("dbus-daemon", [`--config-file=${busConfig}`, "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
    detached: true,
  });
  children.push(daemon);
  const address = await new Promise<string>((ready) => lines(daemon, (line) => line && ready(line.trim())));

  const env: NodeJS.ProcessEnv = {
    ...process.env,
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: address,
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: runtime,
    NO_AT_BRIDGE: "1",
    GSETTINGS_BACKEND: "memory",
    PATH: `${join(root, "bin")}:${process.env.PATH ?? ""}`,
  };
  const watcher = spawn(watcherProgram, [], { env, stdio: ["ignore", "pipe", "inherit"], detached: true });
  children.push(watcher);
  const registrations: { name: string; path: string }[] = [];
  await new Promise<void>((ready) =>
    lines(watcher, (line) => {
      if (line === "watcher ready") ready();
      const m = /^registered (\S+) (\S+)$/.exec(line);
      if (m) registrations.push({ name: m[1]!, path: m[2]! });
    }),
  );
  desk = { root, env, watcher, registrations, children };
  return desk;
}

function launch(d: Desk, args: string[] = [], extraEnv: NodeJS.ProcessEnv = {}): ChildProcess {
  const child = spawn(app, args, { env: { ...d.env, ...extraEnv }, stdio: ["ignore", "inherit", "inherit"], detached: true });
  d.children.push(child);
  return child;
}

function exitOf(child: ChildProcess): Promise<number | null> {
  if (child.exitCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((done) => child.once("exit", (code) => done(code)));
}

// Each child leads its own process group; ending the group also ends what it started. The group
// can outlive its leader: the web engine's helpers of an application that has quit end a little later.
function stop(child: ChildProcess): void {
  if (child.pid === undefined) return;
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  }
}

function groupAlive(child: ChildProcess): boolean {
  if (child.pid === undefined) return false;
  try {
    process.kill(-child.pid, 0);
    return true;
  } catch {
    return false;
  }
}

afterEach(async () => {
  if (!desk) return;
  const children = desk.children.reverse();
  for (const child of children) stop(child);
  // Helpers still running would write into the home (their caches) while it is removed.
  await until(() => children.some(groupAlive), (alive) => !alive, 5_000);
  rmSync(desk.root, { recursive: true, force: true, maxRetries: 5 });
  desk = undefined;
});

const readMenu = (d: Desk) => readTrayMenu(d.env, d.registrations[0]!);
const click = (d: Desk, entry: TrayEntry) => clickTrayEntry(d.env, d.registrations[0]!, entry);
const iconFile = (d: Desk) => trayIconName(d.env, d.registrations[0]!);

// The picture's pixels as RGBA bytes.
function pixels(file: string): Buffer {
  return spawnSync("convert", [file, "-depth", "8", "rgba:-"], { maxBuffer: 1 << 20 }).stdout;
}

function mainWindowId(d: Desk): string | undefined {
  const tree = spawnSync("xwininfo", ["-root", "-tree"], { env: d.env, encoding: "utf8" }).stdout;
  return /^\s+(0x[0-9a-f]+) "Quillmar"/m.exec(tree)?.[1];
}

function mapped(d: Desk): boolean {
  const id = mainWindowId(d);
  if (!id) return false;
  return spawnSync("xwininfo", ["-id", id], { env: d.env, encoding: "utf8" }).stdout.includes("IsViewable");
}

const emptyMenu = [
  { label: "Quillmar is not running here", separator: false, enabled: false },
  { label: "", separator: true, enabled: true },
  { label: "Open Quillmar", separator: false, enabled: true },
  { label: "Quit Quillmar", separator: false, enabled: true },
];

describe("the tray of the application", () => {
  it("builds the not-running tray for a dark panel and makes the first-run choice once", async () => {
    const d = await openDesk(1);
    const child = launch(d);
    await until(() => d.registrations.length, (n) => n > 0);
    expect(d.registrations[0]!.path).toBe("/org/ayatana/NotificationItem/main");

    const menu = await until(() => readMenu(d), (m) => m.length === 4);
    expect(menu.map(({ label, separator, enabled }) => ({ label, separator, enabled }))).toEqual(emptyMenu);
    expect(menu.every((e) => e.visible)).toBe(true);

    // A light glyph at 115 of 255 on a dark panel, transparent elsewhere.
    const rgba = pixels(iconFile(d));
    expect(rgba.length).toBe(40 * 36 * 4);
    const seen = new Set<string>();
    for (let i = 0; i < rgba.length; i += 4) seen.add(rgba.subarray(i, i + 4).join(","));
    expect([...seen].sort()).toEqual(["0,0,0,0", "244,244,245,115"]);

    const config = d.env.XDG_CONFIG_HOME!;
    const marker = (await until(() => readdirMarker(config), (m) => m !== undefined))!;
    expect(readFileSync(marker, "utf8")).toBe("on\n");
    expect(readFileSync(join(config, "autostart/Quillmar.desktop"), "utf8")).toMatch(/--hidden/);
    expect(await until(() => mapped(d), (m) => m)).toBe(true);

    // A second launch with the marker in place leaves a removed login entry removed.
    click(d, menu[3]!);
    expect(await exitOf(child)).toBe(0);
    rmSync(join(config, "autostart/Quillmar.desktop"));
    d.registrations.length = 0;
    const again = launch(d);
    await until(() => d.registrations.length, (n) => n > 0);
    expect(existsSync(join(config, "autostart/Quillmar.desktop"))).toBe(false);
    stop(again);
  });

  it("opens, quits and ends the sessions from the menu, and closes to the tray and back", async () => {
    const d = await openDesk(2);
    mkdirSync(join(d.env.HOME!, ".quillmar"), { recursive: true });
    writeFileSync(join(d.env.HOME!, ".quillmar/control-token"), "tray-token\n");
    const agent = spawn(join(repo, "tests/node_modules/.bin/tsx"), [join(repo, "tests/support/fake-agent/main.ts")], {
      env: d.env, stdio: ["ignore", "pipe", "inherit"], detached: true,
    });
    d.children.push(agent);
    await new Promise<void>((ready) => lines(agent, (l) => l.includes("fake agent listening") && ready()));
    // The application leaves a running agent alone only when its version is that of the agent
    // installed beside it. One running session on this device makes the menu offer to end it.
    const version = installedAgentVersion();
    const current = (await (await fetch(`${agentUrl}/__control/state`)).json()) as { status: Record<string, unknown> };
    await fetch(`${agentUrl}/__control/state`, {
      method: "POST",
      body: JSON.stringify({
        status: { ...current.status, daemonVersion: version },
        sessionsOverview: {
          policy: { enabled: true, agents: ["claude"], terminalAllowed: true, approvals: "commands" },
          devices: [{ node: "local", thisDevice: true, online: true, supported: true, enabled: true, agents: ["claude"],
            sessions: [{ identifier: "s1", kind: "agent", agent: "claude", workspace: "/work/my_repo", state: "running", callerName: "" }] }],
        },
      }),
    });

    const child = launch(d);
    await until(() => d.registrations.length, (n) => n > 0);
    // The page reports the agent it reaches; the menu follows.
    const menu = await until(() => readMenu(d), (m) => m.some((e) => e.label.startsWith("End every session")), 45_000);
    expect(menu[0]!.label).toMatch(/^Quillmar is running/);
    expect(menu[0]!.enabled).toBe(false);
    // The session line keeps its underscore: labels are plain, not mnemonics.
    const session = menu.find((e) => e.label.endsWith(" in my_repo"));
    expect(session?.enabled).toBe(false);

    // Close to the tray: the window hides, the process and the tray stay.
    await until(() => mapped(d), (m) => m);
    spawnSync(x11Close, [mainWindowId(d)!], { env: d.env });
    expect(await until(() => mapped(d), (m) => !m)).toBe(false);
    expect(child.exitCode).toBeNull();

    const open = readMenu(d).find((e) => e.label === "Open Quillmar")!;
    click(d, open);
    expect(await until(() => mapped(d), (m) => m)).toBe(true);

    // Disabled entries do nothing; "stop-sessions" sends one request with the token.
    click(d, readMenu(d)[0]!);
    click(d, session!);
    const stop = readMenu(d).find((e) => e.label === "End every session here and turn sessions off")!;
    click(d, stop);
    const log = await until(
      async () => (await (await fetch(`${agentUrl}/__control/requests`)).json()) as { path: string; method: string; authorization: string | null }[],
      (l) => l.some((r) => r.path === "/api/sessions/terminate-all"),
    );
    const ends = log.filter((r) => r.path === "/api/sessions/terminate-all");
    expect(ends).toHaveLength(1);
    expect(ends[0]!.method).toBe("POST");
    expect(ends[0]!.authorization).toBe("Bearer tray-token");

    click(d, readMenu(d).find((e) => e.label === "Quit Quillmar")!);
    expect(await exitOf(child)).toBe(0);
  });

  it("starts hidden with --hidden while the tray exists, and \"open\" shows the window", async () => {
    const d = await openDesk(2);
    const child = launch(d, ["--hidden"]);
    await until(() => d.registrations.length, (n) => n > 0);
    const menu = await until(() => readMenu(d), (m) => m.length === 4);
    expect(mainWindowId(d)).toBeDefined();
    expect(mapped(d)).toBe(false);
    click(d, menu.find((e) => e.label === "Open Quillmar")!);
    expect(await until(() => mapped(d), (m) => m)).toBe(true);
    stop(child);
  });

  // Needs the single-instance plugin as well.
  it("shows the window hidden by --hidden when the application is launched again", async () => {
    const d = await openDesk(2);
    const child = launch(d, ["--hidden"]);
    await until(() => d.registrations.length, (n) => n > 0);
    expect(mapped(d)).toBe(false);
    const second = launch(d);
    expect(await exitOf(second)).toBe(0);
    expect(await until(() => mapped(d), (m) => m)).toBe(true);
    stop(child);
  });

  it("without a tray shows the window despite --hidden and ends on close", async () => {
    const d = await openDesk(2);
    const child = launch(d, ["--hidden"], { LD_PRELOAD: noIndicatorShim });
    expect(await until(() => mapped(d), (m) => m)).toBe(true);
    expect(d.registrations).toHaveLength(0);
    spawnSync(x11Close, [mainWindowId(d)!], { env: d.env });
    expect(await exitOf(child)).toBe(0);
  });
});

function readdirMarker(config: string): string | undefined {
  const found = spawnSync("find", [config, "-name", "start-at-login-chosen"], { encoding: "utf8" }).stdout.trim();
  return found ? found.split("\n")[0] : undefined;
}
