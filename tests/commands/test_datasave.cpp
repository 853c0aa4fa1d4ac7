// Saving, exporting and reshaping the dataset from the GUI under Xvfb: the store line each save
// code logs, the files written (read back and compared with the fixture's own numbers), the "~"
// backup, the state after saving a sub-sample, a database that already holds a series, hostile
// file names replayed by vemzocli, and transposing, sorting and resampling through their dialogs.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/datafiles.h>
#include <vemzo/dataset.h>
#include <vemzo/dbdesc.h>
#include <vemzo/dbread.h>
#include <vemzo/uservar.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>

#include "commands/cmdstack.h"
#include "commands/datasave.h"
#include "commands/library.h"
#include "commands/reshape.h"
#include "core/dataopen.h"
#include "core/fileselect.h"
#include "core/vemzo.h"
#include "models/session.h"
#include "selector/selector.h"
#include "tests/commands/console_lines.h"
#include "tests/commands/dialog_queue.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"

namespace {

// The fixture's columns (gui_exec_a.csv), typed in here so that files read back are compared
// with the numbers themselves and not with what our code wrote.
const std::vector<double> Y = {3.1, 4.2, 4.9, 6.3, 6.8, 8.1, 8.7, 10.2, 10.9, 12.1};
const std::vector<double> X = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const std::vector<double> Z = {0.5, 0.1, 0.9, 0.4, 0.2, 0.8, 0.3, 0.6, 0.7, 0.05};

using DialogAct = DialogQueue::Step;

void say_yes(GtkWidget *dlg) {
  click_response(dlg, GTK_RESPONSE_ACCEPT);
}
void say_no(GtkWidget *dlg) {
  click_response(dlg, GTK_RESPONSE_NO);
}
void say_cancel(GtkWidget *dlg) {
  if (!click_response(dlg, GTK_RESPONSE_REJECT)) {
    close_by_frame(dlg);
  }
}
void press_ok(GtkWidget *dlg) {
  GtkWidget *b = find_button(dlg, "gtk-ok");
  if (b == nullptr) {
    b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  }
  if (b != nullptr) {
    gtk_button_clicked(GTK_BUTTON(b));
  } else {
    gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  }
}

using Dialogs = DialogQueue;

bool saw(const Dialogs &d, const std::string &text) {
  return d.count_with(text) > 0;
}

bool contains(const std::string &hay, const std::string &needle) {
  return hay.find(needle) != std::string::npos;
}

// The last "store" line of the command log ("" when there is none).
std::string logged_store_line() {
  std::string log = log_text();
  size_t at = log.rfind("store ");
  if (at == std::string::npos) {
    return "";
  }
  return log.substr(at, log.find('\n', at) - at);
}

std::string slurp(const std::string &path) {
  std::string s;
  read_text_file(path, s);
  return s;
}

// The data of a file as the core reads them (no GUI state touched); NULL when unreadable.
struct ReadBack {
  Dataset *d = nullptr;
  explicit ReadBack(const std::string &path) {
    d = datainfo_new();
    PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    if (vemzo_seek_data(path.c_str(), d, 0, prn) != 0) {
      destroy_dataset(d);
      d = nullptr;
    }
    vemzo_print_destroy(prn);
  }
  ~ReadBack() {
    if (d != nullptr) {
      destroy_dataset(d);
    }
  }
  ReadBack(const ReadBack &) = delete;
  ReadBack &operator=(const ReadBack &) = delete;
  std::vector<double> series(const char *name) const {
    int v = current_series_index(d, name);
    if (v < 0) {
      return {};
    }
    return std::vector<double>(d->values[v], d->values[v] + d->obs_count);
  }
};

void expect_values(const std::vector<double> &got, const std::vector<double> &want,
                   const std::string &what, double tol = 1e-12) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_NEAR(got[i], want[i], tol) << what << " at " << i;
  }
}

class DataSave : public ::testing::Test, protected ConsoleLines {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    ASSERT_EQ(open_console_lines(), 0);
    dir_ = make_test_dir("datasave");
    ASSERT_EQ(run("open \"" + fixture_path("commands/gui_exec_a.csv") + "\""), 0) << out();
    ASSERT_EQ(dataset->series_count, 4);
    free_command_stack();
    data_status &= ~DATA_MODIFIED;
    set_csv_exclude_obs(0);
    set_optval_int(CMD_STORE, vemzo_opt('Z'), 0);
  }
  void TearDown() override {
    g_free(get_selector_storelist());
    set_csv_exclude_obs(0);
    close_console_lines();
    close_windows_of_role(ROLE_PRINT); // the string tables
    close_session(0);
    free_command_stack();
    library_command_free();
    data_status = 0;
    pump_events();
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  int store_with(Dialogs &d, const std::string &file, int code) {
    int err = do_store(file.c_str(), code, nullptr);
    pump_events();
    EXPECT_TRUE(d.steps.empty()) << "unused answers; dialogs seen: " << d.all();
    return err;
  }
  std::string dir_;
};

// Each export code: the store line it logs and what the file holds. The export leaves the
// current data file and the saved state alone.
TEST_F(DataSave, ExportsLogTheirOptionAndWriteTheChosenSeries) {
  struct Case {
    int code;
    const char *file;
    bool exclude_obs;
    const char *chosen; // the export dialog's list, or NULL for all series
    const char *logged_option;
    const char *header;    // the file's first line (NULL: not checked)
    const char *first_row; // its second line (NULL: not checked)
  };
  // dated, so that a CSV file carries the observations column unless told not to
  ASSERT_EQ(run("setobs 1 2001 --time-series"), 0) << out();
  data_status &= ~DATA_MODIFIED;
  const std::vector<Case> cases = {
      {FC_EXPORT_CSV, "all.csv", false, nullptr, nullptr, nullptr, "2001,3.1,1,0.5"},
      {FC_EXPORT_CSV, "noobs.csv", true, nullptr, "--omit-obs", "y,x,z", "3.1,1,0.5"},
      {FC_EXPORT_CSV, "xz.csv", true, " x z", "--omit-obs", "x,z", "1,0.5"},
      {FC_EXPORT_R, "r.txt", false, " y", "--gnu-r", nullptr, nullptr},
      {FC_EXPORT_OCTAVE, "o.m", false, " z", "--matrix-format", nullptr, nullptr},
  };
  const std::string before = datafile;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    free_command_stack();
    set_csv_exclude_obs(c.exclude_obs);
    if (c.chosen != nullptr) {
      set_selector_storelist(c.chosen);
    }
    Dialogs d;
    ASSERT_EQ(store_with(d, path(c.file), c.code), 0) << d.all();
    std::string log = logged_store_line();
    EXPECT_TRUE(contains(log, "store \"" + path(c.file) + "\"")) << log_text();
    if (c.logged_option != nullptr) {
      EXPECT_TRUE(contains(log, c.logged_option)) << log;
    } else {
      EXPECT_FALSE(contains(log, "--")) << log;
    }
    if (c.chosen != nullptr) {
      EXPECT_TRUE(contains(log, c.chosen)) << log;
    }
    std::string text = slurp(path(c.file));
    ASSERT_FALSE(text.empty());
    std::vector<std::string> lines;
    char **split = g_strsplit(text.c_str(), "\n", -1);
    for (char **p = split; *p != nullptr; p++) {
      lines.emplace_back(*p);
    }
    g_strfreev(split);
    ASSERT_GE(lines.size(), 2u);
    if (c.header != nullptr) {
      EXPECT_EQ(lines[0], c.header);
    }
    if (c.first_row != nullptr) {
      EXPECT_EQ(lines[1], c.first_row);
    }
    EXPECT_EQ(datafile, before);
    EXPECT_EQ(data_status & DATA_MODIFIED, 0);
  }
  // the Octave file holds z's values, in order
  std::string m = slurp(path("o.m"));
  for (double v : Z) {
    char buf[32];
    g_snprintf(buf, sizeof buf, "%g", v);
    EXPECT_TRUE(contains(m, buf)) << buf << " in\n" << m;
  }
  EXPECT_FALSE(contains(m, "3.1")) << m;
}

// Saving the whole data under a new name, then over it again: the file reads back as the
// fixture, becomes the current data file, the data count as saved, and the second save leaves
// the first version under the "~" name.
TEST_F(DataSave, SaveAsThenSaveKeepsABackup) {
  const std::string f = path("saved.vmd");
  {
    Dialogs d;
    ASSERT_EQ(store_with(d, f, FC_SAVE_DATA_AS), 0) << d.all();
  }
  EXPECT_EQ(datafile, f);
  EXPECT_EQ(data_status & DATA_MODIFIED, 0);
  EXPECT_NE(data_status & DATA_USER_FILE, 0);
  EXPECT_TRUE(contains(log_text(), "store \"" + f + "\"")) << log_text();
  EXPECT_FALSE(g_file_test((f + "~").c_str(), G_FILE_TEST_EXISTS));
  {
    ReadBack r(f);
    ASSERT_NE(r.d, nullptr);
    expect_values(r.series("y"), Y, "y");
    expect_values(r.series("x"), X, "x");
    expect_values(r.series("z"), Z, "z");
  }
  // change one value, save over the file: the backup has the old value, the file the new
  dataset->values[current_series_index(dataset, "x")][0] = 100;
  mark_dataset_as_modified();
  {
    Dialogs d;
    ASSERT_EQ(gtk_file_selector(FC_SAVE_DATA, FC_SRC_NONE, nullptr, nullptr, nullptr), 0)
        << d.all();
    pump_events();
  }
  EXPECT_EQ(data_status & DATA_MODIFIED, 0);
  ReadBack now(f), old(f + "~");
  ASSERT_NE(now.d, nullptr);
  ASSERT_NE(old.d, nullptr);
  EXPECT_EQ(now.series("x")[0], 100);
  expect_values(old.series("x"), X, "backup x");
}

// The backup cannot be made (a folder stands where it would go): the save stops with the error
// shown, the file keeps the version it had, and nothing is logged.
TEST_F(DataSave, NoSaveOverAFileWithoutItsBackup) {
  const std::string f = path("kept.vmd");
  {
    Dialogs d;
    ASSERT_EQ(store_with(d, f, FC_SAVE_DATA_AS), 0) << d.all();
  }
  const std::string before = slurp(f);
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(g_mkdir((f + "~").c_str(), 0700), 0);
  dataset->values[current_series_index(dataset, "x")][0] = 100;
  mark_dataset_as_modified();
  free_command_stack();
  Dialogs d;
  EXPECT_NE(store_with(d, f, FC_SAVE_DATA_AS), 0);
  EXPECT_TRUE(saw(d, f + "~")) << d.all();
  EXPECT_EQ(slurp(f), before);
  EXPECT_NE(data_status & DATA_MODIFIED, 0);
  EXPECT_EQ(logged_store_line(), "") << log_text();
}

// A gzipped native file saved over stays gzipped, and the status says so; a plain one stays
// plain.
TEST_F(DataSave, SavingOverAGzippedFileKeepsItCompressed) {
  const std::string gz = path("packed.vmd"), plain = path("plain.vmd");
  set_optval_int(CMD_STORE, vemzo_opt('Z'), 6);
  {
    Dialogs d;
    ASSERT_EQ(store_with(d, gz, FC_SAVE_DATA_AS), 0) << d.all();
  }
  EXPECT_TRUE(file_is_gzipped(gz.c_str()));
  EXPECT_TRUE(contains(log_text(), "--gzipped")) << log_text();
  // the chooser's level is gone: only the file's own form can keep it compressed
  set_optval_int(CMD_STORE, vemzo_opt('Z'), 0);
  mark_dataset_as_modified();
  {
    Dialogs d;
    ASSERT_EQ(store_with(d, datafile, FC_SAVE_DATA), 0) << d.all();
  }
  EXPECT_TRUE(file_is_gzipped(gz.c_str()));
  EXPECT_NE(data_status & DATA_GZIPPED, 0);
  EXPECT_TRUE(file_is_gzipped((gz + "~").c_str())) << "the backup is the earlier file";
  {
    ReadBack r(gz);
    ASSERT_NE(r.d, nullptr);
    expect_values(r.series("z"), Z, "z");
  }
  {
    Dialogs d;
    ASSERT_EQ(store_with(d, plain, FC_SAVE_DATA_AS), 0) << d.all();
  }
  EXPECT_FALSE(file_is_gzipped(plain.c_str()));
  EXPECT_EQ(data_status & DATA_GZIPPED, 0);
}

// A sub-sample saved under a new name: Cancel at the first question writes nothing; Yes to
// switching makes the reduced data the dataset and the file current; No keeps the full data,
// the old file name and the unsaved mark (so the exit check still asks).
TEST_F(DataSave, SavingASubSample) {
  const std::string original = datafile;
  ASSERT_EQ(run("smpl 3 6"), 0) << out();
  ASSERT_TRUE(dataset_is_subsampled(dataset));
  mark_dataset_as_modified();
  {
    Dialogs d({say_cancel});
    EXPECT_EQ(store_with(d, path("none.vmd"), FC_SAVE_DATA_AS), 0);
    EXPECT_TRUE(saw(d, "Would you like to restore the full range?")) << d.all();
    EXPECT_FALSE(g_file_test(path("none.vmd").c_str(), G_FILE_TEST_EXISTS));
  }
  {
    // save the sub-sample (No to restoring), then decline the switch
    Dialogs d({say_no, say_no});
    ASSERT_EQ(store_with(d, path("part.vmd"), FC_SAVE_DATA_AS), 0) << d.all();
    EXPECT_TRUE(saw(d, "Do you want to switch to the reduced version now?")) << d.all();
    EXPECT_EQ(datafile, original);
    EXPECT_NE(data_status & DATA_MODIFIED, 0) << "the full data are in no file";
    EXPECT_TRUE(dataset_is_subsampled(dataset));
    EXPECT_EQ(dataset->obs_count, 10);
    ReadBack r(path("part.vmd"));
    ASSERT_NE(r.d, nullptr);
    expect_values(r.series("y"), {4.9, 6.3, 6.8, 8.1}, "saved sub-sample");
  }
  {
    Dialogs d({say_no, say_yes});
    ASSERT_EQ(store_with(d, path("reduced.vmd"), FC_SAVE_DATA_AS), 0) << d.all();
    EXPECT_EQ(datafile, path("reduced.vmd"));
    EXPECT_EQ(data_status & DATA_MODIFIED, 0);
    EXPECT_FALSE(dataset_is_subsampled(dataset));
    ASSERT_EQ(dataset->obs_count, 4);
    EXPECT_DOUBLE_EQ(dataset->values[current_series_index(dataset, "y")][0], 4.9);
  }
}

// Before compacting or expanding a sub-sample only restoring the full range goes on; any
// other operation stops while sub-sampled, without a question; full data go on at once.
TEST_F(DataSave, RestoringTheFullRangeFirst) {
  struct Case {
    int code;
    DialogAct answer; // nullptr: no question expected
    const char *asked;
    int want;
    bool restored;
  };
  const std::vector<Case> cases = {
      {CMD_COMPACT, say_no, "restore the full range before compacting", 1, false},
      {CMD_EXPAND, say_cancel, "restore the full range before expanding", 1, false},
      {CMD_EXPAND, say_yes, "restore the full range before expanding", 0, true},
      {CMD_OLS, nullptr, nullptr, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(run("smpl 2 5"), 0) << out();
    Dialogs d(c.answer ? std::deque<DialogAct>{c.answer} : std::deque<DialogAct>{});
    EXPECT_EQ(maybe_restore_full_data(c.code), c.want);
    pump_events();
    if (c.asked != nullptr) {
      EXPECT_TRUE(saw(d, c.asked)) << d.all();
    } else {
      EXPECT_TRUE(d.seen.empty()) << d.all();
    }
    EXPECT_EQ(dataset_is_subsampled(dataset) == 0, c.restored);
  }
  ASSERT_EQ(run("smpl --full"), 0) << out();
  Dialogs d;
  EXPECT_EQ(maybe_restore_full_data(CMD_COMPACT), 0);
  pump_events();
  EXPECT_TRUE(d.seen.empty()) << d.all();
}

// A database that already holds a series: the question carries the core's message; No (or
// closing it) leaves the database as it was and returns 1; Yes replaces the values.
TEST_F(DataSave, DatabaseExportAsksBeforeOverwriting) {
  const std::string db = path("store.bin");
  set_selector_storelist(" x");
  {
    // a description dialog following the export is closed
    Dialogs d;
    ASSERT_EQ(store_with(d, db, FC_EXPORT_DB), 0) << d.all();
  }
  const std::string first = slurp(db);
  ASSERT_FALSE(first.empty());
  dataset->values[current_series_index(dataset, "x")][0] = 42;
  for (const DialogAct &refuse : {DialogAct(say_no), DialogAct(close_by_frame)}) {
    set_selector_storelist(" x");
    Dialogs d({refuse});
    EXPECT_EQ(store_with(d, db, FC_EXPORT_DB), 1) << d.all();
    EXPECT_TRUE(saw(d, "OK to overwrite?")) << d.all();
    EXPECT_EQ(slurp(db), first);
  }
  set_selector_storelist(" x");
  Dialogs d({say_yes});
  EXPECT_EQ(store_with(d, db, FC_EXPORT_DB), 0) << d.all();
  EXPECT_NE(slurp(db), first);
  EXPECT_FALSE(g_file_test((db + "~").c_str(), G_FILE_TEST_EXISTS));
}

// File names with quotes, backslashes, blanks and a leading "--" are logged so that vemzocli,
// running the logged line, writes the very same file.
TEST_F(DataSave, HostileFileNamesRoundTripThroughTheLog) {
  const std::vector<std::string> names = {"a \"quoted\" name.csv", "back\\slash.csv", "--gnu-r.csv",
                                          "semi;colon #hash.csv"};
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    free_command_stack();
    const std::string gui_file = path(name);
    Dialogs d;
    ASSERT_EQ(store_with(d, gui_file, FC_EXPORT_CSV), 0) << d.all();
    ASSERT_TRUE(g_file_test(gui_file.c_str(), G_FILE_TEST_EXISTS));
    // the logged store line, pointed at a second folder by its folder text only
    std::string line = logged_store_line();
    ASSERT_FALSE(line.empty()) << log_text();
    const std::string cli_dir = make_test_dir("datasave-cli");
    std::string cli_line = line;
    size_t d_at = cli_line.find(dir_);
    ASSERT_NE(d_at, std::string::npos) << cli_line;
    cli_line.replace(d_at, dir_.size(), cli_dir);
    ProgramRun r;
    ASSERT_TRUE(run_cli_script(
        VEMZO_CLI_PROGRAM,
        "open \"" + fixture_path("commands/gui_exec_a.csv") + "\"\n" + cli_line + "\n", r));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string cli_file = cli_dir + "/" + name;
    EXPECT_EQ(slurp(cli_file), slurp(gui_file)) << cli_line;
  }
}

// Transposing: No leaves the data; Yes turns 10 observations of 3 series into 3 observations
// of 10 series holding the same numbers, logged as a script would say it.
TEST_F(DataSave, TransposeAfterTheQuestion) {
  {
    Dialogs d({say_no});
    gui_transpose_data(nullptr, nullptr);
    pump_events();
    EXPECT_EQ(dataset->series_count, 4);
    EXPECT_FALSE(contains(log_text(), "transpose")) << log_text();
  }
  Dialogs d({say_yes});
  gui_transpose_data(nullptr, nullptr);
  pump_events();
  EXPECT_TRUE(saw(d, "Data transposed")) << d.all();
  ASSERT_EQ(dataset->series_count, 11);
  ASSERT_EQ(dataset->obs_count, 3);
  for (int t = 0; t < 10; t++) {
    EXPECT_DOUBLE_EQ(dataset->values[t + 1][0], Y[t]);
    EXPECT_DOUBLE_EQ(dataset->values[t + 1][1], X[t]);
    EXPECT_DOUBLE_EQ(dataset->values[t + 1][2], Z[t]);
  }
  EXPECT_TRUE(contains(log_text(), "dataset transpose\n")) << log_text();
  EXPECT_NE(data_status & DATA_MODIFIED, 0);
}

// Sorting by z, descending, through the key dialog: rows move together, and the line logged.
TEST_F(DataSave, SortDescendingByAKey) {
  Dialogs d({[](GtkWidget *dlg) {
    std::vector<GtkWidget *> all;
    collect_widgets(dlg, &all);
    for (GtkWidget *w : all) {
      if (GTK_IS_RADIO_BUTTON(w) &&
          std::string(gtk_button_get_label(GTK_BUTTON(w))) == "Descending") {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
      }
    }
    press_ok(dlg);
  }});
  gui_sort_data(nullptr, nullptr);
  pump_events();
  EXPECT_TRUE(saw(d, "Select sort key")) << d.all();
  // the dialog starts on the last series, z; its values sorted by hand
  std::vector<int> order = {2, 5, 8, 7, 0, 3, 6, 4, 1, 9};
  const int vy = current_series_index(dataset, "y"), vz = current_series_index(dataset, "z");
  for (int t = 0; t < 10; t++) {
    EXPECT_DOUBLE_EQ(dataset->values[vz][t], Z[order[t]]) << t;
    EXPECT_DOUBLE_EQ(dataset->values[vy][t], Y[order[t]]) << t;
  }
  EXPECT_TRUE(contains(log_text(), "dataset dsortby z\n")) << log_text();
  EXPECT_NE(data_status & DATA_MODIFIED, 0);
}

// Resampling: the dialog starts at the sample size; the drawn rows are rows of the data (y and
// x stay paired), the line is logged, and the full data come back with the full range.
TEST_F(DataSave, ResampleDrawsWholeRows) {
  Dialogs d({[](GtkWidget *dlg) {
    std::vector<GtkWidget *> all;
    collect_widgets(dlg, &all);
    for (GtkWidget *w : all) {
      if (GTK_IS_SPIN_BUTTON(w)) {
        EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w)), 10);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), 25);
      }
    }
    press_ok(dlg);
  }});
  gui_resample_data(nullptr, nullptr);
  pump_events();
  EXPECT_TRUE(saw(d, "Number of cases")) << d.all();
  ASSERT_EQ(dataset->obs_count, 25);
  const int vy = current_series_index(dataset, "y"), vx = current_series_index(dataset, "x");
  for (int t = 0; t < 25; t++) {
    double x = dataset->values[vx][t];
    int row = static_cast<int>(x) - 1;
    ASSERT_TRUE(row >= 0 && row < 10 && x == row + 1) << x;
    EXPECT_DOUBLE_EQ(dataset->values[vy][t], Y[row]);
  }
  EXPECT_TRUE(contains(log_text(), "dataset resample 25\n")) << log_text();
  ASSERT_EQ(run("smpl --full"), 0) << out();
  EXPECT_EQ(dataset->obs_count, 10);
}

// String tables: none in numeric data says so; a string-valued column is listed with its
// values.
TEST_F(DataSave, StringTables) {
  {
    Dialogs d;
    string_tables(nullptr, nullptr);
    pump_events();
    EXPECT_TRUE(saw(d, "No string-valued series were found")) << d.all();
  }
  const std::string csv = path("strings.csv");
  ASSERT_TRUE(write_text_file(csv, "v,town\n1,Lyon\n2,Oslo\n3,Lyon\n"));
  ASSERT_EQ(run("open \"" + csv + "\""), 0) << out();
  string_tables(nullptr, nullptr);
  pump_events();
  ViewerWindow *w = last_viewer_with_role(ROLE_PRINT);
  ASSERT_NE(w, nullptr);
  std::string text = window_text(w);
  EXPECT_TRUE(contains(text, "Lyon")) << text;
  EXPECT_TRUE(contains(text, "Oslo")) << text;
}

// A package file that does not exist: the error names it, nothing is logged; a hostile name
// stays one argument.
TEST_F(DataSave, LocalPackageInstallOfAMissingFile) {
  const std::string f = path("--local \"x\".vpk");
  Dialogs d;
  EXPECT_NE(do_local_pkg_install(f.c_str()), 0);
  pump_events();
  EXPECT_FALSE(d.seen.empty()) << "the failure is shown";
  EXPECT_TRUE(saw(d, "x\".vpk")) << "the whole name reaches the installer: " << d.all();
  EXPECT_FALSE(contains(log_text(), "pkg install")) << log_text();
}

// A database export to a database that has a description: the description dialog follows,
// showing the old text; what the user types there is the database's description afterwards,
// and the series exported is in the database beside the one it held. Nothing is logged for a
// database export.
TEST_F(DataSave, DatabaseExportOffersItsDescription) {
  const std::string db = path("macro.bin");
  set_selector_storelist(" y");
  {
    Dialogs d;
    ASSERT_EQ(store_with(d, db, FC_EXPORT_DB), 0) << d.all();
    EXPECT_TRUE(d.seen.empty()) << "no description yet, no dialog: " << d.all();
  }
  ASSERT_EQ(write_db_description(db.c_str(), "Made-up data"), 0);
  std::string shown;
  auto describe = [&shown](GtkWidget *dlg) {
    std::vector<GtkWidget *> all;
    collect_widgets(dlg, &all);
    for (GtkWidget *w : all) {
      if (GTK_IS_ENTRY(w)) {
        shown = gtk_entry_get_text(GTK_ENTRY(w));
        gtk_entry_set_text(GTK_ENTRY(w), "Output \"y\" and the trend x");
      }
    }
    press_ok(dlg);
  };
  free_command_stack();
  set_selector_storelist(" x");
  Dialogs d({describe});
  ASSERT_EQ(store_with(d, db, FC_EXPORT_DB), 0) << d.all();
  ASSERT_EQ(d.seen.size(), 1u) << d.all();
  EXPECT_EQ(d.seen[0].title, "vemzo: database description");
  EXPECT_EQ(shown, "Made-up data");
  char *desc = get_db_description(db.c_str());
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(std::string(desc), "Output \"y\" and the trend x");
  g_free(desc);
  int err = 0;
  DbWrapper *w = read_native_db(db.c_str(), &err);
  ASSERT_NE(w, nullptr) << err;
  std::vector<std::string> names;
  for (int i = 0; i < w->nv; i++) {
    names.push_back(w->sinfo[i].varname);
  }
  dbwrapper_destroy(w);
  EXPECT_EQ(names, (std::vector<std::string>{"y", "x"}));
  EXPECT_FALSE(contains(log_text(), "store")) << log_text();
}

// A package installed from a local file in a folder whose name would break a naive line: the
// file is installed, the recorded line names it whole (run again, it installs it again), and
// the package's function then works.
TEST_F(DataSave, LocalPackageInstallFromAHostileFolder) {
  const std::string folder = path("--local \"s\" x");
  ASSERT_EQ(g_mkdir(folder.c_str(), 0700), 0);
  const std::string f = folder + "/simple.vpk";
  std::string text;
  ASSERT_TRUE(read_text_file(fixture_path("packages/simple.vpk"), text));
  ASSERT_TRUE(write_text_file(f, text));
  free_command_stack();
  {
    Dialogs d;
    ASSERT_EQ(do_local_pkg_install(f.c_str()), 0) << d.all();
    pump_events();
  }
  // long lines are logged wrapped (a backslash, a newline and an indent): joined again here
  std::string log;
  const std::string raw = log_text();
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw.compare(i, 2, "\\\n") == 0) {
      i += 2;
      while (i + 1 < raw.size() && raw[i] == ' ') {
        i++;
      }
    }
    log += raw[i];
  }
  size_t at = log.rfind("pkg install ");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  ASSERT_EQ(run("pkg remove simple"), 0) << out();
  ASSERT_EQ(run(line), 0) << line << out();
  ASSERT_EQ(run("include simple.vpk"), 0) << out();
  ASSERT_EQ(run("scalar twice = double_it(21)"), 0) << out();
  int e = 0;
  EXPECT_EQ(vemzo_scalar_get_value("twice", &e), 42.0);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(run("pkg remove simple"), 0) << out();
}

} // namespace
