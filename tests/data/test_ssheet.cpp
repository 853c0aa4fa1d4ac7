// The data sheet in a real window: typing through key events, Apply with an
// edit still open, the dataset lock on menus and data opening, and the
// question at closing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/dataopen.h"
#include "core/editdlg.h"
#include "data/ssheet.h"
#include "tests/data/sheet_driver.h"
#include "tests/dialogs/main_window_fixture.h"
#include "vemzo/dataset.h"
#include "windows/winstack.h"

namespace {

// The data sheet's grid.
GtkTreeView *sheet_view() {
  // The window is looked up again at each call, so the result follows a sheet that was closed and
  // reopened within one test.
  return sheet_view(data_sheet_window());
}

// The sheet's toolbar button with the tooltip.
GtkWidget *sheet_tool(const char *tip) {
  return find_descendant(data_sheet_window(), [tip](GtkWidget *w) {
    if (!GTK_IS_TOOL_BUTTON(w)) {
      return false;
    }
    // GTK hands back a newly allocated copy of the tooltip, or NULL when there is none, so it is
    // compared first and then freed here.
    char *t = gtk_widget_get_tooltip_text(w);
    const bool hit = t != nullptr && std::string(t) == tip;
    g_free(t);
    return hit;
  });
}

// A key press as the keyboard gives it to the window with the focus.
void press_key(guint keyval) {
  // A failed ASSERT returns only from this helper, not from the test; callers therefore wrap the
  // call in ASSERT_NO_FATAL_FAILURE to stop there.
  ASSERT_NE(data_sheet_window(), nullptr);
  send_key(data_sheet_window(), keyval);
  pump_events();
}

void type_text(const std::string &s) {
  ASSERT_NE(data_sheet_window(), nullptr);
  type_keys(data_sheet_window(), s, 0);
}

// Row and column of the cursor.
std::pair<int, int> cursor_cell() {
  // With -1 as the start, a cursor that is not found gives a pair that equals no expected cell.
  int row = -1, col = -1;
  cursor_of(data_sheet_window(), &row, &col);
  return {row, col};
}

// Rows and columns count from 0 and column 0 holds the row labels, so in the fixture's data (0, 0)
// shows "1", (1, 1) is the second value of a, and column 2 is b.
std::string shown_cell(int row, int col) {
  return cell_text(data_sheet_window(), row, col);
}

// A path without an action also gives false, so a false result says something only beside a true
// one for the same path; the lock test expects both of its paths to be sensitive once the lock is
// gone.
bool menu_sensitive(const char *path) {
  GtkAction *a = gtk_ui_manager_get_action(mdata->ui, path);
  return a != nullptr && gtk_action_get_sensitive(a);
}

int spreadsheet_windows() {
  int n = 0;
  GList *wins = window_list_windows();
  for (GList *l = wins; l != nullptr; l = l->next) {
    const char *title = gtk_window_get_title(GTK_WINDOW(l->data));
    // The comparison adds 0 or 1; the NULL test comes first because a window may have no title and
    // std::string cannot be built from NULL.
    n += title != nullptr && std::string(title) == "vemzo: edit data";
  }
  g_list_free(wins);
  return n;
}

// The toolbar's "Add..." menu, and its item clicked.
void choose_from_add_menu(const char *item) {
  GtkWidget *add = sheet_tool("Add...");
  ASSERT_NE(add, nullptr);
  // The click pops the menu up, and the events pumped after it let its items be mapped, which the
  // search below requires.
  g_signal_emit_by_name(add, "clicked");
  pump_events();
  GtkWidget *chosen = nullptr;
  GList *tops = gtk_window_list_toplevels();
  // A popped-up menu lives in a toplevel of its own and not inside the sheet's window, so every
  // toplevel is searched until one has the item.
  for (GList *l = tops; l != nullptr && chosen == nullptr; l = l->next) {
    chosen = find_descendant(GTK_WIDGET(l->data), [item](GtkWidget *w) {
      const char *label = GTK_IS_MENU_ITEM(w) ? gtk_menu_item_get_label(GTK_MENU_ITEM(w)) : nullptr;
      // An item with the same label in a menu that is not showing is passed over by the mapped
      // test.
      return label != nullptr && std::string(label) == item && gtk_widget_get_mapped(w);
    });
  }
  // Only the list belongs to the caller; the widgets in it do not, so chosen stays usable.
  g_list_free(tops);
  ASSERT_NE(chosen, nullptr) << item;
  // as a click on the item: the menu goes, then the item acts
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(gtk_widget_get_parent(chosen)), chosen, TRUE);
  pump_events();
}

// Each test starts from three observations of two series, a (1.5, 2.25, 3.125) at index 1 of
// dataset->values and b (10, 20, 30) at index 2. Tests that change the dataset rely on SetUp to
// load it afresh.
class DataSheetTest : public DataDialogTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DataDialogTest::SetUp());
    const std::string dir = make_test_dir("sheet");
    ASSERT_NO_FATAL_FAILURE(use_csv(dir + "/d.csv", "a,b\n1.5,10\n2.25,20\n3.125,30\n"));
    register_data(REG_NEW);
    pump_events();
  }
  void TearDown() override {
    // A sheet may still be open when a test ends early or leaves it so. It is destroyed rather
    // than closed by its frame, because destroying sends no delete event and so does not wait for
    // an answer about unsaved changes. It goes before the base class takes down what it set up.
    if (GtkWidget *w = data_sheet_window(); w != nullptr) {
      gtk_widget_destroy(w);
      pump_events();
    }
    DataDialogTest::TearDown();
  }
  static void open_all() {
    show_spreadsheet(SHEET_EDIT_ALL);
    // Keys sent before the window is mapped could be lost, so the sheet must exist, have its grid
    // and be on screen before the focus is set.
    ASSERT_TRUE(pump_until([] {
      return data_sheet_window() != nullptr && sheet_view() != nullptr &&
             gtk_widget_get_mapped(data_sheet_window());
    }));
    // Key events sent to the window go on to its focus widget, so the grid must have the focus
    // before a test types.
    gtk_widget_grab_focus(GTK_WIDGET(sheet_view()));
    pump_events();
  }
};

TEST_F(DataSheetTest, TypingMovesDownThenOnAndApplyKeepsTheOpenEdit) {
  ASSERT_NO_FATAL_FAILURE(open_all());
  EXPECT_EQ(shown_cell(0, 0), "1");
  EXPECT_EQ(shown_cell(1, 1), "2.25");
  // The cursor starts in the first data cell, past the label column; all the moves below are
  // counted from here.
  ASSERT_EQ(cursor_cell(), std::make_pair(0, 1));
  // digits start an edit that replaces the cell; Enter stores it and moves down
  ASSERT_NO_FATAL_FAILURE(type_text("42"));
  ASSERT_NO_FATAL_FAILURE(press_key(GDK_KEY_Return));
  EXPECT_EQ(shown_cell(0, 1), "42");
  EXPECT_EQ(cursor_cell(), std::make_pair(1, 1));
  // Right at the end of the typed text stores it and moves right
  ASSERT_NO_FATAL_FAILURE(type_text("8"));
  ASSERT_NO_FATAL_FAILURE(press_key(GDK_KEY_Right));
  EXPECT_EQ(shown_cell(1, 1), "8");
  EXPECT_EQ(cursor_cell(), std::make_pair(1, 2));
  ASSERT_NO_FATAL_FAILURE(press_key(GDK_KEY_Left));
  EXPECT_EQ(cursor_cell(), std::make_pair(1, 1));
  ASSERT_NO_FATAL_FAILURE(press_key(GDK_KEY_Left));
  EXPECT_EQ(cursor_cell(), std::make_pair(1, 1)) << "the label column is never entered";
  ASSERT_NO_FATAL_FAILURE(press_key(GDK_KEY_Down));
  EXPECT_EQ(cursor_cell(), std::make_pair(2, 1));
  // at the last row Enter goes on to the next column on the same row
  ASSERT_NO_FATAL_FAILURE(type_text("-7.5"));
  ASSERT_NO_FATAL_FAILURE(press_key(GDK_KEY_Return));
  EXPECT_EQ(cursor_cell(), std::make_pair(2, 2));
  // typed but not entered when Apply is clicked
  ASSERT_NO_FATAL_FAILURE(type_text("99"));
  GtkWidget *apply = sheet_tool("Apply");
  ASSERT_NE(apply, nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(apply));
  // The signal is emitted with no Enter and no cursor move before it, so 99 is still in the open
  // editor. Apply itself has to store it, which the check of b's third value below proves.
  g_signal_emit_by_name(apply, "clicked");
  pump_events();
  EXPECT_FALSE(gtk_widget_get_sensitive(apply)) << "nothing left to apply";
  const int a = current_series_index(dataset, "a"), b = current_series_index(dataset, "b");
  EXPECT_EQ(dataset->values[a][0], 42);
  EXPECT_EQ(dataset->values[a][1], 8);
  EXPECT_EQ(dataset->values[a][2], -7.5);
  EXPECT_EQ(dataset->values[b][0], 10);
  EXPECT_EQ(dataset->values[b][2], 99);
  EXPECT_NE(data_status & DATA_MODIFIED, 0) << "the data are marked modified";
}

TEST_F(DataSheetTest, BadNumberIsRefusedAndTheCellKeepsItsText) {
  ASSERT_NO_FATAL_FAILURE(open_all());
  SeenBox box;
  bool timed_out = false;
  // The answer is arranged before the key is pressed, since a message box can run its own loop and
  // hold up the line that opened it.
  answer_next_box(box, &timed_out);
  ASSERT_NO_FATAL_FAILURE(type_text("1-"));
  ASSERT_NO_FATAL_FAILURE(press_key(GDK_KEY_Return));
  ASSERT_TRUE(pump_until([&] { return box.seen || timed_out; }));
  EXPECT_TRUE(box.seen);
  EXPECT_NE(box.text.find("not a valid number"), std::string::npos) << box.text;
  EXPECT_EQ(shown_cell(0, 1), "1.5");
  // A refused edit counts as no change, so there is nothing to apply.
  EXPECT_FALSE(gtk_widget_get_sensitive(sheet_tool("Apply")));
}

TEST_F(DataSheetTest, OpenSheetLocksTheDataMenusAndDataOpening) {
  // The menu must be on beforehand, or finding it off later would not show that the sheet turned
  // it off.
  ASSERT_TRUE(menu_sensitive("/menubar/Data"));
  ASSERT_NO_FATAL_FAILURE(open_all());
  EXPECT_TRUE(dataset_lock_held());
  EXPECT_FALSE(menu_sensitive("/menubar/Data"));
  EXPECT_FALSE(menu_sensitive("/menubar/Sample"));
  // refreshing the main window (as Apply does) leaves them off
  register_data(REG_MODIFIED);
  EXPECT_FALSE(menu_sensitive("/menubar/Data"));
  EXPECT_FALSE(menu_sensitive("/menubar/Sample"));
  // opening data is refused while the sheet is open
  SeenBox box;
  bool timed_out = false;
  answer_next_box(box, &timed_out);
  EXPECT_EQ(verify_open_data(nullptr, 0, FALSE), 0);
  ASSERT_TRUE(pump_until([&] { return box.seen || timed_out; }));
  EXPECT_EQ(box.text, "The dataset cannot be modified at present");
  // either route to a sheet presents the one that is open
  show_spreadsheet_for_series(1);
  show_spreadsheet(SHEET_EDIT_SELECTED);
  pump_events();
  EXPECT_EQ(spreadsheet_windows(), 1);
  // a second holder (a dialog) and the sheet: the last to go unlocks
  set_dataset_locked(1);
  // Nothing was typed, so the sheet closes without a question. The hold taken just above remains,
  // and the lock and the menus must stay as they are until it is released too.
  close_by_frame(data_sheet_window());
  pump_events();
  EXPECT_EQ(data_sheet_window(), nullptr);
  EXPECT_TRUE(dataset_lock_held());
  EXPECT_FALSE(menu_sensitive("/menubar/Data"));
  set_dataset_locked(0);
  EXPECT_FALSE(dataset_lock_held());
  EXPECT_TRUE(menu_sensitive("/menubar/Data"));
  EXPECT_TRUE(menu_sensitive("/menubar/Sample"));
}

TEST_F(DataSheetTest, ClosingQuestionCancelKeepsYesSavesNoDiscards) {
  struct Case {
    int response;
    bool open_after;
    double value_after;
  };
  const Case cases[] = {
      {GTK_RESPONSE_REJECT, true, 1.5}, // Cancel
      {GTK_RESPONSE_NO, false, 1.5},
      {GTK_RESPONSE_ACCEPT, false, 8},
  };
  for (const Case &c : cases) {
    ASSERT_NO_FATAL_FAILURE(open_all());
    ASSERT_NO_FATAL_FAILURE(type_text("8"));
    ASSERT_NO_FATAL_FAILURE(press_key(GDK_KEY_Return));
    std::string question;
    // The answer is set up before the close because the question appears during it; its text ends
    // up in question, which the wait below uses as the sign that it was shown.
    answer_next_question(c.response, &question);
    close_by_frame(data_sheet_window());
    pump_until([&] { return !question.empty(); });
    pump_events();
    EXPECT_NE(question.find("Do you want to save changes you have"), std::string::npos);
    EXPECT_EQ(data_sheet_window() != nullptr, c.open_after) << c.response;
    // This is the first value of a in the dataset itself: it stays 1.5 after Cancel and No, though
    // the sheet showed 8, and becomes 8 only after Yes.
    EXPECT_EQ(dataset->values[1][0], c.value_after) << c.response;
    if (c.open_after) {
      EXPECT_EQ(shown_cell(0, 1), "8") << "the sheet keeps its change";
      EXPECT_TRUE(gtk_widget_get_sensitive(sheet_tool("Apply")));
      // After Cancel the sheet still holds its change; destroying it skips a second question and
      // frees the lock for the next case.
      gtk_widget_destroy(data_sheet_window());
      pump_events();
    }
    EXPECT_FALSE(dataset_lock_held());
    // Yes has written 8 to the dataset, so the value is put back and any case that follows starts
    // from 1.5 again.
    dataset->values[1][0] = 1.5;
  }
}

// "Yes" closes the sheet only when its changes were written.
TEST_F(DataSheetTest, YesKeepsTheSheetWhenSavingFails) {
  ASSERT_NO_FATAL_FAILURE(open_all());
  ASSERT_NO_FATAL_FAILURE(choose_from_add_menu("Add Variable"));
  ASSERT_NE(open_edit_dialog, nullptr);
  auto *ed = static_cast<EditDialog *>(g_object_get_data(G_OBJECT(open_edit_dialog), "editdlg"));
  ASSERT_NE(ed, nullptr);
  gtk_entry_set_text(GTK_ENTRY(ed->edit), "fresh");
  GtkWidget *ok = find_button(open_edit_dialog, "gtk-ok");
  ASSERT_NE(ok, nullptr);
  gtk_button_clicked(GTK_BUTTON(ok));
  pump_events();
  ASSERT_EQ(open_edit_dialog, nullptr) << "the name was accepted";
  // Columns are 0 for the labels, 1 for a and 2 for b, so the added series is column 3.
  EXPECT_EQ(cursor_cell().second, 3) << "the new column takes the cursor";
  // the name is taken behind the sheet's back: writing the new series fails
  ASSERT_EQ(dataset_add_named_series(dataset, "fresh", nullptr), 0);
  DialogAnswerer answers(true, true);
  close_by_frame(data_sheet_window());
  // Two boxes are awaited: the closing question, then the one that comes up when saving fails.
  pump_until([&] { return answers.texts.size() >= 2; });
  EXPECT_NE(data_sheet_window(), nullptr) << "the sheet stays with its changes";
  // Dropping the last series frees the name again, so the same close that failed above can now
  // write the sheet's column.
  ASSERT_EQ(dataset_drop_last_variables(dataset, 1), 0);
  close_by_frame(data_sheet_window());
  pump_until([&] { return data_sheet_window() == nullptr; });
  EXPECT_EQ(data_sheet_window(), nullptr);
  const int v = current_series_index(dataset, "fresh");
  ASSERT_GT(v, 0);
  // No value was typed in the new column, so its observations are stored as missing, which is NaN.
  EXPECT_TRUE(std::isnan(dataset->values[v][0]));
  EXPECT_TRUE(main_window_lists("fresh"));
}

TEST_F(DataSheetTest, InsertedAndAddedObservations) {
  ASSERT_NO_FATAL_FAILURE(open_all());
  // From (0, 1) this moves to row 1. The new row goes in at the cursor: row 1 becomes empty, 2.25
  // slides to row 2, and the labels are renumbered up to "4".
  ASSERT_NO_FATAL_FAILURE(press_key(GDK_KEY_Down));
  ASSERT_NO_FATAL_FAILURE(choose_from_add_menu("Insert Observation"));
  EXPECT_EQ(shown_cell(1, 1), "");
  EXPECT_EQ(shown_cell(2, 1), "2.25");
  EXPECT_EQ(shown_cell(3, 0), "4");
  // two more rows at the end, asked for in the add-observations dialog
  on_next_dialog([](GtkWidget *dlg) {
    GtkWidget *spin =
        find_descendant(dlg, [](GtkWidget *w) { return GTK_IS_SPIN_BUTTON(w) != FALSE; });
    ASSERT_NE(spin, nullptr);
    // Four rows plus these two make six, so the last is row 5 with label "6" and the first new one
    // is row 4.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 2);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  ASSERT_NO_FATAL_FAILURE(choose_from_add_menu("Add Observation"));
  EXPECT_EQ(shown_cell(5, 0), "6");
  EXPECT_EQ(cursor_cell(), std::make_pair(4, 1)) << "the first new row takes the cursor";
  ASSERT_NO_FATAL_FAILURE(type_text("5"));
  ASSERT_NO_FATAL_FAILURE(press_key(GDK_KEY_Return));
  // The empty cells make Apply show a warning, so something must be ready to answer it before the
  // click.
  DialogAnswerer answers(true, true);
  g_signal_emit_by_name(sheet_tool("Apply"), "clicked");
  pump_events();
  EXPECT_EQ(answers.texts, std::vector<std::string>{"Warning: there were missing observations"});
  ASSERT_EQ(dataset->obs_count, 6);
  // The sample's end counts from 0, so six observations end at 5, while the main window's label
  // counts from 1 and reads "1 - 6".
  EXPECT_EQ(dataset->sample_last, 5);
  const double na = NAN;
  // Index 1 is the inserted row, empty in both series. Index 4 has the typed 5 in a and nothing in
  // b, and index 5 is empty in both.
  const std::vector<double> want_a{1.5, na, 2.25, 3.125, 5, na}, want_b{10, na, 20, 30, na, na};
  for (int t = 0; t < 6; t++) {
    for (auto [v, want] : {std::pair{1, want_a[t]}, std::pair{2, want_b[t]}}) {
      // NaN equals nothing, itself included, so missing values need a test of their own.
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(dataset->values[v][t])) << v << " " << t;
      } else {
        EXPECT_EQ(dataset->values[v][t], want) << v << " " << t;
      }
    }
  }
  EXPECT_NE(main_window_sample_label().find("1 - 6"), std::string::npos)
      << main_window_sample_label();
}

TEST_F(DataSheetTest, Screenshot) {
  ASSERT_NO_FATAL_FAILURE(open_all());
  ASSERT_NO_FATAL_FAILURE(type_text("12.5"));
  ASSERT_NO_FATAL_FAILURE(press_key(GDK_KEY_Return));
  // No Enter follows, so the picture shows an edit still open below the stored 12.5.
  ASSERT_NO_FATAL_FAILURE(type_text("7"));
  // The clock counts in microseconds, so this is 300 ms from now, time for the window to be drawn
  // while events are pumped.
  const gint64 until = g_get_monotonic_time() + 300 * 1000;
  pump_until([until] { return g_get_monotonic_time() > until; }, 1000);
  const std::string png = take_screenshot("data_sheet");
  EXPECT_FALSE(png.empty());
}

} // namespace

namespace {

// A new dataset's sheet warns at closing about what its series lacks.
TEST_F(DataSheetTest, ClosingANewDatasetSheetWarnsAboutAnEmptySeries) {
  struct Case {
    const char *typed; // nothing typed when NULL
    // The texts expected in order. They are compared as a whole, so an extra, missing or misplaced
    // box fails the test.
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {nullptr, {"Warning: series v1 is empty"}},
      {"3",
       {"vemzo", "Warning: there were missing observations",
        "Warning: there were missing observations"}},
  };
  for (const Case &c : cases) {
    Dataset *d = create_new_dataset(2, 4, 0);
    ASSERT_NE(d, nullptr);
    // The new data go into the global dataset, which the checks below read; d is destroyed only
    // after that.
    dataset_take_over(dataset, d);
    destroy_dataset(d);
    show_spreadsheet(SHEET_NEW_DATASET);
    ASSERT_TRUE(pump_until([] { return data_sheet_window() != nullptr; }));
    gtk_widget_grab_focus(GTK_WIDGET(sheet_view()));
    EXPECT_EQ(shown_cell(0, 1), "");
    if (c.typed != nullptr) {
      ASSERT_NO_FATAL_FAILURE(type_text(c.typed));
      // The 3 fills the first of four observations and leaves three missing, so the warnings are
      // about missing values and no longer about an empty series.
      ASSERT_NO_FATAL_FAILURE(press_key(GDK_KEY_Return));
    }
    DialogAnswerer answers(true, true);
    close_by_frame(data_sheet_window());
    pump_until([&] { return answers.texts.size() >= c.boxes.size(); });
    // One more round of events gives a box beyond the expected number the chance to appear and be
    // counted.
    pump_events();
    EXPECT_EQ(answers.texts, c.boxes);
    EXPECT_EQ(data_sheet_window(), nullptr);
    EXPECT_TRUE(main_window_lists("v1")) << "the new data are registered";
    if (c.typed != nullptr) {
      EXPECT_EQ(dataset->values[1][0], 3);
      EXPECT_TRUE(std::isnan(dataset->values[1][1]));
    }
  }
}

} // namespace
