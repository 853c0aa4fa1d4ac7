// Database windows: the series list of one database (native, RATS, PcGive or server), its
// toolbar and popup, codebooks, deleting series, the local databases list, and the drag
// of selected series onto the main window.
#include "data/dbwin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <vemzo/dbread.h>
#include <vemzo/errors.h>
#include <vemzo/paths.h>
#include <vemzo/pkgfiles.h>
#include <vemzo/remote.h>
#include <vemzo/restricted.h>
#include <vemzo/strings.h>

#include <vemzo/dbdesc.h>

#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/fileselect.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "data/dbread.h"
#include "windows/filelists.h"
#include "windows/finder.h"
#include "windows/pdfhelp.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

// Lists the series of one database in a window and rereads a native index when it changes.
// make_db_index_window builds the window and fills it by role: native index files and server text
// go through parse_db_index_text, RATS and PcGive files through a wrapper from their own reader.
// Rows carry an untitled offset beside the name, and deletion uses both to find a series in the
// index again. The databases list gathers .bin files folder by folder, merges duplicates and hands
// the chosen path to the same builder. This pointer is shared by the windows: a drag sets it, and
// destroying the source list clears it.
ViewerWindow *vwin_drag_src = nullptr;

namespace {

// The longest line of a local index, its newline not counted.
constexpr size_t MAX_INDEX_LINE = 511;
// In bytes; a longer observations line is cut to this length before it is checked, whereas a local
// name line over its own limit ends the parse with an error.
constexpr size_t MAX_INFO_LINE = 127;

void trim_right(std::string *s) {
  while (!s->empty() && g_ascii_isspace(s->back())) {
    s->pop_back();
  }
}

// Text of an index as UTF-8: ISO-8859-1 is tried for what is not; false when that fails too.
bool to_utf8(std::string *s) {
  // Plain ASCII and valid UTF-8 leave here unchanged. Only other text is reread as ISO-8859-1,
  // where the single byte E9 becomes the two bytes C3 A9.
  if (g_utf8_validate(s->c_str(), -1, nullptr)) {
    return true;
  }
  char *conv = g_convert(s->c_str(), -1, "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
  if (conv == nullptr) {
    *s = "invalid string";
    return false;
  }
  *s = conv;
  g_free(conv);
  return true;
}

// The next line of text from *pos: its content (newline removed) and whether it had one.
bool next_line(const std::string &text, size_t *pos, std::string *line, bool *had_newline) {
  // Text that ends in a newline gives no extra empty line: "a\nb\n" yields "a", then "b", then
  // false, and "a\nb" yields the same two lines.
  if (*pos >= text.size()) {
    return false;
  }
  size_t nl = text.find('\n', *pos);
  *had_newline = nl != std::string::npos;
  size_t end = *had_newline ? nl : text.size();
  *line = text.substr(*pos, end - *pos);
  // Files with CR LF line ends would otherwise leave a carriage return at the end of the content.
  if (!line->empty() && line->back() == '\r') {
    line->pop_back();
  }
  *pos = *had_newline ? nl + 1 : text.size();
  return true;
}

} // namespace

// Accepts a line such as "Q  1990:1 - 1999:4  n = 40", giving 40. *nobs is written on success
// only, so a caller's initial value survives a refusal; nobs may be null when just the verdict is
// wanted.
bool check_serinfo(const char *info, int *nobs) {
  char pdc = 0;
  char stobs[11] = {0};
  char endobs[11] = {0};
  int n = 0;
  // The "n" is read by %*s, which stores nothing and is not counted, so a full match is 4. The
  // width 10 leaves room for the terminator in the 11-byte buffers; a longer date label breaks the
  // match and the line is refused.
  if (info == nullptr || sscanf(info, "%c %10s - %10s %*s = %d", &pdc, stobs, endobs, &n) != 4) {
    return false;
  }
  if (strchr("ABDMQSU", pdc) == nullptr || !g_ascii_isdigit(stobs[0]) ||
      !g_ascii_isdigit(endobs[0]) || n < 1) {
    fprintf(stderr, "%s: stobs='%s', endobs='%s', pdc='%c', nobs = %d\n", info, stobs, endobs, pdc,
            n);
    return false;
  }
  if (nobs != nullptr) {
    *nobs = n;
  }
  return true;
}

// Reads pairs of lines: name and description first, observations second. The first bad pair is
// still added as a row, sets out.error and ends the loop, so callers get the rows up to the
// trouble as well as the message. A missing name or a missing second line ends the listing with no
// error.
DbIndexListing parse_db_index_text(const std::string &text, bool local) {
  DbIndexListing out;
  size_t pos = 0;
  long running = 0;
  std::string line;
  bool nl = false;
  bool conv_failed = false;
  while (next_line(text, &pos, &line, &nl)) {
    // Tested before the length limit, so a comment line may be of any length. It is recognised
    // only where a name line is expected; the line after a name is taken as observations whatever
    // it holds.
    if (!line.empty() && line[0] == '#') {
      continue;
    }
    if (local && line.size() > MAX_INDEX_LINE) {
      char *msg = g_strdup_printf(_("Database index line is too long: max is %d characters"),
                                  static_cast<int>(MAX_INDEX_LINE));
      out.error = msg;
      g_free(msg);
      break;
    }
    // The failure is only noted here. The row is completed with the replacement text first and
    // then reported below, where conv_failed takes precedence over the check of the observations.
    if (!to_utf8(&line)) {
      conv_failed = true;
    }
    trim_right(&line);
    // The loop that skips the gap before the description tests for blanks only, so tabs have to be
    // turned into blanks first.
    std::replace(line.begin(), line.end(), '\t', ' ');
    if (line.empty()) {
      continue;
    }
    char vname[VNAMELEN];
    int nb = vemzo_scan_varname(line.c_str(), vname);
    if (nb == 0) {
      break;
    }
    DbIndexRow row;
    row.name = vname;
    // one character after the name, then blanks, then the description
    size_t d = std::min(line.size(), static_cast<size_t>(nb) + 1);
    while (d < line.size() && line[d] == ' ') {
      d++;
    }
    row.descrip = line.substr(d);
    std::string info;
    bool inl = false;
    if (!next_line(text, &pos, &info, &inl)) {
      break;
    }
    trim_right(&info);
    if (info.size() > MAX_INFO_LINE) {
      info.resize(MAX_INFO_LINE);
    }
    row.info = info;
    int n = 0;
    bool bad = false;
    if (conv_failed) {
      bad = true;
      out.error = _("invalid string");
    } else if (!check_serinfo(info.c_str(), &n)) {
      bad = true;
      char *msg = g_strdup_printf(_("Database parse error at variable '%s'"), vname);
      out.error = msg;
      g_free(msg);
    }
    row.nobs = n;
    // In a local index the offset is 4 times the observations of all rows before this one: series
    // of 40, 20 and 12 observations get 0, 160 and 240. This is why running is increased only
    // after the offset is taken, and why the order of the rows in the index matters.
    row.offset = static_cast<int>(4 * (local ? running : n));
    running += n;
    out.rows.push_back(row);
    if (bad) {
      break;
    }
  }
  return out;
}

// Gives foreign series the same look as the lines of a native index: pd 4 with 40 observations
// from 1990:1 to 1999:4 becomes "Q  1990:1 - 1999:4  n = 40". A frequency without a letter here,
// yearly included, shows as '1'.
std::string foreign_series_info(int pd, const char *stobs, const char *endobs, int nobs) {
  char c = pd == 4    ? 'Q'
           : pd == 12 ? 'M'
           : pd == 5  ? 'B'
           : pd == 6  ? 'S'
           : pd == 7  ? 'D'
           : pd == 52 ? 'W'
                      : '1';
  char *s = g_strdup_printf("%c  %s - %s  n = %d", c, stobs, endobs, nobs);
  std::string out = s;
  g_free(s);
  return out;
}

// ---- Local databases list -------------------------------------------------------------

std::vector<DbFileEntry> read_db_files_in_dir(const char *folder) {
  std::vector<DbFileEntry> out;
  // A null folder or one that cannot be opened gives an empty list, not an error, so one
  // unreadable search folder does not stop the others.
  GDir *dir = folder != nullptr ? g_dir_open(folder, 0, nullptr) : nullptr;
  if (dir == nullptr) {
    return out;
  }
  const char *name;
  while ((name = g_dir_read_name(dir)) != nullptr) {
    size_t n = strlen(name);
    // The extension matches in either case, and a file called just ".bin" is passed over since no
    // name would remain.
    if (n <= 4 || g_ascii_strcasecmp(name + n - 4, ".bin") != 0) {
      continue;
    }
    char *path = g_build_filename(folder, name, nullptr);
    char *descrip = get_db_description(path);
    g_free(path);
    // A file for which no description can be obtained is left out of the list.
    if (descrip != nullptr) {
      out.push_back({std::string(name, n - 4), descrip, folder});
      g_free(descrip);
    }
  }
  g_dir_close(dir);
  // The directory is read in no defined order; sorting makes the result repeatable.
  std::sort(out.begin(), out.end(),
            [](const DbFileEntry &a, const DbFileEntry &b) { return a.name < b.name; });
  return out;
}

namespace {

bool bin_mtime(const DbFileEntry &e, GStatBuf *st) {
  std::string bin = e.name + ".bin";
  char *path = g_build_filename(e.folder.c_str(), bin.c_str(), nullptr);
  bool ok = g_stat(path, st) == 0;
  g_free(path);
  return ok;
}

// A later modification time; nanoseconds count where the system keeps them.
bool newer(const GStatBuf &a, const GStatBuf &b) {
  // Whole seconds decide first, and nanoseconds count only between equal seconds: 101 s and 0 ns
  // is later than 100 s and 900 ns.
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) {
    return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
  }
  return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

} // namespace

// Keeps one entry per name. A later copy replaces the kept one only when both files can be
// examined and it is strictly newer; on equal times or a failed stat the earlier entry stays, so
// the order of the input breaks ties. With three copies, the third is compared with the winner of
// the first two.
std::vector<DbFileEntry> merge_db_duplicates(std::vector<DbFileEntry> entries) {
  std::vector<DbFileEntry> out;
  for (const DbFileEntry &e : entries) {
    auto prev = std::find_if(out.begin(), out.end(),
                             [&](const DbFileEntry &o) { return o.name == e.name; });
    if (prev == out.end()) {
      out.push_back(e);
      continue;
    }
    fprintf(stderr, "databases: found a duplicate of %s\n", e.name.c_str());
    GStatBuf a;
    GStatBuf b;
    if (bin_mtime(*prev, &a) && bin_mtime(e, &b) && newer(b, a)) {
      fprintf(stderr, " using newer version in %s\n", e.folder.c_str());
      fprintf(stderr, " masking version in %s\n", prev->folder.c_str());
      // The name is equal already, so folder and description are all that has to change. They must
      // change together, or the list would describe one copy and open the other.
      prev->folder = e.folder;
      prev->descrip = e.descrip;
    } else {
      fprintf(stderr, " keeping version in %s\n", prev->folder.c_str());
      fprintf(stderr, " ignoring version in %s\n", e.folder.c_str());
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const DbFileEntry &a, const DbFileEntry &b) { return a.name < b.name; });
  return out;
}

namespace {

GtkListStore *list_store_of(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->listbox == nullptr) {
    return nullptr;
  }
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(vwin->listbox));
  return GTK_IS_LIST_STORE(m) ? GTK_LIST_STORE(m) : nullptr;
}

// Adds below what the store already holds. The column order matters: open_db_index reads the name
// from column 0 and the folder from column 2.
void append_db_files(GtkListStore *store, const std::vector<DbFileEntry> &entries) {
  for (const DbFileEntry &e : entries) {
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, 0, e.name.c_str(), 1, e.descrip.c_str(), 2, e.folder.c_str(),
                       -1);
  }
}

} // namespace

int populate_dbfilelist(ViewerWindow *vwin, int *count) {
  GtkListStore *store = list_store_of(vwin);
  if (store == nullptr) {
    return 1;
  }
  // Cleared before the search, so a search that finds nothing leaves an empty list behind its
  // error box and returns 1.
  gtk_list_store_clear(store);
  int n = 0;
  char **dirs = get_plausible_search_dirs(DB_SEARCH, &n);
  std::vector<DbFileEntry> all;
  // Folders are read in the order of the search path, and merge_db_duplicates therefore prefers
  // the earlier folder when two copies are equally new.
  for (int i = 0; i < n; i++) {
    auto found = read_db_files_in_dir(dirs[i]);
    all.insert(all.end(), found.begin(), found.end());
  }
  if (dirs != nullptr) {
    strings_array_free(dirs, n);
  }
  if (all.empty()) {
    errbox(_("No database files found"));
    return 1;
  }
  auto merged = merge_db_duplicates(std::move(all));
  append_db_files(store, merged);
  if (count != nullptr) {
    *count = static_cast<int>(merged.size());
  }
  return 0;
}

void set_db_dir_callback(ViewerWindow *vwin, const char *folder) {
  GtkListStore *store = list_store_of(vwin);
  if (store == nullptr) {
    return;
  }
  auto found = read_db_files_in_dir(folder);
  // An empty folder only warns; the rows already listed stay as they were.
  if (found.empty()) {
    warnbox(_("No database files found"));
    return;
  }
  append_db_files(store, found);
}

void alt_db_dir(GtkWidget *, ViewerWindow *vwin) {
  file_selector(FC_SET_DB_DIR, FC_SRC_VIEWER, vwin);
}

void db_show_index(GtkWidget *w, ViewerWindow *vwin) {
  show_native_dbs(w, vwin);
}

// ---- Series windows ---------------------------------------------------------------------

std::string db_codebook_path(const char *fname, bool *pdf) {
  *pdf = false;
  // The text codebook is tried first, so with both files present the .cb file wins. fname must
  // come without its database extension, since the ending is simply appended.
  for (const char *ext : {".cb", ".pdf"}) {
    std::string p = std::string(fname) + ext;
    if (vemzo_test_fopen(p.c_str(), "r") == 0) {
      *pdf = strcmp(ext, ".pdf") == 0;
      return p;
    }
  }
  return "";
}

namespace {

enum DbCol { COL_NAME = 0, COL_DESCRIP = 1, COL_INFO = 2, COL_OFFSET = 3 };

// path without its extension (only the file name's own dot counts)
std::string strip_ext(const char *path) {
  std::string s(path);
  size_t slash = s.find_last_of('/');
  size_t dot = s.find_last_of('.');
  // "/d.x/foo.bin" becomes "/d.x/foo" and "/d.x/foo" stays whole, because its last dot lies before
  // the slash. A dot straight after the slash is kept too, so "/d/.foo" does not lose its whole
  // file name.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    s.erase(dot);
  }
  return s;
}

void list_rows(ViewerWindow *vwin, const std::vector<DbIndexRow> &rows) {
  GtkListStore *store = list_store_of(vwin);
  for (const DbIndexRow &r : rows) {
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, COL_NAME, r.name.c_str(), COL_DESCRIP, r.descrip.c_str(),
                       COL_INFO, r.info.c_str(), COL_OFFSET, r.offset, -1);
  }
}

// Reads the window's native index again into its list. 0, or 1 after the error box.
int add_local_db_series_list(ViewerWindow *vwin) {
  std::string idx = std::string(vwin->filename) + ".idx";
  char *text = nullptr;
  gsize len = 0;
  // The store is cleared only once the file has been read, so a failed refresh leaves the previous
  // rows on show.
  if (!g_file_get_contents(idx.c_str(), &text, &len, nullptr)) {
    file_read_errbox(idx.c_str());
    return 1;
  }
  DbIndexListing listing = parse_db_index_text(std::string(text, len), true);
  g_free(text);
  gtk_list_store_clear(list_store_of(vwin));
  list_rows(vwin, listing.rows);
  // A parse error is shown but still counts as success: the window stays open with the rows read
  // before it and the one at fault.
  if (!listing.error.empty()) {
    errbox(listing.error.c_str());
  }
  db_drag_connect(vwin, DRAG_INFO_DB_SERIES);
  return 0;
}

int add_remote_db_series_list(ViewerWindow *vwin, const char *index_text) {
  DbIndexListing listing = parse_db_index_text(index_text, false);
  list_rows(vwin, listing.rows);
  if (!listing.error.empty()) {
    errbox(listing.error.c_str());
  }
  db_drag_connect(vwin, DRAG_INFO_DB_SERIES);
  return 0;
}

// Takes over dw and destroys it at the end, so the caller must not use it afterwards. The store
// receives its own copies of the strings.
void insert_and_free_dbwrapper(DbWrapper *dw, ViewerWindow *vwin) {
  GtkListStore *store = list_store_of(vwin);
  bool shown = false;
  for (int i = 0; i < dw->nv; i++) {
    DbSeriesInfo *s = &dw->sinfo[i];
    std::string descrip = s->descrip != nullptr ? s->descrip : "";
    if (!g_utf8_validate(descrip.c_str(), -1, nullptr)) {
      std::string conv = descrip;
      if (!to_utf8(&conv)) {
        // One message is enough for the whole database; further series that fail are listed
        // silently with an empty description.
        if (!shown) {
          errbox(_("invalid string"));
          shown = true;
        }
        conv.clear();
      }
      descrip = conv;
    }
    std::string info = foreign_series_info(s->pd, s->stobs, s->endobs, s->nobs);
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, COL_NAME, s->varname, COL_DESCRIP, descrip.c_str(), COL_INFO,
                       info.c_str(), COL_OFFSET, static_cast<int>(s->offset), -1);
  }
  dbwrapper_destroy(dw);
}

int add_foreign_db_series_list(ViewerWindow *vwin, const char *path) {
  // The PcGive window keeps its name without extension, and the series list is read from the .in7
  // file beside it. A RATS file is read from the path as given.
  std::string file = vwin->role == ROLE_PCGIVE_DB ? std::string(vwin->filename) + ".in7" : path;
  FILE *fp = vemzo_fopen(file.c_str(), "rb");
  if (fp == nullptr) {
    file_read_errbox(file.c_str());
    return 1;
  }
  vemzo_error_clear();
  DbWrapper *dw = vwin->role == ROLE_RATS_DB ? read_rats_db(file.c_str(), fp)
                                             : read_pcgive_db(file.c_str(), fp);
  fclose(fp);
  if (dw == nullptr) {
    gui_errmsg(1);
    return 1;
  }
  insert_and_free_dbwrapper(dw, vwin);
  db_drag_connect(vwin, DRAG_INFO_DB_SERIES);
  return 0;
}

void db_display_cb(GtkWidget *w, ViewerWindow *vwin) {
  db_display_series(w, vwin);
}

// One table serves all kinds of database. make_db_index_window picks the buttons by comparing
// callbacks, so replacing a callback here means changing the test there too.
const ToolbarItem db_items[] = {
    {N_("Display values"), "gtk-media-play", db_display_series, 0},
    {N_("Graph"), "vemzo-tsplot", db_graph_series, 0},
    {N_("Add to dataset"), "gtk-add", db_import_series, 0},
    {N_("List databases"), "gtk-index", db_show_index, 0},
    {N_("Delete"), "gtk-delete", db_delete_callback, 0},
    {N_("Codebook"), "vemzo-book", db_view_codebook, 0},
};

void popup_item(GtkWidget *menu, const char *label, ToolCallback cb, ViewerWindow *vwin) {
  add_popup_item(label, menu, G_CALLBACK(cb), vwin);
}

void build_db_popup(ViewerWindow *vwin, bool writable, bool codebook) {
  GtkWidget *menu = gtk_menu_new();
  popup_item(menu, _("Display"), db_display_cb, vwin);
  popup_item(menu, _("Graph"), db_graph_series, vwin);
  popup_item(menu, _("Import"), db_import_series, vwin);
  if (writable) {
    popup_item(menu, _("Delete"), db_delete_callback, vwin);
  }
  if (codebook) {
    popup_item(menu, _("Codebook"), db_view_codebook, vwin);
  }
  vwin->popup = menu;
  g_signal_connect(vwin->listbox, "button-press-event", G_CALLBACK(popup_menu_handler), menu);
}

// An empty list selects nothing and leaves active_var alone, but still takes the keyboard focus.
void select_first_row(ViewerWindow *vwin) {
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(vwin->listbox));
  GtkTreeIter iter;
  if (gtk_tree_model_get_iter_first(m, &iter)) {
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(vwin->listbox));
    gtk_tree_selection_select_iter(sel, &iter);
    vwin->active_var = 0;
  }
  gtk_widget_grab_focus(vwin->listbox);
}

void do_db_drag(GtkWidget *, GdkDragContext *, GtkSelectionData *sel, guint, guint,
                ViewerWindow *vwin) {
  vwin_drag_src = vwin;
  // The data is the pointer itself, not the window it points to, so it has meaning only inside
  // this process.
  gtk_selection_data_set(sel, GDK_SELECTION_TYPE_INTEGER, 8, reinterpret_cast<guchar *>(&vwin),
                         sizeof vwin);
}

void forget_drag_src(GtkWidget *, ViewerWindow *vwin) {
  // Without this the pointer would outlive its window. The comparison matters because another
  // window may have become the source since, and its drag must not be forgotten.
  if (vwin_drag_src == vwin) {
    vwin_drag_src = nullptr;
  }
}

} // namespace

void db_drag_connect(ViewerWindow *vwin, int target) {
  if (vwin == nullptr || vwin->listbox == nullptr ||
      g_object_get_data(G_OBJECT(vwin->listbox), "db-drag") != nullptr) {
    return;
  }
  gtk_drag_source_set(vwin->listbox, GDK_BUTTON1_MASK, &vemzo_drag_targets[target], 1,
                      GDK_ACTION_COPY);
  g_signal_connect(vwin->listbox, "drag-data-get", G_CALLBACK(do_db_drag), vwin);
  g_signal_connect(vwin->listbox, "destroy", G_CALLBACK(forget_drag_src), vwin);
  g_object_set_data(G_OBJECT(vwin->listbox), "db-drag", GINT_TO_POINTER(1));
}

// Returns 0 when the window is open at the end, whether new or already there, and 1 otherwise. The
// role test needs the database roles to be consecutive, from native to remote.
int make_db_index_window(int role, const char *path, const char *index_text, int list_button) {
  if (path == nullptr || role < ROLE_NATIVE_DB || role > ROLE_REMOTE_DB) {
    return 1;
  }
  // Native and PcGive windows are known by the name without extension, so the files that belong
  // together are reached by appending .idx, .cb or .in7. The other kinds keep the full path or
  // server name.
  bool strip = role == ROLE_NATIVE_DB || role == ROLE_PCGIVE_DB;
  std::string fname = strip ? strip_ext(path) : std::string(path);
  // The lookup result is compared again by role and exact name, so a similar window is not raised
  // by mistake. An open server window is raised even without index text, as that is checked only
  // afterwards.
  if (ViewerWindow *open = get_browser_for_database(fname.c_str());
      open != nullptr && open->role == role && fname == vwin_filename(open)) {
    vemzo_viewer_present(open);
    return 0;
  }
  if (role == ROLE_REMOTE_DB && index_text == nullptr) {
    return 1;
  }
  char *base = g_path_get_basename(path);
  std::string title = role == ROLE_REMOTE_DB ? path : base;
  g_free(base);
  ViewerWindow *vwin = vemzo_browser_new(role, title.c_str());
  if (vwin == nullptr) {
    return 1;
  }
  gtk_window_set_default_size(GTK_WINDOW(vwin->window), static_cast<int>(700 * gui_scale),
                              static_cast<int>(420 * gui_scale));
  g_free(vwin->filename);
  // Must be set before the list is filled: the native and PcGive readers build their file names
  // from vwin->filename.
  vwin->filename = g_strdup(fname.c_str());

  bool pdf = false;
  // a server database has no codebook here: nothing beside its name is looked for
  std::string cb = role == ROLE_REMOTE_DB ? "" : db_codebook_path(fname.c_str(), &pdf);
  if (pdf) {
    vwin->flags |= VWIN_FLAG_PDF_CODEBOOK;
  }
  bool writable = role == ROLE_NATIVE_DB && db_is_writable(fname.c_str());

  vwin->vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(vwin->vbox), 4);
  gtk_container_add(GTK_CONTAINER(vwin->window), vwin->vbox);
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  vwin->mbar = vemzo_toolbar_new(nullptr);
  gtk_box_pack_start(GTK_BOX(hbox), vwin->mbar, FALSE, FALSE, 0);
  for (const ToolbarItem &item : db_items) {
    if ((item.callback == db_delete_callback && !writable) ||
        (item.callback == db_view_codebook && cb.empty()) ||
        (item.callback == db_show_index && !list_button)) {
      continue;
    }
    vemzo_toolbar_insert(vwin->mbar, &item, item.callback, vwin, -1);
  }
  gtk_box_pack_start(GTK_BOX(vwin->vbox), hbox, FALSE, FALSE, 0);
  vwin_add_winlist(vwin);
  vwin_add_finder(vwin);
  gtk_widget_show_all(hbox);

  const char *titles[] = {N_("Name"), N_("Description"), N_("Observations")};
  GType types[] = {G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT};
  // Three titles for four columns: the offset goes into the store without a heading. The list box
  // has to exist before the popup, the drag source and the rows, all of which use it.
  vwin_add_list_box(vwin, GTK_BOX(vwin->vbox), 4, 1, types, titles, 0);
  atk_object_set_name(gtk_widget_get_accessible(vwin->listbox), _("Database series"));
  build_db_popup(vwin, writable, !cb.empty());

  if (role == ROLE_REMOTE_DB) {
    vwin->status = gtk_label_new(_("Network status: OK"));
    gtk_widget_set_halign(vwin->status, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(vwin->vbox), vwin->status, FALSE, FALSE, 0);
  }

  int err = 0;
  if (role == ROLE_REMOTE_DB) {
    err = add_remote_db_series_list(vwin, index_text);
  } else if (role == ROLE_RATS_DB || role == ROLE_PCGIVE_DB) {
    err = add_foreign_db_series_list(vwin, path);
  } else {
    err = add_local_db_series_list(vwin);
  }
  if (err) {
    // A window that could not be filled is discarded before it is ever shown, and vwin is not used
    // after this.
    gtk_widget_destroy(vwin->window);
    return 1;
  }
  gtk_widget_show_all(vwin->window);
  select_first_row(vwin);
  return 0;
}

void open_rats_window(const char *path) {
  make_db_index_window(ROLE_RATS_DB, path, nullptr, 0);
}

void open_bn7_window(const char *path) {
  make_db_index_window(ROLE_PCGIVE_DB, path, nullptr, 0);
}

namespace {

// Column col of the browser's selected row (a new string), NULL when none is selected.
char *selected_text(ViewerWindow *vwin, int col) {
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(vwin->listbox));
  GtkTreeModel *model = nullptr;
  // Several rows may be selected; only the first is read.
  GList *rows = gtk_tree_selection_get_selected_rows(sel, &model);
  char *s = nullptr;
  if (rows != nullptr) {
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath *>(rows->data))) {
      gtk_tree_model_get(model, &iter, col, &s, -1);
    }
  }
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return s;
}

} // namespace

void open_db_index(GtkWidget *, ViewerWindow *browser) {
  char *name = selected_text(browser, 0);
  char *folder = selected_text(browser, 2);
  if (name != nullptr && folder != nullptr) {
    GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(browser->listbox));
    // The new window gets its "List databases" button only if there was more than one database to
    // choose from.
    int many = tree_model_count_rows(m) > 1;
    char *path = g_build_filename(folder, name, nullptr);
    int err = make_db_index_window(ROLE_NATIVE_DB, path, nullptr, many);
    g_free(path);
    if (!err) {
      // The browser closes only after the series window is open, so a failure leaves the user with
      // the list. name and folder are copies and remain valid after it is destroyed.
      gtk_widget_destroy(browser->window);
    }
  }
  g_free(name);
  g_free(folder);
}

void open_remote_db_index(GtkWidget *, ViewerWindow *browser) {
  char *name = selected_text(browser, 0);
  if (name == nullptr || *name == '\0') {
    g_free(name);
    return;
  }
  if (browser->status != nullptr) {
    gtk_label_set_text(GTK_LABEL(browser->status), _("Retrieving data..."));
  }
  char *text = nullptr;
  // Clears any earlier message, so the one put in the status line belongs to this request.
  vemzo_error_clear();
  int err = retrieve_remote_db_index(name, &text);
  if (browser->status != nullptr) {
    gtk_label_set_text(GTK_LABEL(browser->status), err ? vemzo_errmsg_get() : _("OK"));
  }
  if (!err) {
    make_db_index_window(ROLE_REMOTE_DB, name, text, 0);
  }
  g_free(text);
  g_free(name);
}

// ---- Codebook, deletion, keeping in step ----------------------------------------------

void db_view_codebook(GtkWidget *, ViewerWindow *vwin) {
  bool pdf = false;
  // The file is looked up again at each call; if the codebook has gone since the window opened,
  // nothing happens.
  std::string cb = db_codebook_path(vwin_filename(vwin), &pdf);
  if (cb.empty()) {
    return;
  }
  if (pdf) {
    vemzo_show_pdf(cb.c_str(), nullptr);
  } else {
    view_file(cb.c_str(), 0, 0, 78, 350, ROLE_TEXT_VIEW);
  }
}

namespace {

// The positions in index order of the selected rows, found by name and offset so that a
// sorted list deletes what it shows selected. Empty when the index no longer has them.
std::vector<int> selected_index_positions(ViewerWindow *vwin) {
  std::vector<int> out;
  int err = 0;
  // The index is read afresh, not taken from the rows on show, so the positions fit the file as it
  // is now. A file that cannot be read gives an empty result.
  DbWrapper *dw = read_native_db(vwin_filename(vwin), &err);
  if (dw == nullptr) {
    return out;
  }
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(vwin->listbox));
  GtkTreeModel *model = nullptr;
  GList *rows = gtk_tree_selection_get_selected_rows(sel, &model);
  for (GList *l = rows; l != nullptr; l = l->next) {
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath *>(l->data))) {
      continue;
    }
    char *name = nullptr;
    int offset = 0;
    gtk_tree_model_get(model, &iter, COL_NAME, &name, COL_OFFSET, &offset, -1);
    for (int i = 0; i < dw->nv; i++) {
      // The offset tells apart series of the same name. It also means that a row goes unmatched
      // when earlier series have changed length since the list was filled, because its offset has
      // moved.
      if (strcmp(dw->sinfo[i].varname, name) == 0 && dw->sinfo[i].offset == offset) {
        out.push_back(i);
        break;
      }
    }
    g_free(name);
  }
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  dbwrapper_destroy(dw);
  // Rows come in the order shown, which may be sorted by any column; the result is put in
  // ascending index order.
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace

void db_delete_callback(GtkWidget *, ViewerWindow *vwin) {
  if (vwin_selection_count(vwin, nullptr) == 0) {
    return;
  }
  std::vector<int> pos = selected_index_positions(vwin);
  if (pos.empty()) {
    errbox(_("The selected series are no longer in the database index"));
    return;
  }
  const char *title = gtk_window_get_title(GTK_WINDOW(vwin->window));
  char *msg = g_strdup_printf(_("Really delete the selected series\nfrom the database '%s'?"),
                              title != nullptr ? title : vwin_filename(vwin));
  int resp = yes_no_dialog("vemzo", msg, vwin->window);
  g_free(msg);
  if (resp != ANSWER_YES) {
    return;
  }
  int *list = vemzo_list_new(static_cast<int>(pos.size()));
  for (size_t i = 0; i < pos.size(); i++) {
    // Positions count from 0 but go in from slot 1: {1, 4} fills slots 1 and 2.
    list[i + 1] = pos[i];
  }
  vemzo_error_clear();
  int err = db_delete_series_by_number(list, vwin_filename(vwin));
  vemzo_list_free(list);
  if (err) {
    gui_errmsg(err);
  } else {
    // More than the deleted rows changes: the offsets of the series after them shift down, and a
    // later deletion compares against those offsets. Rereading the index renews them all.
    add_local_db_series_list(vwin);
  }
}

void sync_db_windows(void) {
  const char *db = get_db_name();
  // Only a native database has an index that add_local_db_series_list can reread.
  if (db == nullptr || *db == '\0' || get_db_kind() != DB_NATIVE) {
    return;
  }
  std::string base = strip_ext(db);
  ViewerWindow *vwin = get_browser_for_vemzo_database(base.c_str());
  // The window is refreshed only when its name is exactly that of the current database, compared
  // without extension as it was stored.
  if (vwin != nullptr && base == vwin_filename(vwin)) {
    add_local_db_series_list(vwin);
  }
}
