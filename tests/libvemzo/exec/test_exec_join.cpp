// join: keys, filters and aggregation, against R's merge() after
// aggregate() (tests/fixtures/exec/join_reference.R and its .out).
#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

class ExecJoin : public ExecTest {
protected:
  std::string outer() { return std::string(VEMZO_TEST_FIXTURES) + "/exec/join_outer.csv"; }
  // ids 1 to 4 (4 has no row outside); yr all 2000 for the two-key case
  int inner() { return run("nulldata 4\nseries id = index\nseries yr = 2000\n"); }
  void expect_values(const char *name, std::vector<double> want, const std::string &why) {
    int v = series_index(dset, name);
    ASSERT_LT(v, dset->series_count) << why;
    for (size_t t = 0; t < want.size(); t++) {
      if (std::isnan(want[t]))
        EXPECT_TRUE(std::isnan(dset->values[v][t])) << why << " obs " << t;
      else
        EXPECT_EQ(dset->values[v][t], want[t]) << why << " obs " << t;
    }
  }
};

TEST_F(ExecJoin, AggregationsFiltersAndKeysAgreeWithR) {
  const double NA = NAN;
  struct Case {
    const char *options;
    std::vector<double> r;
  } cases[] = {
      {"--ikey=id --data=val --aggr=avg", {15, 5, 8, NA}},
      {"--ikey=id --data=val --aggr=sum", {30, 5, 16, NA}},
      {"--ikey=id --data=val --aggr=max", {20, 5, 9, NA}},
      {"--ikey=id --data=val --aggr=min", {10, 5, 7, NA}},
      // R's length() gives NA where nothing matches; a count of matches is 0
      {"--ikey=id --data=val --aggr=count", {2, 1, 3, 0}},
      {"--ikey=id --data=val --aggr=avg --filter=\"yr > 2000\"", {20, NA, 9, NA}},
      {"--ikey=id,yr --data=val", {10, 5, 7, NA}},
      {"--ikey=id --data=val --aggr=seq:1", {10, 5, 7, NA}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(inner(), 0);
    std::string line = "join \"" + outer() + "\" j " + c.options + "\n";
    ASSERT_EQ(run(line), 0) << line << out();
    expect_values("j", c.r, c.options);
  }
}

TEST_F(ExecJoin, TextColumnsAndReplacingASeries) {
  ASSERT_EQ(inner(), 0);
  ASSERT_EQ(
      run("series val = -1\njoin \"" + outer() + "\" nm --ikey=id --data=name --aggr=seq:-1\n"), 0)
      << out();
  int nm = series_index(dset, "nm");
  ASSERT_TRUE(is_string_valued(dset, nm));
  const char *want[] = {"b", "c", "f"};
  for (int t = 0; t < 3; t++)
    EXPECT_STREQ(series_get_string_for_obs(dset, nm, t), want[t]);
  EXPECT_TRUE(std::isnan(dset->values[nm][3]));
  // an existing series takes the joined values; --data defaults to its name
  ASSERT_EQ(run("join \"" + outer() + "\" val --ikey=id,yr\n"), 0) << out();
  expect_values("val", {10, 5, 7, NAN}, "replaced");
}

TEST_F(ExecJoin, RefusalsNameWhatIsWrong) {
  ASSERT_EQ(inner(), 0);
  struct Case {
    std::string options;
    int err;
    const char *msg;
  } cases[] = {
      {"--ikey=id --data=val", E_DATA, "matches 2 rows of the outer data"},
      {"--ikey=nosuch --data=val", E_UNKVAR, "join --ikey: 'nosuch' is not a series"},
      {"--ikey=id --okey=zz --data=val", E_UNKVAR, "join --okey: 'zz' is not a series"},
      {"--ikey=id --data=val --aggr=median", E_INVARG, "'median' is not one of"},
      {"--ikey=id --data=name --aggr=avg", E_TYPES, "name holds text"},
      {"--ikey=id --data=nocol", E_UNKVAR, "the outer data have no column 'nocol'"},
      {"--data=val", E_DATA, "without keys the outer data need as many rows as the dataset"},
      {"--ikey=id --data=val --tkey=yr", E_BADCOMBO, "--ikey and --tkey cannot go together"},
      {"--okey=id --data=val", E_BADCOMBO, "--okey needs --ikey"},
  };
  for (const Case &c : cases) {
    std::string line = "join \"" + outer() + "\" j " + c.options + "\n";
    EXPECT_EQ(run(line), c.err) << line;
    EXPECT_TRUE(has(c.msg)) << line << out();
    EXPECT_EQ(series_index(dset, "j"), dset->series_count) << line << ": nothing was added";
  }
}

} // namespace

// The same prices with their dates written day/month/year, read through the
// date format given after the column's name.
TEST_F(ExecJoin, ByDatesInAGivenFormat) {
  const std::string file = std::string(VEMZO_TEST_FIXTURES) + "/exec/join_dmy.csv";
  ASSERT_EQ(run("nulldata 3\nsetobs 12 2024:01 --time-series\n"), 0) << out();
  ASSERT_EQ(run("join \"" + file + "\" j --tkey=\"when,%d/%m/%Y\" --data=price --aggr=avg\n"), 0)
      << out();
  expect_values("j", {15, 40, 70}, "day/month/year");
}

// Joins by time, worked by hand from tests/fixtures/exec/join_dated.csv:
// prices dated 30 and 31 January, 1 and 15 February, 5 March and 1 May 2024.
TEST_F(ExecJoin, ByTheDatesOfAColumnOrByOrder) {
  const double NA = NAN;
  const std::string file = std::string(VEMZO_TEST_FIXTURES) + "/exec/join_dated.csv";
  struct Case {
    const char *setup, *options;
    std::vector<double> r;
  } cases[] = {
      {"nulldata 3\nsetobs 12 2024:01 --time-series\n",
       "--tkey=when --data=price --aggr=avg",
       {15, 40, 70}},
      {"nulldata 3\nsetobs 12 2024:01 --time-series\n",
       "--tkey=when --data=price --aggr=count",
       {2, 2, 1}},
      {"nulldata 3\nsetobs 4 2024:1 --time-series\n",
       "--tkey=when --data=price --aggr=sum",
       {180, 90, NA}},
      {"nulldata 5\nsetobs 7 2024-01-30\n", "--tkey=when --data=price", {10, 20, 30, NA, NA}},
      // undated data of the same length: row by row
      {"nulldata 6\n", "--data=price", {10, 20, 30, 50, 70, 90}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(c.setup), 0) << out();
    int nv = dset->series_count;
    std::string line = "join \"" + file + "\" j " + c.options + "\n";
    ASSERT_EQ(run(line), 0) << line << out();
    expect_values("j", c.r, c.options);
    EXPECT_EQ(dset->series_count, nv + 1) << "only j is added: " << c.options;
  }
  struct Bad {
    const char *setup, *options;
    int err;
    const char *msg;
  } bad[] = {
      {"nulldata 4\n", "--data=price", E_DATA, "need as many rows as the dataset (4, not 6)"},
      {"nulldata 3\nsetobs 12 2024:01 --time-series\n", "--tkey=when,%d/%m/%Y --data=price", E_DATA,
       "'2024-01-30' (row 1) is not a date of the form %d/%m/%Y"},
      {"nulldata 3\nsetobs 12 2024:01 --time-series\n", "--tkey=when,dmy --data=price", E_INVARG,
       "'dmy' is not a date format"},
      {"nulldata 3\nsetobs 12 2024:01 --time-series\n", "--tkey=price --data=price", E_DATA,
       "'10' (row 1) is not a date"},
      {"nulldata 3\nsetobs 12 2024:01 --time-series\nseries id = index\n",
       "--tkey=when --ikey=id --data=price", E_BADCOMBO, "--ikey and --tkey cannot go together"},
      {"nulldata 6\n", "--tkey=when --data=price", E_PDWRONG, "not a time series"},
  };
  for (const Bad &b : bad) {
    ASSERT_EQ(run(b.setup), 0) << out();
    int nv = dset->series_count;
    std::string line = "join \"" + file + "\" j " + b.options + "\n";
    EXPECT_EQ(run(line), b.err) << line;
    EXPECT_TRUE(has(b.msg)) << line << out();
    EXPECT_EQ(dset->series_count, nv) << "the data are unchanged: " << b.options;
  }
}

// An outer key left blank stands for the inner key in its place; a file
// without a header line is read with columns v1, v2, ...; --verbose reports
// what was read and matched. Values worked by hand from join_outer.csv.
TEST_F(ExecJoin, BlankOuterKeysHeaderlessFilesAndDetails) {
  const double NA = NAN;
  for (const char *okey : {",yr", "id,"}) {
    ASSERT_EQ(inner(), 0);
    std::string line = "join \"" + outer() + "\" j --ikey=id,yr --okey=" + okey + " --data=val\n";
    ASSERT_EQ(run(line), 0) << line << out();
    expect_values("j", {10, 5, 7, NA}, okey);
  }
  // the blank takes the inner key's name, which the outer data must have
  ASSERT_EQ(run("nulldata 4\nseries k = index\nseries yr = 2000\n"), 0);
  EXPECT_EQ(run("join \"" + outer() + "\" j --ikey=k,yr --okey=,yr --data=val\n"), E_UNKVAR);
  EXPECT_TRUE(has("'k' is not a series of the outer data")) << out();

  const std::string dir = make_test_dir("join_noheader");
  ASSERT_TRUE(write_text_file(dir + "/plain.csv", "1,100\n3,300\n"));
  ASSERT_EQ(inner(), 0);
  ASSERT_EQ(
      run("join \"" + dir + "/plain.csv\" w --ikey=id --okey=v1 --data=v2 --no-header --verbose\n"),
      0)
      << out();
  expect_values("w", {100, NA, 300, NA}, "no header");
  EXPECT_TRUE(has("join: outer data: 2 rows")) << out();
  EXPECT_TRUE(has("'v2' imported as 'w': 2 of 4 observations have a value")) << out();
  ASSERT_EQ(run("join \"" + outer() +
                "\" f --ikey=id --data=val --filter=\"yr == 2000\" "
                "--verbose\n"),
            0)
      << out();
  EXPECT_TRUE(has("join: outer data: 7 rows, 4 kept by the filter")) << out();

  EXPECT_EQ(run("join \"" + dir + "/missing.csv\" w --ikey=id --data=v2 --no-header\n"), E_FOPEN);
}

// An outer key may be a part of the outer data's dates: quarterly rows summed
// by their year ($obsmajor) give 1+2+3+4 and 10+20+30+40; spread is refused
// by name.
TEST_F(ExecJoin, DatePartsOfTheOuterDataAsKeys) {
  const std::string dir = make_test_dir("join_dateparts");
  const std::string q = dir + "/quarterly.csv";
  ASSERT_TRUE(write_text_file(q, "obs,v\n2000:1,1\n2000:2,2\n2000:3,3\n2000:4,4\n"
                                 "2001:1,10\n2001:2,20\n2001:3,30\n2001:4,40\n"));
  ASSERT_EQ(run("nulldata 3\nseries year = 1999 + index\nseries qtr = 2\n"), 0) << out();
  ASSERT_EQ(run("join \"" + q + "\" s --ikey=year --okey=$obsmajor --data=v --aggr=sum\n"), 0)
      << out();
  expect_values("s", {10, 100, NAN}, "by year");
  ASSERT_EQ(run("join \"" + q + "\" b --ikey=year,qtr --okey=$obsmajor,$obsminor --data=v\n"), 0)
      << out();
  expect_values("b", {2, 20, NAN}, "by year and quarter");
  EXPECT_EQ(run("join \"" + q + "\" t --ikey=year --okey=$obsmajor --data=v --aggr=spread\n"),
            E_NOTIMP);
  EXPECT_TRUE(has("--aggr=spread (one series per match) is not available yet")) << out();
}
