// The nonparametric tests window's pages (difference tests, runs test, rank
// correlations): each OK writes the equivalent command line, runs it through
// the core's executor, shows the printout and records the line.
#include <string>
#include <vector>

#include <glib/gi18n.h>

#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/vemzo.h"
#include "dialogs/calculator.h"
#include "dialogs/htest.h"
#include "windows/viewers.h"

#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/exec.h"
#include "vemzo/print.h"

namespace {

// Builds the test pages and turns the filled-in current page into a command that is run.
// fill_nptest_page stores widgets in numbered slots of the page, and np_test_command reads the
// same slots back, so the two must change together. These constants are compared with the page's
// own number, which picks both the layout and the command. np_test_global drives the rest: it
// builds the line, runs it, shows the result and records it, stopping at the first failure.
enum { NP_DIFF = 0, NP_RUNS = 1, NP_CORR = 2 };

// A slot holding a null pointer counts as off.
bool toggle_on(GtkWidget *w) {
  return w != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
}

// The series named in entry i of the page, or 0 with the error set.
int named_series(CalculatorPage *page, int i, int *err) {
  // The name is trimmed in a private copy, so blanks around it do not matter and the entry's text
  // stays as typed.
  const char *name = gtk_entry_get_text(GTK_ENTRY(page->widgets[i]));
  g_autofree char *s = g_strstrip(g_strdup(name != nullptr ? name : ""));
  const int v = dataset != nullptr ? series_index(dataset, s) : -1;
  // Index 0 is refused as well, which lets callers use 0 for "no series". With no dataset v is -1,
  // so the first test already succeeds and dataset is not dereferenced.
  if (v < 1 || v >= dataset->series_count) {
    vemzo_errmsg_sprintf(_("Unknown variable '%s'"), s);
    *err = E_UNKVAR;
    return 0;
  }
  return v;
}

// "Show details" depends on the test: the sign test has none.
void sign_test_toggled(GtkToggleButton *sign, CalculatorPage *page) {
  // Greying out the check box does not untick it, so np_test_command has to look at the sign test
  // button again before it uses the box.
  gtk_widget_set_sensitive(page->widgets[13], !gtk_toggle_button_get_active(sign));
}

GtkWidget *add_radio(GtkWidget *grid, int *row, GtkWidget *group, const char *label) {
  GtkWidget *r = group == nullptr
                     ? gtk_radio_button_new_with_label(nullptr, label)
                     : gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(group), label);
  gtk_grid_attach(GTK_GRID(grid), r, 0, *row, 2, 1);
  ++*row;
  return r;
}

// Runs one command line against the dataset in use, its printout to prn.
int run_np_line(const std::string &line, PrintBuffer *prn) {
  // The executor gets a writable buffer of VEMZO_MAXLINE bytes instead of the string's own
  // storage; g_strlcpy keeps the copy within it and terminated.
  std::vector<char> buf(VEMZO_MAXLINE, '\0');
  g_strlcpy(buf.data(), line.c_str(), buf.size());
  CommandRecord cmd;
  if (int err = vemzo_cmd_init(&cmd); err)
    return err;
  ExecState s{};
  int err = vemzo_exec_state_init(&s, 0, buf.data(), &cmd, nullptr, prn);
  // The state is destroyed only if its init succeeded, while cmd is freed on either outcome, since
  // its own init has succeeded by this point.
  if (!err) {
    err = parse_command_line(&s, dataset, nullptr);
    if (!err)
      err = vemzo_cmd_exec(&s, dataset);
    vemzo_exec_state_destroy(&s);
  }
  vemzo_cmd_free(&cmd);
  return err;
}

} // namespace

void fill_nptest_page(GtkWidget *grid, CalculatorPage *page) {
  int row = 0;
  GtkWidget **w = page->widgets;
  switch (page->page) {
  case NP_DIFF:
    add_test_var_selector(grid, &row, page, 0, 1);
    add_test_var_selector(grid, &row, page, 1, 1);
    // The first button of a new radio group starts active, so the sign test is the initial choice.
    w[10] = add_radio(grid, &row, nullptr, _("Sign test"));
    w[11] = add_radio(grid, &row, w[10], _("Wilcoxon rank sum test"));
    w[12] = add_radio(grid, &row, w[10], _("Wilcoxon signed rank test"));
    w[13] = add_test_check(grid, &row, page, _("Show details"), FALSE);
    // Set by hand to match that initial choice, because the handler connected next runs only on a
    // later change.
    gtk_widget_set_sensitive(w[13], FALSE);
    g_signal_connect(w[10], "toggled", G_CALLBACK(sign_test_toggled), page);
    break;
  case NP_RUNS:
    add_test_var_selector(grid, &row, page, 0, 0);
    w[13] = add_test_check(grid, &row, page, _("Use first difference"), FALSE);
    w[9] =
        add_test_check(grid, &row, page, _("Assume positive and negative are equiprobable"), FALSE);
    break;
  case NP_CORR:
    add_test_var_selector(grid, &row, page, 0, 1);
    add_test_var_selector(grid, &row, page, 1, 1);
    w[10] = add_radio(grid, &row, nullptr, _("Kendall's tau"));
    w[11] = add_radio(grid, &row, w[10], _("Spearman's rho"));
    w[13] = add_test_check(grid, &row, page, _("Show details"), FALSE);
    break;
  default:
    break;
  }
}

// Returns the line without running it. On failure the string is empty, *err is set and the message
// comes from named_series.
std::string np_test_command(CalculatorPage *page, int *err) {
  *err = 0;
  const int v1 = named_series(page, 0, err);
  if (*err)
    return "";
  int v2 = 0;
  if (page->page != NP_RUNS) {
    v2 = named_series(page, 1, err);
    if (*err)
      return "";
  }
  GtkWidget **w = page->widgets;
  OptionFlags opt = 0;
  std::string line;
  int ci = 0;
  switch (page->page) {
  case NP_DIFF:
    // The signed rank button is not read: 'I' is what remains when neither of the other two is on.
    opt = toggle_on(w[10]) ? vemzo_opt('G') : toggle_on(w[11]) ? vemzo_opt('R') : vemzo_opt('I');
    if (!toggle_on(w[10]) && toggle_on(w[13]))
      opt |= vemzo_opt('V');
    line = "difftest";
    ci = CMD_DIFFTEST;
    break;
  case NP_RUNS:
    if (toggle_on(w[13]))
      opt |= vemzo_opt('D');
    if (toggle_on(w[9]))
      opt |= vemzo_opt('E');
    line = "runs";
    ci = CMD_RUNS;
    break;
  // Takes the correlation page: 'K' for the first button, otherwise 'S'.
  default:
    opt = toggle_on(w[10]) ? vemzo_opt('K') : vemzo_opt('S');
    if (toggle_on(w[13]))
      opt |= vemzo_opt('V');
    line = "corr";
    ci = CMD_CORR;
    break;
  }
  line += std::string(" ") + dataset->series_names[v1];
  // v2 is still 0 for the runs test, so for a series x that line begins "runs x", while the others
  // name two series.
  if (v2 > 0)
    line += std::string(" ") + dataset->series_names[v2];
  line += print_flags(opt, ci);
  return line;
}

void np_test_global(GtkWidget *, CalculatorWindow *cw) {
  const int p = gtk_notebook_get_current_page(GTK_NOTEBOOK(cw->notebook));
  // GTK reports -1 when the notebook has no page.
  if (p < 0 || p >= cw->page_count || cw->pages[p] == nullptr)
    return;
  int err = 0;
  const std::string line = np_test_command(cw->pages[p], &err);
  if (err) {
    gui_errmsg(err);
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0)
    return;
  err = run_np_line(line, prn);
  // A failed run ends here with its buffer destroyed, so it is neither shown nor recorded. On
  // success the buffer goes to the viewer instead.
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return;
  }
  g_autofree char *title = g_strdup_printf("vemzo: %s", _("nonparametric test"));
  view_buffer(prn, 78, 380, title, ROLE_PRINT, nullptr);
  // The line must be stored first, as the recording call takes no argument; it is skipped if
  // storing fails.
  if (lib_command_strcpy(line.c_str()) == 0)
    record_command_verbatim();
}
