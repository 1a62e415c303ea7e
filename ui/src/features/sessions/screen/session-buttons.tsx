// Buttons of a running session's header and row: its ports and its pull request.
import { useEffect, useState } from "react";
import { ExternalLink, GitPullRequest } from "lucide-react";
import { fetchPullRequestState, openTunnel, publishPullRequest, type PullRequestState, type Session } from "@/agent/api/sessions";
import { openExternalUrl } from "@/features/files";
import { Button } from "@/kit";
import { useAction, useLatestGate } from "@/kit/actions";
import { agentDisplayName, plural } from "@/look/display";
import { errorText } from "@/look/error-text";
import { useAppStore } from "@/store";
import { Spinner, isWebAddress } from "../views";
import { deviceOfNode } from "./devices";

/** Opens an address the agent service handed over, when it is a web address; a refusal is reported. */
async function openAddress(url: string, onFailure: (text: string) => void): Promise<void> {
  if (!isWebAddress(url)) return;
  const refusal = await openExternalUrl(url);
  if (refusal !== null) onFailure(refusal);
}

export function SessionPortButton({ session, port, onFailure }: { session: Session; port: number; onFailure: (text: string) => void }) {
  const here = useAppStore((s) => deviceOfNode(s.sessions, session.node)?.thisDevice ?? false);
  const opening = useAction();
  const open = async () => {
    if (here) {
      await openAddress(`http://localhost:${port}`, onFailure);
      return;
    }
    await opening.run(async () => {
      try {
        const forward = await openTunnel(session.node, `session:${session.identifier}:${port}`);
        await openAddress(forward.url, onFailure);
      } catch (failure) {
        onFailure(errorText(failure));
      }
    });
  };
  return (
    <Button
      variant="outline"
      size="sm"
      disabled={opening.busy}
      title={`The server ${agentDisplayName(session.agent)} started on port ${port}`}
      onClick={() => void open()}
    >
      <ExternalLink aria-hidden /> :{port}
    </Button>
  );
}

function pushSummary(state: PullRequestState): string {
  const parts: string[] = [];
  if (state.commits > 0) parts.push(`${state.commits} ${plural(state.commits, "commit", "commits")}`);
  if (state.uncommitted > 0) parts.push(`${state.uncommitted} ${plural(state.uncommitted, "uncommitted file", "uncommitted files")}`);
  return parts.join(" and ");
}

export function SessionPullRequestButton({ session, onFailure }: { session: Session; onFailure: (text: string) => void }) {
  const { node, identifier, working, state: sessionState } = session;
  const [state, setState] = useState<PullRequestState | null>(null);
  const publishing = useAction();
  // Only the newest reading counts, and none asked before a push.
  const newest = useLatestGate();

  useEffect(() => {
    if (working) return;
    const ticket = newest.begin();
    fetchPullRequestState(node, identifier).then(
      (answer) => {
        if (newest.isCurrent(ticket)) setState(answer);
      },
      () => undefined,
    );
  }, [node, identifier, working, sessionState, newest]);

  if (state === null) return null;
  const openRequest = state.pullRequest !== "" && state.pullRequestState === "OPEN";
  if (openRequest && state.uncommitted === 0 && state.pushed) {
    const number = state.pullRequest.replace(/\/+$/, "").split("/").pop() ?? "";
    return (
      <Button variant="ghost" size="sm" title={state.pullRequest} onClick={() => void openAddress(state.pullRequest, onFailure)}>
        <GitPullRequest aria-hidden /> Pull request #{number}
      </Button>
    );
  }
  if (state.commits === 0 && state.uncommitted === 0) {
    return (
      <span className="text-[12px] text-text-faint" title={`${state.branch} from ${state.baseBranch}`}>
        {state.branch} · no changes yet
      </span>
    );
  }
  const publish = () =>
    publishing.run(async (live) => {
      // Readings asked before the push would show the state before it.
      newest.begin();
      let answer: PullRequestState;
      try {
        answer = await publishPullRequest(node, identifier, session.title);
      } catch (failure) {
        onFailure(errorText(failure));
        return;
      }
      if (live()) setState(answer);
      if (answer.pullRequest !== "") await openAddress(answer.pullRequest, onFailure);
    });
  return (
    <Button
      variant="outline"
      size="sm"
      disabled={publishing.busy}
      title={`${pushSummary(state)} on ${state.branch}, into ${state.baseBranch} of ${state.repository}`}
      onClick={() => void publish()}
    >
      {publishing.busy ? <Spinner className="size-4" /> : <GitPullRequest aria-hidden />}
      {openRequest ? "Push to the pull request" : "Push and open pull request"}
    </Button>
  );
}
