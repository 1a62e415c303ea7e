// The real application in its own desktop against the fake agent, signed in with a control
// token, up to the main layout: what a walk-through through the screens starts from.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { until } from "./driver";
import { AppSession, Desktop, appBinary, repoRoot, type Proc } from "./harness";

const agentUrl = "http://127.0.0.1:36121";

/** Reads or changes the fake agent's state through its control API. */
export async function fakeAgentControl(path: string, body?: unknown): Promise<unknown> {
  const response = await fetch(`${agentUrl}/__control/${path}`, {
    method: body === undefined ? "GET" : "POST",
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return text === "" ? null : (JSON.parse(text) as unknown);
}

/** The version of the agent installed beside the application: the shell leaves a running agent alone only when it matches. */
export function installedAgentVersion(): string {
  const installed = join(dirname(appBinary), "quillmar");
  if (!existsSync(installed)) return "2.17.5";
  return spawnSync(installed, ["version"], { encoding: "utf8" }).stdout.split("\n")[0]?.trim() || "2.17.5";
}

export interface AppWithFakeAgent {
  desktop: Desktop;
  app: AppSession;
  agent: Proc;
  close(): Promise<void>;
}

/** Starts the fake agent requiring `token`, merges `state` into it, and starts the application until its main layout takes clicks. */
export async function startAppWithFakeAgent(token: string, state: Record<string, unknown> = {}): Promise<AppWithFakeAgent> {
  const desktop = await Desktop.start();
  try {
    return await startIn(desktop, token, state);
  } catch (error) {
    await desktop.close();
    throw error;
  }
}

async function startIn(desktop: Desktop, token: string, state: Record<string, unknown>): Promise<AppWithFakeAgent> {
  mkdirSync(join(desktop.dirs.home, ".quillmar"), { recursive: true });
  writeFileSync(join(desktop.dirs.home, ".quillmar", "control-token"), `${token}\n`);
  const agent = desktop.spawn(join(repoRoot, "tests/node_modules/.bin/tsx"), [join(repoRoot, "tests/support/fake-agent/main.ts")]);
  await agent.waitForOutput("fake agent listening");
  const current = (await fakeAgentControl("state")) as { status: Record<string, unknown> };
  await fakeAgentControl("state", { requireToken: token, ...state, status: { ...current.status, daemonVersion: installedAgentVersion() } });
  const app = await AppSession.start(desktop);
  const ready = async (script: string) => {
    if (!(await until(() => app.execute<boolean>(script)))) throw new Error(`the application did not get ready: ${script}`);
  };
  await ready('return document.querySelector("[data-view]")?.dataset.view === "main"');
  // The connecting veil fades out over the window before the page takes clicks.
  await ready('return document.querySelector("[data-testid=connecting-veil]") === null');
  return {
    desktop,
    app,
    agent,
    close: async () => {
      await app.close();
      await desktop.close();
    },
  };
}
