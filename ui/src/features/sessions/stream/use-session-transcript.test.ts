// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { agentMessages, openStream, streamOf, type OpenStream } from "../testing/streams";
import { useSessionTranscript } from "./use-session-transcript";

const events = "/api/sessions/local/s1/events";

/** Answers each request of the stream with the next of `answers` (a function gets the request's path). */
function serveStreams(...answers: (Response | Error | (() => Response))[]) {
  let next = 0;
  const paths: string[] = [];
  const fetchMock = vi.fn(async (input: string | URL | Request, init?: RequestInit) => {
    const url = String(input);
    paths.push(url.slice("http://127.0.0.1:36121".length));
    if (init?.signal?.aborted) throw new DOMException("aborted", "AbortError");
    const answer = answers[Math.min(next++, answers.length - 1)]!;
    if (answer instanceof Error) throw answer;
    return typeof answer === "function" ? answer() : answer;
  });
  vi.stubGlobal("fetch", fetchMock);
  return { fetchMock, paths };
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function follow(options = { enabled: true, compact: false, running: true }) {
  return renderHook((props: typeof options) => useSessionTranscript("local", "s1", props), { initialProps: options });
}

const texts = (result: { current: ReturnType<typeof useSessionTranscript> }) =>
  result.current.transcript.items.flatMap((item) => (item.kind === "agent" ? [item.text] : []));

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("following a session's stream", () => {
  it("resumes a dropped connection after 1 s from the last sequence and folds no record twice", async () => {
    const { paths } = serveStreams(
      streamOf(agentMessages(1, 40), null),
      // The service resends a few records the page holds already, then goes on.
      streamOf(agentMessages(38, 5), null),
      () => openStream().response,
    );
    const { result } = follow();
    await settle();
    expect(texts(result)).toHaveLength(40);
    expect(paths).toEqual([`${events}?from=0`]);

    await wait(999);
    expect(paths).toHaveLength(1);
    await wait(1);
    expect(paths).toEqual([`${events}?from=0`, `${events}?from=40`]);
    expect(texts(result)).toEqual(Array.from({ length: 42 }, (_, i) => `message ${i + 1}`));

    await wait(1000);
    expect(paths.at(-1)).toBe(`${events}?from=42`);
    expect(result.current.ended).toBeNull();
  });

  it("asks for compact mode only from the start", async () => {
    const { paths } = serveStreams(streamOf(agentMessages(1, 3), null), () => openStream().response);
    follow({ enabled: true, compact: true, running: true });
    await settle();
    await wait(1000);
    expect(paths).toEqual([`${events}?from=0&compact=1`, `${events}?from=3`]);
  });

  it("ignores resync records: they neither move the position nor change the transcript", async () => {
    const { paths } = serveStreams(
      streamOf([...agentMessages(1, 2), { sequence: 9, kind: "resync", data: {} }], null),
      () => openStream().response,
    );
    const { result } = follow();
    await settle();
    const before = result.current.transcript;
    await wait(1000);
    expect(paths.at(-1)).toBe(`${events}?from=2`);
    expect(result.current.transcript).toBe(before);
  });

  it.each([
    ["a thrown failure", new TypeError("network down")],
    ["the closing text", streamOf([], null)],
  ])("retries after %s every second without limit", async (_, answer) => {
    const { paths } = serveStreams(answer, answer, answer, () => openStream().response);
    follow();
    await settle();
    await wait(3000);
    expect(paths).toEqual(Array(4).fill(`${events}?from=0`));
  });

  it.each([
    ["the session's end", streamOf(agentMessages(1, 1), undefined), "the session ended"],
    ["an end record's reason", streamOf([], "killed by the user"), "killed by the user"],
    ["an error answer", new Response(JSON.stringify({ error: "no such session" }), { status: 404 }), "no such session"],
    ["an answer without a body", new Response(null, { status: 502 }), "the daemon answered 502"],
  ])("stops for good at %s and keeps the reason", async (_, answer, reason) => {
    const { paths } = serveStreams(answer);
    const { result } = follow();
    await settle();
    await wait(5000);
    expect(paths).toHaveLength(1);
    expect(result.current.ended).toBe(reason);
  });

  it("starts over from the beginning when the service no longer holds the point it left off at", async () => {
    const { paths } = serveStreams(
      streamOf(agentMessages(1, 3), null),
      streamOf([], "outside the replay window"),
      streamOf(agentMessages(1, 2), null),
      () => openStream().response,
    );
    const { result } = follow();
    await settle();
    await wait(1000);
    expect(paths).toEqual([`${events}?from=0`, `${events}?from=3`, `${events}?from=0`]);
    expect(texts(result)).toEqual(["message 1", "message 2"]);
    expect(result.current.ended).toBeNull();
  });

  it("takes a replay-window reason at position 0 as final", async () => {
    serveStreams(streamOf([], "outside the replay window"));
    const { result } = follow();
    await settle();
    expect(result.current.ended).toBe("outside the replay window");
  });

  it("follows again from the position when the session ends or is continued, keeping the transcript", async () => {
    let live: OpenStream | null = null;
    const { paths } = serveStreams(streamOf(agentMessages(1, 2)), () => {
      live = openStream();
      return live.response;
    });
    const { result, rerender } = follow();
    await settle();
    expect(result.current.ended).toBe("the session ended");

    rerender({ enabled: true, compact: false, running: false });
    expect(result.current.ended).toBeNull();
    await settle();
    expect(paths).toEqual([`${events}?from=0`, `${events}?from=2`]);
    live!.send(...agentMessages(3, 1));
    await settle();
    expect(texts(result)).toEqual(["message 1", "message 2", "message 3"]);
  });

  it("aborts the stream in flight when the view goes", async () => {
    const { fetchMock } = serveStreams(() => openStream().response);
    const { unmount } = follow();
    await settle();
    unmount();
    const signal = fetchMock.mock.calls[0]![1]!.signal!;
    expect(signal.aborted).toBe(true);
  });
});
