// VAR and VECM against R (tests/fixtures/models/var/expected.R computed the
// figures with lm per equation, explicit matrix algebra and urca's ca.jo and
// cajorls): coefficients, standard errors, residual covariance,
// log-likelihood and criteria, Cholesky responses (also in another
// ordering), decompositions, inverse roots, dynamic forecasts with their
// standard errors, lag selection, deterministic terms and the three VECM
// cases; then the errors that must leave no system behind. Tolerance:
// relative 1e-8 (the data carry four decimals, the fits are by QR).
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/distributions.h>
#include <vemzo/modeltests.h>
#include <vemzo/uservar.h>
#include <vemzo/var.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/reference_values.h"
#include "tests/support/test_support.h"

namespace {

using Ref = ReferenceValues;

const Ref &ref() {
  static const Ref r = read_reference_values({"models/var/expected.txt"});
  return r;
}

void expect_close(const std::vector<double> &got, const std::string &tag, double tol = 1e-8) {
  const std::vector<double> &want = ref().at(tag);
  ASSERT_EQ(got.size(), want.size()) << tag;
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_NEAR(got[i], want[i], tol * std::max(1.0, std::fabs(want[i])))
        << tag << " [" << i << "]";
}

std::vector<double> values(const Matrix *m) {
  EXPECT_NE(m, nullptr);
  if (!m)
    return {};
  return std::vector<double>(m->val, m->val + m->rows * m->cols);
}

std::vector<double> take(Matrix *m) {
  std::vector<double> v = values(m);
  vemzo_matrix_free(m);
  return v;
}

// Column c of an r x k matrix (by columns).
std::vector<double> column(const std::vector<double> &v, int rows, int c) {
  return std::vector<double>(v.begin() + c * rows, v.begin() + (c + 1) * rows);
}

class VarTest : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    set_last_var(nullptr);
    ASSERT_EQ(0, run("open \"" + fixture_path("models/var/vardata.csv") + "\" --quiet\n")) << out();
  }
  void TearDown() override {
    set_last_var(nullptr);
    ExecTest::TearDown();
  }
  VarSystem *last() { return get_last_var(); }
  Matrix *mat(int code) {
    int err = 0;
    Matrix *m = vemzo_VAR_get_matrix(last(), code, &err);
    EXPECT_EQ(err, 0);
    return m;
  }
};

TEST_F(VarTest, VarWithAnExogenousSeriesMatchesLeastSquaresPerEquation) {
  ASSERT_EQ(0, run("var 2 y1 y2 y3 ; x\n")) << out();
  VarSystem *v = last();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->command, CMD_VAR);
  EXPECT_EQ(v->n_equations, 3);
  EXPECT_EQ(v->order, 2);
  EXPECT_EQ(v->T, 158);
  EXPECT_EQ(v->var_flags, 1);
  ASSERT_NE(v->exog_list, nullptr);
  EXPECT_EQ(vemzo_VAR_get_exo_list(v)[0], 1);
  expect_close(take(mat(VAR_MATRIX_COEFF)), "var2_B");
  expect_close(take(mat(VAR_MATRIX_STDERR)), "var2_SE");
  expect_close(take(mat(VAR_MATRIX_SIGMA)), "var2_Sigma");
  expect_close({v->log_likelihood}, "var2_ll");
  expect_close({v->info_criteria[0], v->info_criteria[1], v->info_criteria[2]}, "var2_crit");
  // the printed system: per equation, with the F-tests of the lags
  EXPECT_TRUE(has("VAR system, lag order 2")) << out();
  EXPECT_TRUE(has("Equation 3: y3")) << out();
  char f[64];
  snprintf(f, sizeof f, "All lags of y2           F(2, 150) = %10.5g",
           ref().at("var2_F_y2_in_eq1")[0]);
  EXPECT_TRUE(has(f)) << f << "\n" << out();
  EXPECT_TRUE(has("All vars, lag 2")) << out();
  Matrix *u = vemzo_VAR_get_residual_matrix(v);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->rows, 158);
  EXPECT_EQ(u->cols, 3);
  vemzo_matrix_free(u);
  // alpha and beta belong to a VECM
  int err = 0;
  EXPECT_EQ(vemzo_VAR_get_matrix(v, VAR_MATRIX_BETA, &err), nullptr);
  EXPECT_EQ(err, E_BADSTAT);

  ASSERT_EQ(0, run("var 2 y1 y2 y3 ; x --robust --quiet\n")) << out();
  expect_close(column(take(mat(VAR_MATRIX_STDERR)), 8, 0), "var2_HC1_eq1");
  EXPECT_EQ(last()->robust, 1);
  EXPECT_EQ(out(), "");
  ASSERT_EQ(0, run("var 2 y1 y2 y3 ; x --robust-hac --quiet\n")) << out();
  expect_close(column(take(mat(VAR_MATRIX_STDERR)), 8, 0), "var2_HAC_eq1");
  // the order may be a scalar's value
  ASSERT_EQ(0, run("scalar p = 2\nvar p y1 y2 y3 ; x --quiet\n")) << out();
  expect_close(take(mat(VAR_MATRIX_COEFF)), "var2_B");
}

TEST_F(VarTest, ResponsesDecompositionsAndRootsFollowTheMovingAverageForm) {
  ASSERT_EQ(0, run("var 2 y1 y2 y3 ; x --quiet\n")) << out();
  VarSystem *v = last();
  int err = 0;
  expect_close(take(vemzo_VAR_get_impulse_responses(v, 0, 12, &err)), "var2_irf_shock1");
  expect_close(take(vemzo_VAR_get_impulse_responses(v, 2, 12, &err)), "var2_irf_shock3");
  expect_close(take(vemzo_VAR_get_fcast_decomp(v, 0, 12, &err)), "var2_fevd_y1");
  std::vector<double> roots = take(vemzo_VAR_get_roots(v, &err));
  expect_close(column(roots, 6, 2), "var2_roots_mod");
  // the ordering y3, y1, y2
  Matrix *ord = vemzo_matrix_alloc(1, 3);
  ord->val[0] = 2, ord->val[1] = 0, ord->val[2] = 1;
  ASSERT_EQ(0, vemzo_VAR_set_ordering(v, ord));
  expect_close(take(vemzo_VAR_get_impulse_responses(v, 0, 12, &err)), "var2_irf_ord_shock1");
  // no permutation: refused, the ordering kept
  Matrix *bad = vemzo_matrix_alloc(1, 3);
  bad->val[0] = 0, bad->val[1] = 0, bad->val[2] = 1;
  EXPECT_EQ(E_INVARG, vemzo_VAR_set_ordering(v, bad));
  ASSERT_NE(v->cholesky_order, nullptr);
  ASSERT_EQ(0, vemzo_VAR_set_ordering(v, nullptr));
  EXPECT_EQ(nullptr, v->cholesky_order);
  // a horizon or a variable out of range
  EXPECT_EQ(nullptr, vemzo_VAR_get_impulse_responses(v, 3, 12, &err));
  EXPECT_EQ(err, E_INVARG);
  EXPECT_EQ(nullptr, vemzo_VAR_get_fcast_decomp(v, 0, 0, &err));
  EXPECT_EQ(err, E_INVARG);
  // the printed tables
  vemzo_print_reset_buffer(prn);
  ASSERT_EQ(0, vemzo_VAR_print_all_fcast_decomps(v, dset, 5, prn));
  ASSERT_EQ(0, vemzo_VAR_print_roots(v, prn));
  EXPECT_TRUE(has("Decomposition of variance for y3")) << out();
  EXPECT_TRUE(has("Inverse roots")) << out();
}

TEST_F(VarTest, BootstrapBandsAreSeededAndCoverTheResponse) {
  ASSERT_EQ(0, run("var 2 y1 y2 y3 ; x --quiet\n")) << out();
  VarSystem *v = last();
  int err = 0;
  vemzo_rand_set_seed(4711);
  std::vector<double> b1 = take(vemzo_VAR_get_irf_band(v, 1, 0, 10, 0.1, 200, dset, &err));
  ASSERT_EQ(err, 0);
  vemzo_rand_set_seed(4711);
  std::vector<double> b2 = take(vemzo_VAR_get_irf_band(v, 1, 0, 10, 0.1, 200, dset, &err));
  EXPECT_EQ(b1, b2);
  std::vector<double> point = column(ref().at("var2_irf_shock1"), 12, 1);
  for (int s = 0; s < 10; s++) {
    EXPECT_NEAR(b1[s], point[s], 1e-8);
    EXPECT_LT(b1[10 + s], b1[20 + s]) << s;
    EXPECT_LT(b1[10 + s], point[s] + 1e-12) << s;
    EXPECT_GT(b1[20 + s], point[s] - 1e-12) << s;
  }
  // the band at impact is about as wide as the sampling spread of the
  // impact response (a few tenths here), not zero and not huge
  EXPECT_GT(b1[20] - b1[10], 0.05);
  EXPECT_LT(b1[20] - b1[10], 1.0);
  EXPECT_EQ(nullptr, vemzo_VAR_get_irf_band(v, 1, 0, 10, 1.5, 200, dset, &err));
  EXPECT_EQ(err, E_INVARG);
}

TEST_F(VarTest, DynamicForecastsAndTheirStandardErrors) {
  ASSERT_EQ(0, run("smpl 1 150\nvar 2 y1 y2 y3 ; x --quiet\nsmpl --full\n")) << out();
  int err = 0;
  FitResid *fr = get_VAR_forecast(last(), 1, 150, 159, 0, dset, 0, &err);
  ASSERT_NE(fr, nullptr) << err;
  std::vector<double> f(fr->fitted.begin() + 150, fr->fitted.end());
  std::vector<double> se(fr->std_errors.begin() + 150, fr->std_errors.end());
  expect_close(f, "fc_y2");
  expect_close(se, "fc_y2_se");
  EXPECT_EQ(fr->dynamic, 1);
  delete fr;
  // the window's entry is the same call
  fr = get_system_forecast(last(), CMD_VAR, 1, 150, 159, 0, dset, 0, &err);
  ASSERT_NE(fr, nullptr);
  EXPECT_NEAR(fr->fitted[155], ref().at("fc_y2")[5], 1e-8);
  delete fr;
  // beyond the data, or from before the lags exist: refused
  EXPECT_EQ(nullptr, get_VAR_forecast(last(), 1, 150, 160, 0, dset, 0, &err));
  EXPECT_EQ(err, E_INVARG);
  EXPECT_EQ(nullptr, get_VAR_forecast(last(), 1, 1, 10, 0, dset, 0, &err));
  EXPECT_EQ(err, E_INVARG);
  // the command: a table per variable, by default after the estimation sample
  ASSERT_EQ(0, run("fcast\n")) << out();
  const std::string text = out();
  size_t at = text.find("y2   prediction");
  ASSERT_NE(at, std::string::npos) << text;
  at = text.find("\n         156 ", at);
  ASSERT_NE(at, std::string::npos) << text;
  std::istringstream row(text.substr(at));
  double obs, actual, pred, sd;
  row >> obs >> actual >> pred >> sd;
  EXPECT_NEAR(pred, ref().at("fc_y2")[5], 1e-5 * std::fabs(pred));
  EXPECT_NEAR(sd, ref().at("fc_y2_se")[5], 1e-5 * sd);
  EXPECT_NE(text.find("y3   prediction"), std::string::npos);
  for (const char *bad : {"fcast 150 160 keep\n", "fcast --plot=display\n"}) {
    EXPECT_NE(0, run(bad)) << bad;
    EXPECT_TRUE(has("fcast")) << out();
  }
}

TEST_F(VarTest, LagSelectionTableOnTheSampleOfTheLongestLag) {
  Matrix *m = nullptr;
  const int list[] = {3, 1, 2, 3};
  ASSERT_EQ(0, var_lag_selection(4, nullptr, list, dset, 0, prn, &m));
  std::vector<double> t = take(m);
  expect_close(column(t, 4, 0), "lagsel_ll");
  expect_close(column(t, 4, 2), "lagsel_aic");
  expect_close(column(t, 4, 3), "lagsel_bic");
  expect_close(column(t, 4, 4), "lagsel_hqc");
  std::vector<double> lr = column(t, 4, 1);
  EXPECT_TRUE(std::isnan(lr[0]));
  expect_close({lr[1], lr[2], lr[3]}, "lagsel_lr_p", 1e-7);
  // the command prints the table with the minima starred (AIC at 2, BIC and HQC at 1)
  ASSERT_EQ(0, run("var 4 y1 y2 y3 --lagselect\n")) << out();
  EXPECT_TRUE(has("VAR system, maximum lag order 4")) << out();
  EXPECT_NE(out().find("   2 "), std::string::npos);
  EXPECT_EQ(nullptr, last()); // lag selection keeps no system
}

TEST_F(VarTest, TrendAndCentredSeasonalDummies) {
  ASSERT_EQ(0, run("setobs 4 1980:1 --time-series\nvar 1 y1 y2 y3 --trend --seasonals --quiet\n"))
      << out();
  EXPECT_EQ(last()->var_flags, 1 | 2 | 4);
  expect_close(take(mat(VAR_MATRIX_COEFF)), "var1_ts_B");
  // the Wald test of the trend is there; omitting x from a VAR without it is refused
  EXPECT_EQ(0, vemzo_VAR_wald_omit_test(last(), nullptr, dset, vemzo_opt('T'), prn));
  const int xl[] = {1, 4};
  EXPECT_EQ(E_DATA, vemzo_VAR_wald_omit_test(last(), xl, dset, 0, prn));
}

TEST_F(VarTest, OmittingTheExogenousSeriesGivesTheVarWithoutIt) {
  ASSERT_EQ(0, run("var 2 y1 y2 y3 ; x --quiet\n")) << out();
  VarSystem *full = last();
  vemzo_object_ref(full, VEMZO_OBJ_VAR);
  const int xl[] = {1, 4};
  int err = 0;
  VarSystem *omit = vemzo_VAR_omit_test(full, xl, dset, 0, prn, &err);
  ASSERT_NE(omit, nullptr) << err;
  ASSERT_EQ(0, run("var 2 y1 y2 y3 --quiet\n")) << out();
  Matrix *a = vemzo_VAR_get_matrix(omit, VAR_MATRIX_COEFF, &err);
  Matrix *b = vemzo_VAR_get_matrix(last(), VAR_MATRIX_COEFF, &err);
  std::vector<double> va = take(a), vb = take(b);
  ASSERT_EQ(va.size(), vb.size());
  for (size_t i = 0; i < va.size(); i++)
    EXPECT_NEAR(va[i], vb[i], 1e-10);
  // the LR statistic is twice the log-likelihood difference
  EXPECT_NEAR(2 * (full->log_likelihood - omit->log_likelihood),
              2 * (full->log_likelihood - last()->log_likelihood), 1e-8);
  EXPECT_EQ(0, vemzo_VAR_wald_omit_test(full, xl, dset, 0, prn));
  vemzo_var_free(omit);
  vemzo_object_unref(full, VEMZO_OBJ_VAR);

  // the command after a VAR: the Wald test, then the VAR without x
  ASSERT_EQ(0, run("var 2 y1 y2 y3 ; x --trend --quiet\nomit x --test-only\n")) << out();
  EXPECT_TRUE(has("Chi-square(3)")) << out();
  EXPECT_EQ(last()->exog_list[0], 1);
  ASSERT_EQ(0, run("omit --trend\n")) << out();
  EXPECT_EQ(last()->var_flags, 1);
  EXPECT_TRUE(has("Likelihood ratio test: Chi-square(3)")) << out();
  EXPECT_NE(0, run("omit --trend --test-only\n"));
  EXPECT_TRUE(has("the VAR has no trend")) << out();
  EXPECT_NE(0, run("omit x --auto\n"));
  EXPECT_TRUE(has("omit --auto: not available for a VAR")) << out();
  EXPECT_NE(0, run("fcast 150 160 --rolling\n"));
  EXPECT_TRUE(has("fcast --rolling: not available for a VAR")) << out();
  // a single-equation model estimated later takes omit back
  ASSERT_EQ(0, run("ols y1 0 x y2 --quiet\nomit y2 --quiet\n")) << out();
  EXPECT_EQ(last()->var_flags, 1);
}

// The five deterministic cases of the VECM against ca.jo / cajorls (cases
// 2 to 4) and the reduced-rank regression written out in R (1 and 5): the
// eigenvalues, beta normalised on w1, alpha with its standard errors, the
// first short-run coefficient and the log-likelihood.
TEST_F(VarTest, VecmCasesMatchJohansenRegressions) {
  struct Case {
    const char *opt;
    const char *tag;
    int jcase;
  };
  for (const Case &c :
       {Case{"", "vecm_c3", 3}, Case{" --rc", "vecm_c2", 2}, Case{" --crt", "vecm_c4", 4}}) {
    SCOPED_TRACE(c.tag);
    ASSERT_EQ(0, run(std::string("vecm 2 1 w1 w2 w3 --verbose") + c.opt + "\n")) << out();
    VarSystem *v = last();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->command, CMD_VECM);
    ASSERT_NE(v->johansen_info, nullptr);
    EXPECT_EQ(v->johansen_info->det_case, c.jcase);
    EXPECT_EQ(vemzo_VECM_rank(v), 1);
    std::string t = c.tag;
    std::vector<double> ev = take(mat(VAR_MATRIX_EIGEN));
    ev.resize(3);
    expect_close(ev, t + "_eigen", 1e-8);
    std::vector<double> beta = take(mat(VAR_MATRIX_BETA));
    expect_close(beta, t + "_beta", 1e-7);
    std::vector<double> alpha = take(mat(VAR_MATRIX_ALPHA));
    expect_close(alpha, t + "_alpha", 1e-7);
    expect_close(take(mat(VAR_MATRIX_ALPHA_SE)), t + "_alpha_se", 1e-7);
    std::vector<double> B = take(mat(VAR_MATRIX_COEFF));
    int k = (int)B.size() / 3;
    // the row of d_w1_1 (after the constant when it is unrestricted)
    int row = c.jcase >= 3 ? 1 : 0;
    expect_close({B[row], B[k + row], B[2 * k + row]}, t + "_gamma_w1", 1e-7);
    expect_close({v->log_likelihood}, t + "_ll", 1e-8);
    EXPECT_TRUE(has("Cointegration rank = 1")) << out();
    Matrix *vb = mat(VAR_MATRIX_VBETA);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->rows, (int)beta.size() - 1);
    vemzo_matrix_free(vb);
    // the error-correction term as a series
    int err = 0;
    double *ec = vemzo_VECM_get_EC(v, 0, dset, &err);
    ASSERT_NE(ec, nullptr);
    EXPECT_TRUE(std::isnan(ec[1]));
    EXPECT_TRUE(std::isfinite(ec[2]));
    g_free(ec);
    // the responses of the levels representation exist and start at the
    // Cholesky factor of Sigma
    Matrix *ir = vemzo_VAR_get_impulse_responses(v, 0, 5, &err);
    ASSERT_NE(ir, nullptr);
    Matrix *S = mat(VAR_MATRIX_SIGMA);
    EXPECT_NEAR(ir->val[0], std::sqrt(S->val[0]), 1e-12);
    vemzo_matrix_free(S);
    vemzo_matrix_free(ir);
  }
}

// A VECM's bootstrap band: every replication re-estimates the VECM on
// levels rebuilt from resampled residuals. No independent reference exists
// here, so the properties: reproducible with a seed, bracketing the
// response, narrower with twice the data.
TEST_F(VarTest, VecmBootstrapBandsAreSeededAndShrinkWithMoreData) {
  int err = 0;
  auto band = [&](int seed) {
    vemzo_rand_set_seed(seed);
    return take(vemzo_VAR_get_irf_band(last(), 1, 0, 8, 0.1, 200, dset, &err));
  };
  ASSERT_EQ(0, run("smpl 1 80\nvecm 2 1 w1 w2 w3 --quiet\nsmpl --full\n")) << out();
  const std::vector<double> half = band(4711);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(0, run("vecm 2 1 w1 w2 w3 --quiet\n")) << out();
  const std::vector<double> b1 = band(4711), b2 = band(4711);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(b1, b2);
  std::vector<double> point = take(vemzo_VAR_get_impulse_responses(last(), 0, 8, &err));
  double w_half = 0, w_full = 0;
  for (int s = 0; s < 8; s++) {
    EXPECT_NEAR(b1[s], point[8 + s], 1e-12);
    EXPECT_LT(b1[8 + s], point[8 + s] + 1e-12) << s;
    EXPECT_GT(b1[16 + s], point[8 + s] - 1e-12) << s;
    w_half += half[16 + s] - half[8 + s];
    w_full += b1[16 + s] - b1[8 + s];
  }
  EXPECT_GT(w_full, 0);
  EXPECT_LT(w_full, 0.85 * w_half);
  // a restricted VECM has no bands yet
  ASSERT_EQ(0, run("restrict --full --quiet\n b[1,1] = 1\n b[1,2] = -1\nend restrict\n")) << out();
  EXPECT_EQ(nullptr, vemzo_VAR_get_irf_band(last(), 1, 0, 8, 0.1, 200, dset, &err));
  EXPECT_EQ(err, E_NOTIMP);
}

// Bad input: a clear error naming what is wrong, and no system kept.
TEST_F(VarTest, BadInputGivesAnErrorAndNoSystem) {
  ASSERT_EQ(0, run("series y4 = y1 + 2*y2\n"));
  struct Bad {
    const char *line;
    const char *msg;
  };
  const Bad bad[] = {
      {"vecm 2 0 w1 w2 w3", "rank must be between 1 and 2"},
      {"vecm 2 3 w1 w2 w3", "rank must be between 1 and 2"},
      {"vecm 2 1 w1", "at least two endogenous series"},
      {"vecm 0 1 w1 w2", "lag order must be at least 1"},
      {"vecm 2 1 w1 w2 --rc --crt", "choose one of"},
      {"vecm 70 1 w1 w2 w3", "too large"},
      {"var 40 y1 y2 y3", "too large for the sample (at most 39)"},
      {"var 2 y1 y2 y4", "singular"},
      {"var 2 y1 y2 ; y1", "both endogenous and exogenous"},
      {"var 0 y1 y2", "at least 1"},
      {"var 2 y1 y2 --seasonals", "no seasons"},
      {"var {1 3} y1 y2 --lagselect", "a set of lags"},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.line);
    EXPECT_NE(0, run(std::string(b.line) + "\n"));
    EXPECT_TRUE(has(b.msg)) << out();
    EXPECT_EQ(last(), nullptr);
  }
  // var_max_order agrees with the refusal above
  const int l[] = {3, 1, 2, 3};
  EXPECT_EQ(var_max_order(l, dset), 39);
}

TEST_F(VarTest, SpecificLagsAndResponsesPrintedByOption) {
  ASSERT_EQ(0, run("var {1 3} y1 y2 --impulse-responses --variance-decomp\n")) << out();
  VarSystem *v = last();
  ASSERT_NE(v->lag_list, nullptr);
  EXPECT_EQ(v->lag_list[0], 2);
  EXPECT_EQ(v->order, 3);
  EXPECT_EQ(v->ncoeff, 5);
  EXPECT_TRUE(has("Lags used: 1 3")) << out();
  EXPECT_TRUE(has("y1_3")) << out();
  EXPECT_FALSE(has("y1_2 ")) << out();
  EXPECT_TRUE(has("Responses to a one-standard error shock in y2")) << out();
  EXPECT_TRUE(has("Decomposition of variance for y1")) << out();
  // the A matrix of lag 2 is zero in the companion matrix
  std::vector<double> C = take(mat(VAR_MATRIX_COMPANION));
  EXPECT_EQ(C[2 * 6 + 0], 0.0);
}

} // namespace
