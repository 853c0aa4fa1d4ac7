// The executor's time-series estimators: the orders of the command line
// read and handed to the ARIMA, GARCH, AR-error and ARCH estimators.
#include "libvemzo/models/arima_cmds.h"
#include "libvemzo/exec/exec_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/plugins.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

#include "libvemzo/models/ar.h"
#include "libvemzo/models/arima.h"
#include "libvemzo/models/garch.h"
#include "libvemzo/models/logit_common.h"

using discrete::error_model; // a failed estimation: an empty model carrying the code

namespace {

// The lag list of "ar 1 4 ; y ..." or "ar {1 4} ; y ...".
int ar_lags(const CommandRecord *cmd, std::vector<int> *lags) {
  // A null param turns into empty text, so it ends in the empty-list error below.
  std::string text = cmd->param != nullptr ? cmd->param : "";
  // Braces and commas become blanks, so "{1,4}" and "1 4" both read as the lags 1 and 4.
  for (char &c : text)
    if (c == '{' || c == '}' || c == ',')
      c = ' ';
  std::istringstream in(text);
  std::string w;
  while (in >> w) {
    char *end = nullptr;
    long v = std::strtol(w.c_str(), &end, 10);
    // Leftover characters are refused ("4x" stops at the x), and the upper bound also catches
    // numbers strtol has clamped, so the cast to int loses nothing.
    if (*end != '\0' || v < 1 || v > 10000) {
      vemzo_errmsg_sprintf("ar: '%s' is not a positive lag", w.c_str());
      return E_PARSE;
    }
    lags->push_back(static_cast<int>(v));
  }
  // unique only removes neighbouring duplicates, so the sort has to come first: "4 1 4" becomes 1,
  // 4.
  std::sort(lags->begin(), lags->end());
  lags->erase(std::unique(lags->begin(), lags->end()), lags->end());
  if (lags->empty()) {
    vemzo_errmsg_set("ar: a list of lags is needed before ';'");
    return E_ARGS;
  }
  return 0;
}

// Takes the count-first aux_list, which must hold exactly two orders; a brace in param means a lag
// set, which is refused. On error *p and *q are left as they were.
int garch_orders(const CommandRecord *cmd, int *p, int *q) {
  const int *a = cmd->aux_list;
  if (a == nullptr || a[0] != 2 || (cmd->param != nullptr && std::strchr(cmd->param, '{'))) {
    vemzo_errmsg_set("garch: two orders p and q are needed before ';'");
    return E_ARGS;
  }
  *p = a[1];
  *q = a[2];
  return 0;
}

} // namespace

// Keep this in step with the switch in run_ts_estimator: a command accepted only here would end
// there in E_NOTIMP.
bool vexec::is_ts_estimator(int ci) {
  return ci == CMD_ARIMA || ci == CMD_GARCH || ci == CMD_AR || ci == CMD_ARCH;
}

Model vexec::run_ts_estimator(const CommandRecord *cmd, Dataset *dset, PrintBuffer *prn) {
  switch (cmd->ci) {
  case CMD_ARIMA: {
    ArmaOrders o;
    int err = arma_orders_parse(cmd->param, &o);
    if (err)
      return error_model(err);
    return arma_estimate(cmd->list, o, dset, cmd->opt, prn);
  }
  case CMD_GARCH: {
    int p = 0, q = 0;
    int err = garch_orders(cmd, &p, &q);
    if (err)
      return error_model(err);
    return garch_model(cmd->list, p, q, dset, cmd->opt, prn);
  }
  case CMD_AR: {
    std::vector<int> lags;
    int err = ar_lags(cmd, &lags);
    if (err)
      return error_model(err);
    // Neither this call nor the ARCH one passes prn on.
    return ar_model(lags, cmd->list, dset, cmd->opt, nullptr);
  }
  case CMD_ARCH:
    return arch_model(cmd->list, cmd->order, dset, cmd->opt);
  default:
    return error_model(E_NOTIMP);
  }
}

namespace {
// Table of the latest successful lag selection, owned here until arima_lagselect_take_table hands
// it over.
Matrix *last_lagselect_table = nullptr;
} // namespace

int vexec::exec_arma_lagselect(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  using SelectFn =
      int (*)(const int *, const int *, Dataset *, OptionFlags, PrintBuffer *, Matrix **);
  // The cast must match the signature of gui_arma_select exactly, since the plug-in table keeps a
  // bare pointer.
  auto fn = reinterpret_cast<SelectFn>(get_plugin_function("gui_arma_select"));
  if (fn == nullptr)
    return E_FOPEN;
  ArmaOrders o;
  int err = arma_orders_parse(cmd->param, &o);
  if (err)
    return err;
  // A full run 1..p has as many lags as its largest one. {1 4} has two lags but a largest of 4, so
  // it is refused.
  if (o.ar_lags.size() != (o.ar_lags.empty() ? 0 : static_cast<size_t>(o.ar_lags.back())) ||
      o.ma_lags.size() != (o.ma_lags.empty() ? 0 : static_cast<size_t>(o.ma_lags.back()))) {
    vemzo_errmsg_set("arima --lagselect: give the maxima of p and q, not lag sets");
    return E_INVARG;
  }
  Matrix *M = nullptr;
  const bool quiet = (cmd->opt & vemzo_opt('Q')) != 0;
  // The parsed orders served only for the check above; the callee reads them again from aux_list.
  // With Q the table is still built but not printed.
  err = fn(cmd->list, cmd->aux_list, dset, cmd->opt, quiet ? nullptr : s->out, &M);
  // kept for a window that shows the table and saves it as a matrix
  vemzo_matrix_free(last_lagselect_table);
  // After a failed run nothing is kept, not even the table of an earlier success.
  last_lagselect_table = err ? nullptr : M;
  if (err) {
    vemzo_matrix_free(M);
  }
  return err;
}

// Ownership passes to the caller, and a second call returns null until another selection succeeds.
Matrix *arima_lagselect_take_table(void) {
  Matrix *m = last_lagselect_table;
  last_lagselect_table = nullptr;
  return m;
}
