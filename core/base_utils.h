// Small shared services of the GUI program: allocation that reports failure,
// print buffers for output, window titles, wait cursors, modality over the
// main window, temporary and copied files, whole-file reading, plug-in lookup,
// path and label helpers, font checks and today's date.
#pragma once

#include <cstddef>
#include <cstdio>

#include <gtk/gtk.h>

struct PrintBuffer;

// malloc/realloc through GLib that report failure: on failure "Out of memory!"
// is shown (nomem) and NULL returned. Free the block with g_free.
void *mymalloc(size_t size);
void *myrealloc(void *ptr, size_t size);

// Shows the error box "Out of memory!".
void nomem(void);

// Menu callback for items not yet available: "Sorry, this item not yet implemented!".
void dummy_call(void);

// Makes a growing-text PrintBuffer in *pprn (which the caller then owns and
// frees with vemzo_print_destroy). Returns 0, or the error code after gui_errmsg
// (*pprn is NULL then). When the monospace font covers the minus sign the
// buffer prints U+2212 for negative numbers.
int bufopen(PrintBuffer **pprn);

// A growing-text PrintBuffer owned by the caller, or NULL after gui_errmsg.
PrintBuffer *gui_prn_new(void);

// A new string "vemzo: TITLE", or "vemzo: untitled" for NULL; caller g_frees.
char *vemzo_window_title(const char *title);

// Puts the watch cursor on *pcwin; when *pcwin is NULL the window under the
// pointer is used and stored back. Pair with unset_wait_cursor.
void set_wait_cursor(GdkWindow **pcwin);
void unset_wait_cursor(GdkWindow *cwin);

// Make a window modal (or only count it, for the quasi-modal form) over the
// main window: while any such window lives the main window is insensitive.
void vemzo_set_window_modal(GtkWidget *w);
void vemzo_set_window_quasi_modal(GtkWidget *w);
// Number of such windows now open.
int vemzo_modal_count(void);

// Copies a file; the same name for both is a success that does nothing.
// Returns 0, or 11 after the file-read or file-write error box.
int copyfile(const char *src, const char *dest);

// Opens a new temporary file made from the template in fname (".XXXXXX" is
// appended unless present), writing the chosen name back into fname, which
// holds bufsize bytes. Returns the stream opened "w+" (caller fcloses), or
// NULL after the error box "Couldn't open temp file" (also when the name would
// not fit in the buffer).
FILE *vemzo_tempfile_open(char *fname, size_t bufsize);

// Reads a whole file into *contents (caller g_frees) and its length into
// *size when size is not NULL. 0, or 11 after an error box with the system's
// message.
int vemzo_file_get_contents(const char *fname, char **contents, gsize *size);

// The named plug-in function of the core library, or NULL after an error box
// with the library's message.
void *gui_get_plugin_function(const char *name);

// The last path separator in path, or NULL.
const char *path_last_slash_const(const char *path);

// The file-name part of src. With dest NULL a new copy is returned (caller
// g_frees; underscores never doubled). With dest (destlen bytes) it is copied
// there, every '_' doubled when addscore is set, and dest is returned; NULL
// (dest emptied) when the result would not fit.
char *vemzo_basename(char *dest, size_t destlen, const char *src, int addscore);

// The text with every '_' doubled (for menu labels): into targ (targlen bytes;
// NULL and targ emptied when it does not fit), or as a new string (g_free).
char *double_underscores(char *targ, size_t targlen, const char *src);
char *double_underscores_new(const char *src);

// Font specification between "Name Size" (mod 0: the last blank before a digit
// becomes ',') and "Name,Size" (mod 1: the last ',' before a digit becomes a
// blank). targ must hold strlen(src) + 1 bytes; returns targ.
char *adjust_fontspec_string(char *targ, const char *src, int mod);

// Width in pixels of the text in the default widget font.
int get_string_width(const char *str);

// Whether the font covers the character exactly (English coverage); 0 for no font.
int font_has_symbol(PangoFontDescription *desc, int symbol);

// Today's local date as "%Y-%m-%d", in a static buffer.
const char *print_today(void);

// ---- Script starters -------------------------------------------------------

// Role code of a new package function's editor (the command code of "function").
constexpr int NEW_FUNCTION_ROLE = 46;

// Opens an editor on a new script of the editor role (ROLE_SCRIPT_EDITOR, the foreign-language
// editors, or NEW_FUNCTION_ROLE). With scriptname the editor works on that file (saved there);
// otherwise on a new private temporary file "script_tmp.XXXXXX" in the dot directory, deleted
// with the window, holding buf (or the role's template: a function skeleton for
// NEW_FUNCTION_ROLE, a main() for Ox). A non-empty buf marks the editor changed. Failures are
// shown in message boxes. Returns the editor, or NULL.
struct ViewerWindow;
ViewerWindow *do_new_script(int role, const char *buf, const char *scriptname);

// The editor role a "new script" action names ("GnuplotScript", "RScript", ...); any other
// name gives ROLE_SCRIPT_EDITOR.
int new_script_role_for_action(const char *action_name);

// Menu callback of the "new script" actions: do_new_script for the action's role.
void new_script_callback(GtkAction *action, gpointer data);

// Runs GNU R with the commands buf (may be NULL): with send_data the dataset goes along (after
// "Please open a data file first" when there are none; annual, quarterly and monthly series
// ask whether to send a time-series object or a data frame); interactive starts R in a
// terminal without waiting, otherwise Rscript runs and its output is shown. R missing is
// reported as a missing program.
void start_R(const char *buf, int send_data, int interactive);

// The StartR action: interactive R with the dataset.
void start_R_callback(GtkAction *action, gpointer data);

// Runs the script of an editor or script view (the Run button and Ctrl+R):
// the whole text for the plot-command and foreign-language editors, else the
// selection or, without one, the whole text. Native scripts run through
// run_native_script (a selection in a script view as a fragment), plot
// commands through gnuplot; the other foreign languages are refused with a
// message naming them. silent: the output is dropped and the editor closed
// afterwards. An empty text gives "No commands to execute".
void real_run_script(ViewerWindow *vwin, int silent);

// The Run button and Ctrl+R (vwin: the editor): real_run_script, not silent.
void do_run_script(GtkWidget *w, gpointer vwin);

// Ctrl+Alt+R: real_run_script, silent.
void run_script_silent(GtkWidget *w, gpointer vwin);
