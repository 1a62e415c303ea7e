/*
 * Tests HttpPlugin end to end against a real TestServer on the loopback interface. Most tests
 * register a handler that writes a raw answer, start a request through the fixture's helpers and
 * compare what the plugin delivers with what the server saw. The helpers turn the plugin's
 * callbacks into blocking calls by way of a promise and await. Each body chunk ends in one status
 * byte, 0 for data and 1 for the end, which the tests check or strip. Gate, promises and atomic
 * counters pass progress between the server's worker threads and the test.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "shell/plugins/http/http_plugin.h"
#include "test_server.h"

namespace quillmar::plugins::http {
namespace {

using testing::Connection;
using testing::Received;
using testing::TestServer;
using Bytes = std::string;
using namespace std::chrono_literals;

// Lets a handler hold its stream until the test has seen what it sent.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    // A count rather than a flag lets one gate pace several steps: after one open, wait(1) passes
    // while wait(2) still blocks. An open that comes before its wait is not lost.
    ++opened_;
    cv_.notify_all();
  }
  bool wait(int times) {
    std::unique_lock lock(mutex_);
    // The time limit lets a handler return even when the test gave up early; otherwise the
    // server's destructor would wait for that worker forever.
    return cv_.wait_for(lock, 10s, [&] { return opened_ >= times; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int opened_ = 0;
};

// Waits up to ten seconds for a callback's result. On a timeout there is no T to return, and
// returning would destroy promises that a late callback still refers to, so the whole test program
// is aborted. The future is used up by get, so each one can be awaited once.
template <class T>
T await(std::future<T>& f) {
  if (f.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "no answer";
    std::abort();
  }
  return f.get();
}

// Drops the status byte, so the three bytes 'b', '1', 0 give "b1". The chunk must not be empty,
// since end() - 1 would then be out of range.
std::string text(const Bytes& chunk) { return std::string(chunk.begin(), chunk.end() - 1); }

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep the cookie files of test programs running side by side
    // apart. Leftovers from an earlier process with the same id are removed before the plugin
    // starts.
    dir_ = std::filesystem::temp_directory_path() /
           ("http-plugin-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    plugin_ = make_plugin();
  }
  void TearDown() override {
    // The plugin goes first, so that its cookie directory is not removed while it is still alive.
    plugin_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Tests also call this a second time to stand for a new run of the program: the cookie file is
  // the same, but nothing held in memory carries over. The origin's port is the test server's,
  // which puts the server inside the plugin's allowed scope.
  std::unique_ptr<HttpPlugin> make_plugin() {
    Options options;
    options.origin.port = server_.port();
    options.cookie_file = dir_ / "data" / ".cookies";
    options.user_agent = "test-agent/1";
    return std::make_unique<HttpPlugin>(options);
  }

  // Headers become an array of [name, value] pairs, which keeps their order and any repeated
  // names. A body is given as an array of byte values, so {'x'} becomes [120]; null stands for no
  // body.
  nlohmann::json config(const std::string& method, const std::string& path,
                        const HeaderList& headers = {}, nlohmann::json data = nullptr) {
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto& [name, value] : headers) pairs.push_back(nlohmann::json::array({name, value}));
    return {{"method", method}, {"url", server_.url(path)}, {"headers", pairs}, {"data", data}};
  }

  Outcome<Response> send_rid(Rid rid) {
    std::promise<Outcome<Response>> p;
    auto f = p.get_future();
    // The callback refers to the local promise, which is valid because await does not return
    // before the callback has set it.
    plugin_->fetch_send(rid, [&p](Outcome<Response> r) { p.set_value(std::move(r)); });
    return await(f);
  }

  Outcome<Response> send(const nlohmann::json& cfg) {
    auto rid = plugin_->fetch(cfg);
    // A request refused by fetch and one that fails while sending reach the test as the same kind
    // of failure.
    if (!rid) return Failure{rid.error()};
    return send_rid(rid.value());
  }

  Outcome<Bytes> read(Rid body) {
    std::promise<Outcome<Bytes>> p;
    auto f = p.get_future();
    plugin_->fetch_read_body(body, [&p](Outcome<Bytes> r) { p.set_value(std::move(r)); });
    return await(f);
  }

  std::string read_all(Rid body) {
    std::string all;
    for (;;) {
      auto chunk = read(body);
      if (!chunk) {
        ADD_FAILURE() << chunk.error();
        return all;
      }
      // The end chunk is taken to carry no data, so its bytes are not added. A failed read is
      // recorded as a test failure and the text so far is returned, which keeps the loop from
      // running on.
      if (chunk.value().back() == 1) return all;
      all += text(chunk.value());
    }
  }

  TestServer server_;
  std::filesystem::path dir_;
  std::unique_ptr<HttpPlugin> plugin_;
};

const char* const kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

// Gives the byte expected at offset i, for example 36 * 7 % 251 = 1. The values repeat every 251
// bytes, which does not divide 64 KiB, so a lost or swapped piece shows up as a mismatch.
char pattern(std::size_t i) { return static_cast<char>(i * 7 % 251); }

// Serves `total` bytes of `pattern` as fast as the client takes them, counting what the socket
// accepted in `sent`; stops when the client goes away.
TestServer::Handler pattern_body(std::size_t total, std::atomic<std::size_t>& sent) {
  return [total, &sent](const Received&, Connection& c) {
    if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) +
                "\r\nConnection: close\r\n\r\n"))
      return;
    std::string piece(64 * 1024, '\0');
    for (std::size_t off = 0; off < total; off += piece.size()) {
      // Only the last piece shrinks: a total of 100000 is sent as 65536 and then 34464 bytes,
      // after which off equals total and the loop ends.
      piece.resize(std::min(piece.size(), total - off));
      for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = pattern(off + i);
      if (!c.send(piece)) return;
      // Counted only once the whole piece was accepted, so a piece stuck halfway in a full socket
      // is not included.
      sent += piece.size();
    }
  };
}

// Waits until `value` has left 0 and then stopped changing for a while (or 10 s have passed) and
// answers it.
std::size_t settled(const std::atomic<std::size_t>& value) {
  auto limit = std::chrono::steady_clock::now() + 10s;
  while (value.load() == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(5ms);
  // If the value never left 0, the limit has passed by now, the loop below is skipped and the
  // answer is 0. Otherwise it is sampled every 20 ms and counts as settled after more than 300 ms
  // without a change.
  std::size_t last = value.load();
  auto still_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(20ms);
    std::size_t now = value.load();
    if (now != last) {
      last = now;
      still_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - still_since > 300ms) {
      break;
    }
  }
  return last;
}

TEST_F(TransferTest, ServerSentEventsArriveWhileTheStreamIsOpen) {
  Gate gate;
  server_.on("/sse", [&](const Received&, Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
    for (int i = 1; i <= 3; ++i) {
      c.send("data: " + std::to_string(i) + "\n\n");
      if (!gate.wait(i)) return;
    }
  });
  auto r = send(config("GET", "/sse", {{"accept", "text/event-stream"}}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().status, 200);
  EXPECT_EQ(r.value().status_text, "OK");
  for (int i = 1; i <= 3; ++i) {
    // The server sends the next event only after this one was read: a buffering client would
    // never get here.
    auto chunk = read(r.value().rid);
    ASSERT_TRUE(chunk.ok()) << chunk.error();
    EXPECT_EQ(chunk.value().back(), 0);
    EXPECT_EQ(text(chunk.value()), "data: " + std::to_string(i) + "\n\n");
    gate.open();
  }
  // The answer names no Content-Length, so its body ends when the handler returns after the third
  // open and the server closes the connection.
  auto end = read(r.value().rid);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end.value(), Bytes{1});
  // The body id is freed after its end.
  EXPECT_FALSE(read(r.value().rid).ok());
}

TEST_F(TransferTest, CancellingMidBodyClosesTheConnection) {
  std::promise<bool> closed;
  server_.on("/sse", [&](const Received&, Connection& c) {
    // Without a Content-Length the body ends only with the connection, and the handler then just
    // waits. The client's cancel is therefore what must close it.
    c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\ndata: 1\n\n");
    closed.set_value(c.wait_closed(10000));
  });
  auto r = send(config("GET", "/sse"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(read(r.value().rid).ok());

  // A read that is waiting when the body is cancelled is answered, not left hanging.
  std::promise<Outcome<Bytes>> pending;
  // The only event was already read and the server sends no more, so this second read finds
  // nothing to take and is still waiting when the cancel arrives.
  auto pending_f = pending.get_future();
  plugin_->fetch_read_body(r.value().rid,
                           [&](Outcome<Bytes> b) { pending.set_value(std::move(b)); });
  plugin_->fetch_cancel_body(r.value().rid);
  auto answered = await(pending_f);
  ASSERT_FALSE(answered.ok());
  EXPECT_EQ(answered.error(), "Request cancelled");

  auto f = closed.get_future();
  EXPECT_TRUE(await(f));
  EXPECT_FALSE(read(r.value().rid).ok());
}

// The sockets of this process connected to `port`, each with whether it closes on exec.
std::vector<bool> client_sockets_close_on_exec(long port) {
  std::vector<bool> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // This fails for descriptors that are not connected sockets, such as files, the server's
    // listener and the directory being listed, and so filters them out.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    // The server's ends of the connections live in this process too, but their peer port is the
    // client's own, so only the plugin's sockets match.
    if (peer.sin_family != AF_INET || ntohs(peer.sin_port) != port) continue;
    out.push_back((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
  }
  return out;
}

TEST_F(TransferTest, ConnectionsAreNotInheritedByProgramsStartedMeanwhile) {
  // WebKit starts a new web process with what it inherits: a connection left open in one would
  // outlive the page that opened it.
  std::promise<bool> closed;
  server_.on("/sse", [&](const Received&, Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\ndata: 1\n\n");
    closed.set_value(c.wait_closed(10000));
  });
  auto r = send(config("GET", "/sse"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(read(r.value().rid).ok());
  // Checks the count and the flag together: one connection, marked close-on-exec. The read above
  // has shown that it is open, and the cancel below must come later or there would be nothing to
  // find.
  EXPECT_EQ(client_sockets_close_on_exec(server_.port()), std::vector<bool>{true});
  plugin_->fetch_cancel_body(r.value().rid);
  auto f = closed.get_future();
  EXPECT_TRUE(await(f));
}

TEST_F(TransferTest, CancellingBeforeTheAnswerAbortsTheRequest) {
  std::promise<bool> closed;
  server_.on("/hang",
             [&](const Received&, Connection& c) { closed.set_value(c.wait_closed(10000)); });
  auto rid = plugin_->fetch(config("GET", "/hang"));
  ASSERT_TRUE(rid.ok());
  std::promise<Outcome<Response>> p;
  auto f = p.get_future();
  plugin_->fetch_send(rid.value(), [&](Outcome<Response> r) { p.set_value(std::move(r)); });
  while (server_.received().empty()) std::this_thread::sleep_for(5ms);
  // The server has recorded the request by now, so the cancel meets one that is already sent and
  // waiting for its answer, not one still being set up.
  plugin_->fetch_cancel(rid.value());
  auto r = await(f);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Request cancelled");
  auto c = closed.get_future();
  EXPECT_TRUE(await(c));
}

TEST_F(TransferTest, CancellingBeforeSendingSendsNothing) {
  auto rid = plugin_->fetch(config("GET", "/echo"));
  ASSERT_TRUE(rid.ok());
  plugin_->fetch_cancel(rid.value());
  auto r = send_rid(rid.value());
  EXPECT_FALSE(r.ok());
  // No handler is registered for this path, but the server records requests for unknown paths too,
  // so an empty list shows that none arrived.
  EXPECT_TRUE(server_.received().empty());
}

TEST_F(TransferTest, ConcurrentStreamsAreIndependent) {
  Gate gate_a, gate_b;
  auto stream = [](Gate& gate, std::string name) {
    // The gate is shared with the test and captured by reference. The name is copied, because the
    // parameter is gone by the time the handler runs.
    return [&gate, name](const Received&, Connection& c) {
      c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + name + "1");
      if (gate.wait(1)) c.send(name + "2");
    };
  };
  server_.on("/a", stream(gate_a, "a"));
  server_.on("/b", stream(gate_b, "b"));
  auto a = send(config("GET", "/a"));
  auto b = send(config("GET", "/b"));
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.value().rid, b.value().rid);
  // The streams are read in the opposite order to their start, and b is then finished while a is
  // still held at its gate. A plugin that served bodies one after the other would get stuck here.
  EXPECT_EQ(text(read(b.value().rid).value()), "b1");
  EXPECT_EQ(text(read(a.value().rid).value()), "a1");
  gate_b.open();
  EXPECT_EQ(text(read(b.value().rid).value()), "b2");
  gate_a.open();
  EXPECT_EQ(text(read(a.value().rid).value()), "a2");
}

TEST_F(TransferTest, LargeBodyArrivesWholeAndInOrder) {
  std::string big(10 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  server_.on("/big", [&](const Received&, Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) +
           "\r\nConnection: close\r\n\r\n" + big);
  });
  auto r = send(config("GET", "/big"));
  ASSERT_TRUE(r.ok());
  // Nobody reads for a moment, so the transfer pauses at its limit and must resume cleanly.
  std::this_thread::sleep_for(200ms);
  std::string got = read_all(r.value().rid);
  EXPECT_EQ(got.size(), big.size());
  // Compared as a plain bool, since EXPECT_EQ would print both 10 MiB strings on a mismatch.
  EXPECT_TRUE(got == big);
}

TEST_F(TransferTest, AWaitingReadTakesWhatTheSocketHoldsNotOnePieceOfIt) {
  const std::string burst(1 << 20, 'b');
  Gate reading;
  server_.on("/burst", [&](const Received&, Connection& c) {
    if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(burst.size()) +
                "\r\nConnection: close\r\n\r\n"))
      return;
    // The body comes in one write once the page's read waits for it.
    reading.wait(1);
    // The gate opens right after the read was requested. The pause gives the plugin time to take
    // up that read, so that the burst meets a waiting reader instead of filling a buffer.
    std::this_thread::sleep_for(100ms);
    c.send(burst);
  });
  auto r = send(config("GET", "/burst"));
  ASSERT_TRUE(r.ok()) << r.error();
  std::promise<Outcome<Bytes>> p;
  auto f = p.get_future();
  plugin_->fetch_read_body(r.value().rid, [&p](Outcome<Bytes> b) { p.set_value(std::move(b)); });
  reading.open();
  auto first = await(f);
  ASSERT_TRUE(first.ok()) << first.error();
  // Loopback delivers a write in segments of about 64 KiB. Each read costs the page a round trip,
  // so the answer holds what the socket had, not one of curl's 16 KiB pieces of it.
  EXPECT_GT(first.value().size() - 1, std::size_t{16 * 1024});
  // Each size leaves out the status byte. If the first read held 65536 bytes, the later ones must
  // bring the other 983040 of the 1048576.
  EXPECT_EQ(first.value().size() - 1 + read_all(r.value().rid).size(), burst.size());
}

TEST_F(TransferTest, AnUnreadBodyHoldsAtMostOneBatchAndHoldsTheServerBack) {
  // 64 MiB is meant to be far more than the sockets on both sides hold, so a server that gets
  // through half of it shows that the client is buffering.
  constexpr std::size_t total = 64u << 20;
  std::atomic<std::size_t> sent{0};
  server_.on("/big", pattern_body(total, sent));
  auto r = send(config("GET", "/big"));
  ASSERT_TRUE(r.ok()) << r.error();

  // Nobody reads: the plugin keeps one batch and the rest stays in the sockets, so the server
  // stalls long before the end.
  std::size_t stalled_at = settled(sent);
  EXPECT_LT(stalled_at, total / 2);
  EXPECT_GT(plugin_->buffered_bytes(), 0u);
  EXPECT_LE(plugin_->buffered_bytes(), kBodyBatchLimit);

  std::size_t offset = 0, largest = 0;
  bool intact = true;
  for (;;) {
    auto chunk = read(r.value().rid);
    ASSERT_TRUE(chunk.ok()) << chunk.error();
    if (chunk.value().back() == 1) break;
    std::size_t size = chunk.value().size() - 1;
    largest = std::max(largest, size);
    // Checking stops at the first wrong byte. The offset makes the position absolute, so the
    // pattern must continue unbroken from one chunk to the next.
    for (std::size_t i = 0; i < size && intact; ++i)
      intact = chunk.value()[i] == pattern(offset + i);
    offset += size;
    // The limit must hold during reading too, when every read makes room and lets the transfer go
    // on.
    EXPECT_LE(plugin_->buffered_bytes(), kBodyBatchLimit);
  }
  EXPECT_EQ(offset, total);
  EXPECT_TRUE(intact);
  // A server that keeps up fills batches close to the limit (curl hands over pieces of up to a few
  // KiB, so a batch stops short by less than one of them).
  EXPECT_GT(largest, kBodyBatchLimit / 2);
  EXPECT_EQ(plugin_->buffered_bytes(), 0u);
}

TEST_F(TransferTest, CancellingInTheMiddleOfABatchedBodyFreesItsBytesAtOnce) {
  constexpr std::size_t total = 64u << 20;
  std::atomic<std::size_t> sent{0};
  std::promise<void> served;
  // Wraps the pattern handler to signal when it returns, which happens either after the last byte
  // or at the first failed send. The check on sent at the end tells the two apart.
  server_.on("/big", [&, handler = pattern_body(total, sent)](const Received& r, Connection& c) {
    handler(r, c);
    served.set_value();
  });
  auto r = send(config("GET", "/big"));
  ASSERT_TRUE(r.ok()) << r.error();
  auto first = read(r.value().rid);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_EQ(first.value().back(), 0);
  // The next batch fills up behind the read.
  settled(sent);
  ASSERT_GT(plugin_->buffered_bytes(), 0u);

  plugin_->fetch_cancel_body(r.value().rid);
  // Calls are handled in order, so this read is answered after the cancel took effect.
  EXPECT_FALSE(read(r.value().rid).ok());
  EXPECT_EQ(plugin_->buffered_bytes(), 0u);
  // The server's next write fails once the connection is gone.
  auto done = served.get_future();
  EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_LT(sent.load(), total);
}

TEST_F(TransferTest, SendsThePageHeadersAndTheDefaults) {
  server_.on("/echo", [](const Received&, Connection& c) { c.send(kOk); });
  struct Case {
    const char* name;
    nlohmann::json config;
    std::vector<std::pair<std::string, std::string>> expected;  // name → value; "" absent
    std::string body;
  };
  std::vector<Case> cases = {
      {"post without body",
       config("POST", "/echo", {{"Authorization", "Bearer tok"}}),
       {{"content-length", "0"},
        {"authorization", "Bearer tok"},
        {"accept", "*/*"},
        {"user-agent", "test-agent/1"},
        {"content-type", ""},
        {"expect", ""}},
       ""},
      {"post with json body",
       config("POST", "/echo", {{"content-type", "application/json"}},
              nlohmann::json::array({'{', '}'})),
       {{"content-length", "2"}, {"content-type", "application/json"}},
       "{}"},
      {"page's own accept and agent",
       config("GET", "/echo", {{"Accept", "text/event-stream"}, {"User-Agent", "page"}}),
       {{"accept", "text/event-stream"}, {"user-agent", "page"}, {"content-length", ""}},
       ""},
      {"range asks for identity",
       config("GET", "/echo", {{"range", "bytes=0-1"}}),
       {{"accept-encoding", "identity"}},
       ""},
      {"delete", config("DELETE", "/echo"), {{"content-length", ""}}, ""},
  };
  for (const auto& c : cases) {
    // Requests run one at a time and the list only grows, so its length before sending is the
    // index of this case's request.
    std::size_t before = server_.received().size();
    auto r = send(c.config);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    read_all(r.value().rid);
    auto got = server_.received().at(before);
    EXPECT_EQ(got.method, c.config["method"].get<std::string>()) << c.name;
    EXPECT_EQ(got.body, c.body) << c.name;
    for (const auto& [name, value] : c.expected) {
      if (value.empty()) {
        // An empty expected value means the header must be missing, so a case cannot ask for a
        // header that is present but empty.
        EXPECT_EQ(got.count(name), 0) << c.name << ": " << name;
      } else {
        // header() answers the first match only. The count is what catches a default sent in
        // addition to the page's own value.
        EXPECT_EQ(got.count(name), 1) << c.name << ": " << name;
        EXPECT_EQ(got.header(name), value) << c.name << ": " << name;
      }
    }
  }
}

TEST_F(TransferTest, ErrorStatusesAreAnswersAndHeadersComeBack) {
  server_.on("/missing", [](const Received&, Connection& c) {
    c.send("HTTP/1.1 404 Not Found\r\nX-Why: gone\r\nContent-Length: 4\r\n\r\nnope");
  });
  auto r = send(config("GET", "/missing"));
  // An HTTP error status is a successful outcome here; failures are kept for requests that got no
  // usable answer.
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().status, 404);
  EXPECT_EQ(r.value().status_text, "Not Found");
  auto json = r.value().to_json();
  EXPECT_EQ(json["url"], server_.url("/missing"));
  EXPECT_NE(std::find(json["headers"].begin(), json["headers"].end(),
                      nlohmann::json::array({"X-Why", "gone"})),
            json["headers"].end());
  EXPECT_EQ(read_all(r.value().rid), "nope");
}

TEST_F(TransferTest, RedirectsAreFollowedOnlyInsideTheScope) {
  server_.on("/ok", [](const Received&, Connection& c) { c.send(kOk); });
  server_.on("/inside", [](const Received&, Connection& c) {
    c.send("HTTP/1.1 303 See Other\r\nLocation: /ok\r\nContent-Length: 0\r\n\r\n");
  });
  server_.on("/outside", [](const Received&, Connection& c) {
    c.send("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/steal\r\nContent-Length: 0\r\n\r\n");
  });
  // Everything between the slashes and the @ is user name and password, so the real host is the
  // one after it. A scope check that only compared the start of the text would let this through.
  server_.on("/userinfo", [this](const Received&, Connection& c) {
    c.send("HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.1:" +
           std::to_string(server_.port()) + "@evil.example/\r\nContent-Length: 0\r\n\r\n");
  });

  auto in = send(config("POST", "/inside", {}, {'x'}));
  ASSERT_TRUE(in.ok()) << in.error();
  EXPECT_EQ(in.value().status, 200);
  EXPECT_EQ(in.value().url, server_.url("/ok"));
  EXPECT_EQ(server_.received().back().method, "GET");  // 303 turns a POST into a GET
  EXPECT_EQ(read_all(in.value().rid), "ok");

  for (const char* path : {"/outside", "/userinfo"}) {
    auto out = send(config("GET", path));
    ASSERT_FALSE(out.ok()) << path;
    EXPECT_NE(out.error().find("url not allowed on the configured scope"), std::string::npos)
        << out.error();
  }
  // The last request the server saw is the one that was answered with the redirect, so nothing
  // further was sent to it.
  EXPECT_EQ(server_.received().back().target, "/userinfo");

  auto cfg = config("GET", "/inside");
  // With no redirects allowed, the 303 itself is the answer instead of an error.
  cfg["maxRedirections"] = 0;
  auto kept = send(cfg);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept.value().status, 303);
}

TEST_F(TransferTest, CookiesPersistInAFileOnlyTheUserCanRead) {
  server_.on("/login", [](const Received&, Connection& c) {
    // Max-Age gives the cookie a lifetime of its own, so it is not bound to the session that
    // received it.
    c.send(
        "HTTP/1.1 200 OK\r\nSet-Cookie: session=abc123; Max-Age=3600; Path=/\r\n"
        "Content-Length: 2\r\n\r\nok");
  });
  server_.on("/echo", [](const Received&, Connection& c) { c.send(kOk); });
  auto r = send(config("GET", "/login"));
  ASSERT_TRUE(r.ok());
  read_all(r.value().rid);

  auto file = dir_ / "data" / ".cookies";
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask keeps only the permission bits; 0600 is read and write for the owner and nothing for
  // group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(content.find("abc123"), std::string::npos);

  // A new run reads the jar back and sends the cookie.
  plugin_ = make_plugin();
  auto again = send(config("GET", "/echo"));
  ASSERT_TRUE(again.ok());
  read_all(again.value().rid);
  EXPECT_EQ(server_.received().back().header("cookie"), "session=abc123");
}

TEST_F(TransferTest, AGarbageCookieFileIsSkipped) {
  // The plugin from SetUp started without this file, so the directory and the file are made by
  // hand and a second plugin is created to read them.
  std::filesystem::create_directories(dir_ / "data");
  std::ofstream(dir_ / "data" / ".cookies") << "\x01\x02 not a cookie\n\t\t\t\n#comment\n";
  ::chmod((dir_ / "data" / ".cookies").c_str(), 0644);
  server_.on("/echo", [](const Received&, Connection& c) { c.send(kOk); });
  plugin_ = make_plugin();
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "data" / ".cookies").c_str(), &info), 0);
  // The test set the file to 0644, so the plugin must tighten the mode even of a file whose
  // content it cannot use.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto r = send(config("GET", "/echo"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_all(r.value().rid), "ok");
}

TEST_F(TransferTest, TheEnvironmentsProxyIsNeverUsed) {
  server_.on("/echo", [](const Received&, Connection& c) { c.send(kOk); });
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  auto r = send(config("GET", "/echo"));
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("ALL_PROXY");
  // The variables are cleared before the first ASSERT, which returns from the test on failure and
  // would leave them set for later tests in this process.
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_all(r.value().rid), "ok");
  EXPECT_EQ(server_.received().back().target, "/echo");
}

TEST_F(TransferTest, RefusalsAndNetworkFailuresAreErrorTexts) {
  // The refusal comes from fetch itself, before there is an id to send.
  auto refused = plugin_->fetch(
      {{"method", "GET"}, {"url", "http://127.0.0.1:1/x"}, {"headers", nlohmann::json::array()}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "url not allowed on the configured scope: http://127.0.0.1:1/x");

  // Nothing listens on the origin's port once the server is gone.
  TestServer* gone = new TestServer();
  long port = gone->port();
  delete gone;
  Options options;
  options.origin.port = port;
  // A separate plugin is needed because the fixture's one is scoped to the live server's port and
  // would refuse this URL instead of trying to connect.
  HttpPlugin lonely(options);
  auto rid =
      lonely.fetch({{"method", "GET"}, {"url", "http://127.0.0.1:" + std::to_string(port) + "/"}});
  ASSERT_TRUE(rid.ok());
  std::promise<Outcome<Response>> p;
  auto f = p.get_future();
  lonely.fetch_send(rid.value(), [&](Outcome<Response> r) { p.set_value(std::move(r)); });
  auto r = await(f);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("error sending request for url"), std::string::npos) << r.error();
}

TEST_F(TransferTest, NoContentAnswersEndAtOnce) {
  server_.on("/none",
             [](const Received&, Connection& c) { c.send("HTTP/1.1 204 No Content\r\n\r\n"); });
  auto r = send(config("DELETE", "/none"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().status, 204);
  // A 204 has no body, so the very first read must give the end mark alone, even though the answer
  // carries no Content-Length.
  EXPECT_EQ(read(r.value().rid).value(), Bytes{1});
}

}  // namespace
}  // namespace quillmar::plugins::http
