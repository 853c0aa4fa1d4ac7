// Distribution graphs: the plot files of new density plots, the CDF and the
// curve dialog, and what adding a curve does to an open plot. Each file is run
// through gnuplot ("set table") and the points it draws are compared with R's
// densities; then the calculator window under Xvfb draws a plot and adds a
// curve to it.
#include "dialogs/calculator.h"
#include "dialogs/distgraph.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"
#include "tests/dialogs/dialog_widgets.h"
#include "tests/plots/plot_test_windows.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "vemzo/distributions.h"
#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/plot.h"
#include "vemzo/strings.h"

namespace {

struct Pt {
  double x, y;
  bool defined; // gnuplot's "i" (in range); "u" marks an undefined value
};

// The points gnuplot draws from a plot file's text (its table output), in
// order, curve after curve.
std::vector<Pt> gnuplot_points(const std::string &plot_text) {
  std::string dir = make_test_dir("gptable");
  std::string table = dir + "/points.dat";
  std::string script = dir + "/plot.gp";
  // the table is written in the axes' formats: full precision
  write_text_file(script, "set format x '%.17g'\nset format y '%.17g'\nset table '" + table +
                              "'\n" + plot_text + "unset table\n");
  ProgramRun run;
  std::vector<Pt> pts;
  if (!run_program({"gnuplot", script}, run) || run.status != 0) {
    ADD_FAILURE() << "gnuplot failed: " << run.err;
    return pts;
  }
  std::string text;
  read_text_file(table, text);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream ls(line);
    double x, y;
    std::string type;
    if (ls >> x >> y >> type)
      pts.push_back({x, y, type == "i"});
  }
  return pts;
}

// R's values of expr (an expression in x) at each x, at full precision.
std::vector<double> r_values(const std::string &expr, const std::vector<Pt> &pts) {
  std::string xs = "x <- c(";
  char buf[40];
  for (size_t i = 0; i < pts.size(); i++) {
    g_ascii_formatd(buf, sizeof buf, "%.17g", pts[i].x);
    xs += (i ? "," : "") + std::string(buf);
  }
  xs += ")\n";
  std::string dir = make_test_dir("rvals");
  write_text_file(dir + "/v.R", xs + "cat(sprintf('%.17g', " + expr + "), sep='\\n')\n");
  ProgramRun run;
  std::vector<double> v;
  if (!run_program({"Rscript", dir + "/v.R"}, run) || run.status != 0) {
    ADD_FAILURE() << "Rscript failed: " << run.err;
    return v;
  }
  std::istringstream in(run.out);
  std::string tok;
  while (in >> tok)
    v.push_back(g_ascii_strtod(tok.c_str(), nullptr));
  return v;
}

// Every defined point is R's expr at its x, within tol (relative to the
// value, or absolute when abs_tol); at least min_points of them.
void expect_match_r(const std::vector<Pt> &all, const std::string &expr, double tol,
                    size_t min_points, bool abs_tol = false) {
  std::vector<Pt> pts;
  for (const Pt &p : all)
    if (p.defined)
      pts.push_back(p);
  ASSERT_GE(pts.size(), min_points) << expr;
  std::vector<double> want = r_values(expr, pts);
  ASSERT_EQ(want.size(), pts.size());
  for (size_t i = 0; i < pts.size(); i++) {
    double scale = abs_tol ? 1.0 : std::max(1e-300, std::fabs(want[i]));
    EXPECT_NEAR(pts[i].y, want[i], tol * scale) << expr << " at x = " << pts[i].x;
  }
}

// The same over every point gnuplot draws from a plot file's text.
void expect_points_match_r(const std::string &plot_text, const std::string &expr, double tol,
                           size_t min_points, bool abs_tol = false) {
  expect_match_r(gnuplot_points(plot_text), expr, tol, min_points, abs_tol);
}

bool have_tools() {
  return have_program("gnuplot") && have_program("Rscript");
}

std::string file_text(const std::string &path) {
  std::string s;
  EXPECT_TRUE(read_text_file(path, s)) << path;
  return s;
}

// A new distribution plot written to a command file in a test folder.
std::string new_plot_file(int dist, std::vector<double> parm, const char *name) {
  parm.resize(2);
  std::string path = make_test_dir("distplot") + "/" + name;
  EXPECT_EQ(dist_plot_new(dist, parm.data(), path), 0) << vemzo_errmsg_get();
  return path;
}

struct SpecDeleter {
  void operator()(PlotSpec *s) const { plotspec_destroy(s); }
};
using SpecPtr = std::unique_ptr<PlotSpec, SpecDeleter>;

// A plot file read back as the plot window reads it.
SpecPtr read_spec(const std::string &path) {
  SpecPtr spec(plotspec_new());
  g_strlcpy(spec->plot_file, path.c_str(), sizeof spec->plot_file);
  int corrupt = 0;
  EXPECT_EQ(plotspec_read_file(spec.get(), nullptr, &corrupt, nullptr, nullptr, nullptr), 0)
      << vemzo_errmsg_get();
  EXPECT_EQ(corrupt, 0);
  return spec;
}

// What the plot window writes for gnuplot from a PlotSpec after an edit.
std::string printed(const PlotSpec *spec) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *fp = open_memstream(&buf, &len);
  EXPECT_EQ(plotspec_print(spec, fp), 0);
  fclose(fp);
  std::string s(buf, len);
  free(buf);
  return s;
}

std::vector<std::string> literal_lines(const PlotSpec *spec) {
  return std::vector<std::string>(spec->literal_lines, spec->literal_lines + spec->n_literal);
}

// ---- new plots ------------------------------------------------------------------

TEST(DistPlotFile, TTenIsGoldenAndDrawsRsDensity) {
  std::string path = new_plot_file(DIST_T, {10}, "t10.gp");
  EXPECT_EQ(file_text(path), "# sampling distribution\n"
                             "set parametric\n"
                             "set trange [-4.5:4.5]\n"
                             "set yrange [0:.50]\n"
                             "# literal lines = 4\n"
                             "# t(10)\n"
                             "df1=10.0\n"
                             "Binv(p,q)=exp(lgamma(p+q)-lgamma(p)-lgamma(q))\n"
                             "stud(x,m)=Binv(0.5*m,0.5)/sqrt(m)*(1.0+(x*x)/m)**(-0.5*(m+1.0))\n"
                             "plot \\\n"
                             "t,stud(t,df1) title \"t(10)\" w lines\n");
  // the plot window reads it as a distribution plot it can add curves to
  SpecPtr spec = read_spec(path);
  EXPECT_EQ(spec->plot_type, PLOT_PROB_DIST);
  EXPECT_TRUE(spec->flags & PLOT_FLAG_PARAMETRIC);
  EXPECT_EQ(spec->n_literal, 4);
  EXPECT_EQ(spec->n_lines, 1);
  EXPECT_DOUBLE_EQ(spec->ranges[3][0], -4.5);
  EXPECT_DOUBLE_EQ(spec->ranges[3][1], 4.5);
  if (!have_tools())
    GTEST_SKIP() << "gnuplot or Rscript is not installed";
  expect_points_match_r(file_text(path), "dt(x, 10)", 1e-9, 90);
}

// Binomial(100, 0.5): 50 > 8 on both sides, so the normal form over 50 -+ 4*5
// with tics every 3. The normal density is taken at k itself: it stays
// within 0.0002 of the binomial probabilities (half a unit off it is 0.005).
TEST(DistPlotFile, BinomialInNormalFormMatchesDbinom) {
  std::string path = new_plot_file(DIST_BINOMIAL, {0.5, 100}, "binom.gp");
  std::string text = file_text(path);
  EXPECT_NE(text.find("set trange [30:70]\nset xtics 3\n# literal lines = 4\n"
                      "# Binomial(100,0.5)\nn1=100\np1=0.5\n"
                      "bigbin(x,mu,s)=x<0?0.0/0.0:1/(s*sqrt(2*pi))*exp(-(x-mu)**2/(2*s*s))\n"
                      "plot \\\n"
                      "int(t),bigbin(int(t),n1*p1,sqrt(n1*p1*(1-p1))) title \"Binomial(100, "
                      "0.5)\" w linespoints\n"),
            std::string::npos)
      << text;
  if (!have_tools())
    GTEST_SKIP() << "gnuplot or Rscript is not installed";
  expect_points_match_r(text, "dnorm(x, 50, 5)", 1e-9, 90);
  expect_points_match_r(text, "dbinom(x, 100, 0.5)", 5e-4, 90, true);
}

// Each density as its page's parameters give it, drawn by gnuplot over the
// plot's range and compared with R, including the forms written in logs
// (chi-square above 69 df, a Poisson mean far above 150).
TEST(DistPlotFile, EveryDensityDrawsRsValues) {
  if (!have_tools())
    GTEST_SKIP() << "gnuplot or Rscript is not installed";
  struct {
    int dist;
    std::vector<double> parm;
    const char *r;
    const char *head; // the first literal line
  } cases[] = {
      {DIST_NORMAL, {1, 2}, "dnorm(x, 1, 2)", "# N(1,2)"},
      {DIST_CHISQ, {5}, "dchisq(x, 5)", "# chi-square(5)"},
      {DIST_CHISQ, {80}, "dchisq(x, 80)", "# chi-square(80)"},
      {DIST_F, {3, 20}, "df(x, 3, 20)", "# F(3,20)"},
      {DIST_GAMMA, {2.5, 1.5}, "dgamma(x, shape = 2.5, scale = 1.5)", "# Gamma(2.5,1.5)"},
      {DIST_BINOMIAL, {0.3, 12}, "dbinom(x, 12, 0.3)", "# Binomial(12,0.3)"},
      {DIST_POISSON, {4}, "dpois(x, 4)", "# Poisson(4)"},
      {DIST_POISSON, {400}, "dpois(x, 400)", "# Poisson(400)"},
      {DIST_WEIBULL, {1.5, 2}, "dweibull(x, 1.5, 2)", "# Weibull(1.5,2)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.head);
    std::string path = new_plot_file(c.dist, c.parm, "d.gp");
    std::string text = file_text(path);
    EXPECT_NE(text.find(std::string("\n") + c.head + "\n"), std::string::npos) << text;
    // every one of the 100 samples is drawn (bigchi's log leaves out x = 0 only)
    expect_points_match_r(text, c.r, 1e-8, 99);
  }
}

// The binomial and Poisson ranges end at R's quantiles for the plot's tail.
TEST(DistPlotFile, RangesEndAtTheTailQuantiles) {
  double lo = 0, hi = 0;
  double chi[2] = {5, 0};
  ASSERT_EQ(dist_xmin_xmax(DIST_CHISQ, chi, 0, &lo, &hi), 0);
  EXPECT_EQ(lo, 0);
  EXPECT_NEAR(hi, 16.74960, 1e-4); // qchisq(0.995, 5)
  double binom[2] = {0.3, 12};
  ASSERT_EQ(dist_xmin_xmax(DIST_BINOMIAL, binom, 0, &lo, &hi), 0);
  // P(X >= 10) = 0.000206 <= 0.001 < P(X >= 9) = 0.00169 (R's pbinom)
  EXPECT_EQ(hi, 10);
  double norm[2] = {1, 2};
  ASSERT_EQ(dist_xmin_xmax(DIST_NORMAL, norm, 0, &lo, &hi), 0);
  EXPECT_DOUBLE_EQ(lo, -8);
  EXPECT_DOUBLE_EQ(hi, 10);
  // parameters no distribution takes give an error, not a plot
  double bad[2] = {-1, 0};
  EXPECT_NE(dist_xmin_xmax(DIST_CHISQ, bad, 0, &lo, &hi), 0);
  std::string dir = make_test_dir("badrange");
  EXPECT_NE(dist_plot_new(DIST_CHISQ, bad, dir + "/x.gp"), 0);
  EXPECT_EQ(entries_in(dir), 0);
}

TEST(DistPlotFile, BuildersOfLinesTitlesAndFormulas) {
  struct {
    int dist;
    double parm[2];
    const char *comment, *title, *formula;
  } cases[] = {
      {DIST_NORMAL, {0, 2}, "# N(0,2)", "N(0, 4)", "t,normal(t,mu3,s2)"},
      {DIST_T, {5.9, 0}, "# t(5)", "t(5)", "t,stud(t,df4)"},
      {DIST_F, {3, 20}, "# F(3,20)", "F(3, 20)", "t,f(t,df4,df5)"},
      {DIST_BINOMIAL,
       {0.25, 10},
       "# Binomial(10,0.25)",
       "Binomial(10, 0.25)",
       "int(t),binom(int(t),n2,p1)"},
      {DIST_POISSON, {2.5, 0}, "# Poisson(2.5)", "Poisson(2.5)", "int(t),poisson(lambda1,int(t))"},
      {DIST_WEIBULL, {1.5, 2}, "# Weibull(1.5,2)", "Weibull(1.5, 2)", "t,weibull(t,shp1,scl1)"},
      {DIST_GAMMA, {2, 3}, "# Gamma(2,3)", "Gamma(2, 3)", "t,gdens(t,shp1,scl1)"},
  };
  DistParamIds ids = {};
  ids.mu = 2, ids.s = 1, ids.df = 3, ids.n = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.comment);
    char *s = dist_comment_line(c.dist, c.parm);
    EXPECT_STREQ(s, c.comment);
    g_free(s);
    s = dist_graph_title(c.dist, c.parm);
    EXPECT_STREQ(s, c.title);
    g_free(s);
    s = make_plot_line(c.dist, use_alt_form(c.dist, c.parm), &ids);
    EXPECT_STREQ(s, c.formula);
    g_free(s);
  }
  double u[2] = {0, 1};
  EXPECT_EQ(dist_comment_line(DIST_UNIFORM, u), nullptr);
  EXPECT_EQ(dist_graph_title(DIST_DW, u), nullptr);
  // the alternative forms begin just past their thresholds
  double chi69[2] = {69, 0}, chi70[2] = {70, 0};
  EXPECT_EQ(use_alt_form(DIST_CHISQ, chi69), 0);
  EXPECT_EQ(use_alt_form(DIST_CHISQ, chi70), 1);
  double b8[2] = {0.5, 16}, b9[2] = {0.5, 18}, skew[2] = {0.95, 100};
  EXPECT_EQ(use_alt_form(DIST_BINOMIAL, b8), 0);
  EXPECT_EQ(use_alt_form(DIST_BINOMIAL, b9), 1);
  EXPECT_EQ(use_alt_form(DIST_BINOMIAL, skew), 0); // n(1-p) = 5
}

// ---- the CDF and the curve dialog's plots ---------------------------------------

TEST(CdfPlotFile, EachOptionIsGoldenAndDrawsRsCdf) {
  std::string dir = make_test_dir("cdf");
  ASSERT_EQ(plot_cdf(0, dir + "/n.gp"), 0) << vemzo_errmsg_get();
  std::string n = file_text(dir + "/n.gp");
  EXPECT_EQ(n, "# user-defined plot\n"
               "set key outside\n"
               "# literal lines = 2\n"
               "normcdf(x)=0.5+0.5*erf(x/sqrt(2.0))\n"
               "set zeroaxis\n"
               "set xrange [-4:4]\n"
               "plot \\\n"
               "normcdf(x) title \"normal CDF\" w lines\n");
  ASSERT_EQ(plot_cdf(2, dir + "/b.gp"), 0);
  std::string b = file_text(dir + "/b.gp");
  EXPECT_NE(b.find("# literal lines = 3\nnormcdf(x)=0.5+0.5*erf(x/sqrt(2.0))\n"
                   "logcdf(x)=1.0/(1+exp(-x))\nset zeroaxis\nset xrange [-6:6]\nplot \\\n"
                   "normcdf(x) title \"normal CDF\" w lines , \\\n"
                   "logcdf(x) title \"logistic CDF\" w lines\n"),
            std::string::npos)
      << b;
  ASSERT_EQ(plot_cdf(1, dir + "/l.gp"), 0);
  std::string l = file_text(dir + "/l.gp");
  EXPECT_NE(l.find("set xrange [-6:6]"), std::string::npos);
  if (!have_tools())
    GTEST_SKIP() << "gnuplot or Rscript is not installed";
  // erf's form loses the relative accuracy of the far tail: absolute here
  expect_points_match_r(n, "pnorm(x)", 1e-12, 90, true);
  expect_points_match_r(l, "plogis(x)", 1e-12, 90, true);
  // both curves: the table holds the normal's points, then the logistic's
  std::vector<Pt> both = gnuplot_points(b);
  ASSERT_EQ(both.size(), 200u);
  expect_match_r({both.begin(), both.begin() + 100}, "pnorm(x)", 1e-12, 100, true);
  expect_match_r({both.begin() + 100, both.end()}, "plogis(x)", 1e-12, 100, true);
}

TEST(CurvePlot, TypedFormulasBecomeGnuplotOnes) {
  struct {
    const char *typed, *formula;
  } cases[] = {
      {"y = x^2", "x**2"},
      {"  Y=sin(x)^2 + 1", "sin(x)**2 + 1"},
      {"x^3 - y", "x**3 - y"}, // a y that does not start "y =" stays
      {"yx = 2", "yx = 2"},
      {"y =", ""},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(curve_formula(c.typed), c.formula) << c.typed;
}

TEST(CurvePlot, XSquaredIsGoldenAndDrawsX2) {
  std::string dir = make_test_dir("curve");
  ASSERT_EQ(plot_curve(curve_formula("y = x^2"), -2, 3, dir + "/c.gp"), 0) << vemzo_errmsg_get();
  std::string c = file_text(dir + "/c.gp");
  EXPECT_EQ(c, "# user-defined plot\n"
               "set xrange [-2:3]\n"
               "plot \\\n"
               "x**2 notitle w lines\n");
  // a formula with its own style is written as typed
  ASSERT_EQ(plot_curve("x w points", 0, 10, dir + "/w.gp"), 0);
  EXPECT_NE(file_text(dir + "/w.gp").find("plot \\\nx w points\n"), std::string::npos);
  if (!have_tools())
    GTEST_SKIP() << "gnuplot or Rscript is not installed";
  expect_points_match_r(c, "x^2", 1e-12, 90);
}

// The formula is gnuplot text the user typed: what would make gnuplot run a
// program, write a file or take a second command is refused before any file
// is written.
TEST(CurvePlot, FormulasThatWouldRunCommandsAreRefused) {
  std::string dir = make_test_dir("unsafe");
  for (const char *f : {"system(\"touch /tmp/x\")", "x\nset output '/tmp/y'", "`id`"}) {
    vemzo_error_clear();
    EXPECT_NE(plot_curve(f, 0, 1, dir + "/u.gp"), 0) << f;
    EXPECT_STRNE(vemzo_errmsg_get(), "") << f;
  }
  EXPECT_EQ(entries_in(dir), 0);
}

// ---- adding curves to an open plot ----------------------------------------------

// Adding a curve the plot already draws changes nothing: t(5) again, also
// after a normal curve, and N(0,1) to a plot of the standard normal.
TEST(DistAddCurve, ACurveAlreadyDrawnChangesNothing) {
  std::string path = new_plot_file(DIST_NORMAL, {0, 1}, "n.gp");
  SpecPtr spec = read_spec(path);
  double t5[2] = {5, 0};
  ASSERT_EQ(dist_plot_add_curve(spec.get(), DIST_T, t5), DIST_ADD_DONE);
  std::vector<std::string> before = literal_lines(spec.get());
  std::string text = printed(spec.get());
  EXPECT_EQ(dist_plot_add_curve(spec.get(), DIST_T, t5), DIST_ADD_PRESENT);
  double n01[2] = {0, 1};
  EXPECT_EQ(dist_plot_add_curve(spec.get(), DIST_NORMAL, n01), DIST_ADD_PRESENT);
  EXPECT_EQ(literal_lines(spec.get()), before);
  EXPECT_EQ(printed(spec.get()), text);
  EXPECT_EQ(spec->n_lines, 2);

  // a plot that names its curve "# standard ..." holds N(0,1)
  SpecPtr std_spec(plotspec_new());
  char *lines[] = {g_strdup("# standard normal"), g_strdup("normcdf(x)=0.5")};
  for (char *l : lines) {
    strings_array_add(&std_spec->literal_lines, &std_spec->n_literal, l);
    g_free(l);
  }
  EXPECT_EQ(dist_plot_add_curve(std_spec.get(), DIST_NORMAL, n01), DIST_ADD_PRESENT);
  EXPECT_EQ(std_spec->n_literal, 2);
  EXPECT_EQ(std_spec->n_lines, 0);
}

// A t curve added to an F plot: only stud is written (Binv is there), its df
// number follows the F's two, the F's range keeps its minimum of 0, and
// gnuplot draws R's t density where the widened range reaches.
TEST(DistAddCurve, TAfterFSharesBinvAndNumbersAfterTheF) {
  std::string path = new_plot_file(DIST_F, {3, 20}, "f.gp");
  SpecPtr spec = read_spec(path);
  double fmax = spec->ranges[3][1];
  EXPECT_NEAR(fmax, 5.81727, 1e-3); // qf(0.995, 3, 20)
  double t7[2] = {7, 0};
  ASSERT_EQ(dist_plot_add_curve(spec.get(), DIST_T, t7), DIST_ADD_DONE);
  std::vector<std::string> lit = literal_lines(spec.get());
  ASSERT_EQ(lit.size(), 8u);
  EXPECT_EQ(lit[5], "# t(7)");
  EXPECT_EQ(lit[6], "df3=7.0");
  EXPECT_EQ(lit[7], "stud(x,m)=Binv(0.5*m,0.5)/sqrt(m)*(1.0+(x*x)/m)**(-0.5*(m+1.0))");
  ASSERT_EQ(spec->n_lines, 2);
  EXPECT_STREQ(spec->lines[1].formula, "t,stud(t,df3)");
  EXPECT_STREQ(spec->lines[1].title, "t(7)");
  EXPECT_EQ(spec->lines[1].style, 1);
  EXPECT_EQ(spec->ranges[3][0], 0); // an old minimum of 0 stays
  EXPECT_DOUBLE_EQ(spec->ranges[3][1], fmax);
  EXPECT_TRUE(std::isnan(spec->ranges[1][0]) && std::isnan(spec->ranges[1][1]));
  EXPECT_EQ(spec->samples, 200);
  if (!have_tools())
    GTEST_SKIP() << "gnuplot or Rscript is not installed";
  // the table holds the F's 200 points, then the t's
  std::vector<Pt> pts = gnuplot_points(printed(spec.get()));
  ASSERT_EQ(pts.size(), 400u);
  expect_match_r({pts.begin(), pts.begin() + 200}, "df(x, 3, 20)", 1e-9, 190);
  expect_match_r({pts.begin() + 200, pts.end()}, "dt(x, 7)", 1e-9, 190);
  // t is drawn only over the F's range, from 0
  EXPECT_EQ(pts[200].x, 0);
}

// chi-square(80) after chi-square(5): the log form bigchi is written since
// only chi was there, the range reaches qchisq(0.995, 80), and a second
// chi-square(5) is recognised as present.
TEST(DistAddCurve, LargeChiSquareAfterSmallOneAddsTheLogForm) {
  std::string path = new_plot_file(DIST_CHISQ, {5}, "chi.gp");
  SpecPtr spec = read_spec(path);
  double c80[2] = {80, 0};
  ASSERT_EQ(dist_plot_add_curve(spec.get(), DIST_CHISQ, c80), DIST_ADD_DONE);
  std::vector<std::string> lit = literal_lines(spec.get());
  ASSERT_EQ(lit.size(), 6u);
  EXPECT_EQ(lit[3], "# chi-square(80)");
  EXPECT_EQ(lit[4], "df2=80.0");
  EXPECT_EQ(lit[5], "bigchi(x,m)=x<0?0.0/0.0:exp((0.5*m-1.0)*log(x)-0.5*x-lgamma(0.5*m)-m*0.5*"
                    "log(2.0))");
  EXPECT_STREQ(spec->lines[1].formula, "t,bigchi(t,df2)");
  EXPECT_STREQ(spec->lines[1].title, "Chi-square(80)");
  EXPECT_EQ(spec->ranges[3][0], 0);
  EXPECT_NEAR(spec->ranges[3][1], 116.3211, 1e-3);
  double c5[2] = {5, 0};
  EXPECT_EQ(dist_plot_add_curve(spec.get(), DIST_CHISQ, c5), DIST_ADD_PRESENT);
  EXPECT_EQ(dist_plot_add_curve(spec.get(), DIST_CHISQ, c80), DIST_ADD_PRESENT);
  // a third chi-square needs no definition: chi is there
  double c9[2] = {9, 0};
  ASSERT_EQ(dist_plot_add_curve(spec.get(), DIST_CHISQ, c9), DIST_ADD_DONE);
  lit = literal_lines(spec.get());
  ASSERT_EQ(lit.size(), 8u);
  EXPECT_EQ(lit[7], "df3=9.0");
  EXPECT_STREQ(spec->lines[2].formula, "t,chi(t,df3)");
  if (!have_tools())
    GTEST_SKIP() << "gnuplot or Rscript is not installed";
  std::vector<Pt> pts = gnuplot_points(printed(spec.get()));
  ASSERT_EQ(pts.size(), 600u);
  expect_match_r({pts.begin(), pts.begin() + 200}, "dchisq(x, 5)", 1e-9, 190);
  expect_match_r({pts.begin() + 200, pts.begin() + 400}, "dchisq(x, 80)", 1e-9, 190);
  expect_match_r({pts.begin() + 400, pts.end()}, "dchisq(x, 9)", 1e-9, 190);
}

// The y range: a taller normal raises a set maximum to 1.05 times its peak;
// a lower one leaves it; other curves make y automatic. A normal-form
// binomial sets the x tics from the widened range.
TEST(DistAddCurve, YRangeAndTicsFollowTheNewCurve) {
  SpecPtr spec = read_spec(new_plot_file(DIST_NORMAL, {0, 2}, "n2.gp"));
  double ymax = spec->ranges[1][1];
  EXPECT_NEAR(ymax, 1.1 / (std::sqrt(2 * M_PI) * 2), 1e-5);
  double wide[2] = {1, 3};
  ASSERT_EQ(dist_plot_add_curve(spec.get(), DIST_NORMAL, wide), DIST_ADD_DONE);
  EXPECT_DOUBLE_EQ(spec->ranges[1][1], ymax);
  EXPECT_DOUBLE_EQ(spec->ranges[3][0], -12.5); // 1 -+ 4.5*3 contains 0 -+ 4.5*2
  EXPECT_DOUBLE_EQ(spec->ranges[3][1], 14.5);
  double tall[2] = {0, 1};
  ASSERT_EQ(dist_plot_add_curve(spec.get(), DIST_NORMAL, tall), DIST_ADD_DONE);
  EXPECT_NEAR(spec->ranges[1][1], 1.05 / std::sqrt(2 * M_PI), 1e-12);
  EXPECT_STREQ(spec->lines[2].formula, "t,normal(t,mu3,s3)");
  std::vector<std::string> lit = literal_lines(spec.get());
  // the definition of normal is written once
  EXPECT_EQ(std::count_if(lit.begin(), lit.end(),
                          [](const std::string &l) { return l.rfind("normal(", 0) == 0; }),
            1);
  double b[2] = {0.5, 100};
  ASSERT_EQ(dist_plot_add_curve(spec.get(), DIST_BINOMIAL, b), DIST_ADD_DONE);
  EXPECT_TRUE(std::isnan(spec->ranges[1][1]));
  EXPECT_DOUBLE_EQ(spec->ranges[3][1], 70);
  EXPECT_STREQ(spec->x_tics, "5"); // (70 - (-12.5))/20 + 1, cut
  EXPECT_EQ(spec->lines[3].style, 3);
  EXPECT_STREQ(spec->lines[3].formula, "int(t),bigbin(int(t),n1*p1,sqrt(n1*p1*(1-p1)))");
}

TEST(DistAddCurve, PageOfTheFirstCurveNamed) {
  struct {
    std::vector<const char *> lines;
    int page;
  } cases[] = {
      {{"# Gamma(2,3)", "shp1=2.000000"}, 7},
      {{"set samples 200", "# Poisson(4)", "# t(5)"}, 5},
      {{"# standard normal"}, 0},
      {{"# N(0,1)"}, 0},
      {{"# Weibull(1,2)"}, 6},
      {{"# Binomial(10,0.5)"}, 4},
      {{"# F(3,4)"}, 3},
      {{"# chi-square(3)"}, 2},
      {{"normcdf(x)=1"}, 7},
      {{}, 7},
  };
  for (const auto &c : cases) {
    SpecPtr spec(plotspec_new());
    for (const char *l : c.lines)
      strings_array_add(&spec->literal_lines, &spec->n_literal, l);
    EXPECT_EQ(dist_plot_page(spec.get()), c.page) << (c.lines.empty() ? "" : c.lines[0]);
  }
  EXPECT_EQ(dist_plot_page(nullptr), 7);
}

// ---- the windows, under Xvfb ------------------------------------------------------

// Pages of the distribution-graph window.
enum { PAGE_NORMAL = 0, PAGE_T = 1, PAGE_CHISQ = 2, PAGE_GAMMA = 7 };

class DistGraphWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init());
    if (*vemzo_gnuplot_path() == '\0')
      GTEST_SKIP() << "no gnuplot";
    plot_window_init();
    libset_set_int(LIBSET_PLOT_COLLECTION, 0);
  }
  void TearDown() override {
    for (int k : {CALC_GRAPH, CALC_GRAPH_ADD})
      if (GtkWidget *w = calculator_window_of_kind(k))
        gtk_widget_destroy(w);
    close_plot_and_viewer_windows();
    set_graph_callback(nullptr);
  }

  static CalculatorWindow *calc(GtkWidget *w) {
    return w != nullptr ? static_cast<CalculatorWindow *>(g_object_get_data(G_OBJECT(w), "gchild"))
                        : nullptr;
  }

  // Shows the page, types the values into its entries and clicks OK.
  static void ok_on_page(CalculatorWindow *cw, int page, std::vector<const char *> values) {
    gtk_notebook_set_current_page(GTK_NOTEBOOK(cw->notebook), page);
    pump_events();
    ASSERT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(cw->notebook)), page);
    for (size_t i = 0; i < values.size(); i++)
      gtk_entry_set_text(GTK_ENTRY(cw->pages[page]->entries[i]), values[i]);
    GtkWidget *ok = find_button(cw->window, "gtk-ok");
    ASSERT_NE(ok, nullptr);
    gtk_button_clicked(GTK_BUTTON(ok));
    pump_events();
  }

  // The plot window that opened last, once it shows.
  static PlotWindow *shown_plot() {
    pump_until([] { return plot_window_last_shell() != nullptr; });
    return plot_from_shell(plot_window_last_shell());
  }
};

// The colour of gnuplot's second line type (green, #009e73), even where it
// is drawn lighter at the line's edges; not the first's (purple) or white.
bool second_curve_colour(const guchar *c) {
  return c[1] > 100 && c[1] > c[0] + 60 && c[1] > c[2] + 20;
}

// The t(10) plot drawn from the window; the window then turned to adding
// curves to it: the chi-square(5) curve reaches the plot file, its spec and
// the image, and a second OK with the same curve changes nothing.
TEST_F(DistGraphWindowTest, PlotDrawnThenACurveAdded) {
  real_stats_calculator(CALC_GRAPH, nullptr);
  CalculatorWindow *cw = calc(calculator_window_of_kind(CALC_GRAPH));
  ASSERT_NE(cw, nullptr);
  EXPECT_EQ(cw->target_plot, nullptr);
  ok_on_page(cw, PAGE_T, {"10"});
  PlotWindow *plot = shown_plot();
  ASSERT_NE(plot, nullptr);
  ASSERT_EQ(plot->spec->plot_type, PLOT_PROB_DIST);
  EXPECT_EQ(plot->spec->n_lines, 1);
  EXPECT_NEAR(plot->xmax, 4.5, 0.5);

  dist_graph_add(plot);
  pump_events();
  // the same window, now adding to that plot, above it
  EXPECT_EQ(calc(calculator_window_of_kind(CALC_GRAPH)), cw);
  EXPECT_EQ(cw->kind, static_cast<unsigned>(CALC_GRAPH_ADD));
  EXPECT_EQ(cw->target_plot, plot);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(cw->window)), "vemzo: add distribution graph");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(cw->window)), GTK_WINDOW(plot->shell));

  ok_on_page(cw, PAGE_CHISQ, {"5"});
  ASSERT_TRUE(pump_until([&] { return plot->spec->n_lines == 2; }));
  std::string file = file_text(plot->spec->plot_file);
  EXPECT_NE(file.find("# chi-square(5)\ndf2=5.0\nchi(x,m)="), std::string::npos) << file;
  EXPECT_NE(file.find("t,chi(t,df2) title \"Chi-square(5)\" w lines"), std::string::npos) << file;
  EXPECT_NE(file.find("set trange [-4.5:16.7496"), std::string::npos) << file;
  // the redrawn image spans the chi-square's range and shows its curve at x = 8
  EXPECT_GT(plot->xmax, 16);
  ASSERT_NE(plot->pixbuf, nullptr);
  double x = 8, y = std::pow(x, 1.5) * std::exp(-x / 2) / (std::tgamma(2.5) * std::pow(2, 2.5));
  int px =
      static_cast<int>(std::lround(plot->pixel_xmin + (x - plot->xmin) / (plot->xmax - plot->xmin) *
                                                          (plot->pixel_xmax - plot->pixel_xmin)));
  int py =
      static_cast<int>(std::lround(plot->pixel_ymax - (y - plot->ymin) / (plot->ymax - plot->ymin) *
                                                          (plot->pixel_ymax - plot->pixel_ymin)));
  EXPECT_TRUE(pixel_near(plot->pixbuf, px, py, 4, second_curve_colour)) << px << "," << py;
  take_screenshot("distgraph-added-curve");

  ok_on_page(cw, PAGE_CHISQ, {"5"});
  pump_events();
  EXPECT_EQ(plot->spec->n_lines, 2);
  EXPECT_EQ(file_text(plot->spec->plot_file), file);
}

// A number the entry refuses is reported and draws nothing: no new plot, and
// in the add-curve window no change to the plot; the window stays open.
TEST_F(DistGraphWindowTest, RefusedEntriesDrawNothing) {
  real_stats_calculator(CALC_GRAPH, nullptr);
  CalculatorWindow *cw = calc(calculator_window_of_kind(CALC_GRAPH));
  ASSERT_NE(cw, nullptr);
  SeenBox seen;
  answer_next_box(seen);
  ok_on_page(cw, PAGE_T, {"0"}); // df must be at least 1
  pump_until([&] { return seen.seen; });
  EXPECT_TRUE(seen.seen);
  EXPECT_EQ(plot_window_last_shell(), nullptr);

  ok_on_page(cw, PAGE_CHISQ, {"4"});
  PlotWindow *plot = shown_plot();
  ASSERT_NE(plot, nullptr);
  std::string file = file_text(plot->spec->plot_file);
  dist_graph_add(plot);
  pump_events();
  SeenBox again;
  answer_next_box(again);
  ok_on_page(cw, PAGE_NORMAL, {"0", "-2"}); // a standard deviation must be positive
  pump_until([&] { return again.seen; });
  EXPECT_TRUE(again.seen);
  EXPECT_EQ(plot->spec->n_lines, 1);
  EXPECT_EQ(plot->spec->n_literal, 3);
  EXPECT_EQ(file_text(plot->spec->plot_file), file);
  EXPECT_EQ(calc(calculator_window_of_kind(CALC_GRAPH)), cw);
}

// A fresh add-curve window opens on the page of the curve the plot draws:
// a gamma density's page is the last one.
TEST_F(DistGraphWindowTest, FreshAddWindowShowsThePlotsPage) {
  double g[2] = {2, 3};
  ASSERT_EQ(dist_plot_new(DIST_GAMMA, g, ""), 0) << vemzo_errmsg_get();
  PlotWindow *plot = shown_plot();
  ASSERT_NE(plot, nullptr);
  ASSERT_EQ(calculator_window_of_kind(CALC_GRAPH), nullptr);
  dist_graph_add(plot);
  pump_events();
  CalculatorWindow *cw = calc(calculator_window_of_kind(CALC_GRAPH_ADD));
  ASSERT_NE(cw, nullptr);
  EXPECT_EQ(cw->target_plot, plot);
  EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(cw->notebook)), PAGE_GAMMA);
}

// The plot window's own "Add another curve..." item turns the open window
// into the one that adds to that plot.
TEST_F(DistGraphWindowTest, PopupItemAddsToThatPlot) {
  real_stats_calculator(CALC_GRAPH, nullptr);
  CalculatorWindow *cw = calc(calculator_window_of_kind(CALC_GRAPH));
  ASSERT_NE(cw, nullptr);
  ok_on_page(cw, PAGE_NORMAL, {"0", "1"});
  PlotWindow *plot = shown_plot();
  ASSERT_NE(plot, nullptr);
  plot_popup_menu(plot, nullptr);
  ASSERT_NE(plot->popup, nullptr);
  GtkWidget *item = menu_item_labelled(plot->popup, "Add another curve...");
  ASSERT_NE(item, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  pump_events();
  EXPECT_EQ(cw->kind, static_cast<unsigned>(CALC_GRAPH_ADD));
  EXPECT_EQ(cw->target_plot, plot);
}

// "CDF instead of density" on the normal page opens the CDF dialog; "both
// CDFs" draws the two functions and the dialog goes.
TEST_F(DistGraphWindowTest, CdfDialogDrawsTheChosenCdfs) {
  real_stats_calculator(CALC_GRAPH, nullptr);
  CalculatorWindow *cw = calc(calculator_window_of_kind(CALC_GRAPH));
  ASSERT_NE(cw, nullptr);
  ASSERT_NE(cw->pages[PAGE_NORMAL]->cdf_check, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cw->pages[PAGE_NORMAL]->cdf_check), TRUE);
  ok_on_page(cw, PAGE_NORMAL, {});
  GtkWidget *dlg = find_visible_dialog(cw->window);
  ASSERT_NE(dlg, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: plot CDF");
  EXPECT_EQ(radio_button_labels(dlg),
            (std::vector<std::string>{"standard normal", "logistic", "both CDFs"}));
  EXPECT_TRUE(is_active(radio_button_labelled(dlg, "standard normal")));
  // a second OK raises the same dialog
  ok_on_page(cw, PAGE_NORMAL, {});
  EXPECT_EQ(find_visible_dialog(cw->window), dlg);
  gtk_button_clicked(GTK_BUTTON(radio_button_labelled(dlg, "both CDFs")));
  g_object_add_weak_pointer(G_OBJECT(dlg), reinterpret_cast<gpointer *>(&dlg));
  gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  PlotWindow *plot = shown_plot();
  ASSERT_NE(plot, nullptr);
  EXPECT_EQ(dlg, nullptr);
  ASSERT_EQ(plot->spec->n_lines, 2);
  EXPECT_STREQ(plot->spec->lines[0].title, "normal CDF");
  EXPECT_STREQ(plot->spec->lines[1].title, "logistic CDF");
}

// The curve dialog's "x minimum" and "x maximum" spin buttons (the maximum
// goes up to 1000).
std::vector<GtkWidget *> minimum_then_maximum(GtkWidget *dlg) {
  std::vector<GtkWidget *> spins = widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON);
  std::sort(spins.begin(), spins.end(), [](GtkWidget *a, GtkWidget *b) {
    double ua = 0, ub = 0;
    gtk_spin_button_get_range(GTK_SPIN_BUTTON(a), nullptr, &ua);
    gtk_spin_button_get_range(GTK_SPIN_BUTTON(b), nullptr, &ub);
    return ua < ub;
  });
  return spins;
}

// The curve dialog: y = x^2 over the spin buttons' range is drawn as x**2,
// the dialog goes, and the next opening shows that formula and range.
TEST_F(DistGraphWindowTest, CurveDialogPlotsAndRemembers) {
  plot_curve_dialog();
  GtkWidget *dlg = find_visible_dialog();
  ASSERT_NE(dlg, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: plot a curve");
  std::vector<GtkWidget *> spins = minimum_then_maximum(dlg);
  ASSERT_EQ(spins.size(), 2u);
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spins[1])), 10);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), -3);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[1]), 3);
  std::vector<GtkWidget *> entries = widgets_of_type(dlg, GTK_TYPE_ENTRY);
  GtkWidget *formula = nullptr;
  for (GtkWidget *e : entries)
    if (!GTK_IS_SPIN_BUTTON(e))
      formula = e;
  ASSERT_NE(formula, nullptr);
  // nothing typed: nothing happens
  gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  pump_events();
  EXPECT_EQ(find_visible_dialog(), dlg);
  gtk_entry_set_text(GTK_ENTRY(formula), "y = x^2");
  g_object_add_weak_pointer(G_OBJECT(dlg), reinterpret_cast<gpointer *>(&dlg));
  gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  PlotWindow *plot = shown_plot();
  ASSERT_NE(plot, nullptr);
  EXPECT_EQ(dlg, nullptr);
  std::string file = file_text(plot->spec->plot_file);
  EXPECT_NE(file.find("set xrange [-3:3]"), std::string::npos) << file;
  EXPECT_NE(file.find("x**2 notitle w lines"), std::string::npos) << file;

  plot_curve_dialog();
  dlg = find_visible_dialog();
  ASSERT_NE(dlg, nullptr);
  spins = minimum_then_maximum(dlg);
  ASSERT_EQ(spins.size(), 2u);
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spins[0])), -3);
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spins[1])), 3);
  for (GtkWidget *e : widgets_of_type(dlg, GTK_TYPE_ENTRY)) {
    if (!GTK_IS_SPIN_BUTTON(e)) {
      EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(e)), "x**2");
    }
  }
  gtk_widget_destroy(dlg);
  pump_events();
}

} // namespace
