// The detail of an equation system shared by its source files: the
// equations, identities and lists of the block, the restrictions, and the
// estimates.
#pragma once

#include <vemzo/errors.h>
#include <vemzo/modeltests.h>
#include <vemzo/system.h>

#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

struct SysEquation {
  int dep = 0;
  std::vector<int> x;     // regressors (0 the constant)
  std::vector<int> instr; // its own instruments, when own_instr
  bool own_instr = false;
};

struct SysIdentity {
  int lhs = 0;
  std::vector<std::pair<double, int>> terms; // coefficient, series
};

struct SystemDetail {
  int method = -1;
  OptionFlags start_opt = 0; // options of the start line
  std::vector<SysEquation> eqs;
  std::vector<SysIdentity> ids;
  std::vector<int> endog;
  std::vector<int> instr;
  bool have_instr = false;
  Eigen::MatrixXd R; // restrictions R b = q
  Eigen::VectorXd q;
  // estimates
  bool estimated = false;
  OptionFlags opt = 0;
  int T = 0, t1 = 0, t2 = 0;
  Eigen::VectorXd b, se;
  Eigen::MatrixXd V;    // K x K
  Eigen::MatrixXd S;    // g x g, from the final residuals
  Eigen::MatrixXd E;    // T x g residuals
  Eigen::MatrixXd Yhat; // T x g
  double ll = NAN;
  int iters = 0;
  double bp = NAN;
  int bp_df = 0;
  double sargan = NAN;
  int sargan_df = 0;
  std::vector<double> liml_lr; // per equation: T log kappa
  std::vector<int> liml_df;
  double wald = NAN; // of the restrictions, on the unrestricted estimates
};

namespace sysint {

// Sets the message and returns err.
inline int fail(int err, const std::string &msg) {
  vemzo_errmsg_set(msg.c_str());
  return err;
}

// The name of series v ("const" for 0, "?" when the dataset lacks it).
inline const char *name_of(const Dataset *dset, int v) {
  if (v == 0) {
    return "const";
  }
  return dset != nullptr && v > 0 && v < dset->series_count ? dset->series_names[v] : "?";
}

// The forecast of endogenous variable i of the estimated system (the
// order of its endog list, else the equations' dependent variables, then
// the identities') over t1..t2: the reduced form of the equations and
// identities solved at each observation with the actual values of the
// other series (static, one step), standard errors from the reduced-form
// disturbance covariance A^-1 diag(S, 0) A^-1'. NULL with *err set.
FitResid *system_forecast(const EquationSystem *sys, int i, int t1, int t2, const Dataset *dset,
                          int *err);
// The endogenous variables of the forecasts above (empty with the message
// set when the equations and identities do not determine them).
std::vector<int> forecast_endog(const SystemDetail &d);

// Sets the method from its word; 0 or E_INVARG (message set).
int set_method_word(EquationSystem *sys, const std::string &word);

} // namespace sysint
