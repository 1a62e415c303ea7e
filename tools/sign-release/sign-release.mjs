#!/usr/bin/env node
// Signs a release package with minisign and writes the update manifest that names it.
// The secret key is given at run time; minisign asks for its password when it has one.
//
//   sign-release.mjs --secret-key KEY --package FILE --version X.Y.Z --url https://...
//                    [--notes TEXT | --notes-file FILE] [--pub-date DATE] [--platform KEY]
//                    [--trusted-comment TEXT] [--legacy] [--output manifest.json]
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { parseArgs } from "node:util";

function fail(text) {
  process.stderr.write(`sign-release: ${text}\n`);
  process.exit(1);
}

let values;
try {
  ({ values } = parseArgs({
    options: {
      "secret-key": { type: "string" },
      package: { type: "string" },
      version: { type: "string" },
      url: { type: "string" },
      notes: { type: "string" },
      "notes-file": { type: "string" },
      "pub-date": { type: "string" },
      platform: { type: "string", default: "linux-x86_64" },
      "trusted-comment": { type: "string" },
      legacy: { type: "boolean", default: false },
      output: { type: "string" },
      help: { type: "boolean", default: false },
    },
    strict: true,
  }));
} catch (error) {
  fail(error.message);
}
if (values.help) {
  process.stdout.write(readFileSync(new URL(import.meta.url), "utf8").split("\n").slice(1, 8).join("\n") + "\n");
  process.exit(0);
}
for (const name of ["secret-key", "package", "version", "url"]) {
  if (!values[name]) fail(`--${name} is required`);
}
if (!/^v?\d+\.\d+\.\d+(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$/.test(values.version)) {
  fail(`--version must be a semantic version: ${values.version}`);
}
if (!values.url.startsWith("https://")) fail(`--url must use https: ${values.url}`);
if (!existsSync(values.package)) fail(`no such package: ${values.package}`);
if (!existsSync(values["secret-key"])) fail(`no such secret key: ${values["secret-key"]}`);
if (values.notes !== undefined && values["notes-file"] !== undefined) {
  fail("give --notes or --notes-file, not both");
}
const notes = values["notes-file"] !== undefined ? readFileSync(values["notes-file"], "utf8") : (values.notes ?? "");

const work = mkdtempSync(join(tmpdir(), "sign-release-"));
try {
  const signatureFile = join(work, `${basename(values.package)}.minisig`);
  const args = ["-S", "-s", values["secret-key"], "-m", values.package, "-x", signatureFile];
  if (values.legacy) args.push("-l");
  if (values["trusted-comment"] !== undefined) args.push("-t", values["trusted-comment"]);
  const signed = spawnSync("minisign", args, { stdio: ["inherit", "ignore", "inherit"] });
  if (signed.error) fail(`cannot run minisign: ${signed.error.message}`);
  if (signed.status !== 0) fail(`minisign failed with status ${signed.status}`);

  const manifest = {
    version: values.version,
    notes,
    pub_date: values["pub-date"] ?? new Date().toISOString().replace(/\.\d{3}Z$/, "Z"),
    platforms: {
      [values.platform]: {
        url: values.url,
        signature: Buffer.from(readFileSync(signatureFile)).toString("base64"),
      },
    },
  };
  const text = JSON.stringify(manifest, null, 2) + "\n";
  if (values.output) writeFileSync(values.output, text);
  else process.stdout.write(text);
} finally {
  rmSync(work, { recursive: true, force: true });
}
