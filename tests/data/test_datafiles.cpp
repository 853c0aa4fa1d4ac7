// The descriptions files of sample collections and the search for collections
// on a temporary installation, dot directory and working folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include <vemzo/libvemzo.h>

#include "data/datafiles.h"
#include "tests/support/test_support.h"

namespace {

// The 23-byte limit is checked from both sides of the colon: 30 letters before it are cut to A..W,
// and a line without one gives its first 23 bytes. In the two-byte letter case 22 letters precede
// it, so its bytes are the 23rd and 24th, and a plain cut would leave half a character.
TEST(CollectionTitle, FirstLineForms) {
  struct Case {
    const char *line;
    bool ok;
    const char *title;
  } cases[] = {
      {"# Vemzo: the sample data\n", true, "Vemzo"},
      {"#Vemzo:x", true, "Vemzo"},
      {"   #   Padded  : text  \n", true, "Padded"},
      // 30 characters before the colon: the first 23 are kept
      {"# ABCDEFGHIJKLMNOPQRSTUVWXYZ1234: x", true, "ABCDEFGHIJKLMNOPQRSTUVW"},
      // no colon: the first 23 characters of the text
      {"# a first line without any colon in it", true, "a first line without an"},
      // a two-byte letter across the 23rd byte is left out whole
      {"# ABCDEFGHIJKLMNOPQRSTUV\xc3\xa9: x", true, "ABCDEFGHIJKLMNOPQRSTUV"},
      {"#", false, ""},
      {"# ", false, ""},
      {"#: nothing before the colon", false, ""},
      {"Vemzo: no hash", false, ""},
      {"", false, ""},
  };
  for (const Case &c : cases) {
    // The preset shows that a rejected line clears the title rather than leaving the caller's old
    // text in place.
    std::string title = "stale";
    EXPECT_EQ(parse_collection_title(c.line, title), c.ok) << c.line;
    EXPECT_EQ(title, c.title) << c.line;
  }
}

// The return value is the number of quoted fields found, 3 or 2, and 0 for a line that lists no
// file. With two fields the third output is emptied, and with 0 the other two are as well.
TEST(DescriptionLine, FieldsAndRejectedForms) {
  // Ninety bytes is 11 over the 79 that are kept, so the cut has to happen.
  const std::string long_summary(90, 's');
  const std::string line_long_summary = "\"f\",\"" + long_summary + "\",\"t\"";
  struct Case {
    std::string line;
    int fields;
    const char *name;
    std::string summary;
    const char *third;
  } cases[] = {
      {"\"macro_q\",\"Quarterly macro data\",\"Quarterly, 1980:1-2019:4\"", 3, "macro_q",
       "Quarterly macro data", "Quarterly, 1980:1-2019:4"},
      {"  \t\"ols\",\"Least squares\"", 2, "ols", "Least squares", ""},
      {"\"x.vmd\",\"with its suffix\",\"cross-section\"\r", 3, "x.vmd", "with its suffix",
       "cross-section"},
      // the summary is cut to 79 bytes, the line still lists the file
      {line_long_summary, 3, "f", std::string(79, 's'), "t"},
      {"# \"a\",\"b\",\"c\"", 0, "", "", ""},
      {"\"a\", \"b\", \"c\"", 0, "", "", ""},
      {"\"a\"", 0, "", "", ""},
      {"a,b,c", 0, "", "", ""},
      {"\"a\",\"unclosed", 0, "", "", ""},
      // a name longer than 23 bytes cannot be opened under a cut name
      {"\"abcdefghijklmnopqrstuvwx\",\"b\"", 0, "", "", ""},
      // nor a name that leads out of the collection's folder
      {"\"../../elsewhere\",\"b\",\"c\"", 0, "", "", ""},
      {"\"sub\\x\",\"b\"", 0, "", "", ""},
  };
  for (const Case &c : cases) {
    std::string name = "stale";
    std::string summary = "stale";
    std::string third = "stale";
    EXPECT_EQ(parse_description_line(c.line.c_str(), name, summary, third), c.fields) << c.line;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(summary, c.summary) << c.line;
    EXPECT_EQ(third, c.third) << c.line;
  }
}

// A known suffix is stripped only at the very end: "x.vmd.bak" stays whole, and "a.b.zip" loses
// ".zip" but keeps its inner point. For archives "_data.tar.gz" goes as one piece, so
// "census_data.tar.gz" and "census.tar.gz" are both shown as "census".
TEST(ShownNames, SuffixesStrippedOrKept) {
  const char *cases[][2] = {
      {"macro_q.vmd", "macro_q"},       {"ols.inp", "ols"},          {"fedstats.bin", "fedstats"},
      {"tools.vpk", "tools"},           {"pcg.bn7", "pcg"},          {"a.b.zip", "a.b"},
      {"wages.csv", "wages.csv"},       {"x.vmd.bak", "x.vmd.bak"},  {"plain", "plain"},
      {"census_data.tar.gz", "census"}, {"census.tar.gz", "census"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(strip_extension(std::string(c[0])), c[1]) << c[0];
  }
}

TEST(FullPath, JoinsWithOneSeparator) {
  // The platform's separator is expected just where full_path has to add one. In the other cases
  // the slash comes from the argument, so it is written out as "/".
  const std::string sep = G_DIR_SEPARATOR_S;
  EXPECT_EQ(full_path("/a/b", "c"), "/a/b" + sep + "c");
  EXPECT_EQ(full_path("/a/b/", "c"), "/a/b/c");
  EXPECT_EQ(full_path("/a/b/.", "c"), "/a/b/c");
  EXPECT_EQ(full_path("./", "c"), "./c");
}

// Works depth first, since g_rmdir removes only an empty directory. The results of the removals
// are not checked, so a file that stays behind does not fail the test by itself.
void remove_tree(const std::string &path) {
  for (const std::string &name : listing(path)) {
    std::string child = path + "/" + name;
    if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR)) {
      remove_tree(child);
    } else {
      g_remove(child.c_str());
    }
  }
  g_rmdir(path.c_str());
}

// An installation, dot directory and working folder of our own for one test.
class CollectionSearch : public ::testing::Test {
protected:
  std::string share;
  std::string saved_sharedir;
  // Tells an unset variable from one set to nothing, which saved_sharedir alone cannot; TearDown
  // needs it to choose between g_setenv and g_unsetenv.
  bool had_sharedir = false;

  std::string saved_workdir;

  void SetUp() override {
    saved_workdir = vemzo_workdir();
    share = make_test_dir("share");
    const char *old = g_getenv("VEMZO_SHAREDIR");
    had_sharedir = old != nullptr;
    // Copied into a string because the pointer from g_getenv may no longer hold after the g_setenv
    // below.
    saved_sharedir = old != nullptr ? old : "";
    g_setenv("VEMZO_SHAREDIR", share.c_str(), TRUE);
    // Search results are kept between calls, so lists built by an earlier test would otherwise
    // hide the folders this one makes.
    destroy_file_collections();
    vemzo_error_clear();
  }
  void TearDown() override {
    destroy_file_collections();
    // User collections are written below the dot directory, outside share, and would turn up in
    // the next test's search if left there. The path is joined without a separator, as in the test
    // that writes to it.
    remove_tree(std::string(vemzo_dotdir()) + "data");
    vemzo_set_workdir(saved_workdir.c_str());
    if (had_sharedir) {
      g_setenv("VEMZO_SHAREDIR", saved_sharedir.c_str(), TRUE);
    } else {
      g_unsetenv("VEMZO_SHAREDIR");
    }
  }

  // Makes a collection of one listed file. The folder may exist already, so a second call can add
  // the other kind of descriptions file to it. A failed ASSERT here leaves only this helper, and
  // the calling test goes on.
  static void collection(const std::string &dir, const std::string &descfile,
                         const std::string &first_line) {
    g_mkdir_with_parents(dir.c_str(), 0755);
    ASSERT_TRUE(write_text_file(dir + "/" + descfile, first_line + "\n\"f\",\"a file\"\n"));
  }

  // Titles in list order, so one comparison checks both which collections were found and how they
  // are sorted.
  static std::vector<std::string> titles(int kind) {
    std::vector<std::string> out;
    for (const FileCollection &c : file_collections(kind)) {
      out.push_back(c.title);
    }
    return out;
  }
};

TEST_F(CollectionSearch, OwnCollectionFirstThenByteOrder) {
  collection(share + "/data/zeta", "descriptions", "# zeta: last of all");
  collection(share + "/data/Alpha", "descriptions", "# Alpha: upper case first");
  collection(share + "/data/beta", "descriptions", "# beta: lower case");
  // the installation's own folder is titled by its name, whatever its first line
  collection(share + "/data/vemzo", "descriptions", "# Zzz: own data");
  collection(share + "/data/x.vmd", "descriptions", "# Skipped: a data file's name");
  collection(share + "/data/untitled", "descriptions", "no title line");
  // a user's collection under the dot directory (whose path holds "vemzo")
  collection(std::string(vemzo_dotdir()) + "data/mine", "descriptions", "# Mine: user data");
  collection(share + "/scripts/vemzo", "vs_descriptions", "# Whatever: own scripts");
  collection(share + "/scripts/more", "vs_descriptions", "# More: scripts");

  // Seven data folders are written; x.vmd and untitled drop out, which leaves 5.
  ASSERT_EQ(build_file_collections(COLL_DATA), 5);
  EXPECT_EQ(titles(COLL_DATA),
            (std::vector<std::string>{"Vemzo", "Alpha", "Mine", "beta", "zeta"}));
  // The scripts are listed although only the data kind was built: one search fills both lists.
  EXPECT_EQ(titles(COLL_SCRIPTS), (std::vector<std::string>{"Vemzo", "More"}));
  const FileCollection &own = file_collections(COLL_DATA)[0];
  // The path is the collection's own folder, and descfile is the bare file name inside it.
  EXPECT_EQ(own.path, share + "/data/vemzo");
  EXPECT_EQ(own.descfile, "descriptions");
  EXPECT_EQ(own.kind, COLL_DATA);
  EXPECT_EQ(file_collections(COLL_SCRIPTS)[1].kind, COLL_SCRIPTS);
}

// One folder with both kinds of descriptions file gives one entry in each list, and the single
// build call for data is enough for both.
TEST_F(CollectionSearch, WorkingFolderItselfIsSearched) {
  std::string wdir = make_test_dir("work");
  ASSERT_EQ(vemzo_set_workdir(wdir.c_str()), 0);
  collection(wdir + "/course", "descriptions", "# Course: class data");
  collection(wdir + "/course", "vs_descriptions", "# Course: class scripts");
  EXPECT_EQ(build_file_collections(COLL_DATA), 1);
  EXPECT_EQ(titles(COLL_DATA), std::vector<std::string>{"Course"});
  EXPECT_EQ(titles(COLL_SCRIPTS), std::vector<std::string>{"Course"});
  remove_tree(wdir);
}

TEST_F(CollectionSearch, MissingKindLeavesTheOtherAndIsSearchedAgain) {
  collection(share + "/data/vemzo", "descriptions", "# Vemzo: data");
  // Finding nothing gives a count of 0 and also sets the error message, which is cleared below
  // before the next call.
  EXPECT_EQ(build_file_collections(COLL_SCRIPTS), 0);
  EXPECT_STREQ(vemzo_errmsg_get(), "file_collections: no script files found");
  vemzo_error_clear();
  // the data collections are listed all the same
  EXPECT_EQ(build_file_collections(COLL_DATA), 1);

  // a script collection installed during the run is found once the lists are
  // forgotten
  collection(share + "/scripts/vemzo", "vs_descriptions", "# Vemzo: scripts");
  // Still 0 although the folder now exists, because the earlier search is remembered even for a
  // kind that came out empty.
  EXPECT_EQ(build_file_collections(COLL_SCRIPTS), 0);
  destroy_file_collections();
  EXPECT_EQ(build_file_collections(COLL_SCRIPTS), 1);
  EXPECT_EQ(build_file_collections(COLL_DATA), 1);
}

// Relies on TearDown having emptied the dot directory's data folder: a collection left there by
// another test would be counted here.
TEST_F(CollectionSearch, NoDataAnywhere) {
  EXPECT_EQ(build_file_collections(COLL_DATA), 0);
  EXPECT_STREQ(vemzo_errmsg_get(), "file_collections: no data files found");
}

} // namespace
