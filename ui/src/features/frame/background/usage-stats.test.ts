// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { mockAgent } from "@/agent/api/testing/mock-agent";
import { resetAppStore, useAppStore } from "@/store";
import { resetUsageStatsForTests, screenCategory, startUsageStats, UsageStatsQueue, type UsageEvent } from "./usage-stats";

type Delivery = "answered" | "unreachable";

/** A queue whose sends the test answers one by one. */
function heldQueue() {
  const sends: { batch: UsageEvent[]; answer: (delivery: Delivery | Error) => void }[] = [];
  const queue = new UsageStatsQueue(
    (batch) =>
      new Promise<Delivery>((resolve, reject) =>
        sends.push({ batch, answer: (d) => (d instanceof Error ? reject(d) : resolve(d)) }),
      ),
  );
  const names = (events: readonly UsageEvent[]) => events.map((event) => event.properties?.screen ?? event.name);
  return { queue, sends, names };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  resetAppStore();
  resetUsageStatsForTests();
});

describe("screen categories", () => {
  it.each([
    ["session", "sessions"],
    ["threeDimensional", "3d"],
    ["speechToText", "transcribe"],
    ["templates", "studio"],
    ["voice", "voice"],
    ["device", "other"],
    ["apiKeys", "other"],
    ["toString", "other"],
  ])("%s is %s", (screen, category) => {
    expect(screenCategory(screen)).toBe(category);
  });
});

describe("the queue", () => {
  it("sends one batch at a time and keeps what was queued meanwhile", async () => {
    const { queue, sends, names } = heldQueue();
    void queue.track("a");
    void queue.track("b");
    expect(sends.map((send) => names(send.batch))).toEqual([["a"]]);
    sends[0]!.answer("answered");
    await settle();
    expect(sends.map((send) => names(send.batch))).toEqual([["a"], ["b"]]);
    sends[1]!.answer("answered");
    await settle();
    expect(queue.waiting).toEqual([]);
  });

  it.each<[string, Delivery | Error, number]>([
    ["an unreachable agent keeps the batch", "unreachable", 1],
    ["a failed send keeps the batch", new Error("boom"), 1],
    ["an answer of any status empties it", "answered", 0],
  ])("%s", async (_name, delivery, left) => {
    const { queue, sends } = heldQueue();
    const flushed = queue.track("a");
    sends[0]!.answer(delivery);
    await flushed;
    expect(queue.waiting).toHaveLength(left);
  });

  it("keeps the last 50, and never drops an event queued while a full batch was on its way", async () => {
    const { queue, sends, names } = heldQueue();
    for (let i = 0; i < 60; i++) void queue.track(`e${i}`);
    sends[0]!.answer("unreachable");
    await settle();
    expect(names(queue.waiting)).toEqual(Array.from({ length: 50 }, (_, i) => `e${i + 10}`));

    void queue.flush();
    expect(sends[1]!.batch).toHaveLength(50);
    void queue.track("late");
    sends[1]!.answer("answered");
    await settle();
    expect(names(sends[2]!.batch)).toEqual(["late"]);
  });
});

describe("tracking", () => {
  it("tracks the opening, the first screen and each change of area, and flushes when the agent returns", async () => {
    const agent = mockAgent({ "POST /api/analytics": () => new Response("", { status: 500 }) });
    startUsageStats();
    startUsageStats();
    await settle();
    for (const screen of ["device", "sessions", "session", "image", "video", "gallery"]) useAppStore.setState({ screen });
    await settle();
    const sent = agent.calls.filter((call) => call.path === "/api/analytics").flatMap((call) => (call.body as { events: UsageEvent[] }).events);
    expect(sent).toEqual([
      { name: "app_opened" },
      { name: "screen_viewed", properties: { screen: "other" } },
      { name: "screen_viewed", properties: { screen: "sessions" } },
      { name: "screen_viewed", properties: { screen: "image" } },
      { name: "screen_viewed", properties: { screen: "video" } },
      { name: "screen_viewed", properties: { screen: "studio" } },
    ]);
    expect(agent.calls.find((call) => call.path === "/api/analytics")?.body).toMatchObject({ surface: "desktop" });
  });

  it("holds 60 changes made while the agent is down, and sends the last 50 in one batch when it is back", async () => {
    const agent = mockAgent();
    agent.route("POST /api/analytics", new TypeError("connection refused"));
    useAppStore.setState({ agentReachable: false });
    startUsageStats();
    for (let i = 0; i < 60; i++) useAppStore.setState({ screen: i % 2 === 0 ? "chat" : "models" });
    await settle();
    agent.route("POST /api/analytics", {});
    const before = agent.calls.length;
    useAppStore.setState({ agentReachable: true });
    await settle();
    const after = agent.calls.slice(before);
    expect(after).toHaveLength(1);
    expect((after[0]!.body as { events: unknown[] }).events).toHaveLength(50);
  });
});
