// Dataset attributes under Xvfb: renaming series, the "setinfo" lines of description changes,
// observation markers and series labels written to files and read back, their removal, the
// dataset description window, and appending and removing observations. User text in recorded
// lines is checked by running those lines again through the command parser.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/sample.h>

#include "commands/dataattrs.h"
#include "tests/commands/data_menu_test.h"

namespace {

std::string read_file(const std::string &path) {
  gchar *text = nullptr;
  gsize len = 0;
  if (!g_file_get_contents(path.c_str(), &text, &len, nullptr)) {
    return "<unreadable>";
  }
  std::string s(text, len);
  g_free(text);
  return s;
}

void write_file(const std::string &path, const std::string &text) {
  ASSERT_TRUE(
      g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr));
}

// Names that break a naive command line: quotes, backslashes, blanks, a leading "--".
const std::vector<std::string> hostile_texts = {"plain",
                                                "say \"hi\" twice",
                                                "back\\slash\\",
                                                "two  blanks",
                                                "--description=oops",
                                                "semi; colon # hash",
                                                "\"",
                                                "Zürich €"};

class DataAttrs : public DataMenuTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DataMenuTest::SetUp());
    // y, x, z over 10 observations
    ASSERT_NO_FATAL_FAILURE(open_fixture("gui_exec_a.csv"));
    ASSERT_EQ(dataset->obs_count, 10);
    dir = make_test_dir("dataattrs");
  }
  int id(const char *name) { return current_series_index(dataset, name); }
  std::string dir;
};

// Renaming: the same name does nothing; a taken name is refused with its box and 2; a bad name
// is refused; a good one renames, marks the data modified and records "rename".
TEST_F(DataAttrs, RenameSeries) {
  struct Case {
    const char *name;
    int want;
    const char *box;
    const char *after;
  };
  const Case cases[] = {
      {"x", 0, nullptr, "x"},
      {"y", 2, "A series named y already exists", "x"},
      {"2bad", 1, "", "x"},
      {"growth", 0, nullptr, "growth"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    free_command_stack();
    data_status &= ~DATA_MODIFIED;
    DialogQueue d;
    const int v = 2; // x
    int ret = do_rename_variable(v, c.name, nullptr);
    pump_events();
    EXPECT_EQ(ret != 0, c.want != 0);
    if (c.want == 2) {
      EXPECT_EQ(ret, 2);
    }
    EXPECT_EQ(dataset->series_names[v], std::string(c.after));
    if (c.box != nullptr) {
      ASSERT_EQ(d.seen.size(), 1u) << d.all();
      EXPECT_TRUE(contains(d.seen[0].text, c.box)) << d.all();
    } else {
      EXPECT_TRUE(d.seen.empty()) << d.all();
    }
    const bool renamed = std::string(c.after) != "x";
    EXPECT_EQ(last_log_line("rename"), renamed ? "rename 2 growth" : "");
    EXPECT_EQ((data_status & DATA_MODIFIED) != 0, renamed);
  }
}

// A description or display name recorded as "setinfo" reads back to exactly the same text when
// the recorded line runs again, whatever quotes, backslashes or dashes it holds.
TEST_F(DataAttrs, SetinfoLinesReadBackExactly) {
  const int v = id("z");
  for (const std::string &text : hostile_texts) {
    SCOPED_TRACE(text);
    series_set_label(dataset, v, text.c_str());
    ASSERT_EQ(record_varlabel_change(v, 1, 0), 0);
    std::string line = last_log_line("setinfo z --description=");
    ASSERT_FALSE(line.empty()) << log_text();
    series_set_label(dataset, v, "");
    ASSERT_EQ(run(line), 0) << line << out();
    EXPECT_EQ(series_get_label(dataset, v), text) << line;

    series_set_display_name(dataset, v, text.c_str());
    ASSERT_EQ(record_varlabel_change(v, 0, 1), 0);
    line = last_log_line("setinfo z --graph-name=");
    ASSERT_FALSE(line.empty()) << log_text();
    series_set_display_name(dataset, v, "");
    ASSERT_EQ(run(line), 0) << line << out();
    EXPECT_EQ(series_get_display_name(dataset, v), text) << line;
  }
  // a description changed wins over the display name; an empty one is recorded as ""
  series_set_label(dataset, v, "");
  ASSERT_EQ(record_varlabel_change(v, 1, 1), 0);
  EXPECT_EQ(last_log_line("setinfo"), "setinfo z --description=\"\"");
}

// A description with a line break cannot stand on one command line: refused with a box, not
// recorded.
TEST_F(DataAttrs, SetinfoRefusesALineBreak) {
  series_set_label(dataset, id("z"), "two\nlines");
  DialogQueue d;
  EXPECT_NE(record_varlabel_change(id("z"), 1, 0), 0);
  pump_events();
  EXPECT_EQ(d.seen.size(), 1u) << d.all();
  EXPECT_EQ(last_log_line("setinfo"), "");
}

// Markers read from a file whose name is hostile, written to another, and the recorded lines
// replayed: the written file holds exactly the markers, one a line, and replaying the save
// line writes the same file again.
TEST_F(DataAttrs, MarkersExportedAndReadBack) {
  std::string markers;
  for (int t = 1; t <= 10; t++) {
    markers += "obs " + std::to_string(t) + (t == 3 ? " \"q\"" : "") + "\n";
  }
  for (const std::string &name : {std::string("in \"m\" file.txt"), std::string("--in\\m.txt")}) {
    SCOPED_TRACE(name);
    const std::string in = dir + "/" + name;
    ASSERT_NO_FATAL_FAILURE(write_file(in, markers));
    dataset_destroy_obs_markers(dataset);
    data_status &= ~DATA_MODIFIED;
    ASSERT_EQ(do_add_markers(in.c_str()), 0);
    ASSERT_NE(dataset->obs_markers, nullptr);
    EXPECT_EQ(std::string(dataset->obs_markers[2]), "obs 3 \"q\"");
    EXPECT_NE(data_status & DATA_MODIFIED, 0);
    const std::string from = last_log_line("markers --from-file=");
    ASSERT_FALSE(from.empty()) << log_text();
    dataset_destroy_obs_markers(dataset);
    ASSERT_EQ(run(from), 0) << from << out();
    ASSERT_NE(dataset->obs_markers, nullptr) << from;
    EXPECT_EQ(std::string(dataset->obs_markers[9]), "obs 10");

    const std::string outp = dir + "/out " + name;
    ASSERT_EQ(do_save_markers(outp.c_str()), 0);
    EXPECT_EQ(read_file(outp), markers);
    const std::string to = last_log_line("markers --to-file=");
    ASSERT_FALSE(to.empty()) << log_text();
    ASSERT_EQ(g_remove(outp.c_str()), 0);
    ASSERT_EQ(run(to), 0) << to << out();
    EXPECT_EQ(read_file(outp), markers) << to;
  }
}

// Saving markers: none gives 2 with no file and no box; a place that cannot be written shows
// the file box, returns the error, records nothing and leaves an existing file whole.
TEST_F(DataAttrs, MarkersSaveFailures) {
  const std::string none = dir + "/none.txt";
  {
    DialogQueue d;
    EXPECT_EQ(do_save_markers(none.c_str()), 2);
    pump_events();
    EXPECT_TRUE(d.seen.empty()) << d.all();
    EXPECT_FALSE(g_file_test(none.c_str(), G_FILE_TEST_EXISTS));
  }
  for (int t = 0; t < 10; t++) {
    ASSERT_EQ(dataset_set_obs_marker(dataset, t, ("m" + std::to_string(t)).c_str()), 0);
  }
  const std::string sub = dir + "/a folder";
  ASSERT_EQ(g_mkdir(sub.c_str(), 0700), 0);
  for (const std::string &bad : {dir + "/missing/out.txt", sub}) {
    SCOPED_TRACE(bad);
    DialogQueue d;
    EXPECT_NE(do_save_markers(bad.c_str()), 0);
    pump_events();
    ASSERT_EQ(d.seen.size(), 1u) << d.all();
    EXPECT_TRUE(contains(d.seen[0].text, bad)) << d.all();
    EXPECT_EQ(last_log_line("markers"), "");
  }
  EXPECT_TRUE(g_file_test(sub.c_str(), G_FILE_TEST_IS_DIR));
}

// Labels: written to a hostile file name and read back, the lines replayed; a failed write shows
// the box and records nothing.
TEST_F(DataAttrs, LabelsExportedAndReadBack) {
  series_set_label(dataset, id("y"), "output \"real\"");
  series_set_label(dataset, id("z"), "back\\slash");
  const std::string outp = dir + "/--labels \"x\".txt";
  ASSERT_EQ(do_save_labels(outp.c_str()), 0);
  EXPECT_EQ(read_file(outp), "output \"real\"\n\nback\\slash\n");
  const std::string to = last_log_line("labels --to-file=");
  ASSERT_FALSE(to.empty()) << log_text();

  for (int v = 1; v < dataset->series_count; v++) {
    series_set_label(dataset, v, "");
  }
  data_status &= ~DATA_MODIFIED;
  ASSERT_EQ(do_add_labels(outp.c_str()), 0);
  EXPECT_EQ(series_get_label(dataset, id("y")), std::string("output \"real\""));
  EXPECT_EQ(series_get_label(dataset, id("z")), std::string("back\\slash"));
  EXPECT_NE(data_status & DATA_MODIFIED, 0);
  const std::string from = last_log_line("labels --from-file=");
  series_set_label(dataset, id("z"), "");
  ASSERT_EQ(run(from), 0) << from << out();
  EXPECT_EQ(series_get_label(dataset, id("z")), std::string("back\\slash"));

  ASSERT_EQ(g_remove(outp.c_str()), 0);
  ASSERT_EQ(run(to), 0) << to << out();
  EXPECT_EQ(read_file(outp), "output \"real\"\n\nback\\slash\n");

  free_command_stack();
  DialogQueue d;
  EXPECT_NE(do_save_labels((dir + "/missing/l.txt").c_str()), 0);
  pump_events();
  EXPECT_EQ(d.seen.size(), 1u) << d.all();
  EXPECT_EQ(last_log_line("labels"), "");
}

// Removing markers and labels through the menu dialogs: each goes, is recorded and marks the
// data modified; without any, the offer to add some from a file declined does nothing.
TEST_F(DataAttrs, RemovingMarkersAndLabels) {
  {
    DialogQueue d;
    run_with(d, markers_callback);
    ASSERT_EQ(d.seen.size(), 1u) << d.all();
    EXPECT_TRUE(contains(d.seen[0].text, "The dataset has no observation markers.")) << d.all();
  }
  ASSERT_EQ(dataset_set_obs_marker(dataset, 0, "a"), 0);
  {
    DialogQueue d({set_toggles_and_ok({false, true})});
    run_with(d, markers_callback);
    EXPECT_EQ(dataset->obs_markers, nullptr);
    EXPECT_EQ(last_log_line("markers"), "markers --delete");
    EXPECT_NE(data_status & DATA_MODIFIED, 0);
  }
  data_status &= ~DATA_MODIFIED;
  series_set_label(dataset, id("x"), "a label");
  {
    DialogQueue d({set_toggles_and_ok({false, true})});
    run_with(d, labels_callback);
    EXPECT_FALSE(dataset_has_var_labels(dataset));
    EXPECT_EQ(last_log_line("labels"), "labels --delete");
    EXPECT_NE(data_status & DATA_MODIFIED, 0);
  }
}

// The description: a sample file's text is shown read-only; the user's own data open an
// editor on it.
TEST_F(DataAttrs, DescriptionWindowByOrigin) {
  g_free(dataset->description);
  dataset->description = g_strdup("Quarterly data, made up.");
  data_status |= DATA_SAMPLE_FILE;
  dataset_info();
  pump_events();
  ViewerWindow *info = window_of_role(ROLE_INFO);
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(contains(window_text(info), "Quarterly data, made up."));
  EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(info->text)));
  EXPECT_EQ(window_of_role(ROLE_DATA_INFO_EDITOR), nullptr);
  close_windows_of_role(ROLE_INFO);

  data_status &= ~DATA_SAMPLE_FILE;
  dataset_info();
  pump_events();
  ViewerWindow *ed = window_of_role(ROLE_DATA_INFO_EDITOR);
  ASSERT_NE(ed, nullptr);
  EXPECT_TRUE(gtk_text_view_get_editable(GTK_TEXT_VIEW(ed->text)));
  // the edited description saved is the data's and marks them modified
  data_status &= ~DATA_MODIFIED;
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text)), "Revised.", -1);
  ASSERT_EQ(vwin_save_text(ed), 0);
  EXPECT_EQ(std::string(dataset->description), "Revised.");
  EXPECT_NE(data_status & DATA_MODIFIED, 0);
}

// Observations: with none appended, removal shows one box; one appended through the dialog is
// removed again after the question, and nothing is recorded either way.
TEST_F(DataAttrs, AddingAndRemovingObservations) {
  {
    DialogQueue d;
    run_with(d, do_remove_obs);
    EXPECT_EQ(d.seen.size(), 1u) << d.all();
    EXPECT_EQ(d.count_with("There are no extra observations to drop"), 1) << d.all();
  }
  {
    DialogQueue d({[](GtkWidget *dlg) {
      GtkWidget *spin = widget_named(dlg, "add-obs-spin");
      ASSERT_NE(spin, nullptr);
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 3);
      gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
    }});
    run_with(d, do_add_obs);
    EXPECT_EQ(dataset->obs_count, 13);
    EXPECT_NE(data_status & DATA_MODIFIED, 0);
  }
  {
    DialogQueue d; // No keeps them
    run_with(d, do_remove_obs);
    EXPECT_EQ(d.count_with("Really delete the last 3 observations?"), 1) << d.all();
    EXPECT_EQ(dataset->obs_count, 13);
  }
  {
    DialogQueue d({answer_yes()});
    run_with(d, do_remove_obs);
    EXPECT_EQ(dataset->obs_count, 10);
  }
  EXPECT_EQ(log_text().find("dataset"), std::string::npos) << log_text();
}

// Daily data with a day missing (Wednesday 3 January 2024) padded to 5 days a week: a row of NA
// comes in for it, the line is recorded and the data marked modified; cancelling does nothing.
TEST_F(DataAttrs, PaddingDailyData) {
  ASSERT_NO_FATAL_FAILURE(open_fixture("daily_gaps.csv"));
  ASSERT_EQ(dataset->obs_count, 5);
  {
    DialogQueue d({press_cancel()});
    run_with(d, do_pad_daily);
    EXPECT_EQ(dataset->obs_count, 5);
    EXPECT_EQ(last_log_line("dataset"), "");
  }
  std::vector<bool> unused;
  DialogQueue d({set_toggles_and_ok({}, &unused)});
  run_with(d, do_pad_daily);
  ASSERT_EQ(dataset->obs_count, 6);
  const int y = id("y");
  EXPECT_EQ(dataset->values[y][1], 2);
  EXPECT_TRUE(std::isnan(dataset->values[y][2]));
  EXPECT_EQ(dataset->values[y][3], 3);
  EXPECT_EQ(last_log_line("dataset"), "dataset pad-daily 5");
  EXPECT_NE(data_status & DATA_MODIFIED, 0);
}

} // namespace

namespace {

// A chooser step: in a save chooser the folder and the typed name set as a user would, in an
// open chooser the file picked; Save/Open once the chooser reports that file.
DialogQueue::Step choose_file(const std::string &folder, const std::string &typed,
                              const std::string &pick = "") {
  return [folder, typed, pick](GtkWidget *dlg) {
    ASSERT_TRUE(GTK_IS_FILE_CHOOSER(dlg)) << gtk_window_get_title(GTK_WINDOW(dlg));
    GtkFileChooser *fc = GTK_FILE_CHOOSER(dlg);
    if (gtk_file_chooser_get_action(fc) == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_current_folder(fc, folder.c_str());
      gtk_file_chooser_set_current_name(fc, typed.c_str());
      settle_chooser(fc, folder + "/" + typed);
    } else {
      gtk_file_chooser_set_filename(fc, pick.c_str());
      settle_chooser(fc, pick);
    }
    // a save chooser first looks at the folder and answers later: wait for its answer, so
    // that the queue does not meet the same chooser again
    bool answered = false;
    gulong id = g_signal_connect_after(
        dlg, "response",
        G_CALLBACK(+[](GtkDialog *, int, gpointer flag) { *static_cast<bool *>(flag) = true; }),
        &answered);
    gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_ACCEPT);
    EXPECT_TRUE(pump_until([&answered] { return answered; }));
    g_signal_handler_disconnect(dlg, id);
  };
}

} // namespace

// Markers and labels exported from their menu items through the real chooser: a typed name
// without a suffix gets ".txt", a hostile one is written as typed, and the recorded line, run
// again, writes the same file; markers read back through the chooser are the data's again.
TEST_F(DataAttrs, MarkersAndLabelsThroughTheChooser) {
  std::string markers;
  for (int t = 0; t < 10; t++) {
    const std::string m = "m" + std::to_string(t) + (t == 4 ? " \"q\"" : "");
    ASSERT_EQ(dataset_set_obs_marker(dataset, t, m.c_str()), 0);
    markers += m + "\n";
  }
  struct Case {
    std::string typed;
    std::string written;
  };
  const std::vector<Case> cases = {{"my markers", "my markers.txt"},
                                   {"--m \"1\".txt", "--m \"1\".txt"},
                                   {"back\\slash.txt", "back\\slash.txt"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string path = dir + "/" + c.written;
    free_command_stack();
    {
      // the radio dialog's first choice is the export
      DialogQueue d({set_toggles_and_ok({true, false}), choose_file(dir, c.typed)});
      run_with(d, markers_callback);
      ASSERT_EQ(d.seen.size(), 2u) << d.all();
    }
    EXPECT_EQ(read_file(path), markers);
    const std::string to = last_log_line("markers --to-file=");
    ASSERT_FALSE(to.empty()) << log_text();
    ASSERT_EQ(g_remove(path.c_str()), 0);
    ASSERT_EQ(run(to), 0) << to << out();
    EXPECT_EQ(read_file(path), markers) << to;
  }

  // read back through the "add from file" offer
  const std::string from = dir + "/" + cases[1].written;
  dataset_destroy_obs_markers(dataset);
  data_status &= ~DATA_MODIFIED;
  {
    DialogQueue d({answer_yes(), choose_file(dir, "", from)});
    run_with(d, markers_callback);
  }
  ASSERT_NE(dataset->obs_markers, nullptr);
  EXPECT_EQ(std::string(dataset->obs_markers[4]), "m4 \"q\"");
  EXPECT_NE(data_status & DATA_MODIFIED, 0);

  series_set_label(dataset, id("x"), "wage \"real\"");
  const std::string lpath = dir + "/lab \"x\".txt";
  free_command_stack();
  {
    DialogQueue d({set_toggles_and_ok({true, false}), choose_file(dir, "lab \"x\"")});
    run_with(d, labels_callback);
  }
  EXPECT_EQ(read_file(lpath), "\nwage \"real\"\n\n");
  const std::string lto = last_log_line("labels --to-file=");
  ASSERT_FALSE(lto.empty()) << log_text();
  ASSERT_EQ(g_remove(lpath.c_str()), 0);
  ASSERT_EQ(run(lto), 0) << lto << out();
  EXPECT_EQ(read_file(lpath), "\nwage \"real\"\n\n");
}
