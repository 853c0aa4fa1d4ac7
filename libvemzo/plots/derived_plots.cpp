// Plots of values derived from the data or a model: y against x controlling
// for z, GARCH residuals in their conditional band, Theil's forecast plot,
// MIDAS lists as one high-frequency series, and panel series by unit. Each
// builds its values and hands them to the existing plot writers.
#include <vemzo/plot.h>

#include <vemzo/errors.h>
#include <vemzo/handles.h>
#include <vemzo/libvemzo.h>
#include <vemzo/model.h>

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using vemzo::DatasetPtr;

// Run first by the plot functions below, because later checks and loops read the dataset without
// testing it for null.
int check_data(const Dataset *dset) {
  if (dset == nullptr || dset->values == nullptr || dset->series_count <= 0 ||
      dset->obs_count <= 0) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  return 0;
}

// In a list, element 0 holds the count and the series numbers follow from 1. Series 0 is the
// constant, so valid numbers run from 1 to series_count - 1. The count must match need exactly.
int check_list(const int *list, int need, const Dataset *dset, const char *what) {
  if (list == nullptr || list[0] != need) {
    vemzo_errmsg_sprintf("%s: %d series are needed", what, need);
    return E_ARGS;
  }
  for (int i = 1; i <= need; i++)
    if (list[i] <= 0 || list[i] >= dset->series_count) {
      vemzo_errmsg_sprintf("%s: the constant or an unknown series cannot be plotted", what);
      return E_DATA;
    }
  return 0;
}

// Falls back to the series name when the display name is null or empty. v must already have been
// checked.
std::string shown_name(const Dataset *dset, int v) {
  const char *d = series_get_display_name(dset, v);
  return d != nullptr && *d != '\0' ? d : dset->series_names[v];
}

// A small dataset of named columns for the plot writers; the display names
// carry what the axes should say.
DatasetPtr columns_dataset(int nobs, const std::vector<std::vector<double>> &cols,
                           const std::vector<std::string> &shown, int *err) {
  // The dataset starts with one series, number 0, so column j is added as series j + 1. Each
  // column must hold nobs values, shown needs one entry per column, and *err must be 0 on entry or
  // the loop adds nothing. An empty pointer on return means *err is set.
  DatasetPtr d(create_new_dataset(1, nobs, 0));
  if (!d) {
    *err = E_ALLOC;
    return d;
  }
  for (size_t j = 0; j < cols.size() && !*err; j++) {
    std::string nm = "v" + std::to_string(j + 1);
    *err = dataset_add_named_series(d.get(), nm.c_str(), cols[j].data());
    if (!*err)
      series_set_display_name(d.get(), static_cast<int>(j + 1), shown[j].c_str());
  }
  if (*err)
    d.reset();
  return d;
}

// The residuals of y regressed on a constant and z over the rows given.
std::vector<double> partial_out(const std::vector<double> &y, const std::vector<double> &z) {
  // Solves the two normal equations from running sums. For z = 0, 1, 2 and y = 1, 3, 8 the sums
  // give den 6, slope 21 / 6 = 3.5 and intercept 0.5, so the residuals are 0.5, -1 and 0.5.
  double n = static_cast<double>(y.size()), sz = 0, sy = 0, szz = 0, szy = 0;
  for (size_t i = 0; i < y.size(); i++) {
    sz += z[i];
    sy += y[i];
    szz += z[i] * z[i];
    szy += z[i] * y[i];
  }
  double den = n * szz - sz * sz;
  // den is zero when z does not vary. The slope is then taken as 0 and the residuals become
  // deviations from the mean of y. y must not be empty, as n is a divisor.
  double b = den != 0 ? (n * szy - sz * sy) / den : 0;
  double a = (sy - b * sz) / n;
  std::vector<double> e(y.size());
  for (size_t i = 0; i < y.size(); i++)
    e[i] = y[i] - a - b * z[i];
  return e;
}

bool finite_all(std::initializer_list<double> xs) {
  for (double x : xs)
    if (!std::isfinite(x))
      return false;
  return true;
}

// Covers t1 to t2 with both ends included, so each curve added needs one y value for every t in
// that range.
PlotPanel time_panel(const Dataset *dset, int t1, int t2) {
  PlotPanel p;
  for (int t = t1; t <= t2; t++)
    p.x.push_back(plot_time_x(dset, t));
  return p;
}

// The positive frequency matters beyond the test: callers divide by it to get from an observation
// to its unit.
bool is_panel(const Dataset *dset) {
  return dset->structure == DS_STACKED_TIME_SERIES && dset->frequency > 0;
}

} // namespace

// The list gives y, x and the control z. y and x are each regressed on z and the two sets of
// residuals plotted; the slope through them equals the coefficient on x in a regression of y on x
// and z.
int xy_plot_with_control(const int *list, const char *literal, const Dataset *dset, OptionFlags opt,
                         const std::string &output) {
  (void)opt; // no options of its own: the callers pass none
  if (int err = check_data(dset))
    return err;
  if (int err = check_list(list, 3, dset, "gnuplot --control"))
    return err;
  std::vector<double> y, x, z;
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    double a = dset->values[list[1]][t], b = dset->values[list[2]][t], c = dset->values[list[3]][t];
    // A row is kept only if all three values are finite, so both regressions use the same
    // observations and their residuals pair up.
    if (finite_all({a, b, c})) {
      y.push_back(a);
      x.push_back(b);
      z.push_back(c);
    }
  }
  // With two rows a line in z normally fits exactly and the residuals are all zero, so there would
  // be nothing to see.
  if (y.size() < 3) {
    vemzo_errmsg_set("gnuplot --control: too few complete observations");
    return E_TOOFEW;
  }
  int err = 0;
  DatasetPtr d = columns_dataset(
      static_cast<int>(y.size()), {partial_out(y, z), partial_out(x, z)},
      {"adjusted " + shown_name(dset, list[1]), "adjusted " + shown_name(dset, list[2])}, &err);
  if (!d)
    return err;
  // The count comes first, then series 1 and 2 of the small dataset, the adjusted y and x in the
  // same order as in the caller's list.
  int l2[] = {2, 1, 2};
  return gnuplot(l2, literal, d.get(), 0, output);
}

int garch_resid_plot(const Model *pmod, const Dataset *dset, const std::string &output) {
  if (int err = check_data(dset))
    return err;
  const auto *h = static_cast<const double *>(vemzo_model_get_data(pmod, "garch_h"));
  // The residuals and variances are indexed by dataset observation, so the model must span as many
  // observations as the dataset; otherwise t would point at the wrong values or beyond the arrays.
  if (pmod == nullptr || pmod->uhat == nullptr || h == nullptr ||
      pmod->full_obs != dset->obs_count) {
    vemzo_errmsg_set("The model has no conditional variance to plot");
    return E_DATA;
  }
  // The range comes from the model's estimation sample, not from the dataset's current one.
  int t1 = pmod->sample_first, t2 = pmod->sample_last;
  PlotFigure fig;
  fig.type = PLOT_GARCH;
  fig.pd = dset->frequency > 0 ? dset->frequency : 1;
  PlotPanel p = time_panel(dset, t1, t2);
  // Only the upper band carries a title, and its text speaks for both; the two bands share a line
  // type so that they look like one.
  PlotCurve u{"residual", {}, "lines"}, hi{"+- sqrt(h(t))", {}, "lines"}, lo{"", {}, "lines"};
  hi.line_type = lo.line_type = 2;
  u.line_type = 1;
  for (int t = t1; t <= t2; t++) {
    // A negative or missing variance gives NAN in both bands, which keeps the curves as long as
    // the time axis.
    double s = h[t] >= 0 ? std::sqrt(h[t]) : NAN;
    u.y.push_back(pmod->uhat[t]);
    hi.y.push_back(s);
    lo.y.push_back(-s);
  }
  p.curves = {u, hi, lo};
  p.ylabel = "residual";
  fig.panels.push_back(std::move(p));
  return plot_figure_write(fig, output);
}

// The list gives actual first and predicted second. Each complete row becomes a point with the
// predicted value on the x axis, so a point above the diagonal was predicted too low.
int theil_forecast_plot(const int *list, const Dataset *dset, const std::string &output) {
  if (int err = check_data(dset))
    return err;
  if (int err = check_list(list, 2, dset, "Theil forecast plot"))
    return err;
  // The pair puts the predicted value first, the reverse of the list order; the loop that unpacks
  // it relies on that.
  std::vector<std::pair<double, double>> rows; // predicted, actual
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    double a = dset->values[list[1]][t], f = dset->values[list[2]][t];
    if (finite_all({a, f}))
      rows.emplace_back(f, a);
  }
  if (rows.empty()) {
    vemzo_errmsg_set("Theil forecast plot: there are no complete observations");
    return E_DATA;
  }
  // kept in observation order: the line of perfect forecasts runs through
  // the points whatever their order
  PlotPanel p;
  p.xlabel = shown_name(dset, list[2]);
  p.ylabel = shown_name(dset, list[1]);
  PlotCurve actual{shown_name(dset, list[1]), {}, "points"};
  PlotCurve diag{"actual = predicted", {}, "lines"};
  for (const auto &[f, a] : rows) {
    p.x.push_back(f);
    actual.y.push_back(a);
    diag.y.push_back(f);
  }
  p.curves = {actual, diag};
  PlotFigure fig;
  fig.panels.push_back(std::move(p));
  return plot_figure_write(fig, output);
}

int hf_plot(const int *list, const char *literal, const Dataset *dset, OptionFlags opt,
            const std::string &output) {
  if (int err = check_data(dset))
    return err;
  if (literal != nullptr && *literal != '\0') {
    vemzo_errmsg_set("hfplot: extra plot settings are not available yet");
    return E_NOTIMP;
  }
  // Below two series there is no higher frequency to unfold. m is the number of periods within one
  // observation.
  if (list == nullptr || list[0] < 2 || !dataset_is_midas_list(list, dset)) {
    vemzo_errmsg_set("hfplot: a MIDAS list is needed");
    return E_TYPES;
  }
  const int m = list[0];
  PlotFigure fig;
  fig.type = PLOT_MULTI_HF;
  PlotPanel p;
  std::string name = dset->series_names[list[1]];
  // The part after the last underscore is cut to get a common title: "x_m3" gives "x". A name
  // whose only underscore comes first is kept whole, as the title would otherwise be empty.
  size_t us = name.rfind('_');
  PlotCurve c{us != std::string::npos && us > 0 ? name.substr(0, us) : name,
              {},
              (opt & vemzo_opt('O')) ? "lines" : "points"};
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    // The distance to the next observation is split into m equal parts. With x0 = 2000, step 0.25
    // and m = 3, the points fall at 2000, about 2000.083 and about 2000.167, taken from list[3],
    // list[2] and list[1].
    double x0 = plot_time_x(dset, t), step = plot_time_x(dset, t + 1) - x0;
    for (int k = 1; k <= m; k++) {
      // the list runs from the last period of an observation down to its first
      p.x.push_back(x0 + step * (k - 1) / m);
      c.y.push_back(dset->values[list[m - k + 1]][t]);
    }
  }
  p.curves.push_back(std::move(c));
  fig.panels.push_back(std::move(p));
  return plot_figure_write(fig, output);
}

// Each unit gives one point: the mean of the first series against the mean of the second, taken
// over the unit's periods within the sample.
int panel_means_XY_scatter(const int *list, const char *literal, const Dataset *dset,
                           const std::string &output) {
  if (int err = check_data(dset))
    return err;
  if (int err = check_list(list, 2, dset, "panel means scatter"))
    return err;
  if (!is_panel(dset)) {
    vemzo_errmsg_set("panel means scatter: the data are not a panel");
    return E_PDWRONG;
  }
  const int T = dset->frequency;
  std::vector<std::vector<double>> cols(2);
  // Unit u owns observations u * T to u * T + T - 1, cut to the sample. With T = 4 and a sample of
  // 2 to 9, units 0, 1 and 2 use 2 to 3, 4 to 7 and 8 to 9.
  for (int u = dset->sample_first / T; u <= dset->sample_last / T; u++) {
    double s[2] = {0, 0};
    int n[2] = {0, 0};
    for (int t = std::max(u * T, dset->sample_first);
         t <= std::min(u * T + T - 1, dset->sample_last); t++)
      for (int j = 0; j < 2; j++) {
        double x = dset->values[list[j + 1]][t];
        // Missing values are skipped for each series on its own, so the two means of a unit can
        // rest on different periods. A series with no finite value gets NAN, which keeps both
        // columns the same length.
        if (std::isfinite(x)) {
          s[j] += x;
          n[j]++;
        }
      }
    for (int j = 0; j < 2; j++)
      cols[j].push_back(n[j] > 0 ? s[j] / n[j] : NAN);
  }
  int err = 0;
  DatasetPtr d = columns_dataset(
      static_cast<int>(cols[0].size()), cols,
      {"mean " + shown_name(dset, list[1]), "mean " + shown_name(dset, list[2])}, &err);
  if (!d)
    return err;
  int l2[] = {2, 1, 2};
  return gnuplot(l2, literal, d.get(), 0, output);
}

// Draws one series by unit in one of four layouts: the mean across units, a grid, a stack, or by
// default all units as curves in a single panel.
int vemzo_panel_ts_plot(int v, const Dataset *dset, OptionFlags opt, const std::string &output) {
  if (int err = check_data(dset))
    return err;
  if (v <= 0 || v >= dset->series_count) {
    vemzo_errmsg_set("panel plot: the constant or an unknown series cannot be plotted");
    return E_DATA;
  }
  if (!is_panel(dset)) {
    vemzo_errmsg_set("panel plot: the data are not a panel");
    return E_PDWRONG;
  }
  const OptionFlags M = vemzo_opt('M'), D = vemzo_opt('D'), A = vemzo_opt('A');
  // The first test rejects any bit other than the three known ones; the sum counts how many of
  // those are set.
  if ((opt & ~(M | D | A)) != 0 || ((opt & M) != 0) + ((opt & D) != 0) + ((opt & A) != 0) > 1) {
    vemzo_errmsg_set("panel plot: give at most one of means, grid and stack");
    return E_BADOPT;
  }
  const int T = dset->frequency;
  const int u1 = dset->sample_first / T, u2 = dset->sample_last / T;
  const std::string name = shown_name(dset, v);
  // Maps unit u and period s, both from 0, to an observation. Outside the sample it gives NAN, so
  // units cut off at either end still supply T points and stay aligned by period.
  auto value = [&](int u, int s) {
    int t = u * T + s;
    return t >= dset->sample_first && t <= dset->sample_last ? dset->values[v][t] : NAN;
  };
  PlotFigure fig;
  fig.type = PLOT_PANEL;
  auto period_panel = [&] {
    PlotPanel p;
    p.xlabel = "period";
    for (int s = 0; s < T; s++)
      p.x.push_back(s + 1);
    return p;
  };
  if (opt & M) {
    // For each period the mean runs over the units with a finite value there, so the number behind
    // each point can vary.
    PlotPanel p = period_panel();
    PlotCurve c{"mean " + name, {}, "lines"};
    for (int s = 0; s < T; s++) {
      double sum = 0;
      int n = 0;
      for (int u = u1; u <= u2; u++)
        if (std::isfinite(value(u, s))) {
          sum += value(u, s);
          n++;
        }
      c.y.push_back(n > 0 ? sum / n : NAN);
    }
    p.ylabel = name;
    p.curves.push_back(std::move(c));
    fig.panels.push_back(std::move(p));
  } else if (opt & (D | A)) {
    int units = u2 - u1 + 1;
    // Each unit takes a panel of its own here, hence the caps of 16 for a grid and 6 for a stack.
    // Going over is an error; no units are silently dropped.
    int limit = (opt & D) ? 16 : 6;
    if (units > limit) {
      vemzo_errmsg_sprintf("panel plot: %d units are too many for %s (at most %d)", units,
                           (opt & D) ? "a grid" : "a stack", limit);
      return E_DATA;
    }
    for (int u = u1; u <= u2; u++) {
      PlotPanel p = period_panel();
      p.title = name + " (unit " + std::to_string(u + 1) + ")";
      PlotCurve c{"", {}, "lines"};
      for (int s = 0; s < T; s++)
        c.y.push_back(value(u, s));
      p.curves.push_back(std::move(c));
      fig.panels.push_back(std::move(p));
    }
    // Columns are the square root of the unit count rounded up: 5 units give 3 columns and 16 give
    // 4. A stack leaves the figure's default column setting alone.
    if (opt & D)
      fig.columns =
          units > 1 ? static_cast<int>(std::ceil(std::sqrt(static_cast<double>(units)))) : 1;
  } else {
    PlotPanel p = period_panel();
    p.ylabel = name;
    for (int u = u1; u <= u2; u++) {
      PlotCurve c{"unit " + std::to_string(u + 1), {}, "lines"};
      for (int s = 0; s < T; s++)
        c.y.push_back(value(u, s));
      p.curves.push_back(std::move(c));
    }
    fig.panels.push_back(std::move(p));
  }
  return plot_figure_write(fig, output);
}
