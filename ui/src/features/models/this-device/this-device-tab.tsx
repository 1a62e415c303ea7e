import { useEffect, useState } from "react";
import { ModalityTabStrip, SectionCard, SectionLabel } from "@/kit";
import { modalityLabel, modalityTabOrder } from "@/look/display";
import { useAppStore } from "@/store";
import { RuntimeModelList } from "../runtimes/runtime-model-list";
import { useRuntimesLoaded } from "../runtimes/runtime-list";
import { DownloadedModels } from "./downloaded-models";
import { ModalityOnThisMachine } from "./modality-on-this-machine";

const downloadedTab = "Downloaded";

/** This computer's models: what downloads and lies on disk, its runtimes' models, and a card per modality. */
export function ThisDeviceModelsTab() {
  const refreshModels = useAppStore((s) => s.refreshModels);
  const refreshSetup = useAppStore((s) => s.refreshSetup);
  const refreshModelCatalog = useAppStore((s) => s.refreshModelCatalog);
  const beginModalitySetup = useAppStore((s) => s.beginModalitySetup);
  const refreshing = useAppStore((s) => s.catalogRefreshing);
  const [tab, setTab] = useState(downloadedTab);

  useEffect(() => {
    void refreshModels();
    void refreshSetup();
    void refreshModelCatalog();
  }, [refreshModels, refreshSetup, refreshModelCatalog]);

  const modality = modalityTabOrder.find((m) => modalityLabel(m) === tab);
  return (
    <div>
      <div style={{ display: "flex", alignItems: "flex-start", gap: 12 }}>
        <div style={{ flex: 1, minWidth: 0 }}>
          <ModalityTabStrip tabs={[downloadedTab, ...modalityTabOrder.map(modalityLabel)]} selected={tab} onSelect={setTab} />
        </div>
        <button
          type="button"
          className="no-select"
          disabled={refreshing}
          onClick={() => void refreshModelCatalog()}
          style={{ fontSize: 12, color: "var(--text-muted)", padding: "8px 4px", opacity: refreshing ? 0.6 : 1 }}
        >
          {refreshing ? "refreshing…" : "refresh"}
        </button>
      </div>
      <div style={{ height: 16 }} />
      {modality === undefined ? (
        <>
          <RuntimeSection />
          <DownloadedModels
            onServe={(servedModality, fileName) => {
              void beginModalitySetup(servedModality, fileName);
              setTab(modalityLabel(servedModality));
            }}
          />
        </>
      ) : (
        <ModalityOnThisMachine key={modality} modality={modality} />
      )}
    </div>
  );
}

/** The models of the runtimes installed or running here, each under its runtime. */
export function RuntimeSection() {
  useRuntimesLoaded();
  const runtimes = useAppStore((s) => s.runtimes);
  const loadRuntimes = useAppStore((s) => s.loadRuntimes);
  const shown = runtimes.filter((r) => !r.managed && r.runtimeClass === "inference" && (r.reachable || r.installed));
  if (shown.length === 0) return null;
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 12, marginBottom: 16 }}>
      {shown.map((runtime) => (
        <SectionCard key={runtime.name}>
          <div style={{ display: "flex", alignItems: "baseline", gap: 8, marginBottom: 8 }}>
            <SectionLabel text={`In ${runtime.displayName}`} />
            <span style={{ fontSize: 11, color: "var(--text-faint)" }}>
              {runtime.reachable ? "running" : "server off — choosing a model starts it"}
            </span>
          </div>
          <RuntimeModelList runtime={runtime} onChanged={() => void loadRuntimes()} />
        </SectionCard>
      ))}
    </div>
  );
}
