// Every file the session read or changed, beside the conversation.
import { FilePen, FileText, Locate, X } from "lucide-react";
import { Button } from "@/kit";
import { cn } from "@/look/cn";
import { relativeToWorkspace, useSessionContext } from "../views";
import type { FileTouch } from "./files-touched";

function FileRow({ file, workspace }: { file: FileTouch; workspace: string }) {
  const { abilities, openFile, showTool } = useSessionContext();
  const changed = file.edits > 0;
  const path = relativeToWorkspace(file.path, workspace);
  const Icon = changed ? FilePen : FileText;
  return (
    <li className="group flex min-w-0 items-center gap-1.5 rounded-md px-2 py-1 hover:bg-surface-raised/60">
      <Icon aria-hidden className={cn("size-3.5 shrink-0", changed ? "text-amber" : "text-text-muted")} />
      <button
        type="button"
        disabled={!abilities.canReadFiles}
        title={abilities.canReadFiles ? `Open ${path}` : path}
        onClick={() => openFile(file.path)}
        className="min-w-0 flex-1 truncate text-left font-mono text-[11px] enabled:hover:underline disabled:cursor-default"
      >
        {path}
      </button>
      {changed && <span className="shrink-0 text-[10px] text-text-faint">{file.edits}×</span>}
      <Button
        variant="ghost"
        size="icon-xs"
        title="Show the tool call"
        aria-label="Show the tool call"
        onClick={() => showTool(file.lastToolCallId)}
        className="opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
      >
        <Locate aria-hidden />
      </Button>
    </li>
  );
}

function Group({ title, files, workspace }: { title: string; files: FileTouch[]; workspace: string }) {
  if (files.length === 0) return null;
  return (
    <section aria-label={title} className="flex flex-col gap-0.5">
      <h3 className="px-2 pt-2 pb-1 text-[11px] text-text-muted">{title}</h3>
      <ul className="flex flex-col">
        {files.map((file) => (
          <FileRow key={file.path} file={file} workspace={workspace} />
        ))}
      </ul>
    </section>
  );
}

export function SessionFilesPanel({ files, workspace, onClose }: { files: FileTouch[]; workspace: string; onClose: () => void }) {
  const { abilities } = useSessionContext();
  return (
    <aside aria-label="Files" className="flex w-72 shrink-0 flex-col border-l bg-background">
      <div className="no-select flex items-center justify-between border-b px-3 py-2">
        <h2 className="text-[13px] font-medium">Files</h2>
        <Button variant="ghost" size="icon-xs" aria-label="Close the files panel" title="Close the files panel" onClick={onClose}>
          <X aria-hidden />
        </Button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-1 pb-2">
        {files.length === 0 ? (
          <p className="px-2 py-3 text-[12px] text-text-muted">No file read or changed yet.</p>
        ) : (
          <>
            <Group title="Changed" files={files.filter((file) => file.edits > 0)} workspace={workspace} />
            <Group title="Read" files={files.filter((file) => file.edits === 0)} workspace={workspace} />
          </>
        )}
      </div>
      {!abilities.canReadFiles && files.length > 0 && (
        <p className="border-t px-3 py-2 text-[11px] text-text-muted">
          Opening a file needs a newer Quillmar on the device this session runs on.
        </p>
      )}
    </aside>
  );
}
