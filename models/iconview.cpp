// The session's icon view: the window of icons, their menus, opening by
// double click, drag and drop onto the model table; the notes editor and the
// matrix properties report.
#include "models/iconview.h"

#include <gtk/gtk.h>

#include <glib/gi18n.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/matrix.h>
#include <vemzo/model.h>
#include <vemzo/paths.h>
#include <vemzo/pkgmake.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

#include "commands/callbacks.h"
#include "commands/dataattrs.h"
#include "data/ssheet.h"
#include "commands/library.h"
#include "commands/selstats.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/editdlg.h"
#include "core/fileselect.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "data/matrix_edit.h"
#include "data/scalars.h"
#include "dialogs/dialogs.h"
#include "models/clipboard.h"
#include "models/modeltab.h"
#include "models/session.h"
#include "plots/graphpage.h"
#include "windows/focus.h"
#include "windows/helpsys.h"
#include "windows/textbuf.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

// The pictures of the icons, 32 by 32 pixels.
#include "share/icons/iconview/boxplot.xpm"
#include "share/icons/iconview/bundle.xpm"
#include "share/icons/iconview/dot_sc.xpm"
#include "share/icons/iconview/gnuplot.xpm"
#include "share/icons/iconview/graph_page.xpm"
#include "share/icons/iconview/matrix.xpm"
#include "share/icons/iconview/model.xpm"
#include "share/icons/iconview/model_table.xpm"
#include "share/icons/iconview/rhohat.xpm"
#include "share/icons/iconview/summary.xpm"
#include "share/icons/iconview/text.xpm"
#include "share/icons/iconview/xfm_info.xpm"

// One icon of the view. The view holds a reference on the picture box and
// the caption, so that they survive being taken out of the table.
struct SessionIcon {
  std::string name;
  // Either one of the session's SOBJ_ kinds or an IconKind. It decides the picture, the menu, what
  // opening does and what data points to.
  int type = 0;
  // Not owned. It is a Model for SOBJ_MODEL, a SessionGraph for graphs and plots, a UserVar for
  // matrices and bundles, the data file name for the data set, and null for the other fixed icons
  // that iconview_open adds.
  void *data = nullptr;
  GtkWidget *icon = nullptr;  // event box holding the picture
  GtkWidget *label = nullptr; // the caption
  // The caption sits at row + 1, so picture rows are even numbers: 0, 2, 4 and so on.
  int row = 0;                // table row of the picture (two rows per line)
  int col = 0;
};

namespace {

// The icon-only kinds and the user variables beside the session's own.
enum IconKind {
  // These values share one number space with the SOBJ_ kinds, because both appear as cases of the
  // same switches. A new value must not equal any of them.
  ICON_DATA = 4,
  ICON_INFO = 5,
  ICON_SUMMARY = 6,
  ICON_CORR = 7,
  ICON_NOTES = 9,
  ICON_MODEL_TABLE = 10,
  ICON_GRAPH_PAGE = 11,
  ICON_MATRIX = 15,
  ICON_SCALARS = 16,
  ICON_BUNDLE = 17
};

// Null exactly while no view is open, which is what the functions below test. session_view_free
// resets it when the window is destroyed.
GtkWidget *iconview;
GtkWidget *icon_table;
// The icons are held through pointers so that their addresses stay fixed while the vector grows or
// shrinks. The signal handlers and active_object keep raw pointers to them.
std::vector<std::unique_ptr<SessionIcon>> iconlist;
int iconview_cols = 4;
// The icon whose menu was opened last; the menu callbacks act on it because the menus are shared
// between icons. It is cleared when that icon is deleted or the view closes.
SessionIcon *active_object;
// Set while the pointer is over a picture, so that a right click there does not also bring up the
// menu of the empty area.
int in_icon;
// The model being dragged, set by drag_model and consumed by the drop. The pointer travels here
// and not through the selection data.
void *drag_model_src;
ViewerWindow *notes_window;

// Each menu is built at the first opening of the view and then kept, so these stay valid while the
// view is closed.
GtkWidget *global_popup, *model_popup, *model_table_popup, *generic_popup, *graph_popup,
    *graph_page_popup, *data_popup, *scalars_popup, *info_popup, *matrix_popup, *bundle_popup;
// Menu items whose sensitivity is changed after they are made; make_popup and create_pop_item fill
// them in.
GtkWidget *mtab_add_item, *gpage_add_item, *graph_copy_item, *save_item;

// The tables hold untranslated texts. make_popup translates them for display and the callbacks
// recognise an item by comparing translations, so a text changed here must be changed in its
// callback as well.
const char *const global_items[] = {N_("Save session"), N_("Arrange icons"), N_("Add matrix..."),
                                    N_("Windows"), N_("Close window")};
const char *const model_items[] = {N_("Display"), N_("Add to model table"), N_("Rename"),
                                   N_("Delete")};
const char *const model_table_items[] = {N_("Display"), N_("Clear"), N_("Help")};
const char *const generic_items[] = {N_("Display"), N_("Rename"), N_("Delete")};
const char *const graph_items[] = {N_("Display"),
                                   N_("View using gnuplot"),
                                   N_("Edit plot commands"),
                                   N_("Add to graph page"),
                                   N_("Rename"),
                                   N_("Delete"),
                                   N_("Copy")};
const char *const graph_page_items[] = {N_("Display"), N_("Save as TeX..."), N_("Clear"),
                                        N_("Help")};
const char *const dataset_items[] = {N_("Edit"), N_("Export as CSV..."), N_("Copy as CSV...")};
const char *const info_items[] = {N_("View")};
const char *const scalars_items[] = {N_("Edit"), N_("Copy as CSV...")};
const char *const matrix_items[] = {
    N_("View"),   N_("Edit"),   N_("Properties"), N_("Copy as CSV..."),
    N_("Rename"), N_("Delete"), N_("Copy")};
const char *const bundle_items[] = {N_("View"), N_("Rename"), N_("Delete")};

// The label comes from the menu item already translated, so the untranslated text has to be
// translated before the two can be compared.
bool is_label(const char *label, const char *item) {
  return strcmp(label, _(item)) == 0;
}

const char **xpm_for_kind(int kind) {
  switch (kind) {
  case SOBJ_MODEL:
  case SOBJ_SYSTEM:
  case SOBJ_VAR:
    return model_xpm;
  case ICON_DATA:
  case ICON_SCALARS:
    return dot_sc_xpm;
  case ICON_INFO:
    return xfm_info_xpm;
  case ICON_SUMMARY:
    return summary_xpm;
  case ICON_CORR:
    return rhohat_xpm;
  case ICON_NOTES:
  case SOBJ_TEXT:
    return text_xpm;
  case ICON_MODEL_TABLE:
    return model_table_xpm;
  case ICON_GRAPH_PAGE:
    return graph_page_xpm;
  case SOBJ_GRAPH:
    return gnuplot_xpm;
  case SOBJ_PLOT:
    return boxplot_xpm;
  case ICON_MATRIX:
    return matrix_xpm;
  case ICON_BUNDLE:
    return bundle_xpm;
  // A kind without a picture gets no icon: session_add_icon gives up when this returns null.
  default:
    return nullptr;
  }
}

// The translated name of an icon-only kind, NULL for the others.
const char *kind_name(int kind) {
  switch (kind) {
  case ICON_DATA:
    return _("Data set");
  case ICON_INFO:
    return _("Data info");
  case ICON_SUMMARY:
    return _("Summary");
  case ICON_CORR:
    return _("Correlations");
  case ICON_NOTES:
    return _("Notes");
  case ICON_MODEL_TABLE:
    return _("Model table");
  case ICON_GRAPH_PAGE:
    return _("Graph page");
  case ICON_SCALARS:
    return _("Scalars");
  default:
    return nullptr;
  }
}

// Carries the search key in and the found name out through the user pointer of
// session_foreach_object, since its callback captures nothing.
struct NameLookup {
  const void *data;
  const char *name;
};

// The session's name of a saved object (models, graphs, texts).
const char *session_object_name(const void *data) {
  NameLookup look{data, nullptr};
  session_foreach_object(
      [](void *d, int, const char *name, void *user) {
        auto *l = static_cast<NameLookup *>(user);
        // The walk cannot be stopped early, so the test for a null name keeps the first match.
        if (d == l->data && l->name == nullptr) {
          l->name = name;
        }
      },
      &look);
  // The name is not copied, so the caller should take its own copy at once, as session_add_icon
  // does.
  return look.name;
}

// The names of the series of a count-first model list, blank-separated.
std::string list_to_string(const int *list) {
  std::string s;
  // Position 0 holds the count, so the entries run from 1 to list[0]. With series named const, y
  // and x at 0, 1 and 2, the list {3, 1, 0, 2} gives "y const x". A separator adds " ;", and
  // numbers that are neither a series nor the separator are skipped.
  for (int i = 1; list != nullptr && i <= list[0]; i++) {
    int v = list[i];
    if (dataset != nullptr && v >= 0 && v < dataset->series_count) {
      if (!s.empty()) {
        s += ' ';
      }
      s += dataset->series_names[v];
    } else if (v == VEMZO_LISTSEP) {
      s += " ;";
    }
  }
  return s;
}

// "ols y const x" style summary of a small model, or empty.
std::string model_tooltip(const Model *pmod) {
  // Large models get no summary: more than 10 coefficients or more than 10 list entries would make
  // the tooltip too long to be useful. GMM and MLE models are left out whatever their size.
  if (pmod == nullptr || pmod->command == CMD_GMM || pmod->command == CMD_MLE ||
      pmod->n_coeffs > 10 || pmod->var_list == nullptr || pmod->var_list[0] > 10) {
    return {};
  }
  const char *word = vemzo_command_word(pmod->command);
  std::string s = word != nullptr ? word : "";
  s += ' ';
  // For an autoregressive model the lags come before the variables: lags 1 and 4 are written as "1
  // 4 ; " ahead of the series names.
  if (pmod->command == CMD_AR && pmod->ar_info != nullptr && pmod->ar_info->arlist != nullptr) {
    const int *ar = pmod->ar_info->arlist;
    for (int i = 1; i <= ar[0]; i++) {
      s += std::to_string(ar[i]) + ' ';
    }
    s += "; ";
  }
  s += list_to_string(pmod->var_list);
  return s;
}

} // namespace

// The plot-file tooltip: its title, or "Y versus X" from its labels. Empty
// when the file has neither (or cannot be read).
std::string graph_str(const char *fname) {
  FILE *fp = fname != nullptr ? fopen(fname, "r") : nullptr;
  if (fp == nullptr) {
    return {};
  }
  // The scan widths are one less than each buffer, which leaves room for the terminating zero. A
  // line longer than 127 bytes arrives in several pieces, each tested as if it were a line.
  char line[128];
  char title[64], xlabel[24], ylabel[24];
  bool have_x = false, have_y = false;
  std::string ret;
  while (fgets(line, sizeof line, fp) != nullptr) {
    // A title settles the matter at once, even if axis labels were read before it.
    if (sscanf(line, "set title '%63[^']", title) == 1) {
      ret = title;
      break;
    }
    if (sscanf(line, "set xlabel '%23[^']", xlabel) == 1) {
      have_x = true;
    } else if (sscanf(line, "set ylabel '%23[^']", ylabel) == 1) {
      have_y = true;
    }
    // The settings of interest stand before the plot command, so the scan ends there and the data
    // that may follow are not read.
    if (strstr(line, "# timeseries") != nullptr || strstr(line, "# frequency") != nullptr ||
        strncmp(line, "plot", 4) == 0) {
      break;
    }
  }
  fclose(fp);
  if (ret.empty() && have_x && have_y) {
    ret = std::string(ylabel) + ' ' + _("versus") + ' ' + xlabel;
  }
  // The limits above count bytes and may cut a multi-byte character in two, and the file may be in
  // another encoding. GTK accepts only UTF-8 text, so anything else gives no tooltip.
  if (!g_utf8_validate(ret.c_str(), -1, nullptr)) {
    ret.clear();
  }
  return ret;
}

namespace {

void iconview_bg_style(GtkWidget *w) {
  GdkRGBA normal, prelight;
  // With a dark theme the normal background is fully transparent and lets the theme's colour
  // through; otherwise it is white. The prelight colour shows while icon_entered has that state
  // flag set.
  if (dark_theme_active()) {
    gdk_rgba_parse(&normal, "rgba(0,0,0,0)");
  } else {
    gdk_rgba_parse(&normal, "#ffffff");
  }
  gdk_rgba_parse(&prelight, "#4a90d9");
  gtk_widget_override_background_color(w, GTK_STATE_FLAG_NORMAL, &normal);
  gtk_widget_override_background_color(w, GTK_STATE_FLAG_PRELIGHT, &prelight);
}

// An event box does not highlight itself, so the flag is set by hand here and taken off again in
// icon_left. Returning FALSE lets other handlers see the event.
gboolean icon_entered(GtkWidget *w, GdkEventCrossing *, gpointer) {
  gtk_widget_set_state_flags(w, GTK_STATE_FLAG_PRELIGHT, FALSE);
  in_icon = 1;
  return FALSE;
}

gboolean icon_left(GtkWidget *w, GdkEventCrossing *, gpointer) {
  gtk_widget_unset_state_flags(w, GTK_STATE_FLAG_PRELIGHT);
  in_icon = 0;
  return FALSE;
}

// Neither widget may have a parent at this point: icons that are already placed must go through
// undisplay_icon first.
void real_pack_icon(SessionIcon *icon, int row, int col) {
  icon->row = row;
  icon->col = col;
  GtkGrid *grid = GTK_GRID(icon_table);
  gtk_grid_attach(grid, icon->icon, col, row, 1, 1);
  gtk_grid_attach(grid, icon->label, col, row + 1, 1, 1);
  for (GtkWidget *w : {icon->icon, icon->label}) {
    gtk_widget_set_hexpand(w, TRUE);
    gtk_widget_set_vexpand(w, FALSE);
    gtk_widget_set_valign(w, GTK_ALIGN_FILL);
    gtk_widget_set_margin_start(w, 5);
    gtk_widget_set_margin_end(w, 5);
    gtk_widget_set_margin_top(w, 5);
    gtk_widget_set_margin_bottom(w, 5);
    gtk_widget_show(w);
  }
  iconview_bg_style(icon->icon);
}

// Removing a widget drops the grid's reference. The one that the icon holds keeps the widget
// alive, so it can be packed again. A widget that was never placed has no parent and is skipped.
void undisplay_icon(SessionIcon *icon) {
  for (GtkWidget *w : {icon->icon, icon->label}) {
    GtkWidget *parent = gtk_widget_get_parent(w);
    if (parent != nullptr) {
      gtk_container_remove(GTK_CONTAINER(parent), w);
    }
  }
}

// Places the icons in list order, iconview_cols to a line; the number of
// complete lines.
int batch_pack_icons(void) {
  int row = 0, col = 0, lines = 0;
  for (auto &icon : iconlist) {
    real_pack_icon(icon.get(), row, col);
    // With 4 columns, 9 icons take picture rows 0, 2 and 4, and the function returns 2, because
    // the last line holds one icon and is not complete.
    if (++col % iconview_cols == 0) {
      col = 0;
      row += 2;
      lines++;
    }
  }
  return lines;
}

// Releases the widgets but leaves the entry in iconlist; erasing it is up to the caller.
void free_icon(std::unique_ptr<SessionIcon> &icon) {
  undisplay_icon(icon.get());
  g_clear_object(&icon->icon);
  g_clear_object(&icon->label);
}

// Runs when the window is destroyed, by whatever route. The grid goes down with the window, so the
// icons are not taken out one by one; only the references held by the list are released. Clearing
// iconview makes the rest of the module see the view as closed.
void session_view_free(GtkWidget *, gpointer) {
  iconview = nullptr;
  icon_table = nullptr;
  active_object = nullptr;
  in_icon = 0;
  for (auto &icon : iconlist) {
    g_clear_object(&icon->icon);
    g_clear_object(&icon->label);
  }
  iconlist.clear();
}

gboolean catch_iconview_key(GtkWidget *w, GdkEventKey *event, gpointer) {
  // A plain q closes the view, but with Ctrl or Alt held the key goes on to the window-list
  // handler.
  if (event->keyval == GDK_KEY_q && !(event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))) {
    gtk_widget_destroy(w);
    return TRUE;
  }
  return catch_winlist_key(w, event, nullptr);
}

// ---- What the icons open ---------------------------------------------------

void open_matrix_view(SessionIcon *icon) {
  // The matrix is looked up through its user variable at each opening, so the window shows the
  // current value and not the one from when the icon was made.
  auto *uv = static_cast<UserVar *>(icon->data);
  auto *m = static_cast<const Matrix *>(user_var_get_value(uv));
  if (m == nullptr) {
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  vemzo_matrix_print_to_prn(m, icon->name.c_str(), prn);
  view_buffer(prn, 78, 400, icon->name.c_str(), ROLE_PRINT, nullptr);
}

void open_bundle(SessionIcon *icon) {
  auto *uv = static_cast<UserVar *>(icon->data);
  auto *b = static_cast<const Bundle *>(user_var_get_value(uv));
  if (b == nullptr || vemzo_bundle_n_keys(b) == 0) {
    warnbox(_("Bundle is empty"));
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  int printed = 0;
  // It is the printed flag, not the error code, that decides what follows. If nothing was printed
  // the members are listed instead and the error is not reported; an error is shown only when
  // there was some output.
  int err = bundle_print_by_creator(icon->name.c_str(), dataset, prn, &printed);
  const char *creator = vemzo_bundle_get_creator(b);
  int role = ROLE_BUNDLE;
  if (printed && creator != nullptr && strcmp(creator, "dbnomics") == 0) {
    role = ROLE_DBN_SERIES_BUNDLE;
  }
  if (!printed) {
    // no print function of its own: its members and their kinds
    int n = 0;
    // The array of names belongs to this function, which frees it after the loop.
    char **keys = vemzo_bundle_get_keys(b, &n);
    pprintf(prn, _("bundle %s:\n"), icon->name.c_str());
    for (int i = 0; i < n; i++) {
      int t = vemzo_bundle_get_member_type(b, keys[i]);
      const char *tname = t == TYPE_MATRIX   ? "matrix"
                          : t == TYPE_BUNDLE ? "bundle"
                          : t == TYPE_STRING ? "string"
                          : t == TYPE_LIST   ? "list"
                          : t == TYPE_ARRAY  ? "array"
                                             : "scalar";
      // Scalars and strings show their values; other members show only their kind in parentheses.
      if (t == TYPE_SCALAR) {
        pprintf(prn, "  %s = %.8g\n", keys[i], vemzo_bundle_get_scalar(b, keys[i], nullptr));
      } else if (t == TYPE_STRING) {
        pprintf(prn, "  %s = %s\n", keys[i], vemzo_bundle_get_string(b, keys[i]));
      } else {
        pprintf(prn, "  %s (%s)\n", keys[i], tname);
      }
    }
    g_strfreev(keys);
  } else if (err) {
    gui_errmsg(err);
  }
  // the window owns the bundle it shows: give it a copy
  view_buffer(prn, 80, 400, icon->name.c_str(), role, vemzo_bundle_copy(b));
}

void open_matrix_editor(SessionIcon *icon) {
  edit_or_view_matrix(icon->name.c_str(), iconview);
}

void open_spreadsheet(void) {
  show_spreadsheet(SHEET_EDIT_ALL);
}

void open_scalars_sheet(void) {
  edit_scalars();
}

void open_model_table(void) {
  display_model_table(1);
}

void open_graph_page(void) {
  display_graph_page(iconview);
}

// Mode 0 (the menu) reports the addition, mode 1 (a drop) does not.
void add_model_to_table(void *ptr, int mode) {
  add_to_model_table(static_cast<Model *>(ptr), mode == 0 ? MODELTAB_INTERACTIVE : MODELTAB_QUIET,
                     0, nullptr);
}

// Opens the object of an icon (double click, "Display", "View").
void open_icon_object(SessionIcon *icon) {
  // A matrix opens in the editor here; the read-only listing is reached only through "View" in its
  // menu, which matrix_popup_callback handles before coming to this function.
  switch (icon->type) {
  case SOBJ_MODEL:
  case SOBJ_SYSTEM:
  case SOBJ_VAR:
    session_model_callback(icon->data, SESSION_MODEL_DISPLAY);
    break;
  case ICON_DATA:
    open_spreadsheet();
    break;
  case ICON_INFO:
    dataset_info();
    break;
  case ICON_SUMMARY:
    do_menu_op(CMD_DATASET_SUMMARY, nullptr, 0, iconview);
    break;
  case ICON_CORR:
    do_menu_op(CMD_DATASET_CORR, nullptr, 0, iconview);
    break;
  case ICON_NOTES:
    edit_session_notes();
    break;
  case ICON_MODEL_TABLE:
    open_model_table();
    break;
  case ICON_GRAPH_PAGE:
    open_graph_page();
    break;
  case SOBJ_GRAPH:
  case SOBJ_PLOT:
    display_session_graph_by_data(icon->data);
    break;
  case SOBJ_TEXT:
    display_saved_text(icon->data);
    break;
  case ICON_MATRIX:
    open_matrix_editor(icon);
    break;
  case ICON_SCALARS:
    open_scalars_sheet();
    break;
  case ICON_BUNDLE:
    open_bundle(icon);
    break;
  default:
    break;
  }
}

// The OK of the rename dialog: the dialog stays open on a refused name.
void rename_object_callback(GtkWidget *, EditDialog *ed) {
  auto *icon = static_cast<SessionIcon *>(edit_dialog_get_data(ed));
  const char *text = edit_dialog_get_text(ed);
  // The tests run in order, so an unchanged name closes the dialog without asking the session to
  // rename anything. A return of 0 from rename_session_object means success; any other value
  // leaves the dialog open for another try.
  if (icon == nullptr || text == nullptr || icon->name == text ||
      rename_session_object(icon->data, icon->type, text) == 0) {
    edit_dialog_close(ed);
  }
}

void rename_object_dialog(SessionIcon *icon) {
  // One less than VNAMELEN, because that length includes the terminating zero.
  char *info = g_strdup_printf(_("Enter new name\n(max. %d characters)"), VNAMELEN - 1);
  edit_dialog(0, _("vemzo: rename object"), info, icon->name.c_str(), rename_object_callback, icon,
              EDIT_HOOK_NONE, iconview);
  g_free(info);
}

} // namespace

void copy_object_dialog(SessionIcon *icon) {
  char *info = g_strdup_printf(_("Enter new name\n(max. %d characters)"), VNAMELEN - 1);
  edit_dialog(0, _("vemzo: copy object"), info, icon->name.c_str(), copy_object_callback, icon,
              EDIT_HOOK_NONE, iconview);
  g_free(info);
}

namespace {

// ---- Menus -------------------------------------------------------------------

void global_popup_callback(GtkWidget *, const char *label) {
  if (is_label(label, "Save session")) {
    // A session without a file asks for one first. With a file open, saving happens only if
    // something was changed.
    if (!session_file_is_open()) {
      file_selector(FC_SAVE_SESSION, FC_SRC_NONE, nullptr);
    } else if (session_is_modified()) {
      save_session(nullptr);
    }
  } else if (is_label(label, "Arrange icons")) {
    // All icons come out of the grid before any is packed again, since a GTK widget can have only
    // one parent. The new pass also closes the gaps that deleted icons have left.
    for (auto &icon : iconlist) {
      undisplay_icon(icon.get());
    }
    batch_pack_icons();
  } else if (is_label(label, "Add matrix...")) {
    gui_new_matrix(iconview);
  } else if (is_label(label, "Windows")) {
    window_list_popup(iconview, nullptr, iconview);
  } else if (is_label(label, "Close window")) {
    gtk_widget_destroy(iconview);
  }
}

// Serves several menus and is also the fallback of the matrix and bundle menus, so an action is
// known by its label alone. Where two kinds share a label, as with "Clear" and "Help", the icon's
// type decides.
void object_popup_callback(GtkWidget *, const char *label) {
  SessionIcon *icon = active_object;
  if (icon == nullptr) {
    return;
  }
  if (is_label(label, "Display")) {
    open_icon_object(icon);
  } else if (is_label(label, "Add to model table")) {
    add_model_to_table(icon->data, 0);
  } else if (is_label(label, "Clear")) {
    if (icon->type == ICON_MODEL_TABLE) {
      clear_model_table(0, nullptr);
    } else {
      clear_graph_page(0);
    }
  } else if (is_label(label, "Help")) {
    show_gui_help(icon->type == ICON_MODEL_TABLE ? CMD_MODELTAB : CMD_GRAPHPG);
  } else if (is_label(label, "Save as TeX...")) {
    if (graph_page_get_n_graphs() > 0) {
      file_selector(FC_SAVE_TEX, FC_SRC_NONE, nullptr);
    } else {
      warnbox(_("The graph page is empty"));
    }
  } else if (is_label(label, "View using gnuplot")) {
    not_available_yet(_("Viewing a graph in gnuplot"));
  } else if (is_label(label, "Edit plot commands")) {
    view_plot_commands(static_cast<SessionGraph *>(icon->data));
  } else if (is_label(label, "Add to graph page")) {
    const char *fname = session_graph_filename(static_cast<SessionGraph *>(icon->data));
    // The test keeps the same file from being placed on the page twice; session_data_received
    // makes the same test for drops.
    if (fname != nullptr && !in_graph_page(fname)) {
      graph_page_add_file(fname);
    }
  } else if (is_label(label, "Rename")) {
    rename_object_dialog(icon);
  } else if (is_label(label, "Delete")) {
    // the icon goes with the object: it is not touched afterwards
    maybe_delete_session_object(icon->data, icon->type, icon->name.c_str());
  } else if (is_label(label, "Copy")) {
    copy_object_dialog(icon);
  }
}

void data_popup_callback(GtkWidget *, const char *label) {
  if (is_label(label, "Edit")) {
    open_spreadsheet();
  } else if (is_label(label, "Export as CSV...")) {
    file_save(nullptr, FC_EXPORT_CSV);
  } else if (is_label(label, "Copy as CSV...")) {
    csv_to_clipboard(iconview);
  }
}

void info_popup_callback(GtkWidget *, const char *) {
  dataset_info();
}

void scalars_popup_callback(GtkWidget *, const char *label) {
  if (is_label(label, "Edit")) {
    open_scalars_sheet();
  } else {
    scalars_to_clipboard_as_csv(iconview);
  }
}

void matrix_popup_callback(GtkWidget *, const char *label) {
  SessionIcon *icon = active_object;
  if (icon == nullptr) {
    return;
  }
  // The value may be null. The viewer and the properties report cope with that themselves, while
  // the copy below tests for it and for an empty matrix, and warns.
  auto *m = static_cast<const Matrix *>(user_var_get_value(static_cast<UserVar *>(icon->data)));
  if (is_label(label, "View")) {
    open_matrix_view(icon);
  } else if (is_label(label, "Edit")) {
    open_matrix_editor(icon);
  } else if (is_label(label, "Properties")) {
    view_matrix_properties(m, icon->name.c_str());
  } else if (is_label(label, "Copy as CSV...")) {
    if (m == nullptr || m->rows == 0 || m->cols == 0) {
      warnbox(_("matrix is null"));
    } else {
      matrix_to_clipboard_as_csv(m, iconview);
    }
  } else {
    // The remaining items, "Rename", "Delete" and "Copy", work as for any other object and read
    // active_object again there.
    object_popup_callback(nullptr, label);
  }
}

void bundle_popup_callback(GtkWidget *, const char *label) {
  if (active_object == nullptr) {
    return;
  }
  if (is_label(label, "View")) {
    open_bundle(active_object);
  } else {
    object_popup_callback(nullptr, label);
  }
}

using PopupCallback = void (*)(GtkWidget *, const char *);

// One GTK handler serves every menu: the real callback travels as the user data and is handed the
// item's displayed text. The cast has to match the type that create_pop_item was given.
void pop_item_activated(GtkWidget *item, gpointer cb) {
  const char *label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  reinterpret_cast<PopupCallback>(cb)(item, label);
}

GtkWidget *create_pop_item(GtkWidget *menu, const char *label, PopupCallback cb) {
  GtkWidget *item = gtk_menu_item_new_with_label(label);
  g_signal_connect(item, "activate", G_CALLBACK(pop_item_activated),
                   reinterpret_cast<gpointer>(cb));
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  // The save item is picked out by its text because its state follows the session. It starts
  // sensitive if the session is modified or open, and iconview_save_item_state changes it later.
  if (strcmp(label, _("Save session")) == 0) {
    save_item = item;
    gtk_widget_set_sensitive(item, session_is_modified() || session_is_open());
  }
  return item;
}

template <size_t N>
GtkWidget *make_popup(GtkWidget **menu, const char *const (&items)[N], PopupCallback cb) {
  // A menu that exists already is returned as it is, so reopening the view adds no items twice.
  if (*menu == nullptr) {
    *menu = gtk_menu_new();
    // kept for the rest of the run
    g_object_ref_sink(*menu);
    for (const char *item : items) {
      GtkWidget *w = create_pop_item(*menu, _(item), cb);
      // menu is the address of the global variable itself, so after the assignment above this
      // comparison tells which menu is being built.
      if (*menu == model_popup && strcmp(item, "Add to model table") == 0) {
        mtab_add_item = w;
      } else if (*menu == graph_popup && strcmp(item, "Add to graph page") == 0) {
        gpage_add_item = w;
      } else if (*menu == graph_popup && strcmp(item, "Copy") == 0) {
        graph_copy_item = w;
      }
    }
  }
  return *menu;
}

void build_menus(void) {
  make_popup(&global_popup, global_items, global_popup_callback);
  make_popup(&model_popup, model_items, object_popup_callback);
  make_popup(&model_table_popup, model_table_items, object_popup_callback);
  make_popup(&generic_popup, generic_items, object_popup_callback);
  make_popup(&graph_popup, graph_items, object_popup_callback);
  make_popup(&graph_page_popup, graph_page_items, object_popup_callback);
  make_popup(&data_popup, dataset_items, data_popup_callback);
  make_popup(&info_popup, info_items, info_popup_callback);
  make_popup(&scalars_popup, scalars_items, scalars_popup_callback);
  make_popup(&matrix_popup, matrix_items, matrix_popup_callback);
  make_popup(&bundle_popup, bundle_items, bundle_popup_callback);
}

GtkWidget *popup_for_kind(int kind) {
  switch (kind) {
  case SOBJ_MODEL:
    return model_popup;
  // Equation systems and VARs get the generic menu, which has no item for the model table; only
  // single models can be added to it.
  case SOBJ_SYSTEM:
  case SOBJ_VAR:
  case SOBJ_TEXT:
    return generic_popup;
  case SOBJ_GRAPH:
  case SOBJ_PLOT:
    return graph_popup;
  case ICON_MODEL_TABLE:
    return model_table_popup;
  case ICON_GRAPH_PAGE:
    return graph_page_popup;
  case ICON_DATA:
    return data_popup;
  case ICON_INFO:
    return info_popup;
  case ICON_SCALARS:
    return scalars_popup;
  case ICON_MATRIX:
    return matrix_popup;
  case ICON_BUNDLE:
    return bundle_popup;
  // The summary, correlations and notes icons have no menu. A right click on them does nothing,
  // although the click is still consumed.
  default:
    return nullptr;
  }
}

gboolean session_icon_click(GtkWidget *, GdkEventButton *event, gpointer data) {
  auto *icon = static_cast<SessionIcon *>(data);
  // A double click opens the object whichever button was used. A single left click falls through
  // to FALSE, so that GTK's own handling can go on.
  if (event->type == GDK_2BUTTON_PRESS) {
    open_icon_object(icon);
    return TRUE;
  }
  if (event->type == GDK_BUTTON_PRESS && event->button == 3) {
    GtkWidget *menu = popup_for_kind(icon->type);
    if (menu != nullptr) {
      // This must be set before the menu appears, because the callbacks take their object from it.
      active_object = icon;
      // The menus are shared, so the state of their items is brought up to date for this icon just
      // before showing: a model already in the table, or a graph already on the page, cannot be
      // added again.
      if (icon->type == SOBJ_MODEL && mtab_add_item != nullptr) {
        gtk_widget_set_sensitive(mtab_add_item,
                                 !in_model_table(static_cast<const Model *>(icon->data)));
      } else if ((icon->type == SOBJ_GRAPH || icon->type == SOBJ_PLOT) &&
                 gpage_add_item != nullptr) {
        gtk_widget_set_sensitive(gpage_add_item, !in_graph_page(session_graph_filename(
                                                     static_cast<SessionGraph *>(icon->data))));
        // the copy would lack the data file
        gtk_widget_set_sensitive(
            graph_copy_item, !session_graph_has_datafile(static_cast<SessionGraph *>(icon->data)));
      }
      gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent *>(event));
    }
    return TRUE;
  }
  return FALSE;
}

gboolean session_view_click(GtkWidget *, GdkEventButton *event, gpointer) {
  if (event->type == GDK_BUTTON_PRESS && event->button == 3 && !in_icon) {
    gtk_menu_popup_at_pointer(GTK_MENU(global_popup), reinterpret_cast<GdkEvent *>(event));
    return TRUE;
  }
  return FALSE;
}

// ---- Drag and drop -------------------------------------------------------------

void drag_model(GtkWidget *, GdkDragContext *, GtkSelectionData *sel, guint, guint, gpointer data) {
  auto *icon = static_cast<SessionIcon *>(data);
  // This is what the drop really uses: session_data_received takes the pointer from here and does
  // not read the address back from the selection.
  drag_model_src = icon->data;
  // the model's address, as 8 bytes, names it within this program
  guint64 addr = reinterpret_cast<guintptr>(icon->data);
  gtk_selection_data_set(sel, GDK_SELECTION_TYPE_INTEGER, 8,
                         reinterpret_cast<const guchar *>(&addr), sizeof addr);
}

void drag_graph(GtkWidget *, GdkDragContext *, GtkSelectionData *sel, guint, guint, gpointer data) {
  auto *icon = static_cast<SessionIcon *>(data);
  // the graph record's file is the session's: its path is sent as bytes
  const char *fname = session_graph_filename(static_cast<SessionGraph *>(icon->data));
  if (fname != nullptr) {
    // The length leaves out the terminating zero, so the receiver has to build its string from
    // pointer and length together.
    gtk_selection_data_set(sel, GDK_SELECTION_TYPE_STRING, 8,
                           reinterpret_cast<const guchar *>(fname), (gint)strlen(fname));
  }
}

// The drop finishes itself (GTK_DEST_DEFAULT_ALL).
void session_data_received(GtkWidget *, GdkDragContext *, gint, gint, GtkSelectionData *sel,
                           guint info, guint, gpointer) {
  // The info number tells which kind of drag target was dropped. Clearing the source after use
  // means that one drag adds its model once.
  if (info == DRAG_INFO_MODEL && drag_model_src != nullptr) {
    add_model_to_table(drag_model_src, 1);
    drag_model_src = nullptr;
  } else if (info == DRAG_INFO_GRAPH_FILE && gtk_selection_data_get_length(sel) > 0) {
    const guchar *bytes = gtk_selection_data_get_data(sel);
    std::string fname(reinterpret_cast<const char *>(bytes), gtk_selection_data_get_length(sel));
    if (!in_graph_page(fname.c_str())) {
      graph_page_add_file(fname.c_str());
    }
  }
}

} // namespace

// ---- The module's interface ----------------------------------------------------

void session_add_icon(void *data, int sort, int mode) {
  // Mode 1 adds to an open view and places the icon at once; with no view there is nothing to do,
  // since iconview_open collects the objects afresh. Mode 0 only lists the icon and leaves the
  // placing to batch_pack_icons.
  if (mode == 1 && iconview == nullptr) {
    return;
  }
  std::string name;
  // The name comes from one of three sources: fixed icons have a translated name, matrices and
  // bundles take that of their user variable, and everything else is looked up in the session by
  // its data pointer. An object must therefore be in the session before its icon is added.
  const char *kname = kind_name(sort);
  if (kname != nullptr) {
    name = kname;
  } else if (sort == ICON_MATRIX || sort == ICON_BUNDLE) {
    const char *uname = data != nullptr ? user_var_get_name(static_cast<UserVar *>(data)) : nullptr;
    if (uname == nullptr) {
      fprintf(stderr, "session_add_icon: got no name for %s at %p\n",
              sort == ICON_MATRIX ? "matrix" : "bundle", data);
    } else {
      name = uname;
    }
  } else {
    const char *oname = session_object_name(data);
    if (oname != nullptr) {
      name = oname;
    }
  }
  const char **xpm = xpm_for_kind(sort);
  if (name.empty() || xpm == nullptr) {
    fprintf(stderr, "session_add_icon: NULL name for object of sort %d\n", sort);
    return;
  }

  auto icon = std::make_unique<SessionIcon>();
  icon->name = name;
  icon->type = sort;
  // The data set's icon carries the data file name as its pointer, so session_icon_for_data can
  // find it. The other fixed icons are added with null data, which that lookup refuses.
  icon->data = sort == ICON_DATA ? static_cast<void *>(datafile) : data;

  GdkPixbuf *pix = gdk_pixbuf_new_from_xpm_data(xpm);
  GtkWidget *image = gtk_image_new_from_pixbuf(pix);
  // The image widget holds its own reference to the picture, so this one can be given up.
  g_object_unref(pix);
  // An image has no window of its own and would receive no clicks or crossing events, so an event
  // box is put around it.
  icon->icon = gtk_event_box_new();
  gtk_widget_set_size_request(icon->icon, 44, 36);
  gtk_container_add(GTK_CONTAINER(icon->icon), image);
  gtk_widget_show(image);
  atk_object_set_name(gtk_widget_get_accessible(icon->icon), name.c_str());

  if (sort == ICON_MODEL_TABLE || sort == ICON_GRAPH_PAGE) {
    // The drag target table is indexed by the same numbers that arrive as info in
    // session_data_received. The two must stay in step.
    const GtkTargetEntry *target =
        &vemzo_drag_targets[sort == ICON_MODEL_TABLE ? DRAG_INFO_MODEL : DRAG_INFO_GRAPH_FILE];
    gtk_drag_dest_set(icon->icon, GTK_DEST_DEFAULT_ALL, target, 1, GDK_ACTION_COPY);
    g_signal_connect(icon->icon, "drag-data-received", G_CALLBACK(session_data_received), nullptr);
  }

  icon->label = gtk_label_new(name.c_str());
  gtk_label_set_width_chars(GTK_LABEL(icon->label), 12);
  gtk_label_set_max_width_chars(GTK_LABEL(icon->label), 15);
  gtk_label_set_line_wrap(GTK_LABEL(icon->label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(icon->label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_justify(GTK_LABEL(icon->label), GTK_JUSTIFY_CENTER);
  // New widgets start with a floating reference. Sinking it makes the reference the icon's own,
  // without which undisplay_icon would destroy them.
  g_object_ref_sink(icon->icon);
  g_object_ref_sink(icon->label);

  // Taken before the owner is moved into the list. The object itself does not move, so the pointer
  // given to the handlers stays good until the icon is erased.
  SessionIcon *raw = icon.get();
  g_signal_connect(icon->icon, "button-press-event", G_CALLBACK(session_icon_click), raw);
  g_signal_connect(icon->icon, "enter-notify-event", G_CALLBACK(icon_entered), raw);
  g_signal_connect(icon->icon, "leave-notify-event", G_CALLBACK(icon_left), raw);

  // A name of more than 15 characters uses the tooltip for its full text. The model and graph
  // summaries below are set only for shorter names and so never replace it.
  if (g_utf8_strlen(name.c_str(), -1) > 15) {
    gtk_widget_set_tooltip_text(icon->icon, name.c_str());
  }
  if (sort == SOBJ_MODEL) {
    gtk_drag_source_set(icon->icon, GDK_BUTTON1_MASK, &vemzo_drag_targets[DRAG_INFO_MODEL], 1,
                        GDK_ACTION_COPY);
    g_signal_connect(icon->icon, "drag-data-get", G_CALLBACK(drag_model), raw);
    if (g_utf8_strlen(name.c_str(), -1) <= 15) {
      std::string tip = model_tooltip(static_cast<const Model *>(data));
      if (!tip.empty()) {
        gtk_widget_set_tooltip_text(icon->icon, tip.c_str());
      }
    }
  } else if (sort == SOBJ_GRAPH || sort == SOBJ_PLOT) {
    // Both kinds get a tooltip from their plot file, but only SOBJ_GRAPH icons can be dragged.
    if (sort == SOBJ_GRAPH) {
      gtk_drag_source_set(icon->icon, GDK_BUTTON1_MASK, &vemzo_drag_targets[DRAG_INFO_GRAPH_FILE],
                          1, GDK_ACTION_COPY);
      g_signal_connect(icon->icon, "drag-data-get", G_CALLBACK(drag_graph), raw);
    }
    if (g_utf8_strlen(name.c_str(), -1) <= 15) {
      std::string tip = graph_str(session_graph_filename(static_cast<SessionGraph *>(data)));
      if (!tip.empty()) {
        gtk_widget_set_tooltip_text(icon->icon, tip.c_str());
      }
    }
  }

  if (mode == 1 && !iconlist.empty()) {
    const SessionIcon *last = iconlist.back().get();
    // The new icon follows the last one in the list. With 4 columns, a last icon at row 0, column
    // 3 gives column 4, which wraps to row 2, column 0. Gaps left by deleted icons are not filled
    // here.
    int row = last->row, col = last->col + 1;
    if (col % iconview_cols == 0) {
      row += 2;
      col = 0;
    }
    iconlist.push_back(std::move(icon));
    real_pack_icon(raw, row, col);
  } else {
    iconlist.push_back(std::move(icon));
    // The list was empty, so the first icon goes to the top left corner.
    if (mode == 1) {
      real_pack_icon(raw, 0, 0);
    }
  }
}

void session_delete_icon(SessionIcon *icon) {
  if (icon == nullptr) {
    return;
  }
  // The pointer is compared with the list before anything is read through it, so an icon that is
  // no longer listed is ignored.
  auto it = std::find_if(iconlist.begin(), iconlist.end(),
                         [icon](const auto &p) { return p.get() == icon; });
  if (it == iconlist.end()) {
    return;
  }
  // Without this a menu callback could later act on an icon that has been freed.
  if (active_object == icon) {
    active_object = nullptr;
  }
  // The widgets are released first, because erasing the entry destroys the record that holds their
  // pointers.
  free_icon(*it);
  iconlist.erase(it);
  // An open view has at least its fixed icons, such as scalars and notes, so an empty list points
  // to a mistake elsewhere. It is only reported.
  if (iconlist.empty()) {
    fputs("Bad: iconlist has gone NULL\n", stderr);
  }
}

SessionIcon *session_icon_for_data(const void *data) {
  // Null never matches, although several fixed icons hold null data; otherwise the first of them
  // would be found by accident.
  if (iconview == nullptr || data == nullptr) {
    return nullptr;
  }
  for (auto &icon : iconlist) {
    if (icon->data == data) {
      return icon.get();
    }
  }
  return nullptr;
}

void session_delete_icon_for_data(const void *data) {
  // When no icon has this data the lookup gives null, which session_delete_icon ignores.
  session_delete_icon(session_icon_for_data(data));
}

void session_icon_set_name(SessionIcon *icon, const char *name) {
  if (icon == nullptr || name == nullptr) {
    return;
  }
  // The record keeps the whole name; only the caption is shortened. From 16 characters on it shows
  // the first 12 and three dots, 15 in all: "quarterly_gdp_growth" becomes "quarterly_gd...".
  // Cutting by characters and not by bytes keeps the UTF-8 valid.
  icon->name = name;
  if (g_utf8_strlen(name, -1) < 16) {
    gtk_label_set_text(GTK_LABEL(icon->label), name);
  } else {
    char *head = g_utf8_substring(name, 0, 12);
    char *s = g_strdup_printf("%s...", head);
    gtk_label_set_text(GTK_LABEL(icon->label), s);
    g_free(s);
    g_free(head);
  }
  atk_object_set_name(gtk_widget_get_accessible(icon->icon), name);
}

const char *session_icon_name(const SessionIcon *icon) {
  // The pointer refers to the icon's own string, so it is good only until the icon is renamed or
  // deleted.
  return icon != nullptr ? icon->name.c_str() : nullptr;
}

int session_icon_type(const SessionIcon *icon) {
  return icon != nullptr ? icon->type : 0;
}

void *session_icon_data(const SessionIcon *icon) {
  return icon != nullptr ? icon->data : nullptr;
}

void iconview_save_item_state(gboolean on) {
  // The menu outlives the window, so the state can be set while the view is closed. Before the
  // view was first opened there is no item yet.
  if (save_item != nullptr) {
    gtk_widget_set_sensitive(save_item, on);
  }
}

int iconview_is_open(void) {
  return iconview != nullptr;
}

int iconview_close(void) {
  if (iconview == nullptr) {
    return 0;
  }
  // Destroying the window runs session_view_free, so iconview is null again by the time this
  // returns 1.
  gtk_widget_destroy(iconview);
  return 1;
}

void iconview_set_sensitive(gboolean on) {
  if (iconview != nullptr) {
    gtk_widget_set_sensitive(iconview, on);
  }
}

void maybe_sensitize_iconview(void) {
  if (iconview != nullptr && !gtk_widget_get_sensitive(iconview)) {
    gtk_widget_set_sensitive(iconview, TRUE);
  }
}

gboolean widget_is_iconview(GtkWidget *w) {
  // The first test matters while the view is closed: iconview is null then, and a null widget
  // would otherwise pass for it.
  return w != nullptr && w == iconview;
}

namespace {

void add_object_icon(void *data, int kind, const char *, void *) {
  // Mode 0, because iconview_open places all icons together once the list is complete.
  session_add_icon(data, kind, 0);
}

void add_user_var_icons(int type, int kind) {
  GList *vars = user_var_list_for_type(type);
  for (GList *l = vars; l != nullptr; l = l->next) {
    session_add_icon(l->data, kind, 0);
  }
  // Only the list cells are freed; the user variables themselves stay in place, and the icons keep
  // pointing to them.
  g_list_free(vars);
}

} // namespace

void iconview_open(void) {
  // There is at most one view: a second call only brings the existing window to the front.
  if (iconview != nullptr) {
    gtk_window_present(GTK_WINDOW(iconview));
    return;
  }
  iconlist.clear();
  iconview_cols = 4;

  iconview = vemzo_gtk_window();
  gtk_window_set_position(GTK_WINDOW(iconview), GTK_WIN_POS_MOUSE);
  char *title = g_strdup_printf("vemzo: %s", _("icon view"));
  gtk_window_set_title(GTK_WINDOW(iconview), title);
  g_free(title);
  gtk_container_set_border_width(GTK_CONTAINER(iconview), 0);
  g_signal_connect(iconview, "destroy", G_CALLBACK(session_view_free), nullptr);

  // The menus have to exist before the window can be clicked, because session_view_click pops up
  // global_popup without testing it.
  build_menus();

  // This box catches clicks on the empty area around the icons, which the handlers of the icons
  // themselves do not see.
  GtkWidget *ebox = gtk_event_box_new();
  gtk_container_set_border_width(GTK_CONTAINER(ebox), 5);
  gtk_container_add(GTK_CONTAINER(iconview), ebox);
  g_signal_connect(ebox, "button-press-event", G_CALLBACK(session_view_click), nullptr);

  GtkWidget *scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_set_border_width(GTK_CONTAINER(scroller), 0);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(ebox), scroller);
  icon_table = gtk_grid_new();
  gtk_grid_set_row_homogeneous(GTK_GRID(icon_table), FALSE);
  gtk_grid_set_column_homogeneous(GTK_GRID(icon_table), FALSE);
  gtk_widget_set_can_focus(icon_table, TRUE);
  gtk_container_add(GTK_CONTAINER(scroller), icon_table);

  active_object = nullptr;
  // These icons need a data set and are left out when none is open; scalars and notes are added in
  // either case.
  if (data_status != 0) {
    for (int kind : {ICON_INFO, ICON_DATA, ICON_SUMMARY, ICON_CORR, ICON_MODEL_TABLE}) {
      session_add_icon(nullptr, kind, 0);
    }
  }
  session_add_icon(nullptr, ICON_SCALARS, 0);
  session_add_icon(nullptr, ICON_NOTES, 0);
  // The graph page is typeset with LaTeX, so its icon appears only when that program can be found.
  if (check_for_program(latex) != 0) {
    session_add_icon(nullptr, ICON_GRAPH_PAGE, 0);
  }
  session_foreach_object(add_object_icon, nullptr);
  add_user_var_icons(TYPE_MATRIX, ICON_MATRIX);
  add_user_var_icons(TYPE_BUNDLE, ICON_BUNDLE);

  int lines = batch_pack_icons();
  // The height allows 90 pixels for each complete line, with a floor of 360 and, above that, a
  // limit of half the screen. Three lines give 270 and so 360; seven lines give 630, which a
  // screen 1080 pixels high cuts to 540.
  int height = 90 * lines;
  if (height <= 359) {
    height = 360;
  } else {
    height = std::min(height, get_screen_height() / 2);
  }
  gtk_window_set_default_size(GTK_WINDOW(iconview), 640, height);

  window_list_add(iconview, ROLE_ICON_VIEW);
  g_signal_connect(iconview, "key-press-event", G_CALLBACK(catch_iconview_key), nullptr);
  gtk_widget_show_all(iconview);
  // A grid cannot scroll by itself, so GTK puts a viewport between it and the scrolled window.
  // That viewport is the child found here, and it is what shows behind the icons.
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(scroller));
  if (child != nullptr) {
    iconview_bg_style(child);
  }
  gtk_widget_grab_focus(icon_table);
}

// ---- Notes -------------------------------------------------------------------

void edit_session_notes(void) {
  // Only one notes window exists at a time. Its destroy handler resets the pointer, so a later
  // call makes a new window instead of presenting one that is gone.
  if (notes_window != nullptr) {
    vemzo_viewer_present(notes_window);
    return;
  }
  notes_window =
      edit_buffer(session_notes_location(), 80, 400, _("vemzo: session notes"), ROLE_NOTES_EDITOR);
  if (notes_window != nullptr) {
    g_signal_connect(vwin_toplevel(notes_window), "destroy",
                     G_CALLBACK(+[](GtkWidget *, gpointer) { notes_window = nullptr; }), nullptr);
  }
}

void session_notes_callback(GtkWidget *, ViewerWindow *vwin) {
  const char *labels[] = {_("Display notes on opening session file")};
  // The dialog works on this local copy. The session's setting changes only when it returns 0, so
  // cancelling leaves the setting alone.
  int show = session_get_show_notes();
  int ret = checks_only_dialog("vemzo", nullptr, labels, 1, &show, 0, vwin_toplevel(vwin));
  if (ret == 0) {
    session_set_show_notes(show);
  }
}

// ---- Matrix properties -----------------------------------------------------------

namespace {

// Labels line up by characters: the width grows by the bytes a label's
// UTF-8 form takes beyond its characters.
int label_width(const char *label, int base) {
  // A label of 5 characters that takes 7 bytes in UTF-8 gets a width 2 larger, because printf pads
  // by bytes. The column after it then starts at the same place in every language.
  return base + (int)(strlen(label) - g_utf8_strlen(label, -1));
}

void print_int_formatted(const char *label, int n, PrintBuffer *prn) {
  pprintf(prn, "%-*s %3d\n", label_width(label, 12), label, n);
}

void print_double_formatted(const char *label, double x, PrintBuffer *prn) {
  pprintf(prn, "%-*s %.8g\n", label_width(label, 16), label, x);
}

bool all_finite(const Eigen::MatrixXd &a) {
  return a.allFinite();
}

} // namespace

void print_matrix_properties(const Matrix *m, const char *name, PrintBuffer *prn) {
  pprintf(prn, _("Properties of matrix %s"), name != nullptr ? name : "");
  pputs(prn, "\n\n");
  // The special cases are tested from the narrowest to the widest, and each ends the report. A 1 x
  // 1 matrix holding 1 is therefore shown as a scalar and not as an identity matrix, and the
  // decompositions below never meet an empty matrix.
  if (m == nullptr || m->rows == 0 || m->cols == 0) {
    pprintf(prn, _("Null matrix, %d x %d\n"), m != nullptr ? m->rows : 0,
            m != nullptr ? m->cols : 0);
    return;
  }
  const int r = m->rows, c = m->cols;
  if (r == 1 && c == 1) {
    pprintf(prn, _("Scalar matrix, value %g\n"), m->val[0]);
    return;
  }
  const int s = vemzo_matrix_get_structure(m);
  if (s == MAT_IDENTITY) {
    pprintf(prn, _("Identity matrix, order %d\n"), r);
    return;
  }
  if (vemzo_is_zero_matrix(m)) {
    pprintf(prn, _("Null matrix, %d x %d\n"), r, c);
    return;
  }
  // The map reads the matrix's own storage without copying it, column by column, which is Eigen's
  // default order.
  Eigen::Map<const Eigen::MatrixXd> a(m->val, r, c);
  // A NaN or an infinite entry makes the decompositions meaningless, so rank, eigenvalues, the
  // idempotency product and the determinant all depend on this flag.
  const bool finite = all_finite(a);

  print_int_formatted(_("Rows"), r, prn);
  print_int_formatted(_("Columns"), c, prn);
  if (finite) {
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(a);
    const auto &sv = svd.singularValues();
    // The rank counts the singular values above a rounding threshold that grows with the size and
    // the largest value. For a 3 x 3 matrix whose largest singular value is 10, it is 3 * 10 *
    // 2.2e-16, about 6.7e-15.
    double tol = std::max(r, c) * sv(0) * std::numeric_limits<double>::epsilon();
    int rank = 0;
    for (int i = 0; i < sv.size(); i++) {
      rank += sv(i) > tol ? 1 : 0;
    }
    print_int_formatted(_("Rank"), rank, prn);
  }

  std::vector<std::complex<double>> eig;
  // This relies on the order of the structure codes: MAT_SQUARE and the special square forms must
  // come after the codes of matrices that are not square.
  if (s >= MAT_SQUARE) {
    pprintf(prn, "%s\n", _("Square"));
    if (s == MAT_DIAGONAL) {
      pprintf(prn, "%s\n", _("Diagonal"));
    } else if (s == MAT_LOWER_TRIANGULAR) {
      pprintf(prn, "%s\n", _("Lower triangular"));
    } else if (s == MAT_UPPER_TRIANGULAR) {
      pprintf(prn, "%s\n", _("Upper triangular"));
    } else if (s == MAT_SYMMETRIC) {
      pprintf(prn, "%s\n", _("Symmetric"));
      // A pivot that is zero but for rounding must not pass for positive.
      Eigen::LLT<Eigen::MatrixXd> llt(a);
      bool pd = finite && llt.info() == Eigen::Success;
      if (finite) {
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(a, Eigen::EigenvaluesOnly);
        if (es.info() == Eigen::Success) {
          const auto &ev = es.eigenvalues();
          // Eigen sorts these eigenvalues in increasing order, so ev(0) is the smallest and must
          // clear a threshold scaled by the largest in size. The matrix with all four entries 1
          // has eigenvalues 0 and 2; its threshold is about 8.9e-16, so the zero does not count as
          // positive.
          double tiny = r * std::numeric_limits<double>::epsilon() * ev.cwiseAbs().maxCoeff();
          pd = pd && ev(0) > tiny;
          for (int i = 0; i < r; i++) {
            eig.emplace_back(ev(i), 0.0);
          }
        }
      }
      pprintf(prn, "%s\n", pd ? _("Positive definite") : _("Not positive definite"));
    }
    // A symmetric matrix has its real eigenvalues already. The general solver serves the other
    // square forms, and the false tells it not to compute eigenvectors.
    if (eig.empty() && finite) {
      Eigen::EigenSolver<Eigen::MatrixXd> es(a, false);
      if (es.info() == Eigen::Success) {
        for (int i = 0; i < r; i++) {
          eig.push_back(es.eigenvalues()(i));
        }
      }
    }
    // Eigenvalues of an idempotent matrix are all 0 or 1.
    bool idem_possible = true;
    for (const auto &z : eig) {
      double l = z.real();
      // An eigenvalue of 0.5 gives (1 - 0.5) * 0.5 = 0.25 and rules idempotency out without
      // forming the product.
      if (std::fabs((1 - l) * l) > 1e-12 || std::fabs(z.imag()) > 1e-12) {
        idem_possible = false;
      }
    }
    bool idem = false;
    // The eigenvalues alone do not prove it: the matrix with rows 0 1 and 0 0 has only zero
    // eigenvalues, yet its square is zero and not itself. The product is therefore compared entry
    // by entry.
    if (idem_possible && finite) {
      Eigen::MatrixXd a2 = a * a;
      idem = (a2 - a).cwiseAbs().maxCoeff() <= 1e-12;
    }
    pprintf(prn, "%s\n", idem ? _("Idempotent") : _("Not idempotent"));
  }

  pputc(prn, '\n');
  // The 1-norm is the largest column sum of absolute values and the infinity-norm the largest row
  // sum. For rows 1 -2 and 3 4 the column sums are 4 and 6 and the row sums 3 and 7, so the two
  // lines show 6 and 7; the trace is 5 and the determinant 10.
  print_double_formatted(_("1-norm"), a.cwiseAbs().colwise().sum().maxCoeff(), prn);
  print_double_formatted(_("Infinity-norm"), a.cwiseAbs().rowwise().sum().maxCoeff(), prn);
  if (r == c) {
    print_double_formatted(_("Trace"), a.trace(), prn);
    if (finite) {
      print_double_formatted(_("Determinant"), a.partialPivLu().determinant(), prn);
    }
  }
  if (!eig.empty()) {
    pprintf(prn, "\n%s:\n", _("Eigenvalues"));
    for (const auto &z : eig) {
      // Complex eigenvalues are printed as a pair of real and imaginary parts, real ones as a
      // single number. The list is empty when the matrix is not square or has entries that are not
      // finite.
      if (z.imag() != 0) {
        pprintf(prn, "  (%.8g, %.8g)\n", z.real(), z.imag());
      } else {
        pprintf(prn, "  %.8g\n", z.real());
      }
    }
  }
}

void view_matrix_properties(const Matrix *m, const char *name) {
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  // The report copes with a null matrix, so the menu can pass on whatever the variable holds.
  print_matrix_properties(m, name, prn);
  char *title = vemzo_window_title(name);
  view_buffer(prn, 78, 400, title, ROLE_PRINT, nullptr);
  g_free(title);
}

void view_plot_commands(SessionGraph *graph) {
  const char *fname = session_graph_filename(graph);
  if (fname == nullptr) {
    return;
  }
  ViewerWindow *vwin =
      view_file_with_title(fname, 1, 0, 78, 400, ROLE_GNUPLOT_EDITOR, session_graph_name(graph));
  if (vwin != nullptr) {
    // The flag is set once the window exists, and marks it as an editor of plot commands for the
    // code that handles viewer windows.
    vwin->flags |= VWIN_FLAG_PLOT_EDITOR;
  }
}
