// Runs in the bridge's private script world of the top frame: forwards the page's fallback calls
// to the native side, which alone can reach the script message handler of this world.
(function () {
  "use strict";
  if (window.top !== window || window.location.origin !== "@ORIGIN@") return;
  document.addEventListener("quillmar-ipc", function () {
    var text = document.documentElement.getAttribute("data-quillmar-ipc");
    if (typeof text === "string") window.webkit.messageHandlers.ipc.postMessage(text);
  });
})();
