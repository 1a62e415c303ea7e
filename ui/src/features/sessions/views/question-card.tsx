// A coding agent's question: a small form or a page to open, answerable from
// the page where the device takes answers.
import { memo, useEffect, useId } from "react";
import { ExternalLink, MessageCircleQuestionMark } from "lucide-react";
import { Button, Checkbox, Input, Label, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Switch } from "@/kit";
import { useAction } from "@/kit/actions";
import { cn } from "@/look/cn";
import { openExternalUrl } from "@/features/files";
import type { ElicitationItem, QuestionField } from "@/transcript";
import { FailureText } from "./bits";
import { useSessionContext } from "./context";
import { isWebAddress } from "./paths";
import { useViewState } from "./view-state";
import {
  answerContent,
  answerRefused,
  fromSuffix,
  hostOf,
  questionDefaults,
  refusalText,
  validateQuestionAnswers,
  type AnswerValue,
  type QuestionAnswers,
} from "./questions";

function inputType(field: QuestionField): string {
  if (field.type === "number" || field.type === "integer") return "number";
  switch (field.format) {
    case "email":
      return "email";
    case "uri":
      return "url";
    case "date":
      return "date";
    case "date-time":
      return "datetime-local";
    default:
      return "text";
  }
}

export function QuestionFieldInput({
  field,
  value,
  problem,
  disabled,
  onChange,
}: {
  field: QuestionField;
  value: AnswerValue | undefined;
  problem: string;
  disabled: boolean;
  onChange: (value: AnswerValue) => void;
}) {
  const id = useId();
  const label = (
    <Label htmlFor={id} className="text-[13px]">
      <span>
        {field.title}
        {field.required && <span className="text-red"> *</span>}
      </span>
    </Label>
  );
  const notes = (
    <>
      {field.description !== "" && <span className="text-[11px] text-text-muted">{field.description}</span>}
      {problem !== "" && <span className="text-[11px] text-red">{problem}</span>}
    </>
  );

  if (field.type === "boolean") {
    return (
      <div className="flex items-start gap-2.5">
        <Switch id={id} className="mt-0.5" checked={value === true} disabled={disabled} onCheckedChange={(on) => onChange(on)} />
        <div className="flex flex-col gap-0.5">
          {label}
          {notes}
        </div>
      </div>
    );
  }

  let control;
  if (field.type === "enum") {
    control = (
      <Select value={typeof value === "string" ? value : ""} disabled={disabled} onValueChange={(v) => onChange(v)}>
        <SelectTrigger id={id} size="sm" aria-invalid={problem !== "" || undefined} className="min-w-48">
          <SelectValue placeholder="Choose" />
        </SelectTrigger>
        <SelectContent>
          {field.options.map((option) => (
            <SelectItem key={option.value} value={option.value}>
              {option.title}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    );
  } else if (field.type === "multiselect") {
    const chosen = Array.isArray(value) ? value : [];
    control = (
      <div id={id} role="group" aria-label={field.title} className="flex flex-col gap-1.5">
        {field.options.map((option) => (
          <label key={option.value} className="flex items-center gap-2 text-[13px]">
            <Checkbox
              checked={chosen.includes(option.value)}
              disabled={disabled}
              onCheckedChange={(on) => onChange(on === true ? [...chosen, option.value] : chosen.filter((v) => v !== option.value))}
            />
            {option.title}
          </label>
        ))}
      </div>
    );
  } else {
    const numeric = field.type === "number" || field.type === "integer";
    control = (
      <Input
        id={id}
        type={inputType(field)}
        disabled={disabled}
        aria-invalid={problem !== "" || undefined}
        step={field.type === "integer" ? 1 : undefined}
        min={field.minimum ?? undefined}
        max={field.maximum ?? undefined}
        value={Array.isArray(value) || typeof value === "boolean" ? "" : (value ?? "")}
        onChange={(event) => {
          const text = event.target.value;
          onChange(numeric && text !== "" ? Number(text) : text);
        }}
        className="h-8 max-w-[448px] text-[13px] md:text-[13px]"
      />
    );
  }
  return (
    <div className="flex flex-col gap-1">
      {label}
      {control}
      {notes}
    </div>
  );
}

function contentText(value: unknown): string {
  if (Array.isArray(value)) return value.map((v) => String(v)).join(", ");
  if (typeof value === "object" && value !== null) return JSON.stringify(value);
  return String(value);
}

export function questionResolvedText(item: ElicitationItem): { text: string; content: string } {
  const resolved = item.resolved;
  if (!resolved) return { text: "", content: "" };
  if (resolved.cancelled) return { text: "Not answered — " + (resolved.by || "cancelled"), content: "" };
  const suffix = fromSuffix(resolved.by);
  const word = resolved.action === "accept" ? "Answered" : resolved.action === "decline" ? "Declined" : "Cancelled";
  const entries = resolved.action === "accept" && resolved.content ? Object.entries(resolved.content) : [];
  const content = entries.length > 0 ? " · " + entries.map(([name, value]) => `${name}: ${contentText(value)}`).join(" · ") : "";
  return { text: word + suffix, content };
}

export const QuestionCard = memo(function QuestionCard({
  item,
  onAnswer,
}: {
  item: ElicitationItem;
  onAnswer: (request: string, action: string, content?: Record<string, unknown>) => Promise<boolean>;
}) {
  const { abilities, agentName } = useSessionContext();
  const [answers, setAnswers] = useViewState<QuestionAnswers>("answers", () => questionDefaults(item.fields));
  const [submitted, setSubmitted] = useViewState("submitted", false);
  // One answer: the buttons stay, disabled, from the click until the service reports the question
  // resolved, or until the answer failed (the session's failure line says why) or the page did not
  // open (the opener's refusal shows here).
  const action = useAction(refusalText);
  const [answered, setAnswered] = useViewState("answered", false);
  const busy = action.busy || answered;
  const pending = item.resolved === null;
  const answerable = pending && abilities.canElicit;
  const problems = validateQuestionAnswers(item.fields, answers);
  const host = hostOf(item.url);
  const { release } = action;
  useEffect(() => {
    if (!pending) release();
  }, [pending, release]);

  const send = async (kind: string, content?: Record<string, unknown>) => {
    setAnswered(true);
    if (!(await onAnswer(item.request, kind, content))) {
      setAnswered(false);
      throw answerRefused;
    }
  };
  const answer = (kind: string, content?: Record<string, unknown>) => void action.run(() => send(kind, content), { hold: true });
  const submit = () => {
    setSubmitted(true);
    if (Object.keys(problems).length === 0) answer("accept", answerContent(item.fields, answers));
  };
  const openPage = () =>
    void action.run(
      async () => {
        const refusal = await openExternalUrl(item.url);
        if (refusal !== null) throw new Error(refusal);
        await send("accept");
      },
      { hold: true },
    );
  const resolved = questionResolvedText(item);

  return (
    <div className={cn("flex flex-col gap-2.5 rounded-lg border p-3 text-[13px]", pending && "border-blue/60 bg-blue/10")}>
      <div className="flex items-start gap-2">
        <MessageCircleQuestionMark aria-hidden className={cn("mt-0.5 size-4 shrink-0", pending ? "text-blue" : "text-text-muted")} />
        <span className="font-medium whitespace-pre-wrap [overflow-wrap:anywhere]">{item.message || `${agentName} asks`}</span>
      </div>
      {item.mode === "url" && (
        <div>
          It wants you to open a page on <span className="font-mono">{host}</span>
        </div>
      )}
      {item.mode === "form" &&
        item.fields.map((field) => (
          <QuestionFieldInput
            key={field.name}
            field={field}
            value={answers[field.name]}
            problem={submitted ? (problems[field.name] ?? "") : ""}
            disabled={!answerable || busy}
            onChange={(value) => setAnswers((current) => ({ ...current, [field.name]: value }))}
          />
        ))}
      {answerable && (
        <div className="flex flex-wrap gap-2">
          {item.mode === "url" && isWebAddress(item.url) && (
            <Button size="sm" disabled={busy} onClick={openPage}>
              <ExternalLink aria-hidden /> Open {host}
            </Button>
          )}
          {item.mode === "form" && (
            <Button size="sm" disabled={busy} onClick={submit}>
              Submit
            </Button>
          )}
          <Button size="sm" variant="outline" disabled={busy} onClick={() => answer("decline")}>
            Decline
          </Button>
          <Button size="sm" variant="ghost" disabled={busy} onClick={() => answer("cancel")}>
            Cancel
          </Button>
          <FailureText text={action.error ?? ""} className="self-center" />
        </div>
      )}
      {pending && !abilities.canElicit && (
        <span className="text-[12px] text-text-muted">
          Answer it on the device the session runs on — its Quillmar cannot take answers from here yet.
        </span>
      )}
      {!pending && (
        <span className="text-[12px] text-text-muted">
          {resolved.text}
          {resolved.content !== "" && <span className="font-mono">{resolved.content}</span>}
        </span>
      )}
    </div>
  );
});
