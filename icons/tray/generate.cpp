// Draws the four tray icons from glyph.txt: `generate <glyph.txt> <output dir>`.
// Each '#' of the glyph is a drawn pixel, every other character a transparent one.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Look {
  const char* file;
  unsigned char r, g, b, a;
};

// A light panel gets dark ink and a dark panel light ink; an unreachable agent is drawn faint.
constexpr Look kLooks[] = {
    {"tray-light-unreachable.png", 63, 63, 70, 115},
    {"tray-light-reachable.png", 63, 63, 70, 255},
    {"tray-dark-unreachable.png", 244, 244, 245, 115},
    {"tray-dark-reachable.png", 244, 244, 245, 255},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <glyph.txt> <output dir>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) rows.push_back(line);
  }
  if (rows.empty()) {
    std::fprintf(stderr, "empty glyph\n");
    return 1;
  }
  const int width = static_cast<int>(rows[0].size());
  const int height = static_cast<int>(rows.size());
  for (const auto& row : rows) {
    if (static_cast<int>(row.size()) != width) {
      std::fprintf(stderr, "glyph rows differ in length\n");
      return 1;
    }
  }
  for (const Look& look : kLooks) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        guchar* p = pixels + y * stride + x * 4;
        const bool drawn = rows[y][x] == '#';
        p[0] = drawn ? look.r : 0;
        p[1] = drawn ? look.g : 0;
        p[2] = drawn ? look.b : 0;
        p[3] = drawn ? look.a : 0;
      }
    }
    const std::string path = std::string(argv[2]) + "/" + look.file;
    GError* error = nullptr;
    if (!gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, "compression", "9", nullptr)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error->message);
      g_error_free(error);
      g_object_unref(pixbuf);
      return 1;
    }
    g_object_unref(pixbuf);
  }
  return 0;
}
