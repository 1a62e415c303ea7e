// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { Button } from "./button";
import { Dialog, DialogContent, DialogFooter, DialogTitle } from "./dialog";
import { PageFrame } from "./page-frame";
import { AutoGrowField, fitFieldHeight } from "./auto-grow-field";
import { Pill } from "./pieces";

afterEach(cleanup);

describe("Button", () => {
  it("renders its single child instead of a button with asChild, keeping classes and slots", () => {
    render(
      <Button asChild variant="outline" size="sm" className="px-9">
        <a href="#x">Open</a>
      </Button>,
    );
    const link = screen.getByRole("link", { name: "Open" });
    expect(screen.queryByRole("button")).toBeNull();
    expect(link.dataset).toMatchObject({ slot: "button", variant: "outline", size: "sm" });
    expect(link.className).toContain("px-9");
    expect(link.className).not.toMatch(/(^|\s)px-3(\s|$)/);
  });
});

describe("Dialog", () => {
  it.each([
    [undefined, undefined, true, false],
    [false, true, false, true],
    [true, true, true, true],
  ])("content close %s, footer close %s", (contentClose, footerClose, hasX, hasFooterClose) => {
    const onOpenChange = vi.fn();
    render(
      <Dialog open onOpenChange={onOpenChange}>
        <DialogContent showCloseButton={contentClose}>
          <DialogTitle>Title</DialogTitle>
          <DialogFooter showCloseButton={footerClose} />
        </DialogContent>
      </Dialog>,
    );
    const closeX = document.querySelector('[data-slot="dialog-content"] > [data-slot="dialog-close"]');
    expect(closeX !== null).toBe(hasX);
    expect(document.querySelector('[data-slot="dialog-footer"] button') !== null).toBe(hasFooterClose);
    // Every close button is named "Close" and closes the dialog.
    const closes = screen.queryAllByRole("button", { name: "Close" });
    expect(closes).toHaveLength(Number(hasX) + Number(hasFooterClose));
    for (const button of closes) fireEvent.click(button);
    expect(onOpenChange.mock.calls).toEqual(closes.map(() => [false]));
  });
});

describe("PageFrame", () => {
  const tabs = [
    { value: "a", label: "Alpha" },
    { value: "b", label: "Beta" },
  ];

  it("shows tabs only with a selected tab and a handler", () => {
    const { rerender } = render(<PageFrame title="Models" tabs={tabs} selectedTab="a" />);
    expect(screen.queryByRole("tablist")).toBeNull();
    const onSelectTab = vi.fn();
    rerender(<PageFrame title="Models" tabs={tabs} selectedTab="a" onSelectTab={onSelectTab} />);
    const beta = screen.getByRole("tab", { name: "Beta" });
    fireEvent.mouseDown(beta, { button: 0 });
    expect(onSelectTab).toHaveBeenCalledWith("b");
  });

  it("makes its content the chosen tab's panel, kept as it is when another tab is chosen", () => {
    let mounts = 0;
    function Content() {
      useState(() => (mounts += 1));
      return <p>content</p>;
    }
    const { rerender } = render(
      <PageFrame title="Models" tabs={tabs} selectedTab="a" onSelectTab={() => {}}>
        <Content />
      </PageFrame>,
    );
    const panelOf = (name: string) => document.getElementById(screen.getByRole("tab", { name }).getAttribute("aria-controls")!);
    expect(panelOf("Alpha")?.getAttribute("role")).toBe("tabpanel");
    expect(panelOf("Alpha")?.textContent).toBe("content");
    rerender(
      <PageFrame title="Models" tabs={tabs} selectedTab="b" onSelectTab={() => {}}>
        <Content />
      </PageFrame>,
    );
    expect(panelOf("Beta")?.textContent).toBe("content");
    expect(screen.getByRole("tabpanel").getAttribute("tabindex")).toBe("-1");
    expect(mounts).toBe(1);
  });

  it("shows the back link, description and actions", () => {
    const back = vi.fn();
    render(<PageFrame title="Device" back={{ label: "Devices", onClick: back }} description="about" actions={<i>act</i>} />);
    fireEvent.click(screen.getByRole("button", { name: "Devices" }));
    expect(back).toHaveBeenCalled();
    expect(screen.getByRole("heading", { name: "Device" })).toBeTruthy();
    expect(screen.getByText("about")).toBeTruthy();
    expect(screen.getByText("act")).toBeTruthy();
  });
});

describe("AutoGrowField", () => {
  it.each([
    [3, 4, "89px", "hidden"],
    [400, 4, "110px", "auto"],
    [400, 1, "47px", "auto"],
  ])("content %i px with %i lines gives %s, overflow %s", (content, maxLines, height, overflow) => {
    const field = document.createElement("textarea");
    Object.defineProperty(field, "scrollHeight", { value: content === 3 ? 89 : content });
    fitFieldHeight(field, maxLines);
    expect(field.style.height).toBe(height);
    expect(field.style.overflowY).toBe(overflow);
  });

  it("makes an empty field as high as its placeholder wraps to, and leaves it empty", () => {
    const field = document.createElement("textarea");
    field.placeholder = "Message Claude Code — it waits until this step ends";
    // One line empty, two with the placeholder's words in it.
    Object.defineProperty(field, "scrollHeight", { get: () => (field.value === "" ? 47 : 68) });
    fitFieldHeight(field, 4);
    expect([field.style.height, field.value]).toEqual(["68px", ""]);
  });

  it("fits the field again when it becomes narrower, not when only its height changes", () => {
    let resized = () => {};
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          resized = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    try {
      render(<AutoGrowField value="a long line" onChange={() => {}} maxLines={4} />);
      const field = screen.getByRole("textbox") as HTMLTextAreaElement;
      let width = 600;
      let content = 47;
      Object.defineProperty(field, "clientWidth", { get: () => width });
      Object.defineProperty(field, "scrollHeight", { get: () => content });
      act(() => resized());
      expect(field.style.height).toBe("47px");
      // A change of height alone, as its own fitting makes, measures nothing again.
      content = 90;
      act(() => resized());
      expect(field.style.height).toBe("47px");
      // Narrower, the text takes two lines.
      width = 280;
      content = 68;
      act(() => resized());
      expect(field.style.height).toBe("68px");
    } finally {
      vi.unstubAllGlobals();
    }
  });

  function Harness({ onSubmit, onKey }: { onSubmit?: () => void; onKey?: (e: { key: string }) => boolean }) {
    const [value, setValue] = useState("draft");
    return <AutoGrowField value={value} onChange={setValue} maxLines={4} onSubmit={onSubmit} onKey={onKey} />;
  }

  it.each<[string, KeyboardEventInit & { keyCode?: number }, (() => boolean) | undefined, number, boolean]>([
    ["Enter submits", { key: "Enter" }, undefined, 1, true],
    ["Shift+Enter does not", { key: "Enter", shiftKey: true }, undefined, 0, false],
    ["onKey taking Enter stops both", { key: "Enter" }, () => true, 0, true],
    ["Enter picking a word of an input method does not", { key: "Enter", isComposing: true }, undefined, 0, false],
    ["nor does the Enter that ends the composition in WebKit", { key: "Enter", keyCode: 229 }, () => true, 0, false],
  ])("%s", (_name, key, onKey, submits, prevented) => {
    const onSubmit = vi.fn();
    render(<Harness onSubmit={onSubmit} onKey={onKey} />);
    const field = screen.getByRole("textbox");
    const event = new KeyboardEvent("keydown", { ...key, bubbles: true, cancelable: true });
    if (key.keyCode !== undefined) Object.defineProperty(event, "keyCode", { value: key.keyCode });
    act(() => {
      field.dispatchEvent(event);
    });
    expect(onSubmit).toHaveBeenCalledTimes(submits);
    expect(event.defaultPrevented).toBe(prevented);
  });
});

describe("Pill", () => {
  it("tints its background with its colour", () => {
    render(<Pill text="serving" color="#60A5FA" />);
    const pill = screen.getByText("serving");
    expect(pill.className).toBe("pill");
    expect(pill.style.background).toBe("rgba(96, 165, 250, 0.14)");
  });
});
