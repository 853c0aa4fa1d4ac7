// Menu state of the main window, the series-list popups, the sample and data
// labels, the working-directory label and the window title. Every decision
// is made from the dataset, data_status and the session as they stand.
#include "windows/menustate.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <glib/gi18n.h>

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/paths.h>
#include <vemzo/sample.h>
#include <vemzo/statistics.h>
#include <vemzo/strings.h>

#include "commands/callbacks.h"
#include "commands/console.h"
#include "commands/datasave.h"
#include "commands/gui_plots.h"
#include "commands/library.h"
#include "commands/selstats.h"
#include "commands/transforms.h"
#include "data/ssheet.h"
#include "core/instance.h"
#include "core/dataopen.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "dialogs/transforms.h"
#include "dialogs/varinfo.h"
#include "models/session.h"
#include "windows/viewers.h"

namespace {

// -1 until the first dataset_menubar_state: then whether mail can be sent.
int mail_ok = -1;

// Null until set_vpk_data_check is called; while it is null, vpk_menuitems_state returns at once
// and leaves the action groups as they are.
VpkDataCheck vpk_data_check = nullptr;

// Null both before there is a main window and when that window has no menus. The state functions
// test it to return early.
GtkUIManager *main_ui(void) {
  return mdata != nullptr ? mdata->ui : nullptr;
}

// A null manager is passed on and ignored by flip, so single-line callers such as drop_obs_state
// need no test of their own.
void mflip(const char *path, gboolean on) {
  flip(main_ui(), path, on);
}

// Panels are left out on purpose: callers pass this result as the on argument of
// time_series_menu_state, which works out the panel cases from the structure itself.
bool ts_like(const Dataset *d) {
  return d != nullptr && (d->structure == DS_TIME_SERIES || d->structure == DS_SPECIAL_TIME_SERIES);
}

bool ts_or_panel(const Dataset *d) {
  return ts_like(d) || (d != nullptr && d->structure == DS_STACKED_TIME_SERIES);
}

// E-mail is sent through a helper that is not part of the program, so the
// Send To item stays off.
int mail_possible(void) {
  return 0;
}

} // namespace

// A path that names no action is reported on stderr and otherwise ignored, so a misspelt path
// shows up only there. Sensitivity is set on the action rather than on a widget, so whatever
// proxies the action has follow it.
void flip(GtkUIManager *ui, const char *path, gboolean on) {
  if (ui == nullptr) {
    return;
  }
  GtkAction *a = gtk_ui_manager_get_action(ui, path);
  if (a == nullptr) {
    fprintf(stderr, "Failed to flip state of \"%s\"\n", path);
    return;
  }
  gtk_action_set_sensitive(a, on);
}

// Takes an untranslated string, since the translation happens here. Unlike flip it works on the
// widget and says nothing when the path is unknown.
void menu_item_set_tooltip(GtkUIManager *ui, const char *path, const char *text) {
  if (ui == nullptr) {
    return;
  }
  GtkWidget *w = gtk_ui_manager_get_widget(ui, path);
  if (w != nullptr) {
    gtk_widget_set_tooltip_text(w, _(text));
  }
}

// In a stacked panel frequency is the number of periods per unit, so integer division of an
// observation index gives its unit. With frequency 10, a sample of 5 to 9 lies in unit 0 and gives
// 0; 5 to 10 reaches unit 1 and gives 1. The test for frequency below 1 also keeps the division
// from a zero divisor.
int multi_unit_panel_sample(const Dataset *dset) {
  if (dset == nullptr || dset->structure != DS_STACKED_TIME_SERIES || dset->frequency < 1) {
    return 0;
  }
  return dset->sample_first / dset->frequency != dset->sample_last / dset->frequency;
}

int vemzo_is_midas_list(const int *list, const Dataset *dset) {
  return dataset_is_midas_list(list, dset);
}

// Only stores the function; menu items change at the next vpk_menuitems_state, which the dataset,
// time-series and panel state functions call.
void set_vpk_data_check(VpkDataCheck check) {
  vpk_data_check = check;
}

void vpk_menuitems_state(void) {
  GtkUIManager *ui = main_ui();
  if (ui == nullptr || vpk_data_check == nullptr) {
    return;
  }
  // The list belongs to the UI manager, so it is walked but not freed.
  for (GList *l = gtk_ui_manager_get_action_groups(ui); l != nullptr; l = l->next) {
    auto *group = GTK_ACTION_GROUP(l->data);
    // Only groups carrying the "datachk" mark depend on the data. For those a check result of 0
    // means the group can be used, and any other value greys out the whole group.
    if (g_object_get_data(G_OBJECT(group), "datachk") != nullptr) {
      gtk_action_group_set_sensitive(group, vpk_data_check(group) == 0);
    }
  }
}

// The callers here pass ts_like(dataset), so on is false for a panel. Items that a panel can use
// are therefore decided from the structure, the frequency and the sample, not from on alone.
void time_series_menu_state(gboolean on) {
  GtkUIManager *ui = main_ui();
  if (ui == nullptr || dataset == nullptr) {
    return;
  }
  const Dataset *d = dataset;
  int s = d->structure;
  int pd = d->frequency;
  bool multi = multi_unit_panel_sample(d) != 0;
  bool map = dataset_get_mapfile(d) != nullptr;
  // For a panel the periods per unit count, and there must be at least 6. Otherwise the sample
  // must span at least 6 observations: 0 to 5 gives a difference of 5 and passes, 0 to 4 gives 4
  // and does not.
  bool urtests =
      (s == DS_STACKED_TIME_SERIES) ? pd > 5 : (on && d->sample_last - d->sample_first > 4);
  // A panel of more than 5 periods has the unit-root submenu on through urtests, so this one entry
  // inside it has to be turned off separately.
  bool no_fractint = s == DS_STACKED_TIME_SERIES && !on && pd > 5;
  bool tsp = ts_or_panel(d);

  vpk_menuitems_state();
  mflip("/menubar/View/GraphVars/TSPlot", tsp);
  mflip("/menubar/View/MultiPlots/MultiTS", tsp);
  // A panel whose sample stays within one unit is plotted like a single time series; once the
  // sample crosses units, PanPlot takes over.
  mflip("/menubar/Variable/VarTSPlot", tsp && !multi);
  mflip("/menubar/Variable/PanPlot", multi);
  mflip("/menubar/View/GraphVars/MapPlot", map);
  mflip("/menubar/Variable/URTests", urtests);
  // Set both ways: turned off for a short panel only, it would otherwise
  // stay off for every dataset opened after it.
  mflip("/menubar/Variable/URTests/fractint", !no_fractint);
  mflip("/menubar/Variable/URTests/levinlin", s == DS_STACKED_TIME_SERIES && urtests);
  mflip("/menubar/Variable/corrgm", on);
  mflip("/menubar/Variable/pergm", on);
  mflip("/menubar/Variable/Filter", on);
  mflip("/menubar/Variable/X12A", get_x12a_ok());
  mflip("/menubar/Variable/Tramo", get_tramo_ok());
  mflip("/menubar/Variable/Hurst", on);
  mflip("/menubar/Variable/BDS", on);
  mflip("/menubar/Variable/tdisagg",
        on && s == DS_TIME_SERIES && (pd == FREQ_QUARTERLY || pd == FREQ_MONTHLY));
  mflip("/menubar/Model/TSModels", on);
  mflip("/menubar/Model/TSMulti", on);
  mflip("/menubar/Model/TSModels/midasreg",
        on && (pd == FREQ_ANNUAL || pd == FREQ_QUARTERLY || pd == FREQ_MONTHLY));
  // Frequency 10 stands for decennial data in get_pd_string, so the test for more than 1 would let
  // it through without the explicit exclusion.
  mflip("/menubar/Data/DataCompact", on && ts_like(d) && pd > 1 && pd != FREQ_DECENNIAL);
  mflip("/menubar/Data/DataExpand",
        on && s == DS_TIME_SERIES && (pd == FREQ_ANNUAL || pd == FREQ_QUARTERLY));
}

// The idxvals and PeriodDums values set here are provisional: ts_or_panel_menu_state sets both
// again from the frequency. set_sample_label therefore calls this function first and that one
// afterwards; in the reverse order a seasonal panel would lose PeriodDums.
void panel_menu_state(gboolean on) {
  if (main_ui() == nullptr) {
    return;
  }
  // With no dataset the count is 0, which keeps dpanel off; it needs at least 3 periods per unit.
  int pd = dataset != nullptr ? dataset->frequency : 0;
  mflip("/menubar/Add/Panel", on);
  mflip("/menubar/Add/RangeDum", !on);
  mflip("/menubar/Add/Time/idxvals", !on);
  mflip("/menubar/Add/Time/PeriodDums", !on);
  mflip("/menubar/Model/PanelModels", on);
  mflip("/menubar/Model/LimdepModels/probit/reprobit", on);
  mflip("/menubar/Model/PanelModels/dpanel", on && pd > 2);
  vpk_menuitems_state();
}

// Has the last word on the Add/Time items, so it must run after panel_menu_state.
void ts_or_panel_menu_state(gboolean on) {
  if (main_ui() == nullptr || dataset == nullptr) {
    return;
  }
  const Dataset *d = dataset;
  int ptf = d->panel_time_frequency;
  // A panel's frequency is its number of periods per unit and says nothing about seasons, so
  // panel_time_frequency is used instead. A panel of 40 quarters has frequency 40 and
  // panel_time_frequency 4, and counts as seasonal; one of 40 years with panel_time_frequency 1
  // does not.
  bool seasonal = (ts_like(d) && d->frequency > 1) ||
                  (d->structure == DS_STACKED_TIME_SERIES && (ptf == 4 || ptf == 12 || ptf == 24));
  mflip("/menubar/Data/DataSort", !on);
  mflip("/menubar/Add/Time", on);
  mflip("/menubar/Add/Time/idxvals", on && d->structure != DS_STACKED_TIME_SERIES);
  mflip("/menubar/Add/Time/sdiff", seasonal);
  mflip("/menubar/Add/Time/PeriodDums", seasonal);
}

// Restoring the full range makes sense only while subsampled, and changing the structure or
// transposing only while not, so the two groups of items are switched in opposite directions.
void sample_related_menu_state(void) {
  if (main_ui() == nullptr || dataset == nullptr) {
    return;
  }
  bool sub = dataset_is_subsampled(dataset) != 0;
  mflip("/menubar/Sample/FullRange", sub);
  // RESAMPLED_MASK is a marker compared by value. A dataset carrying it can go back to the full
  // range but cannot have its sample made permanent.
  mflip("/menubar/Sample/PermaSample", sub && dataset->subsample_mask != RESAMPLED_MASK);
  mflip("/menubar/Data/DataStructure", !sub);
  mflip("/menubar/Data/DataTranspose", !sub && dataset->structure != DS_STACKED_TIME_SERIES);
}

void sample_menubar_state(gboolean on) {
  // a data sheet or another holder of the dataset lock keeps it off
  mflip("/menubar/Sample", on && !dataset_lock_held());
}

void drop_obs_state(gboolean on) {
  mflip("/menubar/Data/RemoveObs", on);
}

// The cross-correlogram item ignores on: it follows the loaded data, by the same test as in
// dataset_menubar_state.
void variable_menu_state(gboolean on) {
  if (main_ui() == nullptr) {
    return;
  }
  mflip("/menubar/Variable", on);
  mflip("/menubar/View/xcorrgm", data_status != 0 && ts_like(dataset));
}

// Session icons can exist without a dataset, when the whole View menu may be greyed out. Turning
// the item on therefore wakes the parent menu too, as the item could not be reached otherwise.
// Turning it off leaves the parent alone.
void iconview_menubar_state(gboolean on) {
  GtkUIManager *ui = main_ui();
  if (ui == nullptr) {
    return;
  }
  if (on) {
    GtkAction *view = gtk_ui_manager_get_action(ui, "/menubar/View");
    if (view != nullptr && !gtk_action_get_sensitive(view)) {
      gtk_action_set_sensitive(view, TRUE);
    }
  }
  mflip("/menubar/View/IconView", on);
}

// Turning the state off disables both save items and puts the plain title back. Turning it on only
// ever enables: when the session is unmodified or not open, the matching save item keeps the state
// it had.
void session_menu_state(gboolean on) {
  if (main_ui() == nullptr) {
    return;
  }
  mflip("/menubar/View/IconView", on);
  if (!on) {
    mflip("/menubar/File/SessionFiles/SaveSession", FALSE);
    mflip("/menubar/File/SessionFiles/SaveSessionAs", FALSE);
    set_main_window_title(nullptr, FALSE);
  } else {
    if (session_is_modified()) {
      mflip("/menubar/File/SessionFiles/SaveSession", TRUE);
    }
    if (session_is_open()) {
      mflip("/menubar/File/SessionFiles/SaveSessionAs", TRUE);
    }
  }
}

// Sets the coarse state for data being present or absent. The finer state that depends on the kind
// of data comes from time_series_menu_state and, through set_sample_label, the panel and sample
// functions.
void dataset_menubar_state(gboolean on) {
  if (main_ui() == nullptr) {
    return;
  }
  if (mail_ok < 0) {
    mail_ok = mail_possible();
  }
  mflip("/menubar/File/AppendData", on);
  mflip("/menubar/File/ClearData", on);
  mflip("/menubar/File/SaveData", on);
  mflip("/menubar/File/SaveDataAs", on);
  mflip("/menubar/File/ExportData", on);
  mflip("/menubar/File/MailData", on && mail_ok);
  // while the dataset is locked (a data sheet open) Data and Sample stay off
  mflip("/menubar/Data", on && !dataset_lock_held());
  mflip("/menubar/Add", on);
  mflip("/menubar/Sample", on && !dataset_lock_held());
  mflip("/menubar/Variable", on);
  mflip("/menubar/Model", on);
  // These View items are switched one by one because the View menu itself may have to stay usable
  // for the session icons when there is no data.
  for (const char *item : {"GraphVars", "MultiPlots", "Summary", "corr", "xtab", "pca", "mahal"}) {
    std::string path = std::string("/menubar/View/") + item;
    mflip(path.c_str(), on);
  }
  bool objects = have_session_objects() != 0;
  mflip("/menubar/View/IconView", objects);
  mflip("/menubar/View/xcorrgm", data_status != 0 && ts_like(dataset));
  vpk_menuitems_state();
  // When the data go but session objects remain, View is left as it is, so that the icon view can
  // still be opened.
  if (on || !objects) {
    mflip("/menubar/View", on);
  }
  mflip("/menubar/File/NewData", !on);
  // Nothing is done here when the data go, since the menus holding the time-series items have just
  // been turned off as a whole.
  if (on) {
    time_series_menu_state(ts_like(dataset));
  }
  set_main_colheads_clickable(on);
}

// Only the top-level menus are flipped; the items inside keep their own sensitivity, so disabling
// and enabling again does not disturb the states worked out by the other functions.
void main_menus_enable(gboolean on) {
  for (const char *m : {"File", "Tools", "Data", "View", "Add", "Sample", "Variable", "Model"}) {
    if (main_ui() == nullptr) {
      return;
    }
    std::string path = std::string("/menubar/") + m;
    mflip(path.c_str(), on);
  }
}

// Does nothing while data_status is 0. Otherwise the call for the label also brings the
// time-series, panel and sample menu items up to date.
void refresh_data(void) {
  if (data_status) {
    populate_varlist();
    set_sample_label(dataset);
  }
}

void check_var_labels_state(GtkMenuItem *, gpointer) {
  bool ok = false;
  // Series 0 does not count, so a total of 2 means one other series. If that one is named "index"
  // the item stays off.
  if (dataset != nullptr && dataset->series_count > 1) {
    ok = !(dataset->series_count == 2 && strcmp(dataset->series_names[1], "index") == 0);
  }
  mflip("/menubar/Data/VarLabels", ok);
}

// A series marked discrete passes at once and one that vemzo_isdummy accepts is refused. Others
// are judged by their values in the current sample: all whole numbers, at least 3 of them, not all
// equal. So 1, 2, missing, 2 gives 1, while 3, 3, 3 gives 0 and 1, 2.5 gives 0. Series 0 and
// numbers out of range give 0.
int series_is_dummifiable(int v) {
  const Dataset *d = dataset;
  if (d == nullptr || v < 1 || v >= d->series_count || d->values == nullptr) {
    return 0;
  }
  if (series_is_discrete(d, v)) {
    return 1;
  }
  if (vemzo_isdummy(v, 0, d->obs_count - 1, d)) {
    return 0;
  }
  const double *x = d->values[v];
  int n = 0;
  bool differ = false;
  double first = 0;
  for (int t = d->sample_first; t <= d->sample_last; t++) {
    // Missing values are skipped and not counted towards the 3 that are needed.
    if (!std::isfinite(x[t])) {
      continue;
    }
    // The bounds are those of a 32-bit integer; one value beyond them, or with a fractional part,
    // settles the answer for the whole series.
    if (x[t] < -2147483648.0 || x[t] > 2147483647.0 || x[t] != std::floor(x[t])) {
      return 0;
    }
    if (n == 0) {
      first = x[t];
    } else if (x[t] != first) {
      differ = true;
    }
    n++;
  }
  return n >= 3 && differ;
}

// ---- Popups -------------------------------------------------------------

namespace {

// Tells main_popup which of the two popups a row belongs to. The MIDAS popup shows all its rows
// and does not look at the scope.
enum PopScope { POP_SINGLE = 0, POP_SELECTION = 1, POP_BOTH = 2 };

// The id links a row to the switches that decide whether it is shown and to the click handlers,
// which receive it as their user data. The label is only marked for translation here; add_item
// translates it.
struct PopEntry {
  int id;
  const char *label; // NULL for a separator
  int scope;
};

// These are ids from main_pop_entries, except MIDAS_POP_EDIT, which belongs to midas_pop_entries.
// The two tables are numbered separately: 7 is "Edit components" there but "Frequency
// distribution" here.
constexpr int POP_SEPARATOR = 19;
constexpr int POP_DISPLAY = 2;
constexpr int POP_EDIT = 3;
constexpr int MIDAS_POP_EDIT = 7;
constexpr int POP_SUMMARY = 4;
constexpr int POP_CORR = 13;
constexpr int POP_DELETE = 18;
constexpr int POP_ATTRIBUTES = 11;

// Rows appear in this order, not by id. Ids 20, 21, 22 and 25 occur twice, once for a single
// series and once for a selection, because the action is shared while the scope differs. A changed
// id must also be changed in the row tests and in popup_new_series.
const PopEntry main_pop_entries[] = {
    {0, N_("Display map..."), POP_BOTH},
    {1, N_("Write map as GeoJSON..."), POP_BOTH},
    {19, nullptr, POP_BOTH},
    {2, N_("Display values"), POP_BOTH},
    {3, N_("Edit values"), POP_BOTH},
    {4, N_("Summary statistics"), POP_BOTH},
    {5, N_("Time series plot"), POP_BOTH},
    {6, N_("Panel plot..."), POP_SINGLE},
    {7, N_("Frequency distribution"), POP_SINGLE},
    {8, N_("Boxplot"), POP_SINGLE},
    {9, N_("Correlogram"), POP_SINGLE},
    {10, N_("Periodogram"), POP_SINGLE},
    {11, N_("Edit attributes"), POP_SINGLE},
    {12, N_("Show string table"), POP_SINGLE},
    {13, N_("Correlation matrix"), POP_SELECTION},
    {14, N_("Collinearity"), POP_SELECTION},
    {15, N_("Cross-correlogram"), POP_SELECTION},
    {16, N_("XY scatterplot"), POP_SELECTION},
    {17, N_("Copy to clipboard"), POP_BOTH},
    {18, N_("Delete"), POP_BOTH},
    {19, nullptr, POP_BOTH},
    {20, N_("Add log"), POP_SINGLE},
    {21, N_("Add difference"), POP_SINGLE},
    {22, N_("Add percent change..."), POP_SINGLE},
    {23, N_("Add time mean..."), POP_SINGLE},
    {24, N_("Add cross-sectional mean..."), POP_SINGLE},
    {25, N_("Add index values..."), POP_SINGLE},
    {26, N_("Dummify..."), POP_SINGLE},
    {20, N_("Add logs"), POP_SELECTION},
    {21, N_("Add differences"), POP_SELECTION},
    {22, N_("Add percent changes..."), POP_SELECTION},
    {25, N_("Add index values..."), POP_SELECTION},
    {29, N_("Disaggregate..."), POP_SINGLE},
    {19, nullptr, POP_BOTH},
    {27, N_("Define new variable..."), POP_BOTH},
    {28, N_("Define list"), POP_SELECTION},
};

// Valid for the MIDAS table only; in the main table 4 is the summary statistics row.
constexpr int MIDAS_SEPARATOR = 4;

const PopEntry midas_pop_entries[] = {
    {0, N_("Display values"), 0},
    {1, N_("Time series plot"), 0},
    {2, N_("Add logs..."), 0},
    {3, N_("Add differences..."), 0},
    {4, nullptr, 0},
    {5, N_("Display components"), 0},
    {6, N_("Plot components"), 0},
    {7, N_("Edit components"), 0},
    {8, N_("Delete components"), 0},
    {4, nullptr, 0},
    {9, N_("Define new variable..."), 0},
    {10, N_("Define list"), 0},
};

// False for a null dataset, so callers can read fields of the dataset after this test in the same
// condition.
bool structure_is(const Dataset *d, std::initializer_list<int> codes) {
  if (d == nullptr) {
    return false;
  }
  for (int c : codes) {
    if (d->structure == c) {
      return true;
    }
  }
  return false;
}

// Whether a row of main_pop_entries belongs in the popup of series v.
bool single_row_shown(int id, int v) {
  const Dataset *d = dataset;
  bool multi = multi_unit_panel_sample(d) != 0;
  switch (id) {
  case 0:
  case 1:
    return dataset_get_mapfile(d) != nullptr;
  case 4:
    return !is_string_valued(d, v);
  case 5:
    // A panel passes only while its sample lies within one unit, as for VarTSPlot in the menu.
    return structure_is(d, {DS_TIME_SERIES, DS_STACKED_TIME_SERIES, DS_SPECIAL_TIME_SERIES}) &&
           !multi;
  case 6:
  case 23:
  case 24:
    return multi;
  case 8:
    // Leaves cross-sections and panel samples that stay within one unit.
    return !structure_is(d, {DS_TIME_SERIES, DS_SPECIAL_TIME_SERIES}) && !multi;
  case 9:
  case 10:
  case 25:
    return structure_is(d, {DS_TIME_SERIES, DS_SPECIAL_TIME_SERIES});
  case 12:
    return is_string_valued(d, v) != 0;
  case 21:
  case 22:
    return structure_is(d, {DS_TIME_SERIES, DS_STACKED_TIME_SERIES, DS_SPECIAL_TIME_SERIES});
  case 26:
    return series_is_dummifiable(v) != 0;
  case 29:
    // Disaggregation is offered only for a series with a recorded original frequency, that is a
    // nonzero result here.
    return series_get_orig_pd(d, v) != 0;
  default:
    return true;
  }
}

// Stricter than the single-series test for time series plots: a panel never gets that row, even
// when its sample lies within one unit.
bool selection_row_shown(int id) {
  const Dataset *d = dataset;
  switch (id) {
  case 0:
  case 1:
    return d != nullptr && d->map_file != nullptr;
  case 5:
  case 15:
    return structure_is(d, {DS_TIME_SERIES, DS_SPECIAL_TIME_SERIES});
  default:
    return true;
  }
}

// Adds a separator unless the last thing added was one.
void add_separator(GtkWidget *menu, bool &last_was_sep) {
  if (!last_was_sep) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    last_was_sep = true;
  }
}

// The id travels inside the pointer itself, so there is nothing to allocate or free for the
// handler, and id 0 arrives as a null pointer.
void add_item(GtkWidget *menu, const PopEntry &e, GCallback cb) {
  GtkWidget *item = gtk_menu_item_new_with_label(_(e.label));
  g_signal_connect(item, "activate", cb, GINT_TO_POINTER(e.id));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

// No row is filtered out, so the separators can be added as they come, without the check made by
// add_separator.
GtkWidget *midas_popup(void) {
  GtkWidget *menu = gtk_menu_new();
  for (const PopEntry &e : midas_pop_entries) {
    if (e.id == MIDAS_SEPARATOR) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    } else {
      add_item(menu, e, G_CALLBACK(midas_popup_click));
    }
  }
  gtk_widget_show_all(menu);
  return menu;
}

// The correlation matrix of the selected series: with more than two and a
// missing value among them over the sample, the user chooses whether one
// sample serves all the coefficients.
void selection_corr(const char *names) {
  // Element 0 holds the number of series and their ids follow from element 1. The list is owned
  // here and freed once the scan is done.
  int *list = main_window_selection_as_list();
  const Dataset *d = dataset;
  bool missing = false;
  // With two series there is just one coefficient and so one sample, and the question would have
  // no point.
  if (list != nullptr && list[0] > 2 && d != nullptr) {
    for (int i = 1; i <= list[0] && !missing; i++) {
      for (int t = d->sample_first; t <= d->sample_last; t++) {
        if (!std::isfinite(d->values[list[i]][t])) {
          missing = true;
          break;
        }
      }
    }
  }
  vemzo_list_free(list);
  int opt = 0;
  if (missing) {
    const char *labels[] = {N_("Ensure uniform sample size")};
    int active[1] = {0};
    char *title = g_strdup_printf("vemzo: %s", _("correlation matrix"));
    int resp = checks_only_dialog(title, nullptr, labels, 1, active, CMD_CORR, nullptr);
    g_free(title);
    // A negative response means the dialog was dismissed: no matrix is made at all, rather than
    // one with the default option.
    if (resp < 0) {
      return;
    }
    if (active[0]) {
      opt = static_cast<int>(vemzo_opt('N'));
    }
  }
  do_menu_op(CMD_CORR, names, opt, nullptr);
}

// The popups' actions are not part of the program yet: the user is told so,
// by the item's name, and the popup goes.
void close_main_popup(void) {
  // The pointer is cleared after the destroy, so a second call does nothing.
  if (mdata != nullptr && mdata->popup != nullptr) {
    gtk_widget_destroy(mdata->popup);
    mdata->popup = nullptr;
  }
}

void popup_item_chosen(GtkMenuItem *item) {
  // The label belongs to the menu item, which goes with the popup, so it must be used before the
  // popup is closed.
  not_available_yet(gtk_menu_item_get_label(item));
  close_main_popup();
}

// The rows of the series popups that make new series: v is the series (0: the selection).
// True when the row was one of them.
bool popup_new_series(int id, int v) {
  // Each case closes the popup before starting its action. The rows for 23, 24, 26 and 29 exist
  // only in the single-series popup, so those cases do not have to deal with v being 0.
  switch (id) {
  case 20:
  case 21:
    close_main_popup();
    add_logs_etc(id == 20 ? CMD_LOGS : CMD_DIFF, v, 0);
    return true;
  case 26:
    close_main_popup();
    add_discrete_dummies(v);
    return true;
  case 27:
    close_main_popup();
    genr_callback(nullptr, nullptr);
    return true;
  case 22:
  case 25:
    close_main_popup();
    // Rows 22 and 25 are in both popups, and here v decides between the dialog for one series and
    // the one for the selection. The second flag turns percent changes into index values.
    if (v > 0) {
      single_percent_change_dialog(v, id == 25);
    } else {
      multi_percent_change_dialog(id == 25);
    }
    return true;
  case 23:
  case 24:
    close_main_popup();
    panel_mean_dialog(v, id == 24);
    return true;
  case 29:
    close_main_popup();
    tdisagg_dialog(v);
    return true;
  default:
    return false;
  }
}

} // namespace

namespace {

// One walk of main_pop_entries: rows of the other popup's scope are left
// out, rows that shown() refuses are skipped, and a separator is added only
// after an item.
GtkWidget *main_popup(int other_scope, const std::function<bool(int)> &shown, GCallback cb) {
  GtkWidget *menu = gtk_menu_new();
  bool last_was_sep = true; // a popup does not open with a separator
  for (const PopEntry &e : main_pop_entries) {
    // Rows meant for both popups have scope 2, which matches neither value passed in, so they are
    // always considered.
    if (e.scope == other_scope) {
      continue;
    }
    // Without a map the first two rows are refused, and the separator after them is dropped
    // because nothing precedes it. "Define new variable..." is shown in both popups after the last
    // separator, so no menu ends with one.
    if (e.id == POP_SEPARATOR) {
      add_separator(menu, last_was_sep);
    } else if (shown(e.id)) {
      add_item(menu, e, cb);
      last_was_sep = false;
    }
  }
  gtk_widget_show_all(menu);
  return menu;
}

} // namespace

// v decides only which rows are shown. The click handler asks for the active series again, so v
// should be that series for rows and actions to agree.
GtkWidget *build_var_popup(int v) {
  return main_popup(
      POP_SELECTION, [v](int id) { return single_row_shown(id, v); }, G_CALLBACK(var_popup_click));
}

// The list is looked at only for annual, quarterly or monthly time series. build_selection_popup
// relies on this when it passes null for other data.
GtkWidget *build_selection_popup_for(const int *list) {
  const Dataset *d = dataset;
  if (structure_is(d, {DS_TIME_SERIES, DS_SPECIAL_TIME_SERIES}) &&
      (d->frequency == FREQ_ANNUAL || d->frequency == FREQ_QUARTERLY ||
       d->frequency == FREQ_MONTHLY) &&
      vemzo_is_midas_list(list, d)) {
    return midas_popup();
  }
  return main_popup(POP_SINGLE, selection_row_shown, G_CALLBACK(selection_popup_click));
}

GtkWidget *build_selection_popup(void) {
  int *list = nullptr;
  const Dataset *d = dataset;
  // Repeats the data test of build_selection_popup_for so that the selection is fetched only when
  // it can matter. The list is owned here and freed once the menu is built.
  if (structure_is(d, {DS_TIME_SERIES, DS_SPECIAL_TIME_SERIES}) &&
      (d->frequency == FREQ_ANNUAL || d->frequency == FREQ_QUARTERLY ||
       d->frequency == FREQ_MONTHLY)) {
    list = main_window_selection_as_list();
  }
  GtkWidget *menu = build_selection_popup_for(list);
  vemzo_list_free(list);
  return menu;
}

// "Edit values" / "Edit components": the data sheet of the selection.
void popup_edit_values(void) {
  close_main_popup();
  show_spreadsheet(SHEET_EDIT_SELECTED);
}

// Rows with an action of their own are tested first, then those that make new series; whatever is
// left ends in popup_item_chosen, which tells the user that it is not available.
void var_popup_click(GtkMenuItem *item, gpointer data) {
  if (GPOINTER_TO_INT(data) == POP_EDIT) {
    popup_edit_values();
    return;
  }
  if (GPOINTER_TO_INT(data) == POP_DISPLAY) {
    close_main_popup();
    display_var();
    return;
  }
  if (GPOINTER_TO_INT(data) == POP_SUMMARY) {
    do_menu_op(CMD_VAR_SUMMARY, nullptr, 0, nullptr);
    return;
  }
  if (GPOINTER_TO_INT(data) == POP_DELETE) {
    const int v = mdata_active_var();
    close_main_popup(); // the series list is rebuilt under it
    delete_single_var(v);
    return;
  }
  if (popup_new_series(GPOINTER_TO_INT(data), mdata_active_var())) {
    return;
  }
  if (GPOINTER_TO_INT(data) == POP_ATTRIBUTES) {
    // The series number is taken before the popup is closed, so the dialog gets the series the
    // popup was opened for.
    const int v = mdata_active_var();
    close_main_popup();
    varinfo_dialog(v);
    return;
  }
  popup_item_chosen(item);
}

void selection_popup_click(GtkMenuItem *item, gpointer data) {
  int id = GPOINTER_TO_INT(data);
  if (id == POP_EDIT) {
    popup_edit_values();
    return;
  }
  if (id == POP_DELETE) {
    close_main_popup();
    delete_selected_vars();
    return;
  }
  if (id == POP_DISPLAY) {
    close_main_popup();
    display_selected(nullptr, nullptr);
    return;
  }
  if (id == POP_SUMMARY || id == POP_CORR) {
    char *names = main_window_selection_as_string();
    // A null string means there is nothing to work on, and no command is run. The string is owned
    // here and is freed only after the command has used it.
    if (names != nullptr) {
      if (id == POP_SUMMARY) {
        do_menu_op(CMD_SELECTION_SUMMARY, names, 0, nullptr);
      } else {
        selection_corr(names);
      }
    }
    g_free(names);
    return;
  }
  // 0 stands for the whole selection.
  if (popup_new_series(id, 0)) {
    return;
  }
  popup_item_chosen(item);
}

// The ids are those of midas_pop_entries and must not be passed to popup_new_series, which uses
// the main table's numbers.
void midas_popup_click(GtkMenuItem *item, gpointer data) {
  const int id = GPOINTER_TO_INT(data);
  if (id == MIDAS_POP_EDIT) {
    popup_edit_values();
    return;
  }
  if (id == 2 || id == 3) {
    close_main_popup();
    // Series 0 stands for the selection; the last argument is 1 here and 0 when the main popups
    // make the same call.
    add_logs_etc(id == 2 ? CMD_LOGS : CMD_DIFF, 0, 1);
    return;
  }
  if (id == 9) {
    close_main_popup();
    genr_callback(nullptr, nullptr);
    return;
  }
  popup_item_chosen(item);
}

// ---- Labels and title ---------------------------------------------------

const char *get_pd_string(const Dataset *d) {
  if (d == nullptr) {
    // The strings returned are only marked for translation, so the caller has to translate them,
    // as sample_label_text does.
    return N_("Undated");
  }
  if (d->structure == DS_SPECIAL_TIME_SERIES) {
    return N_("Time series");
  }
  if (d->structure == DS_STACKED_TIME_SERIES) {
    return N_("Panel");
  }
  if (d->structure != DS_TIME_SERIES) {
    return N_("Undated");
  }
  switch (d->frequency) {
  case 1:
    return N_("Annual");
  case 4:
    return N_("Quarterly");
  case 10:
    return N_("Decennial");
  case 12:
    return N_("Monthly");
  case 24:
    return N_("Hourly");
  case 52:
    return N_("Weekly");
  case 5:
  case 6:
  case 7: {
    static const char *plain[] = {N_("Daily (5 days)"), N_("Daily (6 days)"), N_("Daily (7 days)")};
    static const char *incomplete[] = {N_("Daily (5 days, incomplete)"),
                                       N_("Daily (6 days, incomplete)"),
                                       N_("Daily (7 days, incomplete)")};
    static const char *undated[] = {N_("Daily (5 days, undated)"), N_("Daily (6 days, undated)"),
                                    N_("Daily (7 days, undated)")};
    // Maps 5, 6 and 7 days to positions 0, 1 and 2 in the three tables.
    int i = d->frequency - 5;
    // Tested before the start number: daily data with date markers count as incomplete whatever
    // start_number holds.
    if (d->marker_kind == MARKERS_DAILY_DATES) {
      return incomplete[i];
    }
    // A small start number is a plain count and not a date, so a series starting at 1 is reported
    // as undated.
    if (d->start_number < 100000) {
      return undated[i];
    }
    return plain[i];
  }
  default:
    return N_("Unknown");
  }
}

// The caller frees the result, and d must not be null. The special cases come first and return
// directly; what none of them takes gets the general "Full range" text, with the sample added if
// it is restricted.
char *sample_label_text(const Dataset *d) {
  char t1s[OBSLEN], t2s[OBSLEN];
  int n = d->obs_count;
  int t1 = d->sample_first;
  int t2 = d->sample_last;
  int s = d->structure;
  int pd = d->frequency;
  // True when the sample range is narrower than the loaded rows. Dropping rows by a condition can
  // leave the range covering all of them, which is why complex_subsampled is asked separately
  // below.
  bool restricted = t1 > 0 || t2 < n - 1;
  const char *pdstr = _(get_pd_string(d));

  if (s == DS_STACKED_TIME_SERIES && d->panel_time_frequency > 0 && pd > 0) {
    // A temporary dataset stands for the time span of one unit, so that ntolabel gives dates
    // instead of unit:period labels. With 8 periods per unit, a sample of 8 to 23 gives units 2:3,
    // and the time labels are those of periods 1 and 8.
    Dataset tdset;
    datainfo_init(&tdset);
    tdset.frequency = d->panel_time_frequency;
    tdset.structure = DS_TIME_SERIES;
    tdset.start_number = d->panel_time_start;
    tdset.start_label[0] = '\0'; // the labels follow start_number
    tdset.obs_count = pd;
    ntolabel(t1s, 0, &tdset);
    ntolabel(t2s, pd - 1, &tdset);
    return g_strdup_printf(_("Panel: units %d:%d, time %s:%s"), t1 / pd + 1, t2 / pd + 1, t1s, t2s);
  }
  if (s == DS_CROSS_SECTION && !restricted && complex_subsampled()) {
    return g_strdup_printf(_("Undated: Full range n = %d; current sample n = %d"),
                           get_full_length_n(), n);
  }
  if (s == DS_STACKED_TIME_SERIES && complex_subsampled()) {
    return g_strdup_printf(_("%s; sample %s - %s"), pdstr, ntolabel(t1s, t1, d),
                           ntolabel(t2s, t2, d));
  }
  // Only daily and weekly data with real dates are handled here, recognised by a large start
  // number or a dash in the start label. If they are neither restricted nor subsampled, they go on
  // to the general text.
  if (s == DS_TIME_SERIES &&
      (pd == FREQ_DAILY5 || pd == FREQ_DAILY6 || pd == FREQ_DAILY7 || pd == FREQ_WEEKLY) &&
      (d->start_number > 100000 || strchr(d->start_label, '-') != nullptr)) {
    if (restricted) {
      return g_strdup_printf(_("%s; sample %s - %s"), pdstr, ntolabel(t1s, t1, d),
                             ntolabel(t2s, t2, d));
    }
    if (complex_subsampled()) {
      return g_strdup_printf(_("%s; sample %s - %s"), pdstr, d->start_label, d->end_label);
    }
  }
  // Two buffers are needed because both labels are arguments of the same call. The result is a
  // copy, so the buffers can be reused for the sample labels below.
  char *full = g_strdup_printf(_("%s: Full range %s - %s"), pdstr, ntolabel(t1s, 0, d),
                               ntolabel(t2s, n - 1, d));
  char *ret = nullptr;
  if (s == DS_STACKED_TIME_SERIES && !restricted) {
    ret = g_strdup_printf("%s %s", full, _("(unit:period)"));
  } else if (restricted) {
    ret =
        g_strdup_printf(_("%s; sample %s - %s"), full, ntolabel(t1s, t1, d), ntolabel(t2s, t2, d));
  } else {
    // Here the text itself is handed to the caller, so this branch must return before the free
    // below.
    return full;
  }
  g_free(full);
  return ret;
}

// The place where a change of dataset or sample reaches the window: menu items first, then the
// labels, then the console's record of the sample.
void set_sample_label(Dataset *d) {
  if (mdata == nullptr || d == nullptr) {
    return;
  }
  int s = d->structure;
  time_series_menu_state(ts_like(d));
  // Must come before the next call, which overrides two of the Add/Time items set here.
  panel_menu_state(s == DS_STACKED_TIME_SERIES);
  ts_or_panel_menu_state(ts_or_panel(d));

  if (mdata->status != nullptr) {
    char *text = sample_label_text(d);
    gtk_label_set_text(GTK_LABEL(mdata->status), text);
    g_free(text);
  }

  auto *dlabel = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(mdata->window), "dlabel"));
  if (dlabel != nullptr) {
    // A name of two characters or fewer counts as no data file.
    if (strlen(datafile) > 2) {
      char *base = g_path_get_basename(datafile);
      char *text = nullptr;
      // The session flag goes before the modified flag, so data from a session are shown as
      // imported, without the asterisk, even when modified.
      if (data_status & DATA_SESSION) {
        char *imp = g_strdup_printf(_("Imported %s"), base);
        text = g_strdup_printf(" %s", imp);
        g_free(imp);
      } else if (data_status & DATA_MODIFIED) {
        text = g_strdup_printf(" %s *", base);
      } else {
        text = g_strdup_printf(" %s", base);
      }
      gtk_label_set_text(GTK_LABEL(dlabel), text);
      g_free(text);
      // With no file name and no unsaved changes, neither branch applies and the label keeps its
      // text.
      g_free(base);
    } else if (data_status & DATA_MODIFIED) {
      gtk_label_set_text(GTK_LABEL(dlabel), _(" Unsaved data "));
    }
  }

  if (mdata->ui != nullptr) {
    sample_related_menu_state();
  }
  console_record_sample(d);
}

// Changes the two labels only; the menus are left to dataset_menubar_state.
void clear_sample_label(void) {
  if (mdata == nullptr) {
    return;
  }
  if (mdata->status != nullptr) {
    gtk_label_set_text(GTK_LABEL(mdata->status), "");
  }
  auto *dlabel = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(mdata->window), "dlabel"));
  if (dlabel != nullptr) {
    gtk_label_set_text(GTK_LABEL(dlabel), _(" No datafile loaded "));
  }
}

// The caller frees the result. With session "abc", modified, and k 3 it is "vemzo (3): session abc
// *". The number appears from 2 upwards, and without a session name modified has no effect.
char *main_window_title_text(const char *session_name, gboolean modified, int k) {
  if (session_name == nullptr) {
    return k <= 1 ? g_strdup("vemzo") : g_strdup_printf("vemzo (%d)", k);
  }
  char *prefix = k < 2 ? g_strdup("vemzo") : g_strdup_printf("vemzo (%d)", k);
  char *title = g_strdup_printf("%s: session %s%s", prefix, session_name, modified ? " *" : "");
  g_free(prefix);
  return title;
}

void set_main_window_title(const char *session_name, gboolean modified) {
  if (mdata == nullptr || mdata->window == nullptr) {
    return;
  }
  char *title = main_window_title_text(session_name, modified, vemzo_sequence_number());
  // GTK keeps its own copy of the title, so the string can be freed straight away.
  gtk_window_set_title(GTK_WINDOW(mdata->window), title);
  g_free(title);
}

char *workdir_label_markup(const char *dir, int embedded) {
  std::string s = dir != nullptr ? dir : "";
  // The length test keeps a lone "/" from being stripped to nothing.
  if (s.size() > 1 && (s.back() == '/' || s.back() == G_DIR_SEPARATOR)) {
    s.pop_back();
  }
  long maxlen = embedded ? 32 : 56;
  // The cut leaves room for the three dots, so a shortened name is exactly as long as the limit:
  // 29 + 3 = 32 or 53 + 3 = 56.
  long cut = embedded ? 29 : 53;
  // Lengths are counted in characters, not bytes, so a multi-byte character is not split. The
  // UTF-8 functions need valid input, so a name that fails the check is not shortened.
  if (g_utf8_validate(s.c_str(), -1, nullptr) && g_utf8_strlen(s.c_str(), -1) > maxlen) {
    const char *end = g_utf8_offset_to_pointer(s.c_str(), cut);
    s = std::string(s.c_str(), end - s.c_str()) + "...";
  }
  // The doubled percent sign leaves a plain %s in the template after the colour is filled in. The
  // directory goes in at the second step, which escapes it, so an ampersand or angle bracket in a
  // name cannot break the markup.
  char *tmpl = g_strdup_printf("<span color=\"%s\">%%s</span>", blue_for_text());
  char *markup = g_markup_printf_escaped(tmpl, s.c_str());
  g_free(tmpl);
  return markup;
}

void set_workdir_label(void) {
  if (mdata == nullptr || mdata->window == nullptr) {
    return;
  }
  auto *wlabel = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(mdata->window), "wlabel"));
  if (wlabel == nullptr) {
    return;
  }
  // A nonzero swallow selects the shorter limit of 32 characters.
  char *markup = workdir_label_markup(vemzo_workdir(), swallow);
  gtk_label_set_markup(GTK_LABEL(wlabel), markup);
  g_free(markup);
}
