// The script editor's toolbars and menus under Xvfb: the tools each kind of
// window gets, their tips and states, the text's right-click menu, the
// tolmo Help menu, and what the tools do when clicked, Run and Stop among
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <vemzo/libvemzo.h>
#include <vemzo/print.h>

#include "core/base_utils.h"
#include "core/fileselect.h"
#include "core/progkind.h"
#include "core/settings.h"
#include "editor/editor_menus.h"
#include "editor/editor_run.h"
#include "editor/editor_window.h"
#include "tests/core/dialog_driver.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/tabwin.h"
#include "windows/textutil.h"
#include "windows/finder.h"
#include "windows/helpsys.h"
#include "windows/viewers.h"

namespace {

// Extends the shared editor fixture with a bare window for toolbar tests: a viewer of the chosen
// role holding just a text view and the bar, with no file behind it and no tab around it. Tests
// that need a file or a tab go through open_editor or do_new_script instead.
class EditorMenus : public EditorFixture {
protected:
  EditorMenus() : EditorFixture("editor-menus") {}

  // A plain window of the role with a text view, its toolbar built here.
  ViewerWindow *plain_window(int role, unsigned flags) {
    ViewerWindow *vwin = vemzo_viewer_new(role, "plain", nullptr);
    // Recorded in the fixture's own_ list right after it is made, so the window is already listed
    // if a later assertion ends the test early.
    own_.push_back(vwin->window);
    vwin->text = gtk_text_view_new();
    gtk_box_pack_end(GTK_BOX(vwin->vbox), vwin->text, TRUE, TRUE, 0);
    // The bar is added before show_all, so one call shows the text and the tools together. Both
    // role and flags reach the toolbar code: the role through vwin, the flags as an argument.
    vwin_add_editbar(vwin, flags);
    gtk_widget_show_all(vwin->window);
    pump_events();
    return vwin;
  }
};

// The items of a toolbar, in order.
std::vector<GtkToolItem *> tool_items(GtkWidget *bar) {
  std::vector<GtkToolItem *> out;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList *l = kids; l != nullptr; l = l->next) {
    // A separator is itself a kind of GtkToolItem, so the first check alone would let it through
    // and shift the positions in the lists that the tests compare.
    if (GTK_IS_TOOL_ITEM(l->data) && !GTK_IS_SEPARATOR_TOOL_ITEM(l->data)) {
      out.push_back(GTK_TOOL_ITEM(l->data));
    }
  }
  // The container hands out a new list whose cells belong to the caller, while the widgets in it
  // still belong to the toolbar. Freeing the list therefore leaves the returned pointers valid as
  // long as the bar lives.
  g_list_free(kids);
  return out;
}

// Reads the table row attached to the item as object data, or null when nothing is stored under
// that key. Tests identify tools through the row because the visible tip can differ from it.
const ToolbarItem *row_of(GtkToolItem *ti) {
  return static_cast<const ToolbarItem *>(g_object_get_data(G_OBJECT(ti), "toolbar-item"));
}

// Lists the tooltip field of each row, not the tip the widget shows. Save is thus "Save" here,
// while tip_of gives "Save (Ctrl+S)" for the same item in an editor tab.
std::vector<std::string> tool_labels(GtkWidget *bar) {
  std::vector<std::string> out;
  for (GtkToolItem *ti : tool_items(bar)) {
    const ToolbarItem *row = row_of(ti);
    // An item without a row still takes its place in the list, so a comparison fails at that
    // position instead of passing over the item.
    out.push_back(row != nullptr ? row->tooltip : "(no row)");
  }
  return out;
}

// Returns the first item whose row has this label. An output window has two tools called "Toggle
// split pane", so the tests that need one of those compare stock ids instead.
GtkToolItem *tool_labelled(GtkWidget *bar, const std::string &label) {
  for (GtkToolItem *ti : tool_items(bar)) {
    const ToolbarItem *row = row_of(ti);
    if (row != nullptr && label == row->tooltip) {
      return ti;
    }
  }
  return nullptr;
}

std::string tip_of(GtkToolItem *ti) {
  // GTK returns a newly allocated copy that must be freed, or null for a widget without a tip,
  // which becomes an empty string here.
  char *s = gtk_widget_get_tooltip_text(GTK_WIDGET(ti));
  std::string out = s != nullptr ? s : "";
  g_free(s);
  return out;
}

// The themed icon a tool button shows.
std::string icon_of(GtkToolItem *ti) {
  GtkWidget *img = gtk_tool_button_get_icon_widget(GTK_TOOL_BUTTON(ti));
  if (img == nullptr || !GTK_IS_IMAGE(img)) {
    return "";
  }
  // The name stays the property of the image and is not freed. It remains null for an image that
  // was not set from an icon name, and the caller then gets an empty string.
  const char *name = nullptr;
  gtk_image_get_icon_name(GTK_IMAGE(img), &name, nullptr);
  return name != nullptr ? name : "";
}

// The program's own stock picture a tool button shows.
std::string stock_of(GtkToolItem *ti) {
  // The storage type is checked before the stock id is read, so a button with a themed icon gives
  // an empty string. The id belongs to the image, so it is copied into the result and not freed.
  GtkWidget *img = gtk_tool_button_get_icon_widget(GTK_TOOL_BUTTON(ti));
  if (img == nullptr || !GTK_IS_IMAGE(img) ||
      gtk_image_get_storage_type(GTK_IMAGE(img)) != GTK_IMAGE_STOCK) {
    return "";
  }
  gchar *id = nullptr;
  gtk_image_get_stock(GTK_IMAGE(img), &id, nullptr);
  return id != nullptr ? id : "";
}

std::vector<std::string> menu_labels(GtkWidget *menu) {
  std::vector<std::string> out;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = kids; l != nullptr; l = l->next) {
    if (GTK_IS_MENU_ITEM(l->data)) {
      // The label comes back as it was set, with its mnemonic underscores, so expected lists must
      // spell "_Command Reference" and not the text seen on screen.
      out.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
    }
  }
  g_list_free(kids);
  return out;
}

// Finds an item by widget name, which does not depend on the label's wording. GTK gives the type
// name for a widget that was never named, so strcmp gets a string in either case.
GtkWidget *menu_item_named(GtkWidget *menu, const char *name) {
  GtkWidget *found = nullptr;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = kids; l != nullptr; l = l->next) {
    if (strcmp(gtk_widget_get_name(GTK_WIDGET(l->data)), name) == 0) {
      // The loop runs on after a match so that the list is freed in one place. If two items had
      // the same name, the last would be returned.
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(kids);
  return found;
}

// Compares the whole label, mnemonic underscores included, and returns the last match or null.
// This is unlike tool_labelled, which returns the first.
GtkWidget *menu_item_labelled(GtkWidget *menu, const std::string &label) {
  GtkWidget *found = nullptr;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = kids; l != nullptr; l = l->next) {
    if (GTK_IS_MENU_ITEM(l->data) && label == gtk_menu_item_get_label(GTK_MENU_ITEM(l->data))) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(kids);
  return found;
}

// The function returns void because ASSERT_NE needs that. A null item fails the test, but the
// assertion leaves just this function and the caller carries on with its next line.
void click(GtkToolItem *ti) {
  ASSERT_NE(ti, nullptr);
  // as a pointer click on the item's button does
  gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(ti))));
}

// Copies the text into a std::string and frees the original, so callers can compare it directly. A
// null result counts as empty text.
std::string text_of(ViewerWindow *vwin) {
  char *s = textview_get_text(vwin->text);
  std::string out = s != nullptr ? s : "";
  g_free(s);
  return out;
}

// Null empties the clipboard instead of setting a text. Events are pumped before returning, so the
// change has been handled when the test builds a menu or clicks Paste.
void set_clipboard(const char *text) {
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (text != nullptr) {
    gtk_clipboard_set_text(cb, text, -1);
  } else {
    gtk_clipboard_clear(cb);
  }
  pump_events();
}

// The order matters, because the tests compare this list with the toolbar position by position. A
// tool added to the tolmo bar or moved within it has to change here as well.
const std::vector<std::string> tolmo_tools = {"New window",
                                              "Open...",
                                              "Save",
                                              "Save as...",
                                              "Print...",
                                              "Run",
                                              "Cut",
                                              "Copy",
                                              "Paste",
                                              "Find...",
                                              "Replace...",
                                              "Undo",
                                              "Redo",
                                              "Preferences...",
                                              "Auto-indent script",
                                              "Toggle split pane",
                                              "Help on command",
                                              "Help..."};

// Builds one window for each role and compares its whole toolbar with the expected list, so a
// missing, extra or misplaced tool shows up.
TEST_F(EditorMenus, EachKindOfWindowGetsTheToolsOfItsRole) {
  // The editors for other languages have the tolmo list's first thirteen tools, New window to
  // Redo, and the split pane. Preferences, Auto-indent and the two help tools are absent.
  const std::vector<std::string> foreign = {
      "New window", "Open...", "Save",    "Save as...", "Print...", "Run",  "Cut",
      "Copy",       "Paste",   "Find...", "Replace...", "Undo",     "Redo", "Toggle split pane"};
  struct Case {
    int role;
    std::vector<std::string> tools;
  };
  const Case cases[] = {
      {ROLE_SCRIPT_EDITOR, tolmo_tools},
      {ROLE_R_EDITOR, foreign},
      {ROLE_PYTHON_EDITOR, foreign},
      {ROLE_GNUPLOT_EDITOR, foreign},
      {ROLE_SCRIPT_OUTPUT,
       {"Save", "Save as...", "Print...", "Copy", "Toggle split pane", "Toggle split pane",
        "Show stderr"}},
      // a read-only script: no running, editing or finding
      {ROLE_SCRIPT_VIEW, {"Save", "Save as...", "Print...", "Copy"}},
      // a help window: Find stays
      {ROLE_CMD_HELP, {"Save", "Save as...", "Print...", "Copy", "Find..."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.role);
    // Flags are 0 for each case, so the differences between the bars come from the role alone.
    ViewerWindow *vwin = plain_window(c.role, 0);
    EXPECT_EQ(tool_labels(vwin->mbar), c.tools);
    // Save waits for a change; the named items are where the runner and
    // the saver look for them
    auto *save = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(vwin->mbar), "save_button"));
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(gtk_widget_get_sensitive(save));
    EXPECT_NE(g_object_get_data(G_OBJECT(vwin->mbar), "save_as_button"), nullptr);
    // Derived from the case's own list, so the table stays the one place that says which windows
    // can run: true for the four editors, false for output, script view and help.
    bool runs = std::find(c.tools.begin(), c.tools.end(), "Run") != c.tools.end();
    EXPECT_EQ(g_object_get_data(G_OBJECT(vwin->mbar), "exec_item") != nullptr, runs);
  }
}

TEST_F(EditorMenus, OutputWindowsAreMarkedAsTextAndTheirSplitButtonsKnowEachOther) {
  ViewerWindow *out = plain_window(ROLE_SCRIPT_OUTPUT, 0);
  EXPECT_NE(g_object_get_data(G_OBJECT(out->window), "text_out"), nullptr);
  std::vector<GtkToolItem *> items = tool_items(out->mbar);
  GtkToolItem *h = nullptr;
  GtkToolItem *v = nullptr;
  for (GtkToolItem *ti : items) {
    // Both split buttons have the same tooltip text, so the stock id is what tells them apart.
    if (strcmp(row_of(ti)->stock_id, "vemzo-split-h") == 0) {
      h = ti;
    } else if (strcmp(row_of(ti)->stock_id, "vemzo-split-v") == 0) {
      v = ti;
    }
  }
  ASSERT_NE(h, nullptr);
  ASSERT_NE(v, nullptr);
  // Each button keeps a pointer to its partner, under the partner's key: "vpane" on the horizontal
  // one leads to v, "hpane" on the vertical one leads to h.
  EXPECT_EQ(g_object_get_data(G_OBJECT(h), "vpane"), v);
  EXPECT_EQ(g_object_get_data(G_OBJECT(v), "hpane"), h);
  // a run without error text leaves Show stderr insensitive
  auto *stderr_item =
      static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(out->mbar), "stderr_item"));
  ASSERT_NE(stderr_item, nullptr);
  EXPECT_FALSE(gtk_widget_get_sensitive(stderr_item));

  // the text-output flag marks any window; a tolmo editor gets no mark
  ViewerWindow *view = plain_window(ROLE_FILE_VIEW, EDITOR_BAR_TEXT_OUTPUT);
  EXPECT_NE(g_object_get_data(G_OBJECT(view->window), "text_out"), nullptr);
  EXPECT_EQ(editor_save_as_action(view), FC_SAVE_OUTPUT_TEXT);
  ViewerWindow *ed = plain_window(ROLE_SCRIPT_EDITOR, EDITOR_BAR_EDITABLE);
  EXPECT_EQ(g_object_get_data(G_OBJECT(ed->window), "text_out"), nullptr);
}

// Uses tabs from the real opening calls instead of plain_window, since the "New tab" tip and the
// state of Save as... depend on the tab and on whether the script has a name.
TEST_F(EditorMenus, AnEditorTabShowsTipsWithShortcutsAndSaveAsWaitsForAName) {
  ViewerWindow *fresh = do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
  pump_events();
  ASSERT_NE(fresh, nullptr);
  ASSERT_NE(fresh->mbar, nullptr) << "the editor's tab got no toolbar";
  EXPECT_EQ(tool_labels(fresh->mbar), tolmo_tools);
  struct Tip {
    const char *label;
    const char *tip;
  };
  // The row label finds the tool and the tip is what the user sees. In a tab they differ even
  // without a shortcut: the row says "New window", the tip "New tab". Undo and Help... show no
  // shortcut.
  const Tip tips[] = {
      {"New window", "New tab"},
      {"Save", "Save (Ctrl+S)"},
      {"Run", "Run (Ctrl+R)"},
      {"Copy", "Copy (Ctrl+C)"},
      {"Find...", "Find... (Ctrl+F)"},
      {"Replace...", "Replace... (Ctrl+H)"},
      {"Undo", "Undo"},
      {"Help...", "Help..."},
  };
  for (const Tip &t : tips) {
    SCOPED_TRACE(t.label);
    GtkToolItem *ti = tool_labelled(fresh->mbar, t.label);
    ASSERT_NE(ti, nullptr);
    EXPECT_EQ(tip_of(ti), t.tip);
  }
  // a new script cannot be saved "as" before it has a name
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(tool_labelled(fresh->mbar, "Save as..."))));
  ViewerWindow *named = open_editor("named.inp", "print \"x\"\n");
  ASSERT_NE(named, nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(tool_labelled(named->mbar, "Save as..."))));
  // a change makes Save sensitive
  GtkToolItem *save = tool_labelled(named->mbar, "Save");
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(save)));
  textview_append_text(named->text, "print \"y\"\n");
  pump_events();
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(save)));

  gtk_window_resize(GTK_WINDOW(editor_window()), 760, 360);
  // The named script is brought forward before the picture, so the toolbar is captured with both
  // Save and Save as... sensitive.
  show_tabbed_viewer(named);
  pump_events();
  EXPECT_FALSE(take_screenshot("editor-toolbar-tolmo").empty());
}

TEST_F(EditorMenus, TheTolmoHelpMenuOpensBothReferencesAndTheAboutBox) {
  ViewerWindow *ed = plain_window(ROLE_SCRIPT_EDITOR, EDITOR_BAR_EDITABLE);
  GtkToolItem *help = tool_labelled(ed->mbar, "Help...");
  ASSERT_NE(help, nullptr);
  // The menu hangs on the Help item as object data, so its items can be read and activated without
  // popping it up.
  auto *menu = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(help), "popup-menu"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(
      menu_labels(menu),
      (std::vector<std::string>{"_Command Reference", "_Function Reference", "About vemzo__edit"}));
  // the references open in their help windows, at the index page beside
  // the topic navigator
  for (int role : {ROLE_CMD_HELP, ROLE_FUNC_HELP}) {
    // The names are those of the menu's widgets, not their labels: menu_item_named looks for
    // "TextCmdRef" or "FuncRef", depending on the role whose window should open.
    const char *action = role == ROLE_CMD_HELP ? "TextCmdRef" : "FuncRef";
    SCOPED_TRACE(action);
    gtk_menu_item_activate(GTK_MENU_ITEM(menu_item_named(menu, action)));
    pump_events();
    ViewerWindow *w = help_window_for_role(role);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->active_var, 0);
    EXPECT_NE(g_object_get_data(G_OBJECT(w->text), "tview"), nullptr);
  }
  gtk_menu_item_activate(GTK_MENU_ITEM(menu_item_named(menu, "About")));
  pump_events();
  GtkWidget *about = last_mapped_dialog(
      [](GtkWidget *w) { return g_strcmp0(gtk_widget_get_name(w), "about-dialog") == 0; });
  ASSERT_NE(about, nullptr);
  // In a mnemonic label a doubled underscore stands for one real underscore. The menu's "About
  // vemzo__edit" is therefore seen as vemzo_edit, the form looked for in this heading.
  GtkWidget *heading = widget_named(about, "about-heading");
  ASSERT_NE(heading, nullptr);
  EXPECT_NE(std::string(gtk_label_get_text(GTK_LABEL(heading))).find("vemzo_edit"),
            std::string::npos);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(about)), GTK_WINDOW(ed->window));
  gtk_widget_destroy(about);
}

// "Help on command" waits for a click: the word clicked shows its topic.
TEST_F(EditorMenus, HelpOnCommandShowsTheTopicOfTheWordClicked) {
  ViewerWindow *ed = open_editor("query.inp", "\n");
  ASSERT_NE(ed, nullptr);
  struct Case {
    const char *text;
    int offset; // where the click lands
    int role;
    const char *topic;
  };
  // Each offset falls inside the word, not at its start. In "x = sqrt(2)" the word begins at 4, so
  // 6 is its "r", and the whole of "sqrt" has to be recovered from there.
  const Case cases[] = {
      {"adf 4 y --ct\n", 1, ROLE_CMD_HELP, "adf"},
      {"x = sqrt(2)\n", 6, ROLE_FUNC_HELP, "sqrt"},
  };
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text));
  // Imitates the end of a mouse click. The cursor is moved first, because the made-up event
  // carries no coordinates: gdk_event_new leaves them at zero, so the cursor is what tells one
  // place from another.
  auto release_at = [&](int offset) {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buf, &at, offset);
    gtk_text_buffer_place_cursor(buf, &at);
    GdkEvent *ev = gdk_event_new(GDK_BUTTON_RELEASE);
    // gdk_event_free drops a reference on the event's window, so one is taken here. Without it the
    // text view's own window would lose a reference at each call.
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(ed->text)));
    ev->button.button = 1;
    gboolean ret = FALSE;
    g_signal_emit_by_name(ed->text, "button-release-event", ev, &ret);
    gdk_event_free(ev);
    pump_events();
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    gtk_text_buffer_set_text(buf, c.text, -1);
    // The tool has to be clicked again for each word: the click sets the query flag and the next
    // button release clears it, as the two flag checks show.
    click(tool_labelled(ed->mbar, "Help on command"));
    EXPECT_TRUE(ed->flags & VWIN_FLAG_HELP_QUERY);
    release_at(c.offset);
    EXPECT_FALSE(ed->flags & VWIN_FLAG_HELP_QUERY);
    ViewerWindow *w = help_window_for_role(c.role);
    ASSERT_NE(w, nullptr);
    // The topic is looked up by name for the expected value, so the test does not depend on the
    // topic's number.
    EXPECT_EQ(w->active_var, help_attr_from_word(c.topic, c.role, 2));
    close_windows_of_role(c.role);
  }
  // a word without a topic is said to be one
  gtk_text_buffer_set_text(buf, "nosuchword", -1);
  click(tool_labelled(ed->mbar, "Help on command"));
  SeenBox seen;
  // Armed before the release, since release_at pumps events and the message box may come up inside
  // that call.
  answer_next_box(seen);
  release_at(2);
  pump_until([&] { return seen.seen; });
  EXPECT_EQ(seen.text, "Sorry, help not found");
  // Drops the changed mark that replacing the text may have left, so the window ends the test as
  // unmodified without being saved.
  ed->flags &= ~VWIN_FLAG_CHANGED;
}

TEST_F(EditorMenus, TheTextMenuOffersPasteAndUndoOnlyWhenTheyCanAct) {
  ViewerWindow *ed = do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
  pump_events();
  ASSERT_NE(ed, nullptr);
  // Text left on the clipboard would add Paste to the menu, so it is emptied before the first list
  // is checked.
  set_clipboard(nullptr);
  GtkWidget *menu = editor_build_text_popup(ed);
  EXPECT_EQ(menu_labels(menu), (std::vector<std::string>{"Copy", "Find...", "Replace..."}));
  gtk_widget_destroy(menu);
  // the shared windows ask for the text menu through the editor's hook
  menu = build_text_popup(ed);
  EXPECT_EQ(menu_labels(menu), (std::vector<std::string>{"Copy", "Find...", "Replace..."}));
  gtk_widget_destroy(menu);

  // something to undo and text on the clipboard
  textview_append_text(ed->text, "series y = 1\n");
  set_clipboard("scalar pasted = 3\n");
  // Built afresh after the state has changed, because the earlier menus were destroyed and their
  // items reflected an empty clipboard and an untouched text. The test destroys each menu it gets.
  menu = editor_build_text_popup(ed);
  EXPECT_EQ(menu_labels(menu),
            (std::vector<std::string>{"Copy", "Paste", "Find...", "Replace...", "Undo"}));
  // the items act: Paste puts the clipboard's text at the cursor
  gtk_menu_item_activate(GTK_MENU_ITEM(menu_item_labelled(menu, "Paste")));
  pump_events();
  EXPECT_NE(text_of(ed).find("scalar pasted = 3"), std::string::npos);
  gtk_widget_destroy(menu);

  // an R editor offers what its toolbar offers, without the split panes
  ViewerWindow *r = open_editor("s.R", "x <- 1\n");
  ASSERT_NE(r, nullptr);
  set_clipboard(nullptr);
  menu = editor_build_text_popup(r);
  // Paste is absent because the clipboard is empty, and Undo because the file was only just
  // opened. Redo is listed although nothing has been undone, so its presence here says nothing
  // about the undo history.
  EXPECT_EQ(menu_labels(menu),
            (std::vector<std::string>{"New window", "Open...", "Save", "Save as...", "Print...",
                                      "Run", "Cut", "Copy", "Find...", "Replace...", "Redo"}));
  gtk_widget_destroy(menu);
}

// The steps form one chain, each starting from the text, selection and cursor the last one left.
// Adding or moving a step changes what the later ones should find.
TEST_F(EditorMenus, EditingToolsActOnTheText) {
  ViewerWindow *ed = open_editor("edit.inp", "");
  ASSERT_NE(ed, nullptr);
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text));
  gtk_text_buffer_insert_at_cursor(buf, "scalar a = 1\n", -1);
  pump_events();

  // Copy of a selection, then Cut of it, then Paste back, Undo and Redo
  GtkTextIter s;
  GtkTextIter e;
  // "scalar " takes offsets 0 to 6, so the range from 7 to 8 selects just the "a".
  gtk_text_buffer_get_iter_at_offset(buf, &s, 7);
  gtk_text_buffer_get_iter_at_offset(buf, &e, 8);
  gtk_text_buffer_select_range(buf, &s, &e);
  // Emptied first, so the "a" found below must have come from the Copy tool.
  set_clipboard(nullptr);
  click(tool_labelled(ed->mbar, "Copy"));
  pump_events();
  // Returns a new string to be freed, or null when there is no text. EXPECT_STREQ and g_free both
  // accept null, so a failed copy is reported and does not crash.
  char *clip = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  EXPECT_STREQ(clip, "a");
  g_free(clip);
  // Copy leaves the selection in place, so Cut removes the same "a" and the two spaces around it
  // meet. The cursor stays at offset 7, where Paste then puts the letter back.
  click(tool_labelled(ed->mbar, "Cut"));
  pump_events();
  EXPECT_EQ(text_of(ed), "scalar  = 1\n");
  click(tool_labelled(ed->mbar, "Paste"));
  pump_events();
  EXPECT_EQ(text_of(ed), "scalar a = 1\n");
  // One Undo takes back the paste alone and not the cut before it, so the text returns to its
  // state with two spaces.
  click(tool_labelled(ed->mbar, "Undo"));
  pump_events();
  EXPECT_EQ(text_of(ed), "scalar  = 1\n");
  click(tool_labelled(ed->mbar, "Redo"));
  pump_events();
  EXPECT_EQ(text_of(ed), "scalar a = 1\n");

  // New: a new tab of the same kind
  GList *list = tabwin_tab_viewers(editor_window());
  guint before = g_list_length(list);
  g_list_free(list);
  click(tool_labelled(ed->mbar, "New window"));
  pump_events();
  list = tabwin_tab_viewers(editor_window());
  ASSERT_EQ(g_list_length(list), before + 1);
  // The new tab is expected at the end of the list, with the role of the editor whose tool was
  // clicked.
  EXPECT_EQ(static_cast<ViewerWindow *>(g_list_last(list)->data)->role, ROLE_SCRIPT_EDITOR);
  g_list_free(list);
}

TEST_F(EditorMenus, SaveAsChoosesTheActionOfTheWindowsKind) {
  struct Case {
    int role;
    int action;
  };
  // Pairs each kind of window with the file chooser action its Save as... should use. The command
  // help window is expected to give 0.
  const Case cases[] = {
      {ROLE_SCRIPT_EDITOR, FC_SAVE_SCRIPT},
      {ROLE_GNUPLOT_EDITOR, FC_SAVE_GNUPLOT},
      {ROLE_R_EDITOR, FC_SAVE_R},
      {ROLE_OX_EDITOR, FC_SAVE_OX},
      {ROLE_OCTAVE_EDITOR, FC_SAVE_OCTAVE},
      {ROLE_PYTHON_EDITOR, FC_SAVE_PYTHON},
      {ROLE_STATA_EDITOR, FC_SAVE_STATA},
      {ROLE_JULIA_EDITOR, FC_SAVE_JULIA},
      {ROLE_DYNARE_EDITOR, FC_SAVE_DYNARE},
      {ROLE_LPSOLVE_EDITOR, FC_SAVE_LPSOLVE},
      {ROLE_X13_SPEC_EDITOR, FC_SAVE_X13_SPEC},
      {ROLE_PKG_SPEC_EDITOR, FC_SAVE_SPEC_TEXT},
      {ROLE_FILE_VIEW, FC_SAVE_FILE_VIEW},
      {ROLE_SCRIPT_OUTPUT, FC_SAVE_OUTPUT_TEXT},
      {ROLE_CMD_HELP, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.role);
    ViewerWindow *vwin = plain_window(c.role, 0);
    EXPECT_EQ(editor_save_as_action(vwin), c.action);
  }

  // through the chooser: an R script saved under a new name with its text
  ViewerWindow *r = open_editor("first.R", "print(1 + 1)\n");
  ASSERT_NE(r, nullptr);
  std::string target = dir_ + "/second.R";
  bool seen = false;
  // The driver is set up before the click that opens the chooser. It supplies both folder and
  // name, so the saved path does not depend on what the chooser suggests.
  drive_next_chooser(
      [&](GtkFileChooser *fc) {
        gtk_file_chooser_set_current_folder(fc, dir_.c_str());
        gtk_file_chooser_set_current_name(fc, "second.R");
      },
      target, GTK_RESPONSE_ACCEPT, &seen);
  click(tool_labelled(r->mbar, "Save as..."));
  pump_events();
  EXPECT_TRUE(seen);
  std::string saved;
  ASSERT_TRUE(read_text_file(target, saved));
  EXPECT_EQ(saved, "print(1 + 1)\n");
  // After saving, the window belongs to the new file, not to first.R.
  EXPECT_EQ(std::string(vwin_filename(r)), target);
}

// Without a selection it returns an empty string and leaves *start untouched. The caller sets it
// to -1 beforehand, so a failed search cannot pass with the position of an earlier match.
std::string selected_text(ViewerWindow *vwin, int *start) {
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(vwin->text));
  GtkTextIter s;
  GtkTextIter e;
  if (!gtk_text_buffer_get_selection_bounds(buf, &s, &e)) {
    return "";
  }
  *start = gtk_text_iter_get_offset(&s);
  char *t = gtk_text_buffer_get_text(buf, &s, &e, FALSE);
  std::string out = t;
  g_free(t);
  return out;
}

// The open toplevel titled title, or NULL.
GtkWidget *shown_toplevel(const char *title) {
  // Hidden windows are skipped, so a dialog counts once it is visible. The list is the caller's to
  // free, but the windows in it are not.
  GList *tops = gtk_window_list_toplevels();
  GtkWidget *found = nullptr;
  for (GList *l = tops; l != nullptr; l = l->next) {
    const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t != nullptr && strcmp(t, title) == 0 && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(tops);
  return found;
}

TEST_F(EditorMenus, FindAndReplaceAreTheProgramsOwnFinderAndReplaceDialog) {
  const std::string orig = "series Beta = 1\nscalar b = beta\nprint beta\n";
  ViewerWindow *ed = open_editor("find.inp", orig);
  ASSERT_NE(ed, nullptr);
  click(tool_labelled(ed->mbar, "Find..."));
  pump_events();
  // an editor searches from the bar at its foot, not from a dialog
  ASSERT_NE(ed->finder, nullptr);
  EXPECT_EQ(find_dialog, nullptr);
  EXPECT_TRUE(gtk_widget_is_visible(ed->finder));
  gtk_entry_set_text(GTK_ENTRY(ed->finder), "beta");
  // lower case ignores case; after the last match the search starts again at the top
  const int want[] = {7, 27, 38, 7};
  for (int at : want) {
    gtk_widget_activate(ed->finder);
    int start = -1;
    EXPECT_EQ(selected_text(ed, &start).size(), 4u);
    EXPECT_EQ(start, at);
  }
  // The word is nowhere in the text, and the failure appears as a style class on the entry, with
  // no message box to answer.
  gtk_entry_set_text(GTK_ENTRY(ed->finder), "gamma");
  gtk_widget_activate(ed->finder);
  EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(ed->finder), "error"));

  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->text));
  GtkTextIter top;
  gtk_text_buffer_get_start_iter(buf, &top);
  // The searches moved the cursor and left a selection, so both are reset before the replace
  // dialog is tried.
  gtk_text_buffer_place_cursor(buf, &top);
  // the replace dialog runs until it is closed: drive it from inside
  bool ran = false;
  // Must be set before the Replace... click, which does not return while the dialog is open. The
  // timer looks every 50 ms until the dialog is visible, then works it once and removes itself.
  g_timeout_add(
      50,
      +[](gpointer p) -> gboolean {
        GtkWidget *dlg = shown_toplevel("vemzo: replace");
        if (dlg == nullptr) {
          return G_SOURCE_CONTINUE;
        }
        gtk_entry_set_text(GTK_ENTRY(widget_named(dlg, "find-entry")), "beta");
        gtk_entry_set_text(GTK_ENTRY(widget_named(dlg, "replace-entry")), "gam");
        // "Window" is the button that replaces throughout this window. Destroying the dialog
        // afterwards ends its loop, and the click that opened it returns.
        gtk_button_clicked(GTK_BUTTON(find_button(dlg, "Window")));
        *static_cast<bool *>(p) = true;
        gtk_widget_destroy(dlg);
        return G_SOURCE_REMOVE;
      },
      &ran);
  click(tool_labelled(ed->mbar, "Replace..."));
  EXPECT_TRUE(ran);
  // Match case is on at first: "Beta" stays
  EXPECT_EQ(text_of(ed), "series Beta = 1\nscalar b = gam\nprint gam\n");
  // Undo takes a whole Replace all back at once
  click(tool_labelled(ed->mbar, "Undo"));
  pump_events();
  EXPECT_EQ(text_of(ed), orig);
}

TEST_F(EditorMenus, SplitPaneShowsTheTextTwiceAndJoinsItAgain) {
  PrintBuffer *prn = vemzo_print_new_with_buffer(g_strdup("line one\nline two\n"));
  ViewerWindow *out = view_buffer(prn, 78, 450, nullptr, ROLE_SCRIPT_OUTPUT, nullptr);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(out->mbar, nullptr);
  pump_events();
  GtkToolItem *h = nullptr;
  GtkToolItem *v = nullptr;
  for (GtkToolItem *ti : tool_items(out->mbar)) {
    const char *id = row_of(ti)->stock_id;
    if (strcmp(id, "vemzo-split-h") == 0) {
      h = ti;
    } else if (strcmp(id, "vemzo-split-v") == 0) {
      v = ti;
    }
  }
  ASSERT_NE(h, nullptr);
  ASSERT_NE(v, nullptr);
  // Both widgets are remembered before anything is split. Splitting puts a paned between them, and
  // joining has to bring the same scrolled window back under the same holder.
  GtkWidget *sw = gtk_widget_get_parent(out->text);
  GtkWidget *holder = gtk_widget_get_parent(sw);

  struct Case {
    GtkToolItem *button;
    GtkToolItem *other;
    GtkOrientation orientation;
    const char *joined_icon;
  };
  // split_h divides the text by a horizontal line: one view above the other
  const Case cases[] = {{h, v, GTK_ORIENTATION_VERTICAL, "vemzo-join-h"},
                        {v, h, GTK_ORIENTATION_HORIZONTAL, "vemzo-join-v"}};
  // Each pass splits and joins again, so the second button starts from a single view, as the first
  // did.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.joined_icon);
    click(c.button);
    pump_events();
    GtkWidget *paned = gtk_widget_get_parent(sw);
    ASSERT_TRUE(GTK_IS_PANED(paned));
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)), c.orientation);
    EXPECT_EQ(gtk_widget_get_parent(paned), holder);
    // The second half is a container with its own text view inside. Sharing one buffer is what
    // makes it another view of the same text and not a copy.
    GtkWidget *second = gtk_bin_get_child(GTK_BIN(gtk_paned_get_child2(GTK_PANED(paned))));
    ASSERT_TRUE(GTK_IS_TEXT_VIEW(second));
    EXPECT_EQ(gtk_text_view_get_buffer(GTK_TEXT_VIEW(second)),
              gtk_text_view_get_buffer(GTK_TEXT_VIEW(out->text)));
    EXPECT_EQ(stock_of(c.button), c.joined_icon);
    // While the text is split one way the other button is insensitive, so the two splits cannot be
    // nested. Joining turns it on again, as checked below.
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(c.other)));
    if (c.button == h) {
      // drawn before the picture is taken
      pump_until([&] { return gtk_widget_get_mapped(second) && gtk_widget_is_drawable(second); });
      // A further 0.2 seconds after the view is mapped gives the drawing time to reach the screen
      // before the picture is taken.
      g_usleep(200000);
      pump_events();
      EXPECT_FALSE(take_screenshot("editor-output-split").empty());
    }
    click(c.button);
    pump_events();
    EXPECT_EQ(gtk_widget_get_parent(sw), holder);
    // The button returns to the stock id in its row. The row is fixed, so the join picture belongs
    // to the button's current state alone.
    EXPECT_EQ(stock_of(c.button), row_of(c.button)->stock_id);
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(c.other)));
    EXPECT_EQ(text_of(out), "line one\nline two\n");
  }
}

TEST_F(EditorMenus, PreferencesOpenAtTheEditorPageOverTheWindow) {
  ViewerWindow *ed = plain_window(ROLE_SCRIPT_EDITOR, EDITOR_BAR_EDITABLE);
  click(tool_labelled(ed->mbar, "Preferences..."));
  pump_events();
  GtkWidget *dlg = last_mapped_dialog(
      [](GtkWidget *w) { return g_strcmp0(gtk_widget_get_name(w), "prefs-dialog") == 0; });
  ASSERT_NE(dlg, nullptr);
  GtkWidget *nb = widget_named(dlg, "prefs-notebook");
  ASSERT_NE(nb, nullptr);
  // The current page's number is turned into its widget and then its tab label, so the check holds
  // wherever the Editor page stands in the notebook.
  GtkWidget *page =
      gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), gtk_notebook_get_current_page(GTK_NOTEBOOK(nb)));
  EXPECT_STREQ(gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(nb), page), "Editor");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dlg)), GTK_WINDOW(ed->window));
  gtk_widget_destroy(dlg);
}

TEST_F(EditorMenus, RunBecomesStopWhileAScriptRunsAndStopEndsTheRun) {
  // A hundred million passes keep the script busy long enough to be seen running and then stopped.
  ViewerWindow *ed = open_editor("long.inp", "loop i = 1..100000000\n  scalar x = i\nendloop\n");
  ASSERT_NE(ed, nullptr);
  GtkToolItem *run = tool_labelled(ed->mbar, "Run");
  ASSERT_NE(run, nullptr);
  click(run);
  ASSERT_TRUE(pump_until([&] { return editor_run_in_progress(ed); }, 5000))
      << "the run did not start";
  // Under Stop the toolbar carries the "exec_is_kill" mark. The item itself is unchanged, so the
  // pointer in run stays good while its tip and icon switch.
  EXPECT_NE(g_object_get_data(G_OBJECT(ed->mbar), "exec_is_kill"), nullptr);
  EXPECT_EQ(tip_of(run), "Stop script (Ctrl+Alt+K)");
  EXPECT_EQ(icon_of(run), "process-stop");

  SeenBox seen;
  // Set up before the stopping click, because the message about the cancelled run may appear while
  // events are pumped.
  answer_next_box(seen, nullptr);
  click(run); // the same item now stops the run
  ASSERT_TRUE(pump_until([&] { return !editor_run_in_progress(ed); }, 10000));
  pump_until([&] { return seen.seen; }, 3000);
  EXPECT_EQ(seen.text, "Execution was cancelled");
  // After the stop the mark, the tip and the icon must all go back, or the next click would not be
  // offered as Run.
  EXPECT_EQ(g_object_get_data(G_OBJECT(ed->mbar), "exec_is_kill"), nullptr);
  EXPECT_EQ(tip_of(run), "Run (Ctrl+R)");
  EXPECT_EQ(icon_of(run), "system-run");
}

TEST_F(EditorMenus, RunShowsTheOutputInAWindowWithTheOutputTools) {
  ViewerWindow *ed = open_editor("short.inp", "scalar z = 6 * 7\nprint z\n");
  ASSERT_NE(ed, nullptr);
  click(tool_labelled(ed->mbar, "Run"));
  // The output arrives some time after the click, so the test waits for a window of the output
  // role instead of looking for it at once.
  ASSERT_TRUE(pump_until([&] { return window_of_role(ROLE_SCRIPT_OUTPUT) != nullptr; }, 15000))
      << "no output window";
  ViewerWindow *out = window_of_role(ROLE_SCRIPT_OUTPUT);
  // The script contains "6 * 7" but no 42, so finding 42 shows a computed result and not an echo
  // of the source.
  EXPECT_NE(text_of(out).find("42"), std::string::npos) << text_of(out);
  ASSERT_NE(out->mbar, nullptr);
  // The same list as for an output window in the role table, here checked on a window opened by a
  // real run.
  EXPECT_EQ(tool_labels(out->mbar),
            (std::vector<std::string>{"Save", "Save as...", "Print...", "Copy", "Toggle split pane",
                                      "Toggle split pane", "Show stderr"}));
  EXPECT_EQ(editor_save_as_action(out), FC_SAVE_OUTPUT_TEXT);
  pump_events();
  EXPECT_FALSE(take_screenshot("editor-output-toolbar").empty());
}

} // namespace

namespace {

// Each test runs in a process of its own, so the icons are registered here
// for the first time, after the setting.
TEST_F(EditorMenus, TheLargeIconSettingGivesTheToolbarsLargerPictures) {
  // The table ends at an entry with a null key. The setting is written straight through the
  // entry's value pointer, so it changes in memory without going through the preferences dialog.
  for (ConfigVar *v = rc_vars; v->key != nullptr; v++) {
    if (strcmp(v->key, "icon_sizing") == 0) {
      *static_cast<int *>(v->value) = 2; // "large"
    }
  }
  // Has to come after the setting is written and before the window is built, so that the toolbar
  // takes its icon size from the new value.
  editor_stock_icons_init();
  ViewerWindow *out = plain_window(ROLE_SCRIPT_OUTPUT, 0);
  EXPECT_EQ(gtk_toolbar_get_icon_size(GTK_TOOLBAR(out->mbar)), GTK_ICON_SIZE_LARGE_TOOLBAR);
}

} // namespace
