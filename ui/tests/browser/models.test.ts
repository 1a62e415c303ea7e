// The models, agents and runtimes pages and the device screen in Chromium against the fake agent's
// fleet of several devices: a screenshot of each, dark and light, and no text running out of its box.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { deviceFleet, macHost, olderHost, offlineHost, serverHost } from "../../../tests/support/fake-agent/areas/devices";
import { artifactsDir, startPageStack, type PageStack } from "./harness";

let stack: PageStack;
const pageErrors: string[] = [];
const opened: Page[] = [];

beforeAll(async () => {
  stack = await startPageStack();
});

afterAll(async () => {
  await stack?.close();
});

beforeEach(async () => {
  await stack.agent.control("reset", {});
  await stack.agent.control("state", deviceFleet());
  pageErrors.length = 0;
});

afterEach(async () => {
  for (const page of opened.splice(0)) await page.context().close();
  expect(pageErrors).toEqual([]);
});

async function open(scheme: "dark" | "light"): Promise<Page> {
  const context = await stack.browser.newContext({ colorScheme: scheme, viewport: { width: 1160, height: 780 }, reducedMotion: "reduce" });
  await context.addInitScript(() => localStorage.setItem("quillmar.network.view", "list"));
  const page = await context.newPage();
  page.on("pageerror", (error) => pageErrors.push(error.message));
  opened.push(page);
  await page.goto(stack.site.url, { waitUntil: "domcontentloaded" });
  await page.getByTestId("connecting-veil").waitFor({ state: "detached" });
  return page;
}

const shot = (page: Page, name: string) => page.screenshot({ path: join(artifactsDir, `${name}.png`) });

/** Texts that run past their own box although nothing there cuts or scrolls them. */
const clipped = (page: Page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLElement>("main button, main span, main p, main code, main h2, main h3"))
      .filter((el) => {
        const style = getComputedStyle(el);
        const cuts = style.textOverflow === "ellipsis" || style.overflowX !== "visible";
        return !cuts && el.children.length === 0 && el.scrollWidth > el.clientWidth + 1;
      })
      .map((el) => el.textContent ?? ""),
  );

async function settingsPage(page: Page, label: string): Promise<void> {
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: label }).click();
}

async function device(page: Page, host: string): Promise<void> {
  await page.getByRole("button", { name: "Network" }).first().click();
  await page.getByRole("button", { name: new RegExp(`^${host.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`) }).click();
  await page.getByRole("heading", { name: host }).waitFor();
}

describe("the models pages and the device screen in a browser", () => {
  it.each(["dark", "light"] as const)("shows every models page in the %s scheme", async (scheme) => {
    const page = await open(scheme);
    await settingsPage(page, "Models");
    await page.getByRole("cell", { name: "gpu-server-01/meta-llama/Llama-3.3-70B-Instruct" }).waitFor();
    expect(await clipped(page)).toEqual([]);
    await shot(page, `models-fleet-${scheme}`);

    await page.getByRole("tab", { name: "This device" }).click();
    await page.getByText("Download activity").waitFor();
    await page.getByText("In Ollama").waitFor();
    expect(await clipped(page)).toEqual([]);
    await shot(page, `models-device-${scheme}`);
    await page.getByText("Download activity").evaluate((el) => el.scrollIntoView({ block: "start" }));
    await shot(page, `models-device-downloads-${scheme}`);
    await page.getByRole("main").getByRole("button", { name: "Chat", exact: true }).click();
    await page.getByRole("button", { name: /^Switch to Gemma 3 12B|^Download Gemma 3 12B/ }).waitFor();
    expect(await clipped(page)).toEqual([]);
    await shot(page, `models-device-chat-${scheme}`);

    await page.getByRole("tab", { name: "Cloud" }).click();
    await page.getByTestId("vendor-openai").waitFor();
    await page.getByTestId("vendor-openai").getByRole("button", { name: "Models" }).click();
    expect(await clipped(page)).toEqual([]);
    await shot(page, `models-cloud-${scheme}`);

    await settingsPage(page, "Runtimes");
    await page.getByTestId("runtime-ollama").getByRole("button", { name: "Models" }).click();
    await page.getByText("library/mistral-small:24b").waitFor();
    expect(await clipped(page)).toEqual([]);
    await shot(page, `runtimes-${scheme}`);

    await settingsPage(page, "Agents");
    await page.getByTestId("integration-codex").waitFor();
    await page.getByRole("radio", { name: /Ask before commands/ }).waitFor();
    expect(await clipped(page)).toEqual([]);
    await shot(page, `agents-${scheme}`);
  });

  it.each(["dark", "light"] as const)("shows this device and the others on their screens in the %s scheme", async (scheme) => {
    const page = await open(scheme);
    await device(page, "studio");
    await page.getByRole("region", { name: "Requests it answered, last 7 days" }).waitFor();
    await page.getByText("24 cores").waitFor();
    expect(await clipped(page)).toEqual([]);
    await shot(page, `device-this-${scheme}`);

    await device(page, serverHost);
    await page.getByRole("button", { name: /^Models and serving/ }).click();
    await page.getByText("Manage this node").waitFor();
    await page.getByText("Llama 3.3 70B Instruct").waitFor();
    await page.getByText("Manage this node").evaluate((el) => el.scrollIntoView({ block: "start" }));
    expect(await clipped(page)).toEqual([]);
    await shot(page, `device-managed-${scheme}`);

    await device(page, macHost);
    await page.getByText("LM Studio").first().waitFor();
    await shot(page, `device-other-${scheme}`);

    await device(page, olderHost);
    await page.getByText("not reported by this version").first().waitFor();
    await page.getByText("the week fills in as it runs").first().waitFor();
    expect(await clipped(page)).toEqual([]);
    await shot(page, `device-older-${scheme}`);

    await device(page, offlineHost);
    await page.getByText("Offline — its readings and controls come back when it does.").waitFor();
    await shot(page, `device-offline-${scheme}`);
  });
});
