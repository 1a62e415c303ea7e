// What a runtime card and a runtime's model list say, worked out from the records alone.
import type { Pull, Runtime, RuntimeChange, RuntimeModel, RuntimeSetting } from "@/agent/api/catalog";
import { byteSize, plural } from "@/look/display";

export const onlineColour = "var(--online)";
export const faintColour = "var(--text-faint)";
export const amberColour = "var(--amber)";

export const modelStateLabels: Record<string, string> = {
  loaded: "Loaded",
  ready: "Ready",
  resting: "Not running",
  downloading: "Downloading",
};

export const modelStateTones: Record<string, string> = {
  loaded: onlineColour,
  ready: faintColour,
  resting: amberColour,
  downloading: amberColour,
};

const own = (table: Record<string, string>, key: string) => Object.prototype.hasOwnProperty.call(table, key);

export function modelStateLabel(state: string): string {
  return own(modelStateLabels, state) ? modelStateLabels[state]! : state;
}

export function modelStateTone(state: string): string {
  return own(modelStateTones, state) ? modelStateTones[state]! : faintColour;
}

export const endpointDialects: { name: string; label: string }[] = [
  { name: "openai-chat", label: "OpenAI Chat Completions API" },
  { name: "openai-responses", label: "OpenAI Responses (Codex)" },
  { name: "anthropic-messages", label: "Anthropic Messages (Claude Code)" },
  { name: "openai-embeddings", label: "Embeddings" },
];

export function contextText(tokens: number): string {
  return tokens >= 1024 ? `${Math.round(tokens / 1024)}k context` : `${tokens} context`;
}

export interface StatusLook {
  colour: string;
  label: string;
}

export function runtimeStatus(runtime: Runtime): StatusLook {
  if (runtime.reachable) return { colour: onlineColour, label: "Running" };
  if (runtime.managed) {
    return {
      colour: faintColour,
      label: runtime.installed ? "Ready — starts when a model is chosen" : "Comes with the first model you choose",
    };
  }
  if (runtime.installed) return { colour: amberColour, label: "Installed, not running" };
  return { colour: faintColour, label: "Not installed" };
}

function countText(count: number): string {
  return `${count} ${plural(count, "model", "models")}`;
}

export function runtimeSummary(runtime: Runtime): string {
  const parts: string[] = [];
  if (runtime.version !== "") parts.push(`v${runtime.version}`);
  if (runtime.modelRows.length > 0) {
    const loaded = runtime.modelRows.filter((row) => row.state === "loaded").length;
    parts.push(countText(runtime.modelRows.length) + (loaded > 0 ? `, ${loaded} loaded` : ""));
  } else if (runtime.reachable) {
    parts.push(countText(runtime.models.length));
  }
  if (runtime.baseUrl !== "") parts.push(runtime.baseUrl);
  return parts.join(" · ");
}

/** Which card sits where: those here, the recommended ones, and the rest behind "Show more". */
export function splitRuntimes(runtimes: Runtime[]): { here: Runtime[]; recommended: Runtime[]; more: Runtime[] } {
  const here: Runtime[] = [];
  const recommended: Runtime[] = [];
  const more: Runtime[] = [];
  for (const runtime of runtimes) {
    if (runtime.runtimeClass === "cloud") continue;
    if (runtime.installed || runtime.reachable || runtime.custom || runtime.managed) here.push(runtime);
    else if (runtime.standing === "pushed") recommended.push(runtime);
    else more.push(runtime);
  }
  return { here, recommended, more };
}

/** What a card offers; each flag is one button or switch. */
export function runtimeActions(runtime: Runtime) {
  const present = runtime.installed || runtime.reachable;
  return {
    install: !runtime.installed && !runtime.custom && runtime.installPlan !== null,
    start: runtime.installed && runtime.canStart && !runtime.reachable && !runtime.startNeedsModel,
    models: !runtime.managed && runtime.runtimeClass === "inference" && present,
    settings: !runtime.managed && runtime.settings.length > 0 && (present || runtime.custom),
    open: runtime.uiPort > 0 && runtime.reachable,
    stop: runtime.reachable && runtime.canStop && !runtime.managed,
    share: present || runtime.custom,
    interfaceSwitch: runtime.uiPort > 0 && runtime.reachable,
  };
}

export function modelDetail(row: RuntimeModel): string {
  const loaded = row.state === "loaded";
  const parts: string[] = [];
  if (loaded && row.memoryBytes > 0) parts.push(`${byteSize(row.memoryBytes)} in memory`);
  if (loaded && row.loadedContextLength > 0) parts.push(`loaded at ${contextText(row.loadedContextLength)}`);
  if (row.contextLength > 0) parts.push(`up to ${contextText(row.contextLength)}`);
  if (!loaded && row.sizeBytes > 0) parts.push(byteSize(row.sizeBytes));
  if (row.parameters !== "") parts.push(row.parameters);
  if (row.quantization !== "") parts.push(row.quantization);
  return parts.join(" · ");
}

/** The pulls still worth a row, and the model rows a pull row does not already stand for. */
export function visibleModels(runtime: Runtime): { pulls: Pull[]; rows: RuntimeModel[] } {
  const pulls = runtime.pulls.filter((pull) => pull.phase !== "succeeded");
  const pulling = new Set(pulls.map((pull) => pull.model));
  const rows = runtime.modelRows.filter((row) => !(row.state === "downloading" && pulling.has(row.name)));
  return { pulls, rows };
}

export function pullStatus(pull: Pull): string {
  if (pull.phase === "pulling") {
    if (pull.totalBytes > 0) {
      return `${Math.round(pull.percent)}% · ${byteSize(pull.completedBytes)} of ${byteSize(pull.totalBytes)}`;
    }
    return pull.status !== "" ? pull.status : "starting…";
  }
  if (pull.phase === "cancelled") return "cancelled";
  return "";
}

export function modelCountText(count: number): string {
  if (count === 0) return "No models yet";
  return countText(count);
}

export function settingOf(runtime: Runtime, key: string): RuntimeSetting | undefined {
  return runtime.settings.find((setting) => setting.key === key);
}

/** A hint with its first letter in upper case; the dialog puts the full stop after its links. */
export function capitalised(hint: string): string {
  return hint.charAt(0).toUpperCase() + hint.slice(1);
}

export interface SettingsFields {
  address: string;
  key: string;
  context: string;
}

export function initialSettingsFields(runtime: Runtime): SettingsFields {
  const address = settingOf(runtime, "baseUrl")?.value;
  const context = settingOf(runtime, "contextLength")?.value;
  return {
    address: typeof address === "string" ? address : "",
    key: "",
    context: typeof context === "number" && context > 0 ? String(context) : "",
  };
}

/** What Save sends: only what changed, and the context whenever the runtime has that setting. */
export function settingsPatch(runtime: Runtime, fields: SettingsFields): RuntimeChange {
  const patch: RuntimeChange = {};
  const initial = initialSettingsFields(runtime);
  if (settingOf(runtime, "baseUrl") && fields.address.trim() !== initial.address) patch.baseUrl = fields.address.trim();
  if (settingOf(runtime, "apiKey") && fields.key.trim() !== "") patch.apiKey = fields.key.trim();
  if (settingOf(runtime, "contextLength")) patch.contextLength = fields.context === "" ? 0 : Number(fields.context);
  return patch;
}

/** The placeholder of the key field in "Get a model": the first example of the pull hint. */
export function pullPlaceholder(runtime: Runtime): string {
  const first = runtime.pullHint.split(",")[0]?.trim() ?? "";
  return first !== "" ? first : "model name";
}
