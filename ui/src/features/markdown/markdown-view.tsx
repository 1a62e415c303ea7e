import { memo, type ReactNode } from "react";
import { cn } from "@/look/cn";
import { parseMarkdownBlocks, type MarkdownBlock } from "./blocks";
import { renderInline } from "./inline";

const headingSize = (level: number) => (level === 1 ? "text-[19px]" : level === 2 ? "text-[17px]" : "text-[15px]");
const headingTags = ["h1", "h2", "h3", "h4", "h5", "h6"] as const;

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
      return (
        <pre>
          <code>{block.code}</code>
        </pre>
      );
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
