// The language's regls() function: regularised least squares of a series or
// vector on a list or matrix, with a bundle of parameters, giving a bundle.
#include <cmath>
#include <memory>

#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/print.h>

#include "libvemzo/genr/genr_eval.h"

namespace genr {

namespace {

// The values over the sample: a matrix as it is, a series, or a list's
// series side by side.
MatrixPtr data_matrix(Ctx &c, const Value &v, const char *what) {
  if (v.type != TYPE_LIST)
    return to_matrix(c, v, what);
  const std::vector<int> &l = *v.list;
  const int len = c.t2 - c.t1 + 1, k = l.empty() ? 0 : l[0];
  if (k == 0)
    fail(E_DATA, "regls: the list of regressors is empty");
  MatrixPtr m = make_matrix(len, k);
  for (int j = 0; j < k; j++) {
    if (l[j + 1] == 0)
      fail(E_DATA, "regls: the intercept is always fitted: leave the constant out of the list");
    for (int t = c.t1; t <= c.t2; t++)
      m->val[static_cast<size_t>(j) * len + (t - c.t1)] = c.d->values[l[j + 1]][t];
  }
  return m;
}

} // namespace

// regls(y, X, params): y a series or a vector, X a list or a matrix with as
// many rows, params a bundle (see regls in vemzo/estimators.h); "verbosity"
// 1 prints the table.
Value fn_regls(Ctx &c, std::vector<Value> &a, const Node &) {
  if (a[2].type != TYPE_BUNDLE)
    fail(E_TYPES, "regls: the third argument must be a bundle of parameters");
  MatrixPtr y = to_matrix(c, a[0], "regls");
  MatrixPtr X = data_matrix(c, a[1], "regls");
  int err = 0;
  int verbosity = 0;
  if (vemzo_bundle_has_key(a[2].bundle.get(), "verbosity"))
    verbosity = vemzo_bundle_get_int(a[2].bundle.get(), "verbosity", &err);
  Bundle *b = regls(X.get(), y.get(), a[2].bundle.get(), verbosity > 0 ? c.prn : nullptr, &err);
  if (b == nullptr) {
    std::string why = vemzo_errmsg_get(); // fail() writes the buffer anew
    fail(err ? err : E_DATA, "%s", why.c_str());
  }
  Value r;
  r.type = TYPE_BUNDLE;
  r.bundle = std::shared_ptr<Bundle>(b, vemzo_bundle_destroy);
  return r;
}

} // namespace genr
