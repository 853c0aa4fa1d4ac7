// The tolmo command table (words, codes, argument shapes, option words and
// letters), the option-value store and the option text of command lines.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <glib.h>

#include "libvemzo/command/cmd_private.h"
#include "vemzo/errors.h"

namespace {

// Options written "word:L" (flag), "word:L=" (value required) or "word:L?"
// (value optional), separated by blanks.
std::vector<OptionSpec> parse_option_specs(const char *s) {
  // For "cluster:C= vcv:O" this gives cluster with a required value, then vcv with none. The order
  // of the text is kept, because option_text writes options in that order.
  std::vector<OptionSpec> out;
  const char *p = s;
  while (*p) {
    while (*p == ' ')
      p++;
    if (!*p)
      break;
    // Text without a further colon ends the parse, and what is left of it is ignored.
    const char *colon = strchr(p, ':');
    if (!colon)
      break;
    OptionSpec o;
    o.word.assign(p, colon - p);
    o.flag = vemzo_opt(colon[1]);
    o.kind = OPTV_NONE;
    // Skips the colon and the letter in one step without a check, so each colon in a row's text
    // must have its letter behind it.
    p = colon + 2;
    if (*p == '=') {
      o.kind = OPTV_REQUIRED;
      p++;
    } else if (*p == '?') {
      o.kind = OPTV_OPTIONAL;
      p++;
    }
    out.push_back(o);
  }
  return out;
}

// One row as written in the source. table() turns it into a CommandSpec, where the options text
// becomes a vector of OptionSpec.
struct RawSpec {
  const char *word;
  int ci;
  CmdSyntax syntax;
  int block;
  const char *options;
};

// Shared option texts, joined to a row's own text by the compiler's pasting of adjacent string
// literals. Where a row ends with EST, its own options come first on the canonical line and
// robust, cluster and the others follow.
#define EST "robust:R cluster:C= vcv:O quiet:Q verbose:V"
// Both words carry the letter U and so set the same flag. A lookup by flag finds plot first, so an
// option typed as output is written back as plot.
#define PLOT "plot:U= output:U="

// Rows may stand in any order, since table() files them by code and sorts the words separately.
// Each code may have one row only: a second one would overwrite the first. A nonzero block column
// repeats the command's own code and marks a command that opens a block.
const RawSpec raw_specs[] = {
    {"add", CMD_ADD, SYN_LIST, 0, "lm:A? both:B test-only:L silent:I vcv:O quiet:Q"},
    {"adf", CMD_ADF, SYN_ORDER_LIST, 0,
     "nc:N c:C ct:T ctt:R seasonals:D gls:G perron-qu:U difference:F test-down:E? verbose:V "
     "quiet:Q"},
    {"anova", CMD_ANOVA, SYN_LIST, 0, "quiet:Q"},
    {"append", CMD_APPEND, SYN_FILE, 0,
     "sheet:S= coloffset:C= rowoffset:R= fixed-cols:F= update-overlap:U all-cols:A quiet:Q"},
    {"ar", CMD_AR, SYN_ORDERS, 0, "vcv:O quiet:Q"},
    {"ar1", CMD_AR1, SYN_LIST, 0, "hilu:H pwe:P no-corc:N vcv:O quiet:Q"},
    {"arch", CMD_ARCH, SYN_ORDER_LIST, 0, "vcv:O quiet:Q"},
    {"arima", CMD_ARIMA, SYN_ORDERS, 0,
     "nc:N conditional:C x-12-arima:X opg:G hessian:H lbfgs:L y-diff-only:Y save-ehat:S "
     "lagselect:Z vcv:O verbose:V quiet:Q"},
    {"bds", CMD_BDS, SYN_ORDER_LIST, 0, "corr1:C= sdcrit:S= boot:B= matrix:X= quiet:Q"},
    {"biprobit", CMD_BIPROBIT, SYN_LIST, 0, EST},
    {"bkw", CMD_BKW, SYN_NONE, 0, "quiet:Q"},
    {"break", CMD_BREAK, SYN_NONE, 0, ""},
    {"boxplot", CMD_BOXPLOT, SYN_LIST, 0, "notches:O factorized:Z panel:P " PLOT},
    {"chow", CMD_CHOW, SYN_WORDS, 0, "dummy:D limit-to:L= quiet:Q"},
    {"clear", CMD_CLEAR, SYN_NONE, 0, "all:A dataset:D functions:F"},
    {"coeffsum", CMD_COEFFSUM, SYN_LIST, 0, "quiet:Q"},
    {"coint", CMD_COINT, SYN_ORDER_LIST, 0,
     "nc:N ct:T ctt:R seasonals:D skip-df:S test-down:E? verbose:V silent:I quiet:Q"},
    {"johansen", CMD_COINT2, SYN_ORDER_LIST, 0,
     "nc:N rc:R uc:U crt:C ct:T seasonals:D asy:A verbose:V silent:I quiet:Q"},
    {"continue", CMD_CONTINUE, SYN_NONE, 0, ""},
    {"corr", CMD_CORR, SYN_LIST, 0,
     "uniform:N kendall:K spearman:S triangle:T verbose:V quiet:Q " PLOT},
    {"corrgm", CMD_CORRGM, SYN_LIST_ORDER, 0, "bartlett:B acf-only:A silent:S quiet:Q " PLOT},
    {"cusum", CMD_CUSUM, SYN_NONE, 0, "squares:R quiet:Q " PLOT},
    {"data", CMD_DATA, SYN_PARAM, 0, "name:N= compact:C= interpolate:I quiet:Q"},
    {"dataset", CMD_DATASET, SYN_DATASET, 0, "weekstart:W= repday:R= panel:P verbose:V quiet:Q"},
    {"delete", CMD_DELETE, SYN_DELETE, 0, "db:D force:F type:T="},
    {"diff", CMD_DIFF, SYN_LIST, 0, ""},
    {"difftest", CMD_DIFFTEST, SYN_LIST, 0, "sign:G rank-sum:R signed-rank:I verbose:V quiet:Q"},
    {"discrete", CMD_DISCRETE, SYN_LIST, 0, "reverse:R"},
    {"dpanel", CMD_DPANEL, SYN_ORDERS, 0,
     "asymptotic:A collapse:C time-dummies:D system:L two-step:T dpdstyle:X vcv:O verbose:V "
     "quiet:Q"},
    {"dummify", CMD_DUMMIFY, SYN_LIST, 0, "drop-first:F drop-last:L"},
    {"duration", CMD_DURATION, SYN_LIST, 0,
     "exponential:E loglogistic:L lognormal:Z medians:M " EST},
    {"elif", CMD_ELIF, SYN_PARAM, 0, ""},
    {"else", CMD_ELSE, SYN_NONE, 0, ""},
    {"end", CMD_END, SYN_WORDS, 0, ""},
    {"endif", CMD_ENDIF, SYN_NONE, 0, ""},
    {"endloop", CMD_ENDLOOP, SYN_NONE, 0, ""},
    {"eqnprint", CMD_EQNPRINT, SYN_NONE, 0, "complete:C output:O="},
    {"equation", CMD_EQUATION, SYN_LIST, 0, ""},
    {"estimate", CMD_ESTIMATE, SYN_PARAM, 0,
     "method:M= iterate:I no-df-corr:N geomean:G verbose:V quiet:Q"},
    {"eval", CMD_EVAL, SYN_PARAM, 0, ""},
    {"fcast", CMD_FCAST, SYN_FCAST, 0,
     "dynamic:D static:S recursive:R rolling:L out-of-sample:O integrate:I no-stats:N "
     "stats-only:T quiet:Q " PLOT},
    {"flush", CMD_FLUSH, SYN_NONE, 0, "quiet:Q"},
    {"foreign", CMD_FOREIGN, SYN_PARAM, CMD_FOREIGN, "send-data:D? frame:F verbose:V quiet:Q"},
    {"fractint", CMD_FRACTINT, SYN_LIST_ORDER, 0, "all:A quiet:Q"},
    {"freq", CMD_FREQ, SYN_LIST, 0,
     "nbins:N= min:M= binwidth:W= normal:Z gamma:O show-plot:G matrix:X= silent:S quiet:Q " PLOT},
    {"function", CMD_FUNC, SYN_PARAM, 0, ""},
    {"funcerr", CMD_FUNCERR, SYN_PARAM, 0, ""},
    {"garch", CMD_GARCH, SYN_ORDERS, 0, "nc:N fcp:F arma-init:A stdresid:Z " EST},
    {"genr", CMD_GENR, SYN_PARAM, 0, ""},
    {"bundle", CMD_BUNDLE, SYN_PARAM, 0, ""},
    {"gmm", CMD_GMM, SYN_PARAM, CMD_GMM,
     "two-step:T iterate:I robust:R lbfgs:L vcv:O verbose:V quiet:Q"},
    {"gnuplot", CMD_GNUPLOT, SYN_LIST, 0,
     "time-series:T with-lines:O with-impulses:M with-steps:P dummy:Z fit:F= suppress-fitted:S "
     "inverse-fit:I single-yaxis:Y band:B= matrix:X= font:N= splot:D control:C " PLOT},
    {"list", CMD_LIST, SYN_PARAM, 0, ""},
    {"graphpg", CMD_GRAPHPG, SYN_WORDS, 0, "output:O= monochrome:M quiet:Q"},
    {"matrix", CMD_MATRIX, SYN_PARAM, 0, ""},
    {"heckit", CMD_HECKIT, SYN_LIST, 0, "two-step:T " EST},
    {"help", CMD_HELP, SYN_WORDS, 0, "func:F"},
    {"return", CMD_RETURN, SYN_PARAM, 0, ""},
    {"hsk", CMD_HSK, SYN_LIST, 0, "no-squares:N " EST},
    {"hurst", CMD_HURST, SYN_LIST, 0, PLOT},
    {"if", CMD_IF, SYN_PARAM, 0, ""},
    {"include", CMD_INCLUDE, SYN_FILE, 0, "force:F quiet:Q"},
    {"info", CMD_INFO, SYN_NONE, 0, ""},
    {"intreg", CMD_INTREG, SYN_LIST, 0, EST},
    {"join", CMD_JOIN, SYN_FILE, 0,
     "data:D= filter:F= ikey:I= okey:O= aggr:A= tkey:T= no-header:H verbose:V quiet:Q"},
    {"kdplot", CMD_KDPLOT, SYN_LIST, 0, "alt:O scale:S= " PLOT},
    {"kpss", CMD_KPSS, SYN_ORDER_LIST, 0, "trend:T seasonals:D difference:F verbose:V quiet:Q"},
    {"labels", CMD_LABELS, SYN_NONE, 0, "from-file:F= to-file:T= delete:D"},
    {"lad", CMD_LAD, SYN_LIST, 0, "no-vcv:N vcv:O quiet:Q"},
    {"lags", CMD_LAGS, SYN_LAGS, 0, "bylag:B"},
    {"ldiff", CMD_LDIFF, SYN_LIST, 0, ""},
    {"leverage", CMD_LEVERAGE, SYN_NONE, 0, "save:S quiet:Q " PLOT},
    {"levinlin", CMD_LEVINLIN, SYN_ORDER_LIST, 0, "nc:N ct:T verbose:V quiet:Q"},
    {"logistic", CMD_LOGISTIC, SYN_LIST, 0, "ymax:M= fixed-effects:F " EST},
    {"logit", CMD_LOGIT, SYN_LIST, 0, "multinomial:M p-values:P " EST},
    {"logs", CMD_LOGS, SYN_LIST, 0, ""},
    {"loop", CMD_LOOP, SYN_PARAM, 0, "progressive:P verbose:V quiet:Q"},
    {"mahal", CMD_MAHAL, SYN_LIST, 0, "save:S vcv:V quiet:Q"},
    {"makepkg", CMD_MAKEPKG, SYN_FILE, 0, "index:I translations:T quiet:Q"},
    {"markers", CMD_MARKERS, SYN_NONE, 0, "from-file:F= to-file:T= delete:D"},
    {"meantest", CMD_MEANTEST, SYN_LIST, 0, "unequal-vars:O"},
    {"midasreg", CMD_MIDASREG, SYN_MIDAS, 0,
     "clamp-beta:C levenberg:L print-spec:P vcv:O verbose:V quiet:Q"},
    {"mle", CMD_MLE, SYN_PARAM, CMD_MLE,
     "hessian:H numerical:N no-gradient-check:G lbfgs:L robust:R? cluster:C= vcv:O quiet:Q "
     "verbose:V"},
    {"modeltab", CMD_MODELTAB, SYN_WORDS, 0, "output:O= complete:C options:B="},
    {"modprint", CMD_MODPRINT, SYN_PARAM, 0, "output:O="},
    {"modtest", CMD_MODTEST, SYN_OPT_ORDER, 0,
     "autocorr:A arch:H normality:N logs:L squares:S white:W white-nocross:X "
     "breusch-pagan:B robust:R panel:P comfac:C xdepend:D silent:I quiet:Q"},
    {"mpi", CMD_MPI, SYN_NONE, CMD_MPI,
     "np:N= omp-threads:T= send-functions:F local:L single-rank:S quiet:Q"},
    {"mpols", CMD_MPOLS, SYN_LIST, 0, "simple-print:S quiet:Q poly:P="},
    {"negbin", CMD_NEGBIN, SYN_LIST, 0, "model1:M " EST},
    {"nls", CMD_NLS, SYN_PARAM, CMD_NLS, "numerical:N no-gradient-check:G " EST},
    {"normtest", CMD_NORMTEST, SYN_LIST, 0, "all:A dhansen:D swilk:W lillie:L jbera:J quiet:Q"},
    {"nulldata", CMD_NULLDATA, SYN_ORDER, 0, "preserve:P"},
    {"ols", CMD_OLS, SYN_LIST, 0,
     "jackknife:J no-df-corr:N print-final:P simple-print:S anova:A " EST},
    {"omit", CMD_OMIT, SYN_LIST, 0,
     "trend:T seasonals:E auto:A? both:B chi-square:X test-only:W silent:I vcv:O quiet:Q"},
    {"open", CMD_OPEN, SYN_FILE, 0,
     "sheet:S= coloffset:C= rowoffset:R= bundle:U= select:V= frompkg:K= all-cols:A preserve:P "
     "www:W odbc:O quiet:Q"},
    {"outfile", CMD_OUTFILE, SYN_FILE, 0, "append:A close:C buffer:B= quiet:Q"},
    {"scalar", CMD_SCALAR, SYN_PARAM, 0, ""},
    {"panel", CMD_PANEL, SYN_LIST, 0,
     "fixed-effects:F random-effects:U pooled:P between:B time-dummies:D unit-weights:H "
     "nerlove:E baltagi-chang:X wallace-hussain:W matrix-diff:M " EST},
    {"panplot", CMD_PANPLOT, SYN_LIST, 0,
     "means:M overlay:V sequence:S grid:G stack:A boxplots:B " PLOT},
    {"panspec", CMD_PANSPEC, SYN_NONE, 0, "quiet:Q"},
    {"pca", CMD_PCA, SYN_LIST, 0, "covariance:C save:O? save-all:A quiet:Q"},
    {"pergm", CMD_PERGM, SYN_LIST_ORDER, 0, "bartlett:O log:L radians:R degrees:D silent:S " PLOT},
    {"plot", CMD_PLOT, SYN_PARAM, 0, "output:O="},
    {"poisson", CMD_POISSON, SYN_LIST, 0, EST},
    {"print", CMD_PRINT, SYN_PARAM, 0, "byobs:O no-dates:N range:R= midas:M tree:T"},
    {"printf", CMD_PRINTF, SYN_PARAM, 0, ""},
    {"probit", CMD_PROBIT, SYN_LIST, 0, "p-values:P random-effects:E quadpoints:G= " EST},
    {"pvalue", CMD_PVALUE, SYN_PARAM, 0, ""},
    {"quantreg", CMD_QUANTREG, SYN_QUANTREG, 0, "intervals:I? " EST},
    {"qlrtest", CMD_QLRTEST, SYN_NONE, 0, "limit-to:L= quiet:Q " PLOT},
    {"qqplot", CMD_QQPLOT, SYN_LIST, 0, "z-scores:Z raw:R " PLOT},
    {"quit", CMD_QUIT, SYN_NONE, 0, "delete-log:X"},
    {"rename", CMD_RENAME, SYN_RENAME, 0, "quiet:Q"},
    {"reset", CMD_RESET, SYN_NONE, 0, "squares-only:R cubes-only:C robust:H silent:S quiet:Q"},
    {"restrict", CMD_RESTRICT, SYN_PARAM, CMD_RESTRICT,
     "full:F bootstrap:B wald:W lbfgs:L silent:S verbose:V quiet:Q"},
    {"rmplot", CMD_RMPLOT, SYN_LIST, 0, "trim:T quiet:Q " PLOT},
    {"run", CMD_RUN, SYN_FILE, 0, "quiet:Q"},
    {"runs", CMD_RUNS, SYN_LIST, 0, "difference:D equal:E verbose:V quiet:Q"},
    {"scatters", CMD_SCATTERS, SYN_LIST, 0, "with-lines:O time-series:T " PLOT},
    {"sdiff", CMD_SDIFF, SYN_LIST, 0, ""},
    {"set", CMD_SET, SYN_WORDS, 0, "from-file:F= to-file:T="},
    {"setinfo", CMD_SETINFO, SYN_LIST, 0,
     "description:D= graph-name:G= discrete:I continuous:C coded:O numeric:N midas:M "
     "compact:P="},
    {"setobs", CMD_SETOBS, SYN_WORDS, 0,
     "time-series:T cross-section:X stacked-time-series:S stacked-cross-section:C "
     "panel-vars:P special-time-series:N panel-time:I panel-groups:G"},
    {"setmiss", CMD_SETMISS, SYN_SETMISS, 0, ""},
    {"series", CMD_SERIES, SYN_PARAM, 0, ""},
    {"string", CMD_STRING, SYN_PARAM, 0, ""},
    {"smpl", CMD_SMPL, SYN_SMPL, 0,
     "restrict:R dummy:O full:F permanent:T random:N no-missing:M no-all-missing:A contiguous:C "
     "replace:P balanced:B unit:U time:X quiet:Q"},
    {"spearman", CMD_SPEARMAN, SYN_LIST, 0, "verbose:V quiet:Q"},
    {"square", CMD_SQUARE, SYN_LIST, 0, "cross:O"},
    {"stdize", CMD_STDIZE, SYN_LIST, 0, "no-df-corr:N center-only:C"},
    {"store", CMD_STORE, SYN_FILE_LIST, 0,
     "gzipped:Z? csv:C omit-obs:X no-header:N database:D overwrite:F jmulti:J "
     "matrix-format:M gnu-r:R dat:G traditional:T decimal-comma:K quiet:Q"},
    {"summary", CMD_SUMMARY, SYN_LIST, 0, "simple:S by:B= weights:W= quiet:Q"},
    {"system", CMD_SYSTEM, SYN_PARAM, CMD_SYSTEM,
     "iterate:I no-df-corr:N geomean:G verbose:V quiet:Q"},
    {"array", CMD_ARRAY, SYN_PARAM, 0, ""},
    {"textplot", CMD_TEXTPLOT, SYN_LIST, 0, "one-scale:O tall:T"},
    {"tobit", CMD_TOBIT, SYN_LIST, 0, "llimit:L= rlimit:M= " EST},
    {"tsls", CMD_TSLS, SYN_LIST, 0, "liml:L gmm:G two-step:T iterate:I weights:H= no-tests:S " EST},
    {"var", CMD_VAR, SYN_ORDER_LIST, 0,
     "nc:N trend:T seasonals:D robust-hac:H impulse-responses:I variance-decomp:F "
     "lagselect:L silent:S robust:R quiet:Q"},
    {"varlist", CMD_VARLIST, SYN_NONE, 0, "scalars:S accessors:A type:T="},
    {"vartest", CMD_VARTEST, SYN_LIST, 0, ""},
    {"vecm", CMD_VECM, SYN_VECM, 0,
     "nc:N rc:R uc:U crt:C ct:T seasonals:D impulse-responses:I variance-decomp:F "
     "verbose:V silent:S quiet:Q"},
    {"vif", CMD_VIF, SYN_NONE, 0, "quiet:Q"},
    {"wls", CMD_WLS, SYN_LIST, 0, "allow-zeros:Z " EST},
    {"xcorrgm", CMD_XCORRGM, SYN_LIST_ORDER, 0, "quiet:Q " PLOT},
    {"xtab", CMD_XTAB, SYN_LIST, 0, "row:R column:C zeros:Z no-totals:T quiet:Q"},
    {"tsplots", CMD_TSPLOTS, SYN_LIST, 0, "matrix:X= " PLOT},
    {"sprintf", CMD_SPRINTF, SYN_PARAM, 0, ""},
    {"pkg", CMD_PKG, SYN_WORDS, 0, "local:L staging:S verbose:V quiet:Q"},
};

#undef EST
#undef PLOT

// Words that declare an array of one element type: each runs as the array
// command does (its code is the array's), the formula fixing the type.
const char *const array_decl_words[] = {"strings", "matrices", "bundles", "lists"};

// The pointers in sorted refer to elements of the other two vectors, so neither vector may grow or
// be reordered once sorted is filled.
struct Table {
  std::vector<CommandSpec> by_code;        // index ci; word NULL for a free code
  std::vector<CommandSpec> decl_words;     // the typed array declarations
  std::vector<const CommandSpec *> sorted; // alphabetical by word
};

// The table is built on the first call and never changed afterwards. C++ runs the initializer of a
// local static once even when several threads arrive together, so readers need no lock, and
// pointers into the table stay good until the program ends.
const Table &table() {
  static const Table t = [] {
    Table tb;
    // One slot more than the highest code, so that a code is its own index; command_spec never
    // hands out slot 0.
    tb.by_code.resize(CMD_MAX_CORE + 1);
    for (auto &e : tb.by_code) {
      // A null word marks a code without a row. command_spec and the sorted list both skip such
      // slots.
      e.word = nullptr;
      e.ci = 0;
      e.syntax = SYN_NONE;
      e.block = 0;
    }
    for (const RawSpec &r : raw_specs) {
      // The code is used as an index without a check, so every row's code must lie within 0 to
      // CMD_MAX_CORE.
      CommandSpec &c = tb.by_code[r.ci];
      c.word = r.word;
      c.ci = r.ci;
      c.syntax = r.syntax;
      c.block = r.block;
      c.options = parse_option_specs(r.options);
    }
    // This must follow the loop over raw_specs, because each copy takes its code, shape and
    // options from the finished array entry. Only the word differs, so "strings" leads to
    // CMD_ARRAY.
    for (const char *w : array_decl_words) {
      CommandSpec c = tb.by_code[CMD_ARRAY];
      c.word = w;
      tb.decl_words.push_back(c);
    }
    // Addresses are taken only now, when both vectors have their final size; a later push_back
    // could move the elements and leave the pointers dangling.
    for (const CommandSpec &c : tb.by_code) {
      if (c.word)
        tb.sorted.push_back(&c);
    }
    for (const CommandSpec &c : tb.decl_words)
      tb.sorted.push_back(&c);
    // The order must be that of strcmp, since the binary search in vemzo_command_number compares
    // in the same way.
    std::sort(tb.sorted.begin(), tb.sorted.end(), [](const CommandSpec *a, const CommandSpec *b) {
      return strcmp(a->word, b->word) < 0;
    });
    // Returning the table keeps the pointers good: moving a vector hands over its storage, and the
    // elements stay at their addresses.
    return tb;
  }();
  return t;
}

// ---- option-value store ----

struct OptKey {
  int ci;
  OptionFlags flag;
  // Orders by code first and by flag second, which gives the map one distinct key for each pair.
  bool operator<(const OptKey &o) const { return ci != o.ci ? ci < o.ci : flag < o.flag; }
};

// Each thread has its own store, so a value set in one thread is not seen in another. No lock is
// needed, but an option value must be set and read on the same thread.
std::map<OptKey, std::string> &optval_store() {
  thread_local std::map<OptKey, std::string> store;
  return store;
}

// f & (f - 1) clears the lowest set bit, so nothing remains when there was just one: 8 & 7 is 0,
// while 12 & 11 is 8. Zero has no bit and is refused separately.
bool single_bit(OptionFlags f) {
  return f != 0 && (f & (f - 1)) == 0;
}

std::string format_double(double x) {
  // The C locale's decimal point whatever the user's locale: g_ascii_dtostr
  // gives the shortest text that reads back to the same double.
  char buf[G_ASCII_DTOSTR_BUF_SIZE];
  // Fifteen digits are tried first because they keep common values short: 0.1 is stored as 0.1.
  // One third does not read back equal from 15 digits, so it is written again by g_ascii_dtostr
  // with enough digits to do so.
  g_ascii_formatd(buf, sizeof buf, "%.15g", x);
  if (g_ascii_strtod(buf, nullptr) != x)
    g_ascii_dtostr(buf, sizeof buf, x);
  return buf;
}

} // namespace

// Null for a code out of range as well as for one without a row, so callers need a single test.
// The entry belongs to the static table and must not be freed.
const CommandSpec *command_spec(int ci) {
  if (ci < 1 || ci > CMD_MAX_CORE)
    return nullptr;
  const CommandSpec &c = table().by_code[ci];
  return c.word ? &c : nullptr;
}

// The word must match in full and in case; 0 means unknown, which no command uses as its code. The
// typed array words are in the sorted list too, so "matrices" gives CMD_ARRAY.
int vemzo_command_number(const char *word) {
  if (!word || !*word)
    return 0;
  const auto &s = table().sorted;
  auto it = std::lower_bound(s.begin(), s.end(), word, [](const CommandSpec *a, const char *w) {
    return strcmp(a->word, w) < 0;
  });
  // lower_bound stops at the first word not less than the one sought, which may be a different
  // word or the end, so both are checked.
  if (it != s.end() && strcmp((*it)->word, word) == 0)
    return (*it)->ci;
  return 0;
}

// Gives an empty string, not null, for an unknown code. For CMD_ARRAY the answer is "array",
// whichever declaration word was typed.
const char *vemzo_command_word(int ci) {
  const CommandSpec *c = command_spec(ci);
  return c ? c->word : "";
}

// Returns 1 for the eight words listed here and for the typed array words. vemzo_command_canonical
// relies on the latter to keep a word such as "bundles" in the recorded line.
int word_is_genr_alias(const char *word) {
  static const char *const words[] = {"genr",   "series", "scalar", "matrix",
                                      "string", "list",   "bundle", "array"};
  if (!word)
    return 0;
  for (const char *w : words) {
    if (strcmp(w, word) == 0)
      return 1;
  }
  for (const char *w : array_decl_words) {
    if (strcmp(w, word) == 0)
      return 1;
  }
  return 0;
}

// Gives the index-th command word that begins with text, in alphabetical order, and null past the
// last. For "log" the indexes 0, 1 and 2 give logistic, logit and logs. An empty text matches
// every word. Each call scans from the start and keeps no state, so a caller simply counts index
// up.
const char *vemzo_command_complete_next(const char *text, int index) {
  if (!text || index < 0)
    return nullptr;
  size_t n = strlen(text);
  int k = 0;
  for (const CommandSpec *c : table().sorted) {
    if (strncmp(c->word, text, n) == 0) {
      if (k == index)
        return c->word;
      k++;
    }
  }
  return nullptr;
}

// opt must be exactly one option's flag, as it is compared whole; a combination of flags finds
// nothing. The returned word belongs to the static table.
const char *vemzo_option_word(int ci, OptionFlags opt) {
  const CommandSpec *c = command_spec(ci);
  if (!c)
    return nullptr;
  for (const OptionSpec &o : c->options) {
    if (o.flag == opt)
      return o.word.c_str();
  }
  return nullptr;
}

// Returns 0 for an option without a value, 1 for a required value, 2 for an optional one and -1
// when the command or the option is unknown. For omit, auto gives 2 and both gives 0.
int vemzo_option_value_kind(int ci, OptionFlags opt) {
  const CommandSpec *c = command_spec(ci);
  if (!c)
    return -1;
  for (const OptionSpec &o : c->options) {
    if (o.flag == opt)
      return o.kind == OPTV_REQUIRED ? 1 : (o.kind == OPTV_OPTIONAL ? 2 : 0);
  }
  return -1;
}

// The word is expected without its leading dashes and must match in full. A result of 0 means that
// the command has no such option.
OptionFlags vemzo_option_flag(int ci, const char *word) {
  const CommandSpec *c = command_spec(ci);
  if (!c || !word)
    return 0;
  for (const OptionSpec &o : c->options) {
    if (o.word == word)
      return o.flag;
  }
  return 0;
}

// True when opt holds two or more flags of mask. With mask 7 and opt 13, m is 5 and 5 & 4 leaves
// 4, so the options clash; with opt 9, m is 1 and nothing is left. Flags outside the mask play no
// part.
int incompatible_options(OptionFlags opt, OptionFlags mask) {
  OptionFlags m = opt & mask;
  return (m & (m - 1)) != 0;
}

// A value that needs quoting on a command line: empty, or holding blanks,
// quotes or characters the option scanner would take as its own.
static bool value_needs_quotes(const std::string &v) {
  // An empty value needs its quotes, or the option would end in a bare equals sign.
  if (v.empty())
    return true;
  for (char ch : v) {
    if (ch == ' ' || ch == '\t' || ch == '"' || ch == '#' || ch == ';' || ch == '\\')
      return true;
  }
  return false;
}

// Works in one pass, so the backslashes it adds are not escaped again: a"b becomes "a\"b". lay_out
// depends on this escaping to find where a quoted part ends.
std::string quote_value(const std::string &v) {
  std::string out = "\"";
  for (char ch : v) {
    if (ch == '"' || ch == '\\')
      out += '\\';
    out += ch;
  }
  out += '"';
  return out;
}

// Walks the command's table row rather than the line, so the same options come out in the same
// order however they were typed. Flags that the row does not hold are left out, and an unknown
// command gives an empty text.
std::string option_text(int ci, OptionFlags opt, const std::vector<LineOptValue> *vals) {
  std::string out;
  const CommandSpec *c = command_spec(ci);
  if (!c)
    return out;
  OptionFlags done = 0;
  for (const OptionSpec &o : c->options) {
    // Two words of a row may share a flag, as plot and output do; done makes sure that the flag is
    // written once, with the first word.
    if (!(opt & o.flag) || (done & o.flag))
      continue;
    done |= o.flag;
    out += " --";
    out += o.word;
    if (o.kind == OPTV_NONE)
      continue;
    const std::string *v = nullptr;
    bool quoted = false;
    std::string stored;
    if (vals) {
      // The loop does not stop at a match, so the last value given for a flag is the one written.
      for (const LineOptValue &lv : *vals) {
        if (lv.flag == o.flag) {
          v = &lv.value;
          quoted = lv.quoted;
        }
      }
    }
    // A required value missing from the line is taken from the store even when vals is given.
    if (!v && o.kind == OPTV_REQUIRED) {
      if (const char *s = optval_text(ci, o.flag)) {
        stored = s;
        v = &stored;
      }
    } else if (!v && !vals) {
      // An optional value is looked up in the store only when there is no line to go by. With a
      // line, its absence means that the option was typed bare, and a stored value would put text
      // there that the user did not write.
      if (const char *s = optval_text(ci, o.flag)) {
        stored = s;
        v = &stored;
      }
    }
    // With no value found, the option stays as the bare word: auto alone gives --auto, and with
    // 0.05 it gives --auto=0.05.
    if (v) {
      out += '=';
      out += (quoted || value_needs_quotes(*v)) ? quote_value(*v) : *v;
    }
  }
  return out;
}

// The text lives in a buffer kept for each thread and is overwritten by the next call on that
// thread, so a caller that needs it longer must copy it, and must not free it. Option values come
// from the store, since no line is passed.
const char *print_flags(OptionFlags opt, int ci) {
  thread_local std::string text;
  text = option_text(ci, opt, nullptr);
  return text.c_str();
}

// Uses find rather than the index operator, so a lookup never creates an empty entry. The pointer
// goes into the stored string and is good only until that entry is set again or erased.
const char *optval_text(int ci, OptionFlags flag) {
  auto &st = optval_store();
  auto it = st.find(OptKey{ci, flag});
  return it == st.end() ? nullptr : it->second.c_str();
}

// Keeps a copy of s; null removes the entry instead. opt must be a single flag, because values are
// looked up by that exact flag and one stored under a combination would not be found by
// option_text.
int set_optval_string(int ci, OptionFlags opt, const char *s) {
  if (!single_bit(opt))
    return E_INVARG;
  if (!s) {
    optval_store().erase(OptKey{ci, opt});
    return 0;
  }
  optval_store()[OptKey{ci, opt}] = s;
  return 0;
}

// Takes ownership of s, which must come from GLib's allocator. It is freed on failure too, so the
// caller must not touch it after the call, whatever is returned.
int push_option_param(int ci, OptionFlags opt, char *s) {
  int err = set_optval_string(ci, opt, s);
  g_free(s);
  return err;
}

int set_optval_int(int ci, OptionFlags opt, int k) {
  return set_optval_string(ci, opt, std::to_string(k).c_str());
}

// Goes through format_double, so the text always has a decimal point and get_optval_double reads
// the same number back in any locale.
int set_optval_double(int ci, OptionFlags opt, double x) {
  return set_optval_string(ci, opt, format_double(x).c_str());
}

const char *get_optval_string(int ci, OptionFlags opt) {
  return optval_text(ci, opt);
}

// A missing value and a bad one both give 0 with E_DATA, so a caller that must tell them from a
// stored 0 has to pass err.
int get_optval_int(int ci, OptionFlags opt, int *err) {
  const char *s = optval_text(ci, opt);
  char *end = nullptr;
  long k = s ? strtol(s, &end, 10) : 0;
  // The whole text must be a number: "12" passes, while "12a" and an empty value fail. The range
  // is tested on the long, before the cast to int could change the value.
  if (!s || end == s || *end != '\0' || k < INT32_MIN || k > INT32_MAX) {
    if (err)
      *err = E_DATA;
    return 0;
  }
  if (err)
    *err = 0;
  return static_cast<int>(k);
}

// Follows the same rules as get_optval_int but gives NAN on failure. g_ascii_strtod expects a
// decimal point in every locale, as format_double writes it.
double get_optval_double(int ci, OptionFlags opt, int *err) {
  const char *s = optval_text(ci, opt);
  char *end = nullptr;
  double x = s ? g_ascii_strtod(s, &end) : NAN;
  if (!s || end == s || *end != '\0') {
    if (err)
      *err = E_DATA;
    return NAN;
  }
  if (err)
    *err = 0;
  return x;
}

// A negative ci empties the whole store and any other value drops just that command's entries.
// Only the calling thread's store is affected, and pointers obtained earlier for the dropped
// entries become invalid.
void clear_option_values(int ci) {
  auto &st = optval_store();
  if (ci < 0) {
    st.clear();
    return;
  }
  for (auto it = st.begin(); it != st.end();) {
    if (it->first.ci == ci) {
      // erase returns the entry after the removed one, so the iterator is advanced by hand only
      // when nothing was erased.
      it = st.erase(it);
    } else {
      ++it;
    }
  }
}
