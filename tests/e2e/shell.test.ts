// The application shell under Xvfb: the window "main", its page from the
// embedded table with the content-security policy, the navigation guard, and
// start-up failures that end with status 101 and leave the crash note.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { AppSession, Desktop, builtPage } from "../support/webdriver/harness";

const CRASH_NOTE = ".quillmar/window-crash.txt";

describe("window main", () => {
  let desktop: Desktop;
  let app: AppSession;

  beforeAll(async () => {
    desktop = await Desktop.start();
    app = await AppSession.start(desktop);
  });

  afterAll(async () => {
    await app?.close();
    await desktop?.close();
  });

  it("appears with its title and size, the page served from the app origin", async () => {
    expect(app.capabilities.browserName).toBe("Quillmar");
    expect(app.capabilities.browserVersion).toBe("2.17.5");
    expect(await app.title()).toBe("Quillmar");
    expect(await app.url()).toBe("quillmar://localhost/index.html");
    const rect = await app.windowRect();
    expect([rect.width, rect.height]).toEqual([1160, 780]);
    expect(await app.windowHandles()).toHaveLength(1);
    // No desktop portal on this bus: the page is dark.
    expect(await app.execute("return matchMedia('(prefers-color-scheme: dark)').matches")).toBe(true);
  });

  it("loads the built page's own scripts from the embedded table", async () => {
    const page = builtPage();
    const loaded = await app.execute<string[]>(
      "return [...document.querySelectorAll('script[src]')].map((s) => new URL(s.src).pathname)",
    );
    expect(loaded.length).toBeGreaterThan(0);
    for (const path of loaded) expect(page.scripts.has(path)).toBe(true);
    // The main script ran: the page rendered into its root element.
    const rendered = await app.execute<number>(
      "return new Promise((r) => { const t = () => document.getElementById('root')?.childElementCount ? r(document.getElementById('root').childElementCount) : requestAnimationFrame(t); t(); })",
    );
    expect(rendered).toBeGreaterThan(0);
  });

  it("loads every script the page may load later, as screens open, under its policy", async () => {
    const page = builtPage();
    const failed = await app.execute<string[]>(
      `return Promise.all(arguments[0].map((p) => import(p).then(() => null, (e) => p + ": " + e))).then((r) => r.filter(Boolean));`,
      [...page.scripts.keys()],
    );
    expect(page.scripts.size).toBeGreaterThan(2);
    expect(failed).toEqual([]);
  });

  it("answers HTML with the policy holding every script hash, other files without it", async () => {
    const page = builtPage();
    const answers = await app.execute<Record<string, [number, string | null, string | null]>>(
      `const paths = arguments[0];
       return Promise.all(paths.map(async (p) => {
         const r = await fetch(p);
         return [p, [r.status, r.headers.get('content-type'), r.headers.get('content-security-policy')]];
       })).then(Object.fromEntries);`,
      ["/", "/no/such/route", "/assets/not-in-the-table.js", page.styles[0], [...page.scripts.keys()][0]],
    );
    for (const html of ["/", "/no/such/route", "/assets/not-in-the-table.js"]) {
      const [status, type, policy] = answers[html];
      expect(status, html).toBe(200);
      expect(type, html).toMatch(/^text\/html/);
      expect(policy, html).toBeTruthy();
      const scriptSrc = policy!.split(";").map((d) => d.trim()).find((d) => d.startsWith("script-src "));
      expect(scriptSrc).toBeDefined();
      for (const hash of page.scripts.values()) expect(scriptSrc!.split(" ")).toContain(hash);
      expect(policy).toContain("connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:36121");
    }
    expect(answers[page.styles[0]]).toEqual([200, "text/css", null]);
    expect(answers[[...page.scripts.keys()][0]]).toEqual([200, "text/javascript", null]);
  });

  it("keeps the page on the app origin when it tries to leave or open windows", async () => {
    await app.execute("window.__stayed = 'yes'; return true");
    const attempts = [
      "location.href = 'https://example.com/'",
      "location.assign('file:///etc/passwd')",
      "window.open('https://example.com/', '_blank')",
      "const a = document.createElement('a'); a.href = 'https://example.com/'; a.target = '_blank'; document.body.append(a); a.click(); a.remove()",
    ];
    for (const attempt of attempts) {
      await app.execute(`${attempt}; return true`);
      // Each later round trip through the page happens after the refused decision.
      for (let i = 0; i < 5; i++) await app.execute("return new Promise((r) => setTimeout(r, 20))");
      expect(await app.execute("return [location.href, window.__stayed]"), attempt).toEqual([
        "quillmar://localhost/index.html",
        "yes",
      ]);
      expect(await app.windowHandles(), attempt).toHaveLength(1);
    }
  });
});

describe("colour scheme", () => {
  let desktop: Desktop;
  let app: AppSession;
  const prefersDark = "return matchMedia('(prefers-color-scheme: dark)').matches";
  // The portal is read asynchronously: wait in the page until the scheme matches.
  const becomes = (dark: boolean) =>
    app.execute<boolean>(
      `const want = arguments[0];
       const q = matchMedia('(prefers-color-scheme: dark)');
       return q.matches === want ? true : new Promise((r) => q.addEventListener('change', () => q.matches === want && r(true)));`,
      dark,
    );

  afterAll(async () => {
    await app?.close();
    await desktop?.close();
  });

  it("is dark without a portal, follows a light portal and its change back to dark", async () => {
    desktop = await Desktop.start();
    const portal = await desktop.startFakePortal(2);
    app = await AppSession.start(desktop);
    expect(await becomes(false)).toBe(true);
    expect(await app.execute(prefersDark)).toBe(false);
    portal.child.stdin!.write("1\n");
    expect(await becomes(true)).toBe(true);
    portal.child.stdin!.write("2\n");
    expect(await becomes(false)).toBe(true);
    portal.child.stdin!.write("0\n");
    expect(await becomes(true)).toBe(true);
  });
});

describe("start-up", () => {
  let desktop: Desktop;

  beforeAll(async () => {
    desktop = await Desktop.start();
  });

  afterAll(async () => {
    await desktop?.close();
  });

  it("ends with 101 and leaves the crash note when the application cannot be built", async () => {
    const app = desktop.spawnApp([], { QUILLMAR_TEST_FAIL_BUILD: "1" });
    const status = await app.exited;
    expect(status).toEqual({ code: 101, signal: null });
    const note = desktop.homeFile(CRASH_NOTE);
    expect(note).toMatch(/^window panicked: error while building Quillmar: build failure forced for a test \(startup\.cpp:\d+\) on thread main$/);
    // The usual report still reaches standard error.
    expect(app.output).toContain("error while building Quillmar");
  });

  it("keeps the waiting note and still ends with 101 on a context failure", async () => {
    const before = desktop.homeFile(CRASH_NOTE);
    expect(before).not.toBeNull();
    const app = desktop.spawnApp([], { QUILLMAR_TEST_FAIL_CONTEXT: "1" });
    expect(await app.exited).toEqual({ code: 101, signal: null });
    expect(app.output).toContain("the generated application context panicked during its creation");
    expect(desktop.homeFile(CRASH_NOTE)).toBe(before);
  });

  it.each([
    ["HOME unset", { HOME: undefined }],
    ["HOME empty", { HOME: "" }],
    ["HOME missing", { HOME: "/nonexistent/quillmar-home" }],
    ["data and cache directories unwritable", { XDG_DATA_HOME: "/proc/quillmar", XDG_CACHE_HOME: "/proc/quillmar" }],
  ])("starts and paints with %s", async (_name, env) => {
    const app = desktop.spawnApp([], env);
    await app.waitForOutput("quillmar: first-paint");
    expect(app.child.exitCode).toBeNull();
    await app.stop();
  });
});
