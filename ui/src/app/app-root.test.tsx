// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { lazy, StrictMode, type ComponentType } from "react";
import { hydrateRoot } from "react-dom/client";
import { renderToString } from "react-dom/server";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
vi.mock("@/features/frame", async (importOriginal) => ({
  ...(await importOriginal<object>()),
  startLiveFeeds: vi.fn(),
}));

import indexHtml from "../../index.html?raw";
import { readAgentStatus } from "@/agent/api/fleet";
import { resetAppStore, useAppStore } from "@/store";
import { ConnectingVeil } from "@/look/connecting-veil";
import { AppRoot, loadViews, resetBackgroundForTests, startBackgroundOnce } from "./app-root";
import { chooseRootView } from "./root-view";
import { screens } from "./screen-router";
import { settingsPages, startLiveFeeds } from "@/features/frame";
import { mediaScreens } from "@/store/slices/navigation";

beforeEach(() => {
  resetAppStore();
  resetBackgroundForTests();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const enrolled = (accountName = "ada") => readAgentStatus({ enrolled: true, accountName });
const base = { agentReachable: true, status: enrolled(), loginPhase: "", setupGuideActive: false, continueWithoutAccount: false };

// A screen's code is first imported, and transformed, when the screen shows: on a busy machine
// that takes longer than a find waits by default.
const firstImport = 15_000;

describe("root view", () => {
  it.each([
    ["unreachable even without a status", { agentReachable: false, status: null }, "unreachable"],
    ["waiting for the status", { status: null }, "none"],
    ["not enrolled", { status: readAgentStatus({}) }, "signIn"],
    ["not enrolled, sign-in under way", { status: readAgentStatus({}), loginPhase: "polling" }, "signIn"],
    ["not enrolled, signed in", { status: readAgentStatus({}), loginPhase: "ready" }, "onboarding"],
    ["setup guide wins over finishing sign-in", { status: enrolled(""), setupGuideActive: true }, "setupGuide"],
    ["enrolled without an account", { status: enrolled("") }, "finishSignIn"],
    ["without an account after not now", { status: enrolled(""), continueWithoutAccount: true }, "main"],
    ["enrolled with an account", {}, "main"],
  ])("%s", (_name, overrides, view) => {
    expect(chooseRootView({ ...base, ...overrides })).toBe(view);
  });
});

describe("AppRoot", () => {
  // The views load after the page's first frame; here they are in place from the start, as they
  // are by the time the agent first answers.
  beforeAll(async () => {
    await loadViews();
  });

  it("shows the veil over an empty window until the status arrives, then the main layout", () => {
    vi.useFakeTimers();
    render(<AppRoot />);
    expect(screen.getByTestId("connecting-veil").className).toBe("veil");
    expect(screen.getByAltText("Quillmar is connecting")).toBeTruthy();
    act(() => useAppStore.setState({ status: enrolled() }));
    expect(screen.getByTestId("connecting-veil").className).toBe("veil exit");
    expect(document.querySelector('[data-view="main"]')).not.toBeNull();
    act(() => vi.advanceTimersByTime(450));
    expect(screen.queryByTestId("connecting-veil")).toBeNull();
  });

  it("hides the veil behind the unreachable screen", () => {
    useAppStore.setState({ agentReachable: false });
    render(<AppRoot />);
    expect(screen.queryByTestId("connecting-veil")).toBeNull();
    expect(document.querySelector('[data-view="unreachable"]')).not.toBeNull();
  });

  it("routes every known screen key and leaves the main area empty for an unknown one", async () => {
    useAppStore.setState({ status: enrolled(), screen: "gallery" });
    render(<AppRoot />);
    expect(await screen.findByRole("heading", { name: "Gallery" }, { timeout: firstImport })).toBeTruthy();
    act(() => useAppStore.setState({ screen: "nowhere" }));
    await waitFor(() => expect(screen.queryByRole("heading", { name: "Gallery" })).toBeNull());
    expect(screen.getByRole("navigation", { name: "Sidebar" })).toBeTruthy();
    expect(Object.keys(screens)).toHaveLength(25);
    for (const key of [...settingsPages.map((page) => page.screen), ...mediaScreens]) expect(Object.keys(screens)).toContain(key);
  });

  it("keeps the screen before up while the next one's code loads", async () => {
    let arrive: (module: { default: ComponentType }) => void = () => {};
    screens.slow = lazy(() => new Promise<{ default: ComponentType }>((resolve) => (arrive = resolve)));
    try {
      useAppStore.setState({ status: enrolled(), screen: "gallery" });
      render(<AppRoot />);
      await screen.findByRole("heading", { name: "Gallery" }, { timeout: firstImport });
      act(() => useAppStore.setState({ screen: "slow" }));
      await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
      expect(screen.getByRole("heading", { name: "Gallery" })).toBeTruthy();
      expect(document.querySelector("main")?.dataset.screen).toBe("gallery");
      await act(async () => arrive({ default: () => <h1>Slow screen</h1> }));
      expect(await screen.findByRole("heading", { name: "Slow screen" })).toBeTruthy();
      expect(screen.queryByRole("heading", { name: "Gallery" })).toBeNull();
      expect(document.querySelector("main")?.dataset.screen).toBe("slow");
    } finally {
      delete screens.slow;
    }
  });

  it("starts the background work once, however often the root mounts", () => {
    vi.mocked(startLiveFeeds).mockClear();
    const { unmount } = render(<AppRoot />);
    unmount();
    render(<AppRoot />);
    expect(startLiveFeeds).toHaveBeenCalledTimes(1);
    const feeds = vi.fn();
    const updater = vi.fn();
    resetBackgroundForTests();
    startBackgroundOnce(feeds, updater);
    startBackgroundOnce(feeds, updater);
    expect([feeds.mock.calls.length, updater.mock.calls.length]).toEqual([1, 1]);
  });
});

describe("the root's first frame", () => {
  it("is written out in index.html, and the page takes it over without drawing it again", async () => {
    const written = /<div id="root">(.*)<\/div>\n/.exec(indexHtml)?.[1];
    expect(written, "index.html's root must hold exactly the root's first render").toBe(renderToString(<AppRoot />));

    const container = document.createElement("div");
    container.innerHTML = written!;
    document.body.append(container);
    const wordmark = container.querySelector("img");
    const mismatches: unknown[] = [];
    await act(async () => {
      hydrateRoot(
        container,
        <StrictMode>
          <AppRoot />
        </StrictMode>,
        { onRecoverableError: (error) => mismatches.push(error) },
      );
    });
    expect(mismatches).toEqual([]);
    // The same element: its picture is not decoded again and its animation does not restart.
    expect(container.querySelector("img")).toBe(wordmark);
    expect(screen.getByTestId("connecting-veil").className).toBe("veil");
    container.remove();
  });

  it("keeps the veil up until the views' code has arrived, then lets it go", async () => {
    vi.resetModules();
    let arrive: () => void = () => {};
    const arrived = new Promise<void>((resolve) => (arrive = resolve));
    vi.doMock("./views", async () => {
      await arrived;
      return vi.importActual("./views");
    });
    try {
      const fresh = await import("./app-root");
      const { useAppStore: store } = await import("@/store");
      store.setState({ status: enrolled() });
      render(<fresh.AppRoot />);
      await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
      expect(document.querySelector('[data-view="main"]')).not.toBeNull();
      expect(screen.getByTestId("connecting-veil").className).toBe("veil");
      expect(screen.queryByRole("navigation", { name: "Sidebar" })).toBeNull();
      await act(async () => {
        arrive();
        await fresh.loadViews();
      });
      expect(screen.getByTestId("connecting-veil").className).toBe("veil exit");
      expect(screen.getByRole("navigation", { name: "Sidebar" })).toBeTruthy();
    } finally {
      vi.doUnmock("./views");
      vi.resetModules();
    }
  });
});

describe("ConnectingVeil", () => {
  it("stays 450 ms after it may go and comes back at once within that time", () => {
    vi.useFakeTimers();
    const { rerender } = render(<ConnectingVeil visible />);
    rerender(<ConnectingVeil visible={false} />);
    act(() => vi.advanceTimersByTime(449));
    expect(screen.getByTestId("connecting-veil").className).toBe("veil exit");
    rerender(<ConnectingVeil visible />);
    expect(screen.getByTestId("connecting-veil").className).toBe("veil");
    act(() => vi.advanceTimersByTime(1_000));
    expect(screen.getByTestId("connecting-veil")).toBeTruthy();
    rerender(<ConnectingVeil visible={false} />);
    act(() => vi.advanceTimersByTime(450));
    expect(screen.queryByTestId("connecting-veil")).toBeNull();
  });
});
