// The HTTP plugin's rules: its URL scope, the page's request record and the headers it sends.
// What the scope accepts is what gets fetched, its normal form, so that form must be in scope too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exercise.h"
#include "shell/json/json_reader.h"
#include "shell/plugins/http/rules.h"

using namespace quillmar;
using namespace quillmar::plugins::http;

namespace {

void check_in_scope(const std::string& url) {
  if (!url_in_scope(url, Origin{})) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto url = url_in_scope(text, Origin{})) check_in_scope(*url);

  auto config = shell::parse_json(text);
  if (!config) return 0;
  quillmar::fuzz::exercise(config.value());
  auto request = read_client_config(config.value(), Origin{});
  if (!request) return 0;
  check_in_scope(request.value().url);
  if (!valid_method(request.value().method)) std::abort();
  auto headers = with_default_headers(request.value().headers, request.value().method,
                                      request.value().body.has_value(), "quillmar-http/0");
  for (const auto& [name, value] : headers) {
    if (!valid_header_name(name) || !valid_header_value(value)) std::abort();
  }
  return 0;
}
