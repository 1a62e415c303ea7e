// A plugin whose commands are looked up in a table by name.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/core/app.h"

namespace quillmar::shell {

class CommandTablePlugin : public Plugin {
 public:
  using Handler = std::function<void(App&, Invocation)>;

  void handle(App& app, std::string_view command, Invocation call) override {
    auto it = commands_.find(command);
    if (it == commands_.end()) {
      Plugin::handle(app, command, std::move(call));
      return;
    }
    it->second.handler(app, std::move(call));
  }

  bool runs_in_place(std::string_view command) const override {
    auto it = commands_.find(command);
    return it != commands_.end() && it->second.in_place;
  }

 protected:
  void command(std::string name, Handler handler) {
    commands_.emplace(std::move(name), Entry{std::move(handler), false});
  }
  // A command that answers at once from the application's own state, touching neither GTK nor
  // WebKit: it may run inside WebKit's callback for its request.
  void quick_command(std::string name, Handler handler) {
    commands_.emplace(std::move(name), Entry{std::move(handler), true});
  }

 private:
  struct Entry {
    Handler handler;
    bool in_place;
  };
  std::map<std::string, Entry, std::less<>> commands_;
};

// The text at `key` of a JSON object, or none when absent, null or not a text.
inline std::optional<std::string> text_arg(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// "invalid args `<key>` for command `<command>`: <reason>"
inline std::string invalid_arg(std::string_view key, std::string_view command,
                               std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

}  // namespace quillmar::shell
