// Control flow of tolmo: if-blocks, loops (collected, parsed once into a tree
// of statements with their formulas compiled once), user functions with
// their own scope, calls of user functions inside formulas, and $error.
#include "libvemzo/exec/exec_internal.h"
#include "libvemzo/exec/flow_internal.h"

#include "libvemzo/genr/genr_internal.h"

#include <vemzo/errors.h>
#include <vemzo/fnpkg.h>
#include <vemzo/genr.h>
#include <vemzo/hooks.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>

#include <glib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace vexec {

// ---- Thread state ----------------------------------------------------------

FlowState &flow() {
  // reached on every call of a user function: the library is linked at
  // start-up, so the state can sit in the static TLS block (no call into
  // the dynamic loader to find it)
  thread_local FlowState f __attribute__((tls_model("initial-exec")));
  return f;
}

namespace {

const char *const ERRNO_NAME = "_vzerrno";

bool is_name_start(char c) {
  return g_ascii_isalpha(c) || c == '_';
}
bool is_name_char(char c) {
  return g_ascii_isalnum(c) || c == '_';
}

void store_errno(int e) {
  genr::store_set(ERRNO_NAME, genr::Value::scalar(e));
}

// The first word of text and the rest (trimmed).
std::string first_word(const std::string &text, std::string *rest) {
  std::string t = trim_copy(text);
  size_t sp = t.find_first_of(" \t");
  if (rest)
    *rest = sp == std::string::npos ? "" : trim_copy(t.substr(sp));
  return t.substr(0, sp);
}

// Strips a leading "catch".
std::string strip_catch(const std::string &text, bool *caught) {
  std::string rest;
  std::string w = first_word(text, &rest);
  if (w == "catch") {
    *caught = true;
    return rest;
  }
  *caught = false;
  return trim_copy(text);
}

std::atomic<unsigned long> tmp_counter{0};

// A value holding nothing but its type and number: set or emptied in place,
// without going through its owners.
__attribute__((always_inline)) inline bool is_plain(const genr::Value &v) {
  return !v.sown && !v.m && !v.str && !v.list && !v.bundle && !v.array;
}

__attribute__((always_inline)) inline void set_scalar(genr::Value &v, double x) {
  if (is_plain(v)) {
    v.type = TYPE_SCALAR;
    v.x = x;
    v.sview = nullptr;
  } else {
    v = genr::Value::scalar(x);
  }
}

// The number of a compiled scalar expression: through its quick form when
// it has one, else evaluated in full.
double eval_number(GenrProgram *prog, Dataset *dset, int *err) {
  double x;
  if (genr::program_eval_number(prog, &x))
    return x;
  return genr_exec_scalar(prog, dset, err);
}

} // namespace

// ---- Expressions with user-function calls ----------------------------------

// Rewrites text: "$error" becomes the hidden errno name, and each call of a
// user function becomes a hidden name its result is stored under before the
// formula runs. Sites are appended inner calls first.
std::string rewrite_expr(const std::string &text, std::vector<std::unique_ptr<CallSite>> &sites,
                         int *err) {
  std::string out;
  size_t n = text.size();
  for (size_t i = 0; i < n; i++) {
    char c = text[i];
    if (c == '"') {
      size_t j = i + 1;
      while (j < n && text[j] != '"')
        j += text[j] == '\\' ? 2 : 1;
      out += text.substr(i, j - i + 1);
      i = j;
      continue;
    }
    if (c == '$' && text.compare(i, 6, "$error") == 0 &&
        (i + 6 >= n || !is_name_char(text[i + 6]))) {
      out += ERRNO_NAME;
      i += 5;
      continue;
    }
    if (is_name_start(c) &&
        (i == 0 || (!is_name_char(text[i - 1]) && text[i - 1] != '$' && text[i - 1] != '.'))) {
      size_t j = i;
      while (j < n && is_name_char(text[j]))
        j++;
      std::string name = text.substr(i, j - i);
      size_t k = j;
      while (k < n && (text[k] == ' ' || text[k] == '\t'))
        k++;
      if (k < n && text[k] == '(' && is_function_name(name)) {
        // find the matching bracket
        int depth = 0;
        size_t e = k;
        bool quote = false;
        for (; e < n; e++) {
          if (quote) {
            if (text[e] == '\\')
              e++;
            else if (text[e] == '"')
              quote = false;
            continue;
          }
          if (text[e] == '"')
            quote = true;
          else if (text[e] == '(')
            depth++;
          else if (text[e] == ')' && --depth == 0)
            break;
        }
        if (e >= n) {
          vemzo_errmsg_sprintf("unbalanced brackets in call of %s", name.c_str());
          *err = E_UNBAL;
          return "";
        }
        auto site = std::make_unique<CallSite>();
        site->fname = name;
        site->tmp = "_vzf" + std::to_string(++tmp_counter);
        std::string inner = text.substr(k + 1, e - k - 1);
        if (!trim_copy(inner).empty()) {
          for (const std::string &a : split_top_level(inner, ',')) {
            std::vector<std::unique_ptr<CallSite>> sub;
            std::string ra = rewrite_expr(a, sub, err);
            if (*err)
              return "";
            for (auto &s : sub)
              sites.push_back(std::move(s));
            site->args.push_back(ra);
          }
        }
        out += site->tmp;
        sites.push_back(std::move(site));
        i = e;
        continue;
      }
      out += name;
      i = j - 1;
      continue;
    }
    out += c;
  }
  return out;
}

void Expr::set(const std::string &src) {
  text = src;
  rewritten.clear();
  sites.clear();
  bare_name.clear();
  prepared = false;
}

int Expr::prepare() {
  if (prepared)
    return 0;
  int err = 0;
  sites.clear();
  bare_name.clear();
  rewritten = rewrite_expr(text, sites, &err);
  if (!err) {
    prepared = true;
    std::string t = trim_copy(rewritten);
    if (sites.empty() && vemzo_is_valid_varname(t.c_str()))
      bare_name = t;
  }
  return err;
}

namespace {

// The slot of the site's result name that the last call left, when it is
// in the frame running now; nullptr when it must be looked up.
genr::Value *tmp_slot(const CallSite &s) {
  return s.tmp_gen == genr::store_generation() ? s.tmp_slot : nullptr;
}

} // namespace

int Expr::run_calls(Dataset *dset) {
  for (auto &s : sites) {
    genr::Value v;
    CallResult res;
    res.value = &v;
    res.take_number = true;
    int err = call_function_site(*s, dset, res);
    if (err)
      return err;
    // a number into the entry the last run of the formula released
    genr::Value *slot = tmp_slot(*s);
    if (res.is_number && slot && slot->type == genr::SLOT_FREE) {
      genr::store_fill_scalar(slot, s->tmp, res.x);
      continue;
    }
    s->tmp_slot =
        genr::store_set(s->tmp, res.is_number ? genr::Value::scalar(res.x) : std::move(v));
    s->tmp_gen = genr::store_generation();
  }
  return 0;
}

void Expr::drop_tmps() {
  for (auto &s : sites)
    user_var_delete_by_name(s->tmp.c_str(), nullptr);
}

void Expr::release_tmps() {
  for (auto &s : sites) {
    if (genr::Value *slot = tmp_slot(*s))
      genr::store_release_slot(slot, s->tmp);
    else
      genr::store_release(s->tmp);
  }
}

namespace {

// Runs the calls of an expression; the caller evaluates e.rewritten after.
struct ExprRun {
  Expr e;
  int err = 0;
  ExprRun(const std::string &text, Dataset *dset) {
    e.set(text);
    err = e.prepare();
    if (!err)
      err = e.run_calls(dset);
  }
  ~ExprRun() { e.drop_tmps(); }
};

} // namespace

double eval_scalar(const std::string &expr, Dataset *dset, int *err) {
  ExprRun r(expr, dset);
  if (r.err) {
    *err = r.err;
    return NAN;
  }
  return generate_scalar(r.e.rewritten.c_str(), dset, err);
}

std::string eval_string(const std::string &expr, Dataset *dset, int *err) {
  ExprRun r(expr, dset);
  if (r.err) {
    *err = r.err;
    return "";
  }
  char *s = generate_string(r.e.rewritten.c_str(), dset, err);
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

std::string eval_string_or_scalar(const std::string &expr, Dataset *dset, bool *is_string,
                                  double *x, int *err) {
  ExprRun r(expr, dset);
  *is_string = false;
  if (r.err) {
    *err = r.err;
    return "";
  }
  int e = 0;
  char *s = generate_string(r.e.rewritten.c_str(), dset, &e);
  if (!e && s) {
    *is_string = true;
    std::string out = s;
    g_free(s);
    *err = 0;
    return out;
  }
  g_free(s);
  vemzo_error_clear();
  *x = generate_scalar(r.e.rewritten.c_str(), dset, err);
  return "";
}

// ---- Values of typed arguments and results ------------------------------

// Evaluates the (rewritten) expression as a value of type.
int typed_value(const std::string &expr, int type, Dataset *dset, genr::Value *out) {
  int err = 0;
  switch (type) {
  case TYPE_SCALAR: {
    double x = generate_scalar(expr.c_str(), dset, &err);
    if (!err)
      *out = genr::Value::scalar(x);
    return err;
  }
  case TYPE_SERIES: {
    if (!dset || dset->obs_count <= 0) {
      vemzo_errmsg_set("a series needs a dataset");
      return E_NODATA;
    }
    double *x = generate_series(expr.c_str(), dset, &err);
    if (err)
      return err;
    auto v = std::make_shared<std::vector<double>>(x, x + dset->obs_count);
    g_free(x);
    *out = genr::Value::series(v);
    return 0;
  }
  case TYPE_MATRIX: {
    Matrix *m = generate_matrix(expr.c_str(), dset, &err);
    if (err)
      return err;
    *out = genr::Value::matrix(genr::wrap_matrix(m));
    return 0;
  }
  case TYPE_STRING: {
    char *s = generate_string(expr.c_str(), dset, &err);
    if (err)
      return err;
    *out = genr::Value::string(s ? s : "");
    g_free(s);
    return 0;
  }
  case TYPE_LIST: {
    int *l = generate_list(expr.c_str(), dset, &err);
    if (err)
      return err;
    genr::Value v;
    v.type = TYPE_LIST;
    v.list = std::make_shared<std::vector<int>>(l, l + l[0] + 1);
    vemzo_list_free(l);
    *out = v;
    return 0;
  }
  case TYPE_BUNDLE: {
    std::string name = trim_copy(expr);
    genr::Value *slot = genr::store_lookup(name);
    if (slot && slot->type == TYPE_BUNDLE) {
      *out = genr::value_deep_copy(*slot, dset ? dset->obs_count : 0);
      return 0;
    }
    // any other bundle expression: through a temporary of the store
    std::string tmp = "vzbtmp" + std::to_string(++tmp_counter);
    std::string f = "bundle " + tmp + " = " + expr;
    err = generate(f.c_str(), dset, TYPE_BUNDLE, 0, nullptr);
    if (err)
      return err;
    genr::Value *t = genr::store_lookup(tmp);
    if (t)
      *out = std::move(*t);
    user_var_delete_by_name(tmp.c_str(), nullptr);
    if (out->type != TYPE_BUNDLE) {
      vemzo_errmsg_set("expected a bundle");
      return E_TYPES;
    }
    return 0;
  }
  case TYPE_ARRAY: {
    genr::Value *slot = genr::store_lookup(trim_copy(expr));
    if (!slot || slot->type != TYPE_ARRAY) {
      vemzo_errmsg_sprintf("expected the name of an array, got '%s'", expr.c_str());
      return E_TYPES;
    }
    *out = genr::value_deep_copy(*slot, dset ? dset->obs_count : 0);
    return 0;
  }
  default:
    vemzo_errmsg_set("unsupported type");
    return E_TYPES;
  }
}

namespace {

// Non-zero when t is nothing but a decimal number ("2", "0.5", "1e-3"),
// whose value goes to *x.
bool plain_number(const std::string &t, double *x) {
  if (t.empty() || !(g_ascii_isdigit(t[0]) || (t[0] == '.' && t.size() > 1)))
    return false;
  for (char ch : t)
    if (!(g_ascii_isdigit(ch) || ch == '.' || ch == 'e' || ch == 'E' || ch == '+' || ch == '-'))
      return false;
  char *end = nullptr;
  double v = g_ascii_strtod(t.c_str(), &end);
  if (end == nullptr || *end != '\0' || !std::isfinite(v))
    return false;
  *x = v;
  return true;
}

bool whole(double x) {
  return std::isfinite(x) && x == std::floor(x);
}

// A user function's own variable scope, for the span of a call: a frame of
// the store pushed on entry and dropped (with the locals) on every way out.
struct LocalScope {
  LocalScope() { genr::store_push_frame(); }
  ~LocalScope() { genr::store_pop_frame(); }
  LocalScope(const LocalScope &) = delete;
  LocalScope &operator=(const LocalScope &) = delete;
};

} // namespace

int check_scalar_arg(const UserFunction &fn, size_t i, double *x, bool quiet) {
  const FuncParam &p = fn.params[i];
  const char *fnm = fn.name.c_str(), *pn = p.name.c_str();
  if (std::isnan(*x))
    return 0; // a missing value passes: the function decides what it means
  if (p.decl_type == TYPE_BOOL) {
    *x = *x != 0 ? 1 : 0;
    return 0;
  }
  if ((p.decl_type == TYPE_INT || p.decl_type == TYPE_OBS) && !whole(*x)) {
    if (!quiet)
      vemzo_errmsg_sprintf("%s: the argument %s must be a whole number, got %g", fnm, pn, *x);
    return E_INVARG;
  }
  if (!std::isnan(p.minval) && *x < p.minval) {
    if (!quiet)
      vemzo_errmsg_sprintf("%s: the argument %s (%g) is below its minimum %g", fnm, pn, *x,
                           p.minval);
    return E_INVARG;
  }
  if (!std::isnan(p.maxval) && *x > p.maxval) {
    if (!quiet)
      vemzo_errmsg_sprintf("%s: the argument %s (%g) is above its maximum %g", fnm, pn, *x,
                           p.maxval);
    return E_INVARG;
  }
  return 0;
}

genr::Value null_arg_value(const FuncParam &p, Dataset *dset) {
  switch (p.type) {
  case TYPE_SCALAR:
    return genr::Value::scalar(NAN);
  case TYPE_SERIES: {
    int n = dset && dset->obs_count > 0 ? dset->obs_count : 0;
    return genr::Value::series(std::make_shared<std::vector<double>>(n, NAN));
  }
  case TYPE_MATRIX:
    return genr::Value::matrix(genr::make_matrix(0, 0));
  case TYPE_STRING:
    return genr::Value::string("");
  case TYPE_LIST: {
    genr::Value v;
    v.type = TYPE_LIST;
    v.list = std::make_shared<std::vector<int>>(1, 0);
    return v;
  }
  case TYPE_BUNDLE: {
    genr::Value v;
    v.type = TYPE_BUNDLE;
    v.bundle = std::make_shared<Bundle>();
    return v;
  }
  case TYPE_ARRAY: {
    genr::Value v;
    v.type = TYPE_ARRAY;
    v.array = std::make_shared<VArray>();
    int decl = ref_base_type(p.decl_type);
    v.array->elem_type = decl == TYPE_MATRICES  ? TYPE_MATRIX
                         : decl == TYPE_BUNDLES ? TYPE_BUNDLE
                         : decl == TYPE_LISTS   ? TYPE_LIST
                                                : TYPE_STRING;
    return v;
  }
  default:
    return genr::Value{};
  }
}

namespace {

// An array argument must hold the elements its parameter names.
int check_array_arg(const UserFunction &fn, const FuncParam &p, const genr::Value &v) {
  int decl = ref_base_type(p.decl_type);
  if (p.type != TYPE_ARRAY || decl == TYPE_ARRAYS || !v.array)
    return 0;
  int want = decl == TYPE_STRINGS    ? TYPE_STRING
             : decl == TYPE_MATRICES ? TYPE_MATRIX
             : decl == TYPE_BUNDLES  ? TYPE_BUNDLE
                                     : TYPE_LIST;
  if (v.array->elem_type != want) {
    vemzo_errmsg_sprintf("%s: the argument %s must be an array of %ss, not of %ss", fn.name.c_str(),
                         p.name.c_str(), vemzo_type_get_name(want),
                         vemzo_type_get_name(v.array->elem_type));
    return E_TYPES;
  }
  return 0;
}

// The current value of the caller's variable name for a pointer parameter.
int ref_value(const UserFunction &fn, const FuncParam &p, const std::string &name, Dataset *dset,
              genr::Value *out) {
  if (p.type == TYPE_SERIES) {
    int v = dset ? current_series_index(dset, name.c_str()) : -1;
    if (v < 1) {
      vemzo_errmsg_sprintf("%s: &%s for %s names no series", fn.name.c_str(), name.c_str(),
                           p.name.c_str());
      return E_UNKVAR;
    }
    const double *x = dset->values[v];
    *out = genr::Value::series(std::make_shared<std::vector<double>>(x, x + dset->obs_count));
    return 0;
  }
  genr::Value *slot = genr::store_lookup(name);
  if (!slot || slot->type != p.type) {
    vemzo_errmsg_sprintf("%s: &%s for %s names no %s", fn.name.c_str(), name.c_str(),
                         p.name.c_str(), vemzo_type_get_name(p.type));
    return slot ? E_TYPES : E_UNKVAR;
  }
  *out = genr::value_deep_copy(*slot, dset ? dset->obs_count : 0);
  return 0;
}

} // namespace

namespace {

// The declared types that have a pointer form, and that form.
const int REF_PAIRS[][2] = {{TYPE_SCALAR, TYPE_SCALAR_REF},   {TYPE_SERIES, TYPE_SERIES_REF},
                            {TYPE_MATRIX, TYPE_MATRIX_REF},   {TYPE_BUNDLE, TYPE_BUNDLE_REF},
                            {TYPE_STRINGS, TYPE_STRINGS_REF}, {TYPE_MATRICES, TYPE_MATRICES_REF},
                            {TYPE_BUNDLES, TYPE_BUNDLES_REF}, {TYPE_LISTS, TYPE_LISTS_REF},
                            {TYPE_ARRAYS, TYPE_ARRAYS_REF}};

} // namespace

int ref_type_of(int type) {
  for (const auto &p : REF_PAIRS)
    if (p[0] == type)
      return p[1];
  return 0;
}

int ref_base_type(int type) {
  // asked several times for each argument of each call: a table by code
  constexpr int NCODES = 64;
  static const std::array<int, NCODES> base = [] {
    std::array<int, NCODES> t{};
    for (int i = 0; i < NCODES; i++)
      t[i] = i;
    for (const auto &p : REF_PAIRS)
      if (p[1] >= 0 && p[1] < NCODES)
        t[p[1]] = p[0];
    return t;
  }();
  if (type >= 0 && type < NCODES)
    return base[type];
  for (const auto &p : REF_PAIRS)
    if (p[1] == type)
      return p[0];
  return type;
}

bool is_ref_type(int decl) {
  return ref_base_type(decl) != decl;
}

namespace {

// The function a call site reaches now, kept alive for the call even if the
// body unloads its own package; looked up again only when the table of
// functions or the calling package has changed since the last call.
std::shared_ptr<UserFunction> site_function(CallSite &site) {
  FlowState &f = flow();
  FunctionPackage *ctx = f.call_stack.empty() ? nullptr : f.call_stack.back()->owner;
  if (site.fn_gen == f.fn_table_gen && site.fn_ctx == ctx) {
    if (std::shared_ptr<UserFunction> fn = site.fn.lock())
      return fn;
  }
  std::string why;
  UserFunction *fn = resolve_function(site.fname, &why);
  if (!fn) {
    vemzo_errmsg_set(why.c_str());
    return nullptr;
  }
  std::shared_ptr<UserFunction> keep = shared_function(fn);
  if (!keep) // not in the table: called as it is, and looked up each time
    return std::shared_ptr<UserFunction>(fn, [](UserFunction *) {});
  site.fn = keep;
  site.fn_gen = f.fn_table_gen;
  site.fn_ctx = ctx;
  return keep;
}

// The argument vector of a call: the site's own between calls, a fresh one
// when a call of the same site is already running (recursion).
struct ArgValues {
  CallSite &site;
  std::vector<genr::Value> own;
  std::vector<genr::Value> *v;
  bool plain = true; // every value set is a number or empty: nothing to let go of
  ArgValues(CallSite &s, size_t n) : site(s) {
    if (site.vals_busy) {
      own.resize(n);
      v = &own;
    } else {
      site.vals_busy = true;
      v = &site.vals;
      v->resize(n); // left empty by the last call
    }
  }
  ~ArgValues() {
    if (v == &site.vals) {
      if (!plain)
        for (genr::Value &x : site.vals)
          if (!is_plain(x))
            x = genr::Value{}; // nothing of the call's values is held on to
      site.vals_busy = false;
    }
  }
  ArgValues(const ArgValues &) = delete;
  ArgValues &operator=(const ArgValues &) = delete;
};

// The variable that the bare name of argument i reads, nullptr when none.
const genr::Value *arg_slot(CallSite &site, size_t i) {
  if (site.arg_gen != genr::store_generation() || site.arg_slots.size() != site.args.size()) {
    site.arg_slots.assign(site.args.size(), nullptr);
    site.arg_gen = genr::store_generation();
  }
  genr::Value *&slot = site.arg_slots[i];
  if (!slot)
    slot = genr::store_lookup(site.args[i]);
  return slot && slot->type != genr::SLOT_FREE ? slot : nullptr;
}

// err of argument i of a call of fn, its message saying so.
int argument_error(const UserFunction &fn, size_t i, int err) {
  vemzo_errmsg_append(("in argument " + std::to_string(i + 1) + " of " + fn.name).c_str());
  return err;
}

// The arguments of a call whose parameters are all scalars, as numbers in
// xs: each a number written out, a scalar variable or a formula compiled by
// an earlier call, evaluated in order and checked against its parameter.
// 0 when all are in xs; NOT_NUMBERS when the call must go the general way
// (an argument not seen yet or of another kind, or one that fails a check,
// whose message that way gives); an error code (message set) when a
// formula fails, as the general way would report it.
constexpr int NOT_NUMBERS = -1;
int number_args(CallSite &site, const UserFunction &fn, Dataset *dset, double *xs) {
  const size_t n = fn.params.size();
  if (site.kinds.size() < n)
    return NOT_NUMBERS;
  for (size_t i = 0; i < n; i++) {
    if (site.kinds[i] == CallSite::ArgKind::Number) {
      xs[i] = site.consts[i];
    } else if (site.kinds[i] == CallSite::ArgKind::Name) {
      const genr::Value *slot = arg_slot(site, i);
      if (!slot || slot->type != TYPE_SCALAR)
        return NOT_NUMBERS;
      xs[i] = slot->x;
    } else if (site.kinds[i] == CallSite::ArgKind::Program && site.progs[i]) {
      int err = 0;
      xs[i] = eval_number(site.progs[i].get(), dset, &err);
      if (err)
        return argument_error(fn, i, err);
    } else {
      return NOT_NUMBERS;
    }
    const FuncParam &p = fn.params[i];
    if (!p.plain_scalar() && check_scalar_arg(fn, i, &xs[i], true) != 0)
      return NOT_NUMBERS;
  }
  return 0;
}

} // namespace

// Calls a user function at a call site: arguments evaluated in the caller's
// scope, the body run in a scope of its own, the result in *ret.
int call_function_site(CallSite &site, Dataset *dset, genr::Value *ret) {
  CallResult res;
  res.value = ret;
  return call_function_site(site, dset, res);
}

int call_function_site(CallSite &site, Dataset *dset, CallResult &res) {
  genr::Value *ret = res.value;
  std::shared_ptr<UserFunction> keep = site_function(site);
  if (!keep)
    return E_UNKVAR;
  UserFunction *fn = keep.get();
  if (site.args.size() > fn->params.size()) {
    vemzo_errmsg_sprintf("%s: too many arguments (%d given, %d expected)", fn->name.c_str(),
                         (int)site.args.size(), (int)fn->params.size());
    return E_ARGS;
  }
  const size_t nparams = fn->params.size(), nargs = site.args.size();
  if (nargs == nparams && nparams <= MAX_NUMBER_ARGS && fn->number_params()) {
    double xs[MAX_NUMBER_ARGS];
    int err = number_args(site, *fn, dset, xs);
    if (err == 0)
      return invoke_scalar_function(*fn, xs, dset, res);
    if (err != NOT_NUMBERS)
      return err;
  }
  ArgValues argv(site, nparams);
  std::vector<genr::Value> &vals = *argv.v;
  std::vector<std::string> refs;
  if (site.kinds.size() < nargs) {
    site.progs.resize(nargs);
    site.kinds.resize(nargs, CallSite::ArgKind::Unknown);
    site.consts.resize(nargs, 0.0);
  }
  for (size_t i = 0; i < nparams; i++) {
    const FuncParam &p = fn->params[i];
    // the usual argument, a number or a scalar variable for a scalar that
    // takes any number, goes straight in (vals[i] is still an empty value)
    if (i < nargs && p.plain_scalar()) {
      const genr::Value *slot = nullptr;
      if (site.kinds[i] == CallSite::ArgKind::Number) {
        vals[i].type = TYPE_SCALAR;
        vals[i].x = site.consts[i];
        continue;
      }
      if (site.kinds[i] == CallSite::ArgKind::Name && (slot = arg_slot(site, i)) != nullptr &&
          slot->type == TYPE_SCALAR) {
        vals[i].type = TYPE_SCALAR;
        vals[i].x = slot->x;
        continue;
      }
    }
    const std::string *ep = nullptr; // the argument's text, not copied
    bool given = i < site.args.size() && !site.args[i].empty();
    if (given && (p.optional || p.has_default) && trim_copy(site.args[i]) == "null")
      given = false;
    if (given) {
      ep = &site.args[i];
    } else if (p.has_default && p.default_expr[0] != '$') {
      ep = &p.default_expr;
    } else if (p.optional || p.has_default) {
      // left out, an automatic argument ($xlist, $mylist) is a missing value
      // that the function can test
      argv.plain = false;
      vals[i] = null_arg_value(p, dset);
      continue;
    } else {
      vemzo_errmsg_sprintf("%s: argument %d (%s) is missing", fn->name.c_str(), (int)i + 1,
                           p.name.c_str());
      return E_ARGS;
    }
    const std::string &expr = *ep;
    int err = 0;
    if (is_ref_type(p.decl_type)) {
      std::string t = trim_copy(expr);
      std::string name = t.size() > 1 && t[0] == '&' ? trim_copy(t.substr(1)) : "";
      if (!vemzo_is_valid_varname(name.c_str())) {
        vemzo_errmsg_sprintf("%s: argument %d (%s) is a pointer: give it as &name",
                             fn->name.c_str(), (int)i + 1, p.name.c_str());
        return E_TYPES;
      }
      argv.plain = false;
      err = ref_value(*fn, p, name, dset, &vals[i]);
      if (err)
        return err;
      if (refs.empty())
        refs.resize(fn->params.size());
      refs[i] = name;
      continue;
    }
    if (p.type == TYPE_SCALAR && given) {
      // scalar arguments are looked at once per call site: numbers and bare
      // scalar names are read directly, anything else is compiled once
      if (site.kinds[i] == CallSite::ArgKind::Unknown) {
        std::string t = trim_copy(expr);
        double x = 0;
        if (plain_number(t, &x)) {
          site.kinds[i] = CallSite::ArgKind::Number;
          site.consts[i] = x;
        } else if (vemzo_is_valid_varname(t.c_str())) {
          site.kinds[i] = CallSite::ArgKind::Name;
          site.args[i] = t;
        } else {
          site.kinds[i] = CallSite::ArgKind::Program;
        }
      }
      const genr::Value *slot = nullptr;
      // vals[i] is still an empty value: setting its number is enough
      if (site.kinds[i] == CallSite::ArgKind::Number) {
        vals[i].type = TYPE_SCALAR;
        vals[i].x = site.consts[i];
      } else if (site.kinds[i] == CallSite::ArgKind::Name &&
                 (slot = arg_slot(site, i)) != nullptr && slot->type == TYPE_SCALAR) {
        vals[i].type = TYPE_SCALAR;
        vals[i].x = slot->x;
      } else {
        // a name that is no scalar goes the general way, which also
        // gives the right message
        if (!site.progs[i])
          site.progs[i].reset(genr_compile(("(" + expr + ")").c_str(), TYPE_SCALAR, &err));
        if (!err) {
          double x = eval_number(site.progs[i].get(), dset, &err);
          if (!err)
            vals[i] = genr::Value::scalar(x);
        }
      }
    } else {
      argv.plain = false;
      err = typed_value(expr, p.type, dset, &vals[i]);
    }
    // a plain scalar parameter without bounds takes any number
    if (!err && p.type == TYPE_SCALAR &&
        (p.decl_type != TYPE_SCALAR || !std::isnan(p.minval) || !std::isnan(p.maxval)))
      err = check_scalar_arg(*fn, i, &vals[i].x);
    if (!err)
      err = check_array_arg(*fn, p, vals[i]);
    if (err)
      return argument_error(*fn, i, err);
  }
  return invoke_function(*fn, vals, dset, ret, refs.empty() ? nullptr : &refs);
}

namespace {

// A function that returns a list hands the caller the series it made and
// named in that list: they stay in the dataset, the function's other series
// go, and the list is renumbered. The copies of series arguments
// (nparam_series of them after nseries0) always go, and leave the list: they
// are no series of the caller's. A series made while the dataset was empty
// brings the constant with it, which stays too.
void keep_returned_series(Dataset *dset, int nseries0, int nparam_series,
                          const std::vector<std::pair<int, std::string>> &hidden,
                          genr::Value &ret) {
  std::vector<int> &L = *ret.list;
  const int first_made = nseries0 + nparam_series;
  auto listed = [&](int v) { return std::find(L.begin() + 1, L.end(), v) != L.end(); };
  auto hides = [&](const char *name) {
    for (const auto &h : hidden)
      if (h.second == name)
        return true;
    return false;
  };
  std::vector<int> drop{0};
  std::vector<std::string> names;
  for (int i = 1; i < (int)L.size(); i++)
    names.push_back(L[i] >= first_made && L[i] < dset->series_count ? dset->series_names[L[i]]
                                                                    : "");
  for (int v = std::max(nseries0, 1); v < dset->series_count; v++)
    if (v < first_made || !listed(v) || hides(dset->series_names[v]))
      drop.push_back(v);
  drop[0] = (int)drop.size() - 1;
  if (drop[0] > 0) {
    int renumbered = 0;
    dataset_drop_listed_variables(drop.data(), dset, &renumbered, nullptr);
  }
  std::vector<int> out{0};
  for (int i = 1; i < (int)L.size(); i++) {
    int v = L[i] < nseries0 ? L[i] : -1;
    if (!names[i - 1].empty())
      v = current_series_index(dset, names[i - 1].c_str());
    if (v >= 0 && v < dset->series_count)
      out.push_back(v);
  }
  out[0] = (int)out.size() - 1;
  ret.list = std::make_shared<std::vector<int>>(std::move(out));
}

} // namespace

namespace {

// The slots cached for the parameters, emptied when the frame's generation
// is not the one they were found in.
void check_param_slots(UserFunction &fn) {
  if (fn.param_gen != genr::store_generation() || fn.param_slots.size() != fn.params.size()) {
    fn.param_slots.assign(fn.params.size(), nullptr);
    fn.param_gen = genr::store_generation();
  }
}

// Puts the value of parameter i into the fresh frame of a call (after
// check_param_slots in that frame). The frame of the same depth keeps its
// (emptied) entries from one call to the next, so the slots found by the
// last call are filled without a lookup.
void set_param(UserFunction &fn, size_t i, genr::Value &v) {
  genr::Value *&slot = fn.param_slots[i];
  if (slot && slot->type == genr::SLOT_FREE && v.type == TYPE_SCALAR && is_plain(v)) {
    // a number into the call's own frame, which nothing outside hears of
    slot->type = TYPE_SCALAR;
    slot->x = v.x;
    slot->sview = nullptr;
  } else if (slot && slot->type == genr::SLOT_FREE) {
    genr::store_fill(slot, fn.params[i].name, std::move(v));
  } else {
    slot = genr::store_set(fn.params[i].name, std::move(v));
  }
}

// set_param of a number, without a value to hand over.
void set_param_number(UserFunction &fn, size_t i, double x) {
  genr::Value *&slot = fn.param_slots[i];
  if (slot && slot->type == genr::SLOT_FREE) { // a free slot holds nothing
    slot->type = TYPE_SCALAR;
    slot->x = x;
    slot->sview = nullptr;
  } else {
    slot = genr::store_set(fn.params[i].name, genr::Value::scalar(x));
  }
}

// Builds the statement tree of fn on its first call.
int compile_body(UserFunction &fn) {
  if (fn.compiled)
    return 0;
  int err = build_block(fn.lines, 0, fn.lines.size(), fn.body, true);
  if (err)
    return err;
  fn.compiled = true;
  note_body_reads(fn);
  return 0;
}

// The span of a call: the callee's frame of variables on top of the store
// and the function on the call stack, both dropped on every way out (the
// frame, with the locals, last).
struct CallScope {
  FlowState &f;
  CallScope(FlowState &fs, UserFunction &fn) : f(fs) {
    genr::store_push_frame();
    // $error inside the body starts as the caller's; a body that never reads
    // it is spared the variable (a "catch" inside still sets it)
    if (fn.reads_errno)
      store_errno(f.errno_);
    f.call_depth++;
    f.call_stack.push_back(&fn);
  }
  ~CallScope() {
    f.call_stack.pop_back();
    f.call_depth--;
    genr::store_pop_frame();
  }
  CallScope(const CallScope &) = delete;
  CallScope &operator=(const CallScope &) = delete;
};

int run_stmts(FlowCtx &c, std::vector<Stmt> &block, size_t from, Flow *fl);
genr::Value *stmt_slot(Stmt &st, const std::string &name);

// Whether st is a line that a function's frame may run through its quick
// form before any other (a compiled formula without calls or "catch").
inline bool quick_candidate(const Stmt &st) {
  return st.kind == StmtKind::Command && st.prog && st.expr.sites.empty() && !st.caught;
}

// The usual short body of a number function: scalar lines that each take
// their quick form, then "return name" of a scalar. Runs as many lines as
// it can in that way (*from: the first line not run); true with the number
// in *x when the whole body ran so.
bool run_quick_body(UserFunction &fn, Dataset *dset, size_t *from, double *x) {
  std::vector<Stmt> &body = fn.body;
  const size_t n = body.size();
  size_t k = 0;
  while (k + 1 < n && quick_candidate(body[k]) &&
         genr::program_run_scalar(body[k].prog.get(), dset))
    k++;
  *from = k;
  if (k + 1 != n || fn.ret_type != TYPE_SCALAR)
    return false;
  Stmt &st = body[k];
  if (st.kind != StmtKind::Return || !st.expr.prepared || !st.expr.sites.empty() ||
      st.expr.bare_name.empty())
    return false;
  const genr::Value *slot = stmt_slot(st, st.expr.bare_name);
  if (!slot || slot->type != TYPE_SCALAR)
    return false;
  *x = slot->x;
  return true;
}

// Runs the body of fn in the current frame and puts what it returned into
// *ret (an empty value for a function returning nothing).
int run_body(UserFunction &fn, Dataset *dset, int err, CallResult &res) {
  size_t from = 0;
  double x = 0;
  if (!err && run_quick_body(fn, dset, &from, &x)) {
    if (res.take_number) {
      res.is_number = true;
      res.x = x;
    } else {
      set_scalar(*res.value, x);
    }
    return 0;
  }
  FlowCtx ctx;
  ctx.dset = dset;
  ctx.fn = &fn;
  ctx.state = flow().current_state;
  Flow fl = Flow::Normal;
  if (!err)
    err = run_stmts(ctx, fn.body, from, &fl);
  if (err)
    return err;
  genr::Value *ret = res.value;
  if (fn.ret_type == TYPE_NONE) {
    *ret = genr::Value{};
    return 0;
  }
  if (!ctx.has_ret) {
    vemzo_errmsg_sprintf("%s: the function ended without returning a %s", fn.name.c_str(),
                         vemzo_type_get_name(fn.ret_type));
    return E_DATA;
  }
  if (ctx.ret_is_number && res.take_number) {
    res.is_number = true;
    res.x = ctx.ret_number;
    return 0;
  }
  if (ctx.ret_is_number)
    set_scalar(*ret, ctx.ret_number);
  else if (ctx.ret->type == TYPE_SCALAR && is_plain(*ctx.ret))
    set_scalar(*ret, ctx.ret->x);
  else
    *ret = std::move(*ctx.ret);
  // a bundle that a package's function makes remembers the package
  if (fn.owner && ret->type == TYPE_BUNDLE && ret->bundle &&
      !vemzo_bundle_get_creator(ret->bundle.get()))
    vemzo_bundle_set_creator(ret->bundle.get(), function_package_get_name(fn.owner));
  return 0;
}

// After a call: the series it added to the dataset go (but those named by
// a list that *ret holds when ok), and the caller's series hidden for it get
// their names back.
void end_call_series(Dataset *dset, int nseries0, int nparam_series,
                     const std::vector<std::pair<int, std::string>> &hidden, bool ok,
                     genr::Value *ret) {
  if (dset && dset->series_count > nseries0) {
    if (ok && ret->type == TYPE_LIST && ret->list)
      keep_returned_series(dset, nseries0, nparam_series, hidden, *ret);
    else
      dataset_drop_last_variables(dset, dset->series_count - nseries0);
  }
  for (auto &h : hidden)
    dataset_rename_series(dset, h.first, h.second.c_str());
}

int check_call_depth(const UserFunction &fn) {
  if (flow().call_depth < MAX_CALL_DEPTH)
    return 0;
  vemzo_errmsg_sprintf("%s: function calls nested too deeply (more than %d levels)",
                       fn.name.c_str(), MAX_CALL_DEPTH);
  return E_FNEST;
}

} // namespace

void note_body_reads(UserFunction &fn) {
  fn.reads_errno = false;
  for (const SrcLine &l : fn.lines)
    if (l.text.find("$error") != std::string::npos)
      fn.reads_errno = true;
}

int invoke_scalar_function(UserFunction &fn, const double *xs, Dataset *dset, CallResult &res) {
  int err = check_call_depth(fn);
  if (!err)
    err = compile_body(fn);
  if (err)
    return err;
  const int nseries0 = dset ? dset->series_count : 0;
  {
    CallScope scope(flow(), fn);
    check_param_slots(fn);
    for (size_t i = 0, np = fn.params.size(); i < np; i++)
      set_param_number(fn, i, xs[i]);
    err = run_body(fn, dset, 0, res);
  }
  if (dset && dset->series_count > nseries0) // a number is no list: every series made goes
    end_call_series(dset, nseries0, 0, {}, !err && !res.is_number, res.value);
  return err;
}

int invoke_function(UserFunction &fn, std::vector<genr::Value> &vals, Dataset *dset,
                    genr::Value *ret, const std::vector<std::string> *refs,
                    std::vector<genr::Value> *finals) {
  int err = check_call_depth(fn);
  if (!err)
    err = compile_body(fn);
  if (err)
    return err;
  // Series parameters become series of the dataset for the call; a series
  // already carrying the name is hidden under another name meanwhile.
  int nseries0 = dset ? dset->series_count : 0;
  int nparam_series = 0;
  std::vector<std::pair<int, std::string>> hidden;
  // final values of pointer parameters, written back once the scope is gone
  std::vector<std::pair<size_t, genr::Value>> back;
  {
    // Entered before anything that may refer to the locals, so that they
    // outlive no part of the call.
    CallScope scope(flow(), fn);
    check_param_slots(fn);
    for (size_t i = 0, np = fn.params.size(); i < np && !err; i++) {
      const FuncParam &p = fn.params[i];
      if (p.type == TYPE_SERIES) {
        int v = current_series_index(dset, p.name.c_str());
        if (v > 0) {
          std::string h = "vzhide" + std::to_string(++tmp_counter);
          dataset_rename_series(dset, v, h.c_str());
          hidden.emplace_back(v, p.name);
        }
        const double *x = vals[i].sview;
        err = dataset_add_named_series(dset, p.name.c_str(), x);
        if (!err)
          nparam_series++;
      } else {
        set_param(fn, i, vals[i]);
      }
    }
    CallResult res;
    res.value = ret;
    err = run_body(fn, dset, err, res);
    if (!err && (refs || finals)) {
      for (size_t i = 0; i < fn.params.size(); i++) {
        const FuncParam &p = fn.params[i];
        bool named = refs && i < refs->size() && !(*refs)[i].empty();
        if (!named && !(finals && is_ref_type(p.decl_type)))
          continue;
        if (p.type == TYPE_SERIES) {
          int v = current_series_index(dset, p.name.c_str());
          if (v > 0)
            back.emplace_back(i, genr::Value::series(std::make_shared<std::vector<double>>(
                                     dset->values[v], dset->values[v] + dset->obs_count)));
        } else if (genr::Value *slot = genr::store_lookup(p.name)) {
          if (slot->type == p.type)
            back.emplace_back(i, std::move(*slot));
        }
      }
    }
  }
  end_call_series(dset, nseries0, nparam_series, hidden, !err, ret);
  if (finals)
    finals->resize(fn.params.size());
  for (auto &b : back) {
    if (!refs || b.first >= refs->size() || (*refs)[b.first].empty()) {
      (*finals)[b.first] = std::move(b.second);
      continue;
    }
    const std::string &name = (*refs)[b.first];
    if (b.second.type == TYPE_SERIES) {
      int v = current_series_index(dset, name.c_str());
      if (v > 0)
        std::copy(b.second.sview, b.second.sview + dset->obs_count, dset->values[v]);
    } else {
      genr::store_set(name, std::move(b.second));
    }
  }
  return err;
}

// ---- Building statement trees ---------------------------------------------

namespace {

int word_code(const std::string &text) {
  bool c = false;
  std::string t = strip_catch(text, &c);
  std::string w = first_word(t, nullptr);
  size_t p = w.find('(');
  if (p != std::string::npos)
    w = w.substr(0, p);
  return vemzo_command_number(w.c_str());
}

bool is_end_of(const std::string &text, const char *what) {
  std::string rest;
  std::string w = first_word(text, &rest);
  return w == "end" && first_word(rest, nullptr) == what;
}

// Removes trailing "--option" words from a loop control.
std::string strip_options(const std::string &s) {
  std::string t = trim_copy(s);
  while (true) {
    size_t p = t.rfind(" --");
    if (p == std::string::npos)
      break;
    if (t.find('"', p) != std::string::npos)
      break;
    t = trim_copy(t.substr(0, p));
  }
  if (t.compare(0, 2, "--") == 0)
    t.clear();
  return t;
}

bool is_comment_or_blank(const std::string &t) {
  return t.empty() || t[0] == '#';
}

} // namespace

int parse_loop_control(const std::string &ctl_text, LoopControl &lc) {
  std::string t = strip_options(ctl_text);
  std::string rest;
  std::string w = first_word(t, &rest);
  if (w == "while") {
    lc.kind = LoopKind::While;
    lc.cond.set(rest);
    return 0;
  }
  if (w == "foreach") {
    std::string vr;
    std::string var = first_word(rest, &vr);
    if (!vemzo_is_valid_varname(var.c_str()) || vr.empty()) {
      vemzo_errmsg_set("loop foreach: a variable name and a list of items are needed");
      return E_PARSE;
    }
    lc.kind = LoopKind::Foreach;
    lc.var = var;
    gchar **items = g_strsplit_set(vr.c_str(), " \t", -1);
    for (gchar **p = items; *p; p++) {
      if (**p)
        lc.items.emplace_back(*p);
    }
    g_strfreev(items);
    return 0;
  }
  size_t eq = t.find('=');
  size_t dots = t.find("..");
  if (eq != std::string::npos && dots != std::string::npos && dots > eq) {
    std::string var = trim_copy(t.substr(0, eq));
    if (!vemzo_is_valid_varname(var.c_str())) {
      vemzo_errmsg_sprintf("loop: invalid index variable '%s'", var.c_str());
      return E_PARSE;
    }
    lc.kind = LoopKind::Index;
    lc.var = var;
    lc.lo.set(trim_copy(t.substr(eq + 1, dots - eq - 1)));
    lc.hi.set(trim_copy(t.substr(dots + 2)));
    if (lc.lo.text.empty() || lc.hi.text.empty()) {
      vemzo_errmsg_set("loop: the range needs a start and an end");
      return E_PARSE;
    }
    return 0;
  }
  if (t.empty()) {
    vemzo_errmsg_set("A loop control is needed after loop");
    return E_PARSE;
  }
  lc.kind = LoopKind::Count;
  lc.count.set(t);
  return 0;
}

// Builds statements from lines[a, b). in_function allows "return".
int build_block(const std::vector<SrcLine> &lines, size_t a, size_t b, std::vector<Stmt> &out,
                bool in_function) {
  CommandRecord rec;
  vemzo_cmd_init(&rec);
  int err = 0;
  size_t i = a;
  auto fail_at = [&](const SrcLine &l, int e, const char *msg) {
    if (msg)
      vemzo_errmsg_set(msg);
    flow().err_lineno = l.lineno;
    flow().err_line = l.text;
    return e;
  };
  while (i < b && !err) {
    const SrcLine &l = lines[i];
    // comments and blank lines
    err = vemzo_identify_command(l.text.c_str(), &rec);
    if (err) {
      // reported only if the line is reached: it may sit in a skipped branch
      vemzo_error_clear();
      err = 0;
      Stmt bad;
      bad.lineno = l.lineno;
      bad.caught = false;
      bad.text = strip_catch(l.text, &bad.caught);
      out.push_back(std::move(bad));
      i++;
      continue;
    }
    if (rec.ci < 0) {
      i++;
      continue;
    }
    bool caught = false;
    // a foreign block's lines keep their indentation and '#' characters
    const bool foreign_line = rec.ci == CMD_FOREIGN && (rec.flags & CMD_FLAG_INNER);
    std::string text = foreign_line ? l.text : strip_trailing_comment(strip_catch(l.text, &caught));
    if (is_comment_or_blank(text)) {
      i++;
      continue;
    }
    int ci = rec.ci;
    Stmt st;
    st.lineno = l.lineno;
    st.text = text;
    st.caught = caught;
    if (ci == CMD_LOOP) {
      // find the matching endloop
      int depth = 1;
      size_t j = i + 1;
      for (; j < b; j++) {
        int c = word_code(lines[j].text);
        if (c == CMD_LOOP)
          depth++;
        else if (c == CMD_ENDLOOP && --depth == 0)
          break;
      }
      if (j >= b) {
        err = fail_at(l, E_PARSE, "Unmatched \"loop\": no \"endloop\"");
        break;
      }
      st.kind = StmtKind::Loop;
      std::string rest;
      first_word(text, &rest);
      err = parse_loop_control(rest, st.loop);
      if (err) {
        err = fail_at(l, err, nullptr);
        break;
      }
      err = build_block(lines, i + 1, j, st.body, in_function);
      out.push_back(std::move(st));
      i = j + 1;
      continue;
    }
    if (ci == CMD_IF) {
      st.kind = StmtKind::If;
      std::string rest;
      first_word(text, &rest);
      int depth = 1;
      size_t start = i + 1;
      std::string cond = rest;
      bool has_cond = true;
      bool else_seen = false;
      size_t j = i + 1;
      for (; j < b; j++) {
        int c = word_code(lines[j].text);
        if (c == CMD_IF) {
          depth++;
        } else if (c == CMD_ENDIF) {
          if (--depth == 0)
            break;
        } else if (depth == 1 && (c == CMD_ELIF || c == CMD_ELSE)) {
          if (else_seen) {
            err = fail_at(lines[j], E_PARSE, "\"elif\" or \"else\" after \"else\"");
            break;
          }
          IfBranch br;
          br.has_cond = has_cond;
          br.cond.set(cond);
          err = build_block(lines, start, j, br.body, in_function);
          if (err)
            break;
          st.branches.push_back(std::move(br));
          start = j + 1;
          std::string r2;
          first_word(lines[j].text, &r2);
          cond = r2;
          has_cond = c == CMD_ELIF;
          if (c == CMD_ELSE)
            else_seen = true;
        }
      }
      if (err)
        break;
      if (j >= b) {
        err = fail_at(l, E_PARSE, "Unmatched \"if\": no \"endif\"");
        break;
      }
      IfBranch br;
      br.has_cond = has_cond;
      br.cond.set(cond);
      err = build_block(lines, start, j, br.body, in_function);
      st.branches.push_back(std::move(br));
      out.push_back(std::move(st));
      i = j + 1;
      continue;
    }
    if (ci == CMD_ENDLOOP) {
      err = fail_at(l, E_PARSE, "\"endloop\" without \"loop\"");
      break;
    }
    if (ci == CMD_ENDIF || ci == CMD_ELSE || ci == CMD_ELIF) {
      err = fail_at(l, E_PARSE, "\"endif\", \"else\" or \"elif\" without \"if\"");
      break;
    }
    if (ci == CMD_FUNC || is_end_of(text, "function")) {
      err = fail_at(l, E_PARSE, "A function cannot be defined inside a loop or a function");
      break;
    }
    if (ci == CMD_BREAK) {
      st.kind = StmtKind::Break;
    } else if (ci == CMD_CONTINUE) {
      st.kind = StmtKind::Continue;
    } else if (ci == CMD_RETURN) {
      if (!in_function) {
        err = fail_at(l, E_PARSE, "\"return\" outside a function");
        break;
      }
      st.kind = StmtKind::Return;
      std::string rest;
      first_word(text, &rest);
      st.expr.set(rest);
    } else {
      st.kind = StmtKind::Command;
      st.has_dollar = text.find('$') != std::string::npos;
      st.genr = ci == CMD_GENR || word_is_genr_alias(rec.word);
    }
    out.push_back(std::move(st));
    i++;
  }
  vemzo_cmd_free(&rec);
  return err;
}

// ---- Running statement trees ------------------------------------------------

namespace {

// Replaces "$name" of the loop variables in text.
std::string substitute(const std::string &text,
                       const std::vector<std::pair<std::string, std::string>> &subs) {
  if (subs.empty() || text.find('$') == std::string::npos)
    return text;
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '$') {
      bool done = false;
      for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        const std::string &nm = it->first;
        if (text.compare(i + 1, nm.size(), nm) == 0 &&
            (i + 1 + nm.size() >= text.size() || !is_name_char(text[i + 1 + nm.size()]))) {
          out += it->second;
          i += nm.size();
          done = true;
          break;
        }
      }
      if (done)
        continue;
    }
    out += text[i];
  }
  return out;
}

// The text of a loop index for "$name": as "%.15g" would print it. Whole
// numbers, the usual case, are written directly, which a loop of many
// iterations notices.
std::string fmt_index(double x) {
  if (x == std::trunc(x) && std::fabs(x) < 1e15 && !(x == 0 && std::signbit(x)))
    return std::to_string(static_cast<long long>(x));
  char buf[64];
  g_snprintf(buf, sizeof buf, "%.15g", x);
  return buf;
}

// The variable name as the statement's cached slot has it (looked up again
// when the store has changed), nullptr when there is none.
genr::Value *stmt_slot(Stmt &st, const std::string &name) {
  if (!st.slot || st.slot_gen != genr::store_generation()) {
    st.slot = genr::store_lookup(name);
    st.slot_gen = genr::store_generation();
  }
  return st.slot && st.slot->type != genr::SLOT_FREE ? st.slot : nullptr;
}

// Sets the loop's index variable; loop is the statement whose slot caches it.
int set_index_scalar(Stmt &loop, const std::string &name, double x) {
  genr::Value *v = stmt_slot(loop, name);
  if (v && v->type == TYPE_SCALAR) {
    v->x = x;
    return 0;
  }
  if (v) {
    vemzo_errmsg_sprintf("loop: '%s' is a %s, not a scalar", name.c_str(),
                         vemzo_type_get_name(v->type));
    return E_TYPES;
  }
  loop.slot = genr::store_set(name, genr::Value::scalar(x));
  loop.slot_gen = genr::store_generation();
  return 0;
}

int eval_cond(FlowCtx &c, Expr &e, bool *truth, int lineno, const std::string &line) {
  int err = e.prepare();
  if (!err) {
    bool needs_subst = !c.subs.empty() && e.rewritten.find('$') != std::string::npos;
    if (!e.prog && e.sites.empty() && !needs_subst) {
      e.prog.reset(genr_compile(("(" + e.rewritten + ")").c_str(), TYPE_SCALAR, &err));
    }
  }
  double x = NAN;
  if (!err) {
    if (e.prog) {
      x = eval_number(e.prog.get(), c.dset, &err);
    } else {
      err = e.run_calls(c.dset);
      if (!err)
        x = generate_scalar(substitute(e.rewritten, c.subs).c_str(), c.dset, &err);
      e.release_tmps();
    }
  }
  if (!err && std::isnan(x)) {
    vemzo_errmsg_set("The condition is missing (NA)");
    err = E_DATA;
  }
  if (err) {
    flow().err_lineno = lineno;
    flow().err_line = line;
    return err;
  }
  *truth = x != 0;
  return 0;
}

// Whether the compiled statement is "name = f(...)" with one call.
bool assigns_call(Stmt &st) {
  if (st.call_assign == 0)
    st.call_assign =
        st.expr.sites.size() == 1 && genr::program_copies_name(st.prog.get(), st.expr.sites[0]->tmp)
            ? 2
            : 1;
  return st.call_assign == 2;
}

int run_command(FlowCtx &c, Stmt &st) {
  int err = 0;
  bool need_subst = st.has_dollar && !c.subs.empty();
  if (st.genr && !need_subst) {
    if (!st.expr.prepared) {
      st.expr.set(st.text);
      err = st.expr.prepare();
      if (!err) {
        st.prog.reset(genr_compile(st.expr.rewritten.c_str(), TYPE_ANY, &err));
      }
      if (err)
        st.expr.prepared = false;
    }
    if (!err && st.expr.sites.empty()) {
      err = genr_exec(st.prog.get(), c.dset, nullptr); // no calls to run first
    } else if (!err && assigns_call(st)) {
      // "name = f(...)": the value goes to name without a temporary, a
      // number without a value made for it
      CallResult res;
      res.value = c.call_value ? &*c.call_value : &c.call_value.emplace();
      res.take_number = true;
      err = call_function_site(*st.expr.sites[0], c.dset, res);
      genr::Value &v = *res.value;
      if (!err && res.is_number)
        err = genr::program_assign_scalar(st.prog.get(), c.dset, nullptr, res.x);
      else if (!err && v.type == TYPE_SCALAR && is_plain(v))
        err = genr::program_assign_scalar(st.prog.get(), c.dset, nullptr, v.x);
      else if (!err)
        err = genr::program_assign_value(st.prog.get(), c.dset, nullptr, std::move(v));
      if (!res.is_number && !is_plain(v))
        v = genr::Value{}; // nothing of the call's result is held on to
      v.type = TYPE_NONE;
    } else if (!err) {
      err = st.expr.run_calls(c.dset);
      // scalar arithmetic on the calls' numbers takes the quick form too
      if (!err && !genr::program_run_scalar(st.prog.get(), c.dset))
        err = genr_exec(st.prog.get(), c.dset, nullptr);
      st.expr.release_tmps();
    }
  } else if (!c.state) {
    vemzo_errmsg_sprintf("'%s' cannot run here: no script is running", st.text.c_str());
    err = E_DATA;
  } else {
    std::string text = need_subst ? substitute(st.text, c.subs) : st.text;
    if (!c.rec)
      c.rec.reset(vemzo_cmd_new());
    if (!c.rec)
      return E_ALLOC;
    CommandRecord *saved = c.state->cmd;
    c.state->cmd = c.rec.get();
    err = exec_simple_line(c.state, c.dset, text, true);
    c.state->cmd = saved;
  }
  if (st.caught && !err)
    set_vemzo_errno(0);
  if (err) {
    if (st.caught) {
      set_vemzo_errno(err);
      vemzo_error_clear();
      return 0;
    }
    FlowState &f = flow();
    if (f.err_lineno == 0) {
      f.err_lineno = st.lineno;
      f.err_line = st.text;
    }
  }
  return err;
}

int run_stmts(FlowCtx &c, std::vector<Stmt> &block, size_t from, Flow *fl);

// Whether every line of a body is a compiled formula that needs neither
// calls, "$" substitution nor "catch": one that may run as a quick form.
bool quick_body(const FlowCtx &c, const std::vector<Stmt> &block) {
  for (const Stmt &s : block)
    if (s.kind != StmtKind::Command || !s.prog || !s.expr.sites.empty() || s.caught ||
        (s.has_dollar && !c.subs.empty()))
      return false;
  return !block.empty();
}

// Checks every line of a quick body for the store as it is now: on success
// the lines are in out and *gen is the store's generation, else *failed is.
void check_quick_lines(const FlowCtx &c, std::vector<Stmt> &block,
                       std::vector<genr::QuickLine> &out, unsigned long *gen,
                       unsigned long *failed) {
  out.resize(block.size());
  for (size_t i = 0; i < block.size(); i++) {
    if (!genr::program_quick_line(block[i].prog.get(), c.dset, &out[i])) {
      *failed = genr::store_generation();
      *gen = 0;
      return;
    }
  }
  *gen = genr::store_generation();
}

bool block_has_dollar(const std::vector<Stmt> &block) {
  for (const Stmt &s : block) {
    if (s.text.find('$') != std::string::npos || block_has_dollar(s.body))
      return true;
    for (const IfBranch &br : s.branches)
      if (br.cond.text.find('$') != std::string::npos || block_has_dollar(br.body))
        return true;
  }
  return false;
}

// Whether a line of the loop's body may read "$name" of a loop variable:
// the index's text is made for each iteration only then.
bool body_uses_dollar(Stmt &loop) {
  if (loop.loop.body_dollar == 0)
    loop.loop.body_dollar = block_has_dollar(loop.body) ? 2 : 1;
  return loop.loop.body_dollar == 2;
}

int run_loop(FlowCtx &c, Stmt &st) {
  LoopControl &lc = st.loop;
  FlowState &f = flow();
  int err = 0;
  // after the first pass (which compiles the lines) a body of plain scalar
  // assignments runs through their quick forms, line by line for as long
  // as each can take it
  bool first_pass = true;
  bool quick = false;
  // Such a body, once every line of it has taken its quick form, is checked
  // as a whole (checked[]) and then runs without looking at its variables
  // again until the store's generation changes: its own lines can neither
  // delete nor retype a variable, and anything else that does changes the
  // generation. checked_gen is the generation the lines were checked for,
  // failed_gen one for which they could not all be.
  std::vector<genr::QuickLine> checked;
  unsigned long checked_gen = 0, failed_gen = 0;
  auto body = [&](bool *stop) __attribute__((always_inline))->int {
    size_t from = 0;
    const size_t nlines = st.body.size();
    if (quick && checked_gen == genr::store_generation()) {
      genr::quick_lines_run(checked.data(), nlines);
      from = nlines;
    } else if (quick) {
      while (from < nlines && genr::program_run_scalar(st.body[from].prog.get(), c.dset))
        from++;
      if (from == nlines && failed_gen != genr::store_generation())
        check_quick_lines(c, st.body, checked, &checked_gen, &failed_gen);
    }
    Flow fl = Flow::Normal;
    int e = from < nlines ? run_stmts(c, st.body, from, &fl) : 0;
    if (first_pass) {
      quick = quick_body(c, st.body);
      first_pass = false;
    }
    if (e)
      return e;
    if (fl == Flow::Break || fl == Flow::Return)
      *stop = true;
    if (fl == Flow::Return)
      c.flow_return = true;
    vemzo_show_activity(); // a Stop button must be able to reach us
    if (f.stop_requested) {
      vemzo_errmsg_set("Stopped by the user");
      return E_STOP;
    }
    return 0;
  };
  // whether the lines were checked for the store as it is
  auto checked_ready = [&]() { return quick && checked_gen == genr::store_generation(); };
  // runs up to times passes of the checked lines; a Stop of the user's
  // between them is the loop's error
  auto repeat_checked = [&](long long times, double *index, double first, int *e) {
    long long done = genr::quick_lines_repeat(checked.data(), checked.size(), times, index, first,
                                              &f.stop_requested);
    if (f.stop_requested) {
      vemzo_errmsg_set("Stopped by the user");
      *e = E_STOP;
    }
    return done;
  };
  auto fail_here = [&](int e) {
    if (f.err_lineno == 0) {
      f.err_lineno = st.lineno;
      f.err_line = st.text;
    }
    return e;
  };
  f.looping++;
  bool stop = false;
  switch (lc.kind) {
  case LoopKind::Count: {
    double n = eval_scalar(substitute(lc.count.text, c.subs), c.dset, &err);
    if (!err && (!std::isfinite(n) || n < 0)) {
      vemzo_errmsg_sprintf("loop: invalid number of iterations '%s'", lc.count.text.c_str());
      err = E_DATA;
    }
    if (err) {
      err = fail_here(err);
      break;
    }
    long long k = static_cast<long long>(n);
    for (long long it = 0; it < k && !stop && !err;) {
      if (checked_ready()) {
        it += repeat_checked(k - it, nullptr, 0, &err);
        continue;
      }
      err = body(&stop);
      it++;
    }
    break;
  }
  case LoopKind::While: {
    while (!stop && !err) {
      bool truth = false;
      err = eval_cond(c, lc.cond, &truth, st.lineno, st.text);
      if (err || !truth)
        break;
      err = body(&stop);
      if (++c.while_iters > MAX_WHILE_ITERS) {
        vemzo_errmsg_sprintf("loop while: more than %d iterations", MAX_WHILE_ITERS);
        err = fail_here(E_LIMIT);
      }
    }
    c.while_iters = 0;
    break;
  }
  case LoopKind::Index: {
    double lo = eval_scalar(substitute(lc.lo.text, c.subs), c.dset, &err);
    double hi = err ? 0 : eval_scalar(substitute(lc.hi.text, c.subs), c.dset, &err);
    if (!err && (!std::isfinite(lo) || !std::isfinite(hi))) {
      vemzo_errmsg_set("loop: the bounds of the index are missing");
      err = E_DATA;
    }
    if (err) {
      err = fail_here(err);
      break;
    }
    c.subs.emplace_back(lc.var, "");
    size_t slot = c.subs.size() - 1;
    const bool dollar = body_uses_dollar(st);
    for (double x = std::trunc(lo); x <= hi && !stop && !err; x += 1) {
      genr::Value *iv = nullptr;
      if (!dollar && checked_ready() && (iv = stmt_slot(st, lc.var)) != nullptr &&
          iv->type == TYPE_SCALAR) {
        // the passes left, the last index the one "x <= hi" lets through
        // (a range too long to count at once is taken in parts)
        double left = std::min(std::floor(hi - x) + 1, 1e15);
        x += static_cast<double>(repeat_checked(static_cast<long long>(left), &iv->x, x, &err) - 1);
        continue;
      }
      if (dollar)
        c.subs[slot].second = fmt_index(x);
      err = set_index_scalar(st, lc.var, x);
      if (err) {
        err = fail_here(err);
        break;
      }
      err = body(&stop);
    }
    c.subs.erase(c.subs.begin() + static_cast<long>(slot));
    break;
  }
  case LoopKind::Foreach: {
    // a single item naming a list, or a range "1..5", is expanded
    std::vector<std::string> items;
    for (const std::string &item0 : lc.items) {
      std::string item = substitute(item0, c.subs);
      const int *list = lc.items.size() == 1 ? get_list_by_name(item.c_str()) : nullptr;
      size_t dots = item.find("..");
      if (list) {
        for (int k = 1; k <= list[0]; k++) {
          const char *nm = c.dset ? series_get_name(c.dset, list[k]) : nullptr;
          items.emplace_back(nm ? nm : std::to_string(list[k]));
        }
      } else if (dots != std::string::npos && dots > 0) {
        int e1 = 0, e2 = 0;
        double a = eval_scalar(item.substr(0, dots), c.dset, &e1);
        double z = eval_scalar(item.substr(dots + 2), c.dset, &e2);
        if (e1 || e2 || !std::isfinite(a) || !std::isfinite(z)) {
          vemzo_error_clear();
          items.push_back(item);
        } else {
          for (double x = a; x <= z; x += 1)
            items.push_back(fmt_index(x));
        }
      } else {
        items.push_back(item);
      }
    }
    c.subs.emplace_back(lc.var, "");
    size_t slot = c.subs.size() - 1;
    for (size_t k = 0; k < items.size() && !stop && !err; k++) {
      c.subs[slot].second = items[k];
      // the index variable counts the items (1-based)
      err = set_index_scalar(st, lc.var, static_cast<double>(k + 1));
      if (err) {
        err = fail_here(err);
        break;
      }
      err = body(&stop);
    }
    c.subs.erase(c.subs.begin() + static_cast<long>(slot));
    break;
  }
  }
  f.looping--;
  return err;
}

} // namespace

int run_block(FlowCtx &c, std::vector<Stmt> &block, Flow *fl) {
  return run_stmts(c, block, 0, fl);
}

namespace {

int run_stmts(FlowCtx &c, std::vector<Stmt> &block, size_t from, Flow *fl) {
  *fl = Flow::Normal;
  for (size_t k = from; k < block.size(); k++) {
    Stmt &st = block[k];
    int err = 0;
    switch (st.kind) {
    case StmtKind::Command:
      // plain scalar arithmetic, the inner loop of scripts, without the
      // general machinery of a command
      if (st.prog && st.expr.sites.empty() && !(st.has_dollar && !c.subs.empty()) &&
          genr::program_run_scalar(st.prog.get(), c.dset)) {
        if (st.caught)
          set_vemzo_errno(0);
        break;
      }
      err = run_command(c, st);
      break;
    case StmtKind::Break:
    case StmtKind::Continue: {
      bool brk = st.kind == StmtKind::Break;
      if (flow().looping == 0) {
        vemzo_errmsg_sprintf("\"%s\" outside a loop", brk ? "break" : "continue");
        flow().err_lineno = st.lineno;
        flow().err_line = st.text;
        return E_PARSE;
      }
      *fl = brk ? Flow::Break : Flow::Continue;
      return 0;
    }
    case StmtKind::Return: {
      if (!c.fn)
        return E_PARSE;
      if (c.fn->ret_type != TYPE_NONE) {
        // a prepared value was not blank
        if (!st.expr.prepared && st.expr.text.find_first_not_of(" \t\r\n") == std::string::npos) {
          vemzo_errmsg_sprintf("%s: \"return\" needs a value", c.fn->name.c_str());
          err = E_ARGS;
        } else {
          bool need_subst = !c.subs.empty() && st.expr.text.find('$') != std::string::npos;
          if (need_subst) {
            Expr e;
            e.set(substitute(st.expr.text, c.subs));
            err = e.prepare();
            if (!err)
              err = e.run_calls(c.dset);
            c.ret_is_number = false;
            if (!err)
              err = typed_value(e.rewritten, c.fn->ret_type, c.dset, &c.ret.emplace());
            e.drop_tmps();
          } else {
            // parsed once; a scalar result is also compiled once
            if (!st.expr.prepared) {
              err = st.expr.prepare();
              if (!err && c.fn->ret_type == TYPE_SCALAR)
                st.prog.reset(
                    genr_compile(("(" + st.expr.rewritten + ")").c_str(), TYPE_SCALAR, &err));
              if (err)
                st.expr.prepared = false;
            }
            if (!err && !st.expr.sites.empty())
              err = st.expr.run_calls(c.dset);
            if (!err) {
              const genr::Value *slot = nullptr;
              if (!st.expr.bare_name.empty() &&
                  (slot = stmt_slot(st, st.expr.bare_name)) != nullptr &&
                  slot->type == TYPE_SCALAR) {
                c.ret_number = slot->x; // "return name" of a scalar
                c.ret_is_number = true;
              } else if (st.prog) {
                c.ret_number = eval_number(st.prog.get(), c.dset, &err);
                c.ret_is_number = true;
              } else {
                c.ret_is_number = false;
                err = typed_value(st.expr.rewritten, c.fn->ret_type, c.dset, &c.ret.emplace());
              }
            }
            if (!st.expr.sites.empty())
              st.expr.release_tmps();
          }
          if (!err)
            c.has_ret = true;
        }
      }
      if (err) {
        if (flow().err_lineno == 0) {
          flow().err_lineno = st.lineno;
          flow().err_line = st.text;
        }
        return err;
      }
      c.flow_return = true;
      *fl = Flow::Return;
      return 0;
    }
    case StmtKind::If: {
      for (IfBranch &br : st.branches) {
        bool truth = true;
        if (br.has_cond) {
          err = eval_cond(c, br.cond, &truth, st.lineno, st.text);
          if (err)
            break;
        }
        if (truth) {
          err = run_block(c, br.body, fl);
          if (!err && *fl != Flow::Normal)
            return 0;
          break;
        }
      }
      break;
    }
    case StmtKind::Loop:
      err = run_loop(c, st);
      if (!err && c.flow_return) {
        *fl = Flow::Return;
        return 0;
      }
      break;
    }
    if (err)
      return err;
  }
  return 0;
}

} // namespace

int run_function_statement(ExecState *s, Dataset *dset, const std::string &text, bool *handled) {
  *handled = false;
  std::string t = trim_copy(text);
  size_t j = 0;
  while (j < t.size() && is_name_char(t[j]))
    j++;
  if (j == 0 || !is_function_name(t.substr(0, j)))
    return 0;
  size_t k = j;
  while (k < t.size() && (t[k] == ' ' || t[k] == '\t'))
    k++;
  if (k >= t.size() || t[k] != '(' || t.back() != ')')
    return 0;
  *handled = true;
  (void)s;
  UserFunction *fn = resolve_function(t.substr(0, j), nullptr);
  if (fn && fn->must_assign) {
    vemzo_errmsg_sprintf("The result of %s must be assigned (name = %s(...))", fn->name.c_str(),
                         fn->name.c_str());
    return E_DATA;
  }
  Expr e;
  e.set(t);
  int err = e.prepare();
  if (!err)
    err = e.run_calls(dset);
  e.drop_tmps();
  return err;
}

// ---- Function definitions ---------------------------------------------------

int param_type_word(const std::string &w) {
  static const struct {
    const char *word;
    int type;
  } words[] = {{"scalar", TYPE_SCALAR},   {"int", TYPE_INT},           {"bool", TYPE_BOOL},
               {"obs", TYPE_OBS},         {"series", TYPE_SERIES},     {"matrix", TYPE_MATRIX},
               {"string", TYPE_STRING},   {"bundle", TYPE_BUNDLE},     {"list", TYPE_LIST},
               {"strings", TYPE_STRINGS}, {"matrices", TYPE_MATRICES}, {"bundles", TYPE_BUNDLES},
               {"lists", TYPE_LISTS},     {"arrays", TYPE_ARRAYS}};
  for (const auto &x : words)
    if (w == x.word)
      return x.type;
  return 0;
}

namespace {

// The value kind a parameter of declared type holds during a call.
int storage_type_of(int decl) {
  switch (ref_base_type(decl)) {
  case TYPE_INT:
  case TYPE_BOOL:
  case TYPE_OBS:
    return TYPE_SCALAR;
  case TYPE_STRINGS:
  case TYPE_MATRICES:
  case TYPE_BUNDLES:
  case TYPE_LISTS:
  case TYPE_ARRAYS:
    return TYPE_ARRAY;
  default:
    return ref_base_type(decl);
  }
}

bool scalar_like(int decl) {
  return decl == TYPE_SCALAR || decl == TYPE_INT || decl == TYPE_BOOL || decl == TYPE_OBS;
}

// Reads a double-quoted text starting at t[i] (the opening quote); *end gets
// the position after the closing quote. Escapes \" and \\ are undone.
bool read_quoted(const std::string &t, size_t i, std::string *out, size_t *end) {
  out->clear();
  for (size_t j = i + 1; j < t.size(); j++) {
    if (t[j] == '\\' && j + 1 < t.size() && (t[j + 1] == '"' || t[j + 1] == '\\')) {
      *out += t[++j];
    } else if (t[j] == '"') {
      *end = j + 1;
      return true;
    } else {
      *out += t[j];
    }
  }
  return false;
}

// The position of the bracket closing the one at t[i], outside quotes;
// npos when there is none.
size_t matching_close(const std::string &t, size_t i) {
  char open = t[i];
  char close = open == '(' ? ')' : open == '[' ? ']' : '}';
  int depth = 0;
  bool quote = false;
  for (size_t j = i; j < t.size(); j++) {
    if (quote) {
      if (t[j] == '\\')
        j++;
      else if (t[j] == '"')
        quote = false;
    } else if (t[j] == '"') {
      quote = true;
    } else if (t[j] == open) {
      depth++;
    } else if (t[j] == close && --depth == 0) {
      return j;
    }
  }
  return std::string::npos;
}

// A number of a bracket field: true with *x set, or false.
bool bracket_number(const std::string &f, double *x) {
  std::string t = trim_copy(f);
  if (t.empty())
    return false;
  char *end = nullptr;
  double v = g_ascii_strtod(t.c_str(), &end);
  if (end == nullptr || *end != '\0' || !std::isfinite(v))
    return false;
  *x = v;
  return true;
}

std::string fmt_number(double x) {
  char buf[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(buf, sizeof buf, "%.17g", x);
  return buf;
}

// The fields of "[min:max:default:step]" (or "[default]", "[null]") of a
// parameter, checked against each other.
int parse_bracket(const std::string &fname, FuncParam &fp, const std::string &inside) {
  const char *pn = fp.name.c_str();
  const char *fnm = fname.c_str();
  std::string t = trim_copy(inside);
  if (t == "null") {
    fp.optional = true;
    return 0;
  }
  if (!scalar_like(fp.decl_type)) {
    vemzo_errmsg_sprintf("function %s: only [null] may follow the %s parameter %s", fnm,
                         vemzo_type_get_name(storage_type_of(fp.decl_type)), pn);
    return E_PARSE;
  }
  std::vector<std::string> f;
  size_t start = 0;
  for (size_t c; (c = t.find(':', start)) != std::string::npos; start = c + 1)
    f.push_back(trim_copy(t.substr(start, c - start)));
  f.push_back(trim_copy(t.substr(start)));
  if (f.size() > 4 || (fp.decl_type == TYPE_BOOL && f.size() > 1)) {
    vemzo_errmsg_sprintf("function %s: too many fields in the brackets of %s ('[%s]')", fnm, pn,
                         t.c_str());
    return E_PARSE;
  }
  // one field is the default; otherwise min:max[:default[:step]]
  double *slots[4] = {&fp.minval, &fp.maxval, &fp.deflt, &fp.step};
  const char *what[4] = {"minimum", "maximum", "default", "step"};
  size_t first = f.size() == 1 ? 2 : 0;
  for (size_t i = 0; i < f.size(); i++) {
    size_t k = first + i;
    if (f[i].empty())
      continue;
    if (k == 2 && (f[i] == "$xlist" || f[i] == "$mylist")) {
      fp.has_default = true;
      fp.default_expr = f[i];
      continue;
    }
    if (k == 2 && f[i] == "null") {
      fp.optional = true;
      continue;
    }
    double x = 0;
    if (fp.decl_type == TYPE_BOOL && (f[i] == "TRUE" || f[i] == "true"))
      x = 1;
    else if (fp.decl_type == TYPE_BOOL && (f[i] == "FALSE" || f[i] == "false"))
      x = 0;
    else if (!bracket_number(f[i], &x)) {
      vemzo_errmsg_sprintf("function %s: the %s of %s is not a number ('%s')", fnm, what[k], pn,
                           f[i].c_str());
      return E_PARSE;
    }
    if (fp.decl_type != TYPE_SCALAR && k < 3 && !whole(x)) {
      vemzo_errmsg_sprintf("function %s: the %s of the %s parameter %s must be a whole number", fnm,
                           what[k], fp.decl_type == TYPE_BOOL ? "bool" : "int", pn);
      return E_PARSE;
    }
    *slots[k] = x;
  }
  if (fp.decl_type == TYPE_BOOL && !std::isnan(fp.deflt) && fp.deflt != 0 && fp.deflt != 1) {
    vemzo_errmsg_sprintf("function %s: the default of the bool parameter %s must be 0 or 1", fnm,
                         pn);
    return E_PARSE;
  }
  if (!std::isnan(fp.minval) && !std::isnan(fp.maxval) && fp.minval > fp.maxval) {
    vemzo_errmsg_sprintf("function %s: the minimum of %s (%g) is above its maximum (%g)", fnm, pn,
                         fp.minval, fp.maxval);
    return E_PARSE;
  }
  if (!std::isnan(fp.deflt)) {
    if ((!std::isnan(fp.minval) && fp.deflt < fp.minval) ||
        (!std::isnan(fp.maxval) && fp.deflt > fp.maxval)) {
      vemzo_errmsg_sprintf("function %s: the default of %s (%g) is outside its bounds", fnm, pn,
                           fp.deflt);
      return E_PARSE;
    }
    fp.has_default = true;
    fp.default_expr = fmt_number(fp.deflt);
  }
  if (!std::isnan(fp.step) && !(fp.step > 0)) {
    vemzo_errmsg_sprintf("function %s: the step of %s must be above 0", fnm, pn);
    return E_PARSE;
  }
  return 0;
}

// "{"a", "b", ...}": the value labels of an int parameter.
int parse_labels(const std::string &fname, FuncParam &fp, const std::string &inside) {
  const char *pn = fp.name.c_str();
  if (fp.decl_type != TYPE_INT) {
    vemzo_errmsg_sprintf("function %s: value labels are for int parameters only (%s)",
                         fname.c_str(), pn);
    return E_PARSE;
  }
  for (const std::string &item : split_top_level(inside, ',')) {
    std::string lab;
    size_t end = 0;
    if (item.empty() || item[0] != '"' || !read_quoted(item, 0, &lab, &end) || end != item.size()) {
      vemzo_errmsg_sprintf("function %s: the value labels of %s must be quoted texts",
                           fname.c_str(), pn);
      return E_PARSE;
    }
    fp.labels.push_back(lab);
  }
  if (std::isnan(fp.minval) || std::isnan(fp.maxval) ||
      fp.maxval - fp.minval + 1 != (double)fp.labels.size()) {
    vemzo_errmsg_sprintf("function %s: %s has %d value labels, which needs the bounds "
                         "[min:max] to span %d values",
                         fname.c_str(), pn, (int)fp.labels.size(), (int)fp.labels.size());
    return E_PARSE;
  }
  return 0;
}

} // namespace

// One parameter: [const] type [*]name [brackets] [{labels}] ["description"]
// [= default].
int parse_function_param(const std::string &fname, const std::string &text, FuncParam &fp) {
  std::string t = trim_copy(text);
  std::string rest;
  std::string w = first_word(t, &rest);
  if (w == "const") {
    fp.is_const = true;
    t = rest;
    w = first_word(t, &rest);
  }
  bool ptr = false;
  if (!w.empty() && w.back() == '*') {
    ptr = true;
    w.pop_back();
  }
  if (!rest.empty() && rest[0] == '*') {
    ptr = true;
    rest = trim_copy(rest.substr(1));
  }
  int decl = param_type_word(w);
  if (decl == 0) {
    vemzo_errmsg_sprintf("function %s: unknown parameter type '%s'", fname.c_str(), w.c_str());
    return E_PARSE;
  }
  if (ptr) {
    decl = ref_type_of(decl);
    if (decl == 0) {
      vemzo_errmsg_sprintf("function %s: a %s parameter cannot be a pointer", fname.c_str(),
                           w.c_str());
      return E_PARSE;
    }
  }
  fp.decl_type = decl;
  fp.type = storage_type_of(decl);
  size_t j = 0;
  while (j < rest.size() && is_name_char(rest[j]))
    j++;
  std::string pname = rest.substr(0, j);
  if (!vemzo_is_valid_varname(pname.c_str())) {
    vemzo_errmsg_sprintf("function %s: invalid parameter name '%s'", fname.c_str(), pname.c_str());
    return E_BADNAME;
  }
  fp.name = pname;
  std::string r = trim_copy(rest.substr(j));
  bool seen_bracket = false, seen_labels = false, seen_descrip = false;
  while (!r.empty()) {
    if (r[0] == '[' || r[0] == '{') {
      size_t e = matching_close(r, 0);
      bool lab = r[0] == '{';
      if (e == std::string::npos ||
          (lab ? seen_labels || seen_descrip : seen_bracket || seen_labels || seen_descrip)) {
        vemzo_errmsg_sprintf("function %s: cannot read the parameter '%s'", fname.c_str(),
                             t.c_str());
        return E_PARSE;
      }
      std::string inside = r.substr(1, e - 1);
      int err = lab ? parse_labels(fname, fp, inside) : parse_bracket(fname, fp, inside);
      if (err)
        return err;
      (lab ? seen_labels : seen_bracket) = true;
      r = trim_copy(r.substr(e + 1));
    } else if (r[0] == '"') {
      size_t e = 0;
      if (seen_descrip || !read_quoted(r, 0, &fp.descrip, &e)) {
        vemzo_errmsg_sprintf("function %s: cannot read the description of %s", fname.c_str(),
                             pname.c_str());
        return E_PARSE;
      }
      seen_descrip = true;
      r = trim_copy(r.substr(e));
    } else if (r[0] == '=') {
      std::string d = trim_copy(r.substr(1));
      if (d.empty()) {
        vemzo_errmsg_sprintf("function %s: empty default for '%s'", fname.c_str(), pname.c_str());
        return E_PARSE;
      }
      if (seen_bracket && (fp.has_default || fp.optional)) {
        vemzo_errmsg_sprintf("function %s: %s has two defaults", fname.c_str(), pname.c_str());
        return E_PARSE;
      }
      if (d == "null") {
        fp.optional = true;
      } else {
        fp.has_default = true;
        fp.default_expr = d;
        double x = 0;
        if (scalar_like(decl) && bracket_number(d, &x)) {
          fp.deflt = x;
          if ((!std::isnan(fp.minval) && x < fp.minval) ||
              (!std::isnan(fp.maxval) && x > fp.maxval)) {
            vemzo_errmsg_sprintf("function %s: the default of %s (%g) is outside its bounds",
                                 fname.c_str(), pname.c_str(), x);
            return E_PARSE;
          }
        }
      }
      r.clear();
    } else {
      vemzo_errmsg_sprintf("function %s: unexpected '%s' after the parameter %s", fname.c_str(),
                           r.c_str(), pname.c_str());
      return E_PARSE;
    }
  }
  if (ptr && fp.has_default) {
    vemzo_errmsg_sprintf("function %s: the pointer parameter %s may only default to null",
                         fname.c_str(), pname.c_str());
    return E_PARSE;
  }
  return 0;
}

// The ValueType of a return-type word, -1 when unknown ("void": none).
int return_type_word(const std::string &w) {
  if (w == "void")
    return TYPE_NONE;
  int t = param_type_word(w);
  if (t == TYPE_INT || t == TYPE_BOOL || t == TYPE_OBS)
    return TYPE_SCALAR;
  if (t == TYPE_STRINGS || t == TYPE_MATRICES || t == TYPE_BUNDLES || t == TYPE_LISTS ||
      t == TYPE_ARRAYS)
    return TYPE_ARRAY;
  return t ? t : -1;
}

int parse_function_header(const std::string &header, std::shared_ptr<UserFunction> &out) {
  // header: "type name(params) [flags]" or "name(params)"
  std::string h = trim_copy(header);
  size_t lp = h.find('(');
  size_t rp = lp == std::string::npos ? lp : matching_close(h, lp);
  if (rp == std::string::npos)
    rp = h.rfind(')'); // an unclosed quote inside: the parameter says what is wrong
  if (lp == std::string::npos || rp == std::string::npos || rp < lp) {
    vemzo_errmsg_sprintf("function: expected \"type name(parameters)\", got '%s'", h.c_str());
    return E_PARSE;
  }
  std::string head = trim_copy(h.substr(0, lp));
  std::string rest;
  std::string w = first_word(head, &rest);
  auto fn = std::make_shared<UserFunction>();
  std::string name;
  if (rest.empty()) {
    fn->ret_type = TYPE_NONE;
    name = w;
  } else {
    name = rest;
    int rt = return_type_word(w);
    if (rt < 0) {
      vemzo_errmsg_sprintf("function: unknown return type '%s'", w.c_str());
      return E_PARSE;
    }
    fn->ret_type = rt;
  }
  if (!vemzo_is_valid_varname(name.c_str())) {
    vemzo_errmsg_sprintf("function: invalid name '%s'", name.c_str());
    return E_BADNAME;
  }
  if (vemzo_command_number(name.c_str()) || genr_special_word(name.c_str())) {
    vemzo_errmsg_sprintf("function: '%s' is a reserved word", name.c_str());
    return E_RESERVED;
  }
  fn->name = name;
  std::string ptext = trim_copy(h.substr(lp + 1, rp - lp - 1));
  if (!ptext.empty() && ptext != "void") {
    for (const std::string &p : split_top_level(ptext, ',')) {
      FuncParam fp;
      int err = parse_function_param(name, p, fp);
      if (err)
        return err;
      for (const FuncParam &q : fn->params) {
        if (q.name == fp.name) {
          vemzo_errmsg_sprintf("function %s: parameter '%s' given twice", name.c_str(),
                               fp.name.c_str());
          return E_PARSE;
        }
      }
      fn->params.push_back(std::move(fp));
    }
  }

  // function-level flags: "[noprint, menu-only, must-assign]"
  std::string tail = trim_copy(h.substr(rp + 1));
  if (!tail.empty()) {
    size_t e = tail[0] == '[' ? matching_close(tail, 0) : std::string::npos;
    if (e == std::string::npos || e + 1 != tail.size()) {
      vemzo_errmsg_sprintf("function %s: unexpected '%s' after the parameters", name.c_str(),
                           tail.c_str());
      return E_PARSE;
    }
    for (const std::string &flag : split_top_level(tail.substr(1, e - 1), ',')) {
      if (flag == "noprint" || flag == "no-print")
        fn->noprint = true;
      else if (flag == "menu-only")
        fn->menu_only = true;
      else if (flag == "must-assign") {
        if (fn->ret_type == TYPE_NONE) {
          vemzo_errmsg_sprintf("function %s: must-assign needs a function that returns a value",
                               name.c_str());
          return E_PARSE;
        }
        fn->must_assign = true;
      } else {
        vemzo_errmsg_sprintf("function %s: unknown flag '%s' (known: noprint, menu-only, "
                             "must-assign)",
                             name.c_str(), flag.c_str());
        return E_PARSE;
      }
    }
  }
  fn->header = h;
  out = std::move(fn);
  return 0;
}

int start_function(const std::string &header) {
  std::shared_ptr<UserFunction> fn;
  int err = parse_function_header(header, fn);
  if (err)
    return err;
  fn->owner = flow().current_pkg;
  flow().pending_fn = fn;
  flow().fn_in_foreign = false;
  return 0;
}

int function_append(const std::string &line, int lineno) {
  FlowState &f = flow();
  if (!f.pending_fn)
    return E_DATA;
  std::string t = trim_copy(line);
  if (f.fn_in_foreign) {
    if (!is_end_of(t, "foreign")) {
      // another language's lines are kept as they stand (indentation too)
      f.pending_fn->lines.push_back(SrcLine{tail_stripped(line), lineno});
      return 0;
    }
    f.fn_in_foreign = false;
  } else if (word_code(t) == CMD_FOREIGN) {
    f.fn_in_foreign = true;
  }
  if (is_end_of(t, "function")) {
    std::shared_ptr<UserFunction> fn = std::move(f.pending_fn);
    f.pending_fn.reset();
    // check the body's structure now, so errors show at definition
    std::vector<Stmt> probe;
    int err = build_block(fn->lines, 0, fn->lines.size(), probe, true);
    if (err)
      return err;
    err = check_const_params(*fn);
    if (err)
      return err;
    fn->body = std::move(probe);
    fn->compiled = true;
    note_body_reads(*fn);
    register_function(fn);
    return 0;
  }
  if (word_code(t) == CMD_FUNC) {
    f.pending_fn.reset();
    vemzo_errmsg_set("A function cannot be defined inside a function");
    f.err_lineno = lineno;
    f.err_line = t;
    return E_PARSE;
  }
  f.pending_fn->lines.push_back(SrcLine{t, lineno});
  return 0;
}

// ---- The table of functions ---------------------------------------------

namespace {

// Finds fn's entry: in the table by name (*in_table) or among the hidden
// ones (*hidden_pos).
std::shared_ptr<UserFunction> find_shared(const UserFunction *fn, bool *in_table,
                                          size_t *hidden_pos) {
  FlowState &f = flow();
  auto it = f.functions.find(fn->name);
  if (it != f.functions.end() && it->second.get() == fn) {
    *in_table = true;
    return it->second;
  }
  *in_table = false;
  for (size_t i = 0; i < f.hidden_fns.size(); i++) {
    if (f.hidden_fns[i].get() == fn) {
      *hidden_pos = i;
      return f.hidden_fns[i];
    }
  }
  return nullptr;
}

// Puts fn under its name in the table; a package function that held the
// name moves among the hidden ones (its package still reaches it), a free
// one is replaced.
void take_table_name(const std::shared_ptr<UserFunction> &fn) {
  FlowState &f = flow();
  f.fn_table_gen++;
  auto it = f.functions.find(fn->name);
  if (it != f.functions.end() && it->second != fn && it->second->owner)
    f.hidden_fns.push_back(it->second);
  f.functions[fn->name] = fn;
}

} // namespace

std::shared_ptr<UserFunction> shared_function(const UserFunction *fn) {
  bool in_table = false;
  size_t pos = 0;
  return fn ? find_shared(fn, &in_table, &pos) : nullptr;
}

UserFunction *package_function(FunctionPackage *pkg, const std::string &name) {
  FlowState &f = flow();
  auto it = f.functions.find(name);
  if (it != f.functions.end() && it->second->owner == pkg)
    return it->second.get();
  for (auto &h : f.hidden_fns)
    if (h->owner == pkg && h->name == name)
      return h.get();
  return nullptr;
}

bool is_function_name(const std::string &name) {
  FlowState &f = flow();
  if (f.functions.count(name))
    return true;
  for (auto &h : f.hidden_fns)
    if (h->name == name)
      return true;
  return false;
}

void register_function(std::shared_ptr<UserFunction> fn) {
  FlowState &f = flow();
  f.fn_table_gen++;
  if (fn->owner) {
    // a new version of a function of the package keeps what the package
    // says of it: private or not, help, and flags the header leaves out
    if (UserFunction *old = package_function(fn->owner, fn->name)) {
      fn->is_private = old->is_private;
      if (fn->help.empty())
        fn->help = old->help;
      fn->noprint = fn->noprint || old->noprint;
      fn->menu_only = fn->menu_only || old->menu_only;
      fn->must_assign = fn->must_assign || old->must_assign;
      bool in_table = false;
      size_t pos = 0;
      if (find_shared(old, &in_table, &pos)) {
        if (in_table)
          f.functions.erase(fn->name);
        else
          f.hidden_fns.erase(f.hidden_fns.begin() + (long)pos);
      }
    }
    if (fn->is_private)
      f.hidden_fns.push_back(fn);
    else
      take_table_name(fn);
    return;
  }
  take_table_name(fn);
}

int set_function_owner(UserFunction *fn, FunctionPackage *pkg, bool is_private) {
  bool in_table = false;
  size_t pos = 0;
  std::shared_ptr<UserFunction> sp = find_shared(fn, &in_table, &pos);
  if (!sp) {
    vemzo_errmsg_sprintf("%s is not a defined function", fn->name.c_str());
    return E_UNKVAR;
  }
  if (pkg) {
    UserFunction *other = package_function(pkg, fn->name);
    if (other && other != fn) {
      vemzo_errmsg_sprintf("The package already has a function called %s", fn->name.c_str());
      return E_EXISTS;
    }
  }
  FlowState &f = flow();
  f.fn_table_gen++;
  if (in_table)
    f.functions.erase(fn->name);
  else
    f.hidden_fns.erase(f.hidden_fns.begin() + (long)pos);
  sp->owner = pkg;
  sp->is_private = pkg && is_private;
  if (sp->is_private) {
    f.hidden_fns.push_back(sp);
  } else {
    auto it = f.functions.find(sp->name);
    // a released function takes its name back; a public one leaves a name
    // another function holds to that one
    if (it == f.functions.end() || !pkg)
      take_table_name(sp);
    else
      f.hidden_fns.push_back(sp);
  }
  return 0;
}

void delete_package_functions(FunctionPackage *pkg) {
  FlowState &f = flow();
  f.fn_table_gen++;
  for (auto it = f.functions.begin(); it != f.functions.end();) {
    if (it->second->owner == pkg)
      it = f.functions.erase(it);
    else
      ++it;
  }
  std::vector<std::shared_ptr<UserFunction>> keep;
  for (auto &h : f.hidden_fns)
    if (h->owner != pkg)
      keep.push_back(h);
  f.hidden_fns.swap(keep);
  // a package function hidden under a name now free takes it back
  for (size_t i = 0; i < f.hidden_fns.size();) {
    auto &h = f.hidden_fns[i];
    if (!h->is_private && !f.functions.count(h->name)) {
      f.functions[h->name] = h;
      f.hidden_fns.erase(f.hidden_fns.begin() + (long)i);
    } else {
      i++;
    }
  }
}

int delete_free_function(const std::string &name) {
  FlowState &f = flow();
  auto it = f.functions.find(name);
  if (it == f.functions.end() || it->second->owner) {
    vemzo_errmsg_sprintf("%s: no such free function", name.c_str());
    return E_UNKVAR;
  }
  f.functions.erase(it);
  f.fn_table_gen++;
  return 0;
}

UserFunction *resolve_function(const std::string &name, std::string *why) {
  FlowState &f = flow();
  FunctionPackage *ctx = f.call_stack.empty() ? nullptr : f.call_stack.back()->owner;
  if (ctx) {
    if (UserFunction *fn = package_function(ctx, name))
      return fn;
  }
  auto it = f.functions.find(name);
  if (it != f.functions.end())
    return it->second.get();
  for (auto &h : f.hidden_fns) {
    if (h->name == name && h->is_private) {
      if (why)
        *why = "The function " + name +
               " is private to its package: only the package's own functions may call it";
      return nullptr;
    }
  }
  if (why)
    *why = "The function " + name + " is not defined";
  return nullptr;
}

// Refuses a body that assigns to a const parameter ("M = ...", "M[1] = ...",
// "M += ..."): such a parameter is the caller's object, read-only here.
int check_const_params(const UserFunction &fn) {
  for (const FuncParam &p : fn.params) {
    if (!p.is_const)
      continue;
    for (const SrcLine &l : fn.lines) {
      std::string rest;
      std::string t = trim_copy(l.text);
      std::string w = first_word(t, &rest);
      if (param_type_word(w) && !rest.empty())
        t = rest; // "matrix M = ..."
      if (t.compare(0, p.name.size(), p.name) != 0)
        continue;
      size_t k = p.name.size();
      if (k < t.size() && is_name_char(t[k]))
        continue;
      while (k < t.size() && (t[k] == ' ' || t[k] == '\t'))
        k++;
      // element and member paths: "M[1, 2] = ...", "b.key = ..."
      while (k < t.size() && (t[k] == '[' || t[k] == '.')) {
        if (t[k] == '.') {
          k++;
          while (k < t.size() && is_name_char(t[k]))
            k++;
        } else {
          size_t e = matching_close(t, k);
          if (e == std::string::npos)
            break;
          k = e + 1;
        }
        while (k < t.size() && (t[k] == ' ' || t[k] == '\t'))
          k++;
      }
      if (k >= t.size())
        continue;
      bool assign = (t[k] == '=' && (k + 1 >= t.size() || t[k + 1] != '=')) ||
                    (k + 1 < t.size() && t[k + 1] == '=' && std::strchr("+-*/^~|", t[k]));
      if (assign) {
        vemzo_errmsg_sprintf("function %s: the const parameter %s cannot be assigned to",
                             fn.name.c_str(), p.name.c_str());
        flow().err_lineno = l.lineno;
        flow().err_line = l.text;
        return E_DATA;
      }
    }
  }
  return 0;
}

int define_one_function(const std::string &text, FunctionPackage *owner, bool is_private,
                        UserFunction **out) {
  if (out)
    *out = nullptr;
  FlowState &f = flow();
  if (f.pending_fn) {
    vemzo_errmsg_set("A function definition is already being read");
    return E_DATA;
  }
  std::vector<SrcLine> lines;
  {
    std::string cur;
    int lineno = 0, start = 0;
    size_t i = 0;
    while (i <= text.size()) {
      size_t e = text.find('\n', i);
      if (e == std::string::npos)
        e = text.size();
      std::string l = text.substr(i, e - i);
      if (!l.empty() && l.back() == '\r')
        l.pop_back();
      lineno++;
      if (cur.empty())
        start = lineno;
      std::string tl = trim_copy(l);
      if (!tl.empty() && tl.back() == '\\') {
        cur += tl.substr(0, tl.size() - 1) + " ";
      } else {
        cur += tl;
        lines.push_back(SrcLine{trim_copy(cur), start});
        cur.clear();
      }
      i = e + 1;
    }
    if (!cur.empty())
      lines.push_back(SrcLine{trim_copy(cur), start});
  }
  // a signature may run over several lines until its brackets close
  for (size_t i = 0; i < lines.size(); i++) {
    std::string rest;
    if (first_word(lines[i].text, &rest) != "function")
      continue;
    size_t lp = lines[i].text.find('(');
    if (lp == std::string::npos || matching_close(lines[i].text, lp) != std::string::npos)
      break;
    std::string joined = lines[i].text;
    for (size_t j = i + 1; j < lines.size(); j++) {
      joined += " " + lines[j].text;
      if (matching_close(joined, lp) != std::string::npos) {
        lines[i].text = joined;
        lines.erase(lines.begin() + (long)i + 1, lines.begin() + (long)j + 1);
        break;
      }
    }
    break;
  }
  std::shared_ptr<UserFunction> fn;
  bool done = false, in_comment = false;
  for (const SrcLine &l : lines) {
    std::string t = l.text;
    if (in_comment) {
      size_t e = t.find("*/");
      if (e == std::string::npos)
        continue;
      in_comment = false;
      t = trim_copy(t.substr(e + 2));
    }
    if (!fn || done) {
      if (t.compare(0, 2, "/*") == 0) {
        size_t e = t.find("*/", 2);
        if (e == std::string::npos) {
          in_comment = true;
          continue;
        }
        t = trim_copy(t.substr(e + 2));
      }
      if (is_comment_or_blank(t))
        continue;
    }
    if (done) {
      vemzo_errmsg_sprintf("Only one function definition is allowed here; found '%s' after "
                           "\"end function\"",
                           t.c_str());
      return E_PARSE;
    }
    if (!fn) {
      std::string rest;
      if (first_word(t, &rest) != "function") {
        vemzo_errmsg_sprintf("Expected a function definition; found '%s'", t.c_str());
        return E_PARSE;
      }
      int err = parse_function_header(rest, fn);
      if (err)
        return err;
      continue;
    }
    if (is_end_of(t, "function")) {
      done = true;
      continue;
    }
    if (word_code(t) == CMD_FUNC) {
      vemzo_errmsg_set("A function cannot be defined inside a function");
      return E_PARSE;
    }
    fn->lines.push_back(SrcLine{t, l.lineno});
  }
  if (!fn) {
    vemzo_errmsg_set("Expected a function definition; the text is empty");
    return E_PARSE;
  }
  if (!done) {
    vemzo_errmsg_sprintf("function %s: \"end function\" is missing", fn->name.c_str());
    return E_PARSE;
  }
  std::vector<Stmt> probe;
  int err = build_block(fn->lines, 0, fn->lines.size(), probe, true);
  if (!err)
    err = check_const_params(*fn);
  if (err)
    return err;
  fn->body = std::move(probe);
  fn->compiled = true;
  note_body_reads(*fn);
  fn->owner = owner;
  fn->is_private = owner && is_private;
  if (owner) {
    // a function of that name the package had is replaced outright
    if (UserFunction *old = package_function(owner, fn->name)) {
      bool in_table = false;
      size_t pos = 0;
      if (find_shared(old, &in_table, &pos)) {
        if (in_table)
          f.functions.erase(fn->name);
        else
          f.hidden_fns.erase(f.hidden_fns.begin() + (long)pos);
      }
    }
  }
  if (out)
    *out = fn.get();
  register_function(fn);
  return 0;
}

void print_function_code(const UserFunction &fn, int tabwidth, PrintBuffer *prn) {
  if (tabwidth < 0)
    tabwidth = 0;
  pprintf(prn, "function %s\n", fn.header.c_str());
  int depth = 1;
  for (const SrcLine &l : fn.lines) {
    int ci = word_code(l.text);
    bool closes = ci == CMD_ENDIF || ci == CMD_ENDLOOP || ci == CMD_ELSE || ci == CMD_ELIF ||
                  (ci == CMD_END && (is_end_of(l.text, "if") || is_end_of(l.text, "loop")));
    if (closes && depth > 1)
      depth--;
    pprintf(prn, "%*s%s\n", depth * tabwidth, "", l.text.c_str());
    if (ci == CMD_IF || ci == CMD_LOOP || ci == CMD_ELSE || ci == CMD_ELIF)
      depth++;
  }
  pputs(prn, "end function\n");
}

void errno_changed(int e) {
  store_errno(e);
}

// Drops a "#" comment after the command, outside double quotes.
std::string strip_trailing_comment(const std::string &t) {
  bool quote = false;
  for (size_t i = 0; i < t.size(); i++) {
    if (quote) {
      if (t[i] == '\\')
        i++;
      else if (t[i] == '"')
        quote = false;
    } else if (t[i] == '"') {
      quote = true;
    } else if (t[i] == '#' && i > 0) {
      return trim_copy(t.substr(0, i));
    }
  }
  return t;
}

} // namespace vexec
