import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { artifactsDir, startPageStack, type PageStack } from "./harness";

let stack: PageStack;

beforeAll(async () => {
  stack = await startPageStack();
});

afterAll(async () => {
  await stack?.close();
});

const newDevice = { enrolled: false, daemonVersion: "2.17.5", hostname: "studio", accountName: "", role: "" };

const integrations = [
  { identifier: "claude", displayName: "Claude Code", installed: true, agentSessions: true },
  {
    identifier: "codex",
    displayName: "Codex",
    installed: false,
    install: {
      available: true,
      manager: "npm",
      steps: [
        { display: "npm install --global --prefix ~/.quillmar/tools @openai/codex@0.41.0", found: false },
        { display: "~/.quillmar/tools/bin/codex --version", found: false },
      ],
    },
    installJob: { phase: "running", step: 1, stepCount: 2, outputTail: "added 212 packages in 9s\nfound 0 vulnerabilities" },
  },
  { identifier: "opencode", displayName: "OpenCode", installed: true, agentSessions: false, adapterPlan: { available: true, steps: [{ display: "npm i -g opencode-acp@1.2.0" }] } },
];

const providers = [
  { name: "ollama", displayName: "Ollama", installed: true, reachable: true, shared: true, standing: "pushed", models: ["library/qwen3:8b", "library/gemma3:12b"] },
  { name: "lmstudio", displayName: "LM Studio", installed: true, reachable: false, lifecycle: { canStart: true } },
  { name: "llamafile", displayName: "llamafile", installed: false, standing: "supported", installPlan: { available: false, vendorUrl: "https://github.com/Mozilla-Ocho/llamafile", steps: [] } },
];

async function open(scheme: "dark" | "light"): Promise<{ page: Page; errors: string[] }> {
  const context = await stack.browser.newContext({ colorScheme: scheme, viewport: { width: 1160, height: 780 } });
  const page = await context.newPage();
  // Outside the shell the sign-in page opens in a new browsing context; the test does not need it.
  page.on("popup", (popup) => void popup.close());
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(stack.site.url, { waitUntil: "domcontentloaded" });
  return { page, errors };
}

const shot = (page: Page, name: string) => page.screenshot({ path: join(artifactsDir, `${name}.png`) });
const view = (page: Page) => page.locator("[data-view]").first().getAttribute("data-view");

/** Text that runs past the right edge of the window or of its own box. */
function clipped(page: Page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll("p, span, button, h1, h2, label, code, pre"))
      .filter((el) => {
        const box = el.getBoundingClientRect();
        return box.width > 0 && (box.right > window.innerWidth + 0.5 || (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflow === "visible" && el.tagName !== "SPAN"));
      })
      .map((el) => el.textContent),
  );
}

/** In a window lower than the content: the top can be scrolled to and the legal links lie over nothing. */
function lowWindowFaults(page: Page) {
  return page.evaluate(() => {
    const faults: string[] = [];
    const wordmark = document.querySelector<HTMLElement>("img.wordmark")!;
    let scroller: HTMLElement | null = wordmark.parentElement;
    while (scroller !== null && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
    if (scroller === null) return ["nothing scrolls"];
    if (scroller.scrollHeight <= scroller.clientHeight) faults.push("the content fits: the window is not low enough for the check");
    scroller.scrollTop = 0;
    if (wordmark.getBoundingClientRect().top < scroller.getBoundingClientRect().top) faults.push("the top cannot be scrolled to");
    const legal = document.querySelector('nav[aria-label="Legal"]');
    const covered = (box: DOMRect, other: DOMRect) => box.left < other.right && other.left < box.right && box.top < other.bottom && other.top < box.bottom;
    for (const top of [0, scroller.scrollHeight]) {
      scroller.scrollTop = top;
      if (legal === null) continue;
      const links = legal.getBoundingClientRect();
      for (const element of Array.from(document.querySelectorAll("[data-view] input, [data-view] button, [data-view] p, [data-view] label, [data-view] h1"))) {
        if (!legal.contains(element) && covered(links, element.getBoundingClientRect())) faults.push(`the legal links lie over ${element.textContent || element.tagName}`);
      }
    }
    return [...new Set(faults)];
  });
}

/** The remove-device card's border against the scheme's red at 40 %, both drawn on a canvas. */
function removeCardBorder(page: Page) {
  return page.evaluate(() => {
    const card = document.querySelector<HTMLElement>(".section-card:has(h2.text-red)")!;
    const probe = document.createElement("span");
    probe.style.color = "var(--red)";
    card.append(probe);
    const red = getComputedStyle(probe).color.replace(/^rgb\((.*)\)$/, "rgba($1, 0.4)");
    probe.remove();
    const context = document.createElement("canvas").getContext("2d")!;
    const drawn = (colour: string) => {
      context.clearRect(0, 0, 1, 1);
      context.fillStyle = colour;
      context.fillRect(0, 0, 1, 1);
      return [...context.getImageData(0, 0, 1, 1).data];
    };
    return { border: drawn(getComputedStyle(card).borderTopColor), red: drawn(red) };
  });
}

describe("first run in the browser", () => {
  it.each(["dark", "light"] as const)("keeps sign-in, the enrolment form and onboarding reachable in a low window, in the %s scheme", async (scheme) => {
    await stack.agent.control("reset", {});
    await stack.agent.control("state", { status: newDevice, loginPhases: ["ready"] });
    const context = await stack.browser.newContext({ colorScheme: scheme, viewport: { width: 1160, height: 360 } });
    const page = await context.newPage();
    page.on("popup", (popup) => void popup.close());
    await page.goto(stack.site.url, { waitUntil: "domcontentloaded" });
    await expect.poll(() => view(page)).toBe("signIn");
    await page.getByTestId("connecting-veil").waitFor({ state: "detached" });
    await page.getByRole("button", { name: "advanced: use an enrollment key" }).click();
    expect(await lowWindowFaults(page)).toEqual([]);
    await shot(page, `enrollment-low-${scheme}`);
    await page.getByRole("button", { name: "back to sign in" }).click();
    await page.getByRole("button", { name: "Sign in" }).click();
    await expect.poll(() => view(page), { timeout: 15_000 }).toBe("onboarding");
    await page.getByRole("button", { name: "Connect this computer" }).waitFor();
    expect(await lowWindowFaults(page)).toEqual([]);
    await context.close();
  });

  it.each(["dark", "light"] as const)("walks from sign-in to the setup guide in the %s scheme", async (scheme) => {
    await stack.agent.control("reset", {});
    await stack.agent.control("state", {
      status: newDevice,
      loginPhases: ["waiting", "waiting", "waiting", "ready"],
      integrations,
      providers,
      sessionsOverview: {
        policy: { enabled: false, agents: ["claude"], workspaceRoots: ["~/code/quillmar", "~/Projets/Zoë — site web"], approvals: "commands" },
        devices: [{ node: "studio", thisDevice: true, online: true, supported: true, enabled: false, remoteAvailable: true }],
      },
      tunnels: { forwards: [], offered: [], published: [{ port: 5173, label: "vite" }], fleet: [] },
    });
    const { page, errors } = await open(scheme);
    await expect.poll(() => view(page)).toBe("signIn");
    await page.getByTestId("connecting-veil").waitFor({ state: "detached" });
    await shot(page, `sign-in-${scheme}`);

    await page.getByRole("button", { name: "advanced: use an enrollment key" }).click();
    await page.getByLabel("Enrollment key", { exact: false }).fill("qk-enrol-0123456789abcdef");
    await shot(page, `enrollment-${scheme}`);
    expect(await clipped(page)).toEqual([]);
    await page.getByRole("button", { name: "back to sign in" }).click();

    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByText("WXYZ-1234", { exact: true }).waitFor();
    await shot(page, `sign-in-code-${scheme}`);

    await expect.poll(() => view(page), { timeout: 15_000 }).toBe("onboarding");
    await page.getByRole("button", { name: "Connect this computer" }).waitFor();
    await shot(page, `onboarding-${scheme}`);
    expect(await clipped(page)).toEqual([]);

    await page.getByLabel("Name this computer").fill("Zoë’s studio");
    await page.getByRole("button", { name: "Connect this computer" }).click();
    await expect.poll(() => view(page)).toBe("setupGuide");
    await page.getByRole("heading", { name: "Get Zoë’s studio ready to work on from anywhere" }).waitFor();
    await page.getByText("Codex", { exact: true }).waitFor();
    await shot(page, `setup-guide-${scheme}`);
    await page.getByRole("region", { name: "Use this computer's models from anywhere" }).scrollIntoViewIfNeeded();
    await shot(page, `setup-guide-steps-${scheme}`);
    expect(await clipped(page)).toEqual([]);

    await page.getByRole("region", { name: "Start a coding agent from anywhere" }).getByRole("button", { name: "Install" }).click();
    const dialog = page.getByRole("dialog", { name: "Install Codex" });
    await dialog.getByText("Installing — step 1 of 2…").waitFor();
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
    await shot(page, `install-plan-${scheme}`);
    await dialog.getByRole("button", { name: "Close" }).last().click();

    const enrollments = (await stack.agent.control("state", {})) as { enrollments: unknown[] };
    expect(enrollments.enrollments).toEqual([{ hostname: "Zoë’s studio", role: "both", authenticationKey: null }]);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it.each(["dark", "light"] as const)("asks a device enrolled with a key to sign in, in the %s scheme", async (scheme) => {
    await stack.agent.control("reset", {});
    await stack.agent.control("state", { status: { ...newDevice, enrolled: true, role: "both" } });
    const { page, errors } = await open(scheme);
    await expect.poll(() => view(page)).toBe("finishSignIn");
    await page.getByTestId("connecting-veil").waitFor({ state: "detached" });
    await shot(page, `finish-sign-in-${scheme}`);
    await page.getByRole("button", { name: "not now" }).click();
    await expect.poll(() => view(page)).toBe("main");
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it.each(["dark", "light"] as const)("shows the user page in the %s scheme", async (scheme) => {
    await stack.agent.control("reset", {});
    const state = (await stack.agent.control("state", {})) as { status: Record<string, unknown> };
    await stack.agent.control("state", {
      status: {
        ...state.status,
        accountName: "zoë.lefèvre@example.org",
        overlayAddress: "100.101.102.103",
        update: { current: "2.17.5", latest: "2.18.0", minimum: "2.16.0", managedBy: "" },
      },
      relayUsage: { state: "near", peers: 5, peersOnRelayNow: 2, bytes: 812_400_000, spaceBytes: 4_210_000_000, allowanceBytes: 5_000_000_000 },
    });
    const { page, errors } = await open(scheme);
    await expect.poll(() => view(page)).toBe("main");
    await page.getByRole("button", { name: /^Settings/ }).click();
    await page.getByRole("heading", { name: "What this computer shares" }).waitFor();
    await page.getByText("4.21 GB", { exact: true }).waitFor();
    await shot(page, `user-page-${scheme}`);
    expect(await clipped(page)).toEqual([]);
    await page.getByRole("button", { name: "Remove everything" }).scrollIntoViewIfNeeded();
    await page.getByRole("button", { name: "Remove everything" }).click();
    await shot(page, `user-page-remove-${scheme}`);
    const { border, red } = await removeCardBorder(page);
    for (const [index, channel] of border.entries()) expect(Math.abs(channel - red[index]!)).toBeLessThanOrEqual(3);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});
