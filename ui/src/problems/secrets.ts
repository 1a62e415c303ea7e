// Secrets the page has handled this run (gateway keys, launch keys, enrolment
// keys). Problem reports pass through `redactSecrets` before they are stored
// or sent, so a failure message that happens to echo one never leaves the page.

const known = new Set<string>();
const minimumLength = 8;

export function rememberSecret(secret: string): void {
  const text = secret.trim();
  if (text.length >= minimumLength) known.add(text);
}

export function redactSecrets(text: string): string {
  let out = text;
  for (const secret of known) {
    if (out.includes(secret)) out = out.split(secret).join("[secret]");
  }
  return out.replace(/\b(Bearer)\s+[A-Za-z0-9._~+/=-]+/gi, "$1 [secret]");
}

/** Forgets every remembered secret; only tests need this. */
export function forgetSecrets(): void {
  known.clear();
}
