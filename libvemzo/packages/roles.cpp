// The special roles a package gives some of its functions, the signature each
// role needs, and the bundle roles run on bundles that package functions made.
#include "vemzo/pkgmake.h"

#include "libvemzo/exec/flow_internal.h"

#include <cmath>
#include <cstring>
#include <string>

#include <glib.h>

#include "vemzo/errors.h"
#include "vemzo/fncall.h"
#include "vemzo/fnpkg.h"
#include "vemzo/pkgfiles.h"
#include "vemzo/print.h"
#include "vemzo/uservar.h"

namespace {

// Ties package functions to special roles and runs the bundle-print one. A role is a number from 1
// to N_PACKAGE_ROLES, and both tables below hold role r at index r - 1, so they must keep the
// order of the UFUN_ constants. function_set_package_role turns a key into that number, checks the
// function and stores its name as a property of the package. bundle_get_role_function goes from a
// bundle to its creator package and reads that property back, and bundle_print_by_creator calls
// the function it names.
const char *const role_keys[N_PACKAGE_ROLES] = {
    "bundle-print", "bundle-plot",   "bundle-test", "bundle-fcast", "bundle-extra", "gui-main",
    "gui-precheck", "plot-precheck", "list-maker",  "R-setup",      "ui-maker"};

// What each role asks of a signature, in the words of a refusal.
const char *const role_needs[N_PACKAGE_ROLES] = {
    "a bundle (or bundle pointer) as first parameter and defaults for the others",
    "a bundle (or bundle pointer) as first parameter, optionally an int plot index, and defaults "
    "for the others",
    "a bundle (or bundle pointer) as first parameter and defaults for the others",
    "a bundle (or bundle pointer) as first parameter, then two int parameters (the first and last "
    "observation) and defaults for the others",
    "a bundle (or bundle pointer) as first parameter and defaults for the others",
    "any signature",
    "no parameter without default and a scalar result",
    "a bundle (or bundle pointer) as first parameter, defaults for the others and a matrix result",
    "no parameter without default and a list result",
    "no parameter without default and no result or a scalar one",
    "no parameter without default and a bundle result"};

bool is_bundle_param(int type) {
  return type == TYPE_BUNDLE || type == TYPE_BUNDLE_REF;
}

// A scalar parameter is accepted where the role's wording asks for an int, so fn(bundle b, scalar
// i) fits bundle-plot.
bool is_int_param(int type) {
  return type == TYPE_INT || type == TYPE_SCALAR;
}

bool defaulted(const UserFunction *fn, int i) {
  return fn_param_has_default(fn, i) || fn_param_optional(fn, i);
}

// Parameters from first on all have defaults.
bool rest_defaulted(const UserFunction *fn, int first) {
  // When first is at or past the parameter count the loop does not run and the answer is true.
  // signature_fits relies on this when it asks about index 2 of a one-parameter function.
  for (int i = first; i < fn_n_params(fn); i++)
    if (!defaulted(fn, i))
      return false;
  return true;
}

bool signature_fits(const UserFunction *fn, int role) {
  const int np = fn_n_params(fn);
  const int rt = user_func_get_return_type(fn);
  // The count is tested before parameter 0 is read, so a function without parameters gives false
  // instead of a read past its list.
  const bool bundle_first = np >= 1 && is_bundle_param(fn_param_type(fn, 0));
  switch (role) {
  case UFUN_BUNDLE_PRINT:
  case UFUN_BUNDLE_TEST:
  case UFUN_BUNDLE_EXTRA:
    return bundle_first && rest_defaulted(fn, 1);
  case UFUN_BUNDLE_PLOT:
    // The plot index needs no default, but a second parameter must be numeric even if it has one:
    // fn(bundle b) and fn(bundle b, int i) fit, while fn(bundle b, matrix m[null]) does not.
    return bundle_first && (np < 2 || is_int_param(fn_param_type(fn, 1))) && rest_defaulted(fn, 2);
  case UFUN_BUNDLE_FCAST:
    // np >= 3 must stand before the two type tests, which read indexes 1 and 2.
    return bundle_first && np >= 3 && is_int_param(fn_param_type(fn, 1)) &&
           is_int_param(fn_param_type(fn, 2)) && rest_defaulted(fn, 3);
  case UFUN_GUI_MAIN:
    return true;
  case UFUN_GUI_PRECHECK:
    return rest_defaulted(fn, 0) && rt == TYPE_SCALAR;
  case UFUN_PLOT_PRECHECK:
    return bundle_first && rest_defaulted(fn, 1) && rt == TYPE_MATRIX;
  case UFUN_LIST_MAKER:
    return rest_defaulted(fn, 0) && rt == TYPE_LIST;
  case UFUN_R_SETUP:
    return rest_defaulted(fn, 0) && (rt == TYPE_NONE || rt == TYPE_SCALAR);
  case UFUN_UI_MAKER:
    return rest_defaulted(fn, 0) && rt == TYPE_BUNDLE;
  default:
    return false;
  }
}

// The function called name among every function known, package ones (private
// ones too) included: the one reachable from outside first.
UserFunction *any_function_by_name(const char *name) {
  if (UserFunction *fn = get_user_function_by_name(name))
    return fn;
  for (int i = 0; i < n_user_functions(); i++) {
    UserFunction *fn = get_user_function_by_index(i);
    // Private functions of different packages may share a name; the first in index order is then
    // taken. function_set_package_role searches one package instead and does not have this
    // ambiguity.
    if (fn && std::strcmp(user_function_get_name(fn), name) == 0)
      return fn;
  }
  return nullptr;
}

// The text printed is the current error message, so it must be set before this is called. err
// comes back unchanged, which lets a caller report and return in one statement.
int refuse(PrintBuffer *prn, int err) {
  if (prn)
    pprintf(prn, "%s\n", vemzo_errmsg_get());
  return err;
}

// The package that made bundle b: loaded, else loaded from its installed
// file. NULL when it has no creator or the package cannot be had.
FunctionPackage *creator_package(const Bundle *b) {
  const char *creator = vemzo_bundle_get_creator(b);
  if (creator == nullptr || *creator == '\0')
    return nullptr;
  if (FunctionPackage *pkg = get_function_package_by_name(creator))
    return pkg;
  // The package is not loaded yet, so its file is looked for; loading it here is a lasting effect
  // of what looks like a plain lookup.
  char *path = vemzo_function_package_get_path(creator, PKG_FIND_ANY);
  if (path == nullptr)
    return nullptr;
  int err = 0;
  FunctionPackage *pkg = get_function_package_by_filename(path, &err);
  g_free(path);
  return err ? nullptr : pkg;
}

} // namespace

const char *package_role_get_key(int role) {
  return role >= 1 && role <= N_PACKAGE_ROLES ? role_keys[role - 1] : nullptr;
}

int package_role_from_key(const char *key) {
  // A null key skips the loop and gives UFUN_ROLE_NONE, so callers need no null test of their own.
  for (int r = 1; key != nullptr && r <= N_PACKAGE_ROLES; r++)
    if (std::strcmp(key, role_keys[r - 1]) == 0)
      return r;
  return UFUN_ROLE_NONE;
}

int function_ok_for_package_role(const char *name, int role) {
  if (name == nullptr || role < 1 || role > N_PACKAGE_ROLES)
    return 0;
  // Only the signature is judged here. The rule that some roles need a private function is applied
  // in function_set_package_role, so a public function can pass this test and still be refused
  // there.
  const UserFunction *fn = any_function_by_name(name);
  return fn != nullptr && signature_fits(fn, role);
}

int function_set_package_role(const char *name, FunctionPackage *pkg, const char *key,
                              PrintBuffer *prn) {
  const int role = package_role_from_key(key);
  if (pkg == nullptr || role == UFUN_ROLE_NONE) {
    vemzo_errmsg_sprintf("'%s' is not a package role", key ? key : "");
    return refuse(prn, E_INVARG);
  }
  // No name, an empty one or the word "none" sets the property to null, without any function
  // lookup. The first null is the value and the second ends the argument list.
  if (name == nullptr || *name == '\0' || std::strcmp(name, "none") == 0)
    return function_package_set_properties(pkg, key, static_cast<const char *>(nullptr),
                                           static_cast<const char *>(nullptr));
  const char *pkgname = function_package_get_name(pkg);
  const UserFunction *fn = get_function_from_package(name, pkg);
  if (fn == nullptr) {
    vemzo_errmsg_sprintf("%s: '%s' is not a function of package %s", key, name, pkgname);
    return refuse(prn, E_INVARG);
  }
  // The comparison depends on role order: gui-precheck and the roles after it in role_keys need a
  // private function. A new role's place in the table therefore decides whether this rule applies
  // to it.
  if (role >= UFUN_GUI_PRECHECK && !vemzo_function_is_private(fn)) {
    vemzo_errmsg_sprintf("%s: the role is for a private function, and '%s' is public", key, name);
    return refuse(prn, E_INVARG);
  }
  if (!signature_fits(fn, role)) {
    vemzo_errmsg_sprintf("%s: '%s' does not have the signature the role needs (%s)", key, name,
                         role_needs[role - 1]);
    return refuse(prn, E_TYPES);
  }
  int err = function_package_set_properties(pkg, key, name, static_cast<const char *>(nullptr));
  return err ? refuse(prn, err) : 0;
}

// The name returned is the caller's to release with g_free. Null stands for every way of having no
// function: no bundle, an unknown key, no creator package or an unset property.
char *bundle_get_role_function(const Bundle *b, const char *key) {
  if (b == nullptr || package_role_from_key(key) == UFUN_ROLE_NONE)
    return nullptr;
  FunctionPackage *pkg = creator_package(b);
  if (pkg == nullptr)
    return nullptr;
  char *fname = nullptr;
  if (function_package_get_properties(pkg, key, &fname, static_cast<const char *>(nullptr)) != 0) {
    g_free(fname);
    return nullptr;
  }
  // An empty name is turned into null, so callers have one case to test.
  if (fname != nullptr && *fname == '\0') {
    g_free(fname);
    return nullptr;
  }
  return fname;
}

int bundle_print_by_creator(const char *name, Dataset *dset, PrintBuffer *prn, int *printed) {
  *printed = 0;
  // Each early return with 0 leaves *printed at 0, which tells the caller that nothing was printed
  // here and that this is not an error.
  Bundle *b = name ? get_bundle_by_name(name) : nullptr;
  if (b == nullptr)
    return 0;
  FunctionPackage *pkg = creator_package(b);
  char *fname = pkg ? bundle_get_role_function(b, "bundle-print") : nullptr;
  UserFunction *fn = fname ? get_function_from_package(fname, pkg) : nullptr;
  // The name was needed only for the lookup; g_free accepts null, so this also covers a bundle
  // without a print function.
  g_free(fname);
  if (fn == nullptr)
    return 0;
  FnCall *call = fncall_new(fn, 0);
  if (call == nullptr)
    return E_ALLOC;
  *printed = 1;
  // the bundle goes by reference under its own name, as "fn(&name)" passes it
  int err = push_function_arg(call, name, nullptr, fn_param_type(fn, 0), b);
  // From here on *printed is 1 even if an error follows, so a failed call is not mistaken for a
  // bundle without a print function.
  if (!err) {
    // The role is the package's own call of its function, which may be
    // private: it runs as if called from within the package.
    std::vector<UserFunction *> &stack = vexec::flow().call_stack;
    // The push and the pop must stay paired around the call, whatever err it gives; an entry left
    // behind would make later calls look as if they came from this function.
    stack.push_back(fn);
    err = vemzo_function_exec(call, TYPE_NONE, dset, nullptr, prn);
    stack.pop_back();
  }
  // The call record is released whether or not the argument could be pushed.
  fncall_destroy(call);
  return err;
}
