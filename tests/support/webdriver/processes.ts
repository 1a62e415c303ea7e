// The processes of the application under test, read from /proc: the application the driver
// started, and the web and network processes WebKit started for it.
import { readFileSync, readdirSync } from "node:fs";
import { appBinary } from "./harness";

/** Clock ticks a second in /proc's CPU times (USER_HZ, fixed on Linux). */
export const ticksPerSecond = 100;

export interface ProcStat {
  ppid: number;
  /** User and system CPU time, in clock ticks. */
  cpuTicks: number;
}

export function procStat(pid: number): ProcStat | null {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
    return { ppid: Number(fields[1]), cpuTicks: Number(fields[11]) + Number(fields[12]) };
  } catch {
    return null;
  }
}

export function cmdline(pid: number): string[] {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
  } catch {
    return [];
  }
}

/** Every process below `root`, children before their own children. */
export function descendants(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = procStat(Number(entry));
    if (stat) children.set(stat.ppid, [...(children.get(stat.ppid) ?? []), Number(entry)]);
  }
  const out: number[] = [];
  const walk = (pid: number) => {
    for (const child of children.get(pid) ?? []) {
      out.push(child);
      walk(child);
    }
  };
  walk(root);
  return out;
}

/** The application that the driver with this process id started. */
export function appProcess(driverPid: number): number {
  const pid = descendants(driverPid).find((p) => cmdline(p)[0] === appBinary);
  if (pid === undefined) throw new Error("the driver started no application");
  return pid;
}

/** The application's web process (or network process), or null while it has none. */
export function webKitProcess(appPid: number, kind: "WebKitWebProcess" | "WebKitNetworkProcess" = "WebKitWebProcess"): number | null {
  return descendants(appPid).find((p) => cmdline(p).some((arg) => arg.endsWith(kind))) ?? null;
}
