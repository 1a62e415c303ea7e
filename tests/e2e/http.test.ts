// HTTP through the shell in the real application: the page's commands of the HTTP plugin against
// a small agent stand-in on the agent's port, which streams server-sent events on command, echoes
// request headers and serves a large body only as fast as the client takes it.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server, type ServerResponse } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Driver, Groups, until } from "../support/webdriver/driver";
import { appBinary as app, installedAgentVersion } from "../support/webdriver/harness";

const driverPort = 4100 + (process.pid % 1000);
const BRIDGE = "__QUILLMAR__";

const groups = new Groups();
const wd = new Driver(driverPort, BRIDGE);
let home = "";
let agent: Server | undefined;
let stream: ServerResponse | undefined;
let streamClosed = false;
let sent = 0;
const bigTotal = 64 << 20;
let bigWritten = 0;
let bigClosed = false;

const sendConfig = (method: string, path: string, headers: [string, string][] = []) =>
  JSON.stringify({ method, url: `http://127.0.0.1:36121${path}`, headers, data: null });

describe("HTTP requests through the shell", () => {
  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), "quillmar-http-e2e-"));
    mkdirSync(join(home, ".quillmar"), { recursive: true });
    writeFileSync(join(home, ".quillmar", "control-token"), "e2e-http-token\n");
    const version = installedAgentVersion();

    agent = createServer((req, res) => {
      const path = (req.url ?? "").split("?")[0];
      if (path === "/api/status") {
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify({ daemonVersion: version, sessions: [], runners: [] }));
      } else if (path === "/e2e/sse") {
        res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
        res.flushHeaders();
        stream = res;
        streamClosed = false;
        res.on("close", () => (streamClosed = true));
      } else if (path === "/e2e/big") {
        res.writeHead(200, { "content-type": "application/octet-stream", "content-length": String(bigTotal) });
        bigWritten = 0;
        bigClosed = false;
        res.on("close", () => (bigClosed = true));
        const piece = Buffer.alloc(64 * 1024, "b");
        // Writes only when the socket takes more, so that the count shows how far the client read.
        const more = () => {
          while (!bigClosed && bigWritten < bigTotal) {
            bigWritten += piece.length;
            if (!res.write(piece)) return void res.once("drain", more);
          }
          if (!bigClosed) res.end();
        };
        more();
      } else if (path === "/e2e/echo") {
        let body = "";
        req.on("data", (c: Buffer) => (body += c.toString()));
        req.on("end", () => {
          res.writeHead(200, { "content-type": "application/json" });
          res.end(JSON.stringify({ method: req.method, headers: req.headers, body }));
        });
      } else {
        res.writeHead(404, { "content-type": "text/plain" });
        res.end("nope");
      }
    });
    await new Promise<void>((ready) => agent!.listen(36121, "127.0.0.1", ready));

    const display = await groups.display();
    groups.start("dbus-run-session", ["--", "WebKitWebDriver", `--port=${driverPort}`], {
      ...process.env,
      DISPLAY: display,
      HOME: home,
      XDG_DATA_HOME: join(home, "data"),
      // The plugin must go straight to the agent whatever proxy the environment names, but the
      // driver's own connection into the application goes through GIO, which would take it too.
      http_proxy: "http://127.0.0.1:9",
      GIO_USE_PROXY_RESOLVER: "dummy",
    });
    await until(() => wd.answers());
    await wd.open(app);
    await until(() => wd.inPage<boolean>("return typeof g?.invoke === 'function';").catch(() => false));
  });

  afterAll(async () => {
    await wd.close();
    groups.end();
    // The plugin keeps idle connections for reuse; drop them so the server can close.
    agent?.closeAllConnections();
    await new Promise<void>((done) => (agent ? agent.close(() => done()) : done()));
    if (home) rmSync(home, { recursive: true, force: true });
  });

  it("reads a server-sent event stream piece by piece and cancels it mid-body", async () => {
    const head = await wd.inPage<{ status: number; rid: number }>(`
      const rid = await g.invoke("plugin:http|fetch", { clientConfig: ${sendConfig("GET", "/e2e/sse", [["accept", "text/event-stream"]])} });
      const res = await g.invoke("plugin:http|fetch_send", { rid });
      return { status: res.status, rid: res.rid };`);
    expect(head.status).toBe(200);

    for (const n of [1, 2]) {
      const reading = wd.inPage<string>(`
        const bytes = new Uint8Array(await g.invoke("plugin:http|fetch_read_body", { rid: ${head.rid} }));
        return bytes[bytes.length - 1] + ":" + new TextDecoder().decode(bytes.subarray(0, bytes.length - 1));`);
      // Each event is written only now, while the stream stays open.
      stream!.write(`data: ${++sent}\n\n`);
      expect(await reading).toBe(`0:data: ${n}\n\n`);
      expect(streamClosed).toBe(false);
    }

    await wd.inPage(`await g.invoke("plugin:http|fetch_cancel_body", { rid: ${head.rid} });`);
    expect(await until(() => streamClosed)).toBe(true);
    await expect(wd.inPage(`return await g.invoke("plugin:http|fetch_read_body", { rid: ${head.rid} });`)).rejects.toThrow();
  });

  it("holds a large body back while the page does not read, and ends it when cancelled mid-body", async () => {
    const head = await wd.inPage<{ status: number; rid: number }>(`
      const rid = await g.invoke("plugin:http|fetch", { clientConfig: ${sendConfig("GET", "/e2e/big")} });
      const res = await g.invoke("plugin:http|fetch_send", { rid });
      return { status: res.status, rid: res.rid };`);
    expect(head.status).toBe(200);
    const readOne = `const bytes = new Uint8Array(await g.invoke("plugin:http|fetch_read_body", { rid: ${head.rid} }));
      return { size: bytes.length - 1, flag: bytes[bytes.length - 1] };`;
    for (let i = 0; i < 2; i++) {
      const chunk = await wd.inPage<{ size: number; flag: number }>(readOne);
      expect(chunk.flag).toBe(0);
      expect(chunk.size).toBeGreaterThan(0);
      expect(chunk.size).toBeLessThanOrEqual(4 << 20);
    }

    // The page reads no more: the server stalls long before the end of the body.
    let last = -1;
    await until(async () => {
      const now = bigWritten;
      const still = now === last;
      last = now;
      return still;
    }, 20_000, 400);
    expect(bigWritten).toBeLessThan(bigTotal / 2);
    expect(bigClosed).toBe(false);

    await wd.inPage(`await g.invoke("plugin:http|fetch_cancel_body", { rid: ${head.rid} });`);
    expect(await until(() => bigClosed)).toBe(true);
    expect(bigWritten).toBeLessThan(bigTotal);
    await expect(wd.inPage(readOne)).rejects.toThrow();
  });

  it("sends content-length 0 for a POST without a body, and the page's authorization as given", async () => {
    const echoed = await wd.inPage<string>(`
      const rid = await g.invoke("plugin:http|fetch", { clientConfig: ${sendConfig("POST", "/e2e/echo", [["authorization", "Bearer page"]])} });
      const res = await g.invoke("plugin:http|fetch_send", { rid });
      let text = "";
      for (;;) {
        const bytes = new Uint8Array(await g.invoke("plugin:http|fetch_read_body", { rid: res.rid }));
        if (bytes[bytes.length - 1] === 1) return text;
        text += new TextDecoder().decode(bytes.subarray(0, bytes.length - 1));
      }`);
    const got = JSON.parse(echoed) as { method: string; headers: Record<string, string> };
    expect(got.method).toBe("POST");
    expect(got.headers["content-length"]).toBe("0");
    expect(got.headers["authorization"]).toBe("Bearer page");
    expect(got.headers["accept"]).toBe("*/*");
  });

  it("answers a 4xx instead of failing, and refuses other addresses and dangerous settings", async () => {
    const status = await wd.inPage<number>(`
      const rid = await g.invoke("plugin:http|fetch", { clientConfig: ${sendConfig("GET", "/e2e/missing")} });
      const res = await g.invoke("plugin:http|fetch_send", { rid });
      await g.invoke("plugin:http|fetch_cancel_body", { rid: res.rid });
      return res.status;`);
    expect(status).toBe(404);

    const refusals = await wd.inPage<string[]>(`
      const out = [];
      for (const config of [
        { method: "GET", url: "http://127.0.0.1:36122/api/status", headers: [], data: null },
        { method: "GET", url: "http://127.0.0.1:36121@example.com/", headers: [], data: null },
        { method: "GET", url: "http://127.0.0.1:36121/", headers: [], data: null, danger: { acceptInvalidCerts: true } },
      ]) {
        try { await g.invoke("plugin:http|fetch", { clientConfig: config }); out.push("allowed"); }
        catch (e) { out.push(String(e)); }
      }
      return out;`);
    expect(refusals).toEqual([
      "url not allowed on the configured scope: http://127.0.0.1:36122/api/status",
      "url not allowed on the configured scope: http://127.0.0.1:36121@example.com/",
      "dangerous settings used but are not enabled",
    ]);
  });
});
