import { ExternalLinkIcon } from "lucide-react";
import { Button } from "@/kit/button";
import { downloadPageAddress, withoutScheme } from "../addresses";
import { openExternalUrl } from "../links";
import { StepCard } from "./step-card";

export function InstallElsewhereStep({ number, hosts }: { number: number; hosts: boolean }) {
  return (
    <StepCard
      number={number}
      ready={false}
      title={hosts ? "Install Quillmar where you will work from" : "Install Quillmar on the computers you will work on"}
      description={
        hosts
          ? "Your phone, your laptop — Quillmar there, signed in to the same account, and this computer appears under Sessions. Start an agent, open its localhost, pick a model."
          : "Each one signed in to the same account, with sessions allowed in its own setup. They appear under Sessions here."
      }
      content={
        <div className="flex flex-wrap items-center gap-3">
          <Button variant="outline" size="sm" onClick={() => void openExternalUrl(downloadPageAddress)}>
            <ExternalLinkIcon />
            {withoutScheme(downloadPageAddress)}
          </Button>
          <span className="text-[12px] text-text-muted">Sign in there with the account you used here.</span>
        </div>
      }
    />
  );
}

export function FirstSessionStep({
  number,
  hosts,
  computer,
  canStart,
  onStart,
}: {
  number: number;
  hosts: boolean;
  computer: string;
  canStart: boolean;
  onStart: () => void;
}) {
  return (
    <StepCard
      number={number}
      ready={false}
      title="Start your first session"
      description={
        hosts
          ? `Pick one of your GitHub repositories or a folder, an agent, and say in one sentence what to do — it starts on ${computer} when you send, and keeps running when you close this window. Your phone picks it up from Sessions.`
          : "Pick one of your computers, a repository or folder there, an agent, and say in one sentence what to do — it starts there when you send."
      }
      content={
        <>
          <div className="flex flex-wrap items-center gap-3">
            <Button size="sm" disabled={!canStart} onClick={onStart}>
              Start your first session
            </Button>
            {!canStart && (
              <span className="text-[12px] text-text-faint">
                {hosts
                  ? "Ready once step 1 is — let your other devices start work here."
                  : "Ready once one of your computers allows sessions and is online."}
              </span>
            )}
          </div>
          {hosts && (
            <p className="text-[12px] text-text-muted">
              A GitHub repository needs this computer signed in to GitHub: run <code className="font-mono">gh auth login</code> in a
              terminal here, then choose Check again.
            </p>
          )}
        </>
      }
    />
  );
}
