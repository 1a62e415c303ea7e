// The whole page in Chromium against the fake agent, with 10,000 sessions (over four devices, with
// sub-agents) and 10,000 stored chats against 20 of each: the longest main-thread task while the
// sessions and chats arrive on the running page and the sidebar takes them, while one session
// changes, while the Chat screen opens (it must answer), while the Network screen opens again and
// while the Sessions screen opens; and, for comparison, while the page starts with them. Target: a longest task under 200 ms in
// every case at 10,000 but the page's start, whose own script is a long task at any size; and the
// script heap after leaving the Sessions screen back within 2 MiB of its level before. The
// fake agent holds the agent's fixed port, so the benchmark holds the port lock.
//   SIDEBAR_BENCH_RUNS   page loads of each size (default 3)
import { spawnSync } from "node:child_process";
import type { Page } from "playwright-core";
import { buildPage, launchChromium, serveStatic, startFakeAgent } from "../../ui/tests/browser/harness";
import { median } from "./stats.mts";

const portLock = "/tmp/quillmar-agent-port.lock";
if (process.env.QUILLMAR_AGENT_PORT_HELD !== "1") {
  const held = spawnSync("flock", [portLock, process.execPath, ...process.execArgv, ...process.argv.slice(1)], {
    stdio: "inherit",
    env: { ...process.env, QUILLMAR_AGENT_PORT_HELD: "1" },
  });
  process.exit(held.status ?? 1);
}

const runs = Number(process.env.SIDEBAR_BENCH_RUNS ?? 3);
const target = 200;
const agents = ["claude-code", "codex", "opencode", "shell"];

/** `count` sessions over four devices, a tenth of them sub-agents, a third running. */
function sessionsOverview(count: number) {
  const devices = ["local", "laptop", "gpu-server-01", "Ada’s Mac mini"].map((node, d) => ({
    node,
    thisDevice: d === 0,
    online: d !== 3,
    supported: true,
    enabled: true,
    agents,
    projects: [{ name: "quillmar", path: "/home/ada/src/quillmar" }],
    sessions: [] as Record<string, unknown>[],
  }));
  for (let i = 0; i < count; i++) {
    const device = devices[i % devices.length]!;
    const parent = i % 10 === 9 ? `s${i - devices.length}` : "";
    device.sessions.push({
      identifier: `s${i}`,
      agent: agents[i % agents.length],
      workspace: i % 3 === 0 ? "/home/ada/src/quillmar/ui" : `/home/ada/src/project-${i % 40}`,
      state: i % 3 === 0 ? "running" : "exited",
      working: i % 6 === 0,
      awaitingPermission: i === 6,
      parentIdentifier: parent,
      label: parent === "" ? "" : "tests",
      title: i % 2 === 0 ? `Session ${i}: tidy the sidebar and keep every title exact` : "",
      startedAt: new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString(),
      endedAt: i % 3 === 0 ? "" : new Date(Date.UTC(2026, 0, 1) + i * 60_000 + 30_000).toISOString(),
    });
  }
  return { policy: { enabled: true, agents, terminalAllowed: true, approvals: "commands" }, devices };
}

function conversations(count: number) {
  return Array.from({ length: count }, (_, i) => ({
    Identifier: `c${i}`,
    Node: i % 2 === 0 ? "studio" : "laptop",
    Capability: "llama/qwen3-8b",
    Title: i % 3 === 0 ? "" : `Chat ${i} about the trip plans for the summer`,
    Preview: `Preview of chat ${i}`,
    MessageCount: 4,
  }));
}

/** Long tasks of the page (50 ms and longer, as the browser reports them) from now on. */
async function watchTasks(page: Page): Promise<() => Promise<number>> {
  await page.evaluate(() => {
    const w = window as unknown as { longest: number; tasks?: PerformanceObserver };
    w.longest = 0;
    w.tasks ??= new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) w.longest = Math.max(w.longest, entry.duration);
    });
    w.tasks.observe({ type: "longtask", buffered: false });
  });
  return async () => {
    // The last task's entry arrives after it ends: a frame and a turn later.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 50))));
    return page.evaluate(() => (window as unknown as { longest: number }).longest);
  };
}

/** The script heap in use after a full collection, in MiB. */
async function heapMiB(page: Page): Promise<number> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = (await cdp.send("Runtime.getHeapUsage")) as { usedSize: number };
  await cdp.detach();
  return usedSize / 2 ** 20;
}

interface Round {
  start: number;
  arrive: number;
  update: number;
  chat: number;
  network: number;
  sessions: number;
  sessionsHeapLeftMiB: number;
  chatAnswerMs: number;
}

const cases: [Exclude<keyof Round, "chatAnswerMs" | "sessionsHeapLeftMiB">, string][] = [
  ["arrive", "sessions and chats arrive"],
  ["update", "one session changes"],
  ["chat", "the Chat screen opens"],
  ["network", "the Network screen opens again"],
  ["sessions", "the Sessions screen opens"],
];

async function round(page: Page, url: string, agent: Awaited<ReturnType<typeof startFakeAgent>>, size: number): Promise<Round> {
  const nav = page.getByRole("navigation", { name: "Sidebar" });
  const rows = nav.locator("button.row-button[title]");

  // The page's start with every session and chat there from the first answer.
  await agent.control("reset", {});
  await agent.control("state", { sessionsOverview: sessionsOverview(size), conversations: conversations(size) });
  await page.addInitScript(() => {
    const w = window as unknown as { longest: number };
    w.longest = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) w.longest = Math.max(w.longest, entry.duration);
    }).observe({ type: "longtask", buffered: true });
  });
  await page.goto(url, { waitUntil: "domcontentloaded" });
  await rows.nth(2).waitFor({ timeout: 60_000 });
  await page.getByTestId("connecting-veil").waitFor({ state: "detached", timeout: 60_000 });
  await page.waitForTimeout(500);
  const start = await page.evaluate(() => (window as unknown as { longest: number }).longest);

  // The running page, which had nothing to list, is sent them all at once.
  await agent.control("state", { sessionsOverview: sessionsOverview(0), conversations: [] });
  await nav.getByText("Agents and terminals you start on any device appear here.").waitFor({ timeout: 25_000 });
  let longest = await watchTasks(page);
  await agent.control("state", { sessionsOverview: sessionsOverview(size), conversations: conversations(size) });
  await rows.nth(2).waitFor({ timeout: 25_000 });
  const arrive = await longest();

  // The session waiting for permission heads the list; its new title must reach the sidebar.
  longest = await watchTasks(page);
  const overview = sessionsOverview(size);
  const waiting = overview.devices[2]!.sessions.find((session) => session.identifier === "s6")!;
  waiting.title = "Renamed while the sidebar shows ten thousand sessions";
  await agent.control("state", { sessionsOverview: overview });
  await nav.getByTitle(/^Renamed while the sidebar shows/).first().waitFor({ timeout: 25_000 });
  const update = await longest();

  // The Chat section lies under the sessions: the click scrolls the sidebar down to it.
  longest = await watchTasks(page);
  const asked = Date.now();
  await nav.getByRole("button", { name: "Chat", exact: true }).click({ timeout: 25_000 });
  await page.locator('main[data-screen="chat"]').waitFor({ timeout: 25_000 });
  const chatAnswerMs = Date.now() - asked;
  const chat = await longest();

  longest = await watchTasks(page);
  await nav.getByRole("button", { name: "Network", exact: true }).click({ timeout: 25_000 });
  await page.locator('main[data-screen="network"]').waitFor({ timeout: 25_000 });
  const network = await longest();

  // The Sessions screen lists every session of every device; once left for the Network screen
  // again, the script heap is back where it was.
  await page.waitForTimeout(500);
  const before = await heapMiB(page);
  longest = await watchTasks(page);
  await nav.getByRole("button", { name: "Agent sessions", exact: true }).click({ timeout: 25_000 });
  await page.locator('main[data-screen="sessions"]').waitFor({ timeout: 25_000 });
  await page.getByRole("main").getByRole("heading", { level: 2 }).first().waitFor({ timeout: 25_000 });
  const sessions = await longest();
  await nav.getByRole("button", { name: "Network", exact: true }).click({ timeout: 25_000 });
  await page.locator('main[data-screen="network"]').waitFor({ timeout: 25_000 });
  await page.waitForTimeout(500);
  const sessionsHeapLeftMiB = (await heapMiB(page)) - before;
  return { start, arrive, update, chat, network, sessions, sessionsHeapLeftMiB, chatAnswerMs };
}

async function main(): Promise<void> {
  const site = await serveStatic(await buildPage());
  const agent = await startFakeAgent();
  const browser = await launchChromium();
  try {
    const results = new Map<number, Round[]>([
      [20, []],
      [10_000, []],
    ]);
    for (let run = 0; run < runs; run++) {
      for (const size of results.keys()) {
        const context = await browser.newContext({ viewport: { width: 1160, height: 780 } });
        const page = await context.newPage();
        results.get(size)!.push(await round(page, site.url, agent, size));
        await context.close();
      }
    }
    let failed = false;
    const of = (size: number, key: keyof Round) => median(results.get(size)!.map((r) => r[key]));
    const shown = (ms: number) => (ms === 0 ? "under 50" : ms.toFixed(0));
    for (const [key, what] of cases) {
      const small = of(20, key);
      const large = of(10_000, key);
      console.log(`sidebar: ${what}: longest task ${shown(small)} ms at 20 sessions and chats, ${shown(large)} ms at 10,000 (median of ${runs})`);
      console.log(`sidebar-longest-task-${key}-10000 ${large.toFixed(0)} (target under ${target})`);
      if (large >= target) failed = true;
    }
    const left = of(10_000, "sessionsHeapLeftMiB");
    console.log(`sidebar: the script heap after leaving the Sessions screen against before opening it: ${of(20, "sessionsHeapLeftMiB").toFixed(2)} MiB at 20, ${left.toFixed(2)} MiB at 10,000`);
    console.log(`sidebar-sessions-10000-heap-left-mib ${left.toFixed(2)} (target under 2)`);
    if (left >= 2) failed = true;
    console.log(`sidebar: the page's start with them: longest task ${shown(of(20, "start"))} ms at 20, ${shown(of(10_000, "start"))} ms at 10,000`);
    console.log(`sidebar: the Chat screen answered in ${of(20, "chatAnswerMs")} ms at 20, ${of(10_000, "chatAnswerMs")} ms at 10,000`);
    if (failed) process.exitCode = 1;
  } finally {
    await browser.close();
    await agent.stop();
    await site.close();
  }
}

await main();
