// The settings pages in the real application against the fake agent: a tool server added from
// the registry, a new API key whose secret shows once and is gone when its dialog closes, and two
// quick changes of the sessions policy that both stick on a slow agent.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { registryServers } from "../support/settings-fixture";
import {
  fakeAgentControl as control,
  findButton,
  openSettingsPage as openPage,
  startAppWithFakeAgent,
  type AppWithFakeAgent,
} from "../support/webdriver/app-with-fake-agent";
import { until } from "../support/webdriver/driver";
import type { AppSession, ElementRef } from "../support/webdriver/harness";

const token = "e2e-settings-token";

let stack: AppWithFakeAgent;
let app: AppSession;

const shows = (text: string) => app.execute<boolean>(`return document.body.textContent.includes(${JSON.stringify(text)})`);

const click = async (name: string, within = "body") => app.click(await findButton(app, name, within));

/** Opens a settings page and waits for its title. */
async function openSettingsPage(label: string): Promise<void> {
  await openPage(app, label);
  const title = () => app.execute<string>('return document.querySelector("main h1")?.textContent ?? ""');
  expect(await until(async () => (await title()) === label)).toBe(true);
}

describe("the settings pages in the application", () => {
  beforeAll(async () => {
    stack = await startAppWithFakeAgent(token, { registryServers });
    app = stack.app;
  });

  afterAll(async () => {
    await stack?.close();
  });

  it("adds a tool server from the registry", async () => {
    await openSettingsPage("Tools");
    await click("Add tool server");
    await app.type(await app.find('input[placeholder="Search the official MCP Registry"]'), "notes");
    await click("Search", '[role="dialog"]');
    expect(await until(() => shows("Full-text search over a folder of Markdown notes."))).toBe(true);
    expect(await shows("Acme search")).toBe(false);
    await click("Add", '[role="dialog"] article');
    expect(await until(() => shows("Nothing to fill in."))).toBe(true);
    await click("Add to this device");
    expect(await until(() => app.execute<boolean>('return document.querySelector("[role=dialog] article").textContent.includes("Added")'))).toBe(true);

    const requests = (await control("requests")) as { method: string; path: string; body: string; authorization: string | null }[];
    const added = requests.find((r) => r.method === "POST" && r.path === "/api/tool-servers");
    expect(JSON.parse(added!.body)).toEqual({ registry: { name: "io.github.zoe/notes", version: "0.3.0", option: 0, environment: {}, headers: {} } });
    expect(added!.authorization).toBe(`Bearer ${token}`);

    await app.execute('document.querySelector("[role=dialog] button[data-slot=dialog-close]").click()');
    expect(await until(() => app.execute<boolean>('return document.querySelector("[role=dialog]") === null'))).toBe(true);
    expect(await until(() => app.execute<boolean>('return document.querySelector("article[aria-label=\\"io.github.zoe/notes\\"]") !== null'))).toBe(true);
  });

  it("creates an API key whose secret shows once and is gone when its dialog closes", async () => {
    await openSettingsPage("API keys");
    expect(await until(() => shows("No keys yet. Launching an agent from Agents creates one for it."))).toBe(true);
    await click("New key");
    await app.type(await app.find('[role="dialog"] input[placeholder="Continue in VS Code"]'), "Zed on the laptop");
    await click("Create key", '[role="dialog"]');

    const secret = await readSecret();
    expect(secret).toMatch(/^qm_secret_\d+_[a-z]+$/);
    expect(await shows("Copy it now — Quillmar keeps only a fingerprint of it and cannot show it again.")).toBe(true);
    expect(await until(() => app.execute<boolean>('return [...document.querySelectorAll("[role=cell]")].some((cell) => cell.textContent === "Zed on the laptop")'))).toBe(true);

    await click("Done", '[role="dialog"]');
    expect(await until(() => app.execute<boolean>('return document.querySelector("[role=dialog]") === null'))).toBe(true);
    const left = await app.execute<{ page: boolean; storage: boolean }>(
      `const secret = ${JSON.stringify(secret)};
       const stored = [localStorage, sessionStorage].flatMap((s) => Object.keys(s).map((k) => k + "=" + s.getItem(k))).join(" ");
       return { page: document.documentElement.outerHTML.includes(secret), storage: stored.includes(secret) };`,
    );
    expect(left).toEqual({ page: false, storage: false });

    // Opening the dialog again starts afresh.
    await click("New key");
    expect(await until(() => shows("Name it for what will hold it, so you know which to revoke."))).toBe(true);
    expect(await shows(secret)).toBe(false);
  });

  it("keeps both of two quick policy changes on a slow agent", async () => {
    // The page may still hold a dialog from before.
    const cancel = await app.button("Cancel");
    if (cancel !== null) await app.click(cancel);
    expect(await until(() => app.execute<boolean>('return document.querySelector("[role=dialog]") === null'))).toBe(true);
    await control("state", {
      sessionsOverview: {
        policy: { enabled: true, agents: ["claude"], terminalAllowed: true, autoApproveFromRemote: false, approvals: "commands" },
        devices: [{ node: "local", thisDevice: true, online: true, supported: true, enabled: true, remoteAvailable: true, sessions: [] }],
      },
    });
    await openSettingsPage("Access & sharing");
    const checkbox = (label: string) =>
      app.execute<ElementRef | null>(
        `const label = [...document.querySelectorAll("label")].find((l) => l.textContent === arguments[0]);
         const box = label ? document.getElementById(label.htmlFor) : null;
         box?.scrollIntoView({ block: "center" });
         return box;`,
        label,
      );
    const checked = (label: string) =>
      app.execute<string | null>(
        'const label = [...document.querySelectorAll("label")].find((l) => l.textContent === arguments[0]); return label ? document.getElementById(label.htmlFor).getAttribute("aria-checked") : null',
        label,
      );
    const terminal = "A plain terminal";
    const selfApproval = "Let them switch an agent to approve its own actions";
    expect(await until(async () => (await checked(terminal)) === "true")).toBe(true);

    const policy = async () => ((await control("state")) as { sessionsOverview: { policy: Record<string, unknown> } }).sessionsOverview.policy;
    const allPuts = async () =>
      ((await control("requests")) as { method: string; path: string; body: string }[])
        .filter((r) => r.method === "PUT" && r.path === "/api/sessions/policy")
        .map((r) => JSON.parse(r.body) as Record<string, unknown>);
    const earlier = (await allPuts()).length;
    const puts = async () => (await allPuts()).slice(earlier);

    await control("state", { delays: { "PUT /api/sessions/policy": 1_500, "GET /api/sessions": 400 } });
    try {
      await app.click((await checkbox(terminal))!);
      await new Promise((r) => setTimeout(r, 200));
      await app.click((await checkbox(selfApproval))!);
      expect([await checked(terminal), await checked(selfApproval)]).toEqual(["false", "true"]);

      expect(await until(async () => (await puts()).length === 2, 15_000)).toBe(true);
      expect(await until(async () => (await policy()).autoApproveFromRemote === true, 15_000)).toBe(true);
      expect(await policy()).toMatchObject({ terminalAllowed: false, autoApproveFromRemote: true });
      // One after another: the second save carries the first change too.
      expect((await puts()).map((body) => [body.terminalAllowed, body.autoApproveFromRemote])).toEqual([
        [false, false],
        [false, true],
      ]);
      expect(await until(async () => (await checked(terminal)) === "false" && (await checked(selfApproval)) === "true")).toBe(true);
    } finally {
      await control("state", { delays: {} });
    }
  });
});

/** The secret the dialog shows, once it shows one. */
async function readSecret(): Promise<string> {
  let secret = "";
  await until(async () => {
    secret = await app.execute<string>('return document.querySelector("[role=dialog] [data-slot=copy-field] code")?.textContent ?? ""');
    return secret !== "";
  });
  return secret;
}
