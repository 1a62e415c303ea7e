import { useId, useState } from "react";
import { updateRuntime, type Runtime, type RuntimeChange } from "@/agent/api/catalog";
import { errorMessage } from "@/agent/errors";
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Input, Label } from "@/kit";
import { useAppStore } from "@/store";
import { ErrorLine, LinkifiedText } from "./notes";
import { capitalised, initialSettingsFields, settingOf, settingsPatch, type SettingsFields } from "./runtime-texts";

/** A runtime's address, key and context length, changed on this device only. */
export function RuntimeSettingsDialog({ runtime, onClose }: { runtime: Runtime; onClose: () => void }) {
  const loadRuntimes = useAppStore((s) => s.loadRuntimes);
  const [fields, setFields] = useState<SettingsFields>(() => initialSettingsFields(runtime));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const ids = useId();

  const address = settingOf(runtime, "baseUrl");
  const key = settingOf(runtime, "apiKey");
  const context = settingOf(runtime, "contextLength");
  const cloud = runtime.runtimeClass === "cloud";
  const keySet = runtime.apiKeySet || key?.set === true;

  async function save(patch: RuntimeChange) {
    setSaving(true);
    setError(null);
    try {
      await updateRuntime(runtime.name, patch);
      await loadRuntimes();
    } catch (failure) {
      setError(errorMessage(failure, "could not save the settings"));
      setSaving(false);
      return;
    }
    setSaving(false);
    onClose();
  }

  const hold = (event: Event) => {
    if (saving) event.preventDefault();
  };

  const addressField = address && (
    <div className="flex flex-col gap-1.5">
      <Label htmlFor={`${ids}-address`}>{address.label}</Label>
      <Input
        id={`${ids}-address`}
        value={fields.address}
        placeholder={address.defaultValue}
        spellCheck={false}
        onChange={(event) => setFields({ ...fields, address: event.target.value })}
      />
    </div>
  );
  const keyField = key && (
    <div className="flex flex-col gap-1.5">
      <Label htmlFor={`${ids}-key`}>{key.label}</Label>
      <Input
        id={`${ids}-key`}
        type="password"
        autoComplete="new-password"
        autoFocus={cloud}
        value={fields.key}
        placeholder={keySet ? "A key is set — type to replace it" : "None set"}
        onChange={(event) => setFields({ ...fields, key: event.target.value })}
      />
      {key.hint !== "" && (
        <p className="text-[12px] text-text-muted">
          <LinkifiedText text={capitalised(key.hint)} />.
        </p>
      )}
    </div>
  );
  return (
    <Dialog open onOpenChange={(open) => !open && !saving && onClose()}>
      <DialogContent className="sm:max-w-[28rem]" onEscapeKeyDown={hold} onPointerDownOutside={hold} onInteractOutside={hold}>
        <DialogHeader>
          <DialogTitle>{`${runtime.displayName} settings`}</DialogTitle>
          <DialogDescription>Changed on this device only.</DialogDescription>
        </DialogHeader>
        <form
          className="flex flex-col gap-4"
          onSubmit={(event) => {
            event.preventDefault();
            if (!saving) void save(settingsPatch(runtime, fields));
          }}
        >
          {cloud ? keyField : addressField}
          {cloud ? addressField : keyField}
          {context && (
            <div className="flex flex-col gap-1.5">
              <Label htmlFor={`${ids}-context`}>{context.label}</Label>
              <Input
                id={`${ids}-context`}
                inputMode="numeric"
                value={fields.context}
                placeholder={`${context.defaultValue} (Quillmar's default, never more than a model takes)`}
                onChange={(event) => setFields({ ...fields, context: event.target.value.replace(/\D/g, "") })}
              />
            </div>
          )}
          <ErrorLine text={error} />
          <DialogFooter>
            {keySet && (
              <Button type="button" variant="ghost" className="sm:mr-auto" disabled={saving} onClick={() => void save({ apiKey: "" })}>
                Remove key
              </Button>
            )}
            <Button type="button" variant="outline" disabled={saving} onClick={onClose}>
              Cancel
            </Button>
            <Button type="submit" disabled={saving}>
              Save
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
