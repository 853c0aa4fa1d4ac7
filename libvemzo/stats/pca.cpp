// Principal components of a correlation (or covariance) matrix: the
// eigenanalysis, its printout and the component series.
#include "libvemzo/stats/stats_common.h"

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>

#include <Eigen/Dense>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Breaks a correlation or covariance matrix into eigenvalues, largest first, and sign-fixed
// eigenvectors, prints them, and can store the matching component scores in the dataset.
// call_pca_plugin checks the matrix record, runs pca_eigen, prints unless Q is given, and goes on
// to saving under O, A or D. The eigenvector of component j fills evec[j * k] to evec[j * k + k -
// 1], a layout the printout and the scoring loop both rely on. components_to_save returns only a
// count, which is enough because the leading components already come first.
constexpr OptionFlags OPT_A = vemzo_opt('A');
constexpr OptionFlags OPT_C = vemzo_opt('C');
constexpr OptionFlags OPT_D = vemzo_opt('D');
constexpr OptionFlags OPT_O = vemzo_opt('O');
constexpr OptionFlags OPT_Q = vemzo_opt('Q');

// Number of components to save: all with A; n from --save=n; otherwise
// those whose eigenvalue is above the mean eigenvalue (at least one).
int components_to_save(OptionFlags opt, const std::vector<double> &ev, int *err) {
  int k = static_cast<int>(ev.size());
  if (opt & OPT_A)
    return k;
  if (opt & OPT_O) {
    const char *s = get_optval_string(CMD_PCA, OPT_O);
    if (s && *s) {
      char *end = nullptr;
      long n = std::strtol(s, &end, 10);
      // A nonzero *end means text was left after the number. With k = 4, "3" is accepted while
      // "3x", "0" and "5" are refused.
      if (*end || n < 1 || n > k) {
        vemzo_errmsg_sprintf("pca: --save needs a number of components from 1 to %d", k);
        *err = E_INVARG;
        return 0;
      }
      return static_cast<int>(n);
    }
  }
  // For a correlation matrix the eigenvalues sum to k, so the mean is 1: values 2.1, 0.6 and 0.3
  // keep one component.
  double mean = std::accumulate(ev.begin(), ev.end(), 0.0) / k;
  int n = 0;
  for (double e : ev)
    n += e > mean;
  // When all the eigenvalues are equal none exceeds the mean, and one component is still saved.
  return std::max(n, 1);
}

} // namespace

// evals needs room for dim values and evecs for dim * dim. Both are written only after the checks
// and the decomposition have succeeded, so an error return leaves them untouched.
int pca_eigen(const double *m, int dim, double *evals, double *evecs) {
  for (int i = 0; i < dim * dim; i++)
    if (!std::isfinite(m[i])) {
      vemzo_errmsg_set("pca: the matrix has undefined entries");
      return E_DATA;
    }
  // The map reads m in place and by columns; as the matrix is symmetric, row order would give the
  // same result.
  Eigen::Map<const Eigen::MatrixXd> A(m, dim, dim);
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(A);
  if (es.info() != Eigen::Success) {
    vemzo_errmsg_set("pca: the eigen decomposition failed");
    return E_NOCONV;
  }
  // Eigen gives ascending order: reverse it
  for (int j = 0; j < dim; j++) {
    int src = dim - 1 - j;
    evals[j] = es.eigenvalues()(src);
    Eigen::VectorXd v = es.eigenvectors().col(src);
    // An eigenvector is defined only up to its sign, so the entry largest in size is made
    // positive: (0.6, -0.8) becomes (-0.6, 0.8). On a tie the first such entry decides.
    int imax = 0;
    for (int i = 1; i < dim; i++)
      if (std::fabs(v(i)) > std::fabs(v(imax)))
        imax = i;
    if (v(imax) < 0)
      v = -v;
    for (int i = 0; i < dim; i++)
      evecs[j * dim + i] = v(i);
  }
  return 0;
}

int call_pca_plugin(VMatrix *cmat, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  if (!cmat || !cmat->listwise || !cmat->cov || !cmat->xbar) {
    vemzo_errmsg_set("pca: a correlation matrix of one sample is needed");
    return E_DATA;
  }
  const int k = cmat->dim;
  if (k < 2) {
    vemzo_errmsg_set("pca: at least two series are needed");
    return E_ARGS;
  }
  bool use_cov = (opt & OPT_C) != 0;
  std::vector<double> ev(k), evec(static_cast<size_t>(k) * k);
  int err = pca_eigen(use_cov ? cmat->cov : cmat->vec, k, ev.data(), evec.data());
  if (err)
    return err;
  // The sum of the eigenvalues is the total variance, the divisor for the proportions: 2.1 out of
  // 3 prints as 0.7.
  double total = std::accumulate(ev.begin(), ev.end(), 0.0);

  if (!(opt & OPT_Q) && prn) {
    pputs(prn, "Principal Components Analysis\n\n");
    pprintf(prn, "Eigenanalysis of the %s matrix (n = %d)\n\n",
            use_cov ? "Covariance" : "Correlation", cmat->n);
    pprintf(prn, "%9s %12s %12s %12s\n", "Component", "Eigenvalue", "Proportion", "Cumulative");
    double cum = 0;
    for (int j = 0; j < k; j++) {
      cum += ev[j];
      pprintf(prn, "%9d %12.4f %12.4f %12.4f\n", j + 1, ev[j], ev[j] / total, cum / total);
    }
    pputs(prn, "\nEigenvectors (component loadings)\n\n");
    int w = 8;
    for (int i = 0; i < k; i++)
      w = std::max(w, static_cast<int>(std::strlen(cmat->names[i])));
    // Seven components fit in one block of columns, so k = 10 prints PC1 to PC7 and then PC8 to
    // PC10.
    for (int c0 = 0; c0 < k; c0 += 7) {
      int c1 = std::min(k, c0 + 7);
      pprintf(prn, "%*s", w, "");
      for (int j = c0; j < c1; j++) {
        char h[16];
        g_snprintf(h, sizeof h, "PC%d", j + 1);
        pprintf(prn, " %9s", h);
      }
      pputc(prn, '\n');
      for (int i = 0; i < k; i++) {
        pprintf(prn, "%-*s", w, cmat->names[i]);
        for (int j = c0; j < c1; j++)
          pprintf(prn, " %9.3f", evec[j * k + i]);
        pputc(prn, '\n');
      }
      pputc(prn, '\n');
    }
  }

  // D by itself also leads to saving; the number of components then follows from the mean
  // eigenvalue.
  if (!(opt & (OPT_O | OPT_A | OPT_D)))
    return 0;
  if (!dset || !dset->values) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  int nsave = components_to_save(opt & ~OPT_D, ev, &err);
  if (err)
    return err;
  const int T = dset->obs_count;
  for (int j = 0; j < nsave; j++) {
    // Scores start as NaN, so observations outside t1..t2 or with a missing input stay missing.
    std::vector<double> score(T, NAN);
    for (int t = cmat->t1; t <= cmat->t2 && t < T; t++) {
      double s = 0;
      bool ok = true;
      for (int i = 0; i < k && ok; i++) {
        // The list holds its count in entry 0, so variable i is at list[i + 1], while xbar, sd and
        // the eigenvector count from 0.
        double x = dset->values[cmat->list[i + 1]][t];
        if (!std::isfinite(x)) {
          ok = false;
          break;
        }
        // Scores must use the data on the scale of the matrix analysed: centred for covariances,
        // centred and divided by sd for correlations.
        double z = x - cmat->xbar[i];
        if (!use_cov)
          z /= cmat->sd[i];
        s += z * evec[j * k + i];
      }
      if (ok)
        score[t] = s;
    }
    char name[VNAMELEN];
    g_snprintf(name, sizeof name, "PC%d", j + 1);
    char label[128];
    g_snprintf(label, sizeof label, "Component with eigenvalue = %.4f", ev[j]);
    // A series already called PC1 is overwritten, so a repeated run does not pile up duplicates.
    int v = current_series_index(dset, name);
    if (v > 0)
      err = dataset_replace_series(dset, v, score.data(), label, 0);
    else {
      err = dataset_add_named_series(dset, name, score.data());
      // The label goes to the last series, where the one just added sits.
      if (!err)
        series_set_label(dset, dset->series_count - 1, label);
    }
    if (err)
      return err;
  }
  return 0;
}
