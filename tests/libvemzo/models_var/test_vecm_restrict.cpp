// Restrictions on a VECM's beta and alpha against R
// (tests/fixtures/models/vecm_restrict/restrict.R): Johansen and Juselius's
// Danish money demand data, restricted constant, two lags, quarterly
// dummies. LR statistics, restricted beta and alpha against urca's blrtest,
// alrtest and ablrtest; the rank-2 set with its own restrictions on each
// vector against a direct minimisation of log|Omega(beta)| by optim;
// standard errors against the information-matrix formula written out in R.
// Tolerances: 1e-7 relative where urca solves an eigenproblem, 1e-5 against
// optim's minimum (its stopping rule), 1e-6 for standard errors.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/errors.h>
#include <vemzo/modeltests.h>
#include <vemzo/var.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/reference_values.h"
#include "tests/support/test_support.h"

namespace {

using Ref = ReferenceValues;

const Ref &ref() {
  static const Ref r = read_reference_values({"models/vecm_restrict/expected.txt"});
  return r;
}

void expect_close(const std::vector<double> &got, const std::string &tag, double tol) {
  const std::vector<double> &want = ref().at(tag);
  ASSERT_EQ(got.size(), want.size()) << tag;
  for (size_t i = 0; i < want.size(); i++) {
    // an element the restrictions fix has no standard error (NaN or 0 here)
    if (std::fabs(want[i]) < 1e-12 && (std::isnan(got[i]) || std::fabs(got[i]) < 1e-12))
      continue;
    EXPECT_NEAR(got[i], want[i], tol * std::max(1.0, std::fabs(want[i])))
        << tag << " [" << i << "]";
  }
}

const char *vecm_line = "vecm 2 1 LRM LRY IBO IDE --rc --seasonals --quiet\n";

class VecmRestrictTest : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    set_last_var(nullptr);
    ASSERT_EQ(0, run("open \"" + fixture_path("models/vecm_restrict/denmark.csv") + "\" --quiet\n" +
                     "matrix Hm = {1,0,0; -1,0,0; 0,1,0; 0,-1,0; 0,0,1}\n" +
                     "matrix Am = {1,0; 0,1; 0,0; 0,0}\nmatrix h1 = {1;0;0;0;0}\n"))
        << out();
  }
  void TearDown() override {
    set_last_var(nullptr);
    ExecTest::TearDown();
  }
  std::vector<double> get(int code) {
    int err = 0;
    Matrix *m = vemzo_VAR_get_matrix(get_last_var(), code, &err);
    EXPECT_NE(m, nullptr) << err;
    if (m == nullptr)
      return {};
    std::vector<double> v(m->val, m->val + m->rows * m->cols);
    vemzo_matrix_free(m);
    return v;
  }
  // The standard errors of vec(beta) from the restricted VECM's covariance.
  std::vector<double> beta_se() {
    int err = 0;
    Matrix *m = vemzo_VAR_get_matrix(get_last_var(), VAR_MATRIX_VBETA, &err);
    EXPECT_NE(m, nullptr);
    std::vector<double> se;
    for (int i = 0; m != nullptr && i < m->rows; i++)
      se.push_back(std::sqrt(std::fmax(0.0, m->val[(size_t)i * m->rows + i])));
    vemzo_matrix_free(m);
    return se;
  }
};

// One restriction set written in several ways gives one estimate: the
// same homogeneous lines on every vector (normalised on the first
// variable), the normalisation written out, and the matrix forms.
TEST_F(VecmRestrictTest, RestrictedEstimatesMatchUrca) {
  struct Case {
    const char *tag;
    const char *lines;
    double tol;
  };
  const Case cases[] = {
      {"h", "b[1] + b[2] = 0\nb[3] + b[4] = 0\n", 1e-7},
      {"h", "b[1,1] = 1\nb[1,LRM] + b[1,LRY] = 0\nb3 + b4 = 0\n", 1e-7},
      {"h", "H = Hm\n", 1e-7},
      {"a", "a[IBO] = 0\na[4] = 0\n", 1e-7},
      {"a", "A = Am\n", 1e-7},
      {"ab", "H = Hm\nA = Am\n", 1e-7},
      {"ab", "b[1] = 1\nb[1] + b[2] = 0\nb[3] + b[4] = 0\na[3] = 0\na[4] = 0\n", 1e-7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    ASSERT_EQ(0, run(vecm_line)) << out();
    const double ll_u = get_last_var()->log_likelihood;
    ASSERT_EQ(0, run(std::string("restrict --full\n") + c.lines + "end restrict\n")) << out();
    VarSystem *v = get_last_var();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->command, CMD_VECM);
    const std::string t = c.tag;
    const std::vector<double> &lr = ref().at(t + "_lr");
    EXPECT_TRUE(has("Chi-square(" + std::to_string((int)lr[1]) + ")")) << out();
    ASSERT_EQ(0, run("scalar lr = $test\nscalar pv = $pvalue\n")) << out();
    EXPECT_NEAR(scalar("lr"), lr[0], 1e-6 * std::max(1.0, lr[0]));
    EXPECT_NEAR(scalar("pv"), lr[2], 1e-7);
    // the LR statistic is twice the drop in the log-likelihood
    EXPECT_NEAR(2 * (ll_u - v->log_likelihood), lr[0], 1e-6);
    expect_close(get(VAR_MATRIX_BETA), t + "_beta", c.tol);
    expect_close(get(VAR_MATRIX_ALPHA), t + "_alpha", c.tol);
    expect_close(beta_se(), t + "_beta_se", 1e-6);
    expect_close(get(VAR_MATRIX_ALPHA_SE), t + "_alpha_se", 1e-6);
  }
}

// Rank 2 with different restrictions on each vector: the switching
// estimate against optim, and the print without --full leaves the VECM as
// it was.
TEST_F(VecmRestrictTest, RankTwoWithItsOwnRestrictionsOnEachVector) {
  const std::string lines = "restrict\n b[1,1] = 1\n b[1,2] = -1\n b[1,4] = 0\n b[2,1] = 0\n"
                            " b[2,2] = 0\n b[2,3] = 1\nend restrict\n";
  ASSERT_EQ(0, run("vecm 2 2 LRM LRY IBO IDE --rc --seasonals --quiet\n")) << out();
  VarSystem *u = get_last_var();
  const std::vector<double> beta_u = get(VAR_MATRIX_BETA);
  ASSERT_EQ(0, run(lines)) << out();
  const std::vector<double> &lr = ref().at("r2_lr");
  const std::string printed = out();
  ASSERT_EQ(0, run("scalar lr = $test\n")) << out();
  EXPECT_NEAR(scalar("lr"), lr[0], 1e-5);
  EXPECT_NE(printed.find("LR test of the restrictions: Chi-square(2)"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("b[2,3] = 1"), std::string::npos) << printed;
  EXPECT_EQ(get_last_var(), u);
  EXPECT_EQ(get(VAR_MATRIX_BETA), beta_u);
  ASSERT_EQ(0, run("restrict --full --quiet\n" + lines.substr(9))) << out();
  EXPECT_NE(get_last_var(), u);
  expect_close(get(VAR_MATRIX_BETA), "r2_beta", 1e-5);
  expect_close(get(VAR_MATRIX_ALPHA), "r2_alpha", 1e-5);
  expect_close(beta_se(), "r2_beta_se", 1e-5);
  expect_close(get(VAR_MATRIX_ALPHA_SE), "r2_alpha_se", 1e-5);
}

// Restrictions that only identify change nothing: the unrestricted
// estimate, an LR of zero and nothing to test.
TEST_F(VecmRestrictTest, JustIdentifyingRestrictionsGiveTheUnrestrictedEstimate) {
  ASSERT_EQ(0, run(vecm_line)) << out();
  const std::vector<double> beta_u = get(VAR_MATRIX_BETA), alpha_u = get(VAR_MATRIX_ALPHA);
  const double ll_u = get_last_var()->log_likelihood;
  ASSERT_EQ(0, run("restrict --full\n b[1,2] = 1\nend restrict\n")) << out();
  EXPECT_TRUE(has("nothing to test")) << out();
  EXPECT_NEAR(get_last_var()->log_likelihood, ll_u, 1e-9);
  const std::vector<double> beta = get(VAR_MATRIX_BETA), alpha = get(VAR_MATRIX_ALPHA);
  for (size_t i = 0; i < beta.size(); i++)
    EXPECT_NEAR(beta[i], beta_u[i] / beta_u[1], 1e-8) << i;
  for (size_t i = 0; i < alpha.size(); i++)
    EXPECT_NEAR(alpha[i], alpha_u[i] * beta_u[1], 1e-8) << i;
}

// Bad sets: an error naming the fault, and the last VECM stays.
TEST_F(VecmRestrictTest, BadSetsGiveAnErrorAndNoModel) {
  struct Bad {
    int rank;
    const char *lines;
    const char *msg;
  };
  const Bad bad[] = {
      {2, "b[1,2] = 0\nb[2,1] = 0\n", "leave beta unnormalised: cointegrating vector 1"},
      {2, "b[1,1] = 1\nb[2,2] = 1\n", "do not identify alpha and beta"},
      {1, "b[2,1] = 1\n", "cointegrating vector 2 does not exist: the rank is 1"},
      {1, "b[1] = 0\n", "cannot be normalised on its first 1 variables"},
      {1, "b[1,1] = 1\nb[1,1] = 1\n", "not independent"},
      {1, "b[1,GDP] = 0\n", "'GDP' is not a variable of the VECM"},
      {1, "b[1,1] + a[1,2] = 0\n", "may not mix alpha (a) and beta (b)"},
      {1, "b[1,1] + b[2] = 0\n", "or none of them"},
      {1, "b[1,1] = x\n", "right-hand side must be a number"},
      {1, "b[1,6] = 0\n", "variable 6 is out of range"},
      {1, "H = Am\n", "H must have 5 rows, not 4"},
      {2, "H = h1\n", "fewer than the cointegration rank 2"},
      {1, "R = Am\n", "R must have 5 columns"},
      {1, "q = Am\n", "must follow its \"R = matrix\" line"},
      {1, "H = nosuch\n", "'nosuch' is not a matrix"},
      {1, "b[1] - b[1] = 0\n", "cancel"},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.lines);
    ASSERT_EQ(0, run("vecm 2 " + std::to_string(b.rank) +
                     " LRM LRY IBO IDE --rc --seasonals "
                     "--quiet\n"))
        << out();
    VarSystem *u = get_last_var();
    EXPECT_NE(0, run(std::string("restrict --full\n") + b.lines + "end restrict\n"));
    EXPECT_TRUE(has(b.msg)) << out();
    EXPECT_EQ(get_last_var(), u);
  }
  // options the VECM's restrictions do not take, and a VAR
  ASSERT_EQ(0, run(vecm_line)) << out();
  EXPECT_NE(0, run("restrict --wald\n b[1,2] = -1\nend restrict\n"));
  EXPECT_TRUE(has("restrict --wald: not available for a VECM")) << out();
  ASSERT_EQ(0, run("var 2 LRM LRY --quiet\n")) << out();
  EXPECT_NE(0, run("restrict\n b[1] = 0\nend restrict\n"));
  EXPECT_TRUE(has("restrictions on a VAR's coefficients are not available yet")) << out();
}

// A caller with the VECM in hand (the VECM window) builds the set through the library's
// calls: the restricted VECM is a new system with urca's estimates, the one it came from is
// left as it was, the test alone prints the LR statistic, and a restricted VECM is refused.
TEST_F(VecmRestrictTest, RestrictionSetOnAVecmInHand) {
  ASSERT_EQ(0, run(vecm_line)) << out();
  VarSystem *u = get_last_var();
  const std::vector<double> beta_u = get(VAR_MATRIX_BETA);
  const std::vector<double> &lr = ref().at("h_lr");
  auto start = [&](VarSystem *var) {
    int err = 0;
    RestrictionSet *rs = var_restriction_set_start(nullptr, var, &err);
    EXPECT_NE(rs, nullptr) << vemzo_errmsg_get();
    for (const char *line : {"b[1] + b[2] = 0", "b[3] + b[4] = 0"})
      EXPECT_EQ(0, restriction_set_parse_line(rs, line, dset)) << vemzo_errmsg_get();
    EXPECT_TRUE(restriction_set_is_vecm(rs));
    return rs;
  };
  int err = 0;
  VarSystem *nv = vemzo_restricted_vecm(start(u), dset, vemzo_opt('Q'), nullptr, &err);
  ASSERT_NE(nv, nullptr) << vemzo_errmsg_get();
  EXPECT_EQ(nv->command, CMD_VECM);
  ASSERT_EQ(0, run("scalar lr = $test\nscalar pv = $pvalue\n")) << out();
  EXPECT_NEAR(scalar("lr"), lr[0], 1e-6 * std::max(1.0, lr[0]));
  EXPECT_NEAR(scalar("pv"), lr[2], 1e-7);
  Matrix *m = vemzo_VAR_get_matrix(nv, VAR_MATRIX_BETA, &err);
  ASSERT_NE(m, nullptr);
  expect_close(std::vector<double>(m->val, m->val + m->rows * m->cols), "h_beta", 1e-7);
  vemzo_matrix_free(m);
  EXPECT_EQ(get_last_var(), u);
  EXPECT_EQ(get(VAR_MATRIX_BETA), beta_u);
  // a restricted VECM takes no second set
  EXPECT_EQ(var_restriction_set_start("b[1] = 1", nv, &err), nullptr);
  EXPECT_EQ(err, E_DATA);
  vemzo_var_free(nv);
  // the test alone: the LR statistic printed, the VECM unchanged
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  ASSERT_EQ(0, vemzo_restriction_finalize(start(u), dset, 0, prn)) << vemzo_errmsg_get();
  const std::string text = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  EXPECT_NE(text.find("Chi-square(" + std::to_string((int)lr[1]) + ")"), std::string::npos) << text;
  EXPECT_EQ(get(VAR_MATRIX_BETA), beta_u);
}

// The matrix form R vec(beta) = q with q: the set of the first case.
TEST_F(VecmRestrictTest, MatrixFormWithRightHandSide) {
  ASSERT_EQ(0, run("matrix Rm = {1,0,0,0,0; 1,1,0,0,0; 0,0,1,1,0}\nmatrix qv = {1;0;0}\n"))
      << out();
  ASSERT_EQ(0, run(vecm_line)) << out();
  ASSERT_EQ(0, run("restrict --full --quiet\n R = Rm\n q = qv\nend restrict\n")) << out();
  expect_close(get(VAR_MATRIX_BETA), "h_beta", 1e-7);
  ASSERT_EQ(0, run("scalar lr = $test\n")) << out();
  EXPECT_NEAR(scalar("lr"), ref().at("h_lr")[0], 1e-6);
}

} // namespace
