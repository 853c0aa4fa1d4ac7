// Matrices in plain text files: what tolmo's mwrite and mread use, and the
// way foreign programs (R, Octave, Python, Julia) hand matrices back.
#pragma once

struct Matrix;

// The file format: a first line "rows<TAB>cols", then one line per row with
// the values separated by tabs (or any white space when read), written with
// 17 significant digits in the C locale; a missing value is "nan" ("NA",
// "NaN", ".NaN" and "." are also read as missing).

// The full path of a matrix file: with dotdir the base name of fname in the
// dot directory (where foreign programs write), else fname itself when it
// is absolute or the working folder followed by fname. A new string
// (g_free).
char *vemzo_matrix_file_path(const char *fname, int dotdir);

// Writes m to path (atomically). 0, or E_FOPEN with the message set.
int vemzo_matrix_write_file(const Matrix *m, const char *path);

// Reads the matrix in path. A new matrix (vemzo_matrix_free), or NULL with
// *err E_FOPEN (cannot open) or E_DATA (not a matrix file; the message names
// the line) and the message set.
Matrix *vemzo_matrix_read_file(const char *path, int *err);
