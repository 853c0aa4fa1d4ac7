// The logit and probit commands: reads the data, looks at the dependent
// variable and hands over to the binary, ordered or multinomial estimator.
#include <algorithm>
#include <cmath>
#include <set>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/modeldata.h>

#include "libvemzo/models/ldv_common.h"
#include "libvemzo/models/logit_common.h"

using namespace discrete;

// The order of the tests matters: options E and M are looked at before the number of distinct y
// values decides between the binary and the ordered model. Each refusal returns a Model carrying
// the error code, with the message set.
Model logit_probit(const int *list, Dataset *dset, int ci, OptionFlags opt, PrintBuffer *prn) {
  const bool probit = ci == CMD_PROBIT;
  if (ci != CMD_LOGIT && ci != CMD_PROBIT) {
    vemzo_errmsg_set("logit_probit: not a logit or probit command");
    return error_model(E_INVARG);
  }
  if (probit && (opt & vemzo_opt('M'))) {
    vemzo_errmsg_set("The multinomial option is only for logit");
    return error_model(E_BADOPT);
  }
  int cvar = 0;
  ModelData md;
  int err = ml_data_setup(list, dset, ci, opt, 0, md, &cvar);
  if (err)
    return error_model(err);
  if (md.k == 0) {
    vemzo_errmsg_set("No regressors were given");
    return error_model(E_NOVARS);
  }

  // The set sorts and removes duplicates, so y = 2, 0, 1, 1 gives yvals = 0, 1, 2. The tests below
  // rely on that order, with yvals[0] the smallest value.
  std::set<double> distinct(md.y.begin(), md.y.end());
  std::vector<double> yvals(distinct.begin(), distinct.end());
  bool integers = std::all_of(yvals.begin(), yvals.end(),
                              [](double v) { return v == std::floor(v) && std::fabs(v) < 1e9; });
  if (yvals.size() < 2) {
    vemzo_errmsg_sprintf("The dependent variable %s is constant", md.yname.c_str());
    return error_model(E_DATA);
  }
  if (probit && (opt & vemzo_opt('E')))
    return reprobit_model(md, list, dset, opt, prn);
  // Option M is taken before the two-value test, so a 0/1 variable can go to the multinomial
  // estimator too, and negative integers pass.
  if (opt & vemzo_opt('M')) {
    if (!integers) {
      vemzo_errmsg_sprintf("Multinomial logit: the dependent variable %s must take integer "
                           "values",
                           md.yname.c_str());
      return error_model(E_DATA);
    }
    return mnl_model(md, list, dset, opt, cvar, yvals, prn);
  }
  // Two values must be exactly 0 and 1: a y of 1 and 2 is refused and does not fall through to the
  // ordered model.
  if (yvals.size() == 2) {
    if (yvals[0] != 0 || yvals[1] != 1) {
      vemzo_errmsg_sprintf("The variable '%s' is not a 0/1 variable.", md.yname.c_str());
      return error_model(E_DATA);
    }
    return binary_model(md, list, dset, ci, opt, cvar, prn);
  }
  // Gaps are allowed: 0, 2, 5 passes, while -1, 0, 1 fails on its smallest value.
  if (!integers || yvals[0] < 0) {
    vemzo_errmsg_sprintf("The dependent variable %s must be a 0/1 variable or, for an ordered "
                         "%s, take non-negative integer values",
                         md.yname.c_str(), probit ? "probit" : "logit");
    return error_model(E_DATA);
  }
  return ordered_model(md, list, dset, ci, opt, cvar, yvals, prn);
}
