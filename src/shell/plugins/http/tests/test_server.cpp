/*
 * Implements the loopback HTTP server that the transfer tests talk to. The constructor binds and
 * listens before it starts the acceptor thread, so a URL is usable as soon as the object exists.
 * accept_loop gives each connection a worker thread, where serve reads one request, records it and
 * lets the handler registered for its path write the answer. While the threads run, mutex_ guards
 * the handlers, the recorded requests and the worker list.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quillmar::plugins::http::testing {

int Received::count(const std::string& name) const {
  return static_cast<int>(std::count_if(headers.begin(), headers.end(),
                                        [&](const auto& h) { return h.first == name; }));
}

std::string Received::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return {};
}

bool Connection::send(const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    // A send may take only part of the bytes, so off moves on by what was accepted. MSG_NOSIGNAL
    // turns a vanished client into a false return instead of a SIGPIPE that would end the test
    // program.
    ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

bool Connection::wait_closed(int limit_ms) {
  pollfd p{fd_, POLLIN, 0};
  while (::poll(&p, 1, limit_ms) > 0) {
    char buf[256];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

TestServer::TestServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 64);
  // The address was bound with port 0, so the kernel chose a free port, and it has to be read back
  // here.
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestServer::~TestServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  // Joining the acceptor before closing keeps the descriptor number from being reused under
  // accept4. After it no worker can be added, so the list is walked without the lock.
  acceptor_.join();
  ::close(listener_);
  for (auto& w : workers_) w.join();
}

std::string TestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestServer::on(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

std::vector<Received> TestServer::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

void TestServer::accept_loop() {
  while (!stopping_) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestServer::serve(int fd) {
  std::string data;
  char buf[65536];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  Received r;
  std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  auto sp1 = first.find(' ');
  auto sp2 = first.find(' ', sp1 + 1);
  r.method = first.substr(0, sp1);
  r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  // With no header lines line_end is npos, and npos + 2 would wrap round to 1, so the loop is
  // skipped by starting at the end.
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    r.headers.emplace_back(name, value);
    pos = end + 2;
  }
  std::size_t length = 0;
  if (auto cl = r.header("content-length"); !cl.empty()) length = std::stoul(cl);
  // The last recv may have read past the blank line, so the body starts with those bytes and only
  // the remainder is awaited.
  r.body = data.substr(head_end + 4);
  while (r.body.size() < length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    r.body.append(buf, static_cast<std::size_t>(n));
  }

  Handler handler;
  {
    // The request is recorded before its handler runs, so a test can see it while the answer is
    // held back. The handler is copied out and called unlocked, because it may block for seconds.
    std::lock_guard lock(mutex_);
    received_.push_back(r);
    std::string path = r.target.substr(0, r.target.find('?'));
    if (auto it = handlers_.find(path); it != handlers_.end()) handler = it->second;
  }
  Connection connection(fd);
  if (handler) {
    handler(r, connection);
  } else {
    connection.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace quillmar::plugins::http::testing
