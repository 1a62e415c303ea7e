export { ModelsPage } from "./directory/models-page";
export { AgentsPage } from "./agents/agents-page";
export { UseWithAgentDialog } from "./agents/use-with-agent-dialog";
export { RuntimesPage } from "./runtimes/runtime-list";
export { RuntimeSettingsDialog } from "./runtimes/runtime-settings-dialog";
export { ThisDeviceModelsTab } from "./this-device/this-device-tab";
export { LanguageModelChooser } from "./this-device/language-model-chooser";
