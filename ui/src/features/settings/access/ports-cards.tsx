import { useState } from "react";
import { XIcon } from "lucide-react";
import { closeTunnel, publishPort, unpublishPort } from "@/agent/api/sessions";
import { openExternalUrl } from "@/features/files";
import { safeLinkUrl } from "@/features/markdown";
import { Button } from "@/kit/button";
import { Input } from "@/kit/input";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/kit/table";
import { errorText } from "@/look/error-text";
import { useAppStore } from "@/store";
import { ErrorLine, TitledCard } from "../pieces";

/** Keeps only the digits of what was typed into the port field. */
export function portDigits(text: string): string {
  return text.replace(/[^0-9]/g, "");
}

export function OfferedPortsCard() {
  const tunnels = useAppStore((s) => s.tunnels);
  const loadTunnels = useAppStore((s) => s.loadTunnels);
  const [port, setPort] = useState("");
  const [label, setLabel] = useState("");
  const [error, setError] = useState<string | null>(null);
  const published = tunnels?.published ?? [];
  const offered = (tunnels?.offered ?? []).filter((entry) => !entry.identifier.startsWith("published:"));

  async function stopOffering(number: number) {
    setError(null);
    try {
      await unpublishPort(number);
    } catch (failure) {
      setError(errorText(failure));
      return;
    }
    await loadTunnels();
  }

  async function publish() {
    setError(null);
    try {
      await publishPort(Number(port), label.trim());
    } catch (failure) {
      setError(errorText(failure));
      return;
    }
    setPort("");
    setLabel("");
    await loadTunnels();
  }

  return (
    <TitledCard
      title="Ports this device offers"
      description="A port published here can be opened from your space’s other devices — a staging site, a dashboard. Servers an agent starts in a session are offered on their own, while it runs."
    >
      <div className="flex flex-col gap-3">
        {(published.length > 0 || offered.length > 0) && (
          <Table className="text-[13px]">
            <TableHeader>
              <TableRow>
                <TableHead className="w-24">Port</TableHead>
                <TableHead>What</TableHead>
                <TableHead className="w-10">
                  <span className="sr-only">Actions</span>
                </TableHead>
              </TableRow>
            </TableHeader>
            <TableBody>
              {published.map((entry) => (
                <TableRow key={`published-${entry.port}`}>
                  <TableCell className="font-mono">{entry.port}</TableCell>
                  <TableCell className="whitespace-normal">{entry.label !== "" ? entry.label : "—"}</TableCell>
                  <TableCell>
                    <Button size="icon-xs" variant="ghost" title="Stop offering it" aria-label="Stop offering it" onClick={() => void stopOffering(entry.port)}>
                      <XIcon />
                    </Button>
                  </TableCell>
                </TableRow>
              ))}
              {offered.map((entry) => (
                <TableRow key={`offered-${entry.identifier}`}>
                  <TableCell className="font-mono">{entry.port}</TableCell>
                  <TableCell className="whitespace-normal text-text-muted">{entry.label}</TableCell>
                  <TableCell />
                </TableRow>
              ))}
            </TableBody>
          </Table>
        )}
        <div className="flex gap-2">
          <Input
            className="h-8 w-24 shrink-0 font-mono text-[12px] md:text-[12px]"
            placeholder="3000"
            aria-label="Port"
            inputMode="numeric"
            value={port}
            onChange={(event) => setPort(portDigits(event.target.value))}
          />
          <Input
            className="h-8 text-[12px] md:text-[12px]"
            placeholder="staging preview"
            aria-label="Label"
            value={label}
            onChange={(event) => setLabel(event.target.value)}
          />
          <Button size="sm" variant="outline" disabled={port === ""} onClick={() => void publish()}>
            Publish
          </Button>
        </div>
        <ErrorLine text={error} />
      </div>
    </TitledCard>
  );
}

export function ForwardedPortsCard() {
  const forwards = useAppStore((s) => s.tunnels?.forwards);
  const loadTunnels = useAppStore((s) => s.loadTunnels);
  if (forwards === undefined || forwards.length === 0) return null;
  async function close(node: string, forwardable: string) {
    try {
      await closeTunnel({ node, forwardable });
    } catch {
      // A forward that will not close now closes by itself after its idle time.
    }
    await loadTunnels();
  }
  return (
    <TitledCard title="Open here from other devices" description="Ports of your other devices, reachable on this one. They close after thirty idle minutes.">
      <ul className="flex flex-col gap-3">
        {forwards.map((forward) => {
          // The address comes from the agent: only a web address goes to the opener.
          const address = safeLinkUrl(forward.url);
          return (
            <li key={`${forward.node}/${forward.forwardable}`} className="flex items-center gap-3">
              <div className="flex min-w-0 flex-1 flex-col gap-0.5">
                <span className="truncate text-[13px]">{forward.label !== "" ? forward.label : forward.forwardable}</span>
                <span className="truncate text-[12px] text-text-muted">on {forward.node}</span>
                <span className="truncate font-mono text-[12px]">{forward.url}</span>
              </div>
              <Button size="sm" variant="outline" disabled={address === null} onClick={() => address !== null && void openExternalUrl(address)}>
                Open
              </Button>
              <Button size="sm" variant="ghost" onClick={() => void close(forward.node, forward.forwardable)}>
                Close
              </Button>
            </li>
          );
        })}
      </ul>
    </TitledCard>
  );
}
