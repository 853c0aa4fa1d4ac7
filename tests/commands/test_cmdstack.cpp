// The command log: its file format against golden text, what is and is not
// logged, sessions (moving the log in, reopening it, private and safe files),
// and the log viewer in a real window.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <vemzo/errors.h>

#include "tests/core/dialog_driver.h"
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/settings.h"
#include "models/session.h"
#include "tests/support/test_support.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

// Feeds commands to the log through add_command_to_stack and its model and block variants, then
// compares what comes back through get_logfile_content, from the file on disk or in the viewer's
// text. The log lives outside the fixture, so SetUp and TearDown both reset it, and each test
// starts with no log file. A file appears with the first entry that is really logged.
// set_session_log then ties the log to a directory: 0 moves the current log in, 2 carries on with
// the session.inp found there, and 3 lets go of it.
class CommandLog : public ::testing::Test {
protected:
  void SetUp() override {
    free_command_stack();
    set_session_log("", 4);
  }
  void TearDown() override {
    free_command_stack();
    set_session_log("", 4);
  }

  // Gives the whole log as a string. A null result becomes "", so a caller that must tell "no log"
  // from an empty one has to call get_logfile_content itself. The text is copied first because the
  // returned buffer has to be released with g_free.
  static std::string content() {
    int err = 0;
    char *text = get_logfile_content(&err);
    EXPECT_EQ(err, 0);
    std::string s = text != nullptr ? text : "";
    g_free(text);
    return s;
  }
  // The log without its three start lines (checked separately).
  static std::string body() {
    std::string s = content();
    // Cuts one line per pass. With fewer than three newlines there is no complete start block, and
    // the result is "", which fails any comparison with real entries. A "# Log re-started" line
    // further down is not removed.
    for (int i = 0; i < 3; i++) {
      size_t nl = s.find('\n');
      if (nl == std::string::npos) {
        return "";
      }
      s.erase(0, nl + 1);
    }
    return s;
  }
};

TEST_F(CommandLog, StartsWithHeaderLines) {
  ASSERT_EQ(add_command_to_stack("nulldata 10", 0), 0);
  std::string s = content();
  std::regex head("# Log started \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\n"
                  "# Record of session commands.  Please note that this will\n"
                  "# likely require editing if it is to be run as a script.\n"
                  "nulldata 10\n");
  // regex_match has to cover the whole text, so a stray line before, between or after these would
  // fail the test too.
  EXPECT_TRUE(std::regex_match(s, head)) << s;
}

TEST_F(CommandLog, EntriesModelHeadersAndWrappingMatchGoldenText) {
  // These two lengths straddle the wrapping width. "series z = " takes 11 characters, so 63 x's
  // make a line of 74, which stays whole, and 64 make 75, which is broken before the long word.
  const std::string x64(64, 'x');
  const std::string x63(63, 'x');
  const std::string a300(300, 'a');
  // Gives a line that needs two breaks. The first piece, up to x16, has 7 + 16 * 4 = 71
  // characters, and x17 would make it 75. The second, up to x34, has 73 with its indent. The " \"
  // mark is not counted in the width of 74.
  std::string ols = "ols y 0";
  for (int i = 1; i <= 40; i++) {
    char b[8];
    snprintf(b, sizeof b, " x%02d", i);
    ols += b;
  }
  ols += " --robust";
  // Twenty words make 99 characters, too wide for one line. Inside quotes the blanks are part of
  // the string, so the only break expected is the one before the opening quote.
  std::string words = "word";
  for (int i = 0; i < 19; i++) {
    words += " word";
  }
  // A comment of 99 characters is expected back unbroken, since a continued comment line would not
  // read as a comment. The same text is also logged with two leading blanks.
  std::string comment = "#";
  for (int i = 0; i < 49; i++) {
    comment += " c";
  }

  add_command_to_stack("nulldata 10", 0);
  // A header is due when the model differs from the last one or when another command came in
  // between. So the first modtest follows its ols without one, "# model 3" is repeated after the
  // series line, and model 4 gets its own.
  add_model_command_to_stack("ols y 0 x", 3, 0);
  add_model_command_to_stack("modtest --normality", 3, 0);
  add_command_to_stack("series e = $uhat", 0);
  add_model_command_to_stack("modtest --white", 3, 0);
  add_model_command_to_stack("ols y 0 x z", 4, 0);
  add_command_to_stack(("series z = " + x63).c_str(), 0);
  add_command_to_stack(("series z = " + x64).c_str(), 0);
  add_command_to_stack(ols.c_str(), 0);
  add_command_to_stack(("string s = \"" + words + "\"").c_str(), 0);
  // The escaped quotes must not be taken for the end of the string. If they were, the blanks
  // between a and z would look like places to break.
  add_command_to_stack("string t = \"he said \\\"a b c d e f g h i j k l m n o p q r s t u v w x y "
                       "z\\\" and more\"",
                       0);
  // A word wider than the line cannot be split, so it gets a line of its own and the break comes
  // at the blank after it.
  add_command_to_stack(("print " + a300 + " x").c_str(), 0);
  add_command_to_stack(comment.c_str(), 0);
  add_command_to_stack(("  " + comment).c_str(), 0);
  // The same ols line as above, but with 1 as the last argument it is logged in one piece.
  add_command_to_stack(ols.c_str(), 1);

  std::string expected =
      "nulldata 10\n"
      "# model 3\n"
      "ols y 0 x\n"
      "modtest --normality\n"
      "series e = $uhat\n"
      "# model 3\n"
      "modtest --white\n"
      "# model 4\n"
      "ols y 0 x z\n"
      "series z = " +
      x63 +
      "\n"
      "series z = \\\n"
      "  " +
      x64 +
      "\n"
      "ols y 0 x01 x02 x03 x04 x05 x06 x07 x08 x09 x10 x11 x12 x13 x14 x15 x16 \\\n"
      "  x17 x18 x19 x20 x21 x22 x23 x24 x25 x26 x27 x28 x29 x30 x31 x32 x33 x34 \\\n"
      "  x35 x36 x37 x38 x39 x40 --robust\n"
      "string s = \\\n"
      "  \"" +
      words +
      "\"\n"
      "string t = \\\n"
      "  \"he said \\\"a b c d e f g h i j k l m n o p q r s t u v w x y z\\\" and "
      "more\"\n"
      "print \\\n"
      "  " +
      a300 +
      " \\\n"
      "  x\n" +
      comment + "\n  " + comment + "\n" + ols + "\n";
  EXPECT_EQ(body(), expected);
}

// Whatever the line, an entry never ends in a continuation mark (which would
// join the next entry to it when the log is run) and its pieces join back to
// the line.
TEST_F(CommandLog, WrappedEntriesJoinBackAndNeverDangle) {
  // Each line tempts the wrapper to break where little or nothing follows: trailing blanks, a long
  // run of blanks before the last character, a first word that fills all 74 columns, and a quoted
  // string made of blanks.
  std::vector<std::string> lines = {
      "series q = a + b + c + d + e + f + g + h + i + j + k + l + m + n + o + p + qq          ",
      "genr v = 1 +                                                                     2",
      std::string(74, 'v') + " " + std::string(3, 'w'),
      "printf \"%s\\n\", \"" + std::string(90, ' ') + "\"  ",
      "x" + std::string(80, ' ') + "y",
  };
  for (const std::string &l : lines) {
    // Starts a fresh log for each line, so body() holds just this one entry.
    free_command_stack();
    ASSERT_EQ(add_command_to_stack(l.c_str(), 0), 0);
    std::string b = body();
    ASSERT_FALSE(b.empty());
    ASSERT_EQ(b.back(), '\n');
    std::string last = b.substr(0, b.size() - 1);
    // Picks the last physical line of the entry; when there is no earlier newline, that is the
    // whole entry.
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    EXPECT_NE(last.back(), '\\') << b;

    // Join as a script reader does: drop " \\" and the newline, trim.
    std::string joined;
    std::string rest = b;
    while (!rest.empty()) {
      // The text was checked to end in a newline, so find succeeds on every pass. Without that, nl
      // + 1 would wrap round to 0, erase nothing and loop for ever.
      size_t nl = rest.find('\n');
      std::string piece = rest.substr(0, nl);
      rest.erase(0, nl + 1);
      size_t a = piece.find_first_not_of(' ');
      piece = a == std::string::npos ? "" : piece.substr(a);
      // Leading blanks are already gone here, so a line holding only the mark has shrunk to a
      // single "\" and does not count as continued; the check below then reports it.
      bool cont = piece.size() >= 2 && piece.compare(piece.size() - 2, 2, " \\") == 0;
      if (cont) {
        piece.erase(piece.size() - 2);
      }
      if (!joined.empty()) {
        joined += ' ';
      }
      joined += piece;
      // Every piece but the last must carry the mark, or the entry would run as two commands.
      EXPECT_TRUE(cont || rest.empty()) << b;
    }
    // Blanks outside quotes may merge, never anything else.
    auto squeeze = [](const std::string &s) {
      std::string out;
      bool q = false;
      for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        // Copies an escaped character together with its backslash, so that \" does not flip the
        // quote state.
        if (q && c == '\\') {
          out += c;
          out += s[++i];
          continue;
        }
        if (c == '"') {
          q = !q;
        }
        if (!q && c == ' ' && !out.empty() && out.back() == ' ') {
          continue;
        }
        out += c;
      }
      while (!out.empty() && out.back() == ' ') {
        out.pop_back();
      }
      return out;
    };
    EXPECT_EQ(squeeze(joined), squeeze(l)) << b;
  }
}

TEST_F(CommandLog, QuitAndExitAreNotLoggedHelpInfoOpenDoNotCountAsWork) {
  // A null or empty line is refused with 1, while quit and exit return 0 although nothing is
  // written, so a caller does not see them as failures.
  EXPECT_EQ(add_command_to_stack(nullptr, 0), 1);
  EXPECT_EQ(add_command_to_stack("", 0), 1);
  EXPECT_EQ(add_command_to_stack("quit", 0), 0);
  EXPECT_EQ(add_command_to_stack("exit --force", 0), 0);
  EXPECT_STREQ(command_log_filename(), "") << "quit opened the log";

  ASSERT_FALSE(get_commands_recorded());
  add_command_to_stack("help ols", 0);
  add_command_to_stack("info", 0);
  add_command_to_stack("open data.csv", 0);
  add_command_to_stack("# note", 0);
  add_command_to_stack("ab", 0);
  EXPECT_FALSE(get_commands_recorded());
  EXPECT_EQ(body(), "help ols\ninfo\nopen data.csv\n# note\nab\n");
  // Only the whole word quit is left out: a series whose name merely begins with it is logged and
  // counts as work.
  add_command_to_stack("quits = 1", 0);
  EXPECT_TRUE(get_commands_recorded());
  EXPECT_EQ(body(), "help ols\ninfo\nopen data.csv\n# note\nab\nquits = 1\n");
}

TEST_F(CommandLog, ContentIsEmptyUntilSomethingIsLoggedModelEntriesCount) {
  int err = 0;
  // Having logged nothing is not an error: the text is null and err stays 0.
  EXPECT_EQ(get_logfile_content(&err), nullptr);
  EXPECT_EQ(err, 0);
  ASSERT_EQ(add_model_command_to_stack("ols y 0 x", 1, 0), 0);
  EXPECT_EQ(body(), "# model 1\nols y 0 x\n");
}

TEST_F(CommandLog, BlockIsLoggedLineByLine) {
  // Both ends of each line are trimmed, tab included, and blank lines are dropped. The model
  // header goes above the opening word. The second block passes model 0 and gets no header.
  const char *block = "  b[1] = 0  \n\n\t b[2] + b[3] = 1\n   \n";
  ASSERT_EQ(record_command_block_from_buf(block, "restrict", "end restrict", 2), 0);
  ASSERT_EQ(
      record_command_block_from_buf("equation y 0 x\nequation x 0 z\n", "system", "end system", 0),
      0);
  EXPECT_EQ(body(), "# model 2\n"
                    "restrict\n"
                    "b[1] = 0\n"
                    "b[2] + b[3] = 1\n"
                    "end restrict\n"
                    "system\n"
                    "equation y 0 x\n"
                    "equation x 0 z\n"
                    "end system\n");
}

mode_t file_mode(const std::string &path) {
  struct stat st;
  // A file that cannot be examined gives 0, so a missing log fails the comparison with 0600.
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Saves the session in dir: the temporary log tmp (holding "nulldata 5")
// becomes dir's private "session.inp" and the next entry goes there.
void expect_moved_and_followed(const std::string &tmp, const std::string &dir) {
  ASSERT_EQ(set_session_log(dir.c_str(), 0), 0);
  std::string inp = dir + "/session.inp";
  EXPECT_EQ(command_log_filename(), inp);
  EXPECT_FALSE(g_file_test(tmp.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_EQ(file_mode(inp), 0600u);
  add_command_to_stack("series x = 1", 0);
  std::string on_disk;
  ASSERT_TRUE(read_text_file(inp, on_disk));
  // The two entries must be adjacent: moving the log adds no "re-started" line.
  EXPECT_NE(on_disk.find("nulldata 5\nseries x = 1\n"), std::string::npos) << on_disk;
}

TEST_F(CommandLog, SavingASessionMovesTheLogInAndKeepsWritingThere) {
  ASSERT_EQ(add_command_to_stack("nulldata 5", 0), 0);
  // Kept as a copy, since the old path is needed after the log has moved.
  std::string tmp = command_log_filename();
  ASSERT_FALSE(tmp.empty());
  EXPECT_EQ(file_mode(tmp), 0600u);

  std::string dir = make_test_dir("sess");
  std::string inp = dir + "/session.inp";
  expect_moved_and_followed(tmp, dir);
  std::string on_disk;
  EXPECT_TRUE(read_text_file(inp, on_disk));
  EXPECT_EQ(content(), on_disk);

  // The session is opened again later: the log continues in its file, which
  // is made private again if something loosened its mode.
  free_command_stack();
  ASSERT_EQ(chmod(inp.c_str(), 0644), 0);
  ASSERT_EQ(set_session_log(dir.c_str(), 2), 0);
  add_command_to_stack("series y = 2", 0);
  EXPECT_EQ(file_mode(inp), 0600u);
  ASSERT_TRUE(read_text_file(inp, on_disk));
  // [\s\S] is used because a dot does not match a newline in this regex syntax.
  std::regex tail("[\\s\\S]*nulldata 5\nseries x = 1\n# Log re-started [0-9: -]+\nseries y = 2\n");
  EXPECT_TRUE(std::regex_match(on_disk, tail)) << on_disk;
}

// /dev/shm is a file system of its own here: the move copies, then removes.
TEST_F(CommandLog, MoveAcrossFileSystemsCopiesThenDeletes) {
  // A writable array, because g_mkdtemp replaces the X's in place.
  char tmpl[] = "/dev/shm/vemzo-sess-XXXXXX";
  if (g_mkdtemp(tmpl) == nullptr) {
    GTEST_SKIP() << "no /dev/shm";
  }
  std::string dir = tmpl;
  ASSERT_EQ(add_command_to_stack("nulldata 5", 0), 0);
  std::string tmp = command_log_filename();
  struct stat a, b;
  ASSERT_EQ(stat(tmp.c_str(), &a), 0);
  ASSERT_EQ(stat(dir.c_str(), &b), 0);
  // On one device a plain rename would do, and the copying path would not be tested.
  if (a.st_dev == b.st_dev) {
    g_rmdir(dir.c_str());
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  expect_moved_and_followed(tmp, dir);
  std::string inp = dir + "/session.inp";
  // The order matters: the log is let go before its file is removed, and g_rmdir needs an empty
  // directory.
  free_command_stack();
  g_unlink(inp.c_str());
  g_rmdir(dir.c_str());
}

TEST_F(CommandLog, FailedMoveKeepsTheLogAndWarns) {
  ASSERT_TRUE(test_gtk_init());
  ASSERT_EQ(add_command_to_stack("nulldata 5", 0), 0);
  std::string tmp = command_log_filename();
  std::string missing = make_test_dir("gone") + "/no/such/folder";

  SeenBox box;
  bool timed_out = false;
  // Set up before the call that raises the box. The wait below ends on either flag, so a missing
  // warning fails the test instead of hanging it.
  answer_next_box(box, &timed_out);
  int err = set_session_log(missing.c_str(), 0);
  pump_until([&] { return box.seen || timed_out; }, 3000);
  EXPECT_NE(err, 0);
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.type, GTK_MESSAGE_WARNING);
  // The warning has to name the file where the log still is.
  EXPECT_NE(box.text.find(tmp), std::string::npos) << box.text;

  EXPECT_EQ(command_log_filename(), tmp);
  add_command_to_stack("series x = 1", 0);
  EXPECT_EQ(body(), "nulldata 5\nseries x = 1\n");
}

TEST_F(CommandLog, SessionLogIsNeverWrittenThroughALinkOrFifo) {
  std::string dir = make_test_dir("planted");
  std::string victim = dir + "/victim.txt";
  ASSERT_TRUE(write_text_file(victim, "precious\n"));
  ASSERT_EQ(symlink(victim.c_str(), (dir + "/session.inp").c_str()), 0);
  // Choosing the session succeeds even with the link in place; the refusal comes with the first
  // entry, as E_FOPEN.
  ASSERT_EQ(set_session_log(dir.c_str(), 2), 0);
  EXPECT_EQ(add_command_to_stack("series x = 1", 0), E_FOPEN);
  std::string v;
  ASSERT_TRUE(read_text_file(victim, v));
  EXPECT_EQ(v, "precious\n");

  std::string fdir = make_test_dir("fifo");
  // A plain open of a FIFO for writing waits until there is a reader, so this also shows that the
  // entry comes back with an error instead of blocking.
  ASSERT_EQ(mkfifo((fdir + "/session.inp").c_str(), 0600), 0);
  ASSERT_EQ(set_session_log(fdir.c_str(), 2), 0);
  EXPECT_EQ(add_command_to_stack("series x = 1", 0), E_FOPEN);
  // Clears the error left by the refused entries, so that it does not carry over into a later
  // test.
  vemzo_error_clear();
}

TEST_F(CommandLog, ClosingASessionWithDataDropsTheLog) {
  std::string dir = make_test_dir("closing");
  add_command_to_stack("nulldata 5", 0);
  ASSERT_EQ(set_session_log(dir.c_str(), 0), 0);
  ASSERT_EQ(set_session_log(dir.c_str(), 3), 0);
  EXPECT_STREQ(command_log_filename(), "");
  int err = 0;
  EXPECT_EQ(get_logfile_content(&err), nullptr);
  // The next entry opens a new log outside the session's directory, without the earlier nulldata
  // 5.
  add_command_to_stack("nulldata 3", 0);
  EXPECT_EQ(body(), "nulldata 3\n");
  EXPECT_NE(std::string(command_log_filename()), dir + "/session.inp");
}

TEST_F(CommandLog, SuspendedSessionLogReopensTheSameFile) {
  std::string dir = make_test_dir("suspend");
  add_command_to_stack("nulldata 5", 0);
  ASSERT_EQ(set_session_log(dir.c_str(), 0), 0);
  // After this the next entry reopens session.inp by itself, with no further set_session_log, and
  // puts a re-started line between old and new.
  maybe_suspend_session_log();
  add_command_to_stack("series x = 1", 0);
  std::string on_disk;
  ASSERT_TRUE(read_text_file(dir + "/session.inp", on_disk));
  std::regex tail("[\\s\\S]*nulldata 5\n# Log re-started [0-9: -]+\nseries x = 1\n");
  EXPECT_TRUE(std::regex_match(on_disk, tail)) << on_disk;
}

// The viewer shows what was logged and follows new entries, unwrapped.
TEST_F(CommandLog, ViewerShowsTheLogAndFollowsNewEntries) {
  ASSERT_TRUE(test_gtk_init());
  g_strlcpy(Fixed_font, "Monospace 10", sizeof Fixed_font);
  add_command_to_stack("nulldata 10", 0);
  add_model_command_to_stack("ols y 0 x", 1, 0);
  view_command_log();
  pump_events();

  GList *tops = gtk_window_list_toplevels();
  GtkWidget *win = nullptr;
  for (GList *l = tops; l != nullptr; l = l->next) {
    if (is_command_log_viewer(GTK_WIDGET(l->data))) {
      win = GTK_WIDGET(l->data);
    }
  }
  // Frees the list only; the windows in it still belong to GTK.
  g_list_free(tops);
  ASSERT_NE(win, nullptr);
  auto *vwin = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(win), "vwin"));
  ASSERT_NE(vwin, nullptr);
  EXPECT_EQ(vwin->role, ROLE_COMMAND_LOG);

  // At 105 characters this would be wrapped in the file, so finding it whole in the window shows
  // that the viewer gets the unwrapped line.
  std::string longline = "series w = " + std::string(90, 'w') + " + 1";
  add_command_to_stack(longline.c_str(), 0);
  pump_events();
  char *text = textview_get_text(vwin->text);
  std::string shown = text;
  g_free(text);
  EXPECT_NE(shown.find("# Log started"), std::string::npos) << shown;
  EXPECT_NE(shown.find("nulldata 10\n# model 1\nols y 0 x\n" + longline + "\n"), std::string::npos)
      << shown;
  // Gives the window about a quarter of a second to be drawn before the screenshot.
  for (int i = 0; i < 5; i++) {
    pump_events();
    g_usleep(50000);
  }
  take_screenshot("command_log_viewer");

  // Asking again raises the same window.
  view_command_log();
  pump_events();
  EXPECT_TRUE(is_command_log_viewer(win));
  gtk_widget_destroy(win);
  pump_events();
  EXPECT_FALSE(is_command_log_viewer(win));
  add_command_to_stack("series v = 1", 0); // no viewer to follow any more
}

} // namespace
