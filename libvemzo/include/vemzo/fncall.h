// Calling user functions (free ones and those of function packages) from C:
// looking functions up, reading their parameter metadata, preparing a call
// with typed arguments and running it with a typed result.
#pragma once

#include <vemzo/uservar.h>

struct Dataset;
struct PrintBuffer;
struct FunctionPackage;
struct UserFunction;
struct FnCall;

// Types of parameters and arguments besides the ValueType codes of
// uservar.h: an observation number, the pointer ("reference") forms of
// scalars, series, matrices, bundles and arrays (written "scalar *x" etc.),
// a series of the dataset given by its number (an int *), and arrays of one
// element type.
enum {
  TYPE_OBS = 4,
  TYPE_SCALAR_REF = 14,
  TYPE_SERIES_REF = 15,
  TYPE_MATRIX_REF = 16,
  TYPE_USERIES = 19,
  TYPE_BUNDLE_REF = 22,
  TYPE_STRINGS = 25,
  TYPE_MATRICES = 26,
  TYPE_BUNDLES = 27,
  TYPE_LISTS = 28,
  TYPE_ARRAYS = 29,
  TYPE_STRINGS_REF = 30,
  TYPE_MATRICES_REF = 31,
  TYPE_BUNDLES_REF = 32,
  TYPE_LISTS_REF = 33,
  TYPE_ARRAYS_REF = 34
};

// ---- Looking functions up ---------------------------------------------------

// The function called name that a call from outside any package reaches
// (free functions and the public functions of loaded packages), or NULL.
UserFunction *get_user_function_by_name(const char *name);

// All functions known, by 0-based index: those reachable by name (free and
// public ones) in the order of their names, then the package functions that
// are not (private ones, and public ones whose name a later definition
// took). Indices hold until a function is defined or removed.
int n_user_functions(void);
UserFunction *get_user_function_by_index(int idx);
// The name of function idx (borrowed), NULL when there is none.
const char *user_function_name_by_index(int idx);
// The index of the function called name, -1 when none.
int user_function_index_by_name(const char *name, FunctionPackage *pkg);
// The number of user functions that belong to no package.
int n_free_functions(void);

// The function called name among pkg's own functions (public or private),
// or NULL.
UserFunction *get_function_from_package(const char *name, FunctionPackage *pkg);

// The package the function belongs to, NULL for a free function.
FunctionPackage *vemzo_function_get_package(const UserFunction *fun);
// The function's name (borrowed).
const char *user_function_get_name(const UserFunction *fn);
// Non-zero for a function private to its package.
int vemzo_function_is_private(const UserFunction *fn);
// Gives the function to pkg (NULL: it becomes a free function), private to
// it when is_private. E_EXISTS when pkg already has another function of
// that name.
int user_function_set_package(UserFunction *fn, FunctionPackage *pkg, int is_private);

// The package whose functions the code executed from now on defines (NULL:
// definitions make free functions), and the one set now.
void set_current_function_package(FunctionPackage *pkg);
FunctionPackage *get_current_function_package(void);

// Makes a call of the function fname of the package pkgname, loading the
// package from path when it is not loaded yet (path may be NULL when it
// is). NULL with the reason in the error message when it cannot.
FnCall *get_pkg_function_call(const char *fname, const char *pkgname, const char *path);

// ---- Parameter metadata -----------------------------------------------------

int fn_n_params(const UserFunction *fn);
// Parameter i (0-based): name and description (borrowed, description NULL
// when none), ValueType (TYPE_BOOL and TYPE_INT for "bool" and "int",
// the TYPE_*_REF codes for pointer forms).
const char *fn_param_name(const UserFunction *fn, int i);
const char *fn_param_descrip(const UserFunction *fn, int i);
int fn_param_type(const UserFunction *fn, int i);
// Bounds, default and step of a scalar parameter; NaN when none is set.
double fn_param_minval(const UserFunction *fn, int i);
double fn_param_maxval(const UserFunction *fn, int i);
double fn_param_default(const UserFunction *fn, int i);
double fn_param_step(const UserFunction *fn, int i);
// Non-zero when the parameter has a default (of any type).
int fn_param_has_default(const UserFunction *fn, int i);
// Non-zero when the argument may be left out (a "null" default, or an
// automatic one).
int fn_param_optional(const UserFunction *fn, int i);
// Non-zero when the parameter's default is filled in by the program from
// its context ("$xlist", "$mylist").
int fn_param_automatic(const UserFunction *fn, int i);
// Non-zero for a "const" parameter.
int fn_param_const(const UserFunction *fn, int i);
// The value labels of an int parameter (borrowed texts, *n their count),
// NULL when it has none.
const char **fn_param_value_labels(const UserFunction *fn, int i, int *n);
// Non-zero when the default is the model's regressor list ("$xlist") or the
// package's list-maker list ("$mylist").
int fn_param_uses_xlist(const UserFunction *fn, int i);
int fn_param_uses_mylist(const UserFunction *fn, int i);

// ---- Function-level facts ---------------------------------------------------

int user_func_get_return_type(const UserFunction *fn);
// Flags set on the function (by its package's metadata, or by the
// "function ... [flags]" header): no printed output, offered only from a
// menu, its result must be assigned.
int user_func_is_noprint(const UserFunction *fn);
int user_func_is_menu_only(const UserFunction *fn);
int user_func_must_assign(const UserFunction *fn);
void user_func_set_flags(UserFunction *fn, int noprint, int menu_only, int must_assign);

// The function's help text (borrowed, NULL when none) and its setter.
const char *user_function_get_help(const UserFunction *fn);
void user_function_set_help(UserFunction *fn, const char *help);

// Prints help on the function fname to prn: its package, its parameters
// with their types, bounds, defaults, descriptions and value labels, its
// return type, then its help text. opt: M (the text goes to a viewer that
// reads mark-up; plain text is valid there, so nothing changes), G (the
// package's help for its GUI dialog in place of the function's own help,
// when the package has one); any other option is refused (E_BADOPT).
// Returns 0, E_BADOPT or E_UNKVAR (no such function).
int user_function_help(const char *fname, int opt, PrintBuffer *prn);

// Prints the function's source ("function ... end function") to prn,
// indenting nested blocks by tabwidth spaces.
void vemzo_function_print_code(const UserFunction *fn, int tabwidth, PrintBuffer *prn);

// ---- Calls ------------------------------------------------------------------

// A new call of fn (flags: 0; any other value is refused). The call keeps
// fn alive while it lives and may run more than once. Free with
// fncall_destroy.
FnCall *fncall_new(UserFunction *fn, int flags);
void fncall_destroy(FnCall *call);

// Appends an argument: value points to the value of the given type: double
// * for TYPE_SCALAR, int * for TYPE_BOOL, TYPE_INT, TYPE_OBS and
// TYPE_USERIES (a series number), const char * for TYPE_STRING, Matrix *,
// count-first int * for TYPE_LIST, Bundle *, VArray * (the array types), and
// for TYPE_SERIES a double * of the dataset's length, read when the call
// runs; every other value is copied at once. The pointer types (TYPE_*_REF)
// take the caller's object, which gets the function's final value back after
// the call. name: the user variable behind the argument (uvar may give it
// instead); with a NULL value the argument is read from that variable (or
// series) when the call runs, and a pointer argument writes back to it.
// TYPE_NONE with a NULL value passes "null" (the default, or an empty value).
// E_ARGS for one argument too many, E_TYPES for an unknown type.
int push_function_arg(FnCall *call, const char *name, UserVar *uvar, int type, void *value);
// Same without a name.
int push_anon_function_arg(FnCall *call, int type, void *value);
// Pairs of (int type, void *value) closed by -1.
int push_function_args(FnCall *call, ...);

// Runs the call. rtype: the ValueType expected (TYPE_NONE to discard the
// result); result: where it goes, by type: double * (scalar), double **
// (series: a new g_malloc'd array of the dataset's length), Matrix **,
// char ** (string, g_malloc'd), int ** (list), Bundle **, VArray **. prn
// gets the function's printed output (NULL: standard output). A private
// function runs only when called from within its package or named for one
// of the package's roles. Returns 0 or an error code with the reason in the
// error message.
int vemzo_function_exec(FnCall *call, int rtype, Dataset *dset, void *result, PrintBuffer *prn);

// While on, a function called through this interface sees the whole range
// of the dataset rather than the current sample range (a sub-sample by
// condition, whose other observations are set aside, stays in force).
void allow_full_data_access(int on);

// ---- Types ------------------------------------------------------------------

// The ValueType of a type word ("scalar", "series", "matrix", "string",
// "list", "bundle", "bool", "int", "strings", "matrices", "scalar *", ...),
// 0 when unknown.
int vemzo_type_from_string(const char *word);
// 0 when a value of type given may be passed where type wanted is expected
// (the same type; int, bool and scalar for one another; a series number for
// a series or a list; a scalar for a matrix; a type for its pointer form;
// a general array for an array of one kind), otherwise E_TYPES.
int vemzo_type_mismatch(int wanted, int given);

// ---- Defining functions -----------------------------------------------------

// Parses exactly one "function ... end function" definition in text and
// adds the function to the table: owned by owner (NULL: a free function),
// private to it when is_private. Any other statement is refused; nothing
// is run. *out (may be NULL) gets the function. 0 or an error code.
int flow_define_function(const char *text, FunctionPackage *owner, int is_private,
                         UserFunction **out);

// Removes every function of pkg from the table (when the package is
// unloaded).
void flow_delete_package_functions(FunctionPackage *pkg);

// Removes the free function called name: 0 or E_UNKVAR.
int user_function_delete(const char *name);
