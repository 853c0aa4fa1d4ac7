// Number formats of the coefficient table in TeX output of models: the
// standard layout, or a custom format per column chosen by the user.
#pragma once

// The columns of the coefficient table, in the order of the format string.
enum TexColumn { TEX_COL_COEFF = 0, TEX_COL_STDERR = 1, TEX_COL_TRATIO = 2, TEX_COL_PVALUE = 3 };

// Sets the custom format from four fields separated by '|' (coefficient,
// standard error, t-ratio, p-value). Each field is empty (the column is not
// shown) or "%." followed by a count from 0 to 15 and 'f' (decimal places)
// or 'g' (significant figures); the coefficient's field is never empty.
// NULL returns to the standard format. Returns 0, or E_INVARG with the error
// message set (the format in force is then left as it was).
int set_tex_param_format(const char *s);

// The current format of column col (TexColumn): "" when the column is not
// shown or no custom format is in force, or for a col out of range.
// Borrowed; valid until the next set_tex_param_format.
const char *tex_column_format(int col);

// Non-zero while a custom format is in force.
int tex_using_custom_tabular(void);
