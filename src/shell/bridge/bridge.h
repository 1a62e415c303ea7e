// The command bridge between the page and the native side.
//
// Calls arrive as POST requests on the `ipc` scheme (or, when that scheme fails in the page, as
// script messages through a private script world of the top frame). Before anything runs, every
// call must come from the application's own origin in the window's top frame and carry this run's
// invoke key; plugin calls must also be granted by the access table. Answers go back as the scheme
// response, or as an evaluated `runCallback` for script messages.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge/expected.h"
#include "shell/bridge/resources.h"
#include "shell/core/app.h"

namespace quillmar::shell {

class BridgePlugin;

// A stream of values to one page callback, delivered in order by index. Any thread.
class Channel {
 public:
  Channel(std::weak_ptr<BridgePlugin> bridge, std::uint32_t id)
      : bridge_(std::move(bridge)), id_(id) {}
  std::uint32_t id() const { return id_; }
  void send(const nlohmann::json& value);
  void send_bytes(std::string bytes);
  // The end marker; values sent after it are dropped.
  void close();

 private:
  void deliver(bool raw, std::string data);
  std::weak_ptr<BridgePlugin> bridge_;
  std::uint32_t id_;
  std::mutex mutex_;
  std::uint32_t next_index_ = 0;
  bool closed_ = false;
};

class BridgePlugin : public Plugin, public std::enable_shared_from_this<BridgePlugin> {
 public:
  static constexpr const char* kName = "bridge";
  static constexpr const char* kScriptWorld = "quillmar-bridge";

  BridgePlugin();
  std::string name() const override { return kName; }
  void init(App& app) override;
  void configure_context(App& app, WebKitWebContext* context) override;
  void configure_content(App& app, WebKitUserContentManager* content) override;
  // The dead page's requests, bodies and waiting channel values go with it.
  void on_page_ended(App& app) override;

  const std::string& invoke_key() const { return invoke_key_; }
  const std::string& app_origin() const { return origin_; }
  // The page script with this run's key and the app's origin filled in.
  std::string page_script() const;
  ResourceTable& resources() { return *resources_; }

  // The channel named by an argument "__CHANNEL__:<id>"; "invalid channel string" or "invalid
  // channel ID" when malformed.
  Expected<std::shared_ptr<Channel>> channel(const nlohmann::json& arg);

  // Whether a call of `command` may run inside WebKit's callback for its request (see
  // Plugin::runs_in_place).
  bool runs_in_place(std::string_view command) const;

  // Loop-thread entry points of the two transports (public for the transport glue).
  class AnswerHeaders;
  struct Pending;
  std::shared_ptr<const AnswerHeaders> answer_headers() const { return answer_headers_; }
  void handle_scheme_call(std::shared_ptr<Pending> pending, std::string body);
  void handle_script_message(const std::string& text);

 private:
  friend class Channel;
  // Parks a channel value for the page to fetch; answers its data id.
  std::uint32_t park(bool raw, std::string data);
  void eval_in_page(std::string script);
  void run_call(Invocation call);

  App* app_ = nullptr;
  std::string invoke_key_;
  std::string origin_;
  std::shared_ptr<const AnswerHeaders> answer_headers_;
  std::shared_ptr<ResourceTable> resources_ = std::make_shared<ResourceTable>();
  std::mutex parked_mutex_;
  std::uint32_t next_data_id_ = 1;
  std::map<std::uint32_t, std::pair<bool, std::string>> parked_;
};

// The bridge registered in `app`, or null.
std::shared_ptr<BridgePlugin> bridge_of(const App& app);

// Adds a script for the top frame of the application's own pages only, before their scripts run.
void add_page_script(WebKitUserContentManager* content, const std::string& source,
                     const std::string& origin);

// Scopes that bound a granted plugin command: its command scope, then its plugin's global scope.
std::vector<const Scope*> command_scopes(const App& app, std::string_view command);

}  // namespace quillmar::shell
