/*
 * Turns the JSON arguments of a file chooser command into `DialogOptions`, checking types by hand
 * so that a wrong one gives an error text instead of a JSON exception. Members are read in a fixed
 * order and the first wrong one ends the reading, so a caller gets either complete options or a
 * single reason.
 */
#include "shell/plugins/dialog/dialog_options.h"

namespace quillmar::shell {
namespace {

using Json = nlohmann::json;

// The member `key` of `object`, or null when absent or JSON null.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

Expected<DialogOptions> read_dialog_options(const Json& args, std::string_view command) {
  auto refuse = [&](std::string_view why) {
    return Error{"invalid args `options` for command `" + std::string(command) +
                 "`: " + std::string(why)};
  };
  DialogOptions out;
  // Arguments that are no object, such as `null`, count as no options given, whereas an `options`
  // member of the wrong type is refused.
  if (!args.is_object()) return out;
  const Json* options = member(args, "options");
  if (!options) return out;
  if (!options->is_object()) return refuse("expected an object");

  // Returns false only for a wrong type. An absent or null member leaves `target` alone, which is
  // how the defaults of `DialogOptions` survive. Nothing is converted: the number 1 is no boolean.
  auto flag = [&](const char* key, bool& target) {
    const Json* value = member(*options, key);
    if (value && !value->is_boolean()) return false;
    if (value) target = value->get<bool>();
    return true;
  };
  auto text = [&](const char* key, std::optional<std::string>& target) {
    const Json* value = member(*options, key);
    if (value && !value->is_string()) return false;
    if (value) target = value->get<std::string>();
    return true;
  };
  if (!flag("multiple", out.multiple)) return refuse("`multiple` must be a boolean");
  if (!flag("directory", out.directory)) return refuse("`directory` must be a boolean");
  if (!text("title", out.title)) return refuse("`title` must be a text");
  if (!text("defaultPath", out.default_path)) return refuse("`defaultPath` must be a text");

  if (const Json* filters = member(*options, "filters")) {
    constexpr std::string_view shape = "`filters` must be a list of {name, extensions} with texts";
    if (!filters->is_array()) return refuse(shape);
    for (const Json& filter : *filters) {
      if (!filter.is_object()) return refuse(shape);
      DialogFilter read;
      const Json* name = member(filter, "name");
      const Json* extensions = member(filter, "extensions");
      // Both members may be missing, so `{}` is a valid filter with an empty name and no
      // extensions.
      if ((name && !name->is_string()) || (extensions && !extensions->is_array()))
        return refuse(shape);
      if (name) read.name = name->get<std::string>();
      if (extensions) {
        for (const Json& extension : *extensions) {
          // One extension that is no text refuses the whole call; the entry is not skipped.
          if (!extension.is_string()) return refuse(shape);
          read.extensions.push_back(extension.get<std::string>());
        }
      }
      out.filters.push_back(std::move(read));
    }
  }
  return out;
}

}  // namespace quillmar::shell
