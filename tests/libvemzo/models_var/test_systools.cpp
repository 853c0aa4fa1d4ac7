// What the system windows ask of the core: the response plots checked against a Cholesky
// response worked by hand from a VAR(1)'s coefficients (also in the other ordering), the
// residual tests of a VAR and of a system against R's Box.test, lm and explicit matrix
// algebra on the same residuals, and the errors of short data and unestimated records.
// Tolerances: the plot data are written at full precision (1e-10); the test tables print five
// significant digits (relative 1e-4).
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/plot.h>
#include <vemzo/system.h>
#include <vemzo/systools.h>
#include <vemzo/var.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/test_support.h"

namespace {

std::string last_plot;
int plots_made = 0;

void keep_plot(void) {
  plots_made++;
  last_plot.clear();
  read_text_file(vemzo_plotfile(), last_plot);
}

// The numeric rows of each inline data block ("e" ends one) of a plot file.
std::vector<std::vector<std::vector<double>>> data_blocks(const std::string &text) {
  std::vector<std::vector<std::vector<double>>> blocks(1);
  std::istringstream in(text);
  std::string line;
  bool after_plot = false;
  while (std::getline(in, line)) {
    if (line.rfind("plot ", 0) == 0) {
      after_plot = true;
      continue;
    }
    if (!after_plot) {
      continue;
    }
    if (line == "e") {
      blocks.emplace_back();
      continue;
    }
    std::istringstream ls(line);
    std::vector<double> row;
    double x;
    while (ls >> x) {
      row.push_back(x);
    }
    if (!row.empty() && ls.eof()) {
      blocks.back().push_back(row);
    }
  }
  blocks.pop_back();
  return blocks;
}

double at(const Matrix *m, int i, int j) {
  return m->val[j * m->rows + i];
}

// The first number after label on a line of the printed test that starts with label.
double printed_after(const std::string &text, const std::string &label, int nth = 0) {
  std::istringstream in(text);
  std::string line;
  int seen = 0;
  while (std::getline(in, line)) {
    size_t a = line.find_first_not_of(' ');
    if (a == std::string::npos || line.compare(a, label.size(), label) != 0) {
      continue;
    }
    if (seen++ < nth) {
      continue;
    }
    return std::strtod(line.c_str() + a + label.size(), nullptr);
  }
  return NAN;
}

class SysToolsTest : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    set_last_var(nullptr);
    set_graph_callback(keep_plot);
    plots_made = 0;
    ASSERT_EQ(0, run("open \"" + fixture_path("models/var/vardata.csv") + "\" --quiet\n")) << out();
  }
  void TearDown() override {
    set_graph_callback(nullptr);
    set_last_var(nullptr);
    ExecTest::TearDown();
  }
  // The plain test output of f into a buffer of its own.
  template <typename F> std::string printed(F f, int *err) {
    PrintBuffer *p = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    *err = f(p);
    std::string s = vemzo_print_get_buffer(p) ? vemzo_print_get_buffer(p) : "";
    vemzo_print_destroy(p);
    return s;
  }
};

// Orthogonalised responses of a VAR(1) y_t = c + A y_{t-1} + u_t, Var(u) = S: A^h P e_shock
// with P the lower Cholesky factor of S in the given order, worked out for two variables.
std::vector<double> hand_irf(const double A[2][2], const double S[2][2], int targ, int shock,
                             int horizon, bool reversed) {
  // in the reversed order the second variable comes first: factor the permuted S
  double P[2][2] = {{0, 0}, {0, 0}};
  const int a = reversed ? 1 : 0, b = reversed ? 0 : 1;
  P[a][a] = std::sqrt(S[a][a]);
  P[b][a] = S[b][a] / P[a][a];
  P[b][b] = std::sqrt(S[b][b] - P[b][a] * P[b][a]);
  double v[2] = {P[0][shock], P[1][shock]};
  std::vector<double> out;
  for (int h = 0; h < horizon; h++) {
    out.push_back(v[targ]);
    double w0 = A[0][0] * v[0] + A[0][1] * v[1];
    double w1 = A[1][0] * v[0] + A[1][1] * v[1];
    v[0] = w0;
    v[1] = w1;
  }
  return out;
}

TEST_F(SysToolsTest, ResponsePlotsFollowTheHandWorkedCholeskyResponses) {
  ASSERT_EQ(0, run("var 1 y1 y2 --quiet\n")) << out();
  VarSystem *var = get_last_var();
  ASSERT_NE(var, nullptr);
  int err = 0;
  Matrix *B = vemzo_VAR_get_matrix(var, VAR_MATRIX_COEFF, &err);
  Matrix *Sg = vemzo_VAR_get_matrix(var, VAR_MATRIX_SIGMA, &err);
  ASSERT_NE(B, nullptr);
  ASSERT_NE(Sg, nullptr);
  ASSERT_EQ(B->rows, 3); // const, y1_1, y2_1
  double A[2][2], S[2][2];
  for (int i = 0; i < 2; i++) {
    for (int j = 0; j < 2; j++) {
      A[i][j] = at(B, 1 + j, i);
      S[i][j] = at(Sg, i, j);
    }
  }
  vemzo_matrix_free(B);
  vemzo_matrix_free(Sg);
  const int H = 8;

  struct Case {
    int targ, shock;
    bool reversed;
  } cases[] = {{0, 0, false}, {0, 1, false}, {1, 0, false}, {1, 1, false},
               {0, 1, true},  {1, 0, true},  {1, 1, true}};
  for (const Case &c : cases) {
    Matrix *ord = nullptr;
    if (c.reversed) {
      ord = vemzo_matrix_alloc(1, 2);
      ord->val[0] = 1;
      ord->val[1] = 0;
    }
    ASSERT_EQ(0, vemzo_VAR_set_ordering(var, ord));
    ASSERT_EQ(0, vemzo_VAR_plot_impulse_response(var, c.targ, c.shock, H, 0.0, dset, 0))
        << vemzo_errmsg_get();
    auto blocks = data_blocks(last_plot);
    ASSERT_EQ(blocks.size(), 1u) << last_plot;
    ASSERT_EQ(blocks[0].size(), static_cast<size_t>(H));
    std::vector<double> want = hand_irf(A, S, c.targ, c.shock, H, c.reversed);
    for (int h = 0; h < H; h++) {
      EXPECT_EQ(blocks[0][h][0], h);
      EXPECT_NEAR(blocks[0][h][1], want[h], 1e-10 * std::max(1.0, std::fabs(want[h])))
          << "target " << c.targ << " shock " << c.shock << " reversed " << c.reversed << " h "
          << h;
    }
  }

  // the combined plot holds the four responses, target by row and shock by column
  ASSERT_EQ(0, vemzo_VAR_set_ordering(var, nullptr));
  ASSERT_EQ(0, vemzo_VAR_plot_multiple_irf(var, H, 0.0, dset, 0)) << vemzo_errmsg_get();
  EXPECT_NE(last_plot.find("set multiplot layout 2,2"), std::string::npos);
  auto blocks = data_blocks(last_plot);
  ASSERT_EQ(blocks.size(), 4u);
  for (int k = 0; k < 4; k++) {
    std::vector<double> want = hand_irf(A, S, k / 2, k % 2, H, false);
    for (int h = 0; h < H; h++) {
      EXPECT_NEAR(blocks[k][h][1], want[h], 1e-10 * std::max(1.0, std::fabs(want[h])));
    }
  }
}

TEST_F(SysToolsTest, BandsStylesDecompositionsRootsAndResidualPlots) {
  ASSERT_EQ(0, run("set seed 7\nset bootrep 60\nvar 2 y1 y2 y3 --quiet\n")) << out();
  VarSystem *var = get_last_var();
  ASSERT_NE(var, nullptr);
  // shaded band: a block of (h, lo, hi) under the response; error bars: (h, resp, lo, hi)
  ASSERT_EQ(0, vemzo_VAR_plot_impulse_response(var, 2, 0, 6, 0.1, dset, 0)) << vemzo_errmsg_get();
  EXPECT_NE(last_plot.find("filledcurve"), std::string::npos);
  auto shaded = data_blocks(last_plot);
  ASSERT_EQ(shaded.size(), 2u);
  EXPECT_EQ(shaded[0][0].size(), 3u);
  ASSERT_EQ(0, vemzo_VAR_plot_impulse_response(var, 2, 0, 6, 0.1, dset, 1)) << vemzo_errmsg_get();
  EXPECT_NE(last_plot.find("yerrorbars"), std::string::npos);
  auto bars = data_blocks(last_plot);
  ASSERT_EQ(bars.size(), 2u);
  ASSERT_EQ(bars[0][0].size(), 4u);
  for (int h = 0; h < 6; h++) {
    EXPECT_DOUBLE_EQ(bars[0][h][1], bars[1][h][1]); // the bars sit on the response
  }

  // decomposition as stacked bars: one block per shock, the shares summing to 1
  ASSERT_EQ(0, vemzo_VAR_plot_FEVD(var, 1, 5, dset, 1)) << vemzo_errmsg_get();
  EXPECT_NE(last_plot.find("rowstacked"), std::string::npos);
  auto fevd = data_blocks(last_plot);
  ASSERT_EQ(fevd.size(), 3u);
  for (int h = 0; h < 5; h++) {
    EXPECT_NEAR(fevd[0][h][1] + fevd[1][h][1] + fevd[2][h][1], 1.0, 1e-12);
  }
  ASSERT_EQ(0, vemzo_VAR_plot_FEVD(var, 1, 5, dset, 0)) << vemzo_errmsg_get();
  EXPECT_EQ(last_plot.find("rowstacked"), std::string::npos);

  // roots: the unit circle, then n * p points whose moduli are the companion's
  ASSERT_EQ(0, vemzo_VAR_roots_plot(var)) << vemzo_errmsg_get();
  auto roots = data_blocks(last_plot);
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[1].size(), 6u);

  // residuals: all equations in one panel over the estimation range, or one
  ASSERT_EQ(0, vemzo_system_residual_plot(var, CMD_VAR, 0, dset)) << vemzo_errmsg_get();
  auto all = data_blocks(last_plot);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].size(), static_cast<size_t>(var->T));
  ASSERT_EQ(0, vemzo_system_residual_plot(var, CMD_VAR, 2, dset)) << vemzo_errmsg_get();
  EXPECT_EQ(data_blocks(last_plot).size(), 1u);
  EXPECT_EQ(vemzo_system_residual_plot(var, CMD_VAR, 4, dset), E_INVARG);
  ASSERT_EQ(0, vemzo_system_residual_mplot(var, CMD_VAR, dset)) << vemzo_errmsg_get();
  EXPECT_NE(last_plot.find("set multiplot layout 3,1"), std::string::npos);
  // a VAR has no error-correction terms
  EXPECT_EQ(vemzo_VECM_combined_EC_plot(var, dset), E_BADSTAT);
}

TEST_F(SysToolsTest, VecmErrorCorrectionPlotHasACurvePerRelation) {
  ASSERT_EQ(0, run("vecm 2 2 w1 w2 w3 --quiet\n")) << out();
  VarSystem *var = get_last_var();
  ASSERT_NE(var, nullptr);
  ASSERT_EQ(0, vemzo_VECM_combined_EC_plot(var, dset)) << vemzo_errmsg_get();
  auto blocks = data_blocks(last_plot);
  ASSERT_EQ(blocks.size(), 2u);
  // the plotted term 1 is the core's error-correction series over the sample
  int err = 0;
  double *ec = vemzo_VECM_get_EC(var, 0, dset, &err);
  ASSERT_NE(ec, nullptr);
  int t1 = 0, t2 = 0;
  vemzo_var_get_sample(var, &t1, &t2);
  ASSERT_EQ(blocks[0].size(), static_cast<size_t>(t2 - t1 + 1));
  EXPECT_NEAR(blocks[0][3][1], ec[t1 + 3], 1e-10 * std::max(1.0, std::fabs(ec[t1 + 3])));
  g_free(ec);
}

// The residuals of the record and R's figures of the same tests on them.
std::map<std::string, double> r_tests(const Matrix *U, int h, int p, int q) {
  std::string dir = make_test_dir("rtests");
  std::ostringstream csv;
  csv.precision(17);
  for (int i = 0; i < U->rows; i++) {
    for (int j = 0; j < U->cols; j++) {
      csv << (j ? "," : "") << at(U, i, j);
    }
    csv << "\n";
  }
  write_text_file(dir + "/u.csv", csv.str());
  std::string script = "U <- as.matrix(read.csv('" + dir +
                       "/u.csv', header=FALSE)); T <- nrow(U); n <- ncol(U)\n"
                       "h <- " +
                       std::to_string(h) + "; p <- " + std::to_string(p) + "; q <- " +
                       std::to_string(q) + "\n" + R"(
for (i in 1:n) cat(sprintf("lb%d: %.12g\n", i, Box.test(U[,i], lag=h, type="Ljung-Box")$statistic))
C0i <- solve(crossprod(U)/T); Q <- 0; Qa <- 0
for (j in 1:h) { Cj <- t(U[(j+1):T,,drop=FALSE]) %*% U[1:(T-j),,drop=FALSE] / T
  tr <- sum(diag(t(Cj) %*% C0i %*% Cj %*% C0i)); Q <- Q + tr; Qa <- Qa + tr/(T-j) }
cat(sprintf("Q: %.12g\nQa: %.12g\n", T*Q, T*T*Qa))
for (i in 1:n) { e2 <- U[,i]^2; y <- e2[(q+1):T]
  L <- sapply(1:q, function(l) e2[(q+1-l):(T-l)])
  cat(sprintf("arch%d: %.12g\n", i, (T-q)*summary(lm(y ~ L))$r.squared)) }
E <- sweep(U, 2, colMeans(U)); S <- crossprod(E)/T; W <- solve(t(chol(S)), t(E))
b1 <- rowMeans(W^3); b2 <- rowMeans(W^4)
cat(sprintf("skew: %.12g\nkurt: %.12g\n", T*sum(b1^2)/6, T*sum((b2-3)^2)/24))
for (i in 1:n) { e <- E[,i]; m2 <- mean(e^2); s <- mean(e^3)/m2^1.5; k <- mean(e^4)/m2^2
  cat(sprintf("jb%d: %.12g\n", i, T*(s^2/6 + (k-3)^2/24))) }
)";
  write_text_file(dir + "/t.R", script);
  ProgramRun run;
  EXPECT_TRUE(run_program({"Rscript", dir + "/t.R"}, run));
  EXPECT_EQ(run.status, 0) << run.err;
  return tagged_values(run.out);
}

void expect_rel(double got, double want, const char *what) {
  EXPECT_NEAR(got, want, 1e-4 * std::max(1.0, std::fabs(want))) << what;
}

TEST_F(SysToolsTest, ResidualTestsOfAVarAndASystemMatchR) {
  if (!have_program("Rscript")) {
    GTEST_SKIP() << "Rscript is not installed";
  }
  ASSERT_EQ(0, run("var 2 y1 y2 y3 --quiet\n")) << out();
  VarSystem *var = get_last_var();
  ASSERT_NE(var, nullptr);
  Matrix *U = vemzo_VAR_get_residual_matrix(var);
  ASSERT_NE(U, nullptr);
  auto r = r_tests(U, 4, 2, 3);
  vemzo_matrix_free(U);
  ASSERT_FALSE(r.empty());

  int err = 0;
  std::string ac = printed(
      [&](PrintBuffer *p) { return vemzo_VAR_autocorrelation_test(var, 4, dset, 0, p); }, &err);
  ASSERT_EQ(err, 0) << vemzo_errmsg_get();
  const char *names[] = {"y1", "y2", "y3"};
  for (int i = 0; i < 3; i++) {
    expect_rel(printed_after(ac, names[i]), r["lb" + std::to_string(i + 1)], "Ljung-Box");
  }
  expect_rel(printed_after(ac, "Q "), r["Q"], "portmanteau");
  expect_rel(printed_after(ac, "adjusted Q"), r["Qa"], "adjusted portmanteau");
  EXPECT_NE(ac.find("df = 18"), std::string::npos) << ac; // n^2 (h - p)

  std::string ar =
      printed([&](PrintBuffer *p) { return vemzo_VAR_arch_test(var, 3, dset, 0, p); }, &err);
  ASSERT_EQ(err, 0) << vemzo_errmsg_get();
  for (int i = 0; i < 3; i++) {
    expect_rel(printed_after(ar, names[i]), r["arch" + std::to_string(i + 1)], "ARCH");
  }

  std::string nt =
      printed([&](PrintBuffer *p) { return vemzo_VAR_normality_test(var, 0, p); }, &err);
  ASSERT_EQ(err, 0) << vemzo_errmsg_get();
  expect_rel(printed_after(nt, "skewness"), r["skew"], "skewness");
  expect_rel(printed_after(nt, "kurtosis"), r["kurt"], "kurtosis");
  expect_rel(printed_after(nt, "joint"), r["skew"] + r["kurt"], "joint");
  for (int i = 0; i < 3; i++) {
    // the normality test knows no dataset: its equations go by number
    expect_rel(printed_after(nt, "equation " + std::to_string(i + 1)),
               r["jb" + std::to_string(i + 1)], "Jarque-Bera");
  }

  // a lag order the residuals cannot hold, and a record without estimates
  EXPECT_EQ(vemzo_VAR_autocorrelation_test(var, 0, dset, 0, nullptr), E_INVARG);
  EXPECT_EQ(vemzo_VAR_arch_test(var, var->T, dset, 0, nullptr), E_INVARG);
  EquationSystem *empty = vemzo_system_new();
  EXPECT_EQ(system_normality_test(empty, 0, nullptr), E_DATA);
  EXPECT_EQ(system_arch_test(empty, 1, 0, nullptr), E_DATA);
  EXPECT_EQ(system_print_sigma(empty, nullptr), E_DATA);
  EXPECT_EQ(vemzo_system_residual_plot(empty, CMD_SYSTEM, 0, dset), E_DATA);
  vemzo_system_free(empty);
  EXPECT_EQ(vemzo_VAR_normality_test(nullptr, 0, nullptr), E_DATA);
}

TEST_F(SysToolsTest, SystemTestsUseItsResidualsWithoutALagAdjustment) {
  if (!have_program("Rscript")) {
    GTEST_SKIP() << "Rscript is not installed";
  }
  ASSERT_EQ(0, run("system name=two method=sur\n"
                   "  equation y1 const x w1\n"
                   "  equation y2 const x w2\n"
                   "end system\n"))
      << out();
  EquationSystem *sys = get_last_system();
  ASSERT_NE(sys, nullptr);
  ASSERT_TRUE(equation_system_is_estimated(sys));
  Matrix *U = system_residual_matrix(sys, CMD_SYSTEM);
  ASSERT_NE(U, nullptr);
  auto r = r_tests(U, 3, 0, 2);
  vemzo_matrix_free(U);
  int err = 0;
  std::string ac =
      printed([&](PrintBuffer *p) { return system_autocorrelation_test(sys, 3, 0, p); }, &err);
  ASSERT_EQ(err, 0) << vemzo_errmsg_get();
  expect_rel(printed_after(ac, "Q "), r["Q"], "portmanteau");
  EXPECT_NE(ac.find("df = 12"), std::string::npos) << ac; // n^2 h
  expect_rel(printed_after(ac, "equation 2"), r["lb2"], "Ljung-Box");
  std::string ar = printed([&](PrintBuffer *p) { return system_arch_test(sys, 2, 0, p); }, &err);
  ASSERT_EQ(err, 0);
  expect_rel(printed_after(ar, "equation 1"), r["arch1"], "ARCH");
  std::string nt = printed([&](PrintBuffer *p) { return system_normality_test(sys, 0, p); }, &err);
  ASSERT_EQ(err, 0);
  expect_rel(printed_after(nt, "joint"), r["skew"] + r["kurt"], "joint");
  std::string sg = printed([&](PrintBuffer *p) { return system_print_sigma(sys, p); }, &err);
  ASSERT_EQ(err, 0);
  EXPECT_NE(sg.find("Correlations"), std::string::npos);
  // the residual plot's heads are the equations' dependent variables
  ASSERT_EQ(0, vemzo_system_residual_plot(sys, CMD_SYSTEM, 0, dset)) << vemzo_errmsg_get();
  EXPECT_NE(last_plot.find("title \"y2\""), std::string::npos) << last_plot;
}

} // namespace
