import { useEffect, useState } from "react";
import { insideNativeShell, invoke } from "@/bridge";
import { SectionCard, SectionLabel, SmallActionButton } from "@/kit/pieces";
import { useAction } from "@/kit/actions";
import { ToggleSwitch } from "@/kit/toggle-switch";

/** Asks a native command for a flag; anything but an answer of true or false counts as none. */
async function nativeFlag(command: string): Promise<boolean | null> {
  if (!insideNativeShell()) return null;
  try {
    const answer = await invoke<unknown>(command);
    return typeof answer === "boolean" ? answer : null;
  } catch {
    return null;
  }
}

/** Reads a native flag once when mounted; null until it answers, and for good when it cannot. */
function useNativeFlag(command: string, when = true): [boolean | null, (flag: boolean) => void] {
  const [flag, setFlag] = useState<boolean | null>(null);
  useEffect(() => {
    if (!when) return;
    let live = true;
    void nativeFlag(command).then((answer) => {
      if (live) setFlag(answer);
    });
    return () => {
      live = false;
    };
  }, [command, when]);
  return [flag, setFlag];
}

export function StartAtLoginCard() {
  // The login entry on disk is the truth: the card shows what the shell reads there.
  const [enabled, setEnabled] = useNativeFlag("start_at_login_enabled");
  const { busy, error, run } = useAction();
  if (enabled === null) return null;

  function toggle() {
    void run(async (live) => {
      const answer = await invoke<unknown>("set_start_at_login", { enabled: !enabled });
      if (live() && typeof answer === "boolean") setEnabled(answer);
    });
  }

  return (
    <SectionCard>
      <div className="flex items-start justify-between gap-6">
        <div className="flex flex-col gap-1">
          <SectionLabel text="Open Quillmar when you log in" />
          <p className="text-[13px] text-text-muted">
            Quillmar runs while the app is open or in the tray, and stops when you quit it. With this on, it starts in the tray when
            you log in, so your other devices can reach this computer.
          </p>
          {error !== null && <p className="text-[11px] text-red">{error}</p>}
        </div>
        <SmallActionButton label={enabled ? "Turn off" : "Turn on"} disabled={busy} onClick={toggle} />
      </div>
    </SectionCard>
  );
}

export function MenuEntryCard() {
  const [appImage] = useNativeFlag("installed_as_appimage");
  const [listed, setListed] = useNativeFlag("appimage_in_applications_menu", appImage === true);
  // One change at a time: the entry on disk is written by the change that answered last, so a
  // second one waits until the first has answered.
  const { busy, error, run } = useAction();
  if (appImage !== true) return null;
  const on = listed === true;

  function change(next: boolean) {
    void run(async (live) => {
      setListed(next);
      try {
        await invoke<unknown>("set_appimage_in_applications_menu", { enabled: next });
      } catch (failure) {
        if (live()) setListed(!next);
        throw failure;
      }
    });
  }

  return (
    <SectionCard>
      <div className="flex items-start justify-between gap-6">
        <div className="flex flex-col gap-1">
          <span id="menu-entry-title" className="text-[13px] font-medium">
            Show in the applications menu
          </span>
          <p className="text-[12px] text-text-muted">
            Lists Quillmar in your launcher, so it opens like any installed app. Switching this off removes the entry and its icons
            again — nothing is left behind.
          </p>
          {error !== null && <p className="text-[11px] text-red">{error}</p>}
        </div>
        <ToggleSwitch on={on} onChange={change} disabled={busy} labelledBy="menu-entry-title" />
      </div>
    </SectionCard>
  );
}
