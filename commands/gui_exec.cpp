// Executing one tolmo line inside the GUI program: the commands whose effect
// reaches windows, the session or the data registration are handled here,
// every other one goes to the core library's executor.
#include "commands/gui_exec.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <glib/gi18n.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/fnpkg.h>
#include <vemzo/help.h>
#include <vemzo/hooks.h>
#include <vemzo/model.h>
#include <vemzo/objstack.h>
#include <vemzo/paths.h>
#include <vemzo/pkgfiles.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>
#include <vemzo/strings.h>
#include <vemzo/system.h>
#include <vemzo/uservar.h>

#include "commands/cmdstack.h"
#include "commands/exec_callback.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "commands/objects.h"
#include "commands/scripts.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/editdlg.h"
#include "core/settings.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "data/dbwin.h"
#include "selector/remembered.h"
#include "data/scalars.h"
#include "data/ssheet.h"
#include "models/session.h"
#include "plots/plotwin.h"
#include "windows/helpsys.h"
#include "windows/menustate.h"
#include "windows/tabwin.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

#include "commands/console.h"

namespace {

bool line_is_blank(const char *s) {
  for (; s != nullptr && *s != '\0'; s++) {
    if (!g_ascii_isspace(*s)) {
      return false;
    }
  }
  return true;
}

bool has_suffix_nocase(const char *s, const char *suffix) {
  size_t n = s != nullptr ? strlen(s) : 0;
  size_t k = strlen(suffix);
  return n >= k && g_ascii_strcasecmp(s + n - k, suffix) == 0;
}

// The parser forgets the catch flag of a line it could not parse: the text
// still tells.
bool line_is_caught(const CommandRecord *cmd, const char *line) {
  if (cmd->flags & CMD_FLAG_CATCH) {
    return true;
  }
  while (line != nullptr && (*line == ' ' || *line == '\t')) {
    line++;
  }
  return line != nullptr && strncmp(line, "catch", 5) == 0 && (line[5] == ' ' || line[5] == '\t');
}

// A console line is logged as the core writes it back.
void log_console_line(ExecState *s) {
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  if (prn == nullptr) {
    return;
  }
  if (vemzo_record_command(s->cmd, s->line, prn) == 0) {
    const char *text = vemzo_print_get_buffer(prn);
    if (text != nullptr && *text != '\0') {
      lib_command_strcpy(text);
      add_command_to_stack(get_lib_cmdline(), 0);
    }
  }
  vemzo_print_destroy(prn);
}

// Commands whose printed output a "name <-" line keeps as a session text.
bool output_can_be_captured(int ci) {
  return vemzo_command_output_is_text(ci) != 0;
}

// The highest series number the model, VAR or system shown by a window of
// the role refers to.
int highest_var_of_window(int role, const void *data) {
  switch (role) {
  case ROLE_MODEL:
    return highest_series_of_object(VEMZO_OBJ_MODEL, data);
  case ROLE_VAR:
  case ROLE_VECM:
    return highest_series_of_object(VEMZO_OBJ_VAR, data);
  case ROLE_SYSTEM:
    return highest_series_of_object(VEMZO_OBJ_SYSTEM, data);
  default:
    return 0;
  }
}

int highest_var_in_windows(void) {
  int vmax = 0;
  GList *wins = window_list_windows();
  for (GList *l = wins; l != nullptr; l = l->next) {
    auto *vwin = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(l->data), "vwin"));
    if (vwin != nullptr) {
      vmax = std::max(vmax, highest_var_of_window(vwin->role, vwin->data));
    } else {
      vmax = std::max(vmax, highest_numbered_var_in_tabwin(GTK_WIDGET(l->data), dataset));
    }
  }
  g_list_free(wins);
  return vmax;
}

// ---- open, append, clear, dataset, delete -----------------------------------

int gui_open_append(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  if (dataset_locked()) {
    return 0;
  }
  if (has_suffix_nocase(cmd->param, ".vemzo")) {
    return script_open_session_file(cmd);
  }
  gui_exec_open_cancelled_reset();
  return vemzo_cmd_exec(s, dset);
}

int gui_clear(ExecState *s) {
  OptionFlags o = s->cmd->opt;
  const OptionFlags A = vemzo_opt('A'), D = vemzo_opt('D'), F = vemzo_opt('F');
  if (incompatible_options(o, A | D | F)) {
    vemzo_errmsg_set(_("clear: choose one of --all, --dataset and --functions"));
    return E_BADCOMBO;
  }
  if (o & (A | F)) {
    vemzo_functions_cleanup();
  }
  if (o & D) {
    close_session(vemzo_opt('P'));
  } else if (!(o & F)) {
    close_session(0);
  }
  return 0;
}

int gui_dataset(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  if (cmd->aux == DS_CLEAR) {
    close_session(cmd->opt);
    return 0;
  }
  if (cmd->aux == DS_RENUMBER) {
    if (dset == nullptr || dset->series_count <= 0) {
      vemzo_errmsg_set(_("No dataset is in place"));
      return E_NODATA;
    }
    int err = renumber_series_with_checks(cmd->list, cmd->param2, highest_numbered_var_in_use(),
                                          dset, s->out);
    if (err == 0) {
      mark_dataset_as_modified();
      populate_varlist();
    }
    return err;
  }
  return vemzo_cmd_exec(s, dset);
}

// Lists the series by number after a renumbering deletion.
void list_series_numbered(const Dataset *dset, PrintBuffer *prn) {
  pprintf(prn, _("Listing %d variables:\n"), dset->series_count);
  for (int i = 0; i < dset->series_count; i++) {
    pprintf(prn, "%3d) %-16s", i, dset->series_names[i]);
    if ((i + 1) % 4 == 0 || i == dset->series_count - 1) {
      pputc(prn, '\n');
    }
  }
  pputc(prn, '\n');
}

// The line the log gets for a deletion whose list lost the series in use:
// the series actually deleted, by name.
std::string pruned_delete_line(const int *list, const Dataset *dset) {
  std::string line = "delete";
  for (int i = 1; i <= list[0]; i++) {
    line += " ";
    line += dset->series_names[list[i]];
  }
  return line;
}

// *nothing_done is set when the line is finished without anything being
// deleted (so it is not logged); *logged_as gets the line to log when the
// list was pruned.
int gui_delete(ExecState *s, Dataset *dset, bool *nothing_done, std::string *logged_as) {
  CommandRecord *cmd = s->cmd;
  int *list = cmd->list;
  bool have_list = list != nullptr && list[0] > 0;
  if (have_list) {
    if (dataset_locked()) {
      vemzo_errmsg_set(_("The dataset cannot be modified at present"));
      return E_DATA;
    }
    if (maybe_prune_delete_list(list) > 0) {
      if (list[0] == 0) {
        pprintf(s->out, "%s (%s)\n", _("No series were deleted"), _("some data were in use"));
        if (cmd->param == nullptr || *cmd->param == '\0') {
          *nothing_done = true;
          return 0;
        }
      } else {
        *logged_as = pruned_delete_line(list, dset);
      }
    }
  }
  int nv = dset != nullptr ? dset->series_count : 0;
  int vmax = highest_listed_series(list);
  // the list may be rewritten by the deletion: keep what was asked for
  int *deleted = have_list ? vemzo_list_copy(list) : nullptr;
  int err = vemzo_cmd_exec(s, dset);
  if (err == 0 && (cmd->opt & vemzo_opt('D'))) {
    sync_db_windows(); // series went from the current database: its window lists them again
  }
  if (err != 0 || !have_list || list[0] == 0) {
    vemzo_list_free(deleted);
    return err;
  }
  // remembered dialog choices would name other series once the numbers move down
  maybe_clear_selector(deleted);
  vemzo_list_free(deleted);
  if (dset->series_count < nv && vmax < nv - 1) {
    // a series after the deleted ones moved down
    pputs(s->out, _("Take note: variables have been renumbered"));
    pputc(s->out, '\n');
    list_series_numbered(dset, s->out);
  }
  mark_dataset_as_modified();
  populate_varlist();
  return 0;
}

// ---- help, include/run, nulldata, store, pkg ----------------------------------

int gui_help(ExecState *s) {
  CommandRecord *cmd = s->cmd;
  if (cmd->param == nullptr || *cmd->param == '\0') {
    return vemzo_command_help(nullptr, cmd->opt, s->out);
  }
  // At the console a single word opens its topic in the help window.
  if ((s->mode_flags & EXEC_CONSOLE) && cmd->opt == 0 &&
      (cmd->param2 == nullptr || *cmd->param2 == '\0') && strpbrk(cmd->param, " \t") == nullptr &&
      gui_console_help(cmd->param) == 0) {
    return 0;
  }
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  if (prn == nullptr) {
    return E_ALLOC;
  }
  int err = vemzo_command_help(cmd->param, cmd->opt, prn);
  if (err != 0) {
    vemzo_print_destroy(prn);
    return err;
  }
  char *title = g_strdup_printf("vemzo: %s", cmd->param);
  view_buffer(prn, 80, 400, title, ROLE_PKG_INFO, nullptr);
  g_free(title);
  return 0;
}

int gui_include_run(ExecState *s, Dataset *dset, GtkWidget *parent) {
  CommandRecord *cmd = s->cmd;
  int ci = cmd->ci;
  char path[FILENAME_MAX] = "";
  const char *name = cmd->param != nullptr ? cmd->param : "";
  if (ci == CMD_INCLUDE && has_suffix(name, ".vpk")) {
    // the core finds a package file (also in the package folders), leaves
    // one already loaded alone and loads it without running any of it
    int err = vemzo_cmd_exec(s, dset);
    return err != 0 ? run_include_error(s, name, err, s->out) : 0;
  }
  int err = get_full_filename(name, path, ci == CMD_INCLUDE ? VEMZO_FIND_INCLUDE : VEMZO_FIND_RUN);
  if (err == 0 && !g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
    vemzo_errmsg_sprintf(_("Couldn't open %s"), path);
    err = E_FOPEN;
  }
  if (err != 0) {
    return run_include_error(s, name, err, s->out);
  }
  if (vemzo_messages_on()) {
    pprintf(s->out, " %s\n", path);
  }
  if (ci == CMD_INCLUDE && has_suffix_nocase(path, ".xml")) {
    // a package in a file of another name
    if (vpk_is_loaded(path)) {
      return 0;
    }
    err = load_XML_functions_file(path, 0, s->out);
    return err != 0 ? run_include_error(s, name, err, s->out) : 0;
  }
  if (s->script_name[0] != '\0' && strcmp(path, s->script_name) == 0) {
    pputs(s->out, _("Infinite loop detected in script\n"));
    return 1;
  }
  return try_run_include(s, path, nullptr, s->out, parent);
}

int gui_nulldata(ExecState *s, Dataset *dset, bool *nothing_done) {
  CommandRecord *cmd = s->cmd;
  if (dataset_locked()) {
    *nothing_done = true;
    return 0;
  }
  if (cmd->order < 1) {
    pputs(s->out, _("Data series length count missing or invalid\n"));
    return 1;
  }
  close_session(cmd->opt);
  int err = open_nulldata(dset, data_status, cmd->order, cmd->opt, s->out);
  if (err != 0) {
    return err;
  }
  int flags = REG_NEW;
  if (swallow && (s->mode_flags & EXEC_CONSOLE)) {
    flags |= REG_NO_FOCUS;
  }
  register_data(flags);
  return 0;
}

int gui_store(ExecState *s, Dataset *dset, bool *handled) {
  CommandRecord *cmd = s->cmd;
  *handled = false;
  if (!has_suffix_nocase(cmd->param, ".vemzo") || (cmd->list != nullptr && cmd->list[0] > 0)) {
    return 0;
  }
  *handled = true;
  char fname[FILENAME_MAX];
  if (g_strlcpy(fname, cmd->param, sizeof fname) >= sizeof fname ||
      vemzo_maybe_prepend_dir(fname) != 0) {
    vemzo_errmsg_sprintf(_("store: the file name %s is too long"), cmd->param);
    return E_INVARG;
  }
  (void)dset;
  if (int err = save_session(fname); err != 0) {
    if (!vemzo_errmsg_is_set()) {
      vemzo_errmsg_sprintf(_("store %s: saving session files is not available yet"), fname);
    }
    return err;
  }
  pprintf(s->out, _("wrote %s\n"), fname);
  return 0;
}

int gui_pkg(ExecState *s, Dataset *dset, GtkWidget *parent) {
  CommandRecord *cmd = s->cmd;
  const char *sub = cmd->param != nullptr ? cmd->param : "";
  std::string op = sub, arg;
  size_t sp = op.find_first_of(" \t");
  if (sp != std::string::npos) {
    arg = op.substr(sp + 1);
    op.resize(sp);
    arg.erase(0, arg.find_first_not_of(" \t"));
    arg.erase(arg.find_last_not_of(" \t") + 1);
  }
  if (arg.empty() && cmd->param2 != nullptr) {
    arg = cmd->param2;
  }
  if (op == "run-sample" && !arg.empty() && cmd->opt == 0) {
    // the sample runs as a script of the program's own, so that its plots
    // and windows show as a typed script's would
    std::string pkgname = has_suffix(arg.c_str(), ".vpk") ? arg.substr(0, arg.size() - 4) : arg;
    char *text = nullptr;
    if (int err = grab_package_sample(pkgname.c_str(), &text); err != 0) {
      gui_errmsg(err);
      return err;
    }
    int err = try_run_include(s, nullptr, text, s->out, parent);
    g_free(text);
    return err;
  }
  // install, unload, remove, query and index are the core's: it finds the
  // package in the package folders and reports an install through the
  // program's hook
  return vemzo_cmd_exec(s, dset);
}

// ---- smpl -----------------------------------------------------------------------

const char *deletion_question = N_("Changing the dataset in this way will result in the deletion\n"
                                   "of %d model(s) from this vemzo session.\n\n"
                                   "You may wish to say No here and save the session first.\n\n"
                                   "Do you want to go ahead with the subsampling now?");

bool confirm_model_deletion(int count) {
  char *msg = g_strdup_printf(_(deletion_question), count);
  int resp = yes_no_dialog(nullptr, msg, nullptr);
  g_free(msg);
  return resp == ANSWER_YES;
}

int count_gui_models(void) {
  GList *models = vemzo_get_gui_models();
  int n = static_cast<int>(g_list_length(models));
  g_list_free(models);
  return n;
}

bool exactly(OptionFlags o, OptionFlags want) {
  return (o & ~vemzo_opt('Q')) == want;
}

// "smpl ... --permanent" alone shrinks the dataset to the range given (or to
// the sub-sample in force); the other forms are the core's.
int run_smpl(ExecState *s, Dataset *dset, bool *printed) {
  CommandRecord *cmd = s->cmd;
  const OptionFlags T = vemzo_opt('T');
  *printed = false;
  if (exactly(cmd->opt, vemzo_opt('F'))) {
    return gui_restore_sample(dset) != 0 ? E_DATA : 0;
  }
  if (!exactly(cmd->opt, T)) {
    *printed = true; // the core prints the sample itself
    return vemzo_cmd_exec(s, dset);
  }
  int t1 = dset->sample_first, t2 = dset->sample_last;
  int err = 0;
  if (cmd->param != nullptr || cmd->param2 != nullptr) {
    err = set_sample(cmd->param, cmd->param2, dset, 0);
  }
  if (err == 0) {
    err = perma_sample(dset, T, s->out, nullptr);
    if (err != 0 && (cmd->param != nullptr || cmd->param2 != nullptr)) {
      set_sample_range(dset, t1, t2);
    }
  }
  return err;
}

int gui_smpl(ExecState *s, Dataset *dset, bool *nothing_done) {
  CommandRecord *cmd = s->cmd;
  const OptionFlags T = vemzo_opt('T');
  if (dset == nullptr || dset->obs_count <= 0 || dset->series_count <= 0) {
    vemzo_errmsg_set(_("No dataset is in place"));
    return E_NODATA;
  }
  bool printed = false;
  int err = run_smpl(s, dset, &printed);
  if (err == E_CANCEL && (cmd->opt & T)) {
    vemzo_error_clear();
    if (!confirm_model_deletion(count_gui_models())) {
      *nothing_done = true;
      return 0;
    }
    // the models go first, then the same restriction runs again
    vemzo_send_gui_models(vemzo_get_gui_models());
    err = run_smpl(s, dset, &printed);
    if (err == 0) {
      mark_session_changed();
    }
  }
  if (err != 0) {
    return err;
  }
  if (!printed && !(cmd->opt & vemzo_opt('Q')) && vemzo_messages_on()) {
    print_sample_status(dset, s->out);
  }
  if (cmd->opt & T) {
    mark_dataset_as_modified();
    populate_varlist();
  }
  set_sample_label(dset);
  return 0;
}

// The commands that draw a plot, which a "name <-" line keeps as a session
// graph.
bool is_plotting_command(int ci) {
  return vemzo_command_makes_plot(ci) != 0;
}

// A line inside a "system" block that is some other command.
bool foreign_line_in_system(const CommandRecord *cmd) {
  if (cmd->ci != CMD_SYSTEM || !(cmd->flags & CMD_FLAG_INNER) || cmd->param == nullptr) {
    return false;
  }
  std::string t = cmd->param;
  t = t.substr(0, t.find_first_of(" \t("));
  int ci = vemzo_command_number(t.c_str());
  return ci > 0 && ci != CMD_SYSTEM && ci != CMD_END && ci != CMD_EQUATION;
}

// What the command entry refuses (these have dialogs of their own) and what
// it hands to the estimator.
bool minibuf_refused(int ci) {
  static const int codes[] = {1,  7,  14, 22, 38,  41,  51,  72,  77,
                              83, 86, 90, 94, 115, 133, 138, 141, 142};
  return std::find(std::begin(codes), std::end(codes), ci) != std::end(codes);
}

bool minibuf_estimator(int ci) {
  static const int codes[] = {5,  6,  8,  10, 29, 31, 48,  56,  59,  64,  69,  74,
                              75, 82, 88, 89, 93, 98, 104, 107, 109, 136, 137, 143};
  return std::find(std::begin(codes), std::end(codes), ci) != std::end(codes);
}

// What a line a function or loop being compiled took leaves: its error
// shown, or, typed at the console, the line kept in the command stack.
int block_took_line(ExecState *s, int err, bool console) {
  if (err != 0) {
    errmsg(err, s->out);
    return err;
  }
  if (console) {
    add_command_to_stack(s->line, 0);
  }
  return 0;
}

} // namespace

static int real_gui_exec_line(ExecState *s, Dataset *dset, GtkWidget *parent) {
  bool console = (s->mode_flags & EXEC_CONSOLE) != 0;
  if (console) {
    gui_show_activity_restart(); // a line typed is a run of its own
  }
  CommandRecord *cmd = s->cmd;
  int err;

  if (vemzo_compiling_function()) {
    return block_took_line(s, vemzo_function_append_line(s), console);
  }
  if (line_is_blank(s->line)) {
    return 0;
  }

  vemzo_exec_state_set_callback(s, gui_exec_callback, vemzo_opt('G'));

  if (!vemzo_compiling_loop() && !s->in_comment && !cmd->context && vemzo_if_state_true()) {
    switch (gui_saved_object_action(s->line, s->out)) {
    case OBJECT_NOT_COMMAND:
      break;
    case OBJECT_ERROR:
      return 1;
    default:
      return 0;
    }
  }

  err = vemzo_compiling_loop() ? get_command_index(s, CMD_LOOP, 0)
                               : parse_command_line(s, dset, nullptr);
  if (err != 0) {
    bool caught = line_is_caught(cmd, s->line);
    vemzo_exec_state_uncomment(s);
    if (caught && err != E_ALLOC) {
      set_vemzo_errno(err);
      errmsg(err, s->out);
      return 0;
    }
    errmsg(err, s->out);
    return err;
  }
  vemzo_exec_state_transcribe_flags(s, cmd);
  if (cmd->ci < 0) {
    return 0;
  }

  if (foreign_line_in_system(cmd)) {
    pprintf(s->out, _("Command '%s' ignored; not valid within equation system\n"), s->line);
    vemzo_system_block_abandon();
    vemzo_cmd_destroy_context(cmd);
    return 1;
  }

  if (cmd->ci == CMD_LOOP || vemzo_compiling_loop()) {
    if (cmd->ci == CMD_LOOP && console && !vemzo_compiling_loop() &&
        !(s->mode_flags & EXEC_SCRIPT)) {
      pputs(s->out, _("Enter commands for loop.  Type 'endloop' to get out\n"));
    }
    return block_took_line(s, vemzo_loop_append_line(s, dset), console);
  }

  long capture_from = -1;
  if (cmd->save_name[0] != '\0' && output_can_be_captured(cmd->ci)) {
    capture_from = vemzo_print_tell(s->out);
  }
  check_for_loop_only_options(cmd->ci, cmd->opt, s->out);

  bool nothing_done = false;
  bool reported = false; // the error has been shown already
  std::string logged_as; // what the log gets instead of the canonical line
  // a plot saved under a name is shown only from the session, on request
  bool defer_plot = cmd->save_name[0] != '\0' && is_plotting_command(cmd->ci);
  set_graph_display_deferred(defer_plot);
  switch (cmd->ci) {
  case CMD_OPEN:
  case CMD_APPEND:
    err = gui_open_append(s, dset);
    reported = err != 0 && has_suffix_nocase(cmd->param, ".vemzo");
    nothing_done = err == 0 && gui_exec_open_was_cancelled();
    break;
  case CMD_CLEAR:
    err = gui_clear(s);
    break;
  case CMD_DATA:
    err = vemzo_cmd_exec(s, dset);
    if (err == 0) {
      register_data(REG_MODIFIED);
    }
    break;
  case CMD_DATASET:
    err = gui_dataset(s, dset);
    break;
  case CMD_DELETE:
    err = gui_delete(s, dset, &nothing_done, &logged_as);
    break;
  case CMD_HELP:
    err = gui_help(s);
    break;
  case CMD_INCLUDE:
  case CMD_RUN:
    err = gui_include_run(s, dset, parent);
    reported = err != 0;
    break;
  case CMD_NULLDATA:
    err = gui_nulldata(s, dset, &nothing_done);
    break;
  case CMD_QUIT:
    pputs(s->out, _("Script done\n"));
    vemzo_if_state_clear();
    break;
  case CMD_SMPL:
    err = gui_smpl(s, dset, &nothing_done);
    break;
  case CMD_STORE: {
    bool handled = false;
    err = gui_store(s, dset, &handled);
    if (!handled) {
      err = vemzo_cmd_exec(s, dset);
    }
    break;
  }
  case CMD_PKG:
    err = gui_pkg(s, dset, parent);
    break;
  default:
    err = vemzo_cmd_exec(s, dset);
    break;
  }
  set_graph_display_deferred(false);

  if (err != 0) {
    // a handler that printed its own message returns 1 with none pending
    bool quiet = reported || (err == 1 && !vemzo_errmsg_is_set());
    if (process_command_error(s, err) == 0) {
      err = 0; // under "catch": noted for $error, the line counts as done
    } else if (!quiet) {
      errmsg(err, s->out);
    } else {
      vemzo_error_clear();
    }
    if (err != 0) {
      return err;
    }
  }
  if (nothing_done) {
    return 0;
  }
  if (console && !logged_as.empty()) {
    add_command_to_stack(logged_as.c_str(), 0);
  } else if (console) {
    log_console_line(s);
  }
  if (capture_from >= 0) {
    save_text_buffer(cmd->save_name, s->out, capture_from);
  } else if (cmd->save_name[0] != '\0' && is_plotting_command(cmd->ci)) {
    maybe_save_graph(cmd->save_name, cmd->ci, cmd->opt, s->out);
  }
  return 0;
}

void do_minibuf(GtkWidget *, EditDialog *ed) {
  const char *typed = edit_dialog_get_text(ed);
  if (typed == nullptr) {
    return;
  }
  std::string text = typed;
  edit_dialog_close(ed);

  std::string word = text.substr(text.find_first_not_of(" \t") == std::string::npos
                                     ? text.size()
                                     : text.find_first_not_of(" \t"));
  word = word.substr(0, std::min<size_t>(word.find_first_of(" \t"), 8));
  int ci = vemzo_command_number(word.c_str());

  if (minibuf_refused(ci)) {
    errbox(_("Sorry, this item not yet implemented!"));
    return;
  }
  if (minibuf_estimator(ci)) {
    if (lib_command_strcpy(text.c_str()) == 0) {
      real_do_model(ci);
    }
    return;
  }

  if (lib_command_strcpy(text.c_str()) != 0) {
    return;
  }
  std::string line = get_lib_cmdline();
  std::vector<char> buf(VEMZO_MAXLINE, '\0');
  g_strlcpy(buf.data(), line.c_str(), buf.size());
  ExecState state;
  vemzo_exec_state_init(&state, EXEC_CONSOLE, buf.data(), get_lib_cmd(), model, nullptr);
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  state.out = prn;
  int nv = dataset != nullptr ? dataset->series_count : 0;
  console_record_sample(dataset);
  int err = gui_exec_line(&state, dataset, mdata != nullptr ? mdata->window : nullptr);
  vemzo_exec_state_destroy(&state);
  const char *shown = prn != nullptr ? vemzo_print_get_trimmed_buffer(prn) : nullptr;
  bool printed = shown != nullptr && *shown != '\0';
  if (err != 0) {
    // the message went into the buffer: show it where the user is
    if (printed) {
      errbox(shown);
    } else {
      gui_errmsg(err);
    }
    vemzo_print_destroy(prn);
  } else if (printed) {
    // what the command printed is shown rather than dropped
    view_buffer(prn, 78, 350, _("vemzo: command entry"), ROLE_PRINT, nullptr);
  } else {
    vemzo_print_destroy(prn);
  }
  if (dataset != nullptr && dataset->series_count != nv) {
    mark_dataset_as_modified();
    populate_varlist();
  }
  if (console_sample_changed(dataset)) {
    set_sample_label(dataset);
  }
}

int gui_exec_line(ExecState *s, Dataset *dset, GtkWidget *parent) {
  int err = real_gui_exec_line(s, dset, parent);
  // the line may have added, changed or deleted scalars
  sync_scalars_window();
  return err;
}

int emulate_console_command(const char *line) {
  if (line == nullptr) {
    return E_DATA;
  }
  std::vector<char> buf(VEMZO_MAXLINE, '\0');
  if (g_strlcpy(buf.data(), line, buf.size()) >= buf.size()) {
    vemzo_errmsg_sprintf(_("Maximum length of command line (%d bytes) exceeded"), VEMZO_MAXLINE);
    return E_TOOLONG;
  }
  ExecState state;
  int err =
      vemzo_exec_state_init(&state, EXEC_CONSOLE, buf.data(), get_lib_cmd(), nullptr, nullptr);
  if (err != 0) {
    return err;
  }
  err = gui_exec_line(&state, dataset, mdata != nullptr ? mdata->window : nullptr);
  vemzo_exec_state_destroy(&state);
  return err;
}

int highest_numbered_var_in_use(void) {
  return std::max({0, highest_var_in_windows(), highest_numbered_variable_in_session()});
}

int maybe_prune_delete_list(int *list) {
  if (list == nullptr || list[0] <= 0) {
    return 0;
  }
  // objects saved by scripts hold series numbers as much as windows do
  int vmax = std::max(highest_numbered_var_in_use(), highest_numbered_var_in_saved_object(dataset));
  int n0 = list[0];
  int k = 0;
  for (int i = 1; i <= n0; i++) {
    if (list[i] > vmax) {
      list[++k] = list[i];
    }
  }
  list[0] = k;
  return n0 - k;
}

int script_open_session_file(CommandRecord *cmd) {
  char path[FILENAME_MAX] = "";
  int err = get_full_filename(cmd->param != nullptr ? cmd->param : "", path, 0);
  if (err != 0) {
    gui_errmsg(err);
    return err;
  }
  FILE *fp = vemzo_fopen(path, "rb");
  unsigned char head[4] = {0, 0, 0, 0};
  bool zip = fp != nullptr && fread(head, 1, 4, fp) == 4 && head[0] == 'P' && head[1] == 'K' &&
             head[2] == 3 && head[3] == 4;
  if (fp != nullptr) {
    fclose(fp);
  }
  if (!zip) {
    errbox(_("Expected a vemzo session file"));
    return E_DATA;
  }
  if (cmd->ci == CMD_APPEND) {
    errbox(_("Can't append a vemzo session file"));
    return E_DATA;
  }
  errbox(_("Opening a session file is not available yet"));
  return E_NOTIMP;
}

int run_include_error(ExecState *s, const char *fname, int err, PrintBuffer *prn) {
  if (s->cmd != nullptr && s->cmd->ci == CMD_INCLUDE) {
    const char *base = strrchr(fname, '\\');
    pprintf(prn, _("Error loading %s\n"), base != nullptr ? base + 1 : fname);
  } else {
    pprintf(prn, _("Error reading %s\n"), fname);
  }
  const char *msg = vemzo_errmsg_get();
  if (msg != nullptr && *msg != '\0') {
    pprintf(prn, "%s\n", msg);
  }
  return process_command_error(s, err);
}

int perma_sample_options(const char *param, const int *list, Dataset *dset, OptionFlags opt,
                         PrintBuffer *prn, int *count, int *cancelled) {
  *cancelled = 0;
  if (!confirm_model_deletion(count != nullptr ? *count : count_gui_models())) {
    *cancelled = 1;
    return 0;
  }
  if (count != nullptr) {
    *count = 0;
  }
  const OptionFlags T = vemzo_opt('T'), F = vemzo_opt('F');
  int err = exactly(opt, T) && param == nullptr
                ? perma_sample(dset, T | F, prn, nullptr)
                : restrict_sample(param, list, dset, nullptr, opt | F, prn, count);
  if (err == 0) {
    mark_session_changed();
  }
  return err;
}
