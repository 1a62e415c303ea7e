#include "lib/process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>

#include "shell/core/panic.h"

extern char** environ;

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace quillmar::process {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollPeriod = std::chrono::milliseconds(30);

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Sleeps the whole period, resuming after interruptions; any other failure is fatal.
void sleep_for(std::chrono::nanoseconds period) {
  timespec left{static_cast<time_t>(period.count() / 1000000000),
                static_cast<long>(period.count() % 1000000000)};
  for (;;) {
    int rc = clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left);
    if (rc == 0) return;
    if (rc != EINTR) quillmar::shell::panic("failed to sleep while waiting for a child process");
  }
}

struct Child {
  pid_t pid = -1;
  Fd pidfd;  // absent on kernels without pidfd_open
};

enum class Poll { Running, Ended, Failed };

struct Ended {
  bool exited_zero = false;
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttr {
 public:
  SpawnAttr() { posix_spawnattr_init(&attr_); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Starts the child with the given standard output (-1: the null device). Every other descriptor
// of ours is closed in the child, whatever its close-on-exec flag says.
std::optional<Child> start(const std::string& program, const std::vector<std::string>& args,
                           int stdout_fd) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  SpawnActions actions;
  if (posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) ||
      posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0))
    return std::nullopt;
  if (stdout_fd >= 0) {
    if (posix_spawn_file_actions_adddup2(actions.get(), stdout_fd, STDOUT_FILENO))
      return std::nullopt;
  } else if (posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY,
                                              0)) {
    return std::nullopt;
  }
  if (posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1))
    return std::nullopt;

  // Signals that the application blocks or ignores must not follow the child.
  SpawnAttr attr;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(attr.get(), &none);
  posix_spawnattr_setsigdefault(attr.get(), &defaults);
  posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  Child child;
  if (posix_spawnp(&child.pid, program.c_str(), actions.get(), attr.get(), argv.data(), environ) !=
      0)
    return std::nullopt;
  // The child cannot be reaped before we wait for it, so its id still names it here.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
  if (pidfd >= 0) {
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    child.pidfd.reset(pidfd);
  }
  return child;
}

Poll poll_child(const Child& child, Ended& ended) {
  siginfo_t info{};
  int rc = child.pidfd.get() >= 0
               ? ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child.pidfd.get()),
                          &info, WEXITED | WNOHANG)
               : ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG);
  if (rc != 0) {
    if (errno == EINTR) return Poll::Running;
    return Poll::Failed;
  }
  if (info.si_pid == 0) return Poll::Running;
  ended.exited_zero = info.si_code == CLD_EXITED && info.si_status == 0;
  return Poll::Ended;
}

void kill_child(const Child& child) {
  if (child.pidfd.get() >= 0) {
    ::syscall(SYS_pidfd_send_signal, child.pidfd.get(), SIGKILL, nullptr, 0);
  } else {
    ::kill(child.pid, SIGKILL);
  }
  // Reap it if it is gone within one poll period, so that no zombie is left behind; one that is
  // stuck in the kernel is left to the system rather than holding up the caller.
  auto until = Clock::now() + kPollPeriod;
  Ended ignored;
  while (poll_child(child, ignored) == Poll::Running && Clock::now() < until)
    sleep_for(std::chrono::milliseconds(1));
}

// One poll period. With a process descriptor the pause ends early when the child ends, so a
// quick program does not cost a whole period; the checks and the limit stay the same.
void pause_between_checks(const Child& child) {
  if (child.pidfd.get() >= 0) {
    pollfd p{child.pidfd.get(), POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(kPollPeriod.count()));
    if (rc >= 0 || errno == EINTR) return;
  }
  sleep_for(kPollPeriod);
}

// Waits for the child's end, polling every 30 ms. Answers nothing on a failed check or after the
// kill.
std::optional<Ended> wait_with_limit(const Child& child, unsigned limit_seconds,
                                     Clock::time_point started) {
  const auto limit = std::chrono::seconds(limit_seconds);
  for (;;) {
    Ended ended;
    switch (poll_child(child, ended)) {
      case Poll::Ended: return ended;
      case Poll::Failed: return std::nullopt;
      case Poll::Running: break;
    }
    if (Clock::now() - started > limit) {
      kill_child(child);
      return std::nullopt;
    }
    pause_between_checks(child);
  }
}

// Reads the pipe to its end. A descendant of the child may still hold the pipe open after the
// child ended; the read then gives up at the limit instead of blocking the caller forever.
std::optional<std::string> read_all(int fd, Clock::time_point give_up) {
  std::string out;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return out;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (rc < 0 && errno != EINTR) return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> run_capture_with_timeout(const std::string& program,
                                                    const std::vector<std::string>& args,
                                                    unsigned limit_seconds) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  Fd read_end(ends[0]), write_end(ends[1]);
  auto started = Clock::now();
  auto child = start(program, args, write_end.get());
  write_end.reset();  // our copy must go, or the read below would never see its end
  if (!child) return std::nullopt;
  auto ended = wait_with_limit(*child, limit_seconds, started);
  if (!ended) return std::nullopt;
  if (::fcntl(read_end.get(), F_SETFL, O_NONBLOCK) != 0) return std::nullopt;
  auto output = read_all(read_end.get(), started + std::chrono::seconds(limit_seconds));
  if (!output || !ended->exited_zero || !is_valid_utf8(*output)) return std::nullopt;
  return output;
}

void run_quiet_with_timeout(const std::string& program, const std::vector<std::string>& args,
                            unsigned limit_seconds) {
  auto started = Clock::now();
  auto child = start(program, args, -1);
  if (child) wait_with_limit(*child, limit_seconds, started);
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i < len) return false;
    auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < lo || second > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      auto b = static_cast<unsigned char>(bytes[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace quillmar::process
