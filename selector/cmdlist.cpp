// The selector's OK: its widgets are read into a SelectorState, the command list, option
// letters and values and the remembered choices are assembled from it, and the
// caller's callback runs only when nothing was refused.
#include "selector/cmdlist.h"

#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/vemzo.h"
#include "selector/estcontrols.h"
#include "selector/selector.h"
#include "selector/remembered.h"
#include "selector/varlists.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <glib.h>
#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include "vemzo/command.h"
#include "vemzo/errors.h"
#include "vemzo/genr.h"
#include "vemzo/model.h"
#include "vemzo/numlocale.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"

namespace {

// Codes of the GUI's list dialogs that this module tells apart.
constexpr int CODE_FUNCLIST = 354;
// The two copy codes bound an inclusive range, so export_code accepts 319, 329 and the codes
// between them.
constexpr int CODE_COPY_FIRST = 319;
constexpr int CODE_COPY_LAST = 329;
// Both the starting size of the command list buffer and the least amount by which add_to_cmdlist
// enlarges it.
constexpr size_t CMDLIST_CHUNK = 512;

// Stands in for g_try_realloc in add_to_cmdlist while it is not null; cmdlist_set_realloc sets it.
void *(*cmdlist_realloc)(void *, size_t) = nullptr;

bool in_set(int ci, std::initializer_list<int> set) {
  for (int c : set) {
    if (c == ci) {
      return true;
    }
  }
  return false;
}

// Codes whose first list holds regressors (the lists are remembered in xlist).
bool takes_regressors(int ci) {
  return selector_is_lag_code(ci) || in_set(ci, {CMD_ARIMA, CMD_DPANEL, CMD_WLS, CMD_ALAGSEL});
}

// For these codes first_list remembers the rows in veclist. It asks takes_regressors first, so a
// code that satisfied both tests would be stored in xlist instead.
bool endogenous_list_code(int ci) {
  return in_set(ci, {CMD_COINT, CMD_COINT2, CMD_VAR, CMD_VECM, CMD_VLAGSEL});
}

// For these codes second_list stores its rows in instlist and writes the dependent variable's lags
// ahead of the separator; parse_depvar_widget also fetches a second set of lag terms, for the
// instruments.
bool instrument_code(int ci) {
  return in_set(ci, {CMD_BIPROBIT, CMD_HECKIT, CMD_TSLS, CMD_IV_LIML, CMD_IV_GMM});
}

bool export_code(int ci) {
  return ci == CMD_EXPORT || (ci >= CODE_COPY_FIRST && ci <= CODE_COPY_LAST);
}

// For these codes print_list_element and row_text write series IDs even where a name is available.
bool numbers_only_code(int ci) {
  return ci == CMD_CONF_ELLIPSE || ci == CMD_TRACK_COEFFS || ci == CODE_FUNCLIST;
}

// One OK press in progress.
struct Assembly {
  Selector *sr;
  const SelectorState &st;
  std::vector<CmdlistMessage> *msgs;
  // parse_extra_widgets or parse_depvar_widget fills this. CMD_BIPROBIT uses it up right after the
  // dependent variable and CMD_HECKIT after the separator of the second list; both clear it, so
  // that the end of assemble_cmdlist does not write it twice.
  std::string hold;    // a piece that goes last (offset, censoring, second variable)
  std::string yx_lags; // the dependent variable's lag terms among regressors
  std::string yw_lags; // ... and among instruments
  // Stays -1 until parse_depvar_widget has accepted a dependent variable; midas_part and
  // second_list depend on that step having run.
  int y = -1;
  int order = 0; // remembered lag order for the end of the flow
  int n_xlist = 0, n_veclist = 0, n_instlist = 0, n_vecxlist = 0;
  // Keeps a run of failing add calls down to a single out-of-memory message.
  bool nomem_told = false;

  // Queues the text and marks the run as failed. A code that is already set survives, so a warning
  // cannot turn E_ALLOC into 1. Callers still have to return by themselves.
  void warn(const char *text) {
    msgs->push_back({CmdlistMessageKind::warning, text, 0});
    sr->error = sr->error ? sr->error : 1;
  }
  void error_box(const char *text) {
    msgs->push_back({CmdlistMessageKind::error, text, 0});
    sr->error = sr->error ? sr->error : 1;
  }
  // Unlike warn and error_box, this replaces whatever code was set before, and the same code
  // travels in the message for gui_errmsg.
  void core_error(int code) {
    msgs->push_back({CmdlistMessageKind::core_error, "", code});
    sr->error = code;
  }
  // Callers may ignore the result: a failure leaves E_ALLOC in sr->error, add_to_cmdlist then
  // refuses later pieces at once, and the checks of sr->error between the steps of
  // assemble_cmdlist end the run.
  int add(const std::string &text) {
    int err = add_to_cmdlist(sr, text.c_str());
    if (err && !nomem_told) {
      nomem_told = true;
      msgs->push_back({CmdlistMessageKind::nomem, "", E_ALLOC});
    }
    return err;
  }
  int add_series(const char *prefix, int v) {
    char buf[VNAMELEN + 16];
    print_list_element(sr->ci, buf, sizeof buf, prefix, v);
    return add(buf);
  }
  std::string series_text(const char *prefix, int v) const {
    char buf[VNAMELEN + 16];
    print_list_element(sr->ci, buf, sizeof buf, prefix, v);
    return buf;
  }
  bool opt(char c) const { return (sr->opts & vemzo_opt(c)) != 0; }
};

std::string printf_string(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The "%g" conversions follow the numeric locale, so callers that print fractions switch to the C
// locale around the call to get a decimal point rather than a comma.
std::string printf_string(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *s = g_strdup_vprintf(fmt, ap);
  va_end(ap);
  std::string ret(s);
  g_free(s);
  return ret;
}

// Rounds instead of truncating, so a spin value held as 2.9999999 gives 3 and not 2.
int spin_int(const ControlState &c) {
  return static_cast<int>(std::lround(c.value));
}

// A greyed-out control counts as absent here, so its value does not reach the options.
bool usable(const ControlState &c) {
  return c.kind != ControlKind::none && c.sensitive;
}

// Blanks between the numbers of a quantile list become commas (a matrix row).
std::string comma_separate_numbers(const std::string &s) {
  std::string out;
  bool pending = false;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      // Recomputed from the output for each blank, so a run of several blanks still ends in one
      // comma.
      pending = !out.empty() && out.back() != ',' && out.back() != '{';
      continue;
    }
    if (pending && c != ',' && c != '}') {
      out += ',';
    }
    pending = false;
    out += c;
  }
  return out;
}

// Element 0 of a list holds its length and the entries start at 1, so *pos begins at 0 and is
// advanced before the store. A null or full list drops the value without an error.
void store_in_list(int *list, int *pos, int v) {
  if (list != nullptr && *pos < list[0]) {
    list[++*pos] = v;
  }
}

// The lag-term text of one row: in a list with lags, the series' lag preference (" x(0 to -2)");
// otherwise " name" at lag 0 and " name(-k)" for a lag. Empty when memory runs out.
std::string row_text(const Assembly &a, const ListRowState &row) {
  // The preference string covers the lags of the series as a whole, so row.lag plays no part here.
  // A null result becomes an empty string, which first_list and second_list report as E_ALLOC.
  if (row.lag_context != 0 && row.v > 0) {
    char *s = get_lagpref_string(row.v, row.lag_context, a.sr);
    std::string ret = s != nullptr ? s : "";
    g_free(s);
    return ret;
  }
  // Lag 2 of a series x gives " x(-2)". Codes that take numbers skip this form and get the plain
  // ID below.
  if (row.lag > 0 && row.v > 0 && !numbers_only_code(a.sr->ci)) {
    return printf_string(" %s(-%d)", series_get_name(dataset, row.v), row.lag);
  }
  return a.series_text(" ", row.v);
}

// Tells three inputs apart: empty text leaves *given false, "NA" sets *given with NAN for no
// bound, and a number is returned as it is. An infinite number also comes back as NAN, meaning no
// bound on that side.
int tobit_bound(Assembly &a, const ControlState &c, double *x, bool *given) {
  *given = false;
  *x = NAN;
  std::string t = c.text;
  // g_strstrip edits the buffer in place and may put a NUL before the old end, which std::string
  // does not notice. Assigning from c_str() cuts the length back to the stripped text; the same
  // pair of lines recurs below for other entries.
  g_strstrip(t.data());
  t = t.c_str();
  if (t.empty()) {
    return 0;
  }
  if (t == "NA") {
    *given = true;
    return 0;
  }
  vemzo_push_c_numeric_locale();
  char *end = nullptr;
  double v = g_ascii_strtod(t.c_str(), &end);
  vemzo_pop_c_numeric_locale();
  // Refuses text without a number, text with a tail such as "1x", and a typed "nan", which would
  // otherwise be mistaken for the missing bound.
  if (end == t.c_str() || *end != '\0' || std::isnan(v)) {
    vemzo_errmsg_sprintf(_("'%s' -- number expected"), t.c_str());
    a.core_error(E_DATA);
    return E_DATA;
  }
  *given = true;
  *x = std::isinf(v) ? NAN : v;
  return 0;
}

int parse_tobit_bounds(Assembly &a) {
  double lo = 0, hi = NAN;
  bool lo_given = false, hi_given = false;
  // A failing bound has already put its code in sr->error through core_error, so that code is what
  // gets returned.
  if (tobit_bound(a, a.st.extra[0], &lo, &lo_given) ||
      tobit_bound(a, a.st.extra[1], &hi, &hi_given)) {
    return a.sr->error;
  }
  if (!lo_given) {
    lo = 0; // an empty left bound is the default of 0
  }
  // Left 0 with no right bound is the default case and sets no option. Left 0 with right 5 sets
  // both L and M, left 2 alone sets L, and left "NA" with right 5 sets M alone.
  bool set_lo = !std::isnan(lo) && (lo != 0 || !std::isnan(hi));
  if (set_lo) {
    set_optval_double(CMD_TOBIT, vemzo_opt('L'), lo);
    a.sr->opts |= vemzo_opt('L');
  }
  if (!std::isnan(hi)) {
    set_optval_double(CMD_TOBIT, vemzo_opt('M'), hi);
    a.sr->opts |= vemzo_opt('M');
  }
  // The bounds are remembered after both have parsed, so a refused entry leaves the earlier pair
  // in place. Either may be NAN, for no bound.
  tobit_lo = lo;
  tobit_hi = hi;
  return 0;
}

// Handles the extra controls of the commands that have no leading_ function or branch of their own
// in assemble_cmdlist. Depending on the command, the result goes into the list at once, into an
// option, or into hold for later.
int parse_extra_widgets(Assembly &a) {
  Selector *sr = a.sr;
  const SelectorState &st = a.st;
  const int ci = sr->ci;

  if (cluster_option_ok(ci)) {
    // OK may be pressed again after a refusal: C stands only for the clustering chosen now
    sr->opts &= ~vemzo_opt('C');
  }
  if (st.structure == DS_CROSS_SECTION && st.cluster_on && cluster_option_ok(ci)) {
    if (cluster_var[0] == '\0') {
      a.warn(_("You must select a cluster variable"));
      return sr->error;
    }
    set_optval_string(ci, vemzo_opt('C'), cluster_var);
    sr->opts |= vemzo_opt('C');
  }

  if (ci == CMD_QUANTREG) {
    std::string q = st.extra[0].text;
    g_strstrip(q.data());
    q = q.c_str();
    if (q.empty()) {
      a.warn(_("You must specify a quantile"));
      return sr->error;
    }
    // The typed numbers are wrapped as a matrix literal, so "0.25 0.5" becomes "{0.25,0.5}". The
    // matrix built from it serves as a check and is freed; it is the text that enters the command
    // list.
    std::string wrapped = comma_separate_numbers("{" + q + "}");
    int err = 0;
    Matrix *m = generate_matrix(wrapped.c_str(), dataset, &err);
    if (m == nullptr || err) {
      // A matrix may come back together with an error code, so it is released on this path too.
      // The core's error state is then cleared, since the warning reports the failure.
      vemzo_matrix_free(m);
      vemzo_error_clear();
      a.warn(_("Invalid quantile specification"));
      return sr->error;
    }
    vemzo_matrix_free(m);
    if (a.add(wrapped + " ")) {
      return sr->error;
    }
    if (usable(st.extra[1])) {
      set_optval_double(CMD_QUANTREG, vemzo_opt('I'), st.extra[1].value);
      sr->opts |= vemzo_opt('I');
    }
  } else if (ci == CMD_LOGISTIC || ci == CMD_FE_LOGISTIC) {
    if (usable(st.extra[1])) {
      set_optval_double(ci, vemzo_opt('M'), st.extra[1].value);
      sr->opts |= vemzo_opt('M');
    }
  } else if (ci == CMD_CONF_ELLIPSE) {
    if (st.extra[0].kind != ControlKind::none) {
      vemzo_push_c_numeric_locale();
      // The complement of the control's value is written: 0.95 gives "0.05". The six digits of
      // "%g" also hide the rounding residue of the subtraction.
      std::string s = printf_string("%g", 1 - st.extra[0].value);
      vemzo_pop_c_numeric_locale();
      a.add(s);
    }
  } else if (ci == CMD_TOBIT) {
    if (parse_tobit_bounds(a)) {
      return sr->error;
    }
  } else if (ci == CMD_REGULARIZED_LS) {
    if (pelka_fill_bundle(st.extra)) {
      a.core_error(E_ALLOC);
      return sr->error;
    }
  }

  // The commands listed here use extra[0] for a series or, with CMD_AR, for a lag list. The others
  // are finished at this point.
  if (!in_set(ci, {CMD_ANOVA, CMD_AR, CMD_BIPROBIT, CMD_DURATION, CMD_HECKIT, CMD_INTREG, CMD_WLS,
                   CMD_FACTORPLOT, CMD_FRISCHPLOT, CMD_THREEDPLOT, CMD_COUNTMOD, CMD_LOESS,
                   CMD_NADARWAT})) {
    return sr->error;
  }
  const ControlState &e = st.extra[0];
  bool empty = e.kind == ControlKind::none || e.text.empty();
  if (ci == CMD_AR) {
    std::string t = e.text;
    g_strstrip(t.data());
    t = t.c_str();
    if (t.empty()) {
      a.warn(_("You must specify a list of lags"));
      return sr->error;
    }
    // arma_lag_string is used just to validate. The stripped text itself is remembered and
    // written, so "1 2 4" enters the list as "1 2 4 ; " without the braces that the function would
    // add.
    std::string check;
    if (arma_lag_string(&check, t.c_str())) {
      a.warn(printf_string(_("Invalid lag list: %s (the lags must be integers of 1 or more)"),
                           t.c_str())
                 .c_str());
      return sr->error;
    }
    remembered_set_string(&arlags, t.c_str());
    a.add(t + " ; ");
    return sr->error;
  }
  if (empty) {
    switch (ci) {
    // The censoring and offset variables are optional, so an empty entry is accepted here; the
    // remaining codes get a warning and stop.
    case CMD_DURATION:
    case CMD_COUNTMOD:
      return 0;
    case CMD_WLS:
      a.warn(_("You must select a weight variable"));
      break;
    case CMD_HECKIT:
      a.warn(_("You must specify a selection variable"));
      break;
    case CMD_BIPROBIT:
      a.warn(_("You must specify a second dependent variable"));
      break;
    case CMD_INTREG:
      a.warn(_("You must specify an upper bound variable"));
      break;
    case CMD_ANOVA:
      a.warn(_("You must specify a treatment variable"));
      break;
    case CMD_LOESS:
    case CMD_NADARWAT:
      a.warn(_("You must specify an independent variable"));
      break;
    default:
      a.warn("You must select a Y-axis variable");
      break;
    }
    return sr->error;
  }
  // The ID comes from the data attached to the entry, not from the name shown in it.
  const int v = e.series;
  switch (ci) {
  // The dependent variable has already been written for this command, hence the leading blank. For
  // CMD_WLS below the order is reversed: the weight goes first and brings a trailing blank.
  case CMD_ANOVA:
    a.add_series(" ", v);
    break;
  case CMD_WLS:
    a.add_series(nullptr, v);
    a.add(" ");
    wtvar = v;
    break;
  case CMD_FACTORPLOT:
  case CMD_FRISCHPLOT:
  case CMD_THREEDPLOT:
    a.add_series(nullptr, v);
    a.add(" ");
    break;
  // parse_depvar_widget has just written the lower bound, so the two bounds stand side by side, as
  // in "lo hi ".
  case CMD_INTREG:
    a.add_series(" ", v);
    a.add(" ");
    hivar = v;
    break;
  // The offset has to follow the regressors, which are not written yet, so it waits in hold
  // together with its separator. CMD_DURATION does the same with the censoring variable.
  case CMD_COUNTMOD:
    a.hold = a.series_text(" ; ", v);
    offvar = v;
    break;
  case CMD_DURATION:
    a.hold = a.series_text(" ; ", v);
    censvar = v;
    break;
  case CMD_HECKIT:
    a.hold = a.series_text(" ", v);
    selvar = v;
    break;
  default: // second dependent variable, independent variable of the smoothers
    a.hold = a.series_text(" ", v);
    if (ci == CMD_BIPROBIT) {
      y2var = v;
    }
    break;
  }
  return sr->error;
}

// The dependent variable's lag terms in context into *out ("" when its lags are off): false
// when memory ran out.
bool lag_terms(Assembly &a, int y, int context, std::string *out) {
  out->clear();
  if (!lags_enabled_for_context(context)) {
    return true;
  }
  char *s = get_lagpref_string(y, context, a.sr);
  // A null string can mean either that no lags are chosen or that memory ran out. Asking for the
  // raw preference tells them apart: if it holds a list or a nonzero limit, there was something to
  // write and the null was a failure.
  if (s == nullptr) {
    int lmin = 0, lmax = 0;
    const int *list = nullptr;
    get_lag_preference(y, &lmin, &lmax, &list, context, a.sr);
    if (list != nullptr || lmin != 0 || lmax != 0) {
      a.core_error(E_ALLOC);
      return false;
    }
    return true; // no lags: nothing to write
  }
  *out = s;
  g_free(s);
  return true;
}

// Besides writing the variable, this sets a.y and fetches its lag terms, which second_list and the
// end of assemble_cmdlist place later. It must therefore run before either of them.
int parse_depvar_widget(Assembly &a) {
  Selector *sr = a.sr;
  const int ci = sr->ci;
  if (a.st.depvar < 0) {
    switch (ci) {
    case CMD_INTREG:
      a.warn(_("You must select a lower bound variable"));
      break;
    case CMD_SCATTERS:
      a.warn(_("You must select a Y-axis variable"));
      break;
    case CMD_SCATTERPLOT:
    case CMD_IMPULSEPLOT:
    case CMD_THREEDPLOT:
      a.warn(_("You must select an X-axis variable"));
      break;
    default:
      a.warn(_("You must select a dependent variable"));
      break;
    }
    return sr->error;
  }
  a.y = a.st.depvar;
  // For these plots the chosen variable is the X axis and belongs after the listed series, so it
  // is held back instead of written.
  if (ci == CMD_SCATTERPLOT || ci == CMD_IMPULSEPLOT) {
    a.hold = a.series_text(" ", a.y);
  } else {
    a.add_series(nullptr, a.y);
    // The second dependent variable was put in hold by parse_extra_widgets, which ran earlier.
    // Written here it gives "y1 y2".
    if (ci == CMD_BIPROBIT) {
      a.add(a.hold);
      a.hold.clear();
    }
  }
  const bool ts = a.st.structure == 1 || a.st.structure == 2 || a.st.structure == 6;
  // CMD_DPANEL writes its own order from extra[0] and midas_part writes the lags for CMD_MIDASREG,
  // so fetching lag terms here would put them in the list twice.
  if (ts && (selector_is_lag_code(ci) || ci == CMD_ALAGSEL) && ci != CMD_DPANEL &&
      ci != CMD_MIDASREG) {
    if (!lag_terms(a, a.y, LAG_CTX_Y_X, &a.yx_lags)) {
      return sr->error;
    }
    if (instrument_code(ci) && !lag_terms(a, a.y, LAG_CTX_Y_W, &a.yw_lags)) {
      return sr->error;
    }
  }
  // With the box unticked, default_y goes back to -1, so an earlier default does not outlive the
  // user's choice.
  if (a.st.has_default_check) {
    default_y = a.st.default_active ? a.y : -1;
  }
  if (ci == CMD_INTREG) {
    lovar = a.y;
  }
  return sr->error;
}

// Here the first list widget is a single entry holding one series. ID 0 stands for an empty entry,
// which is refused except for CMD_ANOVA.
int parse_third_var_slot(Assembly &a) {
  const int ci = a.sr->ci;
  if (a.st.rvars1_entry && a.st.rvars1_entry_series > 0) {
    a.add_series(" ", a.st.rvars1_entry_series);
    return 0;
  }
  if (ci == CMD_ANOVA) {
    return 0; // the block variable is optional
  }
  if (ci == CMD_THREEDPLOT) {
    a.warn(_("You must select a Z-axis variable"));
  } else if (in_set(ci, {CMD_FACTORPLOT, CMD_GR_FBOX, CMD_FSUMMARY})) {
    a.warn(_("You must select a factor variable"));
  } else {
    a.warn(_("You must select a control variable"));
  }
  return a.sr->error;
}

// Spin values 2, 1 and 1 give "2 1 1 ; ". Specific lags take the place of the first or last
// number, so an AR entry of "1,4" gives "{1 4} 1 1 ; ". The seasonal part, when present, follows
// as a second group.
void leading_arima(Assembly &a) {
  const SelectorState &st = a.st;
  // Both remembered lag texts are reset first, so that afterwards they reflect just the entries
  // accepted in this run.
  remembered_set_string(&arlags, nullptr);
  remembered_set_string(&malags, nullptr);
  std::string piece;
  if (st.extra[3].kind == ControlKind::entry && st.extra[3].sensitive) {
    if (arma_lag_string(&piece, st.extra[3].text.c_str())) {
      a.warn(printf_string(_("Invalid AR lags: %s (the lags must be integers of 1 or more)"),
                           st.extra[3].text.c_str())
                 .c_str());
      return;
    }
    a.add(piece);
    remembered_set_string(&arlags, st.extra[3].text.c_str());
  } else {
    arma_p = spin_int(st.extra[0]);
    a.add(printf_string("%d ", arma_p));
  }
  arima_d = spin_int(st.extra[1]);
  a.add(printf_string("%d ", arima_d));
  if (st.extra[4].kind == ControlKind::entry && st.extra[4].sensitive) {
    if (arma_lag_string(&piece, st.extra[4].text.c_str())) {
      a.warn(printf_string(_("Invalid MA lags: %s (the lags must be integers of 1 or more)"),
                           st.extra[4].text.c_str())
                 .c_str());
      return;
    }
    // The piece from arma_lag_string already ends in a blank, so this yields "{1 4} ; ".
    a.add(piece + "; ");
    remembered_set_string(&malags, st.extra[4].text.c_str());
  } else {
    arma_q = spin_int(st.extra[2]);
    a.add(printf_string("%d ; ", arma_q));
  }
  if (st.extra[5].kind != ControlKind::none && st.extra[6].kind != ControlKind::none &&
      st.extra[7].kind != ControlKind::none) {
    arma_P = spin_int(st.extra[5]);
    arima_D = spin_int(st.extra[6]);
    arma_Q = spin_int(st.extra[7]);
    // Three zeros write nothing. One positive value is enough to write the whole group, as in "0 1
    // 1 ; ", because the positions carry the meaning.
    if (arma_P > 0 || arima_D > 0 || arma_Q > 0) {
      a.add(printf_string("%d %d %d ; ", arma_P, arima_D, arma_Q));
    }
  }
}

void leading_var(Assembly &a) {
  Selector *sr = a.sr;
  const SelectorState &st = a.st;
  // Lags chosen in the lags dialog: specific lags, or a range that does not start at lag 1
  // (which no lag order can say); otherwise the lag-order spin.
  const int *laglist = get_VAR_lags_list();
  // Declared outside the block because laglist may point into it until the text has been made.
  std::vector<int> range;
  if (laglist == nullptr) {
    int lmin = 0, lmax = 0;
    const int *none = nullptr;
    get_lag_preference(-1, &lmin, &lmax, &none, LAG_CTX_VAR, nullptr);
    // Builds a list in the library's layout, count first: limits 3 and 5 give {3, 3, 4, 5}. A
    // range starting at 1 is left to the lag-order spin.
    if (lmin > 1 && lmax >= lmin) {
      range.push_back(lmax - lmin + 1);
      for (int k = lmin; k <= lmax; k++) {
        range.push_back(k);
      }
      laglist = range.data();
    }
  }
  if (laglist != nullptr) {
    int err = 0;
    char *text = vemzo_list_to_lags_string(laglist, &err);
    if (text == nullptr) {
      a.core_error(err ? err : E_ALLOC);
      return;
    }
    a.add(text);
    g_free(text);
    // With specific lags there is no single order, so remember_options stores 0 as the default
    // order for CMD_VAR and CMD_VECM.
    a.order = 0;
  } else {
    a.order = spin_int(st.extra[0]);
    // No trailing blank is written, since the rank and the series that follow bring their own
    // leading blank.
    a.add(printf_string("%d", a.order));
  }
  if (sr->ci == CMD_VECM) {
    jrank = spin_int(st.extra[1]);
    a.add(printf_string(" %d", jrank));
  }
  if (sr->ci == CMD_VAR && st.hccb_present && st.hccb_sensitive && st.hccb_active == 1) {
    sr->opts |= vemzo_opt('H');
  }
  if (sr->ci == CMD_COINT && usable(st.extra[7])) {
    const char *crit = st.extra[7].active == 1   ? "BIC"
                       : st.extra[7].active == 2 ? "tstat"
                                                 : nullptr;
    // sr->extra_data is owned by the selector and allocated with GLib, so the previous value is
    // freed before it is replaced. Choices other than 1 and 2 leave it null.
    g_free(sr->extra_data);
    sr->extra_data = crit != nullptr ? g_strdup(crit) : nullptr;
  }
}

void first_list(Assembly &a) {
  Selector *sr = a.sr;
  const SelectorState &st = a.st;
  const int ci = sr->ci;
  // n counts all rows, including placeholders, and serves the checks on how much was selected.
  // entries leaves the placeholders out and sizes the remembered list, because those rows are not
  // written.
  const int n = st.has_rvars1 ? static_cast<int>(st.rows1.size()) : 0;
  int entries = 0;
  for (const ListRowState &r : st.rows1) {
    entries += r.placeholder ? 0 : 1;
  }
  if (!st.has_rvars1) {
    entries = 0;
  }

  if (ci == CMD_SCATTERS) {
    if (n == 0) {
      a.core_error(E_PARSE);
      return;
    }
    // The Y variable has already been written, and the separator divides it from the series of
    // this list.
    a.add(" ;");
  }
  if (in_set(ci, {CMD_COINT, CMD_COINT2, CMD_VECM}) && n < 2) {
    a.warn(_("You must select two or more endogenous variables"));
    return;
  }
  if (in_set(ci, {CMD_VAR, CMD_VLAGSEL}) && n < 1) {
    a.warn(_("You must select a dependent variable"));
    return;
  }
  int *store = nullptr;
  if (takes_regressors(ci)) {
    // The three commands named here can run without regressors, so an empty list passes.
    if (n == 0 && !in_set(ci, {CMD_ARIMA, CMD_ALAGSEL, CMD_GARCH})) {
      a.warn(_("You must specify an independent variable"));
      return;
    }
    store = remembered_resize_list(&xlist, entries);
  } else if (endogenous_list_code(ci)) {
    store = remembered_resize_list(&veclist, entries);
  }
  if (export_code(ci) && n == sr->n_left) {
    return; // every series: an empty list says so
  }
  sr->n_left = 0;
  int pos = 0, listed = 0;
  if (st.has_rvars1) {
    for (const ListRowState &r : st.rows1) {
      if (r.placeholder) {
        continue;
      }
      std::string text = row_text(a, r);
      // An empty text would mean losing a series from the command unnoticed, so the run is stopped
      // instead.
      if (text.empty()) {
        a.core_error(E_ALLOC);
        return;
      }
      if (a.add(text)) {
        return;
      }
      store_in_list(store, &pos, r.v);
      listed++;
    }
  }
  // Adds series 0 after the regressors unless option N is set, the letter that remember_options
  // reads as no constant. Without any written regressor nothing is added.
  if ((ci == CMD_ARIMA || ci == CMD_ALAGSEL) && listed > 0 && !a.opt('N')) {
    a.add(" 0");
  }
}

void midas_part(Assembly &a) {
  Selector *sr = a.sr;
  const SelectorState &st = a.st;
  // The range test comes first because series_get_name is then asked for the dependent variable.
  // An order of 0 writes nothing, 1 writes " y(-1)" and 4 writes " y(-1 to -4)".
  if (st.extra[0].kind != ControlKind::none && a.y > 0 && a.y < dataset->series_count) {
    const int k = spin_int(st.extra[0]);
    const char *yname = series_get_name(dataset, a.y);
    if (k == 1) {
      a.add(printf_string(" %s(-1)", yname));
    } else if (k > 1) {
      a.add(printf_string(" %s(-1 to -%d)", yname, k));
    }
    mds_order = k;
  }
  if (st.midas.empty()) {
    a.warn(_("You must specify at least one MIDAS term"));
    return;
  }
  const size_t nt = st.midas.size();
  // Zero-filled memory leaves list_name empty for terms that name a series by ID.
  auto *terms = static_cast<MidasTermSpec *>(g_try_malloc0(nt * sizeof(MidasTermSpec)));
  if (terms == nullptr) {
    a.msgs->push_back({CmdlistMessageKind::nomem, "", E_ALLOC});
    sr->error = E_ALLOC;
    return;
  }
  for (size_t i = 0; i < nt; i++) {
    const MidasRowState &r = st.midas[i];
    MidasTermSpec &t = terms[i];
    // Each element carries the total, so code that receives the bare pointer in extra_data can
    // learn the array's length from the first one.
    t.n_terms = static_cast<int>(nt);
    // A negative ID marks a row that refers to a named list instead of a single series.
    if (r.series < 0) {
      g_strlcpy(t.list_name, r.name.c_str(), sizeof t.list_name);
      t.series = 0;
    } else {
      t.series = r.series;
    }
    t.n_periods = r.m;
    t.term_type = r.type;
    t.min_lag = r.min_lag;
    t.max_lag = r.max_lag;
    t.n_params = r.n_params;
  }
  g_free(sr->extra_data);
  sr->extra_data = terms;
  // The first term alone supplies the remembered settings; terms cannot be empty here, as that
  // case was refused above.
  mds_quad[0] = terms[0].min_lag;
  mds_quad[1] = terms[0].max_lag;
  mds_quad[2] = terms[0].term_type;
  mds_quad[3] = terms[0].n_params;
  g_strlcpy(mds_listname, terms[0].list_name, sizeof mds_listname);
}

void restricted_second_list(Assembly &a) {
  std::vector<int> unres, res;
  // Each row is a term of its own here: a lag row becomes its lag series.
  for (const ListRowState &r : a.st.rows2) {
    int v = r.v;
    // The rows are sorted into two groups before any series is written, so an unknown mark or a
    // failed lag stops the run without leaving part of the groups in the list.
    if (r.status != "U" && r.status != "R") {
      a.core_error(E_DATA);
      return;
    }
    if (r.lag > 0) {
      v = laggenr(r.v, r.lag, dataset);
      if (v < 0) {
        a.core_error(E_DATA);
        return;
      }
    }
    (r.status == "U" ? unres : res).push_back(v);
  }
  for (int v : unres) {
    a.add_series(" ", v);
  }
  // Rows x1 U, x2 R and x3 U give " x1 x3 ; x2". Without restricted rows the second separator is
  // left out.
  if (!res.empty()) {
    a.add(" ;");
    for (int v : res) {
      a.add_series(" ", v);
    }
  }
  // The remembered length counts the separator as an entry. Two unrestricted series and one
  // restricted series give 2 + 1 + 1 = 4, stored as {4, x1, x3, VEMZO_LISTSEP, x2}.
  int n = static_cast<int>(unres.size() + (res.empty() ? 0 : res.size() + 1));
  int *l = remembered_resize_list(&vecxlist, n);
  if (l != nullptr) {
    int pos = 0;
    for (int v : unres) {
      l[++pos] = v;
    }
    if (!res.empty()) {
      l[++pos] = VEMZO_LISTSEP;
      for (int v : res) {
        l[++pos] = v;
      }
    }
  }
}

void second_list(Assembly &a) {
  Selector *sr = a.sr;
  const SelectorState &st = a.st;
  const int ci = sr->ci;
  const int n = st.has_rvars2 ? static_cast<int>(st.rows2.size()) : 0;
  int entries = 0;
  for (const ListRowState &r : st.rows2) {
    entries += r.placeholder ? 0 : 1;
  }
  // An empty second list is an error for the instrument commands and CMD_HECKIT. Elsewhere it is
  // simply omitted, separator included, and any pending lag terms are left for the end of
  // assemble_cmdlist.
  if (n == 0) {
    if (in_set(ci, {CMD_TSLS, CMD_IV_LIML, CMD_IV_GMM})) {
      a.warn(_("You must specify a set of instrumental variables"));
    } else if (ci == CMD_HECKIT) {
      a.warn(_("You must specify regressors for the selection equation"));
    }
    return;
  }
  const bool inst = instrument_code(ci);
  int *store = inst ? remembered_resize_list(&instlist, entries) : nullptr;
  if (inst) {
    // These lags are regressors and so must precede the separator. Clearing them keeps the end of
    // assemble_cmdlist from adding them again, and lets the instrument lags take their turn there.
    a.add(a.yx_lags);
    a.yx_lags.clear();
    if (ci == CMD_HECKIT) {
      a.add(" ;");
      // The selection variable opens the second equation, giving " ; sel z1 z2" for regressors z1
      // and z2.
      a.add(a.hold);
      a.hold.clear();
    } else {
      a.add(" ;");
    }
  } else {
    a.add(" ;");
  }
  if ((ci == CMD_VECM || ci == CMD_COINT2) && st.rvars2_status) {
    restricted_second_list(a);
    return;
  }
  if (!inst) {
    store = remembered_resize_list(&vecxlist, entries);
  }
  int pos = 0;
  for (const ListRowState &r : st.rows2) {
    // The current value of the dependent variable is refused as an instrument, while its lags,
    // with r.lag above 0, are allowed.
    if (in_set(ci, {CMD_TSLS, CMD_IV_LIML, CMD_IV_GMM}) && r.v == a.y && r.lag == 0) {
      a.error_box(_("You can't use the dependent variable as an instrument"));
      return;
    }
    if (r.placeholder) {
      continue;
    }
    std::string text = row_text(a, r);
    if (text.empty()) {
      a.core_error(E_ALLOC);
      return;
    }
    if (a.add(text)) {
      return;
    }
    store_in_list(store, &pos, r.v);
  }
}

// Runs after the list is complete and free of errors, so a refused press does not change these
// defaults.
void remember_options(Assembly &a) {
  Selector *sr = a.sr;
  const int ci = sr->ci;
  if (in_set(ci, {CMD_VAR, CMD_VECM, CMD_VLAGSEL})) {
    want_seasonals = a.opt('D');
  }
  if (ci == CMD_VAR || ci == CMD_VECM) {
    default_order = a.order;
  } else if (ci == CMD_ARCH) {
    default_order = 0;
  }
  if (ci == CMD_VAR || ci == CMD_VLAGSEL) {
    vartrend = a.opt('T');
  }
  if (ci == CMD_LOGIT || ci == CMD_PROBIT) {
    lp_pvals = a.opt('P');
  }
  if (ci == CMD_DPANEL) {
    dpd_2step = a.opt('T');
    dpd_asy = a.opt('A');
    dpd_dpd = a.opt('X');
    dpd_coll = a.opt('C');
  }
  if ((ci == CMD_LOESS || ci == CMD_NADARWAT) && a.st.extra[0].kind != ControlKind::none) {
    np_xvar = a.st.extra[0].series;
  }
  if (ci == CMD_ARIMA) {
    // Options N, G and Y each switch something off, so the remembered flags are their negation.
    arma_const = !a.opt('N');
    arma_hessian = !a.opt('G');
    arima_xdiff = !a.opt('Y');
    arma_x12 = a.opt('X');
  }
  if (ci == CMD_GARCH) {
    garch_const = !a.opt('N');
  }
  verbose = a.opt('V');
  // Option E is kept for this command only together with U; on its own it is removed before the
  // callback sees the options.
  if (ci == CMD_PANEL && a.opt('E') && !a.opt('U')) {
    sr->opts &= ~vemzo_opt('E');
  }
}

void option_fixups(Assembly &a) {
  Selector *sr = a.sr;
  if (sr->ci == CMD_PANEL) {
    return;
  }
  // The greyed-out Hessian check stands for option G (covariance not from the Hessian):
  // that is the letter a setting the user cannot change must not carry.
  if (sr->ci == CMD_ARIMA && a.st.hess_present && !a.st.hess_sensitive) {
    sr->opts &= ~vemzo_opt('G');
  }
  // As with the Hessian check above, a greyed-out control must not leave its letter in the
  // options.
  if (sr->ci == CMD_CORR && a.st.extra[0].kind != ControlKind::none && !a.st.extra[0].sensitive) {
    sr->opts &= ~vemzo_opt('N');
  }
}

} // namespace

int cmdlist_takes_regressors(int ci) {
  return takes_regressors(ci);
}

// Passing null brings back g_try_realloc. A replacement must cope with a block obtained from
// g_try_malloc, and its result must suit g_free, because assemble_cmdlist allocates and frees the
// buffer that way.
void cmdlist_set_realloc(void *(*fn)(void *, size_t)) {
  cmdlist_realloc = fn;
}

int add_to_cmdlist(Selector *sr, const char *text) {
  // Running out of memory is final for a run: once E_ALLOC is set, later pieces are refused, so
  // the list cannot continue with a gap. Other error codes do not block adding.
  if (sr->error == E_ALLOC || sr->cmdlist == nullptr) {
    sr->error = E_ALLOC;
    return E_ALLOC;
  }
  const size_t len = strlen(text);
  // The extra 1 is for the terminating NUL. With 500 characters in a 512-byte buffer, a piece of
  // 20 needs 521, so the buffer grows to 1024; a piece larger than a chunk gets exactly what it
  // needs.
  if (sr->cmdlen + len + 1 > sr->cmdsize) {
    size_t need = sr->cmdlen + len + 1;
    size_t grow = sr->cmdsize + CMDLIST_CHUNK;
    size_t size = need > grow ? need : grow;
    void *p = cmdlist_realloc != nullptr ? cmdlist_realloc(sr->cmdlist, size)
                                         : g_try_realloc(sr->cmdlist, size);
    if (p == nullptr) {
      // never go on with a list that lost a piece
      sr->error = E_ALLOC;
      return E_ALLOC;
    }
    sr->cmdlist = static_cast<char *>(p);
    sr->cmdsize = size;
  }
  // Copies the NUL as well, so the list is a complete string after each call. cmdlen leaves the
  // NUL out, and the next piece overwrites it.
  memcpy(sr->cmdlist + sr->cmdlen, text, len + 1);
  sr->cmdlen += len;
  return 0;
}

void print_list_element(int ci, char *buf, size_t size, const char *prefix, int v) {
  const char *pre = prefix != nullptr ? prefix : "";
  // Series 0 and IDs outside the dataset are printed as numbers, so a bad ID does not reach
  // series_get_name. g_snprintf cuts off text that does not fit and still terminates it.
  if (!numbers_only_code(ci) && dataset != nullptr && v > 0 && v < dataset->series_count) {
    g_snprintf(buf, size, "%s%s", pre, series_get_name(dataset, v));
  } else {
    g_snprintf(buf, size, "%s%d", pre, v);
  }
}

// Does the work of Assembly::add_series without queuing a message; a caller must look at the
// returned code.
int cmdlist_append_series(Selector *sr, const char *prefix, int v) {
  char buf[VNAMELEN + 16];
  print_list_element(sr->ci, buf, sizeof buf, prefix, v);
  return add_to_cmdlist(sr, buf);
}

// Empty text gives "0 ", "1,4" gives "{1 4} ", and a name such as mylags gives "mylags ". *out is
// written just on success, and the trailing blank lets callers append the next piece directly.
int arma_lag_string(std::string *out, const char *text) {
  while (*text == ' ' || *text == '\t') {
    text++;
  }
  std::string s;
  if (*text == '\0') {
    *out = "0 ";
    return 0;
  }
  const bool named = g_ascii_isalpha(*text);
  if (named) {
    // a vector defined elsewhere: one name only
    for (const char *p = text; *p != '\0'; p++) {
      // A blank is accepted only if nothing but blanks follows it, so "mylags " passes and "my
      // lags" does not.
      if (!g_ascii_isalnum(*p) && *p != '_' && !(*p == ' ' && p[strspn(p, " ")] == '\0')) {
        return E_DATA;
      }
    }
    s = std::string(text) + " ";
  } else {
    std::string inner = text;
    if (inner[0] == '{') {
      // A lone "{" fails this test too, which guarantees at least two characters for the substr
      // call below.
      if (inner.back() != '}') {
        return E_DATA;
      }
      inner = inner.substr(1, inner.size() - 2);
    }
    for (char &c : inner) {
      c = c == ',' ? ' ' : c;
    }
    gchar **toks = g_strsplit_set(inner.c_str(), " \t", -1);
    int n = 0;
    bool ok = true;
    for (gchar **t = toks; *t != nullptr && ok; t++) {
      // Neighbouring blanks and commas produce empty tokens, which are skipped without being
      // counted.
      if (**t == '\0') {
        continue;
      }
      char *end = nullptr;
      long k = strtol(*t, &end, 10);
      // The whole token must be a number from 1 to 10000, so "0", "-2" and "1.5" are refused.
      ok = *end == '\0' && k >= 1 && k <= 10000;
      n++;
    }
    g_strfreev(toks);
    // A count of zero catches input such as "{}" or ",", where there is no token to fail.
    if (!ok || n == 0) {
      return E_DATA;
    }
    s = text[0] == '{' ? std::string(text) + " " : "{" + std::string(text) + "} ";
    for (char &c : s) {
      c = c == ',' ? ' ' : c;
    }
  }
  *out = s;
  return 0;
}

// Position i of the mask stands for lag i + 1, so "1011" gives {3, 1, 3, 4}. A null mask gives an
// empty list, and a failed append gives null.
int *lag_list_from_mask(const char *mask, int n) {
  int *list = vemzo_list_new(0);
  (void)n; // the list grows as needed
  if (list == nullptr || mask == nullptr) {
    return list;
  }
  for (int i = 0; mask[i] != '\0'; i++) {
    if (mask[i] == '1' && vemzo_list_append_term(&list, i + 1) == nullptr) {
      return nullptr;
    }
  }
  return list;
}

int assemble_cmdlist(Selector *sr, const SelectorState &st, std::vector<CmdlistMessage> *msgs) {
  const int ci = sr->ci;
  Assembly a{sr, st, msgs, {}, {}, {}};
  // These codes return before anything is reset, so the error code and command list already in sr
  // stay as they were.
  if (ci == CODE_FUNCLIST || ci == CMD_EDIT_PACKAGE_LIST) {
    return 0;
  }
  sr->error = 0;
  // Each press starts from an empty list, so nothing remains from an earlier refused one.
  g_free(sr->cmdlist);
  sr->cmdlen = 0;
  sr->cmdlist = static_cast<char *>(g_try_malloc(CMDLIST_CHUNK));
  if (sr->cmdlist == nullptr) {
    sr->cmdsize = 0;
    sr->error = E_ALLOC;
    msgs->push_back({CmdlistMessageKind::nomem, "", E_ALLOC});
    return sr->error;
  }
  sr->cmdlist[0] = '\0';
  sr->cmdsize = CMDLIST_CHUNK;

  if (ci == CMD_ANOVA) {
    // The order of the calls is the order of the command: response, treatment, then the optional
    // block variable. Each step runs only if the one before it succeeded.
    if (!parse_depvar_widget(a) && !parse_extra_widgets(a)) {
      parse_third_var_slot(a);
    }
    return sr->error;
  }
  // The lower bound has to be written before the upper one, so the dependent variable is handled
  // here and left out of the general step below.
  if (ci == CMD_INTREG) {
    if (!parse_depvar_widget(a)) {
      parse_extra_widgets(a);
    }
  } else if (ci == CMD_ARIMA || ci == CMD_ALAGSEL) {
    leading_arima(a);
  } else if (ci == CMD_ARCH) {
    a.add(printf_string("%d ", spin_int(st.extra[0])));
  } else if (ci == CMD_GARCH) {
    garch_p = spin_int(st.extra[0]);
    garch_q = spin_int(st.extra[1]);
    a.add(printf_string("%d %d ; ", garch_p, garch_q));
  } else if (ci == CMD_DPANEL) {
    dpd_p = static_cast<unsigned char>(spin_int(st.extra[0]));
    a.add(printf_string("%d ; ", dpd_p));
  } else if (in_set(ci, {CMD_VAR, CMD_VECM, CMD_VLAGSEL, CMD_COINT, CMD_COINT2})) {
    leading_var(a);
  } else {
    parse_extra_widgets(a);
  }
  // The branches above mostly ignore what add returns, so this is where their failures end the
  // run.
  if (sr->error) {
    return sr->error;
  }
  if (st.has_depvar && ci != CMD_INTREG && parse_depvar_widget(a)) {
    return sr->error;
  }
  // These commands finish with a single third variable and have no lists to read.
  if (in_set(ci, {CMD_FACTORPLOT, CMD_FRISCHPLOT, CMD_GR_FBOX, CMD_THREEDPLOT, CMD_FSUMMARY})) {
    parse_third_var_slot(a);
    return sr->error;
  }
  if (!st.rvars1_entry) {
    first_list(a);
  }
  if (sr->error) {
    return sr->error;
  }
  if (ci == CMD_MIDASREG) {
    midas_part(a);
    if (sr->error) {
      return sr->error;
    }
  }
  if (in_set(ci, {CMD_BIPROBIT, CMD_COINT2, CMD_HECKIT, CMD_TSLS, CMD_VAR, CMD_VECM, CMD_VLAGSEL,
                  CMD_IV_LIML, CMD_IV_GMM})) {
    second_list(a);
    if (sr->error) {
      return sr->error;
    }
  }
  if (!a.hold.empty()) {
    a.add(a.hold);
  } else if (!a.yx_lags.empty()) {
    // By now the second list, if there was one, has taken the regressor lags. The instrument lags
    // can therefore go last, directly after the instruments.
    a.add(a.yx_lags);
  } else if (!a.yw_lags.empty()) {
    a.add(a.yw_lags);
  }
  if (ci == CMD_LOESS) {
    vemzo_push_c_numeric_locale();
    // Values 1 and 0.5 give " d=1 q=0.5"; the C locale keeps the decimal point whatever the user's
    // language.
    a.add(printf_string(" d=%d q=%g", spin_int(st.extra[1]), st.extra[2].value));
    vemzo_pop_c_numeric_locale();
    if (st.extra[3].checked) {
      sr->opts |= vemzo_opt('R');
    }
  } else if (ci == CMD_NADARWAT) {
    if (usable(st.extra[1])) {
      vemzo_push_c_numeric_locale();
      a.add(printf_string(" h=%g", st.extra[1].value));
      vemzo_pop_c_numeric_locale();
    }
    if (st.extra[2].checked) {
      sr->opts |= vemzo_opt('O');
    }
  }
  if (sr->error) {
    return sr->error;
  }
  // Must come before option_fixups: the remembered choices reflect the letters as the user left
  // them, while the fixups alter the options of this run.
  remember_options(a);
  option_fixups(a);
  // The list is already built at this point, but the error keeps selector_doit from passing it to
  // the callback.
  if (ci == CMD_DEFINE_LIST && (sr->flags & SR_EXCLUDE_LIST) && st.rows1.size() < 2) {
    a.warn(_("At least two series are needed"));
  }
  return sr->error;
}

namespace {

void read_control(GtkWidget *w, ControlState *c) {
  // An absent widget leaves the state as constructed, which the assembly code tests through
  // ControlKind::none.
  if (w == nullptr) {
    return;
  }
  c->sensitive = gtk_widget_is_sensitive(w);
  // A spin button is also a GtkEntry, so it has to be tested first or it would be read as text.
  if (GTK_IS_SPIN_BUTTON(w)) {
    c->kind = ControlKind::spin;
    // Takes in a number that was typed but not yet confirmed; without this the previous value
    // would be read.
    gtk_spin_button_update(GTK_SPIN_BUTTON(w));
    c->value = gtk_spin_button_get_value(GTK_SPIN_BUTTON(w));
  } else if (GTK_IS_ENTRY(w)) {
    c->kind = ControlKind::entry;
    c->text = gtk_entry_get_text(GTK_ENTRY(w));
    // Yields 0 when no ID has been attached to the entry.
    c->series = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "data"));
  } else if (GTK_IS_COMBO_BOX(w)) {
    c->kind = ControlKind::combo;
    c->active = gtk_combo_box_get_active(GTK_COMBO_BOX(w));
    if (gtk_combo_box_get_has_entry(GTK_COMBO_BOX(w))) {
      GtkWidget *e = gtk_bin_get_child(GTK_BIN(w));
      c->text = gtk_entry_get_text(GTK_ENTRY(e));
    } else if (GTK_IS_COMBO_BOX_TEXT(w)) {
      gchar *t = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(w));
      c->text = t != nullptr ? t : "";
      g_free(t);
    }
  } else if (GTK_IS_TOGGLE_BUTTON(w)) {
    c->kind = ControlKind::check;
    c->checked = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
  }
}

void read_rows(const Selector *sr, GtkWidget *view, int locus, std::vector<ListRowState> *rows,
               bool *status) {
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  if (model == nullptr) {
    return;
  }
  // The column count is tested first because asking for the type of a column that does not exist
  // is an error. Only a string column here holds the U and R marks that restricted_second_list
  // expects.
  const bool with_status = gtk_tree_model_get_n_columns(model) > COL_FLAG &&
                           gtk_tree_model_get_column_type(model, COL_FLAG) == G_TYPE_STRING;
  *status = with_status;
  const int context = sr_get_lag_context(sr, locus);
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    ListRowState r;
    gint v = 0, lag = 0;
    gchar *name = nullptr, *flag = nullptr;
    gtk_tree_model_get(model, &iter, COL_ID, &v, COL_LAG, &lag, COL_NAME, &name, -1);
    if (with_status) {
      gtk_tree_model_get(model, &iter, COL_FLAG, &flag, -1);
    }
    r.v = v;
    r.lag = lag;
    r.name = name != nullptr ? name : "";
    r.status = flag != nullptr ? flag : "";
    r.placeholder = context != 0 && is_lag_dummy(v, lag, context);
    r.lag_context = context;
    // gtk_tree_model_get returns copies of the strings, which are released once the row holds its
    // own.
    g_free(name);
    g_free(flag);
    rows->push_back(r);
  }
}

void read_midas_rows(GtkWidget *view, std::vector<MidasRowState> *rows) {
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  // The store must reach as far as the last column read below; a model with fewer columns yields
  // no rows.
  if (model == nullptr || gtk_tree_model_get_n_columns(model) <= MIDAS_COL_NPARM) {
    return;
  }
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    MidasRowState r;
    gchar *name = nullptr;
    gtk_tree_model_get(model, &iter, MIDAS_COL_FIRST, &r.series, MIDAS_COL_M, &r.m, MIDAS_COL_NAME,
                       &name, MIDAS_COL_MINLAG, &r.min_lag, MIDAS_COL_MAXLAG, &r.max_lag,
                       MIDAS_COL_PTYPE, &r.type, MIDAS_COL_NPARM, &r.n_params, -1);
    r.name = name != nullptr ? name : "";
    g_free(name);
    rows->push_back(r);
  }
}

// Messages appear in the order in which they were queued and after assembly has ended, so
// assemble_cmdlist itself opens no dialogs.
void show_messages(const std::vector<CmdlistMessage> &msgs) {
  for (const CmdlistMessage &m : msgs) {
    switch (m.kind) {
    case CmdlistMessageKind::warning:
      warnbox(m.text.c_str());
      break;
    case CmdlistMessageKind::error:
      errbox(m.text.c_str());
      break;
    case CmdlistMessageKind::core_error:
      gui_errmsg(m.code);
      break;
    case CmdlistMessageKind::nomem:
      nomem();
      break;
    }
  }
}

} // namespace

// Takes a snapshot of the widgets so that assemble_cmdlist can work from plain data without
// touching GTK.
void read_selector_state(const Selector *sr, SelectorState *st) {
  st->structure = dataset != nullptr ? dataset->structure : 0;
  st->has_depvar = sr->depvar != nullptr;
  st->depvar = st->has_depvar ? selector_get_depvar_number(sr) : -1;
  if (sr->default_check != nullptr) {
    st->has_default_check = true;
    st->default_active = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(sr->default_check));
  }
  for (int i = 0; i < 8; i++) {
    read_control(sr->extra[i], &st->extra[i]);
  }
  bool status = false;
  if (sr->rvars1 != nullptr && GTK_IS_ENTRY(sr->rvars1)) {
    st->rvars1_entry = true;
    const char *t = gtk_entry_get_text(GTK_ENTRY(sr->rvars1));
    // The text decides whether a series is chosen: clearing the entry gives 0 even if an older ID
    // is still attached to it.
    st->rvars1_entry_series = (t != nullptr && *t != '\0')
                                  ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(sr->rvars1), "data"))
                                  : 0;
  } else if (sr->rvars1 != nullptr && GTK_IS_TREE_VIEW(sr->rvars1) &&
             gtk_widget_is_sensitive(sr->rvars1)) {
    st->has_rvars1 = true;
    // The status result is discarded, since the U and R marks matter just for the second list. A
    // greyed-out list is not read and counts as absent.
    read_rows(sr, sr->rvars1, SR_RVARS1, &st->rows1, &status);
  }
  if (sr->rvars2 != nullptr && GTK_IS_TREE_VIEW(sr->rvars2) &&
      gtk_widget_is_sensitive(sr->rvars2)) {
    st->has_rvars2 = true;
    // The MIDAS term list has its own columns and needs a separate reader.
    if (sr->ci == CMD_MIDASREG) {
      read_midas_rows(sr->rvars2, &st->midas);
    } else {
      read_rows(sr, sr->rvars2, SR_RVARS2, &st->rows2, &st->rvars2_status);
    }
  }
  if (sr->hess_button != nullptr) {
    st->hess_present = true;
    st->hess_sensitive = gtk_widget_is_sensitive(sr->hess_button);
  }
  if (sr->hccb != nullptr) {
    st->hccb_present = true;
    st->hccb_sensitive = gtk_widget_is_sensitive(sr->hccb);
    st->hccb_active =
        GTK_IS_COMBO_BOX(sr->hccb) ? gtk_combo_box_get_active(GTK_COMBO_BOX(sr->hccb)) : 0;
    st->cluster_on = cluster_option_is_active(sr->hccb) != 0;
  }
}

void selector_doit(GtkWidget *, Selector *sr) {
  if (sr == nullptr) {
    return;
  }
  SelectorState st;
  read_selector_state(sr, &st);
  std::vector<CmdlistMessage> msgs;
  assemble_cmdlist(sr, st, &msgs);
  show_messages(msgs);
  // On an error the dialog stays open, so the user can correct the choice and press OK again.
  if (sr->error || sr->callback == nullptr) {
    return;
  }
  // A nonzero result keeps the dialog open. After a zero result, open_selector is compared before
  // sr->dlg is read, because sr may no longer be valid once the callback has closed the dialog.
  int ret = sr->callback(sr);
  // the callback may have closed the dialog itself
  if (ret == 0 && open_selector == sr && sr->dlg != nullptr) {
    gtk_widget_destroy(sr->dlg);
  }
}
