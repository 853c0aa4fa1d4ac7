// Delimited text of unusual shape: very wide lines, lines too wide to take,
// and compressed lines that would fill the memory. Work and memory must
// follow the size of the data, and a refusal must name the file.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

#include "libvemzo/dataset/dataset_internal.h"
#include "tests/libvemzo/child_run.h"
#include "tests/libvemzo/datafiles/datafiles_test_util.h"
#include "tests/support/test_support.h"

namespace {

// One line of k fields "<i>.5" (no header: the names are made).
std::string wide_line(size_t k) {
  std::string s;
  s.reserve(k * 8);
  for (size_t i = 0; i < k; i++) {
    if (i > 0) {
      s += ',';
    }
    s += std::to_string(i % 1000);
    s += ".5";
  }
  s += '\n';
  return s;
}

std::string pending_message() {
  const char *m = vemzo_errmsg_get();
  return m != nullptr ? m : "";
}

TEST(CsvBounds, AVeryWideLineIsReadInMemoryNearItsSize) {
  const size_t k = 300000;
  std::string text = wide_line(k);
  std::string path = make_test_dir("csvwide") + "/wide.csv";
  ASSERT_TRUE(write_text_file(path, text));

  int err = 0;
  vemzo::DatasetPtr d(csv_read_dataset(path.c_str(), nullptr, 0, nullptr, &err));
  ASSERT_TRUE(d) << pending_message();
  ASSERT_EQ(d->series_count, static_cast<int>(k) + 1);
  ASSERT_EQ(d->obs_count, 1);
  for (size_t j : {size_t(0), size_t(1), size_t(999), size_t(123456), k - 1}) {
    EXPECT_EQ(d->values[j + 1][0], static_cast<double>(j % 1000) + 0.5) << "column " << j;
  }
  EXPECT_EQ(current_series_index(d.get(), "v300000"), static_cast<int>(k));

  if (!memory_checks_possible) {
    GTEST_SKIP() << "peak memory is not measured under the sanitizers";
  }
  // Every column costs a few hundred bytes of bookkeeping in the dataset; a
  // block of rows reserved per column (8 KB each) would take gigabytes.
  ChildResult base = run_in_child([] { return 0; });
  ChildResult r = run_in_child([&] {
    int e = 0;
    Dataset *x = csv_read_dataset(path.c_str(), nullptr, 0, nullptr, &e);
    bool ok = x != nullptr && x->series_count == static_cast<int>(k) + 1;
    destroy_dataset(x);
    return ok ? 0 : 1;
  });
  ASSERT_EQ(r.status, 0);
  long used_mb = (r.peak_kb - base.peak_kb) / 1024;
  RecordProperty("peak_mb", static_cast<int>(used_mb));
  EXPECT_LT(used_mb, 300) << "peak for a " << text.size() / 1024 << " KiB line of " << k
                          << " columns";
}

TEST(CsvBounds, NamingManyColumnsDoesNotScanTheNames) {
  const int k = 30000;
  std::string head, row;
  for (int j = 0; j < k; j++) {
    head += (j ? "," : "") + std::string("c") + std::to_string(j);
    row += (j ? ",1" : "1");
  }
  std::string text = head + "\n" + row + "\n" + row + "\n";
  long long before = series_name_compare_count();
  int err = 0;
  vemzo::DatasetPtr d(
      csv_read_buffer(text.data(), text.size(), "many.csv", nullptr, 0, nullptr, &err));
  ASSERT_TRUE(d) << pending_message();
  EXPECT_EQ(d->series_count, k + 1);
  EXPECT_EQ(current_series_index(d.get(), "c29999"), k);
  EXPECT_LT(series_name_compare_count() - before, 4LL * k);
}

TEST(CsvBounds, DuplicateHeadingsGetSuffixesInOnePass) {
  // The same heading 5000 times: each needs a fresh suffix, found without
  // trying all the earlier ones.
  std::string head, row;
  for (int j = 0; j < 5000; j++) {
    head += j ? ",x" : "x";
    row += j ? ",2" : "2";
  }
  std::string text = head + "\n" + row + "\n";
  int err = 0;
  vemzo::DatasetPtr d(
      csv_read_buffer(text.data(), text.size(), "dups.csv", nullptr, 0, nullptr, &err));
  ASSERT_TRUE(d) << pending_message();
  EXPECT_EQ(std::string(series_get_name(d.get(), 1)), "x");
  EXPECT_EQ(std::string(series_get_name(d.get(), 2)), "x_2");
  EXPECT_EQ(std::string(series_get_name(d.get(), 5000)), "x_5000");
}

TEST(CsvBounds, ALineWithTooManyFieldsIsRefusedEarly) {
  std::string text = "a\n";
  const size_t cap = 1u << 20; // the documented column limit
  text.reserve(2 * (cap + 8));
  for (size_t i = 0; i <= cap; i++) {
    text += i ? ",1" : "1";
  }
  text += '\n';
  std::string path = make_test_dir("csvtoowide") + "/toowide.csv";
  ASSERT_TRUE(write_text_file(path, text));
  int err = 0;
  vemzo::DatasetPtr d(csv_read_dataset(path.c_str(), nullptr, 0, nullptr, &err));
  EXPECT_FALSE(d);
  EXPECT_EQ(err, E_DATA);
  EXPECT_NE(pending_message().find("toowide.csv, line 2: more than 1048576 columns"),
            std::string::npos)
      << pending_message();
}

// A small gzip file whose one line inflates to 100 MB.
std::string write_line_bomb(const std::string &dir) {
  std::string path = dir + "/bomb.csv.gz";
  gzFile gz = gzopen(path.c_str(), "wb9");
  EXPECT_NE(gz, nullptr);
  std::string chunk(1 << 20, '7');
  gzputs(gz, "x\n");
  for (int i = 0; i < 100; i++) {
    gzwrite(gz, chunk.data(), static_cast<unsigned>(chunk.size()));
  }
  gzputs(gz, "\n");
  gzclose(gz);
  return path;
}

TEST(CsvBounds, RunningOutOfMemoryIsAnErrorNamingTheFile) {
  if (!memory_checks_possible) {
    GTEST_SKIP() << "memory limits do not hold under the sanitizers";
  }
  std::string path = write_line_bomb(make_test_dir("csvbomb"));
  // 160 MB is short of what the line needs; the reader must say so and
  // not abort.
  ChildResult r = run_in_child(
      [&] {
        int e = 0;
        Dataset *x = csv_read_dataset(path.c_str(), nullptr, 0, nullptr, &e);
        destroy_dataset(x);
        std::string m = pending_message();
        fprintf(stderr, "message: %s\n", m.c_str());
        return x == nullptr && e == E_ALLOC && m.find("bomb.csv.gz") != std::string::npos ? 0 : 1;
      },
      160);
  EXPECT_EQ(r.status, 0) << "exit status (128 + signal when it died)";
}

} // namespace
