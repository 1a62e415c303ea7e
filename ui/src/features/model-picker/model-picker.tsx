import { useMemo } from "react";
import type { Capability } from "@/agent/api/fleet";
import { specialtyLabel } from "@/look/display";
import { Pill } from "@/kit";
import { VirtualList } from "@/kit/virtual-list";
import { CapabilityLabel, capabilityTitle, nodeColor, specialtyColor, startableNote } from "./capability-label";
import { useMenu } from "./use-menu";

export interface ModelPickerProps {
  selected: Capability | null;
  available: Capability[];
  startable?: Capability[];
  emptyLabel: string;
  onOpen(): void;
  onSelect(capability: Capability): void;
  onStart(capability: Capability): void;
}

/** Menus with at least this many models draw only the rows near their visible part. */
export const longMenuFrom = 200;

type Row = { kind: "serving" | "installed"; capability: Capability } | { kind: "divider" };

// Items are keyed by node and identifier, startable ones also by their state.
function rowKey(row: Row): string {
  if (row.kind === "divider") return "divider";
  const { node, identifier, state } = row.capability;
  return row.kind === "serving" ? `${node}\u0000${identifier}` : `${node}\u0000${identifier}\u0000${state ?? ""}`;
}

/** A model on a device that is not serving it: where, what, and how soon it starts. */
function StartableLabel({ capability, specialty }: { capability: Capability; specialty: string }) {
  return (
    <>
      <span style={{ display: "flex", alignItems: "center", gap: 6 }}>
        <Pill text={capability.node} color={nodeColor} />
        <span style={{ fontSize: 13, fontWeight: 500 }}>{capabilityTitle(capability)}</span>
        {specialty !== "" && <Pill text={specialty} color={specialtyColor} />}
      </span>
      <span style={{ display: "block", marginTop: 3, fontSize: 11, color: "var(--text-faint)" }}>{startableNote(capability)}</span>
    </>
  );
}

function placeholderText(available: Capability[], installed: Capability[], emptyLabel: string): string {
  if (available.length > 0) return "Choose a model";
  if (installed.length > 0) return "Choose a model to start";
  return emptyLabel;
}

/** Chooses a serving model, or starts one that is on a device but not serving. */
export function ModelPicker({ selected, available, startable = [], emptyLabel, onOpen, onSelect, onStart }: ModelPickerProps) {
  const menu = useMenu();
  const { open, setOpen, anchor } = menu;
  const installed = useMemo(() => startable.filter((c) => c.state === "installed"), [startable]);
  const somethingToShow = available.length > 0 || installed.length > 0;

  const choose = (act: () => void) => {
    menu.close();
    act();
  };

  const dividerText = available.length > 0 ? "On your devices, not serving — start one" : "Nothing serving — start one";
  const long = available.length + installed.length >= longMenuFrom;
  const rows = useMemo(
    (): Row[] =>
      long
        ? [
            ...available.map((capability): Row => ({ kind: "serving", capability })),
            ...(installed.length > 0 ? [{ kind: "divider" } as Row] : []),
            ...installed.map((capability): Row => ({ kind: "installed", capability })),
          ]
        : [],
    [long, available, installed],
  );

  const renderRow = (row: Row) => {
    if (row.kind === "divider") {
      return (
        <div key="divider" className="menu-divider" id={`${menu.menuProps.id}-start`} role={long ? "presentation" : undefined}>
          {dividerText}
        </div>
      );
    }
    const capability = row.capability;
    const serving = row.kind === "serving";
    return (
      <button
        key={rowKey(row)}
        type="button"
        role="menuitem"
        tabIndex={-1}
        className="menu-item"
        onClick={() => choose(() => (serving ? onSelect : onStart)(capability))}
      >
        {serving ? <CapabilityLabel capability={capability} /> : <StartableLabel capability={capability} specialty={specialtyLabel(capability.specialty)} />}
      </button>
    );
  };

  return (
    <div ref={anchor} className="menu-anchor no-select" style={{ padding: "14px 0", minWidth: 0 }}>
      <button
        type="button"
        {...menu.triggerProps}
        onClick={() => {
          onOpen();
          if (somethingToShow) setOpen((wasOpen) => !wasOpen);
        }}
        onKeyDown={(event) => {
          if (open || (event.key !== "ArrowDown" && event.key !== "ArrowUp")) return;
          event.preventDefault();
          onOpen();
          if (somethingToShow) menu.openAt(event.key === "ArrowUp" ? "last" : "first");
        }}
        style={{
          display: "inline-flex",
          alignItems: "center",
          gap: 8,
          maxWidth: "100%",
          background: "var(--surface)",
          border: "1px solid var(--border)",
          borderRadius: 8,
          padding: "7px 12px",
        }}
      >
        {selected ? (
          <CapabilityLabel capability={selected} />
        ) : (
          <span style={{ fontSize: 13, fontWeight: 500, color: somethingToShow ? "var(--text)" : "var(--text-faint)" }}>
            {placeholderText(available, installed, emptyLabel)}
          </span>
        )}
        <span aria-hidden style={{ color: "var(--text-faint)" }}>
          ▾
        </span>
      </button>
      {open &&
        (long ? (
          // A fleet can serve thousands of models: the menu then draws the rows near its visible part.
          <div className="menu" {...menu.menuProps} data-windowed="" style={{ width: 420, maxWidth: "calc(100vw - 48px)", overflowX: "hidden", overflowY: "auto" }}>
            <VirtualList items={rows} itemKey={rowKey} estimateSize={36} renderItem={renderRow} />
          </div>
        ) : (
          <div className="menu" {...menu.menuProps} style={{ minWidth: 260 }}>
            {available.map((capability) => renderRow({ kind: "serving", capability }))}
            {installed.length > 0 && (
              <div role="group" aria-labelledby={`${menu.menuProps.id}-start`}>
                {renderRow({ kind: "divider" })}
                {installed.map((capability) => renderRow({ kind: "installed", capability }))}
              </div>
            )}
          </div>
        ))}
    </div>
  );
}
