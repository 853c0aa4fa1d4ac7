// Object commands ("name.show", "name.free") on what the session holds, and
// saving a command's text or plot under the name given before "<-".
#pragma once

#include <vemzo/dataset.h>

struct PrintBuffer;

// What gui_saved_object_action made of a line.
enum SavedObjectResult {
  OBJECT_NOT_COMMAND = 0, // not an object command: parse the line as usual
  OBJECT_ERROR = 1,       // the message is in prn
  OBJECT_ICONVIEW = 2,    // the icon view was asked for
  OBJECT_SHOWN = 3,
  OBJECT_FREED = 4
};

// Offers a line to the object commands before it is parsed: "iconview",
// "name.show" and "name.free" on a saved model, text or graph. Comment lines,
// bundles and R calls are left alone (0). Messages ("%s: no such object",
// "command '%s' not recognized", "Freed %s") go to prn.
int gui_saved_object_action(const char *line, PrintBuffer *prn);

// Saves the text printed into prn from byte start on as the session text
// name, printing "%s saved" or "%s replaced". 0, or 1 when the session
// refused it.
int save_text_buffer(const char *name, PrintBuffer *prn, long start);

// Saves the plot the last command wrote as the session graph name (a boxplot
// kind for plot code CMD_BOXPLOT), shown as well when the command had
// --output=display; prints "%s saved" or "%s replaced". 0, or 1 when refused.
int maybe_save_graph(const char *name, int plot_code, OptionFlags opt, PrintBuffer *prn);
