import { readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { FakeAgent, type State } from "./server";

export { FakeAgent } from "./server";
export type { Json, State, RequestInfo, Reply } from "./server";

export const defaultPort = 36121;

interface Area {
  register(agent: FakeAgent): void;
  defaults?(): State;
}

/** Builds a fake agent from every area module in ./areas; an area is one file. */
export async function createFakeAgent(): Promise<FakeAgent> {
  const folder = join(dirname(fileURLToPath(import.meta.url)), "areas");
  const files = readdirSync(folder)
    .filter((name) => /\.(ts|js|mjs)$/.test(name) && !name.endsWith(".d.ts") && !name.includes(".test."))
    .sort();
  const areas: Area[] = [];
  for (const file of files) areas.push((await import(pathToFileURL(join(folder, file)).href)) as Area);
  const agent = new FakeAgent(() => Object.assign({}, ...areas.map((area) => area.defaults?.() ?? {})) as State);
  for (const area of areas) area.register(agent);
  return agent;
}
