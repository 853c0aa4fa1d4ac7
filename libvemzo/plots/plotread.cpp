// Reading a plot file back into its PlotSpec: the setting lines, the
// recognised comments, the plot command's elements and the data blocks.
#include <vemzo/plotfile.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/handles.h>
#include <vemzo/numlocale.h>
#include <vemzo/paths.h>
#include <vemzo/uservar.h>

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

// The text part of a 512-byte fgets buffer. first_pass cuts rows at the same limit as Lines, which
// keeps its row count equal to the number of lines read later.
constexpr size_t MAXLINE = 511;
// In a plot with more rows than this, the row labels are not turned into markers.
constexpr int MAX_LABELLED_ROWS = 250;

// n counts characters without the terminator, so dest must have room for n + 1 bytes.
void copy_n(char *dest, const char *src, size_t n) {
  g_strlcpy(dest, src, n + 1);
}

std::string rtrim(std::string s) {
  while (!s.empty() && g_ascii_isspace(s.back()))
    s.pop_back();
  return s;
}

std::string trim(const std::string &s) {
  size_t b = 0;
  while (b < s.size() && g_ascii_isspace(s[b]))
    b++;
  return rtrim(s.substr(b));
}

bool starts(const std::string &s, const char *p) {
  return s.compare(0, std::strlen(p), p) == 0;
}

// Lines of a text as fgets would give them with a buffer of 512 bytes.
struct Lines {
  // The text is borrowed and must outlive the reader. pos is set directly by callers that resume
  // at an offset noted in the first pass.
  const char *buf;
  size_t len, pos = 0;
  Lines(const char *b, size_t n) : buf(b), len(n) {}
  // The line keeps its newline. A line of 600 bytes comes out as two pieces, of 511 and 89 bytes.
  bool next(std::string *line) {
    if (pos >= len)
      return false;
    size_t end = pos, lim = std::min(len, pos + MAXLINE);
    while (end < lim && buf[end] != '\n')
      end++;
    // The newline is taken only if it fits within the limit. After exactly 511 characters it comes
    // out as a line of its own, as with fgets.
    if (end < lim && buf[end] == '\n')
      end++;
    line->assign(buf + pos, end - pos);
    pos = end;
    return true;
  }
};

} // namespace

// ---- setting lines -------------------------------------------------------------

bool catch_value(char *dest, const char *text) {
  // dest must hold 512 bytes. At most one quote is removed at each end, and the two need not
  // match.
  const char *p = text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
    p++;
  if (*p == '\'' || *p == '"')
    p++;
  copy_n(dest, p, 511);
  // Blanks are trimmed before the closing quote is removed, so blanks inside the quotes stay part
  // of the value.
  std::string v = rtrim(dest);
  if (!v.empty() && (v.back() == '"' || v.back() == '\''))
    v.pop_back();
  g_strlcpy(dest, v.c_str(), 512);
  // False means that the value is empty; dest then holds an empty string.
  return !v.empty();
}

// Returns 0 for a null or blank line and 1 for anything else. Callers pass the result on as their
// own error code, so an unhandled setting in the header ends the read.
int unhandled_gp_line_error(const char *line) {
  std::string s = rtrim(line ? line : "");
  if (s.empty())
    return 0;
  fprintf(stderr, "unhandled gnuplot command: '%s'\n", s.c_str());
  return 1;
}

// Returns 0 on success, 1 when there is no word, 2 for a badly quoted one, or the colour parser's
// own error. dest needs 20 bytes, because an unquoted word is copied as it stands, while a quoted
// colour is rewritten by print_rgb_hash.
int grab_rgb_spec(char *dest, const char *text) {
  char word[20] = "";
  if (sscanf(text, "%19s", word) != 1)
    return 1;
  if (word[0] != '"' && word[0] != '\'') {
    g_strlcpy(dest, word, 20);
    return 0;
  }
  // The word ended at the first blank, so a quoted colour with a blank in it has no closing quote
  // here and is refused.
  const char *close = std::strchr(word + 1, word[0]);
  if (!close)
    return 2;
  size_t n = close - word - 1;
  // 17 is what remains of the 19 characters read once both quotes are taken off.
  if (n < 3 || n > 17)
    return 2;
  std::string c(word + 1, n);
  unsigned col = 0;
  int err = numeric_color_from_string(c.c_str(), &col);
  if (err)
    return err;
  print_rgb_hash(dest, col);
  return 0;
}

namespace {

// The old text is freed before the new one is copied, so v must not point into *slot.
void set_title(char **slot, const char *v) {
  g_free(*slot);
  *slot = g_strdup(v);
}

// An automatic end is stored as NAN: "[0:*]" gives 0 and NAN, "[*:5]" gives NAN and 5. The row in
// ranges is the key's position in names. Nothing is stored until both ends are parsed, so a bad
// line leaves the earlier range alone.
int set_range(PlotSpec *spec, const char *key, const char *val, const char *line) {
  static const char *names[] = {"xrange", "yrange", "y2range", "trange", "x2range"};
  int row = -1;
  for (int i = 0; i < 5; i++)
    if (std::strcmp(key, names[i]) == 0)
      row = i;
  if (row < 0)
    return unhandled_gp_line_error(line);
  double lo = NAN, hi = NAN;
  // Both ends stay NAN. This test has to come first, because "[*:" also matches "[*:*]" and the
  // number after it would then fail to parse.
  if (std::strstr(val, "[*:*]")) {
  } else if (const char *p = std::strstr(val, "[*:")) {
    if (sscanf(p + 3, "%lf", &hi) != 1)
      return unhandled_gp_line_error(line);
  } else if (std::strstr(val, ":*]")) {
    if (sscanf(val, "[%lf", &lo) != 1)
      return unhandled_gp_line_error(line);
  } else if (sscanf(val, "[%lf:%lf]", &lo, &hi) != 2)
    return unhandled_gp_line_error(line);
  spec->ranges[row][0] = lo;
  spec->ranges[row][1] = hi;
  return 0;
}

// Repeated xtics lines add up: "nomirror" followed by "5" becomes "nomirror 5". An earlier "none"
// is replaced instead. The result is cut at 63 characters to fit the 64-byte field.
void append_tics(char *tics, const char *val) {
  if (tics[0] == '\0' || std::strcmp(tics, "none") == 0) {
    copy_n(tics, val, 63);
    return;
  }
  std::string s(tics);
  if (s.back() != ' ')
    s += ' ';
  s += val;
  copy_n(tics, s.c_str(), 63);
}

// Stores the options of line type n in styles[n - 1], with n from 1 to 8. An option that the line
// does not give keeps its earlier value. The number is read after the 12 characters of "set
// linetype".
int set_linetype(const char *line, LineStyleDefault *styles) {
  int n = 0;
  if (sscanf(line + 12, "%d", &n) != 1 || n < 1 || n > 8)
    return 1;
  LineStyleDefault &d = styles[n - 1];
  if (const char *p = std::strstr(line, " lc ")) {
    p += 4;
    if (g_str_has_prefix(p, "rgb "))
      p += 4;
    int err = grab_rgb_spec(d.color, p);
    if (err)
      return err;
  }
  if (const char *p = std::strstr(line, " lw "))
    if (sscanf(p + 4, "%f", &d.width) != 1)
      return 1;
  if (const char *p = std::strstr(line, " dt "))
    if (sscanf(p + 4, "%d", &d.dash_type) != 1)
      return 1;
  if (const char *p = std::strstr(line, " pt "))
    if (sscanf(p + 4, "%d", &d.point_type) != 1)
      return 1;
  return 0;
}

// A label whose quoted text or position cannot be read is dropped without an error.
int set_label(PlotSpec *spec, const char *rest, int *keep) {
  const char *q = rest + std::strcspn(rest, "\"'");
  std::string text;
  const char *after = *q ? gp_read_quoted(q, &text) : nullptr;
  if (!after)
    return 0;
  // The search starts behind the closing quote, so an "at" within the label's own text is not
  // taken for the position.
  const char *at = std::strstr(after, "at");
  double x = 0, y = 0;
  if (!at || sscanf(at + 2, "%lf,%lf", &x, &y) != 2)
    return 0;
  // With keep given, a label that has layer or point options is not turned into a PlotLabel; its
  // line stays among the literal lines.
  if (keep &&
      (std::strstr(after, " front") || std::strstr(after, " back") ||
       std::strstr(after, " point") || std::strstr(after, " pt") || std::strstr(after, "ps"))) {
    *keep = 1;
    return 0;
  }
  if (plotspec_add_label(spec))
    return E_ALLOC;
  // The slot just added is the last one. The text is cut to 31 characters, and a label that is
  // neither right nor centred gets justify 0.
  PlotLabel &l = spec->labels[spec->n_labels - 1];
  copy_n(l.text, text.c_str(), 31);
  l.x = x;
  l.y = y;
  l.justify = std::strstr(after, "right") ? 2 : std::strstr(after, "center") ? 1 : 0;
  return 0;
}

} // namespace

// Used in two ways. For header lines keep is null and a nonzero result ends the read. For literal
// lines the caller sets *keep to 0 first, and finds 1 there when the PlotSpec does not hold all
// that the line says, so that the line must be kept. The line must begin with "set ", since the
// key is read from offset 4.
int parse_gp_set_line(PlotSpec *spec, const char *line, LineStyleDefault *styles, int *keep) {
  if (g_str_has_prefix(line, "set linetype")) {
    // Without a styles array the line is still parsed for errors, but its values go to a scratch
    // array and are not stored.
    LineStyleDefault scratch[8] = {};
    int err = set_linetype(line, styles ? styles : scratch);
    if (err && keep)
      *keep = 1;
    return err;
  }
  // There is no return here. The line runs on with the key "style" to the end of the function,
  // where a literal line is marked to be kept.
  if (const char *p = std::strstr(line, "set style fill solid")) {
    char buf[9] = "";
    copy_n(buf, p + 20, 8);
    spec->fill_fraction = static_cast<float>(std::atof(buf));
  }
  // These forms set the plot type only when they come from literal lines, and the line is kept
  // because it does the drawing in gnuplot.
  if (keep) {
    if (std::strstr(line, "set style data histogram")) {
      spec->plot_type = PLOT_BARS;
      *keep = 1;
      return 0;
    }
    if (std::strstr(line, "histogram rowstacked")) {
      spec->plot_type = PLOT_STACKED_BARS;
      *keep = 1;
      return 0;
    }
  }
  char key[16] = "";
  if (sscanf(line + 4, "%11s", key) != 1)
    return unhandled_gp_line_error(line);
  // The range may follow the key without a blank: "set xrange[0:1]" leaves the key "xrange", and
  // rest then starts at "[0:1]".
  if (char *b = std::strchr(key, '['))
    *b = '\0';
  const char *rest = line + 4;
  while (*rest == ' ')
    rest++;
  rest += std::strlen(key);
  std::string k(key);
  // These are accepted but not stored in the PlotSpec.
  if (k == "term" || k == "output" || k == "encoding" || k == "datafile")
    return 0;
  // Only the presence of the second axis is noted, not the tics' own value.
  if (k == "y2tics") {
    spec->flags |= PLOT_FLAG_Y2_AXIS;
    return 0;
  }
  if (k == "parametric") {
    spec->flags |= PLOT_FLAG_PARAMETRIC;
    return 0;
  }
  if (k == "polar") {
    spec->flags |= PLOT_FLAG_POLAR;
    return 0;
  }
  if (k == "mono" || k == "monochrome") {
    spec->flags |= PLOT_FLAG_MONO;
    return 0;
  }
  if (k == "xzeroaxis" || k == "yzeroaxis") {
    spec->flags |= k == "xzeroaxis" ? PLOT_FLAG_X_ZERO_AXIS : PLOT_FLAG_Y_ZERO_AXIS;
    return 0;
  }
  if (k == "noxtics" || k == "noytics") {
    g_strlcpy(k == "noxtics" ? spec->x_tics : spec->y_tics, "none", 64);
    return 0;
  }
  if (k == "nokey") {
    spec->key_pos = GP_KEY_NONE;
    return 0;
  }
  if (k == "label")
    return set_label(spec, rest, keep);
  if (k == "arrow") {
    double x0, y0, x1, y1;
    char word[16] = "";
    // The trailing word is optional, so four conversions are enough for a complete arrow.
    int n = sscanf(line, "set arrow from %lf,%lf to %lf,%lf %15s", &x0, &y0, &x1, &y1, word);
    if (n < 4) {
      if (keep)
        *keep = 1;
      return 0;
    }
    if (plotspec_add_arrow(spec))
      return E_ALLOC;
    PlotArrow &a = spec->arrows[spec->n_arrows - 1];
    a.x0 = x0, a.y0 = y0, a.x1 = x1, a.y1 = y1;
    // Bit 1 is the head, bit 2 is line type 0. "nohead lt 0" gives 2, and an arrow with no options
    // gives 1.
    a.flags = (std::strcmp(word, "nohead") == 0 ? 0 : 1) + (std::strstr(line, "lt 0") ? 2 : 0);
    return 0;
  }
  char val[512] = "";
  // An empty value has a meaning for the grid, namely both directions, so it is handled before the
  // general test below, which returns on an empty value.
  if (k == "grid") {
    catch_value(val, rest);
    if (val[0] == '\0')
      spec->flags |= PLOT_FLAG_GRID_X | PLOT_FLAG_GRID_Y;
    else if (std::strcmp(val, "ytics") == 0)
      spec->flags |= PLOT_FLAG_GRID_Y;
    else if (std::strcmp(val, "xtics") == 0)
      spec->flags |= PLOT_FLAG_GRID_X;
  }
  // For the keys below, a setting without a value is accepted and changes nothing.
  if (!catch_value(val, rest))
    return 0;
  // Any key containing "range" goes this way, so a range that set_range does not know is reported
  // as unhandled instead of being passed over.
  if (k.find("range") != std::string::npos)
    return set_range(spec, key, val, line);
  if (k == "logscale") {
    char axis[3] = "";
    // "logscale y" alone keeps base 10; "logscale y 2" stores 2 in log_base[1]. Bases below 1.1
    // are refused.
    double base = 10;
    int n = sscanf(val, "%2s %lf", axis, &base);
    if (n < 1 || base < 1.1)
      return unhandled_gp_line_error(line);
    int i = std::strcmp(axis, "x") == 0    ? 0
            : std::strcmp(axis, "y") == 0  ? 1
            : std::strcmp(axis, "y2") == 0 ? 2
                                           : -1;
    if (i < 0)
      return unhandled_gp_line_error(line);
    spec->log_base[i] = base;
    return 0;
  }
  if (k == "format") {
    char axis = 0, fmt[16] = "";
    // Read from rest, where the quote that opens the format is still in place. An axis other than
    // x or y is accepted but not stored.
    if (sscanf(rest, " %c \"%15[^\"]", &axis, fmt) < 2)
      return unhandled_gp_line_error(line);
    if (axis == 'x')
      g_strlcpy(spec->x_format, fmt, 16);
    else if (axis == 'y')
      g_strlcpy(spec->y_format, fmt, 16);
    return 0;
  }
  if (k == "timefmt") {
    // Seconds are the one time format accepted, and they imply a time axis.
    if (std::strcmp(val, "%s") == 0) {
      spec->flags |= PLOT_FLAG_TIME_X;
      return 0;
    }
    vemzo_errmsg_set("Invalid 'timefmt' setting");
    return unhandled_gp_line_error(line);
  }
  static const char *tnames[] = {"title", "xlabel", "ylabel", "y2label", "x2label"};
  for (int i = 0; i < 5; i++)
    if (k == tnames[i]) {
      // a quoted title is read with its escapes; anything after it (font, offset) is
      // not the title's
      const char *q = rest;
      while (*q == ' ' || *q == '\t')
        q++;
      std::string t;
      // A text that is not properly quoted falls back to the value as catch_value cleaned it.
      if (!gp_read_quoted(q, &t))
        t = val;
      set_title(&spec->titles[i], t.c_str());
      // The x and y axis titles also serve as the variable names, cut to 31 characters.
      if (i == 1)
        copy_n(spec->x_var_name, t.c_str(), 31);
      else if (i == 2)
        copy_n(spec->y_var_name, t.c_str(), 31);
      return 0;
    }
  if (k == "key") {
    spec->key_pos = gp_keyspec_from_string(val);
    return 0;
  }
  if (k == "xtics") {
    // A list of explicit tics in parentheses replaces any earlier list and is stored apart from
    // the general tics settings, which are joined by append_tics.
    if (val[0] == '(') {
      g_free(spec->x_tics_list);
      spec->x_tics_list = g_strdup(val);
      if (val[std::strlen(val) - 1] == '\\')
        fputs("got continuing xtics\n", stderr);
    } else
      append_tics(spec->x_tics, val);
    return 0;
  }
  if (k == "x2tics") {
    g_free(spec->x2_tics);
    spec->x2_tics = g_strdup(val);
    return 0;
  }
  if (k == "mxtics") {
    copy_n(spec->mx_tics, val, 3);
    return 0;
  }
  if (k == "ytics") {
    copy_n(spec->y_tics, val, 63);
    return 0;
  }
  if (k == "border") {
    // "set border lc rgb ..." colours gnuplot's border without changing which sides it has
    if (g_ascii_isdigit(val[0]) || val[0] == '-')
      spec->border = std::atoi(val);
    // The marker is 8 characters long, and the 7 after it are a colour such as "#9400d3".
    if (const char *p = std::strstr(val, "lc rgb \""))
      copy_n(spec->border_color, p + 8, 7);
    return 0;
  }
  if (k == "bmargin") {
    spec->bottom_margin = std::atoi(val);
    return 0;
  }
  if (k == "boxwidth") {
    // The sign carries the unit: an absolute width is stored as a negative number, so "0.5
    // absolute" becomes -0.5.
    spec->box_width = static_cast<float>(std::atof(val));
    if (std::strstr(line, "absolute"))
      spec->box_width = -spec->box_width;
    return 0;
  }
  if (k == "samples") {
    spec->samples = std::atoi(val);
    return 0;
  }
  if (k == "xdata") {
    if (g_str_has_prefix(val, "time"))
      spec->flags |= PLOT_FLAG_TIME_X;
    return 0;
  }
  // A key not handled above is ignored in the header but keeps its line among the literals. "grid"
  // also gets this far, although its flags are already set, and must not be marked.
  if (keep && k != "grid")
    *keep = 1;
  return 0;
}

// An unknown word is reported and gives 1. In the header that ends the read; for a literal line it
// means the line is kept.
int parse_gp_unset_line(PlotSpec *spec, const char *line) {
  char word[16] = "";
  sscanf(line + 6, "%15s", word);
  std::string w(word);
  if (w == "border")
    spec->border = 0;
  else if (w == "key")
    spec->key_pos = GP_KEY_NONE;
  else if (w == "xtics")
    g_strlcpy(spec->x_tics, "none", 64);
  else if (w == "ytics")
    g_strlcpy(spec->y_tics, "none", 64);
  else {
    unhandled_gp_line_error(line);
    return 1;
  }
  return 0;
}

// Finds the end mark after "<<": "$data << EOD" yields "EOD". The mark may hold letters, digits
// and underscores. On true the caller owns *mark and frees it with g_free; on false it is not set.
bool line_starts_heredata(const char *line, char **mark) {
  const char *p = std::strstr(line, "<<");
  if (!p)
    return false;
  p += 2;
  while (*p == ' ' || *p == '\t')
    p++;
  const char *e = p;
  while (g_ascii_isalnum(*e) || *e == '_')
    e++;
  if (e == p)
    return false;
  if (mark)
    *mark = g_strndup(p, e - p);
  return true;
}

// ---- the reader -------------------------------------------------------------------

namespace {

// The state of one read, shared by its steps. first_pass notes the offsets, the end mark and
// whether rows are labelled; read_header adds the styles and comment settings; the element and
// data readers then use both. Offsets are npos until found.
struct Reader {
  PlotSpec *spec;
  // dset and corrupt may be null. None of these three pointers is owned by the reader.
  const Dataset *dset;
  int *corrupt;
  std::string text;
  // When set, the widths written in the plot command are not read into the lines.
  bool auto_lw = false;
  // Indices into spec->lines, counted from 0, taken from the "user-defined" comment.
  std::vector<int> user_lines;
  // The id from the "# X = " comment, held until the "# Y = " comment that follows completes the
  // regression list.
  int xreg = -1;
  bool reg_done = false;
  int *reg = nullptr;
  // first pass
  size_t bars_pos = std::string::npos, aux_pos = std::string::npos, data_pos = std::string::npos;
  std::string aux_line;
  // Empty unless the file opens a named data block before its plot command.
  std::string endmark;
  bool labelled = false;
  bool may_defer = false; // a large unlabelled data block may stay in the file
  LineStyleDefault styles[8] = {};
};

// A bare "#" is not a label: "1 2 # 1990" counts as labelled, "1 2 #" does not.
bool row_has_label(const std::string &line) {
  size_t h = line.find('#');
  if (h == std::string::npos)
    return false;
  size_t p = h + 1;
  while (p < line.size() && line[p] == ' ')
    p++;
  return p < line.size() && !g_ascii_isspace(line[p]);
}

bool ends_in_backslash(const std::string &l) {
  std::string t = rtrim(l);
  return !t.empty() && t.back() == '\\';
}

// Finds the plot type, counts the rows and notes where blocks begin, without parsing the settings.
// With a named data block it counts up to the end mark. With inline data it passes the plot
// command and the bars' blocks, then counts the first data block alone, up to its "e" line or a
// "set" line. read_data needs n_obs before it can allocate the matrix.
void first_pass(Reader &r, int *map_w, int *map_h) {
  PlotSpec *spec = r.spec;
  Lines lines(r.text.data(), r.text.size());
  std::string line;
  bool plot_seen = false, in_cmd = false;
  int blocks_passed = 0;
  const char *buf = r.text.data();
  const size_t len = r.text.size();
  for (;;) {
    // Taken once the plot command and the bars' blocks are passed. Lines that begin with '#' are
    // left to the full tests below, since they may announce a type, bars or auxiliary data.
    if (plot_seen && !in_cmd && r.endmark.empty() && blocks_passed >= spec->n_bars &&
        lines.pos < len && buf[lines.pos] != '#') {
      // a data row (most of a large file) is counted where it lies, cut as
      // Lines cuts it, without the header's tests
      const size_t pos = lines.pos, lim = std::min(len, pos + MAXLINE);
      const char *nl = static_cast<const char *>(std::memchr(buf + pos, '\n', lim - pos));
      const size_t end = nl ? static_cast<size_t>(nl - buf) + 1 : lim;
      // The same end tests as at the bottom of the loop; the two must agree or the count would
      // depend on the path taken.
      if (buf[pos] == 'e' || (end - pos >= 4 && std::memcmp(buf + pos, "set ", 4) == 0))
        return;
      spec->n_obs++;
      if (!r.labelled && std::memchr(buf + pos, '#', end - pos)) {
        line.assign(buf + pos, end - pos);
        r.labelled = row_has_label(line);
      }
      lines.pos = end;
      continue;
    }
    if (!lines.next(&line))
      break;
    // The first comment that names a type decides; later ones are not looked at.
    if (spec->plot_type == 0 && line[0] == '#') {
      int t = plot_type_from_string(rtrim(line).c_str());
      if (t) {
        spec->plot_type = t;
        if (t == PLOT_GEOPLOT) {
          int w = 0, h = 0;
          // "# geoplot" is 9 characters long and the map's width and height follow it. Nothing
          // more is read for a map, as real_read_file also skips read_rest.
          if (line.size() > 9 && sscanf(line.c_str() + 9, "%d %d", &w, &h) == 2) {
            if (map_w)
              *map_w = w;
            if (map_h)
              *map_h = h;
          }
          return;
        }
      }
    }
    int nb = 0;
    if (line[0] == '#' && sscanf(line.c_str(), "# n_bars = %d", &nb) == 1 && nb > 0)
      spec->n_bars = nb;
    // Needs the "# n_bars" comment earlier in the file. The offset is that of the line after the
    // opening one.
    if (spec->n_bars > 0 && starts(line, "$bars <"))
      r.bars_pos = lines.pos;
    if (starts(line, "# auxdata")) {
      r.aux_pos = lines.pos;
      r.aux_line = line;
    }
    // Inside a named data block each line up to the end mark counts as a row.
    if (!r.endmark.empty()) {
      if (starts(line, r.endmark.c_str()))
        return;
      spec->n_obs++;
      if (!r.labelled && row_has_label(line))
        r.labelled = true;
      continue;
    }
    if (!plot_seen && line[0] == '$') {
      char *mark = nullptr;
      if (line_starts_heredata(line.c_str(), &mark)) {
        spec->has_heredata = 1;
        r.data_pos = lines.pos;
        r.endmark = mark;
        g_free(mark);
        continue;
      }
    }
    if (!plot_seen) {
      // The command may run over several lines; in_cmd stays set as long as they end in a
      // backslash.
      if (starts(line, "plot") || starts(line, "splot")) {
        plot_seen = true;
        in_cmd = ends_in_backslash(line);
      }
      continue;
    }
    if (in_cmd) {
      in_cmd = ends_in_backslash(line);
      continue;
    }
    // Each bar has an inline block of its own before the data, ended by "e"; those rows are not
    // observations.
    if (blocks_passed < spec->n_bars) {
      if (line[0] == 'e')
        blocks_passed++;
      continue;
    }
    if (line[0] == 'e' || starts(line, "set "))
      return;
    spec->n_obs++;
    if (!r.labelled && row_has_label(line))
      r.labelled = true;
  }
}

// Splits a data row into words (a "# label" comment aside).
std::vector<std::string> row_words(const std::string &line, std::string *label) {
  std::string body = line;
  size_t h = body.find('#');
  if (h != std::string::npos) {
    // One blank after '#' is dropped and the label is cut to 15 characters, which fits the 16-byte
    // markers made in read_data.
    if (label) {
      std::string l = body.substr(h + 1);
      if (!l.empty() && l[0] == ' ')
        l.erase(0, 1);
      *label = rtrim(l).substr(0, 15);
    }
    body.erase(h);
  } else if (label)
    label->clear();
  std::vector<std::string> w;
  // A run of separators yields empty parts, which are skipped, so columns may be aligned with
  // several blanks.
  char **parts = g_strsplit_set(body.c_str(), " \t\r\n", -1);
  for (char **p = parts; *p; p++)
    if (**p)
      w.push_back(std::string(*p).substr(0, 31));
  g_strfreev(parts);
  return w;
}

// The whole word must be a number, so "1.5x" fails. A missing value is a success with NAN. strtod
// depends on the C numeric locale that real_read_file sets.
bool read_value(const std::string &w, double *x) {
  if (w == "?" || w == "NaN" || w == "nan") {
    *x = NAN;
    return true;
  }
  char *end = nullptr;
  *x = std::strtod(w.c_str(), &end);
  return end && *end == '\0' && end != w.c_str();
}

// Reads the rows after "# auxdata rows 2" into a rows by 2 matrix. If anything does not match,
// aux_data stays unset and no error is raised.
void read_boxplot_aux(Reader &r) {
  PlotSpec *spec = r.spec;
  if (r.aux_pos == std::string::npos && !spec->has_heredata) {
    // the rows may follow the data blocks, beyond where counting stopped
    size_t at = r.text.find("\n# auxdata");
    if (at != std::string::npos) {
      size_t e = r.text.find('\n', at + 1);
      r.aux_line = r.text.substr(at + 1, e == std::string::npos ? std::string::npos : e - at - 1);
      r.aux_pos = e == std::string::npos ? r.text.size() : e + 1;
    }
  }
  // "# auxdata" itself is 9 characters, and the row and column counts are read from behind it.
  if (r.aux_pos == std::string::npos || r.aux_line.size() < 9)
    return;
  int rows = 0, cols = 0;
  if (sscanf(r.aux_line.c_str() + 9, "%d %d", &rows, &cols) != 2 || rows <= 0 || cols != 2)
    return;
  Lines lines(r.text.data(), r.text.size());
  lines.pos = r.aux_pos;
  std::string line;
  // With a named block, the line after the comment is not a row and is passed over.
  if (spec->has_heredata && !lines.next(&line))
    return;
  // The smart pointer frees the matrix on the early returns below; release hands it to the spec
  // once all rows are read.
  vemzo::UserMatrixPtr m(vemzo_matrix_alloc(rows, 2));
  if (!m)
    return;
  for (int i = 0; i < rows; i++) {
    double a, b;
    if (!lines.next(&line) || sscanf(line.c_str(), "%lf %lf", &a, &b) != 2) {
      return;
    }
    // Matrices are stored by column, so the second column starts at index rows.
    m->val[i] = a;
    m->val[rows + i] = b;
  }
  spec->aux_data = m.release();
}

// The map is square: each of the n_obs rows must have n_obs words. One bad row discards the whole
// matrix.
void read_heatmap(Reader &r) {
  PlotSpec *spec = r.spec;
  int n = spec->n_obs;
  if (n <= 0 || r.data_pos == std::string::npos)
    return;
  vemzo::UserMatrixPtr m(vemzo_matrix_alloc(n, n));
  if (!m)
    return;
  Lines lines(r.text.data(), r.text.size());
  lines.pos = r.data_pos;
  std::string line;
  for (int i = 0; i < n; i++) {
    std::vector<std::string> w;
    if (lines.next(&line))
      w = row_words(line, nullptr);
    if (static_cast<int>(w.size()) != n) {
      return;
    }
    for (int j = 0; j < n; j++) {
      double x;
      if (!read_value(w[j], &x)) {
        return;
      }
      // Row i, column j, stored by column.
      m->val[j * n + i] = x;
    }
  }
  spec->aux_data = m.release();
}

// The array grows by one pointer at a time. If that fails, the old array and its count are left
// valid, so the spec can still free them.
int add_block_line(char ***arr, int *n, const std::string &s) {
  auto *p = static_cast<char **>(g_try_realloc(*arr, sizeof(char *) * (*n + 1)));
  if (!p)
    return E_ALLOC;
  p[*n] = g_strdup(s.c_str());
  *arr = p;
  (*n)++;
  return 0;
}

// Reads an announced number of lines into a block. A count larger than the
// lines left gives one corruption report, not one per missing line.
int read_counted_block(Lines &lines, int count, char ***arr, int *n, int *corrupt) {
  std::string line;
  for (int i = 0; i < count; i++) {
    if (!lines.next(&line)) {
      // The result is still 0. No lines are left by then, so read_header stops at its next read
      // and returns 2.
      if (corrupt)
        *corrupt = 1;
      return 0;
    }
    if (add_block_line(arr, n, trim(line)))
      return E_ALLOC;
  }
  return 0;
}

// Returns -1 without a dataset or a match. The search starts at 1, so series 0 is never returned.
int series_named(const Dataset *dset, const char *name) {
  if (!dset)
    return -1;
  for (int v = 1; v < dset->series_count; v++)
    if (std::strcmp(dset->series_names[v], name) == 0)
      return v;
  return -1;
}

// "'name' (id)" after "# X = ": the id when the dataset's series of that name has it.
int reg_member(const Dataset *dset, const char *p) {
  char name[32] = "";
  int id = -1;
  if (sscanf(p, "'%31[^']' (%d)", name, &id) != 2)
    return -1;
  // Name and id must both agree, so a file drawn from another dataset is not tied to a series that
  // merely shares the number.
  return series_named(dset, name) == id ? id : -1;
}

// Consumes comments and settings and returns 0 at the first line that is neither, leaving that
// line in the caller's string. Returns 2 if the file ends first. Special comments must be tested
// before the general "# " case near the end, which swallows the rest.
int read_header(Reader &r, Lines &lines, std::string &line, int *pd) {
  PlotSpec *spec = r.spec;
  while (true) {
    if (!lines.next(&line))
      return 2;
    int n = 0;
    // What lies between the two marks is skipped, so settings in there do not reach the spec.
    if (starts(line, "# start inline")) {
      while (lines.next(&line) && !starts(line, "# end inline")) {
      }
      continue;
    }
    if (sscanf(line.c_str(), "# timeseries %d", &n) == 1 ||
        sscanf(line.c_str(), "# multiple timeseries %d", &n) == 1) {
      spec->ts_pd = n;
      if (pd)
        *pd = n;
      spec->flags |= PLOT_FLAG_TIME_SERIES;
      if (starts(line, "# timeseries") && line.find("letterbox") != std::string::npos)
        spec->flags |= PLOT_FLAG_LETTERBOX;
      continue;
    }
    if (starts(line, "# scale = ")) {
      // Parsed with '.' as the decimal point in any locale. A scale outside 0.5 to 2 is ignored
      // and the spec keeps the one it had.
      double s = g_ascii_strtod(line.c_str() + 10, nullptr);
      if (s >= 0.5 && s <= 2)
        spec->scale = s;
      continue;
    }
    if (starts(line, "# auto linewidth")) {
      r.auto_lw = true;
      continue;
    }
    if (starts(line, "# fontspec: ")) {
      g_free(spec->font_spec);
      spec->font_spec = g_strdup(rtrim(line.substr(12)).c_str());
      continue;
    }
    if (starts(line, "# X = ")) {
      r.xreg = reg_member(r.dset, line.c_str() + 6);
      continue;
    }
    if (starts(line, "# Y = ")) {
      int y = reg_member(r.dset, line.c_str() + 6);
      // The list is its length 3, then Y's id, 0 and X's id, the same layout as in
      // plotfile_regression_list. Both ids must be known, so the X comment has to come first.
      if (r.xreg > 0 && y > 0) {
        g_free(spec->reg_list);
        spec->reg_list = static_cast<int *>(g_malloc(4 * sizeof(int)));
        spec->reg_list[0] = 3;
        spec->reg_list[1] = y;
        spec->reg_list[2] = 0;
        spec->reg_list[3] = r.xreg;
      }
      continue;
    }
    if (sscanf(line.c_str(), "# literal lines = %d", &n) == 1) {
      if (int err = read_counted_block(lines, n, &spec->literal_lines, &spec->n_literal, r.corrupt))
        return err;
      continue;
    }
    if (sscanf(line.c_str(), "# xtics lines = %d", &n) == 1) {
      if (int err =
              read_counted_block(lines, n, &spec->xtics_lines, &spec->n_xtics_lines, r.corrupt))
        return err;
      continue;
    }
    // The form with marks instead of a count. It is read only if no literal lines were found
    // before.
    if (starts(line, "# start literal lines") && spec->n_literal == 0) {
      bool closed = false;
      while (lines.next(&line)) {
        if (starts(line, "# end literal lines")) {
          closed = true;
          break;
        }
        if (add_block_line(&spec->literal_lines, &spec->n_literal, trim(line)))
          return E_ALLOC;
      }
      if (!closed && r.corrupt)
        *r.corrupt = 1;
      continue;
    }
    if (line.find("automatic fit") != std::string::npos) {
      static const char *fits[] = {"OLS",   "quadratic", "cubic", "inverse",
                                   "loess", "semilog",   "linlog"};
      spec->flags |= PLOT_FLAG_AUTO_FIT;
      // The name that appears earliest in the line wins, and fit_type is its position in fits plus
      // 1. The order of fits must therefore follow the PLOT_FIT codes that read_fit_coeffs
      // switches on.
      spec->fit_type = 0;
      size_t best = std::string::npos;
      for (int i = 0; i < 7; i++) {
        size_t p = line.find(fits[i]);
        if (p < best) {
          best = p;
          spec->fit_type = i + 1;
        }
      }
      continue;
    }
    if (line.find("user-defined") != std::string::npos) {
      int count = 0;
      if (sscanf(line.c_str(), "# %d", &count) == 1 && count > 0) {
        size_t c = line.find(':');
        if (c != std::string::npos) {
          char **parts = g_strsplit(line.c_str() + c + 1, " ", -1);
          // Takes at most the announced number of indices. The limit of 5 characters keeps atoi
          // well within range.
          for (char **p = parts; *p && static_cast<int>(r.user_lines.size()) < count; p++)
            if (**p && std::strlen(*p) <= 5 && g_ascii_isdigit(**p))
              r.user_lines.push_back(std::atoi(*p));
          g_strfreev(parts);
        }
      }
      continue;
    }
    if (line.find("printing data labels") != std::string::npos) {
      spec->flags |= PLOT_FLAG_ALL_LABELS;
      continue;
    }
    if (starts(line, "# "))
      continue;
    if (starts(line, "set ")) {
      std::string l = rtrim(line);
      // A null keep marks this as a header line: an unknown key is ignored, while a setting that
      // cannot be parsed ends the read.
      if (int err = parse_gp_set_line(spec, l.c_str(), r.styles, nullptr))
        return err;
      continue;
    }
    if (starts(line, "unset ")) {
      std::string l = rtrim(line);
      if (int err = parse_gp_unset_line(spec, l.c_str()))
        return err;
      continue;
    }
    return 0;
  }
}

// The element's text with quoted parts masked, so that options are found
// outside titles only.
std::string masked(const std::string &s) {
  // The result has the same length as the text, so a position found in one is valid in the other:
  // 'a w b' w lines becomes '_____' w lines, and the search for " w " finds the option.
  std::string m = s;
  char q = 0;
  for (char &c : m) {
    if (q) {
      if (c == q)
        q = 0;
      else
        c = '_';
    } else if (c == '"' || c == '\'')
      q = c;
  }
  return m;
}

// Collects the column numbers of a using clause, which ends at the first blank or comma outside
// parentheses. "1:($2+1):3" gives the columns 1, 2 and 3 and, because of the parentheses, is also
// kept as text in using_spec.
void parse_using(Reader &r, PlotLine &pl, const std::string &clause, bool first) {
  PlotSpec *spec = r.spec;
  std::vector<int> cols;
  int depth = 0, axis_tokens = 0;
  bool paren = false;
  size_t i = 0;
  // Returns the number at a position, or 0 if there are no digits, and sets *next behind it.
  // Column 0 is gnuplot's row counter and not a column of the data, so the callers leave zeros
  // out.
  auto read_num = [&](size_t at, size_t *next) {
    size_t j = at;
    while (j < clause.size() && g_ascii_isdigit(clause[j]))
      j++;
    *next = j;
    return j > at ? std::atoi(clause.substr(at, j - at).c_str()) : 0;
  };
  if (i < clause.size() && g_ascii_isdigit(clause[i])) {
    size_t nx;
    int c = read_num(i, &nx);
    if (c > 0)
      cols.push_back(c);
    i = nx;
  }
  for (; i < clause.size(); i++) {
    char c = clause[i];
    if (depth == 0 && (c == ' ' || c == ','))
      break;
    if (c == '(') {
      depth++;
      paren = true;
    } else if (c == ')')
      depth--;
    else if (depth > 0 && c == '$' && i + 1 < clause.size() && g_ascii_isdigit(clause[i + 1])) {
      size_t nx;
      int n = read_num(i + 1, &nx);
      if (n > 0)
        cols.push_back(n);
      // One less than the position after the number, because the loop's own step adds it back.
      i = nx - 1;
    } else if (depth == 0 && c == ':' && i + 1 < clause.size()) {
      char d = clause[i + 1];
      size_t nx;
      if (d == 'x' || d == 'y')
        axis_tokens++;
      else if (d == '$' && i + 2 < clause.size() && g_ascii_isdigit(clause[i + 2])) {
        int n = read_num(i + 2, &nx);
        if (n > 0)
          cols.push_back(n);
        i = nx - 1;
      } else if (g_ascii_isdigit(d)) {
        int n = read_num(i + 1, &nx);
        if (n > 0)
          cols.push_back(n);
        i = nx - 1;
      }
    }
  }
  // A column used twice is one column of data: "1:2:2" has n_cols 2. Style 11 stays unless
  // read_options finds a known style name.
  std::set<int> distinct(cols.begin(), cols.end());
  pl.n_cols = static_cast<char>(distinct.size());
  pl.style = 11;
  if (paren || axis_tokens)
    pl.using_spec = g_strdup(clause.substr(0, i).c_str());
  // Five entries over two distinct columns, such as "1:2:2:2:2".
  if (cols.size() == 5 && distinct.size() == 2)
    pl.line_flags |= 2;
  // With a named block all elements share one table, so the sorted union of their columns is kept,
  // its count first: "1:2" and "1:3" give {3, 1, 2, 3}. With inline data each element has its own
  // block, and column 1 of a later block is not stored again: two elements "1:2" need 2 + 1 = 3
  // columns.
  if (spec->has_heredata) {
    std::set<int> all;
    if (spec->data_cols)
      all.insert(spec->data_cols + 1, spec->data_cols + 1 + spec->data_cols[0]);
    all.insert(distinct.begin(), distinct.end());
    g_free(spec->data_cols);
    spec->data_cols = static_cast<int *>(g_malloc((all.size() + 1) * sizeof(int)));
    spec->data_cols[0] = static_cast<int>(all.size());
    int k = 1;
    for (int c : all)
      spec->data_cols[k++] = c;
    spec->n_data_cols = static_cast<int>(all.size());
  } else if (first)
    spec->n_data_cols = pl.n_cols;
  else
    spec->n_data_cols += distinct.count(1) ? pl.n_cols - 1 : pl.n_cols;
  // A line has either plain column numbers or a using_spec text, not both. The first entry of
  // columns is their count.
  if (!pl.using_spec) {
    pl.columns = static_cast<int *>(g_malloc((cols.size() + 1) * sizeof(int)));
    pl.columns[0] = static_cast<int>(cols.size());
    for (size_t j = 0; j < cols.size(); j++)
      pl.columns[j + 1] = cols[j];
  }
}

// Reads the coefficients back from the fitted line's formula and stores them in the slot for
// fit_type, which read_header must have set. Other fits, such as loess, have no slot and are left
// alone.
void read_fit_coeffs(Reader &r, const char *formula) {
  PlotSpec *spec = r.spec;
  const char *p = formula;
  if (g_str_has_prefix(p, "exp("))
    p += 4;
  double b[4];
  int want = spec->fit_type == PLOT_FIT_CUBIC ? 4 : spec->fit_type == PLOT_FIT_QUADRATIC ? 3 : 2;
  // The text between the numbers must match too: "1.5 + 2*x + 0.3*x**2" gives 1.5, 2 and 0.3 for a
  // quadratic.
  int got = want == 4   ? sscanf(p, "%lf + %lf*x + %lf*x**2 + %lf", &b[0], &b[1], &b[2], &b[3])
            : want == 3 ? sscanf(p, "%lf + %lf*x + %lf", &b[0], &b[1], &b[2])
                        : sscanf(p, "%lf + %lf", &b[0], &b[1]);
  Matrix **slot = nullptr;
  switch (spec->fit_type) {
  case PLOT_FIT_OLS:
    slot = &spec->fit_linear;
    break;
  case PLOT_FIT_QUADRATIC:
    slot = &spec->fit_quadratic;
    break;
  case PLOT_FIT_CUBIC:
    slot = &spec->fit_cubic;
    break;
  case PLOT_FIT_INVERSE:
    slot = &spec->fit_inverse;
    break;
  case PLOT_FIT_SEMILOG:
    slot = &spec->fit_semilog;
    break;
  case PLOT_FIT_LINLOG:
    slot = &spec->fit_linlog;
    break;
  default:
    return;
  }
  // A formula that does not match in full was not written by the automatic fit in this form, so
  // the flag is cleared and no partial coefficients are stored.
  if (got < want) {
    spec->flags &= ~PLOT_FLAG_AUTO_FIT;
    return;
  }
  vemzo_matrix_free(*slot);
  *slot = vemzo_matrix_alloc(want, 1);
  if (*slot)
    for (int i = 0; i < want; i++)
      (*slot)->val[i] = b[i];
}

// Fields whose option is absent keep the values they had, which line_defaults may fill in later.
void read_options(Reader &r, PlotLine &pl, const std::string &text) {
  std::string m = masked(text);
  // Searches the masked text but returns a pointer into the real one, just behind the option, or
  // null. A title such as "a lw b" therefore cannot pass for an option.
  auto at = [&](const char *opt) -> const char * {
    size_t p = m.find(opt);
    return p == std::string::npos ? nullptr : text.c_str() + p + std::strlen(opt);
  };
  if (m.find("axes x1y2") != std::string::npos)
    pl.y_axis = 2;
  if (const char *p = at(" title ")) {
    while (*p == ' ')
      p++;
    if (*p == '"' || *p == '\'') {
      std::string t;
      // If the quoted text cannot be read, the title runs to the next quote of the same kind, or
      // to the end of the text.
      if (!gp_read_quoted(p, &t)) {
        const char *e = std::strchr(p + 1, *p);
        t.assign(p + 1, e ? static_cast<size_t>(e - p - 1) : std::strlen(p + 1));
      }
      t.resize(std::min<size_t>(t.size(), 127));
      if (!t.empty()) {
        g_free(pl.title);
        pl.title = g_strdup(t.c_str());
      }
    }
  }
  if (const char *p = at(" w ")) {
    char style[16] = "";
    sscanf(p, "%15[^, ]", style);
    // Zero stands for an unknown name and leaves the style as it was.
    int code = gp_style_index_from_name(style);
    if (code)
      pl.style = code;
  }
  if (const char *p = at(" lt "))
    sscanf(p, "%d", &pl.line_type);
  if (const char *q = at(" lc rgb ")) {
    // a colour word may be longer than the colour slot: only what fits is kept
    char c[20] = "";
    if (grab_rgb_spec(c, q) == 0 && std::strlen(c) < sizeof pl.color)
      g_strlcpy(pl.color, c, sizeof pl.color);
  }
  if (const char *p = at(" ps "))
    sscanf(p, "%f", &pl.point_size);
  if (const char *p = at(" pt "))
    sscanf(p, "%d", &pl.point_type);
  if (const char *p = at(" dt "))
    sscanf(p, "%d", &pl.dash_type);
  // An automatic width is not taken for a choice made for this line.
  if (!r.auto_lw)
    if (const char *p = at(" lw "))
      sscanf(p, "%f", &pl.width);
  if (const char *p = at(" whiskerbars "))
    sscanf(p, "%f", &pl.whisker_width);
}

// Adds one PlotLine per element. Returns 0 after the last, 1 for an element with nothing to draw,
// 2 if the file ends within the command, or an allocation error. On success the reader stands just
// behind the command, where read_data expects the inline blocks.
int read_elements(Reader &r, Lines &lines, std::string &line) {
  PlotSpec *spec = r.spec;
  // "plot \" alone: the elements follow on the lines after it
  if (trim(line) == "plot \\" || trim(line) == "plot") {
    if (!lines.next(&line))
      return 1;
  }
  // The bars' elements come first, one per line. They are kept as bar data and not as lines, so
  // they are skipped here.
  for (int i = 0; i < spec->n_bars; i++)
    if (!lines.next(&line))
      return 2;
  while (true) {
    // Strips the continuation and then the comma, which tells whether another element follows:
    // "'-' using 1:2 w lines, \" becomes "'-' using 1:2 w lines" with more set.
    std::string t = trim(line);
    if (!t.empty() && t.back() == '\\') {
      t.pop_back();
      t = trim(t);
    }
    bool more = !t.empty() && t.back() == ',';
    if (more) {
      t.pop_back();
      t = trim(t);
    }
    if ((spec->flags & PLOT_FLAG_ALL_LABELS) && t == PLOT_DATA_LABELS_ELEMENT) {
      // the data labels drawn by gnuplot are the PlotSpec's markers, not a line;
      // their block comes after the data and is not read
      if (!more)
        return 0;
      if (!lines.next(&line))
        return 2;
      continue;
    }
    if (int err = plotspec_add_line(spec))
      return err;
    int idx = spec->n_lines - 1;
    PlotLine &pl = spec->lines[idx];
    if (starts(t, "plot "))
      t = trim(t.substr(5));
    std::string m = masked(t);
    size_t u = m.find(" using ");
    if (u != std::string::npos) {
      size_t c = u + 7;
      while (c < t.size() && t[c] == ' ')
        c++;
      parse_using(r, pl, t.substr(c), idx == 0);
    } else if (!t.empty() && (t[0] == '\'' || t[0] == '"')) {
      // Inline data without a using clause is taken as columns 1 and 2. A named data file sets
      // neither columns nor formula, so the check after read_options fails it.
      if (starts(t, "'-'") || starts(t, "\"-\"")) {
        pl.n_cols = 2;
        spec->n_data_cols += 2;
        pl.columns = static_cast<int *>(g_malloc(3 * sizeof(int)));
        pl.columns[0] = 2, pl.columns[1] = 1, pl.columns[2] = 2;
        pl.style = 11;
      } else
        fputs("plotting datafile, not supported\n", stderr);
    } else {
      // The formula is the text before whichever title word comes first: "2*x title 'fit'" gives
      // "2*x". With no title word, the whole text serves as both formula and title.
      size_t ti = m.find(" title");
      size_t ni = m.find(" notitle");
      size_t cut = std::min(ti, ni);
      if (cut != std::string::npos)
        pl.formula = g_strdup(trim(t.substr(0, cut)).c_str());
      else {
        pl.formula = g_strdup(t.c_str());
        pl.title = g_strdup(t.c_str());
      }
      // The automatic fit is expected as the second element, behind the data.
      if (idx == 1 && (spec->flags & PLOT_FLAG_AUTO_FIT))
        read_fit_coeffs(r, pl.formula);
    }
    read_options(r, spec->lines[idx], t);
    if (!spec->lines[idx].columns && !spec->lines[idx].formula && !spec->lines[idx].using_spec)
      return 1;
    if (!more)
      return 0;
    if (!lines.next(&line))
      return 2;
  }
}

// Moves what the literal lines say into the PlotSpec and drops those it holds completely, so that
// they are not stated twice. It runs after the header is read, so these values come on top of the
// header's. The lines that stay are packed to the front in their order.
void revisit_literals(PlotSpec *spec) {
  int k = 0;
  for (int i = 0; i < spec->n_literal; i++) {
    char *l = spec->literal_lines[i];
    bool drop = false;
    if (g_str_has_prefix(l, "set ")) {
      // Reset for each line, since the parser only ever sets it to 1.
      int keep = 0;
      drop = parse_gp_set_line(spec, l, nullptr, &keep) == 0 && keep == 0;
    } else if (g_str_has_prefix(l, "unset ")) {
      drop = parse_gp_unset_line(spec, l) == 0;
    }
    if (drop)
      g_free(l);
    else
      spec->literal_lines[k++] = l;
  }
  spec->n_literal = k;
  if (k == 0) {
    g_free(spec->literal_lines);
    spec->literal_lines = nullptr;
  }
}

// Fills what the plot command left open from the "set linetype" styles. It needs all elements read
// first, as a line's type may depend on its position.
void line_defaults(Reader &r) {
  PlotSpec *spec = r.spec;
  for (int i = 0; i < spec->n_lines; i++) {
    PlotLine &l = spec->lines[i];
    // -2 means that no type was given: the third line then counts as type 3 and takes styles[2].
    int lt = l.line_type == -2 ? i + 1 : l.line_type;
    if (std::find(r.user_lines.begin(), r.user_lines.end(), i) != r.user_lines.end())
      l.line_flags |= 1;
    if (lt >= 1 && lt <= 7) {
      const LineStyleDefault &d = r.styles[lt - 1];
      if (!l.color[0] && d.color[0])
        g_strlcpy(l.color, d.color, sizeof l.color);
      // A width of 1 counts as not set, so the style's width replaces it even when the command
      // said "lw 1".
      if (l.width == 1 && d.width > 0)
        l.width = d.width;
      if (l.dash_type == 0)
        l.dash_type = d.dash_type;
      if (l.point_type == 0 && d.point_type > 0)
        l.point_type = d.point_type;
    }
  }
  // This is an assignment: the last line of a plot with auxiliary data loses the flags set
  // earlier.
  if (spec->aux_data && spec->n_lines > 0)
    spec->lines[spec->n_lines - 1].line_flags = 4;
}

// A formula has no data block, and 0 tells read_data to pass over it.
int words_per_row(const PlotLine &l) {
  if (l.formula)
    return 0;
  return l.n_cols;
}

// Fills the n_obs by n_data_cols matrix, stored by column. Returns 1 as soon as a row or block
// does not have the expected form. For inline data, lines must stand just behind the plot command.
int read_data(Reader &r, Lines &lines) {
  PlotSpec *spec = r.spec;
  int n = spec->n_obs;
  if (n == 0 || spec->n_data_cols == 0)
    return 0;
  spec->data = vemzo_matrix_alloc(n, spec->n_data_cols);
  if (!spec->data)
    return E_ALLOC;
  bool labels = r.labelled && n <= MAX_LABELLED_ROWS;
  std::vector<std::string> marks;
  int labelled_rows = 0;
  if (spec->n_bars > 0 && plotspec_allocate_bars(spec))
    return E_ALLOC;
  std::string line;
  double *val = spec->data->val;
  if (spec->has_heredata) {
    // The bars have their own block, read through a separate reader. Each bar takes two lines, and
    // the first number of each gives its start and end.
    if (r.bars_pos != std::string::npos) {
      Lines b(r.text.data(), r.text.size());
      b.pos = r.bars_pos;
      for (int i = 0; i < spec->n_bars; i++) {
        double a[3], c[3];
        std::string l1, l2;
        if (!b.next(&l1) || !b.next(&l2) ||
            sscanf(l1.c_str(), "%lf %lf %lf", &a[0], &a[1], &a[2]) != 3 ||
            sscanf(l2.c_str(), "%lf %lf %lf", &c[0], &c[1], &c[2]) != 3)
          return 1;
        plotspec_set_bar_info(spec, i, a[0], c[0]);
      }
    }
    Lines d(r.text.data(), r.text.size());
    d.pos = r.data_pos;
    for (int t = 0; t < n; t++) {
      if (!d.next(&line))
        return 1;
      std::string lab;
      std::vector<std::string> w = row_words(line, &lab);
      for (int j = 0; j < spec->n_data_cols; j++) {
        // Turns the stored column number into a word index: data_cols {2, 1, 3} takes words 0 and
        // 2 of each row.
        int c = spec->data_cols ? spec->data_cols[j + 1] - 1 : j;
        double x = NAN;
        if (c < 0 || c >= static_cast<int>(w.size()) || !read_value(w[c], &x))
          return 1;
        val[j * n + t] = x;
      }
      if (labels) {
        marks.push_back(lab);
        labelled_rows += !lab.empty();
      }
    }
    // Rows with missing values are not deducted here, unlike in the inline case below.
    spec->n_ok_obs = n;
  } else {
    for (int i = 0; i < spec->n_bars; i++) {
      double a[3], c[3];
      std::string l1, l2, l3;
      // Two coordinate lines and the line that closes the block.
      if (!lines.next(&l1) || !lines.next(&l2) || !lines.next(&l3) ||
          sscanf(l1.c_str(), "%lf %lf %lf", &a[0], &a[1], &a[2]) != 3 ||
          sscanf(l2.c_str(), "%lf %lf %lf", &c[0], &c[1], &c[2]) != 3)
        return 1;
      plotspec_set_bar_info(spec, i, a[0], c[0]);
    }
    int filled = 0, blocks = 0;
    spec->n_ok_obs = n;
    for (int e = 0; e < spec->n_lines; e++) {
      int wpr = words_per_row(spec->lines[e]);
      if (wpr == 0)
        continue;
      if (wpr < 2 || wpr > 5)
        return 1;
      // The first block stores all its columns. Later blocks leave out their first word, the x
      // value already held, and go on at the next free column. Two blocks of two words fill
      // columns 0 and 1, then column 2.
      int first_col = blocks == 0 ? 0 : filled;
      int skip = blocks == 0 ? 0 : 1;
      // Keeps the writes below inside the matrix when the elements and the column count disagree.
      if (first_col + wpr - skip > spec->n_data_cols)
        return 1;
      // Labels come from the first block. In a factorized plot the second block is read for them
      // as well, and its labels then replace the first block's.
      bool want_labels =
          labels && (blocks == 0 || (blocks == 1 && spec->plot_type == PLOT_FACTORIZED));
      std::vector<std::string> bl;
      int ok = 0, lab_rows = 0;
      for (int t = 0; t < n; t++) {
        if (!lines.next(&line))
          return 1;
        std::string lab;
        std::vector<std::string> w = row_words(line, &lab);
        if (static_cast<int>(w.size()) != wpr)
          return 1;
        bool complete = true;
        for (int j = skip; j < wpr; j++) {
          double x;
          if (!read_value(w[j], &x))
            return 1;
          complete = complete && std::isfinite(x);
          val[(first_col + j - skip) * n + t] = x;
        }
        // The x value is not stored again, but the row still counts as incomplete if it is
        // missing.
        if (skip) {
          double x;
          complete = complete && read_value(w[0], &x) && std::isfinite(x);
        }
        ok += complete;
        if (want_labels) {
          bl.push_back(lab);
          lab_rows += !lab.empty();
        }
      }
      if (want_labels) {
        marks = bl;
        labelled_rows = lab_rows;
      }
      // The block with the fewest complete rows decides the count for the plot.
      spec->n_ok_obs = std::min(spec->n_ok_obs, ok);
      filled = first_col + wpr - skip;
      blocks++;
      if (!lines.next(&line) || line[0] != 'e')
        return 1;
    }
  }
  // Markers are made only if every row has a label; a partly labelled plot gets none.
  if (labels && labelled_rows == n) {
    spec->markers = static_cast<char **>(g_malloc0(n * sizeof(char *)));
    spec->n_markers = n;
    for (int t = 0; t < n; t++) {
      spec->markers[t] = static_cast<char *>(g_malloc0(16));
      g_strlcpy(spec->markers[t], marks[t].c_str(), 16);
    }
  }
  return 0;
}

// Runs the steps after first_pass in a fixed order: header, elements, literal lines, line
// defaults, data, and then what depends on all of these.
int read_rest(Reader &r, int *pd) {
  PlotSpec *spec = r.spec;
  int traits = plot_type_traits(spec->plot_type);
  // Must come before line_defaults, which looks at aux_data.
  if (spec->plot_type == PLOT_BOXPLOTS)
    read_boxplot_aux(r);
  if (spec->n_obs == 0 && !(traits & PLOT_TRAIT_NO_DATA_OK))
    return 1;
  // Such a plot can be shown but not taken apart: a few types have their size checked, a heatmap
  // gets its matrix, and the result is still a success.
  if (traits & PLOT_TRAIT_NOT_EDITABLE) {
    fputs("read_plotspec_from_file: plot is not editable\n", stderr);
    if (spec->plot_type == PLOT_MULTI_SCATTER || spec->plot_type == PLOT_MULTI_IRF ||
        spec->plot_type == PLOT_MULTI_BASIC)
      check_for_plot_size(spec, r.text.c_str());
    if (spec->plot_type == PLOT_HEATMAP)
      read_heatmap(r);
    return 0;
  }
  check_for_plot_size(spec, r.text.c_str());
  Lines lines(r.text.data(), r.text.size());
  std::string line;
  int err = read_header(r, lines, line, pd);
  if (err)
    return err;
  if (line[0] == '$' && line_starts_heredata(line.c_str(), nullptr)) {
    // The block's rows are read later from data_pos; here they are passed over to reach the plot
    // command.
    while (lines.next(&line) && !starts(line, r.endmark.c_str())) {
    }
    if (!lines.next(&line))
      return 2;
  }
  if (!starts(line, "plot ") && rtrim(line) != "plot") {
    return unhandled_gp_line_error(line.c_str()) ? 1 : 0;
  }
  err = read_elements(r, lines, line);
  if (err)
    return err;
  // The literal lines are worked through once the command has been read, and before the count of
  // those left is used for the roots plot below.
  revisit_literals(spec);
  line_defaults(r);
  // Labelled rows are read at once, because the markers are built while the data are read.
  if (r.may_defer && !r.labelled && spec->n_obs >= PLOT_DEFER_ROWS && spec->n_data_cols > 0) {
    // the window draws from the file: its numbers are read when asked for
    spec->data_deferred = 1;
    spec->n_ok_obs = spec->n_obs;
  } else {
    err = read_data(r, lines);
    if (err)
      return err;
  }
  if (spec->fit_type == PLOT_FIT_NONE) {
    // A fit can be offered for a regular plot of one line with two columns. If the plot is marked
    // as a time series, the dataset must be one as well.
    bool offer = (spec->data || spec->data_deferred) && spec->n_lines == 1 &&
                 spec->plot_type == PLOT_REGULAR && spec->lines[0].n_cols == 2;
    if (offer && (spec->flags & PLOT_FLAG_TIME_SERIES))
      offer = r.dset &&
              (r.dset->structure == DS_TIME_SERIES || r.dset->structure == DS_SPECIAL_TIME_SERIES);
    if (!offer)
      spec->fit_type = PLOT_FIT_NA;
  }
  // Eight lines still literal identify the old form. They are replaced by the matching settings of
  // the PlotSpec.
  if (spec->plot_type == PLOT_ROOTS && spec->n_literal == 8) {
    fputs("old roots plot: fixing\n", stderr);
    for (int i = 0; i < spec->n_literal; i++)
      g_free(spec->literal_lines[i]);
    g_free(spec->literal_lines);
    spec->literal_lines = nullptr;
    spec->n_literal = 0;
    spec->flags |= PLOT_FLAG_POLAR | PLOT_FLAG_X_ZERO_AXIS | PLOT_FLAG_Y_ZERO_AXIS;
    spec->border = 0;
    spec->key_pos = GP_KEY_NONE;
    g_strlcpy(spec->x_tics, "none", 64);
    g_strlcpy(spec->y_tics, "none", 64);
  }
  return 0;
}

} // namespace

namespace {

int real_read_file(PlotSpec *spec, const Dataset *dset, int *corrupt, int *pd, int *map_w,
                   int *map_h, bool may_defer) {
  if (!spec)
    return E_DATA;
  // A spec that already has lines has been read, and is left as it is. plotspec_load_data needs a
  // fresh one for this reason.
  if (spec->n_lines > 0)
    return 0;
  if (corrupt)
    *corrupt = 0;
  if (vemzo_check_input_file(spec->plot_file) != 0)
    return E_FOPEN;
  Reader r;
  r.spec = spec;
  r.dset = dset;
  r.corrupt = corrupt;
  r.may_defer = may_defer;
  // read straight into the reader's text: a large file is not copied twice
  FILE *fp = vemzo_fopen(spec->plot_file, "rb");
  bool ok = fp != nullptr;
  if (ok) {
    char chunk[1 << 16];
    size_t n;
    if (fseek(fp, 0, SEEK_END) == 0) {
      long size = ftell(fp);
      rewind(fp);
      if (size > 0) {
        r.text.resize(static_cast<size_t>(size));
        // Shrinks the text to what was really read. The loop below takes anything beyond, and the
        // whole file if its size cannot be had.
        r.text.resize(fread(r.text.data(), 1, r.text.size(), fp));
      }
    }
    while ((n = fread(chunk, 1, sizeof chunk, fp)) > 0)
      r.text.append(chunk, n);
    ok = !ferror(fp);
    fclose(fp);
  }
  if (!ok) {
    vemzo_errmsg_sprintf("Couldn't read %s", spec->plot_file);
    return E_FOPEN;
  }
  // The number parsing in sscanf and strtod needs '.' as the decimal point whatever the user's
  // locale. The pop must follow on every path, so nothing may return between the two calls.
  vemzo_push_c_numeric_locale();
  first_pass(r, map_w, map_h);
  int err = spec->plot_type == PLOT_GEOPLOT ? 0 : read_rest(r, pd);
  vemzo_pop_c_numeric_locale();
  if (err)
    fprintf(stderr, "read_plotspec_from_file: err = %d\n", err);
  return err;
}

} // namespace

// Scans for the two regression comments without building a PlotSpec. Returns null if the file
// cannot be opened or either series does not match the dataset. The caller owns the list and frees
// it with g_free.
int *plotfile_regression_list(const char *fname, const Dataset *dset) {
  FILE *fp = fname != nullptr ? vemzo_fopen(fname, "r") : nullptr;
  if (fp == nullptr)
    return nullptr;
  int x = -1, y = -1;
  char line[512];
  while (fgets(line, sizeof line, fp) != nullptr) {
    if (strncmp(line, "# X = ", 6) == 0)
      x = reg_member(dset, line + 6);
    else if (strncmp(line, "# Y = ", 6) == 0)
      y = reg_member(dset, line + 6);
  }
  fclose(fp);
  if (x <= 0 || y <= 0)
    return nullptr;
  int *list = static_cast<int *>(g_malloc(4 * sizeof(int)));
  list[0] = 3;
  list[1] = y;
  list[2] = 0;
  list[3] = x;
  return list;
}

int plotspec_read_file(PlotSpec *spec, const Dataset *dset, int *corrupt, int *pd, int *map_w,
                       int *map_h) {
  return real_read_file(spec, dset, corrupt, pd, map_w, map_h, false);
}

// A large unlabelled plot comes back with data_deferred set and no data matrix; call
// plotspec_load_data before using the numbers.
int plotspec_read_file_deferred(PlotSpec *spec, const Dataset *dset, int *corrupt, int *pd,
                                int *map_w, int *map_h) {
  return real_read_file(spec, dset, corrupt, pd, map_w, map_h, true);
}

// Reads the file a second time into a temporary spec and takes over only its numbers, so edits
// made to spec in the meantime are kept. On failure spec stays deferred. Without deferred data it
// does nothing and returns 0.
int plotspec_load_data(PlotSpec *spec, const Dataset *dset) {
  if (!spec)
    return E_DATA;
  if (!spec->data_deferred)
    return 0;
  PlotSpec *full = plotspec_new();
  if (!full)
    return E_ALLOC;
  g_strlcpy(full->plot_file, spec->plot_file, sizeof full->plot_file);
  int err = real_read_file(full, dset, nullptr, nullptr, nullptr, nullptr, false);
  // The file may have been rewritten since the first read. The matrix must have the rows and
  // columns that the spec's lines were built for.
  if (!err &&
      (full->n_obs != spec->n_obs || full->n_data_cols != spec->n_data_cols || !full->data)) {
    vemzo_errmsg_sprintf("%s: the plot's data have changed since it was read", spec->plot_file);
    err = E_DATA;
  }
  if (!err) {
    spec->data = full->data;
    // The matrix now belongs to spec, so it is detached before the temporary spec is destroyed.
    full->data = nullptr;
    spec->n_ok_obs = full->n_ok_obs;
    spec->data_deferred = 0;
  }
  plotspec_destroy(full);
  return err;
}
