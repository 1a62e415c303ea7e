// Completing the coding agent's slash commands in the composer.
import { useState, type KeyboardEvent } from "react";
import type { AgentCommand } from "@/transcript";
import { cn } from "@/look/cn";

/** The lower-cased query when the whole text is "/" and characters that are not white space, else null. */
export function slashQuery(text: string): string | null {
  const match = /^\/(\S+)$/.exec(text);
  return match ? match[1]!.toLowerCase() : null;
}

/** Commands whose name begins with the query, then those that hold it elsewhere, each in the agent's order. */
export function matchCommands(commands: AgentCommand[], query: string): AgentCommand[] {
  const starts = commands.filter((command) => command.name.toLowerCase().startsWith(query));
  const holds = commands.filter((command) => {
    const name = command.name.toLowerCase();
    return !name.startsWith(query) && name.includes(query);
  });
  return [...starts, ...holds];
}

export interface SlashPalette {
  open: boolean;
  matches: AgentCommand[];
  selected: number;
  hint: string;
  onKey(event: KeyboardEvent<HTMLTextAreaElement>): boolean;
  choose(command: AgentCommand): void;
}

export function useSlashCommands(commands: AgentCommand[], text: string, setText: (text: string) => void): SlashPalette {
  const [dismissedFor, setDismissedFor] = useState<string | null>(null);
  const [selection, setSelection] = useState(0);
  const query = slashQuery(text);
  const matches = query === null ? [] : matchCommands(commands, query);
  const open = matches.length > 0 && dismissedFor !== text;
  const selected = Math.min(Math.max(selection, 0), Math.max(matches.length - 1, 0));
  const exact = /^\/(\S+) $/.exec(text);
  const hint = exact ? (commands.find((command) => command.name === exact[1])?.hint ?? "") : "";

  const choose = (command: AgentCommand) => {
    setText(`/${command.name} `);
    setSelection(0);
  };

  const onKey = (event: KeyboardEvent<HTMLTextAreaElement>): boolean => {
    if (!open) return false;
    switch (event.key) {
      case "ArrowDown":
        setSelection((selected + 1) % matches.length);
        return true;
      case "ArrowUp":
        setSelection((selected - 1 + matches.length) % matches.length);
        return true;
      case "Tab":
        choose(matches[selected]!);
        return true;
      case "Enter": {
        // A command typed out in full is sent as it is.
        const complete = matches[selected]!.name.toLowerCase() === query && commands.some((command) => command.name.toLowerCase() === query);
        if (event.shiftKey || complete) return false;
        choose(matches[selected]!);
        return true;
      }
      case "Escape":
        setDismissedFor(text);
        return true;
      default:
        return false;
    }
  };

  return { open, matches, selected, hint, onKey, choose };
}

export function SlashCommandList({ palette }: { palette: SlashPalette }) {
  if (!palette.open) return null;
  return (
    <div
      role="listbox"
      aria-label="The agent's commands"
      className="max-h-72 overflow-y-auto rounded-lg border bg-popover p-1 text-popover-foreground shadow-md"
    >
      {palette.matches.map((command, i) => (
        <div
          key={command.name}
          role="option"
          aria-selected={i === palette.selected}
          // The field keeps the focus, so typing goes on while the list is open.
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => palette.choose(command)}
          className={cn(
            "flex min-w-0 cursor-default items-baseline gap-2 rounded-md px-2 py-1.5 text-[12px]",
            i === palette.selected ? "bg-accent text-accent-foreground" : "hover:bg-surface-raised",
          )}
        >
          <span className="shrink-0 font-mono font-medium">/{command.name}</span>
          {command.hint !== "" && <span className="shrink-0 font-mono text-[11px] text-text-faint">{command.hint}</span>}
          <span className="min-w-0 truncate text-text-muted">{command.description}</span>
        </div>
      ))}
    </div>
  );
}
