// The records of estimated models: Model (one equation), VarSystem (a VAR or
// VECM) and EquationSystem (a system of equations); their life cycle,
// reference counting, named data items, attached tests and accessors.
// Estimators fill a Model; the programs read the members below directly.
#pragma once

#include <cstddef>

#include <vemzo/dataset.h>

struct Matrix;
struct PrintBuffer;
struct ModelDataItem;

// Object-type codes for vemzo_object_ref / vemzo_object_unref.
constexpr int VEMZO_OBJ_MODEL = 1;
constexpr int VEMZO_OBJ_SYSTEM = 2; // EquationSystem
constexpr int VEMZO_OBJ_VAR = 3;    // VarSystem

// A model estimated on a resampled dataset has Model.resampled set and no
// sample mask: its sample cannot be restored.

// Information on the autoregressive errors of an AR1 / AR model.
struct ArInfo {
  int *arlist;   // count-first list of AR lags
  double *rho;   // arlist[0] estimates
  double *sderr; // their standard errors (NaN when not known)
};

// One test result attached to a model (printed after the model and counted
// by Model.n_tests).
struct ModelTest {
  char *name;      // what was tested, e.g. "Sargan over-identification test"
  char *h0;        // the null hypothesis, or NULL
  char *stat_text; // how the statistic is distributed, e.g. "Chi-square(2)", or NULL
  double value;    // the statistic
  double pvalue;   // its p-value (NaN when none)
  int kind;        // ModelTestKind (modeltests.h), 0 when not set
  int order;       // lag order or variant within the kind
};

// One additional line of a model's statistics block, printed in order after
// the standard ones ("Number of cases 'correctly predicted'", "alpha"...).
struct ModelStat {
  char *label;
  double value;
  char *text; // used instead of value when not NULL
};

// One estimated equation. Arrays are owned by the record (g_malloc'd). A
// double member that is NaN or infinite is "missing" (not computed for this
// estimator).
struct Model {
  int id;                   // model number, unique in the run, 0 until numbered
  int command;              // CommandIndex of the estimator
  OptionFlags options;      // options of the estimation command
  int sample_first;         // first observation used (0-based)
  int sample_last;          // last observation used (inclusive)
  int n_used_obs;           // observations used
  char *sample_mask;        // sub-sample mask (sample_mask_len bytes) at estimation, or NULL
  int dataset_sample_first; // the dataset's sample range when the model
  int dataset_sample_last;  //   was estimated
  int n_coeffs;             // number of coefficients
  int df_num;               // numerator degrees of freedom of the overall test
  int resid_df;             // residual degrees of freedom
  int *var_list;           // count-first: dependent, regressors (0 = constant), maybe -100 and more
  int has_const;           // non-zero with an intercept
  int weight_var;          // series number of a WLS weight, else 0
  double *coeffs;          // n_coeffs estimates
  double *std_errors;      // n_coeffs standard errors
  double *covariance_data; // n_coeffs x n_coeffs covariance (column-major), or NULL
  double error_ss;         // error sum of squares
  double total_ss;         // total sum of squares
  double r_squared;        // R-squared (pseudo R-squared for logit/probit)
  double adj_r_squared;    // adjusted R-squared
  double log_likelihood;
  double info_criteria[3]; // Akaike, Bayesian, Hannan-Quinn
  double durbin_watson;
  ArInfo *ar_info;             // AR information, or NULL
  int error;                   // 0, or the estimation's error code (33 cancelled)
  char *name;                  // user-given name, or NULL
  int n_tests;                 // tests attached
  Dataset *estimation_dataset; // the model's own copy of its data, or NULL (owned)

  // Members of the library (read through the accessors below).
  int full_obs;     // the dataset's obs_count at estimation: length of uhat, yhat
  double *uhat;     // residuals, full_obs values, NaN outside the sample, or NULL
  double *yhat;     // fitted values, the same way
  double sigma;     // standard error of the regression
  double ybar, sdy; // mean and standard deviation of the dependent variable
  double fstat;     // overall F (or chi-square for ML models: see chisq_test)
  int chisq_test;   // 1 when fstat is a chi-square(df_num) (likelihood ratio or Wald)
  double rho;       // first-order autocorrelation of the residuals
  int use_normal;   // 1: p-values from the normal distribution (z), not t
  char *
      vcv_name; // how the covariance was estimated ("HC1", "HAC, bandwidth 4 ..."), NULL: classical
  char **param_names; // n_coeffs display names, or NULL (then taken from var_list)
  char *depvar_name;  // name of the dependent variable, or NULL (from var_list)
  int *dropped_list;  // count-first list of regressors dropped as collinear, or NULL
  ModelTest *tests;   // n_tests of them
  ModelStat *stats;   // n_stats extra statistic lines
  int n_stats;
  char *notes;         // text printed after the table (first stage, warnings...), or NULL
  ModelDataItem *data; // named items (vemzo_model_set_data)
  int refcount;        // references held; the record is freed when the last goes
  int sample_mask_len; // bytes of sample_mask (observations of the full data) when it is a mask
  int resampled;       // non-zero when estimated on a resampled dataset (sample_mask is NULL)
};

// A VAR or VECM (vemzo/var.h estimates it and reads the rest).
struct JohansenInfo {
  int det_case; // 1 no constant, 2 restricted constant, 3 unrestricted constant,
                // 4 restricted trend (unrestricted constant), 5 unrestricted trend
  int rank;     // cointegration rank (0: a Johansen test's record, nothing estimated)
  int id;       // number of the VECM in the run
  // A Johansen test's record only (NULL for a VECM, whose estimates are in
  // its detail), all owned: the eigenvalues (a column, largest first), the
  // unrestricted beta (one column per eigenvalue, the lagged levels and any
  // restricted term by row, normalised on the first series as printed) and
  // alpha = S01 beta (beta' S11 beta)^-1 (n x n).
  Matrix *eigenvalues;
  Matrix *beta;
  Matrix *alpha;
};

struct VarDetail; // estimation results (libvemzo's own)

struct VarSystem {
  int command;     // 138 VAR, 141 VECM or 18 a Johansen test
  int n_equations; // = number of endogenous variables
  int order;       // lag order (of the levels representation for a VECM)
  int *lag_list;   // count-first, or NULL
  int *endog_list; // count-first
  int *exog_list;  // count-first, or NULL
  int *restricted_list;
  int var_flags; // 1 constant, 2 trend, 4 seasonals
  int robust;
  Matrix *cholesky_order;      // or NULL (owned)
  JohansenInfo *johansen_info; // NULL for a VAR (owned)
  int sample_first, sample_last;
  int id;
  int refcount;
  // Beyond the members the programs read:
  int T;                   // observations used
  int ncoeff;              // coefficients per equation
  double log_likelihood;   // of the system
  double ldet;             // log-determinant of the residual covariance (divisor T)
  double info_criteria[3]; // AIC, BIC, HQC, per observation
  VarDetail *detail;       // coefficients, residuals and the rest (owned), NULL for a
                           // Johansen test's record (command 18), which estimates nothing
  int error;               // 0, or the error code of the run that made the record
};

struct SystemDetail; // equations, options and estimates (vemzo/system.h)

// A system of equations (vemzo/system.h builds and estimates it).
struct EquationSystem {
  int sample_last;
  int n_equations;
  int n_identities;
  int order;
  int **equation_lists; // n_equations count-first lists (owned)
  int *endog_list;
  Matrix *residuals; // or NULL (owned)
  Matrix *fitted;    // or NULL (owned)
  int sample_first;
  char *name;
  int refcount;
  SystemDetail *detail; // owned
};

// ---- Life cycle -----------------------------------------------------------

// A new empty model (NaN statistics, no coefficients) with no references.
// The caller owns it: free with vemzo_model_free, or take a reference with
// vemzo_object_ref and drop it with vemzo_object_unref. NULL when out of memory.
Model *vemzo_model_new(void);

// Sets a Model value (a local, or one an estimator returns) to the empty
// state of vemzo_model_new.
void model_init(Model *pmod);

// The working model of a program (the target of "clear" and of estimations
// run without a window); the same as vemzo_model_new. Free it with
// destroy_working_model.
Model *allocate_working_model(void);

// Frees the model's arrays and returns it to the empty state of
// vemzo_model_new, keeping its reference count.
void clear_model(Model *pmod);

// Frees the model and everything it owns, whatever its reference count. NULL is fine.
void vemzo_model_free(Model *pmod);

// Frees what a Model value owns (one returned by an estimator and not taken
// over) and leaves it empty.
void model_free_contents(Model *pmod);

// Moves everything src owns into dst (whose own contents are freed first),
// keeping dst's reference count; src is left empty. How a program takes
// over the Model an estimator returned.
void model_take_over(Model *dst, Model *src);

// A deep copy of the model (every array and item), with no references; NULL
// when out of memory.
Model *vemzo_model_copy(const Model *pmod);

// Frees the working model (vemzo_model_free). NULL is fine.
void destroy_working_model(Model *pmod);

// Takes and drops a reference on a record of the given object type; the
// record is freed when the last reference goes. 0 or E_INVARG.
int vemzo_object_ref(void *ptr, int type);
int vemzo_object_unref(void *ptr, int type);

VarSystem *vemzo_var_new(void);
void vemzo_var_free(VarSystem *var);
EquationSystem *vemzo_system_new(void);
void vemzo_system_free(EquationSystem *sys);

// ---- Named items ----------------------------------------------------------

// Kinds of named items.
enum ModelDataType {
  MODEL_DATA_INT = 1,          // an int (vemzo_model_get_int)
  MODEL_DATA_DOUBLE_ARRAY = 2, // size bytes of doubles
  MODEL_DATA_INT_ARRAY = 3,
  MODEL_DATA_STRING = 4,
  MODEL_DATA_MATRIX = 5, // a Matrix (freed with vemzo_matrix_free)
  MODEL_DATA_OTHER = 6   // freed with g_free
};

// Attaches ptr (taken over: g_malloc'd, or a Matrix for MODEL_DATA_MATRIX)
// under key, replacing an earlier item of that key. 0 or E_ALLOC; on error
// ptr is freed.
int vemzo_model_set_data(Model *pmod, const char *key, void *ptr, int type, size_t size);
// Sets the int item key.
int vemzo_model_set_int(Model *pmod, const char *key, int value);
// The item's pointer or NULL (borrowed); *type and *size may be NULL.
void *vemzo_model_get_data_full(const Model *pmod, const char *key, int *type, size_t *size);
void *vemzo_model_get_data(const Model *pmod, const char *key);
// The keys of the model's items in the order it keeps them (a new
// NULL-terminated array, g_strfreev); *n (may be NULL) gets their count.
char **vemzo_model_get_data_keys(const Model *pmod, int *n);
// The int item key; 0 when absent.
int vemzo_model_get_int(const Model *pmod, const char *key);
// The first double of the double-array item key; NaN when absent or empty.
double vemzo_model_get_double(const Model *pmod, const char *key);
// Removes the item key (0) or E_DATA when there is none.
int vemzo_model_destroy_data_item(Model *pmod, const char *key);

// ---- Building a model (for estimators) ------------------------------------

// Appends a test result (copies the texts). 0 or E_ALLOC.
int model_add_test(Model *pmod, const char *name, const char *h0, const char *stat_text,
                   double value, double pvalue);
// Appends a line to the statistics block (copies the label; text may be NULL).
int model_add_stat(Model *pmod, const char *label, double value, const char *text);
// Appends text to Model.notes.
int model_add_note(Model *pmod, const char *text);
// Sets the n_coeffs parameter names (copied), replacing any earlier ones.
int model_set_param_names(Model *pmod, const char *const *names, int n);

// ---- Accessors ------------------------------------------------------------

// Series number of the dependent variable (0 or negative when none) and its
// name (from the model, else from dset; "" when unknown; borrowed).
int vemzo_model_get_depvar(const Model *pmod);
const char *vemzo_model_get_depvar_name(const Model *pmod, const Dataset *dset);

// A new count-first list of the regressors (stopping at a -100 separator),
// freed by the caller, or NULL.
int *vemzo_model_get_x_list(const Model *pmod);

// Writes the display name of coefficient i into targ (VNAMELEN bytes at
// least); names come from the model, else from estimation_dataset, else dset.
// Returns targ ("" when i is out of range).
char *vemzo_model_get_param_name(const Model *pmod, const Dataset *dset, int i, char *targ);

// The coefficient covariance as a new matrix (NULL with no covariance data).
Matrix *vemzo_model_get_vcv(const Model *pmod, const Dataset *dset);

// Non-zero when the dataset's current sample differs from the model's.
int model_sample_problem(const Model *pmod, const Dataset *dset);

// Non-zero for a panel between-groups model.
int vemzo_is_between_model(const Model *pmod);

// Records the dataset's current sub-sample in the model (a copy of the mask,
// or Model.resampled when the dataset was resampled) and the dataset's range.
int attach_subsample_to_model(Model *pmod, const Dataset *dset);

// Non-zero when test / command ci applies to the model.
int model_test_ok(int ci, OptionFlags opt, const Model *pmod, const Dataset *dset);
int command_ok_for_model(int ci, OptionFlags opt, const Model *pmod);

// Non-zero when the residual bootstrap (bootstrap_analysis) serves models of estimator ci.
int bootstrap_ok(int ci);

// Non-zero when the exact Durbin-Watson p-value can be computed for the panel model.
int panel_DW_pval_ok(const Model *pmod);

// Outcome probabilities of a multinomial logit at observations t1..t2 of dset: a new
// (t2 - t1 + 1) by J matrix, one column per outcome in the order of the model's "yvals" (the
// base outcome first), NaN in a row where a regressor is missing. NULL with *err set (E_DATA
// for a model that is not a multinomial logit or whose regressors were dropped). The caller
// frees the matrix with vemzo_matrix_free.
Matrix *mn_logit_probabilities(const Model *pmod, int t1, int t2, const Dataset *dset, int *err);

// Non-zero when cluster-robust standard errors exist for estimator ci.
int cluster_option_ok(int ci);

// The p-value of the t-ratio (or z score) of coefficient i; NaN when it has none.
double model_coeff_pvalue(const Model *pmod, int i);

// Prints the model in plain text: heading (estimator, sample, observations,
// dependent variable, covariance kind), the coefficient table (coefficient,
// std. error, t-ratio or z, p-value with stars *** 1%, ** 5%, * 10%), the
// statistics block, the extra lines, notes, dropped regressors and attached
// tests. 0 or an error code.
int printmodel(Model *pmod, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Prints the last attached test (for a window that shows tests as they come).
int vemzo_model_print_last_test(const Model *pmod, PrintBuffer *prn);

// ---- The last model of a program ------------------------------------------

// The model the accessors ($coeff, $uhat...) read: the executor sets it after
// each estimation. The store takes a reference (NULL clears it).
void set_last_model(Model *pmod);
Model *get_last_model(void);
// Numbers a newly estimated model: ids count up from 1 in a run.
int model_count_plus(void);
void model_count_reset(void);

// The model as a bundle ($model): coefficients, standard errors, covariance,
// statistics, residuals and fitted values, sample, command. NULL on error.
struct Bundle;
Bundle *bundle_from_model(const Model *pmod, const Dataset *dset, int *err);

// Codes of a model's quantities, as the model window's save actions pass
// them to get_fit_or_resid and to the statistics saver.
enum ModelQuantity {
  MQ_ESS = 37,   // sum of squared residuals
  MQ_RSQ = 39,   // unadjusted R-squared
  MQ_SIGMA = 40, // standard error of the regression
  MQ_DF = 41,    // residual degrees of freedom
  MQ_LNL = 43,   // log-likelihood
  MQ_AIC = 45,   // information criteria
  MQ_BIC = 46,
  MQ_HQC = 47,
  MQ_TRSQ = 48,   // T times R-squared
  MQ_UHAT = 56,   // residuals
  MQ_YHAT = 57,   // fitted values
  MQ_AHAT = 59,   // individual effects
  MQ_H = 60,      // leverage
  MQ_UHAT2 = 62,  // squared residuals
  MQ_BUNDLE = 103 // the model as a bundle
};

// Fitted values (MQ_YHAT), residuals (MQ_UHAT), squared residuals
// (MQ_UHAT2) of the model as a new series of dset->obs_count values (other
// codes, leverage MQ_H among them, are refused); name gets a proposed name
// ("yhat1"...), *label a new description. NULL on error (*err set).
double *get_fit_or_resid(const Model *pmod, const Dataset *dset, int code, char *name, char **label,
                         int *err);

// ---- The language's model accessors ---------------------------------------

// The provider of the last model's quantities the formula generator calls
// (the GenrModelAccessor form of genr.h; libvemzo_init installs it): $coeff,
// $stderr (column vectors), $vcv, $uhat, $yhat (series), $ess, $rsq,
// $adjrsq, $sigma, $df, $lnl, $aic, $bic, $hqc, $trsq, $T, $ncoeff, $ybar,
// $rho and $model (a bundle). Fills *out (the caller owns what it holds);
// returns 0, E_NOMODEL without a last model, E_BADSTAT for a quantity the
// model lacks, E_DATA when the dataset's length changed since estimation,
// E_ALLOC. A message is set on error.
struct GenrAccessorValue;
int model_genr_accessor(void *data, const char *name, const Dataset *dset, GenrAccessorValue *out);

// Text of a printmodel heading's estimator ("OLS", "Logit"...) for a model.
// A string item "estimator" set by the estimator takes precedence; the int
// items "multinom" and "ordered" give "Multinomial Logit", "Ordered Probit"...
// Static or borrowed from the model.
const char *model_estimator_name(const Model *pmod);

// The table (one row per ARMA(p,q): p, q and the criteria) of the last ARIMA lag selection
// the executor ran ("arima ... --lagselect"), or NULL when none has been made since the last
// call. The caller takes ownership (vemzo_matrix_free).
Matrix *arima_lagselect_take_table(void);
