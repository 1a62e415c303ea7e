// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";

const started = vi.fn();

// Each case runs the bootstrap afresh, with the page's script standing in for itself.
async function bootstrap(): Promise<void> {
  vi.resetModules();
  vi.doMock("./app/start", () => {
    started();
    return {};
  });
  vi.doMock("./index.css", () => ({}));
  await import("./main");
}

afterEach(() => {
  started.mockClear();
  vi.unstubAllGlobals();
  vi.doUnmock("./app/start");
});

function stubVisibility(state: "visible" | "hidden") {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

describe("the page's bootstrap", () => {
  it("loads the page's script only after the window's first frame", async () => {
    stubVisibility("visible");
    let frame: FrameRequestCallback = () => {};
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
      frame = callback;
      return 1;
    });
    await bootstrap();
    await settle();
    expect(started).not.toHaveBeenCalled();
    frame(0);
    await settle();
    expect(started).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a window hidden from the start, which draws no frame", "hidden" as const, false],
    ["a window hidden before its first frame", "visible" as const, true],
  ])("loads it at once in %s", async (_name, state, hideLater) => {
    stubVisibility(state);
    vi.stubGlobal("requestAnimationFrame", () => 1);
    await bootstrap();
    if (hideLater) {
      stubVisibility("hidden");
      document.dispatchEvent(new Event("visibilitychange"));
    }
    await settle();
    expect(started).toHaveBeenCalledTimes(1);
  });
});
