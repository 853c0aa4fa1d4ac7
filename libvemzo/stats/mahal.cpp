// Mahalanobis distances of the observations of a list of series from their
// centroid.
#include "libvemzo/stats/stats_common.h"

#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>

#include <Eigen/Dense>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Keeps the observations of the current sample that are finite in every listed series, estimates
// their mean and covariance, and measures each one against the inverse covariance. The result is a
// heap-allocated MahalDist, released with free_mahal_dist, whose distances are indexed by dataset
// observation and are NAN where none was computed. Printing and saving as the series "mdist" come
// after the result is complete; a failed save frees it and returns null.
constexpr OptionFlags OPT_Q = vemzo_opt('Q');
constexpr OptionFlags OPT_S = vemzo_opt('S');
constexpr OptionFlags OPT_V = vemzo_opt('V');

MahalDist *fail(int *err, int code, const char *msg) {
  vemzo_errmsg_set(msg);
  *err = code;
  return nullptr;
}

} // namespace

MahalDist *get_mahal_distances(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn,
                               int *err) {
  int dummy = 0;
  // A caller may pass a null err; the local then takes the code, so the code below can write
  // through perr unconditionally.
  int *perr = err ? err : &dummy;
  *perr = 0;
  if (!dset || !dset->values)
    return fail(perr, E_NODATA, "No dataset is in place");
  std::vector<int> vars;
  // list[0] is the count and the series numbers follow it. Zeros are left out, so a list of zeros
  // alone fails like an empty one.
  if (list)
    for (int i = 1; i <= list[0]; i++)
      if (list[i] != 0)
        vars.push_back(list[i]);
  if (vars.empty())
    return fail(perr, E_ARGS, "mahal: a list of series is needed");
  if ((*perr = vstat::check_list(list, dset, false)))
    return nullptr;
  const int k = static_cast<int>(vars.size());
  const int t1 = dset->sample_first, t2 = dset->sample_last;
  std::vector<int> rows;
  for (int t = t1; t <= t2; t++) {
    bool ok = true;
    for (int v : vars)
      ok = ok && std::isfinite(dset->values[v][t]);
    if (ok)
      rows.push_back(t);
  }
  const int n = static_cast<int>(rows.size());
  // The centred data have rank at most n - 1, so a k by k covariance can be inverted only when n
  // exceeds k: three series need at least four complete rows.
  if (n <= k)
    return fail(perr, E_TOOFEW, "mahal: too few observations without missing values");
  Eigen::MatrixXd X(n, k);
  for (int j = 0; j < k; j++)
    for (int i = 0; i < n; i++)
      X(i, j) = dset->values[vars[j]][rows[i]];
  Eigen::RowVectorXd mean = X.colwise().mean();
  Eigen::MatrixXd D = X.rowwise() - mean;
  Eigen::MatrixXd S = (D.transpose() * D) / (n - 1);
  Eigen::LDLT<Eigen::MatrixXd> ldlt(S);
  // The LU decomposition serves only for its rank, while the LDLT one does the solving. Exactly
  // collinear series leave S short of rank k, with no inverse to measure by.
  Eigen::FullPivLU<Eigen::MatrixXd> lu(S);
  if (lu.rank() < k || ldlt.info() != Eigen::Success || !ldlt.isPositive())
    return fail(perr, E_SINGULAR, "mahal: the covariance matrix of the series is singular");

  MahalDist *md = g_new0(MahalDist, 1);
  md->list = g_new(int, k + 1);
  md->list[0] = k;
  for (int j = 0; j < k; j++)
    md->list[j + 1] = vars[j];
  md->obs = dset->obs_count;
  md->t1 = t1;
  md->t2 = t2;
  md->n = n;
  // The array covers the whole dataset and not just the sample, so it can be stored as a series as
  // it stands.
  md->d = g_new(double, md->obs);
  for (int t = 0; t < md->obs; t++)
    md->d[t] = NAN;
  // Column i of Z is the inverse of S times the deviations of row i, so its dot product with that
  // row is the squared distance. With one series of variance 4, a deviation of 6 gives 36 / 4 = 9
  // and a distance of 3.
  Eigen::MatrixXd Z = ldlt.solve(D.transpose()); // k x n
  for (int i = 0; i < n; i++) {
    double q = D.row(i).dot(Z.col(i));
    // Rounding can leave q just below zero at the centroid, where the square root would be NaN.
    md->d[rows[i]] = std::sqrt(std::max(q, 0.0));
  }

  bool quiet = (opt & OPT_Q) != 0;
  if (!quiet && prn) {
    if (opt & OPT_V) {
      pputs(prn, "Covariance matrix\n\n");
      int w = 8;
      for (int v : vars)
        w = std::max(w, static_cast<int>(std::strlen(dset->series_names[v])));
      pprintf(prn, "%*s", w, "");
      for (int v : vars)
        pprintf(prn, " %12.12s", dset->series_names[v]);
      pputc(prn, '\n');
      for (int i = 0; i < k; i++) {
        pprintf(prn, "%-*s", w, dset->series_names[vars[i]]);
        for (int j = 0; j < k; j++)
          pprintf(prn, " %12.6g", S(i, j));
        pputc(prn, '\n');
      }
      pputc(prn, '\n');
    }
    pputs(prn, "Mahalanobis distances from the centroid\nusing the variables:\n");
    for (int v : vars)
      pprintf(prn, " %s", dset->series_names[v]);
    pputs(prn, "\n\n");
    int ow = std::max(6, max_obs_marker_length(dset));
    pprintf(prn, "%*s %12s\n", ow, "", "distance");
    for (int t = t1; t <= t2; t++) {
      char obs[OBSLEN];
      get_obs_string(obs, t, dset);
      if (std::isfinite(md->d[t]))
        pprintf(prn, "%*s %12.6f\n", ow, obs, md->d[t]);
      else
        pprintf(prn, "%*s %12s\n", ow, obs, "NA");
    }
    pputc(prn, '\n');
  }

  if (opt & OPT_S) {
    const char *label = "Mahalanobis distances";
    int v = current_series_index(dset, "mdist");
    int e;
    // An existing "mdist" is overwritten; otherwise the new series is labelled through the last
    // index.
    if (v > 0)
      e = dataset_replace_series(dset, v, md->d, label, 0);
    else {
      e = dataset_add_named_series(dset, "mdist", md->d);
      if (!e)
        series_set_label(dset, dset->series_count - 1, label);
    }
    if (e) {
      free_mahal_dist(md);
      *perr = e;
      return nullptr;
    }
    if (!quiet && prn)
      pputs(prn, "Distances saved as \"mdist\"\n");
  }
  return md;
}

// The array still belongs to md and goes with it in free_mahal_dist.
const double *mahal_dist_get_distances(const MahalDist *md) {
  return md ? md->d : nullptr;
}

const int *mahal_dist_get_varlist(const MahalDist *md) {
  return md ? md->list : nullptr;
}

void free_mahal_dist(MahalDist *md) {
  if (!md)
    return;
  g_free(md->list);
  g_free(md->d);
  g_free(md);
}
