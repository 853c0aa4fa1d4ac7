// Series formulas over long samples (worked out in blocks, on several
// threads): each formula against the same arithmetic written out here
// observation by observation, missing values and the sample's edges
// included; random draws in their order and the same whatever the threads.
#include "tests/libvemzo/genr/genr_fixture.h"

#include <vemzo/distributions.h>
#include <vemzo/sample.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>

namespace {

double nf(double v) {
  return std::isfinite(v) ? v : NAN;
}

bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Sets OMP_NUM_THREADS for the life of the object (the core's thread cap).
struct Threads {
  explicit Threads(const char *n) { setenv("OMP_NUM_THREADS", n, 1); }
  ~Threads() { unsetenv("OMP_NUM_THREADS"); }
};

class BlockTest : public GenrTest {
protected:
  // Long enough for several threads and a last block cut short.
  static constexpr int N = 200003;
  std::vector<double> X, W;

  void make_long() {
    make_quarterly(N);
    X.assign(series("x"), series("x") + N);
    // x: 1..N with missing values, zeros and negatives sprinkled in
    for (int t = 0; t < N; t++) {
      if (t % 97 == 3)
        X[t] = NAN;
      else if (t % 89 == 5)
        X[t] = 0;
      else if (t % 7 == 1)
        X[t] = -X[t] / 1000;
      else
        X[t] = X[t] / 1000;
    }
    std::memcpy(d->values[1], X.data(), sizeof(double) * N);
    W.resize(N);
    for (int t = 0; t < N; t++)
      W[t] = t % 13 == 0 ? 0 : t % 101 == 7 ? NAN : std::sin(t * 0.37) * 4;
    add_series("w", W);
  }

  double at(const std::vector<double> &v, long t) { return t >= 0 && t < N ? v[t] : NAN; }

  // The library's draws after seed: nz standard normals, then nu uniforms on
  // [lo, hi) and one more (where the stream goes on); the seed is set again.
  struct Drawn {
    std::vector<double> z, u;
    double after = NAN;
  };
  Drawn reference_draws(uint32_t seed, int nz, double lo, double hi, int nu) {
    const double np[2] = {0, 1}, up[2] = {lo, hi};
    Drawn r{std::vector<double>(nz), std::vector<double>(nu)};
    vemzo_rand_set_seed(seed);
    EXPECT_EQ(vemzo_rand_fill(D_NORMAL, np, r.z.data(), nz), 0);
    EXPECT_EQ(vemzo_rand_fill(D_UNIFORM, up, r.u.data(), nu), 0);
    EXPECT_EQ(vemzo_rand_fill(D_UNIFORM, up, &r.after, 1), 0);
    vemzo_rand_set_seed(seed);
    return r;
  }

  // Each line fails with its error code.
  void expect_errors(std::initializer_list<std::pair<const char *, int>> lines) {
    for (const auto &[line, err] : lines) {
      EXPECT_EQ(gen(line), err) << line;
      vemzo_error_clear();
    }
  }

  void expect_series(const char *name, int t1, int t2, const std::function<double(int)> &f) {
    const double *r = series(name);
    ASSERT_NE(r, nullptr);
    int bad = 0;
    for (int t = 0; t < N && bad < 5; t++) {
      double want = (t < t1 || t > t2) ? NAN : f(t);
      if (!same(r[t], want)) {
        ADD_FAILURE() << name << " at " << t << ": " << r[t] << ", expected " << want;
        bad++;
      }
    }
  }
};

double cmp(bool v, double a, double b) {
  return std::isnan(a) || std::isnan(b) ? NAN : (double)v;
}

TEST_F(BlockTest, FormulasMatchTheirArithmeticObservationByObservation) {
  Threads th("8");
  make_long();
  ASSERT_EQ(gen("scalar k = 2.5"), 0);
  struct Case {
    const char *formula;
    std::function<double(int)> want;
  };
  const Case cases[] = {
      {"2*x^2 + log(abs(x)+1) - x(-1)",
       [&](int t) {
         double x = X[t];
         return nf(nf(nf(2 * nf(x * x)) + nf(std::log(nf(std::fabs(x) + 1)))) - at(X, t - 1));
       }},
      // division by zero and the log of zero or less are missing, not infinite
      {"x / w + log(x)", [&](int t) { return nf(nf(X[t] / W[t]) + nf(std::log(X[t]))); }},
      // 1 / (x / 0) would be 0 if the infinity lived on inside the formula
      {"1 / (x / w)", [&](int t) { return nf(1 / nf(X[t] / W[t])); }},
      {"(x > 0.5) && (w != 0)",
       [&](int t) {
         double a = cmp(X[t] > 0.5, X[t], 0.5), b = cmp(W[t] != 0, W[t], 0);
         return std::isnan(a) || std::isnan(b) ? NAN : (double)(a != 0 && b != 0);
       }},
      {"x < 0 || w",
       [&](int t) {
         double a = cmp(X[t] < 0, X[t], 0);
         return std::isnan(a) || std::isnan(W[t]) ? NAN : (double)(a != 0 || W[t] != 0);
       }},
      {"x > 0 ? sqrt(x) : -x",
       [&](int t) {
         double c = cmp(X[t] > 0, X[t], 0);
         return std::isnan(c) ? NAN : c != 0 ? nf(std::sqrt(X[t])) : nf(-X[t]);
       }},
      {"-x + !w",
       [&](int t) { return nf(nf(-X[t]) + (std::isnan(W[t]) ? NAN : (double)(W[t] == 0))); }},
      // leads and lags read the observations outside the sample, not past the data
      {"x(+2) - x(-3)", [&](int t) { return nf(at(X, t + 2) - at(X, t - 3)); }},
      {"x^0.5 + w^x - x^1",
       [&](int t) {
         double p = X[t] == 2 ? W[t] * W[t] : std::pow(W[t], X[t]);
         return nf(nf(nf(std::pow(X[t], 0.5)) + nf(p)) - X[t]);
       }},
      {"k*x + pi*2 - (3 - 1)^2", [&](int t) { return nf(nf(nf(2.5 * X[t]) + M_PI * 2) - 4); }},
      // x / 0 through sums, products and squares into functions and a
      // comparison, which must see it missing: exp(-inf) would be 0
      {"exp(-(x/w)*2) + atan((x/w)^2 - 1)",
       [&](int t) {
         double q = nf(X[t] / W[t]);
         double e = nf(std::exp(nf(-nf(q * 2))));
         return nf(e + nf(std::atan(nf(nf(q * q) - 1))));
       }},
      {"(abs(x/w) + 1 > 5) + 1/(x/w)^2",
       [&](int t) {
         double q = nf(X[t] / W[t]), a = nf(nf(std::fabs(q)) + 1);
         return nf(cmp(a > 5, a, 5) + nf(1 / nf(q * q)));
       }},
      {"missing(x) + 2*ok(w) + misszero(x) + zeromiss(w)",
       [&](int t) {
         double a = std::isnan(X[t]), b = 2.0 * !std::isnan(W[t]);
         double c = std::isnan(X[t]) ? 0 : X[t], e = W[t] == 0 ? NAN : W[t];
         return nf(nf(nf(a + b) + c) + e);
       }},
      {"floor(x*3) + ceil(w) + round(x) + int(-x) + sgn(w)",
       [&](int t) {
         double s = nf(std::floor(nf(X[t] * 3)) + std::ceil(W[t]));
         s = nf(s + std::round(X[t]));
         s = nf(s + std::trunc(nf(-X[t])));
         return nf(s + (std::isnan(W[t]) ? NAN : (double)((W[t] > 0) - (W[t] < 0))));
       }},
      {"exp(x/100) - sin(w)*cos(x) + atan(w) + tanh(x)",
       [&](int t) {
         double e = nf(std::exp(nf(X[t] / 100)));
         double s = nf(nf(std::sin(W[t])) * nf(std::cos(X[t])));
         return nf(nf(nf(e - s) + nf(std::atan(W[t]))) + nf(std::tanh(X[t])));
       }},
      // words the blocks leave to the general evaluator: the whole formula still right
      {"x + obs", [&](int t) { return nf(X[t] + (t + 1)); }},
      {"0 && x", [&](int) { return 0.0; }}, // a scalar that short-circuits
      {"NA * x + 1", [&](int) { return (double)NAN; }},
  };
  const int t1 = 5, t2 = N - 6;
  for (bool restricted : {false, true}) {
    if (restricted) {
      ASSERT_EQ(set_sample_range(d, t1, t2), 0);
    }
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.formula) + (restricted ? " (sample cut)" : ""));
      ASSERT_EQ(gen(std::string("series r = ") + c.formula), 0) << vemzo_errmsg_get();
      expect_series("r", restricted ? t1 : 0, restricted ? t2 : N - 1, c.want);
    }
  }
}

// The errors of a formula the blocks cannot take are the general evaluator's.
TEST_F(BlockTest, FormulasTheBlocksRefuseGiveTheUsualErrors) {
  make_long();
  ASSERT_EQ(gen("matrix M = {1, 2; 3, 4}"), 0);
  expect_errors({
      {"series r = x + nosuchname * 2", E_UNKVAR},
      {"series r = x + M", E_TYPES},
      {"series r = log(x) + normal(0, -1)", E_INVARG},
      {"series r = x + nosuch(-1)", E_UNKVAR},
  });
  EXPECT_LT(current_series_index(d, "r"), 0);
}

TEST_F(BlockTest, DrawsComeInTheFormulasOrder) {
  Threads th("8");
  make_long();
  const auto [z, u, after] = reference_draws(4242, N, 0, 1, N);
  ASSERT_EQ(gen("series r = normal() + 10*uniform() + x"), 0);
  expect_series("r", 0, N - 1, [&](int t) { return nf(nf(z[t] + nf(10 * u[t])) + X[t]); });
  EXPECT_EQ(scalar("randgen1(\"u\", 0, 1)"), after);

  // A scalar condition draws for its chosen branch only.
  vemzo_rand_set_seed(4242);
  ASSERT_EQ(gen("series r = 1 ? normal() : uniform()"), 0);
  ASSERT_EQ(gen("series q = uniform() + 0"), 0);
  expect_series("r", 0, N - 1, [&](int t) { return z[t]; });
  expect_series("q", 0, N - 1, [&](int t) { return u[t]; });
}

// Same seed, one thread or eight: the same series to the last bit.
TEST_F(BlockTest, ResultsDoNotDependOnTheNumberOfThreads) {
  make_long();
  std::vector<std::vector<double>> runs;
  for (const char *n : {"1", "8", "3"}) {
    Threads th(n);
    vemzo_rand_set_seed(99);
    ASSERT_EQ(gen("series y = normal()"), 0);
    ASSERT_EQ(gen("series z = 2*y^2 + log(abs(y)+1) - y(-1) + x/w"), 0);
    const double *zz = series("z");
    runs.emplace_back(zz, zz + N);
  }
  EXPECT_EQ(std::memcmp(runs[0].data(), runs[1].data(), sizeof(double) * N), 0);
  EXPECT_EQ(std::memcmp(runs[0].data(), runs[2].data(), sizeof(double) * N), 0);
}

// A formula that reads its own target: every observation from the values
// before the assignment, however the work is split.
TEST_F(BlockTest, AFormulaReadingItsTargetUsesTheOldValues) {
  Threads th("8");
  make_long();
  ASSERT_EQ(gen("series y = w"), 0);
  ASSERT_EQ(gen("y = y(-1) + 2*y + x"), 0);
  expect_series("y", 0, N - 1, [&](int t) { return nf(nf(at(W, t - 1) + nf(2 * W[t])) + X[t]); });
}

// Over an existing series the formula's result goes into the series itself:
// the observations outside the sample keep their values, and inside it every
// one is worked out from the values before the assignment, also where the
// formula reads its target at no lag (in place), at a lag or a lead (through
// a copy) or in the last step itself.
TEST_F(BlockTest, AFormulaOverItsTargetKeepsTheValuesOutsideTheSample) {
  Threads th("8");
  make_long();
  ASSERT_EQ(gen("series y = w"), 0);
  const int t1 = 70001, t2 = N - 1001; // a cut inside the threads' shares
  ASSERT_EQ(set_sample_range(d, t1, t2), 0);
  struct Case {
    const char *formula;
    std::function<double(int)> want;
  };
  const Case cases[] = {
      {"y = x + y", [&](int t) { return nf(X[t] + W[t]); }},
      {"y = 2*y - x", [&](int t) { return nf(nf(2 * W[t]) - X[t]); }},
      {"y = y(-1) + y", [&](int t) { return nf(at(W, t - 1) + W[t]); }},
      {"y = y(+1) * 3", [&](int t) { return nf(at(W, t + 1) * 3); }},
      {"series y = y > 0 ? y : x",
       [&](int t) {
         double c = cmp(W[t] > 0, W[t], 0);
         return std::isnan(c) ? NAN : c != 0 ? W[t] : X[t];
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.formula);
    std::memcpy(d->values[current_series_index(d, "y")], W.data(), sizeof(double) * N);
    ASSERT_EQ(gen(c.formula), 0) << vemzo_errmsg_get();
    const double *y = series("y");
    int bad = 0;
    for (int t = 0; t < N && bad < 5; t++) {
      double want = (t < t1 || t > t2) ? W[t] : c.want(t);
      if (!same(y[t], want)) {
        ADD_FAILURE() << "at " << t << ": " << y[t] << ", expected " << want;
        bad++;
      }
    }
  }
  // A new series is missing outside the sample.
  ASSERT_EQ(gen("series fresh = 2*x + w"), 0);
  expect_series("fresh", t1, t2, [&](int t) { return nf(nf(2 * X[t]) + W[t]); });
  // A draw's error comes before anything is written.
  std::memcpy(d->values[current_series_index(d, "y")], W.data(), sizeof(double) * N);
  EXPECT_EQ(gen("y = log(abs(y)) + normal(0, -1)"), E_INVARG);
  EXPECT_EQ(std::memcmp(series("y"), W.data(), sizeof(double) * N), 0);
}

// "series q = normal()" and the like draw straight into the series: the
// library's stream for the sample, in order, the stream going on from there;
// over an existing series the values outside the sample stay; a bad
// parameter leaves the series as it was and makes no new one.
TEST_F(BlockTest, ALoneDrawFillsItsSeriesFromTheStream) {
  Threads th("8");
  make_long();
  const int t1 = 100, t2 = N - 70000;
  const auto [z, u, after] = reference_draws(31337, N, -1, 2, t2 - t1 + 1);
  ASSERT_EQ(gen("series q = normal()"), 0);
  EXPECT_EQ(std::memcmp(series("q"), z.data(), sizeof(double) * N), 0);
  ASSERT_EQ(set_sample_range(d, t1, t2), 0);
  ASSERT_EQ(gen("q = uniform(-1, 2)"), 0);
  expect_series("q", 0, N - 1, [&](int t) { return t < t1 || t > t2 ? z[t] : u[t - t1]; });
  EXPECT_EQ(scalar("randgen1(\"u\", -1, 2)"), after);

  const int nseries = d->series_count;
  expect_errors({
      {"q = normal(0, -1)", E_INVARG},
      {"q = uniform(1)", E_ARGS},
      {"series q2 = normal(1, -2)", E_INVARG},
      {"series q3 = uniform(x, 2)", E_TYPES},
  });
  EXPECT_EQ(d->series_count, nseries);
  expect_series("q", 0, N - 1, [&](int t) { return t < t1 || t > t2 ? z[t] : u[t - t1]; });
}

TEST_F(GenrTest, PanelLagsInAFormulaStayInsideTheirUnit) {
  d = create_new_dataset(1, 6, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(simple_set_obs(d, 3, "1:1", vemzo_opt('S')), 0); // 2 units of 3 periods
  add_series("y", {1, 2, 3, 10, 20, 30});
  ASSERT_EQ(gen("series l = 2*y(-1) + y(+1)"), 0);
  const double want[6] = {NAN, 2 + 3, 4 + NAN, NAN, 20 + 30, 40 + NAN};
  for (int t = 0; t < 6; t++)
    EXPECT_TRUE(same(series("l")[t], nf(want[t]))) << t << ": " << series("l")[t];
}

} // namespace
