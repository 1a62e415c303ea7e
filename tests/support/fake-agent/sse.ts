// Server-sent event bodies for the fake agent's streaming answers.
import type { Json, Reply } from "./server";

export type ScriptedEvent = [name: string, data: Json];

export function sseReply(events: ScriptedEvent[]): Reply {
  const text = events.map(([name, data]) => `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`).join("");
  return { status: 200, text, headers: { "Content-Type": "text/event-stream", "Cache-Control": "no-store" } };
}

export const list = (value: Json | undefined): Json[] => (Array.isArray(value) ? value : []);

export const obj = (value: Json | undefined): { [key: string]: Json } =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? value : {};
