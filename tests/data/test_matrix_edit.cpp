// The matrix editor under Xvfb: which sheet or text a matrix opens in, the
// Fill and Transform menus against results worked out here, Save writing the
// working copy bit for bit, the closing question, and the "Matrix" dialog's
// command lines.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <vemzo/matrix.h>
#include <vemzo/uservar.h>

#include "core/editdlg.h"
#include "data/matrix_edit.h"
#include "commands/gui_exec.h"
#include "selector/selector.h"
#include <vemzo/strings.h>
#include "tests/core/dialog_driver.h"
#include "tests/data/sheet_driver.h"
#include "tests/data/user_vars_fixture.h"
#include "tests/support/message_boxes.h"
#include "tests/support/window_lookup.h"

namespace {

// A user matrix name of rows x cols with the values (column-major; empty:
// element (i, j) is 100 i + j).
Matrix *put_matrix(const char *name, int rows, int cols, std::vector<double> vals = {}) {
  // The store is column-major: element (i, j) sits at j * rows + i. In a 2 x 3 matrix element (1,
  // 2) is therefore val[5], and without vals it holds 102.
  Matrix *m = vemzo_matrix_alloc(rows, cols);
  for (int j = 0; j < cols; j++) {
    for (int i = 0; i < rows; i++) {
      // vals.at() throws when the list is shorter than rows x cols, so a wrongly sized test table
      // stops the test instead of reading past its end.
      m->val[j * rows + i] = vals.empty() ? 100.0 * i + j : vals.at(j * rows + i);
    }
  }
  // The matrix is handed to the user variable and not freed here. The caller gets the result of a
  // fresh lookup, so a store that failed shows up as a missing matrix and not as a pointer that
  // only looks right.
  EXPECT_EQ(user_var_add_or_replace(name, TYPE_MATRIX, m), 0);
  return get_matrix_by_name(name);
}

using MatrixEditTest = UserVarsTest;

TEST(MatrixTransforms, OfferedItemsFollowTheStructure) {
  // What a square matrix offers whenever it is neither zero nor the identity. The table adds the
  // rest by structure: Transpose where it would change something, so not for symmetric or diagonal
  // matrices, and Cholesky in the symmetric case alone.
  const int ALL_SQUARE = MT_FILL_IDENTITY | MT_SCALAR_MULT | MT_SCALAR_DIV | MT_XTX | MT_INVERT;
  struct Case {
    const char *what;
    int rows, cols;
    std::vector<double> vals; // by columns
    int structure;
    int offered;
  } cases[] = {
      {"2 x 3",
       2,
       3,
       {1, 2, 3, 4, 5, 6},
       MAT_NOT_SQUARE,
       MT_SCALAR_MULT | MT_SCALAR_DIV | MT_XTX | MT_TRANSPOSE},
      {"square", 2, 2, {1, 3, 2, 4}, MAT_SQUARE, ALL_SQUARE | MT_TRANSPOSE},
      {"lower triangular", 2, 2, {1, 3, 0, 4}, MAT_LOWER_TRIANGULAR, ALL_SQUARE | MT_TRANSPOSE},
      {"upper triangular", 2, 2, {1, 0, 2, 4}, MAT_UPPER_TRIANGULAR, ALL_SQUARE | MT_TRANSPOSE},
      {"symmetric", 2, 2, {2, 1, 1, 2}, MAT_SYMMETRIC, ALL_SQUARE | MT_CHOLESKY},
      {"diagonal", 2, 2, {2, 0, 0, 3}, MAT_DIAGONAL, ALL_SQUARE},
      {"identity",
       2,
       2,
       {1, 0, 0, 1},
       MAT_IDENTITY,
       MT_FILL_IDENTITY | MT_SCALAR_MULT | MT_SCALAR_DIV},
      // all zeros: nothing to scale, invert or factor; X'X of a 2 x 3 is still offered
      {"zero square", 2, 2, {0, 0, 0, 0}, MAT_DIAGONAL, MT_FILL_IDENTITY},
      {"zero 2 x 3", 2, 3, {0, 0, 0, 0, 0, 0}, MAT_NOT_SQUARE, MT_XTX | MT_TRANSPOSE},
  };
  for (const Case &c : cases) {
    Matrix *m = vemzo_matrix_alloc(c.rows, c.cols);
    std::copy(c.vals.begin(), c.vals.end(), m->val);
    // The structure is checked before the menu mask, so a failure tells whether the classification
    // or the choice of items went wrong. The values go by columns: {1, 3, 0, 4} has its 0 at row
    // 1, column 2, above the diagonal, hence lower triangular.
    EXPECT_EQ(vemzo_matrix_get_structure(m), c.structure) << c.what;
    EXPECT_EQ(matrix_ok_transforms(m), c.offered) << c.what;
    vemzo_matrix_free(m);
  }
}

// The numbers of a text window's matrix lines: one vector per line below
// the heading.
std::vector<std::vector<double>> printed_rows(const std::string &text) {
  // Each line is read up to the first thing that is not a number, and a line that yields none,
  // such as a blank one, adds no row. The size of the result is therefore the count of matrix rows
  // printed.
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line); // the heading
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<double> r;
    double x;
    while (ls >> x) {
      r.push_back(x);
    }
    if (!r.empty()) {
      rows.push_back(r);
    }
  }
  return rows;
}

// 200 x 180 is exactly 36000 cells and still gets a sheet; one more column makes 36200 and gets
// text. The other two cases have one side shorter than 50, so the submatrix shown is cut in one
// direction only, and a single row gets a heading of its own.
TEST_F(MatrixEditTest, OpensASheetUpTo36000CellsAndTextBeyond) {
  struct Case {
    int rows, cols;
    bool sheet;
    const char *heading;
    size_t shown_rows, shown_cols;
  } cases[] = {
      {200, 180, true, nullptr, 200, 180},
      {200, 181, false, "M is 200 x 181; showing north-west 50 x 50 submatrix", 50, 50},
      {30, 2000, false, "M is 30 x 2000; showing north-west 30 x 50 submatrix", 30, 50},
      {1, 40000, false, "M is 1 x 40000; showing the first 50 elements", 1, 50},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
    put_matrix("M", c.rows, c.cols);
    edit_or_view_matrix("M", nullptr);
    // The windows are looked up only after the pending events have run.
    pump_events();
    GtkWidget *sheet = matrix_sheet_for_name("M");
    ViewerWindow *text = window_titled("vemzo: matrix M");
    if (c.sheet) {
      ASSERT_NE(sheet, nullptr);
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(sheet_rows(sheet), c.rows);
      // The view has one column more than the matrix, in front of the values. View column k thus
      // shows matrix column k - 1, while rows count from 0 in both, so cell (199, 179) is element
      // (199, 178).
      EXPECT_EQ(gtk_tree_view_get_n_columns(sheet_view(sheet)), static_cast<unsigned>(c.cols) + 1);
      EXPECT_EQ(cell_text(sheet, 199, 179), "20078"); // 100 * 199 + 178
    } else {
      EXPECT_EQ(sheet, nullptr);
      ASSERT_NE(text, nullptr);
      std::string t = window_text(text);
      EXPECT_EQ(t.substr(0, t.find('\n')), c.heading);
      auto rows = printed_rows(t);
      ASSERT_EQ(rows.size(), c.shown_rows);
      for (size_t i = 0; i < rows.size(); i++) {
        ASSERT_EQ(rows[i].size(), c.shown_cols) << "line " << i;
        // With the default values of put_matrix, row i ends in 100 i + 49 when 50 columns are
        // shown. A wrong corner or swapped indices would give another number.
        EXPECT_EQ(rows[i].back(), 100.0 * i + (c.shown_cols - 1)); // the corner's last column
      }
    }
    // Each round uses the name M again, so a window left open would be found by the next round's
    // lookups.
    close_other_windows();
  }
}

TEST_F(MatrixEditTest, UnknownNameIsAnError) {
  // Boxes has to exist before the call that fails, because it collects the texts of the message
  // boxes that appear while it is alive.
  Boxes boxes;
  edit_or_view_matrix("nosuch", nullptr);
  pump_until([&] { return !boxes.texts.empty(); });
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Couldn't open 'nosuch'");
}

TEST_F(MatrixEditTest, EditingOpensTheOneSheetOfAMatrix) {
  put_matrix("A", 2, 2);
  edit_or_view_matrix("A", nullptr);
  GtkWidget *first = matrix_sheet_for_name("A");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(first)), "vemzo: A");
  // The second call for the same name must lead to the sheet already open. Two sheets would mean
  // two working copies, and the later Save would overwrite the earlier one.
  edit_or_view_matrix("A", nullptr);
  GList *tops = gtk_window_list_toplevels();
  int sheets = 0;
  for (GList *l = tops; l != nullptr; l = l->next) {
    // matrix_sheet_working_copy gives null for a window that is not a matrix sheet, so the sum
    // counts just the sheets among all toplevel windows.
    sheets += matrix_sheet_working_copy(GTK_WIDGET(l->data)) != nullptr;
  }
  // GTK hands over the list but not the windows in it, so only the list is freed.
  g_list_free(tops);
  EXPECT_EQ(sheets, 1);
}

// Values that need all 17 significant digits, and some that print oddly.
const std::vector<double> precise = {0.1 + 0.2, 1.0 / 3,  M_PI * 1e-7, 4.9406564584124654e-324,
                                     -2.0 / 7,  1e300 / 7};

TEST_F(MatrixEditTest, SaveWritesTheWorkingCopyBitForBit) {
  // um is kept to show later that Save writes into this very matrix and does not put a new one in
  // its place.
  Matrix *um = put_matrix("P", 3, 2, precise);
  ASSERT_NE(um, nullptr);
  edit_or_view_matrix("P", nullptr);
  GtkWidget *sheet = matrix_sheet_for_name("P");
  ASSERT_NE(sheet, nullptr);

  // a display of 3 significant figures: the cells show rounded values
  on_next_dialog([](GtkWidget *dlg) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(g_object_get_data(G_OBJECT(dlg), "show")), TRUE);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(g_object_get_data(G_OBJECT(dlg), "spin")), 3);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  // The handler above is set first, because this action is what opens the format dialog.
  ASSERT_TRUE(activate_menu_action(sheet, "ViewFmt"));
  EXPECT_EQ(cell_text(sheet, 0, 1), "0.3");
  EXPECT_EQ(cell_text(sheet, 1, 1), "0.333");

  // Enter on a cell showing a rounded value leaves the value alone
  click_cell(sheet, 1, 1);
  ASSERT_TRUE(GTK_IS_ENTRY(gtk_window_get_focus(GTK_WINDOW(sheet))));
  // If Enter stored the text of the cell, 1/3 would become 0.333 here and the comparison of bits
  // at the end would fail for element 1.
  send_key(sheet, GDK_KEY_Return);
  pump_events();

  // one cell typed in: row 3, column 2
  click_cell(sheet, 2, 2);
  GtkEntry *ed = GTK_ENTRY(gtk_window_get_focus(GTK_WINDOW(sheet)));
  ASSERT_TRUE(GTK_IS_ENTRY(ed));
  // The entry is emptied first, so that the typed 5 becomes the whole text and is not added to the
  // number shown.
  gtk_entry_set_text(ed, "");
  type_keys(sheet, "5", GDK_KEY_Return);
  EXPECT_EQ(cell_text(sheet, 2, 2), "5");

  gtk_button_clicked(GTK_BUTTON(find_button(sheet, "_Save")));
  pump_events();
  // This has to hold before um is read below: had Save replaced the matrix, um could point to
  // freed memory.
  ASSERT_EQ(get_matrix_by_name("P"), um); // the user matrix itself took the values
  std::vector<double> want = precise;
  // Row 3, column 2 of a matrix with 3 rows is element 1 * 3 + 2 = 5, the only one that may differ
  // from the start.
  want[5] = 5;
  for (size_t k = 0; k < want.size(); k++) {
    // The bytes are compared, not the values, since == also accepts a zero of the other sign. A
    // trip through printed text with too few digits would show up here.
    EXPECT_EQ(std::memcmp(&um->val[k], &want[k], sizeof(double)), 0)
        << "element " << k << ": " << um->val[k] << " vs " << want[k];
  }
}

TEST_F(MatrixEditTest, TypingMovesDownThenToTheNextColumn) {
  put_matrix("T", 2, 2, {0, 0, 0, 0});
  edit_or_view_matrix("T", nullptr);
  GtkWidget *sheet = matrix_sheet_for_name("T");
  ASSERT_NE(sheet, nullptr);
  auto cursor_at = [sheet](int want_row, int want_col) {
    // Both start at -1, which matches no cell, so a sheet without a cursor fails the check.
    int row = -1;
    int col = -1;
    cursor_of(sheet, &row, &col);
    return row == want_row && col == want_col;
  };
  ASSERT_TRUE(cursor_at(0, 1));
  type_keys(sheet, "7", GDK_KEY_Return);
  // Return stores the text and moves down one row.
  EXPECT_TRUE(cursor_at(1, 1));
  type_keys(sheet, "-2.5", GDK_KEY_Return); // the last row: on to the next column
  // From the last row Return goes to the next column but stays on that row; it does not jump back
  // to the top.
  EXPECT_TRUE(cursor_at(1, 2));
  // Up ends the edit as Return does, storing the 9 before it moves. The cursor was at row 2,
  // column 2, which is element 1 * 2 + 1 = 3.
  type_keys(sheet, "9", GDK_KEY_Up);
  EXPECT_TRUE(cursor_at(0, 2));
  const Matrix *w = matrix_sheet_working_copy(sheet);
  EXPECT_EQ(w->val[0], 7);
  EXPECT_EQ(w->val[1], -2.5);
  EXPECT_EQ(w->val[3], 9);
  EXPECT_EQ(get_matrix_by_name("T")->val[0], 0); // not saved yet
}

TEST_F(MatrixEditTest, APointTypedUnderADecimalCommaIsTheComma) {
  // The name is copied into a string because setlocale returns storage that a later call may
  // overwrite. A failed setlocale changes nothing, so the early exit below has no locale to put
  // back.
  const std::string old = setlocale(LC_NUMERIC, nullptr);
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    FAIL() << "the de_DE.UTF-8 locale is missing";
  }
  put_matrix("D", 1, 2, {0.25, 2});
  edit_or_view_matrix("D", nullptr);
  GtkWidget *sheet = matrix_sheet_for_name("D");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(cell_text(sheet, 0, 1), "0,25");
  // The point is typed on purpose: it must be taken as the decimal comma, giving 1.5. The next
  // value is typed with a real comma, so both ways of writing are covered in one locale.
  type_keys(sheet, "1.5", GDK_KEY_Return);
  send_key(sheet, GDK_KEY_Right);
  type_keys(sheet, "-2,75", GDK_KEY_Return);
  const Matrix *w = matrix_sheet_working_copy(sheet);
  EXPECT_EQ(w->val[0], 1.5);
  EXPECT_EQ(w->val[1], -2.75);
  EXPECT_EQ(cell_text(sheet, 0, 1), "1,5");
  // The sheet is closed while the comma locale is still in force, and only then is the old locale
  // restored for the tests that follow.
  close_other_windows();
  setlocale(LC_NUMERIC, old.c_str());
}

TEST_F(MatrixEditTest, WhatATypedTextStores) {
  struct Case {
    const char *typed;
    double value; // NaN: missing
    const char *shown;
  } cases[] = {{"na", NAN, "nan"}, {"NA", NAN, "nan"},  {"1e3", 1000, "1000"},
               {"-0", 0, "0"},     {"0.1", 0.1, "0.1"}, {"-1.25e-7", -1.25e-7, "-1.25e-07"}};
  // One cell serves all the cases, each overwriting the value of the one before. The first case
  // stores a missing value over the 3.
  put_matrix("W", 1, 1, {3});
  edit_or_view_matrix("W", nullptr);
  GtkWidget *sheet = matrix_sheet_for_name("W");
  ASSERT_NE(sheet, nullptr);
  for (const Case &c : cases) {
    // Return ended the last edit, so the cell is clicked again each round to get a new entry with
    // the focus.
    click_cell(sheet, 0, 1);
    GtkEntry *ed = GTK_ENTRY(gtk_window_get_focus(GTK_WINDOW(sheet)));
    ASSERT_TRUE(GTK_IS_ENTRY(ed)) << c.typed;
    gtk_entry_set_text(ed, c.typed);
    send_key(sheet, GDK_KEY_Return);
    pump_events();
    const double x = matrix_sheet_working_copy(sheet)->val[0];
    // NaN is not equal to itself, so a missing value needs its own test; EXPECT_EQ would fail even
    // on the right result.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(x)) << c.typed;
    } else {
      EXPECT_EQ(x, c.value) << c.typed;
    }
    EXPECT_EQ(cell_text(sheet, 0, 1), c.shown) << c.typed;
  }
}

TEST_F(MatrixEditTest, InvalidNumberKeepsTheCell) {
  put_matrix("V", 1, 2, {1, 2});
  edit_or_view_matrix("V", nullptr);
  GtkWidget *sheet = matrix_sheet_for_name("V");
  ASSERT_NE(sheet, nullptr);
  Boxes boxes;
  type_keys(sheet, "1.2.3", GDK_KEY_Return);
  pump_until([&] { return !boxes.texts.empty(); });
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("not a valid number"), std::string::npos) << boxes.texts[0];
  EXPECT_EQ(cell_text(sheet, 0, 1), "1");
  EXPECT_EQ(matrix_sheet_working_copy(sheet)->val[0], 1);
  // Save being greyed shows that the rejected text did not mark the sheet as changed. The cell's
  // text and the stored value are checked separately, as either could change without the other.
  EXPECT_FALSE(gtk_widget_is_sensitive(find_button(sheet, "_Save")));
}

TEST_F(MatrixEditTest, TransformsFromTheMenusActOnTheWorkingCopy) {
  // X = [1 2; 3 4; 5 6]: X'X = [35 44; 44 56], its inverse [56 -44; -44 35] / 24
  put_matrix("X", 3, 2, {1, 3, 5, 2, 4, 6});
  edit_or_view_matrix("X", nullptr);
  GtkWidget *sheet = matrix_sheet_for_name("X");
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(menu_action_sensitive(sheet, "FillIdentity")); // not square
  // Only a square matrix has an inverse, and X is 3 x 2. After X'X the sheet is 2 x 2 and the
  // menus must follow.
  EXPECT_FALSE(menu_action_sensitive(sheet, "Invert"));

  ASSERT_TRUE(activate_menu_action(sheet, "XTX"));
  // The working copy is fetched again after each transform, so the checks do not rely on an
  // earlier pointer outliving the change of shape from 3 x 2 to 2 x 2.
  const Matrix *w = matrix_sheet_working_copy(sheet);
  ASSERT_EQ(w->rows, 2);
  ASSERT_EQ(w->cols, 2);
  EXPECT_EQ(std::vector<double>(w->val, w->val + 4), (std::vector<double>{35, 44, 44, 56}));
  EXPECT_EQ(sheet_rows(sheet), 2);
  // Two matrix columns and the leading one. The sheet must have dropped or rebuilt its view
  // columns to fit the new shape, and the titles below must count from 1 again.
  EXPECT_EQ(gtk_tree_view_get_n_columns(sheet_view(sheet)), 3u);
  EXPECT_EQ(column_title(sheet, 1), "1");
  EXPECT_EQ(column_title(sheet, 2), "2");
  EXPECT_EQ(cell_text(sheet, 1, 2), "56");
  EXPECT_TRUE(menu_action_sensitive(sheet, "Cholesky")); // symmetric now
  EXPECT_FALSE(menu_action_sensitive(sheet, "Transpose"));

  ASSERT_TRUE(activate_menu_action(sheet, "Invert"));
  w = matrix_sheet_working_copy(sheet);
  // The determinant is 35 * 56 - 44 * 44 = 1960 - 1936 = 24. Inverting rounds, so the comparison
  // allows 1e-12.
  const double inv[] = {56.0 / 24, -44.0 / 24, -44.0 / 24, 35.0 / 24};
  for (int k = 0; k < 4; k++) {
    EXPECT_NEAR(w->val[k], inv[k], 1e-12) << k;
  }

  ASSERT_TRUE(activate_menu_action(sheet, "Cholesky"));
  w = matrix_sheet_working_copy(sheet);
  // The lower factor L with L L' equal to the inverse, worked out by hand: l11 is about 1.5275,
  // l21 about -1.2002 and l22 = sqrt(1/56), about 0.1336.
  const double l11 = std::sqrt(inv[0]);
  const double l21 = inv[1] / l11;
  const double l22 = std::sqrt(inv[3] - l21 * l21);
  EXPECT_NEAR(w->val[0], l11, 1e-12);
  EXPECT_NEAR(w->val[1], l21, 1e-12);
  // Element 2 is row 1, column 2, above the diagonal. It must be exactly 0 and not what the
  // symmetric matrix had there.
  EXPECT_EQ(w->val[2], 0.0);
  EXPECT_NEAR(w->val[3], l22, 1e-12);
  EXPECT_EQ(cell_text(sheet, 0, 2), "0");

  on_next_dialog([](GtkWidget *dlg) {
    GtkWidget *entry = find_descendant(dlg, [](GtkWidget *x) { return GTK_IS_ENTRY(x) != FALSE; });
    gtk_entry_set_text(GTK_ENTRY(entry), "2.5");
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  ASSERT_TRUE(activate_menu_action(sheet, "ScalarMult"));
  // The scalar acts on the factor left by Cholesky, not on the matrix first opened: the transforms
  // build on one another, so their order in this test matters.
  EXPECT_NEAR(matrix_sheet_working_copy(sheet)->val[3], 2.5 * l22, 1e-12);

  ASSERT_TRUE(activate_menu_action(sheet, "FillIdentity"));
  w = matrix_sheet_working_copy(sheet);
  EXPECT_EQ(std::vector<double>(w->val, w->val + 4), (std::vector<double>{1, 0, 0, 1}));
  EXPECT_FALSE(menu_action_sensitive(sheet, "Invert")); // the identity is its own inverse

  ASSERT_TRUE(activate_menu_action(sheet, "FillUniform"));
  w = matrix_sheet_working_copy(sheet);
  for (int k = 0; k < 4; k++) {
    EXPECT_GE(w->val[k], 0.0);
    EXPECT_LT(w->val[k], 1.0);
  }
  // Two equal draws are so unlikely that equality would mean a constant fill.
  EXPECT_NE(w->val[0], w->val[1]);
  // A copy, since the division below changes the working copy and the old draws are needed to
  // compare with.
  const std::vector<double> uniform(w->val, w->val + 4);

  on_next_dialog([](GtkWidget *dlg) {
    GtkWidget *entry = find_descendant(dlg, [](GtkWidget *x) { return GTK_IS_ENTRY(x) != FALSE; });
    gtk_entry_set_text(GTK_ENTRY(entry), "4");
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  ASSERT_TRUE(activate_menu_action(sheet, "ScalarDiv"));
  w = matrix_sheet_working_copy(sheet);
  for (int k = 0; k < 4; k++) {
    // Dividing by 4 only lowers the binary exponent, so the result is exact and needs no
    // tolerance.
    EXPECT_EQ(w->val[k], uniform[k] / 4) << k;
  }

  // normal draws replace the values
  ASSERT_TRUE(activate_menu_action(sheet, "FillNormal"));
  w = matrix_sheet_working_copy(sheet);
  EXPECT_TRUE(std::isfinite(w->val[0]));
  EXPECT_NE(w->val[0], uniform[0] / 4);

  // none of it reached the user matrix
  const Matrix *um = get_matrix_by_name("X");
  // Save was not pressed, so the user matrix must still be 3 x 2 with its last element 6, whatever
  // the sheet holds by now.
  EXPECT_EQ(um->rows, 3);
  EXPECT_EQ(um->val[5], 6);
}

TEST_F(MatrixEditTest, AFailedTransformLeavesTheSheet) {
  // The determinant is 1 * 4 - 2 * 2 = 0. The matrix is symmetric and not zero, so Invert is still
  // offered and the failure comes only when it runs.
  put_matrix("S", 2, 2, {1, 2, 2, 4}); // singular
  edit_or_view_matrix("S", nullptr);
  GtkWidget *sheet = matrix_sheet_for_name("S");
  ASSERT_NE(sheet, nullptr);
  Boxes boxes;
  ASSERT_TRUE(activate_menu_action(sheet, "Invert"));
  pump_until([&] { return !boxes.texts.empty(); });
  EXPECT_EQ(boxes.texts.size(), 1u);
  const Matrix *w = matrix_sheet_working_copy(sheet);
  EXPECT_EQ(std::vector<double>(w->val, w->val + 4), (std::vector<double>{1, 2, 2, 4}));
  // A failed transform must not count as a change, or the sheet would offer to save what is
  // already stored.
  EXPECT_FALSE(gtk_widget_is_sensitive(find_button(sheet, "_Save")));
}

TEST_F(MatrixEditTest, SavingATransposeReshapesTheUserMatrixInPlace) {
  // By columns this is [1 2 3; 4 5 6]. Its transpose has the columns 1 2 3 and 4 5 6, so the saved
  // store reads 1 to 6 in order.
  Matrix *um = put_matrix("R", 2, 3, {1, 4, 2, 5, 3, 6});
  edit_or_view_matrix("R", nullptr);
  GtkWidget *sheet = matrix_sheet_for_name("R");
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(activate_menu_action(sheet, "Transpose"));
  gtk_button_clicked(GTK_BUTTON(find_button(sheet, "_Save")));
  pump_events();
  // The same pointer with a new shape: rows, columns and values all change inside the existing
  // matrix, so whoever holds um still sees the current contents.
  ASSERT_EQ(get_matrix_by_name("R"), um);
  EXPECT_EQ(um->rows, 3);
  EXPECT_EQ(um->cols, 2);
  EXPECT_EQ(std::vector<double>(um->val, um->val + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST_F(MatrixEditTest, RenamedColumnsAreAttachedAtSave) {
  put_matrix("C", 2, 2);
  edit_or_view_matrix("C", nullptr);
  GtkWidget *sheet = matrix_sheet_for_name("C");
  ASSERT_NE(sheet, nullptr);
  on_next_dialog([](GtkWidget *dlg) {
    GtkWidget *entry = find_descendant(dlg, [](GtkWidget *x) { return GTK_IS_ENTRY(x) != FALSE; });
    gtk_entry_set_text(GTK_ENTRY(entry), "income_per_head");
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  // Clicking a column's heading asks for its name. View column 2 is matrix column 1, because of
  // the leading column.
  g_signal_emit_by_name(gtk_tree_view_get_column(sheet_view(sheet), 2), "clicked");
  // The title is read only after the edit dialog has gone, as open_edit_dialog being null shows.
  pump_until([] { return open_edit_dialog == nullptr; });
  EXPECT_EQ(column_title(sheet, 2), "income_per_h"); // 12 characters
  gtk_button_clicked(GTK_BUTTON(find_button(sheet, "_Save")));
  pump_events();
  const Matrix *um = get_matrix_by_name("C");
  ASSERT_NE(vemzo_matrix_get_colnames(um), nullptr);
  // Renaming one column attaches names to both: the one left alone is saved with the number it had
  // as its title.
  EXPECT_STREQ(vemzo_matrix_get_colname(um, 0), "1");
  EXPECT_STREQ(vemzo_matrix_get_colname(um, 1), "income_per_h");
}

TEST_F(MatrixEditTest, SaveAsStoresACopyUnderTheNewName) {
  put_matrix("A", 1, 2, {1, 2});
  edit_or_view_matrix("A", nullptr);
  GtkWidget *sheet = matrix_sheet_for_name("A");
  ASSERT_NE(sheet, nullptr);
  // This edit is not saved to A first, so it must turn up in B alone.
  type_keys(sheet, "8", GDK_KEY_Return);
  on_next_dialog([](GtkWidget *dlg) {
    GtkWidget *entry = find_descendant(dlg, [](GtkWidget *x) { return GTK_IS_ENTRY(x) != FALSE; });
    gtk_entry_set_text(GTK_ENTRY(entry), "B");
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  gtk_button_clicked(GTK_BUTTON(find_button(sheet, "Save _as")));
  pump_events();
  ASSERT_NE(get_matrix_by_name("B"), nullptr);
  EXPECT_EQ(get_matrix_by_name("B")->val[0], 8);
  EXPECT_EQ(get_matrix_by_name("A")->val[0], 1); // the old one keeps its saved contents
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(sheet)), "vemzo: B");
  // The sheet does not stay with A: the same window now belongs to B, with nothing left to save.
  EXPECT_EQ(matrix_sheet_for_name("B"), sheet);
  EXPECT_FALSE(gtk_widget_is_sensitive(find_button(sheet, "_Save")));
}

TEST_F(MatrixEditTest, SaveFollowsAMatrixRenamedMeanwhile) {
  put_matrix("Old", 1, 2, {1, 2});
  edit_or_view_matrix("Old", nullptr);
  GtkWidget *sheet = matrix_sheet_for_name("Old");
  ASSERT_NE(sheet, nullptr);
  type_keys(sheet, "5", GDK_KEY_Return);
  // The rename happens behind the open sheet's back. The edit typed before it must go to the
  // matrix under its new name.
  ASSERT_EQ(user_var_set_name(get_user_var_by_name("Old"), "New"), 0);
  gtk_button_clicked(GTK_BUTTON(find_button(sheet, "_Save")));
  pump_events();
  // Type 0 means no such variable. Saving under the name the sheet was opened with would create
  // Old again beside New.
  EXPECT_EQ(user_var_get_type_by_name("Old"), 0) << "the old name came back";
  ASSERT_NE(get_matrix_by_name("New"), nullptr);
  EXPECT_EQ(get_matrix_by_name("New")->val[0], 5);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(sheet)), "vemzo: New");
}

TEST_F(MatrixEditTest, YesToSaveChangesClosesOnlyWhenTheSaveWorked) {
  put_matrix("Q", 1, 2, {1, 2});
  edit_or_view_matrix("Q", nullptr);
  GtkWidget *sheet = matrix_sheet_for_name("Q");
  ASSERT_NE(sheet, nullptr);
  // GObject sets the variable to null when the window is destroyed, so from here on a null sheet
  // means it has closed. Without this the later checks would touch a dead window.
  g_object_add_weak_pointer(G_OBJECT(sheet), reinterpret_cast<gpointer *>(&sheet));
  type_keys(sheet, "3", GDK_KEY_Return);

  // meanwhile a command made Q a scalar: saving would destroy it
  auto *x = g_new(double, 1);
  *x = 42;
  ASSERT_EQ(user_var_add_or_replace("Q", TYPE_SCALAR, x), 0);
  std::string question;
  Boxes boxes;
  // The answer has to be prepared before Close is clicked, since the click brings up the question.
  answer_next_question(GTK_RESPONSE_ACCEPT, &question);
  gtk_button_clicked(GTK_BUTTON(find_button(sheet, "_Close")));
  pump_until([&] { return !boxes.texts.empty(); });
  // rfind with start position 0 can match only at the very beginning, so this tests that the
  // question starts with these words.
  EXPECT_EQ(question.rfind("Save changes?", 0), 0u) << question;
  ASSERT_EQ(boxes.texts.size(), 1u);
  ASSERT_NE(sheet, nullptr) << "the sheet closed although nothing was saved";
  int err = 0;
  // The scalar must survive the failed save.
  EXPECT_EQ(vemzo_scalar_get_value("Q", &err), 42);

  // with the matrix back, Yes saves and closes
  put_matrix("Q", 1, 2, {1, 2});
  answer_next_question(GTK_RESPONSE_ACCEPT, &question);
  gtk_button_clicked(GTK_BUTTON(find_button(sheet, "_Close")));
  pump_until([&] { return sheet == nullptr; });
  EXPECT_EQ(sheet, nullptr);
  EXPECT_EQ(get_matrix_by_name("Q")->val[0], 3);
}

// The "Matrix" dialog, driven: name, route and its entries, then OK.
void answer_matrix_dialog(const char *name, const char *route, const char *text, int rows = 2,
                          int cols = 2) {
  // The handler runs after this function has returned, so it copies the arguments. The strings are
  // copied as pointers only and must live until the dialog has been answered.
  on_next_dialog([=](GtkWidget *dlg) {
    auto part = [dlg](const char *key) {
      return static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(dlg), key));
    };
    gtk_entry_set_text(GTK_ENTRY(part("name")), name);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(part(route)), TRUE);
    // route is the key of a radio button and decides which entries are filled. For "series" text,
    // rows and cols are ignored.
    if (std::string(route) == "numeric") {
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(part("rows")), rows);
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(part("cols")), cols);
      gtk_entry_set_text(GTK_ENTRY(part("fill")), text);
    } else if (std::string(route) == "formula-radio") {
      gtk_entry_set_text(GTK_ENTRY(part("formula")), text);
    }
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
}

TEST_F(MatrixEditTest, NewMatrixDialogRunsAndLogsItsLine) {
  struct Case {
    const char *name;
    const char *route;
    const char *text;
    int rows, cols;
    const char *line;
    std::vector<double> values;
    bool sheet;
  } cases[] = {
      {"A", "numeric", "0.1", 2, 3, "matrix A = zeros(2,3) + 0.1", std::vector<double>(6, 0.1),
       true},
      {"B", "numeric", "na", 2, 2, "matrix B = ones(2,2) * 0/0", std::vector<double>(4, NAN), true},
      {"C", "formula-radio", "{1,2;3,4}", 0, 0, "matrix C = {1,2;3,4}", {1, 3, 2, 4}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // The command log is cleared each round, so a line found below was written by this round.
    free_command_stack();
    answer_matrix_dialog(c.name, c.route, c.text, c.rows, c.cols);
    gui_new_matrix(nullptr);
    pump_events();
    const Matrix *m = get_matrix_by_name(c.name);
    ASSERT_NE(m, nullptr);
    // Only the product of the dimensions is compared, because the formula case gives no rows and
    // cols of its own and has 0 in the table.
    ASSERT_EQ(static_cast<size_t>(m->rows * m->cols), c.values.size());
    for (size_t k = 0; k < c.values.size(); k++) {
      if (std::isnan(c.values[k])) {
        EXPECT_TRUE(std::isnan(m->val[k]));
      } else {
        EXPECT_EQ(m->val[k], c.values[k]);
      }
    }
    // The newline ends the match, so a longer number or formula with the same beginning is not
    // accepted.
    EXPECT_NE(log_text().find(std::string(c.line) + "\n"), std::string::npos) << log_text();
    // The numeric route opens a sheet to fill in the values; a formula has already set them and
    // opens none.
    EXPECT_EQ(matrix_sheet_for_name(c.name) != nullptr, c.sheet);
    close_other_windows();
  }
}

TEST_F(MatrixEditTest, NewMatrixDialogRefusals) {
  // no name, then an empty formula: each keeps the dialog open with its message
  Boxes boxes;
  bool kept_after_name = false;
  bool kept_after_formula = false;
  // One handler tries both refusals on the same dialog. It writes to locals of the test by
  // reference, which are read once gui_new_matrix has returned.
  on_next_dialog([&](GtkWidget *dlg) {
    auto part = [dlg](const char *key) {
      return static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(dlg), key));
    };
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
    pump_until([&] { return boxes.texts.size() == 1; });
    // A dialog that is still mapped after the message was not closed by OK, so the user can
    // correct the entry.
    kept_after_name = gtk_widget_get_mapped(dlg);
    gtk_entry_set_text(GTK_ENTRY(part("name")), "F");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(part("formula-radio")), TRUE);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
    pump_until([&] { return boxes.texts.size() == 2; });
    kept_after_formula = gtk_widget_get_mapped(dlg);
    // The dialog is still open after two refusals, so it is destroyed here; gui_new_matrix must
    // then end without making or logging F.
    gtk_widget_destroy(dlg);
  });
  gui_new_matrix(nullptr);
  EXPECT_TRUE(kept_after_name);
  EXPECT_TRUE(kept_after_formula);
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[0], "You must give the matrix a name");
  EXPECT_EQ(boxes.texts[1], "The matrix formula is empty");
  EXPECT_EQ(get_matrix_by_name("F"), nullptr);
  EXPECT_EQ(log_text().find("matrix F"), std::string::npos);
}

TEST_F(MatrixEditTest, AFormulaThatFailsIsShownAndNotLogged) {
  Boxes boxes;
  answer_matrix_dialog("G", "formula-radio", "nosuchfunc(3)");
  gui_new_matrix(nullptr);
  pump_until([&] { return !boxes.texts.empty(); });
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("nosuchfunc"), std::string::npos) << boxes.texts[0];
  EXPECT_EQ(user_var_get_type_by_name("G"), 0);
  // Only commands that worked belong in the log, since it is meant to be run again.
  EXPECT_EQ(log_text().find("matrix G"), std::string::npos) << log_text();
}

TEST_F(MatrixEditTest, AnEmptyMatrixOpensTheDialogForItsName) {
  // A matrix without elements has nothing a sheet could show, so editing it goes to the dialog
  // that gives it a size.
  Matrix *e = vemzo_null_matrix_new();
  ASSERT_EQ(user_var_add_or_replace("E", TYPE_MATRIX, e), 0);
  bool name_fixed = false;
  on_next_dialog([&](GtkWidget *dlg) {
    GtkWidget *name = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(dlg), "name"));
    name_fixed =
        std::string(gtk_entry_get_text(GTK_ENTRY(name))) == "E" && !gtk_widget_is_sensitive(name);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(g_object_get_data(G_OBJECT(dlg), "numeric")),
                                 TRUE);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  edit_or_view_matrix("E", nullptr);
  pump_events();
  EXPECT_TRUE(name_fixed);
  const Matrix *m = get_matrix_by_name("E");
  ASSERT_NE(m, nullptr);
  // The handler leaves the size alone, so 2 x 2 is what the dialog starts with.
  EXPECT_EQ(m->rows, 2);
  EXPECT_EQ(m->cols, 2);
  EXPECT_NE(matrix_sheet_for_name("E"), nullptr);
}

TEST_F(MatrixEditTest, NewMatrixFromSeriesRunsTheLoggedLine) {
  ASSERT_NO_FATAL_FAILURE(
      use_csv(make_test_dir("mx") + "/xy.csv", "x,y\n1,10\n2,NA\n3,30\n4,40\n"));
  // y is made the selected series, and the second handler below only confirms what the choice
  // dialog offers. The logged {y} depends on this.
  selector_set_varnum(current_series_index(dataset, "y"));
  bool series_first = false;
  bool timed_out = false;
  answer_matrix_dialog("M", "series", "");
  // Two dialogs follow one another, so two handlers are set up in advance: the first answers the
  // Matrix dialog, this one the choice of series.
  on_next_dialog(
      [&](GtkWidget *dlg) {
        // the series choice comes after the Matrix dialog has gone
        series_first = std::string(gtk_window_get_title(GTK_WINDOW(dlg))) != "Matrix";
        // The button is looked up by its stock name first and by its plain label otherwise, since
        // the dialog may have either.
        GtkWidget *ok = find_button(dlg, "gtk-ok");
        gtk_button_clicked(GTK_BUTTON(ok != nullptr ? ok : find_button(dlg, "_OK")));
      },
      &timed_out, nullptr, 8000);
  gui_new_matrix(nullptr);
  pump_events();
  EXPECT_FALSE(timed_out);
  EXPECT_TRUE(series_first);
  const Matrix *m = get_matrix_by_name("M");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->cols, 1);
  // the line the log keeps, run again, makes what the dialog made
  EXPECT_NE(log_text().find("matrix M = {y}\n"), std::string::npos) << log_text();
  // Running the logged line under another name tests that the log is enough to rebuild the matrix,
  // including how the missing second observation is treated.
  ASSERT_EQ(emulate_console_command("matrix M2 = {y}"), 0);
  const Matrix *m2 = get_matrix_by_name("M2");
  ASSERT_EQ(m2->rows, m->rows);
  const double y[] = {10, NAN, 30, 40};
  for (int i = 0; i < m->rows; i++) {
    // A missing value must be missing in both matrices. Where y has a number, the value is
    // compared with the data file as well.
    EXPECT_EQ(std::isnan(m->val[i]), std::isnan(m2->val[i]));
    if (!std::isnan(y[i])) {
      EXPECT_EQ(m->val[i], y[i]);
    }
  }
  EXPECT_EQ(matrix_sheet_for_name("M"), nullptr);
}

TEST_F(MatrixEditTest, PackageCallGetsAModalSheetOfTheNewMatrix) {
  // the call dialog as the package call dialog leaves it: the argument's button names it
  GtkWidget *call = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget *plus = gtk_button_new_with_label("+");
  // The button owns the copy of the name and g_free releases it with the button. The name is
  // expected back as the dialog's suggestion.
  g_object_set_data_full(G_OBJECT(plus), "parname", g_strdup("weights"), g_free);
  g_object_set_data(G_OBJECT(call), "button", plus);
  g_object_set_data(G_OBJECT(call), "matrix-no-series", GINT_TO_POINTER(1));
  gtk_widget_show_all(call);
  // Data are loaded so that the absence of the series route can be put down to the
  // "matrix-no-series" mark and not to there being no series.
  ASSERT_NO_FATAL_FAILURE(use_csv(make_test_dir("mx2") + "/xy.csv", "x,y\n1,2\n3,4\n"));

  std::string suggested;
  bool formula_first = false;
  bool no_series = false;
  bool sheet_was_open = false;
  on_next_dialog([&](GtkWidget *dlg) {
    auto part = [dlg](const char *key) {
      return static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(dlg), key));
    };
    suggested = gtk_entry_get_text(GTK_ENTRY(part("name")));
    formula_first = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(part("formula-radio")));
    no_series = part("series") == nullptr;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(part("numeric")), TRUE);
    gtk_entry_set_text(GTK_ENTRY(part("fill")), "1.5");
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
    // the sheet is modal: the call is still running while it is open
    g_timeout_add(
        50,
        [](gpointer p) -> gboolean {
          GtkWidget *sheet = matrix_sheet_for_name("weights");
          if (sheet == nullptr) {
            return G_SOURCE_CONTINUE;
          }
          *static_cast<bool *>(p) = gtk_window_get_modal(GTK_WINDOW(sheet));
          // Closing the sheet lets fncall_add_matrix return; otherwise the test would wait for
          // good.
          gtk_button_clicked(GTK_BUTTON(find_button(sheet, "_Close")));
          return G_SOURCE_REMOVE;
        },
        &sheet_was_open);
  });
  fncall_add_matrix(call);
  EXPECT_EQ(suggested, "weights");
  EXPECT_TRUE(formula_first);
  EXPECT_TRUE(no_series);
  EXPECT_TRUE(sheet_was_open);
  EXPECT_EQ(matrix_sheet_for_name("weights"), nullptr);
  const Matrix *m = get_matrix_by_name("weights");
  ASSERT_NE(m, nullptr);
  // The size was left at its default, so four values of 1.5 are expected.
  EXPECT_EQ(std::vector<double>(m->val, m->val + 4), std::vector<double>(4, 1.5));
  gtk_widget_destroy(call);
}

TEST_F(MatrixEditTest, ScreenshotOfAMatrixSheet) {
  // The values go by columns of 5: the NaN is element 4, row 5 of column 1, and the negative zero
  // is element 12, row 3 of column 3.
  Matrix *m = put_matrix(
      "Coef", 5, 3,
      {0.8123456789, -0.25, 1.0 / 3, 12.5, NAN, 2, 4, 6, 8, 10, 1e-8, 0, -0.0, 3.14159, 2.71828});
  // 13 bytes hold a name of 12 characters and its closing zero byte. The names are set before the
  // sheet opens, so that it takes them as its titles.
  char **names = strings_array_new_with_length(3, 13);
  g_strlcpy(names[0], "beta", 13);
  g_strlcpy(names[1], "se", 13);
  g_strlcpy(names[2], "t_ratio", 13);
  ASSERT_EQ(vemzo_matrix_set_colnames(m, names), 0);
  edit_or_view_matrix("Coef", nullptr);
  GtkWidget *sheet = matrix_sheet_for_name("Coef");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(column_title(sheet, 3), "t_ratio");
  EXPECT_EQ(cell_text(sheet, 4, 1), "nan");
  EXPECT_EQ(cell_text(sheet, 2, 3), "0"); // a negative zero prints as 0
  type_keys(sheet, "0.5", GDK_KEY_Return);
  gtk_window_move(GTK_WINDOW(sheet), 20, 20);
  pump_until([&] { return gtk_widget_get_mapped(sheet) != FALSE; });
  // Mapped does not yet mean painted, so 0.2 seconds are left for the window to appear before the
  // picture is taken.
  g_usleep(200000);
  EXPECT_FALSE(take_screenshot("matrix_sheet").empty());
}

} // namespace
