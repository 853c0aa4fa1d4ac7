// Statistics commands of the executor: summary, correlation, frequency
// distribution, normality tests, cross tabulation, principal components,
// Mahalanobis distances.
#include "libvemzo/exec/exec_internal.h"
#include "libvemzo/exec/misc_cmds.h"
#include "libvemzo/plots/plot_exec.h"

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/nonparam.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/strings.h>

#include <glib.h>

#include <cmath>

namespace {

// A letter's meaning depends on the command: OPT_W is --weights for summary but --binwidth for
// freq.
constexpr OptionFlags OPT_B = vemzo_opt('B');
constexpr OptionFlags OPT_M = vemzo_opt('M');
constexpr OptionFlags OPT_N = vemzo_opt('N');
constexpr OptionFlags OPT_Q = vemzo_opt('Q');
constexpr OptionFlags OPT_S = vemzo_opt('S');
constexpr OptionFlags OPT_V = vemzo_opt('V');
constexpr OptionFlags OPT_W = vemzo_opt('W');

// Runs before any command here, so the do_ functions below can count on a dataset with at least
// one series and one observation.
int check_data(const Dataset *dset) {
  if (!dset || !dset->values || dset->series_count <= 0 || dset->obs_count <= 0) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  return 0;
}

int do_summary(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  if ((cmd->opt & OPT_B) && (cmd->opt & OPT_W)) {
    vemzo_errmsg_set("summary: --by and --weights cannot go together yet");
    return E_BADCOMBO;
  }
  if (cmd->opt & OPT_B) {
    const char *byname = get_optval_string(CMD_SUMMARY, OPT_B);
    int byvar = byname ? current_series_index(dset, byname) : -1;
    // Index 0 is the constant, which cannot define groups, so it is refused together with unknown
    // names.
    if (byvar < 1) {
      vemzo_errmsg_sprintf("summary: --by: unknown series '%s'", byname ? byname : "");
      return E_UNKVAR;
    }
    // --quiet computes and checks all the same: only the tables are left out
    return summary_statistics_by(cmd->list, byvar, dset, cmd->opt,
                                 (cmd->opt & OPT_Q) ? nullptr : s->out);
  }
  int err = 0;
  Summary *summ = nullptr;
  if (cmd->opt & OPT_W) {
    const char *wname = get_optval_string(CMD_SUMMARY, OPT_W);
    int wvar = wname ? current_series_index(dset, wname) : -1;
    if (wvar < 1) {
      vemzo_errmsg_sprintf("summary: --weights: unknown series '%s'", wname ? wname : "");
      return E_UNKVAR;
    }
    summ = get_weighted_summary(cmd->list, wvar, dset, cmd->opt, &err);
  } else {
    summ = get_summary(cmd->list, dset, cmd->opt, s->out, &err);
  }
  // A null summary is the sign of failure; the code is in err and there is nothing to free.
  if (!summ)
    return err;
  if (!(cmd->opt & OPT_Q))
    print_summary(summ, dset, s->out);
  free_summary(summ);
  return 0;
}

// The details of a rank correlation of two series: for Kendall's tau the
// counts of concordant and discordant pairs, then the ranks.
void print_rank_details(const VMatrix *m, const Dataset *dset, PrintBuffer *prn) {
  // Relies on do_corr having checked that the matrix covers exactly two series.
  const int a = m->list[1], b = m->list[2];
  if (m->kind == CORR_KENDALL) {
    // Both ends of the sample are included, so observations 10 to 19 give n = 10. The pointers
    // below are moved by t1 to match, which keeps values outside the sample out of the counts.
    const int t1 = dset->sample_first, n = dset->sample_last - t1 + 1;
    KendallResult kr;
    // If the counts cannot be computed they are left out, and the rank table is still printed.
    if (kendall_tau_values(dset->values[a] + t1, dset->values[b] + t1, n, kr) == 0)
      pprintf(prn, "Concordant pairs = %lld, discordant pairs = %lld (of %d observations)\n\n",
              kr.concordant, kr.discordant, kr.n);
  }
  vexec::print_rank_table(dset, a, b, prn);
}

int do_corr(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  const bool details = (cmd->opt & OPT_V) != 0;
  // This can be judged from the options alone, so it is refused before any computing; the number
  // of series is known only after corrlist.
  if (details && !(cmd->opt & (vemzo_opt('K') | vemzo_opt('S')))) {
    vemzo_errmsg_set("corr --verbose: details are given for --kendall and --spearman");
    return E_BADCOMBO;
  }
  int err = 0;
  VMatrix *m = corrlist(CMD_CORR, cmd->list, dset, cmd->opt, &err);
  if (!m)
    return err;
  if (details && m->dim != 2) {
    free_vmatrix(m);
    vemzo_errmsg_set("corr --verbose: details are given for two series");
    return E_BADCOMBO;
  }
  // Only a single pair has one statistic to record. With three or more series, or no finite
  // p-value, no test result is recorded.
  if (m->dim == 2 && std::isfinite(m->pvalue))
    record_test_result(m->stat, m->pvalue);
  if (!(cmd->opt & OPT_Q)) {
    print_corrmat(m, dset, s->out);
    if (details)
      print_rank_details(m, dset, s->out);
  }
  // The plot step runs under --quiet too, and its error becomes that of the command. The matrix is
  // freed only afterwards because the plot reads it.
  err = maybe_plot_corr(s, m);
  free_vmatrix(m);
  return err;
}

int do_freq(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  OptionFlags opt = cmd->opt;
  std::vector<int> vars = vemzo_list_terms(cmd->list);
  if (vars.empty()) {
    vemzo_errmsg_set("freq: a series is needed");
    return E_ARGS;
  }
  int err = 0;
  int bins = 0;
  // NAN, like 0 for bins, means "not given". get_freq receives these values as they are, and the
  // clash test below relies on them.
  double fmin = NAN, fwidth = NAN;
  if (opt & OPT_N) {
    bins = get_optval_int(CMD_FREQ, OPT_N, &err);
    if (err || bins < 2) {
      vemzo_errmsg_set("freq: --nbins needs a whole number of at least 2");
      return E_INVARG;
    }
  }
  if (opt & OPT_M) {
    fmin = get_optval_double(CMD_FREQ, OPT_M, &err);
    if (err || !std::isfinite(fmin)) {
      vemzo_errmsg_set("freq: --min needs a number");
      return E_INVARG;
    }
  }
  if (opt & OPT_W) {
    fwidth = get_optval_double(CMD_FREQ, OPT_W, &err);
    // Written as a negation so that NaN, for which every comparison is false, is refused as well.
    if (err || !(fwidth > 0)) {
      vemzo_errmsg_set("freq: --binwidth needs a positive number");
      return E_INVARG;
    }
  }
  if (bins > 0 && std::isfinite(fwidth)) {
    vemzo_errmsg_set("freq: --nbins and --binwidth cannot go together");
    return E_BADCOMBO;
  }
  bool quiet = (opt & (OPT_Q | OPT_S)) != 0;
  // Series are handled one at a time and the first failure ends the command. If the third of four
  // fails, the tables of the first two are already printed.
  for (int v : vars) {
    if (v == 0) {
      vemzo_errmsg_set("freq: the constant has no distribution");
      return E_DATA;
    }
    FreqDist *fd = get_freq(v, dset, fmin, fwidth, bins, 1, opt, &err);
    if (!fd)
      return err;
    if (!quiet)
      print_freq(fd, v, dset, s->out);
    // err is tested only after free_freq, so the distribution is released even when the plot
    // fails.
    err = maybe_plot_freq(s, fd);
    free_freq(fd);
    if (err)
      return err;
  }
  return 0;
}

int do_normtest(ExecState *s, Dataset *dset) {
  // vemzo_list_terms turns the command's list into plain series numbers. The tests run in that
  // order and stop at the first error.
  std::vector<int> vars = vemzo_list_terms(s->cmd->list);
  if (vars.empty()) {
    vemzo_errmsg_set("normtest: a series is needed");
    return E_ARGS;
  }
  for (int v : vars) {
    int err = vemzo_normality_test(v, dset, s->cmd->opt, s->out);
    if (err)
      return err;
  }
  return 0;
}

int do_xtab(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  std::vector<int> vars = vemzo_list_terms(cmd->list);
  if (vars.size() < 2) {
    vemzo_errmsg_set("xtab: at least two series are needed");
    return E_ARGS;
  }
  // Two series give one table, for which null means failure; three or more go to crosstab, which
  // returns the error code itself.
  if (vars.size() == 2) {
    int err = 0;
    Xtab *tab = single_crosstab(cmd->list, dset, cmd->opt, s->out, &err);
    if (!tab)
      return err;
    free_xtab(tab);
    return 0;
  }
  return crosstab(cmd->list, dset, cmd->opt, s->out);
}

int do_pca(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  int err = 0;
  // Uses the same corrlist as do_corr, but passes CMD_PCA to say which command is asking.
  VMatrix *m = corrlist(CMD_PCA, cmd->list, dset, cmd->opt, &err);
  if (!m)
    return err;
  err = call_pca_plugin(m, dset, cmd->opt, s->out);
  // The matrix still belongs to this function after the plugin call and is freed whether or not
  // that succeeded.
  free_vmatrix(m);
  return err;
}

int do_mahal(ExecState *s, Dataset *dset) {
  int err = 0;
  MahalDist *md = get_mahal_distances(s->cmd->list, dset, s->cmd->opt, s->out, &err);
  if (!md)
    return err;
  // The distances are not kept: s->out went into the call above, and the result is released at
  // once.
  free_mahal_dist(md);
  return 0;
}

} // namespace

// Commands not listed in the first switch go on to exec_tsa_command, which gets handled untouched.
// The two switches must be kept in step: a command added only to the first would end up in the
// default of the second and run as do_mahal.
int vexec::exec_stats_command(ExecState *s, Dataset *dset, bool *handled) {
  int ci = s->cmd->ci;
  switch (ci) {
  case CMD_SUMMARY:
  case CMD_CORR:
  case CMD_FREQ:
  case CMD_NORMTEST:
  case CMD_XTAB:
  case CMD_PCA:
  case CMD_MAHAL:
    break;
  default:
    return exec_tsa_command(s, dset, handled);
  }
  *handled = true;
  // handled is already true at this point, so a missing dataset is reported as this command's
  // error and not as an unknown command.
  int err = check_data(dset);
  if (err)
    return err;
  // summary x(-1) describes the lag, as a regression on x(-1) uses it
  int *parsed = nullptr;
  err = expand_lag_terms(s->cmd, dset, &parsed);
  if (err)
    return err;
  switch (ci) {
  case CMD_SUMMARY:
    err = do_summary(s, dset);
    break;
  case CMD_CORR:
    err = do_corr(s, dset);
    break;
  case CMD_FREQ:
    err = do_freq(s, dset);
    break;
  case CMD_NORMTEST:
    err = do_normtest(s, dset);
    break;
  case CMD_XTAB:
    err = do_xtab(s, dset);
    break;
  case CMD_PCA:
    err = do_pca(s, dset);
    break;
  default:
    err = do_mahal(s, dset);
    break;
  }
  // Reached after success and failure alike, since the do_ functions return their errors to the
  // switch. Returning from a case directly would leave the expanded lags in the command's list.
  restore_lag_terms(s->cmd, parsed);
  return err;
}
