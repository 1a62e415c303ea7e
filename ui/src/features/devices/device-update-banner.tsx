import { useState } from "react";
import type { Node, UpdateState } from "@/agent/api/fleet";
import { applyNodeUpdate, fetchNodeUpdate } from "@/agent/api/local-models";
import { errorMessage } from "@/agent/errors";
import { useUpdater } from "@/features/updater";
import { Button } from "@/kit";
import { useAction, useLatestGate, usePoll } from "@/kit/actions";
import { remoteUpdateText } from "./device-texts";
import { UpdateNotice } from "./layout-pieces";

export const remoteUpdatePollMs = 4_000;

export function DeviceUpdateBanner({ node }: { node: Node }) {
  return node.thisDevice ? <ThisDeviceUpdate /> : <OtherDeviceUpdate key={node.hostname} node={node} />;
}

/** This application's own update. */
function ThisDeviceUpdate() {
  const { state, install, restart } = useUpdater();
  if (state.phase === "available") {
    return (
      <UpdateNotice text={`Version ${state.version} is available`}>
        <Button size="sm" onClick={() => void install()}>
          Update
        </Button>
      </UpdateNotice>
    );
  }
  if (state.phase === "ready") {
    return (
      <UpdateNotice text={`Version ${state.version} is ready — restart to run it`}>
        <Button size="sm" onClick={() => void restart()}>
          Restart now
        </Button>
      </UpdateNotice>
    );
  }
  return null;
}

/** Another device's agent update, asked for from here and followed while it runs. */
function OtherDeviceUpdate({ node }: { node: Node }) {
  const host = node.hostname;
  const [answer, setAnswer] = useState<UpdateState | null>(null);
  // The poll and the user's request ask for the same state: only the newest request's answer counts.
  const latest = useLatestGate();
  const apply = useAction((failure) => errorMessage(failure, `could not ask ${host} to update`));
  const requested = answer?.requested === true;

  usePoll(
    async () => {
      if (apply.busy) return;
      const ticket = latest.begin();
      try {
        const next = await fetchNodeUpdate(host);
        if (latest.isCurrent(ticket)) setAnswer(next);
      } catch {
        // A failed poll changes nothing; the next one may answer.
      }
    },
    remoteUpdatePollMs,
    { enabled: requested && node.online, immediately: false },
  );

  if (!node.updateAvailable && !node.updateRequired && answer === null) return null;
  const upToDate = answer !== null && !answer.available;
  let text: string;
  if (apply.error !== null) text = apply.error;
  else if (upToDate) text = "Up to date";
  else if (requested && answer) text = remoteUpdateText(answer, host);
  else if (node.updateRequired) text = "Below your network's minimum version — it updates itself as soon as it can";
  else text = "A newer release is published";

  const failedPhase = answer?.appPhase === "failed";
  const showButton = (!requested || failedPhase) && !upToDate;
  const update = () =>
    void apply.run(async () => {
      const ticket = latest.begin();
      const next = await applyNodeUpdate(host);
      if (latest.isCurrent(ticket)) setAnswer(next);
    });
  return (
    <UpdateNotice text={text}>
      {showButton && (
        <Button size="sm" disabled={apply.busy || !node.online} onClick={update}>
          {apply.busy ? "Asking…" : failedPhase ? "Try again" : "Update and restart"}
        </Button>
      )}
    </UpdateNotice>
  );
}
