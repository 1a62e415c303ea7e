import { describe, expect, it } from "vitest";
import { applySessionEvent, emptyTranscript } from "./fold";
import { ownToolName, ownToolTitle, readQuestionSchema, commandOf } from "./blocks";
import type { SessionTranscript, TranscriptItem } from "./types";

type Event = [kind: string, data: unknown, sequence?: number];

function fold(events: Event[], from: SessionTranscript = emptyTranscript): SessionTranscript {
  return events.reduce(
    (t, [kind, data, seq]) => applySessionEvent(t, kind, typeof data === "string" ? data : JSON.stringify(data), seq ?? 0),
    from,
  );
}

const update = (u: Record<string, unknown>): Event => ["agent-update", { type: "update", update: u }];
const prompt = (text: unknown, extra: Record<string, unknown> = {}): Event => [
  "agent-update",
  { type: "prompt", text, by: "local", ...extra },
];
const agentChunk = (text: string, messageId?: string): Event =>
  update({ sessionUpdate: "agent_message_chunk", content: { type: "text", text }, ...(messageId ? { messageId } : {}) });
const userChunk = (text: string): Event => update({ sessionUpdate: "user_message_chunk", content: { type: "text", text } });
const turn = (stopReason = "end_turn"): Event => ["agent-update", { type: "turn", stopReason }];

function shape(items: TranscriptItem[]): string[] {
  return items.map((i) => {
    switch (i.kind) {
      case "user":
        return `user(${i.source}):${i.text}`;
      case "agent":
      case "thought":
        return `${i.kind}:${i.text}`;
      case "tool":
        return `tool:${i.id}:${i.status}`;
      case "plan":
        return `plan(${i.source}):${i.entries.map((e) => e.content).join(",")}`;
      case "error":
        return `error:${i.message}`;
      case "turn":
        return `turn:${i.stopReason}`;
      case "notice":
        return `notice(${i.severity}):${i.text}`;
      case "replay":
        return `replay:${i.phase}:${i.hidden}`;
      default:
        return i.kind;
    }
  });
}

describe("sequence and identity rules", () => {
  it.each([
    ["equal sequence", 7, 7, false],
    ["older sequence", 7, 5, false],
    ["newer sequence", 7, 8, true],
    ["unknown sequence (0)", 7, 0, true],
  ])("%s", (_name, at, seq, applied) => {
    const t = { ...emptyTranscript, sequence: at };
    const next = fold([["agent-update", { type: "prompt", text: "hi" }, seq]], t);
    expect(next !== t).toBe(applied);
    expect(next.sequence).toBe(applied && seq > 0 ? seq : at);
  });

  it("leaves the transcript untouched for unknown kinds, bad JSON and unknown record types", () => {
    const t = fold([prompt("hi")]);
    for (const [kind, data] of [
      ["output", "{}"],
      ["agent-update", "not json"],
      ["agent-update", JSON.stringify({ type: "mystery" })],
      ["agent-update", JSON.stringify({ type: "update", update: { sessionUpdate: "who_knows" } })],
    ] as const) {
      expect(applySessionEvent(t, kind, data, 9)).toBe(t);
    }
  });

  it("does not advance the sequence when the dispatch changes nothing", () => {
    const t = applySessionEvent(emptyTranscript, "agent-update", JSON.stringify({ type: "mystery" }), 4);
    expect(t.sequence).toBe(0);
  });

  it("never mutates its input", () => {
    const t = fold([prompt("hi"), update({ sessionUpdate: "tool_call", toolCallId: "a", title: "Read", status: "in_progress" })]);
    const frozen = JSON.stringify(t);
    fold([turn(), ["exited", {}]], t);
    expect(JSON.stringify(t)).toBe(frozen);
  });
});

describe("notices", () => {
  it.each([
    ["quillmar: the device went away", "the device went away"],
    ["plain text", "plain text"],
  ])("%s", (data, text) => {
    const t = fold([["notice", data, 0], ["notice", data, 0]]);
    expect(shape(t.items)).toEqual([`notice(info):${text}`, `notice(info):${text}`]);
  });
});

describe("messages", () => {
  it("joins chunks without message id and splits by message id", () => {
    expect(shape(fold([prompt("q"), agentChunk("a"), agentChunk("b")]).items)).toEqual(["user(prompt):q", "agent:ab"]);
    expect(shape(fold([prompt("q"), agentChunk("a", "m1"), agentChunk("b", "m2")]).items)).toEqual([
      "user(prompt):q",
      "agent:a",
      "agent:b",
    ]);
    // A known message id behind a user item starts a new item.
    expect(shape(fold([agentChunk("a", "m1"), prompt("q"), agentChunk("b", "m1")]).items)).toEqual([
      "agent:a",
      "user(prompt):q",
      "agent:b",
    ]);
  });

  it("drops a user chunk that echoes the prompt, but not after a reply", () => {
    expect(shape(fold([prompt("fix the bug please"), userChunk("the bug")]).items)).toEqual([
      "user(prompt):fix the bug please",
    ]);
    expect(shape(fold([prompt("fix the bug please"), agentChunk("ok"), userChunk("the bug")]).items)).toEqual([
      "user(prompt):fix the bug please",
      "agent:ok",
      "user(agent):the bug",
    ]);
  });

  it("keeps a blob prompt's preview as text and the blob as first block", () => {
    const t = fold([prompt({ quillmarBlob: "b1", bytes: 9000, preview: "long…" }, { blocks: [{ type: "text", text: "x" }, { type: "bogus" }] })]);
    const item = t.items[0];
    expect(item?.kind === "user" && item.text).toBe("long…");
    expect(item?.kind === "user" && item.blocks).toEqual([
      { type: "text", text: { quillmarBlob: "b1", bytes: 9000, preview: "long…" } },
      { type: "text", text: "x" },
    ]);
    expect(t.working).toBe(true);
  });

  it("swallows the start-up prelude once and turns notify chunks into notices", () => {
    const t = fold([
      ["agent-update", { type: "session", sessionMeta: { piAcp: { startupInfo: "Pi 1.2 ready" } } }],
      agentChunk("Pi 1.2 ready"),
      agentChunk("Pi 1.2 ready"),
      update({
        sessionUpdate: "agent_message_chunk",
        content: { type: "text", text: "low disk" },
        _meta: { piAcp: { notify: { level: "warning" } } },
      }),
    ]);
    expect(shape(t.items)).toEqual(["agent:Pi 1.2 ready", "notice(warning):low disk"]);
    expect(t.prelude).toBe("");
  });

  it("drops a copilot path info line unless the agent is already talking", () => {
    const session: Event = ["agent-update", { type: "session", agentInfo: { name: "GitHub Copilot" } }];
    expect(shape(fold([session, prompt("q"), agentChunk("Info: /home/u/x.log")]).items)).toEqual(["user(prompt):q"]);
    expect(shape(fold([session, prompt("q"), agentChunk("sure "), agentChunk("Info: C:\\x.log")]).items)).toEqual([
      "user(prompt):q",
      "agent:sure Info: C:\\x.log",
    ]);
  });
});

describe("turns and errors", () => {
  it("rewrites a lone error reply into an error item with its key", () => {
    const t = fold([
      prompt("q"),
      agentChunk('Error: 429 {"error":{"message":"rate limited"}}'),
      turn("refusal"),
    ]);
    expect(shape(t.items)).toEqual(["user(prompt):q", "error:429: rate limited", "turn:refusal"]);
    expect(t.items[1]?.key).toBe("1");
    expect(t.working).toBe(false);
  });

  it("keeps two replies and non-JSON details as they are", () => {
    expect(shape(fold([prompt("q"), agentChunk("a", "m1"), agentChunk("Error: 500 x", "m2"), turn()]).items)).toEqual([
      "user(prompt):q",
      "agent:a",
      "agent:Error: 500 x",
      "turn:end_turn",
    ]);
    expect(shape(fold([prompt("q"), agentChunk("Error: 503 upstream\nbusy"), turn()]).items)[1]).toBe(
      "error:503: upstream\nbusy",
    );
  });

  it("an error record cancels running tools and stops working", () => {
    const t = fold([
      prompt("q"),
      update({ sessionUpdate: "tool_call", toolCallId: "a", title: "Run", status: "in_progress" }),
      update({ sessionUpdate: "tool_call", toolCallId: "b", title: "Done", status: "completed" }),
      ["agent-update", { type: "error", message: "boom" }],
    ]);
    expect(shape(t.items)).toEqual(["user(prompt):q", "tool:a:cancelled", "tool:b:completed", "error:boom"]);
    expect(t.working).toBe(false);
  });
});

describe("queue", () => {
  it("queues, replaces by id, dequeues into a user item or drops on cancel", () => {
    let t = fold([
      prompt("first", { queued: true, id: "q1" }),
      prompt("second", { queued: true, id: "q2" }),
      prompt("first again", { queued: true, id: "q1" }),
    ]);
    expect(t.session.queued.map((q) => q.text)).toEqual(["second", "first again"]);
    expect(t.items).toEqual([]);
    t = fold([["agent-update", { type: "dequeued", id: "q2", cancelled: true }]], t);
    expect(t.session.queued.map((q) => q.id)).toEqual(["q1"]);
    expect(t.working).toBe(false);
    t = fold([["agent-update", { type: "dequeued", id: "q1" }]], t);
    expect(shape(t.items)).toEqual(["user(prompt):first again"]);
    expect(t.working).toBe(true);
  });

  it("an unknown dequeued id sets working without an item", () => {
    const t = fold([["agent-update", { type: "dequeued", id: "nope" }]]);
    expect(t.items).toEqual([]);
    expect(t.working).toBe(true);
  });
});

describe("tool calls", () => {
  it("merges updates in place, keeping the key and earlier fields", () => {
    const t = fold([
      prompt("q"),
      update({
        sessionUpdate: "tool_call",
        toolCallId: "t1",
        title: "Edit file",
        kind: "edit",
        status: "pending",
        content: [{ type: "diff", path: "/w/a.ts", oldText: null, newText: "x" }],
      }),
      update({ sessionUpdate: "tool_call_update", toolCallId: "t1", status: "completed", rawOutput: { ok: true } }),
    ]);
    expect(t.items).toHaveLength(2);
    const tool = t.items[1];
    expect(tool).toMatchObject({
      kind: "tool",
      key: "1",
      title: "Edit file",
      toolKind: "edit",
      status: "completed",
      path: "/w/a.ts",
      detail: "/w/a.ts",
      rawOutput: { ok: true },
    });
  });

  it.each([
    ["update for an unknown id without a title is dropped", { sessionUpdate: "tool_call_update", toolCallId: "x", status: "completed" }, 0],
    ["update with a title creates the item", { sessionUpdate: "tool_call_update", toolCallId: "x", title: "Grep" }, 1],
  ])("%s", (_n, u, count) => {
    expect(fold([update(u)]).items).toHaveLength(count);
  });

  it("uses the command as detail for execute tools and finds own tools", () => {
    const t = fold([
      update({
        sessionUpdate: "tool_call",
        toolCallId: "e",
        title: "mcp__quillmar__share_port: 3000",
        kind: "execute",
        rawInput: { command: ["npm", "run", "dev"] },
      }),
    ]);
    expect(t.items[0]).toMatchObject({ command: "npm run dev", detail: "npm run dev", quillmarTool: "share_port" });
  });

  it("replaces split placeholders and drops late updates of the base id", () => {
    const t = fold([
      update({ sessionUpdate: "tool_call", toolCallId: "abc", title: "tool_call: id: abc" }),
      update({ sessionUpdate: "tool_call", toolCallId: "tool_call:abc:read:1", title: "Read" }),
      update({ sessionUpdate: "tool_call_update", toolCallId: "abc", title: "late", status: "completed" }),
    ]);
    expect(shape(t.items)).toEqual(["tool:tool_call:abc:read:1:pending"]);
  });

  it("finds a started sub-agent id in escaped JSON output", () => {
    const t = fold([
      update({
        sessionUpdate: "tool_call",
        toolCallId: "s",
        title: "quillmar_start_subagent",
        rawOutput: { content: [{ type: "text", text: 'Started sub-agent \\"tests\\" (id 0123456789abcdef)' }] },
      }),
    ]);
    expect(t.items[0]).toMatchObject({ subagent: "0123456789abcdef", quillmarTool: "start_subagent" });
  });

  it("turns to-do tools into a plan until a real plan arrives", () => {
    const todo = (id: string, items: string[]): Event =>
      update({
        sessionUpdate: "tool_call",
        toolCallId: id,
        title: "TodoWrite",
        rawInput: { todos: items.map((content) => ({ content, status: "pending" })) },
      });
    let t = fold([todo("t1", ["a", "b"])]);
    expect(shape(t.items)).toEqual(["plan(todos):a,b"]);
    t = fold([update({ sessionUpdate: "tool_call_update", toolCallId: "t1", rawInput: { todos: [{ content: "c" }] } })], t);
    expect(shape(t.items)).toEqual(["plan(todos):c"]);
    t = fold([update({ sessionUpdate: "plan", entries: [{ content: "p", status: "pending" }] })], t);
    expect(shape(t.items)).toEqual(["plan(plan):p"]);
    t = fold([todo("t2", ["ignored"])], t);
    expect(shape(t.items)).toEqual(["plan(plan):p"]);
    expect(t.todoTools).toEqual(["t1", "t2"]);
    t = fold([update({ sessionUpdate: "plan", entries: [] })], t);
    expect(t.items).toEqual([]);
  });
});

describe("tool terminals", () => {
  const withMeta = (meta: Record<string, unknown>): Event =>
    update({ sessionUpdate: "tool_call_update", toolCallId: "t", _meta: meta });
  const start: Event = update({ sessionUpdate: "tool_call", toolCallId: "t", title: "Run", kind: "execute" });
  const terminal = (t: SessionTranscript) => (t.items[0]?.kind === "tool" ? t.items[0].terminal : undefined);

  it.each([
    ["short output", { terminal_output: { data: "hello" } }, { output: "hello", truncated: false, outputBlob: null }],
    [
      "output over the cap",
      { terminal_output: { data: "x".repeat(69_999) + "y" } },
      { output: "x".repeat(65_535) + "y", truncated: true },
    ],
    [
      "output held as a blob",
      { terminal_output: { data: { quillmarBlob: "o", bytes: 5, preview: "pre" } } },
      { output: "pre", truncated: true, outputBlob: { quillmarBlob: "o", bytes: 5, preview: "pre" } },
    ],
    [
      "info and exit",
      { terminal_info: { cwd: "/w" }, terminal_exit: { exit_code: 2, signal: "" } },
      { cwd: "/w", exited: true, exitCode: 2 },
    ],
  ])("%s", (_n, meta, expected) => {
    expect(terminal(fold([start, withMeta(meta)]))).toMatchObject(expected);
  });

  it("appends deltas and cuts from the front", () => {
    const t = fold([start, withMeta({ terminal_output: { data: "a".repeat(65_000) } }), withMeta({ terminal_output_delta: { data: "b".repeat(1000) } })]);
    const term = terminal(t);
    expect(term?.output.length).toBe(65_536);
    expect(term?.output.endsWith("b".repeat(1000))).toBe(true);
    expect(term?.truncated).toBe(true);
  });

  it("keeps no terminal for a tool without terminal data", () => {
    expect(terminal(fold([start]))).toBeNull();
  });
});

describe("permissions and questions", () => {
  it("builds a permission from its tool call and resolves it", () => {
    let t = fold([
      update({ sessionUpdate: "tool_call", toolCallId: "t", title: "Run", rawInput: { command: "ls -la\nmore" } }),
      [
        "permission",
        {
          request: "r1",
          toolCall: { toolCallId: "t", title: "Run `ls`", rawInput: { command: "ls -la\nmore" } },
          options: [{ optionId: "allow", name: "Allow", kind: "allow_once" }],
        },
      ],
    ]);
    const p = t.items[1];
    expect(p).toMatchObject({ kind: "permission", request: "r1", command: "ls -la", detail: "ls -la", resolved: null });
    expect(t.session.pendingPermissions).toEqual(["r1"]);
    t = fold([["permission-resolved", { request: "r1", option: "allow", by: "local" }]], t);
    expect(t.items[1]).toMatchObject({ resolved: { option: "allow", by: "local", cancelled: false } });
    expect(t.session.pendingPermissions).toEqual([]);
  });

  it("reads a Pi patch message with its path", () => {
    const t = fold([
      [
        "permission",
        {
          request: "r",
          toolCall: {
            toolCallId: "pi-ui-7",
            title: "Apply change",
            rawInput: { message: "--- a/src/x.ts\n+++ b/src/x.ts\n@@ -1 +1 @@\n-a\n+b" },
          },
        },
      ],
    ]);
    expect(t.items[0]).toMatchObject({ patch: expect.stringMatching(/^--- a/), detail: "src/x.ts", title: "Apply change" });
  });

  it("titles a request outside the project and defaults the title", () => {
    const outside = fold([["permission", { request: "r", toolCall: { title: "/etc", rawInput: { parentDir: "/etc" } } }]]);
    expect(outside.items[0]).toMatchObject({ title: "Outside the project: /etc" });
    const bare = fold([["permission", { request: "r", toolCall: {} }]]);
    expect(bare.items[0]).toMatchObject({ title: "The agent asks to continue", detail: "" });
  });

  it("an exit cancels waiting requests, the queue and compaction", () => {
    const t = fold([
      ["permission", { request: "p", toolCall: {} }],
      ["elicitation", { request: "e", message: "name?", requestedSchema: { properties: { n: { type: "string" } } } }],
      prompt("later", { queued: true, id: "q" }),
      update({ sessionUpdate: "compaction_update", compactionId: "c", status: "in_progress" }),
      ["exited", {}],
    ]);
    expect(t.items[0]).toMatchObject({ resolved: { option: "", by: "the session ended", cancelled: true } });
    expect(t.items[1]).toMatchObject({ resolved: { action: "cancel", content: null, by: "the session ended", cancelled: true } });
    expect(t.session).toMatchObject({ queued: [], pendingPermissions: [], pendingElicitations: [], compacting: false });
    // A second exit changes nothing, so it hands back the very same transcript.
    expect(applySessionEvent(t, "exited", JSON.stringify({ reason: "gone" }), 0)).toBe(t);
  });

  it("a resolved event for an unknown request only clears the pending list", () => {
    const t = fold([["elicitation-resolved", { request: "ghost", action: "accept", content: { a: 1 } }]]);
    expect(t.items).toEqual([]);
  });

  it("reads elicitation answers", () => {
    const t = fold([
      ["elicitation", { request: "e", requestedSchema: {} }],
      ["elicitation-resolved", { request: "e", action: "accept", content: { n: "x" }, by: "local" }],
    ]);
    expect(t.items[0]).toMatchObject({ mode: "form", resolved: { action: "accept", content: { n: "x" }, by: "local", cancelled: false } });
    expect(t.session.pendingElicitations).toEqual([]);
  });
});

describe("replays", () => {
  it("shows a replay into an empty transcript", () => {
    const t = fold([
      ["agent-update", { type: "replay", phase: "start" }],
      userChunk("old question"),
      agentChunk("old answer"),
      ["agent-update", { type: "replay", phase: "end" }],
    ]);
    expect(shape(t.items)).toEqual(["replay:start:false", "user(replay):old question", "agent:old answer", "replay:end:false"]);
    expect(t.replay).toBeNull();
  });

  it("a duplicate replay keeps only session-level changes", () => {
    const t = fold([
      ["agent-update", { type: "replay", phase: "start", duplicate: true }],
      userChunk("old"),
      update({ sessionUpdate: "tool_call", toolCallId: "x", title: "t" }),
      update({ sessionUpdate: "current_model_update", modelId: "m2" }),
      update({ sessionUpdate: "session_info_update", title: "Refactor" }),
      ["agent-update", { type: "replay", phase: "end" }],
    ]);
    expect(shape(t.items)).toEqual(["replay:start:true", "replay:end:true"]);
    expect(t.session.currentModelId).toBe("m2");
    expect(t.session.title).toBe("Refactor");
  });
});

describe("session-level updates", () => {
  it("keeps the earlier cost when a usage update has none", () => {
    const t = fold([
      update({ sessionUpdate: "usage_update", used: 10, size: 100, cost: { amount: 0.5 } }),
      update({ sessionUpdate: "usage_update", used: 20 }),
    ]);
    expect(t.session.usage).toEqual({ used: 20, size: 0, cost: { amount: 0.5, currency: "USD" } });
  });

  it("moves the mode's config option with the mode", () => {
    const t = fold([
      [
        "agent-update",
        {
          type: "session",
          configOptions: [
            {
              id: "mode",
              category: "mode",
              currentValue: "ask",
              options: [{ value: "ask" }, { name: "Power", options: [{ value: "yolo", name: "YOLO" }] }],
            },
          ],
        },
      ],
      update({ sessionUpdate: "current_mode_update", currentModeId: "yolo" }),
    ]);
    expect(t.session.currentModeId).toBe("yolo");
    expect(t.session.configOptions[0]).toMatchObject({
      type: "select",
      currentValue: "yolo",
      options: [
        { value: "ask", group: "" },
        { value: "yolo", group: "Power" },
      ],
    });
  });

  it("ignores a title equal to the session key and clears on null", () => {
    let t = fold([update({ sessionUpdate: "session_info_update", title: "k1", _meta: { sessionKey: "k1" } })]);
    expect(t.session.title).toBe("");
    t = fold([update({ sessionUpdate: "session_info_update", title: "Real" }), update({ sessionUpdate: "session_info_update", title: null })]);
    expect(t.session.title).toBe("");
  });

  it("collects compaction summaries", () => {
    const t = fold([
      update({ sessionUpdate: "compaction_summary_chunk", compactionId: "c", content: { type: "text", text: "a" } }),
      update({ sessionUpdate: "compaction_summary_chunk", compactionId: "c", content: { type: "text", text: "b" } }),
    ]);
    expect(t.items[0]).toMatchObject({ kind: "compaction", summary: "ab", status: "in_progress" });
    expect(t.session.compacting).toBe(true);
    const done = fold([update({ sessionUpdate: "compaction_update", compactionId: "c", status: "completed", summary: [{ type: "text", text: "S" }] })], t);
    expect(done.items).toHaveLength(1);
    expect(done.items[0]).toMatchObject({ summary: "S", status: "completed" });
    expect(done.session.compacting).toBe(false);
  });
});

describe("helpers", () => {
  it.each([
    ["mcp__quillmar__share_port", "share_port"],
    ["tool_call: id: quillmar__call_tool: x", "call_tool"],
    ["mcp.quillmar.quillmar__subagents", "subagents"],
    ["quillmar-background_logs,", "background_logs"],
    ["quillmar_Share_port", ""],
    ["quillmarshare_port", ""],
    ["quillmar_share_port2", ""],
    ["Read file", ""],
  ])("ownToolName(%j) = %j", (text, name) => {
    expect(ownToolName(text)).toBe(name);
  });

  it.each([
    ["quillmar_start_subagent", "Quillmar · Start a sub-agent"],
    ["quillmar_new_thing", "Quillmar · new thing"],
    ["quillmar_constructor", "Quillmar · constructor"],
    ["Edit", "Edit"],
  ])("ownToolTitle(%j)", (text, title) => {
    expect(ownToolTitle(text)).toBe(title);
  });

  it.each([
    [{ command: ["git", 3, "status"] }, "git status"],
    [{ command: "make\nmore" }, "make"],
    [{ command: 5 }, ""],
    [null, ""],
  ])("commandOf(%j)", (input, out) => {
    expect(commandOf(input)).toBe(out);
  });

  it("reads question schemas", () => {
    const fields = readQuestionSchema({
      required: ["color", 4],
      properties: {
        color: { type: "string", enum: ["r", "g"], enumNames: ["Red"] },
        size: { type: "string", oneOf: [{ const: "s", title: "Small" }, { const: "l" }] },
        count: { type: "integer", minimum: 1, default: "3" },
        tags: { type: "array", items: { enum: ["a", "b"] }, default: ["a", 1] },
        ok: { type: "boolean", default: true },
        blob: { type: "object" },
      },
    });
    expect(fields.map((f) => [f.name, f.type, f.required, f.default])).toEqual([
      ["color", "enum", true, null],
      ["size", "enum", false, null],
      ["count", "integer", false, null],
      ["tags", "multiselect", false, ["a"]],
      ["ok", "boolean", false, true],
    ]);
    expect(fields[0]?.options).toEqual([
      { value: "r", title: "Red" },
      { value: "g", title: "g" },
    ]);
    expect(fields[1]?.options).toEqual([
      { value: "s", title: "Small" },
      { value: "l", title: "l" },
    ]);
    expect(fields[2]?.minimum).toBe(1);
  });
});
