// Statistics of a series over the observations that meet a condition on
// another series ("x (d == 1)"), and the parsing of that restricted form.
#pragma once

// Comparison codes of a condition.
enum CondOp {
  COND_NEQ = 21, // !=
  COND_GEQ = 22, // >=
  COND_LEQ = 23, // <=
  COND_LT = 60,  // <
  COND_EQ = 61,  // == or =
  COND_GT = 62   // >
};

// Whether x meets the condition "x op value"; false for an unknown op and
// for a NaN x.
bool eval_ytest(double x, int op, double value);

// Mean, variance (divisor n - 1) and standard deviation of the valid values
// of x[t1..t2] at the observations where cond[t] meets "op value"; NaN when
// too few remain (none, or fewer than 2 for the variance). A NaN condition
// value never meets the condition.
double vemzo_restricted_mean(int t1, int t2, const double *x, const double *cond, int op,
                             double value);
double vemzo_restricted_variance(int t1, int t2, const double *x, const double *cond, int op,
                                 double value);
double vemzo_restricted_stddev(int t1, int t2, const double *x, const double *cond, int op,
                               double value);

// Reads a series name at the start of s (a letter, then letters, digits and
// underscores, at most VNAMELEN - 1 bytes) into name (VNAMELEN bytes).
// The number of bytes read, 0 when s does not start with a name or the name
// is too long (name is then empty).
int vemzo_scan_varname(const char *s, char *name);

// A selection typed into a "use variable" box: a plain series name, or
// "name (condvar OP value)" with OP one of = == != < > <= >= and value a
// number, TRUE (1) or FALSE (0).
struct RestrictedSelection {
  char name[32] = {0};
  char condvar[32] = {0}; // empty for a plain name
  int op = 0;             // CondOp, 0 for a plain name
  double value = 0;
};

// Parses text into *sel. 0 on success; 1 when the text is neither form
// (bad name, missing operator, unreadable value, junk after the name).
int parse_restricted_selection(const char *text, RestrictedSelection *sel);
