// The conversation of an agent session with its footer, files panel and file viewer.
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from "react";
import {
  SessionContext,
  SessionControls,
  SessionStatusStrip,
  Spinner,
  TranscriptItems,
  useSessionAnswers,
  type FileSource,
  type SessionAbilities,
  type SessionContextValue,
} from "../views";
import type { SessionTranscript } from "@/transcript";
import { browserFile } from "@/features/files";
import { useAppStore } from "@/store";
import { SessionComposer, type AddFiles } from "../composer/composer";
import { FileViewerDialog } from "../files/file-viewer";
import { SessionFilesPanel } from "../files/files-panel";
import { filesTouched } from "../files/files-touched";
import { useFollowBottom } from "../views/follow-bottom";

const holdsFiles = (event: DragEvent) => [...event.dataTransfer.types].includes("Files");

export interface SessionBodyProps {
  node: string;
  identifier: string;
  transcript: SessionTranscript;
  ended: string | null;
  running: boolean;
  canContinue: boolean;
  abilities: SessionAbilities;
  agentName: string;
  workspace: string;
  filesOpen: boolean;
  onOpenFiles: () => void;
  onCloseFiles: () => void;
}

export function SessionBody({
  node,
  identifier,
  transcript,
  ended,
  running,
  canContinue,
  abilities,
  agentName,
  workspace,
  filesOpen,
  onOpenFiles,
  onCloseFiles,
}: SessionBodyProps) {
  const showSession = useAppStore((s) => s.showSession);
  const [failure, setFailure] = useState("");
  const [viewing, setViewing] = useState<FileSource | null>(null);
  const [focus, setFocus] = useState<{ id: string; count: number } | null>(null);
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(() => new Set());
  const [dragging, setDragging] = useState(false);
  const addFiles = useRef<AddFiles | null>(null);
  // The elements of the column the drag is over: it enters each child before it leaves the one
  // before, so the drag has left the column (or was cancelled) when none is left.
  const dragOver = useRef(new Set<EventTarget>());

  const answers = useSessionAnswers(node, identifier, setFailure);
  const canReadFiles = abilities.canReadFiles;
  const openFile = useCallback(
    (path: string) => {
      if (canReadFiles) setViewing({ kind: "file", node, identifier, path });
    },
    [canReadFiles, node, identifier],
  );
  const showTool = useCallback((id: string) => setFocus((previous) => ({ id, count: (previous?.count ?? 0) + 1 })), []);
  const context = useMemo<SessionContextValue>(
    () => ({ node, identifier, abilities, agentName, workspace, openFile, preview: setViewing, showTool }),
    [node, identifier, abilities, agentName, workspace, openFile, showTool],
  );
  const onOpenSubagent = useCallback((id: string) => showSession({ node, identifier: id }), [showSession, node]);
  const onDismiss = useCallback((key: string) => setDismissed((previous) => new Set(previous).add(key)), []);
  const onShowRequest = useCallback((id: string) => {
    document.getElementById(id)?.scrollIntoView({ behavior: "smooth", block: "center" });
  }, []);

  const files = useMemo(() => filesTouched(transcript), [transcript]);
  const changedFiles = files.filter((file) => file.edits > 0).length;

  const { column, content, onScroll } = useFollowBottom(transcript);

  const endDrag = useCallback(() => {
    dragOver.current.clear();
    setDragging(false);
  }, []);
  const onDragOver = (event: DragEvent) => {
    if (addFiles.current === null || !holdsFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
    dragOver.current.add(event.target);
    setDragging(true);
  };
  const onDragLeave = (event: DragEvent) => {
    const over = dragOver.current;
    over.delete(event.target);
    // An element drawn anew under the pointer never tells that the drag left it.
    for (const target of over) if (target instanceof Node && !target.isConnected) over.delete(target);
    if (over.size === 0) setDragging(false);
  };
  const onDrop = (event: DragEvent) => {
    const add = addFiles.current;
    endDrag();
    if (add === null || !holdsFiles(event)) return;
    event.preventDefault();
    // Only measured here; the composer reads what it accepts.
    add([...event.dataTransfer.files].map((file) => browserFile(file)));
  };

  // A drag that ends anywhere else (dropped outside the column, cancelled with Escape) ends here too.
  useEffect(() => {
    if (!dragging) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") endDrag();
    };
    window.addEventListener("drop", endDrag, true);
    window.addEventListener("dragend", endDrag, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("drop", endDrag, true);
      window.removeEventListener("dragend", endDrag, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [dragging, endDrag]);

  const empty = transcript.items.length === 0 && ended === null;
  return (
    <SessionContext.Provider value={context}>
      <div className="flex min-h-0 flex-1">
        <div className="flex min-w-0 flex-1 flex-col">
          <div className="relative flex min-h-0 flex-1 flex-col">
            <div
              ref={column}
              data-testid="conversation"
              className="min-h-0 flex-1 overflow-y-auto px-6 py-5"
              onScroll={onScroll}
              onDragEnter={onDragOver}
              onDragOver={onDragOver}
              onDragLeave={onDragLeave}
              onDrop={onDrop}
            >
              <div ref={content} className="mx-auto flex max-w-3xl flex-col gap-3">
                {empty && (
                  <p className="py-10 text-center text-[13px] text-text-muted">
                    {agentName} is ready. Tell it what to do — it works in this session’s folder and asks before it acts.
                  </p>
                )}
                <TranscriptItems
                  transcript={transcript}
                  agentName={agentName}
                  focus={focus}
                  dismissed={dismissed}
                  onAnswer={answers.answerPermission}
                  onAnswerQuestion={answers.answerQuestion}
                  onOpenSubagent={onOpenSubagent}
                  onDismiss={onDismiss}
                />
                {transcript.working && running && (
                  <div className="flex items-center gap-1.5 text-[13px] text-text-muted">
                    <Spinner /> Working…
                  </div>
                )}
                {ended !== null && !canContinue && <p className="text-[13px] text-text-muted">{ended}</p>}
              </div>
            </div>
            {dragging && (
              <div className="pointer-events-none absolute inset-3 flex items-center justify-center rounded-xl border-2 border-dashed border-blue bg-background/80 text-[14px] text-text">
                Drop to attach to your message
              </div>
            )}
          </div>
          <div className="border-t px-6 py-3">
            <div className="mx-auto flex max-w-3xl flex-col gap-2">
              {failure !== "" && <p className="text-[12px] text-red">{failure}</p>}
              {(running || canContinue) && (
                <SessionStatusStrip transcript={transcript} changedFiles={changedFiles} onShowRequest={onShowRequest} onShowFiles={onOpenFiles} />
              )}
              {running && <SessionControls session={transcript.session} canConfigure={abilities.canConfigure} onChoose={answers.chooseControl} />}
              <SessionComposer transcript={transcript} running={running} canContinue={canContinue} addFilesRef={addFiles} />
            </div>
          </div>
        </div>
        {filesOpen && <SessionFilesPanel files={files} workspace={workspace} onClose={onCloseFiles} />}
      </div>
      <FileViewerDialog source={viewing} onClose={() => setViewing(null)} />
    </SessionContext.Provider>
  );
}
