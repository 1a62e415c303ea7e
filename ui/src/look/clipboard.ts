// Copying text to the clipboard, shared by the kit and the features.

/** Copies the text; answers whether it reached the clipboard. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // Some contexts refuse the asynchronous clipboard; the selection and copy command still work there.
  }
  try {
    const area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.opacity = "0";
    const focused = document.activeElement;
    document.body.append(area);
    try {
      area.focus();
      area.select();
      return document.execCommand("copy");
    } finally {
      area.remove();
      if (focused instanceof HTMLElement) focused.focus();
    }
  } catch {
    return false;
  }
}
