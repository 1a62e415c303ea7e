// A stand-in for the agent executable, for tests and benchmarks. It is configured by small files
// in its own directory, read afresh on every use so a test can change them while it runs:
//   version-output   bytes that `version` prints (default "1.0.0\n")
//   version-exit     exit status of `version` (default 0)
//   version-sleep    seconds `version` sleeps before printing (default 0)
//   agent-version    daemonVersion the agent reports (default: first line of version-output)
//   agent-mode       normal | hang | error (503) | garbage | no-version (default normal)
//   shutdown-status  status answered to POST /api/shutdown (default 200)
//   ignore-shutdown  when present, the agent keeps running after a shutdown request
//   shutdown-trickle when present, the shutdown answer's body comes a byte every 100 ms (8 s)
//   agent-idle       when present, `agent` never listens and just stays alive
// It appends every request, with its headers in order, to requests.log and one line per run
// ("agent <pid>" or "version") to runs.log in the same directory.
//
//   fake-quillmar version | agent | idle
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path dir() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

std::optional<std::string> setting(const char* name) {
  std::ifstream in(dir() / name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string trimmed(std::string s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

int number_setting(const char* name, int fallback) {
  auto value = setting(name);
  return value && !trimmed(*value).empty() ? std::stoi(trimmed(*value)) : fallback;
}

void append(const char* file, const std::string& text) {
  std::ofstream(dir() / file, std::ios::app | std::ios::binary) << text << std::flush;
}

std::string version_output() { return setting("version-output").value_or("1.0.0\n"); }

int run_version() {
  append("runs.log", "version\n");
  if (int seconds = number_setting("version-sleep", 0)) ::sleep(static_cast<unsigned>(seconds));
  auto out = version_output();
  std::fwrite(out.data(), 1, out.size(), stdout);
  return number_setting("version-exit", 0);
}

bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void respond(int fd, int status, const std::string& body) {
  send_all(fd, "HTTP/1.1 " + std::to_string(status) +
                   " Fake\r\ncontent-type: application/json\r\n"
                   "content-length: " +
                   std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n" + body);
}

// Sends the head at once and the body a byte at a time, until it is all sent or the client left.
void respond_slowly(int fd, int status, const std::string& body) {
  if (!send_all(fd, "HTTP/1.1 " + std::to_string(status) +
                        " Fake\r\ncontent-type: application/json\r\ncontent-length: " +
                        std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n")) {
    return;
  }
  for (char c : body) {
    ::usleep(100'000);
    if (!send_all(fd, std::string(1, c))) return;
  }
}

// Reads one request: head and, by its content-length, the body. Nothing on a broken connection.
std::optional<std::string> read_request(int fd, std::string& head, std::string& body) {
  std::string data;
  char buffer[4096];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  head = data.substr(0, head_end);
  body = data.substr(head_end + 4);
  std::size_t length = 0;
  std::string lower = head;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
    length = std::stoul(lower.substr(at + 17));
  while (body.size() < length) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  return head.substr(0, head.find("\r\n"));
}

int run_agent() {
  append("runs.log", "agent " + std::to_string(::getpid()) + "\n");
  if (setting("agent-idle")) {
    for (;;) ::pause();
  }
  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(36121);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server, 64) != 0) {
    append("runs.log", "bind failed\n");
    return 3;
  }
  std::vector<int> held;  // connections a hanging agent never answers
  for (;;) {
    int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    auto mode = trimmed(setting("agent-mode").value_or("normal"));
    std::string head, body;
    auto request_line = read_request(client, head, body);
    if (!request_line) {
      ::close(client);
      continue;
    }
    append("requests.log", "> " + head + "\r\n" + "body: " + body + "\r\n\r\n");
    if (mode == "hang") {
      held.push_back(client);
      continue;
    }
    bool shutdown = false;
    if (request_line->rfind("GET /api/status ", 0) == 0) {
      auto version = setting("agent-version");
      std::string v = version ? trimmed(*version)
                              : trimmed(version_output().substr(0, version_output().find('\n')));
      if (mode == "error") {
        respond(client, 503, "{\"daemonVersion\":\"" + v + "\"}");
      } else if (mode == "garbage") {
        respond(client, 200, "<html>not json</html>");
      } else if (mode == "no-version") {
        respond(client, 200, "{\"ok\":true,\"sessions\":[]}");
      } else {
        respond(client, 200,
                "{\"ok\":true,\"daemonVersion\":\"" + v + "\",\"nested\":{\"daemonVersion\":1}}");
      }
    } else if (request_line->rfind("POST /api/shutdown ", 0) == 0) {
      int status = number_setting("shutdown-status", 200);
      if (setting("shutdown-trickle")) {
        respond_slowly(client, status, std::string(80, ' '));
      } else {
        respond(client, status, "{}");
      }
      shutdown = !setting("ignore-shutdown");
    } else if (request_line->rfind("POST /api/sessions/terminate-all ", 0) == 0) {
      respond(client, mode == "error" ? 500 : 200, "{}");
    } else {
      respond(client, 404, "{}");
    }
    ::close(client);
    if (shutdown) return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "version") return run_version();
  if (command == "agent") return run_agent();
  if (command == "idle") {
    for (;;) ::pause();
  }
  std::fprintf(stderr, "usage: fake-quillmar version | agent | idle\n");
  return 2;
}
