// Series made for quick fits (squares, reciprocals) and the table of a smoother's fit.
#include <vemzo/fitseries.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/errors.h>
#include <vemzo/matrix.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

namespace {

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
  for (int k = 1; k < 1000; k++) {
    std::string name = k == 1 ? base : base + "_" + std::to_string(k);
    if (name.size() >= static_cast<size_t>(VNAMELEN)) {
      // keep the suffix: names are never cut where they would collide
      std::string suffix = k == 1 ? "" : "_" + std::to_string(k);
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
    return dset->series_count - 1;
  }
  return -1;
}

} // namespace

namespace {

// The series prefix + NAME of v holding f of each value.
int transformed_series(int v, Dataset *dset, const char *prefix, double (*f)(double)) {
  if (dset == nullptr || v < 1 || v >= dset->series_count) {
    return -2;
  }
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
  return transformed_series(v, dset, "i_",
                            [](double x) { return x == 0 || std::isnan(x) ? NAN : 1.0 / x; });
}

const double *nonparam_retrieve_fitted(const Bundle *b, const Dataset *dset, int *err) {
  const Matrix *m = b != nullptr ? vemzo_bundle_get_matrix(b, "m") : nullptr;
  if (m == nullptr || dset == nullptr || m->rows * m->cols != dset->obs_count) {
    vemzo_errmsg_set("The fitted series does not match the dataset");
    *err = E_DATA;
    return nullptr;
  }
  *err = 0;
  return m->val;
}

void text_print_x_y_fitted(int vx, int vy, const double *fit, const Dataset *dset,
                           PrintBuffer *prn) {
  const int w = std::max(8, max_obs_marker_length(dset));
  pprintf(prn, "\n%*s %14s %14s %14s\n\n", w, "", dset->series_names[vx], dset->series_names[vy],
          "fitted");
  auto put = [prn](double x) {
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
