// The block evaluator of series formulas: the formula's names are resolved
// and its steps listed once, its random draws made in the evaluator's order,
// then the steps run over blocks of observations, the blocks shared among
// threads. Every observation is worked out on its own, so the result is the
// same whatever the number of threads.
#include "libvemzo/genr/blockeval.h"

#include "libvemzo/stats/row_blocks.h"
#include "libvemzo/stats/work_pool.h"

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace genr {

namespace {

// The one-argument functions the blocks work out themselves: the same maps
// the function library applies (each result passed through na_fix).
enum MathFn {
  M_NONE,
  M_ABS,
  M_SQRT,
  M_EXP,
  M_LOG,
  M_LOG10,
  M_LOG2,
  M_SIN,
  M_COS,
  M_TAN,
  M_ASIN,
  M_ACOS,
  M_ATAN,
  M_SINH,
  M_COSH,
  M_TANH,
  M_FLOOR,
  M_CEIL,
  M_ROUND,
  M_INT,
  M_SGN,
  M_GAMMA,
  M_LNGAMMA,
  M_MISSING,
  M_OK,
  M_MISSZERO,
  M_ZEROMISS,
  M_ERF,
  // unary operators, after the functions
  M_NEG,
  M_NOT
};

const struct {
  const char *name;
  MathFn fn;
} math_names[] = {
    {"abs", M_ABS},     {"sqrt", M_SQRT},         {"exp", M_EXP},           {"log", M_LOG},
    {"ln", M_LOG},      {"log10", M_LOG10},       {"log2", M_LOG2},         {"sin", M_SIN},
    {"cos", M_COS},     {"tan", M_TAN},           {"asin", M_ASIN},         {"acos", M_ACOS},
    {"atan", M_ATAN},   {"sinh", M_SINH},         {"cosh", M_COSH},         {"tanh", M_TANH},
    {"floor", M_FLOOR}, {"ceil", M_CEIL},         {"round", M_ROUND},       {"int", M_INT},
    {"sgn", M_SGN},     {"gammafun", M_GAMMA},    {"lngamma", M_LNGAMMA},   {"missing", M_MISSING},
    {"ok", M_OK},       {"misszero", M_MISSZERO}, {"zeromiss", M_ZEROMISS}, {"erf", M_ERF}};

// The map of a built-in function, found by its table entry (M_NONE for
// the functions the blocks leave to eval()).
MathFn math_fn(const Builtin *fn) {
  static const std::unordered_map<const Builtin *, MathFn> by_entry = [] {
    std::unordered_map<const Builtin *, MathFn> m;
    for (const auto &e : math_names)
      if (const Builtin *b = find_builtin(e.name))
        m.emplace(b, e.fn);
    return m;
  }();
  auto it = by_entry.find(fn);
  return it == by_entry.end() ? M_NONE : it->second;
}

// The distribution of a random draw whose call the evaluator makes as eval()
// does, before the blocks (D_NORMAL or D_UNIFORM); -1 for other functions.
int draw_code(const Builtin *fn) {
  static const Builtin *const normal = find_builtin("normal");
  static const Builtin *const uniform = find_builtin("uniform");
  return fn == normal ? D_NORMAL : fn == uniform ? D_UNIFORM : -1;
}

bool is_draw(const Builtin *fn) {
  return draw_code(fn) >= 0;
}

bool block_binary_op(int op) {
  return (op >= OP_ADD && op <= OP_DOTPOW) || (op >= OP_EQ && op <= OP_OR);
}

// The shape test: operators, functions and leaves the blocks know.
bool shape_ok(const Node &n) {
  if (n.block_shape != 0)
    return n.block_shape == 2;
  bool ok = false;
  switch (n.kind) {
  case NK::Num:
  case NK::Name:
    ok = true;
    break;
  case NK::Unary:
    ok = (n.op == OP_NEG || n.op == OP_NOT || n.op == OP_PLUS) && shape_ok(*n.kids[0]);
    break;
  case NK::Binary:
    ok = block_binary_op(n.op) && shape_ok(*n.kids[0]) && shape_ok(*n.kids[1]);
    break;
  case NK::Ternary:
    ok = shape_ok(*n.kids[0]) && shape_ok(*n.kids[1]) && shape_ok(*n.kids[2]);
    break;
  case NK::Call:
    if (n.fn == nullptr || n.fn->raw_args)
      break;
    if (is_draw(n.fn))
      ok = true; // the arguments go to eval() with the call
    else
      ok = n.kids.size() == 1 && math_fn(n.fn) != M_NONE && shape_ok(*n.kids[0]);
    break;
  case NK::Lag:
    ok = n.kids.size() == 1;
    break;
  default:
    break;
  }
  const_cast<Node &>(n).block_shape = ok ? 2 : 1;
  return ok;
}

// An operand of a step: a number, a series (indexed by observation) or the
// result of an earlier step (indexed within the block).
struct Src {
  enum Kind { CONST, SERIES, TEMP } kind = CONST;
  double k = 0;
  const double *p = nullptr;
  int slot = -1; // TEMP: the step's scratch slot; SERIES from a draw: its index in draws
};

enum StepCode { S_BIN, S_UN, S_LAG, S_TERN };

struct Step {
  explicit Step(StepCode sc) : code(sc) {}
  StepCode code;
  int op = 0; // S_BIN: the operator; S_UN: a MathFn
  Src a, b, c;
  int dst = 0;
  bool fix = true; // infinities in the result made missing (settle_fixes)
  // S_LAG: the series, the shift (x(-1) reads x[t - 1]) and the panel's periods
  const double *x = nullptr;
  int k = 0;
  int pd = 0;
  long nobs = 0;
};

struct Plan {
  bool refused = false; // the formula is not one for the blocks (nothing was evaluated)
  std::vector<Step> steps;
  std::vector<const Node *> draws; // the random calls, in the order eval() meets them
  int temps = 0;
};

double map1(int fn, double x) {
  switch (fn) {
  case M_ABS:
    return std::fabs(x);
  case M_SQRT:
    return std::sqrt(x);
  case M_EXP:
    return std::exp(x);
  case M_LOG:
    return std::log(x);
  case M_LOG10:
    return std::log10(x);
  case M_LOG2:
    return std::log2(x);
  case M_SIN:
    return std::sin(x);
  case M_COS:
    return std::cos(x);
  case M_TAN:
    return std::tan(x);
  case M_ASIN:
    return std::asin(x);
  case M_ACOS:
    return std::acos(x);
  case M_ATAN:
    return std::atan(x);
  case M_SINH:
    return std::sinh(x);
  case M_COSH:
    return std::cosh(x);
  case M_TANH:
    return std::tanh(x);
  case M_FLOOR:
    return std::floor(x);
  case M_CEIL:
    return std::ceil(x);
  case M_ROUND:
    return std::round(x);
  case M_INT:
    return std::trunc(x);
  case M_SGN:
    return std::isnan(x) ? NAN : (double)((x > 0) - (x < 0));
  case M_GAMMA:
    return std::tgamma(x);
  case M_LNGAMMA:
    return std::lgamma(x);
  case M_MISSING:
    return (double)std::isnan(x);
  case M_OK:
    return (double)!std::isnan(x);
  case M_MISSZERO:
    return std::isnan(x) ? 0.0 : x;
  case M_ZEROMISS:
    return x == 0 ? NAN : x;
  case M_ERF:
    return std::erf(x);
  case M_NEG:
    return -x;
  case M_NOT:
    return std::isnan(x) ? NAN : (double)(x == 0);
  }
  return NAN;
}

// Lists step st, its result in a fresh scratch slot; the operand it gives.
Src push_step(Plan &plan, Step st) {
  st.dst = plan.temps++;
  plan.steps.push_back(st);
  Src r;
  r.kind = Src::TEMP;
  r.slot = st.dst;
  return r;
}

bool is_series(const Src &s) {
  return s.kind != Src::CONST;
}

// What the blocks leave to eval(): marks the plan refused.
Src refuse(Plan &plan) {
  plan.refused = true;
  return Src{};
}

Src resolve(Ctx &c, const Node &n, Plan &plan);

// A one-argument map fn of node arg: a number for a number (as apply_map
// gives it), else a step.
Src resolve_map(Ctx &c, const Node &arg, int fn, Plan &plan) {
  Src a = resolve(c, arg, plan);
  if (plan.refused)
    return a;
  if (!is_series(a)) {
    a.k = na_fix(map1(fn, a.k));
    return a;
  }
  Step st(S_UN);
  st.op = fn;
  st.a = a;
  return push_step(plan, st);
}

// Resolves node n into an operand, listing the steps that compute it. Reads
// variables and series only; marks the plan refused for what the blocks
// leave to eval() (the operand is then of no use).
Src resolve(Ctx &c, const Node &n, Plan &plan) {
  Src r;
  switch (n.kind) {
  case NK::Num:
    r.k = n.num;
    return r;
  case NK::Name: {
    // as eval_name: a variable, else a series, else a named constant
    if (const Value *v = find_var(n)) {
      if (v->type == TYPE_SCALAR) {
        r.k = v->x;
        return r;
      }
      if (v->type == TYPE_SERIES && v->sview) {
        r.kind = Src::SERIES;
        r.p = v->sview;
        return r;
      }
      return refuse(plan);
    }
    int v = find_series(c, n);
    if (v >= 0) {
      r.kind = Src::SERIES;
      r.p = c.d->values[v];
      return r;
    }
    const std::string &s = n.text;
    if (s == "pi")
      r.k = M_PI;
    else if (s == "NA" || s == "nan" || s == "NaN")
      r.k = NAN;
    else if (s == "TRUE")
      r.k = 1;
    else if (s == "FALSE")
      r.k = 0;
    else if (s == "inf")
      r.k = INFINITY;
    else
      return refuse(plan); // obs, unit, an undefined name: eval() says what it is
    return r;
  }
  case NK::Unary: {
    if (n.op == OP_PLUS)
      return resolve(c, *n.kids[0], plan); // eval() hands the operand on unchanged
    return resolve_map(c, *n.kids[0], n.op == OP_NEG ? M_NEG : M_NOT, plan);
  }
  case NK::Binary: {
    Src a = resolve(c, *n.kids[0], plan);
    // scalars short-circuit && and || in eval(), which gives a scalar then
    if (plan.refused || ((n.op == OP_AND || n.op == OP_OR) && !is_series(a)))
      return refuse(plan);
    Src b = resolve(c, *n.kids[1], plan);
    if (plan.refused)
      return b;
    if (!is_series(a) && !is_series(b)) {
      r.k = na_fix(sc_op(n.op, a.k, b.k));
      return r;
    }
    Step st(S_BIN);
    st.op = n.op;
    st.a = a;
    st.b = b;
    return push_step(plan, st);
  }
  case NK::Ternary: {
    // A scalar condition picks one branch and evaluates only that one.
    Src cond = resolve(c, *n.kids[0], plan);
    if (plan.refused || !is_series(cond))
      return refuse(plan);
    Step st(S_TERN);
    st.c = cond;
    st.a = resolve(c, *n.kids[1], plan);
    st.b = resolve(c, *n.kids[2], plan);
    return plan.refused ? Src{} : push_step(plan, st);
  }
  case NK::Call: {
    if (is_draw(n.fn)) {
      r.kind = Src::SERIES; // filled in once the draws are made
      r.slot = (int)plan.draws.size();
      plan.draws.push_back(&n);
      return r;
    }
    return resolve_map(c, *n.kids[0], math_fn(n.fn), plan);
  }
  case NK::Lag: {
    // as eval_lag, whose errors eval() gives
    int v = find_series(c, n);
    double kx;
    if (v < 0 || !fast_scalar(c, *n.kids[0], &kx) || std::isnan(kx) || kx != std::floor(kx) ||
        std::fabs(kx) > 1e9)
      return refuse(plan);
    Step st(S_LAG);
    st.x = c.d->values[v];
    st.k = (int)kx;
    st.pd = dataset_is_panel(c.d) ? panel_periods(c.d) : 0;
    st.nobs = c.n;
    return push_step(plan, st);
  }
  default:
    return refuse(plan);
  }
}

// ---- The loops ---------------------------------------------------------------

// An operand within one block: a pointer to its values there, or a number.
struct Arg {
  const double *p;
  double k;
};

template <typename F> inline void loop2(double *__restrict o, Arg a, Arg b, int len, F f) {
  if (a.p && b.p) {
    for (int i = 0; i < len; i++)
      o[i] = f(a.p[i], b.p[i]);
  } else if (a.p) {
    const double y = b.k;
    for (int i = 0; i < len; i++)
      o[i] = f(a.p[i], y);
  } else {
    const double x = a.k;
    for (int i = 0; i < len; i++)
      o[i] = f(x, b.p[i]);
  }
}

// A step's result as the evaluator gives it (Fix: infinities made missing),
// or left as it is for a consumer that keeps every value that is not finite
// not finite (see settle_fixes).
template <bool Fix> inline double fin(double x) {
  if constexpr (Fix)
    return na_fix(x);
  else
    return x;
}

// The series operators of binary_op(), observation by observation.
template <bool Fix> void run_binary(int op, double *o, Arg a, Arg b, int len) {
  switch (op) {
  case OP_ADD:
    loop2(o, a, b, len, [](double x, double y) { return fin<Fix>(x + y); });
    break;
  case OP_SUB:
    loop2(o, a, b, len, [](double x, double y) { return fin<Fix>(x - y); });
    break;
  case OP_MUL:
  case OP_DOTMUL:
    loop2(o, a, b, len, [](double x, double y) { return fin<Fix>(x * y); });
    break;
  case OP_DIV:
  case OP_DOTDIV:
    loop2(o, a, b, len, [](double x, double y) { return fin<Fix>(x / y); });
    break;
  case OP_POW:
  case OP_DOTPOW:
    if (b.p == nullptr && b.k == 2) // x * x is exactly pow(x, 2)
      loop2(o, a, b, len, [](double x, double) { return fin<Fix>(x * x); });
    else
      loop2(o, a, b, len, [](double x, double y) { return fin<Fix>(sc_op(OP_POW, x, y)); });
    break;
  default:
    loop2(o, a, b, len, [op](double x, double y) { return fin<Fix>(sc_op(op, x, y)); });
    break;
  }
}

template <bool Fix, typename F>
inline void loop1(double *__restrict o, const double *__restrict x, int len, F f) {
  for (int i = 0; i < len; i++)
    o[i] = fin<Fix>(f(x[i]));
}

template <bool Fix> void run_unary(int fn, double *o, const double *x, int len) {
  switch (fn) {
  case M_NEG:
    loop1<Fix>(o, x, len, [](double v) { return -v; });
    break;
  case M_ABS:
    loop1<Fix>(o, x, len, [](double v) { return std::fabs(v); });
    break;
  case M_SQRT:
    loop1<Fix>(o, x, len, [](double v) { return std::sqrt(v); });
    break;
  case M_EXP:
    loop1<Fix>(o, x, len, [](double v) { return std::exp(v); });
    break;
  case M_LOG:
    loop1<Fix>(o, x, len, [](double v) { return std::log(v); });
    break;
  default:
    loop1<Fix>(o, x, len, [fn](double v) { return map1(fn, v); });
    break;
  }
}

// Whether step st gives a value that is not finite (infinite or missing)
// whenever its operand slot is not finite, whatever its other operand:
// sums, differences, products, squares, negation and absolute values do
// (inf - inf and inf * 0 are missing). Such a step's operand needs no
// infinities made missing: its own result, or a later one, is made missing
// just the same, and the formula's result is unchanged.
bool keeps_not_finite(const Step &st, int slot) {
  if (st.code == S_UN)
    return st.op == M_NEG || st.op == M_ABS;
  if (st.code != S_BIN)
    return false;
  switch (st.op) {
  case OP_ADD:
  case OP_SUB:
  case OP_MUL:
  case OP_DOTMUL:
    return true;
  case OP_POW:
  case OP_DOTPOW:
    return st.a.kind == Src::TEMP && st.a.slot == slot && st.b.kind == Src::CONST && st.b.k == 2;
  default:
    return false;
  }
}

// Marks the steps whose result goes (each goes to one step: the plan is a
// tree) to a step that keeps values that are not finite as such; the last
// step's result is always made finite or missing.
void settle_fixes(Plan &plan) {
  for (size_t i = 0; i + 1 < plan.steps.size(); i++) {
    Step &st = plan.steps[i];
    for (size_t j = i + 1; j < plan.steps.size(); j++) {
      const Step &u = plan.steps[j];
      auto reads = [&](const Src &s) { return s.kind == Src::TEMP && s.slot == st.dst; };
      if (reads(u.a) || reads(u.b) || reads(u.c)) {
        st.fix = !keeps_not_finite(u, st.dst);
        break;
      }
    }
  }
}

constexpr int BLOCK = 1024;             // observations per block (a few kB per step)
constexpr int CHUNK = 64 * BLOCK;       // observations per share of a thread
constexpr int THREADED_MIN = 2 * CHUNK; // shorter samples stay on the caller's thread

// x(k) over observations t0 .. t0 + len - 1 into o: x[t + k], missing off the
// data and, in a panel, off the unit.
void run_lag(const Step &st, double *o, long t0, int len) {
  if (st.pd <= 0) {
    // one stretch inside the data, missing values before and after it
    const long lo = std::clamp(-st.k - t0, 0L, (long)len);
    const long hi = std::clamp(st.nobs - st.k - t0, lo, (long)len);
    std::fill(o, o + lo, NAN);
    std::memcpy(o + lo, st.x + t0 + st.k + lo, sizeof(double) * (hi - lo));
    std::fill(o + hi, o + len, NAN);
    return;
  }
  for (int i = 0; i < len; i++) {
    long t = t0 + i, u = t + st.k;
    bool in = u >= 0 && u < st.nobs && t / st.pd == u / st.pd;
    o[i] = in ? st.x[u] : NAN;
  }
}

// Runs the plan over observations [from, to), the result of step slot root
// into out, with scratch room for stride observations (one block at most) of
// each step. The last step, whose slot is root, writes into out itself unless
// it reads out (a series assigned over, read at no lag).
void run_range(const Plan &plan, int root, double *scratch, int stride, double *out, int from,
               int to) {
  auto arg = [&](const Src &s, int t0) -> Arg {
    switch (s.kind) {
    case Src::CONST:
      return {nullptr, s.k};
    case Src::SERIES:
      return {s.p + t0, 0};
    case Src::TEMP:
      break;
    }
    return {scratch + (size_t)s.slot * stride, 0};
  };
  const Step &last = plan.steps.back();
  const bool direct = last.dst == root && last.a.p != out && last.b.p != out && last.c.p != out;
  for (int t0 = from; t0 < to; t0 += stride) {
    const int len = std::min(stride, to - t0);
    for (const Step &st : plan.steps) {
      double *o = direct && &st == &last ? out + t0 : scratch + (size_t)st.dst * stride;
      switch (st.code) {
      case S_BIN:
        (st.fix ? run_binary<true> : run_binary<false>)(st.op, o, arg(st.a, t0), arg(st.b, t0),
                                                        len);
        break;
      case S_UN:
        (st.fix ? run_unary<true> : run_unary<false>)(st.op, o, arg(st.a, t0).p, len);
        break;
      case S_TERN: {
        Arg cnd = arg(st.c, t0), a = arg(st.a, t0), b = arg(st.b, t0);
        for (int i = 0; i < len; i++) {
          double x = cnd.p[i];
          o[i] = std::isnan(x) ? NAN : x != 0 ? (a.p ? a.p[i] : a.k) : (b.p ? b.p[i] : b.k);
        }
        break;
      }
      case S_LAG:
        run_lag(st, o, t0, len);
        break;
      }
    }
    if (!direct)
      std::memcpy(out + t0, scratch + (size_t)root * stride, sizeof(double) * len);
  }
}

// A formula's plan, its root and its draws, resolved and made.
struct Prepared {
  Plan plan;
  Src root;
  std::vector<Value> drawn;
};

// Lists the steps of node n into *f; false when the blocks leave n to
// eval() (nothing evaluated). own: a buffer that must not be read at a lag.
bool prepare(Ctx &c, const Node &n, const double *own, Prepared *f) {
  if (c.d == nullptr || c.d->values == nullptr || c.n <= 0 || c.t2 < c.t1 || !shape_ok(n))
    return false;
  // A bare name, number or draw gains nothing from the blocks.
  if (n.kind != NK::Unary && n.kind != NK::Binary && n.kind != NK::Ternary &&
      !(n.kind == NK::Call && !is_draw(n.fn)))
    return false;
  Plan &plan = f->plan;
  plan.steps.reserve(8);
  f->root = resolve(c, n, plan);
  if (plan.refused || f->root.kind != Src::TEMP)
    return false; // a scalar, or an operand handed on unchanged
  if (own)
    for (const Step &st : plan.steps)
      if (st.code == S_LAG && st.x == own && st.k != 0)
        return false;
  settle_fixes(plan);
  return true;
}

// The draws, in eval()'s order and with its errors; each gives a series.
void make_draws(Ctx &c, Prepared &f) {
  f.drawn.reserve(f.plan.draws.size());
  for (const Node *d : f.plan.draws)
    f.drawn.push_back(to_series(c, eval(c, *d), d->fn->name));
  for (Step &st : f.plan.steps)
    for (Src *s : {&st.a, &st.b, &st.c})
      if (s->kind == Src::SERIES && s->slot >= 0)
        s->p = f.drawn[s->slot].sview;
}

// Runs a prepared formula over the sample of c into the buffer dest() gives,
// the chunks shared among threads when the sample is long. Every thread's
// scratch room is taken before dest() is called, so nothing is written
// unless all of it can be.
void run_prepared(Ctx &c, const Prepared &f, const std::function<double *()> &dest) {
  const int from = c.t1, to = c.t2 + 1, len = to - from;
  const int nchunks = (len + CHUNK - 1) / CHUNK, stride = std::min(BLOCK, len);
  const unsigned threads = len >= THREADED_MIN ? row_threads() : 1;
  const size_t room = (size_t)f.plan.temps * stride;
  std::vector<std::unique_ptr<double[]>> scratch(std::min<unsigned>(threads, nchunks));
  for (auto &p : scratch) {
    p.reset(new (std::nothrow) double[room]);
    if (!p)
      fail(E_ALLOC, "out of memory for a series formula");
  }
  double *o = dest();
  pool_for_blocks(nchunks, threads, [&](int ch, int slot) {
    const int a = from + ch * CHUNK, b = std::min(to, a + CHUNK);
    run_range(f.plan, f.root.slot, scratch[slot].get(), stride, o, a, b);
  });
}

} // namespace

bool block_eval(Ctx &c, const Node &n, Value *out) {
  Prepared f;
  if (!prepare(c, n, nullptr, &f))
    return false;
  make_draws(c, f);
  std::shared_ptr<std::vector<double>> res;
  run_prepared(c, f, [&] {
    res = new_series(c);
    return res->data();
  });
  *out = Value::series(std::move(res));
  return true;
}

bool block_eval_into(Ctx &c, const Node &n, const double *own,
                     const std::function<double *()> &dest) {
  if (n.kind == NK::Call && n.fn && is_draw(n.fn) && c.d && c.d->values && c.n > 0 &&
      c.t1 <= c.t2) {
    draw_call_into(c, n, draw_code(n.fn), dest);
    return true;
  }
  Prepared f;
  if (!prepare(c, n, own, &f))
    return false;
  make_draws(c, f);
  run_prepared(c, f, dest);
  return true;
}

} // namespace genr
