// Smaller commands of the executor: dataset information, missing-value
// codes, the discrete mark, evaluating and listing, p-values, the
// nonparametric tests (spearman, difftest, runs), clearing the session and
// joining a series from another data file, and redirecting the output.
#include "libvemzo/exec/exec_internal.h"
#include "libvemzo/exec/flow_internal.h"
#include "libvemzo/exec/misc_cmds.h"

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/csvfile.h>
#include <vemzo/datafiles.h>
#include <vemzo/panel.h>
#include <vemzo/pkgmake.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/objstack.h>
#include <vemzo/genr.h>
#include <vemzo/libset.h>
#include <vemzo/model.h>
#include <vemzo/nonparam.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>
#include <vemzo/statistics.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

#include <glib.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

using namespace vexec;

namespace {

// In the tests below OPT_Q only holds back the printing: each of them hands its statistic and
// p-value to record_test_result before it looks at the option. OPT_V adds a table or counts to
// what is printed, so it shows nothing when OPT_Q is set too.
constexpr OptionFlags OPT_V = vemzo_opt('V');
constexpr OptionFlags OPT_Q = vemzo_opt('Q');

// Must come before any use of dset->values: it turns a null dataset, one without a value table,
// and one with no series or no observations into E_NODATA with a message. The word is the
// command's name, put in front of the message.
int no_data(const Dataset *dset, const char *word) {
  if (!dset || !dset->values || dset->series_count <= 0 || dset->obs_count <= 0) {
    vemzo_errmsg_sprintf("%s: no dataset is in place", word);
    return E_NODATA;
  }
  return 0;
}

// The listed series (all but the constant when the list is empty).
std::vector<int> listed_or_all(const CommandRecord *cmd, const Dataset *dset) {
  // cmd->list holds its own length in list[0] and the entries from list[1] on. Separators are
  // skipped, so the result holds plain series numbers only. Numbers the user listed are passed on
  // unchecked, which is why the callers run check_series on the result before they index with it.
  std::vector<int> v;
  if (cmd->list && cmd->list[0] > 0) {
    for (int i = 1; i <= cmd->list[0]; i++)
      if (cmd->list[i] != VEMZO_LISTSEP)
        v.push_back(cmd->list[i]);
  } else {
    for (int i = 1; i < dset->series_count; i++)
      v.push_back(i);
  }
  return v;
}

// Valid numbers run from 1 to series_count - 1. Number 0, the constant, is refused even when it
// was listed explicitly, so commands that write to a series or change its marks cannot reach it
// through here. With series_count 4, the numbers 1, 2 and 3 pass. An empty vector passes as well,
// so a caller that needs a certain number of series must test for that itself.
int check_series(const std::vector<int> &vars, const Dataset *dset, const char *word) {
  for (int v : vars) {
    if (v < 1 || v >= dset->series_count) {
      vemzo_errmsg_sprintf("%s: not a series of the dataset", word);
      return E_UNKVAR;
    }
  }
  return 0;
}

// Works without a dataset: a null dset, a null description and an empty one all lead to the same
// notice, and the command does not fail.
int do_info(ExecState *s, const Dataset *dset) {
  if (dset && dset->description && *dset->description)
    pprintf(s->out, "%s\n", dset->description);
  else
    pputs(s->out, "No data information is available.\n");
  return 0;
}

// setmiss value [series...]: the value becomes missing in each series.
int do_setmiss(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  if (int err = no_data(dset, "setmiss"); err)
    return err;
  int err = 0;
  // The value may be any scalar expression, since eval_scalar works it out. A missing parameter
  // becomes NAN, so it falls into the same refusal as a result that is infinite or not a number.
  double code = cmd->param ? eval_scalar(cmd->param, dset, &err) : NAN;
  if (err)
    return err;
  if (!std::isfinite(code)) {
    vemzo_errmsg_sprintf("setmiss: '%s' is not a number to mark as missing",
                         cmd->param ? cmd->param : "");
    return E_INVARG;
  }
  std::vector<int> vars = listed_or_all(cmd, dset);
  if ((err = check_series(vars, dset, "setmiss")) != 0)
    return err;
  int changed = 0;
  for (int v : vars) {
    // A string-valued series is passed over without a message, even when it was listed by name,
    // and adds nothing to the count.
    if (is_string_valued(dset, v))
      continue;
    // All observations are gone through, not just those of the current sample. The match is exact
    // equality: with code -999, a stored -999 becomes NAN while -999.5 stays. A cell that is
    // missing already cannot match, as NAN equals nothing, so running the command twice reports 0
    // the second time.
    for (int t = 0; t < dset->obs_count; t++) {
      if (dset->values[v][t] == code) {
        dset->values[v][t] = NAN;
        changed++;
      }
    }
  }
  if (!(cmd->opt & OPT_Q) && libset_get_bool(LIBSET_MESSAGES_ON))
    pprintf(s->out, "Set %d values to missing\n", changed);
  return 0;
}

// discrete series... [--reverse]: marks the series as discrete (whole
// numbers only), or with --reverse as continuous.
int do_discrete(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  if (int err = no_data(dset, "discrete"); err)
    return err;
  // listed_or_all would read an empty list as every series, so the list is tested first; otherwise
  // a bare "discrete" would mark the whole dataset.
  if (!cmd->list || cmd->list[0] == 0) {
    vemzo_errmsg_set("discrete: a list of series is needed");
    return E_ARGS;
  }
  std::vector<int> vars = listed_or_all(cmd, dset);
  if (int err = check_series(vars, dset, "discrete"); err)
    return err;
  bool reverse = (cmd->opt & vemzo_opt('R')) != 0;
  // Every series is checked before the loop further down marks the first one, so a refusal leaves
  // all marks as they were. With two series listed and a 2.5 in the second, neither is marked.
  // Missing values are no obstacle, and --reverse needs no check because any series may be
  // continuous.
  for (int v : vars) {
    if (reverse)
      continue;
    for (int t = 0; t < dset->obs_count; t++) {
      double x = dset->values[v][t];
      if (std::isfinite(x) && x != std::floor(x)) {
        vemzo_errmsg_sprintf("discrete: %s has values that are not whole numbers (%g)",
                             dset->series_names[v], x);
        return E_DATA;
      }
    }
  }
  for (int v : vars)
    series_set_discrete(dset, v, reverse ? 0 : 1);
  return 0;
}

// The words of the varlist --type option and the user variables they name.
int varlist_type(const char *word) {
  // Shared by varlist --type and delete --type. A null or unknown word gives 0, which both callers
  // treat as a refusal; delete_by_type turns down TYPE_SERIES too, though the word is in this
  // table.
  static const struct {
    const char *word;
    int type;
  } types[] = {{"series", TYPE_SERIES}, {"scalar", TYPE_SCALAR}, {"matrix", TYPE_MATRIX},
               {"string", TYPE_STRING}, {"list", TYPE_LIST},     {"bundle", TYPE_BUNDLE},
               {"array", TYPE_ARRAY}};
  for (const auto &t : types)
    if (word && std::strcmp(word, t.word) == 0)
      return t.type;
  return 0;
}

// The names users gave (the executor's own start with an underscore).
int print_names(PrintBuffer *prn, char **names) {
  // The count returned leaves out the underscored names, so do_varlist says that no variables are
  // defined when only the executor's own exist. It also drives the layout: a space goes before
  // each name but the first, and the newline comes only after at least one name.
  int k = 0;
  for (char **p = names; p && *p; p++)
    if (**p != '_')
      pprintf(prn, "%s%s", k++ ? " " : "", *p);
  if (k)
    pputc(prn, '\n');
  return k;
}

// The options are settled before anything is printed, with series as the type when none is named.
// Accessors and series are listed right here, the latter from the dataset; the other types are
// looked up among the user variables, which needs no dataset.
int do_varlist(ExecState *s, const Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  int type = TYPE_SERIES;
  if ((cmd->opt & vemzo_opt('S')) && (cmd->opt & vemzo_opt('T'))) {
    vemzo_errmsg_set("varlist: --scalars and --type cannot go together");
    return E_BADCOMBO;
  }
  if (cmd->opt & vemzo_opt('S'))
    type = TYPE_SCALAR;
  if (cmd->opt & vemzo_opt('T')) {
    const char *w = get_optval_string(CMD_VARLIST, vemzo_opt('T'));
    type = varlist_type(w);
    if (!type) {
      vemzo_errmsg_sprintf("varlist --type: '%s' is not one of series, scalar, matrix, string, "
                           "list, bundle or array",
                           w ? w : "");
      return E_INVARG;
    }
  }
  if (cmd->opt & vemzo_opt('A')) {
    if (cmd->opt & (vemzo_opt('S') | vemzo_opt('T'))) {
      vemzo_errmsg_set("varlist: --accessors goes alone");
      return E_BADCOMBO;
    }
    pputs(s->out, "Accessors:\n");
    for (int i = 0; const char *a = genr_accessor_name(i); i++)
      pprintf(s->out, "%s%s", i ? " " : "", a);
    pputc(s->out, '\n');
    return 0;
  }
  if (type == TYPE_SERIES) {
    // Series 0 is the constant, so a count of 1 means that the user has no series yet. The listing
    // starts at 1 for the same reason.
    if (!dset || dset->series_count <= 1) {
      pputs(s->out, "No series are defined\n");
      return 0;
    }
    pputs(s->out, "Listing of series:\n");
    for (int v = 1; v < dset->series_count; v++)
      pprintf(s->out, "%s%s", v == 1 ? "" : " ", dset->series_names[v]);
    pputc(s->out, '\n');
    return 0;
  }
  char **names = user_var_names_for_type(type, nullptr);
  if (print_names(s->out, names) == 0)
    pprintf(s->out, "No %s variables are defined\n", vemzo_type_get_name(type));
  g_strfreev(names);
  return 0;
}

// The expression passes through Expr in a fixed order: prepare, then run_calls, then generate on
// the rewritten text. Each step runs only if the one before it succeeded.
int do_eval(ExecState *s, Dataset *dset, const std::string &text) {
  if (text.empty()) {
    vemzo_errmsg_set("eval: an expression is needed");
    return E_ARGS;
  }
  if (user_var_get_type_by_name(text.c_str()) == TYPE_BUNDLE) {
    // as print does: a bundle a package made goes through its bundle-print
    int printed = 0;
    // The flag, not the error code, tells whether the bundle was dealt with. If it stays 0, the
    // result of this call is dropped and the bundle is evaluated like any other expression below.
    int err = bundle_print_by_creator(text.c_str(), dset, s->out, &printed);
    if (printed)
      return err;
  }
  Expr e;
  e.set(text);
  int err = e.prepare();
  if (!err)
    err = e.run_calls(dset);
  if (!err)
    err = generate(e.rewritten.c_str(), dset, TYPE_ANY, 0, s->out);
  // Reached on success and on failure alike, so temporaries made before a step failed are dropped
  // too. An early return added above this line, after e is set, would skip that.
  e.drop_tmps();
  return err;
}

// pvalue dist [params] x. The distributions by their letters, with the
// number of parameters each takes before x.
struct PvDist {
  // Each character of the string is an accepted spelling of the same distribution, so "z" and "n"
  // both select the normal one. A letter must not appear in two rows: the search in do_pvalue does
  // not stop at a match, so the later row would win.
  const char *letters;
  int code;
  int nparams;
  const char *params;
};

const PvDist pv_dists[] = {
    {"zn", D_NORMAL, 0, ""},
    {"t", D_STUDENT, 1, "degrees of freedom"},
    {"Xxc", D_CHISQ, 1, "degrees of freedom"},
    {"Ff", D_SNEDECOR, 2, "two degrees of freedom"},
    {"Gg", D_GAMMA, 2, "shape and scale"},
    {"Bb", D_BINOMIAL, 2, "probability and number of trials"},
    {"Pp", D_POISSON, 1, "mean"},
    {"Ww", D_WEIBULL, 2, "shape and scale"},
};

int do_pvalue(ExecState *s, Dataset *dset, const std::string &text) {
  // Splitting at blanks means that each parameter must be written without spaces: "x+1" is one
  // word, but "x + 1" counts as three and fails the count below. Runs of blanks give empty pieces,
  // which are left out.
  gchar **w = g_strsplit_set(text.c_str(), " \t", -1);
  std::vector<std::string> words;
  for (gchar **p = w; *p; p++)
    if (**p)
      words.emplace_back(*p);
  g_strfreev(w);
  if (words.empty()) {
    vemzo_errmsg_set("pvalue: a distribution and a value are needed");
    return E_ARGS;
  }
  const PvDist *d = nullptr;
  for (const PvDist &pd : pv_dists)
    if (words[0].size() == 1 && std::strchr(pd.letters, words[0][0]))
      d = &pd;
  if (!d) {
    vemzo_errmsg_sprintf("pvalue: unknown distribution '%s' (z, t, X, F, G, B, P or W)",
                         words[0].c_str());
    return E_INVARG;
  }
  // The words are the letter, nparams parameters and the value, hence nparams + 2. "t 20 2.1" has
  // three words and t takes one parameter, so it passes; "F 3 2.1" also has three, but F needs
  // four and is refused.
  if (static_cast<int>(words.size()) != d->nparams + 2) {
    vemzo_errmsg_sprintf("pvalue %s: %s%sand the value are needed", words[0].c_str(), d->params,
                         d->nparams ? " " : "");
    return E_ARGS;
  }
  // Room for the two parameters that the largest entry of pv_dists takes, plus the value. The loop
  // fills vals[0] to vals[nparams], so a distribution with three parameters would need a longer
  // array. For "t 20 2.1", vals[0] is 20 and x is vals[1], 2.1.
  double vals[3] = {0, 0, 0};
  for (int i = 0; i <= d->nparams; i++) {
    int err = 0;
    vals[i] = eval_scalar(words[i + 1], dset, &err);
    if (err)
      return err;
  }
  double x = vals[d->nparams];
  double pv = vemzo_get_pvalue(d->code, vals, x);
  if (std::isnan(pv)) {
    vemzo_errmsg_sprintf("pvalue: invalid arguments for the %s distribution", words[0].c_str());
    return E_INVARG;
  }
  print_pvalue(d->code, vals, x, pv, s->out);
  record_test_result(x, pv);
  return 0;
}

// The two series of a paired command, over the sample.
int two_series(const CommandRecord *cmd, const Dataset *dset, const char *word, int *v1, int *v2) {
  // Separators do not count, so two series with a separator between them are accepted like two
  // plain ones. The output numbers are set only once both have passed check_series, and the sample
  // itself is applied by the callers.
  std::vector<int> vars;
  if (cmd->list)
    for (int i = 1; i <= cmd->list[0]; i++)
      if (cmd->list[i] != VEMZO_LISTSEP)
        vars.push_back(cmd->list[i]);
  if (vars.size() != 2) {
    vemzo_errmsg_sprintf("%s: two series are needed", word);
    return E_ARGS;
  }
  if (int err = check_series(vars, dset, word); err)
    return err;
  *v1 = vars[0];
  *v2 = vars[1];
  return 0;
}

// The ranks of v (1 for the smallest), ties given their average rank.
std::vector<double> average_ranks(const std::vector<double> &v) {
  // A value's rank is the number of smaller values plus the middle place among its equals. For 3,
  // 1, 3 the value 1 gets 0 + (1 + 1) / 2 = 1, and each 3 gets 1 + (2 + 1) / 2 = 2.5. The result
  // keeps the order of the input, so callers can print rank i beside value i. NAN equals nothing,
  // itself included, so callers pass finite values only. The time taken grows with the square of
  // the length.
  std::vector<double> r(v.size());
  for (size_t i = 0; i < v.size(); i++) {
    double less = 0, same = 0;
    for (double u : v) {
      less += u < v[i];
      same += u == v[i];
    }
    r[i] = less + (same + 1) / 2;
  }
  return r;
}

int do_spearman(ExecState *s, const Dataset *dset) {
  int a = 0, b = 0;
  if (int err = two_series(s->cmd, dset, "spearman", &a, &b); err)
    return err;
  // Both ends of the sample belong to it, hence the + 1: from 10 to 29 there are 20 observations.
  // The value pointers are moved on by t1, so index 0 in the called function is the first
  // observation of the sample. The same setup serves difftest and runs.
  int t1 = dset->sample_first, n = dset->sample_last - t1 + 1;
  SpearmanResult r;
  if (int err = spearman_rho_values(dset->values[a] + t1, dset->values[b] + t1, n, r); err)
    return err;
  record_test_result(r.rho, r.pvalue);
  if (s->cmd->opt & OPT_Q)
    return 0;
  pprintf(s->out, "\nFor the variables '%s' and '%s'\n", dset->series_names[a],
          dset->series_names[b]);
  pprintf(s->out, "Spearman's rank correlation coefficient (rho) = %.8f\n", r.rho);
  pprintf(s->out, "Under the null hypothesis of no correlation:\n");
  // The degrees of freedom use the n that came back in the result, not the length of the sample
  // computed above.
  pprintf(s->out, " t(%d) = %g, with two-tailed p-value %.4f\n\n", r.n - 2,
          r.rho * std::sqrt((r.n - 2) / (1 - r.rho * r.rho)), r.pvalue);
  if (s->cmd->opt & OPT_V)
    vexec::print_rank_table(dset, a, b, s->out);
  return 0;
}

void difftest_heading(PrintBuffer *prn, const char *a, const char *b, const char *test,
                      const char *null) {
  pprintf(prn, "\nTest for difference between %s and %s\n%s\nNull hypothesis: %s\n\n", a, b, test,
          null);
}

// difftest x y [--sign | --rank-sum | --signed-rank] (sign test by default).
int do_difftest(ExecState *s, const Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  int a = 0, b = 0;
  if (int err = two_series(cmd, dset, "difftest", &a, &b); err)
    return err;
  const OptionFlags kinds = vemzo_opt('G') | vemzo_opt('R') | vemzo_opt('I');
  if (incompatible_options(cmd->opt, kinds)) {
    vemzo_errmsg_set("difftest: choose one of --sign, --rank-sum and --signed-rank");
    return E_BADCOMBO;
  }
  int t1 = dset->sample_first, n = dset->sample_last - t1 + 1;
  const double *x = dset->values[a] + t1, *y = dset->values[b] + t1;
  bool quiet = (cmd->opt & OPT_Q) != 0;
  PrintBuffer *prn = s->out;
  const char *na = dset->series_names[a], *nb = dset->series_names[b];
  if (cmd->opt & vemzo_opt('R')) {
    // the two series as independent samples: their valid values
    std::vector<double> xa, yb;
    // Each series is filtered by itself, so a gap in x does not remove the y of the same
    // observation, and n1 and n2 may differ. The other two tests work on pairs instead.
    for (int t = 0; t < n; t++) {
      if (std::isfinite(x[t]))
        xa.push_back(x[t]);
      if (std::isfinite(y[t]))
        yb.push_back(y[t]);
    }
    RankSumResult r;
    if (int err = wilcoxon_rank_sum(xa.data(), static_cast<int>(xa.size()), yb.data(),
                                    static_cast<int>(yb.size()), r);
        err)
      return err;
    record_test_result(r.z, r.pvalue);
    if (!quiet) {
      difftest_heading(prn, na, nb, "Wilcoxon Rank-Sum Test", "the two medians are equal");
      pprintf(prn, "  n1 = %d, n2 = %d\n  w (sum of ranks, sample 1) = %g\n", r.n1, r.n2, r.w);
      pprintf(prn, "  z = (%g - %g) / %g = %g\n", r.w, r.mean, r.sd, r.z);
      pprintf(prn, "  P(|Z| > %g) = %.4g\n\n", std::fabs(r.z), r.pvalue);
      if (cmd->opt & OPT_V) {
        // each value with its rank in the pooled sample
        std::vector<double> pooled = xa;
        // Sample 1 goes first and sample 2 behind it, so an index below xa.size() identifies the
        // sample when the rows are printed. With 1, 3 and 3, 5 the pooled ranks are 1, 2.5, 2.5
        // and 4, and those of sample 1 add up to 3.5.
        pooled.insert(pooled.end(), yb.begin(), yb.end());
        std::vector<double> rk = average_ranks(pooled);
        pprintf(prn, "  %12s %12s %8s\n", "sample", "value", "rank");
        for (size_t i = 0; i < pooled.size(); i++)
          pprintf(prn, "  %12s %12g %8g\n", i < xa.size() ? na : nb, pooled[i], rk[i]);
        pputc(prn, '\n');
      }
    }
    return 0;
  }
  if (cmd->opt & vemzo_opt('I')) {
    SignedRankResult r;
    if (int err = wilcoxon_signed_rank(x, y, n, r); err)
      return err;
    record_test_result(r.z, r.pvalue);
    if (!quiet) {
      difftest_heading(prn, na, nb, "Wilcoxon Signed-Rank Test",
                       "the median of the difference is zero");
      pprintf(prn, "  number of non-zero differences: n = %d\n", r.m);
      pprintf(prn, "  sum of ranks of positive differences: W = %g\n", r.w);
      pprintf(prn, "  z = (%g - %g) / %g = %g\n", r.w, r.mean, r.sd, r.z);
      pprintf(prn, "  %s two-sided p-value = %.4g\n\n", r.exact ? "exact" : "normal approximation,",
              r.pvalue);
      if (cmd->opt & OPT_V) {
        // the non-zero differences, the ranks of their sizes, and those ranks signed
        std::vector<double> d;
        std::vector<int> obs;
        // The observation number is kept beside each difference, because dropped pairs make the
        // positions in d run apart from those in the sample. Differences 2, -1, 0, 3 leave 2, -1,
        // 3; the ranks of their sizes are 2, 1, 3 and the signed ranks 2, -1, 3, so the positive
        // ones add up to 5.
        for (int t = 0; t < n; t++) {
          if (std::isfinite(x[t]) && std::isfinite(y[t]) && x[t] != y[t]) {
            d.push_back(x[t] - y[t]);
            obs.push_back(t1 + t);
          }
        }
        std::vector<double> ad(d.size());
        for (size_t i = 0; i < d.size(); i++)
          ad[i] = std::fabs(d[i]);
        std::vector<double> rk = average_ranks(ad);
        char lab[OBSLEN];
        pprintf(prn, "  %8s %12s %8s %8s\n", "obs", "difference", "rank", "signed");
        for (size_t i = 0; i < d.size(); i++)
          pprintf(prn, "  %8s %12g %8g %8g\n", get_obs_string(lab, obs[i], dset), d[i], rk[i],
                  d[i] > 0 ? rk[i] : -rk[i]);
        pputc(prn, '\n');
      }
    }
    return 0;
  }
  SignTestResult r;
  if (int err = sign_test(x, y, n, r); err)
    return err;
  record_test_result(r.w, r.pvalue);
  if (!quiet) {
    difftest_heading(prn, na, nb, "Sign Test", "the median of the difference is zero");
    pprintf(prn, "  Sample size n = %d (pairs that differ)\n", r.n);
    pprintf(prn, "  Number of cases with %s > %s: w = %d (%.2f%%)\n", na, nb, r.w,
            r.n ? 100.0 * r.w / r.n : 0.0);
    pprintf(prn, "  Under the null hypothesis, w follows Binomial(%d, 0.5)\n", r.n);
    pprintf(prn, "  Two-sided p-value = %.4g\n\n", r.pvalue);
    if (cmd->opt & OPT_V) {
      // each valid pair's difference and its sign (ties count for neither side)
      char lab[OBSLEN];
      pprintf(prn, "  %8s %12s %5s\n", "obs", "difference", "sign");
      // Ties are shown here with a 0 although n above counts only the pairs that differ, so the
      // table can have more rows than n.
      for (int t = 0; t < n; t++)
        if (std::isfinite(x[t]) && std::isfinite(y[t]))
          pprintf(prn, "  %8s %12g %5s\n", get_obs_string(lab, t1 + t, dset), x[t] - y[t],
                  x[t] > y[t]   ? "+"
                  : x[t] < y[t] ? "-"
                                : "0");
      pputc(prn, '\n');
    }
  }
  return 0;
}

// runs x [--difference] [--equal]: the runs test of the signs of x.
int do_runs(ExecState *s, const Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  std::vector<int> vars = listed_or_all(cmd, dset);
  // The command's own list is tested rather than vars, since listed_or_all fills vars with every
  // series when no list was given.
  if (!cmd->list || cmd->list[0] != 1) {
    vemzo_errmsg_set("runs: one series is needed");
    return E_ARGS;
  }
  if (int err = check_series(vars, dset, "runs"); err)
    return err;
  int v = vars[0];
  int t1 = dset->sample_first, n = dset->sample_last - t1 + 1;
  RunsTestResult r;
  bool diff = (cmd->opt & vemzo_opt('D')) != 0, equal = (cmd->opt & vemzo_opt('E')) != 0;
  if (int err = runs_test_values(dset->values[v] + t1, n, diff, equal, r); err)
    return err;
  record_test_result(r.z, r.pvalue);
  if (cmd->opt & OPT_Q)
    return 0;
  pprintf(s->out, "\nRuns test (%s%s)\n\n", diff ? "first difference of " : "",
          dset->series_names[v]);
  pprintf(s->out, "Number of runs (R) in the variable '%s' = %d\n", dset->series_names[v], r.runs);
  if (cmd->opt & OPT_V)
    pprintf(s->out, "Positive values: %d, negative values: %d\n", r.n_pos, r.n_neg);
  pprintf(s->out, "Null hypothesis: randomness%s\n",
          equal ? ", positive and negative equally likely" : "");
  pprintf(s->out, "Test statistic: z = (%d - %g) / %g = %g\n", r.runs, r.mean, r.sd, r.z);
  pprintf(s->out, "Two-sided p-value = %.4g\n\n", r.pvalue);
  return 0;
}

// clear: the dataset and every user variable and function; --dataset only
// the data; --functions only the user functions.
int do_clear(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  OptionFlags o = cmd->opt;
  if (incompatible_options(o, vemzo_opt('A') | vemzo_opt('D') | vemzo_opt('F'))) {
    vemzo_errmsg_set("clear: choose one of --all, --dataset and --functions");
    return E_BADCOMBO;
  }
  // Without an option, or with --all, all three flags are true. Option D leaves only data true and
  // option F only funcs. The check above matters here: with D and F together all three would be
  // false and nothing would be cleared.
  bool data = !(o & vemzo_opt('F'));
  bool vars = !(o & (vemzo_opt('D') | vemzo_opt('F')));
  bool funcs = !(o & vemzo_opt('D'));
  // The Dataset object itself stays in place, emptied, and remains the caller's. Its sample is set
  // back to the full range before the values are freed.
  if (data && dset) {
    restore_full_sample(dset, nullptr);
    free_Z(dset);
    clear_datainfo(dset, 0);
  }
  if (vars) {
    user_vars_clear();
    libvemzo_session_cleanup(1); // the saved objects and the model table
    set_last_model(nullptr);
  }
  if (funcs)
    vemzo_functions_cleanup();
  // Called with no command constant once the clearing is over, so a host program that set the
  // callback is told after the state has changed, not before.
  if (s->callback)
    s->callback(s, nullptr, EXEC_CB_NONE);
  return 0;
}

// The comma-separated names of a key option, each a series of d.
int key_series(const char *text, const Dataset *d, const char *opt, std::vector<int> *out) {
  // Blanks around a name are dropped, so "id, year" works. The first unknown name ends the loop
  // and its message is the one kept. A null or empty text splits into no pieces at all and ends in
  // the message about one or two names.
  gchar **w = g_strsplit(text ? text : "", ",", -1);
  int err = 0;
  for (gchar **p = w; *p && !err; p++) {
    g_strstrip(*p);
    int v = current_series_index(d, *p);
    if (v < 1) {
      vemzo_errmsg_sprintf("join --%s: '%s' is not a series of the %s data", opt, *p,
                           std::strcmp(opt, "ikey") == 0 ? "current" : "outer");
      err = E_UNKVAR;
    }
    out->push_back(v);
  }
  g_strfreev(w);
  if (!err && (out->empty() || out->size() > 2)) {
    vemzo_errmsg_sprintf("join --%s: one or two key names are needed", opt);
    err = E_ARGS;
  }
  return err;
}

// The outer keys as written for --okey, an empty place standing for the
// inner key in the same place (",id2": the first outer key is named as the
// first inner key; "x," with two inner keys: the second is).
std::string outer_key_names(const char *ikeys, const char *okeys) {
  std::string o = okeys ? okeys : "";
  // A text without a comma is returned untouched. Only a comma can make an empty place, and
  // g_strsplit keeps such places: ",id2" splits into "" and "id2". With inner keys "id,year",
  // ",id2" becomes "id,id2" and "x," becomes "x,year".
  if (o.find(',') == std::string::npos)
    return o;
  gchar **iw = g_strsplit(ikeys ? ikeys : "", ",", -1);
  gchar **ow = g_strsplit(o.c_str(), ",", -1);
  std::string out;
  int ni = static_cast<int>(g_strv_length(iw));
  for (int k = 0; ow[k]; k++) {
    std::string w = trim_copy(ow[k]);
    if (w.empty() && k < ni)
      w = trim_copy(iw[k]);
    out += (k > 0 ? "," : "") + w;
  }
  g_strfreev(iw);
  g_strfreev(ow);
  return out;
}

// Outer keys may be the parts of the outer data's dates ($obsmajor the year
// or panel unit, $obsminor the period, $obsmicro the day): each such name in
// the comma-separated *names is made a series of outer and replaced by its
// name.
int date_part_keys(Dataset *outer, std::string *names) {
  if (names->find('$') == std::string::npos)
    return 0;
  gchar **w = g_strsplit(names->c_str(), ",", -1);
  std::string out;
  int err = 0;
  for (int k = 0; w[k] && !err; k++) {
    std::string n = trim_copy(w[k]);
    if (n == "$obsmajor" || n == "$obsminor" || n == "$obsmicro") {
      // The made series are named without the dollar sign, so "$obsmajor" becomes vzjoinobsmajor,
      // a name key_series can look up like any other column. They are added to the outer data
      // only, which do_join destroys at the end, so nothing has to be removed here.
      std::string made = "vzjoin" + n.substr(1);
      err = generate(("series " + made + " = " + n).c_str(), outer, TYPE_SERIES, 0, nullptr);
      if (err)
        vemzo_errmsg_sprintf("join --okey: the outer data have no %s", n.c_str());
      n = made;
    }
    out += (k > 0 ? "," : "") + n;
  }
  g_strfreev(w);
  *names = out;
  return err;
}

// What --verbose shows after a join: the outer rows read and kept, and how
// many observations of the sample got a value.
void join_report(PrintBuffer *prn, const Dataset *dset, const Dataset *outer, const char *target,
                 const char *data, const std::vector<char> &keep) {
  if (!prn)
    return;
  int kept = outer->obs_count;
  if (!keep.empty()) {
    kept = 0;
    for (char k : keep)
      kept += k != 0;
  }
  // Only the current sample is counted. A string-valued series counts an observation when it has a
  // string, any other when the value is finite. If the target cannot be found, v is below 1, the
  // loop does not run and the count stays 0.
  int v = current_series_index(dset, target), got = 0;
  for (int t = dset->sample_first; v > 0 && t <= dset->sample_last; t++) {
    if (is_string_valued(dset, v) ? series_get_string_for_obs(dset, v, t) != nullptr
                                  : std::isfinite(dset->values[v][t]))
      got++;
  }
  if (keep.empty())
    pprintf(prn, "join: outer data: %d rows\n", outer->obs_count);
  else
    pprintf(prn, "join: outer data: %d rows, %d kept by the filter\n", outer->obs_count, kept);
  pprintf(prn, "join: '%s' imported as '%s': %d of %d observations have a value\n", data, target,
          got, dset->sample_last - dset->sample_first + 1);
}

// Reads a delimited text file without a header line (join --no-header) into
// outer, the columns named v1, v2, ...
int read_headerless_outer(const char *fname, Dataset *outer) {
  char path[FILENAME_MAX];
  // g_strlcpy returns the length of the whole source, so a result of sizeof path or more means
  // that the name was cut. Stopping here keeps a shortened name from being opened as if it were
  // the file meant.
  if (g_strlcpy(path, fname, sizeof path) >= sizeof path) {
    vemzo_errmsg_sprintf("join: the file name is too long: %s", fname);
    return E_FOPEN;
  }
  int ftype = detect_filetype(path, vemzo_opt('P'));
  // Checked before the general refusal below, so that a missing file is reported as one that
  // cannot be opened rather than as one of the wrong type.
  if (ftype == VEMZO_FILE_UNKNOWN && !g_file_test(path, G_FILE_TEST_EXISTS)) {
    vemzo_errmsg_sprintf("join: cannot open %s", fname);
    return E_FOPEN;
  }
  if (ftype != VEMZO_FILE_CSV) {
    vemzo_errmsg_sprintf("join --no-header: %s is not a delimited text file", fname);
    return E_BADOPT;
  }
  CsvReadSettings st;
  csv_read_settings_default(&st);
  st.header = -1;
  int err = 0;
  Dataset *d = csv_read_dataset(path, &st, 0, nullptr, &err);
  if (!d)
    return err ? err : E_DATA;
  dataset_take_over(outer, d);
  destroy_dataset(d);
  return 0;
}

// Sets *seq only for the "seq:n" form and leaves both outputs alone on failure, so the caller
// gives them starting values.
int join_aggregation(const char *text, int *aggr, int *seq) {
  static const struct {
    const char *word;
    int aggr;
  } words[] = {{"none", JOIN_NONE}, {"count", JOIN_COUNT}, {"avg", JOIN_AVG},
               {"sum", JOIN_SUM},   {"min", JOIN_MIN},     {"max", JOIN_MAX}};
  std::string t = text ? trim_copy(text) : "";
  for (const auto &w : words) {
    if (t == w.word) {
      *aggr = w.aggr;
      return 0;
    }
  }
  if (t == "spread") {
    vemzo_errmsg_set("join --aggr=spread (one series per match) is not available yet");
    return E_NOTIMP;
  }
  if (t.compare(0, 4, "seq:") == 0) {
    char *end = nullptr;
    long k = std::strtol(t.c_str() + 4, &end, 10);
    // The whole rest of the text must be a number: "seq:" alone leaves end at the start and
    // "seq:2x" leaves an x behind, and both are refused. "seq:-1" gives seq = -1, while 0 is not
    // accepted. The range also makes the cast to int lossless, and it catches strtol's result for
    // a number too large for a long.
    if (end != t.c_str() + 4 && *end == '\0' && k != 0 && k > -100000 && k < 100000) {
      *aggr = JOIN_SEQ;
      *seq = static_cast<int>(k);
      return 0;
    }
  }
  vemzo_errmsg_sprintf("join --aggr: '%s' is not one of none, count, avg, sum, min, max or "
                       "seq:n",
                       t.c_str());
  return E_INVARG;
}

// join file name --ikey=k [--okey=k] [--data=col] [--filter=expr] [--aggr=how];
// ikeys and okeys name the key series (the options' texts, or the keys made
// for a join by time).
int join_with(ExecState *s, Dataset *dset, Dataset *outer, const char *ikeys, const char *okeys) {
  CommandRecord *cmd = s->cmd;
  auto opt = [&](char c) { return get_optval_string(CMD_JOIN, vemzo_opt(c)); };
  std::string target = trim_copy(cmd->param2);
  // Without --data the outer column has the target's name. The pointer then leads into target's
  // own text, so target must neither change nor go away while data is in use, down to the report.
  const char *data = (cmd->opt & vemzo_opt('D')) ? opt('D') : target.c_str();
  int data_v = current_series_index(outer, data);
  int aggr = JOIN_NONE, seq = 0;
  if (cmd->opt & vemzo_opt('A')) {
    if (int err = join_aggregation(opt('A'), &aggr, &seq); err)
      return err;
  }
  // A count needs only the matching rows and no values from them, so this is the one aggregation
  // that may go on without a data column.
  if (data_v < 1 && aggr != JOIN_COUNT) {
    vemzo_errmsg_sprintf("join: the outer data have no column '%s'", data);
    return E_UNKVAR;
  }
  std::vector<int> ik, ok;
  if (int err = key_series(ikeys, dset, "ikey", &ik); err)
    return err;
  // The order matters: empty places are filled from the inner keys first, then date parts are
  // turned into real series of the outer data, and only then can key_series find every name.
  std::string onames = outer_key_names(ikeys, okeys);
  if (int err = date_part_keys(outer, &onames); err)
    return err;
  if (int err = key_series(onames.c_str(), outer, "okey", &ok); err)
    return err;
  if (ik.size() != ok.size()) {
    vemzo_errmsg_set("join: --ikey and --okey need the same number of keys");
    return E_ARGS;
  }
  std::vector<char> keep;
  if (cmd->opt & vemzo_opt('F')) {
    // the filter is a formula over the outer data's columns
    std::string f = std::string("series vzjoinfilter = ") + opt('F');
    int err = generate(f.c_str(), outer, TYPE_SERIES, 0, nullptr);
    if (err) {
      vemzo_errmsg_sprintf("join --filter: cannot evaluate '%s' over the outer data", opt('F'));
      return err;
    }
    int fv = current_series_index(outer, "vzjoinfilter");
    // One char for each outer row, 1 to keep it and 0 to drop it, so that the data can be handed
    // on as a plain array. A row where the formula gives a missing value is dropped like one where
    // it gives 0. Without --filter the vector stays empty, which is passed on as a null pointer
    // and means that all rows count.
    keep.resize(outer->obs_count);
    for (int t = 0; t < outer->obs_count; t++)
      keep[t] = fv > 0 && std::isfinite(outer->values[fv][t]) && outer->values[fv][t] != 0;
  }
  int err =
      dataset_join(dset, outer, target.c_str(), data_v, ik.data(), ok.data(),
                   static_cast<int>(ik.size()), keep.empty() ? nullptr : keep.data(), aggr, seq);
  if (!err && (cmd->opt & vemzo_opt('V')))
    join_report(s->out, dset, outer, target.c_str(), data, keep);
  return err;
}

// The name under which both datasets carry the temporary key, so that a join by time can go
// through join_with as an ordinary join on one key.
const char *const TIME_KEY = "vzjointime";

// The observation of dset (0-based) that the date text s falls in: an ISO
// date for daily, weekly, monthly, quarterly or annual data, or one of the
// dataset's own labels; -1 when there is none.
int obs_of_date(const Dataset *dset, const std::string &s) {
  long ed = epoch_day_from_string(s.c_str());
  std::string label = s;
  if (ed > 0 && !dataset_is_daily(dset) && !dataset_is_weekly(dset)) {
    // The day is rewritten as the label of the period that holds it. 2024-08-15 becomes "2024:08"
    // in monthly data; in quarterly data (8 - 1) / 3 + 1 = 3 in whole numbers gives "2024:3"; at
    // other frequencies only the year, "2024", is left. Daily data skip this and look the text up
    // as it stands.
    int y = 0, m = 0, d = 0;
    ymd_from_epoch_day(ed, &y, &m, &d);
    char buf[32];
    if (dset->frequency == 12)
      g_snprintf(buf, sizeof buf, "%d:%02d", y, m);
    else if (dset->frequency == 4)
      g_snprintf(buf, sizeof buf, "%d:%d", y, (m - 1) / 3 + 1);
    else
      g_snprintf(buf, sizeof buf, "%d", y);
    label = buf;
  } else if (ed > 0 && dataset_is_weekly(dset)) {
    // the week that holds the day: the last observation not after it
    int best = -1;
    char buf[OBSLEN];
    // Each label is read as the first day of a span of seven. With weeks labelled 2024-01-01 and
    // 2024-01-08, the day 2024-01-10 belongs to the second, being on or after the 8th and before
    // the 15th. A day outside every span gives -1.
    for (int t = 0; t < dset->obs_count; t++) {
      long w = epoch_day_from_string(ntolabel(buf, t, dset));
      if (w > 0 && w <= ed && ed < w + 7)
        best = t;
    }
    return best;
  }
  int t = dateton(label.c_str(), dset);
  // A date that falls outside the dataset is an ordinary answer here, so a message the lookup may
  // have set is cleared and the caller sees only the negative number.
  vemzo_error_clear();
  return t;
}

// Reads text as a date written in the strptime format (the whole text must
// match); *iso receives it as YYYY-MM-DD, the day 1 and the month January
// where the format names none.
bool date_by_format(const std::string &text, const std::string &format, std::string *iso) {
  struct tm tm {};
  tm.tm_mday = 1;
  // An impossible year as a marker: if it is still there after strptime, the format named no year
  // and the text is refused. With "%m/%Y", "03/2024" sets the month and year, the day stays at the
  // 1 given above, and the result is 2024-03-01.
  tm.tm_year = INT_MIN;
  const char *end = strptime(text.c_str(), format.c_str(), &tm);
  if (end == nullptr || *end != '\0' || tm.tm_year == INT_MIN)
    return false;
  char buf[32];
  // struct tm counts years from 1900 and months from 0, so 15 March 2024 is held as 124, 2 and 15.
  g_snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  *iso = buf;
  return true;
}

// Keys for a join by time: the observation number in dset, and in outer the
// number of the observation of dset each row falls in: by the dates of the
// outer column tkey; without it, by the outer data's own dates when both are
// time series of one frequency, else row by row (the lengths must agree).
int make_time_keys(Dataset *dset, Dataset *outer, const char *tkey) {
  // Keys count from 1, so observation 0 has key 1. The outer keys start as NAN, and a row that
  // gets no observation below keeps that and matches nothing.
  std::vector<double> own(dset->obs_count), at(outer->obs_count, NAN);
  for (int t = 0; t < dset->obs_count; t++)
    own[t] = t + 1;
  if (tkey != nullptr) {
    std::string col = trim_copy(tkey), format;
    // The split is at the first comma, so a format may contain commas of its own. From
    // date,"%d/%m/%Y" the column is date and the format, once its quotes are off, %d/%m/%Y. A
    // comma with nothing usable behind it is an error, not a join without a format.
    if (size_t c = col.find(','); c != std::string::npos) {
      // NAME,FORMAT: the column's dates written as the strptime format says
      format = trim_copy(col.substr(c + 1));
      col = trim_copy(col.substr(0, c));
      if (format.size() >= 2 && format.front() == '"' && format.back() == '"')
        format = format.substr(1, format.size() - 2);
      if (format.empty() || format.find('%') == std::string::npos) {
        vemzo_errmsg_sprintf("join --tkey: '%s' is not a date format (e.g. %%d/%%m/%%Y)",
                             format.c_str());
        return E_INVARG;
      }
    }
    if (!dataset_is_time_series(dset)) {
      vemzo_errmsg_set("join --tkey: the current data are not a time series");
      return E_PDWRONG;
    }
    int v = current_series_index(outer, col.c_str());
    if (v < 1) {
      vemzo_errmsg_sprintf("join --tkey: the outer data have no column '%s'", col.c_str());
      return E_UNKVAR;
    }
    for (int t = 0; t < outer->obs_count; t++) {
      std::string text;
      if (is_string_valued(outer, v)) {
        const char *sv = series_get_string_for_obs(outer, v, t);
        text = sv ? sv : "";
      } else if (std::isfinite(outer->values[v][t])) {
        char buf[32];
        // Ten significant digits keep a date stored as a number in plain digits: 20240115 is
        // written out in full, where the six digits of a bare %g would give 2.02402e+07.
        g_snprintf(buf, sizeof buf, "%.10g", outer->values[v][t]);
        text = buf;
      }
      if (text.empty())
        continue; // a row without a date matches nothing
      if (!format.empty()) {
        std::string iso;
        if (!date_by_format(text, format, &iso)) {
          vemzo_errmsg_sprintf("join --tkey: '%s' (row %d) is not a date of the form %s",
                               text.c_str(), t + 1, format.c_str());
          return E_DATA;
        }
        text = iso;
      }
      // Text that is neither a date nor a label of the dataset stops the join with its row number.
      // A readable date that merely lies outside the dataset passes this test, gets a negative
      // number from obs_of_date and leaves its row unmatched.
      if (epoch_day_from_string(text.c_str()) <= 0 && dateton(text.c_str(), dset) < 0) {
        vemzo_error_clear();
        vemzo_errmsg_sprintf("join --tkey: '%s' (row %d) is not a date", text.c_str(), t + 1);
        return E_DATA;
      }
      int k = obs_of_date(dset, text);
      if (k >= 0)
        at[t] = k + 1;
    }
  } else if (dataset_is_time_series(dset) && dataset_is_time_series(outer) &&
             outer->frequency == dset->frequency) {
    char buf[OBSLEN];
    for (int t = 0; t < outer->obs_count; t++) {
      // The outer row's own label is looked up in the current dataset, so the two may start and
      // end at different times. Rows outside the current range stay unmatched, and the message
      // from such a lookup is cleared.
      int k = dateton(ntolabel(buf, t, outer), dset);
      vemzo_error_clear();
      if (k >= 0)
        at[t] = k + 1;
    }
  } else if (outer->obs_count == dset->obs_count) {
    at = own;
  } else {
    vemzo_errmsg_sprintf("join: without keys the outer data need as many rows as the dataset "
                         "(%d, not %d), or dates of its frequency",
                         dset->obs_count, outer->obs_count);
    return E_DATA;
  }
  // If the second series cannot be added, the first is already in dset. do_join removes it,
  // whatever this function returns.
  int err = dataset_add_named_series(dset, TIME_KEY, own.data());
  if (!err)
    err = dataset_add_named_series(outer, TIME_KEY, at.data());
  return err;
}

// The options are checked before the outer dataset is created, so the refusals above that point
// have nothing to free. From there on there is no early return: errors are carried in err to the
// single destroy_dataset.
int do_join(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  if (int err = no_data(dset, "join"); err)
    return err;
  std::string target = cmd->param2 ? trim_copy(cmd->param2) : "";
  if (!cmd->param || target.empty() || target.find_first_of(" \t") != std::string::npos) {
    vemzo_errmsg_set("join: a file name and the name of one series are needed");
    return E_ARGS;
  }
  bool by_key = (cmd->opt & vemzo_opt('I')) != 0, tkey = (cmd->opt & vemzo_opt('T')) != 0;
  if (by_key && tkey) {
    vemzo_errmsg_set("join: --ikey and --tkey cannot go together");
    return E_BADCOMBO;
  }
  if (!by_key && (cmd->opt & vemzo_opt('O'))) {
    vemzo_errmsg_set("join: --okey needs --ikey");
    return E_BADCOMBO;
  }
  Dataset *outer = datainfo_new();
  if (!outer)
    return E_ALLOC;
  int err = (cmd->opt & vemzo_opt('H'))
                ? read_headerless_outer(cmd->param, outer)
                : vemzo_open_data_path(cmd->param, outer, 0, nullptr, nullptr, nullptr);
  if (!err && by_key) {
    const char *ik = get_optval_string(CMD_JOIN, vemzo_opt('I'));
    // Without --okey the same text serves both sides, so the key columns must have the same names
    // in the two datasets.
    const char *ok = (cmd->opt & vemzo_opt('O')) ? get_optval_string(CMD_JOIN, vemzo_opt('O')) : ik;
    err = join_with(s, dset, outer, ik, ok);
  } else if (!err) {
    // by time: temporary keys, dropped again whatever happens
    int nv = dset->series_count;
    err = make_time_keys(dset, outer, tkey ? get_optval_string(CMD_JOIN, vemzo_opt('T')) : nullptr);
    if (!err)
      err = join_with(s, dset, outer, TIME_KEY, TIME_KEY);
    int k = current_series_index(dset, TIME_KEY);
    // The key is dropped only if series were added and it is one of them, at or beyond the old
    // count. A series of that name which was there before the join is left alone. The name is
    // looked up again here because no index from before the join is kept.
    if (dset->series_count > nv && k >= nv)
      dataset_drop_variable(dset, k);
  }
  destroy_dataset(outer);
  if (!err && s->callback)
    s->callback(s, nullptr, EXEC_CB_NONE);
  return err;
}

// The output redirected by outfile: where the output went before, and
// what it goes to now (a file, put in place at the end, or a string).
struct Redirect {
  // The state whose out was replaced. close_outfile puts saved back into this one, and refuses
  // when another state asks for the close.
  ExecState *state = nullptr;
  PrintBuffer *saved = nullptr;
  PrintBuffer *to = nullptr;
  std::string name;   // the file, for messages
  std::string strvar; // --buffer: the string variable that gets the text
};

// One redirection at a time for each thread. A non-null to is the sign that one is active, and
// do_outfile, close_outfile and drop_outfile_of all go by it.
thread_local Redirect redirect;

// outfile name [--append | --buffer=strvar] starts sending the output there;
// outfile --close (or "end outfile") ends it.
int do_outfile(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  if (cmd->opt & vemzo_opt('C')) {
    if (cmd->param || (cmd->opt & ~(vemzo_opt('C') | OPT_Q))) {
      vemzo_errmsg_set("outfile --close goes alone");
      return E_BADCOMBO;
    }
    return vexec::close_outfile(s);
  }
  if (redirect.to) {
    vemzo_errmsg_sprintf("outfile: the output goes to %s already; close it first",
                         redirect.name.c_str());
    return E_DATA;
  }
  bool to_string = (cmd->opt & vemzo_opt('B')) != 0;
  // True both when a file name and --buffer are given and when neither is: in the first case both
  // sides are true, in the second both are false.
  if (to_string == (cmd->param != nullptr)) {
    vemzo_errmsg_set("outfile: a file name or --buffer=string is needed (one of them)");
    return E_ARGS;
  }
  if (to_string && (cmd->opt & vemzo_opt('A'))) {
    vemzo_errmsg_set("outfile: --append and --buffer cannot go together");
    return E_BADCOMBO;
  }
  Redirect r;
  int err = 0;
  if (to_string) {
    r.strvar = trim_copy(get_optval_string(CMD_OUTFILE, vemzo_opt('B')));
    if (!vemzo_is_valid_varname(r.strvar.c_str())) {
      vemzo_errmsg_sprintf("outfile --buffer: invalid name '%s'", r.strvar.c_str());
      return E_BADNAME;
    }
    r.name = "string " + r.strvar;
    r.to = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  } else {
    r.name = cmd->param;
    // the file is written aside and put in place when closed; --append
    // starts it with what the file holds
    gchar *old = nullptr;
    // The old text is read before the file is opened for output. A file that does not exist yet is
    // no error: old stays null and --append starts an empty one. One that exists but cannot be
    // read stops the command before anything is redirected.
    if ((cmd->opt & vemzo_opt('A')) && g_file_test(cmd->param, G_FILE_TEST_IS_REGULAR) &&
        !g_file_get_contents(cmd->param, &old, nullptr, nullptr)) {
      vemzo_errmsg_sprintf("outfile --append: cannot read %s", cmd->param);
      return E_FOPEN;
    }
    r.to = vemzo_print_new_with_filename(cmd->param, &err);
    if (r.to && old)
      pputs(r.to, old);
    g_free(old);
  }
  // Until here the state's output and the active redirection are untouched, so a failure leaves
  // the session printing where it did before. The swap below saves s->out first, since that
  // pointer is what close_outfile has to restore.
  if (!r.to)
    return err ? err : E_FOPEN;
  (void)dset;
  r.state = s;
  r.saved = s->out;
  s->out = r.to;
  redirect = std::move(r);
  return 0;
}

} // namespace

void vexec::print_rank_table(const Dataset *dset, int a, int b, PrintBuffer *prn) {
  // the ranks themselves, observation by observation
  std::vector<double> x, y;
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    // An observation is used only if both series have a value, and the ranks are taken within
    // those pairs. Leaving out gaps one series at a time would let the two columns slip against
    // each other.
    if (std::isfinite(dset->values[a][t]) && std::isfinite(dset->values[b][t])) {
      x.push_back(dset->values[a][t]);
      y.push_back(dset->values[b][t]);
    }
  }
  std::vector<double> rx = average_ranks(x), ry = average_ranks(y);
  pprintf(prn, "%12s %12s %8s %8s\n", dset->series_names[a], dset->series_names[b], "rank", "rank");
  for (size_t i = 0; i < x.size(); i++)
    pprintf(prn, "%12g %12g %8g %8g\n", x[i], y[i], rx[i], ry[i]);
  pputc(prn, '\n');
}

// Stops at the first variable that cannot be deleted; those deleted before it stay deleted. Unlike
// the varlist listing, this does not pass over names that start with an underscore. When there is
// no variable of the type, nothing is done and 0 is returned.
int vexec::delete_by_type(ExecState *s) {
  const CommandRecord *cmd = s->cmd;
  const char *w = get_optval_string(CMD_DELETE, vemzo_opt('T'));
  int type = varlist_type(w);
  if (type == 0 || type == TYPE_SERIES) {
    vemzo_errmsg_sprintf("delete --type: '%s' is not one of scalar, matrix, string, list, bundle "
                         "or array",
                         w ? w : "");
    return E_INVARG;
  }
  if ((cmd->param && *cmd->param) || (cmd->list && cmd->list[0] > 0)) {
    vemzo_errmsg_set("delete --type: names cannot be given as well");
    return E_ARGS;
  }
  int n = 0;
  char **names = user_var_names_for_type(type, &n);
  int err = 0;
  for (int i = 0; i < n && !err; i++)
    err = user_var_delete_by_name(names[i], s->out);
  g_strfreev(names);
  return err;
}

int vexec::close_outfile(ExecState *s) {
  // With a null s, whatever redirection is active on the thread is closed. Otherwise only the
  // state that started it may end it.
  if (!redirect.to || (s && redirect.state != s)) {
    vemzo_errmsg_set("outfile --close: no output is being redirected");
    return E_DATA;
  }
  // The record is moved out and reset, and the old output restored, before anything that can fail.
  // So even if storing the string or closing the file gives an error, the output goes to its
  // former place and a new outfile can start.
  Redirect r = std::move(redirect);
  redirect = Redirect();
  r.state->out = r.saved;
  int err = 0;
  if (!r.strvar.empty()) {
    const char *text = vemzo_print_get_buffer(r.to);
    // The string variable gets a copy of the text, because the print buffer it came from is
    // destroyed on the next line. If nothing was printed, it becomes an empty string.
    err = user_var_add_or_replace(r.strvar.c_str(), TYPE_STRING, g_strdup(text ? text : ""));
    vemzo_print_destroy(r.to);
  } else {
    err = vemzo_print_close(r.to);
  }
  return err;
}

// Does nothing if another state owns the redirection. The result of closing is not passed on, so a
// failure there does not come back to the caller as a code.
void vexec::drop_outfile_of(ExecState *s) {
  if (redirect.to && redirect.state == s)
    close_outfile(s);
}

// *handled tells whether the command belongs here, and the return value whether it worked: a
// command that fails still sets *handled to true. Only eval and pvalue use args, the text of the
// command; the others work from the parsed record in s->cmd.
int vexec::exec_misc_command(ExecState *s, Dataset *dset, const std::string &args, bool *handled) {
  int ci = s->cmd->ci;
  *handled = true;
  switch (ci) {
  case CMD_INFO:
    return do_info(s, dset);
  case CMD_SETMISS:
    return do_setmiss(s, dset);
  case CMD_DISCRETE:
    return do_discrete(s, dset);
  case CMD_VARLIST:
    return do_varlist(s, dset);
  case CMD_EVAL:
    return do_eval(s, dset, args);
  case CMD_PVALUE:
    return do_pvalue(s, dset, args);
  case CMD_CLEAR:
    return do_clear(s, dset);
  case CMD_JOIN:
    return do_join(s, dset);
  case CMD_OUTFILE:
    return do_outfile(s, dset);
  case CMD_SPEARMAN:
  case CMD_DIFFTEST:
  case CMD_RUNS:
    break;
  default:
    *handled = false;
    return 0;
  }
  // The three tests leave the switch to share this check, because they read the sample bounds and
  // the values without testing dset themselves. A new command that joins them with a break also
  // needs its own line below, or it would run as runs.
  if (int err = no_data(dset, vemzo_command_word(ci)); err)
    return err;
  if (ci == CMD_SPEARMAN)
    return do_spearman(s, dset);
  if (ci == CMD_DIFFTEST)
    return do_difftest(s, dset);
  return do_runs(s, dset);
}
