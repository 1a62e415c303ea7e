import { useId, useState } from "react";
import { applyEditorConfig, type Integration } from "@/agent/api/catalog";
import { errorMessage } from "@/agent/errors";
import {
  Alert,
  AlertDescription,
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from "@/kit";
import { useAppStore } from "@/store";
import { editedSince } from "./integration-texts";

/** Writes a model of the fleet into the agent's own editor configuration. */
export function EditorSetupDialog({ integration, onClose }: { integration: Integration; onClose: () => void }) {
  const directoryModels = useAppStore((s) => s.modelDirectory?.models);
  const loadIntegrations = useAppStore((s) => s.loadIntegrations);
  const editor = integration.editor;
  const [model, setModel] = useState(editor?.applied ? editor.model : "");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [edited, setEdited] = useState(false);
  const [written, setWritten] = useState<{ files: string[]; note: string } | null>(null);
  const ids = useId();

  if (!editor) return null;
  const choices = [
    ...new Set(
      (directoryModels ?? [])
        .filter((m) => m.state === "serving" && m.online && m.modality === "chat" && m.worksWith.includes(integration.identifier))
        .map((m) => m.name),
    ),
  ];

  async function write(force: boolean) {
    setBusy(true);
    setError(null);
    try {
      const answer = await applyEditorConfig(integration.identifier, model, force);
      setWritten({ files: answer.files, note: answer.note });
      setEdited(false);
      void loadIntegrations();
    } catch (failure) {
      setError(errorMessage(failure, "could not write the configuration"));
      setEdited(editedSince(failure));
    } finally {
      setBusy(false);
    }
  }

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="sm:max-w-[32rem]">
        <DialogHeader>
          <DialogTitle>{`${integration.displayName} in ${editor.editor}`}</DialogTitle>
          <DialogDescription>
            {`Quillmar adds the model to ${integration.displayName}’s own config, with a key of its own, and can take it back out.`}
          </DialogDescription>
        </DialogHeader>
        {written === null ? (
          <div className="flex flex-col gap-1.5">
            <Label id={`${ids}-model`}>Model</Label>
            <Select value={model === "" ? undefined : model} onValueChange={setModel}>
              <SelectTrigger className="w-full font-mono" aria-labelledby={`${ids}-model`}>
                <SelectValue placeholder="Choose a model" />
              </SelectTrigger>
              <SelectContent>
                {choices.map((name) => (
                  <SelectItem key={name} value={name} className="font-mono">
                    {name}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
            {choices.length === 0 && (
              <p className="text-[12px] text-text-muted">Nothing your devices serve right now speaks its dialect.</p>
            )}
          </div>
        ) : (
          <div className="flex min-w-0 flex-col gap-2">
            <p className="text-[13px]">Written:</p>
            <pre className="rounded-md border bg-surface px-3 py-2 font-mono text-[12px] break-all whitespace-pre-wrap">
              {written.files.join("\n")}
            </pre>
            {written.note !== "" && <p className="text-[12px] text-text-muted">{written.note}</p>}
          </div>
        )}
        {error !== null && (
          <Alert variant="destructive">
            <AlertDescription>{error}</AlertDescription>
          </Alert>
        )}
        <DialogFooter>
          <Button variant="ghost" onClick={onClose}>
            {written === null ? "Cancel" : "Done"}
          </Button>
          {written === null && edited && (
            <Button variant="outline" disabled={busy || model === ""} onClick={() => void write(true)}>
              Replace my edits
            </Button>
          )}
          {written === null && (
            <Button disabled={busy || model === ""} onClick={() => void write(false)}>
              {editor.applied ? "Switch model" : `Add to ${editor.editor}`}
            </Button>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
