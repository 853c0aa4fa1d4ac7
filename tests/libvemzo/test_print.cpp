// Print buffers: growing text, borrowing and stealing, chunks, sizes, file and
// temporary-file buffers and how write failures are reported.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

#include <glib.h>

#include <vemzo/handles.h>
#include <vemzo/libvemzo.h>

#include "tests/support/test_support.h"

namespace {

using PrnPtr = vemzo::PrintPtr;

// err starts at -1 so that the check for 0 proves the constructor stored a result. The checks are
// EXPECTs because ASSERT cannot be used in a function that returns a value, so after a failure the
// caller still receives the pointer, which may be null.
PrnPtr text_buffer() {
  int err = -1;
  PrnPtr prn(vemzo_print_new(VEMZO_PRINT_BUFFER, &err));
  EXPECT_EQ(err, 0);
  EXPECT_NE(prn, nullptr);
  return prn;
}

} // namespace

TEST(PrintBuffer, GrowsFarPastItsStartWithMixedWritesAndIsStolenIntact) {
  PrnPtr prn = text_buffer();
  std::string expected;
  char expected_part[128];
  // The three writers take turns, so each one appends where a different one stopped. At i = 3
  // pprintf writes "3:0.429|" and must return 8, the length snprintf gives for the same arguments.
  for (int i = 0; i < 40000; i++) {
    switch (i % 3) {
    case 0: {
      int n = pprintf(prn.get(), "%d:%.3f|", i, i / 7.0);
      snprintf(expected_part, sizeof expected_part, "%d:%.3f|", i, i / 7.0);
      ASSERT_EQ(n, static_cast<int>(strlen(expected_part)));
      expected += expected_part;
      break;
    }
    case 1:
      ASSERT_EQ(pputs(prn.get(), "word "), 5);
      expected += "word ";
      break;
    default:
      ASSERT_EQ(pputc(prn.get(), '\n'), 1);
      expected += '\n';
    }
  }
  // One write far larger than anything before it in one go.
  std::string big(300000, 'z');
  // The result counts the whole formatted text: 300000 letters plus the two angle brackets make
  // 300002.
  ASSERT_EQ(pprintf(prn.get(), "<%s>", big.c_str()), static_cast<int>(big.size() + 2));
  expected += "<" + big + ">";

  // Guards the test itself: if the loop or the big write were cut down, the checks below would no
  // longer exercise a buffer of this size.
  ASSERT_GT(expected.size(), 500000u);
  EXPECT_EQ(vemzo_print_tell(prn.get()), static_cast<long>(expected.size()));
  ASSERT_STREQ(vemzo_print_get_buffer(prn.get()), expected.c_str());

  // Stealing passes ownership to the caller, who frees the text with g_free. The print buffer must
  // let go of it, or destroying the buffer later would free it twice.
  char *stolen = vemzo_print_steal_buffer(prn.get());
  ASSERT_NE(stolen, nullptr);
  EXPECT_EQ(std::string(stolen), expected);
  g_free(stolen);

  // The buffer is empty afterwards and still usable, then destroyed safely.
  EXPECT_STREQ(vemzo_print_get_buffer(prn.get()), "");
  pputs(prn.get(), "after");
  EXPECT_STREQ(vemzo_print_get_buffer(prn.get()), "after");
  // Destroyed by hand so that releasing a buffer that was stolen from and then refilled is plainly
  // part of the test.
  prn.reset();
}

TEST(PrintBuffer, PutsCountsCharactersAndNullBuffersAreHarmless) {
  PrnPtr prn = text_buffer();
  // The result is in characters, not bytes: six bytes go in and 3 comes back.
  EXPECT_EQ(pputs(prn.get(), "\xc3\xa4\xc3\xb6\xc3\xbc"), 3); // three two-byte letters
  EXPECT_EQ(pputs(prn.get(), ""), 0);
  EXPECT_EQ(pputs(nullptr, "x"), 0);
  EXPECT_EQ(pprintf(nullptr, "%d", 1), 0);
  EXPECT_EQ(pputc(nullptr, 'x'), 0);
  vemzo_print_destroy(nullptr);
}

TEST(PrintBuffer, WrapsAndReplacesCallersText) {
  // The text is handed over as a fresh g_strdup copy that the test never frees. Writing goes on
  // from its end, which gives "start+more".
  PrintBuffer *prn = vemzo_print_new_with_buffer(g_strdup("start"));
  pputs(prn, "+more");
  EXPECT_STREQ(vemzo_print_get_buffer(prn), "start+more");
  // Replacing the text must also move the write position. The next character belongs right after
  // "other", at offset 5, not at offset 10 where "start+more" ended.
  EXPECT_EQ(vemzo_print_replace_buffer(prn, g_strdup("other")), 0);
  pputc(prn, '!');
  EXPECT_STREQ(vemzo_print_get_buffer(prn), "other!");
  vemzo_print_destroy(prn);

  int err = 0;
  // A discarding buffer holds no text, so there is nothing to replace, get or steal. Writes to it
  // still report their length, 7 for "dropped", so callers that add up counts see no difference.
  PrintBuffer *out = vemzo_print_new(VEMZO_PRINT_DISCARD, &err);
  EXPECT_EQ(vemzo_print_replace_buffer(out, g_strdup("x")), E_INVARG);
  EXPECT_EQ(vemzo_print_get_buffer(out), nullptr);
  EXPECT_EQ(vemzo_print_steal_buffer(out), nullptr);
  EXPECT_EQ(pprintf(out, "%s", "dropped"), 7);
  vemzo_print_destroy(out);

  EXPECT_EQ(vemzo_print_new(9, &err), nullptr);
  EXPECT_EQ(err, E_INVARG);
}

// A line is blank when it holds nothing but spaces, tabs or a carriage return. The newline that
// ends the last line with text stays, so "abc\n\n  \n" becomes "abc\n". Blank lines between text
// and spaces on a line with text stay too, as in "x\n\ny" and "last  ".
TEST(PrintBuffer, TrimmedBufferDropsTrailingBlankLinesOnly) {
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {
      {"abc\n\n  \n", "abc\n"},
      {"abc", "abc"},
      {"a\n b \n\t\n\r\n", "a\n b \n"},
      {"", ""},
      {"\n \n\n", ""},
      {"x\n\ny\n\n", "x\n\ny\n"},
      {"last  ", "last  "},
      {"a\nb", "a\nb"},
  };
  for (const Case &c : cases) {
    PrnPtr prn(vemzo_print_new_with_buffer(g_strdup(c.in)));
    EXPECT_STREQ(vemzo_print_get_trimmed_buffer(prn.get()), c.out) << "input: " << c.in;
  }
}

TEST(PrintBuffer, ChunksFollowTheSavePosition) {
  PrnPtr prn = text_buffer();
  pputs(prn.get(), "one");
  // Marks offset 3, after "one". Fetching a chunk returns what was written since the mark and
  // moves the mark to the end, so a second fetch with no write between gives null instead of an
  // empty string.
  ASSERT_EQ(vemzo_print_set_save_position(prn.get()), 0);
  pputs(prn.get(), "two");
  char *c = vemzo_print_get_chunk(prn.get());
  EXPECT_STREQ(c, "two");
  g_free(c);
  EXPECT_EQ(vemzo_print_get_chunk(prn.get()), nullptr);
  pputs(prn.get(), "3");
  c = vemzo_print_get_chunk(prn.get());
  EXPECT_STREQ(c, "3");
  g_free(c);
  // Here the start is an explicit offset into "onetwo3", so 2 gives "etwo3". Offset 7 is the very
  // end of the text and gives null.
  c = vemzo_print_get_chunk_at(prn.get(), 2);
  EXPECT_STREQ(c, "etwo3");
  g_free(c);
  EXPECT_EQ(vemzo_print_get_chunk_at(prn.get(), 7), nullptr);
  // The reset has to bring the save position back to the start as well. A mark left beyond the
  // three characters of "new" would keep the next chunk from returning them.
  vemzo_print_reset_buffer(prn.get());
  EXPECT_STREQ(vemzo_print_get_buffer(prn.get()), "");
  pputs(prn.get(), "new");
  c = vemzo_print_get_chunk(prn.get());
  EXPECT_STREQ(c, "new");
  g_free(c);
}

// A last line without a newline still counts, so "a\nlonger line\nb" has 3 lines, while a final
// newline opens no further one. The carriage return of a DOS line end adds nothing to the width.
TEST(PrintBuffer, SizeIsWidestLineInCharactersAndLineCount) {
  struct Case {
    const char *text;
    int width;
    int lines;
  } cases[] = {
      {"", 0, 0},
      {"ab\n\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\n", 4, 2}, // "äöüß" is 4 characters
      {"a\nlonger line\nb", 11, 3},
      {"crlf\r\n", 4, 1},
      {"\n\n", 0, 2},
  };
  for (const Case &c : cases) {
    PrnPtr prn(vemzo_print_new_with_buffer(g_strdup(c.text)));
    // Both start at -1 so that the zeros expected for empty text must really have been stored.
    int w = -1, n = -1;
    EXPECT_EQ(vemzo_print_get_size(prn.get(), &w, &n), 0);
    EXPECT_EQ(w, c.width) << c.text;
    EXPECT_EQ(n, c.lines) << c.text;
  }
}

TEST(PrintBuffer, FormatBitsAndFlags) {
  PrnPtr prn = text_buffer();
  EXPECT_EQ(vemzo_print_get_format(prn.get()), VEMZO_FORMAT_PLAIN);
  struct Case {
    int format, tex, rtf, csv;
  } cases[] = {{2, 1, 0, 0},  {32, 1, 0, 0},  {512, 1, 0, 0}, {8, 0, 1, 0},
               {16, 0, 1, 0}, {128, 0, 0, 1}, {256, 0, 0, 1}, {1, 0, 0, 0}};
  // One buffer serves all the cases, so setting a format must replace the earlier one. If the bits
  // piled up, the TeX answer would still be 1 when the RTF and CSV cases are reached.
  for (const Case &c : cases) {
    vemzo_print_set_format(prn.get(), c.format);
    EXPECT_EQ(vemzo_print_get_format(prn.get()), c.format);
    EXPECT_EQ(tex_format(prn.get()), c.tex) << c.format;
    EXPECT_EQ(rtf_format(prn.get()), c.rtf) << c.format;
    EXPECT_EQ(csv_format(prn.get()), c.csv) << c.format;
  }
  EXPECT_EQ(vemzo_print_has_minus(prn.get()), 0);
  vemzo_print_set_has_minus(prn.get());
  EXPECT_EQ(vemzo_print_has_minus(prn.get()), 1);
  vemzo_print_toggle_doc_flag(prn.get());
  EXPECT_EQ(vemzo_print_has_doc_flag(prn.get()), 1);
  vemzo_print_toggle_doc_flag(prn.get());
  EXPECT_EQ(vemzo_print_has_doc_flag(prn.get()), 0);
}

TEST(PrintFile, WritesTheFileWhenClosedAndReplacesTheOldOne) {
  std::string dir = make_test_dir("prnfile");
  std::string path = dir + "/out.txt";
  ASSERT_TRUE(write_text_file(path, "old content\n"));

  int err = -1;
  PrintBuffer *prn = vemzo_print_new_with_filename(path.c_str(), &err);
  ASSERT_NE(prn, nullptr);
  EXPECT_EQ(err, 0);
  pprintf(prn, "x = %d\n", 42);
  pputs(prn, "line two\n");
  pputc(prn, 'z');
  // Even a flush must not touch the target: the new text only takes its place on close.
  vemzo_print_flush(prn);
  // Until the buffer is closed the old file stands as it was.
  std::string text;
  ASSERT_TRUE(read_text_file(path, text));
  EXPECT_EQ(text, "old content\n");
  EXPECT_EQ(vemzo_print_close(prn), 0);
  ASSERT_TRUE(read_text_file(path, text));
  EXPECT_EQ(text, "x = 42\nline two\nz");

  // No temporary file is left beside it.
  const int count = entries_in(dir);
  ASSERT_GE(count, 0);
  EXPECT_EQ(count, 1);
}

TEST(PrintFile, UnwritablePathsAreRefusedWithAFileError) {
  std::string dir = make_test_dir("prnbad");
  std::string plain = dir + "/plain";
  ASSERT_TRUE(write_text_file(plain, "x"));
  // Three different reasons to fail: a regular file used as a folder, folders that do not exist,
  // and an empty name.
  const std::string bad[] = {plain + "/under-a-file.txt", dir + "/no/such/folder/out.txt", ""};
  for (const std::string &path : bad) {
    // Cleared on each round so that a message left by the previous path cannot satisfy the check
    // below.
    vemzo_error_clear();
    int err = 0;
    PrintBuffer *prn = vemzo_print_new_with_filename(path.c_str(), &err);
    EXPECT_EQ(prn, nullptr) << path;
    EXPECT_NE(err, 0) << path;
    EXPECT_STRNE(vemzo_errmsg_get(), "") << path;
  }
  int err = 0;
  EXPECT_EQ(vemzo_print_new_with_filename((plain + "/x").c_str(), &err), nullptr);
  EXPECT_EQ(err, E_FOPEN);
}

TEST(PrintFile, AWriteFailureIsReportedAndLeavesTheOldFile) {
  // A file-size limit makes writes past 4096 bytes fail with EFBIG.
  std::string dir = make_test_dir("prnfull");
  std::string path = dir + "/big.txt";
  ASSERT_TRUE(write_text_file(path, "precious\n"));

  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write fails with
  // EFBIG and the library gets to report it.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered. The hard limit stays, since an ordinary process could not
  // raise it again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  int err = 0;
  PrintBuffer *prn = vemzo_print_new_with_filename(path.c_str(), &err);
  ASSERT_NE(prn, nullptr);
  std::string line(100, 'a');
  line += '\n';
  // 200 lines of 101 bytes make 20200 bytes, well past the limit. The results of pputs are not
  // checked, because buffered output may fail only later; close has to report the failure.
  for (int i = 0; i < 200; i++) {
    pputs(prn, line.c_str());
  }
  // Cleared just before the close, so the message checked below must come from the close itself.
  vemzo_error_clear();
  int close_err = vemzo_print_close(prn);

  // The limit and the handler are put back before any check, because a failing ASSERT returns at
  // once and would leave them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(close_err, E_FOPEN);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find(g_strerror(EFBIG)), std::string::npos)
      << vemzo_errmsg_get();
  std::string text;
  ASSERT_TRUE(read_text_file(path, text));
  EXPECT_EQ(text, "precious\n");
}

TEST(PrintFile, TempFileIsReadRenamedAndKeptOrRemoved) {
  int err = -1;
  PrintBuffer *prn = vemzo_print_new_with_tempfile(&err);
  ASSERT_NE(prn, nullptr);
  ASSERT_EQ(err, 0);
  std::string tmpname = vemzo_print_get_tempfile_name(prn);
  // rfind with position 0 can only match at the start, so this tests that the name begins with the
  // dot directory.
  EXPECT_EQ(tmpname.rfind(vemzo_dotdir(), 0), 0u) << tmpname;
  // The text is read back without a flush by the caller, so reading has to see what was just
  // written.
  pputs(prn, "# first\n");
  char *text = vemzo_print_read_tempfile(prn, &err);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "# first\n");
  g_free(text);

  std::string dest = make_test_dir("prntmp") + "/session.inp";
  // The file moves while the buffer stays open. Later writes must follow it to the new name, and
  // destroying the buffer must then leave the file in place.
  ASSERT_EQ(vemzo_print_rename_file(prn, dest.c_str()), 0);
  EXPECT_FALSE(g_file_test(tmpname.c_str(), G_FILE_TEST_EXISTS));
  pputs(prn, "# second\n");
  vemzo_print_destroy(prn);
  std::string content;
  ASSERT_TRUE(read_text_file(dest, content));
  EXPECT_EQ(content, "# first\n# second\n");

  // Without a rename the temporary file goes with the buffer.
  prn = vemzo_print_new_with_tempfile(&err);
  ASSERT_NE(prn, nullptr);
  tmpname = vemzo_print_get_tempfile_name(prn);
  EXPECT_TRUE(g_file_test(tmpname.c_str(), G_FILE_TEST_EXISTS));
  vemzo_print_destroy(prn);
  EXPECT_FALSE(g_file_test(tmpname.c_str(), G_FILE_TEST_EXISTS));
}

TEST(PrintFile, WrappedStreamIsOwnedAndClosed) {
  std::string path = make_test_dir("prnstream") + "/log.txt";
  FILE *fp = fopen(path.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  // The buffer takes over fp, so the test never calls fclose; closing the buffer does that and
  // gets the text to disk.
  PrintBuffer *prn = vemzo_print_new_with_stream(fp);
  ASSERT_NE(prn, nullptr);
  pprintf(prn, "%s %d\n", "value", 7);
  // "value 7\n" is 8 bytes: five letters, a space, the digit and the newline.
  EXPECT_EQ(vemzo_print_tell(prn), 8);
  EXPECT_EQ(vemzo_print_close(prn), 0);
  std::string text;
  ASSERT_TRUE(read_text_file(path, text));
  EXPECT_EQ(text, "value 7\n");
  EXPECT_EQ(vemzo_print_new_with_stream(nullptr), nullptr);
}
