// Live session streams played back from recordings: held open while the session runs, paced,
// cut on purpose at chosen sequences; prompts and terminal input go into the stream as a real
// agent service relays them. Also a folder tree to browse and the files of the recording.
//
// State: `sessionStreams` maps "<node>/<identifier>" (or "*" for every session without its own
// entry) to {recording: "auto" | "atlas" | "permission" | "shell" | "none", prompt?: text recorded
// before the turn, waitForPrompt?: the turn plays once a prompt arrives, paceMs?: gap between
// records, cutAfter?: sequences after which the connection drops, once each, answerDelayMs?: how
// long an answer to a permission request takes before the stream reports it resolved}. The
// "permission" recording is the session's start and a permission request waiting for the user. `folderTree` is "demo" or
// an object mapping a folder to its entries [{name, repository?, branch?}].
import type { FakeAgent, Json, Reply, State } from "../server";
import { list, obj } from "../sse";
import { atlasFiles, atlasPermission, atlasStart, atlasTurn, atlasWorkspace, shellEcho, shellStart, type RecordedEvent } from "../recorded-sessions";

export function defaults(): State {
  return { sessionStreams: {}, folderTree: null };
}

interface LoggedEvent {
  sequence: number;
  kind: string;
  data: string;
  /** When it becomes visible to a stream (ms since the epoch). */
  at: number;
}

interface StreamLog {
  events: LoggedEvent[];
  /** The recorded turn waits for the first prompt. */
  waiting: RecordedEvent[] | null;
  cuts: Set<number>;
}

// One set of logs per state object: a reset of the fake agent makes a new state, so it starts afresh.
const logsByState = new WeakMap<State, Map<string, StreamLog>>();

const encode = (data: Json) => Buffer.from(typeof data === "string" ? data : JSON.stringify(data)).toString("base64");

function sessionOf(a: FakeAgent, node: string, identifier: string): { [key: string]: Json } | null {
  for (const device of list(obj(a.state.sessionsOverview).devices)) {
    for (const session of list(obj(device).sessions)) {
      const s = obj(session);
      if (s.identifier === identifier && (s.node ?? obj(device).node) === node) return s;
    }
  }
  return null;
}

function configOf(a: FakeAgent, key: string): { [key: string]: Json } | null {
  const streams = obj(a.state.sessionStreams);
  const config = streams[key] ?? streams["*"];
  return config === undefined || config === null ? null : obj(config);
}

function append(log: StreamLog, events: RecordedEvent[], paceMs: number): void {
  const start = Date.now();
  for (const [i, event] of events.entries()) {
    const sequence = (log.events.at(-1)?.sequence ?? 0) + 1;
    log.events.push({ sequence, kind: event.kind, data: encode(event.data), at: start + i * paceMs });
  }
}

function logOf(a: FakeAgent, node: string, identifier: string): { log: StreamLog; config: { [key: string]: Json } } | null {
  const key = `${node}/${identifier}`;
  const config = configOf(a, key);
  if (config === null) return null;
  let logs = logsByState.get(a.state);
  if (!logs) {
    logs = new Map();
    logsByState.set(a.state, logs);
  }
  let log = logs.get(key);
  if (!log) {
    let recording = typeof config.recording === "string" ? config.recording : "auto";
    if (recording === "auto") recording = sessionOf(a, node, identifier)?.kind === "agent" ? "atlas" : "shell";
    const pace = Number(config.paceMs ?? 0);
    log = { events: [], waiting: null, cuts: new Set(list(config.cutAfter).map(Number)) };
    if (recording === "shell") append(log, shellStart, pace);
    if (recording === "permission") append(log, [...atlasStart, ...atlasPermission], 0);
    if (recording === "atlas") {
      append(log, atlasStart, 0);
      if (config.waitForPrompt === true) log.waiting = atlasTurn;
      else {
        if (typeof config.prompt === "string") append(log, [promptRecord(config.prompt)], 0);
        append(log, atlasTurn, pace);
      }
    }
    logs.set(key, log);
  }
  return { log, config };
}

function promptRecord(text: string, blocks: Json = []): RecordedEvent {
  return { kind: "agent-update", data: { type: "prompt", text, by: "local", blocks } };
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function* play(a: FakeAgent, node: string, identifier: string, log: StreamLog, from: number): AsyncIterable<string> {
  const state = a.state;
  let last = from;
  let quiet = 0;
  yield ": following\n\n";
  for (;;) {
    // A reset of the fake agent ends every stream it held.
    if (a.state !== state) return;
    const now = Date.now();
    for (const event of log.events) {
      if (event.sequence <= last || event.at > now) continue;
      yield `data: ${JSON.stringify({ sequence: event.sequence, kind: event.kind, data: event.data })}\n\n`;
      last = event.sequence;
      if (log.cuts.delete(event.sequence)) {
        // What was written reaches the reader before the connection drops.
        await sleep(150);
        throw new Error("the connection was cut on purpose");
      }
    }
    const running = (sessionOf(a, node, identifier)?.state ?? "running") === "running";
    if (!running && log.events.every((event) => event.sequence <= last)) {
      yield `event: end\ndata: ${JSON.stringify({ reason: "the session ended" })}\n\n`;
      return;
    }
    await sleep(20);
    // A comment now and then lets the server notice a reader that left.
    if (++quiet % 50 === 0) yield ": still here\n\n";
  }
}

function demoTree(): Record<string, Json[]> {
  return {
    "/home/ada": [{ name: "projects" }, { name: "notes" }, { name: "Downloads" }],
    "/home/ada/projects": [
      { name: "atlas", repository: true, branch: "main" },
      { name: "quillmar-site", repository: true, branch: "redesign" },
      { name: "scratch" },
    ],
    [atlasWorkspace]: [{ name: "src" }, { name: "tests" }],
    "/home/ada/projects/quillmar-site": [],
    "/home/ada/projects/scratch": [],
    "/home/ada/notes": [],
    "/home/ada/Downloads": [],
  };
}

function folderReply(tree: Record<string, Json[]>, path: string): Reply {
  const entries = tree[path];
  if (entries === undefined) return { status: 404, json: { error: `no folder ${path}` } };
  const parent = path === "/home/ada" ? "" : path.slice(0, path.lastIndexOf("/")) || "/";
  return {
    json: {
      path,
      parent,
      home: "/home/ada",
      canCreate: true,
      roots: ["/home/ada"],
      entries: entries.map((entry) => {
        const e = obj(entry);
        return { name: e.name ?? "", path: `${path}/${String(e.name ?? "")}`, repository: e.repository === true, branch: e.branch ?? "" };
      }),
    },
  };
}

function treeOf(a: FakeAgent): Record<string, Json[]> | null {
  const tree = a.state.folderTree;
  if (tree === "demo") {
    a.state.folderTree = demoTree();
    return a.state.folderTree as Record<string, Json[]>;
  }
  return tree !== null && typeof tree === "object" && !Array.isArray(tree) ? (tree as Record<string, Json[]>) : null;
}

export function register(agent: FakeAgent): void {
  agent.route("GET", "/api/sessions/:node/:id/events", (req, a) => {
    const found = logOf(a, req.params.node!, req.params.id!);
    if (!found) return undefined;
    return {
      status: 200,
      headers: { "Content-Type": "text/event-stream", "Cache-Control": "no-store" },
      chunks: play(a, req.params.node!, req.params.id!, found.log, Number(req.query.from ?? "0")),
    };
  });
  agent.route("POST", "/api/sessions/:node/:id/prompt", (req, a) => {
    const found = logOf(a, req.params.node!, req.params.id!);
    if (found) {
      const body = obj(req.json);
      append(found.log, [promptRecord(typeof body.text === "string" ? body.text : "", body.blocks ?? [])], 0);
      if (found.log.waiting) {
        append(found.log, found.log.waiting, Number(found.config.paceMs ?? 0));
        found.log.waiting = null;
      }
    }
    // The sessions area answers and logs the prompt.
    return undefined;
  });
  // A slow coding agent: the answer is taken after the delay, and the stream then reports the
  // request resolved, as the agent service does. The sessions area answers and logs it.
  agent.route("POST", "/api/sessions/:node/:id/permission", async (req, a) => {
    const found = logOf(a, req.params.node!, req.params.id!);
    if (!found) return undefined;
    await sleep(Number(found.config.answerDelayMs ?? 0));
    const body = obj(req.json);
    append(found.log, [{ kind: "permission-resolved", data: { request: body.request ?? "", option: body.option ?? "", by: "local" } }], 0);
    return undefined;
  });
  agent.route("POST", "/api/sessions/:node/:id/input", (req, a) => {
    const found = logOf(a, req.params.node!, req.params.id!);
    const data = obj(req.json).data;
    if (found && typeof data === "string") append(found.log, [{ kind: "output", data: shellEcho(Buffer.from(data, "base64").toString("utf8")) }], 0);
    return undefined;
  });
  agent.route("GET", "/api/sessions/:node/:id/file", (req) => {
    const text = atlasFiles[req.query.path ?? ""];
    return text === undefined ? undefined : { text, headers: { "Content-Type": "text/plain; charset=utf-8" } };
  });
  agent.route("GET", "/api/sessions/:node/folders", (req, a) => {
    const tree = treeOf(a);
    if (!tree) return undefined;
    return folderReply(tree, req.query.path ?? "/home/ada");
  });
  agent.route("POST", "/api/sessions/:node/folders", (req, a) => {
    const tree = treeOf(a);
    if (!tree) return undefined;
    const path = String(obj(req.json).path ?? "");
    const parent = path.slice(0, path.lastIndexOf("/"));
    const name = path.slice(path.lastIndexOf("/") + 1);
    if (tree[parent] === undefined || name === "") return { status: 400, json: { error: `cannot make ${path}` } };
    tree[parent] = [...tree[parent]!, { name }];
    tree[path] = [];
    return folderReply(tree, path);
  });
}

