// The plots of the system windows: impulse responses (one pair, or all in a
// grid) with bootstrap bands, variance decompositions, the inverse roots, the
// error-correction terms of a VECM and the residuals of any system.
#include <vemzo/calendar.h>
#include <vemzo/errors.h>
#include <vemzo/plot.h>
#include <vemzo/system.h>
#include <vemzo/systools.h>
#include <vemzo/uservar.h>
#include <vemzo/var.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>

namespace {

using MatrixPtr = std::unique_ptr<Matrix, void (*)(Matrix *)>;

// Ties the matrix to vemzo_matrix_free, so that each early return releases it. A null matrix is
// fine, since unique_ptr does not call its deleter for null.
MatrixPtr hold(Matrix *m) {
  return MatrixPtr(m, vemzo_matrix_free);
}

double at(const Matrix *m, int i, int j) {
  return m->val[j * m->rows + i];
}

// The pointer belongs to the dataset and is not to be freed. A null dataset, or a number outside
// its series, gives "?" in place of a name.
const char *var_name(const VarSystem *var, const Dataset *dset, int i) {
  int v = vemzo_VAR_get_variable_number(var, i);
  return dset && v >= 0 && v < dset->series_count ? dset->series_names[v] : "?";
}

// Quotes for a gnuplot title: the double quote and the backslash cannot appear.
std::string gp_quoted(const std::string &s) {
  // Backquotes are dropped too because gnuplot substitutes command output for them inside double
  // quotes, and a newline would cut the command short. The title a"b comes out as "ab".
  std::string out = "\"";
  for (char c : s)
    if (c != '"' && c != '\\' && c != '`' && c != '\n')
      out += c;
  return out + "\"";
}

// The response with its band (columns 0..2 of a band matrix, or the
// response alone when band is NULL) in the current panel of fp.
void write_irf_panel(FILE *fp, const std::string &title, const std::vector<double> &resp,
                     const Matrix *band, OptionFlags bars) {
  const int h = static_cast<int>(resp.size());
  fprintf(fp, "set title %s\n", gp_quoted(title).c_str());
  // Periods run from 0 to h - 1, with half a period of margin on both sides: 20 periods give the
  // range -0.5 to 19.5.
  fputs("set xlabel \"periods\"\nset xrange [-0.5:", fp);
  plot_put_number(fp, h - 0.5);
  fputs("]\nset xzeroaxis\n", fp);
  // Each '-' in a plot command reads one inline data block ended by "e", in the order the clauses
  // stand. The band is named first and so must be written first; the line is then drawn on top of
  // it.
  if (band && !bars)
    fputs("set style fill solid 0.4\nplot '-' using 1:2:3 notitle w filledcurve lc rgb "
          "\"#c8c8ff\", '-' using 1:2 notitle w lines lt 1\n",
          fp);
  else if (band)
    fputs("plot '-' using 1:2:3:4 notitle w yerrorbars lt 2, '-' using 1:2 notitle w lines lt 1\n",
          fp);
  else
    fputs("plot '-' using 1:2 notitle w lines lt 1\n", fp);
  // The columns must match the using clause: a filled band takes period, low and high, while error
  // bars need the response itself between the period and the low value.
  if (band) {
    for (int t = 0; t < h; t++) {
      fprintf(fp, "%d ", t);
      if (bars) {
        plot_put_number(fp, resp[t]);
        fputc(' ', fp);
      }
      plot_put_number(fp, at(band, t, 1));
      fputc(' ', fp);
      plot_put_number(fp, at(band, t, 2));
      fputc('\n', fp);
    }
    fputs("e\n", fp);
  }
  for (int t = 0; t < h; t++) {
    fprintf(fp, "%d ", t);
    plot_put_number(fp, resp[t]);
    fputc('\n', fp);
  }
  fputs("e\n", fp);
}

// The response of targ to shock, and its band when alpha asks for one.
int irf_pair(const VarSystem *var, int targ, int shock, int horizon, double alpha,
             const Dataset *dset, std::vector<double> &resp, MatrixPtr &band) {
  int err = 0;
  // An alpha outside the open interval from 0 to 1 means that no band is wanted; band then stays
  // null and the bootstrap is not run.
  if (alpha > 0 && alpha < 1) {
    // The 0 leaves the number of replications to the library setting. Column 0 of the result
    // already holds the point response, so no second call is needed.
    band = hold(vemzo_VAR_get_irf_band(var, targ, shock, horizon, alpha, 0, dset, &err));
    if (!band)
      return err ? err : E_DATA;
    resp.resize(horizon);
    for (int t = 0; t < horizon; t++)
      resp[t] = at(band.get(), t, 0);
    return 0;
  }
  MatrixPtr m = hold(vemzo_VAR_get_impulse_responses(var, shock, horizon, &err));
  if (!m)
    return err ? err : E_DATA;
  // The plain response call is given the shock but not the target, so the target has to be checked
  // here before it is used as a column index.
  if (targ < 0 || targ >= m->cols) {
    vemzo_errmsg_set("impulse responses: no such target variable");
    return E_INVARG;
  }
  resp.resize(horizon);
  for (int t = 0; t < horizon; t++)
    resp[t] = at(m.get(), t, targ);
  return 0;
}

std::string irf_title(const VarSystem *var, const Dataset *dset, int targ, int shock) {
  return std::string("response of ") + var_name(var, dset, targ) + " to a shock in " +
         var_name(var, dset, shock);
}

int check_var(const VarSystem *var) {
  if (!var || var->n_equations < 1 || !var->detail) {
    vemzo_errmsg_set("the system has not been estimated");
    return E_DATA;
  }
  return 0;
}

// Residuals of the record and the names of its equations, over its range.
int residual_setup(const void *p, int ci, const Dataset *dset, MatrixPtr &U, int &t1,
                   std::vector<std::string> &names) {
  // U takes ownership at once, so it is released on the error paths as well. Callers can rely on a
  // non-null U and dataset after a zero return.
  U = hold(system_residual_matrix(p, ci));
  if (!U || !dset) {
    vemzo_errmsg_set("the system has no residuals");
    return E_DATA;
  }
  // p is untyped and ci alone decides which record it is read as, so passing the wrong command
  // word would misread memory.
  if (ci == CMD_VAR || ci == CMD_VECM) {
    const auto *var = static_cast<const VarSystem *>(p);
    int t2 = 0;
    vemzo_var_get_sample(var, &t1, &t2);
    for (int i = 0; i < U->cols; i++)
      names.push_back(var_name(var, dset, i));
  } else {
    const auto *sys = static_cast<const EquationSystem *>(p);
    t1 = sys->sample_first;
    for (int i = 0; i < U->cols; i++) {
      // A list holds its length in element 0, so l[1] is its first series, which names the
      // equation. A missing or empty list gives "?".
      const int *l = i < sys->n_equations ? sys->equation_lists[i] : nullptr;
      int v = l && l[0] > 0 ? l[1] : -1;
      names.push_back(v >= 0 && v < dset->series_count ? dset->series_names[v] : "?");
    }
  }
  // Later code reads the time axis for t1 to t1 + rows - 1, so a dataset that was shortened after
  // estimation is refused. A start of 4 with 96 residuals needs at least 100 observations.
  if (t1 < 0 || t1 + U->rows > dset->obs_count) {
    vemzo_errmsg_set("the system's sample does not fit the dataset");
    return E_DATA;
  }
  return 0;
}

// Fills just the x values. The curves added by the caller must hold T values each, in the same
// order.
PlotPanel time_panel(const Dataset *dset, int t1, int T) {
  PlotPanel p;
  for (int t = 0; t < T; t++)
    p.x.push_back(plot_time_x(dset, t1 + t));
  return p;
}

// Storage by column makes column j one contiguous run, so two pointers are enough to copy it.
std::vector<double> column(const Matrix *m, int j) {
  return std::vector<double>(m->val + j * m->rows, m->val + (j + 1) * m->rows);
}

} // namespace

// The responses are computed before the plot file is opened, so a failed estimate or bootstrap
// leaves no half-written plot behind.
int vemzo_VAR_plot_impulse_response(const VarSystem *var, int targ, int shock, int horizon,
                                    double alpha, const Dataset *dset, OptionFlags opt) {
  if (int err = check_var(var))
    return err;
  std::vector<double> resp;
  MatrixPtr band = hold(nullptr);
  if (int err = irf_pair(var, targ, shock, horizon, alpha, dset, resp, band))
    return err;
  int err = 0;
  PlotFile *pf = plot_file_open(PLOT_IRF, "", &err);
  if (!pf)
    return err;
  FILE *fp = plot_file_stream(pf);
  // A comment line for gnuplot: alpha = 0.1 is written as a 90 percent band.
  if (band)
    fprintf(fp, "# %g percent band\n", 100 * (1 - alpha));
  // Any nonzero opt selects error bars; zero gives the shaded band. Without a band it has no
  // effect.
  write_irf_panel(fp, irf_title(var, dset, targ, shock), resp, band.get(), opt);
  return plot_file_close(pf, 0);
}

int vemzo_VAR_plot_multiple_irf(const VarSystem *var, int horizon, double alpha,
                                const Dataset *dset, OptionFlags opt) {
  if (int err = check_var(var))
    return err;
  const int n = var->n_equations;
  // Entry i * n + j is the response of variable i to shock j, and bands grows in the same order so
  // that the two can share an index.
  std::vector<std::vector<double>> resp(n * n);
  std::vector<MatrixPtr> bands;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      // The empty holder has to be in place before the call, which fills it by reference. With a
      // band, each pair runs its own bootstrap, so three variables mean nine of them.
      bands.push_back(hold(nullptr));
      if (int err = irf_pair(var, i, j, horizon, alpha, dset, resp[i * n + j], bands.back()))
        return err;
    }
  int err = 0;
  PlotFile *pf = plot_file_open(PLOT_MULTI_IRF, "", &err);
  if (!pf)
    return err;
  FILE *fp = plot_file_stream(pf);
  fprintf(fp, "set multiplot layout %d,%d\n", n, n);
  for (int i = 0; i < n * n; i++) {
    // Settings persist between the panels of a multiplot, so the previous title is cleared and the
    // vertical scale is freed to fit the next response.
    if (i > 0)
      fputs("unset title\nset autoscale y\n", fp);
    // The grid is filled row by row, with targets down and shocks across: for n = 3, panel 5 is
    // the response of variable 1 to shock 2, counted from 0.
    write_irf_panel(fp, irf_title(var, dset, i / n, i % n), resp[i], bands[i].get(), opt);
  }
  fputs("unset multiplot\n", fp);
  return plot_file_close(pf, 0);
}

int vemzo_VAR_plot_FEVD(const VarSystem *var, int targ, int horizon, const Dataset *dset,
                        OptionFlags opt) {
  if (int err = check_var(var))
    return err;
  int err = 0;
  MatrixPtr D = hold(vemzo_VAR_get_fcast_decomp(var, targ, horizon, &err));
  if (!D)
    return err ? err : E_DATA;
  const int n = D->cols;
  const std::string title =
      std::string("forecast variance decomposition for ") + var_name(var, dset, targ);
  // With no option set the shares are drawn as lines through the figure writer. Otherwise the
  // gnuplot commands for stacked bars are written directly.
  if (!opt) {
    PlotFigure fig;
    fig.type = PLOT_REGULAR;
    PlotPanel p;
    p.title = title;
    p.xlabel = "periods";
    // Forecast steps start at 1, unlike the impulse response plots, whose first period is the
    // impact at 0.
    for (int t = 0; t < horizon; t++)
      p.x.push_back(t + 1);
    for (int j = 0; j < n; j++)
      p.curves.push_back({var_name(var, dset, j), column(D.get(), j)});
    // Shares lie between 0 and 1, so a fixed scale keeps plots of different variables comparable.
    p.ymin = 0;
    p.ymax = 1;
    fig.panels.push_back(p);
    return plot_figure_write(fig, "");
  }
  PlotFile *pf = plot_file_open(PLOT_STACKED_BARS, "", &err);
  if (!pf)
    return err;
  FILE *fp = plot_file_stream(pf);
  fprintf(fp, "set title %s\nset xlabel \"periods\"\nset yrange [0:1]\nset key outside\n",
          gp_quoted(title).c_str());
  fputs("set style data histograms\nset style histogram rowstacked\n"
        "set style fill solid 0.8 border -1\nset boxwidth 0.8\nplot \\\n",
        fp);
  // Just the first series supplies the tick labels, from column 1. Each clause but the last ends
  // in a comma and a backslash, which continue the plot command on the next line.
  for (int j = 0; j < n; j++)
    fprintf(fp, "'-' using 2%s title %s%s\n", j == 0 ? ":xtic(1)" : "",
            gp_quoted(var_name(var, dset, j)).c_str(), j + 1 < n ? ", \\" : "");
  // One data block per clause, in the same order; gnuplot does the stacking, so the shares are
  // written as they are and not cumulated.
  for (int j = 0; j < n; j++) {
    for (int t = 0; t < horizon; t++) {
      fprintf(fp, "%d ", t + 1);
      plot_put_number(fp, at(D.get(), t, j));
      fputc('\n', fp);
    }
    fputs("e\n", fp);
  }
  return plot_file_close(pf, 0);
}

int vemzo_VAR_roots_plot(const VarSystem *var) {
  if (int err = check_var(var))
    return err;
  int err = 0;
  MatrixPtr R = hold(vemzo_VAR_get_roots(var, &err));
  if (!R)
    return err ? err : E_DATA;
  PlotFile *pf = plot_file_open(PLOT_ROOTS, "", &err);
  if (!pf)
    return err;
  FILE *fp = plot_file_stream(pf);
  fputs("set title \"VAR inverse roots in relation to the unit circle\"\n"
        "set size square\nset xrange [-1.1:1.1]\nset yrange [-1.1:1.1]\n"
        "set xzeroaxis\nset yzeroaxis\n"
        "plot '-' using 1:2 notitle w lines lt 0, '-' using 1:2 title \"roots\" w points pt 7\n",
        fp);
  // The loop includes k = npts, which brings the angle to a full turn and closes the circle.
  const int npts = 200;
  for (int k = 0; k <= npts; k++) {
    double a = 2 * M_PI * k / npts;
    plot_put_number(fp, std::cos(a));
    fputc(' ', fp);
    plot_put_number(fp, std::sin(a));
    fputc('\n', fp);
  }
  fputs("e\n", fp);
  // Uses the real and imaginary columns of the root matrix; the modulus in column 2 shows in the
  // plot as distance from the origin.
  for (int i = 0; i < R->rows; i++) {
    plot_put_number(fp, at(R.get(), i, 0));
    fputc(' ', fp);
    plot_put_number(fp, at(R.get(), i, 1));
    fputc('\n', fp);
  }
  fputs("e\n", fp);
  return plot_file_close(pf, 0);
}

int vemzo_VECM_combined_EC_plot(const VarSystem *var, const Dataset *dset) {
  if (int err = check_var(var))
    return err;
  // A rank below 1 is how a system without error-correction terms is recognised.
  const int r = vemzo_VECM_rank(var);
  if (r < 1 || !dset) {
    vemzo_errmsg_set("the system is not a VECM");
    return E_BADSTAT;
  }
  int t1 = 0, t2 = 0;
  if (int err = vemzo_var_get_sample(var, &t1, &t2))
    return err;
  PlotFigure fig;
  fig.pd = dataset_is_time_series(dset) ? dset->frequency : 0;
  PlotPanel p = time_panel(dset, t1, t2 - t1 + 1);
  p.title = r == 1 ? "EC term" : "EC terms";
  for (int i = 0; i < r; i++) {
    int err = 0;
    double *ec = vemzo_VECM_get_EC(var, i, dset, &err);
    if (!ec)
      return err ? err : E_DATA;
    PlotCurve c;
    c.title = "EC" + std::to_string(i + 1);
    // The series covers the whole dataset and is NAN outside the sample, so the part from t1 to t2
    // inclusive is cut out to match the panel's x values.
    c.y.assign(ec + t1, ec + t2 + 1);
    // The values have been copied into the curve, so the array is freed within the same pass and
    // nothing is left over if a later term fails.
    g_free(ec);
    p.curves.push_back(c);
  }
  fig.panels.push_back(p);
  return plot_figure_write(fig, "");
}

int vemzo_system_residual_plot(const void *p, int ci, int eqn, const Dataset *dset) {
  MatrixPtr U = hold(nullptr);
  int t1 = 0;
  std::vector<std::string> names;
  if (int err = residual_setup(p, ci, dset, U, t1, names))
    return err;
  // Equations count from 1 and 0 asks for all of them in one panel, so the upper bound is
  // inclusive and the column used is eqn - 1.
  if (eqn < 0 || eqn > U->cols) {
    vemzo_errmsg_sprintf("residual plot: there is no equation %d", eqn);
    return E_INVARG;
  }
  PlotFigure fig;
  fig.pd = dataset_is_time_series(dset) ? dset->frequency : 0;
  PlotPanel panel = time_panel(dset, t1, U->rows);
  panel.hlines.push_back({0.0, ""});
  if (eqn == 0) {
    panel.title = "System residuals";
    for (int j = 0; j < U->cols; j++)
      panel.curves.push_back({names[j], column(U.get(), j)});
  } else {
    panel.title = "Residuals from equation " + std::to_string(eqn) + " (" + names[eqn - 1] + ")";
    panel.curves.push_back({"", column(U.get(), eqn - 1)});
  }
  fig.panels.push_back(panel);
  return plot_figure_write(fig, "");
}

int vemzo_system_residual_mplot(const void *p, int ci, const Dataset *dset) {
  MatrixPtr U = hold(nullptr);
  int t1 = 0;
  std::vector<std::string> names;
  if (int err = residual_setup(p, ci, dset, U, t1, names))
    return err;
  PlotFigure fig;
  fig.pd = dataset_is_time_series(dset) ? dset->frequency : 0;
  // One panel per equation, each with its own scale, so that a series with small residuals is not
  // flattened by a larger one.
  for (int j = 0; j < U->cols; j++) {
    PlotPanel panel = time_panel(dset, t1, U->rows);
    panel.title = names[j];
    panel.hlines.push_back({0.0, ""});
    panel.curves.push_back({"", column(U.get(), j)});
    fig.panels.push_back(panel);
  }
  return plot_figure_write(fig, "");
}
