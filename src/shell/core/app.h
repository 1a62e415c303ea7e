// The application: builder, plugins, window "main", event loop and exit.
//
// Start-up registers plugins, the invoke handler, the setup hook and listeners on a Builder, builds
// the App from the application context and hands the main thread to `App::run`. Every callback
// registered here runs on the loop thread.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/core/context.h"
#include "shell/core/invoke.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace quillmar::shell {

class App;

// A top-level window with its web view. Every operation may be called from any thread: off the
// loop thread it is handed to the loop. Failures are ignored; after the window was destroyed the
// operations do nothing.
class Window {
 public:
  struct Impl;
  explicit Window(std::unique_ptr<Impl> impl);
  ~Window();

  const std::string& label() const;
  void show();
  void hide();
  void unminimize();
  void set_focus();
  bool is_visible() const;  // false once destroyed or when the loop is gone
  // Asks to close, as the window manager's close button does (listeners may prevent it).
  void close();
  // Evaluates a script in the page, fire and forget.
  void eval(std::string script);
  // The page's current URL ("" before the first load or after destruction).
  std::string url() const;
  bool destroyed() const;

  // Loop thread only; null once destroyed.
  GtkWindow* gtk_window() const;
  WebKitWebView* web_view() const;

  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused, Resized };
  explicit WindowEvent(Kind k) : kind(k) {}
  Kind kind;
  // For CloseRequested: keep the window open (e.g. to hide it instead).
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  bool close_prevented_ = false;
};

struct RunEvent {
  enum class Kind { Ready, ExitRequested, Exit };
  Kind kind;
  int exit_code = 0;  // ExitRequested, Exit
};

// A plugin of the shell. Hooks run on the loop thread, in registration order.
class Plugin {
 public:
  virtual ~Plugin() = default;
  // The name the page uses in "plugin:<name>|<command>".
  virtual std::string name() const = 0;
  // Called once while the application is built, before any window exists. Throwing fails the
  // build with the exception's text.
  virtual void init(App& app) {}
  // Called once for the web context before the page loads (register schemes here).
  virtual void configure_context(App& app, WebKitWebContext* context) {}
  // Called once per window before its page loads (user scripts, script message handlers).
  virtual void configure_content(App& app, WebKitUserContentManager* content) {}
  // Called once per window before its page loads.
  virtual void configure_view(App& app, Window& window) {}
  // Handles "plugin:<name>|<command>" after the access check; `command` is the part after "|".
  // The default answers "Command <full name> not found".
  virtual void handle(App& app, std::string_view command, Invocation call);
  // Whether a call of `command` may run inside WebKit's callback for the request that carried
  // it, which saves a turn of the loop per call. Only for commands that touch neither GTK nor
  // WebKit, never block and never start a nested loop.
  virtual bool runs_in_place(std::string_view command) const { return false; }
  // Called on the loop thread on every run event (the Exit event before the process ends).
  virtual void on_run_event(App& app, const RunEvent& event) {}
  // Called on the loop thread when the page's web process ended without being asked to, before
  // the page loads again: nothing reads what the dead page had open here any more.
  virtual void on_page_ended(App& app) {}
};

using InvokeHandler = std::function<void(App&, Invocation)>;
using SetupHook = std::function<void(App&)>;
using WindowListener = std::function<void(Window&, WindowEvent&)>;
using RunCallback = std::function<void(App&, const RunEvent&)>;
using ExternalNavigation = std::function<void(App&, const std::string& url)>;
// `reason` says why the page's web process ended: "crashed" or "exceeded its memory limit".
using PageEndedListener = std::function<void(App&, const std::string& reason)>;

// The shell's error while building the application.
class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& plugin(std::shared_ptr<Plugin> plugin);
  // Receives every page call whose name does not begin with "plugin:".
  Builder& invoke_handler(InvokeHandler handler);
  // Called once on the loop thread when the loop is ready, after the window "main" exists.
  Builder& setup(SetupHook hook);
  // Called for every event of every window.
  Builder& on_window_event(WindowListener listener);
  // Called when the page tries to leave the app's origin or open a new window; the navigation
  // itself is always refused.
  Builder& on_external_navigation(ExternalNavigation handler);
  // Called when the page's web process ended without being asked to (after the plugins' own
  // hook). The window then loads the page again, or, after more than two ends within a minute,
  // shows a plain message with the reason instead.
  Builder& on_page_ended(PageEndedListener listener);
  // The process's command line without the program name.
  Builder& args(std::vector<std::string> args);

  // Builds the application (initialises the GUI toolkit and the plugins). Throws BuildError.
  std::unique_ptr<App> build(Context context);

 private:
  friend class App;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class App {
 public:
  ~App();

  const Context& context() const;
  const std::vector<std::string>& args() const;
  // True when the process was started for WebDriver automation (test builds only).
  bool automation() const;
  // The page's origin: kAppOrigin, or the development server's origin in development builds.
  std::string page_origin() const;

  // The window with this label, or null. Any thread.
  std::shared_ptr<Window> window(std::string_view label) const;
  std::shared_ptr<Window> main_window() const { return window("main"); }

  std::shared_ptr<Plugin> plugin(std::string_view name) const;
  const std::vector<std::shared_ptr<Plugin>>& plugins() const;

  // Hands a page call to its plugin or to the invoke handler (loop thread). Used by the bridge.
  void dispatch(Invocation call);

  // Asks the loop to end with `code`; the Exit event follows. Any thread.
  void request_exit(int code);

  // Managed state: one shared object per type, set once, read from any thread.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    manage_erased(std::type_index(typeid(T)), std::move(state));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    auto any = state_erased(std::type_index(typeid(T)));
    return any ? std::static_pointer_cast<T>(any) : nullptr;
  }

  // Runs the loop on the calling thread (the loop thread); `on_event` sees every run event. When
  // the loop has ended, the Exit event is delivered and the process exits with the requested code.
  [[noreturn]] void run(RunCallback on_event);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  friend class Builder;
  explicit App(std::unique_ptr<Impl> impl);
  void manage_erased(std::type_index type, std::shared_ptr<void> state);
  std::shared_ptr<void> state_erased(std::type_index type) const;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillmar::shell
