/*
 * Compares the tray pictures with the glyph text they are drawn from, checks the embedded PNG
 * headers and the decoder's failure result, and tests how the panel's darkness is decided.
 * Expected pixels are worked out from the glyph rows at run time, so editing the glyph file
 * changes the expectation with it. The darkness probe receives a fake program runner that answers
 * from a table row and records each command line, so a case checks both the decision and which
 * programs were asked, in order.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "testing/unit_test_support.h"
#include "tray/tray_icons.h"

namespace quillmar::tray {
namespace {

// A file that cannot be opened gives no rows, which the caller's row count then reports.
std::vector<std::string> glyph_rows() {
  std::ifstream in(TRAY_GLYPH_PATH);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    // Dropping empty lines keeps a blank line at the end of the file from counting as a 37th row.
    if (!line.empty()) rows.push_back(line);
  }
  return rows;
}

TEST(TrayIconImage, FourLooksOfTheGlyphFromTheSource) {
  struct {
    bool dark, reachable;
    std::uint8_t r, g, b, a;
  } looks[] = {
      {false, false, 63, 63, 70, 115},
      {false, true, 63, 63, 70, 255},
      {true, false, 244, 244, 245, 115},
      {true, true, 244, 244, 245, 255},
  };
  const auto rows = glyph_rows();
  ASSERT_EQ(rows.size(), 36u);
  std::size_t drawn_in_glyph = 0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 40u);
    drawn_in_glyph += std::count(row.begin(), row.end(), '#');
  }
  // Without this floor a glyph with no '#' would make every expected pixel transparent, and an
  // empty picture would pass.
  ASSERT_GT(drawn_in_glyph, 100u);

  for (const auto& look : looks) {
    auto image = tray_icon_image(look.dark, look.reachable);
    ASSERT_EQ(image.width, 40u);
    ASSERT_EQ(image.height, 36u);
    ASSERT_EQ(image.rgba.size(), 40u * 36u * 4u);
    for (std::size_t y = 0; y < 36; ++y) {
      for (std::size_t x = 0; x < 40; ++x) {
        // Pixels lie row by row, four bytes each: x 3, y 2 starts at byte (2 * 40 + 3) * 4 = 332.
        const std::uint8_t* p = &image.rgba[(y * 40 + x) * 4];
        const std::array<std::uint8_t, 4> got{p[0], p[1], p[2], p[3]};
        // Outside the glyph the colour bytes must be zero too, not just the alpha.
        const std::array<std::uint8_t, 4> want =
            rows[y][x] == '#' ? std::array<std::uint8_t, 4>{look.r, look.g, look.b, look.a}
                              : std::array<std::uint8_t, 4>{0, 0, 0, 0};
        ASSERT_EQ(got, want) << "dark " << look.dark << " reachable " << look.reachable << " at "
                             << x << "," << y;
      }
    }
  }
}

TEST(TrayIconImage, EmbeddedFilesAreNonInterlacedRgbaPngs) {
  for (bool dark : {false, true}) {
    for (bool reachable : {false, true}) {
      auto png = embedded_tray_icon_png(dark, reachable);
      // The PNG signature takes 8 bytes and the IHDR chunk 25, so this bound keeps the indexing
      // below in range; the IHDR data itself starts at byte 16.
      ASSERT_GT(png.size(), 33u);
      // IHDR: width, height, bit depth 8, colour type 6 (RGBA), interlace 0.
      EXPECT_EQ(png[16 + 8], 8);
      EXPECT_EQ(png[16 + 9], 6);
      EXPECT_EQ(png[16 + 12], 0);
      EXPECT_LT(png.size(), 1024u);
    }
  }
}

TEST(DecodePng, BrokenDataGivesTheDecodersDescription) {
  const std::uint8_t garbage[] = {1, 2, 3, 4, 5};
  // Forty bytes cover the whole signature and IHDR plus seven bytes more, so this input breaks
  // later than the garbage, which has no valid signature.
  auto truncated = embedded_tray_icon_png(true, true).first(40);
  for (std::span<const std::uint8_t> bytes : {std::span<const std::uint8_t>(garbage), truncated}) {
    auto decoded = decode_png_rgba(bytes);
    EXPECT_FALSE(decoded.ok());
    EXPECT_FALSE(decoded.error().empty());
  }
}

struct ProbeCase {
  const char* name;
  // An empty optional stands for a program that gave no result, which differs from one that
  // printed nothing.
  std::optional<std::string> gdbus;
  std::optional<std::string> gsettings;
  bool dark;
  bool gsettings_run;
};

// A portal answer of 1 or 2 settles the matter and gsettings is not asked. Anything else, such as
// 0, falls through to gsettings, where the panel counts as light only if 'prefer-light' appears
// without 'prefer-dark'. With no usable answer the panel is taken as dark.
const ProbeCase kProbes[] = {
    {"portal dark", "(<<uint32 1>>,)\n", "'prefer-light'", true, false},
    {"portal light", "(<<uint32 2>>,)\n", "'prefer-dark'", false, false},
    {"no preference, gnome default", "(<<uint32 0>>,)\n", "'default'\n", true, true},
    {"no preference, gnome light", "(<<uint32 0>>,)\n", "'prefer-light'\n", false, true},
    {"no preference, gnome dark", "(<<uint32 0>>,)\n", "'prefer-dark'\n", true, true},
    {"portal missing, gnome light", std::nullopt, "'prefer-light'\n", false, true},
    {"both missing", std::nullopt, std::nullopt, true, true},
    {"empty outputs", "", "", true, true},
    {"dark text wins when both appear", "uint32 2 uint32 1", "", true, false},
    {"gnome both texts", std::nullopt, "prefer-light prefer-dark", true, true},
    {"case matters", "UINT32 2", "'PREFER-LIGHT'", true, true},
};

class ProbePanelDark : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbePanelDark, DecidesFromTheTwoPrograms) {
  const ProbeCase& c = GetParam();
  std::vector<std::string> runs;
  auto run = [&](const std::string& program, const std::vector<std::string>& args,
                 unsigned seconds) -> std::optional<std::string> {
    std::string line = program;
    for (const auto& a : args) line += " " + a;
    // The time limit goes last on the recorded line, which is why the expected commands end in 3.
    runs.push_back(line + " " + std::to_string(seconds));
    return program == "gdbus" ? c.gdbus : c.gsettings;
  };
  EXPECT_EQ(probe_panel_dark(run), c.dark);
  std::vector<std::string> expected{
      "gdbus call --session --dest org.freedesktop.portal.Desktop --object-path "
      "/org/freedesktop/portal/desktop --method org.freedesktop.portal.Settings.Read "
      "org.freedesktop.appearance color-scheme 3"};
  if (c.gsettings_run)
    expected.push_back("gsettings get org.gnome.desktop.interface color-scheme 3");
  // Comparing the whole list also catches a gsettings call made although the portal had decided.
  EXPECT_EQ(runs, expected);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ProbePanelDark, ::testing::ValuesIn(kProbes),
                         quillmar::test_support::ParamName());

}  // namespace
}  // namespace quillmar::tray
