// The plot commands: X-Y and time-series plots with fitted lines, impulses
// and steps, plots separated by a dummy, box plots, grids of small plots,
// Q-Q plots, frequency plots, heat maps and 3-D scatters.
#include <vemzo/plot.h>

#include <vemzo/calendar.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/libvemzo.h>
#include <vemzo/numlocale.h>
#include <vemzo/paths.h>
#include <vemzo/plotcolor.h>
#include <vemzo/smoothers.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

#include <Eigen/Dense>
#include <glib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

namespace {

// The text that print_rgb_hash puts in buf is copied into the returned string, so it outlives the
// local buffer.
std::string shade_rgb() {
  char buf[12];
  return print_rgb_hash(buf, get_shadecolor());
}

// The meaning of a letter depends on the command that calls: OPT_O asks for lines in style_word
// but for notches in boxplots, OPT_P for steps or for one box per panel unit, and OPT_Z for a
// dummy, a factor or z-scores. A change to one letter's handling has to be looked at command by
// command.
constexpr OptionFlags OPT_F = vemzo_opt('F');
constexpr OptionFlags OPT_I = vemzo_opt('I');
constexpr OptionFlags OPT_M = vemzo_opt('M');
constexpr OptionFlags OPT_N = vemzo_opt('N');
constexpr OptionFlags OPT_O = vemzo_opt('O');
constexpr OptionFlags OPT_P = vemzo_opt('P');
constexpr OptionFlags OPT_R = vemzo_opt('R');
constexpr OptionFlags OPT_S = vemzo_opt('S');
constexpr OptionFlags OPT_T = vemzo_opt('T');
constexpr OptionFlags OPT_Y = vemzo_opt('Y');
constexpr OptionFlags OPT_Z = vemzo_opt('Z');
constexpr OptionFlags OPT_B = vemzo_opt('B');
constexpr OptionFlags OPT_X = vemzo_opt('X');

constexpr int MAX_MARKED_ROWS = 250; // the plot windows show labels of at most this many rows
// The limit on distinct group values, shared by gnuplot --dummy and boxplot --factorized; past it
// the separating series is refused.
constexpr int MAX_FACTOR_VALUES = 20;
constexpr int MAX_LOESS_OBS = 10000; // the local fit is quadratic in the observations

// Called first by the plot routines, since the later checks and loops read series_count, the
// values and the sample range without testing dset again.
int check_dataset(const Dataset *dset) {
  if (!dset || !dset->values || dset->series_count <= 0 || dset->obs_count <= 0) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  return 0;
}

// Series 0 is the constant, so valid numbers run from 1 to series_count - 1; with series_count 4
// the list may hold 1, 2 and 3. cmd only names the command in the message.
int check_series(const Dataset *dset, const std::vector<int> &vars, const char *cmd) {
  for (int v : vars)
    if (v <= 0 || v >= dset->series_count) {
      vemzo_errmsg_sprintf("%s: the constant or an unknown series cannot be plotted", cmd);
      return E_DATA;
    }
  return 0;
}

// Labels prefer the display name and fall back to the series name when the display name is null or
// empty.
std::string name_of(const Dataset *dset, int v) {
  const char *d = series_get_display_name(dset, v);
  if (d && *d)
    return d;
  return series_get_name(dset, v);
}

// The time axis value of observation t: year and fraction for dated
// annual, quarterly and monthly data, else the observation number.
struct TimeAxis {
  // x0 belongs to observation 0 of the whole dataset, not to the first one of the sample, so users
  // add t * step with t counted from the dataset's start.
  double x0 = 1, step = 1;
  int pd = 1;
};

// Reads the start label of a time series to place observation 0. A monthly label 1990:07 gives x0
// = 1990 + 6/12 = 1990.5 and step 1/12; an annual label 1950 gives x0 = 1950 and step 1. A label
// that does not parse, another frequency or another structure falls through to plain observation
// numbers from 1.
TimeAxis time_axis(const Dataset *dset) {
  TimeAxis ax;
  ax.pd = dset->frequency > 0 ? dset->frequency : 1;
  if (dset->structure == DS_TIME_SERIES) {
    const char *lab = dset->start_label;
    int y = 0, p = 0;
    char c = 0;
    if ((ax.pd == 4 || ax.pd == 12) && sscanf(lab, "%d%c%d", &y, &c, &p) == 3 && c == ':') {
      ax.x0 = y + (p - 1.0) / ax.pd;
      ax.step = 1.0 / ax.pd;
      return ax;
    }
    if (ax.pd == 1 && sscanf(lab, "%d", &y) == 1 && y > 0) {
      ax.x0 = y;
      return ax;
    }
  }
  ax.x0 = 1;
  return ax;
}

// A series that can separate groups: marked discrete, or whole numbers only.
bool discrete_series(const Dataset *dset, int v) {
  // The mark on the series settles it at once. Otherwise only the sample range is scanned and
  // missing values are passed over: 1, 2, missing, 3 counts as discrete, while 1, 2, 2.5 does not.
  if (series_is_discrete(dset, v))
    return true;
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    double x = dset->values[v][t];
    if (std::isfinite(x) && x != std::floor(x))
      return false;
  }
  return true;
}

// Row labels are written only when the dataset has markers and the sample is small enough to show
// them; n is the number of sample rows, not of rows in the dataset.
bool want_markers(const Dataset *dset, int n) {
  return dset->obs_markers && dset->marker_kind != 0 && n <= MAX_MARKED_ROWS;
}

// The label follows the data row as a gnuplot comment. A newline inside it would end the comment
// and leave the rest to be read as data, so newlines are dropped, along with backquotes and double
// quotes.
void put_marker(FILE *fp, const Dataset *dset, int t) {
  fputs(" # ", fp);
  for (const char *p = dset->obs_markers[t]; *p; p++)
    if (*p != '`' && *p != '\n' && *p != '"')
      fputc(*p, fp);
}

// Writes s as a double-quoted gnuplot string. A double quote inside would end the string early,
// and gnuplot runs backquoted text in such strings as a shell command, so both characters become
// apostrophes.
void put_title(FILE *fp, const std::string &s) {
  fputc('"', fp);
  for (char c : s)
    fputc(c == '"' ? '\'' : c == '`' ? '\'' : c, fp);
  fputc('"', fp);
}

// Extra settings given with the command: "{ set a; set b }" or lines.
std::vector<std::string> literal_lines(const char *literal) {
  std::vector<std::string> out;
  if (!literal)
    return out;
  // Braces and newlines all become semicolons, so a single split handles the block form and the
  // line form alike. "{ set a; set b }" turns into "; set a; set b ;", whose blank first and last
  // items are dropped, leaving "set a" and "set b".
  std::string s(literal);
  for (char &c : s)
    if (c == '{' || c == '}' || c == '\n')
      c = ';';
  size_t b = 0;
  while (b <= s.size()) {
    size_t e = s.find(';', b);
    if (e == std::string::npos)
      e = s.size();
    std::string item = s.substr(b, e - b);
    size_t f = item.find_first_not_of(" \t");
    size_t l = item.find_last_not_of(" \t\r");
    if (f != std::string::npos)
      out.push_back(item.substr(f, l - f + 1));
    b = e + 1;
  }
  return out;
}

// Settings given with a command go into a file gnuplot runs unchecked: they
// are checked here as a plot file from outside would be.
int check_literal(const std::vector<std::string> &lines) {
  // The lines are joined again with newlines, as write_literal will put them in the file, so that
  // the check reads the same text that gnuplot will. An error from it must stop the command before
  // the file is opened.
  std::string text;
  for (const auto &l : lines)
    text += l + "\n";
  return plot_text_check_safe(text.data(), text.size(), "plot settings");
}

// The header line states how many literal lines follow, so the count and the loop must stay in
// step. With no lines nothing is written, not even the header.
void write_literal(FILE *fp, const std::vector<std::string> &lines) {
  if (lines.empty())
    return;
  fprintf(fp, "# literal lines = %d\n", static_cast<int>(lines.size()));
  for (const auto &l : lines)
    fprintf(fp, "%s\n", l.c_str());
}

// ---- fitted lines ---------------------------------------------------------------

struct Fit {
  // A fit is held in one of two forms: b for the kinds that have a formula, lowest power or
  // constant first, and curve for loess, which has points and no formula.
  int type = PLOT_FIT_NONE;
  std::vector<double> b;                 // coefficients
  std::vector<std::pair<double, double>> // loess: the fitted curve
      curve;
};

// The table is indexed by the PLOT_FIT_ value itself, so its order has to follow those constants.
// Zero or a value outside the table gives an empty string.
const char *fit_comment(int type) {
  static const char *c[] = {"",        "OLS",   "quadratic", "cubic",
                            "inverse", "loess", "semilog",   "linlog"};
  return type > 0 && type < 8 ? c[type] : "";
}

// Matches the whole word and its case; a null s matches nothing and ends in the same message as an
// unknown word. *type is written only on success, so the caller's default survives a failure.
int fit_type_from_option(const char *s, int *type) {
  static const struct {
    const char *w;
    int t;
  } words[] = {{"none", PLOT_FIT_NONE},           {"linear", PLOT_FIT_OLS},
               {"quadratic", PLOT_FIT_QUADRATIC}, {"cubic", PLOT_FIT_CUBIC},
               {"inverse", PLOT_FIT_INVERSE},     {"loess", PLOT_FIT_LOESS},
               {"semilog", PLOT_FIT_SEMILOG},     {"linlog", PLOT_FIT_LINLOG}};
  for (const auto &w : words)
    if (s && std::strcmp(s, w.w) == 0) {
      *type = w.t;
      return 0;
    }
  vemzo_errmsg_sprintf("--fit=%s: the fit must be one of none, linear, quadratic, cubic, "
                       "inverse, loess, semilog, linlog",
                       s ? s : "");
  return E_BADOPT;
}

// Least squares of y on the columns f(x): the coefficients.
int least_squares(const std::vector<double> &x, const std::vector<double> &y, int k,
                  double (*f)(double, int), std::vector<double> *b) {
  // Each of the k coefficients uses up one observation and at least one must be left over: a
  // straight line (k = 2) needs three points, a cubic (k = 4) needs five.
  int n = static_cast<int>(x.size());
  if (n <= k) {
    vemzo_errmsg_set("plot: too few observations for the fitted line");
    return E_DF;
  }
  Eigen::MatrixXd X(n, k);
  Eigen::VectorXd Y(n);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < k; j++)
      X(i, j) = f(x[i], j);
    Y(i) = y[i];
  }
  // The pivoted QR shows the rank of X. If x takes fewer distinct values than the curve has terms,
  // the columns are dependent; for example, a constant x makes the column of a straight line a
  // multiple of the constant's, giving rank 1 where 2 is needed. That is refused rather than
  // solved with arbitrary coefficients.
  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(X);
  if (qr.rank() < k) {
    vemzo_errmsg_set("plot: the fitted line cannot be computed (the regressors are collinear)");
    return E_SINGULAR;
  }
  Eigen::VectorXd c = qr.solve(Y);
  b->assign(c.data(), c.data() + k);
  return 0;
}

// Column j is x to the power j, and pow(0, 0) is 1, so the constant column is right even at x = 0.
double f_power(double x, int j) {
  return std::pow(x, j);
}
// Divides by x without a test; compute_fit refuses a zero x before this is used.
double f_inverse(double x, int j) {
  return j == 0 ? 1 : 1 / x;
}
// Takes the log without a test; compute_fit refuses an x that is not positive before this is used.
double f_log(double x, int j) {
  return j == 0 ? 1 : std::log(x);
}

// Local linear regression with tricube weights over the nearest half of
// the data (Cleveland's loess, one pass, no robustness steps), at each x in
// increasing order.
int loess_values(const std::vector<double> &x, const std::vector<double> &y,
                 std::vector<double> *fit) {
  // Both limits are tested before loess_fit runs: the upper one keeps the quadratic cost bounded
  // (10000 observations already mean some 100 million pairs), the lower one asks for four points.
  // The fitted values come back in the order of the input, which loess_curve and add_loess_line
  // depend on.
  if (x.size() > static_cast<size_t>(MAX_LOESS_OBS)) {
    vemzo_errmsg_sprintf("plot: the loess fit takes at most %d observations", MAX_LOESS_OBS);
    return E_TOOMANY;
  }
  if (x.size() < 4) {
    vemzo_errmsg_set("plot: too few observations for the fitted line");
    return E_DF;
  }
  return loess_fit(x, y, 1, 0.5, 0, fit);
}

int loess_curve(const std::vector<double> &x, const std::vector<double> &y,
                std::vector<std::pair<double, double>> *curve) {
  std::vector<double> fit;
  if (int err = loess_values(x, y, &fit)) {
    return err;
  }
  // Sorts indices rather than values, so that each x keeps its own fitted value: x = 3, 1, 2 gives
  // ord = 1, 2, 0. The comparison needs x without NaN, which the callers see to by keeping finite
  // pairs only.
  std::vector<int> ord(x.size());
  std::iota(ord.begin(), ord.end(), 0);
  std::sort(ord.begin(), ord.end(), [&](int a, int b) { return x[a] < x[b]; });
  for (int i : ord)
    curve->push_back({x[i], fit[i]});
  return 0;
}

// Turns each kind of fit into a least squares problem by choosing the columns and, for semilog,
// transforming y. x and y must be of equal length and hold finite pairs only. The kinds that
// divide by x or take a log test the values first, and a single bad value refuses the whole fit
// rather than being skipped.
int compute_fit(int type, const std::vector<double> &x, const std::vector<double> &y, Fit *fit) {
  fit->type = type;
  switch (type) {
  case PLOT_FIT_OLS:
    return least_squares(x, y, 2, f_power, &fit->b);
  case PLOT_FIT_QUADRATIC:
    return least_squares(x, y, 3, f_power, &fit->b);
  case PLOT_FIT_CUBIC:
    return least_squares(x, y, 4, f_power, &fit->b);
  case PLOT_FIT_INVERSE:
    for (double v : x)
      if (v == 0) {
        vemzo_errmsg_set("plot: the inverse fit needs x values other than zero");
        return E_DATA;
      }
    return least_squares(x, y, 2, f_inverse, &fit->b);
  case PLOT_FIT_LINLOG:
    for (double v : x)
      if (!(v > 0)) {
        vemzo_errmsg_set("plot: the linear-log fit needs positive x values");
        return E_NONPOS;
      }
    return least_squares(x, y, 2, f_log, &fit->b);
  // The logs of y are regressed on x, so b describes log(y). fit_formula therefore wraps the line
  // in exp() to draw it on the scale of y.
  case PLOT_FIT_SEMILOG: {
    std::vector<double> ly;
    for (double v : y) {
      if (!(v > 0)) {
        vemzo_errmsg_set("plot: the semilog fit needs positive y values");
        return E_NONPOS;
      }
      ly.push_back(std::log(v));
    }
    return least_squares(x, ly, 2, f_power, &fit->b);
  }
  case PLOT_FIT_LOESS:
    return loess_curve(x, y, &fit->curve);
  default:
    return 0;
  }
}

// Ten significant digits for numbers that gnuplot will compute with. The C locale forces a decimal
// point, since a decimal comma would break the formula. plot_freq calls this while it holds a push
// of its own, so the push and pop here have to stay paired.
std::string num(double v) {
  char buf[40];
  vemzo_push_c_numeric_locale();
  snprintf(buf, sizeof buf, "%.10g", v);
  vemzo_pop_c_numeric_locale();
  return buf;
}

// Four significant digits, for titles that are read and not computed with.
std::string short_num(double v) {
  char buf[40];
  vemzo_push_c_numeric_locale();
  snprintf(buf, sizeof buf, "%.4g", v);
  vemzo_pop_c_numeric_locale();
  return buf;
}

// The gnuplot formula of a fit and its key title.
void fit_formula(const Fit &f, std::string *formula, std::string *title) {
  const auto &b = f.b;
  // For titles, the sign becomes the operator: b = 2, -3 reads "Y = 2 - 3X". The formula keeps the
  // plain sum, "2 + -3*x", which gnuplot evaluates just as well.
  auto sgn = [](double v) { return v < 0 ? " - " + short_num(-v) : " + " + short_num(v); };
  switch (f.type) {
  case PLOT_FIT_OLS:
    *formula = num(b[0]) + " + " + num(b[1]) + "*x";
    *title = "Y = " + short_num(b[0]) + sgn(b[1]) + "X";
    break;
  case PLOT_FIT_QUADRATIC:
    *formula = num(b[0]) + " + " + num(b[1]) + "*x + " + num(b[2]) + "*x**2";
    *title = "Y = " + short_num(b[0]) + sgn(b[1]) + "X" + sgn(b[2]) + "X^2";
    break;
  case PLOT_FIT_CUBIC:
    *formula =
        num(b[0]) + " + " + num(b[1]) + "*x + " + num(b[2]) + "*x**2 + " + num(b[3]) + "*x**3";
    *title = "Y = " + short_num(b[0]) + sgn(b[1]) + "X" + sgn(b[2]) + "X^2" + sgn(b[3]) + "X^3";
    break;
  case PLOT_FIT_INVERSE:
    *formula = num(b[0]) + " + " + num(b[1]) + "/x";
    *title = "Y = " + short_num(b[0]) + sgn(b[1]) + "(1/X)";
    break;
  case PLOT_FIT_SEMILOG:
    *formula = "exp(" + num(b[0]) + " + " + num(b[1]) + "*x)";
    *title = "log(Y) = " + short_num(b[0]) + sgn(b[1]) + "X";
    break;
  case PLOT_FIT_LINLOG:
    *formula = num(b[0]) + " + " + num(b[1]) + "*log(x)";
    *title = "Y = " + short_num(b[0]) + sgn(b[1]) + "log(X)";
    break;
  default:
    break;
  }
}

// ---- the pieces of one plot command ----------------------------------------------

struct Element {
  // For inline data the text starts with '-' and cols holds the rows; for a formula the text holds
  // the expression, and cols and obs stay empty. write_elements tells the two apart by cols alone.
  std::string spec; // the text after "plot " for this element
  // data rows: x then the element's columns, observation t of the sample
  std::vector<std::vector<double>> cols;
  std::vector<int> obs; // the observation of each row (for labels), -1 none
};

// The rows of every data element (and x) put in the order of x, missing x
// last, each element's observations moving with them.
void sort_rows_by_x(std::vector<Element> *elems, std::vector<double> *xv) {
  // Sorting indices gives one order that can be applied to x, to every data column and to the
  // observation numbers. The sort is stable, so rows with equal x keep their order. Example: x =
  // 3, missing, 1 gives ord = 2, 0, 1.
  std::vector<int> ord(xv->size());
  std::iota(ord.begin(), ord.end(), 0);
  std::stable_sort(ord.begin(), ord.end(), [xv](int a, int b) {
    double xa = (*xv)[a], xb = (*xv)[b];
    // NaN compares false with everything, which would break the ordering that the sort needs. Here
    // a number comes before a missing value, and two missing values count as equal.
    if (std::isnan(xa) || std::isnan(xb))
      return !std::isnan(xa) && std::isnan(xb);
    return xa < xb;
  });
  // A vector of another length is left alone, which covers formula elements with their empty obs.
  // The copy is needed because v is overwritten while the old values are still being read.
  auto permute = [&ord](auto &v) {
    if (v.size() != ord.size())
      return;
    auto old = v;
    for (size_t i = 0; i < ord.size(); i++)
      v[i] = old[ord[i]];
  };
  permute(*xv);
  for (Element &e : *elems) {
    for (auto &col : e.cols)
      permute(col);
    permute(e.obs);
  }
}

// gnuplot takes inline data from the lines after the plot command, one block for each '-' in the
// order of the elements, each ended by a line "e". The specs and the blocks must therefore come
// from the same list in the same order. Formula elements have no cols and get no block, not even
// an "e".
void write_elements(FILE *fp, const std::vector<Element> &elems, const Dataset *dset,
                    bool markers) {
  fputs("plot \\\n", fp);
  for (size_t i = 0; i < elems.size(); i++)
    fprintf(fp, "%s%s\n", elems[i].spec.c_str(), i + 1 < elems.size() ? ", \\" : "");
  for (const auto &e : elems) {
    if (e.cols.empty())
      continue;
    size_t n = e.cols[0].size();
    for (size_t t = 0; t < n; t++) {
      for (size_t j = 0; j < e.cols.size(); j++) {
        if (j)
          fputc(' ', fp);
        plot_put_number(fp, e.cols[j][t]);
      }
      // obs ties the row to its label even after the rows have been sorted; a negative or absent
      // entry means no label.
      if (markers && t < e.obs.size() && e.obs[t] >= 0)
        put_marker(fp, dset, e.obs[t]);
      fputc('\n', fp);
    }
    fputs("e\n", fp);
  }
}

// When several style options are given the first match wins: impulses, then steps, then lines.
// Without one of them the caller's default is used.
std::string style_word(OptionFlags opt, const char *deflt) {
  if (opt & OPT_M)
    return "impulses";
  if (opt & OPT_P)
    return "steps";
  if (opt & OPT_O)
    return "lines";
  return deflt;
}

const char *font_option(OptionFlags opt) {
  return (opt & OPT_N) ? get_optval_string(CMD_GNUPLOT, OPT_N) : nullptr;
}

int finish(PlotFile *pf, int err) {
  return plot_file_close(pf, err);
}

// Missing and infinite values are ignored; an empty or all-missing series gives 0, which the
// caller must not divide by.
double maxabs(const std::vector<double> &v) {
  double m = 0;
  for (double x : v)
    if (std::isfinite(x))
      m = std::max(m, std::fabs(x));
  return m;
}

// --band=centre,width[,factor]: the band centre +/- factor * width, both
// series of the dataset (factor 1 when left out).
struct Band {
  int centre = 0;
  int width = 0;
  double factor = 1;
};

// Splits at the commas and trims each part, so "yhat, se, 1.96" gives the two series and the
// factor 1.96. b may be partly filled when an error is returned, so the caller must not use it
// then.
int parse_band(const Dataset *dset, const char *spec, Band *b) {
  std::vector<std::string> parts;
  if (spec) {
    gchar **f = g_strsplit(spec, ",", -1);
    for (int i = 0; f[i]; i++)
      parts.emplace_back(g_strstrip(f[i]));
    g_strfreev(f);
  }
  if (parts.size() < 2 || parts.size() > 3) {
    vemzo_errmsg_sprintf("gnuplot --band=%s: give centre,width or centre,width,factor",
                         spec ? spec : "");
    return E_INVARG;
  }
  int *slots[] = {&b->centre, &b->width};
  for (int i = 0; i < 2; i++) {
    int v = current_series_index(dset, parts[i].c_str());
    // Rejects both an unknown name, which has a negative index, and the constant, which is series
    // 0. Zero in Band.centre can thus mean that no band was asked for.
    if (v <= 0) {
      vemzo_errmsg_sprintf("gnuplot --band: '%s' is not a series", parts[i].c_str());
      return E_UNKVAR;
    }
    *slots[i] = v;
  }
  if (parts.size() == 3) {
    char *end = nullptr;
    b->factor = g_ascii_strtod(parts[2].c_str(), &end);
    // The factor must use up the whole text: an empty part leaves end at the start, and "2x"
    // leaves it on the x. g_ascii_strtod reads a decimal point in every locale.
    if (end == parts[2].c_str() || *end || !std::isfinite(b->factor) || b->factor <= 0) {
      vemzo_errmsg_sprintf("gnuplot --band: the factor '%s' must be a positive number",
                           parts[2].c_str());
      return E_INVARG;
    }
  }
  return 0;
}

std::string band_title(const Dataset *dset, const Band &b) {
  std::string t = name_of(dset, b.centre) + " +/- ";
  if (b.factor != 1)
    t += short_num(b.factor) + "*";
  return t + name_of(dset, b.width);
}

// A fitted line's formula goes into the plot file as it stands: only a polynomial or
// reciprocal in x, so that no other gnuplot command can ride along.
int check_fit_formula(const char *formula, OptionFlags opt) {
  // The formula is drawn as a function of x beside one scatter, so time on the x axis, a dummy or
  // a band is refused before the text is looked at.
  if (opt & (OPT_T | OPT_Z | OPT_B)) {
    vemzo_errmsg_set("gnuplot: a fitted formula goes only with a plain y against x");
    return E_BADCOMBO;
  }
  // strspn stops at the first character outside the set, so the lengths agree only if every
  // character is allowed. "2 + -3*x" passes, while "exp(1 + 2*x)" stops at the p. Spaces are
  // allowed, but tabs and newlines are not.
  if (strspn(formula, "0123456789.eE+-*/() x") != strlen(formula)) {
    vemzo_errmsg_sprintf("gnuplot: '%s' is not a fitted line's formula", formula);
    return E_INVARG;
  }
  return 0;
}

} // namespace

double plot_time_x(const Dataset *dset, int t) {
  TimeAxis ax = time_axis(dset);
  // t counts from the start of the dataset and not of the sample: in monthly data from 1990:01, t
  // = 6 gives 1990.5.
  return ax.x0 + t * ax.step;
}

// ---- gnuplot ------------------------------------------------------------------------

int gnuplot(const int *list, const char *literal, const Dataset *dset, OptionFlags opt,
            const std::string &output) {
  // The work goes in stages: list and options are checked, the fit is chosen, all elements are
  // built in memory, and only then is the file opened and written. Errors found in the earlier
  // stages thus leave no plot file behind.
  if (int err = check_dataset(dset))
    return err;
  if (opt & OPT_X) {
    // the executor turns the matrix into a dataset of its columns
    vemzo_errmsg_set("gnuplot: --matrix needs the matrix's columns as a dataset");
    return E_NOTIMP;
  }
  Band band;
  if (opt & OPT_B) {
    if (opt & OPT_Z) {
      vemzo_errmsg_set("gnuplot: --band and --dummy cannot go together");
      return E_BADCOMBO;
    }
    if (int err = parse_band(dset, get_optval_string(CMD_GNUPLOT, OPT_B), &band))
      return err;
  }
  std::vector<int> vars = vemzo_list_terms(list);
  // {3, 0, y, x}: y against x under a fitted line that the caller gives as a formula; a
  // script's settings block ("{ ... }") or none leaves the constant to be refused below
  std::string formula;
  // Leading blanks are skipped only to find the first character that counts: a "{" marks a
  // settings block, anything else after a list {3, 0, y, x} is taken as a formula.
  const char *lit0 = literal != nullptr ? literal + strspn(literal, " \t") : nullptr;
  if (list != nullptr && list[0] == 3 && list[1] == 0 && lit0 != nullptr && *lit0 != '\0' &&
      *lit0 != '{') {
    if (int err = check_fit_formula(literal, opt))
      return err;
    formula = literal;
    // The text is now the formula, so literal is cleared to keep it from being written again as
    // settings, and the leading 0 is dropped from vars because check_series refuses the constant.
    literal = nullptr;
    vars.erase(vars.begin());
  }
  if (int err = check_series(dset, vars, "gnuplot"))
    return err;
  bool ts = (opt & OPT_T) != 0;
  if (vars.empty() || (!ts && vars.size() < 2)) {
    vemzo_errmsg_set(ts ? "gnuplot: a series is needed"
                        : "gnuplot: at least two series are needed (y and x)");
    return E_ARGS;
  }
  // Later tests override earlier ones: the straight line is the default, --fit replaces it, OPT_I
  // replaces that, and OPT_S or a formula from the caller switches the automatic fit off. A plot
  // that is not a plain scatter has its fit cleared further down.
  int fit_type = PLOT_FIT_OLS;
  if (opt & OPT_F) {
    if (int err = fit_type_from_option(get_optval_string(CMD_GNUPLOT, OPT_F), &fit_type))
      return err;
  }
  if (opt & OPT_I)
    fit_type = PLOT_FIT_INVERSE;
  if ((opt & OPT_S) || !formula.empty())
    fit_type = PLOT_FIT_NONE;
  // The checks above still report bad lists and options when plots are switched off; the call then
  // succeeds without a file.
  if (vemzo_no_plots())
    return 0;
  int t1 = dset->sample_first, t2 = dset->sample_last;
  int n = t2 - t1 + 1;
  std::vector<std::string> lit = literal_lines(literal);
  if (int err = check_literal(lit))
    return err;
  bool markers = want_markers(dset, n);

  int ptype = PLOT_REGULAR;
  // With a dummy the list is y, x, dummy. Otherwise, in an X-Y plot, the last series is x and
  // those before it are y: {a, b, c} draws a and b against c. Against time all of them are y and
  // xvar stays 0, which the header code below reads as no x series.
  std::vector<int> ys = vars;
  int xvar = 0, dvar = 0;
  if (opt & OPT_Z) {
    if (vars.size() != 3 || ts) {
      vemzo_errmsg_set("gnuplot --dummy: give three series: y, x and the dummy");
      return E_ARGS;
    }
    if (!discrete_series(dset, vars[2])) {
      vemzo_errmsg_set("You must supply three variables, the last of which is discrete");
      return E_DATA;
    }
    ptype = PLOT_FACTORIZED;
    dvar = vars[2];
    xvar = vars[1];
    ys = {vars[0]};
  } else if (!ts) {
    xvar = vars.back();
    ys.pop_back();
  }
  // An automatic fit belongs only to one y series drawn as points against x; lines, impulses,
  // steps, several y series or a dummy clear it.
  bool scatter = !ts && !(opt & (OPT_O | OPT_M | OPT_P)) && ys.size() == 1 && !dvar;
  if (!scatter)
    fit_type = PLOT_FIT_NONE;

  // Local arrays run from 0 to n - 1 and the dataset's from t1 to t2, hence t + t1. The time value
  // also counts from the dataset's start: quarterly data from 1990:1 with t1 = 4 begin at 1991.
  TimeAxis ax = time_axis(dset);
  std::vector<double> xv(n);
  for (int t = 0; t < n; t++)
    xv[t] = ts ? ax.x0 + (t + t1) * ax.step : dset->values[xvar][t + t1];

  std::vector<Element> elems;
  Fit fit;
  std::string fit_spec;
  if (dvar) {
    // The map finds the distinct values of the dummy and hands them back in ascending order, which
    // becomes the order of the blocks and key entries. Missing values must stay out, since NaN has
    // no place in the map's ordering.
    std::map<double, std::vector<int>> groups;
    for (int t = t1; t <= t2; t++) {
      double d = dset->values[dvar][t];
      if (std::isfinite(d))
        groups[d].push_back(t);
    }
    if (groups.size() > static_cast<size_t>(MAX_FACTOR_VALUES)) {
      vemzo_errmsg_sprintf("gnuplot --dummy: %s takes more than %d values; it must be discrete",
                           series_get_name(dset, dvar), MAX_FACTOR_VALUES);
      return E_DATA;
    }
    for (const auto &[d, obs] : groups) {
      (void)obs;
      Element e;
      e.spec = "'-' using 1:2 title \"" + name_of(dset, ys[0]) + " (" +
               std::string(series_get_name(dset, dvar)) + " = " + short_num(d) + ")\" w points";
      // every block holds every observation, the others' y missing, so that
      // the blocks line up row by row
      e.cols.assign(2, {});
      for (int t = t1; t <= t2; t++) {
        // A missing dummy equals no d, so that row's y is missing in every block. Example: dummy
        // 0, 1, 0 with y 5, 6, 7 gives the blocks 5, NaN, 7 and NaN, 6, NaN.
        bool in = dset->values[dvar][t] == d;
        e.cols[0].push_back(dset->values[xvar][t]);
        e.cols[1].push_back(in ? dset->values[ys[0]][t] : NAN);
        e.obs.push_back(t);
      }
      elems.push_back(std::move(e));
    }
  } else {
    // two y series of very different size get an axis each unless one is asked for
    bool y2 = false;
    if (ys.size() == 2 && !(opt & OPT_Y)) {
      std::vector<double> a(dset->values[ys[0]] + t1, dset->values[ys[0]] + t2 + 1);
      std::vector<double> b(dset->values[ys[1]] + t1, dset->values[ys[1]] + t2 + 1);
      double ma = maxabs(a), mb = maxabs(b);
      // The test is on the largest absolute values: 100 against 10 is a ratio of 10 and gives two
      // axes, 100 against 30 is 3.3 and gives one. A series that is all zero or missing has the
      // size 0 and never gets its own axis, which also keeps the divisions from having a zero
      // below.
      y2 = ma > 0 && mb > 0 && (ma / mb > 5 || mb / ma > 5);
    }
    std::string style = style_word(opt, ts ? "lines" : "points");
    // --with-lines given names (a program's call): only those series get lines
    const char *lined = (opt & OPT_O) ? get_optval_string(CMD_GNUPLOT, OPT_O) : nullptr;
    for (size_t i = 0; i < ys.size(); i++) {
      Element e;
      if (lined != nullptr && *lined != '\0') {
        gchar **names = g_strsplit_set(lined, " ,", -1);
        // Only a series whose label is in the list gets lines; the others take the style they
        // would have without OPT_O. With "a b" given, a is drawn with lines and c, in an X-Y plot
        // without other style options, with points.
        const bool named = g_strv_contains(names, name_of(dset, ys[i]).c_str());
        g_strfreev(names);
        style = named ? "lines" : style_word(opt & ~OPT_O, ts ? "lines" : "points");
      }
      e.spec = "'-' using 1:2";
      if (y2 && i == 1)
        e.spec += " axes x1y2";
      e.spec += " title \"" + name_of(dset, ys[i]) + (y2 ? (i == 0 ? " (left)" : " (right)") : "") +
                "\" w " + style + " lt " + std::to_string(i + 1);
      e.cols.assign(2, {});
      e.cols[0] = xv;
      e.cols[1].assign(dset->values[ys[i]] + t1, dset->values[ys[i]] + t2 + 1);
      for (int t = t1; t <= t2; t++)
        e.obs.push_back(t);
      elems.push_back(std::move(e));
    }
    // These two go in front of the user's settings, so that a user's line can still change them,
    // and are included in the count that write_literal puts in the file.
    if (y2)
      lit.insert(lit.begin(), {"set ytics nomirror", "set y2tics"});
    if (!formula.empty()) {
      Element e;
      e.spec = formula + " title \"fitted\" w lines lt 2";
      elems.push_back(std::move(e));
    }
    // The loess curve comes back in the order of x. The data rows are put in that order before the
    // fit, so that the k-th complete row and the k-th curve point belong together.
    if (fit_type == PLOT_FIT_LOESS)
      sort_rows_by_x(&elems, &xv);
    if (fit_type != PLOT_FIT_NONE) {
      // Only rows with both x and y go into the fit. elems[0] is the y series here, since the band
      // is put in front only later.
      std::vector<double> fx, fy;
      for (int t = 0; t < n; t++) {
        double x = xv[t], y = elems[0].cols[1][t];
        if (std::isfinite(x) && std::isfinite(y)) {
          fx.push_back(x);
          fy.push_back(y);
        }
      }
      if (int err = compute_fit(fit_type, fx, fy, &fit))
        return err;
      Element e;
      if (fit_type == PLOT_FIT_LOESS) {
        // a row per observation, as the data's rows (in the order of x): the
        // plot reader pairs the blocks row by row
        e.spec = "'-' using 1:2 title \"loess fit\" w lines lt 2";
        e.cols.assign(2, {});
        // k moves on only at rows that entered the fit. With x = 1, 2, 3 and y = 5, missing, 7 the
        // curve has two points, and the column becomes first point, NaN, second point.
        size_t k = 0;
        for (int t = 0; t < n; t++) {
          double x = xv[t], y = elems[0].cols[1][t];
          bool fitted = std::isfinite(x) && std::isfinite(y) && k < fit.curve.size();
          e.cols[0].push_back(x);
          e.cols[1].push_back(fitted ? fit.curve[k++].second : NAN);
        }
      } else {
        std::string formula, title;
        fit_formula(fit, &formula, &title);
        e.spec = formula + " title \"" + title + "\" w lines lt 2";
      }
      elems.push_back(std::move(e));
    }
  }

  if (band.centre) {
    // drawn first, so that the lines lie over the shading; rows in the order
    // of x, as a filled curve needs
    Element e;
    e.spec = "'-' using 1:2:3 title \"" + band_title(dset, band) + "\" w filledcurve lc rgb \"" +
             shade_rgb() + "\"";
    std::vector<int> rows;
    for (int t = 0; t < n; t++)
      rows.push_back(t);
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return xv[a] < xv[b]; });
    e.cols.assign(3, {});
    for (int t : rows) {
      // The two edges are c - factor * w and c + factor * w: c = 10, w = 2 and factor 1.5 give 7
      // and 13. A missing centre or width makes both edges missing.
      double c = dset->values[band.centre][t + t1], w = dset->values[band.width][t + t1];
      e.cols[0].push_back(xv[t]);
      e.cols[1].push_back(c - band.factor * w);
      e.cols[2].push_back(c + band.factor * w);
      e.obs.push_back(t + t1);
    }
    // This has to come after the fit, which reads elems[0] as the y series. The spec and its data
    // block move together, since both are written in the order of elems.
    elems.insert(elems.begin(), std::move(e));
  }

  // The density test counts rows times elements, formula lines included: 1000 rows and three
  // elements count as 3000 points.
  unsigned flags = static_cast<long>(n) * static_cast<long>(elems.size()) >= PLOT_DENSE_POINTS
                       ? unsigned{PLOT_FLAG_DENSE}
                       : 0u;
  int err = 0;
  // There is no early return once the file is open: the locale pushed below has to be popped and
  // pf has to reach plot_file_close through finish.
  PlotFile *pf = plot_file_open_ex(ptype, flags, font_option(opt), output, &err);
  if (!pf)
    return err;
  FILE *fp = plot_file_stream(pf);
  vemzo_push_c_numeric_locale();
  if (ts)
    fprintf(fp, "# timeseries %d\n", ax.pd);
  if (xvar && !dvar) {
    fprintf(fp, "# X = '%s' (%d)\n", series_get_name(dset, xvar), xvar);
    if (ys.size() == 1)
      fprintf(fp, "# Y = '%s' (%d)\n", series_get_name(dset, ys[0]), ys[0]);
  }
  if (fit_type != PLOT_FIT_NONE)
    fprintf(fp, "# %s automatic fit\n", fit_comment(fit_type));
  if (font_option(opt))
    fprintf(fp, "# fontspec: %s\n", font_option(opt));
  if (xvar) {
    fputs("set xlabel ", fp);
    put_title(fp, name_of(dset, xvar));
    fputc('\n', fp);
  }
  if (ys.size() == 1 && !dvar) {
    fputs("set ylabel ", fp);
    put_title(fp, name_of(dset, ys[0]));
    fputc('\n', fp);
  }
  // The key is hidden only for one series with nothing beside it; a fit, a formula, a dummy, a
  // band or a second series needs the key to tell the parts apart.
  fputs(ys.size() == 1 && fit_type == PLOT_FIT_NONE && formula.empty() && !dvar && !band.centre
            ? "set nokey\n"
            : "set key left top\n",
        fp);
  if (ts)
    fputs("set xzeroaxis\n", fp);
  // The user's settings come after the ones written above, so that they take precedence, and
  // before the plot command, since gnuplot draws with what is set at that point.
  write_literal(fp, lit);
  write_elements(fp, elems, dset, markers);
  vemzo_pop_c_numeric_locale();
  return finish(pf, 0);
}

// ---- box plots ----------------------------------------------------------------------

namespace {

// Quantile p of sorted values by linear interpolation between order
// statistics (Hyndman and Fan's type 7, the common default).
double quantile7(const std::vector<double> &s, double p) {
  // s must be sorted and not empty, as size() - 1 wraps round at zero. For 1, 2, 3, 4 and p =
  // 0.25, h is 0.75, which lies between s[0] and s[1] and gives 1.75. At p = 1, h is the last
  // index, and the cap on hi keeps the read inside the vector.
  double h = (s.size() - 1) * p;
  size_t lo = static_cast<size_t>(std::floor(h));
  size_t hi = std::min(lo + 1, s.size() - 1);
  return s[lo] + (h - lo) * (s[hi] - s[lo]);
}

struct Box {
  std::string name;
  double q1, med, q3, min, max, mean;
  int n;
};

// v must hold at least one value, all of them finite; the callers skip or refuse empty groups
// first. It is taken by value because it is sorted here, so a caller that passes a copy keeps its
// own order.
Box make_box(std::string name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  Box b;
  b.name = std::move(name);
  b.n = static_cast<int>(v.size());
  b.min = v.front();
  b.max = v.back();
  b.q1 = quantile7(v, 0.25);
  b.med = quantile7(v, 0.5);
  b.q3 = quantile7(v, 0.75);
  double s = 0;
  for (double x : v)
    s += x;
  b.mean = s / b.n;
  return b;
}

// The missing values are dropped, so positions in the result no longer match observations; it
// serves only for statistics of the values.
std::vector<double> valid_values(const Dataset *dset, int v, int t1, int t2) {
  std::vector<double> out;
  for (int t = t1; t <= t2; t++)
    if (std::isfinite(dset->values[v][t]))
      out.push_back(dset->values[v][t]);
  return out;
}

} // namespace

// All three modes fill boxes, and the writing code below sees only that list. Box i stands at x =
// i + 1, so the order in which the boxes are added is the order on the axis.
int boxplots(const int *list, const char *literal, const Dataset *dset, OptionFlags opt,
             const std::string &output) {
  if (int err = check_dataset(dset))
    return err;
  std::vector<int> vars = vemzo_list_terms(list);
  if (int err = check_series(dset, vars, "boxplot"))
    return err;
  if (vars.empty()) {
    vemzo_errmsg_set("boxplot: a series is needed");
    return E_ARGS;
  }
  if ((opt & OPT_P) && (opt & OPT_Z)) {
    vemzo_errmsg_set("boxplot: --panel and --factorized cannot go together");
    return E_BADCOMBO;
  }
  int t1 = dset->sample_first, t2 = dset->sample_last;
  std::vector<Box> boxes;
  if (opt & OPT_P) {
    // one box per unit of the panel, named by the unit's name where the
    // data give one
    if (dset->structure != DS_STACKED_TIME_SERIES || dset->frequency < 1) {
      vemzo_errmsg_set("boxplot --panel: the data are not a panel");
      return E_PDWRONG;
    }
    if (vars.size() != 1) {
      vemzo_errmsg_set("boxplot --panel: give one series");
      return E_ARGS;
    }
    int T = dset->frequency;
    int gv = dset->panel_groups_name ? current_series_index(dset, dset->panel_groups_name) : -1;
    // Unit u holds the rows u * T to u * T + T - 1, cut to the sample. With T = 4 and the sample 6
    // to 13, units 1, 2 and 3 give the rows 6-7, 8-11 and 12-13. A unit without valid values gets
    // no box, and without a name it keeps its own number u + 1, so a gap stays visible in the
    // labels.
    for (int u = t1 / T; u <= t2 / T; u++) {
      std::vector<double> ys =
          valid_values(dset, vars[0], std::max(t1, u * T), std::min(t2, u * T + T - 1));
      if (ys.empty())
        continue;
      const char *label = gv > 0 ? series_get_string_for_obs(dset, gv, u * T) : nullptr;
      boxes.push_back(make_box(label && *label ? label : std::to_string(u + 1), std::move(ys)));
    }
    if (boxes.empty()) {
      vemzo_errmsg_sprintf("boxplot: %s has no valid values in the sample",
                           series_get_name(dset, vars[0]));
      return E_NOVALID;
    }
    if (boxes.size() > 150) {
      vemzo_errmsg_sprintf("boxplot --panel: %d units are too many for one graph (at most 150)",
                           (int)boxes.size());
      return E_TOOMANY;
    }
  } else if (opt & OPT_Z) {
    if (vars.size() != 2) {
      vemzo_errmsg_set("You must supply two variables, the second of which is discrete");
      return E_ARGS;
    }
    if (!discrete_series(dset, vars[1])) {
      vemzo_errmsg_set("You must supply two variables, the second of which is discrete");
      return E_DATA;
    }
    // An observation counts only if both y and the factor are present, so every group in the map
    // has at least one value, as make_box needs. The map's order puts the boxes in ascending order
    // of the factor.
    std::map<double, std::vector<double>> groups;
    for (int t = t1; t <= t2; t++) {
      double y = dset->values[vars[0]][t], d = dset->values[vars[1]][t];
      if (std::isfinite(y) && std::isfinite(d))
        groups[d].push_back(y);
    }
    if (groups.empty() || groups.size() > static_cast<size_t>(MAX_FACTOR_VALUES)) {
      vemzo_errmsg_set("You must supply two variables, the second of which is discrete");
      return E_DATA;
    }
    for (auto &[d, ys] : groups)
      boxes.push_back(
          make_box(std::string(series_get_name(dset, vars[1])) + "=" + short_num(d), ys));
  } else {
    for (int v : vars) {
      std::vector<double> vals = valid_values(dset, v, t1, t2);
      if (vals.empty()) {
        vemzo_errmsg_sprintf("boxplot: %s has no valid values in the sample",
                             series_get_name(dset, v));
        return E_NOVALID;
      }
      boxes.push_back(make_box(name_of(dset, v), std::move(vals)));
    }
  }
  // The settings are checked before the test for switched-off plots, so a bad settings block is
  // reported either way.
  if (int err = check_literal(literal_lines(literal)))
    return err;
  if (vemzo_no_plots())
    return 0;
  int err = 0;
  PlotFile *pf = plot_file_open(PLOT_BOXPLOTS, output, &err);
  if (!pf)
    return err;
  FILE *fp = plot_file_stream(pf);
  vemzo_push_c_numeric_locale();
  if (opt & OPT_Z)
    fprintf(fp, "set xlabel \"%s\"\nset ylabel \"%s\"\n", series_get_name(dset, vars[1]),
            series_get_name(dset, vars[0]));
  if (opt & OPT_P) {
    fputs("set xlabel \"unit\"\nset ylabel ", fp);
    put_title(fp, name_of(dset, vars[0]));
    fputc('\n', fp);
  }
  fputs("set nokey\nset boxwidth 0.3 absolute\nset style fill solid 0.25\n", fp);
  // The ".5" is part of the format, so the range stays exact without a floating value: three boxes
  // at 1, 2 and 3 give [0.5:3.5], half a unit free on each side.
  fprintf(fp, "set xrange [0.5:%d.5]\n", static_cast<int>(boxes.size()));
  fputs("set xtics (", fp);
  for (size_t i = 0; i < boxes.size(); i++) {
    fprintf(fp, "%s", i ? ", " : "");
    put_title(fp, boxes[i].name);
    fprintf(fp, " %d", static_cast<int>(i + 1));
  }
  fputs(")\n", fp);
  write_literal(fp, literal_lines(literal));
  bool notches = (opt & OPT_O) != 0;
  // A candlestick takes five columns: x, box bottom, whisker bottom, whisker top, box top. The
  // second element uses the median for all four heights, which flattens the box to a line across
  // it.
  fputs("plot \\\n'-' using 1:2:3:4:5 w candlesticks whiskerbars 0.5, \\\n", fp);
  fprintf(fp, "'-' using 1:2:2:2:2 w candlesticks lt -1%s\n", notches ? ", \\" : "");
  if (notches)
    fputs("'-' using 1:2:3:4 w yerrorbars lt 3\n", fp);
  for (size_t i = 0; i < boxes.size(); i++) {
    const Box &b = boxes[i];
    fprintf(fp, "%d ", static_cast<int>(i + 1));
    // The order q1, min, max, q3 is the one that candlesticks expect and must not be sorted by
    // size.
    for (double v : {b.q1, b.min, b.max, b.q3}) {
      plot_put_number(fp, v);
      fputc(' ', fp);
    }
    fprintf(fp, "# n = %d\n", b.n);
  }
  fputs("e\n", fp);
  // The second data block, read by the median element; the blocks have to follow in the order of
  // the elements in the plot command.
  for (size_t i = 0; i < boxes.size(); i++) {
    fprintf(fp, "%d ", static_cast<int>(i + 1));
    plot_put_number(fp, boxes[i].med);
    fputc('\n', fp);
  }
  fputs("e\n", fp);
  if (notches) {
    // the median's approximate 95% interval (McGill, Tukey and Larsen, 1978)
    for (size_t i = 0; i < boxes.size(); i++) {
      const Box &b = boxes[i];
      // Half the width of the interval: quartiles 4 apart and 16 values give 1.57 * 4 / 4 = 1.57,
      // so a median of 10 is drawn with the range 8.43 to 11.57.
      double h = 1.57 * (b.q3 - b.q1) / std::sqrt(static_cast<double>(b.n));
      fprintf(fp, "%d ", static_cast<int>(i + 1));
      plot_put_number(fp, b.med);
      fputc(' ', fp);
      plot_put_number(fp, b.med - h);
      fputc(' ', fp);
      plot_put_number(fp, b.med + h);
      fputc('\n', fp);
    }
    fputs("e\n", fp);
  }
  vemzo_pop_c_numeric_locale();
  return finish(pf, 0);
}

// ---- grids of small plots ------------------------------------------------------------

int multi_plots(const int *list, const Dataset *dset, OptionFlags opt, const std::string &output) {
  // Every form of the list is first reduced to (y, x) pairs, one for each small plot; the limit,
  // the layout and the writing then work on the pairs alone.
  if (int err = check_dataset(dset))
    return err;
  if (!list || list[0] == 0) {
    vemzo_errmsg_set("scatters: series are needed");
    return E_ARGS;
  }
  bool ts = (opt & OPT_T) != 0;
  // "y ; x1 x2 ..." plots y against each x, "y1 y2 ... ; x" each y against x;
  // without a separator the last series is x (or, against time, each is y)
  std::vector<int> left, right;
  bool sep = false;
  for (int i = 1; i <= list[0]; i++) {
    if (list[i] == VEMZO_LISTSEP)
      sep = true;
    else
      (sep ? right : left).push_back(list[i]);
  }
  std::vector<std::pair<int, int>> pairs; // (y, x); x 0 = time
  // Against time the separator has no meaning, and the series on both sides are drawn in the order
  // of the list.
  if (ts) {
    for (int v : left)
      pairs.push_back({v, 0});
    for (int v : right)
      pairs.push_back({v, 0});
  } else if (sep) {
    if (left.size() == 1)
      for (int x : right)
        pairs.push_back({left[0], x});
    else if (right.size() == 1)
      for (int y : left)
        pairs.push_back({y, right[0]});
    else {
      vemzo_errmsg_set("scatters: give one series on one side of ';'");
      return E_ARGS;
    }
  } else {
    if (left.size() < 2) {
      vemzo_errmsg_set("scatters: at least two series are needed");
      return E_ARGS;
    }
    // Without a separator the last series is x for all the others: {a, b, c} gives a against c and
    // b against c.
    for (size_t i = 0; i + 1 < left.size(); i++)
      pairs.push_back({left[i], left.back()});
  }
  // Collects the series numbers of all pairs for one check. In a plot against time the x of 0 is
  // left out, because check_series would refuse it.
  std::vector<int> all;
  for (auto [y, x] : pairs) {
    all.push_back(y);
    if (x)
      all.push_back(x);
  }
  if (int err = check_series(dset, all, ts ? "tsplots" : "scatters"))
    return err;
  if (pairs.size() > 16) {
    vemzo_errmsg_set("scatters: at most 16 small plots fit in one graph");
    return E_TOOMANY;
  }
  if (vemzo_no_plots())
    return 0;
  int k = static_cast<int>(pairs.size());
  // The grid is as near to square as the count allows, and the row count is rounded up: 5 plots
  // give 3 columns and 2 rows, 7 give 3 by 3, and the limit of 16 fills 4 by 4.
  int cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(k))));
  int rows = (k + cols - 1) / cols;
  // More than 9 plots ask for the extra-large size and 5 to 9 for the large one. The density flag
  // is added on its own, from the observations times the number of plots.
  unsigned flags = k > 9 ? unsigned{PLOT_FLAG_EXTRA_LARGE} : k > 4 ? unsigned{PLOT_FLAG_LARGE} : 0u;
  if (static_cast<long>(dset->sample_last - dset->sample_first + 1) * k >= PLOT_DENSE_POINTS)
    flags |= PLOT_FLAG_DENSE;
  int ptype = ts ? PLOT_MULTI_BASIC : PLOT_MULTI_SCATTER;
  int err = 0;
  PlotFile *pf = plot_file_open_ex(ptype, flags, nullptr, output, &err);
  if (!pf)
    return err;
  FILE *fp = plot_file_stream(pf);
  vemzo_push_c_numeric_locale();
  if (flags)
    fprintf(fp, "# multiple plots %s\n", k > 9 ? "extra-large" : "large");
  int t1 = dset->sample_first, t2 = dset->sample_last;
  TimeAxis ax = time_axis(dset);
  std::string style = style_word(opt, ts ? "lines" : "points");
  fprintf(fp, "set multiplot layout %d,%d\nset nokey\n", rows, cols);
  // small panels: tic labels slanted so that they do not run into each other
  fputs("set xtics rotate by 45 right\n", fp);
  for (auto [y, x] : pairs) {
    fputs("set title ", fp);
    put_title(fp, x ? name_of(dset, y) + " vs " + name_of(dset, x) : name_of(dset, y));
    fputc('\n', fp);
    // Each small plot is a plot command of its own, followed at once by its data block; the next
    // title comes only after the closing "e".
    fprintf(fp, "plot '-' using 1:2 w %s\n", style.c_str());
    for (int t = t1; t <= t2; t++) {
      plot_put_number(fp, x ? dset->values[x][t] : ax.x0 + t * ax.step);
      fputc(' ', fp);
      plot_put_number(fp, dset->values[y][t]);
      fputc('\n', fp);
    }
    fputs("e\n", fp);
  }
  fputs("unset multiplot\n", fp);
  vemzo_pop_c_numeric_locale();
  return finish(pf, 0);
}

// ---- Q-Q plots ----------------------------------------------------------------------

int qq_plot(const int *list, const Dataset *dset, OptionFlags opt, const std::string &output) {
  if (int err = check_dataset(dset))
    return err;
  std::vector<int> vars = vemzo_list_terms(list);
  if (int err = check_series(dset, vars, "qqplot"))
    return err;
  if (vars.empty() || vars.size() > 2) {
    vemzo_errmsg_set("qqplot: give one series (against the normal) or two");
    return E_ARGS;
  }
  if ((opt & OPT_Z) && (opt & OPT_R)) {
    vemzo_errmsg_set("qqplot: --z-scores and --raw cannot go together");
    return E_BADCOMBO;
  }
  int t1 = dset->sample_first, t2 = dset->sample_last;
  std::vector<double> y = valid_values(dset, vars[0], t1, t2);
  if (y.size() < 2) {
    vemzo_errmsg_set("qqplot: too few valid values");
    return E_TOOFEW;
  }
  std::sort(y.begin(), y.end());
  size_t n = y.size();
  std::vector<double> x(n);
  std::string xlabel, ylabel = name_of(dset, vars[0]);
  bool line = true;
  if (vars.size() == 2) {
    std::vector<double> z = valid_values(dset, vars[1], t1, t2);
    if (z.size() < 2) {
      vemzo_errmsg_set("qqplot: too few valid values");
      return E_TOOFEW;
    }
    std::sort(z.begin(), z.end());
    // the quantiles of both at the same probabilities (the shorter series' own)
    if (z.size() < n) {
      std::swap(y, z);
      std::swap(vars[0], vars[1]);
      n = y.size();
      x.resize(n);
      ylabel = name_of(dset, vars[0]);
    }
    // The i-th of n sorted values has the probability i / (n - 1), and the longer series is
    // interpolated there. With n = 3 the probabilities are 0, 0.5 and 1, which pick 1, 3 and 5 out
    // of 1, 2, 3, 4, 5.
    for (size_t i = 0; i < n; i++)
      x[i] = quantile7(z, n > 1 ? static_cast<double>(i) / (n - 1) : 0.5);
    xlabel = name_of(dset, vars[1]);
  } else {
    double m = 0, s = 0;
    for (double v : y)
      m += v;
    m /= n;
    for (double v : y)
      s += (v - m) * (v - m);
    // The sample standard deviation with divisor n - 1, which is at least 1 because two valid
    // values are required above. A zero result is refused next, as the z-scores divide by it.
    s = std::sqrt(s / (n - 1));
    if (!(s > 0)) {
      vemzo_errmsg_set("qqplot: the series is constant");
      return E_DATA;
    }
    for (size_t i = 0; i < n; i++) {
      // The half step keeps the probability strictly between 0 and 1, where the normal quantile is
      // finite: n = 4 gives 0.125, 0.375, 0.625 and 0.875.
      double q = normal_cdf_inverse((i + 0.5) / n);
      // The default brings the normal quantiles to the mean and spread of the data, OPT_Z brings
      // the data to the standard normal scale, and OPT_R leaves both as they are. With OPT_R the
      // axes have different scales, so the line y = x is left out.
      x[i] = (opt & (OPT_Z | OPT_R)) ? q : m + s * q;
      if (opt & OPT_Z)
        y[i] = (y[i] - m) / s;
    }
    line = !(opt & OPT_R);
    xlabel = (opt & (OPT_Z | OPT_R)) ? "Normal quantiles" : "Normal quantiles (scaled)";
  }
  if (vemzo_no_plots())
    return 0;
  int err = 0;
  PlotFile *pf = plot_file_open(PLOT_QQ, output, &err);
  if (!pf)
    return err;
  FILE *fp = plot_file_stream(pf);
  vemzo_push_c_numeric_locale();
  fputs("set title ", fp);
  put_title(fp, "Q-Q plot for " + ylabel);
  fputs("\nset xlabel ", fp);
  put_title(fp, xlabel);
  fputs("\nset ylabel ", fp);
  put_title(fp, ylabel);
  fputs("\nset key left top\nplot \\\n", fp);
  fprintf(fp, "'-' using 1:2 notitle w points%s\n", line ? ", \\" : "");
  if (line)
    fputs("x title \"y = x\" w lines lt 2\n", fp);
  for (size_t i = 0; i < n; i++) {
    plot_put_number(fp, x[i]);
    fputc(' ', fp);
    plot_put_number(fp, y[i]);
    fputc('\n', fp);
  }
  fputs("e\n", fp);
  vemzo_pop_c_numeric_locale();
  return finish(pf, 0);
}

// ---- frequency plots ---------------------------------------------------------------

int plot_freq(const char *varname, const std::vector<double> &mid, const std::vector<double> &count,
              double binwidth, int n, int dist, double mean, double sd, const std::string &output) {
  // dist chooses the curve over the bars: 1 the normal, 2 the gamma, 0 none. The checks on sd and
  // mean guard the formulas below, which divide by them, and run before the file is opened.
  if (mid.empty() || mid.size() != count.size()) {
    vemzo_errmsg_set("freq: there are no bins to plot");
    return E_DATA;
  }
  if (dist != 0 && !(sd > 0)) {
    vemzo_errmsg_set("freq: the density cannot be drawn for a constant series");
    return E_DATA;
  }
  if (dist == 2 && !(mean > 0)) {
    vemzo_errmsg_set("freq: the gamma density needs a positive mean");
    return E_NONPOS;
  }
  if (vemzo_no_plots())
    return 0;
  int ptype = dist == 1 ? PLOT_FREQ_NORMAL : dist == 2 ? PLOT_FREQ_GAMMA : PLOT_FREQ_SIMPLE;
  int err = 0;
  PlotFile *pf = plot_file_open(ptype, output, &err);
  if (!pf)
    return err;
  FILE *fp = plot_file_stream(pf);
  vemzo_push_c_numeric_locale();
  // A bin width that is not positive falls back to 1. The bars take nine tenths of it, which
  // leaves a gap between neighbours: a width of 2 draws bars of 1.8.
  double w = binwidth > 0 ? binwidth : 1;
  // the counts as relative frequencies, the density scaled to a bin
  fputs("set xlabel ", fp);
  put_title(fp, varname ? varname : "");
  fputs("\nset ylabel \"relative frequency\"\n", fp);
  fprintf(fp, "set boxwidth %s absolute\nset style fill solid 0.5\n", num(0.9 * w).c_str());
  fputs(dist ? "set key right top\n" : "set nokey\n", fp);
  fputs("plot \\\n", fp);
  char boxrgb[12];
  fprintf(fp, "'-' using 1:2 title \"%s\" w boxes lt 1 lc rgb \"%s\"%s\n", varname ? varname : "",
          print_rgb_hash(boxrgb, get_boxcolor()), dist ? ", \\" : "");
  // A density integrates to 1, while a bar shows the share of one bin. Density times bin width is
  // about the share expected in that bin, so the curve is multiplied by w to lie on the scale of
  // the bars.
  std::string scale = num(w);
  if (dist == 1) {
    fprintf(fp, "%s*exp(-((x-%s)**2)/(2*%s**2))/(%s*sqrt(2*pi)) title \"N(%s,%s)\" w lines lt 2\n",
            scale.c_str(), num(mean).c_str(), num(sd).c_str(), num(sd).c_str(),
            short_num(mean).c_str(), short_num(sd).c_str());
  } else if (dist == 2) {
    // The gamma parameters are chosen to match the mean and variance: mean 6 and sd 3 give shape
    // 36/9 = 4 and scale 9/6 = 1.5, whose product is 6 again, with variance 4 * 1.5 * 1.5 = 9.
    double shape = mean * mean / (sd * sd), sc = sd * sd / mean;
    // For x at or below zero the formula yields 1/0, which gnuplot treats as undefined, so no
    // curve is drawn there.
    fprintf(fp,
            "(x > 0 ? %s*x**(%s-1)*exp(-x/%s)/(gamma(%s)*%s**%s) : 1/0) title \"gamma(%s,%s)\" w "
            "lines lt 2\n",
            scale.c_str(), num(shape).c_str(), num(sc).c_str(), num(shape).c_str(), num(sc).c_str(),
            num(shape).c_str(), short_num(shape).c_str(), short_num(sc).c_str());
  }
  for (size_t i = 0; i < mid.size(); i++) {
    plot_put_number(fp, mid[i]);
    fputc(' ', fp);
    // A count of 5 out of n = 20 is written as 0.25; with n at zero or below the counts are
    // written as they are.
    plot_put_number(fp, n > 0 ? count[i] / n : count[i]);
    fputc('\n', fp);
  }
  fputs("e\n", fp);
  vemzo_pop_c_numeric_locale();
  return finish(pf, 0);
}

// ---- heat maps ---------------------------------------------------------------------

int matrix_plot(const Matrix *m, const std::vector<std::string> &names, const char *title,
                const std::string &output) {
  // The names are optional: an empty list leaves gnuplot's own tic labels, while any other list
  // must have one name for each row.
  if (!m || m->rows == 0 || m->rows != m->cols) {
    vemzo_errmsg_set("heatmap: a square matrix is needed");
    return E_NOTSQUARE;
  }
  int k = m->rows;
  if (!names.empty() && static_cast<int>(names.size()) != k) {
    vemzo_errmsg_set("heatmap: the names do not match the matrix");
    return E_DATA;
  }
  if (vemzo_no_plots())
    return 0;
  // The colour range runs from -lim to lim, with lim the largest finite absolute value, so that
  // zero always falls on the white middle of the palette. An all-zero matrix uses 1, since a range
  // from 0 to 0 would be empty.
  double lim = 0;
  for (int i = 0; i < k * k; i++)
    if (std::isfinite(m->val[i]))
      lim = std::max(lim, std::fabs(m->val[i]));
  if (lim == 0)
    lim = 1;
  int err = 0;
  PlotFile *pf = plot_file_open(PLOT_HEATMAP, output, &err);
  if (!pf)
    return err;
  FILE *fp = plot_file_stream(pf);
  vemzo_push_c_numeric_locale();
  if (title && *title) {
    fputs("set title ", fp);
    put_title(fp, title);
    fputc('\n', fp);
  }
  fputs("set nokey\nunset border\nset tics scale 0\n", fp);
  // Cells are centred on whole numbers, so the ranges reach half a cell beyond them: k = 3 gives x
  // from -0.5 to 2.5. The y range is reversed, which puts row 0 at the top as in a printed matrix.
  fprintf(fp, "set xrange [-0.5:%d.5]\nset yrange [%d.5:-0.5]\n", k - 1, k - 1);
  fprintf(fp, "set cbrange [%s:%s]\n", num(-lim).c_str(), num(lim).c_str());
  fputs("set palette defined (-1 \"#0000c0\", 0 \"#ffffff\", 1 \"#c00000\")\n", fp);
  for (const char *ax : {"xtics", "ytics"}) {
    if (names.empty())
      break;
    fprintf(fp, "set %s (", ax);
    for (int i = 0; i < k; i++) {
      fputs(i ? ", " : "", fp);
      put_title(fp, names[i]);
      fprintf(fp, " %d", i);
    }
    fputs(std::strcmp(ax, "xtics") == 0 ? ") rotate by 45 right\n" : ")\n", fp);
  }
  fputs("$data << EOD\n", fp);
  for (int i = 0; i < k; i++) {
    for (int j = 0; j < k; j++) {
      if (j)
        fputc(' ', fp);
      // The matrix is stored by columns, so row i, column j is at j * k + i. The file needs one
      // line for each row, hence i in the outer loop.
      double v = m->val[j * k + i];
      if (std::isfinite(v))
        plot_put_number(fp, v);
      else
        fputs("NaN", fp);
    }
    fputc('\n', fp);
  }
  fputs("EOD\nplot $data matrix with image\n", fp);
  vemzo_pop_c_numeric_locale();
  return finish(pf, 0);
}

// ---- 3-D ---------------------------------------------------------------------------

namespace {

// The first terminal of this gnuplot that opens a window the user can turn
// a 3-D plot in; NULL when it has none (gnuplot-nox).
const char *window_terminal() {
  // The names are tried in order of preference, and the first one found is used.
  for (const char *t : {"wxt", "qt", "x11"})
    if (gnuplot_has_terminal(t))
      return t;
  return nullptr;
}

// Writes the 3-D scatter to output; with a window terminal, as a script for
// gnuplot's own window (the terminal first, a pause at the end).
int real_gnuplot_3d(const int *list, const char *literal, const Dataset *dset,
                    const std::string &output, const char *wterm) {
  // Serves both overloads of gnuplot_3d. wterm may be null, which gives an ordinary plot file
  // without the terminal line and the pause.
  if (int err = check_dataset(dset))
    return err;
  std::vector<int> vars = vemzo_list_terms(list);
  if (vars.size() != 3) {
    vemzo_errmsg_sprintf("A 3-D plot needs three series, x y z (%d given)", (int)vars.size());
    return vars.size() < 3 ? E_ARGS : E_INVARG;
  }
  if (int err = check_series(dset, vars, "3-D plot"))
    return err;
  for (int v : vars)
    if (is_string_valued(dset, v)) {
      vemzo_errmsg_sprintf("3-D plot: %s is string-valued, not numeric", series_get_name(dset, v));
      return E_TYPES;
    }
  std::vector<std::string> lit = literal_lines(literal);
  if (int err = check_literal(lit))
    return err;
  // An observation is drawn only if all three of its values are finite. The same test counts the
  // usable rows before the file is opened and chooses the rows to write, so a file that is written
  // has at least one point.
  auto complete = [&](int t) {
    for (int v : vars)
      if (!std::isfinite(dset->values[v][t]))
        return false;
    return true;
  };
  int n_ok = 0;
  for (int t = dset->sample_first; t <= dset->sample_last; t++)
    n_ok += complete(t);
  if (n_ok == 0) {
    vemzo_errmsg_set("3-D plot: no observation in the sample has all three values");
    return E_MISSDATA;
  }
  if (vemzo_no_plots())
    return 0;
  int err = 0;
  PlotFile *pf = plot_file_open(PLOT_3D, output, &err);
  if (!pf)
    return err;
  FILE *fp = plot_file_stream(pf);
  vemzo_push_c_numeric_locale();
  if (wterm)
    fprintf(fp, "set term %s size 640,480 noenhanced\n", wterm);
  static const char *axes[] = {"xlabel", "ylabel", "zlabel"};
  for (int i = 0; i < 3; i++) {
    fprintf(fp, "set %s ", axes[i]);
    put_title(fp, name_of(dset, vars[i]));
    fputc('\n', fp);
  }
  fputs("set nokey\nset ticslevel 0\n", fp);
  write_literal(fp, lit);
  fputs("splot '-' using 1:2:3 w points\n", fp);
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    if (!complete(t))
      continue;
    for (int i = 0; i < 3; i++) {
      if (i)
        fputc(' ', fp);
      plot_put_number(fp, dset->values[vars[i]][t]);
    }
    fputc('\n', fp);
  }
  fputs("e\n", fp);
  // Without the pause gnuplot would reach the end of the script and quit, taking the window with
  // it; this line waits until the user closes the window.
  if (wterm)
    fputs("pause mouse close\n", fp);
  vemzo_pop_c_numeric_locale();
  return finish(pf, 0);
}

} // namespace

int gnuplot_3d(const int *list, const char *literal, const Dataset *dset, OptionFlags opt,
               const std::string &output) {
  (void)opt; // the 3-D plot has no options of its own
  return real_gnuplot_3d(list, literal, dset, output, nullptr);
}

int gnuplot_3d(const int *list, const char *literal, const Dataset *dset, OptionFlags opt,
               int *interactive) {
  (void)opt;
  // *interactive is both request and answer: nonzero asks for a window that can be turned, and it
  // is set to 0 when no window terminal is found, so that the caller can tell that an ordinary
  // plot was made. When the window script is written, it keeps the caller's value.
  const char *wterm = interactive && *interactive ? window_terminal() : nullptr;
  if (wterm == nullptr) {
    if (interactive)
      *interactive = 0;
    return real_gnuplot_3d(list, literal, dset, "", nullptr);
  }
  char *path = vemzo_make_dotpath("vemzo3d.gp");
  std::string target = path ? path : "";
  // The path is copied into target first, because the allocated string is released here; g_free
  // accepts null.
  g_free(path);
  if (target.empty())
    return E_ALLOC;
  return real_gnuplot_3d(list, literal, dset, target, wterm);
}

int plot_fit_formula(int type, const double *x, const double *y, int n, std::string *formula,
                     std::string *title) {
  // The range test relies on OLS being the lowest and LINLOG the highest of the fit constants.
  // Loess lies between them and is excluded by name, as it has no formula.
  if (type < PLOT_FIT_OLS || type > PLOT_FIT_LINLOG || type == PLOT_FIT_LOESS) {
    vemzo_errmsg_set("plot: this kind of fitted line cannot be written as a formula");
    return E_INVARG;
  }
  std::vector<double> xs, ys;
  // Pairs with a missing member are dropped together, so xs and ys stay aligned as compute_fit
  // needs.
  for (int i = 0; i < n; i++)
    if (std::isfinite(x[i]) && std::isfinite(y[i])) {
      xs.push_back(x[i]);
      ys.push_back(y[i]);
    }
  Fit fit;
  if (int err = compute_fit(type, xs, ys, &fit))
    return err;
  fit_formula(fit, formula, title);
  return 0;
}

namespace {

// The loess line as the plot's second element: a data line of the fitted
// values in data column 2, beside x. The rows are put in the order of x
// (with their labels), so that the line runs from left to right and each
// fitted value stays on its own row when the file is read back.
int add_loess_line(PlotSpec *spec) {
  const Matrix *m = spec->data;
  // x and y are the first line's only columns; a third is the second line's
  // (or left by an earlier loess line)
  const PlotLine &first = spec->lines[0];
  if (first.formula != nullptr || first.n_cols != 2 || spec->n_lines > 2 ||
      m->cols > (spec->n_lines > 1 ? 3 : 2)) {
    vemzo_errmsg_set("plot: a loess line goes only with a plot of one data line");
    return E_DATA;
  }
  // Only the first n rows are observations to be sorted and fitted; the rest of the matrix keeps
  // its place, because ord starts as the identity and is sorted up to n only.
  const int rows = m->rows, n = std::min(spec->n_obs, rows);
  std::vector<int> ord(rows);
  std::iota(ord.begin(), ord.end(), 0);
  // missing x last, the rows beyond the observations kept where they are
  std::stable_sort(ord.begin(), ord.begin() + n, [m](int a, int b) {
    double xa = m->val[a], xb = m->val[b];
    if (std::isnan(xa) || std::isnan(xb))
      return !std::isnan(xa) && std::isnan(xb);
    return xa < xb;
  });
  // at records the sorted row that each fitted pair came from. If sorted rows 0 and 2 are complete
  // and row 1 has no y, at is 0, 2, and the two fitted values go back to those rows.
  std::vector<double> xs, ys;
  std::vector<int> at;
  for (int i = 0; i < n; i++) {
    double x = m->val[ord[i]], y = m->val[rows + ord[i]];
    if (std::isfinite(x) && std::isfinite(y)) {
      xs.push_back(x);
      ys.push_back(y);
      at.push_back(i);
    }
  }
  std::vector<double> fit;
  if (int err = loess_values(xs, ys, &fit))
    return err;
  if (spec->n_lines < 2 && plotspec_add_line(spec))
    return E_ALLOC;
  // The new matrix is filled while m still points at the old data; the old matrix is freed only
  // after the last value has been copied. Column 0 holds x, column 1 y, and column 2 the fitted
  // values, which start out missing.
  Matrix *d = vemzo_matrix_alloc(rows, 3);
  if (d == nullptr)
    return E_ALLOC;
  for (int i = 0; i < rows; i++) {
    d->val[i] = m->val[ord[i]];
    d->val[rows + i] = m->val[rows + ord[i]];
    d->val[2 * rows + i] = NAN;
  }
  // Rows without a complete pair are not in at and keep the NaN set above, so the drawn line has
  // no value there.
  for (size_t k = 0; k < at.size(); k++)
    d->val[2 * rows + at[k]] = fit[k];
  if (spec->markers != nullptr) {
    std::vector<char *> old(spec->markers, spec->markers + spec->n_markers);
    for (int i = 0; i < spec->n_markers && i < rows; i++)
      spec->markers[i] = old[ord[i]];
  }
  g_free(spec->label_shown);
  spec->label_shown = nullptr;
  // From here on m points at freed memory and must not be read; spec->data takes ownership of d.
  vemzo_matrix_free(spec->data);
  spec->data = d;
  spec->n_data_cols = 3;
  PlotLine &l = spec->lines[1];
  g_free(l.formula);
  g_free(l.title);
  g_free(l.using_spec);
  g_free(l.columns);
  l.formula = nullptr;
  l.using_spec = nullptr;
  l.title = g_strdup("loess fit");
  // The first entry is the count of the columns that follow: 2, then column 1 for x and column 2
  // for the fitted values. It is allocated with g_malloc because the fit code releases it with
  // g_free.
  l.columns = static_cast<int *>(g_malloc(3 * sizeof(int)));
  l.columns[0] = 2, l.columns[1] = 1, l.columns[2] = 2;
  l.n_cols = 2;
  l.style = gp_style_index_from_name("lines");
  spec->fit_type = PLOT_FIT_LOESS;
  spec->flags |= PLOT_FLAG_AUTO_FIT;
  return 0;
}

} // namespace

int plotspec_add_fit(PlotSpec *spec, int type) {
  const Matrix *m = spec->data;
  // A fit needs x and y in the first two columns, at least one observation and a line to stand
  // beside.
  if (m == nullptr || m->cols < 2 || spec->n_obs <= 0 || spec->n_lines < 1) {
    vemzo_errmsg_set("plot: this plot holds no data for a fitted line");
    return E_DATA;
  }
  if (type == PLOT_FIT_LOESS)
    return add_loess_line(spec);
  int n = std::min(spec->n_obs, m->rows);
  std::string formula, title;
  // The data are stored by columns, so y begins m->rows values after x. The formula is worked out
  // before the line is added, so that a failed fit leaves the plot as it was.
  if (int err = plot_fit_formula(type, m->val, m->val + m->rows, n, &formula, &title))
    return err;
  if (spec->n_lines < 2 && plotspec_add_line(spec))
    return E_ALLOC;
  // The fit takes the second line's place, whatever that held before, so asking for another fit
  // replaces the first instead of adding a third line.
  PlotLine &l = spec->lines[1];
  g_free(l.formula);
  g_free(l.title);
  g_free(l.using_spec);
  g_free(l.columns);
  l.formula = g_strdup(formula.c_str());
  l.title = g_strdup(title.c_str());
  l.using_spec = nullptr;
  // Null columns and a count of 0 go with a line drawn from its formula alone, with no data read
  // for it.
  l.columns = nullptr;
  l.n_cols = 0;
  l.style = gp_style_index_from_name("lines");
  spec->fit_type = type;
  spec->flags |= PLOT_FLAG_AUTO_FIT;
  return 0;
}
