#include "windows/completions.h"

void set_sv_completion(GtkWidget *, int) {}

void call_user_completion(GtkWidget *) {}
