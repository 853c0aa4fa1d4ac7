// Which options of the command table each of the executor's handlers acts
// on, so that an option nobody handles is refused by name instead of being
// accepted and ignored.
#include "libvemzo/exec/exec_options.h"

#include <vemzo/errors.h>

#include <map>
#include <mutex>
#include <string>

namespace {

// One row of the table: a command number and its option words without the leading dashes,
// separated by single spaces. An empty string means the command takes no options at all, which
// differs from having no row.
struct Declared {
  int ci;
  const char *words;
};

// Joined to the literal before it by the compiler, so that literal must end in a space:
// "allow-zeros " gives "allow-zeros robust cluster vcv quiet", while without the space the first
// two words would fuse and neither would match.
#define EST_OPTS "robust cluster vcv quiet"

// A word listed here is one the command's handler has an effect for, or
// refuses itself with its own message (an unknown series, a bad value...).
const Declared handled_table[] = {
    // estimators (estimate.cpp and the model files)
    {CMD_OLS, "jackknife no-df-corr simple-print anova " EST_OPTS},
    {CMD_WLS, "allow-zeros " EST_OPTS},
    {CMD_HSK, "no-squares " EST_OPTS},
    {CMD_TSLS, "liml gmm two-step iterate weights no-tests " EST_OPTS},
    {CMD_AR1, "hilu pwe no-corc vcv quiet"},
    {CMD_LOGIT, "multinomial p-values verbose " EST_OPTS},
    {CMD_PROBIT, "p-values random-effects quadpoints verbose " EST_OPTS},
    {CMD_POISSON, "verbose " EST_OPTS},
    {CMD_NEGBIN, "model1 verbose " EST_OPTS},
    {CMD_LAD, "no-vcv vcv quiet"},
    {CMD_QUANTREG, "intervals " EST_OPTS},
    {CMD_MPOLS, "simple-print quiet poly"},
    {CMD_TOBIT, "llimit rlimit verbose " EST_OPTS},
    {CMD_HECKIT, "two-step verbose " EST_OPTS},
    {CMD_INTREG, "verbose " EST_OPTS},
    {CMD_DURATION, "exponential loglogistic lognormal medians verbose " EST_OPTS},
    {CMD_LOGISTIC, "ymax fixed-effects " EST_OPTS},
    {CMD_BIPROBIT, "verbose " EST_OPTS},
    {CMD_ANOVA, "quiet"},
    {CMD_PANEL, "fixed-effects random-effects pooled between time-dummies unit-weights nerlove "
                "baltagi-chang wallace-hussain matrix-diff " EST_OPTS},
    {CMD_MIDASREG, "clamp-beta levenberg print-spec vcv verbose quiet"},
    {CMD_DPANEL, "asymptotic collapse time-dummies system two-step dpdstyle vcv quiet"},
    {CMD_ARIMA, "nc conditional x-12-arima opg hessian lbfgs y-diff-only save-ehat lagselect vcv "
                "verbose quiet"},
    {CMD_GARCH, "nc fcp arma-init stdresid robust vcv quiet verbose"},
    {CMD_AR, "vcv quiet"},
    {CMD_ARCH, "vcv quiet"},
    // statistics (stats_cmds.cpp)
    {CMD_SUMMARY, "simple by weights quiet"},
    {CMD_CORR, "uniform kendall spearman triangle verbose quiet"},
    {CMD_FREQ, "nbins min binwidth normal gamma silent quiet"},
    {CMD_NORMTEST, "all dhansen swilk lillie jbera quiet"},
    {CMD_XTAB, "row column zeros no-totals quiet"},
    {CMD_PCA, "covariance save save-all quiet"},
    {CMD_MAHAL, "save vcv quiet"},
    // series made from listed series
    {CMD_LAGS, "bylag"},
    {CMD_LOGS, ""},
    {CMD_SQUARE, "cross"},
    {CMD_DIFF, ""},
    {CMD_LDIFF, ""},
    {CMD_SDIFF, ""},
    {CMD_STDIZE, "no-df-corr center-only"},
    {CMD_DUMMIFY, "drop-first drop-last"},
    // printing, settings, scripts
    {CMD_PRINT, "byobs range no-dates midas tree"},
    {CMD_PRINTF, ""},
    {CMD_SPRINTF, ""},
    {CMD_SET, "from-file to-file"},
    {CMD_FLUSH, ""},
    {CMD_QUIT, ""},
    {CMD_INCLUDE, "quiet"},
    {CMD_RUN, "quiet"},
    // data
    {CMD_NULLDATA, "preserve"},
    {CMD_DATA, "name compact interpolate quiet"},
    {CMD_OPEN, "sheet coloffset rowoffset all-cols preserve quiet"},
    {CMD_APPEND, "sheet coloffset rowoffset all-cols quiet"},
    {CMD_STORE, "gzipped csv omit-obs no-header matrix-format gnu-r decimal-comma database "
                "overwrite quiet"},
    {CMD_SETOBS, "time-series cross-section stacked-time-series stacked-cross-section "
                 "special-time-series panel-vars panel-time panel-groups"},
    {CMD_SMPL, "restrict dummy full permanent random no-missing no-all-missing contiguous "
               "replace balanced unit time quiet"},
    {CMD_DELETE, "type"},
    {CMD_RENAME, "quiet"},
    {CMD_SETINFO, "description graph-name discrete continuous coded numeric compact"},
    {CMD_MARKERS, "from-file to-file delete"},
    {CMD_LABELS, "from-file to-file delete"},
    {CMD_DATASET, "weekstart repday"},
    // smaller commands (misc_cmds.cpp)
    {CMD_INFO, ""},
    {CMD_SETMISS, ""},
    {CMD_DISCRETE, "reverse"},
    {CMD_VARLIST, "scalars type accessors"},
    {CMD_EVAL, ""},
    {CMD_PVALUE, ""},
    {CMD_CLEAR, "all dataset functions"},
    {CMD_SPEARMAN, "verbose quiet"},
    {CMD_DIFFTEST, "sign rank-sum signed-rank verbose quiet"},
    {CMD_RUNS, "difference equal verbose quiet"},
    {CMD_JOIN, "data filter ikey okey aggr tkey no-header verbose quiet"},
    {CMD_OUTFILE, "append close buffer quiet"},
};

#undef EST_OPTS

// The live form of the table, keyed by command number. The lock covers the map, since declarations
// and lookups may come from different threads.
struct Registry {
  std::mutex lock;
  std::map<int, std::string> words;
};

// Built on first call, not at namespace scope, because other files declare their options from
// their own static initializers, which may run before this file's. The object is never deleted, so
// it outlasts static destructors at exit.
Registry &registry() {
  static Registry *r = [] {
    auto *reg = new Registry;
    // The table goes in before any outside declaration can, so a handler's own declaration always
    // replaces the row here and not the reverse.
    for (const Declared &d : handled_table)
      reg->words[d.ci] = d.words;
    return reg;
  }();
  return *r;
}

// Compares whole words, not substrings: looking for "vcv" in "no-vcv vcv quiet", the span 0-6 is
// "no-vcv" and fails, then 7-10 matches. An empty list skips the loop and gives false.
bool word_in(const std::string &words, const std::string &w) {
  size_t p = 0;
  while (p < words.size()) {
    size_t q = words.find(' ', p);
    // The last word has no space after it, so it ends at the end of the string.
    if (q == std::string::npos)
      q = words.size();
    if (words.compare(p, q - p, w) == 0)
      return true;
    p = q + 1;
  }
  return false;
}

} // namespace

// Replaces the command's list and doesn't add to it. The table gives CMD_INCLUDE "quiet";
// pkg_cmds.cpp declares "force quiet" and has to repeat "quiet", or --quiet would be refused. Null
// counts as an empty list.
void vexec::declare_handled_options(int ci, const char *words) {
  Registry &r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  r.words[ci] = words ? words : "";
}

// Null means nothing was declared for the command; "" means it was declared with no options. The
// pointer leads into the registry's own string, so a later declaration for the same command can
// invalidate it.
const char *vexec::handled_option_words(int ci) {
  Registry &r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.words.find(ci);
  return it == r.words.end() ? nullptr : it->second.c_str();
}

int vexec::refuse_unhandled_options(const CommandRecord *cmd) {
  if (!cmd || cmd->opt == 0)
    return 0;
  const char *declared = handled_option_words(cmd->ci);
  // A command with no declaration passes with whatever options it has; the check covers declared
  // commands only.
  if (!declared)
    return 0;
  std::string words = declared;
  // Each option is a flag bit named by a letter, so the set ones are found by trying A to Z. The
  // first unhandled one in that order is the one reported.
  for (char letter = 'A'; letter <= 'Z'; letter++) {
    OptionFlags f = vemzo_opt(letter);
    if (!(cmd->opt & f))
      continue;
    const char *w = vemzo_option_word(cmd->ci, f);
    // A flag for which the command has no word can't match the list, so it is refused too and
    // shown as "?".
    if (w && word_in(words, w))
      continue;
    vemzo_errmsg_sprintf("%s --%s: this option is not available yet", vemzo_command_word(cmd->ci),
                         w ? w : "?");
    return E_BADOPT;
  }
  return 0;
}
