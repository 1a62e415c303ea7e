import type { MouseEvent, ReactNode } from "react";
import { openExternalUrl } from "@/features/files";
import { safeLinkUrl } from "./blocks";

/** Opens an address in the system's default handler; a refusal leaves the link where it is. */
export async function openLinkExternally(url: string): Promise<void> {
  await openExternalUrl(url);
}

/** Searches of one needle from positions that only grow: a search that reached the end, or a hit
 *  that still lies ahead, answers the next one too, so hostile text cannot make the scan quadratic. */
class Finder {
  #last = new Map<string, { from: number; found: number }>();
  constructor(private readonly text: string) {}

  find(needle: string, from: number): number {
    const last = this.#last.get(needle);
    if (last && from >= last.from && (last.found === -1 || from <= last.found)) return last.found;
    const found = this.text.indexOf(needle, from);
    this.#last.set(needle, { from, found });
    return found;
  }
}

function ExternalLink({ url, label }: { url: string; label: string }) {
  const open = (event: MouseEvent) => {
    event.preventDefault();
    void openLinkExternally(url);
  };
  return (
    // Only the middle button opens a link; a right click is for the context menu.
    <a href={url} onClick={open} onAuxClick={(event) => event.button === 1 && open(event)} rel="noopener noreferrer">
      {label}
    </a>
  );
}

/** Strong, emphasis, inline code and links; a marker without its closing partner stays plain text. */
export function renderInline(text: string): ReactNode[] {
  const pieces: ReactNode[] = [];
  const finder = new Finder(text);
  let pending = "";
  const emit = (element: ReactNode) => {
    if (pending !== "") pieces.push(pending);
    pending = "";
    pieces.push(element);
  };

  let i = 0;
  while (i < text.length) {
    const c = text[i]!;
    if (c === "*" && text[i + 1] === "*") {
      const close = finder.find("**", i + 2);
      if (close === -1) {
        pending += "*";
        i += 1;
        continue;
      }
      emit(
        <strong key={pieces.length} className="font-semibold">
          {text.slice(i + 2, close)}
        </strong>,
      );
      i = close + 2;
      continue;
    }
    if (c === "`") {
      const close = finder.find("`", i + 1);
      if (close !== -1) {
        emit(
          <code key={pieces.length} className="inline">
            {text.slice(i + 1, close)}
          </code>,
        );
        i = close + 1;
        continue;
      }
    } else if (c === "*") {
      const close = finder.find("*", i + 1);
      if (close !== -1) {
        emit(<em key={pieces.length}>{text.slice(i + 1, close)}</em>);
        i = close + 1;
        continue;
      }
    } else if (c === "[") {
      const bracket = finder.find("]", i + 1);
      const paren = bracket !== -1 && text[bracket + 1] === "(" ? finder.find(")", bracket + 2) : -1;
      if (paren !== -1) {
        const label = text.slice(i + 1, bracket);
        const target = text.slice(bracket + 2, paren);
        const url = safeLinkUrl(target);
        if (url !== null) emit(<ExternalLink key={pieces.length} url={url} label={label} />);
        else pending += `${label} (${target})`;
        i = paren + 1;
        continue;
      }
    }
    pending += c;
    i += 1;
  }
  if (pending !== "") pieces.push(pending);
  return pieces;
}
