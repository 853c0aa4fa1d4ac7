// The program's model table: up to twelve single-equation models with one
// dependent variable side by side, fed from the icon view, session files and
// the modeltab command, shown in a text window and written as text, TeX or RTF.
#pragma once

#include <glib.h>

#include <vemzo/dataset.h>

struct Model;
struct PrintBuffer;
struct ViewerWindow;

// How a model is added (the mode argument below).
enum ModelTableMode {
  MODELTAB_INTERACTIVE = 0, // refusals in error boxes, "Model added to table" on success
  MODELTAB_QUIET = 1,       // refusals in error boxes, nothing on success (drag and drop)
  MODELTAB_COMMAND = 2      // refusals become the core's error message, success printed to prn
};

// At most this many models are present at once.
constexpr int MODELTAB_MAX_MODELS = 12;

// Adds pmod after model_table_precheck: 0 when added; 1 when refused (the
// refusal shown as mode says) or when memory runs out (the table unchanged).
// pos is a 1-based slot (a session file's table position) or 0 for the end;
// prn (may be NULL) receives "Model added to table" in MODELTAB_COMMAND mode.
// The table takes a reference on the model.
int add_to_model_table(Model *pmod, int mode, int pos, PrintBuffer *prn);

// Adds without the checks: the same arguments and results as
// add_to_model_table. A model already in slot pos-1 is released (its
// reference dropped) before pmod takes the slot.
int real_add_to_model_table(Model *pmod, int mode, int pos, PrintBuffer *prn);

// 0 when pmod may be added; 1 otherwise (silently for a NULL model). A refused
// estimator, another dependent variable, a duplicate or a full table is
// shown as mode says: an error box in the first two modes (no core message is
// left pending), the core's message in MODELTAB_COMMAND mode.
int model_table_precheck(Model *pmod, int mode);

// Takes pmod out of the table, dropping its reference; later slots move up.
// A model not in the table is ignored.
void remove_from_model_table(const Model *pmod);

// Empties the table, dropping every reference. Unless quiet, a table with
// slots marks the session changed; with prn "Model table cleared" is printed.
void clear_model_table(int quiet, PrintBuffer *prn);

// 1 when pmod, or a model with its positive id, is in the table.
int in_model_table(const Model *pmod);

// Shows the table in a text window (role ROLE_MODEL_TABLE). An empty table
// gives "The model table is empty" (an error box when interactive, else the
// core's message) and 1; 0 when shown.
int display_model_table(int interactive);

// Prints the table into prn as TeX or RTF by prn's format with the stored
// format settings; 1 for another format or an empty table.
int special_print_model_table(PrintBuffer *prn);

// Writes the table to fname (resolved against the working directory): TeX
// for ".tex" (a complete document with option C), RTF for ".rtf", else plain
// text; "wrote %s" goes to prn. 2 for an empty table; a file error's code.
int print_model_table_direct(const char *fname, OptionFlags opt, PrintBuffer *prn);

// The model-table window's format action: asks for the six format values and
// reprints the window's text when one changed.
void format_model_table(ViewerWindow *vwin);

// The modeltab command of scripts and the console: param "add", "show",
// "free" or NULL/empty; option O writes to a file, option B reads format
// values from a bundle or "defaults". 0 or an error code (shown).
int modeltab_exec(const char *param, OptionFlags opt, PrintBuffer *prn);

// A new list of the models present, in slot order; the caller frees the list
// (g_list_free), not the models.
GList *table_model_list(void);

// The number of slots (empty ones count).
int model_table_n_models(void);

// The model in slot i, or NULL (an empty slot, or i outside 0 .. slots-1).
Model *model_table_model_by_index(int i);

// The 1-based slot of pmod, 0 when it is not in the table.
int model_table_position(const Model *pmod);

// TRUE when the table has more than 6 slots (TeX output is set landscape).
gboolean model_table_landscape(void);
