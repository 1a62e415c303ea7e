// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { TooltipProvider } from "@/kit";
import { noAbilities } from "../views";
import { foldEvents, type SessionEvent } from "../views/testing/sample-session";
import { renderInSession } from "../views/testing/render";
import { classifyFileBytes } from "./classify";
import { FileViewerDialog } from "./file-viewer";
import { SessionFilesPanel } from "./files-panel";
import { filesTouched } from "./files-touched";
import { RemoteFolderPicker, validFolderName } from "./folder-picker";

const bytes = (text: string) => new TextEncoder().encode(text);
let urls: { type: string }[] = [];

beforeEach(() => {
  urls = [];
  vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
    urls.push({ type: (blob as Blob).type });
    return `blob:${urls.length}`;
  });
  vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
});

afterEach(cleanup);

describe("what a file's bytes are", () => {
  it.each([
    ["notes.MD", bytes("# Notes"), "", "markdown", null],
    ["README", bytes("# Notes"), "text/markdown; charset=utf-8", "markdown", null],
    ["main.go", bytes("package main"), "text/plain", "text", null],
    ["data.bin", new Uint8Array([104, 0, 105]), "application/octet-stream", "binary", null],
    ["latin1.txt", new Uint8Array([0xe9]), "", "binary", null],
    ["logo", bytes("<svg/>"), "image/svg+xml; charset=utf-8", "image", "image/svg+xml"],
    ["icon.ico", new Uint8Array([0, 0, 1, 0]), "application/octet-stream", "image", "image/png"],
    ["drawing.SVG", bytes("<svg/>"), "", "image", "image/svg+xml"],
    ["report.pdf", bytes("%PDF-1.7"), "", "pdf", "application/pdf"],
  ])("%s (%s) is %s", (name, content, type, kind, urlType) => {
    const classified = classifyFileBytes(name, content, type);
    expect(classified.kind).toBe(kind);
    expect(urls.map((u) => u.type)).toEqual(urlType === null ? [] : [urlType]);
    if (classified.kind === "binary") expect(classified.contentType).toBe(type);
  });
});

const tool = (id: string, kind: string, extra: Record<string, unknown>): SessionEvent => [
  "agent-update",
  { type: "update", update: { sessionUpdate: "tool_call", toolCallId: id, title: id, kind, status: "completed", ...extra } },
];
const at = (path: string) => ({ locations: [{ path }] });

describe("the files a session touched", () => {
  const transcript = foldEvents([
    tool("r1", "read", at("/w/a.ts")),
    tool("e1", "edit", { content: [{ type: "diff", path: "/w/b.ts", oldText: "x", newText: "y" }], ...at("/w/ignored.ts") }),
    tool("x1", "execute", at("/w/c.ts")),
    tool("m1", "move", at("")),
    tool("r2", "read", at("/w/a.ts")),
  ]);

  it("lists the most recently touched first, counting reads and edits, leaving commands out", () => {
    expect(filesTouched(transcript)).toEqual([
      { path: "/w/a.ts", reads: 2, edits: 0, lastToolCallId: "r2" },
      { path: "/w/b.ts", reads: 0, edits: 1, lastToolCallId: "e1" },
    ]);
  });

  it("groups them in the panel, opens a file and shows its last tool call", () => {
    const opened: string[] = [];
    const shown: string[] = [];
    renderInSession(<SessionFilesPanel files={filesTouched(transcript)} workspace="/w" onClose={() => undefined} />, {
      openFile: (path) => opened.push(path),
      showTool: (id) => shown.push(id),
    });
    const changed = screen.getByRole("region", { name: "Changed" });
    expect(within(changed).getByRole("button", { name: "b.ts" }).getAttribute("title")).toBe("Open b.ts");
    expect(within(changed).getByText("1×")).toBeTruthy();
    fireEvent.click(within(screen.getByRole("region", { name: "Read" })).getByRole("button", { name: "a.ts" }));
    fireEvent.click(within(changed).getByRole("button", { name: "Show the tool call" }));
    expect(opened).toEqual(["/w/a.ts"]);
    expect(shown).toEqual(["e1"]);
  });

  it("explains why files cannot open on an older device, and says when there is none", () => {
    const { rerender } = renderInSession(<SessionFilesPanel files={filesTouched(transcript)} workspace="/w" onClose={() => undefined} />, {
      abilities: noAbilities,
    });
    expect((screen.getByRole("button", { name: "a.ts" }) as HTMLButtonElement).disabled).toBe(true);
    screen.getByText("Opening a file needs a newer Quillmar on the device this session runs on.");
    rerender(<SessionFilesPanel files={[]} workspace="/w" onClose={() => undefined} />);
    screen.getByText("No file read or changed yet.");
  });
});

describe("the file viewer", () => {
  const source = { kind: "file", node: "local", identifier: "s1", path: "/w/src/app.ts" } as const;

  it("reads a file through the session's file endpoint and numbers its lines, 5,000 at first", async () => {
    const lines = Array.from({ length: 5_002 }, (_, i) => `line ${i + 1}`).join("\n");
    const agent = mockAgent({
      "GET /api/sessions/local/s1/file?path=%2Fw%2Fsrc%2Fapp.ts": new Response(lines, { headers: { "Content-Type": "text/plain" } }),
    });
    render(<FileViewerDialog source={source} onClose={() => undefined} />);
    screen.getByText("Opening…");
    await screen.findByText("line 5000");
    expect(screen.queryByText("line 5001")).toBeNull();
    expect(screen.getByRole("dialog", { name: "app.ts" })).toBeTruthy();
    // The keyboard alone can scroll it.
    expect(screen.getByRole("region", { name: "app.ts" }).tabIndex).toBe(0);
    screen.getByText(/\/w\/src\/app\.ts · as it is now on this device · \d+(\.\d)? KB/);
    fireEvent.click(screen.getByRole("button", { name: "Show all 5002 lines" }));
    screen.getByText("line 5002");
    expect(agent.calls).toHaveLength(1);
  });

  it("shows a failed load inside the dialog", async () => {
    mockAgent({ "GET /api/sessions/local/s1/file?path=%2Fw%2Fsrc%2Fapp.ts": json({ error: "no such file" }, 404) });
    render(<FileViewerDialog source={source} onClose={() => undefined} />);
    await screen.findByText("no such file");
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it.each([
    [{ kind: "inline", name: "diagram.svg", mimeType: "image/svg+xml", text: "<svg onload='alert(1)'/>" }, "img"],
    [{ kind: "inline", name: "dump", mimeType: "", base64: "AAEC" }, "A binary file (unknown type) — nothing to show here."],
    [{ kind: "inline", name: "spec.pdf", mimeType: "application/pdf", bytes: bytes("%PDF") }, "iframe"],
  ] as const)("shows an attachment %#", async (inline, shown) => {
    const { container } = render(<FileViewerDialog source={inline} onClose={() => undefined} />);
    await waitFor(() => expect(document.body.textContent).toContain("Attached to the message"));
    if (shown === "img") {
      await waitFor(() => expect(document.querySelector("img")?.getAttribute("src")).toMatch(/^blob:/));
      expect(container.ownerDocument.querySelector("svg[onload]")).toBeNull();
    } else if (shown === "iframe") {
      await waitFor(() => expect(document.querySelector("iframe")?.getAttribute("sandbox")).toBe("allow-scripts"));
    } else {
      await screen.findByText(shown);
    }
  });

  it("revokes the picture's address when it closes", async () => {
    const inline = { kind: "inline", name: "a.png", mimeType: "image/png", base64: "iVBORw0KGgo=" } as const;
    const { rerender } = render(<FileViewerDialog source={inline} onClose={() => undefined} />);
    await waitFor(() => expect(document.querySelector("img")).not.toBeNull());
    rerender(<FileViewerDialog source={null} onClose={() => undefined} />);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:1");
  });
});

describe("the folder picker", () => {
  const listing = (path: string, entries: { name: string; repository?: boolean; branch?: string }[], parent = "/home/ada") => ({
    path,
    parent,
    canCreate: true,
    entries: entries.map((e) => ({ ...e, path: `${path}/${e.name}` })),
  });
  const home = listing("/home/ada", [{ name: "projects" }, { name: "atlas", repository: true, branch: "main" }], "");

  function pick(node = "laptop", initialPath = "") {
    const chosen: string[] = [];
    render(
      <TooltipProvider>
        <RemoteFolderPicker node={node} deviceName="laptop" initialPath={initialPath} onChoose={(p) => chosen.push(p)} onClose={() => undefined} />
      </TooltipProvider>,
    );
    return chosen;
  }

  it("browses a device's folders and chooses one", async () => {
    const agent = mockAgent({
      "GET /api/sessions/laptop/folders": home,
      "GET /api/sessions/laptop/folders?path=%2Fhome%2Fada%2Fprojects": listing("/home/ada/projects", []),
    });
    const chosen = pick();
    screen.getByText("Reading laptop…");
    await screen.findByText("main");
    expect((screen.getByRole("button", { name: "Up one folder" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "projects" }));
    await screen.findByText("No folders in here.");
    fireEvent.click(screen.getByRole("button", { name: "Choose this folder" }));
    expect(chosen).toEqual(["/home/ada/projects"]);
    expect(agent.paths()).toEqual(["GET /api/sessions/laptop/folders", "GET /api/sessions/laptop/folders?path=%2Fhome%2Fada%2Fprojects"]);
  });

  it("goes back to the start without a word when a folder cannot be read, and shows a failure at the start", async () => {
    mockAgent({
      "GET /api/sessions/laptop/folders": home,
      "GET /api/sessions/laptop/folders?path=%2Fsecret": json({ error: "outside the allowed folders" }, 403),
    });
    pick("laptop", "/secret");
    await screen.findByText("main");
    expect(screen.queryByText("outside the allowed folders")).toBeNull();
    cleanup();
    mockAgent({ "GET /api/sessions/laptop/folders": json({ error: "sessions are off" }, 409) });
    pick();
    await screen.findByText("sessions are off");
  });

  it("creates a folder with a valid name and moves into it", async () => {
    const agent = mockAgent({
      "GET /api/sessions/laptop/folders": home,
      "POST /api/sessions/laptop/folders": listing("/home/ada/new app", []),
      "GET /api/sessions/laptop/folders?path=%2Fhome%2Fada%2Fnew%20app": listing("/home/ada/new app", []),
    });
    pick();
    await screen.findByText("main");
    fireEvent.click(screen.getByRole("button", { name: "New folder" }));
    const name = screen.getByPlaceholderText("folder name");
    const create = screen.getByRole("button", { name: "Create" }) as HTMLButtonElement;
    for (const bad of ["", "   ", "a/b", "..", "c\\d"]) {
      fireEvent.change(name, { target: { value: bad } });
      expect(create.disabled).toBe(true);
    }
    fireEvent.change(name, { target: { value: " new app " } });
    await act(async () => {
      fireEvent.keyDown(name, { key: "Enter" });
    });
    await screen.findByText("No folders in here.");
    expect(agent.bodyOf("POST /api/sessions/laptop/folders")).toEqual({ path: "/home/ada/new app" });
    expect(validFolderName("notes")).toBe(true);
  });
});
