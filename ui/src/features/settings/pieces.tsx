import type { ComponentProps, ReactNode } from "react";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/kit/card";
import { cn } from "@/look/cn";

/** A kit card with a title and an optional description over its content. */
export function TitledCard({
  title,
  description,
  children,
  label,
}: {
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  /** The region's accessible name when the title is not plain text. */
  label?: string;
}) {
  return (
    <Card className="gap-4 py-5" role="region" aria-label={label ?? (typeof title === "string" ? title : undefined)}>
      <CardHeader className="gap-1.5 px-5">
        <CardTitle className="text-[15px]">{title}</CardTitle>
        {description !== undefined && <CardDescription className="text-[13px] leading-relaxed">{description}</CardDescription>}
      </CardHeader>
      {children !== undefined && children !== null && children !== false && <CardContent className="px-5">{children}</CardContent>}
    </Card>
  );
}

/** A failure of the user's last action: one line of red text. */
export function ErrorLine({ text, className }: { text: string | null; className?: string }) {
  if (text === null || text === "") return null;
  return <p className={cn("text-[12px] text-red", className)}>{text}</p>;
}

/** A plain native select: 32 px high, bordered, transparent, 12 px text. */
export function NativeSelect({ className, ...props }: ComponentProps<"select">) {
  return (
    <select
      className={cn(
        "h-8 min-w-0 rounded-md border border-input bg-transparent px-2 text-[12px] text-foreground outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:opacity-50 [&>option]:bg-popover",
        className,
      )}
      {...props}
    />
  );
}

/** A note under a control: small muted text. */
export function Hint({ children, className }: { children: ReactNode; className?: string }) {
  return <p className={cn("text-[12px] leading-relaxed text-text-muted", className)}>{children}</p>;
}

/** The settings pages run their actions through the kit's one action helper. */
export { useAction } from "@/kit/actions";
