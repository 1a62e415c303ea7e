// File access for the page, limited to the files the user picked in a dialog during this run.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "shell/bridge/command_table.h"
#include "shell/bridge/expected.h"

namespace quillmar::shell {

// The paths the dialogs handed out in this run (managed state of the application).
class FsScope {
 public:
  void allow(const std::string& path);
  bool allows(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> paths_;
};

// The key a path is kept under: the canonical path of an existing file, else the canonical parent
// folder joined with the name (a file about to be saved). None for a relative path or a name
// that is "." or "..".
std::optional<std::string> scope_key(const std::string& path);

struct WriteOptions {
  bool append = false;
  bool create = true;
  bool create_new = false;
  std::optional<unsigned> mode;
};

Expected<WriteOptions> read_write_options(const std::string& json_text);
// Writes `bytes` to `path`. Without `append` the file is replaced as a whole (a temporary file in
// the same folder renamed over it), so a failure never leaves half a file.
std::optional<std::string> write_file(const std::string& path, const std::string& bytes,
                                      const WriteOptions& options);
Expected<std::string> read_file(const std::string& path);

struct FileInfo {
  bool is_file = false;
  bool is_directory = false;
  std::uint64_t size = 0;
};

// What the page needs to know of a picked file before it reads it: its kind and length.
Expected<FileInfo> stat_file(const std::string& path);

class FsPlugin : public CommandTablePlugin {
 public:
  FsPlugin();
  std::string name() const override { return "fs"; }
  void init(App& app) override;
};

}  // namespace quillmar::shell
