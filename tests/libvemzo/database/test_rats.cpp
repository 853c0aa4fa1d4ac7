// The RATS 4 reader: the directory and values of a file written from the format's layout by
// tests/fixtures/database/make_foreign.py, and broken copies of it refused by name.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/libvemzo/database/foreign_expect.h"
#include "tests/support/test_support.h"
#include "vemzo/dbread.h"
#include "vemzo/errors.h"

namespace {

DbWrapper *read_rats(const std::string &path) {
  return read_directory(read_rats_db, path);
}

std::string file_bytes(const std::string &path) {
  std::string s;
  EXPECT_TRUE(read_text_file(path, s));
  return s;
}

void put_i32(std::string &s, size_t at, int32_t v) {
  for (int i = 0; i < 4; i++) {
    s[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i) & 0xff);
  }
}

void put_i16(std::string &s, size_t at, int16_t v) {
  s[at] = static_cast<char>(v & 0xff);
  s[at + 1] = static_cast<char>(static_cast<uint16_t>(v) >> 8);
}

// Fetches series i of dw from path; the values land in *out.
int fetch(const std::string &path, DbWrapper *dw, int i, std::vector<double> *out) {
  return fetch_values(get_rats_db_data, path, &dw->sinfo[i], out);
}

// The fixture's records: 1 header, 2 to 7 the directory (GDP first), data from 8; GDP's
// values run through records 10, 9 and 8 in that order.
constexpr size_t REC = 256;
size_t record(int r) {
  return (r - 1) * REC;
}

// A broken copy of the fixture: what is changed, and what the refusal says.
struct PatchCase {
  const char *what;
  void (*patch)(std::string &);
  const char *says;
};

// The fixture with c's change, as dir/broken.rat; "" when it cannot be written.
std::string write_patched(const PatchCase &c, const std::string &dir) {
  std::string bytes = file_bytes(fixture_path("database/demo.rat"));
  c.patch(bytes);
  const std::string path = dir + "/broken.rat";
  return write_text_file(path, bytes) ? path : std::string();
}

} // namespace

TEST(RatsDb, DirectoryOfEveryFrequency) {
  DbWrapper *dw = read_rats(fixture_path("database/demo.rat"));
  ASSERT_NE(dw, nullptr) << vemzo_errmsg_get();
  EXPECT_EQ(dw->kind, DB_RATS);
  ASSERT_EQ(dw->nv, 6);
  // labels counted by hand: 70 quarters from 1990:1; business days skip the new year's weekend
  const ExpectedSeries rows[] = {
      {"GDP", "1990:1", "2007:2", 70, 4, 0, "Gross domestic product constant prices"},
      {"RATE", "1995:11", "1996:03", 5, 12, 0, "Interest rate"},
      {"WAGES", "2001-03-15", "2001-03-29", 3, 52, 0, nullptr},
      {"SALES", "2023-12-29", "2024-01-02", 3, 5, 0, "Business days"},
      {"POP", "1960", "1963", 4, 1, 0, "Population"},
      {"IDX", "1", "5", 5, 1, 1, "Undated"},
  };
  for (int i = 0; i < 6; i++) {
    expect_series(dw->sinfo[i], rows[i]);
  }
  dbwrapper_destroy(dw);
}

TEST(RatsDb, ValuesFollowTheLinkedRecordsExactly) {
  const std::string path = fixture_path("database/demo.rat");
  DbWrapper *dw = read_rats(path);
  ASSERT_NE(dw, nullptr) << vemzo_errmsg_get();
  std::vector<double> x;
  // GDP spans three data records stored in reverse order
  ASSERT_EQ(fetch(path, dw, 0, &x), 0) << vemzo_errmsg_get();
  for (int t = 0; t < 70; t++) {
    ASSERT_EQ(x[t], 1000.0 + 2.5 * t) << "t = " << t;
  }
  ASSERT_EQ(fetch(path, dw, 4, &x), 0);
  for (int t = 0; t < 4; t++) {
    EXPECT_EQ(x[t], 0.1 + 0.2 * t);
  }
  // RATE's third value is RATS's missing code: NaN, and the fetch says so
  ASSERT_EQ(fetch(path, dw, 1, &x), E_MISSDATA);
  EXPECT_EQ(x[1], 4.125);
  EXPECT_TRUE(std::isnan(x[2]));
  EXPECT_EQ(x[4], 4.5);
  // the values go to the observation t1 of series v and no further
  DbSeriesInfo *s = &dw->sinfo[3];
  std::vector<double> col(6, -7.0), unused(1);
  double *Z[2] = {unused.data(), col.data()};
  s->v = 1;
  s->t1 = 2;
  ASSERT_EQ(get_rats_db_data(path.c_str(), s, Z), 0);
  EXPECT_EQ(col, (std::vector<double>{-7.0, -7.0, -1.5, -1.0, -0.5, -7.0}));
  dbwrapper_destroy(dw);
}

TEST(RatsDb, BrokenDirectoriesAreRefusedNamingTheFile) {
  const std::string dir = make_test_dir("rats");
  const PatchCase cases[] = {
      {"cut inside the header", [](std::string &s) { s.resize(200); }, "not a RATS 4 file"},
      {"empty file", [](std::string &s) { s.clear(); }, "not a RATS 4 file"},
      {"huge series count", [](std::string &s) { put_i32(s, 30, 1000000); }, "claims 1000000"},
      {"negative series count", [](std::string &s) { put_i32(s, 30, -3); }, "claims -3"},
      {"fewer series than claimed", [](std::string &s) { put_i32(s, 30, 7); }, "holds 6"},
      {"more series than claimed", [](std::string &s) { put_i32(s, 30, 5); }, "more than the 5"},
      {"directory in a circle", [](std::string &s) { put_i32(s, record(3), 2); }, "circle"},
      {"directory link past the end", [](std::string &s) { put_i32(s, record(2), 99); },
       "record 99 of 15"},
      {"directory link to the header", [](std::string &s) { put_i32(s, record(2), 1); }, "circle"},
      {"first directory record negative", [](std::string &s) { put_i32(s, 6, -5); }, "record -5"},
      {"huge observation count", [](std::string &s) { put_i32(s, record(2) + 52, 0x7fffffff); },
       "observations"},
      {"no observations", [](std::string &s) { put_i32(s, record(2) + 52, 0); }, "observations"},
      {"data past the end", [](std::string &s) { put_i32(s, record(2) + 20, 16); },
       "start at record 16"},
      {"data in the header", [](std::string &s) { put_i32(s, record(2) + 20, 1); },
       "start at record 1"},
      {"unknown frequency", [](std::string &s) { put_i16(s, record(2) + 44, 3); },
       "3 periods a year"},
      {"month thirteen", [](std::string &s) { put_i16(s, record(3) + 48, 13); },
       "invalid first observation"},
      {"business days from a Sunday", [](std::string &s) { put_i16(s, record(5) + 50, 31); },
       "invalid first observation"},
      {"blank name", [](std::string &s) { s.replace(record(2) + 24, 16, 16, ' '); },
       "no valid name"},
  };
  for (const PatchCase &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_patched(c, dir);
    ASSERT_FALSE(path.empty());
    vemzo_error_clear();
    DbWrapper *dw = read_rats(path);
    EXPECT_EQ(dw, nullptr);
    dbwrapper_destroy(dw);
    expect_refusal(vemzo_errmsg_get(), path, c.says);
  }
}

TEST(RatsDb, BrokenDataChainsAreRefusedWhenFetched) {
  const std::string dir = make_test_dir("ratsdata");
  const PatchCase cases[] = {
      {"second record links back to the first", [](std::string &s) { put_i32(s, record(9), 10); },
       "circle"},
      {"record links to itself", [](std::string &s) { put_i32(s, record(10), 10); }, "circle"},
      {"chain ends early", [](std::string &s) { put_i32(s, record(9), 0); }, "after 62 of 70"},
      {"link past the end", [](std::string &s) { put_i32(s, record(9), 500); }, "record 500 of 15"},
      {"file cut after the directory", [](std::string &s) { s.resize(record(9)); },
       "record 10 of 8"},
  };
  for (const PatchCase &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_patched(c, dir);
    ASSERT_FALSE(path.empty());
    // the directory comes from the good file, as a window opened before the file changed
    DbWrapper *dw = read_rats(fixture_path("database/demo.rat"));
    ASSERT_NE(dw, nullptr);
    std::vector<double> x;
    EXPECT_EQ(fetch(path, dw, 0, &x), E_DB);
    expect_refusal(vemzo_errmsg_get(), path, c.says);
    dbwrapper_destroy(dw);
  }
  DbWrapper *dw = read_rats(fixture_path("database/demo.rat"));
  ASSERT_NE(dw, nullptr);
  std::vector<double> x;
  EXPECT_EQ(fetch(dir + "/absent.rat", dw, 0, &x), E_FOPEN);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("absent.rat"), std::string::npos);
  dbwrapper_destroy(dw);
}

TEST(RatsDb, Latin1CommentsBecomeUtf8) {
  // POP's directory record is record 6; its first comment line starts at byte 68
  const PatchCase c{"Latin-1 comment",
                    [](std::string &s) { s.replace(record(6) + 68, 10, "Poblaci\xf3n "); }, ""};
  const std::string path = write_patched(c, make_test_dir("ratslatin"));
  DbWrapper *dw = read_rats(path);
  ASSERT_NE(dw, nullptr) << vemzo_errmsg_get();
  EXPECT_STREQ(dw->sinfo[4].descrip, "Poblaci\xc3\xb3n");
  dbwrapper_destroy(dw);
}
