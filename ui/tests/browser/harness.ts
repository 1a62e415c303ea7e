import { spawn, type ChildProcess } from "node:child_process";
import { createHash } from "node:crypto";
import { createReadStream, existsSync, mkdirSync, readFileSync, readdirSync, statSync } from "node:fs";
import http from "node:http";
import { basename, dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach } from "vitest";
import { build } from "vite";
import { chromium, type Browser, type Page } from "playwright-core";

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

/** The policy the shell sends with the page, read from the shell's configuration: its C++ string
 *  literals, joined as the compiler joins them. */
export function shellPolicy(): string {
  const source = readFileSync(join(repoRoot, "src", "lib", "config.cpp"), "utf8");
  const definition = /\bkCsp\s*=\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+);/.exec(source);
  if (!definition) throw new Error("no kCsp in src/lib/config.cpp");
  return [...definition[1]!.matchAll(/"((?:[^"\\\n]|\\.)*)"/g)].map((literal) => literal[1]!.replace(/\\(.)/g, "$1")).join("");
}

const sha256 = (bytes: string | Buffer) => `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`;

function filesUnder(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesUnder(join(dir, entry.name)) : [join(dir, entry.name)],
  );
}

/** The hashes of an HTML file's inline scripts, found as the shell's asset embedder finds them. */
function inlineScriptHashes(html: string): string[] {
  return [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script/gi)]
    .filter((script) => !/\ssrc\s*=/i.test(script[1]!))
    .map((script) => sha256(script[2]!));
}

/** The policy the shell answers `html` of a built page with: the shell's policy, its script-src
 *  holding the hash of every script of the page and of the document's own inline scripts. */
export function pagePolicy(root: string, html: string): string {
  const hashes = [
    ...filesUnder(root).filter((file) => /\.m?js$/.test(file)).map((file) => sha256(readFileSync(file))),
    ...inlineScriptHashes(html),
  ];
  const policy = shellPolicy();
  const withHashes = policy.replace(/(^|;\s*)(script-src(?=[\s;]|$)[^;]*)/, (_all, lead: string, directive: string) => `${lead}${directive} ${hashes.join(" ")}`);
  if (withHashes === policy) throw new Error(`the shell's policy has no script-src: ${policy}`);
  return withHashes;
}

export interface StaticServer {
  url: string;
  close(): Promise<void>;
}

/** Serves a built page on a free loopback port, its documents with the policy the shell sends, so
 *  that what the policy refuses in the application is refused here too. */
export function serveStatic(root: string): Promise<StaticServer> {
  const server = http.createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    let file = normalize(join(root, path === "/" ? "index.html" : path));
    if (!file.startsWith(root + sep) || !existsSync(file) || statSync(file).isDirectory()) file = join(root, "index.html");
    if (!existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    const type = types[extname(file)] ?? "application/octet-stream";
    if (type.startsWith("text/html")) {
      const html = readFileSync(file, "utf8");
      res.writeHead(200, { "Content-Type": type, "Content-Security-Policy": pagePolicy(root, html) }).end(html);
      return;
    }
    res.writeHead(200, { "Content-Type": type });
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

// What the page's policy refused in any page of a browser launched here. The browser says so only
// on its console and a refused load rarely fails a test by itself, so the test during which it
// happened fails after it. Test files only: the run's global setup imports this file too.
const refused: string[] = [];
if (process.env.VITEST_WORKER_ID !== undefined) {
  afterEach(() => {
    const seen = [...new Set(refused.splice(0))];
    if (seen.length > 0) throw new Error(`the page's policy refused:\n${seen.join("\n")}`);
  });
}

function watchPolicy(browser: Browser): Browser {
  const watch = (page: Page) => {
    page.on("console", (message) => {
      if (/Content Security Policy/i.test(message.text())) refused.push(`${page.url()}: ${message.text()}`);
    });
    reviewEveryScreenshot(page);
  };
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...options) => {
    const context = await newContext(...options);
    context.on("page", watch);
    return context;
  };
  return browser;
}

// What axe-core found wrong with the screens the tests photographed, failed like a refusal of the
// policy: after the test during which it was found.
const inaccessible: string[] = [];
if (process.env.VITEST_WORKER_ID !== undefined) {
  afterEach(() => {
    const seen = [...new Set(inaccessible.splice(0))];
    if (seen.length > 0) throw new Error(`axe-core found on the screens photographed:\n${seen.join("\n")}`);
  });
}

/** The look's palette, dark and light: text in these colours reads as the look sets it, even where
 *  that is below 4.5:1 (the faint captions, and the status colours on white). */
const lookPalette = {
  dark: ["#09090b", "#131316", "#1b1b1f", "#27272a", "#f4f4f5", "#a1a1aa", "#71717a", "#34d399", "#fbbf24", "#f87171", "#60a5fa", "#a78bfa", "#ef4444", "#101013"],
  light: ["#ffffff", "#fafafa", "#f0f0f2", "#e4e4e7", "#09090b", "#52525b", "#71717a", "#059669", "#d97706", "#dc2626", "#2563eb", "#7c3aed", "#f4f4f5"],
};

interface Finding {
  screen: string;
  rule: string;
  impact: string;
  target: string;
  html: string;
  foreground?: string;
}

let axeSource: string | undefined;

/** Runs axe-core over the page as it is now; answers its critical and serious findings other than
 *  text in the look's own colours or dimmed by it. */
export async function reviewScreen(page: Page, screen: string): Promise<string[]> {
  axeSource ??= readFileSync(join(uiRoot, "node_modules", "axe-core", "axe.min.js"), "utf8");
  await page.evaluate(`if (!window.axe) { ${axeSource} }`);
  const { light, dimmed, findings } = await page.evaluate(async () => {
    type Result = {
      id: string;
      impact?: string | null;
      nodes: { target: unknown[]; html: string; impact?: string | null; any: { data?: { fgColor?: string } | null }[] }[];
    };
    const axe = (window as unknown as { axe: { run(context: Document, options: object): Promise<{ violations: Result[] }> } }).axe;
    const { violations } = await axe.run(document, { resultTypes: ["violations"] });
    return {
      light: matchMedia("(prefers-color-scheme: light)").matches,
      // The look dims an offline model's whole row of the model directory to 60 %.
      dimmed: violations.flatMap((violation) =>
        violation.nodes
          .filter((node) => {
            const element = document.querySelector(String(node.target[0]));
            return element?.closest("tr")?.style.opacity === "0.6";
          })
          .map((node) => JSON.stringify(node.target)),
      ),
      findings: violations.flatMap((violation) =>
        violation.nodes.map((node) => ({
          rule: violation.id,
          impact: node.impact ?? violation.impact ?? "",
          target: JSON.stringify(node.target),
          html: node.html,
          foreground: node.any.find((check) => check.data?.fgColor)?.data?.fgColor,
        })),
      ),
    };
  });
  const palette = lookPalette[light ? "light" : "dark"];
  const dimmedByTheLook = new Set(dimmed);
  return findings
    .map((finding): Finding => ({ screen, ...finding }))
    .filter((f) => f.impact === "critical" || f.impact === "serious")
    .filter((f) => !(f.rule === "color-contrast" && f.foreground !== undefined && palette.includes(f.foreground.toLowerCase())))
    .filter((f) => !(f.rule === "color-contrast" && dimmedByTheLook.has(f.target)))
    .map((f) => `${f.screen}: ${f.rule} (${f.impact}) at ${f.target}: ${f.html.slice(0, 200)}${f.foreground ? ` (text ${f.foreground})` : ""}`);
}

/** Every screenshot a test takes of a whole page is also reviewed by axe-core, so the screens the
 *  tests show are the screens checked. */
function reviewEveryScreenshot(page: Page): void {
  const screenshot = page.screenshot.bind(page);
  page.screenshot = async (options) => {
    const image = await screenshot(options);
    inaccessible.push(...(await reviewScreen(page, options?.path ? basename(options.path, ".png") : page.url())));
    return image;
  };
}

/** Debian's Chromium without a GPU; `extraArgs` add switches such as a fake microphone. */
export async function launchChromium(extraArgs: string[] = []): Promise<Browser> {
  mkdirSync(artifactsDir, { recursive: true });
  const browser = await chromium.launch({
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
  return watchPolicy(browser);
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
