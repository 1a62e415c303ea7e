// Days in the tray, compressed: the real application against the fake agent, left idle on the
// Network map, left idle on a live session that receives two records a second, and walked through
// eleven screens, one every ten seconds, each part in a freshly started application. For each part
// it prints the web process's private memory (least-squares slope over the measured minutes, after
// a warm-up), where that memory lies (by kind of mapping), the page's DOM size, and the CPU of the
// web and application processes.
//
// The warm-up is long because the web process's memory rises fast for its first minutes on a live
// session and while navigating (in WebKit's allocator; the script heap stays flat) and slowly after
// them. On a session, 20 minutes: the five-minute means were 76, 82, 84 and 85 MiB (about +16
// MiB/h after the eighth minute). Navigating, an hour: the ten-minute means were 81, 88, 90, 91,
// 92 and 94 MiB (about +11 MiB/h after the tenth). A slope over the first minutes measures that
// filling, not what a day in the tray adds.
//
//   SOAK_MINUTES   measured minutes of each part, after its warm-up (default 10)
//   SOAK_PARTS     the parts to run, comma-separated (default "map,session,navigate")
//   SOAK_SAMPLE_S  seconds between samples (default 30, fewer for short parts)
//   SOAK_WARMUP_S  seconds at the start of each part left out of the slope (default 480, less for
//                  short parts: at most four fifths of the measured time, and navigating at least
//                  one round of the screens)
//   SOAK_UPDATE_MS how often the fake agent's live data changes (default 200; 0 for never)
//   SOAK_NAV_S     seconds between screen changes while navigating (default 10)
//   SOAK_VERBOSE=1 prints every sample
//   SOAK_VISITS    visits of each screen in the part "screens" (default 100), which is not in the
//                  default list: each screen entered and left that often, and the memory it kept;
//                  SOAK_SCREENS names the screens to visit (comma-separated labels; default all)
//   SOAK_MAP_ACTIVE=1      on the map, the pointer moves every ten seconds, as with someone at the
//                          window (the packets rest once nobody has done anything for a while)
//   SOAK_REDUCED_MOTION=1  the desktop asks for reduced motion (GTK's animations off)
// JSC_*, WEBKIT_* and MALLOC_* variables of the run reach the application (JSC_logGC=2 logs the
// script heap's collections, MALLOC_ARENA_MAX=2 limits the C library's heaps, for instance), and SOAK_APP_LOG=<path> keeps what the application printed
// in <path>-<part>.log.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { deviceFleet } from "../../tests/support/fake-agent/areas/devices";
import {
  fakeAgentControl,
  findButton,
  openScreen,
  startFakeAgent,
  waitForView,
} from "../../tests/support/webdriver/app-with-fake-agent";
import { AppSession, Desktop, sleep, until } from "../../tests/support/webdriver/harness";
import { appProcess, procStat, ticksPerSecond, webKitProcess } from "../../tests/support/webdriver/processes";

const minutes = Number(process.env.SOAK_MINUTES ?? 10);
const measuredSeconds = minutes * 60;
const sampleSeconds = Number(process.env.SOAK_SAMPLE_S ?? Math.max(5, Math.min(30, measuredSeconds / 20)));
const warmupSeconds = Number(process.env.SOAK_WARMUP_S ?? Math.min(480, measuredSeconds * 0.8));
const updateMs = Number(process.env.SOAK_UPDATE_MS ?? 200);
const navSeconds = Number(process.env.SOAK_NAV_S ?? 10);
const mapActive = process.env.SOAK_MAP_ACTIVE === "1";
const parts = (process.env.SOAK_PARTS ?? "map,session,navigate").split(",").filter((p) => p !== "");

const targets: Record<string, number> = { map: 30, session: 30, navigate: 60 };
const mapCpuTarget = 0.25;

const token = "soak-token";
const agentUrl = "http://127.0.0.1:36121";
const session = { node: "local", identifier: "soak" };

// ---- processes, from /proc -------------------------------------------------------------------

/** Private memory of a process, in KiB, by kind of mapping: every private page, except the clean
 *  pages of files, which count as private only while no other process maps the same file (other
 *  web processes of the machine come and go) and which the kernel may drop at any time. */
function privateMemory(pid: number): Map<string, number> {
  const byKind = new Map<string, number>();
  let kind = "";
  for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const mapping = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (mapping) {
      kind = mappingKind(mapping[1]!);
      continue;
    }
    const size = /^Private_(Clean|Dirty):\s+(\d+) kB/.exec(line);
    if (!size || (size[1] === "Clean" && (kind === "libraries" || kind === "files"))) continue;
    byKind.set(kind, (byKind.get(kind) ?? 0) + Number(size[2]));
  }
  return byKind;
}

function mappingKind(name: string): string {
  if (name === "") return "anonymous";
  if (name.startsWith("[")) return name.replace(/:.*\]$/, "]");
  if (name.startsWith("/memfd:") || name.includes("(deleted)")) return `shared: ${name.replace(/^\/memfd:/, "").replace(/ \(deleted\)$/, "")}`;
  if (/\.so(\.|$)/.test(name)) return "libraries";
  return "files";
}

const total = (byKind: Map<string, number>) => [...byKind.values()].reduce((sum, kib) => sum + kib, 0);

// ---- the page ------------------------------------------------------------------------------

async function domNodes(app: AppSession): Promise<number | null> {
  try {
    return await app.execute<number>('return document.getElementsByTagName("*").length');
  } catch {
    return null;
  }
}

/** The live data the fake agent changes, the way a busy device's agent does. */
function startUpdates(): () => void {
  if (updateMs <= 0) return () => {};
  let n = 0;
  let running = false;
  const timer = setInterval(() => {
    if (running) return;
    running = true;
    n += 1;
    const received = ((n * 37_000_000) % 4_700_000_000) + 100_000_000;
    void fakeAgentControl("state", {
      downloads: { downloads: [{ modality: "coding", fileName: "qwen2.5-coder-7b-q4_k_m.gguf", state: "downloading", receivedBytes: received, totalBytes: 4_800_000_000 }] },
      runners: [{ modality: "chat", engineName: "llamacpp", modelFileName: "qwen3-8b-q4_k_m.gguf", modelIdentifier: "qwen3:8b", status: { state: "healthy", inFlight: n % 4 } }],
    })
      .catch(() => undefined)
      .finally(() => (running = false));
  }, updateMs);
  return () => clearInterval(timer);
}

/** Two records a second on the live session, as another device typing would add them. */
function startRecords(): () => void {
  let n = 0;
  const timer = setInterval(() => {
    n += 1;
    void fetch(`${agentUrl}/api/sessions/${session.node}/${session.identifier}/prompt`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
      body: JSON.stringify({ text: `Record ${n}: keep going with the next step of the plan.` }),
    }).catch(() => undefined);
  }, 500);
  return () => clearInterval(timer);
}

const screens: [kind: "sidebar" | "settings", label: string][] = [
  ["sidebar", "Network"],
  ["sidebar", "Agent sessions"],
  ["sidebar", "Chat"],
  ["sidebar", "Quillmar media"],
  ["sidebar", "Gallery"],
  ["sidebar", "ComfyUI"],
  ["settings", "User"],
  ["settings", "API keys"],
  ["settings", "Devices"],
  ["settings", "Hardware"],
  ["settings", "Models"],
];
// Walking the screens, the first visit of each loads its code and fills the caches it draws from
// once; the slope is of what the rounds after it add, so the warm-up covers the first round.
const navigateWarmup = Number(process.env.SOAK_WARMUP_S ?? Math.max(warmupSeconds, screens.length * navSeconds + 10));

/** Clicks, in the page itself, the first enabled button under `within` named `name`; answers
 *  whether there was one. */
const clickInPage = (app: AppSession, name: string, within: string) =>
  app.execute<boolean>(
    `const button = [...document.querySelector(arguments[1])?.querySelectorAll("button") ?? []].find((b) => !b.disabled &&
       (b.getAttribute("aria-label") === arguments[0] || b.textContent.replace(/\\s+/g, " ").trim() === arguments[0]));
     button?.click();
     return button !== undefined;`,
    name,
    within,
  );

/** Opens a screen from the sidebar, or a settings page from the Settings frame's navigation. The
 *  settings pages are clicked in the page: the driver's clicks on them were lost now and then
 *  while live updates streamed in (the element they had found was reported stale). */
async function openOne(app: AppSession, [kind, label]: (typeof screens)[number]): Promise<void> {
  if (kind === "sidebar") return openScreen(app, label);
  const settings = 'nav[aria-label="Settings"]';
  if (!(await until(() => clickInPage(app, label, settings), (clicked) => clicked, 1))) {
    await clickInPage(app, "Settings", 'nav[aria-label="Sidebar"]');
    if (!(await until(() => clickInPage(app, label, settings), (clicked) => clicked, 30_000))) throw new Error(`no settings page ${label}`);
  }
}

async function openSession(app: AppSession): Promise<void> {
  await openScreen(app, "Network");
  const row = await app.execute<unknown>(
    `return [...document.querySelectorAll('nav[aria-label="Sidebar"] button')].find((b) => b.textContent.includes("soak-workspace")) ?? null`,
  );
  if (row === null) throw new Error("the live session is not in the sidebar");
  await app.click(row as never);
  await app.execute("return new Promise((r) => setTimeout(r, 500))");
}

// ---- a part --------------------------------------------------------------------------------

interface Sample {
  seconds: number;
  privateKiB: number;
  byKind: Map<string, number>;
  dom: number | null;
  webTicks: number;
  appTicks: number;
}

function slopeMiBPerHour(samples: Sample[]): number {
  const xs = samples.map((s) => s.seconds / 3600);
  const ys = samples.map((s) => s.privateKiB / 1024);
  const mx = xs.reduce((a, b) => a + b, 0) / xs.length;
  const my = ys.reduce((a, b) => a + b, 0) / ys.length;
  let num = 0;
  let den = 0;
  for (let i = 0; i < xs.length; i++) {
    num += (xs[i]! - mx) * (ys[i]! - my);
    den += (xs[i]! - mx) ** 2;
  }
  return den === 0 ? 0 : num / den;
}

function kindChanges(first: Sample, last: Sample): string {
  const kinds = new Set([...first.byKind.keys(), ...last.byKind.keys()]);
  return [...kinds]
    .map((kind) => [kind, ((last.byKind.get(kind) ?? 0) - (first.byKind.get(kind) ?? 0)) / 1024, (last.byKind.get(kind) ?? 0) / 1024] as const)
    .filter(([, change, size]) => Math.abs(change) >= 0.5 || size >= 20)
    .sort((a, b) => Math.abs(b[1]) - Math.abs(a[1]))
    .map(([kind, change, size]) => `${kind} ${size.toFixed(0)} MiB (${change >= 0 ? "+" : ""}${change.toFixed(1)})`)
    .join(", ");
}

async function runPart(name: string, app: AppSession, pids: { app: number; web: number }, during: (elapsed: number) => Promise<void>, warmup = warmupSeconds): Promise<boolean> {
  const samples: Sample[] = [];
  const start = Date.now();
  const take = async () => {
    if (process.env.SOAK_VERBOSE === "1" && samples.length > 0) {
      const last = samples.at(-1)!;
      console.log(`  ${last.seconds.toFixed(0)} s: ${(last.privateKiB / 1024).toFixed(1)} MiB, DOM ${last.dom ?? "?"}`);
    }
    samples.push({
      seconds: (Date.now() - start) / 1000,
      privateKiB: total(privateMemory(pids.web)),
      byKind: privateMemory(pids.web),
      dom: await domNodes(app),
      webTicks: procStat(pids.web)?.cpuTicks ?? 0,
      appTicks: procStat(pids.app)?.cpuTicks ?? 0,
    });
  };
  await take();
  let nextSample = sampleSeconds;
  for (;;) {
    const elapsed = (Date.now() - start) / 1000;
    if (elapsed >= warmup + measuredSeconds) break;
    await during(elapsed);
    if (elapsed >= nextSample) {
      await take();
      nextSample += sampleSeconds;
    }
    await sleep(250);
  }
  await take();

  const counted = samples.filter((s) => s.seconds >= warmup);
  const first = counted[0]!;
  const last = counted.at(-1)!;
  const slope = slopeMiBPerHour(counted);
  const span = last.seconds - first.seconds;
  const cores = (ticks: number) => ticks / ticksPerSecond / Math.max(span, 1);
  const webCpu = cores(last.webTicks - first.webTicks);
  const appCpu = cores(last.appTicks - first.appTicks);
  const mib = (kib: number) => (kib / 1024).toFixed(1);
  console.log(`\nsoak ${name}: ${(span / 60).toFixed(1)} min measured, ${counted.length} samples every ${sampleSeconds} s after ${warmup} s of warm-up`);
  console.log(`  web process private memory ${mib(first.privateKiB)} → ${mib(last.privateKiB)} MiB, slope ${slope >= 0 ? "+" : ""}${slope.toFixed(1)} MiB/h (target < ${targets[name]})`);
  // What the warm-up left out, for comparison: the first minutes' filling, not part of the target.
  const filling = samples.filter((s) => s.seconds >= 60 && s.seconds <= warmup);
  if (filling.length >= 3) {
    const early = slopeMiBPerHour(filling);
    console.log(`  during the warm-up, from 60 s: ${mib(filling[0]!.privateKiB)} → ${mib(filling.at(-1)!.privateKiB)} MiB, slope ${early >= 0 ? "+" : ""}${early.toFixed(1)} MiB/h`);
  }
  console.log(`  by kind: ${kindChanges(first, last)}`);
  console.log(`  DOM ${samples[0]!.dom ?? "?"} → ${first.dom ?? "?"} → ${last.dom ?? "?"} elements (start, after warm-up, end)`);
  console.log(`  CPU: web process ${webCpu.toFixed(3)} cores, application ${appCpu.toFixed(3)} cores`);
  if (process.env.SOAK_APP_LOG) writeFileSync(`${process.env.SOAK_APP_LOG}-${name}.log`, app.driver.output);
  console.log(`soak-${name}-slope-mib-per-h ${slope.toFixed(1)}`);
  console.log(`soak-${name}-dom-elements ${last.dom ?? -1}`);
  console.log(`soak-${name}-web-cpu-cores ${webCpu.toFixed(3)}`);
  let ok = slope < (targets[name] ?? Infinity);
  if (name === "map") {
    console.log(`soak-map-cpu-cores ${(webCpu + appCpu).toFixed(3)} (web and application; target < ${mapCpuTarget})`);
    ok &&= webCpu + appCpu < mapCpuTarget;
  }
  return ok;
}

// ---- the run -------------------------------------------------------------------------------

/** Each screen entered and left `visits` times, from and back to the Network list (which draws
 *  nothing that moves); prints what the web process kept per hundred visits. */
async function visitScreens(app: AppSession, pids: { app: number; web: number }): Promise<boolean> {
  const visits = Number(process.env.SOAK_VISITS ?? 100);
  await openScreen(app, "Network");
  await app.click(await findButton(app, "List", "main"));
  const mib = () => total(privateMemory(pids.web)) / 1024;
  console.log(`\nsoak screens: each entered and left ${visits} times, after a first visit that loads its code`);
  // The first screen again at the end: what the script heap has not collected yet weighs on
  // whichever screen is measured while it grows, and a screen that keeps memory does so twice.
  const only = process.env.SOAK_SCREENS?.split(",");
  const chosen = screens.slice(1).filter(([, label]) => !only || only.includes(label));
  for (const screen of [...chosen, chosen[0]!]) {
    const before = { mib: 0, dom: null as number | null };
    try {
      await openOne(app, screen);
      await openScreen(app, "Network");
      before.mib = mib();
      before.dom = await domNodes(app);
      for (let i = 0; i < visits; i++) {
        await openOne(app, screen);
        await openScreen(app, "Network");
      }
    } catch (error) {
      const shown = await app.execute<string>('return `${document.querySelector("main")?.dataset.screen}: ${document.querySelector("main")?.textContent.slice(0, 120)}`').catch(() => "?");
      console.log(`  ${screen[1].padEnd(16)} could not be visited: ${(error as Error).message.split("\n")[0]} (showing ${shown})`);
      continue;
    }
    await sleep(5000);
    const kept = mib() - before.mib;
    console.log(`  ${screen[1].padEnd(16)} ${kept >= 0 ? "+" : ""}${((kept * 100) / visits).toFixed(1)} MiB per 100 visits; DOM ${before.dom} → ${await domNodes(app)}`);
    console.log(`soak-screen-${screen[1].toLowerCase().replace(/\W+/g, "-")}-mib-per-100-visits ${((kept * 100) / visits).toFixed(1)}`);
  }
  if (process.env.SOAK_APP_LOG) writeFileSync(`${process.env.SOAK_APP_LOG}-screens.log`, app.driver.output);
  return true;
}

/** The application started afresh for one part, until `body` ends. */
async function withApp(desktop: Desktop, body: (app: AppSession, pids: { app: number; web: number }) => Promise<boolean>): Promise<boolean> {
  const env = Object.fromEntries(Object.entries(process.env).filter(([name]) => /^(JSC|WEBKIT|MALLOC)_/.test(name)));
  // Drawn as users' views are (without compositing where there is no GPU), not as the tests'.
  const app = await AppSession.start(desktop, { env: { ...env, QUILLMAR_TEST_DRAW_AS_USERS: "1" } });
  try {
    await waitForView(app, "main", 60_000);
    const appPid = appProcess(app.driver.child.pid!);
    const web = webKitProcess(appPid);
    if (web === null) throw new Error("the application has no web process");
    return await body(app, { app: appPid, web });
  } finally {
    await app.close();
  }
}

async function main(): Promise<boolean> {
  const desktop = await Desktop.start();
  const stops: (() => void)[] = [];
  try {
    await startFakeAgent(desktop, token, (current) => ({
      ...deviceFleet(),
      sessionStreams: { [`${session.node}/${session.identifier}`]: { recording: "atlas" } },
      sessionsOverview: {
        ...(current.sessionsOverview as object),
        devices: [
          {
            node: session.node,
            thisDevice: true,
            online: true,
            supported: true,
            enabled: true,
            agents: ["claude-code"],
            sessions: [{ identifier: session.identifier, kind: "agent", agent: "claude-code", workspace: "/home/ada/soak-workspace", state: "running", callerName: "" }],
          },
        ],
      },
    }));
    if (process.env.SOAK_REDUCED_MOTION === "1") {
      mkdirSync(join(desktop.dirs.config, "gtk-3.0"), { recursive: true });
      writeFileSync(join(desktop.dirs.config, "gtk-3.0", "settings.ini"), "[Settings]\ngtk-enable-animations=0\n");
    }
    console.log(`soak: ${parts.join(", ")}, ${minutes} min measured each after a warm-up, each in a fresh application; updates every ${updateMs} ms`);
    stops.push(startUpdates());

    let ok = true;
    for (const part of parts) {
      if (part === "map") {
        ok =
          (await withApp(desktop, async (app, pids) => {
            await openScreen(app, "Network");
            await app.click(await findButton(app, "Map", "main"));
            let next = 0;
            return runPart("map", app, pids, async (elapsed) => {
              // Someone at the window: the pointer moves now and then, so the packets never rest.
              if (!mapActive || elapsed < next) return;
              next += 10;
              await app.execute('window.dispatchEvent(new PointerEvent("pointermove"))');
            });
          })) && ok;
      } else if (part === "session") {
        ok =
          (await withApp(desktop, async (app, pids) => {
            await openSession(app);
            const stop = startRecords();
            try {
              return await runPart("session", app, pids, async () => {});
            } finally {
              stop();
            }
          })) && ok;
      } else if (part === "navigate") {
        ok =
          (await withApp(desktop, async (app, pids) => {
            let next = 0;
            let step = 0;
            return runPart("navigate", app, pids, async (elapsed) => {
              if (elapsed < next) return;
              next += navSeconds;
              const screen = screens[step++ % screens.length]!;
              try {
                await openOne(app, screen);
              } catch (error) {
                console.log(`  (could not open ${screen[1]}: ${(error as Error).message.split("\n")[0]})`);
              }
            }, navigateWarmup);
          })) && ok;
      } else if (part === "screens") {
        await withApp(desktop, (app, pids) => visitScreens(app, pids));
      } else {
        throw new Error(`no soak part ${part}`);
      }
    }
    return ok;
  } finally {
    for (const stop of stops) stop();
    await desktop.close();
  }
}

main().then(
  (ok) => {
    console.log(ok ? "soak: within target" : "soak: OUTSIDE target");
    process.exitCode = ok ? 0 : 1;
  },
  (error: unknown) => {
    console.error(error);
    process.exitCode = 1;
  },
);
