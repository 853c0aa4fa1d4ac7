// The detail of an equation system shared by its source files: the
// equations, identities and lists of the block, the restrictions, and the
// estimates.
#pragma once

#include <vemzo/errors.h>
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

// Sets the method from its word; 0 or E_INVARG (message set).
int set_method_word(EquationSystem *sys, const std::string &word);

} // namespace sysint
