import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { AccessError } from "../errors";
import { resetControlToken } from "../client";
import { setSpaceInUse } from "./access";
import { savePrivacy } from "./account";
import { deleteRuntimeModel, fetchLaunchPlan, unloadRuntimeModel, createGatewayKey } from "./catalog";
import { mcpCall, listMcpTools } from "./chat";
import { applyNodeUpdate } from "./local-models";
import { artifactAddress, clearArtifactCache, fetchArtifactBlob, readArtifact, transcribeRequest } from "./media";
import { sendFeedback, sendScreenProblem } from "./problems";
import { createSessionTimeout, fetchFolders, sendPrompt } from "./sessions";
import { searchToolRegistry } from "./tool-servers";
import { wasPrompted } from "./session-groups";
import { redactSecrets } from "@/problems/secrets";
import { json, mockAgent } from "./testing/mock-agent";

beforeEach(() => {
  resetControlToken();
  clearArtifactCache();
});

describe("access", () => {
  it("a refused leave is an AccessError 409 and the resent request confirms", async () => {
    const agent = mockAgent({
      "PUT /api/spaces-in-use": (body: unknown) =>
        (body as { confirm: boolean }).confirm
          ? { spaces: [{ user: "acme", inUse: false }] }
          : json({ error: "sessions are open", openSessions: [{ title: "t" }] }, 409),
    });
    const refused = await setSpaceInUse("acme", false).catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(AccessError);
    expect(refused).toMatchObject({ status: 409, message: "sessions are open", body: { openSessions: [{ title: "t" }] } });
    await expect(setSpaceInUse("acme", false, true)).resolves.toEqual([{ user: "acme", inUse: false }]);
    expect(agent.calls.map((c) => c.body)).toEqual([
      { user: "acme", inUse: false, confirm: false },
      { user: "acme", inUse: false, confirm: true },
    ]);
  });
});

describe("paths and bodies", () => {
  it("sends a registry search with its blank encoded", async () => {
    const agent = mockAgent({ "GET /api/tool-servers/registry?search=web%20search": { servers: [{ name: "s" }] } });
    expect((await searchToolRegistry("web search")).map((s) => s.name)).toEqual(["s"]);
    expect(agent.paths()).toEqual(["GET /api/tool-servers/registry?search=web%20search"]);
  });

  it("lists folders without a query when no path is given", async () => {
    const agent = mockAgent({ "GET /api/sessions/local/folders": { path: "/home" }, "GET /api/sessions/local/folders?path=%2Fsrv%2Fa%20b": {} });
    await fetchFolders("local");
    await fetchFolders("local", "/srv/a b");
    expect(agent.paths()).toEqual(["GET /api/sessions/local/folders", "GET /api/sessions/local/folders?path=%2Fsrv%2Fa%20b"]);
  });

  it("reads an unknown prompt delivery as sent and records the prompt", async () => {
    mockAgent({ "POST /api/sessions/box/s%2F1/prompt": { delivery: "dropped" } });
    expect(await sendPrompt("box", "s/1", "hi")).toBe("sent");
  });

  it.each([
    [{}, false, 60_000],
    [{}, true, 480_000],
    [{ cloneUrl: "https://x/y.git" }, false, 660_000],
    [{ repository: "acme/y" }, true, 1_140_000],
  ])("a session start %j that starts a model: %j waits %i ms", (body, startsModel, expected) => {
    expect(createSessionTimeout(body, startsModel)).toBe(expected);
  });

  it("unloads and deletes a slashed model on another device", async () => {
    const agent = mockAgent({
      "POST /api/nodes/desk/providers/ollama/models/unload": {},
      "DELETE /api/nodes/desk/providers/ollama/models/library/name%3Atag": new Response(null, { status: 204 }),
    });
    await unloadRuntimeModel("desk", "ollama", "library/name:tag");
    await deleteRuntimeModel("desk", "ollama", "library/name:tag");
    expect(agent.paths()).toEqual([
      "POST /api/nodes/desk/providers/ollama/models/unload",
      "DELETE /api/nodes/desk/providers/ollama/models/library/name%3Atag",
    ]);
    expect(agent.calls[0]?.body).toEqual({ model: "library/name:tag" });
  });

  it("refuses identifiers that would reach another endpoint", async () => {
    const agent = mockAgent();
    await expect(fetchFolders("..")).rejects.toThrow();
    expect(agent.calls).toEqual([]);
  });
});

describe("another device's update", () => {
  it.each([
    ["a JSON explanation gives exactly its text", json({ error: "the device is busy" }, 500), "the device is busy"],
    ["a plain answer gives the whole failure line", new Response("gateway down", { status: 502 }), "agent answered 502 on /api/nodes/desk/update/apply: gateway down"],
  ])("%s", async (_n, answer, message) => {
    mockAgent({ "POST /api/nodes/desk/update/apply": answer });
    await expect(applyNodeUpdate("desk")).rejects.toThrow(new Error(message));
  });
});

describe("MCP client", () => {
  it("numbers requests page-wide and reads tools leniently", async () => {
    const agent = mockAgent({
      "POST /mcp": (body: unknown) => {
        const call = body as { id: number; method: string };
        if (call.method === "tools/list") return { jsonrpc: "2.0", id: call.id, result: { tools: [{ name: "a", description: 5 }, "odd"] } };
        if (call.method === "empty") return { jsonrpc: "2.0", id: call.id };
        return { jsonrpc: "2.0", id: call.id, error: { code: -1 } };
      },
    });
    expect(await listMcpTools()).toEqual([
      { name: "a", description: "" },
      { name: "", description: "" },
    ]);
    expect(await mcpCall("empty")).toBe("");
    await expect(mcpCall("broken", { x: 1 })).rejects.toThrow('MCP broken failed: {"code":-1}');
    expect(agent.calls.map((c) => (c.body as { id: number }).id)).toEqual([1, 2, 3]);
    expect((agent.calls[2]?.body as { params?: unknown }).params).toEqual({ x: 1 });
    expect(agent.calls[0]?.body).not.toHaveProperty("params");
  });

  it("fails on a failing status", async () => {
    mockAgent({ "POST /mcp": new Response("", { status: 503 }) });
    await expect(mcpCall("tools/list")).rejects.toThrow("the MCP endpoint answered 503");
  });
});

describe("artifacts", () => {
  it.each(["//evil.example/x.png", "http://evil.example/x.png", "@evil.example/x", "x.png", "/a\\b"])(
    "refuses the address %j",
    (url) => {
      expect(() => artifactAddress(url)).toThrow();
    },
  );

  it("shares one download between callers and tries again after a failure", async () => {
    let answers = 0;
    const agent = mockAgent({
      "GET /api/artifacts/g/a.png": () => (++answers === 1 ? new Response("gone", { status: 500 }) : new Response("BYTES")),
    });
    const artifact = readArtifact({ url: "/api/artifacts/g/a.png", fileName: "a.png" });
    const [first, second] = await Promise.allSettled([fetchArtifactBlob(artifact), fetchArtifactBlob(artifact)]);
    expect(first.status).toBe("rejected");
    expect(second.status).toBe("rejected");
    expect((first as PromiseRejectedResult).reason).toEqual(new Error("agent answered 500 on /api/artifacts/g/a.png"));
    const loaded = await fetchArtifactBlob(artifact);
    expect(await loaded.blob?.text()).toBe("BYTES");
    await fetchArtifactBlob(artifact);
    expect(agent.calls).toHaveLength(2);
  });
});

describe("transcription", () => {
  it.each([
    [json({ error: "no audio" }, 400), "no audio"],
    [new Response("", { status: 500 }), "the agent answered 500"],
  ])("fails with the agent's words", async (answer, message) => {
    mockAgent({ "POST /api/transcribe": answer });
    await expect(
      transcribeRequest({ node: "n", nodeAddress: "a", capability: "c", inputAudioBase64: "", inputAudioMediaType: "audio/wav" }),
    ).rejects.toThrow(message);
  });
});

describe("problem and feedback requests", () => {
  it("sends feedback to an agent without it as a problem of kind feature", async () => {
    const agent = mockAgent({
      "POST /api/feedback": new Response("404 page not found", { status: 404 }),
      "POST /api/problems": { sent: true },
    });
    expect(await sendFeedback("Dark mode", "Please", "1.2.3")).toEqual({ sent: true });
    expect(agent.bodyOf("POST /api/problems")).toEqual({
      kind: "feature",
      text: "Dark mode\n\nPlease",
      appVersion: "1.2.3",
      surface: "desktop",
    });
  });

  it("fails feedback on another failing status with the whole answer", async () => {
    mockAgent({ "POST /api/feedback": new Response("boom", { status: 500 }) });
    await expect(sendFeedback("t", "", "1")).rejects.toThrow("agent answered 500 on /api/feedback: boom");
  });

  it.each([
    ["an error status still counts as answered", new Response("no", { status: 500 }), "answered"],
    ["a failed connection is unreachable", new TypeError("fetch failed"), "unreachable"],
  ])("%s", async (_n, answer, delivery) => {
    mockAgent({ "POST /api/problems": answer });
    expect(await sendScreenProblem("x", "window", "dev")).toBe(delivery);
  });
});

describe("secrets from the agent", () => {
  it("keeps a new gateway key and a launch key out of problem reports", async () => {
    mockAgent({
      "POST /api/gateway/keys": { key: { identifier: "k1" }, secret: "qm_gw_secret_123456" },
      "POST /api/integrations/claude/launch-plan": { exportLine: "export ANTHROPIC_API_KEY='qm_launch_9876543210'" },
    });
    await createGatewayKey("laptop", ["models"]);
    await fetchLaunchPlan("claude", "m");
    expect(redactSecrets("key qm_gw_secret_123456 and qm_launch_9876543210")).toBe("key [secret] and [secret]");
  });
});

it("marks a prompted session", () => {
  expect(wasPrompted("box", "s/1")).toBe(true);
});

describe("privacy switches", () => {
  it.each([
    ["sends only the flags that differ from what the agent holds", { a: true, b: false }, { a: false, b: false }, [{ a: false }]],
    ["sends several changed flags at once", { a: true, b: false }, { a: false, b: true }, [{ a: false, b: true }]],
    ["sends nothing when nothing differs", { a: true }, { a: true }, []],
  ])("%s", async (_n, held, next, sent) => {
    const agent = mockAgent({ "PUT /api/privacy": (body: unknown) => ({ ...held, ...(body as object), extra: 1 }) });
    const answer = await savePrivacy(held, next);
    expect(agent.calls.filter((c) => c.method === "PUT").map((c) => c.body)).toEqual(sent);
    expect(answer).toEqual(sent.length === 0 ? held : { ...next, extra: 1 });
  });

  it("fails with the agent's answer", async () => {
    mockAgent({ "PUT /api/privacy": json({ error: "settings are locked" }, 403) });
    await expect(savePrivacy({ a: true }, { a: false })).rejects.toThrow(/settings are locked/);
  });
});
