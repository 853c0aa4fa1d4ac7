// Tests on estimated models (heteroskedasticity, specification,
// autocorrelation, structural breaks, collinearity, influence), added and
// omitted variables, linear restrictions, forecasts and their evaluation,
// and the residual bootstrap; and how a test result is attached to a model.
#pragma once

#include <cmath>
#include <vector>

#include <vemzo/dataset.h>
#include <vemzo/model.h>

struct PrintBuffer;
struct Matrix;

// ---- Test results attached to a model -------------------------------------

// Kinds of test (the key under which a model holds at most one result).
enum ModelTestKind {
  VTEST_ADD = 1,
  VTEST_ARCH,
  VTEST_AUTOCORR,
  VTEST_CHOW,
  VTEST_CUSUM,
  VTEST_QLR,
  VTEST_HET,    // White, White without cross products
  VTEST_NORMAL, // normality of the residual (Doornik-Hansen)
  VTEST_BP,     // Breusch-Pagan and Koenker
  VTEST_OMIT,
  VTEST_RESET,
  VTEST_SQUARES, // non-linearity (squares)
  VTEST_LOGS,    // non-linearity (logs)
  VTEST_COMFAC,
  VTEST_HARVEY, // Harvey-Collier t-test from the recursive residuals
  VTEST_CUSUMSQ,
  VTEST_RESTRICT,
  VTEST_PANEL_HET,     // groupwise heteroskedasticity of a panel model
  VTEST_XDEPEND,       // cross-sectional dependence (Pesaran CD)
  VTEST_PANEL_AUTOCORR // Wooldridge's first-difference test
};

// How the statistic is distributed.
enum ModelTestStat {
  VSTAT_CHISQ = 1, // chi-square(dfn), shown as "Chi-square(dfn)"
  VSTAT_LM,        // chi-square(dfn), shown as "LM"
  VSTAT_F,         // F(dfn, dfd)
  VSTAT_T,         // Student t(dfn), two-sided
  VSTAT_WALD,      // chi-square(dfn), shown as "Wald chi-square(dfn)"
  VSTAT_SUPF,      // sup-F with an asymptotic p-value
  VSTAT_NONE       // no reference distribution
};

// A test result before it is attached: kind, statistic kind, degrees of
// freedom, value, p-value, and the texts under which it is printed.
struct ModelTestRecord {
  int kind = 0;  // ModelTestKind
  int stat = 0;  // ModelTestStat
  int order = 0; // lag order or variant (tests of one kind and different order are distinct)
  int dfn = 0, dfd = 0;
  double value = 0, pvalue = 0;
  std::vector<char> name, h0; // NUL-terminated texts (empty: none)
};

// A new test record of the given kind, statistic kind and degrees of
// freedom with its value and p-value; the caller owns it (a value).
ModelTestRecord model_test_new(int kind, int stat, int dfn, int dfd, double value, double pvalue);
// Sets the printed texts of a record (copied; h0 may be NULL).
void model_test_set_text(ModelTestRecord &t, const char *name, const char *h0);

// Attaches a copy of the test to the model unless the model already holds
// a test of the same kind and order, in which case that one is replaced.
// 0 or E_ALLOC.
int maybe_add_test_to_model(Model *pmod, const ModelTestRecord &t);

// Prints a test record as the tests below print their results.
void print_model_test(const ModelTestRecord &t, PrintBuffer *prn);

// ---- Diagnostic tests ------------------------------------------------------
// Each takes the model and the dataset it was estimated on (the current
// sample must be the model's: model_sample_problem), prints its result into
// prn (NULL: nothing printed) and, with option S, attaches it to the model.
// Q prints nothing. On error a message naming the reason is set and the
// model and the dataset are as they were. The statistic and p-value of the
// last test run are kept for the accessors ($test, $pvalue): test_last_*.

// White's test (cross products unless X), or with B Breusch-Pagan (R:
// Koenker's robust variant). OLS models only.
int whites_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// Non-linearity: kind 1 squares, kind 2 logs of the regressors.
int nonlinearity_test(Model *pmod, Dataset *dset, int kind, OptionFlags opt, PrintBuffer *prn);
// Ramsey's RESET: squares and cubes of the fitted values; U squares only,
// C cubes only; R the Wald form F = W / q with the robust covariance the
// estimators use on dset (robust_vcv_kind), attached apart from the
// classical form (order + 3).
int reset_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// ARCH effects in the residual up to order.
int arch_test(Model *pmod, int order, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// Breusch-Godfrey test for autocorrelation up to order, with Ljung-Box Q'.
int autocorr_test(Model *pmod, int order, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// Doornik-Hansen test of the normality of the residual.
int residual_normality_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// Common-factor restriction of an AR(1) model (Cochrane-Orcutt).
int comfac_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// Exact p-value P(DW <= d) of the Durbin-Watson statistic under normal
// errors (Imhof's integral over the eigenvalues of M A M); NaN with *err
// set on failure.
double get_DW_pvalue_for_model(const Model *pmod, const Dataset *dset, int *err);

// Chow test for a break at observation (0-based; the second regime starts
// there). L limits the interactions to the regressors of the list named by
// the option value of "chow --limit-to".
int chow_test(int obs, Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// The same split by a dummy series (0/1).
int chow_test_from_dummy(int v, Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// The path a test traces over the sample, for its plot: the dataset's
// observation and the value there, with the 5 per cent band (lo, hi; NaN
// where there is none) or, for the QLR test, the 5 per cent critical value.
struct TestPath {
  std::vector<int> obs;
  std::vector<double> value, lo, hi;
  double crit = NAN;
};

// Quandt likelihood ratio: the largest Chow F over the central 70 per cent
// of the sample, with its asymptotic p-value. path (when not NULL) gets the
// Chow F of each break date and the F of the 5 per cent asymptotic critical
// value.
int QLR_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn,
             TestPath *path = nullptr);
// CUSUM of the recursive residuals with the Harvey-Collier test; R: CUSUMSQ.
// path (when not NULL) gets the cumulated sums with their 5 per cent band.
int cusum_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn,
               TestPath *path = nullptr);

// Variance inflation factors; Belsley-Kuh-Welsch collinearity diagnostics;
// leverage, studentized residuals and DFFITS (returned as a new n x 3
// matrix over the model's observations, the caller frees it; NULL on
// error with *err set).
int compute_vifs(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
int compute_bkw(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
Matrix *model_leverage(const Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn,
                       int *err);

// ---- Adding, omitting and restricting --------------------------------------

// Tests adding the series of addvars (count-first) to an OLS model. With
// new_mod NULL only the test is made; otherwise *new_mod receives the
// estimated larger model (the caller owns it). A: LM form (auxiliary
// regression of the residual) instead of the Wald F on the larger model.
int add_test_full(Model *orig, Model *new_mod, const int *addvars, Dataset *dset, OptionFlags opt,
                  PrintBuffer *prn);
int add_test(Model *pmod, const int *addvars, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// Tests omitting the regressors of omitvars; A (automatic): omits the
// least significant regressor one at a time while its two-sided p-value
// exceeds the option's value (default 0.10). With new_mod NULL, a Wald test
// on the model only; otherwise the reduced model.
int omit_test_full(Model *orig, Model *new_mod, const int *omitvars, Dataset *dset, OptionFlags opt,
                   PrintBuffer *prn);
int omit_test(Model *pmod, const int *omitvars, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
// The sum of the coefficients of the listed regressors, its standard error
// and t-ratio.
int vemzo_sum_test(const int *list, Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// A set of linear restrictions on the coefficients of one equation.
struct RestrictionSet;
// Starts a set with its first line; NULL with *err set on error. The caller
// owns the set and frees it with destroy_restriction_set.
RestrictionSet *eqn_restriction_set_start(const char *line, Model *pmod, const Dataset *dset,
                                          OptionFlags opt, int *err);
// Adds one restriction line ("b[2] = 0", "b[x1] - 2*b3 = 1", "b1 + b2 = 0").
int restriction_set_parse_line(RestrictionSet *rset, const char *line, const Dataset *dset);
// Tests the set (Wald F) and prints the restricted estimates (unless the
// set's options hold W), then frees it.
int vemzo_restriction_finalize(RestrictionSet *rset, Dataset *dset, OptionFlags opt,
                               PrintBuffer *prn);
void destroy_restriction_set(RestrictionSet *rset);
// A set of restrictions on the stacked coefficients of an equation system,
// its lines "b[equation,coefficient]" terms; vemzo_restriction_finalize
// gives them to the system (equation_system_estimate then imposes them).
// NULL with *err set. The caller owns the set.
RestrictionSet *cross_restriction_set_start(const char *line, EquationSystem *sys, int *err);
// A set of linear restrictions on a VECM's cointegrating vectors (beta) and
// adjustments (alpha), its first line (or NULL): "b[1,1] = 1", "b[2,LRY] +
// b[2,3] = 0", "a[1,IDE] = 0" (vector, then variable or equation; one index
// for the same restriction on every vector), or named matrices "R = Rm" and
// "q = qv" (R vec(beta) = q), "H = Hm" (beta = H phi), "A = Am" (alpha =
// A psi). vemzo_restriction_finalize prints the LR test and the restricted
// alpha and beta; vemzo_restricted_vecm gives the restricted VECM. NULL
// with *err set when var is not a VECM. The caller owns the set.
RestrictionSet *var_restriction_set_start(const char *line, VarSystem *var, int *err);
// Whether the set was started on a VECM.
bool restriction_set_is_vecm(const RestrictionSet *rset);
// The VECM of the set re-estimated by maximum likelihood under its
// restrictions, with the LR test against the unrestricted VECM ($test,
// $pvalue), printed unless opt holds Q or S (V adds the eigenvalues); the
// set is freed. NULL with *err set (unidentified or dependent restrictions,
// a vector left unnormalised, no convergence). The caller owns the system.
VarSystem *vemzo_restricted_vecm(RestrictionSet *rset, const Dataset *dset, OptionFlags opt,
                                 PrintBuffer *prn, int *err);

// ---- Forecasts -------------------------------------------------------------

// The forecast flags of a model (1: dynamic forecasts are possible, 2: the
// model has a lagged dependent variable, 4: observations may be added) and
// the dynamic and static maxima of the last forecast observation.
int forecast_options_for_model(const Model *pmod, const Dataset *dset, int *dt2max, int *st2max);

// Actual and forecast values with their standard errors over t1..t2.
struct FitResid {
  int asymptotic = 0;
  std::vector<double> actual, fitted, std_errors; // obs_count each (NaN outside t1..t2)
  double sigma = 0;
  double alpha = 0.05;
  int precision = 666;
  int df = 0;
  int t1 = 0, t2 = -1;
  int pre_n = 0;
  int dynamic = 0; // 1 when the forecast is dynamic from t1
  char depvar[VNAMELEN] = {0};
};

// Frees a record made by the forecast functions (NULL is fine).
void free_fit_resid(FitResid *fr);

// Forecasts of an OLS (or WLS) model from t1 to t2 (0-based; after
// sample_last they need the observations to exist: "dataset addobs"). D:
// dynamic (lags of the dependent variable take their forecasts), S: static.
// NULL with *err set on error (range outside the data, missing regressors).
// The caller owns the record.
FitResid *get_forecast(Model *pmod, int t1, int t2, int pre_n, Dataset *dset, OptionFlags opt,
                       int *err);
// Recursive k-step-ahead forecasts: for each t in t1..t2 the model is
// estimated on its sample start to t - k and forecasts t dynamically.
FitResid *recursive_OLS_k_step_fcast(Model *pmod, Dataset *dset, int t1, int t2, int k, int pre_n,
                                     int *err);
// Prints the forecast table (and the evaluation statistics unless N).
int text_print_forecast(const FitResid *fr, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Forecast evaluation statistics of actual y against forecast f over
// t1..t2 (observations where either is missing are skipped; *n gets the
// number used): ME, MSE, RMSE, MAE, MPE, MAPE, Theil's U1 (or with T, for
// time series, U2), bias, regression and disturbance proportions. A NaN
// element is a statistic that cannot be formed (MPE with a zero actual, U2
// at the first observation). Empty with *err set when no observation is
// usable.
std::vector<double> forecast_stats(const double *y, const double *f, int t1, int t2, int *n,
                                   OptionFlags opt, int *err);

// ---- Bootstrap ---------------------------------------------------------------

// Residual bootstrap of coefficient k (0-based) of an OLS model with B
// replications: the percentile confidence interval at level 1 - alpha,
// or with P the p-value of the t-ratio for the null that the coefficient is
// zero (the studentized statistic under the restricted model). With W the
// wild bootstrap: each observation keeps its own residual, its sign drawn
// with probability one half. Seeded from the program's seed, so a run
// repeats.
int bootstrap_analysis(Model *pmod, int k, int B, double alpha, Dataset *dset, OptionFlags opt,
                       PrintBuffer *prn);

// ---- The last test ---------------------------------------------------------

// The statistic and p-value of the last test run ($test, $pvalue); NaN
// before any.
double test_last_statistic(void);
double test_last_pvalue(void);
