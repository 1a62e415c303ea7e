#include <cstdlib>
#include <string>
#include <vector>

#include "lib/startup.h"
#include "shell/core/loop.h"
#include "shell/core/panic.h"

int main(int argc, char** argv) {
  quillmar::shell::mark_main_thread();
  quillmar::shell::set_current_thread_name("main");
  quillmar::shell::install_terminate_handler();
  quillmar::shell::loop_control::claim_loop_thread();
  std::vector<std::string> args(argv + 1, argv + argc);
  // A failure that reaches this point has already gone through the panic hook.
  quillmar::shell::guard([&] { quillmar::app::run(std::move(args)); });
  return 101;
}
