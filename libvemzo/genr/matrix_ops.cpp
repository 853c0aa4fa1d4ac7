// The operations the matrix windows call on a Matrix: properties, fills,
// in-place transforms, scaling, and matrices made from series.
#include "vemzo/matrix.h"

#include "libvemzo/genr/genr_internal.h"

#include <vemzo/dataset.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/strings.h>

#include <Eigen/Dense>

#include <glib.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Examines, fills, transforms and replaces matrices whose values lie column by column in one
// block, so element (i, j) is val[j * rows + i]. The in-place transforms compute their result with
// Eigen in a separate matrix and hand it to take_values, so an error up to that point leaves the
// operand as it was; where rows and columns change their meaning, the names are then put right.
// Matrices made from series also carry column names and, where the rows allow it, dates.
Eigen::Map<Eigen::MatrixXd> view(const Matrix &m) {
  return Eigen::Map<Eigen::MatrixXd>(m.val, m.rows, m.cols);
}

bool all_finite(const Matrix &m) {
  for (size_t i = 0; i < (size_t)m.rows * m.cols; i++)
    if (!std::isfinite(m.val[i]))
      return false;
  return true;
}

// Puts r's values in place of m's, which takes r's shape. 0 or E_ALLOC
// (m unchanged).
int take_values(Matrix *m, const Eigen::MatrixXd &r) {
  size_t n = (size_t)r.rows() * r.cols();
  // For an empty result v stays null while the shape is still set.
  double *v = nullptr;
  if (n > 0) {
    v = static_cast<double *>(g_try_malloc(n * sizeof(double)));
    if (v == nullptr)
      return E_ALLOC;
    std::memcpy(v, r.data(), n * sizeof(double));
  }
  // Freed only once the new block is filled, so running out of memory costs nothing of m.
  g_free(m->val);
  m->val = v;
  m->rows = (int)r.rows();
  m->cols = (int)r.cols();
  m->dated = 0; // new values: their rows are no longer the observations
  return 0;
}

// What a decomposition of m needs: 0, or E_INVARG, E_NOTSQUARE, E_MISSDATA.
int square_and_finite(const Matrix *m) {
  if (m == nullptr)
    return E_INVARG;
  if (m->rows != m->cols)
    return E_NOTSQUARE;
  return all_finite(*m) ? 0 : E_MISSDATA;
}

} // namespace

int vemzo_matrix_get_structure(const Matrix *m) {
  if (m == nullptr || m->rows == 0 || m->rows != m->cols)
    return MAT_NOT_SQUARE;
  const int n = m->rows;
  // All four start true and a single counterexample clears one; a NaN off the diagonal clears
  // symmetric as well, since it is unequal to everything.
  bool lower = true, upper = true, symmetric = true, unit_diag = true;
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) {
      double x = m->val[(size_t)j * n + i];
      if (i < j && x != 0)
        lower = false; // something above the diagonal
      if (i > j && x != 0)
        upper = false;
      if (i != j && x != m->val[(size_t)i * n + j])
        symmetric = false;
      if (i == j && x != 1)
        unit_diag = false;
    }
  }
  // Diagonal is tested first because such a matrix is also symmetric and triangular; an all-zero
  // one counts as diagonal, not identity.
  if (lower && upper)
    return unit_diag ? MAT_IDENTITY : MAT_DIAGONAL;
  if (symmetric)
    return MAT_SYMMETRIC;
  if (upper)
    return MAT_UPPER_TRIANGULAR;
  if (lower)
    return MAT_LOWER_TRIANGULAR;
  return MAT_SQUARE;
}

int vemzo_is_zero_matrix(const Matrix *m) {
  if (m == nullptr)
    return 0;
  // An empty matrix counts as zero; one with a NaN does not, as NaN differs from 0.
  for (size_t i = 0; i < (size_t)m->rows * m->cols; i++)
    if (m->val[i] != 0)
      return 0;
  return 1;
}

int vemzo_matrix_inscribe_I(Matrix *m, int row, int col, int n) {
  if (m == nullptr || row < 0 || col < 0 || n < 0 || row + n > m->rows || col + n > m->cols)
    return E_NONCONF;
  // Writes the whole n by n block, zeros included; with row 1, col 2 and n 2 the ones land at (1,
  // 2) and (2, 3), counted from 0.
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++)
      m->val[(size_t)(col + j) * m->rows + row + i] = i == j ? 1 : 0;
  return 0;
}

int vemzo_matrix_random_fill(Matrix *m, int dist) {
  if (m == nullptr || (dist != D_UNIFORM && dist != D_NORMAL)) {
    vemzo_errmsg_set("random fill: a uniform or normal distribution is needed");
    return E_INVARG;
  }
  const double params[2] = {0.0, 1.0};
  return vemzo_rand_fill(dist, params, m->val, m->rows * m->cols);
}

int matrix_XTX_in_place(Matrix *m) {
  if (m == nullptr)
    return E_INVARG;
  if (!all_finite(*m))
    return E_MISSDATA;
  Eigen::MatrixXd r = view(*m).transpose() * view(*m);
  // Both sides of X'X stand for the columns of X, so the rows get a copy of the column names.
  char **names = genr::copy_names(m->colnames, m->cols);
  // take_values overwrites rows, but the old row names must be freed by the old count: a 10 by 3
  // matrix becomes 3 by 3 with ten names to free.
  const int rows0 = m->rows;
  if (int err = take_values(m, r); err) {
    strings_array_free(names, m->cols);
    return err;
  }
  strings_array_free(m->rownames, rows0);
  m->rownames = names;
  return 0;
}

int matrix_transpose_in_place(Matrix *m) {
  if (m == nullptr)
    return E_INVARG;
  Eigen::MatrixXd r = view(*m).transpose();
  if (int err = take_values(m, r); err)
    return err;
  std::swap(m->rownames, m->colnames);
  return 0;
}

int matrix_cholesky_in_place(Matrix *m) {
  if (int err = square_and_finite(m); err)
    return err;
  auto a = view(*m);
  // LLT reads just the lower triangle, so an unsymmetric matrix would pass unnoticed without this
  // test; the tolerance is relative and leaves room for rounding.
  if (!a.isApprox(a.transpose(), 1e-12) && m->rows > 0)
    return E_NONCONF;
  Eigen::LLT<Eigen::MatrixXd> llt(a);
  if (llt.info() != Eigen::Success)
    return E_NOTPD;
  Eigen::MatrixXd L = llt.matrixL();
  return take_values(m, L);
}

int matrix_invert_in_place(Matrix *m) {
  if (int err = square_and_finite(m); err)
    return err;
  Eigen::FullPivLU<Eigen::MatrixXd> lu(view(*m));
  // Full pivoting finds the rank up to a tolerance, so a matrix that is singular but for rounding
  // is refused too.
  if (!lu.isInvertible())
    return E_SINGULAR;
  Eigen::MatrixXd inv = lu.inverse();
  if (int err = take_values(m, inv); err)
    return err;
  // the inverse's rows go with the columns of m and its columns with the rows
  std::swap(m->rownames, m->colnames);
  return 0;
}

void vemzo_matrix_multiply_by_scalar(Matrix *m, double x) {
  for (size_t i = 0; m != nullptr && i < (size_t)m->rows * m->cols; i++)
    m->val[i] *= x;
}

void vemzo_matrix_divide_by_scalar(Matrix *m, double x) {
  for (size_t i = 0; m != nullptr && i < (size_t)m->rows * m->cols; i++)
    m->val[i] /= x;
}

int user_matrix_replace_matrix_by_name(const char *name, Matrix *m) {
  genr::Value *slot = name != nullptr ? genr::store_lookup(name) : nullptr;
  if (slot == nullptr || slot->type != TYPE_MATRIX || m == nullptr) {
    // m is taken over in every case: freed here on failure, held by the store on success.
    vemzo_matrix_free(m);
    vemzo_errmsg_sprintf("'%s' is not a matrix", name != nullptr ? name : "");
    return m == nullptr ? E_INVARG : E_UNKVAR;
  }
  slot->m = genr::wrap_matrix(m);
  return 0;
}

Matrix *vemzo_matrix_data_subset(const int *list, const Dataset *dset, int t1, int t2, int policy,
                                 int *err) {
  int dummy = 0;
  int &e = err != nullptr ? *err : dummy;
  e = 0;
  if (list == nullptr || dset == nullptr || t1 < 0 || t2 >= dset->obs_count || t2 < t1 ||
      policy < M_MISSING_OK || policy > M_MISSING_SKIP) {
    vemzo_errmsg_set("matrix from series: bad list, range or missing-value policy");
    e = E_INVARG;
    return nullptr;
  }
  std::vector<int> vars = vemzo_list_terms(list);
  for (int v : vars) {
    if (v < 0 || v >= dset->series_count) {
      vemzo_errmsg_sprintf("matrix from series: %d is not a series", v);
      e = E_DATA;
      return nullptr;
    }
  }
  std::vector<int> rows;
  for (int t = t1; t <= t2; t++) {
    bool missing = false;
    for (int v : vars)
      missing = missing || std::isnan(dset->values[v][t]);
    if (missing && policy == M_MISSING_ERROR) {
      vemzo_errmsg_sprintf("matrix from series: a missing value at observation %d", t + 1);
      e = E_MISSDATA;
      return nullptr;
    }
    // Under M_MISSING_OK rows with gaps stay in; under M_MISSING_SKIP they are left out for all
    // the series, so the columns keep equal length.
    if (!missing || policy == M_MISSING_OK)
      rows.push_back(t);
  }
  Matrix *m = vemzo_matrix_alloc((int)rows.size(), (int)vars.size());
  char **names = vars.empty() ? nullptr : strings_array_new((int)vars.size());
  if (m == nullptr || (!vars.empty() && names == nullptr)) {
    vemzo_matrix_free(m);
    strings_array_free(names, (int)vars.size());
    e = E_ALLOC;
    return nullptr;
  }
  for (size_t j = 0; j < vars.size(); j++) {
    for (size_t i = 0; i < rows.size(); i++)
      m->val[j * rows.size() + i] = dset->values[vars[j]][rows[i]];
    names[j] = g_strdup(dset->series_names[vars[j]]);
  }
  if (!rows.empty())
    vemzo_matrix_set_colnames(m, names);
  else
    strings_array_free(names, (int)vars.size());
  // Dated when the kept rows have no hole: 3, 4, 5 gives 5 - 3 + 1 = 3 rows and passes, while 3,
  // 4, 6 gives 4 against 3 and does not. Rows dropped at either end do no harm.
  if (!rows.empty() && rows.back() - rows.front() + 1 == (int)rows.size())
    vemzo_matrix_set_dates(m, rows.front(), rows.back()); // no observation skipped
  return m;
}
