// How a user's action meets a slow agent or a far device:
// - an action takes effect once: its control is busy from the click until the answer;
// - edits of one record are applied to its newest state and saved one after another;
// - the newest request wins: an older answer, or one that arrives after the view left, is dropped;
// - a poll never starts a round while its previous round runs.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { errorText } from "@/look/error-text";

/** Numbers the requests for one thing, so that only the newest one's answer is used. */
export interface LatestGate {
  /** Starts a request; every ticket handed out before stops counting. */
  begin(): number;
  /** Whether the request with this ticket is still the newest (and its asker still wants it). */
  isCurrent(ticket: number): boolean;
  /** No ticket counts any more, until the next `begin`. */
  drop(): void;
}

export function latestGate(): LatestGate {
  let newest = 0;
  let dropped = false;
  return {
    begin() {
      dropped = false;
      return ++newest;
    },
    isCurrent: (ticket) => !dropped && ticket === newest,
    drop() {
      dropped = true;
    },
  };
}

/** Wraps a round of work so that a call while the previous round runs does nothing; the wrapper
 *  answers whether it ran the round. */
export function oneAtATime<A extends unknown[]>(round: (...args: A) => Promise<unknown>): (...args: A) => Promise<boolean> {
  let running = false;
  return async (...args: A) => {
    if (running) return false;
    running = true;
    try {
      await round(...args);
    } finally {
      running = false;
    }
    return true;
  };
}

/** Whether the component is mounted now, read from inside late callbacks. */
export function useMounted(): () => boolean {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return useCallback(() => mounted.current, []);
}

/** A `LatestGate` whose tickets also stop counting when the component unmounts. */
export function useLatestGate(): LatestGate {
  const mounted = useMounted();
  const [gate] = useState(() => {
    const inner = latestGate();
    return { begin: inner.begin, drop: inner.drop, isCurrent: (ticket: number) => mounted() && inner.isCurrent(ticket) };
  });
  return gate;
}

export interface RunOptions {
  /** Stays busy after success, until `release()`: for answers whose effect arrives as a later event. */
  hold?: boolean;
}

export interface Action {
  busy: boolean;
  /** The last failure's text, shown on the control's line; cleared when the action runs again. */
  error: string | null;
  /** Runs `perform` unless the action is busy. `live()` turns false once the component unmounted,
   *  so a late answer can be dropped. Answers true when it ran and succeeded while still mounted. */
  run(perform: (live: () => boolean) => Promise<unknown>, options?: RunOptions): Promise<boolean>;
  /** Frees an action held after success (the awaited event arrived). */
  release(): void;
  setError(text: string | null): void;
}

/** One user action at a time for a control or a group of controls that act together. */
export function useAction(toText: (failure: unknown) => string = errorText): Action {
  const mounted = useMounted();
  const busyNow = useRef(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const textOf = useRef(toText);
  useEffect(() => {
    textOf.current = toText;
  });

  const free = useCallback(() => {
    busyNow.current = false;
    setBusy(false);
  }, []);

  const run = useCallback(
    async (perform: (live: () => boolean) => Promise<unknown>, options: RunOptions = {}) => {
      // The ref, not the state: a second click can arrive before React draws the first one's busy state.
      if (busyNow.current) return false;
      busyNow.current = true;
      setBusy(true);
      setError(null);
      try {
        await perform(mounted);
      } catch (failure) {
        if (mounted()) {
          setError(textOf.current(failure));
          free();
        }
        return false;
      }
      if (!mounted()) return false;
      if (options.hold !== true) free();
      return true;
    },
    [mounted, free],
  );

  return { busy, error, run, release: free, setError };
}

/** A poll: `round` now (unless `immediately` is false) and every `periodMs` while `enabled`, never
 *  two rounds at once. `live()` turns false once the poll stopped, so a late answer can be dropped. */
export function usePoll(
  round: (live: () => boolean) => Promise<unknown> | void,
  periodMs: number,
  { enabled = true, immediately = true }: { enabled?: boolean; immediately?: boolean } = {},
): void {
  const current = useRef(round);
  useEffect(() => {
    current.current = round;
  });
  useEffect(() => {
    if (!enabled) return;
    let stopped = false;
    const live = () => !stopped;
    const tick = oneAtATime(async () => {
      try {
        await current.current(live);
      } catch {
        // A background round fails quietly; the next one tries again.
      }
    });
    if (immediately) void tick();
    const timer = setInterval(() => void tick(), periodMs);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [enabled, immediately, periodMs]);
}

interface PendingEdit<T> {
  edit: (current: T) => T;
  settle: (saved: boolean) => void;
}

export interface SaveQueueState<T> {
  /** The record as received, with every edit not yet answered applied: what the controls show. */
  value: T | null;
  /** Edits are waiting or being saved. */
  busy: boolean;
  error: string | null;
}

/** Edits of one record (a policy, a group of settings), each applied to the newest state, saved
 *  one save at a time. A save carries every edit made so far; edits made while it runs go in the
 *  next one. A failed save drops the edits it carried (the controls fall back) and keeps its text. */
export class SaveQueue<T> {
  private base: T | null;
  private received: T | null;
  private edits: PendingEdit<T>[] = [];
  private saving = false;
  private error: string | null = null;
  private state: SaveQueueState<T>;
  private readonly listeners = new Set<() => void>();

  constructor(
    initial: T | null,
    private save: (next: T) => Promise<T | void>,
    private readonly toText: (failure: unknown) => string = errorText,
  ) {
    this.base = initial;
    this.received = initial;
    this.state = this.compute();
  }

  /** The newest record from the agent; the edits not yet answered stay on top of it. A new record
   *  is told apart by its identity, so pass the object as it was read, not a copy. */
  receive(record: T | null, notify = true): void {
    if (record === this.received) return;
    this.received = record;
    this.base = record;
    if (notify) this.emit();
    else this.state = this.compute();
  }

  setSave(save: (next: T) => Promise<T | void>): void {
    this.save = save;
  }

  /** Applies `edit` to the newest state and saves it; answers whether the save carrying it succeeded. */
  change(edit: (current: T) => T): Promise<boolean> {
    if (this.base === null) return Promise.resolve(false);
    return new Promise<boolean>((settle) => {
      this.edits.push({ edit, settle });
      this.error = null;
      this.emit();
      void this.pump();
    });
  }

  snapshot = (): SaveQueueState<T> => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private apply(edits: PendingEdit<T>[]): T | null {
    if (this.base === null) return null;
    let value: T = this.base;
    for (const { edit } of edits) value = edit(value);
    return value;
  }

  private compute(): SaveQueueState<T> {
    return { value: this.apply(this.edits), busy: this.edits.length > 0, error: this.error };
  }

  private emit(): void {
    this.state = this.compute();
    for (const listener of this.listeners) listener();
  }

  private async pump(): Promise<void> {
    if (this.saving) return;
    this.saving = true;
    while (this.edits.length > 0) {
      const carried = this.edits.length;
      const next = this.apply(this.edits);
      if (next === null) break;
      let saved = true;
      let answer: T | void = undefined;
      try {
        answer = await this.save(next);
      } catch (failure) {
        saved = false;
        this.error = this.toText(failure);
      }
      const done = this.edits.splice(0, carried);
      if (saved) this.base = answer === undefined ? next : answer;
      this.emit();
      for (const { settle } of done) settle(saved);
    }
    this.saving = false;
  }
}

/** A `SaveQueue` for a component: `received` is the record as last read from the agent (null while
 *  it loads); `save` sends a whole record and may answer the record the agent kept. */
export function useSaveQueue<T>(received: T | null, save: (next: T) => Promise<T | void>) {
  const [queue] = useState(() => new SaveQueue<T>(received, save));
  // The newest record is taken while drawing, so the first frame after a read already shows it;
  // only this component reads the queue, so nobody else needs telling.
  queue.receive(received, false);
  useEffect(() => {
    queue.setSave(save);
  });
  const state = useSyncExternalStore(queue.subscribe, queue.snapshot);
  const change = useCallback((edit: (current: T) => T) => queue.change(edit), [queue]);
  return { ...state, change };
}
