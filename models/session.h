// The session: the models, graphs and texts the user saved as icons, its
// session file and working folder, and the flags that say it changed.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include <vemzo/dataset.h>

struct Bundle;
struct PrintBuffer;
struct SessionGraph;
struct SessionIcon;
struct ViewerWindow;
typedef struct _GtkAction GtkAction;
typedef struct _GtkWidget GtkWidget;
struct EditDialog;

// Kinds of the objects a session holds.
enum SessionObjectType {
  SOBJ_MODEL = 1,   // a single-equation Model
  SOBJ_SYSTEM = 2,  // an EquationSystem
  SOBJ_VAR = 3,     // a VarSystem (VAR or VECM)
  SOBJ_GRAPH = 12,  // a plot command file
  SOBJ_PLOT = 13,   // a plot of the boxplot kind
  SOBJ_TEXT = 14,   // saved text output
  SOBJ_MATRIX = 15, // a user matrix (the data is its UserVar)
  SOBJ_BUNDLE = 17  // a user bundle (the data is its UserVar)
};

// Actions of session_model_callback.
enum SessionModelAction { SESSION_MODEL_DISPLAY = 3, SESSION_MODEL_DELETE = 4 };

// Resets the session's name, file name, object lists and flags and
// registers gui_user_var_callback with the core. Called once at start-up
// before the main window exists.
void session_init(void);

// Frees the session's object lists and notes; with on_exit set (program exit)
// its working folder in the dot directory is removed as well.
void free_session(int on_exit);

// Frees the dataset's values and information and empties the main window's series list and
// sample label; the data file name and data status are cleared and the data menus switched
// off. The session and the command log stay.
void gui_clear_dataset(void);

// Closes the session: with data open the full sample is restored, the
// dataset and the working model are cleared and the command log is freed;
// then every saved object goes (their windows are closed), the session and
// script file names are forgotten and the changed / commands-recorded flags
// cleared. The core drops its user variables too, unless opt has P (then
// only the dataset goes).
void close_session(OptionFlags opt);

// 1 when a session file name is set, else 0.
int session_file_is_open(void);

// Non-zero when the session has unsaved changes.
int session_is_modified(void);

// Non-zero when a session is open.
int session_is_open(void);

// Non-zero when a dataset is loaded or the session holds saved objects.
int have_session_objects(void);

// Whether commands were written to the command log in this run; the setter
// notes that they were (cleared when the session closes).
int get_commands_recorded(void);
void set_commands_recorded(void);

// Flags the session as changed and not saved.
void mark_session_changed(void);

// Flags the session as saved (after a save or an open).
void mark_session_saved(void);

// 1 when the session's working folder exists or was made now (private, in
// the dot directory, named ".vemzo-<pid>" until the session is saved or
// opened); 0 when it cannot be made.
int session_dir_ok(void);

// The name (not a path) of the session's working folder in the dot
// directory; "" until it is made.
const char *get_session_dirname(void);

// Writes the session to fname (".vemzo" appended when it does not end so),
// or to the open session file when fname is NULL: the index "session.xml",
// one file per saved model, system or VAR and per model-table model, the
// graphs, texts and notes, the user variables, the loaded packages, the
// settings, the command log and the whole dataset, zipped from the working
// folder (renamed "." plus the file's base name) into fname, which is
// replaced only by a complete archive. 0, or an error code after a message
// box; any member that cannot be written fails the save.
int save_session(const char *fname);

// Writes the whole dataset (the full sample; a sub-sample is put back
// afterwards) into the session folder as member (or to member when it is an
// absolute path). 0 or an error code; DATA_MODIFIED is cleared on success.
int real_save_session_dataset(const char *member);

// Sets the session's display name from a session file name: its base name
// without a final ".vemzo".
void session_name_from_session_file(const char *fname);

// The File menu's "SaveSession" and "SaveSessionAs" actions: the open
// session file for "SaveSession" when there is one, else the file chooser.
void save_session_callback(GtkAction *action);

// The main window's "OpenSession" action: the file chooser for a session.
void open_session_callback(GtkAction *action);

// Opens the pending file (get_tryfile) as the session: it is unpacked into
// a fresh folder and its index checked before the open session is closed.
// Non-zero on success, 0 on failure (shown).
int do_open_session(void);

// do_open_session after asking, when data are loaded or the session has
// unsaved changes, whether the open work may be closed. Non-zero when the
// session was opened.
int verify_open_session(void);

// The worker of both: with pbundle NULL the file is opened as the session,
// else *pbundle receives the bundle. Non-zero on success.
int real_open_session(Bundle **pbundle);

// Reads the pending session file into a new bundle holding a "models"
// array of bundles, without touching the open session; NULL on failure
// (shown). The caller owns the bundle.
Bundle *open_session_as_bundle(void);

// The ModelSaveFlags (see <vemzo/serialize.h>) of a model object of type
// SOBJ_MODEL, SOBJ_SYSTEM or SOBJ_VAR.
int model_save_flags(const void *ptr, int type);

// The session index as written and read: the parts of "session.xml" that
// name the objects. Names are any text (escaped on writing); every file
// named must be a plain member of the session folder (no separator, not "."
// or "..").
struct SessionIndexModel {
  std::string name;
  std::string fname;
  int type = 1;
  int tablepos = 0; // 1-based model-table slot, 0 when not in the table
};
struct SessionIndexGraph {
  std::string name;
  std::string fname;
  int type = 12;
  bool inpage = false;
  bool has_datafile = false;
};
struct SessionIndexText {
  std::string name;
  std::string text;
};
struct SessionIndex {
  std::string datafile = "none"; // the data member, "none" without data
  bool have_sample = false;
  int t1 = 0, t2 = 0;
  std::vector<SessionIndexModel> models;
  std::vector<SessionIndexGraph> graphs;
  std::vector<SessionIndexText> texts;
  bool have_notes = false;
  std::string notes;
  bool show_notes = false;
};

// Writes idx as "session.xml" to path, atomically (a temporary file renamed
// over path); dset (may be NULL) adds its sample restriction. 0, or E_FOPEN
// / E_DATA (a name that is not valid UTF-8) with the message set.
int write_session_index(const char *path, const SessionIndex &idx, const Dataset *dset);

// Reads "session.xml" from path into *idx. An entry naming a file that is
// not a plain member of the folder is dropped and counted in *nbad (may be
// NULL), as is an entry lacking a name or file. 0, or E_FOPEN / E_DATA
// (not a session index, a sample element without t1 or t2).
int read_session_index(const char *path, SessionIndex *idx, int *nbad);

// 1 when name may stand for a member of the session folder: not empty, no
// separator, not "." or "..", no control bytes.
int session_member_name_ok(const char *name);

// Opens the session's icon view, or raises it when it is open.
void view_session(void);

// Calls fn for every saved object in the order of the icon view: models,
// systems and VARs (data: the estimated object), graphs (the SessionGraph),
// texts (the text record), with its SessionObjectType and name.
void session_foreach_object(void (*fn)(void *data, int kind, const char *name, void *user),
                            void *user);

// The name and the plot file (full path) of a saved graph; NULL for NULL.
const char *session_graph_name(const SessionGraph *graph);
const char *session_graph_filename(const SessionGraph *graph);

// Where the session keeps its notes (g_malloc'd text or NULL): the notes
// editor saves into it. The session frees the notes when it closes.
char **session_notes_location(void);

// Whether the notes are shown when the session file is opened; the setter
// marks the session changed when the value changes.
int session_get_show_notes(void);
void session_set_show_notes(int on);

// Writes the command log's text to path (atomically). 0; 11 after the
// file-write error box when path cannot be written; or the log's error code
// (shown).
int save_session_commands(const char *path);

// Deletes a saved object with its icon and its files: data and kind as the
// icon has them (the estimated object for kinds 1 to 3, the graph or text
// record, the UserVar of a matrix or bundle); marks the session changed. 0,
// E_NOTFOUND when the session does not hold it, or the core's error.
int delete_session_object(void *data, int kind);

// The icon view's Delete: refused with a warning while a window shows the
// object, else asks "Really delete %s?" and deletes on Yes. 0 when deleted.
int maybe_delete_session_object(void *data, int kind, const char *name);

// Gives a saved object (as for delete_session_object) the name newname,
// cut to 31 bytes, and its icon and window the new name. An empty name or
// the current one changes nothing (0); a name another object of the kind
// holds gives the error box "'%s': there is already an object of this
// name" and E_EXISTS; a bad variable name E_BADNAME (shown).
int rename_session_object(void *data, int kind, const char *newname);

// The model, system and VAR windows' "SaveAsIcon" and "SaveAndClose"
// actions (data: the ViewerWindow): the window's object is saved in the
// session under its name (a new "Model %d"-style name when it has none) and
// the window closed ("Close" actions) or its save items disabled; a model
// saved already gives "Model is already saved".
void model_add_as_icon(GtkAction *action, gpointer data);

// The session object named name, or NULL; *kind (may be NULL) receives its
// SessionObjectType. Models, systems and VARs are looked at first, then
// graphs, then texts. The session keeps ownership.
void *get_session_object_by_name(const char *name, int *kind);

// Keeps the text printed into prn from byte start on as the session text
// name. 0 added, 1 replaced a text of that name, 2 refused (blank text: a
// warning "%s: no text to save"; a bad name). Marks the session changed.
int real_add_text_to_session(PrintBuffer *prn, long start, const char *name);

// Copies the plot file fname into the session folder as graph gname of kind
// SOBJ_GRAPH or SOBJ_PLOT and deletes fname; a graph of that name is
// replaced (its plot window closed). With display set the graph is shown.
// 0 added, 1 replaced, 2 refused ("Failed to copy graph file").
int cli_add_graph_to_session(const char *fname, const char *gname, int kind, int display);

// The core's report of an estimation saved under a name (kind SOBJ_MODEL,
// SOBJ_SYSTEM or SOBJ_VAR). An unnamed object is shown in a window with opt
// W, else left alone; a named one replaces the session object of that name
// (closing its window) or is added, and with opt W it is shown as well. The
// session takes a reference.
// 0 or an error code (1 for an unknown kind).
int add_model_to_session_callback(void *ptr, int kind, OptionFlags opt);

// SESSION_MODEL_DISPLAY opens the window of the saved model holding ptr;
// SESSION_MODEL_DELETE removes it from the session. An object that is not
// in the session is ignored.
void session_model_callback(void *ptr, int action);

// Shows a copy of a saved text (an object from get_session_object_by_name of
// kind SOBJ_TEXT) in a viewer window.
void display_saved_text(void *text);

// Raises the plot window of a saved graph, or opens it.
void display_session_graph_by_data(void *graph);

// The highest series number any saved model, system or VAR uses; 0 when none.
int highest_numbered_variable_in_session(void);

// The highest series number in a count-first list; 0 for an empty or null
// list.
int highest_listed_series(const int *list);

// The highest series number an estimated object refers to through its
// series lists: a Model (type VEMZO_OBJ_MODEL), a VarSystem (VEMZO_OBJ_VAR)
// or an EquationSystem (VEMZO_OBJ_SYSTEM); 0 for a null object or another
// type.
int highest_series_of_object(int type, const void *ptr);

// A new list of the single-equation models saved in the session; the caller
// frees the list (g_list_free), not the models.
GList *session_model_list(void);

// ---- Saving graphs, texts and bundles; user variables; copies ----------------------------

// The plot window's save-to-session action: the plot file named in plotfile
// (a buffer of 512 bytes, PlotSpec.plot_file) is copied into the session
// folder as "graph.N" under the name "Graph N" (the first N above the
// running count that no session graph uses as file or name), its ".dat"
// file moved along, the original deleted, and plotfile overwritten with the
// copy's full path, which fullname (512 bytes) receives too. A graph other
// than SOBJ_PLOT without data gets an empty dataset of 10 observations
// first. *pgraph (may be NULL) receives the new record. 0, or non-zero after
// a message ("Failed to copy graph file"); on failure the plot file stays.
int gui_add_graph_to_session(char *plotfile, char *fullname, int type, SessionGraph **pgraph);

// 1 when the graph has a data file (its plot file plus ".dat") beside it.
int session_graph_has_datafile(const SessionGraph *graph);

// Appends a text named name (cut to 31 bytes) to the session, which takes
// ownership of text (g_malloc'd) whatever the result; marks the session
// changed. 0, or 1 when it could not be stored (text freed).
int session_append_text(const char *name, char *text);

// A text window's "Save to session as icon": its whole text is saved as a
// session text named from the window title (after "vemzo: ", else "text"),
// with "(2)", "(3)" ... added when texts of that name exist; its icon goes
// into the open icon view, or the view opens (deferred while a script waits
// for output) with the automatic setting on. "Couldn't retrieve buffer"
// when the window has no text.
void save_output_as_text_icon(ViewerWindow *vwin);

// The core's user-variable hook (registered by session_init): event 1 (a
// user matrix or bundle was added) gives it an icon in the open icon view,
// or opens the view under the automatic setting (not for a matrix); event 2
// (it is about to be deleted) closes its window, removes its icon and
// deletes it: the core's result, 14 (E_UNKVAR) when there is no such
// variable. Other events and types: 0.
int gui_user_var_callback(const char *name, int type, int event);

// The bundle window's "SaveAsIcon": asks for a name ("bundle%d" proposed)
// and keeps the window's bundle as a user bundle of that name, whose icon
// arrives through gui_user_var_callback; the action is then disabled.
// data is the ViewerWindow.
void bundle_add_as_icon(GtkAction *action, gpointer data);

// Copies a saved graph, plot or user matrix (the icon's object) under
// newname: a graph's plot file (not its data file) goes to a new "graph.N"
// of the session folder, a matrix becomes a new user matrix; the copy gets
// its icon. A name that an object of the kind already holds gives the error
// "'%s': there is already an object of this name" and E_EXISTS with nothing
// copied. Other kinds: nothing, 0. Non-zero on failure.
int copy_session_object(SessionIcon *icon, const char *newname);

// The OK function of the icon view's copy dialog (its data is the icon): an
// empty name closes the dialog; a taken name (explained) or a failed copy
// ("Failed to copy object") keeps it open; a copy marks the session changed
// and closes it.
void copy_object_callback(GtkWidget *w, EditDialog *ed);

// Opens the icon view when an object was saved under the automatic icon
// view setting (autoicon_on), or, while a script window waits for its first
// output, notes that it is to be opened then (maybe_view_session).
void maybe_open_iconview_auto(void);

// Opens the icon view when its opening was deferred while a script waited
// for output (clearing that); the script runner calls it once output came.
void maybe_view_session(void);

// Non-zero while the icon view's opening is deferred.
int session_view_deferred(void);
