// The message field at the foot of an agent session: sends, queues or steers a message,
// continues an ended session, completes slash commands and carries attachments.
import { useCallback, useEffect, useRef, useState, type ClipboardEvent, type MutableRefObject } from "react";
import { Paperclip, Send, Square, X } from "lucide-react";
import { cancelSessionTurn, sendPrompt } from "@/agent/api/sessions";
import { browserFile, pickFiles } from "@/features/files";
import { AutoGrowField, Button } from "@/kit";
import { useAction, useMounted } from "@/kit/actions";
import { cn } from "@/look/cn";
import { formatBytes } from "@/look/display";
import { errorText } from "@/look/error-text";
import type { SessionTranscript } from "@/transcript";
import { Spinner, useSessionContext } from "../views";
import {
  attachmentWarningWeight,
  attachmentWeightCap,
  prepareAttachment,
  releaseAttachment,
  tooHeavyText,
  type AttachmentContent,
  type PreparedAttachment,
} from "./attachments";
import { draftOf, forgetDraft } from "./drafts";
import { SlashCommandList, useSlashCommands } from "./slash-commands";

/** A file handed to the composer, as bytes or measured and not yet read; without a type it is
 *  guessed from the name. */
export type IncomingFile = { name: string; type?: string } & ({ bytes: Uint8Array } | { size: number; read(): Promise<Uint8Array> });

const contentOf = (file: IncomingFile): AttachmentContent => ("read" in file ? file : file.bytes);

/** What is left in the field once `sent` went out: nothing when it is unchanged, what was typed
 *  after it when the user went on typing at its end, else all of it. */
export function afterSending(current: string, sent: string): string {
  if (current === sent) return "";
  if (sent !== "" && current.startsWith(sent)) return current.slice(sent.length).replace(/^\s+/, "");
  return current;
}

export type AddFiles = (files: IncomingFile[]) => void;

const noteLifetime = 5_000;

function AttachmentTile({ attachment, onRemove }: { attachment: PreparedAttachment; onRemove: () => void }) {
  return (
    <div className="group relative">
      {attachment.thumbnail !== null ? (
        <img src={attachment.thumbnail} alt={attachment.name} title={attachment.name} className="size-14 rounded-md border object-cover" />
      ) : (
        <div className="flex h-14 items-center gap-1.5 rounded-md border bg-card px-2 text-[12px]" title={attachment.name}>
          <Paperclip aria-hidden className="size-3.5 shrink-0 text-text-muted" />
          <span className="max-w-40 truncate">{attachment.name}</span>
          <span className="shrink-0 text-[11px] text-text-faint">{formatBytes(attachment.size)}</span>
        </div>
      )}
      <button
        type="button"
        aria-label={`Remove ${attachment.name}`}
        title={`Remove ${attachment.name}`}
        onClick={onRemove}
        className="absolute -top-1.5 -right-1.5 flex size-5 items-center justify-center rounded-full border bg-surface-raised text-text-muted opacity-0 group-hover:opacity-100 hover:text-text focus-visible:opacity-100"
      >
        <X aria-hidden className="size-3" />
      </button>
    </div>
  );
}

export function SessionComposer({
  transcript,
  running,
  canContinue,
  addFilesRef,
}: {
  transcript: SessionTranscript;
  running: boolean;
  canContinue: boolean;
  addFilesRef: MutableRefObject<AddFiles | null>;
}) {
  const { node, identifier, abilities, agentName } = useSessionContext();
  // A first message the new-session form could not deliver opens here, with its failure.
  const [text, setText] = useState(() => draftOf(node, identifier)?.text ?? "");
  const [attachments, setAttachments] = useState<PreparedAttachment[]>([]);
  const [preparing, setPreparing] = useState(0);
  const sending = useAction();
  const stopping = useAction();
  const mounted = useMounted();
  const [error, setError] = useState(() => draftOf(node, identifier)?.error ?? "");
  useEffect(() => forgetDraft(node, identifier), [node, identifier]);
  // A new object for every note, so a note shown again is kept for its own five seconds.
  const [note, setNote] = useState<{ text: string } | null>(null);
  const field = useRef<HTMLTextAreaElement | null>(null);
  // What the message carries right now, also for preparations that finish while others run.
  const held = useRef<PreparedAttachment[]>([]);
  const palette = useSlashCommands(transcript.session.commands, text, setText);

  const workingNow = transcript.working && running;
  const canSend = running ? !workingNow || abilities.canQueue : canContinue;
  const capabilities = transcript.session.capabilities;
  const takes = { image: capabilities?.image ?? false, embeddedContext: capabilities?.embeddedContext ?? false };
  const takesAny = takes.image || takes.embeddedContext;

  const keep = (next: PreparedAttachment[]) => {
    held.current = next;
    setAttachments(next);
  };

  const addFiles = useCallback<AddFiles>(
    (files) => {
      if (files.length === 0) return;
      setError("");
      if (!abilities.canAttachFiles) {
        setError("This session's device cannot take attachments yet — update Quillmar there.");
        return;
      }
      if (capabilities === null) {
        setError(`${agentName} has not said what it takes in a message yet.`);
        return;
      }
      for (const file of files) {
        setPreparing((count) => count + 1);
        prepareAttachment(file.name, contentOf(file), file.type ?? "", capabilities, agentName)
          .then(
            (attachment) => {
              // Prepared after the composer went away: nobody will send or release it.
              if (!mounted()) {
                releaseAttachment(attachment);
                return;
              }
              const weight = held.current.reduce((sum, a) => sum + a.weight, 0);
              if (weight + attachment.weight > attachmentWeightCap) {
                releaseAttachment(attachment);
                setError(tooHeavyText(attachment.name));
                return;
              }
              // Files keep the order they were given in, whichever finished preparing first.
              keep([...held.current, attachment].sort((a, b) => Number(a.id.slice(1)) - Number(b.id.slice(1))));
            },
            (failure: unknown) => {
              if (mounted()) setError(errorText(failure));
            },
          )
          .finally(() => {
            if (mounted()) setPreparing((count) => count - 1);
          });
      }
    },
    [abilities.canAttachFiles, capabilities, agentName, mounted],
  );

  useEffect(() => {
    addFilesRef.current = canSend ? addFiles : null;
    return () => {
      addFilesRef.current = null;
    };
  }, [addFilesRef, canSend, addFiles]);

  useEffect(
    () => () => {
      for (const attachment of held.current) releaseAttachment(attachment);
      held.current = [];
    },
    [],
  );

  useEffect(() => {
    if (note === null) return;
    const timer = setTimeout(() => setNote(null), noteLifetime);
    return () => clearTimeout(timer);
  }, [note]);

  const remove = (attachment: PreparedAttachment) => {
    releaseAttachment(attachment);
    keep(held.current.filter((a) => a.id !== attachment.id));
  };

  const nothingToSend = text.trim() === "" && attachments.length === 0;

  const send = () => {
    if (nothingToSend || preparing > 0 || !canSend) return;
    const sentText = text;
    const sent = held.current;
    void sending.run(async (live) => {
      setError("");
      try {
        const delivery = await sendPrompt(node, identifier, sentText.trim(), sent.map((a) => a.block));
        for (const attachment of sent) releaseAttachment(attachment);
        if (!live()) return;
        keep(held.current.filter((a) => !sent.includes(a)));
        // The field stays open while the message goes out; what was typed meanwhile stays.
        setText((current) => afterSending(current, sentText));
        if (delivery === "queued") setNote({ text: "Queued — it is sent when this step ends." });
        else if (delivery === "steered") setNote({ text: `Sent into the step ${agentName} is working on.` });
      } catch (failure) {
        if (live()) setError(errorText(failure));
      }
      if (live()) field.current?.focus();
    });
  };

  const stop = () => {
    void stopping.run(async (live) => {
      try {
        await cancelSessionTurn(node, identifier);
      } catch (failure) {
        if (live()) setError(errorText(failure));
      }
    });
  };

  const attach = async () => {
    let picked;
    try {
      picked = await pickFiles("Attach to the message");
    } catch (failure) {
      if (mounted()) setError(errorText(failure));
      return;
    }
    if (mounted()) addFiles(picked.map((file) => ({ name: file.name, size: file.size, read: file.read })));
  };

  const paste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = [...event.clipboardData.files];
    if (files.length === 0) return;
    event.preventDefault();
    addFiles(files.map((file) => browserFile(file, file.name || "pasted.png")));
  };

  if (!running && !canContinue) return null;

  const placeholder = running
    ? workingNow
      ? canSend
        ? `Message ${agentName} — it waits until this step ends`
        : `${agentName} is working…`
      : transcript.session.commands.length > 0
        ? `Message ${agentName} — / for commands`
        : `Message ${agentName}`
    : `Continue the conversation — ${agentName} starts again when you send`;
  const weight = attachments.reduce((sum, a) => sum + a.weight, 0);

  return (
    <div className="flex flex-col gap-1.5">
      {error !== "" && <p className="text-[12px] text-red">{error}</p>}
      {note !== null && <p className="text-[12px] text-text-muted">{note.text}</p>}
      <SlashCommandList palette={palette} />
      <div className={cn("flex flex-col gap-2 rounded-xl border bg-card p-2", !canSend && "opacity-70")}>
        {(attachments.length > 0 || preparing > 0) && (
          <div className="flex flex-wrap items-center gap-2 px-1 pt-1.5">
            {attachments.map((attachment) => (
              <AttachmentTile key={attachment.id} attachment={attachment} onRemove={() => remove(attachment)} />
            ))}
            {preparing > 0 && (
              <span className="flex items-center gap-1.5 text-[12px] text-text-muted">
                <Spinner /> Preparing…
              </span>
            )}
          </div>
        )}
        <div className="flex items-end gap-2">
          {abilities.canAttachFiles && takesAny && (
            <Button
              variant="ghost"
              size="icon"
              aria-label="Attach files"
              title={takes.embeddedContext ? "Attach images or files" : "Attach images"}
              disabled={!canSend}
              onClick={() => void attach()}
            >
              <Paperclip aria-hidden />
            </Button>
          )}
          <AutoGrowField
            value={text}
            onChange={setText}
            placeholder={placeholder}
            maxLines={10}
            enabled={canSend}
            onSubmit={send}
            onKey={palette.onKey}
            onPaste={paste}
            fieldRef={field}
          />
          {workingNow && (
            <Button
              variant="outline"
              title={transcript.session.queued.length > 0 ? "Stop — the queued messages are dropped too" : "Stop"}
              disabled={stopping.busy}
              onClick={stop}
            >
              <Square aria-hidden /> Stop
            </Button>
          )}
          <Button disabled={sending.busy || preparing > 0 || nothingToSend} onClick={send}>
            {sending.busy ? <Spinner className="size-4" /> : <Send aria-hidden />} {running ? "Send" : "Continue"}
          </Button>
        </div>
      </div>
      {palette.hint !== "" && <p className="font-mono text-[11px] text-text-faint">{palette.hint}</p>}
      {weight > attachmentWarningWeight && <p className="text-[11px] text-text-faint">Close to the most one message carries.</p>}
    </div>
  );
}
