import { describe, expect, it } from "vitest";
import { formatBytes, formatCost, formatTokens } from "@/look/display";
import { fileNameOfUri, localPathOfUri, relativeToWorkspace } from "./paths";
import { appendedOutput, cleanTerminalText, jsonDisplayDepth, jsonDisplayLength, jsonForDisplay, stripAnsi, toolCategory, toolOutputText, unfence } from "./tool-text";
import { textPieces, textStart } from "./long-text";
import { answerContent, hostOf, questionDefaults, validateQuestionAnswers } from "./questions";
import { contextFraction, sessionControls, usageTooltip } from "./session-controls";
import { readQuestionSchema, terminalOutputLimit, type QuestionField, type ToolItem } from "@/transcript";

describe("sizes, tokens and costs", () => {
  it.each([
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [10_239, "10.0 KB"],
    [20_480, "20 KB"],
    [5_242_880, "5.0 MB"],
  ])("formatBytes(%i) = %s", (bytes, text) => expect(formatBytes(bytes)).toBe(text));

  it.each([
    [170_000, "170k"],
    [10_000, "10k"],
    [9_500, (9500).toLocaleString()],
  ])("formatTokens(%i) = %s", (count, text) => expect(formatTokens(count)).toBe(text));

  it("writes a currency code the formatter rejects after the number instead of failing", () => {
    expect(formatCost(1.5, "not a currency")).toBe("1.50 not a currency");
    expect(formatCost(1.5, "USD")).toMatch(/1\.50/);
  });
});

describe("paths and URIs", () => {
  it.each([
    ["/w/p/src/a.ts", "/w/p/", "src/a.ts"],
    ["w/p", "/w/p", "."],
    ["/w/p", "/w/p", "."],
    ["/w/other/a.ts", "/w/p", "/w/other/a.ts"],
    ["/w/pp/a.ts", "/w/p", "/w/pp/a.ts"],
    ["C:\\w\\a.ts", "", "C:\\w\\a.ts"],
    ["", "/w/p", ""],
  ])("relativeToWorkspace(%s, %s) = %s", (path, workspace, relative) => expect(relativeToWorkspace(path, workspace)).toBe(relative));

  it.each([
    ["https://example.com/docs/read%20me.md?x=1#top", "read me.md"],
    ["file:///home/u/a.txt", "a.txt"],
    ["C:\\Users\\u\\notes.txt", "notes.txt"],
    ["https://example.com/", "https://example.com/"],
    ["file:///bad%E0%A4%A.txt", "bad%E0%A4%A.txt"],
  ])("fileNameOfUri(%s) = %s", (uri, name) => expect(fileNameOfUri(uri)).toBe(name));

  it.each([
    ["file:///home/u/my%20file.txt", "/home/u/my file.txt"],
    ["FILE:///home/u/a.txt", "/home/u/a.txt"],
    ["src/a.ts", "src/a.ts"],
    ["/abs/a.ts", "/abs/a.ts"],
    ["https://example.com/a", null],
    ["ftp://host/a", null],
  ])("localPathOfUri(%s) = %s", (uri, path) => expect(localPathOfUri(uri)).toBe(path));

  it.each([
    ["https://docs.example.com/a/b?c", "docs.example.com"],
    ["not a url", "not a url"],
    ["mailto:ana@example.com", "mailto:ana@example.com"],
  ])("hostOf(%s) = %s", (url, host) => expect(hostOf(url)).toBe(host));
});

const tool = (fields: Partial<ToolItem>): ToolItem => ({
  kind: "tool",
  key: "0",
  id: "t",
  name: "",
  title: "",
  toolKind: "",
  status: "completed",
  locations: [],
  rawInput: null,
  rawOutput: null,
  content: [],
  terminal: null,
  parentToolCallId: "",
  quillmarTool: "",
  detail: "",
  path: "",
  command: "",
  subagent: "",
  ...fields,
});

describe("tool categories", () => {
  it.each([
    [{ name: "Bash" }, "execute"],
    [{ name: "mcp__github__search_code" }, "search"],
    [{ name: "WebFetch" }, "fetch"],
    [{ name: "ReadFile" }, "other"],
    [{ name: "read_file" }, "read"],
    [{ name: "Task" }, "subagent"],
    [{ name: "", title: "apply_patch" }, "edit"],
    [{ name: "Bash", toolKind: "read" }, "read"],
    [{ name: "Bash", toolKind: "unknown" }, "execute"],
    [{ quillmarTool: "start_subagent" }, "subagent"],
    [{ quillmarTool: "share_port", toolKind: "execute" }, "quillmar"],
  ] as [Partial<ToolItem>, string][])("%o is %s", (fields, category) => expect(toolCategory(tool(fields))).toBe(category));
});

describe("tool output text", () => {
  it("strips colour, cursor and title escapes and keeps the last state of each carriage-returned line", () => {
    expect(stripAnsi("\u001b[1;32mok\u001b[0m \u009b2Kx \u001b]0;title\u0007y \u001b]8;;https://a\u001b\\z \u001bMw")).toBe("ok x y z w");
    // Character-set designations, as ncurses and git's pager emit them, and cursor save and restore.
    expect(stripAnsi("\u001b(Bplain\u001b)0 \u001b(0lqk\u001b(B \u001b%G\u001b7saved\u001b8\u001b=")).toBe("plain lqk saved");
    expect(cleanTerminalText("50%\r75%\r100%\r\nnext\r\nbar\r\r")).toBe("100%\nnext\nbar");
  });

  it.each([
    ["```ts\nconst a = 1;\n```", "const a = 1;"],
    ["  ```\nplain\n```  ", "plain"],
    ["```a\nx\n```\n\n```b\ny\n```", "```a\nx\n```\n\n```b\ny\n```"],
    ["before\n```\nx\n```", "before\n```\nx\n```"],
  ])("unfence(%j)", (text, body) => expect(unfence(text)).toBe(body));

  it.each([
    [{ terminal: { cwd: "", output: "term", truncated: false, outputBlob: null, exited: false, exitCode: null, signal: "" } }, "term"],
    [{ content: [{ type: "content", block: { type: "text", text: "```\none\n```" } }, { type: "content", block: { type: "text", text: "two" } }] }, "one\ntwo"],
    [{ rawOutput: "raw text" }, "raw text"],
    [{ rawOutput: { quillmarBlob: "b1", bytes: 9000, preview: "start of it" } }, "start of it"],
    [{ rawOutput: { exit: 0 } }, ""],
  ] as [Partial<ToolItem>, string][])("toolOutputText takes the first source that has text (%#)", (fields, text) =>
    expect(toolOutputText(tool(fields))).toBe(text),
  );

  it("finds what a terminal's output gained, also once it keeps only its last characters", () => {
    expect(appendedOutput("a\n", "a\nb\n")).toBe("b\n");
    expect(appendedOutput("a\n", "a\n")).toBe("");
    expect(appendedOutput("a\n", "replaced\n")).toBeNull();
    const all = Array.from({ length: 9_000 }, (_, i) => `line ${i}\n`).join("");
    const window = (end: number) => all.slice(Math.max(0, end - terminalOutputLimit), end);
    expect(appendedOutput(window(70_000), window(70_500))).toBe(all.slice(70_000, 70_500));
    expect(appendedOutput(window(60_000), window(66_000))).toBe(all.slice(60_000, 66_000));
    // More came at once than the output keeps.
    expect(appendedOutput(window(70_000), window(70_000 + terminalOutputLimit + 10))).toBeNull();
  });

  it("writes blobs inside raw values as their preview and size, and odd values as text", () => {
    expect(jsonForDisplay({ input: { quillmarBlob: "b", bytes: 52_000, preview: "#!/bin/sh" } })).toBe(
      '{\n  "input": "#!/bin/sh… (52000 bytes)"\n}',
    );
    const loop: Record<string, unknown> = {};
    loop.self = loop;
    expect(jsonForDisplay(loop)).toBe("[object Object]");
    expect(jsonForDisplay(undefined)).toBe("undefined");
  });

  it("writes ordinary values exactly as indented JSON", () => {
    for (const value of [[1, [2, {}], { a: undefined, b: [undefined, NaN], c: "é\n\"" }], { x: { y: { z: null } } }, [], {}, "text", 0])
      expect(jsonForDisplay(value)).toBe(JSON.stringify(value, null, 2));
  });

  it("stops deep or long values from the wire with a visible …", () => {
    // 10,000 levels as a device sent them: indented whole, this was about 10⁸ characters.
    const deep: unknown = JSON.parse('{"a":'.repeat(10_000) + "1" + "}".repeat(10_000));
    const text = jsonForDisplay(deep);
    expect(text.length).toBeLessThan(10_000);
    const lines = text.split("\n");
    expect(lines[jsonDisplayDepth]).toBe(" ".repeat(2 * jsonDisplayDepth) + '"a": …');
    expect(lines.at(-1)).toBe("}");

    const wide = jsonForDisplay({ items: Array.from({ length: 50_000 }, (_, i) => ({ i, name: `entry ${i}` })), tail: "x".repeat(300_000) });
    expect(wide.length).toBe(jsonDisplayLength + 1);
    expect(wide.endsWith("…")).toBe(true);
    expect(jsonForDisplay("y".repeat(300_000))).toBe('"' + "y".repeat(jsonDisplayLength - 1) + "…");
  });
});

describe("long texts", () => {
  it("cut after a line, the first part short of its length and the pieces adding up to the text", () => {
    const text = Array.from({ length: 2_000 }, (_, i) => `line ${i} ${"x".repeat(i % 50)}`).join("\n");
    const start = textStart(text, 1_000);
    expect(start.length).toBeLessThanOrEqual(1_000);
    expect(start.endsWith("\n")).toBe(true);
    const pieces = [...textPieces(text, false, 1_000)];
    expect(pieces.join("")).toBe(text);
    expect(Math.max(...pieces.map((p) => p.length))).toBeLessThanOrEqual(1_000);
    // No cut between the two halves of a surrogate pair.
    expect([...textPieces("😀".repeat(1_000), false, 999)].every((p) => !/^[\udc00-\udfff]/.test(p))).toBe(true);
  });

  it("cut markdown at blank lines outside code, and close and reopen a code block cut in two", () => {
    const prose = Array.from({ length: 30 }, (_, i) => `Paragraph ${i} ${"word ".repeat(10)}`).join("\n\n");
    const pieces = [...textPieces(prose, true, 300)];
    expect(pieces.join("")).toBe(prose);
    expect(pieces.slice(0, -1).every((p) => p.endsWith("\n\n"))).toBe(true);

    const code = "```ts\n" + Array.from({ length: 100 }, (_, i) => `const v${i} = ${i};`).join("\n") + "\n```\nafter\n";
    const cut = [...textPieces(code, true, 500)];
    expect(cut.length).toBeGreaterThan(1);
    expect(cut.every((p) => p.startsWith("```ts\n") && /```\n(after\n)?$/.test(p))).toBe(true);
    expect(cut.map((p) => p.split("\n").filter((l) => l.startsWith("const ")).length).reduce((a, b) => a + b)).toBe(100);
  });
});

describe("question answers", () => {
  const schema = readQuestionSchema({
    required: ["name", "size"],
    properties: {
      name: { type: "string", minLength: 2, maxLength: 5 },
      email: { type: "string", format: "email" },
      site: { type: "string", format: "uri" },
      code: { type: "string", pattern: "^[A-Z]{3}$" },
      odd: { type: "string", pattern: "([" },
      size: { type: "integer", minimum: 1, maximum: 10 },
      ratio: { type: "number" },
      agree: { type: "boolean", default: false },
      colour: { type: "string", enum: ["red", "blue"] },
      tags: { type: "array", items: { enum: ["a", "b", "c"] }, minItems: 1, maxItems: 2 },
    },
  });
  const problems = (answers: Record<string, unknown>) => validateQuestionAnswers(schema, answers as never);

  it.each([
    [{}, { name: "Required", size: "Required" }],
    [{ name: "a", size: 3 }, { name: "At least 2 characters" }],
    [{ name: "abcdef", size: 3 }, { name: "At most 5 characters" }],
    [{ name: "ab", size: 12.5 }, { size: "A whole number" }],
    [{ name: "ab", size: "x" }, { size: "A number" }],
    [{ name: "ab", size: 0 }, { size: "At least 1" }],
    [{ name: "ab", size: 11 }, { size: "At most 10" }],
    [{ name: "ab", size: 2, email: "a@b" }, {}],
    [{ name: "ab", size: 2, email: "a b@c" }, { email: "An email address" }],
    [{ name: "ab", size: 2, site: "example.com" }, { site: "A link" }],
    [{ name: "ab", size: 2, site: "HTTPS://example.com" }, {}],
    [{ name: "ab", size: 2, code: "abc" }, { code: "Not in the expected form" }],
    [{ name: "ab", size: 2, code: "ABC", odd: "anything" }, {}],
    [{ name: "ab", size: 2, agree: "yes" }, { agree: "Yes or no" }],
    [{ name: "ab", size: 2, colour: "green" }, { colour: "One of the choices" }],
    [{ name: "ab", size: 2, tags: ["a", "z"] }, { tags: "Only the choices" }],
    [{ name: "ab", size: 2, tags: ["a", "b", "c"] }, { tags: "At most 2" }],
    [{ name: "ab", size: 2, ratio: "" }, {}],
  ])("%j gives %j", (answers, expected) => expect(problems(answers)).toEqual(expected));

  it("starts from the defaults and sends only set fields, numbers as numbers", () => {
    expect(questionDefaults(schema)).toEqual({ agree: false });
    const fields: QuestionField[] = readQuestionSchema({ properties: { n: { type: "number" }, i: { type: "integer" }, t: { type: "string" }, e: { type: "string" } } });
    expect(answerContent(fields, { n: "2.5", i: 3, t: "x", e: "" })).toEqual({ n: 2.5, i: 3, t: "x" });
  });
});

describe("session controls and usage", () => {
  const base = { configOptions: [], modes: [], currentModeId: "", models: [], currentModelId: "" };
  const mode = { id: "plan", name: "Plan", description: "" };
  const model = { modelId: "m1", name: "Model one", description: "" };
  const option = (id: string, category: string, type = "select") => ({
    id,
    name: id,
    description: "",
    category,
    type,
    currentValue: null,
    options: [],
  });

  it.each([
    ["modes without config options add a Mode control first", { modes: [mode], models: [model] }, ["mode:mode", "model:config"]],
    ["config options make the modes add nothing", { modes: [mode], configOptions: [option("effort", "thought_level")] }, ["effort:config"]],
    ["a model option keeps the models from adding one", { models: [model], configOptions: [option("pick", "model")] }, ["pick:config"]],
    ["other option types are left out", { configOptions: [option("x", "other", "text"), option("y", "other", "boolean")] }, ["y:config"]],
  ])("%s", (_name, session, expected) =>
    expect(sessionControls({ ...base, ...session }).map((c) => `${c.id}:${c.via}`)).toEqual(expected),
  );

  it.each([
    [{ used: 170_000, size: 200_000, cost: null }, 0.85, "85% of the context — 170k of 200k tokens · the agent will compact or forget soon"],
    [{ used: 9_500, size: 10_000, cost: null }, 0.95, `95% of the context — ${(9500).toLocaleString()} of 10k tokens · the agent will compact or forget soon`],
    [{ used: 300, size: 0, cost: { amount: 0.5, currency: "USD" } }, null, `${formatCost(0.5, "USD")} so far`],
    [{ used: 20, size: 10, cost: null }, 1, "100% of the context — 20 of 10 tokens · the agent will compact or forget soon"],
  ])("usage %j", (usage, fraction, tooltip) => {
    expect(contextFraction(usage)).toBe(fraction);
    expect(usageTooltip(usage)).toBe(tooltip);
  });
});
