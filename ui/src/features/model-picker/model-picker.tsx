import type { Capability } from "@/agent/api/fleet";
import { specialtyLabel } from "@/look/display";
import { Pill } from "@/kit";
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

function placeholderText(available: Capability[], installed: Capability[], emptyLabel: string): string {
  if (available.length > 0) return "Choose a model";
  if (installed.length > 0) return "Choose a model to start";
  return emptyLabel;
}

/** Chooses a serving model, or starts one that is on a device but not serving. */
export function ModelPicker({ selected, available, startable = [], emptyLabel, onOpen, onSelect, onStart }: ModelPickerProps) {
  const menu = useMenu();
  const { open, setOpen, anchor } = menu;
  const installed = startable.filter((c) => c.state === "installed");
  const somethingToShow = available.length > 0 || installed.length > 0;

  const choose = (act: () => void) => {
    menu.close();
    act();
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
      {open && (
        <div className="menu" {...menu.menuProps} style={{ minWidth: 260 }}>
          {available.map((capability) => (
            <button
              key={`${capability.node}\u0000${capability.identifier}`}
              type="button"
              role="menuitem"
              tabIndex={-1}
              className="menu-item"
              onClick={() => choose(() => onSelect(capability))}
            >
              <CapabilityLabel capability={capability} />
            </button>
          ))}
          {installed.length > 0 && (
            <div role="group" aria-labelledby={`${menu.menuProps.id}-start`}>
              <div className="menu-divider" id={`${menu.menuProps.id}-start`}>
                {available.length > 0 ? "On your devices, not serving — start one" : "Nothing serving — start one"}
              </div>
              {installed.map((capability) => {
                const specialty = specialtyLabel(capability.specialty);
                return (
                  <button
                    key={`${capability.node}\u0000${capability.identifier}\u0000${capability.state ?? ""}`}
                    type="button"
                    role="menuitem"
                    tabIndex={-1}
                    className="menu-item"
                    onClick={() => choose(() => onStart(capability))}
                  >
                    <span style={{ display: "flex", alignItems: "center", gap: 6 }}>
                      <Pill text={capability.node} color={nodeColor} />
                      <span style={{ fontSize: 13, fontWeight: 500 }}>{capabilityTitle(capability)}</span>
                      {specialty !== "" && <Pill text={specialty} color={specialtyColor} />}
                    </span>
                    <span style={{ display: "block", marginTop: 3, fontSize: 11, color: "var(--text-faint)" }}>
                      {startableNote(capability)}
                    </span>
                  </button>
                );
              })}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
