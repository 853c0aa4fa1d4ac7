// Numerical maximization (BFGS, BHHH, L-BFGS-B with bounds) and the "mle"
// and "gmm" blocks, whose criterion the formula generator evaluates.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <vemzo/dataset.h>
#include <vemzo/model.h>

struct PrintBuffer;

// The optimizers; the numbers are those of the iteration-controls dialog.
enum MaxMethod { OPTIM_BHHH = 0, OPTIM_BFGS = 1, OPTIM_LBFGSB = 2 };

// A function of k parameters to maximize. f returns 0 with *value set, or
// non-zero where it cannot be evaluated (the search then steps back). grad,
// when set, fills the k first derivatives; scores, when set, fills the n x k
// contributions of the observations to them (column-major) and serves as the
// gradient (their column sums) when grad is not set. Without either the
// gradient is taken by central differences. BHHH needs scores.
struct MaxProblem {
  int k = 0;
  int n = 0;
  std::function<int(const double *b, double *value)> f;
  std::function<int(const double *b, double *g)> grad;
  std::function<int(const double *b, double *scores)> scores;
};

// How to search: the method, the iteration limit (0 or less: 500), the
// convergence tolerance on the relative change of the criterion, the memory
// of L-BFGS-B, box bounds for L-BFGS-B (empty: none; -inf/+inf for a free
// side), the name used in messages, and where the iterations are printed
// (may be NULL).
struct MaxControl {
  int method = OPTIM_BFGS;
  int maxiter = 0;
  double toler = 1e-7;
  int lbfgs_mem = 8;
  std::vector<double> lower, upper;
  std::string who = "mle";
  PrintBuffer *verbose = nullptr;
};

struct MaxResult {
  std::vector<double> b;
  double f = 0;
  int iterations = 0;
  double grad_norm = 0;
};

// Fills c from the library settings: optimizer (bhhh: BHHH with
// bhhh_maxiter and bhhh_toler; bfgs; lbfgs: L-BFGS-B; auto: BFGS, or
// L-BFGS-B when lbfgs is on), bfgs_maxiter, bfgs_toler, lbfgs_mem.
// opt_lbfgs (the --lbfgs option) asks for L-BFGS-B whatever they say.
void max_control_from_settings(MaxControl *c, bool opt_lbfgs);

// Maximizes p from b0 by c.method; the search ends with Newton steps on a
// numerical Hessian so that the estimates carry their digits. Returns 0 with
// out filled, or E_NOCONV with the message "<who>: did not converge after N
// iterations (gradient norm G)", E_NAN when f cannot be evaluated at b0, or
// E_INVARG for a bad problem (start outside the bounds, BHHH without scores).
int vemzo_maximize(const MaxProblem &p, const std::vector<double> &b0, const MaxControl &c,
                   MaxResult *out);

// The gradient of p at b (analytic when p gives one, else numerical).
// Returns 0 or non-zero when p cannot be evaluated near b.
int max_gradient(const MaxProblem &p, const std::vector<double> &b, std::vector<double> *g);

// The k x k Hessian of p at b (column-major, symmetrized), by Richardson-
// extrapolated central differences of the gradient. 0 or an error code.
int max_hessian(const MaxProblem &p, const std::vector<double> &b, std::vector<double> *H);

// The long-run covariance of the n x k rows of S (column-major, taken as
// having mean zero): sum_t s_t s_t' plus Bartlett- or Parzen-weighted
// autocovariances by the hac_kernel and hac_lag settings. *bandwidth gets
// the lag truncation. 0, or E_NOTIMP for the QS kernel (message set).
int hac_long_run(const std::vector<double> &S, int n, int k, std::vector<double> *out,
                 int *bandwidth, const char *who);

// Statements of the "mle" and "gmm" blocks (the same contract as
// nl_parse_line, for ci CMD_MLE and CMD_GMM respectively).
int mle_parse_line(int ci, const char *line, const Dataset *dset, OptionFlags opt);

// Estimates the block read by mle_parse_line (the contract of nl_model).
// MLE options: H (covariance from the Hessian), R (QML sandwich; with the
// value "hac" of option R the HAC sandwich), N (numerical derivatives), G
// (no check of deriv lines), L (L-BFGS-B), V (iterations to prn).
// GMM options: T (two-step), I (iterated), R (HAC weights on time series),
// L, V.
Model mle_model(Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Non-zero while an mle or gmm block is being read; its command.
int mle_block_open(void);
void mle_block_clear(void);
