// Residual tests of VARs, VECMs and systems of equations (autocorrelation,
// ARCH, multivariate normality), the covariance print of a system and the
// residual tables the system windows show.
#include <vemzo/calendar.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/system.h>
#include <vemzo/systools.h>
#include <vemzo/uservar.h>
#include <vemzo/var.h>

#include <Eigen/Dense>

#include <cmath>
#include <string>
#include <vector>

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// Common input of the three tests: var_resid or sys_resid fills it, then autocorr, arch or
// normality reads it, so one implementation serves VARs, VECMs and systems. Rows of U are
// observations in time order, columns are equations, and names holds one label per column in the
// same order.
struct Resid {
  MatrixXd U; // T x n
  std::vector<std::string> names;
  // Left at 0 by sys_resid, so a system's portmanteau test keeps all of its n * n * order degrees
  // of freedom.
  int p = 0; // lag order of a VAR (the portmanteau df adjustment), 0 for a system
};

// Gives "?" for a missing dataset or a number outside it, so the result can be put in a
// std::string without a null check.
const char *series_name(const Dataset *dset, int v) {
  return dset && v >= 0 && v < dset->series_count ? dset->series_names[v] : "?";
}

// Reads val column by column: element (i, j) sits at j * rows + i, so in a 3-row matrix (1, 2) is
// val[7]. The result is a copy and stays valid after m is freed.
MatrixXd to_eigen(const Matrix *m) {
  MatrixXd a(m->rows, m->cols);
  for (int j = 0; j < m->cols; j++)
    for (int i = 0; i < m->rows; i++)
      a(i, j) = m->val[j * m->rows + i];
  return a;
}

std::string equation_label(int i) {
  return "equation " + std::to_string(i + 1);
}

// Copies the residuals out of a matrix that belongs to this function, hence the free right after
// the copy. Without a dataset the columns are labelled "equation 1", "equation 2" and so on; the
// VAR normality test relies on that, as it has no dataset to pass.
int var_resid(const VarSystem *var, const Dataset *dset, Resid &r) {
  Matrix *m = vemzo_VAR_get_residual_matrix(var);
  if (!m) {
    vemzo_errmsg_set("the system has no residuals");
    return E_DATA;
  }
  r.U = to_eigen(m);
  vemzo_matrix_free(m);
  for (int i = 0; i < var->n_equations; i++) {
    int v = vemzo_VAR_get_variable_number(var, i);
    r.names.push_back(dset ? series_name(dset, v) : equation_label(i));
  }
  r.p = var->order;
  return 0;
}

// Reads sys->residuals in place and frees nothing, unlike var_resid. A null system, absent
// residuals and a system changed since its last estimation end in the same error.
int sys_resid(const EquationSystem *sys, Resid &r) {
  if (!sys || !sys->residuals || !equation_system_is_estimated(sys)) {
    vemzo_errmsg_set("the system has not been estimated");
    return E_DATA;
  }
  r.U = to_eigen(sys->residuals);
  for (int i = 0; i < r.U.cols(); i++)
    r.names.push_back(equation_label(i));
  return 0;
}

// Keeps 1 <= order < T. The tests slice the residuals into blocks of T - order rows, so the upper
// bound guarantees at least one row in each block.
int check_order(const Resid &r, int order) {
  if (order < 1 || order >= r.U.rows()) {
    vemzo_errmsg_sprintf("lag order %d: it must be between 1 and %d", order,
                         static_cast<int>(r.U.rows()) - 1);
    return E_INVARG;
  }
  return 0;
}

// Computes T(T+2) times the sum of r_k^2 / (T-k) over lags 1 to h, on demeaned residuals. With T =
// 100, h = 1 and r_1 = 0.2 this is 100 * 102 * 0.04 / 99 = 4.12. The caller must have ensured h <
// T.
double ljung_box(const VectorXd &u, int h) {
  const int T = static_cast<int>(u.size());
  VectorXd e = u.array() - u.mean();
  const double c0 = e.squaredNorm();
  double q = 0;
  for (int k = 1; k <= h; k++) {
    // Pairs each value with the one k periods before it: tail starts at element k, head at element
    // 0. The divisors of the two autocovariances cancel in the ratio, so plain sums are enough.
    double ck = e.tail(T - k).dot(e.head(T - k));
    double rk = ck / c0;
    q += rk * rk / (T - k);
  }
  return T * (T + 2.0) * q;
}

// With df of zero or less the statistic is printed without a p-value. The portmanteau test gets
// there when the tested order does not exceed the VAR's own.
void print_pvalue_line(PrintBuffer *prn, const char *what, double stat, int df) {
  if (df > 0)
    pprintf(prn, "  %-24s %10.5g   df = %d   p-value = %.6g\n", what, stat, df,
            chisq_cdf_comp(df, stat));
  else
    pprintf(prn, "  %-24s %10.5g   (no degrees of freedom left)\n", what, stat);
}

int autocorr(const Resid &r, int order, PrintBuffer *prn) {
  if (int err = check_order(r, order))
    return err;
  const int T = static_cast<int>(r.U.rows()), n = static_cast<int>(r.U.cols());
  pprintf(prn, "\nTest for autocorrelation of order %d\n\n", order);
  pputs(prn, "Ljung-Box Q' by equation:\n");
  for (int i = 0; i < n; i++)
    print_pvalue_line(prn, r.names[i].c_str(), ljung_box(r.U.col(i), order), order);
  // The uncentred lag-0 covariance. Its inverse weights each lag below, so a singular one, for
  // example from linearly dependent residual columns, ends the test.
  MatrixXd C0 = r.U.transpose() * r.U / T;
  Eigen::FullPivLU<MatrixXd> lu(C0);
  if (!lu.isInvertible()) {
    vemzo_errmsg_set("the residual covariance matrix is singular");
    return E_SINGULAR;
  }
  MatrixXd C0i = lu.inverse();
  double q = 0, qa = 0;
  for (int j = 1; j <= order; j++) {
    // Lag-j cross-covariance, the sum of u_t u_(t-j)' over T: the bottom rows are the current
    // values, the top rows the lagged ones. The divisor stays T at every lag, and the adjusted
    // statistic makes up for the shorter sum with its 1 / (T - j) weight.
    MatrixXd Cj = r.U.bottomRows(T - j).transpose() * r.U.topRows(T - j) / T;
    double tr = (Cj.transpose() * C0i * Cj * C0i).trace();
    q += tr;
    qa += tr / (T - j);
  }
  q *= T;
  qa *= static_cast<double>(T) * T;
  // Each lag beyond the VAR's order adds n * n degrees of freedom: two equations, a VAR of order 2
  // and a test of order 4 give 2 * 2 * (4 - 2) = 8.
  const int df = n * n * (order - r.p);
  pputs(prn, "\nMultivariate portmanteau test:\n");
  print_pvalue_line(prn, "Q", q, df);
  print_pvalue_line(prn, "adjusted Q", qa, df);
  pputc(prn, '\n');
  return 0;
}

// Engle's LM test, run separately for each equation: squared residuals are regressed on a constant
// and their own q lags, and observations times R-squared is compared with chi-square(q).
int arch(const Resid &r, int q, PrintBuffer *prn) {
  if (int err = check_order(r, q))
    return err;
  const int T = static_cast<int>(r.U.rows()), n = static_cast<int>(r.U.cols());
  // The auxiliary regression has T - q rows and q + 1 columns and must keep at least one degree of
  // freedom. For q = 4, T = 9 is refused (5 rows, 5 columns) and T = 10 passes.
  if (T - q <= q + 1) {
    vemzo_errmsg_set("too few observations for the ARCH test of this order");
    return E_TOOFEW;
  }
  pprintf(prn, "\nTest for ARCH of order %d\n\n", q);
  for (int i = 0; i < n; i++) {
    VectorXd e2 = r.U.col(i).array().square();
    const int m = T - q;
    MatrixXd X(m, q + 1);
    VectorXd y = e2.tail(m);
    X.col(0).setOnes();
    // Row t of y is e2[q + t], so lag l begins l places earlier, at q - l. With q = 2 the lag-1
    // column starts at element 1 and the lag-2 column at element 0.
    for (int l = 1; l <= q; l++)
      X.col(l) = e2.segment(q - l, m);
    VectorXd b = X.colPivHouseholderQr().solve(y);
    VectorXd res = y - X * b;
    double tss = (y.array() - y.mean()).square().sum();
    // Squared residuals that do not vary leave nothing to explain; R-squared is then taken as 0
    // instead of dividing by zero.
    double r2 = tss > 0 ? 1.0 - res.squaredNorm() / tss : 0.0;
    print_pvalue_line(prn, r.names[i].c_str(), m * r2, q);
  }
  pputc(prn, '\n');
  return 0;
}

// Prints a Jarque-Bera test for each equation, then a joint test on residuals made uncorrelated
// with the Cholesky factor of their covariance. Moments use the divisor T throughout. The factor
// depends on the order of the equations, so reordering them can change the multivariate statistics
// but not the single-equation ones.
int normality(const Resid &r, PrintBuffer *prn) {
  const int T = static_cast<int>(r.U.rows()), n = static_cast<int>(r.U.cols());
  if (T < 3) {
    vemzo_errmsg_set("too few observations for a normality test");
    return E_TOOFEW;
  }
  MatrixXd E = r.U.rowwise() - r.U.colwise().mean();
  MatrixXd S = E.transpose() * E / T;
  Eigen::LLT<MatrixXd> llt(S);
  // The factorisation succeeds only for a positive definite S. That also makes every diagonal
  // element positive, so m2 in the loop below can be divided by.
  if (llt.info() != Eigen::Success) {
    vemzo_errmsg_set("the residual covariance matrix is singular");
    return E_SINGULAR;
  }
  MatrixXd P = llt.matrixL();
  // Solves P W = E' by forward substitution instead of inverting P. Each row of W is one
  // standardised series with unit variance, uncorrelated with the others.
  MatrixXd W = P.triangularView<Eigen::Lower>().solve(E.transpose()); // n x T
  VectorXd b1 = W.array().cube().rowwise().sum() / T;
  VectorXd b2 = W.array().square().square().rowwise().sum() / T;
  const double ls = T * b1.squaredNorm() / 6.0;
  const double lk = T * (b2.array() - 3.0).square().sum() / 24.0;
  pputs(prn, "\nTest for normality of the residuals\n\nJarque-Bera by equation:\n");
  for (int i = 0; i < n; i++) {
    VectorXd e = E.col(i);
    double m2 = e.squaredNorm() / T;
    double sk = e.array().cube().sum() / T / std::pow(m2, 1.5);
    double ku = e.array().square().square().sum() / T / (m2 * m2);
    // For T = 100, skewness 0.5 and kurtosis 4 this gives 100 * (0.25 / 6 + 1 / 24) = 8.33 on 2
    // degrees of freedom.
    print_pvalue_line(prn, r.names[i].c_str(), T * (sk * sk / 6.0 + (ku - 3) * (ku - 3) / 24.0), 2);
  }
  pputs(prn, "\nMultivariate test (Cholesky-standardised residuals):\n");
  print_pvalue_line(prn, "skewness", ls, n);
  print_pvalue_line(prn, "kurtosis", lk, n);
  // Skewness and kurtosis each contribute n degrees of freedom, so their sum is compared with
  // chi-square(2n).
  print_pvalue_line(prn, "joint", ls + lk, 2 * n);
  pputc(prn, '\n');
  return 0;
}

} // namespace

int vemzo_VAR_autocorrelation_test(const VarSystem *var, int order, const Dataset *dset,
                                   OptionFlags, PrintBuffer *prn) {
  Resid r;
  if (int err = var ? var_resid(var, dset, r) : E_DATA)
    return err;
  return autocorr(r, order, prn);
}

int system_autocorrelation_test(const EquationSystem *sys, int order, OptionFlags,
                                PrintBuffer *prn) {
  Resid r;
  if (int err = sys_resid(sys, r))
    return err;
  return autocorr(r, order, prn);
}

int vemzo_VAR_arch_test(const VarSystem *var, int order, const Dataset *dset, OptionFlags,
                        PrintBuffer *prn) {
  Resid r;
  if (int err = var ? var_resid(var, dset, r) : E_DATA)
    return err;
  return arch(r, order, prn);
}

int system_arch_test(const EquationSystem *sys, int order, OptionFlags, PrintBuffer *prn) {
  Resid r;
  if (int err = sys_resid(sys, r))
    return err;
  return arch(r, order, prn);
}

// Takes no dataset, so the equations are labelled by number and not by series name.
int vemzo_VAR_normality_test(const VarSystem *var, OptionFlags, PrintBuffer *prn) {
  Resid r;
  if (int err = var ? var_resid(var, nullptr, r) : E_DATA)
    return err;
  return normality(r, prn);
}

int system_normality_test(const EquationSystem *sys, OptionFlags, PrintBuffer *prn) {
  Resid r;
  if (int err = sys_resid(sys, r))
    return err;
  return normality(r, prn);
}

// The type behind p is decided by ci alone: CMD_VAR and CMD_VECM mean a VarSystem, anything else
// an EquationSystem, so a ci that does not match the object makes the cast invalid. The caller
// gets a matrix of its own to free in both cases; null means there are no residuals to show.
Matrix *system_residual_matrix(const void *p, int ci) {
  if (!p)
    return nullptr;
  if (ci == CMD_VAR || ci == CMD_VECM)
    return vemzo_VAR_get_residual_matrix(static_cast<const VarSystem *>(p));
  const auto *sys = static_cast<const EquationSystem *>(p);
  if (!sys->residuals || !equation_system_is_estimated(sys))
    return nullptr;
  Matrix *m = vemzo_matrix_alloc(sys->residuals->rows, sys->residuals->cols);
  if (m)
    std::copy(sys->residuals->val, sys->residuals->val + m->rows * m->cols, m->val);
  return m;
}

// Prints the full covariance matrix, then the lower triangle of correlations s_ij / sqrt(s_ii *
// s_jj), whose diagonal is 1. The matrix is copied and freed before any printing.
int system_print_sigma(const EquationSystem *sys, PrintBuffer *prn) {
  int err = 0;
  Matrix *m = sys ? equation_system_get_matrix(sys, SYS_MATRIX_SIGMA, &err) : nullptr;
  if (!m) {
    vemzo_errmsg_set("the system has not been estimated");
    return E_DATA;
  }
  MatrixXd S = to_eigen(m);
  vemzo_matrix_free(m);
  const int n = static_cast<int>(S.rows());
  pputs(prn, "\nCross-equation covariance matrix of the residuals\n\n");
  pputs(prn, "        ");
  for (int j = 0; j < n; j++)
    pprintf(prn, "%13s%d", "eq ", j + 1);
  pputc(prn, '\n');
  for (int i = 0; i < n; i++) {
    pprintf(prn, "eq %-5d", i + 1);
    for (int j = 0; j < n; j++)
      pprintf(prn, "%14.6g", S(i, j));
    pputc(prn, '\n');
  }
  pputs(prn, "\nCorrelations\n\n");
  for (int i = 0; i < n; i++) {
    pprintf(prn, "eq %-5d", i + 1);
    for (int j = 0; j <= i; j++)
      pprintf(prn, "%14.4f", S(i, j) / std::sqrt(S(i, i) * S(j, j)));
    pputc(prn, '\n');
  }
  // With a single equation the determinant is just the variance already printed, so the line is
  // left out.
  if (n > 1)
    pprintf(prn, "\nlog determinant = %g\n", std::log(S.determinant()));
  return 0;
}

// Row i of m is labelled as observation t1 + i, with t1 counted from 0. All rows must lie inside
// the dataset: 10 rows from t1 = 4 need at least 14 observations. heads may be null, and so may
// single entries, which leaves those headings blank; otherwise it must have an entry for each
// column.
int vemzo_matrix_print_with_col_heads(const Matrix *m, const char *title, const char **heads,
                                      const Dataset *dset, int t1, PrintBuffer *prn) {
  if (!m || !dset || t1 < 0 || t1 + m->rows > dset->obs_count) {
    vemzo_errmsg_set("the matrix does not fit the dataset's observations");
    return E_DATA;
  }
  pprintf(prn, "%s\n\n%12s", title ? title : "", "");
  for (int j = 0; j < m->cols; j++)
    pprintf(prn, "%15s", heads && heads[j] ? heads[j] : "");
  pputc(prn, '\n');
  for (int i = 0; i < m->rows; i++) {
    char lab[OBSLEN];
    ntolabel(lab, t1 + i, dset);
    pprintf(prn, "%-12s", lab);
    for (int j = 0; j < m->cols; j++) {
      double x = m->val[j * m->rows + i];
      // Infinite values are shown as NA too, not just NaN.
      if (std::isfinite(x))
        pprintf(prn, "%15.6g", x);
      else
        pprintf(prn, "%15s", "NA");
    }
    pputc(prn, '\n');
  }
  return 0;
}
