// The lags dialog of the model dialog: one row of lag spins and specific lags per laggable series
// (and for the dependent variable and a VAR's endogenous variables), written back into the lag
// preferences and the selector's lists on OK; also the "Show lagged variables" switch.
#include "selector/lagpref.h"

#include "commands/library.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/vemzo.h"
#include "selector/selector.h"
#include "selector/varlists.h"

#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/strings.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

namespace {

// Marks a row whose lags are not given by its spins (specific lags, or switched off).
constexpr int LAG_UNSET = 66666;

// One row of the dialog.
struct VarLagInfo {
  int v = 0;   // series, -1 for a default row or the VAR row
  int pos = 0; // 1-based position among the rows
  int nvl = 0; // number of rows
  // While the dialog is open, lmin and lmax follow the spins. lag_toggle_register then overwrites
  // both with LAG_UNSET on a row whose spins do not apply, and apply_rows tests for that value.
  int lmin = 0;
  int lmax = 0;
  signed char context = 0;
  // Allocated by g_strdup in add_row or lag_entry_callback. Copies of the struct share the
  // pointer, so the element held in LagsRun::rows counts as the owner, and lags_dialog_driver
  // frees it at the very end.
  char *lspec = nullptr; // specific lags as typed (owned), or NULL
  GtkWidget *spin1 = nullptr;
  GtkWidget *spin2 = nullptr;
  GtkWidget *entry = nullptr;
  GtkWidget *toggle = nullptr;
  VarLagInfo *vlp = nullptr; // the first row
};

// What the layout holds besides rows.
enum class Mark { row, y_check, separator, instruments };

struct LayoutItem {
  Mark mark;
  int row; // index into the rows (for Mark::row), or the row the check governs
};

// One run of the dialog.
struct LagsRun {
  Selector *sr = nullptr;
  GtkWidget *dlg = nullptr;
  // The widgets carry pointers to elements of this vector as their "vlinfo" data, and vlp points
  // at its start. Once build_dialog has begun, nothing may be added or removed, since a
  // reallocation would leave those pointers dangling.
  std::vector<VarLagInfo> rows;
  std::vector<LayoutItem> layout;
  bool var_case = false;
  // Set by lags_response for an accepted OK alone. Any other way of closing the dialog leaves it
  // false, and the driver then restores the saved flags instead of applying the rows.
  bool ok = false;
};

bool y_context(int context) {
  return context == LAG_CTX_Y_X || context == LAG_CTX_Y_W;
}

// Lag 0 is the series' current value, which is meaningful for a regressor or an instrument. The
// dependent variable and a VAR's endogenous variables start at 1, because their current value is
// what the model explains.
int lower_bound(int context) {
  return (context == LAG_CTX_X || context == LAG_CTX_W) ? 0 : 1;
}

// Returns an empty string rather than NULL when there is no dataset or v is out of range, so
// callers can hand the result straight to strcmp, std::string or a label.
const char *name_of(int v) {
  return dataset != nullptr && v >= 0 && v < dataset->series_count ? dataset->series_names[v] : "";
}

// The same slot of a selector can hold an entry, a tree view or nothing, depending on the command,
// so both the widget and its model are checked before the casts.
GtkListStore *store_of(GtkWidget *view) {
  if (view == nullptr || !GTK_IS_TREE_VIEW(view)) {
    return nullptr;
  }
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  return model != nullptr && GTK_IS_LIST_STORE(model) ? GTK_LIST_STORE(model) : nullptr;
}

// CMD_DPANEL and CMD_MIDASREG are left out because build_rows gives them no dependent-variable
// rows. With a filled entry alone, the lags button would lead to nothing but the message asking
// for variables.
bool deplag_code(int ci) {
  return (selector_is_lag_code(ci) || ci == CMD_ALAGSEL) && ci != CMD_DPANEL && ci != CMD_MIDASREG;
}

bool instrument_context_code(const Selector *sr) {
  return sr_get_lag_context(sr, SR_RVARS2) == LAG_CTX_W;
}

// The lags text typed for a row as a sorted list (commas count as blanks): 0, or an error with
// *list NULL. Every lag must be at least the row's lower bound.
int parse_specific_lags(const char *text, int context, int **list) {
  *list = nullptr;
  std::string s = text != nullptr ? text : "";
  // Turning commas into blanks lets "1, 2,4" and "1 2 4" read as the same list of three lags.
  std::replace(s.begin(), s.end(), ',', ' ');
  int err = 0;
  int *l = vemzo_list_from_string(s.c_str(), &err);
  if (l == nullptr || err) {
    vemzo_list_free(l);
    return err ? err : E_PARSE;
  }
  for (int i = 1; i <= l[0]; i++) {
    // With the text "0 1", a regressor row passes because its bound is 0, while a
    // dependent-variable row fails at the first element with E_DATA. A list separator is refused
    // too, since a row holds one plain list.
    if (l[i] < lower_bound(context) || l[i] == VEMZO_LISTSEP) {
      vemzo_list_free(l);
      return E_DATA;
    }
  }
  *list = l;
  return 0;
}

bool blank(const char *s) {
  if (s == nullptr) {
    return true;
  }
  for (; *s; s++) {
    if (!g_ascii_isspace(*s)) {
      return false;
    }
  }
  return true;
}

// Loads the stored preference of v for the context. A preference kept as a list becomes editable
// text: the lags 1, 2 and 4 give the text "1 2 4", with lmin 1 and lmax 4 taken from the first and
// last elements as starting values for the spins. A non-NULL lspec is later what makes build_row
// tick the specific-lags toggle.
void add_row(LagsRun &run, int v, int context) {
  VarLagInfo r;
  r.v = v;
  r.context = static_cast<signed char>(context);
  const int *list = nullptr;
  get_lag_preference(v, &r.lmin, &r.lmax, &list, context, run.sr);
  if (list != nullptr && list[0] > 0) {
    std::string text;
    for (int i = 1; i <= list[0]; i++) {
      text += (i > 1 ? " " : "") + std::to_string(list[i]);
    }
    r.lspec = g_strdup(text.c_str());
    r.lmin = list[1];
    r.lmax = list[list[0]];
  }
  run.rows.push_back(r);
  run.layout.push_back({Mark::row, static_cast<int>(run.rows.size()) - 1});
}

void add_y_rows(LagsRun &run, int y, int context) {
  // The check is placed before its row exists, so rows.size() is the index that add_row is about
  // to fill. Swapping the two statements would make the check govern the wrong row.
  run.layout.push_back({Mark::y_check, static_cast<int>(run.rows.size())});
  add_row(run, y, context);
}

// The laggable series of a section's list.
std::vector<int> section_series(GtkWidget *view, int context) {
  int n = get_laggable_vars(view, context, nullptr, nullptr);
  std::vector<int> vals(std::max(n, 0));
  int count = 0;
  if (n > 0) {
    get_laggable_vars(view, context, vals.data(), &count);
  }
  vals.resize(count);
  return vals;
}

// The default row only earns its place when there are several series to set at once. It must come
// before them, because for_following_rows looks only at later rows. Two series give three rows,
// and one series gives just its own.
void add_section(LagsRun &run, const std::vector<int> &series, int context) {
  if (series.size() > 1) {
    add_row(run, -1, context);
  }
  for (int v : series) {
    add_row(run, v, context);
  }
}

// Fills the rows and the layout; false when there is nothing to show (after saying so).
bool build_rows(LagsRun &run, GtkWidget *button) {
  Selector *sr = run.sr;
  const int ci = sr->ci;
  // extra[7] is the button for the lags of a VAR's endogenous variables. It opens the dialog with
  // a single row, which stands for all of those variables together and is stored under number -1.
  if (button != nullptr && button == sr->extra[7]) {
    run.var_case = true;
    add_row(run, -1, LAG_CTX_VAR);
    return true;
  }
  int y = -1;
  // For these commands, or without a dependent-variable entry, y is 0, which every later test
  // treats as having no dependent-variable rows.
  if (ci == CMD_ARIMA || ci == CMD_DPANEL || ci == CMD_MIDASREG || ci == CMD_VAR ||
      ci == CMD_VECM || ci == CMD_VLAGSEL || sr->depvar == nullptr) {
    y = 0;
  } else {
    y = selector_get_depvar_number(sr);
  }
  // The regressors may sit in either of the two right-hand lists, depending on the command. The
  // lag context of each slot tells which one it is, and xview stays NULL if neither slot has it.
  GtkWidget *xview = nullptr;
  if (sr_get_lag_context(sr, SR_RVARS1) == LAG_CTX_X) {
    xview = sr->rvars1;
  } else if (sr_get_lag_context(sr, SR_RVARS2) == LAG_CTX_X) {
    xview = sr->rvars2;
  }
  const bool has_w = instrument_context_code(sr);
  std::vector<int> xs = xview != nullptr ? section_series(xview, LAG_CTX_X) : std::vector<int>();
  std::vector<int> ws = has_w ? section_series(sr->rvars2, LAG_CTX_W) : std::vector<int>();
  if (xs.empty() && ws.empty()) {
    // Without laggable series a dependent variable is still enough for a dialog, with its lags
    // offered once among the regressors and, where the command takes instruments, once more among
    // those. Returning false here leaves the rows empty, so the driver has nothing to free.
    if (y <= 0) {
      errbox(_("Please add some variables to the model first"));
      return false;
    }
    add_y_rows(run, y, LAG_CTX_Y_X);
    if (has_w) {
      run.layout.push_back({Mark::separator, -1});
      run.layout.push_back({Mark::instruments, -1});
      add_y_rows(run, y, LAG_CTX_Y_W);
    }
    return true;
  }
  if (!xs.empty()) {
    // Two regressors and a dependent variable produce the rows default, x1, x2, y and the layout
    // row, row, row, check, row. The layout is thus longer than the rows, and spin_upper divides
    // by the layout's length.
    add_section(run, xs, LAG_CTX_X);
    if (y > 0) {
      add_y_rows(run, y, LAG_CTX_Y_X);
    }
  }
  if (!ws.empty()) {
    if (!xs.empty()) {
      run.layout.push_back({Mark::separator, -1});
    }
    run.layout.push_back({Mark::instruments, -1});
    add_section(run, ws, LAG_CTX_W);
    if (y > 0) {
      add_y_rows(run, y, LAG_CTX_Y_W);
    }
  }
  return true;
}

VarLagInfo *row_of(GtkWidget *w) {
  return static_cast<VarLagInfo *>(g_object_get_data(G_OBJECT(w), "vlinfo"));
}

// The rows after a default row that belong to its section (those built so far: while the dialog
// is being built, a default row's own state must not override the rows' preferences).
template <typename F> void for_following_rows(VarLagInfo *vl, F fn) {
  // pos is 1-based, so used as an index it already names the next row. A default row at pos 1 of 4
  // visits indexes 1, 2 and 3. The context test keeps the change out of the instruments and the
  // dependent-variable rows, and the toggle test skips rows that have no widgets yet.
  for (int i = vl->pos; i < vl->nvl; i++) {
    VarLagInfo *r = vl->vlp + i;
    if (r->context == vl->context && r->toggle != nullptr) {
      fn(r);
    }
  }
}

void lag_set_callback(GtkWidget *spin, gpointer);
void lag_entry_callback(GtkWidget *entry, gpointer);
void activate_specific_lags(GtkWidget *check, gpointer);
void activate_y_lags(GtkWidget *check, VarLagInfo *vl);

void activate_ok(GtkWidget *, GtkWidget *dlg) {
  gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
}

void lagsel_spin_connect(GtkWidget *spin, GtkWidget *dlg) {
  g_signal_connect(spin, "value-changed", G_CALLBACK(lag_set_callback), nullptr);
  g_signal_connect(spin, "activate", G_CALLBACK(activate_ok), dlg);
}

// Keeps lmin at or below lmax by dragging the other spin along, and lets a default row pass its
// new value on to its section. Each row that receives a value runs this same handler, so its own
// fields and its own ordering are kept up as well.
void lag_set_callback(GtkWidget *spin, gpointer) {
  VarLagInfo *vl = row_of(spin);
  if (vl == nullptr) {
    return;
  }
  int val = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin));
  if (spin == vl->spin1) {
    // The field must be stored before the other spin is moved, because that move re-enters this
    // handler. Raising the minimum from 2 to 5 while the maximum is 3 sets spin2 to 5. The nested
    // call stores lmax 5, finds 5 < 5 false and stops there. With the old lmin still in place the
    // comparison would be made against a stale value.
    vl->lmin = val;
    if (val > vl->lmax) {
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(vl->spin2), val);
      vl->lmax = val;
    }
  } else {
    vl->lmax = val;
    if (val < vl->lmin) {
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(vl->spin1), val);
      vl->lmin = val;
    }
  }
  // The VAR row also has number -1, but it is alone in its dialog and has no rows to pass a value
  // to.
  if (vl->v == -1 && vl->context != LAG_CTX_VAR) {
    const bool first = spin == vl->spin1;
    for_following_rows(vl, [&](VarLagInfo *r) {
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(first ? r->spin1 : r->spin2), val);
    });
  }
}

void lag_entry_callback(GtkWidget *entry, gpointer) {
  VarLagInfo *vl = row_of(entry);
  if (vl == nullptr) {
    return;
  }
  const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
  // The text is stored on each keystroke without being checked, since a half-typed list such as
  // "1," is normal here. lag_specs_valid does the checking when OK is pressed.
  g_free(vl->lspec);
  vl->lspec = g_strdup(text);
  if (vl->v == -1 && vl->context != LAG_CTX_VAR) {
    // The string from gtk_entry_get_text belongs to the entry, so a copy is held while the other
    // entries are changed and their handlers run.
    std::string copy = text;
    for_following_rows(
        vl, [&](VarLagInfo *r) { gtk_entry_set_text(GTK_ENTRY(r->entry), copy.c_str()); });
  }
}

void activate_specific_lags(GtkWidget *check, gpointer) {
  VarLagInfo *vl = row_of(check);
  if (vl == nullptr) {
    return;
  }
  // Exactly one of the entry and the spin pair is left sensitive. row_switched_off relies on this:
  // a dependent-variable row with both insensitive must have been turned off by its check.
  const bool on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check));
  gtk_widget_set_sensitive(vl->entry, on);
  gtk_widget_set_sensitive(vl->spin1, !on);
  gtk_widget_set_sensitive(vl->spin2, !on);
  gtk_widget_grab_focus(on ? vl->entry : vl->spin1);
  if (vl->v == -1 && vl->context != LAG_CTX_VAR) {
    for_following_rows(
        vl, [&](VarLagInfo *r) { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r->toggle), on); });
  }
}

// Turning the check on brings back whichever input the row's own toggle selects, so the choice
// between spins and text survives being switched off and on again.
void activate_y_lags(GtkWidget *check, VarLagInfo *vl) {
  const bool on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check));
  const bool specific = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(vl->toggle));
  gtk_widget_set_sensitive(vl->toggle, on);
  gtk_widget_set_sensitive(vl->spin1, on && !specific);
  gtk_widget_set_sensitive(vl->spin2, on && !specific);
  gtk_widget_set_sensitive(vl->entry, on && specific);
  if (on) {
    vl->lmin = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(vl->spin1));
    vl->lmax = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(vl->spin2));
  }
  // This takes effect at once, before OK. That is why the driver saves both flags before building
  // the dialog, puts them back on cancel, and hands the saved values to apply_rows to detect a
  // change.
  enable_lags_for_context(vl->context, on);
}

// A row that is switched off: a dependent-variable row whose check is off.
bool row_switched_off(const VarLagInfo &r) {
  // gtk_widget_get_sensitive reports the widget's own setting and not that of its parents, so an
  // insensitive container would not make a row look switched off.
  return y_context(r.context) && !gtk_widget_get_sensitive(r.spin1) &&
         !gtk_widget_get_sensitive(r.entry);
}

// Before OK closes the dialog: every row whose specific lags apply must read as lags. The first
// that does not is reported with its entry focused, and the dialog stays open.
bool lag_specs_valid(LagsRun &run) {
  for (VarLagInfo &r : run.rows) {
    // Text typed earlier and then abandoned by unticking the toggle must not block OK. A ticked
    // row with blank text passes too, since it means that no lags are wanted.
    if (row_switched_off(r) || !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(r.toggle)) ||
        blank(r.lspec)) {
      continue;
    }
    int *list = nullptr;
    if (parse_specific_lags(r.lspec, r.context, &list) != 0) {
      const char *who = r.v > 0 ? name_of(r.v) : _("default");
      errbox_printf(_("Invalid specific lags for %s: '%s'. Give whole numbers of %d or more, "
                      "separated by blanks or commas."),
                    r.context == LAG_CTX_VAR ? _("the endogenous variables") : who, r.lspec,
                    lower_bound(r.context));
      gtk_widget_grab_focus(r.entry);
      return false;
    }
    vemzo_list_free(list);
  }
  return true;
}

// OK: decides for each row whether its text or its spins apply.
void lag_toggle_register(LagsRun &run) {
  // Afterwards each row is in one of three states. Valid bounds with a NULL lspec mean that the
  // spins apply. LAG_UNSET bounds with text mean that the text applies. LAG_UNSET bounds with no
  // usable text mean that the series gets a null preference.
  for (VarLagInfo &r : run.rows) {
    if (row_switched_off(r)) {
      r.lmin = r.lmax = LAG_UNSET;
      g_free(r.lspec);
      r.lspec = nullptr;
    } else if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(r.toggle))) {
      r.lmin = r.lmax = LAG_UNSET;
    } else {
      g_free(r.lspec);
      r.lspec = nullptr;
    }
  }
}

void lags_response(GtkDialog *, gint response, LagsRun *run) {
  if (response == GTK_RESPONSE_OK) {
    // Returning without destroying the dialog keeps it open on the faulty row. Registering first
    // would already have replaced bounds and freed texts that the user may still want to edit.
    if (!lag_specs_valid(*run)) {
      return;
    }
    lag_toggle_register(*run);
    run->ok = true;
  } else if (response == GTK_RESPONSE_HELP) {
    return;
  }
  // Destroying the window ends the blocking call in lags_dialog_driver, so run must be complete by
  // this point. Help returns before it and leaves the dialog open.
  gtk_widget_destroy(run->dlg);
}

void resensitize(GtkWidget *, gpointer) {
  resensitize_selector();
}

// The upper bound of the spins: twice the sample over the entries of the layout, 32 for
// regularized least squares; never below the lower bound, so a short sample cannot invert it.
int spin_upper(const LagsRun &run, int lower) {
  int upper = 32;
  if (run.sr->ci != CMD_REGULARIZED_LS && dataset != nullptr) {
    int entries = std::max<int>(1, static_cast<int>(run.layout.size()));
    // A sample from 0 to 99 with 3 layout entries gives 2 * 99 / 3 = 66. A sample from 0 to 2 with
    // 8 entries gives 4 / 8 = 0 in integer division, which the final max lifts to a lower bound of
    // 1.
    upper = 2 * (dataset->sample_last - dataset->sample_first) / entries;
  }
  return std::max(upper, lower);
}

GtkWidget *new_label(const char *text) {
  return gtk_label_new(text);
}

void attach(GtkWidget *grid, GtkWidget *w, int col, int row, int width = 1) {
  gtk_grid_attach(GTK_GRID(grid), w, col, row, width, 1);
}

void set_name(GtkWidget *w, const std::string &name) {
  AtkObject *acc = gtk_widget_get_accessible(w);
  if (acc != nullptr) {
    atk_object_set_name(acc, name.c_str());
  }
}

// The widgets of one row in table row trow.
void build_row(LagsRun &run, GtkWidget *grid, VarLagInfo &r, int trow) {
  // Accessible names tell the rows apart: a series may be both a regressor and an instrument.
  std::string who = run.var_case ? _("endogenous variables")
                    : r.v > 0    ? name_of(r.v)
                                 : _("default");
  if (r.context == LAG_CTX_W || r.context == LAG_CTX_Y_W) {
    who += std::string(" ") + _("among the instruments");
  }
  if (!run.var_case) {
    GtkWidget *label = new_label(r.v > 0 ? name_of(r.v) : _("default"));
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    attach(grid, label, 0, trow);
  }
  const int lower = lower_bound(r.context);
  const int upper = spin_upper(run, lower);
  // lmin is clamped first because it then serves as the floor for lmax. A stored 0 to 20 in a
  // range of 1 to 10 becomes 1 to 10. Calling std::clamp with a floor above its ceiling is
  // undefined, which is why spin_upper must not return less than lower.
  r.lmin = std::clamp(r.lmin, lower, upper);
  r.lmax = std::clamp(r.lmax, r.lmin, upper);
  r.spin1 = gtk_spin_button_new_with_range(lower, upper, 1);
  r.spin2 = gtk_spin_button_new_with_range(lower, upper, 1);
  // The starting values go in before the handlers are connected, so filling the spins neither
  // re-enters lag_set_callback nor spreads a default row's values.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(r.spin1), r.lmin);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(r.spin2), r.lmax);
  set_name(r.spin1, who + ": " + _("minimum lag"));
  set_name(r.spin2, who + ": " + _("maximum lag"));
  for (GtkWidget *s : {r.spin1, r.spin2}) {
    g_object_set_data(G_OBJECT(s), "vlinfo", &r);
    lagsel_spin_connect(s, run.dlg);
  }
  attach(grid, r.spin1, 1, trow);
  attach(grid, new_label(_("to")), 2, trow);
  attach(grid, r.spin2, 3, trow);
  attach(grid, new_label("  "), 4, trow);
  r.toggle = gtk_check_button_new();
  set_name(r.toggle, who + ": " + _("specific lags"));
  g_object_set_data(G_OBJECT(r.toggle), "vlinfo", &r);
  attach(grid, r.toggle, 5, trow);
  r.entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(r.entry), 16);
  set_name(r.entry, who + ": " + _("specific lags list"));
  g_object_set_data(G_OBJECT(r.entry), "vlinfo", &r);
  g_signal_connect(r.entry, "activate", G_CALLBACK(activate_ok), run.dlg);
  attach(grid, r.entry, 6, trow);
  // The text is set before "changed" is connected. lag_entry_callback frees r.lspec, and there is
  // no reason to replace the string with a copy of itself while it is being read.
  if (r.lspec != nullptr && *r.lspec != '\0') {
    gtk_entry_set_text(GTK_ENTRY(r.entry), r.lspec);
  }
  g_signal_connect(r.entry, "changed", G_CALLBACK(lag_entry_callback), nullptr);
  g_signal_connect(r.toggle, "toggled", G_CALLBACK(activate_specific_lags), nullptr);
  if (r.lspec != nullptr && *r.lspec != '\0') {
    // Here the handler is wanted: ticking the toggle runs activate_specific_lags, which enables
    // the entry and disables the spins. The toggle starts unticked, so the other branch gets no
    // signal and must disable the entry itself.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r.toggle), TRUE);
  } else {
    gtk_widget_set_sensitive(r.entry, FALSE);
  }
}

void build_dialog(LagsRun &run) {
  Selector *sr = run.sr;
  run.dlg = vemzo_dialog_new(_("lag order"), sr->dlg, DLG_BLOCKING | DLG_RESIZABLE);
  g_signal_connect(run.dlg, "destroy", G_CALLBACK(resensitize), nullptr);
  GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(run.dlg));
  GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
  gtk_box_pack_start(GTK_BOX(content), vbox, TRUE, TRUE, 0);
  if (run.var_case) {
    gtk_box_pack_start(GTK_BOX(vbox), new_label(_("Lags of endogenous variables")), FALSE, FALSE,
                       0);
  }
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 5);

  const bool with_instruments =
      std::any_of(run.layout.begin(), run.layout.end(),
                  [](const LayoutItem &it) { return it.mark == Mark::instruments; });
  if (with_instruments) {
    attach(grid, new_label(_("Regressors")), 0, 0, 7);
  } else {
    if (!run.var_case) {
      attach(grid, new_label(_("Variable")), 0, 0);
    }
    attach(grid, new_label(_("lags")), 1, 0, 3);
    attach(grid, new_label("  "), 4, 0);
    attach(grid, new_label(_("or")), 5, 0);
    attach(grid, new_label(_("specific lags")), 6, 0);
  }
  const int nvl = static_cast<int>(run.rows.size());
  // Done once the rows are complete, because data() and the count are then final. The handlers use
  // these fields to step from a default row to the others.
  for (int i = 0; i < nvl; i++) {
    run.rows[i].pos = i + 1;
    run.rows[i].nvl = nvl;
    run.rows[i].vlp = run.rows.data();
  }
  int trow = 1;
  // The checks are gathered here and connected after the loop. Each one comes before its row in
  // the layout, so the row's spins, toggle and entry do not exist yet when the check is created.
  std::vector<std::pair<GtkWidget *, VarLagInfo *>> y_checks;
  for (const LayoutItem &it : run.layout) {
    switch (it.mark) {
    case Mark::instruments:
      attach(grid, new_label(_("Instruments")), 0, trow, 7);
      break;
    case Mark::separator:
      attach(grid, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 0, trow, 7);
      break;
    case Mark::y_check: {
      GtkWidget *check = gtk_check_button_new_with_label(_("Lags of dependent variable"));
      if (run.rows[it.row].context == LAG_CTX_Y_W) {
        set_name(check, _("Lags of dependent variable among the instruments"));
      }
      attach(grid, check, 0, trow, 7);
      y_checks.emplace_back(check, &run.rows[it.row]);
      break;
    }
    case Mark::row:
      build_row(run, grid, run.rows[it.row], trow);
      break;
    }
    trow++;
  }
  for (auto &[check, row] : y_checks) {
    g_signal_connect(check, "toggled", G_CALLBACK(activate_y_lags), row);
    // For an enabled context, setting the check runs activate_y_lags, which sorts out the row's
    // widgets. Otherwise the check is already off and sends no signal, so the four widgets are
    // disabled by hand, including any that build_row enabled for specific lags.
    if (lags_enabled_for_context(row->context)) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
    } else {
      for (GtkWidget *w : {row->spin1, row->spin2, row->toggle, row->entry}) {
        gtk_widget_set_sensitive(w, FALSE);
      }
    }
  }
  if (run.layout.size() > 10) {
    GtkWidget *scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_set_size_request(scroller, -1, 360);
    gtk_container_add(GTK_CONTAINER(scroller), grid);
    gtk_box_pack_start(GTK_BOX(vbox), scroller, TRUE, TRUE, 0);
  } else {
    gtk_box_pack_start(GTK_BOX(vbox), grid, TRUE, TRUE, 0);
  }
  gtk_dialog_add_button(GTK_DIALOG(run.dlg), _("_Cancel"), GTK_RESPONSE_CANCEL);
  GtkWidget *ok = gtk_dialog_add_button(GTK_DIALOG(run.dlg), _("_OK"), GTK_RESPONSE_OK);
  gtk_widget_set_can_default(ok, TRUE);
  gtk_widget_grab_default(ok);
  GtkWidget *bbox = gtk_dialog_get_action_area(GTK_DIALOG(run.dlg));
  context_help_button(bbox, CMD_LAGS_DIALOG);
  // The handler keeps the address of run, a local of lags_dialog_driver, so that function must not
  // return while the dialog exists.
  g_signal_connect(run.dlg, "response", G_CALLBACK(lags_response), &run);
}

// The rows of series v in the list of context are rewritten from its new preference.
void rewrite_series_rows(Selector *sr, int v, int context) {
  int locus = SR_RVARS1;
  // Instruments live in the second list. Regressors do so only when the first list does not carry
  // the regressor context, matching the choice that build_rows makes.
  if (context == LAG_CTX_W || sr_get_lag_context(sr, SR_RVARS1) != LAG_CTX_X) {
    locus = SR_RVARS2;
  }
  GtkListStore *store = store_of(locus == SR_RVARS1 ? sr->rvars1 : sr->rvars2);
  if (store == nullptr) {
    return;
  }
  GtkTreeIter iter;
  // The list serves only to tell whether any lags remain, so it is freed at once.
  // varlist_insert_var_full is given the series and not the lags.
  int *lags = get_lag_pref_as_list(v, context);
  if (lags != nullptr) {
    vemzo_list_free(lags);
    varlist_insert_var_full(v, store, &iter, sr, locus);
    return;
  }
  // No lags left (specific lags checked but none given): the series' rows become one at lag 0.
  int pos = varlist_remove_var_full(v, store, &iter);
  if (pos >= 0) {
    // Reusing the position of the removed rows keeps the series in its place in the list. It goes
    // to the end if it was not found there.
    gtk_list_store_insert(store, &iter, pos);
  } else {
    gtk_list_store_append(store, &iter);
  }
  real_varlist_set_var(v, 0, store, &iter);
}

void apply_rows(LagsRun &run, int saved_yx, int saved_yw) {
  Selector *sr = run.sr;
  for (VarLagInfo &r : run.rows) {
    int changed = 0;
    if (r.lspec != nullptr && !blank(r.lspec)) {
      int *list = nullptr;
      if (parse_specific_lags(r.lspec, r.context, &list) == 0) {
        set_lag_prefs_from_list(r.v, list, r.context, &changed);
      }
    } else if (r.lmin == LAG_UNSET || r.lmax == LAG_UNSET) {
      set_null_lagpref(r.v, r.context, &changed);
    } else {
      set_lag_prefs_from_minmax(r.v, r.lmin, r.lmax, r.context, &changed);
    }
    // A default row's preference is stored like the others, but there is no series -1 in the lists
    // whose rows could be rewritten.
    if (r.v == -1) {
      continue;
    }
    if (y_context(r.context)) {
      int saved = r.context == LAG_CTX_Y_X ? saved_yx : saved_yw;
      // Ticking or unticking the check matters even when the lags themselves are unchanged, so
      // either difference makes the dependent variable's lag rows be revised.
      if (lags_enabled_for_context(r.context) != saved || changed) {
        maybe_insert_or_revise_depvar_lags(sr, r.v, r.context, 1);
      }
    } else if (changed) {
      rewrite_series_rows(sr, r.v, r.context);
    }
  }
  // Brings the selector's lag order spin in line with the VAR row. Lags 1 to 4 set it to 4 and
  // leave it usable. Lags 2 to 4, or a list such as 1 and 4, also show 4 but disable it, because a
  // single order cannot express a gap.
  if (run.var_case && sr->extra[0] != nullptr && GTK_IS_SPIN_BUTTON(sr->extra[0])) {
    int lmin = 0, lmax = 0;
    const int *list = nullptr;
    get_lag_preference(-1, &lmin, &lmax, &list, LAG_CTX_VAR, sr);
    if (list != nullptr && list[0] > 0) {
      lmin = list[1];
      lmax = list[list[0]];
    }
    GtkSpinButton *spin = GTK_SPIN_BUTTON(sr->extra[0]);
    if (lmax != 0 && lmax != gtk_spin_button_get_value_as_int(spin)) {
      gtk_spin_button_set_value(spin, lmax);
    }
    gtk_widget_set_sensitive(sr->extra[0], lmin <= 1 && list == nullptr);
  }
}

GtkWidget *lags_dialog_window = nullptr;

} // namespace

// Returns the number of laggable entries and, when both pointers are given, appends their numbers
// at values[*count]. The caller sets *count and provides room for them all, which a first call
// with null pointers can measure. A view without a list store counts as empty.
int get_laggable_vars(GtkWidget *view, int context, int *values, int *count) {
  GtkListStore *store = store_of(view);
  if (store == nullptr) {
    return 0;
  }
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  GtkTreeIter iter;
  int n = 0;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    int v = 0, lag = 0;
    gtk_tree_model_get(model, &iter, COL_ID, &v, COL_LAG, &lag, -1);
    if (v <= 0 || is_lag_dummy(v, lag, context)) {
      continue; // the constant, named lists and rows that are no entry of their own
    }
    const char *name = name_of(v);
    // Lags of a trend add nothing, since they are combinations of the trend terms and the
    // constant.
    if (strcmp(name, "time") == 0 || strcmp(name, "timesq") == 0) {
      continue;
    }
    n++;
    if (values != nullptr && count != nullptr) {
      values[(*count)++] = v;
    }
  }
  return n;
}

void maybe_activate_depvar_lags(GtkWidget *entry, Selector *sr) {
  if (sr == nullptr || sr->lags_button == nullptr || !deplag_code(sr->ci)) {
    return;
  }
  const char *s = gtk_entry_get_text(GTK_ENTRY(entry));
  // An empty entry leaves the button as it is, because series in the lists may still have lags to
  // set. clear_vars is what disables it.
  if (s != nullptr && *s != '\0') {
    gtk_widget_set_sensitive(sr->lags_button, TRUE);
  }
}

void lags_dialog_driver(GtkWidget *button, Selector *sr) {
  // A second dialog is refused while one is open. The window pointer is reset by
  // gtk_widget_destroyed, connected below, which makes the next call possible.
  if (sr == nullptr || lags_dialog_window != nullptr) {
    return;
  }
  const int saved_yx = y_x_lags_enabled;
  const int saved_yw = y_w_lags_enabled;
  LagsRun run;
  run.sr = sr;
  run.rows.reserve(16);
  if (!build_rows(run, button)) {
    return;
  }
  build_dialog(run);
  lags_dialog_window = run.dlg;
  g_signal_connect(run.dlg, "destroy", G_CALLBACK(gtk_widget_destroyed), &lags_dialog_window);
  // The selector is blocked so that its lists cannot change under the rows built from them. The
  // dialog's destroy handler, resensitize, releases it again before the rows are applied.
  if (sr->dlg != nullptr) {
    gtk_widget_set_sensitive(sr->dlg, FALSE);
  }
  gtk_widget_show_all(run.dlg); // blocks until the dialog is destroyed
  if (run.ok) {
    apply_rows(run, saved_yx, saved_yw);
  } else {
    y_x_lags_enabled = saved_yx;
    y_w_lags_enabled = saved_yw;
  }
  // Runs after apply_rows, which still reads the texts, and on cancel as well, since the rows own
  // their strings either way.
  for (VarLagInfo &r : run.rows) {
    g_free(r.lspec);
  }
}

// NULL while no lags dialog is open.
GtkWidget *lags_dialog_get_window(void) {
  return lags_dialog_window;
}

void unhide_lags_callback(GtkWidget *check, Selector *sr) {
  GtkListStore *store = store_of(sr->lvars);
  if (store == nullptr || dataset == nullptr) {
    return;
  }
  const int show = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)) ? 1 : 0;
  gtk_list_store_clear(store);
  GtkTreeIter iter;
  // Rebuilds the list of available series from the dataset. Series 0, the constant, is offered
  // only when a named list is being defined, and list_show_var decides about the others according
  // to the switch.
  for (int i = sr->ci == CMD_DEFINE_LIST ? 0 : 1; i < dataset->series_count; i++) {
    if (list_show_var(sr, i, show, nullptr)) {
      gtk_list_store_append(store, &iter);
      gtk_list_store_set(store, &iter, COL_ID, i, COL_LAG, 0, COL_NAME, name_of(i), -1);
    }
  }
}

void unhide_lags_switch(Selector *sr) {
  if (sr == nullptr || sr->vbox == nullptr) {
    return;
  }
  vbox_add_vwedge(sr->vbox);
  GtkWidget *check = gtk_check_button_new_with_label(_("Show lagged variables"));
  // The check starts unticked and connecting sends no signal, so the list stays as it was filled
  // until the user changes the switch.
  g_signal_connect(check, "toggled", G_CALLBACK(unhide_lags_callback), sr);
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), check, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 0);
}
