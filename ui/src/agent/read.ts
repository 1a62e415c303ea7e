// Lenient readers for everything the agent sends: a missing or mistyped field
// reads as its default, so one odd field never breaks a screen.

export type JsonObject = Record<string, unknown>;

export function readObject(value: unknown): JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as JsonObject) : {};
}

export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function readText(value: unknown, fallback = ""): string {
  return typeof value === "string" ? value : fallback;
}

export function readNumber(value: unknown, fallback = 0): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

export function readOptionalNumber(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

export function readFlag(value: unknown, fallback = false): boolean {
  return typeof value === "boolean" ? value : fallback;
}

export function readList<T>(value: unknown, reader: (item: unknown) => T): T[] {
  return Array.isArray(value) ? value.map((item) => reader(item)) : [];
}

export function readTexts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}

export function readNumbers(value: unknown): number[] {
  return Array.isArray(value)
    ? value.filter((item): item is number => typeof item === "number" && Number.isFinite(item))
    : [];
}

export function readOptional<T>(value: unknown, reader: (item: unknown) => T): T | null {
  return value === null || value === undefined ? null : reader(value);
}

/** The list under `key` when `payload` is an object holding an array there, else nothing. */
export function listUnder(payload: unknown, key: string): unknown[] {
  const value = readObject(payload)[key];
  return Array.isArray(value) ? value : [];
}
