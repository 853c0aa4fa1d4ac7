// Series views: the record a window showing series values carries, made when
// the window opens and freed with it, and the toolbar operations that sort,
// reformat, refresh and plot the values.
#include "windows/seriesview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/calendar.h>
#include <vemzo/csvfile.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/strings.h>

#include "commands/gui_plots.h"
#include "core/base_utils.h"
#include "data/ssheet.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "dialogs/selectdlg.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

// The record starts zeroed, so a new view has no points, no list, no sort and the standard display
// (view 0), and its first formatted display would use six significant figures. g_try_new0 returns
// NULL when memory is short instead of aborting, so callers must test the result.
SeriesView *series_view_alloc(void) {
  auto *sview = g_try_new0(SeriesView, 1);
  if (sview != nullptr) {
    sview->digits = 6;
    sview->format = 'g';
  }
  return sview;
}

// vwin->data is untyped and holds other things in other windows, such as a Summary under
// ROLE_SUMMARY. The role or flag is therefore tested before the cast, and a NULL result tells
// callers that there is no series record to work on.
SeriesView *view_record(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->data == nullptr) {
    return nullptr;
  }
  if (vwin->role == ROLE_SERIES_VIEW || (vwin->flags & VWIN_FLAG_SERIES_VIEW)) {
    return static_cast<SeriesView *>(vwin->data);
  }
  return nullptr;
}

// The series whose values the points hold: the single series, else the one
// the rows are sorted by, else the first shown.
int fill_var(const SeriesView *sview) {
  // A record for several series keeps varnum at 0 from its zeroed allocation, so it falls through
  // to the sort variable or the list. Lists hold their count in element 0, which puts the first
  // series at list[1]. A result of 0 means that there is no series to read.
  if (sview->varnum > 0) {
    return sview->varnum;
  }
  if (sview->sortvar > 0) {
    return sview->sortvar;
  }
  return sview->list != nullptr && sview->list[0] > 0 ? sview->list[1] : 0;
}

// NaN compares unequal to itself, so with a plain == a single missing observation would make the
// points look stale on every check.
bool same_value(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

// The search starts at 1 because index 0 stands for no series elsewhere in the record. The
// comparison is exact and case-sensitive.
int series_index_by_name(const Dataset *dset, const char *name) {
  for (int v = 1; v < dset->series_count; v++) {
    if (strcmp(dset->series_names[v], name) == 0) {
      return v;
    }
  }
  return -1;
}

// The names of the series shown, taken when the record is made.
void remember_names(SeriesView *sview, const Dataset *dset) {
  g_strfreev(sview->names);
  sview->names = nullptr;
  if (dset == nullptr || dset->series_names == nullptr) {
    return;
  }
  const int n = sview->list != nullptr ? sview->list[0] : 1;
  // The extra zeroed slot is the NULL terminator that g_strfreev and the loop in relocate_series
  // depend on.
  sview->names = g_new0(char *, n + 1);
  for (int i = 0; i < n; i++) {
    const int v = sview->list != nullptr ? sview->list[i + 1] : sview->varnum;
    // A number outside the dataset still gets a string, not NULL, so that names[i] stays in step
    // with list[i + 1] and the vector does not end early.
    sview->names[i] = g_strdup(v > 0 && v < dset->series_count ? dset->series_names[v] : "");
  }
  sview->nvars = dset->series_count;
}

// Finds the series shown again by name; 0 or E_DATA with the name of the one gone.
int relocate_series(SeriesView *sview, const Dataset *dset, char **gone) {
  // Series numbers shift when the dataset changes, so the remembered name is what identifies a
  // series. If "x" was number 5 and an earlier series is deleted, slot 5 now holds another name or
  // lies past the end, and the search finds "x" at 4. On failure *gone receives a new string that
  // the caller frees with g_free.
  if (sview->names == nullptr) {
    return 0;
  }
  const int n = sview->list != nullptr ? sview->list[0] : 1;
  for (int i = 0; i < n && sview->names[i] != nullptr; i++) {
    // v is a reference into the record, so assigning to it below renumbers the list entry or
    // varnum in place.
    int &v = sview->list != nullptr ? sview->list[i + 1] : sview->varnum;
    if (v > 0 && v < dset->series_count && strcmp(dset->series_names[v], sview->names[i]) == 0) {
      continue;
    }
    const int moved = series_index_by_name(dset, sview->names[i]);
    if (moved < 0) {
      if (gone != nullptr) {
        *gone = g_strdup(sview->names[i]);
      }
      return E_DATA;
    }
    if (sview->sortvar == v) {
      sview->sortvar = moved;
    }
    v = moved;
  }
  sview->nvars = dset->series_count;
  return 0;
}

void fill_points(SeriesView *sview, const Dataset *dset) {
  const int v = fill_var(sview);
  for (int i = 0; i < sview->npoints; i++) {
    // In a sorted view each point keeps its own observation number, and just the value is read
    // again. In an unsorted view the number comes from the position: with t1 = 10, point 3 stands
    // for observation 13. Callers that want observation order must clear sorted first.
    const int t = sview->sorted ? sview->points[i].obs : sview->t1 + i;
    sview->points[i].obs = t;
    sview->points[i].value = v > 0 ? dset->values[v][t] : NAN;
  }
}

// Compares the stored sample range and values with the dataset. Checking the one series from
// fill_var is enough for a view of several, because the points supply just the row order there and
// the printed values come straight from the dataset.
bool points_stale(const SeriesView *sview, const Dataset *dset) {
  if (sview->t1 != dset->sample_first || sview->t2 != dset->sample_last ||
      sview->nvars != dset->series_count) {
    return true;
  }
  const int v = fill_var(sview);
  for (int i = 0; i < sview->npoints && v > 0; i++) {
    const SeriesPoint &p = sview->points[i];
    // The range test on obs has to come before the read, since the dataset may have become shorter
    // since the points were made.
    if (p.obs < 0 || p.obs >= dset->obs_count || !same_value(p.value, dset->values[v][p.obs])) {
      return true;
    }
  }
  return false;
}

// Makes the points over the current sample in observation order, or in the
// last sort order when the view is sorted.
int remake_points(SeriesView *sview, const Dataset *dset) {
  const int n = dset->sample_last - dset->sample_first + 1;
  // The new array is obtained before the old one is freed, so a failed allocation leaves the
  // record with its earlier points and range intact. An empty sample gives n <= 0, which is not an
  // error: the record then has NULL points and npoints 0.
  auto *points = n > 0 ? g_try_new0(SeriesPoint, n) : nullptr;
  if (n > 0 && points == nullptr) {
    return E_ALLOC;
  }
  g_free(sview->points);
  sview->points = points;
  sview->npoints = std::max(n, 0);
  sview->t1 = dset->sample_first;
  sview->t2 = dset->sample_last;
  const char was_sorted = sview->sorted;
  // sorted must be 0 while the points are filled, because fill_points would otherwise take
  // observation numbers from the new, zeroed array and every row would become observation 0. The
  // flag is restored after the stored order has been applied again.
  sview->sorted = 0;
  fill_points(sview, dset);
  if (was_sorted) {
    series_points_sort(sview->points, sview->npoints, static_cast<SeriesOrder>(sview->order));
    sview->sorted = 1;
  }
  return 0;
}

// The format "%#13.<d>g" or "%13.<d>f" of the record.
std::string value_format(const SeriesView *sview) {
  // With digits 6 and format 'g' the result is "%#13.6g", where # keeps trailing zeros, so 1.5
  // prints as 1.50000. With digits 3 and 'f' it is "%13.3f", which gives 1.500. Both pad to 13
  // characters to match the column headings.
  const int d = std::clamp(sview->digits, 1, 15);
  return sview->format == 'g' ? "%#13." + std::to_string(d) + "g"
                              : "%13." + std::to_string(d) + "f";
}

// Infinite values are treated like missing ones. With blank set, 13 spaces hold the column so that
// later values in the row stay under their headings; a view of one series passes false, as nothing
// follows on the line.
void put_value(PrintBuffer *prn, const std::string &fmt, double x, bool blank) {
  if (std::isfinite(x)) {
    char buf[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(buf, sizeof buf, fmt.c_str(), x);
#pragma GCC diagnostic pop
    pputs(prn, buf);
  } else if (blank) {
    pprintf(prn, "%13s", "");
  }
}

void put_label(PrintBuffer *prn, int t, int width, const Dataset *dset) {
  char obs[OBSLEN] = {0};
  get_obs_string(obs, t, dset);
  // The label is left-aligned in width + 1 characters, the same space the printers leave before
  // their headings with "%*s ". Changing one without the other would shift the columns.
  pprintf(prn, "%-*s", width + 1, obs);
}

void show_text(ViewerWindow *vwin, PrintBuffer *prn) {
  textview_set_text(vwin->text, vemzo_print_get_trimmed_buffer(prn));
}

// Shows what was printed, or the error with the text left as it was; frees prn.
void show_or_report(ViewerWindow *vwin, PrintBuffer *prn, int err) {
  if (err) {
    gui_errmsg(err);
  } else {
    show_text(vwin, prn);
  }
  vemzo_print_destroy(prn);
}

void say_gone(const char *name) {
  errbox_printf(_("The series %s is no longer in the dataset"), name != nullptr ? name : "");
}

// The series shown found again in the dataset, or false after saying which is gone.
bool series_found(SeriesView *sview) {
  char *gone = nullptr;
  if (relocate_series(sview, dataset, &gone) == 0) {
    return true;
  }
  say_gone(gone);
  g_free(gone);
  return false;
}

// Prints the view into its window in its current form; an error leaves the
// text as it was.
void series_view_print(ViewerWindow *vwin, SeriesView *sview) {
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  // the standard display knows only observation order
  if (!sview->view && sview->sorted) {
    // Clearing sorted together with the reordering keeps the flag true to the points. This is also
    // how choosing the standard format in the dialog ends a sorted display.
    series_points_sort(sview->points, sview->npoints, SERIES_ORIGINAL);
    sview->sorted = 0;
  }
  int err = 0;
  if (sview->varnum > 0) {
    if (sview->view) {
      err = series_view_print_own(sview, dataset, prn);
    } else {
      // printdata takes a list with its count in front, so a single series is passed as {1,
      // varnum}.
      int list[] = {1, sview->varnum};
      err = printdata(list, nullptr, dataset, vemzo_opt('O'), prn);
    }
  } else if (sview->view) {
    err = multi_series_view_print_own(sview, dataset, prn);
  } else {
    err = printdata(sview->list, nullptr, dataset, vemzo_opt('O'), prn);
  }
  show_or_report(vwin, prn, err);
}

// The series of list in columns, one row per point in the points' order.
int print_in_point_order(const int *list, const SeriesView *sview, PrintBuffer *prn) {
  // The observation numbers go in from index 1, as element 0 of a list is its count. Points at
  // observations 7, 3 and 5 thus give the entries 7, 3, 5 at positions 1 to 3, and the rows are
  // printed in that order.
  int *obsvec = vemzo_list_new(sview->npoints);
  if (obsvec == nullptr) {
    return E_ALLOC;
  }
  for (int i = 0; i < sview->npoints; i++) {
    obsvec[i + 1] = sview->points[i].obs;
  }
  const int err = print_data_in_columns(list, obsvec, dataset, 0, prn);
  vemzo_list_free(obsvec);
  return err;
}

// The rows of a sorted display of several series, in columns.
void multi_series_view_print_sorted(ViewerWindow *vwin, SeriesView *sview) {
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  const int err = print_in_point_order(sview->list, sview, prn);
  show_or_report(vwin, prn, err);
}

// The record brought up to date, or NULL after saying why not.
SeriesView *current_record(ViewerWindow *vwin) {
  // Operations that use the points go through here first, so they work with present series numbers
  // and values and not with those from when the window opened. Callers just stop on NULL.
  SeriesView *sview = view_record(vwin);
  if (sview == nullptr) {
    return nullptr;
  }
  char *gone = nullptr;
  const int err = series_view_update(sview, dataset, &gone);
  if (err == E_DATA && gone != nullptr) {
    say_gone(gone);
  } else if (err && err != E_ALLOC) {
    gui_errmsg(err);
  }
  g_free(gone);
  return err ? nullptr : sview;
}

} // namespace

void series_view_connect(ViewerWindow *vwin, int varnum) {
  if (vwin == nullptr)
    return;
  // With varnum 0 the window gets no record, so view_record returns NULL and the series operations
  // do nothing. Otherwise the points are left unmade until the first series_view_update, since
  // names and numbers are enough until then. Whatever vwin->data held before is overwritten, not
  // freed.
  if (varnum == 0) {
    vwin->data = nullptr;
    return;
  }
  SeriesView *sview = series_view_alloc();
  if (sview != nullptr) {
    sview->varnum = varnum;
    remember_names(sview, dataset);
  }
  vwin->data = sview;
}

// The record keeps its own copy of the list, because relocate_series rewrites the numbers in it
// and free_series_view frees it. The caller's list is left alone.
SeriesView *multi_series_view_new(const int *list) {
  if (list == nullptr)
    return nullptr;
  SeriesView *sview = series_view_alloc();
  if (sview == nullptr)
    return nullptr;
  sview->list = vemzo_list_copy(list);
  if (sview->list == nullptr) {
    g_free(sview);
    return nullptr;
  }
  remember_names(sview, dataset);
  return sview;
}

void free_series_view(SeriesView *sview) {
  if (sview == nullptr)
    return;
  g_free(sview->points);
  vemzo_list_free(sview->list);
  g_strfreev(sview->names);
  g_free(sview);
}

// Sorts in place. Missing values count as larger than any number: 2, NaN, 1 becomes 1, 2, NaN in
// ascending order and NaN, 2, 1 in descending order. The stable sorts keep equal values in their
// previous relative order, so ties stay in observation order when the points started that way.
void series_points_sort(SeriesPoint *points, int n, SeriesOrder order) {
  if (points == nullptr || n < 2) {
    return;
  }
  auto ascending = [](const SeriesPoint &a, const SeriesPoint &b) {
    // NaN needs its own rule because a bare < would make it look equal to every number, and that
    // is not a consistent ordering for a standard sort.
    if (std::isnan(a.value)) {
      return false;
    }
    return std::isnan(b.value) || a.value < b.value;
  };
  switch (order) {
  case SERIES_ASCENDING:
    std::stable_sort(points, points + n, ascending);
    break;
  case SERIES_DESCENDING:
    std::stable_sort(points, points + n,
                     [&](const SeriesPoint &a, const SeriesPoint &b) { return ascending(b, a); });
    break;
  case SERIES_ORIGINAL:
    // Observation numbers differ from point to point, so there are no ties to preserve and an
    // unstable sort gives the same result.
    std::sort(points, points + n,
              [](const SeriesPoint &a, const SeriesPoint &b) { return a.obs < b.obs; });
    break;
  }
}

// Brings the record into line with dset: names first, then series numbers, then points. The
// numbers must be right before points_stale runs, since it reads values through them. Points that
// still match are kept, so calling this before every operation is cheap in memory. Returns 0 or an
// error code; *gone is set just when a series cannot be found.
int series_view_update(SeriesView *sview, const Dataset *dset, char **gone) {
  if (sview == nullptr) {
    return E_DATA;
  }
  if (dset == nullptr || dset->values == nullptr || dset->series_count < 1) {
    return E_NODATA;
  }
  if (sview->names == nullptr) {
    remember_names(sview, dset);
  }
  int err = relocate_series(sview, dset, gone);
  if (!err && (sview->points == nullptr || points_stale(sview, dset))) {
    err = remake_points(sview, dset);
  }
  return err;
}

// Prints the values held in the points, in the points' order, so the record must have been through
// series_view_update. With no points it prints just the heading. A missing value leaves its row
// with the label alone.
int series_view_print_own(const SeriesView *sview, const Dataset *dset, PrintBuffer *prn) {
  if (sview == nullptr || dset == nullptr || prn == nullptr || sview->varnum <= 0 ||
      sview->varnum >= dset->series_count) {
    return E_DATA;
  }
  const int width = max_obs_marker_length(dset);
  const std::string fmt = value_format(sview);
  pprintf(prn, "\n%*s ", width, "");
  pprintf(prn, "%13s\n\n", dset->series_names[sview->varnum]);
  for (int i = 0; i < sview->npoints; i++) {
    put_label(prn, sview->points[i].obs, width, dset);
    put_value(prn, fmt, sview->points[i].value, false);
    pputc(prn, '\n');
  }
  return 0;
}

int multi_series_view_print_own(const SeriesView *sview, const Dataset *dset, PrintBuffer *prn) {
  if (sview == nullptr || dset == nullptr || prn == nullptr || sview->list == nullptr) {
    return E_DATA;
  }
  const int *list = sview->list;
  // All numbers are checked before anything is printed, so a stale list gives E_DATA and not a
  // half-written table or a read outside the dataset.
  for (int i = 1; i <= list[0]; i++) {
    if (list[i] <= 0 || list[i] >= dset->series_count) {
      return E_DATA;
    }
  }
  const int width = max_obs_marker_length(dset);
  const std::string fmt = value_format(sview);
  pprintf(prn, "\n%*s ", width, "");
  for (int i = 1; i <= list[0]; i++) {
    pprintf(prn, "%13s", dset->series_names[list[i]]);
  }
  pputs(prn, "\n\n");
  const bool by_points = sview->sorted && sview->points != nullptr;
  // Sorted views take their rows from the points; others walk the current sample directly and need
  // no points. A sample from 10 to 14 gives five rows, with k = 0 to 4 standing for observations
  // 10 to 14.
  const int n = by_points ? sview->npoints : dset->sample_last - dset->sample_first + 1;
  for (int k = 0; k < n; k++) {
    const int t = by_points ? sview->points[k].obs : dset->sample_first + k;
    put_label(prn, t, width, dset);
    for (int i = 1; i <= list[0]; i++) {
      put_value(prn, fmt, dset->values[list[i]][t], true);
    }
    pputc(prn, '\n');
  }
  return 0;
}

int series_view_is_sorted(ViewerWindow *vwin) {
  const SeriesView *sview = view_record(vwin);
  return sview != nullptr ? sview->sorted : 0;
}

int *series_view_get_list(ViewerWindow *vwin) {
  const SeriesView *sview = view_record(vwin);
  if (sview == nullptr) {
    return nullptr;
  }
  // A record for one series has no list, so a one-element list is built from varnum. In both cases
  // the caller gets a list separate from the record's, or NULL.
  if (vwin->role == ROLE_SERIES_VIEW || sview->list == nullptr) {
    int *list = vemzo_list_new(1);
    if (list != nullptr) {
      list[1] = sview->varnum;
    }
    return list;
  }
  return vemzo_list_copy(sview->list);
}

// Prints to a new buffer in the requested output format, with rows in the points' order, which is
// observation order when the view is unsorted. On success the caller owns the buffer; on error it
// is destroyed here and NULL is returned.
PrintBuffer *vwin_print_sorted_with_format(ViewerWindow *vwin, int fmt) {
  SeriesView *sview = current_record(vwin);
  if (sview == nullptr) {
    return nullptr;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return nullptr;
  }
  vemzo_print_set_format(prn, fmt);
  int one[] = {1, sview->varnum};
  const int *list = sview->list != nullptr ? sview->list : one;
  const int err = print_in_point_order(list, sview, prn);
  if (err) {
    vemzo_print_destroy(prn);
    gui_errmsg(err);
    return nullptr;
  }
  return prn;
}

bool has_sortable_data(ViewerWindow *vwin) {
  if (vwin == nullptr || !(vwin->flags & VWIN_FLAG_SERIES_VIEW)) {
    return false;
  }
  const SeriesView *sview = view_record(vwin);
  // Single-series records have no list and so give false here. A list of four series qualifies and
  // one of five does not.
  return sview != nullptr && sview->list != nullptr && sview->list[0] <= 4;
}

bool can_format_data(ViewerWindow *vwin) {
  if (vwin == nullptr) {
    return false;
  }
  if (vwin->role == ROLE_SERIES_VIEW || vwin->role == ROLE_MODEL_TABLE) {
    return true;
  }
  if (vwin->flags & VWIN_FLAG_SERIES_VIEW) {
    const SeriesView *sview = view_record(vwin);
    return sview != nullptr && sview->list != nullptr;
  }
  if (vwin->role == ROLE_SUMMARY) {
    const auto *summ = static_cast<const Summary *>(vwin->data);
    // A summary qualifies just when it covers exactly one series, the same condition that
    // summary_print checks before it prints.
    return summ != nullptr && summ->list != nullptr && summ->list[0] == 1;
  }
  return false;
}

void series_view_toggle_sort(GtkWidget *, ViewerWindow *vwin) {
  SeriesView *sview = current_record(vwin);
  if (sview == nullptr || sview->varnum <= 0) {
    return;
  }
  const char *opts[] = {N_("Ascending"), N_("Descending"), N_("Original order")};
  // The position of the chosen button is cast straight to SeriesOrder below, so these labels must
  // stay in the same order as the enumerators.
  const char *topts[] = {_(opts[0]), _(opts[1]), _(opts[2])};
  const int ret = radio_dialog(nullptr, _("Sort order:"), topts, 3, 0, 0, vwin_toplevel(vwin));
  if (ret < 0) {
    return;
  }
  // Asking for the original order in an unsorted view changes nothing, and returning here also
  // keeps a number format chosen earlier, since the code below would reset view to 0.
  if (ret == SERIES_ORIGINAL && !sview->sorted) {
    return;
  }
  series_points_sort(sview->points, sview->npoints, static_cast<SeriesOrder>(ret));
  sview->order = static_cast<char>(ret);
  sview->sorted = ret != SERIES_ORIGINAL;
  // The standard display cannot show sorted rows, so a sorted view must use the record's own
  // format, and going back to the original order returns to the standard one.
  sview->view = sview->sorted;
  series_view_print(vwin, sview);
}

void multi_series_view_sort_by(GtkWidget *, ViewerWindow *vwin) {
  SeriesView *sview = current_record(vwin);
  if (sview == nullptr || sview->list == nullptr) {
    return;
  }
  static const char *strs[] = {N_("Ascending"), N_("Descending"), N_("Original order")};
  static const OptionFlags vals[] = {0, vemzo_opt('D'), vemzo_opt('O')};
  OptionFlags opt = 0;
  // opt is filled in through this pointer while the dialog runs. The three flags in vals match the
  // labels in strs by position: 0 for ascending, D for descending, O for the original order.
  DialogOptions opts = {3, 0, &opt, vals, strs};
  const int v = select_var_from_list_with_opt(sview->list, _("Variable to sort by"), &opts, 0,
                                              vwin_toplevel(vwin));
  if (v <= 0) {
    return;
  }
  if (opt & vemzo_opt('O')) {
    if (sview->sorted) {
      series_points_sort(sview->points, sview->npoints, SERIES_ORIGINAL);
      sview->sorted = 0;
      sview->view = 0;
      series_view_print(vwin, sview);
    }
    return;
  }
  const SeriesOrder order = (opt & vemzo_opt('D')) ? SERIES_DESCENDING : SERIES_ASCENDING;
  // The order of these steps matters. sortvar must be set before fill_points, which reads its
  // values through fill_var, and sorted must be 0 so that the points restart in observation order.
  // Ties then come out by observation and not by the previous sort.
  sview->sortvar = v;
  sview->sorted = 0;
  fill_points(sview, dataset);
  series_points_sort(sview->points, sview->npoints, order);
  sview->order = static_cast<char>(order);
  sview->sorted = 1;
  sview->view = 1;
  multi_series_view_print_sorted(vwin, sview);
}

namespace {

// The number format of summary windows: one for the run, shared by all of them.
SeriesView *summary_format_record(void) {
  // Summary windows keep a Summary in vwin->data, so their format has no place there. This static
  // record uses just digits, format and view, is built on first use and must not be passed to
  // free_series_view.
  static SeriesView rec = [] {
    SeriesView r{};
    r.digits = 6;
    r.format = 'g';
    return r;
  }();
  return &rec;
}

// Prints a summary window's statistics again in the format of fmt.
void summary_print(ViewerWindow *vwin, const SeriesView *fmt) {
  const auto *summ = static_cast<const Summary *>(vwin->data);
  if (summ == nullptr || dataset == nullptr || summ->list == nullptr || summ->list[0] != 1) {
    return;
  }
  if (summ->list[1] <= 0 || summ->list[1] >= dataset->series_count) {
    errbox(_("The series summarized is no longer in the dataset"));
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  // At most one of the two is non-zero. Four significant figures give digits 4 and places 0, three
  // decimal places give 0 and 3, and the standard format gives 0 for both. The statistics come
  // from the stored Summary; just their presentation changes.
  const int digits = fmt->view && fmt->format == 'g' ? fmt->digits : 0;
  const int places = fmt->view && fmt->format != 'g' ? fmt->digits : 0;
  print_summary_single(summ, digits, places, dataset, prn);
  show_or_report(vwin, prn, 0);
}

// State shared by series_view_format_dialog and its OK callback. ok stays false unless OK is
// clicked, so closing the dialog in another way leaves both record and window unchanged.
struct FormatDialog {
  SeriesView *sview;
  GtkWidget *dlg;
  GtkWidget *show;
  GtkWidget *spin;
  GtkWidget *combo;
  bool ok;
};

void format_ok(GtkWidget *, FormatDialog *fd) {
  // A number typed into the spin button is not taken over until the entry is updated, so without
  // this call the previous value could be read.
  gtk_spin_button_update(GTK_SPIN_BUTTON(fd->spin));
  fd->sview->digits = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(fd->spin));
  fd->sview->format = gtk_combo_box_get_active(GTK_COMBO_BOX(fd->combo)) == 1 ? 'f' : 'g';
  fd->sview->view = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(fd->show)) ? 1 : 0;
  fd->ok = true;
  // Destruction comes last, because the spin button, combo box and radio button read above are
  // children of this dialog.
  gtk_widget_destroy(fd->dlg);
}

} // namespace

void series_view_format_dialog(ViewerWindow *vwin) {
  const bool summary = vwin != nullptr && vwin->role == ROLE_SUMMARY;
  SeriesView *sview = summary ? summary_format_record() : current_record(vwin);
  if (sview == nullptr || maybe_raise_dialog()) {
    return;
  }
  // fd lives on this stack frame and the callback holds a pointer to it. That works because the
  // dialog is created with DLG_BLOCKING and fd.ok is read right after the dialog is shown; a
  // non-blocking dialog would outlive fd.
  FormatDialog fd = {sview, nullptr, nullptr, nullptr, nullptr, false};
  fd.dlg = vemzo_dialog_new(_("vemzo: data format"), vwin_toplevel(vwin), DLG_BLOCKING);
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(fd.dlg));
  gtk_box_pack_start(GTK_BOX(ca), dialog_blurb_box(_("Select data format")), FALSE, FALSE, 5);
  GtkWidget *std_radio = gtk_radio_button_new_with_label(nullptr, _("Standard format"));
  gtk_widget_set_name(std_radio, "format-standard");
  pack_in_hbox(std_radio, ca, 5);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  fd.show = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(std_radio), _("Show"));
  gtk_widget_set_name(fd.show, "format-show");
  gtk_box_pack_start(GTK_BOX(row), fd.show, FALSE, FALSE, 5);
  fd.spin = gtk_spin_button_new_with_range(1, 15, 1);
  gtk_widget_set_name(fd.spin, "format-digits");
  atk_object_set_name(gtk_widget_get_accessible(fd.spin), _("digits"));
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(fd.spin), std::clamp(sview->digits, 1, 15));
  gtk_box_pack_start(GTK_BOX(row), fd.spin, FALSE, FALSE, 0);
  fd.combo = gtk_combo_box_text_new();
  gtk_widget_set_name(fd.combo, "format-kind");
  atk_object_set_name(gtk_widget_get_accessible(fd.combo), _("number format"));
  combo_box_append_text(fd.combo, _("significant figures"));
  combo_box_append_text(fd.combo, _("decimal places"));
  // The entry positions carry meaning: format_ok reads position 1 as 'f' and anything else as 'g',
  // so the two entries must keep their order.
  gtk_combo_box_set_active(GTK_COMBO_BOX(fd.combo), sview->format == 'g' ? 0 : 1);
  gtk_box_pack_start(GTK_BOX(row), fd.combo, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(ca), row, FALSE, FALSE, 0);
  sensitize_conditional_on(fd.spin, fd.show);
  sensitize_conditional_on(fd.combo, fd.show);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(sview->view ? fd.show : std_radio), TRUE);
  // The starting state is set by hand because the first radio button of a group is already active
  // when created. Activating it again emits no "toggled" signal, so nothing would grey out the
  // spin button and combo box for the standard format.
  gtk_widget_set_sensitive(fd.spin, sview->view);
  gtk_widget_set_sensitive(fd.combo, sview->view);
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(fd.dlg));
  cancel_delete_button(aa, fd.dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(format_ok), &fd);
  gtk_widget_grab_default(ok);
  gtk_widget_show_all(fd.dlg);
  if (fd.ok && summary) {
    summary_print(vwin, sview);
  } else if (fd.ok) {
    series_view_print(vwin, sview);
  }
}

void series_view_edit(GtkWidget *, ViewerWindow *vwin) {
  const SeriesView *sview = view_record(vwin);
  if (sview == nullptr || dataset == nullptr || sview->varnum <= 0 ||
      sview->varnum >= dataset->series_count) {
    return;
  }
  show_spreadsheet_for_series(sview->varnum);
}

void series_view_refresh(GtkWidget *, ViewerWindow *vwin) {
  SeriesView *sview = view_record(vwin);
  if (sview == nullptr || dataset == nullptr) {
    return;
  }
  // The name lookup may renumber varnum, so the range check and the list below have to follow it.
  if (!series_found(sview)) {
    return;
  }
  if (sview->varnum <= 0 || sview->varnum >= dataset->series_count) {
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  int list[] = {1, sview->varnum};
  const int err = printdata(list, nullptr, dataset, vemzo_opt('O'), prn);
  show_or_report(vwin, prn, err);
}

// Plots a single series; a record for several has varnum 0 and returns at once. The series is
// looked up by name before its number is passed on. Both time-series structures go to
// do_graph_var, and any other structure gets a boxplot.
void series_view_graph(GtkWidget *, ViewerWindow *vwin) {
  SeriesView *sview = view_record(vwin);
  if (sview == nullptr || sview->varnum <= 0 || dataset == nullptr) {
    return;
  }
  if (!series_found(sview)) {
    return;
  }
  if (dataset->structure == DS_TIME_SERIES || dataset->structure == DS_SPECIAL_TIME_SERIES) {
    do_graph_var(sview->varnum);
  } else {
    do_boxplot_var(sview->varnum, 0);
  }
}
