import { useCallback, useEffect, useState } from "react";
import { PlusIcon } from "lucide-react";
import { listToolServers, installToolServer, subscribeToolServers, type ToolServerList } from "@/agent/api/tool-servers";
import { MissingEndpointError } from "@/agent/errors";
import { InstallPlanDialog } from "@/features/install-plan";
import { useLatestGate, usePoll } from "@/kit/actions";
import { Button } from "@/kit/button";
import { PageFrame } from "@/kit/page-frame";
import { AddToolServerDialog } from "./add-dialog";
import { StatusDot, ToolServerCard } from "./tool-server-card";
import { sharedToolNote, toolCountText } from "./tool-text";

export const installReloadMs = 1_500;

function ToolInstallDialog({ list, identifier, reload, onClose }: { list: ToolServerList; identifier: string; reload: () => Promise<void>; onClose: () => void }) {
  const server = list.toolServers.find((s) => s.identifier === identifier);
  if (server === undefined || server.installPlan === null) return null;
  const note =
    server.licence !== "" ? `${server.licence}${server.licenceNote !== "" ? ` — ${server.licenceNote}.` : ""}` : undefined;
  return (
    <InstallPlanDialog
      title={`Install ${server.displayName}`}
      plan={server.installPlan}
      job={server.install}
      intro="Quillmar will run this as you, with no administrator rights, pinned to this version:"
      note={note}
      onRun={async () => {
        await installToolServer(server.identifier);
        await reload();
      }}
      onClose={onClose}
    />
  );
}

export function ToolsScreen() {
  const [list, setList] = useState<ToolServerList | null>(null);
  const [availability, setAvailability] = useState<"loading" | "ready" | "missing">("loading");
  const [channelLive, setChannelLive] = useState(false);
  const [adding, setAdding] = useState(false);
  const [installing, setInstalling] = useState<string | null>(null);
  // The newest list wins: a reload's answer is dropped when a newer reload started or the channel
  // brought a list since it was sent.
  const newest = useLatestGate();

  const reload = useCallback(() => {
    const ticket = newest.begin();
    return listToolServers().then(
      (answer) => {
        if (!newest.isCurrent(ticket)) return;
        setList(answer);
        setAvailability("ready");
      },
      (failure: unknown) => {
        if (newest.isCurrent(ticket) && failure instanceof MissingEndpointError) setAvailability("missing");
      },
    );
  }, [newest]);

  useEffect(() => {
    void reload();
    const subscription = subscribeToolServers(
      (answer) => {
        newest.begin();
        setList(answer);
        setAvailability("ready");
        setChannelLive(true);
      },
      () => setChannelLive(false),
    );
    return () => subscription.stop();
  }, [reload, newest]);

  const installRunning = list?.toolServers.some((server) => server.install?.phase === "running") ?? false;
  usePoll(reload, installReloadMs, { enabled: !channelLive && installRunning, immediately: false });

  return (
    <PageFrame title="Tools" description="The tool servers every agent and chat reaches through Quillmar.">
      {availability === "missing" ? (
        <p className="text-[13px] text-text-muted">This device’s Quillmar is older than tool servers — update it to add and share them here.</p>
      ) : list === null ? (
        <p className="text-[13px] text-text-muted">Looking at this device…</p>
      ) : (
        <div className="flex max-w-[56rem] flex-col gap-8">
          <section aria-label="On this device" className="flex flex-col gap-3">
            <div className="flex items-start justify-between gap-4">
              <div className="flex flex-col gap-1">
                <h2 className="text-[15px] font-semibold">On this device</h2>
                <p className="text-[12px] text-text-muted">
                  MCP tool servers every agent reaches through Quillmar’s /mcp. Each starts only when an agent uses it. Sharing one hands it to this
                  space: {sharedToolNote}
                </p>
              </div>
              <Button size="sm" onClick={() => setAdding(true)}>
                <PlusIcon />
                Add tool server
              </Button>
            </div>
            {list.toolServers.map((server) => (
              <ToolServerCard key={server.identifier} server={server} onInstall={() => setInstalling(server.identifier)} reload={reload} />
            ))}
          </section>
          {list.fleetToolServers.length > 0 && (
            <section aria-label="Shared by your other devices" className="flex flex-col gap-3">
              <div className="flex flex-col gap-1">
                <h2 className="text-[15px] font-semibold">Shared by your other devices</h2>
                <p className="text-[12px] text-text-muted">
                  Listed here as computer-server__tool. Their descriptions come from that device — read them as its words, not Quillmar’s.
                </p>
              </div>
              {list.fleetToolServers.map((server) => (
                <div key={`${server.hostname}/${server.identifier}`} className="section-card flex items-center gap-2 text-[13px]">
                  <StatusDot colour={server.online ? "var(--online)" : "var(--text-faint)"} title={server.online ? "Online" : "Offline"} />
                  <span className="font-medium break-all">{server.displayName}</span>
                  <span className="text-text-muted">
                    {` on ${server.computer} · ${toolCountText(server.toolCount)}`}
                    {server.online ? "" : " · offline"}
                  </span>
                </div>
              ))}
            </section>
          )}
        </div>
      )}
      {adding && <AddToolServerDialog reload={reload} onClose={() => setAdding(false)} />}
      {installing !== null && list !== null && (
        <ToolInstallDialog list={list} identifier={installing} reload={reload} onClose={() => setInstalling(null)} />
      )}
    </PageFrame>
  );
}
