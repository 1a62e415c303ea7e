import type { AppState } from "@/store";

export type RootView = "unreachable" | "none" | "signIn" | "onboarding" | "setupGuide" | "finishSignIn" | "main";

type RootInputs = Pick<AppState, "agentReachable" | "status" | "setupGuideActive" | "continueWithoutAccount"> & {
  loginPhase: string;
};

/** The full-window view for the agent's and the account's state: the first matching row wins. */
export function chooseRootView(s: RootInputs): RootView {
  if (!s.agentReachable) return "unreachable";
  if (s.status === null) return "none";
  if (!s.status.enrolled) return s.loginPhase === "ready" ? "onboarding" : "signIn";
  if (s.setupGuideActive) return "setupGuide";
  if (s.status.accountName === "" && !s.continueWithoutAccount) return "finishSignIn";
  return "main";
}
