/*
 * Asks https endpoints for an update manifest, offers the version it names if that is newer, and
 * installs the matching package over the AppImage. `check` comes first: it stores the chosen
 * package in pending_ under an id, which `download_and_install` looks up and removes once the
 * install has succeeded. Both fetch through https_get, which streams the body to a callback that
 * can stop the transfer. The download goes to a temporary file beside the AppImage, which is
 * replaced only after the signature has verified. mutex_ guards pending_ and counter_ and is not
 * held during network or disk work.
 */
#include "shell/plugins/updater/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <curl/curl.h>

#include "shell/json/json_reader.h"
#include "shell/plugins/updater/minisign.h"

#ifndef QUILLMAR_VERSION
#define QUILLMAR_VERSION "0.0.0"
#endif

namespace quillmar::plugins::updater {
namespace {

bool is_https(std::string_view url) { return url.rfind("https://", 0) == 0; }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the placeholder is
  // not expanded again. `from` must not be empty, or the search would match forever.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A line break or NUL could end the header line early or begin another one, so neither part may
// hold one. A name must also be non-empty and free of colons and spaces; an empty value is fine.
bool header_ok(const std::pair<std::string, std::string>& h) {
  auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  return !h.first.empty() && std::none_of(h.first.begin(), h.first.end(), [&](char c) {
    return bad(c) || c == ':' || c == ' ';
  }) && std::none_of(h.second.begin(), h.second.end(), bad);
}

// `on_data` gets each piece and the announced length (-1 when unknown); false stops the transfer.
using DataHandler = std::function<bool(std::string_view, long long)>;

// State of one request, reached from on_write through the user pointer. It must outlive
// curl_easy_perform. `status` stays 0 until the first piece of a body arrives.
struct Transfer {
  DataHandler on_data;
  CURL* easy = nullptr;
  long status = 0;
  long long length = -1;
  std::string error_body;
};

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  // By the first body piece the reply's headers are in, so status and announced length can be read
  // once and kept for the later pieces.
  if (t.status == 0) {
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.status);
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t.length = length;
  }
  // The body of any other status is reported as consumed, so the transfer ends normally and
  // https_get can answer the status instead of a write error.
  if (t.status != 200) {
    if (t.error_body.size() < 512) t.error_body.append(data, std::min<std::size_t>(length, 512));
    return length;
  }
  // Returning fewer bytes than were offered makes curl stop with CURLE_WRITE_ERROR.
  return t.on_data(std::string_view(data, length), t.length) ? length : 0;
}

// One GET over https only (redirects included). Answers the final status, or the error text.
Outcome<long> https_get(const std::string& url, const HeaderList& headers,
                        std::optional<long> timeout_ms, DataHandler on_data) {
  // A function-local static is initialised once even when several threads arrive together, so the
  // global setup runs a single time.
  static const bool init = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)init;
  if (!is_https(url)) return Failure{"update urls must use https: " + url};
  CURL* easy = curl_easy_init();
  Transfer t{std::move(on_data), easy};
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* list = nullptr;
  for (const auto& h : headers) {
    // Curl reads "Name:" without a value as a request to drop that header; "Name;" is its form for
    // sending the header empty.
    std::string line = h.second.empty() ? h.first + ";" : h.first + ": " + h.second;
    list = curl_slist_append(list, line.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  // Keeps curl from using signals for its timeouts, which do not suit calls made on worker
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "quillmar-updater/" QUILLMAR_VERSION);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
  // A download that stalls for a minute is given up rather than waited for forever.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
  // Limits the whole transfer. Package downloads pass no value and are bound only by the connect
  // and stall limits above.
  if (timeout_ms) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, *timeout_ms);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
#ifdef QUILLMAR_TEST_BUILD
  // Test builds may trust a test certificate authority; release builds use the system's only.
  if (const char* ca = std::getenv("QUILLMAR_TEST_UPDATER_CA"); ca != nullptr && ca[0] != '\0') {
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca);
  }
#endif
  CURLcode code = curl_easy_perform(easy);
  // Read from the handle again, because t.status is still 0 when the reply had no body, as with a
  // 204.
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // Curl does not copy the header list, so it can be freed only after the transfer.
  curl_slist_free_all(list);
  curl_easy_cleanup(easy);
  // The empty text is a signal: check turns it into its "too large" message, and
  // download_and_install uses its own write_error.
  if (code == CURLE_WRITE_ERROR) return Failure{""};  // the data callback said why
  if (code != CURLE_OK) {
    std::string detail = error[0] != '\0' ? error : curl_easy_strerror(code);
    return Failure{"error sending request for url (" + url + "): " + detail};
  }
  return status;
}

}  // namespace

std::uint64_t package_size_limit() {
#ifdef QUILLMAR_TEST_BUILD
  if (const char* limit = std::getenv("QUILLMAR_TEST_UPDATER_MAX_BYTES");
      limit != nullptr && limit[0] != '\0') {
    // Text without leading digits parses as 0, a limit that refuses every non-empty package.
    return std::strtoull(limit, nullptr, 10);
  }
#endif
  return kMaxPackageBytes;
}

// Entries of the wrong type are passed over without an error. An endpoint list or key that ends up
// empty is reported later, by `check`.
UpdaterConfig UpdaterConfig::from_settings(const nlohmann::json& settings,
                                           std::string current_version) {
  UpdaterConfig config;
  config.current_version = std::move(current_version);
  if (!settings.is_object()) return config;
  if (auto it = settings.find("endpoints"); it != settings.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (e.is_string()) config.endpoints.push_back(e.get<std::string>());
    }
  }
  if (auto it = settings.find("pubkey"); it != settings.end() && it->is_string()) {
    config.pubkey = it->get<std::string>();
  }
  return config;
}

nlohmann::json UpdateRecord::to_json() const {
  return {
      {"rid", rid},         {"currentVersion", current_version},
      {"version", version}, {"date", date.empty() ? nlohmann::json(nullptr) : nlohmann::json(date)},
      {"body", body},       {"rawJson", raw_json}};
}

// Null means default options. Malformed headers are an error, while a timeout that is not a
// positive number is ignored and leaves the request without a total limit.
Outcome<CheckOptions> CheckOptions::from_json(const nlohmann::json& options) {
  CheckOptions out;
  if (options.is_null()) return out;
  if (!options.is_object()) return Failure{"invalid update check options"};
  if (auto it = options.find("headers"); it != options.end() && !it->is_null()) {
    if (!it->is_array()) return Failure{"invalid update check options: headers"};
    for (const auto& pair : *it) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return Failure{"invalid update check options: headers"};
      }
      std::pair<std::string, std::string> h{pair[0].get<std::string>(), pair[1].get<std::string>()};
      if (!header_ok(h)) return Failure{"invalid header in the update check options: " + h.first};
      out.headers.push_back(std::move(h));
    }
  }
  if (auto it = options.find("timeout");
      it != options.end() && it->is_number() && it->get<double>() > 0) {
    out.timeout_ms = shell::clamped_count(it->get<double>());
  }
  return out;
}

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {}

// Key, endpoints, headers and own version are all checked before the first request, so a
// configuration mistake is reported without touching the network.
Outcome<std::optional<UpdateRecord>> Updater::check(const CheckOptions& options) {
  if (config_.pubkey.empty()) return Failure{"the updater has no public key configured"};
  auto key = read_public_key(config_.pubkey);
  if (!key) return Failure{key.error()};
  if (config_.endpoints.empty()) return Failure{"no update endpoint is configured"};
  for (const auto& endpoint : config_.endpoints) {
    if (!is_https(endpoint)) return Failure{"update endpoints must use https: " + endpoint};
  }
  for (const auto& h : options.headers) {
    if (!header_ok(h)) return Failure{"invalid header in the update check options: " + h.first};
  }
  auto current = parse_version(config_.current_version);
  if (!current) return Failure{"the application's version is not a semantic version"};

  // "linux-x86_64" gives "x86_64". Without a dash, find answers npos, npos + 1 wraps to 0, and the
  // whole string is used.
  std::string arch = config_.platform.substr(config_.platform.find('-') + 1);
  std::string last_error;
  std::optional<Manifest> manifest;
  // The first endpoint with a readable manifest decides. A failure moves on to the next one, and
  // only the last failure's text is kept for when all of them fail.
  for (const auto& endpoint : config_.endpoints) {
    std::string url = replace_all(endpoint, "{{current_version}}", config_.current_version);
    url = replace_all(url, "{{target}}", "linux");
    url = replace_all(url, "{{arch}}", arch);
    std::string body;
    auto status =
        https_get(url, options.headers, options.timeout_ms, [&](std::string_view data, long long) {
          // Caps the manifest at 1 MiB. The piece that would pass the cap is not appended, and the
          // refusal reaches the code below as an empty error text.
          if (body.size() + data.size() > 1024 * 1024) return false;
          body.append(data);
          return true;
        });
    if (!status) {
      last_error = status.error().empty() ? "the update manifest at " + url + " is too large"
                                          : status.error();
      continue;
    }
    // No content means no update; this ends the search without asking the remaining endpoints.
    if (status.value() == 204) return std::optional<UpdateRecord>{};
    if (status.value() != 200) {
      last_error = "the update endpoint answered " + std::to_string(status.value()) + ": " + url;
      continue;
    }
    auto read = read_manifest(body);
    if (!read) {
      last_error = read.error();
      continue;
    }
    manifest = std::move(read.value());
    break;
  }
  if (!manifest) return Failure{last_error};

  auto offered = parse_version(manifest->version);
  // An equal or older version is no update: running 1.2.0 and offered 1.2.0 compares as 0 and
  // answers nothing.
  if (compare(*offered, *current) <= 0) return std::optional<UpdateRecord>{};
  auto package = manifest->platforms.find(config_.platform);
  if (package == manifest->platforms.end()) {
    return Failure{"the update manifest has no package for " + config_.platform};
  }
  // Only tests that the signature can be read, so a malformed one fails here instead of after a
  // long download. No id has been handed out yet.
  if (auto sig = read_signature(package->second.signature); !sig) return Failure{sig.error()};

  UpdateRecord record;
  {
    std::lock_guard lock(mutex_);
    // Runs with mutex_ held, so allocate_rid must not call back into this object. The own counter
    // hands out 1 first.
    record.rid = config_.allocate_rid ? config_.allocate_rid() : ++counter_;
    pending_[record.rid] = Pending{manifest->version, package->second};
  }
  record.current_version = config_.current_version;
  record.version = manifest->version;
  record.date = manifest->pub_date;
  record.body = manifest->notes;
  record.raw_json = manifest->raw;
  return std::optional<UpdateRecord>(std::move(record));
}

// Works in order: look up the package, find the AppImage, parse key and signature, download, sync,
// verify, replace. A failure at any step leaves the pending entry in place, so the same id can be
// tried again.
Outcome<Done> Updater::download_and_install(
    Rid rid, const HeaderList& headers,
    const std::function<void(const nlohmann::json&)>& on_event) {
  Pending pending;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(rid);
    if (it == pending_.end()) return Failure{"unknown update id " + std::to_string(rid)};
    // Copied so that the lock can be dropped for the download. Closing the id meanwhile does not
    // stop it.
    pending = it->second;
  }
  for (const auto& h : headers) {
    if (!header_ok(h)) return Failure{"invalid header for the update download: " + h.first};
  }
  const char* appimage = std::getenv("APPIMAGE");
  if (appimage == nullptr || appimage[0] == '\0') return Failure{"this build is not an AppImage"};
  std::error_code ec;
  // Resolves symbolic links, so the later rename replaces the real file and not a link pointing at
  // it.
  auto target = std::filesystem::canonical(appimage, ec);
  if (ec || !std::filesystem::is_regular_file(target, ec)) {
    return Failure{"the AppImage to update was not found at " + std::string(appimage)};
  }
  auto key = read_public_key(config_.pubkey);
  if (!key) return Failure{key.error()};
  auto signature = read_signature(pending.package.signature);
  if (!signature) return Failure{signature.error()};

  const std::string prefix = "." + target.filename().string() + ".update-";
  // Downloads cut short by a crash or power loss are cleared once they are a day old; younger
  // ones may belong to a download still running.
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), ec)) {
    if (entry.path().filename().string().rfind(prefix, 0) != 0 || !entry.is_regular_file(ec))
      continue;
    auto age = std::filesystem::file_time_type::clock::now() - entry.last_write_time(ec);
    if (!ec && age > std::chrono::hours(24)) std::filesystem::remove(entry.path(), ec);
  }
  // Same directory as the target, since rename cannot cross file systems. For Quillmar.AppImage
  // the name is ".Quillmar.AppImage.update-" and six generated characters.
  std::string temp = (target.parent_path() / (prefix + "XXXXXX")).string();
  // Fills in the X's in place, so `temp` then holds the real name. The file starts with mode 0600;
  // replace_atomically gives it the target's mode.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    return Failure{"cannot write the update beside the AppImage in " +
                   target.parent_path().string() + ": " + std::strerror(errno)};
  }
  // Every failure once the temporary file exists leaves through here, so none is left behind. The
  // message is built before the call, so closing and unlinking cannot change the errno it reports.
  auto abandon = [&](std::string text) -> Outcome<Done> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return Failure{std::move(text)};
  };

  bool started = false;
  std::string write_error;
  std::uint64_t received = 0;
  const std::uint64_t limit = config_.max_package_bytes;
  const std::string too_large = "the update package is larger than the limit of " +
                                std::to_string(limit) + " bytes: " + pending.package.url;
  // Sends "Started" at most once. The first piece triggers it, with the length if one was
  // announced; the call after the transfer covers an empty body, so "Finished" does not come
  // without it.
  auto start = [&](std::optional<long long> length) {
    if (started) return;
    started = true;
    nlohmann::json data = nlohmann::json::object();
    if (length) data["contentLength"] = *length;
    on_event({{"event", "Started"}, {"data", data}});
  };
  auto status = https_get(
      pending.package.url, headers, std::nullopt, [&](std::string_view data, long long length) {
        // Counted before writing, so a piece that passes the limit is not stored: with a limit of
        // 1000 and 990 bytes received, a piece of 20 makes 1010 and stops the transfer.
        received += data.size();
        if ((length >= 0 && static_cast<std::uint64_t>(length) > limit) || received > limit) {
          write_error = too_large;
          return false;
        }
        if (!started) start(length >= 0 ? std::optional<long long>(length) : std::nullopt);
        std::size_t off = 0;
        // write may take only part of the piece or be interrupted by a signal, so it repeats from
        // the first unwritten byte.
        while (off < data.size()) {
          ssize_t n = ::write(fd, data.data() + off, data.size() - off);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            write_error = std::string("cannot write the update: ") + std::strerror(errno);
            return false;
          }
          off += static_cast<std::size_t>(n);
        }
        on_event({{"event", "Progress"}, {"data", {{"chunkLength", data.size()}}}});
        return true;
      });
  // A reason recorded by the callback comes first, since https_get answers an empty text when the
  // callback stopped it.
  if (!status) return abandon(write_error.empty() ? status.error() : write_error);
  if (status.value() != 200) {
    return abandon("the update host answered " + std::to_string(status.value()) + " for " +
                   pending.package.url);
  }
  start(std::nullopt);
  // Marks the end of the download only. Verification and replacement follow, and their result is
  // the return value.
  on_event({{"event", "Finished"}});
  if (::fsync(fd) != 0)
    return abandon(std::string("cannot write the update: ") + std::strerror(errno));
  ::close(fd);
  // Tells abandon that the descriptor is closed; its number may by now belong to another file.
  fd = -1;

  // Checks the file as stored, not the pieces as received, so what is verified is what gets
  // renamed.
  if (auto verified = verify_file(temp, signature.value(), key.value()); !verified) {
    return abandon(verified.error());
  }
  if (auto replaced = replace_atomically(temp, target); !replaced) return abandon(replaced.error());
  {
    std::lock_guard lock(mutex_);
    pending_.erase(rid);
  }
  // Called after the lock is released, so this callback may use the updater.
  if (config_.release_rid) config_.release_rid(rid);
  return Done{};
}

// Answers false for an id that is unknown, already closed or already installed. release_rid is not
// called from here.
bool Updater::close(Rid rid) {
  std::lock_guard lock(mutex_);
  return pending_.erase(rid) > 0;
}

Outcome<Done> replace_atomically(const std::filesystem::path& source,
                                 const std::filesystem::path& target) {
  auto fail = [&](const char* what) {
    return Failure{std::string("cannot install the update (") + what +
                   "): " + std::strerror(errno)};
  };
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return fail("reading the AppImage's mode");
  int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("opening the download");
  // The mask drops the file type and keeps the permission bits: 0100755 becomes 0755, so the new
  // file stays executable. Syncing before the rename keeps the final name from pointing at data
  // that is not yet on disk.
  if (::fchmod(fd, info.st_mode & 07777) != 0 || ::fsync(fd) != 0) {
    ::close(fd);
    return fail("preparing the download");
  }
  ::close(fd);
  if (::rename(source.c_str(), target.c_str()) != 0) return fail("renaming over the AppImage");
  // Syncing the directory makes the rename itself last through a power loss. A failure here is not
  // reported, because the new file is already in place.
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Done{};
}

}  // namespace quillmar::plugins::updater
