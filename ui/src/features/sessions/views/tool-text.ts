// What a tool call card shows: the tool's category, its output text and raw values.
import { blobText, isBlobReference, type ToolItem } from "@/transcript";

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

// OSC first: its introducer would otherwise read as a two-character escape.
// eslint-disable-next-line no-control-regex
const ansiPattern = /\x1b\][\s\S]*?(?:\x07|\x1b\\)|(?:\x1b\[|\x9b)[\x30-\x3f]*[\x20-\x2f]*[\x40-\x7e]|\x1b[\x40-\x5a\x5c-\x5f]/g;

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

/** JSON with two-space indentation in which every blob reads "<preview>… (<bytes> bytes)". */
export function jsonForDisplay(value: unknown): string {
  try {
    const text = JSON.stringify(
      value,
      (_key, v: unknown) => (isBlobReference(v) ? blobNote(v) : v),
      2,
    );
    if (typeof text === "string") return text;
  } catch {
    // Circular or otherwise unwritable values fall through to their plain text form.
  }
  return String(value);
}
