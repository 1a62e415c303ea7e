// The updater as a plugin of our shell, and the restart that follows an update.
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
using ChannelSend =
    std::function<void(shell::App&, const nlohmann::json& channel, std::optional<nlohmann::json> value)>;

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

// The restart after an update, for the process plugin's restart hook: starts the relaunch helper
// (which waits until this instance has left its single-instance bus name), then asks the loop to
// exit with code 0, so the exit path and the agent's shutdown run before the new instance starts.
// When the helper cannot be started the application keeps running; answers the failure text.
std::optional<std::string> restart_through_exit(shell::App& app);

}  // namespace quillmar::plugins::updater
