// window.alert and window.confirm open native message boxes; both answer with a promise.
(function () {
  "use strict";
  function message(args) {
    var bridge = window.__QUILLMAR__;
    if (!bridge) return Promise.reject(new Error("the native bridge is missing"));
    return bridge.invoke("plugin:dialog|message", args);
  }
  window.alert = function (text) {
    return message({ message: String(text === undefined ? "" : text) });
  };
  window.confirm = function (text) {
    return message({ message: String(text === undefined ? "" : text), buttons: "OkCancel" }).then(function (answer) {
      return answer === "Ok";
    });
  };
})();
