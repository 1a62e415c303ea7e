import type { AppState } from "@/store";
import { agentDisplayName, modalityLabel } from "@/look/display";

type TrayInputs = Pick<AppState, "agentReachable" | "status" | "runners" | "sessions">;

function lastFolder(workspace: string): string {
  const pieces = workspace.split("/").filter((piece) => piece !== "");
  return pieces.length > 0 ? pieces[pieces.length - 1]! : workspace;
}

/** The agent's state as the tray shows it, as compact JSON with its keys in a fixed order. */
export function trayReportJson(s: TrayInputs): string {
  const here = s.sessions?.devices.find((device) => device.thisDevice);
  const report = {
    reachable: s.agentReachable,
    version: s.status?.daemonVersion ?? "",
    runners: s.runners.map((runner) => ({
      modality: modalityLabel(runner.modality),
      model: runner.modelIdentifier !== "" ? runner.modelIdentifier : runner.modelFileName,
      state: runner.status.state,
    })),
    sessions: (here?.sessions ?? [])
      .filter((session) => session.state === "running")
      .map((session) => {
        const caller =
          session.callerName === "" || session.callerName === "this device" ? "This device" : session.callerName;
        return `${caller} is driving ${agentDisplayName(session.agent)} in ${lastFolder(session.workspace)}`;
      }),
  };
  return JSON.stringify(report);
}
