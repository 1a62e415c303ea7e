// The tray facility over libayatana-appindicator3 (or libappindicator3), loaded at run time.
//
// The indicator library takes its picture as a file name, so each picture is written once as a
// PNG file named after its content into a private directory. Menus are plain GtkMenus; the
// library exports them over D-Bus.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "shell/core/loop.h"
#include "shell/tray/tray_facility.h"

namespace quillmar::shell::tray {
namespace {

// The few entry points we use, declared here because the library is not linked.
struct IndicatorApi {
  using New = void* (*)(const char* id, const char* icon_name, int category);
  using SetStatus = void (*)(void* indicator, int status);
  using SetMenu = void (*)(void* indicator, GtkMenu* menu);
  using SetIconFull = void (*)(void* indicator, const char* icon_name, const char* description);

  // Stays open for the life of the process, since the function pointers below point into the
  // library.
  void* handle = nullptr;
  New create = nullptr;
  SetStatus set_status = nullptr;
  SetMenu set_menu = nullptr;
  SetIconFull set_icon_full = nullptr;
  // Collects the reason for each name that failed, joined by "; ". It can be non-empty although a
  // later name loaded, so usable() is the test for success, not this text.
  std::string load_error;

  // Values of the library's own enums, repeated here because its header is not included.
  static constexpr int kCategoryApplicationStatus = 0;
  static constexpr int kStatusActive = 1;

  explicit IndicatorApi(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle) break;
      const char* why = dlerror();
      if (!load_error.empty()) load_error += "; ";
      load_error += why ? why : name;
    }
    if (!handle) return;
    create = reinterpret_cast<New>(dlsym(handle, "app_indicator_new"));
    set_status = reinterpret_cast<SetStatus>(dlsym(handle, "app_indicator_set_status"));
    set_menu = reinterpret_cast<SetMenu>(dlsym(handle, "app_indicator_set_menu"));
    set_icon_full = reinterpret_cast<SetIconFull>(dlsym(handle, "app_indicator_set_icon_full"));
    // All four functions or none: clearing `create` makes usable() false, so no caller can reach
    // one of the missing pointers.
    if (!create || !set_status || !set_menu || !set_icon_full) {
      load_error = "the indicator library lacks an expected function";
      create = nullptr;
    }
  }
  bool usable() const { return create != nullptr; }
};

// Releases a GObject on the loop thread, where GTK objects must be touched. When the loop has
// ended the object is left to the process's end.
void release_on_loop(gpointer object) {
  if (!object) return;
  if (is_loop_thread()) {
    g_object_unref(object);
  } else {
    run_on_loop([object] { g_object_unref(object); });
  }
}

class GtkEntry final : public MenuEntry {
 public:
  // A new widget has a floating reference, which the sink turns into one owned by this handle. A
  // menu takes its own reference on append, so dropping the handle afterwards leaves the entry in
  // the menu.
  explicit GtkEntry(GtkWidget* widget) : widget_(widget) { g_object_ref_sink(widget_); }
  ~GtkEntry() override { release_on_loop(widget_); }
  GtkWidget* widget() const { return widget_; }

 private:
  GtkWidget* widget_;
};

class GtkMenuHandle final : public Menu {
 public:
  explicit GtkMenuHandle(GtkWidget* menu) : menu_(menu) { g_object_ref_sink(menu_); }
  ~GtkMenuHandle() override { release_on_loop(menu_); }
  GtkWidget* widget() const { return menu_; }

 private:
  GtkWidget* menu_;
};

// Ties an indicator to its current menu and click handler. `menu` keeps the GTK menu alive while
// the indicator uses it, and `handler` is found from a click through the owner pointer stored on
// the menu widget.
class IndicatorIcon final : public TrayIcon {
 public:
  IndicatorIcon(std::string id, void* indicator) : id_(std::move(id)), indicator_(indicator) {}
  const std::string& id() const override { return id_; }
  void* indicator() const { return indicator_; }

  // Loop thread only.
  MenuRef menu;
  MenuEventHandler handler;

 private:
  std::string id_;
  void* indicator_;  // lives as long as the process: the facility keeps every tray it built
};

// Keys for data hung on GTK objects: a menu item carries its own copy of the entry id, and a menu
// widget carries a plain pointer to its IndicatorIcon. on_activate follows both to get from a
// click to the handler.
constexpr char kEntryIdKey[] = "quillmar-entry-id";
constexpr char kOwnerKey[] = "quillmar-tray-owner";

class AppIndicatorFacility final : public TrayFacility,
                                   public std::enable_shared_from_this<AppIndicatorFacility> {
 public:
  explicit AppIndicatorFacility(AppIndicatorOptions options)
      : options_(std::move(options)), api_(options_.libraries) {}

  Outcome<MenuEntryRef> create_text_entry(const std::string& id, const std::string& text,
                                          bool enabled) override {
    // The lambda may capture the arguments by reference because on_loop waits for the work before
    // it returns.
    return on_loop<MenuEntryRef>([&]() -> Outcome<MenuEntryRef> {
      // A plain label: the text is shown as it is, underscores included.
      GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
      gtk_widget_set_sensitive(item, enabled);
      // The item owns this copy of the id and frees it with g_free when it is destroyed.
      g_object_set_data_full(G_OBJECT(item), kEntryIdKey, g_strdup(id.c_str()), g_free);
      // No user data is passed: the tray is looked up at the time of the click, so entries can be
      // created before any tray exists.
      g_signal_connect(item, "activate", G_CALLBACK(&AppIndicatorFacility::on_activate), nullptr);
      // GTK widgets start hidden; without this the entry would not appear in the menu.
      gtk_widget_show(item);
      return MenuEntryRef(std::make_shared<GtkEntry>(item));
    });
  }

  Outcome<MenuEntryRef> create_separator() override {
    return on_loop<MenuEntryRef>([&]() -> Outcome<MenuEntryRef> {
      GtkWidget* item = gtk_separator_menu_item_new();
      gtk_widget_show(item);
      return MenuEntryRef(std::make_shared<GtkEntry>(item));
    });
  }

  Outcome<MenuRef> create_menu() override {
    return on_loop<MenuRef>([&]() -> Outcome<MenuRef> {
      return MenuRef(std::make_shared<GtkMenuHandle>(gtk_menu_new()));
    });
  }

  Status append(const MenuRef& menu, const MenuEntryRef& entry) override {
    // A null reference and a handle from another facility both give a null pointer here, so one
    // test covers both.
    auto* m = dynamic_cast<GtkMenuHandle*>(menu.get());
    auto* e = dynamic_cast<GtkEntry*>(entry.get());
    if (!m || !e) return Status::failure("menu error: not an entry or menu of this facility");
    return on_loop<Done>([&]() -> Status {
      // A GTK widget has a single parent, so appending an entry a second time fails, even to the
      // same menu. The parent is read on the loop thread because it is GTK state.
      if (gtk_widget_get_parent(e->widget())) {
        return Status::failure("menu error: the entry already belongs to a menu");
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(m->widget()), e->widget());
      return succeeded();
    });
  }

  Outcome<TrayIconRef> build_tray_icon(TrayIconSettings settings) override {
    using Result = Outcome<TrayIconRef>;
    // Checked here and not at creation, so menus can be built even when the library did not load.
    if (!api_.usable()) return Result::failure("tray icon error: " + api_.load_error);
    auto* menu = dynamic_cast<GtkMenuHandle*>(settings.menu.get());
    if (!menu) return Result::failure("tray icon error: a tray icon needs a menu");
    return on_loop<TrayIconRef>([&]() -> Result {
      {
        // The lock protects the map against tray_icon_by_id on other threads and is not held while
        // the indicator is created. Builds follow one another on the loop thread, so the id found
        // free here is still free at the insertion below.
        std::lock_guard lock(trays_lock_);
        if (trays_.count(settings.id)) {
          return Result::failure("tray icon error: a tray icon \"" + settings.id +
                                 "\" exists already");
        }
      }
      auto file = write_icon_file(settings.icon);
      if (!file) return Result::failure(file.error());
      void* indicator =
          api_.create(settings.id.c_str(), file->c_str(), IndicatorApi::kCategoryApplicationStatus);
      if (!indicator) return Result::failure("tray icon error: the indicator was not created");
      auto icon = std::make_shared<IndicatorIcon>(settings.id, indicator);
      // The handler and the menu are in place before the indicator becomes active, so the first
      // click already finds its target.
      icon->handler = std::move(settings.on_menu_event);
      attach_menu(*icon, settings.menu);
      // The indicator shows no tooltip, and its panels open the menu on a left click.
      api_.set_status(indicator, IndicatorApi::kStatusActive);
      std::lock_guard lock(trays_lock_);
      // From here the map holds a reference for the facility's lifetime, so the plain icon pointer
      // stored on the menu widget stays valid when the caller drops its TrayIconRef.
      trays_[icon->id()] = icon;
      return TrayIconRef(icon);
    });
  }

  TrayIconRef tray_icon_by_id(std::string_view id) override {
    std::lock_guard lock(trays_lock_);
    // Needs only the lock, not the loop thread, so a lookup does not wait for the loop. An unknown
    // id gives null.
    auto it = trays_.find(std::string(id));
    return it == trays_.end() ? nullptr : it->second;
  }

  Status set_menu(const TrayIconRef& tray, const MenuRef& menu) override {
    auto* icon = dynamic_cast<IndicatorIcon*>(tray.get());
    if (!icon || !dynamic_cast<GtkMenuHandle*>(menu.get())) {
      return Status::failure("tray icon error: not a tray icon or menu of this facility");
    }
    return on_loop<Done>([&]() -> Status {
      attach_menu(*icon, menu);
      return succeeded();
    });
  }

  Status set_tooltip(const TrayIconRef& tray, const std::string&) override {
    if (!dynamic_cast<IndicatorIcon*>(tray.get())) {
      return Status::failure("tray icon error: not a tray icon of this facility");
    }
    // Indicator panels show no tooltip; the change is still made on the loop thread so that
    // its failures are those of every other change.
    return on_loop<Done>([]() -> Status { return succeeded(); });
  }

  Status set_icon(const TrayIconRef& tray, const Image& image) override {
    auto* icon = dynamic_cast<IndicatorIcon*>(tray.get());
    if (!icon) return Status::failure("tray icon error: not a tray icon of this facility");
    return on_loop<Done>([&]() -> Status {
      // If writing fails, the indicator is not touched and goes on showing its previous picture.
      auto file = write_icon_file(image);
      if (!file) return Status::failure(file.error());
      api_.set_icon_full(icon->indicator(), file->c_str(), "");
      return succeeded();
    });
  }

 private:
  // Runs `work` on the loop thread: at once when already there, else handed over while the
  // caller waits without a time limit.
  template <class T, class F>
  Outcome<T> on_loop(F&& work) {
    // Stays empty until the work has run, which separates "never ran" from a failure that the work
    // itself returned. A hand-over error comes first, then the missing result, then the work's own
    // outcome.
    std::optional<Outcome<T>> outcome;
    auto failed = options_.run_on_loop([&] { outcome.emplace(work()); });
    if (failed) return Outcome<T>::failure(*failed);
    if (!outcome) return Outcome<T>::failure(std::string(kReceiveFailed));
    return std::move(*outcome);
  }

  // Loop thread only.
  void attach_menu(IndicatorIcon& icon, const MenuRef& menu) {
    // The callers have already checked the type with dynamic_cast, so a static_cast is enough.
    auto* handle = static_cast<GtkMenuHandle*>(menu.get());
    // A menu widget has one owner slot. Attaching the same menu to a second tray sends its clicks
    // to that tray's handler from then on.
    g_object_set_data(G_OBJECT(handle->widget()), kOwnerKey, &icon);
    api_.set_menu(icon.indicator(), GTK_MENU(handle->widget()));
    icon.menu = menu;  // the previous menu is released here, after the indicator let it go
  }

  static void on_activate(GtkMenuItem* item, gpointer) {
    // The indicator's D-Bus menu activates disabled entries too; those are dropped here.
    if (!gtk_widget_get_sensitive(GTK_WIDGET(item))) return;
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kEntryIdKey));
    GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(item));
    if (!id || !parent) return;
    auto* icon = static_cast<IndicatorIcon*>(g_object_get_data(G_OBJECT(parent), kOwnerKey));
    if (!icon || !icon->handler) return;
    // Works on a copy, so the function object being called outlives any change to the icon made
    // during the call.
    MenuEventHandler handler = icon->handler;
    handler(id);
  }

  // Writes the picture as a PNG named after its content and gives the file's path.
  Outcome<std::string> write_icon_file(const Image& image) {
    using Result = Outcome<std::string>;
    // The product is computed as size_t because the first factor is widened, not in 32 bits. A 16
    // by 16 picture must have 16 * 16 * 4 = 1024 bytes.
    const std::size_t expected = std::size_t{image.width} * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.rgba.size() != expected) {
      return Result::failure("tray icon error: the picture's size does not match its pixels");
    }
    if (auto ready = ensure_private_dir(options_.icon_dir); !ready) {
      return Result::failure(ready.error());
    }
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a over size and pixels
    auto mix = [&hash](std::uint8_t byte) {
      hash ^= byte;
      hash *= 1099511628211ull;
    };
    // Mixes the two sizes in byte by byte, lowest first; a width of 300 gives 44, 1, 0, 0. Without
    // the sizes, a 2 by 8 and a 4 by 4 picture with the same 64 bytes would share a name.
    for (int shift = 0; shift < 32; shift += 8) {
      mix(static_cast<std::uint8_t>(image.width >> shift));
      mix(static_cast<std::uint8_t>(image.height >> shift));
    }
    for (auto byte : image.rgba) mix(byte);
    // The name takes 5 + 16 + 4 = 25 characters plus the terminator, well within the buffer.
    char name[40];
    std::snprintf(name, sizeof name, "tray-%016llx.png", static_cast<unsigned long long>(hash));
    const std::string path = options_.icon_dir + "/" + name;

    struct stat st {};
    // An existing file under this name stands for the same picture, so switching back to an
    // earlier icon writes nothing. lstat does not follow symbolic links, so a link in its place is
    // not accepted as the file.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
      return path;
    }
    // The pixbuf borrows the pixels without copying them, so `image` must outlive it; it is
    // released right after saving. A row is width * 4 bytes with no padding.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr);
    // The PNG is written under a temporary name and then renamed, so a half-written file never
    // shows up under the final name. A leftover from an interrupted run is removed first.
    const std::string temp = path + ".tmp";
    ::unlink(temp.c_str());
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save(pixbuf, temp.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
      std::string text = "tray icon error: " + std::string(error ? error->message : "png");
      if (error) g_error_free(error);
      ::unlink(temp.c_str());
      return Result::failure(text);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      std::string text = "tray icon error: " + std::string(std::strerror(errno));
      ::unlink(temp.c_str());
      return Result::failure(text);
    }
    return path;
  }

  // The directory must be ours and closed to others, so that nobody can swap the pictures the
  // panel reads.
  static Status ensure_private_dir(const std::string& dir) {
    // A relative path would depend on the working directory, so it is refused, as is an empty one.
    if (dir.empty() || dir[0] != '/') {
      return Status::failure("tray icon error: no directory for the tray's pictures");
    }
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
      return Status::failure("tray icon error: " + dir + ": " + std::strerror(errno));
    }
    // Succeeding above only means that the path exists; it may be older than this run. lstat looks
    // at the entry itself, so a symbolic link to a directory is refused.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
      return Status::failure("tray icon error: " + dir + " is not a directory of this user");
    }
    // 077 picks out the group and other bits. Mode 0755 leaves 055 and is tightened to 0700, while
    // 0700 leaves 0 and needs no chmod.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
      return Status::failure("tray icon error: " + dir + ": " + std::strerror(errno));
    }
    return succeeded();
  }

  // Must stay declared before `api_`, whose initialiser reads the library names from it; members
  // are initialised in declaration order.
  AppIndicatorOptions options_;
  IndicatorApi api_;
  std::mutex trays_lock_;
  // Entries are never removed, so an id cannot be used for a second tray while the facility
  // exists.
  std::map<std::string, std::shared_ptr<IndicatorIcon>> trays_;
};

}  // namespace

LoopRunner shell_loop_runner() {
  return [](const std::function<void()>& work) -> std::optional<std::string> {
    try {
      run_on_loop_and_wait([&] { work(); });
      return std::nullopt;
    } catch (const LoopGone& gone) {
      // Compares the text, not the pointer, to tell a failed send from work that was accepted but
      // gave no answer. Each becomes the matching text from the header.
      if (std::string_view(gone.what()) == kLoopSendFailed) return std::string(kSendFailed);
      return std::string(kReceiveFailed);
    }
  };
}

std::shared_ptr<TrayFacility> make_appindicator_facility(AppIndicatorOptions options) {
  // A runner supplied by the caller is kept, which lets the facility run on a loop other than the
  // shell's.
  if (!options.run_on_loop) options.run_on_loop = shell_loop_runner();
  return std::make_shared<AppIndicatorFacility>(std::move(options));
}

std::string default_icon_dir(const std::string& identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative variable falls back to the user cache directory. With
  // /run/user/1000 and the identifier ai.quillmar.desktop the result is
  // /run/user/1000/ai.quillmar.desktop/tray. Nothing is created here; write_icon_file does that
  // when the first picture is written.
  std::string base = runtime && runtime[0] == '/' ? runtime : g_get_user_cache_dir();
  return base + "/" + identifier + "/tray";
}

}  // namespace quillmar::shell::tray
