import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { attachmentWeightCap, guessMimeType, prepareAttachment, shrinkImage, tooHeavyText, type Drawing } from "./attachments";

/** A drawing that decodes to the given size and encodes to sizes the test decides, recording each try. */
function fakeDrawing(width: number, height: number, sizeOf: (type: string, quality: number | undefined, w: number, h: number) => number) {
  const tries: string[] = [];
  let released = 0;
  const drawing: Drawing = {
    decode: async () => ({ width, height, release: () => void released++ }),
    encode: async (_image, w, h, type, quality) => {
      tries.push(`${w}x${h} ${type}${quality === undefined ? "" : ` ${quality}`}`);
      return new Uint8Array(sizeOf(type, quality, w, h));
    },
  };
  return { drawing, tries, released: () => released };
}

const MiB = 1_048_576;
const takesAll = { image: true, embeddedContext: true };

beforeEach(() => {
  vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:thumb");
});

describe("shrinking images", () => {
  it.each([
    [
      "a big PNG photo whose first redraw fits as PNG",
      "image/png",
      () => MiB,
      ["1600x1200 image/png"],
      "image/png",
    ],
    [
      "a big PNG photo that fits only as JPEG at 0.9",
      "image/png",
      (type: string) => (type === "image/png" ? 3 * MiB : MiB),
      ["1600x1200 image/png", "1600x1200 image/jpeg 0.9"],
      "image/jpeg",
    ],
    [
      "a big PNG photo that needs a second round",
      "image/png",
      (_t: string, _q: number | undefined, w: number) => (w > 1200 ? 2 * MiB : 900_000),
      ["1600x1200 image/png", "1600x1200 image/jpeg 0.9", "1600x1200 image/jpeg 0.75", "1200x900 image/png"],
      "image/png",
    ],
    ["a bitmap, re-encoded as JPEG", "image/bmp", () => 500_000, ["1600x1200 image/jpeg 0.88"], "image/jpeg"],
  ])("%s", async (_, type, sizeOf, tries, resultType) => {
    const fake = fakeDrawing(4000, 3000, sizeOf);
    const result = await shrinkImage(new Uint8Array(9_000_000), type, fake.drawing);
    expect(fake.tries).toEqual(tries);
    expect(result.type).toBe(resultType);
    expect(fake.released()).toBe(1);
  });

  it("sends a small JPEG as it is", async () => {
    const fake = fakeDrawing(800, 600, () => 0);
    const bytes = new Uint8Array(300_000);
    expect(await shrinkImage(bytes, "image/jpeg", fake.drawing)).toEqual({ bytes, type: "image/jpeg" });
    expect(fake.tries).toEqual([]);
  });

  it("gives up after six rounds and when the window cannot draw", async () => {
    const never = fakeDrawing(4000, 3000, () => 2 * MiB);
    await expect(shrinkImage(new Uint8Array(9_000_000), "image/webp", never.drawing)).rejects.toThrow("could not make it small enough");
    expect(never.tries).toHaveLength(12);
    expect(never.released()).toBe(1);
    const noCanvas: Drawing = { decode: fakeDrawing(10, 10, () => 0).drawing.decode, encode: async () => "no canvas" };
    await expect(shrinkImage(new Uint8Array(2 * MiB), "image/png", noCanvas)).rejects.toThrow("this window cannot draw images");
  });
});

describe("preparing attachments", () => {
  const text = (value: string) => new TextEncoder().encode(value);
  const smallPicture = fakeDrawing(64, 64, () => 0).drawing;

  it.each([
    ["notes", text("a plain note\n"), "", { type: "resource", resource: { uri: "notes", mimeType: "text/plain", text: "a plain note\n" } }, 13],
    ["plan.md", text("# Plan"), "", { type: "resource", resource: { uri: "plan.md", mimeType: "text/markdown", text: "# Plan" } }, 6],
    [
      "logo.svg",
      text("<svg/>"),
      "",
      { type: "resource", resource: { uri: "logo.svg", mimeType: "image/svg+xml", text: "<svg/>" } },
      6,
    ],
    ["data.bin", new Uint8Array([0, 1, 2]), "", { type: "resource", resource: { uri: "data.bin", mimeType: "application/octet-stream", blob: "AAEC" } }, 4],
    ["icon.png", new Uint8Array([1, 2, 3]), "", { type: "image", mimeType: "image/png", data: "AQID" }, 4],
  ])("%s", async (name, bytes, given, block, weight) => {
    const attachment = await prepareAttachment(name, bytes, given, takesAll, "Claude Code", smallPicture);
    expect(attachment.block).toEqual(block);
    expect(attachment.weight).toBe(weight);
    expect(attachment.image).toBe(block.type === "image");
    expect(attachment.thumbnail).toBe(block.type === "image" ? "blob:thumb" : null);
  });

  it("weighs a binary file as its base64: 3 MiB of bytes count 4,194,304 characters", async () => {
    const attachment = await prepareAttachment("dump.bin", new Uint8Array(3 * MiB).fill(0xff), "", takesAll, "Pi");
    expect(attachment.weight).toBe(4_194_304);
    expect(2 * attachment.weight).toBeGreaterThan(attachmentWeightCap);
  });

  it.each([
    ["an image to an agent that takes none", "shot.png", new Uint8Array(4), { image: false, embeddedContext: true }, "Codex does not take images in a message"],
    ["an SVG to an agent that takes only images", "logo.svg", text("<svg/>"), { image: true, embeddedContext: false }, "Codex does not take files in a message — only images"],
    ["a file to an agent that takes nothing", "a.txt", text("x"), { image: false, embeddedContext: false }, "Codex does not take files in a message"],
    ["a 5 MB log", "app.log", new Uint8Array(5_000_000), takesAll, "app.log is 5 MB — a message carries files up to 4 MB"],
  ])("refuses %s", async (_, name, bytes, takes, message) => {
    await expect(prepareAttachment(name, bytes, "", takes, "Codex", smallPicture)).rejects.toThrow(message);
  });

  it("measures a file before reading it: one too large is refused from its size, never read", async () => {
    const reads: string[] = [];
    const measured = (name: string, size: number, bytes: Uint8Array | Error) => ({
      size,
      read: async () => {
        reads.push(name);
        if (bytes instanceof Error) throw bytes;
        return bytes;
      },
    });
    await expect(prepareAttachment("video.mov", measured("video.mov", 700 * MiB, new Error("read")), "", takesAll, "Pi")).rejects.toThrow(
      "video.mov is 700 MB — a message carries files up to 4 MB",
    );
    // Refused for what the agent takes before anything is read, too.
    await expect(
      prepareAttachment("a.txt", measured("a.txt", 10, text("x")), "", { image: true, embeddedContext: false }, "Pi"),
    ).rejects.toThrow("Pi does not take files in a message — only images");
    expect(reads).toEqual([]);

    const notes = await prepareAttachment("notes.txt", measured("notes.txt", 5, text("hello")), "", takesAll, "Pi");
    expect(notes.block).toEqual({ type: "resource", resource: { uri: "notes.txt", mimeType: "text/plain", text: "hello" } });
    // A file that grew past the limit after it was measured is still refused.
    await expect(prepareAttachment("grew.log", measured("grew.log", 10, new Uint8Array(5 * MiB)), "", takesAll, "Pi")).rejects.toThrow(
      "grew.log is 5 MB — a message carries files up to 4 MB",
    );
  });

  it.each([
    ["a file", "gone.txt", new Error("The I/O read operation failed."), "gone.txt: The I/O read operation failed."],
    ["an image", "shot.png", "/home/u/shot.png: Permission denied", "shot.png: /home/u/shot.png: Permission denied"],
    ["a file whose failure has no words", "x.bin", new Error(""), "x.bin: could not be read"],
  ])("names %s whose read fails", async (_, name, failure, message) => {
    const content = { size: 3, read: () => Promise.reject(failure) };
    await expect(prepareAttachment(name, content, "", takesAll, "Pi", smallPicture)).rejects.toThrow(message);
  });

  it("names the file when an image cannot be read or shrunk", async () => {
    const unreadable: Drawing = { decode: async () => null, encode: async () => new Uint8Array(0) };
    await expect(prepareAttachment("photo.heic", new Uint8Array(9), "", takesAll, "Pi", unreadable)).rejects.toThrow(
      "photo.heic: not an image this window can read",
    );
    const tooBig = fakeDrawing(9000, 9000, () => 5 * MiB).drawing;
    await expect(prepareAttachment("huge.png", new Uint8Array(9), "", takesAll, "Pi", tooBig)).rejects.toThrow(
      "huge.png: could not make it small enough",
    );
  });

  it("guesses types by extension unless one is given, and quotes the cap as a size", () => {
    expect([guessMimeType("A.JPEG"), guessMimeType("x.tar.gz"), guessMimeType("notes"), guessMimeType("a.txt", "text/x-log")]).toEqual([
      "image/jpeg",
      "application/octet-stream",
      "application/octet-stream",
      "text/x-log",
    ]);
    expect(tooHeavyText("big.zip")).toBe("big.zip does not fit — a message carries about 5.3 MB of attachments.");
  });
});
