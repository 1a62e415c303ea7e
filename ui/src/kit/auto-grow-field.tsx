import { useLayoutEffect, useRef, type ClipboardEvent, type KeyboardEvent, type MutableRefObject } from "react";

export const lineHeightPx = 21;
export const fieldChromePx = 26;

export interface AutoGrowFieldProps {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  maxLines: number;
  enabled?: boolean;
  onSubmit?: () => void;
  onKey?: (event: KeyboardEvent<HTMLTextAreaElement>) => boolean;
  onPaste?: (event: ClipboardEvent<HTMLTextAreaElement>) => void;
  fieldRef?: MutableRefObject<HTMLTextAreaElement | null>;
}

/** Sets the field's height to its content, up to `maxLines`, after which it scrolls. An empty
 *  field is as high as its placeholder, which wraps in a narrow field rather than being cut. */
export function fitFieldHeight(field: HTMLTextAreaElement, maxLines: number): void {
  const limit = lineHeightPx * maxLines + fieldChromePx;
  field.style.height = "auto";
  const measurePlaceholder = field.value === "" && field.placeholder !== "";
  // The engine leaves a placeholder out of the scroll height, so it stands in as the value while
  // the field is measured.
  if (measurePlaceholder) field.value = field.placeholder;
  const content = field.scrollHeight;
  if (measurePlaceholder) field.value = "";
  field.style.height = `${Math.min(content, limit)}px`;
  field.style.overflowY = content > limit ? "auto" : "hidden";
}

/** Whether the key belongs to an input method that is composing text (Chinese, Japanese, Korean):
 *  the Enter that picks a word must not also send the message. WebKit gives the key that ends the
 *  composition the key code 229 instead of marking it as composing. */
export function composingKey(event: KeyboardEvent<HTMLElement>): boolean {
  return event.nativeEvent.isComposing || event.nativeEvent.keyCode === 229;
}

export function AutoGrowField({
  value,
  onChange,
  placeholder,
  maxLines,
  enabled = true,
  onSubmit,
  onKey,
  onPaste,
  fieldRef,
}: AutoGrowFieldProps) {
  const own = useRef<HTMLTextAreaElement | null>(null);

  useLayoutEffect(() => {
    if (own.current) fitFieldHeight(own.current, maxLines);
  }, [value, placeholder, maxLines]);

  // A narrower field wraps its text onto more lines: fit it again when its width changes.
  useLayoutEffect(() => {
    const field = own.current;
    if (!field || typeof ResizeObserver === "undefined") return;
    let width = field.clientWidth;
    const observer = new ResizeObserver(() => {
      if (field.clientWidth === width) return;
      width = field.clientWidth;
      fitFieldHeight(field, maxLines);
    });
    observer.observe(field);
    return () => observer.disconnect();
  }, [maxLines]);

  return (
    <textarea
      ref={(element) => {
        own.current = element;
        if (fieldRef) fieldRef.current = element;
      }}
      className="composer-field"
      rows={1}
      value={value}
      placeholder={placeholder}
      disabled={!enabled}
      onChange={(event) => {
        onChange(event.target.value);
        fitFieldHeight(event.target, maxLines);
      }}
      onPaste={onPaste}
      onKeyDown={(event) => {
        if (composingKey(event)) return;
        if (onKey?.(event)) {
          event.preventDefault();
          return;
        }
        if (event.key === "Enter" && !event.shiftKey && onSubmit) {
          event.preventDefault();
          onSubmit();
        }
      }}
    />
  );
}
