// The collections of sample data files and example scripts found at run time
// (folders with a descriptions file), the descriptions-file format, and the
// notebook pages of the data-files and example-scripts browsers.
#pragma once

#include <string>
#include <vector>

#include <gtk/gtk.h>

struct ViewerWindow;

// Kinds of collection (index into the collection lists).
enum CollectionKind { COLL_UNDECIDED = -1, COLL_DATA = 0, COLL_SCRIPTS = 1 };

// Places searched by seek_file_collections.
enum CollectionPlace {
  PLACE_DATA = 0,    // the folder's sub-folder "data"
  PLACE_SCRIPTS = 3, // the folder's sub-folder "scripts"
  PLACE_FOLDER = 4   // the folder itself
};

// The descriptions file of a script collection: this prefix and
// "descriptions" ("vs_descriptions"). Data collections use any other name
// ending in "descriptions", usually "descriptions" itself.
#define SCRIPT_COLLECTION_PREFIX "vs_"

// One collection folder.
struct FileCollection {
  std::string path;     // the collection folder
  std::string descfile; // the name of its descriptions file
  std::string title;    // the notebook tab (at most 23 bytes when read from the file)
  int kind = COLL_UNDECIDED;
  GtkWidget *list = nullptr; // the tree view of its notebook page (not owned)
};

// ---- The descriptions file ---------------------------------------------------

// The collection title a first line gives: after trimming white space it must
// be "#", optional blanks, then text up to the first colon (at most 23 bytes,
// cut there; a line without a colon gives its first 23 bytes). Returns false
// (title cleared) for a line of another form or an empty title.
bool parse_collection_title(const char *line, std::string &title);

// One file line: after optional blanks, "name","summary" or
// "name","summary","third" (double-quoted, single commas, no blanks between;
// name at most 23 bytes without a path separator, summary 79 and third 63,
// both cut at a character boundary). Returns the number of fields
// (2 or 3), or 0 for a comment ("#...") or a line of another form.
int parse_description_line(const char *line, std::string &name, std::string &summary,
                           std::string &third);

// The name shown for a file: a name holding ".tar.gz" is cut at "_data"
// when present, else at ".tar.gz"; otherwise a final ".vmd", ".inp", ".bin",
// ".vpk", ".bn7" or ".zip" is removed in place. Any other name is unchanged.
// Returns s.
char *strip_extension(char *s);
std::string strip_extension(const std::string &s);

// folder joined with file by the platform's separator ("%s%s" when folder
// already ends with one; a final "." of folder is dropped first). A new
// string.
std::string full_path(const std::string &folder, const std::string &file);

// ---- Finding collections -------------------------------------------------------

// Searches one place (CollectionPlace) under folder and appends the
// collections found to the lists; returns how many were added. Entries named
// "..", or whose names contain ".inp", ".vmd", ".vemzo" or ".hdr", are not
// searched. *err becomes 12 when memory runs out; a place that cannot be
// opened adds nothing.
int seek_file_collections(const char *folder, int where, int *err);

// Order of collections: "Vemzo" first, the others by the bytes of their titles.
// A qsort-style result.
int compare_colls(const FileCollection *a, const FileCollection *b);

// Builds the lists when they are not built (the installation, the dot
// directory, the working folder and the default working folder, each sorted by
// compare_colls). Returns the number of collections of the kind; when none
// was found the library's error message is set ("file_collections: no data
// files found" or "... no script files found" unless one was pending) and 0
// is returned. A kind found empty does not stop the other kind from being
// listed, and a later call after destroy_file_collections searches again.
int build_file_collections(int kind);

// The collections of a kind in display order (after build_file_collections);
// borrowed, valid until destroy_file_collections.
const std::vector<FileCollection> &file_collections(int kind);

// Forgets the collections found and any failure to find them, so that the
// next browser searches again (a collection installed meanwhile is found).
void destroy_file_collections(void);

// ---- Browser pages ---------------------------------------------------------------

// Fills the viewer's current list from c's descriptions file. 0, 11 when the
// file cannot be opened, 2 when a field is not valid UTF-8 (the rows before it
// stay). When the last file line had two fields the third column is hidden.
// The first row is selected.
int read_file_descriptions(ViewerWindow *vwin, FileCollection *c);

// Puts the collection notebook of a data-files (375) or example-scripts (376)
// browser into box and fills its pages; the remembered page is made current.
// Returns 0, or non-zero when there is no collection to show (the message has
// been shown; the caller destroys the window).
int build_files_notebook(ViewerWindow *vwin, GtkWidget *box);

// The collection of the viewer's current page, or NULL.
FileCollection *current_collection(ViewerWindow *vwin);

// Open and Info of the browsers: opens the selected data file (the browser
// stays), or the selected script read-only in a script window (the browser
// closes); shows the description stored in the selected data file.
void browser_open_data(GtkWidget *w, ViewerWindow *vwin);
void browser_open_ps(GtkWidget *w, ViewerWindow *vwin);
void show_datafile_info(GtkWidget *w, ViewerWindow *vwin);

// "key-press-event" of a page's list: Return or "o" opens the selected file.
gboolean enter_opens_file(GtkWidget *w, GdkEventKey *event, ViewerWindow *vwin);

// "switch-page" of the notebook: the page's list becomes the viewer's list.
void switch_files_page(GtkNotebook *notebook, GtkWidget *page, guint pgnum, ViewerWindow *vwin);
