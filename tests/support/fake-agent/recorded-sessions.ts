// Sessions as the agent service relayed them, recorded for the fake agent to play back: a coding
// agent's turn on a small web project, and a shell. Test support only.
import type { Json } from "./server";

export interface RecordedEvent {
  kind: string;
  /** A text is sent as it is, anything else as its JSON. */
  data: Json;
}

export const atlasWorkspace = "/home/ada/projects/atlas";
const w = atlasWorkspace;

const update = (u: Record<string, Json>): RecordedEvent => ({ kind: "agent-update", data: { type: "update", update: u } });
const says = (messageId: string, text: string) => update({ sessionUpdate: "agent_message_chunk", messageId, content: { type: "text", text } });
const tool = (u: Record<string, Json>) => update({ sessionUpdate: "tool_call", ...u });
const toolUpdate = (u: Record<string, Json>) => update({ sessionUpdate: "tool_call_update", ...u });
const planSteps = ["Read the settings page", "Add the dark mode toggle", "Run the test suite"];
/** The plan with the steps before `current` done and that one in progress. */
const plan = (current: number) =>
  update({
    sessionUpdate: "plan",
    entries: planSteps.map((content, i) => ({ content, status: i < current ? "completed" : i === current ? "in_progress" : "pending" })),
  });

export const atlasFiles: Record<string, string> = {
  [`${w}/src/settings/page.tsx`]: [
    'import { Section } from "./section";',
    'import { useTheme } from "../theme";',
    'import { Toggle } from "../ui/toggle";',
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
  ].join("\n"),
  [`${w}/src/theme.ts`]: [
    'import { useSyncExternalStore } from "react";',
    "",
    'export type Theme = "dark" | "light";',
    "",
    "const listeners = new Set<() => void>();",
    'let current: Theme = matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";',
    "",
    "export function useTheme() {",
    "  const theme = useSyncExternalStore((l) => (listeners.add(l), () => listeners.delete(l)), () => current);",
    "  return { theme, setTheme: (next: Theme) => ((current = next), listeners.forEach((l) => l())) };",
    "}",
    "",
  ].join("\n"),
  [`${w}/README.md`]: "# Atlas\n\nA small settings-heavy web app.\n\n- `npm test` runs the suite\n- `npm run dev` serves it on port **5173**\n",
};

const pageBefore = [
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

const testOutput = [
  "\u001b[1m> atlas@0.9.0 test\u001b[22m",
  "> vitest run",
  "",
  " \u001b[32m✓\u001b[39m src/theme.test.ts (4 tests) 12ms",
  " \u001b[32m✓\u001b[39m src/settings.test.tsx (8 tests) 51ms",
  "",
  " Test Files  2 passed (2)",
  "      Tests  12 passed (12)",
  "",
].join("\r\n");

/** The session's own record, the first thing the service relays. */
export const atlasStart: RecordedEvent[] = [
  {
    kind: "agent-update",
    data: {
      type: "session",
      agentInfo: { name: "claude-code", title: "Claude Code", version: "2.1.4" },
      agentCapabilities: { promptCapabilities: { image: true, embeddedContext: true } },
      modes: {
        availableModes: [
          { id: "default", name: "Ask before edits" },
          { id: "acceptEdits", name: "Accept edits" },
          { id: "plan", name: "Plan only" },
        ],
        currentModeId: "acceptEdits",
      },
      models: {
        availableModels: [
          { modelId: "sonnet", name: "Sonnet 4.5" },
          { modelId: "opus", name: "Opus 4.1" },
        ],
        currentModelId: "sonnet",
      },
    },
  },
  update({
    sessionUpdate: "available_commands_update",
    availableCommands: [
      { name: "review", description: "Review the changes on this branch", input: { hint: "[focus]" } },
      { name: "compact", description: "Summarise the conversation to free context" },
      { name: "prepare-release", description: "Write the changelog and bump the version" },
    ],
  }),
];

/** The agent's answer to "add a dark mode toggle": every chunk of text is distinct, so a record
 *  folded twice would show as a repeated sentence. */
export const atlasTurn: RecordedEvent[] = [
  update({ sessionUpdate: "session_info_update", title: "Dark mode toggle for settings" }),
  update({ sessionUpdate: "agent_thought_chunk", messageId: "t1", content: { type: "text", text: "The theme hook exists in src/theme.ts; " } }),
  update({ sessionUpdate: "agent_thought_chunk", messageId: "t1", content: { type: "text", text: "the page only needs a toggle bound to it." } }),
  says("m1", "Sentence one: I'll read the settings page first. "),
  says("m1", "Sentence two: then I wire a toggle to the existing `useTheme` hook."),
  plan(0),
  tool({
    toolCallId: "read-1",
    title: "Read src/settings/page.tsx",
    kind: "read",
    status: "completed",
    locations: [{ path: `${w}/src/settings/page.tsx` }],
    rawInput: { file_path: `${w}/src/settings/page.tsx` },
    content: [{ type: "content", content: { type: "text", text: "```tsx\n" + pageBefore + "```" } }],
  }),
  tool({
    toolCallId: "read-2",
    title: "Read src/theme.ts",
    kind: "read",
    status: "completed",
    locations: [{ path: `${w}/src/theme.ts` }],
    rawInput: { file_path: `${w}/src/theme.ts` },
  }),
  plan(1),
  says("m2", "Sentence three: the page has no theme switch yet. "),
  says("m2", "Sentence four: adding one now."),
  tool({
    toolCallId: "edit-1",
    title: "Edit src/settings/page.tsx",
    kind: "edit",
    status: "in_progress",
    locations: [{ path: `${w}/src/settings/page.tsx` }],
    rawInput: { file_path: `${w}/src/settings/page.tsx` },
  }),
  toolUpdate({
    toolCallId: "edit-1",
    status: "completed",
    content: [{ type: "diff", path: `${w}/src/settings/page.tsx`, oldText: pageBefore, newText: atlasFiles[`${w}/src/settings/page.tsx`]! }],
  }),
  plan(2),
  tool({
    toolCallId: "bash-1",
    title: "npm test",
    kind: "execute",
    status: "in_progress",
    rawInput: { command: "npm test", description: "Run the test suite" },
    _meta: { terminal_info: { cwd: w } },
  }),
  toolUpdate({ toolCallId: "bash-1", _meta: { terminal_output_delta: { data: testOutput.slice(0, 60) } } }),
  toolUpdate({ toolCallId: "bash-1", _meta: { terminal_output_delta: { data: testOutput.slice(60) } } }),
  toolUpdate({ toolCallId: "bash-1", status: "completed", _meta: { terminal_exit: { exitCode: 0 } } }),
  update({ sessionUpdate: "usage_update", used: 48_200, size: 200_000, cost: { amount: 0.41, currency: "USD" } }),
  says("m3", "Sentence five: the toggle is in and all 12 tests pass. "),
  says("m3", "Sentence six: the theme follows the **system** until you switch it."),
  plan(3),
  { kind: "agent-update", data: { type: "turn", stopReason: "end_turn" } },
];

/** The texts of the turn's messages, each of which must appear exactly once. */
/** A request of the coding agent to run a command, waiting for the user's answer. */
export const atlasPermission: RecordedEvent[] = [
  tool({ toolCallId: "migrate-1", title: "npm run migrate", kind: "execute", status: "pending", rawInput: { command: "npm run migrate" } }),
  {
    kind: "permission",
    data: {
      request: "perm-migrate",
      toolCall: { toolCallId: "migrate-1", title: "npm run migrate", rawInput: { command: "npm run migrate" } },
      options: [
        { optionId: "allow", name: "Allow once", kind: "allow_once" },
        { optionId: "always", name: "Always allow", kind: "allow_always" },
        { optionId: "reject", name: "Reject", kind: "reject_once" },
      ],
    },
  },
];

export const atlasSentences = ["one", "two", "three", "four", "five", "six"].map((n) => `Sentence ${n}:`);

export const atlasPrompt = "Add a dark mode toggle to the settings page and make sure the tests pass.";

const prompt = "\u001b[1;32mada@studio\u001b[0m:\u001b[1;34m~/projects/atlas\u001b[0m$ ";

export const shellStart: RecordedEvent[] = [
  { kind: "output", data: prompt + "ls\r\n" },
  { kind: "output", data: "README.md  package.json  \u001b[1;34msrc\u001b[0m  \u001b[1;34mtests\u001b[0m  vite.config.ts\r\n" },
  { kind: "output", data: prompt + "git log --oneline -3\r\n" },
  {
    kind: "output",
    data: "\u001b[33m4f1c2ab\u001b[0m Settings: dark mode toggle\r\n\u001b[33m9d03e7f\u001b[0m Theme hook follows the system\r\n\u001b[33m1a2b3c4\u001b[0m First page\r\n",
  },
  { kind: "output", data: prompt },
];

/** What a shell writes back for typed bytes: the same text, a new prompt after each Enter. */
export function shellEcho(text: string): string {
  return text.replaceAll("\r", "\r\n" + prompt);
}
