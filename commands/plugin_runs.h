// Work handed to programs outside vemzo through plug-ins: seasonal
// adjustment of a series with X-13ARIMA-SEATS (and TRAMO), R scripts from the
// R editor and linear programs from the lpsolve editor; what is checked
// before, what is handed over, and how results and warnings are shown.
#pragma once

#include <gtk/gtk.h>

#include <vemzo/dataset.h>

struct ViewerWindow;

// The persistent seasonal-adjustment options the plug-in's dialog reads and
// changes between runs: G show the plot, Q quiet (no text), S open the .spc file
// for editing instead of running, T the run produced no output to show (S and
// T are one-shot, cleared after use).
extern OptionFlags tx_opt;

// Seasonal adjustment of series v of the dataset; tramo 1 for TRAMO, 0 for
// X-13ARIMA. Errors are shown in message boxes.
void real_do_tramo_x12a(int v, int tramo);

// The Variable menu's "Tramo" and "X12A" actions: real_do_tramo_x12a on the
// active series ("Tramo" selects TRAMO).
void do_tramo_x12a(GtkAction *action, gpointer data);

// Shows the output file of a run: deleted and nothing shown with option Q;
// otherwise read (for X-13, the ".err" file of the same name when the
// output is missing or shorter than 1024 bytes) and shown in a new window
// (ROLE_TRAMO_OUTPUT or ROLE_X13_OUTPUT). With plot_ok and option G the
// series the file is named after is plotted against time with the
// components the run saved; when earlier_count > 0 and the dataset grew, the
// series list is rebuilt and the data marked changed.
void display_tx_output(const char *fname, int plot_ok, int tramo, int earlier_count,
                       OptionFlags opt);

// Shows the program's messages from its ".err" file (fname itself when
// error is set, else fname with the extension "err"): the first four lines
// and blank lines skipped, the rest trimmed and joined with blanks, in an
// error box (error) or a warning box. Nothing is shown when they are blank.
void display_x12a_warning(const char *fname, int error);

// The text display_x12a_warning would show (new string, g_free), or NULL
// when the file cannot be read or holds only blank lines.
char *x12a_warning_text(const char *path);

// Help on X-13ARIMA (GUI help topic 280): the plug-in dialog's Help button.
void x12a_help(void);

// Runs an X-13ARIMA .spc file from its editor through the plug-in
// "exec_tx_script" and shows the output.
void run_x12a_script(const char *spec_path);

// Runs the text of an R editor: asks how (non-interactive or an
// interactive session, and whether to pre-load the data when there are
// any), then start_R.
void run_R_script(const char *text, ViewerWindow *editor);

// Solves the linear program in the text of an lpsolve editor through the
// plug-in "vemzo_lpsolve" and shows its printed solution in a window that
// owns the result bundle. fname is the editor's file (may be NULL or a
// temporary "script_tmp" file: the model is then named "untitled").
void call_lpsolve_function(const char *text, const char *fname);

// The model name call_lpsolve_function hands over for fname: "untitled"
// for an empty or temporary file, else its base name without ".lp". New
// string (g_free).
char *lpsolve_model_name(const char *fname);
