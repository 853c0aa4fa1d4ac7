// The script's user variables written to a session folder and read back.
#include "vemzo/errors.h"
#include "vemzo/serialize.h"
#include "vemzo/uservar.h"

int serialize_user_vars(const char *) {
  vemzo_errmsg_set("Saving user variables is not available yet");
  return E_NOTIMP;
}

int deserialize_user_vars(const char *) {
  vemzo_errmsg_set("Reading saved user variables is not available yet");
  return E_NOTIMP;
}
