import { useCallback, useState } from "react";

/**
 * An error line that belongs to one modality: it is cleared when the card
 * turns to another modality, and an answer that arrives for the old one is dropped.
 */
export function useModalityError(modality: string): [string | null, (error: string | null) => void] {
  const [held, setHeld] = useState<{ modality: string; error: string | null }>({ modality, error: null });
  if (held.modality !== modality) setHeld({ modality, error: null });
  const setError = useCallback(
    (error: string | null) => setHeld((now) => (now.modality === modality ? { modality, error } : now)),
    [modality],
  );
  return [held.modality === modality ? held.error : null, setError];
}
