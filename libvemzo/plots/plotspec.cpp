// The plot specification record: its codes (plot types, key positions,
// styles, colours), its life cycle, and printing it back as gnuplot commands.
#include <vemzo/plot.h>

#include <vemzo/errors.h>
#include <vemzo/numlocale.h>
#include <vemzo/uservar.h>

#include <glib.h>

#include <cctype>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Shorthands for the trait column of the table below. NE sets both bits, so a plot that can't be
// edited is also marked as having no mouse coordinates, while NC sets the coordinate bit alone.
constexpr int NE = PLOT_TRAIT_NOT_EDITABLE | PLOT_TRAIT_NO_COORDS;
constexpr int NC = PLOT_TRAIT_NO_COORDS;
constexpr int ND = PLOT_TRAIT_NO_DATA_OK;

// The comment text does two jobs: plotspec_print writes it after "# " at the head of the plot
// file, and plot_type_from_string matches that same text to find the type again. A changed wording
// therefore no longer matches files written with the old one.
struct PlotTypeInfo {
  int type;
  const char *comment;
  int traits;
};

// One table of what each kind of plot allows. Plots drawn as several panels,
// in 3-D or as a matrix cannot be edited and have no single data mapping for
// the mouse; bar charts are editable but have no mouse coordinates; a map
// has its own reader.
const PlotTypeInfo plot_types[] = {
    {PLOT_REGULAR, "", 0},
    {PLOT_CUSUM, "CUSUM test", 0},
    {PLOT_PROB_DIST, "sampling distribution", ND},
    {PLOT_FORECAST, "forecasts with 95 pc conf. interval", 0},
    {PLOT_FREQ_SIMPLE, "frequency plot (simple)", 0},
    {PLOT_FREQ_NORMAL, "frequency plot (against normal)", 0},
    {PLOT_FREQ_GAMMA, "frequency plot (against gamma)", 0},
    {PLOT_FIT_RESID, "regression residuals", 0},
    {PLOT_GARCH, "GARCH residual plot", 0},
    {PLOT_PERIODOGRAM, "periodogram", 0},
    {PLOT_CORRELOGRAM, "correlogram", NE},
    {PLOT_IRF, "impulse response plot", 0},
    {PLOT_MULTI_SCATTER, "multiple scatterplots", NE},
    {PLOT_3D, "3-D plot", NE},
    {PLOT_RANGE_MEAN, "range-mean plot", 0},
    {PLOT_H_TEST, "hypothesis test distribution", 0},
    {PLOT_PANEL, "multiple panel plots", NE},
    {PLOT_QQ, "QQ plot", 0},
    {PLOT_KERNEL, "kernel density", 0},
    {PLOT_ROOTS, "roots plot", 0},
    {PLOT_CURVE, "curve", NE | ND},
    {PLOT_MULTI_IRF, "multiple impulse responses", NE},
    {PLOT_MULTI_BASIC, "multiple timeseries plots", NE},
    {PLOT_STACKED, "stacked panels", NE},
    {PLOT_QLRTEST, "QLR test", 0},
    {PLOT_XCORRELOGRAM, "cross-correlogram", 0},
    {PLOT_FACTORIZED, "factorized scatter", 0},
    {PLOT_BOXPLOTS, "boxplots", 0},
    {PLOT_USER, "user-defined plot", ND},
    {PLOT_ELLIPSE, "confidence ellipse plot", 0},
    {PLOT_FUNCTION, "function plot", ND},
    {PLOT_RQ_TAU, "tau sequence plot", 0},
    {PLOT_BARS, "bar chart", NC},
    {PLOT_STACKED_BARS, "stacked bar chart", NC},
    {PLOT_SCATTER_MATRIX, "scatter matrix", NE},
    {PLOT_XY_CONTROL, "controlled scatter", 0},
    {PLOT_HEATMAP, "heatmap", NE},
    {PLOT_GEOPLOT, "geoplot", NC},
    {PLOT_MULTI_HF, "multiple high-frequency plots", NE},
    {PLOT_HURST, "Hurst plot", 0},
    {PLOT_LEVERAGE, "leverage plot", 0},
};

// A linear search by code. A null result means the type has no row, and both callers turn that
// into a neutral answer.
const PlotTypeInfo *type_info(int ptype) {
  for (const auto &t : plot_types)
    if (t.type == ptype)
      return &t;
  return nullptr;
}

struct NamedCode {
  const char *name;
  int code;
};

// Order matters here. Reading accepts both word orders, but gp_keyspec_to_string returns the first
// row with a matching code, so "top left" is read as GP_KEY_LEFT_TOP and written back as "left
// top". New spellings go below the one that should be printed.
const NamedCode key_codes[] = {
    {"none", GP_KEY_NONE},
    {"left top", GP_KEY_LEFT_TOP},
    {"right top", GP_KEY_RIGHT_TOP},
    {"left bottom", GP_KEY_LEFT_BOTTOM},
    {"right bottom", GP_KEY_RIGHT_BOTTOM},
    {"outside", GP_KEY_OUTSIDE},
    {"top left", GP_KEY_LEFT_TOP},
    {"top right", GP_KEY_RIGHT_TOP},
    {"bottom left", GP_KEY_LEFT_BOTTOM},
    {"bottom right", GP_KEY_RIGHT_BOTTOM},
};

// Codes are positions in this list, plus one; 11 is the unnamed data line.
const char *const style_names[] = {
    "lines",  "points",    "linespoints", "impulses",     "dots",        "steps",
    "boxes",  "errorbars", "filledcurve", "candlesticks", "datalines",   "boxerrorbars",
    "fsteps", "histeps",   "vectors",     "labels",       "financebars", "yerrorbars"};
// The code reached by the name "datalines", at index 10. gp_style_name tests for it because that
// word is not printed; "points" is written in its place.
constexpr int STYLE_DATA_LINE = 11;

// Names that numeric_color_from_string accepts without regard to case. The top byte is zero
// throughout, which print_rgb_hash takes as "no alpha to print".
const struct {
  const char *name;
  unsigned rgb; // 0xrrggbb
} color_words[] = {{"black", 0x000000}, {"white", 0xffffff},     {"red", 0xff0000},
                   {"green", 0x00ff00}, {"blue", 0x0000ff},      {"grey", 0xbebebe},
                   {"gray", 0xbebebe},  {"yellow", 0xffff00},    {"orange", 0xffa500},
                   {"cyan", 0x00ffff},  {"magenta", 0xff00ff},   {"violet", 0xee82ee},
                   {"brown", 0xa52a2a}, {"dark-green", 0x006400}};

// Makes room for one more element after the n already there and zeroes it. The caller raises its
// own count once this succeeds; on failure *arr still points to the old, intact block. The block
// may move, so pointers to earlier elements must not be kept across a call. T has to be a plain
// type that can be moved bytewise and is valid when all zero.
template <class T> int grow(T **arr, int n) {
  T *p = static_cast<T *>(g_try_realloc(*arr, sizeof(T) * (n + 1)));
  if (!p)
    return E_ALLOC;
  std::memset(static_cast<void *>(p + n), 0, sizeof(T));
  *arr = p;
  return 0;
}

// The array is measured by n, not by a null terminator, so the count stored beside it must be
// right. A null array is accepted whatever n says.
void free_strings(char **s, int n) {
  if (!s)
    return;
  for (int i = 0; i < n; i++)
    g_free(s[i]);
  g_free(s);
}

} // namespace

// An unknown type gets 0, the same as an ordinary plot with no restrictions.
int plot_type_traits(int ptype) {
  const PlotTypeInfo *t = type_info(ptype);
  return t ? t->traits : 0;
}

// Never null: a regular plot and an unknown type both give "", which plotspec_print takes as
// "write no type line".
const char *plot_type_comment(int ptype) {
  const PlotTypeInfo *t = type_info(ptype);
  return t ? t->comment : "";
}

// Finds the type from the first line of a plot file, with or without its leading "#". For "#
// periodogram" the mark and the space are skipped and the remaining word matches the table. Null
// or unmatched text gives PLOT_REGULAR.
int plot_type_from_string(const char *line) {
  if (!line)
    return PLOT_REGULAR;
  if (line[0] == '#')
    line++;
  while (*line == ' ')
    line++;
  // "timeseries" and "multiple timeseries" carry the frequency after the word
  if (g_str_has_prefix(line, "timeseries"))
    return PLOT_REGULAR;
  size_t best = 0;
  int code = PLOT_REGULAR;
  for (const auto &t : plot_types) {
    size_t n = std::strlen(t.comment);
    // The longest matching text wins, whatever the table order. As best starts at 0, the empty
    // text of PLOT_REGULAR can't match by accident. Reading line[n] stays inside the string
    // because the n characters before it have just compared equal, and the test for a word end
    // keeps "curve" from matching "curves".
    if (n > best && std::strncmp(line, t.comment, n) == 0 &&
        (line[n] == '\0' || line[n] == ' ' || line[n] == '\n')) {
      best = n;
      code = t.type;
    }
  }
  return code;
}

// Reads the words after "set key". The match is exact and case-sensitive once the ends are
// trimmed; null, blank or unknown text gives GP_KEY_DEFAULT.
int gp_keyspec_from_string(const char *s) {
  if (!s)
    return GP_KEY_DEFAULT;
  std::string t(s);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
    t.pop_back();
  // A blank line has no first character to find, and substr would throw if given npos, hence the
  // separate case.
  size_t b = t.find_first_not_of(" \t");
  t = b == std::string::npos ? "" : t.substr(b);
  for (const auto &k : key_codes)
    if (t == k.name)
      return k.code;
  return GP_KEY_DEFAULT;
}

// The result is the first spelling listed for the code, or "" if the code has no row.
const char *gp_keyspec_to_string(int code) {
  for (const auto &k : key_codes)
    if (k.code == code)
      return k.name;
  return "";
}

// Builds a double-quoted gnuplot string. Null gives a pair of quotes with nothing between them, so
// the command around it stays well formed. The escapes added here are the ones gp_read_quoted
// takes off again.
std::string gp_quoted_string(const char *s) {
  // quotes and backslashes are escaped so gnuplot shows them as typed; a backtick
  // (command substitution) or a line end never reaches a plot file
  std::string q = "\"";
  for (const char *p = s; p && *p; p++) {
    if (*p == '`' || *p == '\n' || *p == '\r')
      continue;
    if (*p == '"' || *p == '\\')
      q += '\\';
    q += *p;
  }
  q += '"';
  return q;
}

// Reads one quoted string that starts exactly at p, which must not be null, and returns the
// position just after the closing quote so that the caller can go on parsing there. Null means
// there was no opening quote or no closing one; in the second case out holds the text read so far.
const char *gp_read_quoted(const char *p, std::string *out) {
  out->clear();
  char qc = *p;
  if (qc != '"' && qc != '\'')
    return nullptr;
  for (p++; *p; p++) {
    // Backslash escapes count only inside double quotes, as in gnuplot. \n and \t become a line
    // end and a tab, and another escaped character stands for itself, so \" does not end the
    // string. The test of p[1] keeps a backslash at the very end of the text from stepping past
    // the terminator.
    if (qc == '"' && *p == '\\' && p[1] != '\0') {
      p++;
      *out += *p == 'n' ? '\n' : *p == 't' ? '\t' : *p;
    } else if (qc == '\'' && *p == '\'' && p[1] == '\'') {
      p++; // '' stands for one quote inside single quotes
      *out += '\'';
    } else if (*p == qc)
      return p + 1;
    else
      *out += *p;
  }
  return nullptr;
}

// The buffer needs 10 bytes: "#", up to eight digits and the terminator. The alpha byte comes
// first and is written only when it is not zero, so 0x00ff0000 gives "#ff0000" and 0x80ff0000
// gives "#80ff0000".
char *print_rgb_hash(char *buf, unsigned int color) {
  unsigned b = color & 0xff, g = (color >> 8) & 0xff, r = (color >> 16) & 0xff;
  unsigned a = (color >> 24) & 0xff;
  if (a != 0)
    g_snprintf(buf, 10, "#%02x%02x%02x%02x", a, r, g, b);
  else
    g_snprintf(buf, 8, "#%02x%02x%02x", r, g, b);
  return buf;
}

// Accepts "#rrggbb", "#aarrggbb", the same digits after "0x", or a word from color_words. On
// failure an error message is set and *color keeps its old value.
int numeric_color_from_string(const char *s, unsigned int *color) {
  if (!s || !color) {
    vemzo_errmsg_set("colour: no value given");
    return E_INVARG;
  }
  const char *p = s;
  if (*p == '#')
    p++;
  else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    p += 2;
  else {
    for (const auto &c : color_words)
      if (g_ascii_strcasecmp(s, c.name) == 0) {
        *color = c.rgb;
        return 0;
      }
    vemzo_errmsg_sprintf("'%s': not a colour", s);
    return E_INVARG;
  }
  size_t n = std::strlen(p);
  if (n != 6 && n != 8) {
    vemzo_errmsg_sprintf("'%s': not a colour", s);
    return E_INVARG;
  }
  // The digits are checked one by one because strtoul would stop quietly at the first bad
  // character and return the part before it.
  for (size_t i = 0; i < n; i++)
    if (!g_ascii_isxdigit(p[i])) {
      vemzo_errmsg_sprintf("'%s': not a colour", s);
      return E_INVARG;
    }
  unsigned long v = std::strtoul(p, nullptr, 16);
  unsigned alpha = 0;
  // Eight digits carry alpha in the top byte, the layout print_rgb_hash writes: "#80ff0000" splits
  // into alpha 0x80 and colour 0xff0000, and both go back together as 0x80ff0000.
  if (n == 8) {
    alpha = (v >> 24) & 0xff;
    v &= 0xffffff;
  }
  *color = static_cast<unsigned>(v) | (alpha << 24);
  return 0;
}

// Codes start at 1, so 0 is free to mean "no such style". Full names are tried before the short
// forms.
int gp_style_index_from_name(const char *name) {
  if (!name)
    return 0;
  for (size_t i = 0; i < G_N_ELEMENTS(style_names); i++)
    if (std::strcmp(name, style_names[i]) == 0)
      return static_cast<int>(i) + 1;
  // gnuplot's abbreviations of the common styles
  if (std::strcmp(name, "l") == 0)
    return 1;
  if (std::strcmp(name, "p") == 0)
    return 2;
  if (std::strcmp(name, "lp") == 0)
    return 3;
  if (std::strcmp(name, "i") == 0)
    return 4;
  return 0;
}

// Always gives a printable word: code 0 or one beyond the list becomes "lines", so the "w" clause
// in plotspec_print is never left without a style.
const char *gp_style_name(int code) {
  if (code >= 1 && code <= static_cast<int>(G_N_ELEMENTS(style_names)) && code != STYLE_DATA_LINE)
    return style_names[code - 1];
  return code == STYLE_DATA_LINE ? "points" : "lines";
}

// ---- Life cycle ----------------------------------------------------------------

PlotSpec *plotspec_new(void) {
  // Zeroed memory gives null pointers, zero counts and empty text fields, which plotspec_destroy
  // and plotspec_print rely on. Only fields whose unset value is not zero are filled in below.
  auto *spec = static_cast<PlotSpec *>(g_try_malloc0(sizeof(PlotSpec)));
  if (!spec)
    return nullptr;
  // NaN marks a limit as unset, since 0 is a perfectly good limit. print_range leaves such a limit
  // to gnuplot.
  for (auto &r : spec->ranges)
    r[0] = r[1] = NAN;
  spec->scale = 1.0;
  spec->border = -1; // gnuplot's own: the full box
  spec->key_pos = GP_KEY_DEFAULT;
  spec->box_width = 0;
  return spec;
}

// Frees the record and what it owns; null is accepted. A new pointer field in PlotSpec or PlotLine
// that owns memory needs its own line here. The strings inside each line go before the array that
// holds them.
void plotspec_destroy(PlotSpec *spec) {
  if (!spec)
    return;
  for (int i = 0; i < spec->n_lines; i++) {
    PlotLine &l = spec->lines[i];
    g_free(l.title);
    g_free(l.formula);
    g_free(l.using_spec);
    g_free(l.columns);
  }
  g_free(spec->lines);
  g_free(spec->data_cols);
  for (char *t : spec->titles)
    g_free(t);
  g_free(spec->x_tics_list);
  g_free(spec->x2_tics);
  free_strings(spec->literal_lines, spec->n_literal);
  free_strings(spec->xtics_lines, spec->n_xtics_lines);
  vemzo_matrix_free(spec->data);
  free_strings(spec->markers, spec->n_markers);
  g_free(spec->labels);
  g_free(spec->arrows);
  g_free(spec->reg_list);
  for (Matrix *m : {spec->fit_linear, spec->fit_quadratic, spec->fit_cubic, spec->fit_inverse,
                    spec->fit_semilog, spec->fit_linlog})
    vemzo_matrix_free(m);
  g_free(spec->label_shown);
  g_free(spec->font_spec);
  vemzo_matrix_free(spec->aux_data);
  g_free(spec->bars);
  g_free(spec);
}

// Appends a line whose remaining fields are zero, which plotspec_print reads as "not given". As
// the array may move, a PlotLine reference taken before the call is no longer valid after it.
int plotspec_add_line(PlotSpec *spec) {
  if (grow(&spec->lines, spec->n_lines))
    return E_ALLOC;
  PlotLine &l = spec->lines[spec->n_lines++];
  // These values print nothing: axis 1 adds no "axes" clause, width 1 no "lw", and a line type
  // that is not above 0 no "lt".
  l.y_axis = 1;
  l.width = 1;
  l.line_type = -2;
  l.point_size = 0;
  return 0;
}

// The new label is all zero, so until it is filled in it stands at 0,0, justified left.
int plotspec_add_label(PlotSpec *spec) {
  if (grow(&spec->labels, spec->n_labels))
    return E_ALLOC;
  spec->n_labels++;
  return 0;
}

// A fresh arrow has flags 0, which prints as "nohead" with no line type; bit 1 adds the head and
// bit 2 "lt 0".
int plotspec_add_arrow(PlotSpec *spec) {
  if (grow(&spec->arrows, spec->n_arrows))
    return E_ALLOC;
  spec->n_arrows++;
  return 0;
}

// Set n_bars before the call, as it fixes the size: two doubles for each bar, start and end. Old
// bars are dropped first. With no bars to hold, the pointer stays null and that counts as success.
// If memory runs out n_bars is left as it was, so the caller has to reset it.
int plotspec_allocate_bars(PlotSpec *spec) {
  g_free(spec->bars);
  spec->bars = nullptr;
  if (spec->n_bars <= 0)
    return 0;
  spec->bars = static_cast<double *>(g_try_malloc0(sizeof(double) * 2 * spec->n_bars));
  return spec->bars ? 0 : E_ALLOC;
}

// Bar i sits at positions 2i and 2i + 1. An index out of range, or a call before the array exists,
// is ignored without an error.
void plotspec_set_bar_info(PlotSpec *spec, int i, double t1, double t2) {
  if (spec->bars && i >= 0 && i < spec->n_bars) {
    spec->bars[2 * i] = t1;
    spec->bars[2 * i + 1] = t2;
  }
}

namespace {

// One date of a bars file: "YYYY:MM" (a month), "YYYY" or a decimal year.
bool bars_date(const char *s, double *x) {
  int y = 0, m = 0;
  char c = 0, extra = 0;
  // Exactly three conversions mean "year:month" with nothing behind it; a trailing character would
  // make it four. "2008:04" gives 2008 + 3/12 = 2008.25. A decimal year such as "2008.5" also
  // converts three items, but its separator is a point, so it goes on to the number reader below.
  if (sscanf(s, "%d%c%d%c", &y, &c, &m, &extra) == 3 && c == ':') {
    if (m < 1 || m > 12)
      return false;
    *x = y + (m - 1) / 12.0;
    return true;
  }
  char *end = nullptr;
  *x = g_ascii_strtod(s, &end);
  // The whole word has to be used up, so "2008x" is refused, and so are spelled-out infinities and
  // NaN, which the number reader would accept.
  return end != s && *end == '\0' && std::isfinite(*x);
}

// Bars are drawn over the y range, so a spec without a fixed one keeps them unprinted.
bool prints_bars(const PlotSpec *spec) {
  // Both the "# n_bars" line and the bars themselves depend on this test, so the announced count
  // agrees with what is drawn.
  return spec->n_bars > 0 && spec->bars && std::isfinite(spec->ranges[1][0]) &&
         std::isfinite(spec->ranges[1][1]);
}

} // namespace

// Reads periods from a text file, one pair of dates a line, and keeps the parts that fall between
// xmin and xmax. The whole file is checked before the spec is touched, so a bad file leaves the
// earlier bars in place. On success the y range is fixed at ymin and ymax, which the bars need in
// order to be printed.
int plotspec_add_bars_info(PlotSpec *spec, double xmin, double xmax, double ymin, double ymax,
                           const char *fname) {
  gchar *text = nullptr;
  if (!g_file_get_contents(fname, &text, nullptr, nullptr)) {
    vemzo_errmsg_sprintf("Couldn't open %s", fname);
    return E_FOPEN;
  }
  std::vector<double> pairs;
  gchar **lines = g_strsplit(text, "\n", -1);
  g_free(text);
  int err = 0;
  for (int i = 0; lines[i] != nullptr && !err; i++) {
    // The stripped pointer lies inside lines[i], so it must not be freed by itself; g_strfreev
    // releases the original strings after the loop. That is also why the error message is composed
    // inside the loop.
    char *l = g_strstrip(lines[i]);
    if (*l == '\0' || *l == '#')
      continue;
    char a[32], b[32], extra[2];
    double x0, x1;
    // The third field is there only to catch surplus text: a result of 2 means two words and
    // nothing after them. The widths match the buffers, with a byte left for the terminator. A
    // period may start and end on the same date but not run backwards.
    if (sscanf(l, "%31s %31s %1s", a, b, extra) != 2 || !bars_date(a, &x0) || !bars_date(b, &x1) ||
        x1 < x0) {
      vemzo_errmsg_sprintf("%s, line %d: expected a pair of dates, found '%s'", fname, i + 1, l);
      err = E_DATA;
    } else if (x1 >= xmin && x0 <= xmax) {
      // Clips the period to the plot. With a range of 2000 to 2010, "1999:07 2001" becomes 1999.5
      // to 2001 and is stored as 2000 to 2001. Periods wholly outside were skipped by the test
      // above.
      pairs.push_back(std::max(x0, xmin));
      pairs.push_back(std::min(x1, xmax));
    }
  }
  g_strfreev(lines);
  if (!err && pairs.empty()) {
    vemzo_errmsg_sprintf("%s: no period falls within the plot's range", fname);
    err = E_DATA;
  }
  if (err)
    return err;
  // From here on the spec changes. If the allocation below fails the old bars are already gone,
  // and the count goes back to 0 to agree with the null pointer.
  plotspec_remove_bars(spec);
  spec->n_bars = static_cast<int>(pairs.size() / 2);
  if (plotspec_allocate_bars(spec)) {
    spec->n_bars = 0;
    return E_ALLOC;
  }
  for (int i = 0; i < spec->n_bars; i++)
    plotspec_set_bar_info(spec, i, pairs[2 * i], pairs[2 * i + 1]);
  spec->ranges[1][0] = ymin;
  spec->ranges[1][1] = ymax;
  return 0;
}

// Clears pointer and count together, so a second call does no harm. The y range set when the bars
// were added stays.
void plotspec_remove_bars(PlotSpec *spec) {
  g_free(spec->bars);
  spec->bars = nullptr;
  spec->n_bars = 0;
}

// ---- Printing ------------------------------------------------------------------

namespace {

void put_quoted(FILE *fp, const char *s) {
  std::string q = gp_quoted_string(s);
  fputs(q.c_str(), fp);
}

// Two unset limits print nothing at all. One unset limit becomes "*", gnuplot's sign for
// autoscaling that end, while the other stays fixed.
void print_range(FILE *fp, const char *axis, const double r[2]) {
  if (std::isnan(r[0]) && std::isnan(r[1]))
    return;
  fprintf(fp, "set %s [", axis);
  if (std::isnan(r[0]))
    fputc('*', fp);
  else
    plot_put_number(fp, r[0]);
  fputc(':', fp);
  if (std::isnan(r[1]))
    fputc('*', fp);
  else
    plot_put_number(fp, r[1]);
  fputs("]\n", fp);
}

// The column of spec->data that element i's j-th named column (1-based in the
// file) maps to: inline blocks share the x column.
int data_col_of(const PlotSpec *spec, int i, int j) {
  // Each earlier data element takes n_cols - 1 columns after the shared x, at least one; formulas
  // take none. With elements of 2 and 3 columns, the first one's y is column 1, the second one's
  // are 2 and 3, and a third element would start at 4. Column 0 is x for all of them.
  int base = 0;
  for (int k = 0; k < i; k++)
    if (!spec->lines[k].formula)
      base += std::max(1, static_cast<int>(spec->lines[k].n_cols) - 1);
  return j == 0 ? 0 : base + j;
}

// A row's label as the file holds it: a quote would end a data file's string
// early, and a backquote would have the plot file refused as one that runs
// commands.
std::string label_text(const char *marker) {
  std::string text(marker);
  for (char &c : text)
    if (c == '"' || c == '`' || c == '\n')
      c = '\'';
  return text;
}

// The rows whose labels are drawn when all data labels are asked for: those
// with a label and finite x and y (the first element's columns).
std::vector<int> data_label_rows(const PlotSpec *spec) {
  std::vector<int> rows;
  if (!(spec->flags & PLOT_FLAG_ALL_LABELS) || spec->markers == nullptr || spec->data == nullptr ||
      spec->data->cols < 2 || spec->n_lines == 0)
    return rows;
  // The three counts may differ, so the smallest bounds the loop. The matrix is stored by columns:
  // x is val[t], and the first y column starts one full column length later.
  int n = std::min({spec->n_obs, spec->n_markers, spec->data->rows});
  for (int t = 0; t < n; t++) {
    double x = spec->data->val[t], y = spec->data->val[spec->data->rows + t];
    if (spec->markers[t] != nullptr && *spec->markers[t] && std::isfinite(x) && std::isfinite(y))
      rows.push_back(t);
  }
  return rows;
}

} // namespace

// Writes comment lines, "set" commands, the plot command and then the inline data. Gnuplot hands
// the data blocks to the '-' elements in order, so the blocks must follow the elements exactly:
// bars, lines, labels. Whatever is skipped in one loop has to be skipped in the other. With
// deferred data the spec is filled in despite its const.
int plotspec_print(const PlotSpec *spec, FILE *fp) {
  if (!spec || !fp)
    return E_DATA;
  if (spec->data_deferred) {
    // the numbers a window left in the file are read now; the PlotSpec shows the
    // same plot afterwards, only with its data in memory
    if (int err = plotspec_load_data(const_cast<PlotSpec *>(spec), nullptr))
      return err;
  }
  // Makes fprintf write a decimal point whatever the user's locale. Each return below this line
  // must restore the locale first.
  vemzo_push_c_numeric_locale();
  const char *comment = plot_type_comment(spec->plot_type);
  if (spec->flags & PLOT_FLAG_TIME_SERIES)
    fprintf(fp, "# timeseries %d%s\n", spec->ts_pd,
            (spec->flags & PLOT_FLAG_LETTERBOX) ? " (letterbox)" : "");
  else if (*comment)
    fprintf(fp, "# %s\n", comment);
  if (spec->scale != 1.0)
    fprintf(fp, "# scale = %.1f\n", spec->scale);
  if (spec->font_spec)
    fprintf(fp, "# fontspec: %s\n", spec->font_spec);
  if (prints_bars(spec))
    fprintf(fp, "# n_bars = %d\n", spec->n_bars);
  if (spec->flags & PLOT_FLAG_AUTO_FIT) {
    // Indexed by fit_type. Type 0 and values past the table write no line.
    static const char *fits[] = {"",        "OLS",   "quadratic", "cubic",
                                 "inverse", "loess", "semilog",   "linlog"};
    if (spec->fit_type > 0 && spec->fit_type < 8)
      fprintf(fp, "# %s automatic fit\n", fits[spec->fit_type]);
  }
  if (spec->flags & PLOT_FLAG_ALL_LABELS)
    fputs("# printing data labels\n", fp);
  // The order is that of spec->titles; likewise rnames below follows spec->ranges, where index 1
  // is the y range the bars use.
  static const char *tnames[] = {"title", "xlabel", "ylabel", "y2label", "x2label"};
  for (int i = 0; i < 5; i++)
    if (spec->titles[i] && *spec->titles[i]) {
      fprintf(fp, "set %s ", tnames[i]);
      put_quoted(fp, spec->titles[i]);
      fputc('\n', fp);
    }
  static const char *rnames[] = {"xrange", "yrange", "y2range", "trange", "x2range"};
  for (int i = 0; i < 5; i++)
    print_range(fp, rnames[i], spec->ranges[i]);
  static const char *lnames[] = {"x", "y", "y2"};
  for (int i = 0; i < 3; i++)
    if (spec->log_base[i] > 0) {
      // the base in full: a base e read back as 2.71828 would not be e
      fprintf(fp, "set logscale %s ", lnames[i]);
      plot_put_number(fp, spec->log_base[i]);
      fputc('\n', fp);
    }
  if (spec->key_pos == GP_KEY_NONE)
    fputs("set nokey\n", fp);
  else if (spec->key_pos != GP_KEY_DEFAULT)
    fprintf(fp, "set key %s\n", gp_keyspec_to_string(spec->key_pos));
  if (spec->x_format[0])
    fprintf(fp, "set format x \"%s\"\n", spec->x_format);
  if (spec->y_format[0])
    fprintf(fp, "set format y \"%s\"\n", spec->y_format);
  // The word "none" is a marker of the spec, not gnuplot syntax, so it is turned into its own
  // command. An empty string leaves the tics to gnuplot.
  if (std::strcmp(spec->x_tics, "none") == 0)
    fputs("set noxtics\n", fp);
  else if (spec->x_tics[0])
    fprintf(fp, "set xtics %s\n", spec->x_tics);
  if (spec->x_tics_list)
    fprintf(fp, "set xtics %s\n", spec->x_tics_list);
  if (spec->mx_tics[0])
    fprintf(fp, "set mxtics %s\n", spec->mx_tics);
  if (std::strcmp(spec->y_tics, "none") == 0)
    fputs("set noytics\n", fp);
  else if (spec->y_tics[0])
    fprintf(fp, "set ytics %s\n", spec->y_tics);
  if (spec->x2_tics)
    fprintf(fp, "set x2tics %s\n", spec->x2_tics);
  if (spec->flags & PLOT_FLAG_Y2_AXIS)
    fputs("set ytics nomirror\nset y2tics\n", fp);
  if (spec->flags & PLOT_FLAG_X_ZERO_AXIS)
    fputs("set xzeroaxis\n", fp);
  if (spec->flags & PLOT_FLAG_Y_ZERO_AXIS)
    fputs("set yzeroaxis\n", fp);
  if ((spec->flags & PLOT_FLAG_GRID_X) && (spec->flags & PLOT_FLAG_GRID_Y))
    fputs("set grid\n", fp);
  else if (spec->flags & PLOT_FLAG_GRID_X)
    fputs("set grid xtics\n", fp);
  else if (spec->flags & PLOT_FLAG_GRID_Y)
    fputs("set grid ytics\n", fp);
  if (spec->flags & PLOT_FLAG_POLAR)
    fputs("set polar\n", fp);
  if (spec->flags & PLOT_FLAG_PARAMETRIC)
    fputs("set parametric\n", fp);
  // Three cases: 0 removes the border, -1 writes nothing unless a colour is given, and other
  // values are written as gnuplot's number for the sides.
  if (spec->border == 0)
    fputs("unset border\n", fp);
  else if (spec->border != -1 || spec->border_color[0]) {
    // -1, gnuplot's own sides (a file that names none): only the colour is set
    if (spec->border == -1)
      fputs("set border", fp);
    else
      fprintf(fp, "set border %d", spec->border);
    if (spec->border_color[0])
      fprintf(fp, " lc rgb \"%s\"", spec->border_color);
    fputc('\n', fp);
  }
  if (spec->bottom_margin > 0)
    fprintf(fp, "set bmargin %d\n", spec->bottom_margin);
  // The sign carries a flag: -0.5 prints "set boxwidth 0.5 absolute" and 0.5 prints the width
  // alone. Zero means no width was set.
  if (spec->box_width != 0)
    fprintf(fp, "set boxwidth %g%s\n", std::fabs(spec->box_width),
            spec->box_width < 0 ? " absolute" : "");
  if (spec->fill_fraction > 0)
    fprintf(fp, "set style fill solid %g\n", spec->fill_fraction);
  if (spec->samples > 0)
    fprintf(fp, "set samples %d\n", spec->samples);
  for (int i = 0; i < spec->n_labels; i++) {
    const PlotLabel &l = spec->labels[i];
    fputs("set label ", fp);
    put_quoted(fp, l.text);
    fputs(" at ", fp);
    plot_put_number(fp, l.x);
    fputc(',', fp);
    plot_put_number(fp, l.y);
    fputs(l.justify == 2 ? " right\n" : l.justify == 1 ? " center\n" : " left\n", fp);
  }
  for (int i = 0; i < spec->n_arrows; i++) {
    const PlotArrow &a = spec->arrows[i];
    fputs("set arrow from ", fp);
    plot_put_number(fp, a.x0);
    fputc(',', fp);
    plot_put_number(fp, a.y0);
    fputs(" to ", fp);
    plot_put_number(fp, a.x1);
    fputc(',', fp);
    plot_put_number(fp, a.y1);
    fputs((a.flags & 1) ? " head" : " nohead", fp);
    fputs((a.flags & 2) ? " lt 0\n" : "\n", fp);
  }
  // The count comes first because the lines after it are written as they stand, with nothing else
  // to show where they end.
  if (spec->n_literal > 0) {
    fprintf(fp, "# literal lines = %d\n", spec->n_literal);
    for (int i = 0; i < spec->n_literal; i++)
      fprintf(fp, "%s\n", spec->literal_lines[i]);
  }
  // Without lines there is nothing to plot, so only the settings are written. This also ensures
  // that an element follows the bars, each of which ends in a comma.
  if (spec->n_lines == 0) {
    vemzo_pop_c_numeric_locale();
    return 0;
  }
  fputs("plot \\\n", fp);
  // shaded periods first, so that the lines lie over them; they span the y range
  bool bars = prints_bars(spec);
  for (int i = 0; bars && i < spec->n_bars; i++)
    fputs("'-' using 1:2:3 notitle w filledcurve fc rgb \"#dddddd\", \\\n", fp);
  // a fitted line switched off (the second element) is left out of the file
  int omitted = (spec->flags & PLOT_FLAG_FIT_OMITTED) && spec->n_lines > 1 ? 1 : -1;
  // The index of the element that closes the command without a comma. With two lines and the
  // second omitted it is 0. When labels follow it is set to n_lines, which the loop never reaches,
  // so each line then ends in a continuation.
  int last = spec->n_lines - 1 == omitted ? spec->n_lines - 2 : spec->n_lines - 1;
  // all data labels: gnuplot draws them, so that every copy of the plot carries them
  std::vector<int> labelled = data_label_rows(spec);
  if (!labelled.empty())
    last = spec->n_lines; // the labels' element comes after the lines
  for (int i = 0; i < spec->n_lines; i++) {
    const PlotLine &l = spec->lines[i];
    if (i == omitted)
      continue;
    if (l.formula)
      fputs(l.formula, fp);
    else if (l.using_spec)
      fprintf(fp, "'-' using %s", l.using_spec);
    else {
      fputs("'-' using ", fp);
      // columns[0] holds the count and the column numbers follow it: {3, 1, 2, 4} prints "1:2:4".
      // No list, or an empty one, means plain x and y.
      int nc = l.columns ? l.columns[0] : 0;
      if (nc == 0)
        fputs("1:2", fp);
      for (int j = 1; j <= nc; j++)
        fprintf(fp, "%s%d", j > 1 ? ":" : "", l.columns[j]);
    }
    if (l.y_axis == 2)
      fputs(" axes x1y2", fp);
    if (l.title && *l.title) {
      fputs(" title ", fp);
      put_quoted(fp, l.title);
    } else
      fputs(" notitle", fp);
    fprintf(fp, " w %s", gp_style_name(l.style));
    if (l.line_type > 0)
      fprintf(fp, " lt %d", l.line_type);
    // a colour chosen for the line overrides its line type's own
    if (l.color[0])
      fprintf(fp, " lc rgb \"%s\"", l.color);
    if (l.point_size > 0)
      fprintf(fp, " ps %g", l.point_size);
    if (l.point_type > 0)
      fprintf(fp, " pt %d", l.point_type);
    if (l.dash_type > 0)
      fprintf(fp, " dt %d", l.dash_type);
    if (l.width != 1 && l.width > 0)
      fprintf(fp, " lw %g", l.width);
    if (l.whisker_width > 0)
      fprintf(fp, " whiskerbars %g", l.whisker_width);
    fputs(i < last ? ", \\\n" : "\n", fp);
  }
  if (!labelled.empty())
    fprintf(fp, "%s\n", PLOT_DATA_LABELS_ELEMENT);
  // Each bar is a block of two rows, its start and its end, both with the lower and upper y limit;
  // the filled curve between them forms the rectangle. The "e" closes the block.
  for (int i = 0; bars && i < spec->n_bars; i++)
    for (int j = 0; j < 2; j++) {
      plot_put_number(fp, spec->bars[2 * i + j]);
      fputc(' ', fp);
      plot_put_number(fp, spec->ranges[1][0]);
      fputc(' ', fp);
      plot_put_number(fp, spec->ranges[1][1]);
      fputs(j == 0 ? "\n" : "\ne\n", fp);
    }
  // one inline block per data element: x, then the element's own columns
  for (int i = 0; i < spec->n_lines && spec->data; i++) {
    const PlotLine &l = spec->lines[i];
    if (l.formula || i == omitted)
      continue;
    // An element has x and at least one y, even if its column count was never set.
    int ncols = std::max(2, static_cast<int>(l.n_cols));
    for (int t = 0; t < spec->n_obs; t++) {
      for (int j = 0; j < ncols; j++) {
        int c = data_col_of(spec, i, j);
        // A column beyond the matrix is replaced by the last one, which keeps the read below
        // inside the data.
        if (c >= spec->data->cols)
          c = spec->data->cols - 1;
        if (j > 0)
          fputc(' ', fp);
        plot_put_number(fp, spec->data->val[c * spec->data->rows + t]);
      }
      // The row's label travels as a comment after the numbers, so gnuplot doesn't plot it.
      if (spec->markers && t < spec->n_markers && spec->markers[t])
        fprintf(fp, " # %s", label_text(spec->markers[t]).c_str());
      fputc('\n', fp);
    }
    fputs("e\n", fp);
  }
  for (int t : labelled) {
    plot_put_number(fp, spec->data->val[t]);
    fputc(' ', fp);
    plot_put_number(fp, spec->data->val[spec->data->rows + t]);
    std::string text = label_text(spec->markers[t]);
    // Leading blanks go first so that the test below sees the first visible character. A label of
    // blanks alone becomes empty, and text[0] is then the terminator, which is still valid to
    // read.
    text.erase(0, text.find_first_not_of(" \t"));
    // a string that opens with '<' or '|' reads as a command pipe to the
    // file check: a no-break space goes first
    const char *lead = text[0] == '<' || text[0] == '|' ? "\xc2\xa0" : "";
    fprintf(fp, " \"%s%s\"\n", lead, text.c_str());
  }
  if (!labelled.empty())
    fputs("e\n", fp);
  vemzo_pop_c_numeric_locale();
  // The stream's error flag stays set once a write has failed, so one test at the end covers the
  // writes above.
  return ferror(fp) ? E_FOPEN : 0;
}
