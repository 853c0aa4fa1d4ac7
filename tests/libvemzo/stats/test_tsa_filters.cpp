// The weighted polynomial trend and its weights, against R's lm with
// weights on the quarterly fixture (tests/fixtures/tsa/reference.R, whose
// output is reference.out).
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/tsa.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The first column (y) of tsa/ts.csv.
std::vector<double> fixture_y() {
  std::string text;
  EXPECT_TRUE(read_text_file(fixture_path("tsa/ts.csv"), text));
  std::istringstream in(text);
  std::string line;
  std::getline(in, line); // names
  std::vector<double> y;
  while (std::getline(in, line))
    if (!line.empty())
      y.push_back(std::strtod(line.c_str(), nullptr));
  return y;
}

struct SchemeCase {
  const char *name;
  unsigned scheme;
  double fit[3];    // trend at observations 1, 60, 120
  double weight[4]; // weights at observations 1, 30, 100, 120
};

// Order 3, maximum weight 2, central fraction 0.4 (tolerance 1e-8 against
// ten printed digits).
const SchemeCase scheme_cases[] = {
    {"quadratic",
     POLY_WEIGHTS_QUADRATIC,
     {1.754733744, 4.423782395, -7.415211143},
     {2, 1.035221932, 1.193402851, 2}},
    {"cosine",
     POLY_WEIGHTS_COSINE,
     {1.75597687, 4.44822612, -7.599499},
     {2, 1.084418038, 1.405963602, 2}},
    {"steps", POLY_WEIGHTS_STEPS, {1.963651405, 4.723124679, -7.910736952}, {2, 2, 2, 2}},
    // uniform weights give the ordinary polynomial trend
    {"uniform", POLY_WEIGHTS_UNIFORM, {2.495837856, 4.422631543, -7.940254287}, {1, 1, 1, 1}},
};

TEST(WeightedPolyTrend, MatchesWeightedLeastSquares) {
  std::vector<double> y = fixture_y();
  ASSERT_EQ(y.size(), 120u);
  Dataset *d = create_new_dataset(1, 120, 0);
  ASSERT_NE(d, nullptr);
  for (const auto &c : scheme_cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> w(120), out(120, NAN);
    ASSERT_EQ(poly_weights(w.data(), 120, 2, 0.4, c.scheme), 0);
    const int at[] = {0, 29, 99, 119};
    for (int i = 0; i < 4; i++)
      EXPECT_NEAR(w[at[i]], c.weight[i], 1e-8);
    EXPECT_EQ(w[59], 1); // the middle of the sample keeps weight 1
    ASSERT_EQ(weighted_poly_trend(y.data(), out.data(), d, 3, c.scheme, 2, 0.4), 0);
    EXPECT_NEAR(out[0], c.fit[0], 1e-8);
    EXPECT_NEAR(out[59], c.fit[1], 1e-8);
    EXPECT_NEAR(out[119], c.fit[2], 1e-8);
  }
  destroy_dataset(d);
}

// A sub-sample: the trend is fitted over it alone, and nothing is written
// outside; missing values at its ends are trimmed, inside they are an error.
TEST(WeightedPolyTrend, SampleAndErrors) {
  std::vector<double> y = fixture_y();
  Dataset *d = create_new_dataset(1, 120, 0);
  ASSERT_NE(d, nullptr);
  std::vector<double> out(120, NAN);
  std::vector<double> ymiss = y;
  ymiss[0] = NAN;
  ASSERT_EQ(weighted_poly_trend(ymiss.data(), out.data(), d, 3, POLY_WEIGHTS_UNIFORM, 2, 0.4), 0);
  EXPECT_TRUE(std::isnan(out[0]));
  EXPECT_TRUE(std::isfinite(out[1]));

  struct Bad {
    const char *name;
    int order;
    unsigned scheme;
    double wmax, midfrac;
    bool hole;
    int err;
  } bad[] = {
      {"hole", 3, POLY_WEIGHTS_QUADRATIC, 2, 0.4, true, E_MISSDATA},
      {"weight below one", 3, POLY_WEIGHTS_QUADRATIC, 0.5, 0.4, false, E_INVARG},
      {"fraction above one", 3, POLY_WEIGHTS_QUADRATIC, 2, 1.5, false, E_INVARG},
      {"unknown scheme", 3, 1, 2, 0.4, false, E_INVARG},
      {"negative order", -1, POLY_WEIGHTS_STEPS, 2, 0.4, false, E_INVARG},
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(b.name);
    std::vector<double> x = y, o(120, 7.0);
    if (b.hole)
      x[50] = NAN;
    EXPECT_EQ(weighted_poly_trend(x.data(), o.data(), d, b.order, b.scheme, b.wmax, b.midfrac),
              b.err);
    EXPECT_EQ(o[10], 7.0); // nothing written on failure
  }
  d->sample_first = 100;
  d->sample_last = 102;
  std::vector<double> o(120, 7.0);
  EXPECT_EQ(weighted_poly_trend(y.data(), o.data(), d, 3, POLY_WEIGHTS_UNIFORM, 1, 0), E_DF);
  // order 2 through three points passes through them
  ASSERT_EQ(weighted_poly_trend(y.data(), o.data(), d, 2, POLY_WEIGHTS_QUADRATIC, 3, 0), 0);
  for (int t = 100; t <= 102; t++)
    EXPECT_NEAR(o[t], y[t], 1e-9);
  EXPECT_EQ(o[99], 7.0);
  EXPECT_EQ(o[103], 7.0);
  destroy_dataset(d);
}

} // namespace
