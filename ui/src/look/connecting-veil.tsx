import { useEffect, useState } from "react";
import { Wordmark } from "./wordmark";

export const veilExitMs = 450;

/** Covers the window while the page waits for the agent; fades out for 450 ms when it may go. */
export function ConnectingVeil({ visible }: { visible: boolean }) {
  const [mounted, setMounted] = useState(visible);
  if (visible && !mounted) setMounted(true);

  useEffect(() => {
    if (visible) return;
    const timer = setTimeout(() => setMounted(false), veilExitMs);
    return () => clearTimeout(timer);
  }, [visible]);

  if (!visible && !mounted) return null;
  return (
    <div className={visible ? "veil" : "veil exit"} data-testid="connecting-veil" aria-busy={visible}>
      <Wordmark width={168} alt="Quillmar is connecting" />
    </div>
  );
}
