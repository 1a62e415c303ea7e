// HTTP in the application's web view: events per second from a server-sent event stream and the
// time of a 64 MiB body, each read through the shell's HTTP plugin (the page's own pluginFetch,
// built from its source) against the same answer read with the page's own fetch, in the same view
// and the same run. The server stands where the agent would, on 127.0.0.1:36121, the only origin
// the page may reach.
// Last, a 100 MiB body that the page reads slowly, with the peak memory of the application's
// processes meanwhile: the plugin holds back the server instead of buffering what the page has
// not taken.
import { readFileSync, readdirSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { join } from "node:path";

import { AppSession, Desktop, repoRoot, sleep } from "../../tests/support/webdriver/harness";

// The event stream's runs spread from 80 to 150 ms through the plugin (a fifth of that with the
// page's fetch), and the median of five put the same build at 1.0 in one run of the benchmark and
// 1.6 in the next; the median of nine holds it closer.
const runs = Number(process.env.BENCH_RUNS ?? 9);
const events = Number(process.env.EVENTS ?? 200_000);
const bodyBytes = 64 << 20;
const slowBytes = 100 << 20;
// The slow page takes 20 MiB a second, a fifth of what the plugin can deliver.
const slowMiBPerSecond = 20;
const port = 36121;
const base = `http://127.0.0.1:${port}`;

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function startServer() {
  let stream = "";
  for (let i = 0; i < events; i++) stream += `data: {"n":${i}}\n\n`;
  const streamBytes = Buffer.from(stream);
  const body = Buffer.alloc(bodyBytes, "b");
  const slow = Buffer.alloc(slowBytes, "s");
  const server = createServer((req, res) => {
    res.setHeader("Access-Control-Allow-Origin", req.headers.origin ?? "*");
    if (req.method === "OPTIONS") {
      res.writeHead(204, { "Access-Control-Allow-Methods": "GET", "Access-Control-Allow-Headers": "*" });
      res.end();
    } else if (req.url === "/sse") {
      res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
      // Written in many small pieces, as a live stream would be.
      for (let off = 0; off < streamBytes.length; off += 4096) res.write(streamBytes.subarray(off, off + 4096));
      res.end();
    } else if (req.url === "/body" || req.url === "/slow") {
      const bytes = req.url === "/body" ? body : slow;
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": String(bytes.length) });
      res.end(bytes);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise<typeof server>((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}

// The page's pluginFetch module, bundled from its source for the page (esbuild comes with the
// test tools).
function pluginFetchModule(): string {
  const esbuild = createRequire(join(repoRoot, "tests/package.json"))("esbuild") as {
    buildSync(options: object): { outputFiles: { text: string }[] };
  };
  return esbuild.buildSync({
    entryPoints: [join(repoRoot, "ui/src/bridge/http.ts")],
    bundle: true,
    format: "iife",
    globalName: "__benchBridgeHttp",
    target: "es2022",
    write: false,
  }).outputFiles[0].text;
}

// Installed once in the page: both paths hand a Response to the same reader.
const pageSetup = `
  ${pluginFetchModule()}
  // The body reads of the latest pluginFetch, by size: how the body was cut into batches.
  let reads = [];
  const countedInvoke = async (cmd, args, options) => {
    const answer = await window.__QUILLMAR__.invoke(cmd, args, options);
    if (cmd === "plugin:http|fetch_read_body") reads.push(answer.byteLength);
    return answer;
  };
  const countedFetch = __benchBridgeHttp.createPluginFetch(countedInvoke);
  const viaPlugin = (url) => { reads = []; return countedFetch(url); };
  async function countEvents(response) {
    const reader = response.body.getReader(), decoder = new TextDecoder();
    let count = 0, tail = "";
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      const text = tail + decoder.decode(value, { stream: true });
      let at = 0, next;
      while ((next = text.indexOf("\\n\\n", at)) !== -1) { count++; at = next + 2; }
      tail = text.slice(at);
    }
    return count;
  }
  // A slow reader waits after each piece it took, as long as its rate asks for that piece.
  async function countBytes(response, mibPerSecond = 0) {
    const reader = response.body.getReader();
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return total;
      total += value.byteLength;
      if (mibPerSecond) await new Promise((resolve) => setTimeout(resolve, value.byteLength / 1048576 / mibPerSecond * 1000));
    }
  }
  window.__benchHttp = async (kind, how) => {
    const open = how === "plugin" ? viaPlugin : (url) => fetch(url);
    const t = performance.now();
    const response = await open("${base}/" + kind);
    const count = { sse: countEvents, body: countBytes, slow: (r) => countBytes(r, ${slowMiBPerSecond}) }[kind];
    const n = await count(response);
    return { n, ms: performance.now() - t, reads: how === "plugin" ? reads.length : 0 };
  };
`;

// The processes under `root` by their command name, from the process table.
function processTree(root: number): { pid: number; comm: string }[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      /* gone meanwhile */
    }
  }
  const out: { pid: number; comm: string }[] = [];
  const visit = (pid: number) => {
    for (const child of children.get(pid) ?? []) {
      try {
        out.push({ pid: child, comm: readFileSync(`/proc/${child}/comm`, "utf8").trim() });
      } catch {
        continue;
      }
      visit(child);
    }
  };
  visit(root);
  return out;
}

// Resident memory in MiB, 0 once the process is gone.
function rssMiB(pid: number): number {
  try {
    const match = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
    return match ? Number(match[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

// Each measurement runs in the page in the background and is polled, so that no single WebDriver
// call outlasts the harness's request timeout. `onPoll` runs at every poll.
async function inPage(
  session: AppSession,
  kind: string,
  how: string,
  onPoll: () => void = () => {},
): Promise<{ n: number; ms: number; reads: number }> {
  await session.execute(
    `window.__benchResult = undefined;
     window.__benchHttp(arguments[0], arguments[1]).then(
       (r) => { window.__benchResult = { ok: r }; }, (e) => { window.__benchResult = { error: String(e) }; });
     return true;`,
    kind,
    how,
  );
  for (;;) {
    const r = await session.execute<{ ok?: { n: number; ms: number; reads: number }; error?: string } | null>(
      "return window.__benchResult ?? null;",
    );
    if (r?.error) throw new Error(`${how} ${kind}: ${r.error}`);
    if (r?.ok) return r.ok;
    onPoll();
    await sleep(50);
  }
}

async function main() {
  const server = await startServer();
  const desktop = await Desktop.start();
  try {
    const session = await AppSession.start(desktop, { env: { QUILLMAR_TEST_DRAW_AS_USERS: "1" } });
    try {
      for (let i = 0; ; i++) {
        const ready = await session
          .execute<boolean>("return typeof window.__QUILLMAR__?.invoke === 'function';")
          .catch(() => false);
        if (ready) break;
        if (i > 200) throw new Error("the bridge global never appeared");
        await sleep(100);
      }
      await session.execute(`${pageSetup}; return true;`);

      // First, while the application is fresh: the slow read of a 100 MiB body, with the resident
      // memory of the application's own process (the driver's child) and of its web process.
      const tree = processTree(session.driver.child.pid!);
      const app = tree.find((p) => p.comm !== "WebKitWebProces" && p.comm !== "WebKitNetworkPr");
      const web = tree.find((p) => p.comm === "WebKitWebProces");
      if (!app || !web) throw new Error(`the application's processes were not found: ${JSON.stringify(tree)}`);
      await sleep(2000); // the page settles after its start
      const start = { app: rssMiB(app.pid), web: rssMiB(web.pid) };
      const samples: { at: number; app: number; web: number }[] = [];
      const slowRun = await inPage(session, "slow", "plugin", () => {
        samples.push({ at: Date.now(), app: rssMiB(app.pid), web: rssMiB(web.pid) });
      });
      if (slowRun.n !== slowBytes) throw new Error(`the slow read took ${slowRun.n} bytes, expected ${slowBytes}`);
      // A bounded reader holds no more in the second half of the body than in the first.
      const middle = (samples[0].at + samples[samples.length - 1].at) / 2;
      const peak = (k: "app" | "web", half: (at: number) => boolean) =>
        Math.max(start[k], ...samples.filter((x) => half(x.at)).map((x) => x[k])) - start[k];
      const growth = (k: "app" | "web") =>
        `+${peak(k, (at) => at <= middle).toFixed(1)} MiB in the first half, +${peak(k, (at) => at > middle).toFixed(1)} MiB in the second (from ${start[k].toFixed(0)} MiB)`;
      const memoryLine =
        `100 MiB body read by a slow page (${slowMiBPerSecond} MiB/s, ${(slowRun.ms / 1000).toFixed(1)} s), peak resident growth: ` +
        `application process ${growth("app")}; web process ${growth("web")}`;
      const results: Record<string, number[]> = { "sse fetch": [], "sse plugin": [], "body fetch": [], "body plugin": [] };
      const expect = { sse: events, body: bodyBytes };
      const readCounts: Record<string, number[]> = { sse: [], body: [] };
      for (let r = -1; r < runs; r++) {
        for (const kind of ["sse", "body"] as const) {
          // Alternate which path goes first, so that neither always meets a warmer machine.
          const order = r % 2 ? ["fetch", "plugin"] : ["plugin", "fetch"];
          for (const how of order) {
            const { n, ms, reads } = await inPage(session, kind, how);
            if (n !== expect[kind]) throw new Error(`${how} ${kind} read ${n}, expected ${expect[kind]}`);
            if (r >= 0) results[`${kind} ${how}`].push(ms);
            if (r >= 0 && how === "plugin") readCounts[kind].push(reads);
          }
        }
      }
      const sseFetch = events / (median(results["sse fetch"]) / 1000);
      const ssePlugin = events / (median(results["sse plugin"]) / 1000);
      const bodyFetch = median(results["body fetch"]);
      const bodyPlugin = median(results["body plugin"]);
      const sseRatio = sseFetch / ssePlugin;
      const bodyRatio = bodyPlugin / bodyFetch;
      console.log(`runs: ${runs} (after one warm-up), ${events} events per stream, medians`);
      console.log(
        `event stream: pluginFetch ${ssePlugin.toFixed(0)} events/s, page fetch ${sseFetch.toFixed(0)} events/s, ` +
          `ratio ${sseRatio.toFixed(2)} (target <= 1.5)`,
      );
      console.log(
        `64 MiB body: pluginFetch ${bodyPlugin.toFixed(0)} ms (${(64000 / bodyPlugin).toFixed(0)} MiB/s), ` +
          `page fetch ${bodyFetch.toFixed(0)} ms (${(64000 / bodyFetch).toFixed(0)} MiB/s), ratio ${bodyRatio.toFixed(2)} (target <= 1.5)`,
      );
      const range = (xs: number[]) => `${Math.min(...xs).toFixed(0)}-${Math.max(...xs).toFixed(0)} ms`;
      console.log(
        "spread over runs: " + Object.entries(results).map(([k, v]) => `${k} ${range(v)}`).join(", "),
      );

      // Each read is a round trip; fewer, larger batches leave fewer gaps in the body's flow.
      console.log(
        `pluginFetch reads per body: event stream ${readCounts.sse.join(", ")}; 64 MiB body ${readCounts.body.join(", ")} ` +
          `(${(64 / median(readCounts.body)).toFixed(2)} MiB a read, median)`,
      );
      console.log(memoryLine);
      console.log(sseRatio <= 1.5 && bodyRatio <= 1.5 ? "http: within targets" : "http: OUTSIDE targets");
    } finally {
      await session.close();
    }
  } finally {
    await desktop.close();
    server.close();
    server.closeAllConnections();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
