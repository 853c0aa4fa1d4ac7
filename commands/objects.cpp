// Object commands on what the session holds, and saving a command's text or
// plot under a name.
#include "commands/objects.h"

#include <glib.h>
#include <glib/gi18n.h>

#include <cstring>

#include <vemzo/command.h>
#include <vemzo/objstack.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

#include "core/vemzo.h"
#include "models/session.h"

namespace {

// Lets a typed line act on objects held in the session, and stores command output there under a
// name. gui_saved_object_action splits a line into an object name and a command word, finds the
// object together with its kind, and passes both to object_action, which picks the viewer or the
// delete route by kind. The two save functions hand text or a plot file to the session and share
// one result convention: 2 means refused, 1 means an existing entry was replaced. print_saved
// turns that result into the message and stays silent without a print buffer.
void print_saved(PrintBuffer *prn, const char *name, int replaced) {
  if (prn != nullptr) {
    pprintf(prn, replaced ? _("%s replaced\n") : _("%s saved\n"), name);
  }
}

// Carries out a recognised command word on the session object.
int object_action(void *obj, int kind, int code, const char *name, PrintBuffer *prn) {
  // Single models, equation systems and VARs share one callback for showing and deleting; texts
  // and graphs have their own viewers and are not accepted by the free branch below.
  bool is_model = kind == SOBJ_MODEL || kind == SOBJ_SYSTEM || kind == SOBJ_VAR;
  if (code == OBJ_SHOW) {
    if (is_model) {
      session_model_callback(obj, SESSION_MODEL_DISPLAY);
    } else if (kind == SOBJ_TEXT) {
      display_saved_text(obj);
    } else if (kind == SOBJ_GRAPH || kind == SOBJ_PLOT) {
      display_session_graph_by_data(obj);
    } else {
      return OBJECT_ERROR;
    }
    return OBJECT_SHOWN;
  }
  if (code == OBJ_FREE) {
    if (!is_model) {
      return OBJECT_ERROR;
    }
    session_model_callback(obj, SESSION_MODEL_DELETE);
    // "name <-" stacked it in the core as well: that reference goes too
    if (object_is_on_stack(obj)) {
      vemzo_object_remove_from_stack(obj, kind);
    }
    if (prn != nullptr) {
      pprintf(prn, _("Freed %s\n"), name);
    }
    return OBJECT_FREED;
  }
  return code;
}

} // namespace

// Result 0 tells the caller to parse the line as usual, so each test that finds something other
// than an object command must return it without printing a message.
int gui_saved_object_action(const char *line, PrintBuffer *prn) {
  if (line == nullptr) {
    return OBJECT_NOT_COMMAND;
  }
  while (*line == ' ' || *line == '\t') {
    line++;
  }
  if (*line == '!' || *line == '#') {
    return OBJECT_NOT_COMMAND;
  }
  if (strncmp(line, "iconview", 8) == 0) {
    if (data_status != 0) {
      // The line counts as handled even when data_status is 0 and no view opens.
      view_session();
    }
    return OBJECT_ICONVIEW;
  }

  // The parser fills name and allocates word, so each exit from here on has to free word; g_free
  // accepts NULL when nothing was allocated.
  char name[VNAMELEN] = "";
  char *word = nullptr;
  if (!parse_object_command(line, name, &word) || word == nullptr) {
    g_free(word);
    return OBJECT_NOT_COMMAND;
  }
  // Bundles answer to their own member syntax, and R.func(...) calls R.
  if (get_user_var_of_type_by_name(name, TYPE_BUNDLE) != nullptr ||
      (strcmp(name, "R") == 0 && strchr(word, '(') != nullptr)) {
    g_free(word);
    return OBJECT_NOT_COMMAND;
  }

  int kind = 0;
  // The lookup also sets kind, which object_action relies on to treat the untyped pointer
  // correctly.
  void *obj = get_session_object_by_name(name, &kind);
  int ret;
  if (obj == nullptr) {
    if (prn != nullptr) {
      pprintf(prn, _("%s: no such object\n"), name);
    }
    ret = OBJECT_ERROR;
  } else {
    int code = match_object_command(word);
    if (code == OBJ_UNKNOWN) {
      if (prn != nullptr) {
        pprintf(prn, _("command '%s' not recognized"), word);
        pputc(prn, '\n');
      }
      ret = OBJECT_ERROR;
    } else {
      ret = object_action(obj, kind, code, name, prn);
    }
  }
  g_free(word);
  return ret;
}

int save_text_buffer(const char *name, PrintBuffer *prn, long start) {
  int ret = real_add_text_to_session(prn, start, name);
  if (ret == 2) {
    return 1;
  }
  print_saved(prn, name, ret == 1);
  return 0;
}

int maybe_save_graph(const char *name, int plot_code, OptionFlags, PrintBuffer *prn) {
  const char *plotfile = vemzo_plotfile();
  int kind = plot_code == CMD_BOXPLOT ? SOBJ_PLOT : SOBJ_GRAPH;
  const char *outval = get_optval_string(plot_code, vemzo_opt('U'));
  // outval is NULL when the option was not given, so it is tested before strcmp reads it.
  int display = outval != nullptr && strcmp(outval, "display") == 0;
  // vemzo_plotfile names a static buffer that the display may overwrite.
  char *fname = g_strdup(plotfile != nullptr ? plotfile : "");
  int ret = cli_add_graph_to_session(fname, name, kind, display);
  g_free(fname);
  if (ret == 2) {
    return 1;
  }
  print_saved(prn, name, ret == 1);
  return 0;
}
