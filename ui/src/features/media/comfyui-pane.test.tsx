// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { readAgentStatus } from "@/agent/api/fleet";
import { resetControlToken } from "@/agent/client";
import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { resetAppStore, useAppStore } from "@/store";
import { MediaScreen } from "./media-screen";

// Radix's select asks the element for pointer capture and scrolling, which jsdom lacks.
Object.assign(Element.prototype, { hasPointerCapture: () => false, releasePointerCapture: () => {}, scrollIntoView: () => {} });

const comfy = (reachable: boolean, uiPort: number) => ({ name: "comfyui", displayName: "ComfyUI", installed: true, reachable, uiPort });
const offering = (node: string) => ({ node, forwardables: [{ identifier: "runtime:comfyui", port: 8188, label: "ComfyUI" }] });
const tunnels = (...fleet: unknown[]) => ({ forwards: [], offered: [], published: [], fleet });

beforeEach(() => {
  resetAppStore();
  resetControlToken();
  useAppStore.setState({ status: readAgentStatus({ enrolled: true, hostname: "studio" }) });
});
afterEach(cleanup);

const frame = () => document.querySelector("iframe");
const show = () => render(<MediaScreen screen="templates" />);

async function choose(label: string) {
  fireEvent.keyDown(screen.getByRole("combobox", { name: "Device" }), { key: "ArrowDown" });
  await act(async () => fireEvent.click(await screen.findByRole("option", { name: label })));
}

describe("ComfyUiPane", () => {
  it("looks for ComfyUI, then points to Runtimes when no device runs it", async () => {
    mockAgent({ "GET /api/providers": { providers: [comfy(false, 8188)] }, "GET /api/tunnels": new Error("offline") });
    show();
    expect(screen.getByRole("heading", { name: "ComfyUI" })).toBeTruthy();
    expect(screen.getByText("Looking for ComfyUI on your devices…")).toBeTruthy();
    await screen.findByText(/^None of your devices runs ComfyUI yet\./);
    fireEvent.click(screen.getByRole("button", { name: "Open Runtimes" }));
    expect(useAppStore.getState().screen).toBe("runners");
  });

  it("frames this device's ComfyUI directly, sandboxed without top navigation", async () => {
    const agent = mockAgent({ "GET /api/providers": { providers: [comfy(true, 8188)] }, "GET /api/tunnels": tunnels(offering("laptop")) });
    show();
    await vi.waitFor(() => expect(frame()?.getAttribute("src")).toBe("http://localhost:8188"));
    expect(screen.getByRole("combobox", { name: "Device" }).textContent).toBe("studio (this device)");
    expect(frame()!.title).toBe("ComfyUI");
    const sandbox = frame()!.getAttribute("sandbox")!.split(" ");
    expect(sandbox).toContain("allow-scripts");
    expect(sandbox.some((token) => token.startsWith("allow-top-navigation"))).toBe(false);
    expect(frame()!.hasAttribute("allow")).toBe(false);
    expect(agent.paths()).not.toContain("POST /api/tunnels");
    expect(screen.getByRole("button", { name: "Open in browser" }).hasAttribute("disabled")).toBe(false);
  });

  it("opens a forward to another device and frames its local end", async () => {
    const agent = mockAgent({
      "GET /api/providers": { providers: [] },
      "GET /api/tunnels": tunnels(offering("laptop")),
      "POST /api/tunnels": { node: "laptop", forwardable: "runtime:comfyui", localPort: 41000, url: "" },
    });
    show();
    expect(await screen.findByText("Connecting to ComfyUI…")).toBeTruthy();
    await vi.waitFor(() => expect(frame()?.getAttribute("src")).toBe("http://localhost:41000"));
    expect(agent.bodyOf("POST /api/tunnels")).toEqual({ node: "laptop", forwardable: "runtime:comfyui" });
  });

  it("shows a failed forward beside the selector and no spinner", async () => {
    mockAgent({
      "GET /api/providers": { providers: [] },
      "GET /api/tunnels": tunnels(offering("laptop")),
      "POST /api/tunnels": json({ error: "laptop refused the forward" }, 502),
    });
    show();
    await screen.findByText(/laptop refused the forward/);
    expect(screen.queryByText("Connecting to ComfyUI…")).toBeNull();
    expect(frame()).toBeNull();
    expect(screen.getByRole("button", { name: "Open in browser" }).hasAttribute("disabled")).toBe(true);
  });

  it("never frames the address of a device no longer chosen", async () => {
    const answers = new Map<string, (r: Response) => void>();
    mockAgent({
      "GET /api/providers": { providers: [comfy(true, 8188)] },
      "GET /api/tunnels": tunnels(offering("laptop"), offering("desk")),
      "POST /api/tunnels": (body: unknown) =>
        new Promise<Response>((resolve) => answers.set((body as { node: string }).node, resolve)),
    });
    show();
    await vi.waitFor(() => expect(frame()?.getAttribute("src")).toBe("http://localhost:8188"));
    await choose("laptop");
    await choose("desk");
    await choose("laptop");
    await act(async () => answers.get("desk")!(json({ url: "http://127.0.0.1:42000", localPort: 42000 })));
    expect(frame()).toBeNull();
    await choose("studio (this device)");
    expect(frame()?.getAttribute("src")).toBe("http://localhost:8188");
  }, 20_000);

  it("waits for the runtimes before choosing, so a quick tunnels answer opens no forward to another device", async () => {
    let runtimesAnswer: (value: unknown) => void = () => {};
    const agent = mockAgent({
      "GET /api/providers": () => new Promise((done) => (runtimesAnswer = done)),
      "GET /api/tunnels": tunnels(offering("laptop")),
    });
    show();
    await act(async () => new Promise((r) => setTimeout(r, 10)));
    expect(agent.paths()).toContain("GET /api/tunnels");
    expect(screen.getByText("Looking for ComfyUI on your devices…")).toBeTruthy();
    await act(async () => runtimesAnswer({ providers: [comfy(true, 8188)] }));
    await vi.waitFor(() => expect(frame()?.getAttribute("src")).toBe("http://localhost:8188"));
    expect(agent.paths()).not.toContain("POST /api/tunnels");
  });

  it("going back to a device clears its old address and error while its forward opens again", async () => {
    const answers: { node: string; answer: (r: Response) => void }[] = [];
    mockAgent({
      "GET /api/providers": { providers: [] },
      "GET /api/tunnels": tunnels(offering("laptop"), offering("desk")),
      "POST /api/tunnels": (body: unknown) =>
        new Promise<Response>((resolve) => answers.push({ node: (body as { node: string }).node, answer: resolve })),
    });
    show();
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    await act(async () => answers[0]!.answer(json({ error: "laptop is asleep" }, 502)));
    expect(screen.getByText(/laptop is asleep/)).toBeTruthy();
    await choose("desk");
    await choose("laptop");
    expect(screen.queryByText(/laptop is asleep/)).toBeNull();
    expect(screen.getByText("Connecting to ComfyUI…")).toBeTruthy();
    expect(answers.map((a) => a.node)).toEqual(["laptop", "desk", "laptop"]);
    await act(async () => answers[2]!.answer(json({ url: "http://127.0.0.1:42000", localPort: 42000 })));
    expect(frame()?.getAttribute("src")).toBe("http://127.0.0.1:42000");
    await choose("desk");
    await choose("laptop");
    expect(frame()).toBeNull();
  });

  it.each(["javascript:alert(document.domain)", "file:///etc/passwd", "data:text/html,<b>hi</b>", "mailto:someone@example.com"])(
    "neither frames nor opens a forward whose address is %s",
    async (url) => {
      mockAgent({
        "GET /api/providers": { providers: [] },
        "GET /api/tunnels": tunnels(offering("laptop")),
        "POST /api/tunnels": { node: "laptop", localPort: 41000, url },
      });
      show();
      await screen.findByText("the forward's address is not a web address");
      expect(frame()).toBeNull();
      expect(screen.getByRole("button", { name: "Open in browser" }).hasAttribute("disabled")).toBe(true);
    },
  );
});
