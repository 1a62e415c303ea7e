// Starts the test fake agent on a free port and points the page's agent traffic at it.
// Node's modules are loaded by name so that the page's own type checking, which
// knows only browser globals, never sees Node's types.
import { vi } from "vitest";

interface Stream {
  on(event: "data", listener: (chunk: { toString(): string }) => void): void;
}

interface ChildProcess {
  stdout: Stream | null;
  stderr: Stream | null;
  exitCode: number | null;
  on(event: "exit", listener: (code: number | null) => void): void;
  once(event: "exit", listener: (code: number | null) => void): void;
  kill(signal: string): boolean;
}

interface NodeModules {
  spawn(command: string, args: string[], options: { stdio: string[] }): ChildProcess;
  existsSync(path: string): boolean;
}

async function nodeModules(): Promise<NodeModules> {
  const childProcess = "node:child_process";
  const fs = "node:fs";
  const { spawn } = (await import(/* @vite-ignore */ childProcess)) as Pick<NodeModules, "spawn">;
  const { existsSync } = (await import(/* @vite-ignore */ fs)) as Pick<NodeModules, "existsSync">;
  return { spawn, existsSync };
}

// Worked out from the text of the module's address: under jsdom the URL class resolves file addresses wrongly.
const root = decodeURIComponent(import.meta.url.replace(/^file:\/\//, "")).replace(/ui\/src\/agent\/api\/testing\/[^/]+$/, "");
const tsx = `${root}tests/node_modules/.bin/tsx`;
const main = `${root}tests/support/fake-agent/main.ts`;

export interface RunningFakeAgent {
  base: string;
  control(path: string, body?: unknown): Promise<unknown>;
  requests(): Promise<{ method: string; path: string; query: Record<string, string>; body: string }[]>;
  stop(): Promise<void>;
}

export async function startFakeAgent(): Promise<RunningFakeAgent> {
  const { spawn, existsSync } = await nodeModules();
  if (!existsSync(tsx)) throw new Error(`the test fake agent needs ${tsx}; run npm install in tests/`);
  const child: ChildProcess = spawn(tsx, [main, "--port", "0"], { stdio: ["ignore", "pipe", "pipe"] });
  const port = await new Promise<number>((resolve, reject) => {
    let seen = "";
    child.stdout?.on("data", (chunk) => {
      seen += chunk.toString();
      const match = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(seen);
      if (match) resolve(Number(match[1]));
    });
    child.stderr?.on("data", (chunk) => (seen += chunk.toString()));
    child.on("exit", (code) => reject(new Error(`the fake agent exited (${code}): ${seen}`)));
  });
  const base = `http://127.0.0.1:${port}`;
  const realFetch = globalThis.fetch;
  vi.stubGlobal("fetch", (input: string | URL | Request, init?: RequestInit) => {
    const url = String(input instanceof Request ? input.url : input).replace("http://127.0.0.1:36121", base);
    return realFetch(url, init);
  });
  const control = async (path: string, body?: unknown) => {
    const response = await realFetch(base + path, {
      method: body === undefined && path !== "/__control/reset" ? "GET" : "POST",
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    return text === "" ? null : (JSON.parse(text) as unknown);
  };
  return {
    base,
    control,
    requests: async () => (await control("/__control/requests")) as Awaited<ReturnType<RunningFakeAgent["requests"]>>,
    stop: async () => {
      vi.unstubAllGlobals();
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await exited;
      }
    },
  };
}
