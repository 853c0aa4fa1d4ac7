// Forecasts of an estimated equation system: the structural equations and
// the identities solved for the endogenous variables at each observation
// (the reduced form), with the standard errors of its disturbances.
#include "libvemzo/models/system_internal.h"

#include <vemzo/errors.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

using Eigen::MatrixXd;
using Eigen::VectorXd;
using sysint::fail;
using sysint::name_of;

// The declared endogenous list wins when there is one. Otherwise it is built from the equations'
// dependent variables and then the identities' left sides. The position of a series in this list
// is its column in the matrix A of system_forecast, so the order must not change between the two.
std::vector<int> sysint::forecast_endog(const SystemDetail &d) {
  std::vector<int> g = d.endog;
  if (g.empty()) {
    for (const SysEquation &e : d.eqs) {
      g.push_back(e.dep);
    }
    for (const SysIdentity &id : d.ids) {
      g.push_back(id.lhs);
    }
  }
  // One row per equation or identity is needed for each unknown, or A would not be square: two
  // equations and one identity call for exactly three endogenous series.
  const size_t rows = d.eqs.size() + d.ids.size();
  if (g.size() != rows) {
    fail(E_DATA, "fcast: the system has " + std::to_string(g.size()) + " endogenous series but " +
                     std::to_string(rows) +
                     " equations and identities, so its forecasts are not determined");
    return {};
  }
  return g;
}

// Gives the length forecast_endog would start from, without its test against the number of
// equations and identities.
int equation_system_n_endog(const EquationSystem *sys) {
  if (sys == nullptr || sys->detail == nullptr) {
    return 0;
  }
  const SystemDetail &d = *sys->detail;
  return static_cast<int>(d.endog.empty() ? d.eqs.size() + d.ids.size() : d.endog.size());
}

FitResid *sysint::system_forecast(const EquationSystem *sys, int i, int t1, int t2,
                                  const Dataset *dset, int *err) {
  *err = 0;
  if (sys == nullptr || sys->detail == nullptr || !sys->detail->estimated) {
    *err = fail(E_NOMODEL, "fcast: the system has not been estimated");
    return nullptr;
  }
  const SystemDetail &d = *sys->detail;
  const std::vector<int> g = sysint::forecast_endog(d);
  if (g.empty()) {
    *err = E_DATA;
    return nullptr;
  }
  const int G = static_cast<int>(g.size()), neq = static_cast<int>(d.eqs.size());
  if (i < 0 || i >= G) {
    *err = fail(E_INVARG, "fcast: the system has " + std::to_string(G) +
                              " endogenous variables, not " + std::to_string(i + 1));
    return nullptr;
  }
  if (dset == nullptr || dset->values == nullptr || t1 < 0 || t2 < t1 || t2 >= dset->obs_count) {
    *err = fail(E_INVARG, "fcast: the range must lie within the data");
    return nullptr;
  }
  // The column of series v in A, or -1 for a series the system does not solve for, whose term then
  // goes to the right-hand side.
  auto pos = [&](int v) {
    auto it = std::find(g.begin(), g.end(), v);
    return it == g.end() ? -1 : static_cast<int>(it - g.begin());
  };
  // A y_t = c_t: row e for equation e, then one per identity; c_t collects
  // the terms in the other series, each as (row, coefficient, series)
  MatrixXd A = MatrixXd::Zero(G, G);
  struct Known {
    int row;
    double coef;
    int v;
  };
  std::vector<Known> known;
  // This index is not reset between equations, because d.b stacks their coefficients in the order
  // of eqs and of each x. If the first equation has three regressors, the second starts at d.b(3).
  int k = 0;
  for (int e = 0; e < neq; e++) {
    const SysEquation &eq = d.eqs[e];
    if (pos(eq.dep) < 0) {
      *err = fail(E_DATA, std::string("fcast: ") + name_of(dset, eq.dep) +
                              " is not among the system's endogenous series");
      return nullptr;
    }
    A(e, pos(eq.dep)) += 1;
    for (int v : eq.x) {
      const double b = d.b(k++);
      // A term in an endogenous series moves to the left with its sign turned; the constant and
      // other series stay on the right. So y1 = 0.5 y2 + 2 x gives the row (1, -0.5) and the known
      // term 2 x.
      if (v != 0 && pos(v) >= 0) {
        A(e, pos(v)) -= b;
      } else {
        known.push_back({e, b, v});
      }
    }
  }
  for (size_t j = 0; j < d.ids.size(); j++) {
    const int row = neq + static_cast<int>(j);
    A(row, pos(d.ids[j].lhs)) += 1;
    // Identity coefficients are fixed numbers held in the identity itself, so this loop takes
    // nothing from d.b.
    for (const auto &[c, v] : d.ids[j].terms) {
      if (v != 0 && pos(v) >= 0) {
        A(row, pos(v)) -= c;
      } else {
        known.push_back({row, c, v});
      }
    }
  }
  // Full pivoting reveals the rank. The pair y1 = y2 and y2 = y1 gives the rows (1, -1) and (-1,
  // 1), of rank one, and is refused here before the inverse is taken.
  Eigen::FullPivLU<MatrixXd> lu(A);
  if (!lu.isInvertible()) {
    *err = fail(E_SINGULAR, "fcast: the system's equations and identities cannot be solved for "
                            "its endogenous series (singular)");
    return nullptr;
  }
  // the disturbances enter the equations' rows only
  MatrixXd D = MatrixXd::Zero(G, G);
  D.topLeftCorner(neq, neq) = d.S;
  const MatrixXd Ai = lu.inverse();
  // Only the disturbances are counted, not the sampling error of the coefficients, and nothing
  // here depends on t, so one variance serves the whole range.
  const double var = (Ai * D * Ai.transpose())(i, i);
  auto fr = std::make_unique<FitResid>();
  // The arrays span the whole dataset and are indexed by observation, so entries outside t1..t2
  // stay NaN.
  fr->actual.assign(dset->obs_count, NAN);
  fr->fitted.assign(dset->obs_count, NAN);
  fr->std_errors.assign(dset->obs_count, NAN);
  VectorXd c(G);
  for (int t = t1; t <= t2; t++) {
    c.setZero();
    for (const Known &kn : known) {
      // Only series on the right-hand side must be present. The actual value of the forecast
      // variable is copied as it is, even when missing.
      const double x = kn.v == 0 ? 1.0 : dset->values[kn.v][t];
      if (!std::isfinite(x)) {
        *err = fail(E_MISSDATA, std::string("fcast: ") + name_of(dset, kn.v) +
                                    " is missing at observation " + std::to_string(t + 1));
        return nullptr;
      }
      c(kn.row) += kn.coef * x;
    }
    // Row i of the inverse is enough for one variable. With A = (1, -0.5; -0.2, 1) and c = (2, 1),
    // the first variable is (2 + 0.5) / 0.9 = 2.778.
    fr->fitted[t] = Ai.row(i).dot(c);
    fr->actual[t] = dset->values[g[i]][t];
    fr->std_errors[t] = std::sqrt(var);
  }
  fr->asymptotic = 1;
  fr->sigma = std::sqrt(var);
  fr->df = d.T;
  fr->t1 = t1;
  fr->t2 = t2;
  fr->dynamic = 0;
  g_strlcpy(fr->depvar, name_of(dset, g[i]), VNAMELEN);
  // Until this point the unique_ptr frees the result on an early return; from here the caller owns
  // it.
  return fr.release();
}
