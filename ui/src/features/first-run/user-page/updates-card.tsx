import type { UpdateState } from "@/agent/api/fleet";
import { useUpdater, type UpdaterState } from "@/features/updater";
import { SectionCard, SectionLabel, SmallActionButton } from "@/kit/pieces";
import { cn } from "@/look/cn";
import { useAppStore } from "@/store";
import { downloadPageAddress, withoutScheme } from "../addresses";
import { openExternalUrl } from "../links";

export function describeUpdateState(state: UpdaterState): string {
  switch (state.phase) {
    case "checking":
      return "checking for a newer version…";
    case "current":
      return "this is the newest published version";
    case "available":
      return `version ${state.version} is available`;
    case "downloading":
      return `downloading version ${state.version} — ${state.percent}%`;
    case "ready":
      return `version ${state.version} is ready — restart to run it`;
    case "manual":
      return `this copy belongs to the package manager — \`sudo apt upgrade\` updates it once the Quillmar apt source is added (${withoutScheme(downloadPageAddress)}); otherwise download the new package there`;
    case "unsigned":
      return "this build carries no updater key, so it cannot check for newer versions — a local or unsigned build";
    case "unreachable":
      return "could not reach the update feed — offline, or the feed is down; the check runs again on demand";
    case "signature":
      return "the update feed answered, but the bundle's signature did not verify — not installed";
    case "failed":
      return `the update check failed: ${state.reason}`;
  }
}

/** A sentence whose back-quoted parts are commands, set as code. */
function withCommands(sentence: string) {
  return sentence.split("`").map((part, index) =>
    index % 2 === 1 ? (
      <code key={index} className="font-mono">
        {part}
      </code>
    ) : (
      part
    ),
  );
}

/** The agent's own version line: what runs, what is published, and who updates it. */
export function daemonUpdateLine(update: UpdateState): string {
  let line = `daemon ${update.current} · published ${update.latest}`;
  if (update.minimum !== "") line += ` · fleet minimum ${update.minimum}`;
  line += update.managedBy === "" ? " · updates itself" : ` · updated by ${update.managedBy}`;
  return line;
}

function UpdateAction({ state, check, install, restart }: Omit<ReturnType<typeof useUpdater>, "required">) {
  switch (state.phase) {
    case "available":
      return (
        <button type="button" className="button emphasized" onClick={() => void install()}>
          Install
        </button>
      );
    case "ready":
      return (
        <button type="button" className="button emphasized" onClick={() => void restart()}>
          Restart now
        </button>
      );
    case "manual":
      return <SmallActionButton label="Open the download page" onClick={() => void openExternalUrl(downloadPageAddress)} />;
    case "current":
    case "failed":
    case "unreachable":
    case "signature":
      return <SmallActionButton label="Check again" onClick={() => void check()} />;
    default:
      return null;
  }
}

export function UpdatesCard() {
  const { state, check, install, restart, required } = useUpdater();
  const update = useAppStore((s) => s.status?.update ?? null);
  const sentence = describeUpdateState(state);
  return (
    <SectionCard>
      <div className="flex items-start justify-between gap-4">
        <div className="flex min-w-0 flex-col gap-1">
          <SectionLabel text="Updates" />
          <p className={cn("text-[13px]", required ? "text-red" : "text-text-muted")}>
            {required && "update required — "}
            {withCommands(sentence)}
          </p>
          {update !== null && update.latest !== "" && <p className="text-[11px] text-text-faint">{daemonUpdateLine(update)}</p>}
        </div>
        <div className="shrink-0">
          <UpdateAction state={state} check={check} install={install} restart={restart} />
        </div>
      </div>
      {(state.phase === "signature" || state.phase === "failed") && (
        <p className={cn("mt-2 text-[11px] break-words", state.phase === "signature" ? "text-red" : "text-text-faint")}>
          {state.reason}
        </p>
      )}
    </SectionCard>
  );
}
