/*
 * Switches start at login on and off by writing or removing one desktop entry. The file's presence
 * is the whole state, so nothing is cached, and the path is worked out from the environment on
 * each call. Enabling builds the full text before it touches the disk, so a refused program or
 * argument leaves an existing entry as it was. File system failures come back as text.
 */
#include "shell/plugins/autostart/autostart.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "shell/core/user_dirs.h"
#include "shell/plugins/autostart/desktop_exec.h"

namespace quillmar::shell {
namespace fs = std::filesystem;

AutostartManager::AutostartManager(std::vector<std::string> args,
                                   std::function<std::string()> program)
    : args_(std::move(args)), program_(std::move(program)) {}

std::optional<fs::path> AutostartManager::autostart_dir() {
  auto config = user_config_dir();
  if (!config) return std::nullopt;
  return *config / "autostart";
}

std::optional<fs::path> AutostartManager::entry_path() const {
  auto dir = autostart_dir();
  if (!dir) return std::nullopt;
  return *dir / "Quillmar.desktop";
}

Expected<std::string> AutostartManager::entry_text() const {
  std::string program = program_();
  auto exec = quote_exec_argument(lossy_utf8(program));
  if (!exec) return Error{exec_path_refusal(program)};
  std::string line = *exec;
  // Each argument is quoted by itself and joined with a space; a single refusal gives up the whole
  // text.
  for (const auto& arg : args_) {
    auto quoted = quote_exec_argument(arg);
    if (!quoted) return Error{exec_path_refusal(arg)};
    line += " " + *quoted;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Quillmar\n"
         "Comment=Quillmar startup script\n"
         "Exec=" +
         line +
         "\n"
         "StartupNotify=false\n"
         "Terminal=false\n";
}

Expected<bool> AutostartManager::is_enabled() const {
  auto path = entry_path();
  if (!path) return Error{"no home directory to keep the login entry in"};
  std::error_code ec;
  // A missing file is no error here and gives false; `ec` is set when the lookup itself fails, for
  // instance on a directory that may not be searched.
  bool exists = fs::exists(*path, ec);
  if (ec) return Error{ec.message()};
  return exists;
}

std::optional<std::string> AutostartManager::enable() const {
  auto path = entry_path();
  if (!path) return "no home directory to keep the login entry in";
  auto text = entry_text();
  if (!text) return text.error();
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return ec.message();
  // Truncating replaces an earlier entry, so enabling again brings the program and arguments up to
  // date.
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  if (!out) return std::string(std::strerror(errno));
  out << text.value();
  // Output is buffered, so a full disk may show only when it is flushed. Closing before the check
  // catches that, where the destructor would drop the failure.
  out.close();
  if (!out) return std::string(std::strerror(errno));
  return std::nullopt;
}

std::optional<std::string> AutostartManager::disable() const {
  auto path = entry_path();
  if (!path) return "no home directory to keep the login entry in";
  std::error_code ec;
  // Removing a file that is not there sets no error, so disabling twice succeeds.
  fs::remove(*path, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

std::string default_autostart_program() {
  const char* appimage = std::getenv("APPIMAGE");
  if (appimage != nullptr && *appimage != '\0') return appimage;
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  // The bare name, used when the link cannot be read, depends on the search of PATH at login.
  return ec ? std::string("quillmar-desktop") : exe.string();
}

}  // namespace quillmar::shell
