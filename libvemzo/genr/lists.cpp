// Series lists as text (names, lag orders, integers) and named lists kept in
// the store of user variables.
#include "libvemzo/genr/genr_internal.h"

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>

#include <glib.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns series lists, int arrays with the count in element 0 and the terms from element 1, into
// text and back, and stores named copies as user variables. Both formats with names go through
// names_text, while lags have a braced format of their own; reading takes either integers or
// series names. Strings and lists returned belong to the caller. Null means failure, and the code
// goes out through set_err because err may be null.
void set_err(int *err, int e) {
  if (err)
    *err = e;
}

// The name of series v for a list text, or NULL with the message set when
// v is no series of dset.
const char *list_series_name(const int *list, int i, const Dataset *dset) {
  int v = list[i];
  if (dset == nullptr || v < 0 || v >= dset->series_count) {
    vemzo_errmsg_sprintf("list term %d: series %d does not exist", i, v);
    return nullptr;
  }
  return dset->series_names[v];
}

char *names_text(const int *list, const Dataset *dset, const char *sep, bool lead, int *err) {
  set_err(err, 0);
  std::string out;
  int n = list ? list[0] : 0;
  // With lead, series x and y give " x y"; without it, "x y". A list separator clears first too,
  // so the name after it is set apart from it: "x ; y".
  bool first = true;
  for (int i = 1; i <= n; i++) {
    if (list[i] == VEMZO_LISTSEP) {
      out += " ;";
      first = false;
      continue;
    }
    const char *name = list_series_name(list, i, dset);
    if (name == nullptr) {
      set_err(err, E_DATA);
      return nullptr;
    }
    if (!first || lead)
      out += first ? " " : sep;
    out += name;
    first = false;
  }
  return g_strdup(out.c_str());
}

// Reads the integer at *p (an optional sign and digits) and moves past it.
bool read_int(const char *&p, int &k) {
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(p, &end, 10);
  // A long can hold values an int cannot, so ERANGE alone is not enough; on failure p and k keep
  // their old values.
  if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
    return false;
  k = (int)v;
  p = end;
  return true;
}

bool is_list_blank(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r';
}

} // namespace

char *vemzo_list_to_string(const int *list, const Dataset *dset, int *err) {
  return names_text(list, dset, " ", true, err);
}

char *vemzo_list_to_compact_string(const int *list, const Dataset *dset, int commas, int *err) {
  // Names one after the other: with commas for the arguments of a function
  // call ("x, y, z"), else with blanks.
  return names_text(list, dset, commas ? ", " : " ", false, err);
}

char *vemzo_list_to_lags_string(const int *list, int *err) {
  set_err(err, 0);
  int n = list ? list[0] : 0;
  if (n < 1) {
    vemzo_errmsg_set("a lag list needs at least one lag");
    set_err(err, E_DATA);
    return nullptr;
  }
  std::string out = "{";
  for (int i = 1; i <= n; i++) {
    // Zero and negative orders are refused, so leads cannot be written here; 1, 2, 4 gives {1 2
    // 4}.
    if (list[i] < 1) {
      vemzo_errmsg_sprintf("lag list: %d is not a positive lag", list[i]);
      set_err(err, E_INVARG);
      return nullptr;
    }
    if (i > 1)
      out += ' ';
    out += std::to_string(list[i]);
  }
  out += '}';
  return g_strdup(out.c_str());
}

int *vemzo_list_from_string(const char *s, int *err) {
  set_err(err, 0);
  int *list = vemzo_list_new(0);
  const char *p = s ? s : "";
  // Braces around the whole text (a lag list as written in a command) are
  // allowed.
  while (is_list_blank(*p))
    p++;
  bool brace = *p == '{';
  if (brace)
    p++;
  // Each pass takes one term: "{1, 2;3}" gives 1, 2, the separator and 3. An integer must end at a
  // blank, a semicolon, a closing brace or the end of the text, so "1.5" is refused at the point.
  // Blank text gives an empty list.
  for (;;) {
    while (is_list_blank(*p))
      p++;
    if (*p == '\0' || (brace && *p == '}'))
      break;
    int k = 0;
    if (*p == ';') {
      k = VEMZO_LISTSEP;
      p++;
    } else if (!read_int(p, k) || (*p != '\0' && !is_list_blank(*p) && *p != ';' && *p != '}')) {
      vemzo_errmsg_sprintf("'%s' is not a list of integers", s ? s : "");
      vemzo_list_free(list);
      set_err(err, E_PARSE);
      return nullptr;
    }
    if (vemzo_list_append_term(&list, k) == nullptr) {
      vemzo_list_free(list);
      set_err(err, E_ALLOC);
      return nullptr;
    }
  }
  if (brace) {
    // The loop stops at a closing brace or at the end of the text, so this tells "{1 2}" from "{1
    // 2"; anything but blanks after the brace, as in "{1} 2", fails as well.
    bool closed = *p == '}';
    if (closed)
      p++;
    while (is_list_blank(*p))
      p++;
    if (!closed || *p != '\0') {
      vemzo_errmsg_sprintf("'%s': unbalanced braces", s ? s : "");
      vemzo_list_free(list);
      set_err(err, E_UNBAL);
      return nullptr;
    }
  }
  return list;
}

int *vemzo_list_from_varnames(const char *s, const Dataset *dset, int *err) {
  set_err(err, 0);
  int *list = vemzo_list_new(0);
  gchar **words = g_strsplit_set(s ? s : "", " \t\n\r,", -1);
  int e = 0;
  for (gchar **w = words; *w && !e; w++) {
    if (**w == '\0')
      continue;
    // Stays -1 when there is no dataset, so only ";" and "const", which is series 0, can then be
    // read.
    int v = -1;
    if (std::strcmp(*w, ";") == 0)
      v = VEMZO_LISTSEP;
    else if (std::strcmp(*w, "const") == 0)
      v = 0;
    else if (dset != nullptr)
      v = current_series_index(dset, *w);
    if (v == -1) {
      vemzo_errmsg_sprintf("'%s': no such series", *w);
      e = E_UNKVAR;
    } else if (vemzo_list_append_term(&list, v) == nullptr) {
      e = E_ALLOC;
    }
  }
  g_strfreev(words);
  if (e) {
    vemzo_list_free(list);
    list = nullptr;
  }
  set_err(err, e);
  return list;
}

int *vemzo_consecutive_list_new(int lmin, int lmax) {
  if (lmin < 0 || lmax < lmin)
    return nullptr;
  // For 2 to 4 the count is 3 and the terms 2, 3, 4 go to elements 1 to 3.
  int *list = vemzo_list_new(lmax - lmin + 1);
  if (list != nullptr)
    for (int i = lmin; i <= lmax; i++)
      list[i - lmin + 1] = i;
  return list;
}

int *vemzo_null_list(void) {
  return vemzo_list_new(0);
}

int remember_list(const int *list, const char *name, PrintBuffer *prn) {
  if (list == nullptr || name == nullptr)
    return E_INVARG;
  if (!vemzo_is_valid_varname(name)) {
    vemzo_errmsg_sprintf("'%s' cannot be used as the name of a list", name);
    return E_BADNAME;
  }
  int old = user_var_get_type_by_name(name);
  // A type of 0 means the name is free; an existing list may be replaced, a variable of another
  // type may not.
  if (old != 0 && old != TYPE_LIST) {
    vemzo_errmsg_sprintf("'%s' is a %s, not a list", name, vemzo_type_get_name(old));
    return E_TYPES;
  }
  // The store gets a copy, so the caller still owns list whatever happens here.
  int *copy = vemzo_list_copy(list);
  if (copy == nullptr)
    return E_ALLOC;
  int err = user_var_add_or_replace(name, TYPE_LIST, copy);
  if (!err && prn != nullptr)
    pprintf(prn, old ? "Replaced list %s\n" : "Added list %s\n", name);
  return err;
}

int n_user_lists(void) {
  int n = 0;
  g_strfreev(user_var_names_for_type(TYPE_LIST, &n));
  return n;
}
