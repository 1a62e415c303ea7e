import { describe, expect, it } from "vitest";
import { readAgentStatus } from "@/agent/api/fleet";
import { readRunner } from "@/agent/api/local-models";
import { readSessionsOverview } from "@/agent/api/sessions";
import { trayReportJson } from "./tray-report";

const base = { agentReachable: true, status: null, runners: [], sessions: null };

describe("tray report", () => {
  it("starts reachable with an empty version and empty lists", () => {
    expect(trayReportJson(base)).toBe('{"reachable":true,"version":"","runners":[],"sessions":[]}');
  });

  it("names runners by modality label and model, and this device's running sessions", () => {
    const sessions = readSessionsOverview({
      devices: [
        {
          node: "local",
          thisDevice: true,
          sessions: [
            { agent: "claude-code", workspace: "/home/u/proj/", state: "running", callerName: "this device" },
            { agent: "aider", workspace: "plain", state: "running", callerName: "laptop" },
            { agent: "codex", workspace: "/x", state: "finished", callerName: "" },
          ],
        },
        { node: "other", thisDevice: false, sessions: [{ agent: "codex", workspace: "/y", state: "running" }] },
      ],
    });
    const report = JSON.parse(
      trayReportJson({
        ...base,
        status: readAgentStatus({ daemonVersion: "2.17.5" }),
        runners: [
          readRunner({ modality: "speechToText", modelIdentifier: "", modelFileName: "w.bin", status: { state: "ready" } }),
          readRunner({ modality: "hologram", modelIdentifier: "m", status: { state: "loading" } }),
        ],
        sessions,
      }),
    ) as unknown;
    expect(report).toEqual({
      reachable: true,
      version: "2.17.5",
      runners: [
        { modality: "Speech to text", model: "w.bin", state: "ready" },
        { modality: "hologram", model: "m", state: "loading" },
      ],
      sessions: ["This device is driving Claude Code in proj", "laptop is driving aider in plain"],
    });
  });
});
