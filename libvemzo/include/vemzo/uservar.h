// Values a script keeps besides series: the Matrix record, bundles, arrays,
// and the store of named user variables (scalars, matrices, strings, lists,
// bundles, arrays) that formulas read and write.
#pragma once

struct PrintBuffer;

// ValueType: the kind of a value. The numbers are part of the interface.
enum ValueType {
  TYPE_NONE = 0,
  TYPE_BOOL = 1,
  TYPE_INT = 2,
  TYPE_UNSIGNED = 3,
  TYPE_LIST = 5,
  TYPE_SCALAR = 6,
  TYPE_STRING = 9,
  TYPE_SERIES = 11,
  TYPE_MATRIX = 12,
  TYPE_BUNDLE = 21,
  TYPE_ARRAY = 23,
  TYPE_ANY = 37 // "whatever the formula makes"
};

// The printable name of a type ("scalar", "series", "matrix", "string",
// "list", "bundle", "array", "none"...). Static.
const char *vemzo_type_get_name(int type);

// ---- Matrix -----------------------------------------------------------

// A matrix of doubles, values column-major: element (i, j) (0-based) is
// val[j * rows + i]. An empty matrix has rows = cols = 0 and val NULL.
struct Matrix {
  int rows;
  int cols;
  union {
    double *val; // g_malloc'd rows * cols values by columns, owned by the record
    double *values;
  };
  // Row and column names, NULL when the matrix has none: arrays of rows
  // (cols) g_malloc'd strings owned by the record. Set them through the
  // functions below so that the counts always match the dimensions.
  char **rownames;
  char **colnames;
  // A matrix made from series over a sample range remembers the dataset
  // observations (0-based) of its first and last rows; see
  // vemzo_matrix_is_dated. Set them through vemzo_matrix_set_dates.
  int t1;
  int t2;
  char dated;
};

// A new rows x cols matrix, zero-filled; 0 x 0 gives an empty matrix. NULL
// for negative sizes or lack of memory. Free with vemzo_matrix_free.
Matrix *vemzo_matrix_alloc(int rows, int cols);

// A new empty (0 x 0) matrix.
Matrix *vemzo_null_matrix_new(void);

// A new deep copy of m (NULL for NULL).
Matrix *vemzo_matrix_copy(const Matrix *m);

// Copies the values of src into dst, which must have the same dimensions:
// 0 or E_NONCONF.
int vemzo_matrix_copy_values(Matrix *dst, const Matrix *src);

// Frees m and its values; NULL is fine.
void vemzo_matrix_free(Matrix *m);

// Row and column names. The getters give the matrix's own array (rows or
// cols strings, borrowed) or NULL when it has none; the single-name getters
// give name i (0-based), NULL when out of range or unnamed. The setters take
// S over (an array of rows or cols strings as strings_array_new_with_length
// makes; NULL drops the names): 0, or E_INVARG for a NULL or empty matrix,
// when S stays the caller's.
const char **vemzo_matrix_get_colnames(const Matrix *m);
const char **vemzo_matrix_get_rownames(const Matrix *m);
const char *vemzo_matrix_get_colname(const Matrix *m, int j);
const char *vemzo_matrix_get_rowname(const Matrix *m, int i);
int vemzo_matrix_set_colnames(Matrix *m, char **S);
int vemzo_matrix_set_rownames(Matrix *m, char **S);

// Drops the information attached to m (its row and column names and its
// dates); the values stay.
void vemzo_matrix_destroy_info(Matrix *m);

// Dates. A matrix whose rows are observations t1..t2 of the dataset (made
// from series over that range) is dated; a copy keeps the dates, any other
// operation makes an undated matrix. vemzo_matrix_set_dates: 0, or E_INVARG
// (m unchanged) for NULL, t1 < 0 or a range that is not one row per
// observation. vemzo_matrix_is_dated: non-zero when m is dated and still has
// one row per dated observation. The getters give the first and last
// observation of a dated matrix, -1 for an undated one.
int vemzo_matrix_set_dates(Matrix *m, int t1, int t2);
int vemzo_matrix_is_dated(const Matrix *m);
int vemzo_matrix_get_t1(const Matrix *m);
int vemzo_matrix_get_t2(const Matrix *m);

// Prints m to prn: with a name, a "name (r x c)" line first; the column
// names (when set) head the columns and the row names (when set) start the
// rows.
void vemzo_matrix_print_to_prn(const Matrix *m, const char *name, PrintBuffer *prn);

// ---- Bundle and array ------------------------------------------------

// A key/value container whose members are values of any ValueType (keys
// unique, kept in sorted order). Opaque; made by vemzo_bundle_new, freed by
// vemzo_bundle_destroy.
struct Bundle;
// An array of values of one type (strings, matrices, bundles or lists).
struct VArray;

Bundle *vemzo_bundle_new(void);
Bundle *vemzo_bundle_copy(const Bundle *b);
void vemzo_bundle_destroy(Bundle *b);
// Number of members.
int vemzo_bundle_n_keys(const Bundle *b);
// Non-zero when b has a member under key.
int vemzo_bundle_has_key(const Bundle *b, const char *key);
// ValueType of the member under key, 0 when absent.
int vemzo_bundle_get_member_type(const Bundle *b, const char *key);
// Sets members (copies of the values; an existing member is replaced).
// 0, or E_INVARG for a NULL bundle or empty key.
int vemzo_bundle_set_scalar(Bundle *b, const char *key, double x);
int vemzo_bundle_set_string(Bundle *b, const char *key, const char *s);
int vemzo_bundle_set_matrix(Bundle *b, const char *key, const Matrix *m);
// Scalar member (NaN and *err = E_NOTFOUND / E_TYPES when absent or not a
// scalar; err may be NULL), string member (borrowed; NULL when absent or not
// a string), matrix member (borrowed; NULL likewise).
double vemzo_bundle_get_scalar(const Bundle *b, const char *key, int *err);
const char *vemzo_bundle_get_string(const Bundle *b, const char *key);
const Matrix *vemzo_bundle_get_matrix(const Bundle *b, const char *key);
// Integer members (kept as scalars; reading a scalar that is no whole number
// gives 0 and *err E_TYPES), list members (a copy of the count-first list;
// borrowed when read), bundle members (a deep copy; borrowed when read), and
// the keys in order (a new NULL-terminated array, g_strfreev; *n the count).
int vemzo_bundle_set_int(Bundle *b, const char *key, int k);
int vemzo_bundle_get_int(const Bundle *b, const char *key, int *err);
int vemzo_bundle_set_list(Bundle *b, const char *key, const int *list);
const int *vemzo_bundle_get_list(const Bundle *b, const char *key);
int vemzo_bundle_set_bundle(Bundle *b, const char *key, const Bundle *member);
const Bundle *vemzo_bundle_get_bundle(const Bundle *b, const char *key);
// Series member: its values (borrowed) and *n their count (n may be NULL);
// NULL and 0 when absent or not a series.
const double *vemzo_bundle_get_series(const Bundle *b, const char *key, int *n);
// Array member (borrowed; NULL when absent or not an array).
const VArray *vemzo_bundle_get_array(const Bundle *b, const char *key);
char **vemzo_bundle_get_keys(const Bundle *b, int *n);
// Removes the member under key: 0 or E_NOTFOUND.
int vemzo_bundle_delete_key(Bundle *b, const char *key);
// The name of the function package that made the bundle (borrowed), NULL
// when none; the setter records it (NULL or "" clears it). Copies keep it.
const char *vemzo_bundle_get_creator(const Bundle *b);
void vemzo_bundle_set_creator(Bundle *b, const char *pkgname);

// Number of elements of an array, and its element type (TYPE_STRING,
// TYPE_MATRIX, TYPE_BUNDLE or TYPE_LIST).
int vemzo_array_n_elements(const VArray *a);
int vemzo_array_get_type(const VArray *a);
// String element i (0-based), borrowed; NULL when out of range or no string.
const char *vemzo_array_get_string(const VArray *a, int i);
// Matrix, bundle and list elements i (0-based), borrowed; NULL when out of
// range or of another type.
const Matrix *vemzo_array_get_matrix(const VArray *a, int i);
const Bundle *vemzo_array_get_bundle(const VArray *a, int i);
const int *vemzo_array_get_list(const VArray *a, int i);
void vemzo_array_destroy(VArray *a);
// A new deep copy of a (NULL for NULL); free with vemzo_array_destroy.
VArray *vemzo_array_copy(const VArray *a);
// A new empty array of bundles (free with vemzo_array_destroy); appending
// takes over member (0, or E_INVARG for a NULL argument or an array of
// another type); donating puts a under key in b, taking it over in every
// case (0, or E_INVARG).
VArray *vemzo_bundle_array_new(void);
int vemzo_array_append_bundle(VArray *a, Bundle *member);
int vemzo_bundle_donate_array(Bundle *b, const char *key, VArray *a);

// ---- The store of user variables -------------------------------------

// Stores value under name, replacing what the name held. value is taken
// over by the store in every case (freed on error): for TYPE_SCALAR a
// double *, TYPE_STRING a g_malloc'd char *, TYPE_MATRIX a Matrix *,
// TYPE_LIST a g_malloc'd count-first int list, TYPE_BUNDLE a Bundle *,
// TYPE_ARRAY a VArray *. Returns 0, E_BADNAME (not a valid name), E_TYPES
// (an unsupported type) or E_INVARG (NULL value).
int user_var_add_or_replace(const char *name, int type, void *value);

// ValueType of the user variable name, 0 when there is none.
int user_var_get_type_by_name(const char *name);

// Removes the user variable name: 0 or E_UNKVAR. prn is unused (may be NULL).
int user_var_delete_by_name(const char *name, PrintBuffer *prn);

// Removes every user variable.
void user_vars_clear(void);

// Borrowed views of user variables (valid until the variable is replaced or
// deleted); NULL when name holds no variable of that type.
Matrix *get_matrix_by_name(const char *name);
const char *get_string_by_name(const char *name);
Bundle *get_bundle_by_name(const char *name);
const int *get_list_by_name(const char *name);
VArray *get_array_by_name(const char *name);

// Scalars: non-zero when name is a scalar; its value (NaN when none);
// adding a new scalar (0, E_BADNAME, E_EXISTS when the name is taken);
// setting an existing one (0 or E_UNKVAR).
int vemzo_is_scalar(const char *name);
double vemzo_scalar_get_value(const char *name, int *err);
int vemzo_scalar_add(const char *name, double x);
int vemzo_scalar_set_value(const char *name, double x);

// Number of user variables of each kind.
int n_user_scalars(void);
int n_user_matrices(void);
int n_user_bundles(void);

// The names of the user variables of a type, sorted (a new NULL-terminated
// array, free with g_strfreev); *n gets their count (n may be NULL).
char **user_var_names_for_type(int type, int *n);

// Non-zero when name may name a user variable or series: a letter first,
// then letters, digits or '_', at most 31 bytes, and no reserved word.
int vemzo_is_valid_varname(const char *name);

// ---- Named lists ----------------------------------------------------------

// Keeps a copy of list (count first) as the user list name, replacing a
// list of that name; prn (may be NULL) gets "Added list NAME" or "Replaced
// list NAME". 0, E_BADNAME, E_TYPES (the name holds another kind of
// variable), E_INVARG (NULL list) or E_ALLOC; the message names the list.
int remember_list(const int *list, const char *name, PrintBuffer *prn);

// A new empty list (count 0), or NULL without memory. Free with
// vemzo_list_free.
int *vemzo_null_list(void);

// A new list of the series lmin, lmin + 1, ..., lmax; NULL when lmin < 0
// or lmax < lmin.
int *vemzo_consecutive_list_new(int lmin, int lmax);

// Number of user lists (private ones not counted).
int n_user_lists(void);

// ---- User variables as records -------------------------------------------

// One user variable: its name, type, level and value. Records belong to the
// store and stay valid until the variable is deleted (a rename keeps them).
struct UserVar;

typedef struct _GList GList;

// The variable name of the running level (a function's locals while one
// runs), or NULL; the second form also needs the type to match.
UserVar *get_user_var_by_name(const char *name);
UserVar *get_user_var_of_type_by_name(const char *name, int type);

// The record whose value is data (a Matrix *, Bundle *, ... as
// user_var_get_value gives it), at the running level, or NULL; and its name.
UserVar *get_user_var_by_data(const void *data);
const char *user_var_get_name_by_data(const void *data);

// Name (borrowed), ValueType, and level: 0 for the script's own variables,
// n for the locals of the n-th nested function call; -1 for NULL.
const char *user_var_get_name(const UserVar *uv);
int user_var_get_type(const UserVar *uv);
int user_var_get_level(const UserVar *uv);

// The value, borrowed: double * for a scalar, char * for a string, Matrix *,
// the count-first int list, Bundle *, VArray *. NULL for NULL.
void *user_var_get_value(UserVar *uv);

// The value of a scalar record, NaN for any other.
double user_var_get_scalar_value(const UserVar *uv);

// Renames the variable: 0, E_BADNAME, E_EXISTS (the name is taken at its
// level) or E_INVARG.
int user_var_set_name(UserVar *uv, const char *name);

// Deletes the variable of the record (no callback is asked): 0 or E_UNKVAR.
int user_var_delete(UserVar *uv);

// As user_var_add_or_replace, but E_EXISTS (the value freed) when the name
// is taken.
int user_var_add(const char *name, int type, void *value);

// A new list (free with g_list_free, not the records) of the records of
// type: the script's own first, then each running function's locals, by
// name within a level. Private variables are left out.
GList *user_var_list_for_type(int type);

// Makes the script-level variable name private to the program: it works as
// before but is left out of the listings (user_var_names_for_type,
// user_var_list_for_type, the counts, varlist). Replacing it by another
// kind of variable or deleting it ends that. 0 or E_UNKVAR.
int user_var_privatize_by_name(const char *name);
int user_var_is_private(const char *name);

// Events of the user-variable callback.
enum UserVarEvent { UV_ADDED = 1, UV_DELETE = 2 };

// The program's hook on script-level variables (NULL removes it): called
// with UV_ADDED after a new variable is made, and with UV_DELETE in place of
// the deletion of a matrix or bundle by user_var_delete_by_name, which the
// hook does itself (user_var_delete) after closing what shows it; its return
// is the result. Private variables and the program's temporaries (names
// starting with "_", or "vz" with "tmp") are not told.
typedef int (*USER_VAR_FUNC)(const char *name, int type, int event);
void set_user_var_callback(USER_VAR_FUNC func);

// Called (NULL removes it) whenever a script-level scalar is added,
// changed or deleted.
void set_scalar_edit_callback(void (*func)(void));
