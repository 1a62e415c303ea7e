import { useEffect, useState } from "react";
import { PlusIcon } from "lucide-react";
import { deleteGatewayKey, type GatewayKey } from "@/agent/api/catalog";
import { Badge } from "@/kit/badge";
import { Button } from "@/kit/button";
import { PageFrame } from "@/kit/page-frame";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/kit/table";
import { relativeTime } from "@/look/display";
import { errorText } from "@/look/error-text";
import { useAppStore } from "@/store";
import { ErrorLine } from "../pieces";
import { keyScopes, NewApiKeyDialog } from "./new-key-dialog";

const scopeLabel = (scope: string) => keyScopes.find((s) => s.scope === scope)?.label ?? scope;

export function ApiKeyRow({ gatewayKey, onFailure }: { gatewayKey: GatewayKey; onFailure: (message: string) => void }) {
  const loadGatewayKeys = useAppStore((s) => s.loadGatewayKeys);
  async function revoke() {
    try {
      await deleteGatewayKey(gatewayKey.identifier);
    } catch (failure) {
      onFailure(errorText(failure));
      return;
    }
    await loadGatewayKeys();
  }
  return (
    <TableRow>
      <TableCell className="whitespace-normal">
        <span className="break-words">{gatewayKey.label}</span>
        {gatewayKey.expired && (
          <Badge variant="outline" className="ml-2 text-[11px] text-amber">
            expired — unused too long
          </Badge>
        )}
      </TableCell>
      <TableCell>
        <div className="flex flex-wrap gap-1">
          {gatewayKey.scopes.map((scope) => (
            <Badge key={scope} variant="secondary" className="text-[11px]">
              {scopeLabel(scope)}
            </Badge>
          ))}
        </div>
      </TableCell>
      <TableCell className={gatewayKey.defaultModel !== "" ? "font-mono text-[12px]" : undefined}>
        {gatewayKey.defaultModel !== "" ? gatewayKey.defaultModel : "—"}
      </TableCell>
      <TableCell className="text-text-muted">{relativeTime(gatewayKey.lastUsedAt)}</TableCell>
      <TableCell className="text-right">
        <Button size="xs" variant="outline" className="border-red/50 text-red hover:text-red" onClick={() => void revoke()}>
          Revoke
        </Button>
      </TableCell>
    </TableRow>
  );
}

export function ApiKeysScreen() {
  const keys = useAppStore((s) => s.gatewayKeys);
  const availability = useAppStore((s) => s.keysAvailability);
  const [creating, setCreating] = useState(false);
  const [revokeError, setRevokeError] = useState<string | null>(null);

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
  const live = keys.filter((key) => !key.revoked);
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
        <Table className="text-[13px]">
          <TableHeader>
            <TableRow>
              <TableHead>Name</TableHead>
              <TableHead>Scopes</TableHead>
              <TableHead>Default model</TableHead>
              <TableHead>Last used</TableHead>
              <TableHead>
                <span className="sr-only">Actions</span>
              </TableHead>
            </TableRow>
          </TableHeader>
          <TableBody>
            {live.length === 0 ? (
              <TableRow>
                <TableCell colSpan={5} className="py-6 text-center text-text-muted">
                  No keys yet. Launching an agent from Agents creates one for it.
                </TableCell>
              </TableRow>
            ) : (
              live.map((key) => (
                <ApiKeyRow
                  key={key.identifier}
                  gatewayKey={key}
                  onFailure={(message) => {
                    setRevokeError(message);
                  }}
                />
              ))
            )}
          </TableBody>
        </Table>
      </div>
      {creating && <NewApiKeyDialog onClose={() => setCreating(false)} />}
    </PageFrame>
  );
}
