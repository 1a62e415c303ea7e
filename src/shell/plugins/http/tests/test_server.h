// A small HTTP/1.1 server on 127.0.0.1 for the transfer tests: one thread per connection, one
// request per connection, and handlers that write the raw answer themselves so that a test can
// hold a stream open, send it piece by piece and see when the client goes away.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillmar::plugins::http::testing {

struct Received {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  int count(const std::string& name) const;
  std::string header(const std::string& name) const;
};

class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  bool send(const std::string& bytes);
  // Waits (at most `limit_ms`) for the client to close the connection.
  bool wait_closed(int limit_ms);

 private:
  int fd_;
};

class TestServer {
 public:
  using Handler = std::function<void(const Received&, Connection&)>;

  TestServer();
  ~TestServer();

  long port() const { return port_; }
  std::string url(const std::string& path) const;
  void on(const std::string& path, Handler handler);
  std::vector<Received> received();

 private:
  void accept_loop();
  void serve(int fd);

  int listener_ = -1;
  long port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<Received> received_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace quillmar::plugins::http::testing
