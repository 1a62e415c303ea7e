/*
 * Finds the home, resource and temporary directories and joins paths for the page. The two
 * commands check the JSON types of their arguments, then pass plain values to free functions,
 * which other plugins can also call. Nothing here opens or creates the resulting path, so a
 * successful answer does not mean that it exists.
 */
#include "shell/plugins/path/path_plugin.h"

#include <glib.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace quillmar::shell {
namespace fs = std::filesystem;

// An empty HOME is treated like an unset one; otherwise paths built on it would silently become
// relative.
std::optional<std::string> home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home);
  return std::nullopt;
}

std::string resource_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the working directory stands in, so callers get a usable string
  // rather than an error.
  if (ec) return ".";
  fs::path dir = exe.parent_path();
  // "/usr/bin/app" gives "/usr/lib/quillmar-desktop", while "/opt/app/run" gives "/opt/app".
  if (dir.filename() == "bin") return (dir.parent_path() / "lib" / "quillmar-desktop").string();
  return dir.string();
}

Expected<std::string> resolve_directory(int directory, const std::optional<std::string>& sub) {
  std::optional<std::string> base;
  switch (directory) {
    case kResourceDirectory: base = resource_dir(); break;
    case kTempDirectory: base = g_get_tmp_dir(); break;
    case kHomeDirectory: base = home_dir(); break;
    default: return Error{"unknown directory " + std::to_string(directory)};
  }
  // Only the home directory can be missing here, since the other cases assign a string.
  if (!base) return Error{"unknown path"};
  if (!sub || sub->empty()) return *base;
  fs::path relative(*sub);
  // Appending an absolute path with `/` would replace the base altogether, so it has to be refused
  // first.
  if (relative.is_absolute()) return Error{"the path must be relative to the directory"};
  for (const auto& part : relative) {
    // The test is on whole components: "a/../b" is refused even though it would stay inside, while
    // a file called "..notes" passes.
    if (part == "..") return Error{"the path must stay inside the directory"};
  }
  return (fs::path(*base) / relative).string();
}

std::string join_paths(const std::vector<std::string>& parts) {
  fs::path out;
  // {"a", "/b", "c"} gives "/b/c", and an empty list gives an empty string.
  for (const auto& part : parts) out /= part;
  return out.string();
}

PathPlugin::PathPlugin() {
  command("resolve_directory", [](App&, Invocation call) {
    const auto& args = call.args;
    auto dir = args.is_object() ? args.find("directory") : args.end();
    if (!args.is_object() || dir == args.end()) {
      call.reject(invalid_arg("directory", "resolve_directory",
                              "command resolve_directory missing required key directory"));
      return;
    }
    // The range is checked at 64 bits before narrowing to `int`. Otherwise 4294967307 (2^32 + 11)
    // could wrap to 11 and be taken for the resource directory.
    if (!dir->is_number_integer() || dir->get<std::int64_t>() < INT_MIN ||
        dir->get<std::int64_t>() > INT_MAX) {
      call.reject(invalid_arg("directory", "resolve_directory",
                              "invalid type, expected a directory number"));
      return;
    }
    auto path = resolve_directory(dir->get<int>(), text_arg(args, "path"));
    if (path) call.resolve(path.value());
    else call.reject(path.error());
  });
  command("join", [](App&, Invocation call) {
    auto it = call.args.is_object() ? call.args.find("paths") : call.args.end();
    if (!call.args.is_object() || it == call.args.end() || !it->is_array()) {
      call.reject(invalid_arg("paths", "join", "command join missing required key paths"));
      return;
    }
    std::vector<std::string> parts;
    // One element that is not a string rejects the whole call, so no partial join is ever
    // returned.
    for (const auto& part : *it) {
      if (!part.is_string()) {
        call.reject(invalid_arg("paths", "join", "invalid type, expected a sequence of strings"));
        return;
      }
      parts.push_back(part.get<std::string>());
    }
    call.resolve(join_paths(parts));
  });
}

}  // namespace quillmar::shell
