/*
 * Pins down what the bridge's request checks, strict JSON reader and resource table answer,
 * including the exact refusal texts the page receives. The scheme tests start from one well-formed
 * request and change a single part, so the expected text shows which check answered. The
 * script-message test does the same by splicing members into a fixed JSON frame. Limits are tried
 * on both sides, with the last accepted value next to the first refused one. The resource tests
 * use small shared objects to follow ids and lifetimes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge/request.h"
#include "shell/bridge/resources.h"
#include "shell/bridge/strict_json.h"

using namespace quillmar::shell;
using namespace quillmar::shell::bridge;

namespace {

constexpr const char* kKey = "0123456789abcdef";
constexpr const char* kOrigin = "quillmar://localhost";

// Passes every check, so a test that alters one part sees the answer to that part alone. The error
// id is the largest 32-bit number, which must still be accepted.
IpcRequest good_request() {
  return IpcRequest{"POST",
                    "ipc://localhost/plugin%3Afs%7Cread_file",
                    {{"Origin", kOrigin},
                     {"Content-Type", "application/json"},
                     {kCallbackHeader, "12"},
                     {kErrorCallbackHeader, "4294967295"},
                     {kInvokeKeyHeader, kKey}}};
}

// Puts `value` in place of the header `name`, or just drops the header when `value` is none. The
// old entry has to go first, because a lookup answers the first match and would not see one
// appended behind it. Names are compared exactly here, so `name` needs the spelling used in
// `good_request`.
IpcRequest with(std::string name, std::optional<std::string> value) {
  IpcRequest r = good_request();
  std::erase_if(r.headers, [&](const auto& h) { return h.first == name; });
  if (value) r.headers.emplace_back(name, *value);
  return r;
}

}  // namespace

TEST(IpcRequestCheck, AcceptsAWellFormedCall) {
  auto call = check_ipc_request(good_request(), kKey, kOrigin);
  ASSERT_TRUE(call.ok()) << call.error();
  // The path is sent as plugin%3Afs%7Cread_file; %3A decodes to ":" and %7C to "|".
  EXPECT_EQ(call.value().command, "plugin:fs|read_file");
  EXPECT_EQ(call.value().callback, 12u);
  EXPECT_EQ(call.value().error_callback, 4294967295u);
  EXPECT_EQ(call.value().body, BodyKind::Json);

  // The none in this list makes `with` drop the header: a request without a content type counts as
  // raw bytes, not as JSON.
  for (std::optional<std::string> type :
       {std::optional<std::string>("application/octet-stream"), std::optional<std::string>()}) {
    auto raw = check_ipc_request(with("Content-Type", type), kKey, kOrigin);
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(raw.value().body, BodyKind::Bytes);
  }
  // A parameter behind the media type must not turn a JSON body into an unknown type.
  auto charset =
      check_ipc_request(with("Content-Type", "application/json; charset=utf-8"), kKey, kOrigin);
  ASSERT_TRUE(charset.ok());
  EXPECT_EQ(charset.value().body, BodyKind::Json);
}

// The first failing check answers, so each case keeps everything else valid; a request with two
// wrong parts would show just the earlier one.
TEST(IpcRequestCheck, RefusalTexts) {
  struct Case {
    const char* name;
    IpcRequest request;
    std::string error;
  };
  IpcRequest get = good_request();
  get.method = "GET";
  IpcRequest no_command = good_request();
  no_command.uri = "ipc://localhost/";
  IpcRequest other_host = good_request();
  other_host.uri = "ipc://evil/quit_app";
  const std::string not_own = "calls are accepted only from the application's own pages";
  // Several values sit right beside valid ones: 4294967296 is one above the largest id, the wrong
  // key differs from `kKey` in the case of its last letter, and the short key is its first four
  // characters. The origins with a port or a longer host begin with `kOrigin`, which shows that a
  // matching start is not enough.
  const Case cases[] = {
      {"GET", get, "only POST and OPTIONS are allowed"},
      {"no command", no_command, "invalid IPC request URL"},
      {"other host", other_host, "invalid IPC request URL"},
      {"no origin", with("Origin", std::nullopt), "missing Origin header"},
      {"origin not UTF-8", with("Origin", std::string("quillmar://\xff")),
       "Origin header value must be a string"},
      {"origin not a URL", with("Origin", std::string("not a url")),
       "Origin header is not a valid URL"},
      {"framed local page", with("Origin", std::string("http://127.0.0.1:8188")), not_own},
      {"lookalike origin", with("Origin", std::string("quillmar://localhost.evil")), not_own},
      {"origin with port", with("Origin", std::string("quillmar://localhost:80")), not_own},
      {"opaque origin", with("Origin", std::string("null")), not_own},
      {"no key", with(kInvokeKeyHeader, std::nullopt), "missing Quillmar-Invoke-Key header"},
      {"wrong key", with(kInvokeKeyHeader, std::string("0123456789abcdeF")), "invalid invoke key"},
      {"short key", with(kInvokeKeyHeader, std::string("0123")), "invalid invoke key"},
      {"no callback", with(kCallbackHeader, std::nullopt), "missing Quillmar-Callback header"},
      {"callback not a number", with(kCallbackHeader, std::string("12a")),
       "invalid Quillmar-Callback header value"},
      {"callback negative", with(kCallbackHeader, std::string("-1")),
       "invalid Quillmar-Callback header value"},
      {"callback too large", with(kCallbackHeader, std::string("4294967296")),
       "invalid Quillmar-Callback header value"},
      {"no error id", with(kErrorCallbackHeader, std::nullopt), "missing Quillmar-Error header"},
      {"form body", with("Content-Type", std::string("application/x-www-form-urlencoded")),
       "unknown content type"},
      {"text body", with("Content-Type", std::string("text/plain")), "unknown content type"},
  };
  for (const auto& c : cases) {
    auto call = check_ipc_request(c.request, kKey, kOrigin);
    // Leaves the test here if the call was accepted, since the next line reads an error that would
    // not exist.
    ASSERT_FALSE(call.ok()) << c.name;
    EXPECT_EQ(call.error(), c.error) << c.name;
  }
}

TEST(IpcRequestCheck, HeaderNamesIgnoreLetterCase) {
  IpcRequest r = good_request();
  for (auto& [name, value] : r.headers) {
    // Only the names are lowered; key and origin keep their case because they are compared
    // exactly. The cast is needed since `tolower` is undefined for negative char values.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  EXPECT_TRUE(check_ipc_request(r, kKey, kOrigin).ok());
}

TEST(CommandFromUri, DecodesThePath) {
  struct Case {
    const char* uri;
    std::optional<std::string> command;
  };
  // Escaped and plain separators give the same command, and a query is cut off. An empty or absent
  // path, another scheme and a broken escape such as %zz all give none.
  const Case cases[] = {
      {"ipc://localhost/quit_app", "quit_app"},
      {"ipc://localhost/plugin%3Ahttp%7Cfetch_send", "plugin:http|fetch_send"},
      {"ipc://localhost/plugin:http|fetch", "plugin:http|fetch"},
      {"ipc://localhost/quit_app?x=1", "quit_app"},
      {"ipc://localhost/", std::nullopt},
      {"ipc://localhost", std::nullopt},
      {"http://localhost/quit_app", std::nullopt},
      {"ipc://localhost/%zz", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(command_from_uri(c.uri), c.command) << c.uri;
}

TEST(Channels, ReferencesAndTheInlineThresholds) {
  EXPECT_EQ(parse_channel_ref("__CHANNEL__:42").value(), 42u);
  EXPECT_EQ(parse_channel_ref("__CHANNEL__:4294967295").value(), 4294967295u);
  // The prefix is matched with its letter case, and a bare number is no reference.
  for (const char* bad : {"42", "__channel__:1", "CHANNEL:1", ""}) {
    ASSERT_FALSE(parse_channel_ref(bad).ok());
    EXPECT_EQ(parse_channel_ref(bad).error(), "invalid channel string") << bad;
  }
  // Here the prefix is right, so the other refusal text applies, even when nothing follows the
  // colon.
  for (const char* bad :
       {"__CHANNEL__:", "__CHANNEL__:x", "__CHANNEL__:-1", "__CHANNEL__:4294967296"}) {
    ASSERT_FALSE(parse_channel_ref(bad).ok());
    EXPECT_EQ(parse_channel_ref(bad).error(), "invalid channel ID") << bad;
  }
  struct Case {
    bool raw;
    std::size_t size;
    bool inline_;
  };
  // Size 1024 appears twice because it separates the two kinds: raw bytes of that size are parked,
  // while JSON text stays inline up to 8191.
  const Case cases[] = {{true, 0, true},     {true, 1023, true},   {true, 1024, false},
                        {false, 8191, true}, {false, 8192, false}, {false, 1024, true}};
  for (const auto& c : cases)
    EXPECT_EQ(channel_value_inline(c.raw, c.size), c.inline_) << c.raw << c.size;
}

TEST(StrictJson, NotesRepeatedKeysWhereTheyOccur) {
  // Key "a" occurs three times at the top, the last time as an empty list. The second "d" is an
  // object that replaces the number 1 and has a repeat of its own.
  auto doc = parse_json_strict(
      R"({"a":1,"a":2,"b":{"c":1,"c":2,"c":3},"l":[{"d":1,"d":{"e":1,"e":1}}],"a":[]})");
  ASSERT_TRUE(doc.ok());
  const auto& d = doc.value();
  EXPECT_EQ(d.value["a"], nlohmann::ordered_json::array());
  EXPECT_EQ(d.value["l"][0]["d"], nlohmann::ordered_json({{"e", 1}}));
  using Keys = std::vector<std::string>;
  // Three occurrences leave two notes, one for each after the first.
  EXPECT_EQ(d.repeated_keys(d.value), (Keys{"a", "a"}));
  EXPECT_EQ(d.repeated_keys(d.value["b"]), (Keys{"c", "c"}));
  EXPECT_EQ(d.repeated_keys(d.value["l"][0]), Keys{"d"});
  EXPECT_EQ(d.repeated_keys(d.value["l"][0]["d"]), Keys{"e"});
  // A list has no keys, so asking about one gives the empty answer instead of failing.
  EXPECT_TRUE(d.repeated_keys(d.value["l"]).empty());

  // The notes follow the value when the document moves.
  StrictJson moved = std::move(doc.value());
  // `d` refers to the document that was just moved from, so from here on only `moved` may be
  // asked.
  EXPECT_EQ(moved.repeated_keys(moved.value["b"]), (Keys{"c", "c"}));
  // Notes belong to one document: this one knows nothing of an object from `moved`, although that
  // object does have repeats. The "x" in two sibling objects is no repeat either.
  EXPECT_TRUE(parse_json_strict(R"({"a":{"x":1},"b":{"x":1}})")
                  .value()
                  .repeated_keys(moved.value["b"])
                  .empty());

  EXPECT_FALSE(parse_json_strict("{\"a\":").ok());
  EXPECT_FALSE(parse_json_strict("").ok());
  EXPECT_FALSE(parse_json_strict("{} x").ok());
}

// Gives `depth` lists inside each other: a depth of 2 is "[[]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(CallArgs, ReadUnderTheNestingLimit) {
  EXPECT_EQ(read_call_args("").value(), nlohmann::json::object());
  EXPECT_EQ(read_call_args(R"({"a":[1]})").value(), nlohmann::json::parse(R"({"a":[1]})"));
  // Depth 128 is the last one accepted.
  EXPECT_TRUE(read_call_args(nested(128)).ok());
  EXPECT_EQ(read_call_args(nested(200'000)).error(),
            "invalid args: the JSON nests deeper than 128 levels");
  // `rfind` with position 0 tests for a prefix, so the rest of the library's own message is left
  // open.
  EXPECT_EQ(read_call_args("{").error().rfind("invalid args: [json.exception.parse_error", 0), 0u);
}

TEST(ScriptMessage, AnswersEveryMessageThatCarriesTheKeyAndIds) {
  const std::string key = "k3y";
  // The members the relay sends, in its order; each case replaces some or adds its own.
  auto message = [&](const std::string& members) {
    return R"({"cmd":"plugin:app|version","callback":7,"error":8,)" + members +
           R"(,"invokeKey":")" + key + "\"}";
  };
  const std::string byte_shape = "invalid args: a raw body must be a list of byte values";
  // There are three outcomes: `answered` false means nothing is returned, a `refusal` means the
  // ids are returned with an error, and an answered case without one must carry a call. The
  // nesting limit covers payload and options only, so an unknown member 500,000 levels deep is
  // still accepted.
  struct Case {
    std::string name;
    std::string text;
    bool answered;
    std::optional<std::string> refusal;  // answered: the refusal, or none for a call
  } cases[] = {
      {"plain call",
       message(R"("payload":{"a":1},"rawBody":false,"options":{"headers":{"x":"y","n":1}})"),
       true,
       {}},
      {"payload at the limit", message(R"("payload":)" + nested(128)), true, {}},
      {"payload one deeper", message(R"("payload":)" + nested(129)), true,
       "invalid args: the JSON nests deeper than 128 levels"},
      {"payload far deeper, key after it", message(R"("payload":)" + nested(200'000)), true,
       "invalid args: the JSON nests deeper than 128 levels"},
      {"options too deep", message(R"("options":{"headers":)" + nested(300) + "}"), true,
       "invalid args: the JSON nests deeper than 128 levels"},
      {"unknown member of any depth", message(R"("extra":)" + nested(500'000)), true, {}},
      {"rawBody as text", message(R"("payload":[1],"rawBody":"yes")"), true,
       "invalid IPC message: `rawBody` has the wrong type"},
      {"options as text", message(R"("options":"x")"), true,
       "invalid IPC message: `options` has the wrong type"},
      {"cmd as number", R"({"cmd":5,"callback":7,"error":8,"invokeKey":"k3y"})", true,
       "invalid IPC message: `cmd` must be a command name"},
      {"raw body of bytes", message(R"("payload":[0,255],"rawBody":true)"), true, {}},
      {"raw byte too large", message(R"("payload":[256],"rawBody":true)"), true, byte_shape},
      {"raw byte negative", message(R"("payload":[-1],"rawBody":true)"), true, byte_shape},
      {"raw byte as text", message(R"("payload":["1"],"rawBody":true)"), true, byte_shape},
      {"raw body as object", message(R"("payload":{},"rawBody":true)"), true, byte_shape},
      {"another key", R"({"cmd":"x","callback":7,"error":8,"invokeKey":"guess"})", false, {}},
      {"no key", R"({"cmd":"x","callback":7,"error":8})", false, {}},
      {"key as number", R"({"cmd":"x","callback":7,"error":8,"invokeKey":1})", false, {}},
      {"no error id", R"({"cmd":"x","callback":7,"invokeKey":"k3y"})", false, {}},
      {"id beyond 32 bits",
       R"({"cmd":"x","callback":4294967296,"error":8,"invokeKey":"k3y"})",
       false,
       {}},
      {"id as text", R"({"cmd":"x","callback":"7","error":8,"invokeKey":"k3y"})", false, {}},
      {"a list", R"([{"cmd":"x","callback":7,"error":8,"invokeKey":"k3y"}])", false, {}},
      {"not JSON", message(R"("payload":[)"), false, {}},
      {"invalid UTF-8", message("\"payload\":\"\xff\""), false, {}},
      {"trailing text", message(R"("payload":1)") + "x", false, {}},
  };
  for (const auto& c : cases) {
    auto read = read_script_message(c.text, key);
    ASSERT_EQ(read.has_value(), c.answered) << c.name;
    // A message without an answer has no ids or call to look at.
    if (!read) continue;
    EXPECT_EQ(read->callback, 7u) << c.name;
    EXPECT_EQ(read->error_callback, 8u) << c.name;
    if (c.refusal) {
      ASSERT_FALSE(read->call.ok()) << c.name;
      EXPECT_EQ(read->call.error(), *c.refusal) << c.name;
    } else {
      EXPECT_TRUE(read->call.ok()) << c.name << ": " << read->call.error();
    }
  }

  // Relies on "plain call" staying the first case; the loop has already shown that it is answered.
  auto plain = read_script_message(cases[0].text, key);
  const ScriptCall& call = plain->call.value();
  EXPECT_EQ(call.command, "plugin:app|version");
  EXPECT_EQ(call.args, nlohmann::json::parse(R"({"a":1})"));
  EXPECT_EQ(call.body, R"({"a":1})");
  // The header "n" has the number 1 as its value and is left out, since only string members are
  // kept.
  EXPECT_EQ(call.headers, (Headers{{"x", "y"}}));
  auto raw = read_script_message(message(R"("payload":[0,255],"rawBody":true)"), key);
  EXPECT_TRUE(raw->call.value().args.is_null());
  // The length is given because the first byte is zero, which would otherwise end the literal as
  // an empty string.
  EXPECT_EQ(raw->call.value().body, std::string("\0\xff", 2));
  // Without payload, rawBody and options the call still gets an empty object, both as `args` and
  // as text.
  auto bare = read_script_message(R"({"cmd":"c","callback":1,"error":2,"invokeKey":"k3y"})", key);
  EXPECT_EQ(bare->call.value().args, nlohmann::json::object());
  EXPECT_EQ(bare->call.value().body, "{}");
}

TEST(ResourceTable, IdsAreDistinctAndCloseForgets) {
  ResourceTable table;
  auto a = table.add(std::make_shared<int>(1));
  auto b = table.add(std::make_shared<int>(2));
  EXPECT_NE(a, b);
  EXPECT_EQ(*table.get<int>(b), 2);
  EXPECT_TRUE(table.close(a));
  // The id is already forgotten and no closer is registered yet, so nobody knows it.
  EXPECT_FALSE(table.close(a));
  EXPECT_EQ(table.get<int>(a), nullptr);
  EXPECT_EQ(table.size(), 1u);

  std::vector<std::uint32_t> asked;
  auto reserved = table.reserve();
  EXPECT_NE(reserved, b);
  // Stands in for an owner that keeps its resource outside the table: it notes each id it is asked
  // about and recognises just the reserved one.
  table.add_closer([&](std::uint32_t rid) {
    asked.push_back(rid);
    return rid == reserved;
  });
  EXPECT_TRUE(table.close(b)) << "a held id closes without asking";
  EXPECT_TRUE(table.close(reserved));
  EXPECT_FALSE(table.close(999));
  // `b` is missing from the list because the table held it itself; 999 was asked about but
  // declined.
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{reserved, 999}));
}

// The resources call back into the table while they are destroyed. If `clear` still held the mutex
// then, `close` would try to lock it a second time on the same thread.
TEST(ResourceTable, ClearEndsEveryResourceOutsideTheLock) {
  ResourceTable table;
  std::vector<std::uint32_t> ended;
  struct Resource {
    Resource(ResourceTable* t, std::vector<std::uint32_t>* e) : table(t), ended(e) {}
    ResourceTable* table;
    std::vector<std::uint32_t>* ended;
    std::uint32_t rid = 0;
    // An owner frees its id through the table as its resource ends, as the HTTP plugin does.
    ~Resource() {
      ended->push_back(rid);
      table->close(rid);
    }
  };
  std::vector<std::uint32_t> rids;
  // The local pointer goes away at the end of each round, which leaves the table as the last
  // owner, so `clear` is what ends the resources.
  for (int i = 0; i < 3; ++i) {
    auto resource = std::make_shared<Resource>(&table, &ended);
    // The id exists only once the table has the resource, so it is filled in afterwards for the
    // destructor to use.
    resource->rid = table.add(resource);
    rids.push_back(resource->rid);
  }
  table.clear();
  // Sorting makes the check independent of the order in which the resources end; `rids` is already
  // ascending.
  std::sort(ended.begin(), ended.end());
  EXPECT_EQ(ended, rids);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_FALSE(table.close(rids[0]));
  // The table stays usable after `clear`, and 0 is not given out as an id.
  EXPECT_NE(table.add(std::make_shared<int>(0)), 0u);
}
