import { useState } from "react";
import type { DriverRemediation } from "@/agent/api/local-models";
import { copyText, openExternalUrl } from "@/features/files";

/** Only a web address may be opened; anything else the agent names stays text. */
export function isWebAddress(address: string): boolean {
  try {
    const url = new URL(address);
    return url.protocol === "https:" || url.protocol === "http:";
  } catch {
    return false;
  }
}

/** What to install so that the machine's graphics run the faster engine build. */
export function GraphicsRemediationCard({ remediation }: { remediation: DriverRemediation }) {
  const [copied, setCopied] = useState<string | null>(null);
  const installer = remediation.vendorInstallerUrl !== "" ? remediation.vendorInstallerUrl : remediation.downloadUrl;
  const command = remediation.packageManagerCommand;
  const copy = async () => setCopied((await copyText(command)) ? "copied" : "could not copy");
  return (
    <div className="section-card">
      <div style={{ color: "var(--amber)", fontSize: 11, fontWeight: 500 }}>Graphics</div>
      <div style={{ marginTop: 6, fontSize: 13, color: "var(--text)" }}>{remediation.summary}</div>
      {(installer !== "" || command !== "") && <div style={{ height: 10 }} />}
      {installer !== "" &&
        (isWebAddress(installer) ? (
          <button type="button" className="small-action" title={installer} onClick={() => void openExternalUrl(installer)}>
            Open the installer page
          </button>
        ) : (
          <div style={{ fontSize: 12, color: "var(--text-muted)", overflowWrap: "anywhere" }}>{installer}</div>
        ))}
      {command !== "" && (
        <div style={{ display: "flex", alignItems: "center", gap: 10, marginTop: installer !== "" ? 8 : 0 }}>
          <code
            style={{
              fontFamily: "var(--mono)",
              fontSize: 12,
              background: "var(--background)",
              border: "1px solid var(--border)",
              borderRadius: 8,
              padding: "6px 10px",
              overflowWrap: "anywhere",
              minWidth: 0,
            }}
          >
            {command}
          </code>
          <button type="button" className="small-action" style={{ flexShrink: 0 }} onClick={() => void copy()}>
            Copy
          </button>
          {copied !== null && (
            <span className="no-select" style={{ fontSize: 11, color: "var(--text-faint)", flexShrink: 0 }}>
              {copied}
            </span>
          )}
        </div>
      )}
      {remediation.requiresRestart && (
        <div style={{ marginTop: 8, fontSize: 11, color: "var(--text-faint)" }}>a restart may be needed once this is installed</div>
      )}
    </div>
  );
}
