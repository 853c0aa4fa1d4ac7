// Database calls whose readers are still to come: each gives a clear error naming what is
// missing. A reader moves its function out of here into its own file when it is built.
#include "vemzo/dbread.h"
#include "vemzo/errors.h"

namespace {

int not_yet(const char *what) {
  vemzo_errmsg_sprintf("%s is not available yet", what);
  return E_NOTIMP;
}

} // namespace

int get_remote_db_data(const char *, DbSeriesInfo *, double **) {
  return not_yet("Fetching series from the server's databases");
}
