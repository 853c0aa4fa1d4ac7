// The ViewerWindow record behind every window of the GUI program (the main
// window included), its behaviour flags and role codes, and its constructors.
#pragma once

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

constexpr int VWIN_FILENAME_LEN = 512;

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
  char filename[VWIN_FILENAME_LEN];
  GtkSourceBuffer *source_buffer;
};

// Flags the next constructor copies into its record; reset by every
// constructor, also when its allocation fails.
extern unsigned int vwin_presets;

// The GtkWindowPosition given to the main window (initially centred).
extern int main_winpos;

// A zeroed record with role, data and the preset flags, and no widgets (used
// for tabs). NULL after the out-of-memory message. The caller owns the record
// until a window takes it over.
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

// The "destroy" handler of viewer windows: unlinks the record from its parent
// and children, drops its UI manager, deletes its file when flagged so, and
// frees it.
void free_windata(GtkWidget *w, gpointer data);
