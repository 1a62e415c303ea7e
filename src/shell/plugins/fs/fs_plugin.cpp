/*
 * Reads, inspects and writes files for the page, limited to paths entered in `FsScope`. A command
 * first checks its arguments, then asks the scope, and only then touches the file's content or
 * data. Reading and `stat` are passed to `run_blocking` and answer the call later, while writing
 * is done inside the handler. File functions report failures as a text made from the path and
 * `errno`, so the order of system calls around an error matters.
 */
#include "shell/plugins/fs/fs_plugin.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "shell/bridge/request.h"
#include "shell/core/workers.h"
#include "shell/json/json_reader.h"

namespace quillmar::shell {
namespace fs = std::filesystem;
namespace {

// Reads `errno`, so it has to be called before any other call can change it.
std::string system_error(const std::string& path) { return path + ": " + std::strerror(errno); }

// Resolves symbolic links and dot segments. The path has to exist, otherwise there is no result.
std::optional<std::string> real(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// `write` may take fewer bytes than asked, so the loop goes on from where it stopped, and an
// interrupted call is repeated. On failure `errno` is left for the caller to report.
bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string forbidden(const std::string& path) { return "forbidden path: " + path; }

}  // namespace

void FsScope::allow(const std::string& path) {
  // A path without a key is dropped silently. The key is worked out before locking, so slow file
  // system access does not hold the mutex.
  if (auto key = scope_key(path)) {
    std::lock_guard lock(mutex_);
    paths_.insert(*key);
  }
}

bool FsScope::allows(const std::string& path) const {
  auto key = scope_key(path);
  if (!key) return false;
  std::lock_guard lock(mutex_);
  // Looks for the exact key: an allowed folder does not cover the files below it.
  return paths_.contains(*key);
}

// Gives different spellings of one file the same key. If `/tmp/link` points to the folder `/data`,
// `/tmp/link/new.txt` becomes `/data/new.txt`, whether or not the file exists yet. That lets a
// path chosen for saving be allowed before it is created. Relative paths have no key.
std::optional<std::string> scope_key(const std::string& path) {
  fs::path p(path);
  if (!p.is_absolute()) return std::nullopt;
  if (auto r = real(path)) return r;
  fs::path name = p.filename();
  // The last part is joined on unresolved, so it must be a real name. `..` would lead out of the
  // resolved parent, and a path ending in a slash has no name at all.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  auto parent = real(p.parent_path().string());
  if (!parent) return std::nullopt;
  return (fs::path(*parent) / name).string();
}

Expected<WriteOptions> read_write_options(const std::string& json_text) {
  WriteOptions out;
  // An empty text stands for a request without options and gives the defaults, as JSON null does
  // below.
  if (json_text.empty()) return out;
  auto parsed = parse_json(json_text);
  if (!parsed) return Error{"invalid write options: " + parsed.error()};
  const nlohmann::json& options = parsed.value();
  if (options.is_null()) return out;
  if (!options.is_object()) return Error{"invalid write options: expected an object"};
  auto flag = [&](const char* key, bool& target) -> bool {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    target = it->get<bool>();
    return true;
  };
  if (!flag("append", out.append) || !flag("create", out.create) ||
      !flag("createNew", out.create_new)) {
    return Error{"invalid write options: flags must be booleans"};
  }
  if (auto mode = options.find("mode"); mode != options.end() && !mode->is_null()) {
    // The limit covers the permission bits and the three special bits. JSON has no octal numbers,
    // so 0644 arrives as 420. Negative numbers, fractions and texts are refused.
    if (!mode->is_number_unsigned() || mode->get<std::uint64_t>() > 07777)
      return Error{"invalid write options: mode"};
    out.mode = mode->get<unsigned>();
  }
  return out;
}

Expected<std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{system_error(path)};
  // The answer is read straight into the buffer that becomes the scheme answer, sized once from
  // the file's length; a file that grows meanwhile is still read to its end.
  struct stat info {};
  std::string data;
  // Anything but a regular file, a pipe for example, keeps the buffer empty and is read through
  // `spill` instead.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    data.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  for (;;) {
    char spill[65536];
    // A full buffer does not prove the end of the file. For a 10-byte file the first read fills
    // it, and the second goes to `spill`, returns 0 and ends the loop without the buffer having
    // grown.
    const bool full = got == data.size();
    char* into = full ? spill : data.data() + got;
    ssize_t n = ::read(fd, into, full ? sizeof spill : data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Built before the descriptor is closed, since closing may change `errno`.
      std::string error = system_error(path);
      ::close(fd);
      return Error{error};
    }
    if (n == 0) break;
    if (full) {
      // Doubling keeps repeated growth cheap, and the second value makes sure the new bytes fit:
      // an empty buffer and 100 bytes read give 100, not 0.
      data.resize(std::max(data.size() * 2, got + static_cast<std::size_t>(n)));
      std::memcpy(data.data() + got, spill, static_cast<std::size_t>(n));
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Cuts off the unused part left by doubling, or by a file that became shorter while it was read.
  data.resize(got);
  return data;
}

Expected<FileInfo> stat_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Error{system_error(path)};
  FileInfo out;
  out.is_file = S_ISREG(info.st_mode);
  out.is_directory = S_ISDIR(info.st_mode);
  out.size = static_cast<std::uint64_t>(info.st_size);
  return out;
}

// Appending writes to the file in place. Any other write fills a temporary file and renames it
// over the target, so a failure midway leaves the old content intact. An empty optional means
// success.
std::optional<std::string> write_file(const std::string& path, const std::string& bytes,
                                      const WriteOptions& options) {
  struct stat existing {};
  bool exists = ::stat(path.c_str(), &existing) == 0;
  // With `create_new` an existing file is an error. Without either create flag a missing one is,
  // for appending too, although `open` below is given `O_CREAT`.
  if (options.create_new && exists) return path + ": " + std::strerror(EEXIST);
  if (!exists && !options.create && !options.create_new) return path + ": " + std::strerror(ENOENT);

  if (options.append) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_CREAT,
                    options.mode.value_or(0666));
    if (fd < 0) return system_error(path);
    bool ok = write_all(fd, bytes);
    // Kept because closing the descriptor may overwrite the reason of a failed write.
    int saved = errno;
    ::close(fd);
    if (!ok) {
      errno = saved;
      return system_error(path);
    }
    return std::nullopt;
  }

  fs::path target(path);
  // Placed next to the target because `rename` cannot cross file systems. `/d/a.txt` gives
  // `/d/.a.txt.XXXXXX`, whose last six characters `mkostemp` replaces.
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return system_error(path);
  // `mkostemp` creates the file for its owner alone, so the mode is set by hand. An existing file
  // keeps its bits and a new one follows the umask: 0666 with a umask of 022 gives 0644.
  mode_t mode = exists ? (existing.st_mode & 07777) : (options.mode.value_or(0666) & ~[] {
    // The umask can be read only by setting it, so the old value is put back at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }());
  // `fsync` comes before the rename, so the new name does not point to content that has yet to
  // reach the disk.
  bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
  int saved = errno;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    // If the steps above succeeded, it was the rename that failed and its `errno` is the one to
    // report. It is saved before `unlink` can change it.
    if (ok) saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return system_error(path);
  }
  return std::nullopt;
}

FsPlugin::FsPlugin() {
  command("read_file", [](App& app, Invocation call) {
    auto path = text_arg(call.args, "path");
    if (!path) {
      call.reject(invalid_arg("path", "read_file", "command read_file missing required key path"));
      return;
    }
    auto scope = app.state<FsScope>();
    // A missing scope refuses everything, just like a path that was not picked.
    if (!scope || !scope->allows(*path)) {
      call.reject(forbidden(*path));
      return;
    }
    // A large or slow file must not hold up the window.
    run_blocking<Expected<std::string>>([path = *path] { return read_file(path); },
                                        [call](Outcome<Expected<std::string>> read) {
                                          // Two layers can fail: the outer result tells whether
                                          // the background task itself ran through, the inner one
                                          // whether the file could be read.
                                          if (!read.ok()) return call.reject(read.error());
                                          if (!read.value())
                                            return call.reject(read.value().error());
                                          call.resolve_bytes(std::move(read.value().value()));
                                        });
  });
  command("stat", [](App& app, Invocation call) {
    auto path = text_arg(call.args, "path");
    if (!path) {
      call.reject(invalid_arg("path", "stat", "command stat missing required key path"));
      return;
    }
    auto scope = app.state<FsScope>();
    if (!scope || !scope->allows(*path)) {
      call.reject(forbidden(*path));
      return;
    }
    // A file on a slow or vanished mount must not hold up the window either.
    run_blocking<Expected<FileInfo>>(
        [path = *path] { return stat_file(path); },
        [call](Outcome<Expected<FileInfo>> info) {
          if (!info.ok()) return call.reject(info.error());
          if (!info.value()) return call.reject(info.value().error());
          const FileInfo& file = info.value().value();
          call.resolve(nlohmann::json{
              {"isFile", file.is_file}, {"isDirectory", file.is_directory}, {"size", file.size}});
        });
  });
  command("write_file", [](App& app, Invocation call) {
    // The body holds the file's bytes as they are, so path and options travel in headers. The path
    // is URI-encoded: `/tmp/a%20b` means `/tmp/a b`.
    auto encoded = bridge::header(call.headers, "path");
    if (!encoded) {
      call.reject("missing file path header");
      return;
    }
    gchar* decoded = g_uri_unescape_string(encoded->c_str(), nullptr);
    // Decoding fails on a broken escape and on `%00`, which would otherwise cut the path short.
    if (decoded == nullptr) {
      call.reject("the file path header is not a valid URI-encoded path");
      return;
    }
    std::string path = decoded;
    g_free(decoded);
    auto options = read_write_options(bridge::header(call.headers, "options").value_or(""));
    if (!options) {
      call.reject(options.error());
      return;
    }
    auto scope = app.state<FsScope>();
    // The check uses the decoded path, the same text that `write_file` gets.
    if (!scope || !scope->allows(path)) {
      call.reject(forbidden(path));
      return;
    }
    if (auto error = write_file(path, call.body, options.value())) call.reject(*error);
    else call.resolve(nullptr);
  });
}

void FsPlugin::init(App& app) {
  // An existing scope is kept, because replacing it would lose the paths already allowed through
  // it.
  if (!app.state<FsScope>()) app.manage(std::make_shared<FsScope>());
}

}  // namespace quillmar::shell
