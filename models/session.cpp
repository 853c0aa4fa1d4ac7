// The session record: name, file, saved objects (models, graphs, texts) and
// change flags.
#include "models/session.h"

#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/libset.h>
#include <vemzo/numlocale.h>
#include <vemzo/objstack.h>
#include <vemzo/serialize.h>
#include <vemzo/vmdfile.h>
#include <vemzo/xmlutil.h>
#include <vemzo/model.h>
#include <vemzo/modelsummary.h>
#include <vemzo/paths.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>
#include <vemzo/session_files.h>
#include <vemzo/uservar.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/scripts.h"
#include "core/base_utils.h"
#include "data/ssheet.h"
#include "dialogs/selectdlg.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/editdlg.h"
#include "core/fileselect.h"
#include "core/filelists.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/settings.h"
#include "core/varname.h"
#include "core/vemzo.h"
#include "models/iconview.h"
#include "models/modeltab.h"
#include "models/modelwin.h"
#include "plots/graphpage.h"
#include "plots/plotwin.h"
#include "selector/remembered.h"
#include "windows/menustate.h"
#include "windows/textutil.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

// A graph saved in the session: its plot file in the session folder. The
// plot window of a shown graph carries it as "session-ptr".
struct SessionGraph {
  // Kept to VNAMELEN - 1 bytes: append_graph, rename_session_object and the session reader cut a
  // longer name, while cli_add_graph_to_session refuses it.
  std::string name;
  // The plot may have a companion file at this path plus ".dat" that holds its data. No field
  // records it: session_graph_has_datafile and save_session find it by testing for the file.
  std::string fname; // full path of the copied plot file
  int kind = SOBJ_GRAPH;
};

namespace {

// CHANGED and SAVED exclude each other: mark_session_changed and mark_session_saved each set one
// and clear the other, and a closed session has neither. OPEN is independent of them. It is set
// when a session file has been read or written, and it survives later changes until the session is
// closed.
enum SessionStatus { SESSION_CHANGED = 1 << 0, SESSION_SAVED = 1 << 1, SESSION_OPEN = 1 << 2 };

// A model, system or VAR saved in the session; the session holds one
// reference on it.
struct SessionModel {
  std::string name;
  // Points to a Model, an EquationSystem or a VarSystem as kind says. The casts and the unref
  // calls go by kind, so the two fields have to be changed together.
  void *ptr = nullptr;
  int kind = SOBJ_MODEL;
};

// The address of a record, not its name, identifies it to its window and its icon. Replacing the
// text of a known name therefore keeps the record and changes its content.
struct SessionText {
  std::string name;
  std::string text;
};

struct Session {
  std::string name;     // the session's name, empty when it has none
  std::string filename; // the session file, empty when none is open
  std::string dirname;  // its working folder in the dot directory, empty when none
  int status = 0;       // SessionStatus bits
  // The lists hold pointers to records rather than the records themselves, so that a record's
  // address stays the same when a list grows or loses another element. Icons, viewer windows and
  // the "session-ptr" of plot windows keep these raw addresses, and storing the records by value
  // would leave them dangling.
  std::vector<std::unique_ptr<SessionModel>> models;
  std::vector<std::unique_ptr<SessionGraph>> graphs;
  std::vector<std::unique_ptr<SessionText>> texts;
  // A raw pointer because session_notes_location hands out its address, so that other code can
  // replace the string. It must come from the GLib allocator, since it is freed with g_free, and
  // NULL means no notes.
  char *notes = nullptr; // g_malloc'd
  int show_notes = 0;
  // Raised by set_commands_recorded and lowered again when the session is closed. It has no part
  // in the changed and saved status.
  bool commands_recorded = false;
};

// The one session of the process; the functions below work on it directly. It starts empty, and
// close_session brings it back to that state field by field.
Session session;

// Raised for every graph file name handed out; new names start above it.
int session_graph_count;

// Numbers the names proposed for bundles saved from their windows.
int session_bundle_count;

// Declared ahead because cli_add_graph_to_session calls it long before its definition. The unnamed
// namespace blocks of one source file are the same namespace, so both declarations name one
// function.
SessionGraph *append_graph(const std::string &name, const std::string &path, int kind);

std::string session_dir_path(void);

// The first "graph.N" above session_graph_count that neither a session
// graph nor a file of the session folder holds.
std::string make_graph_filename(void) {
  // May be empty when no folder has been made yet. In that case the names are compared with the
  // session's graph records alone.
  std::string dir = session_dir_path();
  for (;;) {
    // The counter goes up on each try, so a rejected name is not tried again either. With the
    // counter at 2 and a file graph.3 in the folder, the first round rejects graph.3, the second
    // returns "graph.4", and the counter stays at 4.
    std::string base = "graph." + std::to_string(++session_graph_count);
    bool used = std::any_of(session.graphs.begin(), session.graphs.end(), [&](const auto &g) {
      const char *b = strrchr(g->fname.c_str(), '/');
      return base == (b != nullptr ? b + 1 : g->fname.c_str());
    });
    if (!used && !dir.empty()) {
      std::string path = dir + "/" + base;
      // A left-over data file blocks the name too: the new graph would otherwise be taken to have
      // that file as its own data.
      used = g_file_test(path.c_str(), G_FILE_TEST_EXISTS) ||
             g_file_test((path + ".dat").c_str(), G_FILE_TEST_EXISTS);
    }
    if (!used) {
      return base;
    }
  }
}

// Gives up the session's reference and clears the pointer, so a second call on the same record
// does nothing. A window that still shows the object holds a reference of its own and is not
// affected.
void drop_model(SessionModel &sm) {
  if (sm.ptr != nullptr) {
    vemzo_object_unref(sm.ptr, sm.kind);
    sm.ptr = nullptr;
  }
}

void close_graph_window(SessionGraph *g) {
  GtkWidget *w = get_window_for_plot(g);
  if (w != nullptr) {
    gtk_widget_destroy(w);
  }
}

// Finds the window by the address of what it shows. It therefore has to run while that object
// still exists; afterwards the address could belong to something else.
void close_object_window(const void *data) {
  ViewerWindow *vwin = get_viewer_for_data(data);
  if (vwin != nullptr) {
    vemzo_viewer_destroy(vwin);
  }
}

// Drops every saved object, closing the windows that show them.
void drop_all_objects(void) {
  for (auto &sm : session.models) {
    // The window goes before the reference, because the lookup needs the object's address and the
    // window may still draw from the object while it closes.
    close_object_window(sm->ptr);
    drop_model(*sm);
  }
  session.models.clear();
  for (auto &g : session.graphs) {
    close_graph_window(g.get());
    g_remove(g->fname.c_str());
  }
  session.graphs.clear();
  for (auto &t : session.texts) {
    close_object_window(t.get());
  }
  session.texts.clear();
}

// The prefix of every session folder of this process: a folder of its own
// per session (random letters follow), so that two running copies, or two
// session files of one name in different folders, never share one.
std::string session_dir_prefix(void) {
  return ".vemzo-" + std::to_string((int)getpid());
}

// The full path of the session's working folder ("" when there is none).
std::string session_dir_path(void) {
  if (session.dirname.empty()) {
    return std::string();
  }
  char *path = vemzo_make_dotpath(session.dirname.c_str());
  std::string ret = path != nullptr ? path : "";
  g_free(path);
  return ret;
}

// The session's working folder, made private on first use; "" when it
// cannot be made.
std::string session_dir(void) {
  return session_dir_ok() ? session_dir_path() : std::string();
}

// Removes the working folder with everything in it, sub-folders included.
void remove_session_dir(void) {
  if (session.dirname.empty()) {
    return;
  }
  std::string path = session_dir_path();
  // A folder that cannot be deleted is reported on the error stream and no more. The name is
  // cleared in either case, so the next session_dir_ok makes a new folder instead of reusing the
  // remains.
  if (!path.empty() && vemzo_deltree(path.c_str()) != 0) {
    g_printerr("%s\n", vemzo_errmsg_get());
    vemzo_error_clear();
  }
  session.dirname.clear();
}

// Compares addresses without following them, so it can be asked about a pointer whose object may
// be gone. That is how callbacks find out whether the session still holds what they were given.
SessionModel *find_model_by_ptr(const void *ptr) {
  for (auto &sm : session.models) {
    if (sm->ptr == ptr) {
      return sm.get();
    }
  }
  return nullptr;
}

SessionModel *find_model_by_name(const char *name) {
  for (auto &sm : session.models) {
    if (sm->name == name) {
      return sm.get();
    }
  }
  return nullptr;
}

// The name of a system or VAR as its estimation command gave it.
const char *object_name(void *ptr, int kind) {
  if (kind == SOBJ_MODEL) {
    return static_cast<Model *>(ptr)->name;
  }
  if (kind == SOBJ_SYSTEM) {
    return static_cast<EquationSystem *>(ptr)->name;
  }
  // A VAR's name is not taken from the object but from the command being carried out. The answer
  // is meaningful just while that estimation is reported; later it would be the name given in some
  // other command. model_add_as_icon leaves VARs out of this lookup accordingly.
  const CommandRecord *cmd = get_lib_cmd();
  return (cmd != nullptr && cmd->save_name[0] != '\0') ? cmd->save_name : nullptr;
}

// Shows a model, system or VAR in a window of its own (raising one that
// shows it already).
void display_object(void *ptr, int kind) {
  // One window per object: a second request raises the existing window instead of printing the
  // model again.
  ViewerWindow *vwin = get_viewer_for_data(ptr);
  if (vwin != nullptr) {
    vemzo_viewer_present(vwin);
    return;
  }
  if (kind != SOBJ_MODEL) {
    not_available_yet(_("Windows for saved systems and VARs"));
    return;
  }
  auto *pmod = static_cast<Model *>(ptr);
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  if (prn == nullptr) {
    nomem();
    return;
  }
  // The model is printed into a buffer that view_model then takes over, so it is not destroyed
  // here. A model without a name leaves title NULL, and view_model makes up a title of its own.
  printmodel(pmod, dataset, 0, prn);
  char *title = nullptr;
  if (pmod->name != nullptr) {
    title = g_strdup_printf("vemzo: %s", pmod->name);
  }
  // the window takes a reference of its own: the session keeps its one
  vemzo_object_ref(pmod, VEMZO_OBJ_MODEL);
  view_model(prn, pmod, title);
  g_free(title);
}

// Puts the globals that describe the open data back to "none" and updates the main window to
// match. It frees nothing, so callers release the dataset first. Without a main window just the
// globals change.
void no_data_state(void) {
  data_status = 0;
  datafile[0] = '\0';
  orig_vars = 0;
  if (mdata != nullptr) {
    populate_varlist();
    clear_sample_label();
    dataset_menubar_state(FALSE);
  }
}

} // namespace

// Empties the dataset but leaves the saved models, graphs, texts and the working folder alone,
// unlike close_session. The dataset structure itself stays allocated for the next data.
void gui_clear_dataset(void) {
  if (dataset != nullptr) {
    if (dataset_has_data(dataset)) {
      restore_full_sample(dataset, nullptr);
      free_Z(dataset);
    }
    clear_datainfo(dataset, 0);
  }
  no_data_state();
}

void session_init(void) {
  // The notes are freed by hand because assigning a new Session overwrites the raw pointer without
  // freeing it. The same assignment destroys model records without giving up their references, so
  // this is meant for a start at which no models are held.
  g_free(session.notes);
  session = Session();
  set_user_var_callback(gui_user_var_callback);
}

// Releases the session's objects without closing their windows or touching the dataset;
// close_session does the full work. The on_exit argument decides just whether the log is closed,
// and the working folder is removed in either case.
void free_session(int on_exit) {
  for (auto &sm : session.models) {
    drop_model(*sm);
  }
  session.models.clear();
  session.graphs.clear();
  session.texts.clear();
  g_clear_pointer(&session.notes, g_free);
  if (!session.dirname.empty() && on_exit) {
    set_session_log(nullptr, 3);
  }
  remove_session_dir();
}

// Goes back to an empty program state in a fixed order: data and command state first, then the
// icon view, the windows and references of saved objects, the working folder, and last the names,
// counters and flags. Option P is passed on to the library's cleanup. It can be called with no
// data open, in which case the dataset part is skipped.
void close_session(OptionFlags opt) {
  if (data_status != 0 && dataset != nullptr) {
    if (dataset_has_data(dataset)) {
      restore_full_sample(dataset, nullptr);
      free_Z(dataset);
    }
    clear_datainfo(dataset, 0);
    if (model != nullptr) {
      clear_model(model);
    }
    free_command_stack();
    model_count_reset();
    lib_cmd_destroy_context();
    set_session_log(nullptr, 3);
    no_data_state();
  } else {
    set_session_log(nullptr, 4);
  }
  // The icon view is closed before its objects are dropped, because its icons point at them.
  // Whether it was open is remembered for the end of the function, where it comes back if there is
  // still something to show.
  bool had_view = iconview_close() != 0;
  drop_all_objects();
  remove_session_dir();
  clear_model_table(1, nullptr);
  clear_graph_page(1);
  // Numbering can start from 1 again because the folder with the old graph files has just been
  // removed.
  session_graph_count = 0;
  session_bundle_count = 0;
  close_session_windows();
  // the remembered model specification may name series of the old data
  selector_cleanup();
  reset_collection_count();
  session.name.clear();
  session.filename.clear();
  g_clear_pointer(&session.notes, g_free);
  // Set directly and not through mark_session_saved, since a closed session is neither saved nor
  // changed.
  session.status = 0;
  session.show_notes = 0;
  session.commands_recorded = false;
  scriptfile[0] = '\0';
  libvemzo_session_cleanup((opt & vemzo_opt('P')) ? 1 : 0);
  if (mdata != nullptr) {
    set_main_window_title(nullptr, FALSE);
  }
  // what remains (user variables) is shown again
  if (had_view && have_session_objects()) {
    view_session();
  }
}

int session_file_is_open(void) {
  return session.filename.empty() ? 0 : 1;
}

int session_is_modified(void) {
  return (session.status & SESSION_CHANGED) ? 1 : 0;
}

int session_is_open(void) {
  return (session.status & SESSION_OPEN) ? 1 : 0;
}

// Open data alone counts as something to show, even with no saved object. User variables are
// counted too, which lets close_session reopen the icon view for the ones that outlive a session.
int have_session_objects(void) {
  if (data_status > 0) {
    return 1;
  }
  if (!session.models.empty() || !session.graphs.empty() || !session.texts.empty()) {
    return 1;
  }
  return (n_user_matrices() + n_user_bundles() + n_user_scalars()) > 0 ? 1 : 0;
}

int get_commands_recorded(void) {
  return session.commands_recorded ? 1 : 0;
}

void set_commands_recorded(void) {
  session.commands_recorded = true;
}

// Has to be called after each change to what a session file would hold, because
// session_is_modified and the Save items depend on it. It can be called before the main window
// exists. The title shows the change just when the session has a name to show.
void mark_session_changed(void) {
  session.status |= SESSION_CHANGED;
  session.status &= ~SESSION_SAVED;
  iconview_save_item_state(TRUE);
  if (mdata != nullptr && mdata->ui != nullptr) {
    flip(mdata->ui, "/menubar/File/SessionFiles/SaveSession", TRUE);
    flip(mdata->ui, "/menubar/File/SessionFiles/SaveSessionAs", TRUE);
  }
  if (mdata != nullptr && !session.name.empty()) {
    set_main_window_title(session.name.c_str(), TRUE);
  }
}

// Writes the command log to path and returns 0 or an error that has already been shown, so callers
// need no message of their own. An empty log gives an empty file, not an error.
int save_session_commands(const char *path) {
  int err = 0;
  char *text = get_logfile_content(&err);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  const char *t = text != nullptr ? text : "";
  if (vemzo_write_file_atomic(path, t, strlen(t), nullptr) != 0) {
    g_free(text);
    file_write_errbox(path);
    return E_FOPEN;
  }
  g_free(text);
  return 0;
}

void view_session(void) {
  iconview_open();
}

// Visits models, then graphs, then texts, each list in the order of saving. The function fn must
// not add or delete session objects, since that would invalidate the loop over the list being
// walked. For models fn gets the model itself, for graphs and texts the session's record.
void session_foreach_object(void (*fn)(void *data, int kind, const char *name, void *user),
                            void *user) {
  for (auto &sm : session.models) {
    fn(sm->ptr, sm->kind, sm->name.c_str(), user);
  }
  for (auto &g : session.graphs) {
    fn(g.get(), g->kind, g->name.c_str(), user);
  }
  for (auto &t : session.texts) {
    fn(t.get(), SOBJ_TEXT, t->name.c_str(), user);
  }
}

const char *session_graph_name(const SessionGraph *graph) {
  return graph != nullptr ? graph->name.c_str() : nullptr;
}

const char *session_graph_filename(const SessionGraph *graph) {
  return graph != nullptr ? graph->fname.c_str() : nullptr;
}

char **session_notes_location(void) {
  return &session.notes;
}

int session_get_show_notes(void) {
  return session.show_notes;
}

void session_set_show_notes(int on) {
  // Both sides are reduced to yes or no before they are compared, so going from 1 to 5 is no
  // change and does not mark the session as modified.
  if ((on != 0) != (session.show_notes != 0)) {
    session.show_notes = on != 0;
    mark_session_changed();
  }
}

// Searches models, then graphs, then texts, and the first match wins when objects of different
// kinds share a name. The pointer is the object itself for a model and the session's record
// otherwise, so the caller needs *kind to cast it. When nothing is found, *kind is left as it was.
void *get_session_object_by_name(const char *name, int *kind) {
  if (name == nullptr) {
    return nullptr;
  }
  for (auto &sm : session.models) {
    if (sm->name == name) {
      if (kind != nullptr) {
        *kind = sm->kind;
      }
      return sm->ptr;
    }
  }
  for (auto &g : session.graphs) {
    if (g->name == name) {
      if (kind != nullptr) {
        *kind = g->kind;
      }
      return g.get();
    }
  }
  for (auto &t : session.texts) {
    if (t->name == name) {
      if (kind != nullptr) {
        *kind = SOBJ_TEXT;
      }
      return t.get();
    }
  }
  return nullptr;
}

// Saves the part of prn from byte start onwards under name. Returns 0 for a new text, 1 when a
// text of that name was replaced, and 2 when nothing was saved, which has then been explained to
// the user.
int real_add_text_to_session(PrintBuffer *prn, long start, const char *name) {
  if (name == nullptr || *name == '\0' || strlen(name) >= VNAMELEN) {
    errbox_printf(_("'%s': invalid name for a session text"), name != nullptr ? name : "");
    return 2;
  }
  const char *buf = prn != nullptr ? vemzo_print_get_buffer(prn) : nullptr;
  long len = buf != nullptr ? (long)strlen(buf) : 0;
  // An offset outside the buffer selects the empty string and so ends in the "no text to save"
  // warning below. With 10 bytes in the buffer, start 10 is allowed but also gives an empty text,
  // while 11 or -1 never reaches the pointer arithmetic.
  const char *text = (buf != nullptr && start >= 0 && start <= len) ? buf + start : "";
  bool blank = true;
  for (const char *p = text; *p != '\0'; p++) {
    if (!g_ascii_isspace(*p)) {
      blank = false;
      break;
    }
  }
  if (blank) {
    warnbox_printf(_("%s: no text to save"), name);
    return 2;
  }
  int ret = 0;
  SessionText *st = nullptr;
  for (auto &t : session.texts) {
    if (t->name == name) {
      st = t.get();
      // A window on the old text would go on showing content that the record no longer has, so it
      // is closed. The record and its icon stay, which is why the replaced case adds no icon.
      close_object_window(st);
      ret = 1;
      break;
    }
  }
  if (st == nullptr) {
    session.texts.push_back(std::make_unique<SessionText>());
    st = session.texts.back().get();
    st->name = name;
    session_add_icon(st, SOBJ_TEXT, 1);
  }
  st->text = text;
  mark_session_changed();
  if (ret == 0) {
    maybe_open_iconview_auto();
  }
  return ret;
}

// Moves the plot file fname into the session folder under the name gname. Returns 0 for a new
// graph, 1 for a replaced one and 2 on failure, with the message shown. A replaced graph keeps its
// record and its icon and gets a new file.
int cli_add_graph_to_session(const char *fname, const char *gname, int kind, int display) {
  if (fname == nullptr || *fname == '\0' || gname == nullptr || *gname == '\0' ||
      strlen(gname) >= VNAMELEN || (kind != SOBJ_GRAPH && kind != SOBJ_PLOT)) {
    errbox(_("Failed to copy graph file"));
    return 2;
  }
  SessionGraph *g = nullptr;
  for (auto &sg : session.graphs) {
    if (sg->name == gname) {
      g = sg.get();
      break;
    }
  }
  int ret = 0;
  if (g != nullptr) {
    close_graph_window(g);
    ret = 1;
  }
  std::string dir = session_dir();
  if (dir.empty()) {
    errbox(_("Failed to copy graph file"));
    return 2;
  }
  // A fresh file name each time, so that a replaced graph's old window
  // cannot be showing the file that is written now.
  std::string base = make_graph_filename();
  char *dest = g_build_filename(dir.c_str(), base.c_str(), nullptr);
  if (vemzo_copy_file(fname, dest) != 0) {
    g_free(dest);
    vemzo_error_clear();
    errbox(_("Failed to copy graph file"));
    return 2;
  }
  // The source goes once the copy is in place, so on success the file has moved. On the failure
  // paths above it is left where it was.
  g_remove(fname);
  if (g == nullptr) {
    g = append_graph(gname, dest, kind);
  } else {
    // The old plot file is deleted after the new one was copied. If the copy fails, the record
    // still names an existing file.
    g_remove(g->fname.c_str());
  }
  g->fname = dest;
  g->kind = kind;
  g_free(dest);
  mark_session_changed();
  if (display) {
    display_session_graph_by_data(g);
  }
  return ret;
}

// Receives each estimated object. A named one is saved in the session, replacing an object of the
// same name, while an unnamed one is at most displayed. Returns 0 when there was nothing wrong,
// E_DATA for a null object and 1 for a kind the session does not hold.
int add_model_to_session_callback(void *ptr, int kind, OptionFlags opt) {
  if (ptr == nullptr) {
    return E_DATA;
  }
  if (kind != SOBJ_MODEL && kind != SOBJ_SYSTEM && kind != SOBJ_VAR) {
    return 1;
  }
  const char *name = object_name(ptr, kind);
  if (name == nullptr || *name == '\0') {
    // The core reports every estimation, so an unnamed one opens a window
    // only when asked (--window): a loop of estimations in a script must not
    // open a window for each.
    if (opt & vemzo_opt('W')) {
      display_object(ptr, kind);
    }
    return 0;
  }
  std::string oname = name;
  SessionModel *sm = find_model_by_name(oname.c_str());
  if (sm != nullptr) {
    // The same object under its own name is already saved. Going on would drop the reference
    // before taking the new one and could free the very object being added.
    if (sm->ptr == ptr) {
      return 0;
    }
    // The window, the icon and the reference of the replaced object go in this order, since the
    // first two are found by its address. The record is reused for the new object below.
    close_object_window(sm->ptr);
    session_delete_icon_for_data(sm->ptr);
    drop_model(*sm);
  } else {
    session.models.push_back(std::make_unique<SessionModel>());
    sm = session.models.back().get();
    sm->name = oname;
  }
  vemzo_object_ref(ptr, kind);
  sm->ptr = ptr;
  sm->kind = kind;
  session_add_icon(ptr, kind, 1);
  mark_session_changed();
  maybe_open_iconview_auto();
  if (opt & vemzo_opt('W')) {
    display_object(ptr, kind);
  }
  return 0;
}

// Requests about an object that the session does not hold are ignored, so a late call for a
// deleted model does no harm.
void session_model_callback(void *ptr, int action) {
  SessionModel *sm = find_model_by_ptr(ptr);
  if (sm == nullptr) {
    return;
  }
  if (action == SESSION_MODEL_DISPLAY) {
    display_object(sm->ptr, sm->kind);
  } else if (action == SESSION_MODEL_DELETE) {
    void *p = sm->ptr;
    int kind = sm->kind;
    auto it = std::find_if(session.models.begin(), session.models.end(),
                           [sm](const auto &m) { return m.get() == sm; });
    session_delete_icon_for_data(p);
    // The record is moved out of the list first, so that it no longer counts as saved while the
    // reference is given up. Its pointer is cleared afterwards, and the record itself ends with
    // this block.
    std::unique_ptr<SessionModel> doomed = std::move(*it);
    session.models.erase(it);
    // The window (if any) holds its own reference; the session's goes here.
    vemzo_object_unref(p, kind);
    doomed->ptr = nullptr;
    mark_session_changed();
  }
}

void display_saved_text(void *p) {
  auto *st = static_cast<SessionText *>(p);
  // The list is searched by address before st is used, because the text may have been deleted
  // since the caller got the pointer.
  bool known = std::any_of(session.texts.begin(), session.texts.end(),
                           [st](const auto &t) { return t.get() == st; });
  if (!known) {
    return;
  }
  ViewerWindow *vwin = get_viewer_for_data(st);
  if (vwin != nullptr) {
    vemzo_viewer_present(vwin);
    return;
  }
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  if (prn == nullptr) {
    nomem();
    return;
  }
  pputs(prn, st->text.c_str());
  char *title = g_strdup_printf("vemzo: %s", st->name.c_str());
  // The window's data is the text, so that replacing or freeing the text
  // closes it (the role frees no data).
  view_buffer(prn, 80, 400, title, ROLE_INFO, st);
  g_free(title);
}

void display_session_graph_by_data(void *p) {
  auto *g = static_cast<SessionGraph *>(p);
  // An open window is raised instead of making a second one. That keeps the relation between a
  // graph and its plot window one to one, which get_window_for_plot relies on when it returns a
  // single window.
  GtkWidget *w = get_window_for_plot(g);
  if (w != nullptr) {
    gtk_window_present(GTK_WINDOW(w));
    return;
  }
  char *title = g_strdup_printf("vemzo: %s", g->name.c_str());
  if (display_session_graph(g->fname.c_str(), title, g) == 0) {
    GtkWidget *shell = plot_window_last_shell();
    if (shell != nullptr) {
      // Marks the new window with the graph record. Only a window that was really made is marked,
      // hence the test of the result and of the shell.
      g_object_set_data(G_OBJECT(shell), "session-ptr", g);
    }
  }
  g_free(title);
}

// Element 0 of a list holds the number of entries that follow. The list {3, 1, 7, 4} gives 7; an
// empty or null list gives 0.
int highest_listed_series(const int *list) {
  int vmax = 0;
  for (int i = 1; list != nullptr && i <= list[0]; i++) {
    vmax = std::max(vmax, list[i]);
  }
  return vmax;
}

// The session's kinds of estimated objects are the core's object types.
static_assert(SOBJ_MODEL == VEMZO_OBJ_MODEL && SOBJ_VAR == VEMZO_OBJ_VAR &&
              SOBJ_SYSTEM == VEMZO_OBJ_SYSTEM);

int highest_series_of_object(int type, const void *ptr) {
  if (ptr == nullptr) {
    return 0;
  }
  switch (type) {
  case VEMZO_OBJ_MODEL:
    return highest_listed_series(static_cast<const Model *>(ptr)->var_list);
  case VEMZO_OBJ_VAR: {
    auto *var = static_cast<const VarSystem *>(ptr);
    return std::max(highest_listed_series(var->endog_list), highest_listed_series(var->exog_list));
  }
  case VEMZO_OBJ_SYSTEM: {
    auto *sys = static_cast<const EquationSystem *>(ptr);
    // The common list of endogenous series is not enough: each equation has a list of its own, so
    // all of them are searched for the highest number.
    int vmax = highest_listed_series(sys->endog_list);
    for (int i = 0; sys->equation_lists != nullptr && i < sys->n_equations; i++) {
      vmax = std::max(vmax, highest_listed_series(sys->equation_lists[i]));
    }
    return vmax;
  }
  default:
    return 0;
  }
}

// Covers models, systems and VARs, the session objects that refer to series by number. The result
// is 0 when there are none, so series numbered above the result are not used by a saved object.
int highest_numbered_variable_in_session(void) {
  int vmax = 0;
  for (auto &sm : session.models) {
    vmax = std::max(vmax, highest_series_of_object(sm->kind, sm->ptr));
  }
  return vmax;
}

// The list cells belong to the caller and are freed with g_list_free. The models in it stay the
// session's and carry no extra reference.
GList *session_model_list(void) {
  GList *list = nullptr;
  for (auto &sm : session.models) {
    if (sm->kind == SOBJ_MODEL) {
      list = g_list_append(list, sm->ptr);
    }
  }
  return list;
}

// ---- The session folder and status ------------------------------------------------

int session_dir_ok(void) {
  if (!session.dirname.empty()) {
    return 1;
  }
  char *tmpl = vemzo_make_dotpath((session_dir_prefix() + "-XXXXXX").c_str());
  if (tmpl == nullptr) {
    return 0;
  }
  // The call replaces the X's inside tmpl with the letters chosen and makes the folder readable by
  // its owner alone. That is why the name is taken from tmpl afterwards.
  if (g_mkdtemp_full(tmpl, 0700) == nullptr) {
    g_printerr("moving to user directory: %s\n", g_strerror(errno));
    g_free(tmpl);
    return 0;
  }
  const char *base = strrchr(tmpl, '/');
  // Keeps the last path component alone, because session_dir_path puts the dot directory in front
  // again each time.
  session.dirname = base != nullptr ? base + 1 : tmpl;
  g_free(tmpl);
  return 1;
}

const char *get_session_dirname(void) {
  return session.dirname.c_str();
}

void mark_session_saved(void) {
  session.status |= SESSION_SAVED;
  session.status &= ~SESSION_CHANGED;
  iconview_save_item_state(FALSE);
  if (mdata != nullptr && mdata->ui != nullptr) {
    flip(mdata->ui, "/menubar/File/SessionFiles/SaveSession", FALSE);
    // "Save as" stays available for an open session even when nothing has changed, while plain
    // Save is switched off above.
    flip(mdata->ui, "/menubar/File/SessionFiles/SaveSessionAs",
         (session.status & SESSION_OPEN) ? TRUE : FALSE);
  }
  if (mdata != nullptr) {
    set_main_window_title(session.name.empty() ? nullptr : session.name.c_str(), FALSE);
  }
}

// Collects the places that hold an object: the session, the stack, the model table, and the last
// model. write_model_file hands these flags to the serializer, and on opening the file
// adopt_session_model uses them to put the object back into the same places.
int model_save_flags(const void *ptr, int type) {
  int flags = 0;
  if (find_model_by_ptr(ptr) != nullptr) {
    flags |= MODEL_SAVE_IN_SESSION;
  }
  if (object_is_on_stack(ptr)) {
    flags |= MODEL_SAVE_ON_STACK;
  }
  if (type == SOBJ_MODEL && in_model_table(static_cast<const Model *>(ptr))) {
    flags |= MODEL_SAVE_IN_TABLE;
  }
  if (ptr == get_last_model()) {
    flags |= MODEL_SAVE_LAST;
  }
  return flags;
}

// ---- The index, "session.xml" -------------------------------------------------------

int session_member_name_ok(const char *name) {
  // Accepts plain file names that stay inside the session folder. "model.1" passes; "..", "a/b",
  // "a\b", an empty name, invalid UTF-8 and names with control bytes do not. The index is read
  // from a file, so its member names go through this test before they are joined to the folder's
  // path.
  if (name == nullptr || *name == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 ||
      !g_utf8_validate(name, -1, nullptr)) {
    return 0;
  }
  for (const char *p = name; *p != '\0'; p++) {
    if (*p == '/' || *p == '\\' || (unsigned char)*p < 0x20 || *p == 0x7f) {
      return 0;
    }
  }
  return 1;
}

namespace {

// Appends s escaped for XML (tabs and line ends too in an attribute, so that
// they read back as they were); false when s is not valid UTF-8 or holds a
// control byte that XML cannot carry.
bool xml_escape_into(std::string &out, const std::string &s, bool attribute) {
  // Tab, line feed and carriage return are the control characters below 0x20 that XML 1.0 permits.
  // The test is made before anything is appended, so a refused string leaves out unchanged.
  for (unsigned char c : s) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      return false;
    }
  }
  char *e = attribute ? vemzo_xml_encode_attr(s.c_str()) : vemzo_xml_encode(s.c_str());
  if (e == nullptr) {
    return false;
  }
  out += e;
  g_free(e);
  return true;
}

// The name and both quotes are written even when the value is refused, and the result tells the
// caller. write_session_index gathers these results and drops the whole text if one of them
// failed.
bool put_attr(std::string &out, const char *name, const std::string &value) {
  out += ' ';
  out += name;
  out += "=\"";
  bool ok = xml_escape_into(out, value, true);
  out += '"';
  return ok;
}

std::string node_name(xmlNode *node) {
  return reinterpret_cast<const char *>(node->name);
}

bool get_string_prop(xmlNode *node, const char *tag, std::string &out) {
  char *s = nullptr;
  if (!vemzo_xml_get_prop_as_string(node, tag, &s)) {
    return false;
  }
  out = s;
  g_free(s);
  return true;
}

// The whole text of node (entities decoded), "" when it has none.
std::string node_text(xmlNode *node) {
  xmlChar *c = xmlNodeGetContent(node);
  std::string ret = c != nullptr ? reinterpret_cast<const char *>(c) : "";
  xmlFree(c);
  return ret;
}

// Writes text to path through a temporary file in its folder, renamed over
// path once every write and the close succeeded.
int write_file_checked(const char *path, const std::string &text) {
  int syserr = 0;
  if (vemzo_write_file_atomic(path, text.data(), text.size(), &syserr) != 0) {
    vemzo_errmsg_sprintf(_("Couldn't write %s: %s"), path, g_strerror(syserr));
    return E_FOPEN;
  }
  return 0;
}

} // namespace

// Builds the complete index as a string first and writes it in one go at the end, so an error on
// the way leaves an existing file at path as it was. Errors in names or texts are collected in ok
// and reported once.
int write_session_index(const char *path, const SessionIndex &idx, const Dataset *dset) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vemzo-session";
  bool ok = put_attr(x, "datafile", idx.datafile);
  GDateTime *now = g_date_time_new_now_local();
  char *date = g_date_time_format(now, "%Y-%m-%d");
  g_date_time_unref(now);
  put_attr(x, "date", date != nullptr ? date : "");
  g_free(date);
  x += ">\n";
  if (idx.have_sample) {
    x += " <sample t1=\"" + std::to_string(idx.t1) + "\" t2=\"" + std::to_string(idx.t2) + "\"/>\n";
    if (dset != nullptr) {
      // the core writes its restriction elements to a stream
      char *buf = nullptr;
      size_t len = 0;
      FILE *mf = open_memstream(&buf, &len);
      int err = mf != nullptr ? write_dataset_submask(dset, mf) : E_ALLOC;
      // The stream's buffer and length are complete only after fclose, so closing comes before the
      // text is appended. An earlier error is kept in preference to one from closing. The buffer
      // comes from the C library and needs free, not g_free.
      if (mf != nullptr && fclose(mf) != 0 && !err) {
        err = E_ALLOC;
      }
      if (!err && buf != nullptr) {
        x.append(buf, len);
      }
      free(buf);
      if (err) {
        return err;
      }
    }
  }
  x += " <models count=\"" + std::to_string(idx.models.size()) + "\">\n";
  for (const auto &m : idx.models) {
    x += "  <session-model";
    // The earlier result stands last in the condition, so the attributes are written whatever
    // happened to the entries before. With ok in front, one failure would stop the writing of all
    // later attributes.
    ok = put_attr(x, "name", m.name) && put_attr(x, "fname", m.fname) && ok;
    x += " type=\"" + std::to_string(m.type) + "\"";
    if (m.tablepos > 0) {
      x += " tablepos=\"" + std::to_string(m.tablepos) + "\"";
    }
    x += "/>\n";
  }
  x += " </models>\n <graphs count=\"" + std::to_string(idx.graphs.size()) + "\">\n";
  for (const auto &g : idx.graphs) {
    x += "  <session-graph";
    ok = put_attr(x, "name", g.name) && put_attr(x, "fname", g.fname) && ok;
    x += " type=\"" + std::to_string(g.type) + "\"";
    if (g.inpage) {
      x += " inpage=\"1\"";
    }
    if (g.has_datafile) {
      x += " has_datafile=\"1\"";
    }
    x += "/>\n";
  }
  x += " </graphs>\n <texts count=\"" + std::to_string(idx.texts.size()) + "\">\n";
  for (const auto &t : idx.texts) {
    x += "  <session-text";
    ok = put_attr(x, "name", t.name) && ok;
    x += ">";
    ok = xml_escape_into(x, t.text, false) && ok;
    x += "</session-text>\n";
  }
  x += " </texts>\n";
  if (idx.have_notes) {
    x += "<notes";
    if (idx.show_notes) {
      x += " auto-show=\"true\"";
    }
    x += ">";
    ok = xml_escape_into(x, idx.notes, false) && ok;
    x += "</notes>\n";
  }
  x += "</vemzo-session>\n";
  if (!ok) {
    vemzo_errmsg_sprintf(_("%s: a name or text holds bytes that cannot be saved"), path);
    return E_DATA;
  }
  return write_file_checked(path, x);
}

// Fills *idx from the index file and counts unusable entries in *nbad without giving up. A bad
// data file name or an incomplete sample makes the whole read fail, whereas a bad model, graph or
// text is skipped, so the rest of the session can still be opened.
int read_session_index(const char *path, SessionIndex *idx, int *nbad) {
  xmlDoc *doc = nullptr;
  xmlNode *root = nullptr;
  int bad = 0;
  *idx = SessionIndex();
  if (int err = vemzo_xml_open_doc_root(path, "vemzo-session", &doc, &root)) {
    return err;
  }
  int err = 0;
  if (!get_string_prop(root, "datafile", idx->datafile)) {
    // A missing attribute means the default member name, the same one that
    // session_data_member_name falls back to. The word "none" stands for a session without data
    // and is exempt from the name test below.
    idx->datafile = "data.vmd";
  }
  if (idx->datafile != "none" && !session_member_name_ok(idx->datafile.c_str())) {
    vemzo_errmsg_sprintf(_("%s: the data file '%s' is not in the session folder"), path,
                         idx->datafile.c_str());
    err = E_DATA;
  }
  for (xmlNode *cur = root->children; cur != nullptr && !err; cur = cur->next) {
    if (cur->type != XML_ELEMENT_NODE) {
      continue;
    }
    std::string name = node_name(cur);
    int count = 0;
    if (name == "sample") {
      if (!vemzo_xml_get_prop_as_int(cur, "t1", &idx->t1) ||
          !vemzo_xml_get_prop_as_int(cur, "t2", &idx->t2)) {
        vemzo_errmsg_sprintf(_("%s: the sample needs t1 and t2"), path);
        err = E_DATA;
      }
      idx->have_sample = true;
    } else if (name == "notes") {
      idx->have_notes = true;
      idx->notes = node_text(cur);
      if (idx->notes.empty()) {
        bad++;
      }
      idx->show_notes = xmlHasProp(cur, BAD_CAST "auto-show") != nullptr;
    } else if ((name == "models" || name == "graphs" || name == "texts") &&
               vemzo_xml_get_prop_as_int(cur, "count", &count) && count > 0) {
      for (xmlNode *e = cur->children; e != nullptr; e = e->next) {
        if (e->type != XML_ELEMENT_NODE) {
          continue;
        }
        std::string ename = node_name(e);
        if (name == "models" && ename == "session-model") {
          SessionIndexModel m;
          if (!get_string_prop(e, "name", m.name) || !get_string_prop(e, "fname", m.fname) ||
              !session_member_name_ok(m.fname.c_str())) {
            bad++;
            continue;
          }
          vemzo_xml_get_prop_as_int(e, "type", &m.type);
          if (m.type == SOBJ_MODEL) {
            // The place in the model table is read for single-equation models alone, as
            // save_session records it for no other kind.
            vemzo_xml_get_prop_as_int(e, "tablepos", &m.tablepos);
          }
          idx->models.push_back(m);
        } else if (name == "graphs" && ename == "session-graph") {
          SessionIndexGraph g;
          if (!get_string_prop(e, "name", g.name) || !get_string_prop(e, "fname", g.fname) ||
              !vemzo_xml_get_prop_as_int(e, "type", &g.type) ||
              !session_member_name_ok(g.fname.c_str()) ||
              (g.type != SOBJ_GRAPH && g.type != SOBJ_PLOT)) {
            // Skips this entry and counts it. The test order matters for the last two conditions,
            // which look at fields that the calls before them have filled in.
            bad++;
            continue;
          }
          g.inpage = xmlHasProp(e, BAD_CAST "inpage") != nullptr;
          g.has_datafile = xmlHasProp(e, BAD_CAST "has_datafile") != nullptr;
          idx->graphs.push_back(g);
        } else if (name == "texts" && ename == "session-text") {
          SessionIndexText t;
          if (!get_string_prop(e, "name", t.name)) {
            bad++;
            continue;
          }
          t.text = node_text(e);
          if (t.text.empty()) {
            bad++;
            continue;
          }
          idx->texts.push_back(t);
        }
      }
    }
  }
  vemzo_xml_free_doc(doc);
  if (nbad != nullptr) {
    *nbad = bad;
  }
  return err;
}

// ---- Writing the session file ---------------------------------------------------------

namespace {

// Writes one saved object with the core's serializer into path; every write
// and the close are checked.
int write_model_file(const char *path, void *ptr, int type) {
  FILE *fp = g_fopen(path, "w");
  if (fp == nullptr) {
    vemzo_errmsg_sprintf(_("Couldn't write %s: %s"), path, g_strerror(errno));
    return E_FOPEN;
  }
  vemzo_xml_header(fp);
  // The flags are worked out when the file is written, so they describe where the object is held
  // at this save and not when it was first added.
  int flags = model_save_flags(ptr, type);
  int err = 0;
  if (type == SOBJ_MODEL) {
    err = vemzo_model_serialize(static_cast<Model *>(ptr), flags, fp);
  } else if (type == SOBJ_VAR) {
    err = vemzo_VAR_serialize(static_cast<VarSystem *>(ptr), flags, fp);
  } else {
    err = equation_system_serialize(static_cast<EquationSystem *>(ptr), flags, fp);
  }
  // The stream's error flag is read before fclose, since it is gone afterwards. Buffered output
  // may fail as late as the close, so its result counts too. An error of the serializer takes
  // precedence over both.
  bool bad = ferror(fp) != 0;
  if (fclose(fp) != 0 || bad) {
    if (!err) {
      vemzo_errmsg_sprintf(_("Couldn't write %s: %s"), path, g_strerror(errno));
      err = E_FOPEN;
    }
  }
  return err;
}

// The data member's name: the data file's base name with ".vmd" for its
// extension, or "data.vmd".
std::string session_data_member_name(void) {
  if (datafile[0] == '\0') {
    return "data.vmd";
  }
  const char *base = strrchr(datafile, '/');
  const char *b2 = strrchr(datafile, '\\');
  // Both pointers point into datafile, so the larger one follows the last separator of either
  // style. "C:\data\wages.csv" gives "wages.csv", and a path with neither separator gives the
  // whole string.
  base = std::max(base != nullptr ? base + 1 : datafile, b2 != nullptr ? b2 + 1 : datafile);
  std::string m = base;
  size_t dot = m.rfind('.');
  if (dot != std::string::npos) {
    m.erase(dot);
  }
  m += ".vmd";
  // A name such as ".hidden" is empty once its extension is cut, leaving just ".vmd", and becomes
  // "data.vmd" like a name that the member test refuses.
  return session_member_name_ok(m.c_str()) && m != ".vmd" ? m : "data.vmd";
}

// Deletes the model files of an earlier save and graph files that no graph
// of the session holds any more.
void remove_stale_members(const std::string &dir) {
  GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
  if (d == nullptr) {
    return;
  }
  std::vector<std::string> doomed;
  while (const char *e = g_dir_read_name(d)) {
    int k = 0;
    char tail = 0;
    // The extra %c makes a name with a tail convert two items, so "model.3" matches and
    // "model.3.bak" does not. Comparing the number's text as well rules out spellings such as
    // "model.03". The offset 6 is the length of "model." and of "graph.".
    bool model = sscanf(e, "model.%d%c", &k, &tail) == 1 && std::to_string(k) == e + 6;
    bool graph = sscanf(e, "graph.%d%c", &k, &tail) == 1 && std::to_string(k) == e + 6;
    if (graph) {
      std::string path = dir + "/" + e;
      graph = std::none_of(session.graphs.begin(), session.graphs.end(),
                           [&](const auto &g) { return g->fname == path; });
    }
    // Names are collected here and deleted after the folder is closed, so the listing is not
    // changed while it is being read.
    if (model || graph) {
      doomed.push_back(dir + "/" + e);
    }
  }
  g_dir_close(d);
  for (const auto &p : doomed) {
    g_remove(p.c_str());
  }
}

// The base name of a path.
std::string base_of(const std::string &path) {
  size_t s = path.rfind('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

} // namespace

namespace {

// Restricts the dataset to the full-length mask and gives it the
// restriction text *restriction (taken over; may be NULL). 0 or an error.
int apply_sample_mask(const char *mask, char **restriction) {
  int err = restrict_sample_from_mask(mask, dataset, vemzo_opt('P'));
  if (!err && *restriction != nullptr) {
    // The old restriction text is freed and the new one moves in. Setting *restriction to NULL
    // afterwards keeps the caller's g_free from releasing a string the dataset now owns. On
    // failure the caller still owns it.
    g_free(dataset->sample_restriction);
    dataset->sample_restriction = *restriction;
    *restriction = nullptr;
  }
  return err;
}

} // namespace

// Writes the whole dataset, not just the current sample, and then puts the sample back. For
// example, 100 observations restricted to 40 are written as 100, after which the mask brings back
// the 40 and the range is set within them. A relative member name is placed in the session folder,
// an absolute one is used as it stands.
int real_save_session_dataset(const char *member) {
  std::string dir = session_dir_path();
  std::string path = g_path_is_absolute(member) ? member : dir + "/" + member;
  // Read before the full sample is restored, because these are positions within the sample in
  // force now. For the same reason they are set again last, after the mask.
  int t1 = dataset->sample_first;
  int t2 = dataset->sample_last;
  char *mask = nullptr;
  char *restriction = nullptr;
  int serr = 0;
  if (complex_subsampled()) {
    mask = copy_dataset_submask(dataset, &serr);
    if (dataset->sample_restriction != nullptr) {
      restriction = g_strdup(dataset->sample_restriction);
    }
  }
  bool resampled = dataset_is_resampled(dataset) != 0;
  if (resampled) {
    // a resample cannot be drawn again here: the full data are written
    // while it stays in force
    serr = 0;
  } else {
    serr = restore_full_sample(dataset, nullptr);
  }
  int werr = vemzo_write_vmd(path.c_str(), nullptr, dataset, 0, 0);
  if (!resampled && mask != nullptr && !serr) {
    // Runs even when the data could not be written. Write and sample errors are kept apart in werr
    // and serr, so a failed write does not cost the user the current sample.
    serr = apply_sample_mask(mask, &restriction);
  }
  g_free(mask);
  g_free(restriction);
  if (!serr && !resampled) {
    serr = set_sample_range(dataset, t1, t2);
  }
  if (!serr && !werr) {
    // The modified mark goes when both the file and the sample are in order. If both failed, the
    // sample error is the one returned.
    data_status &= ~DATA_MODIFIED;
  }
  return serr ? serr : werr;
}

// Writes every member into the session's working folder, packs the folder into the session file,
// and then updates name, recent list and status. A NULL fname saves to the file already open. Each
// step runs only if the ones before it succeeded, and err carries the first failure to the common
// report near the end.
int save_session(const char *fname) {
  if (!session_dir_ok()) {
    errbox(_("Couldn't make session directory"));
    return 1;
  }
  std::string F = fname != nullptr ? fname : session.filename;
  if (F.empty()) {
    errbox(_("No session file is open"));
    return E_INVARG;
  }
  // The length test comes first, because size() - 6 would wrap around for a shorter string. "wage"
  // becomes "wage.vemzo"; a name that has the extension already is kept.
  if (F.size() < 7 || F.compare(F.size() - 6, 6, ".vemzo") != 0) {
    F += ".vemzo";
  }
  if (!g_path_is_absolute(F.c_str())) {
    char buf[MAXLEN];
    g_strlcpy(buf, F.c_str(), sizeof buf);
    // A path too long for the buffer is refused, since g_strlcpy would have cut it and the session
    // would be saved under another name.
    if (F.size() >= sizeof buf || vemzo_maybe_prepend_dir(buf) != 0) {
      gui_errmsg(E_FOPEN);
      return E_FOPEN;
    }
    F = buf;
  }
  // Cuts the 6 bytes of ".vemzo", which the name is known to end with by now:
  // "/home/me/wage.vemzo" gives ".wage".
  std::string arcname = "." + base_of(F).substr(0, base_of(F).size() - 6);
  std::string dir = session_dir_path();
  bool have_data = data_status != 0 && dataset != nullptr && dataset_has_data(dataset);
  std::string member = have_data ? session_data_member_name() : "none";
  int err = 0;
  std::string failed; // the member that could not be written

  // The models are numbered from 1 again at each save. After one was deleted, the highest old file
  // would otherwise stay in the folder and be packed with the rest.
  remove_stale_members(dir);
  SessionIndex idx;
  idx.datafile = member;
  if (have_data) {
    idx.have_sample = true;
    idx.t1 = dataset->sample_first;
    idx.t2 = dataset->sample_last;
  }
  {
    vemzo_push_c_numeric_locale(); // models are written with '.' for the decimal point
    int k = 0;
    for (auto &sm : session.models) {
      SessionIndexModel m;
      m.name = sm->name;
      m.fname = "model." + std::to_string(++k);
      m.type = sm->kind;
      if (sm->kind == SOBJ_MODEL) {
        m.tablepos = model_table_position(static_cast<Model *>(sm->ptr));
      }
      // Set before the write, so that the error box can name this member if the library has left
      // no message of its own.
      failed = m.fname;
      if ((err = write_model_file((dir + "/" + m.fname).c_str(), sm->ptr, sm->kind)) != 0) {
        break;
      }
      idx.models.push_back(m);
    }
    // Models that are in the model table but not saved in the session are written too, or the
    // table could not be filled again on opening. The numbering goes on from the session's models,
    // and those already written are passed over.
    GList *tab = err ? nullptr : table_model_list();
    for (GList *l = tab; l != nullptr && !err; l = l->next) {
      auto *pmod = static_cast<Model *>(l->data);
      if (find_model_by_ptr(pmod) != nullptr) {
        continue;
      }
      SessionIndexModel m;
      // A table model without a name is stored as "none", and adopt_session_model does not put a
      // model of that name on the stack.
      m.name = (pmod->name != nullptr && *pmod->name != '\0') ? pmod->name : "none";
      m.fname = "model." + std::to_string(++k);
      m.tablepos = model_table_position(pmod);
      failed = m.fname;
      if ((err = write_model_file((dir + "/" + m.fname).c_str(), pmod, SOBJ_MODEL)) == 0) {
        idx.models.push_back(m);
      }
    }
    g_list_free(tab);
    vemzo_pop_c_numeric_locale();
  }
  for (auto &g : session.graphs) {
    SessionIndexGraph ig;
    ig.name = g->name;
    // The index holds bare file names, so it does not depend on where the working folder is. The
    // folder is put in front again on opening.
    ig.fname = base_of(g->fname);
    ig.type = g->kind;
    ig.inpage = in_graph_page(ig.fname.c_str()) != 0;
    ig.has_datafile = g_file_test((g->fname + ".dat").c_str(), G_FILE_TEST_IS_REGULAR);
    idx.graphs.push_back(ig);
  }
  for (auto &t : session.texts) {
    idx.texts.push_back({t->name, t->text});
  }
  if (session.notes != nullptr && *session.notes != '\0') {
    idx.have_notes = true;
    idx.notes = session.notes;
    idx.show_notes = session.show_notes != 0;
  }
  if (!err) {
    failed = "session.xml";
    err = write_session_index((dir + "/session.xml").c_str(), idx, have_data ? dataset : nullptr);
  }
  if (!err) {
    failed = "uservars.xml";
    err = serialize_user_vars(dir.c_str());
  }
  if (!err) {
    failed = "functions.xml";
    err = write_loaded_functions_file((dir + "/functions.xml").c_str(), 0);
  }
  if (!err) {
    failed = "settings.inp";
    err = libset_write_script((dir + "/settings.inp").c_str());
  }
  if (!err && have_data) {
    failed = member;
    err = real_save_session_dataset(member.c_str());
    // When the data came from a file of another name, the main window's label changes to the name
    // under which they are now stored.
    if (!err && mdata != nullptr && member != base_of(datafile)) {
      GtkWidget *dlabel =
          static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(mdata->window), "dlabel"));
      if (dlabel != nullptr) {
        gtk_label_set_text(GTK_LABEL(dlabel), member.c_str());
      }
    }
  }
  if (!err) {
    set_session_log(dir.c_str(), session.filename.empty() ? 0 : 1);
    failed = F;
    err = vemzo_make_zipfile_as(F.c_str(), dir.c_str(), arcname.c_str());
    if (err) {
      g_printerr(" vemzo_make_zipfile: err = %d\n", err);
    }
  }
  if (err) {
    // the archive is written only when everything is in place: the file
    // named F is as it was
    if (*vemzo_errmsg_get() != '\0') {
      gui_errmsg(err);
    } else {
      file_write_errbox(failed.c_str());
    }
    g_printerr("save_session; returning %d\n", err);
    return err;
  }
  char buf[FILE_LIST_PATHLEN];
  g_strlcpy(buf, F.c_str(), sizeof buf);
  mkfilelist(FILE_LIST_SESSION, buf, 0);
  // Applies to a first save or a save under a new name. The session's name is set before
  // mark_session_saved is called below, which puts that name into the window title.
  if (F != session.filename) {
    session_name_from_session_file(F.c_str());
    session.filename = F;
    data_status |= have_data ? DATA_SESSION : 0;
    if (mdata != nullptr && have_data) {
      set_sample_label(dataset);
    }
  }
  session.status |= SESSION_OPEN;
  mark_session_saved();
  g_printerr("save_session; returning 0\n");
  return 0;
}

void session_name_from_session_file(const char *fname) {
  std::string base = base_of(fname != nullptr ? fname : "");
  size_t p = base.find(".vemzo");
  // Cuts the extension from the end of the name alone: "/home/me/wage.vemzo" gives "wage", while
  // "wage.zip" is kept whole.
  if (p != std::string::npos && p + 6 == base.size()) {
    base.erase(p);
  }
  session.name = base;
}

// ---- Reading a session file -------------------------------------------------------------

namespace {

// Turns a decimal comma between digits into a point in every attribute and
// text of doc whose whole value is numbers (blank-separated), as a file
// written under such a locale holds them. Lists (integers) and texts that
// hold anything but numbers are left as they are. True when anything
// changed.
bool repair_decimal_commas(xmlNode *node) {
  // Both patterns are compiled on first use and kept for the rest of the run. The first one
  // accepts a value made up of nothing but numbers with at most one comma each: "1,5 -2,25e-03"
  // matches and becomes "1.5 -2.25e-03", while "1,2,3" does not match and stays as it is.
  static GRegex *number = g_regex_new("^\\s*(-?[0-9]+(,[0-9]+)?([eE][-+]?[0-9]+)?\\s*)+$",
                                      G_REGEX_OPTIMIZE, (GRegexMatchFlags)0, nullptr);
  static GRegex *comma =
      g_regex_new("([0-9]+),([0-9]+)", G_REGEX_OPTIMIZE, (GRegexMatchFlags)0, nullptr);
  auto fix = [&](const char *s) -> char * {
    if (s == nullptr || strchr(s, ',') == nullptr ||
        !g_regex_match(number, s, (GRegexMatchFlags)0, nullptr)) {
      return nullptr;
    }
    return g_regex_replace(comma, s, -1, 0, "\\1.\\2", (GRegexMatchFlags)0, nullptr);
  };
  bool changed = false;
  for (xmlNode *n = node; n != nullptr; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) {
      for (xmlAttr *a = n->properties; a != nullptr; a = a->next) {
        xmlChar *v = xmlNodeListGetString(n->doc, a->children, 1);
        char *r = fix(reinterpret_cast<const char *>(v));
        if (r != nullptr) {
          xmlSetProp(n, a->name, BAD_CAST r);
          changed = true;
          g_free(r);
        }
        xmlFree(v);
      }
      // The recursive call stands before changed. In the other order an earlier change would skip
      // the children and leave their commas in place.
      changed = repair_decimal_commas(n->children) || changed;
    } else if (n->type == XML_TEXT_NODE) {
      char *r = fix(reinterpret_cast<const char *>(n->content));
      if (r != nullptr) {
        xmlNodeSetContent(n, BAD_CAST r);
        changed = true;
        g_free(r);
      }
    }
  }
  return changed;
}

const char *model_root_name(int type) {
  return type == SOBJ_MODEL ? "vemzo-model"
         : type == SOBJ_VAR ? "vemzo-VAR"
                            : "vemzo-equation-system";
}

// Rebuilds the object of a model file against dset; a failure is retried
// once after decimal commas were repaired (when retry is set). The caller
// owns the object; *flags gets its save flags.
void *rebuild_model_file(const std::string &path, int type, const Dataset *dset, bool retry,
                         int *flags, int *err) {
  xmlDoc *doc = nullptr;
  xmlNode *root = nullptr;
  *err = vemzo_xml_open_doc_root(path.c_str(), model_root_name(type), &doc, &root);
  void *ptr = nullptr;
  // At most two rounds, both on the same parsed document, so the repair made after the first is
  // what the second one reads. Save flags that the file does not give are taken as 3.
  for (int attempt = 0; !*err && attempt < 2 && ptr == nullptr; attempt++) {
    *flags = xmlHasProp(root, BAD_CAST "saveflags") ? vemzo_xml_get_saveflags(root) : 3;
    if (type == SOBJ_MODEL) {
      ptr = vemzo_model_from_XML(root, doc, dset, err);
    } else if (type == SOBJ_VAR) {
      ptr = vemzo_VAR_from_XML(root, doc, dset, err);
    } else {
      ptr = equation_system_from_XML(root, doc, dset, err);
    }
    if (ptr == nullptr && attempt == 0) {
      g_printerr("HERE: error %d for rebuilding of '%s'\n", *err, path.c_str());
      // A second round makes sense only if the repair changed something; otherwise the same input
      // would fail again. The error of the first round is then the one the caller sees.
      if (!retry || !repair_decimal_commas(root)) {
        break;
      }
      vemzo_error_clear();
      *err = 0;
    }
  }
  vemzo_xml_free_doc(doc);
  return ptr;
}

void free_model_object(void *ptr, int type) {
  // Takes a reference and gives it up at once, which releases an object that nobody else holds. An
  // object that has other holders keeps their references.
  vemzo_object_ref(ptr, type);
  vemzo_object_unref(ptr, type);
}

// Reads the data member into dset, or the folder's first ".vmd" file when
// the member is missing. 0 or an error code (shown).
int read_session_data(const std::string &dir, const std::string &member, Dataset *dset,
                      std::string *used) {
  std::string path = dir + "/" + member;
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
    g_printerr("'%s' : not found, trying to fix\n", path.c_str());
    path.clear();
    GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
    while (const char *e = d != nullptr ? g_dir_read_name(d) : nullptr) {
      std::string p = dir + "/" + e;
      // Takes the first match in folder order. This finds the data when the index names a member
      // that is not there, for instance because it was renamed. The path really used goes back to
      // the caller.
      if (g_str_has_suffix(e, ".vmd") && g_file_test(p.c_str(), G_FILE_TEST_IS_REGULAR)) {
        path = p;
        break;
      }
    }
    if (d != nullptr) {
      g_dir_close(d);
    }
    if (path.empty()) {
      file_read_errbox(member.c_str());
      return E_FOPEN;
    }
  }
  int err = vemzo_read_vmd(path.c_str(), dset, 0, nullptr);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  *used = path;
  return 0;
}

// Reading as a bundle: every saved object turned into a bundle in the
// array "models" of the result. The folder is the caller's to remove.
Bundle *session_models_to_bundle(const std::string &dir, const SessionIndex &idx, int *nbad) {
  Dataset *dset = datainfo_new();
  std::string used;
  if (dset == nullptr ||
      (idx.datafile != "none" && read_session_data(dir, idx.datafile, dset, &used) != 0)) {
    // read_session_data has shown its own error, so nothing is reported here. The dataset is a
    // private one, and the data open in the program are not touched.
    destroy_dataset(dset);
    return nullptr;
  }
  Bundle *b = vemzo_bundle_new();
  VArray *arr = b != nullptr ? vemzo_bundle_array_new() : nullptr;
  if (arr == nullptr) {
    vemzo_bundle_destroy(b);
    destroy_dataset(dset);
    nomem();
    return nullptr;
  }
  for (const auto &m : idx.models) {
    int flags = 0, err = 0;
    void *ptr = rebuild_model_file(dir + "/" + m.fname, m.type, dset, false, &flags, &err);
    Bundle *mb = nullptr;
    if (ptr != nullptr && m.type == SOBJ_MODEL) {
      mb = bundle_from_model(static_cast<Model *>(ptr), dset, &err);
    } else if (ptr != nullptr) {
      err = E_NOTIMP; // systems and VARs have no bundle form in the core yet
    }
    if (ptr != nullptr) {
      // The bundle is made by now and the rebuilt object is no longer needed, whether or not the
      // conversion worked.
      free_model_object(ptr, m.type);
    }
    if (mb != nullptr && vemzo_bundle_set_string(mb, "name", m.name.c_str()) == 0 &&
        vemzo_array_append_bundle(arr, mb) == 0) {
      // The array owns the bundle once it was appended, and clearing mb keeps the destroy call
      // below from freeing it. If any step failed, mb still points to the bundle and is freed
      // there.
      mb = nullptr;
    } else {
      g_printerr("session_model_to_bundle: failed on %s (err = %d)\n", m.fname.c_str(), err);
      (*nbad)++;
    }
    vemzo_bundle_destroy(mb);
    vemzo_error_clear();
  }
  vemzo_bundle_donate_array(b, "models", arr);
  destroy_dataset(dset);
  return b;
}

// Makes the rebuilt object ptr part of the session as its flags say. 0, or
// non-zero when it could not be kept (ptr is then freed).
int adopt_session_model(void *ptr, const SessionIndexModel &m, int flags) {
  // The object may be kept by the session, the stack or the model table, and kept records whether
  // at least one of them took it. If none did, the object would have no owner, so it is freed and
  // the entry counts as failed.
  int err = 0;
  bool kept = false;
  if (flags & MODEL_SAVE_IN_SESSION) {
    err = vemzo_stack_object_as(ptr, m.type, m.name.c_str());
    if (!err) {
      auto sm = std::make_unique<SessionModel>();
      // The name is read back from the stack, which may have stored it differently from the index.
      // The session and the stack then agree on it, as renaming needs.
      const char *nm = vemzo_stack_object_name(ptr);
      sm->name = nm != nullptr ? nm : m.name;
      sm->ptr = ptr;
      sm->kind = m.type;
      vemzo_object_ref(ptr, m.type);
      session.models.push_back(std::move(sm));
      kept = true;
    }
  } else if ((flags & MODEL_SAVE_ON_STACK) && m.name != "none") {
    err = vemzo_stack_object_as(ptr, m.type, m.name.c_str());
    kept = err == 0;
  }
  if (!err && m.type == SOBJ_MODEL && (flags & MODEL_SAVE_IN_TABLE)) {
    // The table is tried first and the earlier result stands behind it, so a model already kept by
    // the session is still added to the table, and a refusal by the table does not undo kept.
    kept =
        add_to_model_table(static_cast<Model *>(ptr), MODELTAB_COMMAND, m.tablepos, nullptr) == 0 ||
        kept;
  }
  if (!err && m.type == SOBJ_MODEL && (flags & MODEL_SAVE_LAST)) {
    set_last_model(static_cast<Model *>(ptr));
  }
  if (!kept) {
    free_model_object(ptr, m.type);
    return err ? err : 1;
  }
  model_count_plus();
  return 0;
}

// Gives graph k the file "graph.k" when that name is free in the folder and
// the index (with its data file); otherwise it keeps its own name.
std::string renumber_graph(const std::string &dir, const SessionIndexGraph &g, int k,
                           const SessionIndex &idx) {
  std::string target = "graph." + std::to_string(k);
  if (g.fname == target) {
    return g.fname;
  }
  int num = 0;
  char stem[16] = "";
  if (sscanf(g.fname.c_str(), "%15[^.].%d", stem, &num) != 2 ||
      (strcmp(stem, "graph") != 0 && strcmp(stem, "plot") != 0)) {
    return g.fname;
  }
  // Looks at the index as well as the folder, because a later graph of the list may own the target
  // name. With files graph.2 and graph.1 in this order, graph 1 keeps "graph.2" and graph 2 keeps
  // "graph.1". With graph.1 and graph.3, the second is renamed to "graph.2".
  bool taken = std::any_of(idx.graphs.begin(), idx.graphs.end(),
                           [&](const auto &o) { return o.fname == target; }) ||
               g_file_test((dir + "/" + target).c_str(), G_FILE_TEST_EXISTS) ||
               g_file_test((dir + "/" + target + ".dat").c_str(), G_FILE_TEST_EXISTS);
  if (taken || g_rename((dir + "/" + g.fname).c_str(), (dir + "/" + target).c_str()) != 0) {
    return g.fname;
  }
  std::string dat = dir + "/" + g.fname + ".dat";
  // The data file follows its plot, since the two are tied together by name alone.
  if (g_file_test(dat.c_str(), G_FILE_TEST_EXISTS)) {
    g_rename(dat.c_str(), (dir + "/" + target + ".dat").c_str());
  }
  return target;
}

// Unpacks fname into a fresh folder of the dot directory and reads its
// index. 0 with *work (the folder's name) set, else an error (shown; no
// folder left).
int unpack_session_file(const char *fname, std::string *work, SessionIndex *idx, int *nbad) {
  char *zdir = nullptr;
  char *wname = nullptr;
  char *cwd = g_get_current_dir();
  int err = 0;
  // The unpacking runs with the dot directory as the current directory. The previous one is
  // restored whether or not the unpacking worked, so that relative paths used elsewhere keep their
  // meaning.
  if (g_chdir(vemzo_dotdir()) != 0) {
    g_printerr(" chdir to dotdir failed\n");
    err = E_FOPEN;
    vemzo_errmsg_sprintf(_("Couldn't open %s"), vemzo_dotdir());
  } else {
    err = vemzo_unzip_session_file_fresh(fname, session_dir_prefix().c_str(), &zdir, &wname);
    if (cwd != nullptr && g_chdir(cwd) != 0) {
      g_printerr("%s: %s\n", cwd, g_strerror(errno));
    }
  }
  g_free(cwd);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  g_printerr("zdirname: '%s', OK\n", zdir);
  g_free(zdir);
  *work = wname;
  g_free(wname);
  char *dpath = vemzo_make_dotpath(work->c_str());
  std::string dir = dpath;
  g_free(dpath);
  err = read_session_index((dir + "/session.xml").c_str(), idx, nbad);
  if (err) {
    g_printerr("Failed on read_session_xml: err = %d\n", err);
    gui_errmsg(err);
    // The folder is useless without a readable index and no session owns it yet, so it is removed
    // here. The error was shown before, because clearing the library's message would lose it.
    vemzo_deltree(dir.c_str());
    vemzo_error_clear();
  }
  return err;
}

// Restores the sample of the index (a resample, a mask, a range) on the
// data just read. 0 or an error code.
int restore_session_sample(const std::string &indexpath, const SessionIndex &idx) {
  xmlDoc *doc = nullptr;
  xmlNode *root = nullptr;
  int err = vemzo_xml_open_doc_root(indexpath.c_str(), "vemzo-session", &doc, &root);
  char *mask = nullptr;
  char *restriction = nullptr;
  int seed = 0, n = 0, len = 0;
  xmlNode *node = err ? nullptr : vemzo_xml_child(root, "resample");
  if (node != nullptr) {
    vemzo_xml_get_prop_as_int(node, "seed", &seed);
    vemzo_xml_get_prop_as_int(node, "n", &n);
  }
  // A resample takes precedence: the mask is looked at only when no positive n was given. The
  // restriction text is optional and is read just for a mask.
  if (!err && n <= 0 && (node = vemzo_xml_child(root, "submask")) != nullptr) {
    err = vemzo_xml_get_submask(node, doc, &mask, &len);
    if (!err && (node = vemzo_xml_child(root, "restriction")) != nullptr) {
      vemzo_xml_node_get_trimmed_string(node, doc, &restriction);
    }
  }
  vemzo_xml_free_doc(doc);
  if (!err && n > 0) {
    err = dataset_resample(dataset, n, (unsigned int)seed);
  } else if (!err && mask != nullptr) {
    // The mask has one entry per observation of the full data, so one of another length belongs to
    // other data and is refused before it is applied.
    err = len != dataset->obs_count ? E_DATA : apply_sample_mask(mask, &restriction);
  }
  g_free(mask);
  g_free(restriction);
  if (!err && idx.have_sample) {
    // The range comes last because its limits were saved as positions within the restricted or
    // resampled data.
    err = set_sample_range(dataset, idx.t1, idx.t2);
  }
  return err;
}

} // namespace

// Opens the session file chosen before as the try file. With pbundle NULL it replaces the open
// session; otherwise it returns the saved models as a bundle and leaves the open session alone.
// Returns 1 on success and 0 on failure, with the error already shown.
int real_open_session(Bundle **pbundle) {
  std::string fname = get_tryfile();
  if (fname.empty() || vemzo_test_fopen(fname.c_str(), "r") != 0) {
    file_read_errbox(fname.c_str());
    delete_from_filelist(FILE_LIST_SESSION, fname.c_str());
    return 0;
  }
  if (!g_path_is_absolute(fname.c_str())) {
    char *cwd = g_get_current_dir();
    char *abs = g_build_filename(cwd, fname.c_str(), nullptr);
    fname = abs;
    g_free(abs);
    g_free(cwd);
    // The absolute path is stored because it goes into the recent list and becomes the name that a
    // later save writes to, when the current directory may be another one.
    set_tryfile(fname.c_str());
  }
  std::string work;
  SessionIndex idx;
  int nbad = 0;
  // The file is unpacked and its index read before anything of the open
  // session goes: a file that cannot be read leaves the session as it was.
  if (unpack_session_file(fname.c_str(), &work, &idx, &nbad) != 0) {
    delete_from_filelist(FILE_LIST_SESSION, fname.c_str());
    return 0;
  }
  char *dpath = vemzo_make_dotpath(work.c_str());
  std::string dir = dpath;
  g_free(dpath);

  if (pbundle != nullptr) {
    *pbundle = session_models_to_bundle(dir, idx, &nbad);
    // The bundle holds all that was asked for, so the unpacked folder can go at once.
    vemzo_deltree(dir.c_str());
    vemzo_error_clear();
    if (*pbundle != nullptr && nbad > 0) {
      errbox_printf(_("%d session object(s) could not be rebuilt"), nbad);
    }
    g_printerr("session_xml_to_bundle: err = %d\n", *pbundle == nullptr);
    return *pbundle != nullptr ? 1 : 0;
  }

  // Closing removes the folder of the old session, and only then does the unpacked folder become
  // the session's own. In the other order the files just unpacked would be deleted. This is the
  // point after which the old session cannot be brought back.
  close_session(0);
  session.dirname = work;
  session_name_from_session_file(fname.c_str());
  bool ok = true;
  if (idx.datafile != "none") {
    std::string used;
    if (read_session_data(dir, idx.datafile, dataset, &used) != 0) {
      ok = false;
    } else {
      g_strlcpy(datafile, used.c_str(), MAXLEN);
      data_status = DATA_USER_FILE;
    }
  }
  for (size_t i = 0; ok && i < idx.models.size(); i++) {
    const auto &m = idx.models[i];
    g_printerr("model file: fname='%s', type=%d\n", m.fname.c_str(), m.type);
    int flags = 0, err = 0;
    // Models come after the data because they are rebuilt against the dataset. A model that fails
    // is counted and the others go on.
    void *ptr = rebuild_model_file(dir + "/" + m.fname, m.type, dataset, true, &flags, &err);
    if (ptr != nullptr) {
      err = adopt_session_model(ptr, m, flags);
    }
    if (ptr == nullptr || err) {
      g_printerr("rebuild_session_model: failed on %s (err = %d)\n", m.fname.c_str(), err);
      vemzo_error_clear();
      nbad++;
    }
  }
  if (ok) {
    g_printerr("Doing restore_session_graphs\n");
  }
  // Counts the usable graphs alone, so the files are renumbered without gaps where the names are
  // free.
  int k = 0;
  for (size_t i = 0; ok && i < idx.graphs.size(); i++) {
    const auto &g = idx.graphs[i];
    std::string path = dir + "/" + g.fname;
    g_printerr("checking '%s'\n", path.c_str());
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
      nbad++;
      continue;
    }
    if (g.type == SOBJ_PLOT) {
      gchar *head = nullptr;
      gsize len = 0;
      bool empty = !g_file_get_contents(path.c_str(), &head, &len, nullptr) || len == 0;
      bool old = !empty && g_str_has_prefix(head, "# boxplot generated");
      g_free(head);
      if (empty || old) {
        if (old) {
          g_printerr("Ignoring old boxplot file\n");
        }
        nbad++;
        continue;
      }
    }
    std::string base = renumber_graph(dir, g, ++k, idx);
    auto sg = std::make_unique<SessionGraph>();
    sg->name = g.name.substr(0, VNAMELEN - 1);
    sg->fname = dir + "/" + base;
    sg->kind = g.type;
    session.graphs.push_back(std::move(sg));
    if (g.inpage) {
      graph_page_add_file(base.c_str());
    }
    int num = 0;
    if (sscanf(base.c_str(), "graph.%d", &num) == 1) {
      // Keeps the counter at or above the highest number in use. After opening a session with
      // graph.1 and graph.4, the next new graph is tried as graph.5.
      session_graph_count = std::max(session_graph_count, num);
    }
  }
  for (size_t i = 0; ok && i < idx.texts.size(); i++) {
    auto st = std::make_unique<SessionText>();
    st->name = idx.texts[i].name.substr(0, VNAMELEN - 1);
    st->text = idx.texts[i].text;
    session.texts.push_back(std::move(st));
  }
  if (ok && idx.have_notes && !idx.notes.empty()) {
    session.notes = g_strdup(idx.notes.c_str());
  }
  session.show_notes = idx.show_notes ? 1 : 0;
  if (ok) {
    // Failures with user variables, functions or settings are shown but do not stop the opening;
    // the session goes on without them.
    if (int err = deserialize_user_vars(dir.c_str())) {
      gui_errmsg(err);
    }
    std::string fpath = dir + "/functions.xml";
    if (g_file_test(fpath.c_str(), G_FILE_TEST_EXISTS)) {
      if (int err = read_session_functions_file(fpath.c_str())) {
        gui_errmsg(err);
      }
    }
    std::string spath = dir + "/settings.inp";
    if (g_file_test(spath.c_str(), G_FILE_TEST_EXISTS)) {
      if (int err = libset_read_script(spath.c_str())) {
        gui_errmsg(err);
      }
    }
  }
  if (ok && idx.datafile != "none") {
    // The sample is restored after the models were rebuilt, so these are rebuilt while the full
    // data are in place.
    if (restore_session_sample(dir + "/session.xml", idx) != 0) {
      errbox(_("Couldn't set sample"));
      vemzo_error_clear();
      ok = false;
    } else {
      register_data(REG_SESSION);
    }
  }
  if (nbad > 0) {
    errbox_printf(_("%d session object(s) could not be rebuilt"), nbad);
  }
  if (!ok) {
    delete_from_filelist(FILE_LIST_SESSION, fname.c_str());
    return 0;
  }
  session.filename = fname;
  char buf[FILE_LIST_PATHLEN];
  g_strlcpy(buf, fname.c_str(), sizeof buf);
  mkfilelist(FILE_LIST_SESSION, buf, 0);
  // An assignment, not an added bit: changes marked while the objects were being restored are
  // wiped out here.
  session.status = SESSION_OPEN;
  if (mdata != nullptr) {
    session_menu_state(TRUE);
    view_session();
  }
  mark_session_saved();
  set_session_log(dir.c_str(), 2);
  if (session.show_notes && mdata != nullptr) {
    edit_session_notes();
  }
  return 1;
}

int do_open_session(void) {
  return real_open_session(nullptr);
}

int verify_open_session(void) {
  if (dataset_locked()) {
    return 0;
  }
  // The question is asked when data are open or the session was changed. A program with neither
  // has nothing to lose and goes straight on.
  if ((data_status != 0 || session_is_modified()) &&
      yes_no_dialog(_("vemzo: open session"),
                    _("Opening a new session file will automatically\n"
                      "close the current one.  Any unsaved work\n"
                      "will be lost.  Proceed to open session file?"),
                    nullptr) != ANSWER_YES) {
    return 0;
  }
  return do_open_session();
}

Bundle *open_session_as_bundle(void) {
  Bundle *b = nullptr;
  return real_open_session(&b) ? b : nullptr;
}

void save_session_callback(GtkAction *action) {
  const char *name = action != nullptr ? gtk_action_get_name(action) : "";
  // Saves without asking when a file is open and the plain Save item was chosen. Any other item,
  // or a session without a file, goes through the file dialog.
  if (!session.filename.empty() && strcmp(name, "SaveSession") == 0) {
    save_session(nullptr);
  } else {
    gtk_file_selector(FC_SAVE_SESSION, FC_SRC_NONE, nullptr, nullptr, nullptr);
  }
}

void open_session_callback(GtkAction *) {
  gtk_file_selector(FC_OPEN_SESSION, FC_SRC_NONE, nullptr, nullptr, nullptr);
}

// ---- Deleting and renaming saved objects ------------------------------------------------

namespace {

// The window that still shows a saved object, or NULL.
GtkWidget *window_showing(void *data, int kind) {
  if (kind == SOBJ_GRAPH || kind == SOBJ_PLOT) {
    return get_window_for_plot(data);
  }
  if (kind == SOBJ_MATRIX || kind == SOBJ_BUNDLE) {
    // The icon of a matrix or bundle stands for the user variable, but its window is registered
    // under the variable's value, so the lookup has to use the value.
    data = user_var_get_value(static_cast<UserVar *>(data));
  }
  ViewerWindow *vwin = data != nullptr ? get_viewer_for_data(data) : nullptr;
  return vwin != nullptr ? vwin_toplevel(vwin) : nullptr;
}

} // namespace

// Deletes without asking and without looking for open windows of graphs, texts or variables;
// maybe_delete_session_object does both first. Returns E_NOTFOUND for a model, graph or text that
// the session does not hold.
int delete_session_object(void *data, int kind) {
  if (kind == SOBJ_MODEL || kind == SOBJ_SYSTEM || kind == SOBJ_VAR) {
    if (find_model_by_ptr(data) == nullptr) {
      return E_NOTFOUND;
    }
    session_model_callback(data, SESSION_MODEL_DELETE);
    return 0;
  }
  if (kind == SOBJ_GRAPH || kind == SOBJ_PLOT) {
    auto it = std::find_if(session.graphs.begin(), session.graphs.end(),
                           [data](const auto &g) { return g.get() == data; });
    if (it == session.graphs.end()) {
      return E_NOTFOUND;
    }
    // Icon and graph page are dealt with while the record exists, since the first is found by the
    // record's address and the second by its file name. Erasing the record frees it, so data must
    // not be used after that.
    session_delete_icon_for_data(data);
    graph_page_delete_file((*it)->fname.c_str());
    g_remove((*it)->fname.c_str());
    g_remove(((*it)->fname + ".dat").c_str());
    session.graphs.erase(it);
  } else if (kind == SOBJ_TEXT) {
    auto it = std::find_if(session.texts.begin(), session.texts.end(),
                           [data](const auto &t) { return t.get() == data; });
    if (it == session.texts.end()) {
      return E_NOTFOUND;
    }
    session_delete_icon_for_data(data);
    session.texts.erase(it);
  } else if (kind == SOBJ_MATRIX || kind == SOBJ_BUNDLE) {
    session_delete_icon_for_data(data);
    if (int err = user_var_delete(static_cast<UserVar *>(data))) {
      return err;
    }
  } else {
    return E_INVARG;
  }
  mark_session_changed();
  return 0;
}

int maybe_delete_session_object(void *data, int kind, const char *name) {
  if (GtkWidget *w = window_showing(data, kind)) {
    gtk_window_present(GTK_WINDOW(w));
    warnbox_printf(_("%s: please close this object's window first"), name);
    return 1;
  }
  // in_graph_page is asked for graphs alone, because data is a SessionGraph just for those kinds.
  // The answer selects the longer question that mentions the page.
  const bool on_page = (kind == SOBJ_GRAPH || kind == SOBJ_PLOT) &&
                       in_graph_page(session_graph_filename(static_cast<SessionGraph *>(data)));
  char *msg =
      on_page ? g_strdup_printf(_("Really delete %s?\n(This will remove it from the Graph page.)"),
                                name)
              : g_strdup_printf(_("Really delete %s?"), name);
  int resp = yes_no_dialog(_("vemzo: delete"), msg, nullptr);
  g_free(msg);
  if (resp != ANSWER_YES) {
    return 1;
  }
  int err = delete_session_object(data, kind);
  if (err) {
    gui_errmsg(err);
  }
  return err;
}

int rename_session_object(void *data, int kind, const char *newname) {
  if (newname == nullptr || *newname == '\0') {
    return 0;
  }
  std::string nm = std::string(newname).substr(0, VNAMELEN - 1);
  // Looks for another object of the same name in a list of graphs or texts. The object itself is
  // left out, so giving it the name it already has is not a clash.
  auto taken = [&](const auto &list) {
    return std::any_of(list.begin(), list.end(),
                       [&](const auto &o) { return o->name == nm && o.get() != data; });
  };
  int err = 0;
  if (kind == SOBJ_MODEL || kind == SOBJ_SYSTEM || kind == SOBJ_VAR) {
    SessionModel *sm = find_model_by_ptr(data);
    if (sm == nullptr) {
      return E_NOTFOUND;
    }
    if (sm->name == nm) {
      return 0;
    }
    if (find_model_by_name(nm.c_str()) != nullptr) {
      err = E_EXISTS;
    } else if ((err = vemzo_object_rename(data, kind, nm.c_str())) == 0) {
      sm->name = nm;
      if (ViewerWindow *vwin = get_viewer_for_data(data)) {
        char *title = g_strdup_printf("vemzo: %s", nm.c_str());
        gtk_window_set_title(GTK_WINDOW(vwin_toplevel(vwin)), title);
        g_free(title);
      }
    } else {
      gui_errmsg(err);
      return err;
    }
  } else if (kind == SOBJ_GRAPH || kind == SOBJ_PLOT) {
    auto *g = static_cast<SessionGraph *>(data);
    if (taken(session.graphs)) {
      err = E_EXISTS;
    } else {
      g->name = nm;
    }
  } else if (kind == SOBJ_TEXT) {
    auto *t = static_cast<SessionText *>(data);
    if (taken(session.texts)) {
      err = E_EXISTS;
    } else {
      t->name = nm;
    }
  } else if (kind == SOBJ_MATRIX || kind == SOBJ_BUNDLE) {
    if (gui_validate_varname_strict(nm.c_str(), kind == SOBJ_MATRIX ? TYPE_MATRIX : TYPE_BUNDLE,
                                    nullptr) != 0) {
      return E_BADNAME;
    }
    if ((err = user_var_set_name(static_cast<UserVar *>(data), nm.c_str())) != 0) {
      gui_errmsg(err);
      return err;
    }
  } else {
    return E_INVARG;
  }
  if (err == E_EXISTS) {
    errbox_printf(_("'%s': there is already an object of this name"), nm.c_str());
    return err;
  }
  // There may be no icon, for instance when the icon view is closed, and then the record's new
  // name is all that changes.
  if (SessionIcon *icon = session_icon_for_data(data)) {
    session_icon_set_name(icon, nm.c_str());
  }
  mark_session_changed();
  return 0;
}

// ---- Saving a window's model as an icon ---------------------------------------------------

void model_add_as_icon(GtkAction *action, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  if (vwin == nullptr || vwin->data == nullptr) {
    return;
  }
  vemzo_error_clear();
  void *ptr = vwin->data;
  const char *aname = action != nullptr ? gtk_action_get_name(action) : nullptr;
  // Tells the menu items apart by name: one that contains "Close" also closes the window, and so
  // does a call without an action.
  bool close = aname == nullptr || strstr(aname, "Close") != nullptr;
  if (find_model_by_ptr(ptr) != nullptr) {
    if (close) {
      vemzo_viewer_destroy(vwin);
    } else {
      infobox(_("Model is already saved"));
    }
    return;
  }
  int type = vwin->role == ROLE_SYSTEM                             ? SOBJ_SYSTEM
             : (vwin->role == ROLE_VAR || vwin->role == ROLE_VECM) ? SOBJ_VAR
                                                                   : SOBJ_MODEL;
  const char *own = vemzo_stack_object_name(ptr);
  char *name = nullptr;
  if (own != nullptr && *own != '\0') {
    name = g_strdup(own);
  } else if (type != SOBJ_VAR && object_name(ptr, type) != nullptr &&
             *object_name(ptr, type) != '\0') {
    name = g_strdup(object_name(ptr, type));
  } else {
    // The name is chosen in three steps: the one the stack already has for the object, then the
    // object's own, then a newly composed one. All three give a string that is freed below.
    name = vemzo_object_compose_unique_name(ptr, type);
  }
  if (name == nullptr) {
    nomem();
    return;
  }
  int err = vemzo_stack_object_as(ptr, type, name);
  g_free(name);
  if (err) {
    gui_errmsg(err);
    return;
  }
  auto sm = std::make_unique<SessionModel>();
  sm->name = vemzo_stack_object_name(ptr) != nullptr ? vemzo_stack_object_name(ptr) : "";
  sm->ptr = ptr;
  sm->kind = type;
  // The session takes a reference of its own, so the model survives when the window is closed a
  // few lines further down.
  vemzo_object_ref(ptr, type);
  session.models.push_back(std::move(sm));
  session_add_icon(ptr, type, 1);
  mark_session_changed();
  maybe_open_iconview_auto();
  if (close) {
    vemzo_viewer_destroy(vwin);
  } else {
    // The window stays open and its model is now saved, so the two items that would save it again
    // are switched off.
    flip(vwin->ui, "/menubar/File/SaveAsIcon", FALSE);
    flip(vwin->ui, "/menubar/File/SaveAndClose", FALSE);
  }
}

// ---- Saving graphs, texts and bundles; user variables; copies ----------------------------

namespace {

// The icon view is to be opened once a waiting script has its output.
int view_session_deferred;

bool graph_uses(const SessionGraph &g, const std::string &base, const std::string &name) {
  const char *b = strrchr(g.fname.c_str(), '/');
  return base == (b != nullptr ? b + 1 : g.fname.c_str()) || g.name == name;
}

// Appends a graph record with its icon and marks the session changed; the
// open icon view is raised under the automatic setting, else opened.
SessionGraph *append_graph(const std::string &name, const std::string &path, int kind) {
  session.graphs.push_back(std::make_unique<SessionGraph>());
  SessionGraph *g = session.graphs.back().get();
  g->name = name.substr(0, VNAMELEN - 1);
  g->fname = path;
  g->kind = kind;
  session_add_icon(g, kind, 1);
  mark_session_changed();
  if (iconview_is_open()) {
    // A view that is already open is raised only under the automatic setting; the new icon is in
    // it either way.
    if (autoicon_on()) {
      view_session();
    }
  } else {
    maybe_open_iconview_auto();
  }
  return g;
}

// Moves a file, copying it where a rename cannot go.
int move_file(const char *src, const char *dest) {
  // A rename fails across file systems, in which case the file is copied. The source is deleted
  // only after a successful copy, so a failure does not lose the data.
  if (g_rename(src, dest) == 0) {
    return 0;
  }
  int err = vemzo_copy_file(src, dest);
  if (err == 0) {
    g_remove(src);
  }
  return err;
}

} // namespace

// Moves plotfile and its data file into the session folder under the next free number. The
// plotfile buffer is overwritten with the new path and must have room for MAXLEN bytes, as must
// fullname when it is given. Returns 0, or non-zero after showing an error.
int gui_add_graph_to_session(char *plotfile, char *fullname, int type, SessionGraph **pgraph) {
  if (plotfile == nullptr || *plotfile == '\0' || (type != SOBJ_GRAPH && type != SOBJ_PLOT)) {
    errbox(_("Failed to copy graph file"));
    return 1;
  }
  if (type != SOBJ_PLOT && (dataset == nullptr || !dataset_has_data(dataset))) {
    // a graph belongs to a session, which needs data
    int err = open_nulldata(dataset, data_status, 10, 0, nullptr);
    if (err) {
      gui_errmsg(err);
      return 1;
    }
    register_data(REG_NEW);
  }
  std::string dir = session_dir();
  if (dir.empty()) {
    errbox(_("Failed to copy graph file"));
    return 1;
  }
  std::string base, name, path;
  // File name and graph name share one number, so both must be free: if "Graph 3" was given to
  // some other graph by renaming, 3 is passed over even though graph.3 may be unused. The counter
  // changes only once a number is chosen.
  for (int n = session_graph_count + 1;; n++) {
    base = "graph." + std::to_string(n);
    name = std::string(_("Graph")) + " " + std::to_string(n);
    bool used = std::any_of(session.graphs.begin(), session.graphs.end(),
                            [&](const auto &g) { return graph_uses(*g, base, name); });
    path = dir + "/" + base;
    // a file left in the folder (a graph's data file too) is never overwritten
    if (!used && !g_file_test(path.c_str(), G_FILE_TEST_EXISTS) &&
        !g_file_test((path + ".dat").c_str(), G_FILE_TEST_EXISTS)) {
      session_graph_count = n;
      break;
    }
  }
  // Checked before anything is copied, because the callers' buffers would get a cut path that
  // names no file.
  if (path.size() >= MAXLEN) {
    errbox(_("Failed to copy graph file"));
    return E_FOPEN;
  }
  if (int err = vemzo_copy_file(plotfile, path.c_str())) {
    gui_errmsg(err);
    return err;
  }
  std::string dat = std::string(plotfile) + ".dat";
  if (g_file_test(dat.c_str(), G_FILE_TEST_IS_REGULAR) &&
      move_file(dat.c_str(), (path + ".dat").c_str()) != 0) {
    // without its data the copy cannot be drawn: the plot stays as it was
    g_remove(path.c_str());
    gui_errmsg(E_FOPEN);
    return E_FOPEN;
  }
  g_remove(plotfile);
  g_strlcpy(plotfile, path.c_str(), MAXLEN);
  if (fullname != nullptr) {
    g_strlcpy(fullname, path.c_str(), MAXLEN);
  }
  SessionGraph *g = append_graph(name, path, type);
  if (pgraph != nullptr) {
    *pgraph = g;
  }
  return 0;
}

int session_graph_has_datafile(const SessionGraph *graph) {
  return graph != nullptr && g_file_test((graph->fname + ".dat").c_str(), G_FILE_TEST_IS_REGULAR)
             ? 1
             : 0;
}

// Takes over text, which is freed on every path, the refused ones included. It adds no icon; the
// caller does that when the icon view is open.
int session_append_text(const char *name, char *text) {
  if (name == nullptr || text == nullptr) {
    g_free(text);
    return 1;
  }
  auto st = std::make_unique<SessionText>();
  st->name = std::string(name).substr(0, VNAMELEN - 1);
  st->text = text;
  g_free(text);
  session.texts.push_back(std::move(st));
  mark_session_changed();
  return 0;
}

namespace {

// The name a text saved from a window titled title gets: the title after
// "vemzo: " (else "text"), with "(k+1)" when k texts of that base exist.
std::string text_icon_name(const char *title) {
  // With texts "OLS" and "OLS(2)" present, the first sets kmax to 1 and the second to 2, so the
  // title "vemzo: OLS" gives "OLS(3)". With no such text the base is returned without a number.
  const char *prefix = "vemzo: ";
  std::string base = (title != nullptr && strncmp(title, prefix, 7) == 0) ? title + 7 : "text";
  base = base.substr(0, VNAMELEN - 1);
  int kmax = 0;
  for (auto &t : session.texts) {
    const std::string &n = t->name;
    if (n == base) {
      kmax = std::max(kmax, 1);
      continue;
    }
    size_t open = n.rfind('(');
    // Asks for a closing bracket and at least one character between the brackets, so "OLS()" and
    // "OLS(2" are passed over.
    if (open == std::string::npos || n.back() != ')' || open + 2 >= n.size()) {
      continue;
    }
    // a long base was cut to make room for the number
    std::string part = n.substr(0, open);
    // Recognises names shortened by the last line of this function: they have the full length
    // allowed, and the part before the bracket is a shorter beginning of the base. Without this
    // the numbers given to long titles would be overlooked and used again.
    bool cut = n.size() == VNAMELEN - 1 && part.size() < base.size() &&
               base.compare(0, part.size(), part) == 0;
    if (part != base && !cut) {
      continue;
    }
    std::string digits = n.substr(open + 1, n.size() - open - 2);
    // Six digits at most keep atoi within the range of an int, and the number plus one as well.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return g_ascii_isdigit(c); }) ||
        digits.size() > 6) {
      continue;
    }
    kmax = std::max(kmax, atoi(digits.c_str()));
  }
  if (kmax == 0) {
    return base;
  }
  std::string suffix = "(" + std::to_string(kmax + 1) + ")";
  // The base is cut, not the number. If VNAMELEN were 32, a base of 31 bytes would keep 28 of them
  // in front of "(2)".
  return base.substr(0, VNAMELEN - 1 - suffix.size()) + suffix;
}

} // namespace

void save_output_as_text_icon(ViewerWindow *vwin) {
  char *text = (vwin != nullptr && vwin->text != nullptr) ? textview_get_text(vwin->text) : nullptr;
  if (text == nullptr) {
    errbox(_("Couldn't retrieve buffer"));
    return;
  }
  GtkWidget *top = vwin_toplevel(vwin);
  const char *title = top != nullptr ? gtk_window_get_title(GTK_WINDOW(top)) : nullptr;
  std::string name = text_icon_name(title);
  if (session_append_text(name.c_str(), text) != 0) {
    return;
  }
  if (iconview_is_open()) {
    session_add_icon(session.texts.back().get(), SOBJ_TEXT, 1);
  } else {
    maybe_open_iconview_auto();
  }
}

// Called for user variables that are added or deleted, as registered in session_init. Types other
// than matrix and bundle get kind 0 and no icon. On deletion this function removes the variable
// itself, after its window and icon, and returns the result.
int gui_user_var_callback(const char *name, int type, int event) {
  int kind = type == TYPE_MATRIX ? SOBJ_MATRIX : type == TYPE_BUNDLE ? SOBJ_BUNDLE : 0;
  if (event == UV_ADDED) {
    if (iconview_is_open()) {
      UserVar *uv = get_user_var_of_type_by_name(name, type);
      if (uv != nullptr && kind != 0) {
        session_add_icon(uv, kind, 1);
      }
    } else if (type == TYPE_MATRIX) {
      // A new matrix with the icon view closed marks the session changed but does not open the
      // view, unlike the other types.
      mark_session_changed();
      return 0;
    } else {
      maybe_open_iconview_auto();
    }
    if (iconview_is_open() && waiting_for_output()) {
      // made sensitive again when the script's output arrives
      iconview_set_sensitive(FALSE);
    }
    mark_session_changed();
    return 0;
  }
  if (event == UV_DELETE) {
    UserVar *uv = get_user_var_by_name(name);
    if (uv == nullptr) {
      return E_UNKVAR;
    }
    // The window is found by the variable's value and the icon by the variable, so both go before
    // the deletion frees them.
    maybe_close_window_for_user_var(user_var_get_value(uv), kind);
    session_delete_icon_for_data(uv);
    int err = user_var_delete(uv);
    if (!err) {
      mark_session_changed();
    }
    return err;
  }
  return 0;
}

void bundle_add_as_icon(GtkAction *, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  if (vwin == nullptr || vwin->data == nullptr) {
    return;
  }
  if (get_user_var_by_data(vwin->data) != nullptr) {
    // a user variable holds it already: nothing to save
    vwin_action_set_sensitive(vwin, "SaveAsIcon", FALSE);
    return;
  }
  char vname[VNAMELEN];
  // Just a proposal that the dialog may overwrite in place. The counter goes up even when the
  // dialog is cancelled, so the next proposal has a new number.
  snprintf(vname, sizeof vname, "bundle%d", ++session_bundle_count);
  char *blurb = g_strdup_printf(_("Save bundle\nName (max. %d characters):"), VNAMELEN - 1);
  int resp = object_name_entry_dialog(vname, TYPE_BUNDLE, blurb, nullptr, vwin_toplevel(vwin));
  g_free(blurb);
  if (resp < 0) {
    return;
  }
  if (get_user_var_by_name(vname) != nullptr) {
    // the store would free the window's bundle on refusing the name
    errbox_printf(_("'%s': there is already an object of this name"), vname);
    return;
  }
  // the window's bundle becomes the variable's value: the window keeps
  // showing it, and no longer frees it
  if (int err = user_var_add(vname, TYPE_BUNDLE, vwin->data)) {
    vwin->data = nullptr; // freed by the store
    gui_errmsg(err);
    return;
  }
  mark_session_changed();
  vwin_action_set_sensitive(vwin, "SaveAsIcon", FALSE);
}

// Copies a graph or a matrix under a new name and does nothing, returning 0, for other kinds or an
// empty name. E_EXISTS means that the clash has been explained already, and other errors are left
// for the caller to report.
int copy_session_object(SessionIcon *icon, const char *newname) {
  if (icon == nullptr || newname == nullptr || *newname == '\0') {
    return 0;
  }
  std::string nm = std::string(newname).substr(0, VNAMELEN - 1);
  int kind = session_icon_type(icon);
  if (kind == SOBJ_GRAPH || kind == SOBJ_PLOT) {
    auto *src = static_cast<SessionGraph *>(session_icon_data(icon));
    if (std::any_of(session.graphs.begin(), session.graphs.end(),
                    [&](const auto &g) { return g->name == nm; })) {
      errbox_printf(_("'%s': there is already an object of this name"), nm.c_str());
      return E_EXISTS;
    }
    std::string dir = session_dir();
    if (dir.empty()) {
      return 1;
    }
    std::string path = dir + "/" + make_graph_filename();
    if (int err = vemzo_copy_file(src->fname.c_str(), path.c_str())) {
      return err;
    }
    // the copy has no data file (Copy is offered only for graphs without one)
    append_graph(nm, path, src->kind);
    return 0;
  }
  if (kind == SOBJ_MATRIX) {
    auto *uv = static_cast<UserVar *>(session_icon_data(icon));
    if (get_user_var_by_name(nm.c_str()) != nullptr) {
      errbox_printf(_("'%s': there is already an object of this name"), nm.c_str());
      return E_EXISTS;
    }
    const auto *m = static_cast<const Matrix *>(user_var_get_value(uv));
    // A full copy is made, so that later changes to one matrix do not show in the other.
    Matrix *copy = m != nullptr ? vemzo_matrix_copy(m) : nullptr;
    if (copy == nullptr) {
      return E_ALLOC;
    }
    // the core announces the new matrix: its icon comes through the hook
    if (int err = user_var_add(nm.c_str(), TYPE_MATRIX, copy)) {
      return err;
    }
    UserVar *nv = get_user_var_of_type_by_name(nm.c_str(), TYPE_MATRIX);
    if (nv == nullptr) {
      return 1;
    }
    // With the icon view closed, or if the hook added no icon, this makes sure of one without
    // adding a second.
    if (session_icon_for_data(nv) == nullptr) {
      session_add_icon(nv, SOBJ_MATRIX, 1);
    }
    return 0;
  }
  return 0;
}

void copy_object_callback(GtkWidget *, EditDialog *ed) {
  auto *icon = static_cast<SessionIcon *>(edit_dialog_get_data(ed));
  const char *text = edit_dialog_get_text(ed);
  if (icon == nullptr || text == nullptr || *text == '\0') {
    edit_dialog_close(ed);
    return;
  }
  if (int err = copy_session_object(icon, text)) {
    // a taken name was explained already; the dialog stays for another
    vemzo_error_clear();
    if (err != E_EXISTS) {
      errbox(_("Failed to copy object"));
    }
    return;
  }
  mark_session_changed();
  edit_dialog_close(ed);
}

// Opens the icon view if the automatic setting asks for it and it is not open. While a script's
// output is awaited the wish is noted in view_session_deferred, and maybe_view_session carries it
// out later.
void maybe_open_iconview_auto(void) {
  if (iconview_is_open() || !autoicon_on()) {
    return;
  }
  if (waiting_for_output()) {
    view_session_deferred = 1;
  } else {
    view_session();
  }
}

void maybe_view_session(void) {
  if (view_session_deferred) {
    // Cleared before the view opens, so a call made from within view_session cannot open it a
    // second time.
    view_session_deferred = 0;
    view_session();
  }
}

int session_view_deferred(void) {
  return view_session_deferred;
}
