/*
 * Builds and runs a GTK application whose main window holds one WebKit view. Builder collects
 * plugins, hooks and listeners; build() moves them into App::Impl, starts GTK and initialises the
 * plugins. App::run() then queues the first turn, which creates the window, runs the setup hooks
 * and reports Ready, and it ends the process itself once the loop stops. GTK and WebKit signals
 * reach App::Impl through their data pointer and become window events, run events or navigation
 * decisions. Commands enter through App::dispatch, which picks a plugin or the general handler.
 * Window operations from other threads are handed to the loop thread, and a mutex guards the
 * window and state maps.
 */
#include "shell/core/app.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include <unistd.h>

#include "shell/core/color_scheme.h"
#include "shell/core/loop.h"
#include "shell/core/page_ended_view.h"
#include "shell/core/page_ends.h"
#include "shell/core/panic.h"
#include "shell/core/policy.h"

namespace quillmar::shell {

// ---------------------------------------------------------------------------------------------
// Window

struct Window::Impl {
  // Plain back pointer: App::Impl owns the window through its maps, so it must outlive this
  // struct.
  App::Impl* app = nullptr;
  std::string label;
  GtkWidget* window = nullptr;  // null once destroyed
  // Owned by the GTK window that contains it, so the destroy handler sets both pointers to null
  // together. Code that runs later must test them before use.
  WebKitWebView* view = nullptr;
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

const std::string& Window::label() const { return impl_->label; }

namespace {
// Runs `op` on the loop thread: at once there, handed over elsewhere.
void on_loop(std::function<void()> op) {
  // On the loop thread the operation takes effect before the caller's next line, ahead of anything
  // other threads have already queued. Elsewhere the call returns before the operation has run.
  if (is_loop_thread()) op();
  else run_on_loop(std::move(op));
}
}  // namespace

void Window::show() {
  // The raw pointer stays valid for a late operation because destroyed windows move to `retired`
  // instead of being freed. The null test happens inside the operation, since the window may be
  // destroyed between the hand-over and the run; the other operations below follow the same
  // pattern.
  on_loop([impl = impl_.get()] {
    if (impl->window) gtk_widget_show(impl->window);
  });
}
void Window::hide() {
  on_loop([impl = impl_.get()] {
    if (impl->window) gtk_widget_hide(impl->window);
  });
}
void Window::unminimize() {
  on_loop([impl = impl_.get()] {
    if (impl->window) gtk_window_deiconify(GTK_WINDOW(impl->window));
  });
}
void Window::set_focus() {
  on_loop([impl = impl_.get()] {
    if (impl->window) gtk_window_present(GTK_WINDOW(impl->window));
  });
}
bool Window::is_visible() const {
  try {
    // Blocks the calling thread until the loop has answered, so a caller must not hold a lock the
    // loop thread could be waiting for. A loop that has ended counts as an invisible window.
    return run_on_loop_and_wait(
        [impl = impl_.get()] { return impl->window && gtk_widget_get_visible(impl->window); });
  } catch (const LoopGone&) {
    return false;
  }
}
void Window::close() {
  on_loop([impl = impl_.get()] {
    if (!impl->window) return;
    // The same path as the window manager's close button: listeners see CloseRequested.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own;
    // without g_object_ref the widget's reference would be lost.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(impl->window)));
    event->any.send_event = TRUE;
    // Emits delete-event and, unless a handler returns TRUE, destroys the window before returning.
    // After this call impl->window may therefore be null.
    gtk_main_do_event(event);
    gdk_event_free(event);
  });
}
void Window::eval(std::string script) {
  on_loop([impl = impl_.get(), script = std::move(script)] {
    if (!impl->view) return;
    // The length -1 makes WebKit read up to the first NUL, so a script is cut at an embedded one.
    // With no callback, the script's result and its errors are dropped.
    webkit_web_view_evaluate_javascript(impl->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}
std::string Window::url() const {
  try {
    return run_on_loop_and_wait([impl = impl_.get()] {
      const char* uri = impl->view ? webkit_web_view_get_uri(impl->view) : nullptr;
      // Copies the text on the loop thread, because the pointer belongs to the view and may change
      // with the next navigation. A destroyed window, a view without a URI and an ended loop give
      // the same answer, the empty string.
      return std::string(uri ? uri : "");
    });
  } catch (const LoopGone&) {
    return "";
  }
}
bool Window::destroyed() const { return impl_->window == nullptr; }
// This pointer and the one from web_view() are borrowed and turn null once the window is
// destroyed, even while a caller still holds the shared Window. Test them each time, as
// page_ended() does.
GtkWindow* Window::gtk_window() const {
  return impl_->window ? GTK_WINDOW(impl_->window) : nullptr;
}
WebKitWebView* Window::web_view() const { return impl_->view; }

void Plugin::handle(App& app, std::string_view command, Invocation call) {
  // The fallback for a plugin that does not override handle(). With the name "store" and the
  // command "get" the page receives "Command plugin:store|get not found".
  call.reject("Command plugin:" + name() + "|" + std::string(command) + " not found");
}

// ---------------------------------------------------------------------------------------------
// Builder and App state

struct Registrations {
  // Order matters: plugins are initialised, configured and sent events in the order they were
  // registered, and a lookup by name answers the first match.
  std::vector<std::shared_ptr<Plugin>> plugins;
  InvokeHandler invoke;
  std::vector<SetupHook> setup;
  std::vector<WindowListener> window_listeners;
  // A single slot, like `invoke` and `page_ended`: registering again replaces the earlier handler,
  // whereas plugins, setup hooks and window listeners accumulate.
  ExternalNavigation external_navigation;
  PageEndedListener page_ended;
  std::vector<std::string> args;
};

struct Builder::Impl {
  Registrations reg;
};

struct App::Impl {
  // Set by App's constructor, so it is valid before any plugin's init() runs. Callbacks that
  // receive just the Impl use it to reach the public App.
  App* self = nullptr;
  Context context;
  Registrations reg;
  bool automation = false;
  RunCallback on_event;

  mutable std::mutex mutex;  // guards windows and states
  // The transparent comparator lets App::window() search with a string_view without building a
  // std::string.
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows;
  std::map<std::type_index, std::shared_ptr<void>> states;
  std::vector<std::shared_ptr<Window>> retired;  // destroyed windows, kept for late operations

  WebKitWebContext* web_context = nullptr;
  ColorSchemeWatch* color_watch = nullptr;
  PageEnds page_ends;
  bool scheme_known = false;  // the desktop has answered
  bool dark = true;           // the scheme in use: dark until the desktop says otherwise
  // Set once and never reset. It makes exit_loop() act a single time and stops page_ended() from
  // reloading a page during shutdown.
  bool exiting = false;
  int exit_code = 0;

  // Callbacks run inside GTK's signal emissions, which an exception must never cross: a failure
  // there is a failure on the loop thread and ends the process.
  static void on_loop_guarded(const std::function<void()>& body) {
    // A true result from guard() means the body failed. _Exit ends the process at once with status
    // 101, without unwinding through GTK's C frames and without running static destructors.
    if (guard(body)) std::_Exit(101);
  }
  // Plugins hear an event before the callback given to run(), so that callback sees whatever state
  // the plugins have already updated.
  void emit(const RunEvent& event) {
    for (auto& p : reg.plugins) on_loop_guarded([&] { p->on_run_event(*self, event); });
    if (on_event) on_loop_guarded([&] { on_event(*self, event); });
  }
  void window_event(Window& w, WindowEvent& e) {
    // The listeners share one event object. If one prevents a close, the later ones still run, and
    // the delete-event handler reads the combined outcome afterwards.
    for (auto& l : reg.window_listeners) on_loop_guarded([&] { l(w, e); });
  }
  void exit_loop(int code) {
    assert_loop_thread();
    if (exiting) return;
    // Set before ExitRequested is emitted, so that a listener asking to exit again returns early
    // instead of recursing. The first code wins: after exit_loop(0), a later exit_loop(3) changes
    // nothing.
    exiting = true;
    exit_code = code;
    emit(RunEvent{RunEvent::Kind::ExitRequested, code});
    gtk_main_quit();
  }
  // The origins the navigation, load and microphone checks accept. The development server's URL
  // joins the list in development builds alone; otherwise the app's own origin is the sole entry.
  std::vector<std::string> allowed_origins() const {
    std::vector<std::string> out{kAppOrigin};
    if (context.config.dev_build) out.push_back(context.config.dev_url);
    return out;
  }
  std::string start_url() const {
    // A window URL of "index.html" becomes kAppOrigin + "/index.html"; a development build ignores
    // that setting and loads dev_url as it stands. The first load, the reload after a web process
    // ends and the return from an outside page share this address.
    return context.config.dev_build ? context.config.dev_url
                                    : std::string(kAppOrigin) + "/" + context.config.window.url;
  }
  void create_main_window();
  void apply_color_scheme(bool dark);
  void first_turn();
  void page_ended(Window& window, bool memory_limit);
};

Builder::Builder() : impl_(std::make_unique<Impl>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(std::shared_ptr<Plugin> plugin) {
  impl_->reg.plugins.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  impl_->reg.invoke = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  impl_->reg.setup.push_back(std::move(hook));
  return *this;
}
Builder& Builder::on_window_event(WindowListener listener) {
  impl_->reg.window_listeners.push_back(std::move(listener));
  return *this;
}
Builder& Builder::on_external_navigation(ExternalNavigation handler) {
  impl_->reg.external_navigation = std::move(handler);
  return *this;
}
Builder& Builder::on_page_ended(PageEndedListener listener) {
  impl_->reg.page_ended = std::move(listener);
  return *this;
}
Builder& Builder::args(std::vector<std::string> args) {
  impl_->reg.args = std::move(args);
  return *this;
}

std::unique_ptr<App> Builder::build(Context context) {
  // gtk_init_check reports a missing display by its result, where gtk_init would end the process,
  // so the caller gets a BuildError to handle.
  if (!gtk_init_check(nullptr, nullptr)) throw BuildError("failed to initialize gtk");
  // The thread that builds the app becomes the loop thread unless it already is. run() asserts the
  // loop thread, so build() and run() belong on the same one.
  if (!is_loop_thread()) loop_control::claim_loop_thread();
  auto impl = std::make_unique<App::Impl>();
  impl->context = std::move(context);
  // Empties the builder: building a second time from the same Builder would give an app without
  // the plugins and handlers registered before.
  impl->reg = std::move(impl_->reg);
#ifdef QUILLMAR_TEST_BUILD
  impl->automation = wants_automation(impl->reg.args);
#endif
  std::unique_ptr<App> app(new App(std::move(impl)));
  for (auto& p : app->impl().reg.plugins) {
    try {
      // No window exists yet, so App::window() answers null here; plugins can reach the window
      // from configure_view() onwards. The first plugin that throws a std::exception stops the
      // build, and the app with the plugins initialised so far is destroyed.
      p->init(*app);
    } catch (const std::exception& e) {
      throw BuildError(e.what());
    }
  }
  return app;
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->self = this; }
App::~App() = default;

const Context& App::context() const { return impl_->context; }
const std::vector<std::string>& App::args() const { return impl_->reg.args; }
bool App::automation() const { return impl_->automation; }
// In development this is the origin part of dev_url, or the whole dev_url when no origin can be
// taken from it.
std::string App::page_origin() const {
  if (impl_->context.config.dev_build)
    return origin_of(impl_->context.config.dev_url).value_or(impl_->context.config.dev_url);
  return kAppOrigin;
}

std::shared_ptr<Window> App::window(std::string_view label) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->windows.find(label);
  // The shared pointer keeps the Window object alive for the caller, but not its GTK widgets,
  // which may be destroyed at any later turn of the loop.
  return it == impl_->windows.end() ? nullptr : it->second;
}

std::shared_ptr<Plugin> App::plugin(std::string_view name) const {
  for (auto& p : impl_->reg.plugins)
    if (p->name() == name) return p;
  return nullptr;
}
const std::vector<std::shared_ptr<Plugin>>& App::plugins() const { return impl_->reg.plugins; }

void App::dispatch(Invocation call) {
  constexpr std::string_view prefix = "plugin:";
  std::string_view name = call.command;
  if (name.substr(0, prefix.size()) == prefix) {
    auto rest = name.substr(prefix.size());
    auto bar = rest.find('|');
    // For "plugin:store|get" the name is "store" and the command "get". Without a bar, find()
    // answers npos, so substr takes the whole rest as the name and the command is empty. Both are
    // copied, because `name` looks into `call`, which is moved away below.
    std::string plugin_name(rest.substr(0, bar));
    std::string command(bar == std::string_view::npos ? "" : rest.substr(bar + 1));
    if (auto p = plugin(plugin_name)) {
      p->handle(*this, command, std::move(call));
    } else {
      call.reject("plugin " + plugin_name + " not found");
    }
    return;
  }
  if (impl_->reg.invoke) {
    impl_->reg.invoke(*this, std::move(call));
  } else {
    call.reject("Command " + call.command + " not found");
  }
}

void App::request_exit(int code) {
  // Queued even when called on the loop thread, so the caller, perhaps a command or a signal
  // handler, finishes before the exit events are sent.
  run_on_loop([impl = impl_.get(), code] { impl->exit_loop(code); });
}

void App::manage_erased(std::type_index type, std::shared_ptr<void> state) {
  std::lock_guard lock(impl_->mutex);
  // emplace keeps an existing entry: a second state of the same type is discarded and the first
  // stays in use.
  impl_->states.emplace(type, std::move(state));
}
std::shared_ptr<void> App::state_erased(std::type_index type) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->states.find(type);
  return it == impl_->states.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------
// The window "main" and its web view

namespace {

void answer_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  const auto& config = impl->context.config;
  const char* path = webkit_uri_scheme_request_get_path(request);
  // The development and the packaged page have separate content security policies; the choice is
  // passed along with each file, and the answer says whether a header is to be sent.
  std::string policy = config.dev_build ? config.dev_csp : config.csp;
  if (!impl->context.assets) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // A request without a path is answered as one for "/".
  auto answer = answer_asset_request(*impl->context.assets, path ? path : "/", policy);
  if (auto* err = std::get_if<AssetError>(&answer)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, err->message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto& ok = std::get<AssetResponse>(answer);
  // Moves the body to the heap so that WebKit can read it after this function returns. The GBytes
  // points straight into the string without copying and deletes it when its last reference goes.
  auto* body = new std::string(std::move(ok.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, ok.mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", ok.mime.c_str());
  if (ok.csp) soup_message_headers_append(headers, "Content-Security-Policy", ok.csp->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These three calls release this function's own references. The request keeps the response,
  // which keeps the stream, which keeps the bytes, until WebKit has read them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The navigation decision cannot tell which frame a navigation targets, so it lets through what a
// frame may show; the main frame's own response is decided on below, before its document loads.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  std::string uri;
  bool refuse = false;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // FALSE leaves the decision to WebKit's default. Images, scripts and frame documents take this
    // way out; what remains is the document the main frame is about to show, after any redirects.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* landing =
        webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
    uri = landing ? landing : "";
    refuse = !main_frame_navigation_allowed(uri, impl->allowed_origins());
  } else {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A navigation that wants a new window is refused even for an allowed address, since the app
    // shows its pages in one view. The external handler below is then offered the address.
    refuse = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
             !frame_navigation_allowed(uri, impl->allowed_origins());
  }
  if (!refuse) return FALSE;
  // Ignoring the decision cancels the navigation, and the TRUE returned below tells WebKit that
  // the decision has been made here, so its default handler does not run.
  webkit_policy_decision_ignore(decision);
  if (impl->reg.external_navigation && !uri.starts_with("about:")) {
    // Handlers may open dialogs or spawn programs: never inside WebKit's signal.
    run_on_loop([impl, uri] { impl->reg.external_navigation(*impl->self, uri); });
  }
  return TRUE;
}

// A last guard: a main frame that still lands outside the app's origins is sent back.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || main_frame_navigation_allowed(uri, impl->allowed_origins())) return;
  // Copied before the view is told to load something else, because `uri` points into memory of the
  // view that the new load replaces.
  std::string outside = uri;
  webkit_web_view_stop_loading(view);
  webkit_web_view_load_uri(view, impl->start_url().c_str());
  if (impl->reg.external_navigation && !outside.starts_with("about:"))
    run_on_loop([impl, outside] { impl->reg.external_navigation(*impl->self, outside); });
}

// Answering null makes WebKit open no view for a script's window.open() or a similar request.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// WebKit leaves the view empty once its web process has gone; what follows replaces the page or
// the view, so it runs on the loop after the signal.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  // The application itself asked for this end, so there is nothing to recover from.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* impl = static_cast<App::Impl*>(data);
  bool memory_limit = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
  run_on_loop([impl, view, memory_limit] {
    auto main = impl->self->main_window();
    // By this turn the window may be gone or hold another view. The captured `view` is just
    // compared, not dereferenced, so a stale pointer does no harm.
    if (main && main->web_view() == view) impl->page_ended(*main, memory_limit);
  });
}

// The page records the microphone for transcription. A capture request carries no origin, and
// frames inherit no capture right from the page, so the view's own page decides; everything else
// keeps WebKit's default answer, a refusal.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  // FALSE hands other kinds of request back to WebKit. TRUE at the end means that the request has
  // been allowed or denied here.
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  const char* uri = webkit_web_view_get_uri(view);
  // The view's current address is read at the time of the request; with no page loaded it is the
  // empty string. Audio, video and display capture are passed separately so that the policy can
  // tell a microphone from a camera or a screen.
  if (user_media_allowed(uri ? uri : "", impl->allowed_origins(),
                         webkit_user_media_permission_is_for_audio_device(media),
                         webkit_user_media_permission_is_for_video_device(media),
                         webkit_user_media_permission_is_for_display_device(media))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

#ifdef QUILLMAR_TEST_BUILD
void on_first_paint(WebKitUserContentManager*, JSCValue*, gpointer) {
  // Reports once per process, so a page that is loaded again does not print a second line.
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::fprintf(stderr, "quillmar: first-paint\n");
  std::fflush(stderr);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  auto main = impl->self->main_window();
  // The automation session drives the existing main view instead of a new one, and gets null when
  // the window has been destroyed.
  return main ? main->web_view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->context.config.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that are missing stay 0: "2.5" gives 2, 5, 0, and "2.5.1-beta" gives 2, 5, 1 because
  // reading stops at the suffix.
  std::sscanf(impl->context.config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
}
#endif

GdkPixbuf* icon_pixbuf(const Icon& icon) {
  // The buffer must hold exactly four bytes per pixel, as GdkPixbuf reads it without further
  // checks: 32 by 32 needs 4096 bytes. The cast comes first so that the product is computed as
  // size_t and not as int. A bad icon gives null, and the window then keeps the default one.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4);
  // The pixbuf holds its own reference to the copied bytes, so the icon's buffer is not needed
  // after this function.
  g_bytes_unref(bytes);
  return pixbuf;
}

std::string data_dir(const std::string& identifier, bool cache) {
  const char* base = cache ? g_get_user_cache_dir() : g_get_user_data_dir();
  gchar* path = g_build_filename(base, identifier.c_str(), nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

}  // namespace

// The page's own background in each scheme (dark until the desktop's scheme is known). The web
// view shows it until the page's first frame, so the window never flashes white before a dark page.
constexpr GdkRGBA kDarkBackground{9 / 255.0, 9 / 255.0, 11 / 255.0, 1};
constexpr GdkRGBA kLightBackground{1, 1, 1, 1};
// How long the window waits for the desktop's colour scheme before it makes the page dark.
constexpr guint kSchemeWaitMs = 50;

// Whether a GPU can draw for this user: a DRM render node it may open, or NVIDIA's control device.
bool gpu_device_available() {
  // Access is tested for reading and writing, because a device that exists but is closed to this
  // user cannot draw.
  if (g_access("/dev/nvidiactl", R_OK | W_OK) == 0) return true;
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (dir == nullptr) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    // Entries such as "card0" are passed over and "renderD128" is tried. The scan stops at the
    // first node the user may open, so one usable GPU is enough.
    if (!g_str_has_prefix(name, "renderD")) continue;
    gchar* path = g_build_filename("/dev/dri", name, nullptr);
    found = g_access(path, R_OK | W_OK) == 0;
    g_free(path);
    if (found) break;
  }
  g_dir_close(dir);
  return found;
}

// The order is part of the contract: the context and content manager are configured before the
// view is created from them, the window is in the map before plugins see it, and the first load
// comes after the handlers are connected and configure_view() has run. Moving the load earlier
// could let a page start without a plugin's setup.
void App::Impl::create_main_window() {
  const auto& config = context.config;

  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir(config.identifier, false).c_str(), "base-cache-directory",
      data_dir(config.identifier, true).c_str(), nullptr);
  web_context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager, nullptr));
  g_object_unref(data_manager);

  // Without this registration the start address of a packaged build could not be loaded. The
  // secure and CORS marks below let the page use features that need a secure origin and make
  // cross-origin requests to the scheme.
  webkit_web_context_register_uri_scheme(web_context, kAppScheme, answer_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
#ifdef QUILLMAR_TEST_BUILD
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
#endif
  // Plugins can register their own schemes here, before any view uses the context.
  for (auto& p : reg.plugins) p->configure_context(*self, web_context);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
#ifdef QUILLMAR_TEST_BUILD
  // Benchmarks and tests read this line: the page's first frame after its load event.
  g_signal_connect(content, "script-message-received::quillmarFirstPaint",
                   G_CALLBACK(on_first_paint), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "quillmarFirstPaint");
  WebKitUserScript* paint_probe = webkit_user_script_new(
      "window.addEventListener('load',()=>requestAnimationFrame(()=>setTimeout(()=>"
      "window.webkit.messageHandlers.quillmarFirstPaint.postMessage(0))));",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(content, paint_probe);
  webkit_user_script_unref(paint_probe);
#endif
  for (auto& p : reg.plugins) p->configure_content(*self, content);

#ifdef QUILLMAR_TEST_BUILD
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content,
                                            "is-controlled-by-automation", automation, nullptr));
#else
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content, nullptr));
#endif
  g_object_unref(content);
#ifdef QUILLMAR_TEST_BUILD
  // Driven by WebDriver, the view keeps compositing unless the run asks to draw as users' views
  // do (the benchmarks): without it, screenshots of the view never answer.
  const bool keep_compositing = automation && g_getenv("QUILLMAR_TEST_DRAW_AS_USERS") == nullptr;
#else
  const bool keep_compositing = false;
#endif
  // The GPU probe runs only when compositing is not being forced, since && stops at the first
  // false operand. The policy is set before the first load, so the page is not started in one
  // drawing mode and switched to another.
  if (!keep_compositing && draw_without_compositing(g_getenv, gpu_device_available())) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  GtkWidget* gtk_win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(gtk_win), config.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(gtk_win), config.window.width, config.window.height);
  if (GdkPixbuf* icon = icon_pixbuf(context.default_icon)) {
    gtk_window_set_icon(GTK_WINDOW(gtk_win), icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  // The container takes over the view's floating reference, so destroying the window also releases
  // the view.
  gtk_container_add(GTK_CONTAINER(gtk_win), GTK_WIDGET(view));

  auto window_impl = std::make_unique<Window::Impl>();
  window_impl->app = this;
  window_impl->label = config.window.label;
  window_impl->window = gtk_win;
  window_impl->view = view;
  // The map and any caller share ownership of the Window, while the GTK handlers below hold a
  // plain pointer to it.
  auto window = std::make_shared<Window>(std::move(window_impl));
  {
    std::lock_guard lock(mutex);
    windows[config.window.label] = window;
  }

  struct Link {
    App::Impl* app;
    Window* window;
  };
  // Shared by the four window handlers and owned by the delete-event connection, whose closure
  // notifier deletes it. Disconnecting that handler alone would leave the other three with a
  // dangling pointer.
  auto* link = new Link{this, window.get()};

  g_signal_connect_data(
      gtk_win, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
        auto* l = static_cast<Link*>(d);
        WindowEvent e{WindowEvent::Kind::CloseRequested};
        l->app->window_event(*l->window, e);
        // TRUE stops GTK from destroying the window, so a listener that prevents the close keeps
        // it open. FALSE lets the default handling go on to destroy it, which leads to the destroy
        // handler below.
        return e.close_prevented();
      }),
      link, [](gpointer d, GClosure*) { delete static_cast<Link*>(d); }, GConnectFlags(0));
  g_signal_connect(gtk_win, "focus-in-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     auto* l = static_cast<Link*>(d);
                     WindowEvent e{WindowEvent::Kind::Focused};
                     l->app->window_event(*l->window, e);
                     // FALSE lets GTK's own focus handling continue after the listeners.
                     return FALSE;
                   }),
                   link);
  g_signal_connect(gtk_win, "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     auto* l = static_cast<Link*>(d);
                     WindowEvent e{WindowEvent::Kind::Unfocused};
                     l->app->window_event(*l->window, e);
                     return FALSE;
                   }),
                   link);
  g_signal_connect(gtk_win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* l = static_cast<Link*>(d);
                     // Cleared before the listeners run, so that destroyed() is already true in
                     // them. The Window is still in the map at that point and can be found by its
                     // label.
                     l->window->impl().window = nullptr;
                     l->window->impl().view = nullptr;
                     WindowEvent e{WindowEvent::Kind::Destroyed};
                     l->app->window_event(*l->window, e);
                     // The lock covers just the map change. exit_loop() calls listeners, and one
                     // that calls App::window() would deadlock on this non-recursive mutex if it
                     // were still held.
                     bool last;
                     {
                       std::lock_guard lock(l->app->mutex);
                       // Handed-over window operations may still point at it: keep it.
                       auto it = l->app->windows.find(l->window->label());
                       if (it != l->app->windows.end()) {
                         l->app->retired.push_back(it->second);
                         l->app->windows.erase(it);
                       }
                       last = l->app->windows.empty();
                     }
                     // Closing the last window ends the loop.
                     if (last) l->app->exit_loop(0);
                   }),
                   link);
  // WebDriver ends its session by closing the view: leave through the normal exit.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer d) {
                     static_cast<App::Impl*>(d)->exit_loop(0);
                   }),
                   this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  // Uses the desktop's scheme if it is already known when the window is built; otherwise `dark`
  // still has its initial value, true.
  webkit_web_view_set_background_color(view, dark ? &kDarkBackground : &kLightBackground);
  for (auto& p : reg.plugins) p->configure_view(*self, *window);

  webkit_web_view_load_uri(view, start_url().c_str());
  gtk_widget_show_all(gtk_win);
}

void App::Impl::page_ended(Window& window, bool memory_limit) {
  WebKitWebView* view = window.web_view();
  GtkWindow* gtk_win = window.gtk_window();
  // The window may have been destroyed, or an exit begun, before this turn; then nobody is told
  // and nothing is loaded.
  if (!view || !gtk_win || exiting) return;
  std::string reason = page_end_reason(memory_limit);
  // Records this end first, then uses the answer to choose between loading again and showing a
  // message, so that a page that keeps ending is not reloaded without limit.
  bool reload = page_ends.record(PageEnds::Clock::now());
  std::fprintf(stderr, "quillmar: the page's web process %s; %s\n", reason.c_str(),
               reload ? "loading the page again" : "showing a message instead of the page");
  std::fflush(stderr);
  // Plugins and the listener hear of the end before the new page starts, so they can drop what
  // belonged to the old page without touching the new one's state.
  for (auto& p : reg.plugins) on_loop_guarded([&] { p->on_page_ended(*self); });
  if (reg.page_ended) on_loop_guarded([&] { reg.page_ended(*self, reason); });
  if (reload) {
    webkit_web_view_load_uri(view, start_url().c_str());
    return;
  }
  show_page_ended_message(gtk_win, view, page_ended_message(reason, page_ends.recent()),
                          [this, label = window.label()] {
                            // Trying again first empties the record of ends, so the earlier ones
                            // do not count against the new attempt. The window is then looked up
                            // by label instead of captured, since it may have been destroyed while
                            // the message was showing.
                            page_ends.clear();
                            auto again = self->window(label);
                            if (again && again->web_view())
                              webkit_web_view_load_uri(again->web_view(), start_url().c_str());
                          });
}

// The page follows GTK's dark preference. Setting it, even to the value it has, makes GTK load its
// whole theme again: tens of milliseconds of the loop thread, so it is set only when it changes.
void App::Impl::apply_color_scheme(bool prefer_dark) {
  // Stored even when no window exists yet: create_main_window() reads it for the view's first
  // background.
  dark = prefer_dark;
  GtkSettings* settings = gtk_settings_get_default();
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  // The two negations reduce both values to plain booleans, so any non-zero `current` counts as
  // true. With both true the comparison is false and the theme is left alone; the background below
  // is still set.
  if (!current != !dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  if (auto main = self->main_window(); main && main->web_view())
    webkit_web_view_set_background_color(main->web_view(),
                                         dark ? &kDarkBackground : &kLightBackground);
}

void App::Impl::first_turn() {
  create_main_window();
  // The page is dark unless the desktop says otherwise. The desktop usually answers while the
  // window is built; when it has not, the page is made dark once the window is up, still long
  // before its web process asks for the first file, and the answer may change it later.
  g_timeout_add(
      kSchemeWaitMs,
      [](gpointer data) {
        auto* impl = static_cast<App::Impl*>(data);
        // If the desktop answers after 20 ms, this finds scheme_known set and does nothing. If it
        // answers after 80 ms, the page turns dark at about 50 ms and the answer then applies the
        // real scheme.
        if (!impl->scheme_known) impl->apply_color_scheme(true);
        return G_SOURCE_REMOVE;
      },
      this);
  // Hooks run after the window exists and its first load has been requested, and before Ready, so
  // Ready listeners can rely on what the hooks set up.
  for (auto& hook : reg.setup) hook(*self);
  emit(RunEvent{RunEvent::Kind::Ready, 0});
}

void App::run(RunCallback on_event) {
  assert_loop_thread();
  impl_->on_event = std::move(on_event);
  // The desktop's colour scheme is read asynchronously, while the window is built.
  impl_->color_watch = color_scheme_watch_start([impl = impl_.get()](bool dark) {
    // Set before the scheme is applied, so that the timer in first_turn() no longer overrides the
    // desktop's answer.
    impl->scheme_known = true;
    impl->apply_color_scheme(dark);
  });
  // Queued so that it runs inside gtk_main(). A hook or listener that exits during the first turn
  // then has a running loop for gtk_main_quit() to stop.
  run_on_loop([impl = impl_.get()] { impl->first_turn(); });
  gtk_main();
  int code = impl_->exit_code;
  // Sent after the loop has stopped but before it is marked as ended, so it is the last event that
  // plugins and the callback receive.
  impl_->emit(RunEvent{RunEvent::Kind::Exit, code});
  loop_control::mark_ended();
  color_scheme_watch_stop(impl_->color_watch);
  // _Exit does not flush stdio, so buffered output would be lost without this.
  std::fflush(nullptr);
  // Worker and helper threads may still run: skip static destructors they could be using.
  std::_Exit(code);
}

}  // namespace quillmar::shell
