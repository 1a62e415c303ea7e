import { useEffect, useState, type ReactNode } from "react";
import { getVersion, insideNativeShell } from "@/bridge";
import { PageFrame } from "@/kit/page-frame";
import { SectionCard, SectionLabel, SmallActionButton } from "@/kit/pieces";
import { useAppStore } from "@/store";
import { privacyAddress, termsAddress } from "../addresses";
import { openExternalUrl, openThirdPartyNotices } from "../links";
import { MenuEntryCard, StartAtLoginCard } from "./desktop-cards";
import { PrivacyCard } from "./privacy-card";
import { RelayUsageCard } from "./relay-usage-card";
import { RemoveThisDeviceCard } from "./remove-device-card";
import { UpdatesCard } from "./updates-card";

function useAppVersion(): string {
  const [version, setVersion] = useState("dev");
  useEffect(() => {
    if (!insideNativeShell()) return;
    let live = true;
    void getVersion().then(
      (answer) => {
        if (live && typeof answer === "string" && answer !== "") setVersion(answer);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}

function Fact({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex min-w-0 flex-1 basis-0 flex-col gap-0.5">
      <SectionLabel text={label} />
      <div className="truncate text-[13px]">{children}</div>
    </div>
  );
}

const orDash = (text: string | undefined) => (text ? text : "—");

function AccountCard() {
  const status = useAppStore((s) => s.status);
  const setContinueWithoutAccount = useAppStore((s) => s.setContinueWithoutAccount);
  const appVersion = useAppVersion();
  const account = status?.accountName ?? "";
  return (
    <SectionCard>
      <div className="flex flex-col gap-4">
        <div className="flex flex-col gap-1">
          <SectionLabel text="Account" />
          <span className="text-[15px] font-medium">{account !== "" ? account : "not signed in"}</span>
          {account === "" && (
            <>
              <p className="text-[12px] text-text-muted">This device is connected with an enrollment key and attached to no account.</p>
              <button type="button" className="button emphasized mt-1 w-[160px]" onClick={() => setContinueWithoutAccount(false)}>
                Sign in
              </button>
            </>
          )}
        </div>
        <div className="flex gap-4">
          <Fact label="This device">{orDash(status?.hostname)}</Fact>
          <Fact label="Role">{status?.role === "client" ? "use only" : "serve and use"}</Fact>
          <Fact label="Overlay address">
            <span className="font-mono">{orDash(status?.overlayAddress)}</span>
          </Fact>
        </div>
        <div className="flex gap-4">
          <Fact label="App version">{appVersion}</Fact>
          <Fact label="Daemon version">{orDash(status?.daemonVersion)}</Fact>
          <div className="min-w-0 flex-1 basis-0" />
        </div>
      </div>
    </SectionCard>
  );
}

function LegalCard() {
  return (
    <SectionCard>
      <div className="flex flex-col gap-2">
        <SectionLabel text="Legal" />
        <p className="max-w-[62ch] text-[12px] text-text-muted">
          Quillmar is provided by Orvel under its terms of service. The privacy policy says what reaches us and what never does.
        </p>
        <div className="flex flex-wrap gap-2">
          <SmallActionButton label="Terms of service" onClick={() => void openExternalUrl(termsAddress)} />
          <SmallActionButton label="Privacy policy" onClick={() => void openExternalUrl(privacyAddress)} />
          <SmallActionButton label="Open-source licences" onClick={() => void openThirdPartyNotices()} />
        </div>
      </div>
    </SectionCard>
  );
}

export function UserSettingsScreen() {
  return (
    <PageFrame title="User">
      <div className="flex max-w-[52rem] flex-col gap-5">
        <AccountCard />
        <RelayUsageCard />
        <UpdatesCard />
        <PrivacyCard />
        <StartAtLoginCard />
        <MenuEntryCard />
        <LegalCard />
        <RemoveThisDeviceCard />
      </div>
    </PageFrame>
  );
}
