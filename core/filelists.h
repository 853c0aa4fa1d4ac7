// The recent-file lists: the six files of each kind used last, most recent
// first, and the six working directories used last.
#pragma once

#include <string>
#include <vector>

#include <glib.h>

enum FileListType {
  FILE_LIST_DATA = 0,
  FILE_LIST_SESSION = 1,
  FILE_LIST_SCRIPT = 2,
  FILE_LIST_PACKAGE = 3,
  FILE_LIST_WDIR = 4
};

constexpr int FILE_LIST_SLOTS = 6;
// Bytes of a caller's buffer that receives a listed path (copy_back).
constexpr int FILE_LIST_PATHLEN = 260;

// Puts path at the top of the list (moving it there when listed already,
// else dropping the oldest entry when all six are used). The path is made
// absolute against the current directory and normalised first; with
// copy_back non-zero, path (FILE_LIST_PATHLEN bytes) receives that form. A
// path longer than 259 bytes is not listed.
void mkfilelist(int type, char *path, int copy_back);

// Removes path from the list; 1 when it was listed, else 0.
int delete_from_filelist(int type, const char *path);

// Entry i of the list (0: most recent), "" when the slot is empty or out of range.
const char *filelist_entry(int type, int i);

// Empties every list.
void clear_file_lists(void);

// Whether two file names name the same list entry: their absolute,
// normalised forms compared byte for byte (file names on Linux are case
// sensitive). A name that is not valid UTF-8 and cannot be converted from
// the file-name encoding never matches.
bool filelist_names_match(const char *a, const char *b);

// The absolute, normalised form of path (relative names against the current
// directory), "" for NULL or "".
std::string filelist_absolute_path(const char *path);

// Builds the recent-file items of the File menu (data, sessions, scripts,
// packages) once the main window's menus exist. An entry that is not valid
// UTF-8 is reported on standard error and dropped.
void add_files_to_menus(void);

// The recent working folders, most recent first; the list points into the
// lists' own strings (the caller frees the list, not the strings).
GList *get_working_dir_list(void);

// Fills every list from the recent-file lines of the configuration file
// ("recent_data_files0 /path", ...), emptying them first: each line that
// begins with a section name gives the next free slot of its list (its slot
// digit is not used); lines of a full list, lines without a digit, a blank and
// a path, and paths with no UTF-8 form or longer than 259 bytes are skipped.
// Returns 1 when at least one entry was read, else 0.
int rc_read_file_lists(const std::vector<std::string> &lines);

// The recent-file lines the configuration file gets: the lists in their
// order, each used slot as section name, slot number, blank and path.
std::vector<std::string> rc_save_file_lists(void);
