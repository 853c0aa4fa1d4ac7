// The PcGive reader: the index and values of a database written from the format's layout by
// tests/fixtures/database/make_foreign.py, and broken indexes refused by name.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/libvemzo/database/foreign_expect.h"
#include "tests/support/test_support.h"
#include "vemzo/dbread.h"
#include "vemzo/errors.h"

namespace {

// base has no extension; the index is base.in7 and the values are in base.bn7 beside it.
DbWrapper *read_pcgive(const std::string &base) {
  return read_directory(read_pcgive_db, base + ".in7");
}

// The reader's code is returned without a check, because callers also expect E_MISSDATA and E_DB.
// s points into a DbWrapper, which must not be destroyed before the call.
int fetch(const std::string &dbbase, DbSeriesInfo *s, std::vector<double> *out) {
  return fetch_values(get_pcgive_db_data, dbbase, s, out);
}

} // namespace

TEST(PcGiveDb, IndexAndValuesReadBackExactly) {
  const std::string base = fixture_path("database/demo");
  DbWrapper *dw = read_pcgive(base);
  ASSERT_NE(dw, nullptr) << vemzo_errmsg_get();
  EXPECT_EQ(dw->kind, DB_PCGIVE);
  ASSERT_EQ(dw->nv, 3);
  // counts by hand: 1953:2 to 1960:1 is 28 quarters; offsets follow a 16-byte header
  const ExpectedSeries rows[] = {
      {"CONS", "1953:2", "1960:1", 28, 4, 0, "Consumers' expenditure"},
      {"INFL", "1999:12", "2000:03", 4, 12, 0, "Inflation"},
      {"OUTPUT", "1900", "1909", 10, 1, 0, nullptr},
  };
  // Values are 8-byte doubles: 16 + 28 * 8 = 240, and 240 + 4 * 8 = 272. OUTPUT's ten values then
  // end at 352, the full size of the file.
  const long offsets[] = {16, 240, 272};
  for (int i = 0; i < 3; i++) {
    expect_series(dw->sinfo[i], rows[i]);
    EXPECT_EQ(dw->sinfo[i].offset, offsets[i]);
  }
  std::vector<double> x;
  // CONS's fourth value is PcGive's missing code; the base may carry ".bn7" or not
  ASSERT_EQ(fetch(base + ".bn7", &dw->sinfo[0], &x), E_MISSDATA) << vemzo_errmsg_get();
  for (int t = 0; t < 28; t++) {
    if (t == 3) {
      EXPECT_TRUE(std::isnan(x[t]));
    } else {
      // Steps of 0.75 are exact in binary, so plain equality holds. ASSERT stops at the first
      // wrong value and spares a failure for each later one.
      ASSERT_EQ(x[t], 100.0 + 0.75 * t) << "t = " << t;
    }
  }
  ASSERT_EQ(fetch(base, &dw->sinfo[1], &x), 0) << vemzo_errmsg_get();
  EXPECT_EQ(x, (std::vector<double>{-0.5, -0.4375, -0.375, -0.3125}));
  ASSERT_EQ(fetch(base, &dw->sinfo[2], &x), 0);
  for (int t = 0; t < 10; t++) {
    // A third has no exact double, so equality depends on the order of the operations here;
    // rewriting the sum, say as (3.0 + t) / 3.0, could change the last bit.
    EXPECT_EQ(x[t], 1.0 + 1.0 / 3.0 * t);
  }
  dbwrapper_destroy(dw);
}

TEST(PcGiveDb, BrokenIndexesAreRefusedNamingTheFile) {
  std::string bn7;
  ASSERT_TRUE(read_text_file(fixture_path("database/demo.bn7"), bn7));
  // The cases below are worked out against this size. Four values from offset 330 need 330 + 32 =
  // 362 bytes, which is too many only because the file ends at 352.
  ASSERT_EQ(bn7.size(), 352u);
  const std::string dir = make_test_dir("pcgive");
  struct Case {
    const char *what;
    std::string index;
    const char *says;
  };
  // A series line gives name, first year and period, last year and period, periods a year, the
  // word "data" and the byte offset. In "count past the end" the years 1 to 9999 by month make
  // 9999 * 12 = 119988 values, so the size must be checked even though the offset is 0.
  const Case cases[] = {
      {"no header", ">X 1990 1 1990 4 4 data 16\n", "must begin with \"pcgive\""},
      {"empty index", "", "must begin with \"pcgive\""},
      {"no series", "pcgive 700\n; nothing\n", "lists no series"},
      {"values past the end", "pcgive 700\n>X 1990 1 1990 4 4 data 330\n", "beyond the end"},
      {"offset past the end", "pcgive 700\n>X 1990 1 1990 1 4 data 99999999999\n",
       "beyond the end"},
      {"count past the end", "pcgive 700\n>X 1 1 9999 12 12 data 0\n", "beyond the end"},
      {"weekly", "pcgive 700\n>X 1990 1 1990 4 52 data 16\n", "52 periods a year"},
      {"ends before it starts", "pcgive 700\n>X 1990 3 1990 1 4 data 16\n",
       "invalid first or last period"},
      {"quarter five", "pcgive 700\n>X 1990 5 1991 1 4 data 16\n", "invalid first or last period"},
      {"negative offset", "pcgive 700\n>X 1990 1 1990 4 4 data -8\n", "bad numbers"},
      {"number too large", "pcgive 700\n>X 99999999999999999999 1 1990 4 4 data 16\n",
       "bad numbers"},
      {"missing field", "pcgive 700\n>X 1990 1 1990 4 4 16\n", "bad series line"},
      {"name too long", "pcgive 700\n>" + std::string(40, 'N') + " 1990 1 1990 4 4 data 16\n",
       "bad series line"},
      {"line too long", "pcgive 700\n; " + std::string(5000, 'x') + "\n", "longer than 4096"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one base name, and both files are rewritten each time, so none sees the
    // contents of the case before.
    const std::string base = dir + "/broken";
    ASSERT_TRUE(write_text_file(base + ".in7", c.index));
    ASSERT_TRUE(write_text_file(base + ".bn7", bn7));
    // Without this, a message left by the previous case could pass for this one's.
    vemzo_error_clear();
    DbWrapper *dw = read_pcgive(base);
    EXPECT_EQ(dw, nullptr);
    dbwrapper_destroy(dw);
    expect_refusal(vemzo_errmsg_get(), base + ".in7", c.says);
  }

  // a Latin-1 comment is read as such
  const std::string latin = dir + "/latin";
  ASSERT_TRUE(
      write_text_file(latin + ".in7", "pcgive 700\n>X 1990 1 1990 4 4 data 16\n; Pr\xe9\n"));
  ASSERT_TRUE(write_text_file(latin + ".bn7", bn7));
  DbWrapper *lw = read_pcgive(latin);
  ASSERT_NE(lw, nullptr) << vemzo_errmsg_get();
  // The comment line after a series becomes its description, converted to UTF-8.
  EXPECT_STREQ(lw->sinfo[0].descrip, "Pr\xc3\xa9");
  dbwrapper_destroy(lw);

  // no data file beside the index
  const std::string lone = dir + "/lone";
  ASSERT_TRUE(write_text_file(lone + ".in7", "pcgive 700\n>X 1990 1 1990 4 4 data 16\n"));
  // Reading the index already fails when the values file is absent, and the message names that
  // file, not the index.
  EXPECT_EQ(read_pcgive(lone), nullptr);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find(lone + ".bn7"), std::string::npos);

  // a data file cut after the index was read
  DbWrapper *dw = read_pcgive(fixture_path("database/demo"));
  ASSERT_NE(dw, nullptr);
  // CONS occupies bytes 16 to 239, so a file of 200 bytes breaks off inside it. dw comes from the
  // whole fixture, so only the fetch can notice.
  ASSERT_TRUE(write_text_file(dir + "/cut.bn7", bn7.substr(0, 200)));
  std::vector<double> x;
  EXPECT_EQ(fetch(dir + "/cut", &dw->sinfo[0], &x), E_DB);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find(dir + "/cut.bn7"), std::string::npos);
  dbwrapper_destroy(dw);
}
