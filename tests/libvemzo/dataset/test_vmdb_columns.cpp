// Large .vmdb files: stored columns copied straight from the file must come
// back bit for bit, mixed with compressed ones, and a damaged column must
// give libzip's own error, never a dataset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <zip.h>

#include "tests/support/test_support.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"
#include "vemzo/vmdfile.h"

namespace {

constexpr int NOBS = 400000; // 3.2 MB a column: several pieces each
constexpr int NSERIES = 6;

// Values of every kind: random, missing, signed zeros, infinities, the
// smallest subnormal and the largest double.
double value_at(int v, int t) {
  static std::vector<double> noise = [] {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> nd(0, 1e6);
    std::vector<double> x(static_cast<size_t>(NOBS) * NSERIES);
    for (double &e : x) {
      e = nd(rng);
    }
    return x;
  }();
  switch ((t * 7 + v) % 97) {
  case 0:
    return NAN;
  case 1:
    return -0.0;
  case 2:
    return -std::numeric_limits<double>::infinity();
  case 3:
    return std::numeric_limits<double>::denorm_min();
  case 4:
    return std::numeric_limits<double>::max();
  default:
    return noise[static_cast<size_t>(t) * NSERIES + static_cast<size_t>(v - 1)];
  }
}

Dataset *big_dataset() {
  Dataset *d = create_new_dataset(NSERIES + 1, NOBS, 0);
  for (int v = 1; v <= NSERIES; v++) {
    snprintf(d->series_names[v], VNAMELEN, "s%d", v);
    for (int t = 0; t < NOBS; t++) {
      d->values[v][t] = value_at(v, t);
    }
  }
  return d;
}

// Rewrites one entry of the archive with another compression method.
bool recompress(const std::string &path, const char *entry, zip_int32_t method) {
  int zerr = 0;
  zip_t *za = zip_open(path.c_str(), 0, &zerr);
  if (za == nullptr) {
    return false;
  }
  zip_int64_t idx = zip_name_locate(za, entry, 0);
  bool ok =
      idx >= 0 && zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), method, 1) == 0;
  if (!ok) {
    zip_discard(za);
    return false;
  }
  return zip_close(za) == 0;
}

zip_int32_t method_of(const std::string &path, const char *entry) {
  int zerr = 0;
  zip_t *za = zip_open(path.c_str(), ZIP_RDONLY, &zerr);
  zip_stat_t st;
  zip_stat_init(&st);
  zip_int32_t m = -1;
  if (za != nullptr && zip_stat(za, entry, 0, &st) == 0) {
    m = st.comp_method;
  }
  if (za != nullptr) {
    zip_discard(za);
  }
  return m;
}

TEST(VmdbColumns, LargeFilesComeBackBitForBit) {
  vemzo::DatasetPtr d(big_dataset());
  std::string dir = make_test_dir("vmdbcols");
  struct Case {
    const char *what;
    int level;
    const char *deflated; // an entry then compressed on its own
  };
  const Case cases[] = {{"all stored", 0, nullptr},
                        {"stored with one compressed column", 0, "series/3.bin"},
                        {"all compressed", 1, nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir + "/big.vmdb";
    ASSERT_EQ(vemzo_write_vmdb(path.c_str(), nullptr, d.get(), 0, c.level), 0)
        << vemzo_errmsg_get();
    if (c.deflated != nullptr) {
      ASSERT_TRUE(recompress(path, c.deflated, ZIP_CM_DEFLATE));
      ASSERT_EQ(method_of(path, c.deflated), ZIP_CM_DEFLATE);
      ASSERT_EQ(method_of(path, "series/2.bin"), ZIP_CM_STORE);
    }
    int err = 0;
    vemzo::DatasetPtr back(vemzo_read_native(path.c_str(), 0, nullptr, &err));
    ASSERT_TRUE(back) << vemzo_errmsg_get();
    ASSERT_EQ(back->obs_count, NOBS);
    ASSERT_EQ(back->series_count, NSERIES + 1);
    int diffs = 0;
    for (int v = 1; v <= NSERIES; v++) {
      EXPECT_STREQ(back->series_names[v], d->series_names[v]);
      for (int t = 0; t < NOBS; t++) {
        double want = value_at(v, t), got = back->values[v][t];
        bool same = std::isnan(want) ? std::isnan(got) : memcmp(&want, &got, sizeof got) == 0;
        diffs += !same;
      }
    }
    EXPECT_EQ(diffs, 0);
  }
}

// One byte changed deep inside a stored column (past its first megabyte),
// or in the last column's last value: the read fails with the CRC error.
TEST(VmdbColumns, AChangedByteInAStoredColumnIsACrcError) {
  vemzo::DatasetPtr d(big_dataset());
  std::string dir = make_test_dir("vmdbcrc");
  std::string good = dir + "/good.vmdb";
  ASSERT_EQ(vemzo_write_vmdb(good.c_str(), nullptr, d.get(), 0, 0), 0);
  std::string bytes;
  ASSERT_TRUE(read_text_file(good, bytes));
  struct Case {
    const char *entry;
    size_t into; // bytes into the column's data
  };
  const Case cases[] = {{"series/2.bin", (3u << 20) / 2 + 5},
                        {"series/6.bin", static_cast<size_t>(NOBS) * 8 - 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    // The local header (30 bytes, the name, an extra field) precedes the data.
    size_t at = bytes.find(c.entry);
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(at, 30u);
    const unsigned char *h = reinterpret_cast<const unsigned char *>(bytes.data()) + at - 30;
    size_t extra = h[28] | (h[29] << 8);
    std::string bad = bytes;
    bad[at + strlen(c.entry) + extra + c.into] ^= 0x01;
    std::string path = dir + "/bad.vmdb";
    ASSERT_TRUE(write_text_file(path, bad));
    int err = 0;
    vemzo_error_clear();
    Dataset *back = vemzo_read_native(path.c_str(), 0, nullptr, &err);
    EXPECT_EQ(back, nullptr);
    destroy_dataset(back);
    EXPECT_EQ(err, E_DATA);
    EXPECT_EQ(std::string(vemzo_errmsg_get()), path + ": " + c.entry + ": CRC error");
  }
}

// Many distinct texts, short and long: each string table entry must still
// point at its own text after the table has grown many times.
TEST(VmdbColumns, ManyDistinctTextsComeBackInBothFormats) {
  const int n = 50000;
  vemzo::DatasetPtr d(create_new_dataset(2, n, 0));
  snprintf(d->series_names[1], VNAMELEN, "city");
  std::vector<std::string> texts(n);
  std::vector<const char *> ptrs(n);
  for (int t = 0; t < n; t++) {
    texts[t] = (t % 3 == 0 ? std::string(40, 'x') : std::string()) + "c" + std::to_string(t);
    ptrs[t] = texts[t].c_str();
  }
  ASSERT_EQ(series_set_string_vals_from_obs(d.get(), 1, ptrs.data()), 0);
  std::string dir = make_test_dir("vmdbtexts");
  for (const char *name : {"/t.vmdb", "/t.vmd"}) {
    SCOPED_TRACE(name);
    std::string path = dir + name;
    int werr = std::string(name).ends_with(".vmdb")
                   ? vemzo_write_vmdb(path.c_str(), nullptr, d.get(), 0, 0)
                   : vemzo_write_vmd(path.c_str(), nullptr, d.get(), 0, 0);
    ASSERT_EQ(werr, 0) << vemzo_errmsg_get();
    int err = 0;
    vemzo::DatasetPtr back(vemzo_read_native(path.c_str(), 0, nullptr, &err));
    ASSERT_TRUE(back) << vemzo_errmsg_get();
    ASSERT_TRUE(is_string_valued(back.get(), 1));
    int wrong = 0;
    for (int t = 0; t < n; t++) {
      const char *s = series_get_string_for_obs(back.get(), 1, t);
      wrong += s == nullptr || texts[t] != s;
    }
    EXPECT_EQ(wrong, 0);
  }
}

} // namespace
