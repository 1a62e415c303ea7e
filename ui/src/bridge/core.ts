// The page side of the bridge: calls, channels and resources over the global the shell injects.

/** Name of the page global that the shell injects before the page's own scripts. */
export const BRIDGE_GLOBAL = "__QUILLMAR__";

/** Key of the method that gives an object's form inside invoke arguments. */
export const TO_IPC_KEY = "__quillmarToIpc";

export interface InvokeOptions {
  headers?: Record<string, string>;
}

interface BridgeGlobal {
  invoke<T>(cmd: string, args?: unknown, options?: InvokeOptions): Promise<T>;
  transformCallback(fn: (data: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

export function insideNativeShell(): boolean {
  return typeof window !== "undefined" && Object.prototype.hasOwnProperty.call(window, BRIDGE_GLOBAL);
}

function bridge(): BridgeGlobal {
  const g = (window as unknown as Record<string, BridgeGlobal | undefined>)[BRIDGE_GLOBAL];
  if (!g) throw new Error("not running inside the native shell");
  return g;
}

/** Calls a native command; resolves with its answer or rejects with its error (usually a text). */
export async function invoke<T>(cmd: string, args: unknown = {}, options?: InvokeOptions): Promise<T> {
  return bridge().invoke<T>(cmd, args, options);
}

type ChannelRecord<T> = { message: T; index: number } | { end: true; index: number };

/** A stream of values from the native side, handed to `onmessage` in sending order. */
export class BridgeChannel<T = unknown> {
  readonly id: number;
  onmessage: (value: T) => void = () => {};
  #next = 0;
  #early = new Map<number, T>();
  #endAt: number | undefined;

  constructor(onmessage?: (value: T) => void) {
    if (onmessage) this.onmessage = onmessage;
    this.id = bridge().transformCallback((data) => this.#receive(data as ChannelRecord<T>));
  }

  #deliver(value: T): void {
    try {
      this.onmessage(value);
    } catch (error) {
      // A failing handler must not stop the channel; the failure still surfaces.
      queueMicrotask(() => {
        throw error;
      });
    }
  }

  #receive(record: ChannelRecord<T>): void {
    if ("end" in record) {
      this.#endAt = record.index;
    } else if (record.index === this.#next) {
      this.#deliver(record.message);
      this.#next += 1;
      while (this.#early.has(this.#next)) {
        const value = this.#early.get(this.#next) as T;
        this.#early.delete(this.#next);
        this.#deliver(value);
        this.#next += 1;
      }
    } else if (record.index > this.#next) {
      this.#early.set(record.index, record.message);
    }
    if (this.#endAt !== undefined && this.#next >= this.#endAt) bridge().unregisterCallback(this.id);
  }

  [TO_IPC_KEY](): string {
    return `__CHANNEL__:${this.id}`;
  }

  toJSON(): string {
    return this[TO_IPC_KEY]();
  }
}

/** A native object the page holds by number. */
export class NativeResource {
  constructor(readonly rid: number) {}

  async close(): Promise<void> {
    await invoke("plugin:resources|close", { rid: this.rid });
  }
}
