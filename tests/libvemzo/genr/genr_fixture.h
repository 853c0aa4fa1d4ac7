// A quarterly dataset and short helpers for the generator's tests.
#pragma once

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/genr.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

#include <gtest/gtest.h>
#include <glib.h>

#include <cmath>
#include <string>
#include <vector>

class GenrTest : public ::testing::Test {
protected:
  // Owned by the fixture and null until a test creates it. TearDown destroys only the dataset held
  // at the end.
  Dataset *d = nullptr;

  void SetUp() override { user_vars_clear(); }
  void TearDown() override {
    destroy_dataset(d);
    user_vars_clear();
    // The accessor hook outlives the test, so it is reset for the next one.
    genr_set_model_accessor(nullptr, nullptr);
  }

  // A quarterly dataset from 1990:1 with n observations and the series
  // x = 1, 2, ..., n (series 1).
  void make_quarterly(int n) {
    d = create_new_dataset(1, n, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(simple_set_obs(d, 4, "1990:1", vemzo_opt('T')), 0);
    std::vector<double> x(n);
    for (int t = 0; t < n; t++)
      x[t] = t + 1;
    ASSERT_EQ(dataset_add_named_series(d, "x", x.data()), 0);
  }

  // Needs one value per observation. A new series goes last, so its index is series_count - 1.
  int add_series(const char *name, const std::vector<double> &v) {
    EXPECT_EQ((int)v.size(), d->obs_count);
    EXPECT_EQ(dataset_add_named_series(d, name, v.data()), 0);
    return d->series_count - 1;
  }

  // The pointer leads into the dataset's own storage and must not be freed. An unknown name fails
  // the test and gives null.
  const double *series(const char *name) {
    int v = current_series_index(d, name);
    EXPECT_GT(v, 0) << name;
    return v > 0 ? d->values[v] : nullptr;
  }

  // Returns the error code, 0 on success.
  int gen(const std::string &line) { return generate(line.c_str(), d, TYPE_ANY, 0, nullptr); }

  double scalar(const std::string &expr) {
    // Starts nonzero so that a call which never sets it counts as failed.
    int err = -1;
    double x = generate_scalar(expr.c_str(), d, &err);
    EXPECT_EQ(err, 0) << expr << ": " << vemzo_errmsg_get();
    return x;
  }
};
