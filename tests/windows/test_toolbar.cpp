// Toolbars under Xvfb: the buttons each kind of viewer gets, in order, with
// their states; the forecast's popup; the graph icon by data structure; the
// heatmap by the size of a correlation matrix; the Run button's right click;
// the text menu and the clipboard; the main toolbar with and without the
// embedded console; the icon bundle; screenshots of the bars.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/base_utils.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "models/modelwin.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/gui_commands.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "vemzo/command.h"
#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/modeltests.h"
#include "vemzo/print.h"
#include "vemzo/statistics.h"
#include "vemzo/uservar.h"
#include "windows/textutil.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

using Tips = std::vector<std::string>;

// The table rows behind the bar's items, in order (separators skipped).
std::vector<const ToolbarItem *> bar_rows(GtkWidget *bar) {
  std::vector<const ToolbarItem *> out;
  if (bar == nullptr || !GTK_IS_TOOLBAR(bar)) {
    return out;
  }
  int n = gtk_toolbar_get_n_items(GTK_TOOLBAR(bar));
  for (int i = 0; i < n; i++) {
    GtkToolItem *ti = gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), i);
    auto *row = static_cast<const ToolbarItem *>(g_object_get_data(G_OBJECT(ti), "toolbar-item"));
    if (row != nullptr) {
      out.push_back(row);
    }
  }
  return out;
}

Tips bar_tips(GtkWidget *bar) {
  Tips out;
  for (const ToolbarItem *r : bar_rows(bar)) {
    out.emplace_back(r->tooltip);
  }
  return out;
}

// The bar's item made from the row with that tooltip, or NULL.
GtkToolItem *bar_item(GtkWidget *bar, const std::string &tip, int nth = 0) {
  int n = gtk_toolbar_get_n_items(GTK_TOOLBAR(bar));
  for (int i = 0; i < n; i++) {
    GtkToolItem *ti = gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), i);
    auto *row = static_cast<const ToolbarItem *>(g_object_get_data(G_OBJECT(ti), "toolbar-item"));
    if (row != nullptr && tip == row->tooltip && nth-- == 0) {
      return ti;
    }
  }
  return nullptr;
}

Tips menu_labels(GtkWidget *menu) {
  Tips out;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = kids; l != nullptr; l = l->next) {
    const char *label = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
    out.emplace_back(label != nullptr ? label : "");
  }
  g_list_free(kids);
  return out;
}

PrintBuffer *text_buffer(const char *text) {
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  pputs(prn, text);
  return prn;
}

std::string write_script(const std::string &name, const std::string &text) {
  std::string path = make_test_dir("toolbar") + "/" + name;
  EXPECT_TRUE(write_text_file(path, text));
  return path;
}

VMatrix *corr_of(int dim) {
  auto *m = static_cast<VMatrix *>(g_malloc0(sizeof(VMatrix)));
  m->dim = dim;
  return m; // the window frees it (free_vmatrix)
}

FitResid *forecast(bool with_errors) {
  auto *fr = new FitResid; // the window frees it
  const double nan = std::numeric_limits<double>::quiet_NaN();
  fr->actual = {1, 2, 3};
  fr->fitted = {1.1, 2.1, 2.9};
  fr->std_errors = with_errors ? std::vector<double>{0.5, 0.5, 0.6} : std::vector<double>(3, nan);
  fr->t1 = 0;
  fr->t2 = 2;
  return fr;
}

class Toolbar : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_gui_commands());
    saved_dataset_ = dataset;
    own_dataset_ = datainfo_new();
    dataset = own_dataset_;
    // no LaTeX in the test environment: the bars do not depend on the machine
    g_strlcpy(latex, "no-such-latex-program", sizeof latex);
    latex_check_reset();
    g_strlcpy(Fixed_font, "Monospace 10", sizeof Fixed_font);
  }
  void TearDown() override {
    // every window the test opened, whatever its role (later tests count the
    // list); the main window stays for the tests after
    GList *wins = window_list_windows();
    for (GList *l = wins; l != nullptr; l = l->next) {
      if (mdata == nullptr || l->data != mdata->window) {
        gtk_widget_destroy(GTK_WIDGET(l->data));
      }
    }
    g_list_free(wins);
    pump_events();
    end_gui_commands();
    dataset = saved_dataset_;
    destroy_dataset(own_dataset_);
    latex_check_reset();
  }
  Dataset *saved_dataset_ = nullptr;
  Dataset *own_dataset_ = nullptr;
};

} // namespace

// Each kind of window against the rule: which tools, in which order.
TEST_F(Toolbar, EachRoleGetsItsToolsInTableOrder) {
  struct Case {
    const char *what;
    std::function<ViewerWindow *()> open;
    Tips want;
  };
  static char *notes = nullptr;
  const std::vector<Case> cases = {
      {"temporary script",
       [] { return do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr); },
       {"New window", "Open...", "Save", "Save as...", "Print...", "Run", "Cut", "Copy", "Paste",
        "Find...", "Replace...", "Undo", "Redo", "Preferences...", "Auto-indent script",
        "Toggle split pane", "Help on command"}},
      {"console",
       [] { return console_window(78, 300); },
       {"Save", "Print...", "Copy", "Find...", "Preferences...", "Clear", "Help on command"}},
      {"forecast with errors",
       [] {
         return view_buffer(text_buffer("forecast\n"), 60, 300, nullptr, ROLE_FCAST,
                            forecast(true));
       },
       {"Save as...", "Print...", "Copy", "Find...", "Add to dataset..."}},
      {"correlation of two",
       [] { return view_buffer(text_buffer("corr\n"), 60, 300, nullptr, ROLE_CORR, corr_of(2)); },
       {"Save as...", "Print...", "Copy", "Find..."}},
      {"correlation of three",
       [] { return view_buffer(text_buffer("corr\n"), 60, 300, nullptr, ROLE_CORR, corr_of(3)); },
       {"Save as...", "Print...", "Copy", "Find...", "Heatmap"}},
      {"command log",
       [] {
         return view_buffer(text_buffer("ols 1 0 2\n"), 60, 300, nullptr, ROLE_COMMAND_LOG,
                            nullptr);
       },
       {"Open in script editor", "Print...", "Copy", "Help on command"}},
      {"series view",
       [] {
         return view_buffer(text_buffer("x\n1\n"), 60, 300, nullptr, ROLE_SERIES_VIEW, nullptr);
       },
       {"Save as...", "Print...", "Copy", "Find...", "Sort", "Graph", "Reformat...",
        "Edit values...", "Refresh"}},
      {"session notes",
       [] { return edit_buffer(&notes, 60, 300, "notes", ROLE_NOTES_EDITOR); },
       {"Save", "Print...", "Show/hide", "Cut", "Copy", "Paste", "Find...", "Replace...", "Undo",
        "Redo"}},
      {"package help editor",
       [] {
         return view_buffer(text_buffer("help\n"), 60, 300, nullptr, ROLE_PKG_HELP_EDITOR, nullptr);
       },
       {"Save", "Print...", "Cut", "Copy", "Paste", "Find...", "Replace...", "Undo", "Redo", "Help",
        "Set markdown status", "Preview as markdown"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ViewerWindow *v = c.open();
    ASSERT_NE(v, nullptr);
    pump_events();
    ASSERT_TRUE(v->mbar != nullptr && GTK_IS_TOOLBAR(v->mbar));
    EXPECT_EQ(bar_tips(v->mbar), c.want);
    vemzo_viewer_destroy(v);
    pump_events();
  }
  g_free(notes);
}

// The states the bars start in, and Save lighting up at the first change.
TEST_F(Toolbar, SaveButtonsStartingStates) {
  ViewerWindow *ed = do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
  ASSERT_NE(ed, nullptr);
  ASSERT_NE(strstr(vwin_filename(ed), "script_tmp"), nullptr);
  GtkToolItem *save = bar_item(ed->mbar, "Save");
  GtkToolItem *save_as = bar_item(ed->mbar, "Save as...");
  ASSERT_NE(save, nullptr);
  ASSERT_NE(save_as, nullptr);
  EXPECT_EQ(g_object_get_data(G_OBJECT(ed->mbar), "save_button"), save);
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(save)));
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(save_as))); // unsaved temporary script
  textview_insert_text(ed->text, "x = 1\n");
  pump_events();
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(save)));

  // the tooltips carry the shortcuts
  char *tip = gtk_widget_get_tooltip_text(GTK_WIDGET(save));
  EXPECT_STREQ(tip, "Save (Ctrl+S)");
  g_free(tip);
  tip = gtk_widget_get_tooltip_text(GTK_WIDGET(bar_item(ed->mbar, "Run")));
  EXPECT_STREQ(tip, "Run (Ctrl+R)");
  g_free(tip);
  ed->flags &= ~VWIN_FLAG_CHANGED; // closes without the question
  vemzo_viewer_destroy(ed);

  // an editor of a saved script: Save as... is there to use
  ViewerWindow *ed2 =
      view_script(write_script("saved.inp", "x = 2\n").c_str(), 1, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed2, nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(bar_item(ed2->mbar, "Save as..."))));
  vemzo_viewer_destroy(ed2);

  // the console's Save works from the start; Clear shows its shortcut
  ViewerWindow *con = console_window(78, 300);
  ASSERT_NE(con, nullptr);
  EXPECT_EQ(g_object_get_data(G_OBJECT(con->mbar), "save_button"), nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(bar_item(con->mbar, "Save"))));
  tip = gtk_widget_get_tooltip_text(GTK_WIDGET(bar_item(con->mbar, "Clear")));
  EXPECT_STREQ(tip, "Clear (Ctrl+L)");
  g_free(tip);
  vemzo_viewer_destroy(con);
  pump_events();
}

// With standard errors "Add to dataset..." is a menu of two; without, a button.
TEST_F(Toolbar, ForecastAddToDatasetIsAMenuOnlyWithStandardErrors) {
  ViewerWindow *with =
      view_buffer(text_buffer("f\n"), 60, 300, nullptr, ROLE_FCAST, forecast(true));
  ViewerWindow *without =
      view_buffer(text_buffer("f\n"), 60, 300, nullptr, ROLE_FCAST, forecast(false));
  ASSERT_NE(with, nullptr);
  ASSERT_NE(without, nullptr);
  GtkToolItem *a = bar_item(with->mbar, "Add to dataset...");
  GtkToolItem *b = bar_item(without->mbar, "Add to dataset...");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  auto *menu = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(a), "popup-menu"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu_labels(menu), (Tips{"_Save forecast...", "Save standard errors..."}));
  EXPECT_FALSE(GTK_IS_TOOL_BUTTON(a));
  EXPECT_EQ(g_object_get_data(G_OBJECT(b), "popup-menu"), nullptr);
  EXPECT_TRUE(GTK_IS_TOOL_BUTTON(b));
  vemzo_viewer_destroy(with); // the menu goes with its window (run under the sanitizer)
  vemzo_viewer_destroy(without);
  pump_events();
}

// The Graph icon of a series view follows the structure of the data.
TEST_F(Toolbar, SeriesViewGraphIconByDataStructure) {
  struct {
    int structure;
    const char *icon;
  } cases[] = {{DS_CROSS_SECTION, "vemzo-boxplot"}, {DS_TIME_SERIES, "vemzo-tsplot"}};
  for (const auto &c : cases) {
    dataset->structure = c.structure;
    ViewerWindow *v =
        view_buffer(text_buffer("x\n1\n"), 60, 300, nullptr, ROLE_SERIES_VIEW, nullptr);
    ASSERT_NE(v, nullptr);
    GtkToolItem *g = bar_item(v->mbar, "Graph");
    ASSERT_NE(g, nullptr);
    auto *row = static_cast<const ToolbarItem *>(g_object_get_data(G_OBJECT(g), "toolbar-item"));
    EXPECT_STREQ(row->stock_id, c.icon);
    const char *stock = nullptr;
    GtkWidget *img = gtk_tool_button_get_icon_widget(GTK_TOOL_BUTTON(g));
    gtk_image_get_stock(GTK_IMAGE(img), const_cast<char **>(&stock), nullptr);
    EXPECT_STREQ(stock, c.icon);
    vemzo_viewer_destroy(v);
    pump_events();
  }
  // the table's own row keeps the time-series icon for the next window
  for (int i = 0; i < n_viewbar_items; i++) {
    if (viewbar_items[i].id == 4) {
      EXPECT_STREQ(viewbar_items[i].stock_id, "vemzo-tsplot");
    }
  }
}

// Right button on Run: the script runs silently (no output window, the editor
// closes); the left click runs it into an output window.
TEST_F(Toolbar, RunButtonRightClickRunsSilently) {
  std::string path = write_script("probe.inp", "scalar bar_probe = 42\n");
  ViewerWindow *ed = view_script(path.c_str(), 1, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  GtkToolItem *run = bar_item(ed->mbar, "Run");
  ASSERT_NE(run, nullptr);
  pump_events();
  size_t outputs = windows_with_role(ROLE_SCRIPT_OUTPUT).size();

  GtkWidget *button = gtk_bin_get_child(GTK_BIN(run));
  GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
  ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(button)));
  ev->button.button = 3;
  gboolean handled = FALSE;
  {
    DialogAnswerer boxes(false, false);
    g_signal_emit_by_name(button, "button-press-event", ev, &handled);
    pump_events();
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  }
  gdk_event_free(ev);
  EXPECT_TRUE(handled);
  int err = 0;
  EXPECT_DOUBLE_EQ(vemzo_scalar_get_value("bar_probe", &err), 42.0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(windows_with_role(ROLE_SCRIPT_OUTPUT).size(), outputs);
  EXPECT_EQ(get_editor_for_file(path.c_str()), nullptr); // closed after the silent run

  // left click: an output window
  ViewerWindow *ed2 = view_script(path.c_str(), 1, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed2, nullptr);
  {
    DialogAnswerer boxes(false, false);
    gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(bar_item(ed2->mbar, "Run")))));
    EXPECT_TRUE(pump_until([&] { return windows_with_role(ROLE_SCRIPT_OUTPUT).size() > outputs; }));
  }
  // the finished output window has its own toolbar, with the split buttons
  ViewerWindow *out = windows_with_role(ROLE_SCRIPT_OUTPUT).back();
  ASSERT_TRUE(pump_until([&] { return out->mbar != nullptr && GTK_IS_TOOLBAR(out->mbar); }));
  EXPECT_EQ(bar_tips(out->mbar), (Tips{"Save as...", "Print...", "Copy", "Stickiness...",
                                       "Toggle split pane", "Toggle split pane"}));
  EXPECT_EQ(g_object_get_data(G_OBJECT(bar_item(out->mbar, "Toggle split pane", 1)), "hpane"),
            bar_item(out->mbar, "Toggle split pane", 0));
  vemzo_viewer_destroy(ed2);
}

// Windows that are searched all the time carry a search entry beside their
// toolbar instead of the Find... tool; others get none.
TEST_F(Toolbar, LogsAndOutputsCarryAFinderBesideTheirBar) {
  struct Case {
    int role;
    bool finder;
  } cases[] = {{ROLE_COMMAND_LOG, true}, {ROLE_SCRIPT_OUTPUT, true}, {ROLE_PRINT, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.role);
    ViewerWindow *v =
        view_buffer(text_buffer("ols y const x\n"), 60, 300, nullptr, c.role, nullptr);
    ASSERT_NE(v, nullptr);
    pump_events();
    EXPECT_EQ(v->finder != nullptr, c.finder);
    if (v->finder != nullptr) {
      EXPECT_EQ(gtk_widget_get_parent(v->finder), gtk_widget_get_parent(v->mbar));
      EXPECT_TRUE(gtk_widget_get_visible(v->finder));
    }
    vemzo_viewer_destroy(v);
    pump_events();
  }
}

// The text menu: Paste only with text on the clipboard, Undo only with
// something to undo; output windows never offer Save.
TEST_F(Toolbar, TextMenuFollowsClipboardAndUndo) {
  ViewerWindow *ed =
      view_script(write_script("menu.inp", "x = 1\n").c_str(), 1, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_clear(cb);
  gtk_clipboard_set_text(cb, "", 0);
  gtk_clipboard_clear(cb);
  pump_events();

  GtkWidget *menu = build_text_popup(ed);
  EXPECT_EQ(menu_labels(menu), (Tips{"Copy", "Find...", "Replace..."}));
  gtk_widget_destroy(menu);

  gtk_clipboard_set_text(cb, "y = 2", -1);
  textview_insert_text(ed->text, "z = 3\n"); // something to undo
  pump_events();
  menu = build_text_popup(ed);
  EXPECT_EQ(menu_labels(menu), (Tips{"Copy", "Paste", "Find...", "Replace...", "Undo"}));
  gtk_widget_destroy(menu);
  ed->flags &= ~VWIN_FLAG_CHANGED;
  vemzo_viewer_destroy(ed);

  ViewerWindow *f = view_buffer(text_buffer("f\n"), 60, 300, nullptr, ROLE_FCAST, forecast(false));
  menu = build_text_popup(f);
  EXPECT_EQ(menu_labels(menu),
            (Tips{"Save as...", "Print...", "Copy", "Find...", "Add to dataset..."}));
  gtk_widget_destroy(menu);
  vemzo_viewer_destroy(f);
  gtk_clipboard_clear(cb);
  pump_events();
}

// A button whose action is not in the program yet says so by name; "Help on
// command" puts the console into help-query mode without a word.
TEST_F(Toolbar, UnbuiltActionSaysItIsNotAvailable) {
  std::string script = make_test_dir("toolbar-view") + "/view.inp";
  ASSERT_TRUE(write_text_file(script, "print 1\n"));
  ViewerWindow *view = view_file(script.c_str(), 0, 0, 78, 300, ROLE_SCRIPT_VIEW);
  ASSERT_NE(view, nullptr);
  {
    DialogAnswerer boxes(false, false);
    g_signal_emit_by_name(bar_item(view->mbar, "Scripts index"), "clicked");
    ASSERT_TRUE(pump_until([&] { return !boxes.texts.empty(); }));
    EXPECT_EQ(boxes.texts[0], "Scripts index is not available yet");
  }
  vemzo_viewer_destroy(view);

  ViewerWindow *con = console_window(78, 300);
  ASSERT_NE(con, nullptr);
  g_signal_emit_by_name(bar_item(con->mbar, "Help on command"), "clicked");
  pump_events();
  EXPECT_TRUE(con->flags & VWIN_FLAG_HELP_QUERY);
  vemzo_viewer_destroy(con);
  pump_events();
}

// Eleven launch buttons; ten with the console embedded in the main window.
TEST_F(Toolbar, MainToolbarLeavesOutTheConsoleWhenEmbedded) {
  ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
  auto *tb =
      static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(mdata->window), "mainwin-toolbar"));
  ASSERT_NE(tb, nullptr);
  const Tips all = {"launch calculator", "new script",        "open vemzo console",
                    "session icon view", "function packages", "command reference",
                    "find series",       "X-Y graph",         "OLS model",
                    "databases",         "open dataset"};
  EXPECT_EQ(bar_tips(tb), all);
  EXPECT_TRUE(GTK_IS_MENU_BAR(mdata->mbar)); // the main window's mbar stays its menu bar
  char *tip = gtk_widget_get_tooltip_text(GTK_WIDGET(gtk_toolbar_get_nth_item(GTK_TOOLBAR(tb), 2)));
  EXPECT_STREQ(tip, "open vemzo console"); // no shortcut text on the main bar
  g_free(tip);

  int saved = swallow;
  swallow = 1;
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_ref_sink(box);
  add_mainwin_toolbar(box);
  swallow = saved;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(box));
  ASSERT_EQ(g_list_length(kids), 1u);
  GList *inner = gtk_container_get_children(GTK_CONTAINER(kids->data));
  GtkWidget *embedded_bar = GTK_WIDGET(inner->data);
  Tips want = all;
  want.erase(want.begin() + 2);
  EXPECT_EQ(bar_tips(embedded_bar), want);
  EXPECT_EQ(gtk_toolbar_get_n_items(GTK_TOOLBAR(embedded_bar)), 10);
  g_list_free(inner);
  g_list_free(kids);
  g_object_set_data(G_OBJECT(mdata->window), "mainwin-toolbar", tb);
  gtk_widget_destroy(box);
  g_object_unref(box);
}

// Every image of the bundle loads at both sizes; the dark images differ
// from the light ones where they exist; every id is registered.
TEST_F(Toolbar, IconsComeFromTheBundle) {
  vemzo_stock_icons_init();
  const char *ids[] = {
      "vemzo-calc",     "vemzo-db",      "vemzo-func",      "vemzo-model",   "vemzo-icons",
      "vemzo-console",  "vemzo-scatter", "vemzo-winlist",   "vemzo-bundle",  "vemzo-alpha",
      "vemzo-tex",      "vemzo-bigger",  "vemzo-smaller",   "vemzo-menu",    "vemzo-tools",
      "vemzo-dbnomics", "vemzo-fcast",   "vemzo-hmap",      "vemzo-pin",     "vemzo-mail",
      "vemzo-pdf",      "vemzo-split-h", "vemzo-join-h",    "vemzo-split-v", "vemzo-join-v",
      "vemzo-boxplot",  "vemzo-tsplot",  "vemzo-coeffplot", "vemzo-book",    "vemzo-query"};
  for (const char *id : ids) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(vemzo_stock_icon_registered(id));
    for (int px : {16, 24}) {
      GdkPixbuf *p = vemzo_stock_icon_pixbuf(id, px, false);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(gdk_pixbuf_get_width(p), px);
      EXPECT_EQ(gdk_pixbuf_get_height(p), px);
      g_object_unref(p);
    }
  }
  for (const char *id : {"vemzo-en", "vemzo-vemzo", "vemzo-table", "vemzo-page", "vemzo-close",
                         "vemzo-eye", "vemzo-eye-off", "vemzo-markdown"}) {
    EXPECT_TRUE(vemzo_stock_icon_registered(id)) << id;
  }
  EXPECT_EQ(vemzo_stock_icon_pixbuf("vemzo-nothing", 16, false), nullptr);

  auto same = [](GdkPixbuf *a, GdkPixbuf *b) {
    size_t n = static_cast<size_t>(gdk_pixbuf_get_rowstride(a)) * gdk_pixbuf_get_height(a);
    return gdk_pixbuf_get_rowstride(a) == gdk_pixbuf_get_rowstride(b) &&
           memcmp(gdk_pixbuf_get_pixels(a), gdk_pixbuf_get_pixels(b), n) == 0;
  };
  struct {
    const char *id;
    bool has_dark;
  } dark_cases[] = {{"vemzo-func", true}, {"vemzo-model", true}, {"vemzo-calc", false}};
  for (const auto &c : dark_cases) {
    GdkPixbuf *light = vemzo_stock_icon_pixbuf(c.id, 16, false);
    GdkPixbuf *dark = vemzo_stock_icon_pixbuf(c.id, 16, true);
    ASSERT_TRUE(light != nullptr && dark != nullptr) << c.id;
    EXPECT_EQ(!same(light, dark), c.has_dark) << c.id;
    g_object_unref(light);
    g_object_unref(dark);
  }
  EXPECT_STREQ(vemzo_icon_name("gtk-save"), "document-save");
  EXPECT_STREQ(vemzo_icon_name("gtk-execute"), "system-run");
  EXPECT_STREQ(vemzo_icon_name("vemzo-calc"), "vemzo-calc");
}

// Screenshots: a script editor's bar, the console's, the main window's, and
// a model window (a menu bar, no toolbar).
TEST_F(Toolbar, Screenshots) {
  ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
  gtk_window_move(GTK_WINDOW(mdata->window), 10, 10);
  ViewerWindow *ed = view_script(
      write_script("shot.inp", "# a script\nscalar a = 1\nloop i=1..3\n  print i\nendloop\n")
          .c_str(),
      1, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  gtk_window_move(GTK_WINDOW(vwin_toplevel(ed)), 480, 10);
  ViewerWindow *con = console_window(60, 200);
  ASSERT_NE(con, nullptr);
  gtk_window_move(GTK_WINDOW(vwin_toplevel(con)), 480, 420);
  pump_events();
  g_usleep(300000);
  pump_events();
  EXPECT_FALSE(take_screenshot("toolbar_editor_console_main").empty());
  vemzo_viewer_destroy(ed);
  vemzo_viewer_destroy(con);
  pump_events();

  std::string csv = make_test_dir("toolbar_model") + "/d.csv";
  ASSERT_TRUE(write_text_file(csv, "y,x\n1,2\n2,3.5\n3,3.9\n4,6.1\n5,7.2\n6,8.8\n"));
  int err = 0;
  Dataset *d = csv_read_dataset(csv.c_str(), nullptr, 0, nullptr, &err);
  ASSERT_NE(d, nullptr);
  dataset = d;
  lib_command_strcpy("ols y 0 x");
  {
    DialogAnswerer boxes(false, false);
    EXPECT_EQ(real_do_model(CMD_OLS), 0);
    pump_events();
  }
  ViewerWindow *m = window_of_role(ROLE_MODEL);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(GTK_IS_MENU_BAR(m->mbar));
  gtk_window_move(GTK_WINDOW(vwin_toplevel(m)), 480, 10);
  pump_events();
  g_usleep(300000);
  pump_events();
  EXPECT_FALSE(take_screenshot("toolbar_model_window").empty());
  vemzo_viewer_destroy(m);
  pump_events();
  dataset = own_dataset_;
  destroy_dataset(d);
}

// A right click pops the text menu up; its Copy puts the text on the
// clipboard, and the closed menu goes (the window forgets it).
TEST_F(Toolbar, RightClickMenuRunsItsItemAndGoes) {
  ViewerWindow *v = view_buffer(text_buffer("alpha beta\n"), 60, 300, nullptr, ROLE_PRINT, nullptr);
  ASSERT_NE(v, nullptr);
  pump_events();
  GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
  ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(v->text)));
  ev->button.button = 3;
  ev->button.device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  gboolean handled = FALSE;
  g_signal_emit_by_name(v->text, "button-press-event", ev, &handled);
  gdk_event_free(ev);
  EXPECT_TRUE(handled);
  ASSERT_NE(v->popup, nullptr);
  GtkWidget *copy = nullptr;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(v->popup));
  for (GList *l = kids; l != nullptr; l = l->next) {
    if (g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)), "Copy") == 0) {
      copy = GTK_WIDGET(l->data);
    }
  }
  g_list_free(kids);
  ASSERT_NE(copy, nullptr);
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_clear(cb);
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(v->popup), copy, TRUE);
  EXPECT_TRUE(pump_until([&] { return v->popup == nullptr; }));
  char *text = gtk_clipboard_wait_for_text(cb);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(strstr(text, "alpha beta"), nullptr);
  g_free(text);
  vemzo_viewer_destroy(v);
  pump_events();
}
