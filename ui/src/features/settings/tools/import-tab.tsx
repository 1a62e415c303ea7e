import { useState } from "react";
import { importToolServers, scanToolImports, type ImportCandidate, type ImportScan } from "@/agent/api/tool-servers";
import { Badge } from "@/kit/badge";
import { Button } from "@/kit/button";
import { Checkbox } from "@/kit/checkbox";
import { cn } from "@/look/cn";
import { ErrorLine, Hint, useAction } from "../pieces";
import { launchText } from "./tool-text";

function packageText(candidate: ImportCandidate): string {
  if (candidate.package === null) return "";
  let text = `${candidate.package.identifier} ${candidate.package.version}`;
  if (candidate.pinnedNow) text += " — pinned to today's version";
  if (!candidate.installed) text += ` · installs with ${candidate.installCommand}`;
  return text;
}

function CandidateRow({
  candidate,
  refusedNow,
  checked,
  onCheck,
}: {
  candidate: ImportCandidate;
  refusedNow: string;
  checked: boolean;
  onCheck: (checked: boolean) => void;
}) {
  const blocked = candidate.refusal !== "" || candidate.alreadyAdded;
  const id = `import-${candidate.identifier}`;
  const refusal = candidate.refusal !== "" ? candidate.refusal : refusedNow;
  const pkg = packageText(candidate);
  return (
    <div className={cn("flex items-start gap-3 rounded-lg border p-3", blocked && "opacity-60")}>
      <Checkbox id={id} className="mt-0.5" checked={checked} disabled={blocked} onCheckedChange={(on) => onCheck(on === true)} />
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <div className="flex flex-wrap items-center gap-2">
          <label htmlFor={id} className="text-[13px] font-medium break-all">
            {candidate.name}
          </label>
          <Badge variant="secondary">{candidate.client}</Badge>
          {candidate.alreadyAdded && <Badge variant="outline">Already added</Badge>}
          {candidate.disabled && <Badge variant="outline">Off in {candidate.client}</Badge>}
        </div>
        <span className="font-mono text-[12px] break-all">{launchText(candidate.transport)}</span>
        {pkg !== "" && <span className="text-[12px] text-text-muted">{pkg}</span>}
        {candidate.warnings.map((warning, index) => (
          <span key={index} className="text-[12px] text-amber">
            {warning}
          </span>
        ))}
        {refusal !== "" && <span className="text-[12px] text-red">{refusal}</span>}
        <span className="font-mono text-[11px] break-all text-text-faint">{candidate.path}</span>
      </div>
    </div>
  );
}

export function ImportTab({ reload }: { reload: () => Promise<void> }) {
  const [scan, setScan] = useState<ImportScan | null>(null);
  const [selected, setSelected] = useState<string[]>([]);
  const [refused, setRefused] = useState<Record<string, string>>({});
  const { busy, error, run } = useAction();

  function scanNow() {
    setSelected([]);
    setRefused({});
    void run(async () => setScan(await scanToolImports()));
  }

  function importSelected() {
    void run(async () => {
      const result = await importToolServers(selected);
      // The refusals stay beside their candidates through the scan that follows.
      setRefused(result.refused);
      await reload();
      setScan(await scanToolImports());
      setSelected([]);
    });
  }

  const count = selected.length;
  return (
    <div className="flex flex-col gap-3">
      <Hint>
        Reads the MCP servers Claude Desktop, Claude Code, Cursor, VS Code and Codex already have on this device. Nothing runs until an agent uses it; a
        server started with npx or uvx is installed once, pinned, instead.
      </Hint>
      <div>
        <Button size="sm" variant="outline" disabled={busy} onClick={scanNow}>
          {scan === null ? "Scan this device" : "Scan again"}
        </Button>
      </div>
      {scan?.notes.map((note, index) => (
        <p key={index} className="text-[12px] text-text-muted">
          {note}
        </p>
      ))}
      {scan !== null && scan.candidates.length === 0 && <p className="text-[13px] text-text-muted">No MCP servers configured in those apps.</p>}
      {scan?.candidates.map((candidate) => (
        <CandidateRow
          key={candidate.identifier}
          candidate={candidate}
          refusedNow={refused[candidate.identifier] ?? ""}
          checked={selected.includes(candidate.identifier)}
          onCheck={(on) =>
            setSelected((old) => (on ? [...old.filter((id) => id !== candidate.identifier), candidate.identifier] : old.filter((id) => id !== candidate.identifier)))
          }
        />
      ))}
      {scan !== null && scan.candidates.length > 0 && (
        <div>
          <Button size="sm" disabled={count === 0 || busy} onClick={importSelected}>
            {count === 0 ? "Import selected" : `Import ${count} selected`}
          </Button>
        </div>
      )}
      <ErrorLine text={error} />
    </div>
  );
}
