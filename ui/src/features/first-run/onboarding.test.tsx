// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { readAgentStatus } from "@/agent/api/fleet";
import { readSetup } from "@/agent/api/local-models";
import { mockAgent } from "@/agent/api/testing/mock-agent";
import { resetAppStore, useAppStore } from "@/store";
import { OnboardingScreen } from "./onboarding";

const setup = (suggestedHostname: string, suggestedRole?: string) =>
  readSetup({ suggestedHostname, hardware: suggestedRole === undefined ? {} : { suggestedRole } });

beforeEach(() => {
  resetAppStore();
  useAppStore.setState({ status: readAgentStatus({ enrolled: false }), login: { ...useAppStore.getState().login, phase: "ready" } });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const field = () => screen.getByLabelText("Name this computer") as HTMLInputElement;
const submit = () => screen.getByRole("button", { name: /Looking at this computer…|Connecting…|Connect this computer/ }) as HTMLButtonElement;
const pressed = (name: string) => screen.getByRole("button", { name: new RegExp(`^${name}`) }).getAttribute("aria-pressed");

describe("OnboardingScreen", () => {
  it.each([
    ["a suggested name and role", setup("studio", "both"), "studio", "true", "false"],
    ["no suggested name", setup(""), "my-computer", "true", "false"],
    ["a client suggestion", setup("kiosk", "client"), "kiosk", "false", "true"],
    ["an unknown role", setup("box", "server"), "box", "true", "false"],
  ])("with %s", (_name, theSetup, name, both, client) => {
    mockAgent();
    useAppStore.setState({ setup: theSetup });
    render(<OnboardingScreen />);
    expect(field().value).toBe(name);
    expect(field().id).toBe("computer-name");
    expect(pressed("Work on it from my other devices")).toBe(both);
    expect(pressed("Only reach my other computers")).toBe(client);
    expect(submit().textContent).toBe("Connect this computer");
    expect(screen.getByRole("heading", { name: "Work from anywhere, with AI" })).toBeTruthy();
  });

  it("waits for the agent's look at this computer, asking again until it comes", async () => {
    vi.useFakeTimers();
    const agent = mockAgent({ "GET /api/setup": new Response("down", { status: 503 }) });
    render(<OnboardingScreen />);
    expect(submit().textContent).toBe("Looking at this computer…");
    expect(submit().disabled).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(agent.paths().filter((p) => p === "GET /api/setup")).toHaveLength(1);
    agent.route("GET /api/setup", { suggestedHostname: "studio" });
    agent.route("GET /api/downloads", {});
    agent.route("GET /api/runners", { runners: [] });
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    expect(field().value).toBe("studio");
    await act(() => vi.advanceTimersByTimeAsync(9_000));
    expect(agent.paths().filter((p) => p === "GET /api/setup")).toHaveLength(2);
    // Losing the description while shown asks once more.
    act(() => useAppStore.setState({ setup: null }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(agent.paths().filter((p) => p === "GET /api/setup")).toHaveLength(3);
  });

  it("asks again only once a slow answer came", async () => {
    vi.useFakeTimers();
    let answer: () => void = () => {};
    const agent = mockAgent({ "GET /api/setup": () => new Promise((done) => (answer = () => done(new Response("down", { status: 503 })))) });
    render(<OnboardingScreen />);
    await act(() => vi.advanceTimersByTimeAsync(9_000));
    expect(agent.paths().filter((p) => p === "GET /api/setup")).toHaveLength(1);
    await act(async () => answer());
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    expect(agent.paths().filter((p) => p === "GET /api/setup")).toHaveLength(2);
  });

  it("a cleared name disables the button and Enter sends nothing", () => {
    const agent = mockAgent();
    useAppStore.setState({ setup: setup("studio") });
    render(<OnboardingScreen />);
    fireEvent.change(field(), { target: { value: "   " } });
    expect(submit().disabled).toBe(true);
    fireEvent.submit(field());
    expect(agent.calls).toHaveLength(0);
  });

  it("connects with the trimmed name and the chosen role, and stays busy until the guide replaces it", async () => {
    const agent = mockAgent({
      "POST /api/enroll": { enrolled: true, hostname: "Zoë’s studio", role: "client" },
      "GET /api/status": { enrolled: true, hostname: "Zoë’s studio", role: "client" },
    });
    useAppStore.setState({ setup: setup("studio") });
    render(<OnboardingScreen />);
    fireEvent.change(field(), { target: { value: "  Zoë’s studio " } });
    fireEvent.click(screen.getByRole("button", { name: /^Only reach my other computers/ }));
    fireEvent.submit(field());
    await waitFor(() => expect(useAppStore.getState().setupGuideActive).toBe(true));
    expect(agent.bodyOf("POST /api/enroll")).toEqual({ hostname: "Zoë’s studio", role: "client" });
    expect(submit().textContent).toBe("Connecting…");
    expect(submit().disabled).toBe(true);
  });

  it("shows the agent's reason when connecting fails and lets the user try again", async () => {
    mockAgent({ "POST /api/enroll": new Response(JSON.stringify({ error: "that name is taken" }), { status: 409 }) });
    useAppStore.setState({ setup: setup("studio") });
    render(<OnboardingScreen />);
    fireEvent.click(submit());
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("that name is taken"));
    expect(submit().textContent).toBe("Connect this computer");
    expect(submit().disabled).toBe(false);
  });
});
