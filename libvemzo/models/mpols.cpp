// mpols: ordinary least squares carried out in MPFR at the precision of the
// mp_bits setting, with powers of series formed in that precision.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/libset.h>
#include <vemzo/model.h>
#include <vemzo/modeldata.h>
#include <vemzo/ols.h>

namespace {

// The option letter whose value is the highest power of the series named
// after ';' (the command's "poly" option); without it their squares are added.
constexpr OptionFlags OPT_POLY = vemzo_opt('P');

// Appends the columns x^2 .. x^degree of each series of plist (count-first)
// to md, as doubles named "x^q", noting in powers how each is formed. Each
// series must be a regressor (its powers make a polynomial in it), not the
// constant, and named once.
int add_power_columns(const std::vector<int> &plist, int degree, const Dataset *dset, ModelData &md,
                      std::vector<OlsPower> &powers) {
  const int k0 = md.k;
  for (int i = 1; i <= plist[0]; i++) {
    const int v = plist[i];
    if (v == 0) {
      vemzo_errmsg_set("mpols: the constant cannot be raised to powers");
      return E_DATA;
    }
    for (int j = 1; j < i; j++) {
      if (plist[j] == v) {
        vemzo_errmsg_sprintf("mpols: %s is named twice after ';'", dset->series_names[v]);
        return E_DATA;
      }
    }
    int base = -1;
    for (int j = 0; j < k0; j++) {
      if (md.xlist[j] == v) {
        base = j;
      }
    }
    if (base < 0) {
      vemzo_errmsg_sprintf("mpols: %s must be among the regressors for its powers to be added",
                           dset->series_names[v]);
      return E_DATA;
    }
    for (int q = 2; q <= degree; q++) {
      std::vector<double> col(md.n);
      const double *x = md.X.data() + static_cast<size_t>(base) * md.n;
      for (int t = 0; t < md.n; t++) {
        col[t] = std::pow(x[t], q);
        if (!std::isfinite(col[t])) {
          vemzo_errmsg_sprintf("mpols: %s^%d is too large for a double", dset->series_names[v], q);
          return E_DATA;
        }
      }
      md.X.insert(md.X.end(), col.begin(), col.end());
      powers.push_back(OlsPower{md.k, base, q});
      md.xlist.push_back(v);
      md.xnames.push_back(std::string(dset->series_names[v]) + "^" + std::to_string(q));
      md.k++;
    }
  }
  return 0;
}

// Regressors that the dataset already holds as powers of another regressor
// (generated x^2, x^3, ...) are formed again too, unless that would make a
// base of the explicit powers a power itself.
void add_found_powers(const ModelData &md, int k0, std::vector<OlsPower> &powers) {
  std::vector<OlsPower> found = ols_find_powers(md.X.data(), md.n, k0);
  for (const OlsPower &f : found) {
    bool clash = false;
    for (const OlsPower &p : powers) {
      clash = clash || p.base == f.col;
    }
    if (!clash) {
      powers.push_back(f);
    }
  }
}

int real_mp_ols(Model *pmod, const int *list, const Dataset *dset, OptionFlags opt) {
  std::vector<int> plist = list_sublist(list, 1);
  ModelData md;
  int err = model_data_setup(list, dset, 0, md, plist[0] > 0 ? plist.data() : nullptr);
  if (err) {
    return err;
  }
  int degree = 2;
  if (opt & OPT_POLY) {
    int e = 0;
    degree = get_optval_int(CMD_MPOLS, OPT_POLY, &e);
    if (e || degree < 2) {
      vemzo_errmsg_set("mpols: the highest power must be a whole number, 2 or more");
      return E_INVARG;
    }
    if (plist[0] == 0) {
      vemzo_errmsg_set("mpols: name the series to raise to powers after ';'");
      return E_ARGS;
    }
  }
  const int k0 = md.k;
  std::vector<OlsPower> powers;
  err = add_power_columns(plist, degree, dset, md, powers);
  if (err) {
    return err;
  }
  add_found_powers(md, k0, powers);

  const int bits = libset_get_int(LIBSET_MP_BITS);
  OlsResult res;
  err = ols_fit_mp(md.y.data(), md.X.data(), md.n, md.k, powers, bits, res);
  if (err) {
    return err;
  }
  err = model_fill_from_ols(pmod, CMD_MPOLS, list, md, res, dset);
  if (err) {
    return err;
  }
  pmod->options = opt;
  char line[64];
  std::snprintf(line, sizeof line, "mpols: computed with %d bits\n", bits);
  err = model_add_note(pmod, line);
  if (!err) {
    err = vemzo_model_set_int(pmod, "mp_bits", bits);
  }
  return err;
}

} // namespace

Model mp_ols(const int *list, Dataset *dset, OptionFlags opt) {
  Model m;
  model_init(&m);
  int err = real_mp_ols(&m, list, dset, opt);
  if (err) {
    model_free_contents(&m);
    m.error = err;
  }
  return m;
}
