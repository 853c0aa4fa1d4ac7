// loess() against R's stats::loess (surface = "direct"; the script is
// tests/fixtures/models/smoothers/loess.R, its fits loess_ref.csv) and
// nadarwat() against the kernel sums computed here, both through scripts.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/smoothers.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The columns of a CSV file of numbers with a header line.
std::vector<std::vector<double>> read_columns(const std::string &path,
                                              std::vector<std::string> *names) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::istringstream hs(line);
  std::string w;
  while (std::getline(hs, w, ',')) {
    names->push_back(w);
  }
  std::vector<std::vector<double>> cols(names->size());
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    for (auto &c : cols) {
      std::getline(ls, w, ',');
      c.push_back(std::strtod(w.c_str(), nullptr));
    }
  }
  return cols;
}

class Smoothers : public ExecTest {};

// Each column of loess_ref.csv is named d<degree>_q<span*100>_<g|s> (g
// gaussian, s symmetric = robust); every fitted value to 1e-9.
TEST_F(Smoothers, LoessMatchesR) {
  ASSERT_EQ(0, run("open \"" + fixture_path("models/smoothers/loess_data.csv") + "\" --quiet\n"))
      << out();
  std::vector<std::string> names;
  auto ref = read_columns(fixture_path("models/smoothers/loess_ref.csv"), &names);
  ASSERT_EQ(names.size(), 6u);
  for (size_t c = 0; c < names.size(); c++) {
    const std::string &nm = names[c];
    const int d = nm[1] - '0';
    const double q = std::stoi(nm.substr(4, 2)) / 100.0;
    const int robust = nm.back() == 's';
    SCOPED_TRACE(nm);
    ASSERT_EQ(0, run("series f = loess(y, x, " + std::to_string(d) + ", " + std::to_string(q) +
                     ", " + std::to_string(robust) + ")\n"))
        << out();
    std::vector<double> f = col("f");
    ASSERT_EQ(f.size(), ref[c].size());
    for (size_t i = 0; i < f.size(); i++) {
      EXPECT_NEAR(f[i], ref[c][i], 1e-9 * (1 + std::fabs(ref[c][i]))) << i;
    }
  }
}

// Missing values are left out and get no fit; bad arguments are refused.
TEST_F(Smoothers, LoessSkipsMissingValuesAndRefusesBadArguments) {
  ASSERT_EQ(0, run("nulldata 12 --preserve\nseries x = index\nseries y = x^2\n"
                   "series y[4] = NA\nseries f = loess(y, x, 2, 0.9)\n"))
      << out();
  std::vector<double> f = col("f");
  EXPECT_TRUE(std::isnan(f[3]));
  // a quadratic is fitted exactly by local quadratics
  for (int t : {0, 5, 11}) {
    EXPECT_NEAR(f[t], (t + 1.0) * (t + 1.0), 1e-9) << t;
  }
  const struct {
    const char *line;
    const char *message;
  } bad[] = {{"series g = loess(y, x, 3)\n", "the degree must be 1 or 2"},
             {"series g = loess(y, x, 1, 0)\n", "(span) must be positive"},
             {"series g = loess(y, x, 2, 0.1)\n", "takes in fewer than 3 observations"},
             {"series g = loess(y, 2)\n", "loess: the explanatory variable must be a series"}};
  for (auto &b : bad) {
    EXPECT_NE(0, run(b.line)) << b.line;
    EXPECT_TRUE(has(b.message)) << out();
  }
}

// The kernel sums written out here: Gaussian weights exp(-z^2/2) with
// z = (x_i - x_j)/h, none beyond trim * h, the own point out with LOO.
TEST_F(Smoothers, NadarayaWatsonIsTheKernelAverage) {
  ASSERT_EQ(0,
            run("nulldata 25 --preserve\nseries x = (index*7 % 25)/3\n"
                "series y = sin(x) + 0.1*(index % 4)\nseries y[9] = NA\n" // observation 9: index 8
                ))
      << out();
  std::vector<double> x = col("x"), y = col("y");
  const int n = 25;
  auto expected = [&](double h, bool loo, double trim, int i) {
    double num = 0, den = 0;
    for (int j = 0; j < n; j++) {
      if (std::isnan(y[j]) || (loo && j == i)) {
        continue;
      }
      const double z = (x[i] - x[j]) / h;
      if (trim > 0 && std::fabs(z) > trim) {
        continue;
      }
      num += std::exp(-z * z / 2) * y[j];
      den += std::exp(-z * z / 2);
    }
    return num / den;
  };
  // the default bandwidth: sd(x) n^(-1/5) over the 24 valid observations
  double mean = 0, ss = 0;
  for (int i = 0; i < n; i++) {
    mean += std::isnan(y[i]) ? 0 : x[i] / 24;
  }
  for (int i = 0; i < n; i++) {
    ss += std::isnan(y[i]) ? 0 : (x[i] - mean) * (x[i] - mean);
  }
  const double h0 = std::sqrt(ss / 23) * std::pow(24.0, -0.2);
  const struct {
    const char *call;
    double h;
    bool loo;
    double trim;
  } cases[] = {
      {"nadarwat(y, x, 0.8, 0, 0)", 0.8, false, 0},
      {"nadarwat(y, x, 0.8, 1, 0)", 0.8, true, 0},
      {"nadarwat(y, x, 0.8, 0, 1.5)", 0.8, false, 1.5},
      {"nadarwat(y, x)", h0, false, 4}, // the nadarwat_trim setting's default is 4
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_EQ(0, run(std::string("series m = ") + c.call + "\n")) << out();
    std::vector<double> m = col("m");
    EXPECT_TRUE(std::isnan(m[8]));
    for (int i = 0; i < n; i++) {
      if (i != 8) {
        EXPECT_NEAR(m[i], expected(c.h, c.loo, c.trim, i), 1e-13) << i;
      }
    }
  }
  // the setting gives the trim when the call does not
  ASSERT_EQ(0, run("set nadarwat_trim 1.5\nseries m2 = nadarwat(y, x, 0.8)\n")) << out();
  std::vector<double> m2 = col("m2");
  EXPECT_NEAR(m2[0], expected(0.8, false, 1.5, 0), 1e-13);
  libset_set_double(LIBSET_NADARWAT_TRIM, 4.0);
  EXPECT_NE(0, run("series c = 1\nseries m3 = nadarwat(y, c)\n"));
  EXPECT_TRUE(has("x is constant")) << out();
}

} // namespace
