// The makepkg command: a package file written from a spec file and the
// functions a script has defined, and its zip form on request.
#include "vemzo/pkgmake.h"

#include "vemzo/errors.h"

int make_function_package(const char *, int, PrintBuffer *) {
  vemzo_errmsg_set("makepkg is not available yet");
  return E_NOTIMP;
}
