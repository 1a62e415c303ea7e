// Browsing the folders of any of the user's devices to choose where a session starts.
import { useEffect, useState } from "react";
import { ChevronLeft, Folder, FolderGit2, FolderPlus, House } from "lucide-react";
import { createFolder, fetchFolders, type FolderListing } from "@/agent/api/sessions";
import { Button, Dialog, DialogContent, DialogTitle, Input } from "@/kit";
import { errorText } from "@/look/error-text";
import { Spinner } from "../views";

/** A name the new folder can have: not blank, no separator, and not one of the two names every folder already holds. */
export function validFolderName(name: string): boolean {
  const trimmed = name.trim();
  return trimmed !== "" && trimmed !== "." && trimmed !== ".." && !/[/\\]/.test(trimmed);
}

export function RemoteFolderPicker({
  node,
  deviceName,
  initialPath,
  onChoose,
  onClose,
}: {
  node: string;
  deviceName: string;
  initialPath: string;
  onChoose: (path: string) => void;
  onClose: () => void;
}) {
  const [listing, setListing] = useState<FolderListing | null>(null);
  // "" is the device's start location.
  const [path, setPath] = useState(initialPath);
  // An error belongs to the place it happened at; moving on leaves it behind.
  const [error, setError] = useState<{ at: string; text: string } | null>(null);
  const [newName, setNewName] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let current = true;
    fetchFolders(node, path === "" ? undefined : path).then(
      (answer) => {
        if (current) setListing(answer);
      },
      (failure: unknown) => {
        if (!current) return;
        // A folder the device will not list sends the picker back to where it starts.
        if (path === "") setError({ at: path, text: errorText(failure) });
        else setPath("");
      },
    );
    return () => {
      current = false;
    };
  }, [node, path]);

  const shownError = error !== null && error.at === path ? error.text : "";
  const canCreateNow = newName !== null && validFolderName(newName) && !busy && listing !== null;

  const create = async () => {
    if (!canCreateNow || listing === null || newName === null) return;
    const target = `${listing.path.replace(/\/+$/, "")}/${newName.trim()}`;
    setBusy(true);
    setError(null);
    try {
      const created = await createFolder(node, target);
      setNewName(null);
      setPath(created.path !== "" ? created.path : target);
    } catch (failure) {
      setError({ at: path, text: errorText(failure) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="flex max-w-[32rem] flex-col gap-3 sm:max-w-[32rem]" aria-describedby={undefined}>
        <DialogTitle className="pr-6 text-[15px]">Choose a location on {deviceName}</DialogTitle>
        <div className="flex min-w-0 items-center gap-1">
          <Button
            variant="ghost"
            size="icon-sm"
            aria-label="Up one folder"
            title="Up one folder"
            disabled={listing === null || listing.parent === ""}
            onClick={() => listing && setPath(listing.parent)}
          >
            <ChevronLeft aria-hidden />
          </Button>
          <Button variant="ghost" size="icon-sm" aria-label="Start" title="Start" disabled={listing === null} onClick={() => setPath("")}>
            <House aria-hidden />
          </Button>
          <span className="min-w-0 flex-1 truncate font-mono text-[12px] text-text-muted" title={listing?.path}>
            {listing ? listing.path : "…"}
          </span>
          {listing?.canCreate && newName === null && (
            <Button variant="ghost" size="sm" onClick={() => setNewName("")}>
              <FolderPlus aria-hidden /> New folder
            </Button>
          )}
        </div>
        {newName !== null && (
          <div className="flex items-center gap-2">
            <Input
              autoFocus
              aria-label="New folder name"
              placeholder="folder name"
              value={newName}
              onChange={(event) => setNewName(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter") {
                  event.preventDefault();
                  void create();
                } else if (event.key === "Escape") {
                  event.preventDefault();
                  event.stopPropagation();
                  setNewName(null);
                }
              }}
              className="h-8 font-mono text-[12px]"
            />
            <Button size="sm" disabled={!canCreateNow} onClick={() => void create()}>
              Create
            </Button>
            <Button variant="ghost" size="sm" onClick={() => setNewName(null)}>
              Cancel
            </Button>
          </div>
        )}
        <div className="h-72 overflow-y-auto rounded-md border" role="group" aria-label="Folders">
          {listing === null ? (
            shownError === "" && (
              <div className="flex items-center gap-2 p-3 text-[13px] text-text-muted">
                <Spinner /> Reading {deviceName}…
              </div>
            )
          ) : listing.entries.length === 0 ? (
            <p className="p-3 text-[13px] text-text-muted">No folders in here.</p>
          ) : (
            listing.entries.map((entry) => (
              <button
                key={entry.path}
                type="button"
                onClick={() => setPath(entry.path)}
                className="flex w-full min-w-0 items-center gap-2 px-3 py-1.5 text-left text-[13px] hover:bg-surface-raised"
              >
                {entry.repository ? (
                  <FolderGit2 aria-hidden className="size-4 shrink-0 text-violet" />
                ) : (
                  <Folder aria-hidden className="size-4 shrink-0 text-text-faint" />
                )}
                <span className="min-w-0 truncate">{entry.name}</span>
                {entry.repository && entry.branch !== "" && (
                  <span className="shrink-0 text-[11px] text-text-faint">{entry.branch}</span>
                )}
              </button>
            ))
          )}
        </div>
        {shownError !== "" && <p className="text-[12px] text-red">{shownError}</p>}
        <div className="flex justify-end gap-2">
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={listing === null} onClick={() => listing && onChoose(listing.path)}>
            Choose this folder
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
