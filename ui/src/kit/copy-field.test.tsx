// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

vi.mock("@/look/clipboard", () => ({ copyText: vi.fn(async () => true) }));

import { copyText } from "@/look/clipboard";
import { CopyField } from "./copy-field";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("CopyField", () => {
  it("copies its value and thanks with a check mark for 1.5 s, also across the parent's renders", async () => {
    vi.useFakeTimers();
    const { rerender } = render(<CopyField value="http://127.0.0.1:36121/v1" />);
    const button = screen.getByRole("button", { name: "Copy" });
    const icon = () => button.querySelector("svg")!.getAttribute("class") ?? "";
    expect(icon()).toContain("lucide-copy");
    await act(async () => fireEvent.click(button));
    expect(copyText).toHaveBeenCalledWith("http://127.0.0.1:36121/v1");
    expect(icon()).toContain("lucide-check");
    expect(screen.queryByRole("status")).toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(1_000));
    rerender(<CopyField value="http://127.0.0.1:36121/v1" />);
    await act(async () => vi.advanceTimersByTimeAsync(499));
    expect(icon()).toContain("lucide-check");
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(icon()).toContain("lucide-copy");
  });

  it("says so when the clipboard refused the copy, until a copy succeeds", async () => {
    vi.useFakeTimers();
    vi.mocked(copyText).mockResolvedValueOnce(false);
    render(<CopyField value="qm_secret_once" multiline />);
    const button = screen.getByRole("button", { name: "Copy" });
    const icon = () => button.querySelector("svg")!.getAttribute("class") ?? "";
    await act(async () => fireEvent.click(button));
    expect(icon()).toContain("lucide-x");
    expect(screen.getByRole("status").textContent).toBe("could not copy");
    // A failure waits for the user: no timer takes it away.
    await act(async () => vi.advanceTimersByTimeAsync(5_000));
    expect(screen.getByRole("status").textContent).toBe("could not copy");
    await act(async () => fireEvent.click(button));
    expect(icon()).toContain("lucide-check");
    expect(screen.queryByRole("status")).toBeNull();
  });

  it.each([
    [false, "truncate"],
    [true, "whitespace-pre-wrap"],
  ])("shows the value whole and selectable, on one line or wrapped (multiline %s)", (multiline, cls) => {
    render(<CopyField value="export KEY=abc" multiline={multiline} />);
    const code = screen.getByText("export KEY=abc");
    expect(code.className).toContain("select-all");
    expect(code.className).toContain(cls);
  });
});
