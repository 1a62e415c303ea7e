// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";

const scene = vi.hoisted(() => ({
  shown: [] as { bytes: unknown; report: (state: string) => void; teardown: ReturnType<typeof vi.fn> }[],
}));
vi.mock("./glb-scene", () => ({
  showGlb: (_container: HTMLElement, bytes: unknown, report: (state: string) => void) => {
    const teardown = vi.fn();
    scene.shown.push({ bytes, report, teardown });
    report("loading");
    return teardown;
  },
}));

import { GlbModelViewer } from "./glb-model-viewer";

afterEach(cleanup);

describe("GlbModelViewer", () => {
  it("shows each state's text, and sets the scene up once per bytes value", async () => {
    const first = new Uint8Array([1]);
    const { rerender, unmount } = render(<GlbModelViewer bytes={first} />);
    expect(screen.getByText("rendering…")).toBeTruthy();
    await vi.waitFor(() => expect(scene.shown).toHaveLength(1));
    act(() => scene.shown[0]!.report("ready"));
    expect(screen.getByText("drag to turn · scroll to zoom")).toBeTruthy();
    rerender(<GlbModelViewer bytes={first} />);
    expect(scene.shown).toHaveLength(1);

    const second = new Uint8Array([2]);
    rerender(<GlbModelViewer bytes={second} />);
    expect(scene.shown[0]!.teardown).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(scene.shown).toHaveLength(2));
    expect(scene.shown[1]!.bytes).toBe(second);
    act(() => scene.shown[1]!.report("failed"));
    expect(screen.getByText("this window could not read the model — save a copy and open it in a glTF viewer")).toBeTruthy();
    expect(screen.queryByText("drag to turn · scroll to zoom")).toBeNull();
    unmount();
    expect(scene.shown[1]!.teardown).toHaveBeenCalledTimes(1);
  });
});
