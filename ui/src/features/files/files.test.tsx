// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

const shell = vi.hoisted(() => ({
  inside: true,
  calls: [] as [string, unknown][],
  answers: new Map<string, unknown>(),
  stats: new Map<string, unknown>(),
}));
vi.mock("@/bridge", () => {
  const call = (name: string) => async (argument: unknown) => {
    shell.calls.push([name, argument]);
    const answer = shell.answers.get(name);
    if (answer instanceof Error || typeof answer === "function") throw answer instanceof Error ? answer : (answer as () => unknown)();
    return answer;
  };
  return {
    insideNativeShell: () => shell.inside,
    openDialog: call("open"),
    saveDialog: call("save"),
    readFile: call("read"),
    writeFile: async (path: string, data: Uint8Array) => call("write")({ path, text: new TextDecoder().decode(data) }),
    openPath: call("openPath"),
    statFile: async (path: string) => {
      shell.calls.push(["stat", path]);
      const answer = shell.stats.get(path);
      if (typeof answer === "string") throw answer;
      return answer;
    },
    openUrl: call("openUrl"),
  };
});

import { bytesToBase64, copyText, openExternalUrl, openFiles, openOneFile, pickDirectory, pickFiles, saveFile, SaveCopyButton } from "./index";

const bytes = (text: string) => new TextEncoder().encode(text);

beforeEach(() => {
  shell.inside = true;
  shell.calls.length = 0;
  shell.answers.clear();
  shell.answers.set("read", bytes("content"));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("inside the shell", () => {
  it.each<[string, unknown, unknown]>([
    ["a chosen path is written", "/home/u/out.txt", "saved"],
    ["a cancelled dialog answers null", null, null],
    ["a refused write answers its text", "/etc/x", "forbidden path"],
  ])("save: %s", async (_name, dialog, outcome) => {
    shell.answers.set("save", dialog);
    if (outcome === "forbidden path") shell.answers.set("write", () => "forbidden path");
    expect(await saveFile("out.txt", new Blob(["hello"]))).toBe(outcome);
    expect(shell.calls[0]).toEqual(["save", { defaultPath: "out.txt" }]);
    if (dialog !== null) expect(shell.calls[1]).toEqual(["write", { path: dialog, text: "hello" }]);
  });

  it("a failure without words saves with the fallback text", async () => {
    shell.answers.set("save", () => new Error(""));
    expect(await saveFile("a", new Blob([]))).toBe("could not save");
  });

  it.each<[string, unknown, unknown]>([
    ["a backslash path names the file after its last backslash", "C:\\Users\\u\\photo.png", { name: "photo.png", bytes: bytes("content") }],
    ["a slash path", "/home/u/a b.png", { name: "a b.png", bytes: bytes("content") }],
    ["a cancel", null, null],
    ["a list where one path was asked", ["/a", "/b"], null],
  ])("open one file: %s", async (_name, dialog, picked) => {
    shell.answers.set("open", dialog);
    expect(await openOneFile("Choose a picture", "Images", ["png", "jpg"])).toEqual(picked);
    expect(shell.calls[0]).toEqual([
      "open",
      { title: "Choose a picture", multiple: false, directory: false, filters: [{ name: "Images", extensions: ["png", "jpg"] }] },
    ]);
  });

  it.each<[string, unknown, string[]]>([
    ["several paths", ["/a/one.txt", "/b/two.txt"], ["one.txt", "two.txt"]],
    ["one path as text is a list of one", "/a/only.txt", ["only.txt"]],
    ["a cancel is an empty list", null, []],
  ])("open files: %s", async (_name, dialog, names) => {
    shell.answers.set("open", dialog);
    expect((await openFiles("Attach")).map((file) => file.name)).toEqual(names);
    expect(shell.calls[0]).toEqual(["open", { title: "Attach", multiple: true, directory: false }]);
  });

  it("measures picked files without reading them, and reads one only when asked", async () => {
    shell.answers.set("open", ["/home/u/huge.iso", "/home/u/gone.txt"]);
    shell.stats.set("/home/u/huge.iso", { isFile: true, isDirectory: false, size: 4_700_000_000 });
    // A measure that fails reads as its failure.
    shell.stats.set("/home/u/gone.txt", "/home/u/gone.txt: No such file or directory");
    const picked = await pickFiles("Attach");
    expect(picked.map((file) => [file.name, file.size])).toEqual([
      ["huge.iso", 4_700_000_000],
      ["gone.txt", 0],
    ]);
    expect(shell.calls.filter(([name]) => name === "read")).toEqual([]);
    await expect(picked[1]!.read()).rejects.toThrow("/home/u/gone.txt: No such file or directory");
    expect(new TextDecoder().decode(await picked[0]!.read())).toBe("content");
  });

  it("passes a read outside the scope to the caller", async () => {
    shell.answers.set("open", "/secret");
    shell.answers.set("read", () => "path not allowed");
    await expect(openFiles("Attach")).rejects.toBe("path not allowed");
  });

  it.each<[unknown, string | null]>([
    ["/home/u/project", "/home/u/project"],
    [null, null],
    [["/a"], null],
  ])("pick a folder answering %j gives %j", async (dialog, path) => {
    shell.answers.set("open", dialog);
    expect(await pickDirectory("Project folder")).toBe(path);
    expect(shell.calls[0]).toEqual(["open", { title: "Project folder", directory: true, multiple: false }]);
  });

  it("shows a refused address's reason and never opens it a second way", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    expect(await openExternalUrl("https://example.com")).toBeNull();
    shell.answers.set("openUrl", () => "scheme not allowed");
    expect(await openExternalUrl("ftp://example.com")).toBe("scheme not allowed");
    expect(open).not.toHaveBeenCalled();
  });
});

describe("outside the shell", () => {
  beforeEach(() => {
    shell.inside = false;
  });

  it("saves through a download link and never calls the shell", async () => {
    const clicked: { href: string; download: string }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ href: this.href, download: this.download });
    });
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:x", revokeObjectURL: () => undefined }));
    expect(await saveFile("notes.md", new Blob(["x"]))).toBe("saved");
    expect(clicked).toEqual([{ href: "blob:x", download: "notes.md" }]);
    expect(shell.calls).toEqual([]);
  });

  it("picks through a file input, and a cancelled chooser gives nothing", async () => {
    const inputs: HTMLInputElement[] = [];
    vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(function (this: HTMLInputElement) {
      inputs.push(this);
    });
    const one = openOneFile("t", "Images", ["png", "jpg"]);
    Object.defineProperty(inputs[0]!, "files", { value: [new File(["abc"], "x.png")] });
    inputs[0]!.dispatchEvent(new Event("change"));
    const picked = await one;
    expect(inputs[0]!.accept).toBe(".png,.jpg");
    expect(picked?.name).toBe("x.png");
    expect(new TextDecoder().decode(picked?.bytes)).toBe("abc");

    const many = openFiles("t");
    expect(inputs[1]!.multiple).toBe(true);
    inputs[1]!.dispatchEvent(new Event("cancel"));
    expect(await many).toEqual([]);
    expect(await pickDirectory("t")).toBeNull();
  });

  it("opens a web address in a new window, and nothing else", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    expect(await openExternalUrl("https://example.com/")).toBeNull();
    expect(await openExternalUrl("http://localhost:5173")).toBeNull();
    for (const url of ["file:///etc/passwd", "javascript:alert(1)", "vscode://open?x", "not a url"]) {
      expect(await openExternalUrl(url)).toBe(`not allowed to open url ${url}`);
    }
    expect(open.mock.calls.map(([url]) => url)).toEqual(["https://example.com/", "http://localhost:5173"]);
    expect(open).toHaveBeenCalledWith("https://example.com/", "_blank", "noopener,noreferrer");
  });

  it("measures files picked in the browser from the chooser, reading none", async () => {
    const inputs: HTMLInputElement[] = [];
    vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(function (this: HTMLInputElement) {
      inputs.push(this);
    });
    const file = new File(["abc"], "notes.txt", { type: "text/plain" });
    const read = vi.spyOn(file, "arrayBuffer");
    const many = pickFiles("t");
    Object.defineProperty(inputs[0]!, "files", { value: [file] });
    inputs[0]!.dispatchEvent(new Event("change"));
    const [picked] = await many;
    expect([picked?.name, picked?.size, picked?.type]).toEqual(["notes.txt", 3, "text/plain"]);
    expect(read).not.toHaveBeenCalled();
  });
});

describe("copyText", () => {
  it.each([
    ["the clipboard interface", true, false, true],
    ["the hidden text area when the interface is refused", false, true, true],
    ["false when both refuse", false, false, false],
  ])("copies through %s", async (_name, clipboardWorks, commandWorks, copied) => {
    const seen: string[] = [];
    vi.stubGlobal("navigator", {
      clipboard: { writeText: async (text: string) => (clipboardWorks ? void seen.push(text) : Promise.reject(new Error("denied"))) },
    });
    document.execCommand = vi.fn((command: string) => {
      const area = document.activeElement as HTMLTextAreaElement;
      if (command === "copy" && commandWorks) seen.push(area.value.slice(area.selectionStart, area.selectionEnd));
      return commandWorks;
    });
    expect(await copyText("secret text")).toBe(copied);
    expect(seen).toEqual(copied ? ["secret text"] : []);
    expect(document.querySelector("textarea")).toBeNull();
  });
});

describe("bytesToBase64", () => {
  it("joins the slices before encoding, so 100,000 bytes encode as one piece", () => {
    const data = Uint8Array.from({ length: 100_000 }, (_, i) => (i * 131 + 7) % 256);
    let whole = "";
    for (const byte of data) whole += String.fromCharCode(byte);
    expect(bytesToBase64(data)).toBe(btoa(whole));
    expect(bytesToBase64(new Uint8Array())).toBe("");
  });
});

describe("SaveCopyButton", () => {
  it.each<[string, unknown, () => Blob, string | null]>([
    ["saved", "/tmp/a", () => new Blob(["a"]), "saved"],
    ["a cancel shows no note", null, () => new Blob(["a"]), null],
    ["a failing source shows its message", "/tmp/a", () => { throw new Error("render failed"); }, "render failed"],
  ])("%s", async (_name, dialog, getBlob, note) => {
    shell.answers.set("save", dialog);
    const { container } = render(<SaveCopyButton fileName="a.png" getBlob={getBlob} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save a copy…" })));
    expect(container.textContent).toBe(`${note ?? ""}Save a copy…`);
    // Rounded by 8 px, the kit's `rounded-md`.
    expect(screen.getByRole("button", { name: "Save a copy…" }).className.split(" ")).toContain("rounded-md");
  });
});
