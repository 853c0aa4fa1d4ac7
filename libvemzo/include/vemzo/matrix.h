// What the matrix editor and other windows do to a Matrix (the record, its
// names and printing are in vemzo/uservar.h): its properties, fills, the
// in-place transforms, scalar scaling, and a matrix made from series.
#pragma once

#include "vemzo/uservar.h"

struct Dataset;

// The structure of a matrix, the most particular that holds (an identity
// is also diagonal, symmetric and triangular). Values are compared exactly.
enum MatrixStructure {
  MAT_NOT_SQUARE = 0,
  MAT_SQUARE = 1,
  MAT_LOWER_TRIANGULAR = 2,
  MAT_UPPER_TRIANGULAR = 3,
  MAT_SYMMETRIC = 4,
  MAT_DIAGONAL = 5,
  MAT_IDENTITY = 6
};

// The MatrixStructure of m (MAT_NOT_SQUARE for NULL or empty).
int vemzo_matrix_get_structure(const Matrix *m);

// Non-zero when every element of m is 0 (also for an empty matrix).
int vemzo_is_zero_matrix(const Matrix *m);

// Writes an n x n identity into m with its top left corner at (row, col),
// 0-based: 0, or E_NONCONF (m unchanged) when it does not fit.
int vemzo_matrix_inscribe_I(Matrix *m, int row, int col, int n);

// Fills m with draws from the library's generator: D_UNIFORM on [0, 1) or
// D_NORMAL with mean 0 and standard deviation 1. 0, or E_INVARG for another
// code.
int vemzo_matrix_random_fill(Matrix *m, int dist);

// The in-place transforms. Each returns 0, or an error code with m
// unchanged: X'X (E_MISSDATA for missing values; the column names name
// both sides), the transpose (names swapped), the Cholesky factor L of a
// symmetric positive definite m = LL' (E_NOTSQUARE, E_NONCONF when not
// symmetric, E_NOTPD), and the inverse (E_NOTSQUARE, E_MISSDATA,
// E_SINGULAR). E_ALLOC without memory, E_INVARG for NULL.
int matrix_XTX_in_place(Matrix *m);
int matrix_transpose_in_place(Matrix *m);
int matrix_cholesky_in_place(Matrix *m);
int matrix_invert_in_place(Matrix *m);

// Multiplies or divides every element of m by x.
void vemzo_matrix_multiply_by_scalar(Matrix *m, double x);
void vemzo_matrix_divide_by_scalar(Matrix *m, double x);

// Puts m (taken over in every case) under the existing user matrix name:
// 0, or E_UNKVAR when name holds no matrix.
int user_matrix_replace_matrix_by_name(const char *name, Matrix *m);

// Missing-value policies of vemzo_matrix_data_subset.
enum MatrixMissingPolicy {
  M_MISSING_OK = 0,    // missing values are kept as NaN
  M_MISSING_ERROR = 1, // a missing value is an error (E_MISSDATA)
  M_MISSING_SKIP = 2   // observations with a missing value are left out
};

// A new matrix of the series of list (count first) over observations t1..t2
// (0-based, inclusive), one column per series, named by the series. NULL
// with *err set: E_DATA for a term that is no series, E_INVARG for a bad
// range or policy, E_MISSDATA by the policy, E_ALLOC. The caller frees it.
Matrix *vemzo_matrix_data_subset(const int *list, const Dataset *dset, int t1, int t2, int policy,
                                 int *err);
