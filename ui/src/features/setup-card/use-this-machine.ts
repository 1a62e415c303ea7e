import { useMemo } from "react";
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "@/store";
import type { Machine } from "./machine";

/** This device as a machine, built over the store; the same object until one of its values changes. */
export function useThisMachine(): Machine {
  const picked = useAppStore(
    useShallow((s) => ({
      setup: s.setup,
      downloads: s.downloads,
      runners: s.runners,
      installedModels: s.installedModels,
      installedGroups: s.installedGroups,
      ungroupedModels: s.ungroupedModels,
      chosenSetupModels: s.chosenSetupModels,
      beginModalitySetup: s.beginModalitySetup,
      downloadModel: s.downloadModel,
      cancelDownload: s.cancelDownload,
      dismissDownloads: s.dismissDownloads,
      stopServing: s.stopServing,
      dismissSetup: s.dismissSetup,
      watchModalitySetup: s.watchModalitySetup,
    })),
  );
  return useMemo(
    () => {
      const { installedModels, installedGroups, ungroupedModels, ...rest } = picked;
      return { ...rest, inventory: { models: installedModels, groups: installedGroups, ungrouped: ungroupedModels } };
    },
    [picked],
  );
}
