// The sidebar's width and collapsed sections, kept in browser storage between runs.

export const sidebarWidthKey = "quillmar.sidebar.width";
export const sidebarCollapsedKey = "quillmar.sidebar.collapsed";
export const minSidebarWidth = 200;
export const maxSidebarWidth = 440;
export const defaultSidebarWidth = 256;
export const sidebarWidthStep = 16;

export type CollapsedSections = Record<string, boolean>;

function read(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // Without storage the choice lasts for this run only.
  }
}

export const clampSidebarWidth = (width: number) => Math.min(maxSidebarWidth, Math.max(minSidebarWidth, width));

export function readSidebarWidth(): number {
  const text = read(sidebarWidthKey);
  const width = text === null || text.trim() === "" ? NaN : Number(text);
  return Number.isFinite(width) && width >= minSidebarWidth && width <= maxSidebarWidth ? width : defaultSidebarWidth;
}

export function writeSidebarWidth(width: number): void {
  write(sidebarWidthKey, String(width));
}

export function readCollapsedSections(): CollapsedSections {
  const text = read(sidebarCollapsedKey);
  if (text === null) return {};
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed !== null && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as CollapsedSections) : {};
  } catch {
    return {};
  }
}

export function writeCollapsedSections(collapsed: CollapsedSections): void {
  write(sidebarCollapsedKey, JSON.stringify(collapsed));
}
