// Model summaries (intervals, covariance, ANOVA) and residual graphs.
#include "commands/summaries.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib/gi18n.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/modelsummary.h>
#include <vemzo/numlocale.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/tsa.h>
#include <vemzo/uservar.h>

#include "commands/corrgm.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/vemzo.h"
#include "dialogs/freqdlg.h"
#include "dialogs/testdlg.h"
#include "dialogs/varinfo.h"
#include "windows/viewers.h"

namespace {

// Folds a missing window and a window without data into one NULL, so callers need a single test.
// The cast holds only for viewers whose data is a Model.
Model *window_model(gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  return vwin != nullptr ? static_cast<Model *>(vwin->data) : nullptr;
}

// Appends the model's residual to its data as a series named uhat (or a free
// variant of that name): the data, or NULL after the error was shown. *nv gets
// the series count from before.
Dataset *add_residual_series(Model *pmod, int *nv) {
  int err = 0;
  Dataset *data = maybe_get_model_data(pmod, vemzo_opt('G'), &err);
  if (data == nullptr) {
    return nullptr;
  }
  *nv = data->series_count;
  double *u = get_fit_or_resid(pmod, data, MQ_UHAT, nullptr, nullptr, &err);
  if (!err) {
    err = dataset_add_allocated_series(data, u); // taken over in every case
  }
  if (!err) {
    std::string name = unique_series_name(data, "uhat");
    // A new series is appended at the end, so the one just added has the index series_count - 1.
    err = dataset_rename_series(data, data->series_count - 1, name.c_str());
  }
  if (err) {
    // A failed rename comes after the series was added, so it is taken out again; when the adding
    // itself failed the count still equals *nv and nothing is dropped.
    if (data->series_count > *nv) {
      dataset_drop_last_variables(data, data->series_count - *nv);
    }
    gui_errmsg(err);
    return nullptr;
  }
  return data;
}

// Removes whatever lies beyond the count noted by add_residual_series. With nv 5 and 6 series now,
// one is dropped.
void drop_residual_series(Dataset *data, int nv) {
  if (data->series_count > nv) {
    dataset_drop_last_variables(data, data->series_count - nv);
  }
}

GtkWidget *window_toplevel(gpointer data) {
  return vwin_toplevel(static_cast<ViewerWindow *>(data));
}

} // namespace

void do_coeff_intervals(GtkAction *action, gpointer data) {
  Model *pmod = window_model(data);
  if (pmod == nullptr) {
    return;
  }
  // One callback serves both menu actions and tells them apart by the action's name; a NULL action
  // gives the plain intervals.
  const bool odds = action != nullptr && strcmp(gtk_action_get_name(action), "OddsRatios") == 0;
  const OptionFlags opt = odds ? (vemzo_opt('E') | vemzo_opt('O')) : 0;
  int err = 0;
  CoeffIntervals *cf = vemzo_model_get_coeff_intervals(pmod, dataset, opt, &err);
  if (cf == nullptr) {
    gui_errmsg(err);
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    free_coeff_intervals(cf);
    return;
  }
  print_coeff_intervals(cf, prn);
  const char *title =
      odds ? _("vemzo: logit odds ratios") : _("vemzo: coefficient confidence intervals");
  // cf travels along as the window's data and is the window's from then on, so it is freed here
  // only if no window was made.
  if (view_buffer_with_parent(static_cast<ViewerWindow *>(data), prn, 78, 300, title,
                              ROLE_COEFF_INTERVALS, cf) == nullptr) {
    free_coeff_intervals(cf);
  }
}

void do_outcovmx(GtkAction *, gpointer data) {
  Model *pmod = window_model(data);
  if (pmod == nullptr) {
    return;
  }
  // A model window can outlive the dataset, and model_vcv_table is given that dataset, so its
  // presence is tested first.
  if (dataset == nullptr || !dataset_has_data(dataset)) {
    errbox(_("Data set is gone"));
    return;
  }
  int err = 0;
  VMatrix *m = model_vcv_table(pmod, dataset, &err);
  if (m == nullptr) {
    // The general message below replaces the core's, which is cleared so that it does not turn up
    // with a later error.
    vemzo_error_clear();
    errbox(_("Error generating covariance matrix"));
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    free_vmatrix(m);
    return;
  }
  text_print_vmatrix(m, prn);
  if (view_buffer(prn, 80, 300, _("vemzo: coefficient covariances"), ROLE_COVARIANCE, m) ==
      nullptr) {
    free_vmatrix(m);
  }
}

// prn passes to the viewer on success; when the core refuses the model it is destroyed here and no
// window opens.
void do_anova(GtkAction *, gpointer data) {
  Model *pmod = window_model(data);
  if (pmod == nullptr) {
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  int err = ols_print_anova(pmod, prn);
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return;
  }
  char *title = vemzo_window_title(_("ANOVA"));
  view_buffer(prn, 80, 300, title, ROLE_PRINT, nullptr);
  g_free(title);
}

// Like the two callbacks below, it adds the residual, uses it and drops it again. The drop has to
// come last, because the data belong to the model and must be left with their former series.
void residual_correlogram_callback(GtkAction *, gpointer data) {
  Model *pmod = window_model(data);
  int nv = 0;
  Dataset *dset = pmod != nullptr ? add_residual_series(pmod, &nv) : nullptr;
  if (dset == nullptr) {
    return;
  }
  // Only a CMD_ARIMA model passes a parameter count; for other models 0 is passed.
  const int nparam = pmod->command == CMD_ARIMA ? model_arma_param_count(pmod) : 0;
  real_do_corrgm(dset, 1, nparam, window_toplevel(data));
  drop_residual_series(dset, nv);
}

void residual_periodogram_callback(GtkAction *, gpointer data) {
  Model *pmod = window_model(data);
  int nv = 0;
  Dataset *dset = pmod != nullptr ? add_residual_series(pmod, &nv) : nullptr;
  if (dset == nullptr) {
    return;
  }
  real_do_pergm(dset, 1, window_toplevel(data));
  drop_residual_series(dset, nv);
}

void residual_qq_plot(GtkAction *, gpointer data) {
  Model *pmod = window_model(data);
  int nv = 0;
  Dataset *dset = pmod != nullptr ? add_residual_series(pmod, &nv) : nullptr;
  if (dset == nullptr) {
    return;
  }
  // A list starts with its length: one series, the last of the data, which is the residual just
  // added.
  const int list[2] = {1, dset->series_count - 1};
  int err = qq_plot(list, dset, 0, "");
  if (err) {
    gui_errmsg(err);
  }
  // Also reached after a failed plot, so the temporary series does not stay behind.
  drop_residual_series(dset, nv);
}

// ---- Tests and plots of the main window's series -----------------------------

namespace {

// The series the main window has chosen, or 0 after telling the user.
int chosen_series(void) {
  // Valid choices run from 1 to series_count - 1, which leaves 0 free as the failure value the
  // callbacks test for. The upper bound catches an active index beyond the present dataset.
  const int v = mdata != nullptr ? mdata->active_var : 0;
  if (dataset == nullptr || v < 1 || v >= dataset->series_count) {
    errbox(_("Please select a series first"));
    return 0;
  }
  return v;
}

// The largest number of bins the frequency dialog offers: the count of
// values, made odd as the bins go in steps of two.
int freq_bins_limit(int n) {
  // 10 values give 9, while 11 stay 11.
  return (n % 2 == 0) ? n - 1 : n;
}

} // namespace

int freq_command_line(const char *vname, int bins, double start, double width, int dist, int plot) {
  std::string line = std::string("freq ") + vname;
  // The C locale is in force only around the formatting, so that a half is written 0.5 and not 0,5
  // for a user with a decimal comma.
  vemzo_push_c_numeric_locale();
  char *num = nullptr;
  // A positive bin count takes precedence over start and width. If neither form applies, num stays
  // NULL and the line names no bins.
  if (bins > 0) {
    num = g_strdup_printf(" --nbins=%d", bins);
  } else if (std::isfinite(start) && std::isfinite(width)) {
    num = g_strdup_printf(" --min=%.10g --binwidth=%.10g", start, width);
  }
  vemzo_pop_c_numeric_locale();
  if (num != nullptr) {
    line += num;
    g_free(num);
  }
  if (dist == D_NORMAL) {
    line += " --normal";
  } else if (dist == D_GAMMA) {
    line += " --gamma";
  }
  if (plot) {
    line += " --show-plot";
  }
  return lib_command_strcpy(line.c_str());
}

// The order is check, dialog, command line, computation, windows. The line is parsed before
// get_freq but recorded only once the table has been printed, so a failed computation leaves no
// log entry.
void do_freq_dist(int v) {
  if (dataset == nullptr || v < 1 || v >= dataset->series_count) {
    return;
  }
  int n = 0, bins = 0;
  double xmin = NAN, xmax = NAN, width = NAN, start = NAN;
  // a constant or empty series is refused here, before any bins are laid out
  int err = freq_setup(v, dataset, &n, &xmax, &xmin, &bins, &width);
  if (err) {
    gui_errmsg(err);
    return;
  }
  const char *vname = dataset->series_names[v];
  const bool discrete = accept_as_discrete(dataset, v, 0) != 0;
  int dist = 0, plot = 1;
  char *title = g_strdup(_("vemzo: frequency distribution"));
  char *blurb = g_strdup_printf(_("Distribution of %s"), vname);
  int ret = 0;
  if (discrete) {
    // No pointers are passed for bins, start and width, so start keeps its NAN and the command
    // line gets no --min or --binwidth.
    ret = freq_dialog(title, blurb, nullptr, n, nullptr, nullptr, xmin, xmax, &dist, &plot);
  } else {
    const int nmax = freq_bins_limit(n);
    if (bins % 2 == 0) {
      bins++; // the spin steps by two from an odd count
    }
    // The cap follows the number of values but is never below 3: with 8 values nmax is 7 and a
    // proposed 9 becomes 7; with 2 values nmax is 1 and the cap is 3.
    bins = std::min(bins, std::max(nmax, 3));
    ret = freq_dialog(title, blurb, &bins, nmax, &start, &width, xmin, xmax, &dist, &plot);
  }
  g_free(blurb);
  if (ret < 0) {
    g_free(title);
    return;
  }
  // freq_setup left its own count in bins; zero keeps --nbins out of the line and reaches get_freq
  // as well.
  if (discrete) {
    bins = 0;
  }
  if (freq_command_line(vname, bins, start, width, dist, plot) != 0 ||
      (err = parse_lib_command()) != 0) {
    // A failing freq_command_line leaves err at 0, hence the fallback to E_TOOLONG; a parse error
    // brings its own code.
    gui_errmsg(err ? err : E_TOOLONG);
    g_free(title);
    return;
  }
  // The chosen distribution goes to get_freq as an option letter and into the logged line as
  // --normal or --gamma; both must be changed together.
  OptionFlags opt = 0;
  if (dist == D_NORMAL) {
    opt |= vemzo_opt('Z');
  } else if (dist == D_GAMMA) {
    opt |= vemzo_opt('O');
  }
  FreqDist *freq = get_freq(v, dataset, start, width, bins, 1, opt, &err);
  PrintBuffer *prn = nullptr;
  if (freq != nullptr && bufopen(&prn) == 0) {
    print_freq(freq, v, dataset, prn);
    real_record_lib_command(0);
    view_buffer(prn, 78, 340, title, CMD_FREQ, nullptr);
    if (plot) {
      std::vector<double> mid(freq->midpt, freq->midpt + freq->numbins);
      std::vector<double> count(freq->f, freq->f + freq->numbins);
      // The bar width comes from the first bin's end points, or else from the first two midpoints:
      // 2 and 5 give 3. A single bin without end points keeps 1.
      double bw = 1;
      if (freq->endpt != nullptr && freq->numbins > 0) {
        bw = freq->endpt[1] - freq->endpt[0];
      } else if (freq->numbins > 1) {
        bw = freq->midpt[1] - freq->midpt[0];
      }
      // plot_freq has its own codes. They are derived from freq->dist, so the curve follows the
      // computed result, not the dialog's answer.
      const int pdist = freq->dist == D_NORMAL ? 1 : freq->dist == D_GAMMA ? 2 : 0;
      err = plot_freq(freq->varname, mid, count, bw, freq->n, pdist, freq->xbar, freq->sdx, "");
      if (err) {
        gui_errmsg(err);
      }
    }
  } else if (freq == nullptr) {
    gui_errmsg(err);
  }
  free_freq(freq);
  g_free(title);
}

void do_kernel_density(int v) {
  if (dataset == nullptr || v < 1 || v >= dataset->series_count) {
    return;
  }
  double factor = 1.0;
  const int kernel = density_dialog(v, &factor);
  if (kernel < 0) {
    return;
  }
  // Both sample bounds are inclusive: 10 to 19 makes n 10, and x points at observation 10.
  const int t1 = dataset->sample_first, n = dataset->sample_last - t1 + 1;
  const double *x = dataset->values[v] + t1;
  int err = 0;
  Matrix *m = kernel_density_matrix(x, n, factor, kernel == 1 ? vemzo_opt('O') : 0, &err);
  if (m == nullptr) {
    gui_errmsg(err);
    return;
  }
  // Needed only for the curve's title; the density above was computed from factor, not from h.
  const double h = kernel_bandwidth(x, n, factor);
  PlotFigure fig;
  fig.type = PLOT_KERNEL;
  PlotPanel panel;
  char *ptitle = g_strdup_printf(_("Estimated density of %s"), dataset->series_names[v]);
  panel.title = ptitle;
  g_free(ptitle);
  panel.xlabel = dataset->series_names[v];
  PlotCurve curve;
  vemzo_push_c_numeric_locale();
  char *ctitle = g_strdup_printf("%s, bandwidth = %.5g",
                                 kernel == 1 ? "Epanechnikov kernel" : "Gaussian kernel", h);
  vemzo_pop_c_numeric_locale();
  curve.title = ctitle;
  g_free(ctitle);
  // The matrix is stored by columns, x first and the density second: with 50 rows, val[0] and
  // val[50] make up the first point.
  for (int i = 0; i < m->rows; i++) {
    panel.x.push_back(m->val[i]);
    curve.y.push_back(m->val[i + m->rows]);
  }
  vemzo_matrix_free(m);
  panel.curves.push_back(std::move(curve));
  fig.panels.push_back(std::move(panel));
  err = plot_figure_write(fig, "");
  if (err) {
    gui_errmsg(err);
  }
}

void freq_dist_callback(GtkAction *, gpointer) {
  if (int v = chosen_series(); v > 0) {
    do_freq_dist(v);
  }
}

void density_callback(GtkAction *, gpointer) {
  if (int v = chosen_series(); v > 0) {
    do_kernel_density(v);
  }
}

void series_pergm_callback(GtkAction *, gpointer) {
  // chosen_series serves only as a guard here; its index is not passed on.
  if (chosen_series() > 0) {
    real_do_pergm(dataset, 0, nullptr);
  }
}

void series_bds_callback(GtkAction *, gpointer) {
  if (int v = chosen_series(); v > 0) {
    bdstest_dialog(v, nullptr);
  }
}

void rand_seed_callback(GtkAction *, gpointer) {
  rand_seed_dialog();
}
