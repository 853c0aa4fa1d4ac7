// Finding series by name: the answer must equal a plain scan of the names
// through every change of the series, and a lookup must not scan them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "libvemzo/dataset/dataset_internal.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"

namespace {

// The lowest series holding name, found without the index.
int scan(const Dataset *d, const std::string &name) {
  for (int v = 0; v < d->series_count; v++) {
    if (name == d->series_names[v]) {
      return v;
    }
  }
  return -1;
}

// Every current name and every name in `gone` resolves as a scan says.
void expect_consistent(const Dataset *d, const std::vector<std::string> &gone, const char *step) {
  for (int v = 0; v < d->series_count; v++) {
    const char *nm = d->series_names[v];
    if (*nm != '\0') {
      EXPECT_EQ(current_series_index(d, nm), scan(d, nm)) << step << ": " << nm;
    }
  }
  for (const auto &nm : gone) {
    EXPECT_EQ(current_series_index(d, nm.c_str()), scan(d, nm)) << step << ": " << nm;
  }
}

TEST(SeriesNameIndex, FollowsEveryChangeOfTheSeries) {
  vemzo::DatasetPtr o(create_new_dataset(1, 3, 0));
  Dataset *d = o.get();
  for (const char *nm : {"a", "b", "c", "d", "e"}) {
    ASSERT_EQ(dataset_add_named_series(d, nm, nullptr), 0);
  }
  std::vector<std::string> all = {"a", "b", "c", "d", "e", "z", "q", "w", "fresh", "const"};
  expect_consistent(d, all, "added");
  EXPECT_EQ(dataset_add_named_series(d, "c", nullptr), E_EXISTS);

  ASSERT_EQ(dataset_rename_series(d, 2, "z"), 0); // b -> z
  expect_consistent(d, all, "renamed");
  EXPECT_EQ(current_series_index(d, "b"), -1);
  EXPECT_EQ(dataset_rename_series(d, 3, "z"), E_EXISTS);
  EXPECT_EQ(dataset_rename_series(d, 2, "z"), 0); // its own name again

  ASSERT_EQ(dataset_drop_variable(d, 1), 0); // a goes, the rest move down
  expect_consistent(d, all, "dropped");
  EXPECT_EQ(current_series_index(d, "z"), 1);

  ASSERT_EQ(dataset_renumber_variable(1, 4, d), 0);
  expect_consistent(d, all, "renumbered");
  EXPECT_EQ(current_series_index(d, "z"), 4);

  int list[] = {2, 1, 3};
  int renum = 0;
  ASSERT_EQ(dataset_drop_listed_variables(list, d, &renum, nullptr), 0);
  expect_consistent(d, all, "dropped a list");

  // Written in place and announced; and written in place before the
  // announcement: the old name already stops resolving.
  strcpy(d->series_names[1], "q");
  dataset_series_name_changed(d, 1);
  expect_consistent(d, all, "written in place");
  std::string old = d->series_names[2];
  strcpy(d->series_names[2], "w");
  EXPECT_EQ(current_series_index(d, old.c_str()), -1);
  dataset_series_name_changed(d, 2);
  expect_consistent(d, all, "written in place, announced late");

  ASSERT_EQ(dataset_add_series(d, 3), 0); // three unnamed series
  ASSERT_EQ(dataset_rename_series(d, d->series_count - 2, "fresh"), 0);
  expect_consistent(d, all, "added unnamed");

  vemzo::DatasetPtr copy(dataset_copy(d));
  ASSERT_NE(copy.get(), nullptr);
  ASSERT_EQ(dataset_rename_series(copy.get(), 1, "a"), 0);
  expect_consistent(copy.get(), all, "copy renamed");
  expect_consistent(d, all, "original after the copy was renamed");

  vemzo::DatasetPtr other(datainfo_new());
  dataset_take_over(other.get(), copy.get());
  expect_consistent(other.get(), all, "taken over");
  EXPECT_EQ(current_series_index(copy.get(), "a"), -1);
}

TEST(SeriesNameIndex, DuplicateNamesResolveToTheLowestNumber) {
  vemzo::DatasetPtr o(create_new_dataset(4, 2, 0));
  Dataset *d = o.get();
  strcpy(d->series_names[1], "x");
  strcpy(d->series_names[2], "y");
  strcpy(d->series_names[3], "x"); // a duplicate made by hand
  EXPECT_EQ(current_series_index(d, "x"), 1);
  ASSERT_EQ(dataset_rename_series(d, 2, "k"), 0);
  strcpy(d->series_names[1], "m");
  dataset_series_name_changed(d, 1);
  EXPECT_EQ(current_series_index(d, "x"), 3);
  EXPECT_EQ(current_series_index(d, "m"), 1);
}

TEST(SeriesNameIndex, NamingManySeriesCostsAFewComparisonsEach) {
  // As an importer does it: add one series, name it, next. A scan per new
  // name would cost n * n / 2 comparisons.
  const int n = 20000;
  vemzo::DatasetPtr o(create_new_dataset(1, 2, 0));
  Dataset *d = o.get();
  long long before = series_name_compare_count();
  for (int i = 0; i < n; i++) {
    ASSERT_EQ(dataset_add_series(d, 1), 0);
    std::string nm = "s" + std::to_string(i);
    ASSERT_EQ(dataset_rename_series(d, d->series_count - 1, nm.c_str()), 0);
  }
  for (int i = 0; i < n; i += 7) {
    std::string nm = "s" + std::to_string(i);
    ASSERT_EQ(current_series_index(d, nm.c_str()), i + 1);
  }
  EXPECT_EQ(current_series_index(d, "absent"), -1);
  long long used = series_name_compare_count() - before;
  EXPECT_LT(used, 4LL * n) << "comparisons for " << n << " series";
}

} // namespace
