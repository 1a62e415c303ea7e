// Usage events for the agent: that the application opened and which area was viewed. They wait in
// memory while the agent does not answer and go out in one batch when it does.
import { sendUsageEvents } from "@/agent/api/problems";
import { useAppStore } from "@/store";

export interface UsageEvent {
  name: string;
  properties?: Record<string, string>;
}

type Delivery = "answered" | "unreachable";

export const usageQueueLimit = 50;

export class UsageStatsQueue {
  #waiting: UsageEvent[] = [];
  #flushing: Promise<void> | null = null;
  constructor(private readonly send: (events: UsageEvent[]) => Promise<Delivery>) {}

  get waiting(): readonly UsageEvent[] {
    return this.#waiting;
  }

  track(name: string, properties?: Record<string, string>): Promise<void> {
    this.#waiting.push(properties === undefined ? { name } : { name, properties });
    if (this.#waiting.length > usageQueueLimit) this.#waiting.splice(0, this.#waiting.length - usageQueueLimit);
    return this.flush();
  }

  flush(): Promise<void> {
    this.#flushing ??= this.#run().finally(() => {
      this.#flushing = null;
    });
    return this.#flushing;
  }

  async #run(): Promise<void> {
    while (this.#waiting.length > 0) {
      const batch = [...this.#waiting];
      let delivery: Delivery;
      try {
        delivery = await this.send(batch);
      } catch {
        delivery = "unreachable";
      }
      if (delivery === "unreachable") return;
      // Events of the batch that the limit dropped meanwhile are gone already; only the ones
      // still at the front were sent, and everything queued since stays.
      const sent = new Set(batch);
      let count = 0;
      while (count < this.#waiting.length && sent.has(this.#waiting[count]!)) count += 1;
      this.#waiting.splice(0, count);
    }
  }
}

const categories: Record<string, string> = {
  sessions: "sessions",
  session: "sessions",
  chat: "chat",
  models: "models",
  agents: "agents",
  devices: "devices",
  image: "image",
  video: "video",
  music: "music",
  voice: "voice",
  settings: "settings",
  threeDimensional: "3d",
  speechToText: "transcribe",
  gallery: "studio",
  templates: "studio",
};

export function screenCategory(screen: string): string {
  return Object.prototype.hasOwnProperty.call(categories, screen) ? categories[screen]! : "other";
}

export const usageStats = new UsageStatsQueue((events) => sendUsageEvents(events));
let started = false;

export function startUsageStats(queue: UsageStatsQueue = usageStats): void {
  if (started) return;
  started = true;
  void queue.track("app_opened");
  let category = screenCategory(useAppStore.getState().screen);
  void queue.track("screen_viewed", { screen: category });
  let reachable = useAppStore.getState().agentReachable;
  useAppStore.subscribe((state) => {
    const next = screenCategory(state.screen);
    if (next !== category) {
      category = next;
      void queue.track("screen_viewed", { screen: next });
    }
    if (state.agentReachable && !reachable) void queue.flush();
    reachable = state.agentReachable;
  });
}

export function resetUsageStatsForTests(): void {
  started = false;
}
