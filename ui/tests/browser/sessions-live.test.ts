import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { artifactsDir, startPageStack, type PageStack } from "./harness";

let stack: PageStack;
const pageErrors: string[] = [];
const opened: Page[] = [];

const hour = 3_600_000;
const ago = (ms: number) => new Date(Date.now() - ms).toISOString();
const atlas = "/home/ada/projects/atlas";

const capable = {
  supported: true,
  enabled: true,
  canAttachFiles: true,
  canQueue: true,
  canDequeue: true,
  canConfigure: true,
  canElicit: true,
  hasHistory: true,
  canReadFiles: true,
  canResume: true,
};

/** Sessions on three devices: an agent at work with a sub-agent and a port, a terminal, ended and
 *  interrupted sessions, one waiting for the user on another device, and an offline device. */
const fixture = {
  folderTree: "demo",
  modelDirectory: null,
  sessionStreams: {
    "studio/s-atlas": { recording: "atlas", prompt: "Add a dark mode toggle to the settings page and make sure the tests pass." },
    "studio/s-shell": { recording: "shell" },
  },
  sessionsOverview: {
    policy: { enabled: true, agents: ["claude-code", "codex"], terminalAllowed: true, approvals: "commands" },
    devices: [
      {
        node: "studio",
        thisDevice: true,
        online: true,
        remoteAvailable: true,
        ...capable,
        agents: ["claude-code", "codex", "shell"],
        agentSessionAgents: ["claude-code", "codex"],
        workspaceRoots: [{ name: "projects", path: "/home/ada/projects" }],
        projects: [
          { name: "atlas", path: atlas, branch: "main", remote: "github.com/ada/atlas" },
          { name: "quillmar-site", path: "/home/ada/projects/quillmar-site", branch: "redesign" },
        ],
        approvalsAllowed: ["everything", "commands", "nothing"],
        canClone: true,
        sessions: [
          {
            identifier: "s-atlas",
            kind: "agent",
            agent: "claude-code",
            workspace: atlas,
            state: "running",
            title: "Dark mode toggle for settings",
            model: "sonnet",
            ports: [5173],
            repository: "ada/atlas",
            attachedClients: 1,
            startedAt: ago(hour),
          },
          {
            identifier: "s-tests",
            kind: "agent",
            agent: "claude-code",
            workspace: atlas,
            state: "running",
            working: true,
            parentIdentifier: "s-atlas",
            label: "Test writer",
            startedAt: ago(hour / 2),
          },
          { identifier: "s-shell", kind: "terminal", agent: "shell", workspace: atlas, state: "running", startedAt: ago(hour / 3) },
          {
            identifier: "s-site",
            kind: "agent",
            agent: "codex",
            workspace: "/home/ada/projects/quillmar-site",
            state: "exited",
            canContinue: true,
            title: "Straße & café pages: translate the menu and keep the tone",
            reason: "the session ended",
            startedAt: ago(26 * hour),
            endedAt: ago(25 * hour),
          },
          { identifier: "s-old", kind: "terminal", agent: "shell", workspace: "/home/ada", state: "exited", startedAt: ago(50 * hour), endedAt: ago(49 * hour) },
        ],
      },
      {
        node: "laptop",
        online: true,
        ...capable,
        agents: ["codex"],
        agentSessionAgents: ["codex"],
        sessions: [
          {
            identifier: "s-lap",
            kind: "agent",
            agent: "codex",
            workspace: "/Users/ada/site",
            state: "running",
            awaitingPermission: true,
            callerName: "Ada’s phone",
            startedAt: ago(2 * hour),
          },
        ],
      },
      {
        node: "build-box",
        online: false,
        ...capable,
        agents: ["claude-code"],
        sessions: [
          { identifier: "s-ci", kind: "agent", agent: "claude-code", workspace: "/srv/ci", state: "exited", interrupted: true, startedAt: ago(4 * 24 * hour) },
        ],
      },
    ],
  },
};

beforeAll(async () => {
  stack = await startPageStack();
});

afterAll(async () => {
  await stack?.close();
});

beforeEach(async () => {
  await stack.agent.control("reset", {});
  await stack.agent.control("state", fixture);
  pageErrors.length = 0;
});

afterEach(async () => {
  for (const page of opened.splice(0)) await page.context().close();
  expect(pageErrors).toEqual([]);
});

async function open(scheme: "dark" | "light"): Promise<Page> {
  const context = await stack.browser.newContext({ colorScheme: scheme, viewport: { width: 1160, height: 780 } });
  const page = await context.newPage();
  page.on("pageerror", (error) => pageErrors.push(error.message));
  opened.push(page);
  await page.goto(stack.site.url, { waitUntil: "domcontentloaded" });
  await page.getByTestId("connecting-veil").waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Agent sessions", exact: true }).click();
  await page.getByRole("heading", { name: "Sessions" }).waitFor();
  return page;
}

const shot = (page: Page, name: string) => page.screenshot({ path: join(artifactsDir, `${name}.png`) });

/** Waits until the open dialog has finished fading and zooming in. */
const dialogShown = (page: Page) =>
  page.getByRole("dialog").evaluate((dialog) => Promise.all(dialog.getAnimations({ subtree: true }).map((a) => a.finished)));

const row = (page: Page, session: string) => page.getByTestId(`session-row-${session}`);

async function openAtlas(page: Page): Promise<void> {
  await row(page, "studio/s-atlas").getByRole("button", { name: "Open" }).click();
  await page.getByText("Sentence six:").waitFor();
}

/** Files dropped on the conversation as the web view hands them over: DOM drag events holding File objects. */
async function dropFiles(page: Page): Promise<void> {
  const transfer = await page.evaluateHandle(async () => {
    // A noisy photo, far above the size and weight limits, that the window must shrink.
    const canvas = document.createElement("canvas");
    canvas.width = 2400;
    canvas.height = 1600;
    const context = canvas.getContext("2d")!;
    const pixels = context.createImageData(2400, 1600);
    for (let i = 0; i < pixels.data.length; i += 4) {
      const x = (i / 4) % 2400;
      pixels.data[i] = (x / 2400) * 255;
      pixels.data[i + 1] = Math.random() * 255;
      pixels.data[i + 2] = 160;
      pixels.data[i + 3] = 255;
    }
    context.putImageData(pixels, 0, 0);
    const png = await new Promise<Blob>((resolve) => canvas.toBlob((blob) => resolve(blob!), "image/png"));
    const data = new DataTransfer();
    data.items.add(new File([png], "screenshot of the settings page.png", { type: "image/png" }));
    data.items.add(new File(["vite v6.2.0 building for production...\n✓ 412 modules transformed.\n"], "build.log"));
    return data;
  });
  const conversation = page.getByTestId("conversation");
  await conversation.dispatchEvent("dragenter", { dataTransfer: transfer });
  await conversation.dispatchEvent("dragover", { dataTransfer: transfer });
  await page.getByText("Drop to attach to your message").waitFor();
  await conversation.dispatchEvent("drop", { dataTransfer: transfer });
}

describe.each(["dark", "light"] as const)("live sessions in the %s scheme", (scheme) => {
  it("lists the sessions of every device, the waiting one first", async () => {
    const page = await open(scheme);
    await page.getByRole("main").getByText("Waiting for you", { exact: true }).waitFor();
    await shot(page, `sessions-${scheme}`);
    const groups = await page.locator("main section h2").allTextContents();
    expect(groups).toEqual(["laptop", "studio", "build-box"]);
    await expect.poll(() => page.locator("main").getByText("offline").count()).toBe(1);
  });

  it("follows an agent session, takes dropped files and shows the files it touched", async () => {
    const page = await open(scheme);
    await openAtlas(page);
    const text = (await page.getByTestId("conversation").textContent()) ?? "";
    for (const sentence of ["one", "two", "three", "four", "five", "six"]) {
      expect(text.split(`Sentence ${sentence}:`).length - 1).toBe(1);
    }
    await shot(page, `session-${scheme}`);

    await dropFiles(page);
    await page.getByRole("img", { name: "screenshot of the settings page.png" }).waitFor({ timeout: 20_000 });
    await page.getByText("build.log").waitFor();
    await page.getByRole("textbox").fill("Here is how it looks on my screen, and the build log.");
    await page.getByRole("button", { name: "Send" }).evaluate((button) => Promise.all(button.getAnimations().map((a) => a.finished)));
    await shot(page, `session-composer-${scheme}`);

    await page.getByRole("button", { name: "Send" }).click();
    await page.getByTestId("conversation").getByText("Here is how it looks on my screen").waitFor();
    const prompt = (await stack.agent.requests()).find((r) => r.method === "POST" && r.path === "/api/sessions/studio/s-atlas/prompt") as
      | { body: string }
      | undefined;
    const blocks = (JSON.parse(prompt!.body) as { blocks: { type: string; mimeType?: string; resource?: { uri: string; mimeType: string; text?: string } }[] }).blocks;
    // The photo was shrunk to fit: JPEG (its PNG form stays above 1 MiB), the log sent as text.
    expect(blocks.map((b) => b.type)).toEqual(["image", "resource"]);
    expect(blocks[0]!.mimeType).toBe("image/jpeg");
    expect(blocks[1]!.resource).toMatchObject({ uri: "build.log", mimeType: "text/plain" });

    await page.getByRole("button", { name: /Files/, pressed: false }).click();
    const panel = page.getByRole("complementary", { name: "Files" });
    await panel.getByRole("region", { name: "Changed" }).getByRole("button", { name: "src/settings/page.tsx" }).waitFor();
    await shot(page, `session-files-${scheme}`);
    await panel.getByRole("button", { name: "src/settings/page.tsx" }).click();
    await page.getByRole("dialog").getByText('import { Toggle } from "../ui/toggle";').waitFor();
    await dialogShown(page);
    await shot(page, `session-file-viewer-${scheme}`);
  });

  it("runs a terminal whose input reaches the device in order, a long paste in one or two requests", async () => {
    const page = await open(scheme);
    await row(page, "studio/s-shell").getByRole("button", { name: "Open" }).click();
    await page.locator(".xterm-rows").getByText("Theme hook follows the system").waitFor();
    await page.locator(".xterm").click();
    await page.keyboard.type("npm run dev", { delay: 0 });
    await page.keyboard.press("Enter");
    await page.locator(".xterm-rows").getByText("npm run dev").waitFor();
    await shot(page, `session-terminal-${scheme}`);
    const inputs = async () =>
      (await stack.agent.requests())
        .filter((r) => r.path === "/api/sessions/studio/s-shell/input")
        .map((r) => Buffer.from((JSON.parse((r as unknown as { body: string }).body) as { data: string }).data, "base64").toString("utf8"));
    // How many requests typed keys take depends on how fast they came; each arrives once, in order.
    const typed = await inputs();
    expect(typed.join("")).toBe("npm run dev\r");

    const pasted = `echo ${"0123456789".repeat(300)}`;
    await page.locator(".xterm-helper-textarea").evaluate((field, text) => {
      const data = new DataTransfer();
      data.setData("text/plain", text);
      field.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, pasted);
    await expect.poll(async () => (await inputs()).slice(typed.length).join("")).toBe(pasted);
    expect((await inputs()).length - typed.length).toBeLessThanOrEqual(2);
  });

  it("starts a session from the form, choosing the folder on the device", async () => {
    const page = await open(scheme);
    await page.getByRole("main").getByRole("button", { name: "New session" }).click();
    await page.getByTestId("new-session-form").waitFor();
    await page.getByRole("button", { name: "/home/ada/projects/atlas" }).click();
    const picker = page.getByRole("dialog", { name: "Choose a location on this device" });
    await picker.getByRole("button", { name: "Up one folder" }).click();
    await picker.getByRole("button", { name: "quillmar-site" }).waitFor();
    await dialogShown(page);
    await shot(page, `folder-picker-${scheme}`);
    await picker.getByRole("button", { name: "quillmar-site" }).click();
    await picker.getByText("No folders in here.").waitFor();
    await picker.getByRole("button", { name: "Choose this folder" }).click();
    await page.getByText("It starts on this device in quillmar-site when you send").waitFor();
    await page.getByRole("textbox").fill("Make the landing page load faster on phones.");
    const send = page.getByRole("button", { name: "Send" });
    expect(await send.isEnabled()).toBe(true);
    await send.evaluate((button) => Promise.all(button.getAnimations().map((a) => a.finished)));
    await shot(page, `new-session-${scheme}`);
  });
});
