// The HTTP plugin as a plugin of our shell: "plugin:http|<command>" calls mapped onto HttpPlugin.
#pragma once

#include <memory>

#include "shell/core/app.h"
#include "shell/plugins/http/http_plugin.h"

namespace quillmar::plugins::http {

class HttpShellPlugin : public shell::Plugin {
 public:
  // `options` may leave the cookie file empty: `init` then uses the application data directory
  // of the configuration's identifier.
  explicit HttpShellPlugin(Options options = {});

  std::string name() const override { return "http"; }
  void init(shell::App& app) override;
  // fetch → rid; fetch_send → {status, statusText, url, headers, rid}; fetch_read_body → raw
  // bytes with the flag byte last; fetch_cancel, fetch_cancel_body → null.
  void handle(shell::App& app, std::string_view command, shell::Invocation call) override;
  // Every command only reads its arguments and hands the work to the plugin's own thread.
  bool runs_in_place(std::string_view) const override { return true; }

  // Frees a request or body id (for "plugin:resources|close"); false when the id is not ours.
  bool close(Rid rid);

 private:
  Options options_;
  std::shared_ptr<HttpPlugin> plugin_;
};

}  // namespace quillmar::plugins::http
