// One-list selection dialogs: candidates on the left, the choice on the right, the option
// radios of the tests on a model, and the sub-list variant. OK goes through the same
// command-list assembly as the full model dialog.
#include "selector/simple_sel.h"

#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/fileselect.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "dialogs/exchange.h"
#include "selector/lagpref.h"
#include "selector/seloptions.h"
#include "selector/varlists.h"
#include "windows/tabwin.h"
#include "windows/viewers.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/fncall.h"
#include "vemzo/model.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"
#include "vemzo/var.h"

namespace {

// Defining a matrix from series: its candidates start at the constant, as a list's do.
constexpr int CODE_DEFINE_MATRIX = 248;
// The package-function lists of the full dialog.
constexpr int CODE_FUNCLIST = 354;
// At most this many coefficients are tracked.
constexpr int TRACK_MAX = 25;
// A package name's identifier characters, ".vpk" not counted.
constexpr size_t PKG_NAME_MAX = 31;

bool export_or_copy_code(int ci) {
  return ci == CMD_EXPORT || (ci >= FC_SAVE_DATA_AS && ci <= FC_COPY_CSV);
}

bool in_set(int ci, std::initializer_list<int> set) {
  for (int c : set) {
    if (c == ci) {
      return true;
    }
  }
  return false;
}

bool model_test_code(int ci) {
  return in_set(ci, {CMD_ADD, CMD_CHOW, CMD_COEFFSUM, CMD_OMIT, CMD_CONF_ELLIPSE, CMD_VAR_OMIT});
}

// The Model of the viewer a model-test dialog was opened from, or NULL.
Model *viewer_model(void *data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  if (vwin == nullptr || vwin->role != ROLE_MODEL) {
    return nullptr;
  }
  return static_cast<Model *>(vwin->data);
}

void append_row(GtkListStore *store, int v, const char *name) {
  GtkTreeIter iter;
  gtk_list_store_append(store, &iter);
  gtk_list_store_set(store, &iter, COL_ID, v, COL_LAG, 0, COL_NAME, name, -1);
}

const char *series_name(int v) {
  return dataset != nullptr && v >= 0 && v < dataset->series_count ? dataset->series_names[v] : "?";
}

// The regressors of a model (count-first var_list from position 2 up to a separator).
template <typename F> void for_each_regressor(const Model *pmod, F fn) {
  if (pmod == nullptr || pmod->var_list == nullptr) {
    return;
  }
  for (int i = 2; i <= pmod->var_list[0]; i++) {
    if (pmod->var_list[i] == VARLIST_SEPARATOR) {
      break;
    }
    fn(pmod->var_list[i]);
  }
}

bool model_has_series(const Model *pmod, int v) {
  if (pmod == nullptr || pmod->var_list == nullptr || pmod->var_list[0] < 1) {
    return false;
  }
  if (pmod->var_list[1] == v) {
    return true;
  }
  bool found = false;
  for_each_regressor(pmod, [&](int x) { found = found || x == v; });
  return found;
}

// Fills the left list for code ci; returns the number of rows.
int fill_left(Selector *sr, GtkListStore *store) {
  const int ci = sr->ci;
  int n = 0;
  if (ci == CMD_VAR_OMIT) {
    // the exogenous series of the VAR or VECM in the viewer
    auto *vwin = static_cast<ViewerWindow *>(sr->data);
    const bool system = vwin != nullptr && (vwin->role == ROLE_VAR || vwin->role == ROLE_VECM);
    const int *exo =
        system ? vemzo_VAR_get_exo_list(static_cast<const VarSystem *>(vwin->data)) : nullptr;
    for (int i = 1; exo != nullptr && i <= exo[0] && exo[i] != VARLIST_SEPARATOR; i++) {
      append_row(store, exo[i], series_name(exo[i]));
      n++;
    }
    return n;
  }
  if (model_test_code(ci)) {
    Model *pmod = viewer_model(sr->data);
    if (pmod == nullptr || dataset == nullptr) {
      return 0;
    }
    if (ci == CMD_CONF_ELLIPSE) {
      int k = vemzo_model_get_int(pmod, "base-coeffs");
      if (k <= 0 || k > pmod->n_coeffs) {
        k = pmod->n_coeffs;
      }
      char name[VNAMELEN * 2];
      for (int i = 0; i < k; i++) {
        vemzo_model_get_param_name(pmod, dataset, i, name);
        append_row(store, i, name);
        n++;
      }
      g_object_set_data(G_OBJECT(sr->lvars), "keep-names", GINT_TO_POINTER(1));
    } else if (ci == CMD_ADD) {
      for (int v = 0; v < dataset->series_count; v++) {
        if (!model_has_series(pmod, v) && !series_is_hidden(dataset, v)) {
          append_row(store, v, series_name(v));
          n++;
        }
      }
    } else {
      for_each_regressor(pmod, [&](int v) {
        if (ci == CMD_CHOW && v == 0) {
          return;
        }
        append_row(store, v, series_name(v));
        n++;
      });
    }
    return n;
  }
  if (dataset == nullptr) {
    return 0;
  }
  const int first = (ci == CMD_DEFINE_LIST || ci == CODE_DEFINE_MATRIX) ? 0 : 1;
  const bool lists = in_set(ci, {CMD_CORR, CMD_MAHAL, CMD_PCA, CMD_SUMMARY});
  for (int v = first; v < dataset->series_count; v++) {
    if (v == 1 && lists) {
      GtkTreeIter it;
      int before = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr);
      list_append_named_lists(store, &it);
      n += gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr) - before;
    }
    if (list_show_var(sr, v, 0, nullptr)) {
      append_row(store, v, series_name(v));
      n++;
    }
  }
  return n;
}

// ---- Option radios of add and omit --------------------------------------------------------

void radio_toggled(GtkToggleButton *b, Selector *sr) {
  auto bit = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "opt"));
  if (gtk_toggle_button_get_active(b)) {
    sr->opts |= bit;
  } else {
    sr->opts &= ~bit;
  }
}

GtkWidget *pack_radio(Selector *sr, GtkWidget *group, const char *label, int bit) {
  GtkWidget *b = group == nullptr
                     ? gtk_radio_button_new_with_label(nullptr, label)
                     : gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(group), label);
  g_object_set_data(G_OBJECT(b), "opt", GINT_TO_POINTER(bit));
  if (bit != 0) {
    g_signal_connect(b, "toggled", G_CALLBACK(radio_toggled), sr);
  }
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), b, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 0);
  return b;
}

// With automatic omission the list only restricts the candidates when the check is on.
void auto_omit_sensitivity(Selector *sr) {
  GtkWidget *radio = sr->extra[0];
  bool on = radio != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radio));
  if (sr->extra[1] != nullptr) {
    gtk_widget_set_sensitive(sr->extra[1], on);
  }
  bool restrict = false;
  if (sr->extra[4] != nullptr) {
    gtk_widget_set_sensitive(sr->extra[4], on);
    restrict = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(sr->extra[4]));
  }
  gtk_widget_set_sensitive(sr->rvars1, !on || restrict);
}

void auto_omit_callback(GtkToggleButton *, Selector *sr) {
  auto_omit_sensitivity(sr);
}

void add_omit_radios(Selector *sr) {
  Model *pmod = viewer_model(sr->data);
  if (sr->ci == CMD_ADD) {
    if (pmod == nullptr || pmod->command != CMD_OLS) {
      return;
    }
    vbox_add_vwedge(sr->vbox);
    GtkWidget *g = pack_radio(sr, nullptr, _("Estimate augmented model"), 0);
    // the core's LM form of "add" (--lm) is a test without a new model
    pack_radio(sr, g, _("LM test using auxiliary regression"), vemzo_opt('A'));
    return;
  }
  if (pmod != nullptr && pmod->command == CMD_HECKIT) {
    sr->opts |= vemzo_opt('W'); // the omit test of a Heckit is a Wald test
    return;
  }
  vbox_add_vwedge(sr->vbox);
  GtkWidget *g = pack_radio(sr, nullptr, _("Estimate reduced model"), 0);
  pack_radio(sr, g, _("Wald test, based on covariance matrix"), vemzo_opt('W'));
  if (pmod == nullptr || pmod->command == CMD_PANEL) {
    return;
  }
  vbox_add_vwedge(sr->vbox);
  GtkWidget *hl = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hl), gtk_label_new(_("Or stepwise elimination")), FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(sr->vbox), hl, FALSE, FALSE, 0);
  GtkWidget *a = pack_radio(sr, g, _("using two-sided p-value:"), vemzo_opt('A'));
  sr->extra[0] = a;
  GtkWidget *spin = gtk_spin_button_new_with_range(0.01, 0.99, 0.01);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 2);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 0.1);
  atk_object_set_name(gtk_widget_get_accessible(spin), _("two-sided p-value"));
  gtk_box_pack_start(GTK_BOX(gtk_widget_get_parent(a)), spin, FALSE, FALSE, 5);
  sr->extra[1] = spin;
  GtkWidget *check = gtk_check_button_new_with_label(_("Test only selected variables"));
  GtkWidget *hc = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hc), check, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(sr->vbox), hc, FALSE, FALSE, 0);
  sr->extra[4] = check;
  gtk_widget_set_sensitive(spin, FALSE);
  gtk_widget_set_sensitive(check, FALSE);
  g_signal_connect(a, "toggled", G_CALLBACK(auto_omit_callback), sr);
  g_signal_connect(check, "toggled", G_CALLBACK(auto_omit_callback), sr);
}

void confidence_level_row(Selector *sr) {
  GtkWidget *sep = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_box_pack_start(GTK_BOX(sr->vbox), sep, FALSE, FALSE, 5);
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(""), TRUE, TRUE, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Confidence level")), FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("1 - α =")), FALSE, FALSE, 0);
  GtkWidget *spin = gtk_spin_button_new_with_range(0.7, 0.99, 0.01);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 2);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 0.95);
  atk_object_set_name(gtk_widget_get_accessible(spin), _("Confidence level"));
  gtk_box_pack_start(GTK_BOX(hbox), spin, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 0);
  sr->extra[0] = spin;
}

void copy_only_row_to_right(Selector *sr) {
  GtkTreeModel *lm = gtk_tree_view_get_model(GTK_TREE_VIEW(sr->lvars));
  GtkTreeIter it;
  if (!gtk_tree_model_get_iter_first(lm, &it)) {
    return;
  }
  int v = 0, lag = 0;
  char *name = nullptr;
  gtk_tree_model_get(lm, &it, COL_ID, &v, COL_LAG, &lag, COL_NAME, &name, -1);
  append_row(GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(sr->rvars1))), v, name);
  g_free(name);
}

// The left list, the Add/Remove buttons and the right list in one table row.
void one_list_table(Selector *sr, const char *right_heading) {
  sr->table = gtk_table_new(1, 3, FALSE);
  sr->n_rows = 1;
  sr->row = 0;
  GtkWidget *left = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  sr->lvars = var_list_box_new(GTK_BOX(left), sr, SR_LVARS);
  atk_object_set_name(gtk_widget_get_accessible(sr->lvars), _("Available"));
  gtk_list_store_clear(GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(sr->lvars))));
  GtkWidget *right = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  sr->rvars1 = var_list_box_new(GTK_BOX(right), sr, SR_RVARS1);
  atk_object_set_name(gtk_widget_get_accessible(sr->rvars1), right_heading);
  gtk_list_store_clear(GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(sr->rvars1))));
  push_pull_buttons(sr, G_CALLBACK(add_to_rvars1_callback), G_CALLBACK(remove_from_rvars1_callback),
                    nullptr, PP_STORE_ADD | PP_STORE_REMOVE);
  table_add_right(sr, right, 0);
  alt_table_add_left(sr, left, 0, sr->n_rows);
}

// A new selector for code ci with its top label and the two lists, not yet shown (*made set);
// the open selector (presented) when there is one, NULL when none can be made.
Selector *new_one_list(int ci, const char *title, SelectorCallback callback, GtkWidget *parent,
                       void *data, bool *made) {
  *made = false;
  Selector *sr = selector_new();
  if (sr == nullptr) {
    return nullptr;
  }
  if (selector_init(sr, ci, title, callback, parent, data, 0) != 0) {
    g_free(sr);
    return open_selector;
  }
  *made = true;
  GtkWidget *label = simple_selection_top_label(ci, title);
  if (label != nullptr) {
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 5);
  }
  one_list_table(sr, _("Selected"));
  return sr;
}

void restore_menubar(GtkWidget *, GtkWidget *mbar) {
  gtk_widget_set_sensitive(mbar, TRUE);
}

GtkListStore *view_store(GtkWidget *view) {
  return GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(view)));
}

int right_rows(Selector *sr) {
  return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(view_store(sr->rvars1)), nullptr);
}

// The left-list row of series v, when there is one, appended to the right list.
bool move_candidate_right(Selector *sr, int v) {
  GtkTreeModel *lm = GTK_TREE_MODEL(view_store(sr->lvars));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(lm, &it); ok;
       ok = gtk_tree_model_iter_next(lm, &it)) {
    int id = -1;
    char *name = nullptr;
    gtk_tree_model_get(lm, &it, COL_ID, &id, COL_NAME, &name, -1);
    bool hit = id == v && name != nullptr;
    if (hit) {
      append_row(view_store(sr->rvars1), v, name);
    }
    g_free(name);
    if (hit) {
      return true;
    }
  }
  return false;
}

// The series selected in the main window (count-first, owned), or NULL.
struct MainSelection {
  int *list = main_window_selection_as_list();
  ~MainSelection() { vemzo_list_free(list); }
  int count() const { return list != nullptr ? list[0] : 0; }
};

// The main window's selected series go to the right (those the left list offers).
void right_from_main(Selector *sr, const MainSelection &ms) {
  for (int i = 1; i <= ms.count(); i++) {
    move_candidate_right(sr, ms.list[i]);
  }
}

// "changed" of the list-name combo: the right list takes the members of the chosen list.
void listdef_vars_callback(GtkComboBox *combo, Selector *sr) {
  GtkWidget *entry = gtk_bin_get_child(GTK_BIN(combo));
  const int *list = get_list_by_name(gtk_entry_get_text(GTK_ENTRY(entry)));
  if (list != nullptr) {
    add_to_rvars1_from_named_list(sr->rvars1, list, 1);
  }
}

// The name row of a list definition: an entry, or a combo of the saved lists' names.
void list_name_row(Selector *sr) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Name of list")), FALSE, FALSE, 5);
  int n = 0;
  char **names = user_var_names_for_type(TYPE_LIST, &n);
  GtkWidget *entry = nullptr;
  if (n > 0) {
    GtkWidget *combo = gtk_combo_box_text_new_with_entry();
    for (int i = 0; i < n; i++) {
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), names[i]);
    }
    entry = gtk_bin_get_child(GTK_BIN(combo));
    g_signal_connect(combo, "changed", G_CALLBACK(listdef_vars_callback), sr);
    gtk_box_pack_start(GTK_BOX(hbox), combo, FALSE, FALSE, 5);
  } else {
    entry = gtk_entry_new();
    gtk_box_pack_start(GTK_BOX(hbox), entry, FALSE, FALSE, 5);
  }
  g_strfreev(names);
  gtk_entry_set_max_length(GTK_ENTRY(entry), VNAMELEN - 1);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 24);
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  atk_object_set_name(gtk_widget_get_accessible(entry), _("Name of list"));
  sr->extra[0] = entry;
  gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 0);
  vbox_add_vwedge(sr->vbox);
}

// The first of the automatic choices that applies (a preset series comes first).
void automatic_choice(Selector *sr, const MainSelection &ms, int presel) {
  const int ci = sr->ci;
  if (presel > 0 && !model_test_code(ci) && move_candidate_right(sr, presel)) {
    return;
  }
  if (ci == CMD_CONF_ELLIPSE) {
    return;
  }
  if ((ci == CMD_XCORRGM || ci == CMD_QQPLOT) && ms.count() == 2) {
    right_from_main(sr, ms);
  } else if (sr->n_left == 1) {
    copy_only_row_to_right(sr);
  } else if (ci == CMD_DEFINE_LIST) {
    const int *list = get_list_by_name(gtk_entry_get_text(GTK_ENTRY(sr->extra[0])));
    if (list != nullptr) {
      add_to_rvars1_from_named_list(sr->rvars1, list, 1);
    } else if (sr->data == nullptr && ms.count() > 1) {
      right_from_main(sr, ms);
    }
  } else if ((ci == CMD_GR_BOX || ci == CMD_MULTI_TS) && ms.count() >= 2 && ms.count() <= 6) {
    right_from_main(sr, ms);
  }
}

Selector *build_one_list(int ci, const char *title, SelectorCallback callback, GtkWidget *parent,
                         void *data) {
  if (open_selector != nullptr) {
    gtk_window_present(GTK_WINDOW(open_selector->dlg));
    return open_selector;
  }
  if (ci == CMD_DEFINE_LIST && data != nullptr) {
    // the list argument of a package call: its exclusions come from the call dialog
    not_available_yet(_("Defining a list for a function package's argument"));
    return nullptr;
  }
  const int presel = selector_take_presel();
  bool made = false;
  Selector *sr = new_one_list(ci, title, callback, parent, data, &made);
  if (!made) {
    return sr;
  }
  sr->n_left = fill_left(sr, view_store(sr->lvars));

  MainSelection ms;
  if (in_set(ci, {CMD_CORR, CMD_MAHAL, CMD_PCA, CMD_SUMMARY, CMD_XTAB}) && ms.count() > 1) {
    right_from_main(sr, ms);
  }
  if (ci == CMD_DEFINE_LIST) {
    list_name_row(sr);
  }
  gtk_box_pack_start(GTK_BOX(sr->vbox), sr->table, TRUE, TRUE, 0);
  if ((export_or_copy_code(ci) || ci == CMD_DEFINE_LIST) && (sr->flags & SR_HIDE_LAGS)) {
    unhide_lags_switch(sr);
  }

  if (ci == CMD_ADD || ci == CMD_OMIT) {
    add_omit_radios(sr);
  } else if (want_radios(sr)) {
    build_selector_radios(sr);
  }
  build_selector_switches(sr);
  if (want_combo(ci)) {
    build_selector_combo(sr);
  }
  if (ci == CMD_CONF_ELLIPSE) {
    confidence_level_row(sr);
  }
  build_selector_buttons(sr);

  if (right_rows(sr) == 0) {
    automatic_choice(sr, ms, presel);
  }
  if (sr->n_left == 0 || ((ci == CMD_COEFFSUM || ci == CMD_CONF_ELLIPSE) && sr->n_left < 2)) {
    warnbox(_("No suitable data are available"));
    gtk_widget_destroy(sr->dlg); // frees the record
    return nullptr;
  }
  gtk_widget_show_all(sr->dlg);
  if (ci == CODE_DEFINE_MATRIX) {
    vemzo_set_window_modal(sr->dlg);
    sr->flags |= SR_MODAL;
    gtk_main();
    return nullptr; // the dialog, and its record, are gone
  }
  return sr;
}

// While the dialog is open the viewer's menus stay out of reach; a tab binds the dialog.
void bind_to_viewer(Selector *sr, ViewerWindow *vwin) {
  if (sr == nullptr || vwin == nullptr || vwin->mbar == nullptr) {
    return;
  }
  if (vwin->flags & VWIN_FLAG_TABBED) {
    tabwin_register_dialog(sr->dlg, vwin_toplevel(vwin));
    return;
  }
  gtk_widget_set_sensitive(vwin->mbar, FALSE);
  // the viewer may go first: the handler then goes with it
  g_signal_connect_object(sr->dlg, "destroy", G_CALLBACK(restore_menubar), vwin->mbar,
                          static_cast<GConnectFlags>(0));
}

// The chooser an export's OK goes on to (0: none, the caller copies).
int pending_export_code = 0;

// The names (column 2) of a list view's rows, top to bottom.
std::vector<std::string> row_names(GtkWidget *view) {
  std::vector<std::string> out;
  GtkTreeModel *m = view != nullptr ? gtk_tree_view_get_model(GTK_TREE_VIEW(view)) : nullptr;
  GtkTreeIter it;
  for (gboolean ok = m != nullptr && gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    char *name = nullptr;
    gtk_tree_model_get(m, &it, COL_NAME, &name, -1);
    if (name != nullptr) {
      out.emplace_back(name);
    }
    g_free(name);
  }
  return out;
}

// Every name of the right list, each after a blank.
std::string right_list_names(Selector *sr) {
  std::string out;
  for (const std::string &n : row_names(sr->rvars1)) {
    out += ' ' + n;
  }
  return out;
}

// The names of one function list, NULL-terminated (g_strfreev), with their count.
char **function_names(GtkWidget *view, int *n) {
  std::vector<std::string> names = row_names(view);
  char **out = g_new0(char *, names.size() + 1);
  for (size_t i = 0; i < names.size(); i++) {
    out[i] = g_strdup(names[i].c_str());
  }
  *n = static_cast<int>(names.size());
  return out;
}

// The lists of a package-function dialog for the package editor, which is not built yet:
// 1 (the dialog stays) when the public list is empty, else 0 after saying so.
int hand_over_function_lists(Selector *sr, const char *what) {
  char **pub = nullptr, **priv = nullptr;
  int npub = 0, npriv = 0;
  if (get_selected_function_names(sr, &pub, &npub, &priv, &npriv) != 0) {
    return 1;
  }
  g_strfreev(pub);
  g_strfreev(priv);
  not_available_yet(what);
  return 0;
}

// Without user functions there is nothing to package: the user may write one now.
int no_functions_to_package(GtkWidget *parent) {
  if (n_user_functions() > 0) {
    return 0;
  }
  int ans = yes_no_dialog(_("vemzo: question"),
                          _("No functions are available for packaging at present.\n"
                            "Do you want to write a function now?"),
                          parent);
  if (ans == ANSWER_YES) {
    do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
  }
  return 1;
}

} // namespace

const char *simple_selection_label_text(int ci, const char *title) {
  switch (ci) {
  case CMD_ADD:
    return _("Select variables to add");
  case CMD_CHOW:
    return _("Select variables to test");
  case CMD_COEFFSUM:
    return _("Select coefficients to sum");
  case CMD_DIFF:
    return _("Select variables to difference");
  case CMD_LAGS:
    return _("Select variables for lagging");
  case CMD_LDIFF:
    return _("Select variables to log-difference");
  case CMD_LOGS:
    return _("Select variables for logging");
  case CMD_OMIT:
  case CMD_VAR_OMIT:
    return _("Select variables to omit");
  case CMD_PRINT:
    return _("Select variables to display");
  case CMD_QQPLOT:
    return _("Q-Q plot: select one or two variables");
  case CMD_SQUARE:
    return _("Select variables to square");
  case CMD_TSPLOT:
  case CMD_MULTI_TS:
    return _("Select variables to plot");
  case CMD_GR_BOX:
    return _("Select variables for boxplot");
  case CMD_CONF_ELLIPSE:
    return _("Confidence region: select two variables");
  case CMD_DEFINE_LIST:
    return _("Define named list");
  case CMD_TRACK_COEFFS:
    return _("Select coefficients to track (max 25)");
  case 330:
    return _("Select variables to copy");
  default:
    break;
  }
  if (ci == CMD_EXPORT || (ci >= 319 && ci <= 324) || ci == 326) {
    return _("Select variables to save");
  }
  if (title == nullptr) {
    return "";
  }
  const char *prefix = "vemzo: ";
  return strncmp(title, prefix, strlen(prefix)) == 0 ? title + strlen(prefix) : title;
}

GtkWidget *simple_selection_top_label(int ci, const char *title) {
  const char *text = simple_selection_label_text(ci, title);
  if (text == nullptr || *text == '\0') {
    return nullptr;
  }
  return gtk_label_new(text);
}

Selector *simple_selection(int ci, const char *title, SelectorCallback callback,
                           GtkWidget *parent) {
  return build_one_list(ci, title, callback, parent, nullptr);
}

Selector *simple_selection_with_data(int ci, const char *title, SelectorCallback callback,
                                     GtkWidget *parent, void *data) {
  return build_one_list(ci, title, callback, parent, data);
}

Selector *simple_selection_for_viewer(int ci, const char *title, SelectorCallback callback,
                                      ViewerWindow *vwin) {
  bool was_open = open_selector != nullptr;
  Selector *sr = build_one_list(ci, title, callback, vwin_toplevel(vwin), vwin);
  if (sr != nullptr && (!was_open || sr->data == vwin)) {
    bind_to_viewer(sr, vwin);
  }
  return sr;
}

Selector *sublist_selection(int ci, const char *title, SelectorCallback callback, GtkWidget *parent,
                            const int *full, const int *initial, void *data) {
  if (open_selector != nullptr) {
    // another dialog's selector is not this caller's: raise it and report nothing chosen
    gtk_window_present(GTK_WINDOW(open_selector->dlg));
    return nullptr;
  }
  bool made = false;
  Selector *sr = new_one_list(ci, title, callback, parent, data, &made);
  if (!made) {
    return nullptr;
  }
  GtkListStore *ls = view_store(sr->lvars);
  for (int i = 1; full != nullptr && i <= full[0]; i++) {
    append_row(ls, full[i], series_name(full[i]));
    sr->n_left++;
  }
  const int selmax = ci == CMD_TRACK_COEFFS ? TRACK_MAX : 0;
  if (selmax > 0) {
    g_object_set_data(G_OBJECT(sr->rvars1), "selmax", GINT_TO_POINTER(selmax));
  }
  GtkListStore *rs = view_store(sr->rvars1);
  for (int i = 1; initial != nullptr && i <= initial[0] && (selmax == 0 || i <= selmax); i++) {
    append_row(rs, initial[i], series_name(initial[i]));
  }
  gtk_box_pack_start(GTK_BOX(sr->vbox), sr->table, TRUE, TRUE, 0);
  build_selector_buttons(sr);
  gtk_widget_show_all(sr->dlg);
  return sr;
}

// ---- Export and copy --------------------------------------------------------------------

int export_chooser_code(int ci, int opts) {
  if (ci != CMD_EXPORT) {
    return ci;
  }
  static const struct {
    char letter;
    int code;
  } formats[] = {{'C', FC_EXPORT_CSV},    {'R', FC_EXPORT_R},     {'M', FC_EXPORT_OCTAVE},
                 {'J', FC_EXPORT_JMULTI}, {'G', FC_EXPORT_DAT},   {'S', FC_EXPORT_STATA},
                 {'D', FC_EXPORT_DB},     {'P', FC_SAVE_GEOJSON}, {'B', FC_SAVE_BINARY_DATA}};
  for (const auto &f : formats) {
    if (opts & vemzo_opt(f.letter)) {
      return f.code;
    }
  }
  return FC_SAVE_SELECTION;
}

void data_export_selection_wrapper(int code) {
  set_selector_storelist(nullptr);
  pending_export_code = 0;
  if (open_selector != nullptr) {
    // never wait on another dialog nor take its list as the export's
    gtk_window_present(GTK_WINDOW(open_selector->dlg));
    return;
  }
  const char *title = code == FC_COPY_CSV ? _("Copy data") : _("Export data");
  Selector *sr = build_one_list(code, title, data_export_selection_callback, nullptr, nullptr);
  if (sr == nullptr) {
    return;
  }
  sr->flags |= SR_MODAL;
  gtk_main();

  const int chooser = pending_export_code;
  pending_export_code = 0;
  if (chooser == 0) {
    return; // cancelled, or a copy: the caller takes the list
  }
  if (chooser == FC_EXPORT_CSV &&
      csv_options_dialog(FC_EXPORT_CSV, CSV_KIND_SERIES, nullptr) != 0) {
    set_selector_storelist(nullptr);
    return;
  }
  // the saver takes the list; what a cancelled chooser left is forgotten
  file_selector(chooser, FC_SRC_NONE, nullptr);
  set_selector_storelist(nullptr);
}

int data_export_selection_callback(Selector *sr) {
  const char *list = selector_list(sr);
  std::string chosen = list != nullptr ? list : "";
  if (chosen.empty() && sr->n_left > 0) {
    // the assembly leaves the list empty when every candidate was chosen: name them all, so
    // that an empty store list only ever means that nothing was chosen
    chosen = right_list_names(sr);
  }
  if (chosen.empty()) {
    warnbox(_("No variables are selected"));
    return 1;
  }
  set_selector_storelist(chosen.c_str());
  pending_export_code =
      sr->ci == FC_COPY_CSV ? 0 : export_chooser_code(sr->ci, selector_get_opts(sr));
  return 0;
}

// ---- Function packages ------------------------------------------------------------------

int package_name_is_valid(const char *name, std::string *base) {
  if (name == nullptr) {
    return 0;
  }
  std::string s = name;
  if (g_str_has_suffix(s.c_str(), ".vpk")) {
    s.resize(s.size() - 4);
  }
  if (s.empty() || s.size() > PKG_NAME_MAX || !g_ascii_isalpha(s[0])) {
    return 0;
  }
  for (char c : s) {
    if (!g_ascii_isalnum(c) && c != '_') {
      return 0;
    }
  }
  if (base != nullptr) {
    *base = s;
  }
  return 1;
}

void functions_selection_wrapper(GtkWidget *parent) {
  set_selector_storelist(nullptr);
  if (no_functions_to_package(parent)) {
    return;
  }
  Selector *sr =
      selection_dialog(CODE_FUNCLIST, _("Select functions"), nullptr, functions_selected_callback);
  if (sr == nullptr || sr->ci != CODE_FUNCLIST) {
    return; // refused, or another selector is open (it has been raised)
  }
  vemzo_set_window_modal(sr->dlg);
  sr->flags |= SR_MODAL;
  gtk_main();
}

int functions_selected_callback(Selector *sr) {
  GtkWidget *entry = sr->extra[0];
  const char *name = entry != nullptr ? gtk_entry_get_text(GTK_ENTRY(entry)) : "";
  std::string base;
  if (!package_name_is_valid(name, &base)) {
    if (name != nullptr && *name != '\0') {
      msgbox(_("Invalid package name: the name must start with a letter,\n"
               "must be less than 32 characters in length, and must include\n"
               "only ASCII letters, numbers and '_'."),
             GTK_MESSAGE_ERROR, sr->dlg);
    }
    if (entry != nullptr) {
      gtk_widget_grab_focus(entry);
    }
    return 1;
  }
  return hand_over_function_lists(sr, _("Starting a package in the package editor"));
}

int get_selected_function_names(Selector *sr, char ***pubnames, int *npub, char ***privnames,
                                int *npriv) {
  int n = 0;
  char **pub = function_names(sr->rvars1, &n);
  if (n == 0) {
    g_strfreev(pub);
    warnbox(_("You must specify a public interface"));
    return 1;
  }
  *pubnames = pub;
  *npub = n;
  *privnames = function_names(sr->rvars2, npriv);
  return 0;
}

void add_remove_functions_dialog(char **, int, char **, int, void *, void *) {
  // its one caller is the package editor, which is not built yet
  not_available_yet(_("Editing the function lists of a package"));
}

int pkg_add_remove_callback(Selector *sr) {
  return hand_over_function_lists(sr,
                                  _("Revising a package's function lists in the package editor"));
}
