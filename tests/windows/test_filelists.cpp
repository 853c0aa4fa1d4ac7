// The data-files and example-scripts browsers on a collection tree of the
// test's own: notebook pages, their rows, Return and "o", Ctrl+S, the
// remembered page, and a kind of collection that is missing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/dataset.h>
#include <vemzo/libvemzo.h>
#include <vemzo/vmdfile.h>

#include "core/dataopen.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "data/datafiles.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/data/db_fixture.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/windows/viewer_keys.h"
#include "windows/filelists.h"
#include "windows/viewers.h"

namespace {

// Writes a native data file of one or more series of the given values, with
// a description.
void write_vmd(const std::string &path, const std::vector<std::string> &names,
               const std::vector<std::vector<double>> &values, const char *descrip) {
  // The first vector sets the number of observations, and the loop below reads that many from each
  // vector. The values must therefore hold at least one vector, as many vectors as there are
  // names, and none shorter than the first.
  int n = static_cast<int>(values[0].size());
  // One slot more than there are names: slot 0 is not written here and the series start at 1. For
  // pair.vmd that makes three slots, with x at 1 and y at 2.
  Dataset *d = create_new_dataset(static_cast<int>(names.size()) + 1, n, 0);
  // A fatal assertion returns from this helper alone, not from the test. Callers wrap it in
  // ASSERT_NO_FATAL_FAILURE so that a failed write also ends the caller.
  ASSERT_NE(d, nullptr);
  for (size_t v = 0; v < names.size(); v++) {
    dataset_rename_series(d, static_cast<int>(v) + 1, names[v].c_str());
    for (int t = 0; t < n; t++) {
      d->values[v + 1][t] = values[v][static_cast<size_t>(t)];
    }
  }
  dataset_set_description(d, descrip);
  ASSERT_EQ(vemzo_write_vmd(path.c_str(), nullptr, d, 0, 0), 0) << vemzo_errmsg_get();
  destroy_dataset(d);
}

// All these values have exact binary forms, so the tests can compare whole vectors with EXPECT_EQ
// after a trip through a file, without a tolerance.
const std::vector<double> PAIR_X = {1.5, 2.5, 4.0};
const std::vector<double> PAIR_Y = {-1.0, 0.0, 10.25};
// Two observations against the three of x and y, so going from this file to pair.vmd changes the
// length of the data set as well as its series.
const std::vector<double> THIRD_W = {7.0, 8.5};

std::vector<std::string> notebook_tabs(GtkNotebook *nb) {
  std::vector<std::string> out;
  for (int i = 0; i < gtk_notebook_get_n_pages(nb); i++) {
    GtkWidget *page = gtk_notebook_get_nth_page(nb, i);
    // GTK returns NULL here when a tab holds something other than a plain label, so this works for
    // text tabs. The string belongs to the label and is not freed.
    out.emplace_back(gtk_notebook_get_tab_label_text(nb, page));
  }
  return out;
}

GtkNotebook *browser_notebook(ViewerWindow *vwin) {
  // Looks at the direct children of the viewer's vbox and no deeper; a notebook nested in another
  // box gives NULL. The child list is the caller's to free, the widgets in it are not.
  GList *kids = gtk_container_get_children(GTK_CONTAINER(vwin->vbox));
  GtkNotebook *nb = nullptr;
  for (GList *l = kids; l != nullptr; l = l->next) {
    if (GTK_IS_NOTEBOOK(l->data)) {
      nb = GTK_NOTEBOOK(l->data);
    }
  }
  g_list_free(kids);
  return nb;
}

GtkWidget *page_list(GtkNotebook *nb, int i) {
  // The list is read from the data attached to the page itself, so a page can be inspected without
  // making it current. NULL means that nothing is stored under that key.
  return static_cast<GtkWidget *>(
      g_object_get_data(G_OBJECT(gtk_notebook_get_nth_page(nb, i)), "listbox"));
}

std::vector<std::vector<std::string>> list_rows(GtkWidget *list) {
  std::vector<std::vector<std::string>> rows;
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    std::vector<std::string> row;
    for (int c = 0; c < 3; c++) {
      // For a string column GTK hands out a fresh copy, which has to be freed. An unset cell
      // becomes "", so a missing field and an empty one compare alike. The model needs string
      // columns 0 to 2.
      char *s = nullptr;
      gtk_tree_model_get(m, &it, c, &s, -1);
      row.emplace_back(s != nullptr ? s : "");
      g_free(s);
    }
    rows.push_back(row);
  }
  return rows;
}

void select_row(GtkWidget *list, int row) {
  // A one-index path means a top-level row; -1 ends the index list. Selecting moves neither the
  // cursor nor the keyboard focus, which is why tests grab the focus separately before sending
  // keys.
  GtkTreePath *p = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), p);
  gtk_tree_path_free(p);
}

std::vector<std::string> toolbar_tips(ViewerWindow *vwin) {
  std::vector<std::string> out;
  GtkToolbar *tb = GTK_TOOLBAR(vwin->mbar);
  for (int i = 0; i < gtk_toolbar_get_n_items(tb); i++) {
    // The tooltip text is a copy to be freed, unlike the menu label below. An item without a tip
    // gives "" and still takes its place, so a comparison also checks the number and order of
    // items.
    char *tip = gtk_widget_get_tooltip_text(GTK_WIDGET(gtk_toolbar_get_nth_item(tb, i)));
    out.emplace_back(tip != nullptr ? tip : "");
    g_free(tip);
  }
  return out;
}

std::vector<std::string> menu_labels(GtkWidget *menu) {
  std::vector<std::string> out;
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = items; l != nullptr; l = l->next) {
    // The label stays the property of the menu item, so the string is copied and the original left
    // alone.
    out.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
  }
  g_list_free(items);
  return out;
}

std::vector<double> series_values(const char *name) {
  std::vector<double> out;
  // An unknown name gives a negative index and so an empty vector, which fails a comparison with
  // expected values instead of reading out of bounds.
  int v = current_series_index(dataset, name);
  if (v < 0) {
    return out;
  }
  for (int t = 0; t < dataset->obs_count; t++) {
    out.push_back(dataset->values[v][t]);
  }
  return out;
}

void close_role(int role) {
  // The loop ends because destroying a window, once its events have run, takes its viewer out of
  // the role lookup. A viewer that survived this would keep the loop going for ever.
  while (ViewerWindow *v = last_viewer_with_role(role)) {
    gtk_widget_destroy(v->window);
    pump_events();
  }
}

// SetUp installs no collections. A test first calls the make_ methods it needs and then opens a
// browser, since the collections are looked up under the share directory when they are asked for.
class Browsers : public ::testing::Test {
protected:
  std::string share;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    share = make_test_dir("share");
    // The directory must be set before a browser is opened. Forgetting the collections afterwards
    // keeps lists found under an earlier test's directory from being used again.
    g_setenv("VEMZO_SHAREDIR", share.c_str(), TRUE);
    destroy_file_collections();
    // The remembered pages outlive a browser window, so they are reset here. Otherwise a test that
    // ended on "Extra" would decide the page on which the next one starts.
    set_datapage("Vemzo");
    set_scriptpage("Vemzo");
  }
  void TearDown() override {
    // A failed assertion can leave a test with windows still open, so the closing is done here for
    // the roles the tests use. A role with no viewer costs nothing.
    for (int role :
         {ROLE_DATA_FILES, ROLE_SCRIPT_FILES, ROLE_INFO, ROLE_SCRIPT_VIEW, ROLE_LOCAL_DATABASES}) {
      close_role(role);
    }
    destroy_file_collections();
    g_unsetenv("VEMZO_SHAREDIR");
  }

  void make_data_collections() {
    std::string own = share + "/data/vemzo";
    std::string other = share + "/data/other";
    g_mkdir_with_parents(own.c_str(), 0755);
    g_mkdir_with_parents(other.c_str(), 0755);
    // The tests expect the text between "#" and the colon as the tab label, and the later comment
    // line to be skipped. One file is named without its extension and one with it; both must be
    // listed bare, as "pair" and "trio".
    ASSERT_TRUE(write_text_file(own + "/descriptions",
                                "# Vemzo: data of the browser test\n"
                                "\"pair\",\"Two series\",\"Annual\"\n"
                                "# a comment line\n"
                                "\"trio.vmd\",\"Three observations\",\"Cross-section\"\n"));
    ASSERT_NO_FATAL_FAILURE(
        write_vmd(own + "/pair.vmd", {"x", "y"}, {PAIR_X, PAIR_Y}, "Pair of series for a test"));
    ASSERT_NO_FATAL_FAILURE(write_vmd(own + "/trio.vmd", {"z"}, {{1, 2, 3}}, "Trio"));
    // With no third field the row gets an empty cell, and this page is the one expected to hide
    // its third column.
    ASSERT_TRUE(write_text_file(other + "/descriptions", "# Other: more data\n"
                                                         "\"third\",\"Only two fields\"\n"));
    ASSERT_NO_FATAL_FAILURE(write_vmd(other + "/third.vmd", {"w"}, {THIRD_W}, "Third"));
  }

  void make_script_collections() {
    std::string own = share + "/scripts/vemzo";
    std::string extra = share + "/scripts/extra";
    g_mkdir_with_parents(own.c_str(), 0755);
    g_mkdir_with_parents(extra.c_str(), 0755);
    // Script collections use another file name than data collections, "vs_descriptions" instead of
    // "descriptions". The script is again named without its extension.
    ASSERT_TRUE(write_text_file(own + "/vs_descriptions",
                                "# Vemzo: scripts\n\"vs_first\",\"First script\",\"pair.vmd\"\n"));
    ASSERT_TRUE(write_text_file(own + "/vs_first.inp", "# first\nols y const x\n"));
    ASSERT_TRUE(write_text_file(extra + "/vs_descriptions",
                                "# Extra: more scripts\n\"vs_second\",\"Second\",\"trio.vmd\"\n"));
    ASSERT_TRUE(write_text_file(extra + "/vs_second.inp", "# second\nsummary\n"));
  }

public:
  // Opens the browser of the role and returns it (NULL when none opened).
  static ViewerWindow *open_browser(int role) {
    // The call returns nothing, so the window is looked up by role once the events have run. NULL
    // therefore also covers the case where a message came up instead.
    display_files(role);
    pump_events();
    return last_viewer_with_role(role);
  }
};

TEST_F(Browsers, DataPagesRowsAndColumns) {
  ASSERT_NO_FATAL_FAILURE(make_data_collections());
  ViewerWindow *b = open_browser(ROLE_DATA_FILES);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(b->window)), "vemzo: data files");
  EXPECT_EQ(toolbar_tips(b), (std::vector<std::string>{"Open", "Info", "Look on server"}));
  GtkNotebook *nb = browser_notebook(b);
  ASSERT_NE(nb, nullptr);
  // "Vemzo" is expected first although the directory "other" sorts before "vemzo", so tab order is
  // not simply the order of directory names.
  EXPECT_EQ(notebook_tabs(nb), (std::vector<std::string>{"Vemzo", "Other"}));
  EXPECT_EQ(list_rows(page_list(nb, 0)), (std::vector<std::vector<std::string>>{
                                             {"pair", "Two series", "Annual"},
                                             {"trio", "Three observations", "Cross-section"}}));
  EXPECT_EQ(list_rows(page_list(nb, 1)),
            (std::vector<std::vector<std::string>>{{"third", "Only two fields", ""}}));
  // a page whose last file line has two fields hides its third column
  EXPECT_TRUE(gtk_tree_view_column_get_visible(
      gtk_tree_view_get_column(GTK_TREE_VIEW(page_list(nb, 0)), 2)));
  EXPECT_FALSE(gtk_tree_view_column_get_visible(
      gtk_tree_view_get_column(GTK_TREE_VIEW(page_list(nb, 1)), 2)));
  // the right-click menu of every page, and no tab menu for two pages
  ASSERT_NE(b->popup, nullptr);
  EXPECT_EQ(menu_labels(b->popup), (std::vector<std::string>{"Info", "Open"}));
  // Starts as the opposite of the expected value, so a property read that stored nothing would
  // fail the check. The six-page test does the same with FALSE.
  gboolean tab_menu = TRUE;
  g_object_get(nb, "enable-popup", &tab_menu, nullptr);
  EXPECT_FALSE(tab_menu);
  // the first page is current, its list the window's list
  EXPECT_EQ(gtk_notebook_get_current_page(nb), 0);
  // The viewer's listbox follows the notebook page. Later tests rely on this when they switch
  // pages and then use b->listbox for focus, selection or keys.
  EXPECT_EQ(b->listbox, page_list(nb, 0));
  gtk_notebook_set_current_page(nb, 1);
  EXPECT_EQ(b->listbox, page_list(nb, 1));

  // asking again raises the one window
  display_files(ROLE_DATA_FILES);
  pump_events();
  // The count runs over all GTK toplevels rather than the role lookup, which returns a single
  // viewer and could not show a second one. Windows without viewer data are passed over.
  int n = 0;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    auto *v = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(l->data), "vwin"));
    n += v != nullptr && v->role == ROLE_DATA_FILES;
  }
  g_list_free(tops);
  EXPECT_EQ(n, 1);
  std::string shot = take_screenshot("data_files_browser");
  EXPECT_FALSE(shot.empty());
}

TEST_F(Browsers, ReturnAndOOpenDataAndThePageIsRemembered) {
  ASSERT_NO_FATAL_FAILURE(make_data_collections());
  ViewerWindow *b = open_browser(ROLE_DATA_FILES);
  ASSERT_NE(b, nullptr);
  GtkNotebook *nb = browser_notebook(b);
  gtk_notebook_set_current_page(nb, 1);
  // No row is selected by the test here: the page must already have one for Return to open
  // "third", its single row.
  gtk_widget_grab_focus(b->listbox);
  EXPECT_TRUE(send_key(b->window, GDK_KEY_Return));
  ASSERT_TRUE(pump_until([] { return (data_status & DATA_LOADED) != 0; }));
  EXPECT_EQ(series_values("w"), THIRD_W);
  // The row shows the bare name, so the path has to be rebuilt from the collection's directory,
  // the name and the .vmd extension.
  EXPECT_STREQ(datafile, (share + "/data/other/third.vmd").c_str());
  // the browser stays open and remembers the page
  ASSERT_EQ(last_viewer_with_role(ROLE_DATA_FILES), b);
  EXPECT_STREQ(get_datapage(), "Other");

  // The window has to go first, since asking for a browser that is still open just raises it. The
  // new one must then find its page from the remembered name "Other".
  close_role(ROLE_DATA_FILES);
  b = open_browser(ROLE_DATA_FILES);
  ASSERT_NE(b, nullptr);
  nb = browser_notebook(b);
  EXPECT_EQ(gtk_notebook_get_current_page(nb), 1);
  EXPECT_EQ(b->listbox, page_list(nb, 1));

  // "o" on the first page replaces the data once the question is answered
  gtk_notebook_set_current_page(nb, 0);
  select_row(b->listbox, 0);
  gtk_widget_grab_focus(b->listbox);
  // The answer is queued before the key is sent, because a modal dialog can run its own loop
  // inside send_key and hold up the lines after it. The flag tells a dialog that never came from
  // one that was answered.
  bool timed_out = false;
  on_next_dialog([](GtkWidget *dlg) { click_response(dlg, GTK_RESPONSE_ACCEPT); }, &timed_out);
  EXPECT_TRUE(send_key(b->window, GDK_KEY_o));
  // A missing series has a negative index, so the wait ends once x exists. The check on w further
  // down then shows that the new data replaced the old and were not merged with them.
  ASSERT_TRUE(pump_until([] { return current_series_index(dataset, "x") > 0; }));
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(series_values("x"), PAIR_X);
  EXPECT_EQ(series_values("y"), PAIR_Y);
  EXPECT_LT(current_series_index(dataset, "w"), 0);
  EXPECT_STREQ(get_datapage(), "Vemzo");
}

TEST_F(Browsers, CtrlSShowsTheDescriptionPlainSDoesNot) {
  ASSERT_NO_FATAL_FAILURE(make_data_collections());
  ViewerWindow *b = open_browser(ROLE_DATA_FILES);
  ASSERT_NE(b, nullptr);
  select_row(b->listbox, 0);
  gtk_widget_grab_focus(b->listbox);
  send_key(b->window, GDK_KEY_s);
  pump_events();
  EXPECT_EQ(last_viewer_with_role(ROLE_INFO), nullptr);
  // the list's own type-ahead search took the "s" and left no row selected
  select_row(b->listbox, 0);
  EXPECT_TRUE(send_key(b->window, GDK_KEY_s, GDK_CONTROL_MASK));
  ASSERT_TRUE(pump_until([] { return last_viewer_with_role(ROLE_INFO) != nullptr; }));
  ViewerWindow *info = last_viewer_with_role(ROLE_INFO);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(vwin_toplevel(info))), "vemzo: data info");
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(info->text));
  GtkTextIter a;
  GtkTextIter z;
  gtk_text_buffer_get_bounds(buf, &a, &z);
  // The returned text is a copy to be freed; FALSE leaves out invisible characters. The test looks
  // for the description as a part, as the window may show more than that.
  char *text = gtk_text_buffer_get_text(buf, &a, &z, FALSE);
  EXPECT_NE(std::string(text).find("Pair of series for a test"), std::string::npos) << text;
  g_free(text);
}

TEST_F(Browsers, ScriptOpensReadOnlyAndClosesTheBrowser) {
  ASSERT_NO_FATAL_FAILURE(make_script_collections());
  ViewerWindow *b = open_browser(ROLE_SCRIPT_FILES);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(b->window)), "vemzo: example scripts");
  EXPECT_EQ(toolbar_tips(b), std::vector<std::string>{"Open"});
  EXPECT_EQ(b->popup, nullptr);
  GtkNotebook *nb = browser_notebook(b);
  ASSERT_NE(nb, nullptr);
  EXPECT_EQ(notebook_tabs(nb), (std::vector<std::string>{"Vemzo", "Extra"}));
  EXPECT_EQ(list_rows(page_list(nb, 0)),
            (std::vector<std::vector<std::string>>{{"vs_first", "First script", "pair.vmd"}}));
  take_screenshot("example_scripts_browser");

  gtk_notebook_set_current_page(nb, 1);
  gtk_widget_grab_focus(b->listbox);
  EXPECT_TRUE(send_key(b->listbox, GDK_KEY_o));
  pump_events();
  // Opening a script closes the browser, so b points to a viewer that is gone and must not be used
  // again before it is assigned anew. The lookup by role replaces it.
  EXPECT_EQ(last_viewer_with_role(ROLE_SCRIPT_FILES), nullptr);
  ViewerWindow *script = last_viewer_with_role(ROLE_SCRIPT_VIEW);
  ASSERT_NE(script, nullptr);
  EXPECT_STREQ(vwin_filename(script), (share + "/scripts/extra/vs_second.inp").c_str());
  EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(script->text)));
  EXPECT_STREQ(get_scriptpage(), "Extra");
  close_role(ROLE_SCRIPT_VIEW);

  // reopened on the page last used; Return opens from it too
  b = open_browser(ROLE_SCRIPT_FILES);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(gtk_notebook_get_current_page(browser_notebook(b)), 1);
  EXPECT_TRUE(send_key(b->listbox, GDK_KEY_Return));
  pump_events();
  EXPECT_EQ(last_viewer_with_role(ROLE_SCRIPT_FILES), nullptr);
  ASSERT_NE(last_viewer_with_role(ROLE_SCRIPT_VIEW), nullptr);
}

TEST_F(Browsers, MissingScriptsDoNotBlockDataAndAreFoundOnceInstalled) {
  ASSERT_NO_FATAL_FAILURE(make_data_collections());
  {
    // The inner block limits the capture of messages to the failed request, so it has ended before
    // the data browser is opened.
    Boxes boxes;
    display_files(ROLE_SCRIPT_FILES);
    pump_until([&boxes] { return !boxes.texts.empty(); });
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"file_collections: no script files found"});
  }
  EXPECT_EQ(last_viewer_with_role(ROLE_SCRIPT_FILES), nullptr);
  EXPECT_NE(open_browser(ROLE_DATA_FILES), nullptr);

  // a script collection installed meanwhile is found after the lists are
  // forgotten, as a package install does
  ASSERT_NO_FATAL_FAILURE(make_script_collections());
  destroy_file_collections();
  ViewerWindow *s = open_browser(ROLE_SCRIPT_FILES);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(gtk_notebook_get_n_pages(browser_notebook(s)), 2);
}

TEST_F(Browsers, MoreThanFivePagesGetATabMenu) {
  // Six collections are one more than the five pages that still go without a tab menu.
  for (const char *name : {"a1", "a2", "a3", "a4", "a5", "a6"}) {
    std::string dir = share + "/data/" + name;
    g_mkdir_with_parents(dir.c_str(), 0755);
    // The described file "f" is never written: a page is expected from the descriptions alone.
    ASSERT_TRUE(write_text_file(dir + "/descriptions",
                                std::string("# ") + name + ": data\n\"f\",\"a file\"\n"));
  }
  ViewerWindow *b = open_browser(ROLE_DATA_FILES);
  ASSERT_NE(b, nullptr);
  GtkNotebook *nb = browser_notebook(b);
  EXPECT_EQ(gtk_notebook_get_n_pages(nb), 6);
  gboolean tab_menu = FALSE;
  g_object_get(nb, "enable-popup", &tab_menu, nullptr);
  EXPECT_TRUE(tab_menu);
}

// The requested height of the databases list with n described databases
// installed; -1 when no browser opened.
int database_list_height(const std::string &share, int n) {
  std::string db = share + "/db";
  g_mkdir_with_parents(db.c_str(), 0755);
  // n is the total number installed, not the number added. A call with 13 after one with 12
  // rewrites db00 to db11 and adds db12, so calls on the same directory must go from small n to
  // large.
  for (int i = 0; i < n; i++) {
    char name[16];
    // Two digits keep name order and number order the same up to 99, so db00 comes first in a list
    // sorted by name.
    g_snprintf(name, sizeof name, "db%02d", i);
    write_native_db(db, name, std::string("Database ") + name,
                    {{"x", "a series", "A 2000 - 2002 n = 3", linear(3, 1, 1)}});
  }
  ViewerWindow *b = Browsers::open_browser(ROLE_LOCAL_DATABASES);
  if (b == nullptr) {
    return -1;
  }
  auto *area = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(b->listbox), "files-area"));
  int w = 0;
  int h = 0;
  // This reads the height the code asked for, not the one allocated, so theme and window manager
  // do not affect the comparison. A height that was never set would come back as -1.
  gtk_widget_get_size_request(area, &w, &h);
  // Closing makes the next call build a new browser, sized for its own number of databases,
  // instead of raising this one.
  close_role(ROLE_LOCAL_DATABASES);
  return h;
}

TEST_F(Browsers, LocalDatabasesToolbarAndATallerListPastTwelve) {
  ViewerWindow *b = nullptr;
  {
    Boxes boxes;
    // none installed: the filler's message, no window
    display_files(ROLE_LOCAL_DATABASES);
    pump_until([&boxes] { return !boxes.texts.empty(); });
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"No database files found"});
    EXPECT_EQ(last_viewer_with_role(ROLE_LOCAL_DATABASES), nullptr);
  }
  // Twelve is the last count with the basic height and thirteen the first with the taller list, so
  // the pair pins both sides of the limit.
  int h12 = database_list_height(share, 12);
  int h13 = database_list_height(share, 13);
  ASSERT_GT(h12, 0);
  EXPECT_EQ(h13, h12 + 100);

  b = open_browser(ROLE_LOCAL_DATABASES);
  ASSERT_NE(b, nullptr);
  const char *host = g_get_host_name();
  std::string title = std::string("vemzo: databases on ") +
                      (host != nullptr && strlen(host) < 48 ? host : "local machine");
  EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(b->window)), title);
  EXPECT_EQ(toolbar_tips(b), (std::vector<std::string>{"Select directory", "List series",
                                                       "Look on server", "DB.NOMICS"}));
  // the first database is selected and its description listed
  EXPECT_EQ(list_rows(b->listbox)[0][0], "db00");
  EXPECT_EQ(list_rows(b->listbox)[0][1], "Database db00");
  EXPECT_EQ(gtk_tree_selection_count_selected_rows(
                gtk_tree_view_get_selection(GTK_TREE_VIEW(b->listbox))),
            1);
  close_role(ROLE_LOCAL_DATABASES);
}

// A page filled from c's descriptions file through a list like the
// browser's: the error code, and the rows listed in rows.
int read_page(FileCollection c, std::vector<std::vector<std::string>> &rows) {
  ViewerWindow *vwin = vwin_new(ROLE_DATA_FILES, nullptr);
  // A new widget has a floating reference and this box is never packed into a window, so the
  // helper takes ownership itself and gives it up with the unref at the end.
  GtkWidget *box = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  files_vbox(vwin, box);
  // The viewer is handed the address of the by-value parameter. That holds because the viewer is
  // freed before this function returns.
  int err = read_file_descriptions(vwin, &c);
  rows = list_rows(vwin->listbox);
  // The list belongs to the box and goes with it. Clearing the pointer first keeps free_windata
  // from finding a widget it does not own; the rows were copied before that.
  vwin->listbox = nullptr;
  free_windata(nullptr, vwin);
  gtk_widget_destroy(box);
  g_object_unref(box);
  return err;
}

int read_page(const std::string &text, std::vector<std::vector<std::string>> &rows) {
  FileCollection c;
  c.path = make_test_dir("coll");
  c.descfile = "descriptions";
  write_text_file(c.path + "/descriptions", text);
  return read_page(c, rows);
}

TEST_F(Browsers, PageStopsAtTextThatIsNotUtf8AndSkipsOverlongLines) {
  std::vector<std::vector<std::string>> rows;
  // an overlong comment whose bytes past the 511th look like a file line: they
  // are not taken for a line of their own
  std::string overlong = "# " + std::string(509, 'x') + "\"tail\",\"from a long line\"\n";
  // The lone byte e9 followed by a space is not valid UTF-8. Reading must stop there with error 2,
  // keeping row "a" from before it and never reaching row "c", although that line is well formed.
  EXPECT_EQ(read_page("# T: t\n\"a\",\"first\",\"one\"\n" + overlong +
                          "\"b\",\"caf\xe9 in Latin-1\",\"two\"\n\"c\",\"after\",\"three\"\n",
                      rows),
            2);
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"a", "first", "one"}}));
  EXPECT_EQ(read_page("# T: t\n\"d\",\"caf\xc3\xa9\",\"ok\"\n", rows), 0);
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"d", "caf\xc3\xa9", "ok"}}));
  // a descriptions file that cannot be read leaves its page empty
  FileCollection missing;
  // The directory exists but holds no descriptions file, so opening the file is what fails. The
  // rows are assigned anew by the call, so those of the earlier page cannot linger.
  missing.path = make_test_dir("empty");
  missing.descfile = "descriptions";
  EXPECT_EQ(read_page(missing, rows), 11);
  EXPECT_TRUE(rows.empty());
}

TEST_F(Browsers, BrowsersStillToComeSaySoAndOpenNothing) {
  for (int role :
       {ROLE_LOCAL_PACKAGES, ROLE_SERVER_PACKAGES, ROLE_SERVER_DATABASES, ROLE_DBN_PROVIDERS,
        ROLE_DBN_CATEGORY, ROLE_SERVER_DATA_PACKAGES, ROLE_ADDONS, ROLE_PACKAGE_REGISTRY}) {
    // A new collector for each role, so the check for exactly one message counts that role's
    // alone.
    Boxes boxes;
    display_files(role);
    pump_until([&boxes] { return !boxes.texts.empty(); });
    // Fatal on purpose: the next check reads element 0, which must not happen when no message
    // came.
    ASSERT_EQ(boxes.texts.size(), 1u) << role;
    EXPECT_TRUE(g_str_has_suffix(boxes.texts[0].c_str(), " is not available yet"))
        << role << ": " << boxes.texts[0];
    EXPECT_EQ(last_viewer_with_role(role), nullptr) << role;
  }
}

TEST(BrowserTitles, HostNamesThatDoNotFitGiveLocalMachine) {
  // 47 characters are the longest name kept and 48 the shortest refused, the same limit as the
  // strlen test in the databases title above. An empty or NULL name falls back as well.
  const std::string h47(47, 'h');
  EXPECT_EQ(browser_host_label(h47.c_str()), h47);
  EXPECT_EQ(browser_host_label(std::string(48, 'h').c_str()), "local machine");
  EXPECT_EQ(browser_host_label(""), "local machine");
  EXPECT_EQ(browser_host_label(nullptr), "local machine");
}

} // namespace
