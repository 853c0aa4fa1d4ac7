// The OK handlers of the p-value finder, the statistical tables and the
// random-variable window: one distribution at a time, worked out by the core
// library and shown in a text window, or added to the dataset as a series.
#include "dialogs/calculator.h"

#include <charconv>
#include <cmath>
#include <string>

#include <glib/gi18n.h>

#include "commands/genr_cmds.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/varlist.h"
#include "core/varname.h"
#include "core/vemzo.h"
#include "windows/viewers.h"

#include <vemzo/dataset.h>
#include <vemzo/distributions.h>
#include <vemzo/numlocale.h>
#include <vemzo/print.h>

namespace {

// Says how many leading entries of a page hold parameters and how each is checked. The extra entry
// (value, probability or name) comes directly after them, so count is also the index where
// read_page and get_random look for it: a binomial page has count 2 and its value in entries[2].
// The counts must agree with n_params in dist_pages, except for Durbin-Watson, whose entries
// dw_critical_values reads itself.
struct ParamKinds {
  int count;
  int kinds[2];
};

// The numeric kind of each parameter entry, by CalculatorDistribution.
ParamKinds param_kinds(int dist) {
  switch (dist) {
  case DIST_UNIFORM:
    return {2, {NUM_REAL, NUM_REAL}};
  case DIST_NORMAL:
    return {2, {NUM_REAL, NUM_POS_REAL}};
  case DIST_T:
  case DIST_CHISQ:
    return {1, {NUM_POS_INT, 0}};
  case DIST_F:
    return {2, {NUM_POS_INT, NUM_POS_INT}};
  case DIST_GAMMA:
  case DIST_WEIBULL:
    return {2, {NUM_POS_REAL, NUM_POS_REAL}};
  case DIST_BINOMIAL:
    return {2, {NUM_PROB, NUM_POS_INT}};
  case DIST_POISSON:
    return {1, {NUM_POS_REAL, 0}};
  default:
    return {0, {0, 0}};
  }
}

// The numeric kind of the p-value finder's "value" entry.
int value_kind(int dist) {
  switch (dist) {
  case DIST_NORMAL:
  case DIST_T:
    return NUM_REAL;
  case DIST_BINOMIAL:
  case DIST_POISSON:
    return NUM_NONNEG_INT;
  default:
    return NUM_POS_REAL;
  }
}

// entry_get_numeric_value's failure: -1 for the integer kinds, NaN else.
bool entry_failed(double x, int numeric_kind) {
  // A valid integer entry is 0 or more, so a negative number can only be the failure mark. A real
  // entry may really be -1, so there only NaN counts as failure.
  if (numeric_kind == NUM_NONNEG_INT || numeric_kind == NUM_POS_INT) {
    return x < 0;
  }
  return std::isnan(x);
}

// Gives null when the notebook shows no page of this window. *dist is written only on success, so
// the handlers test the pointer before they use the distribution.
CalculatorPage *showing_page(CalculatorWindow *cw, int *dist) {
  int page = gtk_notebook_get_current_page(GTK_NOTEBOOK(cw->notebook));
  if (page < 0 || page >= cw->page_count) {
    return nullptr;
  }
  *dist = calc_page_distribution(cw->kind, page);
  return cw->pages[page];
}

// x as the shortest text that reads back as the same double, whatever the
// locale, so that a logged command remakes exactly what the user asked for.
std::string exact_number(double x) {
  // The shortest form of a double takes far fewer than 64 characters, so the conversion cannot run
  // out of room. to_chars writes no terminating zero, hence the string made from the pointer
  // range.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, res.ptr);
}

// c arrives on the standard normal scale and is moved to the user's mean and deviation here. With
// mean 10, sd 2 and c = 1.96, the heading reads N(10, 4), because the second number is the
// variance, and the critical value shown is 1.96 * 2 + 10 = 13.92.
void show_critical_value_normal(const double *params, double a, double c, PrintBuffer *prn) {
  double mean = params[0], sd = params[1];
  if (mean == 0 && sd == 1) {
    pputs(prn, _("Standard normal distribution"));
  } else {
    pprintf(prn, "N(%g, %g)", mean, sd * sd);
    c = c * sd + mean;
  }
  pputs(prn, "\n ");
  pprintf(prn, _("right-tail probability = %g"), a);
  pputs(prn, "\n ");
  pprintf(prn, _("complementary probability = %g"), 1 - a);
  // From a = 0.5 upwards the doubled tail would be 1 or more, which is no useful probability, so
  // the line is left out.
  if (a < 0.5) {
    pputs(prn, "\n ");
    pprintf(prn, _("two-tailed probability = %g"), 2 * a);
  }
  pputs(prn, "\n\n ");
  pprintf(prn, _("Critical value = %g"), c);
  pputc(prn, '\n');
}

// Reads its two entries directly, since param_kinds lists no parameters for Durbin-Watson. The
// buffer is destroyed here only when the lookup fails; otherwise it is handed to view_buffer.
void dw_critical_values(CalculatorPage *page) {
  double n = entry_get_numeric_value(page->entries[0], NUM_POS_INT);
  if (n < 0) {
    return;
  }
  double k = entry_get_numeric_value(page->entries[1], NUM_POS_INT);
  if (k < 0) {
    return;
  }
  using dw_fn = int (*)(int, int, double *);
  auto lookup = reinterpret_cast<dw_fn>(gui_get_plugin_function("dw_lookup"));
  if (lookup == nullptr) {
    return; // the lookup has said why
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  double vals[4] = {0, 0, 0, 0};
  int err = lookup(static_cast<int>(n), static_cast<int>(k), vals);
  if (err != 0) {
    vemzo_print_destroy(prn);
    gui_errmsg(err);
    return;
  }
  // The n and k in the heading are the ones the lookup left in vals[2] and vals[3], not the
  // numbers typed.
  pprintf(prn, "%s, n = %d, k = %d\n\n", _("5% critical values for Durbin-Watson statistic"),
          static_cast<int>(vals[2]), static_cast<int>(vals[3]));
  pprintf(prn, "  dL = %6.4f\n", vals[0]);
  pprintf(prn, "  dU = %6.4f\n", vals[1]);
  view_buffer(prn, 77, 300, _("vemzo: critical values"), ROLE_STATS_CALC, nullptr);
}

// The parameters of a page, then its extra entry read as numeric_kind into
// *x; false when an entry was refused.
bool read_page(CalculatorPage *page, int dist, int numeric_kind, double params[2], double *x) {
  int np = 0;
  if (get_dist_entry_vector(page, dist, params, &np) != 0) {
    return false;
  }
  *x = entry_get_numeric_value(page->entries[np], numeric_kind);
  return !entry_failed(*x, numeric_kind);
}

} // namespace

int d_to_pdist(int dist) {
  // Indexed by CalculatorDistribution, so the order must follow that enum. A distribution added
  // before DIST_MAX needs its code at the same position here.
  static const int codes[DIST_MAX] = {D_UNIFORM, D_NORMAL,   D_STUDENT, D_CHISQ,   D_SNEDECOR,
                                      D_GAMMA,   D_BINOMIAL, D_POISSON, D_WEIBULL, D_DW};
  return (dist >= 0 && dist < DIST_MAX) ? codes[dist] : D_NONE;
}

// Stops at the first refused entry, so the user gets one warning at a time. *count is written only
// when all the parameters were accepted.
int get_dist_entry_vector(CalculatorPage *page, int dist, double params[2], int *count) {
  ParamKinds pk = param_kinds(dist);
  params[0] = params[1] = 0;
  for (int i = 0; i < pk.count; i++) {
    double x = entry_get_numeric_value(page->entries[i], pk.kinds[i]);
    if (entry_failed(x, pk.kinds[i])) {
      return 1;
    }
    params[i] = x;
  }
  *count = pk.count;
  return 0;
}

void get_pvalue(GtkWidget *, CalculatorWindow *cw) {
  int dist = -1;
  CalculatorPage *page = showing_page(cw, &dist);
  double params[2], x = 0;
  if (page == nullptr || !read_page(page, dist, value_kind(dist), params, &x)) {
    return;
  }
  if (dist == DIST_NORMAL) {
    // The normal p-value is looked up on the standard scale: 13 under mean 10 and sd 2 becomes
    // 1.5. The division is sound because the deviation entry only accepts numbers above 0.
    x = (x - params[0]) / params[1];
  }
  int code = d_to_pdist(dist);
  double pv = vemzo_get_pvalue(code, params, x);
  if (!std::isfinite(pv)) {
    errbox(_("Failed to compute p-value"));
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  print_pvalue(code, params, x, pv, prn);
  view_buffer(prn, 78, 200, _("vemzo: p-value"), ROLE_PVALUE, nullptr);
}

void get_critical(GtkWidget *, CalculatorWindow *cw) {
  int dist = -1;
  CalculatorPage *page = showing_page(cw, &dist);
  if (page == nullptr) {
    return;
  }
  // Must come before read_page, which would find no parameters for this page and take the sample
  // size in entries[0] for a probability.
  if (dist == DIST_DW) {
    dw_critical_values(page);
    return;
  }
  double params[2], a = 0;
  if (!read_page(page, dist, NUM_PROB, params, &a)) {
    return;
  }
  int code = d_to_pdist(dist);
  double c = vemzo_get_critval(code, params, a);
  if (!std::isfinite(c)) {
    errbox(_("Failed to compute critical value"));
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  if (dist == DIST_NORMAL) {
    show_critical_value_normal(params, a, c, prn);
  } else {
    print_critval(code, params, a, c, prn);
  }
  view_buffer(prn, 60, 200, _("vemzo: critical values"), ROLE_STATS_CALC, nullptr);
}

// Turns the page into a "series" command, runs it, and logs it only after it has succeeded. Each
// refusal or error returns early and leaves the window open, so the user can correct the entries
// and try again.
void get_random(GtkWidget *, CalculatorWindow *cw) {
  int dist = -1;
  CalculatorPage *page = showing_page(cw, &dist);
  double params[2];
  int np = 0;
  if (page == nullptr || get_dist_entry_vector(page, dist, params, &np) != 0) {
    return;
  }
  char *name = entry_box_get_trimmed_text(page->entries[np]);
  if (name == nullptr || *name == '\0') {
    g_free(name);
    warnbox(_("You must give a name for the variable"));
    return;
  }
  // Copied so that the GLib string can be freed at once; the later returns then have nothing to
  // release.
  std::string vname = name;
  g_free(name);
  if (gui_validate_varname(vname.c_str(), 11, cw->window) != 0) {
    return;
  }
  if (dist == DIST_UNIFORM && params[0] >= params[1]) {
    warnbox(_("Range is non-positive!"));
    return;
  }
  // One letter for each distribution from uniform to Weibull, in enum order. The range check below
  // keeps Durbin-Watson, which has no letter, from indexing past the end.
  static const char letters[] = {'u', 'N', 't', 'X', 'F', 'G', 'B', 'P', 'W'};
  if (dist < 0 || dist > DIST_WEIBULL) {
    return;
  }
  // A uniform series x from 0 to 1 gives the line "series x = randgen(u,0,1)". One-parameter
  // distributions leave out the second number, which is just the 0 that get_dist_entry_vector put
  // there.
  std::string args = exact_number(params[0]);
  if (np > 1) {
    args += "," + exact_number(params[1]);
  }
  vemzo_push_c_numeric_locale();
  int len =
      lib_command_sprintf("series %s = randgen(%c,%s)", vname.c_str(), letters[dist], args.c_str());
  vemzo_pop_c_numeric_locale();
  if (len >= VEMZO_MAXLINE) {
    return; // the refusal has been shown
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return;
  }
  int err = gui_run_genr(get_lib_cmdline(), dataset, 0, prn);
  if (err != 0) {
    errmsg_plus(err, vemzo_print_get_buffer(prn));
    vemzo_print_destroy(prn);
    return;
  }
  vemzo_print_destroy(prn);
  record_command_verbatim();
  populate_varlist();
  mark_dataset_as_modified();
  // Hidden first so that the window is out of view while the message shows. Destroying it comes
  // last because that runs calc_child_destroy, which frees cw.
  gtk_widget_hide(cw->window);
  infobox_printf(_("Generated series %s (ID %d)"), vname.c_str(),
                 current_series_index(dataset, vname.c_str()));
  gtk_widget_destroy(cw->window);
}
