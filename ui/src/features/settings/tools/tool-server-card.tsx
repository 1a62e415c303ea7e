import { useId } from "react";
import { Trash2Icon } from "lucide-react";
import { deleteToolServer, stopToolServer, updateToolServer, type ToolServer } from "@/agent/api/tool-servers";
import { Badge } from "@/kit/badge";
import { Button } from "@/kit/button";
import { ToggleSwitch } from "@/kit/toggle-switch";
import { ErrorLine, useAction } from "../pieces";
import { launchText, originLabel, sharedToolNote, statusColours, statusLine, toolStatus } from "./tool-text";

export function StatusDot({ colour, title }: { colour: string; title: string }) {
  return <span title={title} aria-label={title} role="img" className="inline-block size-2 shrink-0 rounded-full" style={{ background: colour }} />;
}

function LabelledSwitch({
  label,
  on,
  disabled,
  title,
  onChange,
}: {
  label: string;
  on: boolean;
  disabled: boolean;
  title?: string;
  onChange: (on: boolean) => void;
}) {
  const id = useId();
  return (
    <div className="flex items-center gap-1.5" title={title}>
      <ToggleSwitch on={on} disabled={disabled} onChange={onChange} labelledBy={id} />
      <span id={id} className="text-[12px] whitespace-nowrap text-text-muted">
        {label}
      </span>
    </div>
  );
}

/** One tool server of this device: its state, what it is, and what can be done with it. */
export function ToolServerCard({ server, onInstall, reload }: { server: ToolServer; onInstall: () => void; reload: () => Promise<void> }) {
  const action = useAction();
  const { busy, error } = action;
  const status = toolStatus(server);

  async function run(change: () => Promise<unknown>) {
    await action.run(change);
    await reload();
  }

  const failing = (server.state === "restarting" || server.state === "failed") && server.failureReason !== "" && error === null;
  return (
    <article aria-label={server.displayName} className="section-card flex items-start gap-4">
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <div className="flex flex-wrap items-center gap-2">
          <StatusDot colour={statusColours[status.colour]} title={status.label} />
          <span className="text-[14px] font-medium break-all">{server.displayName}</span>
          <Badge variant="secondary">{originLabel(server.origin)}</Badge>
          {server.unverified && (
            <Badge variant="outline" title="The registry verified who published it, not what it does">
              Unverified{server.publisher !== "" ? ` · ${server.publisher}` : ""}
            </Badge>
          )}
          {server.package !== null && (
            <Badge variant="outline" className="font-mono">
              {server.package.identifier} {server.package.version}
            </Badge>
          )}
        </div>
        <p className="truncate text-[12px] text-text-muted" title={launchText(server.transport)}>
          {statusLine(server)}
        </p>
        {server.shared && <p className="text-[12px] text-amber">Shared. {sharedToolNote}</p>}
        {server.requiresRuntime !== "" && !server.runtimeReady && (
          <p className="text-[12px] text-amber">Needs {server.runtimeDisplayName !== "" ? server.runtimeDisplayName : server.requiresRuntime} running</p>
        )}
        {server.licence !== "" && (
          <p className="text-[12px] text-text-muted">
            {server.licence}
            {server.licenceNote !== "" ? ` — ${server.licenceNote}` : ""}
          </p>
        )}
        {failing && (
          <p className="line-clamp-3 text-[12px] break-words text-text-muted" title={server.outputTail}>
            {server.failureReason}
          </p>
        )}
        <ErrorLine text={error} />
      </div>
      <div className="flex shrink-0 items-center gap-3">
        {!server.installed && server.installPlan !== null && (
          <Button size="sm" variant="outline" onClick={onInstall}>
            Install
          </Button>
        )}
        {server.running && (
          <Button size="sm" variant="outline" disabled={busy} onClick={() => void run(() => stopToolServer(server.identifier))}>
            Stop
          </Button>
        )}
        {server.removable && (
          <Button
            size="icon-sm"
            variant="ghost"
            title="Remove"
            aria-label="Remove"
            disabled={busy}
            onClick={() => void run(() => deleteToolServer(server.identifier))}
          >
            <Trash2Icon />
          </Button>
        )}
        {server.installed && (
          <>
            <LabelledSwitch
              label="On"
              on={server.enabled}
              disabled={busy}
              onChange={(on) => void run(() => updateToolServer(server.identifier, { enabled: on }))}
            />
            <LabelledSwitch
              label="Share with this space"
              title={sharedToolNote}
              on={server.shared}
              disabled={busy || !server.enabled}
              onChange={(on) => void run(() => updateToolServer(server.identifier, { shared: on }))}
            />
          </>
        )}
      </div>
    </article>
  );
}
