// Dataset attributes from the Data menu and the series attributes dialog: renaming series,
// descriptions, observation markers, series labels, the dataset's description, adding and
// removing observations and padding daily data. Each records the equivalent command line
// unless said otherwise.
#pragma once

#include <string>

#include <gtk/gtk.h>

struct PrintBuffer;

// Renames series v to name (the parent takes the message boxes). The same name returns 0 and
// records nothing; a name another series has gives "A series named %s already exists" and 2;
// a name refused by the name check gives its error. On success the data are marked modified
// and "rename v name" recorded. 0 or the error.
int do_rename_variable(int v, const char *name, GtkWidget *parent);

// Runs line through the command layer against the dataset in use (the command's output to
// prn, which may be NULL: dropped), without writing it to the command log. 0, or the error
// code with the core's message set (not shown).
int run_command_line(const std::string &line, PrintBuffer *prn);

// The same and, on success, writes the line to the command log as it stands. 0, or the error code
// with the core's message set (not shown: the caller shows it with gui_errmsg).
int run_and_record_line(const std::string &line, PrintBuffer *prn);

// Records the change of series v's description (desc_changed) or else its display name
// (gname_changed) as a "setinfo" line, the text quoted so that it reads back exactly. 0, or
// the error when the text cannot be written on a command line (shown).
int record_varlabel_change(int v, int desc_changed, int gname_changed);

// "Observation markers...": export or remove the markers the dataset has, or add some from a
// file when it has none.
void markers_callback(void);

// Reads one marker per observation from path; on success marks the data modified and records
// "markers --from-file=...". 0 or the error (shown).
int do_add_markers(const char *path);

// Writes the markers to path (atomically, every write checked); records
// "markers --to-file=...". 2 without markers (nothing written or shown); a failed write shows
// the file error box, returns the error and records nothing. 0 on success.
int do_save_markers(const char *path);

// "Variable labels...": export or remove the series labels, or add some from a file.
void labels_callback(void);

// Reads series labels from path; on success records "labels --from-file=...", refreshes the
// series list and marks the data modified. 0 or the error (shown).
int do_add_labels(const char *path);

// Writes the series labels to path atomically; a failure shows the file error box, returns
// the error and records nothing; success records "labels --to-file=...". 0 or the error.
int do_save_labels(const char *path);

// "Dataset info": offers to add a description when there is none, shows a sample file's
// description read-only, else opens the description in an editor.
void dataset_info(void);

// "Add observations...": asks how many, appends them and marks the data modified. Not recorded.
void do_add_obs(void);

// "Remove extra observations": drops the observations appended since the data were opened,
// after confirmation. Not recorded.
void do_remove_obs(void);

// Pads incomplete daily data to a number of days per week the user picks (from the current
// frequency to 7); records "dataset pad-daily N" and marks the data modified.
void do_pad_daily(void);
