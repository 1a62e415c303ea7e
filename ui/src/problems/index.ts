export { ProblemOutbox, problemOutboxKey, type ProblemReport, type OutboxStorage } from "./outbox";
export { appVersion, describeError, installCrashCapture, problemOutbox, reportProblem, useAppVersion } from "./capture";
export { ScreenErrorBoundary } from "./ScreenErrorBoundary";
export { redactSecrets, rememberSecret } from "./secrets";
