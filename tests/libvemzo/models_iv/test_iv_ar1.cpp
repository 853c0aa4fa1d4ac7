// TSLS and AR(1) estimators against values computed independently in R
// (explicit matrix algebra and iteration; tests/fixtures/models/iv/expected.R
// on ivdata.csv and ardata.csv made by make_data.R). Closed forms are
// compared with relative tolerance 1e-9; the iterated AR(1) estimates, which
// stop when rho changes by less than 1e-10, with 1e-6.
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/handles.h>
#include <vemzo/libset.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>

#include "tests/support/test_support.h"

namespace {

using vemzo::ModelPtr;
using vemzo::own_model;

using Vec = std::vector<double>;
// Divides a TSLS list into the regressors before it and the instruments after it.
constexpr int SEP = VEMZO_LISTSEP;

// ---- Expected values (R 4.2.2, expected.R; AER::ivreg agrees) ---------------
// TSLS stats: sigma, R-squared (squared correlation of y and X b), adjusted
// R-squared, Wald F of the slopes, ESS of the structural residuals.
const Vec a_coef = {1.4358752434468181, 0.3015966048729895, -0.63664005333978535};
// The prefixes a, b, c, d and g belong to the rows of iv_cases, in that order.
const Vec a_se = {0.35091795964008882, 0.14751739238797315, 0.13883536259591453};
// The numbers hang together: 80.936 / (60 - 3) = 1.4199, whose root is the sigma 1.1916, and 1 -
// (1 - 0.24340) * 59 / 57 = 0.21685 is the adjusted R-squared.
const Vec a_stats = {1.1916110028511435, 0.24339506530953778, 0.21684752374145144,
                     10.715980653363784, 80.936396580606754};
const Vec a_se_hc1 = {0.36925655110677885, 0.15149029482012413, 0.11249327438573867};
const Vec b_coef = {1.5278682954364846, 0.24201923396951058, -0.51812173635229963,
                    0.69145729609751683};
const Vec b_se = {0.30006524938392304, 0.12641239636126822, 0.12058437659647024,
                  0.22599327873344502};
const Vec b_stats = {1.0138137819342652, 0.40375805376845092, 0.37181652093461792,
                     12.070436788556426, 57.557829528632027};
const Vec b_se_hc1 = {0.32917730860493583, 0.13426539188382058, 0.091377041617049459,
                      0.21373235736091262};
const Vec c_coef = {1.4356196981491158, 0.33112320910229026, -0.72508760553015428};
const Vec c_se = {0.36774648679245131, 0.15660703641102955, 0.16369504738739232};
const Vec c_stats = {1.2487553622463985, 0.24300779519350155, 0.2164466652002911,
                     9.9943896294462675, 88.885227420130619};
const Vec c_se_hc1 = {0.38769137329184816, 0.17169600189295706, 0.15490629419367777};
const Vec d_coef = {1.4366027085108291, 0.21754272781492021, -0.38485493033132911};
const Vec d_se = {0.32939492017162814, 0.13490602185378098, 0.090783017895958953};
const Vec d_stats = {1.1185256621108999, 0.24433812680847258, 0.21782367511754186,
                     9.2152811476787218, 71.312680437635734};
const Vec d_se_hc1 = {0.33893698459031052, 0.13032092225116806, 0.075487872717360308};
// Plain least squares on the regressors of case d. Both sets agree to about 15 digits, because
// instruments that contain all the regressors leave them unchanged in the first stage.
const Vec d_ols_coef = {1.4366027085108286, 0.21754272781491993, -0.38485493033132889};
const Vec d_ols_se = {0.32939492017162803, 0.13490602185378087, 0.090783017895958953};
const Vec g_coef = {1.4325567141329858, 0.29371736636813833, -0.63449396416433546};
const Vec g_se = {0.35467287099488337, 0.14800930282015648, 0.14167059973629084};
const Vec g_stats = {1.1958344506437053, 0.2356172978306055, 0.20782156320626388,
                     10.234663311373835, 78.651101834048276};
const Vec g_se_hc1 = {0.37451984922522824, 0.15174596318282152, 0.11515685657809657};

// AR(1) stats: rho, se(rho), ESS, sigma, R-squared, adjusted R-squared, Wald
// F of the slopes (all of the transformed regression), first-order
// autocorrelation of its residuals, Durbin-Watson.
const Vec co_coef = {1.7067889652777481, 0.61855438964325926, -0.32080567605932692};
const Vec co_se = {0.42788593158666205, 0.097114950136916123, 0.069142523773310788};
// Sigma divides by 36, the 39 transformed observations less 3 coefficients: the root of 18.2014 /
// 36 is 0.71105. The estimate of rho does not cost a degree of freedom.
const Vec co_stats = {0.614403357131595,   0.12041987059260863, 18.201414704734884,
                      0.71105193404511757, 0.68185473448641509, 0.66417999751343815,
                      38.577928233325842,  0.14911136472929729, 1.6933220944128908};
const Vec pw_coef = {1.5504000303701722, 0.63843125528971723, -0.33490122421320773};
const Vec pw_se = {0.43041539780601007, 0.099183516709040839, 0.069670340492280783};
// Prais-Winsten keeps the first observation, so here the divisor is 40 - 3 = 37: the root of
// 19.4604 / 37 is 0.72523.
const Vec pw_stats = {0.62233639756476444, 0.12132882568641537, 19.460359331227021,
                      0.72522800387238928, 0.6720860304783185,  0.65436095104471415,
                      41.114390527536678,  0.12291301152773983, 1.6924908557356111};
const Vec hln_coef = {1.7072278172782149, 0.61794886338796273, -0.32090847645941267};
const Vec hln_se = {0.42493923169479603, 0.096642884845450555, 0.069274736202644363};
// Here rho is a point of the search grid, 0.61, and not an iterated value. Its ESS of 18.2020 is
// therefore slightly above the 18.2014 of the refined search.
const Vec hln_stats = {0.6100000000000001, 0.12045185814063285, 18.202026378516013,
                       0.7110638816925432, 0.68270115993508518, 0.66507344659814538,
                       38.72885534758796,  0.15257819554212959, 1.6866331451275061};
const Vec hl_coef = {1.7067889652777477, 0.61855438964325937, -0.32080567605932697};
const Vec hl_se = {0.42788593158666227, 0.097114950136916206, 0.069142523773310774};
// The refined search ends at the same minimum as Cochrane-Orcutt, so these values repeat co_stats
// up to the last digits.
const Vec hl_stats = {0.61440335713159533, 0.12041987059260863, 18.201414704734887,
                      0.71105193404511768, 0.68185473448641498, 0.66417999751343804,
                      38.577928233325821,  0.14911136472929704, 1.6933220944128915};
const Vec near_pw_coef = {-0.53702596388635615, -0.34495591425888583};
// The constant is hardly determined here: quasi-differencing with rho = 0.9905 shrinks its column
// to about 0.0095 after the first row, hence the standard error of 9.37.
const Vec near_pw_se = {9.368372831034387, 0.11115057544942482};
const Vec near_pw_stats = {0.99052795195032206, 0.025810645372474253, 74.447461478117802,
                           1.399694153416511,   0.19587330054985697,  0.17471207161695845,
                           9.6317180214811593,  0.75287981681425642,  0.49327011560268158};

// Series of the two datasets.
enum { Y = 1, X1, X2, X3, Z1, Z2, Z3, Z2G, NIV };
// NAR comes out as the number of series, the five columns of the file plus the constant at 0, and
// sizes the dataset; new series must go before it.
enum { AY = 1, AX1, AX2, AYN, AYX, NAR };

// ivdata.csv as a cross-section, plus z2g: z2 missing at observations 5 and 17.
Dataset *load_iv() {
  auto rows = read_csv_rows(fixture_path("models/iv/ivdata.csv"), 7);
  const int n = static_cast<int>(rows.size());
  Dataset *d = create_new_dataset(NIV, n, 0);
  const char *names[] = {"const", "y", "x1", "x2", "x3", "z1", "z2", "z3", "z2g"};
  // Starts at 1 because series 0 is the constant, which create_new_dataset is relied on to supply;
  // names[0] only keeps the indices aligned.
  for (int v = 1; v < NIV; v++)
    dataset_rename_series(d, v, names[v]);
  for (int t = 0; t < n; t++) {
    for (int v = 0; v < 7; v++)
      d->values[v + 1][t] = rows[t][v];
    // Column v of the file becomes series v + 1, so column 5 is z2. Every other value of z2g
    // equals z2, which ties any change in the estimates to the two lost observations.
    d->values[Z2G][t] = (t == 4 || t == 16) ? NAN : rows[t][5];
  }
  return d;
}

// ardata.csv as annual series from 1981 (or a cross-section).
Dataset *load_ar(bool ts) {
  auto rows = read_csv_rows(fixture_path("models/iv/ardata.csv"), 5);
  const int n = static_cast<int>(rows.size());
  Dataset *d = create_new_dataset(NAR, n, 0);
  const char *names[] = {"const", "y", "x1", "x2", "yn", "yx"};
  for (int v = 1; v < NAR; v++)
    dataset_rename_series(d, v, names[v]);
  for (int t = 0; t < n; t++)
    for (int v = 0; v < 5; v++)
      d->values[v + 1][t] = rows[t][v];
  if (ts) {
    // ASSERT macros return without a value and do not compile in a function that returns a
    // pointer, so a failure is recorded with EXPECT and the dataset is still returned.
    EXPECT_EQ(simple_set_obs(d, 1, "1981", vemzo_opt('T')), 0);
  }
  return d;
}

// The tolerance is purely relative, so an expected value of 0 would demand an exact match. got
// must hold at least want.size() elements, and the length is not checked here.
void expect_rel(const double *got, const Vec &want, double tol, const std::string &what) {
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_NEAR(got[i], want[i], tol * std::fabs(want[i])) << what << " [" << i << "]";
}

void expect_rel(double got, double want, double tol, const std::string &what) {
  EXPECT_NEAR(got, want, tol * std::fabs(want)) << what;
}

// Returns a pointer into the model's test array, valid while the model lives, or null if no test
// has this name. Entries without a name are skipped, as a std::string cannot be built from null.
const ModelTest *find_test(const Model &m, const char *name) {
  for (int i = 0; i < m.n_tests; i++)
    if (m.tests[i].name != nullptr && std::string(m.tests[i].name) == name)
      return &m.tests[i];
  return nullptr;
}

// Turns the terms into a counted list, relying on vemzo_list_new for the count in element 0: {Y,
// 0, X1} becomes 3, 1, 0, 2. The caller frees it with g_free.
int *make_list(const std::vector<int> &terms) {
  int *l = vemzo_list_new(static_cast<int>(terms.size()));
  for (size_t i = 0; i < terms.size(); i++)
    l[i + 1] = terms[i];
  return l;
}

// A list (and options) an estimator refuses: its error code and part of its message.
struct ErrCase {
  const char *what;
  std::vector<int> list;
  OptionFlags opt;
  int err;
  // Only a fragment is compared, so the rest of the message may be reworded.
  const char *msg;
};

// Estimates each case through estimate and expects its error, its message and no estimates.
template <typename Estimate>
void expect_refusals(std::span<const ErrCase> cases, Estimate estimate) {
  for (const ErrCase &c : cases) {
    SCOPED_TRACE(c.what);
    // The callback gets the whole case and returns a Model by value, which lets the same loop
    // serve ivreg and ar1_model.
    ModelPtr m = own_model(estimate(c));
    EXPECT_EQ(m->error, c.err);
    EXPECT_NE(std::string(vemzo_errmsg_get()).find(c.msg), std::string::npos) << vemzo_errmsg_get();
    // A refused estimation must leave no coefficients that a caller could mistake for results.
    EXPECT_EQ(m->coeffs, nullptr);
  }
}

class Tsls : public ::testing::Test {
protected:
  void SetUp() override {
    // Library settings and stored option values are shared by the whole process and could change,
    // for example, the kind of standard errors, so each test starts from the defaults.
    libset_restore_defaults();
    clear_option_values(-1);
    d = load_iv();
    ASSERT_EQ(d->obs_count, 60);
  }
  void TearDown() override {
    destroy_dataset(d);
    libset_restore_defaults();
  }
  // The list is freed as soon as ivreg returns, so nothing in the model may depend on it. The
  // caller owns the returned Model and passes it to own_model.
  Model run(const std::vector<int> &terms, OptionFlags opt = 0) {
    int *l = make_list(terms);
    Model m = ivreg(l, d, opt);
    g_free(l);
    return m;
  }
  Dataset *d = nullptr;
};

struct IvCase {
  const char *what;
  std::vector<int> list;
  // Pointers to the vectors above; stats holds sigma, R-squared, adjusted R-squared, F and ESS at
  // indices 0 to 4.
  const Vec *coef, *se, *stats, *se_hc1;
  int n;         // observations used
  double sargan; // NaN: exactly identified, no test
  // The number of instruments less the number of regressors, constants included in both: 4 - 3 = 1
  // in the first case.
  int sargan_df;
  // NaN here also stands for no weak instrument test, since both need an instrumented regressor.
  double hausman; // chi-square form; NaN: nothing instrumented
  double weak;    // first-stage F (one endogenous) or Cragg-Donald
  // The text carries the degrees of freedom. F(2, 56) has the two instruments that are not
  // regressors, and 60 observations less the 4 first-stage coefficients; with two observations
  // missing it is F(2, 54).
  const char *weak_stat;
  // Compared in full, so it fixes the wording, the line breaks and the order: the instruments
  // appear in the order of the list.
  const char *note;
};

const IvCase iv_cases[] = {
    {"over-identified, one endogenous",
     {Y, 0, X1, X2, SEP, 0, Z1, Z2, X1},
     &a_coef,
     &a_se,
     &a_stats,
     &a_se_hc1,
     60,
     1.6069312511383926,
     1,
     8.1634330413090463,
     26.397769322363864,
     "First-stage F(2, 56)",
     "Instrumented: x2\nInstruments: const z1 z2 x1\n"},
    {"two endogenous: Cragg-Donald",
     {Y, 0, X1, X2, X3, SEP, 0, X1, Z1, Z2, Z3},
     &b_coef,
     &b_se,
     &b_stats,
     &b_se_hc1,
     60,
     0.0032952463888968886,
     1,
     3.1048663191750197,
     7.4927208920128958,
     "Cragg-Donald minimum eigenvalue",
     "Instrumented: x2 x3\nInstruments: const x1 z1 z2 z3\n"},
    {"exactly identified: no Sargan test",
     {Y, 0, X1, X2, SEP, 0, Z1, X1},
     &c_coef,
     &c_se,
     &c_stats,
     &c_se_hc1,
     60,
     NAN,
     0,
     10.130625268630681,
     35.435659938509538,
     "First-stage F(1, 57)",
     "Instrumented: x2\nInstruments: const z1 x1\n"},
    {"every regressor an instrument: OLS",
     {Y, 0, X1, X2, SEP, 0, X1, X2, Z1},
     &d_coef,
     &d_se,
     &d_stats,
     &d_se_hc1,
     60,
     9.191467850919766,
     1,
     NAN,
     NAN,
     nullptr,
     "Instrumented: none\nInstruments: const x1 x2 z1\n"},
    {"missing instrument values drop observations",
     {Y, 0, X1, X2, SEP, 0, Z1, Z2G, X1},
     &g_coef,
     &g_se,
     &g_stats,
     &g_se_hc1,
     58,
     2.0476949378478091,
     1,
     8.4007143186059476,
     25.389964107081926,
     "First-stage F(2, 54)",
     "Instrumented: x2\nInstruments: const z1 z2g x1\n"},
};

TEST_F(Tsls, EstimatesAndTestsMatchR) {
  for (const IvCase &c : iv_cases) {
    SCOPED_TRACE(c.what);
    ModelPtr m = own_model(run(c.list));
    ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
    EXPECT_EQ(m->command, CMD_TSLS);
    ASSERT_EQ(m->n_coeffs, static_cast<int>(c.coef->size()));
    EXPECT_EQ(m->n_used_obs, c.n);
    EXPECT_EQ(m->resid_df, c.n - m->n_coeffs);
    expect_rel(m->coeffs, *c.coef, 1e-9, "coefficients");
    expect_rel(m->std_errors, *c.se, 1e-9, "std errors");
    expect_rel(m->sigma, (*c.stats)[0], 1e-9, "sigma");
    expect_rel(m->r_squared, (*c.stats)[1], 1e-9, "R-squared");
    expect_rel(m->adj_r_squared, (*c.stats)[2], 1e-9, "adjusted R-squared");
    expect_rel(m->fstat, (*c.stats)[3], 1e-9, "F");
    // The F test covers the slopes, so the constant is left out of its numerator degrees of
    // freedom.
    EXPECT_EQ(m->df_num, m->n_coeffs - 1);
    expect_rel(m->error_ss, (*c.stats)[4], 1e-9, "ESS");
    // TSLS does not maximize a likelihood, so there is no value to report.
    EXPECT_TRUE(std::isnan(m->log_likelihood));
    EXPECT_TRUE(m->covariance_data != nullptr);
    ASSERT_NE(m->notes, nullptr);
    EXPECT_STREQ(m->notes, c.note);

    // residuals are the structural ones, y - X b, where the model was estimated
    double ess = 0;
    // Observations outside the estimation have non-finite residuals. Counting the finite ones
    // shows that exactly the intended ones were left out: 58 remain when z2g is missing twice.
    int nres = 0;
    for (int t = 0; t < d->obs_count; t++)
      if (std::isfinite(m->uhat[t])) {
        ess += m->uhat[t] * m->uhat[t];
        nres++;
        EXPECT_NEAR(m->yhat[t] + m->uhat[t], d->values[Y][t], 1e-12);
      }
    EXPECT_EQ(nres, c.n);
    // Rebuilding the sum from uhat ties the stored residuals to error_ss. Residuals taken from the
    // fitted regressors of the second stage would give a different sum.
    expect_rel(ess, (*c.stats)[4], 1e-9, "sum of uhat^2");

    const ModelTest *s = find_test(*m, "Sargan over-identification test");
    if (std::isnan(c.sargan)) {
      // With as many instruments as regressors there is no restriction left to test, so the test
      // must be absent and not merely zero.
      EXPECT_EQ(s, nullptr);
    } else {
      ASSERT_NE(s, nullptr);
      expect_rel(s->value, c.sargan, 1e-8, "Sargan");
      EXPECT_EQ(std::string(s->stat_text), "Chi-square(" + std::to_string(c.sargan_df) + ")");
      // The expected p-value comes from the reference statistic through the library's own
      // chi-square function: 1.607 with 1 degree of freedom gives about 0.20.
      expect_rel(s->pvalue, chisq_cdf_comp(c.sargan_df, c.sargan), 1e-8, "Sargan p-value");
    }
    const ModelTest *h = find_test(*m, "Hausman test");
    const ModelTest *w = find_test(*m, "Weak instrument test");
    if (std::isnan(c.hausman)) {
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(w, nullptr);
    } else {
      ASSERT_NE(h, nullptr);
      expect_rel(h->value, c.hausman, 1e-9, "Hausman");
      ASSERT_NE(w, nullptr);
      expect_rel(w->value, c.weak, 1e-9, "weak instruments");
      EXPECT_STREQ(w->stat_text, c.weak_stat);
    }
    // Adds up the tests found, so an unexpected further test would fail: 3 in the first case, 2
    // when exactly identified and 1 when nothing is instrumented.
    EXPECT_EQ(m->n_tests, (s != nullptr) + (h != nullptr) + (w != nullptr));

    // robust: the HC1 sandwich of the second-stage regressors and structural residuals
    ModelPtr r = own_model(run(c.list, vemzo_opt('R')));
    ASSERT_EQ(r->error, 0) << vemzo_errmsg_get();
    // The robust option changes only the covariance, so the coefficients are held to the same
    // reference as before.
    expect_rel(r->coeffs, *c.coef, 1e-9, "robust coefficients");
    expect_rel(r->std_errors, *c.se_hc1, 1e-9, "HC1 std errors");
    ASSERT_NE(r->vcv_name, nullptr);
  }
}

// Regressors and instruments moved to a large level: the slopes and their
// standard errors, classical and HC1, are those of the data as they were
// (the constant takes up the shift), to 9 digits, as least squares keeps
// them: the sandwich is formed from the pseudo-inverse of the centred
// second-stage regressors, where the uncentred one cancels.
TEST_F(Tsls, SlopesAndRobustErrorsKeepTheirDigitsAtALargeLevel) {
  for (int v : {X1, X2, Z1, Z2})
    for (int t = 0; t < d->obs_count; t++)
      d->values[v][t] += 1e6;
  // The list of the first reference case, so its slopes and standard errors serve as the expected
  // values.
  const std::vector<int> list = {Y, 0, X1, X2, SEP, 0, Z1, Z2, X1};
  for (OptionFlags opt : {OptionFlags(0), vemzo_opt('R')}) {
    ModelPtr m = own_model(run(list, opt));
    ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
    const Vec &se = opt ? a_se_hc1 : a_se;
    // Starts at 1 because the constant does change: shifting x1 and x2 by 1e6 moves it by -1e6 *
    // (0.30160 - 0.63664), about 335,043.
    for (int j = 1; j < 3; j++) {
      EXPECT_NEAR(m->coeffs[j], a_coef[j], 1e-9 * std::fabs(a_coef[j])) << j;
      EXPECT_NEAR(m->std_errors[j], se[j], 1e-9 * se[j]) << (opt ? "HC1 " : "") << j;
    }
  }
}

TEST_F(Tsls, AllRegressorsAsInstrumentsIsOls) {
  ModelPtr m = own_model(run({Y, 0, X1, X2, SEP, 0, X1, X2, Z1}));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  // Same list as the fourth reference case, but held against plain least squares, so the
  // equivalence is checked and not just the TSLS formula.
  expect_rel(m->coeffs, d_ols_coef, 1e-9, "OLS coefficients");
  expect_rel(m->std_errors, d_ols_se, 1e-9, "OLS std errors");
}

TEST_F(Tsls, InstrumentsThatReproduceTheRegressorGiveOlsAndNoHausmanTest) {
  // z = 3 x1 - 1: the first stage fits x1 exactly, its residuals are
  // rounding noise, and a Hausman statistic on them would be arbitrary
  ASSERT_EQ(dataset_add_series(d, 1), 0);
  // Taken after the addition, so the new series is the last one.
  const int z = d->series_count - 1;
  for (int t = 0; t < d->obs_count; t++)
    d->values[z][t] = 3 * d->values[X1][t] - 1;
  // The constant, z and x2 span the same space as the constant, x1 and x2, so x1 counts as
  // instrumented although projecting it changes nothing.
  ModelPtr m = own_model(run({Y, 0, X1, X2, SEP, 0, z, X2}));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  expect_rel(m->coeffs, d_ols_coef, 1e-9, "OLS coefficients");
  EXPECT_EQ(find_test(*m, "Hausman test"), nullptr);
  ASSERT_NE(m->notes, nullptr);
  // The model must say why the test is missing, so that its absence is not taken for a result.
  EXPECT_NE(std::string(m->notes).find("Hausman test not computed"), std::string::npos);
}

TEST_F(Tsls, ConstantJoinsTheInstruments) {
  // the constant regressor left out of the instruments is still exogenous
  ModelPtr m = own_model(run({Y, 0, X1, X2, SEP, Z1, Z2, X1}));
  ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
  expect_rel(m->coeffs, a_coef, 1e-9, "coefficients");
  expect_rel(m->std_errors, a_se, 1e-9, "std errors");
  ASSERT_NE(m->notes, nullptr);
  // The added constant is listed first, as if it had been given, and a separate note tells the
  // user about it.
  EXPECT_NE(std::string(m->notes).find("Instruments: const z1 z2 x1\n"), std::string::npos);
  EXPECT_NE(std::string(m->notes).find("constant was added"), std::string::npos);
  // The added constant counts as an instrument: four against three regressors leave the one
  // restriction this test needs.
  ASSERT_NE(find_test(*m, "Sargan over-identification test"), nullptr);
}

TEST_F(Tsls, OptionsAndErrors) {
  // S: no tests
  {
    ModelPtr m = own_model(run({Y, 0, X1, X2, SEP, 0, Z1, Z2, X1}, vemzo_opt('S')));
    ASSERT_EQ(m->error, 0);
    EXPECT_EQ(m->n_tests, 0);
    expect_rel(m->coeffs, a_coef, 1e-9, "coefficients");
  }
  // A list without a separator and one with nothing after it are both E_ARGS but have different
  // messages. The under-identified case has three instruments for the four regressors const, x1,
  // x2 and x3.
  const ErrCase cases[] = {
      {"under-identified", {Y, 0, X1, X2, X3, SEP, 0, X1, Z1}, 0, E_DATA, "order condition"},
      {"no instruments", {Y, 0, X1, X2}, 0, E_ARGS, "instruments"},
      {"empty instrument list", {Y, 0, X1, X2, SEP}, 0, E_ARGS, "no instruments"},
      {"dependent variable as instrument", {Y, 0, X1, X2, SEP, 0, Y, X1}, 0, E_DATA, "y is the"},
      {"instrument twice", {Y, 0, X1, X2, SEP, 0, Z1, Z1, X1}, 0, E_DATA, "more than once"},
      {"LIML", {Y, 0, X1, X2, SEP, 0, Z1, Z2, X1}, vemzo_opt('L'), E_NOTIMP, "LIML"},
      {"GMM", {Y, 0, X1, X2, SEP, 0, Z1, Z2, X1}, vemzo_opt('G'), E_NOTIMP, "GMM"},
  };
  expect_refusals(cases, [this](const ErrCase &c) { return run(c.list, c.opt); });
}

TEST_F(Tsls, UncorrelatedInstrumentIsNotIdentified) {
  // z3: z2 made orthogonal to const and x2, so the order condition holds
  // but the instrument explains nothing of x2 (rank condition fails)
  const int n = d->obs_count;
  // Three passes are needed: the means must be complete before the cross products, and these
  // before the residuals of z2 on the constant and x2 can be formed.
  double mz = 0, mx = 0, sxz = 0, sxx = 0;
  for (int t = 0; t < n; t++) {
    mz += d->values[Z2][t] / n;
    mx += d->values[X2][t] / n;
  }
  for (int t = 0; t < n; t++) {
    sxz += (d->values[X2][t] - mx) * (d->values[Z2][t] - mz);
    sxx += (d->values[X2][t] - mx) * (d->values[X2][t] - mx);
  }
  for (int t = 0; t < n; t++)
    d->values[Z3][t] = (d->values[Z2][t] - mz) - sxz / sxx * (d->values[X2][t] - mx);
  // Two regressors and two instruments pass a mere count. Only the projection shows the failure,
  // since z3 is uncorrelated with x2 up to rounding.
  ModelPtr m = own_model(run({Y, 0, X2, SEP, 0, Z3}));
  EXPECT_EQ(m->error, E_NOIDENT);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("not identified"), std::string::npos)
      << vemzo_errmsg_get();
  EXPECT_EQ(m->coeffs, nullptr);
}

TEST_F(Tsls, RedundantInstrumentsAreDropped) {
  // z3 = z1 + z2 adds nothing to the instruments of the first case
  for (int t = 0; t < d->obs_count; t++)
    d->values[Z3][t] = d->values[Z1][t] + d->values[Z2][t];
  {
    // Five instruments are given but only four are independent, so the estimates must equal those
    // of the first case.
    ModelPtr m = own_model(run({Y, 0, X1, X2, SEP, 0, Z1, Z2, Z3, X1}));
    ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
    expect_rel(m->coeffs, a_coef, 1e-9, "coefficients");
    expect_rel(m->std_errors, a_se, 1e-9, "std errors");
    ASSERT_NE(m->notes, nullptr);
    EXPECT_NE(std::string(m->notes).find("Redundant instruments dropped: z3"), std::string::npos);
    const ModelTest *s = find_test(*m, "Sargan over-identification test");
    ASSERT_NE(s, nullptr);
    // The degrees of freedom use the independent instruments, 4 - 3 = 1; counting z3 would give 2.
    EXPECT_STREQ(s->stat_text, "Chi-square(1)");
  }
  // three independent instruments for four regressors
  for (int t = 0; t < d->obs_count; t++)
    d->values[Z3][t] = 2.0 * d->values[Z1][t];
  // The list has four instruments for four regressors, so a count of the list would pass. The
  // order condition has to be judged after z3, twice z1, has been dropped.
  ModelPtr m = own_model(run({Y, 0, X1, X2, X3, SEP, 0, X1, Z1, Z3}));
  EXPECT_EQ(m->error, E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("order condition"), std::string::npos);
}

// ---- AR(1) ------------------------------------------------------------------

class Ar1 : public ::testing::Test {
protected:
  void SetUp() override {
    libset_restore_defaults();
    // Loaded as annual series because the estimator needs to know that neighbouring rows follow
    // each other in time; the cross-section form is refused.
    d = load_ar(true);
    ASSERT_EQ(d->obs_count, 40);
  }
  void TearDown() override { destroy_dataset(d); }
  // Builds the list and frees it right after the call, like the TSLS helper. prn stays with the
  // caller, who reads and destroys it.
  Model run(const std::vector<int> &terms, OptionFlags opt, PrintBuffer *prn = nullptr) {
    int *l = make_list(terms);
    Model m = ar1_model(l, d, opt, prn);
    g_free(l);
    return m;
  }
  Dataset *d = nullptr;
};

struct ArCase {
  const char *what;
  std::vector<int> list;
  OptionFlags opt;
  const Vec *coef, *se, *stats;
  // first counts from 0. Quasi-differencing loses the first observation, so Cochrane-Orcutt and
  // Hildreth-Lu have first 1 and n 39, while Prais-Winsten rescales that observation and keeps all
  // 40.
  int first, n; // first observation used and the number used
  // The grid-only search takes rho from fixed points, with no stopping rule to add error, and so
  // can be held to 1e-9; the iterated methods get 1e-6.
  double tol;
};

TEST_F(Ar1, EstimatesMatchR) {
  const ArCase cases[] = {
      {"Cochrane-Orcutt", {AY, 0, AX1, AX2}, 0, &co_coef, &co_se, &co_stats, 1, 39, 1e-6},
      {"Prais-Winsten",
       {AY, 0, AX1, AX2},
       vemzo_opt('P'),
       &pw_coef,
       &pw_se,
       &pw_stats,
       0,
       40,
       1e-6},
      {"Hildreth-Lu refined",
       {AY, 0, AX1, AX2},
       vemzo_opt('H'),
       &hl_coef,
       &hl_se,
       &hl_stats,
       1,
       39,
       1e-6},
      {"Hildreth-Lu grid only",
       {AY, 0, AX1, AX2},
       vemzo_opt('H') | vemzo_opt('N'),
       &hln_coef,
       &hln_se,
       &hln_stats,
       1,
       39,
       1e-9},
      {"Prais-Winsten, rho near 1",
       {AYN, 0, AX2},
       vemzo_opt('P'),
       &near_pw_coef,
       &near_pw_se,
       &near_pw_stats,
       0,
       40,
       1e-6},
  };
  for (const ArCase &c : cases) {
    SCOPED_TRACE(c.what);
    ModelPtr m = own_model(run(c.list, c.opt));
    ASSERT_EQ(m->error, 0) << vemzo_errmsg_get();
    EXPECT_EQ(m->command, CMD_AR1);
    EXPECT_EQ(m->sample_first, c.first);
    EXPECT_EQ(m->sample_last, 39);
    EXPECT_EQ(m->n_used_obs, c.n);
    ASSERT_EQ(m->n_coeffs, static_cast<int>(c.coef->size()));
    expect_rel(m->coeffs, *c.coef, c.tol, "coefficients");
    expect_rel(m->std_errors, *c.se, c.tol, "std errors");
    const Vec &s = *c.stats;
    ASSERT_NE(m->ar_info, nullptr);
    ASSERT_NE(m->ar_info->arlist, nullptr);
    // arlist is a counted list: one autoregressive term, at lag 1. rho and sderr hold one value
    // for it, at index 0.
    EXPECT_EQ(m->ar_info->arlist[0], 1);
    EXPECT_EQ(m->ar_info->arlist[1], 1);
    expect_rel(m->ar_info->rho[0], s[0], c.tol, "rho");
    expect_rel(m->ar_info->sderr[0], s[1], c.tol, "se(rho)");
    expect_rel(m->error_ss, s[2], c.tol, "ESS");
    expect_rel(m->sigma, s[3], c.tol, "sigma");
    expect_rel(m->r_squared, s[4], c.tol, "R-squared");
    expect_rel(m->adj_r_squared, s[5], c.tol, "adjusted R-squared");
    expect_rel(m->fstat, s[6], c.tol, "F");
    expect_rel(m->rho, s[7], 10 * c.tol, "rho of the residuals");
    expect_rel(m->durbin_watson, s[8], c.tol, "Durbin-Watson");
    auto *rg = static_cast<double *>(vemzo_model_get_data(m.get(), "rho_gls"));
    ASSERT_NE(rg, nullptr);
    // Exact equality is right here: the data item must be the very rho reported by the model, not
    // a second computation of it.
    EXPECT_EQ(rg[0], m->ar_info->rho[0]);
    EXPECT_TRUE(m->has_const);
    // rho is not counted as a coefficient, so 39 observations and 3 coefficients leave 36.
    EXPECT_EQ(m->resid_df, c.n - m->n_coeffs);
  }
}

TEST_F(Ar1, HildrethLuKeepsTheSearchCurve) {
  ModelPtr m = own_model(run({AY, 0, AX1, AX2}, vemzo_opt('H') | vemzo_opt('N')));
  ASSERT_EQ(m->error, 0);
  size_t size = 0;
  int type = 0;
  auto *ess = static_cast<double *>(vemzo_model_get_data_full(m.get(), "hilu_ess", &type, &size));
  ASSERT_NE(ess, nullptr);
  // The size is in bytes. The 199 points run from -0.99 to 0.99 in steps of 0.01, so point 160 is
  // -0.99 + 1.60 = 0.61.
  ASSERT_EQ(size, 199 * sizeof(double));
  // rho = 0.61 is point 160 of the grid and its minimum
  expect_rel(ess[160], hln_stats[2], 1e-9, "ESS at the minimum");
  // No other point may lie below point 160, which shows that the rho chosen by the search is the
  // minimum of the curve it stored.
  for (int i = 0; i < 199; i++)
    EXPECT_GE(ess[i], ess[160]) << i;
}

TEST_F(Ar1, PrintsIterationsUnlessQuiet) {
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  ASSERT_EQ(err, 0);
  {
    ModelPtr m = own_model(run({AY, 0, AX1, AX2}, 0, prn));
    ASSERT_EQ(m->error, 0);
  }
  // The text is copied into out, so the checks do not depend on the buffer, which is destroyed
  // after them.
  std::string out = vemzo_print_get_buffer(prn);
  EXPECT_NE(out.find("Cochrane-Orcutt iterations"), std::string::npos) << out;
  // The printed value is the reference rho 0.614403357 at six decimals.
  EXPECT_NE(out.find("final rho = 0.614403"), std::string::npos) << out;
  vemzo_print_destroy(prn);

  prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  {
    ModelPtr m = own_model(run({AY, 0, AX1, AX2}, vemzo_opt('Q'), prn));
    ASSERT_EQ(m->error, 0);
  }
  // q is not a copy, so it has to be examined before the buffer is destroyed. A null pointer and
  // an empty string both count as no output.
  const char *q = vemzo_print_get_buffer(prn);
  EXPECT_TRUE(q == nullptr || *q == '\0') << q;
  vemzo_print_destroy(prn);
}

TEST_F(Ar1, Errors) {
  const ErrCase cases[] = {
      // y = 1.15^t: the residuals of the first fit have rho 1.04449
      {"explosive: first rho above 1", {AYX, 0, AX2}, 0, E_DATA, "1.04449"},
      // Cochrane-Orcutt creeps towards 1: rho 0.999358 after 100 steps (R)
      {"rho near 1 without convergence", {AYN, 0, AX2}, 0, E_NOCONV, "0.999358"},
      {"both methods", {AY, 0, AX1}, vemzo_opt('H') | vemzo_opt('P'), E_BADCOMBO, "pwe"},
      {"separator", {AY, 0, AX1, SEP, AX2}, 0, E_ARGS, "separator"},
  };
  // Goes through run, so the lists, including the one with a separator, are built as for the
  // successful estimations.
  expect_refusals(cases, [this](const ErrCase &c) { return run(c.list, c.opt); });
}

TEST_F(Ar1, NeedsContiguousTimeSeries) {
  // a gap inside the sample
  d->values[AX1][10] = NAN;
  {
    ModelPtr m = own_model(run({AY, 0, AX1, AX2}, 0));
    // Dropping the incomplete row would make observations 9 and 11 neighbours, which a first-order
    // lag cannot allow, so a gap is an error.
    EXPECT_EQ(m->error, E_MISSDATA);
  }
  // a missing value at the start only narrows the sample
  d->values[AX1][10] = 1.0;
  d->values[AX1][0] = NAN;
  {
    ModelPtr m = own_model(run({AY, 0, AX1, AX2}, 0));
    ASSERT_EQ(m->error, 0);
    // Observation 0 is missing, so the usable data start at 1, and Cochrane-Orcutt gives up one
    // more for the lag.
    EXPECT_EQ(m->sample_first, 2);
  }
  // cross-section data
  Dataset *cs = load_ar(false);
  // A plain array with its count in front works as a list as well. run cannot be used here because
  // it estimates on the fixture's dataset.
  int list[] = {4, AY, 0, AX1, AX2};
  Model m = ar1_model(list, cs, 0, nullptr);
  EXPECT_EQ(m.error, E_PDWRONG);
  // This Model is held by value and not by a ModelPtr, so its contents are released by hand,
  // before the dataset goes.
  model_free_contents(&m);
  destroy_dataset(cs);
}

} // namespace
