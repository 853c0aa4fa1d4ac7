// Checks of a name the user types for a new series or user variable, with the
// question whether to replace an existing object of that name.
#pragma once

#include <gtk/gtk.h>

// Whether name may name a new object: at most 31 bytes, a letter first, then
// unaccented letters, digits and '_' only (each refusal explained in an error
// box). With a ValueType (0: no check against existing objects), an existing
// object of another type is refused with a name-conflict message; one of the
// same type may be replaced after "OK to overwrite it?" over parent (Yes
// accepts). 0 when the name may be used, 1 otherwise.
int gui_validate_varname(const char *name, int type, GtkWidget *parent);

// The same rules, but any existing object of that name is refused.
int gui_validate_varname_strict(const char *name, int type, GtkWidget *parent);

// The same rules, but an existing object of the same type is accepted without
// asking.
int gui_validate_varname_easy(const char *name, int type);
