import { useEffect, useState } from "react";
import { insideNativeShell, invoke } from "@/bridge";
import { sendScreenProblem } from "@/agent/api/problems";
import { useAppStore } from "@/store";
import { browserOutboxStorage, ProblemOutbox } from "./outbox";

/** The page's one outbox. */
export const problemOutbox = new ProblemOutbox(browserOutboxStorage(), (report) =>
  sendScreenProblem(report.text, report.location, report.appVersion),
);

let versionPromise: Promise<string> | null = null;

export function appVersion(): Promise<string> {
  if (!insideNativeShell()) return Promise.resolve("dev");
  versionPromise ??= invoke<unknown>("plugin:app|version").then(
    (value) => (typeof value === "string" && value !== "" ? value : "dev"),
    () => "dev",
  );
  return versionPromise;
}

export function useAppVersion(): string {
  const [version, setVersion] = useState("dev");
  useEffect(() => {
    let live = true;
    void appVersion().then((v) => {
      if (live) setVersion(v);
    });
    return () => {
      live = false;
    };
  }, []);
  return version;
}

export function describeError(value: unknown): string {
  if (value instanceof Error) return `${value.name}: ${value.message}`;
  if (typeof value === "string") return value;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // Falls through to the type name.
  }
  return typeof value;
}

export async function reportProblem(text: string, location: string): Promise<void> {
  try {
    const version = await appVersion();
    await problemOutbox.report({ text, location, appVersion: version });
  } catch {
    // Reporting never throws to its caller.
  }
}

let installed = false;

export function installCrashCapture(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  window.addEventListener("error", (event) => {
    if (!(event instanceof ErrorEvent)) return;
    void reportProblem(describeError(event.error ?? event.message), "window");
  });
  window.addEventListener("unhandledrejection", (event) => {
    void reportProblem(describeError(event.reason), "window: unhandled rejection");
  });
  if (insideNativeShell()) {
    void invoke<unknown>("take_window_crash").then(
      (note) => {
        if (typeof note === "string" && note.trim() !== "") void reportProblem(note, "window: crash");
      },
      () => undefined,
    );
  }
  void problemOutbox.flush();
  const ready = (s: { agentReachable: boolean; startupSettled: boolean }) => s.agentReachable && s.startupSettled;
  let wasReady = ready(useAppStore.getState());
  useAppStore.subscribe((state) => {
    const now = ready(state);
    if (now && !wasReady) void problemOutbox.flush();
    wasReady = now;
  });
}
