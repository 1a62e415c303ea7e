// Test support only, never shipped: a realistic session as the agent service relays it,
// with every item kind, for the view tests, the screenshot page and the benchmark.
import { applySessionEvent, emptyTranscript, type SessionTranscript } from "@/transcript";
import type { SessionContextValue } from "../context";
import { noAbilities } from "../context";

export type SessionEvent = [kind: string, data: unknown];

export const workspace = "/home/ana/projects/atlas";

const update = (u: Record<string, unknown>): SessionEvent => ["agent-update", { type: "update", update: u }];
const agentSays = (text: string, messageId = ""): SessionEvent =>
  update({ sessionUpdate: "agent_message_chunk", content: { type: "text", text }, messageId });
const toolCall = (u: Record<string, unknown>): SessionEvent => update({ sessionUpdate: "tool_call", ...u });
const toolUpdate = (u: Record<string, unknown>): SessionEvent => update({ sessionUpdate: "tool_call_update", ...u });

const settingsBefore = [
  'import { Section } from "./section";',
  "",
  "export function SettingsPage() {",
  "  return (",
  '    <Section title="Settings">',
  "      <LanguagePicker />",
  "      <NotificationsToggle />",
  "    </Section>",
  "  );",
  "}",
  "",
].join("\n");

const settingsAfter = [
  'import { Section } from "./section";',
  'import { useTheme } from "../theme";',
  "",
  "export function SettingsPage() {",
  "  const { theme, setTheme } = useTheme();",
  "  return (",
  '    <Section title="Settings">',
  "      <LanguagePicker />",
  '      <Toggle label="Dark mode" on={theme === "dark"} onChange={(on) => setTheme(on ? "dark" : "light")} />',
  "      <NotificationsToggle />",
  "    </Section>",
  "  );",
  "}",
  "",
].join("\n");

/** A long generated file and its edit: many hunks, more than the diff view draws at first. */
function longFilePair(): { oldText: string; newText: string } {
  const oldLines: string[] = [];
  const newLines: string[] = [];
  for (let i = 1; i <= 900; i++) {
    const line = `export const token${i} = { name: "token-${i}", value: ${i * 3}, scale: "${i % 7 === 0 ? "wide" : "narrow"}" };`;
    oldLines.push(line);
    if (i % 9 === 0) {
      newLines.push(line.replace("narrow", "compact").replace("wide", "spacious"));
      newLines.push(`// token ${i} follows the compact grid since the redesign`);
    } else if (i % 31 !== 0) {
      newLines.push(line);
    }
  }
  return { oldText: oldLines.join("\n") + "\n", newText: newLines.join("\n") + "\n" };
}

const testOutput = [
  "\u001b[1m> atlas@0.9.0 test\u001b[22m",
  "> vitest run",
  "",
  " \u001b[32m✓\u001b[39m src/theme.test.ts (4 tests) 12ms",
  " \u001b[32m✓\u001b[39m src/settings.test.tsx (7 tests) 48ms",
  "Progress 50%\rProgress 75%\rProgress 100%",
  "",
  " Test Files  2 passed (2)",
  "      Tests  11 passed (11)",
  "",
].join("\r\n");

// A small picture of a settings screen, drawn as the thumbnail of an image block.
const screenPng =
  "iVBORw0KGgoAAAANSUhEUgAAAKAAAABkCAIAAACO1KzYAAAA5UlEQVR42u3bsQ2AIBCGUcagcAxLaoagdinnciEXsCAhFne85JvgXvlDqfVQ4ooTABZgARZgARZgAQasNMCtdSUOMGABFmABFmABFmDAAizAAqzfge0t5kIBFmABFmABFmDAAizAAizAAizAgAVYmwGPcWm+zxuez70eYMCAAQMGLMCAAQMGDBgwYMCAAQMWYEUFlrlQgAVYgAUYsAALsAALsAALsAADFmABlt+FYV9lAAYMGDBgwIABAwYMGDBgwIABAwYMGDBgwIBlTRJgARZgARZgAQYswAIswAIswAIMWIAVqhdfZBiWLL/u2wAAAABJRU5ErkJggg==";

/** Every kind of transcript item, in the order a real session could produce them. */
export function sampleEvents(): SessionEvent[] {
  const large = longFilePair();
  return [
    [
      "agent-update",
      {
        type: "session",
        agentInfo: { name: "claude-code", title: "Claude Code", version: "2.1.4" },
        agentCapabilities: { promptCapabilities: { image: true, embeddedContext: true } },
        modes: {
          availableModes: [
            { id: "default", name: "Ask before edits" },
            { id: "acceptEdits", name: "Accept edits" },
            { id: "plan", name: "Plan only" },
          ],
          currentModeId: "default",
        },
        models: {
          availableModels: [
            { modelId: "sonnet", name: "Sonnet 4.5" },
            { modelId: "opus", name: "Opus 4.1" },
          ],
          currentModelId: "sonnet",
        },
      },
    ],
    ["agent-update", { type: "replay", phase: "start" }],
    update({ sessionUpdate: "user_message_chunk", content: { type: "text", text: "Look at the settings page and tell me what is missing." } }),
    agentSays("The settings page has a language picker and notifications, but no **theme** switch.", "r1"),
    ["agent-update", { type: "replay", phase: "end" }],
    ["agent-update", { type: "prompt", text: "Add a dark mode toggle to the settings page and make sure the tests pass.", by: "local" }],
    update({ sessionUpdate: "agent_thought_chunk", content: { type: "text", text: "The theme hook exists in src/theme.ts; the page only needs a toggle bound to it." } }),
    agentSays("I'll read the settings page first, then wire a toggle to the existing `useTheme` hook.", "m1"),
    update({
      sessionUpdate: "plan",
      entries: [
        { content: "Read the settings page", status: "completed" },
        { content: "Add the dark mode toggle", status: "in_progress" },
        { content: "Run the test suite", status: "pending" },
      ],
    }),
    toolCall({
      toolCallId: "read-1",
      title: "Read src/settings/page.tsx",
      kind: "read",
      status: "completed",
      locations: [{ path: `${workspace}/src/settings/page.tsx` }],
      rawInput: { file_path: `${workspace}/src/settings/page.tsx` },
      content: [{ type: "content", content: { type: "text", text: "```tsx\n" + settingsBefore + "```" } }],
    }),
    toolCall({
      toolCallId: "edit-1",
      title: "Edit src/settings/page.tsx",
      kind: "edit",
      status: "completed",
      locations: [{ path: `${workspace}/src/settings/page.tsx` }],
      rawInput: { file_path: `${workspace}/src/settings/page.tsx` },
      content: [{ type: "diff", path: `${workspace}/src/settings/page.tsx`, oldText: settingsBefore, newText: settingsAfter }],
    }),
    toolCall({
      toolCallId: "edit-2",
      title: "Edit src/design/tokens.ts",
      kind: "edit",
      status: "completed",
      locations: [{ path: `${workspace}/src/design/tokens.ts` }],
      rawInput: { file_path: `${workspace}/src/design/tokens.ts` },
      content: [{ type: "diff", path: `${workspace}/src/design/tokens.ts`, ...large }],
    }),
    toolCall({
      toolCallId: "bash-1",
      title: "npm test",
      kind: "execute",
      status: "in_progress",
      rawInput: { command: "npm test", description: "Run the test suite" },
      _meta: { terminal_info: { cwd: workspace } },
    }),
    toolUpdate({
      toolCallId: "bash-1",
      status: "completed",
      _meta: { terminal_output: { data: testOutput }, terminal_exit: { exitCode: 0 } },
    }),
    toolCall({
      toolCallId: "bash-2",
      title: "npm run lint",
      kind: "execute",
      status: "failed",
      rawInput: { command: ["npm", "run", "lint"] },
      _meta: {
        terminal_info: { cwd: workspace },
        terminal_output: { data: "src/settings/page.tsx\n  9:7  error  'Toggle' is not defined  no-undef\n\n✖ 1 problem (1 error, 0 warnings)\n" },
        terminal_exit: { exitCode: 1 },
      },
    }),
    ["notice", "quillmar: the agent's context is more than half full"],
    update({
      sessionUpdate: "notice",
      severity: "warning",
      title: "Slow tool server",
      message: "The docs tool server took 14 s to answer; answers may be stale.",
    }),
    update({
      sessionUpdate: "compaction_update",
      compactionId: "c1",
      status: "completed",
      summary: [{ type: "text", text: "The user asked for a **dark mode toggle**; the page and the tests were changed." }],
    }),
    agentSays("Lint fails because `Toggle` is not imported. Here is the screen as it looks now:", "m2"),
    update({
      sessionUpdate: "agent_message_chunk",
      messageId: "m2",
      content: { type: "image", mimeType: "image/png", data: screenPng, uri: "file:///tmp/settings.png" },
    }),
    update({
      sessionUpdate: "agent_message_chunk",
      messageId: "m2",
      content: { type: "resource_link", uri: "https://github.com/ana/atlas/pull/41", name: "pull/41", title: "Pull request #41" },
    }),
    ["agent-update", { type: "turn", stopReason: "max_tokens" }],
    ["agent-update", { type: "prompt", text: "Import it and run the linter again, please.", by: "Mira’s laptop" }],
    ["agent-update", { type: "error", message: "the model stopped answering: upstream timeout after 120 s" }],
    [
      "permission",
      {
        request: "perm-1",
        toolCall: {
          toolCallId: "bash-3",
          title: "rm -rf build && npm run build",
          rawInput: { command: "rm -rf build && npm run build", description: "Rebuild from scratch" },
        },
        options: [
          { optionId: "allow", name: "Allow", kind: "allow_once" },
          { optionId: "always", name: "Always allow", kind: "allow_always" },
          { optionId: "reject", name: "Reject", kind: "reject_once" },
        ],
      },
    ],
    [
      "elicitation",
      {
        request: "ask-1",
        message: "Which theme should new users start with?",
        requestedSchema: {
          type: "object",
          required: ["theme"],
          properties: {
            theme: { type: "string", title: "Default theme", oneOf: [{ const: "system", title: "Follow the system" }, { const: "dark", title: "Dark" }, { const: "light", title: "Light" }], default: "system" },
            remember: { type: "boolean", title: "Remember the choice", description: "Keep it per device", default: true },
            note: { type: "string", title: "Note for the changelog", maxLength: 80 },
          },
        },
      },
    ],
    ["agent-update", { type: "prompt", id: "q1", text: "Also add a screenshot to the pull request.", by: "local", queued: true }],
    update({ sessionUpdate: "usage_update", used: 142_000, size: 200_000, cost: { amount: 1.84, currency: "USD" } }),
  ];
}

export function foldEvents(events: SessionEvent[], from: SessionTranscript = emptyTranscript): SessionTranscript {
  let t = from;
  let sequence = from.sequence;
  for (const [kind, data] of events) t = applySessionEvent(t, kind, typeof data === "string" ? data : JSON.stringify(data), ++sequence);
  return t;
}

/** About `items` transcript items of ordinary work: prompts, answers, tool calls and turn ends. */
export function workEvents(items: number, startAt = 0): SessionEvent[] {
  const events: SessionEvent[] = [];
  for (let n = startAt; events.length < items; n++) {
    events.push(["agent-update", { type: "prompt", text: `Step ${n}: tidy up module ${n % 40}.`, by: "local" }]);
    events.push(agentSays(`Looking at \`src/module-${n % 40}.ts\` — the **exports** need sorting.`, `w${n}`));
    events.push(
      toolCall({
        toolCallId: `work-${n}`,
        title: `Edit src/module-${n % 40}.ts`,
        kind: "edit",
        status: "completed",
        locations: [{ path: `${workspace}/src/module-${n % 40}.ts` }],
        rawInput: { file_path: `${workspace}/src/module-${n % 40}.ts` },
        content: [{ type: "diff", path: `${workspace}/src/module-${n % 40}.ts`, oldText: `export { b, a };\nexport const n = ${n};\n`, newText: `export { a, b };\nexport const n = ${n};\n` }],
      }),
    );
    events.push(["agent-update", { type: "turn", stopReason: "end_turn" }]);
  }
  return events.slice(0, items);
}

export function sampleContext(overrides: Partial<SessionContextValue> = {}): SessionContextValue {
  return {
    node: "local",
    identifier: "s-atlas",
    abilities: { ...noAbilities, canReadFiles: true, hasHistory: true, canElicit: true, canDequeue: true, canConfigure: true },
    agentName: "Claude Code",
    workspace,
    openFile: () => undefined,
    preview: () => undefined,
    showTool: () => undefined,
    ...overrides,
  };
}
