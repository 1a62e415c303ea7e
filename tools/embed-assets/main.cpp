// embed-assets <dist dir> <out.cpp>          the asset table of a built page
// embed-assets --blob <symbol> <file> <out.cpp>  one file as a byte array
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "embed.h"

namespace fs = std::filesystem;

namespace {
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes only when the content changed, so an unchanged page does not rebuild the application.
void write_if_changed(const fs::path& p, const std::string& content) {
  std::error_code ec;
  if (fs::exists(p, ec)) {
    // An existing output that cannot be read is treated as changed and falls through to the
    // rewrite.
    try {
      if (read_file(p) == content) return;
    } catch (...) {
    }
  }
  // The error code is ignored on purpose: a bare file name has an empty parent path, and a
  // directory that really could not be made shows up as a failed open below.
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}
}  // namespace

int main(int argc, char** argv) {
  try {
    // Must come before generate_table, which hashes scripts with libsodium.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    if (argc == 5 && std::string(argv[1]) == "--blob") {
      write_if_changed(argv[4], quillmar::embed::generate_blob(argv[2], read_file(argv[3])));
      return 0;
    }
    if (argc != 3) {
      std::cerr << "usage: embed-assets <dist dir> <out.cpp> | --blob <symbol> <file> <out.cpp>\n";
      return 2;
    }
    fs::path dist = argv[1];
    if (!fs::exists(dist / "index.html"))
      throw std::runtime_error(dist.string() +
                               "/index.html is missing: run `npm --prefix ui run build`");
    std::vector<quillmar::embed::File> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
      if (!entry.is_regular_file()) continue;
      // Keys are paths below dist with a leading slash and forward slashes on every platform, so
      // dist/assets/a.js becomes "/assets/a.js".
      std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
      files.push_back({key, read_file(entry.path())});
    }
    // Directory iteration order is unspecified. Sorting gives the same page the same data_N
    // numbering and text on each run, without which write_if_changed could see a difference where
    // there is none.
    std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.key < b.key; });
    write_if_changed(argv[2], quillmar::embed::generate_table(files));
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "embed-assets: " << e.what() << "\n";
    return 1;
  }
}
