// The generator: evaluates tolmo formulas ("y = log(x)", "scalar s = mean(y)",
// "matrix m = {1,2;3,4}") into series, scalars, matrices, strings, lists,
// bundles and arrays. A formula is compiled once and may be run many times.
#pragma once

#include <vemzo/dataset.h>
#include <vemzo/uservar.h>
#include <vemzo/objstack.h>

struct PrintBuffer;

// Rules every formula follows:
// - Series are evaluated over the sample sample_first..sample_last; a result
//   is missing (NaN) outside it, and assigning a series writes only the
//   sample (a new series is missing elsewhere). A named series keeps all its
//   observations, so a lag x(-1) at the first observation of the sample reads
//   the observation before it when there is one; lags and leads that leave
//   the dataset are missing.
// - Missing values propagate: arithmetic with NA gives NA. A scalar or series
//   result that is not finite (1/0, log(0), sqrt(-1)) is NA; matrices keep
//   IEEE values (inf, nan).
// - Errors: E_PARSE for a syntax error (message names the offending token),
//   E_UNKVAR for an unknown name (message names it), E_TYPES for a type
//   mismatch, E_NONCONF for non-conformable matrices, E_INVARG for bad
//   arguments, E_NOMODEL for a model accessor while no model is available.
//   The message is left in the thread's pending error (errors.h).

// ---- One-off runs -----------------------------------------------------

// Runs one formula. line may start with a type word (series, scalar, matrix,
// string, list, bundle, strings, matrices, bundles, lists, array, genr);
// otherwise type says what the result must be (TYPE_SERIES, TYPE_SCALAR,
// ... or TYPE_ANY = 37 for "whatever the formula makes"). A formula without
// "=" that is an expression prints its value to prn; a type word followed by
// a bare name declares that variable (NA series or scalar, empty matrix,
// string, list, bundle). An assignment prints what it made to prn
// ("Generated scalar s = 0.25", "Generated series y (ID 3)", "Replaced
// series y (ID 3)"); prn NULL or opt holding Q (quiet) prints nothing.
// dset may be NULL for formulas that need no data. Returns 0 or an error
// code (message set).
int generate(const char *line, Dataset *dset, int type, OptionFlags opt, PrintBuffer *prn);

// Evaluates expression s to a scalar (a 1 x 1 matrix counts). *err gets 0
// or an error code (E_TYPES when the value is no scalar). Returns the value,
// NaN on error. dset may be NULL.
double generate_scalar(const char *s, Dataset *dset, int *err);

// Evaluates a series expression over the sample into a new array of
// obs_count values (g_malloc'd; the caller frees it; NaN outside the
// sample). A scalar is spread over the sample. NULL on error, *err set.
double *generate_series(const char *s, Dataset *dset, int *err);

// Evaluates a matrix expression (a scalar gives 1 x 1, a series a column
// over the sample). The caller owns the result (vemzo_matrix_free). NULL on
// error with *err set.
Matrix *generate_matrix(const char *s, Dataset *dset, int *err);

// Evaluates a string expression: a new g_malloc'd string, NULL on error.
char *generate_string(const char *s, Dataset *dset, int *err);

// Evaluates a list: names of series separated by blanks (or a list
// variable) into a new count-first list of series numbers (g_malloc'd, free
// with vemzo_list_free). NULL on error with *err set (E_UNKVAR names the
// first unknown series).
int *generate_list(const char *s, Dataset *dset, int *err);

// The ValueType of what the last successful generate made in this thread
// (0 when none).
int genr_get_last_output_type(void);

// The type a declaration word stands for ("series" -> TYPE_SERIES, "scalar"
// -> TYPE_SCALAR, "matrix", "string", "list", "bundle", "strings",
// "matrices", "bundles", "lists", "array" -> TYPE_ARRAY; "genr" -> TYPE_ANY),
// 0 when word is none of them.
int vemzo_get_gen_type(const char *word);

// Non-zero when word is a special form of "genr" that takes no formula
// ("dummy", "cdummy", "time", "index", "unit", "timedum", "unitdum").
int genr_special_word(const char *word);

// ---- Lag series --------------------------------------------------------

// The series number of lag `lag` of series v (lag > 0: x(-lag); lag < 0: a
// lead, x(+|lag|); 0: v itself). The lag series is made once, named after
// its parent ("x_1", a lead "x_f1"; a long parent name is cut to fit) with
// v as its parent and lag as its lag attribute, and found again by those
// attributes; its values are recomputed from v on every call, over all
// observations (missing where the shift leaves the dataset or a panel unit).
// A series of that name made otherwise is used when it holds the same
// values, never overwritten. -1 on error with the message set (bad v, a
// string-valued v, a lag as long as the data, the name taken).
int laggenr(int v, int lag, Dataset *dset);

// Lags lmin..lmax (each as for laggenr) of every series of list (count
// first): a new count-first list of the lag series, series by series
// (x_1 x_2 z_1 z_2), or lag by lag (x_1 z_1 x_2 z_2) when opt holds B
// (--bylag). The caller frees the list (g_free). NULL with *err set on
// error; the lag series made before the failure are dropped again.
int *list_laggenr(const int *list, int lmin, int lmax, Dataset *dset, OptionFlags opt, int *err);

// A copy of list (count first; VEMZO_LISTSEP kept) in which each entry
// with a non-zero offset in lags (count first, the same length: -1 for a
// term x(-1), +1 for x(+1), 0 for a plain series, as vemzo_cmd_list_lags
// gives them) is replaced by that lag series (laggenr). lags NULL: a plain
// copy. The caller frees the list (g_free). NULL with *err set on error;
// the lag series made before the failure are dropped again.
int *list_expand_lags(const int *list, const int *lags, Dataset *dset, int *err);

// ---- Compiled formulas ----------------------------------------------

// A formula parsed once, to be run many times (in loops). Opaque.
struct GenrProgram;

// Parses formula (as for generate, with the expected type) into a program.
// No dataset is needed: names are resolved when the program runs, so a
// program made before a variable exists works once it does. Returns the
// program (the caller owns it; free with genr_program_free) or NULL with *err
// set (E_PARSE with a message naming the offending token). A program keeps
// look-up caches, so one program is run by one thread at a time.
GenrProgram *genr_compile(const char *formula, int type, int *err);

// Runs a compiled program against dset (may be NULL) and prn (may be NULL).
// Returns 0 or an error code (message set). The program is unchanged by a
// run and may be run again.
int genr_exec(GenrProgram *prog, Dataset *dset, PrintBuffer *prn);

// Runs a compiled expression program and returns its scalar value (*err 0),
// or NaN with *err set. For conditions of loops and if-blocks.
double genr_exec_scalar(GenrProgram *prog, Dataset *dset, int *err);

void genr_program_free(GenrProgram *prog);

// ---- The last model's accessors --------------------------------------

// What a model accessor gives back. The provider fills exactly one of the
// value fields matching type; the generator takes ownership of what it gets.
struct GenrAccessorValue {
  int type;       // TYPE_SCALAR, TYPE_SERIES, TYPE_MATRIX or TYPE_BUNDLE
  double x;       // TYPE_SCALAR
  double *series; // TYPE_SERIES: obs_count values of the dataset, g_malloc'd
  Matrix *m;      // TYPE_MATRIX
  Bundle *b;      // TYPE_BUNDLE
};

// A provider of the last model's quantities: called with an accessor name
// with its "$" ("$uhat", "$coeff"...) and the dataset. Returns 0 with *out
// filled, E_BADSTAT when the model has no such quantity, or E_NOMODEL.
typedef int (*GenrModelAccessor)(void *data, const char *name, const Dataset *dset,
                                 GenrAccessorValue *out);

// Installs the provider (NULL removes it). Until one is installed every
// model accessor fails with E_NOMODEL and the message "no model".
void genr_set_model_accessor(GenrModelAccessor func, void *data);

// The i-th (from 0) accessor the formulas know ("$uhat", ..., "$nobs", ...):
// the model's first, then those of the data and the last test; NULL past
// the last. Static.
const char *genr_accessor_name(int i);

// Non-zero when name (with "$") is an accessor of the last model.
int genr_is_model_accessor(const char *name);

// ---- Saved models and the current model -------------------------------

struct Model;

// Keeps a reference on pmod, which must have a name, as a saved model that
// formulas reach by that name (M.$coeff); a saved model of the same name is
// replaced. 0 or E_INVARG.
int remember_model(Model *pmod);

// get_model_by_name and get_model_by_ID: vemzo/objstack.h (the stack of
// saved objects holds the models kept by name).

// Drops every saved model and the current one.
void saved_models_clear(void);

// Makes pmod the model the accessors of formulas read (a reference is held)
// until unset_genr_model: kind 1 for a single-equation model; 2 (a system)
// and 3 (a VAR) give E_NOTIMP, naming them.
int set_genr_model(Model *pmod, int kind);
void unset_genr_model(void);

// The number of the model the accessors read: the current one, else the
// last; 0 when there is none.
int get_genr_model_ID(void);

// ---- Sample conditions ------------------------------------------------

// Evaluates a condition over the dataset's current observations into mask
// (obs_count bytes, 1 where the condition is true and not missing). The
// form sample.h's set_sample_condition_evaluator expects. 0 or an error code.
int genr_sample_condition(const char *cond, const Dataset *dset, char *mask);
