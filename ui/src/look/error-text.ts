/** The text to show for a failure: the `error` field of a JSON object at the end of the message
 *  (the agent's error answers end in one), else the whole message. */
export function errorText(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  const brace = text.indexOf("{");
  if (brace === -1) return text;
  try {
    const parsed: unknown = JSON.parse(text.slice(brace));
    if (parsed !== null && typeof parsed === "object" && !Array.isArray(parsed)) {
      const field = (parsed as Record<string, unknown>).error;
      if (typeof field === "string" && field !== "") return field;
    }
  } catch {
    // Not JSON after all: the whole message is the best text there is.
  }
  return text;
}
