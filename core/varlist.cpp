// The main window's series list: rebuilding it from the dataset with lags
// and dummies nested under their parent, the selection and active series,
// keys, right clicks, dropped files and pasted data; the pending file and
// the opening of a file by its suffix.
#include "core/varlist.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glib/gi18n.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/paths.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

#include "commands/callbacks.h"
#include "commands/console.h"
#include "commands/datasave.h"
#include "commands/gui_plots.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "core/vemzo_actions.h"
#include "data/database.h"
#include "data/dbread.h"
#include "dialogs/dialogs.h"
#include "dialogs/exchange.h"
#include "dialogs/varinfo.h"
#include "models/clipboard.h"
#include "models/session.h"
#include "windows/helpsys.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

// Only the URI list has no flags, so files can be dropped from other programs; GTK_TARGET_SAME_APP
// keeps the remaining targets within this one.
const GtkTargetEntry vemzo_drag_targets[6] = {
    {const_cast<char *>("text/uri-list"), 0, DRAG_INFO_URI_LIST},
    {const_cast<char *>("db_series_ptr"), GTK_TARGET_SAME_APP, DRAG_INFO_DB_SERIES},
    {const_cast<char *>("model_ptr"), GTK_TARGET_SAME_APP, DRAG_INFO_MODEL},
    {const_cast<char *>("remote_db_ptr"), GTK_TARGET_SAME_APP, DRAG_INFO_REMOTE_DB},
    {const_cast<char *>("remote_pkg_ptr"), GTK_TARGET_SAME_APP, DRAG_INFO_REMOTE_PKG},
    {const_cast<char *>("graph_file"), GTK_TARGET_SAME_APP, DRAG_INFO_GRAPH_FILE},
};

namespace {

// Gives null as long as there is no main window or list, and populate_varlist and
// mdata_select_last_var then do nothing.
GtkTreeModel *main_model(void) {
  if (mdata == nullptr || mdata->listbox == nullptr) {
    return nullptr;
  }
  return gtk_tree_view_get_model(GTK_TREE_VIEW(mdata->listbox));
}

// The parent a series is listed under, or 0: lags and dummified series name
// theirs; dt_n and du_n (n > 1) go under dt_1 and du_1.
int listed_parent(int v) {
  // The lag and transform tests come before the name test, so a recorded parent wins over one
  // worked out from the name.
  if (series_get_lag(dataset, v) != 0 || series_get_transform(dataset, v) == 30) {
    return series_get_parent_id(dataset, v);
  }
  const char *name = dataset->series_names[v];
  if (strncmp(name, "dt_", 3) == 0 || strncmp(name, "du_", 3) == 0) {
    const char *p = name + 3;
    // Asking for a digit first keeps strtol from accepting a sign or leading blanks, as in
    // "dt_-2".
    if (*p >= '0' && *p <= '9') {
      char *end = nullptr;
      long n = strtol(p, &end, 10);
      // "dt_3" gives n = 3 and looks up "dt_1"; "dt_3x" leaves text at end and stays without a
      // parent. Requiring n > 1 keeps "dt_1" from becoming its own parent.
      if (*end == '\0' && n > 1) {
        char pname[4] = {name[0], name[1], '_', '\0'};
        std::string first = std::string(pname) + "1";
        return current_series_index(dataset, first.c_str());
      }
    }
  }
  return 0;
}

// The top-level row holding series id.
bool find_toplevel(GtkTreeModel *model, int id, GtkTreeIter *out) {
  // Only top-level rows are walked, so a series that is itself nested is not found and cannot take
  // children; the list is never deeper than two levels.
  GtkTreeIter iter;
  gboolean ok = gtk_tree_model_get_iter_first(model, &iter);
  while (ok) {
    if (tree_row_id(model, &iter) == id) {
      *out = iter;
      return true;
    }
    ok = gtk_tree_model_iter_next(model, &iter);
  }
  return false;
}

// The remembered position of the active series among the top-level rows
// from the second row on (1-based), or 0.
int active_position(GtkTreeModel *model) {
  // The first row is stepped over before counting, so the result equals the row's 0-based index.
  // An active series that is nested under a parent gives 0, just like one that is absent.
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter_first(model, &iter)) {
    return 0;
  }
  int pos = 0;
  while (gtk_tree_model_iter_next(model, &iter)) {
    pos++;
    if (tree_row_id(model, &iter) == mdata->active_var) {
      return pos;
    }
  }
  return 0;
}

void connect_list_handlers_once(void) {
  // once per list: a main window built again (tests build several) gets its own
  if (g_object_get_data(G_OBJECT(mdata->listbox), "handlers-connected") != nullptr) {
    return;
  }
  // The mark lives on the widget and not in a static variable, so it disappears together with the
  // list it describes.
  g_object_set_data(G_OBJECT(mdata->listbox), "handlers-connected", GINT_TO_POINTER(1));
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(mdata->listbox));
  g_signal_connect(sel, "changed", G_CALLBACK(check_varmenu_state), mdata);
  g_signal_connect(mdata->listbox, "cursor-changed", G_CALLBACK(mdata_avoid_zero), nullptr);
  // Handlers run in the order they are connected, and a TRUE result ends the emission.
  // main_popup_handler returns TRUE for a right press, so main_varclick does not get those.
  g_signal_connect(mdata->listbox, "button-press-event", G_CALLBACK(main_popup_handler), mdata);
  g_signal_connect(mdata->listbox, "button-press-event", G_CALLBACK(main_varclick), mdata);
}

// Whether the file starts with the bytes given.
bool file_starts_with(const char *fname, const char *magic) {
  // magic may be at most 8 bytes, the size of buf; the longest one used, the byte order mark plus
  // "<?xml", is exactly 3 + 5 = 8. A file that cannot be opened or is shorter than magic counts as
  // no match.
  FILE *fp = vemzo_fopen(fname, "rb");
  if (fp == nullptr) {
    return false;
  }
  char buf[8] = {0};
  size_t n = strlen(magic);
  size_t got = fread(buf, 1, n, fp);
  fclose(fp);
  return got == n && memcmp(buf, magic, n) == 0;
}

// Tests for the signature of a zip archive's first entry, so the content decides and not the
// suffix. Open and drop handling use this to tell real archives from other files with the same
// name ending.
bool is_zip_file(const char *fname) {
  return file_starts_with(fname, "PK\003\004");
}

// The second form allows for a UTF-8 byte order mark in front of the declaration. Leading blanks
// or a missing declaration make the answer false.
bool is_xml_file(const char *fname) {
  return file_starts_with(fname, "<?xml") || file_starts_with(fname, "\xEF\xBB\xBF<?xml");
}

// Decodes %xx escapes in place.
void unescape_url(char *s) {
  // The output is never longer than the input, so out cannot overtake p and one buffer is enough.
  char *out = s;
  for (char *p = s; *p != '\0'; p++) {
    // The tests stop at the first character that is no hex digit, so a "%" at the very end does
    // not read beyond the NUL. "a%20b" gives 2 * 16 + 0 = 32, a blank; a malformed "%zz" is copied
    // unchanged.
    if (*p == '%' && g_ascii_isxdigit(p[1]) && g_ascii_isxdigit(p[2])) {
      *out++ = static_cast<char>(g_ascii_xdigit_value(p[1]) * 16 + g_ascii_xdigit_value(p[2]));
      p += 2;
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
}

// The path a dropped URI list names first (its first line), as a local
// file name, or "" when it names none.
std::string dropped_path(const char *text, size_t len) {
  // Copying by length means the rest of the function works on a terminated string of its own.
  std::string s(text, len);
  // Lines of a URI list end in CR LF, so the CR is looked for first; the LF search serves senders
  // that leave the CR out.
  size_t end = s.find('\r');
  if (end == std::string::npos) {
    end = s.find('\n');
  }
  if (end != std::string::npos) {
    s.erase(end);
  }
  if (!g_str_has_prefix(s.c_str(), "file:")) {
    return "";
  }
  // A proper file URI keeps its leading "/" on the way to a path.
  char *path = g_filename_from_uri(s.c_str(), nullptr, nullptr);
  if (path != nullptr) {
    std::string ret = path;
    g_free(path);
    return ret;
  }
  // Lax forms ("file:name", "file://name"): the prefix skipped, escapes decoded.
  size_t skip = g_str_has_prefix(s.c_str(), "file://") ? 7 : 5;
  std::string rest = s.substr(skip);
  std::vector<char> buf(rest.begin(), rest.end());
  buf.push_back('\0');
  unescape_url(buf.data());
  return buf.data();
}

// Whether the user asked the running script to stop.
bool stop_asked = false;

// The clipboard object belongs to GTK, so the pointer can be kept after the first call and must
// not be released.
GtkClipboard *main_clipboard(void) {
  static GtkClipboard *clip = nullptr;
  if (clip == nullptr) {
    clip = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  }
  return clip;
}

// GTK calls this later, once the text has arrived. text is NULL when the clipboard holds none,
// which paste_text_as_data accepts.
void paste_received(GtkClipboard *, const gchar *text, gpointer) {
  paste_text_as_data(text);
}

} // namespace

void populate_varlist(void) {
  GtkTreeModel *model = main_model();
  if (model == nullptr || dataset == nullptr) {
    return;
  }
  GtkTreeStore *store = GTK_TREE_STORE(model);
  // The position has to be taken before the store is cleared, because it is found by searching the
  // old rows for active_var.
  int pos = active_position(model);

  gtk_tree_store_clear(store);
  for (int i = 0; i < dataset->series_count; i++) {
    if (series_is_hidden(dataset, i)) {
      continue;
    }
    char id[16];
    g_snprintf(id, sizeof id, "%d", i);
    const char *label = series_get_label(dataset, i);
    GtkTreeIter parent_iter;
    bool nested = false;
    if (i > 0) {
      int p = listed_parent(i);
      // The range test discards 0 and any index that does not name a series after the constant,
      // including a failed lookup of "dt_1" or "du_1".
      if (p > 0 && p < dataset->series_count) {
        // Rows are added in index order, so a parent is found only if it has a lower number and is
        // shown. A child of a hidden or later parent goes to the top level.
        nested = find_toplevel(model, p, &parent_iter);
      }
    }
    GtkTreeIter iter;
    // parent_iter is filled only when nested is true, and a null parent makes a top-level row.
    gtk_tree_store_append(store, &iter, nested ? &parent_iter : nullptr);
    gtk_tree_store_set(store, &iter, 0, id, 1, dataset->series_names[i], 2,
                       label != nullptr ? label : "", -1);
  }

  // Back to the remembered position (position 0: the second row), or the
  // last top-level row when the list is shorter.
  int nrows = tree_model_count_rows(model);
  if (nrows > 0) {
    // target is a 0-based row index. With pos 5 and 4 rows it becomes 3; with only the constant
    // listed, pos 0 gives 1, which is cut to 0.
    int target = pos > 0 ? pos : 1;
    if (target > nrows - 1) {
      target = nrows - 1;
    }
    GtkTreeIter iter;
    gtk_tree_model_iter_nth_child(model, &iter, nullptr, target);
    mdata->active_var = tree_row_id(model, &iter);
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(mdata->listbox));
    gtk_tree_selection_select_iter(sel, &iter);
    // With the constant as the only series the cursor is left alone; otherwise it moves with the
    // selection so that the arrow keys start from the active row.
    if (dataset->series_count > 1) {
      GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
      gtk_tree_view_set_cursor(GTK_TREE_VIEW(mdata->listbox), path, nullptr, FALSE);
      gtk_tree_path_free(path);
    }
  }

  // On the first build the handlers are attached only after the rows are in place, so filling the
  // list does not set them off. Later rebuilds run with them connected.
  connect_list_handlers_once();
  variable_menu_state(TRUE);
}

void clear_varlist(GtkWidget *view) {
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  // Stores of other kinds are left as they are, and so is a view without a model, since both type
  // checks are false for NULL.
  if (GTK_IS_TREE_STORE(model)) {
    gtk_tree_store_clear(GTK_TREE_STORE(model));
  } else if (GTK_IS_LIST_STORE(model)) {
    gtk_list_store_clear(GTK_LIST_STORE(model));
  }
}

void mdata_select_last_var(void) {
  GtkTreeModel *model = main_model();
  if (model == nullptr) {
    return;
  }
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(mdata->listbox));
  gtk_tree_selection_unselect_all(sel);
  GtkTreeIter iter;
  if (tree_model_get_iter_last(model, &iter)) {
    gtk_tree_selection_select_iter(sel, &iter);
    GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
    // Without alignment the view scrolls only as far as needed to bring the row into sight.
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(mdata->listbox), path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
  }
}

int mdata_selection_count(void) {
  return vwin_selection_count(mdata, nullptr);
}

int mdata_active_var(void) {
  int id = 0;
  if (vwin_selection_count(mdata, &id) != 1) {
    // Forces 0 for an empty or multiple selection, whatever the count call stored in id.
    id = 0;
  }
  if (mdata != nullptr) {
    mdata->active_var = id;
  }
  return id;
}

int set_tryfile(const char *fname) {
  const char *p = g_str_has_prefix(fname, "file://") ? fname + 7 : fname;
  // The length is measured after the prefix is dropped, and the strict limit leaves one byte for
  // the NUL: 511 characters fit, 512 do not.
  if (strlen(p) >= static_cast<size_t>(MAXLEN)) {
    name_too_long_errbox(p, MAXLEN);
    return 1;
  }
  // memmove allows fname to point into tryfile itself, as a pointer from get_tryfile does; the
  // extra byte copies the NUL.
  memmove(tryfile, p, strlen(p) + 1);
  return 0;
}

// Hands out the shared buffer, not a copy: do not free it, and expect the text to change with the
// next set_tryfile.
char *get_tryfile(void) {
  return tryfile;
}

// An empty first byte is what marks "no pending file"; tryfile_is_set tests the same byte.
void clear_tryfile(void) {
  tryfile[0] = '\0';
}

int tryfile_is_set(void) {
  return tryfile[0] != '\0';
}

int script_type(const char *fname) {
  struct {
    const char *suffix;
    int role;
  } const table[] = {
      {".inp", ROLE_SCRIPT_EDITOR}, {".R", ROLE_R_EDITOR},        {".plt", ROLE_GNUPLOT_EDITOR},
      {".gp", ROLE_GNUPLOT_EDITOR}, {".ox", ROLE_OX_EDITOR},      {".m", ROLE_OCTAVE_EDITOR},
      {".py", ROLE_PYTHON_EDITOR},  {".jl", ROLE_JULIA_EDITOR},   {".do", ROLE_STATA_EDITOR},
      {".ado", ROLE_STATA_EDITOR},  {".mod", ROLE_DYNARE_EDITOR}, {".lp", ROLE_LPSOLVE_EDITOR}};
  // The first matching suffix wins. Since 0 means "not a script" to the callers, a role in this
  // table must not be 0.
  for (const auto &t : table) {
    if (has_suffix(fname, t.suffix)) {
      return t.role;
    }
  }
  return 0;
}

int script_start_dialog(const char *msg) {
  GtkWidget *dlg =
      gtk_dialog_new_with_buttons("vemzo", nullptr, GTK_DIALOG_MODAL, _("New script"),
                                  GTK_RESPONSE_OK, _("Quit"), GTK_RESPONSE_CLOSE, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  vemzo_dialog_add_message(dlg, msg);
  gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  // Closing the window gives a response other than GTK_RESPONSE_OK, so open_tryfile treats it like
  // Quit. The response is kept in resp because the dialog is destroyed before returning.
  int resp = gtk_dialog_run(GTK_DIALOG(dlg));
  gtk_widget_destroy(dlg);
  return resp;
}

int do_open_script(int role) {
  const char *fname = get_tryfile();
  if (vemzo_test_fopen(fname, "r") != 0) {
    file_read_errbox(fname);
    return 0;
  }
  int editable = 1;
  // Only this role updates scriptfile and the script directory; scripts for other programs leave
  // both untouched.
  if (role == ROLE_SCRIPT_EDITOR) {
    g_strlcpy(scriptfile, fname, MAXLEN);
    vemzo_set_script_dir(fname);
    // The folder is joined without a separator, so vemzo_home() has to end in a slash. A script
    // below that folder opens in the view role and not editable, which keeps the installed
    // examples unchanged.
    std::string sysdir = std::string(vemzo_home()) + "scripts/";
    if (g_str_has_prefix(fname, sysdir.c_str())) {
      role = ROLE_SCRIPT_VIEW;
      editable = 0;
    }
  }
  return view_script(fname, editable, role) != nullptr ? 1 : 0;
}

int open_tryfile(gboolean startup, gboolean check_append) {
  const char *fname = get_tryfile();
  int role = script_type(fname);
  // Scripts are settled first, by suffix alone. The later branches also look at content in places,
  // and whatever none of them claims is handed to verify_open_data as data.
  if (role != 0) {
    if (startup && vemzo_test_fopen(fname, "r") != 0) {
      bool writable = vemzo_test_fopen(fname, "w") == 0;
      char *msg =
          g_strdup_printf(writable ? _("Couldn't open %s") : _("Couldn't write to %s"), fname);
      int resp = script_start_dialog(msg);
      g_free(msg);
      vemzo_error_clear();
      // Any response but "New script" ends the whole program, which is why this question is asked
      // only at start-up.
      if (resp != GTK_RESPONSE_OK) {
        exit(EXIT_FAILURE);
      }
      // On the named file when it can be written there, else on a
      // temporary file.
      return do_new_script(role, nullptr, writable ? fname : nullptr) != nullptr;
    }
    return do_open_script(role);
  }

  if (has_suffix(fname, ".bin") || has_suffix(fname, ".rat") || has_suffix(fname, ".bn7")) {
    // open_named_db_index gets a copy together with its size, so nothing it does to the name can
    // alter the pending file.
    char dbname[MAXLEN];
    g_strlcpy(dbname, fname, sizeof dbname);
    return open_named_db_index(dbname, sizeof dbname);
  }
  // Both suffix and content must fit: a ".vemzo" file that is not a zip archive goes on to be
  // opened as data. The same holds for a ".vpk" file that is not XML.
  if (has_suffix(fname, ".vemzo") && is_zip_file(fname)) {
    return startup ? do_open_session() : verify_open_session();
  }
  if (has_suffix(fname, ".vpk") && is_xml_file(fname)) {
    return vpk_open_dialog(fname);
  }
  if (has_suffix(fname, ".spec")) {
    return view_script(fname, 1, ROLE_PKG_SPEC_EDITOR) != nullptr;
  }
  return verify_open_data(nullptr, 0, check_append);
}

// TRUE means the key is used up and GTK does nothing more with it; FALSE leaves it to the list.
// Combinations with Ctrl are tested before plain letters, so Ctrl+c copies while c alone opens the
// console.
gboolean catch_mdata_key(GtkWidget *w, GdkEventKey *event, ViewerWindow *vwin) {
  guint k = event->keyval;
  bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  bool alt = (event->state & GDK_MOD1_MASK) != 0;

  // Modifier keys arrive as presses of their own before the combination and must be passed on;
  // Escape is treated the same way.
  if (is_control_key(k)) {
    return FALSE;
  }
  if (ctrl && k == GDK_KEY_v) {
    gtk_clipboard_request_text(main_clipboard(), paste_received, nullptr);
    return TRUE;
  }
  if (ctrl && k == GDK_KEY_c) {
    selected_series_to_clipboard();
    return TRUE;
  }
  // When swallow is not set these keys fall through to the switch at the end, where Page Down
  // still moves through the list and Tab is used up.
  if (swallow && ctrl && (k == GDK_KEY_Page_Down || k == GDK_KEY_Tab)) {
    vemzo_console();
    return TRUE;
  }
  if (k == GDK_KEY_F1) {
    display_text_help(nullptr);
    return TRUE;
  }
  if (k == GDK_KEY_g) {
    genr_callback(nullptr, nullptr);
    return TRUE;
  }
  if (k == GDK_KEY_c && !ctrl) {
    vemzo_show_console();
    return TRUE;
  }
  if (alt && k == GDK_KEY_x) {
    minibuf_callback(nullptr, nullptr);
    return TRUE;
  }

  // The keys below act on series, so without any data they drop to the final switch instead.
  if (dataset != nullptr && dataset->series_count > 0) {
    if (k == GDK_KEY_r) {
      refresh_data();
      return TRUE;
    }
    bool enter = k == GDK_KEY_Return || k == GDK_KEY_KP_Enter;
    bool del = k == GDK_KEY_Delete || k == GDK_KEY_KP_Delete;
    bool edit = k == GDK_KEY_e || k == GDK_KEY_F2;
    if (enter || del || edit || k == GDK_KEY_t) {
      int id = 0;
      int n = vwin_selection_count(vwin, &id);
      // The constant (id 0) is excluded, so it can be neither edited, plotted, shown nor deleted
      // from here.
      if (n == 1 && id != 0) {
        // Set before the action runs: display_var is called without an id, unlike the other three.
        vwin->active_var = id;
        if (edit) {
          varinfo_dialog(id);
        } else if (k == GDK_KEY_t) {
          do_graph_var(id);
        } else if (enter) {
          display_var();
        } else {
          delete_single_var(id);
        }
      } else if (n > 1) {
        if (del) {
          delete_selected_vars();
        } else if (enter) {
          display_selected(nullptr, nullptr);
        }
      }
      // The key is used up even when nothing was selected or the key has no meaning for the
      // selection.
      return TRUE;
    }
  }

  // Movement keys go back to GTK so that the list scrolls and moves its cursor; other keys without
  // a use end here with TRUE.
  switch (k) {
  case GDK_KEY_Up:
  case GDK_KEY_Down:
  case GDK_KEY_Home:
  case GDK_KEY_End:
  case GDK_KEY_Page_Up:
  case GDK_KEY_Page_Down:
  case GDK_KEY_KP_Up:
  case GDK_KEY_KP_Down:
  case GDK_KEY_KP_Home:
  case GDK_KEY_KP_End:
  case GDK_KEY_KP_Page_Up:
  case GDK_KEY_KP_Page_Down:
    (void)w;
    return FALSE;
  default:
    return TRUE;
  }
}

void mdata_handle_drag(GtkWidget *, GdkDragContext *context, gint, gint, GtkSelectionData *data,
                       guint info, guint time, gpointer) {
  if (data == nullptr) {
    return;
  }
  // This case comes first because the dragged data is not looked at: drag_import_db_series takes
  // no arguments.
  if (info == DRAG_INFO_DB_SERIES) {
    drag_import_db_series();
    return;
  }
  const guchar *raw = gtk_selection_data_get_data(data);
  gint len = gtk_selection_data_get_length(data);
  // "file:" alone is five characters, so a text no longer than that cannot name a file.
  if (info != DRAG_INFO_URI_LIST || raw == nullptr || len <= 5) {
    return;
  }
  const char *text = reinterpret_cast<const char *>(raw);
  if (!g_str_has_prefix(text, "file:")) {
    return;
  }
  std::string path = dropped_path(text, static_cast<size_t>(len));
  if (path.empty()) {
    return;
  }
  if (path.size() >= static_cast<size_t>(MAXLEN)) {
    name_too_long_errbox(path.c_str(), MAXLEN);
    return;
  }
  const char *p = path.c_str();
  // These formats may be zip archives inside and are let through. Another file that starts like a
  // zip archive, say a renamed one, is turned down with a negative drop reply and the pending file
  // stays as it was.
  bool zip_ok = has_suffix(p, ".xlsx") || has_suffix(p, ".ods") || has_suffix(p, ".vmdb") ||
                has_suffix(p, ".vemzo");
  if (!zip_ok && is_zip_file(p)) {
    if (context != nullptr) {
      gdk_drop_reply(context, FALSE, time);
    }
    return;
  }
  if (set_tryfile(p) != 0) {
    return;
  }
  int role = script_type(p);
  if (role != 0) {
    do_open_script(role);
  } else {
    // Not at start-up, so a session goes through verify_open_session, and the choice to append is
    // offered for data.
    open_tryfile(FALSE, TRUE);
  }
}

void mdata_handle_paste(GtkAction *, gpointer) {
  // The request returns at once; the work goes on in paste_received, the same route as Ctrl+v in
  // catch_mdata_key.
  gtk_clipboard_request_text(main_clipboard(), paste_received, nullptr);
}

void paste_text_as_data(const char *text) {
  if (text == nullptr) {
    return;
  }
  int append = 0;
  // A negative result is a cancelled dialog. Otherwise append holds the user's choice and is
  // passed on to do_open_data.
  if (paste_data_dialog(&append, text) < 0) {
    return;
  }
  // The name's suffix follows the content: text with an XML declaration gets ".vmd", other text
  // ".txt".
  const char *name = g_str_has_prefix(text, "<?xml ") ? "cliptmp.vmd" : "cliptmp.txt";
  char *path = vemzo_make_dotpath(name);
  if (vemzo_write_file_atomic(path, text, strlen(text), nullptr) != 0) {
    file_write_errbox(path);
    g_free(path);
    return;
  }
  if (set_tryfile(path) == 0) {
    do_open_data(nullptr, append);
  }
  // The file is only a carrier for the clipboard text and is removed whether or not it was opened,
  // so do_open_data must have finished reading it when it returns.
  vemzo_remove(path);
  g_free(path);
}

gboolean main_popup_handler(GtkWidget *, GdkEventButton *event, gpointer data) {
  // Only a single press of the right button counts; other presses return FALSE so that selecting
  // and main_varclick still work.
  if (event->type != GDK_BUTTON_PRESS || event->button != 3) {
    return FALSE;
  }
  auto *vwin = static_cast<ViewerWindow *>(data);
  // The menu is built afresh for each press because its content depends on the selection, so a
  // previous one is destroyed first.
  if (vwin->popup != nullptr) {
    gtk_widget_destroy(vwin->popup);
    vwin->popup = nullptr;
  }
  int id = 0;
  int n = vwin_selection_count(vwin, &id);
  if (n == 1) {
    vwin->popup = build_var_popup(id);
  } else if (n > 1) {
    vwin->popup = build_selection_popup();
  }
  if (vwin->popup != nullptr) {
    gtk_menu_popup_at_pointer(GTK_MENU(vwin->popup), reinterpret_cast<GdkEvent *>(event));
    // gtk_widget_destroyed sets vwin->popup to NULL when the menu goes away, so the next press
    // does not destroy it a second time.
    g_signal_connect(vwin->popup, "destroy", G_CALLBACK(gtk_widget_destroyed), &vwin->popup);
  }
  // TRUE even without a menu: the list's own press handling is skipped, and a multiple selection
  // survives the right click.
  return TRUE;
}

void check_varmenu_state(GtkTreeSelection *sel, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  if (vwin == nullptr || vwin->ui == nullptr) {
    return;
  }
  int id = 0;
  int n = tree_selection_count(sel, &id);
  // With none or several selected, active_var keeps its last value; mdata_active_var, in contrast,
  // resets it to 0.
  if (n == 1 && id > 0) {
    vwin->active_var = id;
    maybe_reset_varinfo_dialog(); // an open attributes dialog follows the selection
  }
  variable_menu_state(n == 1);
}

void mdata_avoid_zero(GtkTreeView *view, gpointer) {
  GtkTreePath *path = nullptr;
  gtk_tree_view_get_cursor(view, &path, nullptr);
  if (path == nullptr) {
    return;
  }
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  bool on_zero = gtk_tree_model_get_iter(model, &iter, path) && tree_row_id(model, &iter) == 0;
  gtk_tree_path_free(path);
  // Moving the cursor emits "cursor-changed" and enters this handler again, but the second row's
  // id is not 0, so the nested call does nothing. With the constant alone there is nowhere to move
  // to.
  if (on_zero && tree_model_count_rows(model) > 1) {
    GtkTreePath *one = gtk_tree_path_new_from_string("1");
    gtk_tree_view_set_cursor(view, one, nullptr, FALSE);
    gtk_tree_path_free(one);
  }
}

void mdata_select_all(GtkAction *, gpointer) {
  if (mdata == nullptr || mdata->listbox == nullptr) {
    return;
  }
  // The constant's row refuses to be selected.
  gtk_tree_selection_select_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(mdata->listbox)));
}

void mdata_select_list(GtkAction *, gpointer) {
  int n = 0;
  char **names = user_var_names_for_type(TYPE_LIST, &n);
  g_strfreev(names);
  if (n == 0) {
    warnbox(_("No lists are currently defined"));
    return;
  }
  not_available_yet(_("Choosing a named list"));
}

gboolean popup_menu_handler(GtkWidget *, GdkEventButton *event, gpointer menu) {
  if (event->type == GDK_BUTTON_PRESS && event->button == 3) {
    // The menu comes ready-made as the handler's data and is used again for each press, unlike the
    // one main_popup_handler rebuilds.
    gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent *>(event));
    return TRUE;
  }
  return FALSE;
}

void add_popup_item(const char *label, GtkWidget *menu, GCallback callback, gpointer data) {
  GtkWidget *item = gtk_menu_item_new_with_label(label);
  g_signal_connect(item, "activate", callback, data);
  // A new GTK widget is hidden until shown; without this the item would not appear in the menu.
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

int is_control_key(guint k) {
  return k == GDK_KEY_Control_L || k == GDK_KEY_Control_R || k == GDK_KEY_Meta_L ||
         k == GDK_KEY_Meta_R || k == GDK_KEY_Alt_L || k == GDK_KEY_Alt_R || k == GDK_KEY_Escape;
}

int mainwin_get_vwin_insertion(void) {
  // An occupied right side also gives -1, so a second viewer is not packed over the first.
  if (mdata != nullptr && mdata->main_paned != nullptr &&
      gtk_paned_get_child2(GTK_PANED(mdata->main_paned)) == nullptr) {
    return 1;
  }
  return -1;
}

int mainwin_insert_vwin(ViewerWindow *vwin) {
  if (mainwin_get_vwin_insertion() != 1 || vwin == nullptr || vwin->vbox == nullptr) {
    return 0;
  }
  // For a mainwin_width of 1020 the split below falls at 1020 / 1.7 = 600, which leaves 420 for
  // the viewer.
  gtk_paned_pack2(GTK_PANED(mdata->main_paned), vwin->vbox, TRUE, TRUE);
  // With the console embedded the window is 1.7 times its usual width: the
  // series list keeps the usual width and the rest goes to the right side
  // (a split at the window's full width would leave that side no room).
  gtk_paned_set_position(GTK_PANED(mdata->main_paned), static_cast<int>(mainwin_width / 1.7));
  return 1;
}

void do_stop_script(GtkButton *, gpointer) {
  // Two flags are kept: the core library's, which stops the run, and stop_asked, which lets
  // clear_stop_script know afterwards that the user was the cause. That function resets both.
  stop_asked = true;
  set_vemzo_stop(1);
}

int clear_stop_script(PrintBuffer *prn) {
  if (!stop_asked) {
    return 0;
  }
  if (prn != nullptr) {
    const char *msg = errmsg_get_with_default(E_STOP);
    const char *buf = vemzo_print_get_buffer(prn);
    // The message is added only if the output does not contain it yet, so the user does not read
    // it twice.
    if (msg == nullptr || buf == nullptr || strstr(buf, msg) == nullptr) {
      errmsg(E_STOP, prn);
    }
  }
  // Both flags are reset even without a prn; if left set, the request would carry over to the next
  // run.
  set_vemzo_stop(0);
  stop_asked = false;
  return 1;
}

int gui_restore_sample(Dataset *dset) {
  // No data means nothing to restore and counts as success, without touching the menus or the
  // session.
  if (dset == nullptr || !dataset_has_data(dset)) {
    return 0;
  }
  int err = restore_full_sample(dset, nullptr);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  sample_related_menu_state();
  mark_session_changed();
  return 0;
}

void restore_sample_callback(GtkAction *, gpointer) {
  // gui_restore_sample has already shown its error, so the callback just leaves; a failed restore
  // is not logged as a command.
  if (gui_restore_sample(dataset) != 0) {
    return;
  }
  set_sample_label(dataset);
  // The command is recorded only if the library accepted its text.
  if (lib_command_strcpy("smpl --full") == 0) {
    record_command_verbatim();
  }
}

void show_sample_callback(GtkAction *, gpointer) {
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(3, &err);
  if (prn == nullptr) {
    gui_errmsg(err);
    return;
  }
  pprintf(prn, "%s\n\n", _("sample status"));
  print_sample_status(dataset, prn);
  infobox(vemzo_print_get_buffer(prn));
  vemzo_print_destroy(prn);
}

char *user_friendly_menu_path(const char *path, gboolean modelwin) {
  if (modelwin) {
    if (path != nullptr && strcmp(path, "Analysis") == 0) {
      // The menu label is translated with its underscore and stripped afterwards, since the
      // underscore marks the access key and is part of the text to look up.
      std::string s = _("_Analysis");
      s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
      return g_strdup(s.c_str());
    }
    return path != nullptr ? g_strdup(_(path)) : nullptr;
  }
  if (path == nullptr || g_str_has_prefix(path, "MODELWIN/")) {
    return nullptr;
  }
  const char *p = path;
  // The skips are the lengths of the prefixes, 9 and 8. "/menubar/Model/TSModels" and
  // "MAINWIN/Model/TSModels" both become "Model/TSModels".
  if (g_str_has_prefix(p, "/menubar/")) {
    p += 9;
  } else if (g_str_has_prefix(p, "MAINWIN/")) {
    p += 8;
  } else if (*p == '/') {
    p++;
  }

  int n = 0;
  const GtkActionEntry *entries = main_action_entries(&n);
  char **parts = g_strsplit(p, "/", -1);
  std::vector<std::string> labels;
  int from = 0; // submenu rows after the first component's row
  int nparts = 0;
  int matched = 0;
  bool valid = true;
  for (int i = 0; parts[i] != nullptr; i++) {
    // Doubled or trailing slashes give empty parts, which do not count as levels.
    if (*parts[i] == '\0') {
      continue;
    }
    nparts++;
    bool found = false;
    // A fourth level is not looked up, so found stays false and the whole path is refused.
    if (nparts <= 3) {
      for (int j = from; j < n; j++) {
        // An entry without a callback is a submenu, not a command, so a path that names a command
        // does not match.
        if (entries[j].callback == nullptr && strcmp(entries[j].name, parts[i]) == 0) {
          labels.push_back(_(entries[j].label));
          // Later parts are searched only after the first part's row, so the table must list a
          // menu before its submenus.
          if (nparts == 1) {
            from = j + 1;
          }
          found = true;
          break;
        }
      }
    }
    if (!found) {
      valid = false;
      break;
    }
    matched++;
  }
  g_strfreev(parts);
  // matched is 0 for a path with no real parts, such as "/", which the loop itself does not flag
  // as invalid.
  if (!valid || matched == 0) {
    fprintf(stderr, "Invalid menu path '%s' (matched = %d)\n", p, matched);
    return nullptr;
  }
  std::string out;
  for (size_t i = 0; i < labels.size(); i++) {
    if (i > 0) {
      out += '/';
    }
    out += labels[i];
  }
  // Underscores mark access keys in the labels and are removed after joining, so one pass covers
  // all levels.
  out.erase(std::remove(out.begin(), out.end(), '_'), out.end());
  return g_strdup(out.c_str());
}
