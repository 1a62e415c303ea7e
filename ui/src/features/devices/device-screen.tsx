import type { Node } from "@/agent/api/fleet";
import { servingOn } from "@/features/network";
import { PageFrame } from "@/kit";
import { useAppStore } from "@/store";
import { DeviceReadings } from "./device-readings";
import { deviceDescription } from "./device-texts";
import { DeviceUpdateBanner } from "./device-update-banner";
import { DeviceSection, ExpandRow } from "./layout-pieces";
import { NodeManagementPanel } from "./node-management-panel";
import { DeviceRuntimesSection, RunningModelsSection } from "./serving-sections";
import { useDeviceTelemetry } from "./use-device-telemetry";

/** One device of the network on a page of its own. */
export function DeviceScreen() {
  const selected = useAppStore((s) => s.selectedDevice);
  const node = useAppStore((s) => s.nodes.find((n) => n.hostname === s.selectedDevice));
  const setScreen = useAppStore((s) => s.setScreen);
  const back = { label: "Network", onClick: () => setScreen("network") };
  if (!node) {
    return <PageFrame title={selected || "Device"} back={back} description="This device is no longer in your network." />;
  }
  return <DevicePage key={node.hostname} node={node} back={back} />;
}

function DevicePage({ node, back }: { node: Node; back: { label: string; onClick: () => void } }) {
  const profile = useAppStore((s) => s.profiles[node.hostname]);
  const capabilities = useAppStore((s) => s.capabilities);
  const models = useAppStore((s) => s.modelDirectory?.models);
  const { reading, week } = useDeviceTelemetry(node);
  const entries = servingOn(node.hostname, capabilities, models ?? []);
  return (
    <PageFrame title={node.hostname} back={back} description={deviceDescription(node, profile, reading)}>
      <div className="flex flex-col gap-6">
        <DeviceUpdateBanner node={node} />
        {node.online ? (
          <DeviceReadings reading={reading} week={week} />
        ) : (
          <p className="text-[13px] text-text-muted">
            {node.unreachable ?? "Offline — its readings and controls come back when it does."}
          </p>
        )}
        <DeviceRuntimesSection node={node} />
        <RunningModelsSection node={node} entries={entries} />
        <ManageSection node={node} />
      </div>
    </PageFrame>
  );
}

const thisDeviceRows = [
  { label: "Models", detail: "What this device can serve and what is on its disk", go: { screen: "models" } },
  { label: "Runtimes", detail: "Ollama, LM Studio, ComfyUI and the rest: install, settings, sharing", go: { screen: "runners" } },
  { label: "Access", detail: "Who may use this device, and how", go: { devices: "access" } },
  { label: "Sharing", detail: "Sessions and ports this device offers", go: { devices: "sharing" } },
  { label: "Hardware", detail: "Graphics cards, memory and which cards serve", go: { devices: "hardware" } },
] as const;

export function ManageSection({ node }: { node: Node }) {
  const setScreen = useAppStore((s) => s.setScreen);
  const openDevices = useAppStore((s) => s.openDevices);
  const managedNode = useAppStore((s) => s.managedNode);
  const toggleNodeManagement = useAppStore((s) => s.toggleNodeManagement);
  // The manager reports its changes by raising this counter; reading it redraws the panel.
  useAppStore((s) => s.managedNodeVersion);

  if (node.thisDevice) {
    return (
      <DeviceSection title="Manage">
        {thisDeviceRows.map((row) => (
          <ExpandRow
            key={row.label}
            label={row.label}
            detail={row.detail}
            expanded={false}
            onClick={() => ("screen" in row.go ? setScreen(row.go.screen) : openDevices(row.go.devices))}
          />
        ))}
      </DeviceSection>
    );
  }
  const manager = managedNode?.hostname === node.hostname ? managedNode : null;
  return (
    <DeviceSection title="Manage">
      <div>
        <ExpandRow
          label="Models and serving"
          detail="Start a model for each kind of work, download or remove models, choose graphics cards"
          expanded={manager !== null}
          onClick={() => toggleNodeManagement(node.hostname)}
        />
        {manager && (
          <div className="border-t">
            <NodeManagementPanel key={manager.hostname} node={node} manager={manager} />
          </div>
        )}
      </div>
    </DeviceSection>
  );
}
