import { cn } from "@/look/cn";

export interface ToggleSwitchProps {
  on: boolean;
  onChange: (on: boolean) => void;
  /** The switch's accessible name when no visible label names it. */
  label?: string;
  /** The identifier of a visible element that names the switch. */
  labelledBy?: string;
  disabled?: boolean;
  id?: string;
  className?: string;
}

/** The page's on/off switch; its look is the named "toggle" and "knob" classes. */
export function ToggleSwitch({ on, onChange, label, labelledBy, disabled = false, id, className }: ToggleSwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      id={id}
      aria-checked={on}
      aria-label={labelledBy === undefined ? label : undefined}
      aria-labelledby={labelledBy}
      disabled={disabled}
      data-slot="toggle-switch"
      className={cn("toggle no-select shrink-0", on && "on", disabled && "opacity-50", className)}
      onClick={() => onChange(!on)}
    >
      <span className="knob" />
    </button>
  );
}
