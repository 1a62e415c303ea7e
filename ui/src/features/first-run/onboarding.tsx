import { useState, type FormEvent } from "react";
import { BoxesIcon, GlobeIcon, SquareTerminalIcon, type LucideIcon } from "lucide-react";
import { usePoll } from "@/kit/actions";
import { errorText } from "@/look/error-text";
import { useAppStore } from "@/store";
import { cn } from "@/look/cn";
import { Wordmark } from "@/look/wordmark";
import { ErrorLine, fieldClass } from "./fields";

export const onboardingFeatures: { icon: LucideIcon; title: string; body: string }[] = [
  {
    icon: SquareTerminalIcon,
    title: "Start a coding agent remotely",
    body: "Claude Code, Codex, OpenCode… run on this computer, in your projects, while you drive them from your phone or laptop.",
  },
  {
    icon: GlobeIcon,
    title: "Open its localhost remotely",
    body: "The dev server an agent starts opens on your other devices as if it ran there.",
  },
  {
    icon: BoxesIcon,
    title: "Use its models remotely",
    body: "Ollama, LM Studio and the rest — use, start and download models here from anywhere.",
  },
];

/** How often the screen asks again while the agent has not described this computer yet. */
export const setupRetryPeriod = 3_000;

export function ChoiceCard({ title, body, selected, onClick }: { title: string; body: string; selected: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      className={cn(
        "flex flex-1 flex-col gap-1 rounded-lg border p-3 text-left",
        selected ? "border-text-faint bg-surface-raised" : "border-border bg-surface hover:bg-surface-raised",
      )}
    >
      <span className="text-[13px] font-medium">{title}</span>
      <span className="text-[11px] text-text-faint">{body}</span>
    </button>
  );
}

type Role = "both" | "client";

export function OnboardingScreen() {
  const setup = useAppStore((s) => s.setup);
  const completeOnboarding = useAppStore((s) => s.completeOnboarding);
  const [typed, setTyped] = useState<string | null>(null);
  const [chosenRole, setChosenRole] = useState<Role | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const missing = setup === null;

  // Asks when the screen opens without a description of this computer, and
  // again while the agent has none to give, so a failed read cannot leave
  // the button waiting for ever; a slow answer is awaited before the next request.
  usePoll(() => useAppStore.getState().refreshSetup(), setupRetryPeriod, { enabled: missing });

  const suggested = setup?.suggestedHostname ?? "";
  const name = typed ?? (suggested !== "" ? suggested : "my-computer");
  const role: Role = chosenRole ?? (setup?.hardware.suggestedRole === "client" ? "client" : "both");
  const canConnect = !missing && !busy && name.trim() !== "";

  function connect(event?: FormEvent) {
    event?.preventDefault();
    if (!canConnect) return;
    setBusy(true);
    setError(null);
    void completeOnboarding(name.trim(), role, (failure) => {
      // On success the setup guide replaces this screen, so the button stays busy.
      if (failure === null) return;
      setBusy(false);
      setError(errorText(failure));
    });
  }

  const label = missing ? "Looking at this computer…" : busy ? "Connecting…" : "Connect this computer";
  return (
    <div className="h-full overflow-y-auto">
      <form className="mx-auto flex max-w-[36rem] flex-col gap-6 px-6 py-10" onSubmit={connect}>
        <Wordmark width={86} />
        <div className="flex flex-col gap-2">
          <h1 className="text-[22px] font-semibold">Work from anywhere, with AI</h1>
          <p className="text-[13px] text-text-muted">
            Quillmar connects your computers and your phone, privately, so the work stays on the machine that does it and you
            reach it from wherever you are.
          </p>
        </div>
        <ul className="flex flex-col gap-3">
          {onboardingFeatures.map(({ icon: Icon, title, body }) => (
            <li key={title} className="flex gap-3">
              <Icon className="mt-0.5 size-4 shrink-0 text-text-muted" aria-hidden />
              <div className="flex flex-col gap-0.5">
                <span className="text-[13px] font-medium">{title}</span>
                <span className="text-[12px] text-text-muted">{body}</span>
              </div>
            </li>
          ))}
        </ul>
        <div className="flex flex-col gap-1.5 rounded-lg border bg-surface p-4">
          <span className="text-[13px] font-medium">What it needs</span>
          <p className="text-[12px] leading-relaxed text-text-muted">
            Quillmar on the computer you work on and on the device you work from, both signed in to this account. On the
            computer you work on: sessions turned on (your GitHub repositories, through this computer’s own <code className="font-mono">gh</code>{" "}
            sign-in), a coding agent, and a model runtime if you want its models. The next screen sets those up.
          </p>
        </div>
        <div className="flex flex-col gap-1.5">
          <label htmlFor="computer-name" className="text-[13px] font-medium">
            Name this computer
          </label>
          <input
            id="computer-name"
            type="text"
            className={fieldClass}
            value={name}
            onChange={(e) => setTyped(e.target.value)}
            autoComplete="off"
            spellCheck={false}
          />
          <span className="text-[11px] text-text-faint">How your other devices will list it.</span>
        </div>
        <div className="flex flex-col gap-2">
          <span className="text-[13px] font-medium">How will you use it?</span>
          <div className="flex gap-3">
            <ChoiceCard
              title="Work on it from my other devices"
              body="Agents, localhost and models here, reached from your phone or laptop."
              selected={role === "both"}
              onClick={() => setChosenRole("both")}
            />
            <ChoiceCard
              title="Only reach my other computers"
              body="This one drives the others and hosts nothing."
              selected={role === "client"}
              onClick={() => setChosenRole("client")}
            />
          </div>
        </div>
        <ErrorLine text={error} />
        <button type="submit" className="button emphasized w-full" disabled={!canConnect}>
          {label}
        </button>
      </form>
    </div>
  );
}
