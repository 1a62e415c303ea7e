#!/usr/bin/env node
// Writes THIRD_PARTY_NOTICES.txt from what the application really ships:
//   - the npm packages whose code is in the built page (the list the page build writes beside
//     it, plus packages that announce themselves with a "/*! name vX" banner in the built files,
//     as Tailwind's style sheet does), each with its name, version and licence texts;
//   - the Debian packages of the libraries the executable links and of the libraries it loads at
//     run time, and of the headers compiled into it, each with its copyright file.
// Anything shipped without a licence text stops the build with its name.
//
//   generate.mjs --page-packages <list.json> --page-dist <dir> --binary <executable>
//                [--loaded <soname>[|<soname>...]]... [--compiled-in <header>]...
//                --title <text> --out <file>
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, renameSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";

class Refusal extends Error {}

function parseArgs(argv) {
  const args = { loaded: [], compiledIn: [] };
  for (let i = 0; i < argv.length; i += 2) {
    const [key, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Refusal(`${key} needs a value`);
    switch (key) {
      case "--page-packages": args.pagePackages = value; break;
      case "--page-dist": args.pageDist = value; break;
      case "--binary": args.binary = value; break;
      case "--loaded": args.loaded.push(value.split("|")); break;
      case "--compiled-in": args.compiledIn.push(value); break;
      case "--title": args.title = value; break;
      case "--out": args.out = value; break;
      default: throw new Refusal(`unknown option ${key}`);
    }
  }
  for (const key of ["pagePackages", "pageDist", "binary", "title", "out"])
    if (!args[key]) throw new Refusal(`--${key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)} is required`);
  return args;
}

function filesBelow(dir, base = dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...filesBelow(path, base));
    else out.push(relative(base, path));
  }
  return out.sort();
}

const licenceFile = /^(licen[cs]e|copying)([-_.].*)?$/i;
const noticeFile = /^notice([-_.].*)?$/i;

function licenceIdentifier(manifest) {
  const { license, licenses } = manifest;
  if (typeof license === "string") return license;
  if (license && typeof license.type === "string") return license.type;
  if (Array.isArray(licenses)) return licenses.map((l) => l?.type ?? l).filter(Boolean).join(" OR ");
  return "";
}

/** A package's licence files (and NOTICE files, which Apache-2.0 asks to pass on) as text. */
function packageTexts(dir) {
  const names = readdirSync(dir).filter((n) => statSync(join(dir, n)).isFile()).sort();
  const texts = (re) =>
    names
      .filter((n) => re.test(n))
      .map((n) => readFileSync(join(dir, n), "utf8").replace(/\r\n?/g, "\n").trim())
      .filter((t) => t !== "");
  return { licences: texts(licenceFile), notices: texts(noticeFile) };
}

// "/*! tailwindcss v4.3.5 | MIT License | https://tailwindcss.com */"
const banner = /\/\*!\s*((?:@[\w.-]+\/)?[\w.-]+) v(\d+\.\d+\.\d+[\w.+-]*)/g;

function pagePackages(listPath, dist) {
  const list = JSON.parse(readFileSync(listPath, "utf8"));
  const shipped = filesBelow(dist);
  if (JSON.stringify(shipped) !== JSON.stringify([...list.files].sort()))
    throw new Refusal(`${listPath} was written by another build of the page than the one in ${dist}: build the page again`);
  if (list.unowned?.length > 0)
    throw new Refusal(`these modules are in the page but belong to no npm package with a name:\n  ${list.unowned.join("\n  ")}`);
  const packages = new Map(list.packages.map((p) => [`${p.name}@${p.version}`, { ...p }]));
  for (const file of shipped) {
    if (!/\.(css|js)$/.test(file)) continue;
    for (const [, name, version] of readFileSync(join(dist, file), "utf8").matchAll(banner)) {
      if (packages.has(`${name}@${version}`)) continue;
      const dir = join(list.root, "node_modules", name);
      const manifest = join(dir, "package.json");
      const found = existsSync(manifest) ? JSON.parse(readFileSync(manifest, "utf8")) : null;
      if (found?.version !== version)
        throw new Refusal(`the page carries ${name} ${version} (${file}), but ${dir} does not hold that version`);
      packages.set(`${name}@${version}`, { name, version, dir });
    }
  }
  const refused = [];
  const entries = [];
  for (const p of [...packages.values()].sort((a, b) => a.name.localeCompare(b.name))) {
    if (!existsSync(join(p.dir, "package.json")))
      throw new Refusal(`${p.name} ${p.version} is no longer in ${p.dir}: build the page again`);
    const manifest = JSON.parse(readFileSync(join(p.dir, "package.json"), "utf8"));
    const { licences, notices } = packageTexts(p.dir);
    if (licences.length === 0) refused.push(`${p.name} ${p.version} (${p.dir})`);
    entries.push({ heading: `${p.name} ${p.version}`, licence: licenceIdentifier(manifest), texts: [...licences, ...notices] });
  }
  if (refused.length > 0)
    throw new Refusal(`these npm packages are in the page but ship no licence text:\n  ${refused.join("\n  ")}`);
  return entries;
}

function run(cmd, args) {
  return execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

/** The output of a dpkg-query that may not find everything it was asked about: it still prints
 *  what it found, and fails only at the end. */
function dpkgQuery(args) {
  try {
    return run("dpkg-query", args);
  } catch (error) {
    if (typeof error.stdout === "string") return error.stdout;
    throw error;
  }
}

/** The Debian package that installed each path, trying a path as given and as resolved (merged
 *  /usr systems list a library under either /lib or /usr/lib). One query for all of them. */
function owningPackages(paths) {
  const spellings = new Map();
  for (const path of paths) {
    const tries = new Set([path]);
    try {
      tries.add(realpathSync(path));
    } catch {
      /* reported below as unowned */
    }
    for (const p of [...tries]) tries.add(p.startsWith("/usr/") ? p.slice(4) : `/usr${p}`);
    spellings.set(path, [...tries]);
  }
  const owner = new Map();
  for (const line of dpkgQuery(["-S", ...new Set([...spellings.values()].flat())]).split("\n")) {
    const at = line.lastIndexOf(": ");
    if (at > 0) owner.set(line.slice(at + 2), line.slice(0, at).split(", ")[0]);
  }
  return new Map(paths.map((path) => [path, spellings.get(path).map((p) => owner.get(p)).find(Boolean) ?? null]));
}

function linkedLibraries(binary) {
  const needed = [...run("readelf", ["-d", "--wide", binary]).matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
  const resolved = new Map();
  for (const line of run("ldd", [binary]).split("\n")) {
    const m = line.match(/^\s*(\S+) => (\/\S+)/);
    if (m) resolved.set(m[1], m[2]);
  }
  return needed.map((soname) => {
    const path = resolved.get(soname);
    if (!path) throw new Refusal(`${binary} links ${soname}, which this system does not have`);
    return { soname, path };
  });
}

/** The first of a run-time library's names that the dynamic loader knows. */
function loadedLibrary(alternatives) {
  const cache = run("ldconfig", ["-p"]);
  for (const soname of alternatives) {
    const m = cache.match(new RegExp(`^\\s*${soname.replace(/[.+]/g, "\\$&")} \\(([^)]*)\\) => (\\S+)$`, "m"));
    if (m && m[1].includes("x86-64") === (process.arch === "x64")) return { soname, path: m[2] };
  }
  throw new Refusal(`none of ${alternatives.join(", ")} is installed, so its licence cannot be shipped`);
}

function debianEntries(items) {
  const owners = owningPackages(items.map((i) => i.path));
  const byPackage = new Map();
  for (const { what, path } of items) {
    const pkg = owners.get(path);
    if (!pkg) throw new Refusal(`${what} (${path}) comes from no Debian package, so its licence is unknown`);
    byPackage.set(pkg, [...(byPackage.get(pkg) ?? []), what]);
  }
  const packages = [...byPackage.keys()].sort();
  const versions = new Map(
    dpkgQuery(["-W", "-f=${Package}:${Architecture} ${Version}\n", ...packages])
      .split("\n")
      .filter(Boolean)
      .flatMap((line) => {
        const [pkg, version] = line.split(" ");
        return [[pkg, version], [pkg.replace(/:(all|[\w-]+)$/, ""), version]];
      }),
  );
  const refused = [];
  const entries = [];
  // Packages built from one source often carry the same copyright file; it is printed once.
  const printed = new Map();
  for (const pkg of packages) {
    const bare = pkg.split(":")[0];
    const copyright = `/usr/share/doc/${bare}/copyright`;
    const text = existsSync(copyright) ? readFileSync(copyright, "utf8").trim() : "";
    if (text === "") {
      refused.push(`${bare} (${byPackage.get(pkg).join(", ")})`);
      continue;
    }
    const heading = `${bare} ${versions.get(pkg) ?? versions.get(bare) ?? ""}`.trim();
    const same = printed.get(text);
    entries.push({ heading, licence: `for ${byPackage.get(pkg).join(", ")}`, texts: [same ? `The copyright file of ${same}, above.` : text] });
    if (!same) printed.set(text, bare);
  }
  if (refused.length > 0)
    throw new Refusal(`these Debian packages are linked but carry no copyright file:\n  ${refused.join("\n  ")}`);
  return entries;
}

const rule = "=".repeat(78);
const thin = "-".repeat(78);
const between = "\n\n·  ·  ·\n\n";

function section(title, intro, entries) {
  const parts = [`${rule}\n${title}\n${rule}\n\n${intro}\n`];
  parts.push(entries.map((e) => `  ${e.heading}${e.licence ? ` — ${e.licence}` : ""}`).join("\n") + "\n");
  for (const e of entries) {
    parts.push(`${thin}\n${e.heading}${e.licence ? ` — ${e.licence}` : ""}\n${thin}\n\n${e.texts.join(between)}\n`);
  }
  return parts.join("\n");
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const page = pagePackages(args.pagePackages, args.pageDist);
  const linked = linkedLibraries(args.binary).map((l) => ({ what: l.soname, path: l.path }));
  const loaded = args.loaded.map(loadedLibrary).map((l) => ({ what: `${l.soname} (loaded at run time)`, path: l.path }));
  const compiled = args.compiledIn.map((h) => ({ what: `${h} (compiled in)`, path: h }));
  const debian = debianEntries([...linked, ...loaded, ...compiled]);
  const text = [
    `${args.title}\n\nThis file lists the third-party software that ships with the application, with the licence\ntexts under which it is used.\n`,
    section("The user interface", "The window's page is built with these npm packages, whose code is part of it:", page),
    section("System libraries", "The application uses these Debian packages' libraries and headers:", debian),
  ].join("\n");
  mkdirSync(dirname(args.out), { recursive: true });
  // Renamed into place, so that an interrupted build never leaves half a file that looks done.
  writeFileSync(`${args.out}.part`, text);
  renameSync(`${args.out}.part`, args.out);
}

try {
  main();
} catch (error) {
  if (!(error instanceof Refusal)) throw error;
  process.stderr.write(`THIRD_PARTY_NOTICES.txt: ${error.message}\n`);
  process.exit(1);
}
