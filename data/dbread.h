// Fetching the series selected in a database window into a temporary dataset on a common
// time axis, and showing, plotting or importing them; imports run as "open" and "data"
// lines through the command layer, which logs them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <vemzo/dbread.h>

struct ViewerWindow;
struct Dataset;
struct DbWrapper;
struct Bundle;

// Owns a DbWrapper: dbwrapper_destroy when the handle goes.
struct DbWrapperFree {
  void operator()(DbWrapper *dw) const noexcept { dbwrapper_destroy(dw); }
};
using DbWrapperPtr = std::unique_ptr<DbWrapper, DbWrapperFree>;

// ---- The common time axis (no windows) --------------------------------------------------

// One selected row as the window lists it.
struct DbSelRow {
  std::string name;
  std::string descrip;
  std::string info; // "Observations" column
  long offset = 0;
};

// Reads rows into a new wrapper of kind for database fname, placing the series on one time
// axis (series v = 1.., t1 the shift from the earliest start, t2 = t1 + nobs - 1). Labels
// such as 2001/03/15 keep their century. *nobs receives the axis length, *start its first
// label. The caller owns the wrapper (DbWrapperPtr). NULL with *msg set to the user's
// message ("Failed to parse series information", "Can't operate on series with different
// frequencies").
DbWrapper *db_rows_to_wrapper(const std::vector<DbSelRow> &rows, const char *fname, int kind,
                              int *nobs, std::string *start, std::string *msg);

// The temporary dataset for a placed wrapper: series count + 1, nobs observations from
// start at the first series' frequency, values NaN, named and labelled after the records.
// The caller owns it (destroy_dataset). NULL when out of memory.
Dataset *db_temp_dataset(const DbWrapper *dw, int nobs, const std::string &start);

// ---- Import plans (no windows) ----------------------------------------------------------

// The questions a plan may ask; each returns the user's answer.
struct DbPlanAsk {
  // lower-frequency question (all: every series is of lower frequency): true to go on
  bool (*lower_freq)(void *data, bool all) = nullptr;
  // compaction method for a series of frequency pd into the dataset's (preset given):
  // 1 sum, 2 average, 3 first, 4 last, 6 spread, 0 cancel
  int (*compact_method)(void *data, int pd, int dpd, int preset) = nullptr;
  // overwrite the one existing series name: true to go on
  bool (*overwrite)(void *data, const char *name) = nullptr;
  void *data = nullptr;
};

// One series of a planned import: its record in the wrapper, the compaction method the line
// asks for (0: none) and whether it is spread.
struct DbImportStep {
  int idx = 0;
  int method = 0;
  bool spread = false;
};

// A planned import: the lines to run in order (the "open" line first when the database is
// not the current one), one step per series line; whether an answer stopped it (the lines
// planned before still run); the series that may be offered for disaggregation ("" when
// none); a refusal of the whole import (error) and the range errors of skipped series.
struct DbImportPlan {
  std::vector<std::string> lines;
  std::vector<DbImportStep> steps;
  bool cancelled = false;
  bool empty_workspace = false;
  std::string disagg;
  std::string error;
  std::vector<std::string> skipped;
  int compact_questions = 0;
};

// The "open" line for database fname of kind (native: fname + ".bin", PcGive fname +
// ".bn7", server with "--www", DB.NOMICS "open dbnomics"), the path quoted when it needs
// it; empty when that database is curdb, the current one. A native database of the
// database folders is named by its file name alone when "open" would find it so.
std::string db_open_line(const char *fname, int kind, const char *curdb);

// Plans the import of the wrapper's series into dset (NULL or without data: the empty
// workspace takes them all with one "data" line), asking through ask. dbn_code (may be
// NULL) is the DB.NOMICS code of a single series, whose line is "data CODE --name=NAME".
DbImportPlan plan_db_import(const DbWrapper *dw, const Dataset *dset, const std::string &open,
                            const char *dbn_code, const DbPlanAsk &ask);

// Runs the plan's lines through the command layer, each written to the command log once it
// succeeded; the first failure is shown and ends the run. 0 or that error.
int run_db_import_lines(const DbImportPlan &plan);

// ---- Window actions ---------------------------------------------------------------------

// Display (0), graph (1) or import (2) the selected rows of a database window.
void gui_get_db_series(ViewerWindow *vwin, int action);
void db_display_series(GtkWidget *w, ViewerWindow *vwin);
void db_graph_series(GtkWidget *w, ViewerWindow *vwin);
void db_import_series(GtkWidget *w, ViewerWindow *vwin);
void display_db_series(ViewerWindow *vwin);

// The drop of a database drag on the main window: imports the source's selection.
void drag_import_db_series(void);

// The selected row numbers of a database window (count first; g_free), NULL when none.
int *db_get_selection_list(ViewerWindow *vwin);

// Imports the temporary dataset dbset (series of wrapper dbw; dbw NULL for a DB.NOMICS
// series) into the workspace. *freeit becomes 0 when the workspace took dbset over.
void add_dbdata(ViewerWindow *vwin, Dataset *dbset, DbWrapper *dbw, int *freeit);

// Shows all series of dbset in a text window; plots them.
void display_dbdata(Dataset *dbset);
void graph_dbdata(Dataset *dbset);

// ---- DB.NOMICS series bundles -----------------------------------------------------------

// A DB.NOMICS code (provider, dataset or series) or period that may go into a command line
// or a CSV file: non-empty, no quotes, control characters, blanks, commas or semicolons.
bool dbnomics_text_ok(const char *s);

// Turns a series bundle ("T", "period", "value", "series_code") into a one-series dataset.
// 0, 2 for a bundle without periods or values or T below 1 (or a period or code that is
// not plain), 11 when the temporary file cannot be written, or the core's error.
int prep_dbnomics_series(Bundle *b, Dataset *dset);

// The add and show actions of a DB.NOMICS series window (role 195).
int add_dbnomics_data(ViewerWindow *vwin);
int show_dbnomics_data(ViewerWindow *vwin, int graph);
