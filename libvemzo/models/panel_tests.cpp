// Tests on panel models: groupwise heteroskedasticity, Wooldridge's test for
// autocorrelation, Pesaran's CD test for cross-sectional dependence, and the
// tests that choose between pooled, fixed and random effects (F, Breusch-Pagan, Hausman).
#include "libvemzo/models/panel_internal.h"

#include <cmath>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/modeltests.h>
#include <vemzo/ols.h>
#include <vemzo/panelmodels.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>

using vpanel::Mat;
using vpanel::PanelIndex;
using vpanel::Vec;

namespace {

OptionFlags O(char c) {
  return vemzo_opt(c);
}

// Pooled OLS passes here too. The callers check separately that the dataset is a panel, since the
// command alone does not tell.
bool is_panel_model(const Model *pmod) {
  return pmod->command == CMD_PANEL || pmod->command == CMD_OLS;
}

// The model's residuals by unit: the observations where it has one.
int model_panel_resids(const Model *pmod, const Dataset *dset, const char *what,
                       std::vector<int> &obs, std::vector<double> &u) {
  // A between model is turned away although it is a panel model: its regression runs on unit
  // means, so it offers no residual per unit and period for these tests.
  if (!dataset_is_panel(dset) || !is_panel_model(pmod) || pmod->uhat == nullptr ||
      vemzo_is_between_model(pmod)) {
    vemzo_errmsg_sprintf("%s: needs a pooled, fixed- or random-effects model on panel data", what);
    return E_NOTIMP;
  }
  // uhat is indexed by observation number in the full dataset, so a changed observation count
  // would pair residuals with the wrong rows or read past their end.
  if (pmod->full_obs != dset->obs_count) {
    vemzo_errmsg_sprintf("%s: the dataset has changed since the model was estimated", what);
    return E_DATA;
  }
  // Walking t upwards keeps obs increasing, as panel_index requires, and u stays parallel to it.
  // Observations without a finite residual drop out, which is how gaps in the panel arise.
  for (int t = pmod->sample_first; t <= pmod->sample_last; t++) {
    if (std::isfinite(pmod->uhat[t])) {
      obs.push_back(t);
      u.push_back(pmod->uhat[t]);
    }
  }
  if (obs.empty()) {
    vemzo_errmsg_sprintf("%s: the model has no residuals", what);
    return E_DATA;
  }
  return 0;
}

int finish(Model *pmod, ModelTestRecord &t, OptionFlags opt, PrintBuffer *prn) {
  if (!(opt & O('Q')) && !(opt & O('I')))
    print_model_test(t, prn);
  if (opt & O('S'))
    return maybe_add_test_to_model(pmod, t);
  return 0;
}

} // namespace

// Compares each unit's mean squared residual si with the pooled s2, scaling the squared gap by v,
// an estimate of the variance of si. Taking v from the spread of the squared residuals avoids
// assuming normal errors. The sum W is referred to a chi-square with one degree of freedom per
// unit used.
int groupwise_hetero_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  std::vector<int> obs;
  std::vector<double> u;
  int err = model_panel_resids(pmod, dset, "modtest --panel", obs, u);
  if (err)
    return err;
  PanelIndex p = vpanel::panel_index(obs, dset);
  double s2 = 0;
  for (double e : u)
    s2 += e * e;
  // The pooled variance covers every residual, also those of one-observation units that the loop
  // below skips. The divisor is at least 1, because model_panel_resids fails when there are no
  // residuals.
  s2 /= static_cast<double>(u.size());
  double W = 0;
  int df = 0;
  for (int i = 0; i < p.N; i++) {
    const double Ti = static_cast<double>(p.rows[i].size());
    if (Ti < 2)
      continue; // a unit of one observation says nothing of its variance
    double si = 0;
    for (int r : p.rows[i])
      si += u[r] * u[r] / Ti;
    // For residuals 1 and 3 the squares are 1 and 9, so si = 5 and v = (16 + 16) / (2 * 1) = 16.
    // With s2 = 3 the unit would add (5 - 3)^2 / 16 = 0.25 to W.
    double v = 0;
    for (int r : p.rows[i])
      v += (u[r] * u[r] - si) * (u[r] * u[r] - si);
    v /= Ti * (Ti - 1);
    // Residuals 2 and -2 have equal squares, so v would be 0 and the division below impossible.
    // The negated comparison catches NaN as well. The message counts units from 1 in the dataset,
    // not by i, because p numbers just the units that have rows.
    if (!(v > 0)) {
      vemzo_errmsg_sprintf("modtest --panel: the residuals of unit %d have no variation in their "
                           "squares",
                           p.first_obs[i] / p.T + 1);
      return E_DATA;
    }
    W += (si - s2) * (si - s2) / v;
    df++;
  }
  if (df < 2) {
    vemzo_errmsg_set("modtest --panel: fewer than two units with more than one observation");
    return E_TOOFEW;
  }
  ModelTestRecord t = model_test_new(VTEST_PANEL_HET, VSTAT_CHISQ, df, 0, W, chisq_cdf_comp(df, W));
  model_test_set_text(t, "Distribution free Wald test for heteroskedasticity",
                      "the units have the same error variance");
  return finish(pmod, t, opt, prn);
}

// Lays the residuals out on a unit by period grid, correlates each pair of units over the periods
// they share, and combines the correlations into one statistic that is standard normal under the
// null.
int panel_xdepend_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  std::vector<int> obs;
  std::vector<double> u;
  int err = model_panel_resids(pmod, dset, "modtest --xdepend", obs, u);
  if (err)
    return err;
  PanelIndex p = vpanel::panel_index(obs, dset);
  if (p.N < 2) {
    vemzo_errmsg_set("modtest --xdepend: needs two units or more");
    return E_TOOFEW;
  }
  // residual of unit i at period t, NaN where missing
  std::vector<double> E(static_cast<size_t>(p.N) * p.T, NAN);
  // One row of p.T cells per unit: with T = 10, unit 2 at period 3 goes to cell 23. Cells left NaN
  // mark periods to be passed over in the pairwise loops.
  for (size_t r = 0; r < u.size(); r++)
    E[static_cast<size_t>(p.unit[r]) * p.T + p.period[r]] = u[r];
  double sum = 0, sumabs = 0;
  int pairs = 0;
  for (int i = 0; i < p.N; i++) {
    for (int j = i + 1; j < p.N; j++) {
      // The means are taken over the shared periods alone, since in an unbalanced panel the
      // residuals of such a subset need not average zero.
      double si = 0, sj = 0;
      int Tij = 0;
      for (int t = 0; t < p.T; t++) {
        const double a = E[static_cast<size_t>(i) * p.T + t],
                     b = E[static_cast<size_t>(j) * p.T + t];
        if (std::isfinite(a) && std::isfinite(b)) {
          si += a;
          sj += b;
          Tij++;
        }
      }
      // Two points give a correlation of exactly 1 or -1 whenever it is defined, so at least three
      // shared periods are required.
      if (Tij < 3)
        continue;
      si /= Tij;
      sj /= Tij;
      double sab = 0, saa = 0, sbb = 0;
      for (int t = 0; t < p.T; t++) {
        const double a = E[static_cast<size_t>(i) * p.T + t],
                     b = E[static_cast<size_t>(j) * p.T + t];
        if (std::isfinite(a) && std::isfinite(b)) {
          sab += (a - si) * (b - sj);
          saa += (a - si) * (a - si);
          sbb += (b - sj) * (b - sj);
        }
      }
      // A unit whose residuals are constant over the shared periods has no correlation, so the
      // pair counts neither in the sum nor in the mean of |rho|.
      if (!(saa > 0 && sbb > 0))
        continue;
      const double rho = sab / std::sqrt(saa * sbb);
      // The root of Tij gives each term a variance of about 1 under independence, whatever the
      // overlap: rho = 0.25 over 16 periods adds 1.
      sum += std::sqrt(static_cast<double>(Tij)) * rho;
      sumabs += std::fabs(rho);
      pairs++;
    }
  }
  if (pairs == 0) {
    vemzo_errmsg_set("modtest --xdepend: no two units share three periods");
    return E_TOOFEW;
  }
  const double N = p.N;
  // Scales by the number of pairs, N(N-1)/2. Five units make 10 pairs and a factor of sqrt(0.1),
  // about 0.316.
  const double cd = std::sqrt(2.0 / (N * (N - 1))) * sum;
  ModelTestRecord t = model_test_new(VTEST_XDEPEND, VSTAT_NONE, 0, 0, cd, normal_pvalue_2(cd));
  // The mean of |rho| goes into the title because positive and negative correlations can cancel in
  // the statistic itself.
  char name[128];
  g_snprintf(name, sizeof name,
             "Pesaran CD test for cross-sectional dependence (normal; mean |rho| = %.4f)",
             sumabs / pairs);
  model_test_set_text(t, name, "no cross-sectional dependence");
  return finish(pmod, t, opt, prn);
}

// Runs the model in first differences, regresses the residuals on their own lag and tests whether
// the slope is -0.5. Uncorrelated level errors with variance s have differences with variance 2s
// and first autocovariance -s, hence that value.
int panel_autocorr_test(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  std::vector<int> obs;
  std::vector<double> u;
  int err = model_panel_resids(pmod, dset, "modtest --autocorr", obs, u);
  if (err)
    return err;
  // the first-difference regression of the model's variables
  const int *list = pmod->var_list;
  if (list == nullptr || list[0] < 2) {
    vemzo_errmsg_set("modtest --autocorr: the model has no regressors");
    return E_DATA;
  }
  const int pd = dset->frequency;
  std::vector<int> xs;
  // list[1] is the dependent variable and the regressors start at 2. Series 0 is left out, as the
  // column of ones in dX supplies the intercept.
  for (int i = 2; i <= list[0] && list[i] != VEMZO_LISTSEP; i++)
    if (list[i] != 0)
      xs.push_back(list[i]);
  const int k = static_cast<int>(xs.size());
  std::vector<int> dobs;
  std::vector<double> dy, dX;
  auto ok = [&](int t) {
    if (!std::isfinite(dset->values[list[1]][t]))
      return false;
    for (int v : xs)
      if (!std::isfinite(dset->values[v][t]))
        return false;
    return true;
  };
  // Multiples of pd open a new unit, so t - 1 would belong to the previous one. Starting one past
  // sample_first keeps the lag inside the sample.
  for (int t = pmod->sample_first + 1; t <= pmod->sample_last; t++) {
    if (t % pd == 0 || !ok(t) || !ok(t - 1) || (pmod->sample_mask && !std::isfinite(pmod->uhat[t])))
      continue;
    dobs.push_back(t);
    dy.push_back(dset->values[list[1]][t] - dset->values[list[1]][t - 1]);
  }
  const int n = static_cast<int>(dobs.size());
  if (k == 0 || n <= k + 1) {
    vemzo_errmsg_set("modtest --autocorr: too few differenced observations");
    return E_TOOFEW;
  }
  // with an intercept (a trend in the levels), as the first-difference estimator has
  dX.assign(static_cast<size_t>(n) * (k + 1), 1.0);
  // dX is stored by column: column 0 keeps its ones and regressor j fills column j + 1.
  for (int j = 0; j < k; j++)
    for (int r = 0; r < n; r++)
      dX[static_cast<size_t>(j + 1) * n + r] =
          dset->values[xs[j]][dobs[r]] - dset->values[xs[j]][dobs[r] - 1];
  OlsResult fd;
  err = ols_fit(dy.data(), dX.data(), n, k + 1, fd);
  if (err)
    return err;
  // e_t on e_{t-1} within the units, H0: coefficient -0.5
  std::vector<double> e(dset->obs_count, NAN);
  // Placing the residuals back at their observation numbers makes a gap visible as NaN, so the lag
  // below is the previous period and not merely the previous row.
  for (int r = 0; r < n; r++)
    e[dobs[r]] = fd.uhat[r];
  std::vector<double> y1, x1c, x1;
  std::vector<int> o1;
  for (int r = 0; r < n; r++) {
    const int t = dobs[r];
    // With pd = 5, the second unit holds observations 5 to 9, its differences start at 6 and its
    // pairs at 7. A unit therefore needs three consecutive usable periods to contribute.
    if (t % pd != 0 && std::isfinite(e[t - 1])) {
      y1.push_back(e[t]);
      x1.push_back(e[t - 1]);
      o1.push_back(t);
    }
  }
  const int m = static_cast<int>(y1.size());
  if (m < 3) {
    vemzo_errmsg_set("modtest --autocorr: too few consecutive differenced residuals");
    return E_TOOFEW;
  }
  Mat X(m, 2);
  for (int r = 0; r < m; r++) {
    X(r, 0) = 1.0;
    X(r, 1) = x1[r];
  }
  OlsResult ar;
  err = ols_fit(y1.data(), X.data(), m, 2, ar);
  if (err)
    return err;
  // The 2 by 2 map of xtx_inv and the reads of coefficient 1 and V(1, 1) below need both columns
  // to have been kept.
  if (ar.ncoeff != 2) {
    vemzo_errmsg_set("modtest --autocorr: the differenced residuals are collinear");
    return E_SINGULAR;
  }
  // Indexed on the lagged pairs, so p.N counts the units that supply at least one pair. The
  // clustering and the F degrees of freedom rest on that count.
  PanelIndex p = vpanel::panel_index(o1, dset);
  Vec res = Eigen::Map<const Vec>(ar.uhat.data(), m);
  Mat A = Eigen::Map<const Mat>(ar.xtx_inv.data(), 2, 2);
  Mat V;
  std::string name;
  err = vpanel::panel_sandwich(X, res, A, p, vpanel::PANEL_ROBUST_ARELLANO, 2, V, name);
  if (err)
    return err;
  // clustered by unit without the small-sample factor the sandwich applies
  const double c = p.N > 1 ? (p.N - 1.0) / p.N * (m - 2.0) / (m - 1.0) : 1.0;
  // Multiplying by c cancels the sandwich's factor: with 10 units and 50 pairs it is 0.9 * 48 /
  // 49, about 0.88. The square of z then serves as an F with 1 and N - 1 degrees of freedom.
  const double z = (ar.coeff[1] + 0.5) / std::sqrt(V(1, 1) * c);
  const double F = z * z;
  ModelTestRecord t = model_test_new(VTEST_PANEL_AUTOCORR, VSTAT_F, 1, p.N - 1, F,
                                     snedecor_cdf_comp(1, p.N - 1, F));
  model_test_set_text(t, "Wooldridge test for autocorrelation in panel data",
                      "no first-order autocorrelation (rho = -0.5 in differences)");
  return finish(pmod, t, opt, prn);
}

// Re-estimates the model's variable list with fixed and then random effects and prints both,
// leaving pmod itself unchanged.
int panel_diagnostics(Model *pmod, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  (void)opt;
  if (!dataset_is_panel(dset) || !is_panel_model(pmod) || pmod->var_list == nullptr ||
      vemzo_is_between_model(pmod)) {
    vemzo_errmsg_set("panspec: needs a pooled, fixed- or random-effects model on panel data");
    return E_NOTIMP;
  }
  // Both estimations run on the dataset's current sample, so they would not be comparable with
  // pmod if it had moved.
  if (model_sample_problem(pmod, dset)) {
    vemzo_errmsg_set("panspec: the sample differs from the model's");
    return E_DATA;
  }
  // The fixed-effects run takes over just D from the model; the random-effects run gets the whole
  // kept set plus U.
  const OptionFlags keep = pmod->options & (O('D') | O('E') | O('X') | O('W') | O('M'));
  Model fe = panel_model(pmod->var_list, dset, keep & O('D'), nullptr);
  if (fe.error) {
    int err = fe.error;
    model_free_contents(&fe);
    return err;
  }
  Model re = panel_model(pmod->var_list, dset, keep | O('U'), nullptr);
  if (prn != nullptr) {
    pputs(prn, "Fixed effects estimator\n\n");
    printmodel(&fe, dset, 0, prn);
    // Failure of the random-effects run is not fatal, unlike that of the fixed-effects run: its
    // message is printed and the function still returns 0.
    if (!re.error) {
      pputs(prn, "Random effects estimator\n\n");
      printmodel(&re, dset, 0, prn);
    } else {
      pprintf(prn, "Random effects: %s\n", vemzo_errmsg_get());
    }
  }
  model_free_contents(&fe);
  model_free_contents(&re);
  // Must come after the message has been printed above, and keeps a failed random-effects run from
  // leaving an error behind a return of 0.
  vemzo_error_clear();
  return 0;
}
