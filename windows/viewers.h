// The ViewerWindow record behind every window of the GUI program (the main
// window included), its behaviour flags and role codes, its constructors, the
// behaviour all viewers share (keys, change tracking, saving, release) and the
// entry points that show a print buffer, a file or a string in a viewer.
#pragma once

#include <initializer_list>

#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

// What a window shows. Roles share the command-code space: a window showing
// the output of a command carries that command's code; the GUI's own window
// kinds use codes 178 to 393.
enum ViewerRole {
  ROLE_CHOW = 14,
  ROLE_COEFFSUM = 16,
  ROLE_COINT2 = 18,
  ROLE_CORR = 20,
  ROLE_CORRGM = 21,
  ROLE_CUSUM = 22,
  ROLE_FCAST = 41,
  ROLE_FRACTINT = 44,
  ROLE_FREQ = 45,
  ROLE_GNUPLOT = 52,
  ROLE_HURST = 60,
  ROLE_INFO = 63,
  ROLE_LEVERAGE = 72,
  ROLE_MAHAL = 78,
  ROLE_MODTEST = 86,
  ROLE_PANEL = 98,
  ROLE_PCA = 101,
  ROLE_PERGM = 102,
  ROLE_PRINT = 105,
  ROLE_PVALUE = 108,
  ROLE_QLRTEST = 110,
  ROLE_RESET = 114,
  ROLE_RMPLOT = 116,
  ROLE_SMPL = 127,
  ROLE_SUMMARY = 132,
  ROLE_SYSTEM = 133,
  ROLE_VAR = 138,
  ROLE_VECM = 141,
  ROLE_XCORRGM = 144,
  ROLE_XTAB = 145,
  ROLE_ALAGSEL = 244,
  ROLE_VLAGSEL = 245,
  ROLE_CUSUMSQ = 255,
  ROLE_LOESS = 282,
  ROLE_NADARWAT = 283,

  ROLE_COEFF_INTERVALS = 178,
  ROLE_COVARIANCE = 179,
  ROLE_STATS_CALC = 180,
  ROLE_HTEST = 181,
  ROLE_TRAMO_OUTPUT = 182,
  ROLE_X13_OUTPUT = 183,
  ROLE_SERIES_VIEW = 184,
  ROLE_MODEL = 185,
  ROLE_COMMAND_LOG = 186,
  ROLE_DATA_DISPLAY = 187,
  ROLE_SCRIPT_VIEW = 188,
  ROLE_TEXT_VIEW = 189,
  ROLE_MODEL_TABLE = 190,
  ROLE_PKG_INFO = 191,
  ROLE_PKG_CODE = 192,
  ROLE_PKG_SAMPLE = 193,
  ROLE_BUNDLE = 194,
  ROLE_DBN_SERIES_BUNDLE = 195,
  ROLE_FILE_VIEW = 196,
  ROLE_DOC_VIEW = 197,
  ROLE_BIBITEM = 198,
  ROLE_DBN_SEARCH = 199,
  ROLE_STDERR_VIEW = 200,
  ROLE_SCRIPT_OUTPUT = 202,
  ROLE_LINE_OUTPUT = 203,
  ROLE_CONSOLE = 204,
  ROLE_DATA_INFO_EDITOR = 205,
  ROLE_SCRIPT_EDITOR = 206,
  ROLE_NOTES_EDITOR = 207,
  ROLE_FUNC_CODE_EDITOR = 208,
  ROLE_PKG_SAMPLE_EDITOR = 209,
  ROLE_PKG_HELP_EDITOR = 210,
  ROLE_PKG_GUI_HELP_EDITOR = 211,
  ROLE_GNUPLOT_EDITOR = 212,
  ROLE_R_EDITOR = 213,
  ROLE_OX_EDITOR = 214,
  ROLE_OCTAVE_EDITOR = 215,
  ROLE_PYTHON_EDITOR = 216,
  ROLE_STATA_EDITOR = 217,
  ROLE_JULIA_EDITOR = 218,
  ROLE_DYNARE_EDITOR = 219,
  ROLE_LPSOLVE_EDITOR = 220,
  ROLE_X13_SPEC_EDITOR = 221,
  ROLE_PKG_SPEC_EDITOR = 222,
  ROLE_CMD_HELP = 224,
  ROLE_GUI_HELP = 225,
  ROLE_FUNC_HELP = 226,
  ROLE_CMD_HELP_EN = 227,
  ROLE_GUI_HELP_EN = 228,
  ROLE_FUNC_HELP_EN = 229,
  ROLE_VAR_IRF = 233,
  ROLE_VAR_DECOMP = 234,
  ROLE_IMPORT_REPORT = 257,
  ROLE_FIT_RESID = 263,
  ROLE_SPREADSHEET = 284,
  ROLE_PKG_REPORT = 289,
  ROLE_ICON_VIEW = 307,
  ROLE_PKG_EDITOR = 354,
  ROLE_DATA_FILES = 375,
  ROLE_SCRIPT_FILES = 376,
  ROLE_LOCAL_PACKAGES = 377,
  ROLE_SERVER_PACKAGES = 378,
  ROLE_LOCAL_DATABASES = 379,
  ROLE_SERVER_DATABASES = 380,
  ROLE_DBN_PROVIDERS = 381,
  ROLE_DBN_CATEGORIES = 382,
  ROLE_DBN_CATEGORY = 383,
  ROLE_DBN_DATASETS = 384,
  ROLE_SERVER_DATA_PACKAGES = 385,
  ROLE_NATIVE_DB = 386,
  ROLE_RATS_DB = 387,
  ROLE_PCGIVE_DB = 388,
  ROLE_REMOTE_DB = 389,
  ROLE_DBN_SERIES = 390,
  ROLE_ADDONS = 391,
  ROLE_PACKAGE_REGISTRY = 392,
  ROLE_MAIN_WINDOW = 393
};

// Whether role is one of roles.
inline bool role_in(int role, std::initializer_list<int> roles) {
  for (int r : roles) {
    if (r == role) {
      return true;
    }
  }
  return false;
}

// Bits of ViewerWindow.flags.
enum ViewerFlag : unsigned {
  VWIN_FLAG_HELP_QUERY = 0x1,
  VWIN_FLAG_DELETE_FILE = 0x2,
  VWIN_FLAG_CHANGED = 0x8,
  VWIN_FLAG_PLOT_EDITOR = 0x10,
  VWIN_FLAG_TABBED = 0x20,
  VWIN_FLAG_PDF_CODEBOOK = 0x40,
  VWIN_FLAG_SERIES_VIEW = 0x80,
  VWIN_FLAG_NO_SAVE_AS = 0x100,
  VWIN_FLAG_FOOTER_FINDER = 0x200,
  VWIN_FLAG_TABWIN_KEYS = 0x400,
  VWIN_FLAG_EMBEDDED = 0x800
};

// One record per window; allocated zeroed by the constructors below, owned by
// its window and freed by free_windata when the window is destroyed.
struct ViewerWindow {
  GtkWidget *window;       // toplevel; a tab's box; an embedded viewer's content box
  GtkWidget *tab_toplevel; // for a tab: the toplevel of its tabbed window
  GtkWidget *main_paned;   // main window with embedded console: the split
  GtkWidget *vbox;         // vertical content box
  GtkWidget *text;         // text or source view
  GtkWidget *listbox;      // tree view of a list window
  GtkWidget *mbar;         // menu bar or toolbar
  GtkWidget *finder;       // search entry
  GtkWidget *status;       // status label
  GtkWidget *popup;        // current right-click popup menu
  GtkUIManager *ui;        // UI manager behind the menu bar (one reference held)
  ViewerWindow *parent;
  ViewerWindow **children; // slots are NULL once their child is gone
  void *data;              // the object shown; its type depends on the role
  int active_var;
  int role;
  int n_model_tests;
  int n_children;
  unsigned int flags;
  char *filename; // the file shown or edited (g_malloc'd, any length), NULL when none
  GtkSourceBuffer *source_buffer;
  char *delete_path; // the temporary file VWIN_FLAG_DELETE_FILE stands for, or NULL
};

// Flags the next constructor copies into its record; reset by every
// constructor, also when its allocation fails.
extern unsigned int vwin_presets;

// The GtkWindowPosition given to the main window (initially centred).
extern int main_winpos;

// A zeroed record with role, data and the preset flags, and no widgets (used
// for tabs). NULL after the out-of-memory message. The caller owns the record
// until a window takes it over; free_windata (with a NULL widget) frees it and
// what it holds.
ViewerWindow *vwin_new(int role, void *data);

// Record plus its toplevel window and content box. parent may be NULL; with a
// NULL title the window is not put in the window list. The record belongs to
// its window: destroying the window frees it (except for the main window and
// embedded viewers, which live until the program ends). NULL when out of
// memory (the message has been shown).
ViewerWindow *vemzo_viewer_new_with_parent(ViewerWindow *parent, int role, const char *title,
                                           void *data);

// vemzo_viewer_new_with_parent with no parent.
ViewerWindow *vemzo_viewer_new(int role, const char *title, void *data);

// Record plus a toplevel window for a browser, titled; no content box (the
// browser builds its own). The record belongs to its window. NULL when out of
// memory.
ViewerWindow *vemzo_browser_new(int role, const char *title);

// Sets the flags that the next constructor copies into its record.
void preset_viewer_flag(unsigned int flags);

// Sets the GtkWindowPosition that the main window will be given.
void set_main_winpos(int pos);

// The toplevel window of the viewer: the main window for an embedded viewer,
// the tabbed window for a tab. NULL for a NULL record.
GtkWidget *vwin_toplevel(ViewerWindow *vwin);

// Presents the viewer's toplevel window.
void vemzo_viewer_present(ViewerWindow *vwin);

// Destroys the viewer's toplevel window (which frees the record).
void vemzo_viewer_destroy(ViewerWindow *vwin);

// Sets the window title.
void vemzo_viewer_set_title(ViewerWindow *vwin, const char *title);

// Puts child into the first free slot of parent's children (or a new slot)
// and sets its parent. When the array cannot grow nothing changes.
void vwin_add_child(ViewerWindow *parent, ViewerWindow *child);

// The first child still open, or NULL.
ViewerWindow *vwin_first_child(ViewerWindow *vwin);

// Stores a GtkAction on the viewer's window under the action's name.
void vwin_record_action(ViewerWindow *vwin, GtkAction *action);

// Sets the sensitivity of the action recorded under name; nothing when none.
void vwin_action_set_sensitive(ViewerWindow *vwin, const char *name, gboolean s);

// Appends a popup menu built for a toolbar button to the "toolbar-popups"
// list on mbar (the list takes a reference; free_windata destroys them).
void vwin_record_toolbar_popup(ViewerWindow *vwin, GtkWidget *menu);

// Destroys the popup menus recorded on mbar and frees the list.
void vwin_free_toolbar_popups(ViewerWindow *vwin);

// The "destroy" handler of viewer windows (also callable with a NULL widget
// on a record that no window owns): unlinks the record from its parent and
// children, destroys its popups, drops its UI manager, releases its data by
// role (the help text; the Summary of 132; the VMatrix of 20, 101, 179; one
// reference to a Model (185), a VarSystem (138, 141) or an EquationSystem
// (133); the VarSystem of 18; the MahalDist of 78; the Xtab of 145; the
// console's ExecState (204, allocated with g_new0); a Matrix of roles 72,
// 244, 245; the FitResid of roles 41 and 263; a bundle of roles 194/195
// unless a user variable holds it, and of roles 282, 283, 382, 384),
// deletes the temporary file that
// VWIN_FLAG_DELETE_FILE was set for, and frees the record. NULL is fine.
void free_windata(GtkWidget *w, gpointer data);

// ---- Viewer behaviour ------------------------------------------------------

// The reusable script-output window, or NULL (cleared when it is destroyed).
extern ViewerWindow *script_out_viewer;

// The viewer's file name, "" when it has none (borrowed).
const char *vwin_filename(const ViewerWindow *vwin);

// Binds the viewer to a file: the title becomes title_from_filename (with the
// "vemzo: " prefix) and filename a copy of fname, whole. When
// VWIN_FLAG_DELETE_FILE is set and no temporary file is noted yet, fname is
// noted as the file to delete; binding to the noted file itself (the user
// saved there) drops the deletion. NULL or "" unbinds the viewer.
void vwin_set_filename(ViewerWindow *vwin, const char *fname);

// Sets VWIN_FLAG_DELETE_FILE for the file the viewer is bound to now: that
// file (and only that one) is removed when the record is freed.
void vwin_mark_temporary_file(ViewerWindow *vwin);

// Connects the change marking to the "changed" signal of the text's buffer
// (the handler id is stored as "changed_id" on the buffer).
void attach_content_changed_signal(ViewerWindow *vwin);

// Marks the text changed (nothing while active_var is non-zero): sets
// VWIN_FLAG_CHANGED and makes mbar's "save_button" sensitive.
void mark_vwin_content_changed(ViewerWindow *vwin);

// Marks the text saved: clears VWIN_FLAG_CHANGED, "save_button" insensitive,
// "save_as_button" sensitive.
void mark_vwin_content_saved(ViewerWindow *vwin);

// Saves the viewer's text back where it came from (a string held elsewhere
// for roles 205 and 207, the plot file of a plot-commands editor, else the
// bound file, written atomically with CR and CR LF turned into LF). Returns 0
// once the text is in place and marked saved; an error code (11 after the
// file-write error box, 2 after "Buffer is empty", 33 when a viewer without a
// file of its own was not given one) leaves the text marked changed and any old
// file as it was. A console or script editor without a file asks for a name
// through the file chooser.
int vwin_save_text(ViewerWindow *vwin);

// Writes the viewer's text (scripts with their hidden regions) to path,
// atomically with CR and CR LF turned into LF; 0, or the error after its box.
// The viewer's file name and saved state are left alone.
int vwin_write_text_to(ViewerWindow *vwin, const char *path);

// The chooser action that saves the text of a viewer of the role (the
// console, the script and foreign-language editors) under a new name; 0 for
// other roles.
int save_action_for_role(int role);

// The Save action: vwin_save_text.
void vwin_save_callback(GtkAction *action, gpointer vwin);

// The "delete-event" handler of editors; TRUE keeps the window. With changed
// text it asks "Save changes?" (Yes/No/Cancel): Cancel or closing the
// question keeps the window; Yes saves and lets it close only when the save
// succeeded; No lets it close. widget and event may be NULL.
gboolean query_save_text(GtkWidget *widget, GdkEvent *event, gpointer vwin);

// Whether the viewer has a text view and it is editable.
bool vwin_is_editing(const ViewerWindow *vwin);

// Whether the text has a selection that is not, apart from white space, the
// whole text.
bool vwin_subselection_present(ViewerWindow *vwin);

// Copy: a partial selection, else the whole text, goes to the clipboard as
// plain text.
void vwin_copy_callback(GtkAction *action, gpointer vwin);

// The "key-press-event" handler of viewers (Greek letters with Alt in
// editors, Ctrl+S/Q/W/C/A/+/-, the finder, Q to close read-only windows).
// Returns TRUE when the key was handled.
gboolean catch_viewer_key(GtkWidget *w, GdkEventKey *event, gpointer vwin);

// The UTF-8 text Alt (with shift: Alt+Shift) and the key insert in an
// editor, or NULL when the key inserts nothing. Static string.
const char *greek_for_key(guint keyval, bool shift);

// "scroll-event" handler: Ctrl+scroll enlarges or shrinks the text.
gboolean ctrl_scroll(GtkWidget *w, GdkEventScroll *event, gpointer vwin);
// Connects ctrl_scroll to the viewer's window.
void connect_text_sizer(ViewerWindow *vwin);

// Window title for a file: "vemzo: " (with_prefix) and the base name; for
// "session.inp" and temporary scripts ("script_tmp.*") the role's editor
// title. A new string; caller g_frees.
char *title_from_filename(const char *fname, int role, bool with_prefix);

// The title a role's window gets ("vemzo: command log", ...), or NULL when
// the role has none. fname is used by the file-view roles, data (a Bundle) by
// role 194: "vemzo: PKG bundle" after the package that made it. Caller g_frees.
char *make_viewer_title(int role, const char *fname, void *data);

// With script output policy 3 clears script_out_viewer, else makes vwin the
// reusable script-output window.
void set_reuseable_output_window(int policy, ViewerWindow *vwin);

// Sensitivity of a model window's "SaveAsIcon" and "SaveAndClose" items.
void set_model_save_state(ViewerWindow *vwin, gboolean s);

// ---- Showing text in viewers ----------------------------------------------

// Bits of the flags argument of view_file.
enum ViewFileFlags : int {
  VIEW_FILE_DELETE = 0x1, // the file is deleted when the window is destroyed
  VIEW_FILE_NO_READ = 0x2 // the file is not read: an empty editor to be saved there
};

struct PrintBuffer;

// Shows the text of a print buffer in a new viewer of the role: width in
// characters (narrowed to the widest line plus 2 for most roles), height in
// pixels, title (NULL: make_viewer_title). Takes the buffer in every path
// (destroyed, also when no window can be made; NULL is an empty text).
// Returns the viewer (owned by its window) or NULL. With role 202 and a
// reusable output window open, that window gets the text instead.
ViewerWindow *view_buffer_with_parent(ViewerWindow *parent, PrintBuffer *prn, int hsize, int vsize,
                                      const char *title, int role, void *data);
ViewerWindow *view_buffer(PrintBuffer *prn, int hsize, int vsize, const char *title, int role,
                          void *data);

// Shows a file in a viewer of the role, editable when asked. Without
// VIEW_FILE_NO_READ a file that cannot be read gives "Can't open %s for
// reading" and NULL; a viewer is bound to its file only once the file loaded,
// and not when the text had to be made valid UTF-8. VIEW_FILE_DELETE deletes
// that file (only) when the window goes. title NULL: the role's title, else
// the file name. Returns the viewer (owned by its window) or NULL.
ViewerWindow *view_file_with_title(const char *filename, int editable, int flags, int hsize,
                                   int vsize, int role, const char *title);
ViewerWindow *view_file(const char *filename, int editable, int flags, int hsize, int vsize,
                        int role);

// An editable script already open in an editor is presented and returned;
// otherwise view_file with width 78 and height 420.
ViewerWindow *view_script(const char *filename, int editable, int role);

// An editor on a string its owner keeps (*pstr, g_malloc'd or NULL): saving
// replaces *pstr (roles 205, 207). Returns the viewer or NULL.
ViewerWindow *edit_buffer(char **pstr, int hsize, int vsize, const char *title, int role);

// The window a running script's output streams into: shown at once with the
// temporary Stop bar, a plain text view 72 characters wide and 450 pixels
// high holding what prn has collected so far (coloured). The buffer stays the
// caller's. A script-output window (role 202) becomes the reusable one under
// the output policy. NULL when out of memory.
ViewerWindow *tolmo_output_viewer_new(PrintBuffer *prn, int role, const char *title);

// "key-press-event" handler of script editors and script views: Ctrl+R runs
// the script, Ctrl+Alt+R runs it silently. TRUE when the key was handled.
gboolean script_run_key_handler(GtkWidget *w, GdkEventKey *event, gpointer vwin);
