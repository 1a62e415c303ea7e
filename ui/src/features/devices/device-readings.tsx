import type { Telemetry } from "@/agent/api/local-models";
import { groupedCount } from "@/look/display";
import { readingCards, requestBarHeight, sparklinePoints, weekdayLabel } from "./device-texts";

/** The four live readings with their week, and the requests of the week when there were any. */
export function DeviceReadings({ reading, week }: { reading: Telemetry | null; week: Telemetry | null }) {
  const usage = week?.usage ?? [];
  return (
    <div className="flex flex-col gap-4">
      <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
        {readingCards(reading, week).map((card) => (
          <ReadingCard key={card.label} label={card.label} value={card.value} detail={card.detail} series={card.series} />
        ))}
      </div>
      {week && usage.length > 0 && <RequestsChart usage={usage} />}
    </div>
  );
}

export function ReadingCard({ label, value, detail, series }: { label: string; value: string; detail: string; series: number[] }) {
  return (
    <section aria-label={label} className="flex min-w-0 flex-col gap-1 rounded-lg border bg-card px-4 py-3">
      <span className="text-[12px] text-text-muted">{label}</span>
      <span className="text-2xl font-semibold tabular-nums">{value}</span>
      <span className="truncate text-[11px] text-text-faint" title={detail}>
        {detail}
      </span>
      <div className="mt-2">
        <WeekSparkline values={series} />
      </div>
    </section>
  );
}

export function WeekSparkline({ values }: { values: number[] }) {
  const points = sparklinePoints(values);
  if (points === null) {
    return <p className="flex h-10 items-center text-[11px] text-text-faint">the week fills in as it runs</p>;
  }
  return (
    <svg viewBox="0 0 200 40" preserveAspectRatio="none" width="100%" height={40} role="img" aria-label="the last seven days">
      <polyline points={`0,40 ${points} 200,40`} fill="var(--violet)" fillOpacity={0.12} stroke="none" />
      <polyline points={points} fill="none" stroke="var(--violet)" strokeWidth={1.5} vectorEffect="non-scaling-stroke" />
    </svg>
  );
}

export function RequestsChart({ usage }: { usage: Telemetry["usage"] }) {
  const total = usage.reduce((sum, day) => sum + day.requests, 0);
  const largest = usage.reduce((most, day) => Math.max(most, day.requests), 0);
  return (
    <section aria-label="Requests it answered, last 7 days" className="rounded-lg border bg-card px-4 py-3">
      <div className="flex items-baseline justify-between gap-3">
        <h3 className="text-[12px] text-text-muted">Requests it answered, last 7 days</h3>
        <span className="text-[13px] font-medium tabular-nums">{groupedCount(total)}</span>
      </div>
      <div className="mt-2 flex h-20 items-end gap-2">
        {usage.map((day, index) => (
          <div key={`${day.day}-${index}`} className="flex min-w-0 flex-1 flex-col items-center gap-1">
            <div
              className="w-full max-w-10 rounded-sm bg-violet/70"
              style={{ height: requestBarHeight(day.requests, largest) }}
              title={`${day.requests} requests · ${groupedCount(day.tokens)} tokens`}
            />
            <span className="text-[10px] text-text-faint">{weekdayLabel(day.day)}</span>
          </div>
        ))}
      </div>
    </section>
  );
}
