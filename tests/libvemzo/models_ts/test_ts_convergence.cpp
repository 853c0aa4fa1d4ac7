// Estimates whose likelihood has its maximum on the edge of the parameter
// space: ARIMA by exact ML with an MA root on the unit circle (over-
// differenced data), GARCH with an ARCH coefficient at zero. Each is checked
// against R, run by the test on the same numbers; a model that R cannot fit
// either still fails here with its message.
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/errors.h>
#include <vemzo/genr.h>
#include <vemzo/model.h>
#include <vemzo/plugins.h>

#include "libvemzo/models/arima.h"
#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/test_support.h"

namespace {

class TsConvergence : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    vemzo_arima_register_plugins();
    genr_set_model_accessor(model_genr_accessor, nullptr);
    set_last_model(nullptr);
    dir = make_test_dir("tsconv");
  }
  // Writes one series as a CSV file (column name) and opens it as undated
  // time series.
  std::string open_series(const std::string &file, const char *name, const std::vector<double> &x) {
    std::ostringstream csv;
    csv.precision(17);
    csv << name << "\n";
    for (double v : x)
      csv << v << "\n";
    const std::string path = dir + "/" + file;
    EXPECT_TRUE(write_text_file(path, csv.str()));
    EXPECT_EQ(0, run("open \"" + path + "\" --quiet\nsetobs 1 1 --time-series\n")) << out();
    return path;
  }
  // Runs an R script, returning its "TAG: value" lines.
  std::map<std::string, double> r_values(const std::string &script) {
    write_text_file(dir + "/t.R", script);
    ProgramRun r;
    EXPECT_TRUE(run_program({"Rscript", dir + "/t.R"}, r));
    EXPECT_EQ(r.status, 0) << r.err;
    return tagged_values(r.out);
  }
  std::string dir;
};

// Gaussian white noise rounded to 6 decimals, as a data file would hold it.
std::vector<double> white_noise(unsigned seed, int n) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> nd;
  std::vector<double> x(n);
  for (double &v : x)
    v = std::round(nd(gen) * 1e6) / 1e6;
  return x;
}

std::string num(double v) {
  char buf[64];
  g_snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

struct MaCase {
  const char *what;
  std::vector<double> x;
  const char *order; // ours: "p d q"
  const char *r_order;
};

// White noise differenced once more than it needs drives the MA root of an
// ARIMA(1,1,1) to -1, where Gauss-Newton steps lose their way although the
// likelihood is smooth; an alternating series does the same to an MA(1).
// Ours must converge where R does: R's likelihood evaluated at our
// estimates is at least its own maximum (1e-7 relative), the estimates are
// within 2e-3 of R's (the likelihood is flat along the boundary, where R's
// optimiser stops early), sigma^2 within 1e-3 and the standard errors
// within 3%; the MA part is reported invertible.
TEST_F(TsConvergence, ExactMlWithAnMaRootOnTheUnitCircleMatchesR) {
  if (!have_program("Rscript"))
    GTEST_SKIP() << "Rscript is not installed";
  std::vector<MaCase> cases;
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u})
    cases.push_back({"white noise", white_noise(seed, 80), "1 1 1", "c(1, 1, 1)"});
  std::vector<double> alt(40);
  for (int t = 0; t < 40; t++)
    alt[t] = (t + 1) % 2 == 0 ? 1 : -1;
  cases.push_back({"alternating", alt, "0 0 1", "c(0, 0, 1)"});
  int on_circle = 0;
  for (size_t c = 0; c < cases.size(); c++) {
    const MaCase &mc = cases[c];
    SCOPED_TRACE(std::string(mc.what) + " " + std::to_string(c));
    const std::string path = open_series("ma" + std::to_string(c) + ".csv", "x", mc.x);
    set_last_model(nullptr);
    ASSERT_EQ(0, run(std::string("arima ") + mc.order + " ; x --nc\n"))
        << out() << vemzo_errmsg_get();
    const Model *m = get_last_model();
    ASSERT_NE(m, nullptr);
    const int k = m->n_coeffs;
    std::string ours = "c(";
    for (int i = 0; i < k; i++)
      ours += (i ? ", " : "") + num(m->coeffs[i]);
    ours += ")";
    auto r = r_values(
        "x <- read.csv('" + path + "')$x\n" + "f <- arima(x, order = " + mc.r_order +
        ", include.mean = FALSE, method = " + "'ML', optim.control = list(maxit = 2000))\n" +
        "g <- arima(x, order = " + mc.r_order + ", include.mean = FALSE, " +
        "method = 'ML', fixed = " + ours + ", transform.pars = FALSE)\n" + R"(
cat(sprintf("ll: %.12g\nllours: %.12g\ns2: %.12g\n", f$loglik, g$loglik, f$sigma2))
for (i in seq_along(coef(f))) cat(sprintf("b%d: %.12g\nse%d: %.12g\n", i, coef(f)[i], i,
                                          sqrt(diag(f$var.coef))[i]))
)");
    ASSERT_TRUE(r.count("ll") && r.count("llours")) << "R gave no figures";
    EXPECT_NEAR(m->log_likelihood, r["llours"], 1e-8 * std::fabs(r["llours"]));
    EXPECT_GE(m->log_likelihood, r["ll"] - 1e-7 * std::fabs(r["ll"]));
    EXPECT_NEAR(m->sigma * m->sigma, r["s2"], 1e-3 * r["s2"]);
    // ours: phi before theta, as R orders them
    for (int i = 0; i < k; i++) {
      const std::string b = "b" + std::to_string(i + 1), se = "se" + std::to_string(i + 1);
      EXPECT_NEAR(m->coeffs[i], r[b], 2e-3) << b;
      EXPECT_NEAR(m->std_errors[i], r[se], 0.03 * r[se]) << se;
    }
    const double theta = m->coeffs[k - 1];
    EXPECT_LE(std::fabs(theta), 1.0);
    if (std::fabs(theta) > 0.9999) {
      on_circle++;
      EXPECT_TRUE(has("An MA root lies on the unit circle")) << out();
    }
  }
  // the table holds boundary fits, not only interior ones
  EXPECT_GE(on_circle, 3);
}

// An ARMA(3,3) fitted to white noise has common factors and no isolated
// maximum; R's optimiser gives up on it too (convergence code 1). Ours keeps
// its error naming the iterations and the gradient norm, and leaves no model.
TEST_F(TsConvergence, UnidentifiedArmaStillFailsToConverge) {
  if (!have_program("Rscript"))
    GTEST_SKIP() << "Rscript is not installed";
#if defined(__SANITIZE_ADDRESS__)
  // The full search to its iteration limit takes minutes unoptimised (the
  // matrix library's root finding at every likelihood evaluation); the plain
  // build runs it.
  GTEST_SKIP() << "too slow in a sanitizer build";
#endif
  const std::string path = open_series("wn.csv", "x", white_noise(12, 80));
  set_last_model(nullptr);
  EXPECT_EQ(E_NOCONV, run("arima 3 0 3 ; x\n"));
  EXPECT_TRUE(has("arima: did not converge after ")) << out();
  EXPECT_TRUE(has(" iterations (gradient norm ")) << out();
  EXPECT_EQ(get_last_model(), nullptr);
  auto r = r_values("x <- read.csv('" + path + "')$x\n" +
                    "f <- suppressWarnings(arima(x, order = c(3, 0, 3), method = 'ML'))\n" +
                    "cat(sprintf('code: %d\\n', f$code))\n");
  EXPECT_NE(r["code"], 0);
}

// GARCH(1,1) returns: omega 0.1, alpha 0.1, beta 0.8; h_1 the unconditional
// variance.
std::vector<double> garch11_returns(unsigned seed, int n) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> nd;
  std::vector<double> r(n);
  double h = 0.1 / (1 - 0.1 - 0.8), prev = 0;
  for (int t = 0; t < n; t++) {
    if (t > 0)
      h = 0.1 + 0.1 * prev * prev + 0.8 * h;
    prev = std::sqrt(h) * nd(gen);
    r[t] = std::round(prev * 1e6) / 1e6;
  }
  return r;
}

// GARCH(1,2) on GARCH(1,1) data: alpha(2) is often best at zero. Against
// the same likelihood (pre-sample e^2 and h the mean squared least-squares
// residual) maximized in R by nlminb within the bounds from two starts:
// coefficients within 1e-4, the log-likelihood within 1e-8 relative and
// never below R's. A coefficient on its bound is reported as such, at
// exactly zero. Without a mean (--nc) over eight seeds, with a constant mean
// on two.
TEST_F(TsConvergence, GarchWithAnArchCoefficientOnItsBoundMatchesR) {
  if (!have_program("Rscript"))
    GTEST_SKIP() << "Rscript is not installed";
  struct GarchCase {
    unsigned seed;
    bool mean;
  };
  std::vector<GarchCase> cases;
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
    cases.push_back({seed, false});
  cases.push_back({2u, true});
  cases.push_back({7u, true});
  int at_zero = 0;
  for (const GarchCase &gc : cases) {
    SCOPED_TRACE("seed " + std::to_string(gc.seed) + (gc.mean ? " with a mean" : ""));
    const std::string path =
        open_series("g" + std::to_string(gc.seed) + ".csv", "r", garch11_returns(gc.seed, 1000));
    set_last_model(nullptr);
    ASSERT_EQ(0, run(std::string("garch 1 2 ; r") + (gc.mean ? "" : " --nc") + "\n"))
        << out() << vemzo_errmsg_get();
    const Model *m = get_last_model();
    ASSERT_NE(m, nullptr);
    const int k = gc.mean ? 5 : 4, a0 = gc.mean ? 1 : 0;
    ASSERT_EQ(m->n_coeffs, k);
    auto r = r_values("r <- read.csv('" + path + "')$r\nwith_mean <- " +
                      (gc.mean ? "TRUE" : "FALSE") + "\n" + R"(
ll <- function(par) { mu <- if (with_mean) par[1] else 0; p <- if (with_mean) par[-1] else par
  e2 <- (r - mu)^2; s0 <- if (with_mean) mean((r - mean(r))^2) else mean(r^2)
  n <- length(r); h <- numeric(n)
  for (t in 1:n) h[t] <- p[1] + p[2] * (if (t > 1) e2[t-1] else s0) +
    p[3] * (if (t > 2) e2[t-2] else s0) + p[4] * (if (t > 1) h[t-1] else s0)
  if (any(!(h > 0))) return(-1e10)
  sum(-0.5 * (log(2 * pi) + log(h) + e2 / h)) }
lo <- c(1e-10, 0, 0, 0); hi <- c(Inf, 1, 1, 1)
if (with_mean) { lo <- c(-Inf, lo); hi <- c(Inf, hi) }
best <- NULL
for (st in list(c(var(r) * 0.1, 0.05, 0.05, 0.8), c(var(r) * 0.3, 0.1, 0.1, 0.5))) {
  if (with_mean) st <- c(mean(r), st)
  o <- nlminb(st, function(x) -ll(x), lower = lo, upper = hi,
              control = list(rel.tol = 1e-14, iter.max = 1000, eval.max = 5000))
  if (is.null(best) || o$objective < best$objective) best <- o }
cat(sprintf("b%d: %.12g\n", seq_along(best$par), best$par),
    sprintf("ll: %.12g\n", -best$objective), sep = "")
)");
    ASSERT_TRUE(r.count("ll")) << "R gave no figures";
    for (int i = 0; i < k; i++)
      EXPECT_NEAR(m->coeffs[i], r["b" + std::to_string(i + 1)], 1e-4) << i;
    EXPECT_NEAR(m->log_likelihood, r["ll"], 1e-8 * std::fabs(r["ll"]));
    EXPECT_GE(m->log_likelihood, r["ll"] - 1e-9 * std::fabs(r["ll"]));
    for (int i = a0 + 1; i < k; i++)
      EXPECT_GE(m->coeffs[i], 0.0) << i;
    if (r["b" + std::to_string(a0 + 3)] < 1e-8) {
      at_zero++;
      EXPECT_EQ(m->coeffs[a0 + 2], 0.0);
      EXPECT_TRUE(has("alpha(2) is at its bound of zero")) << out();
      EXPECT_TRUE(std::isfinite(m->std_errors[a0 + 1])) << "the free coefficients keep theirs";
    }
  }
  EXPECT_GE(at_zero, 3);
}

// Conditional least squares of an ARMA(1,1) on y of the selector's data
// set. R reports ar1 .936, ma1 -1.123, but R, run here on the same data,
// shows that point is no minimum: the exact gradient of the conditional sum
// of squares there is far from zero, and a search with that gradient finds
// a lower sum further into the non-invertible region, where the sum keeps
// falling. Ours must not report a converged estimate there: it fails, and
// says that the MA part went non-invertible.
TEST_F(TsConvergence, ConditionalSumOfSquaresWithoutAMinimumFailsWithItsReason) {
  if (!have_program("Rscript"))
    GTEST_SKIP() << "Rscript is not installed";
  const std::string path = fixture_path("selector/model_main.csv");
  ASSERT_EQ(0, run("open \"" + path + "\" --quiet\nsetobs 1 1 --time-series\n")) << out();
  set_last_model(nullptr);
  EXPECT_EQ(E_NOCONV, run("arima 1 0 1 ; y --conditional\n"));
  EXPECT_TRUE(has("arima: did not converge after ")) << out();
  EXPECT_TRUE(has("the MA part is not invertible")) << out();
  EXPECT_EQ(get_last_model(), nullptr);
  auto r = r_values("y <- read.csv('" + path + "')$y\n" + R"(
css <- function(p) { u <- y - p[3]; n <- length(u); e <- numeric(n)
  for (t in 2:n) e[t] <- u[t] - p[1] * u[t-1] - p[2] * e[t-1]; sum(e[2:n]^2) }
gr <- function(p) { u <- y - p[3]; n <- length(u); e <- numeric(n); D <- matrix(0, n, 3)
  for (t in 2:n) { e[t] <- u[t] - p[1] * u[t-1] - p[2] * e[t-1]
    D[t, 1] <- -u[t-1] - p[2] * D[t-1, 1]; D[t, 2] <- -e[t-1] - p[2] * D[t-1, 2]
    D[t, 3] <- -(1 - p[1]) - p[2] * D[t-1, 3] }
  2 * colSums(e[2:n] * D[2:n, , drop = FALSE]) }
f <- arima(y, c(1, 0, 1), method = "CSS"); p <- coef(f)
o <- optim(p, css, gr, method = "BFGS", control = list(maxit = 2000))
cat(sprintf("ma1: %.12g\nss: %.12g\nrss: %.12g\ngrad: %.12g\nlower: %.12g\nlowerma: %.12g\n",
            p[2], css(p), f$sigma2 * (length(y) - 1), max(abs(gr(p))), o$value, o$par[2]))
)");
  ASSERT_TRUE(r.count("ss")) << "R gave no figures";
  EXPECT_NEAR(r["ma1"], -1.123, 1e-3);            // R's figure as reported
  EXPECT_NEAR(r["ss"], r["rss"], 1e-8 * r["ss"]); // the same objective as R's
  EXPECT_GT(r["grad"], 1.0);
  EXPECT_LT(r["lower"], r["ss"] - 1.0);
  EXPECT_LT(r["lowerma"], -1.0);
}

// Conditional least squares with two minima (x2 of the same data set: an
// ARMA(1,1) close to cancelling): the search from the least-squares start
// alone ended in the worse one; the lower is kept, R's. Coefficients within
// 2e-4 of R's (its optimiser stops at about that accuracy), sigma^2 1e-4.
TEST_F(TsConvergence, ConditionalSumOfSquaresKeepsTheLowerMinimumAsR) {
  if (!have_program("Rscript"))
    GTEST_SKIP() << "Rscript is not installed";
  const std::string path = fixture_path("selector/model_main.csv");
  ASSERT_EQ(0, run("open \"" + path + "\" --quiet\nsetobs 1 1 --time-series\n")) << out();
  for (const char *v : {"x2", "z"}) {
    SCOPED_TRACE(v);
    set_last_model(nullptr);
    ASSERT_EQ(0, run(std::string("arima 1 0 1 ; ") + v + " --conditional\n")) << out();
    const Model *m = get_last_model();
    ASSERT_NE(m, nullptr);
    auto r = r_values("x <- read.csv('" + path + "')$" + v + "\n" + R"(
f <- arima(x, c(1, 0, 1), method = "CSS", optim.control = list(reltol = 1e-14, maxit = 5000))
cat(sprintf("ar: %.12g\nma: %.12g\nmu: %.12g\ns2: %.12g\n", coef(f)[1], coef(f)[2], coef(f)[3],
            f$sigma2))
)");
    ASSERT_TRUE(r.count("s2")) << "R gave no figures";
    EXPECT_NEAR(m->coeffs[0], r["mu"], 2e-4);
    EXPECT_NEAR(m->coeffs[1], r["ar"], 2e-4);
    EXPECT_NEAR(m->coeffs[2], r["ma"], 2e-4);
    EXPECT_NEAR(m->sigma * m->sigma, r["s2"], 1e-4 * r["s2"]);
  }
}

} // namespace
