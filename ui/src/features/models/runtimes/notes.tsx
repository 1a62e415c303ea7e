import type { ReactNode } from "react";
import { openExternalUrl } from "@/features/files";

/** A quiet 13 px line in the muted colour. */
export function QuietNote({ children }: { children?: ReactNode }) {
  return <p className="text-[13px] text-text-muted">{children}</p>;
}

/** A line in red under the control whose action failed. */
export function ErrorLine({ text }: { text: string | null }) {
  if (text === null || text === "") return null;
  return <p className="text-[12px] text-red">{text}</p>;
}

const address = /https:\/\/[^\s)]+/g;

/** Text whose https addresses open in the system browser; the rest stays plain text. */
export function LinkifiedText({ text }: { text: string }) {
  const parts: ReactNode[] = [];
  let at = 0;
  for (const match of text.matchAll(address)) {
    const start = match.index;
    if (start > at) parts.push(text.slice(at, start));
    const url = match[0];
    parts.push(
      <button
        key={start}
        type="button"
        className="underline underline-offset-2 hover:text-text"
        onClick={() => void openExternalUrl(url)}
      >
        {url.slice("https://".length)}
      </button>,
    );
    at = start + url.length;
  }
  if (at < text.length) parts.push(text.slice(at));
  return <>{parts}</>;
}

/** A dot in a status colour, its label on hover. */
export function StatusDot({ colour, label, size = 8 }: { colour: string; label: string; size?: number }) {
  return (
    <span
      role="img"
      aria-label={label}
      title={label}
      className="inline-block shrink-0 rounded-full"
      style={{ width: size, height: size, background: colour }}
    />
  );
}
