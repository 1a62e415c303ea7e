import { useId, useState, type ReactNode } from "react";
import { addCustomToolServer } from "@/agent/api/tool-servers";
import { Button } from "@/kit/button";
import { Input } from "@/kit/input";
import { ErrorLine, Hint, useAction } from "../pieces";
import { parsePairs, splitLines } from "./tool-text";

function Field({ label, hint, children }: { label: string; hint?: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-[12px]">
        {label}
      </label>
      {children(id)}
      {hint !== undefined && <Hint>{hint}</Hint>}
    </div>
  );
}

const areaClass = "min-h-16 rounded-md border border-input bg-transparent px-3 py-2 font-mono text-[12px] outline-none";
const lineClass = "h-8 text-[12px] md:text-[12px]";

export function CustomToolServerForm({ onAdded }: { onAdded: () => void }) {
  const [kind, setKind] = useState<"stdio" | "http">("stdio");
  const [name, setName] = useState("");
  const [command, setCommand] = useState("");
  const [argumentsText, setArgumentsText] = useState("");
  const [environment, setEnvironment] = useState("");
  const [address, setAddress] = useState("");
  const [headers, setHeaders] = useState("");
  const { busy, error, run } = useAction();
  const blank = name.trim() === "" || (kind === "stdio" ? command.trim() === "" : address.trim() === "");

  async function add() {
    const added = await run(() =>
      addCustomToolServer({
        displayName: name.trim(),
        transport:
          kind === "stdio"
            ? { type: "stdio", command: command.trim(), arguments: splitLines(argumentsText), environment: parsePairs(environment, "=") }
            : { type: "http", url: address.trim(), headers: parsePairs(headers, ":") },
      }),
    );
    if (added) onAdded();
  }

  return (
    <div className="flex flex-col gap-3">
      <div className="flex gap-2" role="group" aria-label="Kind">
        {(
          [
            ["stdio", "A command"],
            ["http", "An address"],
          ] as const
        ).map(([value, label]) => (
          <Button key={value} size="sm" variant={kind === value ? "secondary" : "ghost"} aria-pressed={kind === value} onClick={() => setKind(value)}>
            {label}
          </Button>
        ))}
      </div>
      <Field label="Name">{(id) => <Input id={id} className={lineClass} placeholder="Notes search" value={name} onChange={(e) => setName(e.target.value)} />}</Field>
      {kind === "stdio" ? (
        <>
          <Field label="Command" hint="An installed program. An npx or uvx line is pinned and installed once instead.">
            {(id) => (
              <Input
                id={id}
                className={`${lineClass} font-mono`}
                placeholder="/usr/local/bin/notes-mcp"
                spellCheck={false}
                value={command}
                onChange={(e) => setCommand(e.target.value)}
              />
            )}
          </Field>
          <Field label="Arguments, one per line">
            {(id) => <textarea id={id} className={areaClass} spellCheck={false} value={argumentsText} onChange={(e) => setArgumentsText(e.target.value)} />}
          </Field>
          <Field label="Environment, NAME=value per line (kept on this device)">
            {(id) => <textarea id={id} className={areaClass} spellCheck={false} value={environment} onChange={(e) => setEnvironment(e.target.value)} />}
          </Field>
        </>
      ) : (
        <>
          <Field label="Address" hint="Quillmar connects to it; your other devices never learn the address or the headers.">
            {(id) => (
              <Input
                id={id}
                className={`${lineClass} font-mono`}
                placeholder="https://notes.example.com/mcp"
                spellCheck={false}
                value={address}
                onChange={(e) => setAddress(e.target.value)}
              />
            )}
          </Field>
          <Field label="Headers, Name: value per line (kept on this device)">
            {(id) => <textarea id={id} className={areaClass} spellCheck={false} value={headers} onChange={(e) => setHeaders(e.target.value)} />}
          </Field>
        </>
      )}
      <div>
        <Button size="sm" disabled={blank || busy} onClick={() => void add()}>
          {busy ? "Adding…" : "Add"}
        </Button>
      </div>
      <ErrorLine text={error} />
    </div>
  );
}
