// The custom number formats of TeX coefficient tables: what is taken, what is
// refused (leaving the format in force as it was), and the return to standard.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vemzo/errors.h"
#include "vemzo/texformat.h"

namespace {

std::vector<std::string> columns() {
  std::vector<std::string> out;
  for (int i = 0; i < 4; i++) {
    out.push_back(tex_column_format(i));
  }
  return out;
}

using Cols = std::vector<std::string>;

TEST(TexFormat, TakesFourFieldsAndReturnsToStandard) {
  set_tex_param_format(nullptr);
  EXPECT_FALSE(tex_using_custom_tabular());
  EXPECT_EQ(columns(), (Cols{"", "", "", ""}));
  struct {
    const char *fmt;
    Cols cols;
  } cases[] = {
      {"%.4f||%.2g|%.3f", {"%.4f", "", "%.2g", "%.3f"}},
      {"%.0f|||", {"%.0f", "", "", ""}},
      {"%.15g|%.15f|%.1g|%.10f", {"%.15g", "%.15f", "%.1g", "%.10f"}},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(set_tex_param_format(c.fmt), 0) << c.fmt;
    EXPECT_TRUE(tex_using_custom_tabular());
    EXPECT_EQ(columns(), c.cols) << c.fmt;
  }
  EXPECT_STREQ(tex_column_format(-1), "");
  EXPECT_STREQ(tex_column_format(4), "");
  EXPECT_EQ(set_tex_param_format(nullptr), 0);
  EXPECT_FALSE(tex_using_custom_tabular());
  EXPECT_EQ(columns(), (Cols{"", "", "", ""}));
}

TEST(TexFormat, RefusesMalformedStringsAndKeepsTheFormatInForce) {
  ASSERT_EQ(set_tex_param_format("%.3f|%.3f|%.2f|%.3f"), 0);
  const char *bad[] = {
      "|%.2f|%.2f|%.2f",          // no coefficient
      "%.2f|%.2f|%.2f",           // three fields
      "%.2f|%.2f|%.2f|%.2f|%.2f", // five
      "%.16f|||",                 // more digits than a double has
      "%.2e|||",                  // neither places nor figures
      "%d|||",
      "%.f|||",
      "%.x2f|||",
      "%.123f|||",
      "4f|||",
      "%.2f |||",
      "",
  };
  for (const char *s : bad) {
    EXPECT_EQ(set_tex_param_format(s), E_INVARG) << s;
    EXPECT_TRUE(tex_using_custom_tabular()) << s;
    EXPECT_EQ(columns(), (Cols{"%.3f", "%.3f", "%.2f", "%.3f"})) << s;
    vemzo_error_clear();
  }
  set_tex_param_format(nullptr);
}

} // namespace
