import { describe, expect, it, vi } from "vitest";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { mockAgent } from "@/agent/api/testing/mock-agent";
import { fetchBlobBytes, fetchBlobText } from "./blobs";

const blob = (id: string) => ({ quillmarBlob: id, bytes: 5, preview: "" });

describe("blob caches", () => {
  it("fetches a blob once for every view that asks, per session", async () => {
    const agent = mockAgent({
      "GET /api/sessions/n1/s1/blobs/b1": () => new Response("héllo"),
      "GET /api/sessions/n1/s2/blobs/b1": () => new Response("other"),
    });
    const answers = await Promise.all([fetchBlobText("n1", "s1", blob("b1")), fetchBlobText("n1", "s1", blob("b1")), fetchBlobText("n1", "s2", blob("b1"))]);
    expect(answers).toEqual(["héllo", "héllo", "other"]);
    expect(await fetchBlobText("n1", "s1", blob("b1"))).toBe("héllo");
    expect(agent.paths()).toEqual(["GET /api/sessions/n1/s1/blobs/b1", "GET /api/sessions/n1/s2/blobs/b1"]);
  });

  it("tries again after a failure, and answers texts without a request", async () => {
    const agent = mockAgent({ "GET /api/sessions/n1/s1/blobs/b2": new Response("", { status: 500 }) });
    await expect(fetchBlobBytes("n1", "s1", "b2")).rejects.toThrow("the daemon answered 500");
    agent.route("GET /api/sessions/n1/s1/blobs/b2", new Response(new Uint8Array([7]), { headers: { "Content-Type": "image/png" } }));
    const answer = await fetchBlobBytes("n1", "s1", "b2");
    expect([...answer.bytes]).toEqual([7]);
    expect(answer.contentType).toBe("image/png");
    expect(await fetchBlobText("n1", "s1", "plain")).toBe("plain");
    expect(await fetchBlobText("n1", "s1", null)).toBe("");
    expect(agent.paths()).toHaveLength(2);
  });
});
