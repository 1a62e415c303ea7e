// What many native unit tests need: a throw-away directory, a whole file read back, and names for
// the cases of a parameterised suite.
#pragma once

#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace quillmar::test_support {

/** A fresh directory under the system's temporary directory, removed with everything in it when
 *  the object goes. Its path is canonical, so tests may compare it with paths the code resolves. */
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "quillmar-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("no temporary directory at " + pattern);
    path_ = std::filesystem::canonical(made);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/** The bytes of a file, or nothing when it cannot be read. */
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/** Writes `bytes` to a file, making the directories above it first. */
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

/** Names each case of a parameterised suite after its `name`, with what GoogleTest does not allow
 *  in a name turned into '_'. */
struct ParamName {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string name = info.param.name;
    for (char& ch : name) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
  }
};

}  // namespace quillmar::test_support
