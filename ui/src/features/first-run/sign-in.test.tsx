// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";

vi.mock("@/bridge/http", () => ({ pluginFetch: (url: string, init: RequestInit) => fetch(url, init) }));

import { readAgentStatus } from "@/agent/api/fleet";
import { mockAgent } from "@/agent/api/testing/mock-agent";
import { resetControlToken } from "@/agent/client";
import { redactSecrets } from "@/problems/secrets";
import { resetAppStore, useAppStore } from "@/store";
import { openSourceAddress, privacyAddress, termsAddress } from "./addresses";
import { FinishSignInScreen, SignInScreen } from "./sign-in";
import { installFakeShell, removeFakeShell } from "./testing/fake-shell";

const login = (over: Record<string, string> = {}) => ({
  phase: "waiting",
  authorizeUrl: "https://id.example.com/device?code=WXYZ-1234",
  userCode: "",
  verificationUri: "",
  verificationUriComplete: "",
  ...over,
});

let shell: ReturnType<typeof installFakeShell>;
beforeEach(() => {
  resetAppStore();
  resetControlToken();
  shell = installFakeShell({ "plugin:opener|open_url": () => null });
  useAppStore.setState({ status: readAgentStatus({ enrolled: false, hostname: "studio" }) });
});
afterEach(() => {
  cleanup();
  removeFakeShell();
  useAppStore.getState().cancelLogin();
  vi.useRealTimers();
});

const opened = () => shell.argsOf("plugin:opener|open_url").map((args) => args.url);
const button = (name: string) => screen.getByRole("button", { name });

describe("SignInScreen", () => {
  it.each([
    ["idle", { phase: "" }, ["Sign in", "advanced: use an enrollment key"], []],
    ["failed", { phase: "failed", failureReason: "the identity provider is down" }, ["Sign in"], ["the identity provider is down"]],
    ["waiting without a code", { phase: "waiting" }, ["cancel and start over"], ["Finish signing in — your browser just opened", "Sign in there and this screen moves on by itself."]],
    [
      "waiting with a code",
      { phase: "waiting", userCode: "WXYZ-1234", verificationUri: "https://id.example.com/device" },
      ["cancel and start over"],
      ["Approve this device in your browser", "We opened the sign-in page for you. Your code:", "WXYZ-1234", "https://id.example.com/device"],
    ],
  ])("%s", (_name, state, buttons, texts) => {
    useAppStore.setState({ login: { ...useAppStore.getState().login, ...state } });
    render(<SignInScreen />);
    expect(screen.getByText("Your local AI, on every device.")).toBeTruthy();
    for (const name of buttons) expect(button(name)).toBeTruthy();
    for (const text of texts) expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Sign in" }) !== null).toBe(state.phase === "" || state.phase === "failed");
  });

  it("signs in through the browser, polls every 2 s and moves on to naming the device", async () => {
    vi.useFakeTimers();
    const agent = mockAgent({
      "POST /api/login": login(),
      "GET /api/login": login({ phase: "ready" }),
      "GET /api/setup": { suggestedHostname: "studio" },
      "GET /api/downloads": {},
      "GET /api/runners": { runners: [] },
    });
    render(<SignInScreen />);
    await act(async () => fireEvent.click(button("Sign in")));
    expect(agent.calls.map((c) => [c.method, c.path, c.body])).toEqual([["POST", "/api/login", {}]]);
    expect(opened()).toEqual(["https://id.example.com/device?code=WXYZ-1234"]);
    expect(screen.getByText("Finish signing in — your browser just opened")).toBeTruthy();

    await act(() => vi.advanceTimersByTimeAsync(1_999));
    expect(agent.paths()).toEqual(["POST /api/login"]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(agent.paths()).toEqual(["POST /api/login", "GET /api/login", "GET /api/setup", "GET /api/downloads", "GET /api/runners"]);
    expect(useAppStore.getState().login.phase).toBe("ready");
    expect(useAppStore.getState().setup?.suggestedHostname).toBe("studio");
  });

  it.each([
    ["a script address", "javascript:alert(1)"],
    ["a local file", "file:///etc/passwd"],
  ])("never opens %s the agent names, and shows the code instead", async (_name, address) => {
    mockAgent({ "POST /api/login": login({ authorizeUrl: address, userCode: "ABCD-0000" }), "GET /api/login": login() });
    const windowOpen = vi.spyOn(window, "open").mockReturnValue(null);
    render(<SignInScreen />);
    await act(async () => fireEvent.click(button("Sign in")));
    expect(opened()).toEqual([]);
    expect(windowOpen).not.toHaveBeenCalled();
    expect(screen.getByText("ABCD-0000")).toBeTruthy();
  });

  it("cancelling returns to the button with no failure, and the poll stops", async () => {
    vi.useFakeTimers();
    const agent = mockAgent({ "POST /api/login": login(), "GET /api/login": login() });
    render(<SignInScreen />);
    await act(async () => fireEvent.click(button("Sign in")));
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    expect(agent.paths().filter((p) => p === "GET /api/login")).toHaveLength(1);
    fireEvent.click(button("cancel and start over"));
    expect(button("Sign in")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(agent.paths().filter((p) => p === "GET /api/login")).toHaveLength(1);
  });

  it("shows why the sign-in could not start under the button", async () => {
    mockAgent({ "POST /api/login": new Response(JSON.stringify({ error: "no route to the identity provider" }), { status: 502 }) });
    render(<SignInScreen />);
    await act(async () => fireEvent.click(button("Sign in")));
    expect(screen.getByRole("alert").textContent).toBe("no route to the identity provider");
    expect(button("Sign in")).toBeTruthy();
  });
});

describe("EnrollmentForm", () => {
  function openForm() {
    render(<SignInScreen />);
    fireEvent.click(button("advanced: use an enrollment key"));
    return {
      name: screen.getByLabelText("Device name") as HTMLInputElement,
      key: screen.getByLabelText("Enrollment key — mint one at https://app.quillmar.app/keys") as HTMLInputElement,
      coordinator: screen.getByLabelText("Coordinator") as HTMLInputElement,
      connect: button("Connect") as HTMLButtonElement,
    };
  }

  it.each([
    ["the host name", "studio", "studio"],
    ["my-computer without a host name", "", "my-computer"],
  ])("starts with %s and stays disabled for a key of blanks", (_name, hostname, shown) => {
    useAppStore.setState({ status: readAgentStatus({ hostname }) });
    const form = openForm();
    expect(form.name.value).toBe(shown);
    expect(form.coordinator.value).toBe("https://login.quillmar.app");
    expect(form.connect.disabled).toBe(true);
    fireEvent.change(form.key, { target: { value: "   " } });
    expect(form.connect.disabled).toBe(true);
  });

  it("sends the trimmed fields, shows the failure, and keeps the key out of storage and reports", async () => {
    const key = "qk-ENROL-9f8e7d6c5b4a";
    const agent = mockAgent({ "POST /api/enroll": new Response(JSON.stringify({ error: "the key has expired" }), { status: 403 }) });
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const form = openForm();
    fireEvent.change(form.name, { target: { value: "  Zoë’s desk  " } });
    fireEvent.change(form.key, { target: { value: `  ${key} ` } });
    fireEvent.change(form.coordinator, { target: { value: " https://coord.example.org " } });
    await act(async () => fireEvent.click(form.connect));
    expect(agent.bodyOf("POST /api/enroll")).toEqual({ controlUrl: "https://coord.example.org", authenticationKey: key, hostname: "Zoë’s desk" });
    expect(screen.getByRole("alert").textContent).toBe("the key has expired");
    expect(setItem.mock.calls.some((call) => call.join(" ").includes(key))).toBe(false);
    expect(JSON.stringify(useAppStore.getState())).not.toContain(key);
    expect(redactSecrets(`enroll failed for ${key}`)).not.toContain(key);
  });

  it("reads Connecting… while busy, moves on with the enrolled status, and goes back to the buttons", async () => {
    let answer: (value: unknown) => void = () => {};
    const agent = mockAgent({ "POST /api/enroll": () => new Promise((resolve) => (answer = resolve)), "GET /api/status": { enrolled: true } });
    const form = openForm();
    fireEvent.change(form.key, { target: { value: "qk-1" } });
    fireEvent.click(form.connect);
    expect(button("Connecting…")).toBeTruthy();
    await waitFor(() => expect(agent.paths()).toContain("POST /api/enroll"));
    act(() => answer({ enrolled: true, hostname: "studio" }));
    await waitFor(() => expect(useAppStore.getState().status?.enrolled).toBe(true));
    cleanup();
    openForm();
    fireEvent.click(button("back to sign in"));
    expect(button("Sign in")).toBeTruthy();
  });
});

describe("FinishSignInScreen", () => {
  it.each([
    ["idle", "", ["Sign in to finish setting up this device", "It is connected with an enrollment key and attached to no account."]],
    ["attaching", "ready", ["Attaching this device to your account…", "It rejoins the network under your account — this takes a few seconds."]],
    ["in progress", "waiting", ["Finish signing in — your browser just opened"]],
  ])("%s", (_name, phase, texts) => {
    useAppStore.setState({ login: { ...useAppStore.getState().login, phase } });
    render(<FinishSignInScreen />);
    for (const text of texts) expect(screen.getByText(text)).toBeTruthy();
  });

  it("not now lets the main layout show", () => {
    render(<FinishSignInScreen />);
    fireEvent.click(button("not now"));
    expect(useAppStore.getState().continueWithoutAccount).toBe(true);
  });

  it("signing in on an enrolled device attaches the account with empty name and role", async () => {
    vi.useFakeTimers();
    useAppStore.setState({ status: readAgentStatus({ enrolled: true, hostname: "studio" }) });
    const agent = mockAgent({
      "POST /api/login": login(),
      "GET /api/login": login({ phase: "ready" }),
      "POST /api/enroll": { enrolled: true, accountName: "ada@example.com" },
      "GET /api/status": { enrolled: true, accountName: "ada@example.com" },
    });
    render(<FinishSignInScreen />);
    await act(async () => fireEvent.click(button("Sign in")));
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    expect(agent.bodyOf("POST /api/enroll")).toEqual({ hostname: "", role: "" });
    expect(useAppStore.getState().status?.accountName).toBe("ada@example.com");
  });
});

describe("LegalLinks", () => {
  it("opens the terms and privacy pages in the system browser", () => {
    render(<SignInScreen />);
    fireEvent.click(button("Terms"));
    fireEvent.click(button("Privacy"));
    expect(opened()).toEqual([termsAddress, privacyAddress]);
  });

  it.each([
    ["the shipped notices file", () => "/opt/quillmar/resources/THIRD_PARTY_NOTICES.txt", ["/opt/quillmar/resources/THIRD_PARTY_NOTICES.txt"], []],
    ["the web page when the file cannot be found", () => Promise.reject("no resource directory"), [], [openSourceAddress]],
  ])("opens %s", async (_name, resolve, paths, urls) => {
    shell.set("plugin:path|resolve_directory", resolve);
    shell.set("plugin:opener|open_path", () => null);
    render(<SignInScreen />);
    await act(async () => fireEvent.click(button("Open-source licences")));
    expect(shell.argsOf("plugin:opener|open_path").map((args) => args.path)).toEqual(paths);
    expect(opened()).toEqual(urls);
  });
});
