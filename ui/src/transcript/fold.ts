import {
  blobText,
  commandOf,
  firstTextLine,
  isBlobReference,
  looksLikeTodoTool,
  ownToolName,
  readAgentCapabilities,
  readAgentCommands,
  readBlobReference,
  readConfigOptions,
  readContentBlock,
  readContentBlocks,
  readLocations,
  readPermissionOptions,
  readPlanEntries,
  readQuestionSchema,
  readTextOrBlob,
  readToolContent,
  subagentIdOf,
  toolDisplayTitle,
} from "./blocks";
import { list, num, present, rec, txt, type Rec } from "./read";
import type {
  ContentBlock,
  ElicitationItem,
  NewItem,
  PermissionItem,
  SessionState,
  SessionTranscript,
  ToolContent,
  ToolItem,
  ToolStatus,
  ToolTerminal,
  TranscriptItem,
} from "./types";

export const relayedEventKinds = [
  "agent-update",
  "permission",
  "permission-resolved",
  "elicitation",
  "elicitation-resolved",
  "exited",
  "notice",
] as const;

export type RelayedEventKind = (typeof relayedEventKinds)[number];

export function isTranscriptEventKind(kind: string): kind is RelayedEventKind {
  return (relayedEventKinds as readonly string[]).includes(kind);
}

export const emptyTranscript: SessionTranscript = Object.freeze({
  items: [],
  session: {
    agentInfo: null,
    capabilities: null,
    configOptions: [],
    modes: [],
    currentModeId: "",
    models: [],
    currentModelId: "",
    commands: [],
    usage: null,
    title: "",
    compacting: false,
    queued: [],
    pendingPermissions: [],
    pendingElicitations: [],
  },
  working: false,
  added: 0,
  sequence: 0,
  replay: null,
  planUpdates: false,
  todoTools: [],
  prelude: "",
}) as SessionTranscript;

/** A tool's terminal output keeps its last this many characters; the whole stays in a blob. */
export const terminalOutputLimit = 65_536;
const toolStatuses: readonly ToolStatus[] = ["pending", "in_progress", "completed", "failed", "cancelled"];

// ---- common steps -------------------------------------------------------

function appendItem(t: SessionTranscript, fields: NewItem): SessionTranscript {
  const item = { ...fields, key: String(t.added) } as TranscriptItem;
  return { ...t, items: [...t.items, item], added: t.added + 1 };
}

function replaceAt(t: SessionTranscript, index: number, item: TranscriptItem): SessionTranscript {
  const items = t.items.slice();
  items[index] = item;
  return { ...t, items };
}

function patchSession(t: SessionTranscript, patch: Partial<SessionState>): SessionTranscript {
  return { ...t, session: { ...t.session, ...patch } };
}

/** Maps the items; hands back the very same list when no item changed. */
function mapItems(items: TranscriptItem[], fn: (item: TranscriptItem) => TranscriptItem): TranscriptItem[] {
  let changed = false;
  const out = items.map((item) => {
    const next = fn(item);
    if (next !== item) changed = true;
    return next;
  });
  return changed ? out : items;
}

function withItems(t: SessionTranscript, items: TranscriptItem[]): SessionTranscript {
  return items === t.items ? t : { ...t, items };
}

function cancelRunningTools(t: SessionTranscript): SessionTranscript {
  return withItems(
    t,
    mapItems(t.items, (item) =>
      item.kind === "tool" && (item.status === "pending" || item.status === "in_progress")
        ? { ...item, status: "cancelled" }
        : item,
    ),
  );
}

function withoutEntry(ids: string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((x) => x !== id) : ids;
}

function textOfContentBlock(value: unknown): string {
  const block = readContentBlock(value);
  return block?.type === "text" ? blobText(block.text) : "";
}

// ---- the fold -----------------------------------------------------------

export function applySessionEvent(
  t: SessionTranscript,
  kind: string,
  data: string,
  sequence = 0,
): SessionTranscript {
  const seq = Number.isFinite(sequence) ? sequence : 0;
  if (!isTranscriptEventKind(kind)) return t;
  if (seq > 0 && seq <= t.sequence) return t;

  if (kind === "notice") {
    const text = data.startsWith("quillmar: ") ? data.slice("quillmar: ".length) : data;
    const next = appendItem(t, { kind: "notice", severity: "info", title: "", text });
    return seq > 0 ? { ...next, sequence: seq } : next;
  }

  let parsed: unknown;
  try {
    parsed = JSON.parse(data);
  } catch {
    return t;
  }
  const next = dispatch(t, kind, rec(parsed));
  return seq > 0 && next !== t ? { ...next, sequence: seq } : next;
}

function dispatch(t: SessionTranscript, kind: RelayedEventKind, r: Rec): SessionTranscript {
  switch (kind) {
    case "permission":
      return applyPermissionRequest(t, r);
    case "permission-resolved":
      return resolvePermission(t, r);
    case "elicitation":
      return applyElicitation(t, r);
    case "elicitation-resolved":
      return resolveElicitation(t, r);
    case "exited":
      return endTranscript(t, r);
    case "agent-update":
      return applyAgentUpdate(t, r);
    default:
      return t;
  }
}

function applyAgentUpdate(t: SessionTranscript, r: Rec): SessionTranscript {
  switch (r.type) {
    case "prompt":
      return applyPrompt(t, r);
    case "dequeued":
      return applyDequeued(t, r);
    case "turn":
      return closeTurn(t, txt(r.stopReason));
    case "error": {
      const next = appendItem(cancelRunningTools(t), { kind: "error", message: txt(r.message) });
      return { ...next, working: false };
    }
    case "session":
      return applySessionRecord(t, r);
    case "replay":
      return applyReplayMarker(t, txt(r.phase), r.duplicate === true);
    case "update":
      return applySessionUpdate(t, rec(r.update));
    default:
      return t;
  }
}

function resolvePermission(t: SessionTranscript, r: Rec): SessionTranscript {
  const request = txt(r.request);
  const resolved = { option: txt(r.option), by: txt(r.by), cancelled: r.cancelled === true };
  const items = mapItems(t.items, (item) =>
    item.kind === "permission" && item.request === request ? { ...item, resolved } : item,
  );
  const pending = withoutEntry(t.session.pendingPermissions, request);
  const next = withItems(t, items);
  return pending === t.session.pendingPermissions ? next : patchSession(next, { pendingPermissions: pending });
}

function applyElicitation(t: SessionTranscript, r: Rec): SessionTranscript {
  const request = txt(r.request);
  const next = appendItem(t, {
    kind: "elicitation",
    request,
    message: txt(r.message),
    mode: txt(r.mode, "form"),
    fields: readQuestionSchema(r.requestedSchema),
    url: txt(r.url),
    resolved: null,
  });
  return patchSession(next, {
    pendingElicitations: [...next.session.pendingElicitations.filter((x) => x !== request), request],
  });
}

function resolveElicitation(t: SessionTranscript, r: Rec): SessionTranscript {
  const request = txt(r.request);
  const cancelled = r.cancelled === true;
  const resolved: ElicitationItem["resolved"] = {
    action: txt(r.action, cancelled ? "cancel" : ""),
    content: present(r, "content") && r.content !== null ? rec(r.content) : null,
    by: txt(r.by),
    cancelled,
  };
  const items = mapItems(t.items, (item) =>
    item.kind === "elicitation" && item.request === request ? { ...item, resolved } : item,
  );
  const pending = withoutEntry(t.session.pendingElicitations, request);
  const next = withItems(t, items);
  return pending === t.session.pendingElicitations ? next : patchSession(next, { pendingElicitations: pending });
}

function applyPrompt(t: SessionTranscript, r: Rec): SessionTranscript {
  let text: string;
  let blocks: ContentBlock[];
  if (isBlobReference(r.text)) {
    const blob = readBlobReference(r.text);
    text = blob.preview;
    blocks = [{ type: "text", text: blob }, ...readContentBlocks(r.blocks)];
  } else {
    text = txt(r.text);
    blocks = readContentBlocks(r.blocks);
  }
  const by = txt(r.by);
  if (r.queued === true) {
    const id = txt(r.id);
    return patchSession(t, {
      queued: [...t.session.queued.filter((q) => q.id !== id), { id, text, by, blocks }],
    });
  }
  const next = appendItem(t, { kind: "user", text, by, blocks, messageId: "", source: "prompt" });
  return { ...next, working: true };
}

function applyDequeued(t: SessionTranscript, r: Rec): SessionTranscript {
  const id = txt(r.id);
  const entry = t.session.queued.find((q) => q.id === id);
  let next = entry ? patchSession(t, { queued: t.session.queued.filter((q) => q !== entry) }) : t;
  if (r.cancelled === true) return next;
  if (entry) {
    next = appendItem(next, {
      kind: "user",
      text: entry.text,
      by: entry.by,
      blocks: entry.blocks,
      messageId: "",
      source: "prompt",
    });
  }
  return next.working ? next : { ...next, working: true };
}

const errorReplyPattern = /^Error: (\d{3}) ?([\s\S]*)$/;

function closeTurn(t: SessionTranscript, stopReason: string): SessionTranscript {
  let next = cancelRunningTools(t);
  let start = 0;
  for (let i = next.items.length - 1; i >= 0; i--) {
    const kind = next.items[i]?.kind;
    if (kind === "user" || kind === "turn") {
      start = i + 1;
      break;
    }
  }
  const agentIndexes: number[] = [];
  for (let i = start; i < next.items.length; i++) if (next.items[i]?.kind === "agent") agentIndexes.push(i);
  if (agentIndexes.length === 1) {
    const index = agentIndexes[0] as number;
    const agent = next.items[index];
    const match = agent?.kind === "agent" ? errorReplyPattern.exec(agent.text.trim()) : null;
    if (agent && match) {
      let detail = (match[2] ?? "").trim();
      try {
        const message = rec(rec(JSON.parse(detail)).error).message;
        if (typeof message === "string") detail = message;
      } catch {
        // A detail that is not JSON stands as it is.
      }
      next = replaceAt(next, index, { kind: "error", key: agent.key, message: `${match[1]}: ${detail}` });
    }
  }
  next = appendItem(next, { kind: "turn", stopReason });
  return { ...next, working: false };
}

function endTranscript(t: SessionTranscript, r: Rec): SessionTranscript {
  const reason = txt(r.reason) || "the session ended";
  let next = cancelRunningTools(t);
  next = withItems(
    next,
    mapItems(next.items, (item) => {
      if (item.kind === "permission" && item.resolved === null) {
        return { ...item, resolved: { option: "", by: reason, cancelled: true } };
      }
      if (item.kind === "elicitation" && item.resolved === null) {
        return { ...item, resolved: { action: "cancel", content: null, by: reason, cancelled: true } };
      }
      return item;
    }),
  );
  const s = next.session;
  const sessionIdle =
    s.queued.length === 0 && s.pendingPermissions.length === 0 && s.pendingElicitations.length === 0 && !s.compacting;
  if (sessionIdle && !next.working && next.replay === null) return next;
  return {
    ...patchSession(next, { queued: [], pendingPermissions: [], pendingElicitations: [], compacting: false }),
    working: false,
    replay: null,
  };
}

function applySessionRecord(t: SessionTranscript, r: Rec): SessionTranscript {
  const patch: Partial<SessionState> = {};
  if (present(r, "agentInfo")) {
    const info = r.agentInfo;
    patch.agentInfo =
      info === null ? null : { name: txt(rec(info).name), title: txt(rec(info).title), version: txt(rec(info).version) };
  }
  if (present(r, "agentCapabilities")) patch.capabilities = readAgentCapabilities(r.agentCapabilities);
  if (present(r, "modes")) {
    const modes = rec(r.modes);
    patch.modes = list(modes.availableModes).map((m) => ({
      id: txt(rec(m).id),
      name: txt(rec(m).name),
      description: txt(rec(m).description),
    }));
    patch.currentModeId = txt(modes.currentModeId);
  }
  if (present(r, "configOptions")) patch.configOptions = readConfigOptions(r.configOptions);
  if (present(r, "models")) {
    const models = rec(r.models);
    patch.models = list(models.availableModels).map((m) => ({
      modelId: txt(rec(m).modelId),
      name: txt(rec(m).name),
      description: txt(rec(m).description),
    }));
    patch.currentModelId = txt(models.currentModelId);
  }
  const startupInfo = txt(rec(rec(r.sessionMeta).piAcp).startupInfo);
  let next = Object.keys(patch).length > 0 ? patchSession(t, patch) : t;
  if (startupInfo !== "") next = { ...next, prelude: startupInfo };
  return next;
}

function applyReplayMarker(t: SessionTranscript, phase: string, duplicate: boolean): SessionTranscript {
  if (phase === "start") {
    const hidden =
      duplicate ||
      t.items.some((i) => i.kind === "user" || i.kind === "agent" || i.kind === "thought" || i.kind === "tool");
    return { ...appendItem(t, { kind: "replay", phase: "start", hidden }), replay: { hidden } };
  }
  if (phase === "end") {
    const hidden = t.replay?.hidden ?? false;
    return { ...appendItem(t, { kind: "replay", phase: "end", hidden }), replay: null };
  }
  return t;
}

// ---- session updates ----------------------------------------------------

function applySessionUpdate(t: SessionTranscript, u: Rec): SessionTranscript {
  const kind = txt(u.sessionUpdate);
  switch (kind) {
    case "available_commands_update":
      return patchSession(t, { commands: readAgentCommands(u.availableCommands) });
    case "config_option_update":
      return patchSession(t, { configOptions: readConfigOptions(u.configOptions) });
    case "current_mode_update": {
      const id = txt(u.currentModeId) || txt(u.modeId);
      const configOptions = t.session.configOptions.map((o) =>
        o.category === "mode" && o.options.some((c) => c.value === id) ? { ...o, currentValue: id } : o,
      );
      return patchSession(t, { currentModeId: id, configOptions });
    }
    case "current_model_update":
      return patchSession(t, { currentModelId: txt(u.currentModelId) || txt(u.modelId) });
    case "usage_update": {
      const cost = rec(u.cost);
      const amount = num(cost.amount);
      return patchSession(t, {
        usage: {
          used: num(u.used) ?? 0,
          size: num(u.size) ?? 0,
          cost: amount !== null ? { amount, currency: txt(cost.currency, "USD") } : (t.session.usage?.cost ?? null),
        },
      });
    }
    case "session_info_update": {
      if (!present(u, "title")) return t;
      const title = txt(u.title);
      if (title !== "" && title === txt(rec(u._meta).sessionKey)) return t;
      return title === t.session.title ? t : patchSession(t, { title });
    }
    default:
      break;
  }

  if (t.replay?.hidden) return t;
  const inReplay = t.replay !== null;
  switch (kind) {
    case "user_message_chunk":
      return mergeMessageChunk(t, "user", u, inReplay);
    case "agent_message_chunk":
      return applyAgentChunk(t, u, inReplay);
    case "agent_thought_chunk":
      return mergeMessageChunk(t, "thought", u, inReplay);
    case "tool_call":
    case "tool_call_update":
      return mergeToolCall(t, u, kind);
    case "plan": {
      const entries = readPlanEntries(u.entries);
      let next: SessionTranscript = { ...t, planUpdates: true, items: t.items.filter((i) => i.kind !== "plan") };
      if (entries.length > 0) next = appendItem(next, { kind: "plan", entries, source: "plan" });
      return next;
    }
    case "notice": {
      const block = readContentBlock(u.content);
      return appendItem(t, {
        kind: "notice",
        severity: txt(u.severity, "info"),
        title: txt(u.title),
        text: block?.type === "text" ? blobText(block.text) : txt(u.message),
      });
    }
    case "compaction_update":
    case "compaction_summary_chunk":
      return applyCompaction(t, u, kind);
    default:
      return t;
  }
}

const copilotInfoPattern = /^Info: (?:\/|~\/|[A-Za-z]:[\\/])[^\n]*$/;

function applyAgentChunk(t: SessionTranscript, u: Rec, inReplay: boolean): SessionTranscript {
  const block = readContentBlock(u.content);
  const chunkText = block?.type === "text" ? blobText(block.text) : "";
  if (t.prelude !== "" && block && chunkText === t.prelude) return { ...t, prelude: "" };
  const notify = rec(rec(rec(u._meta).piAcp).notify);
  if (present(notify, "level")) {
    return appendItem(t, { kind: "notice", severity: txt(notify.level, "info"), title: "", text: chunkText });
  }
  const agentName = t.session.agentInfo?.name ?? "";
  if (
    agentName.toLowerCase().includes("copilot") &&
    block?.type === "text" &&
    copilotInfoPattern.test(chunkText) &&
    t.items[t.items.length - 1]?.kind !== "agent"
  ) {
    return t;
  }
  return mergeMessageChunk(t, "agent", u, inReplay);
}

function mergeMessageChunk(
  t: SessionTranscript,
  kind: "user" | "agent" | "thought",
  u: Rec,
  inReplay: boolean,
): SessionTranscript {
  const block = readContentBlock(u.content);
  if (!block) return t;
  const plainText = block.type === "text" && typeof block.text === "string";
  const text = block.type === "text" ? blobText(block.text) : "";
  const extra: ContentBlock[] = plainText ? [] : [block];
  const messageId = txt(u.messageId);

  if (kind === "user" && !inReplay && text !== "") {
    let lastUser = -1;
    for (let i = t.items.length - 1; i >= 0; i--) {
      if (t.items[i]?.kind === "user") {
        lastUser = i;
        break;
      }
    }
    const prompt = t.items[lastUser];
    if (
      prompt?.kind === "user" &&
      prompt.source === "prompt" &&
      prompt.text.includes(text) &&
      !t.items.slice(lastUser + 1).some((i) => i.kind === "agent")
    ) {
      return t;
    }
  }

  let target = -1;
  if (messageId !== "") {
    for (let i = t.items.length - 1; i >= 0; i--) {
      const item = t.items[i] as TranscriptItem;
      if (item.kind === kind && item.messageId === messageId) {
        target = i;
        break;
      }
      if (item.kind === "turn" || (item.kind === "user" && kind !== "user")) break;
    }
  } else {
    const last = t.items[t.items.length - 1];
    if (last && last.kind === kind && last.messageId === "") target = t.items.length - 1;
  }

  const existing = t.items[target];
  if (existing) {
    if (existing.kind === "thought") return replaceAt(t, target, { ...existing, text: existing.text + text });
    if (existing.kind === "user" || existing.kind === "agent") {
      return replaceAt(t, target, { ...existing, text: existing.text + text, blocks: [...existing.blocks, ...extra] });
    }
  }
  switch (kind) {
    case "user":
      return appendItem(t, { kind, text, by: "", blocks: extra, messageId, source: inReplay ? "replay" : "agent" });
    case "agent":
      return appendItem(t, { kind, text, blocks: extra, messageId });
    case "thought":
      return appendItem(t, { kind, text, messageId });
  }
}

// ---- tool calls ---------------------------------------------------------

const splitToolIdPattern = /^tool_call:(.+):[^:]+:\d+$/;

function findTool(t: SessionTranscript, id: string): number {
  return t.items.findIndex((i) => i.kind === "tool" && i.id === id);
}

function recordTodoTool(t: SessionTranscript, id: string): SessionTranscript {
  return t.todoTools.includes(id) ? t : { ...t, todoTools: [...t.todoTools, id] };
}

function applyTodoPlan(t: SessionTranscript, id: string, rawInput: unknown): SessionTranscript {
  let next = recordTodoTool(t, id);
  const todos = rec(rawInput).todos;
  if (Array.isArray(todos)) {
    const entries = readPlanEntries(todos);
    next = { ...next, items: next.items.filter((i) => i.kind !== "plan") };
    if (entries.length > 0) next = appendItem(next, { kind: "plan", entries, source: "todos" });
  }
  return next;
}

function mergeToolCall(t: SessionTranscript, u: Rec, updateKind: "tool_call" | "tool_call_update"): SessionTranscript {
  const id = txt(u.toolCallId);
  const splitPrefix = `tool_call:${id}:`;
  if (
    findTool(t, id) < 0 &&
    t.items.some((i) => i.kind === "tool" && i.id.startsWith(splitPrefix) && i.id.length > splitPrefix.length)
  ) {
    return t;
  }
  let base = t;
  const split = splitToolIdPattern.exec(id);
  if (split) {
    const baseId = split[1];
    const kept = t.items.filter((i) => !(i.kind === "tool" && i.id === baseId && i.title.startsWith("tool_call: ")));
    if (kept.length !== t.items.length) base = { ...t, items: kept };
  }

  const index = findTool(base, id);
  const existing = index >= 0 ? (base.items[index] as ToolItem) : null;
  const meta = rec(u._meta);
  const claude = rec(meta.claudeCode);

  if (!existing && updateKind !== "tool_call" && !present(u, "title")) {
    if (base.todoTools.includes(id) && !base.planUpdates) return applyTodoPlan(base, id, u.rawInput);
    return base;
  }

  const name = present(u, "name") ? txt(u.name) : (existing?.name ?? txt(claude.toolName));
  const title = present(u, "title") ? txt(u.title) : (existing?.title ?? "");
  const rawInput = present(u, "rawInput") ? (u.rawInput ?? null) : (existing?.rawInput ?? null);

  if (!existing && (base.todoTools.includes(id) || looksLikeTodoTool(name, title, rawInput))) {
    return base.planUpdates ? recordTodoTool(base, id) : applyTodoPlan(base, id, rawInput);
  }

  const content: ToolContent[] = present(u, "content") ? readToolContent(u.content) : (existing?.content ?? []);
  const locations = present(u, "locations") ? readLocations(u.locations) : (existing?.locations ?? []);
  const rawOutput = present(u, "rawOutput") ? (u.rawOutput ?? null) : (existing?.rawOutput ?? null);
  const toolKind = present(u, "kind") ? txt(u.kind) : (existing?.toolKind ?? "");
  const status: ToolStatus = toolStatuses.includes(u.status as ToolStatus)
    ? (u.status as ToolStatus)
    : (existing?.status ?? "pending");

  const firstDiff = content.find((c) => c.type === "diff");
  const path = firstDiff?.path || locations[0]?.path || existing?.path || "";
  const command = commandOf(rawInput) || existing?.command || "";
  const detail =
    toolKind === "execute" && command !== ""
      ? command
      : path || firstTextLine(content) || existing?.detail || command;

  const item: ToolItem = {
    kind: "tool",
    key: existing?.key ?? String(base.added),
    id,
    name,
    title: title || existing?.title || "Tool",
    toolKind,
    status,
    locations,
    rawInput,
    rawOutput,
    content,
    terminal: mergeToolTerminal(existing?.terminal ?? null, meta, content),
    parentToolCallId: txt(claude.parentToolUseId) || existing?.parentToolCallId || "",
    quillmarTool: ownToolName(name) || ownToolName(title) || existing?.quillmarTool || "",
    detail,
    path,
    command,
    subagent: subagentIdOf(rawOutput, content) || existing?.subagent || "",
  };
  if (existing) return replaceAt(base, index, item);
  const { key: _key, ...fields } = item;
  void _key;
  return appendItem(base, fields);
}

function lastChars(text: string): string {
  return text.length > terminalOutputLimit ? text.slice(text.length - terminalOutputLimit) : text;
}

export function mergeToolTerminal(previous: ToolTerminal | null, meta: Rec, content: ToolContent[]): ToolTerminal | null {
  const keys = ["terminal_info", "terminal_output", "terminal_output_delta", "terminal_exit"];
  if (!keys.some((k) => present(meta, k)) && !content.some((c) => c.type === "terminal")) return previous;
  const term: ToolTerminal = previous
    ? { ...previous }
    : { cwd: "", output: "", truncated: false, outputBlob: null, exited: false, exitCode: null, signal: "" };
  const info = rec(meta.terminal_info);
  if (present(info, "cwd")) term.cwd = txt(info.cwd);
  const output = rec(meta.terminal_output);
  if (present(output, "data")) {
    const blob = isBlobReference(output.data) ? readBlobReference(output.data) : null;
    const data = blob ? blob.preview : txt(output.data);
    term.output = lastChars(data);
    term.outputBlob = blob;
    term.truncated = blob !== null || data.length > terminalOutputLimit;
  }
  const delta = rec(meta.terminal_output_delta);
  if (present(delta, "data")) {
    const isBlob = isBlobReference(delta.data);
    const joined = term.output + blobText(readTextOrBlob(delta.data));
    term.output = lastChars(joined);
    term.truncated = term.truncated || isBlob || joined.length > terminalOutputLimit;
  }
  if (present(meta, "terminal_exit")) {
    const exit = rec(meta.terminal_exit);
    term.exited = true;
    term.exitCode = num(exit.exitCode) ?? num(exit.exit_code);
    term.signal = txt(exit.signal);
  }
  return term;
}

function applyCompaction(
  t: SessionTranscript,
  u: Rec,
  kind: "compaction_update" | "compaction_summary_chunk",
): SessionTranscript {
  const id = txt(u.compactionId);
  const index = t.items.findIndex((i) => i.kind === "compaction" && i.id === id);
  const existing = index >= 0 ? t.items[index] : undefined;
  const prior = existing?.kind === "compaction" ? existing : null;
  let summary = prior?.summary ?? "";
  if (kind === "compaction_summary_chunk") {
    summary += textOfContentBlock(u.content);
  } else if (Array.isArray(u.summary)) {
    summary = u.summary.map(textOfContentBlock).join("");
  }
  const status = present(u, "status") ? txt(u.status) : (prior?.status ?? "in_progress");
  const error = present(u, "error") ? txt(u.error) : (prior?.error ?? "");
  const next = prior
    ? replaceAt(t, index, { ...prior, summary, status, error })
    : appendItem(t, { kind: "compaction", id, status, summary, error });
  return patchSession(next, { compacting: status === "in_progress" });
}

// ---- permissions --------------------------------------------------------

function readPiPermissionMessage(toolCallId: string, rawInput: Rec, defaultTitle: string) {
  const message = txt(rawInput.message);
  if (!toolCallId.startsWith("pi-ui-") || message === "") return null;
  if (message.startsWith("--- ")) {
    const line = message.split("\n").find((l) => l.startsWith("+++ b/"));
    return { patch: message, path: line ? line.slice("+++ b/".length) : "", command: "", text: "" };
  }
  if (defaultTitle.startsWith("Run `")) return { patch: "", path: "", command: message, text: "" };
  return { patch: "", path: "", command: "", text: message };
}

function applyPermissionRequest(t: SessionTranscript, r: Rec): SessionTranscript {
  const toolCall = rec(r.toolCall);
  const request = txt(r.request);
  const toolCallId = txt(toolCall.toolCallId);
  const toolIndex = findTool(t, toolCallId);
  const tool = toolIndex >= 0 ? (t.items[toolIndex] as ToolItem) : null;
  let content = readToolContent(toolCall.content);
  const rawInput = present(toolCall, "rawInput") ? (toolCall.rawInput ?? null) : null;
  const input = rec(rawInput);
  const defaultTitle = txt(toolCall.title, "The agent asks to continue");

  const pi = readPiPermissionMessage(toolCallId, input, defaultTitle);
  if (pi && pi.text !== "") content = [...content, { type: "content", block: { type: "text", text: pi.text } }];

  const command = pi?.command || commandOf(rawInput) || tool?.command || "";
  const patch = pi?.patch || txt(input.diff);
  const diffs = content.filter((c): c is Extract<ToolContent, { type: "diff" }> => c.type === "diff");
  const locations = readLocations(toolCall.locations);
  const path =
    diffs[0]?.path ||
    locations[0]?.path ||
    txt(input.filepath) ||
    txt(input.file_path) ||
    txt(input.fileName) ||
    pi?.path ||
    "";
  const parentDir = txt(input.parentDir);
  let title = defaultTitle;
  if (tool && tool.quillmarTool !== "") title = toolDisplayTitle(tool);
  else if (parentDir !== "" && toolCall.title === parentDir) title = `Outside the project: ${parentDir}`;

  const item: Omit<PermissionItem, "key"> = {
    kind: "permission",
    request,
    title,
    toolCallId,
    detail: path || command || firstTextLine(content) || tool?.path || tool?.command || "",
    diffs,
    patch,
    command,
    plan: txt(input.plan),
    content,
    rawInput,
    options: readPermissionOptions(r.options),
    resolved: null,
  };
  const next = appendItem(t, item);
  return patchSession(next, {
    pendingPermissions: [...next.session.pendingPermissions.filter((x) => x !== request), request],
  });
}
