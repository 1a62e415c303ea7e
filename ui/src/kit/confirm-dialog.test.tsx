// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ConfirmDialog } from "./confirm-dialog";

afterEach(cleanup);

function deferred() {
  let resolve: () => void = () => undefined;
  let reject: (error: unknown) => void = () => undefined;
  const promise = new Promise<void>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

function show(onConfirm: () => Promise<unknown>) {
  const onClose = vi.fn();
  render(
    <ConfirmDialog title="Delete this chat?" description="It goes for good." confirmLabel="Delete" onConfirm={onConfirm} onClose={onClose} />,
  );
  return onClose;
}

describe("ConfirmDialog", () => {
  it("holds every way out while the action runs, then closes", async () => {
    const action = deferred();
    const onClose = show(() => action.promise);
    expect(screen.getByRole("dialog", { name: "Delete this chat?" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(screen.getByRole("button", { name: "Delete" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Cancel" })).toHaveProperty("disabled", true);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => action.resolve());
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("stays open with the error of a failed action and lets the user try again or leave", async () => {
    const attempts = [deferred(), deferred()];
    let call = 0;
    const onClose = show(() => attempts[call++]!.promise);
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await act(async () => attempts[0]!.reject(new Error('500: {"error":"busy"}')));
    expect(screen.getByText("busy")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(screen.queryByText("busy")).toBeNull();
    await act(async () => attempts[1]!.reject("plain refusal"));
    expect(screen.getByText("plain refusal")).toBeTruthy();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes on Cancel without running the action", () => {
    const action = vi.fn(async () => undefined);
    const onClose = show(action);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(action).not.toHaveBeenCalled();
  });
});
