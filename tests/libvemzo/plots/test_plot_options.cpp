// The plot commands' band, panel and matrix forms run as script lines: the
// files they write hold the values plotted, and gnuplot draws them.
#include <glib/gstdio.h>

#include <vemzo/plot.h>
#include <vemzo/plotfile.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/test_support.h"

namespace {

// unique_ptr calls plotspec_destroy through this instead of delete, so a spec made by plotspec_new
// is released on each way out of a test, including the early return that a failed ASSERT_ macro
// makes.
struct SpecDel {
  void operator()(PlotSpec *s) const { plotspec_destroy(s); }
};
using SpecPtr = std::unique_ptr<PlotSpec, SpecDel>;

// Ties a script run to its result: run() executes the commands, which write into dir, and
// read_back() parses the file again so that its cells can be compared with the series in dset.
class PlotOptions : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    dir = make_test_dir("plotoptions");
  }
  std::string path(const std::string &name) { return dir + "/" + name; }
  // The reader takes its input path from the spec's own plot_file, a fixed array, so the copy is
  // bounded by its size and a longer path would be cut. The spec comes back on failure too;
  // callers must check *err before they look inside it.
  SpecPtr read_back(const std::string &file, int *err) {
    SpecPtr spec(plotspec_new());
    g_strlcpy(spec->plot_file, file.c_str(), sizeof spec->plot_file);
    *err = plotspec_read_file(spec.get(), dset, nullptr, nullptr, nullptr, nullptr);
    return spec;
  }
  std::string text_of(const std::string &file) {
    std::string s;
    // EXPECT_TRUE, since the ASSERT_ macros return without a value and can't be used in a function
    // that returns a string.
    EXPECT_TRUE(read_text_file(file, s)) << file;
    return s;
  }
  // gnuplot draws the file's plot: the same command to a PNG gives an image
  void expect_drawn(const std::string &command) {
    std::string png = path("drawn.png");
    // The same image name serves each call, so an earlier drawing has to go first or it could pass
    // for this command's output.
    g_remove(png.c_str());
    ASSERT_EQ(run(command + " --output=\"" + png + "\""), 0) << command << out();
    std::string bytes;
    ASSERT_TRUE(read_text_file(png, bytes)) << command;
    // The floor of 500 bytes rejects an empty or barely started image; it says nothing of what is
    // drawn.
    EXPECT_GT(bytes.size(), 500u) << command;
  }

  std::string dir;
};

// Values are stored column by column: with 8 rows, row 3 of column 2 is val[2 * 8 + 3], or
// val[19]. Nothing is range-checked here, so callers first assert the row count.
double cell(const PlotSpec *s, int t, int j) {
  return s->data->val[j * s->data->rows + t];
}

// Hyndman and Fan's type 7 quantile, worked out here from the sorted values.
double q7(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // With 5 values and p = 0.25, h is 1 and the result is exactly v[1]; with 4 values h is 0.75,
  // three quarters of the way from v[0] to v[1]. The vector must not be empty, as size() - 1 would
  // wrap round.
  double h = (v.size() - 1) * p;
  size_t lo = static_cast<size_t>(h);
  // At p = 1 there is no value above v[lo] to interpolate towards, so the last one is returned as
  // it is.
  return lo + 1 < v.size() ? v[lo] + (h - lo) * (v[lo + 1] - v[lo]) : v[lo];
}

// Centre c differs from the plotted y, so a band drawn round the wrong series shows up. Where
// index is 4, y is 4, c is 5 and w is 2: factor 2 gives a band from 1 to 9.
const char *band_data = "nulldata 8\n"
                        "setobs 4 1990:1\n"
                        "series y = index^2 / 4\n"
                        "series c = y + 1\n"
                        "series w = 0.5 * index\n"
                        "series x = index\n";

} // namespace

// The band is centre -/+ factor * width, drawn first (under the series) as a
// filled curve; a band needs two series and a positive factor.
TEST_F(PlotOptions, GnuplotBandShadesCentrePlusMinusWidth) {
  ASSERT_EQ(run(band_data), 0) << out();
  // One command plots against time and the other against x; both must store the band in the same
  // columns.
  for (const char *args : {"y --time-series --band=c,w,2", "y x --band=c,w,2 --with-lines"}) {
    SCOPED_TRACE(args);
    std::string gp = path("band.gp");
    ASSERT_EQ(run(std::string("gnuplot ") + args + " --output=\"" + gp + "\""), 0) << out();
    int err = 0;
    SpecPtr s = read_back(gp, &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(s->n_lines, 2);
    EXPECT_EQ(s->lines[0].style, gp_style_index_from_name("filledcurve"));
    EXPECT_NE(text_of(gp).find("title \"c +/- 2*w\""), std::string::npos);
    ASSERT_EQ(s->n_obs, 8);
    // Column 0 is the horizontal axis, 1 and 2 are the band's lower and upper edges, and 3 is y.
    // Column 0 isn't compared, because the two commands differ there.
    ASSERT_EQ(s->n_data_cols, 4);
    const int c = current_series_index(dset, "c"), w = current_series_index(dset, "w");
    const int y = current_series_index(dset, "y");
    for (int t = 0; t < 8; t++) {
      EXPECT_DOUBLE_EQ(cell(s.get(), t, 1), dset->values[c][t] - 2 * dset->values[w][t]);
      EXPECT_DOUBLE_EQ(cell(s.get(), t, 2), dset->values[c][t] + 2 * dset->values[w][t]);
      EXPECT_DOUBLE_EQ(cell(s.get(), t, 3), dset->values[y][t]);
    }
    // args goes in without --output, since expect_drawn adds its own.
    expect_drawn(std::string("gnuplot ") + args);
  }
  // the factor defaults to 1
  std::string gp = path("band1.gp");
  ASSERT_EQ(run("gnuplot y --time-series --band=c,w --output=\"" + gp + "\""), 0);
  int err = 0;
  SpecPtr s = read_back(gp, &err);
  ASSERT_EQ(err, 0);
  EXPECT_DOUBLE_EQ(cell(s.get(), 3, 2), dset->values[current_series_index(dset, "c")][3] +
                                            dset->values[current_series_index(dset, "w")][3]);

  // Each command gets --output appended at its end, so in the entry of two script lines the option
  // lands on the gnuplot line, not on the series line.
  const struct {
    const char *command;
    int err;
    const char *says;
  } bad[] = {
      {"gnuplot y --time-series --band=c", E_INVARG, "give centre,width"},
      {"gnuplot y --time-series --band=c,w,2,3", E_INVARG, "give centre,width"},
      {"gnuplot y --time-series --band=c,nosuch", E_UNKVAR, "'nosuch' is not a series"},
      {"gnuplot y --time-series --band=c,w,-1", E_INVARG, "must be a positive number"},
      {"gnuplot y --time-series --band=c,w,two", E_INVARG, "must be a positive number"},
      {"series d = index % 2\ngnuplot y x d --dummy --band=c,w", E_BADCOMBO, "cannot go together"},
  };
  for (const auto &b : bad) {
    std::string gpf = path("bad.gp");
    // A leftover file would make the check below fail, which requires that a refused command
    // writes nothing.
    g_remove(gpf.c_str());
    EXPECT_EQ(run(std::string(b.command) + " --output=\"" + gpf + "\""), b.err) << b.command;
    // The wording may arrive in the printed output or in the error buffer; joining them accepts
    // either.
    EXPECT_NE((out() + vemzo_errmsg_get()).find(b.says), std::string::npos)
        << b.command << ": " << out();
    EXPECT_FALSE(g_file_test(gpf.c_str(), G_FILE_TEST_EXISTS)) << b.command;
  }
}

// One box per unit, from the unit's own observations; units without a valid
// value are left out; data that are not a panel are refused.
TEST_F(PlotOptions, BoxplotPanelGivesOneBoxPerUnit) {
  ASSERT_EQ(run("nulldata 15\n"
                "setobs 5 1:1 --stacked-time-series\n"
                "series y = (index - 3)^2 + (index > 5) * 10\n"
                "series z = y\n"
                "z[6] = NA\nz[7] = NA\nz[8] = NA\nz[9] = NA\nz[10] = NA\n"),
            0)
      << out();
  const int y = current_series_index(dset, "y");
  std::string gp = path("pbox.gp");
  ASSERT_EQ(run("boxplot y --panel --output=\"" + gp + "\""), 0) << out();
  int err = 0;
  SpecPtr s = read_back(gp, &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(s->plot_type, PLOT_BOXPLOTS);
  ASSERT_EQ(s->n_obs, 3);
  for (int u = 0; u < 3; u++) {
    // Stacked time series keep a unit's five periods next to each other, so unit u occupies
    // positions 5u to 5u + 4.
    std::vector<double> v(dset->values[y] + 5 * u, dset->values[y] + 5 * u + 5);
    // The columns follow gnuplot's candlestick order, box position, first quartile, minimum,
    // maximum, third quartile, with the median added last.
    EXPECT_EQ(cell(s.get(), u, 0), u + 1);
    EXPECT_DOUBLE_EQ(cell(s.get(), u, 1), q7(v, 0.25)) << "unit " << u + 1;
    EXPECT_DOUBLE_EQ(cell(s.get(), u, 2), *std::min_element(v.begin(), v.end()));
    EXPECT_DOUBLE_EQ(cell(s.get(), u, 3), *std::max_element(v.begin(), v.end()));
    EXPECT_DOUBLE_EQ(cell(s.get(), u, 4), q7(v, 0.75));
    EXPECT_DOUBLE_EQ(cell(s.get(), u, 5), q7(v, 0.5));
  }
  expect_drawn("boxplot y --panel");
  // the second unit of z has no valid value: two boxes, named 1 and 3
  ASSERT_EQ(run("boxplot z --panel --output=\"" + gp + "\""), 0) << out();
  std::string text = text_of(gp);
  // The remaining boxes close up: unit 3 stands at position 2 but keeps its own number as label.
  EXPECT_NE(text.find("set xtics (\"1\" 1, \"3\" 2)"), std::string::npos) << text;

  EXPECT_EQ(run("boxplot y z --panel --output=\"" + gp + "\""), E_ARGS);
  EXPECT_EQ(run("series d = index % 2\nboxplot y d --panel --factorized --output=\"" + gp + "\""),
            E_BADCOMBO);
  // A fresh data set without setobs replaces the panel, which gives the last refusal its cause.
  ASSERT_EQ(run("nulldata 6\nseries y = index"), 0);
  EXPECT_EQ(run("boxplot y --panel --output=\"" + gp + "\""), E_PDWRONG);
  EXPECT_NE((out() + vemzo_errmsg_get()).find("not a panel"), std::string::npos);
}

// --matrix plots the matrix's columns: every column (or the columns the list
// numbers) against the row number, titled by the column names.
TEST_F(PlotOptions, MatrixColumnsArePlotted) {
  // M has 3 rows while the data set has 4 observations, so a row count of 3 proves that the matrix
  // is the source.
  ASSERT_EQ(run("nulldata 4\nseries a = index\nseries b = -index\n"
                "matrix M = {1, 10; 2, 20; 4, 40}\n"
                "colnames(M, defarray(\"gdp\", \"cpi\"))\n"
                "matrix N = {1, 2, 3}'\n"),
            0)
      << out();
  std::string gp = path("mts.gp");
  ASSERT_EQ(run("tsplots --matrix=M --output=\"" + gp + "\""), 0) << out();
  std::string text = text_of(gp);
  // The whole block is matched, from title to closing e, which ties each name to its own column
  // and row numbers.
  for (const char *block : {"set title \"gdp\"\nplot '-' using 1:2 w lines\n1 1\n2 2\n3 4\ne\n",
                            "set title \"cpi\"\nplot '-' using 1:2 w lines\n1 10\n2 20\n3 40\ne\n"})
    EXPECT_NE(text.find(block), std::string::npos) << block << "\nin\n" << text;
  ASSERT_EQ(run("tsplots 2 --matrix=M --output=\"" + gp + "\""), 0) << out();
  text = text_of(gp);
  EXPECT_EQ(text.find("gdp"), std::string::npos) << text;
  EXPECT_NE(text.find("set title \"cpi\""), std::string::npos) << text;
  expect_drawn("tsplots --matrix=M");

  // gnuplot: y and x are columns; a matrix without names gets col1, col2
  ASSERT_EQ(run("gnuplot 2 1 --matrix=M --output=\"" + gp + "\""), 0) << out();
  int err = 0;
  SpecPtr s = read_back(gp, &err);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(s->n_obs, 3);
  // The list names y first and x last, but the file stores x in column 0. These are M's columns 1
  // and 2.
  const double x[] = {1, 2, 4}, y[] = {10, 20, 40};
  for (int t = 0; t < 3; t++) {
    EXPECT_EQ(cell(s.get(), t, 0), x[t]);
    EXPECT_EQ(cell(s.get(), t, 1), y[t]);
  }
  EXPECT_NE(text_of(gp).find("set xlabel \"gdp\""), std::string::npos);
  ASSERT_EQ(run("gnuplot 1 --time-series --matrix=N --output=\"" + gp + "\""), 0) << out();
  EXPECT_NE(text_of(gp).find("set ylabel \"col1\""), std::string::npos) << text_of(gp);
  expect_drawn("gnuplot 2 1 --matrix=M");

  const struct {
    const char *command;
    int err;
    const char *says;
  } bad[] = {
      {"tsplots --matrix=nosuch", E_UNKVAR, "'nosuch' is not a matrix"},
      {"tsplots 3 --matrix=M", E_INVARG, "column 3 is out of range (1 to 2)"},
      {"matrix R = {1, 2}\ntsplots --matrix=R", E_TOOFEW, "at least two rows"},
      {"gnuplot 2 1 --matrix=N", E_INVARG, "column 2 is out of range (1 to 1)"},
  };
  for (const auto &b : bad) {
    EXPECT_EQ(run(std::string(b.command) + " --output=\"" + path("bad.gp") + "\""), b.err)
        << b.command;
    EXPECT_NE((out() + vemzo_errmsg_get()).find(b.says), std::string::npos)
        << b.command << ": " << out();
  }
}
