// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";

const bridge = vi.hoisted(() => ({ inside: true, openUrl: vi.fn<(url: string) => Promise<void>>() }));
vi.mock("@/bridge", () => ({ insideNativeShell: () => bridge.inside, openUrl: (url: string) => bridge.openUrl(url) }));

import { MarkdownView, parseMarkdownBlocks, renderInline, safeLinkUrl } from "./index";

beforeEach(() => {
  bridge.inside = true;
  bridge.openUrl.mockReset();
  bridge.openUrl.mockResolvedValue(undefined);
});
afterEach(cleanup);

/** The rendered view as compact text: one line per block, elements in a tag-like form. */
function shape(markdown: string): string[] {
  const { container } = render(<MarkdownView markdown={markdown} />);
  const describe = (node: Node): string => {
    if (node.nodeType === Node.TEXT_NODE) return node.textContent ?? "";
    const element = node as Element;
    const inner = [...element.childNodes].map(describe).join("");
    const tag = element.tagName.toLowerCase();
    if (tag === "a") return `<a ${element.getAttribute("href")}>${inner}</a>`;
    if (tag === "code" && element.classList.contains("inline")) return `<code>${inner}</code>`;
    if (tag === "strong" || tag === "em") return `<${tag}>${inner}</${tag}>`;
    return inner;
  };
  const root = container.firstElementChild!;
  expect(root.className).toContain("markdown");
  return [...root.children].map((block) => `${block.tagName.toLowerCase()}: ${describe(block)}`);
}

describe("blocks", () => {
  it.each<[string, string, unknown[]]>([
    [
      "numbered, parenthesised and dashed items become three bullets",
      "1. one\n2) two\n- three",
      [
        { kind: "bullet", marker: "1.", text: "one" },
        { kind: "bullet", marker: "2)", text: "two" },
        { kind: "bullet", marker: "•", text: "three" },
      ],
    ],
    ["star and plus items, indented, build no nesting", "* a\n    + b", [{ kind: "bullet", marker: "•", text: "a" }, { kind: "bullet", marker: "•", text: "b" }]],
    ["a hash glued to a word is a level-1 heading", "#Title", [{ kind: "heading", level: 1, text: "Title" }]],
    ["seven hashes cap at level 6", "####### deep", [{ kind: "heading", level: 6, text: "deep" }]],
    ["four digits and a full stop are paragraph text", "2024. was a year", [{ kind: "paragraph", text: "2024. was a year" }]],
    ["a number and a full stop without a blank are paragraph text", "3.14 is pi", [{ kind: "paragraph", text: "3.14 is pi" }]],
    [
      "paragraph lines join until a blank line; the text is trimmed",
      "  first\nsecond  \n\nthird",
      [{ kind: "paragraph", text: "first\nsecond" }, { kind: "paragraph", text: "third" }],
    ],
    [
      "a fence ends the paragraph, keeps its lines unchanged and drops the language",
      "intro\n```ts\n  const a = 1;\n\n```\nafter",
      [{ kind: "paragraph", text: "intro" }, { kind: "code", code: "  const a = 1;" }, { kind: "paragraph", text: "after" }],
    ],
    ["an unclosed fence takes the rest of the text", "```\n# not a heading\n- not a bullet", [{ kind: "code", code: "# not a heading\n- not a bullet" }]],
    ["a fence closed on the next line is empty", "```\n```", [{ kind: "code", code: "" }]],
    [
      "quote lines, also a bare marker; a marker glued to text is a paragraph",
      "> said\n>\n>glued",
      [{ kind: "quote", text: "said" }, { kind: "quote", text: "" }, { kind: "paragraph", text: ">glued" }],
    ],
    ["empty text gives nothing", "", []],
  ])("%s", (_name, text, blocks) => {
    expect(parseMarkdownBlocks(text)).toEqual(blocks);
  });
});

describe("safe link targets", () => {
  it.each([
    ["https://example.com/a b", "https://example.com/a%20b"],
    ["  HTTP://Example.COM  ", "http://example.com/"],
    ["mailto:ada@example.com", "mailto:ada@example.com"],
    ["javascript:alert(1)", null],
    ["JaVaScRiPt:alert(1)", null],
    ["data:text/html,<script>alert(1)</script>", null],
    ["file:///etc/passwd", null],
    ["/relative/path", null],
    ["not a url", null],
  ])("%j gives %j", (target, url) => {
    expect(safeLinkUrl(target)).toBe(url);
  });
});

describe("the view", () => {
  it("renders every construct", () => {
    expect(
      shape(
        [
          "# Big **bold**",
          "## Mid",
          "### Small",
          "Some **strong**, *emphasis*, `code` and [a link](https://example.com).",
          "continued on a second line",
          "- item with `x`",
          "12. numbered",
          "> quoted *words*",
          "```",
          "raw **not bold** <b>",
          "```",
        ].join("\n"),
      ),
    ).toEqual([
      "h1: Big <strong>bold</strong>",
      "h2: Mid",
      "h3: Small",
      "p: Some <strong>strong</strong>, <em>emphasis</em>, <code>code</code> and <a https://example.com/>a link</a>.\ncontinued on a second line",
      "div: •item with <code>x</code>",
      "div: 12.numbered",
      "div: ▎quoted <em>words</em>",
      "pre: raw **not bold** <b>",
    ]);
  });

  it.each([
    ["unpaired markers stay literal", "**open and `tick", "p: **open and `tick"],
    ["an unpaired double star leaves a single one to pair", "**open and *half*", "p: *<em>open and </em>half*"],
    ["underscores mark nothing", "snake_case_name and __dunder__", "p: snake_case_name and __dunder__"],
    ["contents of markers are literal", "**a *b* c** `**x**`", "p: <strong>a *b* c</strong> <code>**x**</code>"],
    ["a script link is plain text with its target", "[click](javascript:alert(1))", "p: click (javascript:alert(1))"],
    ["a data link is plain text", "[x](data:text/html,hi)", "p: x (data:text/html,hi)"],
    ["a mailto link is a link", "[mail](mailto:ada@example.com)", "p: <a mailto:ada@example.com>mail</a>"],
    ["a blank between bracket and parenthesis leaves text", "[x] (https://example.com)", "p: [x] (https://example.com)"],
    ["a bracket without its target is plain", "[x](https://example.com", "p: [x](https://example.com"],
  ])("%s", (_name, markdown, line) => {
    expect(shape(markdown)).toEqual([line]);
  });

  it("opens a link through the opener without navigating the page", () => {
    render(<MarkdownView markdown="see [docs](https://example.com/docs)" />);
    const link = screen.getByRole("link", { name: "docs" });
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    fireEvent(link, new MouseEvent("auxclick", { bubbles: true, cancelable: true, button: 1 }));
    expect(bridge.openUrl.mock.calls).toEqual([["https://example.com/docs"], ["https://example.com/docs"]]);
    // A right click is for the context menu, and the "back" and "forward" buttons open nothing either.
    for (const button of [2, 3, 4]) fireEvent(link, new MouseEvent("auxclick", { bubbles: true, cancelable: true, button }));
    expect(bridge.openUrl).toHaveBeenCalledTimes(2);
  });

  it("ignores an opener that refuses, and opens a new window outside the shell", async () => {
    bridge.openUrl.mockRejectedValue("not allowed");
    render(<MarkdownView markdown="[a](https://a.example)" />);
    fireEvent.click(screen.getByRole("link", { name: "a" }));
    await Promise.resolve();
    bridge.inside = false;
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    fireEvent.click(screen.getByRole("link", { name: "a" }));
    expect(open).toHaveBeenCalledWith("https://a.example/", "_blank", "noopener,noreferrer");
  });
});

describe("code blocks", () => {
  it.each([
    [400, 300, "0"],
    [300, 300, null],
  ])("a block %i px wide in a %i px column takes the keyboard focus: %s", (content, column, tabIndex) => {
    vi.spyOn(HTMLElement.prototype, "scrollWidth", "get").mockReturnValue(content);
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(column);
    try {
      const { container } = render(<MarkdownView markdown={"```\nconst x = 1;\n```"} />);
      expect(container.querySelector("pre")!.getAttribute("tabindex")).toBe(tabIndex);
    } finally {
      vi.restoreAllMocks();
    }
  });
});

describe("hostile text", () => {
  const megabyte = 1 << 20;
  const allowedTags = ["A", "CODE", "DIV", "EM", "H1", "H2", "H3", "H4", "H5", "H6", "P", "PRE", "SPAN", "STRONG"];
  // Each input would take far longer than the test's time-out if a scan were quadratic or recursive.
  it.each([
    ["raw HTML and script", "<script>alert(1)</script>\n<img src=x onerror=alert(1)>\n<a href=\"javascript:alert(1)\">x</a>"],
    ["10,000 nested quotes", "> ".repeat(10_000) + "deep"],
    ["10,000 nested list levels", "- ".repeat(10_000) + "deep\n" + "1. ".repeat(10_000)],
    ["a 1 MB line of open brackets", "[".repeat(megabyte)],
    ["a 1 MB line of markers that never close", "**" + "[a](b `".slice(0, 6).repeat(megabyte / 6)],
    ["a 1 MB line of labels without targets", "[a]".repeat(megabyte / 3)],
    ["a 1 MB line of script links", "[a](javascript:b)".repeat(megabyte / 17)],
    ["1,001 fences, the last one unclosed", "```\n".repeat(1_001) + "<script>"],
  ])("%s renders as text, with nothing that can run script", (_name, markdown) => {
    const { container } = render(<MarkdownView markdown={markdown} />);
    const elements = [...container.querySelectorAll("*")];
    for (const tag of new Set(elements.map((element) => element.tagName))) expect(allowedTags).toContain(tag);
    const attributes = new Set(elements.flatMap((element) => element.getAttributeNames()));
    for (const name of attributes) expect(["class", "aria-hidden", "href", "rel"]).toContain(name);
    for (const link of container.querySelectorAll("a")) expect(link.getAttribute("href")).toMatch(/^(https?|mailto):/);
  });

  it("turns a long line of markers that all pair into one piece per marker pair", () => {
    const times = 10_000;
    expect(renderInline("*a*`b`**c**".repeat(times))).toHaveLength(times * 3);
  });
});
