// The side-by-side conversion of series into a panel and the search for a series naming the
// units of a panel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/panel.h"

#include "tests/libvemzo/dataset/dataset_builder.h"

// The core's side-by-side conversion: block j, unit i holds series j*u+i+1; names numbered
// for several blocks; bad block counts and names refused with the data unchanged.
TEST(Panelize, SideBySideSeriesBecomeAPanel) {
  std::vector<std::vector<double>> cols(4, std::vector<double>(3));
  for (int v = 0; v < 4; v++) {
    for (int t = 0; t < 3; t++) {
      cols[v][t] = 10 * (v + 1) + t;
    }
  }
  DatasetPtr d = make_data(3, {"a", "b", "c", "e"}, cols);
  ASSERT_EQ(simple_set_obs(d.get(), 1, "2001", vemzo_opt('T')), 0);
  EXPECT_NE(panelize_side_by_side_series(d.get(), 3, "p"), 0); // 4 series, 3 blocks
  EXPECT_NE(panelize_side_by_side_series(d.get(), 4, "p"), 0); // one unit a block
  EXPECT_NE(panelize_side_by_side_series(d.get(), 2, "1p"), 0);
  EXPECT_EQ(d->series_count, 5);
  ASSERT_EQ(panelize_side_by_side_series(d.get(), 2, "p"), 0);
  EXPECT_EQ(d->series_count, 3);
  EXPECT_STREQ(d->series_names[1], "p1");
  EXPECT_STREQ(d->series_names[2], "p2");
  EXPECT_EQ(d->obs_count, 6);
  EXPECT_EQ(d->structure, DS_STACKED_TIME_SERIES);
  EXPECT_EQ(d->frequency, 3);
  const double p1[] = {10, 11, 12, 20, 21, 22}, p2[] = {30, 31, 32, 40, 41, 42};
  for (int t = 0; t < 6; t++) {
    EXPECT_EQ(d->values[1][t], p1[t]);
    EXPECT_EQ(d->values[2][t], p2[t]);
  }
}

// A string series constant within units and distinct across them names the units; one that
// changes within a unit, repeats a name or holds a missing name does not.
TEST(Panelize, UsableGroupNamesSeries) {
  DatasetPtr pd = make_data(6, {"x", "bad", "country"},
                            {{1, 2, 3, 4, 5, 6}, {1, 2, 2, 2, 3, 3}, {1, 1, 2, 2, 3, 3}});
  const char *names[] = {"Chad", "Peru", "Oman"};
  ASSERT_EQ(series_set_string_table(pd.get(), 2, names, 3), 0);
  ASSERT_EQ(series_set_string_table(pd.get(), 3, names, 3), 0);
  EXPECT_EQ(usable_group_names_series_id(pd.get(), 12), 0); // not a panel yet
  ASSERT_EQ(simple_set_obs(pd.get(), 2, "1:1", vemzo_opt('S')), 0);
  EXPECT_EQ(usable_group_names_series_id(pd.get(), 12), 3);
  EXPECT_EQ(usable_group_names_series_id(pd.get(), 3), 0);
  pd->values[3][5] = NAN;
  EXPECT_EQ(usable_group_names_series_id(pd.get(), 12), 0);
  pd->values[3][4] = pd->values[3][5] = 1; // unit 3 named as unit 1
  EXPECT_EQ(usable_group_names_series_id(pd.get(), 12), 0);
}
