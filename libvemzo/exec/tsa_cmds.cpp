// Time-series commands of the executor: unit-root and cointegration tests,
// correlograms, periodograms, fractional integration, Hurst, range-mean and
// BDS. Each turns the parsed line into a call of the core routine.
#include "libvemzo/exec/exec_internal.h"

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/tsa.h>
#include <vemzo/uservar.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The text of this option is passed on as crit, which only adf_test and engle_granger_test
// receive.
constexpr OptionFlags OPT_E = vemzo_opt('E');

// The integer argument of the line: the number written, or the value of
// the scalar named in its place.
int line_order(ExecState *s, Dataset *dset, int *order) {
  CommandRecord *cmd = s->cmd;
  *order = cmd->order;
  // With no parameter the order parsed from the line stands as it is, and the range check below
  // does not apply to it.
  if (!cmd->param || !*cmd->param)
    return 0;
  int err = 0;
  double v = vexec::eval_scalar(cmd->param, dset, &err);
  if (err)
    return err;
  // Only whole numbers from 0 to 1000000 pass, which also keeps the cast to int in range: 4 is
  // accepted, while 2.5, -1 and NaN are refused.
  if (!std::isfinite(v) || v != std::floor(v) || v < 0 || v > 1e6) {
    vemzo_errmsg_sprintf("%s: invalid lag order '%s'", vemzo_command_word(cmd->ci), cmd->param);
    return E_INVARG;
  }
  *order = (int)v;
  return 0;
}

// Takes the first entry that is not a separator. A null list, an empty one or one of separators
// alone leaves v at 0, which ends in E_ARGS together with any entry of 0 or less.
int first_series(const CommandRecord *cmd, const char *who, int *v) {
  *v = 0;
  if (cmd->list)
    for (int i = 1; i <= cmd->list[0]; i++)
      if (cmd->list[i] != VEMZO_LISTSEP) {
        *v = cmd->list[i];
        break;
      }
  if (*v <= 0) {
    vemzo_errmsg_sprintf("%s: a series is needed", who);
    return E_ARGS;
  }
  return 0;
}

// Counts entries without separators; a null list gives 0, and a series listed twice counts twice.
int series_count(const int *list) {
  int n = 0;
  for (int i = 1; list && i <= list[0]; i++)
    n += list[i] != VEMZO_LISTSEP;
  return n;
}

// Commands of one series run on each series of the list in turn. Their
// plots would overwrite one another in a single output file, so a file takes
// one series (the window takes each plot).
template <typename F> int each_series(const CommandRecord *cmd, const char *who, F run) {
  // first_series serves as the check that a list with a series exists. Its error also stops the
  // loop below before cmd->list is read, so a null list is not dereferenced.
  int v = 0;
  int err = first_series(cmd, who, &v);
  if (!err && (cmd->opt & vemzo_opt('U'))) {
    std::string out = plot_output_option(cmd->ci, cmd->opt);
    if (!out.empty() && out != "display" && series_count(cmd->list) > 1) {
      vemzo_errmsg_sprintf("%s --output: a plot file takes one series, not %d", who,
                           series_count(cmd->list));
      return E_BADCOMBO;
    }
  }
  // The first error ends the loop; the output of the series already done stays.
  for (int i = 1; !err && i <= cmd->list[0]; i++)
    if (cmd->list[i] != VEMZO_LISTSEP)
      err = run(cmd->list[i]);
  return err;
}

// Callers must look at err, because the value is returned even when it was refused. A failed
// conversion, zero, a negative or a non-finite number all become E_INVARG, and the message quotes
// the text as typed.
double option_number(int ci, OptionFlags flag, const char *word, int *err) {
  const char *text = get_optval_string(ci, flag);
  double v = get_optval_double(ci, flag, err);
  if (*err || !std::isfinite(v) || v <= 0) {
    vemzo_errmsg_sprintf("bds --%s: a positive number is needed, not '%s'", word, text ? text : "");
    *err = E_INVARG;
  }
  return v;
}

// bds: --boot=1 bootstrapped p-values (0 asymptotic ones); --matrix=NAME
// keeps the table of results as a matrix of that name.
int run_bds(ExecState *s, Dataset *dset, int order) {
  CommandRecord *cmd = s->cmd;
  int err = 0;
  int boot = 0;
  if (cmd->opt & vemzo_opt('B')) {
    const char *text = get_optval_string(CMD_BDS, vemzo_opt('B'));
    std::string t = text ? text : "";
    // The text is compared, not its numeric value, so "01" or "yes" is refused as well. Without
    // the option boot stays 0.
    if (t != "0" && t != "1") {
      vemzo_errmsg_sprintf("bds --boot: give 0 (asymptotic p-values) or 1 (bootstrap), not '%s'",
                           t.c_str());
      return E_INVARG;
    }
    boot = t == "1";
  }
  std::string mname;
  if (cmd->opt & vemzo_opt('X')) {
    const char *text = get_optval_string(CMD_BDS, vemzo_opt('X'));
    mname = text ? text : "";
    if (!vemzo_is_valid_varname(mname.c_str())) {
      vemzo_errmsg_sprintf("bds --matrix: '%s' is not a valid name for a matrix", mname.c_str());
      return E_BADNAME;
    }
    // user_var_add_or_replace would overwrite the same name for each series in turn, leaving only
    // the last table, so a second series is refused before any test runs.
    if (series_count(cmd->list) > 1) {
      vemzo_errmsg_sprintf("bds --matrix: the matrix takes one series, not %d",
                           series_count(cmd->list));
      return E_BADCOMBO;
    }
  }
  // Zero stands for "not given". That works because option_number accepts only positive values, so
  // the two tests against 0 below tell whether both options were written.
  double sdcrit = 0, corr1 = 0;
  if (cmd->opt & vemzo_opt('S'))
    sdcrit = option_number(CMD_BDS, vemzo_opt('S'), "sdcrit", &err);
  if (!err && (cmd->opt & vemzo_opt('C')))
    corr1 = option_number(CMD_BDS, vemzo_opt('C'), "corr1", &err);
  if (!err && sdcrit > 0 && corr1 > 0) {
    vemzo_errmsg_set("bds: --sdcrit and --corr1 cannot go together");
    err = E_BADCOMBO;
  }
  if (err)
    return err;
  return each_series(cmd, "bds", [&](int v) {
    Matrix *table = nullptr;
    // The table is requested only when a name was given; otherwise the core gets a null pointer
    // and table stays null, so nothing is stored.
    int e = bds_test(v, order, sdcrit, corr1, boot, dset, cmd->opt, s->out,
                     mname.empty() ? nullptr : &table);
    if (!e && table)
      e = user_var_add_or_replace(mname.c_str(), TYPE_MATRIX, table);
    return e;
  });
}

// levinlin: the lag order is a number, a scalar or a vector with one order
// for each unit of the sample.
int run_levinlin(ExecState *s, Dataset *dset, int order) {
  CommandRecord *cmd = s->cmd;
  int v = 0;
  int err = first_series(cmd, "levinlin", &v);
  if (err)
    return err;
  if (series_count(cmd->list) > 1) {
    vemzo_errmsg_sprintf("levinlin: one series is tested at a time, not %d",
                         series_count(cmd->list));
    return E_ARGS;
  }
  // The orders travel as a list with its length in front: one common order 2 is {1, 2}.
  std::vector<int> orders{1, order};
  // A parameter that names no matrix was already turned into order by line_order, so the pair
  // above stands.
  if (const Matrix *m = cmd->param && *cmd->param ? get_matrix_by_name(cmd->param) : nullptr) {
    int n = m->rows * m->cols;
    if (n == 0 || (m->rows != 1 && m->cols != 1)) {
      vemzo_errmsg_sprintf("levinlin: %s must be a vector of lag orders", cmd->param);
      return E_INVARG;
    }
    // This leaves a single element holding the count n, and the loop appends the orders: a vector
    // (1, 0, 2) becomes {3, 1, 0, 2}. Each element meets the same limits as in line_order.
    orders.assign(1, n);
    for (int i = 0; i < n; i++) {
      double x = m->val[i];
      if (!std::isfinite(x) || x != std::floor(x) || x < 0 || x > 1e6) {
        vemzo_errmsg_sprintf("levinlin: invalid lag order %g in %s", x, cmd->param);
        return E_INVARG;
      }
      orders.push_back((int)x);
    }
  }
  return levin_lin_test(v, orders.data(), dset, cmd->opt, s->out);
}

} // namespace

// The first switch only decides whether the command belongs here; for any other, handled is false
// and the return value 0 means nothing was done. Dataset checks come after it, so foreign commands
// never get the no-dataset error from here.
int vexec::exec_tsa_command(ExecState *s, Dataset *dset, bool *handled) {
  CommandRecord *cmd = s->cmd;
  int ci = cmd->ci;
  switch (ci) {
  case CMD_ADF:
  case CMD_KPSS:
  case CMD_LEVINLIN:
  case CMD_COINT:
  case CMD_COINT2:
  case CMD_CORRGM:
  case CMD_PERGM:
  case CMD_XCORRGM:
  case CMD_FRACTINT:
  case CMD_HURST:
  case CMD_RMPLOT:
  case CMD_BDS:
    break;
  default:
    *handled = false;
    return 0;
  }
  *handled = true;
  if (!dset || !dset->values || dset->series_count <= 0 || dset->obs_count <= 0) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  // A matrix must branch off before line_order, which would try to evaluate the name as a scalar.
  // The 0 passed as order is not used, since the vector supplies the orders.
  if (ci == CMD_LEVINLIN && cmd->param && *cmd->param && get_matrix_by_name(cmd->param))
    return run_levinlin(s, dset, 0);
  int order = 0;
  // Runs for every remaining command, so a bad order is reported even for hurst and rmplot, whose
  // calls do not take one.
  int err = line_order(s, dset, &order);
  if (err)
    return err;
  OptionFlags opt = cmd->opt;
  const char *crit = (opt & OPT_E) ? get_optval_string(ci, OPT_E) : nullptr;
  PrintBuffer *prn = s->out;
  switch (ci) {
  case CMD_ADF:
    return adf_test(order, cmd->list, dset, opt, crit, prn);
  case CMD_KPSS:
    return kpss_test(order, cmd->list, dset, opt, prn);
  case CMD_LEVINLIN:
    return run_levinlin(s, dset, order);
  case CMD_COINT:
    return engle_granger_test(order, cmd->list, dset, opt, crit, prn);
  case CMD_COINT2: {
    VarSystem *var = johansen_test(order, cmd->list, dset, opt, prn);
    if (var == nullptr)
      return E_ALLOC;
    // The error code lives inside the result, so it is copied out before the object is freed. The
    // system is not kept as the last VAR.
    const int jerr = var->error;
    vemzo_var_free(var);
    return jerr;
  }
  case CMD_CORRGM:
    return each_series(cmd, "corrgm", [&](int v) { return corrgram(v, order, 0, dset, opt, prn); });
  case CMD_PERGM:
    return each_series(cmd, "pergm", [&](int v) { return periodogram(v, order, dset, opt, prn); });
  case CMD_XCORRGM:
    // Gets the whole list in a single call, unlike the commands that go through each_series.
    return xcorrgram(cmd->list, order, dset, opt, prn);
  case CMD_FRACTINT:
    return each_series(cmd, "fractint", [&](int v) { return fractint(v, order, dset, opt, prn); });
  case CMD_HURST:
    return each_series(cmd, "hurst", [&](int v) { return hurst_exponent(v, dset, opt, prn); });
  case CMD_RMPLOT:
    return each_series(cmd, "rmplot", [&](int v) { return range_mean(v, dset, opt, prn); });
  // Only CMD_BDS can arrive here, as the first switch let no other command through. A command
  // added there needs its own case here, or it would run as bds.
  default:
    return run_bds(s, dset, order);
  }
}
