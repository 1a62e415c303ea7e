// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describeError } from "./capture";
import { failingComponent, ScreenErrorBoundary } from "./ScreenErrorBoundary";
import { problemOutboxKey } from "./outbox";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

let broken = true;
function Chart(): React.ReactNode {
  if (broken) throw new TypeError("cannot read the series");
  return <p>chart drawn</p>;
}

describe("screen error boundary", () => {
  it("shows the failure, reports it with the screen and component, and renders again on Try again", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response("", { status: 200 })));
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    broken = true;
    function Page() {
      const [n] = useState(0);
      return (
        <ScreenErrorBoundary screen="usage">
          <Chart key={n} />
        </ScreenErrorBoundary>
      );
    }
    render(<Page />);
    expect(screen.getByText("This screen stopped working")).toBeTruthy();
    expect(screen.getByText("cannot read the series")).toBeTruthy();
    await vi.waitFor(() => {
      const fetchMock = fetch as unknown as { mock: { calls: [string, RequestInit][] } };
      const call = fetchMock.mock.calls.find(([url]) => url.endsWith("/api/problems"));
      expect(JSON.parse(String(call?.[1].body))).toMatchObject({
        kind: "screen",
        text: "TypeError: cannot read the series",
        location: "usage · Chart",
        appVersion: "dev",
        surface: "desktop",
      });
    });
    expect(JSON.parse(localStorage.getItem(problemOutboxKey) ?? "[]")).toEqual([]);
    broken = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("chart drawn")).toBeTruthy();
  });

  it.each([
    ["\n    at Chart (http://x/app.js:1:2)\n    at div", "Chart"],
    ["", ""],
    [null, ""],
  ])("finds the failing component in %j", (stack, name) => {
    expect(failingComponent(stack)).toBe(name);
  });
});

describe("describing errors", () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  it.each([
    [new RangeError("too far"), "RangeError: too far"],
    ["plain words", "plain words"],
    [{ code: 7 }, '{"code":7}'],
    [undefined, "undefined"],
    [cyclic, "object"],
    [() => 1, "function"],
  ])("%s", (value, text) => {
    expect(describeError(value)).toBe(text);
  });
});
