import { insideNativeShell, openPath, resolveResource } from "@/bridge";
import { openExternalUrl, pickDirectory } from "@/features/files";
import { openSourceAddress } from "./addresses";

export { openExternalUrl, pickDirectory };

/** Opens the notices file shipped with the application, else the maker's open-source page. */
export async function openThirdPartyNotices(): Promise<void> {
  try {
    if (!insideNativeShell()) throw new Error("outside the shell");
    await openPath(await resolveResource("THIRD_PARTY_NOTICES.txt"));
  } catch {
    await openExternalUrl(openSourceAddress);
  }
}
