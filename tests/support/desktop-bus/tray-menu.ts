// The tray item's exported menu as a panel sees it, read and clicked over the session bus with
// gdbus (com.canonical.dbusmenu).
import { spawnSync } from "node:child_process";

/** A registered status notifier item: its bus name and object path. */
export interface TrayItem {
  name: string;
  path: string;
}

export interface TrayEntry {
  id: number;
  label: string;
  separator: boolean;
  enabled: boolean;
  visible: boolean;
}

export function gdbus(env: NodeJS.ProcessEnv, args: string[]): string {
  const run = spawnSync("/usr/bin/gdbus", args, { env, encoding: "utf8" });
  if (run.status !== 0) throw new Error(`gdbus ${args.join(" ")}: ${run.stderr}`);
  return run.stdout;
}

/** The registrations the fake watcher reports on its output, one "registered <name> <path>" line each. */
export function trayRegistrations(watcherOutput: string): TrayItem[] {
  return [...watcherOutput.matchAll(/^registered (\S+) (\S+)$/gm)].map((m) => ({ name: m[1]!, path: m[2]! }));
}

/** The top-level entries of the exported menu, labels with the menu protocol's escaping undone. */
export function readTrayMenu(env: NodeJS.ProcessEnv, item: TrayItem): TrayEntry[] {
  const out = gdbus(env, ["call", "--session", "--dest", item.name, "--object-path", `${item.path}/Menu`,
    "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"]);
  const entries: TrayEntry[] = [];
  for (const m of out.matchAll(/<\((\d+), \{([^}]*)\}, @?av? ?\[?\]?\)>/g)) {
    const props = m[2]!;
    const label = /'label': <'((?:[^'\\]|\\.)*)'>/.exec(props)?.[1] ?? "";
    entries.push({
      id: Number(m[1]),
      label: label.replace(/__/g, "\u0000").replace(/_/g, "").replace(/\u0000/g, "_"),
      separator: props.includes("'type': <'separator'>"),
      enabled: !props.includes("'enabled': <false>"),
      visible: !props.includes("'visible': <false>"),
    });
  }
  return entries;
}

/** Clicks an entry as read from the menu. Every report of the page replaces the menu, which numbers
 *  its entries anew: a click with a number from an earlier read is refused, and then, as a panel
 *  does, the click reads the menu again and finds the entry by its label. */
export function clickTrayEntry(env: NodeJS.ProcessEnv, item: TrayItem, entry: TrayEntry): void {
  for (let attempt = 1; ; attempt++) {
    const args = ["call", "--session", "--dest", item.name, "--object-path", `${item.path}/Menu`,
      "--method", "com.canonical.dbusmenu.Event", String(entry.id), "clicked", "<int32 0>", "0"];
    const run = spawnSync("/usr/bin/gdbus", args, { env, encoding: "utf8" });
    if (run.status === 0) return;
    if (attempt === 5 || !run.stderr.includes("does not refer to a menu item")) throw new Error(`gdbus ${args.join(" ")}: ${run.stderr}`);
    const again = readTrayMenu(env, item).find((e) => e.label === entry.label && e.separator === entry.separator);
    if (!again) throw new Error(`the tray menu no longer has ${JSON.stringify(entry.label)}`);
    entry = again;
  }
}

export function trayIconName(env: NodeJS.ProcessEnv, item: TrayItem): string {
  const out = gdbus(env, ["call", "--session", "--dest", item.name, "--object-path", item.path,
    "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "IconName"]);
  return /<'([^']*)'>/.exec(out)?.[1] ?? "";
}
