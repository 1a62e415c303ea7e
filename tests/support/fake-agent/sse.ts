// Server-sent event bodies for the fake agent's streaming answers.
import type { Json, Reply } from "./server";

export type ScriptedEvent = [name: string, data: Json];

/** A scripted event named "$pause" holds the stream for its data's number of milliseconds. */
export const pause = "$pause";

const eventText = ([name, data]: ScriptedEvent) => `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`;

async function* paced(events: ScriptedEvent[]): AsyncIterable<string> {
  for (const event of events) {
    if (event[0] === pause) await new Promise((r) => setTimeout(r, typeof event[1] === "number" ? event[1] : 0));
    else yield eventText(event);
  }
}

export function sseReply(events: ScriptedEvent[]): Reply {
  const headers = { "Content-Type": "text/event-stream", "Cache-Control": "no-store" };
  if (events.some(([name]) => name === pause)) return { status: 200, chunks: paced(events), headers };
  return { status: 200, text: events.map(eventText).join(""), headers };
}

export const list = (value: Json | undefined): Json[] => (Array.isArray(value) ? value : []);

export const obj = (value: Json | undefined): { [key: string]: Json } =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? value : {};
