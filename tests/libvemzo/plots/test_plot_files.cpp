// Plot files as the plot routines write them, read back into PlotSpec: the
// data blocks hold the values plotted, fitted lines carry the coefficients of
// exactly fitting data, and a spec printed again reads back the same.
#include <glib.h>
#include <gtest/gtest.h>

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/handles.h>
#include <vemzo/paths.h>
#include <vemzo/plot.h>
#include <vemzo/plotfile.h>
#include <vemzo/uservar.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "tests/support/test_support.h"

namespace {

struct SpecDel {
  void operator()(PlotSpec *s) const { plotspec_destroy(s); }
};
using SpecPtr = std::unique_ptr<PlotSpec, SpecDel>;

// y, x and a dummy d over n observations; y = f(x) exactly.
vemzo::DatasetPtr make_data(int n, const std::function<double(double)> &f, double x0 = 0.5) {
  Dataset *d = create_new_dataset(4, n, 0);
  dataset_rename_series(d, 1, "y");
  dataset_rename_series(d, 2, "x");
  dataset_rename_series(d, 3, "d");
  for (int t = 0; t < n; t++) {
    double x = x0 + 0.75 * t;
    d->values[2][t] = x;
    d->values[1][t] = f(x);
    d->values[3][t] = t % 3 == 0 ? 1 : 0;
  }
  return vemzo::DatasetPtr(d);
}

SpecPtr read_back(const std::string &path, const Dataset *dset, int *err) {
  SpecPtr spec(plotspec_new());
  g_strlcpy(spec->plot_file, path.c_str(), sizeof spec->plot_file);
  *err = plotspec_read_file(spec.get(), dset, nullptr, nullptr, nullptr, nullptr);
  return spec;
}

double cell(const PlotSpec *s, int t, int j) {
  return s->data->val[j * s->data->rows + t];
}

std::string gp_path(const std::string &name) {
  static std::string dir = make_test_dir("plotfiles");
  return dir + "/" + name + ".gp";
}

// Exactly fitting data give back their generating coefficients, read from
// the fitted line's formula; the regression behind the line is named.
TEST(PlotFiles, FittedLinesCarryTheCoefficients) {
  struct Case {
    const char *fit;
    int type;
    std::function<double(double)> f;
    std::vector<double> b;
    Matrix *PlotSpec::*slot;
  } cases[] = {
      {"linear",
       PLOT_FIT_OLS,
       [](double x) { return 1.5 - 2 * x; },
       {1.5, -2},
       &PlotSpec::fit_linear},
      {"quadratic",
       PLOT_FIT_QUADRATIC,
       [](double x) { return 1 + 2 * x + 0.5 * x * x; },
       {1, 2, 0.5},
       &PlotSpec::fit_quadratic},
      {"cubic",
       PLOT_FIT_CUBIC,
       [](double x) { return 1 - x + 0.25 * x * x * x; },
       {1, -1, 0, 0.25},
       &PlotSpec::fit_cubic},
      {"inverse",
       PLOT_FIT_INVERSE,
       [](double x) { return 3 + 2 / x; },
       {3, 2},
       &PlotSpec::fit_inverse},
      {"semilog",
       PLOT_FIT_SEMILOG,
       [](double x) { return std::exp(0.5 + 0.2 * x); },
       {0.5, 0.2},
       &PlotSpec::fit_semilog},
      {"linlog",
       PLOT_FIT_LINLOG,
       [](double x) { return 1 + 2 * std::log(x); },
       {1, 2},
       &PlotSpec::fit_linlog},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fit);
    vemzo::DatasetPtr d = make_data(12, c.f);
    int list[] = {2, 1, 2};
    set_optval_string(CMD_GNUPLOT, vemzo_opt('F'), c.fit);
    std::string path = gp_path(std::string("fit_") + c.fit);
    ASSERT_EQ(gnuplot(list, nullptr, d.get(), vemzo_opt('F'), path), 0) << vemzo_errmsg_get();
    int err = 0;
    SpecPtr s = read_back(path, d.get(), &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(s->fit_type, c.type);
    EXPECT_TRUE(s->flags & PLOT_FLAG_AUTO_FIT);
    ASSERT_NE(s.get()->*c.slot, nullptr);
    const Matrix *m = s.get()->*c.slot;
    ASSERT_EQ(m->rows, static_cast<int>(c.b.size()));
    for (size_t i = 0; i < c.b.size(); i++)
      EXPECT_NEAR(m->val[i], c.b[i], 1e-7) << "coefficient " << i;
    ASSERT_NE(s->reg_list, nullptr);
    EXPECT_EQ(s->reg_list[0], 3);
    EXPECT_EQ(s->reg_list[1], 1);
    EXPECT_EQ(s->reg_list[3], 2);
    EXPECT_EQ(s->n_lines, 2);
    ASSERT_EQ(s->n_obs, 12);
    for (int t = 0; t < 12; t++) {
      EXPECT_EQ(cell(s.get(), t, 0), d->values[2][t]);
      EXPECT_EQ(cell(s.get(), t, 1), d->values[1][t]);
    }
  }
}

// A loess line of a scatter whose x is not in order: the file's rows come in
// the order of x, and each row of the loess block holds the fit at that row's
// x, so that the plot reads back with every fitted value beside its own x. A
// straight line is its own local linear fit (fitted = 1 + 2x); the row
// without y has no fitted value, and the labels move with their rows.
TEST(PlotFiles, LoessRowsLineUpWithTheData) {
  const double xs[] = {5, 1, 9, 3, 7, 2, 8, 4, 6, 10};
  vemzo::DatasetPtr d = make_data(10, [](double) { return 0; });
  d->obs_markers = static_cast<char **>(g_malloc0(10 * sizeof(char *)));
  for (int t = 0; t < 10; t++) {
    d->values[2][t] = xs[t];
    d->values[1][t] = t == 4 ? NAN : 1 + 2 * xs[t];
    d->obs_markers[t] = g_strdup_printf("o%d", t);
  }
  d->marker_kind = 1;
  int list[] = {2, 1, 2};
  set_optval_string(CMD_GNUPLOT, vemzo_opt('F'), "loess");
  std::string path = gp_path("fit_loess_unsorted");
  ASSERT_EQ(gnuplot(list, nullptr, d.get(), vemzo_opt('F'), path), 0) << vemzo_errmsg_get();
  int err = 0;
  SpecPtr s = read_back(path, d.get(), &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(s->fit_type, PLOT_FIT_LOESS);
  ASSERT_EQ(s->n_lines, 2);
  ASSERT_EQ(s->n_obs, 10);
  ASSERT_EQ(s->n_data_cols, 3);
  for (int t = 0; t < 10; t++) {
    double x = cell(s.get(), t, 0);
    EXPECT_EQ(x, t + 1) << "rows in the order of x";
    if (x == 7) { // observation 4, without y
      EXPECT_TRUE(std::isnan(cell(s.get(), t, 1)));
      EXPECT_TRUE(std::isnan(cell(s.get(), t, 2)));
    } else {
      EXPECT_NEAR(cell(s.get(), t, 2), 1 + 2 * x, 1e-9) << "x = " << x;
    }
  }
  ASSERT_EQ(s->n_markers, 10);
  EXPECT_STREQ(s->markers[0], "o1"); // x = 1 was observation 1
  EXPECT_STREQ(s->markers[9], "o9");
}

TEST(PlotFiles, FitsThatCannotBeMadeAreRefused) {
  vemzo::DatasetPtr d = make_data(
      12, [](double x) { return -x; }, -3);
  int list[] = {2, 1, 2};
  set_optval_string(CMD_GNUPLOT, vemzo_opt('F'), "semilog");
  EXPECT_EQ(gnuplot(list, nullptr, d.get(), vemzo_opt('F'), gp_path("bad_semilog")), E_NONPOS);
  set_optval_string(CMD_GNUPLOT, vemzo_opt('F'), "wiggly");
  EXPECT_EQ(gnuplot(list, nullptr, d.get(), vemzo_opt('F'), gp_path("bad_fit")), E_BADOPT);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("wiggly"), std::string::npos);
  set_optval_string(CMD_GNUPLOT, vemzo_opt('B'), "y");
  EXPECT_EQ(gnuplot(list, nullptr, d.get(), vemzo_opt('B'), gp_path("band")), E_INVARG);
}

// A time-series plot: x the dates, one row per observation of the sample.
TEST(PlotFiles, TimeSeriesRowsAreTheSample) {
  vemzo::DatasetPtr d = make_data(10, [](double x) { return x * x; });
  ASSERT_EQ(simple_set_obs(d.get(), 4, "1990:2", vemzo_opt('T')), 0);
  d->sample_first = 2;
  d->sample_last = 8;
  int list[] = {1, 1};
  std::string path = gp_path("ts");
  ASSERT_EQ(gnuplot(list, nullptr, d.get(), vemzo_opt('T') | vemzo_opt('O'), path), 0);
  int err = 0;
  SpecPtr s = read_back(path, d.get(), &err);
  ASSERT_EQ(err, 0);
  EXPECT_TRUE(s->flags & PLOT_FLAG_TIME_SERIES);
  EXPECT_EQ(s->ts_pd, 4);
  ASSERT_EQ(s->n_obs, 7);
  EXPECT_EQ(s->lines[0].style, gp_style_index_from_name("lines"));
  for (int t = 0; t < 7; t++) {
    EXPECT_NEAR(cell(s.get(), t, 0), 1990.25 + (t + 2) * 0.25, 1e-9);
    EXPECT_EQ(cell(s.get(), t, 1), d->values[1][t + 2]);
  }
}

// Hyndman and Fan's type 7 quantile, computed here from the sorted values.
double q7(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  double h = (v.size() - 1) * p;
  size_t lo = static_cast<size_t>(h);
  return lo + 1 < v.size() ? v[lo] + (h - lo) * (v[lo + 1] - v[lo]) : v[lo];
}

TEST(PlotFiles, BoxPlotsHoldQuartilesAndTheMedianElement) {
  vemzo::DatasetPtr d = make_data(9, [](double x) { return std::sin(3 * x) * 10; });
  int list[] = {2, 1, 2};
  std::string path = gp_path("box");
  ASSERT_EQ(boxplots(list, nullptr, d.get(), vemzo_opt('O'), path), 0);
  int err = 0;
  SpecPtr s = read_back(path, d.get(), &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(s->plot_type, PLOT_BOXPLOTS);
  ASSERT_EQ(s->n_obs, 2);
  ASSERT_GE(s->n_lines, 2);
  EXPECT_EQ(s->lines[1].line_flags & 2, 2) << "the median element names 5 columns, 2 distinct";
  for (int b = 0; b < 2; b++) {
    std::vector<double> v(d->values[b + 1], d->values[b + 1] + 9);
    EXPECT_EQ(cell(s.get(), b, 0), b + 1);
    EXPECT_NEAR(cell(s.get(), b, 1), q7(v, 0.25), 1e-9);
    EXPECT_NEAR(cell(s.get(), b, 2), *std::min_element(v.begin(), v.end()), 1e-9);
    EXPECT_NEAR(cell(s.get(), b, 3), *std::max_element(v.begin(), v.end()), 1e-9);
    EXPECT_NEAR(cell(s.get(), b, 4), q7(v, 0.75), 1e-9);
    EXPECT_NEAR(cell(s.get(), b, 5), q7(v, 0.5), 1e-9);
  }
  int flist[] = {2, 1, 2};
  EXPECT_EQ(boxplots(flist, nullptr, d.get(), vemzo_opt('Z'), gp_path("fbox_bad")), E_DATA)
      << "x is continuous: no factor";
}

// A plot separated by a dummy: one element per value, each block the whole
// sample with the other group's y missing.
TEST(PlotFiles, DummySeparatedBlocksLineUp) {
  vemzo::DatasetPtr d = make_data(6, [](double x) { return 2 * x; });
  int list[] = {3, 1, 2, 3};
  std::string path = gp_path("dummy");
  ASSERT_EQ(gnuplot(list, nullptr, d.get(), vemzo_opt('Z'), path), 0) << vemzo_errmsg_get();
  int err = 0;
  SpecPtr s = read_back(path, d.get(), &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(s->plot_type, PLOT_FACTORIZED);
  ASSERT_EQ(s->n_lines, 2);
  ASSERT_EQ(s->n_obs, 6);
  ASSERT_EQ(s->n_data_cols, 3);
  EXPECT_EQ(s->n_ok_obs, 2) << "two of six observations have d = 1";
  for (int t = 0; t < 6; t++) {
    bool one = t % 3 == 0;
    EXPECT_EQ(std::isnan(cell(s.get(), t, 1)), one) << t; // d = 0 first
    EXPECT_EQ(std::isnan(cell(s.get(), t, 2)), !one) << t;
  }
}

TEST(PlotFiles, HeatMapReadsTheSquareMatrix) {
  Matrix *m = vemzo_matrix_alloc(3, 3);
  for (int i = 0; i < 9; i++)
    m->val[i] = (i % 4 == 0) ? 1 : -0.25 * i / 9;
  m->val[5] = NAN;
  std::string path = gp_path("heat");
  ASSERT_EQ(matrix_plot(m, {"a", "b", "c"}, "correlations", path), 0);
  int err = 0;
  SpecPtr s = read_back(path, nullptr, &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(s->plot_type, PLOT_HEATMAP);
  EXPECT_EQ(s->n_lines, 0) << "a heat map is not editable";
  ASSERT_NE(s->aux_data, nullptr);
  ASSERT_EQ(s->aux_data->rows, 3);
  for (int i = 0; i < 9; i++) {
    if (std::isnan(m->val[i]))
      EXPECT_TRUE(std::isnan(s->aux_data->val[i]));
    else
      EXPECT_DOUBLE_EQ(s->aux_data->val[i], m->val[i]);
  }
  vemzo_matrix_free(m);
}

TEST(PlotFiles, QQAndFrequencyPlots) {
  vemzo::DatasetPtr d = make_data(7, [](double x) { return x * x * x; });
  int list[] = {1, 1};
  std::string path = gp_path("qq");
  ASSERT_EQ(qq_plot(list, d.get(), vemzo_opt('Z'), path), 0);
  int err = 0;
  SpecPtr s = read_back(path, d.get(), &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(s->plot_type, PLOT_QQ);
  ASSERT_EQ(s->n_obs, 7);
  std::vector<double> y(d->values[1], d->values[1] + 7);
  double mean = 0, ss = 0;
  for (double v : y)
    mean += v / 7;
  for (double v : y)
    ss += (v - mean) * (v - mean);
  double sd = std::sqrt(ss / 6);
  std::sort(y.begin(), y.end());
  for (int i = 0; i < 7; i++) {
    EXPECT_NEAR(cell(s.get(), i, 0), normal_cdf_inverse((i + 0.5) / 7), 1e-9);
    EXPECT_NEAR(cell(s.get(), i, 1), (y[i] - mean) / sd, 1e-9);
  }
  path = gp_path("freq");
  ASSERT_EQ(plot_freq("x", {1, 2, 3}, {2, 5, 3}, 1.0, 10, 1, 2.1, 0.7, path), 0);
  s = read_back(path, nullptr, &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(s->plot_type, PLOT_FREQ_NORMAL);
  ASSERT_EQ(s->n_lines, 2);
  EXPECT_NE(s->lines[1].formula, nullptr);
  EXPECT_DOUBLE_EQ(cell(s.get(), 1, 1), 0.5);
}

// Printing a spec and reading it again gives the same spec.
TEST(PlotFiles, PrintedSpecsReadBackTheSame) {
  vemzo::DatasetPtr d = make_data(8, [](double x) { return 1 + 0.5 * x; });
  d->obs_markers = static_cast<char **>(g_malloc0(8 * sizeof(char *)));
  for (int t = 0; t < 8; t++)
    d->obs_markers[t] = g_strdup_printf("obs%d", t + 1);
  d->marker_kind = 1;
  int list[] = {2, 1, 2};
  std::string first = gp_path("round1");
  ASSERT_EQ(gnuplot(list, nullptr, d.get(), 0, first), 0);
  int err = 0;
  SpecPtr a = read_back(first, d.get(), &err);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(a->n_markers, 8);
  EXPECT_STREQ(a->markers[7], "obs8");
  a->flags |= PLOT_FLAG_GRID_Y;
  a->log_base[0] = 10;
  a->ranges[1][0] = -1;
  std::string second = gp_path("round2");
  FILE *fp = fopen(second.c_str(), "w");
  ASSERT_EQ(plotspec_print(a.get(), fp), 0);
  fclose(fp);
  SpecPtr b = read_back(second, d.get(), &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(b->plot_type, a->plot_type);
  EXPECT_EQ(b->flags, a->flags);
  EXPECT_EQ(b->fit_type, a->fit_type);
  EXPECT_EQ(b->n_lines, a->n_lines);
  EXPECT_EQ(b->n_obs, a->n_obs);
  EXPECT_EQ(b->n_data_cols, a->n_data_cols);
  EXPECT_EQ(b->key_pos, a->key_pos);
  EXPECT_EQ(b->log_base[0], 10);
  EXPECT_EQ(b->ranges[1][0], -1);
  EXPECT_TRUE(std::isnan(b->ranges[1][1]));
  EXPECT_STREQ(b->titles[1], a->titles[1]);
  ASSERT_EQ(b->n_markers, 8);
  for (int i = 0; i < a->n_lines; i++) {
    EXPECT_EQ(b->lines[i].style, a->lines[i].style);
    EXPECT_STREQ(b->lines[i].title, a->lines[i].title);
    EXPECT_EQ(b->lines[i].formula == nullptr, a->lines[i].formula == nullptr);
  }
  ASSERT_NE(b->fit_linear, nullptr);
  EXPECT_DOUBLE_EQ(b->fit_linear->val[1], a->fit_linear->val[1]);
  for (int t = 0; t < 8; t++)
    for (int j = 0; j < a->n_data_cols; j++)
      EXPECT_EQ(cell(b.get(), t, j), cell(a.get(), t, j));
}

// With all data labels asked for, gnuplot itself draws every row's label, so
// each copy of the plot carries them; the file reads back with the labels as
// the spec's markers and no extra line. A quote, a backquote or a leading '<'
// in a label neither ends its string early nor has the file refused.
TEST(PlotFiles, AllDataLabelsAreDrawnByGnuplotAndReadBack) {
  ASSERT_TRUE(*vemzo_gnuplot_path()) << "gnuplot is missing";
  vemzo::DatasetPtr d = make_data(5, [](double x) { return 2 - x; });
  const char *marks[] = {"alpha", "b\"q", "c`d", "<e", "f;g"};
  d->obs_markers = static_cast<char **>(g_malloc0(5 * sizeof(char *)));
  for (int t = 0; t < 5; t++)
    d->obs_markers[t] = g_strdup(marks[t]);
  d->marker_kind = 1;
  int list[] = {2, 1, 2};
  std::string first = gp_path("labels1");
  ASSERT_EQ(gnuplot(list, nullptr, d.get(), 0, first), 0);
  int err = 0;
  SpecPtr a = read_back(first, d.get(), &err);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(a->n_markers, 5);
  // labels of the plot's own (the core's writer drops quotes and backquotes)
  g_strlcpy(a->markers[1], "b\"q", 16);
  g_strlcpy(a->markers[2], "c`d", 16);
  std::string dir = make_test_dir("datalabels");
  auto write_svg_plot = [&](const std::string &name) {
    std::string gp = dir + "/" + name + ".gp";
    FILE *fp = fopen(gp.c_str(), "w");
    fprintf(fp, "set term svg\nset output '%s/%s.svg'\n", dir.c_str(), name.c_str());
    EXPECT_EQ(plotspec_print(a.get(), fp), 0);
    fclose(fp);
    return gp;
  };
  a->flags |= PLOT_FLAG_ALL_LABELS;
  std::string labelled = write_svg_plot("labelled");
  ASSERT_EQ(plot_file_check_safe(labelled.c_str()), 0) << vemzo_errmsg_get();
  ASSERT_EQ(gnuplot_make_image(labelled.c_str()), 0) << vemzo_errmsg_get();
  std::string svg;
  ASSERT_TRUE(read_text_file(dir + "/labelled.svg", svg));
  for (const char *text : {">alpha<", ">b'q<", ">c'd<", "&lt;e<", ">f;g<"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  SpecPtr b = read_back(labelled, d.get(), &err);
  ASSERT_EQ(err, 0);
  EXPECT_TRUE(b->flags & PLOT_FLAG_ALL_LABELS);
  EXPECT_EQ(b->n_lines, a->n_lines);
  EXPECT_EQ(b->n_obs, 5);
  ASSERT_EQ(b->n_markers, 5);
  const char *kept[] = {"alpha", "b'q", "c'd", "<e", "f;g"};
  for (int t = 0; t < 5; t++)
    EXPECT_STREQ(b->markers[t], kept[t]);
  EXPECT_DOUBLE_EQ(cell(b.get(), 4, 1), 2 - (0.5 + 0.75 * 4));
  // without the flag no label is drawn
  a->flags &= ~PLOT_FLAG_ALL_LABELS;
  std::string plain = write_svg_plot("plain");
  ASSERT_EQ(gnuplot_make_image(plain.c_str()), 0) << vemzo_errmsg_get();
  ASSERT_TRUE(read_text_file(dir + "/plain.svg", svg));
  EXPECT_EQ(svg.find(">alpha<"), std::string::npos);
}

// Figures for the estimators and tests: one panel or several, bands and
// reference lines, rendered through gnuplot without an error.
TEST(PlotFiles, FiguresRender) {
  // gnuplot is installed with the program (gnuplot-nox in tools/packages.txt).
  ASSERT_TRUE(*vemzo_gnuplot_path()) << "gnuplot is missing";
  std::vector<double> x, acf, lo, hi;
  for (int k = 1; k <= 12; k++) {
    x.push_back(k);
    acf.push_back(std::pow(0.6, k));
    lo.push_back(-0.3 - 0.01 * k);
    hi.push_back(0.3 + 0.01 * k);
  }
  PlotFigure corr;
  corr.type = PLOT_CORRELOGRAM;
  PlotPanel p1;
  p1.title = "ACF for y";
  p1.x = x;
  p1.curves.push_back({"ACF", acf, "impulses"});
  p1.hlines = {{0.3, "+- 1.96/T^0.5"}, {-0.3, ""}};
  PlotPanel p2 = p1;
  p2.title = "PACF for y";
  corr.panels = {p1, p2};
  PlotFigure fc;
  fc.type = PLOT_FORECAST;
  fc.pd = 1;
  PlotPanel p3;
  p3.x = x;
  p3.curves.push_back({"forecast", acf});
  p3.bands.push_back({"95 percent interval", lo, hi});
  fc.panels = {p3};
  std::string dir = make_test_dir("figures");
  for (auto [fig, name] : {std::pair{&corr, "corr.png"}, {&fc, "fcast.svg"}}) {
    std::string out = dir + "/" + name;
    ASSERT_EQ(plot_figure_write(*fig, out), 0) << vemzo_errmsg_get();
    std::string bytes;
    ASSERT_TRUE(read_text_file(out, bytes));
    EXPECT_GT(bytes.size(), 500u) << name;
  }
  std::string gp = dir + "/fcast.gp";
  ASSERT_EQ(plot_figure_write(fc, gp), 0);
  int err = 0;
  SpecPtr s = read_back(gp, nullptr, &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(s->plot_type, PLOT_FORECAST);
  ASSERT_EQ(s->n_lines, 2);
  EXPECT_EQ(s->lines[0].style, gp_style_index_from_name("filledcurve"));
  ASSERT_EQ(s->n_data_cols, 4);
  EXPECT_DOUBLE_EQ(cell(s.get(), 3, 1), lo[3]);
  EXPECT_DOUBLE_EQ(cell(s.get(), 3, 2), hi[3]);
  EXPECT_DOUBLE_EQ(cell(s.get(), 3, 3), acf[3]);
  PlotFigure bad = fc;
  bad.panels[0].curves[0].y.pop_back();
  EXPECT_EQ(plot_figure_write(bad, dir + "/bad.png"), E_DATA);
}

// A panel that sets no range or title gets gnuplot's automatic ones, not
// those the panel above it set.
TEST(PlotFiles, LaterPanelsDoNotInheritTheFirstOnesSettings) {
  PlotFigure fig;
  fig.type = PLOT_CORRELOGRAM;
  PlotPanel top;
  top.title = "leverage";
  top.x = {1, 2, 3};
  top.ymin = 0;
  top.ymax = 1;
  top.curves.push_back({"h", {0.2, 0.5, 0.3}, "impulses"});
  PlotPanel below;
  below.x = {1, 2, 3};
  below.curves.push_back({"influence", {-0.4, 0.1, 0.6}, "impulses"});
  fig.panels = {top, below};
  std::string path = gp_path("panels_reset");
  ASSERT_EQ(plot_figure_write(fig, path), 0) << vemzo_errmsg_get();
  std::string text;
  ASSERT_TRUE(read_text_file(path, text));
  size_t first_plot = text.find("\nplot ");
  ASSERT_NE(first_plot, std::string::npos);
  std::string second = text.substr(first_plot + 1);
  size_t next_plot = second.find("\nplot ", 1);
  ASSERT_NE(next_plot, std::string::npos) << text;
  std::string between = second.substr(0, next_plot);
  EXPECT_NE(between.find("set autoscale y"), std::string::npos) << text;
  EXPECT_NE(between.find("unset title"), std::string::npos) << text;
  EXPECT_EQ(between.find("set yrange"), std::string::npos) << text;
  EXPECT_NE(text.find("set yrange [0:1]"), std::string::npos) << text;
}

// Grids of panels, 3-D plots and correlograms read as plots that cannot be
// edited; a grid of more than four panels carries its size.
TEST(PlotFiles, PanelledKindsAreNotEditable) {
  vemzo::DatasetPtr d = make_data(6, [](double x) { return x; });
  int five[] = {6, 1, 2, 3, 1, 2, 3};
  int three[] = {3, 1, 2, 3};
  PlotFigure corr;
  corr.type = PLOT_CORRELOGRAM;
  PlotPanel p;
  p.x = {1, 2, 3};
  p.curves.push_back({"ACF", {0.5, 0.2, 0.1}, "impulses"});
  corr.panels = {p, p};
  struct Case {
    const char *name;
    std::function<int(const std::string &)> write;
    int type;
    unsigned flags;
  } cases[] = {
      {"tsplots",
       [&](const std::string &f) { return multi_plots(five, d.get(), vemzo_opt('T'), f); },
       PLOT_MULTI_BASIC, PLOT_FLAG_LARGE},
      {"scatters", [&](const std::string &f) { return multi_plots(three, d.get(), 0, f); },
       PLOT_MULTI_SCATTER, 0},
      {"3-D", [&](const std::string &f) { return gnuplot_3d(three, nullptr, d.get(), 0, f); },
       PLOT_3D, 0},
      {"correlogram", [&](const std::string &f) { return plot_figure_write(corr, f); },
       PLOT_CORRELOGRAM, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = gp_path(std::string("panels_") + c.name);
    ASSERT_EQ(c.write(path), 0) << vemzo_errmsg_get();
    int err = -1;
    SpecPtr s = read_back(path, d.get(), &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s->plot_type, c.type);
    EXPECT_EQ(s->n_lines, 0);
    EXPECT_EQ(s->flags & (PLOT_FLAG_LARGE | PLOT_FLAG_EXTRA_LARGE), c.flags);
    EXPECT_TRUE(plot_type_traits(c.type) & PLOT_TRAIT_NO_COORDS);
  }
}

// gnuplot reads the plot file as it is written: its error still comes back
// in its own words, naming the plot file, and no image or part of one is left.
TEST(PlotFiles, GnuplotErrorsWhileStreaming) {
  // gnuplot is installed with the program (gnuplot-nox in tools/packages.txt).
  ASSERT_TRUE(*vemzo_gnuplot_path()) << "gnuplot is missing";
  vemzo::DatasetPtr d = make_data(2000, [](double x) { return x; });
  int list[] = {2, 1, 2};
  std::string out = make_test_dir("streaming") + "/bad.png";
  EXPECT_EQ(gnuplot(list, "{ set xrange [1: }", d.get(), 0, out), E_EXTERNAL);
  std::string msg = vemzo_errmsg_get();
  EXPECT_EQ(msg.rfind("gnuplot: ", 0), 0u) << msg;
  EXPECT_NE(msg.find("vemzoplot."), std::string::npos) << msg;
  EXPECT_EQ(msg.find("/dev/stdin"), std::string::npos) << msg;
  EXPECT_FALSE(g_file_test(out.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test((out + ".part").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_EQ(gnuplot(list, "{ x = system(\"id\") }", d.get(), 0, out), E_PERMISSION);
}

int hook_calls = 0;
void count_graph() {
  hook_calls++;
}

// Without --output a plot goes to the program's graph hook: drawn as the dot
// directory's PNG with its bounds file, the command file kept for the window.
TEST(PlotFiles, PlotsForTheWindowReachTheGraphHook) {
  // gnuplot is installed with the program (gnuplot-nox in tools/packages.txt).
  ASSERT_TRUE(*vemzo_gnuplot_path()) << "gnuplot is missing";
  vemzo::DatasetPtr d = make_data(5, [](double x) { return x + 1; });
  int list[] = {2, 1, 2};
  set_graph_callback(count_graph);
  int err = gnuplot(list, nullptr, d.get(), 0, "");
  set_graph_callback(nullptr);
  ASSERT_EQ(err, 0) << vemzo_errmsg_get();
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(vemzo_plot_went_to_window(), 1);
  std::string text, bounds;
  ASSERT_TRUE(read_text_file(vemzo_plotfile(), text));
  EXPECT_EQ(text.rfind("set term png", 0), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find("print \"data_bounds: \""), std::string::npos);
  char *png = vemzo_make_dotpath("vemzotmp.png");
  std::string image(png);
  g_free(png);
  ASSERT_TRUE(read_text_file(image, bounds));
  EXPECT_EQ(bounds.substr(1, 3), "PNG");
  ASSERT_TRUE(read_text_file(image + ".bounds", bounds));
  EXPECT_EQ(bounds.rfind("pixel_bounds: ", 0), 0u) << bounds;
  EXPECT_NE(bounds.find("\ndata_bounds: "), std::string::npos) << bounds;
  SpecPtr s = read_back(vemzo_plotfile(), d.get(), &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(s->n_obs, 5);
}

} // namespace
