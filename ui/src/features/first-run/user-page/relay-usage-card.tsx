import { useEffect, useState } from "react";
import { fetchRelayUsage, type RelayUsage } from "@/agent/api/account";
import { SectionCard, SectionLabel } from "@/kit/pieces";
import { relayAmount } from "@/look/display";

export const relayUsagePagePeriod = 60_000;

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

function relayParagraph(usage: RelayUsage): string {
  const onRelay = count(usage.peersOnRelayNow);
  if (usage.state === "over") {
    return "The allowance is spent — relay-only devices refuse work until the month turns over; direct paths and this machine are unaffected.";
  }
  if (onRelay === 0) return "Every reachable device is reached directly right now, and only relayed traffic counts.";
  return `${onRelay} of ${count(usage.peers)} devices are on a relay right now; only their traffic counts.`;
}

export function RelayUsageCard() {
  const [usage, setUsage] = useState<RelayUsage | null>(null);

  useEffect(() => {
    let live = true;
    const read = () =>
      void fetchRelayUsage().then(
        (reading) => {
          if (live) setUsage(reading);
        },
        () => undefined,
      );
    read();
    // The page is not shown while the window is hidden, so neither is the reading.
    const timer = setInterval(() => {
      if (document.visibilityState === "visible") read();
    }, relayUsagePagePeriod);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);

  if (usage === null) return null;
  const bytes = count(usage.bytes);
  const space = typeof usage.spaceBytes === "number" ? usage.spaceBytes : null;
  const used = space ?? bytes;
  const allowance = count(usage.allowanceBytes);
  return (
    <SectionCard>
      <div className="flex flex-col gap-2">
        <SectionLabel text="Relay" />
        <div className="flex flex-wrap items-baseline gap-x-2">
          <span className="text-[15px] font-medium">{used === 0 ? "none" : relayAmount(used)}</span>
          <span className="text-[12px] text-text-muted">
            {allowance > 0 ? `of ${relayAmount(allowance)} used this month` : "used this month"}
            {space !== null && space !== bytes ? ` · ${relayAmount(bytes)} by this machine` : ""}
          </span>
        </div>
        <p className="max-w-[62ch] text-[12px] leading-[1.6] text-text-muted">
          {relayParagraph(usage)} This reading, and a monthly count of what this machine serves, reach your account page’s totals —
          never a prompt, a result, or anything about a single request.
        </p>
      </div>
    </SectionCard>
  );
}
