// The command loop shared by vemzocli and vemzompi: reading script streams and
// interactive lines, the nested-script stack, and dispatching each line.
#include "cli/cli_core.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <libintl.h>
#include <unistd.h>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/fnpkg.h>
#include <vemzo/help.h>
#include <vemzo/libvemzo.h>
#include <vemzo/model.h>
#include <vemzo/objstack.h>
#include <vemzo/paths.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>
#include <vemzo/uservar.h>

#include "libvemzo/plugins/lpsolve/vemzo_lpsolve.h"

// Drives a console session one line at a time. cli_main_loop takes a line from the current script
// stream or the interactive reader, joins its continuations and hands it to cli_exec_line, which
// treats collected functions and loops, object commands and commands on the program's own state
// itself and passes the rest to vemzo_cmd_exec. The shared object cli links the parts: run_file
// suspends the current stream on cli.fstack and opens another, cli_quit ends it and resumes the
// one beneath, and a null cli.fb stops the main loop. cli_session_open_output must come before
// cli_session_start_exec, which builds on its buffers; cli_session_cleanup releases everything.
CliState cli;

namespace {

// A null pointer counts as blank, because the loop stops on it before reading a character.
bool line_is_blank(const char *s) {
  for (; s && *s; s++) {
    if (!g_ascii_isspace(*s))
      return false;
  }
  return true;
}

bool starts_with(const char *s, const char *prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

// Null gives an empty string. For "  run a \n" the first kept index is 2 and the last is 6, so
// substr takes 5 characters: "run a".
std::string trimmed(const char *s) {
  std::string t = s ? s : "";
  size_t a = t.find_first_not_of(" \t\r\n");
  if (a == std::string::npos)
    return "";
  size_t b = t.find_last_not_of(" \t\r\n");
  return t.substr(a, b - a + 1);
}

// Sets the if-state depth of the resumed stream and the record's marker.
void resume_stream(ExecState *s) {
  // Copied before pop_back, which destroys the element whose name is still needed below.
  CliStream top = cli.fstack.back();
  cli.fstack.pop_back();
  cli.fb = top.fp;
  g_strlcpy(s->script_name, top.script_name.c_str(), sizeof s->script_name);
  vemzo_set_script_dir(top.script_name.empty() ? nullptr : top.script_name.c_str());
  // This is the if-depth at which the ending stream was opened. It is read before indent0 takes
  // the outer stream's value, and the reset further down drops to it, so blocks the ended stream
  // left open do not leak into the resumed one.
  int depth = cli.indent0;
  cli.indent0 = top.indent0;
  cli.lineno = top.lineno;
  if (cli.fb != nullptr) {
    vemzo_if_state_reset(depth);
    // Replaces the CMD_QUIT left in the record. cli_main_loop tests the record after reading the
    // next line and would otherwise treat that line as the end of a stream.
    s->cmd->ci = CMD_RESUME_SCRIPT;
  }
}

void do_quit_message(ExecState *s, int err) {
  if (cli.mpi && (cli.rank != 0 || cli.quiet))
    return;
  if (vemzo_messages_on() && s->out != nullptr) {
    pputs(s->out, err ? "Terminated on error\n" : "Done\n");
  }
}

// The text of the current line with "catch" and blanks in front removed.
bool line_is_caught(const char *line) {
  // The word must be followed by a blank: "catch run x" passes, "catchall" fails at index 5, and a
  // bare "catch" fails the size test because trimming removed what followed it.
  std::string t = trimmed(line);
  return t.compare(0, 5, "catch") == 0 && t.size() > 5 && (t[5] == ' ' || t[5] == '\t');
}

// The name of a function from the text of its "function" line: the word
// just before the opening parenthesis.
std::string function_name_of(const char *line) {
  // For "function scalar twice (scalar x)" the head is cut at the parenthesis, its trailing blank
  // is dropped, and the text after the last blank is "twice".
  std::string t = trimmed(line);
  size_t paren = t.find('(');
  // With no parenthesis paren is npos, so the whole line is the head and its last word is
  // returned.
  std::string head = t.substr(0, paren);
  size_t end = head.find_last_not_of(" \t");
  if (end == std::string::npos)
    return "";
  head.resize(end + 1);
  size_t sp = head.find_last_of(" \t");
  return sp == std::string::npos ? head : head.substr(sp + 1);
}

// Equal text settles the matter without touching the disk; otherwise realpath resolves links and
// relative parts on both sides. An empty name matches nothing, which covers the prompt, where no
// script name is set, and a path that cannot be resolved counts as different.
bool same_file(const char *a, const char *b) {
  if (a == nullptr || b == nullptr || *a == '\0' || *b == '\0')
    return false;
  if (strcmp(a, b) == 0)
    return true;
  char ra[PATH_MAX];
  char rb[PATH_MAX];
  if (realpath(a, ra) == nullptr || realpath(b, rb) == nullptr)
    return false;
  return strcmp(ra, rb) == 0;
}

// The extension decides first, without opening the file; otherwise the first five bytes do. A file
// shorter than that gives n < 5 and is no package. One that cannot be opened is also refused here,
// and run_file then reports the failure when it opens it as a script.
bool looks_like_package(const char *path) {
  if (has_suffix(path, ".vpk") || has_suffix(path, ".xml"))
    return true;
  FILE *fp = vemzo_fopen(path, "r");
  if (fp == nullptr)
    return false;
  char head[6] = "";
  size_t n = fread(head, 1, 5, fp);
  fclose(fp);
  return n == 5 && memcmp(head, "<?xml", 5) == 0;
}

// Opens a script for run or include and makes it the stream being read.
int run_file(ExecState *s, const char *typed, const char *found, int ci, PrintBuffer *cmdprn) {
  PrintBuffer *prn = s->out;
  // an absolute name, so the session log replays from any folder
  gchar *canon = g_canonicalize_filename(found, nullptr);
  char fullname[FILENAME_MAX];
  g_strlcpy(fullname, canon, sizeof fullname);
  g_free(canon);
  if (vemzo_messages_on() && !(s->mode_flags & EXEC_NO_ECHO_START)) {
    pprintf(prn, " %s\n", fullname);
  }
  // Applies to include alone: run on such a file goes on and reads it as a script. A package
  // already loaded gives err 0 and is not read again. Names typed with .vpk were taken by
  // cli_exec_line before this point.
  if (ci == CMD_INCLUDE && looks_like_package(fullname)) {
    // an XML package by another name: loaded, never run
    int err = vpk_is_loaded(fullname) ? 0 : load_XML_functions_file(fullname, 0, prn);
    if (err) {
      pprintf(prn, "Error reading '%s'\n", typed);
      pprintf(prn, "%s\n", vemzo_errmsg_get());
    }
    return process_command_error(s, err);
  }
  // Compares with the script being read, so it stops a script that runs itself. A longer cycle, a
  // running b running a, passes here and is ended by the depth limit below.
  if (same_file(fullname, s->script_name)) {
    pputs(prn, "Infinite loop detected in script\n");
    vemzo_errmsg_set("Infinite loop detected in script");
    return E_UNSPEC;
  }
  // Counts suspended streams: with 8 on the stack and one being read, 9 levels are in use, which
  // is why the message adds one to CLI_MAX_STACK.
  if (cli.fb != nullptr && static_cast<int>(cli.fstack.size()) >= CLI_MAX_STACK) {
    // The stream being read stays where it is: the new level is refused.
    pprintf(prn, "Scripts are nested too deeply (at most %d levels): %s was not run\n",
            CLI_MAX_STACK + 1, typed);
    vemzo_errmsg_sprintf("Scripts are nested too deeply: %s was not run", typed);
    int err = process_command_error(s, E_LIMIT);
    // Zero from process_command_error means the script may carry on, so the stored message is
    // dropped and the line counts as done.
    if (err == 0)
      vemzo_error_clear();
    return err;
  }
  FILE *fp = vemzo_fopen(fullname, "r");
  if (fp == nullptr) {
    pprintf(prn, "Error reading %s\n", fullname);
    vemzo_errmsg_sprintf("Couldn't open %s", fullname);
    int err = process_command_error(s, E_FOPEN);
    if (err == 0)
      vemzo_error_clear();
    return err;
  }
  // The push waits until the new file is open, so a failed open leaves the current stream as it
  // was. It must also precede the assignments below, which overwrite the script name, if-depth and
  // line number it saves. When no stream is active nothing is pushed, and the empty stack later
  // tells cli_quit that there is nothing to resume.
  if (cli.fb != nullptr) {
    cli.fstack.push_back(CliStream{cli.fb, s->script_name, cli.indent0, cli.lineno});
  }
  cli.fb = fp;
  cli.lineno = 0;
  g_strlcpy(s->script_name, fullname, sizeof s->script_name);
  vemzo_set_script_dir(fullname);
  // The log gets its entry here, after a successful open and with the absolute name; cli_exec_line
  // therefore leaves run and include out of its own recording.
  pprintf(cmdprn, ci == CMD_INCLUDE ? "include \"%s\"\n" : "run \"%s\"\n", fullname);
  // Balanced by the decrement in cli_quit when this stream ends.
  cli.runit++;
  // The depth on entry serves twice: vemzo_script_end_check gets it at the end of the stream, and
  // resume_stream resets the if-state to it.
  cli.indent0 = vemzo_if_state_record();
  return 0;
}

// The object commands of the form name.command; returns 1 when the line was
// consumed (with *err set), else 0 for normal parsing.
int maybe_object_command(ExecState *s, const Dataset *dset, int *err) {
  const char *line = s->line;
  std::string t = trimmed(line);
  if (t.empty() || t[0] == '!' || t[0] == '#')
    return 0;
  // A prefix test: a line starting with this word is consumed as a success and does nothing.
  if (starts_with(t.c_str(), "iconview")) {
    *err = 0;
    return 1;
  }
  char name[32];
  char *word = nullptr;
  // On success word is owned here and freed at the end, so the branches below set consumed instead
  // of returning.
  if (!parse_object_command(line, name, &word))
    return 0;
  int consumed = 0;
  // Names that hold a bundle are left to normal parsing.
  if (word != nullptr && *word != '\0' && user_var_get_type_by_name(name) != TYPE_BUNDLE) {
    int type = 0;
    void *obj = vemzo_get_object_and_type(name, &type);
    const int code = match_object_command(word);
    // With no such object, show and free are answered here. Other words leave consumed at 0, so
    // the normal parser still gets to see the line.
    if (obj == nullptr) {
      if (code == OBJ_SHOW) {
        pprintf(s->out, "%s: no such object\n", name);
        *err = 0;
        consumed = 1;
      } else if (code == OBJ_FREE) {
        // freeing what is not there is an error: a script that frees its
        // model twice, or a misspelt name, must not pass for done
        vemzo_errmsg_sprintf("%s: no such object", name);
        *err = E_NOTFOUND;
        consumed = 1;
      }
    } else if (code == OBJ_UNKNOWN) {
      vemzo_errmsg_sprintf("command '%s' not recognized", word);
      *err = E_UNSPEC;
      consumed = 1;
    } else if (code == OBJ_FREE) {
      *err = vemzo_object_remove_from_stack(obj, type);
      if (*err == 0)
        pprintf(s->out, "Freed %s\n", name);
      consumed = 1;
    } else if (code == OBJ_SHOW) {
      *err = vemzo_stack_print_object(name, dset, s->out);
      consumed = 1;
    }
  }
  g_free(word);
  return consumed;
}

void print_error(int err, PrintBuffer *prn) {
  if (err)
    errmsg(err, prn);
}

} // namespace

std::string cli_run_line(const char *fname) {
  if (strchr(fname, ' ') != nullptr)
    return std::string("run \"") + fname + "\"";
  return std::string("run ") + fname;
}

bool cli_read_answer_line(std::string &out, size_t max) {
  out.clear();
  bool got = false;
  for (;;) {
    char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    // A signal can interrupt read before any byte arrives; trying again keeps the part of the line
    // already collected.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    // Set before the newline test, so an empty line returns true with empty text and stays
    // distinct from end of input.
    got = true;
    if (c == '\n')
      break;
    // Bytes beyond max are still read, then dropped, so the tail of a long line is not left behind
    // as the next answer.
    if (out.size() < max)
      out += c;
  }
  return got;
}

int cli_clear_data(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  int err = 0;
  if (dset != nullptr && dataset_has_data(dset)) {
    // The full sample comes back before the arrays are freed. An error here is kept for the return
    // value but does not stop the clearing.
    err = restore_full_sample(dset, nullptr);
    free_Z(dset);
  }
  if (dset != nullptr)
    clear_datainfo(dset, 0);
  cli.data_status = 0;
  cli.datafile[0] = '\0';
  if (s->working_model != nullptr)
    clear_model(s->working_model);
  // dataset clear and nulldata also come through here, and for them the user's variables and
  // functions stay. For clear, --all drops both, a plain clear drops the variables, and --dataset
  // drops neither.
  if (cmd->ci == CMD_CLEAR) {
    if (cmd->opt & vemzo_opt('A'))
      vemzo_functions_cleanup();
    // a plain clear starts afresh; --dataset keeps the script's variables
    if (!(cmd->opt & vemzo_opt('D')))
      user_vars_clear();
  }
  // the saved models and the model table refer to the data that went
  libvemzo_session_cleanup(1);
  set_model_count(0);
  return err;
}

int cli_exec_callback(ExecState *s, void *ptr, int kind) {
  // The callback owns the bundle it is handed and must destroy it.
  if (kind == EXEC_CB_PKG_INSTALL) {
    // the install report is the GUI's to read; here it only goes
    vemzo_bundle_destroy(static_cast<Bundle *>(ptr));
    return 0;
  }
  if (kind == EXEC_CB_PRE_OPEN) {
    // cli.runit is not tested, so a script run from the prompt is asked too. Batch and MPI runs go
    // ahead without a question.
    if (cli.data_status && !cli.batch && !cli.mpi) {
      fputs("Opening a new data file closes the present one.  Proceed? (y/n) ", stderr);
      fflush(stderr);
      std::string answer;
      bool got = cli_read_answer_line(answer, 255);
      std::string a = trimmed(answer.c_str());
      // Only a yes goes ahead: no answer (end of input) keeps the data.
      if (!got || a.empty() || (a[0] != 'y' && a[0] != 'Y')) {
        pputs(s->out, "OK, staying with current data set\n");
        // Returning before the resets below keeps data_status, the file name and the working model
        // as they were.
        return 1;
      }
    }
    // From here until EXEC_CB_OPENED arrives the program counts as having no data.
    cli.data_status = 0;
    cli.datafile[0] = '\0';
    if (s->working_model != nullptr)
      clear_model(s->working_model);
    return 0;
  }
  if (kind == EXEC_CB_OPENED) {
    const ExecOpenReport *rep = static_cast<const ExecOpenReport *>(ptr);
    // Data opened without a file name still sets data_status; only datafile is left alone.
    if (rep != nullptr && rep->filename[0] != '\0') {
      g_strlcpy(cli.datafile, rep->filename, sizeof cli.datafile);
    }
    cli.data_status = 1;
  }
  return 0;
}

int cli_quit(ExecState *s, PrintBuffer *cmdprn, int err) {
  // Tested before any stream is closed, so a refused quit leaves the streams and the stack
  // untouched.
  if (s->cmd->ci == CMD_QUIT && (s->cmd->opt & vemzo_opt('X')) &&
      (cli.runit > 0 || cli.batch || cli.mpi)) {
    // only an interactive session writes a command log: refusing says so
    // instead of letting the option pass as done
    vemzo_errmsg_set("quit --delete-log: only an interactive session keeps a command log");
    return E_BADOPT;
  }
  // Covers a stream opened by run or include, and a batch script on standard input, which never
  // went through run_file and so has runit at 0. That is why the decrement below is guarded.
  if (cli.runit > 0 || (cli.batch && cli.fb == stdin)) {
    s->script_name[0] = '\0';
    if (cli.runit > 0)
      cli.runit--;
    if (cli.fb != nullptr && cli.fb != stdin)
      fclose(cli.fb);
    cli.fb = nullptr;
    // A script run from the prompt finds standard input on the stack: runit goes from 1 to 0 and
    // the prompt resumes. A top-level batch script finds the stack empty, so cli.fb stays null and
    // cli_main_loop ends.
    if (!cli.fstack.empty()) {
      resume_stream(s);
    } else {
      vemzo_set_script_dir(nullptr);
      do_quit_message(s, err);
    }
    return 0;
  }
  if (cli.mpi)
    return 0;
  if (cli.batch) {
    do_quit_message(s, err);
    return 0;
  }
  // the interactive session ends
  cli.fb = nullptr;
  bool drop = (s->cmd->ci == CMD_QUIT) && (s->cmd->opt & vemzo_opt('X'));
  if (cmdprn != nullptr) {
    vemzo_print_close(cmdprn);
    // Forgetting the closed log keeps cli_session_cleanup from closing it a second time.
    if (cmdprn == cli.cmdprn)
      cli.cmdprn = nullptr;
  }
  if (drop) {
    // Runs after the log has been closed above, and returns without the saved message or the
    // session_end hook.
    vemzo_remove(cli.cmdfile);
    return 0;
  }
  pprintf(s->out, "commands saved as %s\n", cli.cmdfile);
  vemzo_print_flush(s->out);
  if (cli.session_end != nullptr)
    cli.session_end();
  return 0;
}

int cli_exec_line(ExecState *s, Dataset *dset, PrintBuffer *cmdprn) {
  char *line = s->line;
  CommandRecord *cmd = s->cmd;
  PrintBuffer *prn = s->out;
  int old_runit = cli.runit;
  // Fixed before dispatch, because run and quit change cli.runit: a run typed at the prompt must
  // still count as interactive once its script is open.
  bool interactive = !cli.batch && old_runit == 0 && !cli.mpi;
  int err = 0;
  int ci = 0;

  // A loop run has no line text of its own, so parsing, echo and collection are skipped.
  if (cmd->ci == CMD_RUN_LOOP) {
    ci = CMD_RUN_LOOP;
    goto dispatch;
  }

  // Placed before the blank-line test, so blank lines inside a function body are handed on as
  // well.
  if (vemzo_compiling_function()) {
    err = vemzo_function_append_line(s);
    if (err) {
      print_error(err, prn);
      goto fail;
    }
    if (!cli.mpi)
      pprintf(cmdprn, "%s\n", trimmed(line).c_str());
    return 0;
  }

  if (line_is_blank(line))
    return 0;

  // Object commands act at once, so they are tried only where the line would really run: not while
  // a loop is collected, inside a comment or another block, or in a false if-branch.
  if (!vemzo_compiling_loop() && !s->in_comment && cmd->context == 0 && vemzo_if_state_true()) {
    if (maybe_object_command(s, dset, &err)) {
      err = process_command_error(s, err);
      if (!err)
        return 0;
      print_error(err, prn);
      goto fail;
    }
  }

  vemzo_set_batch_mode(cli.batch || cli.mpi);
  // While a loop is being collected the line gets a command lookup in place of the full parse,
  // since it is stored and not run now.
  err = vemzo_compiling_loop() ? get_command_index(s, CMD_LOOP, 0)
                               : parse_command_line(s, dset, nullptr);
  if (err) {
    vemzo_exec_state_uncomment(s);
    // The text is checked besides the flag, so catch still counts when the failed parse left the
    // flag unset.
    bool caught = (cmd->flags & CMD_FLAG_CATCH) || line_is_caught(line);
    vemzo_echo_command(cmd, line, prn);
    // Running out of memory cannot be caught here. For other errors the number is stored, the
    // message printed, and 0 returned so that the script goes on.
    if (err != E_ALLOC && caught) {
      set_vemzo_errno(err);
      print_error(err, prn);
      return 0;
    }
    print_error(err, prn);
    goto fail;
  }

  vemzo_exec_state_transcribe_flags(s, cmd);
  ci = cmd->ci;
  // A batch script has runit at 1, or 0 on standard input, so comments of scripts nested deeper
  // are not shown. The text comes from cli.linebak, the line as read, not from the buffer the
  // parser has worked on.
  if (ci == CMD_COMMENT && (cli.batch || cli.mpi) && cli.runit <= 1) {
    bool show = cli.mpi ? vemzo_echo_on() != 0
                        : (vemzo_if_state_true() && (vemzo_echo_on() || vemzo_comments_on()));
    if (show && !cli.linebak.empty()) {
      pprintf(prn, vemzo_compiling_loop() && !cli.mpi ? "> %s\n" : "%s\n", cli.linebak.c_str());
    }
  }
  if (ci < 0)
    return 0;

  if (ci == CMD_LOOP && !cli.batch && cli.runit == 0 && !cli.mpi) {
    pputs(prn, "Enter commands for loop.  Type 'endloop' to get out\n");
  }
  if (ci == CMD_LOOP || vemzo_compiling_loop()) {
    // With echo on, the line that opens a loop is echoed even at the prompt; the lines after it
    // are echoed in scripts and MPI runs.
    bool opening = ci == CMD_LOOP && !vemzo_compiling_loop();
    if (vemzo_echo_on() && (cli.mpi || opening || cli.batch || cli.runit)) {
      vemzo_echo_command(cmd, line, prn);
    }
    // Lines are stored here, not run. When vemzo_execute_loop() reports a loop ready,
    // cli_main_loop calls this function again with CMD_RUN_LOOP.
    err = vemzo_loop_append_line(s, dset);
    if (err) {
      print_error(err, prn);
      goto fail;
    }
    if (interactive)
      pprintf(cmdprn, "%s\n", trimmed(line).c_str());
    return 0;
  }

  {
    // Lines skipped by a false branch are not echoed, but the block commands are, so the output
    // shows the structure.
    bool active = vemzo_if_state_true() || ci == CMD_IF || ci == CMD_ELIF || ci == CMD_ELSE ||
                  ci == CMD_ENDIF;
    std::string t = trimmed(line);
    bool echo_off_line = t == "set echo off" || t == "set verbose off";
    // Function definitions in nested scripts, runit above 1, are not echoed.
    if (active && !echo_off_line && vemzo_echo_on() && !(s->mode_flags & EXEC_NO_ECHO_START) &&
        (cli.batch || cli.runit || cli.mpi) && !(ci == CMD_FUNC && cli.runit > 1)) {
      vemzo_echo_command(cmd, line, prn);
    }
  }
  check_for_loop_only_options(ci, cmd->opt, prn);

dispatch:
  vemzo_exec_state_set_callback(s, cli_exec_callback, 0);
  if (ci == CMD_RUN_LOOP) {
    err = vemzo_loop_exec(s, dset);
    err = process_command_error(s, err);
    if (err)
      print_error(err, prn);
  } else if (!vemzo_if_state_true() || ci == CMD_IF || ci == CMD_ELIF || ci == CMD_ELSE ||
             ci == CMD_ENDIF) {
    // Inside a false branch only the block commands count: the executor knows.
    err = process_command_error(s, vemzo_cmd_exec(s, dset));
    if (err)
      print_error(err, prn);
  } else {
    switch (ci) {
    case CMD_CLEAR:
      if (incompatible_options(cmd->opt, vemzo_opt('A') | vemzo_opt('D') | vemzo_opt('F'))) {
        vemzo_errmsg_set("clear: the options --all, --dataset and --functions exclude each other");
        err = E_BADCOMBO;
      } else if (cmd->opt & vemzo_opt('F')) {
        vemzo_functions_cleanup();
      } else {
        err = cli_clear_data(s, dset);
      }
      if (err)
        print_error(err, prn);
      break;
    case CMD_DATASET:
      // The other dataset actions go to the executor; clearing stays here because it also resets
      // data_status and datafile.
      if (cmd->aux == DS_CLEAR) {
        err = cli_clear_data(s, dset);
        pputs(prn, "Dataset cleared\n");
      } else {
        err = process_command_error(s, vemzo_cmd_exec(s, dset));
      }
      if (err)
        print_error(err, prn);
      break;
    case CMD_HELP:
      err = process_command_error(s, vemzo_command_help(cmd->param, cmd->opt, prn));
      if (err)
        print_error(err, prn);
      break;
    case CMD_INCLUDE:
      if (cmd->param != nullptr && has_suffix(cmd->param, ".vpk")) {
        // a package file: the library finds it (package folders included)
        // and loads it; its code runs only when called
        err = process_command_error(s, vemzo_cmd_exec(s, dset));
        if (err)
          print_error(err, prn);
        break;
      }
      [[fallthrough]];
    case CMD_RUN: {
      char fullname[FILENAME_MAX];
      const char *typed = cmd->param != nullptr ? cmd->param : "";
      // An include that is no .vpk name shares this path with run; ci still tells them apart for
      // the search mode here and for the log entry in run_file.
      err = get_full_filename(typed, fullname,
                              ci == CMD_INCLUDE ? VEMZO_FIND_INCLUDE : VEMZO_FIND_RUN);
      if (err) {
        pprintf(prn, "Error reading '%s'\n", typed);
        const char *msg = vemzo_errmsg_get();
        if (*msg)
          pprintf(prn, "%s\n", msg);
        vemzo_error_clear();
        err = process_command_error(s, err);
      } else {
        err = run_file(s, typed, fullname, ci, cli.mpi ? nullptr : cmdprn);
      }
      // No error is printed at this point, since both branches have already written their own
      // messages.
      break;
    }
    case CMD_NULLDATA:
      // A bad length is refused before cli_clear_data, so the present data survive it.
      if (cmd->order < 1) {
        pputs(prn, "Data series length count missing or invalid\n");
        vemzo_errmsg_set("Data series length count missing or invalid");
        err = E_UNSPEC;
      } else {
        cli_clear_data(s, dset);
        err = open_nulldata(dset, cli.data_status, cmd->order, cmd->opt,
                            vemzo_messages_on() ? prn : nullptr);
        if (err)
          print_error(err, prn);
        else
          cli.data_status = 1;
      }
      err = process_command_error(s, err);
      break;
    case CMD_QUIT:
      // Lets a quit inside an if-block end its stream without the open block being reported;
      // resume_stream then sets the depth for the outer stream.
      vemzo_if_state_clear();
      err = cli_quit(s, cmdprn, 0);
      if (err) {
        err = process_command_error(s, err);
        if (err)
          print_error(err, prn);
      }
      break;
    default:
      if (ci == CMD_FUNC && cli.function_started != nullptr) {
        std::string name = function_name_of(line);
        if (!name.empty())
          cli.function_started(name.c_str());
      }
      err = process_command_error(s, vemzo_cmd_exec(s, dset));
      if (err)
        print_error(err, prn);
      break;
    }
  }

  if (!err) {
    // run_file has already logged run and include, and a quit at the prompt has closed cmdprn, so
    // neither may be recorded here.
    if (ci != CMD_QUIT && ci != CMD_RUN && ci != CMD_INCLUDE && ci != CMD_RUN_LOOP &&
        vemzo_echo_on() && interactive) {
      vemzo_record_command(cmd, line, cmdprn);
    }
    return 0;
  }

fail:
  // Closes a comment left open by the failing line, which would otherwise swallow the lines after
  // it.
  vemzo_exec_state_uncomment(s);
  // Must precede cli_quit below, which clears script_name and changes cli.fb. Typed lines have
  // s->lineno at 0 and name no position.
  if (!interactive && s->lineno > 0 && ci != CMD_QUIT) {
    // with echo off nothing else names the failing line
    const char *name = cli.fb == stdin ? "standard input" : s->script_name;
    vemzo_print_error_line(prn, name, s->lineno, trimmed(line).c_str());
  }
  // A failed line ends its own stream. With two scripts nested under the prompt, an error in the
  // inner one takes runit from 2 to 1 and the outer continues at its next line. Under MPI the
  // streams are left alone, because cli_main_loop halts the job.
  if ((cli.batch || cli.runit) && !cli.mpi && ci != CMD_QUIT) {
    cli_quit(s, cmdprn, err);
  }
  return err;
}

namespace {

enum ReadResult { READ_OK, READ_END, READ_TOOLONG };

// Reads one line of a script stream into buf (VEMZO_MAXLINE bytes).
ReadResult read_script_line(ExecState *s, char *buf) {
  memset(buf, 0, VEMZO_MAXLINE);
  char *got = fgets(buf, VEMZO_MAXLINE, cli.fb);
  // A line that begins with a zero byte is treated like end of file. A comment still open is
  // closed so that it does not reach into the resumed stream.
  if (got == nullptr || buf[0] == '\0') {
    if (s->in_comment)
      vemzo_exec_state_uncomment(s);
    if (got == nullptr || buf[0] == '\0')
      return READ_END;
  }
  size_t n = strlen(buf);
  // A full buffer without a newline means fgets ran out of room. With a 10-byte buffer, nine
  // characters ending in a newline pass and nine without one are refused; a shorter last line with
  // no newline is accepted.
  if (n == static_cast<size_t>(VEMZO_MAXLINE - 1) && buf[n - 1] != '\n')
    return READ_TOOLONG;
  cli.lineno++;
  return READ_OK;
}

void set_linebak(const char *line) {
  cli.linebak = line;
  size_t end = cli.linebak.find_last_not_of(" \t\r\n");
  cli.linebak.resize(end == std::string::npos ? 0 : end + 1);
}

void print_halt(const std::string &last) {
  fprintf(stderr, "\n%s: error executing script: halting\n", cli.progname);
  // The parser may have stopped on text other than the line read, for instance inside a loop; then
  // both are shown, the parser's first.
  const char *perr = get_parser_errline();
  if (perr != nullptr && *perr && last != perr)
    fprintf(stderr, "> %s\n", perr);
  if (!last.empty())
    fprintf(stderr, "> %s\n", last.c_str());
  fflush(stderr);
}

// Joins continuation lines onto line; 0 or an error code.
int join_continuations(ExecState *s, char *line, bool script_input) {
  int err = 0;
  std::vector<char> piece(VEMZO_MAXLINE);
  while (top_n_tail(line, VEMZO_MAXLINE, &err)) {
    if (err)
      break;
    const char *next = nullptr;
    if (script_input) {
      // End of the stream stops the joining and keeps what was gathered so far.
      if (fgets(piece.data(), VEMZO_MAXLINE, cli.fb) == nullptr)
        break;
      cli.lineno++;
      next = piece.data();
    } else {
      next = cli.read_interactive != nullptr ? cli.read_interactive("> ") : nullptr;
      if (next == nullptr)
        break;
    }
    std::string t = trimmed(next);
    if (t.empty())
      continue;
    // Room is needed for the blank, the piece and the closing zero. With a limit of 100 and 60
    // characters in line, a piece of 38 gives 99 and fits, while 39 gives 100 and is refused.
    if (strlen(line) + t.size() + 1 >= static_cast<size_t>(VEMZO_MAXLINE)) {
      vemzo_errmsg_sprintf("Maximum length of command line (%d bytes) exceeded", VEMZO_MAXLINE - 1);
      return E_TOOLONG;
    }
    strcat(line, " ");
    strcat(line, t.c_str());
    compress_spaces(line);
  }
  (void)s;
  return err;
}

} // namespace

int cli_main_loop(ExecState *s, Dataset *dset, int *halted) {
  char *line = s->line;
  CommandRecord *cmd = s->cmd;
  PrintBuffer *prn = s->out;
  std::string last;
  int err = 0;
  bool err_from_script = false;
  *halted = 0;

  if (cmd->ci == CMD_QUIT)
    return 0;

  while (cli.fb != nullptr) {
    // The error of the previous line is judged here, at the start of the next pass. Under MPI any
    // error halts; in batch it must come from a script line and be fatal. At the prompt the loop
    // goes on.
    if (err && (cli.mpi || (cli.batch && err_from_script && vemzo_error_is_fatal()))) {
      if (!(cli.mpi && err == E_NET))
        print_halt(last);
      *halted = 1;
      return err;
    }
    // A loop that is ready runs before the next line is read. The record is reset afterwards so
    // that later tests do not see CMD_RUN_LOOP.
    if (vemzo_execute_loop()) {
      cmd->ci = CMD_RUN_LOOP;
      err_from_script = cli.batch || cli.runit > 0;
      err = cli_exec_line(s, dset, cli.cmdprn);
      cmd->ci = 0;
      continue;
    }

    bool script_input = cli.batch || cli.runit > 0 || cli.mpi;
    int line_start = 0;
    if (script_input) {
      ReadResult rr = read_script_line(s, line);
      if (rr == READ_TOOLONG) {
        vemzo_errmsg_sprintf("Maximum length of command line (%d bytes) exceeded",
                             VEMZO_MAXLINE - 1);
        errmsg(E_TOOLONG, prn);
        *halted = 1;
        return E_TOOLONG;
      }
      if (rr == READ_END) {
        if (cli.fb != stdin && vemzo_compiling_loop()) {
          vemzo_abort_compiling_loop();
          vemzo_errmsg_sprintf("Broken syntax in %s: unmatched %s",
                               s->script_name[0] ? s->script_name : "script", "loop/endloop");
          errmsg(E_SYNTAX, prn);
          *halted = 1;
          return E_SYNTAX;
        }
        // a block, function or if-block left open would take the made-up
        // "quit" as one of its lines and the stream would never end
        if (int e = vemzo_script_end_check(cmd, cli.indent0); e != 0) {
          errmsg(e, prn);
          vemzo_print_error_line(prn, cli.fb == stdin ? "standard input" : s->script_name,
                                 cli.lineno, "(end of script)");
          if (cli.batch || cli.mpi) {
            *halted = 1;
            return e;
          }
          // run mode: what was open is dropped, the prompt takes over
        }
        // End of stream is turned into a quit, so it closes and resumes streams by the same path
        // as a written one. Setting ci by hand marks the line as made up, and the test further
        // down picks it out.
        strcpy(line, "quit");
        cmd->ci = CMD_QUIT;
      } else {
        // Taken before join_continuations advances cli.lineno, so an error names the line where
        // the command begins.
        line_start = cli.lineno;
        set_linebak(line);
        if (vemzo_echo_on() && cli.batch && cmd->ci == CMD_RUN && line[0] == '(') {
          pputs(prn, line);
          cli.linebak.clear();
        }
      }
    } else {
      const char *prompt = (s->mode_flags & EXEC_DOLLAR_PROMPT)                     ? "$ "
                           : (vemzo_compiling_function() || vemzo_compiling_loop()) ? "> "
                                                                                    : "? ";
      char *got = cli.read_interactive != nullptr ? cli.read_interactive(prompt) : nullptr;
      if (got == nullptr) {
        // cmd->ci is not set here, so this quit is parsed like a typed one.
        strcpy(line, "quit");
        // the line goes on to a new one after the prompt
        pputc(prn, '\n');
      } else if (strlen(got) > static_cast<size_t>(VEMZO_MAXLINE - 2)) {
        vemzo_errmsg_sprintf("Maximum length of command line (%d bytes) exceeded",
                             VEMZO_MAXLINE - 1);
        errmsg(E_TOOLONG, prn);
        *halted = 1;
        return E_TOOLONG;
      } else {
        strcpy(line, got);
        // Makes typed text look like a line from fgets. The length test above leaves room: with a
        // limit of 100, at most 98 characters plus the newline and the closing zero.
        strcat(line, "\n");
      }
    }

    if (cmd->ci == CMD_QUIT) {
      // the end of a script stream: the made-up quit line is not echoed
      int saved_flags = s->mode_flags;
      s->mode_flags |= EXEC_NO_ECHO_START;
      err = cli_exec_line(s, dset, cli.cmdprn);
      s->mode_flags = saved_flags;
      // Once the last script opened by run or include has ended, an if-block still open is an
      // error.
      if (cli.runit == 0 && !err) {
        int e2 = vemzo_if_state_check(0);
        if (e2) {
          errmsg(e2, prn);
          err = e2;
          err_from_script = true;
        }
      }
      if (cmd->ci == CMD_QUIT && cli.fb == nullptr)
        break;
      continue;
    }

    if (!s->in_comment) {
      // Text of another language is not joined, since its line ends may have a meaning of their
      // own; only the tail is stripped.
      if (cmd->context == CMD_FOREIGN || (cmd->context == CMD_MPI && !cli.mpi) ||
          vemzo_compiling_python(line)) {
        tailstrip(line);
      } else if (strncmp(line, "quit", 4) != 0) {
        err = join_continuations(s, line, script_input);
        if (err) {
          errmsg(err, prn);
          *halted = 1;
          return err;
        }
      }
    }

    if (!cli.mpi && !g_utf8_validate(line, -1, nullptr)) {
      gsize written = 0;
      gchar *conv = g_locale_to_utf8(line, -1, nullptr, &written, nullptr);
      if (conv != nullptr) {
        // Conversion can lengthen the text, so the size is checked before it is copied back into
        // the fixed buffer.
        if (written <= static_cast<gsize>(VEMZO_MAXLINE - 1))
          strcpy(line, conv);
        else
          line[0] = '\0';
        g_free(conv);
      } else {
        vemzo_errmsg_set("Couldn't convert input to UTF-8");
      }
    }

    s->lineno = line_start;
    // Copied before execution, which may alter the buffer, so that print_halt can show the failing
    // line.
    last = line;
    {
      size_t end = last.find_last_not_of(" \t\r\n");
      last.resize(end == std::string::npos ? 0 : end + 1);
    }
    err_from_script = script_input;
    err = cli_exec_line(s, dset, cli.cmdprn);
    // the editor reads an exec-mode run through a pipe: let it see each line's output
    if (cli.gui_exec)
      vemzo_print_flush(prn);
    // A quit ends the loop when no stream is left, or, in the test below, when it was typed at the
    // prompt. A quit in a nested script meets neither, because resume_stream has replaced CMD_QUIT
    // in the record.
    if (cmd->ci == CMD_QUIT && cli.fb == nullptr)
      break;
    if (cmd->ci == CMD_QUIT && !script_input)
      break;
  }
  return err;
}

std::string cli_time_text(const char *fmt) {
  char buf[64];
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  strftime(buf, sizeof buf, fmt, &tmv);
  return buf;
}

void cli_session_time(void) {
  printf(gettext("Current session: %s\n"), cli_time_text("%Y-%m-%d %H:%M").c_str());
}

bool cli_session_open_output(CliSession &cs) {
  int err = 0;
  cs.prn = vemzo_print_new(VEMZO_PRINT_STDOUT, &err);
  // Zero-filled, so the buffer is a valid empty string before the first line is read.
  cs.line = static_cast<char *>(calloc(VEMZO_MAXLINE, 1));
  return cs.prn != nullptr && cs.line != nullptr;
}

bool cli_session_start_exec(CliSession &cs) {
  // the plug-ins the command-line programs carry: lpsolve() in scripts
  if (vemzo_lpsolve_register() != 0) {
    // A failed registration is reported and the session starts all the same.
    fprintf(stderr, "%s\n", vemzo_errmsg_get());
  }
  cs.model = allocate_working_model();
  if (cs.model == nullptr)
    return false;
  vemzo_cmd_init(&cs.cmd);
  cs.state = ExecState{};
  // The state works on cs.line itself, which is why cli_run_first_script can fill that buffer and
  // then call cli_exec_line.
  vemzo_exec_state_init(&cs.state, 0, cs.line, &cs.cmd, cs.model, cs.prn);
  return true;
}

int cli_run_first_script(CliSession &cs, Dataset *dset, const char *fname, bool no_echo,
                         PrintBuffer *cmdprn) {
  std::string run = cli_run_line(fname);
  g_strlcpy(cs.line, run.c_str(), VEMZO_MAXLINE);
  if (no_echo)
    cs.state.mode_flags |= EXEC_NO_ECHO_START;
  // This opens the script and makes it the current stream; its lines are read later by
  // cli_main_loop.
  int err = cli_exec_line(&cs.state, dset, cmdprn);
  // The flag is meant for the start line alone; left set, it would also silence the echo of the
  // script's own lines.
  cs.state.mode_flags &= ~EXEC_NO_ECHO_START;
  return err;
}

void cli_session_cleanup(CliSession &cs, Dataset *dset) {
  vemzo_exec_state_destroy(&cs.state);
  destroy_working_model(cs.model);
  destroy_dataset(dset);
  if (cli.fb != nullptr && cli.fb != stdin)
    fclose(cli.fb);
  // Suspended streams remain here when a run halts inside a nested script.
  for (CliStream &st : cli.fstack) {
    if (st.fp != nullptr && st.fp != stdin)
      fclose(st.fp);
  }
  cli.fstack.clear();
  free(cs.line);
  // Null when cli_quit has already closed the log.
  if (cli.cmdprn != nullptr)
    vemzo_print_close(cli.cmdprn);
  vemzo_print_destroy(cs.prn);
  vemzo_cmd_free(&cs.cmd);
  libvemzo_cleanup();
}
