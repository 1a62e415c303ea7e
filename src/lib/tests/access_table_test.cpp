#include <gtest/gtest.h>

#include <set>

#include "lib/access_table.h"

using namespace quillmar::shell;
using quillmar::app::allowed_command_keys;
using quillmar::app::app_access_table;

TEST(AccessTable, HoldsThe130CommandsOncePerPlugin) {
  auto keys = allowed_command_keys();
  EXPECT_EQ(keys.size(), 130u);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 130u);
  std::map<std::string, int> per_plugin;
  for (const auto& k : keys) per_plugin[k.substr(7, k.find('|') - 7)]++;
  std::map<std::string, int> expected = {
      {"app", 8},    {"dialog", 3},  {"event", 4},   {"fs", 5},
      {"http", 5},   {"image", 5},   {"menu", 22},   {"notification", 17},
      {"opener", 3}, {"path", 8},    {"process", 1}, {"resources", 1},
      {"tray", 12},  {"updater", 4}, {"webview", 4}, {"window", 28}};
  EXPECT_EQ(per_plugin, expected);
}

TEST(AccessTable, EveryCommandHasOneLocalGrantForMain) {
  auto t = app_access_table();
  for (const auto& [key, grants] : t.commands) {
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_TRUE(grants[0].local_only) << key;
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(grants[0].webviews.empty()) << key;
  }
}

TEST(AccessTable, AuthorizeRefusesWithTheAclText) {
  auto t = app_access_table();
  struct Case {
    const char* command;
    CallSite site;
    bool allowed;
  } cases[] = {
      {"plugin:http|fetch", {"main", true}, true},
      {"plugin:app|version", {"main", true}, true},
      {"plugin:http|fetch", {"other", true}, false},  // a second window has no grants
      {"plugin:http|fetch", {"main", false}, false},  // remote origin
      {"plugin:autostart|enable", {"main", true}, false},
      {"plugin:autostart|is_enabled", {"main", true}, false},
      {"plugin:shell|execute", {"main", true}, false},
      {"plugin:http|fetch ", {"main", true}, false},
      {"ensure_agent_running", {"main", true}, false},  // app commands are not in the table
  };
  for (const auto& c : cases) {
    auto r = t.authorize(c.command, c.site);
    EXPECT_EQ(std::holds_alternative<const CommandGrant*>(r), c.allowed) << c.command;
    if (!c.allowed) {
      EXPECT_EQ(std::get<std::string>(r),
                std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

TEST(AccessTable, CommandScopes) {
  auto t = app_access_table();
  struct Case {
    const char* command;
    std::optional<int> scope;
  } cases[] = {{"plugin:opener|open_path", 1},           {"plugin:http|fetch", 2},
               {"plugin:http|fetch_cancel", 3},          {"plugin:http|fetch_send", 4},
               {"plugin:http|fetch_read_body", 5},       {"plugin:http|fetch_cancel_body", 6},
               {"plugin:opener|open_url", std::nullopt}, {"plugin:fs|read_file", std::nullopt}};
  for (const auto& c : cases) {
    auto r = t.authorize(c.command, {"main", true});
    ASSERT_TRUE(std::holds_alternative<const CommandGrant*>(r)) << c.command;
    EXPECT_EQ(std::get<const CommandGrant*>(r)->scope, c.scope) << c.command;
  }
  for (int n = 1; n <= 6; ++n) EXPECT_TRUE(t.scopes.at(n).deny.empty());
}

TEST(AccessTable, HttpScopeReachesOnlyTheAgent) {
  auto t = app_access_table();
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:36121/api/status", true},
      {"http://127.0.0.1:36121", true},
      {"http://127.0.0.1:36121/", true},
      {"http://127.0.0.1:36121/api/sessions?x=1", true},
      {"HTTP://127.0.0.1:36121/api", true},
      {"http://127.0.0.1:36122/api/status", false},
      {"http://127.0.0.1:3612/api/status", false},
      {"http://127.0.0.1:361210/api/status", false},
      {"http://127.0.0.1/api/status", false},
      {"https://127.0.0.1:36121/api/status", false},
      {"http://localhost:36121/api/status", false},
      {"http://example.com/", false},
      {"http://127.0.0.1:36121@evil.example/", false},
      {"http://evil.example/?http://127.0.0.1:36121/", false},
      {"http://127.0.0.1:36121.evil.example/", false},
      {"not a url", false},
  };
  for (int n = 2; n <= 6; ++n) {
    for (const auto& c : cases)
      EXPECT_EQ(url_allowed(t.scopes.at(n), c.url), c.allowed) << n << " " << c.url;
    EXPECT_EQ(url_scope_refusal("http://x/"), "url not allowed on the configured scope: http://x/");
  }
}

TEST(AccessTable, OpenerGlobalScope) {
  auto t = app_access_table();
  const Scope* s = t.global_scope("opener");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(t.global_scope("http"), nullptr);
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {{"https://quillmar.app/docs", true}, {"http://example.com", true},
               {"mailto:help@quillmar.app", true},  {"tel:+123456", true},
               {"file:///etc/passwd", false},       {"javascript:alert(1)", false},
               {"ftp://example.com/", false},       {"quillmar://localhost/", false}};
  for (const auto& c : cases) EXPECT_EQ(url_allowed(*s, c.url), c.allowed) << c.url;
}

TEST(AccessTable, OpenPathScope) {
  auto t = app_access_table();
  const Scope& s = t.scopes.at(1);
  PathVariables vars{"/home/ada", "/opt/quillmar/resources"};
  struct Case {
    const char* path;
    bool allowed;
  } cases[] = {
      {"/home/ada/.quillmar", true},
      {"/home/ada/.quillmar/", true},
      {"/home/ada/.quillmar/bin", true},
      {"/home/ada/.quillmar/logs/today/a.txt", true},
      {"/opt/quillmar/resources/THIRD_PARTY_NOTICES.txt", true},
      {"/home/ada", false},
      {"/home/ada/Documents", false},
      {"/home/ada/.quillmar-other", false},
      {"/home/ada/.quillmar/../.ssh", false},
      {"/home/ada/.quillmar/./../../ada/.ssh/id_ed25519", false},
      {"/opt/quillmar/resources/other.txt", false},
      {".quillmar", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_allowed(s, c.path, vars), c.allowed) << c.path;
  // Without a home directory nothing under "$HOME" is reachable.
  EXPECT_FALSE(path_allowed(s, "/.quillmar", PathVariables{"", "/r"}));
  // A home given with a trailing slash still matches.
  EXPECT_TRUE(path_allowed(s, "/home/ada/.quillmar/bin", PathVariables{"/home/ada/", "/r"}));
}
