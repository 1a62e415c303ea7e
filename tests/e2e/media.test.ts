// The media screens in the real application, against the fake agent through
// the shell: an image generated in the studio shows in the gallery, and a
// device's ComfyUI page in its frame reaches no command of the application.
import http from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { decodePng, png, texturedCubeGlb } from "../support/media-files";
import { fakeAgentControl as control, startAppWithFakeAgent, type AppWithFakeAgent } from "../support/webdriver/app-with-fake-agent";
import { until, type AppSession, type ElementRef } from "../support/webdriver/harness";

const token = "e2e-media-token";

let stack: AppWithFakeAgent;
let app: AppSession;
let comfy: http.Server;
let comfyUrl = "";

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
  comfy = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(req.url === "/escaped" ? "<p>escaped</p>" : hostilePage);
  });
  await new Promise<void>((ready) => comfy.listen(0, "127.0.0.1", ready));
  const address = comfy.address();
  comfyUrl = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;

  const image = picture(480, 320);
  const cube = texturedCubeGlb(checker, "image/png");
  stack = await startAppWithFakeAgent(token, (state) => ({
    capabilities: [
      ...(state.capabilities as unknown[]),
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
  }));
  app = stack.app;
  await control("respond", { method: "POST", path: "/api/tunnels", status: 200, json: { node: "laptop", forwardable: "runtime:comfyui", localPort: 0, url: comfyUrl } });
}, 90_000);

afterAll(async () => {
  await stack?.close();
  await new Promise((done) => comfy?.close(done));
});

/** Clicks the first button whose text is exactly `text`, inside `scope` when given. */
async function press(text: string, scope = "document"): Promise<void> {
  const clicked = await until(
    () =>
      app.execute<boolean>(`const root = ${scope};
        if (!root) return false;
        const b = [...root.querySelectorAll("button,[role=tab]")].find((e) => e.textContent.trim() === ${JSON.stringify(text)} && !e.disabled);
        if (!b) return false; b.click(); return true;`),
    (ok) => ok,
  );
  if (clicked !== true) {
    const seen = await app.execute<string>(`const root = ${scope}; return root ? [...root.querySelectorAll("button")].map((b) => b.textContent.trim()).join(" | ") : "no scope: " + location.href + " " + document.body.innerText.slice(0, 300)`);
    const log = ((await control("requests")) as { method: string; path: string; authorization: string | null }[]).map((r) => `${r.method} ${r.path} ${r.authorization ?? "-"}`);
    throw new Error(`no button ${JSON.stringify(text)} to press; there are: ${seen}\n${log.join("\n")}`);
  }
}

const findElement = (css: string) => app.execute<ElementRef | null>("return document.querySelector(arguments[0])", css);

describe("the media screens in the application", () => {
  it("generates an image in the studio and finds it again in the gallery", async () => {
    await press("Media", 'document.querySelector("nav")');
    await press("Quillmar media");
    await until(() => app.execute<string | null>('return document.querySelector("[role=tab][aria-selected=true]")?.textContent ?? null'), (t) => t !== null);
    await press("Images");
    const field = await until(() => findElement('textarea[placeholder="Describe an image…"]'), (e) => e !== null);
    await app.type(field!, "A harbour at first light");
    await press("Generate");
    const shown = await until(
      () => app.execute<number>('const i = document.querySelector("img[alt=\\"A harbour at first light\\"]"); return i && i.complete ? i.naturalWidth : 0'),
      (width) => width > 0,
    );
    expect(shown).toBe(480);

    await press("Gallery", 'document.querySelector("nav")');
    await until(() => app.execute<boolean>('return document.body.textContent.includes("harbour.png")'), (ok) => ok);
    await press("View", 'document.querySelector("section[aria-label=\\"gen-e2e\\"]")');
    const previewed = await until(
      () => app.execute<number>('const i = document.querySelector("img[alt=\\"harbour.png\\"]"); return i && i.complete ? i.naturalWidth : 0'),
      (width) => width > 0,
    );
    expect(previewed).toBe(480);

    await press("View", 'document.querySelector("section[aria-label=\\"gen-cube\\"]")');
    const viewer = await until(
      () => app.execute<string | null>('return document.querySelector("[data-viewer-state]")?.getAttribute("data-viewer-state") ?? null'),
      (state) => state === "ready" || state === "failed",
    );
    // three.js arrives through the shell's own scheme when the model is shown, and draws with WebGL.
    expect(viewer).toBe("ready");
    // The cube wears its texture: both colours of the checkerboard are on the screen inside the view.
    const box = await app.execute<{ x: number; y: number; width: number; height: number }>(`
      const view = document.querySelector("[data-viewer-state]");
      view.scrollIntoView({ block: "center" });
      const r = view.getBoundingClientRect();
      return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };`);
    await new Promise((r) => setTimeout(r, 300));
    const screen = decodePng(await app.screenshot());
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
    const frame = await until(() => findElement('iframe[title="ComfyUI"]'), (e) => e !== null);
    expect(await app.execute<string>('return document.querySelector("iframe[title=ComfyUI]").getAttribute("src")')).toBe(comfyUrl);
    await app.switchToFrame(frame);
    try {
      const attempts = await until(
        () => app.execute<Record<string, unknown> | null>("return window.__attempts ?? null"),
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
      await app.switchToFrame(null);
    }
    // The application is still there, on its own page, after the frame's tries to quit it and to navigate it away.
    await new Promise((r) => setTimeout(r, 1500));
    const top = await app.execute<{ view: string | null; url: string }>(
      'return { view: document.querySelector("[data-view]")?.getAttribute("data-view") ?? null, url: location.href }',
    );
    expect(top.view).toBe("main");
    expect(top.url).not.toContain("escaped");
  }, 60_000);
});
