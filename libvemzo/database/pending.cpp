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

int check_db_import_conversion(int, const Dataset *) {
  return not_yet("Frequency conversion of database series");
}

int db_range_check(int, const char *, const char *, const char *, const Dataset *) {
  return not_yet("Checking the range of database series");
}

int transcribe_db_data(Dataset *, int, const double *, int, int, const char *, int) {
  return not_yet("Importing database series");
}

int lib_spread_db_data(double **, DbSeriesInfo *, Dataset *, PrintBuffer *) {
  return not_yet("Spreading database series");
}

int db_get_series(const char *, Dataset *, OptionFlags, PrintBuffer *) {
  return not_yet("The data command");
}
