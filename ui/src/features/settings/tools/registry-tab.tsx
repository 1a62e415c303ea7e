import { useId, useState, type FormEvent } from "react";
import { addRegistryToolServer, searchToolRegistry, type RegistryField, type RegistryOption, type RegistryServer } from "@/agent/api/tool-servers";
import { Badge } from "@/kit/badge";
import { Button } from "@/kit/button";
import { Input } from "@/kit/input";
import { cn } from "@/look/cn";
import { ErrorLine, Hint, useAction } from "../pieces";
import { optionText, splitLines } from "./tool-text";

type FieldKind = "environment" | "headers";
type Values = Record<FieldKind, Record<string, string>>;

function filled(values: Record<string, string>): Record<string, string> {
  const out = new Map<string, string>();
  for (const [name, value] of Object.entries(values)) if (value.trim() !== "") out.set(name, value.trim());
  return Object.fromEntries(out);
}

function FieldInput({ field, kind, value, onChange }: { field: RegistryField; kind: FieldKind; value: string; onChange: (value: string) => void }) {
  const id = useId();
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-[12px]">
        <span className="font-mono">{field.name}</span>
        {field.required ? " *" : ""}
        <span className="text-text-muted">{kind === "environment" ? " (environment)" : " (header)"}</span>
      </label>
      <Input
        id={id}
        className="h-8 font-mono text-[12px] md:text-[12px]"
        type={field.secret ? "password" : "text"}
        autoComplete="off"
        spellCheck={false}
        placeholder={field.default !== "" ? field.default : field.description}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </div>
  );
}

/** What an option needs before it can be added: its variables, headers and missing arguments. */
export function RegistryOptionForm({ entry, option, onAdded }: { entry: RegistryServer; option: RegistryOption; onAdded: () => void }) {
  const [values, setValues] = useState<Values>({ environment: {}, headers: {} });
  const [argumentsText, setArgumentsText] = useState(option.arguments.join("\n"));
  const { busy, error, run } = useAction();
  const argumentsId = useId();
  const fields: [FieldKind, RegistryField][] = [
    ...option.environment.map((field): [FieldKind, RegistryField] => ["environment", field]),
    ...option.headers.map((field): [FieldKind, RegistryField] => ["headers", field]),
  ];
  const missing = option.missingArguments.length > 0;
  const blocked = fields.some(([kind, field]) => field.required && field.default === "" && (values[kind][field.name] ?? "").trim() === "");

  async function add() {
    const added = await run(() =>
      addRegistryToolServer({
        name: entry.name,
        version: entry.version,
        option: option.index,
        environment: filled(values.environment),
        headers: filled(values.headers),
        ...(missing ? { arguments: splitLines(argumentsText) } : {}),
      }),
    );
    if (added) onAdded();
  }

  return (
    <div className="flex flex-col gap-3 rounded-md border p-3" role="group" aria-label="Option to add">
      {fields.length === 0 && !missing && <Hint>Nothing to fill in.</Hint>}
      {fields.map(([kind, field]) => (
        <FieldInput
          key={`${kind}:${field.name}`}
          field={field}
          kind={kind}
          value={values[kind][field.name] ?? ""}
          onChange={(value) => setValues((old) => ({ ...old, [kind]: { ...old[kind], [field.name]: value } }))}
        />
      ))}
      {missing && (
        <div className="flex flex-col gap-1">
          <label htmlFor={argumentsId} className="text-[12px]">
            Arguments, one per line (needs: {option.missingArguments.join(", ")})
          </label>
          <textarea
            id={argumentsId}
            className="min-h-20 rounded-md border border-input bg-transparent px-3 py-2 font-mono text-[12px] outline-none"
            spellCheck={false}
            value={argumentsText}
            onChange={(event) => setArgumentsText(event.target.value)}
          />
        </div>
      )}
      <div>
        <Button size="sm" disabled={blocked || busy} onClick={() => void add()}>
          {busy ? "Adding…" : "Add to this device"}
        </Button>
      </div>
      <ErrorLine text={error} />
    </div>
  );
}

/** One registry entry; its description comes from the registry and is shown as plain text. */
export function RegistryEntryCard({ entry, reload }: { entry: RegistryServer; reload: () => Promise<void> }) {
  const [added, setAdded] = useState(entry.added);
  const [chosen, setChosen] = useState<number | null>(null);
  const option = chosen === null ? undefined : entry.options.find((o) => o.index === chosen);
  return (
    <article aria-label={entry.title} className="flex flex-col gap-2 rounded-lg border p-3">
      <div className="flex flex-wrap items-center gap-2">
        <span className="text-[14px] font-medium break-all">{entry.title}</span>
        <span className="font-mono text-[12px] text-text-muted">{entry.version}</span>
        <Badge variant="outline">{entry.publisher !== "" ? `Unverified · ${entry.publisher}` : "Unverified"}</Badge>
        {added && <Badge variant="secondary">Added</Badge>}
      </div>
      {entry.description !== "" && <p className="text-[12px] break-words whitespace-pre-wrap text-text-muted">{entry.description}</p>}
      {!added && (
        <div className="flex flex-col gap-1.5">
          {entry.options.map((o) => (
            <div key={o.index} className="flex items-start gap-2">
              {o.supported ? (
                <Button size="xs" className="w-12" variant={chosen === o.index ? "default" : "outline"} onClick={() => setChosen(o.index)}>
                  Add
                </Button>
              ) : (
                <span className="w-12 shrink-0" />
              )}
              <span className={cn("min-w-0 text-[12px] break-all", !o.supported && "text-text-muted")}>{optionText(o)}</span>
            </div>
          ))}
        </div>
      )}
      {!added && option !== undefined && (
        <RegistryOptionForm
          key={option.index}
          entry={entry}
          option={option}
          onAdded={() => {
            setAdded(true);
            setChosen(null);
            void reload();
          }}
        />
      )}
    </article>
  );
}

export function RegistrySearchTab({ reload }: { reload: () => Promise<void> }) {
  const [text, setText] = useState("");
  const [results, setResults] = useState<RegistryServer[] | null>(null);
  const { busy: searching, error, run } = useAction();

  function search(event: FormEvent) {
    event.preventDefault();
    void run(async () => setResults(await searchToolRegistry(text.trim())));
  }

  return (
    <div className="flex flex-col gap-3">
      <form className="flex gap-2" onSubmit={search} role="search">
        <Input
          className="h-8 text-[13px] md:text-[13px]"
          placeholder="Search the official MCP Registry"
          aria-label="Search the official MCP Registry"
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <Button size="sm" type="submit" disabled={searching}>
          Search
        </Button>
      </form>
      <Hint>The registry verifies who published an entry, not what it does. Quillmar installs the version listed, pinned.</Hint>
      <ErrorLine text={error} />
      {results !== null && results.length === 0 && <p className="text-[13px] text-text-muted">Nothing matches.</p>}
      {results?.map((entry) => (
        <RegistryEntryCard key={`${entry.name}@${entry.version}`} entry={entry} reload={reload} />
      ))}
    </div>
  );
}
