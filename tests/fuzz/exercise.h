// What the fuzz targets do with every value a reader accepted: check that it nests no deeper than
// the limit of outside JSON (walking it without recursion), then apply the recursive operations the
// application applies to read values (writing, copying, comparing, destroying).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/json/json_reader.h"

namespace quillmar::fuzz {

template <class Json>
std::size_t depth_of(const Json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> open{{&value, 0}};
  while (!open.empty()) {
    auto [at, depth] = open.back();
    open.pop_back();
    if (!at->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& item : *at) open.emplace_back(&item, depth + 1);
  }
  return deepest;
}

// `wrapped` counts the levels the application itself put around a read value.
template <class Json>
void exercise(const Json& value, std::size_t wrapped = 0) {
  if (depth_of(value) > shell::kMaxJsonDepth + wrapped) std::abort();
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  Json copy = value;
  if (copy != value || text.empty()) std::abort();
}

}  // namespace quillmar::fuzz
