// The estimation data: which observations an estimator sees, and the errors
// for lists it cannot use.
#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/modeldata.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// const, y, x1, x2 over 8 observations; y missing at 0 and 7 (ends), x1 at 3.
Dataset *make_data() {
  Dataset *d = create_new_dataset(4, 8, 0);
  const char *names[] = {"const", "y", "x1", "x2"};
  for (int v = 1; v < 4; v++)
    dataset_rename_series(d, v, names[v]);
  for (int t = 0; t < 8; t++) {
    d->values[1][t] = 1.0 + t;
    d->values[2][t] = 2.0 * t;
    d->values[3][t] = t * t;
  }
  d->values[1][0] = NAN;
  d->values[1][7] = NAN;
  d->values[2][3] = INFINITY;
  return d;
}

TEST(ModelData, DropsIncompleteObservationsAndNarrowsTheRange) {
  Dataset *d = make_data();
  int list[] = {4, 1, 0, 2, 3};
  ModelData md;
  ASSERT_EQ(model_data_setup(list, d, 0, md), 0);
  EXPECT_EQ(md.t1, 1);
  EXPECT_EQ(md.t2, 6);
  EXPECT_EQ(md.n, 5);
  EXPECT_TRUE(md.has_gaps);
  EXPECT_TRUE(md.has_const);
  EXPECT_EQ(md.obs, (std::vector<int>{1, 2, 4, 5, 6}));
  ASSERT_EQ(md.X.size(), 15u);
  EXPECT_EQ(md.X[0], 1.0);       // constant column
  EXPECT_EQ(md.X[5 + 2], 8.0);   // x1 at observation 4
  EXPECT_EQ(md.X[10 + 4], 36.0); // x2 at observation 6
  EXPECT_EQ(md.y[2], 5.0);
  EXPECT_EQ(md.xnames[0], "const");
  EXPECT_EQ(md.yname, "y");

  // a gap is an error for estimators that need a contiguous sample
  EXPECT_EQ(model_data_setup(list, d, MD_CONTIGUOUS, md), E_MISSDATA);
  // the sample of the dataset bounds what is used
  d->sample_first = 4;
  d->sample_last = 5;
  ASSERT_EQ(model_data_setup(list, d, MD_CONTIGUOUS, md), 0);
  EXPECT_EQ(md.n, 2);
  destroy_dataset(d);
}

TEST(ModelData, ExtraSeriesTakePartInTheMissingCheck) {
  Dataset *d = make_data();
  int list[] = {3, 1, 0, 3};
  int also[] = {1, 2};
  ModelData md;
  ASSERT_EQ(model_data_setup(list, d, 0, md, also), 0);
  EXPECT_EQ(md.n, 5); // observation 3 goes because x1 is missing there
  ASSERT_EQ(model_data_setup(list, d, 0, md), 0);
  EXPECT_EQ(md.n, 6);
  destroy_dataset(d);
}

TEST(ModelData, BadListsAreRefused) {
  Dataset *d = make_data();
  struct Case {
    std::vector<int> list;
    int err;
  } cases[] = {
      {{0}, E_NOVARS},          {{2, 0, 2}, E_DATA}, // the constant as dependent variable
      {{3, 1, 2, 2}, E_DATA},                        // a regressor twice
      {{2, 1, 1}, E_DATA},                           // y on itself
      {{2, 1, 9}, E_INVARG},                         // no such series
      {{2, -100, 2}, E_NOVARS},
  };
  for (const Case &c : cases) {
    ModelData md;
    EXPECT_EQ(model_data_setup(c.list.data(), d, 0, md), c.err) << c.list.size();
  }
  ModelData md;
  int list[] = {2, 1, 0};
  EXPECT_EQ(model_data_setup(list, d, MD_NEED_TS, md), E_PDWRONG);
  EXPECT_EQ(model_data_setup(list, nullptr, 0, md), E_NODATA);
  // every observation incomplete
  for (int t = 0; t < 8; t++)
    d->values[1][t] = NAN;
  EXPECT_EQ(model_data_setup(list, d, 0, md), E_TOOFEW);
  destroy_dataset(d);
}

TEST(ModelData, SubListsAfterSeparators) {
  int list[] = {7, 1, 0, 2, -100, 0, 3, 4};
  EXPECT_EQ(list_sublist(list, 1), (std::vector<int>{3, 0, 3, 4}));
  EXPECT_EQ(list_sublist(list, 2), (std::vector<int>{0}));
  int plain[] = {2, 1, 0};
  EXPECT_EQ(list_sublist(plain, 1), (std::vector<int>{0}));
}

} // namespace
