// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

vi.mock("@/features/files", () => ({ openExternalUrl: vi.fn(async () => {}), copyText: vi.fn(async () => true) }));

import { copyText, openExternalUrl } from "@/features/files";
import type { DriverRemediation } from "@/agent/api/local-models";
import { GraphicsRemediationCard } from "./graphics-remediation-card";
import { driverRemediation } from "./testing/fixtures";

afterEach(cleanup);

const remediation = (extra: Partial<DriverRemediation> = {}): DriverRemediation => ({
  requiresElevation: false,
  downloadUrl: "",
  ...driverRemediation,
  ...extra,
});
const text = () => document.body.textContent ?? "";

describe("GraphicsRemediationCard", () => {
  it("shows the fix with its installer page, its command and the restart note", () => {
    render(<GraphicsRemediationCard remediation={remediation()} />);
    expect(text()).toBe(
      "GraphicsThe NVIDIA driver 535.54 is older than 550, which the CUDA build needs.Open the installer page" +
        "sudo apt install nvidia-driver-550Copya restart may be needed once this is installed",
    );
    fireEvent.click(screen.getByRole("button", { name: "Open the installer page" }));
    expect(openExternalUrl).toHaveBeenCalledWith("https://www.nvidia.com/Download/index.aspx");
  });

  it("falls back to the download address and leaves out what is not there", () => {
    render(
      <GraphicsRemediationCard
        remediation={remediation({ vendorInstallerUrl: "", downloadUrl: "http://drivers.example/amd", packageManagerCommand: "", requiresRestart: false })}
      />,
    );
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Open the installer page"]);
    fireEvent.click(screen.getByRole("button"));
    expect(openExternalUrl).toHaveBeenCalledWith("http://drivers.example/amd");
    expect(text()).not.toContain("restart");
  });

  it.each(["javascript:alert(1)", "file:///usr/share/installer.run", "/opt/installer.run"])(
    "shows the address %s as text and never opens it",
    (address) => {
      vi.mocked(openExternalUrl).mockClear();
      render(<GraphicsRemediationCard remediation={remediation({ vendorInstallerUrl: address, packageManagerCommand: "" })} />);
      expect(screen.queryByRole("button")).toBeNull();
      expect(text()).toContain(address);
      expect(openExternalUrl).not.toHaveBeenCalled();
    },
  );

  it.each([
    [true, "copied"],
    [false, "could not copy"],
  ])("copies the command as text (clipboard answers %s)", async (copies, note) => {
    vi.mocked(copyText).mockResolvedValueOnce(copies);
    render(<GraphicsRemediationCard remediation={remediation({ packageManagerCommand: "sudo dnf install akmod-nvidia; rm -rf ~" })} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(copyText).toHaveBeenLastCalledWith("sudo dnf install akmod-nvidia; rm -rf ~");
    expect(text()).toContain(`Copy${note}`);
  });
});
