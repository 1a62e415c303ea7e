#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "tray/tray_state.h"

namespace quillmar::tray {
namespace {

using nlohmann::json;

struct ReadCase {
  const char* name;
  const char* text;
  // Either the expected state or the expected failure text.
  std::optional<TrayState> state;
  const char* error = nullptr;
};

TrayState full() {
  return TrayState{true, "1.4.0", {{"Chat", "llama_3", "healthy"}, {"Images", "sd", "loading"}},
                   {"This device is driving Coder in repo"}};
}

const ReadCase kCases[] = {
    {"empty object", "{}", TrayState{}},
    {"empty array", "[]", TrayState{}},
    {"full object",
     R"({"reachable":true,"version":"1.4.0","runners":[{"modality":"Chat","model":"llama_3","state":"healthy"},)"
     R"({"modality":"Images","model":"sd","state":"loading"}],"sessions":["This device is driving Coder in repo"]})",
     full()},
    {"keys in another order",
     R"({"sessions":["This device is driving Coder in repo"],"runners":[["Chat","llama_3","healthy"],)"
     R"(["Images","sd","loading"]],"version":"1.4.0","reachable":true})",
     full()},
    {"full array",
     R"([true,"1.4.0",[["Chat","llama_3","healthy"],{"state":"loading","model":"sd","modality":"Images"}],)"
     R"(["This device is driving Coder in repo"]])",
     full()},
    {"partial array", R"([true,"2.0"])", TrayState{true, "2.0", {}, {}}},
    {"partial object", R"({"version":"2.0"})", TrayState{false, "2.0", {}, {}}},
    {"unknown keys of any value", R"({"reachable":true,"extra":{"a":[1]},"nothing":null,"Version":5})",
     TrayState{true, "", {}, {}}},
    {"runner as short array", R"({"runners":[["Chat","m"]]})",
     TrayState{false, "", {{"Chat", "m", ""}}, {}}},
    {"runner as empty object", R"({"runners":[{}]})", TrayState{false, "", {{"", "", ""}}, {}}},
    {"runner unknown key", R"({"runners":[{"model":"m","gpu":3}]})",
     TrayState{false, "", {{"", "m", ""}}, {}}},
    {"texts kept as sent", R"({"version":"  ","sessions":["", "a_b \u00e9"]})",
     TrayState{false, "  ", {}, {"", "a_b \xc3\xa9"}}},

    {"null version", R"({"version":null})", std::nullopt, "invalid type: null, expected a string"},
    {"number version", R"({"version":1})", std::nullopt,
     "invalid type: integer `1`, expected a string"},
    {"reachable as string", R"({"reachable":"true"})", std::nullopt,
     "invalid type: string \"true\", expected a boolean"},
    {"reachable as null", R"({"reachable":null})", std::nullopt,
     "invalid type: null, expected a boolean"},
    {"runners as object", R"({"runners":{}})", std::nullopt,
     "invalid type: map, expected a sequence"},
    {"sessions as string", R"({"sessions":"x"})", std::nullopt,
     "invalid type: string \"x\", expected a sequence"},
    {"session not a string", R"({"sessions":["a",2]})", std::nullopt,
     "invalid type: integer `2`, expected a string"},
    {"runner as number", R"({"runners":[5]})", std::nullopt,
     "invalid type: integer `5`, expected struct TrayRunner"},
    {"runner field null", R"({"runners":[{"state":null}]})", std::nullopt,
     "invalid type: null, expected a string"},
    {"runner array too long", R"({"runners":[["a","b","c","d"]]})", std::nullopt,
     "invalid length 4, expected fewer elements in array"},
    {"state as string", R"("hello")", std::nullopt,
     "invalid type: string \"hello\", expected struct TrayState"},
    {"state as number", "3.5", std::nullopt,
     "invalid type: floating point `3.5`, expected struct TrayState"},
    {"state as null", "null", std::nullopt, "invalid type: null, expected struct TrayState"},
    {"array of five", R"([true,"v",[],[],1])", std::nullopt,
     "invalid length 5, expected fewer elements in array"},
    {"array wrong type by position", R"(["v"])", std::nullopt,
     "invalid type: string \"v\", expected a boolean"},
    // The first failure in document order is the one reported.
    {"first failure wins", R"({"sessions":[1],"version":null})", std::nullopt,
     "invalid type: integer `1`, expected a string"},
    {"type failure before length", R"([1,"v",[],[],1])", std::nullopt,
     "invalid type: integer `1`, expected a boolean"},
};

class ReadTrayState : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTrayState, ParsedValueAndTextAgree) {
  const ReadCase& c = GetParam();
  for (const auto& result : {read_tray_state(json::parse(c.text)), read_tray_state_text(c.text)}) {
    if (c.state) {
      ASSERT_TRUE(std::holds_alternative<TrayState>(result)) << std::get<std::string>(result);
      EXPECT_EQ(std::get<TrayState>(result), *c.state);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(result));
      EXPECT_EQ(std::get<std::string>(result), c.error);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadTrayState, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

TEST(ReadTrayStateText, RepeatedFieldsAreRefusedAndUnknownRepeatsIgnored) {
  struct {
    const char* text;
    const char* error;  // null: reads
  } cases[] = {
      {R"({"version":"a","version":"b"})", "duplicate field `version`"},
      {R"({"reachable":true,"reachable":true})", "duplicate field `reachable`"},
      {R"({"runners":[{"model":"a","model":"b"}]})", "duplicate field `model`"},
      {R"({"x":1,"x":2,"reachable":true})", nullptr},
      {R"({"runners":[{"gpu":1,"gpu":2}]})", nullptr},
      // The repeat is met only after an earlier field failed to read.
      {R"({"version":null,"version":"b"})", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto result = read_tray_state_text(c.text);
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.text;
      EXPECT_EQ(std::get<std::string>(result), c.error) << c.text;
    } else {
      EXPECT_TRUE(std::holds_alternative<TrayState>(result)) << c.text;
    }
  }
}

TEST(ReadTrayStateText, MalformedAndHostileTextFailsWithoutCrashing) {
  std::string deep(100000, '[');
  const std::string cases[] = {"", "{", R"({"version":"a")", "{\"version\":\"\xff\"}", deep,
                               "{\"x\":" + deep};
  for (const auto& text : cases) {
    auto result = read_tray_state_text(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << text.substr(0, 20);
    EXPECT_FALSE(std::get<std::string>(result).empty());
  }
}

// A parsed value comes with its parser's note of repeats; any noted repeat of the state or of a
// runner object refuses it before its members are read, so the repeat wins over a type failure;
// likewise an overlong array is refused before its items are read.
TEST(ReadTrayStateNoted, RefusesObjectsWithNotedRepeats) {
  const std::string version = "version";
  const std::string gpu = "gpu";
  const std::string x = "x";
  struct {
    const char* text;
    std::map<std::string, const std::string*> repeats;
    const char* error;  // null: reads
  } cases[] = {
      {R"({"reachable":true})", {}, nullptr},
      {R"({"version":1})", {{"", &version}}, "duplicate field `version`"},
      {R"({"x":2,"reachable":true})", {{"", &x}}, "duplicate field `x`"},
      {R"({"runners":[{"gpu":2}]})", {{"/runners/0", &gpu}}, "duplicate field `gpu`"},
      {R"([true,"v",[["a"],{"gpu":2}]])", {{"/2/1", &gpu}}, "duplicate field `gpu`"},
      {R"({"version":1,"runners":[{"gpu":2}]})", {{"/runners/0", &gpu}},
       "invalid type: integer `1`, expected a string"},
      {R"([1,"v",[],[],1])", {}, "invalid length 5, expected fewer elements in array"},
      {R"({"runners":[[1,"b","c","d"]]})", {}, "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    RepeatedKeyIn repeated_in = [&](const std::string& pointer) -> const std::string* {
      auto it = c.repeats.find(pointer);
      return it == c.repeats.end() ? nullptr : it->second;
    };
    auto result = read_tray_state(nlohmann::ordered_json::parse(c.text), repeated_in);
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.text;
      EXPECT_EQ(std::get<std::string>(result), c.error) << c.text;
    } else {
      EXPECT_TRUE(std::holds_alternative<TrayState>(result)) << c.text;
    }
  }
}

TEST(ReadTrayRunners, ReadsTheListAlone) {
  auto ok = read_tray_runners(json::parse(R"([["Chat","m","healthy"],{"model":"x"}])"));
  ASSERT_TRUE(std::holds_alternative<std::vector<TrayRunner>>(ok));
  EXPECT_EQ(std::get<std::vector<TrayRunner>>(ok),
            (std::vector<TrayRunner>{{"Chat", "m", "healthy"}, {"", "x", ""}}));
  auto bad = read_tray_runners(json::parse("true"));
  EXPECT_EQ(std::get<std::string>(bad), "invalid type: boolean `true`, expected a sequence");
}

}  // namespace
}  // namespace quillmar::tray
