// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useCallback, useState } from "react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
const opened = vi.hoisted(() => [] as string[]);
const opener = vi.hoisted(() => ({ refusal: null as string | null, delayMs: 0 }));
vi.mock("@/features/files", () => ({
  openExternalUrl: async (url: string) => {
    opened.push(url);
    if (opener.delayMs > 0) await new Promise((done) => setTimeout(done, opener.delayMs));
    return opener.refusal;
  },
}));

import { mockAgent } from "@/agent/api/testing/mock-agent";
import type { ElicitationItem, PermissionItem, SessionTranscript } from "@/transcript";
import { useSessionAnswers } from "./answers";
import { noAbilities } from "./context";
import { PermissionCard } from "./permission-card";
import { QuestionCard } from "./question-card";
import { foldEvents, type SessionEvent } from "./testing/sample-session";
import { renderInSession } from "./testing/render";

beforeAll(() => {
  // Radix Select measures and captures the pointer, which the test document cannot.
  Element.prototype.hasPointerCapture = () => false;
  Element.prototype.releasePointerCapture = () => undefined;
  Element.prototype.scrollIntoView = () => undefined;
});
afterEach(() => {
  cleanup();
  opened.length = 0;
  opener.refusal = null;
  opener.delayMs = 0;
});

/** An answer the fake agent holds until `release()`. */
function slowAnswer() {
  const held = { release: () => undefined as void };
  const answer = () => new Promise((done) => (held.release = () => done({})));
  return { held, answer };
}

const disabledButtons = () => screen.getAllByRole("button").filter((b) => (b as HTMLButtonElement).disabled).map((b) => b.textContent?.trim());

const session = "/api/sessions/local/s-atlas";

/** A card answered as the session body answers it, with its failure line. */
function Answering({ item, hasTool = false }: { item: PermissionItem | ElicitationItem; hasTool?: boolean }) {
  const [failure, setFailure] = useState("");
  const onFailure = useCallback((text: string) => setFailure(text), []);
  const answers = useSessionAnswers("local", "s-atlas", onFailure);
  return (
    <>
      {item.kind === "permission" ? (
        <PermissionCard item={item} onAnswer={answers.answerPermission} hasTool={hasTool} />
      ) : (
        <QuestionCard item={item} onAnswer={answers.answerQuestion} />
      )}
      <p role="alert">{failure}</p>
    </>
  );
}

function only<K extends "permission" | "elicitation">(t: SessionTranscript, kind: K) {
  return t.items.filter((i) => i.kind === kind) as Extract<SessionTranscript["items"][number], { kind: K }>[];
}

const permission = (toolCall: Record<string, unknown>, options = [
  { optionId: "yes", name: "Allow", kind: "allow_once" },
  { optionId: "always", name: "Always allow", kind: "allow_always" },
  { optionId: "no", name: "Reject", kind: "reject_once" },
]): SessionEvent => ["permission", { request: "p1", toolCall, options }];

describe("PermissionCard", () => {
  it("answers with the exact request and shows a failure on the session's line", async () => {
    const agent = mockAgent({ [`POST ${session}/permission`]: new Response(JSON.stringify({ error: "the request expired" }), { status: 409 }) });
    const [item] = only(foldEvents([permission({ toolCallId: "bash-3", title: "rm -rf build", rawInput: { command: "rm -rf build" } })]), "permission");
    renderInSession(<Answering item={item!} />);
    expect(screen.getAllByRole("button").map((b) => b.textContent?.trim())).toEqual(["Everything it sent", "Allow", "Always allow", "Reject"]);
    expect(screen.getByRole("button", { name: "Allow" }).dataset.variant).toBe("default");
    expect(screen.getByRole("button", { name: "Always allow" }).dataset.variant).toBe("secondary");
    expect(screen.getByRole("button", { name: "Reject" }).dataset.variant).toBe("outline");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Always allow" })));
    expect(agent.calls.map((c) => [c.method, c.path, c.body])).toEqual([["POST", `${session}/permission`, { request: "p1", option: "always" }]]);
    await screen.findByText("the request expired");
    // The card waits for the service's word; the buttons stay, usable again.
    expect(screen.getByRole("button", { name: "Allow" })).toHaveProperty("disabled", false);
  });

  it("sends one answer for quick clicks and keeps its options off until the request is resolved", async () => {
    const { held, answer } = slowAnswer();
    const agent = mockAgent({ [`POST ${session}/permission`]: answer });
    const asked = permission({ toolCallId: "bash-3", title: "rm -rf build" });
    const { rerender } = renderInSession(<Answering item={only(foldEvents([asked]), "permission")[0]!} />);
    const allow = screen.getByRole("button", { name: "Allow" });
    fireEvent.click(allow);
    fireEvent.click(allow);
    fireEvent.click(screen.getByRole("button", { name: "Reject" }));
    await waitFor(() => expect(agent.calls).toHaveLength(1));
    expect(disabledButtons()).toEqual(["Allow", "Always allow", "Reject"]);
    await act(async () => held.release());
    // Taken, but not yet reported resolved: still off.
    expect(disabledButtons()).toEqual(["Allow", "Always allow", "Reject"]);
    fireEvent.click(allow);
    expect(agent.calls.map((c) => c.body)).toEqual([{ request: "p1", option: "yes" }]);
    const resolved = foldEvents([asked, ["permission-resolved", { request: "p1", option: "yes", by: "local" }]]);
    rerender(<Answering item={only(resolved, "permission")[0]!} />);
    screen.getByText("Allow — from this device");
  });

  it.each([
    ["from another device", { request: "p1", option: "yes", by: "Mira’s laptop" }, "Allow — from Mira’s laptop"],
    ["from this device", { request: "p1", option: "no", by: "local" }, "Reject — from this device"],
    ["with an unknown option", { request: "p1", option: "later", by: "" }, "later"],
    ["cancelled", { request: "p1", option: "", by: "", cancelled: true }, "Not answered — cancelled"],
  ])("shows who answered %s", (_name, resolved, text) => {
    const t = foldEvents([permission({ title: "Edit" }), ["permission-resolved", resolved]]);
    renderInSession(<PermissionCard item={only(t, "permission")[0]!} onAnswer={vi.fn()} hasTool={false} />);
    screen.getByText(text);
    expect(screen.queryByRole("button", { name: "Allow" })).toBeNull();
  });

  it("shows an ended session's request as not answered", () => {
    const t = foldEvents([permission({ title: "Edit" }), ["exited", {}]]);
    renderInSession(<PermissionCard item={only(t, "permission")[0]!} onAnswer={vi.fn()} hasTool={false} />);
    screen.getByText("Not answered — the session ended");
  });

  it("shows the command, diffs, patch files and plan, and what it sent behind a closed disclosure", () => {
    const t = foldEvents([
      permission({
        toolCallId: "edit-9",
        title: "Edit /home/ana/projects/atlas/src/a.ts",
        rawInput: { plan: "1. **Read**\n2. Write", diff: "--- a/src/b.ts\n+++ b/src/b.ts\n@@ -1 +1 @@\n-x\n+y\n" },
        content: [{ type: "diff", path: "/home/ana/projects/atlas/src/a.ts", oldText: "a\n", newText: "b\n" }],
      }),
    ]);
    const showTool = vi.fn();
    renderInSession(<PermissionCard item={only(t, "permission")[0]!} onAnswer={vi.fn()} hasTool />, { showTool });
    screen.getByText("Edit /home/ana/projects/atlas/src/a.ts");
    screen.getByRole("button", { name: "src/a.ts" });
    screen.getByRole("button", { name: "src/b.ts" });
    expect(screen.getByText("Read").tagName).toBe("STRONG");
    expect(screen.getByRole("button", { name: "Everything it sent" }).getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(screen.getByRole("button", { name: "Show the tool call" }));
    expect(showTool).toHaveBeenCalledWith("edit-9");
  });

  it("opens what it asks to do when there is nothing else, and says when there are no choices", () => {
    const t = foldEvents([permission({ title: "Use the docs server", rawInput: { server: "docs" } }, [])]);
    renderInSession(<PermissionCard item={only(t, "permission")[0]!} onAnswer={vi.fn()} hasTool={false} />);
    expect(screen.getByRole("button", { name: "What it asks to do" }).getAttribute("aria-expanded")).toBe("true");
    screen.getByText(/"server": "docs"/);
    screen.getByText("The agent offered no choices.");
    expect(screen.queryByRole("button", { name: "Show the tool call" })).toBeNull();
  });
});

const question = (schema: Record<string, unknown>, extra: Record<string, unknown> = {}): SessionEvent => [
  "elicitation",
  { request: "q1", message: "A few details, please", requestedSchema: schema, ...extra },
];

describe("QuestionCard", () => {
  it("sends nothing while a required field is empty, then the typed answer", async () => {
    const agent = mockAgent({ [`POST ${session}/elicitation`]: {} });
    const t = foldEvents([question({ required: ["name"], properties: { name: { type: "string", title: "Project name" }, size: { type: "integer", title: "Size" } } })]);
    renderInSession(<Answering item={only(t, "elicitation")[0]!} />);
    fireEvent.click(screen.getByRole("button", { name: "Submit" }));
    screen.getByText("Required");
    expect(agent.calls).toEqual([]);

    fireEvent.change(screen.getByRole("textbox", { name: /Project name/ }), { target: { value: "atlas" } });
    fireEvent.change(screen.getByRole("spinbutton", { name: "Size" }), { target: { value: "12.5" } });
    fireEvent.click(screen.getByRole("button", { name: "Submit" }));
    screen.getByText("A whole number");
    fireEvent.change(screen.getByRole("spinbutton", { name: "Size" }), { target: { value: "" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Submit" })));
    expect(agent.calls.map((c) => [c.method, c.path, c.body])).toEqual([
      ["POST", `${session}/elicitation`, { request: "q1", action: "accept", content: { name: "atlas" } }],
    ]);
  });

  it("shows an enum's titles and sends its const, with booleans and multiple choices", async () => {
    const agent = mockAgent({ [`POST ${session}/elicitation`]: {} });
    const t = foldEvents([
      question({
        properties: {
          theme: { type: "string", title: "Theme", oneOf: [{ const: "dk", title: "Dark" }, { const: "lt", title: "Light" }] },
          remember: { type: "boolean", title: "Remember", default: true },
          parts: { type: "array", title: "Parts", items: { anyOf: [{ const: "a", title: "Alpha" }, { const: "b", title: "Beta" }] } },
        },
      }),
    ]);
    renderInSession(<Answering item={only(t, "elicitation")[0]!} />);
    const trigger = screen.getByRole("combobox", { name: "Theme" });
    fireEvent.keyDown(trigger, { key: "Enter" });
    fireEvent.click(await screen.findByRole("option", { name: "Light" }));
    fireEvent.click(screen.getByRole("switch", { name: "Remember" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Beta" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Alpha" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Beta" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Submit" })));
    expect(agent.calls[0]!.body).toEqual({ request: "q1", action: "accept", content: { theme: "lt", remember: false, parts: ["a"] } });
  });

  it.each([
    ["Decline", "decline"],
    ["Cancel", "cancel"],
  ])("%s answers %s without content", async (button, action) => {
    const agent = mockAgent({ [`POST ${session}/elicitation`]: {} });
    const t = foldEvents([question({ required: ["x"], properties: { x: { type: "string" } } })]);
    renderInSession(<Answering item={only(t, "elicitation")[0]!} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: button })));
    expect(agent.calls.map((c) => c.body)).toEqual([{ request: "q1", action }]);
  });

  it("opens a page question's whole URL, then accepts; it shows the host only", async () => {
    const agent = mockAgent({ [`POST ${session}/elicitation`]: {} });
    const url = "https://auth.example.com/device/login?code=XY12";
    const t = foldEvents([question({}, { mode: "url", url, message: "" })]);
    renderInSession(<Answering item={only(t, "elicitation")[0]!} />);
    screen.getByText("Claude Code asks");
    expect(screen.getByText("auth.example.com").parentElement!.textContent).toBe("It wants you to open a page on auth.example.com");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Open auth.example.com" })));
    expect(opened).toEqual([url]);
    expect(agent.calls.map((c) => c.body)).toEqual([{ request: "q1", action: "accept" }]);
  });

  it("opens the page once and answers once for a double click", async () => {
    const { held, answer } = slowAnswer();
    const agent = mockAgent({ [`POST ${session}/elicitation`]: answer });
    opener.delayMs = 20;
    const t = foldEvents([question({}, { mode: "url", url: "https://auth.example.com/login" })]);
    renderInSession(<Answering item={only(t, "elicitation")[0]!} />);
    const open = screen.getByRole("button", { name: "Open auth.example.com" });
    fireEvent.click(open);
    fireEvent.click(open);
    await waitFor(() => expect(agent.calls).toHaveLength(1));
    await act(async () => held.release());
    fireEvent.click(open);
    await act(async () => new Promise((done) => setTimeout(done, 50)));
    expect(opened).toEqual(["https://auth.example.com/login"]);
    expect(agent.calls.map((c) => c.body)).toEqual([{ request: "q1", action: "accept" }]);
    expect(disabledButtons()).toEqual(["Open auth.example.com", "Decline", "Cancel"]);
  });

  it("shows the opener's refusal beside the buttons and sends nothing", async () => {
    const agent = mockAgent({ [`POST ${session}/elicitation`]: {} });
    opener.refusal = "could not open the link";
    const t = foldEvents([question({}, { mode: "url", url: "https://auth.example.com/login" })]);
    renderInSession(<Answering item={only(t, "elicitation")[0]!} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Open auth.example.com" })));
    await screen.findByText("could not open the link");
    expect(agent.calls).toEqual([]);
    expect(screen.getByRole("button", { name: "Open auth.example.com" })).toHaveProperty("disabled", false);
  });

  it("keeps its buttons and fields off once an answer was taken, until the question is resolved", async () => {
    const agent = mockAgent({ [`POST ${session}/elicitation`]: {} });
    const t = foldEvents([question({ properties: { x: { type: "string", title: "X" } } })]);
    renderInSession(<Answering item={only(t, "elicitation")[0]!} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Decline" })));
    expect(agent.calls).toHaveLength(1);
    expect(disabledButtons()).toEqual(["Submit", "Decline", "Cancel"]);
    expect(screen.getByRole("textbox", { name: "X" })).toHaveProperty("disabled", true);
  });

  it("offers no way to open a page question whose address is not a web address", () => {
    const t = foldEvents([question({}, { mode: "url", url: "javascript:alert(1)" })]);
    renderInSession(<QuestionCard item={only(t, "elicitation")[0]!} onAnswer={vi.fn()} />);
    expect(screen.queryByRole("button", { name: /Open/ })).toBeNull();
    screen.getByRole("button", { name: "Decline" });
  });

  it("keeps the card usable after a failed answer, with the failure on the session's line", async () => {
    mockAgent({ [`POST ${session}/elicitation`]: new Response(JSON.stringify({ error: "no such question" }), { status: 404 }) });
    const t = foldEvents([question({ properties: { x: { type: "string", title: "X" } } })]);
    renderInSession(<Answering item={only(t, "elicitation")[0]!} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Submit" })));
    expect(screen.getByRole("alert").textContent).toBe("no such question");
    expect(screen.getByRole("button", { name: "Submit" })).toHaveProperty("disabled", false);
  });

  it("shows the form read-only where the device cannot take answers", () => {
    const t = foldEvents([question({ properties: { x: { type: "string", title: "X", default: "kept" } } })]);
    renderInSession(<QuestionCard item={only(t, "elicitation")[0]!} onAnswer={vi.fn()} />, { abilities: noAbilities });
    screen.getByText("Answer it on the device the session runs on — its Quillmar cannot take answers from here yet.");
    expect(screen.getByRole("textbox", { name: "X" })).toHaveProperty("disabled", true);
    expect(screen.queryAllByRole("button")).toEqual([]);
  });

  it.each([
    ["accepted with content", { action: "accept", content: { theme: "dark", parts: ["a", "b"] }, by: "local" }, "Answered — from this device · theme: dark · parts: a, b"],
    ["declined elsewhere", { action: "decline", by: "Mira" }, "Declined — from Mira"],
    ["cancelled", { cancelled: true, by: "" }, "Not answered — cancelled"],
    ["with an odd action", { action: "dismiss" }, "Cancelled"],
  ])("shows a question %s", (_name, resolved, text) => {
    const t = foldEvents([question({ properties: { theme: { type: "string" } } }), ["elicitation-resolved", { request: "q1", ...resolved }]]);
    renderInSession(<QuestionCard item={only(t, "elicitation")[0]!} onAnswer={vi.fn()} />);
    const line = screen.getByText((_, el) => el?.tagName === "SPAN" && el.textContent === text);
    expect(within(line).queryAllByRole("button")).toEqual([]);
    expect(screen.queryByRole("button", { name: "Submit" })).toBeNull();
  });
});
