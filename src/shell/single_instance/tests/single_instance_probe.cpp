// A stand-in application for the hand-over tests.
//   single_instance_probe run <identifier> <record file> [arguments...]
//     Prints its outcome ("first", "handed-over", "no-bus" or the failure text). As the first
//     instance it serves one hand-over, writes what it received to the record file and exits.
//   single_instance_probe own <identifier>
//     Owns the name without serving the hand-over, until killed.
//   single_instance_probe wait-free <identifier> <limit ms>
//     Prints "free" or "owned".
#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/single_instance/single_instance.h"

using quillmar::shell::SingleInstance;

int main(int argc, char** argv) {
  std::string mode = argc > 2 ? argv[1] : "";
  std::string identifier = argc > 2 ? argv[2] : "";
  if (mode == "wait-free" && argc > 3) {
    bool free = quillmar::shell::wait_until_single_instance_free(
        identifier, std::chrono::milliseconds(std::stoi(argv[3])));
    std::printf("%s\n", free ? "free" : "owned");
    return 0;
  }
  if (mode == "own") {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return 1;
    g_bus_own_name_on_connection(bus, quillmar::shell::single_instance_bus_name(identifier).c_str(),
                                 G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_idle_add(
        [](gpointer) -> gboolean {
          std::printf("owning\n");
          std::fflush(stdout);
          return G_SOURCE_REMOVE;
        },
        nullptr);
    g_main_loop_run(loop);
    return 0;
  }
  if (mode != "run" || argc < 4) return 2;
  std::string record = argv[3];
  std::vector<std::string> args(argv, argv + argc);
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 2;

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const auto loop_thread = std::this_thread::get_id();
  auto instance = SingleInstance::start(
      identifier, args, cwd, [&](std::vector<std::string> received, std::string directory) {
        std::ofstream out(record);
        for (const auto& word : received) out << "argv: " << word << "\n";
        out << "cwd: " << directory << "\n";
        out << "loop thread: " << (std::this_thread::get_id() == loop_thread ? "yes" : "no")
            << "\n";
        g_main_loop_quit(loop);
      });
  switch (instance->outcome()) {
    case SingleInstance::Outcome::First:
      std::printf("first\n");
      std::fflush(stdout);
      g_main_loop_run(loop);
      return 0;
    case SingleInstance::Outcome::HandedOver: std::printf("handed-over\n"); return 0;
    case SingleInstance::Outcome::NoBus: std::printf("no-bus\n"); return 0;
    case SingleInstance::Outcome::Failed: std::printf("%s\n", instance->error().c_str()); return 1;
  }
  return 3;
}
