// The special roles a package gives some of its functions, and the signature
// each role needs.
#include "vemzo/pkgmake.h"

#include <cstring>

#include "vemzo/errors.h"

namespace {

const char *const role_keys[N_PACKAGE_ROLES] = {
    "bundle-print", "bundle-plot", "bundle-test",  "bundle-fcast",
    "bundle-extra", "gui-main",    "gui-precheck", "plot-precheck",
    "list-maker",   "R-setup",     "ui-maker"};

} // namespace

const char *package_role_get_key(int role) {
  return role >= 1 && role <= N_PACKAGE_ROLES ? role_keys[role - 1] : nullptr;
}

int package_role_from_key(const char *key) {
  for (int r = 1; key != nullptr && r <= N_PACKAGE_ROLES; r++)
    if (std::strcmp(key, role_keys[r - 1]) == 0)
      return r;
  return UFUN_ROLE_NONE;
}

int function_ok_for_package_role(const char *, int) { return 0; }

int function_set_package_role(const char *, FunctionPackage *, const char *,
                              PrintBuffer *) {
  vemzo_errmsg_set("Setting a package role is not available yet");
  return E_NOTIMP;
}

char *bundle_get_role_function(const Bundle *, const char *) { return nullptr; }

int bundle_print_by_creator(const char *, Dataset *, PrintBuffer *,
                            int *printed) {
  *printed = 0;
  return 0;
}
