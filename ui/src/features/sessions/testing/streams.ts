// Test support only: session event streams as the agent service sends them, for the mock agent.
import { encodeBase64 } from "@/agent/events";

export interface StreamRecord {
  sequence: number;
  kind: string;
  /** A value that is not a text is sent as its JSON. */
  data: unknown;
}

const encoder = new TextEncoder();

export function recordLine({ sequence, kind, data }: StreamRecord): string {
  const bytes = data instanceof Uint8Array ? data : encoder.encode(typeof data === "string" ? data : JSON.stringify(data));
  return `data: ${JSON.stringify({ sequence, kind, data: encodeBase64(bytes) })}\n\n`;
}

export const endLine = (reason?: string) => `event: end\ndata: ${JSON.stringify(reason === undefined ? {} : { reason })}\n\n`;

/** A stream the test writes to and closes when it wants. */
export interface OpenStream {
  response: Response;
  send(...records: StreamRecord[]): void;
  end(reason?: string): void;
  /** The connection drops: the body ends without an end record. */
  drop(): void;
}

export function openStream(): OpenStream {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  let closed = false;
  const body = new ReadableStream<Uint8Array>({
    start(c) {
      controller = c;
    },
    cancel() {
      closed = true;
    },
  });
  const write = (text: string) => {
    if (!closed) controller.enqueue(encoder.encode(text));
  };
  const close = () => {
    if (closed) return;
    closed = true;
    controller.close();
  };
  return {
    response: new Response(body, { status: 200, headers: { "Content-Type": "text/event-stream" } }),
    send: (...records) => records.forEach((record) => write(recordLine(record))),
    end(reason) {
      write(endLine(reason));
      close();
    },
    drop: close,
  };
}

/** A whole stream at once: the records, then the end record unless `end` is null (a dropped connection). */
export function streamOf(records: StreamRecord[], end: string | null | undefined = undefined): Response {
  const text = records.map(recordLine).join("") + (end === null ? "" : endLine(end));
  return new Response(text, { status: 200, headers: { "Content-Type": "text/event-stream" } });
}

const chunk = (text: string, messageId = "") => ({
  type: "update",
  update: { sessionUpdate: "agent_message_chunk", content: { type: "text", text }, messageId },
});

/** Records of an agent that answers in `count` separate messages, with sequences from `first`. */
export function agentMessages(first: number, count: number): StreamRecord[] {
  return Array.from({ length: count }, (_, i) => ({
    sequence: first + i,
    kind: "agent-update",
    data: chunk(`message ${first + i}`, `m${first + i}`),
  }));
}
