import { useEffect, type ComponentType, type ReactNode } from "react";
import { cn } from "@/look/cn";
import { useAppStore } from "@/store";
import { settingsPages } from "./sections";

/** The settings pages' navigation column beside one settings page. */
export function SettingsFrame({ children }: { children?: ReactNode }) {
  const screen = useAppStore((s) => s.screen);
  const setScreen = useAppStore((s) => s.setScreen);
  const refresh = useAppStore((s) => s.refresh);
  const integrationsAvailability = useAppStore((s) => s.integrationsAvailability);
  const loadIntegrations = useAppStore((s) => s.loadIntegrations);

  useEffect(() => {
    if (integrationsAvailability === "loading") void loadIntegrations();
  }, [integrationsAvailability, loadIntegrations]);

  const pages = settingsPages.filter((page) => page.requires === undefined || integrationsAvailability === "ready");
  return (
    <div className="flex min-h-0 min-w-0 flex-1">
      <nav aria-label="Settings" className="no-select flex w-48 shrink-0 flex-col gap-px overflow-y-auto border-r px-3 pt-6 pb-3">
        <div className="px-2 pb-2 text-[11px] font-medium text-text-faint">Settings</div>
        {pages.map(({ screen: key, label, icon: Icon }) => {
          const current = key === screen;
          return (
            <button
              key={key}
              type="button"
              className={cn(
                "row-button gap-2 px-2 py-1.5 text-[13px] text-text-muted hover:bg-surface-raised",
                current && "bg-surface-raised font-medium text-foreground",
              )}
              aria-current={current ? "page" : undefined}
              onClick={() => {
                setScreen(key);
                void refresh();
              }}
            >
              <Icon className="size-4 shrink-0" strokeWidth={1.75} />
              <span className="truncate">{label}</span>
            </button>
          );
        })}
      </nav>
      <div className="flex min-h-0 min-w-0 flex-1 flex-col">{children}</div>
    </div>
  );
}

/** A settings page placed in the Settings frame, for the screen router's table. */
export function framed(Page: ComponentType): ComponentType {
  const Framed = () => (
    <SettingsFrame>
      <Page />
    </SettingsFrame>
  );
  Framed.displayName = `Framed(${Page.displayName ?? Page.name})`;
  return Framed;
}
