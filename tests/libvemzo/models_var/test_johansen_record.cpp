// The record the Johansen test gives back, on the quarterly fixture
// tsa/ts.csv (VAR(2) in levels of y, z, w): its eigenvalues and normalised
// beta against R (tests/fixtures/tsa/reference.R, reference.out), the same
// eigenvalues as the printed table, alpha beta' against the levels
// coefficients of the unrestricted error-correction regression fitted here
// by least squares, a failed run's record holding only its error code, and
// every VAR accessor refusing the record, which holds no estimates.
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <vemzo/command.h>
#include <vemzo/model.h>
#include <vemzo/modeltests.h>
#include <vemzo/systools.h>
#include <vemzo/tsa.h>
#include <vemzo/uservar.h>
#include <vemzo/var.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/reference_values.h"
#include "tests/support/test_support.h"

namespace {

std::vector<double> values(const Matrix *m) {
  if (m == nullptr)
    return {};
  return std::vector<double>(m->val, m->val + m->rows * m->cols);
}

Eigen::MatrixXd to_eigen(const Matrix *m) {
  Eigen::MatrixXd a(m->rows, m->cols);
  for (int j = 0; j < m->cols; j++)
    for (int i = 0; i < m->rows; i++)
      a(i, j) = m->val[j * m->rows + i];
  return a;
}

struct RecordFree {
  void operator()(VarSystem *v) const { vemzo_var_free(v); }
};
using Record = std::unique_ptr<VarSystem, RecordFree>;

class JohansenRecord : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    ASSERT_EQ(0, run("open \"" + fixture_path("tsa/ts.csv") +
                     "\" --quiet\nsetobs 4 1990:1 --time-series\n"))
        << out();
    for (const char *name : {"y", "z", "w"})
      list.push_back(series_index(dset, name));
    list.insert(list.begin(), (int)list.size());
  }
  Record test(OptionFlags opt, int order = 2) {
    vemzo_print_reset_buffer(prn);
    return Record(johansen_test(order, list.data(), dset, opt, prn));
  }
  // The eigenvalue column of the printed rank table.
  std::vector<double> printed_eigenvalues() {
    std::istringstream in(out());
    std::string line;
    while (std::getline(in, line) && line.rfind("Rank Eigenvalue", 0) != 0) {
    }
    std::vector<double> ev;
    int rank = 0;
    double x = 0;
    while (std::getline(in, line) && std::istringstream(line) >> rank >> x)
      ev.push_back(x);
    return ev;
  }
  std::vector<int> list;
};

struct CaseRow {
  const char *option; // "" the default (unrestricted constant)
  int jcase;
  const char *r_tag; // reference.out's deterministic term of ca.jo
};

const CaseRow case_rows[] = {{"", 3, "none"}, {"R", 2, "const"}, {"C", 4, "trend"}};

// The eigenvalues agree with R and with the printout; the record says what
// was tested, over which range, and that nothing was estimated.
TEST_F(JohansenRecord, HoldsTheEigenvaluesOfEachCase) {
  const ReferenceValues ref = read_reference_values({"tsa/reference.out"});
  for (const CaseRow &c : case_rows) {
    SCOPED_TRACE(c.jcase);
    OptionFlags opt = *c.option ? vemzo_opt(*c.option) : 0;
    Record var = test(opt);
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(var->error, 0);
    ASSERT_NE(var->johansen_info, nullptr);
    const JohansenInfo &ji = *var->johansen_info;
    EXPECT_EQ(ji.det_case, c.jcase);
    EXPECT_EQ(ji.rank, 0);
    EXPECT_EQ(var->detail, nullptr);
    EXPECT_EQ(var->command, CMD_COINT2);
    EXPECT_EQ(var->order, 2);
    EXPECT_EQ(var->T, 118);
    EXPECT_EQ(var->sample_first, 2);
    EXPECT_EQ(var->sample_last, 119);
    ASSERT_NE(var->endog_list, nullptr);
    EXPECT_EQ(std::vector<int>(var->endog_list, var->endog_list + 4), list);

    const std::vector<double> ev = values(ji.eigenvalues);
    const std::vector<double> &want = ref.at(std::string("johansen trace ") + c.r_tag + " eigen");
    ASSERT_EQ(ev.size(), want.size());
    const std::vector<double> shown = printed_eigenvalues();
    ASSERT_EQ(shown.size(), ev.size()) << out();
    for (size_t i = 0; i < ev.size(); i++) {
      EXPECT_NEAR(ev[i], want[i], 1e-8) << i;
      EXPECT_NEAR(ev[i], shown[i], 5e-6) << i;
    }
    // beta: the lagged levels, then the restricted constant or trend
    ASSERT_NE(ji.beta, nullptr);
    EXPECT_EQ(ji.beta->rows, c.jcase == 3 ? 3 : 4);
    EXPECT_EQ(ji.beta->cols, 3);
    ASSERT_NE(ji.alpha, nullptr);
    EXPECT_EQ(ji.alpha->rows, 3);
    EXPECT_EQ(ji.alpha->cols, 3);
  }
}

// beta is normalised on y as printed (R: V with each column divided by its
// first element), and alpha beta' is the unrestricted Pi: the coefficients
// of the restricted terms when each difference is regressed on them, the
// lagged differences and the unrestricted terms.
TEST_F(JohansenRecord, AlphaAndBetaMakeTheUnrestrictedPi) {
  const ReferenceValues ref = read_reference_values({"tsa/reference.out"});
  const std::vector<double> &rbeta = ref.at("johansen beta z w");
  {
    Record var = test(0);
    ASSERT_NE(var, nullptr);
    const Eigen::MatrixXd beta = to_eigen(var->johansen_info->beta);
    for (int r = 0; r < 3; r++) {
      EXPECT_NEAR(beta(0, r), 1.0, 1e-12);
      EXPECT_NEAR(beta(1, r), rbeta[2 * r], 1e-8 * std::max(1.0, std::fabs(rbeta[2 * r])));
      EXPECT_NEAR(beta(2, r), rbeta[2 * r + 1], 1e-8 * std::max(1.0, std::fabs(rbeta[2 * r + 1])));
    }
  }
  for (const CaseRow &c : case_rows) {
    SCOPED_TRACE(c.jcase);
    Record var = test(*c.option ? vemzo_opt(*c.option) : 0);
    ASSERT_NE(var, nullptr);
    const Eigen::MatrixXd pi =
        to_eigen(var->johansen_info->alpha) * to_eigen(var->johansen_info->beta).transpose();
    // rows t = 2 .. 119: [y_{t-1}, restricted term], [dy_{t-1}], [constant]
    const int T = 118, m = c.jcase == 3 ? 3 : 4;
    Eigen::MatrixXd Y(120, 3), dY(T, 3), X(T, m + 3 + 1);
    for (int i = 0; i < 3; i++)
      for (int t = 0; t < 120; t++)
        Y(t, i) = dset->values[list[i + 1]][t];
    for (int r = 0; r < T; r++) {
      const int t = r + 2;
      dY.row(r) = Y.row(t) - Y.row(t - 1);
      X.block(r, 0, 1, 3) = Y.row(t - 1);
      if (m == 4)
        X(r, 3) = c.jcase == 2 ? 1.0 : t;
      X.block(r, m, 1, 3) = Y.row(t - 1) - Y.row(t - 2);
      X(r, m + 3) = c.jcase == 2 ? 0.0 : 1.0;
    }
    if (c.jcase == 2) // no unrestricted constant: drop the zero column
      X.conservativeResize(Eigen::NoChange, m + 3);
    const Eigen::MatrixXd B = X.colPivHouseholderQr().solve(dY);
    const Eigen::MatrixXd want = B.topRows(m).transpose();
    ASSERT_EQ(pi.rows(), want.rows());
    ASSERT_EQ(pi.cols(), want.cols());
    EXPECT_LT((pi - want).cwiseAbs().maxCoeff(), 1e-8 * std::max(1.0, want.cwiseAbs().maxCoeff()))
        << "alpha beta'\n"
        << pi << "\nleast squares\n"
        << want;
  }
}

// A run that fails gives a record with its error code and nothing else; a
// quiet run prints nothing and still fills the record.
TEST_F(JohansenRecord, FailuresCarryTheirCodeAndQuietRunsPrintNothing) {
  struct Bad {
    int order;
    OptionFlags opt;
    int nseries;
    int err;
  } bad[] = {{0, 0, 3, E_INVARG},
             {2, vemzo_opt('R') | vemzo_opt('T'), 3, E_BADCOMBO},
             {2, 0, 1, E_ARGS},
             {60, 0, 3, E_TOOFEW}};
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.err);
    std::vector<int> l(list.begin() + 1, list.begin() + 1 + b.nseries);
    l.insert(l.begin(), b.nseries);
    vemzo_print_reset_buffer(prn);
    Record var(johansen_test(b.order, l.data(), dset, b.opt, prn));
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(var->error, b.err);
    EXPECT_EQ(var->johansen_info, nullptr);
    EXPECT_EQ(var->endog_list, nullptr);
    EXPECT_EQ(var->detail, nullptr);
    EXPECT_EQ(out(), "");
  }
  Record var = test(vemzo_opt('Q'));
  ASSERT_NE(var, nullptr);
  EXPECT_EQ(var->error, 0);
  EXPECT_EQ(out(), "");
  ASSERT_NE(var->johansen_info, nullptr);
  EXPECT_EQ(values(var->johansen_info->eigenvalues).size(), 3u);
}

// Nothing reads estimates the record does not have: every accessor of
// coefficients, residuals, responses, forecasts, tests and plots refuses it.
TEST_F(JohansenRecord, VarAccessorsRefuseTheRecord) {
  Record rec = test(vemzo_opt('Q'));
  ASSERT_NE(rec, nullptr);
  VarSystem *var = rec.get();
  EXPECT_EQ(vemzo_VAR_get_n_equations(var), 3);
  EXPECT_EQ(vemzo_VAR_get_variable_number(var, 1), list[2]);
  EXPECT_EQ(vemzo_VECM_rank(var), 0);
  for (int code = VAR_MATRIX_ALPHA; code <= VAR_MATRIX_EIGEN; code++) {
    int err = 0;
    EXPECT_EQ(vemzo_VAR_get_matrix(var, code, &err), nullptr) << code;
    EXPECT_NE(err, 0) << code;
  }
  EXPECT_EQ(vemzo_VAR_get_residual_matrix(var), nullptr);
  using MatrixCall = std::function<Matrix *(int *)>;
  const MatrixCall matrix_calls[] = {
      [&](int *e) { return vemzo_VAR_get_impulse_responses(var, 0, 10, e); },
      [&](int *e) { return vemzo_VAR_get_irf_band(var, 0, 0, 10, 0.1, 100, dset, e); },
      [&](int *e) { return vemzo_VAR_get_fcast_decomp(var, 0, 10, e); },
      [&](int *e) { return vemzo_VAR_get_roots(var, e); },
  };
  for (const MatrixCall &call : matrix_calls) {
    int err = 0;
    EXPECT_EQ(call(&err), nullptr);
    EXPECT_NE(err, 0);
  }
  int err = 0;
  EXPECT_EQ(get_VAR_forecast(var, 0, 100, 119, 0, dset, 0, &err), nullptr);
  EXPECT_NE(err, 0);
  err = 0;
  EXPECT_EQ(vemzo_VECM_get_EC(var, 0, dset, &err), nullptr);
  EXPECT_NE(err, 0);
  err = 0;
  EXPECT_EQ(vemzo_VAR_omit_test(var, nullptr, dset, vemzo_opt('T'), prn, &err), nullptr);
  EXPECT_NE(err, 0);
  err = 0;
  EXPECT_EQ(var_restriction_set_start("b[1,1] = 1", var, &err), nullptr);
  EXPECT_NE(err, 0);
  int t1 = -1, t2 = -1;
  EXPECT_NE(vemzo_var_get_sample(var, &t1, &t2), 0);
  const std::function<int()> int_calls[] = {
      [&] { return vemzo_VAR_print(var, dset, 0, prn); },
      [&] { return vemzo_VAR_print_sigma(var, prn); },
      [&] { return vemzo_VAR_print_impulse_response(var, 0, 10, dset, prn); },
      [&] { return vemzo_VAR_print_fcast_decomp(var, 0, 10, dset, prn); },
      [&] { return vemzo_VAR_print_roots(var, prn); },
      [&] { return vemzo_VAR_wald_omit_test(var, nullptr, dset, vemzo_opt('T'), prn); },
      [&] { return vemzo_VAR_autocorrelation_test(var, 4, dset, 0, prn); },
      [&] { return vemzo_VAR_arch_test(var, 4, dset, 0, prn); },
      [&] { return vemzo_VAR_normality_test(var, 0, prn); },
      [&] { return vemzo_VAR_plot_impulse_response(var, 0, 0, 10, 0, dset, 0); },
      [&] { return vemzo_VAR_plot_FEVD(var, 0, 10, dset, 0); },
      [&] { return vemzo_VAR_roots_plot(var); },
      [&] { return vemzo_VECM_combined_EC_plot(var, dset); },
  };
  for (size_t i = 0; i < std::size(int_calls); i++)
    EXPECT_NE(int_calls[i](), 0) << "call " << i;
}

} // namespace
