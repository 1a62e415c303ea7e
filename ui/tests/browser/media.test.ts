// The media screens in Chromium against the fake agent: every pane generates
// and shows its result, the microphone records through Chromium's fake audio
// device, the 3D viewer renders a WebP-textured model with software WebGL, and
// three.js arrives only when a model is shown.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import http from "node:http";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { artifactsDir, buildPage, launchChromium, serveStatic, startFakeAgent, type FakeAgentProcess, type StaticServer } from "./harness";
import { decodePng, dominantFrequency, jpegSize, png, readWav, sineWav, texturedCubeGlb } from "../../../tests/support/media-files";

type Scheme = "dark" | "light";

let agent: FakeAgentProcess;
let site: StaticServer;
let browser: Browser;
let comfy: http.Server;
let comfyUrl = "";
let scratch = "";
let cube: Buffer;

const toneHz = 440;

// A stand-in for ComfyUI's web interface: a node graph on a dark canvas.
const comfyPage = `<!doctype html><html><head><title>ComfyUI</title><style>
body{margin:0;height:100vh;background:#202020;background-image:radial-gradient(#333 1px,transparent 1px);background-size:20px 20px;font:12px sans-serif;color:#ddd}
.n{position:absolute;background:#353535;border:1px solid #555;border-radius:6px;width:210px;box-shadow:0 4px 12px #0008}
.n b{display:block;background:#2a4a2a;padding:6px 8px;border-radius:6px 6px 0 0}.n p{margin:6px 8px;color:#aaa}
</style></head><body>
<div class="n" style="left:40px;top:50px"><b>Load Checkpoint</b><p>sdxl-turbo.safetensors</p><p>MODEL · CLIP · VAE</p></div>
<div class="n" style="left:300px;top:40px"><b>CLIP Text Encode</b><p>a lighthouse at dusk, oil painting</p></div>
<div class="n" style="left:300px;top:170px"><b>Empty Latent Image</b><p>1024 × 1024 · batch 1</p></div>
<div class="n" style="left:560px;top:90px"><b>KSampler</b><p>steps 4 · cfg 1.0 · euler</p></div>
</body></html>`;

beforeAll(async () => {
  site = await serveStatic(await buildPage());
  agent = await startFakeAgent();
  scratch = mkdtempSync(join(tmpdir(), "quillmar-media-browser-"));
  const tone = join(scratch, "tone.wav");
  writeFileSync(tone, sineWav(toneHz, 48_000, 4));
  browser = await launchChromium([
    "--use-angle=swiftshader",
    "--enable-unsafe-swiftshader",
    "--use-fake-device-for-media-stream",
    "--use-fake-ui-for-media-stream",
    `--use-file-for-fake-audio-capture=${tone}`,
  ]);
  comfy = http.createServer((_req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(comfyPage);
  });
  await new Promise<void>((ready) => comfy.listen(0, "127.0.0.1", ready));
  const address = comfy.address();
  comfyUrl = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;

  // A WebP texture as Chromium encodes it, so the page has a real WebP to turn into PNG.
  const page = await browser.newPage();
  const webp = await page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 128;
    const g = canvas.getContext("2d")!;
    for (let y = 0; y < 8; y++) for (let x = 0; x < 8; x++) {
      g.fillStyle = (x + y) % 2 ? "#f97316" : "#0ea5e9";
      g.fillRect(x * 16, y * 16, 16, 16);
    }
    return canvas.toDataURL("image/webp").split(",")[1]!;
  });
  await page.close();
  cube = texturedCubeGlb(Buffer.from(webp, "base64"), "image/webp");
});

afterAll(async () => {
  await browser?.close();
  await agent?.stop();
  await site?.close();
  await new Promise((done) => comfy?.close(done));
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const capability = (node: string, identifier: string, kind: string, modality: string, extra: Record<string, unknown> = {}) => ({
  node,
  identifier,
  kind,
  modality,
  state: "serving",
  canStop: true,
  ...extra,
});

const fleet = {
  nodes: [
    { hostname: "studio", overlayAddress: "100.64.0.1", online: true, thisDevice: true, daemonVersion: "v2.17.5" },
    { hostname: "laptop", overlayAddress: "100.64.0.2", online: true, thisDevice: false, daemonVersion: "v2.17.5" },
    { hostname: "büro-rechner", overlayAddress: "", online: false, thisDevice: false, daemonVersion: "v2.16.0" },
  ],
  capabilities: [
    capability("studio", "qwen3:8b", "CAPABILITY_KIND_CHAT", "chat"),
    capability("studio", "stabilityai/sdxl-turbo", "CAPABILITY_KIND_IMAGE_GENERATION", "image", { displayName: "SDXL Turbo" }),
    capability("laptop", "Wan-AI/Wan2.2-TI2V-5B", "CAPABILITY_KIND_VIDEO_GENERATION", "video"),
    capability("studio", "microsoft/TRELLIS-image-large", "CAPABILITY_KIND_MODEL_3D_GENERATION", "3d"),
    capability("laptop", "ACE-Step/ACE-Step-v1-3.5B", "CAPABILITY_KIND_MUSIC_GENERATION", "music", { canStop: false }),
    capability("studio", "hexgrad/Kokoro-82M", "CAPABILITY_KIND_TEXT_TO_SPEECH", "voice", { voices: ["af_heart", "am_michael", "bf_emma"] }),
    capability("studio", "openai/whisper-large-v3-turbo", "CAPABILITY_KIND_SPEECH_TO_TEXT", "speechToText"),
  ],
  startableCapabilities: [
    capability("studio", "black-forest-labs/FLUX.1-schnell", "CAPABILITY_KIND_IMAGE_GENERATION", "image", {
      state: "installed",
      displayName: "FLUX.1 schnell",
      startSeconds: 40,
    }),
  ],
  runners: [{ modality: "image", modelIdentifier: "stabilityai/sdxl-turbo", status: { state: "running", inFlight: 0, lastUsedAt: new Date(Date.now() - 7 * 60_000).toISOString() } }],
};

beforeEach(async () => {
  await agent.control("reset", {});
  await agent.control("state", fleet);
});

const b64 = (bytes: Buffer) => bytes.toString("base64");

function sunset(width: number, height: number): Buffer {
  return png(width, height, (x, y) => {
    const t = y / height;
    const sun = Math.hypot(x - width * 0.62, y - height * 0.58) < height * 0.14;
    if (y > height * 0.7) return [20 + 30 * t, 40 + 40 * t, 70 + 50 * t];
    if (sun) return [255, 214, 120];
    return [250 - 120 * t, 120 + 40 * t - 60 * t * t, 90 + 120 * t];
  });
}

function frame(index: number): Buffer {
  return png(320, 192, (x, y) => {
    const cx = 40 + index * 30;
    const inside = Math.hypot(x - cx, y - 96) < 28;
    return inside ? [96, 165, 250] : [12 + (y >> 3), 18, 32 + (x >> 4)];
  });
}

interface Made {
  fileName: string;
  mediaType: string;
  bytes: Buffer;
}

/** Makes the fake agent answer the next generation with these files. */
async function willGenerate(run: string, files: Made[]): Promise<void> {
  const url = (f: Made) => `/api/artifacts/${run}/${f.fileName}`;
  await agent.control("state", {
    artifactFiles: Object.fromEntries(files.map((f) => [url(f), { base64: b64(f.bytes), type: f.mediaType }])),
    generateScript: [
      ["started", {}],
      ...files.map((f, index) => ["artifact", { index, mediaType: f.mediaType, fileName: f.fileName, sizeBytes: f.bytes.length, url: url(f) }]),
    ],
  });
}

async function open(scheme: Scheme): Promise<{ page: Page; errors: string[]; requests: string[] }> {
  const context = await browser.newContext({ colorScheme: scheme, viewport: { width: 1160, height: 780 } });
  const page = await context.newPage();
  const errors: string[] = [];
  const requests: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("request", (request) => requests.push(request.url()));
  await page.goto(site.url, { waitUntil: "domcontentloaded" });
  await page.getByRole("navigation", { name: "Sidebar" }).waitFor();
  await page.getByRole("button", { name: "Media", exact: true }).click();
  return { page, errors, requests };
}

async function openEntry(page: Page, entry: "ComfyUI" | "Quillmar media" | "Gallery"): Promise<void> {
  await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: entry, exact: true }).click();
}

async function openTab(page: Page, tab: string): Promise<void> {
  await page.getByRole("tab", { name: tab, exact: true }).click();
  await expect.poll(() => page.getByRole("tab", { name: tab, exact: true }).getAttribute("aria-selected")).toBe("true");
}

const shot = (page: Page, name: string) => page.screenshot({ path: join(artifactsDir, `${name}.png`) });

async function send(page: Page, placeholder: string, text: string, button: string): Promise<void> {
  await page.getByPlaceholder(placeholder).fill(text);
  await page.getByRole("button", { name: button, exact: true }).click();
}

describe("the media studio in Chromium", () => {
  it.each(["dark", "light"] as const)("generates in every pane and shows each result (%s)", async (scheme) => {
    const { page, errors, requests } = await open(scheme);
    await openEntry(page, "Quillmar media");

    await openTab(page, "Images");
    await page.getByText("Describe something and your fleet will draw it.").waitFor();
    await willGenerate("img-1", [{ fileName: "lighthouse.png", mediaType: "image/png", bytes: sunset(768, 512) }]);
    await page.getByRole("button", { name: "Best", exact: true }).click();
    await send(page, "Describe an image…", "A lighthouse at dusk, warm light over a calm sea", "Generate");
    await page.getByRole("img", { name: "A lighthouse at dusk, warm light over a calm sea" }).waitFor();
    await expect.poll(() => page.getByRole("img", { name: /lighthouse/ }).evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(768);
    await shot(page, `media-image-${scheme}`);

    await openTab(page, "Video");
    await willGenerate("vid-1", Array.from({ length: 8 }, (_, i) => ({ fileName: `frame-${i}.png`, mediaType: "image/png", bytes: frame(i) })));
    await send(page, "Describe a clip…", "A blue ball rolls across a dark room", "Generate");
    await page.getByText(/^8 frames · /).waitFor();
    await shot(page, `media-video-${scheme}`);

    await openTab(page, "3D");
    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Choose a photo…" }).click();
    await (await chooser).setFiles({ name: "kettle-on-table.png", mimeType: "image/png", buffer: sunset(3000, 2000) });
    await page.getByText("kettle-on-table.png", { exact: true }).waitFor();
    await willGenerate("obj-1", [{ fileName: "kettle.glb", mediaType: "model/gltf-binary", bytes: cube }]);
    await page.getByRole("button", { name: "Lift to 3D" }).click();
    await page.locator('[data-viewer-state="ready"]').waitFor({ timeout: 20_000 });
    const state = (await agent.control("state", {})) as { generateRequests: Record<string, string>[] };
    const lifted = state.generateRequests.at(-1)!;
    expect(lifted.prompt).toBe("kettle-on-table.png");
    expect(lifted.inputImageMediaType).toBe("image/jpeg");
    expect(jpegSize(Buffer.from(lifted.inputImageBase64!, "base64"))).toEqual({ width: 1536, height: 1024 });
    expect(requests.some((url) => /glb-scene/.test(url))).toBe(true);
    await shot(page, `media-3d-${scheme}`);

    await openTab(page, "Music");
    await willGenerate("song-1", [{ fileName: "harbour-song.wav", mediaType: "audio/wav", bytes: sineWav(330, 22_050, 2) }]);
    await page.getByPlaceholder("Lyrics (leave empty and the model writes its own)…").fill("The lamps come on along the quay\nand every boat comes home to me");
    await send(page, "Describe the song — genre, mood, instruments…", "Slow folk ballad, fingerpicked guitar and a soft accordion", "Generate");
    await page.getByText(/^harbour-song\.wav · /).waitFor();
    await page.getByRole("button", { name: "Play", exact: true }).click();
    await page.getByRole("button", { name: "Stop", exact: true }).waitFor();
    await shot(page, `media-music-${scheme}`);

    await openTab(page, "Voice");
    await page.getByRole("button", { name: "af_heart" }).click();
    await page.getByRole("menuitem", { name: "bf_emma" }).click();
    await willGenerate("speech-1", [{ fileName: "welcome.wav", mediaType: "audio/wav", bytes: sineWav(220, 24_000, 1) }]);
    await send(page, "Write something to say…", "Welcome home. The kettle is on and the lights are warm.", "Speak");
    await page.getByText(/^welcome\.wav · /).waitFor();
    const voiceRequest = ((await agent.control("state", {})) as { generateRequests: Record<string, string>[] }).generateRequests.at(-1)!;
    expect(voiceRequest.voice).toBe("bf_emma");
    await shot(page, `media-voice-${scheme}`);

    await openTab(page, "Transcribe");
    await agent.control("state", { transcript: "Remember to water the tomatoes before the weekend, and call Grete about the boat." });
    const wavChooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Pick a WAV file…" }).click();
    await (await wavChooser).setFiles({ name: "voice-memo.wav", mimeType: "audio/wav", buffer: sineWav(300, 16_000, 1) });
    await page.getByText("Remember to water the tomatoes before the weekend, and call Grete about the boat.").waitFor();
    await shot(page, `media-transcribe-${scheme}`);

    expect(errors).toEqual([]);
    await page.context().close();
  }, 180_000);

  it("records the fake microphone into a 16 kHz mono WAV that keeps the tone", async () => {
    const { page, errors } = await open("dark");
    await openEntry(page, "Quillmar media");
    await openTab(page, "Transcribe");
    await page.getByRole("button", { name: "Record", exact: true }).click();
    await page.getByText("recording — up to 90 s").waitFor();
    await page.waitForTimeout(1500);
    await page.getByRole("button", { name: "Stop and transcribe" }).click();
    await page.getByText("hello from the microphone").waitFor();
    await page.getByText("microphone recording").waitFor();

    const log = (await agent.requests()) as unknown as { method: string; path: string; body: string }[];
    const sent = JSON.parse(log.find((r) => r.method === "POST" && r.path === "/api/transcribe")!.body) as Record<string, string>;
    expect(sent.inputAudioMediaType).toBe("audio/wav");
    const wav = readWav(Buffer.from(sent.inputAudioBase64!, "base64"));
    expect({ format: wav.format, channels: wav.channels, rate: wav.rate, byteRate: wav.byteRate, blockAlign: wav.blockAlign, bits: wav.bits }).toEqual({
      format: 1,
      channels: 1,
      rate: 16_000,
      byteRate: 32_000,
      blockAlign: 2,
      bits: 16,
    });
    expect(wav.riffSize).toBe(36 + wav.dataSize);
    const seconds = wav.samples.length / 16_000;
    expect(seconds).toBeGreaterThan(0.8);
    expect(seconds).toBeLessThan(6);
    // The middle of the recording, away from the device's start and stop.
    const middle = wav.samples.subarray(Math.floor(wav.samples.length * 0.25), Math.floor(wav.samples.length * 0.75));
    expect(Math.abs(dominantFrequency(middle, 16_000) - toneHz)).toBeLessThan(5);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe("the model row in Chromium", () => {
  it("offers an installed model, shows why it will not fit and what to stop, and an empty pane", async () => {
    await agent.control("state", {
      plans: {
        image: {
          modality: "image",
          model: "black-forest-labs/FLUX.1-schnell",
          fits: false,
          refusal: "FLUX.1 schnell needs 12.0 GB of graphics memory; 3.1 GB are free while the models below run.",
          stopFirst: [
            { modality: "chat", name: "qwen3:32b", gigabytes: 19.4 },
            { modality: "voice", name: "Kokoro-82M", gigabytes: 0.4 },
          ],
        },
      },
    });
    const { page, errors } = await open("dark");
    await openEntry(page, "Quillmar media");
    await openTab(page, "Images");
    await page.getByRole("button", { name: /sdxl-turbo/ }).click();
    const menu = page.getByRole("menu");
    await menu.getByText("FLUX.1 schnell").waitFor();
    await shot(page, "media-picker-dark");
    await menu.getByRole("menuitem", { name: /FLUX\.1 schnell/ }).click();
    await page.getByText("It will not fit yet").waitFor();
    await page.getByText("Running on studio").waitFor();
    await shot(page, "media-start-banner-dark");

    await agent.control("state", { capabilities: fleet.capabilities.filter((c) => c.modality !== "music") });
    await openTab(page, "Music");
    await page.getByText("No device on your account makes music yet").waitFor();
    await shot(page, "media-empty-dark");
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe("the gallery in Chromium", () => {
  it.each(["dark", "light"] as const)("lists stored generations and renders a stored model with software WebGL (%s)", async (scheme) => {
    const song = sineWav(330, 22_050, 2);
    const picture = sunset(640, 400);
    await agent.control("state", {
      artifactsDirectory: "/home/ada/.quillmar/artifacts",
      artifactFiles: {
        "/api/artifacts/gen-7f3a/kettle.glb": { base64: b64(cube), type: "model/gltf-binary" },
        "/api/artifacts/gen-7f3a/kettle-on-table.jpg": { base64: b64(picture), type: "image/png" },
        "/api/artifacts/gen-51c2/harbour-song.wav": { base64: b64(song), type: "audio/wav" },
      },
      generations: [
        {
          identifier: "gen-7f3a",
          modifiedUnix: 1_765_900_000,
          files: [
            { fileName: "kettle.glb", sizeBytes: cube.length, mediaType: "model/gltf-binary", url: "/api/artifacts/gen-7f3a/kettle.glb" },
            { fileName: "kettle-on-table.jpg", sizeBytes: picture.length, mediaType: "image/jpeg", url: "/api/artifacts/gen-7f3a/kettle-on-table.jpg" },
          ],
        },
        {
          identifier: "gen-51c2",
          modifiedUnix: 1_765_800_000,
          files: [
            { fileName: "harbour-song.wav", sizeBytes: song.length, mediaType: "audio/wav", url: "/api/artifacts/gen-51c2/harbour-song.wav" },
            { fileName: "lyrics.txt", sizeBytes: 212, mediaType: "text/plain", url: "/api/artifacts/gen-51c2/lyrics.txt" },
          ],
        },
        {
          identifier: "gen-0b9e-ein-sehr-langer-name-für-eine-generation-mit-umlauten",
          modifiedUnix: 1_765_700_000,
          files: [{ fileName: "Überraschung – ein sehr langer Dateiname, der nicht abgeschnitten werden darf.png", sizeBytes: 1_234_567, mediaType: "image/png", url: "/api/artifacts/gen-0b9e/x.png" }],
        },
      ],
    });
    const { page, errors, requests } = await open(scheme);
    await openEntry(page, "Gallery");
    await page.getByText("kettle.glb", { exact: true }).waitFor();
    expect(requests.some((url) => /glb-scene/.test(url))).toBe(false);

    await page.getByText("kettle.glb", { exact: true }).click();
    const viewer = page.locator('[data-viewer-state="ready"]');
    await viewer.waitFor({ timeout: 20_000 });
    expect(requests.some((url) => /glb-scene/.test(url))).toBe(true);
    await page.getByText("drag to turn · scroll to zoom").waitFor();

    // The cube's two texture colours must both be in the view, over the backdrop.
    const view = decodePng(await viewer.screenshot());
    let orange = 0;
    let blue = 0;
    for (let y = 0; y < view.height; y++) {
      for (let x = 0; x < view.width; x++) {
        const [r, g, b] = view.pixel(x, y);
        if (r > g + 40 && r > b + 60) orange++;
        if (b > r + 60 && g > r + 20) blue++;
      }
    }
    const area = view.width * view.height;
    expect(orange / area).toBeGreaterThan(0.01);
    expect(blue / area).toBeGreaterThan(0.01);

    await shot(page, `gallery-${scheme}`);
    expect(errors).toEqual([]);
    await page.context().close();
  }, 60_000);
});

describe("the ComfyUI pane in Chromium", () => {
  it.each(["dark", "light"] as const)("frames another device's ComfyUI through a forward (%s)", async (scheme) => {
    await agent.control("state", {
      tunnels: { forwards: [], offered: [], published: [], fleet: [{ node: "laptop", forwardables: [{ identifier: "runtime:comfyui", port: 8188, label: "ComfyUI" }] }] },
    });
    await agent.control("respond", { method: "POST", path: "/api/tunnels", status: 200, json: { node: "laptop", forwardable: "runtime:comfyui", localPort: 0, url: comfyUrl } });
    const { page, errors } = await open(scheme);
    await openEntry(page, "ComfyUI");
    const frame = page.frameLocator('iframe[title="ComfyUI"]');
    await frame.getByText("KSampler").waitFor();
    expect(await page.getByRole("combobox", { name: "Device" }).textContent()).toBe("laptop");
    await shot(page, `comfyui-${scheme}`);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});
