// The session record: name, file, saved objects (models, graphs, texts) and
// change flags.
#include "models/session.h"

#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/modelsummary.h>
#include <vemzo/paths.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>
#include <vemzo/session_files.h>
#include <vemzo/uservar.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "models/iconview.h"
#include "models/modelwin.h"
#include "plots/plotwin.h"
#include "windows/menustate.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

// A graph saved in the session: its plot file in the session folder. The
// plot window of a shown graph carries it as "session-ptr".
struct SessionGraph {
  std::string name;
  std::string fname; // full path of the copied plot file
  int kind = SOBJ_GRAPH;
};

namespace {

enum SessionStatus { SESSION_CHANGED = 1 << 0, SESSION_SAVED = 1 << 1, SESSION_OPEN = 1 << 2 };

// A model, system or VAR saved in the session; the session holds one
// reference on it.
struct SessionModel {
  std::string name;
  void *ptr = nullptr;
  int kind = SOBJ_MODEL;
};

struct SessionText {
  std::string name;
  std::string text;
};

struct Session {
  std::string name;     // the session's name, empty when it has none
  std::string filename; // the session file, empty when none is open
  std::string dirname;  // its working folder in the dot directory, empty when none
  int status = 0;       // SessionStatus bits
  std::vector<std::unique_ptr<SessionModel>> models;
  std::vector<std::unique_ptr<SessionGraph>> graphs;
  std::vector<std::unique_ptr<SessionText>> texts;
  char *notes = nullptr; // g_malloc'd
  int show_notes = 0;
  bool commands_recorded = false;
};

Session session;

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

void close_object_window(const void *data) {
  ViewerWindow *vwin = get_viewer_for_data(data);
  if (vwin != nullptr) {
    vemzo_viewer_destroy(vwin);
  }
}

// Drops every saved object, closing the windows that show them.
void drop_all_objects(void) {
  for (auto &sm : session.models) {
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

// The session's working folder in the dot directory, made private on first
// use.
const char *session_dir(void) {
  if (session.dirname.empty()) {
    char *name = g_strdup_printf(".vemzo-%d", (int)getpid());
    if (vemzo_make_session_dir(name) == 0) {
      char *dir = vemzo_make_dotpath(name);
      session.dirname = dir;
      g_free(dir);
    } else {
      vemzo_error_clear();
    }
    g_free(name);
  }
  return session.dirname.c_str();
}

// Removes the working folder with everything in it, sub-folders included.
void remove_session_dir(void) {
  if (session.dirname.empty()) {
    return;
  }
  if (vemzo_deltree(session.dirname.c_str()) != 0) {
    g_printerr("%s\n", vemzo_errmsg_get());
    vemzo_error_clear();
  }
  session.dirname.clear();
}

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
  const CommandRecord *cmd = get_lib_cmd();
  return (cmd != nullptr && cmd->save_name[0] != '\0') ? cmd->save_name : nullptr;
}

// Shows a model, system or VAR in a window of its own (raising one that
// shows it already).
void display_object(void *ptr, int kind) {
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

void session_init(void) {
  g_free(session.notes);
  session = Session();
}

void free_session(int on_exit) {
  for (auto &sm : session.models) {
    drop_model(*sm);
  }
  session.models.clear();
  session.graphs.clear();
  session.texts.clear();
  g_clear_pointer(&session.notes, g_free);
  if (on_exit) {
    remove_session_dir();
  }
}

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
  bool had_view = iconview_close() != 0;
  drop_all_objects();
  close_session_windows();
  session.name.clear();
  session.filename.clear();
  g_clear_pointer(&session.notes, g_free);
  session.status = 0;
  session.show_notes = 0;
  session.commands_recorded = false;
  scriptfile[0] = '\0';
  if (!(opt & vemzo_opt('P'))) {
    user_vars_clear();
  }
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

void mark_session_changed(void) {
  session.status |= SESSION_CHANGED;
  session.status &= ~SESSION_SAVED;
  iconview_save_item_state(TRUE);
  if (mdata != nullptr && !session.name.empty()) {
    set_main_window_title(session.name.c_str(), TRUE);
  }
}

int save_session(const char *) {
  not_available_yet(_("Saving session files"));
  return E_NOTIMP;
}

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
  if ((on != 0) != (session.show_notes != 0)) {
    session.show_notes = on != 0;
    mark_session_changed();
  }
}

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

int real_add_text_to_session(PrintBuffer *prn, long start, const char *name) {
  if (name == nullptr || *name == '\0' || strlen(name) >= VNAMELEN) {
    errbox_printf(_("'%s': invalid name for a session text"), name != nullptr ? name : "");
    return 2;
  }
  const char *buf = prn != nullptr ? vemzo_print_get_buffer(prn) : nullptr;
  long len = buf != nullptr ? (long)strlen(buf) : 0;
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
  return ret;
}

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
  const char *dir = session_dir();
  if (*dir == '\0') {
    errbox(_("Failed to copy graph file"));
    return 2;
  }
  // A fresh file name each time, so that a replaced graph's old window
  // cannot be showing the file that is written now.
  static int graph_seq;
  char *base = g_strdup_printf("graph.%d", ++graph_seq);
  char *dest = g_build_filename(dir, base, nullptr);
  g_free(base);
  if (vemzo_copy_file(fname, dest) != 0) {
    g_free(dest);
    vemzo_error_clear();
    errbox(_("Failed to copy graph file"));
    return 2;
  }
  g_remove(fname);
  if (g == nullptr) {
    session.graphs.push_back(std::make_unique<SessionGraph>());
    g = session.graphs.back().get();
    g->name = gname;
    g->fname = dest;
    g->kind = kind;
    session_add_icon(g, kind, 1);
  } else {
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
    if (sm->ptr == ptr) {
      return 0;
    }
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
  if (opt & vemzo_opt('W')) {
    display_object(ptr, kind);
  }
  return 0;
}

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
  GtkWidget *w = get_window_for_plot(g);
  if (w != nullptr) {
    gtk_window_present(GTK_WINDOW(w));
    return;
  }
  char *title = g_strdup_printf("vemzo: %s", g->name.c_str());
  if (display_session_graph(g->fname.c_str(), title, g) == 0) {
    GtkWidget *shell = plot_window_last_shell();
    if (shell != nullptr) {
      g_object_set_data(G_OBJECT(shell), "session-ptr", g);
    }
  }
  g_free(title);
}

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

int highest_numbered_variable_in_session(void) {
  int vmax = 0;
  for (auto &sm : session.models) {
    vmax = std::max(vmax, highest_series_of_object(sm->kind, sm->ptr));
  }
  return vmax;
}

GList *session_model_list(void) {
  GList *list = nullptr;
  for (auto &sm : session.models) {
    if (sm->kind == SOBJ_MODEL) {
      list = g_list_append(list, sm->ptr);
    }
  }
  return list;
}
