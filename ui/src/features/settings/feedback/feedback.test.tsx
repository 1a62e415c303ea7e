// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { FeedbackScreen } from "./feedback-screen";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

async function show(routes: Parameters<typeof mockAgent>[0]) {
  const agent = mockAgent(routes);
  await act(async () => void render(<FeedbackScreen />));
  return agent;
}
const details = () => screen.getByRole("textbox", { name: /What went wrong|More about it/ }) as HTMLTextAreaElement;
const send = () => screen.getByRole("button", { name: /^Send/ });

describe("the feedback page", () => {
  it("sends a problem report once its details are not blank, then empties the field", async () => {
    const agent = await show({ "POST /api/problems": { sent: true } });
    expect(screen.getByRole("heading", { name: "Report a problem" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Something is wrong" }).getAttribute("aria-pressed")).toBe("true");
    expect(details().placeholder).toBe("What were you doing, and what happened instead?");
    expect(send().hasAttribute("disabled")).toBe(true);
    fireEvent.change(details(), { target: { value: "   \n " } });
    expect(send().hasAttribute("disabled")).toBe(true);
    fireEvent.change(details(), { target: { value: "  The chat froze after I pasted a picture.  " } });
    await act(async () => fireEvent.click(send()));
    expect(agent.bodyOf("POST /api/problems")).toEqual({ kind: "report", text: "The chat froze after I pasted a picture.", appVersion: "dev", surface: "desktop" });
    expect(screen.getByRole("status").textContent).toBe("Sent — thank you.");
    expect(details().value).toBe("");
  });

  it("sends a suggestion with only a title, but not details alone, and keeps the text when switching", async () => {
    const agent = await show({ "POST /api/feedback": { sent: false, reason: "the relay is offline" } });
    fireEvent.change(details(), { target: { value: "more words" } });
    fireEvent.click(screen.getByRole("button", { name: "Something is missing" }));
    expect(screen.getByRole("heading", { name: "Suggest a feature" })).toBeTruthy();
    expect(details().value).toBe("more words");
    expect(send().hasAttribute("disabled")).toBe(true);
    const title = screen.getByRole("textbox", { name: "What you would like" }) as HTMLInputElement;
    expect(title.placeholder).toBe("What would you like Quillmar to do?");
    fireEvent.change(details(), { target: { value: "" } });
    fireEvent.change(title, { target: { value: " Dark terminal theme " } });
    await act(async () => fireEvent.click(send()));
    expect(agent.bodyOf("POST /api/feedback")).toEqual({ title: "Dark terminal theme", body: "", appVersion: "dev", surface: "desktop" });
    expect(screen.getByRole("status").textContent).toBe("Kept on this device: the relay is offline.");
    expect(title.value).toBe("");
  });

  it("sends a suggestion as a problem report of kind feature to an agent without feedback", async () => {
    const agent = await show({ "POST /api/feedback": new Response("404 page not found", { status: 404 }), "POST /api/problems": { sent: false } });
    fireEvent.click(screen.getByRole("button", { name: "Something is missing" }));
    fireEvent.change(screen.getByRole("textbox", { name: "What you would like" }), { target: { value: "Export chats" } });
    fireEvent.change(details(), { target: { value: "As Markdown files." } });
    await act(async () => fireEvent.click(send()));
    expect(agent.bodyOf("POST /api/problems")).toEqual({ kind: "feature", text: "Export chats\n\nAs Markdown files.", appVersion: "dev", surface: "desktop" });
    expect(screen.getByRole("status").textContent).toBe("Kept on this device: it goes later.");
  });

  it("shows a failure and keeps what was typed", async () => {
    await show({ "POST /api/problems": json({ error: "boom" }, 500) });
    fireEvent.change(details(), { target: { value: "It crashed." } });
    await act(async () => fireEvent.click(send()));
    expect(screen.getByText(/agent answered 500|boom/)).toBeTruthy();
    expect(details().value).toBe("It crashed.");
    expect(screen.queryByRole("status")).toBeNull();
  });

  it.each([
    ["keeps details typed while the report was on its way", "report", "It crashed. And the fan spun up.", null, "It crashed. And the fan spun up.", ""],
    ["keeps a title typed while the suggestion was on its way", "feature", "Export chats", "Export chats as Markdown", "", "Export chats as Markdown"],
  ])("%s", async (_name, kind, detailsAfter, titleAfter, detailsLeft, titleLeft) => {
    let answer: () => void = () => {};
    const held = () => new Promise((done) => (answer = () => done(json({ sent: true }))));
    await show({ "POST /api/problems": held, "POST /api/feedback": held });
    if (kind === "feature") {
      fireEvent.click(screen.getByRole("button", { name: "Something is missing" }));
      fireEvent.change(screen.getByRole("textbox", { name: "What you would like" }), { target: { value: "Export chats" } });
    }
    fireEvent.change(details(), { target: { value: kind === "report" ? "It crashed." : "Export chats" } });
    await act(async () => fireEvent.click(send()));
    expect(send().textContent).toBe("Sending…");
    fireEvent.change(details(), { target: { value: detailsAfter } });
    if (titleAfter !== null) fireEvent.change(screen.getByRole("textbox", { name: "What you would like" }), { target: { value: titleAfter } });
    await act(async () => answer());
    expect(screen.getByRole("status").textContent).toBe("Sent — thank you.");
    expect(details().value).toBe(detailsLeft);
    if (kind === "feature") expect((screen.getByRole("textbox", { name: "What you would like" }) as HTMLInputElement).value).toBe(titleLeft);
  });

  it("does not send a suggestion's long details as a report", async () => {
    const agent = await show({ "POST /api/problems": { sent: true } });
    fireEvent.click(screen.getByRole("button", { name: "Something is missing" }));
    fireEvent.change(details(), { target: { value: "x".repeat(2_345) } });
    fireEvent.click(screen.getByRole("button", { name: "Something is wrong" }));
    expect(details().value).toHaveLength(2_345);
    expect(send().hasAttribute("disabled")).toBe(true);
    expect(screen.getByText(`a report holds at most ${(2_000).toLocaleString()} characters; this text has ${(2_345).toLocaleString()}`)).toBeTruthy();
    await act(async () => fireEvent.click(send()));
    expect(agent.paths()).toEqual([]);
    fireEvent.change(details(), { target: { value: "x".repeat(2_000) } });
    expect(send().hasAttribute("disabled")).toBe(false);
  });

  it.each([
    ["the title", "feature", "What you would like", 120],
    ["report details", "report", "What went wrong", 2_000],
    ["feature details", "feature", "More about it", 4_000],
  ])("stops typing in %s at its limit", async (_name, kind, label, limit) => {
    await show({});
    if (kind === "feature") fireEvent.click(screen.getByRole("button", { name: "Something is missing" }));
    expect((screen.getByRole("textbox", { name: label }) as HTMLInputElement).maxLength).toBe(limit);
  });
});
