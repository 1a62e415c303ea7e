import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import type { Graphics, GpuReading } from "@/agent/api/local-models";
import { Meter } from "@/features/frame";
import { GraphicsRemediationCard } from "@/features/setup-card";
import { useSaveQueue } from "@/kit/actions";
import { PageFrame } from "@/kit/page-frame";
import { SectionCard, SmallActionButton } from "@/kit/pieces";
import { backendLabel, loadColour, modalityLabel, oneDecimal, shortGpuName, temperatureColour } from "@/look/display";
import { inkStyle } from "@/look/ink";
import { useAppStore } from "@/store";
import { ErrorLine } from "../pieces";
import { driverRows, engineBuildRows, nextGpuSelection, selectionRequest, wholePercent } from "./hardware-model";

function DriversCard({ graphics }: { graphics: Graphics }) {
  const rows = driverRows(graphics);
  if (rows === null) return null;
  return (
    <SectionCard>
      <section aria-label="Drivers" className="flex flex-col gap-2">
        <h2 className="text-[14px] font-medium">Drivers</h2>
        {rows.map((row) => (
          <div key={row.label} className="flex text-[13px]">
            <span className="w-[110px] shrink-0 text-text-muted">{row.label}</span>
            <span className={row.amber ? "text-amber" : undefined}>{row.value}</span>
          </div>
        ))}
      </section>
    </SectionCard>
  );
}

function EngineBuildsCard({ graphics }: { graphics: Graphics }) {
  const rows = engineBuildRows(graphics);
  if (rows.length === 0) return null;
  return (
    <SectionCard>
      <section aria-label="Engine builds" className="flex flex-col gap-3">
        <div className="flex items-start justify-between gap-4">
          <div className="flex flex-col gap-1">
            <h2 className="text-[14px] font-medium">Engine builds</h2>
            <p className="text-[12px] text-text-muted">
              Which build of each engine this machine runs. A rung below the native one is the ladder falling honestly, never silently.
            </p>
          </div>
          {graphics.nativeBackend !== "" && (
            <span className="shrink-0 text-[12px] text-text-muted">native · {backendLabel(graphics.nativeBackend)}</span>
          )}
        </div>
        {rows.map((row) => (
          <div key={row.modality} className="flex justify-between text-[13px]">
            <span>{modalityLabel(row.modality)}</span>
            <span className={row.slower !== null ? "text-amber" : "text-text-faint"} title={row.slower ?? undefined}>
              {backendLabel(row.selected)}
            </span>
          </div>
        ))}
      </section>
    </SectionCard>
  );
}

function GpuStat({ label, value, valueColor, flex, meter }: { label: string; value: string; valueColor: string; flex: number; meter?: ReactNode }) {
  return (
    <div className="flex min-w-0 flex-col" style={{ flex, gap: 3 }} role="group" aria-label={label}>
      <span className="text-[11px] text-text-faint">{label}</span>
      <span className="tone truncate text-[13px]" style={inkStyle(valueColor)}>
        {value}
      </span>
      {meter !== undefined && <div className="[&_.meter-track]:w-full" style={{ marginTop: 5 }}>{meter}</div>}
    </div>
  );
}

function GpuCard({ gpu, selected, several, onChoose }: { gpu: GpuReading; selected: boolean; several: boolean; onChoose: (gpu: GpuReading) => void }) {
  const share = gpu.memoryTotalGigabytes > 0 ? gpu.memoryUsedGigabytes / gpu.memoryTotalGigabytes : 0;
  const memoryColour = loadColour(share);
  const name = shortGpuName(gpu.name);
  return (
    <SectionCard>
      <article aria-label={several ? `${gpu.index} · ${name}` : name} className="flex flex-col gap-3">
        <div className="flex items-center gap-2">
          <span className="inline-block shrink-0 rounded-full" style={{ width: 9, height: 9, background: selected ? "var(--online)" : "var(--text-faint)" }} />
          <span className="min-w-0 truncate text-[15px] font-medium">{several ? `${gpu.index} · ${name}` : name}</span>
          {!selected && <span className="text-[12px] text-text-faint">not serving</span>}
          <span className="flex-1" />
          {several && <SmallActionButton label={selected ? "Exclude from serving" : "Use for serving"} onClick={() => onChoose(gpu)} />}
        </div>
        <div className="flex gap-4">
          <GpuStat
            label="Core"
            value={`${Math.trunc(gpu.utilizationPercent)}%`}
            valueColor="var(--text)"
            flex={1}
            meter={<Meter fraction={gpu.utilizationPercent / 100} colour="var(--text-muted)" />}
          />
          <GpuStat
            label="Memory"
            value={`${oneDecimal(gpu.memoryUsedGigabytes)} / ${oneDecimal(gpu.memoryTotalGigabytes)} GB · ${wholePercent(share)}%`}
            valueColor={memoryColour}
            flex={1.6}
            meter={<Meter fraction={share} colour={memoryColour} />}
          />
          {gpu.powerDrawWatts !== null && (
            <GpuStat
              label="Power"
              value={`${Math.trunc(gpu.powerDrawWatts)} W${gpu.powerLimitWatts !== null ? ` of ${Math.trunc(gpu.powerLimitWatts)}` : ""}`}
              valueColor="var(--text)"
              flex={1}
            />
          )}
          {gpu.fanSpeedPercent !== null && <GpuStat label="Fan" value={`${Math.trunc(gpu.fanSpeedPercent)}%`} valueColor="var(--text)" flex={1} />}
          {gpu.temperatureCelsius !== null && (
            <GpuStat
              label="Temperature"
              value={`${Math.trunc(gpu.temperatureCelsius)}°C`}
              valueColor={temperatureColour(gpu.temperatureCelsius)}
              flex={1}
            />
          )}
        </div>
      </article>
    </SectionCard>
  );
}

export function HardwareScreen() {
  const setup = useAppStore((s) => s.setup);
  const gpus = useAppStore((s) => s.telemetry?.gpus);
  const setGpuSelection = useAppStore((s) => s.setGpuSelection);
  const [refusal, setRefusal] = useState<string | null>(null);

  // Loaded once when missing; the store's own refreshes keep it current afterwards.
  useEffect(() => {
    const store = useAppStore.getState();
    if (store.setup === null) void store.refreshSetup();
  }, []);

  const graphics = setup?.hardware.graphics ?? null;
  const list = useMemo(() => gpus ?? [], [gpus]);
  const readSelection = useMemo(() => list.filter((gpu) => gpu.selected).map((gpu) => gpu.index), [list]);
  const save = useCallback(
    async (next: number[]) => {
      let failure: string | null = null;
      await setGpuSelection(selectionRequest(list, next), (message) => (failure = message));
      if (failure !== null) throw new Error(failure);
    },
    [list, setGpuSelection],
  );
  // A second choice before the first one's answer starts from the first one, not from the readings.
  const selection = useSaveQueue(readSelection, save);
  const selected = selection.value ?? readSelection;
  const error = refusal ?? selection.error;

  function choose(gpu: GpuReading) {
    setRefusal(null);
    const next = nextGpuSelection(selected, gpu.index);
    if (typeof next === "string") {
      setRefusal(next);
      return;
    }
    void selection.change((newest) => {
      const flipped = nextGpuSelection(newest, gpu.index);
      return typeof flipped === "string" ? newest : flipped;
    });
  }

  return (
    <PageFrame title="Hardware" description="This machine's graphics cards, their drivers, and which cards serve.">
      <div className="flex max-w-[52rem] flex-col gap-5">
        {graphics !== null && <DriversCard graphics={graphics} />}
        {graphics?.remediation && <GraphicsRemediationCard remediation={graphics.remediation} />}
        {graphics !== null && <EngineBuildsCard graphics={graphics} />}
        {list.length === 0 ? (
          <SectionCard>
            <p className="text-[13px] text-text-muted">No GPU to show — this machine serves on its CPU.</p>
          </SectionCard>
        ) : (
          <div className="flex flex-col gap-[10px]">
            {list.map((gpu) => (
              <GpuCard key={gpu.index} gpu={gpu} selected={selected.includes(gpu.index)} several={list.length > 1} onChoose={choose} />
            ))}
            <ErrorLine text={error} />
            {list.length > 1 && (
              <p className="text-[12px] text-text-muted">
                Engines use the included cards from their next start; anything already serving keeps its cards until stopped. The bottom bar sums over the
                included cards only.
              </p>
            )}
          </div>
        )}
      </div>
    </PageFrame>
  );
}
