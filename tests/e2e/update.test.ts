// Self-update in the real application: a local HTTPS update host (openssl s_server with a
// throw-away certificate) publishes a release signed with a throw-away minisign key by the
// release signing tool; the application runs as an "AppImage" (a script that starts the test
// build) and installs, refuses or restarts. A second, hostile host answers a manifest nested too
// deep and a package without end.
//
// Test builds read the update host, its certificate and the key from
// QUILLMAR_TEST_UPDATER_ENDPOINTS, QUILLMAR_TEST_UPDATER_CA and QUILLMAR_TEST_UPDATER_PUBKEY, and
// a package size limit smaller than the real 1 GiB from QUILLMAR_TEST_UPDATER_MAX_BYTES; release
// builds ignore them. The restart case serves the agent's port 127.0.0.1:36121 itself.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer as createHttpServer, type Server } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { Driver, Groups, startXvfb, until as untilWithin } from "../support/webdriver/driver";
import { appBinary as app, repoRoot as repo } from "../support/webdriver/harness";

const signTool = join(repo, "tools/sign-release/sign-release.mjs");
const driverPort = 4200 + (process.pid % 1000);
const BRIDGE = "__QUILLMAR__";

let dir = "";
let hostPort = 0;
let display = "";
const longLived: ChildProcess[] = [];
const controlToken = "update-e2e-control-token";
let agent: Server | undefined;
// A hostile update host: it answers the manifest set here, and a package without end.
let hostile: Server | undefined;
let hostilePort = 0;
let hostileManifest = "";
let hostileManifestAnswers = 0;
const perTest = new Groups();
const wd = new Driver(driverPort, BRIDGE);

function run(command: string, args: string[]): void {
  const r = spawnSync(command, args, { stdio: ["ignore", "ignore", "inherit"] });
  if (r.status !== 0) throw new Error(`${command} ${args.join(" ")} failed`);
}

const until = (ok: () => boolean | Promise<boolean>, timeoutMs = 30_000) => untilWithin(ok, timeoutMs);

function freePort(): Promise<number> {
  return new Promise((ready) => {
    const s = createServer();
    s.listen(0, "127.0.0.1", () => {
      const port = (s.address() as { port: number }).port;
      s.close(() => ready(port));
    });
  });
}

// The process that owns the single-instance name on the session bus of process `pid`.
function singleInstanceOwner(pid: number): number | undefined {
  let environ = "";
  try {
    environ = readFileSync(`/proc/${pid}/environ`, "utf8");
  } catch {
    return undefined;
  }
  const address = environ.split("\0").find((v) => v.startsWith("DBUS_SESSION_BUS_ADDRESS="));
  if (!address) return undefined;
  const r = spawnSync("gdbus", [
    "call", "--address", address.slice("DBUS_SESSION_BUS_ADDRESS=".length), "--dest", "org.freedesktop.DBus",
    "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
    "ai.quillmar.desktop.SingleInstance",
  ], { encoding: "utf8" });
  const owner = /uint32 (\d+)/.exec(r.stdout ?? "");
  return owner ? Number(owner[1]) : undefined;
}

const appImage = () => join(dir, "app", "Quillmar.AppImage");
const marker = () => join(dir, "restarted");
const oldPackage = () => `#!/bin/sh\nexec "${app}" "$@"\n`;
const newPackage = () => `#!/bin/sh\necho "$$" >> "${marker()}"\nexec "${app}" "$@"\n`;

// Publishes the new package and its manifest, signed with `key`.
function publish(key: string): void {
  writeFileSync(join(dir, "www", "Quillmar.AppImage"), newPackage());
  run("node", [
    signTool, "--secret-key", key, "--package", join(dir, "www", "Quillmar.AppImage"),
    "--version", "9.0.0", "--url", `https://127.0.0.1:${hostPort}/Quillmar.AppImage`,
    "--notes", "e2e release", "--output", join(dir, "www", "updater.json"),
  ]);
}

async function launch(endpoint: string, extraEnv: NodeJS.ProcessEnv = {}): Promise<void> {
  const env = {
    ...process.env,
    DISPLAY: display,
    HOME: join(dir, "home"),
    APPIMAGE: appImage(),
    QUILLMAR_TEST_UPDATER_ENDPOINTS: endpoint,
    QUILLMAR_TEST_UPDATER_CA: join(dir, "cert.pem"),
    QUILLMAR_TEST_UPDATER_PUBKEY: Buffer.from(readFileSync(join(dir, "release.pub"))).toString("base64"),
    ...extraEnv,
  };
  // Its own process group, so that ending it ends the driver and the application it started:
  // a driver left over from an earlier case would keep the port and start the application with
  // that case's environment.
  perTest.start("dbus-run-session", ["--", "WebKitWebDriver", `--port=${driverPort}`], env, "ignore");
  expect(await until(() => wd.answers())).toBe(true);
  await wd.open(appImage());
  expect(await until(() => wd.inPage<boolean>("return typeof g?.invoke === 'function';").catch(() => false))).toBe(true);
}

describe("self-update of the application", () => {
  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), "quillmar-update-e2e-"));
    for (const sub of ["www", "app", "home/.quillmar"]) mkdirSync(join(dir, sub), { recursive: true });
    writeFileSync(join(dir, "home/.quillmar/control-token"), controlToken, { mode: 0o600 });
    run("openssl", [
      "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
      "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem"), "-days", "2",
      "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
    ]);
    run("minisign", ["-G", "-W", "-f", "-p", join(dir, "release.pub"), "-s", join(dir, "release.key")]);
    run("minisign", ["-G", "-W", "-f", "-p", join(dir, "other.pub"), "-s", join(dir, "other.key")]);
    hostPort = await freePort();
    longLived.push(
      spawn("openssl", ["s_server", "-accept", `127.0.0.1:${hostPort}`, "-cert", join(dir, "cert.pem"),
        "-key", join(dir, "key.pem"), "-WWW", "-quiet"], { cwd: join(dir, "www"), stdio: "ignore" }),
    );
    hostile = createHttpsServer({ key: readFileSync(join(dir, "key.pem")), cert: readFileSync(join(dir, "cert.pem")) }, (req, res) => {
      if (req.url === "/updater.json") {
        hostileManifestAnswers += 1;
        res.writeHead(200, { "content-type": "application/json" }).end(hostileManifest);
        return;
      }
      res.writeHead(200, { "content-type": "application/octet-stream" });
      const chunk = Buffer.alloc(1 << 20, 0x41);
      let open = true;
      res.on("close", () => (open = false));
      const pump = () => {
        while (open && res.write(chunk)) {
          /* until the socket's buffer is full */
        }
      };
      res.on("drain", pump);
      pump();
    });
    await new Promise<void>((ready) => hostile!.listen(0, "127.0.0.1", ready));
    hostilePort = (hostile.address() as { port: number }).port;

    const xvfb = await startXvfb();
    longLived.push(xvfb.child);
    display = xvfb.display;
  });

  afterEach(async () => {
    await wd.close();
    perTest.end();
    agent?.closeAllConnections();
    await new Promise<void>((done) => (agent ? agent.close(() => done()) : done()));
    agent = undefined;
    expect(await until(async () => !(await wd.answers()), 10_000)).toBe(true);
  });

  afterAll(() => {
    // The instance started by a restart runs outside the driver; the new package noted its pid.
    if (existsSync(marker())) {
      for (const pid of readFileSync(marker(), "utf8").split("\n").filter(Boolean)) {
        try {
          process.kill(Number(pid), "SIGTERM");
        } catch {
          /* already gone */
        }
      }
    }
    hostile?.closeAllConnections();
    hostile?.close();
    for (const child of longLived.reverse()) child.kill("SIGTERM");
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  function installOldAppImage(): void {
    // The page installs an update it finds by itself, beside the case's own call. When a case ends
    // while the page's download still runs, the ended application leaves that partial download as
    // a crash would (it is cleared a day later): every case starts from the old package alone.
    rmSync(dirname(appImage()), { recursive: true, force: true });
    mkdirSync(dirname(appImage()));
    writeFileSync(appImage(), oldPackage());
    chmodSync(appImage(), 0o755);
  }

  // An ordinary failure answers the page's call; it is no crash for the page to report.
  async function expectNoCrashNote(): Promise<void> {
    expect(await wd.inPage(`return await g.invoke("take_window_crash");`)).toBeNull();
  }

  it("refuses an http update endpoint", async () => {
    installOldAppImage();
    await launch(`http://127.0.0.1:${hostPort}/updater.json`);
    await expect(wd.inPage(`return await g.invoke("plugin:updater|check", {});`)).rejects.toThrow(
      `update endpoints must use https: http://127.0.0.1:${hostPort}/updater.json`,
    );
    await expectNoCrashNote();
  });

  it("installs nothing when the signature does not verify", async () => {
    installOldAppImage();
    publish(join(dir, "other.key"));
    await launch(`https://127.0.0.1:${hostPort}/updater.json`);
    const error = await wd.inPage<string>(`
      const update = await g.invoke("plugin:updater|check", {});
      if (!update) return "no update found";
      const id = g.transformCallback(() => {}, false);
      try { await g.invoke("plugin:updater|download_and_install", { onEvent: "__CHANNEL__:" + id, rid: update.rid, headers: [] }); return "installed"; }
      catch (e) { return String(e); }`);
    expect(error).toMatch(/signature/);
    expect(readFileSync(appImage(), "utf8")).toBe(oldPackage());
    await expectNoCrashNote();
  });

  it("refuses a manifest nested too deep and cuts off a package without end, leaving nothing behind", async () => {
    installOldAppImage();
    // 400,000 levels in 800 kB, under the manifest's size limit.
    hostileManifest = `{"version":"9.0.0","x":${"[".repeat(400_000)}${"]".repeat(400_000)},"platforms":{}}`;
    const limit = 8 * 1024 * 1024;
    hostileManifestAnswers = 0;
    await launch(`https://127.0.0.1:${hostilePort}/updater.json`, { QUILLMAR_TEST_UPDATER_MAX_BYTES: String(limit) });
    // The page checks once at start and installs what it finds by itself: its check must have had
    // the nested manifest before the endless package is offered, or its own download of that
    // package would still be running when the test's ends.
    expect(await untilWithin(() => hostileManifestAnswers >= 1)).toBe(true);
    await expect(wd.inPage(`return await g.invoke("plugin:updater|check", {});`)).rejects.toThrow(
      "the update manifest is invalid: the JSON nests deeper than 128 levels",
    );

    // A signed manifest whose package never ends.
    const endless = `https://127.0.0.1:${hostilePort}/endless.AppImage`;
    writeFileSync(join(dir, "small.AppImage"), newPackage());
    run("node", [signTool, "--secret-key", join(dir, "release.key"), "--package", join(dir, "small.AppImage"),
      "--version", "9.0.0", "--url", endless, "--notes", "endless", "--output", join(dir, "endless.json")]);
    hostileManifest = readFileSync(join(dir, "endless.json"), "utf8");
    const error = await wd.inPage<string>(`
      const update = await g.invoke("plugin:updater|check", {});
      const id = g.transformCallback(() => {}, false);
      try { await g.invoke("plugin:updater|download_and_install", { onEvent: "__CHANNEL__:" + id, rid: update.rid, headers: [] }); return "installed"; }
      catch (e) { return String(e); }`);
    expect(error).toBe(`the update package is larger than the limit of ${limit} bytes: ${endless}`);
    expect(readdirSync(join(dir, "app"))).toEqual(["Quillmar.AppImage"]);
    expect(readFileSync(appImage(), "utf8")).toBe(oldPackage());
    expect(await wd.inPage(`return await g.invoke("plugin:app|version");`)).toBe("2.17.5");
  });

  it("replaces the AppImage when the signature verifies, and restarts into it", async () => {
    installOldAppImage();
    publish(join(dir, "release.key"));
    await launch(`https://127.0.0.1:${hostPort}/updater.json`);
    const result = await wd.inPage<{ update: Record<string, unknown>; events: Record<string, unknown>[] }>(`
      const update = await g.invoke("plugin:updater|check", {});
      const events = [];
      const id = g.transformCallback((m) => { if (!m.end) events.push(m.message); }, false);
      await g.invoke("plugin:updater|download_and_install", { onEvent: "__CHANNEL__:" + id, rid: update.rid, headers: [] });
      return { update, events };`);
    expect(result.update).toMatchObject({ version: "9.0.0", body: "e2e release" });
    expect(result.events[0]).toMatchObject({ event: "Started" });
    expect(result.events.at(-1)).toEqual({ event: "Finished" });
    expect(readFileSync(appImage(), "utf8")).toBe(newPackage());

    // The agent takes its time to shut down, so the old instance lingers in its exit path.
    const shutdowns: (string | undefined)[] = [];
    agent = createHttpServer((request, response) => {
      if (request.method === "POST" && request.url === "/api/shutdown") {
        shutdowns.push(request.headers.authorization);
        setTimeout(() => response.writeHead(200, { "content-type": "application/json" }).end("{}"), 2_000);
      } else {
        response.writeHead(404).end();
      }
    });
    await new Promise<void>((ready) => agent!.listen(36121, "127.0.0.1", ready));

    await wd.inPage(`await g.invoke("plugin:process|restart");`).catch(() => undefined);
    expect(await until(() => existsSync(marker()))).toBe(true);
    expect(shutdowns).toEqual([`Bearer ${controlToken}`]);
    // Started too early, the new instance would hand over to the old one and quit; it must be
    // the one that holds the single-instance name once the old one has gone.
    const restarted = Number(readFileSync(marker(), "utf8").trim().split("\n")[0]);
    expect(await until(() => singleInstanceOwner(restarted) === restarted)).toBe(true);
  });
});
