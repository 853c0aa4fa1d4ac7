// Database windows under Xvfb: a native database's list, toolbar, codebook and values
// shown, plotted and added (with the compaction question), series deleted from a sorted
// list, a drag onto the main window, RATS and PcGive files, and a database on a test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/dbread.h>
#include <vemzo/libset.h>
#include <vemzo/netio.h>
#include <vemzo/plot.h>

#include "core/treeutils.h"
#include "core/varlist.h"
#include "data/database.h"
#include "data/dbread.h"
#include "data/dbwin.h"
#include "data/ssheet.h"
#include "plots/plotwin.h"
#include "windows/filelists.h"
#include "windows/toolbar.h"
#include "tests/commands/data_menu_test.h"
#include "tests/data/db_fixture.h"
#include "tests/support/loopback_http.h"
#include "tests/support/message_boxes.h"

namespace {

// Drives the database windows the way a user would and checks what they show, write and log. Most
// tests write a small database, open its window, select rows and call a toolbar callback directly,
// then read the result from widgets, files, the dataset or the command log. The helpers between
// the fixture and the tests turn list columns, toolbars and printed tables into plain vectors that
// can be compared. Windows, dataset, log and database name are shared by the whole program, so
// tests reset them before relying on them.
class DbWindow : public DataMenuTest {
protected:
  void SetUp() override {
    DataMenuTest::SetUp();
    set_db_name(nullptr, 0, nullptr);
  }
  void TearDown() override {
    set_db_name(nullptr, 0, nullptr);
    DataMenuTest::TearDown();
  }
  // An empty workspace.
  void clear_data() {
    close_session(0);
    data_status = 0;
    free_command_stack();
  }
  // A quarterly workspace of n observations from 1990:1, with an empty log.
  void quarterly_data(int n) {
    clear_data();
    // An ASSERT that fails here leaves just this helper. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that they stop as well.
    ASSERT_EQ(run("nulldata " + std::to_string(n) + " --preserve"), 0) << out();
    ASSERT_EQ(run("setobs 4 1990:1 --time-series"), 0) << out();
    free_command_stack();
    // Building the data may mark it as modified. The bit is cleared so that a test can tell
    // whether the import set it.
    data_status &= ~DATA_MODIFIED;
  }
};

// Returns a column as text in the order shown, which after sorting is not the order of the index.
std::vector<std::string> column(ViewerWindow *vwin, int col) {
  std::vector<std::string> out;
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(vwin->listbox));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    // The offset column holds integers and the others strings, so the value is read through a
    // GValue and its type asked for. It has to be unset in each round, or the string it holds
    // would leak.
    GValue v = G_VALUE_INIT;
    gtk_tree_model_get_value(m, &it, col, &v);
    out.push_back(G_VALUE_HOLDS_INT(&v)
                      ? std::to_string(g_value_get_int(&v))
                      : (g_value_get_string(&v) != nullptr ? g_value_get_string(&v) : ""));
    g_value_unset(&v);
  }
  return out;
}

// Rows are positions in the list as shown. The list can refuse a row, so the resulting selection
// may be smaller than the one asked for.
void select_rows(ViewerWindow *vwin, const std::vector<int> &rows) {
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(vwin->listbox));
  gtk_tree_selection_unselect_all(sel);
  for (int r : rows) {
    GtkTreePath *p = gtk_tree_path_new_from_indices(r, -1);
    gtk_tree_selection_select_path(sel, p);
    gtk_tree_path_free(p);
  }
}

// The tooltips of the window's toolbar buttons, in order.
std::vector<std::string> toolbar_tips(ViewerWindow *vwin) {
  std::vector<std::string> out;
  GList *items = gtk_container_get_children(GTK_CONTAINER(vwin->mbar));
  for (GList *l = items; l != nullptr; l = l->next) {
    char *tip = gtk_widget_get_tooltip_text(GTK_WIDGET(l->data));
    if (tip != nullptr) {
      out.emplace_back(tip);
    }
    // The tooltip text is a new string that the caller frees. A button without one gives NULL,
    // which g_free() accepts.
    g_free(tip);
  }
  // Frees the list cells alone; the buttons still belong to the toolbar.
  g_list_free(items);
  return out;
}

std::vector<std::string> popup_labels(ViewerWindow *vwin) {
  std::vector<std::string> out;
  GList *items = gtk_container_get_children(GTK_CONTAINER(vwin->popup));
  for (GList *l = items; l != nullptr; l = l->next) {
    // Unlike a tooltip, the label belongs to the menu item and must not be freed.
    out.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
  }
  g_list_free(items);
  return out;
}

// The numbers after the label at the start of a line of text ("1991:1  5  100").
std::vector<double> numbers_after(const std::string &text, const std::string &label) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string first;
    // The whole first word has to match, so "1990:1" does not pick up the line for "1990:10".
    if (w >> first && first == label) {
      std::vector<double> out;
      std::string tok;
      while (w >> tok) {
        // NA is kept as NAN, not skipped, so the position of a number still tells which series it
        // belongs to. g_ascii_strtod() reads a decimal point whatever the locale.
        out.push_back(tok == "NA" ? NAN : g_ascii_strtod(tok.c_str(), nullptr));
      }
      return out;
    }
  }
  // An absent label gives an empty vector, which fails a comparison instead of ending the test.
  return {};
}

double series_value(const char *name, int t) {
  int v = current_series_index(dataset, name);
  // The sentinel is an ordinary number and not NAN, so a check that an observation is missing
  // cannot pass because the whole series is absent.
  return v > 0 ? dataset->values[v][t] : -12345;
}

using Lines = std::vector<std::string>;

TEST_F(DbWindow, ANativeDatabaseShowsItsSeriesCodebookAndValues) {
  const std::string dir = make_test_dir("native");
  const std::string db =
      write_native_db(dir, "macro", "Macro data",
                      {{"zeta", "last letter", "Q 1990:1 - 1991:4 n = 8", linear(8, 1, 1)},
                       {"alpha", "first letter", "Q 1990:1 - 1991:4 n = 8", linear(8, 10, 1)},
                       {"mid", "later start", "Q 1991:1 - 1991:4 n = 4", linear(4, 100, 1)}});
  // The codebook sits beside the database under the same stem with the ending .cb.
  ASSERT_TRUE(write_text_file(db + ".cb", "zeta: the last one\nalpha: the first one\n"));
  ASSERT_EQ(make_db_index_window(ROLE_NATIVE_DB, (db + ".bin").c_str(), nullptr, 0), 0);
  pump_events();
  ViewerWindow *vwin = window_of_role(ROLE_NATIVE_DB);
  ASSERT_NE(vwin, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(vwin->window)), "macro.bin");
  EXPECT_EQ(toolbar_tips(vwin),
            (Lines{"Display values", "Graph", "Add to dataset", "Delete", "Codebook"}));
  EXPECT_EQ(popup_labels(vwin), (Lines{"Display", "Graph", "Import", "Delete", "Codebook"}));
  // Names come in the order of the index, not sorted.
  EXPECT_EQ(column(vwin, 0), (Lines{"zeta", "alpha", "mid"}));
  EXPECT_EQ(column(vwin, 2), (Lines{"Q 1990:1 - 1991:4 n = 8", "Q 1990:1 - 1991:4 n = 8",
                                    "Q 1991:1 - 1991:4 n = 4"}));
  // Two series of 8 values take 32 bytes each, so the offsets are 0, 32 and 64.
  EXPECT_EQ(column(vwin, 3), (Lines{"0", "32", "64"}));
  take_screenshot("database_window");
  // every button draws an icon of the theme or of the program (none is the missing image)
  GtkIconTheme *theme = gtk_icon_theme_get_default();
  for (const char *id : {"gtk-media-play", "gtk-add", "gtk-delete", "gtk-index", "gtk-directory"}) {
    // an image falls back on the symbolic form of a name the theme lacks
    const std::string name = vemzo_icon_name(id);
    GtkIconInfo *info =
        gtk_icon_theme_lookup_icon(theme, name.c_str(), 16, GTK_ICON_LOOKUP_USE_BUILTIN);
    if (info == nullptr) {
      info = gtk_icon_theme_lookup_icon(theme, (name + "-symbolic").c_str(), 16,
                                        GTK_ICON_LOOKUP_USE_BUILTIN);
    }
    // A null result means that neither the plain nor the symbolic name was found. The info object
    // is a reference held by this test, hence the unref below.
    EXPECT_NE(info, nullptr) << id;
    if (info != nullptr) {
      g_object_unref(info);
    }
  }
  for (const char *id : {"vemzo-tsplot", "vemzo-book"}) {
    EXPECT_TRUE(vemzo_stock_icon_registered(id)) << id;
  }

  // asking again raises the window
  ASSERT_EQ(make_db_index_window(ROLE_NATIVE_DB, db.c_str(), nullptr, 0), 0);
  // The second call passed the path without .bin, the first one with it. Both stand for the same
  // database, so there is still one window.
  EXPECT_EQ(windows_with_role(ROLE_NATIVE_DB).size(), 1u);

  // The callbacks take the widget that was clicked first; the tests pass null there and the window
  // second.
  db_view_codebook(nullptr, vwin);
  pump_events();
  ViewerWindow *cb = window_of_role(ROLE_TEXT_VIEW);
  ASSERT_NE(cb, nullptr);
  EXPECT_EQ(window_text(cb), "zeta: the last one\nalpha: the first one\n");

  // zeta and mid: mid starts four quarters later
  select_rows(vwin, {0, 2});
  db_display_series(nullptr, vwin);
  pump_events();
  ViewerWindow *shown = window_titled("vemzo: display database series");
  ASSERT_NE(shown, nullptr);
  const std::string text = window_text(shown);
  const std::vector<double> first = numbers_after(text, "1990:2");
  ASSERT_EQ(first.size(), 2u) << text;
  EXPECT_EQ(first[0], 2);
  // Tested apart from the first number because NAN is unequal to itself, so comparing whole
  // vectors would fail here.
  EXPECT_TRUE(std::isnan(first[1])) << "mid has not started";
  // 1991:1 is the fifth quarter for zeta, counting 1, 2, 3 and so on, and the first for mid, which
  // starts at 100.
  EXPECT_EQ(numbers_after(text, "1991:1"), (std::vector<double>{5, 100})) << text;
  EXPECT_EQ(numbers_after(text, "1991:4"), (std::vector<double>{8, 103})) << text;

  // The plot is tried when a path to gnuplot is configured; otherwise this part is left out and
  // the rest of the test still counts.
  if (*vemzo_gnuplot_path() != '\0') {
    plot_window_init();
    // Collecting is turned off so that the plot opens a window of its own, which the comparison
    // with the earlier shell below depends on.
    libset_set_int(LIBSET_PLOT_COLLECTION, 0);
    GtkWidget *before = plot_window_last_shell();
    db_graph_series(nullptr, vwin);
    // The plot does not have to be there when the callback returns, so events are run until a new
    // shell appears or ten seconds have passed.
    ASSERT_TRUE(pump_until([&] { return plot_window_last_shell() != before; }, 10000));
    EXPECT_NE(plot_window_last_shell(), nullptr);
  }
}

TEST_F(DbWindow, AddingMonthlySeriesAsksTheMethodOnceAndLogsTheLines) {
  ASSERT_NO_FATAL_FAILURE(quarterly_data(8));
  const std::string dir = make_test_dir("monthly");
  // 24 months from 1990:01 fill exactly the 8 quarters of the workspace. One series rises and the
  // other falls, so a mix-up of the two would show in the values.
  const std::string db =
      write_native_db(dir, "months", "Monthly",
                      {{"m1", "one", "M 1990:01 - 1991:12 n = 24", linear(24, 1, 1)},
                       {"m2", "two", "M 1990:01 - 1991:12 n = 24", linear(24, 50, -1)}});
  ASSERT_EQ(make_db_index_window(ROLE_NATIVE_DB, db.c_str(), nullptr, 0), 0);
  ViewerWindow *vwin = window_of_role(ROLE_NATIVE_DB);
  ASSERT_NE(vwin, nullptr);
  select_rows(vwin, {0, 1});
  {
    // The answer runs while the dialog is open. It looks the radio button up by widget name, not
    // label, switches it on and presses OK; an ASSERT in it leaves the lambda alone.
    DialogQueue d({[](GtkWidget *dlg) {
      GtkWidget *last = widget_named(dlg, "compact-method-4");
      ASSERT_NE(last, nullptr);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(last), TRUE);
      gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
    }});
    db_import_series(nullptr, vwin);
    pump_events();
    // One dialog serves both series, though the log repeats the chosen method on each line.
    ASSERT_EQ(d.seen.size(), 1u) << d.all();
    EXPECT_EQ(d.seen[0].title, "vemzo: compact data");
  }
  EXPECT_EQ(logged_command_lines(),
            (Lines{"open " + db + ".bin", "data m1 --compact=last", "data m2 --compact=last"}));
  EXPECT_TRUE(main_window_lists("m1"));
  EXPECT_TRUE(main_window_lists("m2"));
  for (int q = 0; q < 8; q++) {
    // the quarter's last month is 3q + 2 from 1990:01
    EXPECT_DOUBLE_EQ(series_value("m1", q), 1 + (3 * q + 2));
    EXPECT_DOUBLE_EQ(series_value("m2", q), 50 - (3 * q + 2));
  }
  // quarterly_data() cleared this bit, so the import must have set it.
  EXPECT_NE(data_status & DATA_MODIFIED, 0);
}

TEST_F(DbWindow, DeletingFromASortedListDeletesTheSeriesShownSelected) {
  const std::string dir = make_test_dir("delete");
  // The index order c, a, b differs from the alphabetical one, which is what makes a mix-up of
  // list rows and index positions visible.
  const std::string db = write_native_db(dir, "abc", "Letters",
                                         {{"c", "", "A 2000 - 2002 n = 3", linear(3, 30, 1)},
                                          {"a", "", "A 2000 - 2002 n = 3", linear(3, 10, 1)},
                                          {"b", "", "A 2000 - 2002 n = 3", linear(3, 20, 1)}});
  ASSERT_EQ(make_db_index_window(ROLE_NATIVE_DB, db.c_str(), nullptr, 0), 0);
  ViewerWindow *vwin = window_of_role(ROLE_NATIVE_DB);
  ASSERT_NE(vwin, nullptr);
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(vwin->listbox));
  // After sorting, row 0 is "a", while entry 0 of the index is "c". Deleting by row number would
  // remove the wrong series.
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(m), 0, GTK_SORT_ASCENDING);
  ASSERT_EQ(column(vwin, 0), (Lines{"a", "b", "c"}));
  select_rows(vwin, {0}); // "a", the second entry of the index
  {
    DialogQueue d({answer_yes()});
    db_delete_callback(nullptr, vwin);
    pump_events();
    ASSERT_EQ(d.seen.size(), 1u) << d.all();
    // The question names the database by its stem, without folder or ending.
    EXPECT_NE(d.seen[0].text.find("Really delete the selected series\nfrom the database "
                                  "'abc'?"),
              std::string::npos)
        << d.all();
  }
  std::string idx;
  ASSERT_TRUE(read_text_file(db + ".idx", idx));
  DbIndexListing l = parse_db_index_text(idx, true);
  std::vector<std::string> names;
  for (const DbIndexRow &r : l.rows) {
    names.push_back(r.name);
  }
  // The file keeps its own order, c before b: sorting the list does not reorder the index.
  EXPECT_EQ(names, (Lines{"c", "b"}));
  EXPECT_EQ(column(vwin, 0), (Lines{"b", "c"})) << "the list shows the index as rewritten";
  // b's values moved up with it
  select_rows(vwin, {0});
  db_display_series(nullptr, vwin);
  pump_events();
  const std::string text = window_text(window_titled("vemzo: display database series"));
  // b holds 20, 21, 22. Its values started at byte 24 and start at byte 12 once a's twelve bytes
  // are gone. Had the data file not been closed up, the new offset would read a's values and show
  // 12 for 2002.
  EXPECT_EQ(numbers_after(text, "2002"), (std::vector<double>{22})) << text;
}

// Offers the database window's drag data as a drop would carry it.
GtkSelectionData *drag_data_of(ViewerWindow *src) {
  // The clipboard needs a plain C function, so the lambda cannot capture anything. The source
  // window reaches it through this static variable.
  static ViewerWindow *held = nullptr;
  held = src;
  // A clipboard under a name of its own leaves the user's clipboard alone. It is a way to get a
  // real GtkSelectionData without a mouse drag.
  GtkClipboard *clip = gtk_clipboard_get(gdk_atom_intern_static_string("VEMZO_TEST_DRAG"));
  GtkTargetEntry entry = {const_cast<char *>("db_series_ptr"), 0, 0};
  auto get = [](GtkClipboard *, GtkSelectionData *sd, guint, gpointer) {
    // Runs the handler the list has for a drag, which fills the selection data. There is no drag
    // context, so null is passed.
    g_signal_emit_by_name(held->listbox, "drag-data-get", nullptr, sd, 0u, 0u);
  };
  gtk_clipboard_set_with_data(clip, &entry, 1, get, nullptr, nullptr);
  // Asking for the contents calls the function above. The caller frees the result with
  // gtk_selection_data_free().
  return gtk_clipboard_wait_for_contents(clip, gdk_atom_intern("db_series_ptr", FALSE));
}

TEST_F(DbWindow, SeriesDraggedOntoTheMainWindowBecomeTheData) {
  clear_data();
  const std::string dir = make_test_dir("drag");
  const std::string db =
      write_native_db(dir, "q", "Quarterly",
                      {{"g1", "", "Q 1990:1 - 1992:4 n = 12", linear(12, 0.5f, 0.25f)},
                       {"g2", "", "Q 1991:3 - 1992:2 n = 4", linear(4, 7, 2)}});
  ASSERT_EQ(make_db_index_window(ROLE_NATIVE_DB, db.c_str(), nullptr, 0), 0);
  ViewerWindow *vwin = window_of_role(ROLE_NATIVE_DB);
  select_rows(vwin, {0, 1});
  GtkSelectionData *sd = drag_data_of(vwin);
  ASSERT_NE(sd, nullptr);
  // The source window is recorded when the data is handed out and must be cleared again once the
  // drop has been dealt with.
  EXPECT_EQ(vwin_drag_src, vwin);
  // The drop is delivered by signal with the info value of database series, which tells the
  // receiving handler what kind of data it gets.
  g_signal_emit_by_name(mdata->listbox, "drag-data-received", nullptr, 10, 10, sd,
                        static_cast<guint>(DRAG_INFO_DB_SERIES), 0u);
  gtk_selection_data_free(sd);
  pump_events();
  EXPECT_EQ(vwin_drag_src, nullptr);
  // Two series dropped together give one "data" line with both names.
  EXPECT_EQ(logged_command_lines(), (Lines{"open " + db + ".bin", "data g1 g2"}));
  // The workspace was empty, so its range comes from the series: g1 covers 12 quarters and g2 lies
  // inside them.
  ASSERT_EQ(dataset->obs_count, 12);
  EXPECT_STREQ(dataset->start_label, "1990:1");
  for (int t = 0; t < 12; t++) {
    EXPECT_DOUBLE_EQ(series_value("g1", t), 0.5 + 0.25 * t);
    // 1991:3 is six quarters in
    if (t >= 6 && t < 10) {
      // g2 goes from 7 at observation 6 to 13 at observation 9 and is missing on both sides.
      EXPECT_DOUBLE_EQ(series_value("g2", t), 7 + 2 * (t - 6));
    } else {
      EXPECT_TRUE(std::isnan(series_value("g2", t)));
    }
  }
  EXPECT_TRUE(main_window_lists("g2"));
}

TEST_F(DbWindow, RatsAndPcGiveFilesAreListedAndRead) {
  clear_data();
  // values of the fixtures are base + step * t (tests/fixtures/database/make_foreign.py)
  const std::string rats = fixture_path("database/demo.rat");
  // For these formats the path keeps its ending, and the "open" line in the log shows it too.
  ASSERT_EQ(make_db_index_window(ROLE_RATS_DB, rats.c_str(), nullptr, 0), 0);
  ViewerWindow *vwin = window_of_role(ROLE_RATS_DB);
  ASSERT_NE(vwin, nullptr);
  EXPECT_EQ(column(vwin, 0), (Lines{"GDP", "RATE", "WAGES", "SALES", "POP", "IDX"}));
  Lines info = column(vwin, 2);
  EXPECT_EQ(info[2], "W  2001-03-15 - 2001-03-29  n = 3");
  EXPECT_EQ(info[4], "1  1960 - 1963  n = 4");
  // Compared with a native database the toolbar has neither Delete nor Codebook.
  EXPECT_EQ(toolbar_tips(vwin), (Lines{"Display values", "Graph", "Add to dataset"}));
  select_rows(vwin, {0});
  db_import_series(nullptr, vwin);
  pump_events();
  EXPECT_EQ(logged_command_lines(), (Lines{"open " + rats, "data GDP"}));
  ASSERT_EQ(dataset->obs_count, 70);
  EXPECT_DOUBLE_EQ(series_value("GDP", 0), 1000.0);
  // The last of the 70 values is 1000 + 2.5 * 69 = 1172.5, so a series cut short or shifted would
  // be noticed.
  EXPECT_DOUBLE_EQ(series_value("GDP", 69), 1000.0 + 2.5 * 69);

  // Without this, CONS would be fitted to the range left by GDP instead of setting its own.
  clear_data();
  const std::string bn7 = fixture_path("database/demo.bn7");
  ASSERT_EQ(make_db_index_window(ROLE_PCGIVE_DB, bn7.c_str(), nullptr, 0), 0);
  vwin = window_of_role(ROLE_PCGIVE_DB);
  ASSERT_NE(vwin, nullptr);
  EXPECT_EQ(column(vwin, 0), (Lines{"CONS", "INFL", "OUTPUT"}));
  EXPECT_EQ(column(vwin, 2)[2], "1  1900 - 1909  n = 10");
  // the list keeps a selection to one frequency: INFL (monthly) does not join CONS
  select_rows(vwin, {0, 1});
  // Two rows were asked for and one remains.
  EXPECT_EQ(vwin_selection_count(vwin, nullptr), 1);
  {
    // Message boxes are collected from here on, so the warning can be read and does not wait for a
    // click.
    Boxes boxes;
    select_rows(vwin, {0});
    db_import_series(nullptr, vwin);
    pump_events();
    // the fixture's fourth observation of CONS is missing
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Warning: series has missing observations");
  }
  EXPECT_EQ(logged_command_lines(), (Lines{"open " + bn7, "data CONS"}));
  ASSERT_EQ(dataset->obs_count, 28);
  // The 28 quarters from 1953:2 end at 1960:1, where the value is 100 + 0.75 * 27 = 120.25.
  EXPECT_STREQ(dataset->start_label, "1953:2");
  EXPECT_DOUBLE_EQ(series_value("CONS", 27), 100.0 + 0.75 * 27);
}

// Builds the body of a server reply from the raw four bytes of each float, in the order the
// machine holds them.
std::string le_floats(const std::vector<float> &v) {
  std::string s;
  for (float x : v) {
    char b[4];
    std::memcpy(b, &x, 4);
    // The length is passed because the bytes can include zeros: 3.5f has two of them, and a C
    // string would end there.
    s.append(b, 4);
  }
  return s;
}

TEST_F(DbWindow, ADatabaseOnTheServerIsListedShownAndAdded) {
  clear_data();
  Boxes boxes;
  loopback::Server srv;
  // The index and the values of each series are separate addresses on the server, so a listing can
  // be had before any values are fetched.
  srv.add("/srv/db/fedstl/index",
          "# US series\nUNRATE  unemployment rate\nM 2020:01 - 2020:03 n = 3\n"
          "PAYEMS  payrolls\nM 2020:02 - 2020:04 n = 3\n");
  srv.add("/srv/db/fedstl/series/UNRATE", le_floats({3.5f, 4.5f, 14.75f}));
  srv.add("/srv/db/fedstl/series/PAYEMS", le_floats({150, 151, 130}));
  // the test environment points the server address nowhere; this test points it here
  const char *old = g_getenv("VEMZO_SERVER_URL");
  // The text is copied before the variable is changed, since the pointer from g_getenv() may not
  // survive g_setenv(). After that the pointer serves just to tell whether the variable was set.
  const std::string saved_url = old != nullptr ? old : "";
  g_setenv("VEMZO_SERVER_URL", srv.url("/srv").c_str(), TRUE);
  EXPECT_EQ(open_named_remote_db_index("fedstl"), 1) << (boxes.texts.empty() ? "" : boxes.texts[0]);
  ViewerWindow *vwin = window_of_role(ROLE_REMOTE_DB);
  ASSERT_NE(vwin, nullptr);
  EXPECT_EQ(column(vwin, 0), (Lines{"UNRATE", "PAYEMS"}));
  // Both entries have 3 values, so both show 12. Offsets in a local index would be 0 and 12.
  EXPECT_EQ(column(vwin, 3), (Lines{"12", "12"})) << "4 times each entry's own count";
  ASSERT_NE(vwin->status, nullptr);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(vwin->status)), "Network status: OK");

  select_rows(vwin, {0, 1});
  db_display_series(nullptr, vwin);
  pump_events();
  const std::string text = window_text(window_titled("vemzo: display database series"));
  // March is the third month of UNRATE but the second of PAYEMS, which starts in February.
  EXPECT_EQ(numbers_after(text, "2020:03"), (std::vector<double>{14.75, 151})) << text;
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(vwin->status)), "OK");

  // The selection made for the display is still there and is imported as it stands.
  db_import_series(nullptr, vwin);
  pump_events();
  // A server database is opened by its bare name with --www, and both series share a "data" line.
  EXPECT_EQ(logged_command_lines(), (Lines{"open fedstl --www", "data UNRATE PAYEMS"}));
  // Together the two ranges run from 2020:01 to 2020:04. UNRATE lacks the last month and PAYEMS
  // the first.
  ASSERT_EQ(dataset->obs_count, 4);
  EXPECT_DOUBLE_EQ(series_value("UNRATE", 2), 14.75);
  EXPECT_DOUBLE_EQ(series_value("PAYEMS", 3), 130);
  EXPECT_TRUE(std::isnan(series_value("PAYEMS", 0)));

  // an index the server cannot give: an error box and no window
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  // The open window has to go first, or the check below would find it and say nothing about the
  // failed one.
  close_windows_of_role(ROLE_REMOTE_DB);
  EXPECT_EQ(open_named_remote_db_index("nosuch"), 0);
  pump_events();
  EXPECT_EQ(window_of_role(ROLE_REMOTE_DB), nullptr);
  EXPECT_EQ(boxes.texts.size(), 1u);
  // The variable belongs to the whole process, so later tests need its earlier state: the old
  // text, or unset if there was none.
  if (old != nullptr) {
    g_setenv("VEMZO_SERVER_URL", saved_url.c_str(), TRUE);
  } else {
    g_unsetenv("VEMZO_SERVER_URL");
  }
}

} // namespace

namespace {

// The rows of the local databases browser as "name@folder" (the folder without a final
// separator).
std::vector<std::string> browser_rows(ViewerWindow *b) {
  std::vector<std::string> out;
  // Column 0 holds the name, column 1 the description and column 2 the folder.
  Lines names = column(b, 0), folders = column(b, 2);
  for (size_t i = 0; i < names.size(); i++) {
    std::string f = folders[i];
    // The length test keeps a root folder, whose name is the separator itself, from becoming
    // empty.
    if (f.size() > 1 && f.back() == G_DIR_SEPARATOR) {
      f.pop_back();
    }
    out.push_back(names[i] + "@" + f);
  }
  return out;
}

TEST_F(DbWindow, TheDatabasesListFindsTheUsersDatabasesAndOpensThem) {
  // the user's database folder comes first among the places searched
  char *userdb = g_build_filename(g_get_user_data_dir(), "vemzo", "db", nullptr);
  // A folder that already exists counts as success. The browser is opened after the database is
  // written, so that its search can find it.
  ASSERT_EQ(g_mkdir_with_parents(userdb, 0700), 0);
  write_native_db(userdb, "mydb", "My own series",
                  {{"x", "", "A 2000 - 2004 n = 5", linear(5, 1, 1)}});
  make_browser_window(ROLE_LOCAL_DATABASES, nullptr, nullptr);
  pump_events();
  ViewerWindow *b = window_of_role(ROLE_LOCAL_DATABASES);
  ASSERT_NE(b, nullptr);
  Lines rows = browser_rows(b);
  auto mine = std::find(rows.begin(), rows.end(), std::string("mydb@") + userdb);
  // The list may hold databases from other places too, so the row is searched for and not expected
  // at a fixed position.
  ASSERT_NE(mine, rows.end()) << testing::PrintToString(rows);
  // The iterator's distance from the start is the row number, which picks the description from the
  // parallel column.
  EXPECT_EQ(column(b, 1)[mine - rows.begin()], "My own series");

  // another folder's databases are added to the list
  const std::string other = make_test_dir("other dbs");
  write_native_db(other, "zzextra", "Extra", {{"y", "", "A 2000 - 2001 n = 2", linear(2, 1, 1)}});
  write_native_db(other, "undescribed", "", {{"y", "", "A 2000 - 2001 n = 2", linear(2, 1, 1)}});
  // The folder is passed straight to the callback, as if it had been picked in a chooser.
  set_db_dir_callback(b, other.c_str());
  rows = browser_rows(b);
  EXPECT_EQ(rows.back(), "zzextra@" + other);
  // rfind() with position 0 matches at the start alone, so this counts rows by database name in
  // any folder. A database written with an empty description must not appear.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const std::string &r) { return r.rfind("undescribed@", 0) == 0; }),
            0);

  // several databases listed: the series window offers "List databases"; the list closes
  select_rows(b, {static_cast<int>(rows.size()) - 1});
  open_db_index(nullptr, b);
  pump_events();
  // The browser window closes itself after opening the database, so b must not be used from here
  // on.
  EXPECT_EQ(window_of_role(ROLE_LOCAL_DATABASES), nullptr);
  ViewerWindow *vwin = window_of_role(ROLE_NATIVE_DB);
  ASSERT_NE(vwin, nullptr);
  // The window keeps the path without .bin.
  EXPECT_STREQ(vwin_filename(vwin), (other + "/zzextra").c_str());
  Lines tips = toolbar_tips(vwin);
  // This button is missing in the first test of the file, where the window was opened without the
  // browser.
  EXPECT_NE(std::find(tips.begin(), tips.end(), "List databases"), tips.end());
  g_free(userdb);
}

} // namespace

namespace {

TEST_F(DbWindow, NothingIsAddedWhileTheDatasetIsLocked) {
  ASSERT_NO_FATAL_FAILURE(quarterly_data(8));
  const std::string dir = make_test_dir("locked");
  const std::string db =
      write_native_db(dir, "q", "Q", {{"g1", "", "Q 1990:1 - 1991:4 n = 8", linear(8, 1, 1)}});
  ASSERT_EQ(make_db_index_window(ROLE_NATIVE_DB, db.c_str(), nullptr, 0), 0);
  ViewerWindow *vwin = window_of_role(ROLE_NATIVE_DB);
  select_rows(vwin, {0});
  // The lock is a setting of the program, not of this window, so it is lifted again after the
  // import attempt.
  set_dataset_locked(1);
  {
    Boxes boxes;
    db_import_series(nullptr, vwin);
    pump_events();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "The dataset cannot be modified at present");
  }
  set_dataset_locked(0);
  // The lookup gives a negative number for a name the dataset does not have.
  EXPECT_LT(current_series_index(dataset, "g1"), 0);
  // A refused import logs nothing, not even the "open" line for the database.
  EXPECT_TRUE(logged_command_lines().empty());
}

} // namespace

namespace {

TEST_F(DbWindow, ALowerFrequencySeriesAsksFirstThenOffersDisaggregation) {
  clear_data();
  ASSERT_EQ(run("nulldata 12 --preserve"), 0) << out();
  ASSERT_EQ(run("setobs 12 1990:01 --time-series"), 0) << out();
  free_command_stack();
  const std::string dir = make_test_dir("lower");
  // Four quarters cover the twelve months of the workspace exactly, so each month should get a
  // value.
  const std::string db =
      write_native_db(dir, "q", "Q", {{"qs", "", "Q 1990:1 - 1990:4 n = 4", linear(4, 10, 5)}});
  ASSERT_EQ(make_db_index_window(ROLE_NATIVE_DB, db.c_str(), nullptr, 0), 0);
  ViewerWindow *vwin = window_of_role(ROLE_NATIVE_DB);
  select_rows(vwin, {0});
  {
    // Yes lets the import go on. The second answer, No, declines disaggregation, which leaves the
    // quarter's value repeated.
    DialogQueue d({answer_yes(), [](GtkWidget *dlg) { click_response(dlg, GTK_RESPONSE_NO); }});
    db_import_series(nullptr, vwin);
    pump_events();
    ASSERT_EQ(d.seen.size(), 2u) << d.all();
    EXPECT_NE(d.seen[0].text.find("The data to be imported are of a lower frequency\nthan the "
                                  "current dataset. OK to proceed?"),
              std::string::npos)
        << d.all();
    EXPECT_EQ(d.seen[1].title, "database import");
    EXPECT_NE(d.seen[1].text.find("Disaggregate qs now?"), std::string::npos) << d.all();
  }
  // The log has a plain "data" line without any option for the change of frequency.
  EXPECT_EQ(logged_command_lines(), (Lines{"open " + db + ".bin", "data qs"}));
  for (int t = 0; t < 12; t++) {
    // each quarter's value in its three months
    EXPECT_DOUBLE_EQ(series_value("qs", t), 10 + 5 * (t / 3)) << t;
  }
  // answered No, nothing is added
  clear_data();
  ASSERT_EQ(run("nulldata 12 --preserve"), 0) << out();
  ASSERT_EQ(run("setobs 12 1990:01 --time-series"), 0) << out();
  free_command_stack();
  // The first import set the database name. It is cleared so that the second attempt starts from
  // the same state.
  set_db_name(nullptr, 0, nullptr);
  {
    DialogQueue d;
    // The database window and its selected row outlast the change of workspace, so the import is
    // simply called again.
    db_import_series(nullptr, vwin);
    pump_events();
    // The refusal comes at the first question, so the offer to disaggregate must not follow.
    EXPECT_EQ(d.seen.size(), 1u) << d.all();
  }
  EXPECT_LT(current_series_index(dataset, "qs"), 0);
  EXPECT_TRUE(logged_command_lines().empty());
}

} // namespace
