// The series attributes dialog (a series' name, ID, description or formula,
// display name, compaction method and discrete and coded marks) and the
// name-new-series dialog: the name and description under which a series
// computed elsewhere (fitted values, residuals, forecasts, ...) is saved.
#include "dialogs/varinfo.h"

#include <algorithm>
#include <cstring>

#include <glib/gi18n.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>
#include <vemzo/statistics.h>
#include <vemzo/uservar.h>

#include "commands/dataattrs.h"
#include "commands/genr_cmds.h"
#include "commands/gui_plots.h"
#include "commands/library.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "data/ssheet.h"
#include "windows/textutil.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"

namespace {

// The dialog's record, freed on "destroy".
struct NameSetter {
  int *cancel;
  char *vname;
  char **descrip;
  GtkWidget *dlg;
  GtkWidget *name_entry;
  GtkWidget *descrip_entry;
};

std::string trimmed_text(GtkWidget *entry) {
  char *s = g_strstrip(g_strdup(gtk_entry_get_text(GTK_ENTRY(entry))));
  std::string out = s;
  g_free(s);
  return out;
}

// A name the user typed for the new series: a valid series name that no
// other kind of variable holds; an existing series may be replaced after
// confirmation unless it has dependants (lags and the like), which must keep
// their parent.
bool accept_series_name(const char *name, GtkWidget *parent) {
  if (!vemzo_is_valid_series_name(name)) {
    errbox_printf(_("'%s': not a valid name for a series"), name);
    return false;
  }
  int utype = user_var_get_type_by_name(name);
  if (utype != 0) {
    errbox_printf(_("The name %s is already in use by another kind of variable"), name);
    return false;
  }
  int v = dataset != nullptr ? series_index(dataset, name) : -1;
  if (v > 0 && v < dataset->series_count) {
    if (series_is_parent(dataset, v)) {
      errbox_printf(_("A series named %s already exists"), name);
      return false;
    }
    char *q =
        g_strdup_printf(_("A series named %s already exists.\nDo you want to replace it?"), name);
    int resp = yes_no_dialog(_("vemzo: save series"), q, parent);
    g_free(q);
    return resp == ANSWER_YES;
  }
  return true;
}

// "Name:" and an entry for a series name (31 characters, 35 wide), packed into
// hbox; the entry.
GtkWidget *series_name_row(GtkWidget *hbox) {
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Name:")), FALSE, FALSE, 5);
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(entry), NEW_SERIES_NAME_MAX);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 35);
  atk_object_set_name(gtk_widget_get_accessible(entry), _("Name"));
  gtk_box_pack_start(GTK_BOX(hbox), entry, FALSE, FALSE, 5);
  return entry;
}

// Connects the dismissing button (Cancel or Close) and a new OK, the default,
// packed into the button box aa, to their handlers.
void closing_buttons(GtkWidget *aa, GtkWidget *dismiss, GCallback dismissed, GCallback ok,
                     gpointer data) {
  g_signal_connect(dismiss, "clicked", dismissed, data);
  GtkWidget *b = ok_button(aa);
  g_signal_connect(b, "clicked", ok, data);
  gtk_widget_set_can_default(b, TRUE);
  gtk_widget_grab_default(b);
}

void set_series_name_and_desc(GtkWidget *, NameSetter *ns) {
  std::string name = trimmed_text(ns->name_entry);
  if (name != ns->vname) {
    if (name.empty() || !accept_series_name(name.c_str(), ns->dlg)) {
      gtk_editable_select_region(GTK_EDITABLE(ns->name_entry), 0, -1);
      gtk_widget_grab_focus(ns->name_entry);
      return;
    }
    g_strlcpy(ns->vname, name.c_str(), NEW_SERIES_NAME_MAX + 1);
  }
  std::string desc = trimmed_text(ns->descrip_entry);
  const char *old = *ns->descrip != nullptr ? *ns->descrip : "";
  if (desc != old) {
    g_free(*ns->descrip);
    *ns->descrip = g_strdup(desc.c_str());
  }
  *ns->cancel = 0;
  gtk_widget_destroy(ns->dlg);
}

void name_setter_cancel(GtkWidget *, NameSetter *ns) {
  *ns->cancel = 1;
  ns->vname[0] = '\0';
  gtk_widget_destroy(ns->dlg);
}

void free_name_setter(GtkWidget *, NameSetter *ns) {
  set_dataset_locked(0);
  g_free(ns);
}

} // namespace

std::string unique_series_name(const Dataset *dset, const char *name) {
  std::string base = name != nullptr ? name : "";
  if (dset == nullptr || series_index(dset, base.c_str()) < 0 ||
      series_index(dset, base.c_str()) >= dset->series_count) {
    return base;
  }
  for (int k = 1;; k++) {
    std::string suffix = "_" + std::to_string(k);
    std::string stem = base.substr(0, NEW_SERIES_NAME_MAX - suffix.size());
    std::string cand = stem + suffix;
    int v = series_index(dset, cand.c_str());
    if (v < 0 || v >= dset->series_count) {
      return cand;
    }
  }
}

void name_new_series_dialog(char *vname, char **descrip, ViewerWindow *vwin, int *cancel) {
  // cancelled unless OK is pressed, whatever the caller preset: a refused
  // dialog or a closed window must never read as a saved series
  *cancel = 1;
  if (maybe_raise_dialog()) {
    return;
  }
  g_strlcpy(vname, unique_series_name(dataset, vname).c_str(), NEW_SERIES_NAME_MAX + 1);

  auto *ns = g_new0(NameSetter, 1);
  ns->cancel = cancel;
  ns->vname = vname;
  ns->descrip = descrip;
  GtkWidget *parent = vwin != nullptr ? vwin_toplevel(vwin) : nullptr;
  ns->dlg = vemzo_dialog_new(_("vemzo: save series"), parent, DLG_BLOCKING | DLG_RESIZABLE);
  g_signal_connect(ns->dlg, "destroy", G_CALLBACK(free_name_setter), ns);

  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(ns->dlg));
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  ns->name_entry = series_name_row(hbox);
  gtk_entry_set_text(GTK_ENTRY(ns->name_entry), vname);
  gtk_entry_set_activates_default(GTK_ENTRY(ns->name_entry), TRUE);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);

  hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Description:")), FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
  ns->descrip_entry = gtk_entry_new();
  // a longer proposal is shown whole, never cut to the typing limit
  const size_t given = *descrip != nullptr ? g_utf8_strlen(*descrip, -1) : 0;
  gtk_entry_set_max_length(GTK_ENTRY(ns->descrip_entry),
                           std::max<int>(NEW_SERIES_DESC_MAX, static_cast<int>(given)));
  gtk_entry_set_width_chars(GTK_ENTRY(ns->descrip_entry), 48);
  if (*descrip != nullptr) {
    gtk_entry_set_text(GTK_ENTRY(ns->descrip_entry), *descrip);
  }
  gtk_entry_set_activates_default(GTK_ENTRY(ns->descrip_entry), TRUE);
  atk_object_set_name(gtk_widget_get_accessible(ns->descrip_entry), _("Description"));
  hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), ns->descrip_entry, TRUE, TRUE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
  g_object_set_data(G_OBJECT(ns->dlg), "name-entry", ns->name_entry);
  g_object_set_data(G_OBJECT(ns->dlg), "descrip-entry", ns->descrip_entry);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(ns->dlg));
  closing_buttons(aa, cancel_button(aa), G_CALLBACK(name_setter_cancel),
                  G_CALLBACK(set_series_name_and_desc), ns);
  gtk_widget_grab_focus(ns->name_entry);

  set_dataset_locked(1);
  gtk_widget_show_all(ns->dlg); // blocks until the dialog is gone
}

// ---- The series attributes dialog ------------------------------------------

namespace {

// Attributes tracked for change, in the order they are applied.
enum AttrFlag {
  ATTR_NAME,
  ATTR_DESCRIPTION,
  ATTR_DISPLAY_NAME,
  ATTR_COMPACTION,
  ATTR_DISCRETE,
  ATTR_CODED,
  ATTR_ID,
  ATTR_COUNT
};

// Labels longer than the description entry holds are edited in a wrapping
// text view, so that none is cut to fit.
constexpr int LONG_DESCRIPTION = NEW_SERIES_DESC_MAX;
constexpr int VARINFO_HELP_CODE = 122;

// The record behind the open attributes dialog; freed on "destroy".
struct SeriesAttributes {
  int v;
  int formula_mode; // 1 while the combo in front of the description says "Formula:"
  GtkWidget *dialog;
  GtkWidget *name_entry;
  GtkWidget *formula_combo;     // "Description:"/"Formula:"
  GtkWidget *description_label; // plain "Description:"
  GtkWidget *description;       // the entry or the text view in use
  GtkWidget *desc_entry;
  GtkWidget *desc_frame; // holds desc_view
  GtkWidget *desc_view;
  GtkWidget *display_name_entry;
  GtkWidget *compaction_combo; // NULL for data that are not a time series
  GtkWidget *discrete_check;
  GtkWidget *coded_check;
  GtkWidget *id_heading; // "ID number:" before the spin button
  GtkWidget *id_spin;
  GtkWidget *id_label; // the ID as text when it cannot be changed
  GtkWidget *apply_button;
  GtkWidget *up_button;
  GtkWidget *down_button;
  GtkTextBuffer *long_description; // desc_view's buffer while it is in use, else NULL
  char changed[ATTR_COUNT];
  bool filling; // while widgets are set from the series: no change tracking
  bool applying;
};

SeriesAttributes *active_varinfo = nullptr;

bool valid_series_id(int v) {
  return dataset != nullptr && v > 0 && v < dataset->series_count;
}

std::string label_of(int v) {
  const char *s = series_get_label(dataset, v);
  return s != nullptr ? s : "";
}

std::string display_name_of(int v) {
  const char *s = series_get_display_name(dataset, v);
  return s != nullptr ? s : "";
}

// Every run of white space (line ends and tabs included) made one blank, and
// none at either end: a long description as one command-line text.
std::string collapse_white(const char *text) {
  std::string out;
  bool blank = false;
  for (const char *p = text != nullptr ? text : ""; *p != '\0'; p++) {
    if (g_ascii_isspace(*p)) {
      blank = !out.empty();
    } else {
      if (blank) {
        out += ' ';
      }
      blank = false;
      out += *p;
    }
  }
  return out;
}

// The series was generated by a formula that its label still shows.
bool formula_ok(int v) {
  if (!series_is_generated(dataset, v)) {
    return false;
  }
  std::string label = label_of(v);
  return !label.empty() && label.back() != '.';
}

// The highest series ID that saved lists refer to.
int max_varno_in_saved_lists(void) {
  int n = 0, vmax = 0;
  char **names = user_var_names_for_type(TYPE_LIST, &n);
  for (int i = 0; i < n; i++) {
    const int *list = get_list_by_name(names[i]);
    for (int k = 1; list != nullptr && k <= list[0]; k++) {
      vmax = std::max(vmax, list[k]);
    }
  }
  g_strfreev(names);
  return vmax;
}

// Series numbered up to this must keep their numbers (windows, saved objects
// and lists refer to them).
int fixed_series_max(void) {
  return std::max(max_untouchable_series_ID(), max_varno_in_saved_lists());
}

bool id_changeable(int v) {
  return !series_is_parent(dataset, v) && !complex_subsampled() && fixed_series_max() < v &&
         v <= dataset->series_count - 1;
}

bool values_discrete(int v) {
  return accept_as_discrete(dataset, v, 0) != 0;
}

bool values_codable(int v) {
  return series_is_integer_valued(dataset, v) &&
         !vemzo_isdummy(v, 0, dataset->obs_count - 1, dataset);
}

int shown_compact_method(int v) {
  int m = series_get_compact_method(dataset, v);
  if (m == COMPACT_NONE && series_get_midas_period(dataset, v) > 0) {
    m = COMPACT_SPREAD;
  }
  return m;
}

std::string entry_text(GtkWidget *entry) {
  return trimmed_text(entry);
}

std::string description_text(SeriesAttributes *sa) {
  if (sa->long_description != nullptr) {
    char *t = textview_get_text(sa->desc_view);
    std::string out = collapse_white(t);
    g_free(t);
    return out;
  }
  return entry_text(sa->desc_entry);
}

bool any_changed(const SeriesAttributes *sa) {
  return std::any_of(sa->changed, sa->changed + ATTR_COUNT, [](char c) { return c != 0; });
}

void sensitize_apply(SeriesAttributes *sa) {
  gtk_widget_set_sensitive(sa->apply_button, any_changed(sa));
}

// Each editable widget compares its state with the series.
void varinfo_text_changed(GtkWidget *w, SeriesAttributes *sa) {
  if (sa->filling || !valid_series_id(sa->v)) {
    return;
  }
  if (w == sa->name_entry) {
    sa->changed[ATTR_NAME] = entry_text(w) != dataset->series_names[sa->v];
  } else if (w == sa->display_name_entry) {
    sa->changed[ATTR_DISPLAY_NAME] = entry_text(w) != display_name_of(sa->v);
  } else {
    sa->changed[ATTR_DESCRIPTION] = description_text(sa) != label_of(sa->v);
  }
  sensitize_apply(sa);
}

void varinfo_buffer_changed(GtkTextBuffer *, SeriesAttributes *sa) {
  varinfo_text_changed(sa->desc_view, sa);
}

void varinfo_id_changed(GtkSpinButton *b, SeriesAttributes *sa) {
  if (!sa->filling) {
    sa->changed[ATTR_ID] = gtk_spin_button_get_value_as_int(b) != sa->v;
    sensitize_apply(sa);
  }
}

void varinfo_discrete_changed(GtkToggleButton *b, SeriesAttributes *sa) {
  if (!sa->filling) {
    sa->changed[ATTR_DISCRETE] =
        (gtk_toggle_button_get_active(b) != FALSE) != (series_is_discrete(dataset, sa->v) != 0);
    sensitize_apply(sa);
  }
}

void varinfo_coded_changed(GtkToggleButton *b, SeriesAttributes *sa) {
  if (!sa->filling) {
    sa->changed[ATTR_CODED] =
        (gtk_toggle_button_get_active(b) != FALSE) != (series_is_coded(dataset, sa->v) != 0);
    sensitize_apply(sa);
  }
}

void varinfo_compact_changed(GtkComboBox *box, SeriesAttributes *sa) {
  if (!sa->filling) {
    sa->changed[ATTR_COMPACTION] = gtk_combo_box_get_active(box) != shown_compact_method(sa->v);
    sensitize_apply(sa);
  }
}

void vset_toggle_formula(GtkComboBox *box, SeriesAttributes *sa) {
  sa->formula_mode = gtk_combo_box_get_active(box) == 1;
}

// Runs the line through the command layer and logs it; the error shown.
bool run_attr_line(const std::string &line) {
  int err = run_and_record_line(line, nullptr);
  if (err) {
    gui_errmsg(err);
  }
  return err == 0;
}

// "setinfo NAME head" followed by text quoted for the parser, run and logged.
bool run_setinfo_text(int v, const char *head, const std::string &text) {
  std::string q;
  if (!quote_command_text(text.c_str(), &q)) {
    gui_errmsg(E_DATA);
    return false;
  }
  return run_attr_line(std::string("setinfo ") + dataset->series_names[v] + " " + head + q);
}

// Evaluates "name=formula" as a series; its output is shown on failure, the
// line logged on success.
int try_regenerate_var(int v, const std::string &formula) {
  const char *f = formula.c_str();
  if (*f == '=') {
    f++;
  }
  std::string line = std::string(dataset->series_names[v]) + "=" + f;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  int err = gui_run_genr(line.c_str(), dataset, 0, prn);
  if (err) {
    const char *msg = prn != nullptr ? vemzo_print_get_trimmed_buffer(prn) : nullptr;
    if (msg != nullptr && *msg != '\0') {
      errbox(msg);
    } else {
      gui_errmsg(err);
    }
  } else if (lib_command_strcpy(line.c_str()) == 0) {
    record_command_verbatim();
  }
  vemzo_print_destroy(prn);
  return err;
}

// The main window's row (top level or child) whose ID column reads v.
bool find_series_row(GtkTreeModel *model, int v, GtkTreeIter *out) {
  GtkTreeIter top;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &top); ok;
       ok = gtk_tree_model_iter_next(model, &top)) {
    if (tree_row_id(model, &top) == v) {
      *out = top;
      return true;
    }
    GtkTreeIter child;
    for (gboolean c = gtk_tree_model_iter_children(model, &child, &top); c;
         c = gtk_tree_model_iter_next(model, &child)) {
      if (tree_row_id(model, &child) == v) {
        *out = child;
        return true;
      }
    }
  }
  return false;
}

GtkTreeModel *main_list_model(void) {
  if (mdata == nullptr || mdata->listbox == nullptr) {
    return nullptr;
  }
  return gtk_tree_view_get_model(GTK_TREE_VIEW(mdata->listbox));
}

void update_series_row(int v) {
  GtkTreeModel *model = main_list_model();
  GtkTreeIter it;
  if (model != nullptr && GTK_IS_TREE_STORE(model) && find_series_row(model, v, &it)) {
    gtk_tree_store_set(GTK_TREE_STORE(model), &it, 1, dataset->series_names[v], 2,
                       label_of(v).c_str(), -1);
  }
}

// Puts the main window's cursor on series v's row.
void select_series_row(int v) {
  GtkTreeModel *model = main_list_model();
  GtkTreeIter it;
  if (model != nullptr && find_series_row(model, v, &it)) {
    GtkTreePath *path = gtk_tree_model_get_path(model, &it);
    gtk_tree_view_expand_to_path(GTK_TREE_VIEW(mdata->listbox), path);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(mdata->listbox), path, nullptr, FALSE);
    gtk_tree_path_free(path);
  }
}

// Where the series' row stands among the top-level rows after the constant's
// (from 1; 0 when it is a child row), and how many such rows there are.
int top_level_position(int v, int *nrows) {
  GtkTreeModel *model = main_list_model();
  *nrows = 0;
  int pos = 0;
  GtkTreeIter it;
  if (model == nullptr || !gtk_tree_model_get_iter_first(model, &it)) {
    return 0;
  }
  int k = 0;
  while (gtk_tree_model_iter_next(model, &it)) {
    k++;
    if (tree_row_id(model, &it) == v) {
      pos = k;
    }
  }
  *nrows = k;
  return pos;
}

void sensitize_up_down_buttons(SeriesAttributes *sa) {
  int nrows = 0;
  int pos = top_level_position(sa->v, &nrows);
  gtk_widget_set_sensitive(sa->up_button, pos > 1);
  gtk_widget_set_sensitive(sa->down_button, pos < nrows);
}

// Fills every widget from series v and clears the change flags.
void varinfo_insert_info(SeriesAttributes *sa, int v) {
  if (!valid_series_id(v)) {
    return;
  }
  sa->filling = true;
  sa->v = v;
  sa->formula_mode = 0;
  const bool parent = series_is_parent(dataset, v) != 0;
  const std::string label = label_of(v);
  const bool long_desc = g_utf8_strlen(label.c_str(), -1) > LONG_DESCRIPTION;

  gtk_entry_set_text(GTK_ENTRY(sa->name_entry), dataset->series_names[v]);
  gtk_widget_set_sensitive(sa->name_entry, !parent);
  gtk_entry_set_activates_default(GTK_ENTRY(sa->name_entry), !parent);

  const bool spin = id_changeable(v);
  if (spin) {
    int lo = fixed_series_max() + 1;
    gtk_spin_button_set_range(GTK_SPIN_BUTTON(sa->id_spin), lo, dataset->series_count - 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(sa->id_spin), v);
  } else {
    char *t = g_strdup_printf("%s %d", _("ID number:"), v);
    gtk_label_set_text(GTK_LABEL(sa->id_label), t);
    g_free(t);
  }
  gtk_widget_set_visible(sa->id_spin, spin);
  gtk_widget_set_visible(sa->id_heading, spin);
  gtk_widget_set_visible(sa->id_label, !spin);

  const bool formula = !long_desc && !parent && formula_ok(v);
  gtk_combo_box_set_active(GTK_COMBO_BOX(sa->formula_combo), 0);
  gtk_widget_set_visible(sa->formula_combo, formula);
  gtk_widget_set_visible(sa->description_label, !formula);

  gtk_widget_set_visible(sa->desc_entry, !long_desc);
  gtk_widget_set_visible(sa->desc_frame, long_desc);
  if (long_desc) {
    textview_set_text(sa->desc_view, label.c_str());
    sa->long_description = gtk_text_view_get_buffer(GTK_TEXT_VIEW(sa->desc_view));
    sa->description = sa->desc_view;
  } else {
    gtk_entry_set_text(GTK_ENTRY(sa->desc_entry), label.c_str());
    sa->long_description = nullptr;
    sa->description = sa->desc_entry;
  }
  // a longer display name read from a file is shown whole, never cut to fit
  const std::string shown = display_name_of(v);
  gtk_entry_set_max_length(
      GTK_ENTRY(sa->display_name_entry),
      std::max<int>(NEW_SERIES_NAME_MAX, static_cast<int>(g_utf8_strlen(shown.c_str(), -1))));
  gtk_entry_set_text(GTK_ENTRY(sa->display_name_entry), shown.c_str());

  if (sa->compaction_combo != nullptr) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(sa->compaction_combo), shown_compact_method(v));
  }
  const bool discrete = series_is_discrete(dataset, v) != 0;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(sa->discrete_check), discrete);
  gtk_widget_set_sensitive(sa->discrete_check, discrete || values_discrete(v));
  const bool coded = series_is_coded(dataset, v) != 0;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(sa->coded_check), coded);
  gtk_widget_set_sensitive(sa->coded_check, coded || values_codable(v));

  std::fill(sa->changed, sa->changed + ATTR_COUNT, 0);
  sa->filling = false;
  sensitize_up_down_buttons(sa);
  gtk_widget_set_sensitive(sa->apply_button, FALSE);
}

// The steps of an apply, in order; each clears its flag once it has
// succeeded, so that after a failure a second OK repeats nothing done.
bool apply_name(SeriesAttributes *sa) {
  std::string name = entry_text(sa->name_entry);
  if (do_rename_variable(sa->v, name.c_str(), sa->dialog) != 0) {
    return false;
  }
  sa->changed[ATTR_NAME] = 0;
  return true;
}

bool apply_description(SeriesAttributes *sa) {
  std::string text = description_text(sa);
  bool ok = sa->formula_mode ? try_regenerate_var(sa->v, text) == 0
                             : run_setinfo_text(sa->v, "--description=", text);
  if (ok) {
    sa->changed[ATTR_DESCRIPTION] = 0;
  }
  return ok;
}

bool apply_display_name(SeriesAttributes *sa) {
  std::string text = entry_text(sa->display_name_entry);
  if (text.find('"') != std::string::npos) {
    warnbox(_("The display name for a variable cannot contain double quotes"));
    return false;
  }
  if (!run_setinfo_text(sa->v, "--graph-name=", text)) {
    return false;
  }
  sa->changed[ATTR_DISPLAY_NAME] = 0;
  return true;
}

// The compaction method, logged as "setinfo NAME --compact=METHOD" (the
// combo's index is the method's code).
bool apply_compaction(SeriesAttributes *sa) {
  static const char *const words[] = {"none", "sum", "avg", "first", "last", "wday", "spread"};
  int m = sa->compaction_combo != nullptr
              ? gtk_combo_box_get_active(GTK_COMBO_BOX(sa->compaction_combo))
              : -1;
  if (m >= 0 && m < static_cast<int>(G_N_ELEMENTS(words)) &&
      m != series_get_compact_method(dataset, sa->v) &&
      !run_attr_line(std::string("setinfo ") + dataset->series_names[sa->v] +
                     " --compact=" + words[m])) {
    return false;
  }
  sa->changed[ATTR_COMPACTION] = 0;
  return true;
}

bool apply_check(SeriesAttributes *sa, int flag, GtkWidget *check, const char *on,
                 const char *off) {
  bool active = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)) != FALSE;
  if (!run_attr_line(std::string("setinfo ") + dataset->series_names[sa->v] + " " +
                     (active ? on : off))) {
    return false;
  }
  sa->changed[flag] = 0;
  return true;
}

bool apply_id(SeriesAttributes *sa) {
  int newv = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(sa->id_spin));
  // logged, so that later lines naming series by number replay on the right ones
  std::string line =
      "dataset renumber " + std::string(dataset->series_names[sa->v]) + " " + std::to_string(newv);
  if (!run_attr_line(line)) {
    return false;
  }
  sa->changed[ATTR_ID] = 0;
  sa->v = newv;
  return true;
}

// Applies what changed (OK and Apply). False when a step failed: the dialog
// stays, with the steps done so far applied and their flags cleared.
bool really_set_variable_info(SeriesAttributes *sa) {
  if (!valid_series_id(sa->v)) {
    return true;
  }
  sa->applying = true;
  // a long description is stored whenever it differs, flagged or not
  if (sa->long_description != nullptr && !sa->formula_mode &&
      description_text(sa) != label_of(sa->v)) {
    sa->changed[ATTR_DESCRIPTION] = 1;
  }
  const long pending = std::count(sa->changed, sa->changed + ATTR_COUNT, 1);
  const bool relabel = sa->changed[ATTR_NAME] || sa->changed[ATTR_DESCRIPTION];
  const bool renumber = sa->changed[ATTR_ID] != 0;
  bool ok = true;
  if (sa->changed[ATTR_NAME]) {
    ok = apply_name(sa);
  }
  if (ok && sa->changed[ATTR_DESCRIPTION]) {
    ok = apply_description(sa);
  }
  if (ok && sa->changed[ATTR_DISPLAY_NAME]) {
    ok = apply_display_name(sa);
  }
  if (ok && sa->changed[ATTR_COMPACTION]) {
    ok = apply_compaction(sa);
  }
  if (ok && sa->changed[ATTR_DISCRETE]) {
    ok = apply_check(sa, ATTR_DISCRETE, sa->discrete_check, "--discrete", "--continuous");
  }
  if (ok && sa->changed[ATTR_CODED]) {
    ok = apply_check(sa, ATTR_CODED, sa->coded_check, "--coded", "--numeric");
  }
  if (ok && renumber) {
    ok = apply_id(sa);
  }
  if (renumber && !sa->changed[ATTR_ID]) {
    populate_varlist();
    select_series_row(sa->v);
  } else if (relabel) {
    update_series_row(sa->v);
  }
  if (std::count(sa->changed, sa->changed + ATTR_COUNT, 1) < pending) {
    mark_dataset_as_modified(); // what was applied before a failure counts too
  }
  sa->applying = false;
  return ok;
}

void varinfo_apply(GtkWidget *, SeriesAttributes *sa) {
  if (really_set_variable_info(sa)) {
    // the widgets show what the series now holds (a setinfo may set more than one mark)
    int v = sa->v;
    varinfo_insert_info(sa, v);
  } else {
    sensitize_apply(sa);
  }
}

void varinfo_ok(GtkWidget *, SeriesAttributes *sa) {
  if (really_set_variable_info(sa)) {
    gtk_widget_destroy(sa->dialog);
  } else {
    sensitize_apply(sa);
  }
}

void varinfo_cancel(GtkWidget *, SeriesAttributes *sa) {
  gtk_widget_destroy(sa->dialog);
}

// Moves the main window's cursor one row up or down and shows that series.
void varinfo_up_down(GtkWidget *button, SeriesAttributes *sa) {
  GtkTreeModel *model = main_list_model();
  GtkTreeIter it;
  if (model == nullptr || !find_series_row(model, sa->v, &it)) {
    return;
  }
  GtkTreePath *path = gtk_tree_model_get_path(model, &it);
  bool moved = false;
  if (button == sa->up_button) {
    moved = gtk_tree_path_prev(path) != FALSE;
  } else {
    gtk_tree_path_next(path);
    moved = true;
  }
  GtkTreeIter next;
  if (moved && gtk_tree_model_get_iter(model, &next, path)) {
    int id = tree_row_id(model, &next);
    if (id > 0) {
      gtk_tree_view_set_cursor(GTK_TREE_VIEW(mdata->listbox), path, nullptr, FALSE);
      varinfo_insert_info(sa, id);
    }
  }
  gtk_tree_path_free(path);
}

void free_vsettings(GtkWidget *, SeriesAttributes *sa) {
  set_dataset_locked(0);
  if (active_varinfo == sa) {
    active_varinfo = nullptr;
  }
  g_free(sa);
}

GtkWidget *attr_toolbar_button(GtkWidget *box, const char *icon, const char *tip,
                               SeriesAttributes *sa, GCallback cb) {
  GtkWidget *b = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
  gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
  gtk_widget_set_size_request(b, 30, -1);
  gtk_widget_set_tooltip_text(b, tip);
  atk_object_set_name(gtk_widget_get_accessible(b), tip);
  g_signal_connect(b, "clicked", cb, sa);
  gtk_box_pack_start(GTK_BOX(box), b, FALSE, FALSE, 0);
  return b;
}

void build_varinfo_dialog(SeriesAttributes *sa) {
  sa->dialog =
      vemzo_dialog_new(_("vemzo: variable attributes"), nullptr, DLG_BLOCKING | DLG_RESIZABLE);
  g_signal_connect(sa->dialog, "destroy", G_CALLBACK(free_vsettings), sa);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(sa->dialog));

  // name, ID and the Apply / up / down buttons
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  sa->name_entry = series_name_row(hbox);
  sa->id_heading = gtk_label_new(_("ID number:"));
  gtk_box_pack_start(GTK_BOX(hbox), sa->id_heading, FALSE, FALSE, 5);
  sa->id_spin = gtk_spin_button_new_with_range(1, std::max(1, dataset->series_count - 1), 1);
  atk_object_set_name(gtk_widget_get_accessible(sa->id_spin), _("ID number"));
  gtk_box_pack_start(GTK_BOX(hbox), sa->id_spin, FALSE, FALSE, 0);
  sa->id_label = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(hbox), sa->id_label, FALSE, FALSE, 5);
  GtkWidget *tools = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  sa->apply_button =
      attr_toolbar_button(tools, "gtk-apply", _("Apply"), sa, G_CALLBACK(varinfo_apply));
  sa->up_button =
      attr_toolbar_button(tools, "go-up", _("Previous series"), sa, G_CALLBACK(varinfo_up_down));
  sa->down_button =
      attr_toolbar_button(tools, "go-down", _("Next series"), sa, G_CALLBACK(varinfo_up_down));
  gtk_box_pack_end(GTK_BOX(hbox), tools, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);

  // the description's heading and the description
  hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  sa->formula_combo = gtk_combo_box_text_new();
  combo_box_append_text(sa->formula_combo, _("Description:"));
  combo_box_append_text(sa->formula_combo, _("Formula:"));
  gtk_combo_box_set_active(GTK_COMBO_BOX(sa->formula_combo), 0);
  gtk_box_pack_start(GTK_BOX(hbox), sa->formula_combo, FALSE, FALSE, 5);
  sa->description_label = gtk_label_new(_("Description:"));
  gtk_box_pack_start(GTK_BOX(hbox), sa->description_label, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
  sa->desc_entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(sa->desc_entry), NEW_SERIES_DESC_MAX);
  gtk_entry_set_activates_default(GTK_ENTRY(sa->desc_entry), TRUE);
  atk_object_set_name(gtk_widget_get_accessible(sa->desc_entry), _("Description"));
  pack_in_hbox(sa->desc_entry, vbox, 5);
  gtk_box_set_child_packing(GTK_BOX(gtk_widget_get_parent(sa->desc_entry)), sa->desc_entry, TRUE,
                            TRUE, 5, GTK_PACK_START);
  sa->desc_frame = gtk_frame_new(nullptr);
  sa->desc_view = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(sa->desc_view), GTK_WRAP_WORD);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(sa->desc_view), 5);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(sa->desc_view), 5);
  gtk_text_view_set_pixels_above_lines(GTK_TEXT_VIEW(sa->desc_view), 5);
  gtk_text_view_set_pixels_below_lines(GTK_TEXT_VIEW(sa->desc_view), 5);
  atk_object_set_name(gtk_widget_get_accessible(sa->desc_view), _("Description"));
  gtk_container_add(GTK_CONTAINER(sa->desc_frame), sa->desc_view);
  gtk_box_pack_start(GTK_BOX(vbox), sa->desc_frame, TRUE, TRUE, 5);

  // display name
  hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Display name (shown in graphs):")), FALSE,
                     FALSE, 5);
  sa->display_name_entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(sa->display_name_entry), NEW_SERIES_NAME_MAX);
  gtk_entry_set_width_chars(GTK_ENTRY(sa->display_name_entry), 36);
  gtk_entry_set_activates_default(GTK_ENTRY(sa->display_name_entry), TRUE);
  atk_object_set_name(gtk_widget_get_accessible(sa->display_name_entry), _("Display name"));
  gtk_box_pack_start(GTK_BOX(hbox), sa->display_name_entry, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);

  // the compaction method, for time series only
  if (dataset->structure == DS_TIME_SERIES || dataset->structure == DS_SPECIAL_TIME_SERIES) {
    static const char *const methods[] = {
        N_("not set"),           N_("sum of observations"), N_("average of observations"),
        N_("first observation"), N_("last observation"),    N_("specific day in week"),
        N_("spread (MIDAS)")};
    hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    gtk_box_pack_start(GTK_BOX(hbox),
                       gtk_label_new(_("Compaction method (for reducing frequency):")), FALSE,
                       FALSE, 5);
    sa->compaction_combo = gtk_combo_box_text_new();
    for (const char *m : methods) {
      combo_box_append_text(sa->compaction_combo, _(m));
    }
    atk_object_set_name(gtk_widget_get_accessible(sa->compaction_combo), _("Compaction method"));
    gtk_box_pack_start(GTK_BOX(hbox), sa->compaction_combo, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
  }

  sa->discrete_check = gtk_check_button_new_with_label(_("Treat this variable as discrete"));
  pack_in_hbox(sa->discrete_check, vbox, 5);
  sa->coded_check = gtk_check_button_new_with_label(_("Numeric values represent an encoding"));
  pack_in_hbox(sa->coded_check, vbox, 5);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(sa->dialog));
  closing_buttons(aa, close_button(aa), G_CALLBACK(varinfo_cancel), G_CALLBACK(varinfo_ok), sa);
  context_help_button(aa, VARINFO_HELP_CODE);

  const std::pair<const char *, GtkWidget *> parts[] = {{"name-entry", sa->name_entry},
                                                        {"desc-entry", sa->desc_entry},
                                                        {"desc-view", sa->desc_view},
                                                        {"display-entry", sa->display_name_entry},
                                                        {"discrete-check", sa->discrete_check},
                                                        {"coded-check", sa->coded_check},
                                                        {"id-spin", sa->id_spin},
                                                        {"id-label", sa->id_label},
                                                        {"apply", sa->apply_button},
                                                        {"up", sa->up_button},
                                                        {"down", sa->down_button},
                                                        {"formula-combo", sa->formula_combo},
                                                        {"compaction", sa->compaction_combo}};
  for (const auto &[key, w] : parts) {
    g_object_set_data(G_OBJECT(sa->dialog), key, w);
  }

  g_signal_connect(sa->name_entry, "changed", G_CALLBACK(varinfo_text_changed), sa);
  g_signal_connect(sa->desc_entry, "changed", G_CALLBACK(varinfo_text_changed), sa);
  g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(sa->desc_view)), "changed",
                   G_CALLBACK(varinfo_buffer_changed), sa);
  g_signal_connect(sa->display_name_entry, "changed", G_CALLBACK(varinfo_text_changed), sa);
  g_signal_connect(sa->id_spin, "value-changed", G_CALLBACK(varinfo_id_changed), sa);
  g_signal_connect(sa->formula_combo, "changed", G_CALLBACK(vset_toggle_formula), sa);
  g_signal_connect(sa->discrete_check, "toggled", G_CALLBACK(varinfo_discrete_changed), sa);
  g_signal_connect(sa->coded_check, "toggled", G_CALLBACK(varinfo_coded_changed), sa);
  if (sa->compaction_combo != nullptr) {
    g_signal_connect(sa->compaction_combo, "changed", G_CALLBACK(varinfo_compact_changed), sa);
  }
}

} // namespace

void varinfo_dialog(int v) {
  if (maybe_raise_dialog() || !valid_series_id(v)) {
    return;
  }
  auto *sa = g_new0(SeriesAttributes, 1);
  build_varinfo_dialog(sa);
  // the children first: which rows show depends on the series
  gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(sa->dialog)));
  varinfo_insert_info(sa, v);
  gtk_widget_grab_focus(sa->description);
  set_dataset_locked(1);
  active_varinfo = sa;
  gtk_widget_show(sa->dialog); // blocks until the dialog is gone
}

void maybe_reset_varinfo_dialog(void) {
  SeriesAttributes *sa = active_varinfo;
  if (sa == nullptr || sa->applying || mdata == nullptr) {
    return;
  }
  int v = mdata_active_var();
  if (v > 0 && v != sa->v) {
    varinfo_insert_info(sa, v);
  }
  gtk_window_present(GTK_WINDOW(sa->dialog));
}
