// The statistical calculators' windows: one notebook window per kind, its
// distribution pages, the routing from the main window's actions, and the
// reader of numbers typed into dialog entries.
#include "dialogs/calculator.h"

#include <cmath>
#include <cstring>
#include <string>

#include <glib/gi18n.h>

#include "commands/library.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/vemzo.h"
#include "plots/plotwin.h"
#include "windows/focus.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/genr.h>
#include <vemzo/numlocale.h>
#include <vemzo/textutil.h>

namespace {

// The open window of each kind.
GtkWidget *calc_windows[CALC_KINDS];

// What sets one kind of window apart when it is built. The titles are only marked for translation
// here and are translated where they are used.
struct KindInfo {
  const char *title;
  int pages;
  CalculatorHandler handler;
  int help; // GUI help code, 0 for none
};

// Indexed by CalculatorKind, so the rows must keep the enum's order. The page counts leave out
// distributions that a kind does not offer: the p-value finder's 8 pages run from normal to
// Weibull, the graph kinds' 8 stop before Durbin-Watson, and the random-variable window's 9 run
// from uniform to Weibull.
const KindInfo kind_info[CALC_KINDS] = {
    {N_("vemzo: p-value finder"), 8, get_pvalue, 0},
    {N_("vemzo: critical values"), 9, get_critical, 0},
    {N_("vemzo: test calculator"), 6, h_test_global, CMD_GUI_HTEST},
    {N_("vemzo: nonparametric tests"), 3, np_test_global, CMD_GUI_HTEST_NP},
    {N_("vemzo: distribution graphs"), 8, dist_graph_callback, 0},
    {N_("vemzo: add distribution graph"), 8, dist_graph_callback, 0},
    {N_("vemzo: add random variable"), 9, get_random, CMD_GENRAND},
};

// The form of one distribution page: its tab and the label and starting text of each parameter
// entry. A null default leaves the entry empty.
struct DistPageInfo {
  const char *tab;
  int n_params;
  const char *labels[2];
  const char *defaults[2];
};

// Indexed by CalculatorDistribution. The order of the labels within a row is the order in which
// the entries are created and later read into params, so it must match the kinds in param_kinds.
const DistPageInfo dist_pages[DIST_MAX] = {
    {N_("uniform"), 2, {N_("minimum"), N_("maximum")}, {"0", "1"}},
    {N_("normal"), 2, {N_("mean"), N_("std. deviation")}, {"0", "1"}},
    {N_(" t "), 1, {N_("df"), nullptr}, {nullptr, nullptr}},
    {N_("chi-square"), 1, {N_("df"), nullptr}, {nullptr, nullptr}},
    {N_(" F "), 2, {N_("dfn"), N_("dfd")}, {nullptr, nullptr}},
    {N_("gamma"), 2, {N_("shape"), N_("scale")}, {nullptr, nullptr}},
    {N_("binomial"), 2, {N_("Prob"), N_("trials")}, {nullptr, nullptr}},
    {N_("poisson"), 1, {N_("mean"), nullptr}, {nullptr, nullptr}},
    {N_("weibull"), 2, {N_("shape"), N_("scale")}, {nullptr, nullptr}},
    {N_(" DW "),
     2,
     {N_("sample size, n"), N_("number of regressors\n(excluding the constant)")},
     {nullptr, nullptr}},
};

// Pages of kinds 1, 4 and 5 in notebook order.
const int fixed_page_dist[9] = {DIST_NORMAL,  DIST_T,       DIST_CHISQ, DIST_F, DIST_BINOMIAL,
                                DIST_POISSON, DIST_WEIBULL, DIST_GAMMA, DIST_DW};

// The longest number text read; longer input is refused, never cut.
constexpr size_t NUM_TEXT_MAX = 31;

bool integer_kind(int numeric_kind) {
  return numeric_kind == NUM_NONNEG_INT || numeric_kind == NUM_POS_INT;
}

// The range test shared by typed numbers and formula results. Infinities and NaN are refused for
// each kind; the probability kind excludes both 0 and 1.
bool value_in_kind(double x, int numeric_kind) {
  if (!std::isfinite(x)) {
    return false;
  }
  switch (numeric_kind) {
  case NUM_NONNEG_INT:
    return x >= 0;
  case NUM_POS_INT:
    return x >= 1;
  case NUM_POS_REAL:
    return x > 0;
  case NUM_PROB:
    return x > 0 && x < 1;
  default:
    return true;
  }
}

// In a decimal-comma locale a comma with a digit on each side is the decimal
// separator; any other comma is left alone.
void commas_to_points(std::string &s) {
  // Starts at the second character and stops before the last, so both neighbours exist. Writing
  // the bound as i + 1 < size also keeps short strings from wrapping the unsigned length. "1,5"
  // becomes "1.5", while ",5" is unchanged.
  for (size_t i = 1; i + 1 < s.size(); i++) {
    if (s[i] == ',' && g_ascii_isdigit(s[i - 1]) && g_ascii_isdigit(s[i + 1])) {
      s[i] = '.';
    }
  }
}

// Reads the trimmed text t; NaN when it is refused. Runs in the C numeric
// locale.
double read_number_text(const std::string &t, int numeric_kind) {
  // Text after "=" is evaluated as a formula instead of being read as a number.
  if (t[0] == '=') {
    int err = 0;
    double x = generate_scalar(t.c_str() + 1, nullptr, &err);
    if (err != 0 || !std::isfinite(x)) {
      return NAN;
    }
    if (integer_kind(numeric_kind)) {
      // A formula for an integer entry is cut towards zero before the range test: "=7/2" gives 3,
      // and "=0.9" becomes 0, which NUM_POS_INT refuses but NUM_NONNEG_INT accepts.
      x = std::trunc(x);
    }
    return value_in_kind(x, numeric_kind) ? x : NAN;
  }
  if (integer_kind(numeric_kind)) {
    if (check_atoi(t.c_str()) != 0) {
      return NAN;
    }
    double x = atoi(t.c_str());
    return value_in_kind(x, numeric_kind) ? x : NAN;
  }
  if (check_atof(t.c_str()) != 0) {
    return NAN;
  }
  double x = atof(t.c_str());
  return value_in_kind(x, numeric_kind) ? x : NAN;
}

// Prefers the core library's own message and uses fallback when there is none. This relies on the
// caller having cleared old errors before reading the entry, or a stale message could be shown.
// Selecting the text lets the user simply type over it.
void refuse_entry(GtkWidget *entry, const char *fallback) {
  const char *msg = vemzo_errmsg_get();
  warnbox(msg != nullptr && *msg != '\0' ? msg : fallback);
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
  gtk_widget_grab_focus(entry);
}

// The mark must lie outside the kind's valid range. -1 does so for the integer kinds, but it is a
// proper value for a real entry, so those use NaN.
double failed_value(int numeric_kind) {
  return integer_kind(numeric_kind) ? -1 : NAN;
}

// Runs when the window is destroyed and releases all that calc_window_new allocated. Clearing the
// slot comes first, because a slot left pointing at the dead window would make the next request
// try to raise it. After a graph window is converted, the slot is still the one it was opened
// under, so the right one is cleared.
void calc_child_destroy(GtkWidget *, gpointer data) {
  auto *cw = static_cast<CalculatorWindow *>(data);
  if (cw->slot != nullptr) {
    *cw->slot = nullptr;
  }
  for (int i = 0; i < cw->page_count; i++) {
    g_free(cw->pages[i]);
  }
  g_free(cw->pages);
  g_free(cw);
}

void entry_activated(GtkWidget *entry, gpointer data) {
  auto *cw = static_cast<CalculatorWindow *>(data);
  // The handler takes the distribution from the page showing, so Enter does the same as the OK
  // button, whichever entry it is pressed in.
  cw->ok_handler(entry, cw);
}

void ok_clicked(GtkWidget *button, gpointer data) {
  auto *cw = static_cast<CalculatorWindow *>(data);
  cw->ok_handler(button, cw);
}

// While the CDF box is checked the parameter entries cannot be edited; unchecking it makes them
// editable again. Page records start zeroed, so unused entry slots are null and are skipped.
void toggle_dist_flag(GtkToggleButton *check, gpointer data) {
  auto *page = static_cast<CalculatorPage *>(data);
  page->cdf_flag = gtk_toggle_button_get_active(check);
  for (GtkWidget *e : page->entries) {
    if (e != nullptr) {
      gtk_widget_set_sensitive(e, !page->cdf_flag);
    }
  }
}

// A notebook page: a vbox with its tab label holding a grid, which is
// returned.
GtkWidget *add_page_grid(CalculatorWindow *cw, const char *tab) {
  GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_set_border_width(GTK_CONTAINER(vbox), 10);
  gtk_notebook_append_page(GTK_NOTEBOOK(cw->notebook), vbox, gtk_label_new(tab));
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 5);
  gtk_box_pack_start(GTK_BOX(vbox), grid, FALSE, FALSE, 0);
  return grid;
}

// Creates the parameter entries first and the kind's extra entry straight after them. The OK
// handlers depend on this layout: on the p-value finder's F page, entries[0] and entries[1] are
// the degrees of freedom and entries[2] is the value.
void fill_dist_page(CalculatorWindow *cw, CalculatorPage *page, int dist) {
  const DistPageInfo &d = dist_pages[dist];
  GtkWidget *grid = add_page_grid(cw, _(d.tab));
  int row = 0, i = 0;
  for (; i < d.n_params; i++) {
    page->entries[i] = calc_entry_with_default(cw, grid, &row, _(d.labels[i]), d.defaults[i]);
  }
  // Stays null for the graph kinds, and for Durbin-Watson among the critical values, whose pages
  // have only parameter entries.
  const char *extra = nullptr;
  if (cw->kind == CALC_PVALUE) {
    extra = N_("value");
  } else if (cw->kind == CALC_CRITVAL && dist != DIST_DW) {
    extra = N_("right-tail probability");
  } else if (cw->kind == CALC_RANDOM) {
    extra = N_("name");
  }
  if (extra != nullptr) {
    // i has kept the value n_params from the loop, so this is the slot after the last parameter.
    page->entries[i] = calc_entry_with_default(cw, grid, &row, _(extra), nullptr);
  }
  if (cw->kind == CALC_GRAPH && dist == DIST_NORMAL) {
    page->cdf_check = gtk_check_button_new_with_label(_("CDF instead of density"));
    g_signal_connect(page->cdf_check, "toggled", G_CALLBACK(toggle_dist_flag), page);
    gtk_grid_attach(GTK_GRID(grid), page->cdf_check, 0, row++, 2, 1);
  }
}

// Kind 3 works on series of the dataset: the number of series that are not
// hidden, 0 when there is nothing to work on.
int usable_series_count() {
  // Series 0 is not counted as data, so a dataset with fewer than two series has nothing to offer,
  // and the loop below starts at 1.
  if (dataset == nullptr || dataset->series_count < 2) {
    return 0;
  }
  int n = 0;
  for (int v = 1; v < dataset->series_count; v++) {
    if (!series_is_hidden(dataset, v)) {
      n++;
    }
  }
  return n;
}

// Kind 5 requested while the distribution-graph window is open: that window
// becomes the add-curve window of plot.
void convert_graph_window(GtkWidget *w, PlotWindow *plot) {
  // Reuses the window and its record instead of building new ones, so what the user has typed is
  // kept. The window stays in the CALC_GRAPH slot although its kind is now CALC_GRAPH_ADD, so code
  // that starts from the slot must read the kind from the record.
  auto *cw = static_cast<CalculatorWindow *>(g_object_get_data(G_OBJECT(w), "gchild"));
  cw->kind = CALC_GRAPH_ADD;
  cw->target_plot = plot;
  gtk_window_set_title(GTK_WINDOW(w), _(kind_info[CALC_GRAPH_ADD].title));
  window_list_revise_label(w, get_window_title(w));
  make_graph_window_transient(w, plot);
  int page = gtk_notebook_get_current_page(GTK_NOTEBOOK(cw->notebook));
  // The bound is the last index of fixed_page_dist.
  if (page >= 0 && page <= 8) {
    int dist = fixed_page_dist[page];
    CalculatorPage *cp = cw->pages[page];
    if (dist == DIST_NORMAL && cp->cdf_check != nullptr) {
      gtk_widget_set_sensitive(cp->cdf_check, FALSE);
    } else if ((dist == DIST_T || dist == DIST_CHISQ || dist == DIST_POISSON) &&
               cp->entries[0] != nullptr) {
      gtk_editable_select_region(GTK_EDITABLE(cp->entries[0]), 0, -1);
      gtk_widget_grab_focus(cp->entries[0]);
    }
  }
  gtk_window_present(GTK_WINDOW(w));
}

// Allocates the record and its pages without any widgets. It gives null when memory runs out,
// after freeing whatever had been allocated. On success the record belongs to the window, and
// calc_child_destroy frees it.
CalculatorWindow *calc_window_new(int kind, PlotWindow *plot) {
  auto *cw = g_try_new0(CalculatorWindow, 1);
  if (cw == nullptr) {
    return nullptr;
  }
  cw->kind = kind;
  cw->page_count = kind_info[kind].pages;
  cw->ok_handler = kind_info[kind].handler;
  cw->target_plot = (kind == CALC_GRAPH_ADD) ? plot : nullptr;
  cw->pages = g_try_new0(CalculatorPage *, cw->page_count);
  bool ok = cw->pages != nullptr;
  for (int i = 0; ok && i < cw->page_count; i++) {
    cw->pages[i] = g_try_new0(CalculatorPage, 1);
    ok = cw->pages[i] != nullptr;
    if (ok) {
      cw->pages[i]->kind = kind;
      cw->pages[i]->page = i;
    }
  }
  if (!ok) {
    if (cw->pages != nullptr) {
      // The array was zeroed, so the pages not reached are null, and g_free ignores those.
      for (int i = 0; i < cw->page_count; i++) {
        g_free(cw->pages[i]);
      }
    }
    g_free(cw->pages);
    g_free(cw);
    return nullptr;
  }
  return cw;
}

} // namespace

int calc_page_distribution(int kind, int page) {
  // CALC_KINDS comes from an unsigned enum, so the cast keeps the comparison with the signed kind
  // free of conversions.
  if (kind < 0 || kind >= static_cast<int>(CALC_KINDS) || kind == CALC_TEST ||
      kind == CALC_NONPARAM) {
    return -1;
  }
  // The slot is looked up by the kind asked for, but the answer uses the kind in the window's
  // record, which may have changed since it was opened.
  if (page < 0) {
    GtkWidget *w = calc_windows[kind];
    if (w == nullptr) {
      return -1;
    }
    auto *cw = static_cast<CalculatorWindow *>(g_object_get_data(G_OBJECT(w), "gchild"));
    page = gtk_notebook_get_current_page(GTK_NOTEBOOK(cw->notebook));
    if (page < 0) {
      return -1;
    }
    // A window switched to adding curves keeps its pages.
    kind = cw->kind;
  }
  if (kind == CALC_PVALUE) {
    // The finder has no uniform page, so its page 0 is the normal distribution, number 1 in the
    // enum.
    return page + 1;
  }
  if (kind == CALC_RANDOM) {
    return page;
  }
  return page <= 8 ? fixed_page_dist[page] : 0;
}

GtkWidget *calculator_window_of_kind(int kind) {
  return (kind >= 0 && kind < static_cast<int>(CALC_KINDS)) ? calc_windows[kind] : nullptr;
}

// Trims the text, refuses it if it is empty or too long, handles the two named constants, then
// reads the rest in the C numeric locale. Errors are cleared on entry so that refuse_entry can
// only show a message from this reading, and cleared again afterwards so that none is left for
// later code.
double entry_get_numeric_value(GtkWidget *entry, int numeric_kind) {
  vemzo_error_clear();
  const char *raw = gtk_entry_get_text(GTK_ENTRY(entry));
  while (raw != nullptr && g_ascii_isspace(*raw)) {
    raw++;
  }
  std::string t = raw != nullptr ? raw : "";
  while (!t.empty() && g_ascii_isspace(t.back())) {
    t.pop_back();
  }
  if (t.empty()) {
    warnbox(_("Incomplete entry"));
    return failed_value(numeric_kind);
  }
  if (t.size() > NUM_TEXT_MAX) {
    refuse_entry(entry, _("Invalid entry"));
    return failed_value(numeric_kind);
  }
  // The names are not accepted for probabilities, since both constants are above 1, nor for the
  // integer kinds.
  if (numeric_kind == NUM_REAL || numeric_kind == NUM_POS_REAL) {
    if (t == "e") {
      return M_E;
    }
    if (t == "pi") {
      return M_PI;
    }
  }
  // Asked before the switch to the C numeric locale, while the user's own decimal separator still
  // applies.
  bool comma_locale = get_local_decpoint() != '.';
  vemzo_push_c_numeric_locale();
  // Formulas keep their commas: there they separate arguments.
  if (comma_locale && t[0] != '=') {
    commas_to_points(t);
  }
  double x = read_number_text(t, numeric_kind);
  // read_number_text reports failure by its return value, so each path comes back here and the
  // push is matched. The locale is restored before any warning is shown.
  vemzo_pop_c_numeric_locale();
  if (std::isnan(x)) {
    refuse_entry(entry, _("Invalid entry"));
    vemzo_error_clear();
    return failed_value(numeric_kind);
  }
  vemzo_error_clear();
  return x;
}

GtkWidget *calc_entry_with_default(CalculatorWindow *cw, GtkWidget *grid, int *row,
                                   const char *label, const char *deflt) {
  GtkWidget *lbl = gtk_label_new(label);
  gtk_widget_set_halign(lbl, GTK_ALIGN_END);
  gtk_grid_attach(GTK_GRID(grid), lbl, 0, *row, 1, 1);
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 12);
  if (deflt != nullptr) {
    gtk_entry_set_text(GTK_ENTRY(entry), deflt);
  }
  // The label names the entry for assistive technology.
  atk_object_set_name(gtk_widget_get_accessible(entry), label);
  gtk_label_set_mnemonic_widget(GTK_LABEL(lbl), entry);
  // Gives each entry the window's OK action on Enter, so page builders need not connect it
  // themselves.
  g_signal_connect(entry, "activate", G_CALLBACK(entry_activated), cw);
  gtk_grid_attach(GTK_GRID(grid), entry, 1, *row, 1, 1);
  (*row)++;
  return entry;
}

void calc_disable_page(CalculatorWindow *cw, int page) {
  GtkWidget *child = gtk_notebook_get_nth_page(GTK_NOTEBOOK(cw->notebook), page);
  if (child == nullptr) {
    return;
  }
  gtk_widget_set_sensitive(child, FALSE);
  GtkWidget *tab = gtk_notebook_get_tab_label(GTK_NOTEBOOK(cw->notebook), child);
  if (tab != nullptr) {
    gtk_widget_set_sensitive(tab, FALSE);
  }
}

// Does nothing when there is no plot or the plot has no window, which leaves the calculator as an
// independent window.
void make_graph_window_transient(GtkWidget *window, PlotWindow *plot) {
  GtkWidget *shell = plot != nullptr ? plot_get_shell(plot) : nullptr;
  if (shell == nullptr) {
    return;
  }
  gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(shell));
  gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
}

// Keeps at most one window in each kind's slot. An open window of the kind is raised as it is;
// otherwise an open graph window may be converted, and only then is a new one built. An unknown
// kind becomes the p-value finder.
void real_stats_calculator(int kind, PlotWindow *plot) {
  if (kind < 0 || kind >= static_cast<int>(CALC_KINDS)) {
    kind = CALC_PVALUE;
  }
  if (calc_windows[kind] != nullptr) {
    gtk_window_present(GTK_WINDOW(calc_windows[kind]));
    return;
  }
  int n_usable = 0;
  // Counted before anything is built, so that no empty window appears when there is no data. The
  // count is used again at the end to choose which pages stay usable.
  if (kind == CALC_NONPARAM) {
    n_usable = usable_series_count();
    if (n_usable == 0) {
      warnbox(_("No suitable data are available"));
      return;
    }
  }
  if (kind == CALC_GRAPH_ADD && calc_windows[CALC_GRAPH] != nullptr) {
    convert_graph_window(calc_windows[CALC_GRAPH], plot);
    return;
  }
  CalculatorWindow *cw = calc_window_new(kind, plot);
  if (cw == nullptr) {
    return;
  }

  GtkWidget *w = vemzo_gtk_window();
  cw->window = w;
  // calc_page_distribution and convert_graph_window get from the widget back to its record through
  // this key.
  g_object_set_data(G_OBJECT(w), "gchild", cw);
  GtkWidget *outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(w), outer);
  cw->vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
  gtk_container_set_border_width(GTK_CONTAINER(cw->vbox), 5);
  gtk_box_pack_start(GTK_BOX(outer), cw->vbox, TRUE, TRUE, 0);
  cw->notebook = gtk_notebook_new();
  gtk_box_pack_start(GTK_BOX(cw->vbox), cw->notebook, TRUE, TRUE, 0);
  cw->bbox = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(cw->bbox), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(cw->bbox), 10);
  gtk_container_set_border_width(GTK_CONTAINER(cw->bbox), 5);
  gtk_box_pack_start(GTK_BOX(outer), cw->bbox, FALSE, FALSE, 0);
  gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_MOUSE);
  g_signal_connect(w, "destroy", G_CALLBACK(calc_child_destroy), cw);
  calc_windows[kind] = w;
  // Lets calc_child_destroy clear the table entry without knowing which kind the window was opened
  // as.
  cw->slot = &calc_windows[kind];
  gtk_window_set_title(GTK_WINDOW(w), _(kind_info[kind].title));
  if (kind == CALC_GRAPH_ADD) {
    make_graph_window_transient(w, plot);
  }

  if (kind == CALC_TEST || kind == CALC_NONPARAM) {
    calc_fill_test_pages(cw);
  } else {
    for (int i = 0; i < cw->page_count; i++) {
      // The page index goes through the same mapping that the OK handlers use, so the form shown
      // and the distribution computed cannot differ.
      fill_dist_page(cw, cw->pages[i], calc_page_distribution(kind, i));
    }
  }
  if (kind == CALC_GRAPH_ADD) {
    calc_select_plot_page(cw);
  }

  GtkWidget *close = close_button(cw->bbox);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), w);
  GtkWidget *ok = ok_button(cw->bbox);
  g_signal_connect(ok, "clicked", G_CALLBACK(ok_clicked), cw);
  gtk_widget_grab_default(ok);
  if (kind_info[kind].help != 0) {
    context_help_button(cw->bbox, kind_info[kind].help);
  }
  gtk_widget_show_all(w);
  // With one usable series only the middle page remains available. It is selected after the
  // widgets have been shown, because a GTK notebook refuses to switch to a page whose child is not
  // visible.
  if (kind == CALC_NONPARAM && n_usable == 1) {
    calc_disable_page(cw, 0);
    calc_disable_page(cw, 2);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(cw->notebook), 1);
  }
  window_list_add(w, ROLE_STATS_CALC);
}

void dist_graph_add(PlotWindow *plot) {
  real_stats_calculator(CALC_GRAPH_ADD, plot);
}

void stats_calculator(GtkAction *action, gpointer) {
  static const struct {
    const char *name;
    int kind;
  } actions[] = {{"PValues", CALC_PVALUE},   {"StatsTables", CALC_CRITVAL},
                 {"TestStats", CALC_TEST},   {"NonparamTests", CALC_NONPARAM},
                 {"DistGraphs", CALC_GRAPH}, {"AddRandom", CALC_RANDOM}};
  // A missing action is treated as an empty name, which matches nothing and so opens the p-value
  // finder.
  const char *name = action != nullptr ? gtk_action_get_name(action) : "";
  if (strcmp(name, "PlotCurve") == 0) {
    plot_curve_dialog();
    return;
  }
  int kind = CALC_PVALUE;
  for (const auto &a : actions) {
    if (strcmp(name, a.name) == 0) {
      kind = a.kind;
    }
  }
  real_stats_calculator(kind, nullptr);
}
