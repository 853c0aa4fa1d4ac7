// Systems of equations: building a system from the lines of a "system"
// block, estimating it (OLS, TSLS, WLS, SUR, 3SLS, LIML, FIML) with or
// without cross-equation restrictions R b = q, and reading its results.
#pragma once

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/genr.h>
#include <vemzo/model.h>

struct PrintBuffer;

// Estimation methods of a system; the numbers are part of the interface.
enum SystemMethod {
  SYS_METHOD_SUR = 0,
  SYS_METHOD_3SLS,
  SYS_METHOD_FIML,
  SYS_METHOD_LIML,
  SYS_METHOD_OLS,
  SYS_METHOD_TSLS,
  SYS_METHOD_WLS,
  SYS_METHOD_MAX
};

// The method word of a method code ("sur", "3sls", "fiml", "liml", "ols",
// "tsls", "wls"); NULL for a code out of range. Static.
const char *system_method_short_string(int method);
// The full name of a method ("Seemingly Unrelated Regressions"...). Static.
const char *system_method_full_string(int method);
// The code of a method word (case ignored; "2sls" is "tsls"), or -1.
int system_method_from_string(const char *s);

// Starts a system from the text of its start line after the command word:
// "method=WORD" and "name=NAME" (a name in double quotes may hold blanks)
// in any order, or nothing; name (may be NULL) is a name given otherwise
// ("Klein <- system"). opt: the options of the start line, kept for the
// estimation at the end of the block. NULL with *err set on error. The
// caller owns the system (vemzo_system_free or a reference).
EquationSystem *equation_system_start(const char *line, const char *name, OptionFlags opt,
                                      int *err);

// Adds a stochastic equation: list is count-first, the dependent variable
// then the regressors (0 the constant), optionally VEMZO_LISTSEP and the
// equation's own instruments. 0 or an error code (message set).
int equation_system_append(EquationSystem *sys, const int *list);

// Adds one equation per series of the list named name1, each with the
// regressors of the list named name2. One name (an array of lists) is
// refused by name. 0 or an error code.
int equation_system_append_multi(EquationSystem *sys, const char *name1, const char *name2,
                                 const Dataset *dset);

// One line of a system block: "equation y x1 x2 [; z1 z2]", "equations L1
// L2", "identity y = x1 + x2 - x3" (terms optionally multiplied by a
// number), "endog list", "instr list". 0 or an error code.
int system_parse_line(EquationSystem *sys, const char *line, Dataset *dset);

// Ends the block: checks the system and, when its start line gave a
// method, estimates it (equation_system_estimate) with opt joined to the
// start line's options. 0 or an error code (printed by the caller).
int equation_system_finalize(EquationSystem *sys, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Estimates the system with its method over the dataset's sample and
// prints it to prn (unless opt holds Q). Options: I iterate (SUR, 3SLS),
// N no degrees-of-freedom correction (OLS, TSLS), G the geometric-mean
// correction of the cross-equation covariance, V the iterations, Q quiet.
// Singular or unidentified systems, and failure to converge (with the
// iteration count), are errors and leave the system without results.
int equation_system_estimate(EquationSystem *sys, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Sets the method of the system (a code of SystemMethod). 0 or E_INVARG.
int equation_system_set_method(EquationSystem *sys, int method);
// The method code of the system, -1 when none is set yet.
int equation_system_get_method(const EquationSystem *sys);
// The options of the last estimation (or of the start line).
OptionFlags equation_system_get_options(const EquationSystem *sys);
// Non-zero when the system holds estimates.
int equation_system_is_estimated(const EquationSystem *sys);

// The system's lines as a user would type them between "system" and "end
// system" (equation, identity, endog and instr lines, one per line, each
// ending in a newline), for editing it again; NULL when sys is NULL or holds
// no equation. The caller frees the text with g_free.
char *equation_system_spec_text(const EquationSystem *sys, const Dataset *dset);

// Prints an estimated system to prn as its estimation did, on the data it
// was estimated on. 0, or E_DATA (message set) when it is not estimated or
// the data or sample have changed since.
int equation_system_print(const EquationSystem *sys, const Dataset *dset, PrintBuffer *prn);

// What equation_system_get_matrix gives.
enum SystemMatrix {
  SYS_MATRIX_COEFF = 1, // stacked coefficients, K x 1
  SYS_MATRIX_STDERR,    // their standard errors, K x 1
  SYS_MATRIX_VCV,       // K x K
  SYS_MATRIX_UHAT,      // residuals, T x g
  SYS_MATRIX_YHAT,      // fitted values, T x g
  SYS_MATRIX_SIGMA      // cross-equation residual covariance, g x g
};

// A new matrix of the estimated system (E_BADSTAT when it has none). The
// caller frees it; NULL with *err set.
Matrix *equation_system_get_matrix(const EquationSystem *sys, int which, int *err);
// The log-likelihood (SUR, FIML), NaN when the method gives none.
double equation_system_get_loglik(const EquationSystem *sys);
// Number of observations used, 0 when not estimated.
int equation_system_get_T(const EquationSystem *sys);

// Restrictions R b = q on the stacked coefficients (rows x K, by rows in
// R): replaces those of the system; rows 0 removes them. Checked against
// the system's coefficient count. 0 or an error code.
int equation_system_set_restrictions(EquationSystem *sys, const double *R, const double *q,
                                     int rows, int K);
// Number of stacked coefficients of the system's equations.
int equation_system_n_coeffs(const EquationSystem *sys);
// Number of endogenous variables the system determines (its equations and
// identities): those its forecasts cover.
int equation_system_n_endog(const EquationSystem *sys);

// Reads one restriction line on a system, "b[1,2] - 2*b[2,const] = 0.5":
// b[i,j] is coefficient j (from 1, or a regressor's name) of equation i.
// Fills row (equation_system_n_coeffs entries) and *q. 0 or an error code.
int system_restriction_parse(const EquationSystem *sys, const char *line, const Dataset *dset,
                             double *row, double *q);

// A bundle of the estimated system ($system): "method", "neqns", "T",
// "coeff", "stderr", "vcv", "sigma", "uhat", "yhat", "lnl" when present.
// The caller owns it; NULL with *err set.
Bundle *equation_system_bundle(const EquationSystem *sys, int *err);

// The last system a command estimated (the executor sets it; the store
// holds a reference, NULL clears it), and the systems kept by name.
void set_last_system(EquationSystem *sys);
EquationSystem *get_last_system(void);
// Keeps a reference on sys under its name (replacing one of that name).
int remember_system(EquationSystem *sys);
EquationSystem *get_system_by_name(const char *name);
void saved_systems_clear(void);

// Drops the system of an open "system" block of the executor without
// estimating it (a program that refuses a line inside the block). The
// caller ends the parser's block with vemzo_cmd_destroy_context.
void vemzo_system_block_abandon(void);

// The accessors of formulas when the last estimate is a system ($coeff,
// $stderr, $vcv, $uhat, $yhat, $sigma, $T, $lnl, $system); otherwise those
// of the last single-equation model (model_genr_accessor).
int system_or_model_genr_accessor(void *data, const char *name, const Dataset *dset,
                                  GenrAccessorValue *out);

// Frees the estimation detail a system holds (vemzo_system_free calls it).
void system_detail_free(SystemDetail *d);
