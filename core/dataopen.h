// Opening data files into the dataset in use and registering new data with
// the main window: the data status bits and the registration flags.
#pragma once

#include <gtk/gtk.h>

// Bits of data_status (0: no data).
enum DataStatus {
  DATA_LOADED = 0x1,
  DATA_SAMPLE_FILE = 0x2,    // the file lies under the installation's data folder
  DATA_USER_FILE = 0x4,      // a user's file
  DATA_IMPORTED = 0x8,       // read from a non-native format
  DATA_NOT_FROM_FILE = 0x10, // made in the program (new, pasted, appended)
  DATA_MODIFIED = 0x20,      // unsaved changes
  DATA_GZIPPED = 0x40,       // the file is gzip-compressed
  DATA_SESSION = 0x80        // the dataset belongs to a session file
};

// Flags of register_data and real_register_data.
enum DataRegisterFlags {
  REG_OPENED = 0x1,     // read from a file
  REG_BY_COMMAND = 0x2, // opened by a command line or script (focus stays)
  REG_SESSION = 0x4,    // read from a session file
  REG_MODIFIED = 0x8,   // the dataset was changed
  REG_NEW = 0x10,       // a new dataset not read from a file
  REG_PASTED = 0x20,    // pasted from the clipboard
  REG_NO_FOCUS = 0x40   // the series list does not take the focus
};

// Series count at the last registration.
extern int orig_vars;

// The question before loaded data are replaced by a file's ("vemzo: open
// data" over parent); an AnswerCode.
int ask_replace_data(GtkWidget *parent);

// Asks before the loaded data are replaced (or, with check_append, whether
// to replace or append), then do_open_data on the pending file. append
// non-zero appends. Returns 0 when refused, locked or failed.
int verify_open_data(GtkWidget *parent, int append, gboolean check_append);

// Reads the pending file into the dataset (append non-zero: appends to it)
// through the core library's reader for its type and registers the data.
// The read runs on a worker thread while the main loop goes on (the main
// window insensitive, a progress window after a second); the function
// returns once the data are in.
// parent (may be NULL) is a browser window closed on success. 1 when the
// data were opened, 0 otherwise: the user cancelled a question, or the
// reason has been shown; the loaded data then stay and the series list
// shows them as they are. An append that leaves a warning registers the
// changed data, then shows the warning.
int do_open_data(GtkWidget *parent, int append);

// Registers data read from fname of type ftype (imported: not native;
// append: added to the loaded data); parent is where questions about the
// data go (NULL: the main window).
void finalize_data_open(const char *fname, int ftype, int imported, int append,
                        const int *import_info, GtkWidget *parent);

// Updates data_status and the main window for new or changed data: the
// series list, and the "open" line for data read from a file. fname (may be
// NULL: datafile) is the file the data came from; import_info (may be NULL)
// the count-first list {3, sheet, column offset, row offset}.
void real_register_data(int flags, const char *fname, const int *import_info);
void register_data(int flags);
void register_startup_data(const char *fname);

// The "open" command for the data just opened (fname NULL: datafile), with
// the sheet and offsets of a spreadsheet import, as the command log gets it.
// A new string (g_free); NULL for a name no command line can hold.
char *data_opening_command(const char *fname, const int *import_info);

// Writes that command to the command log.
void gui_record_data_opening(const char *fname, const int *import_info);

// Sets DATA_MODIFIED (and marks an open session changed).
void mark_dataset_as_modified(void);

// Non-zero while do_open_data waits for a file to be read on its worker
// thread (a second open is then refused with a message).
int data_read_in_progress(void);

// The window that shows a read going on for more than a second, while it
// is shown; else NULL.
GtkWidget *data_read_progress_window(void);

// Tests slow every read down by ms milliseconds (0: no pause), on the
// worker thread.
void set_data_read_test_pause(int ms);
