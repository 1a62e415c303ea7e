// The persistent cookie jar: libcurl's cookie engine shared by every transfer, saved to a file
// that only the user may read.
#pragma once

#include <filesystem>

#include <curl/curl.h>

namespace quillmar::plugins::http {

class CookieJar {
 public:
  // Loads `file` when it exists; an empty path keeps cookies in memory only. Lines the cookie
  // engine cannot read are skipped.
  explicit CookieJar(std::filesystem::path file);
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // Lets a transfer read and set cookies of the jar. Use from one thread only.
  void attach(CURL* easy) const;

  // Writes every cookie to the file (a new file beside it, then renamed over it, mode 0600).
  // Failures are ignored: cookies are a convenience and the next save tries again.
  void save() const;

 private:
  std::filesystem::path file_;
  CURLSH* share_ = nullptr;
  CURL* handle_ = nullptr;  // reads and writes the shared cookies
};

}  // namespace quillmar::plugins::http
