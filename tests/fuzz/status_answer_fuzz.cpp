// The agent's answer to GET /api/status as the native side reads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/status_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto answer = quillmar::agent::read_status_answer(text);
  // A version is a piece of the answer's text.
  if (answer && answer->daemonVersion.size() > size) std::abort();
  return 0;
}
