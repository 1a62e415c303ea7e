import { useId, type InputHTMLAttributes, type ReactNode } from "react";
import { cn } from "@/look/cn";

export const fieldClass =
  "w-full rounded-[10px] border bg-transparent px-3 py-[11px] text-[13px] text-text outline-none placeholder:text-text-faint focus-visible:border-text-faint";

/** A faint caption above a full-width text field, bound to it. */
export function LabelledField({
  label,
  className,
  ...input
}: { label: ReactNode } & InputHTMLAttributes<HTMLInputElement>) {
  const generated = useId();
  const id = input.id ?? generated;
  return (
    <div className="flex w-full flex-col gap-1.5">
      <label htmlFor={id} className="text-[11px] text-text-faint">
        {label}
      </label>
      <input type="text" {...input} id={id} className={cn(fieldClass, className)} />
    </div>
  );
}

/** A small faint button that reads as text. */
export function FaintTextButton({ label, onClick, disabled }: { label: string; onClick: () => void; disabled?: boolean }) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className="no-select rounded-md px-1.5 py-0.5 text-[12px] text-text-faint hover:text-text-muted disabled:opacity-50"
    >
      {label}
    </button>
  );
}

export function ErrorLine({ text, className }: { text: string | null | undefined; className?: string }) {
  if (!text) return null;
  return (
    <p role="alert" className={cn("text-[12px] text-red", className)}>
      {text}
    </p>
  );
}
