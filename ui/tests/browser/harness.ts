import { spawn, type ChildProcess } from "node:child_process";
import { createReadStream, existsSync, mkdirSync, statSync } from "node:fs";
import http from "node:http";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium, type Browser } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const uiRoot = resolve(here, "../..");
export const repoRoot = resolve(uiRoot, "..");
export const artifactsDir = join(uiRoot, "test-artifacts");
export const agentUrl = "http://127.0.0.1:36121";

const builtPageDir = join(uiRoot, "node_modules", ".cache", "browser-test-dist");

/** Builds the page as it ships into a private folder, so the tests see the current sources.
 *  The run's global setup calls this once; test files then only ask for the folder. */
export async function buildPage(): Promise<string> {
  if (process.env.QUILLMAR_BROWSER_DIST) return process.env.QUILLMAR_BROWSER_DIST;
  await build({ root: uiRoot, configFile: join(uiRoot, "vite.config.ts"), logLevel: "warn", build: { outDir: builtPageDir, emptyOutDir: true } });
  return builtPageDir;
}

/** Builds a page of pieces shown on their own (an HTML file under tests/browser/fixtures) into its own folder;
 *  answers the folder and the page's path in it. */
export async function buildFixturePage(name: string): Promise<{ dir: string; path: string }> {
  const dir = join(uiRoot, "node_modules", ".cache", `browser-fixture-${name}`);
  await build({
    root: uiRoot,
    configFile: join(uiRoot, "vite.config.ts"),
    logLevel: "warn",
    build: { outDir: dir, emptyOutDir: true, rollupOptions: { input: join(here, "fixtures", `${name}.html`) } },
  });
  return { dir, path: `tests/browser/fixtures/${name}.html` };
}

const types: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
};

export interface StaticServer {
  url: string;
  close(): Promise<void>;
}

/** Serves a built page on a free loopback port. */
export function serveStatic(root: string): Promise<StaticServer> {
  const server = http.createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    let file = normalize(join(root, path === "/" ? "index.html" : path));
    if (!file.startsWith(root + sep) || !existsSync(file) || statSync(file).isDirectory()) file = join(root, "index.html");
    if (!existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolvePromise) => {
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      resolvePromise({
        url: `http://127.0.0.1:${port}/`,
        close: () => new Promise((done) => server.close(() => done())),
      });
    });
  });
}

export interface FakeAgentProcess {
  control(path: string, body?: unknown): Promise<unknown>;
  requests(): Promise<{ method: string; path: string; query: Record<string, string>; authorization: string | null }[]>;
  stop(): Promise<void>;
}

/** Starts the TypeScript fake agent on the agent's port and waits until it listens. */
export async function startFakeAgent(): Promise<FakeAgentProcess> {
  const tsx = join(repoRoot, "tests", "node_modules", ".bin", "tsx");
  const child: ChildProcess = spawn(tsx, [join(repoRoot, "tests", "support", "fake-agent", "main.ts")], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  await new Promise<void>((ready, fail) => {
    let seen = "";
    child.stdout?.on("data", (chunk: Buffer) => {
      seen += chunk.toString();
      if (seen.includes("fake agent listening")) ready();
    });
    child.once("exit", (code) => fail(new Error(`the fake agent exited with ${code}: is port 36121 taken?`)));
  });
  const control = async (path: string, body?: unknown) => {
    const response = await fetch(`${agentUrl}/__control/${path}`, {
      method: body === undefined && path === "requests" ? "GET" : "POST",
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    return text === "" ? null : (JSON.parse(text) as unknown);
  };
  return {
    control,
    requests: async () => (await (await fetch(`${agentUrl}/__control/requests`)).json()) as never,
    stop: () =>
      new Promise<void>((done) => {
        if (child.exitCode !== null) return done();
        child.once("exit", () => done());
        child.kill("SIGTERM");
      }),
  };
}

/** Debian's Chromium without a GPU; `extraArgs` add switches such as a fake microphone. */
export function launchChromium(extraArgs: string[] = []): Promise<Browser> {
  mkdirSync(artifactsDir, { recursive: true });
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      ...extraArgs,
    ],
  });
}

export interface PageStack {
  site: StaticServer;
  agent: FakeAgentProcess;
  browser: Browser;
  close(): Promise<void>;
}

/** The built page on a loopback port, the fake agent on the agent's port and a browser: what one test file needs. */
export async function startPageStack(): Promise<PageStack> {
  const site = await serveStatic(await buildPage());
  const agent = await startFakeAgent();
  const browser = await launchChromium();
  return {
    site,
    agent,
    browser,
    close: async () => {
      await browser.close();
      await agent.stop();
      await site.close();
    },
  };
}
