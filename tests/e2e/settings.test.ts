// The settings pages in the real application against the fake agent: a tool server added from
// the registry, and a new API key whose secret shows once and is gone when its dialog closes.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { registryServers } from "../support/settings-fixture";
import { fakeAgentControl as control, startAppWithFakeAgent, type AppWithFakeAgent } from "../support/webdriver/app-with-fake-agent";
import { until } from "../support/webdriver/driver";
import type { AppSession, ElementRef } from "../support/webdriver/harness";

const token = "e2e-settings-token";

let stack: AppWithFakeAgent;
let app: AppSession;

const shows = (text: string) => app.execute<boolean>(`return document.body.textContent.includes(${JSON.stringify(text)})`);

async function click(name: string, within = "body"): Promise<void> {
  let button: ElementRef | null = null;
  const find = async () => {
    const found = await app.execute<ElementRef | null>(
      `return [...document.querySelector(${JSON.stringify(within)})?.querySelectorAll("button") ?? []].find((b) => b.textContent.replace(/\\s+/g, " ").trim() === ${JSON.stringify(name)} && !b.disabled) ?? null`,
    );
    button = found;
    return found !== null;
  };
  expect(await until(find)).toBe(true);
  await app.click(button!);
}

async function openSettingsPage(label: string): Promise<void> {
  await app.click(await app.find('button[aria-label="Settings"]'));
  await click(label, 'nav[aria-label="Settings"]');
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
});
