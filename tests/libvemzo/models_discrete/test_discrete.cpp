// Logit, probit (binary, ordered, multinomial), Poisson and negative binomial
// against reference values from R (tests/fixtures/models/discrete/
// make_discrete.R, printed in expected.txt), and the errors for data these
// estimators cannot use.
#include <vemzo/command.h>
#include <vemzo/csvfile.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/handles.h>
#include <vemzo/model.h>
#include <vemzo/uservar.h>

#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using vemzo::ModelPtr;
using vemzo::own_model;

// Series of discrete.csv (0 is the constant).
enum { X1 = 1, X2, D, YL, YP, YO, YM, YC, YN, EXPO, CL };

// The letters are read per command: OPT_M asks logit for the multinomial model but the negative
// binomial for its NB1 form, and OPT_C takes its cluster series from a value set beforehand with
// set_optval_string.
const OptionFlags OPT_C = vemzo_opt('C');
const OptionFlags OPT_E = vemzo_opt('E');
const OptionFlags OPT_M = vemzo_opt('M');
const OptionFlags OPT_P = vemzo_opt('P');
const OptionFlags OPT_R = vemzo_opt('R');

// Each test gets its own copy of the dataset read from the csv file, so a test may add or
// overwrite series, as the collinearity test does, without changing what the others see.
class Discrete : public ::testing::Test {
protected:
  void SetUp() override {
    int err = 0;
    dset = csv_read_dataset(fixture_path("models/discrete/discrete.csv").c_str(), nullptr, 0,
                            nullptr, &err);
    ASSERT_NE(dset, nullptr) << vemzo_errmsg_get();
    // Twelve is the constant plus the eleven series of the enum, whose last member CL is 11. The
    // count and the name check on CL make a changed csv layout fail here instead of as wrong
    // estimates later.
    ASSERT_EQ(dset->series_count, 12);
    ASSERT_STREQ(dset->series_names[CL], "cl");
  }
  // Runs after the test body has returned, so the ModelPtr locals are released before the dataset
  // they were estimated from.
  void TearDown() override { destroy_dataset(dset); }
  Dataset *dset = nullptr;
};

void expect_rel(double got, double want, double tol, const std::string &what) {
  EXPECT_NEAR(got, want, tol * std::max(1.0, std::fabs(want))) << what;
}

// Matches the whole label, so the strings in the tests must repeat the library's wording exactly.
// The result points into the model's own array and is valid only as long as that model lives; null
// means no such item.
const ModelStat *find_stat(const Model &m, const char *label) {
  for (int i = 0; i < m.n_stats; i++)
    if (strcmp(m.stats[i].label, label) == 0)
      return &m.stats[i];
  return nullptr;
}

// The name is copied into a std::string before buf goes out of scope, so the result stays valid if
// the library returned a pointer to buf.
std::string param_name(const Model &m, const Dataset *d, int i) {
  char buf[VNAMELEN];
  return vemzo_model_get_param_name(&m, d, i, buf);
}

// One estimation and its expected results. The fields feed estimate() directly, so a new model
// needs only a new row in ref_cases.
struct RefCase {
  const char *what;
  int ci;
  OptionFlags opt;
  // The first element counts the terms that follow, then come the dependent variable and the
  // regressors. In the exposure case the 7 counts the -100 separator and the exposure series too.
  std::vector<int> list;
  // Both follow the coefficient order of the model: slopes and then cut points for ordered models,
  // a block of four for outcome 2 and another for outcome 3 in the multinomial one, and alpha
  // after the regressors for the negative binomial.
  std::vector<double> coef, se;
  // A NaN in lr means that there is no reference value and the chi-square is not compared, as for
  // NB1.
  double lnl, lr;
  // Counts slopes only, not constants, cut points or alpha. The multinomial case has 6: three
  // regressors in each of two equations.
  int df_num;
  double se_tol; // polr's standard errors come from a numerical Hessian
};

// Values printed by make_discrete.R.
const RefCase ref_cases[] = {
    {"logit",
     CMD_LOGIT,
     0,
     {5, YL, 0, X1, X2, D},
     {-0.41896945072802927, 0.77797850598909379, -0.34172058789311183, 0.42619087125862476},
     {0.18877537152733831, 0.13648640869431009, 0.15024614375689391, 0.26073072684031579},
     -181.03049928249484,
     45.454961029925755,
     3,
     1e-6},
    {"probit",
     CMD_PROBIT,
     0,
     {5, YP, 0, X1, X2, D},
     {0.21046455874995834, 0.53572385091714037, -0.42813873660773094, 0.45613873751682082},
     {0.117365029492233, 0.084217199193524675, 0.095769016673039803, 0.16376505372211347},
     -171.2459442095778,
     69.065991732268174,
     3,
     1e-6},
    {"ordered logit",
     CMD_LOGIT,
     0,
     {4, YO, X1, X2, D},
     {0.86917388530229778, -0.59289569940899001, 0.30338209416666267, -1.220996149886159,
      0.088929290531354344, 1.6225808938050668},
     {0.11331869862210163, 0.12978527593473774, 0.22265096267265264, 0.18540819699430944,
      0.17291837413715144, 0.20120237961881063},
     -370.51340569647408,
     82.139953557623016,
     3,
     1e-5},
    {"ordered probit",
     CMD_PROBIT,
     0,
     {4, YO, X1, X2, D},
     {0.52113261722996718, -0.36601380718735865, 0.18196420934729776, -0.73717202250725233,
      0.052955933052439286, 0.96796445322492519},
     {0.065063628039570692, 0.076125641430595178, 0.1315935749348224, 0.10958872232295945,
      0.10482653156132705, 0.11598760606432069},
     -369.23614471321525,
     84.694475524140671,
     3,
     1e-5},
    {"multinomial logit",
     CMD_LOGIT,
     OPT_M,
     {5, YM, 0, X1, X2, D},
     {0.01701522337622428, 0.9749619759984155, -0.80284038891034637, 0.21278560453680986,
      -0.45368065719978118, -0.5031944380907718, 0.30902522474677441, 0.91299880903574626},
     {0.2277850836782814, 0.18969122251401216, 0.20354907094112162, 0.34409561206969003,
      0.24367817440222425, 0.15842769169966997, 0.18208500615214362, 0.31010934774863613},
     -275.15608711309079,
     106.23638059065877,
     6,
     1e-6},
    {"poisson with exposure",
     CMD_POISSON,
     0,
     {7, YC, 0, X1, X2, D, -100, EXPO},
     {0.38583580136727058, 0.38569574608861051, -0.35586435708042236, 0.10714456160097248},
     {0.054265368947621982, 0.032995015506628131, 0.042223853418576124, 0.073306637534296198},
     -516.17257689713722,
     214.18353711957025,
     3,
     1e-6},
    {"negbin NB2",
     CMD_NEGBIN,
     0,
     {5, YN, 0, X1, X2, D},
     {0.44283248186910784, 0.46202476838556256, -0.084296668287657972, 0.2743370640400068,
      0.66266340134852919},
     {0.098699003798287721, 0.061836973696898188, 0.075195592810276032, 0.13178896079080274,
      0.11062770016438736},
     -537.9910351457828,
     59.919880686398756,
     3,
     1e-6},
    {"negbin NB1",
     CMD_NEGBIN,
     OPT_M,
     {5, YN, 0, X1, X2, D},
     {0.52611262714225493, 0.40448930834120989, -0.11382396642799063, 0.20579053190578581,
      1.3567107841660011},
     {0.096707674742251601, 0.057068061623931431, 0.068797907508109019, 0.12111777409634182,
      0.24369231357495419},
     -544.45402669449368,
     NAN,
     3,
     1e-6},
};

// Chooses the estimator by command so that tables can mix all the models. The two functions take
// the dataset and the command in opposite orders, which is easy to get wrong when calling them
// directly.
Model estimate(int ci, const int *list, Dataset *d, OptionFlags opt) {
  if (ci == CMD_POISSON || ci == CMD_NEGBIN)
    return count_model(list, ci, d, opt, nullptr);
  return logit_probit(list, d, ci, opt, nullptr);
}

TEST_F(Discrete, EstimatesMatchR) {
  for (const RefCase &c : ref_cases) {
    SCOPED_TRACE(c.what);
    // own_model takes over the Model returned by value, so each pass releases its estimates, also
    // when an ASSERT leaves the test early.
    ModelPtr m = own_model(estimate(c.ci, c.list.data(), dset, c.opt));
    ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
    // This has to stop the test on a mismatch, because the loop below indexes the expected vectors
    // by the model's own coefficient count.
    ASSERT_EQ(m->n_coeffs, static_cast<int>(c.coef.size()));
    // With k coefficients the covariance is a k by k array, so element i * (k + 1) lies on its
    // diagonal: for k = 4 and i = 2 that is element 10, row 2 and column 2 counted from 0.
    for (int i = 0; i < m->n_coeffs; i++) {
      expect_rel(m->coeffs[i], c.coef[i], 1e-6, "coefficient " + std::to_string(i));
      // Unlike expect_rel this tolerance is purely relative, since standard errors are well below
      // 1: 0.11 with 1e-5 allows about 1e-6.
      EXPECT_NEAR(m->std_errors[i], c.se[i], c.se_tol * c.se[i]) << "se " << i;
      // the covariance holds the squared standard errors
      EXPECT_NEAR(m->covariance_data[i * (m->n_coeffs + 1)], m->std_errors[i] * m->std_errors[i],
                  1e-12);
    }
    expect_rel(m->log_likelihood, c.lnl, 1e-9, "lnL");
    // A comparison with NaN fails whatever the model holds, so a missing reference has to be
    // skipped explicitly.
    if (!std::isnan(c.lr)) {
      // For these models fstat carries the likelihood ratio statistic against the restricted
      // model, and chisq_test marks it as a chi-square instead of an F.
      expect_rel(m->fstat, c.lr, 1e-6, "LR chi-square");
      EXPECT_EQ(m->chisq_test, 1);
    }
    EXPECT_EQ(m->df_num, c.df_num);
    EXPECT_EQ(m->use_normal, 1);
    EXPECT_EQ(m->n_used_obs, 300);
    // Cut points and alpha use up degrees of freedom like any coefficient: 295 remain for the
    // negative binomial with 5 parameters, 294 for the ordered models with 6 and 292 for the
    // multinomial with 8.
    EXPECT_EQ(m->resid_df, 300 - m->n_coeffs);
  }
}

TEST_F(Discrete, BinaryLogitStatisticsAndSlopes) {
  int list[] = {5, YL, 0, X1, X2, D};
  ModelPtr m = own_model(logit_probit(list, dset, CMD_LOGIT, 0, nullptr));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  // Both measures follow from the logit reference case: lnL is -181.030 and LR 45.455, so the
  // constant-only lnL is -181.030 - 22.727 = -203.758. McFadden is 1 - 181.030 / 203.758 = 0.1115,
  // and the adjusted form adds the 4 parameters to 181.030, giving 0.0919.
  expect_rel(m->r_squared, 0.11154154815214967, 1e-8, "McFadden");
  expect_rel(m->adj_r_squared, 0.091910415158113712, 1e-8, "adjusted McFadden");
  // With -2 lnL = 362.061, n = 300 and k = 4 the criteria add 2k = 8 for AIC, k ln(n) = 22.815 for
  // BIC and 2k ln(ln(n)) = 13.929 for HQC, in this order in the array.
  expect_rel(m->info_criteria[0], 370.06099856498969, 1e-9, "AIC");
  expect_rel(m->info_criteria[1], 384.87612846361446, 1e-9, "BIC");
  expect_rel(m->info_criteria[2], 375.99003493943457, 1e-9, "HQC");
  EXPECT_EQ(vemzo_model_get_int(m.get(), "binary"), 1);

  int type = 0;
  size_t size = 0;
  auto *slopes = static_cast<double *>(vemzo_model_get_data_full(m.get(), "slopes", &type, &size));
  ASSERT_NE(slopes, nullptr);
  EXPECT_EQ(type, MODEL_DATA_DOUBLE_ARRAY);
  // The size is in bytes. There is one slot per coefficient, constant included, so a slope has the
  // same index as its coefficient.
  EXPECT_EQ(size, 4 * sizeof(double));
  EXPECT_TRUE(std::isnan(slopes[0])); // the constant has none
  // continuous regressors f(xbar'b) b, the dummy d by the discrete change
  const double want[] = {0.1872844465326601, -0.082263135394737827, 0.10311695078573024};
  // want leaves out the constant, hence the shift by one. For x1 the slope is the density at the
  // means times the coefficient: 0.24073 * 0.77798 = 0.18728. The same product for the dummy would
  // be 0.1026, not the 0.1031 expected.
  for (int j = 0; j < 3; j++)
    expect_rel(slopes[j + 1], want[j], 1e-6, "slope " + std::to_string(j + 1));

  const ModelStat *cp = find_stat(*m, "Number of cases 'correctly predicted'");
  ASSERT_NE(cp, nullptr);
  // 205 of the 300 observations, so 68.3 percent. This item is compared through its formatted
  // text, the density below through its number.
  EXPECT_STREQ(cp->text, "205 (68.3%)");
  const ModelStat *fb = find_stat(*m, "f(beta'x) at mean of independent vars");
  ASSERT_NE(fb, nullptr);
  expect_rel(fb->value, 0.2407321604528822, 1e-6, "f(beta'x)");
  // fitted values are probabilities, residuals y - p
  EXPECT_NEAR(m->yhat[0] + m->uhat[0], dset->values[YL][0], 1e-12);
  EXPECT_GT(m->yhat[0], 0);
  EXPECT_LT(m->yhat[0], 1);

  // option P: p-values in the table, so no slopes item
  m = own_model(logit_probit(list, dset, CMD_LOGIT, OPT_P, nullptr));
  // Assigning to m has released the first model, so cp and fb, which point into it, must not be
  // used from here on.
  ASSERT_EQ(m->error, 0);
  EXPECT_EQ(vemzo_model_get_data(m.get(), "slopes"), nullptr);
}

TEST_F(Discrete, ProbitSlopes) {
  int list[] = {5, YP, 0, X1, X2, D};
  ModelPtr m = own_model(logit_probit(list, dset, CMD_PROBIT, 0, nullptr));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  auto *slopes = static_cast<double *>(vemzo_model_get_data(m.get(), "slopes"));
  ASSERT_NE(slopes, nullptr);
  // The density 0.39213 checked below times the x1 coefficient 0.53572 gives 0.21007. The dummy's
  // 0.17555 is again the change from 0 to 1; the derivative would give 0.17887.
  const double want[] = {0.2100726941831815, -0.16788548377936693, 0.17554563878991869};
  for (int j = 0; j < 3; j++)
    expect_rel(slopes[j + 1], want[j], 1e-6, "slope " + std::to_string(j + 1));
  const ModelStat *fb = find_stat(*m, "f(beta'x) at mean of independent vars");
  ASSERT_NE(fb, nullptr);
  expect_rel(fb->value, 0.39212869433299347, 1e-6, "phi(beta'x)");
}

TEST_F(Discrete, RobustCovariances) {
  // QML sandwich (sandwich::vcovHC HC0) and clustered (vcovCL, G/(G-1))
  struct Case {
    int ci;
    std::vector<int> list;
    // OPT_R alone asks for the sandwich and OPT_C for clustering; OPT_M is combined with either to
    // choose the multinomial or NB1 model.
    OptionFlags opt;
    // For the clustered cases the factor G/(G-1) with 25 clusters is 25/24 on the covariance,
    // which raises the standard errors by about 2.1 percent.
    std::vector<double> se;
    const char *vcv_name;
  } cases[] = {
      {CMD_LOGIT,
       {5, YL, 0, X1, X2, D},
       OPT_R,
       {0.18569362348980498, 0.13052134035640817, 0.14885500015155559, 0.25663563360183533},
       "QML"},
      {CMD_LOGIT,
       {5, YL, 0, X1, X2, D},
       OPT_C,
       {0.19273990827132131, 0.14470197892654466, 0.12677506501283639, 0.29462164811126312},
       "Clustered by cl (25 clusters)"},
      {CMD_POISSON,
       {7, YC, 0, X1, X2, D, -100, EXPO},
       OPT_R,
       {0.055224803607774701, 0.028999670853316371, 0.042151452607076971, 0.073357750802185845},
       "QML"},
      {CMD_NEGBIN,
       {5, YN, 0, X1, X2, D},
       OPT_R,
       {0.098081149878782789, 0.068681032422704874, 0.076826765337760144, 0.13585876211490558,
        0.11578479055102257},
       "QML"},
      {CMD_NEGBIN,
       {5, YN, 0, X1, X2, D},
       OPT_C | OPT_M,
       {0.091554551703421791, 0.052174073674919871, 0.07767900035172802, 0.11592941716612169,
        0.22934204077328335},
       "Clustered by cl (25 clusters)"},
      {CMD_LOGIT,
       {4, YO, X1, X2, D},
       OPT_R,
       {0.11084658284021491, 0.12939122649743082, 0.22835334115452699, 0.18276938394852679,
        0.1742444806161178, 0.1940013984848652},
       "QML"},
      {CMD_LOGIT,
       {5, YM, 0, X1, X2, D},
       OPT_R | OPT_M,
       {0.22063694097007516, 0.18930863697269143, 0.19349668253550159, 0.34671284982301237,
        0.25278142472998649, 0.15470716243737703, 0.17929113254923679, 0.30605895076051814},
       "QML"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.ci) + " " + c.vcv_name);
    // The cluster series is not an argument of the estimator but a value stored for a command and
    // option, so it must be set for this very command before the estimation.
    if (c.opt & OPT_C) {
      ASSERT_EQ(set_optval_string(c.ci, OPT_C, "cl"), 0);
    }
    ModelPtr m = own_model(estimate(c.ci, c.list.data(), dset, c.opt));
    ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
    ASSERT_EQ(m->n_coeffs, static_cast<int>(c.se.size()));
    // the numerical Jacobians and Hessians of the R side hold about 1e-7
    for (int i = 0; i < m->n_coeffs; i++)
      EXPECT_NEAR(m->std_errors[i], c.se[i], 1e-6 * c.se[i]) << i;
    ASSERT_NE(m->vcv_name, nullptr);
    EXPECT_STREQ(m->vcv_name, c.vcv_name);
  }
  // an unknown cluster series is an error, not a silent classical covariance
  set_optval_string(CMD_LOGIT, OPT_C, "nosuch");
  int list[] = {5, YL, 0, X1, X2, D};
  ModelPtr m = own_model(logit_probit(list, dset, CMD_LOGIT, OPT_C, nullptr));
  EXPECT_EQ(m->error, E_DATA);
}

TEST_F(Discrete, OrderedModelNamesCutsAndDropsTheConstant) {
  int list[] = {5, YO, 0, X1, X2, D};
  ModelPtr m = own_model(logit_probit(list, dset, CMD_LOGIT, 0, nullptr));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  // Three slopes and three cut points: four ordered outcomes need one cut fewer than there are
  // outcomes.
  ASSERT_EQ(m->n_coeffs, 6);
  EXPECT_EQ(m->has_const, 0);
  EXPECT_EQ(vemzo_model_get_int(m.get(), "ordered"), 1);
  EXPECT_EQ(vemzo_model_get_int(m.get(), "binary"), 0);
  EXPECT_EQ(param_name(*m, dset, 0), "x1");
  // The cut points follow the slopes, so with three regressors the first cut is coefficient 3 and
  // the last one 5.
  EXPECT_EQ(param_name(*m, dset, 3), "cut1");
  EXPECT_EQ(param_name(*m, dset, 5), "cut3");
  // strstr on a null pointer is undefined, so missing notes must end the test here.
  ASSERT_NE(m->notes, nullptr);
  EXPECT_NE(strstr(m->notes, "constant was dropped"), nullptr);
  // the same estimates as without the constant in the list
  expect_rel(m->coeffs[3], -1.220996149886159, 1e-6, "cut1");
  // the constant is gone from the model's list too
  int *xl = vemzo_model_get_x_list(m.get());
  // The list belongs to the caller, who frees it with g_free. Its first element is the count, 3
  // after the constant has gone, and the regressors start at index 1.
  ASSERT_NE(xl, nullptr);
  EXPECT_EQ(xl[0], 3);
  EXPECT_EQ(xl[1], X1);
  g_free(xl);
}

TEST_F(Discrete, MultinomialItems) {
  int list[] = {5, YM, 0, X1, X2, D};
  ModelPtr m = own_model(logit_probit(list, dset, CMD_LOGIT, OPT_M, nullptr));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  EXPECT_EQ(vemzo_model_get_int(m.get(), "multinom"), 1);
  int type = 0;
  auto *yv = static_cast<Matrix *>(vemzo_model_get_data_full(m.get(), "yvals", &type, nullptr));
  ASSERT_NE(yv, nullptr);
  EXPECT_EQ(type, MODEL_DATA_MATRIX);
  // The product accepts the outcome values as a row or as a column; either way val holds them in
  // ascending order from 1 to 3.
  ASSERT_EQ(yv->rows * yv->cols, 3);
  EXPECT_EQ(yv->val[0], 1);
  EXPECT_EQ(yv->val[2], 3);
  // Outcome 1 is the base and has no coefficients, so names start with outcome 2. Each equation
  // has four terms, which makes index 5 the second term, x1, of outcome 3.
  EXPECT_EQ(param_name(*m, dset, 0), "2:const");
  EXPECT_EQ(param_name(*m, dset, 5), "3:x1");
  // fitted values are the most probable outcomes
  for (int t = 0; t < 300; t++)
    EXPECT_TRUE(m->yhat[t] == 1 || m->yhat[t] == 2 || m->yhat[t] == 3);
}

TEST_F(Discrete, CountModelTestsAndItems) {
  int list[] = {7, YC, 0, X1, X2, D, -100, EXPO};
  ModelPtr m = own_model(count_model(list, CMD_POISSON, dset, 0, nullptr));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  ASSERT_EQ(m->n_tests, 1);
  // Cameron-Trivedi regression test (AER::dispersiontest, trafo = 2)
  expect_rel(m->tests[0].value, 0.18370708230085231, 1e-6, "overdispersion z");
  // The p-value is the upper tail of the normal, since only overdispersion counts against Poisson:
  // z = 0.184 gives about 0.427.
  EXPECT_NEAR(m->tests[0].pvalue, 0.5 * std::erfc(0.18370708230085231 / std::sqrt(2.0)), 1e-6);
  EXPECT_EQ(vemzo_model_get_int(m.get(), "offset_var"), EXPO);
  // fitted values are the means, exposure included
  EXPECT_NEAR(m->yhat[0] + m->uhat[0], dset->values[YC][0], 1e-10);

  int nlist[] = {5, YN, 0, X1, X2, D};
  m = own_model(count_model(nlist, CMD_NEGBIN, dset, 0, nullptr));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  EXPECT_EQ(param_name(*m, dset, 4), "alpha");
  // The statistic is twice the gain in log-likelihood over Poisson. With the NB2 value -537.991,
  // an LR of 131.911 puts the Poisson fit at about -603.946. The p-value is halved because alpha =
  // 0 lies on the edge of the parameter space.
  ASSERT_EQ(m->n_tests, 1);
  // LR against the Poisson fit of the same regressors, half chi-square(1) p-value
  expect_rel(m->tests[0].value, 131.91063640957077, 1e-6, "LR alpha = 0");
  // glm.nb's own (theta-only) standard error of 1/theta agrees closely too
  EXPECT_NEAR(m->std_errors[4], 0.11055285979213868, 2e-3);
}

TEST_F(Discrete, CollinearRegressorIsDroppedAndNamed) {
  // x3 = 2 x1 - d adds nothing: it goes, and the estimates stay those of R
  int v = dset->series_count;
  // v was taken from the count before the addition, which is the index the new series gets.
  ASSERT_EQ(dataset_add_series(dset, 1), 0);
  dataset_rename_series(dset, v, "x3");
  for (int t = 0; t < dset->obs_count; t++)
    dset->values[v][t] = 2 * dset->values[X1][t] - dset->values[D][t];
  int list[] = {6, YL, 0, X1, X2, D, v};
  ModelPtr m = own_model(logit_probit(list, dset, CMD_LOGIT, 0, nullptr));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  ASSERT_EQ(m->n_coeffs, 4);
  ASSERT_NE(m->dropped_list, nullptr);
  // dropped_list is a counted list like the argument lists: one entry, then the number of the
  // series that went.
  EXPECT_EQ(m->dropped_list[0], 1);
  EXPECT_EQ(m->dropped_list[1], v);
  expect_rel(m->coeffs[1], 0.77797850598909379, 1e-6, "x1");

  // in an ordered model the cut points stand for the constant: a regressor
  // constant in the sample goes too
  for (int t = 0; t < dset->obs_count; t++)
    dset->values[v][t] = 2.0;
  int olist[] = {5, YO, X1, X2, D, v};
  m = own_model(logit_probit(olist, dset, CMD_LOGIT, 0, nullptr));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  // The three slopes and three cuts remain, as in the ordered reference case, so the added series
  // leaves no coefficient behind.
  ASSERT_EQ(m->n_coeffs, 6);
  ASSERT_NE(m->dropped_list, nullptr);
  EXPECT_EQ(m->dropped_list[1], v);
  expect_rel(m->coeffs[3], -1.220996149886159, 1e-6, "cut1");
}

// A small dataset for the error cases: const, y, x, z over n observations.
vemzo::DatasetPtr small_data(const std::vector<double> &y, const std::vector<double> &x,
                             const std::vector<double> &z = {}) {
  const int n = static_cast<int>(y.size());
  // Four series including the constant at index 0, which is not filled here; create_new_dataset is
  // relied on for it.
  vemzo::DatasetPtr d(create_new_dataset(4, n, 0));
  dataset_rename_series(d.get(), 1, "y");
  dataset_rename_series(d.get(), 2, "x");
  dataset_rename_series(d.get(), 3, "z");
  for (int t = 0; t < n; t++) {
    d->values[1][t] = y[t];
    d->values[2][t] = x[t];
    // Without a z the third regressor is a fixed sine sequence, which varies and gives the same
    // data on each run.
    d->values[3][t] = z.empty() ? std::sin(3.0 * t) : z[t];
  }
  return d;
}

TEST(DiscreteErrors, DataTheEstimatorsCannotUse) {
  const std::vector<double> x = {0.5, -1.2, 0.3, 2.2, -0.7, 1.1, -0.2, 0.9, -1.5, 0.1};
  struct Case {
    const char *what;
    int ci;
    OptionFlags opt;
    // In the separation case neither regressor is enough alone, but x + z is at least 0.3 where y
    // is 1 and at most -0.4 where y is 0, so the coefficients could grow without bound. In the
    // dummy case x = 1 occurs only with y = 1, while x = 0 occurs with both outcomes.
    std::vector<double> y, x, z;
    int err;
    const char *msg; // part of the message
  } cases[] = {
      {"x splits the outcomes",
       CMD_LOGIT,
       0,
       {0, 0, 0, 1, 0, 1, 0, 1, 0, 1},
       {0.1, 0.2, 0.3, 1.5, 0.0, 1.2, -1, 0.9, -2, 0.8},
       {},
       E_DATA,
       "x perfectly predicts the outcome"},
      {"a dummy predicts success",
       CMD_PROBIT,
       0,
       {0, 1, 0, 1, 0, 1, 1, 1, 0, 1},
       {0, 0, 0, 1, 0, 1, 0, 1, 0, 1},
       {},
       E_DATA,
       "x perfectly predicts the outcome"},
      {"x + z separates",
       CMD_LOGIT,
       0,
       {1, 0, 1, 1, 0, 1, 0, 1, 0, 0},
       {1.0, -1.0, 0.2, 0.9, -0.3, 2.0, 0.4, -0.5, -1.0, 0.1},
       {0.5, 0.2, 0.1, -0.2, -0.1, -1.0, -1.0, 1.0, 0.5, -0.5},
       E_DATA,
       "separation"},
      {"y takes 1 and 2",
       CMD_LOGIT,
       0,
       {1, 2, 1, 2, 2, 1, 1, 2, 1, 2},
       x,
       {},
       E_DATA,
       "not a 0/1 variable"},
      {"y constant", CMD_PROBIT, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, x, {}, E_DATA, "constant"},
      {"y negative, several values",
       CMD_LOGIT,
       0,
       {-1, 0, 1, 2, 0, 1, 2, -1, 0, 1},
       x,
       {},
       E_DATA,
       "non-negative integer"},
      {"y fractional",
       CMD_PROBIT,
       0,
       {0.5, 0, 1, 2, 0, 1, 2, 1, 0, 1},
       x,
       {},
       E_DATA,
       "non-negative integer"},
      {"fractional count",
       CMD_POISSON,
       0,
       {0, 1, 2.5, 3, 1, 0, 2, 1, 4, 1},
       x,
       {},
       E_DATA,
       "non-negative integer counts"},
      {"negative count",
       CMD_NEGBIN,
       0,
       {0, 1, 2, -3, 1, 0, 2, 1, 4, 1},
       x,
       {},
       E_DATA,
       "non-negative integer counts"},
      {"all-zero counts", CMD_POISSON, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, x, {}, E_DATA, "zero"},
      {"random-effects probit off a panel",
       CMD_PROBIT,
       OPT_E,
       {0, 1, 0, 1, 1, 0, 1, 0, 0, 1},
       x,
       {},
       E_PDWRONG,
       "not a panel"},
      // Poisson-like data with less spread than the mean: alpha goes to 0
      {"negbin without overdispersion",
       CMD_NEGBIN,
       0,
       {2, 3, 2, 3, 2, 3, 2, 3, 2, 3},
       x,
       {},
       E_NOCONV,
       "alpha tends to zero"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vemzo::DatasetPtr s = small_data(c.y, c.x, c.z);
    // All cases regress y on the constant, x and z, so the refusals come from the data or the
    // option and not from the form of the list.
    int list[] = {4, 1, 0, 2, 3};
    ModelPtr m = own_model(estimate(c.ci, list, s.get(), c.opt));
    EXPECT_EQ(m->error, c.err);
    EXPECT_NE(strstr(vemzo_errmsg_get(), c.msg), nullptr) << vemzo_errmsg_get();
    EXPECT_EQ(m->coeffs, nullptr);
    // Clears the message so that the next case cannot pass on text left by this one.
    vemzo_error_clear();
  }
}

TEST(DiscreteErrors, TooFewObservations) {
  vemzo::DatasetPtr s = small_data({0, 1, 1}, {0.3, -0.2, 0.5}, {1.0, 0.2, -0.4});
  int list[] = {4, 1, 0, 2, 3};
  // Three observations against the constant, x and z leave no degrees of freedom, before alpha is
  // even counted for the negative binomial.
  for (int ci : {CMD_LOGIT, CMD_PROBIT, CMD_POISSON, CMD_NEGBIN}) {
    ModelPtr m = own_model(estimate(ci, list, s.get(), 0));
    EXPECT_EQ(m->error, E_DF) << ci;
  }
}

} // namespace
