// Opens URLs and files in the system's handler, within the access table's scopes. The page may
// not choose the program: a call that names one is refused.
#pragma once

#include <optional>
#include <string>

#include "shell/bridge/command_table.h"
#include "shell/bridge/expected.h"

namespace quillmar::shell {

// The path with symbolic links and ".." resolved; the file must exist.
Expected<std::string> canonical_path(const std::string& path);

// Whether `url` may be opened: allowed by the scopes of `plugin:opener|open_url`.
bool open_url_allowed(const App& app, const std::string& url);
// Whether the canonical `path` may be opened: allowed by the scopes of `plugin:opener|open_path`.
bool open_path_allowed(const App& app, const std::string& canonical);

class OpenerPlugin : public CommandTablePlugin {
 public:
  OpenerPlugin();
  std::string name() const override { return "opener"; }
  void configure_content(App& app, WebKitUserContentManager* content) override;
};

}  // namespace quillmar::shell
