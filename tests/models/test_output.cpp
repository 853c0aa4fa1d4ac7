// Output of text windows: the conversions for the clipboard and for files, the text printed
// to PDF (pages, long lines), RTF that unrtf reads whole, LaTeX documents compiled with
// pdflatex (and with a stand-in TeX program that records how it was run), a model's CSV
// against vemzocli, and the scalars as delimited text.
#include "commands/model_cmds.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "core/vemzowin32.h"
#include "models/clipboard.h"
#include "dialogs/exchange.h"
#include "models/latex.h"
#include "tests/models/saved_formats.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/gui_commands.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/seriesview.h"
#include "windows/textout.h"
#include "windows/viewers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/command.h"
#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/model.h"
#include "vemzo/modelsummary.h"
#include "vemzo/modeltests.h"
#include "vemzo/statistics.h"
#include "vemzo/numlocale.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"
#include "vemzo/uservar.h"

namespace {

// Copies a GLib-allocated string into a std::string and frees the original. Null and "" both come
// back as "", so a test that must tell null from empty text compares the raw pointer instead of
// calling this.
std::string take(char *s) {
  std::string out = s != nullptr ? s : "";
  g_free(s);
  return out;
}

// The RTF header of plain text wrapped as an RTF document, as a reader of RTF expects it.
const std::string RTF_HEAD = "{\\rtf1\r\n"
                             "{\\fonttbl{\\f0\\fnil\\fprq1\\fcharset1 Consolas{\\*\\falt Courier "
                             "New};}}\r\n"
                             "\\f0\\fs18\r\n";

// The input "a\nb" has no final newline: the inner one becomes \par with a DOS line end, and the
// closing brace follows "b" directly. Null text and empty text both give a null pointer, so a
// caller has to check before using the result.
TEST(TextConversion, DosifyBufferGivesNullForNoText) {
  // Checks the constant itself first, because other expectations are built on it: its three lines
  // take 8, 69 and 10 bytes with their DOS line ends, 87 in all.
  ASSERT_EQ(RTF_HEAD.size(), 87u);
  EXPECT_EQ(take(dosify_buffer("a\nb", VEMZO_FORMAT_RTF_TXT)), RTF_HEAD + "a\\par\r\nb}\r\n");
  EXPECT_EQ(dosify_buffer(nullptr, VEMZO_FORMAT_PLAIN), nullptr);
  EXPECT_EQ(dosify_buffer("", VEMZO_FORMAT_RTF_TXT), nullptr);
}

TEST(TextConversion, ForClipboardAndFile) {
  struct Case {
    const char *in;
    int fmt;
    int action;
    // False means that the function leaves the caller to use its own text and sets the output
    // pointer to null. The "want" column is read only for rows where this is true, so "" in the
    // other rows says nothing about the text.
    bool converted;
    std::string want;
  } cases[] = {
      {"x\ny\n", VEMZO_FORMAT_PLAIN, OUTPUT_SAVE, false, ""},
      {"caf\xC3\xA9\n", VEMZO_FORMAT_PLAIN, OUTPUT_SAVE, true,
       "\xEF\xBB\xBF"
       "caf\xC3\xA9\n"},
      {"caf\xC3\xA9\n", VEMZO_FORMAT_CSV, OUTPUT_SAVE, false, ""}, // no mark on CSV files
      {"x\ny\n", VEMZO_FORMAT_PLAIN, OUTPUT_COPY, true, "x\r\ny\r\n"},
      {"1,2\n3,4\n", VEMZO_FORMAT_CSV, OUTPUT_COPY, true, "1,2\r\n3,4\r\n"},
      {"1\t2\n", VEMZO_FORMAT_TAB, OUTPUT_COPY, true, "1\t2\r\n"},
      {"$x$\n", VEMZO_FORMAT_TEX, OUTPUT_COPY, false, ""},
      // braces, backslashes and accents of a name survive as RTF
      {"{b}\\c \xC3\xA9\n", VEMZO_FORMAT_RTF_TXT, OUTPUT_SAVE, true,
       RTF_HEAD + "\\{b\\}\\\\c \\u233?\\par\r\n}\r\n"},
  };
  for (const Case &c : cases) {
    // The pointer starts as a non-null junk value, so a row that expects no conversion passes only
    // if the function really writes null into it. A function that left the output untouched would
    // fail the next check but one.
    char *out = reinterpret_cast<char *>(0x1);
    EXPECT_EQ(maybe_post_process_buffer(c.in, c.fmt, c.action, &out), 0);
    EXPECT_EQ(out != nullptr, c.converted) << c.in << " fmt " << c.fmt;
    if (c.converted) {
      EXPECT_EQ(take(out), c.want) << c.in;
    }
  }
}

// The bytes system_print_buf writes for text.
std::string written(const char *text, int *err) {
  // The text goes through a real stream, since that is what the function writes to. The temporary
  // file disappears when it is closed, and the function's return code goes out through err because
  // the return value holds the bytes.
  FILE *fp = tmpfile();
  *err = system_print_buf(text, fp);
  std::string out;
  // C requires a repositioning call between writing to a stream and reading from it; this one also
  // goes back to the first byte.
  rewind(fp);
  // An int rather than a char, so that a byte of 0xFF in the output is not mistaken for EOF.
  int c;
  while ((c = fgetc(fp)) != EOF) {
    out += static_cast<char>(c);
  }
  fclose(fp);
  return out;
}

// A CR LF pair counts as one line end and a lone CR as another, so "a\r\nb\rc" comes out as three
// lines. A missing final newline is added, even to empty text, while text that already ends in one
// gets no second.
TEST(TextConversion, UnixLineEndsOnFiles) {
  int err = -1;
  EXPECT_EQ(written("a\r\nb\rc", &err), "a\nb\nc\n");
  EXPECT_EQ(err, 0);
  EXPECT_EQ(written("", &err), "\n");
  EXPECT_EQ(written("done\n", &err), "done\n");
  // a device that takes nothing: the failed write is reported, not counted as saved
  FILE *full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // Without buffering, the write reaches the device at once. With a buffer, these ten bytes could
  // sit in memory and the failure might first show up in fclose, after the function had returned.
  setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(system_print_buf("some text\n", full), E_FOPEN);
  fclose(full);
}

TEST(TextConversion, UnicodeMinus) {
  // The sign is U+2212, three bytes in UTF-8. The literal is broken after \x92 because a hex
  // escape takes in every hex digit that follows, and the "1" of "1.5" would become part of it.
  std::string s = "x = \xE2\x88\x92"
                  "1.5, y = \xE2\x88\x92";
  EXPECT_TRUE(has_unicode_minus(s.c_str())); // a sign at the very end counts
  EXPECT_FALSE(has_unicode_minus("x = -1.5"));
  // The replacement is done in place and shortens the text: two signs of three bytes become one
  // byte each, 19 bytes down to 15. The std::string still holds its old size, which is why the
  // result is compared as a C string.
  strip_unicode_minus(s.data());
  EXPECT_STREQ(s.c_str(), "x = -1.5, y = -");
}

// Asks pdfinfo for the page count. The 6 skips the length of "Pages:", and atoi passes over the
// blanks before the number. A PDF that pdfinfo cannot describe gives -1, which matches none of the
// expected counts.
int pdf_pages(const std::string &pdf) {
  const std::string info = program_output({"pdfinfo", pdf});
  const size_t p = info.find("Pages:");
  return p == std::string::npos ? -1 : atoi(info.c_str() + p + 6);
}

// Page 0 means the whole document; any positive page is passed as both the first and the last
// page. The final "-" sends the text to standard output, where program_output collects it, and
// -layout keeps the lines as they stand on the page.
std::string pdf_text(const std::string &pdf, int page = 0) {
  std::vector<std::string> argv = {"pdftotext", "-layout"};
  if (page > 0) {
    argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
  }
  argv.insert(argv.end(), {pdf, "-"});
  return program_output(argv);
}

std::string numbered_lines(int n) {
  std::string s;
  for (int i = 1; i <= n; i++) {
    s += "line " + std::to_string(i) + "\n";
  }
  return s;
}

// Fixture for tests that need windows. It holds a test folder and the list of viewers to destroy:
// a window put in viewers_ belongs to TearDown, so a test must not destroy it itself, and a window
// opened directly with view_buffer or view_file has to be added by hand.
class OutputWindow : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_gui_commands());
    // Pins the font, so that expectations about lines per page and wrapping do not depend on
    // whatever setting was there before.
    g_strlcpy(Fixed_font, "Monospace 10", sizeof Fixed_font);
    dir_ = make_test_dir("output");
  }
  void TearDown() override {
    for (ViewerWindow *v : viewers_) {
      vemzo_viewer_destroy(v);
    }
    // Events left over from destroying the windows are handled here, while the GUI set up by SetUp
    // is still in place.
    pump_events();
    end_gui_commands();
  }
  // Opens a print window on a copy of the text and registers it for TearDown. On failure it
  // records a test failure but still returns null, so callers assert on the result before using
  // it. Nothing here frees the print buffer once the window has been made on it.
  ViewerWindow *text_window(const std::string &text) {
    PrintBuffer *prn = vemzo_print_new_with_buffer(g_strdup(text.c_str()));
    ViewerWindow *vwin = view_buffer(prn, 78, 400, "output", ROLE_PRINT, nullptr);
    EXPECT_NE(vwin, nullptr);
    if (vwin != nullptr) {
      viewers_.push_back(vwin);
    }
    pump_events();
    return vwin;
  }
  std::string dir_;
  std::vector<ViewerWindow *> viewers_;
};

// The cases sit on the page boundary: 108 lines are exactly 2 x 54 and fill two pages, and one
// more line opens a third. Text without a final newline still takes a page.
TEST_F(OutputWindow, PrintsPagesOf54Lines) {
  if (!have_program("pdfinfo") || !have_program("pdftotext")) {
    GTEST_SKIP() << "poppler-utils are not installed";
  }
  struct Case {
    std::string text;
    int pages;
  } cases[] = {{numbered_lines(108), 2}, {numbered_lines(109), 3}, {"one line", 1}};
  int i = 0;
  for (const Case &c : cases) {
    ViewerWindow *vwin = text_window(c.text);
    ASSERT_NE(vwin, nullptr);
    const std::string pdf = dir_ + "/print" + std::to_string(i++) + ".pdf";
    ASSERT_EQ(window_print_to_pdf(vwin, pdf.c_str()), 0);
    EXPECT_EQ(pdf_pages(pdf), c.pages) << c.text.size();
    // The count worked out from the text has to agree with the pages really printed, so both are
    // held to the same number.
    EXPECT_EQ(print_page_count(c.text), c.pages);
    if (c.pages == 3) {
      const std::string last = pdf_text(pdf, 3);
      EXPECT_NE(last.find("line 109"), std::string::npos) << last;
      EXPECT_EQ(last.find("line 108"), std::string::npos) << last;
      EXPECT_NE(last.find("page 3 of 3"), std::string::npos) << last;
      EXPECT_NE(pdf_text(pdf, 1).find("line 54\n"), std::string::npos);
      EXPECT_EQ(pdf_text(pdf, 1).find("line 55\n"), std::string::npos);
    }
  }
}

// A script's page heading carries its file name, but a name such as tmpscript.inp counts as
// temporary and gets the general heading with the user's name instead. The blank at the end of
// each expected heading makes sure that the name stops there.
TEST_F(OutputWindow, PrintedScriptIsHeadedByItsNameUnlessTemporary) {
  if (!have_program("pdftotext")) {
    GTEST_SKIP() << "poppler-utils are not installed";
  }
  const char *user = g_get_real_name();
  // GLib gives "Unknown" when it cannot find the real name. The expected heading then uses the
  // login name, as it does for a missing or empty real name.
  if (user == nullptr || *user == '\0' || strcmp(user, "Unknown") == 0) {
    user = g_get_user_name();
  }
  struct Case {
    const char *file;
    std::string head;
  } cases[] = {{"analysis.inp", "analysis.inp "},
               {"tmpscript.inp", std::string("vemzo output for ") + user + " "}};
  for (const Case &c : cases) {
    const std::string path = dir_ + "/" + c.file;
    ASSERT_TRUE(write_text_file(path, "ols y const x\n"));
    ViewerWindow *vwin = view_file(path.c_str(), 0, 0, 78, 300, ROLE_SCRIPT_VIEW);
    ASSERT_NE(vwin, nullptr);
    viewers_.push_back(vwin);
    pump_events();
    const std::string pdf = path + ".pdf";
    ASSERT_EQ(window_print_to_pdf(vwin, pdf.c_str()), 0);
    const std::string text = pdf_text(pdf);
    EXPECT_NE(text.find(c.head), std::string::npos) << text;
    EXPECT_NE(text.find("page 1 of 1"), std::string::npos) << text;
    EXPECT_NE(text.find("ols y const x"), std::string::npos) << text;
  }
}

TEST_F(OutputWindow, PrintedLongLineWrapsInsteadOfBeingCut) {
  if (!have_program("pdftotext")) {
    GTEST_SKIP() << "poppler-utils are not installed";
  }
  // The line comes to 278 characters: ten words of 6 characters with their blank, thirty of 7, and
  // the 8 of LASTWORD. That is far more than the 78 columns the window is opened with, and the
  // last word is there only if nothing was cut off.
  std::string longline;
  for (int i = 0; i < 40; i++) {
    longline += "word" + std::to_string(i) + " ";
  }
  longline += "LASTWORD";
  ViewerWindow *vwin = text_window("first\n" + longline + "\nafter\n");
  ASSERT_NE(vwin, nullptr);
  const std::string pdf = dir_ + "/long.pdf";
  ASSERT_EQ(window_print_to_pdf(vwin, pdf.c_str()), 0);
  const std::string text = pdf_text(pdf);
  const size_t first = text.find("word0 ");
  const size_t last = text.find("LASTWORD");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(last, std::string::npos) << text;
  // the line goes on below, within the page, rather than past its edge
  EXPECT_NE(text.substr(first, last - first).find('\n'), std::string::npos) << text;
  // The line after the long one must still be printed, so wrapping may not push out the text that
  // follows it.
  EXPECT_NE(text.find("after"), std::string::npos) << text;
}

// The document as unrtf reads it, in HTML (its plain-text output cannot show accents).
std::string unrtf_html(const std::string &path) {
  return program_output({"unrtf", "--html", path});
}

TEST_F(OutputWindow, RtfOfTextWithBracesAndBackslashesReadsWhole) {
  if (!have_program("unrtf")) {
    GTEST_SKIP() << "unrtf is not installed";
  }
  const std::string text = "series {gdp}\\x and caf\xC3\xA9\nsecond line\n";
  ViewerWindow *vwin = text_window(text);
  ASSERT_NE(vwin, nullptr);

  ASSERT_EQ(window_copy_or_save(vwin, VEMZO_FORMAT_RTF_TXT, OUTPUT_COPY), 0);
  const std::string copied = clipboard_target_bytes("text/rtf");
  // rfind with position 0 can match only at the start, so this is a "starts with" test. The same
  // idiom is used throughout these tests.
  ASSERT_EQ(copied.rfind(RTF_HEAD, 0), 0u) << copied;
  ASSERT_TRUE(write_text_file(dir_ + "/copied.rtf", copied));

  bool seen = false;
  // The answer to the file chooser has to be arranged before the save, because the save itself
  // opens the chooser. The flag later proves that the chooser did appear, so a save that skipped
  // it cannot pass.
  name_file(dir_, "saved.rtf", dir_ + "/saved.rtf", &seen);
  window_copy_or_save(vwin, VEMZO_FORMAT_RTF_TXT, OUTPUT_SAVE);
  pump_events();
  ASSERT_TRUE(seen);
  for (const char *f : {"/copied.rtf", "/saved.rtf"}) {
    const std::string got = unrtf_html(dir_ + f);
    // HTML output writes the accented letter as an entity, so the expected text has &eacute; where
    // the window had the two UTF-8 bytes.
    EXPECT_NE(got.find("series {gdp}\\x and caf&eacute;"), std::string::npos) << f << got;
    EXPECT_NE(got.find("second line"), std::string::npos) << f << got;
  }
}

// A save whose file cannot be written (the chosen name is a planted symbolic link) shows the
// failure and returns its code instead of passing for a save, and the link is left alone;
// a cancelled chooser is no error.
TEST_F(OutputWindow, AFailedSaveIsReportedAndACancelIsNot) {
  ViewerWindow *vwin = text_window("some output\n");
  ASSERT_NE(vwin, nullptr);
  // Nothing creates this file, so the links below point at nothing. A save that followed a link
  // would bring the file into being, and the check at the end of the loop would find it.
  const std::string target = dir_ + "/elsewhere.txt";
  for (int fmt : {VEMZO_FORMAT_PLAIN, VEMZO_FORMAT_RTF_TXT}) {
    SCOPED_TRACE(fmt);
    const std::string name = fmt == VEMZO_FORMAT_PLAIN ? "link.txt" : "link.rtf";
    const std::string link = dir_ + "/" + name;
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // Made afresh in each round, so that the count of one box belongs to this format's save and
    // not to the one before.
    Boxes boxes;
    bool seen = false;
    name_file(dir_, name, link, &seen);
    EXPECT_NE(window_copy_or_save(vwin, fmt, OUTPUT_SAVE), 0);
    pump_events();
    EXPECT_TRUE(seen);
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(g_file_test(link.c_str(), G_FILE_TEST_IS_SYMLINK));
    EXPECT_FALSE(g_file_test(target.c_str(), G_FILE_TEST_EXISTS));
  }
  bool seen = false;
  // The callback leaves the chooser as it is and the reply is Cancel. The result must be 0, the
  // same as for a finished save, so a caller cannot tell from the code alone that a file was
  // written.
  drive_next_chooser([](GtkFileChooser *) {}, "", GTK_RESPONSE_CANCEL, &seen);
  EXPECT_EQ(window_copy_or_save(vwin, VEMZO_FORMAT_PLAIN, OUTPUT_SAVE), 0);
  EXPECT_TRUE(seen);
}

TEST_F(OutputWindow, PlainSaveEndsWithNewlineAndMarksNonAscii) {
  // The input has a DOS line end inside, no line end at the finish and letters outside ASCII, so
  // one save exercises all three changes.
  ViewerWindow *vwin = text_window("r\xC3\xA9sum\xC3\xA9\r\nend");
  ASSERT_NE(vwin, nullptr);
  bool seen = false;
  name_file(dir_, "plain.txt", dir_ + "/plain.txt", &seen);
  window_copy_or_save(vwin, VEMZO_FORMAT_PLAIN, OUTPUT_SAVE);
  pump_events();
  ASSERT_TRUE(seen);
  std::string got;
  ASSERT_TRUE(read_text_file(dir_ + "/plain.txt", got));
  // the file gets the byte-order mark, Unix line ends and a final LF
  EXPECT_EQ(got, "\xEF\xBB\xBF"
                 "r\xC3\xA9sum\xC3\xA9\nend\n");
}

// A stand-in TeX program: records its arguments and working folder, writes a log asking for
// another run every time, and a PDF-named file.
std::string fake_latex(const std::string &dir) {
  // The script appends one line "folder|arguments" per run, so the number of lines in runs.txt is
  // the number of runs, and no file means no run. Its loop leaves the last argument in base; with
  // .tex removed, window.tex leads to window.log and window.pdf in the working folder.
  const std::string prog = dir + "/fakelatex";
  const std::string script = "#!/bin/sh\n"
                             "echo \"$PWD|$*\" >> '" +
                             dir +
                             "/runs.txt'\n"
                             "for a; do base=\"$a\"; done\n"
                             "base=${base%.tex}\n"
                             "echo 'LaTeX Warning: Label(s) may have changed. Rerun LaTeX.' > "
                             "\"$base.log\"\n"
                             "echo pdf > \"$base.pdf\"\n";
  EXPECT_TRUE(write_text_file(prog, script));
  // Without the execute permission the script could not be started, and the tests would see a
  // missing program instead of recorded runs.
  g_chmod(prog.c_str(), 0755);
  return prog;
}

// A file that cannot be read gives an empty list. The tests rely on this: an empty list for
// runs.txt is their proof that the TeX program was not started.
std::vector<std::string> lines_of(const std::string &path) {
  std::string text;
  std::vector<std::string> out;
  if (!read_text_file(path, text)) {
    return out;
  }
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    out.push_back(l);
  }
  return out;
}

// Shared by the hook and the tests. It lives outside the fixture because record_open is a plain
// function without access to a test object, so Latex::SetUp has to clear it for every test.
std::vector<std::string> opened;
// Takes the place of opening a file on the desktop: it notes "kind:argument" and returns 0 without
// starting anything. Tests that need the path cut the entry after its first colon.
int record_open(const char *kind, const char *arg, const char *) {
  opened.push_back(std::string(kind) + ":" + arg);
  return 0;
}

// Adds to the window fixture what LaTeX tests change for the whole process: the name of the TeX
// program in latex and the desktop-open hook. SetUp saves the first and installs the second, and
// TearDown undoes both before the windows are destroyed.
class Latex : public OutputWindow {
protected:
  void SetUp() override {
    OutputWindow::SetUp();
    g_strlcpy(saved_latex_, latex, sizeof saved_latex_);
    opened.clear();
    set_desktop_open_hook(record_open);
  }
  void TearDown() override {
    set_desktop_open_hook(nullptr);
    g_strlcpy(latex, saved_latex_, sizeof latex);
    OutputWindow::TearDown();
  }
  // Makes a buffer that carries its format, which view_latex and save_latex work from. Neither
  // takes the buffer over: the test destroys it after the call.
  PrintBuffer *tex_buffer(const std::string &body, int fmt) {
    PrintBuffer *prn = vemzo_print_new_with_buffer(g_strdup(body.c_str()));
    vemzo_print_set_format(prn, fmt);
    return prn;
  }
  char saved_latex_[260];
};

TEST_F(Latex, RunsWithoutShellEscapeInTheDotDirAndRerunsOnlyOnce) {
  g_strlcpy(latex, fake_latex(dir_).c_str(), sizeof latex);
  PrintBuffer *prn = tex_buffer("Hello", VEMZO_FORMAT_TEX);
  EXPECT_EQ(view_latex(prn), 0);
  vemzo_print_destroy(prn);
  const std::vector<std::string> runs = lines_of(dir_ + "/runs.txt");
  // the log asks for a rerun each time: two runs, never a third
  ASSERT_EQ(runs.size(), 2u);
  // The shell reports its folder as an absolute path, so the dot folder is made absolute as well
  // before the two are compared.
  char *dot = g_canonicalize_filename(vemzo_dotdir(), nullptr);
  std::string dotdir = dot;
  g_free(dot);
  // A slash at the end would spoil the comparison with $PWD. The size test keeps a bare "/" from
  // being reduced to nothing.
  while (dotdir.size() > 1 && dotdir.back() == '/') {
    dotdir.pop_back();
  }
  for (const std::string &r : runs) {
    // The part before the bar is the working folder that the script noted; the arguments come
    // after it.
    EXPECT_EQ(r.substr(0, r.find('|')), dotdir);
    EXPECT_NE(r.find("-no-shell-escape"), std::string::npos) << r;
    EXPECT_NE(r.find("window.tex"), std::string::npos) << r;
  }
  // Two compilations still lead to a single opened PDF.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(g_str_has_suffix(opened[0].c_str(), "window.pdf")) << opened[0];
}

// The codes are kept apart: 2 for a base name that is empty or has a path in it, refused before
// any program starts, and 1 for a program that cannot be found, which is also shown in a message
// box.
TEST_F(Latex, CompileRefusesPathsAndMissingPrograms) {
  g_strlcpy(latex, fake_latex(dir_).c_str(), sizeof latex);
  EXPECT_EQ(latex_compile("../x"), 2);
  EXPECT_EQ(latex_compile(""), 2);
  EXPECT_TRUE(lines_of(dir_ + "/runs.txt").empty());
  g_strlcpy(latex, "no-such-tex-program", sizeof latex);
  SeenBox box;
  // The answer is arranged before the call that brings up the box, since a box with nobody to
  // answer it would hold up the test.
  answer_next_box(box);
  EXPECT_EQ(latex_compile("window"), 1);
  pump_events();
  EXPECT_TRUE(box.seen);
}

TEST_F(Latex, ABareNameIsNotTakenFromARelativePathEntry) {
  // Only the script in the folder is wanted here; its full path is not used, because the test is
  // about finding it by bare name.
  fake_latex(dir_);
  // Kept as a copy, since the pointer from g_getenv may no longer be valid once g_setenv has
  // changed the variable.
  const std::string old_path = g_getenv("PATH") != nullptr ? g_getenv("PATH") : "";
  char *old_cwd = g_get_current_dir();
  ASSERT_EQ(g_chdir(dir_.c_str()), 0);
  // With the working folder moved to the test folder, "." at the head of PATH would find fakelatex
  // first. The search must pass it over and end as for a missing program, with code 1 and a box.
  g_setenv("PATH", (".:" + old_path).c_str(), TRUE);
  g_strlcpy(latex, "fakelatex", sizeof latex);
  SeenBox box;
  answer_next_box(box);
  EXPECT_EQ(latex_compile("window"), 1); // the planted program in "." is not run
  pump_events();
  // PATH and the working folder belong to the whole process, so both are put back before the
  // remaining checks and before later tests run.
  g_setenv("PATH", old_path.c_str(), TRUE);
  EXPECT_EQ(g_chdir(old_cwd), 0);
  g_free(old_cwd);
  EXPECT_TRUE(box.seen);
  EXPECT_TRUE(lines_of(dir_ + "/runs.txt").empty());
}

TEST_F(Latex, PdflatexMakesAPdfOfTheDocument) {
  if (!have_program("pdflatex") || !have_program("pdftotext")) {
    GTEST_SKIP() << "pdflatex or pdftotext is not installed";
  }
  g_strlcpy(latex, "pdflatex", sizeof latex);
  // The body needs bold text, mathematics and a longtable, so it compiles only if the preamble put
  // around it supports them.
  PrintBuffer *prn = tex_buffer("Estimates of \\textbf{model 1}: $\\hat\\beta = 0.5$\n"
                                "\\begin{longtable}{lr}\nconst & 1.25 \\\\\n\\end{longtable}\n",
                                VEMZO_FORMAT_TEX);
  ASSERT_EQ(view_latex(prn), 0);
  vemzo_print_destroy(prn);
  ASSERT_EQ(opened.size(), 1u);
  const std::string pdf = opened[0].substr(opened[0].find(':') + 1);
  const std::string text = pdf_text(pdf);
  EXPECT_NE(text.find("Estimates of"), std::string::npos) << text;
  EXPECT_NE(text.find("model 1"), std::string::npos) << text;
  EXPECT_NE(text.find("1.25"), std::string::npos) << text;
  // the work files of the run are gone
  EXPECT_FALSE(g_file_test((pdf.substr(0, pdf.size() - 4) + ".aux").c_str(), G_FILE_TEST_EXISTS));
}

// The page of a PDF is wider than high.
bool landscape_pdf(const std::string &pdf) {
  const std::string info = program_output({"pdfinfo", pdf});
  const size_t p = info.find("Page size:");
  double w = 0, h = 0;
  // Both sizes must be read for the answer to count: a missing or unreadable "Page size:" line
  // gives false. The blank in the pattern matches any run of blanks, so "792 x 612" is read as w
  // 792 and h 612 and is landscape.
  return p != std::string::npos && sscanf(info.c_str() + p, "Page size: %lf x %lf", &w, &h) == 2 &&
         w > h;
}

TEST_F(Latex, EachFormatsPreambleCompiles) {
  if (!have_program("pdflatex") || !have_program("pdfinfo")) {
    GTEST_SKIP() << "pdflatex or pdfinfo is not installed";
  }
  g_strlcpy(latex, "pdflatex", sizeof latex);
  // The formats are flags joined with "|", and each combination gets a body of its own kind. The
  // last two rows have the same body and differ only in the landscape flag, so the page shape can
  // come from nothing else.
  struct Case {
    int fmt;
    const char *body;
    bool landscape;
  } cases[] = {
      {VEMZO_FORMAT_TEX, "\\begin{longtable}{lr}\nx & 1 \\\\\n\\end{longtable}\n", false},
      {VEMZO_FORMAT_TEX | VEMZO_FORMAT_EQN, "\\begin{align}\ny &= 1 + x\n\\end{align}\n", false},
      {VEMZO_FORMAT_TEX | VEMZO_FORMAT_MODELTAB,
       "\\begin{longtable}{lc}\nx & 1\n\\end{longtable}\n", false},
      {VEMZO_FORMAT_TEX | VEMZO_FORMAT_MODELTAB | VEMZO_FORMAT_LANDSCAPE,
       "\\begin{longtable}{lc}\nx & 1\n\\end{longtable}\n", true},
  };
  for (const Case &c : cases) {
    // Emptied for each case, so that the single entry expected below is the PDF of this case.
    opened.clear();
    PrintBuffer *prn = tex_buffer(c.body, c.fmt);
    EXPECT_EQ(view_latex(prn), 0) << c.fmt;
    vemzo_print_destroy(prn);
    ASSERT_EQ(opened.size(), 1u) << c.fmt;
    EXPECT_EQ(landscape_pdf(opened[0].substr(opened[0].find(':') + 1)), c.landscape) << c.fmt;
  }
}

TEST_F(Latex, SaveReplacesTheFileWholeWithoutCompiling) {
  // No compilation is expected. The recording script is set so that one would leave a line in
  // runs.txt.
  g_strlcpy(latex, fake_latex(dir_).c_str(), sizeof latex);
  const std::string target = dir_ + "/table.tex";
  ASSERT_TRUE(write_text_file(target, "the user's old file\n"));
  PrintBuffer *prn = tex_buffer("$y = 1$", VEMZO_FORMAT_TEX | VEMZO_FORMAT_EQN);
  EXPECT_EQ(save_latex(prn, target.c_str()), 0);
  vemzo_print_destroy(prn);
  std::string got;
  ASSERT_TRUE(read_text_file(target, got));
  EXPECT_EQ(got.rfind("\\documentclass", 0), 0u) << got;
  // The body stands between a blank line and the end of the document, and gets the newline it
  // lacked.
  EXPECT_NE(got.find("\\begin{document}\n\n$y = 1$\n\\end{document}\n"), std::string::npos) << got;
  EXPECT_TRUE(lines_of(dir_ + "/runs.txt").empty());
  EXPECT_TRUE(opened.empty());
  // a folder that does not exist: an error, and no stray file
  SeenBox box;
  answer_next_box(box);
  prn = tex_buffer("x", VEMZO_FORMAT_TEX);
  EXPECT_NE(save_latex(prn, (dir_ + "/none/t.tex").c_str()), 0);
  vemzo_print_destroy(prn);
  pump_events();
  // The count would be higher if either save had left a temporary file behind, or if the script
  // had run and written runs.txt.
  EXPECT_EQ(listing(dir_).size(), 2u); // fakelatex and table.tex
}

// A missing value is written as NA and not as a number. The scalars and the delimiter are shared
// by the whole program, so the test deletes the two it added and sets the comma again at the end.
TEST_F(OutputWindow, ScalarsAsDelimitedText) {
  ASSERT_EQ(vemzo_scalar_add("alpha", 1.5), 0);
  ASSERT_EQ(vemzo_scalar_add("beta", NAN), 0);
  set_data_export_delimiter('\t');
  PrintBuffer *prn = vemzo_print_new_with_buffer(nullptr);
  EXPECT_EQ(scalars_to_prn(prn), 0);
  // Copied out before the buffer is destroyed, since the text belongs to the buffer.
  const std::string got = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  EXPECT_NE(got.find("alpha\t1.5\n"), std::string::npos) << got;
  EXPECT_NE(got.find("beta\tNA\n"), std::string::npos) << got;
  set_data_export_delimiter(',');
  user_var_delete_by_name("alpha", nullptr);
  user_var_delete_by_name("beta", nullptr);
}

TEST_F(OutputWindow, MatrixCopiesRowsAcrossColumnsAndScalarsRefuseCommaTwice) {
  Matrix *m = vemzo_matrix_alloc(2, 3);
  ASSERT_NE(m, nullptr);
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 2; i++) {
      // Values are stored column by column, two rows to a column. For i = 1 and j = 2 this fills
      // val[5] with 20 + 3 + 0.25 = 23.25. The clipboard text must read across the rows instead,
      // so a mix-up of the two orders shows at once.
      m->val[j * 2 + i] = (i + 1) * 10 + (j + 1) + 0.25; // element (i, j) is "i+1 j+1 .25"
    }
  }
  {
    // Kept to its own block, so that the answerer is gone before a box is expected further down.
    DialogAnswerer ok(false, true); // OK in the CSV options: the tab delimiter it starts from
    EXPECT_EQ(matrix_to_clipboard_as_csv(m, nullptr), 0);
    pump_events();
  }
  vemzo_matrix_free(m);
  EXPECT_EQ(clipboard_target_bytes("UTF8_STRING"),
            "11.25\t12.25\t13.25\r\n21.25\t22.25\t23.25\r\n");

  // Matters only where the locale writes decimals with a comma. With the comma as delimiter too,
  // 1,5 could be one value or two, so the output is refused with a box and code 1. In other
  // locales this part does not run.
  if (get_local_decpoint() == ',') {
    set_data_export_delimiter(',');
    SeenBox box;
    answer_next_box(box);
    PrintBuffer *prn = vemzo_print_new_with_buffer(nullptr);
    EXPECT_EQ(scalars_to_prn(prn), 1);
    vemzo_print_destroy(prn);
    pump_events();
    EXPECT_TRUE(box.seen);
  }
  set_data_export_delimiter(',');
}

// Adds a dataset read from the fixture file to the LaTeX fixture and makes it the program's
// current one for the length of a test. Windows made by estimate are closed by their role in
// TearDown, so they must not be put in viewers_ as well.
class ModelOutput : public Latex {
protected:
  void SetUp() override {
    Latex::SetUp();
    // Saved before the file is read, so that TearDown can put back the right pointer even if
    // reading fails and SetUp stops there.
    saved_ = dataset;
    int err = 0;
    dset_ =
        csv_read_dataset(fixture_path("models/window/cs.csv").c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(dset_, nullptr) << err;
    dataset = dset_;
  }
  void TearDown() override {
    // The order matters: model windows close while the dataset behind their models still exists,
    // and the global pointer is moved away before the dataset is freed, so it is not left pointing
    // at freed memory.
    close_windows_of_role(ROLE_MODEL);
    dataset = saved_;
    destroy_dataset(dset_);
    Latex::TearDown();
  }
  // Hands over the command line and runs it as the "ols" command, whatever the line says, so it
  // has to be an ols line. The run returns only a code, so the window is looked up by role and the
  // last one is taken; null means that none opened.
  ViewerWindow *estimate(const std::string &line) {
    lib_command_strcpy(line.c_str());
    EXPECT_EQ(real_do_model(vemzo_command_number("ols")), 0) << line;
    pump_events();
    std::vector<ViewerWindow *> wins = windows_with_role(ROLE_MODEL);
    return wins.empty() ? nullptr : wins.back();
  }
  // The text of the PDF that the window's LaTeX View made with pdflatex ("" on failure).
  std::string viewed_pdf_text(ViewerWindow *vwin) {
    g_strlcpy(latex, "pdflatex", sizeof latex);
    opened.clear();
    EXPECT_EQ(special_text_handler(vwin, VEMZO_FORMAT_TEX, OUTPUT_VIEW), 0);
    // Googletest's ASSERT macros cannot be used in a function that returns a value, so the failure
    // is added by hand and the caller gets empty text.
    if (opened.size() != 1) {
      ADD_FAILURE() << "no PDF was opened";
      return "";
    }
    return pdf_text(opened[0].substr(opened[0].find(':') + 1));
  }
  // A new record of the role's kind from pmod and its regressors x1 and x2 (NULL on
  // failure); the window made on it takes it over.
  void *role_record(int role, Model *pmod) {
    // Lists start with the number of entries, here 2, followed by that many series numbers.
    const int list[] = {2, series_index(dataset, "x1"), series_index(dataset, "x2")};
    int err = 0;
    // The records are of different types behind one void pointer, so the window must be opened
    // with the same role that was asked for here.
    switch (role) {
    case ROLE_SUMMARY:
      return get_summary(list, dataset, 0, nullptr, &err);
    case ROLE_CORR:
      return corrlist(CMD_CORR, list, dataset, 0, &err);
    case ROLE_COVARIANCE:
      return model_vcv_table(pmod, dataset, &err);
    case ROLE_COEFF_INTERVALS:
      return vemzo_model_get_coeff_intervals(pmod, dataset, 0, &err);
    case ROLE_FIT_RESID:
    case ROLE_FCAST:
      // Both roles use the same kind of record. It covers the whole sample, from observation 0 to
      // obs_count - 1.
      return get_forecast(pmod, 0, dataset->obs_count - 1, 0, dataset, 0, &err);
    default:
      return nullptr;
    }
  }
  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
};

// Splits a line at the delimiter.
std::vector<std::string> fields(const std::string &line, char d) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in(line);
  // An empty cell between two delimiters is kept, but one after the last delimiter is not: "a,,b"
  // gives three fields and "a,b," gives two.
  while (std::getline(in, cell, d)) {
    out.push_back(cell);
  }
  return out;
}

TEST_F(ModelOutput, CsvCopyHoldsTheEstimatesVemzocliGives) {
  ViewerWindow *vwin = estimate("ols y const x1 x2");
  ASSERT_NE(vwin, nullptr);
  set_data_export_delimiter(',');
  ASSERT_EQ(window_copy_or_save(vwin, VEMZO_FORMAT_CSV, OUTPUT_COPY), 0);
  const std::string csv = clipboard_target_bytes("UTF8_STRING");
  // The same regression is run by the command-line program on the same file, which gives figures
  // that do not pass through the window or the clipboard.
  std::string script =
      "open \"" + fixture_path("models/window/cs.csv") + "\"\nols y const x1 x2 --quiet\n";
  for (int i = 1; i <= 3; i++) {
    // 17 significant digits are enough to carry a double through text unchanged. The loop prints
    // coefficient and standard error in pairs, so want holds six numbers: for regressor i, counted
    // from 0, the coefficient is want[2 * i] and its error want[2 * i + 1].
    script += "printf \"NUM %.17g %.17g\\n\", $coeff[" + std::to_string(i) + "], $stderr[" +
              std::to_string(i) + "]\n";
  }
  ProgramRun run;
  const std::vector<double> want = run_script_numbers(VEMZO_CLI_PROGRAM, script, "NUM", &run);
  ASSERT_EQ(want.size(), 6u) << run.out << run.err;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line); // the header
  EXPECT_NE(line.find("coefficient"), std::string::npos) << csv;
  const char *names[] = {"const", "x1", "x2"};
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(std::getline(in, line)) << csv;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back(); // the clipboard's line ends
    }
    const std::vector<std::string> f = fields(line, ',');
    ASSERT_EQ(f.size(), 5u) << line;
    EXPECT_EQ(f[0], names[i]);
    // The tolerance grows with the size of the number but does not shrink to nothing near zero:
    // for a coefficient of 2 it is 3e-12.
    EXPECT_NEAR(std::stod(f[1]), want[2 * i], 1e-12 * (1 + std::fabs(want[2 * i])));
    EXPECT_NEAR(std::stod(f[2]), want[2 * i + 1], 1e-12 * (1 + std::fabs(want[2 * i + 1])));
    // the t-ratio is the ratio of the two
    EXPECT_NEAR(std::stod(f[3]), want[2 * i] / want[2 * i + 1], 1e-9);
  }
}

TEST_F(ModelOutput, LatexViewAndRtfCopyOfAModel) {
  ViewerWindow *vwin = estimate("ols y const x1");
  ASSERT_NE(vwin, nullptr);
  // The PDF and RTF halves depend on different programs, so each is left out on its own. Skipping
  // the test as a whole would lose the other half too.
  if (have_program("pdflatex") && have_program("pdftotext")) {
    const std::string text = viewed_pdf_text(vwin);
    EXPECT_NE(text.find("x1"), std::string::npos) << text;
    EXPECT_NE(text.find("const"), std::string::npos) << text;
  }
  if (have_program("unrtf")) {
    ASSERT_EQ(window_copy_or_save(vwin, VEMZO_FORMAT_RTF, OUTPUT_COPY), 0);
    const std::string rtf = clipboard_target_bytes("text/rtf");
    ASSERT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << rtf;
    ASSERT_TRUE(write_text_file(dir_ + "/model.rtf", rtf));
    const std::string got = unrtf_html(dir_ + "/model.rtf");
    EXPECT_NE(got.find("x1"), std::string::npos) << got;
    EXPECT_NE(got.find("const"), std::string::npos) << got;
  }
}

// Copying from a series view changes the delimiter for a moment, and the user's choice must be
// back afterwards, whether the copy succeeds or is refused.
TEST_F(ModelOutput, SeriesViewCopyPutsTheDelimiterBackAndRefusesADeletedSeries) {
  const int v = series_index(dataset, "x1");
  ASSERT_GT(v, 0);
  // The buffer has no text, so the values found on the clipboard must come from the series itself.
  PrintBuffer *prn = vemzo_print_new_with_buffer(nullptr);
  ViewerWindow *vwin = view_buffer(prn, 36, 400, "vemzo: x1", ROLE_SERIES_VIEW, nullptr);
  ASSERT_NE(vwin, nullptr);
  // Ties the window to the series number, from which the copy finds its data.
  series_view_connect(vwin, v);
  viewers_.push_back(vwin);
  pump_events();
  // A semicolon is neither the tab asked for below nor the usual comma, so finding it again
  // afterwards proves that the setting was put back.
  set_data_export_delimiter(';');
  ASSERT_EQ(window_copy_or_save(vwin, VEMZO_FORMAT_TAB, OUTPUT_COPY), 0);
  EXPECT_EQ(get_data_export_delimiter(), ';');
  const std::string tab = clipboard_target_bytes("UTF8_STRING");
  // undated data: the name, then the values of cs.csv, each on a line with a DOS line end
  EXPECT_EQ(tab.rfind("x1\r\n-0.6479\r\n-0.9959\r\n", 0), 0u) << tab;

  // a series deleted since the view opened: error 2, nothing copied, delimiter kept
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "before", -1);
  const int n = dataset->series_count;
  // Series numbers run below series_count, so lowering the count to v puts the viewed series out
  // of range without freeing anything. The true count has to return before anything else uses the
  // dataset.
  dataset->series_count = v;
  SeenBox box;
  answer_next_box(box);
  EXPECT_EQ(window_copy_or_save(vwin, VEMZO_FORMAT_CSV, OUTPUT_COPY), E_DATA);
  pump_events();
  dataset->series_count = n;
  EXPECT_TRUE(box.seen);
  EXPECT_EQ(clipboard_target_bytes("UTF8_STRING"), "before");
  EXPECT_EQ(get_data_export_delimiter(), ';');
  set_data_export_delimiter(',');
}

TEST_F(ModelOutput, SeriesGoToTheClipboardAsDelimitedTextOrNativeXml) {
  const int list[] = {2, series_index(dataset, "x1"), series_index(dataset, "x2")};
  set_data_export_delimiter(',');
  ASSERT_EQ(real_series_to_clipboard(list, VEMZO_FORMAT_CSV), 0);
  const std::string csv = clipboard_target_bytes("UTF8_STRING");
  // the first row of cs.csv, with the clipboard's DOS line ends
  EXPECT_NE(csv.find("-0.6479,0.0907\r\n"), std::string::npos) << csv;
  ASSERT_EQ(real_series_to_clipboard(list, VEMZO_FORMAT_XML), 0);
  const std::string xml = clipboard_target_bytes("UTF8_STRING");
  EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << xml.substr(0, 200);
  EXPECT_NE(xml.find("x2"), std::string::npos);
  EXPECT_NE(xml.find("-0.6479"), std::string::npos);
}

// Each result window copies every format it offers, printed afresh from its record, and
// saves its TeX as a whole document.
TEST_F(ModelOutput, ResultWindowsCopyEachFormatTheyOffer) {
  ViewerWindow *mwin = estimate("ols y const x1 x2");
  ASSERT_NE(mwin, nullptr);
  // The model still belongs to its window, which has to stay open while records are made from it.
  auto *pmod = static_cast<Model *>(mwin->data);
  struct Case {
    int role;
    void *data;
    const char *word; // what the table must name
  } cases[] = {
      {ROLE_SUMMARY, role_record(ROLE_SUMMARY, pmod), "x1"},
      {ROLE_CORR, role_record(ROLE_CORR, pmod), "x1"},
      {ROLE_COEFF_INTERVALS, role_record(ROLE_COEFF_INTERVALS, pmod), "x1"},
      {ROLE_FIT_RESID, role_record(ROLE_FIT_RESID, pmod), "fitted"},
  };
  int k = 0;
  for (const Case &c : cases) {
    ASSERT_NE(c.data, nullptr) << c.role;
    // The window's text shares no word with the expected table words. A rich format that merely
    // wrapped this text, instead of printing the record, would therefore fail the search for
    // c.word.
    PrintBuffer *prn = vemzo_print_new_with_buffer(g_strdup("the window's text\n"));
    ViewerWindow *vwin = view_buffer(prn, 78, 300, "result", c.role, c.data);
    ASSERT_NE(vwin, nullptr);
    viewers_.push_back(vwin);
    int codes[5];
    // The function fills in at most the five codes there is room for and returns how many it set.
    const int n = copy_format_choices(vwin, codes, 5);
    std::vector<int> offered(codes, codes + n);
    EXPECT_NE(std::find(offered.begin(), offered.end(), VEMZO_FORMAT_TEX), offered.end()) << c.role;
    EXPECT_NE(std::find(offered.begin(), offered.end(), VEMZO_FORMAT_RTF), offered.end()) << c.role;
    for (int fmt : offered) {
      ASSERT_EQ(window_copy_or_save(vwin, fmt, OUTPUT_COPY), 0) << c.role << " " << fmt;
      const bool rtf = fmt == VEMZO_FORMAT_RTF || fmt == VEMZO_FORMAT_RTF_TXT;
      const std::string got = clipboard_target_bytes(rtf ? "text/rtf" : "UTF8_STRING");
      // Plain text is what the window shows and not a table made from the record, so it is
      // compared whole and the search for the word is passed over.
      if (fmt == VEMZO_FORMAT_PLAIN) {
        EXPECT_EQ(got, "the window's text\r\n");
        continue;
      }
      EXPECT_NE(got.find(c.word), std::string::npos) << c.role << " " << fmt << got;
      if (rtf && have_program("unrtf")) {
        // The counter runs on across windows and formats, so no RTF file replaces an earlier one.
        const std::string f = dir_ + "/r" + std::to_string(k++) + ".rtf";
        ASSERT_TRUE(write_text_file(f, got));
        EXPECT_NE(unrtf_html(f).find(c.word), std::string::npos) << c.role << got;
      }
    }
    bool seen = false;
    const std::string name = "t" + std::to_string(c.role) + ".tex";
    name_file(dir_, name, dir_ + "/" + name, &seen);
    window_copy_or_save(vwin, VEMZO_FORMAT_TEX, OUTPUT_SAVE);
    pump_events();
    ASSERT_TRUE(seen) << c.role;
    std::string doc;
    ASSERT_TRUE(read_text_file(dir_ + "/" + name, doc)) << c.role;
    EXPECT_EQ(doc.rfind("\\documentclass", 0), 0u) << doc;
    EXPECT_TRUE(g_str_has_suffix(doc.c_str(), "\\end{document}\n")) << doc;
  }
}

// Every result window with data of its own (the model window with its real text): each format
// it offers is copied and saved, and each saved file read back by a reader of its kind.
TEST_F(ModelOutput, ResultWindowsSaveEachFormatTheyOfferReadableByOtherPrograms) {
  ViewerWindow *mwin = estimate("ols y const x1 x2");
  ASSERT_NE(mwin, nullptr);
  // A fatal failure inside a called function only ends that function. The wrapper makes it end
  // this test as well; the same holds in the loop below.
  ASSERT_NO_FATAL_FAILURE(check_every_offered_format(mwin, dir_, "model", "x2"));

  auto *pmod = static_cast<Model *>(mwin->data);
  const struct {
    int role;
    const char *word;
  } cases[] = {
      {ROLE_SUMMARY, "x2"},         {ROLE_CORR, "x2"},
      {ROLE_COVARIANCE, "x2"},      {ROLE_COEFF_INTERVALS, "x2"},
      {ROLE_FIT_RESID, "residual"}, {ROLE_FCAST, "prediction"},
  };
  for (const auto &c : cases) {
    // Made one at a time, right before the window that takes it over.
    void *data = role_record(c.role, pmod);
    ASSERT_NE(data, nullptr) << c.role;
    // the plain text stands for what the command showed; the rich formats come from the data
    const std::string stem = "role" + std::to_string(c.role);
    PrintBuffer *prn = vemzo_print_new_with_buffer(g_strdup((stem + " shown\n").c_str()));
    ViewerWindow *vwin = view_buffer(prn, 78, 300, "result", c.role, data);
    ASSERT_NE(vwin, nullptr);
    viewers_.push_back(vwin);
    ASSERT_NO_FATAL_FAILURE(check_every_offered_format(vwin, dir_, stem, c.word));
  }
}

TEST_F(ModelOutput, LatexToolbarItemCopiesTheTableChosenInItsDialog) {
  const int list[] = {1, series_index(dataset, "x1")};
  int err = 0;
  Summary *summ = get_summary(list, dataset, 0, nullptr, &err);
  ASSERT_NE(summ, nullptr) << err;
  PrintBuffer *prn = vemzo_print_new_with_buffer(g_strdup("summary\n"));
  ViewerWindow *vwin = view_buffer(prn, 78, 300, "summary", ROLE_SUMMARY, summ);
  ASSERT_NE(vwin, nullptr);
  viewers_.push_back(vwin);
  // A known text on the clipboard beforehand: if the callback copied nothing, "before" would still
  // be there and the search for x1 would fail.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "before", -1);
  std::string title;
  // Has to be in place before the callback, which opens the dialog. The title is still empty
  // afterwards if no dialog came, so the comparison below also proves that the handler ran.
  on_next_dialog([&title](GtkWidget *dlg) {
    title = gtk_window_get_title(GTK_WINDOW(dlg));
    GtkWidget *copy = find_button(dlg, "Copy");
    ASSERT_NE(copy, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(copy), TRUE);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  window_tex_callback(nullptr, vwin);
  pump_events();
  EXPECT_EQ(title, "vemzo: LaTeX");
  const std::string tex = clipboard_target_bytes("UTF8_STRING");
  EXPECT_NE(tex.find("x1"), std::string::npos) << tex;
  // An ampersand separates the cells of a TeX table, which tells a table from plain text that
  // happens to name x1.
  EXPECT_NE(tex.find('&'), std::string::npos) << "a TeX table: " << tex;
}

TEST_F(ModelOutput, CovarianceWindowGivesTexAndRtfTables) {
  ViewerWindow *mwin = estimate("ols y const x1");
  ASSERT_NE(mwin, nullptr);
  int err = 0;
  VMatrix *vmat = model_vcv_table(static_cast<Model *>(mwin->data), dataset, &err);
  ASSERT_NE(vmat, nullptr) << err;
  PrintBuffer *prn = vemzo_print_new_with_buffer(g_strdup("covariance matrix\n"));
  ViewerWindow *vwin = view_buffer(prn, 78, 300, "vcv", ROLE_COVARIANCE, vmat);
  ASSERT_NE(vwin, nullptr);
  viewers_.push_back(vwin);
  ASSERT_TRUE(window_format_available(vwin, VEMZO_FORMAT_TEX));

  ASSERT_EQ(window_copy_or_save(vwin, VEMZO_FORMAT_TEX, OUTPUT_COPY), 0);
  const std::string tex = clipboard_target_bytes("UTF8_STRING");
  EXPECT_NE(tex.find("x1"), std::string::npos) << tex;
  EXPECT_EQ(tex.find("covariance matrix\r\n"), std::string::npos)
      << "the window's text, not a table";
  if (have_program("unrtf")) {
    bool seen = false;
    name_file(dir_, "vcv.rtf", dir_ + "/vcv.rtf", &seen);
    window_copy_or_save(vwin, VEMZO_FORMAT_RTF, OUTPUT_SAVE);
    pump_events();
    ASSERT_TRUE(seen);
    const std::string got = unrtf_html(dir_ + "/vcv.rtf");
    EXPECT_NE(got.find("x1"), std::string::npos) << got;
    EXPECT_NE(got.find("const"), std::string::npos) << got;
  }
  if (have_program("pdflatex") && have_program("pdftotext")) {
    const std::string text = viewed_pdf_text(vwin);
    EXPECT_NE(text.find("x1"), std::string::npos) << text;
  }
}

// The window is opened without a record, so there is nothing to make a table from. The toolbar
// route says so and greys out its item, while a direct call to the handler returns an error code
// and shows a box of its own.
TEST_F(OutputWindow, ImpulseResponsesWithoutTheirVarAreNotAvailable) {
  PrintBuffer *prn = vemzo_print_new_with_buffer(g_strdup("responses\n"));
  ViewerWindow *vwin = view_buffer(prn, 78, 300, "irf", ROLE_VAR_IRF, nullptr);
  ASSERT_NE(vwin, nullptr);
  viewers_.push_back(vwin);
  GtkWidget *item = gtk_button_new();
  // A new widget has a floating reference that a container would normally take. This one is put in
  // no container, so the test takes the reference and drops it at the end, and the item can still
  // be asked about its state after the callback.
  g_object_ref_sink(item);
  SeenBox box;
  answer_next_box(box);
  window_tex_callback(item, vwin);
  pump_events();
  EXPECT_TRUE(box.seen);
  EXPECT_EQ(box.text, "Not available");
  EXPECT_FALSE(gtk_widget_get_sensitive(item));
  g_object_unref(item);
  SeenBox err;
  answer_next_box(err);
  EXPECT_EQ(special_text_handler(vwin, VEMZO_FORMAT_TEX, OUTPUT_COPY), E_DATA);
  pump_events();
  EXPECT_TRUE(err.seen);
}

TEST_F(OutputWindow, GraphPrintsOnOnePageFromGnuplotsSvg) {
  if (!have_program("gnuplot") || !have_program("pdfimages")) {
    GTEST_SKIP() << "gnuplot or pdfimages is not installed";
  }
  const std::string svg = dir_ + "/plot.svg";
  ProgramRun run;
  ASSERT_TRUE(run_program(
      {"gnuplot", "-e", "set term svg size 640,480; set output '" + svg + "'; plot sin(x)"}, run));
  ASSERT_TRUE(g_file_test(svg.c_str(), G_FILE_TEST_IS_REGULAR)) << run.err;
  const std::string pdf = dir_ + "/plot.pdf";
  ASSERT_EQ(print_graph_to_pdf(svg.c_str(), pdf.c_str()), 0);
  EXPECT_EQ(pdf_pages(pdf), 1);
  // one picture, drawn at print resolution (4:3)
  const std::string images = program_output({"pdfimages", "-list", pdf});
  // The plot's 640 x 480 has the same shape as 2000 x 1500, both 4:3. The blanks around the
  // numbers keep them from matching inside longer ones.
  EXPECT_NE(images.find(" 2000  1500 "), std::string::npos) << images;

  // a file gnuplot did not write as SVG is refused by name, nothing printed
  const std::string emf = dir_ + "/plot.emf";
  ASSERT_TRUE(write_text_file(emf, "not a picture"));
  SeenBox box;
  answer_next_box(box);
  EXPECT_EQ(print_graph_to_pdf(emf.c_str(), (dir_ + "/none.pdf").c_str()), 1);
  pump_events();
  EXPECT_TRUE(box.seen);
  EXPECT_FALSE(g_file_test((dir_ + "/none.pdf").c_str(), G_FILE_TEST_EXISTS));
}

} // namespace
