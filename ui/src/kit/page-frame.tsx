import type { ReactNode } from "react";
import { ChevronLeftIcon } from "lucide-react";
import { cn } from "@/look/cn";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "./tabs";

export interface PageFrameProps {
  title: ReactNode;
  back?: { label: string; onClick: () => void };
  description?: ReactNode;
  actions?: ReactNode;
  tabs?: { value: string; label: string }[];
  selectedTab?: string;
  onSelectTab?: (value: string) => void;
  scrolls?: boolean;
  children?: ReactNode;
}

export function PageFrame({
  title,
  back,
  description,
  actions,
  tabs,
  selectedTab,
  onSelectTab,
  scrolls = true,
  children,
}: PageFrameProps) {
  const showTabs = tabs !== undefined && selectedTab !== undefined && onSelectTab !== undefined;
  const frameClass = "flex min-h-0 min-w-0 flex-1 flex-col";
  const contentClass = scrolls ? "min-h-0 flex-1 overflow-y-auto px-7 pb-7" : "flex min-h-0 flex-1 flex-col";
  const header = (
    <header className="no-select flex flex-col gap-3 px-7 pt-6 pb-3">
      <div className="flex items-start justify-between gap-4">
        <div className="min-w-0">
          {back && (
            <button
              type="button"
              onClick={back.onClick}
              className="mb-2 inline-flex items-center gap-1 text-xs text-text-muted hover:text-foreground"
            >
              <ChevronLeftIcon className="size-3.5" />
              {back.label}
            </button>
          )}
          <h1 className="text-xl leading-tight font-semibold tracking-tight [overflow-wrap:anywhere]">{title}</h1>
          {description && <div className="mt-1 text-[13px] text-text-muted">{description}</div>}
        </div>
        {actions && <div className="flex shrink-0 items-center gap-2">{actions}</div>}
      </div>
      {showTabs && (
        <TabsList>
          {tabs.map((tab) => (
            <TabsTrigger key={tab.value} value={tab.value}>
              {tab.label}
            </TabsTrigger>
          ))}
        </TabsList>
      )}
    </header>
  );
  if (!showTabs) {
    return (
      <div className={frameClass} data-slot="page-frame">
        {header}
        <div className={contentClass}>{children}</div>
      </div>
    );
  }
  // The content is the chosen tab's panel, so the tab names a panel that exists. The panel takes
  // no Tab stop of its own: what it holds is the next stop after the tabs.
  return (
    <Tabs value={selectedTab} onValueChange={onSelectTab} className={cn(frameClass, "gap-0")} data-slot="page-frame">
      {header}
      <TabsContent value={selectedTab} tabIndex={-1} className={contentClass}>
        {children}
      </TabsContent>
    </Tabs>
  );
}
