import "./index.css";

// The window's first frame is the page shell's own: the veil, drawn by the HTML and the style sheet
// above. The page's script is asked for in that frame's callback: its fetch is under way while the
// frame paints, and its answer, parse and run come in a later task, so they never hold the frame
// back (waiting a task more before asking cost a frame's time). A hidden window draws no frames, so
// there it loads at once (and as soon as the window is hidden before its first frame).
let started = false;
function start(): void {
  if (started) return;
  started = true;
  void import("./app/start");
}
if (document.visibilityState === "visible") {
  requestAnimationFrame(start);
  document.addEventListener("visibilitychange", start, { once: true });
} else {
  start();
}
