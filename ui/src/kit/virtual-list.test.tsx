// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { VirtualList } from "./virtual-list";

// jsdom lays nothing out: every element is 40 px high and the scrolling box shows 400 px.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(40);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.dataset.scroller !== undefined ? 400 : 40;
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Devices({ count }: { count: number }) {
  const items = Array.from({ length: count }, (_, i) => `device-${i}`);
  return (
    <div data-scroller="" style={{ overflowY: "auto", height: 400 }}>
      <VirtualList role="list" items={items} itemKey={(item) => item} estimateSize={40} renderItem={(item) => <div role="listitem">{item}</div>} />
    </div>
  );
}

describe("VirtualList", () => {
  it.each([
    { count: 12, drawn: 12 },
    { count: 199, drawn: 199 },
  ])("draws a list of $count whole", ({ count, drawn }) => {
    render(<Devices count={count} />);
    expect(screen.getAllByRole("listitem")).toHaveLength(drawn);
  });

  it("draws a screenful and a few rows either side of 10,000, and follows the scroll", async () => {
    render(<Devices count={10_000} />);
    await act(async () => {});
    const drawn = () => screen.getAllByRole("listitem").map((row) => row.textContent);
    expect(drawn().length).toBeLessThan(30);
    expect(drawn()[0]).toBe("device-0");
    const scroller = document.querySelector<HTMLElement>("[data-scroller]")!;
    await act(async () => {
      scroller.scrollTop = 40 * 5_000;
      scroller.dispatchEvent(new Event("scroll"));
    });
    expect(drawn()).toContain("device-5000");
    expect(drawn()).not.toContain("device-0");
    // The list keeps the whole height, so the scroll bar tells the truth.
    expect(screen.getByRole("list").style.height).toBe(`${40 * 10_000}px`);
  });
});
