// The filter dialog's plots: the filtered series against the original, the
// frequency response of the HP and Butterworth filters, the Butterworth
// poles and the weights of the weighted polynomial trend.
#include <cmath>
#include <vector>

#include <glib/gi18n.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/matrix.h>
#include <vemzo/numlocale.h>
#include <vemzo/plot.h>
#include <vemzo/tsa.h>

#include "commands/gui_plots.h"
#include "dialogs/filters.h"

namespace {

// Holds the C numeric locale for as long as the object lives, so the numbers printed into a plot
// file get a period as decimal point whatever the user's locale. The destructor restores the
// locale on every return path; copying is deleted because a second destructor would pop once too
// often.
struct CNumericScope {
  CNumericScope() { vemzo_push_c_numeric_locale(); }
  ~CNumericScope() { vemzo_pop_c_numeric_locale(); }
  CNumericScope(const CNumericScope &) = delete;
  CNumericScope &operator=(const CNumericScope &) = delete;
};

// One inline data row per observation of the filter's range.
void print_gp_filter_data(const FilterInfo *fi, const std::vector<double> &x, const double *y,
                          FILE *fp) {
  // Both ends are inclusive, and x and y are indexed by dataset observation, not by offset from
  // t1. A NaN or infinite value keeps its row with "?" in place of the number.
  for (int t = fi->t1; t <= fi->t2; t++) {
    if (std::isfinite(y[t])) {
      fprintf(fp, "%.10g %.10g\n", x[t], y[t]);
    } else {
      fprintf(fp, "%.10g ?\n", x[t]);
    }
  }
}

// Gnuplot reads the '-' blocks in the order the plot command names them, so the original's rows
// must be written before the smoothed ones, each block closed by a line starting with "e".
void two_curve_plot(const FilterInfo *fi, const std::vector<double> &xv, const double *x,
                    const double *smooth, FILE *fp) {
  char *t1 = g_strdup_printf(_("%s (original data)"), fi->vname);
  char *t2 = g_strdup_printf(_("%s (smoothed)"), fi->vname);
  fprintf(fp, "plot '-' using 1:2 title '%s' w lines, \\\n '-' using 1:2 title '%s' w lines\n", t1,
          t2);
  g_free(t1);
  g_free(t2);
  print_gp_filter_data(fi, xv, x, fp);
  fputs("e , \\\n", fp);
  print_gp_filter_data(fi, xv, smooth, fp);
  fputs("e\n", fp);
}

// Has to be called before the plot command is written, since gnuplot applies a set line only to
// later plots.
void put_key_line(bool due, FILE *fp) {
  if (due) {
    fprintf(fp, "set key %s\n", gp_keyspec_to_string(GP_KEY_LEFT_TOP));
  }
}

} // namespace

// Draws one of four layouts: series with trend above and cycle below, the fractional difference
// alone, series with trend, or the cycle alone. x, out1 and out2 are all indexed by dataset
// observation; FILTER_FD takes its result from out1, which must then be set.
void filter_series_plot(const FilterInfo *fi, const Dataset *dset, const double *x,
                        const double *out1, const double *out2) {
  const unsigned g = fi->graph_opt;
  const bool both = (g & FILTER_GRAPH_SMOOTHED) && (g & FILTER_GRAPH_CYCLE) && out1 != nullptr &&
                    out2 != nullptr && fi->kind != FILTER_FD;
  if (dset == nullptr || dset->obs_count <= 0) {
    return;
  }
  // Sized for the whole dataset rather than the filter's range, so one index t serves both xv and
  // the data arrays.
  std::vector<double> xv(dset->obs_count);
  for (int t = 0; t < dset->obs_count; t++) {
    xv[t] = plot_time_x(dset, t);
  }
  CNumericScope c;
  int err = 0;
  PlotFile *pf = both ? plot_file_open(PLOT_MULTI_BASIC, "", &err)
                      : plot_file_open_ex(PLOT_REGULAR, PLOT_FLAG_LETTERBOX, nullptr, "", &err);
  if (pf == nullptr) {
    return; // no plot, and no message: the dialog's other work goes on
  }
  FILE *fp = plot_file_stream(pf);
  const int pd = dset->frequency;
  if (!both) {
    fprintf(fp, "# timeseries %d (letterbox)\n", pd);
  }
  // Short quarterly or monthly ranges get a major tick at each whole x unit, with minor ticks per
  // period. With monthly data, t2 - t1 = 95 still qualifies and 96 does not.
  if ((pd == 4 && fi->t2 - fi->t1 < 32) || (pd == 12 && fi->t2 - fi->t1 < 96)) {
    fprintf(fp, "set xtics nomirror 0,1\nset mxtics %d\n", pd);
  }
  // A series that ends higher than it starts tends to leave the upper left corner free for the
  // key. If either end value is NaN the comparison is false and the key stays at its default
  // place.
  const bool key_due = (g & FILTER_GRAPH_SMOOTHED) && x[fi->t2] > x[fi->t1];
  // The axis spans the dataset's sample, not fi->t1 to fi->t2, widened to whole units: 1990.25 to
  // 2001.5 gives [1990:2002].
  fprintf(fp, "set xrange [%g:%g]\n", std::floor(xv[dset->sample_first]),
          std::ceil(xv[dset->sample_last]));
  if (both) {
    fputs("set size 1.0,1.0\nset multiplot\nset size 1.0,0.60\n", fp);
    fputs("set origin 0.0,0.4\n", fp);
    put_key_line(key_due, fp);
    two_curve_plot(fi, xv, x, out1, fp);
    fputs("set size 1.0,0.38\n", fp);
    fputs("set origin 0.0,0.0\n", fp);
    // Set only after the upper plot has been written, so the zero line appears in the cycle panel
    // alone.
    fputs("set xzeroaxis\n", fp);
    char *t = g_strdup_printf(_("Cyclical component of %s"), fi->vname);
    fprintf(fp, "plot '-' using 1:2 title '%s' w lines\n", t);
    g_free(t);
    print_gp_filter_data(fi, xv, out2, fp);
    fputs("e\n", fp);
    fputs("unset multiplot\n", fp);
  } else if (fi->kind == FILTER_FD) {
    char *t = g_strdup_printf("fracdiff(%s, %g)", fi->vname, fi->lambda);
    fprintf(fp, "plot '-' using 1:2 title '%s' w lines\n", t);
    g_free(t);
    print_gp_filter_data(fi, xv, out1, fp);
    fputs("e\n", fp);
  } else if ((g & FILTER_GRAPH_SMOOTHED) && out1 != nullptr) {
    put_key_line(key_due, fp);
    two_curve_plot(fi, xv, x, out1, fp);
  } else if (out2 != nullptr) {
    char *t = fi->kind == FILTER_BK
                  ? g_strdup_printf(_("Baxter-King component of %s at frequency %d to %d"),
                                    fi->vname, fi->bk_lower, fi->bk_upper)
                  : g_strdup_printf(_("Cyclical component of %s"), fi->vname);
    fprintf(fp, "set title '%s'\n", t);
    g_free(t);
    fputs("set xzeroaxis\n", fp);
    fputs("plot '-' using 1:2 title '' w lines\n", fp);
    print_gp_filter_data(fi, xv, out2, fp);
    fputs("e\n", fp);
  }
  gui_graph_handler(plot_file_close(pf, 0));
}

// Returns an error only when the gain matrix or the plot file can't be had. A failure on closing
// goes to gui_graph_handler instead, and the result is still 0.
int filter_gain_plot(const FilterInfo *fi) {
  const bool bw = fi->kind == FILTER_BW;
  // The cutoff is kept in degrees: 90 becomes 1.5708 radians here and "0.50π" in the title.
  const double w = fi->cutoff * M_PI / 180.0;
  Matrix *gain = bw ? butterworth_gain(fi->order, w, 0) : hp_gain(fi->lambda, 0);
  if (gain == nullptr) {
    return E_ALLOC;
  }
  CNumericScope c;
  int err = 0;
  PlotFile *pf = plot_file_open(PLOT_REGULAR, "", &err);
  if (pf == nullptr) {
    // The matrix belongs to this function, so this early return has to free it as well.
    vemzo_matrix_free(gain);
    return err;
  }
  FILE *fp = plot_file_stream(pf);
  fputs("set xrange [0:3.1416]\n", fp);
  fputs("set yrange [0:1.1]\n", fp);
  char *title = bw ? g_strdup_printf("%s (n = %d, %s %.2fπ)", _("Gain for Butterworth filter"),
                                     fi->order, _("nominal cutoff"), fi->cutoff / 180.0)
                   : g_strdup_printf(_("Gain for H-P filter (lambda = %g)"), fi->lambda);
  fprintf(fp, "set title \"%s\"\n", title);
  g_free(title);
  fprintf(fp, "# literal lines = %d\n", bw ? 2 : 1);
  fputs("set xtics (\"0\" 0, \"π/4\" pi/4, \"π/2\" pi/2, \"3π/4\" 3*pi/4, \"π\" pi)\n", fp);
  if (bw) {
    fprintf(fp, "set arrow from %g,0 to %g,1.1 nohead\n", w, w);
  }
  fputs("plot \\\n", fp);
  fputs("'-' using 1:2 notitle w lines\n", fp);
  for (int i = 0; i < gain->rows; i++) {
    // The matrix is stored by column: frequency first, then gain. With 100 rows, row 3 reads
    // val[3] and val[103].
    fprintf(fp, "%.5f %.5f\n", gain->val[i], gain->val[gain->rows + i]);
  }
  fputs("e\n", fp);
  vemzo_matrix_free(gain);
  err = plot_file_close(pf, 0);
  gui_graph_handler(err);
  return 0;
}

int butterworth_poles_plot(const FilterInfo *fi) {
  CNumericScope c;
  int err = 0;
  PlotFile *pf = plot_file_open(PLOT_ROOTS, "", &err);
  if (pf == nullptr) {
    return err;
  }
  FILE *fp = plot_file_stream(pf);
  char *title =
      g_strdup_printf(_("Butterworth poles (n = %d, cutoff = %d degrees)"), fi->order, fi->cutoff);
  fprintf(fp, "set title \"%s\"\n", title);
  g_free(title);
  fputs("unset border\nunset key\nset xzeroaxis\nset yzeroaxis\nunset xtics\nunset ytics\n"
        "set size square\nset polar\n",
        fp);
  // In polar mode the constant 1.0 draws the unit circle, against which the poles are seen.
  fputs("plot 1.0 w lines, \\\n'-' w points pt 7\n", fp);
  for (int k = 1; k <= fi->order; k++) {
    double re, im;
    butterworth_pole(k, fi->order, fi->cutoff, &re, &im);
    // Polar mode expects angle and radius, so a pole at re = 0, im = 0.5 is written as 1.5708 0.5.
    // The Cartesian pair after "#" is a comment to gnuplot.
    fprintf(fp, "%g %g # %.4f,%.4f\n", std::atan2(im, re), std::sqrt(re * re + im * im), re, im);
  }
  fputs("e\n", fp);
  gui_graph_handler(plot_file_close(pf, 0));
  return 0;
}

// Covers the dataset's current sample, not the filter's range: a sample from 10 to 59 gives T = 50
// and an x axis from 0 to 49.
int poly_weights_plot(const FilterInfo *fi, const Dataset *dset) {
  const int T = dset->sample_last - dset->sample_first + 1;
  if (T < 1) {
    return E_DATA;
  }
  std::vector<double> w(T);
  // Computed before the plot file is opened, so an error here leaves no file to close.
  if (int err = poly_weights(w.data(), T, fi->lambda, fi->midfrac, fi->wscheme)) {
    return err;
  }
  CNumericScope c;
  int err = 0;
  PlotFile *pf = plot_file_open(PLOT_REGULAR, "", &err);
  if (pf == nullptr) {
    return err;
  }
  FILE *fp = plot_file_stream(pf);
  // The upper y limit follows lambda with a tenth to spare: lambda 5 gives 5.5.
  fprintf(fp, "set xrange [0:%d]\nset yrange [0.8:%g]\n", T - 1, 1.1 * fi->lambda);
  fputs("set key left top\n", fp);
  fprintf(fp, "plot '-' using 1:2 title '%s' w lines\n", _("weight"));
  for (int t = 0; t < T; t++) {
    fprintf(fp, "%d %.10g\n", t, w[t]);
  }
  fputs("e\n", fp);
  gui_graph_handler(plot_file_close(pf, 0));
  return 0;
}
