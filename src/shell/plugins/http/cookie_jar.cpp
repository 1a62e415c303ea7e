/*
 * Keeps cookies in a curl share that an idle easy handle and the attached transfers have in
 * common. The idle handle makes no requests: the constructor feeds it the lines of the file, and
 * `save` asks it for the whole list, which includes what transfers have set since.
 */
#include "shell/plugins/http/cookie_jar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace quillmar::plugins::http {

CookieJar::CookieJar(std::filesystem::path file) : file_(std::move(file)) {
  share_ = curl_share_init();
  // No lock callbacks are given to the share, so handles attached to it must not run on different
  // threads at once.
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  handle_ = curl_easy_init();
  curl_easy_setopt(handle_, CURLOPT_SHARE, share_);
  curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, "");
  if (file_.empty()) return;

  // A jar left readable by others by an older build or by hand is narrowed at once.
  struct stat info {};
  if (::stat(file_.c_str(), &info) == 0 && (info.st_mode & 077) != 0) {
    ::chmod(file_.c_str(), S_IRUSR | S_IWUSR);
  }
  std::ifstream in(file_);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.size() > 8192) continue;
    // Lines with this prefix are cookies hidden from scripts, not comments, although they start
    // with '#'.
    if (line[0] == '#' && line.rfind("#HttpOnly_", 0) != 0) continue;
    curl_easy_setopt(handle_, CURLOPT_COOKIELIST, line.c_str());
  }
}

CookieJar::~CookieJar() {
  // The handle goes first, since curl will not free a share that is still in use.
  curl_easy_cleanup(handle_);
  curl_share_cleanup(share_);
}

void CookieJar::attach(CURL* easy) const {
  curl_easy_setopt(easy, CURLOPT_SHARE, share_);
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
}

void CookieJar::save() const {
  if (file_.empty()) return;
  curl_slist* cookies = nullptr;
  if (curl_easy_getinfo(handle_, CURLINFO_COOKIELIST, &cookies) != CURLE_OK) return;
  std::string text = "# Netscape HTTP Cookie File\n";
  for (curl_slist* c = cookies; c != nullptr; c = c->next) {
    text += c->data;
    text += '\n';
  }
  curl_slist_free_all(cookies);

  std::error_code ec;
  auto dir = file_.parent_path();
  if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), S_IRWXU);
  }
  std::string temp = file_.string() + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                  S_IRUSR | S_IWUSR);
  if (fd < 0) return;
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  const char* data = text.data();
  std::size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // Data reaches the disk before the rename, so a crash can't leave the name on a half-written
  // file.
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), file_.c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace quillmar::plugins::http
