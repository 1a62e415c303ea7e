import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { graphics, settingsState } from "../../../tests/support/settings-fixture";
import { artifactsDir, startPageStack, type PageStack } from "./harness";

let stack: PageStack;

beforeAll(async () => {
  stack = await startPageStack();
  const state = (await stack.agent.control("state", {})) as { setup: { hardware: Record<string, unknown> } };
  await stack.agent.control("state", { ...settingsState, setup: { ...state.setup, hardware: { ...state.setup.hardware, graphics } } });
});

afterAll(async () => {
  await stack?.close();
});

async function openSettings(scheme: "dark" | "light", label: string): Promise<{ page: Page; errors: string[] }> {
  const context = await stack.browser.newContext({ colorScheme: scheme, viewport: { width: 1160, height: 780 }, reducedMotion: "reduce" });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(stack.site.url, { waitUntil: "domcontentloaded" });
  await page.getByTestId("connecting-veil").waitFor({ state: "detached" });
  await page.getByRole("button", { name: /^Settings/ }).click();
  await page.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: label, exact: true }).click();
  return { page, errors };
}

/** Elements whose text runs past their box without a way to scroll to it. */
function clippedTexts(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLElement>("main *"))
      .filter((el) => el.children.length === 0 && (el.textContent ?? "").trim() !== "" && !el.closest(".sr-only"))
      .filter((el) => {
        const style = getComputedStyle(el);
        if (style.textOverflow === "ellipsis" || style.overflowX === "auto" || style.overflowX === "scroll") return false;
        return el.scrollWidth > el.clientWidth + 1 && style.overflowX === "hidden";
      })
      .map((el) => el.textContent!.trim()),
  );
}

async function shot(page: Page, name: string) {
  // Away from the last control clicked, so that no hover look is taken for the state.
  await page.mouse.move(0, 0);
  await page.screenshot({ path: join(artifactsDir, `${name}.png`), animations: "disabled" });
}

describe.each(["dark", "light"] as const)("the settings pages in the %s scheme", (scheme) => {
  it("shows access and sharing", async () => {
    const { page, errors } = await openSettings(scheme, "Access & sharing");
    await page.getByRole("region", { name: "lab-gpu-01" }).waitFor();
    await page.getByText("1 session running here now").waitFor();
    await shot(page, `access-${scheme}`);
    await page.getByRole("region", { name: "Sessions on this device" }).scrollIntoViewIfNeeded();
    await shot(page, `access-sharing-${scheme}`);
    expect(await clippedTexts(page)).toEqual([]);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("shows the tool servers and the registry", async () => {
    const { page, errors } = await openSettings(scheme, "Tools");
    await page.getByRole("article", { name: "Notes search" }).waitFor();
    await shot(page, `tools-${scheme}`);
    await page.getByRole("button", { name: "Add tool server" }).click();
    await page.getByRole("button", { name: "Search", exact: true }).click();
    await page.getByRole("article", { name: "Acme search" }).getByRole("button", { name: "Add" }).first().click();
    await page.getByLabel("ACME_TOKEN * (environment)").waitFor();
    await shot(page, `tools-add-${scheme}`);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("shows the playground with a streamed answer", async () => {
    const { page, errors } = await openSettings(scheme, "Playground");
    await page.getByRole("combobox", { name: "Model" }).filter({ hasText: "qwen3:8b · Ollama" }).waitFor();
    await page.getByRole("button", { name: "Send" }).click();
    await page.getByRole("tabpanel", { name: "Text" }).getByText("Hello! Hola! Bonjour!").waitFor();
    await page.getByText(/^first byte .* bytes$/).waitFor();
    await shot(page, `playground-${scheme}`);
    await page.getByRole("region", { name: "Response" }).scrollIntoViewIfNeeded();
    await shot(page, `playground-response-${scheme}`);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("shows the API keys", async () => {
    const { page, errors } = await openSettings(scheme, "API keys");
    await page.getByRole("cell", { name: /Old dashboard script/ }).waitFor();
    expect(await page.getByText("Revoked", { exact: true }).count()).toBe(0);
    await shot(page, `api-keys-${scheme}`);
    await page.getByRole("button", { name: "New key" }).click();
    await page.getByRole("checkbox", { name: /^Fleet control/ }).click();
    await page.getByText("Fleet control lets the tool start and stop models on every device.").waitFor();
    await shot(page, `api-keys-new-${scheme}`);
    await page.getByRole("textbox", { name: "Name" }).fill("Zed on Zoë’s laptop");
    await page.getByRole("button", { name: "Create key" }).click();
    await page.getByRole("dialog", { name: "Your new key" }).waitFor();
    await shot(page, `api-keys-secret-${scheme}`);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("shows the feedback page", async () => {
    const { page, errors } = await openSettings(scheme, "Feedback");
    await page.getByRole("button", { name: "Something is missing" }).click();
    await page.getByRole("textbox", { name: "What you would like" }).fill("Export a chat as Markdown");
    await shot(page, `feedback-${scheme}`);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("shows the hardware page", async () => {
    const { page, errors } = await openSettings(scheme, "Hardware");
    await page.getByRole("article", { name: "0 · RTX 4090" }).waitFor();
    await page.getByRole("region", { name: "Engine builds" }).waitFor();
    await shot(page, `hardware-${scheme}`);
    await page.getByRole("article", { name: "1 · RTX A6000" }).scrollIntoViewIfNeeded();
    await shot(page, `hardware-gpus-${scheme}`);
    expect(await clippedTexts(page)).toEqual([]);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("shows the appearance page and hides the GPU bar", async () => {
    const { page, errors } = await openSettings(scheme, "Appearance");
    const toggle = page.getByRole("switch", { name: "GPU status bar" });
    await toggle.waitFor();
    await shot(page, `appearance-${scheme}`);
    await toggle.click();
    await expect.poll(() => toggle.getAttribute("aria-checked")).toBe("false");
    expect(errors).toEqual([]);
    await page.context().close();
  });
});
