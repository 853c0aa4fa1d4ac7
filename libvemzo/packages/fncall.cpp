// The C interface to user functions: lookups, parameter metadata, and calls
// with typed arguments and results.
#include "libvemzo/exec/flow_internal.h"

#include <vemzo/errors.h>
#include <vemzo/fncall.h>
#include <vemzo/print.h>

#include <cmath>
#include <cstdarg>

using vexec::flow;
using vexec::FuncParam;

namespace {

int not_yet(const char *what) {
  vemzo_errmsg_sprintf("%s is not available yet", what);
  return E_NOTIMP;
}

const FuncParam *param(const UserFunction *fn, int i) {
  if (!fn || i < 0 || i >= (int)fn->params.size())
    return nullptr;
  return &fn->params[i];
}

} // namespace

UserFunction *get_user_function_by_name(const char *name) {
  if (!name)
    return nullptr;
  auto it = flow().functions.find(name);
  return it == flow().functions.end() ? nullptr : it->second.get();
}

int n_user_functions(void) {
  return (int)(flow().functions.size() + flow().hidden_fns.size());
}

UserFunction *get_user_function_by_index(int idx) {
  vexec::FlowState &f = flow();
  if (idx < 0)
    return nullptr;
  if (idx < (int)f.functions.size()) {
    auto it = f.functions.begin();
    std::advance(it, idx);
    return it->second.get();
  }
  idx -= (int)f.functions.size();
  return idx < (int)f.hidden_fns.size() ? f.hidden_fns[idx].get() : nullptr;
}

const char *user_function_name_by_index(int idx) {
  UserFunction *fn = get_user_function_by_index(idx);
  return fn ? fn->name.c_str() : nullptr;
}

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

int n_free_functions(void) {
  int k = 0;
  for (auto &p : flow().functions)
    if (!p.second->owner)
      k++;
  return k;
}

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

int user_function_set_package(UserFunction *, FunctionPackage *, int) {
  return not_yet("user_function_set_package");
}

void set_current_function_package(FunctionPackage *pkg) {
  flow().current_pkg = pkg;
}

FunctionPackage *get_current_function_package(void) {
  return flow().current_pkg;
}

FnCall *get_pkg_function_call(const char *, const char *, const char *) {
  not_yet("get_pkg_function_call");
  return nullptr;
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

int fn_param_has_default(const UserFunction *fn, int i) {
  const FuncParam *p = param(fn, i);
  return p && p->has_default ? 1 : 0;
}

int fn_param_optional(const UserFunction *fn, int i) {
  const FuncParam *p = param(fn, i);
  return p && p->optional ? 1 : 0;
}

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

const char **fn_param_value_labels(const UserFunction *fn, int i, int *n) {
  const FuncParam *p = param(fn, i);
  if (n)
    *n = p ? (int)p->labels.size() : 0;
  if (!p || p->labels.empty())
    return nullptr;
  return const_cast<const char **>(p->label_ptrs.data());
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

void user_function_set_help(UserFunction *fn, const char *help) {
  if (fn)
    fn->help = help ? help : "";
}

int user_function_help(const char *, int, PrintBuffer *) {
  return not_yet("user_function_help");
}

void vemzo_function_print_code(const UserFunction *, int, PrintBuffer *prn) {
  pputs(prn, "# printing function code is not available yet\n");
}

FnCall *fncall_new(UserFunction *, int) {
  not_yet("fncall_new");
  return nullptr;
}

void fncall_destroy(FnCall *) {}

int push_function_arg(FnCall *, const char *, UserVar *, int, void *) {
  return not_yet("push_function_arg");
}

int push_anon_function_arg(FnCall *, int, void *) {
  return not_yet("push_anon_function_arg");
}

int push_function_args(FnCall *, ...) {
  return not_yet("push_function_args");
}

int vemzo_function_exec(FnCall *, int, Dataset *, void *, PrintBuffer *) {
  return not_yet("vemzo_function_exec");
}

void allow_full_data_access(int on) {
  flow().full_data_access = on != 0;
}

int vemzo_type_from_string(const char *) {
  return 0;
}

int vemzo_type_mismatch(int wanted, int given) {
  return wanted == given ? 0 : E_TYPES;
}

int flow_define_function(const char *, FunctionPackage *, int, UserFunction **out) {
  if (out)
    *out = nullptr;
  return not_yet("flow_define_function");
}

void flow_delete_package_functions(FunctionPackage *) {}

int user_function_delete(const char *) {
  return not_yet("user_function_delete");
}
