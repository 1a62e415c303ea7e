import { useId, useState } from "react";
import { createGatewayKey, type GatewayScope } from "@/agent/api/catalog";
import { Alert, AlertDescription } from "@/kit/alert";
import { Button } from "@/kit/button";
import { Checkbox } from "@/kit/checkbox";
import { CopyField } from "@/kit/copy-field";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { Input } from "@/kit/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/kit/select";
import { useAppStore } from "@/store";
import { ErrorLine, Hint, useAction } from "../pieces";

export const keyScopes: { scope: GatewayScope; label: string; detail: string }[] = [
  { scope: "models", label: "Models", detail: "chat and completions on /v1" },
  { scope: "tools", label: "Tools", detail: "shared tool servers over MCP" },
  { scope: "fleet", label: "Fleet control", detail: "start and stop models on your devices" },
];

const noModel = "none";
// A model's choice carries a prefix, so that a model named "none" is not the choice of none.
const modelChoice = (model: string) => `model:${model}`;

function ScopeBox({ label, detail, on, onChange }: { label: string; detail: string; on: boolean; onChange: (on: boolean) => void }) {
  const id = useId();
  return (
    <div className="flex items-start gap-2">
      <Checkbox id={id} className="mt-0.5" checked={on} onCheckedChange={(checked) => onChange(checked === true)} />
      <label htmlFor={id} className="flex flex-col gap-0.5">
        <span className="text-[13px]">{label}</span>
        <span className="text-[12px] text-text-muted">{detail}</span>
      </label>
    </div>
  );
}

/** Creates a key and shows its secret once. The secret lives only in this dialog's state: closing it loses it for good. */
export function NewApiKeyDialog({ onClose }: { onClose: () => void }) {
  const directory = useAppStore((s) => s.modelDirectory);
  const loadGatewayKeys = useAppStore((s) => s.loadGatewayKeys);
  const [name, setName] = useState("");
  const [scopes, setScopes] = useState<GatewayScope[]>(["models"]);
  const [defaultModel, setDefaultModel] = useState(noModel);
  const { busy, error, run } = useAction();
  const [secret, setSecret] = useState<string | null>(null);
  const nameId = useId();
  const modelId = useId();
  const serving = [...new Set((directory?.models ?? []).filter((m) => m.state === "serving" && m.name !== "").map((m) => m.name))];

  async function create() {
    const created = await run(async () => {
      const model = defaultModel === noModel ? undefined : defaultModel.slice(modelChoice("").length);
      const answer = await createGatewayKey(name.trim(), scopes, model);
      setSecret(answer.secret);
    });
    if (created) void loadGatewayKeys();
  }

  return (
    // While the key is being made the dialog stays: closed now, its secret would never be shown.
    <Dialog open onOpenChange={(open) => !open && !busy && onClose()}>
      <DialogContent className="sm:max-w-lg" showCloseButton={!busy}>
        {secret !== null ? (
          <>
            <DialogHeader>
              <DialogTitle>Your new key</DialogTitle>
              <DialogDescription>Copy it now — Quillmar keeps only a fingerprint of it and cannot show it again.</DialogDescription>
            </DialogHeader>
            <CopyField value={secret} multiline />
            <DialogFooter>
              <Button onClick={onClose}>Done</Button>
            </DialogFooter>
          </>
        ) : (
          <>
            <DialogHeader>
              <DialogTitle>New API key</DialogTitle>
              <DialogDescription>Name it for what will hold it, so you know which to revoke.</DialogDescription>
            </DialogHeader>
            <div className="flex flex-col gap-4">
              <div className="flex flex-col gap-1.5">
                <label htmlFor={nameId} className="text-[12px] text-text-muted">
                  Name
                </label>
                <Input id={nameId} placeholder="Continue in VS Code" value={name} onChange={(event) => setName(event.target.value)} />
              </div>
              <div className="flex flex-col gap-2" role="group" aria-label="It may use">
                <span className="text-[12px] text-text-muted">It may use</span>
                {keyScopes.map(({ scope, label, detail }) => (
                  <ScopeBox
                    key={scope}
                    label={label}
                    detail={detail}
                    on={scopes.includes(scope)}
                    onChange={(on) => setScopes((old) => (on ? [...old.filter((s) => s !== scope), scope] : old.filter((s) => s !== scope)))}
                  />
                ))}
              </div>
              <div className="flex flex-col gap-1.5">
                <span id={modelId} className="text-[12px] text-text-muted">
                  Default model
                </span>
                <Select value={defaultModel} onValueChange={setDefaultModel}>
                  <SelectTrigger aria-labelledby={modelId} className="w-full">
                    <SelectValue />
                  </SelectTrigger>
                  <SelectContent>
                    <SelectItem value={noModel}>None — the tool names the model</SelectItem>
                    {serving.map((model) => (
                      <SelectItem key={model} value={modelChoice(model)}>
                        {model}
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
                <Hint>Answers requests for a model your fleet does not have — for tools that insist on their own model names.</Hint>
              </div>
              {scopes.includes("fleet") && (
                <Alert>
                  <AlertDescription>Fleet control lets the tool start and stop models on every device.</AlertDescription>
                </Alert>
              )}
              <ErrorLine text={error} />
            </div>
            <DialogFooter>
              <Button variant="outline" disabled={busy} onClick={onClose}>
                Cancel
              </Button>
              <Button disabled={busy || name.trim() === "" || scopes.length === 0} onClick={() => void create()}>
                Create key
              </Button>
            </DialogFooter>
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}
