// Test support only: draws session views inside a session's context.
import type { ReactNode } from "react";
import { render } from "@testing-library/react";
import { TooltipProvider } from "@/kit";
import { SessionContext, type SessionContextValue } from "../context";
import { sampleContext } from "./sample-session";

export function renderInSession(ui: ReactNode, context: Partial<SessionContextValue> = {}) {
  const value = sampleContext(context);
  const wrap = (node: ReactNode) => (
    <TooltipProvider>
      <SessionContext.Provider value={value}>{node}</SessionContext.Provider>
    </TooltipProvider>
  );
  const result = render(wrap(ui));
  return { ...result, context: value, rerender: (next: ReactNode) => result.rerender(wrap(next)) };
}
