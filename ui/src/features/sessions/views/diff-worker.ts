// Diffs large texts away from the page's thread: the page sends {id, oldText, newText} and gets
// back {id, hunks}, null when jsdiff gave up.
import { diffTexts, workerDiffTimeLimit } from "./diff";

self.onmessage = (event: MessageEvent<{ id: number; oldText: string | null; newText: string }>) => {
  const { id, oldText, newText } = event.data;
  let hunks = null;
  try {
    hunks = diffTexts(oldText, newText, 3, workerDiffTimeLimit);
  } catch {
    // A diff that fails is shown as jsdiff's giving up is: the new text.
  }
  self.postMessage({ id, hunks });
};
