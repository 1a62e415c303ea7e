// What a terminal sends back to its session: keystrokes in batches, sizes once resizing pauses.

export const inputBatchDelay = 10;
export const resizeDelay = 80;

/** Gathers typed bytes and sends them at most once per 10 ms, each batch after every earlier one. */
export class InputBatcher {
  private queued: Uint8Array[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;
  private chain: Promise<void> = Promise.resolve();

  constructor(private readonly send: (bytes: Uint8Array) => Promise<void>) {}

  push(bytes: Uint8Array): void {
    if (bytes.length === 0) return;
    this.queued.push(bytes);
    this.timer ??= setTimeout(() => this.flush(), inputBatchDelay);
  }

  /** Sends what is queued now; a failed send is dropped and the next goes on. */
  flush(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.queued.length === 0) return;
    const batch = new Uint8Array(this.queued.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of this.queued) {
      batch.set(part, at);
      at += part.length;
    }
    this.queued = [];
    this.chain = this.chain.then(() => this.send(batch)).catch(() => undefined);
  }
}

/** Sends the size 80 ms after the last change. */
export class ResizeSender {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly send: () => void) {}

  changed(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.send();
    }, resizeDelay);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

const encoder = new TextEncoder();

export const textBytes = (text: string): Uint8Array => encoder.encode(text);

/** The emulator's binary input carries one byte per character. */
export function binaryBytes(text: string): Uint8Array {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i) & 0xff;
  return bytes;
}

export interface KeyLike {
  type: string;
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface KeyDecision {
  /** The emulator handles the key (and so the shell may get it). */
  toEmulator: boolean;
  /** The selection is copied to the clipboard. */
  copy: boolean;
  /** The selection is cleared after copying. */
  clearSelection: boolean;
  /** The focus leaves the terminal for the next or the previous control of the window. */
  leave: "next" | "previous" | null;
}

const toEmulator: KeyDecision = { toEmulator: true, copy: false, clearSelection: false, leave: null };
const nothing: KeyDecision = { toEmulator: false, copy: false, clearSelection: false, leave: null };

/** Copy and paste keys as a terminal on this platform takes them: Ctrl+C copies a selection and
 *  otherwise interrupts; Ctrl+V is left to the browser, whose paste arrives as input. Ctrl+Tab and
 *  Ctrl+Shift+Tab, which a shell never needs, take the focus out of the terminal, since Tab,
 *  Shift+Tab and Escape all belong to the shell. */
export function terminalKey(event: KeyLike, mac: boolean, hasSelection: boolean): KeyDecision {
  if (event.key === "Tab" && event.ctrlKey && !event.altKey && !event.metaKey) {
    return event.type === "keydown" ? { ...nothing, leave: event.shiftKey ? "previous" : "next" } : nothing;
  }
  if (event.type !== "keydown" || event.altKey) return toEmulator;
  const command = mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  if (!command) return toEmulator;
  const key = event.key.toLowerCase();
  if (key === "c") {
    if (hasSelection) return { toEmulator: false, copy: true, clearSelection: !mac && !event.shiftKey, leave: null };
    return !mac && !event.shiftKey ? toEmulator : nothing;
  }
  if (key === "v") return nothing;
  return toEmulator;
}
