// The list of function packages a session had loaded ("functions.xml").
#include "vemzo/errors.h"
#include "vemzo/serialize.h"

int write_loaded_functions_file(const char *, int) {
  vemzo_errmsg_set("Writing the list of loaded function packages is not available yet");
  return E_NOTIMP;
}

int read_session_functions_file(const char *) {
  vemzo_errmsg_set("Reading the list of loaded function packages is not available yet");
  return E_NOTIMP;
}
