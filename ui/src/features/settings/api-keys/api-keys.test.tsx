// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { readModelDirectory } from "@/agent/api/catalog";
import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { resetAppStore, useAppStore } from "@/store";
import { ApiKeysScreen } from "./api-keys-screen";

Object.assign(Element.prototype, { hasPointerCapture: () => false, releasePointerCapture: () => {}, scrollIntoView: () => {} });

const secret = "qm_live_5f2c1e9ab7d04c3e8a61";
const storage = new Map<string, string>();

const minutesAgo = (minutes: number) => new Date(Date.now() - minutes * 60_000).toISOString();
const keys = () => [
  { identifier: "k1", label: "Continue in VS Code", scopes: ["models", "admin"], defaultModel: "", lastUsedAt: minutesAgo(5) },
  { identifier: "k/2", label: "Dashboard", scopes: ["models", "fleet"], defaultModel: "qwen3:8b", lastUsedAt: "", expired: true },
  { identifier: "k3", label: "Old", scopes: ["tools"], revoked: true },
];

function fixture(list: unknown[] = keys()) {
  const state = { list };
  const agent = mockAgent({
    "GET /api/gateway/keys": () => ({ keys: state.list }),
    "POST /api/gateway/keys": (body: unknown) => {
      const b = body as { label: string; scopes: string[] };
      const key = { identifier: "k9", label: b.label, scopes: b.scopes };
      state.list = [...state.list, key];
      return { key, secret };
    },
    "DELETE /api/gateway/keys/k%2F2": json({}),
  });
  return { agent, state };
}

async function show() {
  await act(async () => void render(<ApiKeysScreen />));
}
const rows = () =>
  // The table stays readable behind an open dialog, which hides it from the accessibility tree.
  within(screen.getByRole("table", { hidden: true }))
    .getAllByRole("row", { hidden: true })
    .slice(1)
    .map((row) => within(row).getAllByRole("cell", { hidden: true }).map((cell) => cell.textContent));

beforeEach(() => {
  resetAppStore();
  storage.clear();
  vi.stubGlobal("localStorage", { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v), removeItem: () => {} });
  useAppStore.setState({
    modelDirectory: readModelDirectory({
      models: [
        { name: "qwen3:8b", node: "studio" },
        { name: "qwen3:8b", node: "laptop" },
        { name: "llama-guard", state: "loading" },
        { name: "gemma-3-12b", node: "laptop" },
      ],
    }),
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("the API keys page", () => {
  it("lists the keys that are not revoked, with their scopes, model and last use", async () => {
    fixture();
    await show();
    expect(rows()).toEqual([
      ["Continue in VS Code", "Models", "—", "5 min ago", "Revoke"],
      ["Dashboardexpired — unused too long", "ModelsFleet control", "qwen3:8b", "never", "Revoke"],
    ]);
  });

  it.each([
    ["no keys", () => mockAgent({ "GET /api/gateway/keys": { keys: [] } }), "No keys yet. Launching an agent from Agents creates one for it."],
    ["a failed load", () => mockAgent({ "GET /api/gateway/keys": json({ error: "busy" }, 500) }), "No keys yet. Launching an agent from Agents creates one for it."],
    ["an agent without keys", () => mockAgent({}), "This device’s Quillmar is older than API keys — update it."],
  ])("shows %s", async (_name, agent, text) => {
    agent();
    await show();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("draws only the rows near the screen of 1,000 keys, in order, and counts them all", async () => {
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(45);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
    const many = Array.from({ length: 1_000 }, (_, i) => ({ identifier: `k${i}`, label: `Tool ${i}`, scopes: ["models"], defaultModel: "", lastUsedAt: "" }));
    fixture(many);
    await show();
    await act(async () => {});
    const drawn = rows();
    expect(drawn.length).toBeGreaterThan(5);
    expect(drawn.length).toBeLessThan(60);
    expect(drawn.slice(0, 3).map((row) => row[0])).toEqual(["Tool 0", "Tool 1", "Tool 2"]);
    expect(screen.getByRole("table").getAttribute("aria-rowcount")).toBe("1001");
    vi.restoreAllMocks();
  });

  it("revokes once for a double click, and clears a revoke's failure when a later one goes through", async () => {
    const { agent } = fixture();
    let answer: () => void = () => {};
    agent.route("DELETE /api/gateway/keys/k1", json({ error: "the key is in use by a session" }, 409));
    await show();
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "Revoke" })[0]!));
    expect(screen.getByText("the key is in use by a session")).toBeTruthy();
    agent.route("DELETE /api/gateway/keys/k%2F2", () => new Promise((done) => (answer = () => done(json({})))));
    const second = screen.getAllByRole("button", { name: "Revoke" })[1]!;
    await act(async () => fireEvent.click(second));
    await act(async () => fireEvent.click(second));
    expect(agent.paths().filter((p) => p === "DELETE /api/gateway/keys/k%2F2")).toHaveLength(1);
    await act(async () => answer());
    expect(screen.queryByText("the key is in use by a session")).toBeNull();
  });

  it("revokes a key and reloads, or shows why it could not", async () => {
    const { agent } = fixture();
    await show();
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "Revoke" })[1]!));
    expect(agent.paths().filter((p) => p.startsWith("DELETE"))).toEqual(["DELETE /api/gateway/keys/k%2F2"]);
    expect(agent.paths().filter((p) => p === "GET /api/gateway/keys")).toHaveLength(2);
    agent.route("DELETE /api/gateway/keys/k1", json({ error: "the key is in use by a session" }, 409));
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "Revoke" })[0]!));
    expect(screen.getByText("the key is in use by a session")).toBeTruthy();
  });
});

describe("a new key", () => {
  async function openDialog() {
    const setup = fixture();
    await show();
    fireEvent.click(screen.getByRole("button", { name: "New key" }));
    return { ...setup, dialog: screen.getByRole("dialog", { name: "New API key" }) };
  }

  it("starts with models only, never fleet control, and needs a name and a scope", async () => {
    const { dialog } = await openDialog();
    const box = (name: RegExp) => within(dialog).getByRole("checkbox", { name });
    expect([box(/^Models/), box(/^Tools/), box(/^Fleet control/)].map((b) => b.getAttribute("aria-checked"))).toEqual(["true", "false", "false"]);
    expect(within(dialog).queryByText("Fleet control lets the tool start and stop models on every device.")).toBeNull();
    const create = within(dialog).getByRole("button", { name: "Create key" });
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "   " } });
    expect(create.hasAttribute("disabled")).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "Zed" } });
    expect(create.hasAttribute("disabled")).toBe(false);
    fireEvent.click(box(/^Models/));
    expect(create.hasAttribute("disabled")).toBe(true);
    fireEvent.click(box(/^Fleet control/));
    expect(within(dialog).getByText("Fleet control lets the tool start and stop models on every device.")).toBeTruthy();
    expect(create.hasAttribute("disabled")).toBe(false);
  });

  it.each([
    ["no default model", null, { label: "Continue in VS Code", scopes: ["tools", "models"] }],
    ["a default model", "gemma-3-12b", { label: "Continue in VS Code", scopes: ["tools", "models"], defaultModel: "gemma-3-12b" }],
  ])("sends the trimmed name, the scopes in the order ticked and %s", async (_name, model, body) => {
    const { agent, dialog } = await openDialog();
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "  Continue in VS Code " } });
    fireEvent.click(within(dialog).getByRole("checkbox", { name: /^Models/ }));
    fireEvent.click(within(dialog).getByRole("checkbox", { name: /^Tools/ }));
    fireEvent.click(within(dialog).getByRole("checkbox", { name: /^Models/ }));
    fireEvent.click(within(dialog).getByRole("combobox", { name: "Default model" }));
    const options = (await screen.findAllByRole("option")).map((o) => o.textContent);
    expect(options).toEqual(["None — the tool names the model", "qwen3:8b", "gemma-3-12b"]);
    fireEvent.click(screen.getByRole("option", { name: model ?? "None — the tool names the model" }));
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Create key" })));
    expect(agent.bodyOf("POST /api/gateway/keys")).toEqual(body);
  });

  it("shows the secret once, in the dialog only, and loses it for good when closed", async () => {
    const { agent } = await openDialog();
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Zed" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Create key" })));
    const shown = screen.getByRole("dialog", { name: "Your new key" });
    expect(within(shown).getByText("Copy it now — Quillmar keeps only a fingerprint of it and cannot show it again.")).toBeTruthy();
    expect(within(shown).getByText(secret)).toBeTruthy();
    expect(within(shown).getAllByRole("button").map((b) => b.textContent || b.getAttribute("aria-label"))).toEqual(["Copy", "Done", "Close"]);
    await waitFor(() => expect(rows().map((r) => r[0])).toContain("Zed"));
    expect(agent.paths().filter((p) => p === "GET /api/gateway/keys")).toHaveLength(2);

    fireEvent.click(within(shown).getByRole("button", { name: "Done" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(document.body.innerHTML).not.toContain(secret);
    expect(JSON.stringify(useAppStore.getState())).not.toContain(secret);
    expect([...storage.values()].join("")).not.toContain(secret);

    fireEvent.click(screen.getByRole("button", { name: "New key" }));
    expect(screen.getByRole("dialog", { name: "New API key" })).toBeTruthy();
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("");
    expect(document.body.innerHTML).not.toContain(secret);
  });

  it("offers a serving model named none as a default of its own", async () => {
    const { agent, dialog } = await openDialog();
    act(() => useAppStore.setState({ modelDirectory: readModelDirectory({ models: [{ name: "none", node: "studio" }] }) }));
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "Zed" } });
    fireEvent.click(within(dialog).getByRole("combobox", { name: "Default model" }));
    fireEvent.click(await screen.findByRole("option", { name: "none" }));
    expect(within(dialog).getByRole("combobox", { name: "Default model" }).textContent).toBe("none");
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Create key" })));
    expect(agent.bodyOf("POST /api/gateway/keys")).toEqual({ label: "Zed", scopes: ["models"], defaultModel: "none" });
  });

  it("cannot be closed while the key is being made, and then shows its secret", async () => {
    const { agent, dialog } = await openDialog();
    let answer: () => void = () => {};
    agent.route("POST /api/gateway/keys", () => new Promise((done) => (answer = () => done({ key: { identifier: "k9", label: "Zed" }, secret }))));
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "Zed" } });
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Create key" })));
    const cancel = within(dialog).getByRole("button", { name: "Cancel" });
    expect(cancel.hasAttribute("disabled")).toBe(true);
    fireEvent.click(cancel);
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(within(dialog).queryByRole("button", { name: "Close" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "New API key" })).toBeTruthy();
    await act(async () => answer());
    expect(within(screen.getByRole("dialog", { name: "Your new key" })).getByText(secret)).toBeTruthy();
    expect(agent.paths().filter((p) => p === "POST /api/gateway/keys")).toHaveLength(1);
  });

  it("keeps the dialog open with the reason when creating fails", async () => {
    const { agent, dialog } = await openDialog();
    agent.route("POST /api/gateway/keys", json({ error: "too many keys" }, 429));
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "Zed" } });
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Create key" })));
    expect(within(screen.getByRole("dialog", { name: "New API key" })).getByText("too many keys")).toBeTruthy();
  });
});
