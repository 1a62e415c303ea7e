// Fatal errors ("panics") and the threads they may end.
//
// Every failure that must not be handled locally goes through `panic`: it runs the process-wide
// panic hook exactly once (which leaves the crash note and prints the report), then unwinds the
// current thread with a `Panic` exception. Thread and task entries catch it through `guard`:
// a worker task or helper thread ends alone, the event-loop thread ends the process with 101.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <pthread.h>
#include <source_location>
#include <string>

namespace quillmar::shell {

struct PanicInfo {
  // The panic's message; absent when the failure carried no text (reported as "(no message)").
  std::optional<std::string> message;
  std::string file;  // source file as the compiler gave it, directories included
  unsigned line = 0;
  std::string thread;  // "main", the thread's name, or "unnamed"
};

using PanicHook = std::function<void(const PanicInfo&)>;

// The hook installed now (the default one prints the report to standard error). Install a new
// hook with `set_panic_hook`; a hook that wants to chain keeps the one it replaced.
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);

// Thrown only by `panic`, after the hook ran; never reported a second time.
class Panic : public std::exception {
 public:
  explicit Panic(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

[[noreturn]] void panic(std::string message,
                        std::source_location where = std::source_location::current());

// Reports an exception that escaped to a thread or task entry as a panic (the hook runs unless it
// already ran for a `Panic`). Returns the failure's display text.
std::string report_escaped(std::exception_ptr error,
                           std::source_location where = std::source_location::current());

// Runs `body`; an escaping exception is reported once and swallowed. Returns the failure's text,
// or nothing when the body returned normally.
std::optional<std::string> guard(const std::function<void()>& body,
                                 std::source_location where = std::source_location::current());

// The name the crash note uses for the calling thread.
std::string current_thread_name();
// Names the calling thread (kept for the crash note, and set as the OS thread name).
void set_current_thread_name(std::string name);
// Marks the calling thread as the process's main thread ("main").
void mark_main_thread();

// Installs a terminate handler that reports an uncaught exception or a bare std::terminate as a
// panic before the process aborts.
void install_terminate_handler();

// A thread started by `spawn_thread`: join it or detach it (destroying a joinable one detaches).
class Thread {
 public:
  Thread() = default;
  explicit Thread(pthread_t id) : id_(id), joinable_(true) {}
  Thread(Thread&& other) noexcept : id_(other.id_), joinable_(other.joinable_) {
    other.joinable_ = false;
  }
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  bool joinable() const { return joinable_; }
  void join();
  void detach();

 private:
  pthread_t id_{};
  bool joinable_ = false;
};

// Starts a thread running `body` under `guard`. An empty name leaves the thread "unnamed";
// a zero stack size keeps the system's default. Throws std::system_error with the system's
// reason when the thread cannot be created.
Thread spawn_thread(std::string name, std::size_t stack_size, std::function<void()> body);

}  // namespace quillmar::shell
