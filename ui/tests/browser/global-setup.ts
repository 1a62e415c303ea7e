import { buildPage } from "./harness";

// One build of the page for every file of the run.
export default async function setup(): Promise<void> {
  process.env.QUILLMAR_BROWSER_DIST = await buildPage();
}
