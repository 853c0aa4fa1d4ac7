// The main window record and its content, the viewer constructors, the
// window size rules, and the quit check of the main window.
#include <gtest/gtest.h>

#include <string>

#include <gtk/gtk.h>

#include <vemzo/libvemzo.h>

#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/vemzo.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "windows/viewers.h"

namespace {

// Fixture for the tests that need the real main window. They all work on the same global mdata
// record, and there is no TearDown, so a test that puts rows in the series list has to clear the
// store itself before it ends.
class MainWindow : public ::testing::Test {
protected:
  // A fatal failure while the window is brought up is passed on as a failure of SetUp, so gtest
  // skips the test body and mdata is not used half built.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(bring_up_main_window()); }
};

// A column that does not exist gives "", so it shows up as a failed comparison instead of a null
// title reaching std::string.
std::string column_title(GtkWidget *view, int i) {
  GtkTreeViewColumn *col = gtk_tree_view_get_column(GTK_TREE_VIEW(view), i);
  return col != nullptr ? gtk_tree_view_column_get_title(col) : "";
}

} // namespace

TEST_F(MainWindow, RecordWindowMenusAndSeriesList) {
  EXPECT_EQ(mdata->role, ROLE_MAIN_WINDOW);
  // The number is pinned as well as the name: renumbering the roles would still pass the line
  // above, but not this one.
  EXPECT_EQ(mdata->role, 393);
  ASSERT_TRUE(GTK_IS_WINDOW(mdata->window));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(mdata->window)), "vemzo");
  // The window and its record point at each other: code that holds only the widget gets back to
  // the record through the "vwin" key.
  EXPECT_EQ(g_object_get_data(G_OBJECT(mdata->window), "vwin"), mdata);
  EXPECT_EQ(vwin_toplevel(mdata), mdata->window);

  ASSERT_NE(mdata->ui, nullptr);
  ASSERT_TRUE(GTK_IS_MENU_BAR(mdata->mbar));
  EXPECT_NE(gtk_ui_manager_get_widget(mdata->ui, "/menubar/Data"), nullptr);
  EXPECT_NE(gtk_ui_manager_get_widget(mdata->ui, "/menubar/File/Quit"), nullptr);

  ASSERT_TRUE(GTK_IS_TREE_VIEW(mdata->listbox));
  EXPECT_EQ(gtk_tree_view_get_n_columns(GTK_TREE_VIEW(mdata->listbox)), 3u);
  EXPECT_EQ(column_title(mdata->listbox, 0), "ID #");
  EXPECT_EQ(column_title(mdata->listbox, 1), "Variable name");
  EXPECT_EQ(column_title(mdata->listbox, 2), "Descriptive label");
  EXPECT_TRUE(GTK_IS_TREE_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(mdata->listbox))));

  auto *dlabel = GTK_LABEL(g_object_get_data(G_OBJECT(mdata->window), "dlabel"));
  ASSERT_NE(dlabel, nullptr);
  EXPECT_STREQ(gtk_label_get_text(dlabel), " No datafile loaded ");
  EXPECT_NE(g_object_get_data(G_OBJECT(mdata->window), "wlabel"), nullptr);
  EXPECT_TRUE(GTK_IS_LABEL(mdata->status));
}

TEST_F(MainWindow, ScreenshotOfTheMainWindow) {
  // A few rows, as the series list shows them once data are open.
  GtkTreeStore *store = GTK_TREE_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(mdata->listbox)));
  const char *rows[][3] = {{"0", "const", ""},
                           {"1", "price", "house price, thousands"},
                           {"2", "sqft", "floor area, square feet"}};
  GtkTreeIter iter;
  for (auto &r : rows) {
    // Column 0 holds the ID as text, not as a number; the -1 ends the list of column and value
    // pairs.
    gtk_tree_store_append(store, &iter, nullptr);
    gtk_tree_store_set(store, &iter, 0, r[0], 1, r[1], 2, r[2], -1);
  }
  gtk_window_move(GTK_WINDOW(mdata->window), 20, 20);
  pump_events();
  // The first pump handles the move, the 0.2 s wait lets the display server respond, and the
  // second pump handles the events that came in meanwhile, such as redraws, before the picture is
  // taken.
  g_usleep(200000);
  pump_events();
  std::string path = take_screenshot("main-window");
  EXPECT_FALSE(path.empty());
  EXPECT_TRUE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
  gtk_tree_store_clear(store);
}

TEST_F(MainWindow, ConstantRowStaysFirstInEitherSortOrder) {
  GtkTreeStore *store = GTK_TREE_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(mdata->listbox)));
  // The rows go in sorted neither by ID nor by name, and "const" is not first, so the expected
  // orders can only come from the sort.
  const char *rows[][3] = {
      {"2", "beta", ""}, {"0", "const", ""}, {"1", "zeta", ""}, {"3", "alpha", ""}};
  GtkTreeIter iter;
  for (auto &r : rows) {
    gtk_tree_store_append(store, &iter, nullptr);
    gtk_tree_store_set(store, &iter, 0, r[0], 1, r[1], 2, r[2], -1);
  }
  // Reads the first two names in the model's current order, each followed by a space. It needs at
  // least two rows, since the iterators are not checked; the model hands out a copy of each name,
  // hence the g_free.
  auto first_and_second = [&]() {
    GtkTreeModel *m = GTK_TREE_MODEL(store);
    GtkTreeIter it;
    std::string out;
    gtk_tree_model_get_iter_first(m, &it);
    for (int i = 0; i < 2; i++) {
      char *name = nullptr;
      gtk_tree_model_get(m, &it, 1, &name, -1);
      out += std::string(name) + " ";
      g_free(name);
      gtk_tree_model_iter_next(m, &it);
    }
    return out;
  };
  GtkTreeSortable *s = GTK_TREE_SORTABLE(store);
  // By name alone the order would be alpha, beta, const, zeta, and the reverse when descending; by
  // descending ID const (0) would come last. In each case const must still lead, with the ordinary
  // order starting in second place.
  gtk_tree_sortable_set_sort_column_id(s, 1, GTK_SORT_ASCENDING);
  EXPECT_EQ(first_and_second(), "const alpha ");
  gtk_tree_sortable_set_sort_column_id(s, 1, GTK_SORT_DESCENDING);
  EXPECT_EQ(first_and_second(), "const zeta ");
  gtk_tree_sortable_set_sort_column_id(s, 0, GTK_SORT_DESCENDING);
  EXPECT_EQ(first_and_second(), "const alpha ");

  // The constant cannot be selected.
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(mdata->listbox));
  // Four rows are in the list but three end up selected. Selecting all also needs the list to be
  // in multiple selection mode.
  gtk_tree_selection_select_all(sel);
  EXPECT_EQ(gtk_tree_selection_count_selected_rows(sel), 3);
  gtk_tree_store_clear(store);
}

TEST_F(MainWindow, DeleteEventWhileABlockingDialogIsOpenKeepsTheWindow) {
  GtkWidget *d = vemzo_dialog_new("vemzo: busy", nullptr, DLG_BLOCKING);
  GtkWidget *cancel = cancel_delete_button(gtk_dialog_get_action_area(GTK_DIALOG(d)), d);
  bool window_alive = false;
  // The callback is set up before the dialog is shown, because showing it blocks until it is
  // closed. window_alive starts out false, so the test also fails if the callback never runs.
  on_next_dialog([&](GtkWidget *) {
    close_by_frame(mdata->window); // the user tries to close the main window
    // Lets the close request be handled while the dialog is still open; only then does the state
    // of the window say anything.
    pump_events();
    window_alive = GTK_IS_WINDOW(mdata->window) && gtk_widget_get_mapped(mdata->window);
    // Cancelling comes last: it ends the dialog and so lets the blocked show call below return.
    gtk_button_clicked(GTK_BUTTON(cancel));
  });
  gtk_widget_show_all(d);
  EXPECT_TRUE(window_alive);
  EXPECT_EQ(current_dialog, nullptr);
}

TEST_F(MainWindow, QuestionWithoutParentOpensOverTheMainWindow) {
  GtkWidget *parent = nullptr;
  on_next_dialog([&](GtkWidget *d) {
    // The parent has to be read before the answer is clicked, while the dialog still exists.
    parent = GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(d)));
    click_response(d, GTK_RESPONSE_NO);
  });
  EXPECT_EQ(yes_no_dialog("vemzo", "Replace the data?", nullptr), ANSWER_NO);
  EXPECT_EQ(parent, mdata->window);
}

TEST(MainWindowSize, DefaultSizeFollowsScaleScreenAndConsole) {
  struct Case {
    float scale;
    int sw, sh, embedded;
    int w, h;
  } cases[] = {
      {1.0f, 1920, 1080, 0, 719, 514}, // 1080/2.1 = 514.29; ratio 1.78 gives 514 * 1.4
      {1.0f, 0, 0, 0, 650, 460},       // no screen
      {1.0f, 1280, 1024, 0, 650, 487}, // ratio 1.25: 487 * 1.25 = 608 < 650 stays
      {1.2f, 800, 600, 0, 780, 552},   // the screen is too small to raise the height
      {1.0f, 0, 0, 1, 1105, 460},      // embedded console: 650 * 1.7
  };
  for (const auto &c : cases) {
    int w = 0, h = 0;
    compute_mainwin_size(c.scale, c.sw, c.sh, c.embedded, &w, &h);
    EXPECT_EQ(w, c.w) << c.sw << "x" << c.sh;
    EXPECT_EQ(h, c.h) << c.sw << "x" << c.sh;
  }
}

// The scale is the size at the end of the name divided by 10, so 15 gives 1.5. It does not go
// below 1 (size 8), and an outsized 50 falls back to 1 instead of being capped at some maximum; a
// name without a size gives 1 too.
TEST(MainWindowSize, ScaleFromFontName) {
  struct Case {
    const char *font;
    float scale;
  } cases[] = {{"Sans 12", 1.2f},
               {"Sans 8", 1.0f},
               {"Sans 50", 1.0f},
               {"Sans 10", 1.0f},
               {"DejaVu Sans Bold 15", 1.5f},
               {"Sans", 1.0f},
               {"", 1.0f}};
  for (const auto &c : cases) {
    EXPECT_FLOAT_EQ(scale_from_font(c.font), c.scale) << c.font;
  }
}

TEST(Viewers, PresetsApplyToTheNextRecordOnly) {
  // The preset is held outside any record until the next vwin_new takes it and resets it, so the
  // order of the two calls below matters.
  preset_viewer_flag(VWIN_FLAG_NO_SAVE_AS);
  ViewerWindow *a = vwin_new(ROLE_PRINT, nullptr);
  ViewerWindow *b = vwin_new(ROLE_PRINT, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->flags, static_cast<unsigned>(VWIN_FLAG_NO_SAVE_AS));
  EXPECT_EQ(b->flags, 0u);
  EXPECT_EQ(a->window, nullptr);
  // These records never got a window, so nothing else frees them.
  g_free(a);
  g_free(b);
}

// Traces the slots: c1 and c2 take 0 and 1, destroying c1 empties slot 0, and c3 moves into it, so
// the count stays 2 instead of growing to 3.
TEST(Viewers, ChildSlotsAreClearedAndReused) {
  ASSERT_TRUE(test_gtk_init());
  ViewerWindow *parent = vemzo_viewer_new(ROLE_SCRIPT_EDITOR, "vemzo: script", nullptr);
  ViewerWindow *c1 =
      vemzo_viewer_new_with_parent(parent, ROLE_SCRIPT_OUTPUT, "vemzo: out 1", nullptr);
  ViewerWindow *c2 =
      vemzo_viewer_new_with_parent(parent, ROLE_SCRIPT_OUTPUT, "vemzo: out 2", nullptr);
  ASSERT_EQ(parent->n_children, 2);
  EXPECT_EQ(c1->parent, parent);
  EXPECT_EQ(vwin_first_child(parent), c1);
  gtk_widget_destroy(c1->window); // frees c1
  EXPECT_EQ(parent->children[0], nullptr);
  // The search has to step over the empty slot 0 to find c2 in slot 1.
  EXPECT_EQ(vwin_first_child(parent), c2);
  ViewerWindow *c3 = vemzo_viewer_new_with_parent(parent, ROLE_SCRIPT_OUTPUT, nullptr, nullptr);
  EXPECT_EQ(parent->n_children, 2);
  EXPECT_EQ(parent->children[0], c3);
  // Destroying the parent first leaves its children without a parent.
  gtk_widget_destroy(parent->window);
  // The children outlive the parent's record, so a pointer left in place would lead to freed
  // memory.
  EXPECT_EQ(c2->parent, nullptr);
  EXPECT_EQ(c3->parent, nullptr);
  gtk_widget_destroy(c2->window);
  gtk_widget_destroy(c3->window);
}

TEST(Viewers, BrowserRecordBelongsToItsWindow) {
  ASSERT_TRUE(test_gtk_init());
  preset_viewer_flag(VWIN_FLAG_PDF_CODEBOOK);
  ViewerWindow *b = vemzo_browser_new(ROLE_DATA_FILES, "vemzo: data files");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->flags, static_cast<unsigned>(VWIN_FLAG_PDF_CODEBOOK));
  EXPECT_EQ(b->vbox, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(b->window)), "vemzo: data files");
  EXPECT_EQ(g_object_get_data(G_OBJECT(b->window), "vwin"), b);
  ViewerWindow *next = vwin_new(ROLE_PRINT, nullptr);
  EXPECT_EQ(next->flags, 0u); // the preset was used up
  // Freed by hand because it has no window, unlike b, whose record goes with its window.
  g_free(next);
  gtk_widget_destroy(b->window); // frees the record (checked under ASan)
}

TEST(Viewers, EmbeddedViewerHasNoToplevelOfItsOwn) {
  ASSERT_TRUE(test_gtk_init());
  preset_viewer_flag(VWIN_FLAG_EMBEDDED);
  ViewerWindow *v = vemzo_viewer_new(ROLE_CONSOLE, "vemzo console", nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->window, v->vbox);
  EXPECT_TRUE(GTK_IS_BOX(v->window));
  EXPECT_EQ(g_object_get_data(G_OBJECT(v->vbox), "vwin"), v);
  // This test does not use the fixture, so the main window may or may not exist, depending on
  // which tests ran before; both outcomes are accepted.
  EXPECT_EQ(vwin_toplevel(v), mdata != nullptr ? mdata->window : nullptr);
  // No container has taken the new box, so its reference is still floating. Sinking it makes it
  // ours, and the unref then destroys the box; the record is freed separately afterwards.
  g_object_ref_sink(v->vbox);
  g_object_unref(v->vbox);
  g_free(v);
}
