/*
 * Sends failures through one replaceable hook and starts threads whose entry catches what the body
 * throws. `panic` reports and then throws; `guard` passes whatever reaches a thread entry to
 * `report_escaped`, which skips the hook for a `Panic`. The hook is shared by all threads under a
 * mutex, while the thread name and the main mark belong to each thread.
 */
#include "shell/core/panic.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>

namespace quillmar::shell {
namespace {

thread_local std::string t_thread_name;  // empty: "unnamed"
thread_local bool t_is_main = false;

void default_hook(const PanicInfo& info) {
  std::fprintf(stderr, "thread '%s' panicked at %s:%u:\n%s\n", info.thread.c_str(),
               info.file.c_str(), info.line, info.message ? info.message->c_str() : "(no message)");
}

// Built on first use, so code running during static initialisation can already lock it.
std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
PanicHook& hook_slot() {
  static PanicHook hook = default_hook;
  return hook;
}

// Copies the hook under the lock but calls it unlocked: the mutex is not recursive, so a hook that
// called `set_panic_hook` would otherwise deadlock.
void run_hook(const PanicInfo& info) {
  PanicHook hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = hook_slot();
  }
  if (hook) hook(info);
}

void report(std::optional<std::string> message, const std::source_location& where) {
  PanicInfo info{std::move(message), where.file_name(), static_cast<unsigned>(where.line()),
                 current_thread_name()};
  run_hook(info);
}

}  // namespace

// Returns a copy; the slot keeps its hook until `set_panic_hook` replaces it.
PanicHook take_panic_hook() {
  std::lock_guard lock(hook_mutex());
  return hook_slot();
}

void set_panic_hook(PanicHook hook) {
  std::lock_guard lock(hook_mutex());
  hook_slot() = std::move(hook);
}

void panic(std::string message, std::source_location where) {
  // The message is copied here because the throw still needs it.
  report(message, where);
  throw Panic(std::move(message));
}

// `error` must not be null, since rethrowing a null pointer is undefined.
std::string report_escaped(std::exception_ptr error, std::source_location where) {
  try {
    std::rethrow_exception(error);
  } catch (const Panic& p) {
    return p.what();  // `panic` ran the hook before it threw

  } catch (const std::exception& e) {
    report(std::string(e.what()), where);
    return e.what();
  } catch (...) {
    report(std::nullopt, where);
    return "(no message)";
  }
}

std::optional<std::string> guard(const std::function<void()>& body, std::source_location where) {
  try {
    body();
    return std::nullopt;
  } catch (...) {
    return report_escaped(std::current_exception(), where);
  }
}

std::string current_thread_name() {
  if (t_is_main) return "main";
  return t_thread_name.empty() ? "unnamed" : t_thread_name;
}

void set_current_thread_name(std::string name) {
  // An empty name clears the stored one but leaves the OS name as it was.
  t_thread_name = std::move(name);
  if (!t_thread_name.empty()) {
    // The kernel keeps at most 15 bytes.
    pthread_setname_np(pthread_self(), t_thread_name.substr(0, 15).c_str());
  }
}

void mark_main_thread() { t_is_main = true; }

void install_terminate_handler() {
  std::set_terminate([] {
    if (auto error = std::current_exception()) {
      report_escaped(error);
    } else {
      report(std::string("terminate called without an active exception"),
             std::source_location::current());
    }
    std::abort();
  });
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // Detaches the thread held so far; overwriting its id would leave nobody able to join or
    // detach it.
    if (joinable_) pthread_detach(id_);
    id_ = other.id_;
    joinable_ = other.joinable_;
    other.joinable_ = false;
  }
  return *this;
}

Thread::~Thread() {
  if (joinable_) pthread_detach(id_);
}

void Thread::join() {
  if (joinable_) {
    pthread_join(id_, nullptr);
    joinable_ = false;
  }
}

void Thread::detach() {
  if (joinable_) {
    pthread_detach(id_);
    joinable_ = false;
  }
}

namespace {
struct Start {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* arg) {
  // Takes ownership, so the `Start` is freed when the thread's body has ended.
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  set_current_thread_name(start->name);
  guard(start->body);
  return nullptr;
}
}  // namespace

Thread spawn_thread(std::string name, std::size_t stack_size, std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size != 0) {
    if (int rc = pthread_attr_setstacksize(&attr, stack_size); rc != 0) {
      pthread_attr_destroy(&attr);
      throw std::system_error(rc, std::generic_category(), "pthread_attr_setstacksize");
    }
  }
  auto* start = new Start{std::move(name), std::move(body)};
  pthread_t id;
  int rc = pthread_create(&id, &attr, thread_main, start);
  pthread_attr_destroy(&attr);
  // The new thread owns `start` only if it was created; otherwise it is freed here.
  if (rc != 0) {
    delete start;
    throw std::system_error(rc, std::generic_category(), "pthread_create");
  }
  return Thread(id);
}

}  // namespace quillmar::shell
