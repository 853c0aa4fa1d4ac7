// Loess and Nadaraya-Watson kernel regression at the observations.
#include "vemzo/smoothers.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <Eigen/Dense>

#include "vemzo/errors.h"

namespace {

// The sample observations where x and y are both valid.
std::vector<int> valid_obs(const double *y, const double *x, const Dataset *dset) {
  std::vector<int> t;
  for (int i = dset->sample_first; i <= dset->sample_last; i++) {
    // RESAMPLED_MASK is a marker, not an array to index, so it is compared before any element is
    // read.
    if (dset->subsample_mask != nullptr && dset->subsample_mask != RESAMPLED_MASK &&
        !dset->subsample_mask[i]) {
      continue;
    }
    if (std::isfinite(x[i]) && std::isfinite(y[i])) {
      t.push_back(i);
    }
  }
  return t;
}

// Takes its own copy because nth_element reorders it, while the caller's residuals must stay in
// line with the observations. v must not be empty.
double median_of(std::vector<double> v) {
  const size_t n = v.size();
  std::nth_element(v.begin(), v.begin() + n / 2, v.end());
  double hi = v[n / 2];
  if (n % 2 == 1) {
    return hi;
  }
  // After nth_element the first n / 2 values are no larger than hi, so their maximum is the lower
  // middle one: {4, 1, 3, 2} gives hi = 3 and (3 + 2) / 2 = 2.5.
  return (hi + *std::max_element(v.begin(), v.begin() + n / 2)) / 2;
}

// One loess pass with observation weights rw.
void loess_pass(const std::vector<double> &x, const std::vector<double> &y, int d, int q,
                double stretch, const std::vector<double> &rw, std::vector<double> &fit) {
  const int n = static_cast<int>(x.size());
  std::vector<double> dist(n), ds(n);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      dist[j] = std::fabs(x[j] - x[i]);
    }
    // The selection scrambles its input, and dist[j] must go on matching x[j] below.
    ds = dist;
    std::nth_element(ds.begin(), ds.begin() + (q - 1), ds.end());
    // The bandwidth is the distance to the q-th nearest observation, the point itself counting as
    // the first at distance 0.
    double h = ds[q - 1] * stretch;
    // With q or more observations tied at x[i] the distance is 0, so the window widens to the
    // farthest one. If all x are equal h stays 0 and each u is taken as 0.
    if (!(h > 0)) {
      h = *std::max_element(dist.begin(), dist.end());
    }
    Eigen::MatrixXd A(n, d + 1);
    Eigen::VectorXd b(n);
    int used = 0;
    for (int j = 0; j < n; j++) {
      const double u = h > 0 ? dist[j] / h : 0;
      // Tricube weight times the robustness weight. At half the bandwidth the first factor is (1 -
      // 0.125)^3, about 0.67; at the full bandwidth it is 0.
      const double w = u < 1 ? std::pow(1 - u * u * u, 3) * rw[j] : 0;
      if (w <= 0) {
        continue;
      }
      // Scaling the row and the response by the root of the weight turns weighted least squares
      // into an ordinary one.
      const double sw = std::sqrt(w), dx = x[j] - x[i];
      double p = 1;
      for (int c = 0; c <= d; c++) {
        A(used, c) = sw * p;
        p *= dx;
      }
      b[used] = sw * y[j];
      used++;
    }
    // Point i has u = 0, so this happens only when its own robustness weight is 0 along with those
    // of its neighbours.
    if (used == 0) {
      fit[i] = NAN;
      continue;
    }
    // a local fit on too few distinct points keeps the constant term only
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(A.topRows(used));
    Eigen::VectorXd coef = qr.solve(b.head(used));
    // The regressors are powers of x[j] - x[i], which vanish at x[i], so the fitted value there is
    // the constant term.
    fit[i] = coef[0];
  }
}

} // namespace

// Fits at each x[i]; x and y must have the same length and hold no missing values. *fit is resized
// and written only once the arguments have passed.
int loess_fit(const std::vector<double> &x, const std::vector<double> &y, int d, double span,
              int robust, std::vector<double> *fit) {
  const int n = static_cast<int>(x.size());
  if (d != 1 && d != 2) {
    vemzo_errmsg_set("loess: the degree must be 1 or 2");
    return E_INVARG;
  }
  if (!(span > 0) || !std::isfinite(span)) {
    vemzo_errmsg_set("loess: the bandwidth (span) must be positive");
    return E_INVARG;
  }
  if (n < d + 2) {
    vemzo_errmsg_sprintf("loess: %d valid observations are too few for degree %d", n, d);
    return E_TOOFEW;
  }
  // The small addition guards against rounding: 100 * 0.29 comes out just under 29 and would
  // otherwise lose a neighbour.
  int q = static_cast<int>(std::floor(n * span + 1e-5));
  double stretch = 1;
  // A span above 1 takes in all the points and widens the window instead: n = 10 and span 1.5 give
  // q = 10 and h times 1.5.
  if (q > n) {
    stretch = span;
    q = n;
  }
  if (q < d + 1) {
    vemzo_errmsg_sprintf("loess: the bandwidth %g takes in fewer than %d observations", span,
                         d + 1);
    return E_INVARG;
  }
  std::vector<double> rw(n, 1.0);
  fit->assign(n, 0.0);
  // Robust fitting makes one unweighted pass and three with weights from the previous residuals.
  const int passes = robust ? 4 : 1;
  for (int it = 0; it < passes; it++) {
    loess_pass(x, y, d, q, stretch, rw, *fit);
    if (it + 1 == passes) {
      break;
    }
    std::vector<double> ar(n);
    for (int i = 0; i < n; i++) {
      ar[i] = std::fabs(y[i] - (*fit)[i]);
    }
    // Bisquare weights with a cutoff at six median absolute residuals: for a median of 1, a
    // residual of 3 gives z = 0.5 and weight 0.5625.
    const double cmad = 6 * median_of(ar);
    if (!(cmad > 0)) {
      break; // an exact fit: nothing to reweight
    }
    for (int i = 0; i < n; i++) {
      const double r = ar[i];
      if (r <= 0.001 * cmad) {
        rw[i] = 1;
      } else if (r > 0.999 * cmad) {
        rw[i] = 0;
      } else {
        const double z = r / cmad;
        rw[i] = (1 - z * z) * (1 - z * z);
      }
    }
  }
  return 0;
}

int vemzo_loess(const double *y, const double *x, int d, double span, int robust,
                const Dataset *dset, double *m) {
  if (dset == nullptr || y == nullptr || x == nullptr || m == nullptr) {
    vemzo_errmsg_set("loess: no data");
    return E_INVARG;
  }
  // Filled before fitting, so observations left out, or all of them after an error, read as
  // missing.
  for (int t = 0; t < dset->obs_count; t++) {
    m[t] = NAN;
  }
  std::vector<int> obs = valid_obs(y, x, dset);
  std::vector<double> xv, yv, fit;
  for (int t : obs) {
    xv.push_back(x[t]);
    yv.push_back(y[t]);
  }
  if (int err = loess_fit(xv, yv, d, span, robust, &fit)) {
    return err;
  }
  // fit is packed, and obs[i] leads back to the place in the dataset.
  for (size_t i = 0; i < obs.size(); i++) {
    m[obs[i]] = fit[i];
  }
  return 0;
}

// Sets m at each valid observation to the mean of y weighted by a Gaussian kernel in x. A nonzero
// loo leaves out the observation itself; the work grows with the square of n.
int nadaraya_watson(const double *y, const double *x, double h, const Dataset *dset, int loo,
                    double trim, double *m) {
  if (dset == nullptr || y == nullptr || x == nullptr || m == nullptr) {
    vemzo_errmsg_set("nadarwat: no data");
    return E_INVARG;
  }
  if (!std::isfinite(h) || !std::isfinite(trim)) {
    vemzo_errmsg_set("nadarwat: the bandwidth and the trimming parameter must be finite");
    return E_INVARG;
  }
  for (int t = 0; t < dset->obs_count; t++) {
    m[t] = NAN;
  }
  std::vector<int> obs = valid_obs(y, x, dset);
  const int n = static_cast<int>(obs.size());
  if (n < 2) {
    vemzo_errmsg_set("nadarwat: fewer than 2 valid observations");
    return E_TOOFEW;
  }
  // A bandwidth of zero or less asks for the automatic one, the standard deviation of x times
  // n^-0.2: with n = 32 the factor is 0.5.
  if (h <= 0) {
    double mean = 0, ss = 0;
    for (int t : obs) {
      mean += x[t];
    }
    mean /= n;
    for (int t : obs) {
      ss += (x[t] - mean) * (x[t] - mean);
    }
    h = std::sqrt(ss / (n - 1)) * std::pow(static_cast<double>(n), -0.2);
    if (!(h > 0)) {
      vemzo_errmsg_set("nadarwat: x is constant, so no bandwidth can be chosen");
      return E_INVARG;
    }
  }
  for (int i : obs) {
    double num = 0, den = 0;
    for (int j : obs) {
      if (loo && j == i) {
        continue;
      }
      const double z = (x[i] - x[j]) / h;
      // trim is measured in bandwidths, and zero or less turns it off.
      if (trim > 0 && std::fabs(z) > trim) {
        continue;
      }
      const double k = std::exp(-0.5 * z * z);
      num += k * y[j];
      den += k;
    }
    // den is 0 when no neighbour is left or the kernel values all underflow.
    m[i] = den > 0 ? num / den : NAN;
  }
  return 0;
}
