// Estimation commands through the executor: printing, numbering, quiet runs,
// the working model and callback, errors, and the model accessors of the
// language. Expected values: R's lm on x = 1..5, y = 1 3 2 5 4
// (tests/fixtures/models/core/accessors.R); closed forms, tolerance 1e-9.
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/genr.h>
#include <vemzo/libset.h>
#include <vemzo/libvemzo.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

#include "tests/libvemzo/models/model_exec_fixture.h"

namespace {

// Gives x = 1..5 and y = 1, 3, 2, 5, 4. Both means are 3, Sxy = 8 and Sxx = 10, so the slope is
// 0.8 and the intercept 3 - 0.8 * 3 = 0.6.
const char *const data_script = "nulldata 5\n"
                                "series x = index\n"
                                "series y = index == 1 ? 1 : index == 2 ? 3 : index == 3 ? 2 : "
                                "index == 4 ? 5 : 4\n";

TEST_F(ModelExecTest, AccessorsMatchR) {
  ASSERT_EQ(run(data_script), 0) << vemzo_errmsg_get();
  // Indexes in the script count from 1, so $coeff[1] is the constant and $coeff[2] the slope on x.
  // The bundle lines read the same statistics by a second route.
  ASSERT_EQ(run("ols y const x --quiet\n"
                "scalar a = $coeff[1]\n"
                "scalar b = $coeff[2]\n"
                "scalar se1 = $stderr[1]\n"
                "scalar se2 = $stderr[2]\n"
                "scalar v12 = $vcv[1,2]\n"
                "scalar v22 = $vcv[2,2]\n"
                "scalar ess = $ess\n"
                "scalar r2 = $rsq\n"
                "scalar ar2 = $adjrsq\n"
                "scalar s = $sigma\n"
                "scalar df = $df\n"
                "scalar lnl = $lnl\n"
                "scalar nobs = $T\n"
                "scalar k = $ncoeff\n"
                "scalar trsq = $trsq\n"
                "scalar yb = $ybar\n"
                "series u = $uhat\n"
                "series f = $yhat\n"
                "scalar u3 = u[3]\n"
                "scalar f5 = f[5]\n"
                "scalar ssr = sum(u^2)\n"
                "bundle B = $model\n"
                "scalar br2 = B.rsq\n"
                "scalar bT = B.T\n"
                "series bu = B.uhat\n"
                "scalar bu2 = bu[2]\n"),
            0)
      << vemzo_errmsg_get();
  EXPECT_EQ(out(), ""); // --quiet prints nothing
  struct Case {
    const char *name;
    // The fitted values are 1.4, 2.2, 3, 3.8, 4.6 and the residuals -0.4, 0.8, -1, 1.2, -0.6.
    // Their squares sum to 3.6, which gives sigma = sqrt(3.6 / 3) and a slope variance of 1.2 / 10
    // = 0.12. $trsq is 5 * 0.64 = 3.2.
    double expected;
  } cases[] = {
      // accessors.R: coef(summary(lm(y ~ x))), vcov, deviance, logLik...
      {"a", 0.6},
      {"b", 0.8},
      {"se1", 1.148912529307605},
      {"se2", 0.346410161513775},
      {"v12", -0.36},
      {"v22", 0.12},
      {"ess", 3.6},
      {"r2", 0.64},
      {"ar2", 0.52},
      {"s", 1.09544511501033},
      {"df", 3},
      {"lnl", -6.27343249859327},
      {"nobs", 5},
      {"k", 2},
      {"trsq", 3.2},
      {"yb", 3},
      {"u3", -1.0},
      {"f5", 4.6},
      {"ssr", 3.6},
      {"br2", 0.64},
      {"bT", 5},
      {"bu2", 0.8},
  };
  for (const Case &c : cases) {
    double got = scalar(c.name);
    // The tolerance is relative for values above 1 in size and absolute below that.
    EXPECT_NEAR(got, c.expected, 1e-9 * std::max(1.0, std::fabs(c.expected))) << c.name;
  }
  // the last model and the working model are separate records
  Model *last = get_last_model();
  ASSERT_NE(last, nullptr);
  EXPECT_NE(last, working);
  // The number is 1 because the fixture resets the model count before each test.
  EXPECT_EQ(last->id, 1);
  ASSERT_EQ(working->n_coeffs, 2);
  EXPECT_NEAR(working->coeffs[1], 0.8, 1e-12);
  // Separate coefficient arrays mean that freeing or refilling one record leaves the other intact.
  EXPECT_NE(working->coeffs, last->coeffs);
}

TEST_F(ModelExecTest, AccessorErrors) {
  ASSERT_EQ(run(data_script), 0) << vemzo_errmsg_get();
  // no model yet
  EXPECT_EQ(run("scalar z = $ess\n"), E_NOMODEL);
  ASSERT_EQ(run("ols y const x --quiet\n"), 0) << vemzo_errmsg_get();
  // cross-section data: no residual autocorrelation for this model
  EXPECT_EQ(run("scalar r = $rho\n"), E_BADSTAT);
  // the dataset no longer has the length of estimation
  ASSERT_EQ(run("smpl x > 2 --restrict\n"), 0) << vemzo_errmsg_get();
  // Three observations are left in the dataset, and the stored residuals belong to five.
  EXPECT_EQ(run("series u = $uhat\n"), E_DATA);
  // scalars stay available
  EXPECT_EQ(run("scalar e = $ess\n"), 0) << vemzo_errmsg_get();
  EXPECT_NEAR(scalar("e"), 3.6, 1e-9);
}

TEST_F(ModelExecTest, PrintsNumberedModels) {
  ASSERT_EQ(run(data_script), 0) << vemzo_errmsg_get();
  ASSERT_EQ(run("ols y const x\n"), 0) << vemzo_errmsg_get();
  std::string s = out();
  // Position 0 means that the output begins with this text; a match further on would not do.
  EXPECT_EQ(s.find("Model 1: OLS, using observations 1-5\nDependent variable: y\n"), 0u) << s;
  EXPECT_NE(s.find("R-squared"), std::string::npos) << s;
  // The arrow gives the model a name, checked below, and the number goes on from the first run.
  // Finding Model 2 at position 0 also needs out() to be free of the first run's text.
  ASSERT_EQ(run("m2 <- ols y const x --simple-print --vcv\n"), 0) << vemzo_errmsg_get();
  s = out();
  EXPECT_EQ(s.find("Model 2: OLS, using observations 1-5\n"), 0u) << s;
  EXPECT_EQ(s.find("R-squared"), std::string::npos) << s; // simple print: the table only
  // the --vcv block: accessors.R vcov(m)
  EXPECT_NE(s.find("Covariance matrix of regression coefficients:\n\n"
                   "         const             x\n"
                   "          1.32         -0.36  const\n"
                   "                        0.12  x\n"),
            std::string::npos)
      << s;
  ASSERT_NE(get_last_model(), nullptr);
  EXPECT_STREQ(get_last_model()->name, "m2");
  EXPECT_EQ(get_last_model()->id, 2);
  // The model used the full dataset, so there is no subsample to record.
  EXPECT_EQ(get_last_model()->sample_mask, nullptr);
}

TEST_F(ModelExecTest, SubsampledModelRecordsItsMask) {
  ASSERT_EQ(run(data_script), 0) << vemzo_errmsg_get();
  ASSERT_EQ(run("smpl x != 3 --restrict\nols y const x\n"), 0) << vemzo_errmsg_get();
  Model *m = get_last_model();
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->sample_mask, nullptr);
  // The mask has one entry for each observation of the full dataset, five here, although only four
  // were used. Index 2 is the excluded x = 3.
  ASSERT_EQ(m->sample_mask_len, 5);
  EXPECT_EQ(m->sample_mask[2], 0);
  EXPECT_EQ(m->sample_mask[3], 1);
  // While the restriction holds, the dataset matches the sample of the model. Once the full range
  // is restored below, the same check must report a problem.
  EXPECT_FALSE(model_sample_problem(m, dset));
  EXPECT_NE(out().find("using observations 1-4 (n = 4)"), std::string::npos) << out();
  ASSERT_EQ(run("smpl --full\n"), 0) << out();
  EXPECT_TRUE(model_sample_problem(m, dset));
}

// The callback is a plain function and cannot reach the fixture, so it leaves what it received in
// these globals. -1 marks that no call has come yet.
int g_callback_kind = -1;
Model *g_callback_model = nullptr;
int record_callback(ExecState *, void *ptr, int kind) {
  g_callback_kind = kind;
  // The cast holds only for the model kind, which the test confirms through the recorded kind.
  g_callback_model = static_cast<Model *>(ptr);
  return 0;
}

TEST_F(ModelExecTest, CallbackGetsTheModel) {
  ASSERT_EQ(run(data_script), 0) << vemzo_errmsg_get();
  vemzo_exec_state_set_callback(&state, record_callback, 0);
  ASSERT_EQ(run("ols y const x --quiet\n"), 0) << vemzo_errmsg_get();
  EXPECT_EQ(g_callback_kind, EXEC_CB_MODEL);
  EXPECT_EQ(g_callback_model, get_last_model());
  // Detaches the callback so that the state does not keep it beyond this test.
  vemzo_exec_state_set_callback(&state, nullptr, 0);
}

TEST_F(ModelExecTest, FailuresKeepTheLastModelAndItsNumber) {
  ASSERT_EQ(run(data_script), 0) << vemzo_errmsg_get();
  ASSERT_EQ(run("ols y const x --quiet\n"), 0) << vemzo_errmsg_get();
  // The address is kept to show that the failed command neither replaces nor clears the last
  // model.
  Model *first = get_last_model();
  // LIML is not available: the estimator's own error comes back
  EXPECT_EQ(run("tsls y const x ; const x --liml\n"), E_NOTIMP);
  EXPECT_NE(out().find("LIML"), std::string::npos) << out();
  EXPECT_EQ(get_last_model(), first);
  ASSERT_EQ(run("ols y const x\n"), 0) << vemzo_errmsg_get();
  // The quiet run took number 1 and the failed one took none, so this model is number 2.
  EXPECT_EQ(out().find("Model 2: OLS"), 0u) << out();
}

TEST_F(ModelExecTest, NoDataset) {
  // The line and the command index are set by hand and go straight to vemzo_cmd_exec, without
  // run() and without a script that would create a dataset first.
  g_strlcpy(line.data(), "ols", VEMZO_MAXLINE);
  cmd.ci = CMD_OLS;
  EXPECT_EQ(vemzo_cmd_exec(&state, dset), E_NODATA);
  // SetUp cleared the last model, and the refused command must leave it that way.
  EXPECT_EQ(get_last_model(), nullptr);
}

} // namespace
