import { useEffect, useMemo, useState } from "react";
import { PlusIcon } from "lucide-react";
import { deleteGatewayKey, type GatewayKey } from "@/agent/api/catalog";
import { Badge } from "@/kit/badge";
import { Button } from "@/kit/button";
import { PageFrame } from "@/kit/page-frame";
import { VirtualList } from "@/kit/virtual-list";
import { cn } from "@/look/cn";
import { relativeTime } from "@/look/display";
import { errorText } from "@/look/error-text";
import { useAppStore } from "@/store";
import { ErrorLine, useAction } from "../pieces";
import { keyScopes, NewApiKeyDialog } from "./new-key-dialog";

const scopeLabel = (scope: string) => keyScopes.find((s) => s.scope === scope)?.label ?? scope;
const keyOf = (key: GatewayKey) => key.identifier;

// The table's rows are drawn only near the screen (a tool can hold thousands of keys), so each row
// is a grid of its own, on fixed columns that line up with the header's.
const columns = "grid grid-cols-[minmax(0,1.9fr)_minmax(0,1.4fr)_minmax(0,1.2fr)_minmax(0,0.9fr)_5.5rem] items-center gap-x-3 px-2";

/** One key. `onFailure` gets a failed revoke's text, and null when a revoke starts. */
export function ApiKeyRow({ gatewayKey, rowIndex, onFailure }: { gatewayKey: GatewayKey; rowIndex?: number; onFailure: (message: string | null) => void }) {
  const loadGatewayKeys = useAppStore((s) => s.loadGatewayKeys);
  const revoking = useAction();
  function revoke() {
    onFailure(null);
    void revoking.run(async () => {
      try {
        await deleteGatewayKey(gatewayKey.identifier);
      } catch (failure) {
        onFailure(errorText(failure));
        throw failure;
      }
      await loadGatewayKeys();
    });
  }
  return (
    <div role="row" aria-rowindex={rowIndex} className={cn(columns, "min-h-11 border-b py-2 transition-colors hover:bg-muted/50")}>
      <div role="cell" className="flex min-w-0 flex-wrap items-center gap-x-2 gap-y-1">
        <span className="min-w-0 break-words">{gatewayKey.label}</span>
        {gatewayKey.expired && (
          <Badge variant="outline" className="max-w-full text-[11px] whitespace-normal text-amber">
            expired — unused too long
          </Badge>
        )}
      </div>
      <div role="cell" className="flex min-w-0 flex-wrap gap-1">
        {gatewayKey.scopes.map((scope) => (
          <Badge key={scope} variant="secondary" className="text-[11px]">
            {scopeLabel(scope)}
          </Badge>
        ))}
      </div>
      <div role="cell" className={cn("min-w-0 break-words", gatewayKey.defaultModel !== "" && "font-mono text-[12px]")}>
        {gatewayKey.defaultModel !== "" ? gatewayKey.defaultModel : "—"}
      </div>
      <div role="cell" className="min-w-0 text-text-muted">
        {relativeTime(gatewayKey.lastUsedAt)}
      </div>
      <div role="cell" className="text-right">
        <Button size="xs" variant="outline" className="border-red/50 text-red hover:text-red" disabled={revoking.busy} onClick={revoke}>
          Revoke
        </Button>
      </div>
    </div>
  );
}

export function ApiKeysScreen() {
  const keys = useAppStore((s) => s.gatewayKeys);
  const availability = useAppStore((s) => s.keysAvailability);
  const [creating, setCreating] = useState(false);
  const [revokeError, setRevokeError] = useState<string | null>(null);
  const live = useMemo(() => keys.filter((key) => !key.revoked), [keys]);

  useEffect(() => {
    void useAppStore.getState().loadGatewayKeys();
  }, []);

  if (availability === "missing") {
    return (
      <PageFrame title="API keys" description="Keys for tools that reach your models through Quillmar.">
        <p className="text-[13px] text-text-muted">This device’s Quillmar is older than API keys — update it.</p>
      </PageFrame>
    );
  }
  return (
    <PageFrame title="API keys" description="Keys for tools that reach your models through Quillmar.">
      <div className="flex max-w-[56rem] flex-col gap-4">
        <div className="flex items-start justify-between gap-6">
          <p className="text-[13px] text-text-muted">
            Give each tool its own key: it can reach only what its scopes allow, never this device’s settings, and revoking one leaves the others working.
          </p>
          <Button size="sm" onClick={() => setCreating(true)}>
            <PlusIcon />
            New key
          </Button>
        </div>
        <ErrorLine text={revokeError} />
        <div role="table" aria-label="API keys" aria-rowcount={Math.max(live.length, 1) + 1} className="w-full text-[13px]">
          <div role="rowgroup">
            <div role="row" aria-rowindex={1} className={cn(columns, "h-10 border-b font-medium whitespace-nowrap")}>
              <div role="columnheader">Name</div>
              <div role="columnheader">Scopes</div>
              <div role="columnheader">Default model</div>
              <div role="columnheader">Last used</div>
              <div role="columnheader">
                <span className="sr-only">Actions</span>
              </div>
            </div>
          </div>
          {live.length === 0 ? (
            <div role="rowgroup">
              <div role="row" aria-rowindex={2} className={columns}>
                <div role="cell" aria-colspan={5} className="col-span-5 py-6 text-center text-text-muted">
                  No keys yet. Launching an agent from Agents creates one for it.
                </div>
              </div>
            </div>
          ) : (
            <VirtualList
              role="rowgroup"
              items={live}
              itemKey={keyOf}
              estimateSize={45}
              renderItem={(key, index) => <ApiKeyRow gatewayKey={key} rowIndex={index + 2} onFailure={setRevokeError} />}
            />
          )}
        </div>
      </div>
      {creating && <NewApiKeyDialog onClose={() => setCreating(false)} />}
    </PageFrame>
  );
}
