import { PageFrame } from "@/kit/page-frame";
import { SectionCard } from "@/kit/pieces";
import { ToggleSwitch } from "@/kit/toggle-switch";
import { useAppStore } from "@/store";

export function AppearanceScreen() {
  const on = useAppStore((s) => s.showGpuStatusBar);
  const setShowGpuStatusBar = useAppStore((s) => s.setShowGpuStatusBar);
  return (
    <PageFrame title="Appearance" description="What the window shows.">
      <div className="flex max-w-[52rem] flex-col gap-5">
        <SectionCard>
          <div className="flex items-center justify-between gap-6">
            <div className="flex flex-col gap-1">
              <span id="appearance-gpu-bar" className="text-[13px] font-medium">
                GPU status bar
              </span>
              <span className="text-[12px] text-text-muted">One combined live readout along the bottom of the window, summed over the cards serving models.</span>
            </div>
            <ToggleSwitch on={on} onChange={setShowGpuStatusBar} labelledBy="appearance-gpu-bar" />
          </div>
        </SectionCard>
      </div>
    </PageFrame>
  );
}
