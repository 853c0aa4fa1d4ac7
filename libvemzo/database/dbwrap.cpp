// The records of a database request, frequency letters, and the current database.
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>

#include "vemzo/dbread.h"
#include "vemzo/errors.h"
#include "vemzo/print.h"

// Allocates, grows and frees the records that describe the series of a database, converts between
// frequencies and letters, and keeps the process-wide current database. Record slots start zeroed
// and nalloc counts them all, so growing and freeing work whether or not a slot was filled.
// Choosing a file database reads it through its own reader as a check, discards the records and
// remembers only the name and kind for later queries.
DbWrapper *dbwrapper_new(int n, const char *fname, int kind) {
  if (n < 0) {
    return nullptr;
  }
  auto *dw = static_cast<DbWrapper *>(calloc(1, sizeof(DbWrapper)));
  if (dw == nullptr) {
    return nullptr;
  }
  dw->kind = kind;
  if (fname != nullptr) {
    dw->fname = g_strdup(fname);
  }
  if (n > 0) {
    dw->sinfo = static_cast<DbSeriesInfo *>(calloc(n, sizeof(DbSeriesInfo)));
    if (dw->sinfo == nullptr) {
      // nalloc is still 0 here, so the cleanup loop never touches the null sinfo.
      dbwrapper_destroy(dw);
      return nullptr;
    }
    dw->nalloc = n;
  }
  return dw;
}

void dbwrapper_destroy(DbWrapper *dw) {
  if (dw == nullptr) {
    return;
  }
  // Runs over nalloc rather than the filled count; an unused slot has a null descrip, which free
  // ignores.
  for (int i = 0; i < dw->nalloc; i++) {
    free(dw->sinfo[i].descrip);
  }
  free(dw->sinfo);
  g_free(dw->fname);
  free(dw);
}

int dbwrapper_expand(DbWrapper *dw, int n) {
  if (dw == nullptr || n < 0) {
    return E_DATA;
  }
  if (n <= dw->nalloc) {
    return 0;
  }
  // The result goes to s first, so that on failure dw still owns its old block.
  auto *s = static_cast<DbSeriesInfo *>(realloc(dw->sinfo, n * sizeof(DbSeriesInfo)));
  if (s == nullptr) {
    return E_ALLOC;
  }
  // Growing from 4 to 10 clears the six records from index 4; otherwise dbwrapper_destroy would
  // free garbage pointers.
  memset(s + dw->nalloc, 0, (n - dw->nalloc) * sizeof(DbSeriesInfo));
  dw->sinfo = s;
  dw->nalloc = n;
  return 0;
}

int series_info_set_description(DbSeriesInfo *sinfo, const char *s) {
  // s must not point into the old description, which is released before the copy.
  free(sinfo->descrip);
  sinfo->descrip = nullptr;
  if (s != nullptr) {
    sinfo->descrip = strdup(s);
    if (sinfo->descrip == nullptr) {
      return E_ALLOC;
    }
  }
  return 0;
}

char db_frequency_letter(int pd, int undated) {
  if (undated) {
    return 'U';
  }
  switch (pd) {
  case 1:
    return 'A';
  case 4:
    return 'Q';
  case 12:
    return 'M';
  case 5:
    return 'B';
  case 6:
    return 'S';
  case 7:
    return 'D';
  default:
    return 0;
  }
}

// 'U' yields 1 just as 'A' does, so only *undated tells them apart; an unknown letter, lower case
// included, yields -1.
int db_frequency_from_letter(char c, int *undated) {
  int u = 0;
  int pd = -1;
  switch (c) {
  case 'A':
    pd = 1;
    break;
  case 'Q':
    pd = 4;
    break;
  case 'M':
    pd = 12;
    break;
  case 'B':
    pd = 5;
    break;
  case 'S':
    pd = 6;
    break;
  case 'D':
    pd = 7;
    break;
  case 'U':
    pd = 1;
    u = 1;
    break;
  default:
    break;
  }
  if (undated != nullptr) {
    *undated = u;
  }
  return pd;
}

namespace {

// The current database of the "data" command, for the whole process (the programs are
// single-threaded; the editor's worker runs one script at a time).
std::string current_db;
int current_kind = 0;

bool has_suffix(const std::string &s, const char *suf) {
  const size_t n = strlen(suf);
  return s.size() >= n && g_ascii_strcasecmp(s.c_str() + s.size() - n, suf) == 0;
}

} // namespace

const char *get_db_name(void) {
  return current_db.c_str();
}

int get_db_kind(void) {
  return current_db.empty() ? 0 : current_kind;
}

// A failed call leaves the previous database current, because the globals change only once the new
// one is accepted.
int set_db_name(const char *fname, int kind, PrintBuffer *prn) {
  if (fname == nullptr || *fname == '\0') {
    current_db.clear();
    current_kind = 0;
    return 0;
  }
  std::string name(fname);
  int err = 0;
  DbWrapper *dw = nullptr;
  if (kind == DB_NATIVE) {
    if (!has_suffix(name, ".bin")) {
      name += ".bin";
    }
    dw = read_native_db(name.c_str(), &err);
  } else if (kind == DB_RATS || kind == DB_PCGIVE) {
    std::string idx = name;
    // PcGive splits a database in two: "x" or "x.bn7" opens "x.in7" here, while name keeps the
    // ".bn7" form.
    if (kind == DB_PCGIVE) {
      if (has_suffix(idx, ".bn7")) {
        idx.erase(idx.size() - 4);
      } else {
        name += ".bn7";
      }
      idx += ".in7";
    }
    FILE *fp = fopen(idx.c_str(), "rb");
    if (fp == nullptr) {
      vemzo_errmsg_sprintf("Couldn't open %s", idx.c_str());
      return E_FOPEN;
    }
    dw = kind == DB_RATS ? read_rats_db(name.c_str(), fp) : read_pcgive_db(name.c_str(), fp);
    fclose(fp);
    if (dw == nullptr) {
      err = E_DB;
    }
  } else if (kind == DB_DBNOMICS) {
    // nothing to read beforehand: each "data" asks the service
    current_db = "dbnomics";
    current_kind = kind;
    if (prn != nullptr) {
      pprintf(prn, "%s\n", current_db.c_str());
    }
    return 0;
  } else {
    vemzo_errmsg_sprintf("Databases of kind %d are not available yet", kind);
    return E_NOTIMP;
  }
  if (dw == nullptr) {
    return err != 0 ? err : E_DB;
  }
  dbwrapper_destroy(dw);
  current_db = name;
  current_kind = kind;
  if (prn != nullptr) {
    pprintf(prn, "%s\n", name.c_str());
  }
  return 0;
}
