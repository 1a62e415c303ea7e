import { useEffect, useState } from "react";
import type { Node, UpdateState } from "@/agent/api/fleet";
import { applyNodeUpdate, fetchNodeUpdate } from "@/agent/api/local-models";
import { errorMessage } from "@/agent/errors";
import { useUpdater } from "@/features/updater";
import { Button } from "@/kit";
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
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const requested = answer?.requested === true;

  useEffect(() => {
    if (!requested || !node.online) return;
    let ended = false;
    const timer = setInterval(() => {
      fetchNodeUpdate(host).then(
        (next) => {
          if (!ended) setAnswer(next);
        },
        () => {
          // A failed poll changes nothing; the next one may answer.
        },
      );
    }, remoteUpdatePollMs);
    return () => {
      ended = true;
      clearInterval(timer);
    };
  }, [requested, node.online, host]);

  if (!node.updateAvailable && !node.updateRequired && answer === null) return null;
  const upToDate = answer !== null && !answer.available;
  let text: string;
  if (error !== null) text = error;
  else if (upToDate) text = "Up to date";
  else if (requested && answer) text = remoteUpdateText(answer, host);
  else if (node.updateRequired) text = "Below your network's minimum version — it updates itself as soon as it can";
  else text = "A newer release is published";

  const failedPhase = answer?.appPhase === "failed";
  const showButton = (!requested || failedPhase) && !upToDate;
  async function update() {
    setBusy(true);
    setError(null);
    try {
      setAnswer(await applyNodeUpdate(host));
    } catch (failure) {
      setError(errorMessage(failure, `could not ask ${host} to update`));
    } finally {
      setBusy(false);
    }
  }
  return (
    <UpdateNotice text={text}>
      {showButton && (
        <Button size="sm" disabled={busy || !node.online} onClick={() => void update()}>
          {busy ? "Asking…" : failedPhase ? "Try again" : "Update and restart"}
        </Button>
      )}
    </UpdateNotice>
  );
}
