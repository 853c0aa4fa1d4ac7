// Library settings: one table of keys, names, types, defaults and ranges,
// with values shared by the process behind a mutex.
#include "vemzo/libset.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <glib.h>

#include "vemzo/distributions.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"

namespace {

// One row describes one setting. Values of all three types are kept as double, which holds every
// int exactly, so a single array and a single range check serve them all.
struct SettingDef {
  int key;
  const char *name;
  int type;
  double def; // default (0/1 for Booleans)
  double min; // allowed range for numbers
  double max;
};

// A row's position is also the index of its value in g_values. Lookups by key or name stop at the
// first match, so both must be unique in the table.
const SettingDef settings[] = {
    {LIBSET_USE_CWD, "use_cwd", LIBSET_TYPE_BOOL, 0, 0, 1},
    {LIBSET_ECHO_ON, "echo", LIBSET_TYPE_BOOL, 1, 0, 1},
    {LIBSET_MESSAGES_ON, "messages", LIBSET_TYPE_BOOL, 1, 0, 1},
    {LIBSET_WARNINGS_ON, "warnings", LIBSET_TYPE_BOOL, 1, 0, 1},
    {LIBSET_SKIP_MISSING, "skip_missing", LIBSET_TYPE_BOOL, 0, 0, 1},
    {LIBSET_HALT_ON_ERR, "halt_on_error", LIBSET_TYPE_BOOL, 1, 0, 1},
    {LIBSET_FORCE_HC, "force_hc", LIBSET_TYPE_BOOL, 0, 0, 1},
    {LIBSET_USE_LBFGS, "lbfgs", LIBSET_TYPE_BOOL, 0, 0, 1},
    {LIBSET_SHELL_OK, "shell_ok", LIBSET_TYPE_BOOL, 0, 0, 1},
    {LIBSET_VERBOSE_INCLUDE, "verbose_include", LIBSET_TYPE_BOOL, 0, 0, 1},
    {LIBSET_ROBUST_Z, "robust_z", LIBSET_TYPE_BOOL, 0, 0, 1},
    {LIBSET_PROTECT_LISTS, "protect_lists", LIBSET_TYPE_BOOL, 0, 0, 1},
    {LIBSET_GARCH_VCV, "garch_vcv", LIBSET_TYPE_INT, 0, 0, 6},
    {LIBSET_HAC_KERNEL, "hac_kernel", LIBSET_TYPE_INT, 0, 0, 2},
    {LIBSET_HAC_LAG, "hac_lag", LIBSET_TYPE_INT, -1, -2, INT_MAX},
    {LIBSET_HC_VERSION, "hc_version", LIBSET_TYPE_INT, 1, 0, 5},
    {LIBSET_PANEL_ROBUST, "panel_robust", LIBSET_TYPE_INT, 0, 0, 2},
    {LIBSET_HC_TSERIES, "hc_tseries", LIBSET_TYPE_INT, -1, -1, 4},
    {LIBSET_DIGITS, "digits", LIBSET_TYPE_INT, 6, 1, 15},
    {LIBSET_LBFGS_MEM, "lbfgs_mem", LIBSET_TYPE_INT, 8, 3, 20},
    {LIBSET_BFGS_MAXITER, "bfgs_maxiter", LIBSET_TYPE_INT, -1, -1, INT_MAX},
    {LIBSET_BOOTREP, "bootrep", LIBSET_TYPE_INT, 1999, 1, INT_MAX},
    {LIBSET_BHHH_MAXITER, "bhhh_maxiter", LIBSET_TYPE_INT, 500, 1, INT_MAX},
    {LIBSET_BFGS_TOLER, "bfgs_toler", LIBSET_TYPE_DOUBLE, 1.0e-7, 1.0e-20, 1.0},
    {LIBSET_BHHH_TOLER, "bhhh_toler", LIBSET_TYPE_DOUBLE, 1.0e-6, 1.0e-20, 1.0},
    {LIBSET_NADARWAT_TRIM, "nadarwat_trim", LIBSET_TYPE_DOUBLE, 4.0, 0.0, 1000.0},
    {LIBSET_PLOT_COLLECTION, "plot_collection", LIBSET_TYPE_INT, 0, 0, 2},
    {LIBSET_MP_BITS, "mp_bits", LIBSET_TYPE_INT, 256, 256, 8192},
    {LIBSET_CSV_DIGITS, "csv_digits", LIBSET_TYPE_INT, 15, 1, 17},
    {LIBSET_MAX_VERBOSE, "max_verbose", LIBSET_TYPE_INT, 0, 0, 2},
    {LIBSET_OPTIMIZER, "optimizer", LIBSET_TYPE_INT, -1, -1, 2},
};

// Taken from the table, so a new row enlarges g_values, the saved states and the written script
// without further changes.
constexpr int n_settings = sizeof settings / sizeof settings[0];

// Guards g_values, g_loaded and g_pushed. The settings table is constant and is read without it.
// The mutex is not recursive, so code that holds it must not call get_value or set_value.
std::mutex g_mutex;
double g_values[n_settings];
// False until the defaults are first copied in. Each function that reads or changes single values
// checks it under the lock, so settings work even before libset_restore_defaults has been called.
bool g_loaded = false;
// Saved copies of g_values, innermost last (push_program_state).
std::vector<std::vector<double>> g_pushed;

// Caller holds g_mutex.
void load_defaults_locked() {
  for (int i = 0; i < n_settings; i++) {
    g_values[i] = settings[i].def;
  }
  g_loaded = true;
}

int find_index(int key) {
  for (int i = 0; i < n_settings; i++) {
    if (settings[i].key == key) {
      return i;
    }
  }
  return -1;
}

const char *type_name(int type) {
  switch (type) {
  case LIBSET_TYPE_BOOL:
    return "Boolean";
  case LIBSET_TYPE_INT:
    return "integer";
  default:
    return "real";
  }
}

// Index of key when it exists with the given type; else -1 with the message
// set and *err (may be NULL) the code.
int checked_index(int key, int type, int *err) {
  // Works on the constant table alone, so callers run it before they take the lock. The type must
  // match exactly: an integer setting cannot be read or set through the Boolean or real functions.
  int i = find_index(key);
  int e = 0;
  if (i < 0) {
    vemzo_errmsg_sprintf("Unknown library setting %d", key);
    e = E_UNKVAR;
  } else if (settings[i].type != type) {
    vemzo_errmsg_sprintf("The library setting %s (%d) is not a %s setting", settings[i].name, key,
                         type_name(type));
    e = E_TYPES;
    i = -1;
  }
  if (err != nullptr) {
    *err = e;
  }
  return i;
}

// An unknown key or a wrong type yields the fallback, with the error message set by checked_index
// as the only other sign of failure.
double get_value(int key, int type, double fallback) {
  int i = checked_index(key, type, nullptr);
  if (i < 0) {
    return fallback;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_loaded) {
    load_defaults_locked();
  }
  return g_values[i];
}

int set_value(int key, int type, double value) {
  int err = 0;
  int i = checked_index(key, type, &err);
  if (i < 0) {
    return err;
  }
  const SettingDef &s = settings[i];
  // NaN needs its own test because both comparisons are false for it. A refused value leaves the
  // old one in place: 16 for "digits" (1 to 15) returns E_INVARG and the setting stays as it was.
  if (std::isnan(value) || value < s.min || value > s.max) {
    // Integer limits are printed with "%.0f" because "%g" would show INT_MAX as 2.14748e+09
    // instead of 2147483647.
    if (type == LIBSET_TYPE_DOUBLE) {
      vemzo_errmsg_sprintf("%g is out of range for %s (%g to %g)", value, s.name, s.min, s.max);
    } else {
      vemzo_errmsg_sprintf("%.0f is out of range for %s (%.0f to %.0f)", value, s.name, s.min,
                           s.max);
    }
    return E_INVARG;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_loaded) {
    load_defaults_locked();
  }
  g_values[i] = value;
  return 0;
}

// Accepts on/true/1 and off/false/0, the words in either case. Anything else returns false and
// leaves *v alone.
bool parse_bool(const char *s, double *v) {
  if (g_ascii_strcasecmp(s, "on") == 0 || g_ascii_strcasecmp(s, "true") == 0 ||
      strcmp(s, "1") == 0) {
    *v = 1;
    return true;
  }
  if (g_ascii_strcasecmp(s, "off") == 0 || g_ascii_strcasecmp(s, "false") == 0 ||
      strcmp(s, "0") == 0) {
    *v = 0;
    return true;
  }
  return false;
}

bool parse_int(const char *s, double *v) {
  errno = 0;
  char *end = nullptr;
  long n = strtol(s, &end, 10);
  // Refuses text without digits, trailing characters ("12x") and overflow. The INT_MIN and INT_MAX
  // tests matter where long is wider than int, since strtol then accepts values that the later
  // cast to int could not hold.
  if (end == s || *end != '\0' || errno == ERANGE || n < INT_MIN || n > INT_MAX) {
    return false;
  }
  *v = static_cast<double>(n);
  return true;
}

bool parse_double(const char *s, double *v) {
  errno = 0;
  char *end = nullptr;
  double d = g_ascii_strtod(s, &end); // decimal point whatever the locale
  // strtod also understands "inf" and "nan", which isfinite turns away. ERANGE catches numbers too
  // large for a double.
  if (end == s || *end != '\0' || errno == ERANGE || !std::isfinite(d)) {
    return false;
  }
  *v = d;
  return true;
}

// The shortest of "%.15g" to "%.17g" (decimal point whatever the locale)
// that reads back as exactly v.
const char *shortest_exact(char *buf, size_t size, double v) {
  // 0.1 already reads back from 15 digits, while 1/3 needs 16. Seventeen digits are enough for any
  // finite double, so buf holds an exact form even when the loop runs to its end.
  const char *formats[] = {"%.15g", "%.16g", "%.17g"};
  for (const char *f : formats) {
    g_ascii_formatd(buf, static_cast<int>(size), f, v);
    if (g_ascii_strtod(buf, nullptr) == v) {
      break;
    }
  }
  return buf;
}

} // namespace

int libset_get_bool(int key) {
  return get_value(key, LIBSET_TYPE_BOOL, 0) != 0 ? 1 : 0;
}

int libset_get_int(int key) {
  return static_cast<int>(get_value(key, LIBSET_TYPE_INT, 0));
}

double libset_get_double(int key) {
  // NAN marks failure here because 0 can be a valid value, as the range of "nadarwat_trim" shows.
  return get_value(key, LIBSET_TYPE_DOUBLE, NAN);
}

int libset_set_bool(int key, int value) {
  // Any non-zero value is stored as 1, so the range check cannot refuse it.
  return set_value(key, LIBSET_TYPE_BOOL, value != 0 ? 1 : 0);
}

int libset_set_int(int key, int value) {
  return set_value(key, LIBSET_TYPE_INT, value);
}

int libset_set_double(int key, double value) {
  return set_value(key, LIBSET_TYPE_DOUBLE, value);
}

int libset_key_type(int key) {
  int i = find_index(key);
  return i < 0 ? 0 : settings[i].type;
}

// Ignores case. Returns -1 for NULL or an unknown name, which libset_read_script relies on to skip
// settings it does not know.
int libset_key_by_name(const char *name) {
  if (name == nullptr) {
    return -1;
  }
  for (const SettingDef &s : settings) {
    if (g_ascii_strcasecmp(s.name, name) == 0) {
      return s.key;
    }
  }
  return -1;
}

const char *libset_key_name(int key) {
  int i = find_index(key);
  return i < 0 ? nullptr : settings[i].name;
}

// Saves a copy of all the values on a stack, to be taken back by a matching pop_program_state. The
// generator's seed is not part of the copy.
int push_program_state(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_loaded) {
    load_defaults_locked();
  }
  try {
    // The exception is turned into an error code here so that it does not reach the caller. The
    // stack is unchanged when the allocation fails.
    g_pushed.emplace_back(g_values, g_values + n_settings);
  } catch (const std::bad_alloc &) {
    vemzo_errmsg_set("Out of memory saving the program state");
    return E_ALLOC;
  }
  return 0;
}

int pop_program_state(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_pushed.empty()) {
    vemzo_errmsg_set("No saved program state to restore");
    return E_DATA;
  }
  // No check of g_loaded is needed: a saved state exists only after a push, and the push loaded
  // the defaults first.
  std::copy(g_pushed.back().begin(), g_pushed.back().end(), g_values);
  g_pushed.pop_back();
  return 0;
}

// Resets the current values only. States saved by push_program_state stay on the stack and can
// still be restored.
void libset_restore_defaults(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  load_defaults_locked();
}

// Writes one "set NAME VALUE" line per setting, in table order, then the seed. This is the form
// libset_read_script accepts, so the two must change together.
int libset_write_script(const char *path) {
  std::string text = "# library settings\n";
  {
    // The lock covers only the building of the text, so all values come from one moment and other
    // threads do not wait for the file to be written.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded) {
      load_defaults_locked();
    }
    for (int i = 0; i < n_settings; i++) {
      const SettingDef &s = settings[i];
      char num[G_ASCII_DTOSTR_BUF_SIZE];
      const char *value;
      if (s.type == LIBSET_TYPE_BOOL) {
        value = g_values[i] != 0 ? "on" : "off";
      } else if (s.type == LIBSET_TYPE_INT) {
        g_snprintf(num, sizeof num, "%d", static_cast<int>(g_values[i]));
        value = num;
      } else {
        // The shortest exact form keeps the script readable, yet reading it back restores the same
        // double: the default of "bfgs_toler" is written as 1e-07.
        value = shortest_exact(num, sizeof num, g_values[i]);
      }
      text += "set ";
      text += s.name;
      text += ' ';
      text += value;
      text += '\n';
    }
  }
  // The generator's seed is set by "set" too, though it lives with the generator.
  text += "set seed " + std::to_string(vemzo_rand_get_seed()) + "\n";
  return vemzo_write_file_atomic(path, text.data(), text.size(), nullptr);
}

// Applies lines as it goes and stops at the first error. Settings from earlier lines then stay
// changed; a caller that needs all or nothing can bracket the call with push_program_state and
// pop_program_state.
int libset_read_script(const char *path) {
  char *contents = nullptr;
  GError *gerr = nullptr;
  // With a NULL path the file call is skipped and gerr stays null, which is why the message and
  // the cleanup both test it.
  if (path == nullptr || !g_file_get_contents(path, &contents, nullptr, &gerr)) {
    vemzo_errmsg_sprintf("Couldn't read %s: %s", path != nullptr ? path : "",
                         gerr != nullptr ? gerr->message : "no file name");
    if (gerr != nullptr) {
      g_error_free(gerr);
    }
    return E_FOPEN;
  }
  char **lines = g_strsplit(contents, "\n", -1);
  g_free(contents);
  int err = 0;
  for (int ln = 0; lines[ln] != nullptr && err == 0; ln++) {
    // Strips in place, so the line still belongs to lines and is freed with it. This also removes
    // the carriage return of files with CRLF line ends.
    char *line = g_strstrip(lines[ln]);
    if (*line == '\0' || *line == '#') {
      continue;
    }
    char **words = g_strsplit_set(line, " \t", -1);
    // Drop the empty words that runs of blanks leave.
    int n = 0;
    // "set  digits 4" splits into "set", "", "digits", "4". Kept words move down and empty ones
    // are freed at once; the new terminator at n then lets g_strfreev free each kept word exactly
    // once.
    for (int i = 0; words[i] != nullptr; i++) {
      if (*words[i] != '\0') {
        words[n++] = words[i];
      } else {
        g_free(words[i]);
      }
    }
    words[n] = nullptr;
    // The count is tested first, so the branches below can use words[1] and words[2] freely. A
    // value therefore cannot contain blanks.
    if (n != 3 || strcmp(words[0], "set") != 0) {
      vemzo_errmsg_sprintf("%s, line %d: expected \"set NAME VALUE\": %s", path, ln + 1, line);
      // The seed is handled before the table lookup because it has no row there and would be
      // skipped as unknown.
      err = E_PARSE;
    } else if (strcmp(words[1], "seed") == 0) {
      char *end = nullptr;
      guint64 seed = g_ascii_strtoull(words[2], &end, 10);
      // g_ascii_strtoull accepts a minus sign and wraps the result, so the sign is refused
      // explicitly. The upper bound is the largest 32-bit value, which makes the cast below
      // lossless.
      if (end == words[2] || *end != '\0' || *words[2] == '-' || seed > 4294967295ull) {
        vemzo_errmsg_sprintf("%s, line %d: invalid seed: %s", path, ln + 1, words[2]);
        err = E_PARSE;
      } else {
        vemzo_rand_set_seed(static_cast<uint32_t>(seed));
      }
    } else {
      int key = libset_key_by_name(words[1]);
      // An unknown name gives only a warning and err stays 0, so the remaining lines are still
      // read.
      if (key < 0) {
        vemzo_warnmsg_sprintf("%s, line %d: unknown setting %s skipped", path, ln + 1, words[1]);
      } else {
        int type = libset_key_type(key);
        double v = 0;
        bool ok = type == LIBSET_TYPE_BOOL  ? parse_bool(words[2], &v)
                  : type == LIBSET_TYPE_INT ? parse_int(words[2], &v)
                                            : parse_double(words[2], &v);
        if (!ok) {
          vemzo_errmsg_sprintf("%s, line %d: invalid value for %s: %s", path, ln + 1, words[1],
                               words[2]);
          err = E_PARSE;
        } else {
          // The parsers check only the form of the value. The setting's own range is checked here,
          // and a refusal ends the loop through err.
          err = set_value(key, type, v);
        }
      }
    }
    g_strfreev(words);
  }
  g_strfreev(lines);
  return err;
}

int get_vemzo_digits(void) {
  return libset_get_int(LIBSET_DIGITS);
}

int set_vemzo_digits(int digits) {
  return libset_set_int(LIBSET_DIGITS, digits);
}
