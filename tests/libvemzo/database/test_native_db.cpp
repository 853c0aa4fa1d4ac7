// Native databases: storing, reading back, appending, replacing and deleting series, with the
// index text and the binary's bytes checked against what the layout prescribes, and broken
// index or binary files refused with a message naming the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include "tests/support/test_support.h"
#include "vemzo/calendar.h"
#include "vemzo/datafiles.h"
#include "vemzo/dataset.h"
#include "vemzo/dbdesc.h"
#include "vemzo/dbread.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"

namespace {

using vemzo::DatasetPtr;

// A quarterly dataset from 1990:1 with the given series (names x1, x2, ...).
DatasetPtr quarterly(const std::vector<std::vector<double>> &cols, const char *start = "1990:1") {
  // The first column sets the number of observations for the whole dataset, so cols must not be
  // empty and later columns must be at least as long.
  const int n = static_cast<int>(cols[0].size());
  // One slot more than there are columns: the data go in from index 1 upwards, so cols[0] becomes
  // series 1, named x1.
  DatasetPtr d(create_new_dataset(static_cast<int>(cols.size()) + 1, n, 0));
  EXPECT_EQ(simple_set_obs(d.get(), 4, start, vemzo_opt('T')), 0) << vemzo_errmsg_get();
  for (size_t v = 0; v < cols.size(); v++) {
    const int iv = static_cast<int>(v) + 1;
    snprintf(d->series_names[iv], VNAMELEN, "x%d", iv);
    for (int t = 0; t < n; t++) {
      d->values[iv][t] = cols[v][static_cast<size_t>(t)];
    }
  }
  return d;
}

// EXPECT is used because gtest's ASSERT macros return void and cannot stand in a function with a
// result. A failed read is recorded and the caller carries on with whatever s holds.
std::string slurp(const std::string &path) {
  std::string s;
  EXPECT_TRUE(read_text_file(path, s)) << path;
  return s;
}

// The little-endian bytes of a 4-byte float, as the layout stores it.
std::string le_bytes(float f) {
  // Copying the bit pattern and shifting out the lowest byte first gives the same text on a host
  // of either byte order. For 1.5f the pattern 0x3FC00000 becomes 00 00 c0 3f.
  uint32_t u;
  memcpy(&u, &f, 4);
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) {
    s[static_cast<size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xff);
  }
  return s;
}

// Values of series i of the database read back through its own index.
std::vector<double> fetch(const std::string &db, int i, int *err_out = nullptr) {
  // The index is read afresh on each call, so offset and count are those now on disk, also after a
  // series has been replaced. The caller must pass an i below the number of series; it is not
  // checked here.
  int err = 0;
  DbWrapper *dw = read_native_db(db.c_str(), &err);
  EXPECT_NE(dw, nullptr) << vemzo_errmsg_get();
  if (dw == nullptr) {
    // On this path *err_out is left as it was.
    return {};
  }
  DbSeriesInfo *s = &dw->sinfo[i];
  // The -1.0 filling shows up in a comparison if the fetch leaves an element unwritten.
  std::vector<double> col(static_cast<size_t>(s->nobs), -1.0);
  // Z is indexed by series number and then by observation. With v = 1 and t1 = 0 the values land
  // at the start of col, and slot 0 can stay null.
  double *Z[2] = {nullptr, col.data()};
  s->v = 1;
  s->t1 = 0;
  err = get_native_db_data(db.c_str(), s, Z);
  // The code is handed on, not asserted, because a series with missing values yields E_MISSDATA
  // along with usable numbers.
  if (err_out != nullptr) {
    *err_out = err;
  }
  // s points into dw, so dw has to outlive the fetch.
  dbwrapper_destroy(dw);
  return col;
}

TEST(NativeDb, StoresIndexAndBinaryByTheLayoutAndReadsThemBack) {
  const std::string dir = make_test_dir("ndb_write");
  const std::string db = dir + "/macro";
  // Six quarters from 1990:1 end at 1991:2. The first column mixes values a float holds exactly
  // (1.5, -2.25, 3.0e7) with values it must round (1e-3, 0.1) and one missing.
  auto d = quarterly({{1.5, -2.25, 1e-3, NAN, 3.0e7, 0.1}, {6, 5, 4, 3, 2, 1}});
  // Index entries are lines of text with the label after the name; the tab is expected back as a
  // single space.
  series_set_label(d.get(), 1, "Real output\twith a tab");
  ASSERT_EQ(write_db_data(db.c_str(), nullptr, 0, d.get()), 0) << vemzo_errmsg_get();

  // The null list stored both series. A label follows its name after two spaces, while the
  // unlabelled x2 has a line with the name alone.
  EXPECT_EQ(slurp(db + ".idx"), "x1  Real output with a tab\n"
                                "Q  1990:1 - 1991:2  n = 6\n"
                                "x2\n"
                                "Q  1990:1 - 1991:2  n = 6\n");
  const std::string bin = slurp(db + ".bin");
  // Two series of six 4-byte floats: 2 * 6 * 4 = 48, with no header or padding.
  ASSERT_EQ(bin.size(), 48u);
  // 1.5 is 0x3FC00000; -2.25 is 0xC0100000
  EXPECT_EQ(bin.substr(0, 8), std::string("\x00\x00\xc0\x3f\x00\x00\x10\xc0", 8));
  // The third value starts at byte 2 * 4 = 8. It is compared with the nearest float to 1e-3, since
  // that is what is stored.
  EXPECT_EQ(bin.substr(8, 4), le_bytes(1e-3f));

  int err = 0;
  // The database was written under its bare name and is opened here with ".bin"; both must lead to
  // the same pair of files.
  DbWrapper *dw = read_native_db((db + ".bin").c_str(), &err);
  ASSERT_NE(dw, nullptr) << vemzo_errmsg_get();
  ASSERT_EQ(dw->nv, 2);
  EXPECT_STREQ(dw->sinfo[0].varname, "x1");
  EXPECT_STREQ(dw->sinfo[0].descrip, "Real output with a tab");
  // A series without a label reads back with an empty description.
  EXPECT_STREQ(dw->sinfo[1].descrip, "");
  EXPECT_EQ(dw->sinfo[1].pd, 4);
  EXPECT_EQ(dw->sinfo[1].nobs, 6);
  EXPECT_STREQ(dw->sinfo[1].stobs, "1990:1");
  EXPECT_STREQ(dw->sinfo[1].endobs, "1991:2");
  // Offsets are in bytes and come from the lengths of the series before: x1 takes 6 * 4 = 24.
  EXPECT_EQ(dw->sinfo[1].offset, 24);
  dbwrapper_destroy(dw);

  // values come back as the floats they were stored as; the missing one as NaN
  const std::vector<double> x1 = fetch(db, 0, &err);
  // One missing value is enough for this code, yet the other five values are still delivered, as
  // the loop below checks.
  EXPECT_EQ(err, E_MISSDATA);
  const double want[] = {1.5, -2.25, static_cast<double>(1e-3f),
                         NAN, 3.0e7, static_cast<double>(0.1f)};
  for (size_t t = 0; t < 6; t++) {
    // NaN is unequal to itself, so the missing value needs its own test.
    if (std::isnan(want[t])) {
      EXPECT_TRUE(std::isnan(x1[t]));
    } else {
      EXPECT_EQ(x1[t], want[t]) << t;
    }
  }
  EXPECT_EQ(fetch(db, 1, &err), (std::vector<double>{6, 5, 4, 3, 2, 1}));
  // err still held E_MISSDATA from the first fetch, so 0 shows that a complete series sets it
  // anew.
  EXPECT_EQ(err, 0);
}

TEST(NativeDb, AppendsRefusesOrReplacesExistingSeriesAsAsked) {
  const std::string dir = make_test_dir("ndb_append");
  const std::string db = dir + "/d.bin";
  // x1 and x2 take four floats each, 16 bytes apiece.
  auto a = quarterly({{1, 2, 3, 4}, {10, 20, 30, 40}});
  ASSERT_EQ(write_db_description(db.c_str(), "x"), E_FOPEN); // no index yet
  ASSERT_EQ(write_db_data(db.c_str(), nullptr, 0, a.get()), 0) << vemzo_errmsg_get();
  ASSERT_EQ(write_db_description(db.c_str(), "Test series"), 0);

  // a new series (named x3) over a shorter sample is appended after the others
  auto b = quarterly({{0, 0, 0}, {0, 0, 0}, {7, 8, 9}}, "2000:2");
  // Series lists begin with their own length: {1, 3} means one series, number 3.
  const int only3[] = {1, 3};
  ASSERT_EQ(write_db_data(db.c_str(), only3, 0, b.get()), 0) << vemzo_errmsg_get();
  const std::string idx_before = slurp(dir + "/d.idx"), bin_before = slurp(db);
  EXPECT_EQ(idx_before.substr(0, 14), "# Test series\n");
  EXPECT_NE(idx_before.find("x3\nQ  2000:2 - 2000:4  n = 3\n"), std::string::npos);
  // Two series of 16 bytes and the new one of 3 * 4 = 12 make 44.
  EXPECT_EQ(bin_before.size(), 44u);
  EXPECT_EQ(fetch(db, 2), (std::vector<double>{7, 8, 9}));

  // x1 exists: refused without the overwrite option, and nothing changes
  const int only1[] = {1, 1};
  // b has an x1 of its own, and names decide what counts as existing, whatever the sample.
  EXPECT_EQ(write_db_data(db.c_str(), only1, 0, b.get()), E_EXISTS);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("'x1'"), std::string::npos);
  EXPECT_EQ(slurp(dir + "/d.idx"), idx_before);
  EXPECT_EQ(slurp(db), bin_before);

  // with it, x1 is replaced in its place and the series after it are intact
  ASSERT_EQ(write_db_data(db.c_str(), only1, vemzo_opt('F'), b.get()), 0);
  int err = 0;
  DbWrapper *dw = read_native_db(db.c_str(), &err);
  ASSERT_NE(dw, nullptr);
  ASSERT_EQ(dw->nv, 3);
  EXPECT_STREQ(dw->sinfo[0].varname, "x1");
  EXPECT_STREQ(dw->sinfo[0].stobs, "2000:2");
  // The new x1 has three values where the old had four, so x2 now starts at 12 and not at 16. A
  // replacement of another length moves everything behind it, which is why the later series are
  // fetched again below.
  EXPECT_EQ(dw->sinfo[1].offset, 12);
  dbwrapper_destroy(dw);
  EXPECT_EQ(fetch(db, 0), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(fetch(db, 1), (std::vector<double>{10, 20, 30, 40}));
  EXPECT_EQ(fetch(db, 2), (std::vector<double>{7, 8, 9}));
  char *desc = get_db_description(db.c_str());
  // The description line set at the start has to survive both the append and the replacement.
  EXPECT_STREQ(desc, "Test series");
  // The caller owns the returned string.
  g_free(desc);
  // a series named twice is stored once
  auto c = quarterly({{1, 2}, {1, 2}, {1, 2}, {5, 6}});
  // Two entries, both series 4. x4 is new to the database, so no overwrite option is needed, and
  // three stored series become four.
  const int twice[] = {2, 4, 4};
  ASSERT_EQ(write_db_data(db.c_str(), twice, 0, c.get()), 0) << vemzo_errmsg_get();
  dw = read_native_db(db.c_str(), &err);
  ASSERT_NE(dw, nullptr);
  EXPECT_EQ(dw->nv, 4);
  dbwrapper_destroy(dw);
  // no temporary or kept files are left beside the database
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"d.bin", "d.idx"}));
}

TEST(NativeDb, DeletesSeriesByNumberKeepingTheRestBitExact) {
  const std::string dir = make_test_dir("ndb_delete");
  const std::string db = dir + "/d";
  // Two floats each, so the series lie at bytes 0, 8, 16 and 24.
  auto a = quarterly({{1, 2}, {3.25, 4.5}, {5, 6}, {7, 8}});
  ASSERT_EQ(write_db_data(db.c_str(), nullptr, 0, a.get()), 0);
  const std::string bin = slurp(db + ".bin");
  // The first element is again the count, but the numbers after it are positions in the index from
  // 0, in any order: 3 is x4 and 0 is x1.
  const int drop[] = {2, 3, 0};
  ASSERT_EQ(db_delete_series_by_number(drop, db.c_str()), 0) << vemzo_errmsg_get();
  EXPECT_EQ(slurp(db + ".idx"), "x2\nQ  1990:1 - 1990:2  n = 2\nx3\nQ  1990:1 - 1990:2  n = 2\n");
  // What stays is x2 and x3, bytes 8 to 23 of the old binary, copied without a change.
  EXPECT_EQ(slurp(db + ".bin"), bin.substr(8, 16));

  const std::string idx = slurp(db + ".idx");
  // Two series are left, at positions 0 and 1, so position 2 does not exist. The refusal names the
  // index and leaves it as it was.
  const int bad[] = {1, 2};
  EXPECT_EQ(db_delete_series_by_number(bad, db.c_str()), E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("d.idx"), std::string::npos);
  EXPECT_EQ(slurp(db + ".idx"), idx);
}

TEST(NativeDb, RefusesBrokenIndexOrBinaryNamingTheFile) {
  const std::string dir = make_test_dir("ndb_broken");
  const std::string four(16, '\0'); // room for four observations
  struct Case {
    const char *what;
    std::string idx;
    std::string bin;
  };
  // The binary has 16 bytes. The first case needs 5 * 4 = 20; in the second each series would fit
  // alone, but together they need 12 + 8 = 20. The count of 2000000000 would take 8000000000
  // bytes, more than 32 bits can express. Where the fault lies elsewhere, as with the bad name or
  // the long line, the count of 4 fits, so the size cannot be what causes the refusal.
  const std::vector<Case> cases = {
      {"index points past the binary", "a\nA  1990 - 1994  n = 5\n", four},
      {"second series past the binary", "a\nA  1990 - 1992  n = 3\nb\nA  1990 - 1991  n = 2\n",
       four},
      {"a count no binary could hold", "a\nA  1990 - 1994  n = 2000000000\n", four},
      {"a negative count", "a\nA  1990 - 1994  n = -4\n", four},
      {"weekly frequency letter", "a\nW  1990-01-01 - 1990-01-22  n = 4\n", four},
      {"no information line", "a  description\n", four},
      {"information line garbage", "a\nthis is not it\n", four},
      {"name not a name", "1a\nA  1990 - 1993  n = 4\n", four},
      {"line too long", "a  " + std::string(600, 'x') + "\nA  1990 - 1993  n = 4\n", four},
      {"no binary", "a\nA  1990 - 1993  n = 4\n", ""},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    // Each case has its own base name, so the one without a binary cannot find a file left by
    // another.
    const std::string base = dir + "/b" + std::to_string(i);
    ASSERT_TRUE(write_text_file(base + ".idx", cases[i].idx));
    // An empty bin means that no binary file is written at all.
    if (!cases[i].bin.empty()) {
      ASSERT_TRUE(write_text_file(base + ".bin", cases[i].bin));
    }
    int err = 0;
    DbWrapper *dw = read_native_db(base.c_str(), &err);
    EXPECT_EQ(dw, nullptr) << cases[i].what;
    dbwrapper_destroy(dw);
    EXPECT_NE(err, 0) << cases[i].what;
    // The search is for the base without extension, since the fault may be in either file.
    EXPECT_NE(std::string(vemzo_errmsg_get()).find(base), std::string::npos)
        << cases[i].what << ": " << vemzo_errmsg_get();
    // A broken database must not become the current one either.
    EXPECT_NE(set_db_name(base.c_str(), DB_NATIVE, nullptr), 0) << cases[i].what;
  }

  // a record pointing past the binary is refused by the fetch too
  ASSERT_TRUE(write_text_file(dir + "/ok.idx", "a\nA  1990 - 1993  n = 4\n"));
  ASSERT_TRUE(write_text_file(dir + "/ok.bin", four));
  DbSeriesInfo s{};
  g_strlcpy(s.varname, "a", sizeof s.varname);
  s.v = 1;
  s.nobs = 4;
  // Four floats from byte 4 end at 4 + 16 = 20, beyond the 16 bytes there are. The index on disk
  // is valid, so the refusal has to come from checking this record against the binary.
  s.offset = 4;
  std::vector<double> col(4);
  double *Z[2] = {nullptr, col.data()};
  EXPECT_EQ(get_native_db_data((dir + "/ok").c_str(), &s, Z), E_DB);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find(dir + "/ok.bin"), std::string::npos);
}

TEST(NativeDb, CommentsAndUnterminatedLastLineAreRead) {
  const std::string dir = make_test_dir("ndb_comments");
  const std::string base = dir + "/c";
  // Latin-1 description, a comment between entries, a tab after the name, no final newline
  ASSERT_TRUE(write_text_file(base + ".idx",
                              "# Sample\n# note\nu\tcaf\xe9 data\n"
                              "U  1 - 2  n = 2\n# later\nm\nM  2001:01 - 2001:02  n = 2"));
  // Two series of two floats: 2 * 2 * 4 = 16 bytes.
  ASSERT_TRUE(write_text_file(base + ".bin", std::string(16, '\0')));
  int err = 0;
  DbWrapper *dw = read_native_db(base.c_str(), &err);
  ASSERT_NE(dw, nullptr) << vemzo_errmsg_get();
  ASSERT_EQ(dw->nv, 2);
  // The single Latin-1 byte e9 comes back as its UTF-8 pair c3 a9.
  EXPECT_STREQ(dw->sinfo[0].descrip, "caf\xc3\xa9 data");
  EXPECT_EQ(dw->sinfo[0].undated, 1);
  EXPECT_EQ(dw->sinfo[1].pd, 12);
  // The first series fills 2 * 4 = 8 bytes; the comment line between the entries adds nothing to
  // the offset.
  EXPECT_EQ(dw->sinfo[1].offset, 8);
  dbwrapper_destroy(dw);
}

TEST(NativeDb, RefusesWhatItCannotStoreWithoutWritingAnything) {
  const std::string dir = make_test_dir("ndb_refuse");
  const std::string db = dir + "/r";
  // 1e39 is a finite double but lies above the largest float, about 3.4e38, so it has no finite
  // 4-byte form.
  auto big = quarterly({{1, 1e39}});
  EXPECT_EQ(write_db_data(db.c_str(), nullptr, 0, big.get()), E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("x1"), std::string::npos);

  DatasetPtr w(create_new_dataset(2, 3, 0));
  ASSERT_EQ(simple_set_obs(w.get(), 52, "2020-01-06", vemzo_opt('T')), 0) << vemzo_errmsg_get();
  EXPECT_EQ(write_db_data(db.c_str(), nullptr, 0, w.get()), E_PDWRONG);
  // Both refusals came before any file was created.
  EXPECT_EQ(entries_in(dir), 0);

  // a read-only index stops the write before either file changes
  auto a = quarterly({{1, 2}});
  ASSERT_EQ(write_db_data(db.c_str(), nullptr, 0, a.get()), 0);
  const std::string idx = slurp(db + ".idx"), bin = slurp(db + ".bin");
  // Mode 0444 takes write permission from everyone, the owner included.
  ASSERT_EQ(chmod((db + ".idx").c_str(), 0444), 0);
  auto b = quarterly({{1, 2}, {3, 4}});
  // x2 is not in the database yet, so this write cannot fail with E_EXISTS and the refusal is due
  // to the read-only index.
  const int only2[] = {1, 2};
  EXPECT_EQ(write_db_data(db.c_str(), only2, 0, b.get()), E_FOPEN);
  EXPECT_EQ(db_is_writable(db.c_str()), 0);
  EXPECT_EQ(slurp(db + ".idx"), idx);
  EXPECT_EQ(slurp(db + ".bin"), bin);
  EXPECT_EQ(entries_in(dir), 2);
}

TEST(NativeDb, StoreWithTheDatabaseOptionAndTheCurrentDatabase) {
  const std::string dir = make_test_dir("ndb_store");
  const std::string db = dir + "/s.bin";
  DatasetPtr d(create_new_dataset(2, 3, 0)); // undated
  strcpy(d->series_names[1], "y");
  // The values 0.5, 1.5 and 2.5 are exact as floats and can be compared directly after the round
  // trip.
  for (int t = 0; t < 3; t++) {
    d->values[1][t] = t + 0.5;
  }
  // Observations count from 0, so the sample now leaves out the first one. Undated labels count
  // from 1, which makes the stored range 2 - 3 with n = 2.
  d->sample_first = 1;
  ASSERT_EQ(write_data(db.c_str(), nullptr, d.get(), vemzo_opt('D'), 0), 0) << vemzo_errmsg_get();
  EXPECT_EQ(slurp(dir + "/s.idx"), "y\nU  2 - 3  n = 2\n");
  EXPECT_EQ(fetch(db, 0), (std::vector<double>{1.5, 2.5}));

  ASSERT_EQ(set_db_name((dir + "/s").c_str(), DB_NATIVE, nullptr), 0) << vemzo_errmsg_get();
  // The database was chosen by its bare name, and the name reported has ".bin" added.
  EXPECT_EQ(std::string(get_db_name()), db);
  EXPECT_EQ(get_db_kind(), DB_NATIVE);
  EXPECT_NE(set_db_name((dir + "/none").c_str(), DB_NATIVE, nullptr), 0);
  EXPECT_EQ(std::string(get_db_name()), db); // a failed choice keeps the current one
  // A null name clears the choice, which otherwise outlives the call; the name then reads as an
  // empty string.
  EXPECT_EQ(set_db_name(nullptr, DB_NATIVE, nullptr), 0);
  EXPECT_STREQ(get_db_name(), "");
}

} // namespace
