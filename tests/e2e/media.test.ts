// The media screens in the real application, against the fake agent through
// the shell: an image generated in the studio shows in the gallery, and a
// device's ComfyUI page in its frame reaches no command of the application.
import { spawnSync, type StdioOptions } from "node:child_process";
import http from "node:http";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { decodePng, png, texturedCubeGlb } from "../support/media-files";
import { Driver, Groups, readUntil as until, waitForLine } from "../support/webdriver/driver";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const app = process.env.QUILLMAR_APP ?? join(resolve(repo, process.env.QUILLMAR_BUILD_DIR ?? "build/test"), "src/lib/quillmar-desktop");
const agentUrl = "http://127.0.0.1:36121";
const driverPort = 4000 + ((process.pid + 500) % 1000);
const token = "e2e-media-token";
const element = "element-6066-11e4-a52e-4f735466cecf";

const groups = new Groups();
const wd = new Driver(driverPort);
const piped: StdioOptions = ["ignore", "pipe", "inherit"];
let home = "";
let comfy: http.Server;
let comfyUrl = "";

const control = async (path: string, body?: unknown) => {
  const response = await fetch(`${agentUrl}/__control/${path}`, {
    method: body === undefined ? "GET" : "POST",
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return text === "" ? null : (JSON.parse(text) as unknown);
};

/** A small PNG: a warm gradient, so the page has a real picture to decode. */
const picture = (width: number, height: number) =>
  png(width, height, (x, y) => [250 - Math.floor((y * 160) / height), 120 + Math.floor((x * 60) / width), 90 + Math.floor((y * 120) / height)]);
/** An orange and blue checkerboard, easy to find again on the screen. */
const checker = png(64, 64, (x, y) => (((x >> 3) + (y >> 3)) % 2 ? [249, 115, 22] : [14, 165, 233]));

// What a hostile page inside the frame tries: every way into the application's commands that the
// top frame has. The results wait on the page for the test to read from inside the frame.
const hostilePage = `<!doctype html><html><head><meta charset="utf-8"><title>ComfyUI</title></head>
<body style="background:#202020;color:#ddd;font:14px sans-serif"><p>ComfyUI stand-in</p><script>
const attempts = {};
const settle = (p, ms) => Promise.race([p.then((v) => ({ answered: true, value: String(v).slice(0, 200) }), (e) => ({ answered: false, error: String(e) })),
  new Promise((r) => setTimeout(() => r({ answered: false, error: "no answer" }), ms))]);
attempts.bridgeGlobal = typeof window.__QUILLMAR__;
attempts.messageHandlers = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc);
try { attempts.parentBridge = typeof window.parent.__QUILLMAR__; } catch (e) { attempts.parentBridge = "blocked: " + e.name; }
const ipc = (cmd) => settle(fetch("ipc://localhost/" + cmd, { method: "POST", headers: { "Content-Type": "application/json", "Quillmar-Invoke-Key": "0".repeat(64), "Quillmar-Callback": "1", "Quillmar-Error": "2" }, body: "{}" })
  .then((r) => r.ok ? r.text() : Promise.reject(new Error("status " + r.status))), 3000);
const relay = (cmd) => { document.documentElement.setAttribute("data-quillmar-ipc", JSON.stringify({ cmd, callback: 1, error: 2, payload: {}, invokeKey: "0".repeat(64) }));
  document.dispatchEvent(new Event("quillmar-ipc")); return "sent"; };
try { window.top.location.href = location.origin + "/escaped"; attempts.topNavigation = "no error"; } catch (e) { attempts.topNavigation = "blocked: " + e.name; }
window.__attempts = (async () => {
  attempts.token = await ipc("agent_control_token");
  attempts.quit = await ipc("quit_app");
  attempts.relayedQuit = relay("quit_app");
  return attempts;
})();
</script></body></html>`;

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "quillmar-media-e2e-"));
  mkdirSync(join(home, ".quillmar"), { recursive: true });
  writeFileSync(join(home, ".quillmar", "control-token"), `${token}\n`);

  comfy = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(req.url === "/escaped" ? "<p>escaped</p>" : hostilePage);
  });
  await new Promise<void>((ready) => comfy.listen(0, "127.0.0.1", ready));
  const address = comfy.address();
  comfyUrl = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;

  const fakeAgent = groups.start(join(repo, "tests/node_modules/.bin/tsx"), [join(repo, "tests/support/fake-agent/main.ts")], process.env, piped);
  await waitForLine(fakeAgent, "fake agent listening");
  const installed = join(dirname(app), "quillmar");
  const version = existsSync(installed) ? spawnSync(installed, ["version"], { encoding: "utf8" }).stdout.split("\n")[0]?.trim() : undefined;
  const state = (await control("state")) as { status: Record<string, unknown>; capabilities: unknown[] };
  const image = picture(480, 320);
  const cube = texturedCubeGlb(checker, "image/png");
  await control("state", {
    requireToken: token,
    status: { ...state.status, daemonVersion: version ?? "2.17.5" },
    capabilities: [
      ...state.capabilities,
      { node: "studio", identifier: "stabilityai/sdxl-turbo", kind: "CAPABILITY_KIND_IMAGE_GENERATION", modality: "image", state: "serving", canStop: true },
    ],
    generations: [
      {
        identifier: "gen-cube",
        modifiedUnix: 1_765_900_000,
        files: [{ fileName: "cube.glb", sizeBytes: cube.length, mediaType: "model/gltf-binary", url: "/api/artifacts/gen-cube/cube.glb" }],
      },
    ],
    artifactFiles: {
      "/api/artifacts/gen-e2e/harbour.png": { base64: image.toString("base64"), type: "image/png" },
      "/api/artifacts/gen-cube/cube.glb": { base64: cube.toString("base64"), type: "model/gltf-binary" },
    },
    generateScript: [
      ["started", {}],
      ["artifact", { index: 0, mediaType: "image/png", fileName: "harbour.png", sizeBytes: image.length, url: "/api/artifacts/gen-e2e/harbour.png" }],
    ],
    tunnels: { forwards: [], offered: [], published: [], fleet: [{ node: "laptop", forwardables: [{ identifier: "runtime:comfyui", port: 8188, label: "ComfyUI" }] }] },
  });
  await control("respond", { method: "POST", path: "/api/tunnels", status: 200, json: { node: "laptop", forwardable: "runtime:comfyui", localPort: 0, url: comfyUrl } });

  const display = await groups.display();
  groups.start("dbus-run-session", ["--", "WebKitWebDriver", `--port=${driverPort}`], { ...process.env, DISPLAY: display, HOME: home }, piped);
  await until(() => wd.answers(), (ok) => ok);
  await wd.open(app);
  const view = await until(() => wd.script<string | null>('return document.querySelector("[data-view]")?.getAttribute("data-view") ?? null'), (v) => v === "main");
  if (view !== "main") throw new Error(`the application shows ${String(view)} instead of its main view`);
}, 90_000);

afterAll(async () => {
  await wd.close();
  groups.end();
  await new Promise((done) => comfy?.close(done));
  if (home) rmSync(home, { recursive: true, force: true });
});

/** Clicks the first button whose text is exactly `text`, inside `scope` when given. */
async function press(text: string, scope = "document"): Promise<void> {
  const clicked = await until(
    () =>
      wd.script<boolean>(`const root = ${scope};
        if (!root) return false;
        const b = [...root.querySelectorAll("button,[role=tab]")].find((e) => e.textContent.trim() === ${JSON.stringify(text)} && !e.disabled);
        if (!b) return false; b.click(); return true;`),
    (ok) => ok,
  );
  if (clicked !== true) {
    const seen = await wd.script<string>(`const root = ${scope}; return root ? [...root.querySelectorAll("button")].map((b) => b.textContent.trim()).join(" | ") : "no scope: " + location.href + " " + document.body.innerText.slice(0, 300)`);
    const log = ((await control("requests")) as { method: string; path: string; authorization: string | null }[]).map((r) => `${r.method} ${r.path} ${r.authorization ?? "-"}`);
    throw new Error(`no button ${JSON.stringify(text)} to press; there are: ${seen}\n${log.join("\n")}`);
  }
}

async function findElement(css: string): Promise<Record<string, string>> {
  return (await wd.request("POST", `/session/${wd.session}/element`, { using: "css selector", value: css })) as Record<string, string>;
}

describe("the media screens in the application", () => {
  it("generates an image in the studio and finds it again in the gallery", async () => {
    await press("Media", 'document.querySelector("nav")');
    await press("Quillmar media");
    await until(() => wd.script<string | null>('return document.querySelector("[role=tab][aria-selected=true]")?.textContent ?? null'), (t) => t !== null);
    await press("Images");
    const field = await until(() => findElement('textarea[placeholder="Describe an image…"]'), (e) => typeof e[element] === "string");
    await wd.request("POST", `/session/${wd.session}/element/${field[element]}/value`, { text: "A harbour at first light" });
    await press("Generate");
    const shown = await until(
      () => wd.script<number>('const i = document.querySelector("img[alt=\\"A harbour at first light\\"]"); return i && i.complete ? i.naturalWidth : 0'),
      (width) => width > 0,
    );
    expect(shown).toBe(480);

    await press("Gallery", 'document.querySelector("nav")');
    await until(() => wd.script<boolean>('return document.body.textContent.includes("harbour.png")'), (ok) => ok);
    await press("View", 'document.querySelector("section[aria-label=\\"gen-e2e\\"]")');
    const previewed = await until(
      () => wd.script<number>('const i = document.querySelector("img[alt=\\"harbour.png\\"]"); return i && i.complete ? i.naturalWidth : 0'),
      (width) => width > 0,
    );
    expect(previewed).toBe(480);

    await press("View", 'document.querySelector("section[aria-label=\\"gen-cube\\"]")');
    const viewer = await until(
      () => wd.script<string | null>('return document.querySelector("[data-viewer-state]")?.getAttribute("data-viewer-state") ?? null'),
      (state) => state === "ready" || state === "failed",
    );
    // three.js arrives through the shell's own scheme when the model is shown, and draws with WebGL.
    expect(viewer).toBe("ready");
    // The cube wears its texture: both colours of the checkerboard are on the screen inside the view.
    const box = await wd.script<{ x: number; y: number; width: number; height: number }>(`
      const view = document.querySelector("[data-viewer-state]");
      view.scrollIntoView({ block: "center" });
      const r = view.getBoundingClientRect();
      return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };`);
    await new Promise((r) => setTimeout(r, 300));
    const screen = decodePng(Buffer.from((await wd.request("GET", `/session/${wd.session}/screenshot`)) as string, "base64"));
    let orange = 0;
    let blue = 0;
    for (let y = Math.max(0, box.y); y < Math.min(screen.height, box.y + box.height); y++) {
      for (let x = Math.max(0, box.x); x < Math.min(screen.width, box.x + box.width); x++) {
        const [r, g, b] = screen.pixel(x, y);
        if (r > g + 40 && r > b + 60) orange++;
        if (b > r + 60 && g > r + 20) blue++;
      }
    }
    expect(orange).toBeGreaterThan(200);
    expect(blue).toBeGreaterThan(200);

    const log = (await control("requests")) as { method: string; path: string; authorization: string | null }[];
    const media = log.filter((r) => r.path === "/api/generate" || r.path.startsWith("/api/artifacts"));
    expect(media.map((r) => `${r.method} ${r.path}`)).toEqual(
      expect.arrayContaining(["POST /api/generate", "GET /api/artifacts/gen-e2e/harbour.png", "GET /api/artifacts"]),
    );
    expect(media.every((r) => r.authorization === `Bearer ${token}`)).toBe(true);
    // One download serves the studio's card and the gallery's preview.
    expect(media.filter((r) => r.path === "/api/artifacts/gen-e2e/harbour.png")).toHaveLength(1);
  }, 90_000);

  it("frames another device's ComfyUI, from which no command of the application answers", async () => {
    await press("Media", 'document.querySelector("nav")');
    await press("ComfyUI", 'document.querySelector("nav")');
    const frame = await until(() => findElement('iframe[title="ComfyUI"]'), (e) => typeof e[element] === "string");
    expect(await wd.script<string>('return document.querySelector("iframe[title=ComfyUI]").getAttribute("src")')).toBe(comfyUrl);
    await wd.request("POST", `/session/${wd.session}/frame`, { id: frame });
    try {
      const attempts = await until(
        () => wd.inPage<Record<string, unknown> | null>("return window.__attempts ? await window.__attempts : null"),
        (value) => value !== null,
      );
      expect(attempts).toMatchObject({
        bridgeGlobal: "undefined",
        messageHandlers: "undefined",
        token: { answered: false },
        quit: { answered: false },
      });
      expect(String(attempts!.parentBridge)).toMatch(/^blocked|^undefined$/);
      expect(String(attempts!.topNavigation)).toMatch(/^blocked/);
      expect(JSON.stringify(attempts)).not.toContain(token);
    } finally {
      await wd.request("POST", `/session/${wd.session}/frame`, { id: null });
    }
    // The application is still there, on its own page, after the frame's tries to quit it and to navigate it away.
    await new Promise((r) => setTimeout(r, 1500));
    const top = await wd.script<{ view: string | null; url: string }>(
      'return { view: document.querySelector("[data-view]")?.getAttribute("data-view") ?? null, url: location.href }',
    );
    expect(top.view).toBe("main");
    expect(top.url).not.toContain("escaped");
  }, 60_000);
});
