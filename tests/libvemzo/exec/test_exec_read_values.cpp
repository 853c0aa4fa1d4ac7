// What readers make of the values users bring: logical columns of a
// delimited file.
#include "tests/libvemzo/exec/exec_fixture.h"

#include <cmath>
#include <string>

namespace {

class ExecReadValues : public ExecTest {};

// flag holds TRUE/false/blank/True: 1, 0, NA, 1; mixed has a "maybe" and
// stays text.
TEST_F(ExecReadValues, TrueFalseColumnsAreReadAsOneAndZero) {
  std::string path = std::string(VEMZO_TEST_FIXTURES) + "/exec/logical.csv";
  ASSERT_EQ(run("open \"" + path + "\"\n"), 0) << out();
  int flag = series_index(dset, "flag");
  ASSERT_LT(flag, dset->series_count);
  EXPECT_FALSE(is_string_valued(dset, flag));
  EXPECT_EQ(dset->values[flag][0], 1);
  EXPECT_EQ(dset->values[flag][1], 0);
  EXPECT_TRUE(std::isnan(dset->values[flag][2]));
  EXPECT_EQ(dset->values[flag][3], 1);
  EXPECT_TRUE(is_string_valued(dset, series_index(dset, "mixed")));
  EXPECT_TRUE(is_string_valued(dset, series_index(dset, "txt")));
}

} // namespace
