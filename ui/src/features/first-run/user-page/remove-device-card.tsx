import { useState } from "react";
import { DangerButton } from "@/kit/pieces";
import { errorText } from "@/look/error-text";
import { useAppStore } from "@/store";

type Choice = "disconnect" | "everything";

const consequences: Record<Choice, { text: string; confirm: string }> = {
  everything: {
    text: "This deregisters the device and deletes all local data — models, history, and engines. This cannot be undone.",
    confirm: "Yes, remove everything",
  },
  disconnect: {
    text: "This deregisters the device and forgets the enrollment. Downloaded models and history stay on disk.",
    confirm: "Yes, disconnect",
  },
};

export function RemoveThisDeviceCard() {
  const removeThisDevice = useAppStore((s) => s.removeThisDevice);
  const [choice, setChoice] = useState<Choice | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const choose = (next: Choice) => {
    setError(null);
    setChoice(next);
  };
  const confirm = () => {
    if (busy || choice === null) return;
    setBusy(true);
    setError(null);
    void removeThisDevice(choice === "everything", (failure) => {
      setBusy(false);
      setError(errorText(failure));
      setChoice(null);
    });
  };

  return (
    <div className="section-card flex flex-col gap-3 border-red/40">
      <div className="flex flex-col gap-1">
        <h2 className="text-[11px] font-medium text-red">Remove this device</h2>
        <p className="text-[12px] text-text-muted">
          Take this device off your account, so it no longer shows on your other devices. Do this before uninstalling — uninstalling
          alone leaves it listed as offline.
        </p>
      </div>
      {choice === null ? (
        <>
          <div className="flex flex-wrap gap-2">
            <DangerButton label="Disconnect this device" onClick={() => choose("disconnect")} />
            <DangerButton label="Remove everything" filled onClick={() => choose("everything")} />
          </div>
          <p className="text-[11px] text-text-faint">
            Disconnect keeps your downloaded models and chat history on disk. Remove everything deletes them too, for a clean slate.
          </p>
        </>
      ) : (
        <>
          <p className="text-[13px]">{consequences[choice].text}</p>
          <div className="flex flex-wrap items-center gap-2">
            <DangerButton label={busy ? "Removing…" : consequences[choice].confirm} filled onClick={confirm} />
            <button type="button" className="button" disabled={busy} onClick={() => setChoice(null)}>
              Cancel
            </button>
          </div>
        </>
      )}
      {error !== null && <p className="text-[12px] text-red">{error}</p>}
    </div>
  );
}
