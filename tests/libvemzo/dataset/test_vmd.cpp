// The native data files: round trips of .vmd and .vmdb with every attribute
// read back bit for bit, atomic writes, and a table of broken files.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <sys/resource.h>

#include <glib.h>

#include "tests/support/test_support.h"
#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"
#include "vemzo/vmdfile.h"

namespace {

// A NaN compares unequal to itself, so tests on missing values go through same_bits or std::isnan
// and not through ==.
constexpr double NA = std::numeric_limits<double>::quiet_NaN();

using DatasetPtr = vemzo::DatasetPtr;

// Comparing the bytes tells -0.0 from 0.0, which == would call equal. Two NaNs count as the same
// whatever their payload bits, since a missing value only has to come back as missing.
bool same_bits(double a, double b) {
  return memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// A quarterly dataset with every attribute the formats carry and values that
// test the number text: NaN, -0, subnormals, extremes, infinities.
Dataset *rich_dataset() {
  // The caller owns the returned dataset and should wrap it in a DatasetPtr. Series 0 stays as
  // create_new_dataset made it; the tests' own data start at series 1.
  Dataset *d = create_new_dataset(4, 12, 0);
  EXPECT_EQ(simple_set_obs(d, 4, "1990:1", vemzo_opt('T')), 0);
  strcpy(d->series_names[1], "x");
  strcpy(d->series_names[2], "city");
  strcpy(d->series_names[3], "x_1");
  const double xs[12] = {0.1,
                         NA,
                         -0.0,
                         4.9406564584124654e-324, // smallest subnormal
                         2.2250738585072009e-308, // largest subnormal
                         1.7976931348623157e308,  // largest double
                         -1e300,
                         1.0 / 3.0,
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         123456789012345678.0,
                         -2.5e-10};
  // Series 3 is x moved down one row, in line with the parent and lag set below: row 0 is missing
  // and row t holds xs[t - 1]. As xs[1] is NA, row 2 of x_1 is missing too.
  for (int t = 0; t < 12; t++) {
    d->values[1][t] = xs[t];
    d->values[3][t] = t == 0 ? NA : xs[t - 1];
  }
  // Eleven of the twelve rows hold a string, seven of them distinct, and the null at row 3 stands
  // for a missing one. Markup characters, quotes, a newline, a tab, outer spaces and a non-ASCII
  // letter each need care in an XML file.
  const char *cities[12] = {"Zürich",     "a&b<c>",     "Zürich",    nullptr,
                            "say \"hi\"", "two\nlines", "tab\there", "a&b<c>",
                            "  spaced  ", "Zürich",     "x",         "x"};
  EXPECT_EQ(series_set_string_vals_from_obs(d, 2, cities), 0);
  series_set_label(d, 1, "GDP, \"real\" & <adjusted>\nsecond line\twith tab");
  series_set_display_name(d, 1, "Real GDP");
  series_set_compact_method(d, 1, COMPACT_SUM);
  series_set_orig_pd(d, 1, 1);
  series_set_label(d, 3, "x lagged once");
  series_set_parent_id(d, 3, 1);
  series_set_lag(d, 3, 1);
  series_set_transform(d, 3, 49);
  series_set_flag(d, 3,
                  SERIES_HIDDEN | SERIES_GENERATED | SERIES_DISCRETE | SERIES_CODED |
                      SERIES_MIDAS_ANCHOR);
  series_set_midas_period(d, 3, 3);
  series_set_midas_freq(d, 3, 12);
  series_set_compact_method(d, 3, COMPACT_SPREAD);
  // Row t gets the marker numbered t + 1, so row 2 is q<3>&". WritesTheSampleAndChosenSeries looks
  // for that text at the start of its sample, so a change here must be made there as well.
  for (int t = 0; t < 12; t++) {
    char m[OBSLEN];
    snprintf(m, sizeof m, "q<%d>&\"", t + 1);
    dataset_set_obs_marker(d, t, m);
  }
  // An XML parser turns a raw CR LF pair into a single LF, so the \r comes back only if the writer
  // escapes it.
  dataset_set_description(d, "Made for tests.\r\nLine two & <three>\n");
  dataset_set_mapfile(d, "maps/regions.geojson");
  return d;
}

// The ASSERT macros need a void function and leave only this helper, so the calling test goes on
// after a mismatch. The null and size checks come first because the loops below index b with the
// counts of a.
void expect_same(const Dataset *a, const Dataset *b) {
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(a->series_count, b->series_count);
  ASSERT_EQ(a->obs_count, b->obs_count);
  EXPECT_EQ(a->frequency, b->frequency);
  EXPECT_EQ(a->structure, b->structure);
  EXPECT_TRUE(same_bits(a->start_number, b->start_number))
      << a->start_number << " " << b->start_number;
  EXPECT_STREQ(a->start_label, b->start_label);
  EXPECT_STREQ(a->end_label, b->end_label);
  EXPECT_EQ(a->marker_kind, b->marker_kind);
  EXPECT_EQ(a->panel_time_frequency, b->panel_time_frequency);
  EXPECT_TRUE(same_bits(a->panel_time_start, b->panel_time_start));
  // A null text and an empty one count as equal here and in the next two checks. EXPECT_STREQ
  // alone would report null against "" as different.
  EXPECT_STREQ(a->description ? a->description : "", b->description ? b->description : "");
  EXPECT_STREQ(a->map_file ? a->map_file : "", b->map_file ? b->map_file : "");
  EXPECT_STREQ(a->panel_groups_name ? a->panel_groups_name : "",
               b->panel_groups_name ? b->panel_groups_name : "");
  for (int v = 0; v < a->series_count; v++) {
    SCOPED_TRACE(a->series_names[v]);
    EXPECT_STREQ(a->series_names[v], b->series_names[v]);
    // This covers string-valued series too: their values are codes into the string table. With the
    // table compared entry by entry further down, a reader that renumbered the strings would fail
    // even if each row still showed the right text.
    for (int t = 0; t < a->obs_count; t++) {
      EXPECT_TRUE(same_bits(a->values[v][t], b->values[v][t]))
          << "t=" << t << ": " << a->values[v][t] << " vs " << b->values[v][t];
    }
    EXPECT_STREQ(series_get_label(a, v), series_get_label(b, v));
    EXPECT_STREQ(series_get_display_name(a, v), series_get_display_name(b, v));
    EXPECT_EQ(series_get_parent_id(a, v), series_get_parent_id(b, v));
    EXPECT_EQ(series_get_lag(a, v), series_get_lag(b, v));
    EXPECT_EQ(series_get_transform(a, v), series_get_transform(b, v));
    EXPECT_EQ(series_get_flags(a, v), series_get_flags(b, v));
    EXPECT_EQ(series_get_compact_method(a, v), series_get_compact_method(b, v));
    EXPECT_EQ(series_get_orig_pd(a, v), series_get_orig_pd(b, v));
    EXPECT_EQ(series_get_midas_period(a, v), series_get_midas_period(b, v));
    EXPECT_EQ(series_get_midas_freq(a, v), series_get_midas_freq(b, v));
    ASSERT_EQ(is_string_valued(a, v), is_string_valued(b, v));
    if (is_string_valued(a, v)) {
      int na = 0, nb = 0;
      const char **sa = series_get_string_vals(a, v, &na, 0);
      const char **sb = series_get_string_vals(b, v, &nb, 0);
      // Stops here when the tables differ in length, since the loop reads sb up to the count of
      // sa.
      ASSERT_EQ(na, nb);
      for (int i = 0; i < na; i++) {
        EXPECT_STREQ(sa[i], sb[i]);
      }
    }
  }
  if (a->marker_kind != MARKERS_NONE) {
    for (int t = 0; t < a->obs_count; t++) {
      EXPECT_STREQ(a->obs_markers[t], b->obs_markers[t]) << t;
    }
  }
}

// The caller owns the result. Without err, a null result fails the test and prints the library's
// message; with err, the code is handed over and a null result is left for the caller to judge.
Dataset *read_back(const std::string &path, int *err = nullptr) {
  int e = 0;
  Dataset *d = vemzo_read_native(path.c_str(), 0, nullptr, &e);
  if (err != nullptr) {
    *err = e;
  }
  EXPECT_TRUE(d != nullptr || err != nullptr) << vemzo_errmsg_get();
  return d;
}

// One way of writing a file. gzip matters for .vmd only, as write_as does not look at it for
// .vmdb, where level alone sets the compression.
struct Format {
  const char *suffix;
  bool gzip;
  int level;
};
const Format formats[] = {{".vmd", false, 0},
                          {".vmd", true, 0},
                          {".vmd", true, 9},
                          {".vmdb", false, 0},
                          {".vmdb", false, 9}};

// A null list writes the whole set of series. Otherwise list[0] is the number of ids that follow,
// so {1, 1} means one series, number 1. The level is passed on for plain .vmd as well, where it
// has no effect on the text.
int write_as(const Format &f, const std::string &path, const Dataset *d,
             const int *list = nullptr) {
  if (std::string(f.suffix) == ".vmdb") {
    return vemzo_write_vmdb(path.c_str(), list, d, 0, f.level);
  }
  return vemzo_write_vmd(path.c_str(), list, d, f.gzip ? vemzo_opt('Z') : 0, f.level);
}

// Gives names such as ".vmd gzip level 9" for SCOPED_TRACE, so a failure inside a loop over the
// formats shows which one it belongs to.
std::string fmt_name(const Format &f) {
  return std::string(f.suffix) + (f.gzip ? " gzip" : "") + " level " + std::to_string(f.level);
}

} // namespace

TEST(NativeFiles, RoundTripEveryAttribute) {
  DatasetPtr d(rich_dataset());
  std::string dir = make_test_dir("vmd");
  for (const auto &f : formats) {
    SCOPED_TRACE(fmt_name(f));
    // The pointer difference is the index of f in formats, giving rich0.vmd, rich1.vmd and so on
    // up to rich4.vmdb. It works only while the loop variable is a reference; a copy would not lie
    // inside the array.
    std::string path = dir + "/rich" + std::to_string(&f - formats) + f.suffix;
    ASSERT_EQ(write_as(f, path, d.get()), 0) << vemzo_errmsg_get();
    EXPECT_EQ(vemzo_file_is_vmdb(path.c_str()), std::string(f.suffix) == ".vmdb");
    DatasetPtr back(read_back(path));
    // The writer drops control characters other than tab, LF and CR; none
    // are in the rich dataset, so everything comes back as it was.
    expect_same(d.get(), back.get());
  }
}

TEST(NativeFiles, GzipLevelsCompressAndPlainStaysText) {
  DatasetPtr d(create_new_dataset(2, 2000, 0));
  for (int t = 0; t < 2000; t++) {
    // The values repeat every seven rows, which gives level 9 the redundancy that the tenfold size
    // check below relies on.
    d->values[1][t] = t % 7;
  }
  std::string dir = make_test_dir("gz");
  std::string p0 = dir + "/plain.vmd", z0 = dir + "/z0.vmd", z9 = dir + "/z9.vmd";
  // Level 9 without the Z option must still give plain text, which the check for <?xml confirms.
  ASSERT_EQ(vemzo_write_vmd(p0.c_str(), nullptr, d.get(), 0, 9), 0);
  ASSERT_EQ(vemzo_write_vmd(z0.c_str(), nullptr, d.get(), vemzo_opt('Z'), 0), 0);
  ASSERT_EQ(vemzo_write_vmd(z9.c_str(), nullptr, d.get(), vemzo_opt('Z'), 9), 0);
  std::string plain, g0, g9;
  ASSERT_TRUE(read_text_file(p0, plain));
  ASSERT_TRUE(read_text_file(z0, g0));
  ASSERT_TRUE(read_text_file(z9, g9));
  EXPECT_EQ(plain.compare(0, 5, "<?xml"), 0);
  // A gzip stream starts with the bytes 0x1f 0x8b. The casts matter because plain char may be
  // signed, and 0x8b would then compare as a negative number.
  EXPECT_EQ(static_cast<unsigned char>(g0[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(g9[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(g9[1]), 0x8b);
  EXPECT_GT(g0.size(), plain.size());      // level 0 stores
  EXPECT_LT(g9.size() * 10, plain.size()); // level 9 compresses this well
  // All three names end in .vmd, so the reader has to tell compressed from plain by the contents.
  for (const auto &p : {p0, z0, z9}) {
    DatasetPtr back(read_back(p));
    expect_same(d.get(), back.get());
  }
}

TEST(NativeFiles, PanelDailyAndCrossSectionStructures) {
  std::string dir = make_test_dir("struct");
  // A panel of 3 units and 4 periods with a time dimension and unit names.
  DatasetPtr panel(create_new_dataset(3, 12, 0));
  ASSERT_EQ(simple_set_obs(panel.get(), 4, "1:1", vemzo_opt('S')), 0);
  panel->panel_time_frequency = 1;
  panel->panel_time_start = 2001;
  strcpy(panel->series_names[1], "y");
  strcpy(panel->series_names[2], "unit");
  const char *units[12] = {"Ann", "Ann", "Ann", "Ann", "Bo", "Bo",
                           "Bo",  "Bo",  "Cy",  "Cy",  "Cy", "Cy"};
  ASSERT_EQ(series_set_string_vals_from_obs(panel.get(), 2, units), 0);
  set_panel_groups_name(panel.get(), "unit");
  for (int t = 0; t < 12; t++) {
    panel->values[1][t] = t * 1.5;
  }
  // Dated daily data with gaps: the dates become the markers.
  DatasetPtr daily(create_new_dataset(2, 10, 0));
  ASSERT_EQ(simple_set_obs(daily.get(), 5, "2020-03-16", vemzo_opt('T')), 0);
  for (int t = 0; t < 10; t++) {
    // The rows run over weekdays from Monday 16 March, so t = 2 is the 18th and t = 6 is Tuesday
    // the 24th. Dropping these two leaves eight rows that no regular 5-day calendar can describe.
    daily->values[1][t] = (t == 2 || t == 6) ? NA : t;
  }
  ASSERT_EQ(restrict_sample(nullptr, nullptr, daily.get(), nullptr, vemzo_opt('M') | vemzo_opt('T'),
                            nullptr, nullptr),
            0);
  // Checks the setup: with any other marker kind the round trip below would not exercise dates
  // held as markers.
  ASSERT_EQ(daily->marker_kind, MARKERS_DAILY_DATES);
  // An undated dataset with markers.
  DatasetPtr cs(create_new_dataset(2, 3, 1));
  dataset_set_obs_marker(cs.get(), 0, "Alpha");
  dataset_set_obs_marker(cs.get(), 1, "Beta");
  dataset_set_obs_marker(cs.get(), 2, "Gamma");
  for (const auto &f : formats) {
    SCOPED_TRACE(fmt_name(f));
    // The three DatasetPtr objects keep ownership and the loop only borrows. Each write goes to
    // the same path for a given suffix, so it also replaces the file left by the one before.
    for (Dataset *d : {panel.get(), daily.get(), cs.get()}) {
      std::string path = dir + "/s" + f.suffix;
      ASSERT_EQ(write_as(f, path, d), 0) << vemzo_errmsg_get();
      DatasetPtr back(read_back(path));
      expect_same(d, back.get());
    }
  }
}

TEST(NativeFiles, WritesTheSampleAndChosenSeries) {
  DatasetPtr d(rich_dataset());
  // Quarters 1990:3 to 1991:2 are rows 2 to 5 of the twelve, hence the four observations expected
  // below. The writer has to follow the current sample and not the full length.
  ASSERT_EQ(set_sample("1990:3", "1991:2", d.get(), 0), 0);
  std::string dir = make_test_dir("range");
  int list[] = {1, 1}; // x only
  for (const auto &f : formats) {
    SCOPED_TRACE(fmt_name(f));
    std::string path = dir + "/r" + f.suffix;
    ASSERT_EQ(write_as(f, path, d.get(), list), 0);
    DatasetPtr back(read_back(path));
    ASSERT_EQ(back->obs_count, 4);
    // Series 0 comes back along with x although the list does not name it.
    ASSERT_EQ(back->series_count, 2);
    EXPECT_STREQ(back->start_label, "1990:3");
    EXPECT_STREQ(back->end_label, "1991:2");
    // Row 2 of x, the first in the sample, is -0.0; a plain == would also accept 0.0.
    EXPECT_TRUE(same_bits(back->values[1][0], -0.0));
    EXPECT_STREQ(back->obs_markers[0], "q<3>&\"");
  }
  char **names = nullptr;
  int count = 0;
  int all[] = {3, 1, 2, 3};
  std::string path = dir + "/names.vmd";
  ASSERT_EQ(vemzo_write_vmd(path.c_str(), all, d.get(), 0, 0), 0);
  ASSERT_EQ(vemzo_read_vmd_varnames(path.c_str(), &names, &count), 0) << vemzo_errmsg_get();
  // The names cover only the listed series, without series 0, unlike series_count above. So
  // names[0] is x and names[1] is city.
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(names[1], "city");
  g_strfreev(names);
  // Starts at a value that is not success, so the check for 0 passes only if the call sets it.
  int err = -1;
  char *desc = vemzo_get_vmd_description(path.c_str(), &err);
  EXPECT_EQ(err, 0);
  EXPECT_STREQ(desc, d->description);
  g_free(desc);
  // The dataset has series 0 to 3, so id 9 is out of range and the write is refused.
  int bad[] = {1, 9};
  EXPECT_EQ(vemzo_write_vmd(path.c_str(), bad, d.get(), 0, 0), E_DATA);
}

// A write that fails half way (the file-size limit stops it) leaves the old
// file as it was and no temporary file behind.
TEST(NativeFiles, FailedWriteLeavesOldFileWhole) {
  std::string dir = make_test_dir("atomic");
  DatasetPtr small(create_new_dataset(2, 3, 0));
  DatasetPtr big(create_new_dataset(3, 200000, 0));
  // Two columns of 200000 doubles take 3200000 bytes in binary form, far over the 65536 byte limit
  // set below, so the write is sure to be stopped part of the way.
  for (int t = 0; t < 200000; t++) {
    big->values[1][t] = t * 0.1;
    big->values[2][t] = 1.0 / (t + 1);
  }
  for (const char *suffix : {".vmd", ".vmdb"}) {
    std::string path = dir + "/data" + suffix;
    ASSERT_EQ(vemzo_write_native(path.c_str(), nullptr, small.get(), 0, 0), 0);
    std::string before;
    ASSERT_TRUE(read_text_file(path, before));
    // By default, going over the file-size limit raises SIGXFSZ and ends the process. With the
    // signal ignored, the write call fails with an error that the library can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old_lim;
    getrlimit(RLIMIT_FSIZE, &old_lim);
    struct rlimit lim = old_lim;
    // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary process may
    // raise the soft one again afterwards.
    lim.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    int err = vemzo_write_native(path.c_str(), nullptr, big.get(), 0, 0);
    // Restored before any check, so that neither a failure report nor a later test runs under the
    // small limit.
    setrlimit(RLIMIT_FSIZE, &old_lim);
    EXPECT_EQ(err, E_FOPEN) << suffix;
    std::string after;
    ASSERT_TRUE(read_text_file(path, after));
    EXPECT_EQ(before, after) << suffix;
    // Both suffixes share the directory and .vmd is tried first, so one file is expected in the
    // first round and two in the second. Any further entry is a leftover.
    EXPECT_EQ(entries_in(dir), std::string(suffix) == ".vmd" ? 1 : 2)
        << "a temporary file was left behind";
  }
}

TEST(NativeFiles, ReadIntoDatasetInUseAppendsOrReplaces) {
  std::string dir = make_test_dir("readvmd");
  DatasetPtr a(create_new_dataset(2, 4, 0));
  ASSERT_EQ(simple_set_obs(a.get(), 1, "2000", vemzo_opt('T')), 0);
  strcpy(a->series_names[1], "gdp");
  for (int t = 0; t < 4; t++) {
    a->values[1][t] = 100 + t;
  }
  std::string path = dir + "/a.vmd";
  ASSERT_EQ(vemzo_write_vmd(path.c_str(), nullptr, a.get(), 0, 0), 0);

  // Reading into an empty dataset makes it a full copy of the file. From here on the variable
  // named empty holds the data of a.
  DatasetPtr empty(datainfo_new());
  ASSERT_EQ(vemzo_read_vmd(path.c_str(), empty.get(), 0, nullptr), 0);
  expect_same(a.get(), empty.get());

  // A second read appends: same years, so the series is filled, not doubled.
  DatasetPtr b(create_new_dataset(2, 2, 0));
  // The dataset in use covers 2000 to 2003 and this one 2003 to 2004. The shared year takes the
  // file's value, 999 in place of 103, and 2004 is added with 104, which gives five observations.
  ASSERT_EQ(simple_set_obs(b.get(), 1, "2003", vemzo_opt('T')), 0);
  strcpy(b->series_names[1], "gdp");
  b->values[1][0] = 999;
  b->values[1][1] = 104;
  std::string pathb = dir + "/b.vmdb";
  ASSERT_EQ(vemzo_write_vmdb(pathb.c_str(), nullptr, b.get(), 0, 6), 0);
  // vemzo_read_vmd takes a .vmdb file too.
  ASSERT_EQ(vemzo_read_vmd(pathb.c_str(), empty.get(), 0, nullptr), 0);
  ASSERT_EQ(empty->obs_count, 5);
  EXPECT_STREQ(empty->end_label, "2004");
  EXPECT_EQ(empty->values[1][3], 999);
  EXPECT_EQ(empty->values[1][4], 104);

  // A failed read leaves the dataset in use untouched.
  std::string broken = dir + "/broken.vmd";
  // The text breaks off inside the root element's start tag, so the parser fails before any data
  // are seen.
  ASSERT_TRUE(write_text_file(broken, "<?xml version=\"1.0\"?>\n<vemzo-data n=\"2\""));
  EXPECT_EQ(vemzo_read_vmd(broken.c_str(), empty.get(), 0, nullptr), E_DATA);
  EXPECT_EQ(empty->obs_count, 5);
  EXPECT_EQ(empty->values[1][0], 100);
}

// Broken files: each gives a clean error whose message names the file and
// says where or what is wrong; none crashes or allocates from a bad count.
TEST(NativeFiles, BrokenFilesTable) {
  struct Case {
    const char *fixture;
    int err;
    const char *in_message;
  };
  const Case cases[] = {
      {"cut-short.vmd", E_DATA, "line 10: malformed XML: the document is cut short"},
      {"bad-number.vmd", E_DATA, "line 9: observation 2, series b: bad number '1.2.3'"},
      {"wrong-count.vmd", E_DATA, "found 2 observations, 3 declared"},
      {"too-few-values.vmd", E_DATA, "has 1 values, 2 expected"},
      {"series-count.vmd", E_DATA, "variables count"},
      {"bad-string-code.vmd", E_DATA, "not a string code"},
      {"huge-count.vmd", E_DATA, "line 2: the observation count"},
      {"doctype.vmd", E_DATA, "document type"},
      {"bad-start.vmd", E_DATA, "invalid calendar"},
      {"not-xml.vmd", E_DATA, "malformed XML"},
      {"empty.vmd", E_DATA, "the file is empty"},
      {"huge-count.vmdb", E_DATA, "series/1.bin holds 16 bytes"},
      {"lying-size.vmdb", E_DATA, "series/1.bin"},
      {"no-header.vmdb", E_DATA, "header.xml is missing"},
      {"no-such-file.vmd", E_FOPEN, "no such file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fixture);
    std::string path = fixture_path(std::string("dataset/") + c.fixture);
    // Clears what the previous case left, so the message checked below can only come from this
    // read.
    vemzo_error_clear();
    int err = 0;
    Dataset *d = vemzo_read_native(path.c_str(), 0, nullptr, &err);
    EXPECT_EQ(d, nullptr);
    destroy_dataset(d);
    EXPECT_EQ(err, c.err);
    std::string msg = vemzo_errmsg_get();
    EXPECT_NE(msg.find(c.fixture), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.in_message), std::string::npos) << msg;
  }
}

// Files cut at every length, and a flipped byte in a stored column: always a
// clean error, never a crash or a wrong dataset.
TEST(NativeFiles, TruncatedAndCorruptFiles) {
  DatasetPtr d(rich_dataset());
  std::string dir = make_test_dir("trunc");
  for (const auto &f : formats) {
    SCOPED_TRACE(fmt_name(f));
    std::string good = dir + "/good" + f.suffix;
    ASSERT_EQ(write_as(f, good, d.get()), 0);
    std::string bytes;
    ASSERT_TRUE(read_text_file(good, bytes));
    std::string cut = dir + "/cut" + f.suffix;
    // Takes roughly a hundred evenly spaced lengths: a file of 9700 bytes gets a step of 100 and
    // cuts at 0, 100 and so on up to 9600. The lower bound of 1 keeps the loop moving for files
    // under 97 bytes. The full length is left out, since that file is good.
    size_t step = std::max<size_t>(1, bytes.size() / 97);
    for (size_t len = 0; len < bytes.size(); len += step) {
      ASSERT_TRUE(write_text_file(cut, bytes.substr(0, len)));
      int err = 0;
      Dataset *back = vemzo_read_native(cut.c_str(), 0, nullptr, &err);
      EXPECT_EQ(back, nullptr) << "cut at " << len << " of " << bytes.size();
      destroy_dataset(back);
      EXPECT_TRUE(err == E_DATA || err == E_FOPEN) << err;
      EXPECT_NE(std::string(vemzo_errmsg_get()).find(cut), std::string::npos);
    }
  }
  // A stored (level 0) column whose bytes were changed fails its checksum.
  std::string path = dir + "/flip.vmdb";
  // Level 0 keeps the column uncompressed, so a changed byte is not caught by a decompressor and
  // has to be found by the checksum.
  ASSERT_EQ(vemzo_write_vmdb(path.c_str(), nullptr, d.get(), 0, 0), 0);
  std::string bytes;
  ASSERT_TRUE(read_text_file(path, bytes));
  // In a ZIP file the entry's local header comes before the central directory, which repeats the
  // name, so the first match is the one next to the data. The two bytes just before the name hold
  // the extra field's length, low byte first.
  size_t pos = bytes.find("series/1.bin");
  ASSERT_NE(pos, std::string::npos);
  // The local header's name is followed by its extra field, then the data.
  size_t extra = static_cast<unsigned char>(bytes[pos - 2]) |
                 (static_cast<unsigned char>(bytes[pos - 1]) << 8);
  // Flips a single bit and leaves the sizes as they were, so no length check can notice the
  // change.
  bytes[pos + strlen("series/1.bin") + extra + 5] ^= 0x40; // inside the column's data
  ASSERT_TRUE(write_text_file(path, bytes));
  int err = 0;
  Dataset *back = vemzo_read_native(path.c_str(), 0, nullptr, &err);
  EXPECT_EQ(back, nullptr);
  destroy_dataset(back);
  EXPECT_EQ(err, E_DATA);
}

TEST(NativeFiles, WriteToPrintBuffer) {
  DatasetPtr d(create_new_dataset(2, 2, 0));
  strcpy(d->series_names[1], "v");
  d->values[1][0] = 0.5;
  d->values[1][1] = NA;
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  ASSERT_EQ(vemzo_write_vmd_to_prn(prn, nullptr, d.get()), 0);
  // The std::string copies the text, so it can still be searched after the buffer is destroyed.
  std::string text = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  // A missing value is written as NA. Each row holds only the value of v, so series 0 is not
  // stored in the observations.
  EXPECT_NE(text.find("<obs>0.5</obs>\n<obs>NA</obs>"), std::string::npos) << text;
  // A series with no attributes set is written with its name alone.
  EXPECT_NE(text.find("<variable name=\"v\"/>"), std::string::npos) << text;
}
