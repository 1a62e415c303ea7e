import type { MediaOption } from "@/agent/api/local-models";
import { GradeDot, Pill } from "@/kit";
import { durationText, gradeColour, optionNote } from "@/look/display";

const faint = "var(--text-faint)";

/** A model the machine can download and serve; choosing it is one click. */
export function SetupOptionRow({
  option,
  modality,
  resultUnit,
  selected,
  onClick,
}: {
  option: MediaOption;
  modality: string;
  resultUnit: string;
  selected: boolean;
  onClick: () => void;
}) {
  const note = optionNote(modality, option.qualityTier, option.speedGrade);
  return (
    <button
      type="button"
      className="no-select"
      aria-pressed={selected}
      onClick={onClick}
      style={{
        display: "block",
        width: "100%",
        textAlign: "left",
        borderRadius: 8,
        padding: "7px 10px",
        background: selected ? "var(--surface-raised)" : "transparent",
        border: `1px solid ${selected ? faint : "transparent"}`,
      }}
    >
      <span style={{ display: "flex", alignItems: "center" }}>
        <GradeDot grade={option.grade} />
        <span style={{ marginLeft: 10, fontSize: 13 }}>{option.name}</span>
        {option.recommended && <span style={{ marginLeft: 8, fontSize: 10, color: faint }}>recommended</span>}
        {option.installed && (
          <span style={{ marginLeft: 8 }}>
            <Pill text="downloaded" color="#34D399" />
          </span>
        )}
        <span style={{ flex: 1 }} />
        <span style={{ fontSize: 12, color: faint }}>{`${durationText(option.secondsPerResult)}${resultUnit}`}</span>
        <span style={{ marginLeft: 14, fontSize: 12, color: faint }}>{`${option.downloadGigabytes.toFixed(1)} GB`}</span>
      </span>
      {note !== "" && <span style={{ display: "block", marginLeft: 19, fontSize: 11, color: faint }}>{note}</span>}
    </button>
  );
}

/** A model the machine could run once it can be downloaded. */
export function ComingSoonOptionRow({ option, resultUnit }: { option: MediaOption; resultUnit: string }) {
  return (
    <div className="no-select" style={{ display: "flex", alignItems: "center", padding: "7px 10px" }}>
      <span style={{ width: 9, height: 9, borderRadius: "50%", flexShrink: 0, background: gradeColour(option.grade), opacity: 0.5 }} />
      <span style={{ marginLeft: 10, fontSize: 13, color: "var(--text-muted)" }}>{option.name}</span>
      <span style={{ marginLeft: 8, fontSize: 11, color: faint }}>{`${durationText(option.secondsPerResult)}${resultUnit}`}</span>
      <span style={{ flex: 1 }} />
      <span style={{ fontSize: 11, color: faint }}>coming soon</span>
    </div>
  );
}
