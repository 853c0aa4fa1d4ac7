// Reading a package spec file (key = value lines) and the ancillary files it
// names into a new package made of the functions a script has defined.
#include "vemzo/pkgmake.h"

#include "vemzo/errors.h"

FunctionPackage *function_package_from_spec(const char *, const char *,
                                            PrintBuffer *, int *err) {
  vemzo_errmsg_set("Reading a package spec file is not available yet");
  *err = E_NOTIMP;
  return nullptr;
}
