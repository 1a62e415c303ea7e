// A terminal session as a live emulator: its output arrives over the session's event stream,
// keystrokes and the emulator's size go back to the agent service.
import { useEffect, useId, useRef, useState } from "react";
import { Terminal, type ITheme } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import { resizeSession, sendTerminalInput } from "@/agent/api/sessions";
import { copyText, openExternalUrl } from "@/features/files";
import { followUntilEnded } from "../stream/follow";
import { isWebAddress } from "../views";
import { InputBatcher, ResizeSender, binaryBytes, terminalKey, textBytes } from "./input";

/** A CSS variable of the document, trimmed; the fallback when it is empty. */
export function cssVariable(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value === "" ? fallback : value;
}

export function selectionColour(blue: string): string {
  return /^#[0-9a-f]{6}$/i.test(blue) ? `${blue}55` : "#60a5fa55";
}

/** ANSI colours readable on the light scheme's white page (each at least 4.5:1 on it); the dark
 *  scheme keeps the emulator's own, which are made for a dark background. */
export const lightPalette: ITheme = {
  black: "#18181b",
  red: "#b91c1c",
  green: "#15803d",
  yellow: "#a16207",
  blue: "#1d4ed8",
  magenta: "#a21caf",
  cyan: "#0e7490",
  white: "#52525b",
  brightBlack: "#71717a",
  brightRed: "#dc2626",
  brightGreen: "#047857",
  brightYellow: "#b45309",
  brightBlue: "#2563eb",
  brightMagenta: "#9333ea",
  brightCyan: "#0369a1",
  brightWhite: "#3f3f46",
};

const lightScheme = () => typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: light)").matches;

export function terminalTheme(light: boolean): ITheme {
  return {
    background: cssVariable("--background", "#09090b"),
    foreground: cssVariable("--text", "#f4f4f5"),
    cursor: cssVariable("--text", "#f4f4f5"),
    selectionBackground: selectionColour(cssVariable("--blue", "#60a5fa")),
    ...(light ? lightPalette : {}),
  };
}

/** The control the focus goes to when it leaves `area` forwards or backwards, in the order Tab
 *  follows, wrapping round at either end; null when the window has no other. */
export function controlBeside(area: Element, direction: "next" | "previous"): HTMLElement | null {
  const focusable = [
    ...document.querySelectorAll<HTMLElement>(
      'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])',
    ),
  ].filter((element) => !area.contains(element) && element.tabIndex >= 0 && element.getClientRects().length > 0 && !element.closest("[inert]"));
  const after = focusable.filter((element) => area.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING);
  const before = focusable.filter((element) => area.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_PRECEDING);
  if (direction === "next") return after[0] ?? before[0] ?? null;
  return before.at(-1) ?? after.at(-1) ?? null;
}

function createEmulator(): Terminal {
  return new Terminal({
    fontFamily: 'ui-monospace, "SF Mono", SFMono-Regular, Menlo, Consolas, monospace',
    fontSize: 13,
    cursorBlink: true,
    scrollback: 10_000,
    allowProposedApi: false,
    macOptionClickForcesSelection: true,
    theme: terminalTheme(lightScheme()),
    // Links a program prints open only in the system browser, and only web addresses.
    linkHandler: {
      activate(_event, uri) {
        if (isWebAddress(uri)) void openExternalUrl(uri);
      },
    },
  });
}

export function TerminalView({ node, identifier }: { node: string; identifier: string }) {
  const area = useRef<HTMLDivElement | null>(null);
  const [ended, setEnded] = useState<string | null>(null);
  const keysHint = useId();

  useEffect(() => {
    const element = area.current;
    if (!element) return;
    const terminal = createEmulator();
    const fit = new FitAddon();
    terminal.loadAddon(fit);
    terminal.open(element);
    const fitNow = () => {
      try {
        fit.fit();
      } catch {
        // An area without a size yet fits at its next change.
      }
    };
    fitNow();
    terminal.textarea?.setAttribute("aria-describedby", keysHint);
    terminal.focus();

    // The page follows the desktop's scheme while it runs; so do the terminal's colours.
    const scheme = typeof matchMedia === "function" ? matchMedia("(prefers-color-scheme: light)") : null;
    const followScheme = () => {
      terminal.options.theme = terminalTheme(scheme?.matches ?? false);
    };
    scheme?.addEventListener("change", followScheme);

    const mac = navigator.userAgent.includes("Mac");
    terminal.attachCustomKeyEventHandler((event) => {
      const decision = terminalKey(event, mac, terminal.hasSelection());
      if (decision.leave !== null) {
        event.preventDefault();
        controlBeside(element, decision.leave)?.focus();
      }
      if (decision.copy) {
        event.preventDefault();
        const selection = terminal.getSelection();
        void copyText(selection).then(() => terminal.focus());
        if (decision.clearSelection) terminal.clearSelection();
      }
      return decision.toEmulator;
    });

    const input = new InputBatcher((bytes) => sendTerminalInput(node, identifier, bytes));
    const typed = terminal.onData((text) => input.push(textBytes(text)));
    const binary = terminal.onBinary((text) => input.push(binaryBytes(text)));

    let sent = "";
    const sendSize = () => {
      sent = `${terminal.cols}x${terminal.rows}`;
      resizeSession(node, identifier, terminal.cols, terminal.rows).catch(() => undefined);
    };
    const resize = new ResizeSender(sendSize);
    let seen = "";
    const observer = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1]?.contentRect;
      const size = box ? `${box.width}x${box.height}` : "";
      if (size === seen) return;
      seen = size;
      fitNow();
      // The first report is often the size the start already sent; a size that settled after the
      // start (the area laid out late) is sent like any change.
      if (`${terminal.cols}x${terminal.rows}` !== sent) resize.changed();
    });
    observer.observe(element);

    const controller = new AbortController();
    void followUntilEnded({
      node,
      identifier,
      compact: false,
      signal: controller.signal,
      position: { value: 0 },
      onRecord(event) {
        if (event.kind === "output") terminal.write(event.data);
      },
      onRestart() {
        terminal.reset();
      },
    }).then((reason) => {
      if (reason !== null && !controller.signal.aborted) setEnded(reason);
    });
    sendSize();

    return () => {
      controller.abort();
      scheme?.removeEventListener("change", followScheme);
      input.flush();
      resize.cancel();
      observer.disconnect();
      typed.dispose();
      binary.dispose();
      terminal.dispose();
    };
  }, [node, identifier, keysHint]);

  return (
    <div className="flex min-h-0 flex-1 flex-col bg-background" data-testid="terminal-view">
      <div className="min-h-0 flex-1 px-3 py-2">
        <div ref={area} className="size-full" />
      </div>
      <p id={keysHint} className="sr-only">
        Every key goes to the terminal. Ctrl+Tab moves the focus to the next control of the window, Ctrl+Shift+Tab to the previous one.
      </p>
      {ended !== null && <div className="border-t px-3 py-1.5 text-[12px] text-text-muted">{ended}</div>}
    </div>
  );
}
