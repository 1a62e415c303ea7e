import { useEffect } from "react";
import { subscribeAgents } from "@/agent/api/catalog";
import { Button } from "@/kit/button";
import { Wordmark } from "@/look/wordmark";
import { useAppStore } from "@/store";
import { CodingAgentsStep } from "./coding-agents-step";
import { FirstSessionStep, InstallElsewhereStep } from "./last-steps";
import { LocalhostStep } from "./localhost-step";
import { deviceReadyForSessions, thisSessionDevice } from "./policy";
import { RuntimesStep } from "./runtimes-step";
import { SessionsStep } from "./sessions-step";

/** The host name people know this computer by: without ".local", or "this computer". */
export function computerName(hostname: string | undefined): string {
  const name = (hostname ?? "").replace(/\.local$/, "");
  return name !== "" ? name : "this computer";
}

export function SetupGuideScreen() {
  const role = useAppStore((s) => s.status?.role);
  const hostname = useAppStore((s) => s.status?.hostname);
  const sessions = useAppStore((s) => s.sessions);
  const closeSetupGuide = useAppStore((s) => s.closeSetupGuide);

  useEffect(() => {
    const store = useAppStore.getState();
    void store.loadSessions();
    void store.loadIntegrations();
    void store.loadRuntimes();
    void store.loadTunnels();
    const subscription = subscribeAgents((list) => useAppStore.getState().applyIntegrations(list));
    return () => subscription.stop();
  }, []);

  const hosts = role !== "client";
  const computer = computerName(hostname);
  const here = thisSessionDevice(sessions);
  const canStart = hosts
    ? here !== undefined && deviceReadyForSessions(here)
    : (sessions?.devices.some(deviceReadyForSessions) ?? false);

  const goTo = (screen: string) => {
    closeSetupGuide();
    useAppStore.getState().setScreen(screen);
  };
  const startFirstSession = () => {
    closeSetupGuide();
    useAppStore.getState().startNewSession("agent", hosts ? here?.node : undefined);
  };

  const last = (first: number) => (
    <>
      <InstallElsewhereStep number={first} hosts={hosts} />
      <FirstSessionStep number={first + 1} hosts={hosts} computer={computer} canStart={canStart} onStart={startFirstSession} />
    </>
  );

  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto flex max-w-[42rem] flex-col gap-5 px-6 py-10">
        <Wordmark width={86} />
        <h1 className="text-[22px] font-semibold">
          {hosts ? `Get ${computer} ready to work on from anywhere` : "Reach your computers from here"}
        </h1>
        <p className="text-[13px] text-text-muted">
          {hosts
            ? "From your phone or another computer you will start a coding agent here, open the web servers it runs, and use the models on this computer. Each step below says whether it is ready — skip anything, and change it later in Settings."
            : "This computer is connected to use only: it starts agents on your other computers, opens their web servers and uses their models, and hosts nothing itself. Those computers need Quillmar too."}
        </p>
        {hosts ? (
          <>
            <SessionsStep number={1} />
            <CodingAgentsStep number={2} onMore={() => goTo("agents")} />
            <LocalhostStep number={3} />
            <RuntimesStep number={4} onMore={() => goTo("models")} />
            {last(5)}
          </>
        ) : (
          last(1)
        )}
        <div className="flex flex-wrap items-center justify-between gap-3 pt-2">
          <p className="text-[12px] text-text-faint">All of this lives in Settings afterwards — Devices › Sharing, Agents and Models.</p>
          <Button variant="outline" size="sm" onClick={closeSetupGuide}>
            Go to Sessions
          </Button>
        </div>
      </div>
    </div>
  );
}
