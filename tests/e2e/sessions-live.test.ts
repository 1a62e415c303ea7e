// Live sessions in the real application against the fake agent: a session started from the form
// is followed through a connection the fake agent cuts mid-stream, with every record shown once;
// a file dropped on the conversation travels with the next message; keys typed in a terminal
// reach the agent service in order, and a long paste in one or two requests. WebDriver cannot
// start a desktop drag, so the drop hands the page the DOM events WebKitGTK makes of one: the
// files arrive as File objects of a drop.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { fakeAgentControl, findButton, openScreen, startAppWithFakeAgent, type AppWithFakeAgent } from "../support/webdriver/app-with-fake-agent";
import { until, type AppSession } from "../support/webdriver/harness";
import { atlasPrompt, atlasSentences } from "../support/fake-agent/recorded-sessions";

let stack: AppWithFakeAgent;
let app: AppSession;

interface Logged {
  method: string;
  path: string;
  query: Record<string, string>;
  body: string;
}
const requests = async () => (await fakeAgentControl("requests")) as Logged[];

const button = (name: string, within = "body") => findButton(app, name, within);

const text = (css: string) => app.execute<string>(`return document.querySelector(arguments[0])?.textContent ?? ""`, css);

/** Types into a field key by key, as the user does, and waits until the field holds the text. */
const typeInto = async (css: string, value: string) => {
  await app.type(await app.find(css), value);
  await until(() => app.execute<string>("return document.querySelector(arguments[0])?.value ?? ''", css), (held) => held === value);
};

beforeAll(async () => {
  stack = await startAppWithFakeAgent("sessions-e2e-token", {
    folderTree: "demo",
    // Every new session plays the recording once its first message arrives; the stream is cut
    // twice on the way, once in the middle of the agent's answer.
    sessionStreams: { "*": { recording: "auto", waitForPrompt: true, paceMs: 60, cutAfter: [9, 17] } },
    sessionsOverview: {
      policy: { enabled: true, agents: ["claude-code"], terminalAllowed: true, approvals: "commands" },
      devices: [
        {
          node: "local",
          thisDevice: true,
          online: true,
          supported: true,
          enabled: true,
          remoteAvailable: true,
          canAttachFiles: true,
          canQueue: true,
          canReadFiles: true,
          agents: ["claude-code", "shell"],
          agentSessionAgents: ["claude-code"],
          workspaceRoots: [{ name: "projects", path: "/home/ada/projects" }],
          projects: [{ name: "atlas", path: "/home/ada/projects/atlas" }],
          sessions: [],
        },
      ],
    },
  });
  app = stack.app;
  await watchPage();
}, 90_000);

// What the page went through, kept in the page and saved with the logs when a case fails.
const watchPage = () =>
  app.execute(`
    const log = (window.__diag = []);
    const note = (what) => log.push(Math.round(performance.timeOrigin + performance.now()) + " " + what);
    let last = "";
    setInterval(() => {
      const view = document.querySelector("[data-view]")?.dataset.view ?? "-";
      const screen = document.querySelector("main")?.dataset.screen ?? "-";
      const parts = ["view=" + view, "screen=" + screen];
      for (const id of ["conversation", "terminal-view", "new-session-form", "session-screen"]) {
        if (document.querySelector("[data-testid=" + id + "]")) parts.push(id);
      }
      const field = document.querySelector("main textarea");
      if (field) parts.push("field=" + field.value.length + "@" + Math.round(field.getBoundingClientRect().top));
      parts.push("h=" + Math.round(document.querySelector("main")?.getBoundingClientRect().height ?? -1));
      const now = parts.join(" ");
      if (now !== last) note(now);
      last = now;
    }, 50);
    const watched = ["conversation", "terminal-view", "new-session-form", "session-screen"];
    new MutationObserver((mutations) => {
      for (const m of mutations) {
        if (m.type === "attributes") note("attr " + m.attributeName + "=" + m.target.getAttribute(m.attributeName));
        for (const [how, nodes] of [["removed", m.removedNodes], ["added", m.addedNodes]]) {
          for (const n of nodes) {
            if (!(n instanceof Element)) continue;
            for (const id of watched) if (n.matches("[data-testid=" + id + "]") || n.querySelector("[data-testid=" + id + "]")) note(how + " " + id);
            if (n.matches("textarea") || n.querySelector("textarea")) note(how + " textarea");
          }
        }
      }
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-view", "data-screen", "disabled"] });
    document.addEventListener("input", (event) => note("input " + String(event.target.value).slice(0, 40)), true);
    for (const type of ["mousedown", "click"]) document.addEventListener(type, (event) => note(type + " " + event.clientX + "," + event.clientY + " " + (event.target.closest("button")?.textContent ?? event.target.tagName + "." + event.target.className)), true);
    window.addEventListener("error", (event) => note("error " + event.message));
    window.addEventListener("unhandledrejection", (event) => note("rejection " + String(event.reason?.stack ?? event.reason)));
    for (const level of ["error", "warn"]) {
      const original = console[level].bind(console);
      console[level] = (...args) => {
        note(level + " " + args.map((a) => (a instanceof Error ? a.stack : String(a))).join(" ").slice(0, 2000));
        original(...args);
      };
    }
  `);

afterEach(async (context) => {
  if (context.task.result?.state !== "fail") return;
  const dir = join(process.env.QUILLMAR_E2E_LOGS ?? "/tmp", `sessions-live-${Date.now()}`);
  mkdirSync(dir, { recursive: true });
  const page = await app
    .execute<unknown>(`return { diag: window.__diag ?? "the page was loaded again", text: document.body.innerText.slice(0, 20000) }`)
    .catch((error: unknown) => String(error));
  writeFileSync(join(dir, "page.json"), JSON.stringify(page, null, 1));
  writeFileSync(join(dir, "requests.json"), JSON.stringify(await requests().catch(() => []), null, 1));
  writeFileSync(join(dir, "agent.log"), stack.agent.output);
  writeFileSync(join(dir, "application.log"), app.driver.output);
  await app.screenshot().then((png) => writeFileSync(join(dir, "screen.png"), png), () => undefined);
  console.log(`${context.task.name}: logs in ${dir}`);
});

afterAll(async () => {
  await stack?.close();
});

describe("live sessions in the application", () => {
  it("starts a session from the form and follows its stream through cut connections, showing every record once", async () => {
    await openScreen(app, "Agent sessions");
    await app.click(await button("New session", "main"));
    await until(() => text("[data-testid=new-session-form]"), (t) => t.includes("It starts on this device in atlas"));
    await typeInto("[data-testid=new-session-form] textarea", atlasPrompt);
    // The layout moves as the pointer gets to Send, the way it does when the status bar shows its
    // first reading just then: the click still reaches Send, and starts one session.
    await app.execute(
      `const main = document.querySelector("main");
       const shift = () => {
         removeEventListener("pointerover", shift, true);
         main.style.paddingBottom = "48px";
       };
       addEventListener("pointerover", shift, true);`,
    );
    await app.click(await button("Send", "[data-testid=new-session-form]"));
    const moved = await app.execute<string>(
      `const main = document.querySelector("main");
       const moved = main.style.paddingBottom;
       main.style.paddingBottom = "";
       return moved;`,
    );
    expect(moved).toBe("48px");

    const conversation = await until(() => text("[data-testid=conversation]"), (t) => t.includes("Sentence six:"), 45_000);
    for (const sentence of atlasSentences) expect(conversation.split(sentence).length - 1, sentence).toBe(1);
    expect(conversation.split(atlasPrompt).length - 1).toBe(1);
    // The plan was rebuilt four times and is shown once; the test output was streamed in pieces, once.
    expect(await app.execute<number>("return document.querySelectorAll('[data-testid=conversation] #tool-bash-1').length")).toBe(1);

    const follows = (await requests()).filter((r) => r.method === "GET" && /^\/api\/sessions\/local\/s\d+\/events$/.test(r.path));
    expect(follows.map((r) => r.query.from)).toEqual(["0", "9", "17"]);
    const created = (await requests()).find((r) => r.method === "POST" && r.path === "/api/sessions");
    expect(JSON.parse(created!.body)).toMatchObject({ node: "local", kind: "agent", agent: "claude-code", workspace: "/home/ada/projects/atlas" });
  });

  it("attaches a dropped file to the next message", async () => {
    await app.execute(
      `const data = new DataTransfer();
       data.items.add(new File(["the build failed at step 3\\n"], "build.log", { type: "text/plain" }));
       const target = document.querySelector("[data-testid=conversation]");
       for (const type of ["dragenter", "dragover", "drop"]) {
         const event = new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true });
         if (event.dataTransfer !== data) Object.defineProperty(event, "dataTransfer", { value: data });
         target.dispatchEvent(event);
       }`,
    );
    await button("Remove build.log");
    await typeInto("main textarea", "Here is the log.");
    await app.click(await button("Send", "main"));
    const prompts = await until(
      async () => (await requests()).filter((r) => r.method === "POST" && /\/prompt$/.test(r.path)),
      (found) => found.length === 2,
    );
    expect(JSON.parse(prompts[1]!.body)).toEqual({
      text: "Here is the log.",
      blocks: [{ type: "resource", resource: { uri: "build.log", mimeType: "text/plain", text: "the build failed at step 3\n" } }],
    });
    await until(() => text("[data-testid=conversation]"), (t) => t.includes("Here is the log."));
  });

  it("sends the keys typed in a terminal in order, and a long paste in one or two requests", async () => {
    await app.click(await button("Sessions", "main"));
    await app.click(await button("New terminal", "main"));
    await app.click(await button("Open the terminal", "[data-testid=new-session-form]"));
    await until(() => text(".xterm-rows"), (t) => t.includes("Theme hook follows the system"));
    const inputs = async () =>
      (await requests())
        .filter((r) => r.method === "POST" && /\/api\/sessions\/local\/s\d+\/input$/.test(r.path))
        .map((r) => Buffer.from((JSON.parse(r.body) as { data: string }).data, "base64").toString("utf8"));
    const typed = "git status --short && npm test -- --run\n";
    await app.type(await app.find(".xterm-helper-textarea"), typed.replace("\n", "\uE007"));
    await until(() => text(".xterm-rows"), (t) => t.includes("npm test -- --run"));
    // Typed keys are batched by time, so how many requests they take depends on how fast they
    // came; what counts is that every key arrives once, in order.
    const keys = await inputs();
    expect(keys.join("")).toBe(typed.replace("\n", "\r"));

    const pasted = `echo ${"0123456789".repeat(300)}`;
    await app.execute(
      `const data = new DataTransfer();
       data.setData("text/plain", arguments[0]);
       const event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
       if (event.clipboardData !== data) Object.defineProperty(event, "clipboardData", { value: data });
       document.querySelector(".xterm-helper-textarea").dispatchEvent(event);`,
      pasted,
    );
    const afterPaste = await until(inputs, (all) => all.slice(keys.length).join("").length >= pasted.length);
    expect(afterPaste.slice(keys.length).join("")).toBe(pasted);
    expect(afterPaste.length - keys.length).toBeLessThanOrEqual(2);
  });
});
