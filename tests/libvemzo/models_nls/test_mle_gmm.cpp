// The mle and gmm blocks through the script language on the Mroz data,
// against R (maxLik with the analytic Hessian, and gmm): the values are in
// tests/fixtures/models/mlegmm/mroz_reference.txt, printed by mroz.R beside
// it. Also the maximizers on problems with known optima, and the errors that
// must leave no model behind.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/genr.h>
#include <vemzo/model.h>

#include "libvemzo/models/mle.h"
#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/test_support.h"

namespace {

// "key words... v1 v2 ...": the numbers after the leading words.
std::map<std::string, std::vector<double>> read_reference(const std::string &file) {
  std::map<std::string, std::vector<double>> ref;
  std::ifstream in(fixture_path("models/mlegmm/" + file));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string w, key;
    std::vector<double> v;
    while (ls >> w) {
      char *end = nullptr;
      double x = std::strtod(w.c_str(), &end);
      if (end != nullptr && *end == '\0') {
        v.push_back(x);
      } else {
        if (!v.empty()) {
          ref[key] = v; // "twoStep J 0.44 pvalue 0.50": J then pvalue
          v.clear();
        }
        key += (key.empty() ? "" : " ") + w;
      }
    }
    ref[key] = v;
  }
  return ref;
}

// The values under key in a reference file (mroz_reference.txt by default).
std::vector<double> ref_of(const std::string &key, const std::string &file = "mroz_reference.txt") {
  static std::map<std::string, std::map<std::string, std::vector<double>>> files;
  if (files.find(file) == files.end()) {
    files[file] = read_reference(file);
  }
  const auto &r = files[file];
  auto it = r.find(key);
  EXPECT_NE(it, r.end()) << key;
  return it == r.end() ? std::vector<double>() : it->second;
}

const char *const probit_params = "b0 b1 b2 b3 b4 b5 b6";

std::string probit_block(bool analytic, const std::string &end_opts) {
  std::string s = "scalar b0 = 0\nscalar b1 = 0\nscalar b2 = 0\nscalar b3 = 0\n"
                  "scalar b4 = 0\nscalar b5 = 0\nscalar b6 = 0\n"
                  "mle ll = part*log(cdf(N, ndx)) + (1-part)*log(cdf(N, -ndx))\n"
                  "  series ndx = b0 + b1*nwifeinc + b2*educ + b3*exper + b4*age + "
                  "b5*kidslt6 + b6*kidsge6\n";
  if (analytic) {
    s += "  series dens = exp(-ndx^2/2)/sqrt(2*3.14159265358979324)\n"
         "  series lam = part*dens/cdf(N, ndx) - (1-part)*dens/cdf(N, -ndx)\n"
         "  deriv b0 = lam\n  deriv b1 = lam*nwifeinc\n  deriv b2 = lam*educ\n"
         "  deriv b3 = lam*exper\n  deriv b4 = lam*age\n  deriv b5 = lam*kidslt6\n"
         "  deriv b6 = lam*kidsge6\n";
  } else {
    s += std::string("  params ") + probit_params + "\n";
  }
  return s + "end mle" + end_opts + "\n";
}

void expect_close(const double *got, const std::vector<double> &want, double rel,
                  const std::string &what) {
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_NEAR(got[i], want[i], rel * std::fabs(want[i]) + 1e-12) << what << " [" << i << "]";
  }
}

class MleGmm : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    genr_set_model_accessor(model_genr_accessor, nullptr);
    set_last_model(nullptr);
    ASSERT_EQ(0, run("open \"" + fixture_path("models/mlegmm/mroz.csv") + "\" --quiet\n")) << out();
  }
  void TearDown() override {
    libset_set_int(LIBSET_OPTIMIZER, -1);
    libset_set_int(LIBSET_BFGS_MAXITER, -1);
    ExecTest::TearDown();
  }

  // The script fails with a message holding message, and leaves no model behind.
  void expect_refused(const std::string &script, const char *message) {
    set_last_model(nullptr);
    EXPECT_NE(0, run(script));
    EXPECT_TRUE(has(message)) << out();
    EXPECT_EQ(get_last_model(), nullptr);
  }
};

// Estimates to 1e-6 and standard errors to 1e-5 (relative) of R's, for each
// covariance kind, with numerical and with analytic scores; the
// log-likelihood to 1e-9.
TEST_F(MleGmm, ProbitAsAnMleBlockMatchesRForEachCovarianceKind) {
  struct Case {
    const char *opts;
    const char *ref_key;
    const char *vcv_line;
  } cases[] = {
      {"", "se_opg", "Standard errors: OPG"},
      {" --hessian", "se_hessian", "Standard errors: Hessian"},
      {" --robust", "se_qml", "Standard errors: QML"},
      {" --robust=hac", "se_hac", "HAC standard errors, Bartlett kernel, bandwidth 6"},
  };
  for (bool analytic : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.opts) + (analytic ? " analytic" : " numerical"));
      set_last_model(nullptr);
      ASSERT_EQ(0, run(probit_block(analytic, c.opts))) << out();
      const Model *m = get_last_model();
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(m->n_coeffs, 7);
      EXPECT_EQ(m->n_used_obs, 753);
      expect_close(m->coeffs, ref_of("coef"), 1e-6, "coef");
      expect_close(m->std_errors, ref_of(c.ref_key), 1e-5, c.ref_key);
      EXPECT_NEAR(m->log_likelihood, ref_of("probit n loglik")[0], 1e-9 * 406.2);
      EXPECT_TRUE(has(c.vcv_line)) << out();
      EXPECT_TRUE(has("ML, using observations 1-753")) << out();
      // the parameters hold the estimates afterwards
      EXPECT_EQ(scalar("b2"), m->coeffs[2]);
    }
  }
  // a --robust value left by one estimation (as a dialog sets it) is gone
  // after the next, so a later plain --robust means the QML sandwich
  set_optval_string(CMD_MLE, vemzo_opt('R'), "hac");
  ASSERT_EQ(0, run(probit_block(true, " --hessian"))) << out();
  EXPECT_EQ(get_optval_string(CMD_MLE, vemzo_opt('R')), nullptr);
}

// The same likelihood by the built-in probit: the same estimates, and its
// Hessian and QML errors those of the block.
TEST_F(MleGmm, ProbitBlockAgreesWithTheBuiltInProbit) {
  for (const char *opt : {"", " --robust"}) {
    SCOPED_TRACE(opt);
    ASSERT_EQ(0, run(std::string("probit part const nwifeinc educ exper age kidslt6 kidsge6") +
                     opt + " --quiet\nmatrix pb = $coeff\nmatrix ps = $stderr\n"))
        << out();
    ASSERT_EQ(0, run(probit_block(true, *opt ? opt : " --hessian"))) << out();
    const Model *m = get_last_model();
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 7; i++) {
      const std::string ix = "[" + std::to_string(i + 1) + "]";
      int err = 0;
      const double pb = generate_scalar(("pb" + ix).c_str(), dset, &err);
      const double ps = generate_scalar(("ps" + ix).c_str(), dset, &err);
      ASSERT_EQ(err, 0);
      EXPECT_NEAR(m->coeffs[i], pb, 1e-6 * std::fabs(pb)) << i;
      EXPECT_NEAR(m->std_errors[i], ps, 1e-5 * ps) << i;
    }
  }
}

// Every optimizer reaches the same maximum; the note names the one used.
TEST_F(MleGmm, OptimizersAgree) {
  const struct {
    const char *set;
    const char *name;
  } cases[] = {{"bfgs", "BFGS"}, {"bhhh", "BHHH"}, {"lbfgs", "L-BFGS-B"}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.set);
    ASSERT_EQ(0, run(std::string("set optimizer ") + c.set + "\n" + probit_block(false, "")))
        << out();
    const Model *m = get_last_model();
    ASSERT_NE(m, nullptr);
    expect_close(m->coeffs, ref_of("coef"), 1e-6, "coef");
    EXPECT_TRUE(has(std::string("(") + c.name + ", numerical derivatives)")) << out();
  }
  // --lbfgs asks for L-BFGS-B whatever the setting
  ASSERT_EQ(0, run("set optimizer bfgs\n" + probit_block(true, " --lbfgs"))) << out();
  EXPECT_TRUE(has("(L-BFGS-B, analytical derivatives)")) << out();
}

TEST_F(MleGmm, BadMleBlocksGiveAClearErrorAndNoModel) {
  const struct {
    const char *script;
    const char *message;
  } cases[] = {
      {"scalar a = 0\nmle ll = part*a - log(1+exp(a))\n params a zz\nend mle\n",
       "the parameter 'zz' is not defined"},
      {"scalar a = 0\nmle ll = part*a - log(1+exp(a))\n deriv a = part + 1\nend mle\n",
       "the derivative given for 'a' disagrees"},
      {"scalar a = 0\nmle ll = part*a - log(1+exp(a))\nend mle\n", "no parameters are named"},
      {"scalar a = 0\nmle ll = part*a - log(1+exp(a))\n frobnicate a\nend mle\n",
       "this line is not understood in the block: frobnicate a"},
      {"scalar a = 0\nmle ll = part*a - log(1+exp(a))\n params a\nend mle --robust=hc3\n",
       "mle --robust=hc3"},
      {"scalar a = 0\nmle ll = part*a - log(1+exp(a))\n params a\nend mle --cluster=age\n",
       "clustered standard errors are not available yet"},
      {"set bfgs_maxiter 2\n"
       "scalar a = 0\nscalar c = 0\n"
       "mle ll = part*(a+c*educ) - log(1+exp(a+c*educ))\n params a c\nend mle\n",
       "mle: did not converge after 2 iterations (gradient norm "},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.script);
    expect_refused(c.script, c.message);
    libset_set_int(LIBSET_BFGS_MAXITER, -1);
  }
  // a failed run leaves the parameters at their starts
  EXPECT_EQ(scalar("a"), 0.0);
}

// The wage equation by GMM with the parents' education as instruments:
// one step with the weights (Z'Z)^-1, two-step and iterated, against R's
// gmm (heteroskedasticity-robust moments, uncentered); coefficients to
// 1e-6, standard errors and J to 1e-5 (relative).
TEST_F(MleGmm, WageEquationMatchesRGmm) {
  ASSERT_EQ(0, run("smpl part == 1 --restrict\n"
                   "list zl = const exper exper2 fatheduc motheduc\n"
                   "matrix Z = {exper, exper2, fatheduc, motheduc}\n"
                   "matrix Z = ones(rows(Z), 1) ~ Z\nmatrix W = inv(transp(Z)*Z)\n"))
      << out();
  const struct {
    const char *opt;
    const char *key;
  } cases[] = {{"", "gmm1"}, {" --two-step", "twoStep"}, {" --iterate", "iterative"}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.key);
    set_last_model(nullptr);
    ASSERT_EQ(0, run(std::string("scalar c0 = 0\nscalar c1 = 0\nscalar c2 = 0\nscalar c3 = 0\n"
                                 "gmm e = lwage - c0 - c1*educ - c2*exper - c3*exper2\n"
                                 "  orthog e ; zl\n  weights W\n  params c0 c1 c2 c3\n"
                                 "end gmm") +
                     c.opt + "\n"))
        << out();
    const Model *m = get_last_model();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->n_used_obs, 428);
    expect_close(m->coeffs, ref_of(std::string(c.key) + " coef"), 1e-6, "coef");
    expect_close(m->std_errors, ref_of(std::string(c.key) + " se"), 1e-5, "se");
    EXPECT_TRUE(has("GMM, using observations")) << out();
    if (*c.opt) {
      ASSERT_EQ(m->n_tests, 1);
      EXPECT_NEAR(m->tests[0].value, ref_of(std::string(c.key) + " J")[0], 1e-5 * 0.44);
      EXPECT_NEAR(m->tests[0].pvalue, ref_of(std::string(c.key) + " J pvalue")[0], 1e-5);
      EXPECT_TRUE(has("Hansen's J test")) << out();
    } else {
      // with weights not estimated from the moments J has no chi-square law
      EXPECT_EQ(m->n_tests, 0);
    }
  }
}

// Two-step GMM with HAC weights on a time series whose moments are
// autocorrelated, against the formulas in hac_gmm.R (Bartlett kernel,
// bandwidth 4 by the default rule): coefficients to 1e-6, standard errors
// and J to 1e-5 (relative).
TEST_F(MleGmm, TwoStepWithHacWeightsMatchesTheFormulas) {
  ASSERT_EQ(0, run("open \"" + fixture_path("models/mlegmm/hac_gmm.csv") +
                   "\" --quiet\nsetobs 1 1 --time-series\n"
                   "scalar a = 0\nscalar b = 0\n"
                   "gmm e = y - a - b*x\n  orthog e ; const z1 z2\n  params a b\n"
                   "end gmm --two-step --robust\n"))
      << out();
  const Model *m = get_last_model();
  ASSERT_NE(m, nullptr);
  expect_close(m->coeffs, ref_of("coef", "hac_gmm_reference.txt"), 1e-6, "coef");
  expect_close(m->std_errors, ref_of("se", "hac_gmm_reference.txt"), 1e-5, "se");
  ASSERT_EQ(m->n_tests, 1);
  const double J = ref_of("J", "hac_gmm_reference.txt")[0];
  EXPECT_NEAR(m->tests[0].value, J, 1e-5 * J);
  EXPECT_TRUE(has("HAC standard errors, Bartlett kernel, bandwidth 4")) << out();
}

TEST_F(MleGmm, BadGmmBlocksGiveAClearErrorAndNoModel) {
  ASSERT_EQ(0, run("smpl part == 1 --restrict\nlist zl = const exper fatheduc\n"
                   "scalar c0 = 0\nscalar c1 = 0\nscalar c2 = 0\nscalar c3 = 0\n"))
      << out();
  const std::string eq = "gmm e = lwage - c0 - c1*educ - c2*exper - c3*exper2\n";
  const struct {
    std::string script;
    const char *message;
  } cases[] = {
      {eq + " orthog e ; zl\n params c0 c1 c2 c3\nend gmm\n",
       "3 moment conditions for 4 parameters"},
      {eq + " orthog e ; zl exper2\n weights I(3)\n params c0 c1 c2 c3\nend gmm\n",
       "the weights matrix must be 4 x 4"},
      {eq + " params c0 c1 c2 c3\nend gmm\n", "no orthogonality condition"},
      {eq + " orthog e ; zl exper2\n params c0 c1 c2 c3\nend gmm --two-step --iterate\n",
       "exclude each other"},
      {eq + " orthog e ; zl exper2\n params c0 c1 c2 c3\nend gmm --robust\n",
       "HAC weights apply to time series"},
      {eq + " orthog e ; zl exper2\n params c0 c1 c2 c9\nend gmm\n",
       "the parameter 'c9' is not defined"},
      {eq + " orthog e ; zl exper2\n deriv c0 = 1\nend gmm\n", "deriv lines are not taken"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.script);
    expect_refused(c.script, c.message);
  }
}

// The maximizers on functions whose optimum is known: Rosenbrock's valley
// (maximum 0 at (1, 1)) by each method, and a bounded quadratic by L-BFGS-B
// whose optimum lies on the bounds.
TEST(Maximize, KnownOptima) {
  MaxProblem rosen;
  rosen.k = 2;
  rosen.n = 1;
  rosen.f = [](const double *b, double *v) {
    *v = -(100 * std::pow(b[1] - b[0] * b[0], 2) + std::pow(1 - b[0], 2));
    return 0;
  };
  // one "observation" whose score is the gradient, so BHHH can run too
  rosen.scores = [](const double *b, double *s) {
    s[0] = 400 * b[0] * (b[1] - b[0] * b[0]) + 2 * (1 - b[0]);
    s[1] = -200 * (b[1] - b[0] * b[0]);
    return 0;
  };
  for (int method : {OPTIM_BFGS, OPTIM_LBFGSB}) {
    MaxControl c;
    c.method = method;
    c.maxiter = 2000;
    MaxResult r;
    ASSERT_EQ(0, vemzo_maximize(rosen, {-1.2, 1.0}, c, &r)) << vemzo_errmsg_get();
    EXPECT_NEAR(r.b[0], 1.0, 1e-8) << method;
    EXPECT_NEAR(r.b[1], 1.0, 1e-8) << method;
  }
  MaxProblem quad;
  quad.k = 2;
  quad.f = [](const double *b, double *v) {
    *v = -std::pow(b[0] - 2, 2) - std::pow(b[1] + 1, 2) - 0.5 * b[0] * b[1];
    return 0;
  };
  MaxControl c;
  c.method = OPTIM_LBFGSB;
  c.lower = {-5, 0};
  c.upper = {1, 5};
  MaxResult r;
  ASSERT_EQ(0, vemzo_maximize(quad, {0, 3}, c, &r)) << vemzo_errmsg_get();
  EXPECT_NEAR(r.b[0], 1.0, 1e-9); // the unbounded optimum is beyond x = 1
  EXPECT_NEAR(r.b[1], 0.0, 1e-9);
  // a start outside the box is refused
  EXPECT_EQ(E_INVARG, vemzo_maximize(quad, {2, 3}, c, &r));
  // an unbounded function: no convergence, with the count and the gradient
  MaxProblem up;
  up.k = 1;
  up.f = [](const double *b, double *v) {
    *v = b[0];
    return 0;
  };
  MaxControl cu;
  cu.maxiter = 50;
  cu.who = "test";
  EXPECT_EQ(E_NOCONV, vemzo_maximize(up, {0}, cu, &r));
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("test: did not converge after 50 iterations"),
            std::string::npos)
      << vemzo_errmsg_get();
}

} // namespace
