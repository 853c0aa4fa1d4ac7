// The text of a native database index as the series window lists it, the description line
// and its rewrite, and the local databases list with its duplicates.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include <vemzo/dbdesc.h>

#include "data/dbwin.h"
#include "tests/data/db_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Checks the reading, rewriting and merging of the files behind a native database. The two index
// tests feed text built by entry() straight to the parser, whose second argument chooses between
// the rules for a local index (true) and those for a server's (false). The description and
// duplicate tests work on real files in scratch folders, because their results depend on file
// names, permissions and modification times. The last test needs no file and compares formatted
// strings.
std::string entry(const std::string &name, const std::string &descrip, const std::string &info) {
  return name + "  " + descrip + "\n" + info + "\n";
}

TEST(DbIndexText, EntriesOffsetsAndWhereAListingStops) {
  // The offset of an entry counts the bytes of the values before it, at four bytes a value. The 40
  // values here put the next entry at 4 * 40 = 160, and the 5 values of "u" further down put "d"
  // at 20.
  const std::string a = entry("gdp", "Gross product", "Q 1990:1 - 1999:4 n = 40");
  const std::string b = entry("unemp", "Rate", "M 1990:01 - 1990:12 n = 12");
  const std::string weekly = entry("hours", "Hours", "W 1990-01-05 - 1990-03-30 n = 13");
  struct Case {
    const char *what;
    std::string text;
    std::vector<std::string> names;
    std::vector<int> offsets;
    const char *error; // part of the message, or NULL
  } cases[] = {
      {"comments anywhere", "# db\n" + a + "#\n# note\n" + b, {"gdp", "unemp"}, {0, 160}, nullptr},
      // the weekly entry is listed, the one after it is not
      {"weekly letter", a + weekly + b, {"gdp", "hours"}, {0, 160}, "variable 'hours'"},
      {"undated and daily",
       entry("u", "x", "U 1 - 5 n = 5") + entry("d", "y", "B 2001-03-15 - 2001-03-16 n = 2"),
       {"u", "d"},
       {0, 20},
       nullptr},
      {"first observation not a number",
       entry("z", "x", "A x1990 - 1999 n = 10"),
       {"z"},
       {0},
       "variable 'z'"},
  };
  for (const Case &c : cases) {
    // Names the failing case in the output, since the checks below are shared by the whole table.
    SCOPED_TRACE(c.what);
    DbIndexListing l = parse_db_index_text(c.text, true);
    // Rows are split into parallel vectors so that a mismatch prints the full list of names or
    // offsets, not just a count.
    std::vector<std::string> names;
    std::vector<int> offsets;
    for (const DbIndexRow &r : l.rows) {
      names.push_back(r.name);
      offsets.push_back(r.offset);
    }
    // Rows read before an error must still be there, so names and offsets are compared in the
    // failing cases too.
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(offsets, c.offsets);
    if (c.error == nullptr) {
      EXPECT_EQ(l.error, "");
    } else {
      // A part of the message is enough: the test fixes which variable is blamed and leaves the
      // wording free.
      EXPECT_NE(l.error.find(c.error), std::string::npos) << l.error;
    }
  }
}

TEST(DbIndexText, LongLinesTabsLatin1AndServerOffsets) {
  const std::string info = "A 1950 - 1959 n = 10";
  // 511 characters before the newline are fine, 512 end the listing
  std::string ok = "x" + std::string(2, ' ') + std::string(508, 'd');
  // 1 for the name, 2 for the blanks and 508 for the description make 511. The check guards the
  // arithmetic, since one character more or less would test the wrong side of the limit.
  ASSERT_EQ(ok.size(), 511u);
  DbIndexListing l = parse_db_index_text(ok + "\n" + info + "\n", true);
  ASSERT_EQ(l.rows.size(), 1u) << l.error;
  EXPECT_EQ(l.rows[0].descrip, std::string(508, 'd'));
  // The extra "d" makes 512. The long line is the first entry, so the listing ends with no rows at
  // all.
  l = parse_db_index_text(ok + "d\n" + info + "\n", true);
  EXPECT_TRUE(l.rows.empty());
  EXPECT_NE(l.error.find("too long: max is 511"), std::string::npos) << l.error;
  // the server's index has no such limit
  EXPECT_EQ(parse_db_index_text(ok + "d\n" + info + "\n", false).rows.size(), 1u);

  // tabs count as blanks; Latin-1 text becomes UTF-8
  l = parse_db_index_text("p\t\tPrix \xe0 la consommation \n" + info + "\n", true);
  // Two tabs separate name from description, and the blank before the newline is dropped. The
  // single Latin-1 byte e0 comes out as the two bytes c3 a0.
  ASSERT_EQ(l.rows.size(), 1u);
  EXPECT_EQ(l.rows[0].descrip, "Prix \xc3\xa0 la consommation");

  // server offsets: 4 times each entry's own count
  l = parse_db_index_text(
      entry("a", "", "A 1950 - 1959 n = 10") + entry("b", "", "A 1950 - 1954 n = 5"), false);
  ASSERT_EQ(l.rows.size(), 2u);
  // 4 * 10 = 40 and 4 * 5 = 20. Under the local rule the same text would give 0 and 40, so the
  // second argument changes what the number means and not just the line limit.
  EXPECT_EQ(l.rows[0].offset, 40);
  EXPECT_EQ(l.rows[1].offset, 20);
}

// A database is listed when its index starts with "#" and a blank, even if nothing follows the
// blank. A bare "#" or a missing description line keeps it out of the list.
TEST(DbDescription, FirstLinesDecideWhetherADatabaseIsListed) {
  const std::string dir = make_test_dir("descr");
  const std::string body = entry("a", "x", "A 1950 - 1951 n = 2");
  const struct {
    const char *name;
    std::string first;
  } dbs[] = {{"lone", "#\n"}, {"blank", "# \n"}, {"none", ""}, {"named", "# US macro \n"}};
  for (const auto &d : dbs) {
    ASSERT_TRUE(write_text_file(dir + "/" + d.name + ".idx", d.first + body));
    // Eight zero bytes are the two 4-byte values that the body's "n = 2" announces.
    ASSERT_TRUE(write_text_file(dir + "/" + d.name + ".bin", std::string(8, '\0')));
  }
  // The data file's extension is matched whatever its case, while its index here has the
  // lower-case .idx.
  ASSERT_TRUE(write_text_file(dir + "/upper.BIN", std::string(8, '\0')));
  ASSERT_TRUE(write_text_file(dir + "/upper.idx", "# Upper case\n" + body));
  std::vector<DbFileEntry> found = read_db_files_in_dir(dir.c_str());
  std::vector<std::string> got;
  for (const DbFileEntry &e : found) {
    got.push_back(e.name + "=" + e.descrip);
  }
  // The comparison is by position, so the order of the result is checked as well as its contents.
  // "lone" and "none" must be absent.
  EXPECT_EQ(got, (std::vector<std::string>{"blank=", "named=US macro", "upper=Upper case"}));
}

// The rewrite replaces the leading comment lines with one new line and copies the rest byte for
// byte, including an entry line of 300 characters.
TEST(DbDescription, RewriteKeepsWholeLinesAndFailsWithoutHarm) {
  const std::string dir = make_test_dir("rewrite");
  const std::string longline = "long  " + std::string(294, 'L'); // 300 characters
  const std::string body =
      entry("a", "short", "A 1950 - 1951 n = 2") + longline + "\nA 1950 - 1951 n = 2\n";
  const std::string idx = dir + "/db.idx";
  ASSERT_TRUE(write_text_file(idx, "# old\n# a comment\n" + body));
  const std::string seventy(70, 'S');
  // The path names the .bin file although just the index exists here: the function finds the .idx
  // from it.
  ASSERT_EQ(write_db_description((dir + "/db.bin").c_str(), seventy.c_str()), 0);
  std::string text;
  ASSERT_TRUE(read_text_file(idx, text));
  // Of the 70 characters 61 are kept, which with "# " makes a line of 63. Both old comment lines
  // are gone.
  EXPECT_EQ(text, "# " + std::string(61, 'S') + "\n" + body);
  DbIndexListing l = parse_db_index_text(text, true);
  ASSERT_EQ(l.rows.size(), 2u) << l.error;
  EXPECT_EQ(l.rows[1].descrip, std::string(294, 'L'));
  // The folder held one file before the call and must hold the same one after it.
  EXPECT_EQ(listing(dir), std::vector<std::string>{"db.idx"}) << "no work file is left";

  // an index its owner made read-only is refused, and stays as it was
  ASSERT_EQ(chmod(idx.c_str(), 0444), 0);
  // This time the path is that of the index itself.
  EXPECT_NE(write_db_description(idx.c_str(), "new"), 0);
  std::string after;
  ASSERT_TRUE(read_text_file(idx, after));
  EXPECT_EQ(after, text);
  EXPECT_EQ(listing(dir), std::vector<std::string>{"db.idx"});
  chmod(idx.c_str(), 0644);
}

// Sets access and modification time alike. It returns void because an ASSERT needs that, and a
// failure leaves this helper without stopping the caller.
void set_mtime(const std::string &path, time_t t) {
  struct utimbuf u = {t, t};
  ASSERT_EQ(utime(path.c_str(), &u), 0) << path;
}

TEST(DbFileList, ADuplicateNameIsListedOnceFromTheNewerFolder) {
  const std::string d1 = make_test_dir("first");
  const std::string d2 = make_test_dir("second");
  const std::vector<FixtureSeries> s = {{"a", "x", "A 1950 - 1951 n = 2", {1, 2}}};
  // "macro" is in both folders, while "aaa" and "zzz" are in one each and must come through the
  // merge unchanged.
  for (const std::string &d : {d1, d2}) {
    write_native_db(d, "macro", "Macro data in " + d, s);
    write_native_db(d, d == d1 ? "aaa" : "zzz", "other", s);
  }
  const time_t now = time(nullptr);
  for (bool second_newer : {true, false}) {
    SCOPED_TRACE(second_newer);
    // The times set are those of the .bin files. The gap of 1000 seconds is far wider than any
    // timestamp rounding.
    set_mtime(d1 + "/macro.bin", second_newer ? now - 1000 : now);
    set_mtime(d2 + "/macro.bin", second_newer ? now : now - 1000);
    std::vector<DbFileEntry> all = read_db_files_in_dir(d1.c_str());
    std::vector<DbFileEntry> more = read_db_files_in_dir(d2.c_str());
    // The first folder's entries always come first. With the second folder newer, a later entry
    // has to displace an earlier one, so position alone cannot decide the winner.
    all.insert(all.end(), more.begin(), more.end());
    // The capture must start before the merge and be finished before the text is checked, as the
    // merge reports its choice on stderr.
    StderrCapture cap;
    std::vector<DbFileEntry> merged = merge_db_duplicates(all);
    std::string diag = cap.finish();
    std::vector<std::string> got;
    for (const DbFileEntry &e : merged) {
      got.push_back(e.name + "@" + e.folder);
    }
    const std::string &winner = second_newer ? d2 : d1;
    EXPECT_EQ(got, (std::vector<std::string>{"aaa@" + d1, "macro@" + winner, "zzz@" + d2}));
    EXPECT_NE(diag.find("found a duplicate of macro"), std::string::npos) << diag;
    EXPECT_NE(diag.find(second_newer ? "using newer version in " + d2 : "keeping version in " + d1),
              std::string::npos)
        << diag;
  }
}

TEST(DbInfoText, ForeignSeriesShowTheirFrequencyCharacter) {
  // 52 is shown as W and 4 as Q, but a frequency of 1 stays the character 1 and does not become A.
  // Two blanks separate the parts, where the entries of a native index in these tests have one.
  EXPECT_EQ(foreign_series_info(52, "2001-03-15", "2001-03-29", 3),
            "W  2001-03-15 - 2001-03-29  n = 3");
  EXPECT_EQ(foreign_series_info(1, "1960", "1963", 4), "1  1960 - 1963  n = 4");
  EXPECT_EQ(foreign_series_info(4, "1990:1", "2007:2", 70), "Q  1990:1 - 2007:2  n = 70");
}

} // namespace
