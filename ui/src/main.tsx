import "./index.css";

// The window's first frame is the page shell's own: the veil, drawn by the HTML and the style sheet
// above. The page's script loads after that frame, so that fetching, parsing and running it never
// hold the frame back. A hidden window draws no frames, so there it loads at once (and as soon as
// the window is hidden before its first frame).
let started = false;
function start(): void {
  if (started) return;
  started = true;
  void import("./app/start");
}
if (document.visibilityState === "visible") {
  requestAnimationFrame(() => setTimeout(start, 0));
  document.addEventListener("visibilitychange", start, { once: true });
} else {
  start();
}
