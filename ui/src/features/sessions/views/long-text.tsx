// A message text of any size: its beginning at first, and the whole of it on request, drawn a
// piece at a time so that a message of many megabytes never holds the page's thread for long.
import { memo, useEffect, useState } from "react";
import { MarkdownView } from "@/features/markdown";

/** Characters of a message drawn before the rest is offered, and of each piece drawn after. */
export const messageShowLength = 20_000;

/** Where to cut `text` at about `length` characters: after a line when one ends in the second half
 *  of that stretch, never inside a surrogate pair. */
function cutAt(text: string, from: number, length: number): number {
  const end = from + length;
  if (end >= text.length) return text.length;
  const line = text.lastIndexOf("\n", end - 1);
  if (line >= from + length / 2) return line + 1;
  const code = text.charCodeAt(end - 1);
  return code >= 0xd800 && code <= 0xdbff ? end + 1 : end;
}

/** The beginning of a text that is drawn before the rest is offered. */
export function textStart(text: string, length = messageShowLength): string {
  return text.slice(0, cutAt(text, 0, length));
}

const fencePattern = /^ {0,3}(`{3,}|~{3,})/;

/** The pieces of a text, each about `length` characters. Markdown is cut only at a blank line
 *  outside a code block while one comes within twice that length; a code block cut in two is
 *  closed at the end of the first piece and opened again at the start of the next. */
export function* textPieces(text: string, markdown: boolean, length = messageShowLength): Generator<string> {
  if (!markdown) {
    for (let at = 0; at < text.length; ) {
      const end = cutAt(text, at, length);
      yield text.slice(at, end);
      at = end;
    }
    return;
  }
  let start = 0;
  let reopen = "";
  let fence = "";
  let opener = "";
  let at = 0;
  while (at < text.length) {
    const newline = text.indexOf("\n", at);
    const lineEnd = newline < 0 ? text.length : newline + 1;
    const line = text.slice(at, newline < 0 ? text.length : newline);
    const marker = fencePattern.exec(line)?.[1];
    if (fence === "" && marker) {
      fence = marker;
      opener = line;
    } else if (fence !== "" && marker && marker[0] === fence[0] && marker.length >= fence.length && line.trim() === marker) {
      fence = "";
    }
    at = lineEnd;
    const size = at - start;
    const atBlank = fence === "" && line.trim() === "";
    if ((size >= length && atBlank) || size >= 2 * length || at >= text.length) {
      const closing = fence !== "" && at < text.length ? "\n" + fence + "\n" : "";
      yield reopen + text.slice(start, at) + closing;
      reopen = closing !== "" ? opener + "\n" : "";
      start = at;
    }
  }
}

const Piece = memo(function Piece({ text, markdown }: { text: string; markdown: boolean }) {
  // A piece off the screen is laid out only by its guessed height, about a line per 80 characters.
  const guess = Math.ceil(text.length / 80) * 20;
  return (
    <div style={{ contentVisibility: "auto", containIntrinsicSize: `auto ${guess}px` }}>
      {markdown ? <MarkdownView markdown={text} /> : <div className="whitespace-pre-wrap [overflow-wrap:anywhere]">{text}</div>}
    </div>
  );
});

/** The whole of a long text in pieces, one more piece drawn in each task of the page. */
export function PiecedText({ text, markdown }: { text: string; markdown: boolean }) {
  const [drawn, setDrawn] = useState<{ text: string; pieces: string[]; rest: Generator<string>; done: boolean }>(() => start(text, markdown));
  let current = drawn;
  if (current.text !== text) {
    current = start(text, markdown);
    setDrawn(current);
  }
  useEffect(() => {
    if (current.done) return;
    const timer = setTimeout(() => {
      const next = current.rest.next();
      setDrawn({ ...current, pieces: next.done ? current.pieces : [...current.pieces, next.value], done: next.done === true });
    }, 0);
    return () => clearTimeout(timer);
  }, [current]);
  return (
    <div className="flex min-w-0 flex-col">
      {current.pieces.map((piece, i) => (
        <Piece key={i} text={piece} markdown={markdown} />
      ))}
    </div>
  );
}

function start(text: string, markdown: boolean) {
  const rest = textPieces(text, markdown);
  const first = rest.next();
  return { text, pieces: first.done ? [] : [first.value], rest, done: first.done === true };
}

const encoder = new TextEncoder();
const sizeSlice = 1 << 20;
let sizeBuffer: Uint8Array | null = null;

/** The size of a text in UTF-8, as the agent service counts a message; encoded a slice at a time
 *  into one buffer, which is quicker than counting in script. */
export function utf8Length(text: string): number {
  sizeBuffer ??= new Uint8Array(3 * sizeSlice + 8);
  let bytes = 0;
  for (let at = 0; at < text.length; ) {
    let end = Math.min(text.length, at + sizeSlice);
    const code = text.charCodeAt(end - 1);
    if (code >= 0xd800 && code <= 0xdbff && end < text.length) end++;
    bytes += encoder.encodeInto(text.slice(at, end), sizeBuffer).written;
    at = end;
  }
  return bytes;
}

interface Start {
  text: string;
  start: string;
  bytesPerCharacter: number;
}

/** The beginning of a message to draw at first and the size of the whole, for a text that only
 *  grows (a message takes its chunks at its end). The size is that of the beginning in UTF-8,
 *  carried over to the whole at the same bytes per character (exact for plain ASCII): counting
 *  megabytes would hold the page. Once the text is longer than its beginning, a longer text keeps
 *  that beginning without reading the new text, which would copy the whole of it again for every
 *  chunk of a message that is still coming. */
export function useTextStart(text: string): { long: boolean; start: string; bytes: number } {
  const [known, setKnown] = useState<Start | null>(null);
  const long = text.length > messageShowLength;
  let current = known;
  if (long && (current === null || current.text.length > text.length)) {
    const start = textStart(text);
    current = { text, start, bytesPerCharacter: utf8Length(start) / start.length };
  } else if (long && current !== null && current.text !== text) {
    current = { ...current, text };
  }
  if (long && current !== known) setKnown(current);
  if (!long || current === null) return { long: false, start: text, bytes: 0 };
  return { long, start: current.start, bytes: Math.round(current.bytesPerCharacter * text.length) };
}
