import { useState, type FormEvent } from "react";
import { publishPort } from "@/agent/api/sessions";
import { errorMessage } from "@/agent/errors";
import { Button } from "@/kit/button";
import { cn } from "@/look/cn";
import { useAppStore } from "@/store";
import { ErrorLine, fieldClass } from "../fields";
import { StepCard } from "./step-card";
import { sessionsReady, thisSessionDevice } from "./policy";

export function publishedText(published: { port: number; label: string }[]): string {
  return published.map((p) => `${p.label !== "" ? p.label : "port"} :${p.port}`).join(", ");
}

const nothingPublished: { port: number; label: string }[] = [];

export function LocalhostStep({ number }: { number: number }) {
  const sessions = useAppStore((s) => s.sessions);
  const published = useAppStore((s) => s.tunnels?.published ?? nothingPublished);
  const [port, setPort] = useState("");
  const [label, setLabel] = useState("");
  const [error, setError] = useState<string | null>(null);
  const ready = sessions !== null && sessionsReady(sessions.policy.enabled, thisSessionDevice(sessions)?.remoteAvailable);

  async function publish(event: FormEvent) {
    event.preventDefault();
    if (port === "") return;
    setError(null);
    try {
      await publishPort(Number(port), label.trim());
    } catch (failure) {
      setError(errorMessage(failure, "could not publish the port"));
      return;
    }
    setPort("");
    setLabel("");
    await useAppStore.getState().loadTunnels();
  }

  const content = (
    <>
      {!ready && <p className="text-[12px] text-text-faint">Ready once step 1 is.</p>}
      {published.length > 0 && <p className="text-[12px] text-text-muted">Published: {publishedText(published)}</p>}
      <form className="flex items-center gap-2" onSubmit={(e) => void publish(e)}>
        <input
          type="text"
          inputMode="numeric"
          aria-label="Port"
          placeholder="3000"
          value={port}
          onChange={(e) => setPort(e.target.value.replace(/\D/g, ""))}
          className={cn(fieldClass, "w-[7rem] py-[7px] font-mono text-[12px]")}
        />
        <input
          type="text"
          aria-label="What it is"
          placeholder="what it is (optional)"
          value={label}
          onChange={(e) => setLabel(e.target.value)}
          className={cn(fieldClass, "min-w-0 flex-1 py-[7px] text-[12px]")}
        />
        <Button type="submit" variant="outline" size="sm" disabled={port === ""}>
          Publish a port
        </Button>
      </form>
      <ErrorLine text={error} />
    </>
  );
  return (
    <StepCard
      number={number}
      ready={ready}
      title="Open this computer's localhost from anywhere"
      description="A web server an agent starts in a session — a dev server, a preview — is offered to your other devices while it runs, and opens there as if it were local. Nothing else is, unless you publish its port here."
      content={content}
    />
  );
}
