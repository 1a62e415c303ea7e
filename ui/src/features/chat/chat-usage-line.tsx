import type { UsageRecord } from "@/agent/api/chat";
import { groupedCount } from "@/look/display";

/** The parts of the usage line, in order; none means no line. */
export function usageParts(usage: UsageRecord): string[] {
  const parts: string[] = [];
  if (usage.totalTokens > 0) parts.push(`${groupedCount(usage.totalTokens)} tokens`);
  if (usage.tokensPerSecond !== undefined) parts.push(`${usage.tokensPerSecond.toFixed(1)} tok/s`);
  if (usage.contextTokens !== undefined && usage.contextTokens > 0 && usage.promptTokens > 0) {
    const percent = Math.round((usage.promptTokens / usage.contextTokens) * 100);
    parts.push(`context ${percent}% of ${(usage.contextTokens / 1000).toFixed(0)}k`);
  }
  return parts;
}

export function usageTooltip(usage: UsageRecord): string {
  const prompt = groupedCount(usage.promptTokens);
  const generated = groupedCount(usage.completionTokens);
  if (usage.promptTokensPerSecond !== undefined) {
    return `${prompt} prompt at ${usage.promptTokensPerSecond.toFixed(0)} tok/s, ${generated} generated`;
  }
  return `${prompt} prompt, ${generated} generated`;
}

/** Tokens, speed and context use of the last reply. */
export function ChatUsageLine({ usage }: { usage: UsageRecord }) {
  const parts = usageParts(usage);
  if (parts.length === 0) return null;
  return (
    <div
      className="no-select"
      title={usageTooltip(usage)}
      style={{ fontSize: 11, color: "var(--text-faint)", fontVariantNumeric: "tabular-nums", padding: "2px 0 6px" }}
    >
      {parts.join(" · ")}
    </div>
  );
}
