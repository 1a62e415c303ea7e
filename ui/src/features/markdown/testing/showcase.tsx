// A page for screenshots: one Markdown text with every construct the view knows, and some that
// must stay text.
import { createRoot } from "react-dom/client";
import "@/index.css";
import { MarkdownView } from "../index";

const sample = [
  "# Release notes",
  "## What changed",
  "### Under the hood",
  "A paragraph with **strong words**, *emphasis*, `inline code` and a [link to the docs](https://example.com/docs).",
  "Its second line joins the first, and a [mail link](mailto:ada@example.com) sits beside a [script link](javascript:alert(1)).",
  "",
  "- a dashed item",
  "* a starred item with `code`",
  "1. the first step",
  "2) the second step",
  "> A quoted line with *emphasis*.",
  ">",
  "```ts",
  "const answer = 42; // **not bold**, <b>not HTML</b>",
  "function greet(name: string) {",
  "  return `hello ${name}`;",
  "}",
  "```",
  "Raw HTML stays text: <script>alert(1)</script> and <img src=x onerror=alert(1)>.",
  "A very long unbroken address https://example.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa wraps inside its column.",
].join("\n");

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <div className="h-full overflow-auto p-8">
      <div className="mx-auto max-w-[720px] rounded-xl border bg-surface p-6">
        <MarkdownView markdown={sample} />
      </div>
    </div>,
  );
}
