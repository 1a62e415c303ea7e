// Answers to a coding agent in the real application, against a slow agent: three quick clicks on a
// permission's option send one answer, the options stay off while it is on its way and until the
// stream reports the request resolved, and the card then says who answered.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fakeAgentControl, findButton, openScreen, startAppWithFakeAgent, type AppWithFakeAgent } from "../support/webdriver/app-with-fake-agent";
import { until, type AppSession } from "../support/webdriver/harness";

let stack: AppWithFakeAgent;
let app: AppSession;

interface Logged {
  method: string;
  path: string;
  body: string;
}
const answers = async () => ((await fakeAgentControl("requests")) as Logged[]).filter((r) => r.method === "POST" && r.path.endsWith("/permission"));

const card = "#permission-perm-migrate";
const cardText = () => app.execute<string>("return document.querySelector(arguments[0])?.textContent ?? ''", card);
const optionsOff = () =>
  app.execute<boolean[]>("return [...document.querySelectorAll(arguments[0] + ' button')].filter((b) => b.textContent.trim() !== 'Show the tool call' && !b.getAttribute('aria-expanded')).map((b) => b.disabled)", card);

beforeAll(async () => {
  stack = await startAppWithFakeAgent("answers-e2e-token", {
    // The agent takes two seconds to take an answer, then reports the request resolved.
    sessionStreams: { "local/s-perm": { recording: "permission", answerDelayMs: 2_000 } },
    sessionsOverview: {
      policy: { enabled: true, agents: ["claude-code"], terminalAllowed: true, approvals: "commands" },
      devices: [
        {
          node: "local",
          thisDevice: true,
          online: true,
          supported: true,
          enabled: true,
          canElicit: true,
          agents: ["claude-code"],
          sessions: [{ identifier: "s-perm", kind: "agent", agent: "claude-code", workspace: "/home/ada/projects/atlas", state: "running", callerName: "" }],
        },
      ],
    },
  });
  app = stack.app;
}, 90_000);

afterAll(async () => {
  await stack?.close();
});

describe("answering a slow agent", () => {
  it("sends one permission answer for three quick clicks, and shows it once the agent took it", async () => {
    await openScreen(app, "Agent sessions");
    await app.click(await findButton(app, "Open", "[data-testid='session-row-local/s-perm']"));
    const allow = await findButton(app, "Allow once", card, 30_000);
    for (let click = 0; click < 3; click++) {
      // A click on an option already turned off may be refused by the driver: a user's click would do nothing either.
      await app.click(allow).catch(() => undefined);
    }
    expect(await optionsOff()).toEqual([true, true, true]);
    const resolved = await until(cardText, (text) => text.includes("Allow once — from this device"), 20_000);
    expect(resolved).toContain("Allow once — from this device");
    const sent = await answers();
    expect(sent.map((r) => [r.path, JSON.parse(r.body)])).toEqual([["/api/sessions/local/s-perm/permission", { request: "perm-migrate", option: "allow" }]]);
  });
});
