/*
 * Connects the page's update commands to one shared Updater. init builds it from the `updater`
 * settings and gives it the id callbacks; handle reads the arguments on the calling thread, passes
 * the slow work to run_blocking and answers the call from the worker's outcome. init has to run
 * first, since handle rejects commands while there is no updater. A job keeps its own shared_ptr,
 * so the updater lives until the job is done. The rid of an update found by check is what the page
 * passes to download_and_install.
 */
#include "shell/plugins/updater/shell_plugin.h"

#include <cstdlib>
#include <limits>

#include "shell/bridge/bridge.h"
#include "shell/core/workers.h"
#include "shell/plugins/http/resource_ids.h"

namespace quillmar::plugins::updater {
namespace {

// Absent or null headers give an empty list. One bad pair refuses the whole list:
// [["A","1"],["B",2]] fails on the second pair although the first was already collected.
Outcome<HeaderList> read_headers(const nlohmann::json& args) {
  HeaderList out;
  if (!args.is_object()) return out;
  auto it = args.find("headers");
  if (it == args.end() || it->is_null()) return out;
  if (!it->is_array())
    return Failure{"invalid args: headers must be a list of [name, value] texts"};
  for (const auto& pair : *it) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return Failure{"invalid args: headers must be a list of [name, value] texts"};
    }
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

// Answers a worker's outcome: the body's value or ordinary failure, or the text of the fault that
// ended the worker.
void answer(const shell::Invocation& call, shell::Outcome<Outcome<nlohmann::json>>& worker) {
  if (!worker.ok()) return call.reject(worker.error());
  auto& outcome = worker.value();
  // The value is moved out, so the outcome must not be read again afterwards.
  outcome ? call.resolve(std::move(outcome.value())) : call.reject(outcome.error());
}

}  // namespace

UpdaterShellPlugin::UpdaterShellPlugin(ChannelSend send) : send_(std::move(send)) {}

void UpdaterShellPlugin::init(shell::App& app) {
  const auto& config = app.context().config;
  // This is a copy, so the test overrides below do not reach the application's configuration. A
  // missing section becomes an empty object.
  nlohmann::json settings = config.plugins.is_object() && config.plugins.contains("updater")
                                ? config.plugins["updater"]
                                : nlohmann::json::object();
#ifdef QUILLMAR_TEST_BUILD
  // End-to-end tests point test builds at a local update host with a throw-away key. Release
  // builds always use the configuration's endpoints and key.
  if (const char* endpoints = std::getenv("QUILLMAR_TEST_UPDATER_ENDPOINTS");
      endpoints && *endpoints) {
    settings["endpoints"] = nlohmann::json::array({endpoints});
  }
  if (const char* pubkey = std::getenv("QUILLMAR_TEST_UPDATER_PUBKEY"); pubkey && *pubkey) {
    settings["pubkey"] = pubkey;
  }
#endif
  auto updater_config = UpdaterConfig::from_settings(settings, config.version);
  // The id callbacks need the updater and the updater's config needs the callbacks, so the closer
  // gets a slot that is filled once the updater exists. The slot is weak: it does not keep the
  // updater alive, and closing after its end does nothing.
  auto slot = std::make_shared<std::weak_ptr<Updater>>();
  auto ids = resource_ids(app, [slot](std::uint32_t rid) {
    if (auto updater = slot->lock()) updater->close(rid);
  });
  updater_config.allocate_rid = ids.allocate;
  updater_config.release_rid = ids.release;
  updater_ = std::make_shared<Updater>(std::move(updater_config));
  *slot = updater_;
}

// False before init, otherwise the updater's own answer.
bool UpdaterShellPlugin::close(Rid rid) { return updater_ && updater_->close(rid); }

void UpdaterShellPlugin::handle(shell::App& app, std::string_view command, shell::Invocation call) {
  if (!updater_) return call.reject("the updater plugin is not initialised");
  auto updater = updater_;
  if (command == "check") {
    auto options = CheckOptions::from_json(call.args);
    if (!options) return call.reject(options.error());
    // An ordinary failure (no network, a bad manifest) is the call's answer; only a fault that
    // escapes the body is a panic of the worker.
    shell::run_blocking<Outcome<nlohmann::json>>(
        [updater, options = options.value()]() -> Outcome<nlohmann::json> {
          auto found = updater->check(options);
          if (!found) return Failure{found.error()};
          // No update is a success with the value null, which the page can tell from a failure
          // because that rejects the call.
          return found.value() ? found.value()->to_json() : nlohmann::json(nullptr);
        },
        [call](shell::Outcome<Outcome<nlohmann::json>> r) { answer(call, r); });
    return;
  }
  if (command == "download_and_install") {
    const auto& args = call.args;
    // contains comes before the indexing because args is const, and nlohmann::json does not allow
    // a missing key there. The range is tested before the cast below, which would otherwise cut a
    // large number down to the id of something else.
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_unsigned() ||
        args["rid"].get<std::uint64_t>() > std::numeric_limits<Rid>::max()) {
      return call.reject("invalid args for command download_and_install: missing rid");
    }
    if (!args.contains("onEvent") || !args["onEvent"].is_string()) {
      return call.reject("invalid args for command download_and_install: missing onEvent");
    }
    auto headers = read_headers(args);
    if (!headers) return call.reject(headers.error());
    Rid rid = static_cast<Rid>(args["rid"].get<std::uint64_t>());
    nlohmann::json channel = args["onEvent"];
    auto send = send_;
    // The page channel is opened before the job starts, so a bad reference rejects the call
    // without a download. A sender given to the constructor bypasses the bridge.
    if (!send) {
      auto bridge = shell::bridge_of(app);
      if (!bridge) return call.reject("the command bridge is not available");
      auto opened = bridge->channel(channel);
      if (!opened) return call.reject(opened.error());
      auto page_channel = opened.value();
      send = [page_channel](shell::App&, const nlohmann::json&,
                            std::optional<nlohmann::json> value) {
        value ? page_channel->send(*value) : page_channel->close();
      };
    }
    // The job holds the application by address, so the application must outlive it.
    shell::App* app_ptr = &app;
    shell::run_blocking<Outcome<nlohmann::json>>(
        [updater, rid, headers = headers.value(), channel, send,
         app_ptr]() -> Outcome<nlohmann::json> {
          auto done = updater->download_and_install(rid, headers, [&](const nlohmann::json& event) {
            if (send) send(*app_ptr, channel, event);
          });
          // Sent before the result is looked at, so a reported failure ends the channel too, and
          // the end marker goes out before the call is answered.
          if (send) send(*app_ptr, channel, std::nullopt);
          if (!done) return Failure{done.error()};
          return nlohmann::json(nullptr);
        },
        [call](shell::Outcome<Outcome<nlohmann::json>> r) { answer(call, r); });
    return;
  }
  shell::Plugin::handle(app, command, std::move(call));
}

}  // namespace quillmar::plugins::updater
