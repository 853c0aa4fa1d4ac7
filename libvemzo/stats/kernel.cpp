// Kernel density estimates of a series (Gaussian or Epanechnikov kernel)
// with Silverman's rule-of-thumb bandwidth.
#include "libvemzo/stats/stats_common.h"

#include <vemzo/errors.h>
#include <vemzo/handles.h>
#include <vemzo/statistics.h>
#include <vemzo/uservar.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr OptionFlags OPT_O = vemzo_opt('O');
constexpr int KDENSITY_POINTS = 200;

} // namespace

// Computes scale * 0.9 * min(sd, iqr / 1.349) * m^-0.2 from the m valid values. With m = 32, sd =
// 3 and iqr = 2.698 the spread is 2 and, at scale 1, h = 0.9 * 2 * 0.5 = 0.9. Returns NAN for
// fewer than two valid values or no spread.
double kernel_bandwidth(const double *x, int n, double scale) {
  std::vector<double> v = vstat::valid_values(x, 0, n - 1);
  int m = static_cast<int>(v.size());
  if (m < 2)
    return NAN;
  double sd = vemzo_stddev(0, m - 1, v.data());
  double iqr = vemzo_quantile(0, m - 1, v.data(), 0.75) - vemzo_quantile(0, m - 1, v.data(), 0.25);
  double s = sd;
  // Many tied values can make the interquartile range zero while sd is positive; sd is then used
  // alone.
  if (std::isfinite(iqr) && iqr > 0)
    s = std::min(sd, iqr / 1.349);
  if (!(s > 0))
    return NAN;
  return scale * 0.9 * s * std::pow(static_cast<double>(m), -0.2);
}

int kernel_density_at(const double *x, int n, double h, int epanechnikov, const double *grid,
                      int npts, double *f) {
  if (!x || !grid || !f || npts < 1 || !(h > 0)) {
    vemzo_errmsg_set("kernel density: invalid arguments");
    return E_INVARG;
  }
  std::vector<double> v = vstat::valid_values(x, 0, n - 1);
  if (v.empty()) {
    vemzo_errmsg_set("kernel density: no valid values");
    return E_INVARG;
  }
  // The binary searches of the Epanechnikov branch need sorted values; the grid itself may be in
  // any order.
  std::sort(v.begin(), v.end());
  const double m = static_cast<double>(v.size());
  const double c = 1 / std::sqrt(2 * M_PI);
  for (int i = 0; i < npts; i++) {
    long double s = 0;
    if (epanechnikov) {
      // only the values within h of the point contribute
      auto lo = std::lower_bound(v.begin(), v.end(), grid[i] - h);
      auto hi = std::upper_bound(v.begin(), v.end(), grid[i] + h);
      for (auto it = lo; it != hi; ++it) {
        double u = (grid[i] - *it) / h;
        // Rounding in grid[i] - h or grid[i] + h can admit a value just outside, where the kernel
        // formula would turn negative.
        if (std::fabs(u) <= 1)
          s += 0.75 * (1 - u * u);
      }
    } else {
      for (double xv : v) {
        double u = (grid[i] - xv) / h;
        s += c * std::exp(-0.5 * u * u);
      }
    }
    // Dividing by m * h makes the density integrate to one.
    f[i] = static_cast<double>(s / (m * h));
  }
  return 0;
}

// Returns a new matrix that the caller owns, or nullptr with the code in err, which may be null.
Matrix *kernel_density_matrix(const double *x, int n, double scale, OptionFlags opt, int *err) {
  int dummy = 0;
  int *perr = err ? err : &dummy;
  *perr = 0;
  if (!(scale > 0) || !std::isfinite(scale)) {
    vemzo_errmsg_set("kernel density: the bandwidth scale must be positive");
    *perr = E_INVARG;
    return nullptr;
  }
  std::vector<double> v = vstat::valid_values(x, 0, n - 1);
  if (v.size() < 2) {
    vemzo_errmsg_set("kernel density: at least two valid values are needed");
    *perr = E_TOOFEW;
    return nullptr;
  }
  double h = kernel_bandwidth(v.data(), static_cast<int>(v.size()), scale);
  if (!(h > 0)) {
    vemzo_errmsg_set("kernel density: the data have no spread");
    *perr = E_DATA;
    return nullptr;
  }
  bool epa = (opt & OPT_O) != 0;
  auto mm = std::minmax_element(v.begin(), v.end());
  // The Epanechnikov kernel is zero beyond h. The Gaussian has no end and is cut at 3 * h, where
  // it is down to exp(-4.5), about 0.011 of its peak.
  double reach = epa ? h : 3 * h;
  double a = *mm.first - reach, b = *mm.second + reach;
  vemzo::UserMatrixPtr out(vemzo_matrix_alloc(KDENSITY_POINTS, 2));
  if (!out) {
    *perr = E_ALLOC;
    return nullptr;
  }
  double step = (b - a) / (KDENSITY_POINTS - 1);
  // The first KDENSITY_POINTS elements of val are the grid column and the next ones the density
  // column, so the grid must be filled before the call below reads it.
  for (int i = 0; i < KDENSITY_POINTS; i++)
    out->val[i] = a + i * step;
  *perr = kernel_density_at(v.data(), static_cast<int>(v.size()), h, epa ? 1 : 0, out->val,
                            KDENSITY_POINTS, out->val + KDENSITY_POINTS);
  if (*perr) {
    return nullptr;
  }
  return out.release();
}
