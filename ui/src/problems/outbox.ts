import { redactSecrets } from "./secrets";
import type { Delivery } from "@/agent/api/problems";

export interface ProblemReport {
  text: string;
  location: string;
  appVersion: string;
}

export interface OutboxStorage {
  read(): string | null;
  write(text: string): void;
}

export const problemOutboxKey = "quillmar.problemOutbox";
export const duplicateWindowMs = 30_000;
export const rateWindowMs = 60_000;
export const rateLimit = 10;
export const textLimit = 600;
export const locationLimit = 160;
export const queueLimit = 50;

export function normaliseReport(problem: ProblemReport): ProblemReport {
  const text = redactSecrets(problem.text).trim().slice(0, textLimit);
  return {
    text: text === "" ? "(no message)" : text,
    location: redactSecrets(problem.location).trim().slice(0, locationLimit),
    appVersion: problem.appVersion,
  };
}

function isReport(value: unknown): value is ProblemReport {
  if (typeof value !== "object" || value === null) return false;
  const r = value as Record<string, unknown>;
  return typeof r.text === "string" && typeof r.location === "string" && typeof r.appVersion === "string";
}

/** The page's browser storage under the outbox key; failures read as nothing and writes are dropped. */
export function browserOutboxStorage(): OutboxStorage {
  return {
    read() {
      try {
        return globalThis.localStorage?.getItem(problemOutboxKey) ?? null;
      } catch {
        return null;
      }
    },
    write(text) {
      try {
        globalThis.localStorage?.setItem(problemOutboxKey, text);
      } catch {
        // Storage may be full or switched off; the report is then lost, not the page.
      }
    },
  };
}

export class ProblemOutbox {
  private readonly lastSeen = new Map<string, number>();
  private sentTimes: number[] = [];
  private flushing: Promise<void> | null = null;

  constructor(
    private readonly storage: OutboxStorage,
    private readonly send: (report: ProblemReport) => Promise<Delivery>,
    private readonly now: () => number = () => Date.now(),
  ) {}

  queue(): ProblemReport[] {
    const raw = this.storage.read();
    if (raw === null) return [];
    try {
      const parsed: unknown = JSON.parse(raw);
      return Array.isArray(parsed) ? parsed.filter(isReport) : [];
    } catch {
      return [];
    }
  }

  private store(queue: ProblemReport[]): void {
    this.storage.write(JSON.stringify(queue.slice(-queueLimit)));
  }

  async report(problem: ProblemReport): Promise<void> {
    try {
      const report = normaliseReport(problem);
      const key = `${report.location}\n${report.text}`;
      const now = this.now();
      for (const [k, t] of this.lastSeen) if (now - t >= duplicateWindowMs) this.lastSeen.delete(k);
      const seen = this.lastSeen.get(key);
      if (seen !== undefined && now - seen < duplicateWindowMs) return;
      this.lastSeen.set(key, now);
      this.sentTimes = this.sentTimes.filter((t) => now - t < rateWindowMs);
      if (this.sentTimes.length >= rateLimit) return;
      this.sentTimes.push(now);
      this.store([...this.queue(), report]);
      await this.flush();
    } catch {
      // Reporting must never fail its caller.
    }
  }

  flush(): Promise<void> {
    if (this.flushing) return this.flushing;
    const run = (async () => {
      // Yield once so that `flushing` is set before this run can finish.
      await Promise.resolve();
      try {
        for (;;) {
          const first = this.queue()[0];
          if (!first) return;
          let delivery: Delivery;
          try {
            delivery = await this.send(first);
          } catch {
            delivery = "unreachable";
          }
          if (delivery === "unreachable") return;
          this.store(this.queue().slice(1));
        }
      } catch {
        // A broken storage ends the flush; the next one tries again.
      } finally {
        this.flushing = null;
      }
    })();
    this.flushing = run;
    return run;
  }
}
