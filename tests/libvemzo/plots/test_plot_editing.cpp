// What the plot editor asks of the core: shaded periods from a file of date pairs, printed
// and read back; fitted lines put into a spec as formulas, checked against least squares
// computed here.
#include <glib.h>
#include <gtest/gtest.h>

#include <vemzo/errors.h>
#include <vemzo/plot.h>
#include <vemzo/uservar.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

struct SpecDel {
  void operator()(PlotSpec *s) const { plotspec_destroy(s); }
};
using SpecPtr = std::unique_ptr<PlotSpec, SpecDel>;

std::string dir() {
  static std::string d = make_test_dir("editing");
  return d;
}

std::string write(const std::string &name, const std::string &text) {
  std::string path = dir() + "/" + name;
  EXPECT_TRUE(write_text_file(path, text));
  return path;
}

// The plot file text written as name and read into a spec; NULL when the
// reader refuses it.
SpecPtr read_text(const std::string &name, const std::string &text) {
  SpecPtr spec(plotspec_new());
  std::string path = write(name, text);
  g_strlcpy(spec->plot_file, path.c_str(), sizeof spec->plot_file);
  if (plotspec_read_file(spec.get(), nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
    return nullptr;
  return spec;
}

// A quarterly time-series plot file of n points from 1985:1, read into a spec.
SpecPtr quarterly_spec(int n) {
  std::string t = "# timeseries 4\nset yrange [0:50]\nplot \\\n'-' using 1:2 title \"y\" w lines\n";
  for (int i = 0; i < n; i++) {
    char row[64];
    g_snprintf(row, sizeof row, "%.2f %d\n", 1985 + i / 4.0, 10 + i % 9);
    t += row;
  }
  t += "e\n";
  SpecPtr spec = read_text("q.gp", t);
  EXPECT_NE(spec, nullptr);
  return spec;
}

SpecPtr print_and_read(const PlotSpec *spec) {
  std::string path = dir() + "/printed.gp";
  FILE *fp = fopen(path.c_str(), "w");
  EXPECT_NE(fp, nullptr);
  EXPECT_EQ(plotspec_print(spec, fp), 0);
  fclose(fp);
  SpecPtr back(plotspec_new());
  g_strlcpy(back->plot_file, path.c_str(), sizeof back->plot_file);
  EXPECT_EQ(plotspec_read_file(back.get(), nullptr, nullptr, nullptr, nullptr, nullptr), 0)
      << vemzo_errmsg_get();
  return back;
}

TEST(PlotBars, DatePairsWithinTheRangeAreCutToIt) {
  SpecPtr spec = quarterly_spec(40); // 1985:1 to 1994:4
  ASSERT_EQ(spec->n_obs, 40);
  std::string f = write("bars.txt", "# peaks and troughs\n"
                                    "1980:01 1980:07\n" // before the plot: left out
                                    "1984:06 1985:06\n" // starts before: cut at 1985
                                    "\n"
                                    "1990:07 1991:03\n"
                                    "1993.5 1996\n"); // decimal years, ends after: cut
  ASSERT_EQ(plotspec_add_bars_info(spec.get(), 1985, 1994.75, 5, 30, f.c_str()), 0)
      << vemzo_errmsg_get();
  ASSERT_EQ(spec->n_bars, 3);
  const double want[] = {1985, 1985 + 5 / 12.0, 1990.5, 1991 + 2 / 12.0, 1993.5, 1994.75};
  for (int i = 0; i < 6; i++)
    EXPECT_NEAR(spec->bars[i], want[i], 1e-12) << i;
  EXPECT_EQ(spec->ranges[1][0], 5);
  EXPECT_EQ(spec->ranges[1][1], 30);

  // printed and read back: the same periods, and the data line is still the data
  SpecPtr back = print_and_read(spec.get());
  ASSERT_EQ(back->n_bars, 3);
  for (int i = 0; i < 6; i++)
    EXPECT_NEAR(back->bars[i], want[i], 1e-9) << i;
  ASSERT_EQ(back->n_lines, 1);
  EXPECT_EQ(back->n_obs, 40);
  ASSERT_NE(back->data, nullptr);
  EXPECT_DOUBLE_EQ(back->data->val[back->data->rows + 3], 13); // y of row 4

  plotspec_remove_bars(spec.get());
  EXPECT_EQ(spec->n_bars, 0);
  EXPECT_EQ(print_and_read(spec.get())->n_bars, 0);
}

TEST(PlotBars, FilesThatCannotBeUsedLeaveTheSpecAlone) {
  struct Case {
    const char *what;
    const char *text; // NULL: no such file
    int err;
  } cases[] = {
      {"missing", nullptr, E_FOPEN},
      {"one date", "1990:07\n", E_DATA},
      {"a word", "1990:07 soon\n", E_DATA},
      {"month 13", "1990:13 1991:02\n", E_DATA},
      {"end before start", "1991:03 1990:07\n", E_DATA},
      {"none in range", "1950:01 1951:01\n", E_DATA},
  };
  for (const Case &c : cases) {
    SpecPtr spec = quarterly_spec(8);
    std::string f = c.text ? write("bad.txt", c.text) : dir() + "/no-such-file.txt";
    EXPECT_EQ(plotspec_add_bars_info(spec.get(), 1985, 1986.75, 0, 1, f.c_str()), c.err) << c.what;
    EXPECT_STRNE(vemzo_errmsg_get(), "") << c.what;
    EXPECT_EQ(spec->n_bars, 0) << c.what;
    EXPECT_EQ(spec->ranges[1][1], 50) << c.what; // the y range untouched
  }
}

// Least squares of y on the columns f(x) by the normal equations, solved here by Gaussian
// elimination: an independent reference for the fitted lines.
std::vector<double> normal_equations(const std::vector<double> &x, const std::vector<double> &y,
                                     int k, double (*f)(double, int)) {
  std::vector<std::vector<double>> a(k, std::vector<double>(k + 1, 0));
  for (size_t t = 0; t < x.size(); t++)
    for (int i = 0; i < k; i++) {
      for (int j = 0; j < k; j++)
        a[i][j] += f(x[t], i) * f(x[t], j);
      a[i][k] += f(x[t], i) * y[t];
    }
  for (int i = 0; i < k; i++)
    for (int r = i + 1; r < k; r++) {
      double m = a[r][i] / a[i][i];
      for (int j = i; j <= k; j++)
        a[r][j] -= m * a[i][j];
    }
  std::vector<double> b(k);
  for (int i = k - 1; i >= 0; i--) {
    double s = a[i][k];
    for (int j = i + 1; j < k; j++)
      s -= a[i][j] * b[j];
    b[i] = s / a[i][i];
  }
  return b;
}

TEST(PlotFit, FormulasHoldTheLeastSquaresCoefficients) {
  const std::vector<double> x = {1, 2, 3, 4, 5, 6, 7}, y = {2.1, 3.9, 6.2, 7.8, 10.1, 12.2, 13.8};
  auto power = [](double v, int j) { return std::pow(v, j); };
  auto inv = [](double v, int j) { return j == 0 ? 1 : 1 / v; };
  auto lg = [](double v, int j) { return j == 0 ? 1 : std::log(v); };
  struct Case {
    int type;
    int k;
    double (*f)(double, int);
    bool log_y;
    const char *pattern; // where the coefficients stand in the formula
  } cases[] = {
      {PLOT_FIT_OLS, 2, power, false, "%lf + %lf*x"},
      {PLOT_FIT_QUADRATIC, 3, power, false, "%lf + %lf*x + %lf*x**2"},
      {PLOT_FIT_INVERSE, 2, inv, false, "%lf + %lf/x"},
      {PLOT_FIT_LINLOG, 2, lg, false, "%lf + %lf*log(x)"},
      {PLOT_FIT_SEMILOG, 2, power, true, "exp(%lf + %lf*x)"},
  };
  for (const Case &c : cases) {
    std::vector<double> yy = y;
    if (c.log_y)
      for (double &v : yy)
        v = std::log(v);
    std::vector<double> want = normal_equations(x, yy, c.k, c.f);
    std::string formula, title;
    ASSERT_EQ(plot_fit_formula(c.type, x.data(), y.data(), 7, &formula, &title), 0) << c.type;
    double b[3] = {0, 0, 0};
    int got = sscanf(formula.c_str(), c.pattern, &b[0], &b[1], &b[2]);
    ASSERT_EQ(got, c.k) << formula;
    for (int j = 0; j < c.k; j++)
      EXPECT_NEAR(b[j], want[j], 1e-8 * std::max(1.0, std::fabs(want[j]))) << formula;
    EXPECT_FALSE(title.empty());
  }
  std::string formula, title;
  EXPECT_EQ(plot_fit_formula(PLOT_FIT_LOESS, x.data(), y.data(), 7, &formula, &title), E_INVARG);
  const double xneg[] = {-1, 2, 3};
  EXPECT_NE(plot_fit_formula(PLOT_FIT_LINLOG, xneg, y.data(), 3, &formula, &title), 0);
}

TEST(PlotFit, SpecGetsTheFittedLineAsItsSecondElement) {
  std::string t = "plot \\\n'-' using 1:2 title \"y\" w points\n1 2\n2 4.5\n3 5.5\n4 8\ne\n";
  SpecPtr spec = read_text("xy.gp", t);
  ASSERT_NE(spec, nullptr);
  ASSERT_EQ(spec->n_lines, 1);
  ASSERT_EQ(plotspec_add_fit(spec.get(), PLOT_FIT_OLS), 0) << vemzo_errmsg_get();
  ASSERT_EQ(spec->n_lines, 2);
  EXPECT_EQ(spec->fit_type, PLOT_FIT_OLS);
  // x 1..4, y 2 4.5 5.5 8: b = Sxy / Sxx = 9.5 / 5 = 1.9, a = 5 - 1.9 * 2.5
  double a = 0, b = 0;
  ASSERT_EQ(sscanf(spec->lines[1].formula, "%lf + %lf*x", &a, &b), 2);
  EXPECT_NEAR(b, 1.9, 1e-12);
  EXPECT_NEAR(a, 0.25, 1e-12);
  SpecPtr back = print_and_read(spec.get());
  ASSERT_EQ(back->n_lines, 2);
  EXPECT_STREQ(back->lines[1].formula, spec->lines[1].formula);
  EXPECT_EQ(back->n_obs, 4);
}

// A loess line chosen for a scatter of unsorted x: the rows (with their
// labels) come in the order of x and the second element holds the fitted
// value of each row, as R's loess (degree 1, span 0.5, no robustness steps,
// computed directly at the points) gives them; a row without y stays without
// a fitted value. Printed and read back, each fitted value stays on its row.
TEST(PlotFit, LoessLineHoldsTheFittedValueOfEachRow) {
  const double xs[] = {7, 2, 9, 4, 1, 10, 5, 3, 8, 6, 11};
  const double ys[] = {3.1, 1.2, 4.4, 2.9, 0.8, 3.9, 2.2, 2.5, 3.8, 2.4, NAN};
  std::string t = "plot \\\n'-' using 1:2 title \"y\" w points\n";
  for (int i = 0; i < 11; i++) {
    char row[64];
    if (std::isnan(ys[i]))
      g_snprintf(row, sizeof row, "%g ? # r%d\n", xs[i], i);
    else
      g_snprintf(row, sizeof row, "%g %g # r%d\n", xs[i], ys[i], i);
    t += row;
  }
  t += "e\n";
  SpecPtr spec = read_text("loess.gp", t);
  ASSERT_NE(spec, nullptr);
  ASSERT_EQ(spec->n_markers, 11);
  ASSERT_EQ(plotspec_add_fit(spec.get(), PLOT_FIT_LOESS), 0) << vemzo_errmsg_get();
  EXPECT_EQ(spec->fit_type, PLOT_FIT_LOESS);
  ASSERT_EQ(spec->n_lines, 2);
  EXPECT_EQ(spec->lines[1].formula, nullptr);
  ASSERT_EQ(spec->data->cols, 3);

  std::string xr, yr;
  for (int i = 0; i < 10; i++) {
    xr += (i ? "," : "") + std::to_string(xs[i]);
    yr += (i ? "," : "") + std::to_string(ys[i]);
  }
  ProgramRun r;
  std::string script = "x <- c(" + xr + "); y <- c(" + yr +
                       "); m <- loess(y ~ x, span = 0.5, degree = 1, family = 'gaussian', "
                       "control = loess.control(surface = 'direct')); "
                       "o <- order(x); cat(sprintf('%.12f', fitted(m)[o]), sep = '\\n')";
  if (!run_program({"Rscript", "--vanilla", "-e", script}, r) || r.status != 0)
    GTEST_SKIP() << "no R: " << r.err;
  std::vector<double> want;
  std::istringstream in(r.out);
  for (double v; in >> v;)
    want.push_back(v);
  ASSERT_EQ(want.size(), 10u) << r.out;
  const Matrix *m = spec->data;
  const int rows = m->rows;
  for (int i = 0; i < 10; i++) {
    EXPECT_DOUBLE_EQ(m->val[i], i + 1) << "rows in the order of x";
    EXPECT_NEAR(m->val[2 * rows + i], want[i], 1e-9) << "x = " << i + 1;
  }
  // x 11 has no y: it comes last, without a fitted value
  EXPECT_DOUBLE_EQ(m->val[10], 11);
  EXPECT_TRUE(std::isnan(m->val[2 * rows + 10]));
  // the labels moved with their rows: x = 1 was row 4
  EXPECT_STREQ(spec->markers[0], "r4");
  EXPECT_STREQ(spec->markers[10], "r10");

  SpecPtr back = print_and_read(spec.get());
  ASSERT_EQ(back->n_lines, 2);
  EXPECT_EQ(back->fit_type, PLOT_FIT_LOESS);
  EXPECT_EQ(back->lines[1].formula, nullptr);
  ASSERT_NE(back->data, nullptr);
  ASSERT_EQ(back->data->cols, 3);
  for (int i = 0; i < 10; i++)
    EXPECT_NEAR(back->data->val[2 * back->data->rows + i], want[i], 1e-9);
  // another fit and loess again: the line's column is taken again
  ASSERT_EQ(plotspec_add_fit(spec.get(), PLOT_FIT_OLS), 0);
  ASSERT_EQ(plotspec_add_fit(spec.get(), PLOT_FIT_LOESS), 0) << vemzo_errmsg_get();
  EXPECT_NEAR(spec->data->val[2 * rows + 3], want[3], 1e-9);
}

} // namespace
