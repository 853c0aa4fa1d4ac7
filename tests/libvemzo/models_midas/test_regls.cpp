// Regularised least squares against glmnet (tests/fixtures/models/regls/
// make_regls.R printed expected.txt with thresh 1e-20 on the same lambda
// grid and folds): LASSO and elastic-net paths, ridge against its closed
// form, 10-fold cross-validation with the minimum-MSE and one-standard-error
// choices, and a path with more regressors than observations. Tolerance
// 1e-6 on coefficients, MSEs and their s.e.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/estimators.h>
#include <vemzo/libvemzo.h>
#include <vemzo/uservar.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/libvemzo/models_midas/reference_check.h"
#include "tests/support/test_support.h"

namespace {

const ReferenceValues &ref() {
  static ReferenceValues r = read_reference_values({"models/regls/expected.txt"});
  return r;
}

void expect_close(const double *got, size_t n, const std::string &tag, double tol) {
  expect_reference(ref(), got, n, tag, tol);
}

using BundlePtr = std::unique_ptr<Bundle, void (*)(Bundle *)>;
using MatrixHold = std::unique_ptr<Matrix, void (*)(Matrix *)>;

class Regls : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    ASSERT_EQ(0, libvemzo_init());
    ASSERT_EQ(0, run("open \"" + fixture_path("models/regls/regls.csv") + "\" --quiet\n")) << out();
    const int n = dset->obs_count;
    X.reset(vemzo_matrix_alloc(n, 8));
    y.reset(vemzo_matrix_alloc(n, 1));
    std::vector<double> yv = col("y");
    std::copy(yv.begin(), yv.end(), y->val);
    for (int j = 0; j < 8; j++) {
      std::vector<double> x = col(("x" + std::to_string(j + 1)).c_str());
      std::copy(x.begin(), x.end(), X->val + static_cast<size_t>(j) * n);
    }
  }
  BundlePtr fit(const std::vector<std::pair<const char *, double>> &kv, int *err) {
    Bundle *p = vemzo_bundle_new();
    for (auto &[k, v] : kv)
      vemzo_bundle_set_scalar(p, k, v);
    Bundle *b = regls(X.get(), y.get(), p, nullptr, err);
    vemzo_bundle_destroy(p);
    return BundlePtr(b, vemzo_bundle_destroy);
  }
  static const Matrix *member(const BundlePtr &b, const char *key) {
    return vemzo_bundle_get_matrix(b.get(), key);
  }
  MatrixHold X{nullptr, vemzo_matrix_free}, y{nullptr, vemzo_matrix_free};
};

// The default grid (25 fractions of lambda_max) for LASSO and elastic net:
// every coefficient at every lambda, in the units of the data.
TEST_F(Regls, PathsMatchGlmnet) {
  struct Case {
    double alpha;
    const char *tag;
  } cases[] = {{1, "lasso"}, {0.5, "enet"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tag);
    int err = 0;
    BundlePtr b = fit({{"alpha", c.alpha}}, &err);
    ASSERT_NE(b, nullptr) << vemzo_errmsg_get();
    EXPECT_NEAR(vemzo_bundle_get_scalar(b.get(), "lmax", nullptr),
                ref().at(std::string(c.tag) + "_lmax")[0], 1e-10);
    const Matrix *B = member(b, "B");
    ASSERT_NE(B, nullptr);
    ASSERT_EQ(B->rows, 9);
    ASSERT_EQ(B->cols, 25);
    expect_close(B->val, 9 * 25, std::string(c.tag) + "_B", 1e-6);
    // at lambda_max nothing but the intercept
    const Matrix *nz = member(b, "nzb");
    EXPECT_EQ(nz->val[0], 0);
    EXPECT_EQ(nz->val[24], 8);
  }
}

// Ridge: the closed form (the default) and coordinate descent agree with the
// closed form written out in R.
TEST_F(Regls, RidgeClosedFormAndDescent) {
  const double lam = ref().at("ridge_lambda")[0];
  for (double ccd : {0.0, 1.0}) {
    SCOPED_TRACE(ccd);
    int err = 0;
    BundlePtr pb = fit({{"ridge", 1}, {"nlambda", 1}, {"ccd", ccd}}, &err);
    ASSERT_NE(pb, nullptr) << vemzo_errmsg_get();
    const double lmax = vemzo_bundle_get_scalar(pb.get(), "lmax", nullptr);
    BundlePtr b = fit({{"ridge", 1}, {"lfrac", lam / lmax}, {"ccd", ccd}}, &err);
    ASSERT_NE(b, nullptr) << vemzo_errmsg_get();
    const Matrix *bb = member(b, "b");
    ASSERT_NE(bb, nullptr);
    expect_close(bb->val, 9, "ridge_closed", 1e-9);
    expect_close(bb->val, 9, "ridge_glmnet", 1e-9);
  }
}

// Cross-validation over contiguous folds: the MSE and its standard error at
// each lambda, and both choices of lambda.
TEST_F(Regls, CrossValidationMatchesCvGlmnet) {
  int err = 0;
  BundlePtr b = fit({{"xvalidate", 1}, {"nfolds", 10}}, &err);
  ASSERT_NE(b, nullptr) << vemzo_errmsg_get();
  const Matrix *xvc = member(b, "XVC");
  ASSERT_NE(xvc, nullptr);
  ASSERT_EQ(xvc->rows, 25);
  expect_close(xvc->val, 25, "cv_mse", 1e-6);
  expect_close(xvc->val + 25, 25, "cv_se", 1e-6);
  EXPECT_EQ(vemzo_bundle_get_int(b.get(), "idxmin", nullptr), ref().at("cv_idxmin")[0]);
  EXPECT_EQ(vemzo_bundle_get_int(b.get(), "idx1se", nullptr), ref().at("cv_idx1se")[0]);
  // the chosen coefficients are the path's column at that index
  const int i = vemzo_bundle_get_int(b.get(), "idx", nullptr);
  EXPECT_EQ(i, ref().at("cv_idxmin")[0]);
  const std::vector<double> &path = ref().at("lasso_B");
  for (int j = 0; j < 9; j++)
    EXPECT_NEAR(member(b, "b")->val[j], path[static_cast<size_t>(i - 1) * 9 + j], 1e-6) << j;
  BundlePtr b1 = fit({{"xvalidate", 1}, {"use_1se", 1}}, &err);
  ASSERT_NE(b1, nullptr);
  EXPECT_EQ(vemzo_bundle_get_int(b1.get(), "idx", nullptr), ref().at("cv_idx1se")[0]);
  // random folds are reproducible under a seed
  BundlePtr r1 = fit({{"xvalidate", 1}, {"randfolds", 1}, {"seed", 7}}, &err);
  BundlePtr r2 = fit({{"xvalidate", 1}, {"randfolds", 1}, {"seed", 7}}, &err);
  ASSERT_TRUE(r1 && r2);
  for (int l = 0; l < 25; l++)
    EXPECT_EQ(member(r1, "XVC")->val[l], member(r2, "XVC")->val[l]);
  EXPECT_NE(member(r1, "XVC")->val[10], xvc->val[10]);
}

TEST_F(Regls, BadParametersAreRefused) {
  struct Bad {
    std::vector<std::pair<const char *, double>> kv;
    const char *msg;
  } bad[] = {
      {{{"alpha", 1.5}}, "between 0 and 1"},
      {{{"ridge", 1}, {"alpha", 0.5}}, "alpha 0 only"},
      {{{"lfrac", 2}}, "between 0 and 1"},
      {{{"lfrac", 0.5}, {"nlambda", 10}}, "not both"},
      {{{"nlambda", 0}}, "from 1 to 1000"},
      {{{"xvalidate", 1}, {"nfolds", 1}}, "at least 2"},
      {{{"xvalidate", 1}, {"nlambda", 1}}, "more than one lambda"},
      {{{"lambda_typo", 1}}, "unknown parameter \"lambda_typo\""},
  };
  for (const Bad &c : bad) {
    int err = 0;
    BundlePtr b = fit(c.kv, &err);
    EXPECT_EQ(b, nullptr) << c.msg;
    EXPECT_NE(err, 0);
    EXPECT_NE(std::string(vemzo_errmsg_get()).find(c.msg), std::string::npos) << vemzo_errmsg_get();
  }
  y->val[3] = NAN;
  int err = 0;
  EXPECT_EQ(fit({}, &err), nullptr);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("missing"), std::string::npos);
  for (int i = 0; i < y->rows; i++)
    y->val[i] = 1;
  EXPECT_EQ(fit({}, &err), nullptr);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("constant"), std::string::npos);
}

// A regressor without variation is left out: its coefficient is zero all
// along the path and the others are those of the fit without it.
TEST_F(Regls, ConstantRegressorIsLeftOut) {
  int err = 0;
  const int n = X->rows;
  MatrixHold X7(vemzo_matrix_alloc(n, 7), vemzo_matrix_free);
  std::copy(X->val, X->val + static_cast<size_t>(n) * 7, X7->val);
  Bundle *p = vemzo_bundle_new();
  Bundle *b7 = regls(X7.get(), y.get(), p, nullptr, &err);
  vemzo_bundle_destroy(p);
  BundlePtr want(b7, vemzo_bundle_destroy);
  ASSERT_NE(want, nullptr) << vemzo_errmsg_get();
  std::fill(X->val + static_cast<size_t>(n) * 7, X->val + static_cast<size_t>(n) * 8, 3.0);
  BundlePtr b = fit({}, &err);
  ASSERT_NE(b, nullptr) << vemzo_errmsg_get();
  const Matrix *B = member(b, "B"), *B7 = member(want, "B");
  for (int l = 0; l < 25; l++) {
    EXPECT_EQ(B->val[l * 9 + 8], 0.0) << l;
    for (int j = 0; j < 8; j++)
      EXPECT_NEAR(B->val[l * 9 + j], B7->val[l * 8 + j], 1e-10) << l << " " << j;
  }
}

// More regressors than observations: the LASSO path on given fractions.
TEST_F(Regls, MoreRegressorsThanObservations) {
  ASSERT_EQ(0, run("open \"" + fixture_path("models/regls/regls_wide.csv") + "\" --quiet\n"))
      << out();
  const int n = dset->obs_count, k = 60;
  ASSERT_EQ(n, 30);
  MatrixHold Xw(vemzo_matrix_alloc(n, k), vemzo_matrix_free),
      yw(vemzo_matrix_alloc(n, 1), vemzo_matrix_free);
  std::vector<double> yv = col("y");
  std::copy(yv.begin(), yv.end(), yw->val);
  for (int j = 0; j < k; j++) {
    std::vector<double> x = col(("w" + std::to_string(j + 1)).c_str());
    std::copy(x.begin(), x.end(), Xw->val + static_cast<size_t>(j) * n);
  }
  const std::vector<double> &lf = ref().at("wide_lfrac");
  MatrixHold lm(vemzo_matrix_alloc(static_cast<int>(lf.size()), 1), vemzo_matrix_free);
  std::copy(lf.begin(), lf.end(), lm->val);
  Bundle *p = vemzo_bundle_new();
  vemzo_bundle_set_matrix(p, "lfrac", lm.get());
  int err = 0;
  BundlePtr b(regls(Xw.get(), yw.get(), p, nullptr, &err), vemzo_bundle_destroy);
  vemzo_bundle_destroy(p);
  ASSERT_NE(b, nullptr) << vemzo_errmsg_get();
  const Matrix *B = member(b, "B");
  ASSERT_EQ(B->rows, k + 1);
  expect_close(B->val, static_cast<size_t>(k + 1) * B->cols, "wide_B", 1e-6);
}

// From a script: regls() on a series and a list, its bundle read back.
TEST_F(Regls, ScriptFunction) {
  ASSERT_EQ(0, run("list L = x1 x2 x3 x4 x5 x6 x7 x8\n"
                   "bundle p = defbundle(\"xvalidate\", 1, \"nfolds\", 10)\n"
                   "bundle r = regls(y, L, p)\n"
                   "matrix b = r.b\n"
                   "scalar i = r.idxmin\n"))
      << out();
  EXPECT_EQ(scalar("i"), ref().at("cv_idxmin")[0]);
  Matrix *b = get_matrix_by_name("b");
  ASSERT_NE(b, nullptr);
  const std::vector<double> &path = ref().at("lasso_B");
  const int i = static_cast<int>(scalar("i")) - 1;
  for (int j = 0; j < 9; j++)
    EXPECT_NEAR(b->val[j], path[static_cast<size_t>(i) * 9 + j], 1e-6);
  EXPECT_NE(0, run("bundle r = regls(y, L, 3)\n"));
  EXPECT_TRUE(has("bundle of parameters")) << out();
  EXPECT_NE(0, run("list L0 = const x1\nbundle r = regls(y, L0, p)\n"));
  EXPECT_TRUE(has("intercept is always fitted")) << out();
  // a bad parameter stops the script with the estimator's message
  EXPECT_NE(0, run("bundle r = regls(y, L, defbundle(\"alpha\", 2))\n"));
  EXPECT_TRUE(has("\"alpha\" must be between 0 and 1")) << out();
}

} // namespace
