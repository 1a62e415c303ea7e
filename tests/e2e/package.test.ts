// The packages users install. packaging/make-packages.sh lays out the Debian package (lintian
// included) and the AppDir from the test build with the stand-in agent; the Debian package is
// unpacked into a throw-away root and the application installed there runs against the fake
// agent. The notices writer is also run on small generated pages, for the packages it must refuse.
//
// The packages come from the test build, not the release build that `./dev.sh package` packages
// with the same script: only a test build can be driven (WebDriver automation, the opener's record,
// the first-paint note), and a release build here would add a second full compile to the suite.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";

const work = mkdtempSync(join(tmpdir(), "quillmar-package-"));
const out = join(work, "packages");
const root = join(work, "root");
const installed = join(root, "usr/bin/quillmar-desktop");
const notices = join(root, "usr/lib/quillmar-desktop/THIRD_PARTY_NOTICES.txt");

// The shared harness starts the application that QUILLMAR_APP names, read when it loads.
vi.stubEnv("QUILLMAR_APP", installed);
const { AppSession, Desktop, buildDir, repoRoot, sleep, until } = await import("../support/webdriver/harness");
const { findButton, openSettingsPage, startFakeAgent, waitForView } = await import("../support/webdriver/app-with-fake-agent");

const script = join(repoRoot, "packaging/make-packages.sh");
const generator = join(repoRoot, "packaging/notices/generate.mjs");
const standInAgent = join(buildDir, "tests/support/fake-quillmar/fake-quillmar");

interface Run {
  status: number | null;
  stdout: string;
  stderr: string;
}

function run(command: string, args: string[], env: NodeJS.ProcessEnv = process.env): Run {
  const r = spawnSync(command, args, { encoding: "utf8", env, maxBuffer: 64 << 20 });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

/** Width and height of a PNG file, from its header. */
function pngSize(path: string): string {
  const header = readFileSync(path).subarray(16, 24);
  return `${header.readUInt32BE(0)}x${header.readUInt32BE(4)}`;
}

function projectVersion(): string {
  return /CMAKE_PROJECT_VERSION:STATIC=(.*)/.exec(readFileSync(join(buildDir, "CMakeCache.txt"), "utf8"))![1]!;
}

let packaging: Run;
let deb: string;

beforeAll(() => {
  packaging = run("bash", [script, buildDir, out], { ...process.env, QUILLMAR_AGENT_BINARY: standInAgent });
  if (packaging.status !== 0) throw new Error(`make-packages.sh failed:\n${packaging.stdout}${packaging.stderr}`);
  deb = packaging.stdout.split("\n").find((line) => line.endsWith(".deb"))!;
  const unpacked = run("dpkg-deb", ["-x", deb, root]);
  if (unpacked.status !== 0) throw new Error(unpacked.stderr);
}, 180_000);

afterAll(() => {
  vi.unstubAllEnvs();
  rmSync(work, { recursive: true, force: true });
});

describe("the packages", () => {
  it("prints the paths of the packages it built and, last, that the agent is in them", () => {
    const lines = packaging.stdout.trim().split("\n");
    expect(lines).toEqual([
      join(out, `quillmar-desktop_${projectVersion()}_${run("dpkg", ["--print-architecture"]).stdout.trim()}.deb`),
      join(out, "Quillmar.AppDir"),
      `with the agent: ${realpathSync(standInAgent)} as usr/bin/quillmar`,
    ]);
    // lintian ran and found no error (the script fails on one).
    expect(packaging.stderr).toContain("checking the Debian package with lintian");
    expect(packaging.stderr).not.toMatch(/^E: /m);
  });

  it("holds the application, the agent beside it, the notices, the icons and a valid desktop entry", () => {
    expect(statSync(installed).mode & 0o111).toBe(0o111);
    expect(statSync(join(root, "usr/bin/quillmar")).mode & 0o111).toBe(0o111);
    expect(run(join(root, "usr/bin/quillmar"), ["version"]).stdout).toBe(run(standInAgent, ["version"]).stdout);
    const icons = join(root, "usr/share/icons/hicolor");
    for (const size of readdirSync(icons)) expect(pngSize(join(icons, size, "apps/quillmar-desktop.png"))).toBe(size);
    expect(readdirSync(icons).sort()).toEqual(["128x128", "256x256", "32x32", "512x512"]);
    const entry = join(root, "usr/share/applications/Quillmar.desktop");
    expect(run("desktop-file-validate", [entry])).toMatchObject({ status: 0, stdout: "" });
    expect(readFileSync(entry, "utf8")).toContain("\nExec=quillmar-desktop\nIcon=quillmar-desktop\n");
    expect(existsSync(join(root, "usr/share/doc/quillmar-desktop/copyright"))).toBe(true);

    const control = run("dpkg-deb", ["-f", deb, "Version", "Depends"]).stdout;
    expect(control).toContain(`Version: ${projectVersion()}`);
    expect(control).toMatch(/Depends: .*libwebkit2gtk-4\.1-0/);
  });

  it("writes the notices of every npm package in the built page and every library the application links", () => {
    const text = readFileSync(notices, "utf8");
    const page = JSON.parse(readFileSync(join(repoRoot, "ui/dist-packages.json"), "utf8")) as { packages: { name: string; version: string }[] };
    expect(page.packages.length).toBeGreaterThan(10);
    for (const p of [...page.packages, { name: "tailwindcss", version: "" }]) expect(text).toContain(`\n${p.name} ${p.version}`);
    const needed = [...run("readelf", ["-d", installed]).stdout.matchAll(/\(NEEDED\).*\[(.+)\]/g)].map((m) => m[1]!);
    expect(needed).toContain("libwebkit2gtk-4.1.so.0");
    for (const soname of needed) expect(text).toContain(soname);
    expect(text).toMatch(/\nlibwebkit2gtk-4\.1-0 .* — for libwebkit2gtk-4\.1\.so\.0\n/);
    expect(text).toMatch(/\nnlohmann-json3-dev .* \(compiled in\)\n/);
    // Only what the page bundles: a development tool of the page is not in it.
    expect(text).not.toContain("\ntypescript ");
  });

  it("lays out the AppDir the AppImage would pack", () => {
    const appdir = join(out, "Quillmar.AppDir");
    for (const file of ["AppRun", "usr/bin/quillmar-desktop", "usr/bin/quillmar"]) expect(statSync(join(appdir, file)).mode & 0o111).toBe(0o111);
    expect(readFileSync(join(appdir, "Quillmar.desktop"), "utf8")).toContain("\nIcon=quillmar-desktop\n");
    expect(pngSize(join(appdir, ".DirIcon"))).toBe("256x256");
    expect(existsSync(join(appdir, "usr/lib/quillmar-desktop/THIRD_PARTY_NOTICES.txt"))).toBe(true);
    // The desktop integration of a running AppImage copies its icons from here.
    expect(pngSize(join(appdir, "usr/share/icons/hicolor/128x128/apps/quillmar-desktop.png"))).toBe("128x128");
  });
});

describe("the application installed from the Debian package", () => {
  it("paints, runs the agent installed beside it, and opens the installed notices for “Open-source licences”", async () => {
    const opened = join(work, "opened.log");
    const desktop = await Desktop.start();
    try {
      await startFakeAgent(desktop, "e2e-package-token");
      // Starting the fake agent asked the installed agent for its version; only the shell's runs count.
      const runs = join(root, "usr/bin/runs.log");
      rmSync(runs, { force: true });
      const app = await AppSession.start(desktop, { env: { QUILLMAR_TEST_OPENER_LOG: opened } });
      await waitForView(app, "main");
      expect(await until(() => app.driver.output, (o) => o.includes("quillmar: first-paint"))).toContain("quillmar: first-paint");
      // The shell found the agent beside the installed application and asked for its version.
      expect(readFileSync(runs, "utf8")).toMatch(/^version$/m);

      await openSettingsPage(app, "User");
      const records = () => (existsSync(opened) ? readFileSync(opened, "utf8").trim().split("\n").map((l) => JSON.parse(l) as { kind: string; target: string }) : []);
      // The user page may still be drawing its rows when the button is first found, and a button
      // drawn again before the click lands never gets it: press it again until the opener hears.
      let heard: { kind: string; target: string }[] = [];
      // A button found while the page still lays it out has no box yet and the driver refuses to
      // press it: find it again.
      for (let attempt = 0; attempt < 3 && heard.length === 0; attempt++) {
        try {
          await app.click(await findButton(app, "Open-source licences", "main"));
        } catch (error) {
          if (attempt === 2 || !String(error).includes("element not interactable")) throw error;
          await sleep(300);
          continue;
        }
        heard = await until(records, (r) => r.length > 0, 8_000);
      }
      const notices = { kind: "path", target: join(realpathSync(root), "usr/lib/quillmar-desktop/THIRD_PARTY_NOTICES.txt") };
      expect(heard[0]).toEqual(notices);
      expect(await until(records, (r) => r.length > 0)).toSatisfy((all: { kind: string; target: string }[]) => all.every((r) => r.kind === notices.kind && r.target === notices.target));
      await app.close();
    } finally {
      await desktop.close();
    }
  }, 120_000);
});

describe("the notices writer", () => {
  const fixture = join(work, "fixture");
  const dist = join(fixture, "dist");
  const list = join(fixture, "dist-packages.json");

  /** A built page whose bundle holds `packages`, each written with the given files, and whose
   *  style sheet carries `banner`. */
  function page(packages: Record<string, Record<string, string>>, banner = "", unowned: string[] = []): void {
    rmSync(fixture, { recursive: true, force: true });
    mkdirSync(join(dist, "assets"), { recursive: true });
    writeFileSync(join(dist, "index.html"), "<!doctype html>");
    writeFileSync(join(dist, "assets/index.css"), `${banner}body{}`);
    const entries = [];
    for (const [name, files] of Object.entries(packages)) {
      const dir = join(fixture, "node_modules", name);
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, "package.json"), JSON.stringify({ name, version: "1.2.3", license: "MIT" }));
      for (const [file, text] of Object.entries(files)) writeFileSync(join(dir, file), text);
      entries.push({ name, version: "1.2.3", dir });
    }
    writeFileSync(list, JSON.stringify({ root: fixture, files: ["assets/index.css", "index.html"], packages: entries, unowned }));
  }

  const write = () =>
    run(process.execPath, [generator, "--page-packages", list, "--page-dist", dist, "--binary", "/bin/true", "--title", "Notices", "--out", join(fixture, "out.txt")]);

  it.each([
    ["a bundled package without a licence file", { "left-pad": { "README.md": "MIT" } }, "", [], /ship no licence text:\n {2}left-pad 1\.2\.3 /],
    ["a bundled package whose licence file is empty", { "@scope/blank": { LICENSE: "\n" } }, "", [], /ship no licence text:\n {2}@scope\/blank 1\.2\.3 /],
    ["a bundled module of no named package", {}, "", ["/x/node_modules/anon/index.js"], /no npm package with a name:\n {2}\/x\/node_modules\/anon\/index\.js$/m],
    ["a banner of a package that is not installed", {}, "/*! tailwindcss v9.9.9 | MIT License */", [], /the page carries tailwindcss 9\.9\.9 \(assets\/index\.css\)/],
  ])("stops at %s, naming it", (_name, packages, banner, unowned, message) => {
    page(packages, banner, unowned);
    const result = write();
    expect(result.status).toBe(1);
    expect(result.stderr).toMatch(message);
    expect(existsSync(join(fixture, "out.txt"))).toBe(false);
  });

  it("stops when the package list belongs to another build of the page", () => {
    page({ ok: { LICENSE: "MIT licence" } });
    writeFileSync(join(dist, "assets/late.js"), "");
    expect(write()).toMatchObject({ status: 1, stderr: expect.stringContaining("was written by another build of the page") });
  });

  it("writes each package's licence and notice texts, a bannered package's too, and the C library's copyright", () => {
    page({ apache: { "LICENSE.txt": "Apache licence text", NOTICE: "Apache notice text" }, plain: { COPYING: "plain licence" } }, "/*! bannered v1.2.3 | MIT */");
    const bannered = join(fixture, "node_modules/bannered");
    mkdirSync(bannered, { recursive: true });
    writeFileSync(join(bannered, "package.json"), JSON.stringify({ name: "bannered", version: "1.2.3", license: "MIT" }));
    writeFileSync(join(bannered, "LICENSE"), "bannered licence");
    expect(write()).toMatchObject({ status: 0, stderr: "" });
    const text = readFileSync(join(fixture, "out.txt"), "utf8");
    for (const expected of ["apache 1.2.3 — MIT", "Apache licence text", "Apache notice text", "plain licence", "bannered 1.2.3 — MIT", "bannered licence"])
      expect(text).toContain(expected);
    expect(text).toMatch(/\nlibc6 \S+ — for libc\.so\.6\n/);
  });
});
