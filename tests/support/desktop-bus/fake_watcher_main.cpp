// A stand-alone StatusNotifierWatcher for end-to-end tests: run it on the test's private
// session bus before the application. It prints "watcher ready" once it owns its name and
// "registered <bus name> <object path>" for every item that registers, and runs until killed.
#include <cstdio>

#include "fake_watcher.h"

int main() {
  quillmar::testing::FakeWatcher watcher;
  watcher.on_register = [](const quillmar::testing::Registration& r) {
    std::printf("registered %s %s\n", r.sender.c_str(), r.path.c_str());
    std::fflush(stdout);
  };
  std::printf("watcher ready\n");
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
