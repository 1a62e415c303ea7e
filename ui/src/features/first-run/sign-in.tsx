import { useState, type FormEvent, type ReactNode } from "react";
import { errorText } from "@/look/error-text";
import { useAppStore } from "@/store";
import { Wordmark } from "@/look/wordmark";
import { defaultCoordinatorAddress, enrollmentKeysAddress } from "./addresses";
import { ErrorLine, FaintTextButton, LabelledField } from "./fields";
import { LegalLinks } from "./legal-links";

/** A sign-in is under way while the agent's phase is anything but idle, failed or ready. */
export function signInInProgress(phase: string): boolean {
  return phase !== "" && phase !== "failed" && phase !== "ready";
}

// The column is centred with automatic margins inside a box at least as high as the window, so in a
// lower window it starts at the top and scrolls, and the legal links follow it instead of lying over it.
function SignInFrame({ gap, children }: { gap: number; children: ReactNode }) {
  return (
    <div className="h-full overflow-y-auto">
      <div className="flex min-h-full flex-col items-center px-6">
        <div className="my-auto flex w-full flex-col items-center pt-6 pb-4" style={{ gap }}>
          <Wordmark width={146} />
          {children}
        </div>
        <LegalLinks className="shrink-0 pb-5" />
      </div>
    </div>
  );
}

function SignInButton() {
  const beginLogin = useAppStore((s) => s.beginLogin);
  const failureReason = useAppStore((s) => s.login.failureReason);
  return (
    <div className="flex w-[320px] max-w-full flex-col gap-2">
      <button type="button" className="button emphasized w-full" onClick={() => void beginLogin()}>
        Sign in
      </button>
      <ErrorLine text={failureReason && errorText(failureReason)} className="text-center" />
    </div>
  );
}

export function CancelLoginLink() {
  const cancelLogin = useAppStore((s) => s.cancelLogin);
  return <FaintTextButton label="cancel and start over" onClick={cancelLogin} />;
}

export function LoginProgress() {
  const userCode = useAppStore((s) => s.login.userCode);
  const verificationUri = useAppStore((s) => s.login.verificationUri);
  if (userCode === "") {
    return (
      <div className="flex flex-col items-center gap-2 text-center">
        <p className="text-[16px]">Finish signing in — your browser just opened</p>
        <p className="text-[13px] text-text-muted">Sign in there and this screen moves on by itself.</p>
        <CancelLoginLink />
      </div>
    );
  }
  return (
    <div className="flex flex-col items-center gap-2.5 text-center">
      <p className="text-[16px]">Approve this device in your browser</p>
      <p className="text-[13px] text-text-muted">We opened the sign-in page for you. Your code:</p>
      <output
        aria-label="Your code"
        className="rounded-[10px] border bg-surface px-[22px] py-3 font-mono text-[30px] font-semibold tracking-wider select-all"
      >
        {userCode}
      </output>
      {verificationUri !== "" && <p className="text-[12px] break-all text-text-faint">{verificationUri}</p>}
      <CancelLoginLink />
    </div>
  );
}

export function EnrollmentForm({ onBack }: { onBack: () => void }) {
  const enroll = useAppStore((s) => s.enroll);
  const hostname = useAppStore((s) => s.status?.hostname ?? "");
  const [deviceName, setDeviceName] = useState(hostname !== "" ? hostname : "my-computer");
  // The key lives only here: never in the store, browser storage or a report.
  const [key, setKey] = useState("");
  const [coordinator, setCoordinator] = useState(defaultCoordinatorAddress);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const canConnect = !busy && key.trim() !== "";

  function connect(event?: FormEvent) {
    event?.preventDefault();
    if (!canConnect) return;
    setBusy(true);
    setError(null);
    void enroll(coordinator.trim(), key.trim(), deviceName.trim(), (failure) => {
      setBusy(false);
      if (failure !== null) setError(errorText(failure));
    });
  }

  return (
    <form className="flex w-[360px] max-w-full flex-col items-center gap-3" onSubmit={connect}>
      <LabelledField label="Device name" value={deviceName} onChange={(e) => setDeviceName(e.target.value)} autoComplete="off" />
      <LabelledField
        label={`Enrollment key — mint one at ${enrollmentKeysAddress}`}
        value={key}
        onChange={(e) => setKey(e.target.value)}
        autoComplete="off"
        spellCheck={false}
        className="font-mono"
      />
      <LabelledField label="Coordinator" value={coordinator} onChange={(e) => setCoordinator(e.target.value)} autoComplete="off" spellCheck={false} />
      <button type="submit" className="button emphasized w-full" disabled={!canConnect}>
        {busy ? "Connecting…" : "Connect"}
      </button>
      <ErrorLine text={error} className="text-center" />
      <FaintTextButton label="back to sign in" onClick={onBack} />
    </form>
  );
}

export function SignInScreen() {
  const phase = useAppStore((s) => s.login.phase);
  const [usingKey, setUsingKey] = useState(false);
  let content: ReactNode;
  if (signInInProgress(phase)) content = <LoginProgress />;
  else if (usingKey) content = <EnrollmentForm onBack={() => setUsingKey(false)} />;
  else
    content = (
      <>
        <SignInButton />
        <FaintTextButton label="advanced: use an enrollment key" onClick={() => setUsingKey(true)} />
      </>
    );
  return (
    <SignInFrame gap={14}>
      <p className="text-[14px] text-text-muted">Your local AI, on every device.</p>
      {content}
    </SignInFrame>
  );
}

export function FinishSignInScreen() {
  const phase = useAppStore((s) => s.login.phase);
  const setContinueWithoutAccount = useAppStore((s) => s.setContinueWithoutAccount);
  let content: ReactNode;
  if (signInInProgress(phase)) content = <LoginProgress />;
  else if (phase === "ready")
    content = (
      <div className="flex flex-col items-center gap-2 text-center">
        <p className="text-[16px]">Attaching this device to your account…</p>
        <p className="text-[13px] text-text-muted">It rejoins the network under your account — this takes a few seconds.</p>
      </div>
    );
  else
    content = (
      <>
        <p className="mt-2 text-[16px]">Sign in to finish setting up this device</p>
        <div className="flex flex-col items-center text-center text-[13px] text-text-muted">
          <p>It is connected with an enrollment key and attached to no account.</p>
          <p>Signing in attaches it to yours; chats stay on this device.</p>
        </div>
        <SignInButton />
        <FaintTextButton label="not now" onClick={() => setContinueWithoutAccount(true)} />
      </>
    );
  return <SignInFrame gap={10}>{content}</SignInFrame>;
}
