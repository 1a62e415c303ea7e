/*
 * Checks how a tray state is read from JSON, and the exact failure text when it cannot be. Each
 * case is a JSON text placed under the "state" key of an argument object, parsed first and then
 * read at that path. A report may be an object with named fields or an array with fields by
 * position, and so may each runner inside it. The table covers missing fields, unknown and
 * repeated keys, wrong types, overlong arrays and which of several failures is reported.
 */
#include <gtest/gtest.h>

#include "testing/unit_test_support.h"
#include "tray/tray_state.h"

namespace quillmar::tray {
namespace {

struct ReadCase {
  const char* name;
  // The value of the state field alone. It has to be complete JSON, since a parse failure ends the
  // test before the reader runs.
  const char* text;
  // Either the expected state or the expected failure text.
  std::optional<TrayState> state;
  // A row without a state has to set this, because the comparison with the reported error needs a
  // text and not null.
  const char* error = nullptr;
};

// Expected by three rows that write the same report as an object, as an object with its keys in
// another order, and as an array; their equality shows that the form makes no difference.
TrayState full() {
  return TrayState{true,
                   "1.4.0",
                   {{"Chat", "llama_3", "healthy"}, {"Images", "sd", "loading"}},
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
    {"unknown keys of any value",
     R"({"reachable":true,"extra":{"a":[1]},"nothing":null,"Version":5})",
     TrayState{true, "", {}, {}}},
    {"unknown key repeated", R"({"x":1,"x":2,"reachable":true})", TrayState{true, "", {}, {}}},
    {"unknown key repeated inside an unknown key", R"({"x":{"a":1,"a":2},"version":"v"})",
     TrayState{false, "v", {}, {}}},
    {"runner as short array", R"({"runners":[["Chat","m"]]})",
     TrayState{false, "", {{"Chat", "m", ""}}, {}}},
    {"runner as empty object", R"({"runners":[{}]})", TrayState{false, "", {{"", "", ""}}, {}}},
    {"runner unknown key", R"({"runners":[{"model":"m","gpu":3}]})",
     TrayState{false, "", {{"", "m", ""}}, {}}},
    {"runner unknown key repeated", R"({"runners":[{"gpu":1,"gpu":2,"model":"m"}]})",
     TrayState{false, "", {{"", "m", ""}}, {}}},
    {"texts kept as sent", R"({"version":"  ","sessions":["", "a_b \u00e9"]})",
     TrayState{false, "  ", {}, {"", "a_b \xc3\xa9"}}},

    {"field repeated", R"({"version":"a","version":"b"})", std::nullopt,
     "duplicate field `version`"},
    {"field repeated with one value", R"({"reachable":true,"reachable":true})", std::nullopt,
     "duplicate field `reachable`"},
    {"field repeated after an unknown repeat", R"({"x":1,"x":2,"sessions":[],"sessions":[]})",
     std::nullopt, "duplicate field `sessions`"},
    {"runner field repeated", R"({"runners":[{"model":"a","model":"b"}]})", std::nullopt,
     "duplicate field `model`"},
    {"runner field repeated in an array report", R"([true,"v",[["a"],{"state":"x","state":"y"}]])",
     std::nullopt, "duplicate field `state`"},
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
    {"runner field not a string", R"({"runners":[{"state":false}]})", std::nullopt,
     "invalid type: boolean `false`, expected a string"},
    {"runner array too long", R"({"runners":[["a","b","c","d"]]})", std::nullopt,
     "invalid length 4, expected fewer elements in array"},
    {"state as string", R"("hello")", std::nullopt,
     "invalid type: string \"hello\", expected struct TrayState"},
    {"state as number", "3.5", std::nullopt,
     "invalid type: floating point `3.5`, expected struct TrayState"},
    {"state as null", "null", std::nullopt, "invalid type: null, expected struct TrayState"},
    {"array of five", R"([true,"v",[],[],1])", std::nullopt,
     "invalid length 5, expected fewer elements in array"},
    // An overlong array is refused before its items are read.
    {"length before item types", R"([1,"v",[],[],1])", std::nullopt,
     "invalid length 5, expected fewer elements in array"},
    {"array wrong type by position", R"(["v"])", std::nullopt,
     "invalid type: string \"v\", expected a boolean"},
    // The first failure in document order is the one reported.
    {"first failure wins", R"({"sessions":[1],"version":null})", std::nullopt,
     "invalid type: integer `1`, expected a string"},
    {"failure before a later repeat",
     R"({"version":1,"runners":[{"gpu":2,"gpu":3,"model":"a","model":"b"}]})", std::nullopt,
     "invalid type: integer `1`, expected a string"},
};

// Splits the rows by whether they hold a state: those check the value read, the others the failure
// text.
class ReadTrayState : public ::testing::TestWithParam<ReadCase> {};

// The report is read as the command reads it: from the parsed argument object, at `/state`.
TEST_P(ReadTrayState, FromTheCommandArgument) {
  const ReadCase& c = GetParam();
  // The text "[]" becomes {"state":[]}, for example. Repeated keys have to survive this parse,
  // since the rows about them expect the reader to report the repeat, naming the field.
  auto doc = shell::parse_json_strict(std::string(R"({"state":)") + c.text + "}");
  // Stops here so that a mistake in a row's JSON is not taken for a failure of the reader.
  ASSERT_TRUE(doc.ok()) << doc.error();
  auto result = read_tray_state(doc.value(), "/state");
  if (c.state) {
    ASSERT_TRUE(result.ok()) << result.error();
    // Compares whole states, so fields the report left out are checked for their defaults as well.
    EXPECT_EQ(result.value(), *c.state);
  } else {
    ASSERT_FALSE(result.ok());
    // The full text is compared, so wording, quoting and the named type are all part of what the
    // reader must keep.
    EXPECT_EQ(result.error(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadTrayState, ::testing::ValuesIn(kCases),
                         quillmar::test_support::ParamName());

}  // namespace
}  // namespace quillmar::tray
