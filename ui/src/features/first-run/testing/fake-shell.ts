// Test support: the page global the native shell injects, answering native
// commands from a table. Agent requests still need "@/bridge/http" mocked so
// that they reach the stubbed fetch.
import { vi } from "vitest";
import { BRIDGE_GLOBAL } from "@/bridge";

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export function installFakeShell(commands: Record<string, CommandHandler> = {}) {
  const table: Record<string, CommandHandler> = { agent_control_token: () => null, ...commands };
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    const handler = table[command];
    if (!handler) throw `Command ${command} not found`;
    return handler(args);
  });
  Object.defineProperty(window, BRIDGE_GLOBAL, {
    configurable: true,
    value: { invoke, transformCallback: () => 0, unregisterCallback: () => {} },
  });
  return {
    invoke,
    set(command: string, handler: CommandHandler) {
      table[command] = handler;
    },
    /** The commands called so far, without the token requests. */
    commands: () => invoke.mock.calls.map(([command]) => command).filter((c) => c !== "agent_control_token"),
    argsOf: (command: string) => invoke.mock.calls.filter(([c]) => c === command).map(([, args]) => args ?? {}),
  };
}

export function removeFakeShell(): void {
  delete (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL];
}
