// The matrix editor: the "Matrix" dialog that defines a new user matrix (from
// series, from a formula or numerically), the sheet that edits a working copy
// of a user matrix, and the text view of matrices too large for a sheet.
#pragma once

typedef struct _GtkWidget GtkWidget;
struct Matrix;

// Matrices of more cells than this are shown as text, not in a sheet.
constexpr int MATRIX_SHEET_MAX_CELLS = 36000;

// Opens the "Matrix" dialog over parent (NULL: the main window) to define a
// new user matrix. Built from series, a one-list selection follows and the
// matrix is stored and logged as "matrix NAME = {a,b,...}"; from a formula,
// the line "matrix NAME = FORMULA" is run and logged; numerically, the line
// "matrix NAME = zeros(r,c) + FILL" (or "ones(r,c) * 0/0" for a missing
// fill) is run, logged, and the new matrix opens in a sheet. Returns once
// the dialog (and a selection it opened) has closed.
void gui_new_matrix(GtkWidget *parent);

// Contract for the package call dialog: called by its "+" button of a
// matrix argument, with the call dialog's window. The dialog asks that
// window, through get_fncall_param_info, whether series may be used
// ("matrix-no-series" object data) and which name to suggest (the argument's
// "parname"); "Build from formula" starts selected, and a numerically built
// matrix opens in a modal sheet, so that the call returns only when the new
// matrix exists in its final form (or the user cancelled). The caller then
// looks the matrix up by name (it refills its matrix argument lists).
void fncall_add_matrix(GtkWidget *fncall_window);

// Edits or shows the user matrix name (parent: the window asking, may be
// NULL). A window already showing it is presented. An empty matrix opens the
// "Matrix" dialog for that name; up to MATRIX_SHEET_MAX_CELLS cells opens a
// sheet; larger matrices are shown as text (a heading and at most 50 rows and
// columns of their north-west corner). No such matrix: the error "Couldn't
// open '%s'".
void edit_or_view_matrix(const char *name, GtkWidget *parent);

// Opens a sheet on the user matrix m stored under name: the sheet edits a
// copy, which Save writes back into the user matrix as it stands and "Save
// as" stores under a new name; a closing question asks "Save changes?" when
// the copy was changed. With modal, the call returns only when the sheet has
// closed. Returns the sheet's window, or NULL (the error shown) when the copy
// cannot be made.
GtkWidget *gui_edit_matrix(Matrix *m, const char *name, int modal);

// Bits of matrix_ok_transforms: which Fill and Transform items suit a matrix.
enum MatrixTransformBits {
  MT_FILL_IDENTITY = 1 << 0,
  MT_SCALAR_MULT = 1 << 1,
  MT_SCALAR_DIV = 1 << 2,
  MT_XTX = 1 << 3,
  MT_CHOLESKY = 1 << 4,
  MT_INVERT = 1 << 5,
  MT_TRANSPOSE = 1 << 6
};

// The MatrixTransformBits offered for m, from whether it is square, all zero
// and its structure code (vemzo_matrix_get_structure). The matrix sheet's
// menus follow it after every change.
int matrix_ok_transforms(const Matrix *m);

// For tests and the package call dialog: the working copy of the sheet in
// window w (borrowed), or NULL when w is no matrix sheet.
Matrix *matrix_sheet_working_copy(GtkWidget *w);

// The matrix sheet window open on the user matrix name, or NULL.
GtkWidget *matrix_sheet_for_name(const char *name);
