export { ModalitySetupCard, SetupProgressLine, useChosenOption } from "./modality-setup-card";
export { RunnerLine } from "./runner-line";
export { EngineOfferNote } from "./engine-offer-note";
export { GraphicsRemediationCard } from "./graphics-remediation-card";
export { DownloadJobLines } from "./download-job-lines";
export { ComingSoonOptionRow, SetupOptionRow } from "./option-rows";
export { useThisMachine } from "./use-this-machine";
export { failingWith, modalitySetupOf, setupOptionsFor, type Machine, type SetupCardModality } from "./machine";
