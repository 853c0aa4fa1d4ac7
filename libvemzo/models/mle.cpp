// Maximum likelihood: the maximizers (BFGS, BHHH, L-BFGS-B), the statements
// of the mle and gmm blocks, and the mle estimation with its covariance
// kinds (Hessian, outer product of the scores, QML and HAC sandwiches).
#include "libvemzo/models/mle.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/genr.h>
#include <vemzo/libset.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/robust.h>
#include <vemzo/uservar.h>
#include <vemzo/strings.h>

#include "libvemzo/models/mle_internal.h"

namespace {

using Vec = Eigen::VectorXd;
using Mat = Eigen::MatrixXd;

// Machine epsilon sets the difference steps of the numerical derivatives and the size below which
// a Newton step counts as nothing.
constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An evaluation succeeds when the callback returns 0 and the value is finite. A NaN or infinite
// criterion is thus handled like an error code, so a line search can retreat from it by shortening
// the step.
bool eval_f(const MaxProblem &p, const Vec &b, double *f) {
  return p.f(b.data(), f) == 0 && std::isfinite(*f);
}

// Central differences of f refined by one Richardson extrapolation.
bool numeric_grad(const MaxProblem &p, const Vec &b, Vec &g) {
  g.resize(p.k);
  Vec bp = b;
  // The relative step is eps^0.2, about 7.4e-4. The floor of 0.01 on |b[j]| keeps h positive for a
  // zero parameter: b[j] = 2 gives h of about 1.5e-3, b[j] = 0 gives about 7.4e-6.
  const double base = std::pow(kEps, 0.2);
  for (int j = 0; j < p.k; j++) {
    const double h = base * std::max(std::fabs(b[j]), 1e-2);
    double v[4];
    const double steps[4] = {h, -h, h / 2, -h / 2};
    for (int i = 0; i < 4; i++) {
      // The whole point is copied again so that the shift of the preceding coordinate does not
      // linger in bp.
      bp = b;
      bp[j] = b[j] + steps[i];
      if (!eval_f(p, bp, &v[i])) {
        return false;
      }
    }
    const double d1 = (v[0] - v[1]) / (2 * h);
    const double d2 = (v[2] - v[3]) / h;
    // Both slopes carry an error in h squared, four times larger in d1 than in d2, and this
    // combination cancels it. For f = x^3, d1 = 3x^2 + h^2 and d2 = 3x^2 + h^2/4, so the result is
    // exactly 3x^2.
    g[j] = (4 * d2 - d1) / 3;
  }
  return g.allFinite();
}

// Takes the best source the problem offers: an explicit gradient, else the column sums of the n by
// k score matrix, else differences of f. The first source present decides; when it fails, the next
// one is not tried.
bool eval_grad(const MaxProblem &p, const Vec &b, Vec &g) {
  g.resize(p.k);
  if (p.grad) {
    return p.grad(b.data(), g.data()) == 0 && g.allFinite();
  }
  if (p.scores) {
    Mat S(p.n, p.k);
    if (p.scores(b.data(), S.data()) != 0 || !S.allFinite()) {
      return false;
    }
    g = S.colwise().sum().transpose();
    return true;
  }
  return numeric_grad(p, b, g);
}

// Builds the Hessian column by column from central differences of the gradient, with the same
// extrapolation as numeric_grad. This costs 4k gradients. If each gradient is itself the sum of
// numerical scores at 4k + 1 evaluations, k = 3 means 12 * 13 = 156 evaluations of the criterion.
bool hessian_at(const MaxProblem &p, const Vec &b, Mat &H) {
  const int k = p.k;
  H.resize(k, k);
  Vec bp, gp(k), gm(k), gp2(k), gm2(k);
  for (int j = 0; j < k; j++) {
    const double h = 1e-3 * std::max(std::fabs(b[j]), 1e-2);
    auto at = [&](double step, Vec &g) {
      bp = b;
      bp[j] = b[j] + step;
      return eval_grad(p, bp, g);
    };
    if (!at(h, gp) || !at(-h, gm) || !at(h / 2, gp2) || !at(-h / 2, gm2)) {
      return false;
    }
    H.col(j) = (4 * (gp2 - gm2) / h - (gp - gm) / (2 * h)) / 3;
  }
  // Differencing leaves H slightly asymmetric, while the Cholesky factorizations read one
  // triangle, so the two halves are averaged. The eval() is needed because H is both read
  // transposed and written here.
  H = (H + H.transpose()).eval() / 2;
  return H.allFinite();
}

// The box of c (free sides infinite).
struct Box {
  Vec lo, hi;
  bool any = false;
};

Box make_box(const MaxControl &c, int k) {
  Box bx;
  bx.lo = Vec::Constant(k, -kInf);
  bx.hi = Vec::Constant(k, kInf);
  // Bounds are honoured by L-BFGS-B alone. For the other methods the box stays infinite, any stays
  // false, and project() returns its point unchanged. Vectors shorter than k leave the remaining
  // parameters free.
  if (c.method == OPTIM_LBFGSB) {
    for (int j = 0; j < k; j++) {
      if (j < static_cast<int>(c.lower.size())) {
        bx.lo[j] = c.lower[j];
      }
      if (j < static_cast<int>(c.upper.size())) {
        bx.hi[j] = c.upper[j];
      }
      bx.any = bx.any || std::isfinite(bx.lo[j]) || std::isfinite(bx.hi[j]);
    }
  }
  return bx;
}

// Clips each coordinate into the box; with infinite sides this is the identity.
Vec project(const Box &bx, const Vec &b) {
  return b.cwiseMax(bx.lo).cwiseMin(bx.hi);
}

// Parameters held at a bound: where the gradient pushes out of the box.
std::vector<bool> at_bound(const Box &bx, const Vec &b, const Vec &g) {
  std::vector<bool> held(b.size(), false);
  if (!bx.any) {
    return held;
  }
  for (Eigen::Index j = 0; j < b.size(); j++) {
    // A parameter sitting on its bound is held only while the gradient points outward. With lo =
    // 0, b = 0 and g = -3 it is held; with g = 3 it is free again and can move back inside.
    held[j] = (b[j] <= bx.lo[j] && g[j] < 0) || (b[j] >= bx.hi[j] && g[j] > 0);
  }
  return held;
}

// Gradient length over the parameters that can still move. A maximum on a bound may have a large
// outward gradient there, which must not count against convergence.
double free_norm(const Vec &g, const std::vector<bool> &held) {
  double s = 0;
  for (Eigen::Index j = 0; j < g.size(); j++) {
    if (!held[j]) {
      s += g[j] * g[j];
    }
  }
  return std::sqrt(s);
}

// The ascent direction of the method at b with gradient g.
struct Memory {
  Mat Hinv;             // BFGS: inverse of minus the Hessian
  std::deque<Vec> s, y; // L-BFGS-B pairs
  double gamma = 1;     // L-BFGS-B initial scaling
  bool started = false; // BFGS: Hinv scaled after the first step
};

// Turns the gradient into a search direction using the curvature estimate of the chosen method.
// Held parameters are zeroed both before the solve, so they do not influence the others, and after
// it, since the curvature matrix can mix them back in. ok becomes false only when the BHHH scores
// cannot be evaluated.
Vec direction(const MaxProblem &p, const MaxControl &c, Memory &mem, const Vec &b, const Vec &g,
              const std::vector<bool> &held, bool *ok) {
  *ok = true;
  const int k = p.k;
  Vec gf = g;
  for (int j = 0; j < k; j++) {
    if (held[j]) {
      gf[j] = 0;
    }
  }
  Vec d;
  if (c.method == OPTIM_BHHH) {
    Mat S(p.n, k);
    if (p.scores(b.data(), S.data()) != 0 || !S.allFinite()) {
      *ok = false;
      return Vec::Zero(k);
    }
    // The sum of outer products of the scores stands in for minus the Hessian, so no second
    // derivatives are needed. If the solve fails or gives non-finite numbers, the plain gradient
    // is used instead.
    Mat G = S.transpose() * S;
    Eigen::LDLT<Mat> ldlt(G);
    d = ldlt.solve(gf);
    if (ldlt.info() != Eigen::Success || !d.allFinite()) {
      d = gf;
    }
  } else if (c.method == OPTIM_BFGS) {
    d = mem.Hinv * gf;
  } else {
    // two-loop recursion over the stored pairs (for -f: s, -y)
    Vec q = gf;
    const size_t m = mem.s.size();
    std::vector<double> alpha(m), rho(m);
    // Newest pair first on the way down, oldest first in the second loop; the order matters
    // because each step works on the q left by the one before. With no pairs stored and gamma at 1
    // the result is the gradient itself.
    for (size_t i = m; i-- > 0;) {
      rho[i] = 1.0 / mem.y[i].dot(mem.s[i]);
      alpha[i] = rho[i] * mem.s[i].dot(q);
      q -= alpha[i] * mem.y[i];
    }
    q *= mem.gamma;
    for (size_t i = 0; i < m; i++) {
      const double beta = rho[i] * mem.y[i].dot(q);
      q += mem.s[i] * (alpha[i] - beta);
    }
    d = q;
  }
  for (int j = 0; j < k; j++) {
    if (held[j]) {
      d[j] = 0;
    }
  }
  // The callers search uphill, so the direction must have a positive product with the free
  // gradient.
  if (d.dot(gf) <= 0) {
    // not an ascent direction (a poor curvature estimate): steepest ascent
    d = gf;
    mem.started = false;
    mem.s.clear();
    mem.y.clear();
  }
  return d;
}

// Feeds one accepted step into the curvature estimate: s is the move in the parameters and gdiff
// the change of the gradient. For BHHH nothing is stored, as that method rebuilds its matrix at
// each point.
void update_memory(const MaxControl &c, Memory &mem, const Vec &s, const Vec &gdiff) {
  // for the minimization of -f, y = -(g_new - g_old)
  const Vec y = -gdiff;
  const double sy = s.dot(y);
  // A positive s'y keeps the inverse curvature positive definite, which is what makes the
  // direction climb. The test is written negated so that a NaN also leads to the early return.
  if (!(sy > 1e-12 * s.norm() * y.norm())) {
    return; // curvature condition fails: keep the old estimate
  }
  if (c.method == OPTIM_BFGS) {
    const int k = static_cast<int>(s.size());
    if (!mem.started) {
      // The first accepted step sets the scale of the identity. For f = -2x^2 a step from -1 to 0
      // gives s = 1 and gdiff = -4, so y = 4 and sy / y'y = 4/16 = 0.25, the inverse of minus the
      // second derivative.
      mem.Hinv = Mat::Identity(k, k) * (sy / y.dot(y));
      mem.started = true;
    }
    const double r = 1.0 / sy;
    Mat I = Mat::Identity(k, k);
    // The BFGS update of the inverse. Afterwards Hinv * y = s holds, so the newest step is
    // reproduced exactly, and symmetry is kept.
    mem.Hinv = (I - r * s * y.transpose()) * mem.Hinv * (I - r * y * s.transpose()) +
               r * s * s.transpose();
  } else if (c.method == OPTIM_LBFGSB) {
    mem.s.push_back(s);
    mem.y.push_back(y);
    // At least one pair is kept even if the setting is zero or negative. The two queues are pushed
    // and popped together because direction() pairs them by index.
    while (static_cast<int>(mem.s.size()) > std::max(c.lbfgs_mem, 1)) {
      mem.s.pop_front();
      mem.y.pop_front();
    }
    mem.gamma = sy / y.dot(y);
  }
}

// The Hessian and gradient restricted to the parameters not held at a
// bound; fr gets their positions.
void free_block(const Mat &H, const Vec &g, const std::vector<bool> &held, std::vector<int> *fr,
                Mat *Hf, Vec *gf) {
  // The positions in fr map the compact system back to the full vector. With k = 3 and the second
  // parameter held, fr is {0, 2} and Hf is the 2 by 2 block of rows and columns 0 and 2.
  fr->clear();
  for (Eigen::Index j = 0; j < g.size(); j++) {
    if (!held[j]) {
      fr->push_back(static_cast<int>(j));
    }
  }
  const int m = static_cast<int>(fr->size());
  Hf->resize(m, m);
  gf->resize(m);
  for (int i = 0; i < m; i++) {
    (*gf)[i] = g[(*fr)[i]];
    for (int j = 0; j < m; j++) {
      (*Hf)(i, j) = H((*fr)[i], (*fr)[j]);
    }
  }
}

// Newton steps on the numerical Hessian over the parameters not held at a
// bound, taken while f does not fall beyond its rounding and the steps keep
// shrinking: quasi-Newton searches stop where f stops changing, which leaves
// the parameters correct to about the square root of the tolerance only.
void newton_polish(const MaxProblem &p, const Box &bx, Vec &b, double &f, Vec &g) {
  double last = kInf;
  for (int it = 0; it < 30; it++) {
    // The held set is found afresh in each round, since a projected step may have reached a bound
    // or left one.
    std::vector<bool> held = at_bound(bx, b, g);
    Mat H;
    if (!hessian_at(p, b, H)) {
      return;
    }
    std::vector<int> fr;
    Mat Hf;
    Vec gf;
    free_block(H, g, held, &fr, &Hf, &gf);
    if (fr.empty()) {
      return;
    }
    const int m = static_cast<int>(fr.size());
    // Factorizing minus the Hessian doubles as the concavity test: Cholesky succeeds only for a
    // positive definite matrix.
    Eigen::LLT<Mat> llt(-Hf);
    if (llt.info() != Eigen::Success) {
      return; // not concave here: Newton would not climb
    }
    Vec sf = llt.solve(gf);
    Vec step = Vec::Zero(p.k);
    double size = 0;
    for (int i = 0; i < m; i++) {
      step[fr[i]] = sf[i];
      // The step size is relative for large parameters and absolute for those below 1 in
      // magnitude. A step of 1 on a parameter of 200 counts as 0.005.
      size = std::max(size, std::fabs(sf[i]) / std::max(std::fabs(b[fr[i]]), 1.0));
    }
    // Near the maximum Newton steps shrink quickly until rounding dominates. A step that is not
    // smaller than the last one is therefore noise or divergence, and it is discarded before b
    // changes. The negated comparison also stops on NaN.
    if (!(size < last) || size <= kEps) {
      return;
    }
    Vec bn = project(bx, b + step);
    double fn;
    Vec gn;
    // The trial point is accepted as a whole: b, f and g are replaced together after the value and
    // the gradient have both been obtained, so an early return leaves a consistent triple. The
    // slack of 1e-11 relative to f tolerates rounding; for f = -200 a fall of up to 2e-9 passes.
    if (!eval_f(p, bn, &fn) || fn < f - 1e-11 * std::max(std::fabs(f), 1.0) ||
        !eval_grad(p, bn, gn)) {
      return;
    }
    b = bn;
    f = fn;
    g = gn;
    last = size;
  }
}

} // namespace

// An explicit request for L-BFGS overrides a BHHH setting. BHHH has its own iteration limit and
// tolerance, while the two quasi-Newton methods share theirs. A negative optimizer setting leaves
// the choice to the separate L-BFGS switch, and without it BFGS is used. Bounds are not touched
// here.
void max_control_from_settings(MaxControl *c, bool opt_lbfgs) {
  const int choice = libset_get_int(LIBSET_OPTIMIZER);
  if (choice == OPTIM_BHHH && !opt_lbfgs) {
    c->method = OPTIM_BHHH;
    c->maxiter = libset_get_int(LIBSET_BHHH_MAXITER);
    c->toler = libset_get_double(LIBSET_BHHH_TOLER);
    return;
  }
  const bool lbfgs =
      opt_lbfgs || choice == OPTIM_LBFGSB || (choice < 0 && libset_get_bool(LIBSET_USE_LBFGS));
  c->method = lbfgs ? OPTIM_LBFGSB : OPTIM_BFGS;
  c->maxiter = libset_get_int(LIBSET_BFGS_MAXITER);
  c->toler = libset_get_double(LIBSET_BFGS_TOLER);
  c->lbfgs_mem = libset_get_int(LIBSET_LBFGS_MEM);
}

int max_gradient(const MaxProblem &p, const std::vector<double> &b, std::vector<double> *g) {
  Vec gb;
  if (!eval_grad(p, Eigen::Map<const Vec>(b.data(), p.k), gb)) {
    return E_NAN;
  }
  g->assign(gb.data(), gb.data() + p.k);
  return 0;
}

// H is written as a flat k by k array; because hessian_at makes it symmetric, row and column order
// read the same.
int max_hessian(const MaxProblem &p, const std::vector<double> &b, std::vector<double> *H) {
  Mat Hm;
  if (!hessian_at(p, Eigen::Map<const Vec>(b.data(), p.k), Hm)) {
    return E_NAN;
  }
  H->assign(Hm.data(), Hm.data() + static_cast<size_t>(p.k) * p.k);
  return 0;
}

// Maximizes p.f from b0 in three stages: a line search along direction(), a Newton refinement, and
// a final check that the end point is a maximum. out is written only on success; on failure the
// caller gets an error code and a message.
int vemzo_maximize(const MaxProblem &p, const std::vector<double> &b0, const MaxControl &c,
                   MaxResult *out) {
  const int k = p.k;
  const char *who = c.who.c_str();
  if (k < 1 || static_cast<int>(b0.size()) != k || !p.f) {
    vemzo_errmsg_sprintf("%s: no parameters to estimate", who);
    return E_INVARG;
  }
  // direction() calls p.scores without a test under BHHH, so a problem without scores must be
  // refused here.
  if (c.method == OPTIM_BHHH && (!p.scores || p.n < 1)) {
    vemzo_errmsg_sprintf("%s: BHHH needs the contributions of the observations", who);
    return E_INVARG;
  }
  const Box bx = make_box(c, k);
  Vec b = Eigen::Map<const Vec>(b0.data(), k);
  // A start outside the box is refused rather than clipped, so the search does not silently begin
  // somewhere else.
  for (int j = 0; j < k; j++) {
    if (b[j] < bx.lo[j] || b[j] > bx.hi[j]) {
      vemzo_errmsg_sprintf("%s: the starting value of parameter %d lies outside its bounds", who,
                           j + 1);
      return E_INVARG;
    }
  }
  double f;
  Vec g;
  if (!eval_f(p, b, &f)) {
    vemzo_errmsg_sprintf("%s: the criterion cannot be evaluated at the starting values", who);
    return E_NAN;
  }
  if (!eval_grad(p, b, g)) {
    vemzo_errmsg_sprintf("%s: the derivatives cannot be evaluated at the starting values", who);
    return E_NAN;
  }
  // Zero or negative settings select the defaults of 500 iterations and a tolerance of 1e-7.
  const int maxiter = c.maxiter > 0 ? c.maxiter : 500;
  const double toler = c.toler > 0 ? c.toler : 1e-7;
  Memory mem;
  mem.Hinv = Mat::Identity(k, k);
  int iter = 0;
  bool converged = false;
  int small_steps = 0;
  while (iter < maxiter) {
    iter++;
    std::vector<bool> held = at_bound(bx, b, g);
    // With nothing free left to climb, as when every parameter is held at a bound, the search ends
    // at once.
    if (free_norm(g, held) == 0) {
      converged = true;
      break;
    }
    bool ok;
    Vec d = direction(p, c, mem, b, g, held, &ok);
    if (!ok) {
      vemzo_errmsg_sprintf("%s: the contributions to the derivatives cannot be evaluated", who);
      return E_NAN;
    }
    // the first step of a quasi-Newton search has no curvature to go by
    double step = 1;
    if (((c.method == OPTIM_BFGS && !mem.started) || (c.method == OPTIM_LBFGSB && mem.s.empty())) &&
        d.norm() > 0) {
      // The raw gradient has an arbitrary scale, so the first move is limited to a tenth of the
      // length of b, or to 0.1 when b is shorter than 1. With b = 0 and a gradient of length 50
      // the step is 0.1/50 = 0.002.
      step = std::min(1.0, 0.1 * std::max(b.norm(), 1.0) / d.norm());
    }
    double fn = -kInf;
    Vec bn;
    bool taken = false;
    for (int ls = 0; ls < 60; ls++) {
      // The trial point is clipped first and the slope taken from the move really made, bn - b.
      // Using step * d would demand a rise for distance that the bounds cut away.
      bn = project(bx, b + step * d);
      const double slope = g.dot(bn - b);
      // The rise must be at least a ten-thousandth of what the slope promises. A point where the
      // criterion cannot be evaluated is rejected in the same way as one that is too low, and the
      // step is halved, up to 60 times.
      if (eval_f(p, bn, &fn) && fn >= f + 1e-4 * slope) {
        taken = true;
        break;
      }
      step *= 0.5;
    }
    if (!taken) {
      // no ascent along the direction: Newton decides below
      if (c.method != OPTIM_BHHH && (mem.started || !mem.s.empty())) {
        mem.started = false;
        mem.s.clear();
        mem.y.clear();
        mem.Hinv = Mat::Identity(k, k);
        continue;
      }
      // This only ends the search; whether the point is accepted is settled by the stationarity
      // test after the loop.
      converged = true;
      break;
    }
    Vec gn;
    if (!eval_grad(p, bn, gn)) {
      vemzo_errmsg_sprintf("%s: the derivatives cannot be evaluated at the current estimates", who);
      return E_NAN;
    }
    // Must run before b and g are overwritten, as it needs the differences between the old and the
    // new point.
    update_memory(c, mem, bn - b, gn - g);
    const double rel = (fn - f) / std::max(std::fabs(f), 1e-10);
    b = bn;
    g = gn;
    f = fn;
    if (c.verbose != nullptr) {
      pprintf(c.verbose, "Iteration %d: criterion = %.12g, gradient norm %g\n", iter, f,
              free_norm(g, at_bound(bx, b, g)));
    }
    // Two small relative gains in a row are required, because a single short step can occur far
    // from the maximum. Any larger gain resets the count.
    small_steps = rel <= toler ? small_steps + 1 : 0;
    if (small_steps >= 2) {
      converged = true;
      break;
    }
  }
  if (converged) {
    newton_polish(p, bx, b, f, g);
  }
  // the end must be a stationary point: the Newton decrement (the rise of f
  // that a Newton step would still bring) negligible against f
  const std::vector<bool> held = at_bound(bx, b, g);
  const double gnorm = free_norm(g, held);
  bool stationary = gnorm == 0;
  if (converged && !stationary) {
    Mat H;
    // The decrement starts at infinity, so a Hessian that cannot be computed or is not negative
    // definite on the free parameters fails the test, and a saddle point is not reported as a
    // maximum.
    double dec = kInf;
    if (hessian_at(p, b, H)) {
      std::vector<int> fr;
      Mat Hf;
      Vec gf;
      free_block(H, g, held, &fr, &Hf, &gf);
      Eigen::LLT<Mat> llt(-Hf);
      if (llt.info() == Eigen::Success) {
        dec = gf.dot(llt.solve(gf));
      }
    }
    // The limit scales with f: a tolerance of 1e-7 at f = -200 allows 2e-5. Unlike the gradient
    // norm, the decrement does not depend on the units of the parameters.
    stationary = dec <= std::max(toler, 1e-9) * std::max(std::fabs(f), 1.0);
  }
  if (!converged || !stationary) {
    vemzo_errmsg_sprintf("%s: did not converge after %d iterations (gradient norm %g)", who, iter,
                         gnorm);
    return E_NOCONV;
  }
  out->b.assign(b.data(), b.data() + k);
  out->f = f;
  out->iterations = iter;
  out->grad_norm = gnorm;
  return 0;
}

// Estimates the long-run covariance of the scores as a sum, not an average: S'S plus weighted
// autocovariances up to the bandwidth. S holds n rows and k columns, column by column, with rows
// in time order.
int hac_long_run(const std::vector<double> &S, int n, int k, std::vector<double> *out,
                 int *bandwidth, const char *who) {
  const int kernel = libset_get_int(LIBSET_HAC_KERNEL);
  if (kernel == HAC_QS) {
    vemzo_errmsg_sprintf("%s: HAC with the QS kernel is not available yet (set hac_kernel to "
                         "bartlett or parzen)",
                         who);
    return E_NOTIMP;
  }
  Eigen::Map<const Mat> M(S.data(), n, k);
  const int L = hac_bandwidth(n);
  Mat V = M.transpose() * M;
  for (int j = 1; j <= L && j < n; j++) {
    // Dividing by L + 1 keeps the weight at lag L above zero. With L = 4 the Bartlett weights are
    // 0.8, 0.6, 0.4 and 0.2; the Parzen weights at lags 2 and 3 are 0.424 and 0.128. The two
    // Parzen branches meet at 0.25 for z = 0.5.
    const double z = static_cast<double>(j) / (L + 1);
    double w = 1 - z;
    if (kernel == HAC_PARZEN) {
      w = z <= 0.5 ? 1 - 6 * z * z + 6 * z * z * z : 2 * std::pow(1 - z, 3);
    }
    // Row t + j is matched with row t. Adding the transpose covers the negative lags and keeps V
    // symmetric.
    Mat G = M.bottomRows(n - j).transpose() * M.topRows(n - j);
    V += w * (G + G.transpose());
  }
  out->assign(V.data(), V.data() + static_cast<size_t>(k) * k);
  *bandwidth = L;
  return 0;
}

// ---- The block statements ------------------------------------------------

namespace {

// The one block being read, shared by the statement readers below and the estimation. Its params
// and derivs vectors run in parallel: entry j of one belongs to entry j of the other.
MlBlock g_block;

const char *word_of(int ci) {
  return ci == CMD_GMM ? "gmm" : "mle";
}

// Reports an error and discards the block, so a bad statement ends the whole block. The message
// must be built before the reset, because the leading word comes from g_block.ci. Each format
// starts with a %s for that word.
int fail(int err, const char *fmt, const std::string &a = "", const std::string &b = "") {
  vemzo_errmsg_sprintf(fmt, word_of(g_block.ci), a.c_str(), b.c_str());
  g_block = MlBlock();
  return err;
}

// A parameter must be a scalar that exists (it holds the starting value).
int need_scalar(const std::string &name) {
  if (!vemzo_is_valid_varname(name.c_str())) {
    return fail(E_PARSE, "%s: '%s' is not a valid parameter name", name);
  }
  if (vemzo_is_scalar(name.c_str())) {
    return 0;
  }
  if (user_var_get_type_by_name(name.c_str()) == TYPE_MATRIX) {
    return fail(E_NOTIMP,
                "%s: the parameter '%s' is a matrix; matrix parameters are not available yet "
                "(use scalars)",
                name);
  }
  return fail(E_UNKVAR,
              "%s: the parameter '%s' is not defined (give it a starting value first, e.g. "
              "scalar %s = 1)",
              name, name);
}

// Adds a name once, together with an empty derivative slot, so params and derivs keep equal
// lengths. A name that is already there is accepted quietly, since a params line may follow the
// deriv lines.
int add_param(const std::string &name) {
  if (int err = need_scalar(name)) {
    return err;
  }
  if (std::find(g_block.params.begin(), g_block.params.end(), name) == g_block.params.end()) {
    g_block.params.push_back(name);
    g_block.derivs.emplace_back();
  }
  return 0;
}

int start_block(int ci, const std::string &spec, OptionFlags opt) {
  g_block = MlBlock();
  // Set before the first check, because fail() takes the word for its message from it.
  g_block.ci = ci;
  const char *form = ci == CMD_GMM ? "%s: the first line must be \"gmm e = residual formula\""
                                   : "%s: the first line must be \"mle logl = formula\"";
  size_t eq = spec.find('=');
  // The first equals sign splits the statement, so the formula may contain comparisons of its own.
  // A statement whose first sign is a double one is a comparison and not a definition.
  if (eq == std::string::npos || spec.compare(eq, 2, "==") == 0) {
    return fail(E_PARSE, form);
  }
  std::string lhs = vemzo_trimmed(spec.substr(0, eq));
  std::string rhs = vemzo_trimmed(spec.substr(eq + 1));
  if (lhs.compare(0, 7, "series ") == 0) {
    lhs = vemzo_trimmed(lhs.substr(7));
  }
  if (!vemzo_is_valid_varname(lhs.c_str()) || rhs.empty()) {
    return fail(E_PARSE, form);
  }
  g_block.open = true;
  g_block.opt = opt;
  g_block.lhs = lhs;
  g_block.expr = rhs;
  return 0;
}

std::vector<std::string> words_of(const std::string &s) {
  std::vector<std::string> w;
  gchar **v = g_strsplit_set(s.c_str(), " \t", -1);
  for (gchar **p = v; *p != nullptr; p++) {
    if (**p != '\0') {
      w.emplace_back(*p);
    }
  }
  g_strfreev(v);
  return w;
}

int deriv_line(const std::string &rest) {
  if (g_block.ci == CMD_GMM) {
    return fail(E_PARSE, "%s: deriv lines are not taken by gmm (its derivatives are numerical)");
  }
  size_t eq = rest.find('=');
  std::string name = eq == std::string::npos ? "" : vemzo_trimmed(rest.substr(0, eq));
  std::string expr = eq == std::string::npos ? "" : vemzo_trimmed(rest.substr(eq + 1));
  if (name.empty() || expr.empty()) {
    return fail(E_PARSE, "%s: a derivative line reads \"deriv b = formula\"");
  }
  // Once a params line has been read it fixes the set of parameters. Before that, a deriv line may
  // introduce a new one.
  if (g_block.params_line &&
      std::find(g_block.params.begin(), g_block.params.end(), name) == g_block.params.end()) {
    return fail(E_DATA, "%s: '%s' has a derivative but is not in the params line", name);
  }
  if (int err = add_param(name)) {
    return err;
  }
  // add_param has made sure the name is present, so the index is valid in both vectors.
  size_t j = std::find(g_block.params.begin(), g_block.params.end(), name) - g_block.params.begin();
  if (!g_block.derivs[j].empty()) {
    return fail(E_DATA, "%s: the derivative of '%s' is given twice", name);
  }
  g_block.derivs[j] = expr;
  return 0;
}

int params_line(const std::string &rest) {
  if (g_block.params_line) {
    return fail(E_DATA, "%s: the params line is given twice");
  }
  std::vector<std::string> given = words_of(rest);
  if (given.empty()) {
    return fail(E_ARGS, "%s: the params line names no parameter");
  }
  for (const std::string &g : given) {
    if (int err = add_param(g)) {
      return err;
    }
  }
  // The list may already hold names from earlier deriv lines. After "deriv a = ..." the line
  // "params b" leaves two parameters against one given, which shows that a was left out.
  if (g_block.params.size() != given.size()) {
    return fail(E_DATA, "%s: a parameter with a derivative is not in the params line");
  }
  g_block.params_line = true;
  return 0;
}

int orthog_line(const std::string &rest) {
  size_t semi = rest.find(';');
  std::string l = semi == std::string::npos ? "" : vemzo_trimmed(rest.substr(0, semi));
  std::string r = semi == std::string::npos ? "" : vemzo_trimmed(rest.substr(semi + 1));
  if (l.empty() || r.empty()) {
    return fail(E_PARSE, "%s: an orthogonality line reads \"orthog e ; instruments\"");
  }
  g_block.orthog.push_back({l, r});
  return 0;
}

int weights_line(const std::string &rest) {
  if (rest.empty()) {
    return fail(E_PARSE, "%s: a weights line names a matrix (\"weights W\")");
  }
  if (!g_block.weights.empty()) {
    return fail(E_DATA, "%s: the weights line is given twice");
  }
  g_block.weights = rest;
  return 0;
}

} // namespace

// Hands out the shared block itself, so changes made through the reference are seen by the parser
// and the estimation.
MlBlock &ml_block() {
  return g_block;
}

// Reads one statement of a block. The opening word begins a fresh block even while another is
// being read; the other statements need an open block of the same command. Accepted lines are kept
// in order, as ml_fill_common prints them back into the model.
int mle_parse_line(int ci, const char *line, const Dataset *dset, OptionFlags opt) {
  (void)dset;
  std::string s = vemzo_trimmed(line != nullptr ? line : "");
  auto word_is = [&](const char *w) {
    size_t n = std::strlen(w);
    // The keyword must be followed by a blank, a tab or the end of the line, so "derivative" is
    // not taken for "deriv".
    return s.compare(0, n, w) == 0 && (s.size() == n || s[n] == ' ' || s[n] == '\t');
  };
  int err = 0;
  if (word_is(word_of(ci))) {
    err = start_block(ci, vemzo_trimmed(s.substr(3)), opt);
  } else if (!g_block.open || g_block.ci != ci) {
    g_block = MlBlock();
    g_block.ci = ci;
    return fail(E_PARSE, ci == CMD_GMM ? "%s: a block starts with \"gmm e = residual formula\""
                                       : "%s: a block starts with \"mle logl = formula\"");
  } else if (word_is("deriv")) {
    err = deriv_line(vemzo_trimmed(s.substr(5)));
  } else if (word_is("params")) {
    err = params_line(vemzo_trimmed(s.substr(6)));
  } else if (ci == CMD_GMM && word_is("orthog")) {
    err = orthog_line(vemzo_trimmed(s.substr(6)));
  } else if (ci == CMD_GMM && word_is("weights")) {
    err = weights_line(vemzo_trimmed(s.substr(7)));
  } else if (word_is("series") || word_is("scalar") || word_is("genr")) {
    // auxiliary formulas, run before the criterion at each evaluation
    g_block.aux.push_back(s);
  } else {
    return fail(E_PARSE, "%s: this line is not understood in the block: %s", s);
  }
  if (!err) {
    g_block.lines.push_back(s);
  }
  return err;
}

int mle_block_open(void) {
  return g_block.open ? g_block.ci : 0;
}

void mle_block_clear(void) {
  g_block = MlBlock();
}

// ---- Shared by mle and gmm --------------------------------------------

int ml_evaluate(const MlBlock &blk, const double *b, Dataset *dset) {
  for (size_t j = 0; j < blk.params.size(); j++) {
    vemzo_scalar_set_value(blk.params[j].c_str(), b[j]);
  }
  for (const std::string &a : blk.aux) {
    if (int err = generate(a.c_str(), dset, TYPE_ANY, vemzo_opt('Q'), nullptr)) {
      return err;
    }
  }
  std::string line = "series " + blk.lhs + " = " + blk.expr;
  return generate(line.c_str(), dset, TYPE_SERIES, vemzo_opt('Q'), nullptr);
}

// Lists the observations inside the sample range that the mask lets through. RESAMPLED_MASK is
// compared as a marker before the mask is indexed, so it is not read as an array.
std::vector<int> ml_sample_obs(const Dataset *dset) {
  std::vector<int> obs;
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    if (dset->subsample_mask != nullptr && dset->subsample_mask != RESAMPLED_MASK &&
        !dset->subsample_mask[t]) {
      continue;
    }
    obs.push_back(t);
  }
  return obs;
}

// Reads the starting values from the scalars and evaluates once, so that the left-hand series
// exists before a caller looks for its valid observations.
int ml_start(const MlBlock &blk, Dataset *dset, std::vector<double> *b) {
  if (int err = ml_param_values(blk, b)) {
    return err;
  }
  vemzo_error_clear();
  return ml_evaluate(blk, b->data(), dset);
}

int ml_param_values(const MlBlock &blk, std::vector<double> *b) {
  b->clear();
  for (const std::string &p : blk.params) {
    // Checked again here because a scalar may have been deleted since its params line was read.
    if (!vemzo_is_scalar(p.c_str())) {
      vemzo_errmsg_sprintf("%s: the parameter '%s' is not defined (give it a starting value "
                           "first, e.g. scalar %s = 1)",
                           word_of(blk.ci), p.c_str(), p.c_str());
      return E_UNKVAR;
    }
    int e = 0;
    b->push_back(vemzo_scalar_get_value(p.c_str(), &e));
  }
  return 0;
}

// Fills the parts of the model that both estimators share. obs must not be empty, since its ends
// become the sample limits, and vcv must hold k * k values.
void ml_fill_common(Model *m, const MlBlock &blk, const std::vector<double> &b,
                    const std::vector<double> &vcv, const std::vector<int> &obs, const char *est,
                    const Dataset *dset) {
  const int k = static_cast<int>(b.size());
  const int n = static_cast<int>(obs.size());
  m->command = blk.ci;
  m->n_coeffs = k;
  m->n_used_obs = n;
  m->sample_first = obs.front();
  m->sample_last = obs.back();
  m->resid_df = n - k;
  m->var_list = g_new(int, 1);
  m->var_list[0] = 0;
  m->coeffs = g_new(double, k);
  m->std_errors = g_new(double, k);
  m->covariance_data = g_new(double, static_cast<size_t>(k) * k);
  for (int j = 0; j < k; j++) {
    m->coeffs[j] = b[j];
    const double v = vcv[static_cast<size_t>(j) * k + j];
    // A sandwich or an indefinite Hessian can give a negative variance; its standard error becomes
    // NaN while the other coefficients keep theirs.
    m->std_errors[j] = v >= 0 ? std::sqrt(v) : NAN;
  }
  std::copy(vcv.begin(), vcv.end(), m->covariance_data);
  std::vector<const char *> names;
  for (const std::string &p : blk.params) {
    // These pointers lead into blk.params, so the block may be reset only after this function is
    // done.
    names.push_back(p.c_str());
  }
  model_set_param_names(m, names.data(), k);
  m->use_normal = 1;
  m->full_obs = dset->obs_count;
  vemzo_model_set_data(m, "estimator", g_strdup(est), MODEL_DATA_STRING, std::strlen(est) + 1);
  std::string text;
  for (const std::string &l : blk.lines) {
    text += l + "\n";
  }
  text += std::string("end ") + word_of(blk.ci);
  vemzo_model_set_data(m, "nlinfo", g_strdup(text.c_str()), MODEL_DATA_STRING, text.size() + 1);
}

// Frees what the model holds before initializing it again, so that a failed estimation hands back
// an empty model carrying only the error code.
Model ml_failed(Model m, int err) {
  model_free_contents(&m);
  model_init(&m);
  m.error = err;
  return m;
}

// ---- The mle estimation --------------------------------------------------

namespace {

// Copies the series named name at the observations obs; false when it is
// missing there or no series.
bool read_series(const Dataset *dset, const std::string &name, const std::vector<int> &obs,
                 double *out) {
  // The search starts at 1, so series 0 is not matched by name.
  for (int i = 1; i < dset->series_count; i++) {
    if (name == dset->series_names[i]) {
      for (size_t j = 0; j < obs.size(); j++) {
        out[j] = dset->values[i][obs[j]];
        // One missing value at a required observation fails the whole read. The sample is fixed at
        // the start, so a trial point where some contribution becomes invalid is rejected instead
        // of being scored on fewer observations.
        if (!std::isfinite(out[j])) {
          return false;
        }
      }
      return true;
    }
  }
  return false;
}

} // namespace

namespace {

// Estimates the block by maximum likelihood: settle the options, fix the sample at the starting
// values, maximize, then compute the covariance the options ask for. The block is reset on each
// way out.
Model mle_estimate(MlBlock &blk, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  Model m;
  model_init(&m);
  // Shared exit for errors; the message has to be set before the call.
  auto give_up = [&](int err) {
    blk = MlBlock();
    return ml_failed(m, err);
  };
  // a --robust value serves this estimation only: a later plain --robust
  // (from a script or a dialog) must not find it still set
  const char *stored = get_optval_string(CMD_MLE, vemzo_opt('R'));
  const std::string robust_value = stored != nullptr ? stored : "";
  set_optval_string(CMD_MLE, vemzo_opt('R'), nullptr);
  if (opt & vemzo_opt('C')) {
    vemzo_errmsg_set("mle --cluster: clustered standard errors are not available yet");
    return give_up(E_NOTIMP);
  }
  std::string robust_kind;
  if (opt & vemzo_opt('R')) {
    robust_kind = robust_value;
    if (!robust_kind.empty() && robust_kind != "hac") {
      vemzo_errmsg_sprintf("mle --robust=%s: the robust variants are the QML sandwich (--robust) "
                           "and HAC (--robust=hac)",
                           robust_kind.c_str());
      return give_up(E_BADOPT);
    }
  }
  if (blk.params.empty()) {
    vemzo_errmsg_set("mle: no parameters are named (give a params line or deriv lines)");
    return give_up(E_DATA);
  }
  const int k = static_cast<int>(blk.params.size());
  const size_t n_deriv =
      std::count_if(blk.derivs.begin(), blk.derivs.end(), [](auto &e) { return !e.empty(); });
  // A mixture would leave some columns of the scores without a formula, so the choice is between a
  // derivative for each parameter and none.
  if (n_deriv > 0 && n_deriv < blk.params.size()) {
    for (size_t j = 0; j < blk.params.size(); j++) {
      if (blk.derivs[j].empty()) {
        vemzo_errmsg_sprintf("mle: no derivative is given for '%s' (give one for every "
                             "parameter, or none)",
                             blk.params[j].c_str());
        break;
      }
    }
    return give_up(E_DATA);
  }
  std::vector<double> b0;
  if (int err = ml_start(blk, dset, &b0)) {
    return give_up(err);
  }
  // the sample: where the log-likelihood is valid at the start
  std::vector<int> obs;
  {
    std::vector<int> all = ml_sample_obs(dset);
    std::vector<double> v(all.size());
    int vi = -1;
    for (int i = 1; i < dset->series_count; i++) {
      if (blk.lhs == dset->series_names[i]) {
        vi = i;
      }
    }
    for (int t : all) {
      // An observation enters if its contribution is finite at the start, which drops those lost
      // to missing data or lags. The list is then kept for the whole search, so criterion values
      // at different points stay comparable.
      if (vi > 0 && std::isfinite(dset->values[vi][t])) {
        obs.push_back(t);
      }
    }
  }
  const int n = static_cast<int>(obs.size());
  // At least one degree of freedom is required. This also guarantees that obs is not empty for the
  // code below.
  if (n <= k) {
    vemzo_errmsg_sprintf("mle: %d usable observations for %d parameters", n, k);
    return give_up(E_DF);
  }
  std::vector<double> ll(n);
  MaxProblem p;
  p.k = k;
  p.n = n;
  // The criterion is the sum of the contributions. Any failure returns 1, which the line search
  // answers with a shorter step. The sum runs in long double to limit rounding, which the
  // difference quotients would magnify.
  p.f = [&](const double *b, double *value) {
    if (ml_evaluate(blk, b, dset) != 0 || !read_series(dset, blk.lhs, obs, ll.data())) {
      return 1;
    }
    long double s = 0;
    for (double x : ll) {
      s += x;
    }
    *value = static_cast<double>(s);
    return 0;
  };
  const bool analytic = n_deriv == blk.params.size() && !(opt & vemzo_opt('N'));
  // Differences each observation's contribution rather than the sum, because BHHH, the OPG and the
  // sandwich need the rows one by one. Step and extrapolation match numeric_grad. The result is
  // stored by column, as the Eigen matrices expect: column j begins at j * n.
  auto numeric_scores = [&](const double *b, double *S) {
    std::vector<double> bp(b, b + k), up(n), um(n), up2(n), um2(n);
    const double base = std::pow(kEps, 0.2);
    for (int j = 0; j < k; j++) {
      const double h = base * std::max(std::fabs(b[j]), 1e-2);
      auto at = [&](double step, std::vector<double> &out) {
        bp.assign(b, b + k);
        bp[j] = b[j] + step;
        return ml_evaluate(blk, bp.data(), dset) == 0 &&
               read_series(dset, blk.lhs, obs, out.data());
      };
      if (!at(h, up) || !at(-h, um) || !at(h / 2, up2) || !at(-h / 2, um2)) {
        return 1;
      }
      for (int i = 0; i < n; i++) {
        S[static_cast<size_t>(j) * n + i] =
            (4 * (up2[i] - um2[i]) / h - (up[i] - um[i]) / (2 * h)) / 3;
      }
    }
    // The probes have left the scalars and the series at a shifted point; this last evaluation
    // puts them back at b.
    bp.assign(b, b + k);
    return ml_evaluate(blk, bp.data(), dset);
  };
  auto analytic_scores = [&](const double *b, double *S) {
    // The derivative formulas may use the parameters, auxiliary variables or the log-likelihood
    // series, so all of these must be brought to b first.
    if (ml_evaluate(blk, b, dset) != 0) {
      return 1;
    }
    for (int j = 0; j < k; j++) {
      int err = 0;
      double *x = generate_series(blk.derivs[j].c_str(), dset, &err);
      if (x == nullptr) {
        return err ? err : 1;
      }
      for (int i = 0; i < n; i++) {
        // The generated series covers the whole dataset, so the rows are picked through obs to
        // line up with the contributions.
        S[static_cast<size_t>(j) * n + i] = x[obs[i]];
      }
      g_free(x);
    }
    return 0;
  };
  if (analytic) {
    p.scores = analytic_scores;
  } else {
    p.scores = numeric_scores;
  }
  if (analytic && !(opt & vemzo_opt('G'))) {
    // a typing error in a deriv line would otherwise give a wrong model
    Mat Sa(n, k), Sn(n, k);
    if (analytic_scores(b0.data(), Sa.data()) == 0 && numeric_scores(b0.data(), Sn.data()) == 0) {
      for (int j = 0; j < k; j++) {
        // The gap is measured against the larger of the two column norms, so a derivative wrongly
        // given as zero is caught too. With norms near 50, a gap above 0.005 stops the estimation.
        // Two zero columns agree.
        const double scale = std::max(Sa.col(j).norm(), Sn.col(j).norm());
        if (scale > 0 && (Sa.col(j) - Sn.col(j)).norm() > 1e-4 * scale) {
          vemzo_errmsg_sprintf("mle: the derivative given for '%s' disagrees with the numerical "
                               "one at the starting values (use --no-gradient-check to go on)",
                               blk.params[j].c_str());
          ml_evaluate(blk, b0.data(), dset);
          return give_up(E_DATA);
        }
      }
    }
  }
  MaxControl c;
  max_control_from_settings(&c, (opt & vemzo_opt('L')) != 0);
  c.who = "mle";
  c.verbose = (opt & vemzo_opt('V')) ? prn : nullptr;
  MaxResult res;
  int err = vemzo_maximize(p, b0, c, &res);
  std::vector<double> vcv;
  std::string vcv_name;
  if (!err) {
    Mat S(n, k);
    std::vector<double> Hv;
    err = p.scores(res.b.data(), S.data());
    // The Hessian is needed for its own covariance and as the outer part of the sandwich. Without
    // either option the scores alone suffice.
    if (!err && (opt & (vemzo_opt('H') | vemzo_opt('R')))) {
      err = max_hessian(p, res.b, &Hv);
    }
    Mat V;
    if (!err && (opt & (vemzo_opt('H') | vemzo_opt('R')))) {
      Mat H = Eigen::Map<Mat>(Hv.data(), k, k);
      // At a maximum minus the Hessian is the information matrix, and its inverse is the
      // covariance. Full pivoting reveals the rank, so parameters that cannot be told apart are
      // reported instead of yielding huge variances.
      Eigen::FullPivLU<Mat> lu(-H);
      if (!lu.isInvertible()) {
        vemzo_errmsg_set("mle: the Hessian is singular at the estimates (the parameters are not "
                         "identified)");
        err = E_SINGULAR;
      } else {
        Mat Hi = lu.inverse();
        if (opt & vemzo_opt('R')) {
          Mat G;
          if (robust_kind == "hac") {
            std::vector<double> sv(S.data(), S.data() + S.size()), lr;
            int bw = 0;
            err = hac_long_run(sv, n, k, &lr, &bw, "mle");
            G = Eigen::Map<Mat>(lr.data(), k, k);
            vcv_name = "HAC, " +
                       std::string(libset_get_int(LIBSET_HAC_KERNEL) == HAC_PARZEN ? "Parzen"
                                                                                   : "Bartlett") +
                       " kernel, bandwidth " + std::to_string(bw);
          } else {
            G = S.transpose() * S;
            vcv_name = "QML";
          }
          // The sandwich: the middle matrix measures the actual variation of the scores. If the
          // information equality holds, G is close to minus the Hessian and V comes back close to
          // Hi.
          V = Hi * G * Hi;
        } else {
          V = Hi;
          vcv_name = "Hessian";
        }
      }
    } else if (!err) {
      Eigen::FullPivLU<Mat> lu(S.transpose() * S);
      if (!lu.isInvertible()) {
        vemzo_errmsg_set("mle: the outer product of the gradient is singular at the estimates");
        err = E_SINGULAR;
      } else {
        V = lu.inverse();
        vcv_name = "OPG";
      }
    }
    if (!err) {
      // Rounding in the inverse and the products can break symmetry slightly, so it is restored
      // before V is stored.
      V = (V + V.transpose()).eval() / 2;
      vcv.assign(V.data(), V.data() + static_cast<size_t>(k) * k);
    }
  }
  if (err) {
    // The message is saved because evaluating the block again may replace it.
    std::string msg = vemzo_errmsg_get();
    ml_evaluate(blk, b0.data(), dset); // the parameters back at their starts
    vemzo_errmsg_set(msg.c_str());
    return give_up(err);
  }
  // The covariance step probed points around the estimates, so the block is evaluated once more to
  // leave the scalars and the series at the final values.
  ml_evaluate(blk, res.b.data(), dset);
  ml_fill_common(&m, blk, res.b, vcv, obs, "ML", dset);
  m.options = opt;
  m.log_likelihood = res.f;
  // Akaike, Schwarz and Hannan-Quinn in that order, smaller being better. With a log-likelihood of
  // -100, k = 3 and n = 50 they are 206, about 211.7 and about 208.2.
  m.info_criteria[0] = -2 * res.f + 2.0 * k;
  m.info_criteria[1] = -2 * res.f + k * std::log(static_cast<double>(n));
  m.info_criteria[2] = -2 * res.f + 2.0 * k * std::log(std::log(static_cast<double>(n)));
  m.vcv_name = g_strdup(vcv_name.c_str());
  const char *how = c.method == OPTIM_LBFGSB ? "L-BFGS-B"
                    : c.method == OPTIM_BHHH ? "BHHH"
                                             : "BFGS";
  char note[160];
  g_snprintf(note, sizeof note, "Convergence achieved after %d iterations (%s, %s derivatives)\n",
             res.iterations, how, analytic ? "analytical" : "numerical");
  model_add_note(&m, note);
  blk = MlBlock();
  return m;
}

} // namespace

// Runs the block read so far and passes it on to the estimator of its command. On the error paths
// here the caller still gets an initialized model with its error code set.
Model mle_model(Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  MlBlock &blk = g_block;
  if (!blk.open) {
    Model m;
    model_init(&m);
    vemzo_errmsg_set("mle: no block is being read");
    return ml_failed(m, E_PARSE);
  }
  // Options given on the opening line are joined with those of the call. This comes before any
  // reset of the block, which would lose them.
  opt |= blk.opt;
  if (dset == nullptr || dset->series_count <= 0 || dset->obs_count <= 0) {
    blk = MlBlock();
    Model m;
    model_init(&m);
    vemzo_errmsg_set("No dataset is in place");
    return ml_failed(m, E_NODATA);
  }
  if (blk.ci == CMD_GMM) {
    return gmm_estimate(blk, dset, opt, prn);
  }
  return mle_estimate(blk, dset, opt, prn);
}
