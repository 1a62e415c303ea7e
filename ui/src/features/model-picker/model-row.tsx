import { useEffect } from "react";
import type { Capability } from "@/agent/api/fleet";
import { useAppStore } from "@/store";
import type { SelectionSlot } from "@/store/types";
import { ModelPicker } from "./model-picker";
import { StartFlowBanner } from "./start-flow-banner";
import { StopServingButton } from "./stop-serving-button";

export interface ModelRowProps {
  selected: Capability | null;
  available: Capability[];
  emptyLabel: string;
  slot: SelectionSlot;
  modality: string;
}

/** The model row of a generation pane, with the start banner under it. */
export function ModelRow({ selected, available, emptyLabel, slot, modality }: ModelRowProps) {
  const allStartable = useAppStore((s) => s.startableCapabilities);
  const refresh = useAppStore((s) => s.refresh);
  const refreshStartable = useAppStore((s) => s.refreshStartable);
  const selectCapability = useAppStore((s) => s.selectCapability);
  const planStart = useAppStore((s) => s.planStart);

  useEffect(() => {
    void refreshStartable();
  }, [refreshStartable]);

  const startable = allStartable.filter((c) => c.modality === modality);
  return (
    <>
      <div style={{ display: "flex", alignItems: "center", gap: 10, minWidth: 0 }}>
        <ModelPicker
          selected={selected}
          available={available}
          startable={startable}
          emptyLabel={emptyLabel}
          onOpen={() => {
            void refresh();
            void refreshStartable();
          }}
          onSelect={(capability) => selectCapability(slot, capability)}
          onStart={(capability) => void planStart(capability)}
        />
        <div style={{ flex: 1 }} />
        <StopServingButton capability={selected} modality={modality} />
      </div>
      <StartFlowBanner modality={modality} />
    </>
  );
}
