// The recent-file lists and the numbered items of the recent data files in
// the File menu, which reopen the file when chosen.
#include "core/filelists.h"

#include <array>
#include <cstring>
#include <string>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include "core/dataopen.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "windows/viewer_menus.h"
#include "windows/viewers.h"

namespace {

constexpr int N_LISTS = 5;
constexpr size_t MAXPATH = FILE_LIST_PATHLEN - 1;

// Most recent first; used entries first, "" for an empty slot.
std::array<std::array<std::string, FILE_LIST_SLOTS>, N_LISTS> lists;
std::array<guint, FILE_LIST_SLOTS> data_ids{};

const char *const data_menu_path = "/menubar/File/OpenDataMenu/RecentData";

bool valid_type(int type) {
  return type >= 0 && type < N_LISTS;
}

// The UTF-8 form of a name, or false when it has none.
bool utf8_form(const char *s, std::string &out) {
  if (g_utf8_validate(s, -1, nullptr)) {
    out = s;
    return true;
  }
  char *u = g_filename_to_utf8(s, -1, nullptr, nullptr, nullptr);
  if (u == nullptr) {
    return false;
  }
  out = u;
  g_free(u);
  return true;
}

void remove_data_menu_items() {
  if (mdata == nullptr || mdata->ui == nullptr) {
    return;
  }
  for (guint &id : data_ids) {
    if (id != 0) {
      gtk_ui_manager_remove_ui(mdata->ui, id);
      id = 0;
    }
  }
}

void open_recent_data_callback(GtkAction *action, gpointer) {
  int i = 0;
  if (sscanf(gtk_action_get_name(action), "Data %d", &i) != 1 || i < 0 || i >= FILE_LIST_SLOTS) {
    return;
  }
  // A copy: opening the file moves the entries.
  std::string path = lists[FILE_LIST_DATA][i];
  if (path.empty()) {
    return;
  }
  set_tryfile(path.c_str());
  verify_open_data(nullptr, 0, FALSE);
}

void build_data_menu() {
  if (mdata == nullptr || mdata->ui == nullptr ||
      gtk_ui_manager_get_widget(mdata->ui, "/menubar/File/OpenDataMenu") == nullptr) {
    return;
  }
  int shown = 0;
  for (int i = 0; i < FILE_LIST_SLOTS; i++) {
    std::string &entry = lists[FILE_LIST_DATA][i];
    if (entry.empty()) {
      break;
    }
    if (!g_utf8_validate(entry.c_str(), -1, nullptr)) {
      fprintf(stderr, "%s %d: got corrupted filename\n", data_menu_path, i);
      entry.clear();
      continue;
    }
    char *aname = g_strdup_printf("Data %d", i);
    char *base = g_path_get_basename(entry.c_str());
    // Underscores in file names are not mnemonics.
    char **parts = g_strsplit(base, "_", -1);
    char *esc = g_strjoinv("__", parts);
    g_strfreev(parts);
    char *label = g_strdup_printf("%d. %s", ++shown, esc);
    GtkActionEntry ae = {aname,   nullptr,       label,
                         nullptr, entry.c_str(), G_CALLBACK(open_recent_data_callback)};
    data_ids[i] = vwin_menu_add_item_unique(mdata, aname, data_menu_path, &ae);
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
  char *c = g_canonicalize_filename(path, nullptr);
  std::string out = c;
  g_free(c);
  return out;
}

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

const char *filelist_entry(int type, int i) {
  if (!valid_type(type) || i < 0 || i >= FILE_LIST_SLOTS) {
    return "";
  }
  return lists[type][i].c_str();
}

void clear_file_lists(void) {
  if (mdata != nullptr) {
    remove_data_menu_items();
  }
  for (auto &l : lists) {
    for (auto &s : l) {
      s.clear();
    }
  }
}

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
  auto &l = lists[type];
  int found = -1;
  for (int i = 0; i < FILE_LIST_SLOTS; i++) {
    if (filelist_names_match(l[i].c_str(), abs.c_str())) {
      found = i;
      break;
    }
  }
  if (found == 0) {
    return;
  }
  if (type == FILE_LIST_DATA) {
    remove_data_menu_items();
  }
  int from = found;
  if (from < 0) {
    from = FILE_LIST_SLOTS - 1;
    for (int i = 1; i < FILE_LIST_SLOTS; i++) {
      if (l[i].empty()) {
        from = i;
        break;
      }
    }
    l[from] = abs;
  }
  std::string moved = std::move(l[from]);
  for (int i = from; i > 0; i--) {
    l[i] = std::move(l[i - 1]);
  }
  l[0] = std::move(moved);
  if (type == FILE_LIST_DATA) {
    build_data_menu();
  }
}

int delete_from_filelist(int type, const char *path) {
  if (!valid_type(type) || path == nullptr) {
    return 0;
  }
  auto &l = lists[type];
  int found = -1;
  for (int i = 0; i < FILE_LIST_SLOTS; i++) {
    if (filelist_names_match(l[i].c_str(), path)) {
      found = i;
    }
  }
  if (found < 0) {
    return 0;
  }
  if (type == FILE_LIST_DATA) {
    remove_data_menu_items();
  }
  for (int i = found; i < FILE_LIST_SLOTS - 1; i++) {
    l[i] = std::move(l[i + 1]);
  }
  l[FILE_LIST_SLOTS - 1].clear();
  if (type == FILE_LIST_DATA) {
    build_data_menu();
  }
  return 1;
}
