import { useEffect, useRef, useState } from "react";
import { applySessionEvent, emptyTranscript, isTranscriptEventKind, type SessionTranscript } from "@/transcript";
import { followUntilEnded } from "./follow";

export interface FollowedTranscript {
  transcript: SessionTranscript;
  /** Why the stream stopped for good, or null while it is followed. */
  ended: string | null;
}

interface Shown {
  key: string;
  transcript: SessionTranscript;
  ended: string | null;
  /** The follow that produced `ended`; a later follow of the same session clears it. */
  endedBy: string;
}

const decoder = new TextDecoder();

/** The live transcript of one agent session, kept by following its event stream. A change of
 *  `running` or `compact` follows again from where it was; another session starts empty. */
export function useSessionTranscript(
  node: string,
  identifier: string,
  { enabled, compact, running }: { enabled: boolean; compact: boolean; running: boolean },
): FollowedTranscript {
  const key = `${node}/${identifier}`;
  const run = `${key}|${compact}|${running}`;
  const followed = useRef({ key: "", position: { value: 0 }, transcript: emptyTranscript });
  const [shown, setShown] = useState<Shown>({ key: "", transcript: emptyTranscript, ended: null, endedBy: "" });

  useEffect(() => {
    if (!enabled) return;
    const state = followed.current;
    if (state.key !== key) {
      state.key = key;
      state.position = { value: 0 };
      state.transcript = emptyTranscript;
    }
    const controller = new AbortController();
    const show = () => {
      if (!controller.signal.aborted) setShown({ key, transcript: state.transcript, ended: null, endedBy: "" });
    };
    void followUntilEnded({
      node,
      identifier,
      compact,
      signal: controller.signal,
      position: state.position,
      onRecord(event) {
        if (!isTranscriptEventKind(event.kind)) return;
        const next = applySessionEvent(state.transcript, event.kind, decoder.decode(event.data), event.sequence);
        if (next === state.transcript) return;
        state.transcript = next;
        show();
      },
      onRestart() {
        state.transcript = emptyTranscript;
        show();
      },
    }).then((reason) => {
      if (reason !== null && !controller.signal.aborted) {
        setShown({ key, transcript: state.transcript, ended: reason, endedBy: run });
      }
    });
    return () => controller.abort();
  }, [enabled, key, run, node, identifier, compact]);

  if (shown.key !== key) return { transcript: emptyTranscript, ended: null };
  return { transcript: shown.transcript, ended: shown.endedBy === run ? shown.ended : null };
}
