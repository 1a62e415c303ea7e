// A first message that could not reach a session the new-session form had just started. The
// session's composer opens with it and with the failure, so what the user typed is not lost and
// the next Send goes to that session rather than starting another.

export interface Draft {
  text: string;
  error: string;
}

const drafts = new Map<string, Draft>();
const keyOf = (node: string, identifier: string) => `${node}/${identifier}`;

export function leaveDraft(node: string, identifier: string, draft: Draft): void {
  drafts.set(keyOf(node, identifier), draft);
}

/** The draft left for a session, if any; it stays until `forgetDraft`. */
export function draftOf(node: string, identifier: string): Draft | null {
  return drafts.get(keyOf(node, identifier)) ?? null;
}

export function forgetDraft(node: string, identifier: string): void {
  drafts.delete(keyOf(node, identifier));
}
