// The block structure of the Markdown that models and agents write. Every rule looks at one
// line, so the parse is linear in the text and no input can make it nest.

export type MarkdownBlock =
  | { kind: "heading"; level: number; text: string }
  | { kind: "paragraph"; text: string }
  | { kind: "bullet"; marker: string; text: string }
  | { kind: "quote"; text: string }
  | { kind: "code"; code: string };

const numbered = /^(\d{1,3}[.)])[ \t]/;

export function parseMarkdownBlocks(text: string): MarkdownBlock[] {
  const lines = text.split("\n");
  const blocks: MarkdownBlock[] = [];
  let paragraph: string[] = [];
  const flush = () => {
    const joined = paragraph.join("\n").trim();
    if (joined !== "") blocks.push({ kind: "paragraph", text: joined });
    paragraph = [];
  };

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    const t = line.trim();
    if (t.startsWith("```")) {
      flush();
      const code: string[] = [];
      i += 1;
      while (i < lines.length && !lines[i]!.trim().startsWith("```")) {
        code.push(lines[i]!);
        i += 1;
      }
      blocks.push({ kind: "code", code: code.join("\n").trimEnd() });
      continue;
    }
    if (t.startsWith("#")) {
      flush();
      let hashes = 0;
      while (t[hashes] === "#") hashes += 1;
      blocks.push({ kind: "heading", level: Math.min(hashes, 6), text: t.slice(hashes).trim() });
      continue;
    }
    if (t.startsWith("- ") || t.startsWith("* ") || t.startsWith("+ ")) {
      flush();
      blocks.push({ kind: "bullet", marker: "•", text: t.slice(2).trim() });
      continue;
    }
    const number = numbered.exec(t);
    if (number) {
      flush();
      blocks.push({ kind: "bullet", marker: number[1]!, text: t.slice(number[1]!.length).trim() });
      continue;
    }
    if (t.startsWith("> ") || t === ">") {
      flush();
      blocks.push({ kind: "quote", text: t.slice(1).trim() });
      continue;
    }
    if (t === "") {
      flush();
      continue;
    }
    paragraph.push(line);
  }
  flush();
  return blocks;
}

/** The normalised form of an absolute http, https or mailto address; anything else gives null. */
export function safeLinkUrl(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  return url.protocol === "http:" || url.protocol === "https:" || url.protocol === "mailto:" ? url.href : null;
}
