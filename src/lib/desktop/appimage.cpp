/*
 * Adds, removes, detects and repairs the applications-menu entry of a running AppImage. Installing
 * copies the bundle's icons first and writes the entry last, with the path quoted by
 * menu_entry_text. The check and the repair go the other way: they read the entry back, extract
 * its value with desktop_entry_exec and compare it with the current path.
 * set_applications_menu_entry and refresh_stale_menu_entry hold entry_files_lock around their
 * work; install_applications_menu_entry does not take it, since both call it with the
 * non-recursive mutex already held.
 */
#include "lib/desktop/appimage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "shell/plugins/autostart/desktop_exec.h"

namespace quillmar::desktop {
namespace fs = std::filesystem;
using shell::Error;

namespace {

// Must agree with the Icon line in menu_entry_text, which gives this name without its extension.
constexpr const char* kIconName = "quillmar-desktop.png";

// The page's changes and the upkeep at start write the same files from different threads.
std::mutex& entry_files_lock() {
  static std::mutex lock;
  return lock;
}

fs::path entry_path(const std::string& data_dir) {
  return fs::path(data_dir) / "applications" / "Quillmar.desktop";
}

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string bytes = text.str();
  // The entry must be valid UTF-8 to count as readable text.
  if (shell::lossy_utf8(bytes) != bytes) return std::nullopt;
  return bytes;
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The entries of an opened folder listing, in the order the system gives them. An entry the system
// fails to read is skipped rather than ending the work; the system's listing itself gives nothing
// after such a failure.
std::vector<fs::path> listed_entries(fs::directory_iterator it) {
  // A default-constructed iterator marks the end, so a listing that failed to open gives an empty
  // list.
  std::vector<fs::path> entries;
  std::error_code skipped;
  for (; it != fs::directory_iterator(); it.increment(skipped)) entries.push_back(it->path());
  return entries;
}

}  // namespace

AppImageEnv read_appimage_env() {
  AppImageEnv out;
  out.appimage = env("APPIMAGE");
  out.appdir = env("APPDIR");
  auto xdg = env("XDG_DATA_HOME");
  if (xdg && !xdg->empty()) {
    out.data_dir = *xdg;
  } else if (auto home = env("HOME")) {
    out.data_dir = (fs::path(*home) / ".local" / "share").string();
  }
  return out;
}

std::optional<std::string> desktop_entry_exec(std::string_view text) {
  std::size_t start = 0;
  // The bound is <= so that empty text, or text ending in a line feed, still passes through one
  // last empty line and leaves by the break below.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A carriage return belongs to the line ending only when a line feed follows; at the very end
    // of the text it stays in the value.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // The key must stand at the start of the line, which passes over TryExec= and indented lines.
    if (line.starts_with("Exec=")) {
      while (line.starts_with("Exec=")) line.remove_prefix(5);
      return std::string(line);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

Expected<std::string> menu_entry_text(std::string_view appimage) {
  // read_text refuses an entry that is not UTF-8, so invalid bytes are replaced before writing.
  // The check and the repair convert the running path the same way, which keeps both sides
  // comparable.
  std::string path = shell::lossy_utf8(appimage);
  auto exec = shell::quote_exec_argument(path);
  if (!exec) return Error{shell::exec_path_refusal(path)};
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quillmar\n"
         "Comment=Your local AI, on every device.\n"
         "Exec=" +
         *exec +
         "\n"
         "Icon=quillmar-desktop\n"
         "StartupWMClass=quillmar-desktop\n"
         "Categories=Network;\n"
         "Terminal=false\n";
}

Expected<std::string> install_applications_menu_entry(const AppImageEnv& env,
                                                      const RunQuiet& run_quiet) {
  if (!env.appimage) return Error{"this build is not an AppImage"};
  if (!env.data_dir) return Error{"no data directory"};
  // Refuse an unwritable path before anything is created.
  auto text = menu_entry_text(*env.appimage);
  if (!text) return text;
  const fs::path data_dir(*env.data_dir);
  std::error_code ec;
  fs::create_directories(data_dir / "applications", ec);
  if (ec) return Error{ec.message()};
  // Comes after the applications folder is created, so this refusal leaves that folder behind; the
  // tests expect this order.
  if (!env.appdir) return Error{"no mounted bundle to take icons from"};

  const fs::path hicolor = fs::path(*env.appdir) / "usr" / "share" / "icons" / "hicolor";
  fs::directory_iterator listing(hicolor, ec);
  if (ec) return Error{ec.message()};
  int icons = 0;
  for (const fs::path& entry : listed_entries(std::move(listing))) {
    const fs::path source = entry / "apps" / kIconName;
    // A separate code, so a size folder without the icon is skipped instead of ending the install.
    std::error_code status_ec;
    // status follows symbolic links, so a linked icon counts as a regular file and copy_file
    // copies its contents.
    if (!fs::is_regular_file(fs::status(source, status_ec))) continue;
    // The size folder's name carries over: an icon from hicolor/32x32/apps lands in
    // icons/hicolor/32x32/apps under the data directory.
    const fs::path target_dir = data_dir / "icons" / "hicolor" / entry.filename() / "apps";
    fs::create_directories(target_dir, ec);
    if (ec) return Error{ec.message()};
    fs::copy_file(source, target_dir / kIconName, fs::copy_options::overwrite_existing, ec);
    if (ec) return Error{ec.message()};
    ++icons;
  }
  if (icons == 0) return Error{"the bundle carries no icons to install"};

  // Written only once the icons are in place, so a failure above never leaves a new entry without
  // them.
  std::ofstream out(entry_path(*env.data_dir), std::ios::binary | std::ios::trunc);
  if (!out) return Error{std::strerror(errno)};
  out << text.value();
  // Closing flushes the buffer, so the check after it also catches write errors, such as a full
  // disk, that had not surfaced yet.
  out.close();
  if (!out) return Error{std::strerror(errno)};

  if (run_quiet) {
    run_quiet("update-desktop-database", {(data_dir / "applications").string()}, 5);
  }
  return std::string("added to the applications menu");
}

Expected<std::string> set_applications_menu_entry(bool enabled, const RunQuiet& run_quiet) {
  std::lock_guard hold(entry_files_lock());
  if (enabled) return install_applications_menu_entry(read_appimage_env(), run_quiet);
  AppImageEnv env = read_appimage_env();
  // Removal does not need APPIMAGE, and its error codes are not examined: an entry or icon that is
  // already gone still leads to the same reply.
  if (env.data_dir) {
    std::error_code ec;
    fs::remove(entry_path(*env.data_dir), ec);
    fs::directory_iterator listing(fs::path(*env.data_dir) / "icons" / "hicolor", ec);
    for (const fs::path& entry : listed_entries(std::move(listing))) {
      std::error_code ignored;
      fs::remove(entry / "apps" / kIconName, ignored);
    }
  }
  return std::string("removed from the applications menu");
}

bool appimage_in_applications_menu() {
  AppImageEnv env = read_appimage_env();
  if (!env.data_dir || !env.appimage) return false;
  auto text = read_text(entry_path(*env.data_dir));
  if (!text) return false;
  auto exec = desktop_entry_exec(*text);
  if (!exec) return false;
  std::string path = shell::lossy_utf8(*env.appimage);
  // A substring search accepts surrounding quotes and trailing arguments. An empty APPIMAGE is
  // therefore found in any Exec value.
  if (exec->find(path) != std::string::npos) return true;
  // Entries written by this build escape special characters of the path.
  auto quoted = shell::quote_exec_argument(path);
  // Drops the outer quotes before searching: /x/$y is stored as "/x/\\$y", so /x/\\$y is what is
  // looked for.
  return quoted && exec->find(quoted->substr(1, quoted->size() - 2)) != std::string::npos;
}

void refresh_stale_menu_entry(const RunQuiet& run_quiet) {
  std::lock_guard hold(entry_files_lock());
  AppImageEnv env = read_appimage_env();
  if (!env.data_dir || !env.appimage) return;
  auto text = read_text(entry_path(*env.data_dir));
  if (!text) return;
  auto exec = desktop_entry_exec(*text);
  if (!exec) return;
  std::string_view value = *exec;
  while (value.starts_with('"')) value.remove_prefix(1);
  while (value.ends_with('"')) value.remove_suffix(1);
  std::string raw(value);
  std::string path = shell::lossy_utf8(*env.appimage);
  if (raw == path) return;
  // The raw comparison above serves a path written literally; unescaping serves entries from
  // menu_entry_text, where special characters are stored escaped.
  std::string target = shell::unquote_exec_argument(raw);
  if (target == path) return;
  struct stat info {};
  // An entry whose target still exists is left alone, even if it is another AppImage. stat follows
  // links, so a dangling link counts as gone.
  if (::stat(target.c_str(), &info) == 0) return;
  (void)install_applications_menu_entry(env, run_quiet);
}

}  // namespace quillmar::desktop
