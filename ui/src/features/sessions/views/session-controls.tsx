// The coding agent's own settings of a running session and how full its context is.
import { memo, useState } from "react";
import { Select, SelectContent, SelectGroup, SelectItem, SelectLabel, SelectTrigger, SelectValue, Switch, Tooltip, TooltipContent, TooltipTrigger } from "@/kit";
import { cn } from "@/look/cn";
import { formatCost, formatTokens } from "@/look/display";
import type { ConfigChoice, ConfigOption, ContextUsage, SessionState } from "@/transcript";
import { Spinner } from "./bits";

export interface SessionControl extends ConfigOption {
  via: "config" | "mode";
}

export const controlCategoryOrder = ["mode", "model", "thought_level", "model_config"];

export function sessionControls(session: Pick<SessionState, "configOptions" | "modes" | "currentModeId" | "models" | "currentModelId">): SessionControl[] {
  const controls: SessionControl[] = session.configOptions
    .filter((option) => option.type === "select" || option.type === "boolean")
    .map((option) => ({ ...option, via: "config" }));
  if (session.modes.length > 0 && session.configOptions.length === 0) {
    controls.unshift({
      id: "mode",
      name: "Mode",
      description: "",
      category: "mode",
      type: "select",
      currentValue: session.currentModeId,
      options: session.modes.map((mode) => ({ value: mode.id, name: mode.name, description: mode.description, group: "" })),
      via: "mode",
    });
  }
  if (session.models.length > 0 && !controls.some((control) => control.category === "model")) {
    controls.push({
      id: "model",
      name: "Model",
      description: "",
      category: "model",
      type: "select",
      currentValue: session.currentModelId,
      options: session.models.map((model) => ({ value: model.modelId, name: model.name, description: model.description, group: "" })),
      via: "config",
    });
  }
  return controls;
}

function categoryRank(category: string): number {
  const at = controlCategoryOrder.indexOf(category);
  return at < 0 ? controlCategoryOrder.length : at;
}

export function contextFraction(usage: ContextUsage | null): number | null {
  if (!usage || usage.size <= 0) return null;
  return Math.min(1, Math.max(0, usage.used / usage.size));
}

export function usageTooltip(usage: ContextUsage): string {
  const fraction = contextFraction(usage);
  const cost = usage.cost ? formatCost(usage.cost.amount, usage.cost.currency || "USD") : null;
  const parts: string[] = [];
  if (fraction !== null) parts.push(`${Math.round(fraction * 100)}% of the context — ${formatTokens(usage.used)} of ${formatTokens(usage.size)} tokens`);
  if (cost !== null) parts.push(`${cost} so far`);
  let text = parts.join(" · ");
  if (fraction !== null && fraction >= 0.85) text += " · the agent will compact or forget soon";
  return text;
}

export function ContextUsageRing({ usage }: { usage: ContextUsage | null }) {
  const fraction = contextFraction(usage);
  if (!usage || (fraction === null && !usage.cost)) return null;
  const nearFull = fraction !== null && fraction >= 0.85;
  const circumference = 2 * Math.PI * 7;
  const cost = usage.cost ? formatCost(usage.cost.amount, usage.cost.currency || "USD") : null;
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span
          tabIndex={0}
          aria-label={usageTooltip(usage)}
          className={cn("flex shrink-0 items-center gap-1.5", nearFull ? "text-amber" : "text-text-muted")}
        >
          {fraction !== null && (
            <>
              <svg viewBox="0 0 18 18" className="size-4 -rotate-90" aria-hidden>
                <circle cx="9" cy="9" r="7" fill="none" stroke="var(--border)" strokeWidth="2.5" />
                <circle
                  cx="9"
                  cy="9"
                  r="7"
                  fill="none"
                  stroke="currentColor"
                  strokeWidth="2.5"
                  strokeLinecap="round"
                  strokeDasharray={circumference}
                  strokeDashoffset={circumference * (1 - fraction)}
                />
              </svg>
              <span className="text-[11px] tabular-nums">{Math.round(fraction * 100)}%</span>
            </>
          )}
          {cost !== null && <span className="text-[11px] text-text-faint">{cost}</span>}
        </span>
      </TooltipTrigger>
      <TooltipContent>{usageTooltip(usage)}</TooltipContent>
    </Tooltip>
  );
}

function groupsOf(choices: ConfigChoice[]): { group: string; choices: ConfigChoice[] }[] {
  const groups: { group: string; choices: ConfigChoice[] }[] = [];
  for (const choice of choices) {
    let group = groups.find((g) => g.group === choice.group);
    if (!group) groups.push((group = { group: choice.group, choices: [] }));
    group.choices.push(choice);
  }
  return groups;
}

function ControlSelect({
  control,
  busy,
  disabled,
  onChoose,
}: {
  control: SessionControl;
  busy: boolean;
  disabled: boolean;
  onChoose: (value: string) => void;
}) {
  const current = typeof control.currentValue === "string" && control.options.some((o) => o.value === control.currentValue) ? control.currentValue : "";
  const named = control.category !== "model" && control.category !== "mode";
  return (
    <Select value={current} disabled={disabled} onValueChange={onChoose}>
      <SelectTrigger
        size="sm"
        aria-label={control.name}
        title={control.description || control.name}
        className="h-7 max-w-80 min-w-0 gap-1.5 px-2 text-[12px] data-[size=sm]:h-7"
      >
        {busy && <Spinner className="size-3" />}
        {named && <span className="shrink-0 text-text-faint">{control.name}</span>}
        <SelectValue placeholder={control.name} />
      </SelectTrigger>
      <SelectContent>
        {groupsOf(control.options).map(({ group, choices }) => (
          <SelectGroup key={group}>
            {group !== "" && <SelectLabel>{group}</SelectLabel>}
            {choices.map((choice) => (
              <SelectItem key={choice.value} value={choice.value} title={choice.description || undefined}>
                {choice.name || choice.value}
              </SelectItem>
            ))}
          </SelectGroup>
        ))}
      </SelectContent>
    </Select>
  );
}

export const SessionControls = memo(function SessionControls({
  session,
  canConfigure,
  onChoose,
}: {
  session: SessionState;
  canConfigure: boolean;
  onChoose: (control: SessionControl, value: string | boolean) => Promise<unknown>;
}) {
  const [busy, setBusy] = useState<string | null>(null);
  const controls = canConfigure
    ? sessionControls(session)
        .map((control, i) => ({ control, i }))
        .sort((a, b) => categoryRank(a.control.category) - categoryRank(b.control.category) || a.i - b.i)
        .map(({ control }) => control)
    : [];
  if (controls.length === 0 && !session.usage) return null;

  const choose = (control: SessionControl, value: string | boolean) => {
    setBusy(control.id);
    void Promise.resolve(onChoose(control, value))
      .catch(() => undefined)
      .finally(() => setBusy(null));
  };

  return (
    <div className="flex min-w-0 flex-wrap items-center gap-2">
      {controls.map((control) =>
        control.type === "boolean" ? (
          <label
            key={control.id}
            title={control.description || control.name}
            className="flex h-7 items-center gap-2 rounded-md border px-2 text-[12px]"
          >
            <Switch
              size="sm"
              aria-label={control.name}
              checked={control.currentValue === true}
              disabled={busy !== null}
              onCheckedChange={(on) => choose(control, on)}
            />
            {control.name}
          </label>
        ) : (
          <ControlSelect
            key={control.id}
            control={control}
            busy={busy === control.id}
            disabled={busy !== null}
            onChoose={(value) => choose(control, value)}
          />
        ),
      )}
      <span className="flex-1" />
      <ContextUsageRing usage={session.usage} />
    </div>
  );
});
