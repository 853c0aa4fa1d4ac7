// Services beside the settings: starting programs and the clipboard through the GUI's names,
// the selector record's accessors and memory, gnuplot scripts for interactive windows.
#include <gtest/gtest.h>

#include <string>

#include <glib.h>
#include <gtk/gtk.h>

#include <vemzo/libvemzo.h>

#include "core/vemzowin32.h"
#include "plots/gpt_control.h"
#include "selector/selector.h"
#include "selector/remembered.h"
#include "tests/support/test_support.h"

// Exercises the helpers around the settings and judges them by their visible results: a started
// program by the file it writes, copied text by reading the clipboard back, a gnuplot script by
// rereading the file. The selector tests work on state that outlives a call (the stored list, the
// remembered series number, xlist), so the order of setting, asking and clearing within a test
// matters. Starting a program is asynchronous for the test, which therefore polls for the outcome.
TEST(ChildProgram, OptionsAndArgumentReachTheProgram) {
  std::string dir = make_test_dir("child");
  std::string mark = dir + "/out file.txt";
  // sh -c SCRIPT ARG: the argument (with a blank) arrives whole as $0.
  ASSERT_EQ(real_create_child_process("sh", mark.c_str(), "-c 'echo \"$0\" > \"$0\"'", 0), 0);
  std::string text;
  // The shell creates the file through the redirection before echo fills it, so the file's
  // existence alone would be too early a signal; the wait also demands some text.
  ASSERT_TRUE(pump_until([&] { return read_text_file(mark, text) && !text.empty(); }));
  EXPECT_EQ(text, mark + "\n");
  // A quoted program text is split, not quoted again.
  std::string mark2 = dir + "/second";
  ASSERT_EQ(real_create_child_process("\"sh\" -c 'touch \"$0\"'", mark2.c_str(), nullptr, 0), 0);
  EXPECT_TRUE(pump_until([&] { return g_file_test(mark2.c_str(), G_FILE_TEST_EXISTS); }));
  EXPECT_EQ(real_create_child_process("vemzo-no-such-program", nullptr, nullptr, 0), E_NOPROG);
  // The two failures stay apart: a program that cannot be found gives E_NOPROG, while an option
  // string with an open quote cannot be split into arguments and gives E_INVARG.
  EXPECT_EQ(real_create_child_process("sh", nullptr, "-c 'unbalanced", 0), E_INVARG);
}

TEST(ClipboardNames, PrintBufferTextGoesOnInItsFormat) {
  ASSERT_TRUE(test_gtk_init());
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  PrintBuffer *prn = vemzo_print_new_with_buffer(g_strdup("{\\rtf1 model}"));
  ASSERT_EQ(prn_to_clipboard(prn, VEMZO_FORMAT_RTF), 0);
  EXPECT_STREQ(vemzo_print_get_buffer(prn), ""); // taken out; the buffer stays the caller's
  vemzo_print_destroy(prn);
  // Asking for the text/rtf target by name proves that the format was offered as such; a request
  // for plain text would not show that.
  GtkSelectionData *sel = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern("text/rtf", FALSE));
  ASSERT_NE(sel, nullptr);
  int len = 0;
  const guchar *data = gtk_selection_data_get_data_with_length(sel, &len);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), len), "{\\rtf1 model}");
  gtk_selection_data_free(sel);

  ASSERT_EQ(buf_to_clipboard("x\t1,5\n"), 0);
  char *text = gtk_clipboard_wait_for_text(cb);
  EXPECT_STREQ(text, "x\t1,5\n");
  g_free(text);
  // Text that is not UTF-8 is made valid rather than lost.
  ASSERT_EQ(buf_to_clipboard("caf\xe9"), 0);
  text = gtk_clipboard_wait_for_text(cb);
  ASSERT_NE(text, nullptr);
  // The byte 0xE9 alone is an incomplete UTF-8 sequence. What replaces it is left open; only
  // validity and the intact start of the text are fixed.
  EXPECT_TRUE(g_utf8_validate(text, -1, nullptr));
  EXPECT_TRUE(g_str_has_prefix(text, "caf"));
  g_free(text);
}

TEST(OpenNames, NonWebAddressesAreRefused) {
  EXPECT_EQ(browser_open("file:///etc/passwd"), 1);
  EXPECT_EQ(browser_open("javascript:alert(1)"), 1);
  EXPECT_EQ(win32_open_file("/nonexistent/vemzo/doc.pdf"), 1);
  EXPECT_EQ(win32_open_pdf("/nonexistent/vemzo/doc.pdf", "x;rm -rf ~"), 1);
}

TEST(SelectorRecord, CodesOptionsAndRememberedCase) {
  Selector sr;
  char list[] = " 1 0 2";
  sr.ci = 249; // groupwise WLS
  sr.cmdlist = list;
  EXPECT_EQ(selector_code(&sr), 98);
  EXPECT_STREQ(selector_list(&sr), " 1 0 2");
  sr.ci = 256; // between model
  EXPECT_EQ(selector_code(&sr), 98);
  // Codes 249 and 256 both come out as 98, so the option bit has to carry the difference: 'B'
  // gives 1 << 1 = 2, and 'F' below gives 1 << 5 = 32.
  EXPECT_EQ(selector_get_opts(&sr), 1 << ('B' - 'A'));
  sr.ci = 250;
  EXPECT_EQ(selector_get_opts(&sr), 1 << ('F' - 'A'));
  list[0] = '\0';
  // The record points at the caller's array, so cutting it in place is enough; an empty list is
  // reported as null, not as "".
  EXPECT_EQ(selector_list(&sr), nullptr);

  struct Case {
    char opt;
    int det;
  } cases[] = {{'N', 0}, {'R', 1}, {0, 2}, {'C', 3}, {'T', 4}};
  for (const auto &c : cases) {
    Selector v;
    v.ci = 141;
    v.opts = c.opt ? 1 << (c.opt - 'A') : 0;
    // Called for its side effect: it records which deterministic case the options stand for. With
    // 'T' the bit is 1 << 19 and case 4 is remembered; no option at all gives case 2.
    selector_get_opts(&v);
    EXPECT_EQ(selector_remembered_det_case(), c.det) << c.opt;
  }
}

TEST(SelectorMemory, StoreListIsHandedOverOnce) {
  set_selector_storelist(" 1 2 3");
  char *s = get_selector_storelist();
  EXPECT_STREQ(s, " 1 2 3");
  g_free(s);
  // The first call gave the string away, to be released with g_free, and left nothing behind. An
  // empty list stored below counts as no list too.
  EXPECT_EQ(get_selector_storelist(), nullptr);
  set_selector_storelist("");
  EXPECT_EQ(get_selector_storelist(), nullptr);
}

TEST(SelectorMemory, DeletingSeriesForgetsLaterChoices) {
  int *regressors = remembered_resize_list(&xlist, 1);
  ASSERT_NE(regressors, nullptr);
  regressors[1] = 3;
  selector_set_varnum(2);
  int below[] = {2, 5, 7}; // deleting series 5 and 7 leaves choices 2 and 3 valid
  maybe_clear_selector(below);
  EXPECT_EQ(selector_get_varnum(), 2);
  EXPECT_NE(xlist, nullptr);
  // One series is deleted, number 3, which is the remembered regressor. The remembered variable 2
  // lies below it and is still forgotten, so the memory goes as a whole.
  int at[] = {1, 3};
  maybe_clear_selector(at);
  EXPECT_EQ(selector_get_varnum(), 0);
  EXPECT_EQ(xlist, nullptr);
}

TEST(GnuplotScripts, DataFileLineNamesTheSessionGraph) {
  std::string dir = make_test_dir("gp");
  std::string out = dir + "/showtmp.gp";
  const char *script = "set title 'map'\ndatafile = sp\nplot datafile using 1:2\n";
  ASSERT_EQ(dump_plot_buffer(script, out.c_str(), 0, "/s/graph.1"), 0);
  std::string text;
  ASSERT_TRUE(read_text_file(out, text));
  // Only the assignment line is rewritten, to the quoted graph name plus ".dat"; the plot command
  // keeps using the variable.
  EXPECT_EQ(text, "set title 'map'\ndatafile = \"/s/graph.1.dat\"\nplot datafile using 1:2\n");

  // Interactive: a terminal line and the closing pause only when gnuplot offers wxt and the
  // script chose no terminal itself.
  ASSERT_EQ(dump_plot_buffer("plot x\n", out.c_str(), 1, nullptr), 0);
  ASSERT_TRUE(read_text_file(out, text));
  if (gnuplot_has_wxt()) {
    EXPECT_EQ(text, "set term wxt size 640,420 noenhanced\nplot x\npause mouse close\n");
  } else {
    EXPECT_EQ(text, "plot x\n");
  }
  ASSERT_EQ(dump_plot_buffer("set term pngcairo\nplot x\n", out.c_str(), 1, nullptr), 0);
  ASSERT_TRUE(read_text_file(out, text));
  EXPECT_EQ(text, "set term pngcairo\nplot x\n");
}
