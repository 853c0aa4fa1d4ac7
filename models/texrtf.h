// Cells of the TeX and RTF tables the result windows copy and save: numbers as r@{d}l column
// pairs or RTF cells, observation labels, and names made safe inside a TeX table.
#pragma once

#include <string>

struct Dataset;
struct PrintBuffer;

// The decimal places the values need (at most maxprec; trailing zeros dropped), or
// PRECISION_UNKNOWN (666) when a value needs more or is too large for fixed notation.
constexpr int PRECISION_UNKNOWN = 666;
int get_precision(const double *x, int n, int maxprec);

// s with the TeX special characters escaped (\_, \&, \%, \$, \#, \{, \}, and the commands for
// ~, ^ and the backslash).
std::string tex_escape(const char *s);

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
