// Broken delimited files: each gives an error that names the file and the line
// or column, and the dataset in use is left exactly as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/libvemzo/datafiles/datafiles_test_util.h"
#include "tests/support/test_support.h"
#include "vemzo/datafiles.h"

namespace {

// Gives malformed delimited files to import_csv and csv_read_dataset and checks the error code, a
// fragment of the message, and that a dataset already in memory keeps its contents. The
// parameterised test takes its inputs from one table and writes each as data.csv, the name the
// expected messages begin with. Two separate tests cover a path that does not exist and a file
// that reads well but cannot be joined to the data in use.
struct BrokenCase {
  const char *what;
  // A std::string rather than a char pointer, because the binary and UTF-16 cases hold zero bytes.
  std::string bytes;
  int err;
  const char *message; // expected within the error message
};

class BrokenCsv : public ::testing::TestWithParam<BrokenCase> {};

// A loaded dataset that a failed import must not touch.
Dataset *loaded_dataset() {
  // The 3 counts the constant at index 0, which leaves series 1 and 2 to name and fill.
  Dataset *d = create_new_dataset(3, 4, 0);
  dataset_rename_series(d, 1, "keep1");
  dataset_rename_series(d, 2, "keep2");
  for (int t = 0; t < 4; t++) {
    d->values[1][t] = t + 0.25;
    d->values[2][t] = -t;
  }
  return d;
}

TEST_P(BrokenCsv, FailsCleanlyWithAPreciseMessage) {
  const BrokenCase &c = GetParam();
  std::string dir = make_test_dir("broken");
  std::string path = dir + "/data.csv";
  ASSERT_TRUE(write_text_file(path, c.bytes));

  vemzo::DatasetPtr d(loaded_dataset());
  // Drops any earlier message, so that the text checked below comes from this import.
  vemzo_error_clear();
  int err = import_csv(path.c_str(), d.get(), 0, nullptr);
  EXPECT_EQ(err, c.err) << c.what;
  std::string msg = vemzo_errmsg_get();
  EXPECT_NE(msg.find(c.message), std::string::npos) << c.what << ": got \"" << msg << "\"";

  // The dataset in use is untouched.
  EXPECT_EQ(d->series_count, 3);
  EXPECT_EQ(d->obs_count, 4);
  EXPECT_EQ(series_names(d.get()), (std::vector<std::string>{"keep1", "keep2"}));
  EXPECT_TRUE(same_values(series_values(d.get(), "keep1"), {0.25, 1.25, 2.25, 3.25}));

  // Reading into a new dataset fails the same way and gives nothing.
  int err2 = 0;
  Dataset *nd = csv_read_dataset(path.c_str(), nullptr, 0, nullptr, &err2);
  EXPECT_EQ(nd, nullptr);
  EXPECT_EQ(err2, c.err);
  destroy_dataset(nd);
}

// As 37 is odd, the 600 bytes pass through all 256 byte values at least twice, starting with a
// zero byte at i = 0.
std::string binary_bytes() {
  std::string s = "PK\x03\x04";
  for (int i = 0; i < 600; i++) {
    s.push_back(static_cast<char>((i * 37) & 0xff));
  }
  return s;
}

const BrokenCase broken_cases[] = {
    {"ragged row", "a,b,c,d\n1,2,3,4\n1,2,3,4\n1,2,3,4\n1,2,3,4\n1,2,3,4\n1,2,3\n1,2,3,4\n", E_DATA,
     "data.csv, line 7: expected 4 fields, found 3"},
    {"too many fields", "a,b\n1,2\n1,2,3\n", E_DATA,
     "data.csv, line 3: expected 2 fields, found 3"},
    {"a bad number", "a,b\n1,2\n3,x7\n", E_DATA,
     "data.csv, line 3, column 2 (b): \"x7\" is not a number"},
    {"a number with two points", "year,gdp\n1990,1.5\n1991,1.2.3\n", E_DATA,
     "data.csv, line 3, column 2 (gdp): \"1.2.3\" is not a number"},
    {"an unterminated quote", "a,b\n1,2\n3,\"abc\n4,5\n", E_DATA,
     "data.csv, line 3: a quoted field is not closed"},
    {"text after a closing quote", "name,x\n\"Ann\" Lee,1\n", E_DATA,
     "data.csv, line 2: text follows a closing quote"},
    {"an empty file", "", E_DATA, "data.csv: the file is empty"},
    {"a file with a byte-order mark only", "\xEF\xBB\xBF", E_DATA, "data.csv: the file is empty"},
    {"blank lines only", "\n  \n\r\n", E_DATA, "data.csv: the file is empty"},
    {"a header line only", "a,b,c\n", E_DATA,
     "data.csv: the file holds only a header line and no data"},
    {"a binary file", binary_bytes(), E_DATA, "data.csv: the file holds binary data"},
    {"UTF-16 text",
     std::string("\xFF\xFE"
                 "a\0,\0b\0",
                 8),
     E_ENCODING, "data.csv: the file is UTF-16 text"},
};

INSTANTIATE_TEST_SUITE_P(Table, BrokenCsv, ::testing::ValuesIn(broken_cases));

TEST(BrokenCsvFile, MissingFileNamesThePath) {
  vemzo::DatasetPtr d(loaded_dataset());
  std::string path = make_test_dir("nofile") + "/absent.csv";
  EXPECT_EQ(import_csv(path.c_str(), d.get(), 0, nullptr), E_FOPEN);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("absent.csv"), std::string::npos);
  EXPECT_EQ(d->series_count, 3);
}

TEST(BrokenCsvFile, AFailedAppendLeavesTheDatasetAlone) {
  // The data read fine but cannot be appended (different frequency).
  std::string dir = make_test_dir("badappend");
  std::string a = dir + "/q.csv", b = dir + "/m.csv";
  // One digit after the colon means quarters and two mean months, so the two files have
  // frequencies 4 and 12.
  ASSERT_TRUE(write_text_file(a, "obs,x\n2000:1,1\n2000:2,2\n"));
  ASSERT_TRUE(write_text_file(b, "obs,y\n2000:01,1\n2000:02,2\n2000:03,3\n"));
  vemzo::DatasetPtr d(datainfo_new());
  ASSERT_EQ(import_csv(a.c_str(), d.get(), 0, nullptr), 0);
  EXPECT_NE(import_csv(b.c_str(), d.get(), 0, nullptr), 0);
  EXPECT_EQ(d->frequency, 4);
  EXPECT_EQ(d->obs_count, 2);
  EXPECT_EQ(series_names(d.get()), (std::vector<std::string>{"x"}));
}

} // namespace
