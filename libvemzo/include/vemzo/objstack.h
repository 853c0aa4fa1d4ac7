// The stack of named objects the library keeps for a run: estimated models,
// VARs and VECMs, equation systems, and the texts a script saves under a name.
// The stack holds one reference on each object it keeps, so an object that a
// window or the model table also holds is freed once, when the last lets go.
#pragma once

#include "vemzo/dataset.h"
#include "vemzo/model.h"

struct PrintBuffer;

// A text saved under a name (the object of type VEMZO_OBJ_TEXT).
struct SavedText {
  char *text; // owned
};

constexpr int VEMZO_OBJ_TEXT = 14;

// ---- Stacking and removing ----------------------------------------------------

// Stacks ptr (type VEMZO_OBJ_MODEL, _SYSTEM or _VAR) under its own name
// (Model.name, EquationSystem.name); a VAR has no name field and needs
// vemzo_stack_object_as. See vemzo_stack_object_as for the results.
int vemzo_stack_object(void *ptr, int type);

// Stacks ptr under name, taking one reference. An object of that name already
// on the stack is replaced (the stack's reference on it is dropped); the same
// object stacked again under its own name changes nothing; an object already
// stacked under another name is refused (E_EXISTS). A name that is empty, of
// VNAMELEN bytes or more, or not valid UTF-8 gives E_BADNAME. A model or
// system takes the name as its own (Model.name, EquationSystem.name).
// 0 on success, otherwise an error code with the message set.
int vemzo_stack_object_as(void *ptr, int type, const char *name);

// Stacks a text under name; the stack takes ownership of text (also on
// failure). 0 added, 1 replaced a text of that name, or an error code
// (E_BADNAME, E_EXISTS when the name holds an object of another kind).
int vemzo_stack_text(const char *name, char *text);

// Takes ptr off the stack and drops the stack's reference (which may free
// it). 0, or E_NOTFOUND (message set) when ptr is not on the stack under
// that type: a second removal never drops a second reference.
int vemzo_object_remove_from_stack(void *ptr, int type);

// The object command "name.free": removes the object of that name.
// 0, or E_NOTFOUND with the message "name: no such object".
int vemzo_stack_free_by_name(const char *name);

// Gives the stacked object ptr the name newname (also its own name field).
// 0; E_NOTFOUND when it is not stacked; E_BADNAME for an invalid name;
// E_EXISTS with "'%s': there is already an object of this name" when another
// object holds newname. Renaming to the current name changes nothing.
int vemzo_object_rename(void *ptr, int type, const char *newname);

// Drops every stacked object (and the model table's models). With
// keep_user_vars 0 the user variables (matrices, bundles, scalars...) go as
// well. The model count is not touched: see set_model_count.
void libvemzo_session_cleanup(int keep_user_vars);

// ---- Lookups --------------------------------------------------------------

// The stacked object of that name and its type in *type (may be NULL), or
// NULL (and *type 0). Borrowed.
void *vemzo_get_object_and_type(const char *name, int *type);

// The stacked model, system or VAR of that name, or NULL. Borrowed.
Model *get_model_by_name(const char *name);
EquationSystem *get_equation_system_by_name(const char *name);
VarSystem *get_VAR_by_name(const char *name);

// The stacked model numbered id, else the last model when it has that
// number, else NULL. Borrowed.
Model *get_model_by_ID(int id);

// 1 when ptr is on the stack (under any type), else 0.
int object_is_on_stack(const void *ptr);

// The name ptr is stacked under, or NULL. Borrowed: valid while stacked.
const char *vemzo_stack_object_name(const void *ptr);

// The number of stacked objects of that type (0: of every type), and the
// i-th of them (0-based, in order of stacking) with its type and name
// (either may be NULL); NULL when i is out of range. Borrowed.
int vemzo_stack_n_objects(int type);
void *vemzo_stack_get_object(int type, int i, int *ptype, const char **name);

// A new name for ptr that no stacked object holds: "Model %d" (the model's
// number), "VAR %d", "VECM %d", "System %d" or "Text %d" (counting that kind
// on the stack), followed by " (2)", " (3)"... when it is taken. The caller
// frees it with g_free. NULL for an unknown type.
char *vemzo_object_compose_unique_name(const void *ptr, int type);

// The highest series number of dset that a stacked object refers to: the series lists of
// saved models (with a WLS weight), VARs and VECMs, equation systems, and the named lists of
// user variables. Numbers outside 1 .. series_count - 1 of dset are not counted. 0 when none
// (or dset is NULL).
int highest_numbered_var_in_saved_object(const Dataset *dset);

// ---- Commands on objects ---------------------------------------------------------

// A program that keeps its own model table (ci CMD_MODELTAB) or graph page
// (CMD_GRAPHPG) says so with on 1: the executor then hands those lines,
// checked, to the program's callback (kind EXEC_CB_NONE, the parsed command
// in ExecState.cmd) instead of running them on the library's own table.
void vemzo_program_takes_command(int ci, int on);

// The object command name.show of a program without windows: prints the
// stacked object of that name to prn as its command printed it (a model
// with printmodel, a VAR or VECM with vemzo_VAR_print, a system with
// equation_system_print, a text as it was). 0; E_NOTFOUND with "%s: no such
// object"; the printer's error.
int vemzo_stack_print_object(const char *name, const Dataset *dset, PrintBuffer *prn);

// 1 when the command (a CommandIndex) draws a plot, else 0.
int vemzo_command_makes_plot(int ci);

// 1 when "name <-" keeps the printed output of the command as a text (mpols
// among them, though the executor keeps its model), else 0.
int vemzo_command_output_is_text(int ci);

// ---- Model numbers ------------------------------------------------------------

// The number the next model gets is one above the count; set_model_count(0)
// starts numbering again at 1 (a new dataset, a closed session).
void set_model_count(int n);
int get_model_count(void);

// ---- The model table ------------------------------------------------------------

// The core's model table, used by programs that have none of their own
// (vemzocli): up to 12 single-equation models with one dependent variable,
// one reference held on each.

// Adds pmod. 0, or E_DATA with the message set: "Sorry, this model can't be
// put in the model table", "Can't add model to table -- this model has a
// different dependent variable", "Model is already included in the table",
// "Model table is full". On success "Model added to table\n" goes to prn.
int vemzo_modeltab_add(Model *pmod, PrintBuffer *prn);

// 1 when models of the estimator ci (a CommandIndex) cannot go in a model
// table (ARIMA, bivariate probit, dynamic panel, GARCH, GMM, interval
// regression, MLE, NLS), else 0.
int vemzo_modeltab_refuses_estimator(int ci);

// Empties the table; with prn and a model present, prints "Model table cleared\n".
void vemzo_modeltab_clear(PrintBuffer *prn);

// Takes pmod out of the table (later slots move up); a model not there is ignored.
void vemzo_modeltab_remove(const Model *pmod);

// The number of models, the i-th (0-based) or NULL, and 1 when pmod (or a
// model with its positive number) is in the table.
int vemzo_modeltab_n_models(void);
Model *vemzo_modeltab_get_model(int i);
int vemzo_modeltab_contains(const Model *pmod);

// Prints the table in prn's format: plain text, TeX (a complete document
// when prn carries the doc flag, vemzo_print_toggle_doc_flag) or RTF; the
// coefficients named from the models, else from dset (may be NULL).
// 0, or E_DATA with "The model table is empty".
int vemzo_modeltab_print(const Dataset *dset, PrintBuffer *prn);

// How a model table is printed; the defaults are the core table's.
struct ModelTableFormat {
  int colheads = 0;   // 0 "(1)", "(2)" ...; 1 "I" to "XII"; 2 "A", "B" ...; 3 model names
  int use_tstats = 0; // 1: t-ratios instead of standard errors in parentheses
  int do_pvals = 0;   // 1: a row of p-values in brackets under each coefficient
  int do_asts = 1;    // 1: significance stars
  int figs = 4;       // significant digits ('g') or decimal places ('f'), 2 to 6
  char fmt = 'g';     // 'g' or 'f'
};

// Prints the n models (NULL entries are empty slots and skipped) as a model
// table in prn's format with format f (NULL: the defaults; names escaped for
// TeX and RTF by the escapers of vemzo/richtext.h), the coefficients
// named from the models, else from dset (may be NULL). 0, or E_DATA with
// "The model table is empty" when no model is present.
int vemzo_modeltab_print_models(Model *const *models, int n, const ModelTableFormat *f,
                                const Dataset *dset, PrintBuffer *prn);

// Writes the n models (NULL entries skipped) as a model table to the file
// fname, resolved against the working directory: TeX for ".tex" (a complete
// document with opt C), RTF for ".rtf", else plain text; the file is put in
// place only when every write succeeded, then "wrote %s\n" goes to out. 0;
// E_DATA for no model; E_BADCOMBO for C without ".tex"; a file error's code.
int vemzo_modeltab_write_file(const char *fname, OptionFlags opt, Model *const *models, int n,
                              const ModelTableFormat *f, const Dataset *dset, PrintBuffer *out);
