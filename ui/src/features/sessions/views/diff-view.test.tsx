// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { mockAgent } from "@/agent/api/testing/mock-agent";
import { noAbilities } from "./context";
import { capHunks, diffTexts, patchFiles, splitRows, type DisplayHunk } from "./diff";
import { DiffView, HunksView, PatchFilesView } from "./diff-view";
import { renderInSession } from "./testing/render";

afterEach(cleanup);
beforeEach(() => localStorage.clear());

const lines = (n: number, marker: "+" | "-" | " " = "+") => Array.from({ length: n }, (_, i) => ({ marker, text: `line ${i}` }));
const hunk = (body: DisplayHunk["lines"], oldStart = 1, newStart = 1): DisplayHunk => ({ oldStart, oldLines: 0, newStart, newLines: 0, lines: body });

describe("diffing", () => {
  it("diffs with three lines of context and drops jsdiff's no-newline note", () => {
    const old = "a\nb\nc\nd\ne\nf\ng\nh";
    const hunks = diffTexts(old, old.replace("e", "E"))!;
    expect(hunks).toHaveLength(1);
    expect(hunks[0]!.lines.map((l) => l.marker + l.text)).toEqual([" b", " c", " d", "-e", "+E", " f", " g", " h"]);
  });

  it("gives up on a file rewritten line by line instead of holding the page, as at the edit cap", () => {
    const file = (word: string) => Array.from({ length: 8_000 }, (_, i) => `export const ${word}${i} = ${i};`).join("\n");
    expect(diffTexts(file("before"), file("after"))).toBeNull();
  });

  it("gives no hunks for equal texts and only added lines for a new file", () => {
    expect(diffTexts("same\n", "same\n")).toEqual([]);
    expect(diffTexts(null, "one\ntwo\n")![0]!.lines).toEqual([
      { marker: "+", text: "one" },
      { marker: "+", text: "two" },
    ]);
  });

  it("caps at 400 lines: whole hunks first, then the crossing hunk cut", () => {
    const { shown, total } = capHunks([hunk(lines(150)), hunk(lines(150)), hunk(lines(150)), hunk(lines(5))]);
    expect(total).toBe(455);
    expect(shown.map((h) => h.lines.length)).toEqual([150, 150, 100]);
  });

  it("pairs removed runs with the added run after them in the side-by-side rows", () => {
    const rows = splitRows(
      hunk(
        [
          { marker: " ", text: "ctx" },
          { marker: "-", text: "r1" },
          { marker: "-", text: "r2" },
          { marker: "-", text: "r3" },
          { marker: "+", text: "a1" },
        ],
        10,
        20,
      ),
    );
    expect(rows.map(([l, r]) => [l && `${l.number}${l.marker}${l.text}`, r && `${r.number}${r.marker}${r.text}`])).toEqual([
      ["10 ctx", "20 ctx"],
      ["11-r1", "21+a1"],
      ["12-r2", null],
      ["13-r3", null],
    ]);
    expect(splitRows(hunk([{ marker: "+", text: "x" }], 1, 1))).toEqual([[null, { number: 1, text: "x", marker: "+" }]]);
  });

  it.each([
    ["a new-file header with b/", "--- a/src/app.ts\n+++ b/src/app.ts\n@@ -1 +1 @@\n-a\n+b\n", ["src/app.ts"]],
    ["a deletion, by its old name", "--- a/src/old.ts\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-a\n-b\n", ["src/old.ts"]],
    ["a creation, by its new name", "--- /dev/null\n+++ b/src/new.ts\n@@ -0,0 +1 @@\n+a\n", ["src/new.ts"]],
    ["an index line only", "Index: notes.txt\n===\n@@ -1 +1 @@\n-a\n+b\n", ["notes.txt"]],
    ["two files", "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n--- a/y\n+++ b/y\n@@ -1 +1 @@\n-c\n+d\n", ["x", "y"]],
    ["an old-file header without a new-file header", "--- a/src/old.ts\n@@ -1 +1 @@\n-a\n+b\n", []],
    ["text that is no patch at all", "please run the migration", []],
  ])("patchFiles of %s", (_name, patch, paths) => expect(patchFiles(patch).map((f) => f.path)).toEqual(paths));
});

describe("DiffView", () => {
  const header = () => screen.getByRole("button", { name: /src\/a\.ts|file/ }).parentElement!;

  it("shows +0 −0 and no change for equal texts", () => {
    renderInSession(<DiffView change={{ path: "/home/ana/projects/atlas/src/a.ts", oldText: "x\n", newText: "x\n" }} />);
    expect(header().textContent).toContain("+0 −0");
    screen.getByText("No change in the text.");
  });

  it("marks a new file and numbers its lines from 1 on the right only", () => {
    renderInSession(<DiffView change={{ path: "/home/ana/projects/atlas/src/a.ts", oldText: null, newText: "one\ntwo\n" }} />);
    expect(header().textContent).toContain("new file");
    expect(header().textContent).toContain("+2 −0");
    const row = screen.getByText("two").parentElement!;
    expect([...row.children].map((c) => c.textContent)).toEqual(["", "2", "+", "two"]);
    screen.getByText(/@@ −1,0 \+1,2 @@/);
  });

  it("opens the file from its header only where the device reads files", () => {
    const openFile = vi.fn();
    const { unmount } = renderInSession(<DiffView change={{ path: "/home/ana/projects/atlas/src/a.ts", oldText: "a", newText: "b" }} />, { openFile });
    fireEvent.click(screen.getByRole("button", { name: "src/a.ts" }));
    expect(openFile).toHaveBeenCalledWith("/home/ana/projects/atlas/src/a.ts");
    unmount();
    renderInSession(<DiffView change={{ path: "/elsewhere/a.ts", oldText: "a", newText: "b" }} />, { abilities: noAbilities });
    expect(screen.getByRole("button", { name: "/elsewhere/a.ts" })).toHaveProperty("disabled", true);
  });

  it("loads blob sides on request, once, and shows a failure beside the button", async () => {
    const agent = mockAgent({
      "GET /api/sessions/local/s-atlas/blobs/old-1": new Response("alpha\nbeta\n"),
      "GET /api/sessions/local/s-atlas/blobs/new-1": () => new Response(JSON.stringify({ error: "blob expired" }), { status: 410 }),
    });
    const change = {
      path: "big.txt",
      oldText: { quillmarBlob: "old-1", bytes: 700_000, preview: "alpha" },
      newText: { quillmarBlob: "new-1", bytes: 900_000, preview: "alpha" },
    };
    renderInSession(<DiffView change={change} />);
    screen.getByText("The change is large (1.5 MB).");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Show the diff" })));
    await screen.findByText("blob expired");

    agent.route("GET /api/sessions/local/s-atlas/blobs/new-1", new Response("alpha\ngamma\n"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Show the diff" })));
    await screen.findByText("gamma");
    expect(screen.getByText("+1").parentElement!.textContent).toBe("+1 −1");
    // The old side succeeded the first time and is not asked for again.
    expect(agent.paths().filter((p) => p.endsWith("old-1"))).toHaveLength(1);
  });

  it("shows a loaded diff only for the blobs it came from", async () => {
    mockAgent({
      "GET /api/sessions/local/s-atlas/blobs/old-1": new Response("alpha\nbeta\n"),
      "GET /api/sessions/local/s-atlas/blobs/new-1": new Response("alpha\ngamma\n"),
    });
    const change = (newBlob: string) => ({
      path: "big.txt",
      oldText: { quillmarBlob: "old-1", bytes: 700_000, preview: "alpha" },
      newText: { quillmarBlob: newBlob, bytes: 900_000, preview: "alpha" },
    });
    const { rerender } = renderInSession(<DiffView change={change("new-1")} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Show the diff" })));
    await screen.findByText("gamma");
    rerender(<DiffView change={change("new-2")} />);
    expect(screen.queryByText("gamma")).toBeNull();
    screen.getByRole("button", { name: "Show the diff" });
  });

  it("diffs a large change after drawing, and shows the first lines of the new text when jsdiff gives up", async () => {
    const file = (word: string) => Array.from({ length: 8_000 }, (_, i) => `export const ${word}${i} = ${i};`).join("\n") + "\n";
    const { container } = renderInSession(<DiffView change={{ path: "src/tokens.ts", oldText: file("before"), newText: file("after") }} />);
    const all = await screen.findByRole("button", { name: "Show all 8000 lines" });
    const text = container.querySelector("pre")!;
    expect(text.textContent!.split("\n")).toHaveLength(400);
    expect(text.tabIndex).toBe(0);
    fireEvent.click(all);
    // The diff's answer drew the text outside React's test scope, so the view may take the click's
    // state a turn later.
    await waitFor(() => expect(container.textContent).toContain("export const after7999 = 7999;"));
  });

  it("offers no loading where the device keeps no blobs", () => {
    renderInSession(<DiffView change={{ path: "a", oldText: null, newText: { quillmarBlob: "n", bytes: 2048, preview: "" } }} />, {
      abilities: noAbilities,
    });
    screen.getByText("The change is large (2.0 KB).");
    expect(screen.queryByRole("button", { name: "Show the diff" })).toBeNull();
  });
});

describe("HunksView", () => {
  it("draws 400 lines of three 150-line hunks and shows all on request", () => {
    const { container } = renderInSession(<HunksView hunks={[hunk(lines(150)), hunk(lines(150)), hunk(lines(150))]} />);
    const rows = () => container.querySelectorAll(".bg-online\\/10").length;
    expect(rows()).toBe(400);
    // The scrolling area takes the focus, so the keyboard scrolls it.
    expect(container.querySelector<HTMLElement>(".overflow-auto")!.tabIndex).toBe(0);
    fireEvent.click(screen.getByRole("button", { name: "Show all 450 lines" }));
    expect(rows()).toBe(450);
    expect(screen.queryByRole("button", { name: /Show all/ })).toBeNull();
  });

  it("keeps the chosen layout in storage and reads anything else as unified", () => {
    localStorage.setItem("quillmar.sessions.diffLayout", "columns");
    const two = [hunk([{ marker: "-", text: "old" }, { marker: "+", text: "new" }])];
    const first = renderInSession(<HunksView hunks={two} />);
    expect(screen.getByRole("button", { name: "Unified" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Side by side" }));
    expect(localStorage.getItem("quillmar.sessions.diffLayout")).toBe("split");
    // Side by side: the removed and the added line share one row.
    expect(screen.getByText("old").closest(".grid")).toBe(screen.getByText("new").closest(".grid"));
    first.unmount();

    renderInSession(<HunksView hunks={two} />);
    expect(screen.getByRole("button", { name: "Side by side" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("still switches when storage refuses the write", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    renderInSession(<HunksView hunks={[hunk(lines(1))]} />);
    fireEvent.click(screen.getByRole("button", { name: "Side by side" }));
    expect(screen.getByRole("button", { name: "Side by side" }).getAttribute("aria-pressed")).toBe("true");
  });
});

describe("PatchFilesView", () => {
  it("shows one box per file with its counts, the path opening the file", () => {
    const openFile = vi.fn();
    const files = patchFiles("--- a/src/app.ts\n+++ b/src/app.ts\n@@ -1,2 +1,2 @@\n-a\n+b\n c\n--- a/gone.ts\n+++ /dev/null\n@@ -1 +0,0 @@\n-x\n");
    renderInSession(<PatchFilesView files={files} />, { openFile });
    const gone = screen.getByRole("button", { name: "gone.ts" }).parentElement!;
    expect(within(gone).getByText("−1")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "src/app.ts" }));
    expect(openFile).toHaveBeenCalledWith("src/app.ts");
  });
});
