// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { createRef } from "react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
const picked = vi.hoisted(() => ({ files: [] as { name: string; size: number; type: string; read(): Promise<Uint8Array> }[] }));
vi.mock("@/features/files", async (original) => ({
  ...(await original<typeof import("@/features/files")>()),
  pickFiles: async () => picked.files,
}));

import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import type { SessionTranscript } from "@/transcript";
import { noAbilities, type SessionAbilities } from "../views";
import { foldEvents, type SessionEvent } from "../views/testing/sample-session";
import { renderInSession } from "../views/testing/render";
import { SessionComposer, type AddFiles } from "./composer";
import { leaveDraft } from "./drafts";

const prompt = "POST /api/sessions/local/s-atlas/prompt";

const sessionRecord = (capabilities: unknown, commands: { name: string; hint?: string }[] = []): SessionEvent[] => [
  ["agent-update", { type: "session", agentCapabilities: capabilities }],
  [
    "agent-update",
    {
      type: "update",
      update: {
        sessionUpdate: "available_commands_update",
        availableCommands: commands.map((c) => ({ name: c.name, description: `${c.name} it`, input: c.hint ? { hint: c.hint } : null })),
      },
    },
  ],
];

const commands = [{ name: "prepare-release" }, { name: "review", hint: "[focus]" }, { name: "compact" }];
const idle = foldEvents(sessionRecord({ promptCapabilities: { image: true, embeddedContext: true } }, commands));
const working = foldEvents([["agent-update", { type: "prompt", text: "go" }]], idle);
const workingWithQueue = foldEvents([["agent-update", { type: "prompt", text: "later", queued: true, id: "q1" }]], working);
const silent = foldEvents([]);

const allAbilities: SessionAbilities = { ...noAbilities, canAttachFiles: true, canQueue: true, canDequeue: true };

function show(
  transcript: SessionTranscript,
  { running = true, canContinue = false, abilities = allAbilities }: { running?: boolean; canContinue?: boolean; abilities?: SessionAbilities } = {},
) {
  const slot = createRef<AddFiles | null>() as { current: AddFiles | null };
  const view = renderInSession(<SessionComposer transcript={transcript} running={running} canContinue={canContinue} addFilesRef={slot} />, {
    abilities,
  });
  return { ...view, slot };
}

const field = () => screen.getByRole("textbox");
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const key = (k: string, extra: object = {}) => fireEvent.keyDown(field(), { key: k, ...extra });

beforeEach(() => {
  vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:thumb");
  vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the composer's field", () => {
  it.each([
    ["running and idle, with commands", idle, { running: true }, "Message Claude Code — / for commands", true],
    ["running and idle, without commands", silent, { running: true }, "Message Claude Code", true],
    ["working, on a device that queues", working, { running: true }, "Message Claude Code — it waits until this step ends", true],
    ["working, on a device that cannot queue", working, { running: true, abilities: noAbilities }, "Claude Code is working…", false],
    ["ended and continuable", idle, { running: false, canContinue: true }, "Continue the conversation — Claude Code starts again when you send", true],
  ])("%s", (_, transcript, options, placeholder, enabled) => {
    show(transcript, options);
    expect(field().getAttribute("placeholder")).toBe(placeholder);
    expect((field() as HTMLTextAreaElement).disabled).toBe(!enabled);
  });

  it("is not there when the session neither runs nor can continue", () => {
    show(idle, { running: false, canContinue: false });
    expect(screen.queryByRole("textbox")).toBeNull();
  });

  it("offers Stop while working, warning that queued messages go too", async () => {
    const agent = mockAgent({ "POST /api/sessions/local/s-atlas/cancel": {} });
    const { rerender } = show(working);
    expect(screen.getByRole("button", { name: "Stop" }).getAttribute("title")).toBe("Stop");
    rerender(<SessionComposer transcript={workingWithQueue} running canContinue={false} addFilesRef={{ current: null }} />);
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(screen.getByRole("button", { name: "Stop" }).getAttribute("title")).toBe("Stop — the queued messages are dropped too");
    await waitFor(() => expect(agent.bodyOf("POST /api/sessions/local/s-atlas/cancel")).toEqual({}));
  });
});

describe("sending", () => {
  it.each([
    ["queued", "Queued — it is sent when this step ends."],
    ["steered", "Sent into the step Claude Code is working on."],
  ])("shows the note of a %s message for five seconds", async (delivery, note) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const agent = mockAgent({ [prompt]: { delivery } });
    show(working);
    type("  also fix the lint  ");
    key("Enter");
    await screen.findByText(note);
    expect(agent.bodyOf(prompt)).toEqual({ text: "also fix the lint" });
    expect((field() as HTMLTextAreaElement).value).toBe("");
    await act(() => vi.advanceTimersByTimeAsync(4_900));
    expect(screen.queryByText(note)).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(screen.queryByText(note)).toBeNull();
  });

  it("sends nothing blank, and keeps the text when the send fails", async () => {
    const agent = mockAgent({ [prompt]: json({ error: "the session is gone" }, 410) });
    show(idle);
    type("   ");
    key("Enter");
    expect(agent.calls).toHaveLength(0);
    type("please review");
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    await screen.findByText("the session is gone");
    expect((field() as HTMLTextAreaElement).value).toBe("please review");
  });
});

describe("slash commands", () => {
  it("lists names that begin with the query first, completes with Enter and shows the hint", () => {
    show(idle);
    type("/re");
    screen.getByRole("listbox", { name: "The agent's commands" });
    expect(screen.getAllByRole("option").map((option) => option.firstChild?.textContent)).toEqual(["/review", "/prepare-release"]);
    key("ArrowUp");
    expect(screen.getAllByRole("option")[1]!.getAttribute("aria-selected")).toBe("true");
    key("ArrowDown");
    key("Enter");
    expect((field() as HTMLTextAreaElement).value).toBe("/review ");
    expect(screen.getByText("[focus]")).toBeTruthy();
  });

  it("sends a command typed out in full, and Escape closes the list until the text changes", async () => {
    const agent = mockAgent({ [prompt]: { delivery: "sent" } });
    show(idle);
    type("/com");
    key("Escape");
    expect(screen.queryByRole("listbox")).toBeNull();
    type("/comp");
    expect(screen.getByRole("listbox")).toBeTruthy();
    type("/review");
    key("Enter");
    await waitFor(() => expect(agent.bodyOf(prompt)).toEqual({ text: "/review" }));
  });
});

describe("attachments", () => {
  const file = (name: string, text: string, type = "") => ({ name, bytes: new TextEncoder().encode(text), type });

  it.each([
    ["a device that cannot take attachments", idle, { ...allAbilities, canAttachFiles: false }, "This session's device cannot take attachments yet — update Quillmar there."],
    ["an agent that has not said what it takes", silent, allAbilities, "Claude Code has not said what it takes in a message yet."],
  ])("refuses files for %s", async (_, transcript, abilities, message) => {
    const { slot } = show(transcript, { abilities });
    act(() => slot.current!([file("a.txt", "x")]));
    await screen.findByText(message);
  });

  it("fills the drop slot only while it can send", () => {
    const { slot, rerender } = show(working, { abilities: noAbilities });
    expect(slot.current).toBeNull();
    rerender(<SessionComposer transcript={idle} running canContinue={false} addFilesRef={slot} />);
    expect(slot.current).not.toBeNull();
  });

  it("sends the attachments' blocks, in the order the files came, and refuses one that makes the message too heavy", async () => {
    const agent = mockAgent({ [prompt]: { delivery: "sent" } });
    const { slot } = show(idle);
    act(() => slot.current!([file("a.md", "# A"), file("b.txt", "bee")]));
    await screen.findByRole("button", { name: "Remove b.txt" });
    const heavy = { name: "big.bin", bytes: new Uint8Array(4_000_000).fill(0xff), type: "" };
    act(() => slot.current!([heavy, heavy]));
    await screen.findByText("big.bin does not fit — a message carries about 5.3 MB of attachments.");
    fireEvent.click(screen.getByRole("button", { name: "Remove a.md" }));
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    await waitFor(() => expect(agent.calls).toHaveLength(1));
    const body = agent.bodyOf(prompt) as { text: string; blocks: { resource: { uri: string } }[] };
    expect(body.text).toBe("");
    expect(body.blocks.map((b) => b.resource.uri)).toEqual(["b.txt", "big.bin"]);
    await waitFor(() => expect(screen.queryByRole("button", { name: "Remove b.txt" })).toBeNull());
  });

  it("takes pasted files, naming one without a name, and attaches picked files", async () => {
    const content = new TextEncoder().encode("from the dialog");
    picked.files = [{ name: "picked.txt", size: content.length, type: "", read: async () => content }];
    show(idle);
    const pasted = new File(["clip"], "", { type: "text/plain" });
    fireEvent.paste(field(), { clipboardData: { files: [pasted], getData: () => "" } });
    await screen.findByRole("button", { name: "Remove pasted.png" });
    fireEvent.click(screen.getByRole("button", { name: "Attach files" }));
    await screen.findByRole("button", { name: "Remove picked.txt" });
    expect(screen.getByRole("button", { name: "Attach files" }).getAttribute("title")).toBe("Attach images or files");
  });
});

describe("files measured before they are read", () => {
  it("refuses a picked file too large from its size alone, and shows a read that fails", async () => {
    const reads: string[] = [];
    picked.files = [
      { name: "capture.pcap", size: 700 * 1_048_576, type: "", read: async () => (reads.push("capture.pcap"), new Uint8Array()) },
      { name: "gone.txt", size: 12, type: "", read: () => Promise.reject(new Error("gone.txt: No such file or directory")) },
    ];
    show(idle);
    fireEvent.click(screen.getByRole("button", { name: "Attach files" }));
    // Each file is prepared on its own; the last failure is the one shown.
    await waitFor(() => expect(screen.queryByText("Preparing…")).toBeNull());
    expect(reads).toEqual([]);
    expect(screen.getByText(/^(capture\.pcap is 700 MB — a message carries files up to 4 MB|gone\.txt: gone\.txt: No such file or directory)$/)).toBeTruthy();
  });

  it("shows the failure of a dropped file that cannot be read", async () => {
    const { slot } = show(idle);
    const unreadable = { name: "folder", size: 4096, type: "", read: () => Promise.reject(new DOMException("The I/O read operation failed.", "NotReadableError")) };
    act(() => slot.current!([unreadable]));
    await screen.findByText("folder: The I/O read operation failed.");
  });

  it("gives back the thumbnail of a picture prepared after the composer went away", async () => {
    vi.stubGlobal("createImageBitmap", async () => ({ width: 40, height: 30, close: () => undefined }));
    const revoked = vi.mocked(URL.revokeObjectURL);
    revoked.mockClear();
    let finishRead: (bytes: Uint8Array) => void = () => undefined;
    const { slot, unmount } = show(idle);
    const photo = { name: "shot.png", size: 8, type: "image/png", read: () => new Promise<Uint8Array>((resolve) => (finishRead = resolve)) };
    act(() => slot.current!([photo]));
    await waitFor(() => expect(screen.getByText("Preparing…")).toBeTruthy());
    unmount();
    finishRead(new Uint8Array(8));
    await waitFor(() => expect(revoked).toHaveBeenCalledWith("blob:thumb"));
    vi.unstubAllGlobals();
  });
});

describe("a first message the new-session form could not send", () => {
  it("waits in the session's composer with its failure, once", async () => {
    const agent = mockAgent({ [prompt]: { delivery: "sent" } });
    leaveDraft("local", "s-atlas", { text: "add a dark mode", error: "the agent is still starting" });
    const { unmount } = show(idle);
    expect((field() as HTMLTextAreaElement).value).toBe("add a dark mode");
    screen.getByText("the agent is still starting");
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    await waitFor(() => expect(agent.bodyOf(prompt)).toEqual({ text: "add a dark mode" }));
    unmount();
    show(idle);
    expect((field() as HTMLTextAreaElement).value).toBe("");
  });
});

describe("text typed while a message goes out", () => {
  it.each([
    ["unchanged, is cleared", "fix the bug", ""],
    ["carried on at its end, keeps only what was typed after it", "fix the bug and the flaky test", "and the flaky test"],
    ["rewritten, stays whole", "actually, revert it", "actually, revert it"],
  ])("%s", async (_, typedMeanwhile, left) => {
    let answer: (value: unknown) => void = () => undefined;
    const agent = mockAgent({ [prompt]: () => new Promise((resolve) => (answer = resolve)) });
    show(idle);
    type("fix the bug");
    key("Enter");
    // A second Enter before the answer sends nothing more.
    key("Enter");
    type(typedMeanwhile);
    await waitFor(() => expect(agent.calls).toHaveLength(1));
    await act(async () => answer({ delivery: "sent" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Send" }).querySelector("svg.lucide-send")).not.toBeNull());
    expect(agent.calls).toHaveLength(1);
    expect(agent.bodyOf(prompt)).toEqual({ text: "fix the bug" });
    expect((field() as HTMLTextAreaElement).value).toBe(left);
  });
});
