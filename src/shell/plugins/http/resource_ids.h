// Resource ids of a plugin taken from the bridge's resource table, so that the page sees one id
// space and "plugin:resources|close" frees the plugin's object too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "shell/bridge/resources.h"
#include "shell/core/app.h"

namespace quillmar::plugins {

// Allocates ids in the table of `app` (looked up at each use, so the bridge may be registered
// after the plugin); when the table drops an id, `on_close(rid)` runs. Without a table, ids are
// counted locally.
struct ResourceIds {
  std::function<std::uint32_t()> allocate;
  std::function<void(std::uint32_t)> release;
};

inline ResourceIds resource_ids(shell::App& app, std::function<void(std::uint32_t)> on_close) {
  struct Handle {
    std::function<void(std::uint32_t)> on_close;
    std::uint32_t rid = 0;
    ~Handle() {
      if (rid != 0 && on_close) on_close(rid);
    }
  };
  auto counter = std::make_shared<std::uint32_t>(0);
  shell::App* owner = &app;
  ResourceIds ids;
  ids.allocate = [owner, on_close, counter]() -> std::uint32_t {
    auto table = owner->state<shell::ResourceTable>();
    if (!table) return ++*counter;
    auto handle = std::make_shared<Handle>();
    std::uint32_t rid = table->add(handle);
    handle->rid = rid;
    handle->on_close = on_close;
    return rid;
  };
  ids.release = [owner](std::uint32_t rid) {
    if (auto table = owner->state<shell::ResourceTable>()) table->close(rid);
  };
  return ids;
}

}  // namespace quillmar::plugins
