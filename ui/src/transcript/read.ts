// Lenient readers for relayed session records. A field of the wrong type reads
// as its default; nothing here throws.

export type Rec = Record<string, unknown>;

export function rec(value: unknown): Rec {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Rec) : {};
}

export function txt(value: unknown, fallback = ""): string {
  return typeof value === "string" ? value : fallback;
}

export function num(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

export function list(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

export function present(record: Rec, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(record, key);
}

export function texts(value: unknown): string[] {
  return list(value).filter((v): v is string => typeof v === "string");
}
