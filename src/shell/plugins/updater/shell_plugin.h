// The updater as a plugin of our shell.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "shell/core/app.h"
#include "shell/plugins/updater/updater.h"

namespace quillmar::plugins::updater {

// Sends a value on the page channel named by `channel` (its "__CHANNEL__:<id>" reference as it came
// in the arguments); no value sends the end marker. Called from a worker thread. By default the
// bridge's channels are used.
using ChannelSend = std::function<void(shell::App&, const nlohmann::json& channel,
                                       std::optional<nlohmann::json> value)>;

class UpdaterShellPlugin : public shell::Plugin {
 public:
  explicit UpdaterShellPlugin(ChannelSend send = {});

  std::string name() const override { return "updater"; }
  // Reads the `updater` settings ({endpoints, pubkey}) and the version from the configuration.
  void init(shell::App& app) override;
  // check → null or {rid, currentVersion, version, date, body, rawJson};
  // download_and_install ({onEvent, rid, headers}) → null, progress on the channel.
  // Both run on the worker pool.
  void handle(shell::App& app, std::string_view command, shell::Invocation call) override;

  bool close(Rid rid);

 private:
  ChannelSend send_;
  std::shared_ptr<Updater> updater_;
};

}  // namespace quillmar::plugins::updater
