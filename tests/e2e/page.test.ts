// The real application under Xvfb, driven by WebKitWebDriver, connecting its
// page to the TypeScript fake agent through the shell: the page's requests must
// go through the shell's HTTP bridge and carry the control token.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const app = process.env.QUILLMAR_APP ?? join(resolve(repo, process.env.QUILLMAR_BUILD_DIR ?? "build/test"), "src/lib/quillmar-desktop");
const agentUrl = "http://127.0.0.1:36121";
const driverPort = 4000 + (process.pid % 1000);
const token = "e2e-page-token";

const children: ChildProcess[] = [];
let home = "";
let session = "";

function start(command: string, args: string[], env: NodeJS.ProcessEnv = process.env): ChildProcess {
  // Each in its own process group, so the driver under dbus-run-session ends with it.
  const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "inherit"], detached: true });
  children.push(child);
  return child;
}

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

async function driver(method: string, path: string, body?: unknown): Promise<Record<string, unknown>> {
  const response = await fetch(`http://127.0.0.1:${driverPort}${path}`, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return ((await response.json()) as { value: Record<string, unknown> }).value;
}

async function script<T>(source: string): Promise<T> {
  return (await driver("POST", `/session/${session}/execute/sync`, { script: source, args: [] })) as T;
}

async function until<T>(read: () => Promise<T>, ok: (value: T) => boolean, timeoutMs = 20_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await read();
    if (ok(value) || Date.now() > end) return value;
    await new Promise((r) => setTimeout(r, 200));
  }
}

describe("the page inside the application", () => {
  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), "quillmar-page-e2e-"));
    mkdirSync(join(home, ".quillmar"), { recursive: true });
    writeFileSync(join(home, ".quillmar", "control-token"), `${token}\n`);

    const fakeAgent = start(join(repo, "tests/node_modules/.bin/tsx"), [join(repo, "tests/support/fake-agent/main.ts")]);
    await waitForLine(fakeAgent, "fake agent listening");
    // The shell leaves a running agent alone when its version is that of the agent installed beside it.
    const installed = join(dirname(app), "quillmar");
    const version = existsSync(installed)
      ? spawnSync(installed, ["version"], { encoding: "utf8" }).stdout.split("\n")[0]?.trim()
      : undefined;
    const state = (await (await fetch(`${agentUrl}/__control/state`)).json()) as { status: Record<string, unknown> };
    await fetch(`${agentUrl}/__control/state`, {
      method: "POST",
      body: JSON.stringify({ requireToken: token, status: { ...state.status, daemonVersion: version ?? "2.17.5" } }),
    });

    const display = `:${90 + (process.pid % 100)}`;
    start("Xvfb", [display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"]);
    await new Promise((r) => setTimeout(r, 500));
    start("dbus-run-session", ["--", "WebKitWebDriver", `--port=${driverPort}`], { ...process.env, DISPLAY: display, HOME: home });
    await until(
      () => fetch(`http://127.0.0.1:${driverPort}/status`).then((r) => r.ok, () => false),
      (ok) => ok,
    );
    const created = await driver("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: app, args: ["--automation"] } } },
    });
    session = String(created.sessionId);
  });

  afterAll(async () => {
    if (session) await driver("DELETE", `/session/${session}`).catch(() => undefined);
    for (const child of children.reverse()) {
      try {
        if (child.pid) process.kill(-child.pid, "SIGTERM");
      } catch {
        child.kill("SIGTERM");
      }
    }
    if (home) rmSync(home, { recursive: true, force: true });
  });

  it("connects through the shell with the control token and shows the main layout", async () => {
    const view = await until(
      () => script<string | null>('return document.querySelector("[data-view]")?.getAttribute("data-view") ?? null'),
      (v) => v === "main",
    );
    expect(view).toBe("main");
    const log = (await (await fetch(`${agentUrl}/__control/requests`)).json()) as { path: string; authorization: string | null }[];
    const fromPage = log.filter((r) => r.path === "/api/events" || r.path === "/api/conversations");
    expect(fromPage.length).toBeGreaterThan(0);
    expect(fromPage.every((r) => r.authorization === `Bearer ${token}`)).toBe(true);
  });
});
