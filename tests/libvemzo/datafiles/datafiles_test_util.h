// Helpers of the data-file tests: datasets from text, values and labels.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "vemzo/calendar.h"
#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"

// The values of series `name` (empty when there is no such series).
inline std::vector<double> series_values(const Dataset *d, const char *name) {
  std::vector<double> out;
  int v = current_series_index(d, name);
  if (v < 0) {
    return out;
  }
  out.assign(d->values[v], d->values[v] + d->obs_count);
  return out;
}

inline std::vector<std::string> series_names(const Dataset *d) {
  std::vector<std::string> out;
  for (int v = 1; v < d->series_count; v++) {
    out.emplace_back(series_get_name(d, v));
  }
  return out;
}

inline std::string obs_label(const Dataset *d, int t) {
  char buf[OBSLEN + 8];
  return get_obs_string(buf, t, d);
}

// Compares with NaN equal to NaN.
inline bool same_values(const std::vector<double> &a, const std::vector<double> &b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); i++) {
    if (std::isnan(a[i]) != std::isnan(b[i]) || (!std::isnan(a[i]) && a[i] != b[i])) {
      return false;
    }
  }
  return true;
}
