// Text composed with the window's input method in the real application: the Enter that ends a
// composition picks the word and sends nothing; the next Enter sends. GTK's own input method
// composes a character from its code after Ctrl+Shift+U, as Chinese, Japanese and Korean input
// methods compose words, and WebKit hands the page the same keys for both.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fakeAgentControl as control, openScreen, startAppWithFakeAgent, type AppWithFakeAgent } from "../support/webdriver/app-with-fake-agent";
import { until } from "../support/webdriver/driver";
import type { AppSession } from "../support/webdriver/harness";

const enter = "\uE007";
const ctrl = "\uE009";
const shift = "\uE008";

let stack: AppWithFakeAgent;
let app: AppSession;

type Logged = { method: string; path: string; body: string };
const chatRequests = async () => ((await control("requests")) as Logged[]).filter((r) => r.method === "POST" && r.path === "/api/chat");
const valueOf = (selector: string) => app.execute<string | null>(`return document.querySelector(${JSON.stringify(selector)})?.value ?? null`);

/** Composes 漢 (U+6F22) through the input method and ends the composition with Enter. */
const compose = () => app.press([ctrl, shift, "u"], "6", "f", "2", "2", enter);

describe("an input method in the application", () => {
  beforeAll(async () => {
    stack = await startAppWithFakeAgent("e2e-input-method-token");
    app = stack.app;
  });

  afterAll(async () => {
    await stack?.close();
  });

  it("picks a word with Enter in the chat composer and sends only on the next Enter", async () => {
    await openScreen(app, "Chat");
    const composer = 'textarea[placeholder="Message…"]';
    expect(await until(() => app.execute<boolean>(`return document.querySelector(${JSON.stringify(composer)}) !== null`))).toBe(true);
    await app.execute(`document.querySelector(${JSON.stringify(composer)}).focus()`);
    await compose();
    expect(await until(async () => (await valueOf(composer)) === "漢", 5_000)).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(await chatRequests()).toEqual([]);

    await app.press(enter);
    expect(await until(async () => (await chatRequests()).length === 1, 10_000)).toBe(true);
    expect((await chatRequests())[0]!.body).toContain("漢");
  });
});
