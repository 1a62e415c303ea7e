// A terminal session as a live emulator: its output arrives over the session's event stream,
// keystrokes and the emulator's size go back to the agent service.
import { useEffect, useRef, useState } from "react";
import { Terminal } from "@xterm/xterm";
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

function createEmulator(): Terminal {
  return new Terminal({
    fontFamily: 'ui-monospace, "SF Mono", SFMono-Regular, Menlo, Consolas, monospace',
    fontSize: 13,
    cursorBlink: true,
    scrollback: 10_000,
    allowProposedApi: false,
    macOptionClickForcesSelection: true,
    theme: {
      background: cssVariable("--background", "#09090b"),
      foreground: cssVariable("--text", "#f4f4f5"),
      cursor: cssVariable("--text", "#f4f4f5"),
      selectionBackground: selectionColour(cssVariable("--blue", "#60a5fa")),
    },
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
    terminal.focus();

    const mac = navigator.userAgent.includes("Mac");
    terminal.attachCustomKeyEventHandler((event) => {
      const decision = terminalKey(event, mac, terminal.hasSelection());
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

    const sendSize = () => {
      resizeSession(node, identifier, terminal.cols, terminal.rows).catch(() => undefined);
    };
    const resize = new ResizeSender(sendSize);
    let seen = "";
    const observer = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1]?.contentRect;
      const size = box ? `${box.width}x${box.height}` : "";
      // The first report is the size the view opened at, which the start already sent.
      const first = seen === "";
      if (size === seen) return;
      seen = size;
      fitNow();
      if (!first) resize.changed();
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
      input.flush();
      resize.cancel();
      observer.disconnect();
      typed.dispose();
      binary.dispose();
      terminal.dispose();
    };
  }, [node, identifier]);

  return (
    <div className="flex min-h-0 flex-1 flex-col bg-background" data-testid="terminal-view">
      <div className="min-h-0 flex-1 px-3 py-2">
        <div ref={area} className="size-full" />
      </div>
      {ended !== null && <div className="border-t px-3 py-1.5 text-[12px] text-text-muted">{ended}</div>}
    </div>
  );
}
