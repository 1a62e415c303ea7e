/*
 * Checks the window's decisions, and the glob and path helpers, as tables of inputs with expected
 * answers. The URL decisions run against a release list that holds the app's origin, and the
 * main-frame test also against a development list that adds a local server. The compositing test
 * replaces the environment with a struct read through `read_env`, so the real variables play no
 * part.
 */
#include <gtest/gtest.h>

#include "shell/core/access.h"
#include "shell/core/policy.h"

using namespace quillmar::shell;

// An origin must match whole: port 1421 fails against 1420, and "localhost.evil" is another host.
// The trailing slash of the development entry is lost when its origin is taken. about:, data: and
// javascript: URLs have no host and so no origin, which refuses them under both lists.
TEST(WindowPolicy, MainFrameStaysOnTheAppOrigin) {
  const std::vector<std::string> release{"quillmar://localhost"};
  const std::vector<std::string> dev{"quillmar://localhost", "http://localhost:1420/"};
  struct Case {
    const char* url;
    bool release_ok;
    bool dev_ok;
  } cases[] = {
      {"quillmar://localhost/index.html", true, true},
      {"quillmar://localhost/settings?x=1#y", true, true},
      {"QUILLMAR://LOCALHOST/", true, true},
      {"about:blank", false, false},
      {"ABOUT:BLANK", false, false},
      {"about:srcdoc", false, false},
      {"data:text/html,<script>1</script>", false, false},
      {"blob:quillmar://localhost/1234", false, false},
      {"http://127.0.0.1:7860/", false, false},
      {"http://localhost:1420/", false, true},
      {"http://localhost:1421/", false, false},
      {"https://example.com/", false, false},
      {"quillmar://evil/", false, false},
      {"quillmar://localhost.evil/", false, false},
      {"file:///home/ada/dropped.png", false, false},
      {"http://127.0.0.1:36121/", false, false},
      {"javascript:alert(1)", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(main_frame_navigation_allowed(c.url, release), c.release_ok) << c.url;
    EXPECT_EQ(main_frame_navigation_allowed(c.url, dev), c.dev_ok) << c.url;
  }
}

// Frames get more than the main frame: blob: URLs and http pages of the local host on any port.
// The same host over https is refused, and so are names that only begin like a local one, since
// the next character is a dot and not a colon.
TEST(WindowPolicy, FramesMayShowLocalPages) {
  const std::vector<std::string> release{"quillmar://localhost"};
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {{"http://127.0.0.1:7860/", true},
               {"http://localhost:8188/ui", true},
               {"http://localhost/", true},
               {"blob:quillmar://localhost/1234", true},
               {"https://127.0.0.1:7860/", false},
               {"http://localhost.evil.example/", false},
               {"http://127.0.0.1.nip.io/", false},
               {"https://example.com/", false},
               {"file:///etc/passwd", false},
               {"about:blank", false},
               {"about:srcdoc", false}};
  for (const auto& c : cases) EXPECT_EQ(frame_navigation_allowed(c.url, release), c.ok) << c.url;
}

// Audio alone passes; adding video, or asking for nothing, fails. A local page that a frame may
// show still gets no microphone, because the check uses the stricter main-frame rule.
TEST(WindowPolicy, OnlyTheAppsOwnPageMayOpenTheMicrophone) {
  const std::vector<std::string> release{"quillmar://localhost"};
  struct Case {
    const char* url;
    bool audio, video, display, ok;
  } cases[] = {
      {"quillmar://localhost/index.html", true, false, false, true},
      {"quillmar://localhost/index.html", false, true, false, false},
      {"quillmar://localhost/index.html", true, true, false, false},
      {"quillmar://localhost/index.html", false, false, true, false},
      {"quillmar://localhost/index.html", false, false, false, false},
      {"http://localhost:8188/", true, false, false, false},
      {"http://127.0.0.1:36121/", true, false, false, false},
      {"quillmar://localhost.evil/", true, false, false, false},
      {"about:blank", true, false, false, false},
      {"", true, false, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(user_media_allowed(c.url, release, c.audio, c.video, c.display), c.ok) << c.url;
}

TEST(WindowPolicy, ColourSchemeMapping) {
  EXPECT_TRUE(prefer_dark_for(std::nullopt));
  EXPECT_TRUE(prefer_dark_for(0u));
  EXPECT_TRUE(prefer_dark_for(1u));
  EXPECT_FALSE(prefer_dark_for(2u));
  EXPECT_TRUE(prefer_dark_for(7u));
}

// The argument must match whole, so a form with a value does not count.
TEST(WindowPolicy, AutomationFlag) {
  EXPECT_TRUE(wants_automation({"--automation"}));
  EXPECT_TRUE(wants_automation({"--hidden", "--automation"}));
  EXPECT_FALSE(wants_automation({"--hidden"}));
  EXPECT_FALSE(wants_automation({"--automation=1"}));
}

TEST(Glob, Matching) {
  struct Case {
    const char* pattern;
    const char* text;
    // Whether a single `*` may match a slash; `**` does so even when this is false.
    bool crosses;
    bool ok;
  } cases[] = {
      {"main", "main", true, true},
      {"main", "main2", true, false},
      {"*", "", true, true},
      {"a/*", "a/b/c", false, false},
      {"a/*", "a/b", false, true},
      {"a/**", "a/b/c", false, true},
      {"a/**", "a", false, false},
      {"a/*/c", "a/b/c", false, true},
      {"http://*", "http://x/y", true, true},
      {"*.js", "a/b.js", false, false},
      {"*.js", "b.js", false, true},
      {"a*b*c", "aXbYc", true, true},
      {"a*b*c", "aXbY", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.text, c.crosses), c.ok) << c.pattern << " ~ " << c.text;
}

// Going above the root stays at the root, and a relative or empty path gives nothing.
TEST(PathNormalisation, IsLexical) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {{"/a/b/../c", "/a/c"}, {"/a//b/./c/", "/a/b/c"}, {"/..", "/"}, {"/", "/"},
               {"a/b", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in), c.out) << c.in;
}

namespace {

// The environment of one case: at most the three variables the decision reads.
struct Env {
  const char* force = nullptr;
  const char* software = nullptr;
  const char* driver = nullptr;
};
// `draw_without_compositing` takes a plain function pointer, which cannot capture, so the current
// case reaches `read_env` through this variable. It must be set before each call.
thread_local const Env* current_env = nullptr;

const char* read_env(const char* name) {
  std::string_view n(name);
  if (n == "WEBKIT_FORCE_COMPOSITING_MODE") return current_env->force;
  if (n == "LIBGL_ALWAYS_SOFTWARE") return current_env->software;
  if (n == "GALLIUM_DRIVER") return current_env->driver;
  return nullptr;
}

}  // namespace

// The rows follow the order of precedence: with force and software both "1", force wins and WebKit
// composites. "iris" is not among the software drivers, so there the GPU decides.
TEST(WindowPolicy, CompositingOnlyWithAGpu) {
  struct Case {
    Env env;
    bool gpu;
    bool without;
  } cases[] = {
      {{}, true, false},             // a GPU: WebKit composites as it chooses
      {{}, false, true},             // no device node: only the software rasteriser
      {{nullptr, "1"}, true, true},  // software asked for, GPU or not
      {{nullptr, "TRUE"}, true, true},
      {{nullptr, "0"}, true, false},
      {{nullptr, "false"}, false, true},  // no GPU still decides
      {{nullptr, nullptr, "llvmpipe"}, true, true},
      {{nullptr, nullptr, "softpipe"}, true, true},
      {{nullptr, nullptr, "iris"}, true, false},
      {{"1"}, false, false},  // the user forced compositing
      {{"1", "1"}, true, false},
      {{""}, false, true},  // an empty variable is no choice
  };
  for (const auto& c : cases) {
    current_env = &c.env;
    EXPECT_EQ(draw_without_compositing(read_env, c.gpu), c.without)
        << "force=" << (c.env.force ? c.env.force : "-")
        << " software=" << (c.env.software ? c.env.software : "-")
        << " driver=" << (c.env.driver ? c.env.driver : "-") << " gpu=" << c.gpu;
  }
  // The cases end with this test, so the pointer must not outlive them.
  current_env = nullptr;
}
