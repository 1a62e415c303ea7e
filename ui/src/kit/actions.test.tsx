// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { latestGate, oneAtATime, SaveQueue, useAction, useLatestGate, usePoll, useSaveQueue } from "./actions";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** A promise with its settle functions, for answers that arrive when the test says. */
function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const settle = () => act(async () => {});

describe("useAction", () => {
  function Remove({ send, hold = false }: { send: () => Promise<unknown>; hold?: boolean }) {
    const action = useAction();
    return (
      <>
        <button disabled={action.busy} onClick={() => void action.run(send, { hold })}>
          Remove
        </button>
        <button onClick={action.release}>Resolved</button>
        {action.error !== null && <p role="alert">{action.error}</p>}
      </>
    );
  }

  it.each([
    { answer: "success", hold: false, busyAfter: false, error: null },
    { answer: "success", hold: true, busyAfter: true, error: null },
    { answer: "failure", hold: false, busyAfter: false, error: "the device is gone" },
    { answer: "failure", hold: true, busyAfter: false, error: "the device is gone" },
  ])("sends once for three quick clicks, then after a $answer (hold: $hold) is busy=$busyAfter", async ({ answer, hold, busyAfter, error }) => {
    const pending = deferred();
    const send = vi.fn(() => pending.promise);
    render(<Remove send={send} hold={hold} />);
    const button = screen.getByRole("button", { name: "Remove" });
    // Three clicks in the same task: React has not drawn the busy state between them.
    act(() => {
      button.click();
      button.click();
      button.click();
    });
    expect(send).toHaveBeenCalledTimes(1);
    expect(button).toHaveProperty("disabled", true);
    if (answer === "success") pending.resolve();
    else pending.reject(new Error('agent answered 409 on /api/nodes/x: {"error":"the device is gone"}'));
    await settle();
    expect(button).toHaveProperty("disabled", busyAfter);
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(error);
    if (busyAfter) {
      fireEvent.click(screen.getByRole("button", { name: "Resolved" }));
      expect(button).toHaveProperty("disabled", false);
    }
  });

  it("clears the failure line when it runs again, and drops an answer that comes after unmount", async () => {
    const first = deferred();
    const send = vi.fn(() => first.promise);
    const { unmount } = render(<Remove send={send} />);
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    first.reject(new Error("refused"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("refused");
    const second = deferred();
    send.mockImplementation(() => second.promise);
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    expect(screen.queryByRole("alert")).toBeNull();
    unmount();
    second.resolve();
    await settle();
  });

  it("tells the action whether its view is still there", async () => {
    const answer = deferred<string>();
    const played: string[] = [];
    function Play() {
      const action = useAction();
      const play = () =>
        action.run(async (live) => {
          const clip = await answer.promise;
          if (live()) played.push(clip);
        });
      return <button onClick={() => void play()}>Play</button>;
    }
    const { unmount } = render(<Play />);
    fireEvent.click(screen.getByRole("button", { name: "Play" }));
    unmount();
    answer.resolve("clip");
    await settle();
    expect(played).toEqual([]);
  });
});

describe("latestGate", () => {
  it.each([
    { order: "newest answers last", answers: [0, 1], shown: ["second"] },
    { order: "newest answers first", answers: [1, 0], shown: ["second"] },
  ])("uses only the newest request's answer when the $order", async ({ answers, shown: expected }) => {
    const gate = latestGate();
    const shown: string[] = [];
    const replies = [deferred<string>(), deferred<string>()];
    const ask = async (i: number) => {
      const ticket = gate.begin();
      const text = await replies[i]!.promise;
      if (gate.isCurrent(ticket)) shown.push(text);
    };
    const asked = [ask(0), ask(1)];
    for (const i of answers) replies[i]!.resolve(i === 0 ? "first" : "second");
    await Promise.all(asked);
    expect(shown).toEqual(expected);
  });

  it("drops every answer after drop(), until a new request starts", () => {
    const gate = latestGate();
    const ticket = gate.begin();
    gate.drop();
    expect(gate.isCurrent(ticket)).toBe(false);
    expect(gate.isCurrent(gate.begin())).toBe(true);
  });

  it("drops the answers of a component that unmounted", async () => {
    const reply = deferred<string>();
    const shown: string[] = [];
    function Loader() {
      const gate = useLatestGate();
      const [text, setText] = useState("");
      const load = async () => {
        const ticket = gate.begin();
        const answer = await reply.promise;
        if (gate.isCurrent(ticket)) {
          shown.push(answer);
          setText(answer);
        }
      };
      return <button onClick={() => void load()}>{text || "Load"}</button>;
    }
    const { unmount } = render(<Loader />);
    fireEvent.click(screen.getByRole("button", { name: "Load" }));
    unmount();
    reply.resolve("late");
    await settle();
    expect(shown).toEqual([]);
  });
});

describe("polls", () => {
  it("oneAtATime skips a round asked for while one runs", async () => {
    const reply = deferred();
    const round = vi.fn(() => reply.promise);
    const once = oneAtATime(round);
    const first = once();
    expect(await once()).toBe(false);
    reply.resolve();
    expect(await first).toBe(true);
    expect(round).toHaveBeenCalledTimes(1);
    round.mockResolvedValue(undefined);
    expect(await once()).toBe(true);
  });

  it("usePoll never starts a round while the previous one runs, and stops on unmount", async () => {
    vi.useFakeTimers();
    const replies: ReturnType<typeof deferred<void>>[] = [];
    const round = vi.fn(() => {
      const reply = deferred<void>();
      replies.push(reply);
      return reply.promise;
    });
    function Poller() {
      usePoll(round, 1_000);
      return null;
    }
    const { unmount } = render(<Poller />);
    expect(round).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTimeAsync(3_000));
    expect(round).toHaveBeenCalledTimes(1); // the first round is still out
    replies[0]!.resolve();
    await act(async () => vi.advanceTimersByTimeAsync(1_000));
    expect(round).toHaveBeenCalledTimes(2);
    unmount();
    replies[1]!.resolve();
    await act(async () => vi.advanceTimersByTimeAsync(5_000));
    expect(round).toHaveBeenCalledTimes(2);
  });
});

interface Policy {
  terminal: boolean;
  selfApproval: boolean;
}

describe("SaveQueue", () => {
  const terminalOff = (p: Policy) => ({ ...p, terminal: false });
  const selfApprovalOn = (p: Policy) => ({ ...p, selfApproval: true });

  it("applies each edit to the newest state and sends the saves one after another", async () => {
    const replies: ReturnType<typeof deferred<void>>[] = [];
    const sent: Policy[] = [];
    const queue = new SaveQueue<Policy>({ terminal: true, selfApproval: false }, (next) => {
      sent.push(next);
      const reply = deferred<void>();
      replies.push(reply);
      return reply.promise;
    });
    const first = queue.change(terminalOff);
    const second = queue.change(selfApprovalOn);
    // The controls show both edits at once; only one save is out.
    expect(queue.snapshot()).toMatchObject({ value: { terminal: false, selfApproval: true }, busy: true });
    expect(sent).toEqual([{ terminal: false, selfApproval: false }]);
    replies[0]!.resolve();
    expect(await first).toBe(true);
    await Promise.resolve();
    expect(sent[1]).toEqual({ terminal: false, selfApproval: true });
    replies[1]!.resolve();
    expect(await second).toBe(true);
    expect(queue.snapshot()).toEqual({ value: { terminal: false, selfApproval: true }, busy: false, error: null });
  });

  it("keeps the newest record from the agent under the edits still out, and drops a failed save's edits", async () => {
    const replies: ReturnType<typeof deferred<void>>[] = [];
    const sent: Policy[] = [];
    const queue = new SaveQueue<Policy>({ terminal: true, selfApproval: false }, (next) => {
      sent.push(next);
      const reply = deferred<void>();
      replies.push(reply);
      return reply.promise;
    });
    const first = queue.change(terminalOff);
    const second = queue.change(selfApprovalOn);
    queue.receive({ terminal: true, selfApproval: false });
    expect(queue.snapshot().value).toEqual({ terminal: false, selfApproval: true });
    replies[0]!.reject(new Error('agent answered 500 on /api/sessions/policy: {"error":"disk full"}'));
    expect(await first).toBe(false);
    await Promise.resolve();
    // The failed edit falls back; the one made after it is still saved, on the state as it is.
    expect(sent[1]).toEqual({ terminal: true, selfApproval: true });
    expect(queue.snapshot().error).toBe("disk full");
    replies[1]!.resolve();
    expect(await second).toBe(true);
    expect(queue.snapshot()).toEqual({ value: { terminal: true, selfApproval: true }, busy: false, error: "disk full" });
  });

  it("useSaveQueue keeps both of two quick switch changes", async () => {
    const replies: ReturnType<typeof deferred<void>>[] = [];
    const sent: Policy[] = [];
    const received: Policy = { terminal: true, selfApproval: false };
    function PolicyCard() {
      const policy = useSaveQueue<Policy>(received, (next) => {
        sent.push(next);
        const reply = deferred<void>();
        replies.push(reply);
        return reply.promise;
      });
      if (policy.value === null) return null;
      return (
        <>
          <button aria-pressed={policy.value.terminal} onClick={() => void policy.change(terminalOff)}>
            Terminal
          </button>
          <button aria-pressed={policy.value.selfApproval} onClick={() => void policy.change(selfApprovalOn)}>
            Self-approval
          </button>
        </>
      );
    }
    render(<PolicyCard />);
    fireEvent.click(screen.getByRole("button", { name: "Terminal" }));
    fireEvent.click(screen.getByRole("button", { name: "Self-approval" }));
    expect(screen.getByRole("button", { name: "Terminal" }).getAttribute("aria-pressed")).toBe("false");
    await act(async () => replies[0]!.resolve());
    await act(async () => replies[1]!.resolve());
    expect(sent).toEqual([
      { terminal: false, selfApproval: false },
      { terminal: false, selfApproval: true },
    ]);
    expect(screen.getByRole("button", { name: "Terminal" }).getAttribute("aria-pressed")).toBe("false");
    expect(screen.getByRole("button", { name: "Self-approval" }).getAttribute("aria-pressed")).toBe("true");
  });
});
