import { Fragment } from "react";
import { cn } from "@/look/cn";
import { privacyAddress, termsAddress } from "./addresses";
import { openExternalUrl, openThirdPartyNotices } from "./links";

const legalLinks: { label: string; open: () => Promise<unknown> }[] = [
  { label: "Terms", open: () => openExternalUrl(termsAddress) },
  { label: "Privacy", open: () => openExternalUrl(privacyAddress) },
  { label: "Open-source licences", open: openThirdPartyNotices },
];

export function LegalLinks({ className }: { className?: string }) {
  return (
    <nav aria-label="Legal" className={cn("no-select flex items-center justify-center gap-2 text-[12px] text-text-faint", className)}>
      {legalLinks.map((link, index) => (
        <Fragment key={link.label}>
          {index > 0 && <span aria-hidden>·</span>}
          <button
            type="button"
            className="text-[12px] text-text-faint underline underline-offset-2 hover:text-text-muted"
            onClick={() => void link.open()}
          >
            {link.label}
          </button>
        </Fragment>
      ))}
    </nav>
  );
}
