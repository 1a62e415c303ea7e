// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { act, renderHook } from "@testing-library/react";
import { clearArtifactCache, readArtifact, useArtifactBlob, type Artifact } from "./media";
import { mockAgent } from "./testing/mock-agent";

describe("useArtifactBlob", () => {
  it("shows nothing until the bytes arrive, follows a new address and shows nothing for a failed one", async () => {
    clearArtifactCache();
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:test" }));
    const agent = mockAgent({ "GET /api/artifacts/g/a.png": new Response("A") });
    const a = readArtifact({ url: "/api/artifacts/g/a.png" });
    const b = readArtifact({ url: "/api/artifacts/g/missing.png" });
    const { result, rerender } = renderHook(({ artifact }: { artifact: Artifact | null }) => useArtifactBlob(artifact), {
      initialProps: { artifact: a as Artifact | null },
    });
    expect(result.current).toBeNull();
    await vi.waitFor(() => expect(result.current?.artifact.url).toBe("/api/artifacts/g/a.png"));
    rerender({ artifact: b });
    expect(result.current).toBeNull();
    await act(async () => {
      await vi.waitFor(() => expect(agent.calls.map((c) => c.path)).toContain("/api/artifacts/g/missing.png"));
    });
    expect(result.current).toBeNull();
    rerender({ artifact: null });
    expect(result.current).toBeNull();
  });
});
