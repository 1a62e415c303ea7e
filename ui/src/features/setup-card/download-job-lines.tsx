import type { ReactNode } from "react";
import type { DownloadJob } from "@/agent/api/local-models";
import { SmallActionButton, StatusDotLine } from "@/kit";
import { jobProgress, type Machine } from "./machine";
import { useModalityError } from "./modality-error";

const grey = "#52525B";

/** One line per model download of the modality, with what can be done about it. */
export function DownloadJobLines({ machine, modality, jobs }: { machine: Machine; modality: string; jobs: DownloadJob[] }) {
  const [error, setError] = useModalityError(modality);
  if (jobs.length === 0) return null;
  const retry = (job: DownloadJob) => <SmallActionButton label="Try again" onClick={() => void machine.downloadModel(modality, job.model)} />;
  const dismiss = <SmallActionButton label="Dismiss" onClick={() => void machine.dismissDownloads(modality)} />;
  const row = (job: DownloadJob, index: number): ReactNode => {
    let color: string;
    let text: string;
    let buttons: ReactNode;
    switch (job.phase) {
      case "engine":
      case "files":
        color = "var(--amber)";
        text = `downloading ${job.displayName} — ${jobProgress(machine, modality, job)}`;
        buttons = (
          <SmallActionButton
            label="Cancel"
            onClick={() => {
              setError(null);
              void machine.cancelDownload(modality, job.model, setError);
            }}
          />
        );
        break;
      case "failed":
        color = "var(--red)";
        text = `${job.displayName}: ${job.failureReason !== "" ? job.failureReason : "download failed"}`;
        buttons = (
          <>
            {retry(job)}
            {dismiss}
          </>
        );
        break;
      case "canceled":
        color = grey;
        text = `${job.displayName} — canceled (resumes if downloaded again)`;
        buttons = (
          <>
            {retry(job)}
            {dismiss}
          </>
        );
        break;
      case "completed":
        color = "var(--online)";
        text = `${job.displayName} downloaded — ready to serve`;
        buttons = dismiss;
        break;
      default:
        return null;
    }
    return (
      <div key={`${job.model}-${index}`} style={{ display: "flex", alignItems: "center", gap: 6, padding: "3px 0" }}>
        <StatusDotLine color={color} text={text} />
        <span style={{ flex: 1 }} />
        {buttons}
      </div>
    );
  };
  return (
    <div style={{ marginBottom: 6 }}>
      {jobs.map(row)}
      {error !== null && <div style={{ color: "var(--red)", fontSize: 11 }}>{error}</div>}
    </div>
  );
}
