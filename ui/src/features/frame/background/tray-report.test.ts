import { describe, expect, it } from "vitest";
import { readAgentStatus } from "@/agent/api/fleet";
import { readRunner } from "@/agent/api/local-models";
import { readSessionsOverview } from "@/agent/api/sessions";
import { trayReportJson } from "./tray-report";

const base = { agentReachable: true, status: null, runners: [], sessions: null };
const here = (sessions: Record<string, unknown>[], thisDevice = true) =>
  readSessionsOverview({ devices: [{ node: "local", thisDevice, sessions }] });

describe("tray report", () => {
  it.each<[string, Partial<Parameters<typeof trayReportJson>[0]>, string]>([
    ["the first state: reachable, no version, empty lists", {}, '{"reachable":true,"version":"","runners":[],"sessions":[]}'],
    [
      "an unreachable agent with its last version",
      { agentReachable: false, status: readAgentStatus({ daemonVersion: "2.17.5" }) },
      '{"reachable":false,"version":"2.17.5","runners":[],"sessions":[]}',
    ],
    [
      "runners by modality label, the file name standing in for a missing identifier",
      {
        runners: [
          readRunner({ modality: "speechToText", modelIdentifier: "", modelFileName: "w.bin", status: { state: "ready" } }),
          readRunner({ modality: "3d", modelIdentifier: "hunyuan", status: { state: "loading" } }),
          readRunner({ modality: "hologram", modelIdentifier: "m", status: {} }),
        ],
      },
      '{"reachable":true,"version":"","runners":[{"modality":"Speech to text","model":"w.bin","state":"ready"},' +
        '{"modality":"3D","model":"hunyuan","state":"loading"},{"modality":"hologram","model":"m","state":""}],"sessions":[]}',
    ],
    [
      "running sessions of this device, by caller, agent and last folder",
      {
        sessions: here([
          { agent: "claude-code", workspace: "/home/u/proj/", state: "running", callerName: "this device" },
          { agent: "aider", workspace: "plain", state: "running", callerName: "laptop" },
          { agent: "codex", workspace: "///", state: "running", callerName: "" },
          { agent: "codex", workspace: "/x", state: "exited" },
        ]),
      },
      '{"reachable":true,"version":"","runners":[],"sessions":["This device is driving Claude Code in proj",' +
        '"laptop is driving aider in plain","This device is driving Codex in ///"]}',
    ],
    [
      "another device's sessions are not this device's",
      { sessions: here([{ agent: "codex", workspace: "/y", state: "running" }], false) },
      '{"reachable":true,"version":"","runners":[],"sessions":[]}',
    ],
  ])("%s", (_name, state, json) => {
    expect(trayReportJson({ ...base, ...state })).toBe(json);
  });
});
