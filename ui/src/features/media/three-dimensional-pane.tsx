import { useState } from "react";
import { bytesToBase64, openOneFile } from "@/features/files";
import { preparePhoto, type PreparedPhoto } from "@/features/media-processing";
import { errorMessage } from "@/agent/errors";
import { useLatestGate } from "@/kit/actions";
import { useAppStore } from "@/store";
import { GenerationPane, paneSpecs, usePaneModels } from "./generation-pane";
import { SendButton } from "./pane-pieces";
import { ModelResultCard } from "./result-cards";

export function ThreeDimensionalPane() {
  const spec = paneSpecs.threeDimensional;
  const models = usePaneModels(spec);
  const results = useAppStore((s) => s.generatedModels);
  const generate = useAppStore((s) => s.generateThreeDimensional);
  const [photo, setPhoto] = useState<PreparedPhoto | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const canSend = models.ready && photo !== null;

  // A big photo takes a while to prepare: the photo chosen last wins, whichever is ready first.
  const latest = useLatestGate();
  const choose = async () => {
    let picked;
    try {
      picked = await openOneFile("Choose a photo", "Images", ["png", "jpg", "jpeg", "webp"]);
    } catch (error) {
      const message = errorMessage(error, "");
      if (message !== "") setNote(message);
      return;
    }
    if (!picked) return;
    const ticket = latest.begin();
    const prepared = await preparePhoto(picked.name, picked.bytes);
    if (!latest.isCurrent(ticket)) {
      if (prepared && prepared.previewUrl !== "") URL.revokeObjectURL(prepared.previewUrl);
      return;
    }
    if (!prepared) {
      setNote(`could not read ${picked.name} as an image`);
      return;
    }
    setPhoto(prepared);
    setNote(null);
  };
  const send = () => {
    if (!canSend) return;
    void generate(bytesToBase64(photo.bytes), photo.mediaType, photo.name, photo.previewUrl);
  };

  return (
    <GenerationPane
      spec={spec}
      models={models}
      results={results.map((generated) => (
        <ModelResultCard key={generated.file.url} generated={generated} />
      ))}
      input={
        <div style={{ display: "flex", flexDirection: "column", marginBottom: 20 }}>
          {note !== null && <div style={{ fontSize: 11, color: "var(--text-faint)", marginBottom: 4 }}>{note}</div>}
          <div className="no-select" style={{ display: "flex", alignItems: "center" }}>
            <button
              type="button"
              disabled={!models.hasModel}
              onClick={() => void choose()}
              style={{
                borderRadius: 10,
                background: "var(--surface-raised)",
                padding: "10px 14px",
                fontSize: 13,
                flexShrink: 0,
                color: models.hasModel ? "var(--text)" : "var(--text-faint)",
                cursor: models.hasModel ? "pointer" : "default",
              }}
            >
              Choose a photo…
            </button>
            <span style={{ width: 12, flexShrink: 0 }} />
            {photo && photo.previewUrl !== "" && (
              <img
                src={photo.previewUrl}
                alt=""
                style={{ width: 44, height: 44, objectFit: "cover", borderRadius: 8, marginRight: 8, flexShrink: 0 }}
              />
            )}
            <span
              style={{
                flex: 1,
                minWidth: 0,
                fontSize: 12,
                color: "var(--text-faint)",
                overflow: "hidden",
                textOverflow: "ellipsis",
                whiteSpace: "nowrap",
              }}
            >
              {photo ? photo.name : "an object photographed on a plain background lifts best"}
            </span>
            <span style={{ width: 10, flexShrink: 0 }} />
            <SendButton label="Lift to 3D" busy={models.slot.generating} canSend={canSend} onClick={send} />
          </div>
        </div>
      }
    />
  );
}
