import { useEffect, useState } from "react";
import { changePrivacySetting, fetchPrivacy, type PrivacySettings } from "@/agent/api/account";
import { TitledSectionCard } from "@/kit/titled-section-card";
import { ToggleSwitch } from "@/kit/toggle-switch";
import { errorText } from "@/look/error-text";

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
  const [settings, setSettings] = useState<PrivacySettings | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    void fetchPrivacy().then(
      (read) => {
        if (live) setSettings(read);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  if (settings === null) return null;

  async function change(key: string, flag: boolean) {
    if (settings === null) return;
    setError(null);
    const failure = await changePrivacySetting(settings, key, flag, setSettings);
    if (failure !== null) setError(errorText(failure));
  }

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
            <ToggleSwitch on={settings[key] === true} onChange={(on) => void change(key, on)} labelledBy={`privacy-${key}`} />
          </div>
        ))}
        {error !== null && <p className="text-[11px] text-red">{error}</p>}
      </div>
    </TitledSectionCard>
  );
}
