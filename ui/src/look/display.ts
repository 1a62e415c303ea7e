// Words and numbers for the agent's keys and readings.
import type { EngineOffer } from "@/agent/api/local-models";

interface ModalityInfo {
  label: string;
  kind: string;
  unit: string;
  noun: string;
}

const modalities: Record<string, ModalityInfo> = {
  chat: { label: "Chat", kind: "CAPABILITY_KIND_CHAT", unit: "", noun: "answer quality" },
  coding: { label: "Code completion", kind: "CAPABILITY_KIND_CHAT", unit: "", noun: "completion quality" },
  image: { label: "Images", kind: "CAPABILITY_KIND_IMAGE_GENERATION", unit: "/image", noun: "image quality" },
  video: { label: "Video", kind: "CAPABILITY_KIND_VIDEO_GENERATION", unit: "/clip", noun: "clip quality" },
  "3d": { label: "3D", kind: "CAPABILITY_KIND_MODEL_3D_GENERATION", unit: "/model", noun: "model quality" },
  music: { label: "Music", kind: "CAPABILITY_KIND_MUSIC_GENERATION", unit: "/song", noun: "song quality" },
  voice: { label: "Voice", kind: "CAPABILITY_KIND_TEXT_TO_SPEECH", unit: "/sentence", noun: "voice quality" },
  speechToText: {
    label: "Speech to text",
    kind: "CAPABILITY_KIND_SPEECH_TO_TEXT",
    unit: "/min of audio",
    noun: "transcription quality",
  },
};

const known = (key: string): ModalityInfo | undefined =>
  Object.prototype.hasOwnProperty.call(modalities, key) ? modalities[key] : undefined;

export const modalityTabOrder = ["chat", "coding", "image", "video", "3d", "music", "voice", "speechToText"] as const;

export function modalityLabel(modality: string): string {
  return known(modality)?.label ?? modality;
}
export function capabilityKindOf(modality: string): string {
  return known(modality)?.kind ?? "";
}
export function resultUnit(modality: string): string {
  return known(modality)?.unit ?? "";
}
export function qualityNoun(modality: string): string {
  return known(modality)?.noun ?? "quality";
}

const kindLabels: Record<string, string> = {
  CAPABILITY_KIND_CHAT: "Chat",
  CAPABILITY_KIND_IMAGE_GENERATION: "Images",
  CAPABILITY_KIND_VIDEO_GENERATION: "Video",
  CAPABILITY_KIND_MODEL_3D_GENERATION: "3D",
  CAPABILITY_KIND_MUSIC_GENERATION: "Music",
  CAPABILITY_KIND_SPEECH_TO_TEXT: "Speech to text",
  CAPABILITY_KIND_TEXT_TO_SPEECH: "Voice",
};

function lookUp(table: Record<string, string>, key: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

export function kindLabel(kind: string): string {
  return lookUp(kindLabels, kind) ?? "";
}

const gradeColours: Record<string, string> = {
  blue: "#60A5FA",
  green: "#34D399",
  orange: "#FBBF24",
  grey: "#52525B",
  red: "#F87171",
};
const speedWords: Record<string, string> = { blue: "very fast", green: "fast", orange: "slow", red: "very slow" };

export function gradeColour(grade: string): string {
  return lookUp(gradeColours, grade) ?? "#F87171";
}
export function speedWord(grade: string): string {
  if (grade === "grey") return "";
  return lookUp(speedWords, grade) ?? "very slow";
}

const qualityWords: Record<string, string> = {
  basic: "basic",
  good: "good",
  "very good": "very good",
  frontier: "excellent",
};
export function qualityWord(tier: string): string {
  return lookUp(qualityWords, tier) ?? "";
}

const engineLabels: Record<string, string> = {
  ollama: "Ollama",
  llamacpp: "llama.cpp",
  whispercpp: "whisper.cpp",
  stablediffusioncpp: "stable-diffusion.cpp",
  trelliscpp: "trellis.cpp",
  acestepcpp: "ace-step.cpp",
  sherpaonnx: "sherpa-onnx",
};
export function engineLabel(engine: string): string {
  return lookUp(engineLabels, engine) ?? engine;
}

const backendLabels: Record<string, string> = {
  cuda: "CUDA",
  rocm: "ROCm",
  sycl: "SYCL",
  vulkan: "Vulkan",
  metal: "Metal",
  cpu: "CPU",
};
export function backendLabel(backend: string): string {
  return lookUp(backendLabels, backend) ?? backend;
}

export const agentDisplayNames: Record<string, string> = {
  "claude-code": "Claude Code",
  codex: "Codex",
  opencode: "OpenCode",
  pi: "Pi",
  hermes: "Hermes",
  openclaw: "OpenClaw",
  continue: "Continue",
  copilot: "GitHub Copilot",
  shell: "Terminal",
};
export function agentDisplayName(agent: string): string {
  return lookUp(agentDisplayNames, agent) ?? agent;
}

export function optionNote(modality: string, qualityTier: string, speedGrade: string): string {
  const q = qualityWord(qualityTier);
  const s = speedGrade === "" ? "" : speedWord(speedGrade);
  if (q === "" && s === "") return "";
  if (q === "") return s;
  if (s === "") return `${qualityNoun(modality)} ${q}`;
  return `${qualityNoun(modality)} ${q} · ${s}`;
}

export function specialtyLabel(specialty: string): string {
  return specialty === "coding" ? "code model" : specialty;
}

export function provenanceNote(describedBy: string | { describedBy?: string }): string {
  const key = typeof describedBy === "string" ? describedBy : (describedBy.describedBy ?? "");
  if (key === "receipt") return "no longer in the catalog · described by its install receipt · still yours, still starts";
  if (key === "file") return "described by its own file header · no download, no quality rating";
  return "";
}

export function optionTitle(option: { modelName: string; name: string }): string {
  return option.modelName !== "" ? option.modelName : option.name;
}

export function optionClass(option: { modelName: string; name: string }): string {
  if (option.modelName === "") return "";
  return option.name.replace(/-\d+$/, "").replace(/-class$/, " class");
}

export interface RunnerActivityInput {
  inFlight: number | null;
  lastUsedAt: string | null;
}

export function runnerActivity(status: RunnerActivityInput, now: number = Date.now()): string | null {
  if (status.inFlight === null && status.lastUsedAt === null) return null;
  if (status.inFlight !== null && status.inFlight > 0) return `in use now (${status.inFlight} in flight)`;
  if (status.lastUsedAt === null || status.lastUsedAt === "") return "not used since it started, nothing in flight";
  const used = Date.parse(status.lastUsedAt);
  if (Number.isNaN(used) || used > now) return "nothing in flight";
  const minutes = Math.floor((now - used) / 60_000);
  if (minutes < 1) return "used under a minute ago, nothing in flight";
  if (minutes < 120) return `idle for ${minutes} ${minutes === 1 ? "minute" : "minutes"}, nothing in flight`;
  return `idle for ${Math.floor(minutes / 60)} hours, nothing in flight`;
}

export function shortModelName(name: string): string {
  const slash = name.indexOf("/");
  return slash >= 0 ? name.slice(slash + 1) : name;
}

export function byteSize(bytes: number): string {
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(1)} GB`;
  if (bytes >= 1e6) return `${Math.round(bytes / 1e6)} MB`;
  if (bytes >= 1e3) return `${Math.round(bytes / 1e3)} KB`;
  return `${bytes} B`;
}

export function gibibyteSize(bytes: number): string {
  return `${(bytes / 1024 ** 3).toFixed(1)} GB`;
}

export function durationText(seconds: number): string {
  if (seconds < 1) return "<1 s";
  if (seconds < 100) return `~${Math.round(seconds)} s`;
  return `~${Math.round(seconds / 60)} min`;
}

export function shortGpuName(name: string): string {
  let short = name;
  for (const prefix of ["NVIDIA GeForce ", "NVIDIA ", "AMD Radeon ", "AMD "]) {
    if (short.startsWith(prefix)) short = short.slice(prefix.length);
  }
  if (short.endsWith(" (unified memory)")) short = short.slice(0, -" (unified memory)".length);
  return short === "" ? name : short;
}

export function loadColour(fraction: number): string {
  if (fraction >= 0.95) return "#F87171";
  if (fraction >= 0.85) return "#FBBF24";
  return "var(--text)";
}

export function temperatureColour(celsius: number): string {
  if (celsius >= 90) return "#F87171";
  if (celsius >= 80) return "#FBBF24";
  return "var(--text)";
}

export function oneDecimal(value: number): string {
  return value.toFixed(1);
}

export function engineBuildLabel(offer: Pick<EngineOffer, "engine" | "version" | "backend" | "variant">): string {
  let text = engineLabel(offer.engine);
  if (offer.version !== "") text += ` ${offer.version}`;
  if (offer.backend === "cpu") return `${text} · CPU build`;
  text += ` · ${backendLabel(offer.backend)} build`;
  if (offer.variant !== "") text += ` (${offer.variant})`;
  return text;
}

export function fallbackNote(offer: Pick<EngineOffer, "engine" | "nativeBackend" | "fallbackReason">): string {
  if (offer.nativeBackend === "" || offer.fallbackReason === "") return "";
  const native = backendLabel(offer.nativeBackend);
  if (offer.fallbackReason === "unpublished") return `no ${native} build of ${engineLabel(offer.engine)} yet`;
  return `${native} would be faster on this machine`;
}

export function relativeTime(time: string, fallback = "never", now: number = Date.now()): string {
  if (time === "") return fallback;
  const at = Date.parse(time);
  if (Number.isNaN(at) || at <= 0) return fallback;
  const minutes = Math.round((now - at) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours} h ago`;
  const days = Math.round(hours / 24);
  return days === 1 ? "yesterday" : `${days} days ago`;
}

/** "rgba(r, g, b, alpha)" of a "#rrggbb" colour. */
export function tintColor(color: string, alpha: number): string {
  const hex = color.replace("#", "");
  const channel = (at: number) => parseInt(hex.slice(at, at + 2), 16);
  return `rgba(${channel(0)}, ${channel(2)}, ${channel(4)}, ${alpha})`;
}

/** The word for a count: the singular for exactly one, else the plural. */
export function plural(count: number, one: string, many: string): string {
  return count === 1 ? one : many;
}

/** How long ago a moment was, in whole minutes, hours or days. */
export function ageText(date: Date, now: number = Date.now()): string {
  const minutes = Math.round((now - date.getTime()) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours} h ago`;
  const days = Math.round(hours / 24);
  return days === 1 ? "1 day ago" : `${days} days ago`;
}

/** A count written with the locale's digit grouping. */
export function groupedCount(value: number): string {
  return value.toLocaleString();
}

/** A byte count in decimal units: "<n> MB" below 1,000 MB, else "<n.nn> GB". */
export function decimalSize(bytes: number): string {
  const megabytes = bytes / 1e6;
  return megabytes >= 1_000 ? `${(bytes / 1e9).toFixed(2)} GB` : `${Math.trunc(megabytes)} MB`;
}

/** "1023 B", "1.5 KB", "20 KB", "5.0 MB": binary units, one decimal where it matters. */
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(bytes < 10_240 ? 1 : 0)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

/** Token counts: "170k" from 10,000 on, else the locale's digits ("9,500"). */
export function formatTokens(count: number): string {
  if (count >= 10_000) return `${Math.round(count / 1000)}k`;
  return groupedCount(count);
}

/** An amount in the locale's currency format; a code the formatter rejects is written after the number. */
export function formatCost(amount: number, currency: string): string {
  try {
    return new Intl.NumberFormat(undefined, { style: "currency", currency }).format(amount);
  } catch {
    return `${amount.toFixed(2)} ${currency}`;
  }
}

/** A relayed amount: megabytes with one decimal, from 1,000 MB on gigabytes with two. */
export function relayAmount(bytes: number): string {
  const megabytes = bytes / 1e6;
  return megabytes >= 1_000 ? `${(megabytes / 1_000).toFixed(2)} GB` : `${megabytes.toFixed(1)} MB`;
}

/** A time text as the locale writes a date with its time; the text itself when it does not read as a time. */
export function localDateTime(time: string): string {
  const at = Date.parse(time);
  return Number.isNaN(at) ? time : new Date(at).toLocaleString();
}
