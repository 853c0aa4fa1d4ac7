// The session: the models, graphs and texts the user saved as icons, its
// session file and working folder, and the flags that say it changed.
#pragma once

#include <glib.h>

#include <vemzo/dataset.h>

struct PrintBuffer;

// Kinds of the objects a session holds.
enum SessionObjectType {
  SOBJ_MODEL = 1,  // a single-equation Model
  SOBJ_SYSTEM = 2, // an EquationSystem
  SOBJ_VAR = 3,    // a VarSystem (VAR or VECM)
  SOBJ_GRAPH = 12, // a plot command file
  SOBJ_PLOT = 13,  // a plot of the boxplot kind
  SOBJ_TEXT = 14   // saved text output
};

// Actions of session_model_callback.
enum SessionModelAction { SESSION_MODEL_DISPLAY = 3, SESSION_MODEL_DELETE = 4 };

// Resets the session's name, file name, object lists and flags. Called once
// at start-up before the main window exists.
void session_init(void);

// Frees the session's object lists and notes; with on_exit set (program exit)
// its working folder in the dot directory is removed as well.
void free_session(int on_exit);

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

// Writes the session to fname (".vemzo" appended when missing), or to the
// open session file when fname is NULL. Session files cannot be written yet:
// the error box says so and the result is non-zero.
int save_session(const char *fname);

// Opens the session's icon view. The icon view is not part of the program
// yet: the message box says so.
void view_session(void);

// Writes the command log's text to path (atomically). 0; 11 after the
// file-write error box when path cannot be written; or the log's error code
// (shown).
int save_session_commands(const char *path);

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
