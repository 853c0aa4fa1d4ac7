// The scalars sheet: the user scalars in a grid of name, value and a delete
// icon; each finished edit is applied to its own row's scalar at once.
#include "data/scalars.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/genr.h>
#include <vemzo/numlocale.h>
#include <vemzo/uservar.h>

#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/varname.h"
#include "core/vemzo.h"
#include "data/gridedit.h"
#include "models/session.h"
#include "windows/focus.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

// These are the column numbers of the list store. build_scalars_sheet adds the view columns in the
// same order, so a column number from the grid can be compared with them directly.
enum { COL_NAME = 0, COL_VALUE = 1, COL_DELETE = 2 };

// State of the one open sheet. It is allocated in edit_scalars and deleted by the window's
// "destroy" handler, so a pointer to it must not be used after the window has gone.
struct ScalarsSheet {
  GtkWidget *window = nullptr;
  GtkWidget *view = nullptr;
  // Borrowed: the tree view holds the reference, see build_scalars_sheet.
  GtkListStore *store = nullptr;
  // Holds a reference of the sheet's own, dropped in free_scalars_sheet; NULL when the icon theme
  // has no such icon.
  GdkPixbuf *delete_icon = nullptr;
  SheetGrid grid;
  // Number of rows in the store, nameless ones included. Code that adds or removes rows must keep
  // it in step, because the cursor and scroll positions are computed from it.
  int rows = 0;
};

// NULL while no sheet is open; this is what makes edit_scalars present the existing window instead
// of building a second one.
ScalarsSheet *scalars_sheet = nullptr;

// The sheet's changes to the scalars must not refill it while it makes them.
struct CallbackPause {
  CallbackPause() { set_scalar_edit_callback(nullptr); }
  // The callback comes back only while a sheet exists, so a window destroyed during the pause
  // leaves nothing hooked up.
  ~CallbackPause() {
    if (scalars_sheet != nullptr) {
      set_scalar_edit_callback(scalars_changed_callback);
    }
  }
  // A copy's destructor would switch the callback on again while the first pause is still meant to
  // hold.
  CallbackPause(const CallbackPause &) = delete;
  CallbackPause &operator=(const CallbackPause &) = delete;
};

struct Row {
  std::string name;
  std::string value;
};

// The top-level scalars, in the library's order (a running function's own
// scalars are not the user's to edit).
std::vector<Row> current_scalars() {
  std::vector<Row> out;
  GList *vars = user_var_list_for_type(TYPE_SCALAR);
  for (GList *l = vars; l != nullptr; l = l->next) {
    auto *uv = static_cast<UserVar *>(l->data);
    const char *name = user_var_get_name(uv);
    if (user_var_get_level(uv) != 0 || name[0] == '_') {
      continue; // the program's own temporaries are not the user's either
    }
    // The text is allocated, and Row takes its own copy, so it is freed at once.
    char *v = scalar_value_text(user_var_get_scalar_value(uv));
    out.push_back({name, v});
    g_free(v);
  }
  // Frees the list nodes but not the variables they point to.
  g_list_free(vars);
  return out;
}

// Reads the rows back as displayed text, in store order, for comparison with current_scalars. A
// cell without text counts as an empty string.
std::vector<Row> sheet_rows(ScalarsSheet *s) {
  std::vector<Row> out;
  GtkTreeIter it;
  GtkTreeModel *m = GTK_TREE_MODEL(s->store);
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    char *n = nullptr;
    char *v = nullptr;
    gtk_tree_model_get(m, &it, COL_NAME, &n, COL_VALUE, &v, -1);
    out.push_back({n != nullptr ? n : "", v != nullptr ? v : ""});
    g_free(n);
    g_free(v);
  }
  return out;
}

void append_row(ScalarsSheet *s, const Row &r) {
  GtkTreeIter it;
  gtk_list_store_append(s->store, &it);
  gtk_list_store_set(s->store, &it, COL_NAME, r.name.c_str(), COL_VALUE, r.value.c_str(),
                     COL_DELETE, s->delete_icon, -1);
}

// Lists the scalars again when the sheet no longer shows them as they are.
void maybe_update_scalars_sheet(ScalarsSheet *s) {
  std::vector<Row> now = current_scalars();
  std::vector<Row> shown = sheet_rows(s);
  bool same = now.size() == shown.size();
  // Names and values are compared as printed, position by position. A change beyond the printed
  // digits therefore causes no refill, while a reordering, or a nameless row that makes the counts
  // differ, does.
  for (size_t i = 0; same && i < now.size(); i++) {
    same = now[i].name == shown[i].name && now[i].value == shown[i].value;
  }
  if (same) {
    return;
  }
  int row = -1;
  int col = -1;
  // The cursor is read before the store is cleared, since clearing removes the row it stands on.
  grid_get_cursor(&s->grid, &row, &col);
  gtk_list_store_clear(s->store);
  for (const Row &r : now) {
    append_row(s, r);
  }
  s->rows = static_cast<int>(now.size());
  if (row >= 0 && s->rows > 0) {
    // The cursor keeps its row number, not its scalar, and is held to the last row: from row 4
    // with three scalars left it goes to row 2.
    grid_set_cursor(&s->grid, std::min(row, s->rows - 1), col, false);
  }
}

// Returns false, with no usable iterator, when the row does not exist.
bool row_iter(ScalarsSheet *s, int row, GtkTreeIter *it) {
  return gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(s->store), it, nullptr, row);
}

std::string row_name(ScalarsSheet *s, GtkTreeIter *it) {
  char *n = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(s->store), it, COL_NAME, &n, -1);
  std::string name = n != nullptr ? n : "";
  g_free(n);
  return name;
}

// Applies one row to the scalars, with the value x (the number typed, not
// its printed text): a new name adds the scalar, a known one takes the
// value. Rows of other scalars are left as they stand.
void apply_row(ScalarsSheet *s, int row, double x) {
  GtkTreeIter it;
  if (!row_iter(s, row, &it)) {
    return;
  }
  const std::string name = row_name(s, &it);
  // A value typed into a row that has no name yet stays in the store alone; name_edited picks it
  // up from there once the name is given.
  if (name.empty()) {
    return;
  }
  bool changed = false;
  int err = 0;
  {
    // Without the pause, adding or setting the scalar could refill the store through the callback,
    // and the iterator used again below would point at a removed row.
    CallbackPause pause;
    if (!vemzo_is_scalar(name.c_str())) {
      err = vemzo_scalar_add(name.c_str(), x);
      changed = err == 0;
    } else {
      int e = 0;
      double old = vemzo_scalar_get_value(name.c_str(), &e);
      // NaN compares unequal even to itself, so the first test keeps a missing value retyped as
      // missing from counting as a change. Going from NaN to 5, or from 5 to NaN, still passes.
      if (!(std::isnan(old) && std::isnan(x)) && old != x) {
        err = vemzo_scalar_set_value(name.c_str(), x);
        changed = err == 0;
      }
    }
  }
  if (changed) {
    // the row shows the value as every refill will
    char *t = scalar_value_text(x);
    gtk_list_store_set(s->store, &it, COL_VALUE, t, -1);
    g_free(t);
    mark_session_changed();
  }
  if (err != 0) {
    gui_errmsg(err);
  }
}

// Puts the refused name back into an open editor, selected.
void reedit_name(ScalarsSheet *s, int row, const char *text) {
  grid_set_cursor(&s->grid, row, COL_NAME, true);
  if (s->grid.editor != nullptr && GTK_IS_ENTRY(s->grid.editor)) {
    gtk_entry_set_text(GTK_ENTRY(s->grid.editor), text);
    gtk_editable_select_region(GTK_EDITABLE(s->grid.editor), 0, -1);
  }
}

// Runs when an edit of the name cell ends. A changed name is checked, stored and handed to
// apply_row together with the row's value; the cursor then moves on to the value cell. A refused
// name leaves store and scalars untouched.
void name_edited(GtkCellRendererText *, const char *path, const char *text, ScalarsSheet *s) {
  GtkTreeIter it;
  if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(s->store), &it, path)) {
    fprintf(stderr, "get_iter failed for path '%s'!\n", path);
    return;
  }
  // The store is a flat list, so the path is simply the row number as text: "3" is row 3.
  const int row = atoi(path);
  std::string name = text != nullptr ? text : "";
  g_strstrip(name.data());
  // g_strstrip works in place and ends the text with a NUL, but the string keeps its old length. "
  // ab " becomes "ab" with size 5 until this cuts it to 2.
  name.resize(strlen(name.c_str()));
  char *old = nullptr;
  char *v = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(s->store), &it, COL_NAME, &old, COL_VALUE, &v, -1);
  const std::string oldname = old != nullptr ? old : "";
  // the row's value: the old scalar's own, unrounded, while the row shows it
  double x = scalar_value_from_text(v);
  if (!oldname.empty() && vemzo_is_scalar(oldname.c_str())) {
    int e = 0;
    double ox = vemzo_scalar_get_value(oldname.c_str(), &e);
    char *t = scalar_value_text(ox);
    // A scalar of 1/3 is shown as 0.333333333333333, and reading that back gives a slightly
    // different number. When the printed texts agree, the row still shows this scalar, so its
    // exact value is used.
    if (v != nullptr && strcmp(t, v) == 0) {
      x = ox;
    }
    g_free(t);
  }
  g_free(old);
  g_free(v);
  if (name != oldname) {
    // A blank name skips the check; apply_row then does nothing for the row.
    if (!name.empty() && gui_validate_varname_strict(name.c_str(), TYPE_SCALAR, s->window) != 0) {
      reedit_name(s, row, name.c_str());
      return;
    }
    gtk_list_store_set(s->store, &it, COL_NAME, name.c_str(), -1);
    apply_row(s, row, x);
  }
  grid_move_after_edit(&s->grid, row, COL_NAME, COL_VALUE);
}

// Runs when an edit of the value cell ends. Text starting with "=" is evaluated as a formula,
// other text is read as a number, and blank text gives NaN. On an error the message is shown and
// the cell, the scalar and the cursor stay as they were.
void value_edited(GtkCellRendererText *, const char *path, const char *text, ScalarsSheet *s) {
  GtkTreeIter it;
  if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(s->store), &it, path)) {
    fprintf(stderr, "get_iter failed for path '%s'!\n", path);
    return;
  }
  const int row = atoi(path);
  // Clears an earlier error, so that a message shown below belongs to this edit.
  vemzo_error_clear();
  double x = NAN;
  const char *p = text != nullptr ? text : "";
  while (g_ascii_isspace(*p)) {
    p++;
  }
  if (*p == '=') {
    int err = 0;
    x = generate_scalar(p + 1, dataset, &err);
    if (err != 0) {
      errbox(vemzo_errmsg_get());
      vemzo_error_clear();
      return;
    }
  } else if (*p != '\0') {
    if (grid_read_number(&s->grid, p, &x) != 0) {
      errbox(vemzo_errmsg_get());
      vemzo_error_clear();
      return;
    }
  }
  // the scalar itself decides whether anything changed: a value typed to
  // more digits than the sheet prints still reaches it
  char *shown = scalar_value_text(x);
  // Stored here as well as in apply_row, because apply_row returns early for a nameless row and
  // leaves the cell alone when the scalar is unchanged.
  gtk_list_store_set(s->store, &it, COL_VALUE, shown, -1);
  g_free(shown);
  apply_row(s, row, x);
  grid_move_after_edit(&s->grid, row, COL_VALUE, COL_VALUE);
}

// The Delete column: the row's scalar is deleted; the row goes only when
// that worked (or the row never named a scalar).
void delete_row(ScalarsSheet *s, int row) {
  GtkTreeIter it;
  if (!row_iter(s, row, &it)) {
    return;
  }
  const std::string name = row_name(s, &it);
  if (!name.empty()) {
    int err = 0;
    {
      // As in apply_row, a refill during the deletion would invalidate the iterator that removes
      // the row below.
      CallbackPause pause;
      if (!vemzo_is_scalar(name.c_str())) {
        vemzo_errmsg_sprintf(_("%s: no such scalar"), name.c_str());
        err = E_UNKVAR;
      } else {
        err = user_var_delete_by_name(name.c_str(), nullptr);
      }
    }
    if (err != 0) {
      gui_errmsg(err);
      return;
    }
    mark_session_changed();
  }
  gtk_list_store_remove(s->store, &it);
  s->rows--;
}

// Returning TRUE keeps the tree view's own click handling from running. That includes a click the
// grid accepts outside the rows, where nothing else happens.
gboolean sheet_click(GtkWidget *, GdkEventButton *event, ScalarsSheet *s) {
  int row = -1;
  int col = -1;
  if (!grid_left_click(&s->grid, event, &row, &col)) {
    return FALSE;
  }
  if (row >= 0 && col == COL_DELETE) {
    delete_row(s, row);
  } else if (row >= 0) {
    grid_set_cursor(&s->grid, row, col, true);
  }
  return TRUE;
}

void add_scalar_callback(GtkWidget *, ScalarsSheet *s) {
  // An edit still open is finished first, so that its text reaches its own row before the cursor
  // moves to the new one.
  grid_commit_open_edit(&s->grid);
  append_row(s, {"", ""});
  s->rows++;
  // The row count was just raised, so the new row is at count minus one: with three rows before,
  // it is row 3.
  grid_set_cursor(&s->grid, s->rows - 1, COL_NAME, true);
  GtkTreePath *path = gtk_tree_path_new_from_indices(s->rows - 1, -1);
  gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(s->view), path, nullptr, FALSE, 0, 0);
  gtk_tree_path_free(path);
}

// Handler of the window's "destroy" signal. The callback and the global pointer are cleared before
// the sheet is deleted, so a later change to a scalar cannot reach freed memory.
void free_scalars_sheet(GtkWidget *, ScalarsSheet *s) {
  grid_detach(&s->grid);
  set_scalar_edit_callback(nullptr);
  if (scalars_sheet == s) {
    scalars_sheet = nullptr;
  }
  if (s->delete_icon != nullptr) {
    g_object_unref(s->delete_icon);
  }
  delete s;
}

gboolean winlist_press(GtkWidget *button, GdkEvent *event, GtkWidget *window) {
  window_list_popup(button, event, window);
  return TRUE;
}

// Builds an editable text column over store column col and appends it to the view, which must
// already exist. The "colnum" and "sheet" data tie the column to its store column and its sheet.
GtkTreeViewColumn *text_column(ScalarsSheet *s, const char *title, int col, GCallback edited) {
  GtkCellRenderer *r = gtk_cell_renderer_text_new();
  g_object_set(r, "xalign", 1.0, "ypad", 1, "editable", TRUE, nullptr);
  if (col == COL_VALUE) {
    g_object_set(r, "family", "Monospace", nullptr);
  }
  g_signal_connect(r, "edited", edited, s);
  grid_watch_renderer(&s->grid, r);
  GtkTreeViewColumn *c = gtk_tree_view_column_new_with_attributes(title, r, "text", col, nullptr);
  gtk_tree_view_column_set_alignment(c, 0.5);
  g_object_set_data(G_OBJECT(c), "colnum", GINT_TO_POINTER(col));
  g_object_set_data(G_OBJECT(c), "sheet", s);
  gtk_tree_view_append_column(GTK_TREE_VIEW(s->view), c);
  return c;
}

// Fills in a fresh ScalarsSheet and shows its window. The icon is loaded before rows are appended,
// since append_row puts it into each of them.
void build_scalars_sheet(ScalarsSheet *s) {
  const std::vector<Row> scalars = current_scalars();
  s->rows = static_cast<int>(scalars.size()); // the window is sized for them
  s->window = vemzo_gtk_window();
  gtk_window_set_title(GTK_WINDOW(s->window), _("vemzo: scalars"));
  const int w =
      std::min(640, get_string_width("XXXXXXXXXXXXXXX") + 2 * get_string_width("-00.0000000000") +
                        get_string_width("XXXXXX") + 30);
  // The height grows by 20 pixels a row up to 480, reached at 16 rows (20 * 16 + 160); beyond that
  // the list scrolls.
  gtk_window_set_default_size(GTK_WINDOW(s->window), w, std::min(480, 20 * s->rows + 160));

  GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
  gtk_container_set_border_width(GTK_CONTAINER(vbox), 5);
  gtk_container_add(GTK_CONTAINER(s->window), vbox);
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *tbar = vemzo_toolbar_new(nullptr);
  static const ToolbarItem add_item = {N_("Add..."), "gtk-add", nullptr, 0};
  vemzo_toolbar_insert(tbar, &add_item, reinterpret_cast<ToolCallback>(add_scalar_callback), s, -1);
  gtk_toolbar_insert(GTK_TOOLBAR(tbar), winlist_tool_item(G_CALLBACK(winlist_press), s->window),
                     -1);
  gtk_box_pack_start(GTK_BOX(hbox), tbar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);

  s->delete_icon = gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), "edit-delete", 16,
                                            GTK_ICON_LOOKUP_USE_BUILTIN, nullptr);
  s->store = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, GDK_TYPE_PIXBUF);
  s->view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(s->store));
  // The view took its own reference to the store, so s->store stays valid as long as the view
  // does.
  g_object_unref(s->store);
  gtk_tree_view_set_grid_lines(GTK_TREE_VIEW(s->view), GTK_TREE_VIEW_GRID_LINES_BOTH);
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(s->view)),
                              GTK_SELECTION_NONE);
  atk_object_set_name(gtk_widget_get_accessible(s->view), _("scalars"));
  grid_attach(&s->grid, s->view);
  s->grid.first_col = 0;
  s->grid.letters_edit_names = true;
  s->grid.decimal_comma = get_local_decpoint() == ',';

  GtkTreeViewColumn *c0 = text_column(s, _("Name"), COL_NAME, G_CALLBACK(name_edited));
  gtk_tree_view_column_set_min_width(c0, get_string_width("XXXXXXXXXXXXXXX"));
  GtkTreeViewColumn *c1 = text_column(s, _("Value"), COL_VALUE, G_CALLBACK(value_edited));
  gtk_tree_view_column_set_min_width(c1, get_string_width("-00.0000000000"));
  gtk_tree_view_column_set_expand(c1, TRUE);
  GtkCellRenderer *pr = gtk_cell_renderer_pixbuf_new();
  GtkTreeViewColumn *c2 =
      gtk_tree_view_column_new_with_attributes(_("Delete"), pr, "pixbuf", COL_DELETE, nullptr);
  g_object_set_data(G_OBJECT(c2), "colnum", GINT_TO_POINTER(COL_DELETE));
  g_object_set_data(G_OBJECT(c2), "sheet", s);
  gtk_tree_view_append_column(GTK_TREE_VIEW(s->view), c2);
  g_signal_connect(s->view, "button-press-event", G_CALLBACK(sheet_click), s);

  GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(sw), s->view);
  gtk_box_pack_start(GTK_BOX(vbox), sw, TRUE, TRUE, 0);

  for (const Row &r : scalars) {
    append_row(s, r);
  }
  g_signal_connect(s->window, "destroy", G_CALLBACK(free_scalars_sheet), s);
  window_list_add(s->window, ROLE_SPREADSHEET);
  gtk_widget_show_all(s->window);
  grid_set_cursor(&s->grid, 0, s->rows > 0 ? COL_VALUE : COL_NAME, false);
  gtk_widget_grab_focus(s->view);
}

} // namespace

// Prints a value as the sheet shows it, to 15 significant digits: 0.1 gives "0.1", and 1/3 gives
// "0.333333333333333". The caller frees the result with g_free.
char *scalar_value_text(double x) {
  if (std::isnan(x)) {
    return g_strdup("nan");
  }
  if (std::isinf(x)) {
    return g_strdup(x < 0 ? "-inf" : "inf");
  }
  return g_strdup_printf("%.*g", 15, x);
}

// Counterpart of scalar_value_text. NULL, empty text, "NA" and text containing "nan" give NaN, and
// for infinity the first character decides the sign. The rest goes to atof, which gives 0 for text
// that does not start with a number.
double scalar_value_from_text(const char *text) {
  if (text == nullptr || *text == '\0' || strcmp(text, "NA") == 0 || strstr(text, "nan") ||
      strstr(text, "NAN") || strstr(text, "NaN")) {
    return NAN;
  }
  if (strstr(text, "inf") != nullptr || strstr(text, "INF") != nullptr) {
    return text[0] == '-' ? -INFINITY : INFINITY;
  }
  return atof(text);
}

void edit_scalars(void) {
  if (scalars_sheet != nullptr) {
    maybe_update_scalars_sheet(scalars_sheet);
    gtk_window_present(GTK_WINDOW(scalars_sheet->window));
    return;
  }
  scalars_sheet = new ScalarsSheet;
  build_scalars_sheet(scalars_sheet);
  // Set after the sheet is built, so the callback finds a complete window and store.
  set_scalar_edit_callback(scalars_changed_callback);
}

void sync_scalars_window(void) {
  if (scalars_sheet != nullptr) {
    maybe_update_scalars_sheet(scalars_sheet);
  }
}

// The function given to set_scalar_edit_callback while a sheet is open; CallbackPause takes it out
// and puts it back around the sheet's own changes.
void scalars_changed_callback(void) {
  sync_scalars_window();
}

// The window is borrowed, and NULL means no sheet is open.
GtkWidget *scalars_sheet_window(void) {
  return scalars_sheet != nullptr ? scalars_sheet->window : nullptr;
}
