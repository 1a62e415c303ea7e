// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ToggleSwitch } from "./toggle-switch";

afterEach(cleanup);

describe("ToggleSwitch", () => {
  it.each([
    [false, "false", false, true],
    [true, "true", true, false],
  ])("on=%s shows its state and asks for the opposite", (on, checked, hasOn, asked) => {
    const onChange = vi.fn();
    render(<ToggleSwitch on={on} onChange={onChange} label="Shared" />);
    const toggle = screen.getByRole("switch", { name: "Shared" });
    expect(toggle.getAttribute("aria-checked")).toBe(checked);
    expect(toggle.classList.contains("toggle")).toBe(true);
    expect(toggle.classList.contains("on")).toBe(hasOn);
    expect(toggle.querySelectorAll(".knob")).toHaveLength(1);
    fireEvent.click(toggle);
    expect(onChange).toHaveBeenCalledExactlyOnceWith(asked);
  });

  it("takes its name from a visible label and does nothing while disabled", () => {
    const onChange = vi.fn();
    render(
      <>
        <span id="label">Allow sessions from my other devices</span>
        <ToggleSwitch on={false} onChange={onChange} labelledBy="label" label="ignored" disabled />
      </>,
    );
    const toggle = screen.getByRole("switch", { name: "Allow sessions from my other devices" });
    fireEvent.click(toggle);
    expect(onChange).not.toHaveBeenCalled();
  });
});
