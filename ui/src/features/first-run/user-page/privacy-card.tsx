import { useCallback, useEffect, useRef, useState } from "react";
import { fetchPrivacy, savePrivacy, type PrivacySettings } from "@/agent/api/account";
import { useSaveQueue } from "@/kit/actions";
import { TitledSectionCard } from "@/kit/titled-section-card";
import { ToggleSwitch } from "@/kit/toggle-switch";

export const privacySwitches = [
  {
    key: "shareUsageStatistics",
    title: "Share usage statistics",
    detail:
      "Which screens and features this computer uses, on which days, with the Quillmar version and system, linked to your account once signed in. Never what you type, what a model says, file names, paths or device names.",
  },
  {
    key: "sendProblemReports",
    title: "Send problem reports automatically",
    detail:
      "Errors Quillmar notices go to its developers with secrets, paths and names taken out. Off, nothing goes unless you report a problem yourself in Settings › Feedback.",
  },
] as const;

export function PrivacyCard() {
  const [read, setRead] = useState<PrivacySettings | null>(null);
  // The settings as the agent holds them by its last answer: a save sends only what differs.
  const held = useRef<PrivacySettings | null>(null);
  const save = useCallback(async (next: PrivacySettings) => {
    const answer = await savePrivacy(held.current ?? {}, next);
    held.current = answer;
    return answer;
  }, []);
  // Each change applies to the newest settings, changes still being saved included, and the saves
  // go out one after another: an earlier change's late answer or failure never undoes a later one.
  const { value: settings, error, change } = useSaveQueue(read, save);

  useEffect(() => {
    let live = true;
    void fetchPrivacy().then(
      (answer) => {
        if (!live) return;
        held.current = answer;
        setRead(answer);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  if (settings === null) return null;

  return (
    <TitledSectionCard title="What this computer shares">
      <div className="flex flex-col gap-4">
        {privacySwitches.map(({ key, title, detail }) => (
          <div key={key} className="flex items-start justify-between gap-6">
            <div className="flex flex-col gap-1">
              <span id={`privacy-${key}`} className="text-[13px] font-medium">
                {title}
              </span>
              <span className="text-[12px] text-text-muted">{detail}</span>
            </div>
            <ToggleSwitch
              on={settings[key] === true}
              onChange={(on) => void change((current) => ({ ...current, [key]: on }))}
              labelledBy={`privacy-${key}`}
            />
          </div>
        ))}
        {error !== null && <p className="text-[11px] text-red">{error}</p>}
      </div>
    </TitledSectionCard>
  );
}
