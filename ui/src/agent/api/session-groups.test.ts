// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import {
  chatModelsFor,
  groupSessions,
  readStoredGrouping,
  repositoryNameOf,
  sessionFamily,
  sessionGroupingKey,
} from "./session-groups";
import { readDirectoryModel } from "./catalog";
import { readSessionsOverview } from "./sessions";

const session = (identifier: string, extra: Record<string, unknown> = {}) => ({
  identifier,
  state: "running",
  startedAt: "2026-01-01T10:00:00Z",
  workspace: "/home/u/app",
  ...extra,
});

function overview(devices: Record<string, unknown>[]) {
  return readSessionsOverview({ devices });
}

const ids = (groups: ReturnType<typeof groupSessions>) =>
  groups.map((g) => `${g.label}: ${g.entries.map((e) => (e.subagent ? "↳" : "") + e.session.identifier).join(",")}`);

describe("grouping sessions", () => {
  it("puts a folder and its sub-folder into one project keyed by name", () => {
    const groups = groupSessions(
      overview([
        {
          node: "local",
          thisDevice: true,
          projects: [{ name: "app", path: "/home/u/app", remote: "" }],
          sessions: [session("a"), session("b", { workspace: "/home/u/app/sub/" })],
        },
      ]),
      "project",
    );
    expect(groups.map((g) => [g.key, g.entries.length])).toEqual([["name:app", 2]]);
  });

  it.each([
    ["/", "Home folder"],
    ["C:\\work\\tool\\", "tool"],
    ["/srv/site", "site"],
  ])("names the project of %j %j", (workspace, name) => {
    const groups = groupSessions(overview([{ node: "n", sessions: [session("a", { workspace })] }]), "project");
    expect(groups[0]?.label).toBe(name);
  });

  it("orders needy families first, sub-agents under parents, and this device first", () => {
    const groups = groupSessions(
      overview([
        { node: "zeta", sessions: [session("z1")] },
        { node: "alpha", sessions: [session("a1")] },
        {
          node: "local",
          thisDevice: true,
          sessions: [
            session("old", { startedAt: "2026-01-01T08:00:00Z" }),
            session("parent", { startedAt: "2026-01-01T09:00:00Z" }),
            session("child2", { parentIdentifier: "parent", startedAt: "2026-01-01T09:30:00Z", awaitingPermission: true }),
            session("child1", { parentIdentifier: "parent", startedAt: "2026-01-01T09:10:00Z" }),
            session("orphan", { parentIdentifier: "gone", startedAt: "2026-01-01T11:00:00Z" }),
            session("ended", { state: "exited", startedAt: "2026-01-01T12:00:00Z" }),
          ],
        },
      ]),
      "device",
    );
    expect(ids(groups)).toEqual([
      "This device: parent,↳child1,↳child2,orphan,old,ended",
      "alpha: a1",
      "zeta: z1",
    ]);
  });

  it("puts a group with a needy session before this device", () => {
    const groups = groupSessions(
      overview([
        { node: "local", thisDevice: true, sessions: [session("h")] },
        { node: "other", sessions: [session("o", { awaitingInput: true })] },
      ]),
      "device",
    );
    expect(groups.map((g) => g.key)).toEqual(["other", "local"]);
  });

  it("finds a family: the top session and its running or named sub-agents", () => {
    const o = overview([
      {
        node: "n",
        sessions: [
          session("top"),
          session("c1", { parentIdentifier: "top", state: "exited" }),
          session("c2", { parentIdentifier: "top" }),
          session("c3", { parentIdentifier: "top", state: "exited" }),
        ],
      },
    ]);
    expect(sessionFamily(o, "n", "c1").map((s) => s.identifier)).toEqual(["top", "c1", "c2"]);
    expect(sessionFamily(o, "n", "nope")).toEqual([]);
    expect(sessionFamily(o, "other", "top")).toEqual([]);
  });
});

describe("grouping many sessions", () => {
  /** A device of `families` top sessions with two sub-agents each, in a few projects, every
   *  session counting the reads of its parent field. */
  function countedFleet(families: number) {
    let reads = 0;
    const sessions = [];
    for (let i = 0; i < families; i++) {
      const workspace = `/home/u/p${i % 7}/sub`;
      sessions.push(session(`t${i}`, { workspace, startedAt: new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString() }));
      for (const c of [1, 2]) sessions.push(session(`t${i}c${c}`, { workspace, parentIdentifier: `t${i}`, startedAt: `2026-01-02T00:0${c}:00Z` }));
    }
    const o = overview([{ node: "local", thisDevice: true, projects: [{ name: "p1", path: "/home/u/p1" }], sessions }]);
    for (const s of o!.devices[0]!.sessions) {
      const parent = s.parentIdentifier;
      Object.defineProperty(s, "parentIdentifier", {
        get: () => {
          reads += 1;
          return parent;
        },
      });
    }
    return { o, reads: () => reads };
  }

  it.each(["device", "project"] as const)("reads each session a bounded number of times, by %s", (grouping) => {
    for (const families of [50, 1_000]) {
      const fleet = countedFleet(families);
      const groups = groupSessions(fleet.o, grouping);
      // Before, every session scanned its device's sessions for sub-agents: a million reads at 3,000 sessions.
      expect(fleet.reads()).toBeLessThan(12 * 3 * families);
      const entries = groups.flatMap((g) => g.entries);
      expect(entries).toHaveLength(3 * families);
      const first = entries.findIndex((e) => e.session.identifier === "t0");
      expect(entries.slice(first, first + 3).map((e) => [e.session.identifier, e.subagent, e.hasSubagents])).toEqual([
        ["t0", false, true],
        ["t0c1", true, false],
        ["t0c2", true, false],
      ]);
    }
  });

  it("keeps a sub-agent of a sub-agent and sessions whose parents form a loop in the list", () => {
    const groups = groupSessions(
      overview([
        {
          node: "n",
          sessions: [
            session("top", { startedAt: "2026-01-01T09:00:00Z" }),
            session("child", { parentIdentifier: "top", startedAt: "2026-01-01T08:00:00Z" }),
            session("grandchild", { parentIdentifier: "child", startedAt: "2026-01-01T07:00:00Z" }),
            session("a", { parentIdentifier: "b", startedAt: "2026-01-01T06:00:00Z" }),
            session("b", { parentIdentifier: "a", startedAt: "2026-01-01T05:00:00Z" }),
            session("self", { parentIdentifier: "self", startedAt: "2026-01-01T04:00:00Z" }),
          ],
        },
      ]),
      "device",
    );
    expect(ids(groups)).toEqual(["n: top,↳child,grandchild,a,b,self"]);
  });
});

describe("stored grouping", () => {
  it.each([
    ["project", "project"],
    ["Project", "device"],
    [null, "device"],
  ])("stored %j reads %j", (stored, expected) => {
    if (stored === null) localStorage.removeItem(sessionGroupingKey);
    else localStorage.setItem(sessionGroupingKey, stored);
    expect(readStoredGrouping()).toBe(expected);
  });
});

describe("chat models for an agent", () => {
  const m = (extra: Record<string, unknown>) =>
    readDirectoryModel({ modality: "chat", worksWith: ["claude"], runtime: "ollama", node: "box", ...extra });
  it("ranks serving here, serving elsewhere, startable, then noted", () => {
    const choices = chatModelsFor(
      [
        m({ name: "d-offline", state: "installed", online: false }),
        m({ name: "c-start", state: "installed", node: "local", thisDevice: true }),
        m({ name: "b-far", state: "serving", node: "far" }),
        m({ name: "a-here", state: "serving", node: "local", thisDevice: true }),
        m({ name: "x-other-agent", state: "serving", worksWith: ["codex"] }),
        m({ name: "y-available", state: "available" }),
        m({ name: "z-local-only", state: "serving", node: "far", computer: "Far PC", localOnly: true }),
      ],
      "claude",
      "local",
      false,
      true,
    );
    expect(choices.map((c) => [c.name, c.starts, c.unavailable])).toEqual([
      ["a-here", false, ""],
      ["b-far", false, ""],
      ["c-start", true, ""],
      ["d-offline", false, "box is offline"],
      ["z-local-only", false, "not shared by Far PC — share its runtime there"],
    ]);
  });

  it("lets llamacpp models start only where the device starts models", () => {
    const model = m({ name: "q", runtime: "llamacpp", state: "installed", node: "box" });
    expect(chatModelsFor([model], "claude", "box", false, true)[0]?.unavailable).toBe("not serving on box — start it there");
    expect(chatModelsFor([model], "claude", "box", true, false)[0]?.starts).toBe(true);
  });
});

describe("repository names", () => {
  it.each([
    ["https://github.com/acme/widget.git/", "widget"],
    ["git@github.com:acme/widget.git", "widget"],
    ["  https://host/x/y  ", "y"],
    ["widget", "widget"],
  ])("%j → %j", (address, name) => {
    expect(repositoryNameOf(address)).toBe(name);
  });
});
