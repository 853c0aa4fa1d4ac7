// Figures: the plot files that estimators and tests leave (correlograms,
// periodograms, CUSUM and QLR paths, forecasts with bands) written from x
// values, curves, bands and reference lines, one panel or several.
#include <vemzo/plot.h>

#include <vemzo/errors.h>
#include <vemzo/libvemzo.h>
#include <vemzo/numlocale.h>
#include <vemzo/plotcolor.h>

#include <algorithm>
#include <cstring>

namespace {

// Double quotes would end the string early and a newline would split the command, so both are
// dropped, as are backquotes, which gnuplot runs as shell commands.
void put_title(FILE *fp, const std::string &s) {
  fputc('"', fp);
  for (char c : s)
    if (c != '"' && c != '`' && c != '\n')
      fputc(c, fp);
  fputc('"', fp);
}

// A title for an element list: double quotes become single ones.
std::string quoted(const std::string &s) {
  // Backquotes stay in here; write_panel drops them when it prints the finished element.
  std::string q = "\"";
  for (char c : s)
    q += c == '"' ? '\'' : c;
  return q + "\"";
}

void put_label_setting(FILE *fp, const char *what, const std::string &s) {
  if (s.empty())
    return;
  fprintf(fp, "set %s ", what);
  put_title(fp, s);
  fputc('\n', fp);
}

void put_range(FILE *fp, const char *axis, double lo, double hi) {
  // NaN marks an end that gnuplot chooses itself: lo = 0 with hi = NaN gives "[0:*]", and two NaNs
  // write no line at all.
  if (std::isnan(lo) && std::isnan(hi))
    return;
  fprintf(fp, "set %s [", axis);
  if (std::isnan(lo))
    fputc('*', fp);
  else
    plot_put_number(fp, lo);
  fputc(':', fp);
  if (std::isnan(hi))
    fputc('*', fp);
  else
    plot_put_number(fp, hi);
  fputs("]\n", fp);
}

int check_panel(const PlotPanel &p) {
  // The length of x is the measure for the whole panel, because write_panel indexes curves, bands
  // and markers with the same t and does no bounds check.
  size_t n = p.x.size();
  if (n == 0) {
    vemzo_errmsg_set("plot: there are no values to plot");
    return E_DATA;
  }
  for (const auto &c : p.curves)
    if (c.y.size() != n) {
      vemzo_errmsg_set("plot: a curve has a different number of values than x");
      return E_DATA;
    }
  for (const auto &b : p.bands)
    if (b.lo.size() != n || b.hi.size() != n) {
      vemzo_errmsg_set("plot: a band has a different number of values than x");
      return E_DATA;
    }
  if (!p.markers.empty() && p.markers.size() != n) {
    vemzo_errmsg_set("plot: the labels do not match the values");
    return E_DATA;
  }
  return 0;
}

void put_marker(FILE *fp, const PlotPanel &p, size_t t) {
  // The label trails the row as a gnuplot comment, so it does not alter the drawing; a newline
  // inside it would start a false data row.
  if (p.markers.empty())
    return;
  fputs(" # ", fp);
  for (char c : p.markers[t])
    if (c != '`' && c != '\n')
      fputc(c, fp);
}

// gnuplot keeps settings from one panel of a multiplot to the next: a panel
// after the first starts from what a panel sets when it sets nothing, so an
// automatic range or an empty title is not the previous panel's.
void reset_panel_settings(FILE *fp) {
  // The last two settings undo what a panel with a y2 curve switched on.
  fputs("unset title\nunset xlabel\nunset ylabel\nset autoscale x\nset autoscale y\n"
        "set ytics mirror\nunset y2tics\n",
        fp);
}

void write_panel(FILE *fp, const PlotPanel &p, bool first) {
  if (!first)
    reset_panel_settings(fp);
  put_label_setting(fp, "title", p.title);
  put_label_setting(fp, "xlabel", p.xlabel);
  put_label_setting(fp, "ylabel", p.ylabel);
  put_range(fp, "xrange", p.xmin, p.xmax);
  put_range(fp, "yrange", p.ymin, p.ymax);
  bool y2 = false;
  for (const auto &c : p.curves)
    y2 = y2 || c.y2;
  if (y2)
    fputs("set ytics nomirror\nset y2tics\n", fp);
  if (!p.bands.empty())
    fputs("set style fill solid 0.4\n", fp);
  // elements: bands first (drawn underneath), then curves, then reference lines
  std::vector<std::string> elems;
  // The counter moves on for curves with their own line_type too: types 0, 5, 0 come out as lt 1,
  // 5, 3.
  int lt = 1;
  for (const auto &b : p.bands) {
    std::string e = "'-' using 1:2:3 ";
    e += b.title.empty() ? "notitle" : "title " + quoted(b.title);
    char rgb[12];
    e += std::string(" w filledcurve lc rgb \"") + print_rgb_hash(rgb, get_shadecolor()) + "\"";
    elems.push_back(e);
  }
  for (const auto &c : p.curves) {
    std::string e = "'-' using 1:2";
    if (c.y2)
      e += " axes x1y2";
    e += c.title.empty() ? " notitle" : " title " + quoted(c.title);
    e += " w " + c.style + " lt " + std::to_string(c.line_type > 0 ? c.line_type : lt);
    lt++;
    elems.push_back(e);
  }
  for (const auto &h : p.hlines) {
    char buf[40];
    // A decimal comma would turn 0.5 into two plot elements, "0" and "5".
    vemzo_push_c_numeric_locale();
    snprintf(buf, sizeof buf, "%.10g", h.y);
    vemzo_pop_c_numeric_locale();
    // A reference line is a constant expression, not a '-' element, so it gets no data block
    // below.
    std::string e = buf;
    e += h.title.empty() ? " notitle" : " title " + quoted(h.title);
    e += " w lines lt 0";
    elems.push_back(e);
  }
  fputs("plot \\\n", fp);
  for (size_t i = 0; i < elems.size(); i++) {
    for (char c : elems[i])
      if (c != '`')
        fputc(c, fp);
    fputs(i + 1 < elems.size() ? ", \\\n" : "\n", fp);
  }
  size_t n = p.x.size();
  // gnuplot reads the inline blocks in the order of the '-' elements, so these loops must run as
  // the ones above did, bands before curves, with "e" ending each block.
  for (const auto &b : p.bands) {
    for (size_t t = 0; t < n; t++) {
      plot_put_number(fp, p.x[t]);
      fputc(' ', fp);
      plot_put_number(fp, b.lo[t]);
      fputc(' ', fp);
      plot_put_number(fp, b.hi[t]);
      fputc('\n', fp);
    }
    fputs("e\n", fp);
  }
  for (const auto &c : p.curves) {
    for (size_t t = 0; t < n; t++) {
      plot_put_number(fp, p.x[t]);
      fputc(' ', fp);
      plot_put_number(fp, c.y[t]);
      put_marker(fp, p, t);
      fputc('\n', fp);
    }
    fputs("e\n", fp);
  }
}

} // namespace

int plot_figure_write(const PlotFigure &fig, const std::string &output) {
  // With plots turned off even a malformed figure counts as success, since no check has run yet.
  if (vemzo_no_plots())
    return 0;
  if (fig.panels.empty()) {
    vemzo_errmsg_set("plot: there is nothing to plot");
    return E_DATA;
  }
  // Every panel is checked before the file is opened, so a bad one leaves nothing half written.
  for (const auto &p : fig.panels)
    if (int err = check_panel(p))
      return err;
  // the figure's own settings go to gnuplot unchecked otherwise
  std::string lit;
  for (const auto &l : fig.literal)
    lit += l + "\n";
  if (int err = plot_text_check_safe(lit.data(), lit.size(), "plot settings"))
    return err;
  // The terminal line is written on opening, so the size must be known first: 1000 x values with
  // two curves and a band count as 3000. A dense figure avoids the cairo terminals for PNG and
  // EPS.
  long points = 0;
  for (const auto &p : fig.panels)
    points += static_cast<long>(p.x.size()) * static_cast<long>(p.curves.size() + p.bands.size());
  int err = 0;
  PlotFile *pf =
      plot_file_open_ex(fig.type, points >= PLOT_DENSE_POINTS ? unsigned{PLOT_FLAG_DENSE} : 0u,
                        nullptr, output, &err);
  if (!pf)
    return err;
  FILE *fp = plot_file_stream(pf);
  // Nothing returns between this push and its pop, which keeps the locale balanced.
  vemzo_push_c_numeric_locale();
  if (fig.pd > 0)
    fprintf(fp, "# timeseries %d\n", fig.pd);
  if (!fig.literal.empty()) {
    fprintf(fp, "# literal lines = %d\n", static_cast<int>(fig.literal.size()));
    for (const auto &l : fig.literal)
      fprintf(fp, "%s\n", l.c_str());
  }
  if (fig.panels.size() > 1) {
    // Rows are rounded up: 5 panels in 2 columns give a 3,2 layout, and a columns value of 0
    // becomes 1.
    const int n = static_cast<int>(fig.panels.size());
    const int cols = std::clamp(fig.columns, 1, n);
    fprintf(fp, "set multiplot layout %d,%d\n", (n + cols - 1) / cols, cols);
  }
  for (size_t i = 0; i < fig.panels.size(); i++)
    write_panel(fp, fig.panels[i], i == 0);
  if (fig.panels.size() > 1)
    fputs("unset multiplot\n", fp);
  vemzo_pop_c_numeric_locale();
  // Failed writes to the stream surface here, where the close checks it, and pf is freed whatever
  // the result.
  return plot_file_close(pf, 0);
}
