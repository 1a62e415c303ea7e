// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";

vi.mock("@/bridge/http", () => ({ pluginFetch: (url: string, init: RequestInit) => fetch(url, init) }));

const updater = vi.hoisted(() => ({
  state: { phase: "current" } as Record<string, unknown>,
  required: false,
  check: vi.fn(async () => {}),
  install: vi.fn(async () => {}),
  restart: vi.fn(async () => {}),
}));
vi.mock("@/features/updater", () => ({
  useUpdater: () => ({ state: updater.state, required: updater.required, check: updater.check, install: updater.install, restart: updater.restart }),
}));

import { readAgentStatus } from "@/agent/api/fleet";
import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { resetControlToken } from "@/agent/client";
import type { UpdaterState } from "@/features/updater";
import { resetAppStore, useAppStore } from "@/store";
import { downloadPageAddress, privacyAddress, termsAddress } from "../addresses";
import { installFakeShell, removeFakeShell } from "../testing/fake-shell";
import { describeUpdateState } from "./updates-card";
import { UserSettingsScreen } from "./user-settings-screen";

const status = (over: Record<string, unknown> = {}) =>
  readAgentStatus({ enrolled: true, hostname: "studio", accountName: "ada@example.com", role: "both", overlayAddress: "100.64.0.1", daemonVersion: "2.17.5", ...over });

beforeEach(() => {
  resetAppStore();
  resetControlToken();
  useAppStore.setState({ status: status(), screen: "settings" });
  updater.state = { phase: "current" };
  updater.required = false;
  for (const action of [updater.check, updater.install, updater.restart]) action.mockClear();
});
afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

async function show() {
  await act(async () => void render(<UserSettingsScreen />));
}
const card = (label: string) => screen.getByText(label, { selector: "div, h2, span" }).closest(".section-card") as HTMLElement;

describe("the account card", () => {
  it.each([
    ["a signed-in host", {}, ["ada@example.com", "studio", "serve and use", "100.64.0.1", "dev", "2.17.5"], false],
    ["a client", { role: "client" }, ["use only"], false],
    ["an empty role", { role: "" }, ["serve and use"], false],
    ["no account and nothing known", { accountName: "", hostname: "", overlayAddress: "", daemonVersion: "" }, ["not signed in", "—"], true],
  ])("%s", async (_name, over, texts, signIn) => {
    mockAgent();
    useAppStore.setState({ status: status(over), continueWithoutAccount: true });
    await show();
    const account = card("Account");
    for (const text of texts) expect(within(account).getAllByText(text).length).toBeGreaterThan(0);
    expect(within(account).queryByRole("button", { name: "Sign in" }) !== null).toBe(signIn);
    if (!signIn) return;
    expect(within(account).getByText("This device is connected with an enrollment key and attached to no account.")).toBeTruthy();
    fireEvent.click(within(account).getByRole("button", { name: "Sign in" }));
    expect(useAppStore.getState().continueWithoutAccount).toBe(false);
  });

  it("shows the application's version inside the shell", async () => {
    installFakeShell({ "plugin:app|version": () => "2.17.5-rc.1" });
    mockAgent();
    await show();
    expect(within(card("Account")).getByText("2.17.5-rc.1")).toBeTruthy();
  });
});

describe("the relay card", () => {
  it.each([
    [{ bytes: 0, peers: 2, peersOnRelayNow: 0 }, "none", "used this month", "Every reachable device is reached directly right now, and only relayed traffic counts."],
    [{ bytes: 1_234_567_890, allowanceBytes: 0, peersOnRelayNow: 2, peers: 5 }, "1.23 GB", "used this month", "2 of 5 devices are on a relay right now; only their traffic counts."],
    [{ bytes: 999_999_999, allowanceBytes: 50e9 }, "1000.0 MB", "of 50.00 GB used this month", "Every reachable device"],
    [{ bytes: 5e6, spaceBytes: 5e6 }, "5.0 MB", "used this month", "Every reachable device"],
    [{ bytes: 5e6, spaceBytes: 2.5e9, allowanceBytes: 2e9, state: "over" }, "2.50 GB", "of 2.00 GB used this month · 5.0 MB by this machine", "The allowance is spent — relay-only devices refuse work until the month turns over; direct paths and this machine are unaffected."],
  ])("reading %j", async (reading, amount, beside, paragraph) => {
    mockAgent({ "GET /api/relay-usage": reading });
    await show();
    const relay = card("Relay");
    expect(within(relay).getByText(amount)).toBeTruthy();
    expect(within(relay).getByText(beside)).toBeTruthy();
    expect(within(relay).getByText(new RegExp(paragraph.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")))).toBeTruthy();
    expect(relay.textContent).toContain("reach your account page’s totals — never a prompt, a result, or anything about a single request.");
  });

  it("reads every minute while shown, keeps the last reading when a read fails, and shows nothing before the first", async () => {
    vi.useFakeTimers();
    let answer: unknown = new Response("down", { status: 503 });
    const agent = mockAgent({ "GET /api/relay-usage": () => answer });
    await show();
    expect(screen.queryByText("Relay")).toBeNull();
    answer = { bytes: 2e6 };
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(screen.getByText("2.0 MB")).toBeTruthy();
    answer = new Response("down", { status: 503 });
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(screen.getByText("2.0 MB")).toBeTruthy();
    expect(agent.paths().filter((p) => p === "GET /api/relay-usage")).toHaveLength(3);
    cleanup();
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(agent.paths().filter((p) => p === "GET /api/relay-usage")).toHaveLength(3);
  });
});

describe("the updates card", () => {
  it.each([
    [{ phase: "checking" }, "checking for a newer version…"],
    [{ phase: "current" }, "this is the newest published version"],
    [{ phase: "available", version: "2.18.0" }, "version 2.18.0 is available"],
    [{ phase: "downloading", version: "2.18.0", percent: 42 }, "downloading version 2.18.0 — 42%"],
    [{ phase: "ready", version: "2.18.0" }, "version 2.18.0 is ready — restart to run it"],
    [{ phase: "manual" }, "this copy belongs to the package manager — `sudo apt upgrade` updates it once the Quillmar apt source is added (quillmar.app/download); otherwise download the new package there"],
    [{ phase: "unsigned" }, "this build carries no updater key, so it cannot check for newer versions — a local or unsigned build"],
    [{ phase: "unreachable", reason: "dns" }, "could not reach the update feed — offline, or the feed is down; the check runs again on demand"],
    [{ phase: "signature", reason: "bad" }, "the update feed answered, but the bundle's signature did not verify — not installed"],
    [{ phase: "failed", reason: "disk full" }, "the update check failed: disk full"],
  ])("describes %j", (state, sentence) => {
    expect(describeUpdateState(state as UpdaterState)).toBe(sentence);
  });

  it.each([
    [{ phase: "available", version: "2.18.0" }, "Install", "install"],
    [{ phase: "ready", version: "2.18.0" }, "Restart now", "restart"],
    [{ phase: "current" }, "Check again", "check"],
    [{ phase: "failed", reason: "disk full" }, "Check again", "check"],
    [{ phase: "unreachable", reason: "dns" }, "Check again", "check"],
    [{ phase: "signature", reason: "bad key" }, "Check again", "check"],
    [{ phase: "checking" }, null, null],
    [{ phase: "downloading", version: "2.18.0", percent: 3 }, null, null],
    [{ phase: "unsigned" }, null, null],
  ] as const)("offers the right action for %j", async (state, label, action) => {
    mockAgent();
    updater.state = state;
    await show();
    const updates = card("Updates");
    const buttons = within(updates).queryAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual(label === null ? [] : [label]);
    if (label === null || action === null) return;
    fireEvent.click(buttons[0]!);
    expect(updater[action]).toHaveBeenCalledOnce();
  });

  it("opens the download page for a package-managed copy and sets the command as code", async () => {
    const shell = installFakeShell({ "plugin:opener|open_url": () => null });
    mockAgent();
    updater.state = { phase: "manual" };
    await show();
    const updates = card("Updates");
    expect(within(updates).getByText("sudo apt upgrade").tagName).toBe("CODE");
    await act(async () => fireEvent.click(within(updates).getByRole("button", { name: "Open the download page" })));
    expect(shell.argsOf("plugin:opener|open_url").map((a) => a.url)).toEqual([downloadPageAddress]);
  });

  it("marks a required update in red, names the agent's versions and shows a failure's reason", async () => {
    mockAgent();
    updater.state = { phase: "failed", reason: "the disk is full" };
    updater.required = true;
    useAppStore.setState({ status: status({ update: { current: "2.17.5", latest: "2.18.0", minimum: "2.18.0", managedBy: "apt" } }) });
    await show();
    const updates = card("Updates");
    const sentence = within(updates).getByText(/^update required — the update check failed/);
    expect(sentence.className).toContain("text-red");
    expect(within(updates).getByText("daemon 2.17.5 · published 2.18.0 · fleet minimum 2.18.0 · updated by apt")).toBeTruthy();
    expect(within(updates).getByText("the disk is full").className).toContain("text-text-faint");
    cleanup();
    useAppStore.setState({ status: status({ update: { current: "2.17.5", latest: "2.17.5" } }) });
    await show();
    expect(screen.getByText("daemon 2.17.5 · published 2.17.5 · updates itself")).toBeTruthy();
  });
});

describe("the privacy card", () => {
  it("stays hidden when the agent cannot say", async () => {
    mockAgent({ "GET /api/privacy": json({ error: "no" }, 500) });
    await show();
    expect(screen.queryByRole("heading", { name: "What this computer shares" })).toBeNull();
  });

  it("sends only the changed switch, and puts it back when the change fails", async () => {
    const agent = mockAgent({
      "GET /api/privacy": { shareUsageStatistics: true, sendProblemReports: false, other: 1 },
      "PUT /api/privacy": (body: unknown) => ({ shareUsageStatistics: true, sendProblemReports: false, other: 1, ...(body as object) }),
    });
    await show();
    const problems = screen.getByRole("switch", { name: "Send problem reports automatically" });
    const usage = screen.getByRole("switch", { name: "Share usage statistics" });
    expect([usage.getAttribute("aria-checked"), problems.getAttribute("aria-checked")]).toEqual(["true", "false"]);
    await act(async () => fireEvent.click(problems));
    expect(agent.bodyOf("PUT /api/privacy")).toEqual({ sendProblemReports: true });
    expect(problems.getAttribute("aria-checked")).toBe("true");

    agent.route("PUT /api/privacy", json({ error: "the agent's settings are read-only" }, 500));
    await act(async () => fireEvent.click(usage));
    expect(agent.calls.filter((c) => c.method === "PUT").map((c) => c.body)).toEqual([{ sendProblemReports: true }, { shareUsageStatistics: false }]);
    expect(usage.getAttribute("aria-checked")).toBe("true");
    expect(screen.getByText("the agent's settings are read-only")).toBeTruthy();
  });
});

describe("two quick privacy changes", () => {
  function heldPrivacy() {
    const held = { shareUsageStatistics: true, sendProblemReports: false } as Record<string, unknown>;
    const waiting: ((kept: boolean) => void)[] = [];
    const agent = mockAgent({
      "GET /api/privacy": () => ({ ...held }),
      "PUT /api/privacy": (body: unknown) =>
        new Promise((done) =>
          waiting.push((kept) => {
            if (!kept) return done(json({ error: "the agent's settings are read-only" }, 500));
            Object.assign(held, body);
            done({ ...held });
          }),
        ),
    });
    const answer = async (kept: boolean) => {
      await waitFor(() => expect(waiting.length).toBeGreaterThan(0));
      await act(async () => waiting.shift()!(kept));
    };
    return { agent, held, answer };
  }
  const shown = () => ["Share usage statistics", "Send problem reports automatically"].map((name) => screen.getByRole("switch", { name }).getAttribute("aria-checked"));
  const flip = (name: string) => act(async () => fireEvent.click(screen.getByRole("switch", { name })));

  it.each([
    ["both kept", [true, true], { shareUsageStatistics: false, sendProblemReports: true }, ["false", "true"], null],
    ["the first refused", [false, true], { shareUsageStatistics: false, sendProblemReports: false }, ["false", "false"], "the agent's settings are read-only"],
    ["the second refused", [true, false], { shareUsageStatistics: true, sendProblemReports: true }, ["true", "true"], "the agent's settings are read-only"],
  ])("%s: each answer lands under the later change", async (_name, kept, agentHolds, finally_, failure) => {
    const { agent, held, answer } = heldPrivacy();
    await show();
    await flip("Send problem reports automatically");
    await flip("Share usage statistics");
    expect(shown()).toEqual(["false", "true"]);
    expect(agent.calls.filter((c) => c.method === "PUT").map((c) => c.body)).toEqual([{ sendProblemReports: true }]);
    await answer(kept[0]!);
    // The later change still shows whatever the earlier one's answer said.
    expect(shown()[0]).toBe("false");
    await answer(kept[1]!);
    expect(agent.calls.filter((c) => c.method === "PUT").map((c) => c.body)).toEqual([{ sendProblemReports: true }, { shareUsageStatistics: false }]);
    expect(held).toEqual(agentHolds);
    expect(shown()).toEqual(finally_);
    expect(screen.queryByText("the agent's settings are read-only")?.textContent ?? null).toBe(failure);
  });

  it("sends a switch flipped on and off again during a save as it ends up", async () => {
    const { agent, held, answer } = heldPrivacy();
    await show();
    await flip("Send problem reports automatically");
    await flip("Share usage statistics");
    await flip("Share usage statistics");
    await answer(true);
    await waitFor(() => expect(shown()).toEqual(["true", "true"]));
    expect(agent.calls.filter((c) => c.method === "PUT").map((c) => c.body)).toEqual([{ sendProblemReports: true }]);
    expect(held).toEqual({ shareUsageStatistics: true, sendProblemReports: true });
  });
});

describe("start at login", () => {
  it("is not offered outside the shell, or when the shell cannot say", async () => {
    mockAgent();
    await show();
    expect(screen.queryByText("Open Quillmar when you log in")).toBeNull();
    cleanup();
    installFakeShell({ start_at_login_enabled: () => Promise.reject("no autostart backend") });
    await show();
    expect(screen.queryByText("Open Quillmar when you log in")).toBeNull();
  });

  it.each([
    ["turns it on", false, () => true, "Turn off", null],
    ["shows what the shell reads after the change", false, () => false, "Turn on", null],
    ["keeps the state and shows a failure", true, () => Promise.reject("could not remove the login entry"), "Turn off", "could not remove the login entry"],
  ])("%s", async (_name, initially, answer, label, failure) => {
    const shell = installFakeShell({ start_at_login_enabled: () => initially, set_start_at_login: answer });
    mockAgent();
    await show();
    const login = card("Open Quillmar when you log in");
    await act(async () => fireEvent.click(within(login).getByRole("button", { name: initially ? "Turn off" : "Turn on" })));
    expect(shell.argsOf("set_start_at_login")).toEqual([{ enabled: !initially }]);
    expect(within(login).getByRole("button", { name: label })).toBeTruthy();
    if (failure !== null) expect(within(login).getByText(failure)).toBeTruthy();
  });
});

describe("the applications-menu entry", () => {
  it("is offered only for an AppImage", async () => {
    const shell = installFakeShell({ installed_as_appimage: () => false, appimage_in_applications_menu: () => true });
    mockAgent();
    await show();
    expect(screen.queryByText("Show in the applications menu")).toBeNull();
    expect(shell.commands()).not.toContain("appimage_in_applications_menu");
  });

  it("switches at once and switches back when the shell refuses", async () => {
    const shell = installFakeShell({
      installed_as_appimage: () => true,
      appimage_in_applications_menu: () => false,
      set_appimage_in_applications_menu: () => "added to the applications menu",
    });
    mockAgent();
    await show();
    const entry = screen.getByRole("switch", { name: "Show in the applications menu" });
    expect(entry.getAttribute("aria-checked")).toBe("false");
    await act(async () => fireEvent.click(entry));
    expect(entry.getAttribute("aria-checked")).toBe("true");
    expect(screen.queryByText("added to the applications menu")).toBeNull();
    shell.set("set_appimage_in_applications_menu", () => Promise.reject("this build is not an AppImage"));
    await act(async () => fireEvent.click(entry));
    expect(shell.argsOf("set_appimage_in_applications_menu")).toEqual([{ enabled: true }, { enabled: false }]);
    expect(entry.getAttribute("aria-checked")).toBe("true");
    expect(screen.getByText("this build is not an AppImage")).toBeTruthy();
  });
});

describe("quick clicks on the desktop cards", () => {
  it.each([
    ["the applications-menu switch", "set_appimage_in_applications_menu", () => screen.getByRole("switch", { name: "Show in the applications menu" }), "added to the applications menu"],
    ["start at login", "set_start_at_login", () => within(card("Open Quillmar when you log in")).getByRole("button"), true],
  ])("%s sends one command until the first has answered", async (_name, command, control, result) => {
    let answer: (value: unknown) => void = () => {};
    const shell = installFakeShell({
      installed_as_appimage: () => true,
      appimage_in_applications_menu: () => false,
      start_at_login_enabled: () => false,
      [command]: () => new Promise((done) => (answer = done)),
    });
    mockAgent();
    await show();
    await act(async () => fireEvent.click(control()));
    await act(async () => fireEvent.click(control()));
    expect(shell.argsOf(command)).toEqual([{ enabled: true }]);
    expect(control().hasAttribute("disabled")).toBe(true);
    await act(async () => answer(result));
    expect(control().hasAttribute("disabled")).toBe(false);
    await act(async () => fireEvent.click(control()));
    expect(shell.argsOf(command)).toEqual([{ enabled: true }, { enabled: false }]);
  });
});

describe("removing this device", () => {
  it.each([
    ["Disconnect this device", "This deregisters the device and forgets the enrollment. Downloaded models and history stay on disk.", "Yes, disconnect", "disconnect"],
    ["Remove everything", "This deregisters the device and deletes all local data — models, history, and engines. This cannot be undone.", "Yes, remove everything", "everything"],
  ])("%s asks first, then resets and forgets the device", async (choice, warning, confirm, scope) => {
    const agent = mockAgent({ "POST /api/reset": {}, "GET /api/status": new Response("", { status: 503 }) });
    await show();
    fireEvent.click(screen.getByRole("button", { name: choice }));
    expect(screen.getByText(warning)).toBeTruthy();
    expect(agent.paths()).not.toContain("POST /api/reset");
    fireEvent.click(screen.getByRole("button", { name: confirm }));
    await waitFor(() => expect(useAppStore.getState().status).toBeNull());
    expect(agent.bodyOf("POST /api/reset")).toEqual({ scope });
  });

  it("cancels, and shows a failure with the choice cleared", async () => {
    const agent = mockAgent({ "POST /api/reset": json({ error: "the coordinator is unreachable" }, 502) });
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Remove everything" }));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: "Disconnect this device" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Disconnect this device" }));
    fireEvent.click(screen.getByRole("button", { name: "Yes, disconnect" }));
    expect(screen.getByRole("button", { name: "Removing…" })).toBeTruthy();
    await waitFor(() => expect(screen.getByText("the coordinator is unreachable")).toBeTruthy());
    expect(screen.getByRole("button", { name: "Disconnect this device" })).toBeTruthy();
    expect(agent.calls.filter((c) => c.method === "POST")).toHaveLength(1);
    expect(useAppStore.getState().status).not.toBeNull();
  });
});

describe("the legal card", () => {
  it("opens the terms and privacy pages", async () => {
    const shell = installFakeShell({ "plugin:opener|open_url": () => null });
    mockAgent();
    await show();
    const legal = card("Legal");
    fireEvent.click(within(legal).getByRole("button", { name: "Terms of service" }));
    fireEvent.click(within(legal).getByRole("button", { name: "Privacy policy" }));
    await waitFor(() => expect(shell.argsOf("plugin:opener|open_url").map((a) => a.url)).toEqual([termsAddress, privacyAddress]));
  });
});
