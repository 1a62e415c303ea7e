import type { SessionTranscript } from "@/transcript";

export interface FileTouch {
  path: string;
  reads: number;
  edits: number;
  /** The tool call that touched it last. */
  lastToolCallId: string;
}

const editKinds = new Set(["edit", "delete", "move"]);

/** Every file the session's tools read or changed, the most recently touched first. Commands are
 *  left out: what a shell command touched cannot be told from its locations. */
export function filesTouched(transcript: SessionTranscript): FileTouch[] {
  const touched = new Map<string, FileTouch>();
  const touch = (path: string, edit: boolean, toolCallId: string) => {
    if (path === "") return;
    const previous = touched.get(path) ?? { path, reads: 0, edits: 0, lastToolCallId: "" };
    // Deleting and setting again moves the entry to the end of the map's order.
    touched.delete(path);
    touched.set(path, {
      ...previous,
      reads: previous.reads + (edit ? 0 : 1),
      edits: previous.edits + (edit ? 1 : 0),
      lastToolCallId: toolCallId,
    });
  };
  for (const item of transcript.items) {
    if (item.kind !== "tool" || item.toolKind === "execute") continue;
    const diffs = item.content.filter((content) => content.type === "diff");
    if (diffs.length > 0) {
      for (const diff of diffs) touch(diff.path, true, item.id);
    } else {
      const edit = editKinds.has(item.toolKind);
      for (const location of item.locations) touch(location.path, edit, item.id);
    }
  }
  return [...touched.values()].reverse();
}
