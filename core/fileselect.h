// Every file and folder chooser of the GUI program: the action decides the
// dialog, its filters, start folder and suggested name, and what receives the
// chosen path.
#pragma once

#include <string>

#include <gtk/gtk.h>

// What the data pointer of a chooser call is.
enum FileChooserSource {
  FC_SRC_NONE = 0,   // nothing
  FC_SRC_PRN = 1,    // a PrintBuffer whose text is saved
  FC_SRC_VIEWER = 2, // a ViewerWindow: parent, preselected script filter, text saved
  FC_SRC_OTHER = 3,  // data for the action's handler
  FC_SRC_RESULT = 4  // an int receiving -1 (cancelled), 11 (unreadable) or the handler's result
};

// Chooser actions; below FC_SAVE_DATA they open files, from it on they save
// files or pick folders.
enum FileChooserAction {
  FC_OPEN_DATA = 302,
  FC_OPEN_RATS_DB,
  FC_OPEN_PCGIVE_DB,
  FC_OPEN_SCRIPT,
  FC_APPEND_DATA,
  FC_OPEN_SESSION,
  FC_OPEN_MARKERS,
  FC_OPEN_LABELS,
  FC_OPEN_PLOT_BARS,
  FC_EDIT_PACKAGE,
  FC_OPEN_SPEC,
  FC_OPEN_ANY,
  FC_UPLOAD_PACKAGE = 315,
  FC_INSTALL_PACKAGE,
  FC_SAVE_FIRST_ACTION = 317,
  FC_SAVE_DATA = 318,
  FC_SAVE_DATA_AS,
  FC_SAVE_DATA_COPY,
  FC_EXPORT_OCTAVE,
  FC_EXPORT_R,
  FC_EXPORT_CSV,
  FC_EXPORT_DAT,
  FC_EXPORT_STATA,
  FC_EXPORT_JMULTI,
  FC_EXPORT_DB,
  FC_SAVE_SELECTION,
  FC_SAVE_BINARY_DATA,
  FC_COPY_CSV = 330, // the CSV options asked for a copy to the clipboard
  FC_SAVE_TEX = 332,
  FC_SAVE_RTF,
  FC_SAVE_FILE_VIEW,
  FC_SAVE_SCRIPT,
  FC_SAVE_OUTPUT_TEXT,
  FC_SAVE_SESSION,
  FC_SAVE_GRAPH,
  FC_SAVE_GRAPHIC,
  FC_SAVE_GNUPLOT,
  FC_SAVE_R,
  FC_SAVE_OX,
  FC_SAVE_OCTAVE,
  FC_SAVE_PYTHON,
  FC_SAVE_STATA,
  FC_SAVE_JULIA,
  FC_SAVE_DYNARE,
  FC_SAVE_LPSOLVE,
  FC_SAVE_SPEC_TEXT,
  FC_SAVE_X13_SPEC,
  FC_SAVE_HELP_TEXT,
  FC_SAVE_TEXT,
  FC_SAVE_SESSION_CMDS,
  FC_SAVE_PACKAGE,
  FC_SAVE_PACKAGE_SCRIPT,
  FC_SAVE_BOOTSTRAP_DATA,
  FC_SAVE_MARKERS,
  FC_SAVE_LABELS,
  FC_SAVE_PACKAGE_SPEC,
  FC_SAVE_PACKAGE_ZIP,
  FC_SAVE_GEOJSON,
  FC_WRITE_GEOJSON,
  FC_SET_PROGRAM_PATH = 365,
  FC_SET_DIR_PATH,
  FC_SET_WORKDIR,
  FC_SET_PACKAGE_DIR,
  FC_SET_DB_DIR,
  FC_SET_HOSTS_FILE,
  FC_SELECT_PDF
};

// Runs the chooser of the action modally and, on accept, its handler. The
// parent is the viewer's toplevel for FC_SRC_VIEWER, else the main window.
void file_selector(int action, int source, gpointer data);
void file_selector_with_parent(int action, int source, gpointer data, GtkWidget *parent);
// Source FC_SRC_NONE, starting in startdir.
void file_selector_with_startdir(int action, const char *startdir, GtkWidget *parent);

// The body of the three above; parent NULL means the main window, startdir
// NULL the action's own start folder. Returns -1 when cancelled (or no path
// was chosen), 11 when the chosen file of an open action cannot be read, else
// the handler's result (0 for handlers without one). An action whose handler
// the program does not have yet is refused with a message naming it before
// any dialog shows (result 1).
int gtk_file_selector(int action, int source, gpointer data, GtkWidget *parent,
                      const char *startdir);

// The default extension of the action (".inp", ".vmd", ...), or NULL.
const char *get_extension_for_action(int action, gpointer data);

// The name a save action writes: path with ext appended unless it ends in it
// already; for ".txt" and ".plt" a last component with a dot followed by
// something other than an integer keeps its own extension ("table.csv" stays,
// "table.2" gains ".txt"). ext NULL or "" leaves path as it is.
std::string filesel_final_name(const char *path, const char *ext);

// The start folder of the action, slash-terminated, into buf of len bytes:
// the "functions" folder of the dot directory for FC_SAVE_PACKAGE (buf
// emptied when it cannot be made or written to), the working directory
// otherwise.
void get_default_dir_for_action(char *buf, size_t len, int action);

// Row of the data filter accepted last in an open-data chooser (0 at start).
int get_open_filter_index(void);
