// The file chooser and the recent-file lists: names given the default
// extension, the overwrite question on the name actually written, open-data
// choosers driven as a user would, and the recent data menu.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/datafiles.h>
#include <vemzo/dataset.h>
#include <vemzo/paths.h>
#include <vemzo/print.h>

#include "commands/cmdstack.h"
#include "commands/datasave.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/filelists.h"
#include "core/fileselect.h"
#include "core/settings.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "models/session.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

// Each row gives a typed path, the default extension and the name that must come out. Whether an
// existing extension counts depends on the default: with .txt the name notes.md stays as it is,
// while with .vemzo the name a.b still becomes a.b.vemzo. A null default leaves the path alone.
TEST(FinalName, TheDefaultExtensionIsAddedUnlessTheNameHasIt) {
  struct Case {
    const char *path;
    const char *ext;
    const char *want;
  };
  const Case cases[] = {
      {"/w/test", ".R", "/w/test.R"},
      {"/w/notes.md", ".txt", "/w/notes.md"}, // a real extension is kept for text
      {"/w/a.b", ".vemzo", "/w/a.b.vemzo"},   // but not for other actions
      {"/w/table.csv", ".txt", "/w/table.csv"},
      {"/w/table.2", ".txt", "/w/table.2.txt"}, // a number is no extension
      {"/w/plot.2", ".plt", "/w/plot.2.plt"},
      {"/w/run.inp", ".inp", "/w/run.inp"},
      {"/w/v1.0/out", ".txt", "/w/v1.0/out.txt"}, // a dot in a folder does not count
      {"/w/data", nullptr, "/w/data"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(filesel_final_name(c.path, c.ext), c.want) << c.path;
  }
  EXPECT_STREQ(get_extension_for_action(FC_SAVE_R, nullptr), ".R");
  EXPECT_STREQ(get_extension_for_action(FC_SAVE_SESSION, nullptr), ".vemzo");
  EXPECT_STREQ(get_extension_for_action(FC_SAVE_DATA_AS, nullptr), ".vmd");
  // Opening has no default extension. A null here fits the last row of the table above, where
  // filesel_final_name returns the path unchanged.
  EXPECT_EQ(get_extension_for_action(FC_OPEN_DATA, nullptr), nullptr);
}

// The lists belong to the whole process, not to the fixture, so they are emptied both before and
// after a test. Otherwise entries left by one test would shift the slots that another one checks.
class RecentFiles : public ::testing::Test {
protected:
  void SetUp() override { clear_file_lists(); }
  void TearDown() override { clear_file_lists(); }
  // mkfilelist takes a writable buffer, because with a last argument of 1 it copies the absolute
  // name back into it. The string is therefore copied into a buffer of the full path length first;
  // 0 asks for no copying back.
  static void add(int type, const std::string &p) {
    char buf[FILE_LIST_PATHLEN];
    g_strlcpy(buf, p.c_str(), sizeof buf);
    mkfilelist(type, buf, 0);
  }
  // Reading stops at the first empty slot, so this relies on the lists being packed from slot 0
  // without gaps. The bound is tested before the slot is read, so a full list never leads to a
  // read past the last slot.
  static std::vector<std::string> entries(int type) {
    std::vector<std::string> out;
    for (int i = 0; i < FILE_LIST_SLOTS && *filelist_entry(type, i) != '\0'; i++) {
      out.emplace_back(filelist_entry(type, i));
    }
    return out;
  }
};

TEST_F(RecentFiles, SixMostRecentFirstAndReopeningMovesToTheTop) {
  // Seven names go into six slots: s7 ends up in slot 0 and s1, the oldest, drops off the end.
  for (int i = 1; i <= 7; i++) {
    add(FILE_LIST_SCRIPT, "/d/s" + std::to_string(i) + ".inp");
  }
  EXPECT_EQ(entries(FILE_LIST_SCRIPT),
            (std::vector<std::string>{"/d/s7.inp", "/d/s6.inp", "/d/s5.inp", "/d/s4.inp",
                                      "/d/s3.inp", "/d/s2.inp"}));
  // s7 is already on top, so adding it again changes nothing. Adding s4 by its other spelling
  // moves it from slot 3 to slot 0 and pushes s7, s6 and s5 down by one; s3 and s2 stay put, and
  // no second s4 appears.
  add(FILE_LIST_SCRIPT, "/d/s7.inp");
  add(FILE_LIST_SCRIPT, "/d/./s4.inp"); // the same file, written another way
  EXPECT_EQ(entries(FILE_LIST_SCRIPT),
            (std::vector<std::string>{"/d/s4.inp", "/d/s7.inp", "/d/s6.inp", "/d/s5.inp",
                                      "/d/s3.inp", "/d/s2.inp"}));
  // Deleting the third of four keeps the others in order.
  clear_file_lists();
  for (const char *p : {"/d/a", "/d/b", "/d/c", "/d/e"}) {
    add(FILE_LIST_DATA, p);
  }
  // The four additions give e, c, b, a. Taking out b from slot 2 moves a up from slot 3 and leaves
  // that slot empty, which the last check confirms. The result is 1 for a removed name and 0 for
  // one that was not listed.
  EXPECT_EQ(delete_from_filelist(FILE_LIST_DATA, "/d/b"), 1);
  EXPECT_EQ(delete_from_filelist(FILE_LIST_DATA, "/d/zz"), 0);
  EXPECT_EQ(entries(FILE_LIST_DATA), (std::vector<std::string>{"/d/e", "/d/c", "/d/a"}));
  EXPECT_STREQ(filelist_entry(FILE_LIST_DATA, 3), "");
}

TEST_F(RecentFiles, NamesAreComparedCaseSensitivelyOnTheirAbsoluteForm) {
  EXPECT_TRUE(filelist_names_match("/data/gdp.vmd", "/data//sub/../gdp.vmd"));
  EXPECT_FALSE(filelist_names_match("/data/GDP.vmd", "/data/gdp.vmd"));
  // The two names have the same length and differ only in their last character, so a comparison
  // that ended one character early would wrongly match them.
  EXPECT_FALSE(filelist_names_match("/data/gdp.vmd/", "/data/gdp.vmdx"));
  // A name with no UTF-8 form never matches, not even itself.
  EXPECT_FALSE(filelist_names_match("/data/\xff.vmd", "/data/\xff.vmd"));
  EXPECT_FALSE(filelist_names_match("", ""));

  add(FILE_LIST_DATA, "/data/GDP.vmd");
  add(FILE_LIST_DATA, "/data/gdp.vmd");
  EXPECT_EQ(entries(FILE_LIST_DATA).size(), 2u);

  // A relative name is listed, and copied back, against the current folder.
  char *cwd = g_get_current_dir();
  // The buffer has the full path length although the name is short, since the longer absolute path
  // is written back into it.
  char buf[FILE_LIST_PATHLEN] = "gdp.vmd";
  mkfilelist(FILE_LIST_DATA, buf, 1);
  std::string want = std::string(cwd) + "/gdp.vmd";
  EXPECT_STREQ(buf, want.c_str());
  EXPECT_EQ(entries(FILE_LIST_DATA)[0], want);
  g_free(cwd);
}

// The recent lists as the configuration file keeps them: written after the
// settings, read back whole, and sound entries kept from a damaged file.
class RecentLinesInRc : public RecentFiles {
protected:
  // The base class clears only the lists, but these tests also read settings from the file, such
  // as the tabwidth line in the damaged one. The settings are reset first, then the lists.
  void TearDown() override {
    rc_vars_reset();
    RecentFiles::TearDown();
  }
  static std::string rcfile() { return get_rcfile(); }
};

TEST_F(RecentLinesInRc, EveryListSurvivesAWriteAndARead) {
  // The array is indexed by list type, so its order must follow the constants from FILE_LIST_DATA
  // to FILE_LIST_WDIR, starting at zero. A list type added between them needs a path at the
  // matching position.
  const char *paths[] = {"/d/gdp.vmd", "/s/old.vemzo", "/s/a b.inp", "/p/pkg.vpk", "/w/work"};
  for (int t = FILE_LIST_DATA; t <= FILE_LIST_WDIR; t++) {
    add(t, paths[t]);
  }
  // A second script pushes "/s/a b.inp" to slot 1. The written file then shows both the numbering
  // within one list and a path with a blank in it, which must come back whole.
  add(FILE_LIST_SCRIPT, "/s/newer.inp");
  ASSERT_EQ(write_rc(RC_NO_PATHS_UPDATE), 0);
  std::string text;
  ASSERT_TRUE(read_text_file(rcfile(), text));
  // Only the end of the file is compared, because the settings written before the lists are of no
  // concern here. The leading newline makes sure that the first list entry starts a line of its
  // own. Entries come out by list type, then by slot.
  EXPECT_TRUE(g_str_has_suffix(text.c_str(), "\nrecent_data_files0 /d/gdp.vmd\n"
                                             "recent_session_files0 /s/old.vemzo\n"
                                             "recent_script_files0 /s/newer.inp\n"
                                             "recent_script_files1 /s/a b.inp\n"
                                             "recent_vpk_files0 /p/pkg.vpk\n"
                                             "recent_working_dirs0 /w/work\n"))
      << text;

  // With the lists emptied, whatever the checks below find can only have come from the file.
  clear_file_lists();
  ASSERT_EQ(read_win32_config(0, 0), 0);
  ASSERT_EQ(read_win32_config(0, 0), 0); // read twice: replaced, not doubled
  EXPECT_EQ(entries(FILE_LIST_SCRIPT), (std::vector<std::string>{"/s/newer.inp", "/s/a b.inp"}));
  for (int t : {FILE_LIST_DATA, FILE_LIST_SESSION, FILE_LIST_PACKAGE, FILE_LIST_WDIR}) {
    EXPECT_EQ(entries(t), (std::vector<std::string>{paths[t]})) << t;
  }
  GList *wd = get_working_dir_list();
  ASSERT_EQ(g_list_length(wd), 1u);
  EXPECT_STREQ(static_cast<const char *>(wd->data), "/w/work");
  // g_list_free releases just the list cells, so the strings in them are not freed by the test.
  g_list_free(wd);
}

TEST_F(RecentLinesInRc, AMissingFileLeavesTheListsEmptyAndIsWrittenAfresh) {
  // The result is ignored on purpose of the check: the file may not exist yet, and either way it
  // is gone afterwards. A missing file is no error for the reader, which still returns 0.
  g_remove(rcfile().c_str());
  ASSERT_EQ(read_win32_config(0, 0), 0);
  for (int t = FILE_LIST_DATA; t <= FILE_LIST_WDIR; t++) {
    EXPECT_TRUE(entries(t).empty()) << t;
  }
  add(FILE_LIST_DATA, "/d/first.vmd");
  ASSERT_EQ(write_rc(RC_NO_PATHS_UPDATE), 0);
  std::string text;
  ASSERT_TRUE(read_text_file(rcfile(), text));
  EXPECT_TRUE(g_str_has_suffix(text.c_str(), "\nrecent_data_files0 /d/first.vmd\n"));
}

TEST_F(RecentLinesInRc, ADamagedFileKeepsItsSoundEntries) {
  // The bad lines stand between sound ones, so the reader has to skip each of them and carry on.
  // Of the data entries only slot 0 is sound, and the one package entry is not, which leaves a
  // single data file and no packages.
  std::string text = "tabwidth = 5\nrecent_data_files0 /d/a.vmd\n"
                     "recent_data_files /no/slot.vmd\n"   // no slot digit
                     "recent_data_filesX /bad/slot.vmd\n" // not a digit
                     "recent_data_files1\n"               // no path
                     "recent_data_files2 " +
                     std::string(300, 'x') +
                     "\n" // too long to keep whole
                     "\x01\x02 binary junk\n"
                     "recent_vpk_files0 /p/\xff\xfe.vpk\n"; // no UTF-8 form
  // Eight entries are offered for six slots, so those numbered 6 and 7 must be dropped. Each line
  // also has two blanks in front and two behind, which must not end up in the path.
  for (int i = 0; i < 8; i++) {
    text += "  recent_script_files" + std::to_string(i) + " /s/" + std::to_string(i) + ".inp  \n";
  }
  add(FILE_LIST_SESSION, "/gone/before.vemzo"); // emptied by the reading
  char *folder = g_path_get_dirname(rcfile().c_str());
  // The folder may not exist yet when this test runs alone. g_mkdir_with_parents also returns 0
  // for a folder that is already there, so the order of the tests does not matter.
  ASSERT_EQ(g_mkdir_with_parents(folder, 0700), 0);
  g_free(folder);
  ASSERT_TRUE(write_text_file(rcfile(), text));
  ASSERT_EQ(read_win32_config(0, 0), 0);
  EXPECT_EQ(entries(FILE_LIST_DATA), (std::vector<std::string>{"/d/a.vmd"}));
  EXPECT_TRUE(entries(FILE_LIST_SESSION).empty());
  EXPECT_TRUE(entries(FILE_LIST_PACKAGE).empty());
  // the first six, in file order, blanks around them dropped
  EXPECT_EQ(entries(FILE_LIST_SCRIPT),
            (std::vector<std::string>{"/s/0.inp", "/s/1.inp", "/s/2.inp", "/s/3.inp", "/s/4.inp",
                                      "/s/5.inp"}));
}

// The index is the number attached to the filter object as "filter-index". The result is -1 when
// the chooser has no current filter; a filter that carries no such number would read as 0, because
// the missing data is a null pointer.
int current_filter_index(GtkFileChooser *fc) {
  GtkFileFilter *f = gtk_file_chooser_get_filter(fc);
  return f == nullptr ? -1 : GPOINTER_TO_INT(g_object_get_data(G_OBJECT(f), "filter-index"));
}

// Names start at index 0, so "const" comes first in the result. With no dataset loaded the
// condition fails at once and the result is empty.
std::vector<std::string> series_names() {
  std::vector<std::string> out;
  for (int i = 0; dataset != nullptr && i < dataset->series_count; i++) {
    out.emplace_back(dataset->series_names[i]);
  }
  return out;
}

// Agrees to every question that comes while it lives (Yes, OK, Accept).
struct AgreeToQuestions {
  // The timer is polled by whatever main loop is running, including the nested one of a modal
  // dialog. That is how questions get answered while the tested call is still blocked, provided
  // the object is created before the call and outlives it. The destructor removes the source by
  // this id, so the object must not be copied.
  guint source;
  AgreeToQuestions() : source(g_timeout_add(20, tick, nullptr)) {}
  ~AgreeToQuestions() { g_source_remove(source); }
  static gboolean tick(gpointer) {
    GtkWidget *dlg = find_visible_dialog();
    // File choosers are left to the driver set up by the test; answering them here would end them
    // before a file is picked.
    if (dlg != nullptr && !GTK_IS_FILE_CHOOSER(dlg)) {
      // The && chain stops at the first response that can be clicked, so a box with a Close button
      // is closed and other responses are tried only without one. A dialog that offers none of the
      // four is searched for an OK button instead.
      if (!click_response(dlg, GTK_RESPONSE_CLOSE) && !click_response(dlg, GTK_RESPONSE_YES) &&
          !click_response(dlg, GTK_RESPONSE_ACCEPT) && !click_response(dlg, GTK_RESPONSE_OK)) {
        GtkWidget *b = find_button(dlg, "gtk-ok");
        if (b != nullptr) {
          gtk_button_clicked(GTK_BUTTON(b));
        }
      }
    }
    // The timer keeps running after an answer, because one action may raise several questions in a
    // row.
    return G_SOURCE_CONTINUE;
  }
};

class Chooser : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure inside the helper only leaves the helper. The macro turns it into a failure
    // of SetUp, and the test body is then not run without a main window.
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    find_and_set_rc_var("tabedit", "false"); // editors in windows of their own
    clear_file_lists();
  }
};

TEST_F(Chooser, OpenDataReadsTheChosenFileAndTheNextChooserKeepsItsFilter) {
  std::string dir = make_test_dir("chooser_open");
  std::string csv = dir + "/prices.csv";
  ASSERT_TRUE(write_text_file(csv, "price,qty\n1.5,10\n2.5,20\n3.5,30\n"));
  bool seen = false;
  // The driver is set up before gtk_file_selector is called, since that call does not return until
  // the chooser has been answered. The lambda runs later, from the main loop, and so holds its own
  // copy of the path.
  drive_next_chooser(
      [csv](GtkFileChooser *fc) {
        // The user picks the CSV filter before choosing the file.
        GSList *filters = gtk_file_chooser_list_filters(fc);
        gtk_file_chooser_set_filter(fc, GTK_FILE_FILTER(g_slist_nth_data(filters, 1)));
        g_slist_free(filters);
        gtk_file_chooser_set_filename(fc, csv.c_str());
      },
      csv, GTK_RESPONSE_ACCEPT, &seen);
  // Any question about the CSV's first column or the loaded data is agreed to.
  AgreeToQuestions yes;
  int ret = 0;
  // With FC_SRC_RESULT the outcome is written to the integer passed in: 0 when the file was
  // opened, -1 when the chooser was cancelled, and 1 when the action was refused, as other tests
  // here show.
  gtk_file_selector(FC_OPEN_DATA, FC_SRC_RESULT, &ret, nullptr, nullptr);
  ASSERT_TRUE(seen);
  EXPECT_EQ(ret, 0);
  // The CSV has two columns, and the constant stands before them at index 0, which makes three
  // series. The header row is not counted among the three observations.
  EXPECT_EQ(series_names(), (std::vector<std::string>{"const", "price", "qty"}));
  EXPECT_EQ(dataset->obs_count, 3);
  EXPECT_STREQ(datafile, csv.c_str());
  EXPECT_EQ(get_open_filter_index(), 1);

  // The second chooser starts with the CSV filter; cancelling it changes nothing.
  int filter_seen = -1;
  // The flag is reused, so it is cleared first; otherwise the assertion below would pass on the
  // first chooser's account.
  seen = false;
  on_next_dialog([&](GtkWidget *dlg) {
    seen = true;
    filter_seen = current_filter_index(GTK_FILE_CHOOSER(dlg));
    gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
  });
  // Starting from 0 makes the -1 below proof that the cancelled chooser wrote its own result.
  ret = 0;
  gtk_file_selector(FC_OPEN_DATA, FC_SRC_RESULT, &ret, nullptr, nullptr);
  ASSERT_TRUE(seen);
  EXPECT_EQ(filter_seen, 1);
  EXPECT_EQ(ret, -1);
  EXPECT_STREQ(datafile, csv.c_str());
  EXPECT_EQ(dataset->obs_count, 3);
  take_screenshot("chooser_open_data");
}

TEST_F(Chooser, SavingAnUnnamedScriptAsksForANameAndOverwritesOnlyWhenAllowed) {
  std::string dir = make_test_dir("chooser_save");
  std::string target = dir + "/model.R";
  ASSERT_TRUE(write_text_file(target, "old <- 0\n"));
  ViewerWindow *ed = do_new_script(ROLE_R_EDITOR, "x <- c(1, 2)\r\n", nullptr);
  ASSERT_NE(ed, nullptr);

  // Typed "model": the file written would be model.R, which exists, so the
  // question comes; No returns to the chooser, which is then cancelled.
  bool seen = false;
  std::string question;
  // The path given to the driver is the one typed, without an extension. The .R is added only
  // after the chooser has been accepted, and the question must be about that final name.
  name_file(dir, "model", dir + "/model", &seen);
  bool again = false;
  // Back in the chooser after the No, the user gives up.
  answer_next_question(GTK_RESPONSE_NO, &question, [&again] {
    // This driver is set up only once the question has been answered with No. Set up earlier, it
    // could take hold of the first chooser and cancel that one before "model" was typed.
    drive_next_chooser([](GtkFileChooser *) {}, "", GTK_RESPONSE_CANCEL, &again);
  });
  // Giving up is reported as a nonzero result. The old file must then be untouched and the editor
  // still marked as changed, so that the unsaved text is not taken for saved.
  EXPECT_NE(vwin_save_text(ed), 0);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(again);
  EXPECT_NE(question.find("model.R"), std::string::npos) << question;
  std::string text;
  ASSERT_TRUE(read_text_file(target, text));
  EXPECT_EQ(text, "old <- 0\n");
  EXPECT_TRUE(ed->flags & VWIN_FLAG_CHANGED);

  // Yes: the text goes to model.R (line ends made plain) and the editor works on it.
  seen = false;
  name_file(dir, "model", dir + "/model", &seen);
  answer_next_question(GTK_RESPONSE_ACCEPT, nullptr);
  EXPECT_EQ(vwin_save_text(ed), 0);
  ASSERT_TRUE(read_text_file(target, text));
  EXPECT_EQ(text, "x <- c(1, 2)\n");
  EXPECT_STREQ(vwin_filename(ed), target.c_str());
  EXPECT_FALSE(ed->flags & VWIN_FLAG_CHANGED);
  // A file named just "model" would mean that the extension was used for the question but not for
  // the writing.
  EXPECT_FALSE(g_file_test((dir + "/model").c_str(), G_FILE_TEST_EXISTS));
  gtk_widget_destroy(vwin_toplevel(ed));
}

TEST_F(Chooser, ANativeScriptSavedUnderANewNameJoinsTheRecentScripts) {
  std::string dir = make_test_dir("chooser_script");
  ViewerWindow *ed = do_new_script(ROLE_SCRIPT_EDITOR, "series y = 1\n", nullptr);
  ASSERT_NE(ed, nullptr);
  bool seen = false;
  name_file(dir, "first", dir + "/first", &seen);
  EXPECT_EQ(vwin_save_text(ed), 0);
  ASSERT_TRUE(seen);
  std::string saved = dir + "/first.inp";
  EXPECT_TRUE(g_file_test(saved.c_str(), G_FILE_TEST_IS_REGULAR));
  // A native script does more than the R script above: it also becomes the current script file and
  // goes to the top of the recent scripts.
  EXPECT_STREQ(scriptfile, saved.c_str());
  EXPECT_STREQ(filelist_entry(FILE_LIST_SCRIPT, 0), saved.c_str());
  gtk_widget_destroy(vwin_toplevel(ed));
}

// Reads the next message box (never a chooser) and closes it.
void answer_next_message_box(SeenBox &seen) {
  // The function returns at once, and the timer looks every 20 ms until a message box is on
  // screen. Only the address of the caller's SeenBox is kept, so that object must stay alive until
  // the box has come. The lambda captures nothing, as a GLib callback must be a plain function,
  // and gets the address as its argument.
  g_timeout_add(
      20,
      [](gpointer p) -> gboolean {
        GtkWidget *dlg =
            last_mapped_dialog([](GtkWidget *w) { return GTK_IS_MESSAGE_DIALOG(w) != FALSE; });
        if (dlg == nullptr) {
          return G_SOURCE_CONTINUE;
        }
        auto *seen = static_cast<SeenBox *>(p);
        char *text = nullptr;
        // g_object_get hands out a newly allocated copy of the string, which is why it is freed
        // after being stored.
        g_object_get(dlg, "text", &text, nullptr);
        seen->text = text != nullptr ? text : "";
        g_free(text);
        seen->seen = true;
        click_response(dlg, GTK_RESPONSE_CLOSE);
        // Removing the source makes this a single answer; a later message box needs a new call.
        return G_SOURCE_REMOVE;
      },
      &seen);
}

TEST_F(Chooser, ActionsWhoseWorkIsMissingSayWhatInsteadOfTakingAFile) {
  const struct {
    int action;
    const char *what;
  } cases[] = {
      {FC_OPEN_PLOT_BARS, "Adding shaded periods to a plot from a file"},
      {FC_EDIT_PACKAGE, "Editing a function package"},
      {FC_UPLOAD_PACKAGE, "Uploading a function package"},
      {FC_EXPORT_DAT, "Exporting data in PcGive format"},
      {FC_EXPORT_JMULTI, "Exporting data in JMulTi format"},
      {FC_EXPORT_DB, "Exporting data to a vemzo database"},
      {FC_SAVE_GRAPH, "Saving a graph as an image"}, // no plot to draw
      {FC_SAVE_GRAPHIC, "Saving a graph as an image"},
      {FC_SAVE_PACKAGE, "Saving a function package"},
      {FC_SAVE_PACKAGE_SCRIPT, "Saving a function package as a script"},
      {FC_SAVE_BOOTSTRAP_DATA, "Saving bootstrap data"},
      {FC_SAVE_PACKAGE_SPEC, "Saving a function package's spec file"},
      {FC_SAVE_PACKAGE_ZIP, "Saving a function package as a zip file"},
      {FC_SAVE_GEOJSON, "Saving a map as GeoJSON"},
      {FC_WRITE_GEOJSON, "Saving a map as GeoJSON"},
      {FC_SET_PROGRAM_PATH, "Choosing a path for the preferences"}, // no entry to fill
      {FC_SET_PACKAGE_DIR, "Looking for function packages in another folder"},
      {FC_SELECT_PDF, "Attaching a PDF document to a function package"},
  };
  for (const auto &c : cases) {
    SeenBox box;
    bool timed_out = false;
    answer_next_box(box, &timed_out);
    int ret = 0;
    // The only thing passed along is a place for the result. Actions that need an object to work
    // on, such as a plot or an entry to fill, therefore find none.
    gtk_file_selector(c.action, FC_SRC_RESULT, &ret, nullptr, nullptr);
    // The wait ends on the box or on the time limit, so a box that never comes shows up as a
    // failed assertion and not as a test that hangs.
    pump_until([&] { return box.seen || timed_out; });
    ASSERT_TRUE(box.seen) << c.action;
    // A box that belonged to a file chooser would mean the user had been asked for a file first.
    // The refusal has to come before that.
    EXPECT_FALSE(GTK_IS_FILE_CHOOSER(box.transient_for)) << c.action;
    EXPECT_EQ(box.text, std::string(c.what) + " is not available yet") << c.action;
    EXPECT_EQ(ret, 1) << c.action;
  }
}

// A text save given no text to save refuses before any chooser opens.
TEST_F(Chooser, ATextSaveWithoutItsTextSaysSo) {
  // The actions themselves are supported: with a viewer as source FC_SAVE_R writes t.R in the next
  // test. It is the source without any text that makes them refuse here.
  for (int action : {FC_SAVE_SCRIPT, FC_SAVE_RTF, FC_SAVE_R}) {
    SeenBox box;
    bool timed_out = false;
    answer_next_box(box, &timed_out);
    int ret = 0;
    gtk_file_selector(action, FC_SRC_RESULT, &ret, nullptr, nullptr);
    pump_until([&] { return box.seen || timed_out; });
    ASSERT_TRUE(box.seen) << action;
    EXPECT_EQ(box.text, "Couldn't retrieve buffer") << action;
    EXPECT_EQ(ret, 1) << action;
  }
}

TEST_F(Chooser, EveryTextSaveWritesItsTextUnderItsExtension) {
  const struct {
    int action;
    const char *file;
    bool editor_takes_name; // the editor works on the saved file afterwards
  } cases[] = {
      {FC_SAVE_FILE_VIEW, "t.txt", false},
      {FC_SAVE_SCRIPT, "t.inp", true},
      {FC_SAVE_OUTPUT_TEXT, "t.txt", false},
      {FC_SAVE_GNUPLOT, "t.plt", true},
      {FC_SAVE_R, "t.R", true},
      {FC_SAVE_OX, "t.ox", true},
      {FC_SAVE_OCTAVE, "t.m", true},
      {FC_SAVE_PYTHON, "t.py", true},
      {FC_SAVE_STATA, "t.do", true},
      {FC_SAVE_JULIA, "t.jl", true},
      {FC_SAVE_DYNARE, "t.mod", true},
      {FC_SAVE_LPSOLVE, "t.lp", true},
      {FC_SAVE_SPEC_TEXT, "t.spec", false},
      {FC_SAVE_X13_SPEC, "t.spc", true},
      {FC_SAVE_HELP_TEXT, "t.txt", false},
      {FC_SAVE_TEXT, "t.txt", false},
  };
  for (const auto &c : cases) {
    // Several rows write t.txt, so every row asks for its folder anew. A t.txt left by an earlier
    // row would bring up the overwrite question, which nothing in this loop answers.
    std::string dir = make_test_dir("text_save");
    ViewerWindow *ed = do_new_script(ROLE_SCRIPT_EDITOR, "line one\nline two\n", nullptr);
    ASSERT_NE(ed, nullptr);
    bool seen = false;
    name_file(dir, "t", dir + "/t", &seen);
    int ret = -5;
    // With a viewer as source the outcome is the return value; the pointer argument carries the
    // viewer and not a place for the result.
    ret = gtk_file_selector(c.action, FC_SRC_VIEWER, ed, nullptr, nullptr);
    ASSERT_TRUE(seen) << c.file;
    EXPECT_EQ(ret, 0) << c.file;
    std::string text;
    ASSERT_TRUE(read_text_file(dir + "/" + c.file, text)) << c.action << " " << c.file;
    EXPECT_EQ(text, "line one\nline two\n") << c.file;
    // The comparison works both ways: the editor must take the new name where the table says so,
    // and must not take it for plain copies such as t.txt or t.spec.
    EXPECT_EQ(std::string(vwin_filename(ed)) == dir + "/" + c.file, c.editor_takes_name)
        << c.action;
    gtk_widget_destroy(vwin_toplevel(ed));
  }
}

TEST_F(Chooser, PrintBufferSavesWriteTheBufferUnchanged) {
  for (int action : {FC_SAVE_RTF, FC_SAVE_OUTPUT_TEXT, FC_EXPORT_CSV}) {
    std::string dir = make_test_dir("prn_save");
    PrintBuffer *prn = gui_prn_new();
    ASSERT_NE(prn, nullptr);
    // The text has a carriage return in it, which must survive. Saving an editor's text drops it,
    // as the model.R test shows, but a print buffer is written byte for byte. For FC_EXPORT_CSV
    // the source also decides that the buffer is written and not the loaded data.
    pputs(prn, "{\\rtf1 a,b\r\n}");
    bool seen = false;
    name_file(dir, "out", dir + "/out", &seen);
    EXPECT_EQ(gtk_file_selector(action, FC_SRC_PRN, prn, nullptr, nullptr), 0);
    // The buffer still belongs to the test after the save, so it is destroyed here, once, whatever
    // the result was.
    vemzo_print_destroy(prn);
    ASSERT_TRUE(seen);
    const char *ext = get_extension_for_action(action, nullptr);
    std::string text;
    ASSERT_TRUE(read_text_file(dir + "/out" + ext, text)) << action;
    EXPECT_EQ(text, "{\\rtf1 a,b\r\n}") << action;
  }
}

// The loaded data: series x = 1..n and y = 10 * x, opened from a native file
// of the user's.
std::string open_native_data(const std::string &path, int n) {
  // Three series are created because index 0 is the constant; x and y take 1 and 2. Since y is ten
  // times x, mixed-up columns or rows show in the values.
  Dataset *d = create_new_dataset(3, n, 0);
  dataset_rename_series(d, 1, "x");
  dataset_rename_series(d, 2, "y");
  for (int t = 0; t < n; t++) {
    d->values[1][t] = t + 1;
    d->values[2][t] = 10.0 * (t + 1);
  }
  // The checks in this function are EXPECT and not ASSERT, because the fatal kind needs a function
  // that returns void and this one returns the path.
  EXPECT_EQ(write_data(path.c_str(), nullptr, d, 0, 0), 0);
  destroy_dataset(d);
  AgreeToQuestions yes;
  // The path has to be set first, as do_open_data takes no file name here and opens the one set as
  // tryfile. It returns 1 on success, unlike the savers, which return 0.
  set_tryfile(path.c_str());
  EXPECT_EQ(do_open_data(nullptr, 0), 1) << path;
  return path;
}

// The series of a data file as the core reads it back.
std::vector<std::vector<double>> read_back(const std::string &path,
                                           std::vector<std::string> *names) {
  // A file that cannot be opened gives an empty result, so the caller's comparison fails and no
  // separate error is needed. The file is read into a dataset of its own, which leaves the loaded
  // data alone.
  std::vector<std::vector<double>> out;
  Dataset *d = datainfo_new();
  if (vemzo_open_data_path(path.c_str(), d, 0, nullptr, nullptr, nullptr) == 0) {
    // Starting at 1 skips the constant. Names are appended to the caller's vector, so it should be
    // empty when passed in.
    for (int v = 1; v < d->series_count; v++) {
      if (names != nullptr) {
        names->emplace_back(d->series_names[v]);
      }
      out.emplace_back(d->values[v], d->values[v] + d->obs_count);
    }
  }
  destroy_dataset(d);
  return out;
}

std::string log_text() {
  int err = 0;
  // The returned string belongs to the caller and is freed after copying; g_free accepts null, so
  // the missing log needs no case of its own.
  char *s = get_logfile_content(&err);
  std::string out = s != nullptr ? s : "";
  g_free(s);
  return out;
}

TEST_F(Chooser, DataSavesAndExportsWriteWhatTheCoreReadsBack) {
  std::string dir = make_test_dir("data_save");
  std::string orig = open_native_data(dir + "/orig.vmd", 4);
  const std::vector<std::vector<double>> want = {{1, 2, 3, 4}, {10, 20, 30, 40}};
  const struct {
    int action;
    const char *typed;
    const char *file;
    bool readable;      // the core reads this format back
    const char *starts; // else the file's first bytes
    bool becomes_current;
  } cases[] = {
      {FC_SAVE_DATA_AS, "a", "a.vmd", true, nullptr, true},
      {FC_SAVE_DATA_COPY, "b", "b.vmd", true, nullptr, true},
      {FC_EXPORT_CSV, "c", "c.csv", true, nullptr, false},
      {FC_EXPORT_STATA, "d", "d.dta", true, nullptr, false},
      {FC_SAVE_SELECTION, "e", "e.vmd", true, nullptr, false},
      {FC_SAVE_BINARY_DATA, "f", "f.vmdb", true, nullptr, false},
      {FC_EXPORT_OCTAVE, "g", "g.m", false, "#", false},
      {FC_EXPORT_R, "h", "h.txt", false, "x y", false},
  };
  for (const auto &c : cases) {
    // This is a copy, because a save may overwrite the global name. The rows build on each other:
    // after a.vmd and b.vmd have each become current, the later exports must all leave b.vmd in
    // place.
    std::string before = datafile;
    bool seen = false;
    name_file(dir, c.typed, dir + "/" + c.typed, &seen);
    AgreeToQuestions yes; // the binary format's warning
    EXPECT_EQ(gtk_file_selector(c.action, FC_SRC_NONE, nullptr, nullptr, nullptr), 0) << c.file;
    ASSERT_TRUE(seen) << c.file;
    std::string path = dir + "/" + c.file;
    if (c.readable) {
      std::vector<std::string> names;
      EXPECT_EQ(read_back(path, &names), want) << c.file;
      EXPECT_EQ(names, (std::vector<std::string>{"x", "y"})) << c.file;
    } else {
      std::string text;
      ASSERT_TRUE(read_text_file(path, text)) << c.file;
      EXPECT_EQ(text.compare(0, strlen(c.starts), c.starts), 0) << c.file << ": " << text;
    }
    EXPECT_STREQ(datafile, c.becomes_current ? path.c_str() : before.c_str()) << c.file;
    // the store line is logged as the core writes it
    EXPECT_NE(log_text().find("store \"" + path + "\""), std::string::npos) << c.file;
  }
  // Of the eight files written, b.vmd is the last one that became the current data. The exports
  // after it, e.vmd included, do not enter the recent list.
  EXPECT_STREQ(filelist_entry(FILE_LIST_DATA, 0), (dir + "/b.vmd").c_str());
  EXPECT_FALSE(data_status & DATA_MODIFIED);
}

TEST_F(Chooser, SaveDataGoesBackToItsFileKeepingCompressionAndABackup) {
  std::string dir = make_test_dir("save_own");
  std::string path = open_native_data(dir + "/own.vmd", 3);
  // the file on disk is gzip-compressed: saving over it keeps it so
  Dataset *d = create_new_dataset(2, 3, 0);
  dataset_rename_series(d, 1, "x");
  // The file is replaced behind the program's back with a compressed one that holds x alone. The
  // save must therefore look at the file on disk to know about the compression, and y can only
  // come back from the data in memory.
  ASSERT_EQ(write_data(path.c_str(), nullptr, d, vemzo_opt('Z'), 1), 0);
  destroy_dataset(d);
  ASSERT_TRUE(file_is_gzipped(path.c_str()));
  std::string old_bytes;
  ASSERT_TRUE(read_text_file(path, old_bytes));

  mark_dataset_as_modified();
  EXPECT_EQ(gtk_file_selector(FC_SAVE_DATA, FC_SRC_NONE, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(file_is_gzipped(path.c_str()));
  EXPECT_EQ(read_back(path, nullptr), (std::vector<std::vector<double>>{{1, 2, 3}, {10, 20, 30}}));
  std::string backup;
  ASSERT_TRUE(read_text_file(path + "~", backup));
  EXPECT_EQ(backup, old_bytes);
  // The mask picks out two flags at once: the modified mark must be gone and the compressed mark
  // must be set.
  EXPECT_EQ(data_status & (DATA_MODIFIED | DATA_GZIPPED), DATA_GZIPPED);
}

TEST_F(Chooser, ASubSampleSavedUnderANewNameMayBecomeTheData) {
  const struct {
    // One row accepts the switch and ends with the 2 saved observations under the new name; the
    // other declines and keeps all 4 under the old name.
    int switch_answer;
    int obs_after;
    bool new_name_current;
  } cases[] = {{GTK_RESPONSE_ACCEPT, 2, true}, {GTK_RESPONSE_NO, 4, false}};
  for (const auto &c : cases) {
    std::string dir = make_test_dir("subsample");
    std::string orig = open_native_data(dir + "/full.vmd", 4);
    // The sample bounds count from 0 and include both ends, so 1 to 2 keeps the second and third
    // observations: x is 2, 3 and y is 20, 30.
    dataset->sample_first = 1;
    dataset->sample_last = 2;
    mark_dataset_as_modified();
    bool seen = false;
    name_file(dir, "half", dir + "/half", &seen);
    // Keep the sub-sample, then answer whether to switch to it.
    std::string restore_q, switch_q;
    int answer = c.switch_answer;
    // The second answer is set up only after the first question has been dealt with, so each
    // question's text lands in its own string and the two answers cannot change places.
    answer_next_question(GTK_RESPONSE_NO, &restore_q,
                         [&switch_q, answer] { answer_next_question(answer, &switch_q); });
    EXPECT_EQ(gtk_file_selector(FC_SAVE_DATA_AS, FC_SRC_NONE, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(seen);
    EXPECT_NE(restore_q.find("Would you like to restore the full range?"), std::string::npos);
    EXPECT_NE(switch_q.find("switch to the reduced version"), std::string::npos);
    EXPECT_EQ(read_back(dir + "/half.vmd", nullptr),
              (std::vector<std::vector<double>>{{2, 3}, {20, 30}}));
    EXPECT_EQ(dataset->obs_count, c.obs_after);
    EXPECT_STREQ(datafile, (c.new_name_current ? dir + "/half.vmd" : orig).c_str());
    // the full data kept in use were not saved: they stay modified
    EXPECT_EQ((data_status & DATA_MODIFIED) != 0, !c.new_name_current);
    // When the switch was declined the full data are still cut down to the sample, so the range is
    // put back before the next row or test.
    gui_restore_sample(dataset);
  }
}

GtkWidget *compression_spin(GtkFileChooser *fc) {
  // Just the direct children of the chooser's extra widget are searched. The result is null when
  // there is no such widget or no spin button in it; the widget stays the chooser's own.
  GtkWidget *box = gtk_file_chooser_get_extra_widget(fc);
  if (box == nullptr) {
    return nullptr;
  }
  GtkWidget *found = nullptr;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList *l = kids; l != nullptr; l = l->next) {
    if (GTK_IS_SPIN_BUTTON(l->data)) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(kids);
  return found;
}

TEST_F(Chooser, SaveDataAsOffersCompressionAndTheBinaryFormat) {
  std::string dir = make_test_dir("save_as");
  // 20 series of 1000 observations start compressed, 2 of 100 do not
  const struct {
    int series, obs;
    int start;
  } sizes[] = {{20, 1000, 1}, {2, 100, 0}};
  for (const auto &sz : sizes) {
    // One more than the table's count is asked for, because the constant takes index 0.
    Dataset *d = create_new_dataset(sz.series + 1, sz.obs, 0);
    std::string p = dir + "/size.vmd";
    ASSERT_EQ(write_data(p.c_str(), nullptr, d, 0, 0), 0);
    destroy_dataset(d);
    {
      // The block ends this helper before the save chooser opens, so it covers only the questions
      // raised by opening the data.
      AgreeToQuestions yes;
      set_tryfile(p.c_str());
      ASSERT_EQ(do_open_data(nullptr, 0), 1);
    }
    // This stays at -1 if the chooser has no compression control, which then fails the comparison
    // without touching a null widget.
    int start = -1;
    bool seen = false;
    on_next_dialog([&](GtkWidget *dlg) {
      seen = true;
      GtkWidget *spin = compression_spin(GTK_FILE_CHOOSER(dlg));
      if (spin != nullptr) {
        start = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin));
      }
      gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
    });
    gtk_file_selector(FC_SAVE_DATA_AS, FC_SRC_NONE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(seen);
    EXPECT_EQ(start, sz.start) << sz.series << " x " << sz.obs;
  }

  open_native_data(dir + "/data.vmd", 5);
  // Level 6 chosen: the file is compressed.
  bool seen = false;
  drive_next_chooser(
      [&](GtkFileChooser *fc) {
        // The level is set by hand, so the compressed file below shows that the control's value is
        // what the save uses.
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(compression_spin(fc)), 6);
        gtk_file_chooser_set_current_folder(fc, dir.c_str());
        gtk_file_chooser_set_current_name(fc, "packed");
      },
      dir + "/packed", GTK_RESPONSE_ACCEPT, &seen);
  EXPECT_EQ(gtk_file_selector(FC_SAVE_DATA_AS, FC_SRC_NONE, nullptr, nullptr, nullptr), 0);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(file_is_gzipped((dir + "/packed.vmd").c_str()));
  EXPECT_TRUE(data_status & DATA_GZIPPED);

  // The binary filter: "results" becomes results.vmdb, and compression does
  // not apply while that filter is current.
  bool sensitive = true;
  seen = false;
  drive_next_chooser(
      [&](GtkFileChooser *fc) {
        GSList *filters = gtk_file_chooser_list_filters(fc);
        // The fatal check leaves only this lambda, not the test. It comes before the second filter
        // is fetched, as that one must exist.
        ASSERT_EQ(g_slist_length(filters), 2u);
        gtk_file_chooser_set_filter(fc, GTK_FILE_FILTER(g_slist_nth_data(filters, 1)));
        g_slist_free(filters);
        sensitive = gtk_widget_is_sensitive(compression_spin(fc));
        pump_events();
        take_screenshot("save_data_as_binary");
        gtk_file_chooser_set_current_folder(fc, dir.c_str());
        gtk_file_chooser_set_current_name(fc, "results");
      },
      dir + "/results", GTK_RESPONSE_ACCEPT, &seen);
  SeenBox warning;
  // The box is answered by a listener that keeps its text, so the wording of the warning can be
  // checked; AgreeToQuestions would close it unread.
  answer_next_message_box(warning);
  EXPECT_EQ(gtk_file_selector(FC_SAVE_DATA_AS, FC_SRC_NONE, nullptr, nullptr, nullptr), 0);
  ASSERT_TRUE(seen);
  EXPECT_FALSE(sensitive);
  EXPECT_TRUE(g_file_test((dir + "/results.vmdb").c_str(), G_FILE_TEST_IS_REGULAR));
  EXPECT_FALSE(g_file_test((dir + "/results.vmd").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_NE(warning.text.find("cannot be read by older versions"), std::string::npos);
  EXPECT_STREQ(datafile, (dir + "/results.vmdb").c_str());
  // the binary choice lasted for that call only
  EXPECT_STREQ(get_extension_for_action(FC_SAVE_DATA_AS, nullptr), ".vmd");
}

TEST_F(Chooser, SavesSuggestANameFromTheDataFile) {
  std::string dir = make_test_dir("suggest");
  const struct {
    const char *datafile;
    int action;
    const char *suggested;
  } cases[] = {
      {"gdp.csv", FC_EXPORT_OCTAVE, "gdp.m"},
      {"gdp.xlsx", FC_EXPORT_OCTAVE, "gdp.xlsx"}, // a five-letter extension stays
      {"gdp.gnumeric", FC_EXPORT_STATA, "gdp.dta"},
      {"gdp.vmd", FC_EXPORT_CSV, "gdp.csv"},
      {"gdp.csv", FC_SAVE_DATA_AS, "gdp"},
      {"gdp.xlsx", FC_SAVE_DATA_AS, "gdp"},
      {"gdp.vmd", FC_SAVE_DATA_COPY, ""},
  };
  for (const auto &c : cases) {
    // Only the global name is changed, and no such file is created or opened: the suggestion is
    // worked out from the name alone.
    g_strlcpy(datafile, (dir + "/" + c.datafile).c_str(), MAXLEN);
    // The question mark tells a chooser that never opened from one that suggested nothing, since
    // an empty name is the right answer in the last row.
    std::string name = "?";
    on_next_dialog([&](GtkWidget *dlg) {
      char *n = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dlg));
      name = n != nullptr ? n : "";
      g_free(n);
      gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
    });
    int ret = 0;
    gtk_file_selector(c.action, FC_SRC_RESULT, &ret, nullptr, nullptr);
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(name, c.suggested) << c.datafile << " " << c.action;
  }
}

TEST_F(Chooser, OpenActionsOpenScriptsSpecFilesAndAnyFileByItsKind) {
  std::string dir = make_test_dir("open_kinds");
  std::string r = dir + "/fit.R", spec = dir + "/pkg.spec", notes = dir + "/notes.txt",
              inp = dir + "/run.inp", csv = dir + "/p.csv", sess = dir + "/s.vemzo",
              zip = dir + "/z.vemzo";
  ASSERT_TRUE(write_text_file(r, "x <- 1\n"));
  ASSERT_TRUE(write_text_file(spec, "author = me\n"));
  ASSERT_TRUE(write_text_file(notes, "plain notes\n"));
  ASSERT_TRUE(write_text_file(inp, "series z = 1\n"));
  ASSERT_TRUE(write_text_file(csv, "p\n1\n2\n"));
  // Two files carry the session extension without being sessions. This one is plain text and opens
  // as a script; the next has the first bytes of a session file but no valid content, and must be
  // refused.
  ASSERT_TRUE(write_text_file(sess, "# commands of a session\n"));
  ASSERT_TRUE(write_text_file(zip, std::string("PK\x03\x04", 4) + "rest"));
  const struct {
    int action;
    std::string path;
    int role; // the window it opens in; 0: the data are opened
  } cases[] = {
      {FC_OPEN_SCRIPT, r, ROLE_R_EDITOR},
      {FC_OPEN_SPEC, spec, ROLE_PKG_SPEC_EDITOR},
      {FC_OPEN_SESSION, sess, ROLE_SCRIPT_EDITOR}, // not a session file: a script
      {FC_OPEN_ANY, notes, ROLE_FILE_VIEW},
      {FC_OPEN_ANY, inp, ROLE_SCRIPT_EDITOR},
      {FC_OPEN_ANY, csv, 0},
  };
  for (const auto &c : cases) {
    bool seen = false;
    drive_next_chooser(
        [p = c.path](GtkFileChooser *fc) { gtk_file_chooser_set_filename(fc, p.c_str()); }, c.path,
        GTK_RESPONSE_ACCEPT, &seen);
    AgreeToQuestions yes;
    EXPECT_EQ(gtk_file_selector(c.action, FC_SRC_NONE, nullptr, nullptr, nullptr), 0) << c.path;
    ASSERT_TRUE(seen) << c.path;
    if (c.role == 0) {
      close_data_wizard(); // Yes to structuring the undated data opened it
      EXPECT_STREQ(datafile, c.path.c_str());
      EXPECT_EQ(series_names(), (std::vector<std::string>{"const", "p"}));
      continue;
    }
    // The window is looked up by its role, so it is destroyed at the end of each row. Two rows
    // expect a script editor, and the second must find its own window and not one left open by the
    // first.
    ViewerWindow *v = last_viewer_with_role(c.role);
    ASSERT_NE(v, nullptr) << c.path;
    EXPECT_STREQ(vwin_filename(v), c.path.c_str());
    gtk_widget_destroy(vwin_toplevel(v));
  }
  // A file that only starts like a session file is refused after the
  // question, and the data open before stay.
  std::string before = datafile;
  bool seen = false;
  drive_next_chooser([zip](GtkFileChooser *fc) { gtk_file_chooser_set_filename(fc, zip.c_str()); },
                     zip, GTK_RESPONSE_ACCEPT, &seen);
  AgreeToQuestions yes;
  // The refusal is a nonzero result. The checks after it make sure that the failed attempt neither
  // replaced the data nor left a session marked as open.
  EXPECT_NE(gtk_file_selector(FC_OPEN_SESSION, FC_SRC_NONE, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(datafile), before);
  EXPECT_FALSE(session_file_is_open());
}

TEST_F(Chooser, FolderAndPathChoosersSetTheWorkingFolderOrTheEntry) {
  std::string dir = make_test_dir("workdir_pick");
  bool seen = false;
  drive_next_chooser([dir](GtkFileChooser *fc) { gtk_file_chooser_set_filename(fc, dir.c_str()); },
                     dir, GTK_RESPONSE_ACCEPT, &seen);
  EXPECT_EQ(gtk_file_selector(FC_SET_WORKDIR, FC_SRC_NONE, nullptr, nullptr, nullptr), 0);
  ASSERT_TRUE(seen);
  // The two records differ in form: the working folder is kept with a closing slash, the recent
  // list holds the folder as it was chosen.
  EXPECT_EQ(std::string(vemzo_workdir()), dir + "/");
  EXPECT_STREQ(filelist_entry(FILE_LIST_WDIR, 0), dir.c_str());

  // A program path for the preferences goes into the entry that asked.
  std::string prog = dir + "/tool";
  ASSERT_TRUE(write_text_file(prog, "#!/bin/sh\n"));
  GtkWidget *entry = gtk_entry_new();
  // The entry is never put in a container, so nobody would own its floating reference. Sinking it
  // makes the test the owner, matched by the unref at the end.
  g_object_ref_sink(entry);
  seen = false;
  drive_next_chooser(
      [prog](GtkFileChooser *fc) { gtk_file_chooser_set_filename(fc, prog.c_str()); }, prog,
      GTK_RESPONSE_ACCEPT, &seen);
  // The entry travels as the source object. The same action without one is refused, as the test of
  // missing work shows.
  EXPECT_EQ(gtk_file_selector(FC_SET_PROGRAM_PATH, FC_SRC_OTHER, entry, nullptr, nullptr), 0);
  ASSERT_TRUE(seen);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), prog.c_str());
  g_object_unref(entry);
}

TEST_F(Chooser, RecentScriptSessionAndPackageMenusListTheirFiles) {
  std::string dir = make_test_dir("recent_lists");
  std::string script = dir + "/est.inp";
  ASSERT_TRUE(write_text_file(script, "series q = 2\n"));
  const struct {
    int type;
    std::string path;
    const char *item;
    const char *label;
  } cases[] = {
      {FILE_LIST_SCRIPT, script, "/menubar/File/ScriptFiles/RecentScripts/Script 0", "1. est.inp"},
      {FILE_LIST_SESSION, dir + "/s.vemzo", "/menubar/File/SessionFiles/RecentSessions/Session 0",
       "1. s.vemzo"},
      {FILE_LIST_PACKAGE, dir + "/p.vpk", "/menubar/File/Packages/RecentVpks/Vpk 0", "1. p.vpk"},
  };
  for (const auto &c : cases) {
    char buf[FILE_LIST_PATHLEN];
    g_strlcpy(buf, c.path.c_str(), sizeof buf);
    // The session and package files are never created: being listed does not depend on the file
    // existing. The session is used below for just that reason.
    mkfilelist(c.type, buf, 0);
  }
  // The UI manager puts off merging menu changes until the main loop is idle. This forces the
  // update, so that the items can be looked up right away.
  gtk_ui_manager_ensure_update(mdata->ui);
  for (const auto &c : cases) {
    GtkWidget *item = gtk_ui_manager_get_widget(mdata->ui, c.item);
    ASSERT_NE(item, nullptr) << c.item;
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), c.label);
  }
  // A recent script opens in an editor; a session file that has gone says so.
  gtk_menu_item_activate(GTK_MENU_ITEM(gtk_ui_manager_get_widget(mdata->ui, cases[0].item)));
  pump_events();
  ViewerWindow *ed = last_viewer_with_role(ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  EXPECT_STREQ(vwin_filename(ed), script.c_str());
  gtk_widget_destroy(vwin_toplevel(ed));
  SeenBox box;
  answer_next_message_box(box);
  // The listener is in place before the item is activated, because the message box may hold up the
  // call until it is closed.
  gtk_menu_item_activate(GTK_MENU_ITEM(gtk_ui_manager_get_widget(mdata->ui, cases[1].item)));
  pump_until([&] { return box.seen; });
  EXPECT_NE(box.text.find("s.vemzo"), std::string::npos) << box.text;

  // Reading the lists again rebuilds the menus from them.
  rc_read_file_lists({"recent_script_files0 " + dir + "/other.inp"});
  // The text that was read names one script and no session, and reading replaces all the lists.
  // The script item must therefore change its label and the session item must disappear.
  gtk_ui_manager_ensure_update(mdata->ui);
  GtkWidget *item = gtk_ui_manager_get_widget(mdata->ui, cases[0].item);
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), "1. other.inp");
  EXPECT_EQ(gtk_ui_manager_get_widget(mdata->ui, cases[1].item), nullptr);
  // The Chooser fixture clears the lists only when a test starts, so the entries pointing into
  // this test's folder are removed here.
  clear_file_lists();
}

TEST_F(Chooser, TheRecentDataMenuListsAndReopensFiles) {
  std::string dir = make_test_dir("recent_menu");
  std::string a = dir + "/a_first.csv", b = dir + "/b.csv";
  ASSERT_TRUE(write_text_file(a, "u\n1\n2\n"));
  ASSERT_TRUE(write_text_file(b, "v,w\n1,2\n"));
  char buf[FILE_LIST_PATHLEN];
  g_strlcpy(buf, a.c_str(), sizeof buf);
  // The file added first ends up second, so b.csv is item 0 and a_first.csv is item 1.
  mkfilelist(FILE_LIST_DATA, buf, 0);
  g_strlcpy(buf, b.c_str(), sizeof buf);
  mkfilelist(FILE_LIST_DATA, buf, 0);
  gtk_ui_manager_ensure_update(mdata->ui);

  GtkWidget *first =
      gtk_ui_manager_get_widget(mdata->ui, "/menubar/File/OpenDataMenu/RecentData/Data 0");
  GtkWidget *second =
      gtk_ui_manager_get_widget(mdata->ui, "/menubar/File/OpenDataMenu/RecentData/Data 1");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(first)), "1. b.csv");
  // The underscore is doubled because GTK takes a single one in a menu label as the mark of an
  // access key; written twice, it is shown as one.
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(second)), "2. a__first.csv");

  AgreeToQuestions yes;
  gtk_menu_item_activate(GTK_MENU_ITEM(second));
  pump_events();
  EXPECT_EQ(series_names(), (std::vector<std::string>{"const", "u"}));
  EXPECT_STREQ(datafile, a.c_str());

  // Removing an entry takes its item away.
  EXPECT_EQ(delete_from_filelist(FILE_LIST_DATA, b.c_str()), 1);
  // Opening a_first.csv moved it to slot 0 and b.csv to slot 1. With b.csv deleted one entry is
  // left, so the second item must be gone after the update.
  gtk_ui_manager_ensure_update(mdata->ui);
  EXPECT_EQ(gtk_ui_manager_get_widget(mdata->ui, "/menubar/File/OpenDataMenu/RecentData/Data 1"),
            nullptr);
  clear_file_lists();
}

} // namespace
