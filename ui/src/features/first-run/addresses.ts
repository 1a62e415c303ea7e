// Pages of the maker's web site that the first-run screens and the user page open.
export const termsAddress = "https://quillmar.app/terms";
export const privacyAddress = "https://quillmar.app/privacy";
export const openSourceAddress = "https://quillmar.app/open-source";
export const downloadPageAddress = "https://quillmar.app/download";
export const defaultCoordinatorAddress = "https://login.quillmar.app";
export const enrollmentKeysAddress = "https://app.quillmar.app/keys";

/** An address as people read it: without its scheme. */
export function withoutScheme(address: string): string {
  return address.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
}
