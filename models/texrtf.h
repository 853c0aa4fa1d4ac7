// TeX and RTF tables of the result windows (summary statistics, correlation and coefficient
// covariance matrices, coefficient confidence intervals) and the cells every such table is made
// of: numbers as r@{d}l column pairs or RTF cells, observation labels, escaped names.
#pragma once

#include <string>

#include "vemzo/richtext.h"

struct CoeffIntervals;
struct Dataset;
struct PrintBuffer;
struct Summary;
struct VMatrix;

// The printers of the windows' copy, save and LaTeX actions. Each writes its record in the
// buffer's format: a TeX fragment (tex_format true; the caller wraps it in a document) or an
// RTF document (rtf_format true); any other format gets nothing. The records and the dataset
// are only read; the digits setting is put back as it was before each returns.
//
// Summary statistics over the record's range: one series names itself and its valid
// observations above a table without a name column; several get a name column. The short
// summary (option S) prints mean, median, S.D., min and max with 3 significant digits; the full
// one three blocks of four statistics with at most 5.
void special_print_summary(const Summary *summ, const Dataset *dset, PrintBuffer *prn);
// A correlation matrix (ci CMD_CORR, with its range, a note on skipped missing values and the
// 5% two-tailed critical value when every coefficient rests on the same n) or a coefficient
// covariance matrix (any other ci): the upper triangle in blocks of at most 5 columns, each
// row ending with its name.
void special_print_vmatrix(const VMatrix *vmat, const Dataset *dset, PrintBuffer *prn);
// Coefficient confidence intervals: the critical value, then per coefficient the estimate
// and the interval; for odds ratios also the standard error of exp(b). Only a NaN counts as
// undefined here.
void special_print_confints(const CoeffIntervals *cf, PrintBuffer *prn);

// The decimal places the values need (at most maxprec; trailing zeros dropped), or
// PRECISION_UNKNOWN (666) when a value needs more or is too large for fixed notation.
constexpr int PRECISION_UNKNOWN = 666;
int get_precision(const double *x, int n, int maxprec);

// x as the two halves of an r@{d}l column pair ("int&frac", "$-$" before a negative value) with
// the current digits setting as significant digits, into buf (32 bytes); a missing value gives
// an empty two-column cell. Returns buf.
char *tex_rl_double(double x, char *buf);
// The same with prec decimal places.
char *tex_rl_float(double x, char *buf, int prec);

// "$%.4f$ & " or translated "undefined" for a missing value.
void tex_outxx(double x, PrintBuffer *prn);
// "\\qc %.4f\\cell " or "undefined".
void rtf_outxx(double x, PrintBuffer *prn);
// An r@{d}l cell pair followed by " & ", or with endrow by "\\\\".
void printf_tex(double x, PrintBuffer *prn, int endrow);
// "\\qc %#.*g\\cell" with the current digits; endrow ends the table row.
void printf_rtf(double x, PrintBuffer *prn, int endrow);

// The RTF cell of observation t's label: "\\intbl \\ql %s\\cell".
void rtf_print_obs_marker(int t, const Dataset *dset, PrintBuffer *prn);
// Observation t's label, escaped for TeX.
void tex_print_obs_marker(int t, const Dataset *dset, PrintBuffer *prn);
