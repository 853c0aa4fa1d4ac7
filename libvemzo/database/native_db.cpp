// Native databases: a text index (".idx": an optional "# description" line, then two lines per
// series) and a binary (".bin") of 4-byte little-endian floats, the series one after another in
// index order. Every count and offset read is checked against the binary's size before use.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include "libvemzo/database/dbvalues_internal.h"
#include "libvemzo/datafiles/import_common.h"
#include "vemzo/calendar.h"
#include "vemzo/dbread.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"

namespace {

// Longest series line of an index (newline included) and longest information line.
constexpr size_t NAME_LINE_MAX = 511;
constexpr size_t INFO_LINE_MAX = 127;

struct DbPaths {
  std::string base; // without extension
  std::string bin;
  std::string idx;
};

bool ends_with_ci(const std::string &s, const char *suf) {
  const size_t n = strlen(suf);
  return s.size() >= n && g_ascii_strcasecmp(s.c_str() + s.size() - n, suf) == 0;
}

DbPaths db_paths(const char *fname) {
  DbPaths p;
  p.base = fname;
  if (ends_with_ci(p.base, ".bin") || ends_with_ci(p.base, ".idx")) {
    p.base.erase(p.base.size() - 4);
  }
  p.bin = p.base + ".bin";
  p.idx = p.base + ".idx";
  return p;
}

// One series entry of an index, as read or as about to be written.
struct Entry {
  std::string name;
  std::string descrip;
  std::string info; // the information line, trailing white space removed
  char letter = 0;
  std::string stobs, endobs;
  int nobs = 0;
  std::vector<float> values; // filled only when the binary is rewritten
};

struct Index {
  std::vector<std::string> comments; // "#" lines, newline removed, in order
  std::vector<Entry> entries;
};

void rstrip(std::string *s) {
  while (!s->empty() && g_ascii_isspace(s->back())) {
    s->pop_back();
  }
}

// Reads one line (newline removed) of at most max bytes with its newline; *eof at the end.
// A longer line gives false with *too_long set.
bool get_line(FILE *fp, std::string *line, size_t max, bool *too_long, bool *eof) {
  line->clear();
  *too_long = false;
  *eof = false;
  int c;
  while ((c = fgetc(fp)) != EOF) {
    if (c == '\n') {
      return true;
    }
    line->push_back(static_cast<char>(c));
    if (line->size() >= max) {
      *too_long = true;
      return false;
    }
  }
  *eof = line->empty();
  return !line->empty();
}

// Text that is not UTF-8 is taken as ISO-8859-1; false when that fails too.
bool to_utf8(std::string *s) {
  if (g_utf8_validate(s->c_str(), static_cast<gssize>(s->size()), nullptr)) {
    return true;
  }
  char *conv = g_convert(s->c_str(), static_cast<gssize>(s->size()), "UTF-8", "ISO-8859-1", nullptr,
                         nullptr, nullptr);
  if (conv == nullptr) {
    return false;
  }
  *s = conv;
  g_free(conv);
  return true;
}

// Length of the series name at the start of s: a letter, then letters, digits and
// underscores, at most 31 bytes; 0 when s does not start with one.
size_t scan_name(const char *s) {
  if (!g_ascii_isalpha(s[0])) {
    return 0;
  }
  size_t n = 1;
  while (g_ascii_isalnum(s[n]) || s[n] == '_') {
    n++;
  }
  return n < DB_VNAMELEN ? n : 0;
}

// Parses the information line of e: "L stobs - endobs n = N".
bool parse_info(Entry *e) {
  char c = 0;
  char st[11] = "", en[11] = "";
  int n = 0;
  if (sscanf(e->info.c_str(), "%c %10s - %10s %*s = %d", &c, st, en, &n) != 4) {
    return false;
  }
  if (db_frequency_from_letter(c, nullptr) < 0 || !g_ascii_isdigit(st[0]) ||
      !g_ascii_isdigit(en[0]) || n <= 0) {
    return false;
  }
  e->letter = c;
  e->stobs = st;
  e->endobs = en;
  e->nobs = n;
  return true;
}

// The size of the file at path in bytes, or -1 when it cannot be examined.
int64_t file_size(const std::string &path) {
  GStatBuf sb;
  if (g_stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
    return -1;
  }
  return static_cast<int64_t>(sb.st_size);
}

// Reads the index of p, checking every entry and the total length against the binary.
int read_index(const DbPaths &p, Index *ix) {
  FILE *fp = vemzo_fopen(p.idx.c_str(), "rb");
  if (fp == nullptr) {
    vemzo_errmsg_sprintf("Couldn't open %s", p.idx.c_str());
    return E_FOPEN;
  }
  const int64_t binsize = file_size(p.bin);
  if (binsize < 0) {
    fclose(fp);
    vemzo_errmsg_sprintf("Couldn't open %s", p.bin.c_str());
    return E_FOPEN;
  }
  int err = 0;
  int64_t total = 0; // observations so far
  std::string line;
  bool too_long = false, eof = false;
  while (err == 0) {
    if (!get_line(fp, &line, NAME_LINE_MAX, &too_long, &eof)) {
      if (too_long) {
        vemzo_errmsg_sprintf("%s: database index line is too long: max is %d characters",
                             p.idx.c_str(), static_cast<int>(NAME_LINE_MAX));
        err = E_DB;
      }
      break;
    }
    if (line[0] == '#') {
      if (ix->entries.empty()) {
        ix->comments.push_back(line);
      }
      continue;
    }
    rstrip(&line);
    if (line.empty()) {
      continue;
    }
    Entry e;
    if (!to_utf8(&line)) {
      line = "invalid string";
    }
    for (char &ch : line) {
      if (ch == '\t') {
        ch = ' ';
      }
    }
    const size_t n = scan_name(line.c_str());
    if (n == 0 || (n < line.size() && line[n] != ' ')) {
      vemzo_errmsg_sprintf("%s: database parse error at '%.31s'", p.idx.c_str(), line.c_str());
      err = E_DB;
      break;
    }
    e.name.assign(line, 0, n);
    const size_t d = line.find_first_not_of(' ', n);
    if (d != std::string::npos) {
      e.descrip = line.substr(d);
    }
    if (!get_line(fp, &e.info, INFO_LINE_MAX + 1, &too_long, &eof)) {
      vemzo_errmsg_sprintf("%s: database parse error at variable '%s'", p.idx.c_str(),
                           e.name.c_str());
      err = E_DB;
      break;
    }
    rstrip(&e.info);
    if (!parse_info(&e)) {
      vemzo_errmsg_sprintf("%s: database parse error at variable '%s'", p.idx.c_str(),
                           e.name.c_str());
      err = E_DB;
      break;
    }
    total += e.nobs;
    if (total * 4 > binsize) {
      vemzo_errmsg_sprintf("%s: the index needs %lld bytes for series '%s' but %s holds %lld",
                           p.idx.c_str(), static_cast<long long>(total * 4), e.name.c_str(),
                           p.bin.c_str(), static_cast<long long>(binsize));
      err = E_DB;
      break;
    }
    ix->entries.push_back(std::move(e));
  }
  if (err == 0 && ferror(fp)) {
    vemzo_errmsg_sprintf("Couldn't read %s", p.idx.c_str());
    err = E_FOPEN;
  }
  fclose(fp);
  return err;
}

void float_to_le(float f, unsigned char *b) {
  uint32_t u;
  memcpy(&u, &f, 4);
  b[0] = static_cast<unsigned char>(u);
  b[1] = static_cast<unsigned char>(u >> 8);
  b[2] = static_cast<unsigned char>(u >> 16);
  b[3] = static_cast<unsigned char>(u >> 24);
}

// Reads n floats at byte offset off of the open binary.
int read_floats(FILE *fp, const std::string &bin, int64_t off, int n, std::vector<float> *out) {
  std::vector<unsigned char> buf(static_cast<size_t>(n) * 4);
  if (fseeko(fp, static_cast<off_t>(off), SEEK_SET) != 0 ||
      fread(buf.data(), 4, static_cast<size_t>(n), fp) != static_cast<size_t>(n)) {
    vemzo_errmsg_sprintf("Couldn't read %s", bin.c_str());
    return E_FOPEN;
  }
  out->resize(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    (*out)[static_cast<size_t>(i)] = db_float_from_le(&buf[static_cast<size_t>(i) * 4]);
  }
  return 0;
}

// Reads the values of every entry of ix from the binary of p.
int load_values(const DbPaths &p, Index *ix) {
  if (ix->entries.empty()) {
    return 0;
  }
  FILE *fp = vemzo_fopen(p.bin.c_str(), "rb");
  if (fp == nullptr) {
    vemzo_errmsg_sprintf("Couldn't open %s", p.bin.c_str());
    return E_FOPEN;
  }
  int err = 0;
  int64_t off = 0;
  for (Entry &e : ix->entries) {
    err = read_floats(fp, p.bin, off, e.nobs, &e.values);
    if (err) {
      break;
    }
    off += static_cast<int64_t>(e.nobs) * 4;
  }
  fclose(fp);
  return err;
}

// A temporary file beside path, open for writing.
FILE *temp_beside(const std::string &path, std::string *tmpname) {
  *tmpname = path + ".XXXXXX";
  const int fd = g_mkstemp(&(*tmpname)[0]);
  if (fd < 0) {
    return nullptr;
  }
  FILE *fp = fdopen(fd, "wb");
  if (fp == nullptr) {
    close(fd);
    g_unlink(tmpname->c_str());
  }
  return fp;
}

// Gives the temporary file tmp the permissions of path, or 0644 less the umask when path does
// not exist yet (mkstemp makes it 0600).
void set_mode_like(const std::string &path, const std::string &tmp) {
  GStatBuf sb;
  if (g_stat(path.c_str(), &sb) == 0) {
    chmod(tmp.c_str(), sb.st_mode & 07777);
  } else {
    const mode_t um = umask(0);
    umask(um);
    chmod(tmp.c_str(), 0644 & ~um);
  }
}

bool finish_temp(FILE *fp) {
  bool ok = fflush(fp) == 0 && !ferror(fp) && fsync(fileno(fp)) == 0;
  ok = (fclose(fp) == 0) && ok;
  return ok;
}

// Writes index and binary of ix to temporary files and renames both over those of p: the
// binary first, and when the index cannot follow the old binary is put back, so the pair on
// disk is always the old one or the new one.
int write_database(const DbPaths &p, const Index &ix) {
  int err = vemzo_check_write_target(p.bin.c_str());
  if (!err) {
    err = vemzo_check_write_target(p.idx.c_str());
  }
  if (err) {
    return err;
  }
  std::string tbin, tidx;
  FILE *fb = temp_beside(p.bin, &tbin);
  if (fb == nullptr) {
    vemzo_errmsg_sprintf("Couldn't write %s: %s", p.bin.c_str(), g_strerror(errno));
    return E_FOPEN;
  }
  FILE *fi = temp_beside(p.idx, &tidx);
  if (fi == nullptr) {
    fclose(fb);
    g_unlink(tbin.c_str());
    vemzo_errmsg_sprintf("Couldn't write %s: %s", p.idx.c_str(), g_strerror(errno));
    return E_FOPEN;
  }
  bool ok = true;
  for (const std::string &c : ix.comments) {
    ok = ok && fprintf(fi, "%s\n", c.c_str()) >= 0;
  }
  std::vector<unsigned char> buf;
  for (const Entry &e : ix.entries) {
    if (e.descrip.empty()) {
      ok = ok && fprintf(fi, "%s\n", e.name.c_str()) >= 0;
    } else {
      ok = ok && fprintf(fi, "%s  %s\n", e.name.c_str(), e.descrip.c_str()) >= 0;
    }
    ok = ok && fprintf(fi, "%s\n", e.info.c_str()) >= 0;
    buf.resize(e.values.size() * 4);
    for (size_t i = 0; i < e.values.size(); i++) {
      float_to_le(e.values[i], &buf[i * 4]);
    }
    ok = ok && (buf.empty() || fwrite(buf.data(), 1, buf.size(), fb) == buf.size());
  }
  ok = finish_temp(fb) && ok;
  ok = finish_temp(fi) && ok;
  if (!ok) {
    g_unlink(tbin.c_str());
    g_unlink(tidx.c_str());
    vemzo_errmsg_sprintf("Couldn't write %s", p.bin.c_str());
    return E_FOPEN;
  }
  // the files keep their permissions; new ones get the usual mode
  set_mode_like(p.bin, tbin);
  set_mode_like(p.idx, tidx);
  // the old binary stays reachable under a second name until the index has followed
  const std::string keep = p.bin + ".old~";
  g_unlink(keep.c_str());
  const bool had_bin = link(p.bin.c_str(), keep.c_str()) == 0;
  if (g_rename(tbin.c_str(), p.bin.c_str()) != 0) {
    vemzo_errmsg_sprintf("Couldn't write %s: %s", p.bin.c_str(), g_strerror(errno));
    g_unlink(tbin.c_str());
    g_unlink(tidx.c_str());
    if (had_bin) {
      g_unlink(keep.c_str());
    }
    return E_FOPEN;
  }
  if (g_rename(tidx.c_str(), p.idx.c_str()) != 0) {
    const int e = errno;
    if (had_bin) {
      g_rename(keep.c_str(), p.bin.c_str());
    } else {
      g_unlink(p.bin.c_str());
    }
    g_unlink(tidx.c_str());
    vemzo_errmsg_sprintf("Couldn't write %s: %s", p.idx.c_str(), g_strerror(e));
    return E_FOPEN;
  }
  if (had_bin) {
    g_unlink(keep.c_str());
  }
  return 0;
}

// The native frequency letter of dset, or 0 with the message set.
char dataset_letter(const Dataset *dset) {
  if (dset->structure == DS_CROSS_SECTION) {
    return 'U';
  }
  if (dset->structure == DS_TIME_SERIES && dset->marker_kind != MARKERS_DAILY_DATES) {
    const char c = db_frequency_letter(dset->frequency, 0);
    if (c != 0) {
      return c;
    }
  }
  vemzo_errmsg_set("A database holds annual, quarterly, monthly, daily or undated series only: "
                   "this dataset cannot be stored in one");
  return 0;
}

// The entry for series v of dset over its sample.
int make_entry(const Dataset *dset, int v, char letter, Entry *e) {
  const int t1 = dset->sample_first, t2 = dset->sample_last;
  e->name = dset->series_names[v];
  const char *label = series_get_label(dset, v);
  e->descrip = label != nullptr ? label : "";
  for (char &ch : e->descrip) {
    if (ch == '\n' || ch == '\r' || ch == '\t') {
      ch = ' ';
    }
  }
  rstrip(&e->descrip);
  if (e->descrip.size() > NAME_LINE_MAX - 4 - e->name.size()) {
    const char *s = e->descrip.c_str();
    const char *end = g_utf8_find_prev_char(s, s + NAME_LINE_MAX - 3 - e->name.size());
    e->descrip.erase(static_cast<size_t>(end - s));
  }
  e->nobs = t2 - t1 + 1;
  e->values.resize(static_cast<size_t>(e->nobs));
  for (int t = t1; t <= t2; t++) {
    const double x = dset->values[v][t];
    if (std::isfinite(x) && std::fabs(x) > FLT_MAX) {
      vemzo_errmsg_sprintf("The value of %s at observation %d is too large for a database",
                           e->name.c_str(), t + 1);
      return E_DATA;
    }
    e->values[static_cast<size_t>(t - t1)] = std::isfinite(x) ? static_cast<float>(x) : NAN;
  }
  char st[OBSLEN], en[OBSLEN];
  if (letter == 'U') {
    snprintf(st, sizeof st, "%d", t1 + 1);
    snprintf(en, sizeof en, "%d", t2 + 1);
  } else {
    ntolabel(st, t1, dset);
    ntolabel(en, t2, dset);
  }
  if (strlen(st) > 10 || strlen(en) > 10 || !g_ascii_isdigit(st[0]) || !g_ascii_isdigit(en[0])) {
    vemzo_errmsg_sprintf("The observations %s to %s cannot be written to a database", st, en);
    return E_DATA;
  }
  e->letter = letter;
  e->stobs = st;
  e->endobs = en;
  e->info = std::string(1, letter) + "  " + st + " - " + en + "  n = " + std::to_string(e->nobs);
  return 0;
}

} // namespace

DbWrapper *read_native_db(const char *fname, int *err) {
  int dummy = 0;
  if (err == nullptr) {
    err = &dummy;
  }
  *err = 0;
  if (fname == nullptr || *fname == '\0') {
    vemzo_errmsg_set("No database was given");
    *err = E_FOPEN;
    return nullptr;
  }
  const DbPaths p = db_paths(fname);
  Index ix;
  *err = read_index(p, &ix);
  if (*err) {
    return nullptr;
  }
  DbWrapper *dw = dbwrapper_new(static_cast<int>(ix.entries.size()), p.base.c_str(), DB_NATIVE);
  if (dw == nullptr) {
    *err = E_ALLOC;
    return nullptr;
  }
  long off = 0;
  for (const Entry &e : ix.entries) {
    DbSeriesInfo *s = &dw->sinfo[dw->nv];
    s->v = 1;
    s->t1 = 0;
    s->t2 = e.nobs - 1;
    g_strlcpy(s->varname, e.name.c_str(), sizeof s->varname);
    s->nobs = e.nobs;
    g_strlcpy(s->stobs, e.stobs.c_str(), sizeof s->stobs);
    g_strlcpy(s->endobs, e.endobs.c_str(), sizeof s->endobs);
    s->pd = db_frequency_from_letter(e.letter, &s->undated);
    s->offset = off;
    if (series_info_set_description(s, e.descrip.c_str())) {
      dbwrapper_destroy(dw);
      *err = E_ALLOC;
      return nullptr;
    }
    off += 4L * e.nobs;
    dw->nv++;
  }
  return dw;
}

float db_float_from_le(const unsigned char *b) {
  const uint32_t u = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                     static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  float f;
  memcpy(&f, &u, 4);
  return f;
}

int db_store_values(const std::vector<float> &v, DbSeriesInfo *sinfo, double **Z) {
  bool missing = false;
  double *dest = Z[sinfo->v] + sinfo->t1;
  for (int i = 0; i < sinfo->nobs; i++) {
    const float f = v[static_cast<size_t>(i)];
    if (std::isfinite(f)) {
      dest[i] = static_cast<double>(f);
    } else {
      dest[i] = NAN;
      missing = true;
    }
  }
  return missing ? E_MISSDATA : 0;
}

int get_native_db_data(const char *dbbase, DbSeriesInfo *sinfo, double **Z) {
  if (dbbase == nullptr || sinfo == nullptr || Z == nullptr || sinfo->nobs <= 0 ||
      sinfo->offset < 0 || sinfo->t1 < 0) {
    vemzo_errmsg_set("No database series was given");
    return E_DATA;
  }
  const DbPaths p = db_paths(dbbase);
  const int64_t size = file_size(p.bin);
  if (size < 0) {
    vemzo_errmsg_sprintf("Couldn't open %s", p.bin.c_str());
    return E_FOPEN;
  }
  if (static_cast<int64_t>(sinfo->offset) + 4 * static_cast<int64_t>(sinfo->nobs) > size) {
    vemzo_errmsg_sprintf("%s: series '%s' lies past the end of the file", p.bin.c_str(),
                         sinfo->varname);
    return E_DB;
  }
  FILE *fp = vemzo_fopen(p.bin.c_str(), "rb");
  if (fp == nullptr) {
    vemzo_errmsg_sprintf("Couldn't open %s", p.bin.c_str());
    return E_FOPEN;
  }
  std::vector<float> v;
  const int err = read_floats(fp, p.bin, sinfo->offset, sinfo->nobs, &v);
  fclose(fp);
  if (err) {
    return err;
  }
  return db_store_values(v, sinfo, Z);
}

int write_db_data(const char *fname, const int *list, OptionFlags opt, const Dataset *dset) {
  if (fname == nullptr || *fname == '\0') {
    vemzo_errmsg_set("No database was given");
    return E_FOPEN;
  }
  if (dset == nullptr || dset->values == nullptr || dset->series_count < 2) {
    vemzo_errmsg_set("There are no series to store in a database");
    return E_NODATA;
  }
  const char letter = dataset_letter(dset);
  if (letter == 0) {
    return E_PDWRONG;
  }
  std::vector<int> vars;
  const int lerr = series_list_to_write(list, dset, 1, vars);
  if (lerr) {
    return lerr;
  }
  std::string name(fname);
  if (!ends_with_ci(name, ".bin")) {
    name += ".bin";
  }
  const DbPaths p = db_paths(name.c_str());
  Index ix;
  const bool exists = file_size(p.idx) >= 0 || file_size(p.bin) >= 0;
  if (exists) {
    int err = read_index(p, &ix);
    if (!err) {
      err = load_values(p, &ix);
    }
    if (err) {
      return err;
    }
  }
  const size_t old_count = ix.entries.size();
  for (int v : vars) {
    Entry e;
    int err = make_entry(dset, v, letter, &e);
    if (err) {
      return err;
    }
    size_t at = ix.entries.size();
    // a series named twice in the list is written once
    for (size_t i = 0; i < ix.entries.size(); i++) {
      if (ix.entries[i].name == e.name) {
        at = i;
      }
    }
    if (at < old_count && !(opt & vemzo_opt('F'))) {
      vemzo_errmsg_sprintf("%s: series '%s' is already in the database", p.bin.c_str(),
                           e.name.c_str());
      return E_EXISTS;
    }
    if (at < ix.entries.size()) {
      ix.entries[at] = std::move(e);
    } else {
      ix.entries.push_back(std::move(e));
    }
  }
  return write_database(p, ix);
}

int db_delete_series_by_number(const int *list, const char *fname) {
  if (list == nullptr || list[0] < 1 || fname == nullptr) {
    vemzo_errmsg_set("No series to delete were given");
    return E_DATA;
  }
  const DbPaths p = db_paths(fname);
  Index ix;
  int err = read_index(p, &ix);
  if (!err) {
    err = load_values(p, &ix);
  }
  if (err) {
    return err;
  }
  std::vector<bool> drop(ix.entries.size(), false);
  for (int i = 1; i <= list[0]; i++) {
    if (list[i] < 0 || static_cast<size_t>(list[i]) >= ix.entries.size()) {
      vemzo_errmsg_sprintf("%s: there is no series number %d in the database", p.idx.c_str(),
                           list[i]);
      return E_DATA;
    }
    drop[static_cast<size_t>(list[i])] = true;
  }
  Index out;
  out.comments = ix.comments;
  for (size_t i = 0; i < ix.entries.size(); i++) {
    if (!drop[i]) {
      out.entries.push_back(std::move(ix.entries[i]));
    }
  }
  return write_database(p, out);
}

int db_is_writable(const char *fname) {
  if (fname == nullptr) {
    return 0;
  }
  const DbPaths p = db_paths(fname);
  // the mode bits decide, as for every writer (access() never refuses root)
  return file_size(p.bin) >= 0 && vemzo_check_write_target(p.bin.c_str()) == 0 &&
         vemzo_check_write_target(p.idx.c_str()) == 0;
}
