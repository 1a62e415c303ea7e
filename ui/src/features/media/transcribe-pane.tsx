import { useEffect, useRef, useState } from "react";
import { errorMessage } from "@/agent/errors";
import { byteSize } from "@/look/display";
import { bytesToBase64, openOneFile } from "@/features/files";
import { MicRecorder } from "@/features/media-processing";
import { useAppStore } from "@/store";
import { GenerationPane, paneSpecs, usePaneModels } from "./generation-pane";
import { TranscriptionCard } from "./result-cards";

export const clipByteLimit = 3_145_728;

/** The error's own message; the browser's refusals are DOMExceptions, which not every engine makes Errors. */
function messageOf(error: unknown, fallback: string): string {
  const message = typeof error === "object" && error !== null ? (error as { message?: unknown }).message : undefined;
  return typeof message === "string" && message !== "" ? message : errorMessage(error, fallback);
}

export function TranscribePane() {
  const spec = paneSpecs.transcription;
  const models = usePaneModels(spec);
  const results = useAppStore((s) => s.transcriptions);
  const transcribe = useAppStore((s) => s.transcribe);
  const [recorder] = useState(() => new MicRecorder());
  const [recording, setRecording] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  // Only the latest press of "Record" may report how opening the microphone went.
  const attempt = useRef(0);

  useEffect(() => () => recorder.discard(), [recorder]);

  const submit = (bytes: Uint8Array, label: string) => {
    if (bytes.length > clipByteLimit) {
      setNote(`the clip is ${byteSize(bytes.length)} — keep it under 3 MB (about 90 seconds)`);
      return;
    }
    setNote(null);
    void transcribe(bytesToBase64(bytes), "audio/wav", label);
  };
  const stopAndSend = () => {
    attempt.current += 1;
    setRecording(false);
    const wav = recorder.finish();
    if (!wav) setNote("the microphone gave no audio");
    else submit(wav, "microphone recording");
  };
  // The recorder keeps the limit callback it was started with; it must send what is current then.
  const stopAndSendLatest = useRef(stopAndSend);
  useEffect(() => {
    stopAndSendLatest.current = stopAndSend;
  });

  const record = () => {
    if (recording) {
      stopAndSend();
      return;
    }
    setNote(null);
    const mine = ++attempt.current;
    recorder.start(() => stopAndSendLatest.current()).then(
      () => {
        if (attempt.current === mine) setRecording(true);
      },
      (error: unknown) => {
        if (attempt.current === mine) setNote(messageOf(error, "no microphone available"));
      },
    );
  };
  const discard = () => {
    attempt.current += 1;
    setRecording(false);
    recorder.discard();
  };
  const pickFile = async () => {
    let picked;
    try {
      picked = await openOneFile("Pick a WAV file", "WAV audio", ["wav"]);
    } catch (error) {
      const message = messageOf(error, "");
      if (message !== "") setNote(message);
      return;
    }
    if (picked) submit(picked.bytes, picked.name);
  };

  const busy = models.slot.generating;
  const canRecord = models.hasModel && !busy;
  const live = recording || canRecord;
  let recordLabel = "Record";
  if (recording) recordLabel = "Stop and transcribe";
  else if (busy && models.hasModel) recordLabel = "…";

  return (
    <GenerationPane
      spec={spec}
      models={models}
      results={results.map((transcription, at) => (
        <TranscriptionCard key={results.length - at} transcription={transcription} />
      ))}
      input={
        <div style={{ display: "flex", flexDirection: "column", marginBottom: 20 }}>
          {note !== null && <div style={{ fontSize: 12, color: "var(--red)", marginBottom: 6 }}>{note}</div>}
          <div className="no-select" style={{ display: "flex", alignItems: "center" }}>
            <button
              type="button"
              disabled={!recording && !canRecord}
              onClick={record}
              style={{
                borderRadius: 10,
                padding: "13px 18px",
                fontSize: 13,
                fontWeight: 500,
                flexShrink: 0,
                background: recording ? "var(--recording)" : live ? "var(--text)" : "var(--surface-raised)",
                color: live ? "var(--background)" : "var(--text-faint)",
                cursor: live ? "pointer" : "default",
              }}
            >
              {recordLabel}
            </button>
            {recording && (
              <button
                type="button"
                onClick={discard}
                style={{
                  marginLeft: 12,
                  background: "var(--surface-raised)",
                  border: "1px solid var(--border)",
                  borderRadius: 10,
                  padding: "13px 14px",
                  flexShrink: 0,
                }}
              >
                Discard
              </button>
            )}
            <button
              type="button"
              disabled={!canRecord || recording}
              onClick={() => void pickFile()}
              style={{
                marginLeft: 12,
                background: "var(--surface)",
                border: "1px solid var(--border)",
                borderRadius: 10,
                padding: "13px 14px",
                flexShrink: 0,
                color: canRecord && !recording ? "var(--text)" : "var(--text-faint)",
                cursor: canRecord && !recording ? "pointer" : "default",
              }}
            >
              Pick a WAV file…
            </button>
            <span style={{ flex: 1 }} />
            {recording && <span style={{ fontSize: 12, color: "var(--recording)" }}>recording — up to 90 s</span>}
          </div>
        </div>
      }
    />
  );
}
