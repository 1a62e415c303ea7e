/*
 * Parses and compares semantic versions and turns the text of an update manifest into a checked
 * Manifest. Reading stops at the first problem, so a caller gets either a complete manifest or a
 * failure with its reason. Version texts are cut into string views that point into the input, and
 * only prerelease identifiers are copied out. Package signatures are brought to text form where
 * possible but are not verified here.
 */
#include "shell/plugins/updater/manifest.h"

#include <algorithm>
#include <charconv>

#include "shell/json/json_reader.h"
#include "shell/plugins/updater/minisign.h"

namespace quillmar::plugins::updater {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> number(std::string_view s) {
  // A leading zero is refused, so "0" is a number but "01" is not. A value beyond 64 bits fails in
  // `from_chars` instead of wrapping.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and an empty input gives one empty piece.
// The callers rely on this to reject stray dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

bool identifier_ok(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

Failure invalid(std::string why) { return Failure{"the update manifest is invalid: " + why}; }

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  // Build metadata is removed before looking for a dash, because it may contain one: "1.0.0+a-b"
  // has no prerelease. It is checked for form and then dropped, so it plays no part in comparison.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.')) {
      if (!identifier_ok(id)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  Version v;
  // The first dash ends the core, and later ones belong to the identifiers: "1.0.0-rc-1.2" gives
  // "rc-1" and "2".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (!identifier_ok(id) || (all_digits(id) && id.size() > 1 && id[0] == '0'))
        return std::nullopt;
      v.prerelease.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release ranks above its own prereleases, so 2.0.0 comes after 2.0.0-rc.1.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
  }
  for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Digits are compared as text, which cannot overflow. With no leading zeros the longer
      // number is the larger, so "beta.2" sorts before "beta.10"; equal lengths compare digit by
      // digit.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (x != y) return x < y ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the longer list wins: "alpha" comes before "alpha.1".
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

// The choice is made when compiling, so a 32-bit x86 build reports "linux-i686" even on a 64-bit
// system.
std::string current_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

Outcome<Manifest> read_manifest(std::string_view text) {
  // Two readers of one document must never see different values, so a key repeated within an
  // object makes the whole manifest invalid. The manifest is not signed: whoever answers its URL
  // chooses the document, so it is read under the nesting limit of all outside JSON.
  bool repeated = false;
  auto parsed = shell::parse_json(text, &repeated);
  if (!parsed)
    return invalid(parsed.error() == shell::too_deep_text() ? parsed.error() : "not valid JSON");
  if (repeated) return invalid("a key is repeated");
  if (!parsed.value().is_object()) return invalid("not an object");

  Manifest m;
  m.raw = std::move(parsed.value());
  // `doc` refers to the copy kept in the manifest, because the parsed value has just been moved
  // from.
  const nlohmann::json& doc = m.raw;
  auto text_field = [&](const char* key, std::string& out, bool required) -> bool {
    auto it = doc.find(key);
    // A null field counts as missing, which is accepted for the optional fields and leaves the
    // output empty.
    if (it == doc.end() || it->is_null()) return !required;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text_field("version", m.version, true) || !parse_version(m.version)) {
    return invalid("`version` must be a semantic version");
  }
  if (!text_field("notes", m.notes, false)) return invalid("`notes` must be a text");
  if (!text_field("pub_date", m.pub_date, false)) return invalid("`pub_date` must be a text");

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return invalid("`platforms` is missing");
  // Entries for other platforms are checked too, so one bad entry makes the manifest invalid even
  // for a build that would not use it.
  for (const auto& [name, entry] : platforms->items()) {
    if (!entry.is_object()) return invalid("platform " + name + " is not an object");
    auto url = entry.find("url");
    auto sig = entry.find("signature");
    if (url == entry.end() || !url->is_string()) return invalid("platform " + name + " has no url");
    if (sig == entry.end() || !sig->is_string() || sig->get_ref<const std::string&>().empty()) {
      return invalid("platform " + name + " has no signature");
    }
    Package package{url->get<std::string>(), sig->get<std::string>()};
    if (package.url.rfind("https://", 0) != 0) {
      return invalid("the package url of " + name + " must use https");
    }
    // Text that already starts with the comment line is kept. Anything else is tried as base64,
    // and if that fails it stays unchanged for `read_signature` to decide on.
    if (package.signature.rfind("untrusted comment:", 0) != 0) {
      auto decoded = base64_decode(package.signature);
      if (decoded) package.signature = *decoded;
    }
    m.platforms.emplace(name, std::move(package));
  }
  return m;
}

}  // namespace quillmar::plugins::updater
