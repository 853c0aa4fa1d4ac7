// The windows of VARs, VECMs and systems of equations: menus built by kind, size and data, the
// callbacks behind them, and the Cholesky ordering list of the response dialogs.
#include "models/syswin.h"

#include "commands/callbacks.h"
#include "commands/cmdstack.h"
#include "commands/forecasts.h"
#include "commands/gui_plots.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "dialogs/rangedlg.h"
#include "dialogs/selectdlg.h"
#include "models/modelwin.h"
#include "models/session.h"
#include "models/texmodel.h"
#include "windows/menustate.h"
#include "windows/textout.h"
#include "windows/toolbar.h"
#include "windows/viewer_menus.h"
#include "windows/viewers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gi18n.h>

#include "vemzo/calendar.h"
#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/model.h"
#include "vemzo/modeltests.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"
#include "vemzo/system.h"
#include "vemzo/systools.h"
#include "vemzo/uservar.h"
#include "vemzo/var.h"

namespace {

// Letter flags passed to the library and the forecast dialog: D and S pick dynamic or static
// forecasts, T and E pick the trend or the seasonals in the omit test, and P asks for a forecast
// plot.
constexpr OptionFlags OPT_D = vemzo_opt('D');
constexpr OptionFlags OPT_S = vemzo_opt('S');
constexpr OptionFlags OPT_P = vemzo_opt('P');
constexpr OptionFlags OPT_T = vemzo_opt('T');
constexpr OptionFlags OPT_E = vemzo_opt('E');
constexpr int HELP_IRFBOOT = 235; // the help topic of bootstrapped responses

// The forecast dialog's option word, shared by every system window for the run.
OptionFlags sys_fcast_opt = OPT_P;

// The impulse-response dialog's choices for the run: one set for the per-pair plot, one for
// the combined plot; the bootstrap check is shared.
struct IrfChoices {
  // One minus the confidence level, so the default 0.1 shows as a 90% interval in the dialog.
  double alpha = 0.1;
  // Bootstrap replications; 0 means none chosen yet, and the dialog then starts from the library's
  // own setting.
  int iters = 0;
  int bars = 0;
};
// These live until the program ends and belong to no window, so a choice made in one VAR window is
// the starting point in the next.
IrfChoices pair_irf, multi_irf;
int irf_bootstrap = 0;

// Callbacks get their window as untyped user data; each must have been connected with a
// ViewerWindow.
ViewerWindow *as_vwin(gpointer p) {
  return static_cast<ViewerWindow *>(p);
}

// VARs and VECMs share the VarSystem record, so this test decides which type vwin->data may be
// cast to.
bool var_role(int role) {
  return role == ROLE_VAR || role == ROLE_VECM;
}

// A missing action gives an empty string instead of NULL, so callers can hand the result straight
// to strcmp or sscanf.
const char *action_name_of(GtkAction *action) {
  return action != nullptr ? gtk_action_get_name(action) : "";
}

// The number an action's name carries in the given format ("fcast %d"...), or -1.
int action_number(GtkAction *action, const char *format) {
  // The menu builder writes the index into the action's name and the callback reads it back here:
  // "fcast 3" with "fcast %d" gives 3. The formats on the two sides must stay the same, or the
  // item silently does nothing.
  int k = -1;
  return sscanf(action_name_of(action), format, &k) == 1 && k >= 0 ? k : -1;
}

// The window's VAR or VECM when it holds an estimated one.
VarSystem *window_var(ViewerWindow *vwin) {
  // The role has to be checked before the cast, because data is untyped and the role alone tells
  // what it points to.
  if (vwin == nullptr || !var_role(vwin->role) || vwin->data == nullptr) {
    return nullptr;
  }
  auto *var = static_cast<VarSystem *>(vwin->data);
  // A record without detail or without equations counts as not estimated, so callers may read the
  // equations of what they get.
  return var->detail != nullptr && var->n_equations > 0 ? var : nullptr;
}

// The counterpart of window_var for ROLE_SYSTEM. The roles exclude each other, so at most one of
// the two returns a record for a given window.
EquationSystem *window_system(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->role != ROLE_SYSTEM || vwin->data == nullptr) {
    return nullptr;
  }
  auto *sys = static_cast<EquationSystem *>(vwin->data);
  return equation_system_is_estimated(sys) ? sys : nullptr;
}

// The estimated record of the window, or NULL after telling the user there is none.
void *window_record(ViewerWindow *vwin) {
  // The result is untyped; callers look at vwin->role again to cast it back. Some callbacks that
  // need a VAR call this just for its message, after window_var has returned NULL.
  void *p = window_var(vwin) != nullptr ? static_cast<void *>(window_var(vwin))
                                        : static_cast<void *>(window_system(vwin));
  if (p == nullptr) {
    errbox(_("This window holds no estimated system"));
  }
  return p;
}

GtkWidget *parent_of(ViewerWindow *vwin) {
  return vwin_toplevel(vwin);
}

// Gives an empty string for a number outside the dataset, so -1 can be passed for "no such
// series".
const char *series_name(int v) {
  if (dataset == nullptr || v < 0 || v >= dataset->series_count) {
    return "";
  }
  return dataset->series_names[v];
}

// Counts the equations without a system's identities. It reads vwin->data without a check, so the
// window must hold a record.
int n_equations(ViewerWindow *vwin) {
  if (var_role(vwin->role)) {
    return vemzo_VAR_get_n_equations(static_cast<VarSystem *>(vwin->data));
  }
  return static_cast<EquationSystem *>(vwin->data)->n_equations;
}

// The series name of variable i of the window's record.
const char *variable_name(ViewerWindow *vwin, int i) {
  if (var_role(vwin->role)) {
    return series_name(vemzo_VAR_get_variable_number(static_cast<VarSystem *>(vwin->data), i));
  }
  // Lists hold their length in element 0 and their members from element 1, so variable i sits at
  // l[i + 1]. With l = {2, 5, 7}, i = 1 gives series 7 and i = 2 gives an empty name.
  const int *l = static_cast<EquationSystem *>(vwin->data)->endog_list;
  return l != nullptr && i + 1 <= l[0] ? series_name(l[i + 1]) : "";
}

// GTK menus take a single underscore as the mark of a shortcut key, so a series named "log_y" must
// become "log__y" to show as written.
std::string menu_label(const char *name) {
  char *du = double_underscores_new(name);
  std::string s = du != nullptr ? du : "";
  g_free(du);
  return s;
}

void add_item(ViewerWindow *vwin, const char *path, const std::string &name,
              const std::string &label, GCallback cb) {
  // The entry borrows the characters of name and label, which may be temporaries of the caller, so
  // nothing may hold on to these pointers once the call is over.
  GtkActionEntry e = {name.c_str(), nullptr, label.c_str(), nullptr, nullptr, cb};
  vwin_menu_add_item(vwin, path, &e);
}

void add_menu(ViewerWindow *vwin, const char *path, const std::string &name,
              const std::string &label) {
  // An entry without a callback, because a submenu only opens. It has to exist before items are
  // added under its path.
  GtkActionEntry e = {name.c_str(), nullptr, label.c_str(), nullptr, nullptr, nullptr};
  vwin_menu_add_menu(vwin, path, &e);
}

// f is used as a printf format and must hold exactly one %d.
std::string fmt(const char *f, int i) {
  char *s = g_strdup_printf(f, i);
  std::string out = s;
  g_free(s);
  return out;
}

// Half the dataset's observations: the top of the lag and horizon spins.
int half_obs(void) {
  // Integer division: 81 observations give 40, and both 1 observation and no dataset give 0, which
  // the callers treat as too few.
  return dataset != nullptr ? dataset->obs_count / 2 : 0;
}

// N_() marks the labels for translation without translating them, since a static table is filled
// before the language is known. The names are the ones that system_ui and the "/menubar/..." paths
// refer to, so renaming one means changing those as well.
const GtkActionEntry system_items[] = {
    {"File", nullptr, N_("_File"), nullptr, nullptr, nullptr},
    {"SaveAs", "gtk-save-as", N_("_Save as..."), nullptr, nullptr, G_CALLBACK(model_output_save)},
    {"SaveAsIcon", nullptr, N_("Save to session as _icon"), nullptr, nullptr,
     G_CALLBACK(model_add_as_icon)},
    {"SaveAndClose", nullptr, N_("Save as icon and cl_ose"), nullptr, nullptr,
     G_CALLBACK(model_add_as_icon)},
    {"Print", "gtk-print", N_("_Print..."), nullptr, nullptr, G_CALLBACK(window_print_action)},
    {"Close", "gtk-close", N_("_Close"), nullptr, nullptr, G_CALLBACK(close_model)},
    {"Edit", nullptr, N_("_Edit"), nullptr, nullptr, nullptr},
    {"Copy", "gtk-copy", N_("_Copy"), nullptr, nullptr, G_CALLBACK(model_copy_callback)},
    {"Revise", "gtk-edit", N_("_Revise specification..."), nullptr, nullptr,
     G_CALLBACK(model_revise_callback)},
    {"Save", nullptr, N_("_Save"), nullptr, nullptr, nullptr},
    {"Tests", nullptr, N_("_Tests"), nullptr, nullptr, nullptr},
    {"Graphs", nullptr, N_("_Graphs"), nullptr, nullptr, nullptr},
    {"Analysis", nullptr, N_("_Analysis"), nullptr, nullptr, nullptr},
    {"Forecasts", nullptr, N_("_Forecasts"), nullptr, nullptr, nullptr},
};

// Tests, Save, Graphs and Forecasts start out empty; add_system_menu_items fills them once the
// record is known. The menus carry no names of their own, so GTK builds their paths from the
// action names, as in "/menubar/Analysis/Forecasts".
const char *system_ui = "<ui><menubar>"
                        "<menu action='File'><menuitem action='SaveAs'/>"
                        "<menuitem action='SaveAsIcon'/><menuitem action='SaveAndClose'/>"
                        "<menuitem action='Print'/><menuitem action='Close'/></menu>"
                        "<menu action='Edit'><menuitem action='Copy'/>"
                        "<menuitem action='Revise'/></menu>"
                        "<menu action='Tests'/><menu action='Save'/><menu action='Graphs'/>"
                        "<menu action='Analysis'><menu action='Forecasts'/></menu>"
                        "</menubar></ui>";

// The first entry is the submenu itself and the other three are its items; add_latex_items relies
// on that order and count.
const GtkActionEntry sys_tex_items[] = {
    {"LaTeX", nullptr, N_("_LaTeX"), nullptr, nullptr, nullptr},
    {"TeXView", nullptr, N_("_View"), nullptr, nullptr, G_CALLBACK(model_tex_view)},
    {"TeXCopy", nullptr, N_("_Copy"), nullptr, nullptr, G_CALLBACK(model_tex_copy)},
    {"TeXSave", nullptr, N_("_Save"), nullptr, nullptr, G_CALLBACK(model_tex_save)},
};

// "Omit time trend" and "Omit seasonal dummies": the Wald test of the VAR's trend or
// seasonal dummies.
void VAR_omit_auto(GtkAction *action, gpointer p) {
  // Both menu items lead here and the action's name tells them apart: "VarOmitTrend" tests the
  // trend, and the other one the seasonals.
  ViewerWindow *vwin = as_vwin(p);
  VarSystem *var = window_var(vwin);
  if (var == nullptr) {
    window_record(vwin);
    return;
  }
  const bool trend = strcmp(action_name_of(action), "VarOmitTrend") == 0;
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  int err = vemzo_VAR_wald_omit_test(var, nullptr, dataset, trend ? OPT_T : OPT_E, prn);
  // On failure the buffer is still ours and has to be destroyed; on success it goes to the output
  // window.
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return;
  }
  // The command is logged after the test has succeeded, so a failed test leaves no line in the
  // log.
  lib_command_strcpy(trend ? "omit --trend --test-only" : "omit --seasonals --test-only");
  record_command_verbatim();
  view_buffer(prn, 78, 400, _("vemzo: model tests"), ROLE_PRINT, nullptr);
}

// The action names are read back by the callbacks: system_test_call looks for "autocorr" and
// "ARCH" and takes any other name as the normality test.
void add_tests_menu(ViewerWindow *vwin, int role) {
  const char *path = "/menubar/Tests";
  // Autocorrelation and ARCH tests are built on lags, which have a meaning for time series alone.
  if (dataset != nullptr && dataset_is_time_series(dataset)) {
    add_item(vwin, path, "autocorr", _("_Autocorrelation"), G_CALLBACK(system_test_call));
    add_item(vwin, path, "ARCH", _("A_RCH"), G_CALLBACK(system_test_call));
  }
  add_item(vwin, path, "normtest", _("_Normality of residuals"), G_CALLBACK(system_test_call));
  if (role == ROLE_SYSTEM || role == ROLE_VECM) {
    add_item(vwin, path, "restrict", _("Linear restrictions"), G_CALLBACK(vemzo_callback));
  }
  if (role == ROLE_VAR) {
    const auto *var = static_cast<const VarSystem *>(vwin->data);
    if (vemzo_VAR_get_exo_list(var) != nullptr) {
      add_item(vwin, path, "VarOmit", _("Omit exogenous variables..."), G_CALLBACK(call_selector));
    }
    // Bit 2 of the flags brings up the trend item and bit 4 the seasonals item, so flags of 6 show
    // both and flags of 1 show neither.
    if (var->var_flags & 2) {
      add_item(vwin, path, "VarOmitTrend", _("Omit time trend"), G_CALLBACK(VAR_omit_auto));
    }
    if (var->var_flags & 4) {
      add_item(vwin, path, "VarOmitSeas", _("Omit seasonal dummies"), G_CALLBACK(VAR_omit_auto));
    }
  }
}

void add_latex_items(ViewerWindow *vwin) {
  if (!latex_is_ok()) {
    return;
  }
  // The submenu goes in first, because the three items are placed under its path.
  vwin_menu_add_menu(vwin, "/menubar", &sys_tex_items[0]);
  vwin_menu_add_items(vwin, "/menubar/LaTeX", sys_tex_items + 1, 3);
}

// Greys or restores the items a sub-sample the VAR cannot follow breaks.
void var_sample_state(GtkUIManager *ui, gboolean s) {
  // Analysis is not greyed as a whole, so the residuals and the covariance matrix can still be
  // displayed under a sub-sample. Tests must stay in this list: check_VAR_menu reads its state to
  // learn which way the menus were last set.
  for (const char *path :
       {"/menubar/Edit/Revise", "/menubar/Tests", "/menubar/Save", "/menubar/Graphs",
        "/menubar/Analysis/Forecasts", "/menubar/Analysis/VarIrf", "/menubar/Analysis/VarDecomp"}) {
    flip(ui, path, s);
  }
}

bool action_sensitive(GtkUIManager *ui, const char *path) {
  GtkAction *a = gtk_ui_manager_get_action(ui, path);
  return a != nullptr && gtk_action_get_sensitive(a);
}

// A new buffer's text in a plain output window, or the error in a box and no window.
void show_or_discard(int err, PrintBuffer *prn, int width, const char *title) {
  // Takes over prn in both cases; the caller must not use or destroy it afterwards.
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return;
  }
  view_buffer(prn, width, 400, title, ROLE_PRINT, nullptr);
}

// The lag order spin of a test: from 1 to half the observations. Too few observations for
// even lag 1 give error 45 instead of a spin whose top is below its bottom.
int test_lag_order(const char *title, int *order, GtkWidget *parent) {
  const int top = half_obs();
  if (top < 1) {
    vemzo_error_clear();
    gui_errmsg(E_TOOFEW);
    return -1;
  }
  // Starts at one year of lags where the data have a frequency, cut to the spin's top. Monthly
  // data with 80 observations start at 12; with 20 observations the top is 10, and so is the
  // start.
  const int deflt = dataset != nullptr && dataset->frequency > 1 ? dataset->frequency : 1;
  *order = deflt < top ? deflt : top;
  return spin_dialog(title, nullptr, order, _("Lag order for test:"), 1, top, CMD_MODTEST, parent);
}

// Natural means 0, 1, 2... in place: {0, 1, 2} is natural and {0, 2, 1} is not. A missing matrix,
// or one that is not a single row or column, also counts as natural, so apply_cholesky_ordering
// falls back to the default order for it.
bool ordering_is_natural(const Matrix *ord) {
  if (ord == nullptr || (ord->rows != 1 && ord->cols != 1)) {
    return true;
  }
  const int n = ord->rows * ord->cols;
  for (int i = 0; i < n; i++) {
    if (ord->val[i] != i) {
      return false;
    }
  }
  return true;
}

// The horizon spin's top, or error 45 (and -1) when not even a horizon of 2 fits.
int horizon_top(void) {
  // With 4 observations the top is 2 and the dialog can open; with 3 it is 1, and the user gets
  // the error instead.
  const int top = half_obs();
  if (top < 2) {
    vemzo_error_clear();
    gui_errmsg(E_TOOFEW);
    return -1;
  }
  return top;
}

// Fits the default horizon between 2 and top. With top 15 a default of 20 becomes 15, and a
// default of 1 becomes 2. It expects a top of at least 2, as horizon_top ensures.
int start_horizon(int top) {
  int h = default_VAR_horizon(dataset);
  return h > top ? top : (h < 2 ? 2 : h);
}

// Runs one response plot with the chosen replications, putting the library's setting back
// afterwards whatever the plot's outcome.
template <typename F> int with_replications(int iters, F plot) {
  const int saved = libset_get_int(LIBSET_BOOTREP);
  // An iters of 0 means keep the library's setting. That setting is global, so it is touched only
  // when the number really differs, and it is put back because other commands read it too.
  const bool change = iters > 0 && iters != saved;
  if (change) {
    libset_set_int(LIBSET_BOOTREP, iters);
  }
  int err = plot();
  if (change) {
    libset_set_int(LIBSET_BOOTREP, saved);
  }
  return err;
}

// Shared path of the per-pair and the combined plot: dialog, then ordering, then plot. The caller
// picks the set of choices in ch, which the dialog reads and updates; targ and shock are ignored
// when multi is true.
void irf_plot(ViewerWindow *vwin, IrfChoices &ch, int targ, int shock, bool multi) {
  VarSystem *var = window_var(vwin);
  if (var == nullptr) {
    window_record(vwin);
    return;
  }
  const int n = var->n_equations;
  // Both indexes come from a menu item's name and count from 0, so they are held against the
  // equation count before the library uses them.
  if (!multi && (targ < 0 || targ >= n || shock < 0 || shock >= n)) {
    return;
  }
  // A copy of the VAR's ordering for the dialog to edit; cancelling frees the copy and leaves the
  // model as it was. It is NULL for a single equation, which has nothing to order.
  Matrix *ord = cholesky_order_vector(var);
  int horizon = 0;
  int boot = irf_bootstrap;
  if (impulse_response_setup(var, ord, &horizon, &boot, &ch.alpha, &ch.iters, &ch.bars,
                             parent_of(vwin)) < 0) {
    vemzo_matrix_free(ord);
    return;
  }
  irf_bootstrap = boot;
  // Without the bootstrap the plot gets alpha 0 and no change of replications, while ch keeps the
  // user's last values for the next time the box is ticked.
  const double alpha = boot ? ch.alpha : 0.0;
  // This has to come before the plot, which reads the ordering from var. It also takes over ord,
  // so ord must not be used or freed below.
  apply_cholesky_ordering(var, ord);
  const int iters = boot ? ch.iters : 0;
  const OptionFlags bars = ch.bars ? 1 : 0;
  int err = with_replications(iters, [&] {
    return multi ? vemzo_VAR_plot_multiple_irf(var, horizon, alpha, dataset, bars)
                 : vemzo_VAR_plot_impulse_response(var, targ, shock, horizon, alpha, dataset, bars);
  });
  gui_graph_handler(err);
}

// ---- The ordering list -------------------------------------------------------------------

void sensitize_up_down(GtkTreeSelection *sel, gpointer p) {
  // Runs on the selection's "changed" signal and is also called directly by shift_var. The down
  // button arrives as the user data, while the up button and the vector are looked up on the view,
  // where dialog_add_order_selector put them.
  GtkWidget *view = GTK_WIDGET(gtk_tree_selection_get_tree_view(sel));
  auto *ord = static_cast<Matrix *>(g_object_get_data(G_OBJECT(view), "ordvec"));
  auto *up = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(view), "up"));
  auto *down = static_cast<GtkWidget *>(p);
  GtkTreeModel *model = nullptr;
  GtkTreeIter iter;
  if (ord == nullptr || !gtk_tree_selection_get_selected(sel, &model, &iter)) {
    return;
  }
  GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
  // In a flat list a path has one index, which is the row number. It is copied before the path
  // that holds it is freed.
  const int i = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  const int last = ord->rows * ord->cols - 1;
  // The first row cannot go up and the last cannot go down: with three variables, row 0 leaves
  // only "down" active, row 1 both, and row 2 only "up".
  gtk_widget_set_sensitive(up, i > 0);
  gtk_widget_set_sensitive(down, i < last);
}

// Rewrites the caller's vector from the list as it stands, top to bottom. Column 1 holds each
// row's equation index, so moving the third of three variables up once gives {0, 2, 1}. The list
// must not have more rows than the vector has entries.
void set_order_vec(GtkTreeView *view) {
  auto *ord = static_cast<Matrix *>(g_object_get_data(G_OBJECT(view), "ordvec"));
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  int i = 0;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok && ord != nullptr;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    int pos = 0;
    gtk_tree_model_get(model, &iter, 1, &pos, -1);
    ord->val[i++] = pos;
  }
}

void shift_var(GtkTreeView *view, bool up) {
  GtkTreeSelection *sel = gtk_tree_view_get_selection(view);
  GtkTreeModel *model = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(sel, &model, &iter)) {
    return;
  }
  // The step is tried on a copy, because GTK makes an iterator invalid when there is no further
  // row, and iter is still needed for the swap.
  GtkTreeIter other = iter;
  gboolean ok =
      up ? gtk_tree_model_iter_previous(model, &other) : gtk_tree_model_iter_next(model, &other);
  if (!ok) {
    return;
  }
  gtk_list_store_swap(GTK_LIST_STORE(model), &iter, &other);
  // The vector is brought up to date after each move, so it already holds the final order when the
  // dialog is accepted.
  set_order_vec(view);
  // The moved row stays selected but has a new position, so the buttons are refreshed by hand
  // instead of waiting for a change of selection.
  sensitize_up_down(sel, g_object_get_data(G_OBJECT(view), "down"));
}

void shift_var_up(GtkButton *, gpointer view) {
  shift_var(GTK_TREE_VIEW(view), true);
}

void shift_var_down(GtkButton *, gpointer view) {
  shift_var(GTK_TREE_VIEW(view), false);
}

GtkWidget *up_down_button(bool up) {
  GtkWidget *b = gtk_button_new();
  GtkWidget *img = gtk_image_new_from_icon_name(up ? "go-up" : "go-down", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_image(GTK_BUTTON(b), img);
  gtk_widget_set_size_request(b, 24, 24);
  // The button shows just an icon, so screen readers need a name to announce.
  atk_object_set_name(gtk_widget_get_accessible(b), up ? _("Move up") : _("Move down"));
  return b;
}

// ---- Forecasts --------------------------------------------------------------------------

bool has_std_errors(const FitResid *fr) {
  for (int t = fr->t1; t <= fr->t2 && t < static_cast<int>(fr->std_errors.size()); t++) {
    if (t >= 0 && std::isfinite(fr->std_errors[t])) {
      return true;
    }
  }
  return false;
}

// Adds x as a new series named base, or base_2, base_3... when that name is taken (a
// series the user has is never overwritten).
void add_new_series(const std::string &base, const double *x, const char *descrip) {
  int err = E_EXISTS;
  // Goes on while the name is taken: "EC1", then "EC1_2", "EC1_3" and so on up to "EC1_999". Any
  // other error ends the loop at once, and if all the names are taken the last E_EXISTS is
  // reported.
  for (int k = 1; k < 1000 && err == E_EXISTS; k++) {
    const std::string name = k == 1 ? base : base + "_" + std::to_string(k);
    err = dataset_add_named_series(dataset, name.c_str(), x);
  }
  if (err) {
    gui_errmsg(err);
    return;
  }
  // A new series is appended, so the last index is the one just added.
  series_set_label(dataset, dataset->series_count - 1, descrip);
  mark_dataset_as_modified();
  populate_varlist();
}

} // namespace

// ---- Building the menus -----------------------------------------------------------------

void add_system_menu_items(ViewerWindow *vwin, int role) {
  // Called once the base menus are in place, since the items go under their paths. The action
  // names written here are the arguments of the callbacks: each carries an index, a code or a
  // command word that the callback parses again.
  if (vwin == nullptr || vwin->data == nullptr || vwin->ui == nullptr) {
    return;
  }
  const bool is_var = var_role(role);
  const int n = n_equations(vwin);
  // Identities have no residuals but do define variables that can be forecast, so m counts them
  // for the forecast menu while n serves the rest. Three equations and one identity give three
  // residual items and four forecast items.
  const int m = is_var ? n : n + static_cast<const EquationSystem *>(vwin->data)->n_identities;
  // The command word goes at the end of the residual plot names, where the plot callbacks turn it
  // back into a command number to tell the library what kind of record it gets.
  const char *w = vemzo_command_word(role == ROLE_VAR    ? CMD_VAR
                                     : role == ROLE_VECM ? CMD_VECM
                                                         : CMD_SYSTEM);

  add_tests_menu(vwin, role);

  for (int i = 0; i < n; i++) {
    add_item(vwin, "/menubar/Save", fmt("resid %d", i),
             std::string(_("Residuals from equation")) + " " + std::to_string(i + 1),
             G_CALLBACK(add_system_resid));
  }

  const char *an = "/menubar/Analysis";
  add_item(vwin, an, "uhat", _("Display residuals, all equations"),
           G_CALLBACK(system_data_callback));
  // Fitted values are offered for systems only; system_data_callback refuses them for a VAR.
  if (!is_var) {
    add_item(vwin, an, "yhat", _("Display fitted values, all equations"),
             G_CALLBACK(system_data_callback));
  }
  if (n > 1) {
    add_item(vwin, an, "sigma", _("Cross-equation covariance matrix"),
             G_CALLBACK(system_data_callback));
  }
  if (is_var) {
    add_item(vwin, an, "VarIrf", _("Impulse responses"), G_CALLBACK(VAR_model_data_callback));
    add_item(vwin, an, "VarDecomp", _("Forecast variance decomposition"),
             G_CALLBACK(VAR_model_data_callback));
  }

  add_menu(vwin, "/menubar/Graphs", "ResidsMenu", _("Residuals"));
  const char *rp = "/menubar/Graphs/ResidsMenu";
  if (n > 1) {
    add_item(vwin, rp, std::string("comboresid ") + w, _("Combined plot"),
             G_CALLBACK(system_resid_plot_call));
    // One small plot per equation is offered for two to nine equations.
    if (n < 10) {
      add_item(vwin, rp, std::string("multiresid ") + w, _("Multiple plots"),
               G_CALLBACK(system_resid_mplot_call));
    }
  }
  for (int i = 0; i < n; i++) {
    // Numbered from 1, unlike the residual items of the Save menu, because system_resid_plot_call
    // takes 0 to mean the combined plot.
    add_item(vwin, rp, fmt("residplot_%d ", i + 1) + w, menu_label(variable_name(vwin, i)),
             G_CALLBACK(system_resid_plot_call));
  }

  if (role == ROLE_VECM) {
    const auto *var = static_cast<const VarSystem *>(vwin->data);
    add_item(vwin, "/menubar/Graphs", "ecplot",
             vemzo_VECM_rank(var) == 1 ? _("EC plot") : _("Combined EC plot"),
             G_CALLBACK(combined_EC_plot_call));
  }
  if (is_var) {
    add_item(vwin, "/menubar/Graphs", "VarRoots", _("VAR inverse roots"),
             G_CALLBACK(VAR_roots_plot_call));
    // The combined plot covers each pair of variables, so it grows with the square of n: 4
    // variables already make 16 responses.
    if (n >= 2 && n <= 4) {
      add_item(vwin, "/menubar/Graphs", "MultiIrf", _("Impulse responses (combined)"),
               G_CALLBACK(multiple_irf_plot_call));
    }
  }

  for (int j = 0; j < m; j++) {
    add_item(vwin, "/menubar/Analysis/Forecasts", fmt("fcast %d", j),
             menu_label(variable_name(vwin, j)), G_CALLBACK(system_forecast_callback));
    if (!is_var) {
      continue;
    }
    char *lbl = g_strdup_printf(_("Response of %s"), menu_label(variable_name(vwin, j)).c_str());
    add_menu(vwin, "/menubar/Graphs", fmt("targ_%d", j), lbl);
    g_free(lbl);
    const std::string sub = "/menubar/Graphs/" + fmt("targ_%d", j);
    for (int k = 0; k < n; k++) {
      // The variable that responds comes first and the shock second: "Imp:0:2" is the response of
      // the first variable to the third. impulse_plot_call reads them in this order.
      char *name = g_strdup_printf("Imp:%d:%d", j, k);
      char *to = g_strdup_printf(_("to %s"), menu_label(variable_name(vwin, k)).c_str());
      add_item(vwin, sub.c_str(), name, to, G_CALLBACK(impulse_plot_call));
      g_free(name);
      g_free(to);
    }
  }

  if (is_var) {
    add_menu(vwin, "/menubar/Graphs", "FEVD", _("Forecast variance decomposition"));
    for (int j = 0; j < n; j++) {
      add_item(vwin, "/menubar/Graphs/FEVD", fmt("FEVD:%d", j), menu_label(variable_name(vwin, j)),
               G_CALLBACK(FEVD_plot_call));
    }
  }

  if (role == ROLE_VECM) {
    const auto *var = static_cast<const VarSystem *>(vwin->data);
    // One item for each cointegrating relation; a VECM without Johansen results gets none.
    for (int i = 0; var->johansen_info != nullptr && i < var->johansen_info->rank; i++) {
      add_item(vwin, "/menubar/Save", fmt("EC %d", i),
               std::string(_("EC term")) + " " + std::to_string(i + 1),
               G_CALLBACK(VECM_add_EC_data));
    }
    const struct {
      int code;
      const char *label;
    } mats[] = {
        {VAR_MATRIX_ALPHA, "alpha"}, {VAR_MATRIX_BETA, "beta"}, {VAR_MATRIX_VBETA, "var(beta)"}};
    for (const auto &mt : mats) {
      // The name carries the numeric code of the matrix, which VECM_add_matrix maps back to a
      // label and passes to the library.
      add_item(vwin, "/menubar/Save", fmt("matrix %d", mt.code), mt.label,
               G_CALLBACK(VECM_add_matrix));
    }
  }

  add_latex_items(vwin);
}

void add_system_ui_to_vwin(ViewerWindow *vwin) {
  if (vwin == nullptr) {
    return;
  }
  vwin_add_ui(vwin, system_items, G_N_ELEMENTS(system_items), system_ui);
  set_model_save_state(vwin, TRUE);
  // The window is judged by its record and not just its role, as a window can be opened for a
  // system that has no usable estimates.
  if (window_var(vwin) != nullptr || window_system(vwin) != nullptr) {
    add_system_menu_items(vwin, vwin->role);
  } else {
    // an estimation that failed leaves nothing for these menus to read
    for (const char *path :
         {"/menubar/File/SaveAsIcon", "/menubar/File/SaveAndClose", "/menubar/Edit/Revise",
          "/menubar/Tests", "/menubar/Save", "/menubar/Graphs", "/menubar/Analysis"}) {
      flip(vwin->ui, path, FALSE);
    }
  }
  vwin_pack_toolbar(vwin);
  if (var_role(vwin->role) && vwin->mbar != nullptr && window_var(vwin) != nullptr) {
    // A sub-sample can be set while the window stays open, so the menus are checked again each
    // time the menu bar is pressed. A plain system gets no such check.
    g_signal_connect(vwin->mbar, "button-press-event", G_CALLBACK(check_VAR_menu), vwin);
  }
}

gboolean check_VAR_menu(GtkWidget *, GdkEventButton *, gpointer p) {
  ViewerWindow *vwin = as_vwin(p);
  if (window_var(vwin) == nullptr || vwin->ui == nullptr) {
    return FALSE;
  }
  const bool sub = dataset != nullptr && dataset_is_complex_subsampled(dataset) != 0;
  // The state of the Tests menu serves as memory of the last check. If it already agrees with the
  // sample there is nothing to do, so the warning comes once when a sub-sample takes effect and
  // not at each click.
  if (action_sensitive(vwin->ui, "/menubar/Tests") == !sub) {
    return FALSE;
  }
  var_sample_state(vwin->ui, sub ? FALSE : TRUE);
  if (sub) {
    warnbox(_("dataset is subsampled"));
  }
  // FALSE lets the press go on to GTK, which then opens the menu.
  return FALSE;
}

// ---- Tests and data displays --------------------------------------------------------------

void system_test_call(GtkAction *action, gpointer p) {
  ViewerWindow *vwin = as_vwin(p);
  void *rec = window_record(vwin);
  if (rec == nullptr) {
    return;
  }
  const bool is_var = var_role(vwin->role);
  const char *name = action_name_of(action);
  const bool autocorr = strcmp(name, "autocorr") == 0;
  const bool arch = strcmp(name, "ARCH") == 0;
  int order = 0;
  std::string title;
  if (autocorr || arch) {
    title = autocorr ? _("vemzo: autocorrelation") : _("vemzo: ARCH test");
    // A negative answer means that the dialog was cancelled or that there are too few
    // observations; the buffer has not been opened yet, so there is nothing to release.
    if (test_lag_order(title.c_str(), &order, parent_of(vwin)) < 0) {
      return;
    }
  } else {
    char *t = g_strdup_printf(_("vemzo: %s"), _("Test for normality of residual"));
    title = t;
    g_free(t);
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  int err = 0;
  if (autocorr) {
    // The VAR functions take the dataset and the system ones do not, so the two sides differ in
    // more than the cast.
    err = is_var ? vemzo_VAR_autocorrelation_test(static_cast<VarSystem *>(rec), order, dataset, 0,
                                                  prn)
                 : system_autocorrelation_test(static_cast<EquationSystem *>(rec), order, 0, prn);
  } else if (arch) {
    err = is_var ? vemzo_VAR_arch_test(static_cast<VarSystem *>(rec), order, dataset, 0, prn)
                 : system_arch_test(static_cast<EquationSystem *>(rec), order, 0, prn);
  } else {
    err = is_var ? vemzo_VAR_normality_test(static_cast<VarSystem *>(rec), 0, prn)
                 : system_normality_test(static_cast<EquationSystem *>(rec), 0, prn);
  }
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return;
  }
  // The equivalent script command, added to the stack after the test has succeeded; an
  // autocorrelation test at lag 4 gives "modtest 4 --autocorr".
  char *line = autocorr ? g_strdup_printf("modtest %d --autocorr", order)
               : arch   ? g_strdup_printf("modtest %d --arch", order)
                        : g_strdup("modtest --normality");
  add_command_to_stack(line, 0);
  g_free(line);
  view_buffer(prn, 78, 400, title.c_str(), ROLE_PRINT, nullptr);
}

void system_data_callback(GtkAction *action, gpointer p) {
  ViewerWindow *vwin = as_vwin(p);
  void *rec = window_record(vwin);
  if (rec == nullptr) {
    return;
  }
  const bool is_var = var_role(vwin->role);
  const char *name = action_name_of(action);
  PrintBuffer *prn = nullptr;
  if (strcmp(name, "sigma") == 0) {
    if (bufopen(&prn)) {
      return;
    }
    int err = is_var ? vemzo_VAR_print_sigma(static_cast<VarSystem *>(rec), prn)
                     : system_print_sigma(static_cast<EquationSystem *>(rec), prn);
    show_or_discard(err, prn, 80,
                    is_var ? _("vemzo: VAR covariance matrix")
                           : _("vemzo: system covariance matrix"));
    return;
  }
  const bool yhat = strcmp(name, "yhat") == 0;
  if (yhat && is_var) {
    gui_errmsg(E_DATA);
    return;
  }
  // A VAR's residual matrix is handed over and must be freed here, while a system's matrices
  // belong to the record. M is the one to read; own is non-NULL only in the VAR case, so freeing
  // it on each way out does not touch the record.
  Matrix *own = nullptr;
  const Matrix *M = nullptr;
  int t1 = 0;
  if (is_var) {
    auto *var = static_cast<VarSystem *>(rec);
    own = vemzo_VAR_get_residual_matrix(var);
    M = own;
    int t2 = 0;
    vemzo_var_get_sample(var, &t1, &t2);
  } else {
    auto *sys = static_cast<EquationSystem *>(rec);
    M = yhat ? sys->fitted : sys->residuals;
    t1 = sys->sample_first;
  }
  if (M == nullptr || dataset == nullptr) {
    gui_errmsg(E_DATA);
    return;
  }
  std::vector<const char *> heads;
  for (int j = 0; j < M->cols; j++) {
    int v = -1;
    if (is_var) {
      v = vemzo_VAR_get_variable_number(static_cast<VarSystem *>(rec), j);
    } else {
      auto *sys = static_cast<EquationSystem *>(rec);
      // Element 1 of an equation's list is its left-hand variable; element 0 is the length.
      v = j < sys->n_equations && sys->equation_lists[j] != nullptr ? sys->equation_lists[j][1]
                                                                    : -1;
    }
    // A series that has been deleted since the estimation would leave a column without a heading,
    // so the display is refused as a whole.
    if (v < 0 || v >= dataset->series_count) {
      vemzo_matrix_free(own);
      gui_errmsg(E_DATA);
      return;
    }
    heads.push_back(dataset->series_names[v]);
  }
  const char *title = yhat ? _("System fitted values") : _("System residuals");
  if (bufopen(&prn)) {
    vemzo_matrix_free(own);
    return;
  }
  // t1 is the observation of the matrix's first row, which lets the printout label the rows with
  // their dates.
  int err = vemzo_matrix_print_with_col_heads(M, title, heads.data(), dataset, t1, prn);
  vemzo_matrix_free(own);
  char *wtitle = g_strdup_printf(_("vemzo: %s"), title);
  show_or_discard(err, prn, 80, wtitle);
  g_free(wtitle);
}

void system_forecast_callback(GtkAction *action, gpointer p) {
  ViewerWindow *vwin = as_vwin(p);
  void *rec = window_record(vwin);
  if (rec == nullptr || dataset == nullptr) {
    return;
  }
  const int j = action_number(action, "fcast %d");
  if (j < 0) {
    return;
  }
  int t2 = 0, dyn_ok = 1, order = 0, vname = -1, ci = CMD_SYSTEM;
  if (vwin->role == ROLE_SYSTEM) {
    auto *sys = static_cast<EquationSystem *>(rec);
    t2 = sys->sample_last;
    if (sys->endog_list == nullptr || j + 1 > sys->endog_list[0]) {
      return;
    }
    vname = sys->endog_list[j + 1];
    // A dynamic forecast feeds earlier forecasts back in as lags, so a system with no lags has no
    // use for it.
    dyn_ok = sys->order > 0;
    order = sys->order;
  } else {
    auto *var = static_cast<VarSystem *>(rec);
    t2 = vemzo_VAR_get_t2(var);
    if (var->endog_list == nullptr || j + 1 > var->endog_list[0]) {
      return;
    }
    vname = var->endog_list[j + 1];
    // A VECM counts its lags in differences, and a lagged difference needs one more earlier level;
    // order 1 therefore uses up two observations.
    order = var->order + (vwin->role == ROLE_VECM ? 1 : 0);
    ci = vwin->role == ROLE_VECM ? CMD_VECM : CMD_VAR;
  }
  int last = dataset->obs_count - 1;
  // The sample runs to the end of the data, so there is nothing ahead to forecast. The user is
  // asked about adding observations, and the count is read again as it may have grown: from 100
  // observations to 108 moves last from 99 to 107.
  if (t2 == last) {
    int t = last;
    if (out_of_sample_info(1, &t) != 0) {
      return;
    }
    last = dataset->obs_count - 1;
  }
  int start = 0, pre_n = 0;
  if (t2 < last) {
    start = t2 + 1;
    // Observations to show before the forecast: half of t2, or 100 for long samples. A t2 of 60
    // gives 30, and 300 gives 100.
    pre_n = t2 > 201 ? 100 : t2 / 2;
  } else {
    // No room beyond the sample, so the forecast is made within it. It starts at the first
    // observation that has all its lags: with order 2 that is observation 2, which uses 0 and 1.
    // Dynamic forecasts are then not offered.
    start = order;
    dyn_ok = 0;
  }
  if (start > last) {
    gui_errmsg(E_TOOFEW);
    return;
  }
  int t1 = start, end = last;
  double conf = 0.95;
  int resp =
      forecast_dialog(start, start, &t1, start, last, &end, nullptr, 0, last, &pre_n,
                      dyn_ok ? FC_DYNAMIC_OK : 0, &sys_fcast_opt, &conf, nullptr, parent_of(vwin));
  if (resp < 0) {
    return;
  }
  // Any answer other than dynamic or static passes no flag, which leaves the choice to the
  // library.
  OptionFlags opt = resp == FC_DYNAMIC ? OPT_D : resp == FC_STATIC ? OPT_S : 0;
  int err = 0;
  FitResid *fr = get_system_forecast(rec, ci, j, t1, end, pre_n, dataset, opt, &err);
  if (fr == nullptr || err) {
    delete fr;
    gui_errmsg(err ? err : E_DATA);
    return;
  }
  char obs1[OBSLEN], obs2[OBSLEN];
  ntolabel(obs1, t1, dataset);
  ntolabel(obs2, end, dataset);
  // Logged with the dates as the user sees them and not as indexes, and only after the forecast
  // has been computed.
  lib_command_sprintf("fcast %s %s %s%s", obs1, obs2, series_name(vname),
                      print_flags(opt, CMD_FCAST));
  record_command_verbatim();
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    delete fr;
    return;
  }
  // The dialog works with a confidence level and the result with its complement, so 0.95 becomes
  // 0.05. It must be set before printing and plotting, which both receive fr.
  fr->alpha = 1 - conf;
  err = text_print_forecast(fr, dataset, sys_fcast_opt, prn);
  if (!err && (sys_fcast_opt & OPT_P)) {
    err = plot_forecast_errors(fr, dataset, sys_fcast_opt);
  }
  gui_graph_handler(err);
  // The window is wider when there are standard errors to show. fr goes along with the text and is
  // not deleted here.
  view_buffer(prn, has_std_errors(fr) ? 78 : 50, 400, _("vemzo: forecasts"), ROLE_FCAST, fr);
}

void VAR_model_data_callback(GtkAction *action, gpointer p) {
  ViewerWindow *vwin = as_vwin(p);
  VarSystem *var = window_var(vwin);
  if (var == nullptr) {
    window_record(vwin);
    return;
  }
  const bool decomp = strcmp(action_name_of(action), "VarDecomp") == 0;
  const int role = decomp ? ROLE_VAR_DECOMP : ROLE_VAR_IRF;
  char *title = g_strdup_printf(_("vemzo: %s"),
                                decomp ? _("variance decompositions") : _("impulse responses"));
  const int top = horizon_top();
  if (top < 0) {
    g_free(title);
    return;
  }
  int horizon = start_horizon(top);
  // Working copy of the ordering; each way out before apply_cholesky_ordering has to free it, and
  // none after it may.
  Matrix *ord = cholesky_order_vector(var);
  int ret = -1;
  GtkWidget *dlg =
      build_checks_dialog(title, nullptr, nullptr, 0, nullptr, 0, 0, 0, nullptr, &horizon,
                          _("forecast horizon (periods):"), 2, top, 0, parent_of(vwin), &ret);
  if (dlg == nullptr) {
    vemzo_matrix_free(ord);
    g_free(title);
    return;
  }
  if (ord != nullptr) {
    dialog_add_order_selector(dlg, var, ord);
  }
  gtk_widget_show_all(dlg); // runs until the dialog is closed
  // ret starts at -1 and is 0 when the dialog is accepted, so closing the window counts as
  // cancelling.
  if (ret != 0) {
    vemzo_matrix_free(ord);
    g_free(title);
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    vemzo_matrix_free(ord);
    g_free(title);
    return;
  }
  // Applied after the buffer has been opened, so a failure there leaves the model's ordering
  // unchanged. It must come before printing, as the results depend on it.
  apply_cholesky_ordering(var, ord);
  int err = decomp ? vemzo_VAR_print_all_fcast_decomps(var, dataset, horizon, prn)
                   : vemzo_VAR_print_all_impulse_responses(var, dataset, horizon, prn);
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
  } else {
    ViewerWindow *child = view_buffer_with_parent(vwin, prn, 80, 400, title, role, nullptr);
    if (child != nullptr) {
      // Keeps the horizon with the child window, next to the role that tells which of the two
      // tables it shows.
      child->active_var = horizon;
    }
  }
  g_free(title);
}

// ---- Plots --------------------------------------------------------------------------------

void impulse_plot_call(GtkAction *action, gpointer p) {
  int targ = -1, shock = -1;
  if (sscanf(action_name_of(action), "Imp:%d:%d", &targ, &shock) != 2) {
    return;
  }
  irf_plot(as_vwin(p), pair_irf, targ, shock, false);
}

void multiple_irf_plot_call(GtkAction *, gpointer p) {
  irf_plot(as_vwin(p), multi_irf, 0, 0, true);
}

void FEVD_plot_call(GtkAction *action, gpointer p) {
  ViewerWindow *vwin = as_vwin(p);
  VarSystem *var = window_var(vwin);
  if (var == nullptr) {
    window_record(vwin);
    return;
  }
  const int targ = action_number(action, "FEVD:%d");
  // The index was fixed when the menu was built, so it is checked against the VAR before any
  // dialog appears.
  if (targ < 0 || targ >= var->n_equations) {
    return;
  }
  const int top = horizon_top();
  if (top < 0) {
    return;
  }
  int horizon = start_horizon(top);
  const char *radios[] = {N_("stacked bar graph"), N_("line graph")};
  int radio = 0, ret = -1;
  char *title = g_strdup_printf(_("vemzo: %s"), _("Forecast variance decomposition"));
  Matrix *ord = cholesky_order_vector(var);
  GtkWidget *dlg =
      build_checks_dialog(title, nullptr, radios, 0, nullptr, 0, 0, 2, &radio, &horizon,
                          _("forecast horizon (periods):"), 2, top, 0, parent_of(vwin), &ret);
  g_free(title);
  if (dlg == nullptr) {
    vemzo_matrix_free(ord);
    return;
  }
  if (ord != nullptr) {
    dialog_add_order_selector(dlg, var, ord);
  }
  gtk_widget_show_all(dlg);
  if (ret != 0) {
    vemzo_matrix_free(ord);
    return;
  }
  apply_cholesky_ordering(var, ord);
  // The first radio button, the stacked bars, passes 1 and the line graph passes 0.
  gui_graph_handler(vemzo_VAR_plot_FEVD(var, targ, horizon, dataset, radio == 0 ? 1 : 0));
}

void VAR_roots_plot_call(GtkAction *, gpointer p) {
  VarSystem *var = window_var(as_vwin(p));
  if (var == nullptr) {
    window_record(as_vwin(p));
    return;
  }
  gui_graph_handler(vemzo_VAR_roots_plot(var));
}

void combined_EC_plot_call(GtkAction *, gpointer p) {
  VarSystem *var = window_var(as_vwin(p));
  if (var == nullptr) {
    window_record(as_vwin(p));
    return;
  }
  gui_graph_handler(vemzo_VECM_combined_EC_plot(var, dataset));
}

void system_resid_plot_call(GtkAction *action, gpointer p) {
  ViewerWindow *vwin = as_vwin(p);
  void *rec = window_record(vwin);
  if (rec == nullptr) {
    return;
  }
  const char *name = action_name_of(action);
  int eqn = 0;
  // The combined plot's name starts with "comboresid", so this scan fails and eqn stays 0, which
  // asks for all equations together. "residplot_2 var" gives equation 2.
  if (sscanf(name, "residplot_%d", &eqn) != 1) {
    eqn = 0;
  }
  char word[9] = "";
  // Skips the first word and reads the command word after the space. The limit of 8 leaves room in
  // word for the closing zero.
  if (sscanf(name, "%*s %8s", word) != 1) {
    return;
  }
  gui_graph_handler(vemzo_system_residual_plot(rec, vemzo_command_number(word), eqn, dataset));
}

void system_resid_mplot_call(GtkAction *action, gpointer p) {
  ViewerWindow *vwin = as_vwin(p);
  void *rec = window_record(vwin);
  if (rec == nullptr) {
    return;
  }
  char word[9] = "";
  if (sscanf(action_name_of(action), "%*s %8s", word) != 1) {
    return;
  }
  gui_graph_handler(vemzo_system_residual_mplot(rec, vemzo_command_number(word), dataset));
}

// ---- Saves --------------------------------------------------------------------------------

void VECM_add_matrix(GtkAction *action, gpointer p) {
  ViewerWindow *vwin = as_vwin(p);
  VarSystem *var = window_var(vwin);
  if (var == nullptr || vwin->role != ROLE_VECM) {
    window_record(vwin);
    return;
  }
  const int code = action_number(action, "matrix %d");
  // Maps the code back to its label and turns away any other number, so an unknown code does not
  // reach the library.
  const char *label = code == VAR_MATRIX_ALPHA   ? "alpha"
                      : code == VAR_MATRIX_BETA  ? "beta"
                      : code == VAR_MATRIX_VBETA ? "var(beta)"
                                                 : nullptr;
  if (label == nullptr) {
    return;
  }
  const int id = vemzo_VECM_id(var);
  char name[VNAMELEN];
  // Suggests a name such as "jalpha_1" or "jvbeta_1" for the user to change. "var(beta)" is
  // replaced because parentheses cannot be part of a variable name. The buffer has the size of the
  // longest name plus its closing zero, and the dialog writes the choice back into it.
  g_snprintf(name, sizeof name, "j%s_%d", code == VAR_MATRIX_VBETA ? "vbeta" : label, id);
  char *prompt = g_strdup_printf(_("%s (%s) from VECM %d\nName (max. %d characters):"), label,
                                 vemzo_type_get_name(TYPE_MATRIX), id, VNAMELEN - 1);
  int show = 1;
  int resp = object_name_entry_dialog(name, TYPE_MATRIX, prompt, &show, parent_of(vwin));
  g_free(prompt);
  if (resp < 0) {
    return;
  }
  int err = 0;
  Matrix *m = vemzo_VAR_get_matrix(var, code, &err);
  // The library may return no matrix and yet no error code, so a general data error stands in for
  // it.
  if (m == nullptr) {
    gui_errmsg(err ? err : E_DATA);
    return;
  }
  err = user_var_add_or_replace(name, TYPE_MATRIX, m);
  if (err) {
    gui_errmsg(err);
  } else if (show) {
    view_session();
  }
}

// Saves one equation's residuals as a series of full dataset length.
void add_system_resid(GtkAction *action, gpointer p) {
  ViewerWindow *vwin = as_vwin(p);
  void *rec = window_record(vwin);
  if (rec == nullptr || dataset == nullptr) {
    return;
  }
  const int eq = action_number(action, "resid %d");
  if (eq < 0) {
    return;
  }
  const int ci = vwin->role == ROLE_VAR ? CMD_VAR : vwin->role == ROLE_VECM ? CMD_VECM : CMD_SYSTEM;
  Matrix *U = system_residual_matrix(rec, ci);
  int t1 = 0, t2 = 0;
  model_get_t1_t2(rec, vwin->role, &t1, &t2);
  // The residuals must fit into the current dataset, which may have changed since the estimation.
  // With 100 observations and t1 = 4, up to 96 rows fit; a 97th would be written past the end of
  // x.
  if (U == nullptr || eq >= U->cols || t1 < 0 || t1 + U->rows > dataset->obs_count) {
    vemzo_matrix_free(U);
    gui_errmsg(E_DATA);
    return;
  }
  // Observations outside the estimation sample stay missing.
  std::vector<double> x(dataset->obs_count, NAN);
  for (int t = 0; t < U->rows; t++) {
    // Matrices are stored column by column, so equation eq starts at eq * rows: with 50 rows, the
    // second equation's residuals begin at element 50.
    x[t1 + t] = U->val[eq * U->rows + t];
  }
  vemzo_matrix_free(U);
  char *descrip = g_strdup_printf(_("residual from equation %d"), eq + 1);
  add_new_series(fmt("uhat_s%d", eq + 1), x.data(), descrip);
  g_free(descrip);
}

void VECM_add_EC_data(GtkAction *action, gpointer p) {
  ViewerWindow *vwin = as_vwin(p);
  VarSystem *var = window_var(vwin);
  if (var == nullptr || dataset == nullptr) {
    window_record(vwin);
    return;
  }
  const int i = action_number(action, "EC %d");
  if (i < 0) {
    return;
  }
  int err = 0;
  double *ec = vemzo_VECM_get_EC(var, i, dataset, &err);
  if (ec == nullptr) {
    gui_errmsg(err ? err : E_DATA);
    return;
  }
  char *descrip =
      g_strdup_printf(_("error correction term %d from VECM %d"), i + 1, vemzo_VECM_id(var));
  add_new_series(fmt("EC%d", i + 1), ec, descrip);
  g_free(descrip);
  // The array is ours to free; add_new_series is done with it by now, whether or not it succeeded.
  g_free(ec);
}

// ---- The impulse-response dialog and the ordering ---------------------------------------

int impulse_response_setup(VarSystem *var, Matrix *ordvec, int *horizon, int *bootstrap,
                           double *alpha, int *iters, int *bars, GtkWidget *parent) {
  const int top = horizon_top();
  if (top < 0) {
    *horizon = 0;
    return -1;
  }
  int h = start_horizon(top);
  // The dialog shows a confidence level: an alpha of 0.1 becomes 0.9, and it is turned back when
  // the dialog is accepted.
  double level = 1 - *alpha;
  int reps = *iters > 0 ? *iters : libset_get_int(LIBSET_BOOTREP);
  // The dialog works on local copies of the horizon, the check box, the level and the
  // replications, so cancelling does not alter the caller's values for the last three.
  int check = *bootstrap ? 1 : 0;
  const char *labels[] = {N_("include bootstrap confidence interval")};
  int ret = -1;
  char *title = g_strdup_printf(_("vemzo: %s"), _("impulse responses"));
  GtkWidget *dlg =
      build_checks_dialog(title, nullptr, labels, 1, &check, 0, 0, 0, nullptr, &h,
                          _("forecast horizon (periods):"), 2, top, HELP_IRFBOOT, parent, &ret);
  g_free(title);
  if (dlg == nullptr) {
    *horizon = 0;
    return -1;
  }
  dialog_add_confidence_selector(dlg, &level, bars);
  dialog_add_iters_spin(dlg, &reps);
  if (ordvec != nullptr) {
    dialog_add_order_selector(dlg, var, ordvec);
  }
  gtk_widget_show_all(dlg);
  if (ret != 0) {
    *horizon = 0;
    // Callers test for a negative result, so a positive ret is turned into -1 as well.
    return ret < 0 ? ret : -1;
  }
  *horizon = h;
  *bootstrap = check;
  // Level and replications count only with the box ticked; otherwise the earlier values are kept
  // for the next time.
  if (check) {
    *alpha = 1 - level;
    *iters = reps;
  }
  return ret;
}

void dialog_add_order_selector(GtkWidget *dlg, VarSystem *var, Matrix *ordvec) {
  // ordvec is edited by the move buttons while the dialog runs, so it must outlive the dialog. Its
  // entries are equation indexes from 0.
  if (dlg == nullptr || var == nullptr || ordvec == nullptr) {
    return;
  }
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Cholesky ordering:")), FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);

  GtkListStore *store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_INT);
  const int n = ordvec->rows * ordvec->cols;
  for (int i = 0; i < n; i++) {
    // Column 0 shows the name and column 1 keeps the equation index, which travels with its row
    // when rows are swapped. An index outside the variable list shows an empty name.
    const int pos = static_cast<int>(ordvec->val[i]);
    const int v =
        var->endog_list != nullptr && pos + 1 <= var->endog_list[0] ? var->endog_list[pos + 1] : -1;
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, 0, series_name(v), 1, pos, -1);
  }
  GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  // The view holds its own reference, so dropping ours lets the store go away together with the
  // view.
  g_object_unref(store);
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  // Dragging is off because a dragged row would not pass through shift_var, and the vector would
  // no longer match the list.
  gtk_tree_view_set_reorderable(GTK_TREE_VIEW(view), FALSE);
  GtkCellRenderer *r = gtk_cell_renderer_text_new();
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, nullptr, r, "text", 0,
                                              nullptr);
  atk_object_set_name(gtk_widget_get_accessible(view), _("Cholesky ordering"));
  // A plain pointer without a destroy function: the view borrows the vector and does not free it.
  g_object_set_data(G_OBJECT(view), "ordvec", ordvec);

  GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
  gtk_widget_set_size_request(sw, static_cast<int>(140 * gui_scale), -1);
  gtk_container_add(GTK_CONTAINER(sw), view);

  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(row), sw, FALSE, FALSE, 5);
  GtkWidget *bbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  GtkWidget *up = up_down_button(true);
  GtkWidget *down = up_down_button(false);
  gtk_box_pack_start(GTK_BOX(bbox), up, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bbox), down, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), bbox, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), row, FALSE, FALSE, 5);
  // shift_var and sensitize_up_down find the buttons under these keys, so both must be set before
  // a click can arrive.
  g_object_set_data(G_OBJECT(view), "up", up);
  g_object_set_data(G_OBJECT(view), "down", down);
  g_signal_connect(up, "clicked", G_CALLBACK(shift_var_up), view);
  g_signal_connect(down, "clicked", G_CALLBACK(shift_var_down), view);

  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  gtk_tree_selection_set_mode(sel, GTK_SELECTION_SINGLE);
  GtkTreeIter first;
  if (gtk_tree_model_get_iter_first(gtk_tree_view_get_model(GTK_TREE_VIEW(view)), &first)) {
    gtk_tree_selection_select_iter(sel, &first);
  }
  // The first row is selected before the signal is connected, so its handler does not run for it
  // and the matching button state is set by hand.
  gtk_widget_set_sensitive(up, FALSE);
  gtk_widget_set_sensitive(down, n > 1);
  g_signal_connect(sel, "changed", G_CALLBACK(sensitize_up_down), down);
}

// Returns a new 1 by n vector that the caller owns, or NULL with fewer than two equations or no
// memory; callers then leave out the ordering list.
Matrix *cholesky_order_vector(const VarSystem *var) {
  const int n = var != nullptr ? vemzo_VAR_get_n_equations(var) : 0;
  if (n <= 1) {
    return nullptr;
  }
  Matrix *m = vemzo_matrix_alloc(1, n);
  if (m == nullptr) {
    return nullptr;
  }
  const Matrix *c = var->cholesky_order;
  // The VAR's own ordering is used only when its length matches the equations; otherwise the
  // vector starts as 0, 1, 2...
  const bool have = c != nullptr && c->rows * c->cols == n;
  for (int i = 0; i < n; i++) {
    m->val[i] = have ? c->val[i] : i;
  }
  return m;
}

// Takes over ordvec on each path: it is either handed to the VAR or freed here, so callers must
// drop their pointer.
void apply_cholesky_ordering(VarSystem *var, Matrix *ordvec) {
  if (var == nullptr) {
    vemzo_matrix_free(ordvec);
    return;
  }
  if (ordvec != nullptr && !ordering_is_natural(ordvec)) {
    vemzo_VAR_set_ordering(var, ordvec);
  } else {
    vemzo_matrix_free(ordvec);
    // The natural order is stored as NULL and not as a vector, which also removes an ordering set
    // earlier. cholesky_order_vector turns that NULL back into 0, 1, 2... for the next dialog.
    vemzo_VAR_set_ordering(var, nullptr);
  }
}
