// The generator's syntax tree, evaluation context and the built-in function
// table shared by the parser, the evaluator and the function library.
#pragma once

#include "libvemzo/genr/genr_internal.h"

#include <vemzo/errors.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

namespace genr {

// An error that aborts one formula; caught at the public entry points.
struct GenrError {
  int code;
  std::string msg;
};

[[noreturn]] void fail(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

enum class NK {
  Num,
  Str,
  Name,
  Dollar,
  Unary,
  Binary,
  Ternary,
  Call,
  Index,
  Lag,
  Member,
  MatLit,
  Range,
  Empty,
  ListLit
};

// Binary and unary operators.
enum Op {
  OP_ADD = 1,
  OP_SUB,
  OP_MUL,
  OP_DIV,
  OP_MOD,
  OP_POW,
  OP_DOTMUL,
  OP_DOTDIV,
  OP_DOTPOW,
  OP_LDIV,
  OP_HCAT,
  OP_VCAT,
  OP_EQ,
  OP_NE,
  OP_LT,
  OP_GT,
  OP_LE,
  OP_GE,
  OP_AND,
  OP_OR,
  OP_NEG,
  OP_NOT,
  OP_PLUS,
  OP_TRANSPOSE,
  OP_ADDR // &name: a reference, only as an argument of the functions that take one
};

struct Ctx;
struct Node;
using BuiltinFn = Value (*)(Ctx &, std::vector<Value> &, const Node &);

struct Builtin {
  const char *name;
  int min_args;
  int max_args; // -1: any number
  BuiltinFn fn;
  bool raw_args;         // arguments are left unevaluated (the function reads the nodes)
  bool dist_arg = false; // the first argument names a distribution; a bare word counts
};

struct Node {
  NK kind;
  int op = 0;
  double num = 0.0;
  std::string text;
  std::vector<std::unique_ptr<Node>> kids;
  const Builtin *fn = nullptr; // NK::Call
  // Lookup cache of NK::Name: the store slot and the generation it is valid for.
  Value *slot = nullptr;
  unsigned long slot_gen = 0;
  int series_hint = -1;
  // Whether the block evaluator can take the node's subtree (0 not yet known,
  // 1 no, 2 yes), found once per node: it depends only on the tree's shape.
  signed char block_shape = 0;
  explicit Node(NK k) : kind(k) {}
};

// What one run of a formula sees.
struct Ctx {
  Dataset *d = nullptr;
  int n = 0;  // obs_count (0 without data)
  int t1 = 0; // sample, 0-based inclusive
  int t2 = -1;
  PrintBuffer *prn = nullptr;
};

// The built-in function of a name, or nullptr.
const Builtin *find_builtin(const std::string &name);

Value eval(Ctx &c, const Node &node);
Value binary_op(Ctx &c, int op, const Value &a, const Value &b);

// A binary operator applied to two numbers, and an operator's text.
double sc_op(int op, double a, double b);
const char *op_name(int op);
bool is_numeric(const Value &v);
// An observation index: a 1-based number or an observation label; 0-based.
int obs_index(Ctx &c, const Value &iv);
// The observation one index of a series names: a number, a label string, or
// a label written without quotes (x[1995:1]); 0-based.
int series_obs_index(Ctx &c, const Node &arg);
// The 0-based positions one index argument selects within 0..len-1.
std::vector<int> index_positions(Ctx &c, const Node &arg, int len);
// Evaluates a node made only of numbers, scalar variables and arithmetic
// without building values (the inner loop of scripts). False when the node
// needs the general evaluator; nothing has been changed then.
bool fast_scalar(Ctx &c, const Node &n, double *out);

// The series a name node stands for (its number, or -1), and the user
// variable (nullptr when none); both cache what they find in the node.
int find_series(const Ctx &c, const Node &n);
Value *find_var(const Node &n);

// Helpers for the function library.
std::shared_ptr<std::vector<double>> new_series(const Ctx &c); // all NaN
Value series_from_scalar(const Ctx &c, double x);
inline double na_fix(double x) {
  return std::isfinite(x) ? x : NAN;
}
// A scalar, or a 1x1 matrix, and its number.
bool is_scalarish(const Value &v);
double scalar_of(const Value &v);
Value to_series(const Ctx &c, const Value &v, const char *what);
double to_scalar(const Value &v, const char *what);
MatrixPtr to_matrix(const Ctx &c, const Value &v, const char *what);
std::string to_string(const Value &v, const char *what);
void need_data(const Ctx &c);
Value apply_elementwise(const Ctx &c, const Value &v, double (*f)(double));
Value matrix_value(const Eigen::MatrixXd &m);
// apply_elementwise with f known at compile time, so the series loop is a
// plain loop without a call per element. A series that nothing else holds is
// reused for the result.
template <typename F> Value apply_map(const Ctx &c, const Value &v, F f) {
  switch (v.type) {
  case TYPE_SCALAR:
    return Value::scalar(na_fix(f(v.x)));
  case TYPE_SERIES: {
    // A temporary nothing else holds takes the result in place.
    std::shared_ptr<std::vector<double>> s;
    if (v.sown && v.sown.use_count() == 1 && v.sown->data() == v.sview &&
        (int)v.sown->size() == c.n) {
      s = v.sown;
      std::fill(s->begin(), s->begin() + c.t1, NAN);
      std::fill(s->begin() + c.t2 + 1, s->end(), NAN);
    } else {
      s = new_series(c);
    }
    const double *x = v.sview;
    double *o = s->data();
    for (int t = c.t1; t <= c.t2; t++)
      o[t] = na_fix(f(x[t]));
    return Value::series(s);
  }
  case TYPE_MATRIX: {
    MatrixPtr m = make_matrix(v.m->rows, v.m->cols);
    size_t n = (size_t)m->rows * m->cols;
    for (size_t i = 0; i < n; i++)
      m->val[i] = f(v.m->val[i]);
    return Value::matrix(m);
  }
  default:
    fail(E_TYPES, "a numeric argument is needed, not a %s", vemzo_type_get_name(v.type));
  }
  return Value{}; // not reached
}

inline Eigen::Map<Eigen::MatrixXd> emap(const Matrix &m) {
  return Eigen::Map<Eigen::MatrixXd>(m.val, m.rows, m.cols);
}
Value make_list(const std::vector<int> &series);
// Adds (or replaces the values of) a series named name; returns its number.
int put_series(Ctx &c, const std::string &name, const std::vector<double> &x, const char *label);

// Filters and long helpers (filters.cpp).
Value fn_hpfilt(Ctx &c, std::vector<Value> &a, const Node &);
Value fn_bkfilt(Ctx &c, std::vector<Value> &a, const Node &);
Value fn_polyfit(Ctx &c, std::vector<Value> &a, const Node &);
Value fn_kdensity(Ctx &c, std::vector<Value> &a, const Node &);
Value fn_fracdiff(Ctx &c, std::vector<Value> &a, const Node &);
Value fn_movavg(Ctx &c, std::vector<Value> &a, const Node &);
// Matrix text files (matfile_funcs.cpp).
Value fn_mwrite(Ctx &c, std::vector<Value> &a, const Node &);
Value fn_mread(Ctx &c, std::vector<Value> &a, const Node &);
Value fn_bwfilt(Ctx &c, std::vector<Value> &a, const Node &);
Value fn_loess(Ctx &c, std::vector<Value> &a, const Node &);
Value fn_nadarwat(Ctx &c, std::vector<Value> &a, const Node &);
Value fn_regls(Ctx &c, std::vector<Value> &a, const Node &); // models/regls_genr.cpp

// The model a model accessor reads while it lives: the saved model name
// (E_UNKVAR when there is none), else the one a program made current, else
// the last model; the last-model store is put back on destruction.
struct ModelInUse {
  explicit ModelInUse(const std::string &name);
  ~ModelInUse();
  ModelInUse(const ModelInUse &) = delete;
  ModelInUse &operator=(const ModelInUse &) = delete;
  std::string describe() const; // "model 3 (OLS)"
  Model *model = nullptr;
  Model *saved = nullptr;
  bool swapped = false;
};

// Panel functions (panelfuncs.cpp).
Value f_pmean(Ctx &c, std::vector<Value> &a, const Node &);
Value f_psd(Ctx &c, std::vector<Value> &a, const Node &);
Value f_pmin(Ctx &c, std::vector<Value> &a, const Node &);
Value f_pmax(Ctx &c, std::vector<Value> &a, const Node &);
Value f_psum(Ctx &c, std::vector<Value> &a, const Node &);
Value f_pnobs(Ctx &c, std::vector<Value> &a, const Node &);
Value f_pxmean(Ctx &c, std::vector<Value> &a, const Node &);
Value f_pxsum(Ctx &c, std::vector<Value> &a, const Node &);
Value f_pxnobs(Ctx &c, std::vector<Value> &a, const Node &);
Value f_pshrink(Ctx &c, std::vector<Value> &a, const Node &);
Value f_pexpand(Ctx &c, std::vector<Value> &a, const Node &);

// Temporal disaggregation (tdisagg.cpp).
Value f_tdisagg(Ctx &c, std::vector<Value> &a, const Node &);

// DB.NOMICS (dbnfuncs.cpp): a table of its own, searched after the main one.
extern const Builtin dbn_builtins[];

// Passing values between MPI processes (mpifuncs.cpp).
Value f_mpisend(Ctx &c, std::vector<Value> &a, const Node &);
Value f_mpirecv(Ctx &c, std::vector<Value> &a, const Node &);
Value f_mpibcast(Ctx &c, std::vector<Value> &a, const Node &);
Value f_mpireduce(Ctx &c, std::vector<Value> &a, const Node &);
Value f_mpiallred(Ctx &c, std::vector<Value> &a, const Node &);
Value f_mpiscatter(Ctx &c, std::vector<Value> &a, const Node &);
Value f_mpibarrier(Ctx &c, std::vector<Value> &a, const Node &);

} // namespace genr
