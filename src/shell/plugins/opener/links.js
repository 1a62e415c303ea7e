// Links meant for a new window (target "_blank", or clicked with Ctrl or Shift) to web, mail and
// telephone addresses open in the system's handler instead of the web view.
(function () {
  "use strict";
  var SCHEMES = ["http:", "https:", "mailto:", "tel:"];
  document.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var target = event.target;
    var link = target && typeof target.closest === "function" ? target.closest("a") : null;
    if (!link || !link.href) return;
    var newWindow = link.target === "_blank" || event.ctrlKey || event.shiftKey;
    if (!newWindow) return;
    var url;
    try {
      url = new URL(link.href, window.location.href);
    } catch (e) {
      return;
    }
    if (SCHEMES.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    var bridge = window.__QUILLMAR__;
    if (bridge) bridge.invoke("plugin:opener|open_url", { url: url.href });
  });
})();
