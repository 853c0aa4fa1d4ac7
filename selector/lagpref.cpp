// The lag-preference table: one entry per series and context, kept for the whole run, read from
// a model being modified and written out as command-list terms. No widgets here.
#include "selector/lagpref.h"

#include "core/vemzo.h"
#include "selector/selector.h"

#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/strings.h"

#include <algorithm>
#include <string>
#include <vector>

#include <glib.h>

// While a switch is 0 the look-ups report no lags for its context, even when the table holds a
// preference there; the stored entry survives and applies again once the switch is back on.
int y_x_lags_enabled = 0;
int y_w_lags_enabled = 0;

// The selector's dependent-variable entry (selector/varlists.cpp).
int selector_get_depvar_number(const Selector *sr);

namespace {

// The table, in creation order; look-ups take the first entry of a series and context.
LagPreference **lprefs = nullptr;
int n_prefs = 0;

// NULL means current_depvar() asks the selector's own entry instead.
int (*depvar_reader)(void) = nullptr;

int current_depvar() {
  return depvar_reader != nullptr ? depvar_reader() : selector_get_depvar_number(nullptr);
}

// These two contexts differ from the others in their defaults: lag 1 alone rather than lag 0, and
// nothing at all while their switch is off.
bool y_context(int context) {
  return context == LAG_CTX_Y_X || context == LAG_CTX_Y_W;
}

// Entries are allocated one by one, so the pointer returned here stays valid while the table
// grows, but not past destroy_lag_preferences().
LagPreference *find_pref(int v, int context) {
  for (int i = 0; i < n_prefs; i++) {
    if (lprefs[i]->v == v && lprefs[i]->context == context) {
      return lprefs[i];
    }
  }
  return nullptr;
}

void free_list(LagPreference *pref) {
  vemzo_list_free(pref->laglist);
  pref->laglist = nullptr;
}

// Sorts the members and drops repeats: a lag listed twice is still one term.
void sort_unique(int *list) {
  if (list == nullptr || list[0] < 2) {
    return;
  }
  // std::unique drops only adjacent repeats, so the sort has to come first. Element 0 is the count
  // and stays out of both: 3 1 3 becomes 1 3 with a count of 2.
  std::sort(list + 1, list + 1 + list[0]);
  int *end = std::unique(list + 1, list + 1 + list[0]);
  list[0] = static_cast<int>(end - (list + 1));
}

// Expects an ascending list without repeats. A single member counts as consecutive, so a list
// holding just lag 4 ends up as the range 4 to 4.
bool consecutive(const int *list) {
  if (list == nullptr || list[0] < 1) {
    return false;
  }
  for (int i = 1; i < list[0]; i++) {
    if (list[i + 1] != list[i] + 1) {
      return false;
    }
  }
  return true;
}

// Two NULL lists are equal, NULL and an empty list are not. The counts are compared first so that
// std::equal never reads past the shorter list.
bool same_list(const int *a, const int *b) {
  if (a == nullptr || b == nullptr) {
    return a == b;
  }
  return a[0] == b[0] && std::equal(a + 1, a + 1 + a[0], b + 1);
}

// Frees any list held before. The bounds arrive by value, so callers may read them out of the very
// list that is freed here.
void set_range(LagPreference *pref, int lmin, int lmax) {
  free_list(pref);
  pref->type = LAGPREF_MINMAX;
  pref->lmin = lmin;
  pref->lmax = lmax;
}

// Needs lmin <= lmax. The range 2 to 4 gives the three members 2, 3, 4; the caller owns the
// result.
int *range_list(int lmin, int lmax) {
  int *list = vemzo_list_new(lmax - lmin + 1);
  if (list != nullptr) {
    for (int i = 1; i <= list[0]; i++) {
      list[i] = lmin + i - 1;
    }
  }
  return list;
}

// Appends lag to the preference's list, turning a range into a list first: 0 or E_ALLOC (the
// preference unchanged).
int append_lag(LagPreference *pref, int lag) {
  int *list = nullptr;
  if (pref->type == LAGPREF_LIST) {
    list = pref->laglist;
  } else if (pref->type == LAGPREF_MINMAX) {
    list = range_list(pref->lmin, pref->lmax);
    if (list == nullptr) {
      return E_ALLOC;
    }
  }
  // The append works on a local pointer, so the preference is not touched until it has succeeded.
  // The new lag goes in without sorting or a check for repeats; clean_up_model_prefs() restores
  // that order later.
  if (vemzo_list_append_term(&list, lag) == nullptr) {
    // Only a list expanded from a range just above is released; the preference's own list stays
    // with it.
    if (list != pref->laglist) {
      vemzo_list_free(list);
    }
    return E_ALLOC;
  }
  pref->laglist = list;
  pref->type = LAGPREF_LIST;
  return 0;
}

// The text of one lag offset inside the parentheses: "-2" for lag 2, "0", "+1" for a lead.
std::string lag_offset(int lag) {
  if (lag > 0) {
    return "-" + std::to_string(lag);
  }
  return lag == 0 ? "0" : "+" + std::to_string(-lag);
}

} // namespace

LagPreference *lpref_add(int v, int context, int type) {
  // Zeroed memory gives a NULL list and bounds of 0, which free_list() and the look-ups rely on.
  auto *pref = g_try_new0(LagPreference, 1);
  if (pref == nullptr) {
    return nullptr;
  }
  pref->v = v;
  pref->context = static_cast<signed char>(context);
  if (type == LAGPREF_LIST) {
    pref->type = LAGPREF_LIST; // an empty list until lags are appended
  } else if (y_context(context)) {
    pref->type = LAGPREF_MINMAX;
    pref->lmin = pref->lmax = 1;
  } else {
    pref->type = LAGPREF_NONE;
  }
  // The array is grown through a second pointer, so a failure leaves the old table and its count
  // intact and only the new entry has to be freed.
  auto **grown = g_try_renew(LagPreference *, lprefs, n_prefs + 1);
  if (grown == nullptr) {
    g_free(pref);
    return nullptr;
  }
  lprefs = grown;
  lprefs[n_prefs++] = pref;
  return pref;
}

int modify_lpref(LagPreference *pref, int type, int lmin, int lmax, int *list) {
  // Here lmin carries the lag to append, and lmax and list are ignored.
  if (type == LAGPREF_APPEND) {
    return append_lag(pref, lmin) == 0 ? 1 : 0;
  }
  // The list is consumed on each path below: stored in the preference, or freed once it proves
  // empty, unchanged or consecutive. The caller must not use it afterwards. For example 3 1 2 is
  // sorted to 1 2 3 and falls through as the range 1 to 3, while 1 4 is kept as a list.
  if (type == LAGPREF_LIST) {
    sort_unique(list);
    if (list == nullptr || list[0] == 0) {
      vemzo_list_free(list);
      type = LAGPREF_NONE;
    } else if (!consecutive(list)) {
      if (pref->type == LAGPREF_LIST && same_list(pref->laglist, list)) {
        vemzo_list_free(list);
        return 0;
      }
      free_list(pref);
      pref->laglist = list;
      pref->type = LAGPREF_LIST;
      return 1;
    } else {
      lmin = list[1];
      lmax = list[list[0]];
      vemzo_list_free(list);
      type = LAGPREF_MINMAX;
    }
  }
  if (type == LAGPREF_MINMAX) {
    if (lmin > lmax) {
      std::swap(lmin, lmax);
    }
    if (pref->type == LAGPREF_MINMAX && pref->lmin == lmin && pref->lmax == lmax) {
      return 0;
    }
    set_range(pref, lmin, lmax);
    return 1;
  }
  if (pref->type == LAGPREF_NONE) {
    return 0;
  }
  // set_range() frees the list and clears the bounds but marks the entry as a range, so the type
  // has to be set after it.
  set_range(pref, 0, 0);
  pref->type = LAGPREF_NONE;
  return 1;
}

int set_lag_prefs_from_minmax(int v, int lmin, int lmax, int context, int *changed) {
  *changed = 0;
  LagPreference *pref = find_pref(v, context);
  // An existing entry is updated even to default values, since skipping it would leave the old
  // lags in force.
  if (pref != nullptr) {
    *changed = modify_lpref(pref, LAGPREF_MINMAX, lmin, lmax, nullptr);
    return 0;
  }
  bool is_default = y_context(context) ? (lmin == 1 && lmax == 1)
                                       : ((context == LAG_CTX_X || context == LAG_CTX_W) &&
                                          lmin == 0 && lmax == 0);
  if (is_default) {
    return 0;
  }
  pref = lpref_add(v, context, LAGPREF_NONE);
  if (pref == nullptr) {
    return E_ALLOC;
  }
  // The entry was just created, so the table counts as changed whatever modify_lpref() returns.
  modify_lpref(pref, LAGPREF_MINMAX, lmin, lmax, nullptr);
  *changed = 1;
  return 0;
}

int set_lag_prefs_from_list(int v, int *list, int context, int *changed) {
  *changed = 0;
  LagPreference *pref = find_pref(v, context);
  if (pref != nullptr) {
    *changed = modify_lpref(pref, LAGPREF_LIST, 0, 0, list);
    return 0;
  }
  pref = lpref_add(v, context, LAGPREF_NONE);
  if (pref == nullptr) {
    // Ownership passed to this function, so the list is freed on failure too.
    vemzo_list_free(list);
    return E_ALLOC;
  }
  modify_lpref(pref, LAGPREF_LIST, 0, 0, list);
  *changed = 1;
  return 0;
}

int set_null_lagpref(int v, int context, int *changed) {
  *changed = 0;
  LagPreference *pref = find_pref(v, context);
  if (pref != nullptr) {
    *changed = modify_lpref(pref, LAGPREF_NONE, 0, 0, nullptr);
  }
  return 0;
}

int set_lag_pref_from_lag(int v, int lag, int context) {
  LagPreference *pref = find_pref(v, context);
  if (pref == nullptr) {
    pref = lpref_add(v, context, LAGPREF_LIST);
    if (pref == nullptr) {
      return E_ALLOC;
    }
  }
  return append_lag(pref, lag);
}

int set_lag_prefs_from_xlist(int *list, int y, int context, int *n) {
  *n = 0;
  if (list == nullptr || dataset == nullptr) {
    return 0;
  }
  // Parents put in place of their first lag term, as opposed to parents listed themselves: only
  // the latter enter at lag 0 too.
  std::vector<int> substituted;
  // The list shrinks during the walk, so its count is read afresh on each pass and i steps back
  // after a deletion to visit the member that moved into the gap. With 8 and 9 as lags 1 and 2 of
  // series 6, the list 5 8 9 becomes 5 6, and series 6 gets the lags 1 and 2.
  for (int i = 1; i <= list[0]; i++) {
    int m = list[i];
    // Skips the constant and list separators as well as numbers outside the dataset.
    if (m <= 0 || m >= dataset->series_count) {
      continue;
    }
    int k = series_get_lag(dataset, m);
    int parent = series_get_parent_id(dataset, m);
    if (k <= 0 || parent <= 0 || parent >= dataset->series_count) {
      continue;
    }
    (*n)++;
    int err = 0;
    if (parent == y) {
      // context + 1 turns -99 into -98 and -97 into -96, so this depends on the LagContext values
      // staying paired that way.
      err = set_lag_pref_from_lag(y, k, context + 1);
      enable_lags_for_context(context + 1, 1);
      vemzo_list_delete_at_pos(list, i--);
    } else {
      err = set_lag_pref_from_lag(parent, k, context);
      if (in_vemzo_list(list, parent) > 0) {
        vemzo_list_delete_at_pos(list, i--);
      } else {
        list[i] = parent;
        substituted.push_back(parent);
      }
    }
    if (err) {
      return E_ALLOC;
    }
  }
  if (*n == 0) {
    return 0;
  }
  // A parent the model listed itself also enters unlagged, so lag 0 joins its other lags: series 6
  // beside its lag 1 gives 0 and 1. This needs a second pass, because a parent may stand before or
  // after its lag terms.
  for (int i = 1; i <= list[0]; i++) {
    int m = list[i];
    if (m <= 0 || std::find(substituted.begin(), substituted.end(), m) != substituted.end()) {
      continue;
    }
    LagPreference *pref = find_pref(m, context);
    if (pref != nullptr && append_lag(pref, 0) != 0) {
      return E_ALLOC;
    }
  }
  return 0;
}

// Lags read from a model are appended in list order, so they may be unsorted. The lags 1, 2 and
// then 0 become the range 0 to 2 here.
int clean_up_model_prefs(void) {
  for (int i = 0; i < n_prefs; i++) {
    LagPreference *pref = lprefs[i];
    if (pref->type == LAGPREF_LIST && pref->laglist != nullptr) {
      sort_unique(pref->laglist);
      if (consecutive(pref->laglist)) {
        set_range(pref, pref->laglist[1], pref->laglist[pref->laglist[0]]);
      }
    }
  }
  return 0;
}

int set_lag_prefs_from_model(int y, int *xlist, int *zlist) {
  // The old table must go first, since the readers below append to whatever entries they find. The
  // switches start at 0 and come back on only when a lag of y turns up.
  destroy_lag_preferences();
  y_x_lags_enabled = 0;
  y_w_lags_enabled = 0;
  int nx = 0, nw = 0, err = 0;
  if (xlist != nullptr) {
    err = set_lag_prefs_from_xlist(xlist, y, LAG_CTX_X, &nx);
  }
  if (err == 0 && zlist != nullptr) {
    err = set_lag_prefs_from_xlist(zlist, y, LAG_CTX_W, &nw);
  }
  if (nx + nw > 0) {
    clean_up_model_prefs();
  }
  return err;
}

int set_lag_prefs_from_VAR(const int *laglist, int *exolist) {
  destroy_lag_preferences();
  int err = 0;
  if (laglist != nullptr) {
    // set_lag_prefs_from_list() takes over and sorts its list, so the caller's const list is
    // copied. Without a specific list no entry is stored, and get_lag_preference() falls back on
    // lags 1 to the dialog's VAR order.
    int *copy = vemzo_list_copy(laglist);
    if (copy == nullptr) {
      return E_ALLOC;
    }
    int changed = 0;
    err = set_lag_prefs_from_list(-1, copy, LAG_CTX_VAR, &changed);
  }
  if (err == 0 && exolist != nullptr) {
    int n = 0;
    // With y as -1 no parent can match, because parents are above 0, so each lag term is filed as
    // an exogenous lag.
    err = set_lag_prefs_from_xlist(exolist, -1, LAG_CTX_X, &n);
    if (n > 0) {
      clean_up_model_prefs();
    }
  }
  return err;
}

// Any preference or lag list obtained from the table earlier is invalid after this call.
void destroy_lag_preferences(void) {
  for (int i = 0; i < n_prefs; i++) {
    vemzo_list_free(lprefs[i]->laglist);
    g_free(lprefs[i]);
  }
  g_free(lprefs);
  lprefs = nullptr;
  n_prefs = 0;
}

int n_lag_preferences(void) {
  return n_prefs;
}

void get_lag_preference(int v, int *lmin, int *lmax, const int **laglist, int context,
                        const Selector *sr) {
  *lmin = *lmax = 0;
  *laglist = nullptr;
  const LagPreference *pref = find_pref(v, context);
  if (pref == nullptr && context == LAG_CTX_VAR) {
    if (sr != nullptr) {
      *lmin = 1;
      *lmax = selector_get_VAR_order(sr);
    }
    return;
  }
  if (!lags_enabled_for_context(context)) {
    return;
  }
  if (pref == nullptr) {
    if (y_context(context)) {
      *lmin = *lmax = 1;
    }
    return;
  }
  // An entry may name a series number beyond the end of the current dataset; it then yields no
  // lags.
  if (dataset != nullptr && v >= dataset->series_count) {
    return;
  }
  if (pref->type == LAGPREF_LIST) {
    *laglist = pref->laglist;
  } else if (pref->type == LAGPREF_MINMAX) {
    *lmin = pref->lmin;
    *lmax = pref->lmax;
  }
}

// Unlike get_lag_preference(), this gives no default for VAR lags: without an entry the result is
// NULL.
int *get_lag_pref_as_list(int v, int context) {
  if (!lags_enabled_for_context(context)) {
    return nullptr;
  }
  const LagPreference *pref = find_pref(v, context);
  if (pref == nullptr) {
    return y_context(context) ? range_list(1, 1) : nullptr;
  }
  if (pref->type == LAGPREF_LIST) {
    return vemzo_list_copy(pref->laglist);
  }
  return pref->type == LAGPREF_MINMAX ? range_list(pref->lmin, pref->lmax) : nullptr;
}

int is_lag_dummy(int v, int lag, int context) {
  if (v > 0 && v == current_depvar()) {
    return 1;
  }
  const LagPreference *pref = find_pref(v, context);
  if (pref == nullptr) {
    return 0;
  }
  // Only the smallest lag has a row of its own. For the range 1 to 3, lag 1 gives 0 and lags 2 and
  // 3 give 1; for the list 1 4, lag 4 gives 1.
  int smallest = pref->lmin;
  if (pref->type == LAGPREF_LIST && pref->laglist != nullptr && pref->laglist[0] > 0) {
    smallest = pref->laglist[1];
  }
  return lag > smallest ? 1 : 0;
}

int remove_specific_lag(int v, int lag, int context) {
  // The dependent variable's rows appear in the ordinary lists, but its lags are stored under the
  // paired context.
  if (v > 0 && v == current_depvar()) {
    if (context == LAG_CTX_X) {
      context = LAG_CTX_Y_X;
    } else if (context == LAG_CTX_W) {
      context = LAG_CTX_Y_W;
    }
  }
  LagPreference *pref = find_pref(v, context);
  // Without an entry the dependent variable has just its default lag 1, so dropping it means
  // switching its lags off.
  if (pref == nullptr) {
    if (y_context(context)) {
      enable_lags_for_context(context, 0);
    }
    return 1;
  }
  int ret = 1;
  if (pref->type == LAGPREF_LIST) {
    int pos = in_vemzo_list(pref->laglist, lag);
    if (pos > 0) {
      vemzo_list_delete_at_pos(pref->laglist, pos);
      if (pref->laglist[0] == 0) {
        modify_lpref(pref, LAGPREF_NONE, 0, 0, nullptr);
      } else if (consecutive(pref->laglist)) {
        set_range(pref, pref->laglist[1], pref->laglist[pref->laglist[0]]);
      }
      ret = 0;
    }
  } else if (pref->type == LAGPREF_MINMAX && lag >= pref->lmin && lag <= pref->lmax) {
    ret = 0;
    if (pref->lmin == pref->lmax) {
      pref->lmin = pref->lmax = 0;
    } else if (lag == pref->lmin) {
      pref->lmin++;
    } else if (lag == pref->lmax) {
      pref->lmax--;
    } else {
      int *rest = range_list(pref->lmin, pref->lmax);
      if (rest == nullptr) {
        return 1;
      }
      // An inner lag leaves a gap, so the remainder is a true list: dropping 3 from 1 to 4 deletes
      // position 3 - 1 + 1 = 3 and leaves 1 2 4.
      vemzo_list_delete_at_pos(rest, lag - pref->lmin + 1);
      free_list(pref);
      pref->laglist = rest;
      pref->type = LAGPREF_LIST;
    }
  }
  // Bounds of 0 mean the dependent variable has no lags left. The entry returns to its default
  // range of 1 to 1 and the context is switched off.
  if (y_context(context) && pref->type == LAGPREF_MINMAX && pref->lmin == 0 && pref->lmax == 0) {
    pref->lmin = pref->lmax = 1;
    enable_lags_for_context(context, 0);
  }
  return ret;
}

const int *get_VAR_lags_list(void) {
  const LagPreference *pref = find_pref(-1, LAG_CTX_VAR);
  return pref != nullptr && pref->type == LAGPREF_LIST ? pref->laglist : nullptr;
}

// A list of specific lags is left alone, and lmin is not adjusted to k.
void set_VAR_max_lag(int k) {
  LagPreference *pref = find_pref(-1, LAG_CTX_VAR);
  if (pref != nullptr && pref->type == LAGPREF_MINMAX) {
    pref->lmax = k;
  }
}

void lagpref_set_depvar_reader(int (*reader)(void)) {
  depvar_reader = reader;
}

void enable_lags_for_context(int context, int on) {
  if (context == LAG_CTX_Y_X) {
    y_x_lags_enabled = on ? 1 : 0;
  } else if (context == LAG_CTX_Y_W) {
    y_w_lags_enabled = on ? 1 : 0;
  }
}

// Contexts without a switch count as on.
int lags_enabled_for_context(int context) {
  if (context == LAG_CTX_Y_X) {
    return y_x_lags_enabled;
  }
  if (context == LAG_CTX_Y_W) {
    return y_w_lags_enabled;
  }
  return 1;
}

char *get_lagpref_string(int v, int context, const Selector *sr) {
  // Series 0 is written by its number rather than by name, and takes no lags.
  if (v == 0) {
    return g_strdup(y_context(context) ? "" : " 0");
  }
  if (dataset == nullptr || v < 0 || v >= dataset->series_count) {
    return nullptr;
  }
  int lmin = 0, lmax = 0;
  const int *list = nullptr;
  get_lag_preference(v, &lmin, &lmax, &list, context, sr);
  const std::string name = series_get_name(dataset, v);
  std::string s;
  if (list != nullptr) {
    for (int i = 1; i <= list[0]; i++) {
      s += " " + name + "(" + lag_offset(list[i]) + ")";
    }
  } else if (lmin != lmax) {
    s = " " + name + "(" + lag_offset(lmin) + " to " + lag_offset(lmax) + ")";
  } else if (lmin != 0) {
    s = " " + name + "(" + lag_offset(lmin) + ")";
  } else if (y_context(context)) {
    return nullptr;
  } else {
    s = " " + name;
  }
  return g_strdup(s.c_str());
}
