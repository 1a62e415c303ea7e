import { useEffect, useMemo, useState } from "react";
import { EllipsisIcon, SearchIcon } from "lucide-react";
import type { DirectoryModel } from "@/agent/api/catalog";
import { copyText } from "@/features/files";
import {
  Badge,
  Button,
  CopyField,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  Input,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
} from "@/kit";
import { VirtualTableRows, type VirtualRowProps } from "@/kit/virtual-list";
import { useAppStore } from "@/store";
import { UseWithAgentDialog } from "../agents/use-with-agent-dialog";
import { QuietNote } from "../runtimes/notes";
import {
  agentNameOf,
  directoryAgents,
  directoryDevices,
  filterDirectory,
  initialFilters,
  stateText,
  worksWithAll,
  worksWithSummary,
  type DirectoryFilters,
  type DirectoryScope,
} from "./directory";

/** Loads the model directory whenever the store does not hold a good one. */
export function useModelsLoaded() {
  const availability = useAppStore((s) => s.modelsAvailability);
  const loadModels = useAppStore((s) => s.loadModels);
  useEffect(() => {
    if (availability !== "ready") void loadModels();
  }, [availability, loadModels]);
  return availability;
}

interface Launch {
  agent: string;
  model: string;
}

// Select values carry a prefix so that a device named like the "all" entry stays apart from it.
const deviceValue = (computer: string) => `device:${computer}`;

export function ModelDirectoryTab() {
  const availability = useModelsLoaded();
  const directory = useAppStore((s) => s.modelDirectory);
  const [filters, setFilters] = useState<DirectoryFilters>(initialFilters);
  const [launch, setLaunch] = useState<Launch | null>(null);
  const models = directory?.models;
  const shown = useMemo(() => filterDirectory(models ?? [], filters), [models, filters]);
  const devices = useMemo(() => directoryDevices(models ?? []), [models]);

  if (availability === "missing") {
    return (
      <QuietNote>This device’s Quillmar is older than the model directory — update it to see your fleet’s models by name.</QuietNote>
    );
  }
  const set = (change: Partial<DirectoryFilters>) => setFilters({ ...filters, ...change });
  return (
    <div className="flex flex-col gap-5">
      {directory && (
        <div className="grid gap-4 rounded-lg border bg-card p-4 md:grid-cols-2">
          <div className="flex min-w-0 flex-col gap-1.5">
            <span className="text-[12px] font-medium">OpenAI-compatible base URL</span>
            <CopyField value={directory.gateway.openAiBaseUrl} />
            <span className="text-[11px] text-text-faint">Codex, OpenCode, Continue, Cline, most tools</span>
          </div>
          <div className="flex min-w-0 flex-col gap-1.5">
            <span className="text-[12px] font-medium">Anthropic base URL</span>
            <CopyField value={directory.gateway.anthropicBaseUrl} />
            <span className="text-[11px] text-text-faint">Claude Code and Anthropic SDKs</span>
          </div>
        </div>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <div className="relative min-w-56 flex-[1_1_14rem]">
          <SearchIcon className="pointer-events-none absolute top-1/2 left-2.5 size-4 -translate-y-1/2 text-text-faint" />
          <Input
            aria-label="Search models"
            placeholder="Search models"
            className="pl-8"
            value={filters.search}
            onChange={(event) => set({ search: event.target.value })}
          />
        </div>
        <Select value={filters.scope} onValueChange={(scope) => set({ scope: scope as DirectoryScope })}>
          <SelectTrigger className="min-w-44 px-2.5 text-[13px]" aria-label="Which models">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="running">Running now</SelectItem>
            <SelectItem value="devices">On your devices</SelectItem>
            <SelectItem value="everything">Including downloadable</SelectItem>
          </SelectContent>
        </Select>
        <Select
          value={filters.device === "all" ? "all" : deviceValue(filters.device)}
          onValueChange={(value) => set({ device: value === "all" ? "all" : value.slice("device:".length) })}
        >
          <SelectTrigger className="w-44 px-2.5 text-[13px]" aria-label="Device">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="all">All devices</SelectItem>
            {devices.map((computer) => (
              <SelectItem key={computer} value={deviceValue(computer)}>
                {computer}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        <Select value={filters.agent} onValueChange={(agent) => set({ agent })}>
          <SelectTrigger className="min-w-44 px-2.5 text-[13px]" aria-label="Works with">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="all">Works with anything</SelectItem>
            {directoryAgents.map((agent) => (
              <SelectItem key={agent.identifier} value={agent.identifier}>
                {`Works with ${agent.name}`}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        <Button variant="outline" onClick={() => setLaunch({ agent: "", model: "" })}>
          Use with an agent
        </Button>
      </div>
      <Table className="min-w-[42rem] table-fixed" aria-rowcount={shown.length + 1}>
        <TableHeader>
          <TableRow>
            <TableHead>Model</TableHead>
            <TableHead className="w-36">Runtime</TableHead>
            <TableHead className="w-26">State</TableHead>
            <TableHead className="w-32">Works with</TableHead>
            <TableHead className="w-10">
              <span className="sr-only">Actions</span>
            </TableHead>
          </TableRow>
        </TableHeader>
        <TableBody>
          {shown.length === 0 ? (
            <TableRow>
              <TableCell colSpan={5} className="py-6 text-center text-[13px] text-text-muted">
                {availability === "loading" ? "Reading your fleet…" : "No model matches."}
              </TableCell>
            </TableRow>
          ) : (
            <VirtualTableRows
              items={shown}
              itemKey={(model) => `${model.node}/${model.name}`}
              estimateSize={41}
              columns={5}
              rowsBefore={1}
              renderRow={(model, _index, row) => (
                <ModelDirectoryRow model={model} row={row} onUse={(agent) => setLaunch({ agent, model: model.name })} />
              )}
            />
          )}
        </TableBody>
      </Table>
      {launch && <UseWithAgentDialog initialAgent={launch.agent} initialModel={launch.model} onClose={() => setLaunch(null)} />}
    </div>
  );
}

export function ModelDirectoryRow({ model, row, onUse }: { model: DirectoryModel; row?: VirtualRowProps; onUse: (agent: string) => void }) {
  const servingHere = model.state === "serving" && model.online;
  // Only where the launch dialog can use the model: it offers serving chat models.
  const usable = model.state === "serving" && model.modality === "chat" && model.worksWith.length > 0;
  return (
    <TableRow {...row} style={{ opacity: model.online ? 1 : 0.6 }}>
      <TableCell className="max-w-0">
        <span className="block truncate font-mono text-[12px]" title={model.name}>
          {model.name}
        </span>
      </TableCell>
      <TableCell className="max-w-0">
        <Badge variant="secondary" className="max-w-full truncate" title={model.runtimeDisplayName}>
          {model.cloud ? `cloud · ${model.runtimeDisplayName}` : model.runtimeDisplayName}
        </Badge>
      </TableCell>
      <TableCell>
        <span className="inline-flex items-center gap-1.5 text-[12px]">
          <span
            className="inline-block size-1.5 rounded-full"
            style={{ background: servingHere ? "var(--online)" : "var(--text-faint)" }}
          />
          {stateText(model)}
        </span>
      </TableCell>
      <TableCell className="max-w-0">
        <span className="block truncate text-[12px] text-text-muted" title={worksWithAll(model.worksWith) || undefined}>
          {worksWithSummary(model.worksWith)}
        </span>
      </TableCell>
      <TableCell className="text-right">
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button variant="ghost" size="icon-xs" title="Actions" aria-label="Actions">
              <EllipsisIcon />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end" onCloseAutoFocus={(event) => event.preventDefault()}>
            <DropdownMenuItem onSelect={() => void copyText(model.name)}>Copy name</DropdownMenuItem>
            {usable && (
              <>
                <DropdownMenuSeparator />
                {model.worksWith.map((agent) => (
                  // The dialog opens once the menu has closed, so the two never hold the focus at once.
                  <DropdownMenuItem key={agent} onSelect={() => setTimeout(() => onUse(agent), 0)}>
                    {`Use with ${agentNameOf(agent)}…`}
                  </DropdownMenuItem>
                ))}
              </>
            )}
          </DropdownMenuContent>
        </DropdownMenu>
      </TableCell>
    </TableRow>
  );
}
