// What readers make of the values users bring: logical columns of a
// delimited file, value labels of Stata and SPSS files.
#include "tests/libvemzo/exec/exec_fixture.h"

#include <readstat.h>

#include <glib/gstdio.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Opens data files with the script command and then inspects the dataset directly: numbers in
// dset->values, and whether a series carries texts. The delimited file is a stored fixture, while
// the Stata and SPSS files are written on the spot by make_labelled, whose bytes reach the disk
// through write_to. Both formats face the same expectations.
class ExecReadValues : public ExecTest {};

// flag holds TRUE/false/blank/True: 1, 0, NA, 1; mixed has a "maybe" and
// stays text.
TEST_F(ExecReadValues, TrueFalseColumnsAreReadAsOneAndZero) {
  std::string path = std::string(VEMZO_TEST_FIXTURES) + "/exec/logical.csv";
  ASSERT_EQ(run("open \"" + path + "\"\n"), 0) << out();
  int flag = series_index(dset, "flag");
  // The index must lie below series_count before it may subscript values.
  ASSERT_LT(flag, dset->series_count);
  EXPECT_FALSE(is_string_valued(dset, flag));
  EXPECT_EQ(dset->values[flag][0], 1);
  EXPECT_EQ(dset->values[flag][1], 0);
  EXPECT_TRUE(std::isnan(dset->values[flag][2]));
  EXPECT_EQ(dset->values[flag][3], 1);
  EXPECT_TRUE(is_string_valued(dset, series_index(dset, "mixed")));
  EXPECT_TRUE(is_string_valued(dset, series_index(dset, "txt")));
}

// ReadStat hands back as ctx the FILE pointer given when writing began, and takes a count shorter
// than len as a failed write.
ssize_t write_to(const void *data, size_t len, void *ctx) {
  return static_cast<ssize_t>(fwrite(data, 1, len, static_cast<FILE *>(ctx)));
}

// region: codes 1 2 3 2 and one missing, each labelled; part: code 2 has no
// label; x: no labels at all.
bool make_labelled(const std::string &path, bool spss) {
  FILE *fp = fopen(path.c_str(), "wb");
  if (!fp)
    return false;
  readstat_writer_t *w = readstat_writer_init();
  readstat_set_data_writer(w, write_to);
  readstat_label_set_t *regions = readstat_add_label_set(w, READSTAT_TYPE_DOUBLE, "regions");
  readstat_label_double_value(regions, 1, "north");
  readstat_label_double_value(regions, 2, "south");
  readstat_label_double_value(regions, 3, "east");
  readstat_label_set_t *parts = readstat_add_label_set(w, READSTAT_TYPE_DOUBLE, "parts");
  readstat_label_double_value(parts, 1, "one");
  readstat_variable_t *region = readstat_add_variable(w, "region", READSTAT_TYPE_DOUBLE, 0);
  readstat_variable_set_label_set(region, regions);
  readstat_variable_t *part = readstat_add_variable(w, "part", READSTAT_TYPE_DOUBLE, 0);
  readstat_variable_set_label_set(part, parts);
  readstat_variable_t *x = readstat_add_variable(w, "x", READSTAT_TYPE_DOUBLE, 0);
  const double reg[] = {1, 2, 3, 2, NAN};
  // The row count is announced up front, so the loop below must write exactly five rows.
  readstat_error_t e =
      spss ? readstat_begin_writing_sav(w, fp, 5) : readstat_begin_writing_dta(w, fp, 5);
  for (int i = 0; i < 5 && e == READSTAT_OK; i++) {
    readstat_begin_row(w);
    // NAN in reg only marks the gap; the file gets a proper missing value.
    if (std::isnan(reg[i]))
      readstat_insert_missing_value(w, region);
    else
      readstat_insert_double_value(w, region, reg[i]);
    // Gives 1, 2, 1, 2, 1, so the unlabelled code 2 occurs in the second and fourth rows.
    readstat_insert_double_value(w, part, 1 + i % 2);
    readstat_insert_double_value(w, x, 10 * i);
    e = readstat_end_row(w);
  }
  if (e == READSTAT_OK)
    e = readstat_end_writing(w);
  // Also frees the label sets and variables, on failure as well as success.
  readstat_writer_free(w);
  fclose(fp);
  return e == READSTAT_OK;
}

TEST_F(ExecReadValues, ValueLabelsOfStataAndSpssFilesBecomeTheSeriesTexts) {
  gchar *dir = g_dir_make_tmp("vzlab-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  for (bool spss : {false, true}) {
    std::string path = std::string(dir) + (spss ? "/lab.sav" : "/lab.dta");
    ASSERT_TRUE(make_labelled(path, spss)) << path;
    ASSERT_EQ(run("open \"" + path + "\"\n"), 0) << out();
    int region = series_index(dset, "region");
    ASSERT_LT(region, dset->series_count) << path;
    ASSERT_TRUE(is_string_valued(dset, region)) << path;
    const char *want[] = {"north", "south", "east", "south"};
    for (int t = 0; t < 4; t++) {
      const char *got = series_get_string_for_obs(dset, region, t);
      EXPECT_STREQ(got ? got : "(none)", want[t]) << path << " obs " << t;
    }
    EXPECT_TRUE(std::isnan(dset->values[region][4])) << path;
    int part = series_index(dset, "part");
    // A single unlabelled code keeps the whole series numeric, so its second value is still 2.
    EXPECT_FALSE(is_string_valued(dset, part)) << path << ": code 2 has no label";
    EXPECT_EQ(dset->values[part][1], 2) << path;
    EXPECT_FALSE(is_string_valued(dset, series_index(dset, "x"))) << path;
    // Only region counts: part is labelled incompletely and x not at all.
    EXPECT_NE(out().find("1 variable with value labels read as its labels"), std::string::npos)
        << out();
    // g_rmdir removes only an empty directory, so each file goes first.
    g_unlink(path.c_str());
  }
  g_rmdir(dir);
  g_free(dir);
}

} // namespace
