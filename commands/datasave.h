// Writing the dataset to files from the GUI: each chooser code phrased as a
// "store" command, the backup of the file it replaces, the write, and what a
// save of the whole data changes (current file, status, recent list, log).
#pragma once

// Stores the data under fname as the chooser code asks (FC_SAVE_DATA over
// the data's own file, FC_SAVE_DATA_AS, FC_SAVE_DATA_COPY, the exports
// FC_EXPORT_*, FC_SAVE_SELECTION, FC_SAVE_BINARY_DATA, FC_SAVE_BOOTSTRAP_DATA,
// the map saves FC_SAVE_GEOJSON and FC_WRITE_GEOJSON). The compression level
// is the value of option Z of the store command (set by the chooser's
// compression widget); a gzipped ".vmd" saved over stays gzipped. An existing
// non-empty target is first copied to fname + "~" (not for databases and
// maps). Exports and saves of selected series write the series chosen in the
// export dialog (the selector's store list, taken here), or every series when
// none was handed over, and leave the current data file alone; a database
// export that meets series already stored asks before replacing them and then
// opens the database-description dialog. Saves of the whole data make fname
// the current data file, mark the data saved and list the file among the
// recent data files; a sub-sample saved under another name whose switch the
// user declines leaves the data file and the unsaved mark as they were. The
// canonical command goes to the command log. Returns 0 (also when the user
// declined the question about the sample), 1 when the user refused to
// overwrite database series, or the error code after its message box.
int do_store(const char *fname, int code, void *data);

// Before an operation that wants the full range: 0 to go on, 1 to stop. Not
// sub-sampled: 0. For FC_SAVE_DATA_AS the user may restore the full range
// (Yes), save the sub-sample (No) or stop (Cancel); for compacting and
// expanding only restoring goes on; any other code stops while sub-sampled.
int maybe_restore_full_data(int code);

// The CSV export choice to leave out the observations column (1) or write it (0), set by the
// CSV options dialog; a CSV export then stores with the omit-obs option.
int get_csv_exclude_obs(void);
void set_csv_exclude_obs(int s);

// Non-zero when fname begins with the gzip magic bytes.
int file_is_gzipped(const char *fname);

// Deletes series v (v > 0) or, with v <= 0, the series selected in the main window, after the
// user confirms ("Really delete %s?" / "Really delete the selected variables?"). Nothing while
// the dataset is locked. A single series that a window, the session or a saved object uses is
// refused ("Cannot delete %s; variable is in use"); of a selection only the free ones go ("Cannot
// delete all of the specified variables"). On success the line "delete NAME" (or "delete" and
// the selected names) is logged, the series list refreshed, the selector forgets what named the
// deleted series, the data are marked changed, and "Take note: variables have been renumbered"
// is shown when surviving series changed their numbers.
void real_delete_vars(int v);
// The series popup's and the Delete key's actions: real_delete_vars of series v, and of the
// main window's selection.
void delete_single_var(int v);
void delete_selected_vars(void);
