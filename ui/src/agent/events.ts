import { agentBaseUrl, agentFetch } from "./client";
import { pathSegment } from "./path";
import { readNumber, readObject, readText } from "./read";

export const eventsRetryStart = 500;
export const eventsRetryMax = 5_000;

export interface StreamHandle {
  controller: AbortController;
  cancelled: boolean;
  readonly signal: AbortSignal;
  cancel(): void;
}

export function createStreamHandle(): StreamHandle {
  const controller = new AbortController();
  return {
    controller,
    cancelled: false,
    get signal() {
      return controller.signal;
    },
    cancel() {
      this.cancelled = true;
      controller.abort();
    },
  };
}

export interface StreamOutcome {
  cancelled: boolean;
  error: string | null;
}

export type EventHandler = (name: string, value: unknown) => void;

/** Reads server-sent events: one call per data line, never joined across lines. */
export async function readEventStream(body: ReadableStream<Uint8Array>, onEvent: EventHandler): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  let name = "";
  const handle = (rawLine: string) => {
    const line = rawLine.endsWith("\r") ? rawLine.slice(0, -1) : rawLine;
    if (line.startsWith("event: ")) {
      name = line.slice(7);
      return;
    }
    if (!line.startsWith("data: ")) return;
    const current = name;
    name = "";
    let value: unknown;
    try {
      value = JSON.parse(line.slice(6));
    } catch {
      return;
    }
    try {
      onEvent(current, value);
    } catch {
      // A handler's failure drops this event only; the stream goes on.
    }
  };
  const drain = () => {
    let end = buffer.indexOf("\n");
    while (end >= 0) {
      handle(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      end = buffer.indexOf("\n");
    }
  };
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      buffer += decoder.decode(value, { stream: true });
      drain();
    }
    buffer += decoder.decode();
    drain();
    if (buffer !== "") handle(buffer);
    buffer = "";
  } finally {
    reader.releaseLock();
  }
}

function errorTextOf(text: string): string {
  try {
    const error = readObject(JSON.parse(text)).error;
    return typeof error === "string" ? error : "";
  } catch {
    return "";
  }
}

/** Runs a streaming POST; failures come back in the outcome, never as a rejection. */
export async function postStream(
  path: string,
  body: unknown,
  handle: StreamHandle,
  onEvent: EventHandler,
): Promise<StreamOutcome> {
  try {
    const response = await agentFetch(agentBaseUrl + path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      signal: handle.signal,
    });
    if (response.status !== 200) {
      const error = errorTextOf(await response.text());
      return { cancelled: false, error: error !== "" ? error : `the agent answered ${response.status}` };
    }
    if (!response.body) return { cancelled: false, error: "the agent sent no stream" };
    await readEventStream(response.body, onEvent);
    return { cancelled: handle.cancelled, error: null };
  } catch (error) {
    if (handle.cancelled) return { cancelled: true, error: null };
    const message = error instanceof Error && error.message ? error.message : "the agent is unreachable";
    return { cancelled: false, error: message };
  }
}

export interface EventCallbacks {
  onChannel(channel: string, payload: unknown): void;
  onReachability?(reachable: boolean): void;
  onUnsupported?(): void;
}

export interface Subscription {
  stop(): void;
}

/**
 * Follows GET /api/events for the given channels until stopped, reconnecting
 * with a doubling delay. An agent that answers 404, 405 or 400 has no event
 * endpoint: the owner hears it once and the loop ends for good.
 */
export function subscribeEvents(channels: string[], callbacks: EventCallbacks): Subscription {
  let stopped = false;
  let controller: AbortController | null = null;
  let wakeUp: (() => void) | null = null;
  let retryDelay = eventsRetryStart;
  let lastSequence = 0;
  let bootId = "";

  const applySnapshot = (value: unknown) => {
    const snapshot = readObject(value);
    const boot = readText(snapshot.bootId);
    if (boot !== bootId) {
      bootId = boot;
      lastSequence = 0;
    }
    for (const [channel, payload] of Object.entries(readObject(snapshot.channels))) {
      callbacks.onChannel(channel, payload);
    }
    lastSequence = readNumber(snapshot.sequence);
  };

  const applyDelta = (value: unknown) => {
    const delta = readObject(value);
    const sequence = readNumber(delta.sequence);
    if (readText(delta.bootId) !== bootId || sequence <= lastSequence) return;
    callbacks.onChannel(readText(delta.channel), delta.payload);
    lastSequence = sequence;
  };

  const query = channels.length > 0 ? `?channels=${channels.join(",")}` : "";

  const waitRetry = (ms: number) =>
    new Promise<void>((resolve) => {
      const timer = setTimeout(() => {
        wakeUp = null;
        resolve();
      }, ms);
      wakeUp = () => {
        clearTimeout(timer);
        wakeUp = null;
        resolve();
      };
    });

  const loop = async () => {
    while (!stopped) {
      controller = new AbortController();
      try {
        const response = await agentFetch(`${agentBaseUrl}/api/events${query}`, {
          method: "GET",
          signal: controller.signal,
        });
        if (stopped) return;
        if (response.status === 404 || response.status === 405 || response.status === 400) {
          void response.body?.cancel().catch(() => undefined);
          callbacks.onUnsupported?.();
          return;
        }
        if (response.status !== 200 || !response.body) {
          void response.body?.cancel().catch(() => undefined);
          throw new Error(`the agent answered ${response.status}`);
        }
        callbacks.onReachability?.(true);
        retryDelay = eventsRetryStart;
        await readEventStream(response.body, (name, value) => {
          if (stopped) return;
          if (name === "snapshot") applySnapshot(value);
          else if (name === "delta") applyDelta(value);
        });
      } catch {
        if (stopped) return;
        callbacks.onReachability?.(false);
      }
      if (stopped) return;
      const delay = retryDelay;
      retryDelay = Math.min(retryDelay * 2, eventsRetryMax);
      await waitRetry(delay);
    }
  };
  void loop();

  return {
    stop() {
      stopped = true;
      controller?.abort();
      wakeUp?.();
    },
  };
}

/** Follows one channel alone, handing each payload through `read`; reachability is ignored. */
export function subscribeChannel<T>(
  channel: string,
  read: (payload: unknown) => T,
  callback: (value: T) => void,
  onUnsupported?: () => void,
): Subscription {
  return subscribeEvents([channel], {
    onChannel(name, payload) {
      if (name === channel) callback(read(payload));
    },
    onUnsupported,
  });
}

export interface SessionEvent {
  sequence: number;
  kind: string;
  data: Uint8Array;
}

export function decodeBase64(text: string): Uint8Array {
  if (text === "") return new Uint8Array(0);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function encodeBase64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

/** Reads one session's relayed events; settles when the stream is over, rejects on transport failure. */
export async function followSessionEvents(
  node: string,
  identifier: string,
  from: number,
  signal: AbortSignal,
  onData: (event: SessionEvent) => void,
  onEnd: (reason: string) => void,
  compact = false,
): Promise<void> {
  let url = `${agentBaseUrl}/api/sessions/${pathSegment(node)}/${pathSegment(identifier)}/events?from=${from}`;
  if (from === 0 && compact) url += "&compact=1";
  const response = await agentFetch(url, { method: "GET", signal });
  if (response.status < 200 || response.status > 299 || !response.body) {
    let error: string;
    try {
      error = errorTextOf(await response.text());
    } catch {
      error = "";
    }
    onEnd(error !== "" ? error : `the daemon answered ${response.status}`);
    return;
  }
  let ended = false;
  await readEventStream(response.body, (name, value) => {
    if (ended) return;
    const record = readObject(value);
    if (name === "end") {
      ended = true;
      onEnd(readText(record.reason, "the session ended") || "the session ended");
      return;
    }
    let data: Uint8Array;
    try {
      data = decodeBase64(readText(record.data));
    } catch {
      return;
    }
    onData({ sequence: readNumber(record.sequence), kind: readText(record.kind), data });
  });
  if (!ended && !signal.aborted) onEnd("the connection to this device's Quillmar closed");
}
