// OLS, WLS and HSK and their robust covariances against R (lm and explicit
// matrix algebra; the scripts are tests/fixtures/models/ls/expected.R and
// make_data.R, the data lsdata.csv). Closed forms: relative tolerance 1e-9.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/handles.h>
#include <vemzo/libset.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/robust.h>

#include "tests/support/test_support.h"

namespace {

using vemzo::ModelPtr;
using vemzo::own_model;

using Vec = std::vector<double>;

// ---- Expected values (R 4.2.2, expected.R) ----------------------------------
const Vec ols_coef = {2.391301411039072, 0.78150494282365346, -0.66324444832990737,
                      1.334009589270686};
// Coefficient and standard error vectors run const, x1, x2, d, the order of the regressors in
// Lsq::base.
const Vec ols_se = {1.1149721460373969, 0.12270831931174192, 0.16333096914690362,
                    0.82841382423664445};
// sigma, R2, adjR2, F, lnL, ESS, DW
const Vec ols_stats = {1.7197148054586973, 0.8220547976655691,  0.78869007222786336,
                       24.638440355230884, -36.990504476899503, 47.318704193821524,
                       1.5505736524679816};
// Rows 0 to 3 are indexed by the hc_version setting and row 4 holds the jackknife figures (HC3a).
// Row 1 also serves where HC1 is reached by default, through force_hc or after a dropped
// regressor.
const Vec se_hc[5] = {
    {1.3194663226909304, 0.15676452730831605, 0.17322463909441693, 0.85225989603924912},
    {1.4752081957792968, 0.17526806976100839, 0.19367103419649193, 0.95285553102033238},
    {1.5838633565886813, 0.18784988325865734, 0.20928191649681824, 1.0218465117334805},
    {1.9076610767251339, 0.22561900181376132, 0.25363480352248224, 1.229760145573523},
    {1.8584403242166778, 0.21988958243457304, 0.24700474172758391, 1.1985939595165402}};
const double wald_f_hc1 = 48.49431191788964;
// Used twice: for --cluster=g and for --robust on the stacked panel, whose units are the same four
// groups.
const Vec se_cluster = {1.9147464184355769, 0.21106324328846035, 0.24232061589350185,
                        0.24595968752025987};
const Vec se_hac2 = {1.1933670286938598, 0.13945807747428096, 0.16588881370378264,
                     0.75188353427638144};
const Vec se_hac3 = {1.188398902252165, 0.13984280822725526, 0.16307237877851127,
                     0.71315385053570746};
const Vec se_parzen3 = {1.1921946153246921, 0.14051038477691874, 0.16393376094824541,
                        0.7523809781864762};
const Vec se_qs3 = {1.1591949730689828, 0.14133941299231673, 0.1623615568629784,
                    0.6965564194153272};
// The fit with y missing at observation 8 (counted from 0), so on 19 observations.
const Vec gap_coef = {2.4082405105501494, 0.78400127538963404, -0.6678364681721487,
                      1.3487516903708108};
const Vec gap_se_hac2 = {1.1716099447526416, 0.14452117350514529, 0.16101897075266899,
                         0.75056937086813091};
const Vec wls_coef = {2.9277309533028757, 0.75944963353274864, -0.75640279952723033,
                      1.2894033715950282};
const Vec wls_se = {1.0603314845514753, 0.11684626045610283, 0.1554230797825164,
                    0.79183523923268773};
// sigma, R2, adjR2, F, lnL
const Vec wls_stats = {2.4410807611892311, 0.83641689316190915, 0.80574506062976714,
                       27.269870239588716, -37.781111518613997};
// Sum of the squared unweighted residuals y - Xb at the WLS coefficients. It must exceed the OLS
// figure, which is the minimum: 48.44 against 47.32 in ols_stats.
const double wls_ess_orig = 48.441576255123216;
const Vec wls_se_hc1 = {1.443076088359704, 0.16470939440175345, 0.19190237850685166,
                        0.9196735342643424};
// The WLS fit with the weights of observations 2 and 10 set to zero.
const Vec wlsz_coef = {2.8758502632022851, 0.76567904969259903, -0.76811124738156833,
                       1.3637473510079441};
const Vec wlsz_se = {1.1231976754910027, 0.12626305183110575, 0.16740099844527473,
                     0.86309970326901952};
const Vec hsk_coef = {1.3412652294964573, 0.85939409254060173, -0.5456954976335836,
                      1.2687568445309647};
const Vec hsk_se = {0.84685443765951551, 0.086190475730412261, 0.089062013967443149,
                    0.36229555823411302};
const Vec hsk_sigma_r2 = {2.0032309458160387, 0.95312944946120326};
const Vec hskn_coef = {1.6286655763329281, 0.90174388590012711, -0.53449030865226166,
                       0.85389322450238336};
const Vec hskn_se = {0.77359615491782441, 0.096871715577166201, 0.093769977612192953,
                     0.44885967941295185};
// The OLS fit with x2 missing at observation 5.
const Vec miss_coef = {2.561364382807461, 0.75960355776800859, -0.68065666969341365,
                       1.4833601529043889};
const Vec miss_se = {1.1496202536006193, 0.12735683045866636, 0.16685445244972222,
                     0.86021905694342726};

// Series numbers in the test dataset.
enum { Y = 1, X1, X2, D, W, G, X3, NSERIES };

// lsdata.csv as a cross-section: const, y, x1, x2, d, w, g and x3 = x1 + 2 x2.
Dataset *load_data() {
  const std::vector<Vec> rows = read_csv_rows(fixture_path("models/ls/lsdata.csv"), 6);
  const int n = static_cast<int>(rows.size());
  // NSERIES is 8 and counts series 0, the constant, which the loops below leave alone. Regression
  // lists refer to it as 0.
  Dataset *d = create_new_dataset(NSERIES, n, 0);
  const char *names[] = {"const", "y", "x1", "x2", "d", "w", "g", "x3"};
  for (int v = 1; v < NSERIES; v++)
    dataset_rename_series(d, v, names[v]);
  for (int t = 0; t < n; t++) {
    // The csv columns are y, x1, x2, d, w, g in that order, so column v lands in series v + 1. The
    // enum has to keep this order.
    for (int v = 0; v < 6; v++)
      d->values[v + 1][t] = rows[t][v];
    // An exact linear combination of x1 and x2, for the collinearity tests. The lists in the other
    // tests must leave it out.
    d->values[X3][t] = rows[t][1] + 2.0 * rows[t][2];
  }
  return d;
}

// The length of want decides how many elements are read, so got must hold at least that many. The
// tolerance scales with the expected value: 0.78 at 1e-9 allows a difference of about 7.8e-10, and
// an expected zero would demand equality.
void expect_rel(const double *got, const Vec &want, double tol, const char *what) {
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_NEAR(got[i], want[i], tol * std::fabs(want[i])) << what << " [" << i << "]";
}

void expect_rel(double got, double want, double tol, const char *what) {
  EXPECT_NEAR(got, want, tol * std::fabs(want)) << what;
}

class Lsq : public ::testing::Test {
protected:
  // Settings and option values live in the library, not in the dataset, so they outlast a test.
  // BadArguments in particular needs the cluster name set by another test to be gone.
  void SetUp() override {
    libset_restore_defaults();
    clear_option_values(-1);
    d = load_data();
    ASSERT_NE(d, nullptr);
    // The tests loop to 20 and write to fixed observation numbers, so a file of another length
    // must stop them here.
    ASSERT_EQ(d->obs_count, 20);
  }
  void TearDown() override {
    destroy_dataset(d);
    libset_restore_defaults();
  }
  // Annual data from 1990, which makes observation 19 the year 2009. This changes the fixture's
  // dataset in place, so cross-section fits must come before the call.
  void make_time_series() { ASSERT_EQ(simple_set_obs(d, 1, "1990", vemzo_opt('T')), 0); }
  Dataset *d = nullptr;
  // Element 0 counts the entries after it. The dependent variable comes first, then the
  // regressors, where 0 is the constant.
  int base[6] = {5, Y, 0, X1, X2, D};
};

TEST_F(Lsq, OlsMatchesR) {
  ModelPtr m = own_model(lsq(base, d, CMD_OLS, 0));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  ASSERT_EQ(m->n_coeffs, 4);
  EXPECT_EQ(m->n_used_obs, 20);
  // 20 observations less 4 coefficients.
  EXPECT_EQ(m->resid_df, 16);
  expect_rel(m->coeffs, ols_coef, 1e-9, "coef");
  expect_rel(m->std_errors, ols_se, 1e-9, "se");
  expect_rel(m->sigma, ols_stats[0], 1e-9, "sigma");
  expect_rel(m->r_squared, ols_stats[1], 1e-9, "R2");
  expect_rel(m->adj_r_squared, ols_stats[2], 1e-9, "adj R2");
  expect_rel(m->fstat, ols_stats[3], 1e-9, "F");
  expect_rel(m->log_likelihood, ols_stats[4], 1e-9, "lnL");
  expect_rel(m->error_ss, ols_stats[5], 1e-9, "ESS");
  // F tests the three slopes and leaves out the constant.
  EXPECT_EQ(m->df_num, 3);
  EXPECT_EQ(m->vcv_name, nullptr); // classical
  EXPECT_EQ(m->weight_var, 0);
  // --no-df-corr: sigma^2 = ESS/n, standard errors times sqrt(df/n)
  ModelPtr nd = own_model(lsq(base, d, CMD_OLS, vemzo_opt('N')));
  ASSERT_EQ(nd->error, 0);
  // The factor is sqrt(0.8) = 0.894, so the standard error of x1 falls from 0.12271 to 0.10975.
  for (int i = 0; i < 4; i++)
    expect_rel(nd->std_errors[i], ols_se[i] * std::sqrt(16.0 / 20.0), 1e-9, "no-df-corr se");
  // The divisor of sigma^2 does not enter the coefficients, so they must stay as they were.
  expect_rel(nd->coeffs, ols_coef, 1e-9, "no-df-corr coef");
  // a cross-section has no Durbin-Watson statistic; the same data as a time series do
  EXPECT_TRUE(std::isnan(m->durbin_watson));
  make_time_series();
  ModelPtr ts = own_model(lsq(base, d, CMD_OLS, 0));
  ASSERT_EQ(ts->error, 0);
  expect_rel(ts->durbin_watson, ols_stats[6], 1e-9, "DW");
}

// hc_version 0..3 with --robust on a cross-section, and --jackknife (HC3a).
TEST_F(Lsq, HeteroskedasticityConsistentVariantsMatchR) {
  const char *names[] = {"HC0", "HC1", "HC2", "HC3"};
  for (int v = 0; v < 4; v++) {
    // The variant is picked up from the setting when lsq runs, so it has to be set before each
    // fit.
    ASSERT_EQ(libset_set_int(LIBSET_HC_VERSION, v), 0);
    ModelPtr m = own_model(lsq(base, d, CMD_OLS, vemzo_opt('R')));
    ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
    // The name and the row share the index v, which is also the value of the setting.
    expect_rel(m->std_errors, se_hc[v], 1e-9, names[v]);
    ASSERT_NE(m->vcv_name, nullptr);
    EXPECT_STREQ(m->vcv_name, names[v]);
    EXPECT_EQ(m->use_normal, 0);
    // the covariance matrix itself, not just its diagonal
    EXPECT_NEAR(m->covariance_data[5], se_hc[v][1] * se_hc[v][1], 1e-9 * se_hc[v][1]);
    // the coefficients are those of OLS
    expect_rel(m->coeffs, ols_coef, 1e-9, "coef");
  }
  libset_restore_defaults(); // HC1 is the default
  ModelPtr hc1 = own_model(lsq(base, d, CMD_OLS, vemzo_opt('R')));
  ASSERT_EQ(hc1->error, 0);
  EXPECT_STREQ(hc1->vcv_name, "HC1");
  // With a robust covariance F is a Wald statistic built on that matrix, 48.49 here against 24.64
  // in the classical fit. The degrees of freedom stay 3 and 16.
  expect_rel(hc1->fstat, wald_f_hc1, 1e-9, "robust Wald F");
  EXPECT_EQ(hc1->df_num, 3);
  EXPECT_EQ(hc1->resid_df, 16);

  // The option alone selects HC3a: hc_version is back at its default of HC1 at this point.
  ModelPtr jk = own_model(lsq(base, d, CMD_OLS, vemzo_opt('J')));
  ASSERT_EQ(jk->error, 0) << vemzo_errmsg_get();
  expect_rel(jk->std_errors, se_hc[4], 1e-9, "HC3a");
  EXPECT_STREQ(jk->vcv_name, "HC3a");

  // robust_z: normal p-values
  libset_set_bool(LIBSET_ROBUST_Z, 1);
  ModelPtr z = own_model(lsq(base, d, CMD_OLS, vemzo_opt('R')));
  ASSERT_EQ(z->error, 0);
  EXPECT_EQ(z->use_normal, 1);

  // HAC asked for on a cross-section is an error, not a silent substitute
  libset_set_int(LIBSET_HC_VERSION, 5);
  // Value 5 of hc_version is the one named HAC. The dataset has had no time structure set, so
  // there is no order in which to form lags.
  ModelPtr hac = own_model(lsq(base, d, CMD_OLS, vemzo_opt('R')));
  EXPECT_EQ(hac->error, E_PDWRONG);
}

TEST_F(Lsq, ClusterRobustMatchesRAndRejectsBadClusters) {
  // The series name is stored apart from the option flag, keyed by command and option, and must be
  // in place before lsq is called with 'C'.
  set_optval_string(CMD_OLS, vemzo_opt('C'), "g");
  ModelPtr m = own_model(lsq(base, d, CMD_OLS, vemzo_opt('C')));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  expect_rel(m->std_errors, se_cluster, 1e-9, "cluster");
  ASSERT_NE(m->vcv_name, nullptr);
  // The label must name both the cluster series and the number of clusters found in the sample.
  EXPECT_NE(std::string(m->vcv_name).find("g"), std::string::npos);
  EXPECT_NE(std::string(m->vcv_name).find("4 clusters"), std::string::npos);

  // a stacked panel of 4 units of 5 periods: units are exactly the g clusters,
  // and --robust on pooled OLS clusters by unit
  ASSERT_EQ(simple_set_obs(d, 5, "1:1", vemzo_opt('S')), 0);
  ModelPtr p = own_model(lsq(base, d, CMD_OLS, vemzo_opt('R')));
  ASSERT_EQ(p->error, 0) << vemzo_errmsg_get();
  expect_rel(p->std_errors, se_cluster, 1e-9, "panel by unit");
  // Back to a cross-section, so that the failing cases below do not run on a panel.
  simple_set_obs(d, 1, "1", vemzo_opt('X'));

  // Each case spoils one thing. Observations 0 to 4 are the first unit of five periods above, so a
  // sample cut to them holds a single cluster, from which no between-cluster variation can be
  // estimated.
  struct Bad {
    const char *what;
    int t1, t2;   // sample
    double gmiss; // value written to g at observation 3 (NaN: missing)
    const char *cname;
  } bad[] = {
      {"one cluster in the sample", 0, 4, 1, "g"},
      {"cluster series missing inside the sample", 0, 19, NAN, "g"},
      {"not a series", 0, 19, 1, "nosuch"},
  };
  for (const Bad &b : bad) {
    d->sample_first = b.t1;
    d->sample_last = b.t2;
    // The cases share the fixture's dataset, so the old value of g is kept and put back after each
    // one. The last case leaves the sample at the full 0 to 19.
    double keep = d->values[G][3];
    d->values[G][3] = b.gmiss;
    set_optval_string(CMD_OLS, vemzo_opt('C'), b.cname);
    ModelPtr e = own_model(lsq(base, d, CMD_OLS, vemzo_opt('C')));
    EXPECT_EQ(e->error, E_DATA) << b.what;
    EXPECT_TRUE(vemzo_errmsg_is_set()) << b.what;
    d->values[G][3] = keep;
  }
}

// Settings carry over from step to step here: a lag or kernel holds until the next call that
// changes it, so the order of the blocks matters.
TEST_F(Lsq, HacMatchesR) {
  make_time_series();
  // the default rule nw1 gives floor(0.75 * 20^(1/3)) = 2 for these 20 observations
  ModelPtr m = own_model(lsq(base, d, CMD_OLS, vemzo_opt('R')));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  expect_rel(m->std_errors, se_hac2, 1e-9, "HAC nw1");
  EXPECT_STREQ(m->vcv_name, "HAC, Bartlett kernel, bandwidth 2");

  // A plain number replaces the rule with a fixed lag. It stays at 3 for the Parzen and QS fits
  // below.
  ASSERT_EQ(libset_set_int(LIBSET_HAC_LAG, 3), 0);
  ModelPtr m3 = own_model(lsq(base, d, CMD_OLS, vemzo_opt('R')));
  ASSERT_EQ(m3->error, 0);
  expect_rel(m3->std_errors, se_hac3, 1e-9, "HAC L=3");
  EXPECT_STREQ(m3->vcv_name, "HAC, Bartlett kernel, bandwidth 3");

  // the other kernels at bandwidth 3
  libset_set_int(LIBSET_HAC_KERNEL, HAC_PARZEN);
  ModelPtr pz = own_model(lsq(base, d, CMD_OLS, vemzo_opt('R')));
  ASSERT_EQ(pz->error, 0);
  expect_rel(pz->std_errors, se_parzen3, 1e-9, "HAC Parzen");
  EXPECT_STREQ(pz->vcv_name, "HAC, Parzen kernel, bandwidth 3");
  libset_set_int(LIBSET_HAC_KERNEL, HAC_QS);
  ModelPtr qs = own_model(lsq(base, d, CMD_OLS, vemzo_opt('R')));
  ASSERT_EQ(qs->error, 0);
  expect_rel(qs->std_errors, se_qs3, 1e-9, "HAC QS");
  // The gap case further down expects the Bartlett kernel again.
  libset_set_int(LIBSET_HAC_KERNEL, HAC_BARTLETT);

  // force_hc: the HC variant on time series
  libset_set_bool(LIBSET_FORCE_HC, 1);
  ModelPtr hc = own_model(lsq(base, d, CMD_OLS, vemzo_opt('R')));
  ASSERT_EQ(hc->error, 0);
  // HC1 takes no account of the order of observations, so the cross-section figures must come back
  // unchanged.
  expect_rel(hc->std_errors, se_hc[1], 1e-9, "force_hc");
  // Left on, this would send the gap fit to HC1 instead of HAC.
  libset_set_bool(LIBSET_FORCE_HC, 0);

  // a gap in the series: lag j pairs observations j periods apart
  libset_set_int(LIBSET_HAC_LAG, 2);
  // Observations 7 and 9 are then two periods apart and must be paired at lag 2, although they are
  // neighbours among the 19 rows used. Closing up the rows would give other standard errors.
  d->values[Y][8] = NAN;
  ModelPtr g = own_model(lsq(base, d, CMD_OLS, vemzo_opt('R')));
  ASSERT_EQ(g->error, 0) << vemzo_errmsg_get();
  EXPECT_EQ(g->n_used_obs, 19);
  expect_rel(g->coeffs, gap_coef, 1e-9, "gap coef");
  expect_rel(g->std_errors, gap_se_hac2, 1e-9, "gap HAC");
}

// This test has no fixture, so it restores the defaults itself, before and after.
TEST(HacBandwidth, Rules) {
  libset_restore_defaults();
  // The rules cut off and do not round: nw1 at T = 1000 gives 7.5 and so 7, nw2 at T = 1000 gives
  // 6.67 and so 6, and nw2 at T = 20 gives 2.80 and so 2. The cap at T-1 is there because no two
  // observations lie further apart.
  struct Case {
    int rule, T, want;
  } cases[] = {
      // nw1 = floor(0.75 T^(1/3)), nw2 = floor(4 (T/100)^(2/9))
      {HAC_LAG_NW1, 20, 2}, {HAC_LAG_NW1, 100, 3}, {HAC_LAG_NW1, 1000, 7}, {HAC_LAG_NW1, 27, 2},
      {HAC_LAG_NW2, 20, 2}, {HAC_LAG_NW2, 100, 4}, {HAC_LAG_NW2, 1000, 6}, {5, 100, 5},
      {50, 20, 19}, // a fixed lag, capped at T-1
      {0, 20, 0},
  };
  for (const Case &c : cases) {
    // The rule codes and plain lags go through the same setting.
    ASSERT_EQ(libset_set_int(LIBSET_HAC_LAG, c.rule), 0);
    EXPECT_EQ(hac_bandwidth(c.T), c.want) << "rule " << c.rule << " T " << c.T;
  }
  // A negative number that is not a rule code must be refused.
  EXPECT_EQ(libset_set_int(LIBSET_HAC_LAG, -3), E_INVARG);
  EXPECT_EQ(libset_key_by_name("hac_lag"), LIBSET_HAC_LAG);
  EXPECT_EQ(libset_key_by_name("hac_kernel"), LIBSET_HAC_KERNEL);
  libset_restore_defaults();
}

// A word is looked up within its key: nw1 is known to hac_lag but not to hc_version. A plain
// number such as "4" is not a named value, so the lookup reports 0 for it.
TEST(RobustSettings, NamedValuesForTheSetCommand) {
  struct Case {
    const char *key, *word;
    int found, value;
  } cases[] = {
      {"hac_lag", "nw1", 1, HAC_LAG_NW1},
      {"hac_lag", "NW2", 1, HAC_LAG_NW2},
      {"hac_lag", "4", 0, 0},
      {"hac_kernel", "parzen", 1, HAC_PARZEN},
      {"hc_version", "HC3a", 1, 4},
      {"hc_version", "HAC", 1, 5},
      {"hc_version", "nw1", 0, 0},
      {"force_hc", "hc1", 0, 0},
  };
  for (const Case &c : cases) {
    // Compared only where the word is found; for the other cases just the return value counts.
    int v = 0;
    EXPECT_EQ(robust_setting_value(c.key, c.word, &v), c.found) << c.key << " " << c.word;
    if (c.found) {
      EXPECT_EQ(v, c.value) << c.key << " " << c.word;
      // the value is one the setting accepts
      EXPECT_EQ(libset_set_int(libset_key_by_name(c.key), v), 0);
    }
  }
  libset_restore_defaults();
}

TEST_F(Lsq, WlsMatchesWeightedLm) {
  // For WLS the weight series comes before the dependent variable, which makes the count 6.
  int wl[] = {6, W, Y, 0, X1, X2, D};
  ModelPtr m = own_model(lsq(wl, d, CMD_WLS, 0));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  EXPECT_EQ(m->command, CMD_WLS);
  EXPECT_EQ(m->weight_var, W);
  // The weight is taken out of the model's own list and kept in weight_var, so position 1 is the
  // dependent variable as in OLS.
  EXPECT_EQ(m->var_list[1], Y);
  expect_rel(m->coeffs, wls_coef, 1e-9, "coef");
  expect_rel(m->std_errors, wls_se, 1e-9, "se");
  expect_rel(m->sigma, wls_stats[0], 1e-9, "sigma");
  expect_rel(m->r_squared, wls_stats[1], 1e-9, "R2");
  expect_rel(m->adj_r_squared, wls_stats[2], 1e-9, "adj R2");
  expect_rel(m->fstat, wls_stats[3], 1e-9, "F");
  expect_rel(m->log_likelihood, wls_stats[4], 1e-9, "lnL");
  // Weighting turns the column of ones into sqrt(w), yet the model must still count as one with a
  // constant.
  EXPECT_EQ(m->has_const, 1);
  // residuals on the original scale, and their sum of squares as an extra line
  double ess = 0;
  for (int t = 0; t < 20; t++) {
    // The fit is formed by hand from the unweighted series, so uhat must be y - Xb and not that
    // times sqrt(w).
    double fit = m->coeffs[0] + m->coeffs[1] * d->values[X1][t] + m->coeffs[2] * d->values[X2][t] +
                 m->coeffs[3] * d->values[D][t];
    EXPECT_NEAR(m->uhat[t], d->values[Y][t] - fit, 1e-10);
    ess += m->uhat[t] * m->uhat[t];
  }
  // The two sums are far apart: sigma implies a weighted one of 16 * 2.441^2 = 95.3, against 48.4
  // on the original data.
  expect_rel(ess, wls_ess_orig, 1e-9, "original-data ESS");
  // The line is looked up by its label, not its position, and the flag catches the case where it
  // is absent.
  bool found = false;
  for (int i = 0; i < m->n_stats; i++)
    if (std::string(m->stats[i].label).find("Sum squared resid") != std::string::npos) {
      expect_rel(m->stats[i].value, wls_ess_orig, 1e-9, "stat line");
      found = true;
    }
  EXPECT_TRUE(found);

  ModelPtr r = own_model(lsq(wl, d, CMD_WLS, vemzo_opt('R')));
  ASSERT_EQ(r->error, 0);
  expect_rel(r->std_errors, wls_se_hc1, 1e-9, "WLS HC1");
}

TEST_F(Lsq, WlsZeroAndNegativeWeights) {
  int wl[] = {6, W, Y, 0, X1, X2, D};
  d->values[W][2] = 0;
  d->values[W][10] = 0;
  ModelPtr m = own_model(lsq(wl, d, CMD_WLS, 0));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  // The two zero weights take their observations out of the sample: 20 - 2 = 18, and 18 - 4 = 14
  // degrees of freedom.
  EXPECT_EQ(m->n_used_obs, 18);
  EXPECT_EQ(m->resid_df, 14);
  expect_rel(m->coeffs, wlsz_coef, 1e-9, "coef");
  expect_rel(m->std_errors, wlsz_se, 1e-9, "se");
  EXPECT_TRUE(std::isnan(m->uhat[2]));

  // --allow-zeros keeps them as observations: same estimates, more degrees of freedom
  ModelPtr z = own_model(lsq(wl, d, CMD_WLS, vemzo_opt('Z')));
  ASSERT_EQ(z->error, 0) << vemzo_errmsg_get();
  EXPECT_EQ(z->n_used_obs, 20);
  // The zero rows add nothing to the weighted sum of squares, but its divisor is now 16 instead of
  // 14, so classical standard errors shrink by sqrt(14/16).
  EXPECT_EQ(z->resid_df, 16);
  expect_rel(z->coeffs, wlsz_coef, 1e-9, "coef with zeros kept");

  // One negative weight fails the whole fit, unlike a zero, which only drops its observation.
  d->values[W][5] = -1;
  ModelPtr neg = own_model(lsq(wl, d, CMD_WLS, 0));
  EXPECT_EQ(neg->error, E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("negative"), std::string::npos);

  // With every weight zero no observation is left to fit.
  for (int t = 0; t < 20; t++)
    d->values[W][t] = 0;
  ModelPtr all = own_model(lsq(wl, d, CMD_WLS, 0));
  EXPECT_EQ(all->error, E_DATA);

  // A list with a weight but no dependent variable.
  int nolist[] = {1, W};
  ModelPtr few = own_model(lsq(nolist, d, CMD_WLS, 0));
  EXPECT_NE(few->error, 0);
}

// The tolerance is 1e-8, not 1e-9, because the result passes through the logs of first-round
// residuals and a second fit with weights built from them.
TEST_F(Lsq, HskFollowsTheRSteps) {
  ModelPtr m = own_model(hsk_model(base, d, 0));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  EXPECT_EQ(m->command, CMD_HSK);
  expect_rel(m->coeffs, hsk_coef, 1e-8, "coef");
  expect_rel(m->std_errors, hsk_se, 1e-8, "se");
  expect_rel(m->sigma, hsk_sigma_r2[0], 1e-8, "sigma");
  expect_rel(m->r_squared, hsk_sigma_r2[1], 1e-8, "R2");
  EXPECT_NE(vemzo_model_get_data(m.get(), "hsk_weights"), nullptr);

  // For hsk 'N' leaves out the squared terms; for lsq the same letter means no degrees-of-freedom
  // correction.
  ModelPtr n = own_model(hsk_model(base, d, vemzo_opt('N')));
  ASSERT_EQ(n->error, 0) << vemzo_errmsg_get();
  expect_rel(n->coeffs, hskn_coef, 1e-8, "coef, no squares");
  expect_rel(n->std_errors, hskn_se, 1e-8, "se, no squares");
}

TEST_F(Lsq, ExactCollinearityDropsAndNamesTheRegressor) {
  // x3 stands before d, so dropping it has to move d up from position 4 to position 3 among the
  // coefficients, counted from 0.
  int cl[] = {6, Y, 0, X1, X2, X3, D};
  ModelPtr m = own_model(lsq(cl, d, CMD_OLS, vemzo_opt('R')));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  ASSERT_EQ(m->n_coeffs, 4);
  ASSERT_NE(m->dropped_list, nullptr);
  // The dropped list starts with its count, like a regression list. The regressor to go is the
  // later one, x3, and not x1 or x2.
  ASSERT_EQ(m->dropped_list[0], 1);
  EXPECT_EQ(m->dropped_list[1], X3);
  // the rest is the fit without x3
  expect_rel(m->coeffs, ols_coef, 1e-9, "coef");
  expect_rel(m->std_errors, se_hc[1], 1e-9, "HC1 se");
  char name[VNAMELEN];
  EXPECT_STREQ(vemzo_model_get_param_name(m.get(), d, 3, name), "d");
}

std::string printed(Model *pmod, const Dataset *d) {
  PrintBuffer *prn = vemzo_print_new_with_buffer(nullptr);
  EXPECT_EQ(printmodel(pmod, d, 0, prn), 0);
  // The text is copied into a string before the printer is destroyed.
  std::string s = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  return s;
}

// What the user reads: the dropped regressor named, the kind of covariance,
// and for WLS which statistics are weighted.
TEST_F(Lsq, PrintedOutputNamesDroppedRegressorAndCovariance) {
  int cl[] = {6, Y, 0, X1, X2, X3, D};
  ModelPtr m = own_model(lsq(cl, d, CMD_OLS, vemzo_opt('R')));
  ASSERT_EQ(m->error, 0);
  std::string out = printed(m.get(), d);
  EXPECT_NE(out.find("Omitted due to exact collinearity: x3"), std::string::npos) << out;
  EXPECT_NE(out.find("HC1"), std::string::npos) << out;

  int wl[] = {6, W, Y, 0, X1, X2, D};
  ModelPtr w = own_model(lsq(wl, d, CMD_WLS, 0));
  ASSERT_EQ(w->error, 0);
  out = printed(w.get(), d);
  // Both headings are required, since a WLS printout mixes statistics of the weighted data with
  // some of the original data.
  EXPECT_NE(out.find("WLS"), std::string::npos) << out;
  EXPECT_NE(out.find("weighted data"), std::string::npos) << out;
  EXPECT_NE(out.find("(original data)"), std::string::npos) << out;

  ModelPtr h = own_model(hsk_model(base, d, 0));
  ASSERT_EQ(h->error, 0);
  out = printed(h.get(), d);
  EXPECT_NE(out.find("Heteroskedasticity-corrected"), std::string::npos) << out;
}

TEST_F(Lsq, MissingValueInsideTheSampleIsDropped) {
  d->values[X2][5] = NAN;
  ModelPtr m = own_model(lsq(base, d, CMD_OLS, 0));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  EXPECT_EQ(m->n_used_obs, 19);
  // The sample range still spans the gap; only n_used_obs falls. uhat is indexed by dataset
  // observation, so it holds NaN at 5 and a residual at 6.
  EXPECT_EQ(m->sample_first, 0);
  EXPECT_EQ(m->sample_last, 19);
  expect_rel(m->coeffs, miss_coef, 1e-9, "coef");
  expect_rel(m->std_errors, miss_se, 1e-9, "se");
  EXPECT_TRUE(std::isnan(m->uhat[5]));
  EXPECT_FALSE(std::isnan(m->uhat[6]));
}

TEST_F(Lsq, PerfectFit) {
  for (int t = 0; t < 20; t++)
    d->values[Y][t] = 1.0 + 2.0 * d->values[X1][t];
  int pl[] = {3, Y, 0, X1};
  ModelPtr m = own_model(lsq(pl, d, CMD_OLS, 0));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  EXPECT_NEAR(m->coeffs[0], 1.0, 1e-12);
  EXPECT_NEAR(m->coeffs[1], 2.0, 1e-12);
  // An absolute bound, because a relative one means nothing when the expected value is zero.
  EXPECT_NEAR(m->error_ss, 0.0, 1e-20);
  EXPECT_NEAR(m->r_squared, 1.0, 1e-12);
  // robust covariance of zero residuals is zero, not a failure
  ModelPtr r = own_model(lsq(pl, d, CMD_OLS, vemzo_opt('R')));
  ASSERT_EQ(r->error, 0) << vemzo_errmsg_get();
  EXPECT_NEAR(r->std_errors[1], 0.0, 1e-12);
  // hsk cannot take the log of a zero residual
  ModelPtr h = own_model(hsk_model(pl, d, 0));
  EXPECT_EQ(h->error, E_DATA);
}

TEST_F(Lsq, BadArguments) {
  // lsq refuses the hsk command; that estimator is reached through hsk_model.
  ModelPtr a = own_model(lsq(base, d, CMD_HSK, 0));
  EXPECT_EQ(a->error, E_INVARG);
  // A list with a count of zero and nothing after it.
  int novars[] = {0};
  ModelPtr b = own_model(lsq(novars, d, CMD_OLS, 0));
  EXPECT_EQ(b->error, E_NOVARS);
  // a cluster option without a series name
  ModelPtr c = own_model(lsq(base, d, CMD_OLS, vemzo_opt('C')));
  EXPECT_NE(c->error, 0);
}

} // namespace
