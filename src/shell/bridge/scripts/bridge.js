// The page's end of the command bridge. Injected into the top frame of the application's own
// pages before their scripts run; "@ORIGIN@" and "@INVOKE_KEY@" are filled in at start.
(function () {
  "use strict";
  var ORIGIN = "@ORIGIN@";
  var INVOKE_KEY = "@INVOKE_KEY@";
  var NAME = "__QUILLMAR__";
  if (window.top !== window || window.location.origin !== ORIGIN) return;
  if (Object.prototype.hasOwnProperty.call(window, NAME)) return;

  var CALLBACK_HEADER = "Quillmar-Callback";
  var ERROR_HEADER = "Quillmar-Error";
  var KEY_HEADER = "Quillmar-Invoke-Key";
  var RESPONSE_HEADER = "Quillmar-Response";
  var CHANNEL_ID_HEADER = "Quillmar-Channel-Id";
  var CHANNEL_DATA_FETCH = "__channel_data_fetch";
  var TO_IPC_KEY = "__quillmarToIpc";

  var callbacks = new Map();
  var customProtocolIpcFailed = false;
  var queue = [];
  var waiting = false;
  // Every call takes two ids; they are drawn from the cryptographic source a batch at a time.
  var randomIds = new Uint32Array(64);
  var randomLeft = 0;

  function randomId() {
    if (randomLeft === 0) {
      window.crypto.getRandomValues(randomIds);
      randomLeft = randomIds.length;
    }
    return randomIds[--randomLeft];
  }

  function registerCallback(fn, once) {
    var id;
    do {
      id = randomId();
    } while (callbacks.has(id));
    callbacks.set(id, once ? function (data) { callbacks.delete(id); return fn(data); } : fn);
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    var fn = callbacks.get(id);
    if (fn) fn(data);
    else console.warn("[bridge] an answer arrived for callback " + id + ", which no longer exists");
  }

  function convertFileSrc(cmd) {
    return "ipc://localhost/" + encodeURIComponent(cmd);
  }

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function toUint8(value) {
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return new Uint8Array(value);
  }

  function replacer(key, value) {
    // Runs for every value of the arguments (a request body's every byte number, for instance).
    if (typeof value !== "object" || value === null) return value;
    if (value instanceof Map) return Object.fromEntries(value);
    if (isBytes(value)) return Array.from(toUint8(value));
    if (value !== null && typeof value === "object" && typeof value[TO_IPC_KEY] === "function") {
      return value[TO_IPC_KEY]();
    }
    return value;
  }

  // Raw bytes travel as an ArrayBuffer body: a Blob body would crash the web process.
  function processIpcMessage(payload) {
    if (Array.isArray(payload) || isBytes(payload)) {
      var bytes = toUint8(payload);
      return {
        contentType: "application/octet-stream",
        data: bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength),
      };
    }
    return { contentType: "application/json", data: JSON.stringify(payload === undefined ? {} : payload, replacer) };
  }

  function decode(response) {
    var type = response.headers.get("Content-Type") || "";
    // The shell's own answers name their type bare; anything else is read with its parameters.
    if (type === "application/json") return response.json();
    var end = type.search(/[,;]/);
    if (end !== -1) type = type.slice(0, end);
    type = type.trim();
    if (type === "application/json") return response.json();
    if (type === "text/plain") return response.text();
    return response.arrayBuffer();
  }

  var OWN_HEADERS = ["content-type", CALLBACK_HEADER.toLowerCase(), ERROR_HEADER.toLowerCase(), KEY_HEADER.toLowerCase()];

  // The request headers as a plain record, which the page's fetch takes with less work than a
  // Headers object; a caller's header never doubles one of the bridge's own.
  function requestHeaders(message, contentType) {
    var headers = {};
    var extra = message.options && message.options.headers;
    if (extra) {
      new Headers(extra).forEach(function (value, name) {
        if (OWN_HEADERS.indexOf(name) === -1) headers[name] = value;
      });
    }
    headers["Content-Type"] = contentType;
    headers[CALLBACK_HEADER] = String(message.callback);
    headers[ERROR_HEADER] = String(message.error);
    headers[KEY_HEADER] = INVOKE_KEY;
    return headers;
  }

  function sendOverScheme(message) {
    var processed = processIpcMessage(message.payload);
    var headers = requestHeaders(message, processed.contentType);
    // Calls are never cached; saying so spares the page's fetch its cache lookups.
    var init = { method: "POST", body: processed.data, headers: headers, cache: "no-store" };
    window.fetch(convertFileSrc(message.cmd), init).then(
      function (response) {
        var ok = response.headers.get(RESPONSE_HEADER) === "ok";
        return decode(response).then(
          function (value) { settle(message, ok, value); },
          function (e) { settle(message, false, String(e)); }
        );
      },
      function (e) {
        if (!customProtocolIpcFailed) {
          console.warn("[bridge] the ipc scheme failed; using script messages from now on", e);
          customProtocolIpcFailed = true;
        }
        sendOverScriptMessage(message);
      }
    );
  }

  // Script messages reach the native side only through a private script world, which exists in
  // this top frame alone; the event below is its only entrance.
  function sendOverScriptMessage(message) {
    // The answer comes back through the callback table, by id.
    if (message.resolve) {
      var resolve = message.resolve;
      var reject = message.reject;
      message.resolve = message.reject = undefined;
      message.callback = registerCallback(function (value) {
        callbacks.delete(message.error);
        resolve(value);
      }, true);
      message.error = registerCallback(function (value) {
        callbacks.delete(message.callback);
        reject(value);
      }, true);
    }
    var payload = message.payload === undefined ? {} : message.payload;
    var raw = Array.isArray(payload) || isBytes(payload);
    var text = JSON.stringify({
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      payload: raw ? Array.from(toUint8(payload)) : payload,
      rawBody: raw,
      options: Object.assign({}, message.options || {}, { customProtocolIpcBlocked: true }),
      invokeKey: INVOKE_KEY,
    }, replacer);
    // Event details do not cross script worlds; the document element's attributes do.
    var root = document.documentElement;
    root.setAttribute("data-quillmar-ipc", text);
    document.dispatchEvent(new CustomEvent("quillmar-ipc"));
    root.removeAttribute("data-quillmar-ipc");
  }

  function sendIpcMessage(message) {
    if (customProtocolIpcFailed) sendOverScriptMessage(message);
    else sendOverScheme(message);
  }

  function flushQueue() {
    if (typeof bridge.ipc !== "function") {
      setTimeout(flushQueue, 50);
      return;
    }
    waiting = false;
    var pending = queue;
    queue = [];
    pending.forEach(function (message) { bridge.ipc(message); });
  }

  function waitForIpc() {
    if (waiting) return;
    waiting = true;
    setTimeout(flushQueue, 50);
  }

  // An answer over the scheme settles its call directly; a message sent by other code than
  // invoke names its callbacks by id.
  function settle(message, ok, value) {
    if (message.resolve) {
      var settleCall = ok ? message.resolve : message.reject;
      message.resolve = message.reject = undefined;
      settleCall(value);
    } else {
      runCallback(ok ? message.callback : message.error, value);
    }
  }

  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      // Over the scheme the answer is the call's own and the ids only fill its headers; a call
      // that falls back to a script message takes fresh ids entered in the callback table.
      var message = {
        cmd: cmd,
        callback: randomId(),
        error: randomId(),
        payload: args === undefined ? {} : args,
        options: options,
        resolve: resolve,
        reject: reject,
      };
      if (typeof bridge.ipc === "function" && queue.length === 0) {
        bridge.ipc(message);
      } else {
        queue.push(message);
        waitForIpc();
      }
    });
  }

  // Called by the native side for a channel value too large to travel inside a script.
  function fetchChannelData(channel, index, dataId) {
    var headers = {};
    headers[CHANNEL_ID_HEADER] = String(dataId);
    invoke(CHANNEL_DATA_FETCH, {}, { headers: headers }).then(
      function (value) { runCallback(channel, { message: value, index: index }); },
      function (e) { console.warn("[bridge] a channel value could not be fetched", e); }
    );
  }

  var bridge = {
    invoke: invoke,
    transformCallback: function (fn, once) { return registerCallback(fn, !!once); },
    unregisterCallback: unregisterCallback,
    runCallback: runCallback,
    callbacks: callbacks,
    convertFileSrc: convertFileSrc,
    ipc: function (message) { bridge.postMessage(message); },
    postMessage: sendIpcMessage,
    fetchChannelData: fetchChannelData,
    ToIpcKey: TO_IPC_KEY,
    metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
    plugins: { path: { sep: "/", delimiter: ":" } },
  };
  Object.defineProperty(window, NAME, { value: bridge, enumerable: false, configurable: false, writable: false });
})();
