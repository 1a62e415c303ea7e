// The copied command line runs in a real shell with a stand-in curl that writes back its
// arguments: whatever a model name, a prompt or a hand-typed body holds, curl receives it
// unchanged and nothing else runs.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildCurlCommand, endpointFor, exampleBody } from "./playground-model";

interface Node {
  execFileSync(file: string, args: string[], options: { env: Record<string, string>; cwd: string; encoding: "utf8" }): string;
  mkdtempSync(prefix: string): string;
  writeFileSync(path: string, text: string, options: { mode: number }): void;
  readdirSync(path: string): string[];
  rmSync(path: string, options: { recursive: boolean; force: boolean }): void;
  existsSync(path: string): boolean;
}

// Node's modules are loaded by name so that the page's type checking never sees Node's types.
async function node(): Promise<Node> {
  const [child, fs] = await Promise.all(["node:child_process", "node:fs"].map((name) => import(/* @vite-ignore */ name)));
  return { ...(child as Pick<Node, "execFileSync">), ...(fs as Omit<Node, "execFileSync">) };
}

let n: Node;
let work: string;
let bin: string;
const shells: string[] = [];

beforeAll(async () => {
  n = await node();
  work = n.mkdtempSync("/tmp/quillmar-curl-");
  bin = n.mkdtempSync("/tmp/quillmar-curl-bin-");
  n.writeFileSync(`${bin}/curl`, '#!/bin/sh\nfor argument in "$@"; do printf \'%s\\0\' "$argument"; done\n', { mode: 0o755 });
  for (const shell of ["/bin/sh", "/usr/bin/bash", "/bin/bash", "/usr/bin/zsh", "/bin/zsh"]) {
    if (n.existsSync(shell) && !shells.some((s) => s.endsWith(shell.split("/").pop()!))) shells.push(shell);
  }
});
afterAll(() => {
  n?.rmSync(work, { recursive: true, force: true });
  n?.rmSync(bin, { recursive: true, force: true });
});

function run(shell: string, command: string): string[] {
  const out = n.execFileSync(shell, ["-c", command], {
    env: { PATH: `${bin}:/usr/bin:/bin`, QUILLMAR_KEY: "qk-test-key", HOME: work },
    cwd: work,
    encoding: "utf8",
  });
  return out.split("\0").slice(0, -1);
}

const hostile = [
  `it's a "quote"`,
  "$(touch pwned-dollar)",
  "`touch pwned-backtick`",
  "'; touch pwned-quote; echo '",
  "one\ntwo\n'\n$(touch pwned-newline)\n",
  "back\\slash \\' \\\" end\\",
  "$QUILLMAR_KEY ${HOME} !! ~ * ?",
  "tab\there \r carriage",
  "Zoë’s 模型 🚀",
  "-d @/etc/passwd",
];

describe("the curl command line in a shell", () => {
  it("has a shell to run in", () => expect(shells.length).toBeGreaterThan(0));

  it.each(hostile)("keeps %j as one argument in a model name and a prompt", (text) => {
    const body = JSON.parse(exampleBody(endpointFor("openai-chat"), text)) as { messages: { content: string }[] };
    body.messages[1]!.content = text;
    const command = buildCurlCommand(endpointFor("openai-chat"), JSON.stringify(body, null, 2));
    for (const shell of shells) {
      const args = run(shell, command);
      expect(args.slice(0, 7)).toEqual([
        "-N",
        "http://127.0.0.1:36121/v1/chat/completions",
        "-H",
        "Authorization: Bearer qk-test-key",
        "-H",
        "Content-Type: application/json",
        "-d",
      ]);
      expect(args).toHaveLength(8);
      expect(JSON.parse(args[7]!)).toEqual(body);
      expect(n.readdirSync(work)).toEqual([]);
    }
  });

  it.each(hostile)("sends a hand-typed body holding %j exactly as typed", (text) => {
    const command = buildCurlCommand(endpointFor("anthropic-messages"), `{"model": ${text}`);
    for (const shell of shells) {
      const args = run(shell, command);
      expect(args).toEqual([
        "http://127.0.0.1:36121/v1/messages",
        "-H",
        "x-api-key: qk-test-key",
        "-H",
        "Content-Type: application/json",
        "-H",
        "anthropic-version: 2023-06-01",
        "-d",
        `{"model": ${text}`,
      ]);
      expect(n.readdirSync(work)).toEqual([]);
    }
  });
});
