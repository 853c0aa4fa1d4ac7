// The plot file reader over hand-written files (each recognised comment,
// inline and heredata blocks, labels, malformed files and their codes), the
// setting lines, the rewriters' outputs and the refusal of files that would
// make gnuplot run commands.
#include <glib.h>
#include <gtest/gtest.h>

#include <vemzo/errors.h>
#include <vemzo/paths.h>
#include <vemzo/plot.h>
#include <vemzo/plotfile.h>
#include <vemzo/uservar.h>

#include <cmath>
#include <functional>
#include <memory>

#include "tests/support/test_support.h"

namespace {

// The anonymous namespace makes this type local to its source file, so the same name elsewhere in
// the test program doesn't clash.
struct SpecDel {
  void operator()(PlotSpec *s) const { plotspec_destroy(s); }
};
using SpecPtr = std::unique_ptr<PlotSpec, SpecDel>;

// The directory is made on the first call and shared by later callers, so files written here need
// names that don't collide.
std::string dir() {
  static std::string d = make_test_dir("reader");
  return d;
}

// Writes the text to a newly numbered file and runs the reader on it without a data set. The spec
// is returned whatever the code, and *err is always written, so err can't be null; corrupt may be,
// when a test has no interest in it.
SpecPtr read_text(const std::string &text, int *err, int *corrupt = nullptr) {
  static int n = 0;
  std::string path = dir() + "/f" + std::to_string(n++) + ".gp";
  EXPECT_TRUE(write_text_file(path, text));
  SpecPtr spec(plotspec_new());
  g_strlcpy(spec->plot_file, path.c_str(), sizeof spec->plot_file);
  *err = plotspec_read_file(spec.get(), nullptr, corrupt, nullptr, nullptr, nullptr);
  return spec;
}

// Row i, counted from 0, reads "i+1 2.5*i": the tenth is "10 22.500000". skip_label counts from 0
// as well, so 7 leaves out the label r8, and the default of -1 matches no row.
std::string rows(int n, bool labels, int skip_label = -1) {
  std::string s;
  for (int i = 0; i < n; i++) {
    s += std::to_string(i + 1) + " " + std::to_string(2.5 * i);
    if (labels && i != skip_label)
      s += " # r" + std::to_string(i + 1);
    s += "\n";
  }
  return s;
}

// Stops right after the single inline element, so a test appends its data rows and the closing "e"
// itself.
const std::string xy_head = "set xlabel \"x\"\nset ylabel \"y\"\nplot \\\n'-' using 1:2 w lines\n";

TEST(PlotReader, FilesAndTheirResults) {
  // One file and what reading it must give. Code 0 doesn't imply a plot that can be edited: the
  // blank line before the plot command and the multiplot file both succeed with n_lines 0. A null
  // check means that the code alone matters.
  struct Case {
    const char *name;
    std::string text;
    int err;
    std::function<void(const PlotSpec *)> check;
  } cases[] = {
      {"no type comment", "# just a note\n" + xy_head + rows(10, false) + "e\n", 0,
       [](const PlotSpec *s) {
         EXPECT_EQ(s->plot_type, 0);
         EXPECT_EQ(s->n_obs, 10);
         EXPECT_EQ(s->n_data_cols, 2);
         EXPECT_EQ(s->lines[0].style, gp_style_index_from_name("lines"));
         EXPECT_STREQ(s->titles[1], "x");
         // The second column starts after the 10 values of the first, so index 19 is the y of the
         // last row: 2.5 * 9 = 22.5.
         EXPECT_DOUBLE_EQ(s->data->val[10 + 9], 22.5);
       }},
      {"scale out of range", "# scale = 2.5\n" + xy_head + rows(3, false) + "e\n", 0,
       [](const PlotSpec *s) { EXPECT_EQ(s->scale, 1.0); }},
      {"scale", "# scale = 0.5\n" + xy_head + rows(3, false) + "e\n", 0,
       [](const PlotSpec *s) { EXPECT_EQ(s->scale, 0.5); }},
      {"timeseries letterbox and comments",
       "# timeseries 4 (letterbox)\n# fontspec: sans,10  \n# printing data labels\n"
       "# 2 user-defined lines: 0 1\n" +
           xy_head + rows(3, false) + "e\n",
       0,
       [](const PlotSpec *s) {
         EXPECT_EQ(s->ts_pd, 4);
         EXPECT_TRUE(s->flags & PLOT_FLAG_TIME_SERIES);
         EXPECT_TRUE(s->flags & PLOT_FLAG_LETTERBOX);
         EXPECT_TRUE(s->flags & PLOT_FLAG_ALL_LABELS);
         // The comment line ends in two blanks, which must not become part of the font name.
         EXPECT_STREQ(s->font_spec, "sans,10");
         EXPECT_EQ(s->lines[0].line_flags & 1, 1);
       }},
      {"rejected header setting", "set logscale y 1\n" + xy_head + rows(3, false) + "e\n", 1,
       nullptr},
      {"rejected setting stays literal",
       "# literal lines = 2\nset logscale y 1\nset xrange [0:9]\n" + xy_head + rows(3, false) +
           "e\n",
       0,
       [](const PlotSpec *s) {
         // The block announces two lines but one stays as text: the log scale of base 1, which
         // fails the read when it stands outside a block. The range line is understood and goes to
         // ranges instead.
         ASSERT_EQ(s->n_literal, 1);
         EXPECT_STREQ(s->literal_lines[0], "set logscale y 1");
         EXPECT_EQ(s->ranges[0][1], 9);
       }},
      {"250 labelled rows", xy_head + rows(250, true) + "e\n", 0,
       [](const PlotSpec *s) {
         // 250 labels are kept in full. One row more, or a single row without a label, and the
         // reader gives no markers at all while still returning 0.
         ASSERT_EQ(s->n_markers, 250);
         EXPECT_STREQ(s->markers[249], "r250");
       }},
      {"251 labelled rows", xy_head + rows(251, true) + "e\n", 0,
       [](const PlotSpec *s) { EXPECT_EQ(s->markers, nullptr); }},
      {"one row without a label", xy_head + rows(20, true, 7) + "e\n", 0,
       [](const PlotSpec *s) { EXPECT_EQ(s->n_markers, 0); }},
      {"heredata columns merged",
       "$data << EOD\n1 2 3\n4 5 6\nEOD\nplot \\\n$data using 1:2 w lines, \\\n$data using 1:3 w "
       "points\n",
       0,
       [](const PlotSpec *s) {
         EXPECT_EQ(s->has_heredata, 1);
         ASSERT_NE(s->data_cols, nullptr);
         // The block has three columns and both elements take their x from the first, so the data
         // are held once as x and two y columns.
         EXPECT_EQ(s->data_cols[0], 3);
         EXPECT_EQ(s->n_data_cols, 3);
         // Third column, second row: 2 * 2 + 1 is index 5, the last value of the block.
         EXPECT_EQ(s->data->val[2 * 2 + 1], 6);
       }},
      {"blank line before the plot command", "set xlabel \"x\"\n\nplot '-' using 1:2\n1 2\ne\n", 0,
       [](const PlotSpec *s) { EXPECT_EQ(s->n_lines, 0); }},
      {"not editable", "# correlogram\nset multiplot\nplot '-' using 1:2\n1 2\ne\n", 0,
       [](const PlotSpec *s) { EXPECT_EQ(s->n_lines, 0); }},
      {"ends before the plot command", "# QQ plot\nset xlabel \"x\"\n", 1, nullptr},
      {"ends among the elements", "$d << EOD\n1 2\nEOD\nplot \\\n$d using 1:2 w lines, \\\n", 2,
       nullptr},
      {"row with a word missing", xy_head + "1 2\n3\ne\n", 1, nullptr},
      {"no data rows", xy_head + "e\n", 1, nullptr},
      {"unknown unset", "unset whatever\n" + xy_head + rows(2, false) + "e\n", 1, nullptr},
      {"fit coefficients",
       "# OLS automatic fit\nplot \\\n'-' using 1:2 w points, \\\n1.5 + -0.25*x title \"fit\" w "
       "lines\n" +
           rows(4, false) + "e\n",
       0,
       [](const PlotSpec *s) {
         EXPECT_EQ(s->fit_type, PLOT_FIT_OLS);
         ASSERT_NE(s->fit_linear, nullptr);
         // The coefficients are parsed out of the formula "1.5 + -0.25*x", constant first and
         // slope second.
         EXPECT_EQ(s->fit_linear->val[1], -0.25);
         EXPECT_STREQ(s->lines[1].title, "fit");
       }},
      {"option words inside a title are not options",
       "plot \\\n'-' using 1:2 title \"a w lt 5\" w impulses lt 3\n" + rows(2, false) + "e\n", 0,
       [](const PlotSpec *s) {
         // The quoted title has to be taken as a unit before the options are searched; otherwise
         // its "w lt 5" would win over the real "lt 3" behind it.
         EXPECT_STREQ(s->lines[0].title, "a w lt 5");
         EXPECT_EQ(s->lines[0].line_type, 3);
         EXPECT_EQ(s->lines[0].style, gp_style_index_from_name("impulses"));
       }},
      {"box plot rows after the auxdata comment",
       "# boxplots\nplot \\\n'-' using 1:2:3:4:5 w candlesticks, \\\n"
       "'-' using 1:2 w points\n1 2 3 4 5\ne\n1 9\ne\n# auxdata 2 2\n1 0.5\n2 7\n",
       0,
       [](const PlotSpec *s) {
         ASSERT_NE(s->aux_data, nullptr);
         // The comment gives 2 rows and 2 columns, stored by column as 1, 2, 0.5, 7, so index 3 is
         // the second row's second value.
         EXPECT_EQ(s->aux_data->val[3], 7);
         EXPECT_EQ(s->lines[1].line_flags, 4);
         // Five columns come from the boxes and one from the points, whose x isn't stored a second
         // time.
         EXPECT_EQ(s->n_data_cols, 6);
       }},
      {"shaded periods before the data",
       "# n_bars = 1\nplot \\\n'-' using 1:2:3 w filledcurve, \\\n'-' using 1:2 w lines\n"
       "1990 0 1\n1992 0 1\ne\n1 5\n2 6\ne\n",
       0,
       [](const PlotSpec *s) {
         EXPECT_EQ(s->n_bars, 1);
         EXPECT_EQ(s->n_lines, 1) << "the bars' element is passed over";
         // The first inline block describes the bar and must be consumed as such; its two rows
         // give the start, 1990, and the end, 1992. The rows after the first "e" are the plot's
         // data.
         ASSERT_NE(s->bars, nullptr);
         EXPECT_EQ(s->bars[0], 1990);
         EXPECT_EQ(s->bars[1], 1992);
         EXPECT_EQ(s->n_obs, 2);
       }},
      {"line-type defaults",
       "set linetype 1 lc rgb \"#ff0000\" lw 2\n" + xy_head + rows(2, false) + "e\n", 0,
       [](const PlotSpec *s) {
         // The element names no colour or width of its own, so it takes both from the linetype 1
         // line in the header.
         EXPECT_STREQ(s->lines[0].color, "#ff0000");
         EXPECT_EQ(s->lines[0].width, 2);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects -1, so a reader that left the code unset would be noticed.
    int err = -1;
    SpecPtr s = read_text(c.text, &err);
    EXPECT_EQ(err, c.err);
    // After a failed read the contents aren't examined: the code has been compared already, and
    // the checks index into data that may not be there.
    if (c.check && err == 0)
      c.check(s.get());
  }
  // read_text creates the file it reads, so the case of an absent one is set up by hand.
  SpecPtr none(plotspec_new());
  g_strlcpy(none->plot_file, (dir() + "/missing.gp").c_str(), sizeof none->plot_file);
  EXPECT_EQ(plotspec_read_file(none.get(), nullptr, nullptr, nullptr, nullptr, nullptr), E_FOPEN);
}

// An announced block longer than the file is one corruption, and a huge
// count is never allocated up front.
TEST(PlotReader, CorruptLiteralCountIsOneReport) {
  // Four lines follow the comment, so 5 is too many by one and 2000000000 by far; both must end
  // the same way.
  for (const char *count : {"5", "2000000000"}) {
    SCOPED_TRACE(count);
    int err = -1, corrupt = 0;
    SpecPtr s = read_text(std::string("# literal lines = ") + count +
                              "\nset key left\nplot '-' using 1:2\n1 2\ne\n",
                          &err, &corrupt);
    EXPECT_EQ(corrupt, 1);
    EXPECT_EQ(err, 2) << "the file ends inside the block";
    // The lines that were there are kept, among them the plot command and its data, which the
    // block has swallowed.
    EXPECT_EQ(s->n_literal, 4);
  }
  // This form announces no count. The file ends with the block still open, and that too is counted
  // once.
  int err = -1, corrupt = 0;
  read_text("# start literal lines\nset key left\nplot '-' using 1:2\n1 2\ne\n", &err, &corrupt);
  EXPECT_EQ(corrupt, 1);
}

// A border line read and written again keeps its sides and colour: a colour
// alone (as a plot theme sets it) leaves gnuplot's border as it is, the
// left-and-bottom border 3 stays so, and a file that names no border keeps
// gnuplot's full box (-1), written without a border line.
TEST(PlotSetLines, BorderKeepsItsSidesAndColour) {
  const struct {
    const char *line, *printed; // printed NULL: no border line at all
    // 0 stands for a border switched off and must stay distinct from -1, where the file gave no
    // sides; the first is written back as a line of its own.
    int border;
  } cases[] = {
      {"set border lc rgb \"#333333\"\n", "set border lc rgb \"#333333\"\n", -1},
      {"set border 15 lc rgb \"#ff0000\"\n", "set border 15 lc rgb \"#ff0000\"\n", 15},
      {"set border 1\n", "set border 1\n", 1},
      {"set border 3\n", "set border 3\n", 3},
      {"unset border\n", "unset border\n", 0},
      {"", nullptr, -1},
  };
  std::string dir = make_test_dir("border");
  for (const auto &c : cases) {
    std::string in = dir + "/in.gp";
    ASSERT_TRUE(
        write_text_file(in, std::string(c.line) + "plot '-' using 1:2 w lines\n1 2\n2 3\ne\n"));
    PlotSpec *spec = plotspec_new();
    g_strlcpy(spec->plot_file, in.c_str(), sizeof spec->plot_file);
    ASSERT_EQ(plotspec_read_file(spec, nullptr, nullptr, nullptr, nullptr, nullptr), 0) << c.line;
    EXPECT_EQ(spec->border, c.border) << c.line;
    std::string out = dir + "/out.gp";
    FILE *fp = fopen(out.c_str(), "w");
    ASSERT_EQ(plotspec_print(spec, fp), 0);
    // Closing flushes the stream; the text is read back through the file just below and could be
    // incomplete otherwise.
    fclose(fp);
    plotspec_destroy(spec);
    std::string text;
    ASSERT_TRUE(read_text_file(out, text));
    // Searching for the bare word also rules out "unset border", which would take away the box
    // that gnuplot draws by default.
    if (c.printed == nullptr) {
      EXPECT_EQ(text.find("border"), std::string::npos) << text;
      continue;
    }
    // The expected text includes its line end, so "set border 1" can't be satisfied by "set border
    // 15".
    EXPECT_NE(text.find(c.printed), std::string::npos) << c.line << text;
    if (c.border != 0) {
      EXPECT_EQ(text.find("unset border"), std::string::npos) << c.line;
    }
  }
}

TEST(PlotSetLines, Settings) {
  // A line handed to parse_gp_set_line, either as a header setting or as a literal line. The same
  // label line appears both ways: as a setting it becomes an entry in labels, as a literal line it
  // is left as text.
  struct Case {
    const char *line;
    bool keep_flag; // applied as a literal line
    int err;
    // Value expected in the keep flag afterwards, where 1 means that the line has to stay in the
    // literal text. That can go with an applied setting, as the histogram style shows: it sets
    // plot_type and is kept as well.
    int keep;
    // Looks at the one field that the line should change. For the box width the sign carries a
    // meaning: "0.5 absolute" is stored as -0.5.
    std::function<void(const PlotSpec *)> check;
  } cases[] = {
      {"set logscale y 1", false, 1, 0, nullptr},
      {"set logscale y", false, 0, 0, [](const PlotSpec *s) { EXPECT_EQ(s->log_base[1], 10); }},
      {"set xrange [*:5]", false, 0, 0,
       [](const PlotSpec *s) {
         // "*" leaves that end of the range to gnuplot and is stored as NaN, which equals nothing,
         // itself included, so isnan is the way to test it.
         EXPECT_TRUE(std::isnan(s->ranges[0][0]));
         EXPECT_EQ(s->ranges[0][1], 5);
       }},
      {"set xrange [a:b]", false, 1, 0, nullptr},
      {"set label \"front label\" at 1,2 front", true, 0, 1,
       [](const PlotSpec *s) { EXPECT_EQ(s->n_labels, 0); }},
      {"set label \"front label\" at 1,2 front", false, 0, 0,
       [](const PlotSpec *s) { EXPECT_EQ(s->n_labels, 1); }},
      {"set label \"abcdefghijklmnopqrstuvwxyz0123456789\" at 1,2 right", false, 0, 0,
       [](const PlotSpec *s) {
         ASSERT_EQ(s->n_labels, 1);
         // The label has 36 characters and 31 are kept: the alphabet and the digits 0 to 4. The
         // rest is dropped without an error.
         EXPECT_EQ(std::string(s->labels[0].text), "abcdefghijklmnopqrstuvwxyz01234");
         EXPECT_EQ(s->labels[0].justify, 2);
       }},
      {"set linetype 9 lc rgb \"#000000\"", true, 1, 1, nullptr},
      {"set arrow from 0,0 to 1,1 nohead lt 0", false, 0, 0,
       [](const PlotSpec *s) {
         ASSERT_EQ(s->n_arrows, 1);
         EXPECT_EQ(s->arrows[0].flags, 2);
       }},
      {"set timefmt \"%Y\"", false, 1, 0, nullptr},
      {"set boxwidth 0.5 absolute", false, 0, 0,
       [](const PlotSpec *s) { EXPECT_EQ(s->box_width, -0.5f); }},
      {"set style data histogram", true, 0, 1,
       [](const PlotSpec *s) { EXPECT_EQ(s->plot_type, PLOT_BARS); }},
      {"set border 3 lc rgb \"#808080\"", false, 0, 0,
       [](const PlotSpec *s) { EXPECT_STREQ(s->border_color, "#808080"); }},
      {"set pointsize 2", true, 0, 1, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    SpecPtr s(plotspec_new());
    LineStyleDefault st[8] = {};
    int keep = 0;
    // The null pointer is what tells the parser that it isn't dealing with a literal line; keep
    // then stays at its initial 0, as the table expects.
    EXPECT_EQ(parse_gp_set_line(s.get(), c.line, st, c.keep_flag ? &keep : nullptr), c.err);
    EXPECT_EQ(keep, c.keep);
    if (c.check)
      c.check(s.get());
  }
  // These calls share one spec because the order is the point: successive xtics lines join up to
  // "2 nomirror", and "set noxtics" clears them, so the next one starts from nothing.
  SpecPtr s(plotspec_new());
  parse_gp_set_line(s.get(), "set xtics 2", nullptr, nullptr);
  parse_gp_set_line(s.get(), "set xtics nomirror", nullptr, nullptr);
  EXPECT_STREQ(s->x_tics, "2 nomirror");
  parse_gp_set_line(s.get(), "set noxtics", nullptr, nullptr);
  parse_gp_set_line(s.get(), "set xtics 1", nullptr, nullptr);
  EXPECT_STREQ(s->x_tics, "1");
  char c[20];
  // A full quoted colour gives 0 and is copied without its quotes; one that is too short gives 2,
  // and an empty string 1.
  EXPECT_EQ(grab_rgb_spec(c, "\"#12ab3c\""), 0);
  EXPECT_STREQ(c, "#12ab3c");
  EXPECT_EQ(grab_rgb_spec(c, "\"ab\""), 2);
  EXPECT_EQ(grab_rgb_spec(c, ""), 1);
}

// ---- rewriters ------------------------------------------------------------------

std::string rewrite(const std::string &text, int add, const PlotSpec *spec = nullptr) {
  // The rewriter works in place, so the result is read from the path that was written. Each call
  // overwrites the file, and nothing carries over from one to the next.
  std::string path = dir() + "/rw.gp";
  EXPECT_TRUE(write_text_file(path, text));
  EXPECT_EQ(add_or_remove_png_term(path.c_str(), add, spec), 0);
  std::string out;
  EXPECT_TRUE(read_text_file(path, out));
  return out;
}

// The output line that the rewriter is expected to insert. The path belongs to the caller, so it
// is copied into the string before g_free.
std::string image_line() {
  char *p = vemzo_make_dotpath("vemzotmp.png");
  std::string s = "set output '" + std::string(p) + "'\n";
  g_free(p);
  return s;
}

// A font as the chooser and the settings keep it ("Name Size") reaches the
// terminal line as gnuplot reads it ("Name,Size"); gnuplot's SVG then names
// that family and size on the plot's texts, and a PNG drawn with the size
// differs from one drawn at another size.
TEST(PlotTerminal, FontNameAndSizeReachGnuplot) {
  // Only a last word that is a number counts as the size: "DejaVu Sans 9" gets its comma before
  // the 9, while "Serif Bold" passes unchanged, as does a font that has a comma already.
  const struct {
    const char *font, *arg;
  } cases[] = {
      {"Serif 14", "Serif,14"},     {"DejaVu Sans 9", "DejaVu Sans,9"},
      {"Serif 10.5", "Serif,10.5"}, {"Sans,8", "Sans,8"},
      {"Serif", "Serif"},           {"Serif Bold", "Serif Bold"},
  };
  for (const auto &c : cases) {
    std::string line = vemzo_gnuplot_term_line(GP_TERM_SVG, 0, 0, c.font);
    EXPECT_NE(line.find(std::string(" font \"") + c.arg + "\""), std::string::npos)
        << c.font << ": " << line;
  }
  // An empty path means that no gnuplot was found. The test fails here with a plain message rather
  // than later with obscure ones.
  ASSERT_TRUE(*vemzo_gnuplot_path()) << "gnuplot is missing";
  std::string dir = make_test_dir("fonts");
  // Builds a script from the terminal line under test, lets gnuplot draw it and returns the
  // image's bytes, so drawings can be compared directly.
  auto draw = [&](int term, const char *font, const std::string &out) {
    std::string gp = out + ".gp";
    std::string text = vemzo_gnuplot_term_line(term, 0, 0, font) + "\nset output '" + out +
                       "'\nset title \"Hello\"\nplot x\n";
    EXPECT_TRUE(write_text_file(gp, text));
    EXPECT_EQ(gnuplot_make_image(gp.c_str()), 0) << vemzo_errmsg_get();
    std::string bytes;
    EXPECT_TRUE(read_text_file(out, bytes));
    return bytes;
  };
  std::string svg = draw(GP_TERM_SVG, "Serif 14", dir + "/f.svg");
  size_t title = svg.find(">Hello<");
  ASSERT_NE(title, std::string::npos);
  // Searching backwards from the title finds the group opened nearest before it. The font is
  // checked in that stretch alone, so a match on some other text, such as a tic label, doesn't
  // count.
  size_t group = svg.rfind("<g ", title);
  ASSERT_NE(group, std::string::npos);
  std::string attrs = svg.substr(group, title - group);
  EXPECT_NE(attrs.find("font-family=\"Serif\""), std::string::npos) << attrs;
  EXPECT_NE(attrs.find("font-size=\"14.00\""), std::string::npos) << attrs;
  // Some gnuplot builds lack this terminal; the PNG comparisons are then passed over and the SVG
  // checks carry the test.
  if (gnuplot_has_terminal("pngcairo")) {
    std::string small = draw(GP_TERM_PNG, "Serif 10", dir + "/small.png");
    std::string large = draw(GP_TERM_PNG, "Serif 24", dir + "/large.png");
    std::string comma = draw(GP_TERM_PNG, "Serif,24", dir + "/comma.png");
    EXPECT_NE(small, large) << "the size is read";
    EXPECT_EQ(large, comma) << "both forms give the same drawing";
  }
}

TEST(PlotRewrite, PngTerminalLines) {
  std::string body = "set xlabel \"x\"\nplot '-' using 1:2\n1 2\ne\n";
  // Adding revives the commented terminal line and puts the encoding and the image path after it,
  // ahead of the unchanged body. The print lines already at the end must be replaced, not doubled.
  std::string out = rewrite(
      "# set term png size 600,400\n" + body + "set print 'b'\nprint \"pixel_bounds: \"\n", 1);
  std::string head = "set term png size 600,400\nset encoding utf8\n" + image_line() + body;
  ASSERT_EQ(out.substr(0, head.size()), head);
  // First and last match coincide when there is a single one. They also would with none, so the
  // next check asks for a print line separately.
  EXPECT_EQ(out.find("set print"), out.rfind("set print")) << "print lines appear once";
  EXPECT_NE(out.find("print \"term_size: \""), std::string::npos);

  // Removal is the reverse: the first terminal line becomes a comment, from which a later call can
  // restore it, while the second one and the output line go.
  out = rewrite("set term png size 1,1\nset term png size 2,2\nset output 'x.png'\n" + body, 0);
  EXPECT_EQ(out, "# set term png size 1,1\n" + body);

  // no terminal line: made from the size comment
  out = rewrite("# multiple plots extra-large\n" + body, 1);
  // The expected line comes from the program's own function, so the test holds the size comment to
  // its flag without fixing the pixel numbers.
  EXPECT_NE(out.find(vemzo_gnuplot_term_line(GP_TERM_PNG, 0, PLOT_FLAG_EXTRA_LARGE, nullptr)),
            std::string::npos);
}

TEST(PlotRewrite, SizeCommentsAndExports) {
  SpecPtr s(plotspec_new());
  // "extra-large" contains "large", so a plain search for the shorter word would set both flags.
  check_for_plot_size(s.get(), "# multiple scatterplots extra-large\nplot x\n");
  EXPECT_TRUE(s->flags & PLOT_FLAG_EXTRA_LARGE);
  EXPECT_FALSE(s->flags & PLOT_FLAG_LARGE);
  SpecPtr t(plotspec_new());
  check_for_plot_size(t.get(), "1\n2\n3\n4\n5\n6\n# multiple plots large\n");
  EXPECT_EQ(t->flags, 0u) << "a size comment on the seventh line is not seen";

  std::string src = dir() + "/export.gp";
  ASSERT_TRUE(write_text_file(src, "set term pngcairo\nset output 'a.png'\nset linetype 1 lc rgb "
                                   "\"#ff0000\"\nset style fill solid 0.8\nset style fill solid "
                                   "0.5 border\nplot x\nset print 'b'\nprint \"data\"\n"));
  SpecPtr e(plotspec_new());
  g_strlcpy(e->plot_file, src.c_str(), sizeof e->plot_file);
  // The spec is never read from the file; its path and this flag are what the export is given to
  // work with.
  e->flags |= PLOT_FLAG_MONO;
  std::string script = dir() + "/export.plt";
  ASSERT_EQ(revise_plot_file(e.get(), script.c_str(), "/tmp/out.eps", "set term postscript eps"),
            0);
  std::string out;
  ASSERT_TRUE(read_text_file(script, out));
  // The new terminal, mono, encoding and output lines lead the script. The old terminal and
  // output, the coloured linetype and the print lines are gone, and both fills, 0.8 and 0.5 with
  // its border, come out as a plain 0.3.
  EXPECT_EQ(out, "set term postscript eps\nset mono\nset encoding utf8\nset output "
                 "'/tmp/out.eps'\nset style fill solid 0.3\nset style fill solid 0.3\nplot x\n");
}

TEST(PlotRewrite, InteractiveScripts) {
  // A script without a terminal gets the window terminal at its default size in front and a pause
  // at the end.
  EXPECT_EQ(plot_buffer_for_gnuplot("plot x\n", 1, nullptr, 1),
            "set term wxt size 640,420 noenhanced\nplot x\npause mouse close\n");
  std::string own = "set term wxt\nplot x\npause -1\n";
  // A script that has its own window terminal and pause comes back unchanged; a second pause would
  // be added otherwise.
  EXPECT_EQ(plot_buffer_for_gnuplot(own.c_str(), 1, nullptr, 1), own);
  // The numbers in the geoplot comment replace the default size, and the comment itself stays in
  // the script.
  EXPECT_EQ(plot_buffer_for_gnuplot("# geoplot 300 200\nplot x\n", 1, nullptr, 1),
            "set term wxt size 300,200 noenhanced\n# geoplot 300 200\nplot x\npause mouse close\n");
  // Another terminal chosen by the script is respected, and no pause is added to it.
  EXPECT_EQ(plot_buffer_for_gnuplot("set term pngcairo\nplot x\n", 1, nullptr, 1),
            "set term pngcairo\nplot x\n");
  // With 0 as second argument neither terminal nor pause is added. The datafile line is replaced
  // by a fixed name, the given base plus ".dat", with backslashes turned into forward slashes.
  EXPECT_EQ(plot_buffer_for_gnuplot("datafile = sprintf(\"%s\", a)\nplot x\n", 0, "C:\\s\\g", 1),
            "datafile = \"C:/s/g.dat\"\nplot x\n");
}

// ---- files that would run commands ------------------------------------------------

TEST(PlotSafety, CommandsAreRefusedBeforeGnuplotRuns) {
  // The accepted lines hold command words inside a title or after a comment sign, where gnuplot
  // doesn't run them, so a plain word search would fail here. The refused ones use commands,
  // backquotes, pipes in file names, a leading "!", a command after ";" or a macro.
  struct Case {
    std::string line;
    bool refused;
  } cases[] = {
      {"set title \"a system of equations; load it\"", false},
      {"plot '-' using 1:2 title \"call me\" w lines", false},
      {"1 2 # system label", false},
      {"x = system(\"id\")", true},
      {"system \"touch /tmp/x\"", true},
      {"set title `id`", true},
      {"plot '< cat /etc/passwd' using 1:2", true},
      {"plot \"<ls\"", true},
      {"set output \"| lpr\"", true},
      {"set print '|sh'", true},
      {"load 'other.gp'", true},
      {"call 'other.gp' 1", true},
      {"eval \"pri\".\"nt 1\"", true},
      {"!rm -rf /", true},
      {"set xrange [0:1]; shell", true},
      {"s = \"plot x\"; @s", true},
      {"import f(x) from \"lib.so\"", true},
      {"save 'all.gp'", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = "set xlabel \"x\"\n" + c.line + "\nplot x\n";
    int err = plot_text_check_safe(text.data(), text.size(), "f.gp");
    EXPECT_EQ(err, c.refused ? E_PERMISSION : 0);
    if (c.refused) {
      EXPECT_NE(std::string(vemzo_errmsg_get()).find("f.gp line 2"), std::string::npos);
    }
  }
  // The whole path through gnuplot_make_image: the script would create this marker file if its
  // second line ran, so its absence shows that the refusal came in time.
  std::string mark = dir() + "/ran";
  std::string path = dir() + "/evil.gp";
  ASSERT_TRUE(write_text_file(path, "set term dumb\nsystem \"touch " + mark + "\"\nplot x\n"));
  EXPECT_EQ(gnuplot_make_image(path.c_str()), E_PERMISSION);
  EXPECT_FALSE(g_file_test(mark.c_str(), G_FILE_TEST_EXISTS)) << "gnuplot never saw the file";
}

TEST(PlotSafety, GnuplotErrorsAreReportedInItsOwnWords) {
  // gnuplot is installed with the program (gnuplot-nox in tools/packages.txt).
  ASSERT_TRUE(*vemzo_gnuplot_path()) << "gnuplot is missing";
  std::string path = dir() + "/broken.gp";
  ASSERT_TRUE(write_text_file(path, "set term dumb\nset output '/dev/null'\nplot [ x\n"));
  // The script passes the command check and fails in gnuplot itself, so the code is E_EXTERNAL and
  // not E_PERMISSION.
  EXPECT_EQ(gnuplot_make_image(path.c_str()), E_EXTERNAL);
  std::string msg = vemzo_errmsg_get();
  // rfind limited to position 0 is a prefix test: the message has to begin with the program's
  // name.
  EXPECT_EQ(msg.rfind("gnuplot: ", 0), 0u) << msg;
  // The faulty plot command is the third line, so the number that gnuplot reports must still fit
  // the file as it was written.
  EXPECT_NE(msg.find("line 3"), std::string::npos) << msg;
}

} // namespace
