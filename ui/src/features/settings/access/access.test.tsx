// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { resetAppStore } from "@/store";
import { grantAction, grantSubjects, grantSubjectName, standingText, tidyOverview } from "./access-model";
import { AccessRulesCards } from "./access-rules";
import { SpacesInUseCard } from "./spaces-card";
import { ThisDeviceAccessCard } from "./this-device-card";

beforeEach(() => resetAppStore());
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const session = (title: string, agent: string, node: string) => ({ title, agent, node });

describe("the spaces card", () => {
  const spaces = () => [
    { user: "ada", name: "Ada", inUse: true, devices: 1, openSessions: [] },
    { user: "orvel-lab", name: "", inUse: true, devices: 3, openSessions: [session("Fix the build", "claude-code", "lab-1"), session("", "codex", "lab-2")] },
    { user: "zoë", name: "Zoë’s studio", inUse: false, devices: 2, openSessions: [] },
  ];

  async function show(routes: Parameters<typeof mockAgent>[0]) {
    const agent = mockAgent(routes);
    await act(async () => void render(<SpacesInUseCard />));
    return agent;
  }

  it("lists each space by its name, else its key, with its machines and open sessions", async () => {
    await show({ "GET /api/spaces-in-use": { spaces: spaces() } });
    const card = screen.getByRole("region", { name: "Spaces on this device" });
    expect(within(card).getByRole("checkbox", { name: "Ada 1 machine" }).getAttribute("aria-checked")).toBe("true");
    expect(within(card).getByRole("checkbox", { name: "orvel-lab 3 machines · 2 sessions open" })).toBeTruthy();
    expect(within(card).getByRole("checkbox", { name: "Zoë’s studio 2 machines" }).getAttribute("aria-checked")).toBe("false");
  });

  it.each([
    ["an empty list", { "GET /api/spaces-in-use": { spaces: [] } }, "You are not in any other space."],
    ["a failed load", { "GET /api/spaces-in-use": json({ error: "the relay is down" }, 502) }, "the relay is down"],
  ])("shows %s", async (_name, routes, text) => {
    await show(routes);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("ticks a space with one request and takes the answer as the list", async () => {
    const agent = await show({
      "GET /api/spaces-in-use": { spaces: spaces() },
      "PUT /api/spaces-in-use": { spaces: spaces().map((s) => ({ ...s, inUse: true })) },
    });
    fireEvent.click(screen.getByRole("checkbox", { name: /^Zoë’s studio/ }));
    await waitFor(() => expect(screen.getByRole("checkbox", { name: /^Zoë’s studio/ }).getAttribute("aria-checked")).toBe("true"));
    expect(agent.bodyOf("PUT /api/spaces-in-use")).toEqual({ user: "zoë", inUse: true, confirm: false });
  });

  it.each([
    ["the refusal's sessions", [session("Fix the build", "claude-code", "lab-1")], "1 open session (Fix the build on lab-1)"],
    ["the row's own sessions when the refusal lists none", undefined, "2 open sessions (Fix the build on lab-1, codex on lab-2)"],
    ["the row's own sessions when the refusal's list is empty", [], "2 open sessions (Fix the build on lab-1, codex on lab-2)"],
  ])("asks before leaving a space with open sessions, listing %s", async (_name, refused, listed) => {
    const agent = await show({ "GET /api/spaces-in-use": { spaces: spaces() } });
    agent.route("PUT /api/spaces-in-use", (body: unknown) =>
      (body as { confirm: boolean }).confirm
        ? { spaces: spaces().map((s) => (s.user === "orvel-lab" ? { ...s, inUse: false } : s)) }
        : json({ error: "sessions are open", ...(refused ? { openSessions: refused } : {}) }, 409),
    );
    fireEvent.click(screen.getByRole("checkbox", { name: /^orvel-lab/ }));
    const dialog = await screen.findByRole("dialog", { name: "Stop using orvel-lab?" });
    expect(dialog.textContent).toContain(
      `Stopping this disconnects ${listed}. They keep running there, and you can pick them up again when you use this space again. Are you sure?`,
    );
    expect(screen.queryByText("sessions are open")).toBeNull();
    fireEvent.click(within(dialog).getByRole("button", { name: "Yes, stop using it" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(agent.calls.filter((c) => c.method === "PUT").map((c) => c.body)).toEqual([
      { user: "orvel-lab", inUse: false, confirm: false },
      { user: "orvel-lab", inUse: false, confirm: true },
    ]);
    expect(screen.getByRole("checkbox", { name: /^orvel-lab/ }).getAttribute("aria-checked")).toBe("false");
  });

  it("asks without a count when neither the refusal nor the row names a session", async () => {
    const agent = await show({ "GET /api/spaces-in-use": { spaces: spaces() } });
    agent.route("PUT /api/spaces-in-use", json({ error: "sessions are open", openSessions: [] }, 409));
    fireEvent.click(screen.getByRole("checkbox", { name: /^Ada/ }));
    const dialog = await screen.findByRole("dialog", { name: "Stop using Ada?" });
    expect(dialog.textContent).toContain(
      "Stopping this disconnects the open sessions in this space. They keep running there, and you can pick them up again when you use this space again. Are you sure?",
    );
    expect(dialog.textContent).not.toContain("0 open sessions");
  });

  it("leaves the list as it was when the confirmation is cancelled, and shows a failed confirmation in the card", async () => {
    const agent = await show({ "GET /api/spaces-in-use": { spaces: spaces() } });
    agent.route("PUT /api/spaces-in-use", (body: unknown) =>
      (body as { confirm: boolean }).confirm ? json({ error: "the space is gone" }, 410) : json({ error: "open" }, 409),
    );
    const row = () => screen.getByRole("checkbox", { name: /^orvel-lab/ });
    fireEvent.click(row());
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(row().getAttribute("aria-checked")).toBe("true");
    expect(agent.calls.filter((c) => c.method === "PUT")).toHaveLength(1);

    fireEvent.click(row());
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Yes, stop using it" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(screen.getByText("the space is gone")).toBeTruthy();
  });
});

describe("this device's standing", () => {
  it.each([
    [{ live: true, privacy: "private", assignedTo: "Zoë", people: 0 }, "A company machine, private to Zoë: the space's admins manage its runners, models and settings, but not its terminal, files or sessions."],
    [{ live: true, privacy: "private", assignedTo: "", people: 0 }, "A company machine, private to the person it is assigned to: the space's admins manage its runners, models and settings, but not its terminal, files or sessions."],
    [{ live: true, privacy: "open", assignedTo: "Zoë", people: 0 }, "A company machine assigned to Zoë, open to the space's admins."],
    [{ live: true, privacy: "open", assignedTo: "", people: 0 }, "A company machine, open to the space's admins."],
    [{ live: true, assignedTo: "", people: 1 }, "Shared with 1 person."],
    [{ live: true, assignedTo: "" }, "Shared with 0 people."],
  ])("%j reads as its sentence", async (standing, text) => {
    expect(standingText(standing as never)).toBe(text);
    mockAgent({ "GET /api/access-list": standing });
    await act(async () => void render(<ThisDeviceAccessCard />));
    expect(within(screen.getByRole("region", { name: "This device" })).getByText(text)).toBeTruthy();
  });

  it.each([
    ["not live", { "GET /api/access-list": { live: false, people: 2 } }],
    ["failing", { "GET /api/access-list": json({ error: "no" }, 500) }],
    ["odd", { "GET /api/access-list": json(null) }],
  ])("shows nothing when the answer is %s", async (_name, routes) => {
    mockAgent(routes);
    await act(async () => void render(<ThisDeviceAccessCard />));
    expect(screen.queryByRole("region")).toBeNull();
  });
});

const overview = () => ({
  spaces: [
    {
      spaceId: "s-lab",
      name: "Orvel Lab",
      role: "admin",
      rules: { defaultPreset: "operator", membersMayShare: false },
      members: [
        { userId: "u-zoe", name: "Zoë", role: "member" },
        { userId: "u-max", name: "Max", role: "admin" },
      ],
    },
    {
      spaceId: "s-home",
      name: "Family",
      role: "member",
      rules: { defaultPreset: "user", membersMayShare: true },
      members: [
        { userId: "u-kim", name: "Kim", role: "member" },
        { userId: "u-zoe", name: "Zoë B.", role: "member" },
      ],
    },
  ],
  devices: [
    { nodeId: "n-laptop", name: "laptop", personal: true, spaceId: "", spaceName: "", grants: [] },
    {
      nodeId: "n-gpu",
      name: "gpu-server-01",
      personal: false,
      spaceId: "s-lab",
      spaceName: "Orvel Lab",
      assignedUserId: "u-zoe",
      privacy: "private",
      grants: [
        { id: "g1", subjectKind: "person", subjectId: "u-kim", resource: null, permissions: ["terminal", "agents"], expiresAt: "" },
        { id: "g2", subjectKind: "space", subjectId: "s-gone", resource: { kind: "folder", name: "~/data" }, permissions: [], expiresAt: "2031-05-01T10:00:00Z" },
        { id: "g3", subjectKind: "person", subjectId: "u-nobody", resource: null, permissions: ["storage.read"], expiresAt: "" },
      ],
    },
  ],
});

describe("who may be given access", () => {
  const { spaces, devices } = tidyOverview(overview());
  it.each([
    ["a personal device: every member once, by the last name seen, then each sharing space", devices[0]!, ["person:u-zoe Zoë B.", "person:u-max Max", "person:u-kim Kim", "space:s-home Everyone in Family"]],
    ["a company device: its space, then its plain members", devices[1]!, ["space:s-lab Everyone in Orvel Lab", "person:u-zoe Zoë"]],
  ])("%s", (_name, device, expected) => {
    expect(grantSubjects(device, spaces).map((s) => `${s.value} ${s.label}`)).toEqual(expected);
  });

  it("offers every member of spaces that let nobody share, by name", () => {
    const closed = spaces.map((space) => ({ ...space, rules: { ...space.rules, membersMayShare: false } }));
    expect(grantSubjects(devices[0]!, closed).map((s) => s.label)).toEqual(["Zoë B.", "Max", "Kim"]);
  });

  it.each([
    [{ subjectKind: "space", subjectId: "s-lab" }, "Everyone in Orvel Lab"],
    [{ subjectKind: "space", subjectId: "s-gone" }, "Everyone in a space"],
    [{ subjectKind: "person", subjectId: "u-zoe" }, "Zoë"],
    [{ subjectKind: "person", subjectId: "u-nobody" }, "someone"],
  ])("names the subject of %j", (grant, name) => {
    expect(grantSubjectName(grant as never, spaces)).toBe(name);
  });

  it.each([
    ["a preset without end", { subject: "person:u-zoe", preset: "developer", folder: "  ", until: "" }, { preset: "developer", expiresAt: null }],
    [
      "a folder instead of the preset",
      { subject: "space:s-lab", preset: "admin", folder: "  ~/shared  ", until: "2031-05-01T12:30" },
      { permissions: ["storage.read", "storage.write"], resource: { kind: "folder", name: "~/shared" }, expiresAt: new Date(2031, 4, 1, 12, 30).toISOString() },
    ],
  ])("builds a grant with %s", (_name, form, rest) => {
    const subject = form.subject.startsWith("space:") ? { kind: "space", id: "s-lab" } : { kind: "person", id: "u-zoe" };
    expect(grantAction("n-1", form as never)).toEqual({ action: "grant", nodeId: "n-1", subject, ...rest });
  });

  it.each([
    ["someday", "the end date is not a valid time"],
    ["2031-05-01", "the end date is incomplete — give a date and a time, or clear it for no end"],
  ])("refuses an end date %j rather than giving access without end", (until, text) => {
    expect(() => grantAction("n-1", { subject: "person:u", preset: "user", folder: "", until })).toThrow(text);
  });
});

describe("the access rules", () => {
  async function show(answer = overview()) {
    const state = { answer };
    const agent = mockAgent({ "GET /api/access": () => state.answer, "POST /api/access": { ok: true } });
    await act(async () => void render(<AccessRulesCards />));
    return { agent, state };
  }
  const posts = (agent: ReturnType<typeof mockAgent>) => agent.calls.filter((c) => c.method === "POST").map((c) => c.body);

  it.each([
    ["nothing loaded and a failure", json({ error: "not signed in" }, 401), "Who can do what is not available right now: not signed in"],
    ["nothing loaded yet", new Promise(() => {}), null],
  ])("shows %s", async (_name, answer, text) => {
    mockAgent({ "GET /api/access": () => answer });
    await act(async () => void render(<AccessRulesCards />));
    if (text === null) expect(document.body.textContent).toBe("");
    else expect(screen.getByRole("alert").textContent).toBe(text);
  });

  it("shows rules only for spaces the user administers, and a card per device with its grants", async () => {
    await show();
    expect(screen.getByRole("region", { name: "What members of Orvel Lab can do" })).toBeTruthy();
    expect(screen.queryByRole("region", { name: "What members of Family can do" })).toBeNull();
    const laptop = screen.getByRole("region", { name: "laptop" });
    expect(within(laptop).getByText("Your device: nobody reaches it unless you share it.")).toBeTruthy();
    expect(within(laptop).getByRole("button", { name: "Share" })).toBeTruthy();
    const gpu = screen.getByRole("region", { name: "gpu-server-01" });
    expect(within(gpu).getByText("Orvel Lab's machine.")).toBeTruthy();
    const grants = within(within(gpu).getByRole("list", { name: "Grants" })).getAllByRole("listitem").map((li) => li.firstChild?.textContent);
    expect(grants).toEqual([
      "Kim · terminal, agents",
      `Everyone in a space · folder ~/data · until ${new Date("2031-05-01T10:00:00Z").toLocaleString()}`,
      "someone · storage.read",
    ]);
    expect(within(gpu).getByRole("button", { name: "Give" })).toBeTruthy();
  });

  it("sends each change as its action, reloads after it, and shows a refusal", async () => {
    const { agent } = await show();
    const rules = screen.getByRole("region", { name: "What members of Orvel Lab can do" });
    fireEvent.change(within(rules).getByLabelText("Members start as"), { target: { value: "developer" } });
    fireEvent.click(within(rules).getByRole("checkbox", { name: "Members may share their own devices with the whole space" }));
    await act(async () => fireEvent.click(within(rules).getByRole("button", { name: "Save" })));

    const gpu = screen.getByRole("region", { name: "gpu-server-01" });
    fireEvent.change(within(gpu).getByLabelText("Assigned to"), { target: { value: "" } });
    fireEvent.change(within(gpu).getByLabelText("Privacy"), { target: { value: "open" } });
    await act(async () => fireEvent.click(within(gpu).getByRole("button", { name: "Save" })));
    await act(async () => fireEvent.click(within(gpu).getAllByRole("button", { name: "Remove" })[0]!));

    const laptop = screen.getByRole("region", { name: "laptop" });
    fireEvent.change(within(laptop).getByLabelText("Who"), { target: { value: "space:s-home" } });
    fireEvent.change(within(laptop).getByLabelText("Access"), { target: { value: "operator" } });
    await act(async () => fireEvent.click(within(laptop).getByRole("button", { name: "Share" })));

    expect(posts(agent)).toEqual([
      { action: "rules", spaceId: "s-lab", defaultPreset: "developer", membersMayShare: true },
      { action: "machine", spaceId: "s-lab", nodeId: "n-gpu", assignedUserId: null, privacy: "open" },
      { action: "revoke", grantId: "g1" },
      { action: "grant", nodeId: "n-laptop", subject: { kind: "space", id: "s-home" }, preset: "operator", expiresAt: null },
    ]);
    expect(agent.paths().filter((p) => p === "GET /api/access")).toHaveLength(5);

    agent.route("POST /api/access", json({ error: "only admins may do that" }, 403));
    await act(async () => fireEvent.click(within(laptop).getByRole("button", { name: "Share" })));
    expect(screen.getByText("only admins may do that")).toBeTruthy();
  });

  it("refuses a grant whose end has a date but no time, with a line beside the form", async () => {
    const { agent } = await show();
    const laptop = screen.getByRole("region", { name: "laptop" });
    // The browser keeps such a field's value empty and says its input is bad.
    Object.defineProperty(within(laptop).getByLabelText("Until"), "validity", { value: { badInput: true, valid: false } });
    await act(async () => fireEvent.click(within(laptop).getByRole("button", { name: "Share" })));
    expect(within(laptop).getByText("the end date is incomplete — give a date and a time, or clear it for no end")).toBeTruthy();
    expect(posts(agent)).toEqual([]);
  });

  it("keeps the form fields as first shown when the data changes, and never widens a preset by itself", async () => {
    const { agent, state } = await show();
    const rules = () => screen.getByRole("region", { name: "What members of Orvel Lab can do" });
    const preset = () => within(rules()).getByLabelText<HTMLSelectElement>("Members start as");
    const mayShare = () => within(rules()).getByRole("checkbox", { name: /Members may share/ });
    const grantPreset = () => within(screen.getByRole("region", { name: "laptop" })).getByLabelText<HTMLSelectElement>("Access");
    expect([preset().value, mayShare().getAttribute("aria-checked"), grantPreset().value]).toEqual(["operator", "false", "user"]);

    // Another change reloads the overview, which now says something else elsewhere.
    state.answer = overview();
    state.answer.spaces[0]!.rules = { defaultPreset: "developer", membersMayShare: true };
    state.answer.devices[1]!.assignedUserId = "u-max";
    await act(async () => fireEvent.click(within(screen.getByRole("region", { name: "gpu-server-01" })).getAllByRole("button", { name: "Remove" })[1]!));
    expect([preset().value, mayShare().getAttribute("aria-checked"), grantPreset().value]).toEqual(["operator", "false", "user"]);
    expect(within(screen.getByRole("region", { name: "gpu-server-01" })).getByLabelText<HTMLSelectElement>("Assigned to").value).toBe("u-zoe");
    expect(posts(agent)).toEqual([{ action: "revoke", grantId: "g2" }]);
  });

  it("shows a stored preset that the select does not offer as itself, so a save sends what is shown", async () => {
    const answer = overview();
    answer.spaces[0]!.rules.defaultPreset = "admin";
    const { agent } = await show(answer);
    const select = within(screen.getByRole("region", { name: "What members of Orvel Lab can do" })).getByLabelText<HTMLSelectElement>("Members start as");
    expect(select.value).toBe("admin");
    expect(select.selectedOptions[0]!.textContent).toBe("Admin: everything");
    expect(Array.from(select.options).map((o) => o.value)).toEqual(["admin", "user", "operator", "developer"]);
    expect(posts(agent)).toEqual([]);
  });
});
