import { useRef, useState } from "react";
import { insideNativeShell, invoke } from "@/bridge";
import { agentBaseUrl } from "@/agent/client";
import { openLocalPath, productHomePath, saveFile } from "@/features/files";
import { appVersion } from "@/problems";
import { useAppStore } from "@/store";

const textOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

async function tokenFilePresent(): Promise<boolean> {
  try {
    const token = await invoke<unknown>("agent_control_token");
    return typeof token === "string";
  } catch {
    return false;
  }
}

/** The saved report: what helps to tell why the agent does not answer, never the token itself. */
export async function unreachableReport(lastRepairOutcome: string | null, now = new Date()): Promise<string> {
  const report = {
    savedAt: now.toISOString(),
    problem: "the Quillmar daemon did not answer on loopback",
    appVersion: await appVersion(),
    platform: navigator.userAgent,
    daemonAddress: agentBaseUrl,
    controlTokenFilePresent: await tokenFilePresent(),
    lastRepairOutcome,
  };
  return JSON.stringify(report, null, 2);
}

/** Fills the window while the agent does not answer, with the ways to bring it back. */
export function AgentUnreachableScreen() {
  const refresh = useAppStore((s) => s.refresh);
  const [busy, setBusy] = useState<"repair" | "report" | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const lastRepair = useRef<string | null>(null);

  const repair = async () => {
    setBusy("repair");
    setMessage(null);
    let outcome: string;
    try {
      const started = (await invoke<unknown>("ensure_agent_running")) === true;
      outcome = started ? "started — the daemon answers now" : "the daemon still does not answer";
      if (started) void refresh();
    } catch (error) {
      outcome = `repair failed: ${textOf(error)}`;
    }
    lastRepair.current = outcome;
    setMessage(outcome);
    setBusy(null);
  };

  const openFolder = async () => {
    setMessage(null);
    try {
      await openLocalPath(await productHomePath());
    } catch (error) {
      setMessage(textOf(error));
    }
  };

  const saveReport = async () => {
    setBusy("report");
    setMessage(null);
    try {
      const text = await unreachableReport(lastRepair.current);
      const outcome = await saveFile("quillmar-unreachable-report.json", new Blob([text], { type: "application/json" }));
      setMessage(outcome);
    } catch (error) {
      setMessage(textOf(error));
    }
    setBusy(null);
  };

  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-8 text-center">
      <h1 className="text-base text-text">The Quillmar background service is not reachable</h1>
      <p className="max-w-[58ch] text-[13px] leading-[1.6] text-text-muted">
        It normally starts automatically. The usual cause is a service still pointing at a daemon that moved — repairing
        it re-registers the daemon this app carries and starts it.
      </p>
      {insideNativeShell() && (
        <div className="mt-2.5 flex flex-wrap justify-center gap-2.5">
          <button type="button" className="button emphasized" disabled={busy !== null} onClick={() => void repair()}>
            {busy === "repair" ? "Repairing…" : "Register or repair the service"}
          </button>
          <button type="button" className="button outline" onClick={() => void openFolder()}>
            Open ~/.quillmar
          </button>
          <button type="button" className="button outline" disabled={busy !== null} onClick={() => void saveReport()}>
            {busy === "report" ? "Saving…" : "Save problem report"}
          </button>
        </div>
      )}
      {message !== null && <p className="mt-1.5 max-w-[62ch] text-xs text-text-muted">{message}</p>}
    </div>
  );
}
