// The var and vecm commands of the executor: the lag order (a number, a
// set of lags in braces or a scalar), the lists split at their separators,
// the estimation and the system kept as the last VAR; and omit after a VAR.
#include "libvemzo/exec/exec_internal.h"
#include "libvemzo/exec/exec_options.h"

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>
#include <vemzo/system.h>
#include <vemzo/var.h>

#include <glib.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The lags of the line: {1 2 4} written in place of the order, the value
// of a scalar named there, or the order itself (1..order).
int line_lags(ExecState *s, Dataset *dset, std::vector<int> &lags, bool *specific) {
  CommandRecord *cmd = s->cmd;
  lags.clear();
  *specific = false;
  int order = cmd->order;
  if (cmd->param && *cmd->param) {
    std::string p = cmd->param;
    if (p[0] == '{') {
      std::string body =
          p.substr(1, p.find('}') == std::string::npos ? std::string::npos : p.find('}') - 1);
      for (char &c : body)
        if (c == ',')
          c = ' ';
      char *end = nullptr;
      const char *q = body.c_str();
      while (*q) {
        long v = std::strtol(q, &end, 10);
        if (end == q)
          break;
        if (v < 1 || v > 10000) {
          vemzo_errmsg_sprintf("%s: invalid lag %ld", vemzo_command_word(cmd->ci), v);
          return E_INVARG;
        }
        lags.push_back((int)v);
        q = end;
      }
      *specific = true;
      return 0;
    }
    int err = 0;
    double v = vexec::eval_scalar(p, dset, &err);
    if (err)
      return err;
    if (!std::isfinite(v) || v != std::floor(v) || v < 0 || v > 10000) {
      vemzo_errmsg_sprintf("%s: invalid lag order '%s'", vemzo_command_word(cmd->ci), p.c_str());
      return E_INVARG;
    }
    order = (int)v;
  }
  if (order < 1) {
    vemzo_errmsg_sprintf("%s: the lag order must be at least 1", vemzo_command_word(cmd->ci));
    return E_INVARG;
  }
  for (int l = 1; l <= order; l++)
    lags.push_back(l);
  return 0;
}

int keep_system(ExecState *s, VarSystem *var) {
  vexec::keep_var_system(s, var);
  return 0;
}

int run_var(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  std::vector<int> lags;
  bool specific = false;
  if (int err = line_lags(s, dset, lags, &specific); err)
    return err;
  const OptionFlags opt = cmd->opt;
  PrintBuffer *prn = (opt & vemzo_opt('Q')) ? nullptr : s->out;
  if (opt & vemzo_opt('L')) {
    if (specific) {
      vemzo_errmsg_set("var --lagselect: give a maximum order, not a set of lags");
      return E_BADCOMBO;
    }
    return gui_VAR_lagsel(lags.back(), cmd->list, dset, opt, prn, nullptr);
  }
  int *ll = vemzo_list_new((int)lags.size());
  for (size_t i = 0; i < lags.size(); i++)
    ll[i + 1] = lags[i];
  int err = 0;
  VarSystem *var = vemzo_VAR_from_list(ll, cmd->list, dset, opt, prn, &err);
  g_free(ll);
  if (!var)
    return err ? err : E_DATA;
  keep_system(s, var);
  return 0;
}

int run_vecm(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  const OptionFlags opt = cmd->opt;
  PrintBuffer *prn = (opt & vemzo_opt('Q')) ? nullptr : s->out;
  int err = 0;
  VarSystem *var = vemzo_VECM(cmd->order, cmd->aux, cmd->list, dset, opt, prn, &err);
  if (!var)
    return err ? err : E_DATA;
  keep_system(s, var);
  return 0;
}

// omit after a VAR (when no single-equation model came after it): the
// Wald test with --test-only, else the VAR re-estimated without the terms.
int run_var_omit(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  VarSystem *var = get_last_var();
  const OptionFlags opt = cmd->opt;
  if (var->command != CMD_VAR) {
    vemzo_errmsg_set("omit: omitting terms from a VECM is not available yet");
    return E_NOTIMP;
  }
  for (char c : {'A', 'B', 'X', 'O'})
    if (opt & vemzo_opt(c)) {
      vemzo_errmsg_sprintf("omit --%s: not available for a VAR",
                           vemzo_option_word(CMD_OMIT, vemzo_opt(c)));
      return E_BADOPT;
    }
  const OptionFlags which = opt & (vemzo_opt('T') | vemzo_opt('E') | vemzo_opt('Q'));
  PrintBuffer *prn = (opt & (vemzo_opt('Q') | vemzo_opt('I'))) ? nullptr : s->out;
  if (opt & vemzo_opt('W'))
    return vemzo_VAR_wald_omit_test(var, cmd->list, dset, which, prn);
  int err = 0;
  VarSystem *nv = vemzo_VAR_omit_test(var, cmd->list, dset, which, prn, &err);
  if (!nv)
    return err ? err : E_DATA;
  keep_system(s, nv);
  return 0;
}

} // namespace

void vexec::keep_var_system(ExecState *s, VarSystem *var) {
  // the last single-equation model no longer answers for "the last model"
  set_last_model(nullptr);
  set_last_var(var);
  if (s->callback)
    s->callback(s, var, EXEC_CB_VAR);
}

int vexec::exec_var_command(ExecState *s, Dataset *dset, bool *handled) {
  CommandRecord *cmd = s->cmd;
  if (cmd && get_last_var() && !get_last_model()) {
    // the last estimate is a system: the commands on "the last model"
    // act on it or say that they cannot yet
    switch (cmd->ci) {
    case CMD_OMIT:
      *handled = true;
      return run_var_omit(s, dset);
    case CMD_FCAST: {
      *handled = true;
      VarSystem *var = get_last_var();
      return vexec::exec_system_fcast(s, dset, var, var->command, var->sample_first,
                                      var->sample_last);
    }
    case CMD_ADD:
    case CMD_MODTEST:
    case CMD_COEFFSUM:
    case CMD_CHOW:
    case CMD_QLRTEST:
    case CMD_CUSUM:
    case CMD_RESET:
    case CMD_VIF:
    case CMD_BKW:
    case CMD_LEVERAGE:
      *handled = true;
      vemzo_errmsg_sprintf("%s: after a %s this command is not available yet",
                           vemzo_command_word(cmd->ci),
                           get_last_var()->command == CMD_VECM ? "VECM" : "VAR");
      return E_NOTIMP;
    default:
      break;
    }
  }
  if (cmd && cmd->ci == CMD_FCAST && get_last_system() && !get_last_var() && !get_last_model()) {
    *handled = true;
    EquationSystem *sys = get_last_system();
    return vexec::exec_system_fcast(s, dset, sys, CMD_SYSTEM, sys->sample_first, sys->sample_last);
  }
  *handled = cmd && (cmd->ci == CMD_VAR || cmd->ci == CMD_VECM);
  if (!*handled)
    return 0;
  if (!dset || dset->series_count <= 0 || dset->obs_count <= 0) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  return cmd->ci == CMD_VAR ? run_var(s, dset) : run_vecm(s, dset);
}

namespace {

// Every option word of the two commands has its effect here.
const bool declared = [] {
  vexec::declare_handled_options(CMD_VAR, "nc trend seasonals robust-hac impulse-responses "
                                          "variance-decomp lagselect silent robust quiet");
  vexec::declare_handled_options(CMD_VECM, "nc rc uc crt ct seasonals impulse-responses "
                                           "variance-decomp verbose silent quiet");
  return true;
}();

} // namespace
