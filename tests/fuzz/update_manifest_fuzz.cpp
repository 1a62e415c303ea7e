// The update manifest as the updater reads it from an update host, and what the page then gets.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exercise.h"
#include "shell/plugins/updater/minisign.h"
#include "shell/plugins/updater/updater.h"

using namespace quillmar::plugins::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto current = parse_version("2.17.5");
  // The whole input is also tried as a bare version, since text that parses as one is unlikely to
  // be a manifest as well. The order found is dropped, as the run only looks for crashes.
  if (auto offered = parse_version(text); offered && current) (void)compare(*offered, *current);

  auto manifest = read_manifest(text);
  if (!manifest) return 0;
  quillmar::fuzz::exercise(manifest.value().raw);
  for (const auto& [platform, package] : manifest.value().platforms)
    (void)read_signature(package.signature);
  // Fields not copied here keep their defaults, so to_json runs on input-derived values for these
  // four.
  UpdateRecord record;
  record.version = manifest.value().version;
  record.date = manifest.value().pub_date;
  record.body = manifest.value().notes;
  record.raw_json = manifest.value().raw;
  quillmar::fuzz::exercise(record.to_json(), 1);
  return 0;
}
