// The description line of a native database index: read from the first line, written as one
// clean line over a new index that replaces the old one only when it is complete.
#include <csignal>
#include <string>

#include <sys/resource.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "vemzo/dbdesc.h"
#include "vemzo/errors.h"

namespace {

// The series part of an index: two entries, each a name line and an information line.
const char *const series_lines = "gdp  Gross domestic product\n"
                                 "Q 1990:1 - 2019:4 n = 120\n"
                                 "cpi  Consumer prices # base 2015\n"
                                 "M 2000:01 - 2019:12 n = 240\n";

std::string described(const std::string &first_line) {
  const std::string dir = make_test_dir("dbdesc_read");
  // a first line without its newline is the whole file
  const bool ended = !first_line.empty() && first_line.back() == '\n';
  EXPECT_TRUE(write_text_file(dir + "/db.idx", ended ? first_line + series_lines : first_line));
  char *d = get_db_description((dir + "/db.bin").c_str());
  std::string out = d != nullptr ? d : "<none>";
  g_free(d);
  return out;
}

} // namespace

TEST(DbDescription, ReadFromTheFirstLineOnly) {
  struct {
    const char *first;
    const char *want;
  } cases[] = {
      {"# Penn World Table\n", "Penn World Table"},
      {"# Penn World Table  \t\n", "Penn World Table"}, // trailing blanks go
      {"#\n", "<none>"},                                // a lone "#" is a comment
      {"# \n", ""},                                     // "#" and a blank: empty, but there
      {"#", "<none>"},
      {"gdp  Gross domestic product\n", "<none>"}, // no comment line at all
      {"#  indented\n", " indented"},              // the text begins at the third character
      {"# Caf\xe9 cr\xe8me\n", "Caf\xc3\xa9 cr\xc3\xa8me"}, // ISO-8859-1 read as such
  };
  for (const auto &c : cases) {
    EXPECT_EQ(described(c.first), c.want) << c.first;
  }
}

TEST(DbDescription, AnyExtensionNamesTheIndexBesideIt) {
  const std::string dir = make_test_dir("dbdesc.ext"); // a dot in the folder is no extension
  ASSERT_TRUE(write_text_file(dir + "/macro.idx", std::string("# Macro data\n") + series_lines));
  for (const char *name : {"/macro.bin", "/macro.idx", "/macro", "/macro.cb"}) {
    char *d = get_db_description((dir + name).c_str());
    ASSERT_NE(d, nullptr) << name;
    EXPECT_STREQ(d, "Macro data");
    g_free(d);
  }
  EXPECT_EQ(get_db_description((dir + "/other.bin").c_str()), nullptr);
}

TEST(DbDescription, WrittenAsOneCleanLineAheadOfTheSeriesLines) {
  struct {
    const char *text;
    const char *line;
  } cases[] = {
      {"  New description  ", "# New description\n"},
      {"two\nlines\r\nand\ta tab", "# two lines  and a tab\n"},
      {"bell\x07 and escape\x1b[1m gone", "# bell and escape[1m gone\n"},
      {"", "# \n"},
      // 70 characters are cut to 61
      {"0123456789012345678901234567890123456789012345678901234567890123456789",
       "# 0123456789012345678901234567890123456789012345678901234567890\n"},
      // counted in characters, never cutting one in two
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       nullptr},
  };
  for (const auto &c : cases) {
    const std::string dir = make_test_dir("dbdesc_write");
    const std::string idx = dir + "/db.idx";
    ASSERT_TRUE(write_text_file(idx, std::string("# Old description\n# a note\n") + series_lines));
    ASSERT_EQ(write_db_description((dir + "/db.bin").c_str(), c.text), 0) << c.text;
    std::string got;
    ASSERT_TRUE(read_text_file(idx, got));
    const size_t nl = got.find('\n');
    ASSERT_NE(nl, std::string::npos);
    const std::string first = got.substr(0, nl + 1);
    if (c.line != nullptr) {
      EXPECT_EQ(first, c.line) << c.text;
    } else {
      EXPECT_TRUE(g_utf8_validate(first.c_str(), -1, nullptr));
      EXPECT_EQ(g_utf8_strlen(first.c_str(), -1), 2 + 61 + 1);
    }
    // the old comments go, the series lines stay byte for byte (a "#" inside one included)
    EXPECT_EQ(got.substr(nl + 1), series_lines);
    EXPECT_EQ(entries_in(dir), 1) << "no temporary file is left";
  }
}

TEST(DbDescription, WhatIsWrittenReadsBack) {
  const std::string dir = make_test_dir("dbdesc_round");
  ASSERT_TRUE(write_text_file(dir + "/db.idx", series_lines)); // no description yet
  EXPECT_EQ(get_db_description((dir + "/db.bin").c_str()), nullptr);
  ASSERT_EQ(write_db_description((dir + "/db.bin").c_str(), "Quarterly national accounts"), 0);
  char *d = get_db_description((dir + "/db.idx").c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d, "Quarterly national accounts");
  g_free(d);
}

TEST(DbDescription, FailuresLeaveTheIndexAsItWas) {
  const std::string dir = make_test_dir("dbdesc_fail");
  const std::string idx = dir + "/db.idx";
  std::string big = "# Old description\n";
  for (int i = 0; i < 200; i++) {
    big += series_lines;
  }
  ASSERT_TRUE(write_text_file(idx, big));

  // text that is not UTF-8 is refused before anything is written
  vemzo_error_clear();
  EXPECT_EQ(write_db_description(idx.c_str(), "caf\xe9"), E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("UTF-8"), std::string::npos);

  // a write that fails half way (a file-size limit below the index's size) keeps the old index
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  vemzo_error_clear();
  const int err = write_db_description(idx.c_str(), "New description");
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(err, E_FOPEN);

  std::string got;
  ASSERT_TRUE(read_text_file(idx, got));
  EXPECT_EQ(got, big);
  EXPECT_EQ(entries_in(dir), 1) << "the unfinished new index is removed";

  // no index at all: an error naming it, nothing made
  const std::string none = dir + "/none.bin";
  vemzo_error_clear();
  EXPECT_EQ(write_db_description(none.c_str(), "x"), E_FOPEN);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("none.idx"), std::string::npos);
  EXPECT_EQ(entries_in(dir), 1);
}
