// Tabbed windows under Xvfb: script editors sharing one notebook window, the
// untitled numbering, closing tabs, the changed marker, moving a model
// between a tab and a window of its own, the quit question, a dialog bound
// to its tab, and files dropped on an editor.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/libvemzo.h>
#include <vemzo/model.h>
#include <vemzo/print.h>

#include "core/base_utils.h"
#include "core/settings.h"
#include "core/varlist.h"
#include "models/modelwin.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/test_support.h"
#include "windows/tabwin.h"
#include "windows/textutil.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

class TabWin : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
    libvemzo_init();
    ASSERT_EQ(find_and_set_rc_var("tabedit", "true"), 0);
    dir_ = make_test_dir("tabwin");
    // the window list answers lookups only beside another listed window, as
    // the main window always is in the program
    ViewerWindow *other = vemzo_viewer_new(ROLE_COMMAND_LOG, "vemzo: command log", nullptr);
    ASSERT_NE(other, nullptr);
    other_ = other->window;
    g_object_add_weak_pointer(G_OBJECT(other_), reinterpret_cast<gpointer *>(&other_));
  }
  void TearDown() override {
    for (GtkWidget *w : {tabwin_script_window(), tabwin_foreign_window(), tabwin_models_window()}) {
      if (w != nullptr) {
        gtk_widget_destroy(w);
      }
    }
    if (other_ != nullptr) {
      gtk_widget_destroy(other_);
    }
    pump_events();
    find_and_set_rc_var("tabmodels", "false");
  }

  std::string write_script(const std::string &name, const std::string &text) {
    std::string path = dir_ + "/" + name;
    EXPECT_TRUE(write_text_file(path, text));
    return path;
  }

  // Two scripts written and opened in editors, in that order; the first path in *pa.
  std::pair<ViewerWindow *, ViewerWindow *> open_two(const std::string &na, const std::string &ta,
                                                     const std::string &nb, const std::string &tb,
                                                     std::string *pa = nullptr) {
    std::string a = write_script(na, ta);
    std::string b = write_script(nb, tb);
    if (pa != nullptr) {
      *pa = a;
    }
    return {view_script(a.c_str(), 1, ROLE_SCRIPT_EDITOR),
            view_script(b.c_str(), 1, ROLE_SCRIPT_EDITOR)};
  }

  std::string dir_;
  GtkWidget *other_ = nullptr;
};

GtkNotebook *notebook_of(GtkWidget *toplevel) {
  auto *tw = static_cast<TabbedWindow *>(g_object_get_data(G_OBJECT(toplevel), "tabwin"));
  return tw != nullptr ? GTK_NOTEBOOK(tw->notebook) : nullptr;
}

GtkWidget *closer_of(ViewerWindow *vwin) {
  GtkNotebook *nb = notebook_of(vwin->tab_toplevel);
  GtkWidget *tab = gtk_notebook_get_tab_label(nb, vwin->window);
  return static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(tab), "closer"));
}

std::string menu_label(ViewerWindow *vwin) {
  GtkWidget *m = gtk_notebook_get_menu_label(notebook_of(vwin->tab_toplevel), vwin->window);
  return m != nullptr ? gtk_label_get_text(GTK_LABEL(m)) : "";
}

std::string label_of(ViewerWindow *vwin) {
  const char *t = tabwin_tab_get_title(vwin);
  return t != nullptr ? t : "";
}

std::string window_text_of(ViewerWindow *vwin) {
  char *t = vwin->text != nullptr ? textview_get_text(vwin->text) : nullptr;
  std::string s = t != nullptr ? t : "";
  g_free(t);
  return s;
}

PrintBuffer *buffer_with(const std::string &text) {
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  pputs(prn, text.c_str());
  return prn;
}

TEST_F(TabWin, ScriptsShareOneWindowAndNewOnesAreNumbered) {
  std::string a;
  auto [ea, eb] = open_two("first.inp", "series x = 1\n", "second.inp", "series y = 2\n", &a);
  const std::string b = dir_ + "/second.inp";
  ASSERT_NE(ea, nullptr);
  ASSERT_NE(eb, nullptr);
  GtkWidget *top = tabwin_script_window();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(ea->tab_toplevel, top);
  EXPECT_EQ(eb->tab_toplevel, top);
  EXPECT_TRUE(ea->flags & VWIN_FLAG_TABBED);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(top)), "vemzo: script editor");
  EXPECT_EQ(gtk_notebook_get_n_pages(notebook_of(top)), 2);
  EXPECT_EQ(label_of(ea), "first.inp");
  EXPECT_EQ(menu_label(ea), a); // the popup menu shows the whole name
  EXPECT_EQ(window_text_of(eb), "series y = 2\n");
  // the second tab is the current one and the text is loaded
  EXPECT_EQ(window_get_active_vwin(top), eb);
  EXPECT_EQ(viewer_n_siblings(ea), 1);

  // opening the same file again presents its tab rather than adding one
  EXPECT_EQ(view_script(a.c_str(), 1, ROLE_SCRIPT_EDITOR), ea);
  EXPECT_EQ(gtk_notebook_get_n_pages(notebook_of(top)), 2);
  EXPECT_EQ(window_get_active_vwin(top), ea);
  EXPECT_EQ(tabwin_get_editor_for_file(b.c_str(), top), eb);
  EXPECT_EQ(tabwin_get_editor_for_file(b.c_str(), nullptr), nullptr);

  // new, unsaved scripts: "untitled", then numbered by the temporary tabs before them
  std::vector<std::string> labels;
  for (int i = 0; i < 3; i++) {
    ViewerWindow *v = do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->tab_toplevel, top);
    labels.push_back(label_of(v));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"untitled", "untitled(1)", "untitled(2)"}));

  // a foreign-language script goes to the other editor window
  std::string r = write_script("plot.R", "x <- 1\n");
  ViewerWindow *er = view_script(r.c_str(), 1, ROLE_R_EDITOR);
  ASSERT_NE(er, nullptr);
  ASSERT_NE(tabwin_foreign_window(), nullptr);
  EXPECT_EQ(er->tab_toplevel, tabwin_foreign_window());
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(er->tab_toplevel)), "vemzo: foreign script editor");
}

TEST_F(TabWin, ClosingTabsFromCodeAndTheCloseButtons) {
  ViewerWindow *one = do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
  ASSERT_NE(one, nullptr);
  GtkWidget *top = tabwin_script_window();
  pump_events();
  // the only tab cannot be closed by its button: it has none showing
  EXPECT_FALSE(gtk_widget_get_visible(closer_of(one)));
  EXPECT_FALSE(gtk_notebook_get_tab_detachable(notebook_of(top), one->window));

  ViewerWindow *two = do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(closer_of(one)));
  EXPECT_TRUE(gtk_widget_get_visible(closer_of(two)));
  EXPECT_TRUE(gtk_notebook_get_tab_detachable(notebook_of(top), one->window));

  // the button of an unchanged tab closes just that tab
  gtk_button_clicked(GTK_BUTTON(closer_of(two)));
  pump_events();
  EXPECT_EQ(tabwin_script_window(), top);
  EXPECT_EQ(gtk_notebook_get_n_pages(notebook_of(top)), 1);
  EXPECT_FALSE(gtk_widget_get_visible(closer_of(one)));

  // a changed tab asks first; Cancel keeps it
  ViewerWindow *three = do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
  ASSERT_NE(three, nullptr);
  textview_append_text(three->text, "scalar edited = 1\n");
  EXPECT_TRUE(three->flags & VWIN_FLAG_CHANGED);
  std::string asked;
  answer_next_question(GTK_RESPONSE_REJECT, &asked);
  gtk_button_clicked(GTK_BUTTON(closer_of(three)));
  pump_events();
  EXPECT_NE(asked.find("Save changes?"), std::string::npos) << asked;
  EXPECT_EQ(gtk_notebook_get_n_pages(notebook_of(top)), 2);
  three->flags &= ~VWIN_FLAG_CHANGED;

  // from code: one of two tabs goes, then the last takes the window with it
  vemzo_viewer_destroy(three);
  pump_events();
  EXPECT_EQ(tabwin_script_window(), top);
  vemzo_viewer_destroy(one);
  pump_events();
  EXPECT_EQ(tabwin_script_window(), nullptr);
}

TEST_F(TabWin, TheChangedMarkerFollowsTheText) {
  std::string a = write_script("marked.inp", "series x = 1\n");
  ViewerWindow *ed = view_script(a.c_str(), 1, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(label_of(ed), "marked.inp");
  textview_append_text(ed->text, "series y = 2\n");
  EXPECT_EQ(label_of(ed), "marked.inp *");
  EXPECT_EQ(menu_label(ed), a + " *");
  textview_append_text(ed->text, "series z = 3\n"); // marked once only
  EXPECT_EQ(label_of(ed), "marked.inp *");
  ASSERT_EQ(vwin_save_text(ed), 0);
  EXPECT_EQ(label_of(ed), "marked.inp");
  EXPECT_EQ(menu_label(ed), a);
  std::string saved;
  ASSERT_TRUE(read_text_file(a, saved));
  EXPECT_EQ(saved, "series x = 1\nseries y = 2\nseries z = 3\n");
}

TEST_F(TabWin, AModelMovesToAWindowOfItsOwnAndBack) {
  ASSERT_EQ(find_and_set_rc_var("tabmodels", "true"), 0);
  std::vector<Model *> models;
  std::vector<ViewerWindow *> tabs;
  for (int id : {3, 4}) {
    Model *m = vemzo_model_new();
    ASSERT_NE(m, nullptr);
    m->id = id;
    vemzo_object_ref(m, VEMZO_OBJ_MODEL); // the test's
    vemzo_object_ref(m, VEMZO_OBJ_MODEL); // the window's
    models.push_back(m);
    std::string text = "Model " + std::to_string(id) + ": estimates\n";
    ViewerWindow *v = view_model(buffer_with(text), m, nullptr);
    ASSERT_NE(v, nullptr);
    tabs.push_back(v);
  }
  GtkWidget *top = tabwin_models_window();
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(top)), "vemzo: models");
  EXPECT_EQ(label_of(tabs[0]), "model 3");
  EXPECT_EQ(get_tab_for_data(models[1], top), tabs[1]);
  EXPECT_EQ(get_viewer_for_data(models[1]), tabs[1]); // the window list sees into tabs
  GList *listed = windowed_model_list();
  EXPECT_EQ(g_list_length(listed), 2u);
  g_list_free(listed);
  ASSERT_TRUE(window_is_undockable(tabs[0]));

  ViewerWindow *v = tabs[0];
  undock_tabbed_viewer(nullptr, v);
  pump_events();
  ASSERT_NE(v->window, nullptr);
  ASSERT_TRUE(GTK_IS_WINDOW(v->window));
  EXPECT_EQ(v->tab_toplevel, nullptr);
  EXPECT_FALSE(v->flags & VWIN_FLAG_TABBED);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(v->window)), "vemzo: model 3");
  EXPECT_EQ(g_object_get_data(G_OBJECT(v->window), "vwin"), v);
  EXPECT_EQ(window_text_of(v), "Model 3: estimates\n"); // the content came along
  EXPECT_EQ(gtk_notebook_get_n_pages(notebook_of(top)), 1);
  EXPECT_FALSE(window_is_undockable(tabs[1])); // the last tab stays
  ASSERT_TRUE(window_is_dockable(v));
  if (v->mbar != nullptr) {
    EXPECT_EQ(gtk_widget_get_toplevel(v->mbar), v->window); // its menus came too
  }

  dock_viewer(nullptr, v);
  pump_events();
  EXPECT_EQ(v->tab_toplevel, top);
  EXPECT_TRUE(v->flags & VWIN_FLAG_TABBED);
  EXPECT_EQ(label_of(v), "model 3"); // "vemzo: " dropped
  EXPECT_EQ(gtk_notebook_get_n_pages(notebook_of(top)), 2);
  EXPECT_EQ(window_get_active_vwin(top), v);
  EXPECT_EQ(window_text_of(v), "Model 3: estimates\n");

  // closing the session closes the model window, each tab letting go of its model
  close_session_windows();
  pump_events();
  EXPECT_EQ(tabwin_models_window(), nullptr);
  for (Model *m : models) {
    EXPECT_EQ(m->refcount, 1);
    vemzo_object_unref(m, VEMZO_OBJ_MODEL);
  }
}

TEST_F(TabWin, AnEditorKeepsItsTextAndChangesAcrossMoves) {
  std::string a = write_script("moved.inp", "series x = 1\n");
  ViewerWindow *ea = view_script(a.c_str(), 1, ROLE_SCRIPT_EDITOR);
  ViewerWindow *eb = do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
  ASSERT_NE(ea, nullptr);
  ASSERT_NE(eb, nullptr);
  GtkWidget *top = tabwin_script_window();
  textview_append_text(ea->text, "series y = 2\n"); // unsaved
  GtkWidget *menu = gtk_menu_new();
  g_object_ref_sink(menu);
  add_undock_popup_item(menu, ea);
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  ASSERT_EQ(g_list_length(items), 1u);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items->data)), "Move to new window");
  gtk_menu_item_activate(GTK_MENU_ITEM(items->data)); // the item moves the tab out
  g_list_free(items);
  pump_events();
  ASSERT_TRUE(GTK_IS_WINDOW(ea->window));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(ea->window)), "vemzo: moved.inp");
  EXPECT_TRUE(ea->flags & VWIN_FLAG_CHANGED);
  EXPECT_EQ(get_editor_for_file(a.c_str()), ea);
  EXPECT_EQ(window_text_of(ea), "series x = 1\nseries y = 2\n");
  if (ea->mbar != nullptr && GTK_IS_TOOLBAR(ea->mbar)) {
    // New and Open belong to the tabbed window
    EXPECT_FALSE(
        gtk_widget_get_visible(GTK_WIDGET(gtk_toolbar_get_nth_item(GTK_TOOLBAR(ea->mbar), 0))));
  }

  // a changed editor in its own window still asks before it goes: Cancel keeps it
  answer_next_question(GTK_RESPONSE_REJECT, nullptr);
  gboolean kept = FALSE;
  GdkEvent *ev = gdk_event_new(GDK_DELETE);
  ev->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(ea->window)));
  g_signal_emit_by_name(ea->window, "delete-event", ev, &kept);
  gdk_event_free(ev);
  EXPECT_TRUE(kept);

  ASSERT_TRUE(window_is_dockable(ea));
  dock_viewer(nullptr, ea);
  pump_events();
  EXPECT_EQ(ea->tab_toplevel, top);
  // the changes are still marked, so closing will still ask
  EXPECT_TRUE(ea->flags & VWIN_FLAG_CHANGED);
  EXPECT_EQ(label_of(ea), "moved.inp *");
  EXPECT_EQ(window_text_of(ea), "series x = 1\nseries y = 2\n");
  if (ea->mbar != nullptr && GTK_IS_TOOLBAR(ea->mbar)) {
    EXPECT_TRUE(
        gtk_widget_get_visible(GTK_WIDGET(gtk_toolbar_get_nth_item(GTK_TOOLBAR(ea->mbar), 0))));
  }
  ea->flags &= ~VWIN_FLAG_CHANGED;
  g_object_unref(menu);
}

TEST_F(TabWin, QuittingAsksOnceAndStillOffersToSaveChangedScripts) {
  ViewerWindow *a = do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
  ViewerWindow *b = do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  GtkWidget *top = tabwin_script_window();

  // No keeps the program running; the question names the number of scripts
  {
    DialogAnswerer no(false, false);
    EXPECT_NE(tabwin_exit_check(top), 0);
    ASSERT_EQ(no.texts.size(), 1u);
    EXPECT_EQ(no.texts[0], "vemzo: script editor");
  }
  std::string asked;
  answer_next_question(GTK_RESPONSE_NO, &asked);
  EXPECT_NE(window_list_exit_check(), 0);
  EXPECT_NE(asked.find("Editing 2 scripts: really quit?"), std::string::npos) << asked;

  // two unchanged scripts: Yes, and nothing else is asked
  {
    DialogAnswerer yes(true, false);
    EXPECT_EQ(tabwin_exit_check(top), 0);
    EXPECT_EQ(yes.texts.size(), 1u);
  }

  // a changed one still gets its own question: Cancel there keeps everything
  textview_append_text(b->text, "scalar unsaved = 1\n");
  std::string first, second;
  answer_next_question(GTK_RESPONSE_ACCEPT, &first,
                       [&] { answer_next_question(GTK_RESPONSE_REJECT, &second); });
  EXPECT_NE(tabwin_exit_check(top), 0);
  EXPECT_NE(first.find("really quit?"), std::string::npos) << first;
  EXPECT_NE(second.find("Save changes?"), std::string::npos) << second;
  EXPECT_TRUE(b->flags & VWIN_FLAG_CHANGED);

  // the window's close button asks the same question
  answer_next_question(GTK_RESPONSE_NO, nullptr);
  GdkEvent *ev = gdk_event_new(GDK_DELETE);
  ev->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
  gboolean kept = FALSE;
  g_signal_emit_by_name(top, "delete-event", ev, &kept);
  gdk_event_free(ev);
  EXPECT_TRUE(kept);
  EXPECT_EQ(tabwin_script_window(), top);
  b->flags &= ~VWIN_FLAG_CHANGED;

  // other windows are no business of this check
  EXPECT_EQ(tabwin_exit_check(nullptr), 0);
}

TEST_F(TabWin, ADialogBindsItsTab) {
  ViewerWindow *a = do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
  ViewerWindow *b = do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  GtkWidget *top = tabwin_script_window();
  // give the current tab a toolbar of its own
  if (b->mbar == nullptr) {
    b->mbar = gtk_toolbar_new();
    gtk_toolbar_insert(GTK_TOOLBAR(b->mbar), gtk_tool_button_new(nullptr, "New"), -1);
    tabwin_register_toolbar(b);
  }
  GtkWidget *bar = b->mbar;
  pump_events();
  auto *tw = static_cast<TabbedWindow *>(g_object_get_data(G_OBJECT(top), "tabwin"));
  EXPECT_EQ(tw->toolbar, bar);
  EXPECT_EQ(gtk_widget_get_parent(bar), tw->toolbar_box);

  GtkWidget *dlg = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dlg), "vemzo: bound");
  tabwin_register_dialog(dlg, top);
  gtk_widget_show(dlg);
  pump_events();
  EXPECT_FALSE(gtk_widget_get_sensitive(bar));
  EXPECT_FALSE(gtk_notebook_get_tab_detachable(notebook_of(top), b->window));
  EXPECT_FALSE(window_is_undockable(b));
  EXPECT_TRUE(gtk_notebook_get_tab_detachable(notebook_of(top), a->window));

  // its close button raises the dialog and the tab stays
  gtk_button_clicked(GTK_BUTTON(closer_of(b)));
  pump_events();
  EXPECT_EQ(gtk_notebook_get_n_pages(notebook_of(top)), 2);
  EXPECT_TRUE(gtk_widget_get_visible(dlg));
  undock_tabbed_viewer(nullptr, b); // nor can it be moved out
  EXPECT_EQ(b->tab_toplevel, top);

  // switching tabs shows the other tab's (lack of a) toolbar, and back
  gtk_notebook_set_current_page(notebook_of(top), 0);
  EXPECT_EQ(tw->toolbar, a->mbar);
  gtk_notebook_set_current_page(notebook_of(top), 1);
  EXPECT_EQ(tw->toolbar, bar);

  gtk_widget_destroy(dlg);
  pump_events();
  EXPECT_TRUE(gtk_widget_get_sensitive(bar));
  EXPECT_TRUE(gtk_notebook_get_tab_detachable(notebook_of(top), b->window));
  EXPECT_EQ(tw->dialog, nullptr);
  gtk_button_clicked(GTK_BUTTON(closer_of(b)));
  pump_events();
  EXPECT_EQ(gtk_notebook_get_n_pages(notebook_of(top)), 1);
}

TEST_F(TabWin, DroppedFilesOpenOnlyReadableScriptsAndNeverRun) {
  ViewerWindow *host = do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  GtkWidget *top = tabwin_script_window();
  // a script that would leave a file behind if it ran
  std::string marker = dir_ + "/ran.txt";
  std::string body = "outfile \"" + marker + "\"\nprint \"ran\"\nend outfile\n";
  std::string good = write_script("dropped.inp", body);
  std::string spaced = write_script("with space.inp", body);
  std::string other = write_script("other.inp", body);
  std::string text = write_script("notes.txt", body);
  std::string folder = dir_ + "/folder.inp";
  ASSERT_EQ(g_mkdir(folder.c_str(), 0755), 0);
  std::string longname = dir_ + "/" + std::string(520, 'x') + ".inp";

  struct Case {
    std::string uri;
    bool opens;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"file://" + folder + "\r\n", false, "a directory"},
      {"file://" + text + "\r\n", false, "not a script"},
      {"file://" + dir_ + "/missing.inp\r\n", false, "no such file"},
      {"file://" + longname + "\r\n", false, "a name of 512 bytes or more"},
      {"http://example.org/x.inp\r\n", false, "not a file"},
      {"file:", false, "no name"},
      {"file://" + good + "\r\nfile://" + other + "\r\n", true, "first of a list"},
      {"file://" + dir_ + "/with%20space.inp", true, "escaped name"},
  };
  for (const Case &c : cases) {
    int before = gtk_notebook_get_n_pages(notebook_of(top));
    EXPECT_EQ(tabwin_open_dropped_uri(c.uri.c_str()), c.opens ? 1 : 0) << c.why;
    pump_events();
    EXPECT_EQ(gtk_notebook_get_n_pages(notebook_of(top)), before + (c.opens ? 1 : 0)) << c.why;
  }
  EXPECT_NE(tabwin_get_editor_for_file(good.c_str(), top), nullptr);
  EXPECT_EQ(tabwin_get_editor_for_file(other.c_str(), top), nullptr); // only the first
  EXPECT_NE(tabwin_get_editor_for_file(spaced.c_str(), top), nullptr);
  EXPECT_FALSE(g_file_test(marker.c_str(), G_FILE_TEST_EXISTS)); // opened, not run
}

TEST_F(TabWin, ScreenshotOfAnEditorWithTwoTabs) {
  auto [ea, eb] = open_two("ols_example.inp", "open data4-1\nols 1 0 2 3\n", "loop.inp",
                           "loop i=1..3\n  printf \"%d\\n\", i\nendloop\n");
  ASSERT_NE(ea, nullptr);
  ASSERT_NE(eb, nullptr);
  textview_append_text(eb->text, "# edited\n");
  GtkWidget *top = tabwin_script_window();
  gtk_window_move(GTK_WINDOW(top), 20, 20);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(eb->text); }));
  pump_events();
  g_usleep(200000);
  pump_events();
  std::string shot = take_screenshot("tabbed-editor-two-tabs");
  EXPECT_FALSE(shot.empty());
  eb->flags &= ~VWIN_FLAG_CHANGED;
}

} // namespace
