// Nonlinear least squares: the Levenberg-Marquardt solver and the "nls"
// block (regression function, derivative and parameter lines, estimation).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <vemzo/dataset.h>
#include <vemzo/model.h>
#include <vemzo/nonlinear.h>

struct PrintBuffer;

// A least-squares problem in k parameters over n observations. resid fills
// n residuals y - f(b) for the parameters b and returns 0, or non-zero when
// f cannot be evaluated there (the solver then steps back). jac, when set,
// fills the n x k Jacobian of f (column-major, d f_t / d b_j); without it the
// solver differentiates numerically.
struct NlsProblem {
  int n = 0;
  int k = 0;
  std::function<int(const double *b, double *resid)> resid;
  std::function<int(const double *b, double *jac)> jac;
};

// What the solver found: the estimates, their residuals, the Jacobian of f
// there (analytic or numerical), the residual sum of squares, the iterations
// taken and the norm of the gradient of the sum of squares at the end.
struct NlsSolution {
  std::vector<double> b;
  std::vector<double> resid;
  std::vector<double> jac;
  double ss = 0;
  int iterations = 0;
  double grad_norm = 0;
};

// Minimizes the sum of squared residuals from the start b0 by
// Levenberg-Marquardt with a scaled trust region, then polishes the result by
// Gauss-Newton steps solved in extended precision. verbose (may be NULL)
// receives one line per iteration. Returns 0, or E_NOCONV with the message
// "... did not converge after N iterations (gradient norm G)", or the error
// of an evaluation that fails at the start. On E_NOCONV out still holds the
// best point the search reached (b, ss, iterations, grad_norm; no residuals
// or Jacobian), for callers that judge it by a criterion of their own.
int nls_solve(const NlsProblem &prob, const std::vector<double> &b0, NlsSolution *out,
              PrintBuffer *verbose);

// The covariance of the estimates, column-major k x k, from the Jacobian J
// of f (n x k) and the residuals: sigma^2 (J'J)^-1, or with robust the
// sandwich (J'J)^-1 J' diag(e^2) J (J'J)^-1 scaled by n/(n-k). 0, or E_SINGULAR
// when J'J cannot be inverted.
int nls_covariance(const std::vector<double> &jac, const std::vector<double> &resid, int n, int k,
                   bool robust, std::vector<double> *vcv);

// The block reader and estimator callers outside the core use: see <vemzo/nonlinear.h>.
