import { list, num, present, rec, txt, texts } from "./read";
import type {
  AgentCapabilities,
  AgentCommand,
  BlobReference,
  ConfigChoice,
  ConfigOption,
  ContentBlock,
  PermissionOption,
  PlanEntry,
  QuestionField,
  TextOrBlob,
  ToolContent,
  ToolItem,
  ToolLocation,
} from "./types";

export function isBlobReference(value: unknown): value is BlobReference {
  return typeof value === "object" && value !== null && !Array.isArray(value) && typeof (value as { quillmarBlob?: unknown }).quillmarBlob === "string";
}

export function readBlobReference(value: unknown): BlobReference {
  const r = rec(value);
  return { quillmarBlob: txt(r.quillmarBlob), bytes: num(r.bytes) ?? 0, preview: txt(r.preview) };
}

export function readTextOrBlob(value: unknown): TextOrBlob {
  if (typeof value === "string") return value;
  if (isBlobReference(value)) return readBlobReference(value);
  return "";
}

export function blobText(value: TextOrBlob | null | undefined): string {
  if (value === null || value === undefined) return "";
  return typeof value === "string" ? value : value.preview;
}

export function readContentBlock(value: unknown): ContentBlock | null {
  const r = rec(value);
  switch (r.type) {
    case "text":
      return { type: "text", text: readTextOrBlob(r.text) };
    case "image":
      return { type: "image", mimeType: txt(r.mimeType), data: readTextOrBlob(r.data), uri: txt(r.uri) };
    case "audio":
      return { type: "audio", mimeType: txt(r.mimeType), data: readTextOrBlob(r.data) };
    case "resource_link":
      return {
        type: "resource_link",
        uri: txt(r.uri),
        name: txt(r.name),
        title: txt(r.title),
        description: txt(r.description),
        mimeType: txt(r.mimeType),
        size: num(r.size),
      };
    case "resource": {
      const res = rec(r.resource);
      return {
        type: "resource",
        uri: txt(res.uri),
        mimeType: txt(res.mimeType),
        text: present(res, "text") ? readTextOrBlob(res.text) : null,
        blob: present(res, "blob") ? readTextOrBlob(res.blob) : null,
      };
    }
    default:
      return null;
  }
}

export function readContentBlocks(value: unknown): ContentBlock[] {
  const out: ContentBlock[] = [];
  for (const v of list(value)) {
    const block = readContentBlock(v);
    if (block) out.push(block);
  }
  return out;
}

export function readToolContent(value: unknown): ToolContent[] {
  const out: ToolContent[] = [];
  for (const v of list(value)) {
    const r = rec(v);
    if (r.type === "content") {
      const block = readContentBlock(r.content);
      if (block) out.push({ type: "content", block });
    } else if (r.type === "diff") {
      out.push({
        type: "diff",
        path: txt(r.path),
        oldText: r.oldText === null || r.oldText === undefined ? null : readTextOrBlob(r.oldText),
        newText: readTextOrBlob(r.newText),
      });
    } else if (r.type === "terminal") {
      out.push({ type: "terminal", terminalId: txt(r.terminalId) });
    }
  }
  return out;
}

export function readLocations(value: unknown): ToolLocation[] {
  return list(value).map((v) => {
    const r = rec(v);
    return { path: txt(r.path), line: num(r.line) };
  });
}

export function readPlanEntries(value: unknown): PlanEntry[] {
  return list(value).map((v) => {
    const r = rec(v);
    return { content: txt(r.content), status: txt(r.status) };
  });
}

export function readPermissionOptions(value: unknown): PermissionOption[] {
  return list(value).map((v) => {
    const r = rec(v);
    return { optionId: txt(r.optionId), name: txt(r.name), kind: txt(r.kind) };
  });
}

function readChoice(value: unknown, group: string): ConfigChoice {
  const r = rec(value);
  return { value: txt(r.value), name: txt(r.name), description: txt(r.description), group };
}

export function readConfigOptions(value: unknown): ConfigOption[] {
  return list(value).map((v) => {
    const r = rec(v);
    const options: ConfigChoice[] = [];
    for (const element of list(r.options)) {
      const e = rec(element);
      if (Array.isArray(e.options)) {
        for (const inner of e.options) options.push(readChoice(inner, txt(e.name)));
      } else {
        options.push(readChoice(element, ""));
      }
    }
    const current = r.currentValue;
    return {
      id: txt(r.id),
      name: txt(r.name),
      description: txt(r.description),
      category: txt(r.category),
      type: txt(r.type, "select"),
      currentValue: typeof current === "string" || typeof current === "boolean" ? current : null,
      options,
    };
  });
}

export function readAgentCommands(value: unknown): AgentCommand[] {
  return list(value).map((v) => {
    const r = rec(v);
    return { name: txt(r.name), description: txt(r.description), hint: txt(rec(r.input).hint) };
  });
}

export function readAgentCapabilities(value: unknown): AgentCapabilities {
  const prompt = rec(rec(value).promptCapabilities);
  return { image: prompt.image === true, embeddedContext: prompt.embeddedContext === true };
}

function choicesFrom(values: unknown[], titleOf: (v: Record<string, unknown>, i: number) => string, valueOf: (v: Record<string, unknown>) => string) {
  return values.map((v, i) => {
    const r = rec(v);
    return { value: valueOf(r), title: titleOf(r, i) };
  });
}

export function readQuestionSchema(schema: unknown): QuestionField[] {
  const s = rec(schema);
  const required = new Set(texts(s.required));
  const fields: QuestionField[] = [];
  for (const [name, raw] of Object.entries(rec(s.properties))) {
    const p = rec(raw);
    const base = {
      name,
      title: txt(p.title, name),
      description: txt(p.description),
      required: required.has(name),
      default: null as QuestionField["default"],
      options: [] as QuestionField["options"],
      minimum: num(p.minimum),
      maximum: num(p.maximum),
      minLength: num(p.minLength),
      maxLength: num(p.maxLength),
      minItems: num(p.minItems),
      maxItems: num(p.maxItems),
      pattern: txt(p.pattern),
      format: txt(p.format),
    };
    switch (p.type) {
      case "string": {
        let options: QuestionField["options"];
        if (Array.isArray(p.oneOf)) {
          options = choicesFrom(p.oneOf, (r) => txt(r.title, txt(r.const)), (r) => txt(r.const));
        } else {
          const names = list(p.enumNames);
          options = texts(p.enum).map((value, i) => ({ value, title: txt(names[i], value) }));
        }
        fields.push({
          ...base,
          type: options.length > 0 ? "enum" : "string",
          options,
          default: typeof p.default === "string" ? p.default : null,
        });
        break;
      }
      case "number":
      case "integer":
        fields.push({ ...base, type: p.type, default: num(p.default) });
        break;
      case "boolean":
        fields.push({ ...base, type: "boolean", default: typeof p.default === "boolean" ? p.default : null });
        break;
      case "array": {
        const items = rec(p.items);
        const options = Array.isArray(items.anyOf)
          ? choicesFrom(items.anyOf, (r) => txt(r.title, txt(r.const)), (r) => txt(r.const))
          : texts(items.enum).map((value) => ({ value, title: value }));
        fields.push({
          ...base,
          type: "multiselect",
          options,
          default: Array.isArray(p.default) ? texts(p.default) : null,
        });
        break;
      }
      default:
        break;
    }
  }
  return fields;
}

const ownToolPattern =
  /^(?:tool_call: id: )?(?:(?:mcp__quillmar__|mcp\.quillmar\.|mcp:quillmar:)(?:quillmar__)?|quillmar__|quillmar[_\-/])([a-z][a-z_]*)(?=$|[:,\s])/;

export function ownToolName(text: string): string {
  const match = ownToolPattern.exec(text.trim());
  return match?.[1] ?? "";
}

const ownToolLabels: Record<string, string> = {
  run_in_background: "Run in the background",
  background_processes: "Background processes",
  background_logs: "Background output",
  stop_background: "Stop a background process",
  share_port: "Share a port",
  start_subagent: "Start a sub-agent",
  subagents: "Sub-agents",
  read_subagent: "Read a sub-agent",
  message_subagent: "Message a sub-agent",
  end_subagent: "End a sub-agent",
  tool_servers: "Tool servers",
  call_tool: "Use a tool server",
  report_quillmar_problem: "Report a problem with Quillmar",
  suggest_quillmar_feature: "Suggest a feature for Quillmar",
};

export function ownToolTitle(text: string): string {
  const name = ownToolName(text);
  if (name === "") return text;
  // The name comes from the agent: only the table's own entries count, never what objects inherit.
  const label = Object.hasOwn(ownToolLabels, name) ? ownToolLabels[name] : undefined;
  return "Quillmar · " + (label ?? name.replace(/_/g, " "));
}

export function toolDisplayTitle(item: Pick<ToolItem, "title" | "quillmarTool">): string {
  return item.quillmarTool === "" ? item.title : ownToolTitle("quillmar_" + item.quillmarTool);
}

export function commandOf(rawInput: unknown): string {
  const command = rec(rawInput).command;
  if (Array.isArray(command)) return texts(command).join(" ");
  if (typeof command === "string") return command.split("\n")[0] ?? "";
  return "";
}

export function firstTextLine(content: ToolContent[]): string {
  for (const entry of content) {
    if (entry.type !== "content" || entry.block.type !== "text") continue;
    for (const line of blobText(entry.block.text).split("\n")) {
      const trimmed = line.trim();
      if (trimmed !== "" && !trimmed.startsWith("```")) return trimmed;
    }
  }
  return "";
}

const subagentPattern = /Started sub-agent \\*".*?\\*" \(id ([0-9a-f]{16})\)/;

export function subagentIdOf(rawOutput: unknown, content: ToolContent[]): string {
  const candidates: unknown[] = [];
  if (typeof rawOutput === "string") candidates.push(rawOutput);
  const out = rec(rawOutput);
  candidates.push(out.output);
  for (const c of list(out.content)) candidates.push(rec(c).text);
  for (const c of list(rec(out.result).content)) candidates.push(rec(c).text);
  for (const entry of content) {
    if (entry.type === "content" && entry.block.type === "text") candidates.push(blobText(entry.block.text));
  }
  if (typeof rawOutput === "object" && rawOutput !== null) {
    try {
      candidates.push(JSON.stringify(rawOutput));
    } catch {
      // A value without a JSON form simply offers no text.
    }
  }
  for (const candidate of candidates) {
    if (typeof candidate !== "string") continue;
    const match = subagentPattern.exec(candidate);
    if (match?.[1]) return match[1];
  }
  return "";
}

export function looksLikeTodoTool(name: string, title: string, rawInput: unknown): boolean {
  if (name.toLowerCase() === "todowrite" || title.toLowerCase() === "todowrite") return true;
  const todos = rec(rawInput).todos;
  return Array.isArray(todos) && todos.length > 0 && todos.every((t) => typeof rec(t).content === "string");
}
