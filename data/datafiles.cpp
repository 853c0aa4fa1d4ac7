// Collections of sample data files and example scripts found at run time, the
// descriptions files that name their files, and the browsers' notebook pages.
#include "data/datafiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <glib/gi18n.h>

#include <glib/gstdio.h>

#include <vemzo/libvemzo.h>
#include <vemzo/strings.h>
#include <vemzo/vmdfile.h>

#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "windows/filelists.h"
#include "windows/viewers.h"

namespace {

// Collections whose folder name fixes their title, whatever their first line
// says. A row's pattern is compared with the collection folder's own name (not
// with the whole path, so that a user's collection under the dot directory
// ".../vemzo/data/mine" is not taken for the installation's).
struct KnownCollection {
  const char *folder;
  const char *descfile;
  const char *title;
};

const KnownCollection known_collections[] = {
    {"vemzo", "descriptions", "Vemzo"},
};

// The folder name and the script descriptions file that together make the
// installation's own script collection.
const char *const own_scripts_folder = "vemzo";
const char *const script_descfile = SCRIPT_COLLECTION_PREFIX "descriptions";

// These limits count bytes, not characters. Titles, summaries and third fields are cut to fit,
// whereas a name or a line that is too long makes its line be skipped.
constexpr size_t TITLE_MAX = 23;
constexpr size_t NAME_MAX_BYTES = 23;
constexpr size_t SUMMARY_MAX = 79;
constexpr size_t THIRD_MAX = 63;
constexpr size_t LINE_MAX_BYTES = 511;

// Indexed by kind, COLL_DATA or COLL_SCRIPTS. The lists are filled by one search on first use and
// kept until destroy_file_collections; the flag below records that the search has run, even if it
// found nothing.
std::vector<FileCollection> collections[2];
bool collections_built = false;

bool ends_with(const std::string &s, const char *tail) {
  size_t n = strlen(tail);
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // the tail.
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool contains(const std::string &s, const char *part) {
  return s.find(part) != std::string::npos;
}

// At most max bytes of s, never ending inside a UTF-8 character.
std::string utf8_prefix(const std::string &s, size_t max) {
  return s.substr(0, vemzo_utf8_cut_length(s.c_str(), s.size(), max));
}

// Reads one whole line (without its end) from fp; false at the end of the
// file. Lines of any length are read whole so that the tail of a long line is
// never taken for a line of its own.
bool read_whole_line(FILE *fp, std::string &line) {
  line.clear();
  // An int, so that EOF stays distinct from the byte 0xFF.
  int ch;
  // Tells an empty line (true, with an empty text) from the end of the file (false). A last line
  // without a newline is still delivered.
  bool any = false;
  while ((ch = fgetc(fp)) != EOF) {
    any = true;
    if (ch == '\n') {
      break;
    }
    line.push_back(static_cast<char>(ch));
  }
  // Files with Windows line ends would otherwise keep a carriage return after the last quote.
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return any;
}

// One double-quoted field at *p (no quote inside); p moves past its closing
// quote. False when there is no such field.
bool quoted_field(const char *&p, std::string &out) {
  if (*p != '"') {
    return false;
  }
  // Both failures return before p and out are touched, so the caller's position stays where it
  // was.
  const char *end = strchr(p + 1, '"');
  if (end == nullptr) {
    return false;
  }
  out.assign(p + 1, end);
  p = end + 1;
  return true;
}

std::string folder_basename(const std::string &path) {
  char *b = g_path_get_basename(path.c_str());
  std::string s = b;
  g_free(b);
  return s;
}

// Keeps a folder that two searches reach from being listed twice. Paths are compared as text, and
// both kinds are looked through.
bool is_listed(const std::string &path, const std::string &descfile) {
  for (const auto &list : collections) {
    for (const FileCollection &c : list) {
      if (c.path == path && c.descfile == descfile) {
        return true;
      }
    }
  }
  return false;
}

// Title and kind of a candidate; false when it has no title.
bool decide_collection(FileCollection &c) {
  std::string base = folder_basename(c.path);
  for (const KnownCollection &k : known_collections) {
    if (base == k.folder && c.descfile == k.descfile) {
      c.title = k.title;
      c.kind = COLL_DATA;
      return true;
    }
  }
  // The installation's scripts take the title of its data collection, so each of the two browsers
  // shows the same name, and compare_colls puts it first.
  if (base == own_scripts_folder && c.descfile == script_descfile) {
    c.title = known_collections[0].title;
    c.kind = COLL_SCRIPTS;
    return true;
  }
  // The kind comes from the name of the descriptions file alone, not from the folder it was found
  // in.
  c.kind =
      g_str_has_prefix(c.descfile.c_str(), SCRIPT_COLLECTION_PREFIX) ? COLL_SCRIPTS : COLL_DATA;
  std::string fname = full_path(c.path, c.descfile);
  FILE *fp = g_fopen(fname.c_str(), "r");
  if (fp == nullptr) {
    return false;
  }
  // At most 63 bytes of the first line are read. A character cut in two at that point is repaired
  // by parse_collection_title.
  char first[64] = "";
  bool got = fgets(first, sizeof first, fp) != nullptr;
  fclose(fp);
  return got && parse_collection_title(first, c.title);
}

// The sorted names of a folder's entries (so that the search does not depend on
// the order the file system gives); false when it cannot be opened.
bool folder_entries(const std::string &dir, std::vector<std::string> &names) {
  GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
  if (d == nullptr) {
    return false;
  }
  const char *name;
  while ((name = g_dir_read_name(d)) != nullptr) {
    names.emplace_back(name);
  }
  g_dir_close(d);
  // Sorting also fixes the order in which collections with equal titles are added, which the later
  // stable sort preserves.
  std::sort(names.begin(), names.end());
  return true;
}

// The tree view column of a page list.
GtkTreeViewColumn *list_column(GtkWidget *list, int i) {
  return gtk_tree_view_get_column(GTK_TREE_VIEW(list), i);
}

// The name in column 0 of the selected row of the viewer's list (a new
// string), or "" when none is selected.
std::string selected_name(ViewerWindow *vwin) {
  std::string name;
  if (vwin == nullptr || vwin->listbox == nullptr) {
    return name;
  }
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(vwin->listbox));
  GtkTreeModel *model = nullptr;
  GtkTreeIter iter;
  if (gtk_tree_selection_get_selected(sel, &model, &iter)) {
    char *s = nullptr;
    // For a text column GTK hands out a copy, which has to be freed.
    gtk_tree_model_get(model, &iter, 0, &s, -1);
    if (s != nullptr) {
      name = s;
    }
    g_free(s);
  }
  return name;
}

// The file a row stands for: the folder, the shown name and ext; a name
// listed with an extension of its own (kept when shown) is taken as it is
// when the file with ext does not exist.
std::string row_file(const FileCollection &c, const std::string &name, const char *ext) {
  std::string path = full_path(c.path, name + ext);
  // The row "cars" with ".vmd" gives "cars.vmd". A row shown as "cars.csv" gives "cars.csv.vmd"
  // first, and when that is missing the file "cars.csv" is taken.
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
    std::string plain = full_path(c.path, name);
    if (g_file_test(plain.c_str(), G_FILE_TEST_IS_REGULAR)) {
      return plain;
    }
  }
  // When neither file exists the name with ext is returned, so the failure is left to the code
  // that opens it.
  return path;
}

// Destroy notifier of the copy tied to a list box: the copy lives as long as the list box keeps
// it.
void free_collection_copy(gpointer p) {
  delete static_cast<FileCollection *>(p);
}

void search_all_places(void) {
  struct Place {
    std::string folder;
    int where;
    const char *what;
  };
  // The order settles ties: of two collections with the same title, the installation's comes
  // before the one in the user's dot directory, and the working directory's comes after both.
  std::vector<Place> places = {{vemzo_home(), PLACE_DATA, "data"},
                               {vemzo_home(), PLACE_SCRIPTS, "script"},
                               {vemzo_dotdir(), PLACE_DATA, "data"},
                               {vemzo_dotdir(), PLACE_SCRIPTS, "script"},
                               {vemzo_workdir(), PLACE_FOLDER, "user file"}};
  // The default working folder, when the user has moved to another one.
  char *dflt = g_build_filename(g_get_home_dir(), "vemzo", G_DIR_SEPARATOR_S, nullptr);
  if (strcmp(dflt, vemzo_workdir()) != 0 && g_file_test(dflt, G_FILE_TEST_IS_DIR)) {
    // The default folder may hold collections directly or under "data" and "scripts", so it is
    // searched in all three ways.
    for (int where : {PLACE_FOLDER, PLACE_DATA, PLACE_SCRIPTS}) {
      places.push_back({dflt, where, "user file"});
    }
  }
  g_free(dflt);
  for (const Place &p : places) {
    int err = 0;
    seek_file_collections(p.folder.c_str(), p.where, &err);
    // A failure in one place is merely reported; the remaining places are still searched.
    if (err) {
      fprintf(stderr, "%s seek %d gave error %d\n", p.what, p.where, err);
    }
  }
  for (auto &list : collections) {
    // A stable sort keeps collections with equal titles in the order they were found.
    std::stable_sort(
        list.begin(), list.end(),
        [](const FileCollection &a, const FileCollection &b) { return compare_colls(&a, &b) < 0; });
  }
}

} // namespace

// ---- The descriptions file -----------------------------------------------------

bool parse_collection_title(const char *line, std::string &title) {
  // The title is the text between "#" and the first colon, or the rest of the line when there is
  // no colon: "# Panel data: samples" gives "Panel data". A line without "#", or with nothing
  // after it, gives false, and its folder is then not listed.
  title.clear();
  if (line == nullptr) {
    return false;
  }
  std::string s = vemzo_trimmed(line);
  if (s.empty() || s[0] != '#') {
    return false;
  }
  size_t i = 1;
  while (i < s.size() && g_ascii_isspace(s[i])) {
    i++;
  }
  size_t colon = s.find(':', i);
  std::string t = s.substr(i, colon == std::string::npos ? std::string::npos : colon - i);
  // Repaired before the cut below, which looks for character boundaries and so needs valid UTF-8.
  if (!g_utf8_validate(t.c_str(), static_cast<gssize>(t.size()), nullptr)) {
    gchar *valid = g_utf8_make_valid(t.c_str(), static_cast<gssize>(t.size()));
    t = valid;
    g_free(valid);
  }
  // Trimmed a second time, since the cut at 23 bytes can leave a blank at the end.
  t = vemzo_trimmed(utf8_prefix(t, TITLE_MAX));
  if (t.empty()) {
    return false;
  }
  title = t;
  return true;
}

// Returns the number of fields, 2 or 3, or 0 for a line to skip. A line "cars.vmd","Car
// sales","monthly", with its quotes and no blanks after the commas, gives 3; without the last
// field it gives 2. On 0 the output strings are left empty.
int parse_description_line(const char *line, std::string &name, std::string &summary,
                           std::string &third) {
  name.clear();
  summary.clear();
  third.clear();
  if (line == nullptr) {
    return 0;
  }
  const char *p = line;
  while (*p == ' ' || *p == '\t') {
    p++;
  }
  // Comment lines are skipped here, and with them the title line at the top of the file.
  if (*p == '#') {
    return 0;
  }
  // a listed file lies in its collection's folder: a name with a separator
  // would open a file elsewhere
  if (!quoted_field(p, name) || name.empty() || name.size() > NAME_MAX_BYTES || *p != ',' ||
      name.find_first_of("/\\") != std::string::npos) {
    name.clear();
    return 0;
  }
  p++;
  if (!quoted_field(p, summary)) {
    // The name was already filled in, so it is cleared to keep the promise of empty output on 0.
    name.clear();
    return 0;
  }
  summary = utf8_prefix(summary, SUMMARY_MAX);
  // The step past the comma happens just when there is one. A third field that is malformed is
  // dropped and the line still counts with two.
  if (*p == ',' && quoted_field(++p, third)) {
    third = utf8_prefix(third, THIRD_MAX);
    return 3;
  }
  third.clear();
  return 2;
}

// Cuts the text in place and returns the same pointer, so s must be writable.
char *strip_extension(char *s) {
  if (s == nullptr) {
    return s;
  }
  char *tgz = strstr(s, ".tar.gz");
  if (tgz != nullptr) {
    // An archive loses its "_data" part too: both "wage_data.tar.gz" and "wage.tar.gz" become
    // "wage".
    char *d = strstr(s, "_data");
    *(d != nullptr ? d : tgz) = '\0';
    return s;
  }
  // Just the last extension is looked at, and just those in the list go: "a.b.vmd" becomes "a.b",
  // while "notes.txt" stays whole and row_file later finds it under that name.
  char *dot = strrchr(s, '.');
  if (dot != nullptr) {
    for (const char *ext : {".vmd", ".inp", ".bin", ".vpk", ".bn7", ".zip"}) {
      if (strcmp(dot, ext) == 0) {
        *dot = '\0';
        break;
      }
    }
  }
  return s;
}

std::string strip_extension(const std::string &s) {
  // The char version writes into its argument, so it works on a copy with a terminating zero; the
  // result is built before the copy goes away.
  std::vector<char> buf(s.begin(), s.end());
  buf.push_back('\0');
  return strip_extension(buf.data());
}

std::string full_path(const std::string &folder, const std::string &file) {
  std::string dir = folder;
  // Turns "dir/." into "dir/". A dot that belongs to the folder's name, as in "v1.", has no
  // separator before it and stays.
  if (dir.size() >= 2 && dir.back() == '.' && G_IS_DIR_SEPARATOR(dir[dir.size() - 2])) {
    dir.pop_back();
  }
  // An empty folder gives the bare file name, which is then relative to the current directory.
  if (dir.empty() || G_IS_DIR_SEPARATOR(dir.back())) {
    return dir + file;
  }
  return dir + G_DIR_SEPARATOR_S + file;
}

// ---- Finding collections ---------------------------------------------------------

int seek_file_collections(const char *folder, int where, int *err) {
  if (folder == nullptr || *folder == '\0') {
    return 0;
  }
  int added = 0;
  try {
    std::string place = folder;
    if (where == PLACE_DATA) {
      place = full_path(place, "data");
    } else if (where == PLACE_SCRIPTS) {
      place = full_path(place, "scripts");
    } else {
      // Trailing separators go so that is_listed sees one spelling of the path; the size test
      // keeps "/" itself.
      while (place.size() > 1 && G_IS_DIR_SEPARATOR(place.back())) {
        place.pop_back();
      }
    }
    std::vector<std::string> entries;
    if (!folder_entries(place, entries)) {
      // A place that is missing or cannot be opened counts as holding nothing, and err is left
      // alone.
      return 0;
    }
    for (const std::string &entry : entries) {
      // The marks are searched anywhere in the name, so a folder such as "old.inp.d" is passed
      // over as well. This also spares most listed files the folder test below.
      if (entry == ".." || entry == "." || contains(entry, ".inp") || contains(entry, ".vmd") ||
          contains(entry, ".vemzo") || contains(entry, ".hdr")) {
        continue;
      }
      std::string sub = full_path(place, entry);
      std::vector<std::string> files;
      if (!g_file_test(sub.c_str(), G_FILE_TEST_IS_DIR) || !folder_entries(sub, files)) {
        continue;
      }
      for (const std::string &f : files) {
        // The test is on the end of the name, so the prefixed script files match too, and one
        // folder can give both a data and a script collection.
        if (!ends_with(f, "descriptions") || is_listed(sub, f)) {
          continue;
        }
        FileCollection c;
        c.path = sub;
        c.descfile = f;
        if (decide_collection(c)) {
          // The kind doubles as the index of the list; decide_collection has set it by now.
          collections[c.kind].push_back(std::move(c));
          added++;
        }
      }
    }
  } catch (const std::bad_alloc &) {
    // Running out of memory ends this search early, but collections added before that stay listed
    // and are counted in the result.
    if (err != nullptr) {
      *err = E_ALLOC;
    }
  }
  return added;
}

// Puts collections titled "Vemzo" before the others, and the rest in byte order of their titles,
// so upper-case letters come before lower-case ones.
int compare_colls(const FileCollection *a, const FileCollection *b) {
  bool av = a->title == "Vemzo";
  bool bv = b->title == "Vemzo";
  if (av != bv) {
    return av ? -1 : 1;
  }
  int c = a->title.compare(b->title);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int build_file_collections(int kind) {
  if (kind != COLL_DATA && kind != COLL_SCRIPTS) {
    return 0;
  }
  // The search covers both kinds at once, so a call for the other kind reuses its result.
  bool fresh = !collections_built;
  if (fresh) {
    // Cleared before the search, so an error text found afterwards comes from the search itself.
    vemzo_error_clear();
    search_all_places();
    collections_built = true;
  }
  if (collections[kind].empty()) {
    // On a later call a text still set would be an unrelated, older one. On the first call it may
    // stem from the search and is kept in preference to the general message below.
    if (!fresh) {
      vemzo_error_clear();
    }
    if (*vemzo_errmsg_get() == '\0') {
      vemzo_errmsg_set(kind == COLL_DATA ? "file_collections: no data files found"
                                         : "file_collections: no script files found");
    }
    return 0;
  }
  return static_cast<int>(collections[kind].size());
}

// The reference is to the shared list itself, so destroy_file_collections empties it under the
// caller. An unknown kind gets a lasting empty list instead of an index out of range.
const std::vector<FileCollection> &file_collections(int kind) {
  static const std::vector<FileCollection> none;
  return kind == COLL_DATA || kind == COLL_SCRIPTS ? collections[kind] : none;
}

void destroy_file_collections(void) {
  for (auto &list : collections) {
    list.clear();
    // clear() alone would keep the memory reserved.
    list.shrink_to_fit();
  }
  // Makes the next build_file_collections search the folders again. Open browser pages are not
  // affected, as they hold copies.
  collections_built = false;
}

// ---- Browser pages -----------------------------------------------------------------

int read_file_descriptions(ViewerWindow *vwin, FileCollection *c) {
  if (vwin == nullptr || vwin->listbox == nullptr || c == nullptr) {
    return E_DATA;
  }
  std::string fname = full_path(c->path, c->descfile);
  FILE *fp = g_fopen(fname.c_str(), "r");
  if (fp == nullptr) {
    return E_FOPEN;
  }
  // The rows go into whichever list box the viewer currently points to, so the caller must set
  // vwin->listbox to the right page first.
  GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(vwin->listbox)));
  int err = 0;
  int last_fields = 0;
  std::string line;
  std::string name;
  std::string summary;
  std::string third;
  while (read_whole_line(fp, line)) {
    if (line.size() > LINE_MAX_BYTES) {
      continue;
    }
    int n = parse_description_line(line.c_str(), name, summary, third);
    if (n == 0) {
      continue;
    }
    // GTK accepts only UTF-8 text. The first bad field ends the reading, but the rows added before
    // it stay.
    if (!g_utf8_validate(name.c_str(), -1, nullptr) ||
        !g_utf8_validate(summary.c_str(), -1, nullptr) ||
        (n == 3 && !g_utf8_validate(third.c_str(), -1, nullptr))) {
      fprintf(stderr, "%s: a field is not valid UTF-8\n", fname.c_str());
      err = E_DATA;
      break;
    }
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    std::string shown = strip_extension(name);
    gtk_list_store_set(store, &iter, 0, shown.c_str(), 1, summary.c_str(), -1);
    if (n == 3) {
      gtk_list_store_set(store, &iter, 2, third.c_str(), -1);
    }
    last_fields = n;
  }
  fclose(fp);
  // The last accepted line decides: if it had two fields, the third column is hidden for the whole
  // page, even if earlier rows filled it.
  if (last_fields == 2) {
    GtkTreeViewColumn *col = list_column(vwin->listbox, 2);
    if (col != nullptr) {
      gtk_tree_view_column_set_visible(col, FALSE);
    }
  }
  GtkTreeIter first;
  // With a row selected from the start, Enter or the Open item has a file to act on.
  if (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &first)) {
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(vwin->listbox));
    gtk_tree_selection_select_iter(sel, &first);
  }
  return err;
}

// The collection of the page now shown, as vwin->listbox follows the page. The pointer belongs to
// the list box and must not be freed.
FileCollection *current_collection(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->listbox == nullptr) {
    return nullptr;
  }
  return static_cast<FileCollection *>(g_object_get_data(G_OBJECT(vwin->listbox), "collection"));
}

int build_files_notebook(ViewerWindow *vwin, GtkWidget *box) {
  int kind = vwin->role == ROLE_DATA_FILES ? COLL_DATA : COLL_SCRIPTS;
  if (build_file_collections(kind) == 0) {
    const char *msg = vemzo_errmsg_get();
    // The message is shown before the error is cleared, since msg may point into the library's own
    // buffer.
    errbox(*msg != '\0' ? msg : _("No files found"));
    vemzo_error_clear();
    return 1;
  }
  const std::vector<FileCollection> &list = collections[kind];

  GtkWidget *menu = nullptr;
  if (vwin->role == ROLE_DATA_FILES) {
    menu = gtk_menu_new();
    add_popup_item(_("Info"), menu, G_CALLBACK(show_datafile_info), vwin);
    add_popup_item(_("Open"), menu, G_CALLBACK(browser_open_data), vwin);
    vwin->popup = menu;
  }

  GtkWidget *notebook = gtk_notebook_new();
  gtk_notebook_set_scrollable(GTK_NOTEBOOK(notebook), TRUE);
  gtk_box_pack_start(GTK_BOX(box), notebook, TRUE, TRUE, 0);
  std::vector<GtkWidget *> lists;
  for (const FileCollection &c : list) {
    GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    files_vbox(vwin, page);
    // files_vbox leaves the new page's list box in vwin->listbox, where the next page will replace
    // it, so it is taken from there at once.
    GtkWidget *lb = vwin->listbox;
    // The page gets its own copy, so that clearing or rebuilding the shared lists leaves no
    // dangling pointer in an open browser.
    auto *copy = new FileCollection(c);
    copy->list = lb;
    g_object_set_data_full(G_OBJECT(lb), "collection", copy, free_collection_copy);
    g_object_set_data(G_OBJECT(page), "listbox", lb);
    g_signal_connect(lb, "key-press-event", G_CALLBACK(enter_opens_file), vwin);
    if (menu != nullptr) {
      g_signal_connect(lb, "button-press-event", G_CALLBACK(popup_menu_handler), menu);
    }
    // Shown before the page is selected further down, because a notebook does not switch to a
    // hidden page.
    gtk_widget_show(page);
    GtkWidget *tab = gtk_label_new(c.title.c_str());
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), page, tab);
    lists.push_back(lb);
  }
  if (list.size() > 5) {
    gtk_notebook_popup_enable(GTK_NOTEBOOK(notebook));
  }

  // Filling works on vwin->listbox, so each list is made the current one in turn. A page whose
  // file cannot be read is reported and stays in the notebook.
  for (GtkWidget *lb : lists) {
    vwin->listbox = lb;
    int err = populate_filelist(vwin, current_collection(vwin));
    if (err) {
      fprintf(stderr, "%s: descriptions gave error %d\n", current_collection(vwin)->path.c_str(),
              err);
    }
  }

  const char *remembered = kind == COLL_DATA ? get_datapage() : get_scriptpage();
  int current = 0;
  for (size_t i = 0; i < list.size(); i++) {
    // There is no early exit, so among equal titles the last one wins; with no match the first
    // page is shown.
    if (remembered != nullptr && list[i].title == remembered) {
      current = static_cast<int>(i);
    }
  }
  gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), current);
  // Connected after the page is set, so the handler does not run for it and vwin->listbox is set
  // by hand below. The lists vector has the order of the pages, so one index fits both.
  g_signal_connect(notebook, "switch-page", G_CALLBACK(switch_files_page), vwin);
  vwin->listbox = lists[static_cast<size_t>(current)];
  gtk_widget_show(notebook);
  return 0;
}

void browser_open_data(GtkWidget *, ViewerWindow *vwin) {
  FileCollection *c = current_collection(vwin);
  std::string name = selected_name(vwin);
  if (c == nullptr || name.empty()) {
    return;
  }
  std::string path = row_file(*c, name, ".vmd");
  if (set_tryfile(path.c_str()) != 0) {
    errbox_printf(_("Couldn't open %s: the name is too long"), path.c_str());
    return;
  }
  // The page is remembered once the name has been accepted, so that build_files_notebook opens on
  // it next time.
  set_datapage(c->title.c_str());
  verify_open_data(nullptr, 0, FALSE);
}

void browser_open_ps(GtkWidget *, ViewerWindow *vwin) {
  FileCollection *c = current_collection(vwin);
  std::string name = selected_name(vwin);
  if (c == nullptr || name.empty()) {
    return;
  }
  std::string path = row_file(*c, name, ".inp");
  // Checked before copying, as a shortened name could point to another file; >= leaves room for
  // the terminating zero.
  if (path.size() >= sizeof scriptfile) {
    errbox_printf(_("Couldn't open %s: the name is too long"), path.c_str());
    return;
  }
  g_strlcpy(scriptfile, path.c_str(), sizeof scriptfile);
  set_scriptpage(c->title.c_str());
  // The browser closes only once the script is shown, so a file that cannot
  // be read leaves the user where they were.
  if (view_script(scriptfile, 0, ROLE_SCRIPT_VIEW) != nullptr) {
    gtk_widget_destroy(vwin->window);
  }
}

void show_datafile_info(GtkWidget *, ViewerWindow *vwin) {
  FileCollection *c = current_collection(vwin);
  std::string name = selected_name(vwin);
  if (c == nullptr || name.empty()) {
    return;
  }
  std::string path = row_file(*c, name, ".vmd");
  int err = 0;
  char *desc = vemzo_get_vmd_description(path.c_str(), &err);
  if (err) {
    g_free(desc);
    gui_errmsg(err);
    return;
  }
  // Null without an error means the file was read but has no description, so this is a notice and
  // not a failure.
  if (desc == nullptr) {
    infobox_printf(_("%s holds no description"), name.c_str());
    return;
  }
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  if (prn == nullptr) {
    g_free(desc);
    gui_errmsg(err);
    return;
  }
  pputs(prn, desc);
  g_free(desc);
  char *title = g_strdup_printf("vemzo: %s", _("data info"));
  view_buffer(prn, 80, 320, title, ROLE_INFO, nullptr);
  g_free(title);
}

gboolean enter_opens_file(GtkWidget *, GdkEventKey *event, ViewerWindow *vwin) {
  // Combinations with Ctrl or Alt are passed on, so that a plain "o" opens a file but Ctrl+O does
  // not.
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) {
    return FALSE;
  }
  guint k = event->keyval;
  if (k == GDK_KEY_Return || k == GDK_KEY_KP_Enter || k == GDK_KEY_o) {
    if (vwin->role == ROLE_DATA_FILES) {
      browser_open_data(nullptr, vwin);
    } else {
      browser_open_ps(nullptr, vwin);
    }
    // TRUE stops the key here, so the list does not act on Enter a second time.
    return TRUE;
  }
  return FALSE;
}

// The other functions find their collection and selected row through vwin->listbox, so it has to
// follow the visible page. The list box is read from the page that is about to be shown.
void switch_files_page(GtkNotebook *, GtkWidget *page, guint, ViewerWindow *vwin) {
  auto *lb = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(page), "listbox"));
  if (lb != nullptr) {
    vwin->listbox = lb;
  }
}
