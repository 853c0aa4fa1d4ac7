// Database windows: the series list of a native, RATS, PcGive or server database, its
// toolbar, codebook and deletion of series, the description line of a native index, the
// local databases list and the drag of selected series onto the main window.
#pragma once

#include <string>
#include <vector>

#include <gtk/gtk.h>

struct ViewerWindow;

// ---- Native index text (no windows) ----------------------------------------------------

// One series entry of a native index as the series list shows it.
struct DbIndexRow {
  std::string name;
  std::string descrip;
  std::string info; // the information line, trailing white space removed
  int offset = 0;   // byte offset in the ".bin": 4 times the observations before it
  int nobs = 0;
};

// What reading an index gave: the rows listed and, when the listing stopped on a fault,
// the message the user is shown (empty when the whole index was read).
struct DbIndexListing {
  std::vector<DbIndexRow> rows;
  std::string error;
};

// Reads the text of a native index (local: running offsets, lines of at most 511
// characters each ending in a newline; server, local false: offsets of 4 times each
// entry's own count and no line-length check). Lines beginning with "#" are comments.
// An entry whose information line is rejected is listed and ends the listing with
// "Database parse error at variable '%s'"; a line without its newline within 511
// characters ends it with "Database index line is too long: max is 511 characters".
DbIndexListing parse_db_index_text(const std::string &text, bool local);

// Checks an information line ("Q 1990:1 - 2019:4 n = 120"): a frequency letter among
// A B D M Q S U, first and last observations beginning with a digit, and a count.
// true when valid; *nobs (may be NULL) receives the count.
bool check_serinfo(const char *info, int *nobs);

// The "Observations" text of a RATS or PcGive series: "%c  %s - %s  n = %d" with the
// frequency character ('Q' 4, 'M' 12, 'B' 5, 'S' 6, 'D' 7, 'W' 52, else '1').
std::string foreign_series_info(int pd, const char *stobs, const char *endobs, int nobs);

// ---- The local databases list -----------------------------------------------------------

// A described native database found in a folder.
struct DbFileEntry {
  std::string name;    // file name without ".bin"
  std::string descrip; // the index's description
  std::string folder;
};

// The described native databases of one folder (".bin" in any letter case).
std::vector<DbFileEntry> read_db_files_in_dir(const char *folder);

// Drops later entries of a name already listed; when the later one's ".bin" is newer
// (both examined), the earlier entry takes its folder. Diagnostics go to standard error.
// The result is sorted by name.
std::vector<DbFileEntry> merge_db_duplicates(std::vector<DbFileEntry> entries);

// ---- Windows -----------------------------------------------------------------------------

// Opens or raises the series window of a database: role 386 native (path with or without
// ".bin"), 387 RATS, 388 PcGive (with or without ".bn7"), 389 server (index_text, the
// fetched index, required). list_button asks for the "List databases" button. 0 on
// success, 1 after a failure that was reported.
int make_db_index_window(int role, const char *path, const char *index_text, int list_button);

// File-chooser handlers: make_db_index_window with 387 or 388.
void open_rats_window(const char *path);
void open_bn7_window(const char *path);

// "List series" of the local databases browser (role 379): opens the selected database,
// then closes the browser.
void open_db_index(GtkWidget *w, ViewerWindow *browser);

// "List series" of the server databases browser (role 380): fetches the selected
// database's index and opens its window.
void open_remote_db_index(GtkWidget *w, ViewerWindow *browser);

// Fills the local databases list (role 379) from the database folders; *count (may be
// NULL) receives the number of rows. 0, or 1 after "No database files found".
int populate_dbfilelist(ViewerWindow *vwin, int *count);

// Appends the described databases of folder to the list of role 379 ("No database files
// found" when there are none).
void set_db_dir_callback(ViewerWindow *vwin, const char *folder);

// Toolbar handlers: choose another database folder; open the local databases browser;
// delete the selected series; show the codebook.
void alt_db_dir(GtkWidget *w, ViewerWindow *vwin);
void db_show_index(GtkWidget *w, ViewerWindow *vwin);
void db_delete_callback(GtkWidget *w, ViewerWindow *vwin);
void db_view_codebook(GtkWidget *w, ViewerWindow *vwin);

// After series were deleted from the current database by command: the native window
// showing it reads its index again.
void sync_db_windows(void);

// Makes the window's list a drag source for vemzo_drag_targets[target].
void db_drag_connect(ViewerWindow *vwin, int target);

// The database window a drag started from, until the drop takes it (NULL otherwise).
extern ViewerWindow *vwin_drag_src;

// The codebook beside a database file name (without extension): name.cb, else name.pdf
// (*pdf set), else "" when neither can be opened.
std::string db_codebook_path(const char *fname, bool *pdf);
