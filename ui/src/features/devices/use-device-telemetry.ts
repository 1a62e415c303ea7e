import { useEffect, useState } from "react";
import { fetchTelemetry, localPrefix, nodePrefix, type Telemetry } from "@/agent/api/local-models";

export const readingPeriodMs = 2_000;
export const weekPeriodMs = 60_000;

interface Held {
  run: string;
  reading: Telemetry | null;
  week: Telemetry | null;
}

/**
 * The device's latest reading, every 2 s while the window shows, and its week, once a minute.
 * Values belong to one run (host, this-device flag, online flag): a new run starts with none,
 * and answers of an ended run are dropped.
 */
export function useDeviceTelemetry(node: { hostname: string; thisDevice: boolean; online: boolean }): {
  reading: Telemetry | null;
  week: Telemetry | null;
} {
  const { hostname, thisDevice, online } = node;
  const run = `${hostname}\n${thisDevice}\n${online}`;
  const [held, setHeld] = useState<Held>({ run, reading: null, week: null });

  useEffect(() => {
    if (hostname === "" || !online) return;
    const prefix = thisDevice ? localPrefix : nodePrefix(hostname);
    let ended = false;
    let readingUnderWay = false;
    const keep = (change: Partial<Held>) => {
      if (!ended) setHeld((now) => ({ ...(now.run === run ? now : { run, reading: null, week: null }), ...change }));
    };
    const readNow = () => {
      // A hidden window (also one closed to the tray) skips the round; a slow answer is not piled on.
      if (document.visibilityState !== "visible" || readingUnderWay) return;
      readingUnderWay = true;
      fetchTelemetry(prefix).then(
        (reading) => keep({ reading }),
        () => keep({ reading: null }),
      ).finally(() => {
        readingUnderWay = false;
      });
    };
    const readWeek = () => {
      fetchTelemetry(prefix, true).then(
        (week) => keep({ week }),
        () => keep({ week: null }),
      );
    };
    readNow();
    readWeek();
    const readings = setInterval(readNow, readingPeriodMs);
    const weeks = setInterval(readWeek, weekPeriodMs);
    return () => {
      ended = true;
      clearInterval(readings);
      clearInterval(weeks);
    };
  }, [run, hostname, thisDevice, online]);

  return held.run === run ? { reading: held.reading, week: held.week } : { reading: null, week: null };
}
