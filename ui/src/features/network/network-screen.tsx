import { useEffect, useMemo, useState, type ReactNode } from "react";
import { ListIcon, RefreshCwIcon, WaypointsIcon } from "lucide-react";
import { Button } from "@/kit/button";
import { PageFrame } from "@/kit/page-frame";
import { cn } from "@/look/cn";
import { plural } from "@/look/display";
import { useAppStore } from "@/store";
import { DeviceList } from "./device-list";
import { deviceEntries, readNetworkView, servedOn, servingByHost, storeNetworkView, type NetworkView } from "./layout";
import { NetworkMap } from "./network-map";

export function ViewToggleButton({
  label,
  selected,
  onClick,
  icon,
}: {
  label: string;
  selected: boolean;
  onClick: () => void;
  icon: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      className={cn(
        "inline-flex items-center gap-1.5 rounded-md px-2.5 py-1 text-[12px] [&_svg]:size-3.5",
        selected ? "bg-surface-raised text-text" : "text-text-muted hover:text-text",
      )}
    >
      {icon}
      {label}
    </button>
  );
}

const noModels: never[] = [];

export function NetworkScreen({ listOnly = false }: { listOnly?: boolean }) {
  const nodes = useAppStore((s) => s.nodes);
  const capabilities = useAppStore((s) => s.capabilities);
  const directory = useAppStore((s) => s.modelDirectory);
  const profiles = useAppStore((s) => s.profiles);
  const thisGpu = useAppStore((s) => s.telemetry?.gpus[0]?.name ?? "");
  const openDevice = useAppStore((s) => s.openDevice);
  const refresh = useAppStore((s) => s.refresh);
  const [chosen, setChosen] = useState<NetworkView>(readNetworkView);

  useEffect(() => {
    const store = useAppStore.getState();
    void store.refresh();
    if (store.modelDirectory === null) void store.loadModels();
  }, []);

  const models = directory?.models ?? noModels;
  const served = useMemo(() => servingByHost(capabilities, models), [capabilities, models]);
  const entries = useMemo(() => deviceEntries(nodes, capabilities, models, served), [nodes, capabilities, models, served]);
  const view: NetworkView = listOnly ? "list" : chosen;
  const choose = (next: NetworkView) => {
    setChosen(next);
    storeNetworkView(next);
  };

  const online = nodes.filter((n) => n.online).length;
  const serving = nodes.reduce((sum, n) => sum + servedOn(served, n.hostname).length, 0);
  const description =
    nodes.length === 0
      ? "Your devices appear here once this one is signed in."
      : `${online} of ${nodes.length} ${plural(nodes.length, "device", "devices")} online · ${serving} ${plural(serving, "model", "models")} serving`;

  const actions = (
    <>
      {!listOnly && (
        <div role="group" aria-label="View" className="flex items-center gap-0.5 rounded-lg border p-0.5">
          <ViewToggleButton label="Map" selected={view === "map"} onClick={() => choose("map")} icon={<WaypointsIcon />} />
          <ViewToggleButton label="List" selected={view === "list"} onClick={() => choose("list")} icon={<ListIcon />} />
        </div>
      )}
      <Button variant="ghost" size="icon-sm" aria-label="Refresh" title="Refresh" onClick={() => void refresh()}>
        <RefreshCwIcon />
      </Button>
    </>
  );

  return (
    <PageFrame title={listOnly ? "Devices" : "Network"} description={description} actions={actions} scrolls={view === "list"}>
      {view === "map" ? (
        <div className="mx-7 mb-4 min-h-0 flex-1">
          <NetworkMap devices={entries} onOpen={openDevice} />
        </div>
      ) : (
        <DeviceList devices={entries} profiles={profiles} served={served} thisGpu={thisGpu} onOpen={openDevice} />
      )}
    </PageFrame>
  );
}

export function DevicesPage() {
  return <NetworkScreen listOnly />;
}
