// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";

const token = "ctl-7f3a9c51e2d84b60";
vi.mock("@/bridge", () => ({
  insideNativeShell: () => true,
  invoke: async (command: string) => (command === "agent_control_token" ? token : null),
  pluginFetch: (url: string, init: RequestInit) => fetch(url, init),
}));

import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { resetControlToken } from "@/agent/client";
import { resetAppStore } from "@/store";
import { PlaygroundScreen } from "./playground-screen";

Object.assign(Element.prototype, { hasPointerCapture: () => false, releasePointerCapture: () => {}, scrollIntoView: () => {} });

const clipboard: string[] = [];

beforeEach(() => {
  resetAppStore();
  resetControlToken();
  clipboard.length = 0;
  vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText: async (text: string) => void clipboard.push(text) } });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const directory = (models: Record<string, unknown>[]) => ({ models });
const qwen = { name: "qwen3:8b", node: "studio", thisDevice: true, runtimeDisplayName: "Ollama", dialects: ["openai-chat", "anthropic-messages"] };

/** A response whose body the test writes piece by piece. */
function streamed(status = 200) {
  let push!: (text: string) => void;
  let end!: () => void;
  const encoder = new TextEncoder();
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      push = (text) => controller.enqueue(encoder.encode(text));
      end = () => controller.close();
    },
  });
  return { response: new Response(body, { status, headers: { "Content-Type": "text/event-stream" } }), push: (t: string) => push(t), end: () => end() };
}

async function show(models = [qwen]) {
  const agent = mockAgent({ "GET /api/gateway/models": directory(models) });
  await act(async () => void render(<PlaygroundScreen />));
  return agent;
}

const bodyField = () => screen.getByLabelText("Body", { selector: "textarea" }) as HTMLTextAreaElement;
const model = () => screen.getByRole("combobox", { name: "Model" });
const summary = () => screen.getByLabelText("Answer").textContent;
const sentHeaders = () => {
  const [, init] = vi.mocked(fetch).mock.calls.find(([url]) => String(url).includes("/v1/"))!;
  return Object.fromEntries(new Headers(init?.headers));
};

async function chooseEndpoint(path: string) {
  fireEvent.click(screen.getByRole("combobox", { name: "Endpoint" }));
  fireEvent.click(await screen.findByRole("option", { name: new RegExp(`${path.replaceAll("/", "\\/")}$`) }));
}

describe("the playground", () => {
  it("asks for the models once and fills the example with the first serving model", async () => {
    const agent = await show();
    expect(agent.paths()).toEqual(["GET /api/gateway/models"]);
    expect(JSON.parse(bodyField().value).model).toBe("qwen3:8b");
    expect(model().textContent).toBe("qwen3:8b · Ollama");
    expect(screen.getByText("OpenAI API · Chat completions. The body's model is any name the list shows; the gateway relays to the device that serves it.")).toBeTruthy();
  });

  it("names a stand-in model when none serves, offered as not serving and still choosable", async () => {
    await show([]);
    expect(JSON.parse(bodyField().value).model).toBe("computer/model");
    expect(model().textContent).toBe("computer/model · not serving this API now");
    expect(model().hasAttribute("disabled")).toBe(false);
    expect(screen.getByText(/No model serving on your devices speaks it right now/)).toBeTruthy();
  });

  it("shows the listing endpoint without body, model or stream switch, and sends it as a GET", async () => {
    const agent = await show();
    agent.route("GET /v1/models", { data: [{ id: "qwen3:8b" }] });
    await chooseEndpoint("/v1/models");
    expect(screen.queryByLabelText("Body")).toBeNull();
    expect(screen.queryByRole("combobox", { name: "Model" })).toBeNull();
    expect(screen.queryByRole("switch", { name: "Stream" })).toBeNull();
    expect(screen.getByText("OpenAI API · List models. Every model your devices serve, by the name a tool uses.")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Send" })));
    await waitFor(() => expect(summary()).toContain("bytes"));
    expect(agent.calls.at(-1)).toMatchObject({ method: "GET", path: "/v1/models", body: undefined });
    expect(screen.getByRole("tabpanel", { name: "Body" }).textContent).toContain('"id": "qwen3:8b"');
  });

  it("counts the answer's bytes once, not for each keystroke in the request, and names the panel its tab controls", async () => {
    const agent = await show();
    agent.route("POST /v1/chat/completions", json({ choices: [{ message: { content: "Hallo" } }], padding: "ü".repeat(500) }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Send" })));
    await waitFor(() => expect(summary()).toContain("bytes"));
    const encode = vi.spyOn(TextEncoder.prototype, "encode");
    for (const text of ["{", "{}", '{"model": "x"}']) fireEvent.change(bodyField(), { target: { value: text } });
    expect(encode).not.toHaveBeenCalled();
    encode.mockRestore();

    for (const name of ["Body", "Headers"]) {
      const tab = screen.getByRole("tab", { name });
      await act(async () => fireEvent.mouseDown(tab, { button: 0 }));
      expect(tab.getAttribute("aria-selected")).toBe("true");
      const panel = document.getElementById(tab.getAttribute("aria-controls")!);
      expect(panel).toBe(screen.getByRole("tabpanel", { name }));
    }
  });

  it("rewrites the body for the stream switch, blocks a body that is not JSON, and brings the example back", async () => {
    await show();
    fireEvent.click(screen.getByRole("switch", { name: "Stream" }));
    expect(JSON.parse(bodyField().value).stream).toBe(false);
    fireEvent.change(bodyField(), { target: { value: "[1]" } });
    expect(screen.getByText("Not JSON yet: the body must be a JSON object")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Send" }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("switch", { name: "Stream" }).hasAttribute("disabled")).toBe(true);
    fireEvent.keyDown(bodyField(), { key: "Enter", ctrlKey: true });
    expect(vi.mocked(fetch).mock.calls.some(([url]) => String(url).includes("/v1/"))).toBe(false);

    await chooseEndpoint("/v1/embeddings");
    expect(JSON.parse(bodyField().value)).toEqual({ model: "computer/model", input: "The quick brown fox jumps over the lazy dog." });
    await chooseEndpoint("/v1/chat/completions");
    expect(bodyField().value).toBe("[1]");
    fireEvent.click(screen.getByRole("button", { name: "Example" }));
    expect(JSON.parse(bodyField().value)).toMatchObject({ model: "qwen3:8b", stream: true });
  });

  it("sends the body as typed with its headers, and shows an error status with its body", async () => {
    const agent = await show();
    agent.route("POST /v1/messages", json({ type: "error", error: { message: "invalid x-api-key" } }, 401));
    await chooseEndpoint("/v1/messages");
    const typed = '{"model": "qwen3:8b",   "max_tokens": 5, "messages": []}';
    fireEvent.change(bodyField(), { target: { value: typed } });
    await act(async () => fireEvent.keyDown(bodyField(), { key: "Enter", metaKey: true }));
    await waitFor(() => expect(summary()).toMatch(/^401/));
    expect(agent.calls.at(-1)).toMatchObject({ method: "POST", path: "/v1/messages", body: JSON.parse(typed) });
    expect(vi.mocked(fetch).mock.calls.at(-1)![1]!.body).toBe(typed);
    expect(sentHeaders()).toMatchObject({ "content-type": "application/json", "anthropic-version": "2023-06-01", authorization: `Bearer ${token}` });
    expect(screen.getByText("401").parentElement).toBeTruthy();
    expect(screen.getByLabelText("Answer").querySelector(".font-mono")!.getAttribute("style")).toContain("var(--red)");
    expect(screen.getByRole("tabpanel", { name: "Body" }).textContent).toContain("invalid x-api-key");
    expect(screen.queryByText(/no answer from Quillmar/)).toBeNull();
    expect(screen.getByText("Anthropic clients send the key as x-api-key instead — the gateway takes either, and the curl uses it.")).toBeTruthy();
  });

  it("follows a stream, extracts its text, and keeps what was shown when stopped", async () => {
    const agent = await show();
    const stream = streamed();
    agent.route("POST /v1/chat/completions", stream.response);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Send" })));
    const event = (content: string) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;
    await act(async () => stream.push(event("Hello")));
    await waitFor(() => expect(screen.getByRole("tabpanel", { name: "Text" }).textContent).toBe("Hello"));
    // Milliseconds, or seconds on a machine busy enough to take one before the first chunk.
    expect(summary()).toMatch(/^200 .*first byte (\d+ ms|\d+\.\d\d s)/);
    await act(async () => stream.push(event(", hola")));
    await waitFor(() => expect(screen.getByRole("tabpanel", { name: "Text" }).textContent).toBe("Hello, hola"));
    expect(screen.getByLabelText("Waiting for more")).toBeTruthy();

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Stop" })));
    await waitFor(() => expect(summary()).toMatch(/ · stopped$/));
    expect(screen.getByRole("tabpanel", { name: "Text" }).textContent).toBe("Hello, hola");
    expect(screen.queryByText(/no answer from Quillmar/)).toBeNull();
    expect(screen.getByRole("button", { name: "Send" })).toBeTruthy();
    fireEvent.mouseDown(screen.getByRole("tab", { name: "Events" }), { button: 0 });
    expect(screen.getByRole("tabpanel", { name: "Events" }).textContent).toBe(event("Hello") + event(", hola"));
  });

  it("shows the first chunk at once and later ones at most every 100 ms", async () => {
    const agent = await show();
    const stream = streamed();
    agent.route("POST /v1/chat/completions", stream.response);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Send" })));
    const events = () => {
      fireEvent.mouseDown(screen.getByRole("tab", { name: "Events" }), { button: 0 });
      return screen.getByRole("tabpanel", { name: "Events" }).textContent;
    };
    await act(async () => stream.push("data: 1\n"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(events()).toBe("data: 1\n");
    await act(async () => {
      stream.push("data: 2\n");
      stream.push("data: 3\n");
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(events()).toBe("data: 1\n");
    await act(async () => void (await vi.advanceTimersByTimeAsync(50)));
    expect(events()).toBe("data: 1\ndata: 2\ndata: 3\n");
    await act(async () => {
      stream.push("data: 4\n");
      stream.end();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(events()).toBe("data: 1\ndata: 2\ndata: 3\ndata: 4\n");
  });

  it("says so when a finished stream carried no text", async () => {
    const agent = await show();
    const stream = streamed();
    agent.route("POST /v1/chat/completions", stream.response);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Send" })));
    await act(async () => {
      stream.push('data: {"choices":[{"delta":{"role":"assistant"}}]}\n\ndata: [DONE]\n\n');
      stream.end();
    });
    await waitFor(() => expect(screen.getByText("(no text in these events)")).toBeTruthy());
  });

  it("explains a request that got no answer", async () => {
    const agent = await show();
    agent.route("POST /v1/chat/completions", new TypeError("Failed to fetch"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Send" })));
    expect(screen.getByText(/^Failed to fetch — no answer from Quillmar at http:\/\/127\.0\.0\.1:36121\. Is it running\?/)).toBeTruthy();
  });

  it("copies the curl with the key variable, never the control token, and says Copied for 1.5 s", async () => {
    const agent = await show();
    agent.route("POST /v1/chat/completions", json({ ok: true }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Send" })));
    await waitFor(() => expect(summary()).toMatch(/^200/));
    expect(sentHeaders().authorization).toBe(`Bearer ${token}`);

    vi.useFakeTimers();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy as curl (bash, zsh)" })));
    expect(clipboard).toHaveLength(1);
    expect(clipboard[0]).toContain('-H "Authorization: Bearer $QUILLMAR_KEY"');
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
    await act(async () => void vi.advanceTimersByTime(1_500));
    expect(screen.getByRole("button", { name: "Copy as curl (bash, zsh)" })).toBeTruthy();

    for (const tab of ["Headers", "Body"]) fireEvent.mouseDown(screen.getByRole("tab", { name: tab }), { button: 0 });
    expect(document.body.innerHTML).not.toContain(token);
    expect(clipboard.join("")).not.toContain(token);
    expect(screen.getByText("Bearer ‹this window’s control token›")).toBeTruthy();
  });
});
