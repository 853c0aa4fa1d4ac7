// The scalars sheet under Xvfb: what it shows after each refill, following
// scalars defined at the console, applying only the edited row, and keeping
// a row whose scalar could not be deleted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <vemzo/uservar.h>

#include "commands/genr_cmds.h"
#include "commands/gui_exec.h"
#include "data/scalars.h"
#include "tests/data/sheet_driver.h"
#include "tests/data/user_vars_fixture.h"
#include "tests/support/message_boxes.h"

namespace {

// Drives the scalars sheet with simulated clicks and key presses and compares its cells with the
// values the library holds. A test defines scalars through the library or the console, opens the
// sheet and reads its rows back as name=value strings. The sheet hears of direct library changes
// through the callback given to set_scalar_edit_callback, so tests that need sheet and library to
// disagree unset it around the change. Pending events are pumped before a read where the refill is
// not part of the call itself. The conversions between value and text are tested apart, without a
// window.
class ScalarsSheetTest : public UserVarsTest {
protected:
  // Events are pumped before the window is looked up, so that work left pending by edit_scalars is
  // done when the test starts. The result may be null, and each caller asserts on it first.
  static GtkWidget *open_sheet() {
    edit_scalars();
    pump_events();
    return scalars_sheet_window();
  }
  // The sheet's rows as "name=value".
  static std::vector<std::string> shown(GtkWidget *w) {
    // Column 0 is the name and column 1 the value; column 2, which the deletion test clicks, is
    // left out.
    std::vector<std::string> out;
    for (int r = 0; r < sheet_rows(w); r++) {
      out.push_back(cell_text(w, r, 0) + "=" + cell_text(w, r, 1));
    }
    return out;
  }
  // The error code is dropped, so a test that must know whether the name exists asks
  // vemzo_is_scalar as well.
  static double value_of(const char *name) {
    int err = 0;
    return vemzo_scalar_get_value(name, &err);
  }
};

TEST(ScalarValueText, PrintsAndReadsBack) {
  struct Case {
    double x;
    const char *text;
  } cases[] = {{NAN, "nan"}, {INFINITY, "inf"}, {-INFINITY, "-inf"}, {1.0 / 3, "0.333333333333333"},
               {-0.0, "-0"}, {1e300, "1e+300"}};
  // Comparing text rather than numbers keeps the sign of zero in view: -0.0 == 0.0 holds, but "-0"
  // is not "0".
  for (const Case &c : cases) {
    char *t = scalar_value_text(c.x);
    EXPECT_STREQ(t, c.text);
    g_free(t);
  }
  struct Back {
    const char *text;
    double x;
  } back[] = {{"", NAN},         {"NA", NAN},         {"NaN", NAN},      {"nan", NAN},
              {"inf", INFINITY}, {"-inf", -INFINITY}, {"INF", INFINITY}, {"2.5", 2.5}};
  for (const Back &b : back) {
    double x = scalar_value_from_text(b.text);
    // NaN compares unequal to itself, so EXPECT_EQ would fail even on the right answer.
    if (std::isnan(b.x)) {
      EXPECT_TRUE(std::isnan(x)) << b.text;
    } else {
      EXPECT_EQ(x, b.x) << b.text;
    }
  }
}

TEST_F(ScalarsSheetTest, MissingAndInfiniteValuesShowAfterEveryRefill) {
  ASSERT_EQ(emulate_console_command("scalar a = NA"), 0);
  ASSERT_EQ(vemzo_scalar_add("b", INFINITY), 0);
  ASSERT_EQ(vemzo_scalar_add("c", -INFINITY), 0);
  GtkWidget *w = open_sheet();
  ASSERT_NE(w, nullptr);
  const std::vector<std::string> want = {"a=nan", "b=inf", "c=-inf"};
  EXPECT_EQ(shown(w), want);
  // a refill on the library's notice (a scalar added directly) ...
  ASSERT_EQ(vemzo_scalar_add("d", 0.5), 0);
  pump_events();
  EXPECT_EQ(shown(w), (std::vector<std::string>{"a=nan", "b=inf", "c=-inf", "d=0.5"}));
  // ... and one after a command line, with the notice not heard
  set_scalar_edit_callback(nullptr);
  // With the callback unset and no events pumped before the read, only the console command itself
  // can have refilled the sheet.
  ASSERT_EQ(emulate_console_command("scalar d = 2"), 0);
  EXPECT_EQ(shown(w), (std::vector<std::string>{"a=nan", "b=inf", "c=-inf", "d=2"}));
}

TEST_F(ScalarsSheetTest, FollowsAScalarDefinedAtTheConsole) {
  GtkWidget *w = open_sheet();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(sheet_rows(w), 0);
  ASSERT_EQ(emulate_console_command("scalar z = 6*7"), 0);
  pump_events();
  EXPECT_EQ(shown(w), (std::vector<std::string>{"z=42"}));
  ASSERT_EQ(emulate_console_command("z = z/4"), 0);
  // Read without pumping: the sheet must be up to date when the command returns. 42 / 4 gives
  // 10.5.
  EXPECT_EQ(shown(w), (std::vector<std::string>{"z=10.5"}));
  ASSERT_EQ(emulate_console_command("delete z"), 0);
  EXPECT_EQ(sheet_rows(w), 0);
  // a function's own scalars are not listed while it runs, nor after
  ASSERT_EQ(emulate_console_command("function scalar f(scalar q)"), 0);
  ASSERT_EQ(emulate_console_command("scalar inner = q + 1"), 0);
  ASSERT_EQ(emulate_console_command("return inner"), 0);
  ASSERT_EQ(emulate_console_command("end function"), 0);
  // f(1) sets inner to 2 and returns it, so a leaked local would show as a second row, "inner=2",
  // beside r.
  ASSERT_EQ(emulate_console_command("scalar r = f(1)"), 0);
  EXPECT_EQ(shown(w), (std::vector<std::string>{"r=2"}));
}

TEST_F(ScalarsSheetTest, AScalarDefinedInTheFormulaDialogShowsInTheSheet) {
  ASSERT_NO_FATAL_FAILURE(use_csv(make_test_dir("sc") + "/x.csv", "x\n1\n2\n"));
  // No sheet is open yet, so the window found below was brought up by the dialog's run.
  ASSERT_EQ(scalars_sheet_window(), nullptr);
  ASSERT_EQ(genr_dialog_run("scalar s = 0.25", nullptr, nullptr), 0);
  pump_events();
  GtkWidget *w = scalars_sheet_window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(shown(w), (std::vector<std::string>{"s=0.25"}));
}

TEST_F(ScalarsSheetTest, AnEditAppliesOnlyItsOwnRow) {
  ASSERT_EQ(vemzo_scalar_add("a", 1.0 / 3), 0);
  ASSERT_EQ(vemzo_scalar_add("b", 2), 0);
  GtkWidget *w = open_sheet();
  ASSERT_NE(w, nullptr);
  // b changes where the sheet does not hear of it
  set_scalar_edit_callback(nullptr);
  // Row b still shows 2 while the library now holds 5; applying all rows on the next edit would
  // put the 2 back.
  ASSERT_EQ(vemzo_scalar_set_value("b", 5), 0);
  set_scalar_edit_callback(scalars_changed_callback);
  click_cell(w, 0, 1); // a's value
  GtkEntry *ed = GTK_ENTRY(gtk_window_get_focus(GTK_WINDOW(w)));
  ASSERT_TRUE(GTK_IS_ENTRY(ed));
  // The entry starts with the cell's old text, which has to go before the formula is typed. "=2*4"
  // is evaluated, and the cell then shows the result, not the formula.
  gtk_entry_set_text(ed, "");
  type_keys(w, "=2*4", GDK_KEY_Return);
  EXPECT_EQ(value_of("a"), 8);
  EXPECT_EQ(value_of("b"), 5) << "the stale row of b was applied too";
  EXPECT_EQ(cell_text(w, 0, 1), "8");
}

TEST_F(ScalarsSheetTest, RenamingARowAddsAScalarWithTheRowsExactValue) {
  ASSERT_EQ(vemzo_scalar_add("third", 1.0 / 3), 0);
  GtkWidget *w = open_sheet();
  ASSERT_NE(w, nullptr);
  click_cell(w, 0, 0);
  GtkEntry *ed = GTK_ENTRY(gtk_window_get_focus(GTK_WINDOW(w)));
  ASSERT_TRUE(GTK_IS_ENTRY(ed));
  gtk_entry_set_text(ed, "copy");
  send_key(w, GDK_KEY_Return);
  pump_events();
  const double third = 1.0 / 3;
  double copy = value_of("copy");
  // The cell's text, 0.333333333333333, reads back as a different double from 1.0 / 3, so equal
  // bits show that the copy did not pass through the text.
  EXPECT_EQ(std::memcmp(&copy, &third, sizeof copy), 0);
  EXPECT_EQ(value_of("third"), third); // the old one stays
}

TEST_F(ScalarsSheetTest, AddedRowWithANameAndNoValueIsMissing) {
  GtkWidget *w = open_sheet();
  ASSERT_NE(w, nullptr);
  GtkWidget *add = find_descendant(w, [](GtkWidget *x) { return GTK_IS_TOOL_BUTTON(x) != FALSE; });
  ASSERT_NE(add, nullptr);
  // A GtkToolButton is a container; the button that takes the click is its child.
  gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(add))));
  pump_events();
  ASSERT_EQ(sheet_rows(w), 1);
  type_keys(w, "k", GDK_KEY_Return); // the name cell is being edited already
  EXPECT_TRUE(vemzo_is_scalar("k"));
  // NaN alone would not prove that the scalar was stored, hence the check for its existence before
  // it.
  EXPECT_TRUE(std::isnan(value_of("k")));
  EXPECT_EQ(shown(w), (std::vector<std::string>{"k=nan"}));
}

TEST_F(ScalarsSheetTest, ARefusedNameIsEditedAgain) {
  ASSERT_EQ(vemzo_scalar_add("a", 1), 0);
  ASSERT_EQ(vemzo_scalar_add("b", 2), 0);
  GtkWidget *w = open_sheet();
  ASSERT_NE(w, nullptr);
  // Has to exist before the key press, since it gathers the texts of message boxes raised while it
  // is in scope.
  Boxes boxes;
  click_cell(w, 1, 0);
  GtkEntry *ed = GTK_ENTRY(gtk_window_get_focus(GTK_WINDOW(w)));
  ASSERT_TRUE(GTK_IS_ENTRY(ed));
  gtk_entry_set_text(ed, "a"); // taken
  send_key(w, GDK_KEY_Return);
  pump_until([&] { return !boxes.texts.empty(); });
  EXPECT_EQ(boxes.texts.size(), 1u);
  // The focus is looked up afresh because the entry from before the refusal may be gone. It still
  // offers the refused "a", while the cell underneath keeps "b".
  GtkWidget *again = gtk_window_get_focus(GTK_WINDOW(w));
  ASSERT_TRUE(GTK_IS_ENTRY(again));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(again)), "a");
  EXPECT_EQ(cell_text(w, 1, 0), "b");
  EXPECT_EQ(value_of("b"), 2);
}

TEST_F(ScalarsSheetTest, DeletingARowDeletesItsScalarOrKeepsTheRow) {
  ASSERT_EQ(vemzo_scalar_add("a", 1), 0);
  ASSERT_EQ(vemzo_scalar_add("b", 2), 0);
  GtkWidget *w = open_sheet();
  ASSERT_NE(w, nullptr);

  // A click in column 2 deletes the row. b then moves up to row 0, which is why the second
  // deletion clicks row 0 too.
  click_cell(w, 0, 2);
  EXPECT_FALSE(vemzo_is_scalar("a"));
  EXPECT_EQ(shown(w), (std::vector<std::string>{"b=2"}));

  // b goes behind the sheet's back: its delete fails and the row stays
  set_scalar_edit_callback(nullptr);
  ASSERT_EQ(user_var_delete_by_name("b", nullptr), 0);
  set_scalar_edit_callback(scalars_changed_callback);
  {
    Boxes boxes;
    click_cell(w, 0, 2);
    pump_until([&] { return !boxes.texts.empty(); });
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("b"), std::string::npos) << boxes.texts[0];
  }
  EXPECT_EQ(shown(w), (std::vector<std::string>{"b=2"}));

  // an unnamed new row just goes
  GtkWidget *add = find_descendant(w, [](GtkWidget *x) { return GTK_IS_TOOL_BUTTON(x) != FALSE; });
  ASSERT_NE(add, nullptr);
  gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(add))));
  pump_events();
  // Adding a row opens its name for editing. Escape ends that but leaves the row, so there are
  // two: the stale b and the unnamed one at row 1.
  send_key(w, GDK_KEY_Escape); // leave the new name empty
  pump_events();
  ASSERT_EQ(sheet_rows(w), 2);
  click_cell(w, 1, 2);
  EXPECT_EQ(sheet_rows(w), 1);
}

TEST_F(ScalarsSheetTest, ScreenshotOfTheScalarsSheet) {
  ASSERT_EQ(vemzo_scalar_add("alpha", 0.05), 0);
  ASSERT_EQ(vemzo_scalar_add("third", 1.0 / 3), 0);
  ASSERT_EQ(vemzo_scalar_add("missing", NAN), 0);
  ASSERT_EQ(vemzo_scalar_add("big", -INFINITY), 0);
  GtkWidget *w = open_sheet();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w)), "vemzo: scalars");
  gtk_window_move(GTK_WINDOW(w), 20, 20);
  pump_until([&] { return gtk_widget_get_mapped(w) != FALSE; });
  // The argument is in microseconds, so this waits a fifth of a second; it blocks, and no GTK
  // events are handled meanwhile.
  g_usleep(200000);
  EXPECT_FALSE(take_screenshot("scalars_sheet").empty());
}

} // namespace
