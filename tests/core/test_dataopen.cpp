// Opening data files in the main window: every kind of file the core reads
// registered with the series list, labels, menus and command log; appends
// that leave a warning; files that fail; the CSV question cancelled; the
// recent-data list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/datafiles.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>

#include "commands/cmdstack.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/filelists.h"
#include "core/settings.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "tests/support/datafile_fixtures.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

// A dataset of the named series with the given values, n observations.
Dataset *make_dataset(const std::vector<std::string> &names, const std::vector<double> &vals) {
  int n = static_cast<int>(vals.size());
  // One more series than names, because index 0 is the constant; the named series start at 1.
  Dataset *d = create_new_dataset(static_cast<int>(names.size()) + 1, n, 0);
  for (size_t i = 0; i < names.size(); i++) {
    int v = static_cast<int>(i) + 1;
    dataset_rename_series(d, v, names[i].c_str());
    for (int t = 0; t < n; t++) {
      // Series differ by steps of 10, so a mix-up shows: names a and b with values 1, 2 give a =
      // 1, 2 and b = 11, 12.
      d->values[v][t] = vals[t] + 10 * static_cast<double>(i);
    }
  }
  return d;
}

// Writes names/vals through the core's writer chosen by the file's suffix.
std::string store(const std::string &path, const std::vector<std::string> &names,
                  const std::vector<double> &vals) {
  Dataset *d = make_dataset(names, vals);
  // A non-fatal check, since the fatal ones cannot be used in a function that returns a value. The
  // path is returned even when writing failed.
  EXPECT_EQ(write_data(path.c_str(), nullptr, d, 0, 0), 0) << path;
  destroy_dataset(d);
  return path;
}

// Reads column 1 of the top-level rows, in the order shown. The model hands out a copy of each
// name, which is freed once stored.
std::vector<std::string> series_names() {
  std::vector<std::string> out;
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(mdata->listbox));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    char *name = nullptr;
    gtk_tree_model_get(m, &it, 1, &name, -1);
    out.push_back(name);
    g_free(name);
  }
  return out;
}

// An unknown name gives an empty vector, so the caller's comparison fails instead of reading the
// array at a negative index. The values are copied and outlive a change of data.
std::vector<double> values_of(const char *name) {
  int v = current_series_index(dataset, name);
  if (v < 0) {
    return {};
  }
  return std::vector<double>(dataset->values[v], dataset->values[v] + dataset->obs_count);
}

std::string label_text(GtkWidget *w) {
  return w != nullptr ? gtk_label_get_text(GTK_LABEL(w)) : "";
}

// The label is not a member of mdata but hangs on the main window under the key "dlabel".
std::string data_label() {
  return label_text(static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(mdata->window), "dlabel")));
}

// A path that names no menu item counts as insensitive, so a misspelt path fails the test.
bool menu_sensitive(const char *path) {
  GtkWidget *w = gtk_ui_manager_get_widget(GTK_UI_MANAGER(mdata->ui), path);
  return w != nullptr && gtk_widget_get_sensitive(w);
}

// Returns the whole log as text, or an empty string if there is none; tests compare it before and
// after an action.
std::string command_log() {
  int err = 0;
  char *log = get_logfile_content(&err);
  std::string s = log != nullptr ? log : "";
  g_free(log);
  return s;
}

// Each destroyed window is followed by a fresh lookup, which ends the loop once no report is left.
void close_import_reports() {
  for (ViewerWindow *r = last_viewer_with_role(ROLE_IMPORT_REPORT); r != nullptr;
       r = last_viewer_with_role(ROLE_IMPORT_REPORT)) {
    gtk_widget_destroy(vwin_toplevel(r));
  }
  pump_events();
}

// No data loaded, as after File > Clear data.
void clear_data() {
  Dataset *empty = datainfo_new();
  // The global dataset keeps its address, as other code holds that pointer; its content is
  // exchanged and the temporary one released.
  dataset_take_over(dataset, empty);
  destroy_dataset(empty);
  data_status = 0;
  datafile[0] = '\0';
  // Comes last, so that the series list is rebuilt from the emptied data.
  populate_varlist();
}

// Opens path with the main window's flow; answers: OK to the CSV question,
// No to the undated-data question, Yes to replacing loaded data.
int open_file(const std::string &path, int append = 0, bool yes = true, bool radio_ok = true) {
  // do_open_data takes no path: it opens the pending file that is set here.
  EXPECT_EQ(set_tryfile(path.c_str()), 0);
  DialogAnswerer answers(yes, radio_ok);
  // Gives 1 when the data were opened and 0 when not. The answerer above has to exist by now, as
  // the questions come up inside this call.
  int ret = do_open_data(nullptr, append);
  pump_events();
  return ret;
}

// Every test starts from a shown main window with no data in it, whatever the test before it
// loaded. Status flags, file name and series list are globals, so they are cleared together.
class DataOpen : public ::testing::Test {
protected:
  void SetUp() override {
    // The wrapper ends the set-up if the window cannot be shown; the lines below use the window's
    // widgets.
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    find_and_set_rc_var("tabedit", "false"); // editors in windows of their own
    clear_data();
  }
  // Import reports are found by role alone, so one left open would be taken for the next test's
  // own.
  void TearDown() override { close_import_reports(); }
};

} // namespace

// Builds one file for each format, all holding the same series x, then opens them in turn in the
// same window. Since the data of the round before are still loaded, each open also goes through
// their replacement.
TEST_F(DataOpen, EveryKindOfDataFileIsReadAndRegistered) {
  std::string dir = make_test_dir("kinds");
  const std::vector<double> x(std::begin(X_VALUES), std::end(X_VALUES));
  struct Case {
    std::string file;
    bool imported;
  };
  std::vector<Case> cases;
  for (const char *ext : {"vmd", "vmdb"}) {
    // The program's own formats do not count as imported; the flag decides the check of
    // DATA_IMPORTED below.
    cases.push_back({store(dir + "/own." + ext, {"x"}, x), false});
  }
  for (const char *ext : {"csv", "m", "dta"}) {
    cases.push_back({store(dir + "/own." + ext, {"x"}, x), true});
  }
  ASSERT_TRUE(make_xlsx(dir + "/book.xlsx"));
  ASSERT_TRUE(make_ods(dir + "/book.ods"));
  ASSERT_TRUE(make_gnumeric(dir + "/book.gnumeric"));
  cases.push_back({dir + "/book.xlsx", true});
  cases.push_back({dir + "/book.ods", true});
  cases.push_back({dir + "/book.gnumeric", true});
  for (auto [name, type] :
       {std::pair{"s.sav", VEMZO_FILE_SAV}, std::pair{"s.xpt", VEMZO_FILE_XPORT},
        std::pair{"s.sas7bdat", VEMZO_FILE_SAS7BDAT}}) {
    ASSERT_TRUE(make_readstat(dir + "/" + name, type)) << name;
    cases.push_back({dir + "/" + name, true});
  }
  // A name with a blank.
  cases.push_back({store(dir + "/my data.vmd", {"x"}, x), false});

  const char *menus[] = {"/menubar/File/SaveData", "/menubar/File/AppendData", "/menubar/Data"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    // The log grows from round to round, so its old length marks where this round's part begins.
    std::string before = command_log();
    ASSERT_EQ(open_file(c.file), 1);
    // Some formats give the name back in capitals, so the test goes on with whichever spelling is
    // present.
    const char *xname = current_series_index(dataset, "x") > 0 ? "x" : "X";
    EXPECT_EQ(values_of(xname), x);
    std::vector<std::string> names = series_names();
    EXPECT_NE(std::find(names.begin(), names.end(), xname), names.end());
    EXPECT_STREQ(datafile, c.file.c_str());
    EXPECT_EQ(data_status & DATA_LOADED, DATA_LOADED);
    EXPECT_EQ((data_status & DATA_IMPORTED) != 0, c.imported);
    EXPECT_EQ(data_status & DATA_MODIFIED, 0);
    char *base = g_path_get_basename(c.file.c_str());
    EXPECT_EQ(data_label(), std::string(" ") + base);
    g_free(base);
    // Three values without dates give the range 1 - 3.
    EXPECT_EQ(label_text(mdata->status), "Undated: Full range 1 - 3");
    for (const char *m : menus) {
      EXPECT_TRUE(menu_sensitive(m)) << m;
    }
    // The log gains the command that opens this file again.
    std::string quoted = c.file.find(' ') != std::string::npos ? "\"" + c.file + "\"" : c.file;
    std::string log = command_log();
    // The search starts one character before the old end, so a line from an earlier round cannot
    // satisfy it. For an empty log it starts at 0, as 0 - 1 would wrap around in an unsigned size.
    EXPECT_NE(log.find("open " + quoted + "\n", before.size() > 0 ? before.size() - 1 : 0),
              std::string::npos)
        << log;
    EXPECT_STREQ(filelist_entry(FILE_LIST_DATA, 0), c.file.c_str());
    close_import_reports();
  }

  // The Excel 97 fixture holds daily data: read, with its dates.
  std::string xls = fixture_path("datafiles/daily5.xls");
  ASSERT_EQ(open_file(xls), 1);
  EXPECT_STREQ(datafile, xls.c_str());
  // More than one series means something besides the constant was read.
  EXPECT_GT(dataset->series_count, 1);
  EXPECT_NE(data_status & DATA_IMPORTED, 0);
}

TEST_F(DataOpen, AnAppendThatLeavesAWarningStillRegistersTheChangedData) {
  std::string dir = make_test_dir("append");
  std::string base = dir + "/base.csv";
  // The year column makes this a yearly series from 2000 to 2002, which the append needs in order
  // to match rows by date.
  ASSERT_TRUE(write_text_file(base, "year,x\n2000,1\n2001,2\n2002,3\n"));
  ASSERT_EQ(open_file(base), 1);
  close_import_reports();
  ASSERT_EQ(dataset->structure, DS_TIME_SERIES);
  std::string more = dir + "/more.csv";
  // Runs two years past the loaded data; 2003 and 2004 are the rows that get left out.
  ASSERT_TRUE(write_text_file(more, "year,y\n2000,4\n2001,5\n2002,6\n2003,7\n2004,8\n"));
  // Cleared so that the flag seen at the end can only come from the append.
  data_status &= ~DATA_MODIFIED;
  std::string log_before = command_log();

  // "append with fixed sample range" keeps 2000-2002: two years are left out.
  SeenBox warning;
  // Three dialogs follow one another while do_open_data is still running, so each handler must arm
  // the next one before it clicks OK.
  on_next_dialog([&](GtkWidget *d) {
    std::vector<GtkWidget *> radios;
    dialog_driver_detail::collect_buttons(d, &radios);
    // The helper collects all buttons of the dialog; what stays are the three choices, of which
    // index 1 is the fixed range.
    std::erase_if(radios, [](GtkWidget *w) { return !GTK_IS_RADIO_BUTTON(w); });
    ASSERT_EQ(radios.size(), 3u);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radios[1]), TRUE);
    // Then the CSV question, then the warning.
    on_next_dialog(
        [&](GtkWidget *q) {
          answer_next_box(warning);
          gtk_button_clicked(GTK_BUTTON(find_button(q, "gtk-ok")));
        },
        nullptr, d);
    // Clicked last, because the click leads straight on to the CSV question.
    gtk_button_clicked(GTK_BUTTON(find_button(d, "gtk-ok")));
  });
  ASSERT_EQ(set_tryfile(more.c_str()), 0);
  EXPECT_EQ(do_open_data(nullptr, 1), 1);
  // The warning may arrive after the open has returned, so the main loop is run until it was seen.
  pump_until([&] { return warning.seen; });

  ASSERT_TRUE(warning.seen);
  EXPECT_EQ(warning.type, GTK_MESSAGE_WARNING);
  EXPECT_NE(warning.text.find("2 observations"), std::string::npos) << warning.text;
  EXPECT_EQ(series_names(), (std::vector<std::string>{"const", "x", "y"}));
  // The values 7 and 8 of 2003 and 2004 are gone.
  EXPECT_EQ(values_of("y"), (std::vector<double>{4, 5, 6}));
  EXPECT_EQ(data_status & (DATA_MODIFIED | DATA_NOT_FROM_FILE), DATA_MODIFIED | DATA_NOT_FROM_FILE);
  // The star marks unsaved changes; the name stays that of the first file, as does datafile.
  EXPECT_EQ(data_label(), " base.csv *");
  EXPECT_STREQ(datafile, base.c_str());
  // The count of series follows the append: const, x and y.
  EXPECT_EQ(orig_vars, 3);
  EXPECT_EQ(command_log().find("more.vmd", log_before.size()), std::string::npos);
  EXPECT_STREQ(vemzo_warnmsg_get(), ""); // shown once, not left for the next box
}

// Loads a good file, then tries a broken one, and compares names, values, flags, label and log
// with those before the attempt. The last case fails as an append, which must spare the data in
// the same way.
TEST_F(DataOpen, AFileThatFailsLeavesTheLoadedDataAndSaysWhy) {
  std::string dir = make_test_dir("broken");
  std::string good = store(dir + "/good.vmd", {"a", "b"}, {1, 2, 3, 4});
  struct Case {
    const char *name;
    std::string content;
    int append;
  } cases[] = {
      {"cut.vmd", "<?xml version=\"1.0\"?>\n<vemzodata", 0},
      {"fake.xlsx", "PK\003\004 not a workbook", 0},
      {"empty.csv", "", 0},
      {"fake.dta", "\x75\x02 not stata", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Opening the good file afresh puts it at the top of the recent list before the broken one is
    // placed above it.
    clear_data();
    ASSERT_EQ(open_file(good), 1);
    close_import_reports();
    std::string path = dir + "/" + c.name;
    ASSERT_TRUE(write_text_file(path, c.content));
    std::string log_before = command_log();
    int status_before = data_status;
    // mkfilelist gets a buffer of its own with the full path length instead of the string's
    // storage.
    char listed[FILE_LIST_PATHLEN];
    g_strlcpy(listed, path.c_str(), sizeof listed);
    mkfilelist(FILE_LIST_DATA, listed, 0); // as if it had opened before

    bool csv = g_str_has_suffix(c.name, ".csv");
    EXPECT_EQ(open_file(path, c.append), 0);
    ViewerWindow *report = last_viewer_with_role(ROLE_IMPORT_REPORT);
    // The CSV reader tells its reason in a report window, while the other formats leave none.
    if (csv) {
      // The import report holds the reason.
      ASSERT_NE(report, nullptr);
    } else {
      EXPECT_EQ(report, nullptr);
    }
    EXPECT_EQ(series_names(), (std::vector<std::string>{"const", "a", "b"}));
    // Series b is the second one made by store, so its values are 1 to 4 plus 10.
    EXPECT_EQ(values_of("b"), (std::vector<double>{11, 12, 13, 14}));
    EXPECT_STREQ(datafile, good.c_str());
    EXPECT_EQ(data_status, status_before);
    EXPECT_EQ(data_label(), " good.vmd");
    EXPECT_EQ(command_log(), log_before);
    // It leaves the recent list; the loaded file stays on it.
    EXPECT_STREQ(filelist_entry(FILE_LIST_DATA, 0), good.c_str());
    close_import_reports();
  }

  // The reason reaches the user in a box naming the file.
  std::string path = dir + "/cut.vmd";
  ASSERT_EQ(set_tryfile(path.c_str()), 0);
  SeenBox box;
  // Used here in place of open_file, as its SeenBox also records the type of the box.
  answer_next_box(box);
  EXPECT_EQ(do_open_data(nullptr, 0), 0);
  pump_until([&] { return box.seen; });
  EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
  EXPECT_NE(box.text.find("cut.vmd"), std::string::npos) << box.text;
  // The good file is still loaded from the last round of the loop.
  EXPECT_STREQ(datafile, good.c_str());
}

// Cancel is a choice and not a failure, so no report may open and nothing may reach the log. The
// first question is answered with Yes, which shows that agreeing to the replacement does not yet
// drop the old data.
TEST_F(DataOpen, CancellingTheCsvQuestionOpensNothing) {
  std::string dir = make_test_dir("csvcancel");
  std::string good = store(dir + "/good.vmd", {"a"}, {1, 2});
  ASSERT_EQ(open_file(good), 1);
  std::string csv = dir + "/new.csv";
  ASSERT_TRUE(write_text_file(csv, "obs,z\n1,5\n2,6\n3,8\n"));
  std::string log_before = command_log();

  // Yes to replacing, Cancel in the CSV question.
  EXPECT_EQ(open_file(csv, 0, true, false), 0);
  EXPECT_EQ(last_viewer_with_role(ROLE_IMPORT_REPORT), nullptr);
  EXPECT_EQ(series_names(), (std::vector<std::string>{"const", "a"}));
  EXPECT_STREQ(datafile, good.c_str());
  EXPECT_EQ(command_log(), log_before);
}

TEST_F(DataOpen, ScreenshotAfterOpeningASpreadsheet) {
  std::string dir = make_test_dir("shot");
  ASSERT_TRUE(make_xlsx(dir + "/book.xlsx"));
  ASSERT_EQ(open_file(dir + "/book.xlsx"), 1);
  close_import_reports();
  gtk_window_move(GTK_WINDOW(mdata->window), 20, 20);
  pump_events();
  // Gives the display 0.2 s to carry out the move and redraw; events are handled before and after
  // so the picture shows the final state.
  g_usleep(200000);
  pump_events();
  EXPECT_FALSE(take_screenshot("main-window-after-open-xlsx").empty());
}

namespace {

// A gzip-compressed copy of text at path.
bool write_gzip(const std::string &path, const std::string &text) {
  gzFile gz = gzopen(path.c_str(), "wb");
  if (gz == nullptr) {
    return false;
  }
  bool ok =
      gzwrite(gz, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
  // gzclose stands first so that the file is closed even if the write fell short. It also writes
  // out what is still buffered, so its result counts too.
  return gzclose(gz) == Z_OK && ok;
}

// The editor windows of a role, closed; how many there were.
int close_editors(int role) {
  // Events are handled after each window, so that the next lookup sees the list of windows without
  // it.
  int n = 0;
  for (ViewerWindow *v = last_viewer_with_role(role); v != nullptr;
       v = last_viewer_with_role(role)) {
    gtk_widget_destroy(vwin_toplevel(v));
    pump_events();
    n++;
  }
  return n;
}

} // namespace

// Runs each argument through set_startup_tryfile and open_tryfile, the way a name on the command
// line goes. The kind of the case then selects the checks: data are loaded, a script opens one
// editor and loads nothing, and an unreadable file gives one message.
TEST_F(DataOpen, AFileNamedAtStartUpOpensByItsKind) {
  std::string dir = make_test_dir("startup");
  const std::vector<double> x(std::begin(X_VALUES), std::end(X_VALUES));
  enum Kind { DATA, SCRIPT, FAILS };
  struct Case {
    std::string arg;  // as typed after "vemzo"
    std::string path; // the file it names
    Kind kind;
    int role = 0; // the editor of a script
  };
  std::vector<Case> cases;
  // For absolute paths the argument and the file it names are the same.
  auto data = [&](const std::string &path) { cases.push_back({path, path, DATA}); };
  for (const char *ext : {"vmd", "vmdb", "csv", "txt", "tsv", "asc", "dta"}) {
    data(store(dir + "/own." + ext, {"x"}, x));
  }
  {
    Dataset *d = make_dataset({"x"}, x);
    // Option Z with level 6 stores the data compressed under the usual suffix, so the reader
    // cannot go by the name.
    ASSERT_EQ(write_data((dir + "/packed.vmd").c_str(), nullptr, d, vemzo_opt('Z'), 6), 0);
    destroy_dataset(d);
    data(dir + "/packed.vmd");
  }
  ASSERT_TRUE(write_gzip(dir + "/packed.csv.gz", "x\n1.5\n2\n-3\n"));
  data(dir + "/packed.csv.gz");
  ASSERT_TRUE(make_xlsx(dir + "/book.xlsx"));
  ASSERT_TRUE(make_ods(dir + "/book.ods"));
  ASSERT_TRUE(make_gnumeric(dir + "/book.gnumeric"));
  for (const char *b : {"book.xlsx", "book.ods", "book.gnumeric"}) {
    data(dir + "/" + b);
  }
  for (auto [name, type] :
       {std::pair{"s.sav", VEMZO_FILE_SAV}, std::pair{"s.xpt", VEMZO_FILE_XPORT},
        std::pair{"s.sas7bdat", VEMZO_FILE_SAS7BDAT}}) {
    ASSERT_TRUE(make_readstat(dir + "/" + name, type)) << name;
    data(dir + "/" + name);
  }
  // Relative to the current folder, and as a file:// address with an
  // escaped blank.
  store(dir + "/rel.csv", {"x"}, x);
  cases.push_back({"./rel.csv", dir + "/rel.csv", DATA});
  std::string blank = store(dir + "/with blank.vmd", {"x"}, x);
  char *uri = g_filename_to_uri(blank.c_str(), nullptr, nullptr);
  // If the blank were not escaped, the case would pass without testing the decoding.
  ASSERT_NE(std::string(uri).find("%20"), std::string::npos);
  cases.push_back({uri, blank, DATA});
  g_free(uri);
  // Scripts go to their editor (".m" is an Octave script, not Octave data).
  ASSERT_TRUE(write_text_file(dir + "/model.inp", "ols y const x\n"));
  cases.push_back({dir + "/model.inp", dir + "/model.inp", SCRIPT, ROLE_SCRIPT_EDITOR});
  ASSERT_TRUE(write_text_file(dir + "/calc.m", "x = [1.5; 2; -3];\n"));
  cases.push_back({dir + "/calc.m", dir + "/calc.m", SCRIPT, ROLE_OCTAVE_EDITOR});
  // What cannot be read says so and opens nothing.
  cases.push_back({dir + "/absent.csv", dir + "/absent.csv", FAILS});
  ASSERT_TRUE(write_text_file(dir + "/work.wf1", "not an EViews workfile"));
  cases.push_back({dir + "/work.wf1", dir + "/work.wf1", FAILS});

  char *cwd = g_get_current_dir();
  // The argument ./rel.csv is resolved against the current folder, so the change has to come
  // before the loop.
  ASSERT_EQ(g_chdir(dir.c_str()), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arg);
    clear_data();
    ASSERT_EQ(set_startup_tryfile(c.arg.c_str()), 0);
    // Relative names and file addresses must already be turned into plain full paths here, before
    // anything is opened.
    EXPECT_STREQ(get_tryfile(), c.path.c_str());
    DialogAnswerer answers(false, true);
    int ret = open_tryfile(TRUE, FALSE);
    pump_events();
    if (c.kind == DATA) {
      ASSERT_EQ(ret, 1);
      const char *xname = current_series_index(dataset, "x") > 0 ? "x" : "X";
      EXPECT_EQ(values_of(xname), x);
      std::vector<std::string> names = series_names();
      EXPECT_NE(std::find(names.begin(), names.end(), xname), names.end());
      EXPECT_STREQ(datafile, c.path.c_str());
      EXPECT_EQ(label_text(mdata->status), "Undated: Full range 1 - 3");
    } else if (c.kind == SCRIPT) {
      // A script also returns 1, so the result alone does not tell that data were loaded;
      // data_status does.
      EXPECT_EQ(ret, 1);
      ViewerWindow *ed = last_viewer_with_role(c.role);
      ASSERT_NE(ed, nullptr);
      EXPECT_STREQ(vwin_filename(ed), c.path.c_str());
      EXPECT_EQ(data_status, 0);
      // Closes the editor for the next round and proves that exactly one was open.
      EXPECT_EQ(close_editors(c.role), 1);
    } else {
      EXPECT_EQ(ret, 0);
      // One message and no other question; it has to name the file.
      ASSERT_EQ(answers.texts.size(), 1u);
      char *base = g_path_get_basename(c.path.c_str());
      EXPECT_NE(answers.texts[0].find(base), std::string::npos) << answers.texts[0];
      g_free(base);
      EXPECT_EQ(data_status, 0);
      // With no data the list is empty, without even the constant.
      EXPECT_EQ(series_names(), std::vector<std::string>{});
    }
    close_import_reports();
  }
  ASSERT_EQ(g_chdir(cwd), 0);
  g_free(cwd);

  // A name that no longer fits once joined to the current folder is refused
  // whole; the pending file stays.
  std::string long_name = "./" + std::string(MAXLEN - 2, 'a') + ".csv";
  // The name alone is 2 + (MAXLEN - 2) + 4 = MAXLEN + 4 characters long, too many before any
  // folder is joined to it.
  EXPECT_EQ(set_startup_tryfile(long_name.c_str()), 1);
  // The work.wf1 file was the last case of the loop, so it is still the pending one.
  EXPECT_STREQ(get_tryfile(), (dir + "/work.wf1").c_str());
}

// Goes through the menu item itself, so its label, its callback and the order of the list are
// tested together.
TEST_F(DataOpen, ChoosingARecentDataFileOpensIt) {
  std::string dir = make_test_dir("recent");
  std::string first = store(dir + "/first.vmd", {"a"}, {1, 2});
  std::string second = store(dir + "/second.vmd", {"b"}, {3, 4, 5});
  ASSERT_EQ(open_file(first), 1);
  ASSERT_EQ(open_file(second), 1);
  // The list has the newest file first: second.vmd is entry 0 and first.vmd entry 1.
  ASSERT_STREQ(filelist_entry(FILE_LIST_DATA, 1), first.c_str());

  // File > Open data > "2. first.vmd": the question before the loaded data
  // go, then the file is in and at the top of the list again.
  auto recent_item = [] {
    // Looked up anew for each use, since the label changes with the list. The item's name counts
    // from 0 and its label from 1, so "Data 1" reads "2.".
    return gtk_ui_manager_get_widget(GTK_UI_MANAGER(mdata->ui),
                                     "/menubar/File/OpenDataMenu/RecentData/Data 1");
  };
  GtkWidget *item = recent_item();
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), "2. first.vmd");
  {
    DialogAnswerer yes(true, true);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    pump_events();
    // One dialog is expected, the question about replacing the loaded data.
    EXPECT_EQ(yes.texts, (std::vector<std::string>{"vemzo: open data"}));
  }
  EXPECT_STREQ(datafile, first.c_str());
  EXPECT_EQ(series_names(), (std::vector<std::string>{"const", "a"}));
  EXPECT_STREQ(filelist_entry(FILE_LIST_DATA, 0), first.c_str());

  // Saying No keeps the loaded data.
  item = recent_item();
  ASSERT_NE(item, nullptr);
  // Opening first.vmd moved it to the top, so the same position now holds second.vmd.
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), "2. second.vmd");
  {
    DialogAnswerer no(false, true);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    pump_events();
    EXPECT_EQ(no.texts, (std::vector<std::string>{"vemzo: open data"}));
  }
  EXPECT_STREQ(datafile, first.c_str());
  EXPECT_EQ(series_names(), (std::vector<std::string>{"const", "a"}));
}

// Slows a read down by 2.5 s and looks at the program from a timeout in the middle of it. Both
// timeouts can fire only if do_open_data keeps the main loop running while it waits.
TEST_F(DataOpen, ALongReadKeepsTheWindowAliveAndShowsItsProgress) {
  std::string dir = make_test_dir("slow");
  std::string old_file = store(dir + "/old.vmd", {"old"}, {1, 2});
  std::string big = store(dir + "/big.vmd", {"x", "y"}, {1, 2, 3, 4});
  std::string other = store(dir + "/other.vmd", {"z"}, {9});
  ASSERT_EQ(open_file(old_file), 1);

  int ticks = 0;
  // Counts how often the main loop gets to run; removed after the read so it cannot touch ticks
  // later on.
  guint ticker = g_timeout_add(
      50,
      [](gpointer p) -> gboolean {
        ++*static_cast<int *>(p);
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  // Collects what the timeout sees, to be checked once the read is over. The -1 in second_open
  // stands for not tried, so it differs from the expected 0.
  struct During {
    bool checked = false;
    bool progress_shown = false;
    bool window_insensitive = false;
    bool quit_refused = false;
    int second_open = -1;
    SeenBox box;
    std::vector<std::string> names;
    std::string shot;
    std::string other;
  } during;
  during.other = other;
  // 1.4 s into a read of 2.5 s: the progress window is up, the loaded data
  // are shown as they are, and neither a second open nor quitting goes on.
  g_timeout_add(
      1400,
      [](gpointer p) -> gboolean {
        auto *d = static_cast<During *>(p);
        GtkWidget *w = data_read_progress_window();
        d->progress_shown = w != nullptr && gtk_widget_get_mapped(w);
        d->window_insensitive = !gtk_widget_is_sensitive(mdata->listbox);
        d->names = series_names();
        d->shot = take_screenshot("reading-data-progress");
        d->quit_refused = exit_check() != FALSE;
        // Armed before the second open, which answers with a warning box.
        answer_next_box(d->box);
        // There is one pending file for the whole program. The second attempt overwrites it, so
        // the name belonging to the read in progress is copied out and put back afterwards.
        char pending[MAXLEN];
        g_strlcpy(pending, get_tryfile(), sizeof pending);
        set_tryfile(d->other.c_str());
        d->second_open = do_open_data(nullptr, 0);
        set_tryfile(pending);
        // Set at the end, so a true value means that all the steps above were carried out.
        d->checked = true;
        return G_SOURCE_REMOVE;
      },
      &during);

  // The pause is a global setting in milliseconds; it goes back to 0 below, or later reads would
  // be slow as well.
  set_data_read_test_pause(2500);
  ASSERT_EQ(set_tryfile(big.c_str()), 0);
  gint64 t0 = g_get_monotonic_time();
  int ret = do_open_data(nullptr, 0);
  // The clock counts microseconds. At 20 ticks a second, 2.5 s allow about 50 ticks, and the
  // factor 0.6 used below asks for at least 30, which leaves room for a busy machine.
  double secs = (g_get_monotonic_time() - t0) / 1e6;
  set_data_read_test_pause(0);
  g_source_remove(ticker);

  EXPECT_EQ(ret, 1);
  ASSERT_TRUE(during.checked);
  EXPECT_GE(secs, 2.4);
  // Timeouts of 50 ms kept firing through the read.
  EXPECT_GE(ticks, static_cast<int>(secs * 20 * 0.6)) << ticks << " in " << secs << " s";
  EXPECT_TRUE(during.progress_shown);
  EXPECT_TRUE(during.window_insensitive);
  // Old names in the middle of the read show that the new data go in only once they are complete.
  EXPECT_EQ(during.names, (std::vector<std::string>{"const", "old"}));
  EXPECT_FALSE(during.shot.empty());
  EXPECT_TRUE(during.quit_refused);
  EXPECT_EQ(during.second_open, 0);
  EXPECT_EQ(during.box.type, GTK_MESSAGE_WARNING);
  EXPECT_NE(during.box.text.find("being read"), std::string::npos) << during.box.text;

  // Afterwards: the progress gone, the window usable, the new data in.
  EXPECT_EQ(data_read_progress_window(), nullptr);
  EXPECT_EQ(data_read_in_progress(), 0);
  EXPECT_TRUE(gtk_widget_is_sensitive(mdata->listbox));
  EXPECT_STREQ(datafile, big.c_str());
  EXPECT_EQ(series_names(), (std::vector<std::string>{"const", "x", "y"}));
  EXPECT_EQ(values_of("y"), (std::vector<double>{11, 12, 13, 14}));

  // A quick read shows no progress window at all.
  bool seen = false;
  // Polls every 5 ms and keeps a sighting once made, so a window that came up briefly would most
  // likely be noticed.
  guint watch = g_timeout_add(
      5,
      [](gpointer p) -> gboolean {
        *static_cast<bool *>(p) |= data_read_progress_window() != nullptr;
        return G_SOURCE_CONTINUE;
      },
      &seen);
  EXPECT_EQ(open_file(other), 1);
  // The callback writes to a local variable, so it must be removed before the function ends.
  g_source_remove(watch);
  EXPECT_FALSE(seen);
  EXPECT_EQ(series_names(), (std::vector<std::string>{"const", "z"}));
}

// Here the file itself is sound and the failure comes later, when its data are joined to the
// loaded ones. Names, values, frequency, flags, range label, log and file name must all be as
// before.
TEST_F(DataOpen, AnAppendTheDataCannotTakeLeavesThemAsTheyWere) {
  std::string dir = make_test_dir("mismatch");
  std::string annual = dir + "/annual.csv";
  ASSERT_TRUE(write_text_file(annual, "year,x\n2000,1\n2001,2\n2002,3\n"));
  ASSERT_EQ(open_file(annual), 1);
  close_import_reports();
  // Yearly data are needed for the mismatch with the quarterly file.
  ASSERT_EQ(dataset->frequency, 1);
  std::string quarterly = dir + "/quarterly.csv";
  // Dates such as 2000:1 make this quarterly, so it cannot be matched with the yearly rows.
  ASSERT_TRUE(write_text_file(quarterly, "obs,y\n2000:1,4\n2000:2,5\n2000:3,6\n2000:4,7\n"));
  std::string log_before = command_log();
  int status_before = data_status;

  // The file reads well; it is the merge that fails, and says why.
  EXPECT_EQ(open_file(quarterly, 1), 0);
  ViewerWindow *report = last_viewer_with_role(ROLE_IMPORT_REPORT);
  ASSERT_NE(report, nullptr);
  // The reason is read from the report window; the text is a new string and freed after use.
  char *shown = textview_get_text(report->text);
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(std::string(shown).find("Frequency mismatch"), std::string::npos) << shown;
  g_free(shown);

  EXPECT_EQ(series_names(), (std::vector<std::string>{"const", "x"}));
  EXPECT_EQ(values_of("x"), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(dataset->frequency, 1);
  EXPECT_EQ(data_status, status_before);
  EXPECT_EQ(label_text(mdata->status), "Annual: Full range 2000 - 2002");
  EXPECT_EQ(command_log(), log_before);
  EXPECT_STREQ(datafile, annual.c_str());
}
