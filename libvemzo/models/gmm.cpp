// The generalized method of moments: the gmm block's moment conditions
// (residual series times instruments), one-step, two-step and iterated
// estimation, the sandwich covariance and Hansen's J test.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/genr.h>
#include <vemzo/libset.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/robust.h>
#include <vemzo/uservar.h>

#include "libvemzo/models/mle.h"
#include "libvemzo/models/mle_internal.h"

namespace {

using Vec = Eigen::VectorXd;
using Mat = Eigen::MatrixXd;

// The series of the moment conditions: pairs (left series, instrument); 0
// as an instrument is the constant.
struct Moments {
  // Column j of the moment matrix is cols[j], so the position of a pair here also fixes its row
  // and column in the weights matrix.
  std::vector<std::pair<int, int>> cols;
  // Dataset row numbers of the observations used. Row i of the moment matrix is dataset row
  // obs[i], so gaps in the sample are possible.
  std::vector<int> obs;
  int n() const { return static_cast<int>(obs.size()); }
  int m() const { return static_cast<int>(cols.size()); }
};

// Appends the series numbers named by text to out and returns 0 or an error code. The caller
// passes an empty vector, because the check for "names no series" looks at the whole of out and
// not just at what was added.
int list_of(const std::string &text, Dataset *dset, std::vector<int> *out) {
  if (user_var_get_type_by_name(text.c_str()) == TYPE_MATRIX) {
    vemzo_errmsg_sprintf("gmm: the matrix '%s' in an orthog line is not available yet (give "
                         "series or a list)",
                         text.c_str());
    return E_NOTIMP;
  }
  int err = 0;
  int *list = generate_list(text.c_str(), dset, &err);
  if (list == nullptr) {
    return err ? err : E_DATA;
  }
  for (int i = 1; i <= list[0]; i++) {
    out->push_back(list[i]);
  }
  g_free(list);
  if (out->empty()) {
    vemzo_errmsg_sprintf("gmm: '%s' names no series", text.c_str());
    return E_DATA;
  }
  return 0;
}

// Series 0 is answered with 1.0 without reading the dataset, so pairing a residual with instrument
// 0 gives the residual itself as the moment.
double value_at(const Dataset *dset, int v, int t) {
  return v == 0 ? 1.0 : dset->values[v][t];
}

// The n x m moment series at the current parameters (ml_evaluate first).
Mat moment_matrix(const Moments &mo, const Dataset *dset) {
  Mat g(mo.n(), mo.m());
  for (int j = 0; j < mo.m(); j++) {
    for (int i = 0; i < mo.n(); i++) {
      const int t = mo.obs[i];
      g(i, j) = value_at(dset, mo.cols[j].first, t) * value_at(dset, mo.cols[j].second, t);
    }
  }
  return g;
}

// Evaluating the block rewrites its series in the dataset, so after a call they belong to the b
// passed last. Callers that try other parameter values must evaluate again at the point they want
// to leave behind.
int moments_at(const MlBlock &blk, const Moments &mo, const double *b, Dataset *dset, Mat *g) {
  if (int err = ml_evaluate(blk, b, dset)) {
    return err;
  }
  *g = moment_matrix(mo, dset);
  // One non-finite moment makes the whole evaluation fail. The sample is not shrunk to avoid it,
  // since the criterion would then compare different observations at different parameters.
  return g->allFinite() ? 0 : E_NAN;
}

// The long-run covariance of the moments divided by n: sum g_t g_t' / n,
// or with hac the kernel-weighted form.
int moment_cov(const Mat &g, bool hac, Mat *S, int *bw) {
  const int n = static_cast<int>(g.rows()), m = static_cast<int>(g.cols());
  if (hac) {
    // Eigen stores matrices by column, so v holds the n values of the first moment, then those of
    // the second, and so on. bw is written in this branch alone; otherwise it keeps the caller's
    // value.
    std::vector<double> v(g.data(), g.data() + g.size()), lr;
    if (int err = hac_long_run(v, n, m, &lr, bw, "gmm")) {
      return err;
    }
    *S = Eigen::Map<Mat>(lr.data(), m, m) / n;
  } else {
    *S = g.transpose() * g / n;
  }
  return 0;
}

// Gives W = S^-1 through a pivoted LDL' factorization. Each pivot must be strictly positive: a
// zero one means that some combination of the moments has no variance, and W could not be formed.
int invert_weights(const Mat &S, Mat *W) {
  Eigen::LDLT<Mat> ldlt(S);
  if (ldlt.info() != Eigen::Success || !ldlt.isPositive() || ldlt.vectorD().minCoeff() <= 0) {
    vemzo_errmsg_set("gmm: the covariance of the moment conditions is singular (collinear "
                     "instruments?)");
    return E_SINGULAR;
  }
  *W = ldlt.solve(Mat::Identity(S.rows(), S.cols()));
  return 0;
}

} // namespace

Model gmm_estimate(MlBlock &blk, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  Model m;
  model_init(&m);
  // Every early return goes through here, so a failed run also empties the caller's block and the
  // next gmm block starts without leftover conditions or parameters.
  auto give_up = [&](int err) {
    blk = MlBlock();
    return ml_failed(m, err);
  };
  if (blk.orthog.empty()) {
    vemzo_errmsg_set("gmm: no orthogonality condition is given (\"orthog e ; instruments\")");
    return give_up(E_DATA);
  }
  if (blk.params.empty()) {
    vemzo_errmsg_set("gmm: no parameters are named (give a params line)");
    return give_up(E_DATA);
  }
  if ((opt & vemzo_opt('T')) && (opt & vemzo_opt('I'))) {
    vemzo_errmsg_set("gmm: --two-step and --iterate exclude each other");
    return give_up(E_BADOPT);
  }
  const bool use_hac = (opt & vemzo_opt('R')) != 0;
  if (use_hac && dset->structure != DS_TIME_SERIES && dset->structure != DS_SPECIAL_TIME_SERIES) {
    // without a time order there are no autocovariances to weight
    vemzo_errmsg_set("gmm --robust: HAC weights apply to time series; the weights on these data "
                     "are heteroskedasticity-robust already");
    return give_up(E_BADOPT);
  }
  // The criterion is a quadratic form in the moment means, not a sum of per-observation
  // log-likelihoods, so there are no observation scores for BHHH to use. With option L the check
  // is skipped, as L is passed to the control setup below.
  if (libset_get_int(LIBSET_OPTIMIZER) == OPTIM_BHHH && !(opt & vemzo_opt('L'))) {
    vemzo_errmsg_set("gmm: BHHH applies to maximum likelihood only (set optimizer bfgs or lbfgs)");
    return give_up(E_BADOPT);
  }
  const int k = static_cast<int>(blk.params.size());
  std::vector<double> b0;
  // b0 is both the start of the first maximization and the point to which the block is evaluated
  // again if estimation fails.
  if (int err = ml_start(blk, dset, &b0)) {
    return give_up(err);
  }
  Moments mo;
  for (const MlOrthog &o : blk.orthog) {
    std::vector<int> l, r;
    if (int err = list_of(o.left, dset, &l)) {
      return give_up(err);
    }
    if (int err = list_of(o.right, dset, &r)) {
      return give_up(err);
    }
    // Each left series is crossed with each instrument of the same line. Two residuals and three
    // instruments give six conditions: the first residual with its three instruments, then the
    // second.
    for (int a : l) {
      for (int z : r) {
        mo.cols.emplace_back(a, z);
      }
    }
  }
  // The sample is settled once, from the series as they stand before maximization. An observation
  // stays if both members of each pair are finite there, and mo.obs is not changed afterwards.
  for (int t : ml_sample_obs(dset)) {
    bool ok = true;
    for (auto &c : mo.cols) {
      ok = ok && std::isfinite(value_at(dset, c.first, t)) &&
           std::isfinite(value_at(dset, c.second, t));
    }
    if (ok) {
      mo.obs.push_back(t);
    }
  }
  const int n = mo.n(), nm = mo.m();
  // Equality passes: with as many conditions as parameters the model is exactly identified, and no
  // J test is produced.
  if (nm < k) {
    vemzo_errmsg_sprintf("gmm: %d moment conditions for %d parameters (the model is not "
                         "identified)",
                         nm, k);
    return give_up(E_DF);
  }
  // The moment covariance is built from n rows, so with fewer rows than conditions it could not
  // have full rank, and its inverse is needed for the weight steps.
  if (n <= nm) {
    vemzo_errmsg_sprintf("gmm: %d usable observations for %d moment conditions", n, nm);
    return give_up(E_DF);
  }
  Mat W = Mat::Identity(nm, nm);
  if (!blk.weights.empty()) {
    int err = 0;
    Matrix *w = generate_matrix(blk.weights.c_str(), dset, &err);
    if (w == nullptr) {
      return give_up(err ? err : E_DATA);
    }
    const bool fits = w->rows == nm && w->cols == nm;
    if (fits) {
      // The assignment copies the values into W, which is why w can be freed before the size error
      // is reported.
      W = Eigen::Map<Mat>(w->val, nm, nm);
    }
    vemzo_matrix_free(w);
    if (!fits) {
      vemzo_errmsg_sprintf("gmm: the weights matrix must be %d x %d (one row and column per "
                           "moment condition)",
                           nm, nm);
      return give_up(E_NONCONF);
    }
    // The asymmetry allowed is relative to the size of W, so rescaling the weights does not change
    // the verdict.
    if (!W.allFinite() || (W - W.transpose()).norm() > 1e-10 * W.norm()) {
      vemzo_errmsg_set("gmm: the weights matrix must be symmetric and finite");
      return give_up(E_INVARG);
    }
  }
  Mat gcur;
  // the criterion for the maximizer: minus n gbar' W gbar
  MaxProblem p;
  p.k = k;
  p.n = n;
  // The function holds W by reference. Replacing W between calls of vemzo_maximize is enough to
  // change the criterion, so p need not be rebuilt. A non-zero return tells the maximizer that
  // this point cannot be evaluated.
  p.f = [&](const double *b, double *value) {
    if (moments_at(blk, mo, b, dset, &gcur) != 0) {
      return 1;
    }
    Vec gb = gcur.colwise().mean().transpose();
    *value = -n * gb.dot(W * gb);
    return 0;
  };
  MaxControl c;
  max_control_from_settings(&c, (opt & vemzo_opt('L')) != 0);
  c.who = "gmm";
  c.verbose = (opt & vemzo_opt('V')) ? prn : nullptr;
  MaxResult res;
  int err = vemzo_maximize(p, b0, c, &res);
  int steps = 1;
  int bw = 0;
  const bool two = (opt & vemzo_opt('T')) != 0, iter = (opt & vemzo_opt('I')) != 0;
  if (!err && (two || iter)) {
    // The estimation above counts as step one, so two-step runs this loop once, while iteration
    // may go on up to a total of 250 steps.
    const int max_steps = iter ? 250 : 2;
    while (!err && steps < max_steps) {
      Mat S;
      err = moments_at(blk, mo, res.b.data(), dset, &gcur);
      if (!err) {
        err = moment_cov(gcur, use_hac, &S, &bw);
      }
      if (!err) {
        err = invert_weights(S, &W);
      }
      if (err) {
        break;
      }
      // The previous estimates serve as the start of the next step and as the reference for
      // measuring how far it moved.
      std::vector<double> prev = res.b;
      err = vemzo_maximize(p, prev, c, &res);
      steps++;
      double change = 0;
      for (int j = 0; !err && j < k; j++) {
        // The change is relative for large coefficients and absolute for those below 1 in size:
        // 200 to 200.002 counts as 0.00001, but 0.5 to 0.502 counts as 0.002.
        change =
            std::max(change, std::fabs(res.b[j] - prev[j]) / std::max(std::fabs(prev[j]), 1.0));
      }
      if (iter && !err && change <= 1e-10) {
        break;
      }
      if (iter && !err && steps == max_steps) {
        vemzo_errmsg_sprintf("gmm --iterate: the weights did not settle after %d steps", steps);
        err = E_NOCONV;
      }
    }
  }
  Mat V;
  double J = NAN;
  if (!err) {
    err = moments_at(blk, mo, res.b.data(), dset, &gcur);
  }
  if (!err) {
    // the Jacobian of the mean moments, by Richardson-extrapolated differences
    Mat G(nm, k), gp, gm, gp2, gm2;
    std::vector<double> bp;
    for (int j = 0; !err && j < k; j++) {
      // The step scales with the coefficient but has a floor: 2.0 gives h = 0.0002, and 0 gives
      // 0.000001 instead of a zero step.
      const double h = 1e-4 * std::max(std::fabs(res.b[j]), 1e-2);
      auto at = [&](double step, Mat &out) {
        bp = res.b;
        bp[j] += step;
        return moments_at(blk, mo, bp.data(), dset, &out);
      };
      err = at(h, gp) || at(-h, gm) || at(h / 2, gp2) || at(-h / 2, gm2) ? E_NAN : 0;
      if (!err) {
        // Both are central differences, d2 with half the step, so its divisor is 2(h/2) = h. Their
        // leading errors are in the ratio 4 to 1, and (4 d2 - d1)/3 cancels that term.
        Vec d1 = (gp - gm).colwise().mean().transpose() / (2 * h);
        Vec d2 = (gp2 - gm2).colwise().mean().transpose() / h;
        G.col(j) = (4 * d2 - d1) / 3;
      }
    }
    Mat S;
    if (!err) {
      // The differences above left the block's series at shifted parameters; this brings them back
      // to the estimates before the covariance is taken.
      err = moments_at(blk, mo, res.b.data(), dset, &gcur);
    }
    if (!err) {
      err = moment_cov(gcur, use_hac, &S, &bw);
    }
    if (!err) {
      Vec gb = gcur.colwise().mean().transpose();
      Mat A = G.transpose() * W * G;
      Eigen::FullPivLU<Mat> lu(A);
      if (!lu.isInvertible()) {
        vemzo_errmsg_set("gmm: the parameters are not identified at the estimates (G'WG is "
                         "singular)");
        err = E_SINGULAR;
      } else if (two || iter) {
        // efficient weights: the covariance from the moments at the estimates
        Mat Si;
        err = invert_weights(S, &Si);
        if (!err) {
          // With weights equal to the inverse moment covariance the sandwich collapses to (G'S^-1
          // G)^-1 / n, so its outer layers are not needed.
          Eigen::FullPivLU<Mat> lu2(G.transpose() * Si * G);
          V = lu2.inverse() / n;
        }
      } else {
        Mat Ai = lu.inverse();
        // One-step weights need not match the inverse of S, so the full sandwich is required.
        // Using the inverse of G'WG alone would make the standard errors depend on the scale of W.
        V = Ai * G.transpose() * W * S * W * G * Ai / n;
      }
      // J uses the W of the last maximization, the one its criterion was built on, and not the
      // inverse of the S just computed. It needs more conditions than parameters: 5 conditions and
      // 2 parameters leave 3 degrees of freedom.
      if (!err && (two || iter) && nm > k) {
        J = n * gb.dot(W * gb);
      }
    }
  }
  if (err) {
    // The message is saved first because evaluating the block again may replace it. The evaluation
    // puts the block's series back to their starting values.
    std::string msg = vemzo_errmsg_get();
    ml_evaluate(blk, b0.data(), dset);
    vemzo_errmsg_set(msg.c_str());
    return give_up(err);
  }
  // Rounding can leave V slightly asymmetric. The eval() builds the sum before V is overwritten,
  // as V would otherwise be read through its transpose while being written.
  V = (V + V.transpose()).eval() / 2;
  std::vector<double> vcv(V.data(), V.data() + static_cast<size_t>(k) * k);
  ml_evaluate(blk, res.b.data(), dset);
  ml_fill_common(&m, blk, res.b, vcv, mo.obs, "GMM", dset);
  m.options = opt;
  if (use_hac) {
    m.vcv_name = g_strdup_printf(
        "HAC, %s kernel, bandwidth %d",
        libset_get_int(LIBSET_HAC_KERNEL) == HAC_PARZEN ? "Parzen" : "Bartlett", bw);
  }
  // the residual series the first line defines
  m.uhat = g_new(double, dset->obs_count);
  for (int t = 0; t < dset->obs_count; t++) {
    m.uhat[t] = NAN;
  }
  for (int i = 1; i < dset->series_count; i++) {
    if (blk.lhs == dset->series_names[i]) {
      for (int t : mo.obs) {
        m.uhat[t] = dset->values[i][t];
      }
    }
  }
  // J is still NAN after one-step estimation or with exact identification, and then no test is
  // attached.
  if (std::isfinite(J)) {
    char df[32];
    g_snprintf(df, sizeof df, "Chi-square(%d)", nm - k);
    model_add_test(&m, "Hansen's J test of over-identifying restrictions",
                   "all the moment conditions hold", df, J, chisq_cdf_comp(nm - k, J));
  }
  const char *kind = iter ? "Iterated" : two ? "Two-step" : "One-step";
  char note[160];
  g_snprintf(note, sizeof note, "%s estimation, %d moment conditions, %d weight step%s\n", kind, nm,
             steps, steps == 1 ? "" : "s");
  model_add_note(&m, note);
  blk = MlBlock();
  return m;
}
