// PcGive databases: a text index (".in7") that names each series with its first and last
// period, frequency and byte offset, and a binary file (".bn7") of 8-byte little-endian values.
// Every offset and count in the index is checked against the size of the binary.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include "libvemzo/database/foreign_db.h"
#include "vemzo/dbread.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"

namespace {

// PcGive's code for a missing value.
constexpr double PCGIVE_MISSING = -9999.99;
// Longest index line read; a longer one makes the index broken.
constexpr size_t MAX_LINE = 4096;

// path without a ".in7" or ".bn7" ending, plus ext.
std::string sibling(const char *path, const char *ext) {
  std::string s(path);
  if (s.size() > 4) {
    const std::string tail = s.substr(s.size() - 4);
    if (g_ascii_strcasecmp(tail.c_str(), ".in7") == 0 ||
        g_ascii_strcasecmp(tail.c_str(), ".bn7") == 0) {
      s.erase(s.size() - 4);
    }
  }
  return s + ext;
}

// One line of fp without its line end into *line; 0 at the end of the file, -1 when the
// line is longer than MAX_LINE.
int read_line(FILE *fp, std::string *line) {
  line->clear();
  int c;
  while ((c = fgetc(fp)) != EOF && c != '\n') {
    if (line->size() == MAX_LINE) {
      return -1;
    }
    line->push_back(static_cast<char>(c));
  }
  if (c == EOF && line->empty()) {
    return 0;
  }
  if (!line->empty() && line->back() == '\r') {
    line->pop_back();
  }
  return 1;
}

// Splits s at blanks and tabs.
std::vector<std::string> words(const std::string &s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) {
      i++;
    }
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') {
      j++;
    }
    if (j > i) {
      out.push_back(s.substr(i, j - i));
    }
    i = j;
  }
  return out;
}

// The whole word w as a number from lo to hi into *x.
bool get_long(const std::string &w, long lo, long hi, long *x) {
  errno = 0;
  char *end = nullptr;
  const long v = strtol(w.c_str(), &end, 10);
  if (errno != 0 || end == w.c_str() || *end != '\0' || v < lo || v > hi) {
    return false;
  }
  *x = v;
  return true;
}

bool valid_name(const std::string &s) {
  if (s.empty() || s.size() >= static_cast<size_t>(DB_VNAMELEN)) {
    return false;
  }
  for (const char c : s) {
    if (c <= ' ' || c > '~') {
      return false;
    }
  }
  return true;
}

// A series line ">NAME Y0 P0 Y1 P1 FREQ FILE OFFSET" into sinfo; false with the message set.
bool parse_series_line(const char *path, const std::string &line, long binsize,
                       DbSeriesInfo *sinfo) {
  const std::vector<std::string> w = words(line.substr(1));
  const std::string name = w.empty() ? std::string() : w[0];
  if (w.size() != 8 || !valid_name(name)) {
    vemzo_errmsg_sprintf("%s: broken PcGive index: bad series line \"%.40s\"", path, line.c_str());
    return false;
  }
  long y0, p0, y1, p1, pd, off;
  if (!get_long(w[1], 1, 9999, &y0) || !get_long(w[2], 1, 9999, &p0) ||
      !get_long(w[3], 1, 9999, &y1) || !get_long(w[4], 1, 9999, &p1) ||
      !get_long(w[5], 1, 9999, &pd) || !get_long(w[7], 0, LONG_MAX, &off)) {
    vemzo_errmsg_sprintf("%s: broken PcGive index: bad numbers for series %s", path, name.c_str());
    return false;
  }
  std::strcpy(sinfo->varname, name.c_str());
  const long nobs = pd == 1 ? y1 - y0 + 1 : (y1 - y0) * pd + (p1 - p0) + 1;
  if (pd != 1 && pd != 4 && pd != 12) {
    vemzo_errmsg_sprintf("%s: series %s has %ld periods a year, which cannot be read", path,
                         name.c_str(), pd);
    return false;
  }
  if (nobs < 1 || (pd > 1 && (p0 > pd || p1 > pd))) {
    vemzo_errmsg_sprintf("%s: broken PcGive index: series %s has an invalid first or last "
                         "period",
                         path, name.c_str());
    return false;
  }
  // the values must lie in the binary
  if (off > binsize || nobs > (binsize - off) / 8) {
    vemzo_errmsg_sprintf("%s: broken PcGive index: series %s lies beyond the end of its data "
                         "file",
                         path, name.c_str());
    return false;
  }
  if (foreign_db_labels(path, sinfo->varname, static_cast<int>(pd), static_cast<int>(y0),
                        static_cast<int>(p0), 0, static_cast<int>(nobs), sinfo->stobs,
                        sinfo->endobs) != 0) {
    return false;
  }
  sinfo->nobs = static_cast<int>(nobs);
  sinfo->pd = static_cast<int>(pd);
  sinfo->undated = 0;
  sinfo->offset = off;
  return true;
}

// The text of a comment line ("; text") without its marker and surrounding blanks.
std::string comment_text(const std::string &line) {
  size_t i = 1;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
    i++;
  }
  std::string s = line.substr(i);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.pop_back();
  }
  return s;
}

} // namespace

DbWrapper *read_pcgive_db(const char *path, FILE *fp) {
  if (path == nullptr || fp == nullptr) {
    vemzo_errmsg_set("No PcGive index was given");
    return nullptr;
  }
  const std::string idxname = sibling(path, ".in7");
  const std::string binname = sibling(path, ".bn7");
  FILE *bin = vemzo_fopen(binname.c_str(), "rb");
  if (bin == nullptr) {
    vemzo_errmsg_sprintf("Couldn't open %s", binname.c_str());
    return nullptr;
  }
  const long binsize = foreign_db_file_size(bin);
  fclose(bin);
  if (binsize < 0) {
    vemzo_errmsg_sprintf("Couldn't read %s", binname.c_str());
    return nullptr;
  }

  std::string line;
  int got = read_line(fp, &line);
  if (got <= 0 || line.compare(0, 7, "pcgive ") != 0) {
    vemzo_errmsg_sprintf("%s: not a PcGive index (it must begin with \"pcgive\")", idxname.c_str());
    return nullptr;
  }
  DbWrapper *dw = dbwrapper_new(0, path, DB_PCGIVE);
  if (dw == nullptr) {
    vemzo_errmsg_sprintf("%s: out of memory reading the PcGive index", idxname.c_str());
    return nullptr;
  }
  // a comment line describes the series above it when that has no description yet
  bool described = true;
  while ((got = read_line(fp, &line)) > 0) {
    if (line[0] == '>') {
      if (dbwrapper_expand(dw, dw->nv + 1) != 0) {
        vemzo_errmsg_sprintf("%s: out of memory reading the PcGive index", idxname.c_str());
        break;
      }
      if (!parse_series_line(idxname.c_str(), line, binsize, &dw->sinfo[dw->nv])) {
        break;
      }
      dw->nv++;
      described = false;
    } else if (line[0] == ';' && !described) {
      const std::string text = comment_text(line);
      if (!text.empty()) {
        if (series_info_set_description(&dw->sinfo[dw->nv - 1], foreign_db_utf8(text).c_str()) !=
            0) {
          vemzo_errmsg_sprintf("%s: out of memory reading the PcGive index", idxname.c_str());
          break;
        }
        described = true;
      }
    }
  }
  if (got < 0) {
    vemzo_errmsg_sprintf("%s: broken PcGive index: a line is longer than %zu characters",
                         idxname.c_str(), MAX_LINE);
  } else if (got == 0 && dw->nv == 0) {
    vemzo_errmsg_sprintf("%s: the PcGive index lists no series", idxname.c_str());
  } else if (got == 0) {
    return dw;
  }
  dbwrapper_destroy(dw);
  return nullptr;
}

int get_pcgive_db_data(const char *dbbase, DbSeriesInfo *sinfo, double **Z) {
  if (dbbase == nullptr || sinfo == nullptr || Z == nullptr || Z[sinfo->v] == nullptr) {
    vemzo_errmsg_set("No PcGive series was given");
    return E_DATA;
  }
  const std::string binname = sibling(dbbase, ".bn7");
  FILE *fp = vemzo_fopen(binname.c_str(), "rb");
  if (fp == nullptr) {
    vemzo_errmsg_sprintf("Couldn't open %s", binname.c_str());
    return E_FOPEN;
  }
  const long size = foreign_db_file_size(fp);
  const long nobs = sinfo->nobs;
  if (size < 0 || nobs < 1 || sinfo->offset < 0 || sinfo->offset > size ||
      nobs > (size - sinfo->offset) / 8 || fseek(fp, sinfo->offset, SEEK_SET) != 0) {
    vemzo_errmsg_sprintf("%s: series %s does not lie in the data file", binname.c_str(),
                         sinfo->varname);
    fclose(fp);
    return E_DB;
  }
  double *x = Z[sinfo->v] + sinfo->t1;
  bool missing = false;
  unsigned char b[8];
  for (long t = 0; t < nobs; t++) {
    if (fread(b, 1, 8, fp) != 8) {
      vemzo_errmsg_sprintf("%s: could not read series %s", binname.c_str(), sinfo->varname);
      fclose(fp);
      return E_DB;
    }
    const double v = foreign_db_f64le(b);
    if (std::isnan(v) || v == PCGIVE_MISSING) {
      x[t] = NAN;
      missing = true;
    } else {
      x[t] = v;
    }
  }
  fclose(fp);
  return missing ? E_MISSDATA : 0;
}
