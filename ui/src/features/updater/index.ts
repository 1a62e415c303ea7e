export {
  checkForUpdate,
  installUpdate,
  restartApp,
  startUpdater,
  updateCheckIntervalMs,
  useUpdater,
  type UpdaterState,
} from "./updater";
