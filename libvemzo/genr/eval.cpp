// The evaluator of the generator's syntax tree: names, accessors, operators,
// indexing, lags and literals, with a fast path for scalar arithmetic.
#include "libvemzo/genr/genr_eval.h"

#include "libvemzo/genr/blockeval.h"

#include <vemzo/calendar.h>
#include <vemzo/errors.h>
#include <vemzo/mpi.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/statistics.h>

#include <glib.h>

#include <cstdio>
#include <cstring>

namespace genr {

// Gives the series number of the node's name, or -1. The number found is kept in the node and used
// again only if it is still in range and the series there still bears the name, so deleting or
// reordering series just costs a new lookup. The cache is written through a const node, so two
// threads must not resolve the same tree at once.
int find_series(const Ctx &c, const Node &n) {
  if (c.d == nullptr || c.d->values == nullptr)
    return -1;
  Node &m = const_cast<Node &>(n);
  if (m.series_hint >= 0 && m.series_hint < c.d->series_count &&
      n.text == c.d->series_names[m.series_hint])
    return m.series_hint;
  int v = current_series_index(c.d, n.text.c_str());
  m.series_hint = v;
  return v;
}

// Gives the variable of the node's name, or null. The node keeps the pointer with the store's
// generation; while the generation is unchanged the pointer is followed without a lookup, so the
// generation has to change whenever such pointers could go stale. A name that is not found is not
// cached and is looked up afresh next time.
Value *find_var(const Node &n) {
  Node &m = const_cast<Node &>(n);
  // The slot of a deleted variable can still be there, marked SLOT_FREE, and counts as no
  // variable.
  if (m.slot && m.slot_gen == store_generation())
    return m.slot->type == SLOT_FREE ? nullptr : m.slot;
  Value *s = store_lookup(n.text);
  if (s) {
    m.slot = s;
    m.slot_gen = store_generation();
  }
  return s;
}

namespace {

// Null until genr_set_model_accessor() is called; until then eval_dollar() answers a model
// accessor with E_NOMODEL.
GenrModelAccessor model_accessor = nullptr;
void *model_accessor_data = nullptr;

// Scanned up to the null entry by eval_dollar(), genr_is_model_accessor() and
// genr_accessor_name(). The order sets the numbers the last of these answers to.
const char *const model_accessors[] = {
    "$uhat", "$yhat", "$ess",   "$rsq",    "$sigma", "$df",     "$lnl",  "$aic", "$bic",
    "$hqc",  "$trsq", "$coeff", "$stderr", "$vcv",   "$model",  "$fcse", "$T",   "$ncoeff",
    "$ahat", "$h",    "$rho",   "$adjrsq", "$ybar",  "$system", nullptr};

// The accessors of the data, the last test and the observations.
const char *const data_accessors[] = {"$nobs",     "$t1",       "$t2",       "$pd",       "$nvars",
                                      "$datatype", "$obsmajor", "$obsminor", "$obsmicro", "$pi",
                                      "$test",     "$pvalue",   "$mpirank",  "$mpisize",  nullptr};

// Points at the dataset's own column, with no copy. sown is left unset, and that is what keeps
// binary_op() from taking the column as a buffer for its result.
Value series_view(const Ctx &c, int v) {
  Value r;
  r.type = TYPE_SERIES;
  r.sview = c.d->values[v];
  return r;
}

// A variable hides a series, and both hide the constants, so a script's own pi wins over the
// number. resolve() in the block evaluator follows the same order; a change here must be made
// there as well, or a name would mean different things in different formulas.
Value eval_name(Ctx &c, const Node &n) {
  if (Value *s = find_var(n))
    return *s;
  int v = find_series(c, n);
  if (v >= 0)
    return series_view(c, v);
  const std::string &s = n.text;
  if (s == "pi")
    return Value::scalar(M_PI);
  if (s == "NA" || s == "nan" || s == "NaN")
    return Value::scalar(NAN);
  if (s == "TRUE")
    return Value::scalar(1);
  if (s == "FALSE")
    return Value::scalar(0);
  if (s == "inf")
    return Value::scalar(INFINITY);
  if (s == "null")
    return Value{};
  if (s == "obs" || s == "time" || s == "index") {
    need_data(c);
    auto x = new_series(c);
    for (int t = c.t1; t <= c.t2; t++)
      (*x)[t] = t + 1;
    return Value::series(x);
  }
  if (s == "unit") {
    need_data(c);
    int pd = dataset_is_panel(c.d) ? panel_periods(c.d) : 0;
    if (pd <= 0)
      fail(E_PDWRONG, "unit: the dataset is not a panel");
    auto x = new_series(c);
    // Integer division numbers the units from 1: with 4 periods, t = 9 gives 9 / 4 + 1 = 3.
    for (int t = c.t1; t <= c.t2; t++)
      (*x)[t] = t / pd + 1;
    return Value::series(x);
  }
  fail(E_UNKVAR, "The symbol '%s' is undefined", s.c_str());
}

// The parts of each observation's date: $obsmajor the year (a panel's unit,
// an undated observation's number), $obsminor the quarter, month or period
// within the year (a panel's period; 1 for annual and undated data),
// $obsmicro the day of dated daily or weekly data.
Value obs_parts(Ctx &c, const std::string &which) {
  need_data(c);
  bool micro = which == "$obsmicro", minor = which == "$obsminor";
  // dated daily and weekly data: labels "2020-03-17"
  bool calendar = (dataset_is_daily(c.d) || dataset_is_weekly(c.d)) && dataset_is_calendar(c.d);
  if (micro && !calendar)
    fail(E_PDWRONG, "$obsmicro: the data are not dated daily or weekly data");
  int pd = dataset_is_panel(c.d) ? panel_periods(c.d) : 0;
  auto x = new_series(c);
  char buf[OBSLEN];
  for (int t = c.t1; t <= c.t2; t++) {
    // These starting values serve data without dates: the observation's number as the major part
    // and 1 as the minor.
    int a = t + 1, b = 1, d = 0;
    if (pd > 0) {
      // With 5 periods per unit, t = 7 is unit 7 / 5 + 1 = 2, period 7 % 5 + 1 = 3.
      a = t / pd + 1;
      b = t % pd + 1;
    } else if (calendar) {
      if (std::sscanf(ntolabel(buf, t, c.d), "%d-%d-%d", &a, &b, &d) != 3)
        fail(E_DATA, "%s: observation %d has no date", which.c_str(), t + 1);
    } else if (dataset_is_time_series(c.d)) {
      ntolabel(buf, t, c.d);
      // One number read is enough: "1995:3" gives 1995 and 3, while an annual "1995" leaves b at
      // its 1.
      if (std::sscanf(buf, "%d:%d", &a, &b) < 1)
        fail(E_DATA, "%s: observation %d has no date", which.c_str(), t + 1);
    }
    (*x)[t] = micro ? d : minor ? b : a;
  }
  return Value::series(x);
}

// Tries the model accessors first, through the registered function, then the ones answered here
// from the dataset, the last test or the MPI state. A name before the dot (n.kids[0]) is allowed
// for the model accessors alone.
Value eval_dollar(Ctx &c, const Node &n) {
  const std::string &s = n.text;
  for (int i = 0; model_accessors[i]; i++) {
    if (s != model_accessors[i])
      continue;
    if (model_accessor == nullptr)
      fail(E_NOMODEL, "%s: no model", s.c_str());
    // M.$coeff reads the saved model M
    ModelInUse use(n.kids.empty() ? std::string() : n.kids[0]->text);
    // Zeroed before the call; the accessor fills in the type and the one member that goes with it.
    GenrAccessorValue out{};
    int err = model_accessor(model_accessor_data, s.c_str(), c.d, &out);
    if (err == E_NOMODEL)
      fail(E_NOMODEL, "%s: no model", s.c_str());
    if (err == E_BADSTAT)
      fail(err, "%s: not available for %s", s.c_str(), use.describe().c_str());
    if (err) {
      // Copied first, because fail() writes its message into the buffer this text may come from.
      std::string msg = errmsg_get_with_default(err);
      fail(err, "%s", msg.c_str());
    }
    switch (out.type) {
    case TYPE_SCALAR:
      return Value::scalar(out.x);
    case TYPE_SERIES: {
      need_data(c);
      // The accessor hands over an allocated array of at least c.n values, one per observation of
      // the dataset and not just of the sample. It is copied into the vector and freed here.
      auto x = std::make_shared<std::vector<double>>(out.series, out.series + c.n);
      g_free(out.series);
      return Value::series(x);
    }
    case TYPE_MATRIX:
      return Value::matrix(wrap_matrix(out.m));
    case TYPE_BUNDLE: {
      Value r;
      r.type = TYPE_BUNDLE;
      // The bundle becomes the Value's own and is destroyed with its last holder.
      r.bundle = std::shared_ptr<Bundle>(out.b, vemzo_bundle_destroy);
      return r;
    }
    default:
      fail(E_TYPES, "%s: the model gave a value of an unknown type", s.c_str());
    }
  }
  // Reached when the name matched no model accessor, so M.$nobs is refused rather than answered as
  // if M were not there.
  if (!n.kids.empty())
    fail(E_TYPES, "%s.%s: %s is no model accessor", n.kids[0]->text.c_str(), s.c_str(), s.c_str());
  if (s == "$nobs" || s == "$t1" || s == "$t2" || s == "$pd" || s == "$nvars" || s == "$datatype") {
    // Without a dataset the counts and the type are 0, while $t1, $t2 and $pd have no sensible
    // value and fail.
    if (c.d == nullptr) {
      if (s == "$nobs" || s == "$nvars" || s == "$datatype")
        return Value::scalar(0);
      fail(E_NODATA, "%s: no dataset is in use", s.c_str());
    }
    if (s == "$nobs")
      return Value::scalar(c.n > 0 ? c.t2 - c.t1 + 1 : 0);
    if (s == "$t1")
      return Value::scalar(c.t1 + 1);
    if (s == "$t2")
      return Value::scalar(c.t2 + 1);
    if (s == "$pd")
      return Value::scalar(c.d->frequency);
    if (s == "$nvars")
      return Value::scalar(c.d->series_count);
    // 0 for no observations, 3 for a panel, 2 for time series, 1 for anything else. The panel test
    // comes first, so a panel gives 3 whatever the time-series test would say.
    int dt = c.n == 0 ? 0 : dataset_is_panel(c.d) ? 3 : dataset_is_time_series(c.d) ? 2 : 1;
    return Value::scalar(dt);
  }
  if (s == "$obsmajor" || s == "$obsminor" || s == "$obsmicro")
    return obs_parts(c, s);
  if (s == "$pi")
    return Value::scalar(M_PI);
  if (s == "$mpirank")
    return Value::scalar(vemzo_mpi_rank());
  if (s == "$mpisize")
    return Value::scalar(vemzo_mpi_size());
  if (s == "$test" || s == "$pvalue") {
    // the statistic and p-value of the last test a command ran
    double x = s == "$test" ? get_last_test_statistic() : get_last_pvalue();
    // NaN stands for no test having left a result.
    if (std::isnan(x))
      fail(E_BADSTAT, "%s: no test result is available", s.c_str());
    return Value::scalar(x);
  }
  fail(E_UNKVAR, "unknown accessor '%s'", s.c_str());
}

} // namespace

// One operator on two numbers, shared by the scalar, series, matrix and block paths, so a change
// here reaches all of them. Infinities are returned as they come; callers that want them missing
// apply na_fix().
double sc_op(int op, double a, double b) {
  switch (op) {
  case OP_ADD:
    return a + b;
  case OP_SUB:
    return a - b;
  case OP_MUL:
  case OP_DOTMUL:
    return a * b;
  case OP_DIV:
  case OP_DOTDIV:
    return a / b;
  case OP_MOD:
    return std::fmod(a, b);
  case OP_POW:
  case OP_DOTPOW:
    return b == 2 ? a * a : std::pow(a, b); // a * a is exactly pow(a, 2)
  }
  // Arithmetic has been dealt with above, where NaN spreads by itself. Comparisons need this test:
  // NaN == 1 would give 0 and NaN != 1 would give 1, where the result must be missing. It also
  // makes a missing value && 0 missing.
  if (std::isnan(a) || std::isnan(b))
    return NAN;
  switch (op) {
  case OP_EQ:
    return a == b;
  case OP_NE:
    return a != b;
  case OP_LT:
    return a < b;
  case OP_GT:
    return a > b;
  case OP_LE:
    return a <= b;
  case OP_GE:
    return a >= b;
  case OP_AND:
    return a != 0 && b != 0;
  case OP_OR:
    return a != 0 || b != 0;
  }
  // Reached by operators with no meaning for two numbers, such as concatenation.
  return NAN;
}

const char *op_name(int op) {
  // Indexed by the OP_ codes, so the order must follow theirs up to OP_ADDR. Signs such as + and -
  // stand twice, once for the binary and once for the unary operator.
  static const char *names[] = {
      "",   "+",  "-", "*", "/",  "%",  "^",  ".*", "./", ".^", "\\", "~", "|",
      "==", "!=", "<", ">", "<=", ">=", "&&", "||", "-",  "!",  "+",  "'", "&"};
  return op >= 0 && op <= OP_ADDR ? names[op] : "?";
}

[[noreturn]] void type_mismatch(int op, const Value &a, const Value &b) {
  fail(E_TYPES, "type mismatch: %s %s %s", vemzo_type_get_name(a.type), op_name(op),
       vemzo_type_get_name(b.type));
}

// The types arithmetic accepts; strings, lists, arrays and bundles are not among them.
bool is_numeric(const Value &v) {
  return v.type == TYPE_SCALAR || v.type == TYPE_SERIES || v.type == TYPE_MATRIX;
}

namespace {

std::vector<int> all_positions(int n) {
  std::vector<int> p(n > 0 ? n : 0);
  for (int i = 0; i < n; i++)
    p[i] = i;
  return p;
}

// Does the true matrix operators (product, division, power, concatenation) in the switch, each
// returning its result. A break leaves the switch for the element-by-element loop at the end,
// which also takes products, quotients and powers where a 1 x 1 operand makes them scalar ones.
Value matrix_binary(Ctx &c, int op, const Value &a, const Value &b) {
  MatrixPtr A = to_matrix(c, a, op_name(op));
  MatrixPtr B = to_matrix(c, b, op_name(op));
  // A 1 x 1 matrix counts as a scalar, and so does a number, which to_matrix() has turned into
  // one.
  bool as = A->rows == 1 && A->cols == 1, bs = B->rows == 1 && B->cols == 1;
  auto ea = emap(*A);
  auto eb = emap(*B);
  bool empty = A->rows * A->cols == 0 || B->rows * B->cols == 0;
  if (empty && (op == OP_DIV || op == OP_LDIV || op == OP_POW))
    fail(E_INVARG, "%s: the matrix is empty", op_name(op));
  // The condition mirrors the cases below that decompose or multiply up a matrix. For a power it
  // covers the exponent too, so k is known to be finite before it is tested and cast.
  if ((op == OP_DIV && !as && !bs) || op == OP_LDIV || (op == OP_POW && !as)) {
    // These decompose a matrix, which needs finite values.
    for (const Matrix *m : {A.get(), B.get()})
      for (int i = 0; i < m->rows * m->cols; i++)
        if (!std::isfinite(m->val[i]))
          fail(E_MISSDATA, "%s: a matrix holds missing or non-finite values", op_name(op));
  }
  switch (op) {
  case OP_MUL:
    if (as || bs)
      break;
    if (A->cols != B->rows)
      fail(E_NONCONF, "matrices not conformable for *: %d x %d and %d x %d", A->rows, A->cols,
           B->rows, B->cols);
    return matrix_value(ea * eb);
  case OP_DIV:
    if (bs || as)
      break;
    if (B->rows != B->cols)
      fail(E_NOTSQUARE, "matrix division: the divisor is not square");
    if (A->cols != B->rows)
      fail(E_NONCONF, "matrices not conformable for /");
    {
      // X = A / B solves X * B = A. Transposed, that is B' * X' = A', a form the LU solver takes
      // directly; the result is transposed back.
      Eigen::FullPivLU<Eigen::MatrixXd> lu(eb.transpose());
      if (!lu.isInvertible())
        fail(E_SINGULAR, "matrix division: the divisor is singular");
      return matrix_value(lu.solve(ea.transpose()).transpose());
    }
  case OP_LDIV:
    if (A->rows != B->rows)
      fail(E_NONCONF, "matrices not conformable for \\");
    {
      // With more rows than columns this gives the least squares solution, so A need not be
      // square. It must have full rank, min(rows, cols), or the call fails.
      Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(ea);
      if (qr.rank() < std::min(A->rows, A->cols))
        fail(E_SINGULAR, "matrix is singular");
      return matrix_value(qr.solve(eb));
    }
  case OP_POW: {
    if (!bs)
      fail(E_TYPES, "matrix power: the exponent must be a scalar");
    double k = B->val[0];
    if (as)
      break;
    if (A->rows != A->cols)
      fail(E_NOTSQUARE, "matrix power: the matrix is not square");
    if (k != std::floor(k) || std::fabs(k) > 1e9)
      fail(E_INVARG, "matrix power: the exponent must be an integer");
    Eigen::MatrixXd base = ea;
    if (k < 0) {
      Eigen::FullPivLU<Eigen::MatrixXd> lu(base);
      if (!lu.isInvertible())
        fail(E_SINGULAR, "matrix is singular");
      // A negative power is the positive power of the inverse: A^-2 is computed as inverse(A)^2.
      base = lu.inverse();
      k = -k;
    }
    Eigen::MatrixXd r = Eigen::MatrixXd::Identity(A->rows, A->cols);
    // Repeated squaring, about log2(k) rounds. For k = 5 (binary 101): r becomes A, base becomes
    // A^2 and then A^4, and r ends as A * A^4 = A^5. For k = 0 the loop does not run and the
    // identity is returned.
    for (long p = (long)k; p > 0; p >>= 1) {
      if (p & 1)
        r = r * base;
      // The last round skips the squaring, whose result would not be used and could overflow.
      if (p > 1)
        base = base * base;
    }
    return matrix_value(r);
  }
  case OP_HCAT:
    // An empty matrix joins with anything, whatever its other dimension, so a loop can start from
    // {} and append to it.
    if (A->rows * A->cols == 0)
      return Value::matrix(B);
    if (B->rows * B->cols == 0)
      return Value::matrix(A);
    if (A->rows != B->rows)
      fail(E_NONCONF, "~: the matrices have %d and %d rows", A->rows, B->rows);
    {
      Eigen::MatrixXd r(A->rows, A->cols + B->cols);
      r << ea, eb;
      Value v = matrix_value(r);
      // Column names are those of both parts in turn; row names describe the shared rows, so they
      // come from A, or from B when A has none.
      v.m->colnames = join_names(A->colnames, A->cols, B->colnames, B->cols);
      v.m->rownames = pick_names(A->rownames ? A->rownames : B->rownames, all_positions(A->rows));
      return v;
    }
  case OP_VCAT:
    if (A->rows * A->cols == 0)
      return Value::matrix(B);
    if (B->rows * B->cols == 0)
      return Value::matrix(A);
    if (A->cols != B->cols)
      fail(E_NONCONF, "|: the matrices have %d and %d columns", A->cols, B->cols);
    {
      Eigen::MatrixXd r(A->rows + B->rows, A->cols);
      r << ea, eb;
      Value v = matrix_value(r);
      v.m->rownames = join_names(A->rownames, A->rows, B->rownames, B->rows);
      v.m->colnames = pick_names(A->colnames ? A->colnames : B->colnames, all_positions(A->cols));
      return v;
    }
  default:
    break;
  }
  // Element by element, a 1 x 1 operand spread over the other.
  if (!as && !bs && (A->rows != B->rows || A->cols != B->cols))
    fail(E_NONCONF, "matrices not conformable for %s: %d x %d and %d x %d", op_name(op), A->rows,
         A->cols, B->rows, B->cols);
  // The result takes the shape of the operand that is not 1 x 1; if both are, either will do.
  const Matrix &big = (as && !bs) ? *B : *A;
  MatrixPtr r = make_matrix(big.rows, big.cols);
  size_t n = (size_t)big.rows * big.cols;
  for (size_t i = 0; i < n; i++) {
    // No na_fix() here, in contrast to scalars and series: 1 / 0 inside a matrix stays infinite.
    double x = as ? A->val[0] : A->val[i];
    double y = bs ? B->val[0] : B->val[i];
    r->val[i] = sc_op(op == OP_POW ? OP_DOTPOW : op, x, y);
  }
  return Value::matrix(r);
}

} // namespace

// Sorts the operands by type: two scalars, then strings, then anything with a series, and matrices
// last. Each test relies on the ones before it, so the order matters.
Value binary_op(Ctx &c, int op, const Value &a, const Value &b) {
  if (a.type == TYPE_SCALAR && b.type == TYPE_SCALAR) {
    // 1 ~ 2 makes a 1 x 2 matrix, so joined scalars go the matrix way.
    if (op == OP_HCAT || op == OP_VCAT)
      return matrix_binary(c, op, a, b);
    return Value::scalar(na_fix(sc_op(op, a.x, b.x)));
  }
  if (a.type == TYPE_STRING || b.type == TYPE_STRING) {
    // A string goes only with another string, and only ~ (joining), == and != are defined: "ab" ~
    // "c" gives "abc".
    if (a.type != TYPE_STRING || b.type != TYPE_STRING)
      type_mismatch(op, a, b);
    if (op == OP_HCAT)
      return Value::string(*a.str + *b.str);
    if (op == OP_EQ)
      return Value::scalar(*a.str == *b.str);
    if (op == OP_NE)
      return Value::scalar(*a.str != *b.str);
    type_mismatch(op, a, b);
  }
  if (!is_numeric(a) || !is_numeric(b))
    type_mismatch(op, a, b);
  if (a.type == TYPE_SERIES || b.type == TYPE_SERIES) {
    // Beside a series, a matrix has to be usable as a single number; scalar_of() reads it below.
    if ((a.type == TYPE_MATRIX && !is_scalarish(a)) || (b.type == TYPE_MATRIX && !is_scalarish(b)))
      type_mismatch(op, a, b);
    if (op == OP_HCAT || op == OP_VCAT || op == OP_LDIV)
      type_mismatch(op, a, b);
    // A temporary series operand that nothing else holds takes the result.
    std::shared_ptr<std::vector<double>> s;
    // A use count of 1 means the operand's buffer belongs to this temporary alone, so it can be
    // overwritten although a is const. Overwriting works because o[t] depends on nothing but the
    // operands at t. A view of a dataset column has no sown and is left alone.
    if (a.type == TYPE_SERIES && a.sown && a.sown.use_count() == 1)
      s = a.sown;
    else if (b.type == TYPE_SERIES && b.sown && b.sown.use_count() == 1)
      s = b.sown;
    if (s) {
      // The reused buffer may hold values outside the present sample; they are made missing, since
      // the loops below write t1 to t2 only.
      std::fill(s->begin(), s->begin() + c.t1, NAN);
      std::fill(s->begin() + c.t2 + 1, s->end(), NAN);
    } else {
      s = new_series(c);
    }
    double *o = s->data();
    const int t1 = c.t1, t2 = c.t2;
    // Plain loops for the common operators; na_fix is applied in the same pass.
#define VZ_LOOP(expr)                                                                              \
  for (int t = t1; t <= t2; t++)                                                                   \
    o[t] = na_fix(expr);
    if (a.type == TYPE_SERIES && b.type == TYPE_SERIES) {
      const double *x = a.sview, *y = b.sview;
      switch (op) {
      case OP_ADD:
        VZ_LOOP(x[t] + y[t]) break;
      case OP_SUB:
        VZ_LOOP(x[t] - y[t]) break;
      case OP_MUL:
      case OP_DOTMUL:
        VZ_LOOP(x[t] * y[t]) break;
      case OP_DIV:
      case OP_DOTDIV:
        VZ_LOOP(x[t] / y[t]) break;
      default:
        VZ_LOOP(sc_op(op, x[t], y[t])) break;
      }
    } else if (a.type == TYPE_SERIES) {
      const double *x = a.sview;
      double y = scalar_of(b);
      bool pow = op == OP_POW || op == OP_DOTPOW;
      if (pow && y == 2) {
        VZ_LOOP(x[t] * x[t]) // exactly what pow(x, 2) gives
      } else if (pow && y == 1) {
        // pow(x, 1) is x, so the values are copied, still through na_fix().
        VZ_LOOP(x[t])
      } else {
        switch (op) {
        case OP_ADD:
          VZ_LOOP(x[t] + y) break;
        case OP_SUB:
          VZ_LOOP(x[t] - y) break;
        case OP_MUL:
        case OP_DOTMUL:
          VZ_LOOP(x[t] * y) break;
        case OP_DIV:
        case OP_DOTDIV:
          VZ_LOOP(x[t] / y) break;
        default:
          VZ_LOOP(sc_op(op, x[t], y)) break;
        }
      }
    } else {
      // The scalar is on the left, so its order in each expression matters: 2 - x and 2 / x are
      // not x - 2 and x / 2.
      double x = scalar_of(a);
      const double *y = b.sview;
      switch (op) {
      case OP_ADD:
        VZ_LOOP(x + y[t]) break;
      case OP_SUB:
        VZ_LOOP(x - y[t]) break;
      case OP_MUL:
      case OP_DOTMUL:
        VZ_LOOP(x * y[t]) break;
      case OP_DIV:
      case OP_DOTDIV:
        VZ_LOOP(x / y[t]) break;
      default:
        VZ_LOOP(sc_op(op, x, y[t])) break;
      }
    }
#undef VZ_LOOP
    return Value::series(s);
  }
  return matrix_binary(c, op, a, b);
}

namespace {

// Whichever operator is not returned or refused by the tests below is taken to be !, handled by
// the last lines.
Value unary_op(Ctx &c, int op, const Value &a) {
  if (op == OP_PLUS) {
    if (!is_numeric(a))
      fail(E_TYPES, "type mismatch: + %s", vemzo_type_get_name(a.type));
    return a;
  }
  if (op == OP_ADDR)
    fail(E_TYPES, "a reference (&name) is valid only as an argument of a function that takes one");
  if (op == OP_TRANSPOSE) {
    // A number is its own transpose. A series is refused rather than treated as a column.
    if (a.type == TYPE_SCALAR)
      return a;
    if (a.type != TYPE_MATRIX)
      fail(E_TYPES, "type mismatch: %s'", vemzo_type_get_name(a.type));
    Value r = matrix_value(emap(*a.m).transpose());
    transpose_names(*r.m, *a.m);
    return r;
  }
  if (op == OP_NEG) {
    if (!is_numeric(a))
      fail(E_TYPES, "type mismatch: - %s", vemzo_type_get_name(a.type));
    return apply_elementwise(c, a, [](double x) { return -x; });
  }
  if (!is_numeric(a))
    fail(E_TYPES, "type mismatch: ! %s", vemzo_type_get_name(a.type));
  // A missing value stays missing under !, rather than becoming 0 as NaN == 0 would make it.
  return apply_elementwise(c, a, [](double x) { return std::isnan(x) ? NAN : (double)(x == 0); });
}

// A scalar condition evaluates the chosen branch alone, so the other may hold something that would
// fail. A missing condition gives a missing scalar and evaluates neither. With a series condition
// both branches are evaluated in full and then picked from observation by observation.
Value eval_ternary(Ctx &c, const Node &n) {
  Value cond = eval(c, *n.kids[0]);
  if (is_scalarish(cond)) {
    double x = scalar_of(cond);
    if (std::isnan(x))
      return Value::scalar(NAN);
    return eval(c, *n.kids[x != 0 ? 1 : 2]);
  }
  if (cond.type != TYPE_SERIES)
    fail(E_TYPES, "?: the condition must be a scalar or series, not a %s",
         vemzo_type_get_name(cond.type));
  Value a = to_series(c, eval(c, *n.kids[1]), "?:");
  Value b = to_series(c, eval(c, *n.kids[2]), "?:");
  auto s = new_series(c);
  for (int t = c.t1; t <= c.t2; t++) {
    double x = cond.sview[t];
    (*s)[t] = std::isnan(x) ? NAN : x != 0 ? a.sview[t] : b.sview[t];
  }
  return Value::series(s);
}

// x(-1) reads x[t - 1] and x(1) reads x[t + 1]. The shift may reach outside the sample but not
// outside the data: a sample starting at t = 4 takes its first lag from x[3]. Observations with
// nothing to read keep the value new_series() gave them.
Value eval_lag(Ctx &c, const Node &n) {
  int v = find_series(c, n);
  if (v < 0) {
    if (find_var(n))
      fail(E_TYPES, "'%s' is not a series (and no function)", n.text.c_str());
    fail(E_UNKVAR, "The symbol '%s' is undefined (no series or function of that name)",
         n.text.c_str());
  }
  double kx = to_scalar(eval(c, *n.kids[0]), "lag");
  // The bound on the lag keeps the cast to int in range.
  if (std::isnan(kx) || kx != std::floor(kx) || std::fabs(kx) > 1e9)
    fail(E_INVARG, "%s(%g): the lag must be an integer", n.text.c_str(), kx);
  int k = (int)kx;
  const double *x = c.d->values[v];
  auto s = new_series(c);
  double *o = s->data();
  int pd = dataset_is_panel(c.d) ? panel_periods(c.d) : 0;
  if (pd <= 0) {
    // Not a panel: one shifted copy of the observations that exist.
    long lo = std::max<long>(c.t1, -(long)k), hi = std::min<long>(c.t2, (long)c.n - 1 - k);
    for (long t = lo; t <= hi; t++)
      o[t] = x[t + k];
  } else {
    for (int t = c.t1; t <= c.t2; t++) {
      long u = (long)t + k;
      // u >= 0 must be tested first: integer division rounds toward zero, so -1 / 5 is 0 and would
      // pass for the first unit. With 5 periods, t = 5 and k = -1 give u = 4, which is in unit 0
      // and not 1, so the first period of each unit has no lag.
      if (u >= 0 && u < c.n && t / pd == u / pd)
        o[t] = x[u];
    }
  }
  return Value::series(s);
}

} // namespace

// An observation index: a 1-based number or an observation label.
int obs_index(Ctx &c, const Value &iv) {
  need_data(c);
  if (iv.type == TYPE_STRING) {
    // Labels give a 0-based number straight away, while the numeric form below is 1-based and has
    // 1 taken off.
    int t = dateton(iv.str->c_str(), c.d);
    if (t < 0)
      fail(E_DATA, "'%s' is not an observation of the dataset", iv.str->c_str());
    vemzo_error_clear();
    return t;
  }
  double x = to_scalar(iv, "observation");
  if (std::isnan(x) || x != std::floor(x) || x < 1 || x > c.n)
    fail(E_RANGE, "observation %g is out of range (1 to %d)", x, c.n);
  return (int)x - 1;
}

int series_obs_index(Ctx &c, const Node &arg) {
  // x[1995:1] names the observation by its label without quotes: the parser
  // reads it as a range of two numbers.
  if (arg.kind == NK::Range && arg.kids.size() == 2 && arg.kids[0]->kind == NK::Num &&
      arg.kids[1]->kind == NK::Num) {
    char label[64];
    std::snprintf(label, sizeof label, "%.0f:%.0f", arg.kids[0]->num, arg.kids[1]->num);
    // Both halves must be whole: %.0f rounds, so 1995.4:1 would otherwise name the observation
    // 1995:1.
    if (arg.kids[0]->num != std::floor(arg.kids[0]->num) ||
        arg.kids[1]->num != std::floor(arg.kids[1]->num))
      fail(E_PARSE, "a series takes one observation index");
    return obs_index(c, Value::string(label));
  }
  if (arg.kind == NK::Empty || arg.kind == NK::Range)
    fail(E_PARSE, "a series takes one observation index");
  return obs_index(c, eval(c, arg));
}

// The 0-based positions one index argument selects within 0..len-1.
std::vector<int> index_positions(Ctx &c, const Node &arg, int len) {
  std::vector<int> pos;
  // Turns a 1-based index into a position from 0 and refuses what is not whole or lies outside 1
  // to len, NaN included.
  auto check = [&](double x) {
    if (std::isnan(x) || x != std::floor(x) || x < 1 || x > len)
      fail(E_RANGE, "index value %g is out of bounds (1 to %d)", x, len);
    return (int)x - 1;
  };
  if (arg.kind == NK::Empty) {
    for (int i = 0; i < len; i++)
      pos.push_back(i);
  } else if (arg.kind == NK::Range) {
    int a = check(to_scalar(eval(c, *arg.kids[0]), "range"));
    int b =
        arg.kids[1]->kind == NK::Empty ? len - 1 : check(to_scalar(eval(c, *arg.kids[1]), "range"));
    // 2:4 gives positions 1, 2 and 3. A range that runs backwards, such as 4:2, selects nothing.
    for (int i = a; i <= b; i++)
      pos.push_back(i);
  } else {
    Value v = eval(c, arg);
    if (v.type == TYPE_SCALAR) {
      pos.push_back(check(v.x));
    } else if (v.type == TYPE_MATRIX) {
      size_t n = (size_t)v.m->rows * v.m->cols;
      // Each element of an index matrix is one position, taken column by column; repeats are kept,
      // so {1, 1} picks the first element twice.
      for (size_t i = 0; i < n; i++)
        pos.push_back(check(v.m->val[i]));
    } else {
      fail(E_TYPES, "an index must be a scalar, a range or a matrix, not a %s",
           vemzo_type_get_name(v.type));
    }
  }
  return pos;
}

namespace {

// The observation-number keyword obs (not a variable of that name).
bool is_obs_keyword(Ctx &c, const Node &n) {
  // A variable or series called obs takes the name over, as in eval_name(), and comparisons with
  // labels then lose their special reading.
  return n.kind == NK::Name && n.text == "obs" && genr::store_lookup("obs") == nullptr &&
         (c.d == nullptr || current_series_index(c.d, "obs") < 0);
}

Value eval_index(Ctx &c, const Node &n) {
  Value base = eval(c, *n.kids[0]);
  size_t nidx = n.kids.size() - 1;
  switch (base.type) {
  case TYPE_SERIES: {
    if (nidx != 1)
      fail(E_PARSE, "a series takes one observation index");
    int t = series_obs_index(c, *n.kids[1]);
    return Value::scalar(base.sview[t]);
  }
  case TYPE_MATRIX: {
    const Matrix &m = *base.m;
    if (nidx == 1) {
      // A single index counts down the columns: in a 2 x 3 matrix, m[3] is val[2], the first row
      // of the second column.
      std::vector<int> p = index_positions(c, *n.kids[1], m.rows * m.cols);
      if (p.size() == 1)
        return Value::scalar(m.val[p[0]]);
      // Picks from a row vector stay a row; picks from any other shape come back as a column.
      bool row = m.rows == 1;
      MatrixPtr r = make_matrix(row ? 1 : (int)p.size(), row ? (int)p.size() : 1);
      for (size_t i = 0; i < p.size(); i++)
        r->val[i] = m.val[p[i]];
      // elements of a vector keep the names along it, and its own name
      if (m.cols == 1) {
        r->rownames = pick_names(m.rownames, p);
        r->colnames = pick_names(m.colnames, {0});
      } else if (m.rows == 1) {
        r->colnames = pick_names(m.colnames, p);
        r->rownames = pick_names(m.rownames, {0});
      }
      return Value::matrix(r);
    }
    std::vector<int> ri = index_positions(c, *n.kids[1], m.rows);
    std::vector<int> ci = index_positions(c, *n.kids[2], m.cols);
    // Storage is by columns, so row r and column c (from 0) lie at c * rows + r. One row and one
    // column give a number, not a 1 x 1 matrix.
    if (ri.size() == 1 && ci.size() == 1)
      return Value::scalar(m.val[ci[0] * m.rows + ri[0]]);
    MatrixPtr r = make_matrix((int)ri.size(), (int)ci.size());
    for (size_t j = 0; j < ci.size(); j++)
      for (size_t i = 0; i < ri.size(); i++)
        r->val[j * ri.size() + i] = m.val[ci[j] * m.rows + ri[i]];
    r->rownames = pick_names(m.rownames, ri);
    r->colnames = pick_names(m.colnames, ci);
    return Value::matrix(r);
  }
  case TYPE_ARRAY: {
    if (nidx != 1)
      fail(E_PARSE, "an array takes one index");
    std::vector<int> p = index_positions(c, *n.kids[1], (int)base.array->items.size());
    if (p.size() != 1)
      fail(E_TYPES, "an array element is chosen by one number");
    return base.array->items[p[0]];
  }
  case TYPE_LIST: {
    if (nidx != 1)
      fail(E_PARSE, "a list takes one index");
    std::vector<int> p = index_positions(c, *n.kids[1], (*base.list)[0]);
    if (p.size() != 1)
      fail(E_TYPES, "a list element is chosen by one number");
    // Element 0 of a list is its length, hence the + 1. What comes back is the number of the
    // series, not its values.
    return Value::scalar((*base.list)[p[0] + 1]);
  }
  case TYPE_STRING: {
    if (nidx != 1)
      fail(E_PARSE, "a string takes one index");
    // Positions count bytes of the string; a range gives a substring, as "abc"[2:3] gives "bc".
    std::vector<int> p = index_positions(c, *n.kids[1], (int)base.str->size());
    std::string s;
    for (int i : p)
      s += (*base.str)[i];
    return Value::string(s);
  }
  case TYPE_BUNDLE: {
    if (nidx != 1)
      fail(E_PARSE, "a bundle takes one key");
    std::string key = to_string(eval(c, *n.kids[1]), "bundle key");
    auto it = base.bundle->items.find(key);
    if (it == base.bundle->items.end())
      fail(E_NOTFOUND, "the bundle has no member '%s'", key.c_str());
    return it->second;
  }
  default:
    fail(E_TYPES, "a %s cannot be indexed", vemzo_type_get_name(base.type));
  }
}

// Builds each row by joining its elements side by side, then stacks the rows. Empty elements and
// empty rows are skipped, so they take no part in the checks of height and length; {} gives a 0 x
// 0 matrix.
Value eval_matlit(Ctx &c, const Node &n) {
  Eigen::MatrixXd all(0, 0);
  // {x} and {x, y, ...} of series over the sample: the rows are its
  // observations, which the matrix keeps as its dates
  bool series_row = n.kids.size() == 1 && !n.kids[0]->kids.empty();
  for (const auto &row : n.kids) {
    Eigen::MatrixXd r(0, 0);
    for (const auto &el : row->kids) {
      Value v = eval(c, *el);
      // A single element that is not a series switches this off for good, as the rows are then not
      // known to be observations.
      series_row = series_row && v.type == TYPE_SERIES;
      MatrixPtr m = to_matrix(c, v, "{}");
      if (m->rows * m->cols == 0)
        continue;
      if (r.size() == 0) {
        r = emap(*m);
      } else {
        if (r.rows() != m->rows)
          fail(E_NONCONF, "{}: the elements of a row differ in height");
        Eigen::MatrixXd t(r.rows(), r.cols() + m->cols);
        t << r, emap(*m);
        r = t;
      }
    }
    if (r.size() == 0)
      continue;
    if (all.size() == 0) {
      all = r;
    } else {
      if (all.cols() != r.cols())
        fail(E_NONCONF, "{}: the rows differ in length");
      Eigen::MatrixXd t(all.rows() + r.rows(), all.cols());
      t << all, r;
      all = t;
    }
  }
  Value out = matrix_value(all);
  if (series_row)
    vemzo_matrix_set_dates(out.m.get(), c.t1, c.t2);
  return out;
}

// The lag series of a lag term of a list literal: each member of a named
// list, or the one series, at each offset.
void listlit_lags(Ctx &c, const Node &k, std::vector<int> &out) {
  need_data(c);
  std::vector<int> members;
  int v = find_series(c, k);
  // A series is looked for first, and the variable only if there is none, the reverse of
  // eval_name().
  Value *s = v < 0 ? find_var(k) : nullptr;
  if (v >= 0)
    members.push_back(v);
  else if (s && s->type == TYPE_LIST)
    members.assign(s->list->begin() + 1, s->list->end());
  else
    fail(E_UNKVAR, "'%s' is not a series or a list", k.text.c_str());
  for (int m : members) {
    for (const auto &o : k.kids) {
      // The literal writes lags as negative offsets while laggenr() counts them as positive, so
      // x(-1) asks for lag 1. For members a, b and offsets -1, -2 the order is a's two lags, then
      // b's two.
      int w = laggenr(m, -(int)o->num, c.d);
      if (w < 0) {
        std::string why = vemzo_errmsg_get(); // the buffer is reused for the new message
        fail(E_DATA, "%s", why.c_str());
      }
      out.push_back(w);
    }
  }
}

Value eval_listlit(Ctx &c, const Node &n) {
  std::vector<int> out;
  for (const auto &k : n.kids) {
    if (k->kind == NK::Lag) {
      listlit_lags(c, *k, out);
      continue;
    }
    if (k->kind == NK::Num) {
      // Written as a negated range test so that NaN, for which both comparisons are false, is
      // refused too. Number 0 is accepted.
      if (c.d == nullptr || !(k->num >= 0 && k->num < c.d->series_count) ||
          k->num != std::floor(k->num))
        fail(E_UNKVAR, "%g is not the number of a series", k->num);
      int v = (int)k->num;
      out.push_back(v);
      continue;
    }
    if (k->text == "null")
      continue;
    // The word dataset is a keyword only while no variable or series has that name.
    if (k->text == "dataset" && c.d && !find_var(*k) && find_series(c, *k) < 0) {
      for (int v = 1; v < c.d->series_count; v++) // every series but the constant
        if (!series_is_hidden(c.d, v))
          out.push_back(v);
      continue;
    }
    int v = find_series(c, *k);
    if (v >= 0) {
      out.push_back(v);
      continue;
    }
    Value *s = find_var(*k);
    if (s && s->type == TYPE_LIST) {
      for (int i = 1; i <= (*s->list)[0]; i++)
        out.push_back((*s->list)[i]);
      continue;
    }
    if (s)
      fail(E_TYPES, "'%s' is a %s, not a series or list", k->text.c_str(),
           vemzo_type_get_name(s->type));
    fail(E_UNKVAR, "The symbol '%s' is undefined", k->text.c_str());
  }
  return make_list(out);
}

} // namespace

// A number or a scalar variable read in place; false for anything else.
inline bool fast_leaf(const Node &n, double *out) {
  if (n.kind == NK::Num) {
    *out = n.num;
    return true;
  }
  if (n.kind != NK::Name)
    return false;
  // The cached slot is tested here to spare the call to find_var() in the common case. A deleted
  // variable needs no test of its own: SLOT_FREE is not a scalar type, so the next check turns it
  // away.
  Value *s = n.slot && n.slot_gen == store_generation() ? n.slot : find_var(n);
  if (s == nullptr || s->type != TYPE_SCALAR)
    return false;
  *out = s->x;
  return true;
}

// Works out a formula of numbers and scalar variables without building a Value per node. False
// means no more than "not for this path": no error is raised, and the caller goes to eval(), which
// must give the same result for whatever is accepted here. *out is to be used only after true.
bool fast_scalar(Ctx &c, const Node &n, double *out) {
  switch (n.kind) {
  case NK::Num:
    *out = n.num;
    return true;
  case NK::Name:
    return fast_leaf(n, out);
  case NK::Unary: {
    double a;
    if (n.op != OP_NEG || !fast_scalar(c, *n.kids[0], &a))
      return false;
    *out = -a;
    return true;
  }
  case NK::Binary: {
    if (n.op == OP_HCAT || n.op == OP_VCAT || n.op == OP_LDIV)
      return false;
    double a, b;
    const Node &l = *n.kids[0], &r = *n.kids[1];
    // Relies on the order of the OP_ codes, with the plain arithmetic operators up to OP_POW. If
    // either leaf is no scalar, the general code below tries both sides again.
    if (n.op <= OP_POW && fast_leaf(l, &a) && fast_leaf(r, &b)) {
      // "x + 1" and the like without recursion
      double v;
      switch (n.op) {
      case OP_ADD:
        v = a + b;
        break;
      case OP_SUB:
        v = a - b;
        break;
      case OP_MUL:
        v = a * b;
        break;
      default:
        v = sc_op(n.op, a, b);
        break;
      }
      *out = na_fix(v);
      return true;
    }
    if (!fast_scalar(c, l, &a))
      return false;
    // Short-circuits as eval() does. For && with a = 0 both sides of the comparison are true, and
    // the result is 0; for || with a = 3 both are false, and the result is 1. A missing left side
    // goes on to the right one.
    if ((n.op == OP_AND || n.op == OP_OR) && !std::isnan(a) && ((n.op == OP_AND) == (a == 0))) {
      *out = n.op == OP_OR;
      return true;
    }
    if (!fast_scalar(c, *n.kids[1], &b))
      return false;
    *out = na_fix(sc_op(n.op, a, b));
    return true;
  }
  default:
    return false;
  }
}

// Evaluates any node. Formulas the block evaluator takes are finished there; the rest go by kind,
// the operands evaluated from left to right, which also fixes the order of random draws.
Value eval(Ctx &c, const Node &n) {
  // Series formulas go through the blocks when their shape allows.
  if ((n.kind == NK::Binary || n.kind == NK::Unary || n.kind == NK::Call ||
       n.kind == NK::Ternary) &&
      n.block_shape != 1 && c.d != nullptr) {
    // block_shape is 1 once the blocks have found the node's shape unsuitable, so that test is
    // made once per node. When block_eval() returns false it has evaluated nothing and drawn
    // nothing, so starting over below repeats no effect.
    Value v;
    if (block_eval(c, n, &v))
      return v;
  }
  switch (n.kind) {
  case NK::Num:
    return Value::scalar(n.num);
  case NK::Str:
    return Value::string(n.text);
  case NK::Name:
    return eval_name(c, n);
  case NK::Dollar:
    return eval_dollar(c, n);
  case NK::Unary:
    return unary_op(c, n.op, eval(c, *n.kids[0]));
  case NK::Binary: {
    if (n.op == OP_AND || n.op == OP_OR) {
      Value a = eval(c, *n.kids[0]);
      // A missing left side decides nothing, so the right side is evaluated and the result comes
      // out missing.
      if (a.type == TYPE_SCALAR && !std::isnan(a.x)) {
        // Scalars short-circuit, so "i <= n && m[i] > 0" is safe.
        if (n.op == OP_AND && a.x == 0)
          return Value::scalar(0);
        if (n.op == OP_OR && a.x != 0)
          return Value::scalar(1);
      }
      return binary_op(c, n.op, a, eval(c, *n.kids[1]));
    }
    Value a = eval(c, *n.kids[0]);
    Value b = eval(c, *n.kids[1]);
    // Comparisons only. obs_index() counts from 0 and the obs series from 1, hence the + 1: the
    // label of the first observation becomes 1.
    if (n.op >= OP_EQ && n.op <= OP_GE) {
      // obs == "1995:1": the label stands for its observation number
      if (is_obs_keyword(c, *n.kids[0]) && b.type == TYPE_STRING)
        b = Value::scalar(obs_index(c, b) + 1);
      else if (is_obs_keyword(c, *n.kids[1]) && a.type == TYPE_STRING)
        a = Value::scalar(obs_index(c, a) + 1);
    }
    return binary_op(c, n.op, a, b);
  }
  case NK::Ternary:
    return eval_ternary(c, n);
  case NK::Call: {
    std::vector<Value> args;
    // Functions with raw_args get an empty args and read the call node n themselves, so their
    // arguments are not evaluated here.
    if (!n.fn->raw_args) {
      args.reserve(n.kids.size());
      for (size_t i = 0; i < n.kids.size(); i++) {
        const Node &k = *n.kids[i];
        // randgen(N, 0, 1): a bare distribution code is read as its text.
        if (i == 0 && n.fn->dist_arg && k.kind == NK::Name && k.text.size() <= 6 &&
            store_lookup(k.text) == nullptr && find_series(c, k) < 0)
          args.push_back(Value::string(k.text));
        else
          args.push_back(eval(c, k));
      }
    }
    return n.fn->fn(c, args, n);
  }
  case NK::Lag:
    return eval_lag(c, n);
  case NK::Index:
    return eval_index(c, n);
  case NK::Member: {
    Value b = eval(c, *n.kids[0]);
    if (b.type != TYPE_BUNDLE)
      fail(E_TYPES, "'.%s': a bundle is needed, not a %s", n.text.c_str(),
           vemzo_type_get_name(b.type));
    auto it = b.bundle->items.find(n.text);
    if (it == b.bundle->items.end())
      fail(E_NOTFOUND, "the bundle has no member '%s'", n.text.c_str());
    return it->second;
  }
  case NK::MatLit:
    return eval_matlit(c, n);
  case NK::ListLit:
    return eval_listlit(c, n);
  case NK::Range:
  // Ranges and empty indexes are consumed by index_positions() and series_obs_index(); one that
  // arrives here stands outside an index.
  case NK::Empty:
    fail(E_PARSE, "syntax error: a range is allowed only inside [ ]");
  }
  fail(E_UNSPEC, "internal error in the generator");
}

} // namespace genr

// ---- Model accessors -----------------------------------------------------------

using namespace genr;

// Replaces any accessor set before. Only the pointers are kept, so data must stay valid as long as
// accessors can be evaluated; a null func brings back the "no model" error.
void genr_set_model_accessor(GenrModelAccessor func, void *data) {
  model_accessor = func;
  model_accessor_data = data;
}

// The name is compared with its leading $; null gives 0.
int genr_is_model_accessor(const char *name) {
  if (name == nullptr)
    return 0;
  for (int i = 0; model_accessors[i]; i++)
    if (std::strcmp(name, model_accessors[i]) == 0)
      return 1;
  return 0;
}

// Numbers the two tables as one list: k runs on from the first loop into the second. The 24 model
// accessors are 0 to 23, so 24 is $nobs. A caller can count up from 0 until null comes back; a
// negative i gives null as well.
const char *genr_accessor_name(int i) {
  int k = 0;
  for (int j = 0; genr::model_accessors[j]; j++, k++)
    if (k == i)
      return genr::model_accessors[j];
  for (int j = 0; genr::data_accessors[j]; j++, k++)
    if (k == i)
      return genr::data_accessors[j];
  return nullptr;
}
