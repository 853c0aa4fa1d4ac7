// Small datasets for tests: named series of given values, owned by a unique_ptr.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glib.h>

#include "vemzo/dataset.h"

struct DatasetDeleter {
  void operator()(Dataset *d) const { destroy_dataset(d); }
};
using DatasetPtr = std::unique_ptr<Dataset, DatasetDeleter>;

// A dataset of n observations (undated) whose series have the given names and values
// (columns[i][t]), after the constant.
inline DatasetPtr make_data(int n, const std::vector<std::string> &names,
                            const std::vector<std::vector<double>> &columns) {
  DatasetPtr d(create_new_dataset(static_cast<int>(names.size()) + 1, n, 0));
  for (size_t i = 0; i < names.size(); i++) {
    g_strlcpy(d->series_names[i + 1], names[i].c_str(), VNAMELEN);
    for (int t = 0; t < n; t++) {
      d->values[i + 1][t] = columns[i][t];
    }
  }
  dataset_series_name_changed(d.get(), -1);
  return d;
}
