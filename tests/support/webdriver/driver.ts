// Small helpers the end-to-end files share for driving the real application through
// WebKitWebDriver: children in their own process groups, the driver's HTTP interface, scripts
// run in the page, and polling until something holds.
import { spawn, type ChildProcess, type StdioOptions } from "node:child_process";

/** Children that each lead their own process group, ended together. */
export class Groups {
  private children: ChildProcess[] = [];

  /** Starts a child in its own process group, so the driver under dbus-run-session ends with it. */
  start(
    command: string,
    args: string[],
    env: NodeJS.ProcessEnv = process.env,
    stdio: StdioOptions = ["ignore", "ignore", "inherit"],
  ): ChildProcess {
    const child = spawn(command, args, { env, stdio, detached: true });
    this.children.push(child);
    return child;
  }

  /** Starts Xvfb in a group of its own and answers its display once it takes connections. */
  async display(): Promise<string> {
    const { child, display } = await startXvfb();
    this.children.push(child);
    return display;
  }

  /** Sends TERM to every group, the last started first, and forgets them. */
  end(): void {
    for (const child of this.children.reverse()) {
      try {
        if (child.pid) process.kill(-child.pid, "SIGTERM");
      } catch {
        child.kill("SIGTERM");
      }
    }
    this.children = [];
  }
}

/** Starts Xvfb in its own process group on a display it picks itself, and answers that display once the server
 *  takes connections. Runs side by side share /tmp/.X11-unix, so a number the test chose could be in use.
 *  Without -noreset the server resets whenever its last client leaves, and a client that connects during the
 *  reset is accepted but never answered: the next application started after one that ended waits in
 *  XOpenDisplay for ever, which a loaded machine (a slow reset) makes likely. */
export async function startXvfb(): Promise<{ child: ChildProcess; display: string }> {
  const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
    detached: true,
  });
  let said = "";
  child.stderr?.on("data", (chunk: Buffer) => (said = (said + chunk.toString()).slice(-4000)));
  const number = await new Promise<string>((ready, fail) => {
    let text = "";
    (child.stdio[3] as NodeJS.ReadableStream).on("data", (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes("\n")) ready(text.trim());
    });
    child.once("exit", (code) => fail(new Error(`Xvfb exited with ${code} before it took connections:\n${said}`)));
  });
  return { child, display: `:${number}` };
}

/** A WebDriver on a local port, with at most one session on the application. */
export class Driver {
  session = "";

  constructor(
    readonly port: number,
    readonly bridge = "__QUILLMAR__",
  ) {}

  /** One request to the driver; answers the `value` of its reply. */
  async request(method: string, path: string, body?: unknown): Promise<unknown> {
    const response = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return ((await response.json()) as { value: unknown }).value;
  }

  /** Whether the driver answers on its port. */
  answers(): Promise<boolean> {
    return fetch(`http://127.0.0.1:${this.port}/status`).then((r) => r.ok, () => false);
  }

  /** Opens a session on `binary`, started for automation. */
  async open(binary: string): Promise<void> {
    const created = (await this.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } } },
    })) as { sessionId: string };
    this.session = String(created.sessionId);
  }

  /** Ends the session, if there is one; a driver already gone is no failure. */
  async close(): Promise<void> {
    if (this.session) await this.request("DELETE", `/session/${this.session}`).catch(() => undefined);
    this.session = "";
  }

  /** Runs an async function body in the page; `g` is the bridge global. Answers its result. */
  async inPage<T>(body: string): Promise<T> {
    const script = `const done = arguments[arguments.length - 1];
    const g = window[${JSON.stringify(this.bridge)}];
    (async () => { ${body} })().then((value) => done({ value }), (error) => done({ error: String(error) }));`;
    const out = (await this.request("POST", `/session/${this.session}/execute/async`, { script, args: [] })) as {
      value?: T;
      error?: string;
    };
    if (out.error !== undefined) throw new Error(out.error);
    return out.value as T;
  }

  /** Runs a synchronous script in the page and answers what it returns. */
  async script<T>(source: string): Promise<T> {
    return (await this.request("POST", `/session/${this.session}/execute/sync`, { script: source, args: [] })) as T;
  }
}

/** Polls `ok` until it holds or `timeoutMs` pass; answers whether it held. */
export async function until(
  ok: () => boolean | Promise<boolean>,
  timeoutMs = 20_000,
  intervalMs = 100,
): Promise<boolean> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await ok()) return true;
    await new Promise((r) => setTimeout(r, intervalMs));
  }
  return false;
}

/** Reads until the value read is the one wanted, or the time is up; answers the last value read. */
export async function readUntil<T>(read: () => Promise<T>, ok: (value: T) => boolean, timeoutMs = 20_000): Promise<T> {
  let value!: T;
  await until(async () => ok((value = await read())), timeoutMs, 200);
  return value;
}

/** Resolves once the child prints `text` on its standard output; rejects when it exits first. */
export function waitForLine(child: ChildProcess, text: string): Promise<void> {
  return new Promise((ready, fail) => {
    let seen = "";
    child.stdout?.on("data", (chunk: Buffer) => {
      seen += chunk.toString();
      if (seen.includes(text)) ready();
    });
    child.once("exit", (code) => fail(new Error(`${String(child.spawnfile)} exited with ${code}`)));
  });
}
