// Server-sent event bodies for the fake agent's streaming answers.
import type { Json, Reply } from "./server";

export type ScriptedEvent = [name: string, data: Json];

/** A scripted event named "$pause" holds the stream for its data's number of milliseconds. */
export const pause = "$pause";
/** A scripted event named "$hold" holds the stream until the test lets it go on (POST /__control/release). */
export const hold = "$hold";

// Streams waiting at a hold, in the order they reached it, and releases that came before any stream
// waited: a test releases once it has seen what came before the hold, which may be before the
// stream has reached it.
const holding: ((goOn: boolean) => void)[] = [];
let releasesAhead = 0;

/** Lets the stream that has waited longest at a hold go on, or the next one to reach a hold. */
export function releaseHold(): void {
  const next = holding.shift();
  if (next) next(true);
  else releasesAhead += 1;
}

/** Ends every stream waiting at a hold and forgets releases not yet used. */
export function endHolds(): void {
  releasesAhead = 0;
  for (const end of holding.splice(0)) end(false);
}

function held(): Promise<boolean> {
  if (releasesAhead > 0) {
    releasesAhead -= 1;
    return Promise.resolve(true);
  }
  return new Promise((goOn) => holding.push(goOn));
}

const eventText = ([name, data]: ScriptedEvent) => `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`;

async function* paced(events: ScriptedEvent[]): AsyncIterable<string> {
  for (const event of events) {
    if (event[0] === pause) await new Promise((r) => setTimeout(r, typeof event[1] === "number" ? event[1] : 0));
    else if (event[0] === hold) {
      if (!(await held())) return;
    } else yield eventText(event);
  }
}

export function sseReply(events: ScriptedEvent[]): Reply {
  const headers = { "Content-Type": "text/event-stream", "Cache-Control": "no-store" };
  if (events.some(([name]) => name === pause || name === hold)) return { status: 200, chunks: paced(events), headers };
  return { status: 200, text: events.map(eventText).join(""), headers };
}

export const list = (value: Json | undefined): Json[] => (Array.isArray(value) ? value : []);

export const obj = (value: Json | undefined): { [key: string]: Json } =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? value : {};
