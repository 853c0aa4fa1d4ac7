// Statistics of a series over the observations meeting a condition on
// another series, and the "name (condvar OP value)" form that asks for them.

#include <vemzo/dataset.h>
#include <vemzo/descriptive.h>
#include <vemzo/restricted.h>

#include <glib.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The values of x[t1..t2] whose condition holds (missing ones are left for
// the statistics to skip).
std::vector<double> kept_values(int t1, int t2, const double *x, const double *cond, int op,
                                double value) {
  std::vector<double> v;
  // Bad input gives an empty vector, which restricted turns into NaN.
  if (x == nullptr || cond == nullptr || t1 < 0 || t2 < t1)
    return v;
  v.reserve(t2 - t1 + 1);
  for (int t = t1; t <= t2; t++)
    if (eval_ytest(cond[t], op, value))
      v.push_back(x[t]);
  return v;
}

// Packs the kept values into a fresh array and hands stat the range 0 to size - 1. If observations
// 5 to 9 are asked for and 6 and 8 meet the condition, stat sees elements 0 and 1.
template <typename Stat>
double restricted(int t1, int t2, const double *x, const double *cond, int op, double value,
                  Stat stat) {
  std::vector<double> v = kept_values(t1, t2, x, cond, op, value);
  if (v.empty())
    return std::numeric_limits<double>::quiet_NaN();
  return stat(0, static_cast<int>(v.size()) - 1, v.data());
}

const char *skip_blanks(const char *s) {
  while (*s == ' ' || *s == '\t')
    s++;
  return s;
}

} // namespace

bool eval_ytest(double x, int op, double value) {
  // A missing x meets no condition. Without this test COND_NEQ would hold, since NaN differs from
  // every number.
  if (std::isnan(x))
    return false;
  switch (op) {
  case COND_EQ:
    return x == value;
  case COND_NEQ:
    return x != value;
  case COND_LT:
    return x < value;
  case COND_GT:
    return x > value;
  case COND_LEQ:
    return x <= value;
  case COND_GEQ:
    return x >= value;
  default:
    return false;
  }
}

double vemzo_restricted_mean(int t1, int t2, const double *x, const double *cond, int op,
                             double value) {
  return restricted(t1, t2, x, cond, op, value, vemzo_mean);
}

double vemzo_restricted_variance(int t1, int t2, const double *x, const double *cond, int op,
                                 double value) {
  return restricted(t1, t2, x, cond, op, value, vemzo_variance);
}

double vemzo_restricted_stddev(int t1, int t2, const double *x, const double *cond, int op,
                               double value) {
  return restricted(t1, t2, x, cond, op, value, vemzo_stddev);
}

// Copies the leading name, a letter followed by letters, digits or underscores, and returns its
// length, or 0 with an empty name. The buffer must hold VNAMELEN bytes; "x1 (z" gives "x1" and 2.
int vemzo_scan_varname(const char *s, char *name) {
  name[0] = '\0';
  // The cast is needed because the ctype functions are undefined for negative char values.
  if (s == nullptr || !std::isalpha(static_cast<unsigned char>(*s)))
    return 0;
  int n = 0;
  while (std::isalnum(static_cast<unsigned char>(s[n])) || s[n] == '_')
    n++;
  // A name that would not fit with its terminator is refused, not cut short.
  if (n >= VNAMELEN)
    return 0;
  std::memcpy(name, s, n);
  name[n] = '\0';
  return n;
}

// Returns 0 when the whole text was understood and 1 otherwise. "wage (female = 1)" gives name
// wage, condvar female, COND_EQ and 1; plain "wage" leaves condvar empty.
int parse_restricted_selection(const char *text, RestrictedSelection *sel) {
  *sel = RestrictedSelection{};
  const char *s = skip_blanks(text != nullptr ? text : "");
  int n = vemzo_scan_varname(s, sel->name);
  if (n == 0)
    return 1;
  s = skip_blanks(s + n);
  if (*s == '\0')
    return 0; // a plain name
  if (*s != '(')
    return 1;
  s = skip_blanks(s + 1);
  n = vemzo_scan_varname(s, sel->condvar);
  if (n == 0)
    return 1;
  s = skip_blanks(s + n);
  // the operator: one or two of "=<>!"
  if (std::strncmp(s, "!=", 2) == 0) {
    sel->op = COND_NEQ;
    s += 2;
  } else if (std::strncmp(s, ">=", 2) == 0) {
    sel->op = COND_GEQ;
    s += 2;
  } else if (std::strncmp(s, "<=", 2) == 0) {
    sel->op = COND_LEQ;
    s += 2;
  } else if (std::strncmp(s, "==", 2) == 0) {
    sel->op = COND_EQ;
    s += 2;
  } else if (*s == '=') {
    // Single characters come after the pairs: tested earlier, the ">" of ">=" would match and
    // leave "=" to spoil the number.
    sel->op = COND_EQ;
    s++;
  } else if (*s == '>') {
    sel->op = COND_GT;
    s++;
  } else if (*s == '<') {
    sel->op = COND_LT;
    s++;
  } else {
    sel->condvar[0] = '\0';
    return 1;
  }
  s = skip_blanks(s);
  const char *end = nullptr;
  if (std::strncmp(s, "TRUE", 4) == 0) {
    sel->value = 1;
    end = s + 4;
  } else if (std::strncmp(s, "FALSE", 5) == 0) {
    sel->value = 0;
    end = s + 5;
  } else {
    char *e = nullptr;
    sel->value = g_ascii_strtod(s, &e); // the C form whatever the locale
    // e == s means no number was read; the second test refuses "inf" and "nan", which the
    // conversion accepts.
    if (e == s || !std::isfinite(sel->value))
      end = nullptr;
    else
      end = e;
  }
  if (end != nullptr) {
    end = skip_blanks(end);
    // Only blanks may follow the closing parenthesis, so "x (d = 1) y" fails, and so does "TRUEX",
    // whose X stands where ")" must be.
    if (*end == ')' && *skip_blanks(end + 1) == '\0')
      return 0;
  }
  // A failed condition is wiped so that the caller does not find half of one; the name read
  // earlier stays in sel.
  sel->condvar[0] = '\0';
  sel->op = 0;
  return 1;
}
