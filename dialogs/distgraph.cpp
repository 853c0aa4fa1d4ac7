// Distribution graphs: densities drawn as new gnuplot plots or added as more
// curves to an open distribution plot, the CDF plot and the curve dialog.

#include "dialogs/distgraph.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/numlocale.h>
#include <vemzo/plot.h>
#include <vemzo/strings.h>

#include "commands/gui_plots.h"
#include "commands/library.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/vemzo.h"
#include "dialogs/calculator.h"
#include "plots/plotwin.h"

namespace {

// Pushes the C numeric locale for the life of the object.
struct CNumeric {
  // Numbers in plot text need a decimal point. Under a locale with a decimal comma, printf would
  // write 0,5, which gnuplot does not read as one number, and sscanf would stop at the point in
  // 0.5.
  CNumeric() { vemzo_push_c_numeric_locale(); }
  ~CNumeric() { vemzo_pop_c_numeric_locale(); }
  // Copying is deleted because a copy's destructor would pop the locale a second time for a single
  // push.
  CNumeric(const CNumeric &) = delete;
  CNumeric &operator=(const CNumeric &) = delete;
};

// The strings come from g_strdup_printf, so they must be released with g_free and not with delete.
struct GFreeDeleter {
  void operator()(char *p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

// The gnuplot functions the curves use, each defined once per plot.
enum DistFunc {
  // These values index func_defs, so the two lists must keep the same order. F_COUNT stays last
  // because it sizes that table.
  F_BINV,
  F_NORMAL,
  F_STUD,
  F_CHI,
  F_BIGCHI,
  F_F,
  F_GDENS,
  F_BINOM,
  F_BIGBIN,
  F_POISSON,
  F_WEIBULL,
  F_COUNT
};

// Each entry must begin with its function name and "(", because func_name cuts the prefix there.
// In several of them 0.0/0.0 makes the value undefined, so gnuplot draws no point for a negative
// x. stud and f call Binv, so a plot that uses either needs that definition too.
const char *const func_defs[F_COUNT] = {
    "Binv(p,q)=exp(lgamma(p+q)-lgamma(p)-lgamma(q))",
    "normal(x,mu,s)=1/(s*sqrt(2*pi))*exp(-(x-mu)**2/(2*s*s))",
    "stud(x,m)=Binv(0.5*m,0.5)/sqrt(m)*(1.0+(x*x)/m)**(-0.5*(m+1.0))",
    "chi(x,m)=x<0?0.0/0.0:x**(0.5*m-1.0)*exp(-0.5*x)/gamma(0.5*m)/2**(0.5*m)",
    "bigchi(x,m)=x<0?0.0/0.0:exp((0.5*m-1.0)*log(x)-0.5*x-lgamma(0.5*m)-m*0.5*log(2.0))",
    "f(x,m,n)=x<0?0.0/0.0:Binv(0.5*m,0.5*n)*(m/n)**(0.5*m)*x**(0.5*m-1.0)/(1.0+m/n*x)**(0.5*(m+n))",
    "gdens(x,shp,scl)=x<0?0.0/0.0:1.0/(gamma(shp)*(scl**shp))*(x**(shp-1.0))*exp(-(x/scl))",
    "binom(k,n,p)=k<0||k>n?0.0:exp(lgamma(n+1)-lgamma(n-k+1)-lgamma(k+1)+k*log(p)+(n-k)*log(1.0-p)"
    ")",
    "bigbin(x,mu,s)=x<0?0.0/0.0:1/(s*sqrt(2*pi))*exp(-(x-mu)**2/(2*s*s))",
    // in logs: z**k and k! overflow once the mean passes about 150
    "poisson(z,k)=k<0?0.0/0.0:exp(k*log(z)-z-lgamma(k+1))",
    "weibull(x,shp,scl)=x<0?0.0/0.0:(shp/scl)*(x/scl)**(shp-1.0)*exp(-(x/scl)**shp)",
};

// The name a definition line starts with, "stud(" and so on.
std::string func_name(int f) {
  // The "(" stays in the result so that the search in has_line_starting matches the whole function
  // name and not a longer one with the same beginning.
  const char *d = func_defs[f];
  return std::string(d, std::strchr(d, '(') + 1);
}

// The density's own function (the second one of t and F is Binv).
int dist_func(int dist, int alt) {
  // The result -1 marks a distribution with no density here. Callers must test for it before they
  // index func_defs.
  switch (dist) {
  case DIST_NORMAL:
    return F_NORMAL;
  case DIST_T:
    return F_STUD;
  case DIST_CHISQ:
    return alt ? F_BIGCHI : F_CHI;
  case DIST_F:
    return F_F;
  case DIST_GAMMA:
    return F_GDENS;
  case DIST_BINOMIAL:
    return alt ? F_BIGBIN : F_BINOM;
  case DIST_POISSON:
    return F_POISSON;
  case DIST_WEIBULL:
    return F_WEIBULL;
  default:
    return -1;
  }
}

// The number of literal lines of a new plot of the distribution.
int new_plot_literal_count(int dist) {
  // The count is one comment line, plus the parameter lines, plus the function definitions that
  // write_dist_plot prints. F has 1 + 2 + 2 = 5 because of Binv, t has 1 + 1 + 2 = 4, and
  // chi-square has 1 + 1 + 1 = 3. A change to those lines must be matched here.
  switch (dist) {
  case DIST_CHISQ:
  case DIST_POISSON:
    return 3;
  case DIST_F:
    return 5;
  default:
    return 4;
  }
}

bool is_discrete(int dist) {
  return dist == DIST_BINOMIAL || dist == DIST_POISSON;
}

// The parameter assignments of a curve whose numbers follow those in ids.
std::vector<std::string> param_lines(int dist, const double *parm, const DistParamIds &ids) {
  // ids holds the highest numbers in use, so the new names start one above them. With ids.df at 3,
  // an F curve gets df4 and df5. make_plot_line derives the same names from the same ids, so the
  // two must stay in step. The caller must have the C numeric locale in force.
  std::vector<std::string> v;
  auto add = [&v](GString_ s) { v.emplace_back(s.get()); };
  switch (dist) {
  case DIST_NORMAL:
    add(GString_(g_strdup_printf("mu%d=%g", ids.mu + 1, parm[0])));
    add(GString_(g_strdup_printf("s%d=%g", ids.s + 1, parm[1])));
    break;
  case DIST_T:
  case DIST_CHISQ:
    add(GString_(g_strdup_printf("df%d=%.1f", ids.df + 1, parm[0])));
    break;
  case DIST_F:
    // The "%.1f" keeps a decimal point in whole numbers. gnuplot divides integers as integers, so
    // m/n in f() with 5 and 10 would become 0 instead of 0.5.
    add(GString_(g_strdup_printf("df%d=%.1f", ids.df + 1, parm[0])));
    add(GString_(g_strdup_printf("df%d=%.1f", ids.df + 2, parm[1])));
    break;
  case DIST_GAMMA:
  case DIST_WEIBULL:
    add(GString_(g_strdup_printf("shp%d=%f", ids.shp + 1, parm[0])));
    add(GString_(g_strdup_printf("scl%d=%f", ids.scl + 1, parm[1])));
    break;
  case DIST_BINOMIAL:
    // Binomial parameters arrive as probability, then trials, which is why n comes from parm[1]
    // and p from parm[0].
    add(GString_(g_strdup_printf("n%d=%d", ids.n + 1, static_cast<int>(parm[1]))));
    add(GString_(g_strdup_printf("p%d=%g", ids.p + 1, parm[0])));
    break;
  case DIST_POISSON:
    add(GString_(g_strdup_printf("lambda%d=%g", ids.lambda + 1, parm[0])));
    break;
  default:
    break;
  }
  return v;
}

// A curve a comment line names: its distribution and parameters in page
// order. Returns false for a line that names none.
bool parse_comment_line(const char *line, int *dist, double *parm) {
  // This is the inverse of dist_comment_line, so the patterns here must follow the formats there.
  // "# Binomial(100,0.5)" gives a = 100 and b = 0.5, stored as parm {0.5, 100}. Both parameters
  // are zeroed first, so a one-parameter curve leaves parm[1] at 0. On a false return *dist is not
  // touched. The "%lf" conversions depend on the numeric locale, which the caller must have set to
  // C.
  double a = 0, b = 0;
  parm[0] = parm[1] = 0;
  if (std::strncmp(line, "# standard", 10) == 0) {
    *dist = DIST_NORMAL;
    // A "# standard" line carries no numbers. The mean stays at 0 and the deviation becomes 1, so
    // it compares equal to "# N(0,1)".
    parm[1] = 1;
  } else if (std::sscanf(line, "# N(%lf,%lf)", &a, &b) == 2) {
    *dist = DIST_NORMAL, parm[0] = a, parm[1] = b;
  } else if (std::sscanf(line, "# t(%lf)", &a) == 1) {
    *dist = DIST_T, parm[0] = a;
  } else if (std::sscanf(line, "# chi-square(%lf)", &a) == 1) {
    *dist = DIST_CHISQ, parm[0] = a;
  } else if (std::sscanf(line, "# F(%lf,%lf)", &a, &b) == 2) {
    *dist = DIST_F, parm[0] = a, parm[1] = b;
  } else if (std::sscanf(line, "# Gamma(%lf,%lf)", &a, &b) == 2) {
    *dist = DIST_GAMMA, parm[0] = a, parm[1] = b;
  } else if (std::sscanf(line, "# Binomial(%lf,%lf)", &a, &b) == 2) {
    // written trials first
    *dist = DIST_BINOMIAL, parm[0] = b, parm[1] = a;
  } else if (std::sscanf(line, "# Poisson(%lf)", &a) == 1) {
    *dist = DIST_POISSON, parm[0] = a;
  } else if (std::sscanf(line, "# Weibull(%lf,%lf)", &a, &b) == 2) {
    *dist = DIST_WEIBULL, parm[0] = a, parm[1] = b;
  } else {
    return false;
  }
  return true;
}

int n_params(int dist) {
  return dist == DIST_T || dist == DIST_CHISQ || dist == DIST_POISSON ? 1 : 2;
}

// A parameter assignment "name<k>=...": raises *maxk to k.
void note_param_number(const char *line, const char *name, int *maxk) {
  size_t n = std::strlen(name);
  // A digit must follow the name directly. That keeps "s" from matching "shp1=" and "n" from
  // matching the definition "normal(".
  if (std::strncmp(line, name, n) != 0 || !g_ascii_isdigit(line[n]))
    return;
  char *end = nullptr;
  long k = std::strtol(line + n, &end, 10);
  // The digits must run straight into "=". The upper bound keeps the value well inside an int,
  // also when strtol has clamped an overlong number.
  if (*end == '=' && k > *maxk && k < 100000)
    *maxk = static_cast<int>(k);
}

bool has_line_starting(const PlotSpec *spec, const std::string &prefix) {
  for (int i = 0; i < spec->n_literal; i++)
    if (g_str_has_prefix(spec->literal_lines[i], prefix.c_str()))
      return true;
  return false;
}

// Writes the key position line of a key code as the plot reader takes it.
void put_keypos(FILE *fp, int code) {
  // The default code writes no line at all, which leaves the key where gnuplot puts it by itself.
  if (code == GP_KEY_NONE)
    fputs("set nokey\n", fp);
  else if (code != GP_KEY_DEFAULT)
    fprintf(fp, "set key %s\n", gp_keyspec_to_string(code));
}

} // namespace

char *dist_comment_line(int dist, const double *parm) {
  // The text also serves as the curve's identity: parse_comment_line reads it back to find
  // duplicates, and dist_plot_page looks for its prefixes. A changed format has to be changed in
  // those two as well. Degrees of freedom and trials are cut to whole numbers, and "%g" keeps six
  // significant digits.
  CNumeric c;
  switch (dist) {
  case DIST_NORMAL:
    return g_strdup_printf("# N(%g,%g)", parm[0], parm[1]);
  case DIST_T:
    return g_strdup_printf("# t(%d)", static_cast<int>(parm[0]));
  case DIST_CHISQ:
    return g_strdup_printf("# chi-square(%d)", static_cast<int>(parm[0]));
  case DIST_F:
    return g_strdup_printf("# F(%d,%d)", static_cast<int>(parm[0]), static_cast<int>(parm[1]));
  case DIST_GAMMA:
    return g_strdup_printf("# Gamma(%g,%g)", parm[0], parm[1]);
  case DIST_BINOMIAL:
    return g_strdup_printf("# Binomial(%d,%g)", static_cast<int>(parm[1]), parm[0]);
  case DIST_POISSON:
    return g_strdup_printf("# Poisson(%g)", parm[0]);
  case DIST_WEIBULL:
    return g_strdup_printf("# Weibull(%g,%g)", parm[0], parm[1]);
  default:
    return nullptr;
  }
}

char *dist_graph_title(int dist, const double *parm) {
  CNumeric c;
  switch (dist) {
  case DIST_NORMAL:
    // The title squares the deviation. With a deviation of 2 it reads "N(0, 4)", while the comment
    // line for the same curve is "# N(0,2)".
    return g_strdup_printf(_("N(%g, %g)"), parm[0], parm[1] * parm[1]);
  case DIST_T:
    return g_strdup_printf(_("t(%d)"), static_cast<int>(parm[0]));
  case DIST_CHISQ:
    return g_strdup_printf(_("Chi-square(%d)"), static_cast<int>(parm[0]));
  case DIST_F:
    return g_strdup_printf(_("F(%d, %d)"), static_cast<int>(parm[0]), static_cast<int>(parm[1]));
  case DIST_GAMMA:
    return g_strdup_printf(_("Gamma(%g, %g)"), parm[0], parm[1]);
  case DIST_BINOMIAL:
    return g_strdup_printf(_("Binomial(%d, %g)"), static_cast<int>(parm[1]), parm[0]);
  case DIST_POISSON:
    return g_strdup_printf(_("Poisson(%g)"), parm[0]);
  case DIST_WEIBULL:
    return g_strdup_printf(_("Weibull(%g, %g)"), parm[0], parm[1]);
  default:
    return nullptr;
  }
}

int use_alt_form(int dist, const double *parm) {
  if (dist == DIST_CHISQ)
    return parm[0] > 69;
  if (dist == DIST_BINOMIAL) {
    // Both comparisons are strict. 20 trials at 0.5 give 10 and 10, so the approximation is used;
    // 100 trials at 0.05 give 5 and 95, so the exact form stays.
    int n = static_cast<int>(parm[1]);
    double p = parm[0];
    return n * p > 8 && n * (1 - p) > 8;
  }
  return 0;
}

char *make_plot_line(int dist, int alt, const DistParamIds *ids) {
  // The plot is parametric, so a formula is a pair: x as a function of t, then y as a function of
  // t. The discrete distributions use int(t) in both halves, which puts every sample on a whole
  // number of events.
  switch (dist) {
  case DIST_NORMAL:
    return g_strdup_printf("t,normal(t,mu%d,s%d)", ids->mu + 1, ids->s + 1);
  case DIST_T:
    return g_strdup_printf("t,stud(t,df%d)", ids->df + 1);
  case DIST_CHISQ:
    return g_strdup_printf("t,%s(t,df%d)", alt ? "bigchi" : "chi", ids->df + 1);
  case DIST_F:
    return g_strdup_printf("t,f(t,df%d,df%d)", ids->df + 1, ids->df + 2);
  case DIST_GAMMA:
    return g_strdup_printf("t,gdens(t,shp%d,scl%d)", ids->shp + 1, ids->scl + 1);
  case DIST_BINOMIAL: {
    int n = ids->n + 1, p = ids->p + 1;
    // the normal density at k itself stands for P(k); evaluated at k + 0.5 it
    // would draw the curve half a unit to the left
    return alt ? g_strdup_printf("int(t),bigbin(int(t),n%d*p%d,sqrt(n%d*p%d*(1-p%d)))", n, p, n, p,
                                 p)
               : g_strdup_printf("int(t),binom(int(t),n%d,p%d)", n, p);
  }
  case DIST_POISSON:
    return g_strdup_printf("int(t),poisson(lambda%d,int(t))", ids->lambda + 1);
  case DIST_WEIBULL:
    return g_strdup_printf("t,weibull(t,shp%d,scl%d)", ids->shp + 1, ids->scl + 1);
  default:
    return nullptr;
  }
}

int dist_xmin_xmax(int dist, const double *parm, int alt, double *xmin, double *xmax) {
  *xmin = 0;
  *xmax = NAN;
  // Both elements are read whatever the distribution, so parm must hold two values even when only
  // the first has a meaning.
  double cp[2] = {parm[0], parm[1]};
  switch (dist) {
  // The normal range is the mean plus and minus 4.5 deviations, so a mean of 10 with a deviation
  // of 2 gives 1 to 19.
  case DIST_NORMAL:
    *xmin = parm[0] - 4.5 * parm[1];
    *xmax = parm[0] + 4.5 * parm[1];
    break;
  case DIST_T:
    *xmin = -4.5;
    *xmax = 4.5;
    break;
  case DIST_CHISQ:
    *xmax = vemzo_get_critval(D_CHISQ, cp, 0.005);
    break;
  // With few degrees of freedom the F tail is long. The larger tail probability moves the critical
  // value inward, so the tail takes up less of the plot.
  case DIST_F:
    *xmax = vemzo_get_critval(D_SNEDECOR, cp, parm[0] + parm[1] < 16 ? 0.009 : 0.005);
    break;
  case DIST_GAMMA:
    *xmax = vemzo_get_critval(D_GAMMA, cp, 0.001);
    break;
  case DIST_BINOMIAL:
    // The approximation spans four deviations on each side, cut off at 0 since counts cannot be
    // negative. 100 trials at 0.5 give 50 ± 20, or 30 to 70. 90 trials at 0.1 give a mean of 9 and
    // a deviation of about 2.85, so the lower end of about -2.4 becomes 0.
    if (alt) {
      double n = static_cast<int>(parm[1]), p = parm[0];
      double mu = n * p, sd = std::sqrt(n * p * (1 - p));
      *xmin = std::max(0.0, mu - 4 * sd);
      *xmax = mu + 4 * sd;
    } else {
      *xmax = vemzo_get_critval(D_BINOMIAL, cp, 0.001);
    }
    break;
  case DIST_POISSON:
    *xmax = vemzo_get_critval(D_POISSON, cp, 0.0015);
    break;
  case DIST_WEIBULL:
    *xmax = vemzo_get_critval(D_WEIBULL, cp, 0.0004);
    break;
  default:
    break;
  }
  // One test covers several failures: a critical value that is not finite, a distribution the
  // switch does not handle (xmax is still NAN), and an empty range such as a normal curve with
  // deviation 0.
  if (!std::isfinite(*xmin) || !std::isfinite(*xmax) || *xmax <= *xmin) {
    vemzo_errmsg_set(_("The range of the curve could not be computed"));
    return 1;
  }
  return 0;
}

int write_dist_plot(FILE *fp, int dist, const double *parm) {
  int alt = use_alt_form(dist, parm);
  double xmin = 0, xmax = 0;
  // The distribution and its range are checked before the first write, so a failure leaves the
  // stream as it was.
  if (dist_func(dist, alt) < 0 || dist_xmin_xmax(dist, parm, alt, &xmin, &xmax) != 0)
    return 1;
  CNumeric c;
  put_keypos(fp, GP_KEY_DEFAULT);
  fputs("set parametric\n", fp);
  fprintf(fp, "set trange [%g:%g]\n", xmin, xmax);
  // The normal density peaks at 1/(sqrt(2*pi)*sd), and the 1.1 leaves room above it: with
  // deviation 1 the top is about 0.44. A t density stays below 0.4, so a fixed 0.50 holds it. For
  // discrete curves the added 1 keeps the tic step at 1 or more; a range of 45 gives 2 + 1 = 3.
  if (dist == DIST_NORMAL)
    fprintf(fp, "set yrange [0:%g]\n", 1.1 / (std::sqrt(2 * M_PI) * parm[1]));
  else if (dist == DIST_T)
    fputs("set yrange [0:.50]\n", fp);
  else if (is_discrete(dist))
    fprintf(fp, "set xtics %d\n", static_cast<int>((xmax - xmin) / 20) + 1);
  fprintf(stderr, "range_from_dist: got %g:%g\n", xmin, xmax);

  // The number announced here must equal the count of lines written from the comment line up to
  // the plot command.
  fprintf(fp, "# literal lines = %d\n", new_plot_literal_count(dist));
  GString_ comment(dist_comment_line(dist, parm));
  fprintf(fp, "%s\n", comment.get());
  // With no numbers in use yet, the first curve gets names ending in 1, and an F curve gets df1
  // and df2.
  DistParamIds none = {};
  for (const std::string &l : param_lines(dist, parm, none))
    fprintf(fp, "%s\n", l.c_str());
  if (dist == DIST_T || dist == DIST_F)
    fprintf(fp, "%s\n", func_defs[F_BINV]);
  fprintf(fp, "%s\n", func_defs[dist_func(dist, alt)]);

  GString_ formula(make_plot_line(dist, alt, &none));
  GString_ title(dist_graph_title(dist, parm));
  fputs("plot \\\n", fp);
  fprintf(fp, "%s title \"%s\" w %s\n", formula.get(), title.get(),
          is_discrete(dist) ? "linespoints" : "lines");
  return 0;
}

int dist_plot_new(int dist, const double *parm, const std::string &output) {
  int err = 0;
  PlotFile *pf = plot_file_open(PLOT_PROB_DIST, output, &err);
  if (pf == nullptr)
    return err;
  // The write error is passed on to plot_file_close, so the file is closed on failure too, and the
  // result of closing is what the caller gets.
  err = write_dist_plot(plot_file_stream(pf), dist, parm);
  return plot_file_close(pf, err);
}

int dist_plot_add_curve(PlotSpec *spec, int dist, const double *parm) {
  // The alternative form does not matter for this test, which only asks whether the distribution
  // has a density at all.
  if (dist_func(dist, 0) < 0)
    return E_INVARG;
  CNumeric c;
  // the new curve's parameters as its comment line keeps them, so that a
  // curve read back compares equal to the one it was written from
  double mine[2] = {0, 0};
  int mdist = -1;
  // A deviation of 1/3 is written as 0.333333 and read back as that. Comparing the raw 1/3 with an
  // existing line would miss the duplicate.
  GString_ comment(dist_comment_line(dist, parm));
  parse_comment_line(comment.get(), &mdist, mine);

  // One pass does two jobs: comment lines are checked for the same curve, and the other lines
  // raise the highest number seen per parameter name. After t(5) and F(3,7) the plot holds df1 to
  // df3, so ids.df is 3 and the next curve starts at df4.
  DistParamIds ids = {};
  for (int i = 0; i < spec->n_literal; i++) {
    const char *line = spec->literal_lines[i];
    if (line[0] == '#') {
      int d = -1;
      double p[2];
      if (!parse_comment_line(line, &d, p))
        continue;
      // The second parameter counts only where the distribution has one. The return comes before
      // the spec is modified.
      if (d == dist && p[0] == mine[0] && (n_params(d) == 1 || p[1] == mine[1]))
        return DIST_ADD_PRESENT;
      continue;
    }
    note_param_number(line, "df", &ids.df);
    note_param_number(line, "n", &ids.n);
    note_param_number(line, "p", &ids.p);
    note_param_number(line, "lambda", &ids.lambda);
    note_param_number(line, "mu", &ids.mu);
    note_param_number(line, "s", &ids.s);
    note_param_number(line, "shp", &ids.shp);
    note_param_number(line, "scl", &ids.scl);
  }

  int alt = use_alt_form(dist, parm);
  double xmin = 0, xmax = 0;
  // The range is computed before the spec is touched, so there is nothing to undo when it fails.
  if (int err = dist_xmin_xmax(dist, parm, alt, &xmin, &xmax))
    return err;
  std::vector<std::string> add;
  add.emplace_back(comment.get());
  for (std::string &l : param_lines(dist, parm, ids))
    add.push_back(std::move(l));
  // a definition the plot already holds is not written again (t and F
  // share Binv; chi-square(80) after chi-square(5) needs bigchi, not chi)
  std::vector<int> funcs;
  if (dist == DIST_T || dist == DIST_F)
    funcs.push_back(F_BINV);
  funcs.push_back(dist_func(dist, alt));
  for (int f : funcs)
    if (!has_line_starting(spec, func_name(f)))
      add.emplace_back(func_defs[f]);

  // lines and the plot line go in together or not at all
  const int n0 = spec->n_literal;
  int err = 0;
  for (size_t i = 0; i < add.size() && !err; i++)
    err = strings_array_add(&spec->literal_lines, &spec->n_literal, add[i].c_str());
  // The plot line is added last, so a failed literal line leaves no plot line to take back.
  if (!err)
    err = plotspec_add_line(spec);
  if (err) {
    // The rollback frees only the strings appended since n0 and then restores the count. The lines
    // that were there before keep their places.
    for (int i = n0; i < spec->n_literal; i++)
      g_free(spec->literal_lines[i]);
    spec->n_literal = n0;
    return err;
  }
  // The new entry is the last one in the array. This reference must not be used after another line
  // has been added, because the array may move.
  PlotLine &pl = spec->lines[spec->n_lines - 1];
  pl.style = is_discrete(dist) ? 3 : 1;
  pl.title = dist_graph_title(dist, parm);
  // ids must still hold the values param_lines was given, or the formula would refer to parameters
  // that were not defined for this curve.
  pl.formula = make_plot_line(dist, alt, &ids);

  // The range of t only widens, and NAN stands for a limit that is not set. With -4.5:4.5 in
  // place, a normal curve with mean 0 and deviation 2 makes it -9:9. A chi-square curve then
  // raises only the maximum, and only if its own lies above 9.
  double *tr = spec->ranges[3];
  if (std::isnan(tr[1]) || xmax > tr[1])
    tr[1] = xmax;
  // an old minimum of 0 stays: densities of positive variables start there
  if (std::isnan(tr[0]) || (xmin < tr[0] && tr[0] != 0))
    tr[0] = xmin;
  double *yr = spec->ranges[1];
  if (dist == DIST_NORMAL) {
    // A fixed top is raised only when the new peak would not fit. With deviation 0.5 the peak is
    // about 0.798, so a top of 0.44 becomes about 0.838. A top that is not finite is left alone.
    double peak = 1 / (std::sqrt(2 * M_PI) * parm[1]);
    if (std::isfinite(yr[1]) && yr[1] < peak)
      yr[1] = 1.05 * peak;
  } else if (dist != DIST_T) {
    // Clearing both limits drops the fixed y range, since no peak height is computed here for
    // these densities.
    yr[0] = yr[1] = NAN;
  }
  // The tic step is taken from the merged range, so this has to come after the update of tr. A
  // range of 30 to 70 gives 2 + 1 = 3.
  if (dist == DIST_BINOMIAL && alt)
    g_snprintf(spec->x_tics, sizeof spec->x_tics, "%d", static_cast<int>((tr[1] - tr[0]) / 20) + 1);
  spec->samples = 200;
  return DIST_ADD_DONE;
}

int dist_plot_page(const PlotSpec *spec) {
  static const struct {
    const char *prefix;
    int page;
  } pages[] = {{"# standard", 0},    {"# N(", 0},       {"# t(", 1},
               {"# chi-square(", 2}, {"# F(", 3},       {"# Binomial(", 4},
               {"# Poisson(", 5},    {"# Weibull(", 6}, {"# Gamma(", 7}};
  // The literal lines are searched in their order, so the first curve of the plot decides the page
  // even if later ones have other distributions. A null spec skips the loop and gives the last
  // page.
  for (int i = 0; spec != nullptr && i < spec->n_literal; i++)
    for (const auto &p : pages)
      if (g_str_has_prefix(spec->literal_lines[i], p.prefix))
        return p.page;
  return 7;
}

int plot_cdf(int opt, const std::string &output) {
  int err = 0;
  PlotFile *pf = plot_file_open(PLOT_USER, output, &err);
  if (pf == nullptr)
    return err;
  FILE *fp = plot_file_stream(pf);
  static const char normdef[] = "normcdf(x)=0.5+0.5*erf(x/sqrt(2.0))";
  static const char logdef[] = "logcdf(x)=1.0/(1+exp(-x))";
  CNumeric c;
  put_keypos(fp, GP_KEY_OUTSIDE);
  // The value 2 means both curves, and so does every other value apart from 0 and 1.
  if (opt == 0)
    fprintf(fp, "# literal lines = 2\n%s\n", normdef);
  else if (opt == 1)
    fprintf(fp, "# literal lines = 2\n%s\n", logdef);
  else
    fprintf(fp, "# literal lines = 3\n%s\n%s\n", normdef, logdef);
  // This line is included in the announced count: one definition and this line make 2, two
  // definitions and this line make 3.
  fputs("set zeroaxis\n", fp);
  // The logistic curve approaches its limits more slowly and needs more width. At x = 4 the normal
  // CDF is about 0.99997 but the logistic only 0.982; at 6 the logistic reaches about 0.9975.
  double lim = opt == 0 ? 4 : 6;
  fprintf(fp, "set xrange [%g:%g]\n", -lim, lim);
  fputs("plot \\\n", fp);
  if (opt == 0)
    fprintf(fp, "normcdf(x) title \"%s\" w lines\n", _("normal CDF"));
  else if (opt == 1)
    fprintf(fp, "logcdf(x) title \"%s\" w lines\n", _("logistic CDF"));
  else
    fprintf(fp, "normcdf(x) title \"%s\" w lines , \\\nlogcdf(x) title \"%s\" w lines\n",
            _("normal CDF"), _("logistic CDF"));
  return plot_file_close(pf, 0);
}

std::string curve_formula(const char *typed) {
  if (typed == nullptr)
    return "";
  const char *s = typed;
  while (g_ascii_isspace(*s))
    s++;
  // The y is dropped only when "=" follows, with or without spaces between. "y = x^2" becomes
  // "x**2", while a formula that merely begins with y is kept whole.
  if (*s == 'y' || *s == 'Y') {
    const char *q = s + 1;
    while (g_ascii_isspace(*q))
      q++;
    if (*q == '=')
      s = q + 1;
  }
  while (g_ascii_isspace(*s))
    s++;
  std::string f;
  for (; *s; s++) {
    // gnuplot's power operator is "**"; there "^" is a bitwise exclusive or.
    if (*s == '^')
      f += "**";
    else
      f += *s;
  }
  while (!f.empty() && g_ascii_isspace(f.back()))
    f.pop_back();
  return f;
}

int plot_curve(const std::string &formula, double xmin, double xmax, const std::string &output) {
  // the formula goes into the plot command itself: one line, and nothing in
  // it that would make gnuplot run programs or touch other files
  if (formula.find_first_of("\n\r") != std::string::npos) {
    vemzo_errmsg_set(_("The formula must be a single line"));
    return E_INVARG;
  }
  // Both checks come before plot_file_open, so a refused formula leaves no plot file behind.
  if (int err = plot_text_check_safe(formula.data(), formula.size(), _("formula")))
    return err;
  int err = 0;
  PlotFile *pf = plot_file_open(PLOT_USER, output, &err);
  if (pf == nullptr)
    return err;
  FILE *fp = plot_file_stream(pf);
  CNumeric c;
  put_keypos(fp, GP_KEY_DEFAULT);
  fprintf(fp, "set xrange [%g:%g]\n", xmin, xmax);
  fputs("plot \\\n", fp);
  // A formula may bring its own title or style, and adding a second one would make the plot
  // command invalid. "sin(x)" is written as "sin(x) notitle w lines", while "sin(x) w points" goes
  // out as typed.
  bool styled = formula.find(" with ") != std::string::npos ||
                formula.find(" w ") != std::string::npos ||
                formula.find("title ") != std::string::npos;
  // The formula is an argument and not part of the format string, so a "%" in it, gnuplot's modulo
  // operator, reaches the plot unchanged.
  fprintf(fp, styled ? "%s\n" : "%s notitle w lines\n", formula.c_str());
  return plot_file_close(pf, 0);
}

// ---- The windows -------------------------------------------------------------

namespace {

// At most one CDF dialog exists at a time. The pointer is null while none is open.
GtkWidget *cdf_dialog = nullptr;

void set_cdf_opt(GtkWidget *radio, GtkWidget *dialog) {
  // the radio that goes off is "clicked" too
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radio)))
    g_object_set_data(G_OBJECT(dialog), "opt", g_object_get_data(G_OBJECT(radio), "opt"));
}

void do_plot_cdf(GtkWidget *, GtkWidget *dialog) {
  // The choice is stored on the dialog itself, so it has to be read before the dialog is
  // destroyed. The dialog closes whether or not the plot succeeded.
  int opt = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dialog), "opt"));
  gui_graph_handler(plot_cdf(opt, ""));
  gtk_widget_destroy(dialog);
}

void cdf_dialog_open(GtkWidget *parent) {
  if (cdf_dialog != nullptr) {
    gtk_window_present(GTK_WINDOW(cdf_dialog));
    return;
  }
  GtkWidget *dlg = vemzo_dialog_new(_("vemzo: plot CDF"), parent, 0);
  cdf_dialog = dlg;
  // gtk_widget_destroyed sets the pointer back to null, however the dialog is closed. Without it
  // the next call would present a widget that is gone.
  g_signal_connect(dlg, "destroy", G_CALLBACK(gtk_widget_destroyed), &cdf_dialog);
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  static const char *labels[] = {N_("standard normal"), N_("logistic"), N_("both CDFs")};
  GSList *group = nullptr;
  // The index is the opt value that plot_cdf takes, so the labels must stay in that order.
  for (int i = 0; i < 3; i++) {
    GtkWidget *b = gtk_radio_button_new_with_label(group, _(labels[i]));
    // The group list gets a new head with each button, so it must be fetched again before the next
    // one is made.
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
    g_object_set_data(G_OBJECT(b), "opt", GINT_TO_POINTER(i));
    g_signal_connect(b, "clicked", G_CALLBACK(set_cdf_opt), dlg);
    gtk_box_pack_start(GTK_BOX(ca), b, FALSE, FALSE, 0);
  }
  // GTK makes the first button of a group active, so 0 matches what the dialog shows before the
  // user clicks a choice.
  g_object_set_data(G_OBJECT(dlg), "opt", GINT_TO_POINTER(0));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(do_plot_cdf), dlg);
  gtk_widget_grab_default(ok);
  gtk_widget_show_all(dlg);
}

// Adds the page's curve to the window's target plot and draws it again.
void add_dist_curve(CalculatorWindow *cw, int dist, const double *parm) {
  PlotSpec *spec = plot_get_spec(cw->target_plot);
  if (spec == nullptr)
    return;
  int err = dist_plot_add_curve(spec, dist, parm);
  // DIST_ADD_PRESENT is not zero either, so it must be handled before the error test, or a
  // duplicate curve would be reported as an error.
  if (err == DIST_ADD_PRESENT)
    return;
  if (err != 0) {
    gui_errmsg(err);
    return;
  }
  redisplay_edited_plot(cw->target_plot);
}

} // namespace

void dist_graph_callback(GtkWidget *, CalculatorWindow *cw) {
  int page = gtk_notebook_get_current_page(GTK_NOTEBOOK(cw->notebook));
  // GTK returns -1 when the notebook has no pages, and the index must also lie within cw->pages.
  if (page < 0 || page >= cw->page_count)
    return;
  int dist = calc_page_distribution(static_cast<int>(cw->kind), page);
  CalculatorPage *pg = cw->pages[page];
  // With this flag set on the normal page, the CDF dialog opens instead and the page's parameters
  // are not read.
  if (dist == DIST_NORMAL && pg->cdf_flag) {
    cdf_dialog_open(cw->window);
    return;
  }
  // Both elements start at 0 because dist_xmin_xmax copies two values even for a one-parameter
  // distribution.
  double parm[2] = {0, 0};
  int count = 0;
  if (get_dist_entry_vector(pg, dist, parm, &count) != 0)
    return;
  if (cw->target_plot == nullptr)
    gui_graph_handler(dist_plot_new(dist, parm, ""));
  else
    add_dist_curve(cw, dist, parm);
}

void calc_select_plot_page(CalculatorWindow *cw) {
  GtkNotebook *nb = GTK_NOTEBOOK(cw->notebook);
  int page = dist_plot_page(plot_get_spec(cw->target_plot));
  // A window may have fewer pages than the numbering assumes: page 7 in a notebook of six becomes
  // page 5. An empty notebook gives -1, which ends the function below.
  if (page >= gtk_notebook_get_n_pages(nb))
    page = gtk_notebook_get_n_pages(nb) - 1;
  if (page < 0)
    return;
  // a notebook shows only a page whose child is visible
  gtk_widget_show(gtk_notebook_get_nth_page(nb, page));
  gtk_notebook_set_current_page(nb, page);
}

// ---- Plot a curve --------------------------------------------------------------

namespace {

struct CurveState {
  GtkWidget *dialog;
  GtkWidget *entry;
  std::string formula;
  double xmin, xmax;
};

// The state outlives the dialog, so the formula and limits reappear at the next opening. It has to
// be static also because the spin buttons hold pointers to xmin and xmax.
CurveState curve_state = {nullptr, nullptr, "", 0, 0};

void do_plot_curve(GtkWidget *, CurveState *cs) {
  char *typed = entry_box_get_trimmed_text(cs->entry);
  if (typed == nullptr)
    return;
  std::string f = curve_formula(typed);
  g_free(typed);
  if (f.empty())
    return;
  // The formula is stored before plotting, so it is remembered even when the plot fails. In that
  // case the dialog stays open for the user to correct the entry.
  cs->formula = f;
  int err = plot_curve(f, cs->xmin, cs->xmax, "");
  gui_graph_handler(err);
  if (err == 0)
    gtk_widget_destroy(cs->dialog);
}

GtkWidget *curve_spin(GtkWidget *grid, int row, const char *label, double lo, double hi,
                      double *target) {
  GtkWidget *w = gtk_label_new(label);
  gtk_widget_set_halign(w, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), w, 0, row, 1, 1);
  GtkWidget *spin = gtk_spin_button_new_with_range(lo, hi, 1);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 0);
  // The starting value is set before the signal is connected, so filling in the field does not
  // call the handler. Later changes go straight to *target, which must live as long as the spin
  // button.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), *target);
  g_signal_connect(spin, "value-changed", G_CALLBACK(set_double_from_spin), target);
  atk_object_set_name(gtk_widget_get_accessible(spin), label);
  gtk_grid_attach(GTK_GRID(grid), spin, 1, row, 1, 1);
  return spin;
}

} // namespace

void plot_curve_dialog(void) {
  CurveState *cs = &curve_state;
  if (cs->dialog != nullptr) {
    gtk_window_present(GTK_WINDOW(cs->dialog));
    return;
  }
  // Both limits at 0 is the state before first use and would be an empty range, so the dialog then
  // offers 0 to 10.
  if (cs->xmin == 0 && cs->xmax == 0)
    cs->xmax = 10;
  GtkWidget *dlg = vemzo_dialog_new(_("vemzo: plot a curve"), nullptr, 0);
  cs->dialog = dlg;
  // Only the dialog pointer is cleared on destroy. cs->entry keeps its old value until the next
  // opening assigns it, so cs->dialog is the field that tells whether the window exists.
  g_signal_connect(dlg, "destroy", G_CALLBACK(gtk_widget_destroyed), &cs->dialog);
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 5);
  gtk_box_pack_start(GTK_BOX(ca), grid, FALSE, FALSE, 0);

  GtkWidget *w = gtk_label_new(_("formula"));
  gtk_widget_set_halign(w, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), w, 0, 0, 1, 1);
  cs->entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(cs->entry), 32);
  gtk_entry_set_text(GTK_ENTRY(cs->entry), cs->formula.c_str());
  // Enter in the entry activates the dialog's default widget, which is the OK button once it has
  // grabbed the default below.
  gtk_entry_set_activates_default(GTK_ENTRY(cs->entry), TRUE);
  atk_object_set_name(gtk_widget_get_accessible(cs->entry), _("formula"));
  gtk_grid_attach(GTK_GRID(grid), cs->entry, 1, 0, 1, 1);
  curve_spin(grid, 1, _("x minimum"), -100, 100, &cs->xmin);
  curve_spin(grid, 2, _("x maximum"), -100, 1000, &cs->xmax);

  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(do_plot_curve), cs);
  gtk_widget_grab_default(ok);
  context_help_button(aa, CMD_CURVE);
  gtk_widget_show_all(dlg);
}
