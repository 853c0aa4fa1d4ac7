// Correlation matrices of series (Pearson, Spearman, Kendall) for the corr
// and pca commands, and their printer.
#include "libvemzo/stats/stats_common.h"

#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/nonparam.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Computes a correlation matrix for a list of series and prints it with a significance test when
// there are just two. corrlist copies the sample into one block of columns, drops incomplete rows
// if asked to, and fills a VMatrix that the caller passes to print_corrmat and then to
// free_vmatrix. Square arrays hold both triangles, so entry (i, j) can be read as j * k + i or i *
// k + j. The means, deviations and covariances exist only for listwise results.
constexpr OptionFlags OPT_K = vemzo_opt('K');
constexpr OptionFlags OPT_N = vemzo_opt('N');
constexpr OptionFlags OPT_S = vemzo_opt('S');
constexpr OptionFlags OPT_T = vemzo_opt('T');

// Sets the message and the code together. err must not be null, which is why corrlist passes perr.
void fail(int *err, int code, const char *msg) {
  vemzo_errmsg_set(msg);
  *err = code;
}

// Listwise moments of the columns of X (n rows, k columns, all valid).
void listwise_moments(const std::vector<double> &X, int n, int k, VMatrix *m) {
  // X holds the columns one after another, so row t of column j is X[j * n + t]. The three arrays
  // belong to m, and free_vmatrix releases them.
  m->xbar = g_new0(double, k);
  m->sd = g_new0(double, k);
  m->cov = g_new0(double, k *k);
  for (int j = 0; j < k; j++) {
    long double s = 0;
    for (int t = 0; t < n; t++)
      s += X[j * n + t];
    m->xbar[j] = static_cast<double>(s / n);
  }
  for (int i = 0; i < k; i++) {
    for (int j = i; j < k; j++) {
      long double s = 0;
      for (int t = 0; t < n; t++)
        s += (X[i * n + t] - m->xbar[i]) * (X[j * n + t] - m->xbar[j]);
      // The divisor n - 1 needs at least two rows; corrlist has already refused fewer than three.
      // A column 1, 2, 3 has mean 2, variance (1 + 0 + 1) / 2 = 1 and deviation 1.
      double c = static_cast<double>(s / (n - 1));
      m->cov[j * k + i] = m->cov[i * k + j] = c;
    }
    m->sd[i] = std::sqrt(m->cov[i * k + i]);
  }
}

} // namespace

VMatrix *corrlist(int ci, const int *list, const Dataset *dset, OptionFlags opt, int *err) {
  int dummy = 0;
  // Callers may pass a null err; the code then goes to dummy and the rest needs no null checks.
  int *perr = err ? err : &dummy;
  *perr = 0;
  if (!dset || !dset->values) {
    fail(perr, E_NODATA, "No dataset is in place");
    return nullptr;
  }
  int *full = nullptr;
  // A missing or empty list means a default list, which this function must free. A list from the
  // caller is never freed here.
  if (!list || list[0] == 0) {
    full = full_var_list(dset, nullptr, perr);
    if (!full)
      return nullptr;
    list = full;
  }
  // the constant has no correlation: leave it out
  std::vector<int> vars;
  // list[0] is the count and the series numbers start at index 1.
  for (int i = 1; i <= list[0]; i++)
    if (list[i] != 0)
      vars.push_back(list[i]);
  *perr = vstat::check_list(list, dset, false);
  // The size is tested after the constant is dropped, so the constant and one series are too few.
  if (!*perr && vars.size() < 2)
    fail(perr, E_ARGS,
         ci == CMD_PCA ? "pca: at least two series are needed"
                       : "corr: at least two series are needed");
  if (!*perr && ci == CMD_CORR && (opt & OPT_K) && (opt & OPT_S))
    fail(perr, E_BADCOMBO, "corr: the options --kendall and --spearman cannot go together");
  if (*perr) {
    g_free(full);
    return nullptr;
  }
  // vars has its own copy of the numbers, so the list can go now. When the caller gave the list,
  // full is null and g_free does nothing.
  g_free(full);

  const int k = static_cast<int>(vars.size());
  const int t1 = dset->sample_first, t2 = dset->sample_last;
  const int T = t2 - t1 + 1;
  int kind = CORR_PEARSON;
  if (ci == CMD_CORR && (opt & OPT_S))
    kind = CORR_SPEARMAN;
  else if (ci == CMD_CORR && (opt & OPT_K))
    kind = CORR_KENDALL;
  // The pairwise treatment of missing values exists only for corr without the N option; other
  // commands always work on complete rows.
  bool listwise = (ci != CMD_CORR) || (opt & OPT_N);

  std::vector<double> X(static_cast<size_t>(T) * k);
  for (int j = 0; j < k; j++)
    for (int t = 0; t < T; t++) {
      double x = dset->values[vars[j]][t1 + t];
      // Infinite values are turned into NaN too, so later code has one kind of missing value to
      // deal with.
      X[j * T + t] = std::isfinite(x) ? x : NAN;
    }
  int n = T;
  int missing = 0;
  if (listwise) {
    // Keeps only the rows valid in every series. With T = 5 and a gap in row 2, keep is 0, 1, 3,
    // 4, so n = 4 and missing = 1.
    std::vector<double> Y;
    std::vector<int> keep;
    for (int t = 0; t < T; t++) {
      bool ok = true;
      for (int j = 0; j < k && ok; j++)
        ok = std::isfinite(X[j * T + t]);
      if (ok)
        keep.push_back(t);
    }
    n = static_cast<int>(keep.size());
    missing = T - n;
    Y.resize(static_cast<size_t>(n) * k);
    for (int j = 0; j < k; j++)
      for (int i = 0; i < n; i++)
        Y[j * n + i] = X[j * T + keep[i]];
    // From here the columns are n apart, not T. In the pairwise case n still equals T, so X[j * n
    // + t] is right for both.
    X.swap(Y);
  }
  if (listwise && n < 3) {
    fail(perr, E_TOOFEW, "Too few observations without missing values (3 are needed)");
    return nullptr;
  }

  VMatrix *m = g_new0(VMatrix, 1);
  m->ci = ci;
  m->kind = kind;
  m->opt = opt;
  m->dim = k;
  m->t1 = t1;
  m->t2 = t2;
  m->listwise = listwise ? 1 : 0;
  m->missing = missing;
  // These stay NaN unless there are exactly two series and the test can be computed.
  m->stat = m->pvalue = NAN;
  m->list = g_new(int, k + 1);
  m->list[0] = k;
  // The extra zeroed slot is the null end marker that g_strfreev needs.
  m->names = g_new0(char *, k + 1);
  for (int j = 0; j < k; j++) {
    m->list[j + 1] = vars[j];
    m->names[j] = g_strdup(dset->series_names[vars[j]]);
  }
  m->vec = g_new(double, k *k);
  m->nobs = g_new0(int, k *k);

  if (kind == CORR_PEARSON) {
    std::vector<double> r;
    std::vector<int> nobs;
    int e = correlation_matrix(X.data(), n, k, listwise ? 1 : 0, r, nobs);
    if (e) {
      *perr = e;
      free_vmatrix(m);
      return nullptr;
    }
    for (int i = 0; i < k * k; i++) {
      m->vec[i] = r[i];
      m->nobs[i] = nobs[i];
    }
  } else {
    std::vector<double> a(n), b(n);
    for (int i = 0; i < k; i++) {
      for (int j = i; j < k; j++) {
        double c = NAN, z = NAN, p = NAN;
        int nn = 0;
        // A series correlates perfectly with itself, so the diagonal only needs its count of valid
        // values; below two, it is NaN.
        if (i == j) {
          for (int t = 0; t < n; t++)
            nn += std::isfinite(X[i * n + t]);
          c = nn >= 2 ? 1.0 : NAN;
        } else if (kind == CORR_SPEARMAN) {
          SpearmanResult sr;
          if (spearman_rho_values(&X[i * n], &X[j * n], n, sr) == 0) {
            c = sr.rho;
            nn = sr.n;
            p = sr.pvalue;
            // This is a t statistic with nn - 2 degrees of freedom. For rho = 0.6 and nn = 10 it
            // is 0.6 * sqrt(8 / 0.64), about 2.12. At rho = 1 or -1 the divisor would be zero, so
            // z stays NaN.
            if (nn > 2 && std::fabs(c) < 1)
              z = c * std::sqrt((nn - 2) / (1 - c * c));
          }
          // A pair without a result leaves NaN and a count of 0 in its cell and is no failure of
          // the whole matrix, so its message must not linger.
          vemzo_error_clear();
        } else {
          KendallResult kr;
          if (kendall_tau_values(&X[i * n], &X[j * n], n, kr) == 0) {
            c = kr.tau;
            nn = kr.n;
            z = kr.z;
            p = kr.pvalue;
          }
          vemzo_error_clear();
        }
        m->vec[j * k + i] = m->vec[i * k + j] = c;
        m->nobs[j * k + i] = m->nobs[i * k + j] = nn;
        if (k == 2 && i == 0 && j == 1) {
          m->stat = z;
          m->pvalue = p;
        }
      }
    }
  }
  // one n for every entry, or -1
  int n0 = m->nobs[1];
  bool same = true;
  // Diagonal entries are skipped, as a series may have more valid values alone than in any pair.
  // With k = 3 these are the indices 0, 4 and 8.
  for (int i = 0; i < k * k; i++)
    if (m->nobs[i] != n0 && (i % k) != (i / k))
      same = false;
  m->n = same ? n0 : -1;
  if (listwise)
    listwise_moments(X, n, k, m);
  if (kind == CORR_PEARSON && k == 2) {
    double r = m->vec[1];
    int nn = m->nobs[1];
    if (std::isfinite(r) && nn > 2) {
      if (std::fabs(r) < 1) {
        m->stat = r * std::sqrt((nn - 2) / (1 - r * r));
        m->pvalue = student_pvalue_2(nn - 2, m->stat);
      } else {
        // With a perfect correlation the formula would divide by zero, so its limit is stored with
        // a p-value of 0.
        m->stat = r > 0 ? INFINITY : -INFINITY;
        m->pvalue = 0;
      }
    }
  }
  if (ci == CMD_PCA) {
    for (int j = 0; j < k; j++) {
      // sd is set here because pca is always listwise. Writing the test as !(sd > 0) catches NaN
      // as well as zero.
      if (!(m->sd[j] > 0)) {
        vemzo_errmsg_sprintf("pca: the series %s is constant", m->names[j]);
        *perr = E_DATA;
        free_vmatrix(m);
        return nullptr;
      }
    }
  }
  return m;
}

void print_corrmat(const VMatrix *m, const Dataset *dset, PrintBuffer *prn) {
  if (!m || !prn || !dset)
    return;
  const int k = m->dim;
  const char *title = m->kind == CORR_SPEARMAN  ? "Spearman's rank correlation coefficients (rho)"
                      : m->kind == CORR_KENDALL ? "Kendall's rank correlation coefficients (tau-b)"
                                                : "Correlation coefficients";
  pprintf(prn, "%s, %s\n", title, vstat::sample_phrase(dset, m->t1, m->t2).c_str());
  if (m->listwise && m->missing > 0)
    pprintf(prn, "(missing values were skipped: %d observations dropped)\n", m->missing);
  // A positive n means one count for all pairs; otherwise the range is worked out from the entries
  // off the diagonal.
  if (m->n > 0) {
    if (m->kind == CORR_PEARSON) {
      double c = corr_critical_value(m->n, 0.05);
      if (std::isfinite(c))
        pprintf(prn, "5%% critical value (two-tailed) = %.4f for n = %d\n", c, m->n);
    } else {
      pprintf(prn, "n = %d\n", m->n);
    }
  } else {
    int lo = 0, hi = 0;
    bool first = true;
    for (int i = 0; i < k; i++)
      for (int j = i + 1; j < k; j++) {
        int nn = m->nobs[j * k + i];
        // The first pair sets both bounds; otherwise the starting 0 would remain as the minimum.
        if (first || nn < lo)
          lo = nn;
        if (first || nn > hi)
          hi = nn;
        first = false;
      }
    pprintf(prn, "(each pair uses its own valid observations: n = %d to %d)\n", lo, hi);
  }
  pputc(prn, '\n');

  auto val = [&](int i, int j) {
    char buf[32];
    double x = m->vec[j * k + i];
    if (!std::isfinite(x))
      g_snprintf(buf, sizeof buf, "%10s", "NA");
    else
      g_snprintf(buf, sizeof buf, "%10.4f", x);
    return std::string(buf);
  };
  auto short_name = [&](int j) {
    std::string s = m->names[j];
    return s.size() > 10 ? s.substr(0, 10) : s;
  };

  if (m->opt & OPT_T) {
    // lower triangle, names on the left
    int w = 8;
    for (int j = 0; j < k; j++)
      w = std::max(w, static_cast<int>(std::strlen(m->names[j])));
    for (int c0 = 0; c0 < k; c0 += 5) {
      // With k = 7 the first block has columns 0 to 4 and rows 0 to 6, the second columns 5 and 6
      // and rows 5 and 6. Rows above c0 have nothing in the lower triangle.
      int c1 = std::min(k, c0 + 5);
      pprintf(prn, "%*s", w, "");
      for (int j = c0; j < c1; j++)
        pprintf(prn, " %10s", short_name(j).c_str());
      pputc(prn, '\n');
      for (int i = c0; i < k; i++) {
        pprintf(prn, "%-*s", w, m->names[i]);
        for (int j = c0; j < c1 && j <= i; j++)
          pprintf(prn, " %s", val(i, j).c_str());
        pputc(prn, '\n');
      }
      pputc(prn, '\n');
    }
  } else {
    // upper triangle in blocks of five, names on the right
    for (int c0 = 0; c0 < k; c0 += 5) {
      // With k = 7 the first block has rows 0 to 4, the second has columns 5 and 6 and rows 0 to
      // 6.
      int c1 = std::min(k, c0 + 5);
      for (int j = c0; j < c1; j++)
        pprintf(prn, " %10s", short_name(j).c_str());
      pputc(prn, '\n');
      for (int i = 0; i < c1; i++) {
        for (int j = c0; j < c1; j++) {
          // Cells below the diagonal are blank but just as wide, which keeps the columns and the
          // names on the right aligned.
          if (j < i)
            pprintf(prn, " %10s", "");
          else
            pprintf(prn, " %s", val(i, j).c_str());
        }
        pprintf(prn, "  %s\n", m->names[i]);
      }
      pputc(prn, '\n');
    }
  }

  // For Kendall stat is a z-score; for the other two it is a t value with nn - 2 degrees of
  // freedom, printed only when finite.
  if (k == 2 && std::isfinite(m->vec[1]) && std::isfinite(m->pvalue)) {
    int nn = m->nobs[1];
    if (m->kind == CORR_KENDALL)
      pprintf(prn,
              "Kendall's tau = %.6f\nUnder the null hypothesis of no correlation:\n"
              " z-score = %.4f, with two-tailed p-value %.4f\n",
              m->vec[1], m->stat, m->pvalue);
    else if (std::isfinite(m->stat))
      pprintf(prn,
              "%s = %.6f\nUnder the null hypothesis of no correlation:\n"
              " t(%d) = %.4f, with two-tailed p-value %.4f\n",
              m->kind == CORR_SPEARMAN ? "Spearman's rho" : "Correlation coefficient", m->vec[1],
              nn - 2, m->stat, m->pvalue);
    pputc(prn, '\n');
  }
}

// Accepts null and half-filled results: corrlist allocates the struct zeroed, and the GLib calls
// ignore null members. This also covers pairwise results, which have no moments.
void free_vmatrix(VMatrix *m) {
  if (!m)
    return;
  g_free(m->list);
  g_strfreev(m->names);
  g_free(m->vec);
  g_free(m->nobs);
  g_free(m->xbar);
  g_free(m->sd);
  g_free(m->cov);
  g_free(m);
}
