import { useEffect, useMemo, useState } from "react";
import { ExternalLinkIcon, LoaderCircleIcon } from "lucide-react";
import { fetchTunnels, openTunnel, type Tunnels } from "@/agent/api/sessions";
import type { Runtime } from "@/agent/api/catalog";
import { Button, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/kit";
import { openExternalUrl } from "@/features/files";
import { safeLinkUrl } from "@/features/markdown";
import { useAppStore } from "@/store";

export const comfyUiForwardable = "runtime:comfyui";

export interface ComfyDevice {
  node: string;
  label: string;
  localUrl: string;
}

const emptyTunnels: Tunnels = { forwards: [], offered: [], published: [], fleet: [] };

export function comfyDevices(runtimes: Runtime[], tunnels: Tunnels, hostname: string): ComfyDevice[] {
  const devices: ComfyDevice[] = [];
  const here = runtimes.find((r) => r.name === "comfyui");
  if (here && here.reachable && here.uiPort > 0) {
    devices.push({
      node: "local",
      label: hostname === "" ? "This device" : `${hostname} (this device)`,
      localUrl: `http://localhost:${here.uiPort}`,
    });
  }
  for (const entry of tunnels.fleet) {
    if (entry.forwardables.some((f) => f.identifier === comfyUiForwardable)) {
      devices.push({ node: entry.node, label: entry.node, localUrl: "" });
    }
  }
  return devices;
}

interface Forwarded {
  attempt: string;
  address: string | null;
  error: string | null;
}

/** Where a forward can be opened: its url once checked as every link of the page is (a web address
 *  only), or its local port when it names no url. */
export function forwardAddress(forward: { url: string; localPort: number }): string | null {
  if (forward.url === "") return `http://localhost:${forward.localPort}`;
  const checked = safeLinkUrl(forward.url);
  return checked !== null && !checked.startsWith("mailto:") ? forward.url : null;
}

// ComfyUI needs its scripts, its own storage and forms; the frame may never navigate the window.
const frameSandbox = "allow-scripts allow-same-origin allow-forms allow-modals allow-popups allow-downloads";

export function ComfyUiPane() {
  const runtimes = useAppStore((s) => s.runtimes);
  const loadRuntimes = useAppStore((s) => s.loadRuntimes);
  const hostname = useAppStore((s) => s.status?.hostname ?? "");
  const openDevices = useAppStore((s) => s.openDevices);
  const [tunnels, setTunnels] = useState<Tunnels | null>(null);
  // The device list waits for both reads: chosen from the tunnels alone, it would open a forward
  // to another device before the runtimes told that this one runs ComfyUI.
  const [runtimesRead, setRuntimesRead] = useState(false);
  // Every choice is a new visit: going back to a device opens its forward afresh and shows
  // nothing of the earlier one meanwhile.
  const [choice, setChoice] = useState<{ node: string | null; visit: number }>({ node: null, visit: 0 });
  const [forwarded, setForwarded] = useState<Forwarded | null>(null);

  useEffect(() => {
    let live = true;
    void loadRuntimes().finally(() => live && setRuntimesRead(true));
    fetchTunnels().then(
      (record) => live && setTunnels(record),
      () => live && setTunnels(emptyTunnels),
    );
    return () => {
      live = false;
    };
  }, [loadRuntimes]);

  const devices = useMemo(() => comfyDevices(runtimes, tunnels ?? emptyTunnels, hostname), [runtimes, tunnels, hostname]);
  const device = devices.find((d) => d.node === choice.node) ?? devices[0] ?? null;
  const attempt = device ? `${choice.visit}\n${device.node}\n${device.localUrl}` : "";
  const remoteNode = runtimesRead && device && device.node !== "local" ? device.node : null;

  useEffect(() => {
    if (remoteNode === null) return;
    let live = true;
    openTunnel(remoteNode, comfyUiForwardable).then(
      (forward) => {
        if (!live) return;
        const address = forwardAddress(forward);
        setForwarded({ attempt, address, error: address === null ? "the forward's address is not a web address" : null });
      },
      (error: unknown) => {
        if (live) setForwarded({ attempt, address: null, error: error instanceof Error ? error.message : String(error) });
      },
    );
    return () => {
      live = false;
    };
  }, [attempt, remoteNode]);

  const current = forwarded?.attempt === attempt ? forwarded : null;
  const address = device?.node === "local" ? device.localUrl : (current?.address ?? null);
  const error = device?.node === "local" ? null : (current?.error ?? null);

  if (tunnels === null || !runtimesRead) {
    return <div style={{ fontSize: 13, color: "var(--text-muted)", padding: "0 28px" }}>Looking for ComfyUI on your devices…</div>;
  }
  if (!device) {
    return (
      <div style={{ display: "flex", flexDirection: "column", alignItems: "flex-start", gap: 12, maxWidth: "36rem", padding: "0 28px" }}>
        <div style={{ fontSize: 13, color: "var(--text-muted)" }}>
          None of your devices runs ComfyUI yet. Install it on a device with a good graphics card from Settings › Runtimes, and switch
          on “Let my other devices open its web interface” there to open it from the others.
        </div>
        <Button variant="outline" onClick={() => openDevices("runtimes")}>
          Open Runtimes
        </Button>
      </div>
    );
  }
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 12, flex: 1, minHeight: 0 }}>
      <div style={{ display: "flex", alignItems: "center", gap: 12, padding: "0 28px" }}>
        <Select value={device.node} onValueChange={(node) => setChoice((now) => ({ node, visit: now.visit + 1 }))}>
          <SelectTrigger aria-label="Device" style={{ width: "16rem" }}>
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {devices.map((d) => (
              <SelectItem key={d.node} value={d.node}>
                {d.label}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        <Button variant="outline" size="sm" disabled={address === null} onClick={() => address !== null && void openExternalUrl(address)}>
          <ExternalLinkIcon /> Open in browser
        </Button>
        {error !== null && <span style={{ fontSize: 12, color: "var(--red)" }}>{error}</span>}
      </div>
      <div style={{ flex: 1, minHeight: 0, display: "flex", borderTop: "1px solid var(--border)" }}>
        {address !== null ? (
          <iframe
            key={address}
            src={address}
            title="ComfyUI"
            sandbox={frameSandbox}
            referrerPolicy="no-referrer"
            style={{ flex: 1, border: "none", background: "var(--background)" }}
          />
        ) : (
          error === null && (
            <div
              style={{
                flex: 1,
                display: "flex",
                alignItems: "center",
                justifyContent: "center",
                gap: 8,
                fontSize: 13,
                color: "var(--text-muted)",
              }}
            >
              <LoaderCircleIcon className="size-4 animate-spin" />
              Connecting to ComfyUI…
            </div>
          )
        )}
      </div>
    </div>
  );
}
