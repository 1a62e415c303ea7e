// Line diffs of a tool's old and new texts and of unified patch texts, in the
// shape the diff view draws.
import { parsePatch, structuredPatch, type StructuredPatchHunk } from "diff";
import { isBlobReference, type TextOrBlob } from "@/transcript";

export interface DisplayLine {
  marker: "+" | "-" | " ";
  text: string;
}

export interface DisplayHunk {
  oldStart: number;
  oldLines: number;
  newStart: number;
  newLines: number;
  lines: DisplayLine[];
}

export interface PatchFile {
  path: string;
  hunks: DisplayHunk[];
}

/** Lines drawn before the rest is offered. */
export const diffLineCap = 400;

/** Beyond this many edits jsdiff gives up, so a pathological pair never blocks the page. */
const maxEditLength = 20_000;

/** Nor may one diff hold the page's thread longer than this, in milliseconds: the edit cap bounds
 *  edits, not time, and a file of 8,000 lines rewritten line by line stays under it for a minute.
 *  Diffs are computed away from the page's thread where they can be, with a longer limit; on it,
 *  a small diff is tried first for a few milliseconds, so that it is drawn at once. */
export const diffTimeLimit = 40;
const quickDiffTimeLimit = 8;
export const workerDiffTimeLimit = 5_000;

export function toDisplayHunks(hunks: StructuredPatchHunk[]): DisplayHunk[] {
  return hunks.map((hunk) => {
    const lines: DisplayLine[] = [];
    for (const line of hunk.lines) {
      const marker = line[0];
      // Anything else, such as the "\ No newline at end of file" note, is not a line of the file.
      if (marker === "+" || marker === "-" || marker === " ") lines.push({ marker, text: line.slice(1) });
    }
    return { oldStart: hunk.oldStart, oldLines: hunk.oldLines, newStart: hunk.newStart, newLines: hunk.newLines, lines };
  });
}

/** Hunks of two texts (old null for a new file); null when jsdiff gives up, at its edit cap or its
 *  time limit. */
export function diffTexts(oldText: string | null, newText: string, context = 3, timeLimit = diffTimeLimit): DisplayHunk[] | null {
  const patch = structuredPatch("a", "b", oldText ?? "", newText, "", "", { context, maxEditLength, timeout: timeLimit });
  return patch ? toDisplayHunks(patch.hunks) : null;
}

type DiffSides = { oldText: TextOrBlob | null; newText: TextOrBlob };
type Hunks = DisplayHunk[] | null;

// Diffs are kept per entry and per pair of texts: an update of a tool call reads its content
// afresh, and the same texts must not be diffed again for the new entry.
const byEntry = new WeakMap<object, Hunks>();
const byTexts = new Map<string, { newText: string; hunks: Hunks; size: number }[]>();
let textsHeld = 0;
const textsHeldLimit = 8_000_000;

function rememberTexts(oldText: string, newText: string, hunks: Hunks): void {
  const size = oldText.length + newText.length;
  if (size > textsHeldLimit) return;
  const pairs = byTexts.get(oldText) ?? [];
  pairs.push({ newText, hunks, size });
  byTexts.set(oldText, pairs);
  textsHeld += size;
  // The oldest pairs go first; a map keeps its keys in the order they came.
  for (const [key, list] of byTexts) {
    if (textsHeld <= textsHeldLimit) break;
    for (const pair of list) textsHeld -= pair.size;
    byTexts.delete(key);
  }
}

/** The hunks of a diff entry when they are known, without computing them. */
function knownHunks(diff: DiffSides): Hunks | undefined {
  if (isBlobReference(diff.oldText) || isBlobReference(diff.newText)) return null;
  if (byEntry.has(diff)) return byEntry.get(diff) ?? null;
  const pair = byTexts.get(diff.oldText ?? "")?.find((p) => p.newText === diff.newText);
  if (pair) {
    byEntry.set(diff, pair.hunks);
    return pair.hunks;
  }
  return undefined;
}

function remember(diff: DiffSides, hunks: Hunks): Hunks {
  byEntry.set(diff, hunks);
  rememberTexts((diff.oldText as string | null) ?? "", diff.newText as string, hunks);
  return hunks;
}

function computeHunks(diff: DiffSides): Hunks {
  const known = knownHunks(diff);
  if (known !== undefined) return known;
  return remember(diff, diffTexts(diff.oldText as string | null, diff.newText as string));
}

/** Hunks of a diff entry; null while either side is a blob or when jsdiff gives up. Each pair of
 *  texts is diffed once however many views ask. */
export function diffHunks(diff: DiffSides, context = 3): Hunks {
  if (context !== 3) return isBlobReference(diff.oldText) || isBlobReference(diff.newText) ? null : diffTexts(diff.oldText, diff.newText, context);
  return computeHunks(diff);
}

// Views ask for their diffs while they draw. The task that draws them tries small diffs only, for
// a few milliseconds each and only until it has spent this long on them; every other diff goes to
// a worker, or, where there is none, to later tasks of the page, one each, within the time limit.
// So neither drawing a screen of edits nor any one diff holds the thread for long.
const taskBudget = 30;
const smallPair = 32_768;
const tinyPair = 4_096;
let spentInTask = 0;
let taskEnds = false;
const queue: DiffSides[] = [];
const waiting = new Map<DiffSides, Set<() => void>>();

function spend(ms: number): void {
  spentInTask += ms;
  if (taskEnds) return;
  taskEnds = true;
  setTimeout(() => {
    spentInTask = 0;
    taskEnds = false;
  }, 0);
}

function settle(diff: DiffSides, hunks: Hunks): void {
  remember(diff, hunks);
  const listeners = waiting.get(diff);
  waiting.delete(diff);
  for (const listener of listeners ?? []) listener();
}

function workQueue(): void {
  const diff = queue.shift();
  if (!diff) return;
  const start = performance.now();
  const hunks = diffTexts(diff.oldText as string | null, diff.newText as string);
  spend(performance.now() - start);
  settle(diff, hunks);
  if (queue.length > 0) setTimeout(workQueue, 0);
}

function onThePage(diff: DiffSides): void {
  queue.push(diff);
  if (queue.length === 1) setTimeout(workQueue, 0);
}

let worker: Worker | null | undefined;
let nextId = 0;
const sent = new Map<number, DiffSides>();

function diffWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = typeof Worker === "undefined" ? null : new Worker(new URL("./diff-worker.ts", import.meta.url), { type: "module" });
  } catch {
    worker = null;
  }
  worker?.addEventListener("message", (event: MessageEvent<{ id: number; hunks: Hunks }>) => {
    const diff = sent.get(event.data.id);
    sent.delete(event.data.id);
    if (diff) settle(diff, event.data.hunks);
  });
  // A worker that cannot run leaves its diffs, and every later one, to the page.
  worker?.addEventListener("error", () => {
    worker = null;
    for (const diff of sent.values()) onThePage(diff);
    sent.clear();
  });
  return worker;
}

function later(diff: DiffSides): void {
  const away = diffWorker();
  if (away === null) return onThePage(diff);
  const id = ++nextId;
  sent.set(id, diff);
  away.postMessage({ id, oldText: diff.oldText, newText: diff.newText });
}

/** The hunks of a diff entry now, or undefined when its texts are large, it takes more than a few
 *  milliseconds, or this task has spent its time on diffs: then they are computed away from the
 *  page's thread or in a later task (`onHunks` tells when). */
export function hunksOrLater(diff: DiffSides): Hunks | undefined {
  const known = knownHunks(diff);
  if (known !== undefined) return known;
  if (waiting.has(diff)) return undefined;
  const oldText = diff.oldText as string | null;
  const newText = diff.newText as string;
  const size = (oldText?.length ?? 0) + newText.length;
  // A few lines are diffed at once whatever the clock says: their worst case is a few thousand steps.
  if (size < tinyPair) return remember(diff, diffTexts(oldText, newText, 3, workerDiffTimeLimit));
  if (size < smallPair && spentInTask < taskBudget) {
    const start = performance.now();
    const hunks = diffTexts(oldText, newText, 3, quickDiffTimeLimit);
    const spent = performance.now() - start;
    spend(spent);
    // Given up within the quick limit for want of time, not at the edit cap: it goes on elsewhere.
    if (hunks !== null || spent < quickDiffTimeLimit) return remember(diff, hunks);
  }
  waiting.set(diff, new Set());
  later(diff);
  return undefined;
}

/** Calls `listener` once the hunks of `diff`, computed later, are known (at once when they already
 *  are); answers how to stop. */
export function onHunks(diff: DiffSides, listener: () => void): () => void {
  const listeners = waiting.get(diff);
  if (!listeners) {
    listener();
    return () => undefined;
  }
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const noFile = "/dev/null";

function stripSide(name: string): string {
  return name.startsWith("a/") || name.startsWith("b/") ? name.slice(2) : name;
}

/** The files of a unified patch text; a text that does not parse gives none. */
export function patchFiles(patch: string): PatchFile[] {
  let parsed: ReturnType<typeof parsePatch>;
  try {
    parsed = parsePatch(patch);
  } catch {
    return [];
  }
  const files: PatchFile[] = [];
  for (const file of parsed) {
    // A deleted file's new side is /dev/null: it is named by its old name.
    const names = [file.newFileName, file.oldFileName, file.index].filter((n): n is string => !!n && n !== noFile);
    const hunks = toDisplayHunks(file.hunks);
    // Text without any file header or hunk is not a file of the patch.
    if (names.length === 0 && hunks.length === 0) continue;
    files.push({ path: stripSide(names[0] ?? ""), hunks });
  }
  return files;
}

export function countChanges(hunks: DisplayHunk[]): { added: number; removed: number } {
  let added = 0;
  let removed = 0;
  for (const hunk of hunks) {
    for (const line of hunk.lines) {
      if (line.marker === "+") added++;
      else if (line.marker === "-") removed++;
    }
  }
  return { added, removed };
}

/** The hunks to draw under the line cap: whole hunks while the budget lasts, the hunk that crosses
 *  it cut to what remains, later ones left out. */
export function capHunks(hunks: DisplayHunk[], cap = diffLineCap): { shown: DisplayHunk[]; total: number } {
  const total = hunks.reduce((sum, hunk) => sum + hunk.lines.length, 0);
  if (total <= cap) return { shown: hunks, total };
  const shown: DisplayHunk[] = [];
  let budget = cap;
  for (const hunk of hunks) {
    if (budget <= 0) break;
    if (hunk.lines.length <= budget) {
      shown.push(hunk);
      budget -= hunk.lines.length;
    } else {
      shown.push({ ...hunk, lines: hunk.lines.slice(0, budget) });
      budget = 0;
    }
  }
  return { shown, total };
}

export type SplitCell = { number: number; text: string; marker: DisplayLine["marker"] } | null;

/** Rows of the side-by-side layout: a run of removed lines pairs row by row with the added run after it. */
export function splitRows(hunk: DisplayHunk): [SplitCell, SplitCell][] {
  const rows: [SplitCell, SplitCell][] = [];
  let oldNumber = hunk.oldStart;
  let newNumber = hunk.newStart;
  const lines = hunk.lines;
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    if (line.marker === " ") {
      rows.push([
        { number: oldNumber++, text: line.text, marker: " " },
        { number: newNumber++, text: line.text, marker: " " },
      ]);
      i++;
      continue;
    }
    const removed: SplitCell[] = [];
    while (i < lines.length && lines[i]!.marker === "-") removed.push({ number: oldNumber++, text: lines[i++]!.text, marker: "-" });
    const added: SplitCell[] = [];
    while (i < lines.length && lines[i]!.marker === "+") added.push({ number: newNumber++, text: lines[i++]!.text, marker: "+" });
    for (let row = 0; row < Math.max(removed.length, added.length); row++) rows.push([removed[row] ?? null, added[row] ?? null]);
  }
  return rows;
}

export type DiffLayout = "unified" | "split";

const layoutKey = "quillmar.sessions.diffLayout";

export function readDiffLayout(): DiffLayout {
  try {
    return localStorage.getItem(layoutKey) === "split" ? "split" : "unified";
  } catch {
    return "unified";
  }
}

export function storeDiffLayout(layout: DiffLayout): void {
  try {
    localStorage.setItem(layoutKey, layout);
  } catch {
    // The choice still holds for this view.
  }
}
