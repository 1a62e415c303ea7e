// A small in-memory stand-in for the agent's HTTP API, for tests only.
// Areas register their routes and live channels; tests drive the state through
// the control API under /__control.
import http from "node:http";
import { endHolds, releaseHold } from "./sse";

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type State = Record<string, Json>;

export interface RequestInfo {
  method: string;
  path: string;
  query: Record<string, string>;
  params: Record<string, string>;
  headers: Record<string, string>;
  body: string;
  json: Json | undefined;
}

export interface Reply {
  status?: number;
  json?: unknown;
  text?: string;
  /** A body sent piece by piece as the pieces come; the answer ends with them or when the client leaves. */
  chunks?: Iterable<string | Uint8Array> | AsyncIterable<string | Uint8Array>;
  headers?: Record<string, string>;
}

/** A handler that answers undefined leaves the request to the next route that matches. */
export type Handler = (req: RequestInfo, agent: FakeAgent) => Reply | undefined | Promise<Reply | undefined>;
export type ChannelProducer = (state: State) => Json;

interface Route {
  method: string;
  pattern: RegExp;
  names: string[];
  handler: Handler;
}

interface Scripted extends Reply {
  method: string;
  path: string;
  delayMs?: number;
  times?: number;
}

interface LoggedRequest {
  /** When it arrived, in ms since the epoch. */
  at: number;
  method: string;
  path: string;
  query: Record<string, string>;
  authorization: string | null;
  contentType: string | null;
  body: string;
}

interface EventClient {
  channels: string[];
  sent: Map<string, string>;
  res: http.ServerResponse;
}

function compile(path: string): { pattern: RegExp; names: string[] } {
  const names: string[] = [];
  const source = path
    .split("/")
    .map((part) => {
      if (part.startsWith(":")) {
        names.push(part.slice(1));
        return "([^/]+)";
      }
      return part.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    })
    .join("/");
  return { pattern: new RegExp(`^${source}$`), names };
}

export class FakeAgent {
  state: State;
  private readonly defaults: () => State;
  private readonly routes: Route[] = [];
  private readonly channels = new Map<string, ChannelProducer>();
  private readonly clients = new Set<EventClient>();
  private scripted: Scripted[] = [];
  private log: LoggedRequest[] = [];
  private sequence = 0;
  private server: http.Server | null = null;

  constructor(defaults: () => State) {
    this.defaults = defaults;
    this.state = defaults();
  }

  route(method: string, path: string, handler: Handler): void {
    this.routes.push({ method: method.toUpperCase(), ...compile(path), handler });
  }

  channel(name: string, producer: ChannelProducer): void {
    this.channels.set(name, producer);
  }

  /** Merges top-level keys into the state and pushes changed channels to open streams. */
  update(patch: State): void {
    Object.assign(this.state, patch);
    this.pushChanges();
  }

  reset(): void {
    this.state = this.defaults();
    this.scripted = [];
    this.log = [];
    this.closeStreams();
    endHolds();
  }

  closeStreams(): void {
    for (const client of this.clients) client.res.end();
    this.clients.clear();
  }

  private payload(channel: string): Json {
    const producer = this.channels.get(channel);
    return producer ? producer(this.state) : null;
  }

  private pushChanges(): void {
    for (const client of this.clients) {
      for (const channel of client.channels) {
        const text = JSON.stringify(this.payload(channel));
        if (client.sent.get(channel) === text) continue;
        client.sent.set(channel, text);
        this.sequence += 1;
        const delta = { bootId: String(this.state.bootId ?? "boot-1"), sequence: this.sequence, channel, payload: JSON.parse(text) as Json };
        client.res.write(`event: delta\ndata: ${JSON.stringify(delta)}\n\n`);
      }
    }
  }

  private openStream(req: RequestInfo, res: http.ServerResponse, origin: string | undefined): void {
    const mode = this.state.events;
    if (mode === "unsupported") {
      this.send(res, origin, { status: 405, text: "method not allowed" });
      return;
    }
    if (mode === "failing") {
      this.send(res, origin, { status: 503, json: { error: "events are down" } });
      return;
    }
    const wanted = req.query.channels ? req.query.channels.split(",").filter((c) => c !== "") : [...this.channels.keys()];
    const channels = wanted.filter((c) => this.channels.has(c));
    res.writeHead(200, { ...this.cors(origin), "Content-Type": "text/event-stream", "Cache-Control": "no-store" });
    const client: EventClient = { channels, sent: new Map(), res };
    const snapshotChannels: Record<string, Json> = {};
    for (const channel of channels) {
      const payload = this.payload(channel);
      client.sent.set(channel, JSON.stringify(payload));
      snapshotChannels[channel] = payload;
    }
    const snapshot = { bootId: String(this.state.bootId ?? "boot-1"), sequence: this.sequence, channels: snapshotChannels };
    res.write(`: connected\n\nevent: snapshot\ndata: ${JSON.stringify(snapshot)}\n\n`);
    this.clients.add(client);
    res.on("close", () => this.clients.delete(client));
  }

  private cors(origin: string | undefined): Record<string, string> {
    return {
      "Access-Control-Allow-Origin": origin ?? "*",
      "Access-Control-Allow-Headers": "Authorization, Content-Type, Range, anthropic-version",
      "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
      "Access-Control-Expose-Headers": "Content-Type, Content-Length",
      Vary: "Origin",
    };
  }

  private send(res: http.ServerResponse, origin: string | undefined, reply: Reply): void {
    const status = reply.status ?? 200;
    let body = "";
    const headers: Record<string, string> = { ...this.cors(origin), ...reply.headers };
    if (reply.json !== undefined) {
      body = JSON.stringify(reply.json);
      headers["Content-Type"] ??= "application/json";
    } else if (reply.text !== undefined) {
      body = reply.text;
      headers["Content-Type"] ??= "text/plain; charset=utf-8";
    }
    res.writeHead(status, headers);
    if (reply.chunks) {
      const chunks = reply.chunks;
      void (async () => {
        for await (const chunk of chunks) {
          if (res.destroyed) return;
          res.write(chunk);
        }
        res.end();
      })().catch(() => res.destroy());
      return;
    }
    res.end(status === 204 ? undefined : body);
  }

  private control(req: RequestInfo): Reply {
    const body = (req.json ?? {}) as Record<string, Json>;
    switch (`${req.method} ${req.path}`) {
      case "POST /__control/state":
        this.update(body as State);
        return { json: this.state };
      case "GET /__control/state":
        return { json: this.state };
      case "POST /__control/reset":
        this.reset();
        return { json: { ok: true } };
      case "GET /__control/requests":
        return { json: this.log };
      case "DELETE /__control/requests":
        this.log = [];
        return { status: 204 };
      case "POST /__control/respond":
        this.scripted.push(body as unknown as Scripted);
        return { json: { ok: true } };
      case "POST /__control/release":
        releaseHold();
        return { json: { ok: true } };
      case "POST /__control/close-streams":
        this.closeStreams();
        return { json: { ok: true } };
      case "GET /__control/streams":
        return { json: { events: this.clients.size } };
      default:
        return { status: 404, json: { error: "no such control" } };
    }
  }

  async handle(req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const origin = typeof req.headers.origin === "string" ? req.headers.origin : undefined;
    if (req.method === "OPTIONS") {
      res.writeHead(204, this.cors(origin));
      res.end();
      return;
    }
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const body = Buffer.concat(chunks).toString("utf8");
    let json: Json | undefined;
    try {
      json = body === "" ? undefined : (JSON.parse(body) as Json);
    } catch {
      json = undefined;
    }
    const info: RequestInfo = {
      method: (req.method ?? "GET").toUpperCase(),
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      params: {},
      headers: Object.fromEntries(Object.entries(req.headers).map(([k, v]) => [k, String(v)])),
      body,
      json,
    };
    if (info.path.startsWith("/__control/")) {
      this.send(res, origin, this.control(info));
      return;
    }
    this.log.push({
      at: Date.now(),
      method: info.method,
      path: info.path,
      query: info.query,
      authorization: info.headers.authorization ?? null,
      contentType: info.headers["content-type"] ?? null,
      body,
    });

    // The status answers without the token, as the agent's does: the shell's own probe sends none.
    const token = this.state.requireToken;
    const open = info.method === "GET" && info.path === "/api/status";
    if (!open && typeof token === "string" && token !== "" && info.headers.authorization !== `Bearer ${token}`) {
      this.send(res, origin, { status: 401, json: { error: "missing or wrong control token" } });
      return;
    }

    // A slow agent: each request named in `delays` (or every one, under "*") waits that many milliseconds first.
    const delays = this.state.delays;
    if (typeof delays === "object" && delays !== null && !Array.isArray(delays)) {
      const wait = delays[`${info.method} ${info.path}`] ?? delays["*"];
      if (typeof wait === "number" && wait > 0) await new Promise((r) => setTimeout(r, wait));
    }

    const index = this.scripted.findIndex((s) => s.method.toUpperCase() === info.method && s.path === info.path);
    if (index >= 0) {
      const scripted = this.scripted[index]!;
      if (scripted.times !== undefined && --scripted.times <= 0) this.scripted.splice(index, 1);
      if (scripted.delayMs) await new Promise((r) => setTimeout(r, scripted.delayMs));
      this.send(res, origin, scripted);
      return;
    }

    if (info.method === "GET" && info.path === "/api/events") {
      this.openStream(info, res, origin);
      return;
    }
    for (const route of this.routes) {
      if (route.method !== info.method) continue;
      const match = route.pattern.exec(info.path);
      if (!match) continue;
      route.names.forEach((name, i) => {
        info.params[name] = decodeURIComponent(match[i + 1] ?? "");
      });
      let reply: Reply | undefined;
      try {
        reply = await route.handler(info, this);
      } catch (error) {
        reply = { status: 500, json: { error: String(error) } };
      }
      if (reply === undefined) continue;
      this.send(res, origin, reply);
      return;
    }
    this.send(res, origin, { status: 404, text: "404 page not found" });
  }

  listen(port: number, host = "127.0.0.1"): Promise<number> {
    return new Promise((resolve, reject) => {
      const server = http.createServer((req, res) => {
        void this.handle(req, res).catch(() => {
          if (!res.headersSent) res.writeHead(500);
          res.end();
        });
      });
      server.on("error", reject);
      server.listen(port, host, () => {
        this.server = server;
        const address = server.address();
        resolve(typeof address === "object" && address ? address.port : port);
      });
    });
  }

  close(): Promise<void> {
    this.closeStreams();
    return new Promise((resolve) => {
      if (!this.server) return resolve();
      this.server.close(() => resolve());
      this.server.closeAllConnections();
    });
  }
}
