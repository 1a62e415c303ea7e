// What the user did to an item of a conversation (a card opened, a whole output loaded, answers
// typed, an answer sent) outlives the item's view: a long conversation draws only the items near
// the screen, so an item scrolled away and back is drawn anew and must find everything as it was.
import { createContext, useCallback, useContext, useMemo, useRef, useState, useSyncExternalStore, type ReactNode, type SetStateAction } from "react";

/** The view states of one conversation, by item key and slot. */
export class ViewStates {
  private readonly values = new Map<string, unknown>();
  private readonly listeners = new Map<string, Set<() => void>>();

  has(key: string): boolean {
    return this.values.has(key);
  }

  get(key: string): unknown {
    return this.values.get(key);
  }

  set(key: string, value: unknown): void {
    if (this.values.has(key) && Object.is(this.values.get(key), value)) return;
    this.values.set(key, value);
    for (const listener of this.listeners.get(key) ?? []) listener();
  }

  subscribe(key: string, listener: () => void): () => void {
    let set = this.listeners.get(key);
    if (!set) {
      set = new Set();
      this.listeners.set(key, set);
    }
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0) this.listeners.delete(key);
    };
  }
}

/** The key under which a view of item `itemKey` keeps `slot` (outside any nested scope). */
export function itemStateKey(itemKey: string, slot: string): string {
  return `${itemKey}/${slot}`;
}

interface Scope {
  states: ViewStates;
  prefix: string;
}

const ScopeContext = createContext<Scope | null>(null);

/** Gives the views inside it their own part of the states: `states` starts a conversation's
 *  (an item's scope, named by its key); without it the scope nests in the one around it. */
export function ViewStateScope({ states, name, children }: { states?: ViewStates; name: string; children: ReactNode }) {
  const outer = useContext(ScopeContext);
  const root = states ?? outer?.states ?? null;
  const prefix = (states ? "" : (outer?.prefix ?? "")) + name + "/";
  const scope = useMemo(() => (root ? { states: root, prefix } : null), [root, prefix]);
  return <ScopeContext.Provider value={scope}>{children}</ScopeContext.Provider>;
}

/** Like `useState`, but kept in the conversation's states under `slot` of the scope around it, so
 *  that it survives the view; outside a conversation it lives as long as the component. Setting
 *  it after the view went away still counts for the view drawn next. */
export function useViewState<T>(slot: string, initial: T | (() => T)): [T, (next: SetStateAction<T>) => void] {
  const scope = useContext(ScopeContext);
  const [own] = useState(() => new ViewStates());
  const states = scope?.states ?? own;
  const key = (scope?.prefix ?? "") + slot;
  const [first] = useState(initial);
  const firstValue = useRef(first);
  const subscribe = useCallback((listener: () => void) => states.subscribe(key, listener), [states, key]);
  const stored = useSyncExternalStore(subscribe, () => states.get(key));
  const value = states.has(key) ? (stored as T) : first;
  const set = useCallback(
    (next: SetStateAction<T>) => {
      const current = states.has(key) ? (states.get(key) as T) : firstValue.current;
      states.set(key, typeof next === "function" ? (next as (previous: T) => T)(current) : next);
    },
    [states, key],
  );
  return [value, set];
}
