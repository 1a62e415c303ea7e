#include <gtest/gtest.h>

#include "shell/plugins/http/rules.h"
#include "testing/unit_test_support.h"

namespace quillmar::plugins::http {
namespace {

struct ScopeCase {
  const char* url;
  bool allowed;
};

class ScopeTest : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(ScopeTest, MatchesOnTheParsedUrl) {
  const auto& c = GetParam();
  EXPECT_EQ(url_in_scope(c.url, Origin{}).has_value(), c.allowed) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ScopeTest,
    ::testing::Values(
        ScopeCase{"http://127.0.0.1:36121/api/status", true},
        ScopeCase{"http://127.0.0.1:36121", true},  // no path at all
        ScopeCase{"http://127.0.0.1:36121/", true},
        ScopeCase{"http://127.0.0.1:36121/api/sessions?x=1#frag", true},
        ScopeCase{"HTTP://127.0.0.1:36121/api/status", true},           // schemes are case-blind
        ScopeCase{"http://127.0.0.1:36121/a/%2e%2e/%2e%2e/etc", true},  // paths stay on the agent
        ScopeCase{"http://127.0.0.1:36121@evil.example/", false},       // user info, host is evil
        ScopeCase{"http://user:pw@127.0.0.1:36121/", false},
        ScopeCase{"http://127.0.0.1:36122/api/status", false},  // another port
        ScopeCase{"http://127.0.0.1/api/status", false},        // default port 80
        ScopeCase{"http://127.0.0.1:80/", false}, ScopeCase{"https://127.0.0.1:36121/", false},
        ScopeCase{"ftp://127.0.0.1:36121/", false}, ScopeCase{"http://localhost:36121/", false},
        ScopeCase{"http://127.0.0.2:36121/", false},
        ScopeCase{"http://127.0.0.1.evil.example:36121/", false},
        // Percent-encoding in the host decodes to the agent's address; it is the normalised
        // form that gets fetched (see below), so checker and fetcher agree.
        ScopeCase{"http://127.0.0.%31:36121/", true},
        ScopeCase{"http://127.0.0.1%2f@evil.example:36121/", false},
        ScopeCase{"http://evil.example%2f127.0.0.1:36121/", false},
        ScopeCase{"http://127.0.0.1%3a36121@evil.example/", false},
        ScopeCase{"http://evil.example/http://127.0.0.1:36121/", false},
        ScopeCase{"http://evil.example/?http://127.0.0.1:36121", false},
        ScopeCase{"http://[::1]:36121/", false},
        ScopeCase{"/api/status", false},  // relative: no origin at all
        ScopeCase{"", false}, ScopeCase{"http://127.0.0.1:36121\r\nHost: evil/", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Scope, NormalisedUrlIsWhatGetsFetched) {
  EXPECT_EQ(url_in_scope("HTTP://127.0.0.1:36121", Origin{}), "http://127.0.0.1:36121/");
  EXPECT_EQ(url_in_scope("http://127.0.0.%31:36121/x", Origin{}), "http://127.0.0.1:36121/x");
  EXPECT_FALSE(url_in_scope(std::string("http://127.0.0.1:36121/\0@evil", 30), Origin{}));
}

TEST(Scope, OriginPortIsConfigurable) {
  Origin test{.port = 40000};
  EXPECT_TRUE(url_in_scope("http://127.0.0.1:40000/x", test));
  EXPECT_FALSE(url_in_scope("http://127.0.0.1:36121/x", test));
}

nlohmann::json pair(const std::string& name, const std::string& value) {
  return nlohmann::json::array({nlohmann::json::array({name, value})});
}

nlohmann::json config(nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json c = {{"method", "GET"},
                      {"url", "http://127.0.0.1:36121/api/status"},
                      {"headers", nlohmann::json::array()},
                      {"data", nullptr}};
  c.update(extra);
  return c;
}

struct ConfigCase {
  const char* name;
  nlohmann::json config;
  const char* error;  // nullptr: accepted
};

class ClientConfigTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ClientConfigTest, AcceptsOrRefusesWithItsText) {
  const auto& c = GetParam();
  auto r = read_client_config(c.config, Origin{});
  if (c.error == nullptr) {
    EXPECT_TRUE(r.ok()) << c.name << ": " << (r.ok() ? "" : r.error());
  } else {
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, ClientConfigTest,
    ::testing::Values(
        ConfigCase{"plain", config(), nullptr},
        ConfigCase{"other port", config({{"url", "http://127.0.0.1:1/x"}}),
                   "url not allowed on the configured scope: http://127.0.0.1:1/x"},
        ConfigCase{"user info", config({{"url", "http://127.0.0.1:36121@evil/"}}),
                   "url not allowed on the configured scope: http://127.0.0.1:36121@evil/"},
        ConfigCase{"danger", config({{"danger", {{"acceptInvalidCerts", true}}}}),
                   "dangerous settings used but are not enabled"},
        ConfigCase{"danger all false", config({{"danger", {{"acceptInvalidCerts", false}}}}),
                   "dangerous settings used but are not enabled"},
        ConfigCase{"danger null", config({{"danger", nullptr}}), nullptr},
        ConfigCase{"proxy", config({{"proxy", {{"all", "http://evil:8080"}}}}),
                   "proxy settings are not allowed: requests go straight to the agent"},
        ConfigCase{"not an object", nlohmann::json::array(),
                   "invalid request: the client config must be an object"},
        ConfigCase{"no url", nlohmann::json{{"method", "GET"}}, "invalid request: missing url"},
        ConfigCase{"bad method", config({{"method", "GET /x HTTP/1.1\r\n"}}),
                   "invalid request: the method is not a valid HTTP method"},
        ConfigCase{"CR in value", config({{"headers", pair("x-a", "1\r\nx-b: 2")}}),
                   "invalid header value for x-a"},
        ConfigCase{"LF in value", config({{"headers", pair("x-a", "1\nx")}}),
                   "invalid header value for x-a"},
        ConfigCase{"NUL in value", config({{"headers", pair("x-a", std::string("1\0x", 3))}}),
                   "invalid header value for x-a"},
        ConfigCase{"LF in name", config({{"headers", pair("x-a\n", "1")}}),
                   "invalid header name: x-a\n"},
        ConfigCase{"colon in name", config({{"headers", pair("x:a", "1")}}),
                   "invalid header name: x:a"},
        ConfigCase{"headers not pairs", config({{"headers", {{"x-a"}}}}),
                   "invalid request: headers must be a list of [name, value] texts"},
        ConfigCase{"data not bytes", config({{"data", {1, 256}}}),
                   "invalid request: data must be a list of bytes"},
        ConfigCase{"data negative", config({{"data", {-1}}}),
                   "invalid request: data must be a list of bytes"},
        ConfigCase{"data text", config({{"data", "abc"}}),
                   "invalid request: data must be a list of bytes"}),
    quillmar::test_support::ParamName());

TEST(ClientConfig, KeepsHeadersBodyAndOptions) {
  auto r = read_client_config(
      config(
          {{"method", "POST"},
           {"headers", nlohmann::json::array({nlohmann::json::array({"Authorization", "Bearer t"}),
                                              nlohmann::json::array({"x-empty", ""})})},
           {"data", {104, 105}},
           {"maxRedirections", 0},
           {"connectTimeout", 2500}}),
      Origin{});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().method, "POST");
  EXPECT_EQ(r.value().headers, (HeaderList{{"Authorization", "Bearer t"}, {"x-empty", ""}}));
  EXPECT_EQ(r.value().body, (std::vector<std::uint8_t>{'h', 'i'}));
  EXPECT_EQ(r.value().max_redirections, 0);
  EXPECT_EQ(r.value().connect_timeout_ms, 2500);
}

TEST(ClientConfig, EmptyDataIsNoBody) {
  auto r = read_client_config(config({{"data", nlohmann::json::array()}}), Origin{});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().body.has_value());
}

struct DefaultsCase {
  const char* name;
  HeaderList given;
  const char* method;
  bool has_body;
  HeaderList expected;
};

class DefaultHeadersTest : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(DefaultHeadersTest, AddsOnlyWhatThePageLacks) {
  const auto& c = GetParam();
  EXPECT_EQ(with_default_headers(c.given, c.method, c.has_body, "ua/1"), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, DefaultHeadersTest,
    ::testing::Values(
        DefaultsCase{"get", {}, "GET", false, {{"accept", "*/*"}, {"user-agent", "ua/1"}}},
        DefaultsCase{"page accept and agent kept, any case",
                     {{"Accept", "text/event-stream"}, {"User-Agent", "mine"}},
                     "GET",
                     false,
                     {{"Accept", "text/event-stream"}, {"User-Agent", "mine"}}},
        DefaultsCase{"post without body",
                     {},
                     "POST",
                     false,
                     {{"accept", "*/*"}, {"content-length", "0"}, {"user-agent", "ua/1"}}},
        DefaultsCase{"put without body",
                     {},
                     "PUT",
                     false,
                     {{"accept", "*/*"}, {"content-length", "0"}, {"user-agent", "ua/1"}}},
        DefaultsCase{
            "post with body", {}, "POST", true, {{"accept", "*/*"}, {"user-agent", "ua/1"}}},
        DefaultsCase{"delete without body",
                     {},
                     "DELETE",
                     false,
                     {{"accept", "*/*"}, {"user-agent", "ua/1"}}},
        DefaultsCase{"range",
                     {{"Range", "bytes=0-9"}},
                     "GET",
                     false,
                     {{"Range", "bytes=0-9"},
                      {"accept", "*/*"},
                      {"accept-encoding", "identity"},
                      {"user-agent", "ua/1"}}},
        DefaultsCase{"range with the page's encoding",
                     {{"range", "bytes=0-9"}, {"accept-encoding", "gzip"}},
                     "GET",
                     false,
                     {{"range", "bytes=0-9"},
                      {"accept-encoding", "gzip"},
                      {"accept", "*/*"},
                      {"user-agent", "ua/1"}}}));

TEST(BodyChunk, LastByteIsTheFlag) {
  std::string bytes{'d', 'a', 't', 'a', 1};  // a trailing 1 in the data itself
  EXPECT_EQ(body_chunk(bytes, false), (std::string{'d', 'a', 't', 'a', 1, 0}));
  EXPECT_EQ(body_chunk({}, true), (std::string{1}));
  EXPECT_EQ(body_chunk({}, false), (std::string{0}));
}

}  // namespace
}  // namespace quillmar::plugins::http
