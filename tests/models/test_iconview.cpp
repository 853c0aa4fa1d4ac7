// The session's icon view under Xvfb: which icons it shows and where (four to
// a line, a new object after the last icon, a freed one gone), the menus of
// each kind, the key that closes it, the notes editor it opens; and, without a
// window, the matrix properties report and the plot-file tooltip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <glib.h>
#include <gtk/gtk.h>

#include <vemzo/paths.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "data/matrix_edit.h"
#include "data/scalars.h"
#include "models/iconview.h"
#include "models/modelwin.h"
#include "models/session.h"
#include "core/varlist.h"
#include "plots/graphpage.h"
#include "tests/commands/console_lines.h"
#include "tests/commands/test_console_windows.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/edit_dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/models/iconview_window.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/textutil.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

class IconView : public ::testing::Test, protected ConsoleLines {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    free_command_stack();
    ASSERT_EQ(open_console_lines(), 0);
    // as at start-up: the session hears of new matrices and bundles, whose icons join an open
    // view (saving an object can open it before they exist)
    session_init();
    // no Graph page icon: the LaTeX program is not there
    g_strlcpy(latex, "no-such-latex-program", sizeof latex);
    latex_check_reset();
  }
  void TearDown() override {
    iconview_close();
    close_console_lines();
    close_other_windows();
    close_session(0);
    iconview_close();
    free_command_stack();
    library_command_free();
    pump_events();
  }

  // Data with a little noise, so that each regression has a residual.
  void load_data() {
    for (const char *l : {"nulldata 8", "series t = index", "series y = 1 + 2*t + (t > 4)"}) {
      ASSERT_EQ(run(l), 0) << l << ": " << out();
    }
  }
};

GtkWidget *find_grid(GtkWidget *w) {
  if (GTK_IS_GRID(w)) {
    return w;
  }
  GtkWidget *found = nullptr;
  if (GTK_IS_CONTAINER(w)) {
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = kids; l != nullptr && found == nullptr; l = l->next) {
      found = find_grid(GTK_WIDGET(l->data));
    }
    g_list_free(kids);
  }
  return found;
}

struct Placed {
  std::string name;
  int row;
  int col;
  GtkWidget *box;
  std::string caption;
};

// The icons of the open view in reading order, with their table places.
std::vector<Placed> icons() {
  std::vector<Placed> out;
  GtkWidget *grid = view_window() != nullptr ? find_grid(view_window()) : nullptr;
  if (grid == nullptr) {
    return out;
  }
  GList *kids = gtk_container_get_children(GTK_CONTAINER(grid));
  for (GList *l = kids; l != nullptr; l = l->next) {
    GtkWidget *w = GTK_WIDGET(l->data);
    if (!GTK_IS_EVENT_BOX(w)) {
      continue;
    }
    int col = 0, row = 0;
    gtk_container_child_get(GTK_CONTAINER(grid), w, "left-attach", &col, "top-attach", &row,
                            nullptr);
    GtkWidget *cap = gtk_grid_get_child_at(GTK_GRID(grid), col, row + 1);
    out.push_back({atk_object_get_name(gtk_widget_get_accessible(w)), row, col, w,
                   cap != nullptr && GTK_IS_LABEL(cap) ? gtk_label_get_text(GTK_LABEL(cap)) : ""});
  }
  g_list_free(kids);
  std::sort(out.begin(), out.end(), [](const Placed &a, const Placed &b) {
    return std::tie(a.row, a.col) < std::tie(b.row, b.col);
  });
  return out;
}

std::vector<std::string> icon_names() {
  std::vector<std::string> names;
  for (const Placed &p : icons()) {
    names.push_back(p.name);
  }
  return names;
}

const Placed *icon_named(const std::vector<Placed> &all, const std::string &name) {
  for (const Placed &p : all) {
    if (p.name == name) {
      return &p;
    }
  }
  return nullptr;
}

gboolean press(GtkWidget *w, GdkEventType type, guint button) {
  GdkEvent *ev = gdk_event_new(type);
  GdkWindow *win = gtk_widget_get_window(w);
  ev->button.window = win != nullptr ? GDK_WINDOW(g_object_ref(win)) : nullptr;
  ev->button.button = button;
  ev->button.time = GDK_CURRENT_TIME;
  GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(ev, gdk_seat_get_pointer(seat));
  gboolean ret = FALSE;
  g_signal_emit_by_name(w, "button-press-event", ev, &ret);
  gdk_event_free(ev);
  pump_events();
  return ret;
}

// The labels of the popup menu that is showing (empty when none is), which
// is then closed.
std::vector<std::string> shown_menu() {
  std::vector<std::string> labels;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child == nullptr || !GTK_IS_MENU(child) || !gtk_widget_get_visible(child) ||
        child == window_list_menu()) {
      continue;
    }
    GList *items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList *i = items; i != nullptr; i = i->next) {
      std::string label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
      if (!gtk_widget_get_sensitive(GTK_WIDGET(i->data))) {
        label += " (greyed)";
      }
      labels.push_back(label);
    }
    g_list_free(items);
    gtk_menu_popdown(GTK_MENU(child));
  }
  g_list_free(tops);
  pump_events();
  return labels;
}

void activate_menu_item(const std::string &label) {
  GList *tops = gtk_window_list_toplevels();
  GtkWidget *target = nullptr;
  for (GList *l = tops; l != nullptr && target == nullptr; l = l->next) {
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child == nullptr || !GTK_IS_MENU(child) || !gtk_widget_get_visible(child)) {
      continue;
    }
    GList *items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList *i = items; i != nullptr; i = i->next) {
      if (label == gtk_menu_item_get_label(GTK_MENU_ITEM(i->data))) {
        target = GTK_WIDGET(i->data);
      }
    }
    g_list_free(items);
  }
  g_list_free(tops);
  ASSERT_NE(target, nullptr) << label;
  // as a click does: the menu goes, then the item acts
  gtk_menu_popdown(GTK_MENU(gtk_widget_get_parent(target)));
  gtk_menu_item_activate(GTK_MENU_ITEM(target));
  pump_events();
}

void send_key(GtkWidget *w, guint keyval) {
  GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
  ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
  ev->key.keyval = keyval;
  gboolean ret = FALSE;
  g_signal_emit_by_name(w, "key-press-event", ev, &ret);
  gdk_event_free(ev);
  pump_events();
}

using Names = std::vector<std::string>;

TEST_F(IconView, WithoutDataOrObjectsOnlyScalarsAndNotesAtTheDefaultSize) {
  view_session();
  pump_events();
  GtkWidget *w = view_window();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w)), "vemzo: icon view");
  std::vector<Placed> all = icons();
  ASSERT_EQ(icon_names(), (Names{"Scalars", "Notes"}));
  EXPECT_EQ(std::make_pair(all[1].row, all[1].col), std::make_pair(0, 1));
  int width = 0, height = 0;
  gtk_window_get_default_size(GTK_WINDOW(w), &width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 360);
  take_screenshot("iconview-empty");

  // a second opening raises the same window
  view_session();
  pump_events();
  EXPECT_EQ(view_window(), w);

  // "q" closes it, another key does nothing
  send_key(w, GDK_KEY_x);
  ASSERT_EQ(view_window(), w);
  send_key(w, GDK_KEY_q);
  EXPECT_EQ(view_window(), nullptr);
  EXPECT_FALSE(iconview_is_open());
}

TEST_F(IconView, IconsGoFourToALineAndFollowTheSession) {
  ASSERT_NO_FATAL_FAILURE(load_data());
  ASSERT_EQ(run("m1 <- ols y 0 t"), 0) << out();
  ASSERT_EQ(run("m2 <- ols y 0"), 0) << out();
  view_session();
  pump_events();
  std::vector<Placed> all = icons();
  ASSERT_EQ(icon_names(), (Names{"Data info", "Data set", "Summary", "Correlations", "Model table",
                                 "Scalars", "Notes", "m1", "m2"}));
  // the fifth icon starts the second line: two table rows per line
  EXPECT_EQ(std::make_tuple(all[4].row, all[4].col), std::make_tuple(2, 0));
  EXPECT_EQ(std::make_tuple(all[8].row, all[8].col), std::make_tuple(4, 0));
  EXPECT_EQ(all[7].caption, "m1");
  // a small model's tooltip is its command line
  char *tip = gtk_widget_get_tooltip_text(icon_named(all, "m1")->box);
  EXPECT_STREQ(tip, "ols y const t");
  g_free(tip);
  take_screenshot("iconview-models");

  // saved while the view is open: placed after the last icon
  ASSERT_EQ(run("m3 <- ols t 0 y"), 0) << out();
  all = icons();
  const Placed *m3 = icon_named(all, "m3");
  ASSERT_NE(m3, nullptr);
  EXPECT_EQ(std::make_tuple(m3->row, m3->col), std::make_tuple(4, 1));

  // a freed model loses its icon; "Arrange icons" closes the gap
  ASSERT_EQ(run("m1.free"), 0) << out();
  all = icons();
  EXPECT_EQ(icon_named(all, "m1"), nullptr);
  GtkWidget *w = view_window();
  GtkWidget *ebox = gtk_bin_get_child(GTK_BIN(w));
  ASSERT_TRUE(press(ebox, GDK_BUTTON_PRESS, 3));
  activate_menu_item("Arrange icons");
  all = icons();
  ASSERT_EQ(all.size(), 9u);
  EXPECT_EQ(all[7].name, "m2");
  EXPECT_EQ(std::make_tuple(all[7].row, all[7].col), std::make_tuple(2, 3));
  EXPECT_EQ(std::make_tuple(all[8].row, all[8].col), std::make_tuple(4, 0));
}

TEST_F(IconView, EachKindHasItsMenuAndTheBackgroundItsOwn) {
  ASSERT_NO_FATAL_FAILURE(load_data());
  ASSERT_EQ(run("m1 <- ols y 0 t"), 0) << out();
  ASSERT_EQ(run("matrix A = {2, 1; 1, 2}"), 0) << out();
  ASSERT_EQ(run("s1 <- summary y"), 0) << out();
  view_session();
  pump_events();
  std::vector<Placed> all = icons();
  struct Case {
    const char *icon;
    Names items;
  } cases[] = {
      {"m1", {"Display", "Add to model table", "Rename", "Delete"}},
      {"s1", {"Display", "Rename", "Delete"}},
      {"Model table", {"Display", "Clear", "Help"}},
      {"Data set", {"Edit", "Export as CSV...", "Copy as CSV..."}},
      {"Data info", {"View"}},
      {"Scalars", {"Edit", "Copy as CSV..."}},
      {"A", {"View", "Edit", "Properties", "Copy as CSV...", "Rename", "Delete", "Copy"}},
      {"Summary", {}},
      {"Notes", {}},
  };
  for (const Case &c : cases) {
    const Placed *p = icon_named(all, c.icon);
    ASSERT_NE(p, nullptr) << c.icon;
    // the press is consumed on kinds without a menu too
    EXPECT_TRUE(press(p->box, GDK_BUTTON_PRESS, 3)) << c.icon;
    EXPECT_EQ(shown_menu(), c.items) << c.icon;
  }
  GtkWidget *ebox = gtk_bin_get_child(GTK_BIN(view_window()));
  ASSERT_TRUE(press(ebox, GDK_BUTTON_PRESS, 3));
  // the session has unsaved changes: "Save session" is offered
  EXPECT_EQ(shown_menu(),
            (Names{"Save session", "Arrange icons", "Add matrix...", "Windows", "Close window"}));

  // the matrix's Properties item opens its report
  ASSERT_TRUE(press(icon_named(all, "A")->box, GDK_BUTTON_PRESS, 3));
  activate_menu_item("Properties");
  ViewerWindow *v = window_titled("vemzo: A");
  ASSERT_NE(v, nullptr);
  EXPECT_NE(window_text(v).find("Symmetric\nPositive definite\n"), std::string::npos)
      << window_text(v);

  // "Close window" from the background menu
  ASSERT_TRUE(press(ebox, GDK_BUTTON_PRESS, 3));
  activate_menu_item("Close window");
  EXPECT_EQ(view_window(), nullptr);
}

bool a_menu_is_shown() {
  bool shown = false;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    GtkWidget *c = gtk_bin_get_child(GTK_BIN(l->data));
    shown = shown || (c != nullptr && GTK_IS_MENU(c) && gtk_widget_get_visible(c));
  }
  g_list_free(tops);
  return shown;
}

// Presses button 3 on an icon until its menu shows: the one menu of a kind, popped up again
// just after it closed, may take a few rounds. True when it shows.
bool pop_up(GtkWidget *box) {
  for (int tries = 0; tries < 20; tries++) {
    press(box, GDK_BUTTON_PRESS, 3);
    if (pump_until(a_menu_is_shown, 200)) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> menu_of(GtkWidget *box) {
  return pop_up(box) ? shown_menu() : std::vector<std::string>{};
}

// The view has a graph page icon only when the LaTeX program is there.
bool use_pdflatex() {
  g_strlcpy(latex, "pdflatex", sizeof latex);
  latex_check_reset();
  return check_for_program(latex);
}

// Graphs g1 and g2 (plots of x titled by their names) saved in the session.
void save_two_graphs() {
  const std::string dir = make_test_dir("gpicons");
  for (const char *g : {"g1", "g2"}) {
    const std::string p = dir + "/" + g + ".plt";
    ASSERT_TRUE(write_text_file(p, std::string("set title '") + g + "'\nplot x\n"));
    ASSERT_EQ(cli_add_graph_to_session(p.c_str(), g, SOBJ_GRAPH, 0), 0);
  }
}

// The graph page icon and the graph icons' "Add to graph page": greyed while the graph is on
// the page, offered again once the page is cleared; saving an empty page as TeX is refused.
TEST_F(IconView, GraphPageItemsFollowThePage) {
  if (!use_pdflatex())
    GTEST_SKIP() << "no pdflatex: the view has no graph page icon";
  ASSERT_NO_FATAL_FAILURE(save_two_graphs());
  view_session();
  pump_events();
  std::vector<Placed> all = icons();
  const Placed *page = icon_named(all, "Graph page");
  const Placed *g1 = icon_named(all, "g1");
  ASSERT_NE(page, nullptr);
  ASSERT_NE(g1, nullptr);
  EXPECT_EQ(menu_of(page->box), (Names{"Display", "Save as TeX...", "Clear", "Help"}));

  ASSERT_TRUE(pop_up(g1->box));
  activate_menu_item("Add to graph page");
  EXPECT_EQ(graph_page_get_n_graphs(), 1);
  EXPECT_TRUE(in_graph_page(session_graph_filename(
      static_cast<SessionGraph *>(get_session_object_by_name("g1", nullptr)))));
  Names items = menu_of(g1->box);
  EXPECT_NE(std::find(items.begin(), items.end(), "Add to graph page (greyed)"), items.end());
  // the other graph is still offered
  items = menu_of(icon_named(all, "g2")->box);
  EXPECT_NE(std::find(items.begin(), items.end(), "Add to graph page"), items.end())
      << testing::PrintToString(items);

  ASSERT_TRUE(pop_up(page->box));
  activate_menu_item("Clear");
  EXPECT_EQ(graph_page_get_n_graphs(), 0);
  items = menu_of(g1->box);
  EXPECT_NE(std::find(items.begin(), items.end(), "Add to graph page"), items.end());

  Boxes boxes;
  ASSERT_TRUE(pop_up(page->box));
  activate_menu_item("Save as TeX...");
  ASSERT_TRUE(pump_until([&] { return !boxes.texts.empty(); }));
  EXPECT_EQ(boxes.texts.front(), "The graph page is empty");
}

// True when a drag from source may drop on dest: a target that source offers
// and dest takes.
bool targets_meet(GtkWidget *source, GtkWidget *dest) {
  GtkTargetList *offered = gtk_drag_source_get_target_list(source);
  GtkTargetList *taken = gtk_drag_dest_get_target_list(dest);
  if (offered == nullptr || taken == nullptr)
    return false;
  int n = 0;
  GtkTargetEntry *entries = gtk_target_table_new_from_list(offered, &n);
  bool meet = false;
  for (int i = 0; i < n && !meet; i++) {
    guint info = 0;
    meet = gtk_target_list_find(taken, gdk_atom_intern(entries[i].target, FALSE), &info) &&
           info == DRAG_INFO_GRAPH_FILE;
  }
  gtk_target_table_free(entries, n);
  return meet;
}

// One drop of source's drag data on dest, as GTK runs it once the pointer is
// released there: the source's "drag-data-get" fills the selection, the
// target's "drag-data-received" takes it.
void drop_through_handlers(GtkWidget *source, GtkWidget *dest) {
  // a selection record to fill (GTK makes them only for transfers): a
  // clipboard's, which this process owns
  GtkClipboard *clip = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clip, "x", 1);
  GtkSelectionData *sel = gtk_clipboard_wait_for_contents(clip, gdk_atom_intern("UTF8_STRING", 0));
  ASSERT_NE(sel, nullptr);
  g_signal_emit_by_name(source, "drag-data-get", nullptr, sel, (guint)DRAG_INFO_GRAPH_FILE,
                        (guint)GDK_CURRENT_TIME);
  g_signal_emit_by_name(dest, "drag-data-received", nullptr, 10, 10, sel,
                        (guint)DRAG_INFO_GRAPH_FILE, (guint)GDK_CURRENT_TIME);
  gtk_selection_data_free(sel);
  pump_events();
}

// A graph icon dropped on the graph page icon puts the graph on the page,
// once however often it is dropped; a model icon offers nothing the page takes.
TEST_F(IconView, AGraphDroppedOnTheGraphPageIconJoinsThePageOnce) {
  if (!use_pdflatex())
    GTEST_SKIP() << "no pdflatex: the view has no graph page icon";
  ASSERT_NO_FATAL_FAILURE(load_data());
  ASSERT_EQ(run("m1 <- ols y 0 t"), 0) << out();
  ASSERT_NO_FATAL_FAILURE(save_two_graphs());
  view_session();
  pump_events();
  std::vector<Placed> all = icons();
  const Placed *page = icon_named(all, "Graph page");
  const Placed *g2 = icon_named(all, "g2");
  const Placed *m1 = icon_named(all, "m1");
  ASSERT_NE(page, nullptr);
  ASSERT_NE(g2, nullptr);
  ASSERT_NE(m1, nullptr);
  EXPECT_TRUE(targets_meet(g2->box, page->box));
  EXPECT_FALSE(targets_meet(m1->box, page->box));
  EXPECT_FALSE(targets_meet(g2->box, icon_named(all, "Model table")->box));
  const char *g2file = session_graph_filename(
      static_cast<SessionGraph *>(get_session_object_by_name("g2", nullptr)));
  for (int drop = 0; drop < 2; drop++)
    ASSERT_NO_FATAL_FAILURE(drop_through_handlers(g2->box, page->box));
  EXPECT_EQ(graph_page_get_n_graphs(), 1);
  EXPECT_TRUE(in_graph_page(g2file));
  // kept by its name in the session folder
  char *base = g_path_get_basename(g2file);
  EXPECT_STREQ(graph_page_get_file(0), base);
  g_free(base);
}

TEST_F(IconView, RenameFromTheMenuRenamesTheModelAndItsCaption) {
  ASSERT_NO_FATAL_FAILURE(load_data());
  ASSERT_EQ(run("m1 <- ols y 0 t"), 0) << out();
  view_session();
  pump_events();
  ASSERT_TRUE(press(icon_named(icons(), "m1")->box, GDK_BUTTON_PRESS, 3));
  activate_menu_item("Rename");
  EditDialog *ed = open_record();
  ASSERT_NE(ed, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(open_edit_dialog)), "vemzo: rename object");
  EXPECT_EQ(text_of(ed), "m1");
  // a name longer than 15 characters is cut in the caption and whole in the name
  gtk_entry_set_text(GTK_ENTRY(ed->edit), "wages_on_schooling");
  ed->okfunc(nullptr, ed);
  pump_events();
  EXPECT_EQ(open_edit_dialog, nullptr);
  // the icons are kept while p points into them
  const std::vector<Placed> after = icons();
  const Placed *p = icon_named(after, "wages_on_schooling");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->caption, "wages_on_sch...");
  EXPECT_NE(get_session_object_by_name("wages_on_schooling", nullptr), nullptr);
  EXPECT_EQ(get_session_object_by_name("m1", nullptr), nullptr);
}

// The matrix icon's Edit opens the matrix in a sheet, the Scalars icon's Edit the scalars
// sheet, and the background's "Add matrix..." the Matrix dialog.
TEST_F(IconView, MatrixAndScalarsIconsOpenTheirSheets) {
  ASSERT_NO_FATAL_FAILURE(load_data());
  ASSERT_EQ(run("matrix A = {2, 1; 1, 2}"), 0) << out();
  ASSERT_EQ(run("scalar s1 = 3"), 0) << out();
  view_session();
  pump_events();
  std::vector<Placed> all = icons();
  ASSERT_TRUE(press(icon_named(all, "A")->box, GDK_BUTTON_PRESS, 3));
  activate_menu_item("Edit");
  GtkWidget *sheet = matrix_sheet_for_name("A");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(matrix_sheet_working_copy(sheet)->val[1], 1);

  ASSERT_TRUE(press(icon_named(all, "Scalars")->box, GDK_BUTTON_PRESS, 3));
  activate_menu_item("Edit");
  ASSERT_NE(scalars_sheet_window(), nullptr);

  std::string title;
  on_next_dialog([&](GtkWidget *dlg) {
    title = gtk_window_get_title(GTK_WINDOW(dlg));
    gtk_widget_destroy(dlg);
  });
  ASSERT_TRUE(press(gtk_bin_get_child(GTK_BIN(view_window())), GDK_BUTTON_PRESS, 3));
  activate_menu_item("Add matrix...");
  EXPECT_EQ(title, "Matrix");
}

TEST_F(IconView, TheNotesIconOpensOneEditorThatSavesIntoTheSession) {
  view_session();
  pump_events();
  std::vector<Placed> all = icons();
  const Placed *notes = icon_named(all, "Notes");
  ASSERT_NE(notes, nullptr);
  EXPECT_TRUE(press(notes->box, GDK_2BUTTON_PRESS, 1));
  std::vector<ViewerWindow *> eds = windows_with_role(ROLE_NOTES_EDITOR);
  ASSERT_EQ(eds.size(), 1u);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(vwin_toplevel(eds[0]))), "vemzo: session notes");
  textview_set_text(eds[0]->text, "Wages rise with schooling.\n");
  ASSERT_EQ(vwin_save_text(eds[0]), 0);
  ASSERT_NE(*session_notes_location(), nullptr);
  EXPECT_STREQ(*session_notes_location(), "Wages rise with schooling.\n");
  EXPECT_TRUE(session_is_modified());

  // a second double click raises the open editor
  EXPECT_TRUE(press(notes->box, GDK_2BUTTON_PRESS, 1));
  EXPECT_EQ(windows_with_role(ROLE_NOTES_EDITOR).size(), 1u);

  // once closed, the next double click opens a new one on the saved text
  vemzo_viewer_destroy(eds[0]);
  pump_events();
  EXPECT_TRUE(press(icon_named(icons(), "Notes")->box, GDK_2BUTTON_PRESS, 1));
  eds = windows_with_role(ROLE_NOTES_EDITOR);
  ASSERT_EQ(eds.size(), 1u);
  char *text = textview_get_text(eds[0]->text);
  EXPECT_STREQ(text, "Wages rise with schooling.\n");
  g_free(text);
}

// ---- Without a window -----------------------------------------------------------------

Matrix *matrix_of(int r, int c, std::vector<double> by_rows) {
  Matrix *m = vemzo_matrix_alloc(r, c);
  for (int i = 0; i < r; i++) {
    for (int j = 0; j < c; j++) {
      m->val[j * r + i] = by_rows[i * c + j];
    }
  }
  return m;
}

std::string properties(int r, int c, std::vector<double> by_rows) {
  Matrix *m = r * c > 0 ? matrix_of(r, c, by_rows) : vemzo_matrix_alloc(r, c);
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  print_matrix_properties(m, "M", prn);
  std::string out = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  vemzo_matrix_free(m);
  return out;
}

TEST(MatrixProperties, ReportsByStructureWithHandComputedValues) {
  const std::string head = "Properties of matrix M\n\n";
  struct Case {
    const char *what;
    int r, c;
    std::vector<double> v;
    std::string body;
  } cases[] = {
      {"empty", 0, 3, {}, "Null matrix, 0 x 3\n"},
      {"scalar", 1, 1, {5}, "Scalar matrix, value 5\n"},
      {"identity", 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, "Identity matrix, order 3\n"},
      {"zero", 2, 2, {0, 0, 0, 0}, "Null matrix, 2 x 2\n"},
      // eigenvalues 1 and 3, determinant 3
      {"symmetric positive definite",
       2,
       2,
       {2, 1, 1, 2},
       "Rows           2\nColumns        2\nRank           2\nSquare\nSymmetric\n"
       "Positive definite\nNot idempotent\n\n"
       "1-norm           3\nInfinity-norm    3\nTrace            4\nDeterminant      3\n"
       "\nEigenvalues:\n  1\n  3\n"},
      // a projection: eigenvalues 0 and 1, singular
      {"idempotent",
       2,
       2,
       {0.5, 0.5, 0.5, 0.5},
       "Rows           2\nColumns        2\nRank           1\nSquare\nSymmetric\n"
       "Not positive definite\nIdempotent\n\n"
       "1-norm           1\nInfinity-norm    1\nTrace            1\nDeterminant      0\n"
       "\nEigenvalues:\n  0\n  1\n"},
      // a quarter turn: eigenvalues +-i, determinant 1
      {"rotation",
       2,
       2,
       {0, -1, 1, 0},
       "Rows           2\nColumns        2\nRank           2\nSquare\nNot idempotent\n\n"
       "1-norm           1\nInfinity-norm    1\nTrace            0\nDeterminant      1\n"
       "\nEigenvalues:\n  (0, 1)\n  (0, -1)\n"},
      {"upper triangular",
       2,
       2,
       {1, 2, 0, 3},
       "Rows           2\nColumns        2\nRank           2\nSquare\nUpper triangular\n"
       "Not idempotent\n\n"
       "1-norm           5\nInfinity-norm    3\nTrace            4\nDeterminant      3\n"
       "\nEigenvalues:\n  1\n  3\n"},
      // not square: no eigenvalues, idempotence, trace or determinant
      {"not square",
       2,
       3,
       {1, 2, 3, 4, 5, 6},
       "Rows           2\nColumns        3\nRank           2\n\n"
       "1-norm           9\nInfinity-norm    15\n"},
  };
  for (const Case &c : cases) {
    std::string got = properties(c.r, c.c, c.v);
    // the tiny rounding of an eigen solver shows in the last digits only
    EXPECT_EQ(got, head + c.body) << c.what;
  }
}

TEST(GraphTooltip, TitleOrLabelsBeforeThePlotLine) {
  std::string dir = make_test_dir("graph-str");
  struct Case {
    const char *what;
    const char *text;
    const char *tip;
  } cases[] = {
      {"title", "set xlabel 'x'\nset title 'Wages by year'\nplot '-'\n", "Wages by year"},
      {"labels", "set xlabel 'year'\nset ylabel 'wage'\nplot '-'\n", "wage versus year"},
      {"one label", "set ylabel 'wage'\nplot '-'\n", ""},
      {"labels after plot", "plot '-'\nset xlabel 'year'\nset ylabel 'wage'\n", ""},
      {"stops at a time-series mark", "# timeseries 4\nset title 'late'\n", ""},
      {"not UTF-8", "set title 'caf\xe9'\n", ""},
  };
  for (const Case &c : cases) {
    std::string path = dir + "/plot.plt";
    ASSERT_TRUE(write_text_file(path, c.text));
    EXPECT_EQ(graph_str(path.c_str()), c.tip) << c.what;
  }
  EXPECT_EQ(graph_str((dir + "/missing.plt").c_str()), "");
}

} // namespace
