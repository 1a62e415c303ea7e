import type { Graphics, GpuReading } from "@/agent/api/local-models";
import { backendLabel, modalityTabOrder } from "@/look/display";

export interface DriverRow {
  label: string;
  value: string;
  amber: boolean;
}

export function driverRows(graphics: Graphics): DriverRow[] | null {
  if (graphics.detectedVendor === "" && graphics.detectedDriverVersion === "") return null;
  let driver = "not detected";
  if (graphics.detectedDriverVersion !== "") {
    driver = graphics.detectedDriverVersion;
    if (graphics.minimumDriverVersion !== "") driver += ` (needs ${graphics.minimumDriverVersion} or newer)`;
  }
  return [
    { label: "Graphics", value: graphics.detectedVendor !== "" ? graphics.detectedVendor : "—", amber: false },
    { label: "Driver", value: driver, amber: !graphics.driverSatisfiesMinimum },
    { label: "Vulkan", value: graphics.vulkanLoaderPresent ? "loader installed" : "loader not installed", amber: false },
  ];
}

/** The back-end a modality would run natively on this machine; empty when unknown. */
export function nativeBackendFor(graphics: Graphics, modality: string): string {
  const own = Object.prototype.hasOwnProperty.call(graphics.nativeBackends, modality) ? graphics.nativeBackends[modality]! : "";
  if (own !== "") return own;
  return modality === "voice" ? "cpu" : graphics.nativeBackend;
}

export interface EngineBuildRow {
  modality: string;
  selected: string;
  /** Why the selected build is slower than the machine allows; null when it is the native one. */
  slower: string | null;
}

export function engineBuildRows(graphics: Graphics): EngineBuildRow[] {
  const rows: EngineBuildRow[] = [];
  for (const modality of modalityTabOrder) {
    const selected = Object.prototype.hasOwnProperty.call(graphics.selectedBackends, modality) ? graphics.selectedBackends[modality]! : "";
    if (selected === "") continue;
    const native = nativeBackendFor(graphics, modality);
    rows.push({ modality, selected, slower: native !== "" && native !== selected ? `${backendLabel(native)} would be faster on this machine` : null });
  }
  return rows;
}

/** The included cards after the user flips one of them, ascending; an error text when none would stay included. */
export function nextGpuSelection(selected: readonly number[], flipped: number): number[] | string {
  const next = selected.includes(flipped) ? selected.filter((index) => index !== flipped) : [...selected, flipped];
  if (next.length === 0) return "at least one GPU must stay included";
  return [...new Set(next)].sort((a, b) => a - b);
}

/** The indices to send for a selection: none when every card is included. */
export function selectionRequest(gpus: readonly GpuReading[], selected: readonly number[]): number[] {
  return gpus.every((gpu) => selected.includes(gpu.index)) ? [] : [...selected];
}

/** A share as a whole percent, truncated, without the floating-point error of the product (0.29 × 100 is 28.999…). */
export function wholePercent(share: number): number {
  return Math.trunc(Number((share * 100).toPrecision(12)));
}
