// A long conversation draws only what is near the screen, so a card is brought into view through
// the conversation that holds it, which knows where its undrawn items lie.
import { createContext } from "react";

type Reveal = (elementId: string) => boolean;

const reveals = new Map<string, Reveal>();

/** Lets `reveal` bring the cards of one session's conversation into view; answers how to stop. */
export function registerReveal(node: string, identifier: string, reveal: Reveal): () => void {
  const key = `${node}/${identifier}`;
  reveals.set(key, reveal);
  return () => {
    if (reveals.get(key) === reveal) reveals.delete(key);
  };
}

/** Scrolls smoothly to the card with `elementId` ("tool-…", "permission-…", "elicitation-…") in
 *  the session's conversation, centred; false when no drawn-in-part conversation can, and the
 *  caller scrolls to the element itself. */
export function revealInConversation(node: string, identifier: string, elementId: string): boolean {
  return reveals.get(`${node}/${identifier}`)?.(elementId) ?? false;
}

/** True inside a conversation that scrolls its cards into view itself. */
export const ConversationScrolls = createContext(false);
