// Plot colours (the 32-bit layout, the toolkit's 16-bit channels, colour texts and the
// palette) and texts with quotes and backslashes carried through a plot file.
#include <glib.h>
#include <gtest/gtest.h>

#include <vemzo/errors.h>
#include <vemzo/plot.h>
#include <vemzo/plotcolor.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Checks colour conversions between the 32-bit value, its parts, 16-bit channels and text, then
// the palette, and finally a plot's texts on their way through a file and gnuplot. The top byte of
// a colour is transparency, so 0 there means opaque. The palette is state shared by the whole
// process, so the tests that change it put it back with graph_palette_reset(0). SpecPtr frees a
// PlotSpec even when a failed ASSERT leaves the test early.
struct SpecDel {
  void operator()(PlotSpec *s) const { plotspec_destroy(s); }
};
using SpecPtr = std::unique_ptr<PlotSpec, SpecDel>;

// The static makes the folder once, on the first call. Later callers share it, so their file names
// must differ.
std::string dir() {
  static std::string d = make_test_dir("plotcolors");
  return d;
}

TEST(PlotColorLayout, BytesSitWhereTheLayoutSays) {
  struct Case {
    unsigned color;
    unsigned char a, r, g, b;
    const char *hash;
  } cases[] = {
      {0x00ff0000u, 0, 255, 0, 0, "#ff0000"},
      {0x0000ff00u, 0, 0, 255, 0, "#00ff00"},
      {0x000000ffu, 0, 0, 0, 255, "#0000ff"},
      {0x00123456u, 0, 0x12, 0x34, 0x56, "#123456"},
      {0x80102030u, 0x80, 0x10, 0x20, 0x30, "#80102030"},
      {0xff000000u, 255, 0, 0, 0, "#ff000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hash);
    ArgbParts p = decompose_argb(c.color);
    EXPECT_EQ(p.a, c.a);
    EXPECT_EQ(p.r, c.r);
    EXPECT_EQ(p.g, c.g);
    EXPECT_EQ(p.b, c.b);
    EXPECT_EQ(compose_argb(c.a, c.r, c.g, c.b), c.color);
    char buf[12];
    // The hash has six digits when the top byte is 0 and eight otherwise: 0x80102030 prints as
    // #80102030. The longest form takes ten bytes with its terminator, which fits buf.
    EXPECT_STREQ(print_rgb_hash(buf, c.color), c.hash);
    unsigned back = 1;
    ASSERT_EQ(numeric_color_from_string(c.hash, &back), 0);
    EXPECT_EQ(back, c.color);
    EXPECT_EQ(vemzo_rgb_get(c.hash), c.color);
  }
  // colour words are opaque colours in the same layout
  EXPECT_EQ(vemzo_rgb_get("red"), 0x00ff0000u);
  EXPECT_EQ(vemzo_rgb_get("blue"), 0x000000ffu);
  // An unknown word gives 0, the same number as opaque black, so the result alone cannot tell the
  // two apart.
  EXPECT_EQ(vemzo_rgb_get("nonsense"), 0u);
}

TEST(PlotColorLayout, SixteenBitChannelsRoundToTheNearestByte) {
  // channel = byte * 257; byte = nearest integer to channel / 257
  for (int b = 0; b < 256; b++) {
    EXPECT_EQ(color_byte_to_channel(static_cast<unsigned char>(b)), b * 257);
    EXPECT_EQ(color_channel_to_byte(b * 257), b);
  }
  // Pairs on either side of a rounding step: 128 / 257 = 0.498 gives 0 and 129 / 257 = 0.502 gives
  // 1. As 257 is odd, no channel falls exactly halfway.
  struct {
    unsigned channel;
    unsigned char byte;
  } near[] = {{128, 0}, {129, 1}, {385, 1}, {386, 2}, {65535, 255}, {65406, 254}, {65407, 255}};
  for (auto c : near) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(color_channel_to_byte(c.channel), c.byte);
  }
  // opacity = 65535 - 257 * transparency, and back
  struct {
    unsigned char t;
    // Transparency 128 gives 65535 - 32896 = 32639.
    unsigned opacity;
  } op[] = {{0, 65535}, {255, 0}, {128, 32639}, {1, 65278}};
  for (auto c : op) {
    SCOPED_TRACE(static_cast<int>(c.t));
    EXPECT_EQ(transparency_to_opacity(c.t), c.opacity);
    EXPECT_EQ(opacity_to_transparency(c.opacity), c.t);
  }
  EXPECT_EQ(opacity_to_transparency(32768), 127); // (65535 - 32768) / 257 = 127.49
}

TEST(PlotPalette, BoxColourIsSetAndResetAndKeptAsText) {
  unsigned def = get_boxcolor();
  set_boxcolor(0x00336699u);
  EXPECT_EQ(get_boxcolor(), 0x00336699u);
  char buf[24];
  std::string kept = print_palette_string(buf);
  // The box colour comes first in the palette text, followed by a space.
  EXPECT_EQ(kept.substr(0, 8), "#336699 ");
  graph_palette_reset(0);
  EXPECT_EQ(get_boxcolor(), def);
  // Slot 0 of this call is the box colour, as the next check shows.
  ASSERT_EQ(set_graph_color_from_string(0, "#336699"), 0);
  EXPECT_EQ(get_boxcolor(), 0x00336699u);
  EXPECT_NE(set_graph_color_from_string(0, "#33"), 0);
  graph_palette_reset(0);
  // the line colours wrap around the palette
  EXPECT_EQ(get_graph_color(N_GRAPH_COLORS), get_graph_color(0));
}

TEST(PlotPalette, FrequencyPlotsAreFilledWithTheBoxColour) {
  set_boxcolor(0x00336699u);
  std::string path = dir() + "/freq.plt";
  std::vector<double> mid = {1, 2, 3}, count = {2, 5, 3};
  int err = plot_freq("x", mid, count, 1.0, 10, 0, 2.1, 0.7, path);
  // Reset before the first ASSERT, so that a failure cannot leave the changed colour to later
  // tests.
  graph_palette_reset(0);
  ASSERT_EQ(err, 0) << vemzo_errmsg_get();
  std::string text;
  ASSERT_TRUE(read_text_file(path, text));
  EXPECT_NE(text.find("w boxes lt 1 lc rgb \"#336699\""), std::string::npos) << text;
}

TEST(PlotQuoting, QuotesAndBackslashesSurviveTheFileAndGnuplot) {
  // The third text is a\"b, a backslash directly before a quote, where escaping one character must
  // not swallow the other. The apostrophe matters because gnuplot also quotes strings with it.
  const char *typed[] = {"say \"hi\"", "C:\\data\\x", "a\\\"b", "it's"};
  SpecPtr spec(plotspec_new());
  spec->plot_type = PLOT_USER; // a formula alone is a whole plot
  spec->titles[0] = g_strdup(typed[0]);
  ASSERT_EQ(plotspec_add_line(spec.get()), 0);
  spec->lines[0].formula = g_strdup("x**2");
  spec->lines[0].title = g_strdup(typed[1]);
  spec->lines[0].style = gp_style_index_from_name("lines");
  spec->lines[0].line_type = 2;
  g_strlcpy(spec->lines[0].color, "#ff0000", sizeof spec->lines[0].color);
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(plotspec_add_label(spec.get()), 0);
    g_strlcpy(spec->labels[i].text, typed[i], sizeof spec->labels[i].text);
    spec->labels[i].x = -5;
    // Heights 10, 30, 50 and 70 keep the labels on separate rows of the drawing.
    spec->labels[i].y = 10 + 20 * i;
  }
  std::string path = dir() + "/quoted.gp";
  std::string out = dir() + "/quoted.txt";
  FILE *fp = fopen(path.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  // The dumb terminal draws with plain characters, so the output file can be searched for the
  // texts.
  fprintf(fp, "set term dumb size 100,40\nset output '%s'\n", out.c_str());
  ASSERT_EQ(plotspec_print(spec.get(), fp), 0);
  // Closing flushes the file, which must be complete before it is read back.
  fclose(fp);

  // A fresh spec, so whatever it holds after reading came from the file.
  SpecPtr back(plotspec_new());
  g_strlcpy(back->plot_file, path.c_str(), sizeof back->plot_file);
  ASSERT_EQ(plotspec_read_file(back.get(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(back->n_labels, 4);
  for (int i = 0; i < 4; i++)
    EXPECT_STREQ(back->labels[i].text, typed[i]);
  EXPECT_STREQ(back->titles[0], typed[0]);
  ASSERT_EQ(back->n_lines, 1);
  EXPECT_STREQ(back->lines[0].title, typed[1]);
  // a chosen colour stays beside the line type
  EXPECT_EQ(back->lines[0].line_type, 2);
  EXPECT_STREQ(back->lines[0].color, "#ff0000");

  // Skipping only here lets the round trip above be checked without gnuplot.
  if (!have_program("gnuplot"))
    GTEST_SKIP() << "gnuplot not installed";
  ASSERT_EQ(gnuplot_make_image(path.c_str()), 0);
  std::string drawn;
  ASSERT_TRUE(read_text_file(out, drawn));
  for (const char *t : typed)
    EXPECT_NE(drawn.find(t), std::string::npos) << t << "\n" << drawn;
}

} // namespace
