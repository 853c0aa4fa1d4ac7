// Statistics of a series over the observations meeting a condition, checked
// against the plain statistics of the kept values worked out by hand, and the
// parsing of the "name (condvar OP value)" form.

#include <vemzo/restricted.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

TEST(Restricted, ConditionsCompareAsTheirOperatorSays) {
  struct {
    int op;
    double x, value;
    bool want;
  } cases[] = {
      {COND_EQ, 1, 1, true},     {COND_EQ, 0, 1, false}, {COND_NEQ, 0, 1, true},
      {COND_NEQ, 1, 1, false},   {COND_LT, 1, 2, true},  {COND_LT, 2, 2, false},
      {COND_GT, 3, 2, true},     {COND_GT, 2, 2, false}, {COND_LEQ, 2, 2, true},
      {COND_LEQ, 3, 2, false},   {COND_GEQ, 2, 2, true}, {COND_GEQ, 1, 2, false},
      {COND_NEQ, NAN, 1, false}, {COND_EQ, 1, 1, true},  {99, 1, 1, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(eval_ytest(c.x, c.op, c.value), c.want) << c.op << " " << c.x << " " << c.value;
}

TEST(Restricted, StatisticsUseOnlyTheObservationsMeetingTheCondition) {
  // d == 1 keeps x = 2, 4, 9 (the missing x at obs 5 and the missing d at
  // obs 6 drop out): mean 5, variance ((3^2 + 1 + 16) / 2) = 13.
  const double x[] = {2, 100, 4, 100, 9, NAN, 50};
  const double d[] = {1, 0, 1, 0, 1, 1, NAN};
  EXPECT_DOUBLE_EQ(vemzo_restricted_mean(0, 6, x, d, COND_EQ, 1), 5.0);
  EXPECT_DOUBLE_EQ(vemzo_restricted_variance(0, 6, x, d, COND_EQ, 1), 13.0);
  EXPECT_DOUBLE_EQ(vemzo_restricted_stddev(0, 6, x, d, COND_EQ, 1), std::sqrt(13.0));
  // the range limits the observations too: 1..4 keeps only x = 4
  EXPECT_DOUBLE_EQ(vemzo_restricted_mean(1, 4, x, d, COND_EQ, 1), 6.5);
  EXPECT_TRUE(std::isnan(vemzo_restricted_variance(2, 3, x, d, COND_EQ, 1)));
  // nothing meets the condition
  EXPECT_TRUE(std::isnan(vemzo_restricted_mean(0, 6, x, d, COND_GT, 5)));
  // d != 1: 100, 100 and (d missing) not 50
  EXPECT_DOUBLE_EQ(vemzo_restricted_mean(0, 6, x, d, COND_NEQ, 1), 100.0);
}

TEST(Restricted, SelectionTextsParse) {
  struct {
    const char *text;
    int ret;
    std::string name, condvar;
    int op;
    double value;
  } cases[] = {
      {"x", 0, "x", "", 0, 0},
      {"  x  ", 0, "x", "", 0, 0},
      {"x (d == 1)", 0, "x", "d", COND_EQ, 1},
      {"x(d=1)", 0, "x", "d", COND_EQ, 1},
      {"x (d != 0)", 0, "x", "d", COND_NEQ, 0},
      {"x (age >= 2.5)", 0, "x", "age", COND_GEQ, 2.5},
      {"x (age <= -1)", 0, "x", "age", COND_LEQ, -1},
      {"x (age < 3)", 0, "x", "age", COND_LT, 3},
      {"x (age > 3e1)", 0, "x", "age", COND_GT, 30},
      {"x (d = TRUE)", 0, "x", "d", COND_EQ, 1},
      {"x (d = FALSE)", 0, "x", "d", COND_EQ, 0},
      // refused: no operator, no value, junk, bad names
      {"x (d 1)", 1, "", "", 0, 0},
      {"x (d == )", 1, "", "", 0, 0},
      {"x (d == one)", 1, "", "", 0, 0},
      {"x (d == 1", 1, "", "", 0, 0},
      {"x (d == 1) y", 1, "", "", 0, 0},
      {"x y", 1, "", "", 0, 0},
      {"1x", 1, "", "", 0, 0},
      {"", 1, "", "", 0, 0},
      {"x (2 == 1)", 1, "", "", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    RestrictedSelection sel;
    ASSERT_EQ(parse_restricted_selection(c.text, &sel), c.ret);
    if (c.ret != 0)
      continue;
    EXPECT_EQ(sel.name, c.name);
    EXPECT_EQ(sel.condvar, c.condvar);
    EXPECT_EQ(sel.op, c.op);
    EXPECT_DOUBLE_EQ(sel.value, c.value);
  }
}

TEST(Restricted, NamesScanUpToTheirLimit) {
  char name[32];
  EXPECT_EQ(vemzo_scan_varname("abc_1 rest", name), 5);
  EXPECT_STREQ(name, "abc_1");
  std::string longest(31, 'a'), too_long(32, 'a');
  EXPECT_EQ(vemzo_scan_varname(longest.c_str(), name), 31);
  EXPECT_EQ(vemzo_scan_varname(too_long.c_str(), name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(vemzo_scan_varname("_x", name), 0);
}
