import { memo, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { cn } from "@/look/cn";
import { parseMarkdownBlocks, type MarkdownBlock } from "./blocks";
import { renderInline } from "./inline";

const headingSize = (level: number) => (level === 1 ? "text-[19px]" : level === 2 ? "text-[17px]" : "text-[15px]");
const headingTags = ["h1", "h2", "h3", "h4", "h5", "h6"] as const;

/** A code block; one wider than the text scrolls sideways, and then takes the keyboard focus so
 *  that the arrow keys can scroll it too. */
function CodeBlock({ code }: { code: string }) {
  const pre = useRef<HTMLPreElement>(null);
  const [scrolls, setScrolls] = useState(false);
  useLayoutEffect(() => {
    const element = pre.current;
    if (element === null) return;
    const measure = () => setScrolls(element.scrollWidth > element.clientWidth);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [code]);
  return (
    <pre ref={pre} tabIndex={scrolls ? 0 : undefined}>
      <code>{code}</code>
    </pre>
  );
}

function Block({ block }: { block: MarkdownBlock }): ReactNode {
  switch (block.kind) {
    case "heading": {
      const Tag = headingTags[block.level - 1] ?? "h6";
      return <Tag className={cn("leading-6 font-semibold", headingSize(block.level))}>{renderInline(block.text)}</Tag>;
    }
    case "paragraph":
      return <p>{renderInline(block.text)}</p>;
    case "bullet":
      return (
        <div className="flex gap-2 pl-2">
          <span className="shrink-0">{block.marker}</span>
          <span className="min-w-0">{renderInline(block.text)}</span>
        </div>
      );
    case "quote":
      return (
        <div className="flex gap-1.5 pl-1.5 text-text-muted">
          <span className="shrink-0 text-text-faint" aria-hidden>
            ▎
          </span>
          <span className="min-w-0">{renderInline(block.text)}</span>
        </div>
      );
    case "code":
      return <CodeBlock code={block.code} />;
  }
}

/** Renders Markdown as React elements: text stays text, and links open outside the page. */
export const MarkdownView = memo(function MarkdownView({ markdown, className }: { markdown: string; className?: string }) {
  return (
    <div className={cn("markdown break-words", className)}>
      {parseMarkdownBlocks(markdown).map((block, index) => (
        <Block key={index} block={block} />
      ))}
    </div>
  );
});
