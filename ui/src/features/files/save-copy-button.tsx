import { useState } from "react";
import { failureText, saveFile } from "./files";

/** A button that saves bytes to a file the user names, with the outcome beside it. */
export function SaveCopyButton({
  fileName,
  getBlob,
  label = "Save a copy…",
}: {
  fileName: string;
  getBlob: () => Blob | Promise<Blob>;
  label?: string;
}) {
  const [note, setNote] = useState<string | null>(null);
  const save = async () => {
    let blob: Blob;
    try {
      blob = await getBlob();
    } catch (error) {
      setNote(failureText(error, "could not save"));
      return;
    }
    setNote(await saveFile(fileName, blob));
  };
  return (
    <div className="no-select inline-flex items-center gap-2.5">
      {note !== null && <span className="text-[11px] text-text-faint">{note}</span>}
      <button
        type="button"
        className="rounded-md bg-surface-raised px-3 py-1.5 text-[11px] text-text"
        onClick={() => void save()}
      >
        {label}
      </button>
    </div>
  );
}
