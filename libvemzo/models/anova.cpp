// Analysis of variance: one-way (a response by treatment) or two-way
// without interaction (treatment and block, sums of squares taken in that
// order), from least-squares fits on the level dummies.
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include <Eigen/Dense>

#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/modeldata.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// The residual sum of squares of y on the constant and the dummies of
// each factor (first level left out), and the columns' rank.
double rss_of(const VectorXd &y, const std::vector<const std::vector<int> *> &factors,
              const std::vector<int> &nlevels) {
  const Eigen::Index n = y.size();
  // One column for the constant and one for each level but the first of each factor: 3 treatments
  // and 2 blocks give 1 + 2 + 1 = 4 columns.
  int k = 1;
  for (size_t f = 0; f < factors.size(); f++)
    k += nlevels[f] - 1;
  MatrixXd X = MatrixXd::Zero(n, k);
  X.col(0).setOnes();
  int c = 1;
  for (size_t f = 0; f < factors.size(); f++) {
    for (Eigen::Index i = 0; i < n; i++) {
      // Level 0 is the base and sets no dummy. Level l goes to column c + l - 1, so with c = 1
      // level 2 of the first factor sets column 2.
      const int l = (*factors[f])[i];
      if (l > 0)
        X(i, c + l - 1) = 1;
    }
    c += nlevels[f] - 1;
  }
  // Column pivoting copes with dummies that are linearly dependent between the factors: the
  // coefficients are then not unique, but the fitted values and the residual sum are.
  Eigen::ColPivHouseholderQR<MatrixXd> qr(X);
  VectorXd e = y - X * qr.solve(y);
  return e.squaredNorm();
}

// The level index (0 up) of each value of x and the number of levels.
int levels_of(const std::vector<double> &x, std::vector<int> &idx, std::vector<double> &vals) {
  // The map drops duplicates and sorts the values, so indices follow ascending order: x = {5, 2,
  // 5} gives idx = {1, 0, 1}, vals = {2, 5} and a return value of 2.
  std::map<double, int> m;
  for (double v : x)
    m.emplace(v, 0);
  int j = 0;
  vals.clear();
  for (auto &p : m) {
    p.second = j++;
    vals.push_back(p.first);
  }
  idx.resize(x.size());
  for (size_t i = 0; i < x.size(); i++)
    idx[i] = m[x[i]];
  return j;
}

void print_row(PrintBuffer *prn, const char *label, double ss, int df) {
  if (df > 0)
    pprintf(prn, "  %-12s %16.6g %8d %16.6g\n", label, ss, df, ss / df);
  else
    pprintf(prn, "  %-12s %16.6g %8d\n", label, ss, df);
}

} // namespace

int anova(const int *list, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  // list[0] holds the number of entries that follow it, so 2 means one-way and 3 adds the block.
  if (list == nullptr || list[0] < 2 || list[0] > 3) {
    vemzo_errmsg_set("anova: give the response, the treatment and optionally a block variable");
    return E_ARGS;
  }
  for (int i = 1; i <= list[0]; i++) {
    if (list[i] <= 0 || list[i] >= dset->series_count) {
      vemzo_errmsg_set("anova: the response and the factors must be series");
      return E_INVARG;
    }
  }
  // the observations where the response and every factor are valid
  std::vector<int> also(list, list + list[0] + 1);
  ModelData md;
  // Just the response goes in as a model variable. The factors are passed through also, so that
  // they restrict the sample without becoming regressors.
  std::vector<int> ylist = {1, list[1]};
  int err = model_data_setup(ylist.data(), dset, 0, md, also.data());
  if (err)
    return err;
  const int n = md.n, nf = list[0] - 1;
  std::vector<std::vector<int>> idx(nf);
  std::vector<int> nl(nf);
  std::vector<std::vector<double>> vals(nf);
  const char *what[2] = {"treatment", "block"};
  for (int f = 0; f < nf; f++) {
    std::vector<double> x(n);
    for (int i = 0; i < n; i++)
      x[i] = dset->values[list[2 + f]][md.obs[i]];
    // Levels are counted on the md.n observations in use, so each level found has at least one
    // observation.
    nl[f] = levels_of(x, idx[f], vals[f]);
    if (nl[f] < 2) {
      vemzo_errmsg_sprintf("anova: the %s variable %s takes a single value", what[f],
                           dset->series_names[list[2 + f]]);
      return E_DATA;
    }
    for (double v : vals[f]) {
      // Besides whole numbers, a factor may have at most n / 2 + 1 levels: with n = 10, a seventh
      // level is refused.
      if (v != std::floor(v) || nl[f] > n / 2 + 1) {
        vemzo_errmsg_sprintf("anova: the %s variable %s must be discrete", what[f],
                             dset->series_names[list[2 + f]]);
        return E_DATA;
      }
    }
  }
  Eigen::Map<const VectorXd> y(md.y.data(), n);
  const double tss = (y.array() - y.mean()).square().sum();
  // The treatment alone is fitted first, since its sum of squares is the drop from tss to this
  // value.
  const double rss1 = rss_of(y, {&idx[0]}, {nl[0]});
  double rss = rss1, ssb = 0;
  int dfb = 0;
  if (nf == 2) {
    rss = rss_of(y, {&idx[0], &idx[1]}, {nl[0], nl[1]});
    // The block gets what it explains beyond the treatment: with tss = 100, rss1 = 60 and rss =
    // 45, the treatment takes 40 and the block 15. Swapping the factors can change the split when
    // the design is unbalanced.
    ssb = rss1 - rss;
    dfb = nl[1] - 1;
  }
  const double sst = tss - rss1;
  const int dft = nl[0] - 1;
  // With n = 12, 3 treatments and 4 blocks this is 12 - 1 - 2 - 3 = 6.
  const int dfe = n - 1 - dft - dfb;
  // Checked before the divisions by dfe and mse below. The negated comparison also refuses a NaN
  // sum.
  if (dfe <= 0 || !(rss > 0)) {
    vemzo_errmsg_set("anova: no residual variation is left to test against");
    return E_DF;
  }
  const double mse = rss / dfe;
  const double F = sst / dft / mse, pv = snedecor_cdf_comp(dft, dfe, F);
  // Recorded ahead of the quiet return, so the test result is kept even when nothing is printed.
  record_test_result(F, pv);
  if (prn == nullptr || (opt & vemzo_opt('Q')))
    return 0;
  pprintf(prn, "\nAnalysis of Variance, response = %s, treatment = %s:\n\n", md.yname.c_str(),
          dset->series_names[list[2]]);
  pprintf(prn, "  %-12s %16s %8s %16s\n\n", "", "Sum of squares", "df", "Mean square");
  print_row(prn, "Treatment", sst, dft);
  if (nf == 2)
    print_row(prn, "Block", ssb, dfb);
  print_row(prn, "Residual", rss, dfe);
  print_row(prn, "Total", tss, n - 1);
  pprintf(prn, "\n  R^2 = %g / %g = %.6f\n", sst, tss, sst / tss);
  pprintf(prn, "  F(%d, %d) = %g / %g = %.6g, p-value %.4g\n", dft, dfe, sst / dft, mse, F, pv);
  if (nf == 2) {
    // The block is tested against the same residual mean square as the treatment, the one left
    // after both factors.
    const double Fb = ssb / dfb / mse;
    pprintf(prn, "\n  F(%d, %d) for the block = %.6g, p-value %.4g\n", dfb, dfe, Fb,
            snedecor_cdf_comp(dfb, dfe, Fb));
  }
  // level means and standard deviations of the response by treatment
  pprintf(prn, "\n  %-10s %8s %14s %14s\n", "Level", "n", "mean", "std. dev");
  for (int l = 0; l < nl[0]; l++) {
    double s = 0, ss = 0;
    int c = 0;
    for (int i = 0; i < n; i++)
      if (idx[0][i] == l) {
        s += md.y[i];
        c++;
      }
    // c cannot be zero, because levels_of made the levels from these same observations. The mean
    // must be complete before the second pass sums the squared deviations.
    const double m = s / c;
    for (int i = 0; i < n; i++)
      if (idx[0][i] == l)
        ss += (md.y[i] - m) * (md.y[i] - m);
    // The divisor is c - 1, so a level with a single observation has no standard deviation and
    // shows NaN.
    pprintf(prn, "  %-10g %8d %14.6g %14.6g\n", vals[0][l], c, m,
            c > 1 ? std::sqrt(ss / (c - 1)) : NAN);
  }
  pprintf(prn, "\n  Grand mean = %g\n\n", y.mean());
  return 0;
}
