import { useEffect, useState, type ReactNode } from "react";
import { downloadJobSettled, type DownloadJob, type ModelDownload, type ModelFile, type ModelGroup } from "@/agent/api/local-models";
import { failingWith } from "@/features/setup-card";
import { Pill, SectionCard, SectionLabel, SmallActionButton } from "@/kit";
import { useAction } from "@/kit/actions";
import { byteSize, modalityLabel, modalityTabOrder } from "@/look/display";
import { errorText } from "@/look/error-text";
import { useAppStore } from "@/store";

const faint = "var(--text-faint)";
const muted = "var(--text-muted)";
const modalityColour = "#34D399";

function Dot({ colour }: { colour: string }) {
  return <span style={{ width: 8, height: 8, borderRadius: "50%", background: colour, flexShrink: 0 }} />;
}

function Row({ children }: { children: ReactNode }) {
  return <div style={{ display: "flex", alignItems: "center", gap: 8, padding: "5px 0", minWidth: 0 }}>{children}</div>;
}

function RemoveButton({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="no-select" onClick={onClick} style={{ fontSize: 12, color: "var(--red)", padding: "2px 4px" }}>
      Remove
    </button>
  );
}

function receivedText(files: Pick<ModelDownload, "receivedBytes" | "totalBytes">[]): string {
  const received = files.reduce((sum, file) => sum + file.receivedBytes, 0);
  const total = files.reduce((sum, file) => sum + file.totalBytes, 0);
  return total > 0 ? `${byteSize(received)} of ${byteSize(total)}` : byteSize(received);
}

/** The modalities that have something on disk: the known ones in tab order, then the rest by name. */
export function modalitiesOnDisk(groups: ModelGroup[], loose: ModelFile[]): string[] {
  const present = new Set([...groups, ...loose].map((item) => item.modality));
  const known: readonly string[] = modalityTabOrder;
  const others = [...present].filter((modality) => !known.includes(modality)).sort((a, b) => a.localeCompare(b));
  return [...known.filter((modality) => present.has(modality)), ...others];
}

/** Downloads that no unsettled job stands for. */
export function looseDownloads(jobs: DownloadJob[], models: ModelDownload[]): ModelDownload[] {
  const covered = new Set(
    jobs.filter((job) => !downloadJobSettled(job)).flatMap((job) => job.fileNames.map((name) => `${job.modality} ${name}`)),
  );
  return models.filter(
    (model) => (model.state === "downloading" || model.state === "queued") && !covered.has(`${model.modality} ${model.fileName}`),
  );
}

/** What is downloading and what is on this computer's disk, by modality. */
export function DownloadedModels({ onServe }: { onServe: (modality: string, fileName: string) => void }) {
  const downloads = useAppStore((s) => s.downloads);
  const installedModels = useAppStore((s) => s.installedModels);
  const groups = useAppStore((s) => s.installedGroups);
  const ungrouped = useAppStore((s) => s.ungroupedModels);
  const dismissDownloads = useAppStore((s) => s.dismissDownloads);
  const deleteModelGroup = useAppStore((s) => s.deleteModelGroup);
  const deleteModel = useAppStore((s) => s.deleteModel);
  const [error, setError] = useState<string | null>(null);

  const jobs = downloads?.downloadJobs ?? [];
  const loose = looseDownloads(jobs, downloads?.models ?? []);

  return (
    <div>
      {(jobs.length > 0 || loose.length > 0) && (
        <SectionCard style={{ marginBottom: 20 }}>
          <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", marginBottom: 8 }}>
            <SectionLabel text="Download activity" />
            {jobs.some(downloadJobSettled) && (
              <button
                type="button"
                className="no-select"
                style={{ fontSize: 11, color: muted }}
                onClick={() => void dismissDownloads("")}
              >
                Clear finished
              </button>
            )}
          </div>
          {jobs.map((job, index) => (
            <DownloadJobRow key={`${job.modality}-${job.model}-${index}`} job={job} />
          ))}
          {loose.map((file) => (
            <Row key={`${file.modality}-${file.fileName}`}>
              <Dot colour="var(--amber)" />
              <Pill text={modalityLabel(file.modality)} color={modalityColour} />
              <span style={{ fontSize: 13, minWidth: 0, overflowWrap: "anywhere" }}>{file.fileName}</span>
              <span style={{ fontSize: 11, color: faint }}>for serving</span>
              <span style={{ flex: 1 }} />
              <span style={{ fontSize: 12, color: muted, whiteSpace: "nowrap" }}>
                {file.state === "queued" ? "waiting" : receivedText([file])}
              </span>
            </Row>
          ))}
        </SectionCard>
      )}
      {installedModels.length === 0 && <p style={{ fontSize: 12, color: muted, marginBottom: 20 }}>no models downloaded yet</p>}
      {modalitiesOnDisk(groups, ungrouped).map((modality) => (
        <SectionCard key={modality} style={{ marginBottom: 20 }}>
          <SectionLabel text={modalityLabel(modality)} />
          <div style={{ height: 8 }} />
          {groups
            .filter((group) => group.modality === modality)
            .map((group) => (
              <Row key={`group-${group.identifier}`}>
                <Dot colour={group.complete ? "var(--online)" : "var(--amber)"} />
                <span style={{ fontSize: 13, minWidth: 0, overflowWrap: "anywhere" }}>{group.name}</span>
                {group.fileNames.length > 1 && <span style={{ fontSize: 11, color: faint }}>{`${group.fileNames.length} files`}</span>}
                {!group.complete && <span style={{ fontSize: 11, color: "var(--amber)" }}>incomplete</span>}
                <span style={{ flex: 1 }} />
                <span style={{ fontSize: 12, color: muted, whiteSpace: "nowrap" }}>{byteSize(group.sizeBytes)}</span>
                <RemoveButton
                  onClick={() => {
                    setError(null);
                    void deleteModelGroup(modality, group.identifier, setError);
                  }}
                />
              </Row>
            ))}
          {ungrouped
            .filter((file) => file.modality === modality)
            .map((file) => (
              <Row key={`file-${file.fileName}`}>
                <Dot colour={faint} />
                <span style={{ fontSize: 13, color: muted, minWidth: 0, overflowWrap: "anywhere" }}>{file.fileName}</span>
                <span style={{ fontSize: 11, color: faint, whiteSpace: "nowrap" }}>not in the catalog</span>
                <span style={{ flex: 1 }} />
                <span style={{ fontSize: 12, color: muted, whiteSpace: "nowrap" }}>{byteSize(file.sizeBytes)}</span>
                {file.servable && <SmallActionButton label="Serve" onClick={() => onServe(modality, file.fileName)} />}
                <RemoveButton
                  onClick={() => {
                    setError(null);
                    // A file kept in a folder goes with its whole top folder.
                    void deleteModel(modality, file.fileName.split("/")[0]!, setError);
                  }}
                />
              </Row>
            ))}
        </SectionCard>
      ))}
      {error !== null && <p style={{ fontSize: 12, color: "var(--red)", overflowWrap: "anywhere" }}>{errorText(error)}</p>}
    </div>
  );
}

function jobColour(phase: string): string {
  if (phase === "failed") return "var(--red)";
  if (phase === "completed") return "var(--online)";
  if (phase === "canceled") return faint;
  return "var(--amber)";
}

/** One download job of this computer, followed while it runs. */
export function DownloadJobRow({ job }: { job: DownloadJob }) {
  const files = useAppStore((s) => s.downloads?.models);
  const watchModalitySetup = useAppStore((s) => s.watchModalitySetup);
  const cancelDownload = useAppStore((s) => s.cancelDownload);
  const downloadModel = useAppStore((s) => s.downloadModel);
  const settled = downloadJobSettled(job);
  // "Try again" and "Resume": a download that cannot start says why under its row.
  const restart = useAction();
  const again = () => void restart.run(() => failingWith((onError) => downloadModel(job.modality, job.model, onError)));

  useEffect(() => {
    if (!settled) void watchModalitySetup(job.modality);
  }, [settled, job.modality, job.model, watchModalitySetup]);

  let right: ReactNode;
  const cancel = <SmallActionButton label="Cancel" onClick={() => void cancelDownload(job.modality, job.model)} />;
  switch (job.phase) {
    case "engine":
      right = (
        <>
          <span style={{ fontSize: 12, color: muted }}>{`engine — ${job.enginePercent}%`}</span>
          {cancel}
        </>
      );
      break;
    case "files": {
      const mine = (files ?? []).filter((file) => file.modality === job.modality && job.fileNames.includes(file.fileName));
      const waiting = mine.some((file) => file.state === "queued") && !mine.some((file) => file.state === "downloading");
      right = (
        <>
          <span style={{ fontSize: 12, color: muted, whiteSpace: "nowrap" }}>{waiting ? "waiting" : receivedText(mine)}</span>
          {cancel}
        </>
      );
      break;
    }
    case "failed":
      right = (
        <>
          <span style={{ fontSize: 11, color: "var(--red)", textAlign: "right", maxWidth: 320 }}>{job.failureReason || "failed"}</span>
          <SmallActionButton label="Try again" disabled={restart.busy} onClick={again} />
        </>
      );
      break;
    case "canceled":
      right = (
        <>
          <span style={{ fontSize: 12, color: faint }}>canceled</span>
          <SmallActionButton label="Resume" disabled={restart.busy} onClick={again} />
        </>
      );
      break;
    default:
      right = <span style={{ fontSize: 12, color: muted }}>downloaded</span>;
  }
  return (
    <>
      <Row>
        <Dot colour={jobColour(job.phase)} />
        <Pill text={modalityLabel(job.modality)} color={modalityColour} />
        <span style={{ fontSize: 13, minWidth: 0, overflowWrap: "anywhere" }}>{job.displayName || job.model}</span>
        <span style={{ flex: 1 }} />
        {right}
      </Row>
      {restart.error !== null && <p style={{ fontSize: 12, color: "var(--red)", textAlign: "right", overflowWrap: "anywhere" }}>{restart.error}</p>}
    </>
  );
}
