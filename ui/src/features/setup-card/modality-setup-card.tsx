import { useEffect, useState } from "react";
import { downloadJobSettled, type SetupProgress } from "@/agent/api/local-models";
import { SmallActionButton, StatusDotLine, WideActionButton } from "@/kit";
import { DownloadJobLines } from "./download-job-lines";
import { EngineOfferNote } from "./engine-offer-note";
import {
  chooserAction,
  defaultChoice,
  isSettingUp,
  jobsOf,
  modalitySetupOf,
  runnerOf,
  setupOptionsFor,
  setupProgressText,
  type Machine,
  type SetupCardModality,
} from "./machine";
import { ComingSoonOptionRow, SetupOptionRow } from "./option-rows";
import { RunnerLine } from "./runner-line";

const grey = "#52525B";

export function SetupProgressLine({ machine, modality, progress }: { machine: Machine; modality: string; progress: SetupProgress }) {
  return <StatusDotLine color="var(--amber)" text={setupProgressText(machine, modality, progress)} />;
}

/**
 * The chosen option follows the sequence of downloadable identifiers: a new
 * list, or the same list in a new order, starts again from its default.
 */
export function useChosenOption(identifiers: string[], fallback: string): [string, (identifier: string) => void] {
  const sequence = identifiers.join("\n");
  const [held, setHeld] = useState({ sequence, chosen: fallback });
  let current = held;
  if (held.sequence !== sequence) {
    current = { sequence, chosen: fallback };
    setHeld(current);
  }
  return [current.chosen, (chosen) => setHeld({ sequence, chosen })];
}

/** Sets one media modality up on one machine: what serves, what downloads, and which model to fetch next. */
export function ModalitySetupCard({
  machine,
  modality,
  resultUnit,
}: {
  machine: Machine;
  modality: SetupCardModality;
  resultUnit: string;
}) {
  const setup = machine.setup;
  const options = setupOptionsFor(setup, modality);
  const progress = machine.downloads?.setups[modality];
  const phase = progress?.phase ?? "";
  const settingUp = isSettingUp(progress);
  const runner = runnerOf(machine, modality);
  const jobs = jobsOf(machine, modality);
  const busy = settingUp || jobs.some((job) => !downloadJobSettled(job));
  const downloadable = options.filter((option) => option.downloadable);
  const [chosen, choose] = useChosenOption(
    downloadable.map((option) => option.identifier),
    defaultChoice(downloadable),
  );

  useEffect(() => {
    if (busy) void machine.watchModalitySetup(modality);
  }, [busy, modality, machine]);

  if (!setup) return null;
  const entry = modalitySetupOf(setup, modality);

  let body;
  if (settingUp && progress) {
    body = <SetupProgressLine machine={machine} modality={modality} progress={progress} />;
  } else if (phase === "failed") {
    const retry = () => {
      const model = machine.chosenSetupModels[modality] || chosen;
      void (progress?.downloadOnly ? machine.downloadModel(modality, model) : machine.beginModalitySetup(modality, model));
    };
    body = (
      <div>
        <StatusDotLine
          color="var(--red)"
          text={progress?.failureReason !== undefined && progress.failureReason !== "" ? progress.failureReason : "setup failed"}
        />
        <div style={{ display: "flex", gap: 8, marginTop: 8 }}>
          <SmallActionButton label="Try again" onClick={retry} />
          <SmallActionButton label="Cancel" onClick={() => void machine.dismissSetup(modality)} />
        </div>
      </div>
    );
  } else if (downloadable.length === 0) {
    const assessment = setup.hardware.assessments.find((a) => a.modality === modality)?.note ?? "";
    const unavailable = entry.engineOffer?.unavailableNote ?? "";
    const text = unavailable !== "" ? unavailable : assessment !== "" ? assessment : "no downloadable model for this machine yet";
    body = <StatusDotLine color={grey} text={text} />;
  } else {
    const option = downloadable.find((o) => o.identifier === chosen) ?? null;
    const action = chooserAction(option, jobs, runner !== null, entry.engineOffer?.sizeBytes ?? 0);
    const run = () => {
      if (action.kind === "setup") void machine.beginModalitySetup(modality, action.identifier);
      else if (action.kind === "download") void machine.downloadModel(modality, action.identifier);
    };
    body = (
      <div>
        {options.map((o, index) =>
          o.downloadable ? (
            <SetupOptionRow
              key={`${o.identifier}-${index}`}
              option={o}
              modality={modality}
              resultUnit={resultUnit}
              selected={o.identifier === chosen}
              onClick={() => choose(o.identifier)}
            />
          ) : (
            <ComingSoonOptionRow key={`${o.identifier}-${index}`} option={o} resultUnit={resultUnit} />
          ),
        )}
        <div style={{ height: 10 }} />
        <WideActionButton label={action.label} enabled={action.kind !== "none"} onClick={run} />
      </div>
    );
  }

  return (
    <div style={{ display: "flex", flexDirection: "column" }}>
      <RunnerLine machine={machine} modality={modality} />
      <EngineOfferNote offer={entry.engineOffer} graphics={setup.hardware.graphics} />
      <DownloadJobLines machine={machine} modality={modality} jobs={jobs} />
      {body}
    </div>
  );
}
