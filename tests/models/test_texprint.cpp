// The TeX and RTF tables of summary statistics, matrices and confidence intervals, the TeX and
// RTF escapers and the plain-text equation: exact text on small hand-made records whose
// formatted numbers were worked out by hand, every TeX table typeset with pdflatex and read
// back with pdftotext, every RTF document read back with unrtf.
#include "models/modelwin.h"
#include "models/texmodel.h"
#include "models/texrtf.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "vemzo/calendar.h"
#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/libset.h"
#include "vemzo/model.h"
#include "vemzo/modelsummary.h"
#include "vemzo/print.h"
#include "vemzo/richtext.h"
#include "vemzo/statistics.h"
#include "vemzo/texformat.h"

namespace {

std::string print_with(int format, const std::function<void(PrintBuffer *)> &fn) {
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  vemzo_print_set_format(prn, format);
  fn(prn);
  const char *s = vemzo_print_get_buffer(prn);
  std::string out = s != nullptr ? s : "";
  vemzo_print_destroy(prn);
  return out;
}

// Runs argv (searched on PATH) in dir; its standard output, or "" when it cannot run or fails.
std::string run_tool(const std::vector<std::string> &args, const std::string &dir) {
  std::vector<char *> argv;
  for (const std::string &a : args) {
    argv.push_back(const_cast<char *>(a.c_str()));
  }
  argv.push_back(nullptr);
  char *out = nullptr;
  int status = 0;
  GError *err = nullptr;
  const bool ran =
      g_spawn_sync(dir.c_str(), argv.data(), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                   nullptr, nullptr, &out, nullptr, &status, &err);
  EXPECT_TRUE(ran) << args[0] << ": " << (err != nullptr ? err->message : "");
  g_clear_error(&err);
  std::string text = out != nullptr ? out : "";
  g_free(out);
  EXPECT_TRUE(ran && g_spawn_check_wait_status(status, nullptr)) << args[0] << " failed";
  return ran && g_spawn_check_wait_status(status, nullptr) ? text : "";
}

struct TempDir {
  std::string path;
  TempDir() {
    char *d = g_dir_make_tmp("texprintXXXXXX", nullptr);
    path = d;
    g_free(d);
  }
  ~TempDir() {
    GDir *dir = g_dir_open(path.c_str(), 0, nullptr);
    for (const char *f; dir != nullptr && (f = g_dir_read_name(dir)) != nullptr;) {
      g_unlink((path + "/" + f).c_str());
    }
    if (dir != nullptr) {
      g_dir_close(dir);
    }
    g_rmdir(path.c_str());
  }
};

// The fragment typeset as a document of its own; the text pdftotext reads from the PDF.
std::string typeset(const std::string &fragment) {
  TempDir dir;
  const std::string doc = "\\documentclass{article}\n\\usepackage[utf8]{inputenc}\n"
                          "\\begin{document}\n" +
                          fragment + "\n\\end{document}\n";
  EXPECT_TRUE(g_file_set_contents((dir.path + "/t.tex").c_str(), doc.c_str(), -1, nullptr));
  run_tool({"pdflatex", "-no-shell-escape", "-interaction=batchmode", "-halt-on-error", "t.tex"},
           dir.path);
  if (!g_file_test((dir.path + "/t.pdf").c_str(), G_FILE_TEST_EXISTS)) {
    ADD_FAILURE() << "pdflatex made no PDF of:\n" << doc;
    return "";
  }
  return run_tool({"pdftotext", "-layout", "t.pdf", "-"}, dir.path);
}

// The RTF document as unrtf reads it, as plain text.
std::string read_rtf(const std::string &rtf) {
  TempDir dir;
  EXPECT_TRUE(g_file_set_contents((dir.path + "/t.rtf").c_str(), rtf.c_str(), -1, nullptr));
  return run_tool({"unrtf", "--text", "t.rtf"}, dir.path);
}

void expect_has(const std::string &text, const std::vector<std::string> &parts) {
  for (const std::string &p : parts) {
    EXPECT_NE(text.find(p), std::string::npos) << "missing \"" << p << "\" in:\n" << text;
  }
}

size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    n++;
  }
  return n;
}

// Holds a hand-made record's arrays.
struct SummaryRecord {
  std::vector<int> list;
  std::vector<SeriesSummary> stats;
  Summary summ{};
  SummaryRecord(std::vector<int> l, std::vector<SeriesSummary> s, bool short_form)
      : list(std::move(l)), stats(std::move(s)) {
    summ.opt = short_form ? vemzo_opt('S') : 0;
    summ.t1 = 0;
    summ.t2 = 4;
    summ.list = list.data();
    summ.stats = stats.data();
  }
};

// x: 1, 2, 3, 4 and one missing value.
SeriesSummary x_stats() {
  SeriesSummary s;
  s.n = 4;
  s.missing = 1;
  s.mean = 2.5;
  s.median = 2.5;
  s.min = 1;
  s.max = 4;
  s.sd = 1.2909944487358056; // sqrt(5/3)
  s.cv = 0.5163977794943222;
  s.skewness = 0;
  s.excess_kurtosis = -1.36;
  s.p05 = 1;
  s.p95 = 4;
  s.iqr = 2;
  return s;
}

// y_1: undefined and infinite statistics, which print as "undefined".
SeriesSummary y_stats() {
  SeriesSummary s;
  s.n = 1;
  s.missing = 4;
  s.mean = -0.5;
  s.median = NAN;
  s.min = -0.5;
  s.max = INFINITY;
  s.sd = NAN;
  s.cv = NAN;
  s.skewness = NAN;
  s.excess_kurtosis = NAN;
  s.p05 = NAN;
  s.p95 = NAN;
  s.iqr = NAN;
  return s;
}

// A correlation matrix of order dim: 1 on the diagonal, (i, j) = (10 i + j) / 100 above it,
// and an infinite value at (0, dim - 1).
struct MatrixRecord {
  std::vector<std::string> name_store;
  std::vector<char *> names;
  std::vector<double> vec;
  VMatrix m{};
  MatrixRecord(int dim, int ci) : vec(dim * dim, 0.0) {
    for (int i = 0; i < dim; i++) {
      name_store.push_back(std::string(1, static_cast<char>('a' + i)));
    }
    for (std::string &s : name_store) {
      names.push_back(s.data());
    }
    names.push_back(nullptr);
    for (int i = 0; i < dim; i++) {
      for (int j = 0; j < dim; j++) {
        const int lo = std::min(i, j), hi = std::max(i, j);
        vec[j * dim + i] = i == j ? 1.0 : (10 * lo + hi) / 100.0;
      }
    }
    vec[(dim - 1) * dim + 0] = INFINITY;
    m.ci = ci;
    m.kind = CORR_PEARSON;
    m.dim = dim;
    m.t1 = 0;
    m.t2 = 4;
    m.n = 5;
    m.names = names.data();
    m.vec = vec.data();
  }
  // A coefficient covariance of order 2 with the names a and b: 1e-5, -0.25 and 2.
  static MatrixRecord covariance(const char *a, const char *b) {
    MatrixRecord r(2, 0);
    r.name_store = {a, b};
    r.names = {r.name_store[0].data(), r.name_store[1].data(), nullptr};
    r.m.names = r.names.data();
    r.vec = {1e-5, -0.25, -0.25, 2};
    r.m.vec = r.vec.data();
    return r;
  }
};

struct IntervalRecord {
  std::vector<std::string> name_store;
  std::vector<char *> names;
  std::vector<double> coeff, lower, upper;
  CoeffIntervals cf{};
  IntervalRecord(std::vector<std::string> n, std::vector<double> b, std::vector<double> lo,
                 std::vector<double> hi)
      : name_store(std::move(n)), coeff(std::move(b)), lower(std::move(lo)), upper(std::move(hi)) {
    for (std::string &s : name_store) {
      names.push_back(s.data());
    }
    names.push_back(nullptr);
    cf.ncoeff = static_cast<int>(coeff.size());
    cf.names = names.data();
    cf.coeff = coeff.data();
    cf.lower = lower.data();
    cf.upper = upper.data();
    cf.alpha = 0.05;
  }
};

// t(10) intervals with a critical value of 2 and a half-width of 1; the second row's
// estimate and interval are undefined.
IntervalRecord t_intervals() {
  IntervalRecord r({"const", "x_1"}, {1.5, NAN}, {0.5, NAN}, {2.5, NAN});
  r.cf.critval = 2.0;
  r.cf.df = 10;
  return r;
}

// Odds ratios of a logit: b = ln 2 with half-width 0.5, and b = 0 with half-width 0.
IntervalRecord odds_intervals() {
  IntervalRecord r({"x", "d"}, {2.0, 1.0}, {2 * std::exp(-0.5), 1.0}, {2 * std::exp(0.5), 1.0});
  r.cf.critval = 1.959964;
  r.cf.asymptotic = 1;
  r.cf.odds_ratios = 1;
  return r;
}

class TexRtfTables : public ::testing::Test {
protected:
  void SetUp() override {
    dset_ = create_new_dataset(3, 5, 0);
    ASSERT_NE(dset_, nullptr);
    dataset_rename_series(dset_, 1, "x");
    dataset_rename_series(dset_, 2, "y_1");
    ASSERT_EQ(simple_set_obs(dset_, 4, "2000:1", vemzo_opt('T')), 0);
    digits_ = get_vemzo_digits();
    set_vemzo_digits(6);
  }
  void TearDown() override {
    set_vemzo_digits(digits_);
    destroy_dataset(dset_);
  }
  std::string summary(int format, const SummaryRecord &r) const {
    return print_with(format,
                      [&](PrintBuffer *prn) { special_print_summary(&r.summ, dset_, prn); });
  }
  std::string matrix(int format, const MatrixRecord &r) const {
    return print_with(format, [&](PrintBuffer *prn) { special_print_vmatrix(&r.m, dset_, prn); });
  }
  static std::string intervals(int format, const IntervalRecord &r) {
    return print_with(format, [&](PrintBuffer *prn) { special_print_confints(&r.cf, prn); });
  }

  Dataset *dset_ = nullptr;
  int digits_ = 6;
};

// One series: no name column, the series and its valid observations named above the table,
// 5 significant digits while the setting is 8, and the setting 8 again afterwards.
TEST_F(TexRtfTables, FullSummaryOfOneSeriesInTex) {
  SummaryRecord r({1, 1}, {x_stats()}, false);
  set_vemzo_digits(8);
  const std::string tex = summary(VEMZO_FORMAT_TEX, r);
  EXPECT_EQ(get_vemzo_digits(), 8);
  EXPECT_EQ(tex, "\\begin{center}\n"
                 "Summary Statistics, using the observations 2000:1--2001:1\\\\\n"
                 "for the variable x (4 valid observations)\\\\[8pt]\n\n"
                 "\\begin{tabular}{r@{.}lr@{.}lr@{.}lr@{.}l}\n"
                 " \\multicolumn{2}{c}{Mean}\n & \\multicolumn{2}{c}{Median}\n"
                 "  & \\multicolumn{2}{c}{Minimum}\n   & \\multicolumn{2}{c}{Maximum} \\\\[1ex]\n"
                 "2&5000 & 2&5000 & 1&0000 & 4&0000\\\\[10pt]\n\n"
                 " \\multicolumn{2}{c}{Std.\\ Dev.}\n & \\multicolumn{2}{c}{C.V.}\n"
                 "  & \\multicolumn{2}{c}{Skewness}\n   & \\multicolumn{2}{c}{Ex.\\ kurtosis} "
                 "\\\\[1ex]\n"
                 "1&2910 & 0&51640 & 0&0000 & $-$1&3600\\\\[10pt]\n\n"
                 " \\multicolumn{2}{c}{5\\% perc.}\n & \\multicolumn{2}{c}{95\\% perc.}\n"
                 "  & \\multicolumn{2}{c}{IQ Range}\n   & \\multicolumn{2}{c}{Missing obs.} "
                 "\\\\[1ex]\n"
                 "1&0000 & 4&0000 & 2&0000 & \\multicolumn{2}{c}{1}\\\\\n"
                 "\\end{tabular}\n\\end{center}\n");
}

// Several series, short form: a name column, 3 significant digits whatever the setting,
// escaped names, the missing-values note, and NaN and infinite cells as "undefined".
TEST_F(TexRtfTables, ShortSummaryOfSeveralSeriesInTexAndRtf) {
  SummaryRecord r({2, 1, 2}, {x_stats(), y_stats()}, true);
  set_vemzo_digits(8);
  EXPECT_EQ(summary(VEMZO_FORMAT_TEX, r),
            "\\begin{center}\n"
            "Summary Statistics, using the observations 2000:1--2001:1\\\\\n"
            "(missing values were skipped)\\\\[8pt]\n\n"
            "\\begin{tabular}{lr@{.}lr@{.}lr@{.}lr@{.}lr@{.}l}\n"
            "Variable & \\multicolumn{2}{c}{Mean}\n & \\multicolumn{2}{c}{Median}\n"
            "  & \\multicolumn{2}{c}{S.D.}\n   & \\multicolumn{2}{c}{Min}\n"
            "    & \\multicolumn{2}{c}{Max} \\\\[1ex]\n"
            "x & 2&50 & 2&50 & 1&29 & 1&00 & 4&00\\\\\n"
            "y\\_1 & $-$0&500 & \\multicolumn{2}{c}{undefined} & \\multicolumn{2}{c}{undefined} "
            "& $-$0&500 & \\multicolumn{2}{c}{undefined}\\\\\n"
            "\\end{tabular}\n\\end{center}\n");
  EXPECT_EQ(summary(VEMZO_FORMAT_RTF, r),
            "{\\rtf1\\par\n\\qc Summary Statistics, using the observations 2000:1 - 2001:1\\par\n"
            "(missing values were skipped)\\par\n\n"
            "{\\trowd \\trqc \\trgaph60\\trleft-30\\trrh262\\cellx1600\\cellx2800\\cellx4000"
            "\\cellx5200\\cellx6400\\cellx7200\n"
            "\\intbl \\qc Variable\\cell \\qc Mean\\cell \\qc Median\\cell \\qc S.D.\\cell \\qc "
            "Min\\cell \\qc Max\\cell \\intbl \\row\n"
            "\\intbl \\qc x\\cell \\qc 2.50\\cell\\qc 2.50\\cell\\qc 1.29\\cell\\qc 1.00\\cell"
            "\\qc 4.00\\cell \\intbl \\row\n"
            "\\intbl \\qc y_1\\cell \\qc -0.500\\cell\\qc undefined\\cell\\qc undefined\\cell"
            "\\qc -0.500\\cell\\qc undefined\\cell\\intbl \\row\n"
            "}}\n");
  EXPECT_EQ(get_vemzo_digits(), 8);
  // plain text and CSV buffers get nothing
  EXPECT_EQ(summary(VEMZO_FORMAT_PLAIN, r), "");
  EXPECT_EQ(summary(VEMZO_FORMAT_CSV, r), "");
}

// The full summary of several series: three blocks, each opened by a "Variable" heading row,
// the missing counts in the last block, in both formats.
TEST_F(TexRtfTables, FullSummaryOfSeveralSeriesHasThreeBlocks) {
  SummaryRecord r({2, 1, 2}, {x_stats(), y_stats()}, false);
  const std::string tex = summary(VEMZO_FORMAT_TEX, r);
  EXPECT_EQ(count_of(tex, "Variable & "), 3u) << tex;
  expect_has(tex, {"\\begin{tabular}{lr@{.}lr@{.}lr@{.}lr@{.}l}\n",
                   "x & 2&5000 & 2&5000 & 1&0000 & 4&0000\\\\\n",
                   "y\\_1 & $-$0&50000 & \\multicolumn{2}{c}{undefined} & $-$0&50000 & "
                   "\\multicolumn{2}{c}{undefined}\\\\[10pt]\n\n",
                   "x & 1&0000 & 4&0000 & 2&0000 & \\multicolumn{2}{c}{1}\\\\\n",
                   "\\multicolumn{2}{c}{undefined} & \\multicolumn{2}{c}{4}\\\\\n"});
  const std::string rtf = summary(VEMZO_FORMAT_RTF, r);
  EXPECT_EQ(count_of(rtf, "\\qc Variable\\cell"), 3u) << rtf;
  expect_has(rtf, {"\\cellx1600\\cellx3200\\cellx4800\\cellx6400\\cellx8000\n",
                   " \\qc 5% Perc.\\cell \\qc 95% Perc.\\cell \\qc IQ range\\cell \\qc Missing "
                   "obs.\\cell \\intbl \\row\n",
                   "\\intbl \\qc x\\cell \\qc 1.0000\\cell\\qc 4.0000\\cell\\qc 2.0000\\cell\\qc "
                   "1\\cell\\intbl \\row\n"});
}

// Order 7: a block of 5 columns with its whole triangle, then a block of 2 whose rows 0 to 4
// come whole before its 2-row triangle; the infinite cell is "undefined"; the critical value
// is that of n = 5 (t(3) = 3.182446: r = t / sqrt(t^2 + 3) = 0.8783).
TEST_F(TexRtfTables, CorrelationOfOrderSevenInTwoBlocks) {
  MatrixRecord r(7, CMD_CORR);
  const std::string tex = matrix(VEMZO_FORMAT_TEX, r);
  expect_has(tex, {"Correlation coefficients, using the observations 2000:1--2001:1\\\\\n",
                   "5\\% critical value (two-tailed) = 0.8783 for n = 5\\\\\n\\vspace{8pt}\n",
                   "\\begin{tabular}{rrrrrl}\na & b & c & d & e &\\\\\n"
                   "$1.0000$ & $0.0100$ & $0.0200$ & $0.0300$ & $0.0400$ & a\\\\\n"
                   " & $1.0000$ & $0.1200$ & $0.1300$ & $0.1400$ & b\\\\\n",
                   " &  &  &  & $1.0000$ & e\\\\\n\\end{tabular}\n\n",
                   "\\begin{tabular}{rrl}\nf & g &\\\\\n"
                   "$0.0500$ & undefined & a\\\\\n",
                   "$0.4500$ & $0.4600$ & e\\\\\n"
                   "$1.0000$ & $0.5600$ & f\\\\\n"
                   " & $1.0000$ & g\\\\\n\\end{tabular}\n\n\\end{center}\n"});
  EXPECT_EQ(count_of(tex, "\\begin{tabular}"), 2u);

  const std::string rtf = matrix(VEMZO_FORMAT_RTF, r);
  // one blank row between the blocks; the second block padded by 3 empty cells
  EXPECT_EQ(count_of(rtf, "\\intbl \\cell \\cell \\cell \\cell \\cell \\cell \\intbl \\row\n"), 1u)
      << rtf;
  expect_has(rtf, {"5% critical value (two-tailed) = 0.8783 for n = 5\\par\n\\par\n{",
                   "\\cellx1400\\cellx2800\\cellx4200\\cellx5600\\cellx7000\\cellx8400\n"
                   "\\intbl \\cell \\cell \\cell f\\cell g\\cell \\cell \\intbl \\row\n",
                   "\\intbl \\cell \\cell \\cell \\qc 0.0500\\cell \\qc undefined\\cell \\ql "
                   "a\\cell \\intbl \\row\n"});
}

// Order 5 makes one block and, in RTF, no blank row after it; with pairwise observation
// counts (n -1) there is no single critical value to print.
TEST_F(TexRtfTables, CorrelationOfOrderFiveIsOneBlock) {
  MatrixRecord r(5, CMD_CORR);
  r.m.n = -1;
  r.m.missing = 2;
  const std::string rtf = matrix(VEMZO_FORMAT_RTF, r);
  EXPECT_EQ(count_of(rtf, "\\trowd"), 1u) << rtf;
  EXPECT_EQ(rtf.find("critical value"), std::string::npos) << rtf;
  expect_has(rtf, {"(missing values were skipped)\\par\n",
                   "\\intbl \\cell \\cell \\cell \\cell \\qc 1.0000\\cell \\ql e\\cell \\intbl "
                   "\\row\n}}\n"});
  const std::string tex = matrix(VEMZO_FORMAT_TEX, r);
  EXPECT_EQ(count_of(tex, "\\begin{tabular}"), 1u);
  EXPECT_EQ(tex.find("critical value"), std::string::npos) << tex;
  // rank correlations say which, and get no critical value of Pearson's r whatever their n
  r.m.kind = CORR_KENDALL;
  r.m.n = 5;
  const std::string tau = matrix(VEMZO_FORMAT_RTF, r);
  expect_has(tau, {"\\qc Kendall's rank correlation coefficients (tau-b), using the "
                   "observations 2000:1 - 2001:1\\par\n"});
  EXPECT_EQ(tau.find("critical value"), std::string::npos) << tau;
}

// A coefficient covariance matrix with hostile names: TeX numbers in math with a power of
// ten, RTF cells with the digits setting, names escaped in both.
TEST_F(TexRtfTables, CovarianceMatrixWithHostileNames) {
  const MatrixRecord r = MatrixRecord::covariance("b{1}", "x\\y");
  EXPECT_EQ(matrix(VEMZO_FORMAT_TEX, r),
            "\\begin{center}\nCoefficient covariance matrix\\\\\n\\vspace{8pt}\n"
            "\\begin{tabular}{rrl}\n"
            "\\multicolumn{1}{c}{b\\{1\\}} &\n\\multicolumn{1}{c}{x\\textbackslash{}y} &\\\\\n"
            "$1\\times 10^{-5}$ & $-0.25$ & b\\{1\\}\\\\\n"
            " & $2$ & x\\textbackslash{}y\\\\\n"
            "\\end{tabular}\n\n\\end{center}\n");
  EXPECT_EQ(matrix(VEMZO_FORMAT_RTF, r),
            "{\\rtf1\\par\n\\qc Coefficient covariance matrix\\par\n\\par\n"
            "{\\trowd \\trqc \\trgaph60\\trleft-30\\trrh262\\cellx1400\\cellx2800\\cellx4200\n"
            "\\intbl b\\{1\\}\\cell x\\\\y\\cell \\cell \\intbl \\row\n"
            "\\intbl \\qc 1.00000e-05\\cell\\qc -0.250000\\cell\\ql b\\{1\\}\\cell \\intbl \\row\n"
            "\\intbl \\cell \\qc 2.00000\\cell\\ql x\\\\y\\cell \\intbl \\row\n"
            "}}\n");
}

// t intervals: the critical value line, the estimate and both ends; an undefined (NaN)
// estimate and interval say so.
TEST_F(TexRtfTables, ConfidenceIntervalsInTexAndRtf) {
  const IntervalRecord r = t_intervals();
  EXPECT_EQ(intervals(VEMZO_FORMAT_TEX, r),
            "$t(10, 0.025) = 2.000$\n\n"
            "\\begin{center}\n\\begin{tabular}{rr@{.}lr@{.}lr@{.}l}\n"
            " & \\multicolumn{2}{c}{coefficient}%\n"
            "  & \\multicolumn{4}{c}{95\\% confidence interval}\\\\[1ex]\n"
            " const & 1&50000 & 0&500000 & 2&50000\\\\\n"
            " x\\_1 & \\multicolumn{2}{c}{undefined} & \\multicolumn{4}{c}{undefined}\\\\\n"
            "\\end{tabular}\n\\end{center}\n");
  EXPECT_EQ(intervals(VEMZO_FORMAT_RTF, r),
            "{\\rtf1\\par\n\\qc t(10, 0.025) = 2.000\\par\n\\par\n"
            "{\\trowd \\trgaph60\\trleft-30\\trrh262\\cellx2400\\cellx4000\\cellx7200\n\\intbl "
            " \\qc \\cell \\qc coefficient\\cell \\qc 95% confidence interval\\cell \\intbl \\row\n"
            "\\intbl \\qc const\\cell\\qc 1.50000\\cell\\qc [0.500000, 2.50000]\\cell  \\intbl "
            "\\row\n"
            "\\intbl \\qc x_1\\cell\\qc undefined\\cell\\qc undefined\\cell  \\intbl \\row\n"
            "}}\n");
}

// Odds ratios add the standard error of exp(b), (h / c) exp(b): 0.5 / 1.959964 * 2 =
// 0.510213; b = 0 with half-width 0 prints 1 with both ends 1 and a zero standard error.
TEST_F(TexRtfTables, OddsRatiosCarryTheirStandardError) {
  const IntervalRecord r = odds_intervals();
  EXPECT_EQ(
      intervals(VEMZO_FORMAT_RTF, r),
      "{\\rtf1\\par\n\\qc z(0.025) = 1.960\\par\n\\par\n"
      "{\\trowd \\trgaph60\\trleft-30\\trrh262\\cellx2400\\cellx4000\\cellx5600\\cellx8800\n"
      "\\intbl  \\qc \\cell \\qc odds ratio\\cell \\qc std. error\\cell \\qc 95% confidence "
      "interval\\cell \\intbl \\row\n"
      "\\intbl \\qc x\\cell\\qc 2.00000\\cell\\qc 0.510213\\cell\\qc [1.21306, 3.29744]\\cell "
      " \\intbl \\row\n"
      "\\intbl \\qc d\\cell\\qc 1.00000\\cell\\qc 0.00000\\cell\\qc [1.00000, 1.00000]\\cell "
      " \\intbl \\row\n"
      "}}\n");
  const std::string tex = intervals(VEMZO_FORMAT_TEX, r);
  expect_has(tex, {"$z(0.025) = 1.960$\n\n", "\\begin{tabular}{rr@{.}lr@{.}lr@{.}lr@{.}l}\n",
                   " & \\multicolumn{2}{c}{odds ratio}%\n & \\multicolumn{2}{c}{std. error}%\n"
                   "  & \\multicolumn{4}{c}{95\\% confidence interval}\\\\[1ex]\n",
                   " x & 2&00000 & 0&510213 & 1&21306 & 3&29744\\\\\n",
                   " d & 1&00000 & 0&00000 & 1&00000 & 1&00000\\\\\n"});
}

// Every TeX table typesets, and what the PDF says holds the names (escaped characters print
// as themselves) and the numbers.
TEST_F(TexRtfTables, EveryTexTableTypesets) {
  SummaryRecord one({1, 1}, {x_stats()}, false);
  SummaryRecord several({2, 1, 2}, {x_stats(), y_stats()}, false);
  SummaryRecord brief({2, 1, 2}, {x_stats(), y_stats()}, true);
  MatrixRecord corr(7, CMD_CORR);
  const MatrixRecord cov = MatrixRecord::covariance("b{1}", "x\\y%");
  IntervalRecord ci = t_intervals();
  ci.name_store[0] = "c{o}n$t#";
  ci.names[0] = ci.name_store[0].data();
  const IntervalRecord odds = odds_intervals();
  struct Case {
    std::string tex;
    std::vector<std::string> wanted;
  };
  const std::vector<Case> cases = {
      {summary(VEMZO_FORMAT_TEX, one), {"for the variable x (4 valid observations)", "1.2910"}},
      {summary(VEMZO_FORMAT_TEX, several), {"Variable", "Ex. kurtosis", "undefined", "0.51640"}},
      {summary(VEMZO_FORMAT_TEX, brief), {"S.D.", "1.29", "−0.500"}},
      {matrix(VEMZO_FORMAT_TEX, corr), {"0.8783", "0.5600", "undefined"}},
      {matrix(VEMZO_FORMAT_TEX, cov), {"b{1}", "x\\y%", "−0.25"}},
      {intervals(VEMZO_FORMAT_TEX, ci), {"c{o}n$t#", "95% confidence interval", "2.50000"}},
      {intervals(VEMZO_FORMAT_TEX, odds), {"odds ratio", "0.510213", "3.29744"}},
  };
  for (const Case &c : cases) {
    const std::string pdf = typeset(c.tex);
    expect_has(pdf, c.wanted);
  }
}

// Every RTF document is read whole by unrtf: names with braces and backslashes come back as
// they were, and a non-ASCII letter is one \u escape.
TEST_F(TexRtfTables, EveryRtfDocumentReadsBack) {
  SummaryRecord several({2, 1, 2}, {x_stats(), y_stats()}, false);
  SummaryRecord one({1, 1}, {x_stats()}, false);
  MatrixRecord corr(7, CMD_CORR);
  const MatrixRecord cov = MatrixRecord::covariance("b{1}", "x\\y \xc3\xa9");
  IntervalRecord ci = t_intervals();
  ci.name_store[1] = "a}{\\par";
  ci.names[1] = ci.name_store[1].data();
  struct Case {
    std::string rtf;
    std::vector<std::string> wanted;
  };
  const std::vector<Case> cases = {
      {summary(VEMZO_FORMAT_RTF, several), {"Ex. kurtosis", "y_1", "Missing obs.", "0.51640"}},
      {summary(VEMZO_FORMAT_RTF, one), {"for the variable x (4 valid observations)", "1.2910"}},
      {matrix(VEMZO_FORMAT_RTF, corr), {"0.8783", "0.5600", "undefined"}},
      // unrtf's text shows the placeholder of a \u escape: one character, the rest read on
      {matrix(VEMZO_FORMAT_RTF, cov), {"b{1}", "x\\y ?\t", "-0.250000\tb{1}"}},
      {intervals(VEMZO_FORMAT_RTF, ci), {"a}{\\par", "[0.500000, 2.50000]", "undefined"}},
  };
  for (const Case &c : cases) {
    expect_has(read_rtf(c.rtf), c.wanted);
  }
  expect_has(cases[3].rtf, {"x\\\\y \\u233?\\cell"});
}

TEST(RichTextEscapes, TexAndRtf) {
  const struct {
    const char *in, *tex, *rtf;
  } cases[] = {
      {"x_1", "x\\_1", "x_1"},
      {"a{b}\\c", "a\\{b\\}\\textbackslash{}c", "a\\{b\\}\\\\c"},
      {"50% & $5 #1", "50\\% \\& \\$5 \\#1", "50% & $5 #1"},
      {"~^<>|", "\\textasciitilde{}\\textasciicircum{}\\textless{}\\textgreater{}\\textbar{}",
       "~^<>|"},
      // é U+00E9, Ω U+03A9, U+FFFD (beyond 32767: negative), U+1F600 (beyond the BMP)
      {"\xc3\xa9\xce\xa9\xef\xbf\xbd\xf0\x9f\x98\x80",
       "\xc3\xa9\xce\xa9\xef\xbf\xbd\xf0\x9f\x98\x80", "\\u233?\\u937?\\u-3??"},
      {"bad\xff", "bad\xff", "bad?"},
      {"", "", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(tex_escape(c.in), c.tex) << c.in;
    EXPECT_EQ(rtf_escape(c.in), c.rtf) << c.in;
  }
  EXPECT_EQ(tex_escape(nullptr), "");
  EXPECT_EQ(rtf_escape(nullptr), "");
  // any length: nothing is cut
  const std::string many(5000, '_');
  EXPECT_EQ(tex_escape(many.c_str()).size(), 10000u);
}

// Observation cells of every RTF table escape the label: a marker with braces, a backslash and
// a non-ASCII letter; a plain label as it is.
TEST(RichTextEscapes, RtfObservationCells) {
  Dataset *dset = create_new_dataset(2, 2, 0);
  ASSERT_EQ(dataset_set_obs_marker(dset, 0, "Z\xc3\xbcrich {1}\\a"), 0);
  ASSERT_EQ(dataset_set_obs_marker(dset, 1, "Bern"), 0);
  const std::string rtf = print_with(VEMZO_FORMAT_RTF, [&](PrintBuffer *prn) {
    rtf_print_obs_marker(0, dset, prn);
    rtf_print_obs_marker(1, dset, prn);
  });
  EXPECT_EQ(rtf, "\\intbl \\ql Z\\u252?rich \\{1\\}\\\\a\\cell\\intbl \\ql Bern\\cell");
  destroy_dataset(dset);
}

// ---- The plain-text equation -----------------------------------------------------

struct EquationModel {
  Model *pmod = vemzo_model_new();
  EquationModel(int ci, const std::vector<double> &b, const std::vector<double> &se) {
    const int k = static_cast<int>(b.size());
    pmod->command = ci;
    pmod->n_coeffs = k;
    pmod->has_const = 1;
    pmod->coeffs = g_new(double, k);
    pmod->std_errors = g_new(double, k);
    std::vector<std::string> names = {"const"};
    for (int i = 0; i < k; i++) {
      pmod->coeffs[i] = b[i];
      pmod->std_errors[i] = se[i];
      if (i > 0) {
        names.push_back("x" + std::to_string(i));
      }
    }
    std::vector<const char *> cn;
    for (const std::string &s : names) {
      cn.push_back(s.c_str());
    }
    model_set_param_names(pmod, cn.data(), k);
    pmod->depvar_name = g_strdup("y");
    pmod->n_used_obs = 50;
  }
  ~EquationModel() { vemzo_model_free(pmod); }
  std::string print(const Dataset *dset, OptionFlags opt = 0) const {
    return print_with(VEMZO_FORMAT_PLAIN,
                      [&](PrintBuffer *prn) { text_print_equation(pmod, dset, opt, prn); });
  }
};

// Six coefficients make two rows: five terms with their standard errors placed under them
// ("(NA)" for a missing one), then one term on a line that starts with two spaces.
TEST(TextEquation, SixCoefficientsMakeTwoRows) {
  Dataset *dset = create_new_dataset(2, 50, 0);
  EquationModel m(CMD_OLS, {1.5, -0.25, 2, 3.14159, -1234.5, 0.001},
                  {0.5, 0.1, NAN, 1, 100, 0.0002});
  m.pmod->r_squared = 0.8;
  m.pmod->adj_r_squared = 0.78;
  EXPECT_EQ(m.print(dset), "\n^y = 1.50 - 0.250*x1 + 2.00*x2 + 3.14*x3 - 1.23e+3*x4\n"
                           "    (0.500)(0.100)    (NA)      (1.00)    (100.)\n\n"
                           "   + 0.00100*x5\n"
                           "    (0.000200)\n\n"
                           "n = 50, R-squared = 0.800 \n(standard errors in parentheses)\n");
  destroy_dataset(dset);
}

// The statistics line by estimator and data: T for time series, the LAD sum of absolute
// residuals (from the residuals), the log-likelihood without R-squared, rho of an AR1 fit;
// t-ratios under option T.
TEST(TextEquation, StatisticsLineAndRatios) {
  Dataset *ts = create_new_dataset(2, 3, 0);
  ASSERT_EQ(simple_set_obs(ts, 4, "2000:1", vemzo_opt('T')), 0);
  Dataset *cs = create_new_dataset(2, 3, 0);

  EquationModel lad(CMD_LAD, {1, 2}, {0.5, 0.25});
  lad.pmod->uhat = g_new(double, 3);
  lad.pmod->full_obs = 3;
  lad.pmod->sample_first = 0;
  lad.pmod->sample_last = 2;
  const double u[] = {1, -2, 0.5};
  std::copy(u, u + 3, lad.pmod->uhat);
  lad.pmod->r_squared = 0.5;
  lad.pmod->adj_r_squared = 0.4;
  EXPECT_NE(lad.print(cs).find("\nn = 50, sum of abs. residuals = 3.50 \n"), std::string::npos)
      << lad.print(cs);

  EquationModel logit(CMD_LOGIT, {1, 2}, {0.5, 0.25});
  logit.pmod->log_likelihood = -12.345;
  EXPECT_NE(logit.print(ts).find("\nT = 50, loglikelihood = -12.3 \n"), std::string::npos)
      << logit.print(ts);

  EquationModel ar1(CMD_AR1, {1, 2}, {0.5, 0.25});
  ar1.pmod->r_squared = 0.9;
  ar1.pmod->adj_r_squared = 0.85;
  double *rho = g_new(double, 1);
  *rho = 0.4567;
  vemzo_model_set_data(ar1.pmod, "rho_gls", rho, MODEL_DATA_DOUBLE_ARRAY, sizeof(double));
  const std::string t = ar1.print(ts, vemzo_opt('T'));
  EXPECT_NE(t.find("\nT = 50, R-squared = 0.900 , rho = 0.457\n(t-ratios in parentheses)\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("(2.00)"), std::string::npos) << t; // 1 / 0.5
  EXPECT_NE(t.find("(8.00)"), std::string::npos) << t; // 2 / 0.25
  destroy_dataset(ts);
  destroy_dataset(cs);
}

// ---- The model in TeX --------------------------------------------------------------

// y{1} on a constant and x_1, z statistics: p-values 2(1 - Phi(3)) = 0.0027 and
// 2(1 - Phi(2.5)) = 0.0124.
struct TexModel : EquationModel {
  TexModel() : EquationModel(CMD_OLS, {1.5, -0.25}, {0.5, 0.1}) {
    g_free(pmod->depvar_name);
    pmod->depvar_name = g_strdup("y{1}");
    const char *names[] = {"const", "x_1"};
    model_set_param_names(pmod, names, 2);
    pmod->id = 3;
    pmod->use_normal = 1;
    pmod->sample_first = 0;
    pmod->sample_last = 49;
    pmod->r_squared = 0.8;
    pmod->adj_r_squared = 0.78;
  }
  std::string tex(int format, const Dataset *dset, OptionFlags opt = 0) const {
    return print_with(
        format, [&](PrintBuffer *prn) { EXPECT_EQ(tex_print_model(pmod, dset, opt, prn), 0); });
  }
};

// The table: escaped names, coefficient, standard error, z and p-value columns; the custom
// column formats of the tabular options, with an empty one leaving its column out; the
// equation with standard errors or t-ratios under the coefficients. Each typesets.
TEST(ModelTex, TableAndEquation) {
  Dataset *dset = create_new_dataset(2, 50, 0);
  const int digits = get_vemzo_digits();
  set_vemzo_digits(6);
  TexModel m;
  const std::string table = m.tex(VEMZO_FORMAT_TEX, dset);
  expect_has(table,
             {"Dependent variable: y\\{1\\}\\\\\n",
              "\\begin{tabular}{lr@{.}lr@{.}lr@{.}lr@{.}l}\n & \\multicolumn{2}{c}{Coefficient} & "
              "\\multicolumn{2}{c}{Std.\\ Error} & \\multicolumn{2}{c}{$z$} & "
              "\\multicolumn{2}{c}{p-value} \\\\[1ex]\n",
              "const & 1&5 & 0&5 & 3& & 0&0027 \\\\\n",
              "x\\_1 & $-$0&25 & 0&1 & $-$2&5 & 0&0124 \\\\\n", "$R^2$ & 0&8 \\\\\n",
              "Adjusted $R^2$ & 0&78 \\\\\n"});
  expect_has(typeset(table), {"Coefficient", "0.0027", "0.0124", "y{1}"});

  ASSERT_EQ(set_tex_param_format("%.3f|%.2f||%.3f"), 0);
  const std::string custom = m.tex(VEMZO_FORMAT_TEX, dset);
  set_tex_param_format(nullptr);
  expect_has(custom,
             {"\\begin{tabular}{lr@{.}lr@{.}lr@{.}l}\n", "const & 1&500 & 0&50 & 0&003 \\\\\n",
              "x\\_1 & $-$0&250 & 0&10 & 0&012 \\\\\n"});
  EXPECT_EQ(custom.find("{$z$}"), std::string::npos) << custom;

  const int eqn = VEMZO_FORMAT_TEX | VEMZO_FORMAT_EQN;
  EXPECT_EQ(m.tex(eqn, dset), "\\begin{eqnarray*}\n\\widehat{\\mbox{y\\{1\\}}} & = & "
                              "\\mathop{1.50}\\limits_{(0.500)} - "
                              "\\mathop{0.250}\\limits_{(0.100)}\\,\\mbox{x\\_1}\n"
                              "\\end{eqnarray*}\n\n\\[ n = 50 \\quad \\bar{R}^2 = 0.780 \\]\n"
                              "\\begin{center}\n(standard errors in parentheses)\n\\end{center}\n");
  const std::string ratios = m.tex(eqn, dset, vemzo_opt('T'));
  expect_has(ratios, {"\\mathop{1.50}\\limits_{(3.00)}", "\\mathop{0.250}\\limits_{(-2.50)}",
                      "($t$-ratios in parentheses)"});
  expect_has(typeset(ratios), {"1.50", "(3.00)", "t-ratios in parentheses"});

  // a model in error prints nothing
  m.pmod->error = 33;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  vemzo_print_set_format(prn, VEMZO_FORMAT_TEX);
  EXPECT_NE(tex_print_model(m.pmod, dset, 0, prn), 0);
  EXPECT_STREQ(vemzo_print_get_buffer(prn), "");
  vemzo_print_destroy(prn);
  set_vemzo_digits(digits);
  destroy_dataset(dset);
}

} // namespace
