/*
 * Chooses one of four embedded PNGs by panel colour and reachability, decodes it with GdkPixbuf
 * into tightly packed RGBA, and finds out the panel colour by running desktop command-line tools.
 * tray_icon_image joins choice and decoding, and decodes afresh on each call. The probe reaches
 * the system only through the function passed to it, so its decisions depend on nothing but the
 * captured output.
 */
#include "tray/tray_icons.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/core/panic.h"

namespace quillmar::tray {
namespace embedded {
extern const unsigned char light_unreachable[];
extern const std::size_t light_unreachable_size;
extern const unsigned char light_reachable[];
extern const std::size_t light_reachable_size;
extern const unsigned char dark_unreachable[];
extern const std::size_t dark_unreachable_size;
extern const unsigned char dark_reachable[];
extern const std::size_t dark_reachable_size;
}  // namespace embedded

std::span<const std::uint8_t> embedded_tray_icon_png(bool panel_dark, bool reachable) {
  using namespace embedded;
  if (panel_dark) {
    return reachable ? std::span<const std::uint8_t>(dark_reachable, dark_reachable_size)
                     : std::span<const std::uint8_t>(dark_unreachable, dark_unreachable_size);
  }
  return reachable ? std::span<const std::uint8_t>(light_reachable, light_reachable_size)
                   : std::span<const std::uint8_t>(light_unreachable, light_unreachable_size);
}

shell::tray::Outcome<shell::tray::Image> decode_png_rgba(std::span<const std::uint8_t> png) {
  using Result = shell::tray::Outcome<shell::tray::Image>;
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader) {
    std::string text = error ? error->message : "no PNG loader";
    if (error) g_error_free(error);
    return Result::failure(text);
  }
  // Closing marks the end of the data, so truncated input can still fail here after a write that
  // succeeded.
  bool ok = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
            gdk_pixbuf_loader_close(loader, &error);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!pixbuf) {
    // The error stays null when decoding succeeded but gave no picture. Its text is copied before
    // the error is freed.
    std::string text = error ? error->message : "the data holds no image";
    if (error) g_error_free(error);
    // A failed write skips the close above, and GdkPixbuf expects a loader to be closed before its
    // last reference goes.
    if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return Result::failure(text);
  }
  // The loader owns `pixbuf`, so a reference is taken before the loader is released: an extra one
  // on the same picture, or a new copy with opaque alpha.
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                     : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  g_object_unref(loader);
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4) {
    if (rgba) g_object_unref(rgba);
    return Result::failure("the image is not 8-bit RGBA");
  }
  shell::tray::Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  image.rgba.reserve(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Rows can be padded, so the source advances by the stride while only width * 4 bytes are
    // copied; a 22-pixel row gives 88 bytes.
    const guchar* row = pixels + std::size_t(y) * stride;
    image.rgba.insert(image.rgba.end(), row, row + std::size_t{image.width} * 4);
  }
  g_object_unref(rgba);
  return image;
}

shell::tray::Image tray_icon_image(bool panel_dark, bool reachable) {
  auto decoded = decode_png_rgba(embedded_tray_icon_png(panel_dark, reachable));
  if (!decoded) shell::panic("embedded tray icon decodes: " + decoded.error());
  return std::move(*decoded);
}

// A program that fails and an answer without a preference are treated alike: the next source is
// asked, and dark is the last resort. If the portal prints "uint32 0", neither test matches, and a
// "prefer-light" from gsettings then gives false.
bool probe_panel_dark(const RunCapture& run) {
  auto portal =
      run("gdbus",
          {"call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
           "/org/freedesktop/portal/desktop", "--method", "org.freedesktop.portal.Settings.Read",
           "org.freedesktop.appearance", "color-scheme"},
          3);
  if (portal) {
    if (portal->find("uint32 1") != std::string::npos) return true;
    if (portal->find("uint32 2") != std::string::npos) return false;
  }
  auto gnome = run("gsettings", {"get", "org.gnome.desktop.interface", "color-scheme"}, 3);
  if (!gnome) return true;
  if (gnome->find("prefer-dark") != std::string::npos) return true;
  if (gnome->find("prefer-light") != std::string::npos) return false;
  return true;
}

}  // namespace quillmar::tray
