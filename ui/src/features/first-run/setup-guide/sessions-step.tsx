import { useId, useState, type FormEvent } from "react";
import { FolderIcon, PlusIcon, XIcon } from "lucide-react";
import { Button } from "@/kit/button";
import { ToggleSwitch } from "@/kit/toggle-switch";
import { cn } from "@/look/cn";
import { useAppStore } from "@/store";
import { ErrorLine, fieldClass } from "../fields";
import { pickDirectory } from "../links";
import { StepCard } from "./step-card";
import { addWorkspaceRoot, removeWorkspaceRoot, sessionsReady, thisSessionDevice, useSessionPolicySaver } from "./policy";

const description =
  "Only your own devices can. A session on one of your GitHub repositories gets its own copy and branch in the Quillmar folder here, through this computer's GitHub sign-in (gh auth login) — your checkouts stay as they are. Add a folder only to let sessions start in a checkout you keep yourself; it is where an agent starts, not a sandbox around it.";

export function SessionsStep({ number }: { number: number }) {
  const sessions = useAppStore((s) => s.sessions);
  const { policy, change, failure } = useSessionPolicySaver();
  const [folder, setFolder] = useState("");
  const switchLabel = useId();
  const title = "Let your other devices start work here";
  if (!sessions || policy === null) {
    return <StepCard number={number} ready={false} title={title} description="Reading this computer's session settings…" />;
  }
  const here = thisSessionDevice(sessions);
  const ready = sessionsReady(policy.enabled, here?.remoteAvailable);

  async function add(text: string) {
    if (policy === null || addWorkspaceRoot(policy, text) === policy) return;
    await change((current) => addWorkspaceRoot(current, text));
    setFolder("");
  }
  function submit(event: FormEvent) {
    event.preventDefault();
    void add(folder);
  }
  async function choose() {
    const chosen = await pickDirectory("A folder sessions may start in").catch(() => null);
    if (chosen) await add(chosen);
  }

  const content = (
    <>
      {policy.workspaceRoots.length > 0 && (
        <ul className="flex flex-col gap-1">
          {policy.workspaceRoots.map((root) => (
            <li key={root} className="flex min-w-0 items-center gap-2">
              <FolderIcon className="size-3.5 shrink-0 text-text-faint" aria-hidden />
              <span className="min-w-0 flex-1 truncate font-mono text-[12px]" title={root}>
                {root}
              </span>
              <Button
                variant="ghost"
                size="icon-xs"
                title="Remove"
                aria-label="Remove"
                onClick={() => void change((current) => removeWorkspaceRoot(current, root))}
              >
                <XIcon />
              </Button>
            </li>
          ))}
        </ul>
      )}
      <form className="flex items-center gap-2" onSubmit={submit}>
        <input
          type="text"
          aria-label="Folder"
          placeholder="~/code"
          value={folder}
          onChange={(e) => setFolder(e.target.value)}
          spellCheck={false}
          className={cn(fieldClass, "min-w-0 flex-1 py-[7px] font-mono text-[12px]")}
        />
        <Button type="button" variant="outline" size="sm" onClick={() => void choose()}>
          Choose…
        </Button>
        <Button type="submit" variant="outline" size="sm" disabled={folder.trim() === ""}>
          <PlusIcon />
          Add
        </Button>
      </form>
      <div className="flex items-center gap-3">
        <ToggleSwitch
          on={policy.enabled}
          onChange={(enabled) => void change((current) => ({ ...current, enabled }))}
          labelledBy={switchLabel}
        />
        <span id={switchLabel} className="text-[13px]">
          Allow sessions from my other devices
        </span>
      </div>
      {policy.enabled && here?.remoteAvailable === false && here.unavailableReason !== "" && (
        <p className="text-[12px] text-amber">Your other devices can’t reach sessions here yet: {here.unavailableReason}.</p>
      )}
      <ErrorLine text={failure} />
    </>
  );
  return <StepCard number={number} ready={ready} title={title} description={description} content={content} />;
}
