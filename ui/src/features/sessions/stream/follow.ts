// Following one session's event stream for as long as the view shows it: resuming after a
// dropped connection from the last sequence seen, and starting over when the agent service no
// longer holds the point the view left off at.
import { followSessionEvents, type SessionEvent } from "@/agent/events";

export const connectionClosedText = "the connection to this device's Quillmar closed";
export const reconnectDelay = 1_000;

export interface FollowOptions {
  node: string;
  identifier: string;
  /** Compact mode is asked for only when following from the start. */
  compact: boolean;
  signal: AbortSignal;
  /** The highest sequence taken in, which the stream is asked from; the loop raises it after each
   *  record and sets it back to 0 when it starts over. It outlives one follow, so a view that
   *  follows again (a session continued) goes on from where it was. */
  position: { value: number };
  /** A record other than "resync" that the view has not taken in yet. */
  onRecord(event: SessionEvent): void;
  /** The agent service replays the session from its start: the view begins again, empty. */
  onRestart(): void;
}

function pause(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve();
    const done = () => {
      clearTimeout(timer);
      signal.removeEventListener("abort", done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal.addEventListener("abort", done);
  });
}

/** Follows until the stream ends for good and answers why, or answers null once the signal aborts. */
export async function followUntilEnded(options: FollowOptions): Promise<string | null> {
  const { node, identifier, compact, signal, position } = options;
  for (;;) {
    if (signal.aborted) return null;
    // Set by the stream's end record, or by its closing without one.
    let reason = null as string | null;
    try {
      await followSessionEvents(
        node,
        identifier,
        position.value,
        signal,
        (event) => {
          if (event.kind === "resync") return;
          // A record the view already holds is never taken in twice, whatever the service resends.
          if (event.sequence > 0 && event.sequence <= position.value) return;
          if (event.sequence > 0) position.value = event.sequence;
          options.onRecord(event);
        },
        (text) => {
          reason = text;
        },
        compact,
      );
    } catch {
      reason = null;
    }
    if (signal.aborted) return null;
    const ended = reason;
    if (ended !== null && position.value > 0 && ended.includes("replay window")) {
      position.value = 0;
      options.onRestart();
      continue;
    }
    if (ended !== null && ended !== connectionClosedText) return ended;
    await pause(reconnectDelay, signal);
  }
}
