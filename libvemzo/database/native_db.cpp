// Native databases: a text index (".idx") and a binary of 4-byte floats (".bin").
#include "vemzo/dbread.h"
#include "vemzo/errors.h"

DbWrapper *read_native_db(const char *fname, int *err) {
  (void)fname;
  vemzo_errmsg_set("Reading native databases is not available yet");
  *err = E_NOTIMP;
  return nullptr;
}

int get_native_db_data(const char *, DbSeriesInfo *, double **) {
  vemzo_errmsg_set("Reading native databases is not available yet");
  return E_NOTIMP;
}

int write_db_data(const char *, const int *, int, const Dataset *) {
  vemzo_errmsg_set("Writing native databases is not available yet");
  return E_NOTIMP;
}

int db_delete_series_by_number(const int *, const char *) {
  vemzo_errmsg_set("Deleting series from native databases is not available yet");
  return E_NOTIMP;
}

int db_is_writable(const char *) {
  return 0;
}
