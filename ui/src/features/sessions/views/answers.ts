// The answers a session body sends for the cards and controls of its conversation.
import { useMemo } from "react";
import { answerElicitation, answerPermission, setSessionConfig, setSessionMode } from "@/agent/api/sessions";
import { errorText } from "@/look/error-text";
import type { SessionControl } from "./session-controls";

export interface SessionAnswers {
  /** True once the service took the answer. */
  answerPermission(request: string, optionId: string): Promise<boolean>;
  /** True once the service took the answer. */
  answerQuestion(request: string, action: string, content?: Record<string, unknown>): Promise<boolean>;
  chooseControl(control: SessionControl, value: string | boolean): Promise<void>;
}

/** Stable answer actions for one session. Each clears the failure line (`onFailure("")`) before it
 *  sends and hands it the failure's text after. */
export function useSessionAnswers(node: string, identifier: string, onFailure: (text: string) => void): SessionAnswers {
  return useMemo(() => {
    const report = (error: unknown) => onFailure(errorText(error));
    return {
      async answerPermission(request, optionId) {
        onFailure("");
        try {
          await answerPermission(node, identifier, request, optionId);
          return true;
        } catch (error) {
          report(error);
          return false;
        }
      },
      async answerQuestion(request, action, content) {
        onFailure("");
        try {
          await answerElicitation(node, identifier, request, action, content);
          return true;
        } catch (error) {
          report(error);
          return false;
        }
      },
      async chooseControl(control, value) {
        onFailure("");
        try {
          if (control.via === "mode") await setSessionMode(node, identifier, String(value));
          else await setSessionConfig(node, identifier, control.id, value);
        } catch (error) {
          report(error);
        }
      },
    };
  }, [node, identifier, onFailure]);
}
