// Summaries of an estimated model shown beside it: the confidence intervals
// of its coefficients (or the odds ratios of a binary logit), the coefficient
// covariance matrix as a named table, and the analysis of variance of a
// least-squares fit.
#pragma once

#include <vemzo/dataset.h>

struct Model;
struct PrintBuffer;
struct VMatrix;
struct Matrix;

// Confidence intervals of a model's coefficients at level 1 - alpha.
struct CoeffIntervals {
  int ncoeff;    // rows
  char **names;  // ncoeff display names (NULL-terminated, g_strdup'd)
  double *coeff; // estimates (odds ratios: exp of the estimates)
  double *lower; // interval ends
  double *upper;
  double *se;      // standard errors of the estimates (recomputing the ends)
  double alpha;    // 0.05
  double critval;  // the t (or z) value that makes the intervals
  int df;          // degrees of freedom of t; 0 when z is used
  int asymptotic;  // 1: from the normal distribution
  int odds_ratios; // 1: exp(b) with exp of the ends (constant left out)
  int model_id;
};

// Option bits of vemzo_model_get_coeff_intervals: E with O asks for odds
// ratios (a binary logit only).
// The intervals b +- c se with c the two-sided critical value of t with the
// model's residual degrees of freedom (of the normal for models whose tests
// use z). NULL with *err set (and the message) when the model has no standard
// errors, or odds ratios are asked of a model that is not a binary logit. The
// caller owns the record (free_coeff_intervals).
CoeffIntervals *vemzo_model_get_coeff_intervals(const Model *pmod, const Dataset *dset,
                                                OptionFlags opt, int *err);

// The table of the record: the critical value used, then one row per
// coefficient (name, estimate, lower and upper end).
void print_coeff_intervals(const CoeffIntervals *cf, PrintBuffer *prn);

void free_coeff_intervals(CoeffIntervals *cf);

// Recomputes the record's ends (and critical value) for a new alpha, 0 <
// alpha < 1: 0, or E_INVARG with the record unchanged.
int reset_coeff_intervals(CoeffIntervals *cf, double alpha);

// The record as an ncoeff x 3 matrix: estimate (or odds ratio), lower and
// upper end, rows named by the coefficients and columns "coeff", "lower",
// "upper". NULL without memory. The caller frees it (vemzo_matrix_free).
Matrix *conf_intervals_matrix(const CoeffIntervals *cf);

// The model's coefficient covariance as a named symmetric table (VMatrix with
// dim coefficients, names, vec the covariance column-major; ci 0). NULL with
// *err set when the model has none. The caller owns it (free_vmatrix).
VMatrix *model_vcv_table(const Model *pmod, const Dataset *dset, int *err);

// Prints a covariance table as "Covariance matrix of regression
// coefficients:" with the upper triangle in blocks of five columns, names
// heading the columns and ending the rows (what "ols ... --vcv" prints).
void text_print_vmatrix(const VMatrix *m, PrintBuffer *prn);

// The covariance of pmod printed as text_print_vmatrix does, or a line saying
// that the model has none.
void print_model_vcv(const Model *pmod, const Dataset *dset, PrintBuffer *prn);

// The analysis of variance of a least-squares model with a constant:
// explained, residual and total sums of squares with their degrees of freedom
// and mean squares, R-squared and the F test (what "ols ... --anova" prints).
// 0, or E_DATA without a constant, E_DF without degrees of freedom (message set).
int ols_print_anova(const Model *pmod, PrintBuffer *prn);
