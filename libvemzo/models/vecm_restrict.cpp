// Linear restrictions on a VECM's cointegrating vectors and adjustments:
// the restriction lines, maximum likelihood under them by switching between
// generalised least squares for beta given alpha and for alpha given beta
// (Boswijk and Doornik 2004), the rank condition for identification, the LR
// test against the VECM of the same rank, and the restricted system.
#include "libvemzo/models/var_internal.h"
#include "libvemzo/stats/johansen.h"

#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/uservar.h>
#include <vemzo/strings.h>

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

using Eigen::MatrixXd;
using Eigen::VectorXd;
using namespace varx;

namespace {

// Stores the message with the "restrict: " prefix and hands err straight back, so a check can
// report and leave in one statement.
int fail(int err, const std::string &msg) {
  vemzo_errmsg_set(("restrict: " + msg).c_str());
  return err;
}

// The cast keeps isdigit defined for bytes above 127. An empty string, "-1" and "1.5" all give
// false.
bool all_digits(const std::string &s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit((unsigned char)c); });
}

// The 0-based index that ref names among names (a number from 1 or a name).
int element_index(const std::string &ref, const std::vector<std::string> &names, const char *what,
                  int *err) {
  // Digits win over names, so a variable whose name is all digits can't be picked by that name.
  // *err is written on failure alone, so the caller must start it at zero.
  if (all_digits(ref)) {
    const int i = std::atoi(ref.c_str());
    if (i < 1 || i > (int)names.size()) {
      *err = fail(E_INVARG, std::string(what) + " " + ref + " is out of range (there are " +
                                std::to_string(names.size()) + ")");
      return -1;
    }
    return i - 1;
  }
  for (size_t i = 0; i < names.size(); i++)
    if (names[i] == ref)
      return (int)i;
  *err = fail(E_UNKVAR, "'" + ref + "' is not a " + what + " of the VECM");
  return -1;
}

// One parsed term with 0-based indices: "- b[2,3]" gives vec 1, elem 2 and coef -1. The terms of a
// line are later summed into one restriction row.
struct Term {
  bool alpha = false;
  int vec = -1; // -1: the same on every vector
  int elem = 0;
  double coef = 0;
};

// Parses the terms of the left-hand side: [+|-] [number [*]] a|b ref.
int parse_terms(const std::string &lhs, const VarDetail &d, std::vector<Term> &terms) {
  // i is the cursor, and each turn of the loop takes one whole term or returns an error. terms
  // must come in empty, because an empty list is what marks the first term, the one that may go
  // without a sign.
  size_t i = 0;
  auto skip = [&] {
    while (i < lhs.size() && std::isspace((unsigned char)lhs[i]))
      i++;
  };
  skip();
  while (i < lhs.size()) {
    Term t;
    double sign = 1;
    if (lhs[i] == '+' || lhs[i] == '-') {
      sign = lhs[i] == '-' ? -1 : 1;
      i++;
      skip();
    } else if (!terms.empty()) {
      return fail(E_PARSE, "expected + or - in '" + lhs + "'");
    }
    double mult = 1;
    if (i < lhs.size() && (std::isdigit((unsigned char)lhs[i]) || lhs[i] == '.')) {
      const char *p = lhs.c_str() + i;
      char *end = nullptr;
      // strtod moves the cursor past the number. For a lone "." it consumes nothing, and the a/b
      // test below reports the error. The '*' is optional, so "2b[1,1]" and "2 * b[1,1]" read
      // alike.
      mult = std::strtod(p, &end);
      i += (size_t)(end - p);
      skip();
      if (i < lhs.size() && lhs[i] == '*') {
        i++;
        skip();
      }
    }
    if (i >= lhs.size() || (lhs[i] != 'a' && lhs[i] != 'b'))
      return fail(E_PARSE,
                  "expected a term b[vector,variable] or a[vector,equation] in '" + lhs + "'");
    t.alpha = lhs[i] == 'a';
    i++;
    std::string ref;
    if (i < lhs.size() && lhs[i] == '[') {
      size_t j = lhs.find(']', i);
      if (j == std::string::npos)
        return fail(E_PARSE, "unmatched '[' in '" + lhs + "'");
      ref = lhs.substr(i + 1, j - i - 1);
      i = j + 1;
    } else {
      // Without brackets just a run of digits is taken: b2 works, while bgdp yields an empty ref
      // and fails the index test below. Names need brackets.
      size_t j = i;
      while (j < lhs.size() && std::isdigit((unsigned char)lhs[j]))
        j++;
      ref = lhs.substr(i, j - i);
      i = j;
    }
    std::string el = vemzo_trimmed(ref);
    const size_t comma = el.find(',');
    if (comma != std::string::npos) {
      const std::string v = vemzo_trimmed(el.substr(0, comma));
      el = vemzo_trimmed(el.substr(comma + 1));
      if (!all_digits(v))
        return fail(E_PARSE,
                    "the cointegrating vector must be given by its number, not '" + v + "'");
      t.vec = std::atoi(v.c_str()) - 1;
      if (t.vec < 0 || t.vec >= d.rank)
        return fail(E_INVARG, "cointegrating vector " + v + " does not exist: the rank is " +
                                  std::to_string(d.rank));
    }
    if (el.empty())
      return fail(E_PARSE, "a term without an index in '" + lhs + "'");
    int err = 0;
    t.elem = t.alpha ? element_index(el, d.ynames, "equation", &err)
                     : element_index(el, d.bnames, "variable", &err);
    if (err)
      return err;
    t.coef = sign * mult;
    terms.push_back(t);
    skip();
  }
  if (terms.empty())
    return fail(E_PARSE, "no term in '" + lhs + "'");
  // Alpha and beta rows have different lengths and go to different lists, so one line can't hold
  // both. The form is judged from the first term, and a term without a vector among others that
  // have one would put -1 into the row index.
  for (const Term &t : terms) {
    if (t.alpha != terms[0].alpha)
      return fail(E_PARSE, "a restriction may not mix alpha (a) and beta (b) terms: '" + lhs + "'");
    if ((t.vec < 0) != (terms[0].vec < 0))
      return fail(E_PARSE, "give every term of '" + lhs +
                               "' with its vector (b[1,2]) or none of them (b[2])");
  }
  return 0;
}

// The rows R' of the orthogonal complement of the columns of M (rows x c):
// M = basis restricts x to its span exactly when R x = 0.
int complement_rows(const Matrix *M, int rows, int rank, const char *name, MatrixXd &R) {
  if (M->rows != rows)
    return fail(E_NONCONF, std::string(name) + " must have " + std::to_string(rows) +
                               " rows, not " + std::to_string(M->rows));
  // With fewer columns than the rank, H phi could not have r independent columns.
  if (M->cols < rank)
    return fail(E_NONCONF, std::string(name) + " has " + std::to_string(M->cols) +
                               " columns, fewer than the cointegration rank " +
                               std::to_string(rank));
  if (M->cols >= rows)
    return fail(E_NONCONF, std::string(name) + " must have fewer columns than rows, or it "
                                               "restricts nothing");
  Eigen::Map<const MatrixXd> H(M->val, M->rows, M->cols);
  Eigen::JacobiSVD<MatrixXd> svd(H, Eigen::ComputeFullU);
  svd.setThreshold(1e-10);
  if (svd.rank() < M->cols)
    return fail(E_SINGULAR, std::string(name) + " does not have full column rank");
  // Given full column rank, the first cols columns of U span M and the rest are orthogonal to it.
  // A 4 x 3 matrix leaves one row. This is why the full U is requested: a thin one lacks these
  // columns.
  R = svd.matrixU().rightCols(rows - M->cols).transpose();
  return 0;
}

// Handles the lines whose right-hand side names a matrix. Each size check comes before the first
// change to vr, so a refused line leaves vr as it was.
int matrix_line(const VarDetail &d, const std::string &lhs, const std::string &rhs,
                VecmRestrictions &vr) {
  const int n = d.n, r = d.rank, m = (int)d.beta.rows();
  const Matrix *M = get_matrix_by_name(rhs.c_str());
  if (M == nullptr)
    return fail(E_UNKVAR, "'" + rhs + "' is not a matrix");
  if (lhs == "R") {
    if (M->cols != m * r)
      return fail(E_NONCONF, "R must have " + std::to_string(m * r) +
                                 " columns (the elements of beta, vector after vector), not " +
                                 std::to_string(M->cols));
    vr.r_start = (int)vr.Rb.size();
    // Matrix values are stored column by column, so element (i, j) sits at j * rows + i. The
    // right-hand sides start at zero and keep that value unless a q line replaces them.
    for (int i = 0; i < M->rows; i++) {
      VectorXd row(m * r);
      for (int j = 0; j < m * r; j++)
        row(j) = M->val[(size_t)j * M->rows + i];
      vr.Rb.push_back(row);
      vr.qb.push_back(0.0);
    }
    // The rows of R may treat the vectors differently, so the automatic normalisation is switched
    // off and the given rows must fix the scales themselves.
    vr.common = false;
    return 0;
  }
  if (lhs == "q") {
    if (vr.r_start < 0)
      return fail(E_PARSE, "\"q = matrix\" must follow its \"R = matrix\" line");
    // J counts the beta rows stored since the R line. Resetting r_start below means a second q
    // line needs a new R line.
    const int J = (int)vr.Rb.size() - vr.r_start;
    if (M->rows * M->cols != J)
      return fail(E_NONCONF,
                  "q must have " + std::to_string(J) + " elements, one for each row of R");
    for (int i = 0; i < J; i++)
      vr.qb[vr.r_start + i] = M->val[i];
    vr.r_start = -1;
    return 0;
  }
  // H (beta = H phi) or A (alpha = A psi): the same on every vector
  const bool alpha = lhs == "A";
  const int len = alpha ? n : m;
  MatrixXd C;
  if (int err = complement_rows(M, len, r, lhs.c_str(), C); err)
    return err;
  // Repeats the complement rows once per vector, each in that vector's own segment. With m = 4, r
  // = 2 and a 4 x 3 H, one complement row becomes two rows of length 8. common stays as it was,
  // since these rows are homogeneous and the same for each vector.
  for (int k = 0; k < r; k++)
    for (int i = 0; i < C.rows(); i++) {
      VectorXd row = VectorXd::Zero(len * r);
      row.segment(k * len, len) = C.row(i).transpose();
      (alpha ? vr.Ra : vr.Rb).push_back(row);
      (alpha ? vr.qa : vr.qb).push_back(0.0);
    }
  return 0;
}

// p is passed in because an empty list must still give a 0 x p matrix; a row count of zero then
// means "unrestricted" to the callers.
MatrixXd stack(const std::vector<VectorXd> &rows, int p) {
  MatrixXd R(rows.size(), p);
  for (size_t i = 0; i < rows.size(); i++)
    R.row((Eigen::Index)i) = rows[i].transpose();
  return R;
}

// More rows than columns fails too, since the rank can't reach the row count. Passing this test
// therefore ensures that p - R.rows() in free_form is not negative.
bool full_row_rank(const MatrixXd &R) {
  if (R.rows() == 0)
    return true;
  Eigen::FullPivLU<MatrixXd> lu(R);
  lu.setThreshold(1e-10);
  return lu.rank() == R.rows();
}

// x = H phi + h: the free directions of R x = q and a particular solution.
void free_form(const MatrixXd &R, const VectorXd &q, int p, MatrixXd &H, VectorXd &h) {
  if (R.rows() == 0) {
    H = MatrixXd::Identity(p, p);
    h = VectorXd::Zero(p);
    return;
  }
  // Needs full row rank: then the last p - rows right singular vectors span the null space of R.
  // With p = 3 and one row, H is 3 x 2. With p rows, H has no columns and x is fixed at h. The
  // solve gives the solution of smallest norm.
  Eigen::JacobiSVD<MatrixXd> svd(R, Eigen::ComputeFullU | Eigen::ComputeFullV);
  H = svd.matrixV().rightCols(p - R.rows());
  h = svd.solve(q);
}

// A view, not a copy: v must outlive it. Elements are read column by column, so column k is the
// k-th block of rows elements.
Eigen::Map<const MatrixXd> as_matrix(const VectorXd &v, int rows, int cols) {
  return Eigen::Map<const MatrixXd>(v.data(), rows, cols);
}

// Used through vec(B X A') = (A (x) B) vec(X), which turns the matrix first-order conditions into
// linear systems in vec(beta) and vec(alpha).
MatrixXd kron(const MatrixXd &A, const MatrixXd &B) {
  MatrixXd K(A.rows() * B.rows(), A.cols() * B.cols());
  for (int i = 0; i < A.rows(); i++)
    for (int j = 0; j < A.cols(); j++)
      K.block(i * B.rows(), j * B.cols(), B.rows(), B.cols()) = A(i, j) * B;
  return K;
}

// Stacks columns, the same order that as_matrix undoes and that the restriction rows are written
// in.
VectorXd vec(const MatrixXd &M) {
  return Eigen::Map<const VectorXd>(M.data(), M.size());
}

// phi solving H' K H phi = H' (g - K h), so that x = H phi + h; false when
// H' K H is singular.
bool gls_step(const MatrixXd &K, const VectorXd &g, const MatrixXd &H, const VectorXd &h,
              VectorXd &x) {
  // Everything is pinned down by the restrictions, so there is no system to solve.
  if (H.cols() == 0) {
    x = h;
    return true;
  }
  MatrixXd HKH = H.transpose() * K * H;
  Eigen::LLT<MatrixXd> llt(HKH);
  if (llt.info() != Eigen::Success)
    return false;
  x = H * llt.solve(H.transpose() * (g - K * h)) + h;
  return true;
}

// Twice the sum of the logs of the Cholesky diagonal, which avoids the overflow or underflow of
// forming the determinant itself. On false, *ld is left untouched.
bool log_det(const MatrixXd &S, double *ld) {
  Eigen::LLT<MatrixXd> llt(S);
  if (llt.info() != Eigen::Success)
    return false;
  *ld = 2 * llt.matrixLLT().diagonal().array().log().sum();
  return true;
}

} // namespace

// Turns one line into rows of R x = q, where x is vec(alpha) or vec(beta), and appends them to vr.
// Calls accumulate, and vecm_restricted takes the result. A failing line returns its error code
// without changing vr; a null line is read as empty and refused.
int varx::vecm_restriction_line(const VarSystem *var, const char *line, VecmRestrictions &vr) {
  const VarDetail &d = *var->detail;
  const int r = d.rank, m = (int)d.beta.rows(), n = d.n;
  const std::string s = vemzo_trimmed(line ? line : "");
  const size_t eq = s.find('=');
  if (eq == std::string::npos || s.find('=', eq + 1) != std::string::npos)
    return fail(E_PARSE, "a restriction has the form \"terms = number\": '" + s + "'");
  const std::string lhs = vemzo_trimmed(s.substr(0, eq)), rhs = vemzo_trimmed(s.substr(eq + 1));
  if (lhs == "R" || lhs == "q" || lhs == "H" || lhs == "A") {
    if (int err = matrix_line(d, lhs, rhs, vr); err)
      return err;
    vr.lines.push_back(s);
    return 0;
  }
  char *end = nullptr;
  const double q = std::strtod(rhs.c_str(), &end);
  // The empty case needs its own test: strtod would stop at the terminator and look like a
  // complete parse.
  if (rhs.empty() || *end != '\0')
    return fail(E_PARSE, "the right-hand side must be a number: '" + rhs + "'");
  std::vector<Term> terms;
  if (int err = parse_terms(lhs, d, terms); err)
    return err;
  const bool alpha = terms[0].alpha, every = terms[0].vec < 0;
  const int len = alpha ? n : m;
  // A line without vector numbers yields one row per vector, any other line a single row. With m =
  // 4, r = 2, "b[2,3] - b[2,1] = 0" puts 1 at index 1 * 4 + 2 = 6 and -1 at index 4.
  for (int k = 0; k < r; k++) {
    if (!every && k > 0)
      break;
    VectorXd row = VectorXd::Zero(len * r);
    for (const Term &t : terms)
      row((every ? k : t.vec) * len + t.elem) += t.coef;
    // Repeated terms add up, so "b[1,2] - b[1,2]" leaves a zero row. For a line covering every
    // vector this shows at k = 0, before anything is stored.
    if (row.lpNorm<Eigen::Infinity>() == 0)
      return fail(E_PARSE, "the terms of '" + s + "' cancel");
    (alpha ? vr.Ra : vr.Rb).push_back(row);
    (alpha ? vr.qa : vr.qb).push_back(q);
  }
  // common survives while each line so far covers every vector with a zero right-hand side: "b[2]
  // = 0" keeps it, "b[2] = 1" or "b[1,2] = 0" clears it for good.
  vr.common = vr.common && every && q == 0;
  vr.lines.push_back(s);
  return 0;
}

// Estimates the system under vr0 and returns a new record, leaving var untouched. On failure it
// returns nullptr with *err set. The steps run in order: normalise, reduce to free parameters,
// iterate, check identification, then rebuild the coefficients and covariances.
VarSystem *varx::vecm_restricted(const VarSystem *var, const VecmRestrictions &vr0,
                                 const Dataset *dset, int *err) {
  *err = 0;
  const VarDetail &d0 = *var->detail;
  const int n = d0.n, r = d0.rank, m = (int)d0.beta.rows(), T = d0.T;
  const int pb = m * r, pa = n * r;
  if (vr0.Rb.empty() && vr0.Ra.empty()) {
    *err = fail(E_ARGS, "no restrictions were given");
    return nullptr;
  }
  VecmRestrictions vr = vr0;
  if (vr.common) {
    // homogeneous restrictions common to every vector leave each vector's
    // scale and their rotations free: normalise on the first rank variables
    for (int k = 0; k < r; k++)
      for (int i = 0; i < r; i++) {
        // Makes the top r x r block of beta the identity. With r = 2 and m = 3, elements 0, 1, 3
        // and 4 of vec(beta) are fixed at 1, 0, 0 and 1.
        VectorXd row = VectorXd::Zero(pb);
        row(k * m + i) = 1;
        vr.Rb.push_back(row);
        vr.qb.push_back(i == k ? 1.0 : 0.0);
      }
  } else {
    // a vector whose restrictions are all homogeneous and its own keeps its scale free
    for (int k = 0; k < r; k++) {
      bool scaled = false;
      auto check = [&](const std::vector<VectorXd> &rows, const std::vector<double> &q, int len) {
        for (size_t i = 0; i < rows.size(); i++) {
          const VectorXd &row = rows[i];
          if (row.segment(k * len, len).lpNorm<Eigen::Infinity>() == 0)
            continue;
          // A row is the vector's own when no coefficient lies outside its segment. A row tying
          // two vectors counts as fixing the scale here; the rank condition after the estimation
          // is the stricter test.
          const bool own = row.lpNorm<1>() == row.segment(k * len, len).lpNorm<1>();
          scaled = scaled || q[i] != 0 || !own;
        }
      };
      check(vr.Rb, vr.qb, m);
      check(vr.Ra, vr.qa, n);
      if (!scaled) {
        *err = fail(E_DATA, "the restrictions leave beta unnormalised: cointegrating vector " +
                                std::to_string(k + 1) + " needs a normalisation such as b[" +
                                std::to_string(k + 1) + ",1] = 1");
        return nullptr;
      }
    }
  }
  const MatrixXd Rb = stack(vr.Rb, pb), Ra = stack(vr.Ra, pa);
  const VectorXd qb = Eigen::Map<const VectorXd>(vr.qb.data(), (Eigen::Index)vr.qb.size());
  const VectorXd qa = Eigen::Map<const VectorXd>(vr.qa.data(), (Eigen::Index)vr.qa.size());
  // In the common case the added normalisation can clash with the user's rows: "b[1] = 0" repeats
  // the row that sets b[1,1] to 1, so the rank drops.
  if (!full_row_rank(Rb) || !full_row_rank(Ra)) {
    *err = fail(E_SINGULAR, vr0.common
                                ? "beta cannot be normalised on its first " + std::to_string(r) +
                                      " variables under these restrictions: give a normalisation "
                                      "such as b[1,2] = 1"
                                : "the restrictions are not independent of each other");
    return nullptr;
  }
  MatrixXd Hb, Ga;
  VectorXd hb, ga;
  free_form(Rb, qb, pb, Hb, hb);
  free_form(Ra, qa, pa, Ga, ga);

  MatrixXd dY, Y1, U;
  vecm_data(d0, dset, dY, Y1, U);
  JohansenEigen je;
  if (johansen_eigen(dY, Y1, U, je)) {
    *err = fail(E_SINGULAR, "the moment matrices of the VECM are singular");
    return nullptr;
  }
  const MatrixXd &S00 = je.S00, &S01 = je.S01, &S11 = je.S11;
  const MatrixXd S10 = S01.transpose();
  double ldet_u = 0;
  log_det(S00, &ldet_u);
  // Johansen's minimised log determinant at rank r, log|S00| plus the sum of log(1 - eigenvalue),
  // is the benchmark for the LR statistic.
  for (int i = 0; i < r; i++)
    ldet_u += std::log(1 - je.ev[i]);

  // switching from the unrestricted estimate turned (beta M, alpha M'^-1)
  // to fit the restrictions on beta as well as it can: a set that only
  // identifies starts at its optimum
  MatrixXd alpha = d0.alpha, beta = d0.beta;
  if (Rb.rows() > 0) {
    // Writes the restrictions in terms of M: column k of the new beta is beta0 times column k of
    // M, so R vec(beta0 M) = q becomes RB vec(M) = qb, solved by least squares.
    MatrixXd RB(Rb.rows(), r * r);
    for (int k = 0; k < r; k++)
      for (int j = 0; j < r; j++) // column of M(j, k): beta0's column j into vector k
        RB.col(k * r + j) = Rb.middleCols(k * m, m) * d0.beta.col(j);
    const VectorXd vm = RB.colPivHouseholderQr().solve(qb);
    const MatrixXd M = as_matrix(vm, r, r);
    Eigen::FullPivLU<MatrixXd> lu(M);
    // Turning by an invertible M leaves alpha beta' unchanged. If M is close to singular its
    // inverse would blow up alpha, so the iteration starts from the unrestricted estimate instead.
    if ((RB * vm - qb).allFinite() && lu.isInvertible() && lu.rcond() > 1e-8) {
      beta = d0.beta * M;
      alpha = d0.alpha * lu.inverse().transpose();
    }
  }
  // Residual covariance for any alpha and beta, not just for the optimal alpha. Averaging with the
  // transpose removes rounding asymmetry before the factorisations, which read one triangle.
  auto omega_of = [&](const MatrixXd &a, const MatrixXd &b) {
    MatrixXd S0z = S01 * b, O = S00 - S0z * a.transpose() - a * S0z.transpose() +
                                a * (b.transpose() * S11 * b) * a.transpose();
    return MatrixXd((O + O.transpose()) / 2);
  };
  MatrixXd Omega = omega_of(alpha, beta);
  const bool alpha_free = Ra.rows() == 0;
  const int maxit = 50000;
  double ldet = INFINITY, change = INFINITY;
  int it = 0;
  auto singular = [&]() {
    *err = fail(E_SINGULAR, "alpha or beta lost its full rank under the restrictions");
    return nullptr;
  };
  // Each pass updates beta given alpha and Omega, then alpha given the new beta, then Omega. ldet
  // starts at infinity, so the first pass can't satisfy the stopping test and at least two are
  // made.
  for (it = 1; it <= maxit; it++) {
    const MatrixXd beta_prev = beta, alpha_prev = alpha;
    Eigen::LDLT<MatrixXd> lo(Omega);
    const MatrixXd Oa = lo.solve(alpha);
    // The condition for beta is S11 beta (alpha' Omega^-1 alpha) = S10 Omega^-1 alpha; stacked by
    // columns, its left side is K vec(beta).
    const MatrixXd K = kron(alpha.transpose() * Oa, S11);
    VectorXd vb;
    if (!gls_step(K, vec(S10 * Oa), Hb, hb, vb))
      return singular();
    beta = as_matrix(vb, m, r);
    const MatrixXd Szz = beta.transpose() * S11 * beta, S0z = S01 * beta;
    Eigen::LLT<MatrixXd> lz(Szz);
    if (lz.info() != Eigen::Success)
      return singular();
    if (alpha_free) {
      // With alpha unrestricted the optimum is plain least squares on beta'Y1, and Omega drops out
      // of it.
      alpha = lz.solve(S0z.transpose()).transpose();
    } else {
      const MatrixXd Oi = lo.solve(MatrixXd::Identity(n, n));
      // Stacks Omega^-1 alpha (beta' S11 beta) = Omega^-1 S01 beta. Omega matters here because the
      // restrictions may tie equations together; it is still the one from the previous pass.
      const MatrixXd Ka = kron(Szz, Oi);
      VectorXd va;
      if (!gls_step(Ka, vec(Oi * S0z), Ga, ga, va))
        return singular();
      alpha = as_matrix(va, n, r);
    }
    Omega = omega_of(alpha, beta);
    double ld = 0;
    if (!log_det(Omega, &ld))
      return singular();
    change = std::max(((beta - beta_prev).array().abs() / (1 + beta.array().abs())).maxCoeff(),
                      ((alpha - alpha_prev).array().abs() / (1 + alpha.array().abs())).maxCoeff());
    const double dl = std::fabs(ldet - ld);
    ldet = ld;
    // Both tests must hold, as the likelihood can be flat while the parameters are still moving.
    // The break keeps it within maxit, which is how the check after the loop tells convergence
    // from exhaustion.
    if (dl < 1e-13 * (1 + std::fabs(ld)) && change < 1e-10)
      break;
  }
  if (it > maxit) {
    char buf[160];
    g_snprintf(buf, sizeof buf,
               "the estimate under the restrictions did not converge after %d iterations (last "
               "relative change %g)",
               maxit, change);
    *err = fail(E_NOCONV, buf);
    return nullptr;
  }
  // rank condition: the free parameters must be determined by Pi = alpha beta'
  const int pf = (int)(Hb.cols() + Ga.cols());
  // Column c is the derivative of vec(alpha beta') with respect to free parameter c: alpha dbeta'
  // for beta's directions, dalpha beta' for alpha's. Dependent columns mean that different
  // parameters give the same Pi.
  MatrixXd J(n * m, pf);
  for (int c = 0; c < Hb.cols(); c++)
    J.col(c) = vec(alpha * as_matrix(Hb.col(c), m, r).transpose());
  for (int c = 0; c < Ga.cols(); c++)
    J.col(Hb.cols() + c) = vec(as_matrix(Ga.col(c), n, r) * beta.transpose());
  int rankJ = 0;
  if (pf > 0) {
    Eigen::JacobiSVD<MatrixXd> svd(J);
    svd.setThreshold(1e-9);
    rankJ = (int)svd.rank();
  }
  if (rankJ < pf) {
    *err = fail(E_DATA, "the restrictions do not identify alpha and beta (" +
                            std::to_string(pf - rankJ) +
                            " free parameters are left undetermined): each cointegrating vector "
                            "needs " +
                            std::to_string(r) +
                            " independent restrictions, its normalisation "
                            "among them");
    return nullptr;
  }
  // Free parameters of a rank r Pi less those left under the restrictions. With n = m = 3, r = 1,
  // b[1,1] = 1 and b[1,3] = 0, this is 6 - 1 - 4 = 1: the normalisation costs nothing.
  const int df = (n + m) * r - r * r - rankJ;

  // the restricted system: short-run terms by least squares given alpha and beta
  auto d = std::make_unique<VarDetail>(d0);
  d->beta = beta;
  d->Y = dY;
  d->X.resize(T, U.cols() + r);
  // The error-correction terms go last, so alpha is found in the bottom r rows of B in both
  // branches below.
  d->X << U, Y1 * beta;
  const int kx = (int)d->X.cols();
  if (alpha_free) {
    if ((*err = ols_system("restrict", *d, 0)))
      return nullptr;
    d->alpha = d->B.bottomRows(r).transpose();
    d->alpha_se = d->SE.bottomRows(r).transpose();
  } else {
    d->alpha = alpha;
    VarDetail g;
    // A restricted alpha can't come out of the regression, so its contribution is subtracted first
    // and the short-run terms are fitted to what remains.
    g.Y = dY - Y1 * beta * alpha.transpose();
    const int ku = (int)U.cols();
    MatrixXd Bg(ku, n), SEg(ku, n);
    std::vector<MatrixXd> Vg(n, MatrixXd(ku, ku));
    if (ku > 0) {
      g.X = U;
      if ((*err = ols_system("restrict", g, 0)))
        return nullptr;
      Bg = g.B;
      Vg = g.Vb;
    } else {
      // With no short-run regressors there is nothing to fit, and what remains is the residual.
      g.E = g.Y;
    }
    d->E = g.E;
    d->Sigma = d->E.transpose() * d->E / T;
    // alpha's covariance: (G' ((beta' S11 beta) (x) Omega^-1) G)^-1 / T, Omega
    // with the divisor T - k of the equations
    const MatrixXd Ot = Omega * ((double)T / (T - kx));
    const MatrixXd Ka = kron(beta.transpose() * S11 * beta, Ot.inverse());
    MatrixXd Va = MatrixXd::Zero(pa, pa);
    if (Ga.cols() > 0)
      Va = Ga * (Ga.transpose() * Ka * Ga).inverse() * Ga.transpose() / T;
    d->B.resize(kx, n);
    d->SE.resize(kx, n);
    d->Vb.assign(n, MatrixXd::Zero(kx, kx));
    d->alpha_se.resize(n, r);
    // Rebuilds B, Vb and SE in the layout of the free case, short-run rows first and alpha below.
    // Va follows vec(alpha), so alpha(i, j) is at j * n + i. Elements fixed by the restrictions
    // get a variance of zero, and the clamp stops rounding from sending a negative number to the
    // square root.
    for (int i = 0; i < n; i++) {
      d->B.col(i).head(ku) = Bg.col(i);
      d->Vb[i].topLeftCorner(ku, ku) = Vg[i];
      for (int j = 0; j < r; j++) {
        d->B(ku + j, i) = alpha(i, j);
        for (int l = 0; l < r; l++)
          d->Vb[i](ku + j, ku + l) = Va(j * n + i, l * n + i);
        d->alpha_se(i, j) = std::sqrt(std::max(0.0, Va(j * n + i, j * n + i)));
      }
      d->SE.col(i) = d->Vb[i].diagonal().array().max(0.0).sqrt();
    }
  }
  // beta's covariance: H (H' ((alpha' Omega^-1 alpha) (x) S11) H)^-1 H' / T
  const MatrixXd Oa = Omega.ldlt().solve(d->alpha);
  const MatrixXd K = kron(d->alpha.transpose() * Oa, S11);
  d->vbeta = MatrixXd::Zero(pb, pb);
  // With beta fully fixed there are no free directions, and its covariance stays zero.
  if (Hb.cols() > 0)
    d->vbeta = Hb * (Hb.transpose() * K * Hb).inverse() * Hb.transpose() / T;
  vecm_levels(*d);
  d->restricted = true;
  d->rlines = vr0.lines;
  d->lr_df = df;
  // T = 100 with log determinants -5.00 restricted and -5.04 unrestricted gives 4. The clamp
  // absorbs a tiny negative difference when the restrictions cost no likelihood.
  d->lr = std::max(0.0, T * (ldet - ldet_u));
  // Zero degrees of freedom means the lines merely identify the vectors, so there is nothing to
  // test and no p-value.
  d->lr_pvalue = df > 0 ? chisq_cdf_comp(df, d->lr) : NAN;
  d->ll_unrestricted = var->log_likelihood;

  VarSystem *nv = vemzo_var_new();
  auto *ji = g_new0(JohansenInfo, 1);
  // Must be read before d is released into fill_record below; after that d is null.
  ji->det_case = d->jcase;
  ji->rank = r;
  ji->id = next_vecm_id();
  fill_record(nv, d.release(), CMD_VECM);
  nv->johansen_info = ji;
  nv->var_flags = var->var_flags;
  return nv;
}
