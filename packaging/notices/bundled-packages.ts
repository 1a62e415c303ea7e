// A page build plugin that writes down which npm packages the built page really carries: the
// packages of every module that ended up in an emitted chunk, not whatever node_modules holds.
// The native build reads the list to write the third-party notices that ship with the
// application. The list lies beside the built page, not in it, since everything in the page's
// folder is embedded and served.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve, sep } from "node:path";

/** One package whose code is in the bundle. */
export interface BundledPackage {
  name: string;
  version: string;
  /** The package's folder, absolute. */
  dir: string;
}

/** What the native build reads: the packages, and the page files they were found in. */
export interface BundledPackages {
  /** The folder whose node_modules the packages came from. */
  root: string;
  /** Every file of the built page, relative to its folder, sorted: tells a stale list apart. */
  files: string[];
  packages: BundledPackage[];
  /** Modules from node_modules that belong to no named package, so whose licence is unknown. */
  unowned: string[];
}

// The slice of the bundler's plugin interface used here, so that this file needs no types from
// the page's dependencies.
interface OutputItem {
  type: "chunk" | "asset";
  moduleIds?: readonly string[];
}
interface Plugin {
  name: string;
  apply: "build";
  configResolved(config: { root: string; build: { outDir: string } }): void;
  writeBundle(options: unknown, bundle: Record<string, OutputItem>): void;
}

/** The folder of the nearest package.json above `from` that names a package (inner package.json
 *  files that only set the module type do not count), inside node_modules only. */
function packageOf(from: string, cache: Map<string, BundledPackage | null>): BundledPackage | null {
  let dir = from;
  const seen: string[] = [];
  let found: BundledPackage | null = null;
  for (;;) {
    const known = cache.get(dir);
    if (known !== undefined) {
      found = known;
      break;
    }
    seen.push(dir);
    const manifest = join(dir, "package.json");
    if (existsSync(manifest)) {
      const data = JSON.parse(readFileSync(manifest, "utf8")) as { name?: unknown; version?: unknown };
      if (typeof data.name === "string" && data.name !== "") {
        found = { name: data.name, version: typeof data.version === "string" ? data.version : "", dir };
        break;
      }
    }
    const parent = dirname(dir);
    if (parent === dir || !parent.split(sep).includes("node_modules")) break;
    dir = parent;
  }
  for (const d of seen) cache.set(d, found);
  return found;
}

/** Writes `<outDir>-packages.json` (ui/dist-packages.json) after every build of the page. */
export function bundledPackages(): Plugin {
  let root = "";
  let outDir = "";
  return {
    name: "quillmar:bundled-packages",
    apply: "build",
    configResolved(config) {
      root = config.root;
      outDir = resolve(config.root, config.build.outDir);
    },
    // Written once the whole bundle is on disk: the page shell joins it only late.
    writeBundle(_options, bundle) {
      const cache = new Map<string, BundledPackage | null>();
      const byKey = new Map<string, BundledPackage>();
      const unowned = new Set<string>();
      for (const item of Object.values(bundle)) {
        if (item.type !== "chunk") continue;
        for (const id of item.moduleIds ?? []) {
          // Virtual modules start with a NUL byte; query suffixes are not part of the path.
          if (id.startsWith("\0") || !id.split(sep).includes("node_modules")) continue;
          const path = id.split("?")[0]!;
          const pkg = packageOf(dirname(path), cache);
          if (pkg) byKey.set(`${pkg.name}@${pkg.version}`, pkg);
          else unowned.add(path);
        }
      }
      const packages = [...byKey.values()].sort((a, b) => a.name.localeCompare(b.name) || a.version.localeCompare(b.version));
      const list: BundledPackages = { root, files: Object.keys(bundle).sort(), packages, unowned: [...unowned].sort() };
      writeFileSync(`${outDir}-packages.json`, `${JSON.stringify(list, null, 2)}\n`);
    },
  };
}
