/*
 * Feeds tables of documents to parse_json and checks the refusal, the value or the repeated-key
 * flag. Values are compared by their dump, where nlohmann::json writes object keys sorted, so the
 * expected text may order them differently from the input.
 */
#include "shell/json/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmar::shell {
namespace {

// Depth counts copies of `open`, not levels: a pair such as an array holding an object adds two
// levels a copy, so 100,000 copies nest 200,000 deep. An empty `close` gives plain repetition, as
// in the wide document.
std::string nested(std::size_t depth, const std::string& open = "[", const std::string& close = "]",
                   const std::string& inner = "") {
  std::string text;
  text.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// The innermost container counts too: 127 objects around an array make 128 levels and pass, while
// 128 objects around an empty one make 129 and are refused.
TEST(JsonReader, RefusesNestingBeyondTheLimitWhateverTheContainers) {
  struct Case {
    std::string name;
    std::string text;
    bool ok;
  } cases[] = {
      {"arrays at the limit", nested(kMaxJsonDepth), true},
      {"objects at the limit", nested(kMaxJsonDepth - 1, "{\"k\":", "}", "[]"), true},
      {"arrays one deeper", nested(kMaxJsonDepth + 1), false},
      {"objects one deeper", nested(kMaxJsonDepth, "{\"k\":", "}", "{}"), false},
      {"mixed, far deeper", nested(100'000, "[{\"a\":", "}]"), false},
      {"deep and unclosed", std::string(400'000, '['), false},
      {"deep inside a wide document", "[" + nested(5000, "1,", "") + nested(200'000) + "]", false},
  };
  for (const auto& c : cases) {
    auto read = parse_json(c.text);
    EXPECT_EQ(read.ok(), c.ok) << c.name;
    if (!c.ok) {
      // The refusal comes as the 129th container opens, so even a text that is never closed
      // reports its depth and not a syntax error.
      EXPECT_EQ(read.error(), too_deep_text()) << c.name;
    }
  }
  EXPECT_EQ(too_deep_text(), "the JSON nests deeper than 128 levels");
}

// 18446744073709551615 is 2^64 - 1 and still fits an unsigned integer; a longer integer becomes a
// double and loses digits, and a number beyond the range of a double is refused.
TEST(JsonReader, ReadsValuesAsTheParserDoes) {
  struct Case {
    const char* text;
    const char* value;  // its dump; null: refused
  } cases[] = {
      {R"({"b":[1,-2,3.5,true,null,"x"],"a":{}})", R"({"a":{},"b":[1,-2,3.5,true,null,"x"]})"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {"1e999", nullptr},
      {"-1e999", nullptr},
      {R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\""},
      {"\"\xff\"", nullptr},
      {"\"\xc3\"", nullptr},
      {R"("\ud800")", nullptr},
      {"[1,]", nullptr},
      {"{} {}", nullptr},
      {"", nullptr},
      {"// x\n1", nullptr},
  };
  for (const auto& c : cases) {
    auto read = parse_json(c.text);
    if (!c.value) {
      EXPECT_FALSE(read.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
    EXPECT_EQ(read.value().dump(), c.value);
  }
}

TEST(JsonReader, KeepsTheLastOfARepeatedKeyAndSaysSo) {
  struct Case {
    const char* text;
    const char* value;
    bool repeated;
  } cases[] = {
      {R"({"a":1,"b":2})", R"({"a":1,"b":2})", false},
      {R"({"a":1,"a":[2]})", R"({"a":[2]})", true},
      {R"([{"a":1},{"a":2}])", R"([{"a":1},{"a":2}])", false},
      {R"({"x":{"a":{"k":1},"a":{"k":2}}})", R"({"x":{"a":{"k":2}}})", true},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected flag, so the check fails if parse_json leaves it
    // unwritten.
    bool repeated = !c.repeated;
    auto read = parse_json(c.text, &repeated);
    ASSERT_TRUE(read.ok()) << c.text;
    EXPECT_EQ(read.value().dump(), c.value);
    EXPECT_EQ(repeated, c.repeated) << c.text;
  }
}

}  // namespace
}  // namespace quillmar::shell
