// Runs the fake agent: tsx tests/support/fake-agent/main.ts [--port N]
import { createFakeAgent, defaultPort } from "./index";

function portFromArgs(args: string[]): number {
  const at = args.indexOf("--port");
  if (at < 0) return defaultPort;
  const port = Number(args[at + 1]);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`bad port: ${args[at + 1]}`);
  return port;
}

const agent = await createFakeAgent();
const port = await agent.listen(portFromArgs(process.argv.slice(2)));
// Test harnesses wait for this line before they start.
console.log(`fake agent listening on http://127.0.0.1:${port}`);

const stop = () => {
  void agent.close().then(() => process.exit(0));
};
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
