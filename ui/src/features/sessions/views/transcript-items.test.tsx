// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { useCallback, useState } from "react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { mockAgent } from "@/agent/api/testing/mock-agent";
import { emptyTranscript, type SessionTranscript, type TranscriptItem } from "@/transcript";
import { useSessionAnswers } from "./answers";
import { noAbilities } from "./context";
import { SessionControls } from "./session-controls";
import { SessionStatusStrip } from "./status-strip";
import { TranscriptItemView, TranscriptItems } from "./transcript-items";
import { ViewStates, ViewStateScope } from "./view-state";
import { foldEvents, sampleEvents, type SessionEvent } from "./testing/sample-session";
import { renderInSession } from "./testing/render";

beforeAll(() => {
  Element.prototype.hasPointerCapture = () => false;
  Element.prototype.releasePointerCapture = () => undefined;
  Element.prototype.scrollIntoView = () => undefined;
});
afterEach(cleanup);

const session = "/api/sessions/local/s-atlas";
const actions = { onAnswer: vi.fn(), onAnswerQuestion: vi.fn(async () => true), onDismiss: vi.fn() };

function Conversation({ transcript }: { transcript: SessionTranscript }) {
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(new Set());
  const onDismiss = useCallback((key: string) => setDismissed((d) => new Set([...d, key])), []);
  return <TranscriptItems transcript={transcript} agentName="Claude Code" dismissed={dismissed} {...actions} onDismiss={onDismiss} />;
}

describe("the sample session", () => {
  it("draws every kind of item", () => {
    renderInSession(<Conversation transcript={foldEvents(sampleEvents())} />);
    for (const text of [
      "The earlier conversation, from Claude Code",
      "earlier",
      "Look at the settings page and tell me what is missing.",
      "Continued here",
      "Add a dark mode toggle to the settings page and make sure the tests pass.",
      "from this device",
      "from Mira’s laptop",
      "Thinking",
      "Plan",
      "Read src/settings/page.tsx",
      "Edit src/design/tokens.ts",
      "npm run lint",
      "exit 1",
      "the agent's context is more than half full",
      "Slow tool server",
      "The conversation was compacted",
      "Stopped: max tokens",
      "the model stopped answering: upstream timeout after 120 s",
      "rm -rf build && npm run build",
      "Which theme should new users start with?",
    ]) {
      expect(screen.getAllByText(text).length, text).toBeGreaterThan(0);
    }
    expect(screen.getByText("theme").tagName).toBe("STRONG");
    screen.getByRole("button", { name: "Open the image" });
    screen.getByRole("button", { name: /Pull request #41/ });
    expect(document.getElementById("permission-perm-1")).not.toBeNull();
    expect(document.getElementById("elicitation-ask-1")).not.toBeNull();
    expect(document.getElementById("tool-bash-1")).not.toBeNull();
  });

  it("hides a dismissed notice for as long as the conversation stays", () => {
    const t = foldEvents(sampleEvents());
    const { rerender } = renderInSession(<Conversation transcript={t} />);
    const dismiss = screen.getAllByRole("button", { name: "Dismiss" });
    expect(dismiss).toHaveLength(2);
    fireEvent.click(dismiss[0]!);
    expect(screen.queryByText("the agent's context is more than half full")).toBeNull();
    rerender(<Conversation transcript={foldEvents([["notice", "later"]], t)} />);
    expect(screen.queryByText("the agent's context is more than half full")).toBeNull();
    screen.getByText("later");
  });

  it("nests a sub-agent's tools under their parent and lets a permission show its tool", () => {
    const t = foldEvents([
      ["agent-update", { type: "update", update: { sessionUpdate: "tool_call", toolCallId: "task-1", title: "Task", rawInput: {} } }],
      [
        "agent-update",
        { type: "update", update: { sessionUpdate: "tool_call", toolCallId: "inner", title: "Grep", rawInput: {}, _meta: { claudeCode: { parentToolUseId: "task-1" } } } },
      ],
      ["permission", { request: "p", toolCall: { toolCallId: "inner", title: "Grep" }, options: [] }],
      ["permission", { request: "q", toolCall: { toolCallId: "elsewhere", title: "Write" }, options: [] }],
    ]);
    const showTool = vi.fn();
    renderInSession(<Conversation transcript={t} />, { showTool });
    expect(document.getElementById("tool-inner")!.parentElement!.className).toContain("ml-5");
    expect(document.getElementById("tool-task-1")!.parentElement!.className).not.toContain("ml-5");
    const buttons = screen.getAllByRole("button", { name: "Show the tool call" });
    expect(buttons).toHaveLength(1);
    fireEvent.click(buttons[0]!);
    expect(showTool).toHaveBeenCalledWith("inner");
  });

  it("keeps earlier cards as they were, open ones open, when an event is appended", () => {
    const t = foldEvents(sampleEvents());
    const { rerender } = renderInSession(<Conversation transcript={t} />);
    const before = document.getElementById("tool-read-1");
    fireEvent.click(screen.getByRole("button", { name: "Read src/settings/page.tsx" }));
    rerender(<Conversation transcript={foldEvents([["agent-update", { type: "prompt", text: "one more thing", by: "local" }]], t)} />);
    screen.getByText("one more thing");
    expect(document.getElementById("tool-read-1")).toBe(before);
    expect(screen.getByRole("button", { name: "Read src/settings/page.tsx" }).getAttribute("aria-expanded")).toBe("true");
  });
});

describe("what the user did to an item", () => {
  const plan = (entries: { content: string; status: string }[]): SessionEvent => ["agent-update", { type: "update", update: { sessionUpdate: "plan", entries } }];
  const read = (i: number): SessionEvent => [
    "agent-update",
    { type: "update", update: { sessionUpdate: "tool_call", toolCallId: `r${i}`, title: `Read file ${i}`, kind: "read", rawInput: { path: `f${i}` } } },
  ];

  it("stays with its item whatever is removed before it", () => {
    // The plan first, then enough tools that some lie far down the conversation.
    const t = foldEvents([plan([{ content: "look around", status: "in_progress" }]), ...Array.from({ length: 70 }, (_, i) => read(i))]);
    const { rerender } = renderInSession(<Conversation transcript={t} />);
    for (const i of [0, 63, 69]) fireEvent.click(screen.getByRole("button", { name: `Read file ${i}` }));
    const before = [0, 63, 69].map((i) => document.getElementById(`tool-r${i}`));
    // An empty plan removes the plan item at the top.
    rerender(<Conversation transcript={foldEvents([plan([])], t)} />);
    expect(screen.queryByText("Plan")).toBeNull();
    expect([0, 63, 69].map((i) => document.getElementById(`tool-r${i}`))).toEqual(before);
    for (const i of [0, 63, 69]) expect(screen.getByRole("button", { name: `Read file ${i}` }).getAttribute("aria-expanded")).toBe("true");
  });

  it("is kept while the item is not drawn, and found again when it is", () => {
    const states = new ViewStates();
    const t = foldEvents([
      read(1),
      ["elicitation", { request: "q1", message: "Name it", requestedSchema: { properties: { name: { type: "string", title: "Name" } } } }],
    ]);
    const drawn = (shown: boolean) =>
      shown ? (
        <>
          {t.items.map((entry) => (
            <ViewStateScope key={entry.key} states={states} name={entry.key}>
              <TranscriptItemView item={entry} agentName="A" {...actions} />
            </ViewStateScope>
          ))}
        </>
      ) : null;
    const { rerender } = renderInSession(drawn(true));
    fireEvent.click(screen.getByRole("button", { name: "Read file 1" }));
    fireEvent.click(screen.getByRole("button", { name: "Input" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "atlas" } });
    rerender(drawn(false));
    expect(screen.queryByRole("textbox")).toBeNull();
    rerender(drawn(true));
    expect(screen.getByRole("button", { name: "Read file 1" }).getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByRole("button", { name: "Input" }).getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByRole("textbox", { name: "Name" })).toHaveProperty("value", "atlas");
  });
});

const item = (fields: Partial<TranscriptItem> & Pick<TranscriptItem, "kind">) => ({ key: "k", ...fields }) as TranscriptItem;

describe("single items", () => {
  it.each([
    [item({ kind: "turn", stopReason: "max_tokens" }), "Stopped: max tokens"],
    [item({ kind: "turn", stopReason: "cancelled" }), "Stopped."],
    [item({ kind: "turn", stopReason: "end_turn" }), ""],
    [item({ kind: "turn", stopReason: "" }), ""],
    [item({ kind: "replay", phase: "start", hidden: true }), "Claude Code took the conversation up again"],
    [item({ kind: "replay", phase: "end", hidden: true }), ""],
    [item({ kind: "replay", phase: "start", hidden: false }), "The earlier conversation, from Claude Code"],
    [item({ kind: "compaction", id: "c", status: "in_progress", summary: "", error: "" }), "Compacting the conversation…"],
    [item({ kind: "compaction", id: "c", status: "failed", summary: "", error: "too long" }), "Compacting failed — too long"],
    [item({ kind: "compaction", id: "c", status: "cancelled", summary: "", error: "" }), "Compacting stopped"],
    [item({ kind: "user", text: "hi", by: "Mira", blocks: [], messageId: "", source: "prompt" }), "hifrom Mira"],
    [item({ kind: "user", text: "hi", by: "", blocks: [], messageId: "", source: "agent" }), "hi"],
  ])("%j reads %j", (it, text) => {
    const { container } = renderInSession(<TranscriptItemView item={it} agentName="Claude Code" {...actions} />);
    expect(container.textContent).toBe(text);
  });

  it("opens a thought, a plan's status and a compaction summary", () => {
    renderInSession(
      <>
        <TranscriptItemView item={item({ kind: "thought", text: "considering options", messageId: "" })} agentName="A" {...actions} />
        <TranscriptItemView item={item({ kind: "compaction", id: "c", status: "completed", summary: "Kept **two** files", error: "" })} agentName="A" {...actions} />
        <TranscriptItemView
          item={item({ kind: "plan", source: "todos", entries: [{ content: "done thing", status: "completed" }, { content: "next thing", status: "weird" }] })}
          agentName="A"
          {...actions}
        />
      </>,
    );
    expect(screen.queryByText("considering options")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Thinking" }));
    screen.getByText("considering options");
    fireEvent.click(screen.getByRole("button", { name: "The conversation was compacted" }));
    expect(screen.getByText("two").tagName).toBe("STRONG");
    screen.getByText("To-dos");
    expect(screen.getByText("done thing").className).toContain("line-through");
    screen.getByLabelText("pending");
  });
});

const waiting: SessionEvent[] = [
  ["permission", { request: "p1", toolCall: { title: "Run the build" }, options: [] }],
  ["elicitation", { request: "q1", message: "", requestedSchema: {} }],
  ["permission", { request: "p2", toolCall: { title: "Delete dist" }, options: [] }],
];

describe("SessionStatusStrip", () => {
  it("lists waiting requests in transcript order and scrolls to each card", () => {
    const onShow = vi.fn();
    renderInSession(<SessionStatusStrip transcript={foldEvents(waiting)} changedFiles={0} onShowRequest={onShow} onShowFiles={vi.fn()} />);
    const rows = screen.getAllByText("Waiting for you").map((el) => el.parentElement!.textContent);
    expect(rows).toEqual(["Waiting for you— Run the buildShow", "Waiting for you— a questionShow", "Waiting for you— Delete distShow"]);
    fireEvent.click(screen.getAllByRole("button", { name: "Show" })[1]!);
    expect(onShow).toHaveBeenCalledWith("elicitation-q1");
  });

  it("drops answered requests and a finished plan, and is not drawn with nothing to say", () => {
    const plan = (statuses: string[]): SessionEvent => [
      "agent-update",
      { type: "update", update: { sessionUpdate: "plan", entries: statuses.map((status, i) => ({ content: `step ${i}`, status })) } },
    ];
    const t = foldEvents([...waiting, ["permission-resolved", { request: "p1" }], ["exited", {}], plan(["completed", "completed"])]);
    const { container } = renderInSession(<SessionStatusStrip transcript={t} changedFiles={0} onShowRequest={vi.fn()} onShowFiles={vi.fn()} />);
    expect(container.textContent).toBe("");
    cleanup();
    renderInSession(<SessionStatusStrip transcript={foldEvents([plan(["completed", "in_progress", "pending"])])} changedFiles={1} onShowRequest={vi.fn()} onShowFiles={vi.fn()} />);
    screen.getByText("· Current: step 1");
    screen.getByText("1/3");
    screen.getByRole("button", { name: "1 file changed" });
  });

  it("shows a compaction and counts changed files", () => {
    const onShowFiles = vi.fn();
    const t = foldEvents([["agent-update", { type: "update", update: { sessionUpdate: "compaction_update", compactionId: "c", status: "in_progress" } }]]);
    renderInSession(<SessionStatusStrip transcript={t} changedFiles={3} onShowRequest={vi.fn()} onShowFiles={onShowFiles} />);
    screen.getByText("Compacting the conversation…");
    fireEvent.click(screen.getByRole("button", { name: "3 files changed" }));
    expect(onShowFiles).toHaveBeenCalled();
  });

  it("withdraws a queued message with the exact request and shows a failure under it", async () => {
    const agent = mockAgent({ [`DELETE ${session}/queue/q%2F1`]: new Response("", { status: 502 }) });
    const t = foldEvents([["agent-update", { type: "prompt", id: "q/1", text: "", queued: true, blocks: [{ type: "resource_link", uri: "https://x/a", name: "a" }] }]]);
    renderInSession(<SessionStatusStrip transcript={t} changedFiles={0} onShowRequest={vi.fn()} onShowFiles={vi.fn()} />);
    screen.getByText("(attachments)");
    screen.getByText("queued — sent when this step ends");
    const remove = screen.getByRole("button", { name: "Remove the queued message" });
    expect(remove.title).toBe("Remove — it is not sent");
    await act(async () => fireEvent.click(remove));
    expect(agent.paths()).toEqual([`DELETE ${session}/queue/q%2F1`]);
    await screen.findByText("the daemon answered 502");
    expect(remove).toHaveProperty("disabled", false);
  });

  it("offers no withdrawal where the device cannot dequeue", () => {
    const t = foldEvents([["agent-update", { type: "prompt", id: "q1", text: "later", queued: true }]]);
    renderInSession(<SessionStatusStrip transcript={t} changedFiles={0} onShowRequest={vi.fn()} onShowFiles={vi.fn()} />, { abilities: noAbilities });
    screen.getByText("later");
    expect(screen.queryByRole("button")).toBeNull();
  });
});

function Controls({ transcript, canConfigure = true }: { transcript: SessionTranscript; canConfigure?: boolean }) {
  const [failure, setFailure] = useState("");
  const answers = useSessionAnswers("local", "s-atlas", useCallback((text: string) => setFailure(text), []));
  return (
    <>
      <SessionControls session={transcript.session} canConfigure={canConfigure} onChoose={answers.chooseControl} />
      <p role="alert">{failure}</p>
    </>
  );
}

describe("SessionControls", () => {
  const sessionRecord: SessionEvent = [
    "agent-update",
    {
      type: "session",
      modes: { availableModes: [{ id: "default", name: "Ask" }, { id: "plan", name: "Plan only" }], currentModeId: "default" },
      models: { availableModels: [{ modelId: "m1", name: "Sonnet" }, { modelId: "m2", name: "Opus" }], currentModelId: "m9" },
    },
  ];

  it("sets the mode and the model through their endpoints, one at a time", async () => {
    let release: () => void = () => undefined;
    const agent = mockAgent({
      [`POST ${session}/mode`]: () => new Promise((done) => (release = () => done({}))),
      [`POST ${session}/config`]: new Response(JSON.stringify({ error: "model is busy" }), { status: 409 }),
    });
    renderInSession(<Controls transcript={foldEvents([sessionRecord])} />);
    const [mode, model] = screen.getAllByRole("combobox");
    expect(mode!.getAttribute("aria-label")).toBe("Mode");
    expect(mode!.textContent).toBe("Ask");
    // The current model is not among the choices, so the placeholder shows.
    expect(model!.textContent).toBe("Model");

    fireEvent.keyDown(mode!, { key: "Enter" });
    fireEvent.click(await screen.findByRole("option", { name: "Plan only" }));
    expect(screen.getByRole("combobox", { name: "Model" })).toHaveProperty("disabled", true);
    await waitFor(() => expect(agent.calls).toHaveLength(1));
    release();
    await waitFor(() => expect(screen.getByRole("combobox", { name: "Model" })).toHaveProperty("disabled", false));

    fireEvent.keyDown(screen.getByRole("combobox", { name: "Model" }), { key: "Enter" });
    await act(async () => fireEvent.click(await screen.findByRole("option", { name: "Opus" })));
    expect(agent.calls.map((c) => [c.path, c.body])).toEqual([
      [`${session}/mode`, { modeId: "plan" }],
      [`${session}/config`, { configId: "model", value: "m2" }],
    ]);
    await screen.findByText("model is busy");
  });

  it("sends a boolean option's new value and orders controls by category", async () => {
    const agent = mockAgent({ [`POST ${session}/config`]: {} });
    const t = foldEvents([
      [
        "agent-update",
        {
          type: "session",
          configOptions: [
            { id: "fast", name: "Fast", category: "other", type: "boolean", currentValue: false },
            { id: "effort", name: "Effort", category: "thought_level", options: [{ value: "low", name: "Low" }, { value: "high", name: "High" }], currentValue: "high" },
            { id: "mode", name: "Mode", category: "mode", options: [{ name: "Basic", options: [{ value: "ask", name: "Ask" }] }], currentValue: "ask" },
          ],
        },
      ],
    ]);
    renderInSession(<Controls transcript={t} />);
    expect(screen.getAllByRole("combobox").map((c) => c.getAttribute("aria-label"))).toEqual(["Mode", "Effort"]);
    expect(screen.getByRole("combobox", { name: "Effort" }).textContent).toBe("EffortHigh");
    await act(async () => fireEvent.click(screen.getByRole("switch", { name: "Fast" })));
    expect(agent.calls.map((c) => c.body)).toEqual([{ configId: "fast", value: true }]);
  });

  it("shows only the usage ring where the device cannot configure, and nothing without usage", () => {
    const usage: SessionEvent = ["agent-update", { type: "update", update: { sessionUpdate: "usage_update", used: 170_000, size: 200_000 } }];
    const { container } = renderInSession(<Controls transcript={foldEvents([sessionRecord, usage])} canConfigure={false} />);
    expect(screen.queryByRole("combobox")).toBeNull();
    const ring = screen.getByLabelText("85% of the context — 170k of 200k tokens · the agent will compact or forget soon");
    expect(ring.className).toContain("text-amber");
    expect(ring.textContent).toBe("85%");
    cleanup();
    const none = renderInSession(<SessionControls session={emptyTranscript.session} canConfigure onChoose={vi.fn()} />);
    expect(none.container.textContent).toBe("");
    expect(container).toBeTruthy();
  });

  it("shows only the cost of a usage without a size", () => {
    const usage: SessionEvent = ["agent-update", { type: "update", update: { sessionUpdate: "usage_update", used: 10, cost: { amount: 0.42, currency: "EUR" } } }];
    renderInSession(<SessionControls session={foldEvents([usage]).session} canConfigure={false} onChoose={vi.fn()} />);
    const ring = screen.getByLabelText(/so far$/);
    expect(ring.querySelector("svg")).toBeNull();
    expect(ring.textContent).toMatch(/0[.,]42/);
  });
});
