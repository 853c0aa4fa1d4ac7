// The operating-system layer: child processes from argument vectors, program lookup, address
// and PDF-destination checks, the clipboard under the test display, debug diagnostics.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/errors.h>

#include "platform/platform.h"
#include "platform/platform_gui.h"
#include "tests/support/test_support.h"

// Exercises the platform calls through effects that can be observed: real child programs, files in
// test folders, GTK clipboard contents read back, and captured standard error. A return of 0 means
// the call itself worked, and failures are compared with specific error codes where the kind of
// failure matters. For a waited child the program's own result is separate, so a script that exits
// with 3 still gives a return of 0. ASSERT guards steps that later lines depend on, while EXPECT
// lets a test go on. Clipboard tests must initialise GTK first, and the diagnostics tests share a
// debug switch that each one sets for itself.
TEST(ChildProcess, OutputStatusAndErrorAreReadBack) {
  PlatformRun run;
  std::string err;
  ASSERT_EQ(platform_spawn_sync({"sh", "-c", "echo out-line; echo err-line >&2; exit 3"}, nullptr,
                                run, &err),
            0)
      << err;
  EXPECT_EQ(run.out, "out-line\n");
  EXPECT_EQ(run.err, "err-line\n");
  // The status is the plain exit code. A raw POSIX wait status for exit 3 would typically be 768
  // (3 shifted left by 8) and would fail here.
  EXPECT_EQ(run.status, 3);
}

TEST(ChildProcess, ArgumentsReachTheProgramLiterally) {
  // Blanks, quotes and shell syntax in an argument stay one argument: no shell reads them.
  PlatformRun run;
  const std::string nasty = "a b; echo INJECTED $(id) 'q\" *";
  // The brackets show where the argument starts and ends. printf reuses its format for extra
  // arguments, so an argument split at its blanks would print as "[a][b;]..." instead of one
  // bracketed text.
  ASSERT_EQ(platform_spawn_sync({"printf", "[%s]", nasty}, nullptr, run, nullptr), 0);
  EXPECT_EQ(run.out, "[" + nasty + "]");
  EXPECT_EQ(run.status, 0);
}

TEST(ChildProcess, RunsInTheGivenFolder) {
  std::string dir = make_test_dir("cwd");
  PlatformRun run;
  ASSERT_EQ(platform_spawn_sync({"pwd"}, dir.c_str(), run, nullptr), 0);
  // The test folder may be reached through a symbolic link, while the expected output is the
  // physical path, so links are resolved before comparing. realpath allocates the result with
  // malloc, which is why free and not g_free releases it.
  char *real = realpath(dir.c_str(), nullptr);
  EXPECT_EQ(run.out, std::string(real) + "\n");
  free(real);
}

TEST(ChildProcess, MissingProgramIsReportedAsMissing) {
  PlatformRun run;
  std::string err;
  EXPECT_EQ(platform_spawn_sync({"vemzo-no-such-program"}, nullptr, run, &err), E_NOPROG);
  EXPECT_NE(err.find("vemzo-no-such-program"), std::string::npos);
  // Even without waiting for the child, a program that can't be started must be reported by the
  // call itself. This holds for a bare name and for an absolute path; an empty argument vector is
  // a different error, E_INVARG.
  EXPECT_EQ(platform_spawn_async({"vemzo-no-such-program", "x"}, nullptr, &err), E_NOPROG);
  EXPECT_EQ(platform_spawn_async({"/nonexistent/dir/prog"}, nullptr, &err), E_NOPROG);
  EXPECT_EQ(platform_spawn_async({}, nullptr, &err), E_INVARG);
}

TEST(ChildProcess, AsyncChildRunsWithoutWaiting) {
  std::string dir = make_test_dir("async");
  std::string mark = dir + "/mark";
  // After the script text, "sh" fills $0 and the mark path becomes $1. Passing the path as an
  // argument keeps it out of the script text, so it needs no quoting for the folder's name.
  ASSERT_EQ(platform_spawn_async({"sh", "-c", "echo done > \"$1\"", "sh", mark}, nullptr, nullptr),
            0);
  // A return of 0 doesn't mean the child has finished, so the file is waited for. Its existence is
  // the whole check, since the shell creates it for the redirection before echo writes.
  EXPECT_TRUE(pump_until([&] { return g_file_test(mark.c_str(), G_FILE_TEST_EXISTS); }));
}

TEST(ProgramLookup, FindsProgramsOnPath) {
  std::string sh = platform_find_program("sh");
  ASSERT_FALSE(sh.empty());
  EXPECT_TRUE(g_path_is_absolute(sh.c_str()));
  EXPECT_TRUE(platform_find_program("vemzo-no-such-program").empty());
  EXPECT_TRUE(platform_find_program("").empty());
  // Candidates that aren't found are skipped, and the result is the same path that a single lookup
  // of "sh" gave.
  EXPECT_EQ(platform_find_first_program({"vemzo-no-such-program", "sh"}), sh);
}

TEST(ProgramLookup, CommandTextsSplitLikeAShellWithoutOne) {
  struct Case {
    const char *cmd;
    std::vector<std::string> words;
    bool ok;
  } cases[] = {
      {"xterm -e R", {"xterm", "-e", "R"}, true},
      {"\"/opt/my apps/R\" --vanilla", {"/opt/my apps/R", "--vanilla"}, true},
      {"prog 'a b' c\\ d", {"prog", "a b", "c d"}, true},
      {"prog \"unbalanced", {}, false},
      {"", {}, false},
  };
  for (const auto &c : cases) {
    std::vector<std::string> words;
    EXPECT_EQ(platform_split_command(c.cmd, words, nullptr), c.ok) << c.cmd;
    // The word list is compared after success alone; its contents after a failure are not part of
    // what is tested.
    if (c.ok) {
      EXPECT_EQ(words, c.words) << c.cmd;
    }
  }
}

TEST(Addresses, OnlyHttpAndHttpsAreOpened) {
  struct Case {
    const char *address;
    bool ok;
  } cases[] = {
      {"http://vemzo.example.org/", true},
      {"https://vemzo.example.org/docs?x=1#top", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/x", false},
      {"mailto:a@example.org", false},
      {"http://", false},
      {"http:/example.org", false},
      {"http://exa mple.org", false},
      {" http://example.org", false},
      {"http://example.org/\n--help", false},
      {"example.org", false},
      {"", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(platform_address_ok(c.address), c.ok) << c.address;
  }
  EXPECT_FALSE(platform_address_ok(nullptr));
  std::string err;
  EXPECT_EQ(platform_open_address("file:///etc/passwd", &err), E_INVARG);
  EXPECT_FALSE(err.empty());
  // The error text is optional: a null pointer for it still gives the same code.
  EXPECT_EQ(platform_open_address("javascript:alert(1)", nullptr), E_INVARG);
}

TEST(Files, OpeningAMissingFileIsAnError) {
  std::string err;
  EXPECT_EQ(platform_open_path("/nonexistent/vemzo/file.pdf", &err), E_FOPEN);
  // The destination is a valid one, so E_FOPEN here comes from the missing file and not from the
  // name check.
  EXPECT_EQ(platform_open_pdf("/nonexistent/vemzo/file.pdf", "chap:intro", &err), E_FOPEN);
}

TEST(PdfDestination, OnlySafeNamesAreAccepted) {
  struct Case {
    const char *dest;
    bool ok;
  } cases[] = {
      {"chap:intro", true},
      {"sec-4.2_a", true},
      {"A", true},
      {"", false},
      {"chap intro", false},
      {"x;rm -rf ~", false},
      {"$(id)", false},
      {"--help", true}, // safe characters; it is never its own argument (see
                        // below)
      {"a\"b", false},
      {"a#b", false},
      {"caf\xc3\xa9", false},
      {"a\nb", false},
  };
  // Letters, digits, colon, hyphen, dot and underscore appear in the accepted names. The two UTF-8
  // bytes of an accented letter are refused, so a letter outside ASCII doesn't count.
  for (const auto &c : cases) {
    EXPECT_EQ(platform_pdf_dest_ok(c.dest), c.ok) << c.dest;
  }
  EXPECT_FALSE(platform_pdf_dest_ok(nullptr));
  // The two lengths pin the limit from both sides: 255 characters pass and 256 fail.
  EXPECT_FALSE(platform_pdf_dest_ok(std::string(256, 'a').c_str()));
  EXPECT_TRUE(platform_pdf_dest_ok(std::string(255, 'a').c_str()));
}

TEST(PdfDestination, ViewerCommandsCarryTheDestination) {
  using V = std::vector<std::string>;
  EXPECT_EQ(platform_pdf_dest_command("/usr/bin/evince", "/doc/guide.pdf", "chap:intro"),
            (V{"/usr/bin/evince", "--named-dest=chap:intro", "/doc/guide.pdf"}));
  // The destination is joined to its option with "=", so a name that looks like an option remains
  // that option's value.
  EXPECT_EQ(platform_pdf_dest_command("/usr/bin/evince", "/doc/guide.pdf", "--help"),
            (V{"/usr/bin/evince", "--named-dest=--help", "/doc/guide.pdf"}));
  // okular takes a URI, so a '#' or blank in the file's own name is escaped.
  EXPECT_EQ(platform_pdf_dest_command("/usr/bin/okular", "/doc/my #1 guide.pdf", "chap:intro"),
            (V{"/usr/bin/okular", "file:///doc/my%20%231%20guide.pdf#chap:intro"}));
  // A bad destination or a viewer without a destination option: no command (first page).
  EXPECT_TRUE(platform_pdf_dest_command("/usr/bin/evince", "/doc/g.pdf", "x;rm -rf ~").empty());
  EXPECT_TRUE(platform_pdf_dest_command("/usr/bin/okular", "/doc/g.pdf", "a b").empty());
  // An empty vector is the signal for "no command", so a caller must test for it before starting
  // anything.
  EXPECT_TRUE(platform_pdf_dest_command("/usr/bin/xpdf", "/doc/g.pdf", "chap:intro").empty());
  EXPECT_TRUE(platform_pdf_dest_command("", "/doc/g.pdf", "chap:intro").empty());
}

TEST(Clipboard, TextRoundTrip) {
  ASSERT_TRUE(test_gtk_init());
  // The literal is split after \x92 because a hex escape takes every hex digit that follows;
  // unsplit, the "0" of 0.25 would become part of it. The three bytes are the UTF-8 minus sign,
  // U+2212.
  const char *text = "Coefficient  std. error\n\xe2\x88\x92"
                     "0.25  caf\xc3\xa9\n";
  ASSERT_EQ(platform_clipboard_set_text(text), 0);
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // This call runs the main loop until the text arrives and returns a new string that the caller
  // must release with g_free.
  char *back = gtk_clipboard_wait_for_text(cb);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back, text);
  g_free(back);

  EXPECT_EQ(platform_clipboard_set_text(""), E_DATA);
  EXPECT_EQ(platform_clipboard_set_text(nullptr), E_DATA);
  // The byte 0xff can't occur in UTF-8, so this text has content but fails on encoding, unlike the
  // empty and null cases above.
  EXPECT_EQ(platform_clipboard_set_text("bad \xff byte"), E_ENCODING);
}

TEST(Clipboard, RtfIsOfferedAsTextRtf) {
  ASSERT_TRUE(test_gtk_init());
  const std::string rtf = "{\\rtf1\\ansi {\\b Model 1}\\par caf\\'e9}";
  ASSERT_EQ(platform_clipboard_set_rtf(rtf.c_str()), 0);
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);

  GdkAtom *targets = nullptr;
  int n = 0;
  ASSERT_TRUE(gtk_clipboard_wait_for_targets(cb, &targets, &n));
  bool has_rtf = false;
  for (int i = 0; i < n; i++) {
    // gdk_atom_name returns a new string for each target, so it is freed inside the loop. The
    // atoms themselves are not owned here; just the array is freed afterwards.
    char *name = gdk_atom_name(targets[i]);
    has_rtf = has_rtf || strcmp(name, "text/rtf") == 0;
    g_free(name);
  }
  g_free(targets);
  EXPECT_TRUE(has_rtf);

  GtkSelectionData *sel = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern("text/rtf", FALSE));
  ASSERT_NE(sel, nullptr);
  int len = 0;
  const guchar *data = gtk_selection_data_get_data_with_length(sel, &len);
  // The string is built from the reported length, so the comparison covers the exact byte count
  // and would notice an extra terminating zero in the offered data.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), len), rtf);
  gtk_selection_data_free(sel);
  EXPECT_EQ(platform_clipboard_set_rtf(""), E_DATA);
}

TEST(Clipboard, PlotGoesOnAsPngAndSvg) {
  ASSERT_TRUE(test_gtk_init());
  std::string dir = make_test_dir("plot");
  std::string png = dir + "/plot.png";
  std::string svg = dir + "/plot.svg";
  // Width 4 and height 3 differ on purpose of the check below: swapped dimensions would not pass.
  GdkPixbuf *pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 3);
  gdk_pixbuf_fill(pix, 0x3366ccff);
  // The first null declines error details and the last one ends the variable list of save options,
  // so neither can be dropped.
  ASSERT_TRUE(gdk_pixbuf_save(pix, png.c_str(), "png", nullptr, nullptr));
  g_object_unref(pix);
  const std::string svg_text =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"3\"></svg>\n";
  ASSERT_TRUE(write_text_file(svg, svg_text));

  ASSERT_EQ(platform_clipboard_set_images(png.c_str(), svg.c_str()), 0);
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // The image comes back decoded, so its size is compared here, whereas the SVG is read under its
  // own target and compared byte for byte.
  GdkPixbuf *back = gtk_clipboard_wait_for_image(cb);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(back), 4);
  EXPECT_EQ(gdk_pixbuf_get_height(back), 3);
  g_object_unref(back);
  GtkSelectionData *sel =
      gtk_clipboard_wait_for_contents(cb, gdk_atom_intern("image/svg+xml", FALSE));
  ASSERT_NE(sel, nullptr);
  int len = 0;
  const guchar *data = gtk_selection_data_get_data_with_length(sel, &len);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), len), svg_text);
  gtk_selection_data_free(sel);

  EXPECT_EQ(platform_clipboard_set_images(nullptr, nullptr), E_DATA);
  // One missing picture is allowed, as a null, but having neither is E_DATA. A path that is given
  // must be readable, otherwise the result is E_FOPEN.
  EXPECT_EQ(platform_clipboard_set_images((dir + "/missing.png").c_str(), nullptr), E_FOPEN);
}

TEST(Diagnostics, DebugSendsLibraryMessagesToStandardError) {
  StderrCapture cap;
  platform_debug_init(true);
  g_log("Pango", G_LOG_LEVEL_WARNING, "pango says %d", 1);
  g_log("GLib", G_LOG_LEVEL_DEBUG, "glib debug line");
  g_log("Gtk", G_LOG_LEVEL_WARNING, "gtk warning dropped");
  platform_debug("own diagnostic %s", "here");
  std::string text = cap.finish();
  EXPECT_NE(text.find("Pango : pango says 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("GLib : glib debug line\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("gtk warning dropped"), std::string::npos) << text;
  // The newline is not in the text passed in, so platform_debug must add it after expanding the
  // format.
  EXPECT_NE(text.find("own diagnostic here\n"), std::string::npos) << text;
}

TEST(Diagnostics, WithoutDebugOwnDiagnosticsAreQuiet) {
  StderrCapture cap;
  // The switch keeps its value between tests in one process, so it is turned off here and not
  // assumed to be off.
  platform_debug_init(false);
  platform_debug("should not appear");
  EXPECT_EQ(cap.finish().find("should not appear"), std::string::npos);
}

TEST(Folders, RenameDropsTrailingSeparator) {
  std::string dir = make_test_dir("ren");
  std::string a = dir + "/a";
  ASSERT_EQ(g_mkdir(a.c_str(), 0700), 0);
  // Both names end in a slash, yet the result must be the plain folder "b" beside the old one.
  EXPECT_EQ(platform_rename_dir((a + "/").c_str(), (dir + "/b/").c_str()), 0);
  EXPECT_TRUE(g_file_test((dir + "/b").c_str(), G_FILE_TEST_IS_DIR));
  EXPECT_NE(platform_rename_dir((dir + "/missing").c_str(), (dir + "/c").c_str()), 0);
}

// The language is the part before the first "_" or "-", so "sr_RS@latin" gives "sr". The "C"
// locale names no language and gives an empty string, as does null.
TEST(Locale, LanguagePartOfLocaleNames) {
  EXPECT_EQ(platform_locale_language("de_DE.UTF-8"), "de");
  EXPECT_EQ(platform_locale_language("pt-BR"), "pt");
  EXPECT_EQ(platform_locale_language("sr_RS@latin"), "sr");
  EXPECT_EQ(platform_locale_language("C"), "");
  EXPECT_EQ(platform_locale_language(nullptr), "");
}
