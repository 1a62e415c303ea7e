// The window's web process ending on its own (killed here, as the kernel or a graphics driver
// fault ends it): the window loads the page afresh, the dead page's event streams are closed at
// the agent, and the crash reaches the agent as a problem once the page is back. A third end
// within a minute leaves a plain message instead of loading the page for ever. The driver drops
// its session when the page crashes, so the application runs apart from it and each part takes
// a new session.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fakeAgentControl, startAppWithFakeAgent, waitForView, type AppWithFakeAgent } from "../support/webdriver/app-with-fake-agent";
import { sleep, until, type AppSession } from "../support/webdriver/harness";
import { webKitProcess } from "../support/webdriver/processes";

let stack: AppWithFakeAgent;
let app: AppSession;
let appPid: number;

interface Logged {
  method: string;
  path: string;
  body: string;
}

const openEventStreams = async () => ((await fakeAgentControl("streams")) as { events: number }).events;
const logged = async () => (await fakeAgentControl("requests")) as Logged[];
const reloadedLine = "quillmar: the page's web process crashed; loading the page again";
const messageLine = "quillmar: the page's web process crashed; showing a message instead of the page";
const printed = (line: string) => app.appOutput().split(line).length - 1;

/** Kills the web process the application has now, and waits until it is gone. */
async function killWebProcess(): Promise<void> {
  const pid = await until(() => webKitProcess(appPid), (p) => p !== null, 15_000);
  if (pid === null) throw new Error("the application has no web process");
  process.kill(pid, "SIGKILL");
  await until(() => webKitProcess(appPid), (p) => p !== pid, 15_000);
}

beforeAll(async () => {
  stack = await startAppWithFakeAgent("page-crash-e2e-token", {}, { attach: true });
  app = stack.app;
  appPid = app.appProc!.child.pid!;
}, 90_000);

afterAll(async () => {
  await app?.close();
  await stack?.close();
});

describe("a web process that ends on its own", () => {
  it("loads the page afresh, closes the dead page's event streams and reports the crash", async () => {
    // The page's streams once their number holds still.
    const steady = async () => {
      const first = await openEventStreams();
      await sleep(500);
      return first === (await openEventStreams()) ? first : 0;
    };
    const streams = await until(steady, (n) => n > 0, 15_000);
    await app.execute("window.__beforeTheCrash = true");
    const before = (await logged()).length;

    await killWebProcess();
    await until(() => printed(reloadedLine), (n) => n === 1, 15_000);
    app = await app.renew();
    await waitForView(app, "main");
    expect(await app.execute("return window.__beforeTheCrash ?? null")).toBeNull();

    // The new page's streams alone stay open: the dead page's were closed, not left behind.
    expect(await until(openEventStreams, (n) => n === streams, 15_000)).toBe(streams);
    await sleep(1000);
    expect(await openEventStreams()).toBe(streams);

    const problems = await until(
      async () => (await logged()).slice(before).filter((r) => r.method === "POST" && r.path === "/api/problems"),
      (found) => found.length > 0,
      15_000,
    );
    expect(problems.map((r) => JSON.parse(r.body) as Record<string, unknown>)).toContainEqual(
      expect.objectContaining({ kind: "screen", text: "window web process crashed", location: "window: crash" }),
    );
    // The page took the note when it reported it.
    expect(stack.desktop.homeFile(".quillmar/window-crash.txt")).toBeNull();
  });

  it("shows a plain message instead of loading again after a third end within a minute", async () => {
    await killWebProcess();
    await until(() => printed(reloadedLine), (n) => n === 2, 15_000);
    app = await app.renew();
    await waitForView(app, "main");
    await killWebProcess();
    await until(() => printed(messageLine), (n) => n === 1, 15_000);
    expect(printed(reloadedLine)).toBe(2);

    // No page loads any more: no web process comes back, no stream is open, and the note waits
    // for the next start.
    await sleep(3000);
    expect(webKitProcess(appPid)).toBeNull();
    expect(await openEventStreams()).toBe(0);
    expect(stack.desktop.homeFile(".quillmar/window-crash.txt")).toBe("window web process crashed");
  });
});
