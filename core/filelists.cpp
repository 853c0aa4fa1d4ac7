// The recent-file lists, their numbered items in the File menu (which reopen
// the file when chosen) and their lines in the configuration file.
#include "core/filelists.h"

#include <array>
#include <cstring>
#include <string>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/errors.h>
#include <vemzo/paths.h>

#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "models/session.h"
#include "windows/viewer_menus.h"
#include "windows/viewers.h"

namespace {

// Lists 0 to 3 have a File menu item set and list 4, the working folders, has none, so a type
// below N_MENU_LISTS can index both the lists and the menu tables.
constexpr int N_LISTS = 5;
constexpr int N_MENU_LISTS = 4; // the working folders have no menu
// Longest path in bytes that still fits a FILE_LIST_PATHLEN buffer with its terminating zero.
constexpr size_t MAXPATH = FILE_LIST_PATHLEN - 1;

// Most recent first; used entries first, "" for an empty slot. Built on first use: the
// settings' static defaults clear the lists before this file's own statics may exist.
using FileLists = std::array<std::array<std::string, FILE_LIST_SLOTS>, N_LISTS>;
FileLists &file_lists(void) {
  static FileLists lists;
  return lists;
}
// Merge ids of the menu items, per list and slot.
std::array<std::array<guint, FILE_LIST_SLOTS>, N_MENU_LISTS> menu_ids{};

struct ListMenu {
  const char *path;   // where the items go
  const char *prefix; // their action names: prefix, blank, slot
};

// Indexed by list type, so the row order must agree with the FILE_LIST_ constants and with
// file_sections. A prefix must be a single word of at most 15 characters, because the action name
// is parsed back with "%15s %d".
const ListMenu list_menus[N_MENU_LISTS] = {
    {"/menubar/File/OpenDataMenu/RecentData", "Data"},
    {"/menubar/File/SessionFiles/RecentSessions", "Session"},
    {"/menubar/File/ScriptFiles/RecentScripts", "Script"},
    {"/menubar/File/Packages/RecentVpks", "Vpk"},
};

// The configuration file's section names, by list.
const char *const file_sections[N_LISTS] = {"recent_data_files", "recent_session_files",
                                            "recent_script_files", "recent_vpk_files",
                                            "recent_working_dirs"};

bool valid_type(int type) {
  return type >= 0 && type < N_LISTS;
}

bool has_menu(int type) {
  return type >= 0 && type < N_MENU_LISTS;
}

// The UTF-8 form of a name, or false when it has none.
bool utf8_form(const char *s, std::string &out) {
  if (g_utf8_validate(s, -1, nullptr)) {
    out = s;
    return true;
  }
  // Not valid UTF-8, so the name is taken to be in GLib's file name encoding. The result is a new
  // string to be freed; on failure out stays untouched.
  char *u = g_filename_to_utf8(s, -1, nullptr, nullptr, nullptr);
  if (u == nullptr) {
    return false;
  }
  out = u;
  g_free(u);
  return true;
}

// The lists can be cleared or filled before the main window has its menus; the menu functions then
// do nothing, and add_files_to_menus catches up later.
bool menus_exist() {
  return mdata != nullptr && mdata->ui != nullptr;
}

// Must run before build_menu for the same list: build_menu overwrites the merge ids, and an item
// whose id is lost could no longer be removed.
void remove_menu_items(int type) {
  if (!has_menu(type) || !menus_exist()) {
    return;
  }
  for (guint &id : menu_ids[type]) {
    if (id != 0) {
      gtk_ui_manager_remove_ui(mdata->ui, id);
      id = 0;
    }
  }
}

// Shared callback of all the recent-file items. The action name alone tells which entry was
// chosen: "Data 2" gives the word "Data", hence row 0 of list_menus, and slot 2.
void open_file_from_filelist(GtkAction *action, gpointer) {
  char word[16] = "";
  int i = 0;
  if (sscanf(gtk_action_get_name(action), "%15s %d", word, &i) != 2 || i < 0 ||
      i >= FILE_LIST_SLOTS) {
    return;
  }
  int type = -1;
  for (int t = 0; t < N_MENU_LISTS; t++) {
    if (strcmp(word, list_menus[t].prefix) == 0) {
      type = t;
    }
  }
  if (type < 0) {
    return;
  }
  // A copy: opening the file moves the entries.
  std::string path = file_lists()[type][i];
  if (path.empty()) {
    return;
  }
  if (type == FILE_LIST_PACKAGE) {
    not_available_yet(_("Editing a function package"));
    return;
  }
  // A file that has gone since it was listed leaves the list at once, so
  // that the menu does not offer it again.
  if (vemzo_test_fopen(path.c_str(), "r") != 0) {
    delete_from_filelist(type, path.c_str());
    file_read_errbox(path.c_str());
    return;
  }
  if (type == FILE_LIST_DATA) {
    set_tryfile(path.c_str());
    verify_open_data(nullptr, 0, FALSE);
  } else if (type == FILE_LIST_SESSION) {
    set_tryfile(path.c_str());
    verify_open_session();
  } else if (type == FILE_LIST_SCRIPT) {
    set_tryfile(path.c_str());
    if (do_open_script(ROLE_SCRIPT_EDITOR)) {
      // mkfilelist takes a writable buffer, hence the copy. It moves the script to the front once
      // it has been opened.
      char buf[FILE_LIST_PATHLEN];
      g_strlcpy(buf, path.c_str(), sizeof buf);
      mkfilelist(FILE_LIST_SCRIPT, buf, 0);
    }
  }
}

void build_menu(int type) {
  if (!has_menu(type) || !menus_exist()) {
    return;
  }
  const ListMenu &m = list_menus[type];
  // The path up to its last slash, such as "/menubar/File/OpenDataMenu". If the UI has no such
  // menu yet, no items are added.
  std::string parent(m.path, strrchr(m.path, '/'));
  if (gtk_ui_manager_get_widget(mdata->ui, parent.c_str()) == nullptr) {
    return;
  }
  int shown = 0;
  for (int i = 0; i < FILE_LIST_SLOTS; i++) {
    std::string &entry = file_lists()[type][i];
    if (entry.empty()) {
      // Used entries come first, so the first empty slot ends the list.
      break;
    }
    if (!g_utf8_validate(entry.c_str(), -1, nullptr)) {
      fprintf(stderr, "%s %d: got corrupted filename\n", m.path, i);
      entry.clear();
      continue;
    }
    // The action name carries the slot, counted from 0, while the label counts from 1:
    // "my_data.gdt" in slot 0 of the data list gets the action "Data 0" and the label "1.
    // my__data.gdt". The full path becomes the tooltip.
    char *aname = g_strdup_printf("%s %d", m.prefix, i);
    char *base = g_path_get_basename(entry.c_str());
    // Underscores in file names are not mnemonics.
    char **parts = g_strsplit(base, "_", -1);
    char *esc = g_strjoinv("__", parts);
    g_strfreev(parts);
    char *label = g_strdup_printf("%d. %s", ++shown, esc);
    GtkActionEntry ae = {aname,   nullptr,       label,
                         nullptr, entry.c_str(), G_CALLBACK(open_file_from_filelist)};
    menu_ids[type][i] = vwin_menu_add_item_unique(mdata, aname, m.path, &ae);
    g_free(label);
    g_free(esc);
    g_free(base);
    g_free(aname);
  }
}

} // namespace

std::string filelist_absolute_path(const char *path) {
  if (path == nullptr || *path == '\0') {
    return "";
  }
  // Relative names are resolved against the current folder, and "." and ".." are removed. This
  // works on the text alone: symbolic links are not followed and the file need not exist.
  char *c = g_canonicalize_filename(path, nullptr);
  std::string out = c;
  g_free(c);
  return out;
}

// Compares absolute UTF-8 forms, so different spellings of one path can match. An empty name
// matches nothing, not even another empty one, which lets callers scan unused slots without a
// check.
bool filelist_names_match(const char *a, const char *b) {
  if (a == nullptr || b == nullptr || *a == '\0' || *b == '\0') {
    return false;
  }
  std::string ua, ub;
  if (!utf8_form(a, ua) || !utf8_form(b, ub)) {
    return false;
  }
  return filelist_absolute_path(ua.c_str()) == filelist_absolute_path(ub.c_str());
}

// The pointer is borrowed from the list and lasts only until that list changes. A bad type or slot
// gives "", the same as an empty slot.
const char *filelist_entry(int type, int i) {
  if (!valid_type(type) || i < 0 || i >= FILE_LIST_SLOTS) {
    return "";
  }
  return file_lists()[type][i].c_str();
}

void clear_file_lists(void) {
  for (int t = 0; t < N_MENU_LISTS; t++) {
    remove_menu_items(t);
  }
  for (auto &l : file_lists()) {
    for (auto &s : l) {
      s.clear();
    }
  }
}

// Puts path at the front of its list, moving it there if already listed. With copy_back the
// absolute form is written over path, which must then hold FILE_LIST_PATHLEN bytes. A path that is
// too long leaves both the list and path unchanged.
void mkfilelist(int type, char *path, int copy_back) {
  if (!valid_type(type) || path == nullptr || *path == '\0') {
    return;
  }
  std::string abs = filelist_absolute_path(path);
  if (abs.size() > MAXPATH) {
    return;
  }
  if (copy_back) {
    g_strlcpy(path, abs.c_str(), FILE_LIST_PATHLEN);
  }
  auto &l = file_lists()[type];
  int found = -1;
  for (int i = 0; i < FILE_LIST_SLOTS; i++) {
    if (filelist_names_match(l[i].c_str(), abs.c_str())) {
      found = i;
      break;
    }
  }
  // Already in front: order and menu stay as they are.
  if (found == 0) {
    return;
  }
  remove_menu_items(type);
  int from = found;
  if (from < 0) {
    // A new name takes the first free slot from 1 on, or the last slot when the list is full,
    // which drops the oldest entry. Slot 0 needs no test, since the rotation below fills it
    // anyway.
    from = FILE_LIST_SLOTS - 1;
    for (int i = 1; i < FILE_LIST_SLOTS; i++) {
      if (l[i].empty()) {
        from = i;
        break;
      }
    }
    l[from] = abs;
  }
  // Rotates the entry to the front and keeps the order of the others: with A B C D and from = 2, C
  // is set aside, B and A move down one, and the result is C A B D.
  std::string moved = std::move(l[from]);
  for (int i = from; i > 0; i--) {
    l[i] = std::move(l[i - 1]);
  }
  l[0] = std::move(moved);
  build_menu(type);
}

int delete_from_filelist(int type, const char *path) {
  if (!valid_type(type) || path == nullptr) {
    return 0;
  }
  auto &l = file_lists()[type];
  int found = -1;
  for (int i = 0; i < FILE_LIST_SLOTS; i++) {
    if (filelist_names_match(l[i].c_str(), path)) {
      found = i;
    }
  }
  if (found < 0) {
    return 0;
  }
  remove_menu_items(type);
  for (int i = found; i < FILE_LIST_SLOTS - 1; i++) {
    l[i] = std::move(l[i + 1]);
  }
  // The shift leaves the last slot moved from, with unspecified content, so it is emptied
  // explicitly. When the last entry itself is deleted the loop does not run and this does the
  // whole job.
  l[FILE_LIST_SLOTS - 1].clear();
  build_menu(type);
  return 1;
}

void add_files_to_menus(void) {
  for (int t = 0; t < N_MENU_LISTS; t++) {
    remove_menu_items(t);
    build_menu(t);
  }
}

// The strings still belong to the list: the caller frees only the GList itself and must not keep
// it across a change of the working folders.
GList *get_working_dir_list(void) {
  GList *out = nullptr;
  for (const std::string &s : file_lists()[FILE_LIST_WDIR]) {
    if (!s.empty()) {
      out = g_list_append(out, const_cast<char *>(s.c_str()));
    }
  }
  return out;
}

int rc_read_file_lists(const std::vector<std::string> &lines) {
  clear_file_lists();
  int got = 0;
  for (const std::string &raw : lines) {
    char *line = g_strstrip(g_strdup(raw.c_str()));
    for (int t = 0; t < N_LISTS; t++) {
      size_t n = strlen(file_sections[t]);
      if (strncmp(line, file_sections[t], n) != 0) {
        continue;
      }
      // the section name, one slot digit, a blank, then the path
      const char *p = line + n;
      // In "recent_data_files0 /tmp/a" the name is 17 characters long, p[0] is "0" and the path
      // starts at p + 2. The tests stop at the first mismatch, so nothing past the end of a short
      // line is read.
      if (!g_ascii_isdigit(p[0]) || p[1] != ' ' || p[2] == '\0') {
        break;
      }
      std::string path;
      if (!utf8_form(p + 2, path) || path.size() > MAXPATH) {
        break; // never a cut name: it would name another file
      }
      // The digit is not used for placing: entries fill the slots in line order, which leaves no
      // gaps. Once the list is full, further paths are dropped and not counted.
      for (std::string &slot : file_lists()[t]) {
        if (slot.empty()) {
          slot = path;
          got++;
          break;
        }
      }
      break;
    }
    g_free(line);
  }
  add_files_to_menus();
  return got > 0;
}

// Writes the form rc_read_file_lists parses, in slot order, so that reading the lines back
// restores most recent first.
std::vector<std::string> rc_save_file_lists(void) {
  std::vector<std::string> out;
  for (int t = 0; t < N_LISTS; t++) {
    for (int i = 0; i < FILE_LIST_SLOTS; i++) {
      if (!file_lists()[t][i].empty()) {
        out.push_back(std::string(file_sections[t]) + std::to_string(i) + " " + file_lists()[t][i]);
      }
    }
  }
  return out;
}
