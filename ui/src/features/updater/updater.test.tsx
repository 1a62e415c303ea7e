// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";

type Answer = (args: Record<string, unknown>) => unknown;
const shell = vi.hoisted(() => ({
  inside: true,
  answers: {} as Record<string, Answer>,
  calls: [] as string[],
  channels: [] as { onmessage: (event: unknown) => void }[],
  relaunch: vi.fn<() => Promise<void>>(),
  reports: [] as [string, string][],
}));
vi.mock("@/bridge", () => ({
  insideNativeShell: () => shell.inside,
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    shell.calls.push(cmd);
    const answer = shell.answers[cmd];
    return answer ? answer(args) : null;
  },
  relaunch: () => shell.relaunch(),
  BridgeChannel: class {
    constructor(public onmessage: (event: unknown) => void) {
      shell.channels.push(this);
    }
  },
}));
vi.mock("@/agent/api/fleet", async (importOriginal) => ({
  ...(await importOriginal<object>()),
  reportAppUpdate: async (phase: string, reason: string) => void shell.reports.push([phase, reason]),
}));

import { readAgentStatus } from "@/agent/api/fleet";
import { resetAppStore, useAppStore } from "@/store";
import { checkForUpdate, restartApp, startUpdater, updateCheckIntervalMs, useUpdater } from "./index";
import { classifyUpdateError, resetUpdaterForTests, updaterState } from "./updater";

let userAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15";

/** A download that the test drives: it resolves or rejects when told. */
function heldDownload() {
  const held: { finish: () => void; fail: (error: unknown) => void } = { finish: () => undefined, fail: () => undefined };
  shell.answers["plugin:updater|download_and_install"] = () =>
    new Promise<void>((resolve, reject) => {
      held.finish = () => resolve();
      held.fail = reject;
    });
  return held;
}

const emit = (event: unknown) => shell.channels.at(-1)!.onmessage(event);
const phases = () => shell.reports.map(([phase]) => phase);

beforeEach(() => {
  vi.useFakeTimers();
  resetAppStore();
  resetUpdaterForTests();
  shell.inside = true;
  shell.calls.length = 0;
  shell.channels.length = 0;
  shell.reports.length = 0;
  shell.relaunch.mockReset();
  shell.relaunch.mockResolvedValue(undefined);
  shell.answers = {
    installed_as_appimage: () => true,
    updater_key_present: () => true,
    "plugin:updater|check": () => null,
  };
  vi.spyOn(navigator, "userAgent", "get").mockImplementation(() => userAgent);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  userAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15";
});

describe("checking", () => {
  it.each<[string, () => void, unknown, [string, string][]]>([
    ["outside the shell it is current and tells nobody", () => void (shell.inside = false), { phase: "current" }, []],
    [
      "on Linux outside an AppImage it is manual and the agent hears nothing",
      () => void (shell.answers.installed_as_appimage = () => false),
      { phase: "manual" },
      [],
    ],
    [
      "a failing AppImage question counts as manual",
      () => void (shell.answers.installed_as_appimage = () => Promise.reject(new Error("no"))),
      { phase: "manual" },
      [],
    ],
    [
      "another system may always update itself",
      () => {
        userAgent = "Mozilla/5.0 (Macintosh) AppleWebKit/605.1.15";
        shell.answers.installed_as_appimage = () => false;
      },
      { phase: "current" },
      [["checking", ""], ["current", ""]],
    ],
    [
      "a build without an updater key is unsigned",
      () => void (shell.answers.updater_key_present = () => false),
      { phase: "unsigned" },
      [["checking", ""], ["failed", "this build of the app cannot update itself (it carries no updater key)"]],
    ],
    [
      "a failing key question lets the check run",
      () => void (shell.answers.updater_key_present = () => Promise.reject(new Error("no"))),
      { phase: "current" },
      [["checking", ""], ["current", ""]],
    ],
    [
      "a feed that does not answer is unreachable",
      () => void (shell.answers["plugin:updater|check"] = () => Promise.reject("error sending request for url")),
      { phase: "unreachable", reason: "error sending request for url" },
      [["checking", ""], ["failed", "the update feed did not answer: error sending request for url"]],
    ],
  ])("%s", async (_name, arrange, final, reports) => {
    arrange();
    await checkForUpdate();
    expect(updaterState()).toEqual(final);
    expect(shell.reports).toEqual(reports);
  });

  it.each([
    ["error sending request for url (https://x)", "unreachable"],
    ["minisign: invalid signature", "signature"],
    ["the updater has no PUBKEY", "signature"],
    ["DNS lookup failed", "unreachable"],
    ["operation Timed Out", "unreachable"],
    ["disk full", "failed"],
  ])("classifies %j as %s", (text, phase) => {
    expect(classifyUpdateError(new Error(text))).toEqual({ phase, reason: text });
  });
});

describe("installing", () => {
  it("installs what it finds at once, with progress, and waits in ready", async () => {
    shell.answers["plugin:updater|check"] = () => ({ rid: 7, version: "2.18.0", currentVersion: "2.17.5" });
    const download = heldDownload();
    startUpdater();
    await vi.advanceTimersByTimeAsync(0);
    expect(updaterState()).toEqual({ phase: "downloading", version: "2.18.0", percent: 0 });
    emit({ event: "Started", data: { contentLength: 1000 } });
    emit({ event: "Progress", data: { chunkLength: 330 } });
    emit({ event: "Progress", data: { chunkLength: 1 } }); // still 33 %: nothing new to tell
    emit({ event: "Progress", data: { chunkLength: 900 } });
    emit({ event: "Finished" });
    expect(updaterState()).toEqual({ phase: "downloading", version: "2.18.0", percent: 100 });
    download.finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(updaterState()).toEqual({ phase: "ready", version: "2.18.0" });
    expect(phases()).toEqual(["checking", "downloading", "downloading", "downloading", "downloading", "ready"]);
    expect(shell.relaunch).not.toHaveBeenCalled();
  });

  it("stays at 0 % when the size is unknown, and classifies a failed install", async () => {
    shell.answers["plugin:updater|check"] = () => ({ rid: 1, version: "3.0.0" });
    const download = heldDownload();
    await checkForUpdate();
    await vi.advanceTimersByTimeAsync(0);
    expect(updaterState().phase).toBe("available");
    startUpdater(); // its own check finds the same update and installs it
    await vi.advanceTimersByTimeAsync(0);
    emit({ event: "Started", data: {} });
    emit({ event: "Progress", data: { chunkLength: 5000 } });
    expect(updaterState()).toEqual({ phase: "downloading", version: "3.0.0", percent: 0 });
    download.fail("minisign: signature mismatch");
    await vi.advanceTimersByTimeAsync(0);
    expect(updaterState()).toEqual({ phase: "signature", reason: "minisign: signature mismatch" });
    expect(shell.reports.at(-1)).toEqual(["failed", "the update's signature did not verify: minisign: signature mismatch"]);
  });

  it("never restarts while the package is being written, and checks nothing meanwhile", async () => {
    shell.answers["plugin:updater|check"] = () => ({ rid: 2, version: "2.18.0" });
    const download = heldDownload();
    startUpdater();
    await vi.advanceTimersByTimeAsync(0);
    const restarting = restartApp();
    await checkForUpdate();
    await vi.advanceTimersByTimeAsync(updateCheckIntervalMs);
    expect(shell.calls.filter((cmd) => cmd === "plugin:updater|check")).toHaveLength(1);
    expect(shell.relaunch).not.toHaveBeenCalled();
    download.finish();
    await restarting;
    expect(shell.relaunch).toHaveBeenCalledTimes(1);
  });

  it("does not restart after an install that failed", async () => {
    shell.answers["plugin:updater|check"] = () => ({ rid: 3, version: "2.18.0" });
    const download = heldDownload();
    startUpdater();
    await vi.advanceTimersByTimeAsync(0);
    const restarting = restartApp();
    download.fail("disk full");
    await restarting;
    expect(shell.relaunch).not.toHaveBeenCalled();
    expect(updaterState()).toEqual({ phase: "failed", reason: "disk full" });
  });

  it("a failed restart is a failure", async () => {
    shell.relaunch.mockRejectedValue("cannot start the new copy");
    await restartApp();
    expect(updaterState()).toEqual({ phase: "failed", reason: "cannot start the new copy" });
  });
});

describe("the agent's wishes", () => {
  const demand = (update: Record<string, unknown>) =>
    useAppStore.setState({ status: readAgentStatus({ enrolled: true, update: { current: "2.17.5", ...update } }) });

  it("restarts by itself once installed when the agent requires the update", async () => {
    demand({ required: true });
    shell.answers["plugin:updater|check"] = () => ({ rid: 4, version: "2.18.0" });
    shell.answers["plugin:updater|download_and_install"] = () => undefined;
    startUpdater();
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.relaunch).toHaveBeenCalledTimes(1);
  });

  it("a request checks again when current, and restarts at once when ready", async () => {
    startUpdater();
    await vi.advanceTimersByTimeAsync(0);
    expect(updaterState().phase).toBe("current");
    shell.answers["plugin:updater|check"] = () => ({ rid: 5, version: "2.18.0" });
    shell.answers["plugin:updater|download_and_install"] = () => undefined;
    demand({ requested: true });
    await vi.advanceTimersByTimeAsync(0);
    // The request is still standing when the install ends, so the update is demanded and runs.
    expect(shell.relaunch).toHaveBeenCalledTimes(1);

    demand({ requested: false });
    demand({ requested: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.relaunch).toHaveBeenCalledTimes(2);
  });

  it("runs one check and one timer however often it is started", async () => {
    startUpdater();
    startUpdater();
    await vi.advanceTimersByTimeAsync(updateCheckIntervalMs - 1);
    expect(shell.calls.filter((cmd) => cmd === "plugin:updater|check")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.calls.filter((cmd) => cmd === "plugin:updater|check")).toHaveLength(2);
  });
});

describe("useUpdater", () => {
  function Probe() {
    const { state, required } = useUpdater();
    return <p>{`${state.phase}${"percent" in state ? ` ${state.percent}` : ""}${required ? " required" : ""}`}</p>;
  }

  it("re-renders on every state change and reads whether the update is required", async () => {
    shell.answers["plugin:updater|check"] = () => ({ rid: 6, version: "2.18.0" });
    heldDownload();
    render(<Probe />);
    expect(screen.getByText("checking")).toBeTruthy();
    await act(async () => {
      startUpdater();
      await vi.advanceTimersByTimeAsync(0);
    });
    act(() => emit({ event: "Started", data: { contentLength: 10 } }));
    act(() => emit({ event: "Progress", data: { chunkLength: 5 } }));
    expect(screen.getByText("downloading 50")).toBeTruthy();
    act(() => useAppStore.setState({ status: readAgentStatus({ update: { required: true } }) }));
    expect(screen.getByText("downloading 50 required")).toBeTruthy();
  });
});
