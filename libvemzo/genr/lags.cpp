// Lag and lead series of the dataset: the series a term such as x(-1) in a
// list stands for, made once per parent and order and found again by the
// parent and lag attributes the dataset keeps.
#include <vemzo/genr.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/errors.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

namespace {

// x shifted by lag over every observation (not only the sample: a lag at
// the first observation of the sample reads the one before it); missing
// where the shift leaves the dataset or, in a panel, the unit.
std::vector<double> shifted(const Dataset *dset, int v, int lag) {
  const int n = dset->obs_count;
  const int pd = dataset_is_panel(dset) ? panel_periods(dset) : 0;
  const double *x = dset->values[v];
  std::vector<double> out(n, NAN);
  for (int t = 0; t < n; t++) {
    long s = static_cast<long>(t) - lag;
    if (s < 0 || s >= n || (pd > 0 && t / pd != s / pd))
      continue;
    out[t] = x[s];
  }
  return out;
}

bool same_values(const double *a, const std::vector<double> &b) {
  for (size_t t = 0; t < b.size(); t++) {
    bool na = std::isnan(a[t]), nb = std::isnan(b[t]);
    if (na != nb || (!na && a[t] != b[t]))
      return false;
  }
  return true;
}

// "x_1" for lag 1 of x, "x_f1" for lead 1; the parent's name is cut so
// that the whole fits a series name.
std::string lag_name(const char *parent, int lag) {
  std::string suffix = lag > 0 ? "_" + std::to_string(lag) : "_f" + std::to_string(-lag);
  std::string base = parent;
  if (base.size() + suffix.size() > static_cast<size_t>(VNAMELEN - 1))
    base.resize(VNAMELEN - 1 - suffix.size());
  return base + suffix;
}

// A failed list leaves the dataset as it found it: the lag series made for
// its earlier members go again (the message of the failure is kept).
void drop_made_since(Dataset *dset, int series_count0) {
  int n = dset->series_count - series_count0;
  if (n <= 0)
    return;
  std::string why = vemzo_errmsg_get();
  dataset_drop_last_variables(dset, n);
  vemzo_errmsg_set(why.c_str());
}

} // namespace

int laggenr(int v, int lag, Dataset *dset) {
  if (dset == nullptr || dset->values == nullptr || v < 1 || v >= dset->series_count) {
    vemzo_errmsg_set("A lag needs a series of the dataset");
    return -1;
  }
  if (lag == 0)
    return v;
  if (is_string_valued(dset, v)) {
    // the shifted codes would lose their strings and pass for numbers
    vemzo_errmsg_sprintf("%s is a string-valued series and cannot be lagged",
                         dset->series_names[v]);
    return -1;
  }
  if (std::abs(lag) >= dset->obs_count) {
    vemzo_errmsg_sprintf("%s(%s%d): the lag leaves no observations", dset->series_names[v],
                         lag > 0 ? "-" : "+", std::abs(lag));
    return -1;
  }
  std::vector<double> x = shifted(dset, v, lag);

  // one we made before: refresh it, as the parent may have changed since
  for (int i = 1; i < dset->series_count; i++) {
    if (i != v && series_get_parent_id(dset, i) == v && series_get_lag(dset, i) == lag) {
      std::memcpy(dset->values[i], x.data(), sizeof(double) * x.size());
      return i;
    }
  }

  std::string name = lag_name(dset->series_names[v], lag);
  int w = current_series_index(dset, name.c_str());
  if (w > 0) {
    // made by hand or by a formula: it serves when it holds the same values,
    // but another series of that name is never overwritten
    if (same_values(dset->values[w], x))
      return w;
    vemzo_errmsg_sprintf("%s(%s%d): a series named %s exists already and is not that lag",
                         dset->series_names[v], lag > 0 ? "-" : "+", std::abs(lag), name.c_str());
    return -1;
  }
  int utype = user_var_get_type_by_name(name.c_str());
  if (utype != 0) {
    vemzo_errmsg_sprintf("%s(%s%d): the name %s is taken by a %s", dset->series_names[v],
                         lag > 0 ? "-" : "+", std::abs(lag), name.c_str(),
                         vemzo_type_get_name(utype));
    return -1;
  }
  if (dataset_add_named_series(dset, name.c_str(), x.data()) != 0)
    return -1;
  w = dset->series_count - 1;
  std::string label = std::string("= ") + dset->series_names[v] + "(" + (lag > 0 ? "-" : "+") +
                      std::to_string(std::abs(lag)) + ")";
  series_set_label(dset, w, label.c_str());
  series_set_parent_id(dset, w, v);
  series_set_lag(dset, w, lag);
  return w;
}

int *list_laggenr(const int *list, int lmin, int lmax, Dataset *dset, OptionFlags opt, int *err) {
  *err = 0;
  if (list == nullptr || list[0] < 1 || lmin > lmax) {
    vemzo_errmsg_set("No series to lag");
    *err = E_DATA;
    return nullptr;
  }
  if (dset == nullptr || dset->values == nullptr) {
    vemzo_errmsg_set("A lag needs a series of the dataset");
    *err = E_DATA;
    return nullptr;
  }
  const int nv = list[0];
  const int nlags = lmax - lmin + 1;
  const bool bylag = (opt & vemzo_opt('B')) != 0;
  const int count0 = dset->series_count;
  std::vector<int> made;
  for (int j = 0; j < nv * nlags; j++) {
    // series by series (x_1 x_2 z_1 z_2), or with --bylag lag by lag (x_1 z_1 x_2 z_2)
    int i = bylag ? j % nv : j / nlags;
    int k = lmin + (bylag ? j / nv : j % nlags);
    int w = laggenr(list[i + 1], k, dset);
    if (w < 0) {
      drop_made_since(dset, count0);
      *err = E_DATA;
      return nullptr;
    }
    made.push_back(w);
  }
  int *out = vemzo_list_new(static_cast<int>(made.size()));
  if (out == nullptr) {
    drop_made_since(dset, count0);
    *err = E_ALLOC;
    return nullptr;
  }
  for (size_t i = 0; i < made.size(); i++)
    out[i + 1] = made[i];
  return out;
}

int *list_expand_lags(const int *list, const int *lags, Dataset *dset, int *err) {
  *err = 0;
  if (list == nullptr) {
    vemzo_errmsg_set("No list to expand");
    *err = E_DATA;
    return nullptr;
  }
  int *out = vemzo_list_copy(list);
  if (out == nullptr) {
    *err = E_ALLOC;
    return nullptr;
  }
  if (lags == nullptr)
    return out;
  const int count0 = dset != nullptr ? dset->series_count : 0;
  if (lags[0] != list[0]) {
    vemzo_errmsg_set("The lags do not match the list");
    g_free(out);
    *err = E_DATA;
    return nullptr;
  }
  for (int i = 1; i <= list[0]; i++) {
    if (lags[i] == 0 || list[i] == VEMZO_LISTSEP)
      continue;
    // a term x(-k) is lag k: the sign of the offset is the other way round
    int w = laggenr(list[i], -lags[i], dset);
    if (w < 0) {
      drop_made_since(dset, count0);
      g_free(out);
      *err = E_DATA;
      return nullptr;
    }
    out[i] = w;
  }
  return out;
}
