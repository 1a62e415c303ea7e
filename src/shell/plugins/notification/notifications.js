// The page's Notification constructor shows desktop notifications through the native side.
(function () {
  "use strict";
  var permission = "default";
  function bridge() {
    return window.__QUILLMAR__;
  }
  function invoke(cmd, args) {
    var b = bridge();
    return b ? b.invoke(cmd, args) : Promise.reject(new Error("the native bridge is missing"));
  }
  function fromGranted(granted) {
    return granted === true ? "granted" : granted === false ? "denied" : "default";
  }
  function NativeNotification(title, options) {
    if (!(this instanceof NativeNotification)) throw new TypeError("Notification must be called with new");
    var opts = Object.freeze(Object.assign({}, options || {}, { title: String(title) }));
    Object.defineProperty(this, "title", { value: opts.title, enumerable: true });
    Object.defineProperty(this, "options", { value: opts, enumerable: true });
    invoke("plugin:notification|notify", { options: opts }).catch(function (e) {
      console.warn("[notification] could not be shown", e);
    });
  }
  NativeNotification.prototype.close = function () {};
  Object.defineProperty(NativeNotification, "permission", {
    enumerable: true,
    get: function () { return permission; },
  });
  NativeNotification.requestPermission = function (callback) {
    return invoke("plugin:notification|request_permission").then(function (answer) {
      permission = answer === "prompt" || answer === "prompt-with-rationale" ? "default" : answer;
      if (typeof callback === "function") callback(permission);
      return permission;
    });
  };
  Object.defineProperty(window, "Notification", { value: NativeNotification, writable: false, configurable: false });
  invoke("plugin:notification|is_permission_granted").then(
    function (granted) { permission = fromGranted(granted); },
    function () {}
  );
})();
