// What a tool call card shows: the tool's category, its output text and raw values.
import { blobText, isBlobReference, terminalOutputLimit, type ToolItem } from "@/transcript";

export type ToolCategory =
  | "read"
  | "edit"
  | "delete"
  | "move"
  | "search"
  | "execute"
  | "think"
  | "fetch"
  | "switch_mode"
  | "subagent"
  | "quillmar"
  | "other";

const kinds = new Set(["read", "edit", "delete", "move", "search", "execute", "think", "fetch", "switch_mode"]);

const wordLists: [ToolCategory, string[]][] = [
  ["subagent", ["task", "agent", "delegate", "delegate_task"]],
  ["execute", ["bash", "shell", "exec", "exec_command", "terminal", "command"]],
  ["edit", ["write", "edit", "multiedit", "patch", "apply_patch", "replace"]],
  ["search", ["grep", "glob", "search", "find", "list", "ls"]],
  ["read", ["read", "view", "cat"]],
  ["fetch", ["fetch", "webfetch", "websearch", "web", "http", "url"]],
];

const isLetter = (c: string | undefined) => c !== undefined && c >= "a" && c <= "z";

/** A whole word: bounded by the text's ends or by anything that is not a letter a-z. */
function holdsWord(text: string, word: string): boolean {
  for (let at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
    if (!isLetter(text[at - 1]) && !isLetter(text[at + word.length])) return true;
  }
  return false;
}

export function toolCategory(item: Pick<ToolItem, "quillmarTool" | "name" | "title" | "toolKind">): ToolCategory {
  if (item.quillmarTool.includes("subagent")) return "subagent";
  if (item.quillmarTool !== "") return "quillmar";
  if (item.name === "Agent" || item.name === "Task") return "subagent";
  if (kinds.has(item.toolKind)) return item.toolKind as ToolCategory;
  const text = (item.name || item.title).toLowerCase();
  for (const [category, words] of wordLists) {
    if (words.some((word) => holdsWord(text, word))) return category;
  }
  return "other";
}

const fencePattern = /^\s*```[A-Za-z0-9_-]*\n([\s\S]*?)\n?```\s*$/;

/** The body of a text that is one fenced code block; any other text as it is. */
export function unfence(text: string): string {
  const match = fencePattern.exec(text);
  if (!match) return text;
  const body = match[1] ?? "";
  // Two blocks in a row are not one block.
  return /^```/m.test(body) ? text : body;
}

// OSC first: its introducer would otherwise read as a two-character escape. Character-set
// designations (ESC ( B and the like) are an escape, its intermediate characters and a final one.
// eslint-disable-next-line no-control-regex
const ansiPattern = /\x1b\][\s\S]*?(?:\x07|\x1b\\)|(?:\x1b\[|\x9b)[\x30-\x3f]*[\x20-\x2f]*[\x40-\x7e]|\x1b[\x20-\x2f]+[\x30-\x7e]|\x1b[\x30-\x5a\x5c-\x7e]/g;

export function stripAnsi(text: string): string {
  return text.replace(ansiPattern, "");
}

/** Terminal output as text: escapes removed, and of each line only the last state a carriage
 *  return left, so progress bars show where they ended. */
export function cleanTerminalText(text: string): string {
  return stripAnsi(text)
    .replace(/\r\n/g, "\n")
    .split("\n")
    .map((line) => {
      if (!line.includes("\r")) return line;
      const pieces = line.split("\r").filter((piece) => piece !== "");
      return pieces[pieces.length - 1] ?? "";
    })
    .join("\n");
}

/** What a terminal's output gained from `previous` to `next`, when `next` follows on from it: the
 *  output keeps only its last characters, so `next` may begin anywhere inside `previous`. Null when
 *  it does not follow on (it was replaced, or more came at once than the output keeps). */
export function appendedOutput(previous: string, next: string): string | null {
  if (next.startsWith(previous)) return next.slice(previous.length);
  if (next.length < terminalOutputLimit) return null;
  const probe = next.slice(0, 64);
  for (let at = previous.indexOf(probe); at >= 0; at = previous.indexOf(probe, at + 1)) {
    if (next.startsWith(previous.slice(at))) return next.slice(previous.length - at);
  }
  return null;
}

export function toolOutputText(item: Pick<ToolItem, "terminal" | "content" | "rawOutput">): string {
  const terminal = item.terminal;
  if (terminal && (terminal.output !== "" || terminal.outputBlob)) return terminal.output;
  const texts: string[] = [];
  for (const entry of item.content) {
    if (entry.type === "content" && entry.block.type === "text") texts.push(unfence(blobText(entry.block.text)));
  }
  const joined = texts.join("\n");
  if (joined !== "") return joined;
  if (typeof item.rawOutput === "string") return item.rawOutput;
  if (isBlobReference(item.rawOutput)) return item.rawOutput.preview;
  return "";
}

// Raw values come straight from the wire, so a blob's fields are read leniently here.
function blobNote(blob: { preview?: unknown; bytes?: unknown }): string {
  const preview = typeof blob.preview === "string" ? blob.preview : "";
  const bytes = typeof blob.bytes === "number" && Number.isFinite(blob.bytes) ? blob.bytes : 0;
  return `${preview}… (${bytes} bytes)`;
}

/** How deep and how long `jsonForDisplay` writes before it stops with "…". */
export const jsonDisplayDepth = 64;
export const jsonDisplayLength = 100_000;

/** Text written piece by piece that stops taking pieces once it is longer than its limit. */
class BoundedText {
  private readonly pieces: string[] = [];
  private length = 0;
  constructor(private readonly limit: number) {}
  get full(): boolean {
    return this.length > this.limit;
  }
  get room(): number {
    return Math.max(0, this.limit - this.length + 1);
  }
  add(piece: string): void {
    if (this.full) return;
    this.pieces.push(piece);
    this.length += piece.length;
  }
  text(): string {
    const text = this.pieces.join("");
    return this.full ? text.slice(0, this.limit) + "…" : text;
  }
}

const omitted = Symbol("omitted");

/** A member as JSON.stringify with the blob replacer sees it; `omitted` where it leaves it out. */
function displayValue(key: string, value: unknown): unknown {
  let v = value;
  if (typeof v === "object" && v !== null && typeof (v as { toJSON?: unknown }).toJSON === "function") v = (v as { toJSON(key: string): unknown }).toJSON(key);
  if (isBlobReference(v)) return blobNote(v);
  if (v === undefined || typeof v === "function" || typeof v === "symbol") return omitted;
  return v;
}

/** Writes `value` as JSON.stringify with two-space indentation would, but never deeper than
 *  `jsonDisplayDepth` levels nor much longer than the text's limit: deep data from the wire made
 *  the indented text grow with the square of its depth. */
function writeJson(value: unknown, indent: string, depth: number, ancestors: Set<object>, out: BoundedText): void {
  if (out.full) return;
  if (value === null) return out.add("null");
  switch (typeof value) {
    case "boolean":
      return out.add(value ? "true" : "false");
    case "number":
      return out.add(Number.isFinite(value) ? String(value) : "null");
    case "string":
      return out.add(JSON.stringify(value.length > out.room ? value.slice(0, out.room) : value));
    case "bigint":
      throw new TypeError("a BigInt is not JSON");
    case "object":
      break;
    default:
      return out.add("null");
  }
  const object = value as object;
  if (ancestors.has(object)) throw new TypeError("a circular value is not JSON");
  if (depth >= jsonDisplayDepth) return out.add("…");
  ancestors.add(object);
  const inner = indent + "  ";
  if (Array.isArray(object)) {
    if (object.length === 0) out.add("[]");
    else {
      out.add("[\n");
      for (let i = 0; i < object.length && !out.full; i++) {
        if (i > 0) out.add(",\n");
        out.add(inner);
        const element = displayValue(String(i), object[i]);
        if (element === omitted) out.add("null");
        else writeJson(element, inner, depth + 1, ancestors, out);
      }
      out.add("\n" + indent + "]");
    }
  } else {
    let written = 0;
    for (const key of Object.keys(object)) {
      if (out.full) break;
      const member = displayValue(key, (object as Record<string, unknown>)[key]);
      if (member === omitted) continue;
      out.add(written === 0 ? "{\n" : ",\n");
      out.add(inner + JSON.stringify(key) + ": ");
      writeJson(member, inner, depth + 1, ancestors, out);
      written++;
    }
    out.add(written === 0 ? "{}" : "\n" + indent + "}");
  }
  ancestors.delete(object);
}

/** JSON with two-space indentation in which every blob reads "<preview>… (<bytes> bytes)"; deeper
 *  than `jsonDisplayDepth` levels a value reads "…", and a text longer than `jsonDisplayLength`
 *  characters is cut there with "…". A value that is not JSON reads as its plain text form. */
export function jsonForDisplay(value: unknown): string {
  try {
    const top = displayValue("", value);
    if (top !== omitted) {
      const out = new BoundedText(jsonDisplayLength);
      writeJson(top, "", 0, new Set(), out);
      return out.text();
    }
  } catch {
    // Circular or otherwise unwritable values fall through to their plain text form.
  }
  return String(value);
}
