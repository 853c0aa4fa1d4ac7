// The C interface to user functions: lookups, parameter metadata, and calls
// with typed arguments and results.
#include "libvemzo/exec/exec_internal.h"
#include "libvemzo/exec/flow_internal.h"
#include "libvemzo/genr/genr_internal.h"

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/fncall.h>
#include <vemzo/fnpkg.h>
#include <vemzo/print.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using vexec::flow;
using vexec::FuncParam;

// One argument of a prepared call: its type as pushed, its value (copied
// when pushed), the user variable it names, and where a pointer argument's
// final value goes back to.
struct FnArg {
  int type = TYPE_NONE;
  // Filled when the argument is pushed, or, for a by_name argument that isn't a series, each time
  // the call runs.
  genr::Value v;
  bool null = false;
  bool by_name = false;           // the value is read from the named variable at run time
  std::string name;               // the user variable or series behind it, "" when none
  const double *series = nullptr; // TYPE_SERIES: the caller's values, read at run time
  // -1 means no dataset series is behind the argument; arg_to_param tests for >= 0.
  int series_no = -1;             // TYPE_USERIES
  void *target = nullptr;         // a pointer argument's object, written back after the call
};

struct FnCall {
  // Shared ownership keeps the function alive for as long as the call exists, even if it is
  // deleted from the function table meanwhile.
  std::shared_ptr<UserFunction> fn;
  // Matched to parameters by position: args[i] belongs to fn->params[i], and there are never more
  // arguments than parameters when pushed.
  std::vector<FnArg> args;
};

namespace {

// The accessors below go through this check, so a null function or an index out of range gives
// their neutral answer (null, 0, NAN or TYPE_NONE) and not a crash.
const FuncParam *param(const UserFunction *fn, int i) {
  if (!fn || i < 0 || i >= (int)fn->params.size())
    return nullptr;
  return &fn->params[i];
}

} // namespace

// Searches the main table and not hidden_fns; get_function_from_package covers both. The pointer
// returned is borrowed from the table.
UserFunction *get_user_function_by_name(const char *name) {
  if (!name)
    return nullptr;
  auto it = flow().functions.find(name);
  return it == flow().functions.end() ? nullptr : it->second.get();
}

int n_user_functions(void) {
  return (int)(flow().functions.size() + flow().hidden_fns.size());
}

// Indices run through the main table first and then through hidden_fns. Adding or deleting a
// function shifts them, so an index shouldn't be kept across such a change.
UserFunction *get_user_function_by_index(int idx) {
  vexec::FlowState &f = flow();
  if (idx < 0)
    return nullptr;
  if (idx < (int)f.functions.size()) {
    auto it = f.functions.begin();
    std::advance(it, idx);
    return it->second.get();
  }
  // With 3 functions in the main table, index 4 becomes 1 here and picks the second hidden
  // function.
  idx -= (int)f.functions.size();
  return idx < (int)f.hidden_fns.size() ? f.hidden_fns[idx].get() : nullptr;
}

const char *user_function_name_by_index(int idx) {
  UserFunction *fn = get_user_function_by_index(idx);
  return fn ? fn->name.c_str() : nullptr;
}

// A null pkg accepts a function of any owner. The first match wins, so a function in the main
// table comes before a hidden one of the same name.
int user_function_index_by_name(const char *name, FunctionPackage *pkg) {
  if (!name)
    return -1;
  int n = n_user_functions();
  for (int i = 0; i < n; i++) {
    UserFunction *fn = get_user_function_by_index(i);
    if (fn->name == name && (!pkg || fn->owner == pkg))
      return i;
  }
  return -1;
}

// Counts the functions without an owning package, in the main table alone.
int n_free_functions(void) {
  int k = 0;
  for (auto &p : flow().functions)
    if (!p.second->owner)
      k++;
  return k;
}

// Both name and owner must match, because packages may hold functions of the same name. The scan
// includes the hidden functions, which a lookup by name alone would miss.
UserFunction *get_function_from_package(const char *name, FunctionPackage *pkg) {
  if (!name || !pkg)
    return nullptr;
  int n = n_user_functions();
  for (int i = 0; i < n; i++) {
    UserFunction *fn = get_user_function_by_index(i);
    if (fn->owner == pkg && fn->name == name)
      return fn;
  }
  return nullptr;
}

FunctionPackage *vemzo_function_get_package(const UserFunction *fun) {
  return fun ? fun->owner : nullptr;
}

const char *user_function_get_name(const UserFunction *fn) {
  return fn ? fn->name.c_str() : nullptr;
}

int vemzo_function_is_private(const UserFunction *fn) {
  return fn && fn->is_private ? 1 : 0;
}

int user_function_set_package(UserFunction *fn, FunctionPackage *pkg, int is_private) {
  if (!fn)
    return E_INVARG;
  return vexec::set_function_owner(fn, pkg, is_private != 0);
}

void set_current_function_package(FunctionPackage *pkg) {
  flow().current_pkg = pkg;
}

FunctionPackage *get_current_function_package(void) {
  return flow().current_pkg;
}

// A package already loaded under pkgname is used first; path is tried only when there is none. The
// call returned has no arguments yet: push them in parameter order, run vemzo_function_exec, then
// release it with fncall_destroy.
FnCall *get_pkg_function_call(const char *fname, const char *pkgname, const char *path) {
  if (!fname || !pkgname) {
    vemzo_errmsg_set("get_pkg_function_call: no function or package named");
    return nullptr;
  }
  FunctionPackage *pkg = get_function_package_by_name(pkgname);
  if (!pkg && path) {
    int err = 0;
    pkg = get_function_package_by_filename(path, &err);
    // A null package without an error code still counts as a failure, so the next test catches it.
    if (!pkg && !err)
      err = E_DATA;
    if (err)
      return nullptr;
  }
  // Reached with a null package only when no path was given, since a failed load has already
  // returned.
  if (!pkg) {
    vemzo_errmsg_sprintf("The package %s is not loaded", pkgname);
    return nullptr;
  }
  UserFunction *fn = get_function_from_package(fname, pkg);
  if (!fn) {
    vemzo_errmsg_sprintf("The package %s has no function %s", pkgname, fname);
    return nullptr;
  }
  return fncall_new(fn, 0);
}

int fn_n_params(const UserFunction *fn) {
  return fn ? (int)fn->params.size() : 0;
}

const char *fn_param_name(const UserFunction *fn, int i) {
  const FuncParam *p = param(fn, i);
  return p ? p->name.c_str() : nullptr;
}

const char *fn_param_descrip(const UserFunction *fn, int i) {
  const FuncParam *p = param(fn, i);
  return p && !p->descrip.empty() ? p->descrip.c_str() : nullptr;
}

int fn_param_type(const UserFunction *fn, int i) {
  const FuncParam *p = param(fn, i);
  return p ? p->decl_type : TYPE_NONE;
}

// NAN stands for "no bound", and also for a bad index, so callers test with isnan and not by
// comparing.
double fn_param_minval(const UserFunction *fn, int i) {
  const FuncParam *p = param(fn, i);
  return p ? p->minval : NAN;
}

double fn_param_maxval(const UserFunction *fn, int i) {
  const FuncParam *p = param(fn, i);
  return p ? p->maxval : NAN;
}

double fn_param_default(const UserFunction *fn, int i) {
  const FuncParam *p = param(fn, i);
  return p ? p->deflt : NAN;
}

double fn_param_step(const UserFunction *fn, int i) {
  const FuncParam *p = param(fn, i);
  return p ? p->step : NAN;
}

// Needed beside fn_param_default: a default given as an expression can have NAN as its number,
// with the text in default_expr.
int fn_param_has_default(const UserFunction *fn, int i) {
  const FuncParam *p = param(fn, i);
  return p && p->has_default ? 1 : 0;
}

// A parameter with an ordinary default, such as 1, isn't reported here unless it is also flagged
// optional; ask fn_param_has_default for that.
int fn_param_optional(const UserFunction *fn, int i) {
  const FuncParam *p = param(fn, i);
  // an automatic argument may be left to the function too
  return p && (p->optional || fn_param_automatic(fn, i)) ? 1 : 0;
}

// The whole default must be exactly "$xlist". vemzo_function_exec doesn't evaluate defaults that
// begin with '$' but passes them to null_arg_value.
int fn_param_uses_xlist(const UserFunction *fn, int i) {
  const FuncParam *p = param(fn, i);
  return p && p->has_default && p->default_expr == "$xlist" ? 1 : 0;
}

int fn_param_uses_mylist(const UserFunction *fn, int i) {
  const FuncParam *p = param(fn, i);
  return p && p->has_default && p->default_expr == "$mylist" ? 1 : 0;
}

int fn_param_automatic(const UserFunction *fn, int i) {
  return fn_param_uses_xlist(fn, i) || fn_param_uses_mylist(fn, i);
}

int fn_param_const(const UserFunction *fn, int i) {
  const FuncParam *p = param(fn, i);
  return p && p->is_const ? 1 : 0;
}

// The array isn't null-terminated, so its length comes from n. It belongs to the function and is
// rebuilt by each call for the same parameter, which ends the use of the pointer returned before;
// the strings are the parameter's own.
const char **fn_param_value_labels(const UserFunction *fn, int i, int *n) {
  const FuncParam *p = param(fn, i);
  if (n)
    *n = p ? (int)p->labels.size() : 0;
  if (!p || p->labels.empty())
    return nullptr;
  p->label_ptrs.clear();
  for (const std::string &l : p->labels)
    p->label_ptrs.push_back(l.c_str());
  return p->label_ptrs.data();
}

int user_func_get_return_type(const UserFunction *fn) {
  return fn ? fn->ret_type : TYPE_NONE;
}

int user_func_is_noprint(const UserFunction *fn) {
  return fn && fn->noprint ? 1 : 0;
}

int user_func_is_menu_only(const UserFunction *fn) {
  return fn && fn->menu_only ? 1 : 0;
}

int user_func_must_assign(const UserFunction *fn) {
  return fn && fn->must_assign ? 1 : 0;
}

void user_func_set_flags(UserFunction *fn, int noprint, int menu_only, int must_assign) {
  if (!fn)
    return;
  fn->noprint = noprint != 0;
  fn->menu_only = menu_only != 0;
  fn->must_assign = must_assign != 0;
}

const char *user_function_get_help(const UserFunction *fn) {
  return fn && !fn->help.empty() ? fn->help.c_str() : nullptr;
}

// A null text clears the help, and user_function_get_help then returns null.
void user_function_set_help(UserFunction *fn, const char *help) {
  if (fn)
    fn->help = help ? help : "";
}

int user_function_help(const char *fname, int opt, PrintBuffer *prn) {
  const int known = vemzo_opt('M') | vemzo_opt('G');
  // Clearing the known bits leaves the unknown ones, so a bad option is refused before anything is
  // printed.
  if (opt & ~known) {
    vemzo_errmsg_sprintf("user_function_help: option bits %#x are not known (M and G are)",
                         static_cast<unsigned>(opt & ~known));
    return E_BADOPT;
  }
  UserFunction *fn = fname ? vexec::resolve_function(fname, nullptr) : nullptr;
  if (!fn) {
    vemzo_errmsg_sprintf("%s: no such function", fname ? fname : "(null)");
    return E_UNKVAR;
  }
  pprintf(prn, "Function: %s\n", fn->name.c_str());
  if (fn->owner) {
    const char *pn = function_package_get_name(fn->owner);
    if (pn && *pn)
      pprintf(prn, "Package: %s\n", pn);
  }
  if (fn->params.empty()) {
    pputs(prn, "Parameters: none\n");
  } else {
    pputs(prn, "Parameters:\n");
    for (const FuncParam &p : fn->params) {
      pprintf(prn, "  %s (%s", p.name.c_str(), vemzo_type_get_name(p.decl_type));
      // NAN marks a bound that isn't set, which gives three forms: a range, a lower limit or an
      // upper limit.
      if (!std::isnan(p.minval) && !std::isnan(p.maxval))
        pprintf(prn, ", %g to %g", p.minval, p.maxval);
      else if (!std::isnan(p.minval))
        pprintf(prn, ", at least %g", p.minval);
      else if (!std::isnan(p.maxval))
        pprintf(prn, ", at most %g", p.maxval);
      // The numeric default is tried first; NAN means the default exists only as text, and that
      // text is printed instead.
      if (p.has_default && !std::isnan(p.deflt))
        pprintf(prn, ", default %g", p.deflt);
      else if (p.has_default)
        pprintf(prn, ", default %s", p.default_expr.c_str());
      else if (p.optional)
        pputs(prn, ", optional");
      pputc(prn, ')');
      if (!p.descrip.empty())
        pprintf(prn, ": %s", p.descrip.c_str());
      pputc(prn, '\n');
      // Labels number the values upward from the minimum: with minval 1, the first label stands
      // for 1 and the second for 2.
      for (size_t k = 0; k < p.labels.size(); k++)
        pprintf(prn, "      %g = %s\n", p.minval + (double)k, p.labels[k].c_str());
    }
  }
  if (fn->ret_type == TYPE_NONE)
    pputs(prn, "Return value: none\n");
  else
    pprintf(prn, "Return value: %s\n", vemzo_type_get_name(fn->ret_type));
  // The package's GUI text replaces the function's own help only when 'G' is asked for and the
  // package has such a text.
  std::string help = fn->help;
  if ((opt & vemzo_opt('G')) && fn->owner != nullptr && function_package_has_gui_help(fn->owner))
    help = function_package_get_string(fn->owner, "gui-help");
  if (!help.empty()) {
    pprintf(prn, "\n%s", help.c_str());
    if (help.back() != '\n')
      pputc(prn, '\n');
  }
  return 0;
}

void vemzo_function_print_code(const UserFunction *fn, int tabwidth, PrintBuffer *prn) {
  if (fn)
    vexec::print_function_code(*fn, tabwidth, prn);
}

// ---- Calls ------------------------------------------------------------------

FnCall *fncall_new(UserFunction *fn, int flags) {
  // Other values are refused, not ignored, so a caller finds out at once that a flag has no
  // effect.
  if (flags != 0) {
    vemzo_errmsg_sprintf("fncall_new: flags %d are not known (0 is the only value)", flags);
    return nullptr;
  }
  // The raw pointer is exchanged for a shared owner, which the call holds on to. No owner means
  // the pointer isn't accepted as a function.
  std::shared_ptr<UserFunction> sp = vexec::shared_function(fn);
  if (!sp) {
    vemzo_errmsg_set("fncall_new: no such function");
    return nullptr;
  }
  FnCall *call = new FnCall;
  call->fn = std::move(sp);
  return call;
}

void fncall_destroy(FnCall *call) {
  delete call;
}

namespace {

// The failing argument isn't in args yet, hence the + 1: with two arguments held, the message
// names argument 3.
int bad_arg(const FnCall *call, const char *msg) {
  vemzo_errmsg_sprintf("%s: argument %d: %s", call->fn->name.c_str(), (int)call->args.size() + 1,
                       msg);
  return E_INVARG;
}

// A list carries its length in l[0], followed by that many members, so l[0] + 1 ints are copied:
// {2, 4, 7} gives three.
genr::Value list_value(const int *l) {
  genr::Value v;
  v.type = TYPE_LIST;
  v.list = std::make_shared<std::vector<int>>(l, l + l[0] + 1);
  return v;
}

// The value a named user variable holds, as a value of type (copied).
int value_by_name(const std::string &name, int type, Dataset *dset, genr::Value *out,
                  int *series_no) {
  // For a series only the number is handed back and out is left alone; arg_to_param reads the
  // values from the dataset afterwards.
  if (type == TYPE_SERIES || type == TYPE_SERIES_REF || type == TYPE_USERIES) {
    int v = dset ? current_series_index(dset, name.c_str()) : -1;
    if (v < 0) {
      vemzo_errmsg_sprintf("%s is not a series", name.c_str());
      return E_UNKVAR;
    }
    *series_no = v;
    return 0;
  }
  genr::Value *slot = genr::store_lookup(name);
  if (!slot) {
    vemzo_errmsg_sprintf("%s is not defined", name.c_str());
    return E_UNKVAR;
  }
  *out = genr::value_deep_copy(*slot, dset ? dset->obs_count : 0);
  return 0;
}

// The ValueType of a stored value, as a pushed argument type.
int pushed_type_of(const genr::Value &v) {
  return v.type;
}

// Moves the contents into the caller's matrix, whose own address stays valid. The old data is
// freed first, and src is emptied afterwards so that destroying it can't free what dst now holds.
// The two must be different matrices.
void matrix_take(Matrix *dst, Matrix *src) {
  vemzo_matrix_destroy_info(dst);
  g_free(dst->val);
  *dst = *src;
  src->val = nullptr;
  src->rows = src->cols = 0;
  src->rownames = src->colnames = nullptr;
}

} // namespace

// Adds the argument for the next parameter: an omitted one (TYPE_NONE), one read from a variable
// by name at run time (null value), or one given by value. A refused argument isn't added, so the
// next push still fills the same position. Caller's series and write-back objects are held by
// address and must stay valid until the call has run.
int push_function_arg(FnCall *call, const char *name, UserVar *uvar, int type, void *value) {
  if (!call)
    return E_INVARG;
  if (call->args.size() >= call->fn->params.size()) {
    vemzo_errmsg_sprintf("%s: too many arguments (it takes %d)", call->fn->name.c_str(),
                         (int)call->fn->params.size());
    return E_ARGS;
  }
  FnArg a;
  a.type = type;
  // An explicit name takes precedence over the variable's own.
  if (!name && uvar)
    name = user_var_get_name(uvar);
  if (name)
    a.name = name;
  // Holds the position of a parameter that is left to its default, so that later parameters can
  // still be given.
  if (type == TYPE_NONE) {
    if (value)
      return bad_arg(call, "a value of type none");
    a.null = true;
    call->args.push_back(std::move(a));
    return 0;
  }
  if (!value) {
    if (a.name.empty())
      return bad_arg(call, "no value and no variable given");
    // Nothing is looked up yet, so a missing variable shows up only when the call runs. The type
    // pushed here is then replaced by the variable's actual one.
    a.by_name = true;
    call->args.push_back(std::move(a));
    return 0;
  }
  switch (type) {
  case TYPE_SCALAR:
    a.v = genr::Value::scalar(*static_cast<const double *>(value));
    break;
  case TYPE_BOOL:
  // The value must point to an int, not a double; it is widened to a scalar because these kinds
  // share one representation.
  case TYPE_INT:
  case TYPE_OBS:
    a.v = genr::Value::scalar(*static_cast<const int *>(value));
    break;
  case TYPE_SCALAR_REF:
    a.v = genr::Value::scalar(*static_cast<const double *>(value));
    a.target = value;
    break;
  case TYPE_USERIES:
    a.series_no = *static_cast<const int *>(value);
    break;
  // Just the pointer is stored, as no dataset is at hand to tell the length. The buffer must hold
  // obs_count doubles when the call runs.
  case TYPE_SERIES:
  case TYPE_SERIES_REF:
    a.series = static_cast<const double *>(value);
    if (type == TYPE_SERIES_REF)
      a.target = value;
    break;
  case TYPE_STRING:
    a.v = genr::Value::string(static_cast<const char *>(value));
    break;
  case TYPE_MATRIX:
  case TYPE_MATRIX_REF: {
    // The function works on this copy, so the caller's matrix stays as it is unless it is also a
    // write-back target.
    Matrix *m = vemzo_matrix_copy(static_cast<const Matrix *>(value));
    if (!m)
      return E_ALLOC;
    a.v = genr::Value::matrix(genr::wrap_matrix(m));
    if (type == TYPE_MATRIX_REF)
      a.target = value;
    break;
  }
  case TYPE_LIST:
    a.v = list_value(static_cast<const int *>(value));
    break;
  case TYPE_BUNDLE:
  case TYPE_BUNDLE_REF:
    a.v.type = TYPE_BUNDLE;
    a.v.bundle.reset(vemzo_bundle_copy(static_cast<const Bundle *>(value)));
    if (type == TYPE_BUNDLE_REF)
      a.target = value;
    break;
  case TYPE_ARRAY:
  case TYPE_STRINGS:
  case TYPE_MATRICES:
  case TYPE_BUNDLES:
  case TYPE_LISTS:
  case TYPE_ARRAYS:
  case TYPE_STRINGS_REF:
  case TYPE_MATRICES_REF:
  case TYPE_BUNDLES_REF:
  case TYPE_LISTS_REF:
  case TYPE_ARRAYS_REF: {
    genr::Value view;
    view.type = TYPE_ARRAY;
    // a non-owning view of the caller's array, copied at once
    view.array = std::shared_ptr<VArray>(static_cast<VArray *>(value), [](VArray *) {});
    a.v = genr::value_deep_copy(view, 0);
    if (vexec::is_ref_type(type))
      a.target = value;
    break;
  }
  default:
    vemzo_errmsg_sprintf("%s: arguments of type %d (%s) are not supported", call->fn->name.c_str(),
                         type, vemzo_type_get_name(type));
    return E_TYPES;
  }
  // a plain object given for a pointer parameter is the object written back
  const FuncParam &p = call->fn->params[call->args.size()];
  // A matrix pushed as TYPE_MATRIX for a matrix-pointer parameter is therefore updated in place
  // after the call. Strings and lists are left out, as write_back has no case for them.
  if (!a.target && vexec::is_ref_type(p.decl_type) && vexec::ref_base_type(p.decl_type) == type &&
      type != TYPE_STRING && type != TYPE_LIST)
    a.target = value;
  call->args.push_back(std::move(a));
  return 0;
}

int push_anon_function_arg(FnCall *call, int type, void *value) {
  return push_function_arg(call, nullptr, nullptr, type, value);
}

// Takes pairs of an int type and a pointer, closed by a negative type, as in TYPE_SCALAR, &x, -1.
// Each value is read as a void pointer, so a null one must be passed as a pointer and not as a
// plain 0.
int push_function_args(FnCall *call, ...) {
  va_list ap;
  va_start(ap, call);
  int err = 0;
  // Stops at the first argument that fails; those pushed before it stay in the call.
  for (int type = va_arg(ap, int); type >= 0 && !err; type = va_arg(ap, int)) {
    void *value = va_arg(ap, void *);
    err = push_function_arg(call, nullptr, nullptr, type, value);
  }
  va_end(ap);
  return err;
}

namespace {

// Turns argument i of the call into the value parameter i holds, checking
// its type and bounds.
int arg_to_param(const UserFunction &fn, size_t i, FnArg &a, Dataset *dset, genr::Value *out,
                 std::string *refname) {
  const FuncParam &p = fn.params[i];
  const char *fnm = fn.name.c_str(), *pn = p.name.c_str();
  int given = a.type;
  // The variable is read afresh on each run, so a call run twice sees a change made in between.
  if (a.by_name) {
    int err = value_by_name(a.name, p.decl_type, dset, &a.v, &a.series_no);
    if (err)
      return err;
    if (a.series_no >= 0)
      given = TYPE_USERIES;
    else
      given = pushed_type_of(a.v);
    // For a pointer parameter the name takes the place of a target object: it satisfies the
    // pointer check below and goes on to invoke_function through refs.
    if (vexec::is_ref_type(p.decl_type))
      *refname = a.name;
  }
  if (vemzo_type_mismatch(p.decl_type, given)) {
    vemzo_errmsg_sprintf("%s: the argument %s should be of type %s, not %s", fnm, pn,
                         vemzo_type_get_name(p.decl_type), vemzo_type_get_name(given));
    return E_TYPES;
  }
  // A pointer parameter needs somewhere for its final value to go, either the caller's object or a
  // named variable.
  if (vexec::is_ref_type(p.decl_type) && !a.target && refname->empty()) {
    vemzo_errmsg_sprintf("%s: the argument %s is a pointer and needs a variable", fnm, pn);
    return E_TYPES;
  }
  int n = dset ? dset->obs_count : 0;
  switch (p.type) {
  case TYPE_SERIES: {
    // The values come from the dataset column when a series number is known, otherwise from the
    // caller's buffer. All obs_count of them are copied, not just those in the sample range.
    const double *x = a.series;
    if (a.series_no >= 0) {
      if (!dset || a.series_no >= dset->series_count) {
        vemzo_errmsg_sprintf("%s: the argument %s names series %d, which does not exist", fnm, pn,
                             a.series_no);
        return E_INVARG;
      }
      x = dset->values[a.series_no];
    }
    if (!dset || n <= 0 || !x) {
      vemzo_errmsg_sprintf("%s: the series argument %s needs a dataset", fnm, pn);
      return E_NODATA;
    }
    *out = genr::Value::series(std::make_shared<std::vector<double>>(x, x + n));
    return 0;
  }
  case TYPE_LIST:
    // A single series is accepted for a list parameter: series 5 becomes the list {1, 5}, one
    // member.
    if (a.series_no >= 0) {
      int l[2] = {1, a.series_no};
      *out = list_value(l);
      return 0;
    }
    break;
  case TYPE_MATRIX:
    // A scalar given for a matrix parameter becomes a 1 x 1 matrix, the conversion that
    // vemzo_type_mismatch lets through.
    if (a.v.type == TYPE_SCALAR) {
      genr::MatrixPtr m = genr::make_matrix(1, 1);
      m->val[0] = a.v.x;
      *out = genr::Value::matrix(m);
      return 0;
    }
    break;
  default:
    break;
  }
  // a copy: the call may run again
  *out = genr::value_deep_copy(a.v, n);
  return 0;
}

// Writes a pointer argument's final value into the caller's object.
void write_back(const FnArg &a, genr::Value &v, Dataset *dset) {
  // The case follows the type of the final value, and a.target must point to an object of that
  // kind. Matrices, bundles and arrays are moved out of v, so it can't be used for them
  // afterwards. Types without a case leave the target alone.
  switch (v.type) {
  case TYPE_SCALAR:
    *static_cast<double *>(a.target) = v.x;
    break;
  case TYPE_SERIES:
    if (dset && v.sview)
      std::copy(v.sview, v.sview + dset->obs_count, static_cast<double *>(a.target));
    break;
  case TYPE_MATRIX:
    if (v.m)
      matrix_take(static_cast<Matrix *>(a.target), v.m.get());
    break;
  case TYPE_BUNDLE:
    if (v.bundle)
      *static_cast<Bundle *>(a.target) = std::move(*v.bundle);
    break;
  case TYPE_ARRAY:
    if (v.array)
      *static_cast<VArray *>(a.target) = std::move(*v.array);
    break;
  default:
    break;
  }
}

// Hands the function's result over in the form rtype asks.
int give_result(const UserFunction &fn, int rtype, genr::Value &r, Dataset *dset, void *result) {
  // Asking for no result discards whatever the function returned, and result may then be null.
  if (rtype == TYPE_NONE)
    return 0;
  if (!result) {
    vemzo_errmsg_sprintf("%s: no place for the %s result", fn.name.c_str(),
                         vemzo_type_get_name(rtype));
    return E_INVARG;
  }
  int want = rtype;
  // The function's value carries a general type, so the int, bool and typed array requests are
  // folded into TYPE_SCALAR and TYPE_ARRAY before the comparison.
  if (want == TYPE_INT || want == TYPE_BOOL)
    want = TYPE_SCALAR;
  if (want == TYPE_STRINGS || want == TYPE_MATRICES || want == TYPE_BUNDLES || want == TYPE_LISTS ||
      want == TYPE_ARRAYS)
    want = TYPE_ARRAY;
  if (r.type != want) {
    vemzo_errmsg_sprintf("%s returns %s, not %s", fn.name.c_str(),
                         r.type == TYPE_NONE ? "nothing" : vemzo_type_get_name(r.type),
                         vemzo_type_get_name(rtype));
    return E_TYPES;
  }
  switch (want) {
  case TYPE_SCALAR:
    // Numbers are written straight into result. An int or bool result drops the fraction, so 2.9
    // gives 2, and NAN gives 0. For the other types result receives a pointer to a new object that
    // the caller owns.
    if (rtype == TYPE_SCALAR)
      *static_cast<double *>(result) = r.x;
    else
      *static_cast<int *>(result) = std::isnan(r.x) ? 0 : (int)r.x;
    return 0;
  case TYPE_SERIES: {
    int n = dset ? dset->obs_count : 0;
    // At least one element is requested, because g_malloc returns null for a size of 0.
    double *x = static_cast<double *>(g_malloc(sizeof(double) * (size_t)std::max(n, 1)));
    std::copy(r.sview, r.sview + n, x);
    *static_cast<double **>(result) = x;
    return 0;
  }
  case TYPE_MATRIX:
    *static_cast<Matrix **>(result) = vemzo_matrix_copy(r.m.get());
    return 0;
  case TYPE_STRING:
    *static_cast<char **>(result) = g_strdup(r.str ? r.str->c_str() : "");
    return 0;
  case TYPE_LIST: {
    // A missing list is handed over as {0}, a valid empty list, so the caller needn't check for
    // null.
    size_t k = r.list ? r.list->size() : 1;
    int *l = static_cast<int *>(g_malloc(sizeof(int) * k));
    if (r.list)
      std::copy(r.list->begin(), r.list->end(), l);
    else
      l[0] = 0;
    *static_cast<int **>(result) = l;
    return 0;
  }
  case TYPE_BUNDLE:
    *static_cast<Bundle **>(result) = vemzo_bundle_copy(r.bundle.get());
    return 0;
  case TYPE_ARRAY: {
    genr::Value c = genr::value_deep_copy(r, 0);
    VArray *a = new VArray(std::move(*c.array));
    *static_cast<VArray **>(result) = a;
    return 0;
  }
  default:
    vemzo_errmsg_sprintf("%s: results of type %s are not supported", fn.name.c_str(),
                         vemzo_type_get_name(rtype));
    return E_TYPES;
  }
}

// Lets a unique_ptr release the command record on whichever path vemzo_function_exec returns.
struct CmdRecordFree {
  void operator()(CommandRecord *c) const { vemzo_cmd_destroy(c); }
};

} // namespace

namespace {

// Non-zero when the package names fn for one of its roles (a bundle's
// printer, the list maker...): the program calls such a function for the
// package, private or not.
bool has_package_role(const UserFunction &fn) {
  static const char *const roles[] = {
      "gui-main",     "bundle-print",  "bundle-plot", "bundle-test", "bundle-fcast", "bundle-extra",
      "gui-precheck", "plot-precheck", "list-maker",  "R-setup",     "ui-maker"};
  // Each lookup can hand back a string of its own, which is freed whether or not it matches.
  for (const char *key : roles) {
    char *name = nullptr;
    if (function_package_get_properties(fn.owner, key, &name, nullptr) == 0 && name &&
        fn.name == name) {
      g_free(name);
      return true;
    }
    g_free(name);
  }
  // Roles the package doesn't define can leave an error message behind; it is cleared so that it
  // isn't taken for a failure of the call.
  vemzo_error_clear();
  return false;
}

} // namespace

// Runs a prepared call: it settles a value for each parameter, invokes the function under a fresh
// state, restores the shared state, and then writes back pointer arguments and hands over the
// result. The call isn't used up and still has to be destroyed by its owner.
int vemzo_function_exec(FnCall *call, int rtype, Dataset *dset, void *result, PrintBuffer *prn) {
  if (!call)
    return E_INVARG;
  UserFunction &fn = *call->fn;
  vexec::FlowState &f = flow();
  // A private function may be called from the function now running if both have the same owner.
  // The empty test comes first because back() on an empty stack is undefined.
  if (fn.is_private && (f.call_stack.empty() || f.call_stack.back()->owner != fn.owner) &&
      !has_package_role(fn)) {
    vemzo_errmsg_sprintf("The function %s is private to its package: only the package's own "
                         "functions, and the program for the roles the package gives it, may "
                         "call it",
                         fn.name.c_str());
    return E_DATA;
  }
  // Sized by the parameters, not the arguments, so that trailing parameters nobody pushed get a
  // value too.
  std::vector<genr::Value> vals(fn.params.size());
  std::vector<std::string> refs(fn.params.size());
  for (size_t i = 0; i < fn.params.size(); i++) {
    const FuncParam &p = fn.params[i];
    FnArg *a = i < call->args.size() ? &call->args[i] : nullptr;
    int err = 0;
    // An omitted argument is treated like one never pushed, and both move on to the default. The
    // scalar check is run here for pushed arguments only.
    if (a && !a->null) {
      err = arg_to_param(fn, i, *a, dset, &vals[i], &refs[i]);
      if (!err && p.type == TYPE_SCALAR)
        err = vexec::check_scalar_arg(fn, i, &vals[i].x);
    } else if (p.has_default && p.default_expr[0] != '$') {
      // A default such as 10 is evaluated now. One that starts with '$' isn't an expression to
      // evaluate and goes to the next branch.
      err = vexec::typed_value(p.default_expr, p.type, dset, &vals[i]);
    } else if (p.optional || p.has_default) {
      vals[i] = vexec::null_arg_value(p, dset);
    } else {
      vemzo_errmsg_sprintf("%s: argument %d (%s) is missing", fn.name.c_str(), (int)i + 1,
                           p.name.c_str());
      err = E_ARGS;
    }
    // No shared state has been changed yet, so there is nothing to undo.
    if (err)
      return err;
  }
  // the call runs under a state of its own whose output goes to prn
  PrintBuffer *own_prn = nullptr;
  // Without a print buffer the output goes to a temporary one, which is destroyed with its
  // contents after the call.
  if (!prn) {
    int perr = 0;
    prn = own_prn = vemzo_print_new(0, &perr);
    if (!prn)
      return perr ? perr : E_ALLOC;
  }
  std::unique_ptr<CommandRecord, CmdRecordFree> rec(vemzo_cmd_new());
  std::vector<char> line(VEMZO_MAXLINE, '\0');
  ExecState state;
  vemzo_exec_state_init(&state, EXEC_SCRIPT, line.data(), rec.get(), nullptr, prn);
  // Kept so that a call made while another function runs gives the outer state back when it ends.
  ExecState *saved_state = f.current_state;
  f.current_state = &state;
  int first = 0, last = 0;
  bool widened = false;
  // With full access on, a sample of 20 to 59 in 100 observations becomes 0 to 99 for the length
  // of the call. A dataset with a subsample mask is left as it is.
  if (f.full_data_access && dset && dset->obs_count > 0 && !dset->subsample_mask) {
    first = dset->sample_first;
    last = dset->sample_last;
    dset->sample_first = 0;
    dset->sample_last = dset->obs_count - 1;
    widened = true;
  }
  genr::Value ret;
  std::vector<genr::Value> finals;
  int err = vexec::invoke_function(fn, vals, dset, &ret, &refs, &finals);
  // Restored before err is looked at, so that a failed call leaves the sample and the current
  // state as they were.
  if (widened) {
    dset->sample_first = first;
    dset->sample_last = last;
  }
  f.current_state = saved_state;
  vemzo_exec_state_destroy(&state);
  if (own_prn)
    vemzo_print_destroy(own_prn);
  if (err)
    return err;
  // Done only after a successful run, so an error in the function leaves the caller's objects
  // untouched. It precedes give_result, so pointer arguments are updated even when the result has
  // the wrong type. Arguments read by name have no target and are skipped.
  for (size_t i = 0; i < call->args.size() && i < finals.size(); i++)
    if (call->args[i].target && finals[i].type != TYPE_NONE)
      write_back(call->args[i], finals[i], dset);
  return give_result(fn, rtype, ret, dset, result);
}

// A lasting switch, not one for the next call alone: it is read each time vemzo_function_exec
// runs, until it is set back to 0.
void allow_full_data_access(int on) {
  flow().full_data_access = on != 0;
}

int vemzo_type_from_string(const char *word) {
  if (!word)
    return 0;
  std::string w = vexec::trim_copy(word);
  bool ref = false;
  if (!w.empty() && w.back() == '*') {
    ref = true;
    // Trimmed again because a space may stand before the star: "matrix *" becomes "matrix" and
    // then the matching pointer type. One star is taken off.
    w = vexec::trim_copy(w.substr(0, w.size() - 1));
  }
  int t = w == "array" ? TYPE_ARRAY : vexec::param_type_word(w);
  return ref ? vexec::ref_type_of(t) : t;
}

namespace {

bool scalar_kind(int t) {
  return t == TYPE_SCALAR || t == TYPE_INT || t == TYPE_BOOL || t == TYPE_OBS;
}

bool array_kind(int t) {
  return t == TYPE_ARRAY || t == TYPE_STRINGS || t == TYPE_MATRICES || t == TYPE_BUNDLES ||
         t == TYPE_LISTS || t == TYPE_ARRAYS;
}

} // namespace

// Returns 0 when the types fit and E_TYPES when they don't. The test isn't symmetric: a scalar is
// accepted for a matrix, but not a matrix for a scalar.
int vemzo_type_mismatch(int wanted, int given) {
  if (wanted == given)
    return 0;
  // Pointer types are reduced to what they point to, so a plain matrix fits a matrix pointer here;
  // arg_to_param checks separately that there is an object or variable to write to.
  wanted = vexec::ref_base_type(wanted);
  given = vexec::ref_base_type(given);
  if (wanted == given)
    return 0;
  if (scalar_kind(wanted) && scalar_kind(given))
    return 0;
  // A series number serves for both, since arg_to_param turns it into the values or into a list of
  // one member.
  if ((wanted == TYPE_SERIES || wanted == TYPE_LIST) && given == TYPE_USERIES)
    return 0;
  if (wanted == TYPE_MATRIX && scalar_kind(given))
    return 0;
  // an array's element type is checked when the call runs
  if (array_kind(wanted) && (given == TYPE_ARRAY || wanted == TYPE_ARRAY) && array_kind(given))
    return 0;
  return E_TYPES;
}

int flow_define_function(const char *text, FunctionPackage *owner, int is_private,
                         UserFunction **out) {
  // Cleared before anything can fail, so the caller doesn't read a stale pointer after an error.
  if (out)
    *out = nullptr;
  if (!text) {
    vemzo_errmsg_set("flow_define_function: no text");
    return E_INVARG;
  }
  return vexec::define_one_function(text, owner, is_private != 0, out);
}

void flow_delete_package_functions(FunctionPackage *pkg) {
  // Functions outside a package have a null owner, so a null pkg is ignored and never passed on as
  // an owner to delete by.
  if (pkg)
    vexec::delete_package_functions(pkg);
}

int user_function_delete(const char *name) {
  if (!name)
    return E_INVARG;
  return vexec::delete_free_function(name);
}
