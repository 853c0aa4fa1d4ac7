// Series made for quick fits (squares, reciprocals) and the table of a smoother's fit.
#include <vemzo/fitseries.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/errors.h>
#include <vemzo/command.h>
#include <vemzo/matrix.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

namespace {

// Equality is exact, except that two missing values count as equal. A plain comparison would treat
// NaN as different from itself, and a series with gaps would never be recognised as already
// present.
bool same_values(const double *a, const std::vector<double> &b, int n) {
  for (int t = 0; t < n; t++) {
    const bool na = std::isnan(a[t]), nb = std::isnan(b[t]);
    if (na != nb || (!na && a[t] != b[t])) {
      return false;
    }
  }
  return true;
}

// Finds or adds the series named prefix + NAME of v holding vals.
int derived_series(int v, Dataset *dset, const char *prefix, const std::vector<double> &vals) {
  const std::string base = std::string(prefix) + dset->series_names[v];
  // Tries the plain name, then name_2, name_3 and so on up to 999. A name already taken is reused
  // if it holds the same values, so repeated calls give back one series; with other values it is
  // left untouched and the next suffix is tried.
  for (int k = 1; k < 1000; k++) {
    std::string name = k == 1 ? base : base + "_" + std::to_string(k);
    if (name.size() >= static_cast<size_t>(VNAMELEN)) {
      // keep the suffix: names are never cut where they would collide
      std::string suffix = k == 1 ? "" : "_" + std::to_string(k);
      // VNAMELEN counts the terminating null. If it were 32, the suffix "_2" would leave 29
      // characters for the base.
      name = base.substr(0, VNAMELEN - 1 - suffix.size()) + suffix;
    }
    const int old = current_series_index(dset, name.c_str());
    if (old > 0) {
      if (same_values(dset->values[old], vals, dset->obs_count)) {
        return old;
      }
      continue;
    }
    if (dataset_add_named_series(dset, name.c_str(), vals.data()) != 0) {
      return -1;
    }
    // A series just added is the last one in the dataset.
    return dset->series_count - 1;
  }
  return -1;
}

} // namespace

namespace {

// The series prefix + NAME of v holding f of each value.
int transformed_series(int v, Dataset *dset, const char *prefix, double (*f)(double)) {
  // Returns -2 for a bad argument, apart from the -1 of derived_series when no series could be
  // made. Series 0, the constant, is not accepted.
  if (dset == nullptr || v < 1 || v >= dset->series_count) {
    return -2;
  }
  // The values cover the whole dataset rather than the current sample, because same_values and the
  // new series both span obs_count observations.
  std::vector<double> vals(dset->obs_count);
  for (int t = 0; t < dset->obs_count; t++) {
    vals[t] = f(dset->values[v][t]);
  }
  return derived_series(v, dset, prefix, vals);
}

} // namespace

int xpxgenr(int v, Dataset *dset) {
  return transformed_series(v, dset, "sq_", [](double x) { return x * x; });
}

int invgenr(int v, Dataset *dset) {
  // A zero becomes missing instead of infinite.
  return transformed_series(v, dset, "i_",
                            [](double x) { return x == 0 || std::isnan(x) ? NAN : 1.0 / x; });
}

const double *nonparam_retrieve_fitted(const Bundle *b, const Dataset *dset, int *err) {
  const Matrix *m = b != nullptr ? vemzo_bundle_get_matrix(b, "m") : nullptr;
  // Only the number of elements is checked, so for 100 observations a 100 x 1 and a 1 x 100 matrix
  // both pass. It must match the full dataset, not the sample, since the values are read by
  // observation number.
  if (m == nullptr || dset == nullptr || m->rows * m->cols != dset->obs_count) {
    vemzo_errmsg_set("The fitted series does not match the dataset");
    *err = E_DATA;
    return nullptr;
  }
  *err = 0;
  // This points into the matrix's own storage, so it must not be freed and is good only as long as
  // the matrix is.
  return m->val;
}

// fit is indexed by dataset observation, like the series, so it has to reach at least sample_last
// even when the sample starts late.
void text_print_x_y_fitted(int vx, int vy, const double *fit, const Dataset *dset,
                           PrintBuffer *prn) {
  const int w = std::max(8, max_obs_marker_length(dset));
  pprintf(prn, "\n%*s %14s %14s %14s\n\n", w, "", dset->series_names[vx], dset->series_names[vy],
          "fitted");
  auto put = [prn](double x) {
    // A missing value prints as blanks of the same width, which keeps the later columns aligned.
    if (std::isnan(x)) {
      pprintf(prn, " %14s", "");
    } else {
      pprintf(prn, " %14.6g", x);
    }
  };
  char obs[OBSLEN];
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    pprintf(prn, "%*s", w, get_obs_string(obs, t, dset));
    put(dset->values[vx][t]);
    put(dset->values[vy][t]);
    put(fit[t]);
    pputc(prn, '\n');
  }
  pputc(prn, '\n');
}

namespace {

// Whether series z holds f(x) at every observation the model used (where both are known),
// at least one of them.
bool series_is_function_of(const Model *pmod, const Dataset *dset, int z, int x,
                           double (*f)(double)) {
  // A series is not accepted as a function of itself: a 0/1 variable equals its own square and
  // would otherwise match.
  if (z <= 0 || z >= dset->series_count || z == x) {
    return false;
  }
  const int t2 = std::min(pmod->sample_last, dset->obs_count - 1);
  int matched = 0;
  for (int t = std::max(pmod->sample_first, 0); t <= t2; t++) {
    // A missing fitted value marks an observation the model left out. yhat has full_obs entries,
    // so the bound is tested before it is read.
    if (pmod->yhat != nullptr && t < pmod->full_obs && std::isnan(pmod->yhat[t])) {
      continue; // not used by the model
    }
    const double xv = dset->values[x][t], zv = dset->values[z][t];
    if (std::isnan(xv) || std::isnan(zv)) {
      continue;
    }
    const double want = f(xv);
    // The tolerance is absolute up to 1 and relative above it: for an expected 1e6 a gap of 1e-6
    // is allowed. If f gives no finite value where z is known, as 1/x does at x = 0, the match
    // fails.
    if (!std::isfinite(want) || std::fabs(zv - want) > 1e-12 * std::max(1.0, std::fabs(want))) {
      return false;
    }
    matched++;
  }
  return matched > 0;
}

// g_ascii_formatd writes a decimal point whatever the locale, so the formula text does not change
// with it.
std::string formula_number(double v) {
  char buf[40];
  g_ascii_formatd(buf, sizeof buf, "%.15g", v);
  return buf;
}

} // namespace

// Returns the fitted line as text in x, or null when the model is not a plain OLS fit on xvar, on
// its reciprocal, or on xvar and its square. The caller frees the string with g_free.
char *vemzo_model_get_fitted_formula(const Model *pmod, int xvar, const Dataset *dset) {
  if (pmod == nullptr || dset == nullptr || pmod->command != CMD_OLS || pmod->error != 0 ||
      pmod->coeffs == nullptr || pmod->ar_info != nullptr || pmod->weight_var != 0 ||
      pmod->var_list == nullptr || xvar <= 0 || xvar >= dset->series_count) {
    return nullptr;
  }
  // the regressors and their coefficients, the constant apart
  const int *vl = pmod->var_list;
  int nreg = 0;
  double a = 0;
  bool has_const = false;
  std::vector<std::pair<int, double>> terms;
  // Position 1 of the list is the dependent variable, so the regressors start at 2. nreg also
  // advances for the constant, which keeps it in step with the coefficients.
  for (int i = 2; i <= vl[0] && vl[i] != VEMZO_LISTSEP; i++, nreg++) {
    if (nreg >= pmod->n_coeffs || !std::isfinite(pmod->coeffs[nreg])) {
      return nullptr;
    }
    if (vl[i] == 0) {
      has_const = true;
      a = pmod->coeffs[nreg];
    } else {
      terms.emplace_back(vl[i], pmod->coeffs[nreg]);
    }
  }
  // A count that differs from n_coeffs would mean coefficients that cannot be paired with listed
  // regressors.
  if (nreg != pmod->n_coeffs || terms.empty() || terms.size() > 2) {
    return nullptr;
  }
  auto sq = [](double x) { return x * x; };
  auto inv = [](double x) { return x == 0 ? NAN : 1.0 / x; };
  double b = 0, c = 0;
  enum { LINEAR, QUADRATIC, INVERSE } form;
  if (terms.size() == 1 && terms[0].first == xvar) {
    form = LINEAR;
    b = terms[0].second;
  } else if (terms.size() == 1 && series_is_function_of(pmod, dset, terms[0].first, xvar, inv)) {
    form = INVERSE;
    b = terms[0].second;
  } else if (terms.size() == 2 && (terms[0].first == xvar || terms[1].first == xvar)) {
    // The square may come before or after xvar in the list, so the terms are told apart by series
    // number, not position.
    const auto &lin = terms[0].first == xvar ? terms[0] : terms[1];
    const auto &other = terms[0].first == xvar ? terms[1] : terms[0];
    if (!series_is_function_of(pmod, dset, other.first, xvar, sq)) {
      return nullptr;
    }
    form = QUADRATIC;
    b = lin.second;
    c = other.second;
  } else {
    return nullptr;
  }
  // The sign stays with each number: a = 2 and b = -0.5 give "2 + -0.5*x".
  std::string f = has_const ? formula_number(a) + " + " : "";
  switch (form) {
  case LINEAR:
    f += formula_number(b) + "*x";
    break;
  case QUADRATIC:
    f += formula_number(b) + "*x + " + formula_number(c) + "*x**2";
    break;
  case INVERSE:
    f += formula_number(b) + "/x";
    break;
  }
  return g_strdup(f.c_str());
}
