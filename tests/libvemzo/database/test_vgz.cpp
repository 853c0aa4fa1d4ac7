// Unpacking the container a downloaded database arrives in: its parts land
// beside it byte for byte, and a damaged container puts nothing in place
// (the database that was there stays whole).
#include <gtest/gtest.h>

#include <string>

#include <glib.h>
#include <zlib.h>

#include "tests/support/test_support.h"
#include "vemzo/dbread.h"
#include "vemzo/errors.h"

namespace {

const std::string IDX = "# Test database\nx  an index line\nM  1990.01 - 1990.03  n = 3\n";
// The length is given because the bytes include zeros, where a plain C string would end. Twelve
// bytes are three floats, in line with n = 3 in the index text.
const std::string BIN("\x00\x00\xc0\x3f\x00\x00\x10\xc0\x00\x00\x80\x3f", 12);
const std::string CB = "x: a series of three months\n";

// The 100-byte information block, zero-filled after its text.
std::string info_block(const std::string &text) {
  // resize pads with zeros up to 100 bytes but would also cut a longer text, so text must stay
  // within 100.
  std::string b = text;
  b.resize(100, '\0');
  return b;
}

// ASSERT returns from this helper only; after a failure here the calling test still goes on.
void write_gz(const std::string &path, const std::string &content) {
  gzFile gz = gzopen(path.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  // gzwrite returns the number of uncompressed bytes taken, which is why it is compared with
  // content.size().
  ASSERT_EQ(gzwrite(gz, content.data(), static_cast<unsigned>(content.size())),
            static_cast<int>(content.size()));
  gzclose(gz);
}

// A file that cannot be read gives a marker text, so its absence shows as a plain mismatch in the
// caller's comparison.
std::string file_text(const std::string &path) {
  std::string s;
  return read_text_file(path, s) ? s : std::string("<missing>");
}

// One decimal size to a line: counts(5, 12) is "5\n12\n". A third line, for a codebook, can be
// added after it.
std::string counts(size_t a, size_t b) {
  return std::to_string(a) + "\n" + std::to_string(b) + "\n";
}

TEST(VgzContainer, PartsLandBesideItByteForByte) {
  struct Case {
    const char *what;
    std::string info;
    std::string codebook;
    const char *cb_ext; // nullptr: no codebook file
  } cases[] = {
      {"two counts", counts(IDX.size(), BIN.size()), "", nullptr},
      {"a third count of 0", counts(IDX.size(), BIN.size()) + "0\n", "", nullptr},
      {"a text codebook", counts(IDX.size(), BIN.size()) + std::to_string(CB.size()) + "\n", CB,
       "cb"},
      {"a PDF codebook", counts(IDX.size(), BIN.size()) + std::to_string(CB.size()) + "\nx.pdf\n",
       CB, "pdf"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The exact number of entries checked below depends on starting each case with an empty
    // directory.
    std::string dir = make_test_dir("vgz");
    std::string vgz = dir + "/db.vgz";
    // The parts follow one another with nothing between them, so only the counts in the block tell
    // where one ends and the next begins.
    write_gz(vgz, info_block(c.info) + IDX + BIN + c.codebook);
    ASSERT_EQ(vgz_extract(vgz.c_str()), 0) << vemzo_errmsg_get();
    EXPECT_EQ(file_text(dir + "/db.idx"), IDX);
    EXPECT_EQ(file_text(dir + "/db.bin"), BIN);
    if (c.cb_ext != nullptr) {
      EXPECT_EQ(file_text(dir + "/db." + c.cb_ext), CB);
    }
    // The container itself stays: with the index and the binary that makes 3, and a codebook makes
    // 4.
    EXPECT_EQ(entries_in(dir), c.cb_ext != nullptr ? 4 : 3) << "a stray file was left";
  }
}

TEST(VgzContainer, ADamagedContainerLeavesTheOldDatabase) {
  std::string full = info_block(counts(IDX.size(), BIN.size())) + IDX + BIN;
  // "data cut short" leaves 7 of the binary's 12 bytes. In "a codebook cut short" the index and
  // binary are complete and only 28 of the claimed 500 codebook bytes follow; even then neither
  // good part may replace its old file.
  struct Case {
    const char *what;
    std::string content;
  } cases[] = {
      {"no second count", info_block(std::to_string(IDX.size()) + "\n") + IDX + BIN},
      {"no counts at all", info_block("index and data\n") + IDX + BIN},
      {"data cut short", full.substr(0, full.size() - 5)},
      {"index cut short", info_block(counts(IDX.size(), BIN.size())) + IDX.substr(0, 10)},
      {"a count beyond any database", info_block("99999999999999\n12\n") + IDX + BIN},
      {"a codebook cut short",
       info_block(counts(IDX.size(), BIN.size()) + "500\n") + IDX + BIN + CB},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = make_test_dir("vgz-bad");
    // The old contents differ from IDX and BIN, so a part put in place too early would be seen.
    ASSERT_TRUE(write_text_file(dir + "/db.idx", "old index\n"));
    ASSERT_TRUE(write_text_file(dir + "/db.bin", "old binary"));
    std::string vgz = dir + "/db.vgz";
    write_gz(vgz, c.content);
    EXPECT_EQ(vgz_extract(vgz.c_str()), 1);
    EXPECT_NE(std::string(vemzo_errmsg_get()).find("db.vgz"), std::string::npos)
        << vemzo_errmsg_get();
    EXPECT_EQ(file_text(dir + "/db.idx"), "old index\n");
    EXPECT_EQ(file_text(dir + "/db.bin"), "old binary");
    // The two old files and the container make 3.
    EXPECT_EQ(entries_in(dir), 3) << "a part of the damaged container was left";
  }
}

TEST(VgzContainer, AMissingContainerIsAFileError) {
  std::string dir = make_test_dir("vgz-missing");
  // A container that cannot be opened gives E_FOPEN, while a damaged one gives 1.
  EXPECT_EQ(vgz_extract((dir + "/none.vgz").c_str()), E_FOPEN);
  EXPECT_EQ(entries_in(dir), 0);
}

} // namespace
