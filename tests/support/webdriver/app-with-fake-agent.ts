// The real application in its own desktop against the fake agent, signed in with a control
// token, up to the main layout: what a walk-through through the screens starts from.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { until } from "./driver";
import { AppSession, Desktop, installedAgentVersion, repoRoot, type ElementRef, type Proc, type StackOptions } from "./harness";

export { installedAgentVersion };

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

type State = Record<string, unknown>;
/** What a test changes in the fake agent's state: fields to merge, or a function of the agent's
 *  own state answering them (for lists that grow rather than replace). */
export type StateChange = State | ((current: State) => State);

/** Starts the fake agent in `desktop`, requiring `token`, which it writes where the application
 *  reads it, with `change` merged into the agent's own state; its status (the agent's own unless
 *  the change gives one) carries the installed agent's version, so the shell leaves it running. */
export async function startFakeAgent(desktop: Desktop, token: string, change: StateChange = {}): Promise<Proc> {
  mkdirSync(join(desktop.dirs.home, ".quillmar"), { recursive: true });
  writeFileSync(join(desktop.dirs.home, ".quillmar", "control-token"), `${token}\n`);
  const agent = desktop.spawn(join(repoRoot, "tests/node_modules/.bin/tsx"), [join(repoRoot, "tests/support/fake-agent/main.ts")]);
  await agent.waitForOutput("fake agent listening");
  const current = (await fakeAgentControl("state")) as State;
  const state = typeof change === "function" ? change(current) : change;
  const status = { ...((state.status ?? current.status) as State), daemonVersion: installedAgentVersion() };
  await fakeAgentControl("state", { requireToken: token, ...state, status });
  return agent;
}

/** Waits until the page shows `view` ("main", "signIn", …) and the connecting veil over it has
 *  faded, so that the page takes clicks. */
export async function waitForView(app: AppSession, view: string, timeoutMs = 30_000): Promise<void> {
  const ready = async (script: string) => {
    if (!(await until(() => app.execute<boolean>(script), timeoutMs))) throw new Error(`the application did not get ready: ${script}`);
  };
  await ready(`return document.querySelector("[data-view]")?.dataset.view === ${JSON.stringify(view)}`);
  await ready('return document.querySelector("[data-testid=connecting-veil]") === null');
}

/** Waits for the first enabled button inside `within` whose accessible label or text (spaces
 *  collapsed) is `name`, as a user names it. */
export async function findButton(app: AppSession, name: string, within = "body", timeoutMs = 15_000): Promise<ElementRef> {
  let found: ElementRef | null = null;
  const look = async () =>
    (found = await app.execute<ElementRef | null>(
      `return [...document.querySelector(arguments[1])?.querySelectorAll("button") ?? []].find((b) => !b.disabled &&
         (b.getAttribute("aria-label") === arguments[0] || b.textContent.replace(/\\s+/g, " ").trim() === arguments[0])) ?? null`,
      name,
      within,
    )) !== null;
  if (!(await until(look, timeoutMs))) throw new Error(`no button ${JSON.stringify(name)} in ${within}`);
  return found!;
}

/** Opens a screen from the sidebar. */
export async function openScreen(app: AppSession, label: string): Promise<void> {
  await app.click(await findButton(app, label, 'nav[aria-label="Sidebar"]'));
}

/** Opens a settings page from the Settings frame's navigation, opening Settings first when it is
 *  not shown. */
export async function openSettingsPage(app: AppSession, label: string): Promise<void> {
  if (!(await app.execute<boolean>('return document.querySelector(\'nav[aria-label="Settings"]\') !== null'))) await openScreen(app, "Settings");
  // The Agents page joins the list once the agent has answered its integrations and moves every
  // row under it down: a click before then can land on the row above the one meant.
  await findButton(app, "Agents", 'nav[aria-label="Settings"]');
  await app.click(await findButton(app, label, 'nav[aria-label="Settings"]'));
}

export interface AppWithFakeAgent {
  desktop: Desktop;
  app: AppSession;
  agent: Proc;
  close(): Promise<void>;
}

export interface AppWithFakeAgentOptions extends StackOptions {
  /** A desktop already started (with other programs in it); `close` ends it with the rest. */
  desktop?: Desktop;
  /** The view to wait for (default the main layout), and how long. */
  view?: string;
  viewTimeoutMs?: number;
  /** Start the application apart from the driver, so that it outlives a session (`AppSession.attach`). */
  attach?: boolean;
}

/** Starts the fake agent requiring `token`, merges `change` into its state, and starts the
 *  application until its view (the main layout unless `options` say otherwise) takes clicks. */
export async function startAppWithFakeAgent(token: string, change: StateChange = {}, options: AppWithFakeAgentOptions = {}): Promise<AppWithFakeAgent> {
  const desktop = options.desktop ?? (await Desktop.start());
  try {
    const agent = await startFakeAgent(desktop, token, change);
    const app = options.attach ? await AppSession.attach(desktop, options) : await AppSession.start(desktop, options);
    try {
      await waitForView(app, options.view ?? "main", options.viewTimeoutMs);
    } catch (error) {
      await app.close();
      throw error;
    }
    return {
      desktop,
      app,
      agent,
      close: async () => {
        await app.close();
        await desktop.close();
      },
    };
  } catch (error) {
    await desktop.close();
    throw error;
  }
}
