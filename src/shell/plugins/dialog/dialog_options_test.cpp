/*
 * Feeds JSON texts to `read_dialog_options` and compares the outcome, first over a table of
 * accepted and refused shapes, then with one full set of options whose values are checked member
 * by member.
 */
#include "shell/plugins/dialog/dialog_options.h"

#include <gtest/gtest.h>

namespace quillmar::shell {
namespace {

// The table looks only at success or the exact error text, so the values read are checked in the
// second half. The two halves pass different command names, and the refusals must carry `save` in
// their prefix.
TEST(DialogOptions, ReadsWhatThePageSendsAndRefusesOtherTypes) {
  struct Case {
    const char* args;
    // The texts are compared whole, so rewording a reason in the reader means changing it here
    // too.
    const char* error;  // the reason after the prefix; null: read
  } cases[] = {
      {"{}", nullptr},
      {"null", nullptr},
      {R"({"options":null})", nullptr},
      {R"({"options":{"title":null,"multiple":null,"extra":{"deep":[1]}}})", nullptr},
      {R"({"options":{"directory":"yes"}})", "`directory` must be a boolean"},
      {R"({"options":{"multiple":1}})", "`multiple` must be a boolean"},
      {R"({"options":{"title":["x"]}})", "`title` must be a text"},
      {R"({"options":{"defaultPath":7}})", "`defaultPath` must be a text"},
      {R"({"options":"all"})", "expected an object"},
      {R"({"options":{"filters":{"name":"x"}}})",
       "`filters` must be a list of {name, extensions} with texts"},
      {R"({"options":{"filters":[{"name":5,"extensions":["txt"]}]}})",
       "`filters` must be a list of {name, extensions} with texts"},
      {R"({"options":{"filters":[{"name":"t","extensions":"txt"}]}})",
       "`filters` must be a list of {name, extensions} with texts"},
      {R"({"options":{"filters":[{"name":"t","extensions":["txt",1]}]}})",
       "`filters` must be a list of {name, extensions} with texts"},
      {R"({"options":{"filters":[3]}})",
       "`filters` must be a list of {name, extensions} with texts"},
  };
  for (const auto& c : cases) {
    auto read = read_dialog_options(nlohmann::json::parse(c.args), "save");
    if (!c.error) {
      EXPECT_TRUE(read.ok()) << c.args << ": " << read.error();
      // An accepted case has no error text to compare, so the rest of the loop body is left out.
      continue;
    }
    // Stops the test here, because the next line reads an error that exists only after a refusal.
    ASSERT_FALSE(read.ok()) << c.args;
    EXPECT_EQ(read.error(), std::string("invalid args `options` for command `save`: ") + c.error);
  }

  auto read =
      read_dialog_options(nlohmann::json::parse(R"({"options":{"title":"Pick","multiple":true,
      "directory":false,"defaultPath":"/tmp/a.txt","filters":[{"name":"Text","extensions":["txt","md"]},{}]}})"),
                          "open");
  ASSERT_TRUE(read.ok());
  const DialogOptions& o = read.value();
  EXPECT_EQ(o.title, "Pick");
  EXPECT_TRUE(o.multiple);
  EXPECT_FALSE(o.directory);
  EXPECT_EQ(o.default_path, "/tmp/a.txt");
  // Must hold before the entries are indexed below.
  ASSERT_EQ(o.filters.size(), 2u);
  EXPECT_EQ(o.filters[0].name, "Text");
  EXPECT_EQ(o.filters[0].extensions, (std::vector<std::string>{"txt", "md"}));
  // The second filter was sent as `{}`: it stays in the list, with nothing in it, and is not
  // dropped.
  EXPECT_TRUE(o.filters[1].extensions.empty());
}

}  // namespace
}  // namespace quillmar::shell
