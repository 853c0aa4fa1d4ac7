// Base utilities: names and labels, font specifications, file helpers and
// their error boxes, print buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <glib.h>
#include <sys/stat.h>

#include <vemzo/libvemzo.h>

#include "core/base_utils.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/test_support.h"

// Checks the small helpers the rest of the program leans on: building titles and labels, rewriting
// font specifications, copying and reading files, temporary files and print buffers. String
// helpers are compared with exact results, including buffers that are too small. The failing calls
// bring up a message box, so answer_next_box has to be armed before each of them, and a SeenBox
// then holds what the box said. Strings returned as new are freed by the test.
TEST(BaseUtils, WindowTitles) {
  char *t = vemzo_window_title("model 3");
  EXPECT_STREQ(t, "vemzo: model 3");
  g_free(t);
  t = vemzo_window_title(nullptr);
  EXPECT_STREQ(t, "vemzo: untitled");
  g_free(t);
}

TEST(BaseUtils, BasenameAndDoubledUnderscores) {
  char buf[32];
  // The last argument asks for doubled underscores, which keeps GTK from taking a single one as a
  // mnemonic mark in a label.
  EXPECT_STREQ(vemzo_basename(buf, sizeof buf, "/home/u/a_b.inp", 1), "a__b.inp");
  EXPECT_STREQ(vemzo_basename(buf, sizeof buf, "/home/u/a_b.inp", 0), "a_b.inp");
  EXPECT_STREQ(vemzo_basename(buf, sizeof buf, "plain.vmd", 1), "plain.vmd");
  // With no buffer the name comes back as a new string, and its underscore stays single although
  // the last argument is 1.
  char *copy = vemzo_basename(nullptr, 0, "/x/y_z.csv", 1);
  EXPECT_STREQ(copy, "y_z.csv");
  g_free(copy);

  // A result that does not fit is refused, never cut.
  char small[8];
  // Doubled, the name is a__b__c.inp, 11 characters plus the NUL, against 8 bytes of room. The
  // buffer is left as an empty string.
  EXPECT_EQ(vemzo_basename(small, sizeof small, "/x/a_b_c.inp", 1), nullptr);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(double_underscores(small, sizeof small, "a_b_c_d"), nullptr);
  EXPECT_STREQ(double_underscores(buf, sizeof buf, "a_b"), "a__b");
  char *d = double_underscores_new("_x_");
  EXPECT_STREQ(d, "__x__");
  g_free(d);
}

// Mode 1 turns the comma before a size into a blank, and mode 0 does the reverse. Without a number
// at the end, as in "Sans Bold", the text stays as it is.
TEST(BaseUtils, FontSpecStrings) {
  struct Case {
    const char *in;
    int mod;
    const char *out;
  } cases[] = {{"Sans,10", 1, "Sans 10"},
               {"Sans 10", 0, "Sans,10"},
               {"DejaVu Sans Mono 9", 0, "DejaVu Sans Mono,9"},
               {"Sans Bold", 0, "Sans Bold"},
               {"Sans,Bold", 1, "Sans,Bold"}};
  for (const auto &c : cases) {
    char buf[64];
    EXPECT_STREQ(adjust_fontspec_string(buf, c.in, c.mod), c.out) << c.in;
  }
}

TEST(BaseUtils, TodayIsAnIsoDate) {
  const char *s = print_today();
  ASSERT_EQ(strlen(s), 10u);
  EXPECT_TRUE(g_regex_match_simple("^[0-9]{4}-[0-9]{2}-[0-9]{2}$", s, GRegexCompileFlags(0),
                                   GRegexMatchFlags(0)));
}

TEST(BaseUtils, FileHelpersAndTheirErrorBoxes) {
  ASSERT_TRUE(test_gtk_init());
  libvemzo_init();
  std::string dir = make_test_dir("files");
  std::string src = dir + "/src.txt";
  std::string dst = dir + "/dst.txt";
  std::string body(20000, 'x'); // more than one 8192-byte block
  ASSERT_TRUE(write_text_file(src, body));

  // Copying a file onto itself must succeed without emptying it; the next copy and the comparison
  // with body would show the loss.
  EXPECT_EQ(copyfile(src.c_str(), src.c_str()), 0);
  EXPECT_EQ(copyfile(src.c_str(), dst.c_str()), 0);
  std::string got;
  ASSERT_TRUE(read_text_file(dst, got));
  EXPECT_EQ(got, body);

  vemzo_error_clear();
  SeenBox seen;
  answer_next_box(seen);
  EXPECT_EQ(copyfile((dir + "/none.txt").c_str(), dst.c_str()), E_FOPEN);
  EXPECT_TRUE(seen.seen);
  // A copy that cannot be made leaves the file it would have replaced.
  ASSERT_EQ(chmod(dst.c_str(), 0444), 0);
  SeenBox refused;
  answer_next_box(refused);
  EXPECT_EQ(copyfile(dir.c_str(), dst.c_str()), E_FOPEN); // a folder is no source
  EXPECT_TRUE(refused.seen);
  std::string other = dir + "/other.txt";
  ASSERT_TRUE(write_text_file(other, "other text"));
  SeenBox read_only;
  answer_next_box(read_only);
  EXPECT_EQ(copyfile(other.c_str(), dst.c_str()), E_FOPEN);
  EXPECT_TRUE(read_only.seen);
  // After both refused copies the target still holds the 20000 bytes of the first one.
  ASSERT_TRUE(read_text_file(dst, got));
  EXPECT_EQ(got, body);

  char *contents = nullptr;
  gsize len = 0;
  EXPECT_EQ(vemzo_file_get_contents(src.c_str(), &contents, &len), 0);
  EXPECT_EQ(len, body.size());
  g_free(contents);
  SeenBox seen2;
  answer_next_box(seen2);
  EXPECT_EQ(vemzo_file_get_contents((dir + "/none.txt").c_str(), &contents, nullptr), E_FOPEN);
  EXPECT_TRUE(seen2.seen);
  EXPECT_NE(seen2.text.find("none.txt"), std::string::npos);

  char tmpl[512];
  // The buffer serves both ways: it goes in as the stem and comes back as the name of the file
  // created, with a dot and six characters added.
  snprintf(tmpl, sizeof tmpl, "%s/script_tmp", dir.c_str());
  FILE *fp = vemzo_tempfile_open(tmpl, sizeof tmpl);
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  EXPECT_TRUE(g_str_has_prefix(tmpl, (dir + "/script_tmp.").c_str()));
  EXPECT_EQ(strlen(tmpl), dir.size() + strlen("/script_tmp.XXXXXX"));
  EXPECT_TRUE(g_file_test(tmpl, G_FILE_TEST_EXISTS));

  // No room for ".XXXXXX": refused with the error box, never a cut name.
  std::string full = dir + "/t";
  // Sized to the name and its NUL exactly, so there is no room for the seven characters of the
  // suffix.
  std::vector<char> tight(full.begin(), full.end());
  tight.push_back('\0');
  SeenBox seen3;
  answer_next_box(seen3);
  EXPECT_EQ(vemzo_tempfile_open(tight.data(), tight.size()), nullptr);
  EXPECT_EQ(seen3.text, "Couldn't open temp file");
}

TEST(BaseUtils, OutOfMemoryMessageAndPrintBuffers) {
  ASSERT_TRUE(test_gtk_init());
  SeenBox seen;
  answer_next_box(seen);
  nomem();
  EXPECT_EQ(seen.text, "Out of memory!");
  EXPECT_EQ(seen.title, "vemzo: error");

  PrintBuffer *prn = nullptr;
  ASSERT_EQ(bufopen(&prn), 0);
  pputs(prn, "hello");
  EXPECT_STREQ(vemzo_print_get_buffer(prn), "hello");
  vemzo_print_destroy(prn);
  prn = gui_prn_new();
  ASSERT_NE(prn, nullptr);
  vemzo_print_destroy(prn);
}

TEST(BaseUtils, PluginLookupFailureIsReported) {
  ASSERT_TRUE(test_gtk_init());
  libvemzo_init();
  // A failed lookup must both return null and name the function in the box, since the caller
  // learns only that there is none.
  SeenBox seen;
  answer_next_box(seen);
  EXPECT_EQ(gui_get_plugin_function("no_such_plugin_function"), nullptr);
  EXPECT_TRUE(seen.seen);
  EXPECT_NE(seen.text.find("no_such_plugin_function"), std::string::npos);
}
