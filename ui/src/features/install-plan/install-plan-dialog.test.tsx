// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { InstallJob, InstallPlan } from "@/agent/api/catalog";
import { InstallPlanDialog } from "./install-plan-dialog";

afterEach(cleanup);

const plan = (over: Partial<InstallPlan> = {}): InstallPlan => ({
  manager: "npm",
  steps: [
    { display: "npm install -g @acme/coder@1.4.2", found: true },
    { display: "coder --version", found: false },
  ],
  command: "npm install -g @acme/coder@1.4.2",
  available: true,
  vendorUrl: "",
  refusal: "",
  ...over,
});

const job = (over: Partial<InstallJob> = {}): InstallJob => ({
  phase: "running",
  command: "",
  step: 1,
  stepCount: 2,
  outputTail: "",
  failureReason: "",
  ...over,
});

function show(props: Partial<Parameters<typeof InstallPlanDialog>[0]> = {}) {
  const onRun = vi.fn(async () => {});
  const onClose = vi.fn();
  render(<InstallPlanDialog title="Install Coder" plan={plan()} onRun={onRun} onClose={onClose} {...props} />);
  const dialog = screen.getByRole("dialog", { name: "Install Coder" });
  const footer = dialog.querySelector('[data-slot="dialog-footer"]') as HTMLElement;
  return { onRun, onClose, dialog, footer };
}

describe("InstallPlanDialog", () => {
  it("shows every command before anything runs, and runs only on Run install", async () => {
    const { onRun, dialog } = show();
    expect(within(dialog).getByText("Quillmar will run these commands as you, with no administrator rights:")).toBeTruthy();
    expect(within(dialog).getByLabelText("Commands").textContent).toBe("npm install -g @acme/coder@1.4.2\ncoder --version");
    expect(onRun).not.toHaveBeenCalled();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Run install" })));
    expect(onRun).toHaveBeenCalledOnce();
  });

  it.each([
    ["not available, with a vendor address", plan({ available: false, vendorUrl: "https://acme.example/coder" }), "Close", false],
    ["available, no job", plan(), "Close", true],
  ])("%s", (_name, thePlan, closeLabel, canRun) => {
    const { dialog, footer } = show({ plan: thePlan });
    const text = dialog.textContent ?? "";
    expect(text.includes("Quillmar cannot install this here by itself.")).toBe(!thePlan.available);
    expect(text.includes("Get it from https://acme.example/coder")).toBe(!thePlan.available);
    expect(within(footer).getByRole("button", { name: closeLabel })).toBeTruthy();
    expect(within(footer).queryByRole("button", { name: "Run install" }) !== null).toBe(canRun);
    // The vendor address is shown as text, never as a link the page would follow.
    expect(dialog.querySelector("a")).toBeNull();
  });

  it.each([
    ["running", job(), "Installing — step 1 of 2…", "Installing…", true, "Close"],
    ["succeeded", job({ phase: "succeeded" }), "Installed.", null, false, "Done"],
    ["failed with a reason", job({ phase: "failed", failureReason: "npm: not found" }), "npm: not found", "Run install", false, "Close"],
    ["failed without a reason", job({ phase: "failed" }), "The install failed.", "Run install", false, "Close"],
  ])("a %s job", (_name, theJob, status, runLabel, runDisabled, closeLabel) => {
    const { footer } = show({ job: theJob });
    expect(screen.getByRole("status").textContent).toBe(status);
    expect(within(footer).getByRole("button", { name: closeLabel })).toBeTruthy();
    const run = within(footer).queryAllByRole("button").find((b) => b.textContent !== closeLabel) ?? null;
    expect(run?.textContent ?? null).toBe(runLabel);
    if (run) expect((run as HTMLButtonElement).disabled).toBe(runDisabled);
  });

  it("shows the output tail, the refusal and the caller's note", () => {
    const { dialog } = show({
      job: job({ phase: "failed", outputTail: "line 1\nline 2" }),
      plan: plan({ refusal: "this system's package manager is locked" }),
      note: <p>pinned to the version it was tested with</p>,
      intro: "Quillmar will install its adapter:",
    });
    expect(within(dialog).getByLabelText("Output").textContent).toBe("line 1\nline 2");
    expect(within(dialog).getByRole("alert").textContent).toBe("this system's package manager is locked");
    expect(within(dialog).getByText("pinned to the version it was tested with")).toBeTruthy();
    expect(within(dialog).getByText("Quillmar will install its adapter:")).toBeTruthy();
  });

  it("sends one run however often it is pressed while the request is under way", async () => {
    let finish = () => {};
    const onRun = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    show({ onRun });
    fireEvent.click(screen.getByRole("button", { name: "Run install" }));
    fireEvent.click(screen.getByRole("button", { name: "Installing…" }));
    await act(async () => finish());
    expect(onRun).toHaveBeenCalledOnce();
    expect(screen.getByRole("button", { name: "Run install" })).toBeTruthy();
  });

  it("shows a failed run's message, clears it on the next run and stays usable", async () => {
    let fail = true;
    const onRun = vi.fn(async () => {
      if (fail) throw new Error("the agent refused the install");
    });
    show({ onRun });
    const run = screen.getByRole("button", { name: "Run install" });
    await act(async () => fireEvent.click(run));
    expect(screen.getByText("the agent refused the install")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Run install" }) as HTMLButtonElement).disabled).toBe(false);
    fail = false;
    await act(async () => fireEvent.click(run));
    expect(screen.queryByText("the agent refused the install")).toBeNull();
    expect(onRun).toHaveBeenCalledTimes(2);
  });

  it("closes by Escape and by its buttons, also while a job runs", () => {
    const { onClose, footer } = show({ job: job() });
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    fireEvent.click(within(footer).getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
