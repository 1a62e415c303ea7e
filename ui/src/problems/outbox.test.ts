import { afterEach, describe, expect, it } from "vitest";
import { ProblemOutbox, type OutboxStorage, type ProblemReport } from "./outbox";
import { forgetSecrets, rememberSecret } from "./secrets";
import type { Delivery } from "@/agent/api/problems";

function memoryStorage(initial: string | null = null): OutboxStorage & { value: string | null } {
  return {
    value: initial,
    read() {
      return this.value;
    },
    write(text) {
      this.value = text;
    },
  };
}

function setup(options: { reachable?: boolean; initial?: string | null } = {}) {
  const storage = memoryStorage(options.initial ?? null);
  const sent: ProblemReport[] = [];
  const state = { reachable: options.reachable ?? false, time: 1_000_000 };
  const send = async (report: ProblemReport): Promise<Delivery> => {
    if (!state.reachable) return "unreachable";
    sent.push(report);
    return "answered";
  };
  const outbox = new ProblemOutbox(storage, send, () => state.time);
  const stored = () => outbox.queue().map((r) => r.text);
  return { storage, sent, state, outbox, stored };
}

const problem = (text: string, location = "window"): ProblemReport => ({ text, location, appVersion: "1.0" });

afterEach(() => forgetSecrets());

describe("problem outbox", () => {
  it("drops duplicates within 30 s and accepts them again afterwards", async () => {
    const { outbox, state, stored } = setup();
    await outbox.report(problem("boom"));
    state.time += 29_999;
    await outbox.report(problem("boom"));
    await outbox.report(problem("boom", "other place"));
    expect(stored()).toEqual(["boom", "boom"]);
    state.time += 2_000; // 31 s after the first
    await outbox.report(problem("boom"));
    expect(stored()).toEqual(["boom", "boom", "boom"]);
  });

  it("accepts ten reports a minute, and a dropped report's key still suppresses repeats", async () => {
    const { outbox, state, stored } = setup();
    for (let i = 0; i < 11; i++) await outbox.report(problem(`e${i}`));
    expect(stored()).toHaveLength(10);
    expect(stored()).not.toContain("e10");
    state.time += 20_000;
    await outbox.report(problem("e10")); // still within 30 s of its drop
    state.time += 40_001; // the first ten have left the window
    await outbox.report(problem("e10"));
    expect(stored().filter((t) => t === "e10")).toHaveLength(1);
  });

  it.each([
    ["a 700-character message keeps its first 600 after trimming", "  " + "x".repeat(700) + "  ", "x".repeat(600)],
    ["an empty message", "   ", "(no message)"],
  ])("%s", async (_n, text, expected) => {
    const { outbox, stored } = setup();
    await outbox.report(problem(text));
    expect(stored()).toEqual([expected]);
  });

  it("cuts the location to 160 characters", async () => {
    const { outbox } = setup();
    await outbox.report(problem("x", " " + "l".repeat(200)));
    expect(outbox.queue()[0]?.location).toBe("l".repeat(160));
  });

  it("keeps the last 50 while the agent is down and sends them in order once it answers", async () => {
    const { outbox, state, stored, sent } = setup();
    for (let i = 0; i < 60; i++) {
      state.time += 7_000; // stay under ten a minute
      await outbox.report(problem(`p${i}`));
    }
    expect(stored()).toHaveLength(50);
    expect(stored()[0]).toBe("p10");
    state.reachable = true;
    await outbox.flush();
    expect(sent.map((r) => r.text)).toEqual(Array.from({ length: 50 }, (_, i) => `p${i + 10}`));
    expect(stored()).toEqual([]);
  });

  it.each([
    ["an entry without appVersion", JSON.stringify([{ text: "a", location: "l" }, problem("b")]), ["b"]],
    ["garbage", "{not json", []],
    ["an object instead of a list", JSON.stringify({ text: "a" }), []],
  ])("reads a stored queue holding %s", (_n, initial, expected) => {
    const { outbox } = setup({ initial });
    expect(outbox.queue().map((r) => r.text)).toEqual(expected);
  });

  it("runs one flush at a time and sends reports added meanwhile", async () => {
    const storage = memoryStorage(JSON.stringify([problem("a"), problem("b")]));
    const sent: string[] = [];
    let calls = 0;
    const outbox: ProblemOutbox = new ProblemOutbox(storage, async (r) => {
      calls++;
      sent.push(r.text);
      if (r.text === "a") void outbox.report(problem("c")); // arrives during the flush
      return "answered";
    });
    const first = outbox.flush();
    const second = outbox.flush();
    expect(second).toBe(first);
    await first;
    expect(sent).toEqual(["a", "b", "c"]);
    expect(calls).toBe(3);
    expect(outbox.queue()).toEqual([]);
  });

  it("treats a throwing sender as unreachable and a failing storage as no queue", async () => {
    const outbox = new ProblemOutbox(memoryStorage(JSON.stringify([problem("a")])), async () => {
      throw new Error("offline");
    });
    await outbox.flush();
    expect(outbox.queue()).toHaveLength(1);
    const broken = new ProblemOutbox(
      {
        read: () => {
          throw new Error("denied");
        },
        write: () => {
          throw new Error("denied");
        },
      },
      async () => "answered",
    );
    await expect(broken.report(problem("x"))).resolves.toBeUndefined();
  });

  it("never stores a remembered secret or a bearer token", async () => {
    rememberSecret("qm_live_0123456789abcdef");
    const { outbox, stored } = setup();
    await outbox.report(problem("failed with key qm_live_0123456789abcdef and Authorization: Bearer abc.def"));
    expect(stored()[0]).toBe("failed with key [secret] and Authorization: Bearer [secret]");
  });
});
