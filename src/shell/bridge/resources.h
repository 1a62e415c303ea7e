// Native objects the page holds by number (`rid`): pending requests, bodies, updates.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace quillmar::shell {

class ResourceTable {
 public:
  // Keeps `resource` and answers its new id. Any thread.
  std::uint32_t add(std::shared_ptr<void> resource);

  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    return std::static_pointer_cast<T>(get_erased(rid));
  }

  // An id for a resource kept elsewhere (its owner closes it through a closer).
  std::uint32_t reserve();
  // Asked in turn for ids this table does not hold; answers whether it closed the id.
  void add_closer(std::function<bool(std::uint32_t)> closer);

  // Forgets the resource (its owner may still hold it), or hands the id to the closers; false
  // when nobody knew the id.
  bool close(std::uint32_t rid);
  // Forgets every resource, as if the page had closed each one: for a page that is gone.
  void clear();
  std::size_t size() const;

 private:
  std::shared_ptr<void> get_erased(std::uint32_t rid) const;
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::shared_ptr<void>> items_;
  std::vector<std::function<bool(std::uint32_t)>> closers_;
};

}  // namespace quillmar::shell
