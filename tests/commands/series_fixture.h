// A small dataset with the series x, y and w for parsing command lines that
// name series; it becomes the GUI's dataset in use for the test's life.
#pragma once

#include <vemzo/dataset.h>

#include "core/vemzo.h"

struct SeriesFixture {
  SeriesFixture() {
    dset = create_new_dataset(1, 6, 0);
    for (const char *name : {"x", "y", "w"}) {
      dataset_add_named_series(dset, name, nullptr);
    }
    saved = dataset;
    dataset = dset;
  }
  ~SeriesFixture() {
    dataset = saved;
    destroy_dataset(dset);
  }
  Dataset *dset = nullptr;
  Dataset *saved = nullptr;
};
