// The shell's tray facility: tray icons with a menu of plain text entries and separators.
//
// This header is free of GTK and appindicator types so that callers can be tested against a
// recording fake. Every operation may be called from any thread; the real facility carries the
// work out on the event-loop thread and makes the calling thread wait for the outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmar::shell::tray {

// A value or a failure text. The texts are the ones shown to the page, e.g.
// "menu error: ..." or "runtime error: failed to send message to the webview".
template <class T>
class Outcome {
 public:
  Outcome(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  static Outcome failure(std::string text) { return Outcome(std::nullopt, std::move(text)); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  T* operator->() { return &*value_; }
  const std::string& error() const { return error_; }

 private:
  Outcome(std::optional<T> value, std::string error)
      : value_(std::move(value)), error_(std::move(error)) {}
  std::optional<T> value_;
  std::string error_;
};

struct Done {};
using Status = Outcome<Done>;
inline Status succeeded() { return Done{}; }

// 8-bit RGBA pixels, rows top to bottom, four bytes a pixel.
struct Image {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Opaque handles. Dropping the last reference releases the underlying object on the
// event-loop thread.
class MenuEntry {
 public:
  virtual ~MenuEntry() = default;
};
class Menu {
 public:
  virtual ~Menu() = default;
};
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
};

using MenuEntryRef = std::shared_ptr<MenuEntry>;
using MenuRef = std::shared_ptr<Menu>;
using TrayIconRef = std::shared_ptr<TrayIcon>;

// Called on the event-loop thread with the identifier of the chosen enabled entry.
using MenuEventHandler = std::function<void(const std::string& entry_id)>;

struct TrayIconSettings {
  std::string id;
  Image icon;
  std::string tooltip;
  MenuRef menu;
  bool menu_on_left_click = true;
  MenuEventHandler on_menu_event;
};

class TrayFacility {
 public:
  virtual ~TrayFacility() = default;

  // A text entry shows `text` as it is: an underscore is an underscore, not a mnemonic.
  // Choosing a disabled entry never reaches the menu-event handler.
  virtual Outcome<MenuEntryRef> create_text_entry(const std::string& id, const std::string& text,
                                                  bool enabled) = 0;
  virtual Outcome<MenuEntryRef> create_separator() = 0;
  virtual Outcome<MenuRef> create_menu() = 0;
  virtual Status append(const MenuRef& menu, const MenuEntryRef& entry) = 0;

  // Builds a tray icon and keeps it under its identifier for the rest of the run.
  virtual Outcome<TrayIconRef> build_tray_icon(TrayIconSettings settings) = 0;
  // The tray icon kept under `id` (compared whole, letter case significant), or null.
  virtual TrayIconRef tray_icon_by_id(std::string_view id) = 0;

  virtual Status set_menu(const TrayIconRef& tray, const MenuRef& menu) = 0;
  virtual Status set_tooltip(const TrayIconRef& tray, const std::string& text) = 0;
  virtual Status set_icon(const TrayIconRef& tray, const Image& icon) = 0;
};

// Failure texts of the hand-over to the event-loop thread.
inline constexpr std::string_view kSendFailed =
    "runtime error: failed to send message to the webview";
inline constexpr std::string_view kReceiveFailed = "failed to receive message";

// Runs `work` on the event-loop thread and waits for it (at once when called there). Gives a
// failure text when the work could not be handed over or did not run.
using LoopRunner = std::function<std::optional<std::string>(const std::function<void()>& work)>;

// The shell's own hand-over to its loop, with the texts above.
LoopRunner shell_loop_runner();

struct AppIndicatorOptions {
  // Directory for the icon files the indicator library reads; created with mode 0700.
  std::string icon_dir;
  LoopRunner run_on_loop;  // empty: shell_loop_runner()
  // Library names tried in order; the first that loads is used.
  std::vector<std::string> libraries = {"libayatana-appindicator3.so.1", "libappindicator3.so.1"};
};

// The real facility over the appindicator library, loaded at run time. When the library cannot
// be loaded, menus still work but building a tray icon fails, so the application runs without
// a tray. Must be created after GTK has been initialised.
std::shared_ptr<TrayFacility> make_appindicator_facility(AppIndicatorOptions options);

// The private directory for icon files: `$XDG_RUNTIME_DIR/<identifier>/tray` when that variable
// holds an absolute path, else `<user cache dir>/<identifier>/tray`.
std::string default_icon_dir(const std::string& identifier);

}  // namespace quillmar::shell::tray
