export { FinishSignInScreen, SignInScreen } from "./sign-in";
export { OnboardingScreen } from "./onboarding";
export { SetupGuideScreen } from "./setup-guide/setup-guide-screen";
export { addWorkspaceRoot, removeWorkspaceRoot, sessionsReady, useSessionPolicySaver, withAgent } from "./setup-guide/policy";
export { UserSettingsScreen } from "./user-page/user-settings-screen";
