// The updater against a local HTTPS server (openssl s_server) with a throw-away certificate.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "shell/plugins/updater/minisign.h"
#include "shell/plugins/updater/updater.h"
#include "tools.h"

namespace quillmar::plugins::updater {
namespace {

using namespace testing;

// Binding to port 0 lets the kernel choose a port, which getsockname then reads back. The socket
// is closed before returning because openssl has to bind the same port itself.
long free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Probes with a bare TCP connection that is dropped at once, without a TLS handshake.
bool accepts(long port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The configured public key and the manifest's signature are both the base64 form of a whole
// minisign text, line breaks included.
std::string b64(const std::string& s) {
  return base64_encode({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// Gives a test its own directory: `www` is what the server hands out, `app` holds the installed
// AppImage, and keys and certificate lie beside them. The updater trusts keys_; other_ makes
// signatures that are well formed but come from the wrong key. The AppImage path and the test
// authority travel in environment variables of the whole process, so TearDown must take them out
// again.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef QUILLMAR_TEST_BUILD
    GTEST_SKIP() << "only test builds trust a test certificate";
#endif
    if (!have("minisign") || !have("openssl")) GTEST_SKIP() << "minisign or openssl is missing";
    dir_ = fresh_dir("install");
    www_ = dir_ / "www";
    std::filesystem::create_directories(www_);
    std::filesystem::create_directories(dir_ / "app");
    ASSERT_TRUE(
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
            "-keyout " +
            quote(dir_ / "key.pem") + " -out " + quote(dir_ / "cert.pem") +
            " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"));
    keys_ = make_keys(dir_, "release");
    other_ = make_keys(dir_, "other");

    port_ = free_port();
    // Everything the child needs is prepared before the fork.
    const std::string accept = "127.0.0.1:" + std::to_string(port_);
    const std::string cert = (dir_ / "cert.pem").string(), key = (dir_ / "key.pem").string();
    const std::string www = www_.string();
    server_ = ::fork();
    if (server_ == 0) {
      // -WWW serves files relative to the working directory. The certificate and key paths are
      // opened after this change, so they must be absolute. The child leaves with _exit to avoid
      // running the test program's exit handlers and flushing its copied output buffers.
      if (::chdir(www.c_str()) != 0) ::_exit(127);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(),
               "-key", key.c_str(), "-WWW", "-quiet", nullptr);
      ::_exit(127);
    }
    // Waits at most 200 × 25 ms, about 5 seconds, and stops at the first accepted connection.
    for (int i = 0; i < 200 && !accepts(port_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(accepts(port_));
    ::setenv("QUILLMAR_TEST_UPDATER_CA", (dir_ / "cert.pem").c_str(), 1);

    // APPIMAGE tells the updater which file to replace. The mode 0750 set on it is distinctive
    // enough for a test to see whether the new file takes over the old one's permissions.
    appimage_ = dir_ / "app" / "Quillmar.AppImage";
    write_file(appimage_, "old version");
    ::chmod(appimage_.c_str(), 0750);
    ::setenv("APPIMAGE", appimage_.c_str(), 1);
    // 3 × 1,048,576 + 17 = 3,145,745 bytes: above the 1 MiB limit tried below, and not a multiple
    // of the usual buffer sizes, so the last short piece counts as well.
    new_content_ = std::string(3 * 1024 * 1024 + 17, 'n');
  }

  void TearDown() override {
    // TearDown also runs when SetUp skipped or failed, and server_ is then still -1 if no fork
    // took place. kill with -1 would signal every process this user may signal, so the test is
    // essential. waitpid reaps the child.
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
    ::unsetenv("APPIMAGE");
    ::unsetenv("QUILLMAR_TEST_UPDATER_CA");
    std::filesystem::remove_all(dir_);
  }

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // Publishes `content` as the package with a signature by `signer` over `signed_content`.
  void publish(const std::string& version, const std::string& content, const KeyPair& signer,
               const std::string& signed_content, bool legacy = false) {
    // The signature is made over a separate file outside `www`, so a test can serve one content
    // and sign another.
    write_file(www_ / "Quillmar.AppImage", content);
    write_file(dir_ / "signed", signed_content);
    std::string sig = sign(signer, dir_ / "signed", legacy);
    // nlohmann::json turns a braced list of pairs that start with a text into an object. The
    // doubled braces under `platforms` thus give one entry, keyed by the current platform, that
    // holds url and signature.
    nlohmann::json m = {{"version", version},
                        {"notes", "Faster start"},
                        {"pub_date", "2026-12-01T10:00:00Z"},
                        {"platforms",
                         {{current_platform(),
                           {{"url", base() + "/Quillmar.AppImage"}, {"signature", b64(sig)}}}}}};
    write_file(www_ / "updater.json", m.dump());
  }

  // Without arguments this points at the manifest written by publish. The running version is
  // 2.17.5, so a published 2.18.0 is an update while 2.17.5 and 2.17.4 are not.
  Updater updater(std::vector<std::string> endpoints = {},
                  std::uint64_t max_package_bytes = kMaxPackageBytes) {
    UpdaterConfig c;
    c.max_package_bytes = max_package_bytes;
    c.endpoints =
        endpoints.empty() ? std::vector<std::string>{base() + "/updater.json"} : endpoints;
    c.pubkey = b64(keys_.pub_text());
    c.current_version = "2.17.5";
    return Updater(c);
  }

  // Lists whatever lies beside the AppImage, so a temporary download is noticed under any name.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "app")) {
      if (e.path() != appimage_) names.push_back(e.path().filename().string());
    }
    return names;
  }

  std::filesystem::path dir_, www_, appimage_;
  KeyPair keys_, other_;
  long port_ = 0;
  // -1 means that no server was started.
  pid_t server_ = -1;
  std::string new_content_;
};

TEST_F(InstallTest, AGoodSignatureReplacesTheAppImage) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    // The first round replaced the file, so the second has to start from the old content again.
    write_file(appimage_, "old version");
    publish("2.18.0", new_content_, keys_, new_content_, legacy);
    auto u = updater();
    auto found = u.check({});
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found.value().has_value());
    auto record = found.value()->to_json();
    EXPECT_EQ(record["version"], "2.18.0");
    EXPECT_EQ(record["currentVersion"], "2.17.5");
    EXPECT_EQ(record["body"], "Faster start");
    EXPECT_EQ(record["date"], "2026-12-01T10:00:00Z");
    EXPECT_EQ(record["rawJson"]["version"], "2.18.0");

    std::vector<nlohmann::json> events;
    auto done = u.download_and_install(found.value()->rid, {},
                                       [&](const nlohmann::json& e) { events.push_back(e); });
    ASSERT_TRUE(done.ok()) << done.error();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes on a mismatch.
    EXPECT_TRUE(read_file(appimage_) == new_content_);
    struct stat info {};
    ::stat(appimage_.c_str(), &info);
    // The mask drops the file type and keeps the permission bits, which must have come over from
    // the replaced file.
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_TRUE(leftovers().empty());

    // Started, at least one Progress, and Finished. The loop below leaves out the first and last
    // event and adds up the chunk lengths, which must give the 3,145,745 bytes of the package.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["event"], "Started");
    EXPECT_EQ(events.back(), nlohmann::json({{"event", "Finished"}}));
    std::size_t total = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["event"], "Progress");
      total += events[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(total, new_content_.size());
    // The id is used up.
    EXPECT_FALSE(u.download_and_install(found.value()->rid, {}, [](const nlohmann::json&) {}).ok());
  }
}

// The limit is inclusive. With a package of 3,145,745 bytes, limits of 1,048,576 and 3,145,744
// refuse it and 3,145,745 lets it through. The package and its signature are good in all three
// cases, so size alone decides.
TEST_F(InstallTest, APackageBeyondTheSizeLimitIsCutOffAndRemoved) {
  publish("2.18.0", new_content_, keys_, new_content_);
  struct Case {
    std::uint64_t limit;
    bool installs;
  } cases[] = {{1024 * 1024, false}, {new_content_.size() - 1, false}, {new_content_.size(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    write_file(appimage_, "old version");
    auto u = updater({}, c.limit);
    auto found = u.check({});
    // found.value() is an optional, so this asks for a good answer and for an update in it.
    ASSERT_TRUE(found.ok() && found.value());
    auto done = u.download_and_install(found.value()->rid, {}, [](const nlohmann::json&) {});
    EXPECT_EQ(done.ok(), c.installs);
    if (!c.installs) {
      EXPECT_EQ(done.error(), "the update package is larger than the limit of " +
                                  std::to_string(c.limit) + " bytes: " + base() +
                                  "/Quillmar.AppImage");
    }
    // Checks both directions: new content after an install, anything else after a refusal.
    EXPECT_EQ(read_file(appimage_) == new_content_, c.installs);
    EXPECT_TRUE(leftovers().empty());
  }
}

// A file must match in name and in age to be cleared. The first has the download name and is 48
// hours old, the second has the name but is new, and the third is old but has another name.
TEST_F(InstallTest, OldLeftoverDownloadsAreClearedYoungOnesKept) {
  auto old_leftover = dir_ / "app" / ".Quillmar.AppImage.update-AAAAAA";
  auto young_leftover = dir_ / "app" / ".Quillmar.AppImage.update-BBBBBB";
  auto unrelated = dir_ / "app" / "notes.txt";
  for (const auto& p : {old_leftover, young_leftover, unrelated}) write_file(p, "x");
  auto two_days_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  // The times are set after the files are written, because writing sets them to now.
  std::filesystem::last_write_time(old_leftover, two_days_ago);
  std::filesystem::last_write_time(unrelated, two_days_ago);
  publish("2.18.0", new_content_, keys_, new_content_);
  auto u = updater();
  auto found = u.check({});
  ASSERT_TRUE(found.ok() && found.value());
  ASSERT_TRUE(u.download_and_install(found.value()->rid, {}, [](const nlohmann::json&) {}).ok());
  EXPECT_FALSE(std::filesystem::exists(old_leftover));
  EXPECT_TRUE(std::filesystem::exists(young_leftover));
  EXPECT_TRUE(std::filesystem::exists(unrelated));
  std::filesystem::remove(young_leftover);
  std::filesystem::remove(unrelated);
}

// Both signatures are genuine minisign output. One comes from a key the updater does not trust,
// over the right bytes; the other comes from the trusted key, over five bytes more than the server
// delivers. check still reports the update, so the refusal belongs to the install.
TEST_F(InstallTest, ABadSignatureInstallsNothing) {
  struct Case {
    const char* name;
    const KeyPair* signer;
    std::string signed_content;
  };
  std::vector<Case> cases = {
      {"another key", &other_, new_content_},
      {"signature of other bytes", &keys_, new_content_ + "extra"},
  };
  for (const auto& c : cases) {
    publish("2.18.0", new_content_, *c.signer, c.signed_content);
    auto u = updater();
    auto found = u.check({});
    ASSERT_TRUE(found.ok() && found.value()) << c.name;
    auto done = u.download_and_install(found.value()->rid, {}, [](const nlohmann::json&) {});
    ASSERT_FALSE(done.ok()) << c.name;
    EXPECT_NE(done.error().find("signature"), std::string::npos) << done.error();
    EXPECT_EQ(read_file(appimage_), "old version") << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
}

// Package and signature are good in the first two steps, so the version comparison alone decides
// that there is no update. Having no update is a successful answer with an empty optional, whereas
// the later steps expect failures.
TEST_F(InstallTest, CheckAnswersAndRefusals) {
  publish("2.17.5", new_content_, keys_, new_content_);
  EXPECT_FALSE(updater().check({}).value().has_value()) << "same version is no update";

  publish("2.17.4", new_content_, keys_, new_content_);
  EXPECT_FALSE(updater().check({}).value().has_value()) << "older version is no update";

  // Same host and port, but plain http. The exact text shows that the scheme was refused, not that
  // a connection failed.
  auto plain = updater({"http://127.0.0.1:" + std::to_string(port_) + "/updater.json"}).check({});
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "update endpoints must use https: http://127.0.0.1:" +
                               std::to_string(port_) + "/updater.json");

  write_file(www_ / "updater.json", "<html>oops</html>");
  auto broken = updater().check({});
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "the update manifest is invalid: not valid JSON");

  // Without the test authority the certificate is not trusted.
  ::unsetenv("QUILLMAR_TEST_UPDATER_CA");
  // This step comes last because the variable stays unset for the rest of the test. TearDown may
  // unset it again without harm.
  auto untrusted = updater().check({});
  ASSERT_FALSE(untrusted.ok());
  EXPECT_NE(untrusted.error().find("error sending request for url"), std::string::npos)
      << untrusted.error();
}

TEST_F(InstallTest, AReleaseMadeByTheSigningToolInstalls) {
  if (!have("node")) GTEST_SKIP() << "node is missing";
  write_file(www_ / "Quillmar.AppImage", new_content_);
  // Line breaks, quotes and a tab have to be escaped in the manifest's JSON; the body compared
  // below must come back unchanged.
  write_file(dir_ / "notes.md", "Line one\n\"quoted\" and tab\t.\n");
  // The tool's default trusted comment (with tabs) is used here.
  ASSERT_TRUE(run(std::string("node ") + QUILLMAR_SOURCE_DIR +
                  "/tools/sign-release/sign-release.mjs" + " --secret-key " + quote(keys_.sec) +
                  " --package " + quote(www_ / "Quillmar.AppImage") + " --version 2.18.1 --url " +
                  base() + "/Quillmar.AppImage --notes-file " + quote(dir_ / "notes.md") +
                  " --platform " + current_platform() + " --output " +
                  quote(www_ / "updater.json")));
  auto u = updater();
  // The tool wrote this manifest itself, without publish, so its output must suit check and the
  // signature test of the install.
  auto found = u.check({});
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found.value().has_value());
  EXPECT_EQ(found.value()->version, "2.18.1");
  EXPECT_EQ(found.value()->body, "Line one\n\"quoted\" and tab\t.\n");
  auto done = u.download_and_install(found.value()->rid, {}, [](const nlohmann::json&) {});
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(read_file(appimage_) == new_content_);
}

// APPIMAGE is removed after check has found the update, so the install must go by the variable's
// state at that later time. The refusal comes although package and signature are good.
TEST_F(InstallTest, NotAnAppImage) {
  publish("2.18.0", new_content_, keys_, new_content_);
  auto u = updater();
  auto found = u.check({});
  ASSERT_TRUE(found.ok() && found.value());
  ::unsetenv("APPIMAGE");
  auto done = u.download_and_install(found.value()->rid, {}, [](const nlohmann::json&) {});
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "this build is not an AppImage");
}

}  // namespace
}  // namespace quillmar::plugins::updater
