import { useEffect } from "react";
import { downloadJobSettled, type ChatOption, type ModelFile } from "@/agent/api/local-models";
import { DownloadJobLines, EngineOfferNote, failingWith, RunnerLine, useChosenOption, type Machine } from "@/features/setup-card";
import { GradeDot, Pill, SmallActionButton, StatusDotLine, WideActionButton } from "@/kit";
import { useAction } from "@/kit/actions";
import { byteSize, optionClass, optionNote, optionTitle, provenanceNote, specialtyLabel } from "@/look/display";
import { errorText } from "@/look/error-text";

const faint = "var(--text-faint)";

/** The file name without its last extension; a leading dot is part of the name. */
export function stripExtension(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}

/** Servable files of the modality that nothing describes, by file name. */
export function unclassifiedFiles(machine: Pick<Machine, "inventory">, modality: string): ModelFile[] {
  return machine.inventory.ungrouped
    .filter((file) => file.modality === modality && file.servable)
    .sort((a, b) => a.fileName.localeCompare(b.fileName));
}

function defaultChoice(options: ChatOption[], files: ModelFile[]): string {
  const recommended = options.find((option) => option.recommended);
  return (recommended ?? options[options.length - 1])?.ollamaTag ?? files[0]?.fileName ?? "";
}

type ErrorCallback = (message: string) => void;

function chooserButton(
  machine: Machine,
  modality: string,
  options: ChatOption[],
  files: ModelFile[],
  choice: string,
  engineBytes: number,
): { label: string; enabled: boolean; start: (onError: ErrorCallback) => Promise<void> } {
  const file = files.find((f) => f.fileName === choice);
  const option = file ? undefined : options.find((o) => o.ollamaTag === choice);
  const serving = machine.runners.some((runner) => runner.modality === modality);
  const verb = serving ? "Switch to" : "Start serving";
  const nothing = async () => {};
  if (file) {
    return {
      label: `${verb} ${stripExtension(file.fileName)}`,
      enabled: true,
      start: () => machine.beginModalitySetup(modality, file.fileName),
    };
  }
  if (!option) return { label: "Choose a model", enabled: false, start: nothing };
  const name = optionTitle(option);
  const downloading = (machine.downloads?.downloadJobs ?? []).some(
    (job) => job.modality === modality && job.model === option.ollamaTag && !downloadJobSettled(job),
  );
  if (downloading) return { label: `Downloading ${name}…`, enabled: false, start: nothing };
  if (option.installed) {
    return { label: `${verb} ${name}`, enabled: true, start: () => machine.beginModalitySetup(modality, choice) };
  }
  const size = Math.round(option.ggufGigabytes * 1e9) + (serving ? 0 : engineBytes);
  return {
    label: `Download ${name} (${byteSize(size)})`,
    enabled: true,
    start: (onError) => machine.downloadModel(modality, choice, onError),
  };
}

function setupLine(phase: string, enginePercent: number, fileName: string): string {
  const name = fileName !== "" ? fileName : "the model";
  if (phase === "engine") return `downloading the engine — ${enginePercent}%`;
  if (phase === "model") return `downloading ${name}…`;
  return `starting ${name}…`;
}

/** Chooses, downloads and serves the chat or code-completion model of one machine. */
export function LanguageModelChooser({ machine, modality = "chat" }: { machine: Machine; modality?: "chat" | "coding" }) {
  const setup = machine.setup;
  const hardware = setup?.hardware;
  const options = (modality === "coding" ? hardware?.codingOptions : hardware?.chatOptions)?.filter(
    (option) => option.downloadable || option.installed,
  ) ?? [];
  const files = unclassifiedFiles(machine, modality);
  const progress = machine.downloads?.setups[modality];
  const phase = progress?.phase ?? "";
  const settingUp = phase === "engine" || phase === "model" || phase === "starting";
  const jobs = machine.downloads?.downloadJobs.filter((job) => job.modality === modality) ?? [];
  const busy = settingUp || jobs.some((job) => !downloadJobSettled(job));
  const [choice, choose] = useChosenOption(
    [...options.map((option) => option.ollamaTag), ...files.map((file) => file.fileName)],
    defaultChoice(options, files),
  );

  // A download that cannot start says why on its line; what it did next shows in the lines above.
  const action = useAction();

  useEffect(() => {
    if (busy) void machine.watchModalitySetup(modality);
  }, [busy, modality, machine]);

  if (!setup || !hardware) return null;
  const offer = modality === "coding" ? setup.coding : setup.chat;

  let body;
  if (settingUp) {
    body = <StatusDotLine color="var(--amber)" text={setupLine(phase, progress?.enginePercent ?? 0, progress?.modelFileName ?? "")} />;
  } else if (phase === "failed") {
    const retry = () => {
      const model = machine.chosenSetupModels[modality] || choice;
      void action.run(() =>
        failingWith((onError) =>
          progress?.downloadOnly ? machine.downloadModel(modality, model, onError) : machine.beginModalitySetup(modality, model),
        ),
      );
    };
    body = (
      <div>
        <p style={{ color: "var(--red)", fontSize: 12 }}>{progress?.failureReason || "setup failed"}</p>
        <div style={{ display: "flex", gap: 8, marginTop: 8 }}>
          <SmallActionButton label="Try again" disabled={action.busy} onClick={retry} />
          <SmallActionButton label="Cancel" onClick={() => void machine.dismissSetup(modality)} />
        </div>
        <ActionError text={action.error} />
      </div>
    );
  } else if (options.length === 0 && files.length === 0) {
    const unavailable = offer.engineOffer?.unavailableNote ?? "";
    const assessment = hardware.assessments.find((a) => a.modality === modality)?.note ?? "";
    body = (
      <p style={{ fontSize: 12, color: "var(--text-muted)" }}>
        {unavailable || assessment || "no downloadable model for this machine yet"}
      </p>
    );
  } else {
    const button = chooserButton(machine, modality, options, files, choice, offer.engineOffer?.sizeBytes ?? 0);
    body = (
      <div>
        {options.map((option, index) => (
          <ChatOptionRow
            key={`${option.ollamaTag}-${index}`}
            option={option}
            modality={modality}
            selected={option.ollamaTag === choice}
            onClick={() => choose(option.ollamaTag)}
          />
        ))}
        <UnclassifiedFilesList files={files} chosen={choice} onChoose={choose} />
        <div style={{ height: 10 }} />
        <WideActionButton
          label={button.label}
          enabled={button.enabled && !action.busy}
          onClick={() => void action.run(() => failingWith(button.start))}
        />
        <ActionError text={action.error} />
      </div>
    );
  }
  return (
    <div style={{ display: "flex", flexDirection: "column" }}>
      <RunnerLine machine={machine} modality={modality} />
      <EngineOfferNote offer={offer.engineOffer} graphics={hardware.graphics} />
      <DownloadJobLines machine={machine} modality={modality} jobs={jobs} />
      {body}
    </div>
  );
}

function ActionError({ text }: { text: string | null }) {
  return text === null ? null : <p style={{ color: "var(--red)", fontSize: 12, marginTop: 6, overflowWrap: "anywhere" }}>{errorText(text)}</p>;
}

function rowStyle(selected: boolean) {
  return {
    display: "block",
    width: "100%",
    textAlign: "left" as const,
    borderRadius: 8,
    padding: "7px 10px",
    background: selected ? "var(--surface-raised)" : "transparent",
    border: `1px solid ${selected ? faint : "transparent"}`,
  };
}

export function ChatOptionRow({
  option,
  modality,
  selected,
  onClick,
}: {
  option: ChatOption;
  modality: string;
  selected: boolean;
  onClick: () => void;
}) {
  const kind = optionClass(option);
  const specialty = specialtyLabel(option.specialty);
  const note = optionNote(modality, option.qualityTier, option.speedGrade);
  const provenance = provenanceNote(option.describedBy);
  return (
    <button type="button" className="no-select" aria-pressed={selected} onClick={onClick} style={rowStyle(selected)}>
      <span style={{ display: "flex", alignItems: "center", gap: 8, minWidth: 0 }}>
        <GradeDot grade={option.grade} />
        <span style={{ fontSize: 13, minWidth: 0, overflowWrap: "anywhere" }}>{optionTitle(option)}</span>
        {kind !== "" && <span style={{ fontSize: 11, color: faint }}>{kind}</span>}
        {specialty !== "" && <Pill text={specialty} color="#A78BFA" />}
        {option.recommended && <span style={{ fontSize: 10, color: faint }}>recommended</span>}
        {option.installed && <Pill text="downloaded" color="#34D399" />}
        <span style={{ flex: 1 }} />
        <span style={{ fontSize: 12, color: faint, whiteSpace: "nowrap" }}>{`~${Math.round(option.tokensPerSecond)} tok/s`}</span>
        <span style={{ marginLeft: 6, fontSize: 12, color: faint, whiteSpace: "nowrap" }}>{`${option.ggufGigabytes.toFixed(1)} GB`}</span>
      </span>
      {note !== "" && <span style={{ display: "block", marginLeft: 19, fontSize: 11, color: faint }}>{note}</span>}
      {provenance !== "" && <span style={{ display: "block", marginLeft: 19, fontSize: 11, color: faint }}>{provenance}</span>}
    </button>
  );
}

export function UnclassifiedFilesList({
  files,
  chosen,
  onChoose,
}: {
  files: ModelFile[];
  chosen: string;
  onChoose: (fileName: string) => void;
}) {
  if (files.length === 0) return null;
  return (
    <div style={{ marginTop: 10 }}>
      <p style={{ fontSize: 11, color: faint, marginBottom: 2 }}>
        On this disk, described by nothing — not the catalog, not a readable model header — no grade, but they still start
      </p>
      {files.map((file) => (
        <button
          key={file.fileName}
          type="button"
          className="no-select"
          aria-pressed={file.fileName === chosen}
          onClick={() => onChoose(file.fileName)}
          style={rowStyle(file.fileName === chosen)}
        >
          <span style={{ display: "flex", alignItems: "center", gap: 10, minWidth: 0 }}>
            <GradeDot grade="grey" />
            <span style={{ fontSize: 13, minWidth: 0, overflowWrap: "anywhere" }}>{stripExtension(file.fileName)}</span>
            <span style={{ flex: 1 }} />
            <span style={{ fontSize: 12, color: faint, whiteSpace: "nowrap" }}>{byteSize(file.sizeBytes)}</span>
          </span>
        </button>
      ))}
    </div>
  );
}
