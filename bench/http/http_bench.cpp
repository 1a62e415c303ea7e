// The native side of HTTP through the shell: events per second from a server-sent event stream
// and the rate of a 64 MiB body, each read through the HTTP plugin against the same stream read
// straight from a socket. The ratio is what the plugin costs before the bridge adds its own. Last,
// a 100 MiB body read slowly, with the most the plugin held meanwhile.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "shell/plugins/http/http_plugin.h"
#include "test_server.h"

using namespace quillmar::plugins::http;
using quillmar::plugins::Outcome;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads the whole answer of GET `path` from a plain socket; answers the body's byte count.
std::size_t raw_read(long port, const std::string& path) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ::send(fd, request.data(), request.size(), 0);
  static char buf[1 << 16];
  std::size_t total = 0;
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

// Reads GET `path` through the plugin to its end; answers the body's byte count and the number of
// reads it took.
std::pair<std::size_t, std::size_t> plugin_read(HttpPlugin& plugin, long port,
                                                const std::string& path,
                                                std::chrono::microseconds pause = {},
                                                std::size_t* most_held = nullptr) {
  auto rid =
      plugin.fetch({{"method", "GET"}, {"url", "http://127.0.0.1:" + std::to_string(port) + path}});
  std::promise<Outcome<Response>> sent;
  plugin.fetch_send(rid.value(), [&](Outcome<Response> r) { sent.set_value(std::move(r)); });
  auto response = sent.get_future().get();
  std::size_t total = 0, reads = 0;
  for (;;) {
    std::promise<Outcome<std::string>> p;
    plugin.fetch_read_body(response.value().rid, [&](auto r) { p.set_value(std::move(r)); });
    auto chunk = p.get_future().get();
    ++reads;
    if (!chunk || chunk.value().back() == 1) break;
    total += chunk.value().size() - 1;
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    if (most_held) *most_held = std::max(*most_held, plugin.buffered_bytes());
  }
  return {total, reads};
}

}  // namespace

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::atoi(argv[1]) : 200000;
  const std::size_t body_size = 64u << 20;
  testing::TestServer server;
  std::string event_stream;
  for (int i = 0; i < events; ++i) event_stream += "data: {\"n\":" + std::to_string(i) + "}\n\n";
  std::string body(body_size, 'b');
  const std::size_t slow_size = 100u << 20;
  std::string slow(slow_size, 's');
  server.on("/sse", [&](const testing::Received&, testing::Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
    // Written in many small pieces, as a live stream would be.
    for (std::size_t off = 0; off < event_stream.size(); off += 4096)
      c.send(event_stream.substr(off, 4096));
  });
  server.on("/body", [&](const testing::Received&, testing::Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body);
  });

  server.on("/slow", [&](const testing::Received&, testing::Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(slow.size()) +
           "\r\nConnection: close\r\n\r\n" + slow);
  });

  Options options;
  options.origin.port = server.port();
  HttpPlugin plugin(options);

  auto start = Clock::now();
  raw_read(server.port(), "/sse");
  double raw_sse = seconds_since(start);
  start = Clock::now();
  auto [sse_bytes, sse_reads] = plugin_read(plugin, server.port(), "/sse");
  double plugin_sse = seconds_since(start);

  start = Clock::now();
  raw_read(server.port(), "/body");
  double raw_body = seconds_since(start);
  start = Clock::now();
  auto [body_bytes, body_reads] = plugin_read(plugin, server.port(), "/body");
  double plugin_body = seconds_since(start);

  std::size_t most_held = 0;
  auto [slow_bytes, slow_reads] =
      plugin_read(plugin, server.port(), "/slow", std::chrono::milliseconds(5), &most_held);

  std::printf("sse events/s: plugin %.0f, socket %.0f, ratio %.2f (%zu bytes in %zu reads)\n",
              events / plugin_sse, events / raw_sse, raw_sse / plugin_sse, sse_bytes, sse_reads);
  std::printf("64 MiB body MiB/s: plugin %.0f, socket %.0f, ratio %.2f (%zu bytes in %zu reads)\n",
              body_bytes / plugin_body / 1048576.0, body_size / raw_body / 1048576.0,
              raw_body / plugin_body, body_bytes, body_reads);
  std::printf(
      "100 MiB body read slowly (5 ms a read): at most %zu KiB held by the plugin (limit %zu KiB) "
      "in %zu reads\n",
      most_held / 1024, kBodyBatchLimit / 1024, slow_reads);
  return sse_bytes == event_stream.size() && body_bytes == body_size && slow_bytes == slow_size &&
                 most_held <= kBodyBatchLimit
             ? 0
             : 1;
}
