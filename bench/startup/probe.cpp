// The start-up profile's probe, loaded with LD_PRELOAD into the application (either build) and into
// the floor program, so that the builds measured are the ones users run. It stands between the
// program and the toolkit's entry points and prints one line per step on standard error, each
// with the wall clock in milliseconds, the same clock the page's performance.timeOrigin counts in:
//   probe <ms> <pid> <step> [detail]
// In the page it records the document's milestones, its resources, its performance marks and its
// animation frames, and posts them once the page has drawn its first view (`probe … report`).
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void note(const char* step, const char* detail = "") {
  std::fprintf(stderr, "probe %.3f %d %s %s\n", now_ms(), static_cast<int>(getpid()), step, detail);
  std::fflush(stderr);
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void at_load() {
  char comm[64] = {};
  if (FILE* f = std::fopen("/proc/self/comm", "r")) {
    if (std::fgets(comm, sizeof comm, f)) comm[std::strcspn(comm, "\n")] = '\0';
    std::fclose(f);
  }
  note("process", comm);
}

// Waits for the root view's first frame (the page's own mark) where the page has module scripts,
// for at most three seconds; a page without them reports after its load event's frame.
const char kPageProbe[] = R"JS(
(() => {
  if (window.top !== window) return;
  const now = () => performance.now();
  const events = { documentStart: now() };
  const frames = [];
  const frame = () => {
    frames.push([now(), document.body ? document.body.childElementCount : -1, document.readyState]);
    if (frames.length < 200) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  document.addEventListener("DOMContentLoaded", () => (events.domContentLoaded = now()));
  const report = () => {
    const entries = (type) => performance.getEntriesByType(type).map((e) => e.toJSON());
    window.webkit.messageHandlers.quillmarProbe.postMessage(JSON.stringify({
      timeOrigin: performance.timeOrigin, events, frames,
      navigation: entries("navigation"), resources: entries("resource"),
      marks: entries("mark"), paint: entries("paint"),
    }));
  };
  window.addEventListener("load", () => {
    events.load = now();
    requestAnimationFrame(() => setTimeout(() => {
      events.loadFrame = now();
      if (!document.querySelector("script[type=module]")) return report();
      const started = now();
      const poll = () => {
        if (performance.getEntriesByName("root-first-paint").length || now() - started > 3000) report();
        else setTimeout(poll, 10);
      };
      poll();
    }));
  });
})();
)JS";

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = jsc_value_to_string(value);
  note("report", text ? text : "");
  g_free(text);
}

struct Wrapped {
  WebKitURISchemeRequestCallback callback;
  gpointer data;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* wrapped = static_cast<Wrapped*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  char detail[512];
  std::snprintf(detail, sizeof detail, "%s %s", webkit_uri_scheme_request_get_scheme(request),
                path ? path : "");
  note("scheme-request", detail);
  wrapped->callback(request, wrapped->data);
  note("scheme-handled", detail);
}

void note_finish(WebKitURISchemeRequest* request, gint64 length) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  char detail[512];
  std::snprintf(detail, sizeof detail, "%s %s %lld", webkit_uri_scheme_request_get_scheme(request),
                path ? path : "", static_cast<long long>(length));
  note("scheme-finish", detail);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  static const char* names[] = {"started", "redirected", "committed", "finished"};
  note("load-changed", names[event]);
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer) {
  static int draws = 0;
  if (draws++ < 3) note("view-draw");
  return FALSE;
}

// Every turn of the loop thread that held it for more than 15 ms during the first seconds, as
// "loop-busy <ms held>" at its end: what the window's thread did instead of serving the page.
gboolean watch_loop(gpointer) {
  static double last = 0, first = 0;
  double t = now_ms();
  if (first == 0) {
    first = t;
    note("loop-free");
  } else if (t - last > 15) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "%.1f", t - last);
    note("loop-busy", detail);
  }
  last = t;
  return t - first < 8000 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

extern "C" {

gboolean gtk_init_check(int* argc, char*** argv) {
  note("gtk-init");
  gboolean ok = next<gboolean (*)(int*, char***)>("gtk_init_check")(argc, argv);
  note("gtk-init-done");
  return ok;
}

void gtk_init(int* argc, char*** argv) {
  note("gtk-init");
  next<void (*)(int*, char***)>("gtk_init")(argc, argv);
  note("gtk-init-done");
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
  note("spawn", file);
  return next<int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                      const posix_spawnattr_t*, char* const[], char* const[])>("posix_spawnp")(
      pid, file, actions, attr, argv, envp);
}

pid_t waitpid(pid_t pid, int* status, int options) {
  pid_t done = next<pid_t (*)(pid_t, int*, int)>("waitpid")(pid, status, options);
  if (done > 0) {
    char detail[32];
    std::snprintf(detail, sizeof detail, "%d", static_cast<int>(done));
    note("child-ended", detail);
  }
  return done;
}

void* dlopen(const char* name, int flags) {
  note("dlopen", name ? name : "");
  void* handle = next<void* (*)(const char*, int)>("dlopen")(name, flags);
  note("dlopen-done", name ? name : "");
  return handle;
}

void gtk_main() {
  note("loop");
  g_timeout_add(2, watch_loop, nullptr);
  next<void (*)()>("gtk_main")();
}

WebKitUserContentManager* webkit_user_content_manager_new() {
  note("content-manager");
  auto* content = next<WebKitUserContentManager* (*)()>("webkit_user_content_manager_new")();
  g_signal_connect(content, "script-message-received::quillmarProbe", G_CALLBACK(on_report),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "quillmarProbe");
  WebKitUserScript* script =
      webkit_user_script_new(kPageProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return content;
}

void webkit_web_context_register_uri_scheme(WebKitWebContext* context, const gchar* scheme,
                                            WebKitURISchemeRequestCallback callback, gpointer data,
                                            GDestroyNotify destroy) {
  // The probe lives as long as the process: its wrapper is never freed.
  auto* wrapped = new Wrapped{callback, data};
  next<void (*)(WebKitWebContext*, const gchar*, WebKitURISchemeRequestCallback, gpointer,
                GDestroyNotify)>("webkit_web_context_register_uri_scheme")(
      context, scheme, on_scheme_request, wrapped, destroy);
}

void webkit_uri_scheme_request_finish(WebKitURISchemeRequest* request, GInputStream* stream,
                                      gint64 length, const gchar* type) {
  note_finish(request, length);
  next<void (*)(WebKitURISchemeRequest*, GInputStream*, gint64, const gchar*)>(
      "webkit_uri_scheme_request_finish")(request, stream, length, type);
}

void webkit_uri_scheme_request_finish_with_response(WebKitURISchemeRequest* request,
                                                    WebKitURISchemeResponse* response) {
  note_finish(request, -1);
  next<void (*)(WebKitURISchemeRequest*, WebKitURISchemeResponse*)>(
      "webkit_uri_scheme_request_finish_with_response")(request, response);
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  note("load-uri", uri);
  static bool connected = false;
  if (!connected) {
    connected = true;
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), nullptr);
  }
  next<void (*)(WebKitWebView*, const gchar*)>("webkit_web_view_load_uri")(view, uri);
}

void gtk_widget_show_all(GtkWidget* widget) {
  note("show-all");
  next<void (*)(GtkWidget*)>("gtk_widget_show_all")(widget);
  note("show-all-done");
}

}  // extern "C"
