// A private desktop stack per test file for driving the real application:
// Xvfb on a free display, a private session bus without service activation,
// throw-away HOME and XDG directories, and WebKitWebDriver with a session on
// the application built in QUILLMAR_BUILD_DIR (default <repo>/build/test).
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startXvfb } from "./driver";

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
export const buildDir = resolve(repoRoot, process.env.QUILLMAR_BUILD_DIR ?? "build/test");
/** The application under test: the one built in the build directory unless QUILLMAR_APP names another. */
export const appBinary = process.env.QUILLMAR_APP ?? join(buildDir, "src/lib/quillmar-desktop");
export const uiDist = join(repoRoot, "ui/dist");
export const fakePortalBinary = join(buildDir, "src/shell/core/tests/fake-color-portal");

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";
const REQUEST_TIMEOUT_MS = 30_000;

export interface ExitStatus {
  code: number | null;
  signal: NodeJS.Signals | null;
}

export interface StackOptions {
  /** Extra environment for the driver and so for the application it starts. */
  env?: Record<string, string | undefined>;
}

/** A running process of the stack, with everything it printed so far. */
export class Proc {
  output = "";
  readonly exited: Promise<ExitStatus>;

  constructor(readonly child: ChildProcess) {
    child.stdout?.on("data", (d: Buffer) => (this.output += d.toString()));
    child.stderr?.on("data", (d: Buffer) => (this.output += d.toString()));
    this.exited = new Promise((res) => child.on("exit", (code, signal) => res({ code, signal })));
  }

  /** Resolves once `text` appears in the output; rejects when the process exits first. */
  async waitForOutput(text: string, limitMs = 30_000): Promise<void> {
    const start = Date.now();
    while (!this.output.includes(text)) {
      const status = await Promise.race([this.exited, sleep(50).then(() => null)]);
      if (status && !this.output.includes(text))
        throw new Error(`exited (${JSON.stringify(status)}) before printing ${JSON.stringify(text)}:\n${this.output}`);
      if (Date.now() - start > limitMs) throw new Error(`no ${JSON.stringify(text)} after ${limitMs} ms:\n${this.output}`);
    }
  }

  /** Ends the process group it leads: TERM, then KILL if it lingers. */
  async stop(): Promise<void> {
    const pid = this.child.pid;
    if (pid === undefined || this.child.exitCode !== null || this.child.signalCode !== null) return;
    try {
      process.kill(-pid, "SIGTERM");
    } catch {
      return;
    }
    const done = await Promise.race([this.exited, sleep(3000).then(() => null)]);
    if (!done) {
      try {
        process.kill(-pid, "SIGKILL");
      } catch {
        /* already gone */
      }
      await this.exited;
    }
  }
}

export function sleep(ms: number): Promise<void> {
  return new Promise((r) => setTimeout(r, ms));
}

/** Reads until the value is good or the time is up; answers the last value read either way. */
export async function until<T>(read: () => T | Promise<T>, ok: (value: T) => boolean, timeoutMs = 30_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await read();
    if (ok(value) || Date.now() > end) return value;
    await sleep(150);
  }
}

/** The version of the agent installed beside the application: the shell leaves a running agent
 *  alone only when its version is this one. */
export function installedAgentVersion(): string {
  const installed = join(dirname(appBinary), "quillmar");
  if (!existsSync(installed)) return "2.17.5";
  return spawnSync(installed, ["version"], { encoding: "utf8" }).stdout.split("\n")[0]?.trim() || "2.17.5";
}

export async function freePort(): Promise<number> {
  return new Promise((res, rej) => {
    const server = createServer();
    server.unref();
    server.on("error", rej);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => res(port));
    });
  });
}

// Only the bus itself: no service directories, so nothing of the real desktop is started.
const BUS_CONFIG = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

/** Reads one line from an extra pipe of a child (used for --print-address). */
function readLine(child: ChildProcess, fd: number, what: string): Promise<string> {
  const stream = child.stdio[fd] as NodeJS.ReadableStream | null;
  if (!stream) throw new Error(`no pipe ${fd} for ${what}`);
  return new Promise((res, rej) => {
    let text = "";
    const timer = setTimeout(() => rej(new Error(`${what} did not start`)), 15_000);
    stream.on("data", (d: Buffer) => {
      text += d.toString();
      const nl = text.indexOf("\n");
      if (nl >= 0) {
        clearTimeout(timer);
        res(text.slice(0, nl).trim());
      }
    });
    child.on("exit", () => {
      clearTimeout(timer);
      rej(new Error(`${what} exited before it was ready`));
    });
  });
}

export interface Dirs {
  root: string;
  home: string;
  config: string;
  data: string;
  cache: string;
  runtime: string;
}

function makeDirs(): Dirs {
  const root = mkdtempSync(join(tmpdir(), "quillmar-e2e-"));
  const dirs: Dirs = {
    root,
    home: join(root, "home"),
    config: join(root, "home/.config"),
    data: join(root, "home/.local/share"),
    cache: join(root, "home/.cache"),
    runtime: join(root, "runtime"),
  };
  for (const d of [dirs.home, dirs.config, dirs.data, dirs.cache, dirs.runtime]) mkdirSync(d, { recursive: true });
  chmodSync(dirs.runtime, 0o700);
  return dirs;
}

/** The display, the bus and the throw-away directories; `close` ends all of them. */
export class Desktop {
  private constructor(
    readonly dirs: Dirs,
    readonly display: string,
    readonly busAddress: string,
    private readonly procs: Proc[],
  ) {}

  static async start(): Promise<Desktop> {
    const dirs = makeDirs();
    const procs: Proc[] = [];
    try {
      const xvfb = await startXvfb();
      procs.push(new Proc(xvfb.child));
      const display = xvfb.display;

      const busDir = join(dirs.root, "bus");
      mkdirSync(busDir);
      const config = join(dirs.root, "bus.conf");
      writeFileSync(config, BUS_CONFIG.replace("@DIR@", busDir));
      const bus = spawn("dbus-daemon", ["--config-file", config, "--nofork", "--print-address=3"], {
        stdio: ["ignore", "ignore", "pipe", "pipe"],
        detached: true,
      });
      procs.push(new Proc(bus));
      const busAddress = await readLine(bus, 3, "dbus-daemon");
      return new Desktop(dirs, display, busAddress, procs);
    } catch (e) {
      for (const p of procs.reverse()) await p.stop();
      rmSync(dirs.root, { recursive: true, force: true });
      throw e;
    }
  }

  /** The environment of a process inside this desktop. */
  env(extra: Record<string, string | undefined> = {}): NodeJS.ProcessEnv {
    const env: NodeJS.ProcessEnv = {
      PATH: process.env.PATH,
      LANG: "C.UTF-8",
      DISPLAY: this.display,
      DBUS_SESSION_BUS_ADDRESS: this.busAddress,
      HOME: this.dirs.home,
      XDG_CONFIG_HOME: this.dirs.config,
      XDG_DATA_HOME: this.dirs.data,
      XDG_CACHE_HOME: this.dirs.cache,
      XDG_RUNTIME_DIR: this.dirs.runtime,
      NO_AT_BRIDGE: "1",
      GDK_BACKEND: "x11",
    };
    for (const [k, v] of Object.entries(extra)) {
      if (v === undefined) delete env[k];
      else env[k] = v;
    }
    return env;
  }

  /** Starts a program in this desktop, in its own process group; `close` stops it. */
  spawn(
    command: string,
    args: string[],
    extraEnv: Record<string, string | undefined> = {},
    options: { stdin?: boolean } = {},
  ): Proc {
    const child = spawn(command, args, {
      env: this.env(extraEnv),
      stdio: [options.stdin ? "pipe" : "ignore", "pipe", "pipe"],
      detached: true,
      cwd: this.dirs.root,
    });
    const proc = new Proc(child);
    this.procs.push(proc);
    return proc;
  }

  /** The application itself, without a driver. */
  spawnApp(args: string[] = [], extraEnv: Record<string, string | undefined> = {}): Proc {
    return this.spawn(appBinary, args, extraEnv);
  }

  /** The fake desktop portal answering `colorScheme`; write a number and a newline to change it. */
  async startFakePortal(colorScheme: number): Promise<Proc> {
    const portal = this.spawn(fakePortalBinary, [String(colorScheme)], {}, { stdin: true });
    await portal.waitForOutput("ready");
    return portal;
  }

  homeFile(relative: string): string | null {
    const path = join(this.dirs.home, relative);
    return existsSync(path) ? readFileSync(path, "utf8") : null;
  }

  async close(): Promise<void> {
    for (const p of [...this.procs].reverse()) await p.stop();
    this.procs.length = 0;
    rmSync(this.dirs.root, { recursive: true, force: true });
  }
}

export type ElementRef = { [ELEMENT_KEY]: string };

/** A WebDriver session on the application, over plain HTTP. */
export class AppSession {
  private constructor(
    readonly desktop: Desktop,
    readonly driver: Proc,
    private readonly base: string,
    readonly id: string,
    readonly capabilities: Record<string, unknown>,
    /** The application, when it was started apart from the driver (`attach`). */
    readonly appProc: Proc | null = null,
  ) {}

  static async start(desktop: Desktop, options: StackOptions = {}): Promise<AppSession> {
    if (!existsSync(appBinary)) throw new Error(`no application at ${appBinary}: build ${buildDir} first`);
    const { driver, base } = await startDriver(desktop, [], options);
    const answer = await request(base, "POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary: appBinary, args: ["--automation"] } },
      },
    });
    const value = answer as { sessionId: string; capabilities: Record<string, unknown> };
    return new AppSession(desktop, driver, base, value.sessionId, value.capabilities);
  }

  /** Starts the application apart from the driver, with its inspector on a free port, and attaches
   *  a session to it. The application then outlives its sessions: the driver drops a session whose
   *  page crashed, and `renew` attaches a new one. */
  static async attach(desktop: Desktop, options: StackOptions = {}): Promise<AppSession> {
    if (!existsSync(appBinary)) throw new Error(`no application at ${appBinary}: build ${buildDir} first`);
    const inspector = `127.0.0.1:${await freePort()}`;
    const app = desktop.spawnApp(["--automation"], { ...options.env, WEBKIT_INSPECTOR_SERVER: inspector });
    const { driver, base } = await startDriver(desktop, [`--target=${inspector}`], options);
    return AppSession.attachTo(desktop, driver, base, app);
  }

  private static async attachTo(desktop: Desktop, driver: Proc, base: string, app: Proc): Promise<AppSession> {
    // The application's inspector takes connections a moment after it starts.
    for (let i = 0; ; i++) {
      try {
        const value = (await request(base, "POST", "/session", { capabilities: { alwaysMatch: {} } })) as { sessionId: string; capabilities: Record<string, unknown> };
        return new AppSession(desktop, driver, base, value.sessionId, value.capabilities, app);
      } catch (error) {
        if (i >= 60 || app.child.exitCode !== null) throw error;
        await sleep(250);
      }
    }
  }

  /** A new session on the same application (`attach` only). */
  async renew(): Promise<AppSession> {
    if (!this.appProc) throw new Error("only a session attached to an application started apart can be renewed");
    try {
      await this.end();
    } catch {
      /* the driver may have dropped it already */
    }
    return AppSession.attachTo(this.desktop, this.driver, this.base, this.appProc);
  }

  /** What the application printed so far. */
  appOutput(): string {
    return this.appProc?.output ?? this.driver.output;
  }

  private call(method: string, path: string, body?: unknown): Promise<unknown> {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  /** Runs a script in the page (a returned promise is awaited). */
  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.call("POST", "/execute/sync", { script, args }) as Promise<T>;
  }

  async find(css: string): Promise<ElementRef> {
    return (await this.call("POST", "/element", { using: "css selector", value: css })) as ElementRef;
  }

  /** Clicks an element as the pointer does: at the point where the driver found it drawn. The
   *  layout can move between that look and the press (a status bar showing its first reading, a
   *  row joining a list above), and the press then lands on whatever is there now without a word;
   *  so the press is watched, and one that landed outside the element where it now stands is
   *  aimed again once the layout has had a moment to settle. */
  async click(element: ElementRef): Promise<void> {
    for (let attempt = 1; ; attempt++) {
      const watched = await this.execute<boolean>(watchPress, element).catch(() => false);
      await this.call("POST", `/element/${element[ELEMENT_KEY]}/click`, {});
      if (!watched) return;
      // The driver answers once the window has taken the events; the page may see them a moment later.
      const press = await until(
        () => this.execute<string>(pressOutcome, element).catch(() => "reached"),
        (outcome) => outcome !== "unseen",
        500,
      );
      await this.execute("arguments[0].__pressWatch?.stop()", element).catch(() => undefined);
      if (!press.startsWith("moved")) return;
      if (attempt === 3) throw new Error(`three clicks missed the element as the layout kept moving; the last one ${press}`);
      await sleep(100);
    }
  }

  /** The first button whose text, spaces collapsed, is `name`, or null when there is none. */
  async button(name: string): Promise<ElementRef | null> {
    const found = (await this.call("POST", "/elements", {
      using: "xpath",
      value: `//button[normalize-space(.)=${JSON.stringify(name)}]`,
    })) as ElementRef[];
    return found[0] ?? null;
  }

  /** Sends the commands that follow into `frame`, or back to the top-level page with null. */
  async switchToFrame(frame: ElementRef | null): Promise<void> {
    await this.call("POST", "/frame", { id: frame });
  }

  /** Types text into an element as key presses. */
  async type(element: ElementRef, text: string): Promise<void> {
    await this.call("POST", `/element/${element[ELEMENT_KEY]}/value`, { text });
  }

  /** Presses keys on the focused element as the user does, through the window's input method:
   *  each stroke is a key (a WebDriver key value such as "\uE007" for Enter) pressed and let go,
   *  or a list of keys pressed in turn and let go together, as a shortcut is. */
  async press(...strokes: (string | string[])[]): Promise<void> {
    const actions = strokes.flatMap((stroke) => {
      const keys = typeof stroke === "string" ? [stroke] : stroke;
      return [...keys.map((value) => ({ type: "keyDown", value })), ...[...keys].reverse().map((value) => ({ type: "keyUp", value }))];
    });
    await this.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  }

  async title(): Promise<string> {
    return (await this.call("GET", "/title")) as string;
  }

  async url(): Promise<string> {
    return (await this.call("GET", "/url")) as string;
  }

  async windowRect(): Promise<{ x: number; y: number; width: number; height: number }> {
    return (await this.call("GET", "/window/rect")) as { x: number; y: number; width: number; height: number };
  }

  async windowHandles(): Promise<string[]> {
    return (await this.call("GET", "/window/handles")) as string[];
  }

  /** PNG bytes of the view. */
  async screenshot(): Promise<Buffer> {
    return Buffer.from((await this.call("GET", "/screenshot")) as string, "base64");
  }

  /** Ends the session; the driver closes the view and the application leaves through its exit. */
  async end(): Promise<void> {
    await this.call("DELETE", "");
  }

  async close(): Promise<void> {
    try {
      await this.end();
    } catch {
      /* the application may already be gone */
    }
    await this.driver.stop();
  }
}

async function startDriver(desktop: Desktop, args: string[], options: StackOptions): Promise<{ driver: Proc; base: string }> {
  const port = await freePort();
  const driver = desktop.spawn("WebKitWebDriver", [`--port=${port}`, ...args], options.env ?? {});
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      const r = await fetch(`${base}/status`, { signal: AbortSignal.timeout(1000) });
      if (r.ok) break;
    } catch {
      /* not listening yet */
    }
    if (i > 100 || driver.child.exitCode !== null) throw new Error(`WebKitWebDriver did not start:\n${driver.output}`);
    await sleep(100);
  }
  return { driver, base };
}

/** Notes, in the page, whether the next click reaches the element, and where it went. A click
 *  goes where the press and the release met, to the element they share, so it tells both. */
const watchPress = `
  const element = arguments[0];
  if (!element.isConnected) return false;
  element.__pressWatch?.stop();
  const watch = { reached: false, landed: null };
  const note = (event) => {
    if (watch.landed !== null) return;
    watch.reached = event.composedPath().includes(element);
    const target = event.target instanceof Element ? event.target : null;
    const what = target ? target.tagName.toLowerCase() + (target.id ? "#" + target.id : "") + " " + JSON.stringify((target.textContent ?? "").slice(0, 40)) : String(event.target);
    watch.landed = { x: event.clientX, y: event.clientY, what };
  };
  window.addEventListener("click", note, true);
  watch.stop = () => {
    window.removeEventListener("click", note, true);
    if (element.__pressWatch === watch) delete element.__pressWatch;
  };
  element.__pressWatch = watch;
  return true;`;

/** What became of the watched click: "reached" (the element got it, or it is gone), "unseen" (no
 *  click yet), "covered" (it went where the element stands, to something over it, as a menu the
 *  press opened: not a matter of aim) or "moved …" (it went outside the element as the element
 *  stands now). */
const pressOutcome = `
  const element = arguments[0];
  const watch = element.__pressWatch;
  if (!watch || !element.isConnected || watch.reached) return "reached";
  if (watch.landed === null) return "unseen";
  const box = element.getBoundingClientRect();
  const { x, y, what } = watch.landed;
  if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) return "covered";
  return "moved: it went to " + x + "," + y + " (" + what + "), the element stands at " +
    Math.round(box.left) + "," + Math.round(box.top) + " " + Math.round(box.width) + "x" + Math.round(box.height);`;

async function request(base: string, method: string, path: string, body?: unknown): Promise<unknown> {
  const r = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  });
  const text = await r.text();
  const json = text ? (JSON.parse(text) as { value?: unknown }) : {};
  if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${text}`);
  return json.value;
}

/** The built page as the test sees it on disk: its files and their script hashes. */
export function builtPage(): { indexHtml: string; scripts: Map<string, string>; styles: string[] } {
  const assets = join(uiDist, "assets");
  const scripts = new Map<string, string>();
  const styles: string[] = [];
  for (const name of readdirSync(assets)) {
    const bytes = readFileSync(join(assets, name));
    if (name.endsWith(".js")) scripts.set(`/assets/${name}`, `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`);
    if (name.endsWith(".css")) styles.push(`/assets/${name}`);
  }
  return { indexHtml: readFileSync(join(uiDist, "index.html"), "utf8"), scripts, styles };
}
