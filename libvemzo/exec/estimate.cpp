// Estimation commands of the executor: run the estimator, print the model,
// number it and keep it as the last model.
#include "libvemzo/exec/exec_internal.h"
#include "libvemzo/models/arima_cmds.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/genr.h>
#include <vemzo/model.h>
#include <vemzo/modelsummary.h>
#include <vemzo/panelmodels.h>
#include <vemzo/print.h>

namespace {

// Decides which commands exec_estimate claims: the codes listed here, and beyond them whatever
// is_ts_estimator accepts. A code let through here without a case in run_estimator ends in that
// switch's default, the "not implemented" error, so the two lists are extended together.
bool is_estimator(int ci) {
  switch (ci) {
  case CMD_OLS:
  case CMD_WLS:
  case CMD_HSK:
  case CMD_TSLS:
  case CMD_AR1:
  case CMD_LOGIT:
  case CMD_PROBIT:
  case CMD_POISSON:
  case CMD_NEGBIN:
  case CMD_LAD:
  case CMD_QUANTREG:
  case CMD_MPOLS:
  case CMD_TOBIT:
  case CMD_HECKIT:
  case CMD_INTREG:
  case CMD_DURATION:
  case CMD_LOGISTIC:
  case CMD_BIPROBIT:
  case CMD_PANEL:
  case CMD_DPANEL:
  case CMD_MIDASREG:
    return true;
  default:
    return vexec::is_ts_estimator(ci);
  }
}

// Maps the command code to its estimator. Failure travels inside the returned model, in its error
// field, so the caller has to look there. A null prn asks for a silent run; the estimators called
// without prn don't take a printer at all.
Model run_estimator(const CommandRecord *cmd, Dataset *dset, PrintBuffer *prn) {
  const int *list = cmd->list;
  const OptionFlags opt = cmd->opt;
  switch (cmd->ci) {
  case CMD_OLS:
  case CMD_WLS:
    return lsq(list, dset, cmd->ci, opt);
  case CMD_HSK:
    return hsk_model(list, dset, opt);
  case CMD_TSLS:
    return ivreg(list, dset, opt);
  case CMD_AR1:
    return ar1_model(list, dset, opt, prn);
  case CMD_LOGIT:
  case CMD_PROBIT:
    return logit_probit(list, dset, cmd->ci, opt, prn);
  case CMD_POISSON:
  case CMD_NEGBIN:
    return count_model(list, cmd->ci, dset, opt, prn);
  case CMD_LAD:
    return lad_model(list, dset, opt);
  case CMD_QUANTREG:
    return quantreg_driver(cmd->param, list, dset, opt, prn);
  case CMD_MPOLS:
    return mp_ols(list, dset, opt);
  case CMD_PANEL:
    return panel_model(list, dset, opt, prn);
  case CMD_DPANEL:
    return dpd_model_blocks(list, cmd->aux_list, cmd->param, cmd->param2, dset, opt, prn);
  case CMD_MIDASREG:
    return midas_model(list, cmd->param, dset, opt, prn);
  case CMD_TOBIT:
    return tobit_driver(list, dset, opt, prn);
  case CMD_HECKIT:
    return heckit_model(list, dset, opt, prn);
  case CMD_INTREG:
    return interval_model(list, dset, opt, prn);
  case CMD_DURATION:
    return duration_model(list, dset, opt, prn);
  case CMD_LOGISTIC:
    return logistic_driver(list, dset, opt);
  case CMD_BIPROBIT:
    return biprobit_model(list, dset, opt, prn);
  case CMD_ARIMA:
  case CMD_GARCH:
  case CMD_AR:
  case CMD_ARCH:
    return vexec::run_ts_estimator(cmd, dset, prn);
  default: {
    // The error is wrapped in an initialised model so that publish_model can report and free it
    // like the result of an estimation that failed.
    Model m;
    model_init(&m);
    vemzo_errmsg_set("Sorry, not implemented yet!");
    m.error = E_NOTIMP;
    return m;
  }
  }
}

} // namespace

// Swaps cmd->list for a list in which the lag terms have become lag series, and hands the parsed
// list back through *saved. *saved stays null when there was nothing to expand or the expansion
// failed; cmd->list is then still the parsed one. Each successful call is paired with
// restore_lag_terms.
int vexec::expand_lag_terms(CommandRecord *cmd, Dataset *dset, int **saved) {
  *saved = nullptr;
  const int *lags = vemzo_cmd_list_lags(cmd);
  if (cmd->list == nullptr || lags == nullptr)
    return 0;
  int err = 0;
  // The result goes to a local first, so an error leaves the record's list untouched.
  int *expanded = list_expand_lags(cmd->list, lags, dset, &err);
  if (err)
    return err;
  *saved = cmd->list;
  cmd->list = expanded;
  return 0;
}

// Undoes expand_lag_terms: the expanded list is freed and the parsed one returns to the record. A
// null saved means no swap took place, so callers can call this without checking.
void vexec::restore_lag_terms(CommandRecord *cmd, int *saved) {
  if (saved == nullptr)
    return;
  g_free(cmd->list);
  cmd->list = saved;
}

// Runs an estimation command from start to published model. *handled tells dispatch whether the
// command belonged here; when it is false the return value is 0 and the next handler gets its
// turn.
int vexec::exec_estimate(ExecState *s, Dataset *dset, bool *handled) {
  CommandRecord *cmd = s->cmd;
  if (cmd != nullptr && cmd->ci == CMD_ANOVA) {
    *handled = true; // a table, not a model
    if (dset == nullptr || dset->series_count <= 0 || dset->obs_count <= 0) {
      vemzo_errmsg_set("No dataset is in place");
      return E_NODATA;
    }
    return anova(cmd->list, dset, cmd->opt, s->out);
  }
  *handled = cmd != nullptr && is_estimator(cmd->ci);
  if (!*handled) {
    return 0;
  }
  if (dset == nullptr || dset->series_count <= 0 || dset->obs_count <= 0) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  const OptionFlags opt = cmd->opt;
  const bool quiet = (opt & vemzo_opt('Q')) != 0;
  if (cmd->ci == CMD_AR1 && (opt & vemzo_opt('N')) && !(opt & vemzo_opt('H'))) {
    // the Cochrane-Orcutt step it skips follows only the Hildreth-Lu search
    vemzo_errmsg_set("ar1 --no-corc: goes with --hilu");
    return E_BADCOMBO;
  }
  PrintBuffer *prn = s->out;
  // The lag selection branches off before the lag terms are expanded and before a model exists, so
  // it passes by publish_model here.
  if (cmd->ci == CMD_ARIMA && (opt & vemzo_opt('Z'))) {
    return exec_arma_lagselect(s, dset);
  }

  int *parsed = nullptr;
  int err = expand_lag_terms(cmd, dset, &parsed);
  if (err)
    return err;
  Model m = run_estimator(cmd, dset, quiet ? nullptr : prn);
  // The parsed list goes back before the result is looked at, so the record is in order whether or
  // not the estimation worked.
  restore_lag_terms(cmd, parsed);
  return publish_model(s, dset, m, cmd->ci, opt);
}

// Turns an estimation result into the last model. The contents of m are used up on each path:
// freed on an error, otherwise moved into a heap model that is then numbered, named, printed,
// stored and reported to the callback, in that order.
int vexec::publish_model(ExecState *s, Dataset *dset, Model &m, int ci, OptionFlags opt) {
  CommandRecord *cmd = s->cmd;
  PrintBuffer *prn = s->out;
  const bool quiet = (opt & vemzo_opt('Q')) != 0;
  int err = 0;
  if (m.error) {
    err = m.error;
    // A message the estimator has set is more specific than the default text and is kept. A
    // cancelled run gets no message.
    if (!vemzo_errmsg_is_set() && err != E_CANCEL) {
      vemzo_errmsg_set(errmsg_get_with_default(err));
    }
    model_free_contents(&m);
    return err;
  }

  Model *pmod = vemzo_model_new();
  if (pmod == nullptr) {
    model_free_contents(&m);
    return E_ALLOC;
  }
  model_take_over(pmod, &m);
  pmod->options = opt;
  // An estimator that has recorded its own command code keeps it; ci fills in where the field is
  // still 0.
  if (pmod->command == 0) {
    pmod->command = ci;
  }
  err = attach_subsample_to_model(pmod, dset);
  if (err) {
    vemzo_model_free(pmod);
    return err;
  }
  // The number is requested after the steps that can still discard the model, so a failed
  // estimation does not use one up.
  pmod->id = model_count_plus();
  if (cmd->save_name[0] != '\0') {
    g_free(pmod->name);
    pmod->name = g_strdup(cmd->save_name);
    err = remember_model(pmod); // formulas reach it by name
  }
  if (!quiet) {
    err = printmodel(pmod, dset, opt & vemzo_opt('S'), prn);
    warnmsg(prn);
  }
  if (!err && (opt & vemzo_opt('O'))) {
    print_model_vcv(pmod, dset, prn);
  }
  if (!err && ci == CMD_OLS && (opt & vemzo_opt('A'))) {
    err = ols_print_anova(pmod, prn);
  }
  // the store holds a reference; the working model gets a copy of its own
  set_last_model(pmod);
  if (s->model != nullptr) {
    // The contents of the copy move into the caller's model and the emptied shell is freed. If no
    // copy can be made, s->model keeps what it held.
    Model *copy = vemzo_model_copy(pmod);
    if (copy != nullptr) {
      model_take_over(s->model, copy);
      vemzo_model_free(copy);
    }
  }
  if (s->callback != nullptr) {
    s->callback(s, pmod, EXEC_CB_MODEL);
  }
  return err;
}

// Gives the other executor files access to the file-local test.
bool vexec::command_is_estimator(int ci) {
  return is_estimator(ci);
}
