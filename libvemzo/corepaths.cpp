// The library's copies of the configured folders and external programs, and
// the robust covariance variants chosen by name.
#include "vemzo/corepaths.h"

#include <cstring>
#include <mutex>
#include <string>

#include <glib.h>

#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/paths.h"

namespace {

struct LibPaths {
  CorePaths p{};
  std::string x12a_dir;
  std::string tramo_dir;
  // This is only ever raised: an update without the option bit leaves an earlier true in place.
  bool english_help = false;
};

// Not recursive, so a function holding it must not call another one here that takes it.
std::mutex paths_lock;

// The record is built on the first call, so it is ready even for a caller that runs during static
// initialization.
LibPaths &lib_paths(void) {
  static LibPaths lp;
  return lp;
}

std::string dir_of(const char *path) {
  if (path == nullptr || *path == '\0') {
    return "";
  }
  char *d = g_path_get_dirname(path);
  // GLib answers "." for a bare program name, which becomes an empty string here. "/opt/x12/x12a"
  // gives "/opt/x12", while "x12a" gives "".
  std::string ret = (strcmp(d, ".") == 0) ? "" : d;
  g_free(d);
  return ret;
}

// The member of CorePaths that a settings key names, or NULL.
char *member_for_key(CorePaths &p, const char *key) {
  struct Row {
    const char *key;
    char *member;
  };
  // The rows point into the caller's p, so the table is rebuilt on each call and the result is a
  // writable buffer inside that record.
  const Row rows[] = {
      {"x12a", p.x12a},    {"tramo", p.tramo},     {"Rbin", p.rbinpath},       {"Rlib", p.rlibpath},
      {"ox", p.oxlpath},   {"octave", p.octpath},  {"stata", p.statapath},     {"python", p.pypath},
      {"julia", p.jlpath}, {"mpiexec", p.mpiexec}, {"mpi_hosts", p.mpi_hosts},
  };
  for (const Row &r : rows) {
    if (key != nullptr && strcmp(key, r.key) == 0) {
      return r.member;
    }
  }
  return nullptr;
}

// Callers store the returned position as a setting's value or branch on it, so the order of the
// names in each list matters. The match is case-sensitive, and NULL gives -1.
int index_of(const char *name, std::initializer_list<const char *> items) {
  int i = 0;
  for (const char *it : items) {
    if (name != nullptr && strcmp(name, it) == 0) {
      return i;
    }
    i++;
  }
  return -1;
}

int unknown_variant(const char *what, const char *name) {
  vemzo_errmsg_sprintf("Unknown %s covariance variant '%s'", what, name != nullptr ? name : "");
  return E_INVARG;
}

} // namespace

// The new paths are stored before the working directory is changed, so they stay in force even
// when vemzo_set_workdir returns an error.
int vemzo_update_paths(const CorePaths *paths, int opt) {
  if (paths == nullptr) {
    return E_INVARG;
  }
  {
    std::lock_guard<std::mutex> g(paths_lock);
    LibPaths &lp = lib_paths();
    // The buffers are copied whole; an unterminated member is cut at its end.
    memcpy(&lp.p, paths, sizeof lp.p);
    // Each buffer listed here must hold at least 512 bytes, because the loop writes to index 511.
    // The font buffer is terminated separately by its own size.
    char *m[] = {lp.p.vemzodir, lp.p.workdir, lp.p.x12a,    lp.p.tramo,     lp.p.rbinpath,
                 lp.p.rlibpath, lp.p.oxlpath, lp.p.octpath, lp.p.statapath, lp.p.pypath,
                 lp.p.jlpath,   lp.p.further, lp.p.mpiexec, lp.p.mpi_hosts};
    for (char *s : m) {
      s[511] = '\0';
    }
    lp.p.pngfont[sizeof lp.p.pngfont - 1] = '\0';
    lp.x12a_dir = dir_of(lp.p.x12a);
    lp.tramo_dir = dir_of(lp.p.tramo);
    if (opt & VEMZO_PATHS_ENGLISH_HELP) {
      lp.english_help = true;
    }
  }
  // This runs after the lock's block has ended and reads the caller's struct, not the shared one.
  // strnlen bounds the copy because the caller's member may lack a terminator.
  if (paths->workdir[0] != '\0') {
    std::string wd(paths->workdir, strnlen(paths->workdir, sizeof paths->workdir));
    return vemzo_set_workdir(wd.c_str());
  }
  return 0;
}

int vemzo_set_paths(const CorePaths *paths) {
  return vemzo_update_paths(paths, 0);
}

int vemzo_help_in_english(void) {
  std::lock_guard<std::mutex> g(paths_lock);
  return lib_paths().english_help ? 1 : 0;
}

// The result points into the shared record, so its text changes when the paths are updated.
const char *vemzo_x12_arima(void) {
  return lib_paths().p.x12a;
}
// The pointer belongs to a std::string that the next path update reassigns, so a caller that needs
// it for longer must copy it.
const char *vemzo_x12_arima_dir(void) {
  return lib_paths().x12a_dir.c_str();
}
const char *vemzo_tramo(void) {
  return lib_paths().p.tramo;
}
const char *vemzo_tramo_dir(void) {
  return lib_paths().tramo_dir.c_str();
}
const char *vemzo_rbin_path(void) {
  return lib_paths().p.rbinpath;
}
const char *vemzo_rlib_path(void) {
  return lib_paths().p.rlibpath;
}
const char *vemzo_oxl_path(void) {
  return lib_paths().p.oxlpath;
}
const char *vemzo_octave_path(void) {
  return lib_paths().p.octpath;
}
const char *vemzo_stata_path(void) {
  return lib_paths().p.statapath;
}
const char *vemzo_python_path(void) {
  return lib_paths().p.pypath;
}
const char *vemzo_julia_path(void) {
  return lib_paths().p.jlpath;
}
const char *vemzo_mpiexec_path(void) {
  return lib_paths().p.mpiexec;
}
const char *vemzo_mpi_hosts(void) {
  return lib_paths().p.mpi_hosts;
}
const char *vemzo_png_font(void) {
  return lib_paths().p.pngfont;
}

int set_vemzo_png_font(const char *font) {
  std::lock_guard<std::mutex> g(paths_lock);
  LibPaths &lp = lib_paths();
  // The test comes before the copy, so a refused name leaves the previous font in place.
  if (font == nullptr || strlen(font) >= sizeof lp.p.pngfont) {
    vemzo_errmsg_set("The graph font name is too long");
    return E_INVARG;
  }
  strcpy(lp.p.pngfont, font);
  return 0;
}

int vemzo_set_program_path(const char *key, const char *path) {
  std::lock_guard<std::mutex> g(paths_lock);
  LibPaths &lp = lib_paths();
  char *m = member_for_key(lp.p, key);
  if (m == nullptr) {
    vemzo_errmsg_sprintf("Unknown program path '%s'", key != nullptr ? key : "");
    return E_INVARG;
  }
  const char *src = path != nullptr ? path : "";
  // The longest accepted path is 511 characters plus the terminator. A NULL path has become "" by
  // now and clears the entry.
  if (strlen(src) >= 512) {
    vemzo_errmsg_set("The program path is too long");
    return E_INVARG;
  }
  strcpy(m, src);
  lp.x12a_dir = dir_of(lp.p.x12a);
  lp.tramo_dir = dir_of(lp.p.tramo);
  return 0;
}

// The stored value is the name's position: "HC3" gives 3 and "HC3a" gives 4. An unknown name
// leaves the setting as it was.
int set_xsect_hccme(const char *name) {
  int i = index_of(name, {"HC0", "HC1", "HC2", "HC3", "HC3a"});
  if (i < 0) {
    return unknown_variant("cross-section", name);
  }
  return libset_set_int(LIBSET_HC_VERSION, i);
}

int set_tseries_hccme(const char *name) {
  int i = index_of(name, {"HC0", "HC1", "HC2", "HC3", "HC3a", "HAC"});
  if (i < 0) {
    return unknown_variant("time-series", name);
  }
  // "HAC" must stay at position 5 in the list. It is stored as -1 with the force flag cleared,
  // whereas the HC names store their position and set the flag.
  if (i == 5) {
    libset_set_int(LIBSET_HC_TSERIES, -1);
    return libset_set_bool(LIBSET_FORCE_HC, 0);
  }
  libset_set_int(LIBSET_HC_TSERIES, i);
  return libset_set_bool(LIBSET_FORCE_HC, 1);
}

int set_panel_hccme(const char *name) {
  int i = index_of(name, {"Arellano", "PCSE", "SCC"});
  if (i < 0) {
    return unknown_variant("panel", name);
  }
  return libset_set_int(LIBSET_PANEL_ROBUST, i);
}

int set_garch_alt_vcv(const char *name) {
  int i = index_of(name, {"QML", "BW"});
  if (i < 0) {
    return unknown_variant("GARCH", name);
  }
  // 5 is the Bollerslev-Wooldridge variant; 0 the default (QML).
  return libset_set_int(LIBSET_GARCH_VCV, i == 1 ? 5 : 0);
}
