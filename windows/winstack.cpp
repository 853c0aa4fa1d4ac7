// The window list: one GtkAction per open toplevel in the "WindowList" group,
// the Windows menu built from it, window cycling and the lookups over it.
#include "windows/winstack.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <glib/gi18n.h>

#include <vemzo/model.h>

#include "core/base_utils.h"
#include "core/progkind.h"
#include "core/vemzo.h"
#include "windows/tabwin.h"
#include "windows/viewers.h"

namespace {

// Keeps one GtkAction per registered toplevel in a shared action group, and derives the Windows
// menu, window cycling, cascading and the searches for an already open window from it.
// window_list_add creates the group on first use and hooks the window's "destroy" signal, so
// window_list_remove drops the entry and the count falls with it. Readers go through
// sorted_actions or listed_windows, which take a fresh sorted copy on each call. The searches run
// a predicate over each window's "vwin" record, or over the tab records of a window that has none.
// Session close and the exit check walk the same sorted copy.
GtkActionGroup *window_group = nullptr;
// Matches the number of actions in window_group: raised only after a new action is added and
// lowered only when one is really removed. The early exits in the lookups depend on it.
int n_listed_windows = 0;
guint64 list_sequence = 0; // orders windows made within the same second
// Holds the menu built last. A weak pointer resets it to null when that menu is finalized.
GtkWidget *winlist_menu = nullptr;
std::string current_marker; // " •" or " *", worked out once

// Whether no window but the main one is listed. The script editor has no main
// window, so there any listed window counts.
bool only_main_listed() {
  return n_listed_windows < (vemzo_is_editor() ? 1 : 2);
}

// The widget's address serves as the action's name, so adding, removing and relabelling all find
// the entry from the window pointer alone, whatever its title is at the time.
std::string action_name_for(GtkWidget *w) {
  char buf[32];
  g_snprintf(buf, sizeof buf, "%p", static_cast<void *>(w));
  return buf;
}

// The first match wins, so the order of the tests counts. ROLE_PACKAGE_REGISTRY is also the upper
// end of the later ROLE_DATA_FILES range and has to be tested before it, or it would get
// "gtk-index". A null result gives the action no icon.
const char *icon_for_role(int role) {
  if (role == ROLE_MAIN_WINDOW) {
    return "vemzo-vemzo";
  }
  if (role == ROLE_SYSTEM || role == ROLE_VAR || role == ROLE_VECM || role == ROLE_MODEL) {
    return "vemzo-model";
  }
  if (role == ROLE_CONSOLE) {
    return "vemzo-console";
  }
  if (role >= ROLE_DATA_INFO_EDITOR && role <= ROLE_PKG_SPEC_EDITOR) {
    return "gtk-edit";
  }
  if (role == ROLE_GNUPLOT) {
    return "vemzo-scatter";
  }
  if (role == ROLE_PACKAGE_REGISTRY) {
    return "gtk-preferences";
  }
  if (role == ROLE_DBN_PROVIDERS || role == ROLE_DBN_CATEGORIES || role == ROLE_DBN_DATASETS ||
      role == ROLE_DBN_SERIES || role == ROLE_DBN_SEARCH) {
    return "vemzo-dbnomics";
  }
  if (role >= ROLE_DATA_FILES && role <= ROLE_PACKAGE_REGISTRY) {
    return "gtk-index";
  }
  if (role >= ROLE_CMD_HELP && role <= ROLE_FUNC_HELP_EN) {
    return "vemzo-book";
  }
  if (role == ROLE_STATS_CALC) {
    return "vemzo-calc";
  }
  if (role == ROLE_SCRIPT_VIEW || role == ROLE_PKG_SAMPLE) {
    return "gtk-execute";
  }
  if (role == ROLE_ICON_VIEW) {
    return "vemzo-icons";
  }
  if (role == ROLE_COMMAND_LOG || role == ROLE_SCRIPT_OUTPUT || role == ROLE_PRINT) {
    return "vemzo-page";
  }
  if (role == ROLE_SPREADSHEET) {
    return "vemzo-table";
  }
  if (role == ROLE_PKG_EDITOR) {
    return "vemzo-tools";
  }
  if (role == ROLE_BUNDLE || role == ROLE_DBN_SERIES_BUNDLE) {
    return "vemzo-bundle";
  }
  return nullptr;
}

const std::string &marker() {
  // An empty string means the marker has not been worked out yet. The asterisk goes in first, so
  // missing settings, a missing font name or a font without U+2022 all leave " *" in place. The
  // result is kept for the rest of the run.
  if (current_marker.empty()) {
    current_marker = " *";
    char *fontname = nullptr;
    GtkSettings *settings = gtk_settings_get_default();
    if (settings != nullptr) {
      g_object_get(settings, "gtk-font-name", &fontname, nullptr);
    }
    if (fontname != nullptr) {
      PangoFontDescription *desc = pango_font_description_from_string(fontname);
      if (font_has_symbol(desc, 0x2022)) {
        current_marker = " \u2022";
      }
      pango_font_description_free(desc);
      g_free(fontname);
    }
  }
  return current_marker;
}

void window_raise_callback(GtkAction *action, gpointer) {
  GtkWidget *w = window_from_action(action);
  if (w != nullptr && GTK_IS_WINDOW(w)) {
    gtk_window_present(GTK_WINDOW(w));
  }
}

void window_list_remove(GtkWidget *w, gpointer) {
  if (window_group == nullptr) {
    return;
  }
  std::string name = action_name_for(w);
  GtkAction *action = gtk_action_group_get_action(window_group, name.c_str());
  // The lookup guards the count: a second call for the same window finds no action and lowers
  // nothing.
  if (action != nullptr) {
    gtk_action_group_remove_action(window_group, action);
    n_listed_windows--;
  }
}

// Gives null for a toplevel without a "vwin" record. Several callers take that as the sign to look
// at the window's tabs instead.
ViewerWindow *vwin_of(GtkWidget *w) {
  return w != nullptr ? static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(w), "vwin"))
                      : nullptr;
}

bool is_main_window(GtkWidget *w) {
  ViewerWindow *v = vwin_of(w);
  return v != nullptr && v->role == ROLE_MAIN_WINDOW;
}

// Main window first, then by creation time (seconds), then by registration order.
bool list_order(GtkWidget *a, GtkWidget *b) {
  bool ma = is_main_window(a);
  bool mb = is_main_window(b);
  // Exactly one of the two is the main window here, so a comes first precisely when it is that
  // one.
  if (ma != mb) {
    return ma;
  }
  // The time is packed straight into the data pointer, and a window without one reads as 0. Two
  // windows made at second 1000 tie here and fall through to the sequence numbers, where 4 sorts
  // before 5.
  auto ta = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(a), "time"));
  auto tb = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(b), "time"));
  if (ta != tb) {
    return ta < tb;
  }
  auto *sa = static_cast<guint64 *>(g_object_get_data(G_OBJECT(a), "winlist-seq"));
  auto *sb = static_cast<guint64 *>(g_object_get_data(G_OBJECT(b), "winlist-seq"));
  return (sa != nullptr ? *sa : 0) < (sb != nullptr ? *sb : 0);
}

// The listed actions, sorted in list order.
std::vector<GtkAction *> sorted_actions() {
  std::vector<GtkAction *> out;
  if (window_group == nullptr) {
    return out;
  }
  GList *acts = gtk_action_group_list_actions(window_group);
  for (GList *l = acts; l != nullptr; l = l->next) {
    out.push_back(GTK_ACTION(l->data));
  }
  // Only the list cells are freed; the actions still belong to the group.
  g_list_free(acts);
  std::stable_sort(out.begin(), out.end(), [](GtkAction *x, GtkAction *y) {
    GtkWidget *a = window_from_action(x);
    GtkWidget *b = window_from_action(y);
    if (a == nullptr || b == nullptr) {
      return false;
    }
    return list_order(a, b);
  });
  return out;
}

// The result is a separate vector, so callers can present or destroy windows while walking it
// without disturbing the iteration. It holds plain pointers and takes no references.
std::vector<GtkWidget *> listed_windows() {
  std::vector<GtkWidget *> out;
  for (GtkAction *a : sorted_actions()) {
    GtkWidget *w = window_from_action(a);
    if (w != nullptr) {
      out.push_back(w);
    }
  }
  return out;
}

// Calls pred on the record of each listed viewer; the first that answers yes.
template <typename Pred> ViewerWindow *find_viewer(Pred pred) {
  if (only_main_listed()) {
    return nullptr;
  }
  for (GtkWidget *w : listed_windows()) {
    ViewerWindow *v = vwin_of(w);
    if (v != nullptr && pred(v)) {
      return v;
    }
    ViewerWindow *tab = nullptr;
    // Tabs are fetched only for a window with no record of its own. The loop ends at the first
    // match, and the list is freed before returning because the match is a borrowed record, not
    // part of the list.
    GList *tabs = v == nullptr ? tabwin_tab_viewers(w) : nullptr;
    for (GList *l = tabs; l != nullptr && tab == nullptr; l = l->next) {
      if (pred(static_cast<ViewerWindow *>(l->data))) {
        tab = static_cast<ViewerWindow *>(l->data);
      }
    }
    g_list_free(tabs);
    if (tab != nullptr) {
      return tab;
    }
  }
  return nullptr;
}

GtkWidget *find_window_by_key(const char *key, const void *value) {
  // A null value has to be refused: g_object_get_data also gives null for a missing key, so the
  // first window without that key would match.
  if (only_main_listed() || value == nullptr) {
    return nullptr;
  }
  for (GtkWidget *w : listed_windows()) {
    if (g_object_get_data(G_OBJECT(w), key) == value) {
      return w;
    }
  }
  return nullptr;
}

std::string strip_marker(const std::string &label) {
  const std::string &m = marker();
  // Sizes are in bytes, so the bullet form counts as four: a blank and three UTF-8 bytes. "Data •"
  // becomes "Data", while a label made up of the marker alone stays as it is.
  if (label.size() > m.size() && label.compare(label.size() - m.size(), m.size(), m) == 0) {
    return label.substr(0, label.size() - m.size());
  }
  return label;
}

void menu_deactivated(GtkWidget *, gpointer data) {
  auto *w = static_cast<GtkWidget *>(data);
  ViewerWindow *v = vwin_of(w);
  if (v == nullptr) {
    return;
  }
  // When the menu closes, keyboard focus goes back to the main part of the window it was opened
  // from: the text for model-type viewers, the list box for the main window.
  if ((v->role == ROLE_MODEL || v->role == ROLE_VAR || v->role == ROLE_VECM) &&
      v->text != nullptr) {
    gtk_widget_grab_focus(v->text);
  } else if (v->role == ROLE_MAIN_WINDOW && v->listbox != nullptr) {
    gtk_widget_grab_focus(v->listbox);
  }
}

void arrange_activated(GtkMenuItem *, gpointer) {
  cascade_session_windows();
}

void raise_neighbour(GtkWidget *w, int step) {
  if (only_main_listed()) {
    return;
  }
  std::vector<GtkWidget *> wins = listed_windows();
  auto it = std::find(wins.begin(), wins.end(), w);
  if (it == wins.end() || wins.size() < 2) {
    return;
  }
  long n = static_cast<long>(wins.size());
  // Adding n before the modulo keeps the index from going negative. With three windows, stepping
  // -1 from index 0 gives (0 - 1 + 3) % 3 = 2, the last one; stepping +1 from index 2 gives 6 %
  // 3... that is (2 + 1 + 3) % 3 = 0, the first.
  long i = (static_cast<long>(it - wins.begin()) + step + n) % n;
  gtk_window_present(GTK_WINDOW(wins[i]));
}

} // namespace

void window_list_add(GtkWidget *w, int role) {
  if (w == nullptr) {
    return;
  }
  std::string label;
  if (role == ROLE_MAIN_WINDOW) {
    label = _("Main window");
  } else {
    const char *title = get_window_title(w);
    if (title == nullptr) {
      return;
    }
    label = title;
  }
  // GTK reads a single underscore in an action label as a mnemonic prefix, so each one is doubled
  // to show literally.
  if (label.find('_') != std::string::npos) {
    char *doubled = double_underscores_new(label.c_str());
    label = doubled;
    g_free(doubled);
  }
  if (window_group == nullptr) {
    window_group = gtk_action_group_new("WindowList");
  }
  std::string name = action_name_for(w);
  // This test must come before the signal connections and the count below; registering a window
  // twice would otherwise double its handlers. The existing label is left alone, and
  // window_list_revise_label is the way to change it.
  if (gtk_action_group_get_action(window_group, name.c_str()) != nullptr) {
    return; // already listed
  }
  GtkAction *action = gtk_action_new(name.c_str(), label.c_str(), nullptr, icon_for_role(role));
  g_signal_connect(action, "activate", G_CALLBACK(window_raise_callback), nullptr);
  // A plain pointer without a reference: the list does not keep the window alive. The entry
  // therefore has to go when the window is destroyed.
  g_object_set_data(G_OBJECT(action), "target", w);
  gtk_action_group_add_action(window_group, action);
  // The group took its own reference when the action was added, so the one from gtk_action_new is
  // released here. Removing the action from the group later can then free it.
  g_object_unref(action);

  // The number is 64 bits wide and may not fit in a data pointer on every platform, so it is
  // boxed. The window owns the box and g_free releases it along with the window.
  auto *seq = g_new(guint64, 1);
  *seq = ++list_sequence;
  g_object_set_data_full(G_OBJECT(w), "winlist-seq", seq, g_free);
  // The main window gets no time; list_order puts it first by role before times are compared.
  if (role != ROLE_MAIN_WINDOW) {
    g_object_set_data(G_OBJECT(w), "time", GSIZE_TO_POINTER(static_cast<gsize>(time(nullptr))));
  }
  // a destroyed window never stays listed, the main window neither
  g_signal_connect(w, "destroy", G_CALLBACK(window_list_remove), nullptr);
  if (role != ROLE_SCRIPT_EDITOR) {
    g_signal_connect(w, "key-press-event", G_CALLBACK(catch_winlist_key), nullptr);
  }
  n_listed_windows++;
}

void window_list_revise_label(GtkWidget *w, const char *label) {
  if (window_group == nullptr || w == nullptr || label == nullptr) {
    return;
  }
  std::string name = action_name_for(w);
  GtkAction *action = gtk_action_group_get_action(window_group, name.c_str());
  // The new label replaces the whole old one, including a current-window marker; the next popup
  // puts the marker back where it belongs.
  if (action != nullptr) {
    char *doubled = double_underscores_new(label);
    gtk_action_set_label(action, doubled);
    g_free(doubled);
  }
}

void plot_window_set_label(GtkWidget *w) {
  const char *title = get_window_title(w);
  if (title != nullptr) {
    window_list_revise_label(w, title);
  }
}

namespace {

// What follows a program name in a title: its blanks, then a colon with its blanks.
const char *past_blanks_and_colon(const char *p) {
  // The colon is optional: ": model 1" and "  model 1" both give "model 1". The result points into
  // the caller's string and may be the empty string at its end.
  while (*p == ' ') {
    p++;
  }
  if (*p == ':') {
    p++;
    while (*p == ' ') {
      p++;
    }
  }
  return p;
}

} // namespace

const char *editor_window_list_title(const char *title) {
  static const char prog[] = "vemzo_edit";
  // sizeof counts the terminating zero, so one is taken off and n is 10. "vemzo_edit: foo" then
  // continues from its colon and yields "foo".
  const size_t n = sizeof prog - 1;
  if (title == nullptr || strncmp(title, prog, n) != 0) {
    return title;
  }
  if (title[n] == '\0') {
    return _("Script editor");
  }
  return past_blanks_and_colon(title + n);
}

const char *get_window_title(GtkWidget *w) {
  if (w == nullptr || !GTK_IS_WINDOW(w)) {
    return nullptr;
  }
  const char *title = gtk_window_get_title(GTK_WINDOW(w));
  if (title == nullptr) {
    return nullptr;
  }
  // The editor branch has to come before the plain "vemzo" test, which also matches "vemzo_edit"
  // and would leave "_edit" at the front of the label.
  if (vemzo_is_editor()) {
    return editor_window_list_title(title);
  }
  if (strncmp(title, "vemzo", 5) != 0) {
    return title;
  }
  return past_blanks_and_colon(title + 5);
}

GtkWidget *window_from_action(GtkAction *action) {
  if (action == nullptr) {
    return nullptr;
  }
  gpointer p = g_object_get_data(G_OBJECT(action), "target");
  return (p != nullptr && GTK_IS_WIDGET(p)) ? GTK_WIDGET(p) : nullptr;
}

int window_list_count(void) {
  return n_listed_windows;
}

// The windows are borrowed and no references are added, so an entry is good only as long as its
// window lives.
GList *window_list_windows(void) {
  GList *out = nullptr;
  for (GtkWidget *w : listed_windows()) {
    out = g_list_append(out, w);
  }
  return out;
}

void window_list_popup(GtkWidget *, GdkEvent *event, gpointer current_window) {
  // The menu is rebuilt on each popup, so new, closed and renamed windows show up without any
  // update in between.
  if (winlist_menu != nullptr) {
    gtk_widget_destroy(winlist_menu);
    winlist_menu = nullptr;
  }
  std::vector<GtkAction *> actions = sorted_actions();
  if (actions.empty()) {
    return;
  }
  auto *current = static_cast<GtkWidget *>(current_window);
  winlist_menu = gtk_menu_new();
  g_object_add_weak_pointer(G_OBJECT(winlist_menu), reinterpret_cast<gpointer *>(&winlist_menu));

  for (GtkAction *action : actions) {
    GtkWidget *w = window_from_action(action);
    // the editor has no main window: its one window is marked as current too
    if ((n_listed_windows > 1 || vemzo_is_editor()) && current != nullptr) {
      // Labels stay on the actions between popups, so the old marker is stripped before a new one
      // is added. Otherwise it would stick to the previously current window, or pile up on the
      // same one.
      std::string label = strip_marker(gtk_action_get_label(action));
      if (w == current) {
        label += marker();
      }
      gtk_action_set_label(action, label.c_str());
    }
    gtk_action_set_accel_path(action, nullptr);
    GtkWidget *item = gtk_action_create_menu_item(action);
    gtk_menu_shell_append(GTK_MENU_SHELL(winlist_menu), item);
  }

  // In the editor this entry appears even with a single window, in line with only_main_listed,
  // which lets cascade_session_windows run there from one window up.
  if (n_listed_windows > 1 || vemzo_is_editor()) {
    GtkWidget *item = gtk_menu_item_new_with_label(_("Arrange"));
    g_signal_connect(item, "activate", G_CALLBACK(arrange_activated), nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(winlist_menu), item);
  }
  // The command-log and icon-view entries join this menu with those windows.

  if (current != nullptr) {
    g_signal_connect(winlist_menu, "deactivate", G_CALLBACK(menu_deactivated), current);
  }
  gtk_widget_show_all(winlist_menu);
  // Only a button or key press is passed on as the trigger. For other events, or none, GTK gets
  // null and falls back on the current event.
  if (event != nullptr && (event->type == GDK_BUTTON_PRESS || event->type == GDK_KEY_PRESS)) {
    gtk_menu_popup_at_pointer(GTK_MENU(winlist_menu), event);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(winlist_menu), nullptr);
  }
}

void vwin_winlist_popup(GtkWidget *w, GdkEvent *event, ViewerWindow *vwin) {
  window_list_popup(w, event, vwin_toplevel(vwin));
}

GtkWidget *window_list_menu(void) {
  return winlist_menu;
}

gboolean catch_winlist_key(GtkWidget *w, GdkEventKey *event, gpointer) {
  // Only the Alt bit is tested, so other modifiers held along with it do not matter. FALSE lets
  // the key continue to the window's other handlers, while TRUE stops it here.
  if (!(event->state & GDK_MOD1_MASK)) {
    return FALSE;
  }
  switch (event->keyval) {
  case GDK_KEY_w:
    window_list_popup(w, reinterpret_cast<GdkEvent *>(event), w);
    return TRUE;
  case GDK_KEY_Page_Up:
  case GDK_KEY_KP_Page_Up:
    raise_neighbour(w, -1);
    return TRUE;
  case GDK_KEY_Page_Down:
  case GDK_KEY_KP_Page_Down:
    raise_neighbour(w, 1);
    return TRUE;
  default:
    return FALSE;
  }
}

void cascade_session_windows(void) {
  if (only_main_listed()) {
    return;
  }
  int pos = 50;
  for (GtkWidget *w : listed_windows()) {
    if (GTK_IS_WINDOW(w)) {
      gtk_window_move(GTK_WINDOW(w), pos, pos);
      gtk_window_present(GTK_WINDOW(w));
      // The offset grows only for windows really moved, so the diagonal has no gaps.
      pos += 30;
    }
  }
}

ViewerWindow *get_editor_for_file(const char *filename) {
  if (filename == nullptr || *filename == '\0') {
    return nullptr;
  }
  // Names are compared as exact strings: a relative and an absolute path to the same file do not
  // match. A viewer that shows the file without editing it is passed over.
  return find_viewer([filename](ViewerWindow *v) {
    return vwin_is_editing(v) && v->filename != nullptr && strcmp(v->filename, filename) == 0;
  });
}

ViewerWindow *get_viewer_for_data(const void *data) {
  // Without this test, a null argument would match the first viewer whose data is null.
  if (data == nullptr) {
    return nullptr;
  }
  return find_viewer([data](ViewerWindow *v) { return v->data == data; });
}

GtkWidget *get_window_for_data(const void *data) {
  // Looks at data attached to the toplevel itself; unlike get_viewer_for_data, it does not search
  // the tabs inside.
  return find_window_by_key("object", data);
}

GtkWidget *get_window_for_plot(const void *graph) {
  return find_window_by_key("session-ptr", graph);
}

namespace {

ViewerWindow *browser_for_path(const char *path, bool native_only) {
  if (path == nullptr) {
    return nullptr;
  }
  return find_viewer([path, native_only](ViewerWindow *v) {
    bool role_ok = native_only ? v->role == ROLE_NATIVE_DB
                               : (v->role >= ROLE_NATIVE_DB && v->role <= ROLE_REMOTE_DB);
    // The window's name must be a prefix of the path, not the other way round. An empty name is
    // refused because it is a prefix of everything.
    if (!role_ok || v->filename == nullptr || *v->filename == '\0' ||
        !g_str_has_prefix(path, v->filename)) {
      return false;
    }
    // the window's name, or that name with an extension: "macro" is not "macro2.bin"
    const char *rest = path + strlen(v->filename);
    // With a window on "/db/macro", the path "/db/macro.bin" leaves ".bin" and matches, while
    // "/db/macro.d/x" leaves ".d/x" and fails on the slash.
    return *rest == '\0' || (*rest == '.' && strchr(rest, '/') == nullptr);
  });
}

} // namespace

ViewerWindow *get_browser_for_database(const char *path) {
  return browser_for_path(path, false);
}

ViewerWindow *get_browser_for_vemzo_database(const char *path) {
  return browser_for_path(path, true);
}

ViewerWindow *get_browser_for_role(int role, const char *path) {
  // For other roles the path is ignored, and with a null path the first window of the role is
  // taken.
  bool by_path = path != nullptr && (role == ROLE_DBN_CATEGORIES || role == ROLE_DBN_DATASETS ||
                                     role == ROLE_DBN_SERIES);
  return find_viewer([role, path, by_path](ViewerWindow *v) {
    if (v->role != role) {
      return false;
    }
    if (!by_path) {
      return true;
    }
    // These windows keep their path on the list box, not in the record's filename. A viewer
    // without a list box or a path never matches.
    const char *p = v->listbox != nullptr
                        ? static_cast<const char *>(g_object_get_data(G_OBJECT(v->listbox), "path"))
                        : nullptr;
    return p != nullptr && strcmp(p, path) == 0;
  });
}

int get_script_output_number(void) {
  if (only_main_listed()) {
    return 0;
  }
  int n = 0;
  for (GtkWidget *w : listed_windows()) {
    ViewerWindow *v = vwin_of(w);
    if (v != nullptr && v->role == ROLE_SCRIPT_OUTPUT) {
      n++;
    }
  }
  return n;
}

ViewerWindow *get_unique_output_viewer(void) {
  // With two or more output windows there is no telling which one is meant, so the answer is null,
  // just as with none.
  if (get_script_output_number() != 1) {
    return nullptr;
  }
  return find_viewer([](ViewerWindow *v) { return v->role == ROLE_SCRIPT_OUTPUT; });
}

GList *windowed_model_list(void) {
  GList *out = nullptr;
  if (only_main_listed()) {
    return nullptr;
  }
  for (GtkWidget *w : listed_windows()) {
    ViewerWindow *v = vwin_of(w);
    if (v != nullptr && v->role == ROLE_MODEL && v->data != nullptr) {
      out = g_list_append(out, v->data);
    } else if (v == nullptr) {
      // The list may gain a new head in this call, so the returned pointer has to replace out.
      out = list_add_tabwin_models(w, out);
    }
  }
  return out;
}

void maybe_close_window_for_user_var(const void *data, int vartype) {
  constexpr int ICON_MATRIX = 15;
  constexpr int ICON_BUNDLE = 17;
  if (data == nullptr) {
    return;
  }
  // Bundles are found through the viewer record's data, other types through the window's "object"
  // data. The return below keeps a bundle with no viewer from being tried the second way.
  if (vartype == ICON_BUNDLE) {
    ViewerWindow *v = get_viewer_for_data(data);
    if (v != nullptr) {
      v->data = nullptr; // the bundle goes with the variable, not the window
      vemzo_viewer_destroy(v);
    }
    return;
  }
  GtkWidget *w = get_window_for_data(data);
  if (w != nullptr) {
    // The pointer must be cleared before the destroy call, since handlers that run during
    // destruction could still read it.
    if (vartype == ICON_MATRIX) {
      g_object_set_data(G_OBJECT(w), "object", nullptr);
    }
    gtk_widget_destroy(w);
  }
}

int window_list_exit_check(void) {
  if (only_main_listed()) {
    return 0;
  }
  for (GtkWidget *w : listed_windows()) {
    // Tabbed windows are asked first, then the window's own record. The first refusal ends the
    // walk, so later windows are not asked about.
    if (tabwin_exit_check(w) != 0) {
      return 1;
    }
    ViewerWindow *v = vwin_of(w);
    if (v != nullptr && vwin_is_editing(v) && (v->flags & VWIN_FLAG_CHANGED)) {
      // Raised first, so the user can see which text the question is about.
      vemzo_viewer_present(v);
      if (query_save_text(nullptr, nullptr, v)) {
        return 1;
      }
    }
  }
  return 0;
}

void close_session_windows(void) {
  // Compared directly with v->role, so these values have to stay in step with the role numbering.
  static const int keep[] = {186, 188, 193, 202, 204, 206, 208, 209, 212, 213, 214, 215, 216,
                             217, 218, 219, 220, 221, 222, 224, 225, 226, 227, 228, 229, 375,
                             376, 377, 378, 379, 380, 381, 382, 384, 386, 389, 392};
  if (only_main_listed()) {
    return;
  }
  std::vector<GtkWidget *> doomed;
  for (GtkWidget *w : listed_windows()) {
    if (is_main_window(w)) {
      continue;
    }
    const char *name = gtk_widget_get_name(w);
    if (name != nullptr && strcmp(name, "pkg-editor") == 0) {
      continue;
    }
    ViewerWindow *v = vwin_of(w);
    if (v != nullptr && std::find(std::begin(keep), std::end(keep), v->role) != std::end(keep)) {
      continue;
    }
    // Only a window without a record that carries "tabwin" data counts as tabbed. One with neither
    // falls through and is closed.
    if (v == nullptr && g_object_get_data(G_OBJECT(w), "tabwin") != nullptr) {
      // the editors' tabbed windows stay; the models' one closes below
      if (w == tabwin_models_window()) {
        doomed.push_back(w);
      }
      continue;
    }
    doomed.push_back(w);
  }
  // Closing starts only after the selection is complete. Each destroy call runs
  // window_list_remove, which changes the group and the count.
  for (GtkWidget *w : doomed) {
    gtk_widget_destroy(w);
  }
}
