// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
const opened = vi.hoisted(() => [] as string[]);
vi.mock("@/features/files", () => ({
  openExternalUrl: async (url: string) => {
    opened.push(url);
    return null;
  },
}));

import { mockAgent } from "@/agent/api/testing/mock-agent";
import type { ContentBlock } from "@/transcript";
import { noAbilities, type SessionAbilities } from "./context";
import { formatBytes } from "@/look/display";
import { LongMessageText, MessageBlocks } from "./message-blocks";
import { renderInSession } from "./testing/render";

afterEach(() => {
  cleanup();
  opened.length = 0;
});

const reading: SessionAbilities = { ...noAbilities, canReadFiles: true };
type LinkBlock = Extract<ContentBlock, { type: "resource_link" }>;
const link = (uri: string, fields: Partial<LinkBlock> = {}): LinkBlock => ({
  type: "resource_link",
  uri,
  name: "",
  title: "",
  description: "",
  mimeType: "text/plain",
  size: null,
  ...fields,
});

describe("links", () => {
  it.each([
    ["a web address opens the browser even without file reading", "https://example.com/a.md", noAbilities, "browser"],
    ["an upper-case web address too", "HTTPS://example.com/b.md", noAbilities, "browser"],
    ["a file URI opens the viewer where files can be read", "file:///home/u/a.txt", reading, "viewer"],
    ["a file URI is inert elsewhere", "file:///home/u/a.txt", noAbilities, "inert"],
    ["another scheme is inert", "ftp://example.com/a.txt", reading, "inert"],
    ["a script address is inert", "javascript:alert(1)", reading, "inert"],
  ])("%s", async (_name, uri, abilities, outcome) => {
    const openFile = vi.fn();
    renderInSession(<MessageBlocks blocks={[link(uri)]} />, { abilities, openFile });
    const chip = screen.getByTitle(uri);
    expect((chip as HTMLButtonElement).disabled).toBe(outcome === "inert");
    await act(async () => fireEvent.click(chip));
    expect(opened).toEqual(outcome === "browser" ? [uri] : []);
    expect(openFile.mock.calls).toEqual(outcome === "viewer" ? [["/home/u/a.txt"]] : []);
  });

  it("names a link by title, else name, else file name, and sizes it when known", () => {
    renderInSession(
      <MessageBlocks
        blocks={[
          link("https://x/one.md", { title: "The title", name: "n" }),
          link("https://x/two.md", { name: "The name", size: 1536 }),
          link("https://x/three%20d.md"),
        ]}
      />,
    );
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["The titletext/plain", "The name1.5 KB", "three d.mdtext/plain"]);
  });
});

describe("resources", () => {
  it("sizes a base64 resource by three quarters of its length and shows it as base64", () => {
    const preview = vi.fn();
    const base64 = "A".repeat(4000);
    renderInSession(<MessageBlocks blocks={[{ type: "resource", uri: "file:///tmp/data.bin", mimeType: "application/octet-stream", text: null, blob: base64 }]} />, {
      preview,
    });
    const chip = screen.getByRole("button", { name: /data\.bin/ });
    expect(chip.textContent).toBe("data.bin2.9 KB");
    fireEvent.click(chip);
    expect(preview).toHaveBeenCalledWith({ kind: "inline", name: "data.bin", mimeType: "application/octet-stream", base64 });
  });

  it("fetches a blob-held text resource and reports a failure beside it", async () => {
    const agent = mockAgent({ "GET /api/sessions/local/s-atlas/blobs/r1": new Response("", { status: 500 }) });
    const preview = vi.fn();
    const block: ContentBlock = { type: "resource", uri: "file:///w/notes.md", mimeType: "text/markdown", text: { quillmarBlob: "r1", bytes: 20_480, preview: "# N" }, blob: null };
    renderInSession(<MessageBlocks blocks={[block]} />, { preview });
    const chip = screen.getByRole("button", { name: /notes\.md/ });
    expect(chip.textContent).toBe("notes.md20 KB");
    await act(async () => fireEvent.click(chip));
    await screen.findByText("the daemon answered 500");
    agent.route("GET /api/sessions/local/s-atlas/blobs/r1", new Response("# Notes\nall of them"));
    await act(async () => fireEvent.click(chip));
    expect(preview).toHaveBeenCalledWith({ kind: "inline", name: "notes.md", mimeType: "text/markdown", text: "# Notes\nall of them" });
    expect(screen.queryByText("the daemon answered 500")).toBeNull();
  });

  it("is inert for a blob where the device keeps none, and for a resource without content", () => {
    renderInSession(
      <MessageBlocks
        blocks={[
          { type: "resource", uri: "file:///w/a.bin", mimeType: "", text: null, blob: { quillmarBlob: "x", bytes: 10, preview: "" } },
          { type: "resource", uri: "file:///w/b.txt", mimeType: "", text: null, blob: null },
        ]}
      />,
      { abilities: noAbilities },
    );
    expect(screen.getAllByRole("button").map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true]);
  });
});

describe("images and audio", () => {
  it("draws inline image data as a thumbnail that opens the viewer", () => {
    const preview = vi.fn();
    const { container } = renderInSession(<MessageBlocks blocks={[{ type: "image", mimeType: "", data: "iVBORw0KGgo=", uri: "" }]} />, { preview });
    expect(container.querySelector("img")!.getAttribute("src")).toBe("data:image/png;base64,iVBORw0KGgo=");
    fireEvent.click(screen.getByRole("button", { name: "Open the image" }));
    expect(preview).toHaveBeenCalledWith({ kind: "inline", name: "image", mimeType: "image/png", base64: "iVBORw0KGgo=" });
  });

  it("loads a blob image on request, shows failure on the tile, and revokes its object URL when it goes", async () => {
    const created: string[] = [];
    const revoked: string[] = [];
    URL.createObjectURL = vi.fn(() => {
      created.push(`blob:${created.length}`);
      return created[created.length - 1]!;
    });
    URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
    const agent = mockAgent({ "GET /api/sessions/local/s-atlas/blobs/img": new Response(JSON.stringify({ error: "gone" }), { status: 404 }) });
    const block: ContentBlock = { type: "image", mimeType: "image/jpeg", data: { quillmarBlob: "img", bytes: 2_097_152, preview: "" }, uri: "file:///w/shot.jpg" };
    const { unmount } = renderInSession(<MessageBlocks blocks={[block]} />);
    const tile = screen.getByRole("button", { name: "Show the image" });
    expect(tile.textContent).toBe("2.0 MB");
    await act(async () => fireEvent.click(tile));
    const failed = await screen.findByRole("button", { name: "gone" });
    expect(failed.textContent).toContain("failed");

    agent.route("GET /api/sessions/local/s-atlas/blobs/img", new Response(new Uint8Array([1, 2, 3]), { headers: { "Content-Type": "image/webp" } }));
    await act(async () => fireEvent.click(failed));
    await screen.findByRole("button", { name: "Open the image" });
    unmount();
    expect(revoked).toEqual(created);
    expect(created).toHaveLength(1);
  });

  it("makes no object URL for an image view closed while its blob loads", async () => {
    URL.createObjectURL = vi.fn(() => "blob:0");
    URL.revokeObjectURL = vi.fn();
    let release: () => void = () => undefined;
    const agent = mockAgent({ "GET /api/sessions/local/s-atlas/blobs/late": () => new Promise((done) => (release = () => done(new Response(new Uint8Array([1]))))) });
    const block: ContentBlock = { type: "image", mimeType: "image/png", data: { quillmarBlob: "late", bytes: 1, preview: "" }, uri: "" };
    const { unmount } = renderInSession(<MessageBlocks blocks={[block]} />);
    fireEvent.click(screen.getByRole("button", { name: "Show the image" }));
    await waitFor(() => expect(agent.calls).toHaveLength(1));
    unmount();
    await act(async () => release());
    await act(async () => new Promise((done) => setTimeout(done, 10)));
    expect(URL.createObjectURL).not.toHaveBeenCalled();
  });

  it("crops a thumbnail to fill its box instead of shrinking it to fit", () => {
    const { container } = renderInSession(<MessageBlocks blocks={[{ type: "image", mimeType: "", data: "iVBORw0KGgo=", uri: "" }]} />);
    const img = container.querySelector("img")!;
    // The box is 128 px high (less for a smaller picture) and at most 192 px wide; the picture covers it.
    expect(img.style.height).toBe("128px");
    expect(img.className).toContain("max-w-48");
    expect(img.className).toContain("object-cover");
  });

  it("cannot load a blob image where the device keeps no blobs, and names an image without data", () => {
    renderInSession(
      <MessageBlocks
        blocks={[
          { type: "image", mimeType: "", data: { quillmarBlob: "i", bytes: 10, preview: "" }, uri: "" },
          { type: "image", mimeType: "", data: "", uri: "https://x/cat.png" },
          { type: "audio", mimeType: "audio/wav", data: "UklG" },
          { type: "text", text: "not drawn here" },
        ]}
      />,
      { abilities: noAbilities },
    );
    expect(screen.getByRole("button", { name: "Show the image" })).toHaveProperty("disabled", true);
    expect(screen.getByTitle("https://x/cat.png").textContent).toBe("cat.png");
    expect(screen.getByRole("button", { name: /Audio/ }).textContent).toBe("Audioaudio/wav");
    expect(screen.queryByText("not drawn here")).toBeNull();
  });
});

describe("long message text", () => {
  it("loads the whole message when asked, and leaves the preview after a failure", async () => {
    const agent = mockAgent({ "GET /api/sessions/local/s-atlas/blobs/m1": new Response("", { status: 503 }) });
    const blob = { quillmarBlob: "m1", bytes: 40_000, preview: "The start of a long answer" };
    renderInSession(<LongMessageText preview={blob.preview} blob={blob} markdown={false} />);
    screen.getByText("The start of a long answer");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Show the whole message (39 KB)" })));
    await screen.findByText("the daemon answered 503");
    screen.getByText("The start of a long answer");

    agent.route("GET /api/sessions/local/s-atlas/blobs/m1", new Response("The start of a long answer, and its end."));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Show the whole message/ })));
    await screen.findByText("The start of a long answer, and its end.");
    expect(screen.queryByRole("button", { name: /Show the whole message/ })).toBeNull();
  });

  it("offers no loading where the device keeps no blobs, but marks the text as cut", () => {
    const blob = { quillmarBlob: "m2", bytes: 40_000, preview: "**Cut** here" };
    renderInSession(<LongMessageText preview={blob.preview} blob={blob} markdown />, { abilities: noAbilities });
    expect(screen.getByText("Cut").tagName).toBe("STRONG");
    screen.getByText("…");
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("draws the beginning of a huge message and the whole of it on request, a piece at a time", async () => {
    const paragraph = (i: number) => `Paragraph ${i}: ${"lorem ipsum ".repeat(40)}`;
    const text = Array.from({ length: 300 }, (_, i) => paragraph(i)).join("\n\n");
    const { container } = renderInSession(<LongMessageText preview={text} blob={null} markdown />);
    screen.getByText(/^Paragraph 0:/);
    expect(screen.queryByText(/^Paragraph 299:/)).toBeNull();
    expect(container.textContent!.length).toBeLessThan(25_000);
    screen.getByText("…");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: `Show the whole message (${formatBytes(text.length)})` })));
    await screen.findByText(/^Paragraph 299:/, undefined, { timeout: 10_000 });
    expect(container.querySelectorAll("p")).toHaveLength(300);
    expect(screen.queryByRole("button")).toBeNull();
  });
});
