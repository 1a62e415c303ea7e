// The updater plugin: finds a newer version in the update manifest and installs its package over
// the running AppImage once its minisign signature verifies against the configured key.
//
// Transport-free and blocking: `check` and `download_and_install` wait on the network, so the
// bridge runs them on a worker thread. Progress events are handed to a callback on that thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/plugins/http/outcome.h"
#include "shell/plugins/updater/manifest.h"

namespace quillmar::plugins::updater {

using Rid = std::uint32_t;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The largest update package the updater downloads. Nothing in the manifest bounds a download
// (the manifest is not signed), so a host that answers without end is cut off here.
inline constexpr std::uint64_t kMaxPackageBytes = 1024ull * 1024 * 1024;

// `kMaxPackageBytes`; test builds take a smaller limit from QUILLMAR_TEST_UPDATER_MAX_BYTES.
std::uint64_t package_size_limit();

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // https only
  std::string pubkey;                  // base64 of the minisign public-key file
  std::string current_version;         // the application's version
  std::string platform = current_platform();
  std::uint64_t max_package_bytes = package_size_limit();
  std::function<Rid()> allocate_rid;     // as for the HTTP plugin; default: own counter
  std::function<void(Rid)> release_rid;  // told when an installed update's id is freed
  // Reads the settings object of the configuration ({endpoints, pubkey, ...}).
  static UpdaterConfig from_settings(const nlohmann::json& settings, std::string current_version);
};

// What `check` answers the page: {rid, currentVersion, version, date, body, rawJson}.
struct UpdateRecord {
  Rid rid = 0;
  std::string current_version;
  std::string version;
  std::string date;
  std::string body;
  nlohmann::json raw_json;
  nlohmann::json to_json() const;
};

struct CheckOptions {
  HeaderList headers;
  std::optional<long> timeout_ms;
  // Reads the page's options: {headers: [[name, value]...], timeout (ms)}.
  static Outcome<CheckOptions> from_json(const nlohmann::json& options);
};

class Updater {
 public:
  explicit Updater(UpdaterConfig config);

  // Asks the endpoints in turn. Nothing when no newer version is published.
  Outcome<std::optional<UpdateRecord>> check(const CheckOptions& options);

  // Downloads the package of a checked update, verifies its signature and replaces the AppImage
  // named by $APPIMAGE. A package larger than `max_package_bytes` is refused as soon as its
  // announced length or its received bytes pass the limit. `on_event` gets {event: "Started", data:
  // {contentLength}}, {event: "Progress", data: {chunkLength}} per received piece, and {event:
  // "Finished"}.
  Outcome<Done> download_and_install(Rid rid, const HeaderList& headers,
                                     const std::function<void(const nlohmann::json&)>& on_event);

  // Forgets a checked update (the page's resource close). Answers whether the id was one.
  bool close(Rid rid);

 private:
  struct Pending {
    std::string version;
    Package package;
  };
  UpdaterConfig config_;
  std::mutex mutex_;
  std::map<Rid, Pending> pending_;
  Rid counter_ = 0;
};

// Replaces `target` with the contents of `source` (which lies in the same directory): the mode of
// `target` is copied, the data synced, and the file renamed over `target`, so a crash leaves
// either the old or the new file whole.
Outcome<Done> replace_atomically(const std::filesystem::path& source,
                                 const std::filesystem::path& target);

}  // namespace quillmar::plugins::updater
