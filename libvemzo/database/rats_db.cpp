// RATS 4 database files (".rat"): a file of 256-byte records, a header, a linked list of
// directory records (one per series) and, per series, a linked list of data records of 31
// values each. Every record link is checked against the file before it is followed.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libvemzo/database/foreign_db.h"
#include "vemzo/dbread.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"

namespace {

constexpr long REC = 256;           // bytes per record
constexpr int VALUES_PER_REC = 31;  // values in a data record
constexpr long HDR_FIRST_DIR = 6;   // header: record number of the first directory record
constexpr long HDR_NSERIES = 30;    // header: number of series
constexpr long DIR_NEXT = 0;        // directory: next directory record (0 ends the list)
constexpr long DIR_FIRST_DATA = 20; // directory: first data record
constexpr long DIR_NAME = 24;       // directory: name, 16 bytes, blank or zero padded
constexpr int NAME_BYTES = 16;
constexpr long DIR_FREQ = 44;     // directory: periods per year (0 undated)
constexpr long DIR_YEAR = 46;     // first year (first observation when undated)
constexpr long DIR_PERIOD = 48;   // first period; the month for weekly and daily data
constexpr long DIR_DAY = 50;      // first day of the month (weekly and daily data)
constexpr long DIR_NOBS = 52;     // number of observations
constexpr long DIR_NCOMMENT = 64; // comment lines used (0 to 2)
constexpr long DIR_COMMENTS = 68; // two comment lines of 80 bytes
constexpr int COMMENT_BYTES = 80;
constexpr long DATA_NEXT = 0;   // data record: next data record (0 ends the list)
constexpr long DATA_VALUES = 8; // data record: 31 little-endian doubles

// The code RATS writes for a missing value; anything this large or larger counts as missing.
constexpr double RATS_MISSING = 1.0e30;

int32_t get_i32(const unsigned char *p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

int16_t get_i16(const unsigned char *p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

// The fixed-width text at p, trailing blanks and zeros removed.
std::string get_text(const unsigned char *p, int n) {
  std::string s(reinterpret_cast<const char *>(p), n);
  const size_t z = s.find('\0');
  if (z != std::string::npos) {
    s.erase(z);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.pop_back();
  }
  return s;
}

// A RATS file open for reading: its size in whole records, and one record at a time.
struct RatsFile {
  FILE *fp;
  const char *path;
  long nrec;

  // Reads record number r (1-based) into buf; false with the message set when r is not a
  // record of the file or cannot be read.
  bool read(long r, unsigned char *buf, const char *what) const {
    if (r < 1 || r > nrec) {
      vemzo_errmsg_sprintf("%s: broken RATS file: %s points to record %ld of %ld", path, what, r,
                           nrec);
      return false;
    }
    if (fseek(fp, (r - 1) * REC, SEEK_SET) != 0 ||
        fread(buf, 1, REC, fp) != static_cast<size_t>(REC)) {
      vemzo_errmsg_sprintf("%s: could not read record %ld of the RATS file", path, r);
      return false;
    }
    return true;
  }
};

bool open_rats(FILE *fp, const char *path, RatsFile *rf) {
  const long size = foreign_db_file_size(fp);
  if (size < 0) {
    vemzo_errmsg_sprintf("%s: could not read the RATS file", path);
    return false;
  }
  if (size < REC) {
    vemzo_errmsg_sprintf("%s: not a RATS 4 file (shorter than its header)", path);
    return false;
  }
  // a last record cut short is not read
  *rf = RatsFile{fp, path, size / REC};
  return true;
}

// The series of one directory record, into sinfo; false with the message set.
bool read_dir_entry(const RatsFile &rf, const unsigned char *rec, DbSeriesInfo *sinfo) {
  const std::string name = get_text(rec + DIR_NAME, NAME_BYTES);
  bool name_ok = !name.empty();
  for (const char c : name) {
    if (c <= ' ' || c > '~') {
      name_ok = false;
    }
  }
  if (!name_ok) {
    vemzo_errmsg_sprintf("%s: broken RATS file: a series has no valid name", rf.path);
    return false;
  }
  std::strcpy(sinfo->varname, name.c_str());

  const int pd = get_i16(rec + DIR_FREQ);
  const int nobs = get_i32(rec + DIR_NOBS);
  // a series can hold no more values than the file has room for
  if (nobs < 1 || nobs > (rf.nrec - 1) * VALUES_PER_REC) {
    vemzo_errmsg_sprintf("%s: broken RATS file: series %s has %d observations", rf.path,
                         name.c_str(), nobs);
    return false;
  }
  const long first = get_i32(rec + DIR_FIRST_DATA);
  if (first < 2 || first > rf.nrec) {
    vemzo_errmsg_sprintf("%s: broken RATS file: the data of series %s start at record %ld of %ld",
                         rf.path, name.c_str(), first, rf.nrec);
    return false;
  }
  if (foreign_db_labels(rf.path, sinfo->varname, pd, get_i16(rec + DIR_YEAR),
                        get_i16(rec + DIR_PERIOD), get_i16(rec + DIR_DAY), nobs, sinfo->stobs,
                        sinfo->endobs) != 0) {
    return false;
  }
  sinfo->nobs = nobs;
  sinfo->pd = pd == 0 ? 1 : pd;
  sinfo->undated = pd == 0;
  sinfo->offset = (first - 1) * REC;

  // the description: the comment lines in use, joined by a blank
  const int ncom = get_i16(rec + DIR_NCOMMENT);
  std::string descrip;
  for (int i = 0; i < ncom && i < 2; i++) {
    const std::string line = get_text(rec + DIR_COMMENTS + i * COMMENT_BYTES, COMMENT_BYTES);
    if (!line.empty()) {
      descrip += descrip.empty() ? line : " " + line;
    }
  }
  if (!descrip.empty() &&
      series_info_set_description(sinfo, foreign_db_utf8(descrip).c_str()) != 0) {
    vemzo_errmsg_sprintf("%s: out of memory reading the RATS file", rf.path);
    return false;
  }
  return true;
}

} // namespace

DbWrapper *read_rats_db(const char *path, FILE *fp) {
  if (path == nullptr || fp == nullptr) {
    vemzo_errmsg_set("No RATS file was given");
    return nullptr;
  }
  RatsFile rf;
  if (!open_rats(fp, path, &rf)) {
    return nullptr;
  }
  unsigned char rec[REC];
  if (!rf.read(1, rec, "the header")) {
    return nullptr;
  }
  const long nser = get_i32(rec + HDR_NSERIES);
  long next = get_i32(rec + HDR_FIRST_DIR);
  // each series takes a directory record and at least one data record
  if (nser < 1 || nser > (rf.nrec - 1) / 2) {
    vemzo_errmsg_sprintf("%s: not a RATS 4 file, or a broken one: it claims %ld series", path,
                         nser);
    return nullptr;
  }
  DbWrapper *dw = dbwrapper_new(static_cast<int>(nser), path, DB_RATS);
  if (dw == nullptr) {
    vemzo_errmsg_sprintf("%s: out of memory reading the RATS file", path);
    return nullptr;
  }
  std::vector<bool> seen(rf.nrec + 1, false);
  seen[1] = true;
  while (next != 0) {
    if (next >= 1 && next <= rf.nrec && seen[next]) {
      vemzo_errmsg_sprintf("%s: broken RATS file: the series directory runs in a circle", path);
      dbwrapper_destroy(dw);
      return nullptr;
    }
    if (dw->nv == nser) {
      vemzo_errmsg_sprintf("%s: broken RATS file: the directory holds more than the %ld series "
                           "its header claims",
                           path, nser);
      dbwrapper_destroy(dw);
      return nullptr;
    }
    if (!rf.read(next, rec, "the series directory")) {
      dbwrapper_destroy(dw);
      return nullptr;
    }
    seen[next] = true;
    if (!read_dir_entry(rf, rec, &dw->sinfo[dw->nv])) {
      dbwrapper_destroy(dw);
      return nullptr;
    }
    dw->nv++;
    next = get_i32(rec + DIR_NEXT);
  }
  if (dw->nv != nser) {
    vemzo_errmsg_sprintf("%s: broken RATS file: the header claims %ld series, the directory "
                         "holds %d",
                         path, nser, dw->nv);
    dbwrapper_destroy(dw);
    return nullptr;
  }
  return dw;
}

int get_rats_db_data(const char *dbbase, DbSeriesInfo *sinfo, double **Z) {
  if (dbbase == nullptr || sinfo == nullptr || Z == nullptr || Z[sinfo->v] == nullptr) {
    vemzo_errmsg_set("No RATS series was given");
    return E_DATA;
  }
  FILE *fp = vemzo_fopen(dbbase, "rb");
  if (fp == nullptr) {
    vemzo_errmsg_sprintf("Couldn't open %s", dbbase);
    return E_FOPEN;
  }
  RatsFile rf;
  if (!open_rats(fp, dbbase, &rf)) {
    fclose(fp);
    return E_DB;
  }
  if (sinfo->nobs < 1 || sinfo->offset < REC || sinfo->offset % REC != 0 ||
      static_cast<long>(sinfo->nobs) > rf.nrec * VALUES_PER_REC) {
    vemzo_errmsg_sprintf("%s: broken RATS file: series %s does not lie in it", dbbase,
                         sinfo->varname);
    fclose(fp);
    return E_DB;
  }
  std::vector<bool> seen(rf.nrec + 1, false);
  long r = sinfo->offset / REC + 1;
  unsigned char rec[REC];
  double *x = Z[sinfo->v] + sinfo->t1;
  int got = 0;
  bool missing = false;
  while (got < sinfo->nobs) {
    if (r == 0) {
      vemzo_errmsg_sprintf("%s: broken RATS file: the data of series %s end after %d of %d "
                           "observations",
                           dbbase, sinfo->varname, got, sinfo->nobs);
      fclose(fp);
      return E_DB;
    }
    if (r >= 1 && r <= rf.nrec && seen[r]) {
      vemzo_errmsg_sprintf("%s: broken RATS file: the data of series %s run in a circle", dbbase,
                           sinfo->varname);
      fclose(fp);
      return E_DB;
    }
    if (!rf.read(r, rec, "a data record")) {
      fclose(fp);
      return E_DB;
    }
    seen[r] = true;
    for (int i = 0; i < VALUES_PER_REC && got < sinfo->nobs; i++) {
      const double v = foreign_db_f64le(rec + DATA_VALUES + 8 * i);
      if (std::isnan(v) || std::fabs(v) >= RATS_MISSING) {
        x[got++] = NAN;
        missing = true;
      } else {
        x[got++] = v;
      }
    }
    r = get_i32(rec + DATA_NEXT);
  }
  fclose(fp);
  return missing ? E_MISSDATA : 0;
}
