// Running a whole tolmo script: reading lines with continuations, echo,
// handing each line to the executor, halting on errors with the line
// number, and the balance checks at the end.
#include "libvemzo/exec/exec_internal.h"
#include "libvemzo/exec/flow_internal.h"

#include <vemzo/errors.h>
#include <vemzo/hooks.h>
#include <vemzo/libset.h>
#include <vemzo/print.h>

#include <glib.h>

#include <cstring>

using namespace vexec;

namespace {

// Lines of text with their numbers, continuations joined.
struct LogicalLine {
  std::string text;
  // Counted from 1; for a joined line it is the number of its first physical line.
  int lineno;
  bool raw = false; // a foreign block's line: its indentation stays
};

// The first word of a line after an optional "catch", and the word after it.
void leading_words(const std::string &line, std::string *w1, std::string *w2) {
  // t shrinks as words are taken from it. Once it is empty, take returns "", so a short line
  // simply gives empty words.
  std::string t = trim_copy(line);
  auto take = [&t]() {
    size_t e = t.find_first_of(" \t");
    std::string w = t.substr(0, e);
    t = e == std::string::npos ? "" : trim_copy(t.substr(e));
    return w;
  };
  *w1 = take();
  if (*w1 == "catch")
    *w1 = take();
  *w2 = take();
}

// The whole script is split before its first line runs, so one overlong line anywhere means that
// nothing is executed.
int split_lines(const std::string &src, std::vector<LogicalLine> &out) {
  std::vector<std::string> raw;
  size_t pos = 0;
  while (pos <= src.size()) {
    size_t nl = src.find('\n', pos);
    if (nl == std::string::npos) {
      // A final newline does not open another line: "a\nb\n" gives two lines, not three.
      if (pos < src.size())
        raw.push_back(src.substr(pos));
      break;
    }
    raw.push_back(src.substr(pos, nl - pos));
    pos = nl + 1;
  }
  bool in_comment = false;
  bool in_foreign = false;
  for (size_t i = 0; i < raw.size(); i++) {
    std::vector<char> buf(VEMZO_MAXLINE);
    if (raw[i].size() >= static_cast<size_t>(VEMZO_MAXLINE)) {
      vemzo_errmsg_sprintf("Line %d: maximum length of command line (%d bytes) exceeded",
                           static_cast<int>(i) + 1, VEMZO_MAXLINE - 1);
      return E_TOOLONG;
    }
    int lineno = static_cast<int>(i) + 1;
    std::string line = raw[i];
    // Lines inside a block comment keep their own numbers and are not searched for continuations,
    // so a comment cannot pull the command after it into itself.
    if (in_comment) {
      if (line.find("*/") != std::string::npos)
        in_comment = false;
      out.push_back(LogicalLine{line, lineno});
      continue;
    }
    std::string w1, w2;
    leading_words(line, &w1, &w2);
    if (in_foreign) {
      // another language's lines stand as they are (indentation matters)
      if (w1 == "end" && w2 == "foreign") {
        // The "end foreign" line falls through to the ordinary handling below, since it is a
        // command and not text of the other language.
        in_foreign = false;
      } else {
        while (!line.empty() && g_ascii_isspace(line.back()))
          line.pop_back();
        out.push_back(LogicalLine{line, lineno, true});
        continue;
      }
    } else if (w1 == "foreign") {
      in_foreign = true;
    }
    std::string t = trim_copy(line);
    if (t.compare(0, 2, "/*") == 0 && t.find("*/", 2) == std::string::npos) {
      in_comment = true;
      out.push_back(LogicalLine{line, lineno});
      continue;
    }
    std::memcpy(buf.data(), line.c_str(), line.size() + 1);
    int err = 0;
    int cont = top_n_tail(buf.data(), VEMZO_MAXLINE, &err);
    std::string joined = buf.data();
    while (cont && i + 1 < raw.size()) {
      i++;
      std::string next = trim_copy(raw[i]);
      // cont is still set here, so blank lines within a continued command are skipped without
      // ending it.
      if (next.empty())
        continue;
      // The 1 is for the joining space, and >= leaves room for the NUL when the joined text is
      // copied back into buf.
      if (joined.size() + next.size() + 1 >= static_cast<size_t>(VEMZO_MAXLINE)) {
        vemzo_errmsg_sprintf("Line %d: maximum length of command line (%d bytes) exceeded", lineno,
                             VEMZO_MAXLINE - 1);
        return E_TOOLONG;
      }
      std::memcpy(buf.data(), next.c_str(), next.size() + 1);
      cont = top_n_tail(buf.data(), VEMZO_MAXLINE, &err);
      joined += " ";
      joined += buf.data();
    }
    std::memcpy(buf.data(), joined.c_str(), joined.size() + 1);
    compress_spaces(buf.data());
    out.push_back(LogicalLine{trim_copy(buf.data()), lineno});
  }
  return 0;
}

// Lines that are not echoed.
bool quiet_line(const std::string &t) {
  // print is quiet only when the line holds a double quote: print "done" is not echoed, print x
  // is.
  return t == "set echo off" || t == "set verbose off" || t == "flush" ||
         t.compare(0, 6, "printf") == 0 ||
         (t.compare(0, 6, "print ") == 0 && t.find('"') != std::string::npos);
}

void echo_line(ExecState *s, const std::string &t) {
  if (!s->out || t.empty())
    return;
  if (t[0] == '#') {
    if (vemzo_comments_on())
      pprintf(s->out, "%s\n", t.c_str());
    return;
  }
  if (!vemzo_echo_on() || quiet_line(t))
    return;
  // The line is echoed before it runs, so the "loop" that opens an outermost loop still shows "? "
  // and the lines of its body show "> ".
  bool collecting = vemzo_compiling_loop() || vemzo_compiling_function();
  pprintf(s->out, "%s%s\n", collecting ? "> " : "? ", t.c_str());
}

void report_error(ExecState *s, int err, const char *name, int lineno, const std::string &line) {
  // The message has to be printed before vemzo_error_clear. The error line function is called even
  // without an output buffer, because it also resets the line recorded in the flow state.
  if (s->out)
    errmsg(err, s->out);
  vemzo_print_error_line(s->out, name, lineno, line.c_str());
  vemzo_error_clear();
}

// Resets what a failed run may leave behind.
void clean_after_error(int indent0) {
  // The if state goes back to indent0, the level at the start of this script, and not to zero, so
  // blocks that were open before the script stay open.
  FlowState &f = flow();
  vemzo_abort_compiling_loop();
  abort_foreign_block();
  f.pending_fn.reset();
  vemzo_if_state_reset(indent0);
  f.looping = 0;
  f.call_depth = 0;
  f.err_lineno = 0;
  f.err_line.clear();
}

// One line of a script, as the programs run it.
int run_one_line(ExecState *s, Dataset *dset, std::string &line, bool *quit) {
  FlowState &f = flow();
  f.err_lineno = 0;
  // The executor works on s->line, so it gets a writable copy. The old pointer is put back before
  // returning, as buf ends with this call.
  std::vector<char> buf(line.begin(), line.end());
  buf.push_back('\0');
  char *saved = s->line;
  s->line = buf.data();
  int err = 0;
  // Function definitions are tested first, so a "loop" line met while a function is being defined
  // goes into its body and does not start a loop.
  if (vemzo_compiling_function()) {
    err = vemzo_function_append_line(s);
  } else if (vemzo_compiling_loop()) {
    err = vemzo_loop_append_line(s, dset);
    if (!err && vemzo_execute_loop())
      err = vemzo_loop_exec(s, dset);
  } else {
    err = parse_command_line(s, dset, nullptr);
    if (err) {
      vemzo_exec_state_uncomment(s);
      err = process_command_error(s, err);
    } else if (s->cmd->ci > 0) {
      // ci is read beforehand because running the command, for instance one that runs further
      // commands, may change s->cmd.
      int ci = s->cmd->ci;
      err = vemzo_cmd_exec(s, dset);
      err = process_command_error(s, err);
      // A quit inside a branch that is not taken must not end the script.
      if (ci == CMD_QUIT && vemzo_if_state_true())
        *quit = true;
    }
  }
  s->line = saved;
  return err;
}

int run_lines(const std::string &src, const char *name, ExecState *s, Dataset *dset) {
  std::vector<LogicalLine> lines;
  int err = split_lines(src, lines);
  if (err) {
    if (s->out)
      errmsg(err, s->out);
    vemzo_error_clear();
    return err;
  }
  FlowState &f = flow();
  // The nesting found here is compared with that at the end, so a script started inside an open if
  // block only has to close what it opened itself.
  int indent0 = vemzo_if_state_record();
  bool loop0 = vemzo_compiling_loop();
  std::string saved_name = s->script_name;
  if (name)
    g_strlcpy(s->script_name, name, sizeof s->script_name);
  int saved_lineno = s->lineno;
  // Only an outermost run clears a stop request; a script run from a loop or function must not
  // cancel a stop meant for its caller.
  if (f.looping == 0 && f.call_depth == 0)
    f.stop_requested = false;
  bool quit = false;
  int last_lineno = 0;
  for (LogicalLine &l : lines) {
    s->lineno = l.lineno;
    last_lineno = l.lineno;
    std::string t = l.raw ? l.text : trim_copy(l.text);
    // Lines of a skipped branch are not echoed but still go to run_one_line, which is how "else"
    // and "endif" get noticed.
    if (!s->in_comment && !vemzo_compiling_loop() && !vemzo_compiling_function() &&
        !vemzo_if_state_true()) {
      // skipped branch: no echo
    } else if (!s->in_comment) {
      echo_line(s, t);
    }
    if (t.empty())
      continue;
    vemzo_show_activity();
    err = run_one_line(s, dset, t, &quit);
    if (err) {
      // A stop ends the run without an error report. err stays E_STOP, so the balance checks are
      // skipped and the caller sees the code.
      if (err == E_STOP) {
        clean_after_error(indent0);
        vemzo_error_clear();
        break;
      }
      report_error(s, err, name, l.lineno, t);
      // Cleaning up comes after the report, which still needs the err_lineno and err_line that it
      // wipes.
      clean_after_error(indent0);
      break;
    }
    if (quit)
      break;
  }
  if (!err && !quit) {
    // Reached only when the last line ran without error and no quit was met, so a failed script is
    // not also reported as unbalanced.
    if (vemzo_compiling_loop() != loop0) {
      vemzo_abort_compiling_loop();
      vemzo_errmsg_set("Unbalanced \"loop\"/\"endloop\" in script");
      err = E_SYNTAX;
      report_error(s, err, name, last_lineno, "(end of script)");
    } else if ((err = vemzo_script_end_check(s->cmd, indent0)) != 0) {
      report_error(s, err, name, last_lineno, "(end of script)");
    }
  }
  // An unclosed comment is only a warning and leaves err alone, but the state must be reset or
  // later input would be taken as comment.
  if (s->in_comment || (s->cmd && vemzo_cmd_in_comment(s->cmd))) {
    if (s->out)
      pputs(s->out, "Warning: unterminated comment in script\n");
    vemzo_exec_state_uncomment(s);
  }
  g_strlcpy(s->script_name, saved_name.c_str(), sizeof s->script_name);
  s->lineno = saved_lineno;
  return err;
}

} // namespace

void vemzo_print_error_line(PrintBuffer *prn, const char *script, int lineno, const char *line) {
  FlowState &f = flow();
  // an error inside a loop or function body names the body's line
  if (f.err_lineno > 0)
    lineno = f.err_lineno;
  std::string bad = f.err_lineno > 0 ? f.err_line : (line ? line : "");
  // Cleared before the test of prn, so that an error nobody prints does not lend its line to the
  // next one.
  f.err_lineno = 0;
  f.err_line.clear();
  if (!prn)
    return;
  gchar *base = g_path_get_basename(script && *script ? script : "script");
  pprintf(prn, "Error on line %d of %s\n", lineno, base);
  g_free(base);
  if (!bad.empty())
    pprintf(prn, "> %s\n", bad.c_str());
}

// Reports the first open construct found, in the order command block, function, if, and resets the
// state it reports so that the next script does not inherit it.
int vemzo_script_end_check(CommandRecord *cmd, int indent0) {
  FlowState &f = flow();
  if (cmd && cmd->context) {
    const char *w = vemzo_command_word(cmd->context);
    vemzo_cmd_destroy_context(cmd);
    abort_foreign_block();
    vemzo_errmsg_sprintf("Unterminated \"%s\" block: \"end %s\" is missing", w ? w : "?",
                         w ? w : "?");
    return E_PARSE;
  }
  if (f.pending_fn) {
    // The name is copied because the reset below drops the definition that holds it.
    std::string fname = f.pending_fn->name;
    f.pending_fn.reset();
    vemzo_errmsg_sprintf("Unterminated definition of function %s: \"end function\" is missing",
                         fname.c_str());
    return E_PARSE;
  }
  if (vemzo_if_state_record() > indent0) {
    vemzo_if_state_reset(indent0);
    vemzo_errmsg_set("Unmatched \"if\" in script: \"endif\" is missing");
    return E_PARSE;
  }
  return 0;
}

int execute_script_file(const char *path, ExecState *s, Dataset *dset) {
  if (!path || !s)
    return E_DATA;
  gchar *text = nullptr;
  gsize len = 0;
  GError *gerr = nullptr;
  if (!g_file_get_contents(path, &text, &len, &gerr)) {
    vemzo_errmsg_sprintf("Error reading %s", path);
    if (gerr)
      g_error_free(gerr);
    if (s->out)
      errmsg(E_FOPEN, s->out);
    vemzo_error_clear();
    return E_FOPEN;
  }
  // g_file_get_contents ends the text with a NUL of its own, so a shorter strlen means that there
  // is one inside the file.
  if (std::strlen(text) != len) {
    g_free(text);
    vemzo_errmsg_sprintf("%s: the script holds a NUL byte", path);
    if (s->out)
      errmsg(E_DATA, s->out);
    vemzo_error_clear();
    return E_DATA;
  }
  std::string src(text, len);
  g_free(text);
  return run_lines(src, path, s, dset);
}

int execute_script_text(const char *text, const char *name, ExecState *s, Dataset *dset) {
  if (!s)
    return E_DATA;
  // Null text runs as an empty script, which still goes through the checks at the end.
  return run_lines(text ? text : "", name ? name : "script", s, dset);
}
