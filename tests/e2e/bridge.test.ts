// The command bridge in the real application: every application command and every plugin command
// the page calls, each with its main path and its refusal; scope attacks; a wrong invoke key; a
// framed local page; hostile input over both transports; navigations away; the script-message
// fallback.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Driver, Groups, until } from "../support/webdriver/driver";
import { appBinary as app } from "../support/webdriver/harness";

const driverPort = 4300 + (process.pid % 1000);
const BRIDGE = "__QUILLMAR__";

const groups = new Groups();
const wd = new Driver(driverPort, BRIDGE);
let home = "";
let framePort = 0;
let frameServer: Server | undefined;
const frameRequests: string[] = [];

// Invokes a command in the page and answers {ok} or {error} as text, never throwing.
async function call(cmd: string, args: unknown = {}): Promise<{ ok?: unknown; error?: string }> {
  return wd.inPage(`try { return { ok: await g.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}) }; }
    catch (e) { return { error: typeof e === "string" ? e : String(e) }; }`);
}

const paths = {
  answers: () => join(home, "dialog-answers.json"),
  opened: () => join(home, "opened.log"),
  autostart: () => join(home, "config", "autostart", "Quillmar.desktop"),
};

function answerDialogs(answers: Record<string, unknown>): void {
  writeFileSync(paths.answers(), JSON.stringify(answers));
}

function opened(): { kind: string; target: string }[] {
  if (!existsSync(paths.opened())) return [];
  return readFileSync(paths.opened(), "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line) as { kind: string; target: string });
}

// Calls sent as they are, with this run's invoke key read off the bridge's own first request, so
// that a case can send what `invoke` never would: over the scheme, or as a script message through
// the relay.
const rawCalls = `
  if (!window.__raw) {
    let key = "";
    const original = window.fetch;
    window.fetch = (url, init) => {
      key = new Headers(init.headers).get("Quillmar-Invoke-Key") || key;
      return original(url, init);
    };
    await g.invoke("plugin:app|version");
    window.fetch = original;
    window.__raw = {
      scheme: async (cmd, body) => {
        const r = await fetch("ipc://localhost/" + encodeURIComponent(cmd), { method: "POST", body, headers: {
          "Content-Type": "application/json", "Quillmar-Callback": "1", "Quillmar-Error": "2", "Quillmar-Invoke-Key": key } });
        const value = JSON.parse(await r.text());
        return r.headers.get("Quillmar-Response") === "ok" ? { ok: value } : { error: value };
      },
      message: (members) => new Promise((resolve) => {
        const ok = g.transformCallback((value) => resolve({ ok: value }), true);
        const error = g.transformCallback((value) => resolve({ error: value }), true);
        const root = document.documentElement;
        root.setAttribute("data-quillmar-ipc",
          '{"callback":' + ok + ',"error":' + error + "," + members + ',"invokeKey":"' + key + '"}');
        document.dispatchEvent(new CustomEvent("quillmar-ipc"));
        root.removeAttribute("data-quillmar-ipc");
      }),
    };
  }
  const raw = window.__raw;`;

// The application's process: the one started for this file's home.
function appPid(): number | undefined {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0")[0] !== app) continue;
      if (readFileSync(`/proc/${entry}/environ`, "utf8").split("\0").includes(`HOME=${home}`)) return Number(entry);
    } catch {
      /* gone meanwhile */
    }
  }
  return undefined;
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

function rssMiB(pid: number): number {
  return Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))![1]) / 1024;
}

describe("the command bridge in the application", () => {
  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), "quillmar-bridge-e2e-"));
    mkdirSync(join(home, ".quillmar", "logs"), { recursive: true });
    mkdirSync(join(home, ".ssh"), { recursive: true });
    writeFileSync(join(home, ".quillmar", "control-token"), "e2e-bridge-token\n");
    // An earlier launch already made the first-run choice of start at login, so only the page's
    // commands below create or remove the login entry.
    mkdirSync(join(home, "config", "ai.quillmar.desktop"), { recursive: true });
    writeFileSync(join(home, "config", "ai.quillmar.desktop", "start-at-login-chosen"), "on\n");
    symlinkSync(join(home, ".ssh"), join(home, ".quillmar", "escape"));
    // A mounted AppImage with one icon, so the applications-menu commands have work to do.
    const appdir = join(home, "mnt");
    mkdirSync(join(appdir, "usr/share/icons/hicolor/128x128/apps"), { recursive: true });
    writeFileSync(join(appdir, "usr/share/icons/hicolor/128x128/apps/quillmar-desktop.png"), "png");
    writeFileSync(join(home, "Quillmar.AppImage"), "ELF");
    answerDialogs({});

    frameServer = createServer((req, res) => {
      frameRequests.push(req.url ?? "");
      res.writeHead(200, { "content-type": "text/html" });
      // A page the main frame is sent to: its script reports back if it ever runs.
      if (req.url === "/main.html") {
        res.end(`<!doctype html><script>fetch("/ran");</script>`);
        return;
      }
      // The framed page tries everything a foreign page could: the global, the script message
      // handler, and direct calls with a guessed key.
      res.end(`<!doctype html><script>
        (async () => {
          const out = { global: typeof window.${BRIDGE}, handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc) };
          for (const [cmd, body] of [["agent_control_token", "{}"], ["set_start_at_login", '{"enabled":true}']]) {
            try {
              const r = await fetch("ipc://localhost/" + cmd, { method: "POST", body, headers: {
                "Content-Type": "application/json", "Quillmar-Callback": "1", "Quillmar-Error": "2", "Quillmar-Invoke-Key": "guess" } });
              out[cmd] = await r.text();
            } catch (e) { out[cmd] = "failed: " + e; }
          }
          // Even a leaked key would not help through the script message handler of the main world.
          if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc) {
            window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd: "set_start_at_login", callback: 1, error: 2,
              payload: { enabled: true }, invokeKey: "guess" }));
          }
          parent.postMessage(JSON.stringify(out), "*");
        })();
      </script>`);
    });
    await new Promise<void>((ready) => frameServer!.listen(0, "127.0.0.1", ready));
    framePort = (frameServer.address() as { port: number }).port;

    const display = await groups.display();
    groups.start("dbus-run-session", ["--", "WebKitWebDriver", `--port=${driverPort}`], {
      ...process.env,
      DISPLAY: display,
      HOME: home,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CONFIG_HOME: join(home, "config"),
      APPIMAGE: join(home, "Quillmar.AppImage"),
      APPDIR: appdir,
      QUILLMAR_TEST_DIALOG_ANSWERS: paths.answers(),
      QUILLMAR_TEST_OPENER_LOG: paths.opened(),
    });
    await until(() => wd.answers());
    await wd.open(app);
    await until(() => wd.inPage<boolean>("return typeof g?.invoke === 'function';").catch(() => false));
  });

  afterAll(async () => {
    await wd.close();
    groups.end();
    await new Promise<void>((done) => (frameServer ? frameServer.close(() => done()) : done()));
    if (home) rmSync(home, { recursive: true, force: true });
  });

  it("answers the application commands that only read", async () => {
    expect(await call("agent_control_token")).toEqual({ ok: "e2e-bridge-token" });
    expect(await call("take_window_crash")).toEqual({ ok: null });
    expect(await call("updater_key_present")).toEqual({ ok: true });
    expect(await call("installed_as_appimage")).toEqual({ ok: true });
    expect(typeof (await call("os_panel_is_dark")).ok).toBe("boolean");
    expect(await call("tray_update", { state: { reachable: true, sessions: ["a"] } })).toEqual({ ok: null });
    expect(await call("tray_update", { state: 5 })).toEqual({
      error: "invalid args `state` for command `tray_update`: invalid type: integer `5`, expected struct TrayState",
    });
    const ensured = await call("ensure_agent_running");
    expect(ensured.ok === true || ensured.ok === false || typeof ensured.error === "string").toBe(true);
    expect(await call("Quit_app")).toEqual({ error: "Command Quit_app not found" });
    expect(await call("quit_app ")).toEqual({ error: "Command quit_app  not found" });
  });

  it("switches start at login and refuses malformed arguments without touching it", async () => {
    expect(await call("set_start_at_login", {})).toEqual({
      error: "invalid args `enabled` for command `set_start_at_login`: command set_start_at_login missing required key enabled",
    });
    expect(await call("set_start_at_login", { enabled: "yes" })).toEqual({
      error: 'invalid args `enabled` for command `set_start_at_login`: invalid type: string "yes", expected a boolean',
    });
    expect(existsSync(paths.autostart())).toBe(false);
    expect(await call("start_at_login_enabled")).toEqual({ ok: false });
    expect(await call("set_start_at_login", { enabled: true })).toEqual({ ok: true });
    expect(readFileSync(paths.autostart(), "utf8")).toMatch(/^Exec=".+" "--hidden"$/m);
    expect(await call("start_at_login_enabled")).toEqual({ ok: true });
    expect(await call("set_start_at_login", { enabled: false })).toEqual({ ok: false });
    expect(existsSync(paths.autostart())).toBe(false);
  });

  it("adds and removes the applications-menu entry on a worker", async () => {
    expect(await call("set_appimage_in_applications_menu", {})).toEqual({
      error:
        "invalid args `enabled` for command `set_appimage_in_applications_menu`: command set_appimage_in_applications_menu missing required key enabled",
    });
    expect(await call("appimage_in_applications_menu")).toEqual({ ok: false });
    expect(await call("set_appimage_in_applications_menu", { enabled: true })).toEqual({
      ok: "added to the applications menu",
    });
    expect(existsSync(join(home, "data/icons/hicolor/128x128/apps/quillmar-desktop.png"))).toBe(true);
    expect(await call("appimage_in_applications_menu")).toEqual({ ok: true });
    expect(await call("set_appimage_in_applications_menu", { enabled: false })).toEqual({
      ok: "removed from the applications menu",
    });
    expect(await call("appimage_in_applications_menu")).toEqual({ ok: false });
  });

  it("answers the plugin commands the page calls", async () => {
    expect(await call("plugin:app|version")).toEqual({ ok: "2.17.5" });
    expect(await call("plugin:app|framework_version")).toEqual({ ok: "2.17.5" });
    expect(await call("plugin:path|resolve_directory", { directory: 21 })).toEqual({ ok: home });
    expect(await call("plugin:path|resolve_directory", { directory: 11, path: "../etc/passwd" })).toEqual({
      error: "the path must stay inside the directory",
    });
    expect(await call("plugin:path|join", { paths: ["/a", "b", "c.txt"] })).toEqual({ ok: "/a/b/c.txt" });
    expect(await call("plugin:notification|is_permission_granted")).toEqual({ ok: true });
    expect(await call("plugin:notification|request_permission")).toEqual({ ok: "granted" });
    expect(await call("plugin:resources|close", { rid: 999999 })).toEqual({ error: "resource id 999999 is invalid" });
    expect(await call("plugin:autostart|enable")).toEqual({ error: "Command plugin:autostart|enable not allowed by ACL" });
    expect(await call("plugin:nothing|here")).toEqual({ error: "Command plugin:nothing|here not allowed by ACL" });
    expect(await call("plugin:event|emit", { event: "x" })).toEqual({ error: "plugin event not found" });
    expect(await call("plugin:app|bundle_type")).toEqual({ error: "Command plugin:app|bundle_type not found" });
  });

  it("lets fs reach only the files picked in a dialog, with bytes both ways", async () => {
    const picked = join(home, "picked.bin");
    writeFileSync(picked, Buffer.from([0, 1, 2, 255]));
    writeFileSync(join(home, "other.txt"), "secret");
    expect(await call("plugin:fs|read_file", { path: picked })).toEqual({ error: `forbidden path: ${picked}` });
    expect(await call("plugin:fs|stat", { path: picked })).toEqual({ error: `forbidden path: ${picked}` });
    answerDialogs({ open: picked, save: join(home, "saved.bin") });
    expect(await call("plugin:dialog|open", { options: { title: "Pick" } })).toEqual({ ok: picked });
    const bytes = await wd.inPage<number[]>(`return Array.from(new Uint8Array(await g.invoke("plugin:fs|read_file", { path: ${JSON.stringify(picked)} })));`);
    expect(bytes).toEqual([0, 1, 2, 255]);
    expect(await call("plugin:fs|stat", { path: picked })).toEqual({ ok: { isFile: true, isDirectory: false, size: 4 } });
    expect(await call("plugin:fs|stat", { path: join(home, "other.txt") })).toEqual({
      error: `forbidden path: ${join(home, "other.txt")}`,
    });
    expect(await call("plugin:fs|read_file", { path: join(home, "other.txt") })).toEqual({
      error: `forbidden path: ${join(home, "other.txt")}`,
    });
    expect(await call("plugin:fs|read_file", { path: `${home}/x/../other.txt` })).toEqual({
      error: `forbidden path: ${home}/x/../other.txt`,
    });

    expect(await call("plugin:dialog|save", { options: { defaultPath: "saved.bin" } })).toEqual({
      ok: join(home, "saved.bin"),
    });
    const written = await wd.inPage<unknown>(`return await g.invoke("plugin:fs|write_file", new Uint8Array([9, 8, 7, 0]),
      { headers: { path: encodeURIComponent(${JSON.stringify(join(home, "saved.bin"))}), options: "{}" } });`);
    expect(written).toBeNull();
    expect([...readFileSync(join(home, "saved.bin"))]).toEqual([9, 8, 7, 0]);
    const refused = await wd.inPage<string>(`try { await g.invoke("plugin:fs|write_file", new Uint8Array([1]),
      { headers: { path: encodeURIComponent(${JSON.stringify(join(home, "other.txt"))}) } }); return "written"; }
      catch (e) { return String(e); }`);
    expect(refused).toBe(`forbidden path: ${join(home, "other.txt")}`);
    expect(readFileSync(join(home, "other.txt"), "utf8")).toBe("secret");
  });

  it("answers message boxes and the confirm shim is true only for Ok", async () => {
    answerDialogs({ message: "Ok" });
    expect(await call("plugin:dialog|message", { message: "hi" })).toEqual({ ok: "Ok" });
    expect(await wd.inPage<boolean>("return await window.confirm('sure?');")).toBe(true);
    answerDialogs({ message: "Cancel" });
    expect(await wd.inPage<boolean>("return await window.confirm('sure?');")).toBe(false);
  });

  it("opens URLs and paths only within their scopes and never with a program the page names", async () => {
    expect(await call("plugin:opener|open_url", { url: "https://example.com/x" })).toEqual({ ok: null });
    expect(await call("plugin:opener|open_url", { url: "mailto:a@example.com" })).toEqual({ ok: null });
    expect(await call("plugin:opener|open_url", { url: "file:///etc/passwd" })).toEqual({
      error: "not allowed to open url file:///etc/passwd",
    });
    expect(await call("plugin:opener|open_url", { url: "https://example.com", with: "xterm" })).toEqual({
      error: "opening with a program chosen by the page is not allowed",
    });
    expect(await call("plugin:opener|open_path", { path: join(home, ".quillmar") })).toEqual({ ok: null });
    expect(await call("plugin:opener|open_path", { path: join(home, ".quillmar", "logs") })).toEqual({ ok: null });
    for (const path of [`${home}/.quillmar/../.ssh`, join(home, ".quillmar", "escape"), join(home, ".ssh")]) {
      expect(await call("plugin:opener|open_path", { path })).toEqual({ error: `not allowed to open path ${path}` });
    }
    expect(await call("plugin:opener|open_path", { path: join(home, ".quillmar"), with: "sh" })).toEqual({
      error: "opening with a program chosen by the page is not allowed",
    });
    expect(opened()).toEqual([
      { kind: "url", target: "https://example.com/x" },
      { kind: "url", target: "mailto:a@example.com" },
      { kind: "path", target: join(home, ".quillmar") },
      { kind: "path", target: join(home, ".quillmar", "logs") },
    ]);
  });

  it("sends new-window links to the opener, and leaves file links to the page", async () => {
    const before = opened().length;
    await wd.inPage(`
      for (const [href, target] of [["https://example.org/a", "_blank"], ["file:///etc/hosts", "_blank"], ["https://example.org/same", ""]]) {
        const a = document.createElement("a");
        a.href = href; a.target = target; a.textContent = "x";
        let prevented = null;
        a.addEventListener("click", (e) => { prevented = e.defaultPrevented; });
        document.body.appendChild(a);
        // Stop navigation of the links the shim leaves alone.
        document.addEventListener("click", (e) => e.preventDefault(), { once: true });
        a.click();
        a.remove();
      }
      await new Promise((r) => setTimeout(r, 300));`);
    expect(opened().slice(before)).toEqual([{ kind: "url", target: "https://example.org/a" }]);
  });

  it("refuses a call with a wrong or missing invoke key", async () => {
    const answers = await wd.inPage<string[]>(`
      const out = [];
      for (const key of ["wrong", null]) {
        const headers = { "Content-Type": "application/json", "Quillmar-Callback": "1", "Quillmar-Error": "2" };
        if (key) headers["Quillmar-Invoke-Key"] = key;
        const r = await fetch("ipc://localhost/agent_control_token", { method: "POST", body: "{}", headers });
        out.push(r.headers.get("Quillmar-Response") + " " + await r.text());
      }
      return out;`);
    expect(answers).toEqual(['error "invalid invoke key"', 'error "missing Quillmar-Invoke-Key header"']);
  });

  it("gives a framed local page neither the bridge nor any command", async () => {
    const result = await wd.inPage<string>(`
      const got = new Promise((r) => window.addEventListener("message", (e) => r(e.data), { once: true }));
      const frame = document.createElement("iframe");
      frame.src = "http://127.0.0.1:${framePort}/frame.html";
      document.body.appendChild(frame);
      return await got;`);
    const out = JSON.parse(result) as Record<string, string>;
    expect(out.global).toBe("undefined");
    expect(out.handler).toBe("undefined");
    expect(out.agent_control_token).not.toContain("e2e-bridge-token");
    expect(out.set_start_at_login).not.toBe("true");
    expect(existsSync(paths.autostart())).toBe(false);
  });

  it("answers hostile input with an error and goes on: alive, responsive, memory bounded", async () => {
    const pid = appPid();
    expect(pid).toBeDefined();
    const baseline = rssMiB(pid!);
    const deep = (n: number) => `"${"[".repeat(n)}${"]".repeat(n)}"`;
    const tooDeep = "invalid args: the JSON nests deeper than 128 levels";
    const shape = "`filters` must be a list of {name, extensions} with texts";
    // Each case is a script that sends the input through `raw` and answers {ok} or {error}.
    const cases: { name: string; send: string; answer: { error: string | RegExp } | { ok: unknown } }[] = [
      { name: "dialog open with a text for a flag", send: `raw.scheme("plugin:dialog|open", '{"options":{"directory":"yes"}}')`,
        answer: { error: "invalid args `options` for command `open`: `directory` must be a boolean" } },
      { name: "dialog open with a number for a flag", send: `raw.scheme("plugin:dialog|open", '{"options":{"multiple":1}}')`,
        answer: { error: "invalid args `options` for command `open`: `multiple` must be a boolean" } },
      { name: "dialog save with a filter named by a number",
        send: `raw.scheme("plugin:dialog|save", '{"options":{"filters":[{"name":5,"extensions":["txt"]}]}}')`,
        answer: { error: `invalid args \`options\` for command \`save\`: ${shape}` } },
      { name: "a script message whose rawBody is a text",
        send: `raw.message('"cmd":"plugin:app|version","payload":[1],"rawBody":"yes","options":{}')`,
        answer: { error: "invalid IPC message: `rawBody` has the wrong type" } },
      { name: "a script message nested 200,000 deep",
        send: `raw.message('"cmd":"plugin:app|version","payload":' + ${deep(200_000)} + ',"rawBody":false,"options":{}')`,
        answer: { error: tooDeep } },
      { name: "a call nested 200,000 deep", send: `raw.scheme("plugin:app|version", ${deep(200_000)})`, answer: { error: tooDeep } },
      { name: "tray_update nested 60,000 deep", send: `raw.scheme("tray_update", '{"state":' + ${deep(60_000)} + "}")`,
        answer: { error: tooDeep } },
      { name: "set_start_at_login nested 60,000 deep",
        send: `raw.scheme("set_start_at_login", '{"enabled":' + ${deep(60_000)} + "}")`, answer: { error: tooDeep } },
      { name: "a repeated key", send: `raw.scheme("set_start_at_login", '{"enabled":true,"enabled":"no"}')`,
        answer: { error: 'invalid args `enabled` for command `set_start_at_login`: invalid type: string "no", expected a boolean' } },
      { name: "a number beyond a double", send: `raw.scheme("plugin:path|resolve_directory", '{"directory":1e400}')`,
        answer: { error: /^invalid args: \[json\.exception\.out_of_range\.406\] number overflow/ } },
      { name: "a count beyond any integer",
        send: `raw.scheme("plugin:http|fetch", '{"clientConfig":{"method":"GET","url":"http://127.0.0.1:36121/","headers":[],"maxRedirections":1e308}}')
          .then((r) => (typeof r.ok === "number" ? { ok: "a request id" } : r))`,
        answer: { ok: "a request id" } },
      { name: "invalid UTF-8", send: `raw.scheme("plugin:app|version", new Uint8Array([123, 34, 255, 34, 58, 49, 125]))`,
        answer: { error: /^invalid args: \[json\.exception\.parse_error\.101\].*ill-formed UTF-8/ } },
      { name: "a negative resource id", send: `raw.scheme("plugin:resources|close", '{"rid":-1}')`,
        answer: { error: "invalid args `rid` for command `close`: invalid type, expected a resource id" } },
    ];
    for (const c of cases) {
      const answer = await wd.inPage<{ ok?: unknown; error?: string }>(`${rawCalls} return await ${c.send};`);
      if ("ok" in c.answer || typeof c.answer.error === "string") expect(answer, c.name).toEqual(c.answer);
      else expect(answer.error, c.name).toMatch(c.answer.error);
      expect(alive(pid!), c.name).toBe(true);
      expect(await call("plugin:app|version"), c.name).toEqual({ ok: "2.17.5" });
      expect(rssMiB(pid!) - baseline, c.name).toBeLessThan(256);
    }
    expect(existsSync(paths.autostart())).toBe(false);
  });

  it("keeps the main frame on the application: other pages are refused before they load", async () => {
    const start = await wd.inPage<string>("window.__marker = 42; return location.href;");
    for (const target of ["about:blank", "about:srcdoc", `http://127.0.0.1:${framePort}/main.html`]) {
      const asked = frameRequests.length;
      await wd.inPage(`setTimeout(() => { location.href = ${JSON.stringify(target)}; }, 0); return null;`);
      // The loopback page is asked for and its answer refused; the empty pages are refused at once.
      if (target.startsWith("http")) expect(await until(() => frameRequests.length > asked)).toBe(true);
      await new Promise((r) => setTimeout(r, 500));
      expect(await wd.inPage("return [location.href, window.__marker];"), target).toEqual([start, 42]);
      expect(await call("plugin:app|version"), target).toEqual({ ok: "2.17.5" });
    }
    expect(frameRequests).not.toContain("/ran");
  });

  it("falls back to script messages when the scheme fails, for the rest of the page's life", async () => {
    const answers = await wd.inPage<unknown[]>(`
      const original = window.fetch;
      let schemeCalls = 0;
      window.fetch = (url, init) => {
        if (String(url).startsWith("ipc:")) { schemeCalls++; return Promise.reject(new TypeError("blocked")); }
        return original(url, init);
      };
      const out = [await g.invoke("agent_control_token"), await g.invoke("plugin:app|version")];
      try { await g.invoke("set_start_at_login", {}); } catch (e) { out.push(String(e).slice(0, 20)); }
      window.fetch = original;
      out.push(await g.invoke("updater_key_present"));
      out.push(schemeCalls);
      return out;`);
    expect(answers).toEqual(["e2e-bridge-token", "2.17.5", "invalid args `enable", true, 1]);
  });

  it("quits through quit_app", async () => {
    // The application may be gone before the script's answer comes back.
    await wd.inPage(`g.invoke("quit_app"); return null;`).catch(() => undefined);
    const status = () => wd.request("GET", `/session/${wd.session}/url`).then((v) => typeof v === "string", () => false);
    expect(await until(async () => !(await status()))).toBe(true);
  });
});
