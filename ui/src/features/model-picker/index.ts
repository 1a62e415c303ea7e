export { useMenu, type Menu } from "./use-menu";
export { CapabilityLabel, capabilityTitle, startableNote } from "./capability-label";
export { ModelPicker, type ModelPickerProps } from "./model-picker";
export { StopServingButton } from "./stop-serving-button";
export { StartFlowBanner } from "./start-flow-banner";
export { ModelRow, type ModelRowProps } from "./model-row";
export { NoModelServing } from "./no-model-serving";
