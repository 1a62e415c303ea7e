// The chat in the real application against the fake agent: start a conversation, watch the
// reply stream in through the shell's HTTP bridge, and stop a second reply half-way.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  fakeAgentControl as control,
  findButton,
  openScreen,
  startAppWithFakeAgent,
  type AppWithFakeAgent,
} from "../support/webdriver/app-with-fake-agent";
import { until } from "../support/webdriver/driver";
import type { AppSession } from "../support/webdriver/harness";

const token = "e2e-chat-token";

let stack: AppWithFakeAgent;
let app: AppSession;

/** The text of every bubble of the conversation, in order. */
const bubbles = () => app.execute<string[]>('return [...document.querySelectorAll("[data-role]")].map((b) => b.textContent)');
const shows = (text: string) => app.execute<boolean>(`return document.body.textContent.includes(${JSON.stringify(text)})`);

const click = async (name: string) => app.click(await findButton(app, name));

async function type(text: string): Promise<void> {
  // The chat screen's code loads when the screen first opens, so its composer comes a moment after the click.
  const composer = 'textarea[placeholder="Message…"]';
  expect(await until(() => app.execute<boolean>(`return document.querySelector(${JSON.stringify(composer)}) !== null`))).toBe(true);
  await app.type(await app.find(composer), text);
}

describe("the chat in the application", () => {
  beforeAll(async () => {
    stack = await startAppWithFakeAgent(token);
    app = stack.app;
  });

  afterAll(async () => {
    await stack?.close();
  });

  it("starts a conversation and shows the reply as it streams in", async () => {
    await control("state", {
      chatScript: [
        ["conversation", { conversationIdentifier: "$conversation" }],
        ["token", { token: "Two devices" }],
        ["$hold", null],
        ["token", { token: " are online:" }],
        ["$hold", null],
        ["token", { token: " studio and laptop." }],
        ["usage", { promptTokens: 20, completionTokens: 9, totalTokens: 29 }],
      ],
    });
    await openScreen(app, "Chat");
    await type("Which devices are online?");
    await click("Send");

    // Each part shows while the rest is still on its way: the fake agent holds the stream until released.
    expect(await until(async () => (await bubbles()).at(-1) === "Two devices", 10_000)).toBe(true);
    await control("release", {});
    expect(await until(async () => (await bubbles()).at(-1) === "Two devices are online:", 10_000)).toBe(true);
    await control("release", {});
    expect(await until(async () => (await bubbles()).at(-1) === "Two devices are online: studio and laptop.", 10_000)).toBe(true);
    expect(await bubbles()).toEqual(["Which devices are online?", "Two devices are online: studio and laptop."]);
    expect(await until(() => shows("29 tokens"))).toBe(true);

    const log = (await control("requests")) as { method: string; path: string; authorization: string | null; body: string }[];
    const chats = log.filter((r) => r.path === "/api/chat");
    expect(chats).toHaveLength(1);
    expect(chats[0]!.authorization).toBe(`Bearer ${token}`);
    expect(JSON.parse(chats[0]!.body)).toEqual({
      node: "studio",
      nodeAddress: "100.64.0.1",
      capability: "qwen3:8b",
      conversationIdentifier: "",
      message: "Which devices are online?",
      tools: true,
    });
    // The new conversation appears in the sidebar's list.
    expect(await until(() => shows("Which devices are online?qwen3:8b"))).toBe(true);
  });

  it("stops a reply mid-stream and keeps what arrived", async () => {
    await control("state", {
      chatScript: [
        ["token", { token: "Let me think" }],
        ["$hold", null],
        ["token", { token: " about it." }],
      ],
    });
    await type("And tomorrow?");
    await click("Send");
    expect(await until(async () => (await bubbles()).at(-1) === "Let me think", 10_000)).toBe(true);
    const stopped = Date.now();
    await click("Stop");
    expect(await until(async () => (await app.button("Send")) !== null, 5_000)).toBe(true);
    expect(Date.now() - stopped).toBeLessThan(5_000);
    expect((await bubbles()).slice(-2)).toEqual(["And tomorrow?", "Let me think"]);
    expect(await app.execute<number>('return document.querySelectorAll("[role=alert]").length')).toBe(0);

    const chats = ((await control("requests")) as { path: string; body: string }[]).filter((r) => r.path === "/api/chat");
    const second = JSON.parse(chats[1]!.body) as { conversationIdentifier: string; message: string };
    expect(second.message).toBe("And tomorrow?");
    expect(second.conversationIdentifier).toMatch(/^conv-\d+$/);
  });

  it("keeps the usage line with its conversation: a new chat shows none", async () => {
    await control("state", {
      chatScript: [
        ["token", { token: "Counted." }],
        ["usage", { promptTokens: 200, completionTokens: 34, totalTokens: 234 }],
      ],
    });
    await type("Count my tokens.");
    await click("Send");
    expect(await until(() => shows("234 tokens"), 10_000)).toBe(true);
    await app.click(await app.find('button[aria-label="New chat"]'));
    expect(await until(async () => (await bubbles()).length === 0)).toBe(true);
    expect(await shows("234 tokens")).toBe(false);
  });

  it("opens the model picker and steps through it from the keyboard", async () => {
    const keys = { down: "\uE015", end: "\uE010", home: "\uE011", escape: "\uE00C" };
    const trigger = await app.find("[data-testid=chat-screen] button[aria-haspopup=menu]");
    const focused = () => app.execute<string>('return (document.activeElement.getAttribute("role") ?? "") + ":" + document.activeElement.textContent');
    const press = async (key: string) => app.type(await app.execute("return document.activeElement"), key);

    await app.type(trigger, keys.down);
    expect(await until(async () => (await focused()).startsWith("menuitem:"))).toBe(true);
    const first = await focused();
    await press(keys.end);
    const last = await focused();
    expect(last.startsWith("menuitem:")).toBe(true);
    await press(keys.home);
    expect(await focused()).toBe(first);
    await press(keys.escape);
    expect(await until(() => app.execute<boolean>('return document.querySelector("[role=menu]") === null'))).toBe(true);
    expect(await app.execute<boolean>("return document.activeElement === arguments[0]", trigger)).toBe(true);
  });
});
