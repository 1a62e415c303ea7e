import { useEffect } from "react";
import { PageFrame } from "@/kit/page-frame";
import { useAppStore } from "@/store";
import { AccessRulesCards } from "./access-rules";
import { ForwardedPortsCard, OfferedPortsCard } from "./ports-cards";
import { SessionPolicyCard } from "./session-policy-card";
import { SpacesInUseCard } from "./spaces-card";
import { ThisDeviceAccessCard } from "./this-device-card";

function AccessSection() {
  return (
    <section aria-label="Access" className="flex max-w-[48rem] flex-col gap-4">
      <SpacesInUseCard />
      <ThisDeviceAccessCard />
      <AccessRulesCards />
    </section>
  );
}

function SharingSection() {
  const loadSessions = useAppStore((s) => s.loadSessions);
  const loadTunnels = useAppStore((s) => s.loadTunnels);
  const loadIntegrations = useAppStore((s) => s.loadIntegrations);
  useEffect(() => {
    void loadSessions();
    void loadTunnels();
    void loadIntegrations();
  }, [loadSessions, loadTunnels, loadIntegrations]);
  return (
    <section aria-label="Sharing" className="flex max-w-[48rem] flex-col gap-4">
      <SessionPolicyCard />
      <OfferedPortsCard />
      <ForwardedPortsCard />
    </section>
  );
}

export function AccessSharingScreen() {
  return (
    <PageFrame title="Access & sharing" description="Who may use this device, and the sessions and ports it offers your others.">
      <div className="flex flex-col gap-8">
        <AccessSection />
        <SharingSection />
      </div>
    </PageFrame>
  );
}
