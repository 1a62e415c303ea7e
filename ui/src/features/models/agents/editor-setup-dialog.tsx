import { useId, useMemo, useState } from "react";
import { applyEditorConfig, type DirectoryModel, type Integration } from "@/agent/api/catalog";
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
} from "@/kit";
import { useAction } from "@/kit/actions";
import { useAppStore } from "@/store";
import { editedSince } from "./integration-texts";
import { ModelSelect } from "./model-select";

/** The models the agent's editor can be set to: serving now, online, for chat, and usable by the agent. */
export function editorChoices(models: readonly DirectoryModel[], agent: string): string[] {
  const names = new Set<string>();
  for (const m of models) {
    if (m.state === "serving" && m.online && m.modality === "chat" && m.worksWith.includes(agent)) names.add(m.name);
  }
  return [...names];
}

/** Writes a model of the fleet into the agent's own editor configuration. */
export function EditorSetupDialog({ integration, onClose }: { integration: Integration; onClose: () => void }) {
  const directoryModels = useAppStore((s) => s.modelDirectory?.models);
  const loadIntegrations = useAppStore((s) => s.loadIntegrations);
  const editor = integration.editor;
  const [model, setModel] = useState(editor?.applied ? editor.model : "");
  const writing = useAction((failure) => errorMessage(failure, "could not write the configuration"));
  const [edited, setEdited] = useState(false);
  const [written, setWritten] = useState<{ files: string[]; note: string } | null>(null);
  const ids = useId();

  const choices = useMemo(() => editorChoices(directoryModels ?? [], integration.identifier), [directoryModels, integration.identifier]);
  if (!editor) return null;
  const busy = writing.busy;
  const error = writing.error;

  const write = (force: boolean) =>
    void writing.run(async (live) => {
      try {
        const answer = await applyEditorConfig(integration.identifier, model, force);
        if (!live()) return;
        setWritten({ files: answer.files, note: answer.note });
        setEdited(false);
        void loadIntegrations();
      } catch (failure) {
        if (live()) setEdited(editedSince(failure));
        throw failure;
      }
    });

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
            <ModelSelect names={choices} value={model} onValueChange={setModel} disabled={busy} placeholder="Choose a model" labelledBy={`${ids}-model`} />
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
            <Button variant="outline" disabled={busy || model === ""} onClick={() => write(true)}>
              Replace my edits
            </Button>
          )}
          {written === null && (
            <Button disabled={busy || model === ""} onClick={() => write(false)}>
              {editor.applied ? "Switch model" : `Add to ${editor.editor}`}
            </Button>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
