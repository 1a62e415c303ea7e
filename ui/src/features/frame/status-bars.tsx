import { useEffect, useState, type ReactNode } from "react";
import { fetchRelayUsage, type RelayUsage } from "@/agent/api/account";
import { loadColour, oneDecimal, temperatureColour, decimalSize } from "@/look/display";
import { inkStyle } from "@/look/ink";
import { useAppStore } from "@/store";

export const relayUsagePeriodMs = 30_000;

export function Meter({ fraction, colour }: { fraction: number; colour: string }) {
  const width = Math.min(1, Math.max(0, Number.isFinite(fraction) ? fraction : 0)) * 100;
  return (
    <span className="meter-track inline-block">
      <span className="meter-fill block" style={{ width: `${width}%`, background: colour }} />
    </span>
  );
}

export function StatusCell({
  label,
  value,
  valueColour,
  valueMinimumWidth,
  children,
}: {
  label: string;
  value: string;
  valueColour: string;
  valueMinimumWidth: number;
  children?: ReactNode;
}) {
  return (
    <span className="inline-flex items-center gap-[5px]">
      <span className="text-[10px] text-text-faint">{label}</span>
      {children}
      <span className="tone text-[11px] tabular-nums" style={{ ...inkStyle(valueColour), minWidth: valueMinimumWidth }}>
        {value}
      </span>
    </span>
  );
}

const largest = (values: (number | null)[]) => {
  const known = values.filter((value): value is number => value !== null);
  return known.length > 0 ? Math.max(...known) : null;
};

export function GpuStatusBar() {
  const shown = useAppStore((s) => s.showGpuStatusBar);
  const telemetry = useAppStore((s) => s.telemetry);
  const gpus = (telemetry?.gpus ?? []).filter((gpu) => gpu.selected);
  if (!shown || gpus.length === 0) return null;

  const used = gpus.reduce((sum, gpu) => sum + gpu.memoryUsedGigabytes, 0);
  const total = gpus.reduce((sum, gpu) => sum + gpu.memoryTotalGigabytes, 0);
  const share = total > 0 ? used / total : 0;
  const core = gpus.reduce((sum, gpu) => sum + gpu.utilizationPercent, 0) / gpus.length;
  const powers = gpus.map((gpu) => gpu.powerDrawWatts).filter((watts): watts is number => watts !== null);
  const power = powers.length > 0 ? powers.reduce((sum, watts) => sum + watts, 0) : null;
  const fan = largest(gpus.map((gpu) => gpu.fanSpeedPercent));
  const temperature = largest(gpus.map((gpu) => gpu.temperatureCelsius));
  const shareColour = loadColour(share);

  return (
    <div className="no-select flex items-center justify-evenly border-t bg-surface px-1.5 py-[5px]" data-testid="gpu-status-bar">
      <StatusCell label="core" value={`${Math.trunc(core)}%`} valueColour="var(--text)" valueMinimumWidth={32}>
        <Meter fraction={core / 100} colour="var(--text-muted)" />
      </StatusCell>
      <StatusCell
        label="vram"
        value={`${oneDecimal(used)} / ${oneDecimal(total)} GB · ${Math.trunc(share * 100)}%`}
        valueColour={shareColour}
        valueMinimumWidth={118}
      >
        <Meter fraction={share} colour={shareColour} />
      </StatusCell>
      {power !== null && <StatusCell label="power" value={`${Math.trunc(power)} W`} valueColour="var(--text)" valueMinimumWidth={42} />}
      {fan !== null && <StatusCell label="fan" value={`${Math.trunc(fan)}%`} valueColour="var(--text)" valueMinimumWidth={32} />}
      {temperature !== null && (
        <StatusCell
          label="temp"
          value={`${Math.trunc(temperature)}°C`}
          valueColour={temperatureColour(temperature)}
          valueMinimumWidth={36}
        />
      )}
    </div>
  );
}

const numberOr = (value: unknown, fallback: number) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);

/** The relay notice's text for a reading, or null when there is nothing to tell. */
export function relayUsageText(usage: RelayUsage): string | null {
  const state = typeof usage.state === "string" ? usage.state : "";
  const onRelay = numberOr(usage.peersOnRelayNow, 0);
  if (state !== "over" && onRelay === 0) return null;
  const used = decimalSize(numberOr(usage.spaceBytes, numberOr(usage.bytes, 0)));
  const allowanceBytes = numberOr(usage.allowanceBytes, 0);
  const allowance = allowanceBytes > 0 ? decimalSize(allowanceBytes) : null;
  if (state === "over") {
    return `This month’s relay allowance is spent (${allowance !== null ? `${used} of ${allowance}` : used}). Devices that can only be reached through a relay will refuse work until the month turns over — everything served on this machine, and every device reachable directly, carries on as normal.`;
  }
  const hosts = (Array.isArray(usage.paths) ? usage.paths : [])
    .filter((path) => path !== null && typeof path === "object" && path.path === "relayed")
    .map((path) => (typeof path.hostname === "string" ? path.hostname : ""))
    .join(", ");
  const inParentheses = hosts !== "" ? ` (${hosts})` : "";
  const subject = onRelay === 1 ? `One device${inParentheses} is` : `${onRelay} devices${inParentheses} are`;
  if (state === "near" && allowance !== null) {
    return `${subject} being reached through a relay, and ${used} of this month’s ${allowance} allowance has been used. Serving large files on this machine instead uses none of it.`;
  }
  return `${subject} being reached through a relay — their network would not allow a direct connection. Large files sent this way count against your allowance (${used} used this month); anything served on this machine does not.`;
}

export function RelayUsageBar() {
  const [usage, setUsage] = useState<RelayUsage | null>(null);
  const [dismissedState, setDismissedState] = useState<string | null>(null);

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
    const timer = setInterval(read, relayUsagePeriodMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);

  if (usage === null) return null;
  const state = typeof usage.state === "string" ? usage.state : "";
  if (dismissedState !== null && dismissedState === state) return null;
  const text = relayUsageText(usage);
  if (text === null) return null;
  return (
    <div
      className="no-select flex items-center gap-2.5 border-t bg-surface px-3 py-1.5 text-xs text-text-muted"
      data-testid="relay-usage-bar"
    >
      <span className={state === "over" ? "size-1.5 shrink-0 rounded-full bg-red" : "size-1.5 shrink-0 rounded-full bg-amber"} />
      <span className="min-w-0">{text}</span>
      <span className="flex-1" />
      <button
        type="button"
        className="shrink-0 text-xs text-text-faint hover:text-text-muted"
        title="Hide until this changes, or until the app restarts"
        onClick={() => setDismissedState(state)}
      >
        Dismiss
      </button>
    </div>
  );
}
