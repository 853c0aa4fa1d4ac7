// The generator's smoothers: loess() and nadarwat(), series of fitted
// values over the sample.
#include "libvemzo/genr/genr_eval.h"

#include <string>

#include <vemzo/errors.h>
#include <vemzo/libset.h>
#include <vemzo/smoothers.h>

namespace genr {

namespace {

const double *series_of(const Value &v, const char *fname, const char *which) {
  if (v.type != TYPE_SERIES)
    fail(E_TYPES, "%s: the %s must be a series, not a %s", fname, which,
         vemzo_type_get_name(v.type));
  return v.sview;
}

} // namespace

// loess(y, x [, d [, q [, robust]]]): degree d (1), span q (0.5), robustness
// iterations when robust is non-zero (0).
Value fn_loess(Ctx &c, std::vector<Value> &a, const Node &) {
  need_data(c);
  const double *y = series_of(a[0], "loess", "dependent variable");
  const double *x = series_of(a[1], "loess", "explanatory variable");
  const double d = a.size() > 2 ? to_scalar(a[2], "loess") : 1;
  const double q = a.size() > 3 ? to_scalar(a[3], "loess") : 0.5;
  const double robust = a.size() > 4 ? to_scalar(a[4], "loess") : 0;
  if (d != 1 && d != 2)
    fail(E_INVARG, "loess: the degree must be 1 or 2");
  auto s = new_series(c);
  if (int err = vemzo_loess(y, x, static_cast<int>(d), q, robust != 0, c.d, s->data())) {
    std::string why = vemzo_errmsg_get(); // the buffer is reused for the new message
    fail(err, "%s", why.c_str());
  }
  return Value::series(s);
}

// nadarwat(y, x [, h [, LOO [, trim]]]): bandwidth h (0: the default rule),
// leave-one-out when LOO is non-zero, trim the nadarwat_trim setting.
Value fn_nadarwat(Ctx &c, std::vector<Value> &a, const Node &) {
  need_data(c);
  const double *y = series_of(a[0], "nadarwat", "dependent variable");
  const double *x = series_of(a[1], "nadarwat", "explanatory variable");
  const double h = a.size() > 2 ? to_scalar(a[2], "nadarwat") : 0;
  const double loo = a.size() > 3 ? to_scalar(a[3], "nadarwat") : 0;
  const double trim =
      a.size() > 4 ? to_scalar(a[4], "nadarwat") : libset_get_double(LIBSET_NADARWAT_TRIM);
  auto s = new_series(c);
  if (int err = nadaraya_watson(y, x, h, c.d, loo != 0, trim, s->data())) {
    std::string why = vemzo_errmsg_get();
    fail(err, "%s", why.c_str());
  }
  return Value::series(s);
}

} // namespace genr
